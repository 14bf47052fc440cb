// Control-volume shares inside model bodies: the channel's block resolved
// by the stand-in host's geometry database, on a box mesh of solid cells
// around it whose planes miss the block's faces.
#include "viewer/load/c_triangulated_geometries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/v_solid_materials.h"
#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "hostapi/IHostBody.h"
#include "support/box_mesh.h"
#include "viewer/load/AdvancedField.h"

namespace {

constexpr double kBlockVolume = 3.2e-6;  // 20 x 16 x 10 mm

class BodyVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    project_ = qv::ComPtr<qvhost::CQVProject>::attach(
        qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/channel", nullptr, &error));
    ASSERT_TRUE(project_) << error;
    FieldProject = project_.get();
    const auto& model = project_->Model();
    block_ = model->BodyIndexOfName(L"Block");
    ASSERT_GE(block_, 0);
    double box[6];
    qv::ComPtr<IHostBody> body = qv::ComPtr<IHostBody>::attach(qvhost::CreateHostBody(model, block_));
    ASSERT_EQ(body->GetBox(box), S_OK);
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = 4;
      setup.box[2 * a] = box[a] - 0.004;
      setup.box[2 * a + 1] = box[3 + a] + 0.004;
    }
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 1;
    ASSERT_EQ(mesh_to_bcf(), 1);
    ASSERT_GT(nCV_solid, 0);
  }
  void TearDown() override {
    release_field_host_geometry();
    FieldProject = nullptr;
    free_bcf();
    testsupport::free_box_mesh();
  }
  // The sum of the set's volumes; every control volume has one entry at most.
  double Sum(const CVolumeIdMap& set) const {
    double sum = 0.0;
    for (int32_t v = 0; v < set.VolumeCount(); ++v) {
      const int32_t* ids = nullptr;
      const double* values = nullptr;
      const double* params[3];
      const int32_t n = set.GetCellRange(v, &ids, &values, params, false);
      EXPECT_LE(n, 1) << v;
      if (n == 0) continue;
      EXPECT_EQ(ids[0], 0);
      EXPECT_LE(values[0], CV_arr[v]->get_volume() * (1 + 1e-12));
      sum += values[0];
    }
    return sum;
  }

  qv::ComPtr<qvhost::CQVProject> project_;
  int32_t block_ = -1;
};

double value_of(const CVolumeIdMap& set, int32_t v) {
  const int32_t* ids = nullptr;
  const double* values = nullptr;
  const double* params[3];
  return set.GetCellRange(v, &ids, &values, params, false) == 1 ? values[0] : 0.0;
}

// A body listed twice overlaps itself: a control volume's entry is the sum
// over the bodies capped at its own volume, so cells wholly inside count
// their volume once.
TEST_F(BodyVolumes, OverlappingBodiesAreCappedAtTheControlVolume) {
  ASSERT_TRUE(hold_field_host_geometry());
  CVolumeIdMap once, twice;
  const int32_t one[1] = {block_};
  ASSERT_EQ(CollectBodyVolumes(one, 1, &once), 1);
  EXPECT_NEAR(Sum(once), kBlockVolume, 0.01 * kBlockVolume);
  const int32_t two[2] = {block_, block_};
  ASSERT_EQ(CollectBodyVolumes(two, 2, &twice), 1);
  Sum(twice);
  int32_t wholeCells = 0;
  for (int32_t v = 0; v < nCV_solid; ++v) {
    const double own = CV_arr[v]->get_volume();
    EXPECT_NEAR(value_of(twice, v), std::min(2.0 * value_of(once, v), own), 1e-12 * own) << v;
    wholeCells += value_of(twice, v) == own;
  }
  EXPECT_EQ(wholeCells, 8);  // the 2 x 2 x 2 cells in the block's middle
}

TEST_F(BodyVolumes, EmptyListsUnknownItemsAndVoidSubdomains) {
  CVolumeIdMap set;
  const int32_t one[1] = {block_};
  EXPECT_EQ(CollectBodyVolumes(one, 1, &set), 0);  // no host geometry held
  ASSERT_TRUE(hold_field_host_geometry());
  EXPECT_EQ(CollectBodyVolumes(nullptr, 0, &set), 0);
  EXPECT_EQ(set.VolumeCount(), 0);
  const int32_t unknown[1] = {9999};
  EXPECT_EQ(CollectBodyVolumes(unknown, 1, &set), 1);
  EXPECT_EQ(set.VolumeCount(), 0);
  Geometries.pGeom[0].type = 2;
  Geometries.default_type = 2;
  EXPECT_EQ(CollectBodyVolumes(one, 1, &set), 1);
  EXPECT_EQ(set.VolumeCount(), 0);
}

}  // namespace
