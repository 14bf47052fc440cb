// The tilt of w-faces cut across edges. See 3d_msh_rfd_tilt.h.
#include "common/mesh/3d_msh_rfd_tilt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_brick.h"

namespace {

// Scales up a cut face's shares to make up for model faces that lie tilted to it. The constructor
// indexes the w-faces with exactly one entry in force by their model face. Tilt takes the normal
// of the nearest of those, and Factor weighs each share with the resulting cosine. The index holds
// positions in Fw_total and the set is kept by reference, so both must stay unchanged while the
// object is used.
constexpr double kMostTilt = 2.0;

double distance2(const double a[3], const double b[3]) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

}  // namespace

CEdgeTilt::CEdgeTilt(const SRefFacesSet& set) : m_set(set) {
  const int32_t n = std::min<int32_t>(set.count, nFw_total);
  for (int32_t w = 0; w < n && set.items != nullptr && Fw_total != nullptr; ++w) {
    const SRefFacesData& r = set.items[w];
    if (r.ind != nullptr && r.in_force() == 1) m_alone[r.ind[0]].push_back(w);
  }
}

double CEdgeTilt::Factor(int32_t w) const {
  if (m_set.items == nullptr || Fw_total == nullptr || w < 0 || w >= std::min<int32_t>(m_set.count, nFw_total))
    return 1.0;
  const SRefFacesData& r = m_set.items[w];
  if (r.ind == nullptr || r.ds == nullptr || r.in_force() < 2) return 1.0;
  double total = 0.0, projected = 0.0;
  for (int32_t k = 0; k < r.in_force(); ++k) {
    total += r.ds[k];
    projected += r.ds[k] * Tilt(r.ind[k], Fw_total[w]);
  }
  // The negated comparisons also turn a NaN sum into factor 1.
  if (!(total > 0.0) || !(projected > 0.0)) return 1.0;
  // The floor total / 2 caps the factor: shares 3 and 1 with tilts 0.6 and 0 give 4 / max(1.8, 2)
  // = 2.
  return total / std::max(projected, total / kMostTilt);
}

// |n_k . n| of model face k against the w-face, 1 without a w-face on k alone.
double CEdgeTilt::Tilt(int32_t k, const FACE_W& face) const {
  const auto alone = m_alone.find(k);
  if (alone == m_alone.end()) return 1.0;
  const FACE_W* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (int32_t w : alone->second) {
    const double d = distance2(Fw_total[w].crd, face.crd);
    if (d < best) best = d, nearest = &Fw_total[w];
  }
  if (nearest == nullptr) return 1.0;
  return std::fabs(nearest->normal[0] * face.normal[0] + nearest->normal[1] * face.normal[1] +
                   nearest->normal[2] * face.normal[2]);
}
