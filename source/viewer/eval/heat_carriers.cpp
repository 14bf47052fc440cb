// The heat of the wall faces among their model faces. See heat_carriers.h.
#include "viewer/eval/heat_carriers.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_calc_params.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"

namespace {

// The heat flux the results give a wall face (its fluid side).
double face_heat_flux(int32_t w) {
  SFpInfo p;
  p.face = &Fw_total[w];
  set_Usurf(&p, 0);
  return p.UsurfValid != 0 ? p.Usurf[0] : 0.0;
}

// The model faces that some w-face lying on them alone passes heat through.
std::unordered_set<int32_t> passing_faces(const SRefFacesSet& set, int32_t n) {
  // Faces carrying a nonzero flux are collected once; a model face already in the set skips the
  // flux lookup for its later w-faces.
  std::unordered_set<int32_t> passing;
  for (int32_t w = 0; w < n; ++w) {
    const SRefFacesData& r = set.items[w];
    if (r.ind == nullptr || r.in_force() != 1 || passing.count(r.ind[0]) != 0) continue;
    if (face_heat_flux(w) != 0.0) passing.insert(r.ind[0]);
  }
  return passing;
}

}  // namespace

// Index w addresses both the set's records and Fw_total, so the scan stops at the shorter of the
// two. If no record needs limiting, m_set stays the plain copy of `set` made in the initialiser.
CHeatCarriers::CHeatCarriers(const SRefFacesSet& set) : m_set(set) {
  const int32_t n = set.items != nullptr && Fw_total != nullptr ? std::min<int32_t>(set.count, nFw_total) : 0;
  std::vector<int32_t> shared;
  for (int32_t w = 0; w < n; ++w)
    if (set.items[w].ind != nullptr && set.items[w].ds != nullptr && set.items[w].in_force() >= 2) shared.push_back(w);
  if (shared.empty()) return;
  const std::unordered_set<int32_t> passing = passing_faces(set, n);
  std::vector<std::pair<int32_t, std::vector<double>>> limited;
  for (int32_t w : shared) {
    const SRefFacesData& r = set.items[w];
    int32_t carriers = 0;
    for (int32_t k = 0; k < r.in_force(); ++k) carriers += passing.count(r.ind[k]) != 0 && r.ds[k] > 0.0 ? 1 : 0;
    // With no carrier, or with every entry carrying, the areas stay as they are. For areas 2 and 3
    // where only the first face passes heat, the copy becomes 2 and 0, so the first gets the whole
    // share.
    if (carriers == 0 || carriers == r.in_force()) continue;
    std::vector<double> areas(r.ds, r.ds + r.n);
    for (int32_t k = 0; k < r.in_force(); ++k)
      if (passing.count(r.ind[k]) == 0) areas[size_t(k)] = 0.0;
    limited.emplace_back(w, std::move(areas));
  }
  if (limited.empty()) return;
  // Only limited records get their own areas; the others still point into the caller's arrays,
  // which must therefore outlive this object.
  m_items.assign(set.items, set.items + set.count);
  m_areas.reserve(limited.size());
  for (auto& [w, areas] : limited) {
    m_areas.push_back(std::move(areas));
    m_items[size_t(w)].ds = m_areas.back().data();
  }
  m_set.items = m_items.data();
  m_set.count = set.count;
}
