// Small fakes of the host's faces database, faces and surfaces: planes and
// spheres evaluated exactly, with switches to make calls fail.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVSurface.h"

namespace geomtest {

template <class I>
class RefCounted : public I {
 public:
  // Answers any iid with the object itself as an I, so it can't stand for an object with several
  // interfaces. A refusal returns before the pointer or the count is touched.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (refuseQuery) return E_NOINTERFACE;
    *object = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // owned by the test
  // Starts at 1 for the test's own reference. When the code under test has released all it took,
  // it is 1 again.
  ULONG refs = 1;
  bool refuseQuery = false;
};

// A plane through `origin` spanned by unit e1, e2 (normal e1 x e2), a
// sphere: u = atan2(y, x) in [-pi, pi] (periodic), v = asin(z / R), or a
// cylinder round the z line through `origin`: u = atan2(y, x), v = z.
// Positions are taken relative to `origin`.
class FakeSurface : public RefCounted<IQVSurface> {
 public:
  // With both flags false the surface is a plane. Where both are set, sphere wins, as it is tested
  // first throughout.
  bool sphere = false;
  bool cylinder = false;
  double origin[3] = {0, 0, 0};  // plane point or sphere centre
  // Must be perpendicular unit vectors, or uv_of would not undo point_of and the normal would not
  // have length 1.
  double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0};
  double radius = 1.0;
  bool failUV = false;
  bool failClosest = false;
  // Counts failed calls too, since GetUV raises it before looking at failUV.
  int uvCalls = 0;
  // Changes only what GetType answers; evaluation and surface data still follow the two flags.
  int32_t type = 0;       // when set, the type reported instead of plane or sphere
  // GetClosestPointOn doesn't apply this, so a test can make the two calls disagree about the same
  // point.
  double uvShift = 0.0;   // added to both parameters that GetUV reports

