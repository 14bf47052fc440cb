/*
 * Sets up one wall triangle and identical thermal records for all cvs in the global BLData, to be
 * freed by the release call.
 */
#include "thermal_layer.h"

#include "common/mesh/3d_brick.h"
#include "wall_store.h"

namespace evaltest {

bool give_thermal_layer(float wall_x, float thickness, float wall_temperature) {
  // The long edge runs along y + z = 2, so the triangle just reaches the unit cube's corner y = z
  // = 1.
  fill_wall_store({{{wall_x, -1, -1, wall_x, 3, -1, wall_x, -1, 3}, 0}});
  BLData.nCV = nCV_fluid + nCV_solid;
  if (!BLData.cvWall.Init(BLData.nCV) || !BLData.cvThermal.Init(BLData.nCV)) return false;
  for (int32_t i = 0; i < BLData.nCV; ++i) *BLData.cvThermal.Get(i) = SThermalRecord{0.0f, thickness, wall_temperature, 1};
  return true;
}

void release_thermal_layer() { BLData.Free(); }

}  // namespace evaltest
