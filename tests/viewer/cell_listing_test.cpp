// The cell listing's parameter values and the inspector's extremes on the
// shared results-file fixture (4 x 4 x 4 unit cube, rho 1.2, u = -3y,
// v = 3x), through a private copy of the library.
#include <cmath>
#include <string>

#include "loaded_cube.h"
#include "viewer/cell_records.h"

namespace {

const char16_t* const kVy = u"65CC5BC2-D735-4a6e-928A-EEB9EF5DD43C";
const char16_t* const kVorticity = u"530D8ED8-1584-4b64-B315-355E45A488E8";
const char16_t* const kNothing = u"00000000-0000-0000-0000-000000000000";

class CellListing : public viewertest::LoadedCube {};

TEST_F(CellListing, ParameterValuesPerCellInRequestOrder) {
  const char16_t* ids[] = {kVy, kNothing, kVorticity};
  BRICKS_PARAMETERS r{};
  r.param_ids.items = ids;
  r.param_ids.count = 3;
  ASSERT_EQ(v_.fn<PFN_Get_bricks_parameters>("Get_bricks_parameters")(&r), 1);
  ASSERT_EQ(r.count, 64);
  ASSERT_NE(r.param_val, nullptr);
  EXPECT_EQ(r.pc_volume, nullptr);  // only for kind > 0
  // Two identifiers name a parameter: two values per cell.
  EXPECT_DOUBLE_EQ(r.center[0], 0.125);
  EXPECT_NEAR(r.param_val[0], 0.375, 1e-12);
  double volume = 0.0;
  for (int32_t i = 0; i < r.count; ++i) {
    const double* c = &r.center[3 * i];
    EXPECT_NEAR(r.param_val[2 * i], 3 * c[0], 1e-12) << i;
    EXPECT_NEAR(r.param_val[2 * i + 1], 6.0, 1e-9) << i;  // the rigid rotation's vorticity
    volume += r.brick_volume[i];
  }
  EXPECT_NEAR(volume, 1.0, 1e-12);
  v_.fn<PFN_free_bricks_parameters>("free_bricks_parameters")(&r);
  EXPECT_EQ(r.param_val, nullptr);
  EXPECT_EQ(r.count, 0);
}

TEST_F(CellListing, ExtremesOfAParameterAndTheirCells) {
  auto find = v_.fn<PFN_get_CELL_by_key>("get_CELL_by_key");
  // The first cell met keeps the extreme: the cells along x come first.
  const struct {
    int32_t mode;
    double value;
    double x;
  } cases[] = {{CELL_BY_MINIMUM, 0.375, 0.125}, {CELL_BY_MAXIMUM, 2.625, 0.875}};
  for (const auto& c : cases) {
    CELL_INFO r{};
    r.mode = c.mode;
    r.param_id = kVy;
    ASSERT_EQ(find(&r), 1) << c.mode;
    EXPECT_NEAR(r.extreme_value, c.value, 1e-12);
    EXPECT_DOUBLE_EQ(r.center[0], c.x);
    EXPECT_DOUBLE_EQ(r.center[1], 0.125);
    EXPECT_DOUBLE_EQ(r.center[2], 0.125);
    ASSERT_NE(r.values, nullptr);
    EXPECT_GT(r.value_count, 4);
    EXPECT_NEAR(r.values[2] / r.values[4], c.value, 1e-12);  // the stored momentum over density
  }
  CELL_INFO unknown{};
  unknown.mode = CELL_BY_MAXIMUM;
  unknown.param_id = kNothing;
  EXPECT_EQ(find(&unknown), 0);
  EXPECT_EQ(unknown.extreme_value, 0.0);
}

}  // namespace
