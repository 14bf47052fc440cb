// Block 128 as the results writer makes it and the reader takes it back: per
// frw item the layer thicknesses, sigma and the wall velocity along the wall.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"

namespace {

constexpr int32_t kFrwLength = 19;

class BoundaryLayerBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < 3; ++i) {
      faces_[i] = FACE_W{};
      faces_[i].fid = i;
      faces_[i].normal[2] = 1.0;
      pointers_[i] = &faces_[i];
    }
    Face_frw.faces = pointers_;
    Face_frw.count = 3;
    nFw_total = 3;
    fw_WType = wtype_;
    records_.assign(3 * kFrwLength, 0.0);
    for (int32_t i = 0; i < 3; ++i) {
      records_[i * kFrwLength + 2] = -0.01 * (i + 1);
      records_[i * kFrwLength + 3] = 0.02 * (i + 1);
      records_[i * kFrwLength + 13] = 0.25 * i;
    }
    FaceParams.p_frw = records_.data();
    FaceParams.n_frw = 3;
    FaceParams.frw_held = kFrwLength;
    FlowServices.wall_velocity = [](const FACE_W* f, double out[3]) {
      out[0] = 1.0 + f->fid, out[1] = 2.0, out[2] = 3.0;
    };
    FlowServices.wall_friction_vector = [](const FACE_W*, const double w[3], double out[3]) {
      out[0] = 0.5 * w[0], out[1] = 0.0, out[2] = 0.0;
    };
    char pattern[] = "/tmp/block128XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    path_ = pattern;
  }
  void TearDown() override {
    Face_frw = SFaceList{};
    fw_WType = nullptr;
    nFw_total = 0;
    FaceParams.p_frw = nullptr;
    FaceParams.n_frw = FaceParams.frw_held = 0;
    flow_data_reset();
    free_boundary_layer_table();
    unlink(path_.c_str());
  }

  // Writes the block and reads it back into BoundaryLayerTable.
  void round_trip() {
    CFldFile out;
    ASSERT_TRUE(out.Open(path_.c_str(), "wb"));
    const int16_t code = 4;
    ASSERT_TRUE(out.shrt_write(&code, 1));
    ASSERT_EQ(WriteBoundaryLayer(&out), 1);
    out.Close();
    CFldFile in;
    ASSERT_TRUE(in.Open(path_.c_str(), "rb"));
    in.ReadFormatCode();
    ASSERT_EQ(ReadBoundaryLayer(&in, 0), 1);
    in.Close();
  }

  FACE_W faces_[3];
  FACE_W* pointers_[3];
  int8_t wtype_[3] = {-1, 2, -1};  // the second item is an opening
  std::vector<double> records_;
  std::string path_;
};

TEST_F(BoundaryLayerBlock, WallsCarryTheirLayerAndOpeningsNone) {
  FlowSwitches.wall_friction = 0;
  round_trip();
  const SBoundaryLayerTable& t = BoundaryLayerTable;
  ASSERT_EQ(t.count, 3);
  const std::vector<double> thick(t.bl_thick, t.bl_thick + 3), sigma(t.sigma, t.sigma + 3),
      thickT(t.bl_t_thick, t.bl_t_thick + 3), v(t.v_wall, t.v_wall + 9);
  EXPECT_EQ(thick, (std::vector<double>{0.01, 0.0, 0.03}));
  EXPECT_EQ(sigma, (std::vector<double>{1.0, 1.0, 0.5}));
  EXPECT_EQ(thickT, (std::vector<double>{0.02, 0.0, 0.06}));
  // The normal part of the wall velocity is dropped.
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 3.0, 2.0, 0.0}));
}

// A run keeps no face parameter records of its own: its walls still carry
// their velocity (the results library takes a moving wall's friction
// against it), with no layer.
TEST_F(BoundaryLayerBlock, WallsWithoutLayerRecordsStillCarryTheirVelocity) {
  FlowSwitches.wall_friction = 0;
  FaceParams.n_frw = FaceParams.frw_held = 0;
  round_trip();
  const SBoundaryLayerTable& t = BoundaryLayerTable;
  ASSERT_EQ(t.count, 3);
  const std::vector<double> thick(t.bl_thick, t.bl_thick + 3), sigma(t.sigma, t.sigma + 3),
      v(t.v_wall, t.v_wall + 9);
  EXPECT_EQ(thick, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(sigma, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 3.0, 2.0, 0.0}));
}

TEST_F(BoundaryLayerBlock, FrictionLawAddsItsVector) {
  FlowSwitches.wall_friction = 1;
  round_trip();
  const SBoundaryLayerTable& t = BoundaryLayerTable;
  EXPECT_EQ(t.v_wall[0], 1.5);
  EXPECT_EQ(t.v_wall[6], 4.5);
  EXPECT_EQ(t.v_wall[3], 0.0);
  FlowSwitches.wall_friction = 0;
}

}  // namespace
