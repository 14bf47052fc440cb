// The opening and real-wall records of block 313 as the results library
// reads them: without a configured record length the file's own is kept,
// and version 2 records are completed to the current 19 values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

class BIoFaceParams : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    FaceParams.frw_length = 0;
  }
  void TearDown() override {
    free_face_params();
    mesh_set_log_sink(nullptr);
  }
};

// One fo record of two values and two frw records of `length` values
// (value k of record r is 10 r + k; value 1 of the first record is `p1`),
// after the three record lengths both versions name (`named_frw` the frw
// one, when it is not `length`).
Bytes params_block(int32_t version, int32_t length, double p1 = 1.0, int32_t fan_length = 2, int32_t fo_length = 2,
                   int32_t named_frw = -1) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  w.put<int32_t>(named_frw >= 0 ? named_frw : length);
  w.put<int32_t>(fan_length);
  w.put<int32_t>(fo_length);
  w.put<int32_t>(1);
  w.put<int32_t>(2);
  w.put_all(std::vector<double>{7.0, 8.0});
  w.put<int32_t>(2);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < length; ++k) w.put<double>(r == 0 && k == 1 ? p1 : 10.0 * r + k);
  return block_bytes(313, resultstest::deflated(w.bytes));
}

TEST_F(BIoFaceParams, TheFilesRecordLengthWithoutAConfiguredOne) {
  HandFile f({params_block(3, 14)});
  ASSERT_EQ(ReadFaceParams(&f.file), 1);
  EXPECT_EQ(FaceParams.n_frw, 2);
  EXPECT_EQ(FaceParams.frw_held, 14);
  EXPECT_EQ(FaceParams.p_frw[14 + 13], 23.0);
  EXPECT_EQ(values(FaceParams.p_fo[0], FaceParams.fo_size[0]), (std::vector<double>{7.0, 8.0}));
}

// The opening record lengths named by the file are kept (the fan's
// first), in either version; a negative one refuses the block and keeps
// nothing.
TEST_F(BIoFaceParams, OpeningRecordLengthsOfTheFile) {
  struct Case {
    const char* what;
    int32_t version, fan, other;
    int result;
  } cases[] = {
      {"lengths 6 and 1", 3, 6, 1, 1},
      {"version 2, lengths 6 and 1", 2, 6, 1, 1},
      {"a negative fan length", 3, -6, 1, 0},
      {"a negative opening length", 3, 6, -1, 0},
      {"version 2, a negative opening length", 2, 6, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceParams.fo_length[0] = FaceParams.fo_length[1] = 0;
    HandFile f({params_block(c.version, c.version == 2 ? 15 : 14, 1.0, c.fan, c.other)});
    ASSERT_EQ(ReadFaceParams(&f.file), c.result);
    EXPECT_EQ(FaceParams.fo_length[0], c.result == 1 ? c.fan : 0);
    EXPECT_EQ(FaceParams.fo_length[1], c.result == 1 ? c.other : 0);
    EXPECT_EQ(FaceParams.n_fo + FaceParams.n_frw, c.result == 1 ? 3 : 0);
  }
}

// Version 2 frw records hold 15 values whatever length the block names
// (the current one, 19, or none).
TEST_F(BIoFaceParams, Version2RecordsAreCompletedTo19Values) {
  struct Case {
    const char* what;
    double p1, expected_p1;
    int32_t named_frw;
  } cases[] = {
      {"value 1 of 1", 1.0, 293.2 / 2.0, 15},
      {"value 1 of -1 has no quotient and is kept", -1.0, -1.0, 15},
      {"the block names 19 values", 1.0, 293.2 / 2.0, 19},
      {"the block names none", 1.0, 293.2 / 2.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandFile f({params_block(2, 15, c.p1, 2, 2, c.named_frw)});
    ASSERT_EQ(ReadFaceParams(&f.file), 1);
    EXPECT_EQ(FaceParams.frw_held, 19);
    const double* first = FaceParams.p_frw;
    EXPECT_EQ(first[1], c.expected_p1);
    EXPECT_EQ(first[14], 14.0);
    EXPECT_EQ(first[15], 293.2);
    EXPECT_EQ(first[18], 0.0);
    EXPECT_EQ(FaceParams.p_frw[19 + 14], 24.0);
  }
}

// Records read without a configured length are written back as long as
// they are held, and read again unchanged.
TEST_F(BIoFaceParams, RecordsReadWithoutAConfiguredLengthAreWrittenBackWhole) {
  HandFile in({params_block(3, 14)});
  ASSERT_EQ(ReadFaceParams(&in.file), 1);
  const std::vector<double> first(FaceParams.p_frw, FaceParams.p_frw + 2 * 14);
  char pattern[] = "/tmp/block313XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  CFldFile out;
  ASSERT_TRUE(out.Open(pattern, "wb"));
  const int16_t code = 4;
  ASSERT_TRUE(out.shrt_write(&code, 1));
  ASSERT_EQ(WriteFaceParams(&out), 1);
  out.Close();
  free_face_params();
  CFldFile back;
  ASSERT_TRUE(back.Open(pattern, "rb"));
  back.ReadFormatCode();
  ASSERT_EQ(ReadFaceParams(&back), 1);
  back.Close();
  unlink(pattern);
  ASSERT_EQ(FaceParams.n_frw, 2);
  ASSERT_EQ(FaceParams.frw_held, 14);
  EXPECT_EQ(std::vector<double>(FaceParams.p_frw, FaceParams.p_frw + 2 * 14), first);
  EXPECT_EQ(values(FaceParams.p_fo[0], FaceParams.fo_size[0]), (std::vector<double>{7.0, 8.0}));
}

}  // namespace
