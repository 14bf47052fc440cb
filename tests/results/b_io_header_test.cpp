// The results library's read of the header (block 102): the release check
// and the model values derived from the header and the integer settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

struct SHeaderCase {
  const char* what;
  std::vector<std::pair<int, double>> slots;  // header slots set, the rest 0
  int32_t i88 = 0, i74 = 0, run_info_mode = 1, type = 2;
};

int read_header(const SHeaderCase& c) {
  std::vector<double> header(A_ARR_SIZE, 0.0);
  for (auto [slot, v] : c.slots) header[static_cast<size_t>(slot)] = v;
  SItemWriter w(false);
  w.put_all(header);
  HandFile f({block_bytes(102, w.bytes)});
  std::memset(I_arr, 0, sizeof I_arr);
  I_arr[88] = c.i88;
  I_arr[74] = c.i74;
  RunState.ints[2] = c.run_info_mode;
  return ReadHeader(&f.file, c.type);
}

class BIoHeader : public ::testing::Test {
 protected:
  void SetUp() override { mesh_set_log_sink(quiet_log); }
  void TearDown() override {
    b_io_2005_reset();
    mesh_set_log_sink(nullptr);
  }
};

TEST_F(BIoHeader, ReleaseOfAResultsFile) {
  const struct {
    double release;
    int32_t type;
    int result;
  } cases[] = {{0.0, 2, 1}, {1000.0, 2, 1}, {1099.0, 2, 1}, {999.0, 2, 0}, {1100.0, 2, 0}, {999.0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release * 10 + c.type);
    SHeaderCase h{"release", {{253, c.release}, {7, 42.0}}};
    h.type = c.type;
    EXPECT_EQ(read_header(h), c.result);
    EXPECT_EQ(a_arr[7], 42.0);  // the doubles are read either way
  }
}

TEST_F(BIoHeader, DerivedModelValues) {
  // Defaults: IT 6, NC 1, NZ 1, stored back into the header.
  ASSERT_EQ(read_header({"defaults", {}}), 1);
  EXPECT_EQ(HeaderModel.IT, 6);
  EXPECT_EQ(HeaderModel.NT, 2);
  EXPECT_EQ(HeaderModel.NC, 1);
  EXPECT_EQ(HeaderModel.NZ, 1);
  EXPECT_EQ(HeaderModel.U_DIM_EXT_MAX, 8);
  EXPECT_EQ(HeaderModel.u_stride, 2);
  EXPECT_EQ(a_arr[100], 6.0);
  EXPECT_EQ(a_arr[102], 1.0);
  EXPECT_EQ(a_arr[118], 8.0);

  // Stored values win; a negative turbulence setting has no NT; the mode
  // selector of a positive energy mode sets NC.
  ASSERT_EQ(read_header({"stored", {{100, 4.0}, {103, 3.0}, {104, 2.0}, {115, -1.0}, {116, 1.0}, {119, 5.0}},
                         0, 2}),
            1);
  EXPECT_EQ(HeaderModel.IT, 4);
  EXPECT_EQ(HeaderModel.NT, 0);
  EXPECT_EQ(a_arr[101], 0.0);
  EXPECT_EQ(HeaderModel.NC, 2);
  EXPECT_EQ(HeaderModel.NZ, 3);
  EXPECT_EQ(HeaderModel.NBP, 2);
  EXPECT_EQ(HeaderModel.US_DIM, 5);

  // Porous flag 2.0 is stored back as 0.0.
  ASSERT_EQ(read_header({"porous 2", {{111, 2.0}}}), 1);
  EXPECT_EQ(a_arr[111], 0.0);
  EXPECT_EQ(HeaderModel.porous, 0);
  ASSERT_EQ(read_header({"porous 1", {{111, 1.0}}}), 1);
  EXPECT_EQ(HeaderModel.porous, 1);

  // Slot 118 of -1 switches I_arr[88] on but keeps the defaults taken
  // before, and stays -1.
  ASSERT_EQ(read_header({"118 of -1", {{118, -1.0}, {120, 9.0}}}), 1);
  EXPECT_EQ(I_arr[88], 1);
  EXPECT_EQ(HeaderModel.IT, 6);
  EXPECT_EQ(HeaderModel.NC, 1);
  EXPECT_EQ(HeaderModel.U_DIM_EXT_MAX, -1);
  EXPECT_EQ(a_arr[118], -1.0);

  // I_arr[88] set: no defaults; run-information mode 0 derives the
  // dimension from the turbulence setting and the parameter count.
  SHeaderCase mode0{"mode 0", {{115, -2.0}, {104, 1.0}}, 1};
  mode0.run_info_mode = 0;
  ASSERT_EQ(read_header(mode0), 1);
  EXPECT_EQ(HeaderModel.IT, 0);
  EXPECT_EQ(a_arr[100], 0.0);
  EXPECT_EQ(HeaderModel.U_DIM_EXT_MAX, 7);
  EXPECT_EQ(HeaderModel.u_stride, 10);
}

TEST_F(BIoHeader, MissingOrShortBlocksLeaveTheHeader) {
  a_arr[7] = 3.0;
  HandFile none({block_bytes(7, Bytes(400, 0))});
  EXPECT_EQ(ReadHeader(&none.file, 2), 0);
  HandFile short_block({block_bytes(102, Bytes(8 * 319, 0))});
  EXPECT_EQ(ReadHeader(&short_block.file, 2), 0);
  EXPECT_EQ(a_arr[7], 3.0);
}

}  // namespace
