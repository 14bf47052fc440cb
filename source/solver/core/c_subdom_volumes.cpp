/*
 * Sums mass and volume over the fluid cells of each subdomain and turns them into volumes and mean
 * densities. Both public functions start from subdomain_sums; calc_subdomain_volumes also stores
 * the mean density in each record, so the change it reports depends on the call before.
 */
#include "solver/core/c_subdom_volumes.h"

#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "solver/core/c_subdom.h"

double FluidMeanDensity = 0.0;

namespace {

constexpr int kVolumeSlot = 277;  // a_arr: total fluid volume; own copy: the subdomain's
constexpr int kDensitySlot = 4;   // a cell's density in its state

struct SMassAndVolume {
  double mass = 0.0;
  double volume = 0.0;
  double mean() const { return volume > 0.0 ? mass / volume : 0.0; }
};

// Per fluid subdomain the mass and volume of its cells.
std::vector<SMassAndVolume> subdomain_sums() {
  std::vector<SMassAndVolume> sums(static_cast<size_t>(nSubdom > 0 ? nSubdom : 0));
  for (int32_t c = 0; c < nFCV; ++c) {
    const CV* cv = pFCV[c];
    const int32_t s = cv->subdomain != nullptr ? cv->subdomain->index : -1;
    if (s < 0 || s >= nSubdom || cv->U == nullptr) continue;
    const double volume = cv->get_volume();
    sums[static_cast<size_t>(s)].mass += cv->U[kDensitySlot] * volume;
    sums[static_cast<size_t>(s)].volume += volume;
  }
  return sums;
}

}  // namespace

void calc_subdomain_start_density() {
  const std::vector<SMassAndVolume> sums = subdomain_sums();
  for (int32_t s = 0; s < nSubdom; ++s) Subdom[s].start_density = sums[static_cast<size_t>(s)].mean();
}

void calc_subdomain_volumes(int32_t flag, double* change) {
  const std::vector<SMassAndVolume> sums = subdomain_sums();
  SMassAndVolume total;
  for (int32_t s = 0; s < nSubdom; ++s) {
    SUBDOMAIN& sd = Subdom[s];
    const SMassAndVolume& sum = sums[static_cast<size_t>(s)];
    // Must come before mean_density is overwritten below, as it still holds the earlier value;
    // going from 1.20 to 1.25 gives a change of 0.05.
    if (change != nullptr) change[s] = flag == 1 ? 0.0 : sum.mean() - sd.mean_density;
    sd.volume = sd.own_a_arr[kVolumeSlot] = sum.volume;
    sd.mean_density = sum.mean();
    total.mass += sum.mass;
    total.volume += sum.volume;
  }
  a_arr[kVolumeSlot] = total.volume;
  // Total mass over total volume, which differs from a plain mean of the subdomain means.
  FluidMeanDensity = total.mean();
}
