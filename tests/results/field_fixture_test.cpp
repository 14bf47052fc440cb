// The shared results-file fixture reads back as the field it describes:
// 64 fluid cvs whose stored values are the slot functions at the centres.
#include "support/field_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "mesh/mesh_fixture.h"
#include "results/results_file_test.h"

namespace {

namespace fs = std::filesystem;

using FieldFixture = resultstest::ResultsFileTest;

TEST_F(FieldFixture, ReadsBackAsTheCubeWithItsValuesAtTheCentres) {
  const std::string path = testsupport::write_field_file((dir_ / "cube.fld").string());
  ASSERT_FALSE(path.empty()) << log();
  // The read fills the global mesh and value arrays that every check below looks at, so a failed
  // read has to end the test here.
  ASSERT_EQ(read_results_file(path), 1) << log();
  EXPECT_EQ(nBase[0] * nBase[1] * nBase[2], 64);
  ASSERT_EQ(nCV_fluid, 64);
  EXPECT_EQ(nCV_solid, 0);
  EXPECT_EQ(solution_identity[0], 0x24);
  EXPECT_EQ(mesh_identity[15], 0xAF);
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    const CV* cv = CV_arr[i];
    // Checked before the slots are used as indices into U, which would otherwise run past a
    // shorter value vector.
    ASSERT_EQ(cv_value_count(cv), testsupport::FIELD_VALUES_PER_CV);
    double c[3];
    get_brick_center_vec(cv->brick, c);
    // The slots hold momentum, so dividing by density gives the velocity (-3y, 3x), a rotation
    // about the z axis: a centre at x = 0.5, y = 0.25 gives -0.75 and 1.5.
    EXPECT_DOUBLE_EQ(cv->U[testsupport::FIELD_SLOT_MOMENTUM] / cv->U[testsupport::FIELD_SLOT_RHO], -3.0 * c[1]);
    EXPECT_DOUBLE_EQ(cv->U[testsupport::FIELD_SLOT_MOMENTUM + 1] / cv->U[testsupport::FIELD_SLOT_RHO], 3.0 * c[0]);
    EXPECT_DOUBLE_EQ(cv->U[testsupport::FIELD_SLOT_T], 300.0 + 10.0 * c[0] + 20.0 * c[1] + 30.0 * c[2]);
  }
}

TEST_F(FieldFixture, AVariedTableAndGridAreWritten) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  // Two cells along x instead of four leave 2 * 16 = 32 of the 64 cvs.
  setup.cells[0] = 2;
  // Replaces the whole default table, so slots without an entry, such as the temperature checked
  // below, read back as exactly 0.
  setup.slots = {{testsupport::FIELD_SLOT_P, [](const double* c) { return c[0]; }}};
  const std::string path = testsupport::write_field_file((dir_ / "two.fld").string(), setup);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(read_results_file(path), 1) << log();
  ASSERT_EQ(nCV_fluid, 32);
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    double c[3];
    get_brick_center_vec(CV_arr[i]->brick, c);
    EXPECT_DOUBLE_EQ(CV_arr[i]->U[0], c[0]);
    EXPECT_EQ(CV_arr[i]->U[testsupport::FIELD_SLOT_T], 0.0);
  }
}

TEST_F(FieldFixture, AnUnwritableFolderGivesAnEmptyPath) {
  // Nothing creates the "missing" folder, so the write fails and reports it by the empty path that
  // the other tests rule out before reading.
  EXPECT_EQ(testsupport::write_field_file((dir_ / "missing" / "x.fld").string()), "");
}

}  // namespace
