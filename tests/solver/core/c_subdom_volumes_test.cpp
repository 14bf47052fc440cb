// The volumes and mean densities of the fluid subdomains and the change of
// the mean density between two calls.
#include "solver/core/c_subdom_volumes.h"

#include <gtest/gtest.h>

#include "box_cells.h"

namespace {

// Three cells of 1 m^3: subdomain 0 holds the first, subdomain 1 the other
// two; densities 1000, 2 and 4 kg/m^3.
TEST(SubdomainVolumes, VolumesMeanDensitiesAndTheirChange) {
  coretest::SBoxCellsSetup setup;
  setup.n[0] = 3;
  setup.ff_plane = 1;
  coretest::BoxCells box(setup);
  const double rho[3] = {1000.0, 2.0, 4.0};
  for (int32_t i = 0; i < 3; ++i) box.cell(i, 0, 0)->U[4] = rho[i];
  calc_subdomain_start_density();
  EXPECT_DOUBLE_EQ(Subdom[0].start_density, 1000.0);
  EXPECT_DOUBLE_EQ(Subdom[1].start_density, 3.0);
  double change[2] = {7.0, 7.0};
  calc_subdomain_volumes(1, change);
  EXPECT_EQ(change[0] + change[1], 0.0) << "cleared";
  EXPECT_DOUBLE_EQ(Subdom[1].volume, 2.0);
  EXPECT_DOUBLE_EQ(Subdom[1].own_a_arr[277], 2.0);
  EXPECT_DOUBLE_EQ(Subdom[0].mean_density, 1000.0);
  EXPECT_DOUBLE_EQ(a_arr[277], 3.0);
  EXPECT_DOUBLE_EQ(FluidMeanDensity, 1006.0 / 3.0);
  box.cell(2, 0, 0)->U[4] = 10.0;
  calc_subdomain_volumes(0, change);
  EXPECT_DOUBLE_EQ(change[0], 0.0);
  EXPECT_DOUBLE_EQ(change[1], 3.0);
  EXPECT_DOUBLE_EQ(Subdom[1].mean_density, 6.0);
  EXPECT_DOUBLE_EQ(Subdom[1].start_density, 3.0) << "the start stays";
  a_arr[277] = 0.0;
}

}  // namespace
