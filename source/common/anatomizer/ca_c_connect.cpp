// Connections (see the header).
#include "common/anatomizer/ca_c_connect.h"

#include "common/mesh/b_ray_parcon.h"

namespace {
// Keeps a connection's ends, geometries and copied point data consistent, and tells walkers which
// end they stand on or head for.
const char kSource[] = "source/common.src/ca_c_connect";
}

int32_t CConnect::other_end(int32_t point) const {
  if (point == p0) return p1;
  // A point at neither end is reported, yet p0 still comes back, so the result alone does not
  // prove membership.
  if (point != p1) report_assertion(0, kSource, __LINE__, nullptr);
  return p0;
}

void CConnect::add_geometry(int32_t g) {
  if (!report_assertion(n_geometries < 2, kSource, __LINE__, nullptr)) return;
  geometries[n_geometries++] = g;
}

bool CConnect::is_end(int32_t point) const {
  if (point == p1) return true;
  if (point != p0) report_assertion(0, kSource, __LINE__, nullptr);
  return false;
}

void CConnect::copy_from(const CConnect& other) {
  // The whole-struct assignment overwrites the geometry list too, so it is saved first and put
  // back afterwards.
  const int32_t g0 = geometries[0], g1 = geometries[1], n = n_geometries;
  *this = other;
  geometries[0] = g0;
  geometries[1] = g1;
  n_geometries = n;
}

void CConnect::join(const ca_list<CPoint>& points, int32_t j, int32_t k) {
  const CPoint& a = points[j];
  const CPoint& b = points[k];
  p0 = j;
  p1 = k;
  Tind0 = a.Tind;
  Tind1 = b.Tind;
  face0 = a.face;
  face1 = b.face;
  uv0[0] = a.u;
  uv0[1] = a.v;
  uv1[0] = b.u;
  uv1[1] = b.v;
}