  void normal(double* n) const {
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  }
  // Accepts points off the surface: a plane drops the part along its normal, a cylinder ignores
  // the distance from its axis. With the origin at zero, (0, 2, 5) on a cylinder gives u = pi / 2
  // and v = 5 for any radius.
  void uv_of(const double* p, double* u, double* v) const {
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    if (sphere) {
      // Uses the point's own distance rather than `radius`, which projects it along the line from
      // the centre. The clamp below stops round-off from pushing the ratio past 1, where asin
      // gives NaN.
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      *u = std::atan2(d[1], d[0]);
      *v = std::asin(std::clamp(d[2] / r, -1.0, 1.0));
    } else if (cylinder) {
      *u = std::atan2(d[1], d[0]);
      *v = d[2];
    } else {
      *u = d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2];
      *v = d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2];
    }
  }
  // The inverse of uv_of for points on the surface. Chained after it, as the closest point calls
  // do, it projects a point onto the surface.
  void point_of(double u, double v, double* p) const {
    for (int k = 0; k < 3; ++k) {
      if (sphere) {
        const double s[3] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
        p[k] = origin[k] + radius * s[k];
      } else if (cylinder) {
        const double c[3] = {radius * std::cos(u), radius * std::sin(u), v};
        p[k] = origin[k] + c[k];
      } else {
        p[k] = origin[k] + u * e1[k] + v * e2[k];
      }
    }
  }

  // The layout of the result depends on `derivatives`. With 0 it is the point and then the normal,
  // six values. Otherwise it is the point, the u derivative at 3, the v derivative at 6 and the
  // normal at 12, so a reader must know which form it asked for.
  HRESULT Evaluate(double u, double v, int32_t derivatives, SSurfaceEvaluation* r) override {
    double p[3], n[3], pu[3], pv[3];
    point_of(u, v, p);
    if (sphere) {
      for (int k = 0; k < 3; ++k) n[k] = (p[k] - origin[k]) / radius;
      const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
      // The u derivative shrinks with cos(v) and all but vanishes at the poles, so the normal is
      // taken from the point and not from a cross product.
      pu[0] = -radius * cv * su, pu[1] = radius * cv * cu, pu[2] = 0;
      pv[0] = -radius * sv * cu, pv[1] = -radius * sv * su, pv[2] = radius * cv;
    } else if (cylinder) {
      n[0] = std::cos(u), n[1] = std::sin(u), n[2] = 0;
      pu[0] = -radius * std::sin(u), pu[1] = radius * std::cos(u), pu[2] = 0;
      pv[0] = 0, pv[1] = 0, pv[2] = 1;
    } else {
      normal(n);
      std::copy(e1, e1 + 3, pu);
      std::copy(e2, e2 + 3, pv);
    }
    // Clears all 15 values first, so slots 9 to 11, which neither form fills, read as zero.
    std::fill(r->values, r->values + 15, 0.0);
    std::copy(p, p + 3, r->values);
    if (derivatives == 0) {
      std::copy(n, n + 3, r->values + 3);
      r->count = 6;
    } else {
      std::copy(pu, pu + 3, r->values + 3);
      std::copy(pv, pv + 3, r->values + 6);
      std::copy(n, n + 3, r->values + 12);
      r->count = 15;
    }
    return S_OK;
  }
  HRESULT GetUV(const double point[3], double* u, double* v) override {
    ++uvCalls;
    // Fails without writing u or v.
    if (failUV) return E_FAIL;
    uv_of(point, u, v);
    *u += uvShift;
    *v += uvShift;
    return S_OK;
  }
  // Returns the point in result[0..2] and its u and v in [3] and [4]. For a unit sphere at zero,
  // (3, 0, 0) gives (1, 0, 0) with u = v = 0. No face range is applied.
  HRESULT GetClosestPointOn(const double point[3], double result[5]) override {
    if (failClosest) return E_FAIL;
    double u, v;
    uv_of(point, &u, &v);
    point_of(u, v, result);
    result[3] = u;
    result[4] = v;
    return S_OK;
  }
  HRESULT GetType(int32_t* type) override {
    *type = this->type != 0 ? this->type
            : sphere        ? QV_SURFACE_SPHERE
            : cylinder      ? QV_SURFACE_CYLINDER
                            : QV_SURFACE_PLANE;
    return S_OK;
  }
  HRESULT GetSurfaceData(SSurfaceData* data) override {
    // Must come before the SetSurfaceCode calls, whose codes it would otherwise wipe out.
    std::fill(data->values, data->values + 11, 0.0);
    if (sphere) {
      // Matches the range of atan2 in uv_of, so reported parameters fall inside it.
      data->values[0] = -M_PI;
      data->values[1] = M_PI;
      data->values[2] = -M_PI / 2;
      data->values[3] = M_PI / 2;
      SetSurfaceCode(*data, 4, 2, QV_SIDE_DEGENERATE);
      SetSurfaceCode(*data, 4, 3, QV_SIDE_DEGENERATE);
      SetSurfaceCode(*data, 6, 0, QV_DIRECTION_PERIODIC);
      SetSurfaceCode(*data, 10, 0, 1);
    } else if (cylinder) {
      data->values[0] = -M_PI;
      data->values[1] = M_PI;
      data->values[2] = -1e6;
      data->values[3] = 1e6;
      SetSurfaceCode(*data, 6, 0, QV_DIRECTION_PERIODIC);
      SetSurfaceCode(*data, 10, 0, 1);
    } else {
      // Limits far beyond the bodies stand for an unbounded plane.
      data->values[0] = data->values[2] = -1e6;
      data->values[1] = data->values[3] = 1e6;
    }
    return S_OK;
  }
  HRESULT GetCurvature(const double*, SSurfaceCurvature*) override { return E_NOTIMPL; }
  // `count` tells how many values are filled, and those past it are left alone. Sphere: centre,
  // radius. Cylinder: axis point, axis direction, radius.
  HRESULT GetAnalyticDefinition(SAnalyticSurface* d) override {
    if (sphere) {
      d->count = 4;
      std::copy(origin, origin + 3, d->values);
      d->values[3] = radius;
    } else if (cylinder) {
      d->count = 7;
      std::copy(origin, origin + 3, d->values);
      d->values[3] = 0, d->values[4] = 0, d->values[5] = 1;
      d->values[6] = radius;
    } else {
      d->count = 6;
      // For a plane the normal comes first and the point second, the reverse of the cylinder's
      // order.
      normal(d->values);
      std::copy(origin, origin + 3, d->values + 3);
    }
    return S_OK;
  }
};

