// Box meshes with analytic solids for the tests.
#include "support/box_mesh.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"

namespace testsupport {

namespace {

// Builds a uniform box mesh in the mesh core's global state and stores solids in it as sorted
// crossings along grid lines. A build has to come first, because the shape functions and ray
// setters work on the grid lines and geometry slots it creates. Each shape function walks the
// lines with for_each_line, works out where a line enters and leaves the shape, and passes both
// points through add_crossings to set_ray, which replaces the stored ray.
xs* make_ray(const std::vector<double>& crossings) {
  auto* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__3d_ray__xs));
  if (ray == nullptr) return nullptr;
  const auto n = static_cast<uint32_t>(crossings.size());
  if (!m_alloc_array_8(n, &ray->x, mem__3d_ray__xs_x)) {
    m_free(&ray);
    return nullptr;
  }
  std::copy(crossings.begin(), crossings.end(), ray->x);
  ray->n = static_cast<int32_t>(n);
  return ray;
}


// Joins new crossings with those the line already has.
void add_crossings(int32_t g, int axis, const int32_t idx[3], std::vector<double> add) {
  // The line lookup takes no geometry argument, so g must be active before it. The old crossings
  // are copied into `add` here, because set_ray destroys the old ray.
  xsl_activate_geometry(g);
  if (const xs* old = xsl_find_line(idx, axis)) add.insert(add.end(), old->x, old->x + old->n);
  std::sort(add.begin(), add.end());
  set_ray(g, axis, idx, add);
}

}  // namespace

// Calls `cast` for every grid line of every axis with the line's indices
// and the coordinates of its point on the two other axes.
void for_each_line(const std::function<void(int axis, int32_t idx[3], double pj, double pl)>& cast) {
  for (int a = 0; a < 3; ++a) {
    // The other two axes follow cyclically, so for a = 1 pj is a z coordinate and pl an x
    // coordinate. Callbacks must use the same order.
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    for (int32_t u = 0; u < xsl.n[j]; ++u)
      for (int32_t v = 0; v < xsl.n[l]; ++v) {
        int32_t idx[3] = {0, 0, 0};
        idx[j] = u;
        idx[l] = v;
        cast(a, idx, xsl.H[j][u], xsl.H[l][v]);
      }
  }
}

bool build_box_mesh(const SBoxMeshSetup& setup) {
  mesh_reset();
  // The globals are set before alloc_base_mesh, which takes no arguments.
  for (int a = 0; a < 3; ++a) nBase[a] = setup.n[a];
  MaxLevel = setup.level;
  if (alloc_base_mesh() != 1) return false;
  for (int a = 0; a < 3; ++a) {
    const double lo = setup.box[2 * a], hi = setup.box[2 * a + 1];
    // n bricks need n + 1 planes: a box from 0 to 1 with 4 bricks gets 0, 0.25, 0.5, 0.75 and 1.
    for (int32_t i = 0; i <= nBase[a]; ++i) BasePlanes[a][i] = lo + (hi - lo) * i / nBase[a];
  }
  if (alloc_geometries(setup.geometries, mem__3d_sw_mgeo__Geometries_pGeom) != 1) return false;
  xsl.level = setup.level;
  if (xsl.BuildLines() != 1) return false;
  xsl_activate_geometry(0);
  renumber_bricks();
  return true;
}

bool build_unit_box_mesh(int32_t nx, int32_t ny, int32_t nz, int32_t level) {
  SBoxMeshSetup setup;
  const int32_t n[3] = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) {
    setup.n[a] = n[a];
    // The lower bounds keep their default of 0, so an upper bound of n makes each brick one unit
    // wide.
    setup.box[2 * a + 1] = n[a];
  }
  setup.level = level;
  return build_box_mesh(setup);
}

void free_box_mesh() { mesh_reset(); }

void set_ray(int32_t g, int axis, const int32_t indices[3], const std::vector<double>& crossings) {
  const int32_t current = Geometries.current;
  xsl_activate_geometry(g);
  // The old ray is fetched before the new entry takes its place and destroyed only afterwards, so
  // the table does not keep a pointer to freed memory.
  xs* old = xsl_find_line(indices, axis);
  xsl_add_line(indices, axis, crossings.empty() ? nullptr : make_ray(crossings));
  xs_destroy(old);
  xsl_activate_geometry(current);
}

void know_every_line(int32_t g) {
  const int32_t current = Geometries.current;
  xsl_activate_geometry(g);
  for_each_line([](int a, int32_t idx[3], double, double) {
    xs* line = nullptr;
    // A result of 0 means no entry at all; lines with an entry, even an empty one, stay as they
    // are.
    if (xsl_get_line(idx, a, &line) == 0) xsl_add_line(idx, a, nullptr);
  });
  xsl_activate_geometry(current);
}

void add_solid_sphere(int32_t g, const double centre[3], double radius) {
  for_each_line([&](int a, int32_t idx[3], double pj, double pl) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    const double d = radius * radius - (pj - centre[j]) * (pj - centre[j]) - (pl - centre[l]) * (pl - centre[l]);
    if (d <= 0.0) return;
    add_crossings(g, a, idx, {centre[a] - std::sqrt(d), centre[a] + std::sqrt(d)});
  });
}

void add_solid_box(int32_t g, const double box[6]) {
  for_each_line([&](int a, int32_t idx[3], double pj, double pl) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    // Strict comparison drops lines that run within a face of the box.
    if (pj <= box[2 * j] || pj >= box[2 * j + 1] || pl <= box[2 * l] || pl >= box[2 * l + 1]) return;
    add_crossings(g, a, idx, {box[2 * a], box[2 * a + 1]});
  });
}

void add_solid_cylinder_z(int32_t g, double cx, double cy, double radius, double z0, double z1) {
  for_each_line([&](int a, int32_t idx[3], double pj, double pl) {
    // Puts pj and pl back into x, y, z order; the line's own axis gets an unused 0.
    const double p[3] = {a == 0 ? 0.0 : (a == 1 ? pl : pj), a == 1 ? 0.0 : (a == 0 ? pj : pl), a == 2 ? 0.0 : (a == 0 ? pl : pj)};
    if (a == 2) {
      if ((p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy) < radius * radius) add_crossings(g, a, idx, {z0, z1});
      return;
    }
    if (p[2] <= z0 || p[2] >= z1) return;
    const double across = a == 0 ? p[1] - cy : p[0] - cx, centre = a == 0 ? cx : cy;
    const double d = radius * radius - across * across;
    if (d > 0.0) add_crossings(g, a, idx, {centre - std::sqrt(d), centre + std::sqrt(d)});
  });
}

void add_solid_slab(int32_t g, const double n[3], double d0, double d1) {
  for_each_line([&](int a, int32_t idx[3], double pj, double pl) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    const double rest = n[j] * pj + n[l] * pl;
    // Solves n.x = d for the coordinate on the axis. With n = (1, 1, 1), d0 = 1, d1 = 2 and rest =
    // 0.75 the crossings are 0.25 and 1.25. A negative n[a] yields them in reverse, which the sort
    // in add_crossings puts right.
    add_crossings(g, a, idx, {(d0 - rest) / n[a], (d1 - rest) / n[a]});
  });
}

bool refine(BRICK* leaf) {
  if (split_brick(leaf) != 1) return false;
  renumber_bricks();
  return true;
}

BRICK* box_brick(int32_t i, int32_t j, int32_t k) { return base_brick(i, j, k); }

void brick_key(const BRICK* brick, int32_t key[24]) {
  const int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
  position_to_key(brick->level, pos, key);
}

}  // namespace testsupport
