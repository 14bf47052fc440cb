// Region records of a loaded field (see field_regions.h).
#include "viewer/field_regions.h"

#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"

namespace {

// Builds one table of region records, fluid regions first and solid ones after, and points cvs at
// their records. Those are raw pointers into the vector, so it must not grow while cvs use them.
std::vector<SUBDOMAIN> Regions;

}  // namespace

int link_field_regions() {
  free_field_regions();
  const int32_t n_fluid = Subdomains.n_fluid, n_solid = Subdomains.n_solid;
  // Without cvs or their region numbers the table stays empty, which still counts as success; 0
  // means the allocation failed.
  if (CV_arr == nullptr || Subdomains.cv_subdomain == nullptr) return 1;
  try {
    Regions.assign(static_cast<size_t>(n_fluid + n_solid), SUBDOMAIN{});
  } catch (...) {
    return 0;
  }
  for (int32_t r = 0; r < n_fluid + n_solid; ++r) {
    SUBDOMAIN& s = Regions[static_cast<size_t>(r)];
    const bool solid = r >= n_fluid;
    s.index = solid ? r - n_fluid : r;
    s.medium_kind = solid ? 1 : 0;
    s.state_size = s.n_total = s.n_copied = solid ? Subdomains.solid_size[r - n_fluid] : Subdomains.fluid_size[r];
  }
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr || cv->subdomain != nullptr) continue;
    const int32_t s = Subdomains.cv_subdomain[i];
    // Region numbers restart at 0 for solids: with n_fluid 2, solid number 1 is Regions[3]. A
    // number out of range leaves the cv unlinked.
    const int32_t base = cv->is_solid() ? n_fluid : 0, count = cv->is_solid() ? n_solid : n_fluid;
    if (s >= 0 && s < count) cv->subdomain = &Regions[static_cast<size_t>(base + s)];
  }
  return 1;
}

void free_field_regions() {
  Regions.clear();
  Regions.shrink_to_fit();
}

bool field_uses_species(int32_t k) {
  for (const SUBDOMAIN& s : Regions)
    if (s.NC > k) return true;
  // Subdom is consulted only while the table is empty.
  for (int32_t s = 0; Regions.empty() && Subdom != nullptr && s < nSubdom; ++s)
    if (Subdom[s].NC > k) return true;
  return false;
}
