// The query point: where the state comes from and how often it is copied.
#include "flowpar/flow_fixture.h"

namespace {

using flowtest::FlowTest;

class VCalcParams : public FlowTest {};

TEST_F(VCalcParams, StateIsCopiedOncePerPlace) {
  U()[4] = 1.5;
  SFpInfo p = at_cell();
  double* first = p.get_U();
  ASSERT_EQ(first, p.U);
  EXPECT_EQ(p.Umode, 1);
  U()[4] = 9.0;  // the cell changes after the copy: the place keeps its copy
  EXPECT_EQ(p.get_U()[4], 1.5);
  p.Reset();
  EXPECT_EQ(p.get_U()[4], 9.0);
}

TEST_F(VCalcParams, FaceWithoutCellReadsItsFluidSide) {
  make_faces(1, -1);
  SFpInfo p;
  p.face = face(0);
  ASSERT_NE(p.get_U(), nullptr);
  EXPECT_EQ(p.cv, cell(0));
  cell(0)->flags = CV_SOLID;  // a solid second cell, in a run without solids
  SFpInfo q;
  q.face = face(0);
  EXPECT_EQ(q.get_U(), nullptr);
  face(0)->r_cv = nullptr;
  SFpInfo r;
  r.face = face(0);
  EXPECT_EQ(r.get_U(), nullptr);
}

TEST_F(VCalcParams, PointIsTheFaceCentreEvenWithACell) {
  make_faces(1, -1);
  face(0)->crd[0] = 4.0;
  SFpInfo p = at_cell();
  p.face = face(0);
  ASSERT_NE(p.GetPoint(), nullptr);
  EXPECT_EQ(p.point[0], 4.0);
  SFpInfo nowhere;
  EXPECT_EQ(nowhere.GetPoint(), nullptr);
}

// A wall seen from a solid cell has only its wall temperature: every other
// state position reads 0, never memory beyond the value.
TEST_F(VCalcParams, BoundaryValueOfAWallIsZeroPadded) {
  make_faces(1, -1);
  face(0)->r_cv = nullptr;  // nothing fluid behind the face
  SFpInfo p;
  p.face = face(0);
  p.LoadUb();
  EXPECT_EQ(p.Umode, 0);  // wall data are stale: nothing loaded
  UbData.stale = 0;       // valid but empty wall data still give the fallback
  p.LoadUb();
  EXPECT_EQ(p.Umode, 0);
  // Valid wall temperatures: the wall value is the state.
  Geometries.default_type = 1;  // the place's cell is of a solid kind
  face(0)->l_cv = cell(0);
  static double arr[1] = {345.0};
  UbData.nf = 1;
  UbData.arr_s = arr;
  int32_t map[1] = {0};
  Face_frw.fid_map = map;
  SFpInfo q;
  q.face = face(0);
  q.cv = cell(0);
  q.LoadUb();
  ASSERT_EQ(q.Umode, 2);
  const double* state = q.get_U();
  EXPECT_EQ(state[0], 345.0);
  for (int i = 1; i < FPAR_U_SIZE; ++i) EXPECT_EQ(state[i], 0.0);
  UbData.arr_s = nullptr;
  UbData.nf = 0;
}

TEST_F(VCalcParams, SolidValueReportsMisuse) {
  SFpInfo p = at_cell();
  p.get_Usolid();
  EXPECT_EQ(log(), "ERROR double *SFpInfo::get_Usolid(void)\n");
}

}  // namespace