// A face on a fake surface: the whole sphere, the band [vMin, vMax] of a
// cylinder, or the rectangle [uMin, uMax] x [vMin, vMax] of a plane.
class FakeFace : public RefCounted<IModelFace> {
 public:
  // Not owned. The test must set it before asking for a closest point or the surface.
  FakeSurface* surface = nullptr;
  double range[4] = {0, 1, 0, 1};
  // Set by hand: it is not derived from `range` or the surface.
  double box[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z
  int16_t reversed = 0;
  bool failClosest = false;

  HRESULT GetClosestPoint(const double point[3], SFaceClosestPoint* r) override {
    if (failClosest) return E_FAIL;
    double u, v;
    surface->uv_of(point, &u, &v);
    // Limits only the directions in which the face ends: v on a cylinder, both on a plane, none on
    // a sphere. With the default plane and range, (3, 0.5, 2) has u = 3, which is cut to 1, and
    // gives (1, 0.5, 0).
    if (surface->cylinder) {
      v = std::clamp(v, range[2], range[3]);
    } else if (!surface->sphere) {
      u = std::clamp(u, range[0], range[1]);
      v = std::clamp(v, range[2], range[3]);
    }
    surface->point_of(u, v, r->point);
    r->u = u;
    r->v = v;
    r->status = 0;
    return S_OK;
  }
  HRESULT GetReversed(int16_t* flag) override {
    *flag = reversed;
    return S_OK;
  }
  HRESULT GetBox(SFaceBox* b) override {
    std::copy(box, box + 3, b->min);
    std::copy(box + 3, box + 6, b->max);
    return S_OK;
  }
  HRESULT GetSurface(IQVSurface** s) override {
    // The reference is taken for the caller, who has to release it.
    surface->AddRef();
    *s = surface;
    return S_OK;
  }
  HRESULT GetUVRange(SFaceUVRange* r) override {
    *r = SFaceUVRange{range[0], range[1], range[2], range[3]};
    return S_OK;
  }
  HRESULT GetId(int32_t* id) override {
    *id = 0;
    return S_OK;
  }
};

class FakeDB : public RefCounted<IGeometryDB> {
 public:
  // Nine floats per triangle. A face missing here makes GetFaceTriangles fail, while a face
  // missing from the two maps below is reported by a zero flag with S_OK.
  std::map<IModelFace*, std::vector<float>> triangles;
  std::map<IModelFace*, std::vector<IModelFace*>> references;
  std::map<IModelFace*, int32_t> ids;
  int32_t countBias = 0;  // added to every count handed out (a lying host)

  HRESULT GetNextGeometry(SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetGeometry(int32_t, SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceId(IModelFace* face, int32_t* id, int16_t* valid) override {
    auto it = ids.find(face);
    *valid = it != ids.end();
    *id = *valid ? it->second : 0;
    return S_OK;
  }
  HRESULT GetReferenceFaces(IModelFace* face, std::vector<IModelFace*>* list, int16_t* flag) override {
    auto it = references.find(face);
    *flag = it != references.end() ? 1 : 0;
    if (*flag)
      for (IModelFace* f : it->second) {
        // Each face handed out carries a reference for the caller. The faces are appended, so what
        // the list already held stays.
        f->AddRef();
        list->push_back(f);
      }
    return S_OK;
  }
  HRESULT GetFaceTriangles(IModelFace* face, SFaceTriangles* out) override {
    auto it = triangles.find(face);
    if (it == triangles.end()) return E_FAIL;
    out->triangles = it->second;
    // 18 floats give a count of 2; a countBias of 1 reports 3 while the array still holds 2.
    out->count = int32_t(it->second.size() / 9) + countBias;
    return S_OK;
  }
  HRESULT Serialize(int32_t, int16_t*) override { return E_NOTIMPL; }
  HRESULT Initialize(IMonitor*, int16_t) override { return S_OK; }
  HRESULT GetGeometryCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceList(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  HRESULT NeedsSerializing(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceGeometry(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNamedFaces(const std::wstring&, VARIANT*, int16_t*) override { return E_NOTIMPL; }
};

}  // namespace geomtest
