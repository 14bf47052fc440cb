// The mesh's records moved onto huge pages once per mesh: every record,
// pointer and value reads as before.
#include "solver/core/flow/c_face_geom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/box_cells.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class MeshPagesTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    box_.reset();
    LogTest::TearDown();
  }
  std::unique_ptr<BoxCells> box_;
};

// What a step reads of a cell through its record.
struct SCellReading {
  const CV* cv;
  int32_t id;
  const BRICK* brick;
  std::vector<const FACE_A*> faces;
  std::vector<double> values;
};

std::vector<SCellReading> read_cells() {
  std::vector<SCellReading> cells;
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    const CV* cv = CV_arr[i];
    SCellReading r{cv, cv->id, cv->brick, {}, {}};
    for (int k = 0; k < cv->n_fa(); ++k) r.faces.push_back(cv->fa[k]);
    for (int k = 0; k < 5; ++k) r.values.push_back(cv->U[k]);
    cells.push_back(r);
  }
  return cells;
}

// 48^3 cells: their records fill several 2 MiB pages of the heap.
TEST_F(MeshPagesTest, EveryRecordReadsAsBefore) {
  SBoxCellsSetup s;
  s.n[0] = s.n[1] = s.n[2] = 48;
  s.size[0] = s.size[1] = s.size[2] = 1e-3;
  box_ = std::make_unique<BoxCells>(s);
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 0; k < 5; ++k) pFCV[i]->U[k] = 0.25 * i + k;
  const std::vector<SCellReading> before = read_cells();
  std::vector<const CV*> face_cells;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    face_cells.push_back(Fa_fluid.faces[f].cv0);
    face_cells.push_back(Fa_fluid.faces[f].cv1);
  }

  keep_mesh_on_huge_pages();
  keep_mesh_on_huge_pages();  // the same mesh: nothing more to do

  const std::vector<SCellReading> after = read_cells();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].cv, before[i].cv) << i;
    ASSERT_EQ(after[i].id, before[i].id) << i;
    ASSERT_EQ(after[i].brick, before[i].brick) << i;
    ASSERT_EQ(after[i].faces, before[i].faces) << i;
    ASSERT_EQ(after[i].values, before[i].values) << i;
  }
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    ASSERT_EQ(Fa_fluid.faces[f].cv0, face_cells[2 * static_cast<size_t>(f)]) << f;
    ASSERT_EQ(Fa_fluid.faces[f].cv1, face_cells[2 * static_cast<size_t>(f) + 1]) << f;
  }
}

}  // namespace
