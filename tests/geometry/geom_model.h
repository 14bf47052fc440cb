// A geometry record built through the fake faces database: a tessellated
// box of six plane faces, an icosphere on one sphere face, or a closed
// cylinder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_log.h"
#include "geometry/geom_mesh_state.h"
#include "geometry/geom_fakes.h"
#include "geometry/geom_fixtures.h"

namespace geomtest {

inline std::string& model_log() {
  static std::string text;
  return text;
}
inline void model_log_sink(const char* text) { model_log() += text; }

struct Model {
  MeshState mesh;
  FakeDB db;
  std::vector<std::unique_ptr<FakeSurface>> surfaces;
  std::vector<std::unique_ptr<FakeFace>> faces;
  std::vector<IModelFace*> faceList;
  int32_t total = 0;

  FakeFace* add_face(std::unique_ptr<FakeSurface> surface, const std::vector<double>& tris) {
    auto face = std::make_unique<FakeFace>();
    face->surface = surface.get();
    db.triangles[face.get()] = std::vector<float>(tris.begin(), tris.end());
    total += int32_t(tris.size() / 9);
    faceList.push_back(face.get());
    surfaces.push_back(std::move(surface));
    faces.push_back(std::move(face));
    return faces.back().get();
  }

  // Six plane faces of the box [lo, hi], each side split n x n.
  void add_box(const double lo[3], const double hi[3], int n) {
    std::vector<int32_t> side;
    const std::vector<double> all = tessellated_box(lo, hi, n, &side);
    for (int s = 0; s < 6; ++s) {
      const int axis = s / 2, high = s % 2;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      std::vector<double> tris;
      for (size_t t = 0; t < side.size(); ++t)
        if (side[t] == s) tris.insert(tris.end(), all.begin() + 9 * t, all.begin() + 9 * t + 9);
      auto surface = std::make_unique<FakeSurface>();
      for (int k = 0; k < 3; ++k) surface->origin[k] = lo[k];
      surface->origin[axis] = high ? hi[axis] : lo[axis];
      const int first = high ? u : v, second = high ? v : u;
      std::fill(surface->e1, surface->e1 + 3, 0.0);
      std::fill(surface->e2, surface->e2 + 3, 0.0);
      surface->e1[first] = 1;
      surface->e2[second] = 1;
      FakeFace* face = add_face(std::move(surface), tris);
      face->range[0] = 0;
      face->range[1] = hi[first] - lo[first];
      face->range[2] = 0;
      face->range[3] = hi[second] - lo[second];
      for (int k = 0; k < 3; ++k) {
        face->box[k] = lo[k];
        face->box[3 + k] = hi[k];
      }
      face->box[axis] = face->box[3 + axis] = high ? hi[axis] : lo[axis];
    }
  }

  FakeFace* add_sphere(const double centre[3], double radius, int levels) {
    auto surface = std::make_unique<FakeSurface>();
    surface->sphere = true;
    std::copy(centre, centre + 3, surface->origin);
    surface->radius = radius;
    FakeFace* face = add_face(std::move(surface), icosphere(centre, radius, levels));
    face->range[0] = -M_PI;
    face->range[1] = M_PI;
    face->range[2] = -M_PI / 2;
    face->range[3] = M_PI / 2;
    for (int k = 0; k < 3; ++k) {
      face->box[k] = centre[k] - radius;
      face->box[3 + k] = centre[k] + radius;
    }
    return face;
  }

  // The closed cylinder of `radius` round the z line through (cx, cy),
  // from z0 to z1: a cylinder face and two plane caps. Returns the mantle.
  FakeFace* add_cylinder_z(double cx, double cy, double radius, double z0, double z1, int around) {
    const SCylinderMesh m = tessellated_cylinder_z(cx, cy, radius, z0, z1, around, 4);
    auto surface = std::make_unique<FakeSurface>();
    surface->cylinder = true;
    surface->origin[0] = cx;
    surface->origin[1] = cy;
    surface->radius = radius;
    FakeFace* mantle = add_face(std::move(surface), m.mantle);
    const double range[4] = {-M_PI, M_PI, z0, z1};
    const double box[6] = {cx - radius, cy - radius, z0, cx + radius, cy + radius, z1};
    std::copy(range, range + 4, mantle->range);
    std::copy(box, box + 6, mantle->box);
    for (int high = 0; high < 2; ++high) {
      auto cap = std::make_unique<FakeSurface>();
      cap->origin[0] = cx;
      cap->origin[1] = cy;
      cap->origin[2] = high ? z1 : z0;
      // e1 x e2 points out of the body: -z at the low cap, +z at the high one
      const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
      std::copy(high ? x : y, (high ? x : y) + 3, cap->e1);
      std::copy(high ? y : x, (high ? y : x) + 3, cap->e2);
      FakeFace* face = add_face(std::move(cap), high ? m.high : m.low);
      const double disc[4] = {-radius, radius, -radius, radius};
      std::copy(disc, disc + 4, face->range);
      std::copy(box, box + 6, face->box);
      face->box[2] = face->box[5] = high ? z1 : z0;
    }
    return mantle;
  }

  // Builds geometry 0 of the solver's geometry set from the faces; the log
  // of the build goes to model_log(). With `own_grid` the record is built
  // over a grid of its own, else over the mesh grid already set.
  int build(bool own_grid = true) {
    if (own_grid) mesh.cells(4);
    GeometrySet.Alloc(1);
    model_log().clear();
    geom_set_log_sink(model_log_sink);
    const int built = GeometrySet.items[0].Init(&db, &faceList, nullptr, total, 0);
    geom_set_log_sink(nullptr);
    return built;
  }

  ~Model() {
    GeometrySet.Free();
    noGeometryItems = 1;
  }
};

}  // namespace geomtest
