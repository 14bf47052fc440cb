// The wall-value item ".wall_ph" over box cells walled on every domain
// side: per control volume the averages of the wall faces around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/blockfile/zstream.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/fld_from_solver.h"
#include "solver/core/box_cells.h"

namespace {

void wall_velocity(const FACE_W*, double out[3]) {
  out[0] = 1.0;
  out[1] = 2.0;
  out[2] = 3.0;
}

// Every cell's neighbourhood is cv 0.
int32_t all_to_cell_zero(const CV*, const int32_t** numbers) {
  static const int32_t zero = 0;
  *numbers = &zero;
  return 1;
}

class WallValues : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::SBoxCellsSetup setup;
    setup.n[2] = 300;  // cv 0 gathers more than 255 faces
    cells_ = std::make_unique<coretest::BoxCells>(setup);
    CV_arr = pFCV;
    nCV_fluid = nFCV;
    nCV_solid = 0;
    wallMap_.assign(size_t(nFw_total), 0);
    bl_.assign(size_t(BL_MIN_STRIDE), 0.0);
    bl_[2] = 0.002;  // delta
    bl_[13] = 0.25;  // a = 0.75
    FaceFlow.wall_map = wallMap_.data();
    FaceFlow.bl = bl_.data();
    FaceFlow.bl_stride = BL_MIN_STRIDE;
    FaceFlow.n_walls = 1;
    FlowServices.wall_velocity = wall_velocity;
    WallRowNeighbours = all_to_cell_zero;
    // One wall triangle of a free wall, listed in every brick with size 10.
    BLData.nTriangles = 1;
    BLData.par = static_cast<uint8_t*>(m_calloc(1, 1, 0));
    BLData.nBricks = renumber_bricks();
    ASSERT_TRUE(BLData.cellTriangles.Init(BLData.nBricks));
    for (int32_t b = 0; b < BLData.nBricks; ++b) {
      STriangleList* item = BLData.cellTriangles.Get(b);
      item->list = static_cast<int32_t*>(m_malloc(2 * sizeof(int32_t), 0));
      item->list[0] = 0;
      item->list[1] = -1;
      item->size = 10.0f;
    }
    std::memcpy(BLData.meshGuid, mesh_identity, 16);
  }
  void TearDown() override {
    FreeWallTriangles();
    WallRowNeighbours = nullptr;
    flow_data_reset();
    CV_arr = nullptr;
    nCV_fluid = 0;
    cells_.reset();
  }

  std::unique_ptr<coretest::BoxCells> cells_;
  std::vector<int32_t> wallMap_;
  std::vector<double> bl_;
};

TEST_F(WallValues, AveragesOverManyFacesAndTheStoredCountIsCapped) {
  ASSERT_EQ(CreateWallValues(), 1);
  const SWallRecord* zero = BLData.cvWall.Find(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->n, uint32_t(Face_frw.count + 5));  // every wall face, and its own five again
  EXPECT_FLOAT_EQ(zero->a, 0.75f);
  EXPECT_FLOAT_EQ(zero->delta, 0.01f);  // raised to 0.001 of the brick's size
  EXPECT_FLOAT_EQ(zero->w[2], 3.0f);
  const SWallRecord* middle = BLData.cvWall.Find(150);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->n, 4u);
  EXPECT_EQ(BLData.cvThermal.Find(0), nullptr);  // no wall temperature without a solid side
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(SaveWallValues(file), 1);
  std::rewind(file);
  ASSERT_NE(stream_open_read2(file), nullptr);
  int32_t head[3];
  float values[5];
  uint8_t n = 0;
  ASSERT_EQ(int_read2(head, 3), 3);
  ASSERT_EQ(flt_read2(values, 5), 5);
  ASSERT_EQ(uchr_read2(&n, 1), 1);
  stream_close2();
  std::fclose(file);
  EXPECT_EQ(head[0], nCV_fluid);
  EXPECT_EQ(head[1], nCV_fluid);  // every cv has a wall record
  EXPECT_EQ(head[2], 0);          // the first is cv 0
  EXPECT_FLOAT_EQ(values[0], 0.75f);
  EXPECT_EQ(n, 255);
}

TEST_F(WallValues, WithoutTheNeighbourhoodOrForAnotherMeshNothingIsBuilt) {
  WallRowNeighbours = nullptr;
  EXPECT_EQ(CreateWallValues(), 0);
  WallRowNeighbours = all_to_cell_zero;
  BLData.meshGuid[0] ^= 1;
  EXPECT_EQ(CreateWallValues(), 0);
  EXPECT_EQ(BLData.cellTriangles.index, nullptr);  // the stale triangle item is gone
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(SaveWallValues(file), 0);
  std::fclose(file);
}

// The solver's item 6 takes its neighbourhood from the results library's
// data object for the build only, refuses an object of another layout, and
// is never read back.
TEST_F(WallValues, SolverItemSpreadsWithTheLibrarysNeighbourhood) {
  WallRowNeighbours = nullptr;
  const SDepositKind* row = nullptr;
  for (const SDepositKind* r = kSolverWallKinds; r->kind != -1; ++r)
    if (r->kind == 6) row = r;
  ASSERT_NE(row, nullptr);
  SPostprocessorData data{sizeof data, FLD_FROM_SOLVER_VERSION, all_to_cell_zero};
  SPostprocessorData otherLayout{sizeof data - 1, FLD_FROM_SOLVER_VERSION, all_to_cell_zero};
  struct {
    const char* id;
    void* object;
    int built;
  } const cases[] = {{"data object", &data, 1}, {"no object", nullptr, 0}, {"another layout", &otherLayout, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SDepositKey key;
    key.kind = 6;
    key.argument = c.object;
    EXPECT_EQ(row->compute(&key), c.built);
    EXPECT_EQ(WallRowNeighbours, nullptr);  // put back after the build
    if (c.built == 1) {
      EXPECT_EQ(BLData.cvWall.Find(0)->n, uint32_t(Face_frw.count + 5));  // spread to cv 0
    }
    row->clear(&key);
  }
  SDepositKey key;
  EXPECT_EQ(row->read(nullptr, &key), 0);
}

}  // namespace
