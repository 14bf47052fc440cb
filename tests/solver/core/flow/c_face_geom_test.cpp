// The face geometry of the step: the same areas, sizes and centre distances
// as the mesh gives, on whole and partial cells and across periodic bounds,
// and nothing of a mesh that is gone; the wall fraction of a face side that
// the stencils gather.
#include "solver/core/flow/c_face_geom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/sparse_x_stack.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_face_limiter.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

class KeptGeometryTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    free_kept_face_geometry();
    box_.reset();
    LogTest::TearDown();
  }
  // n cells along each axis, each axis with its own cell size; the wall
  // codes of the domain's sides and periodic axes as `base` gives them.
  void Build(int32_t nx, int32_t ny, int32_t nz, double hx, double hy, double hz, SBoxCellsSetup base = {}) {
    box_.reset();
    SBoxCellsSetup s = base;
    s.n[0] = nx, s.n[1] = ny, s.n[2] = nz;
    s.size[0] = hx, s.size[1] = hy, s.size[2] = hz;
    box_ = std::make_unique<BoxCells>(s);
  }
  std::unique_ptr<BoxCells> box_;
};

// Both sides of every a-face, gathered for the face stencils before and
// after the geometry is kept.
std::vector<SFaceSide> gather_every_side() {
  std::vector<SFaceSide> sides;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A& fa = Fa_fluid.faces[f];
    const int axis = fa.get_axis();
    for (const bool from_low : {true, false}) {
      sides.emplace_back();
      gather_face_side(from_low ? fa.cv0 : fa.cv1, from_low ? fa.cv1 : fa.cv0, axis, fa.get_area(), &sides.back());
    }
  }
  return sides;
}

// Without `with_cells` the upstream cells and their sizes of a side with
// upstream cells are not compared.
void expect_same_side(const SFaceSide& after, const SFaceSide& before, bool with_cells = true) {
  EXPECT_EQ(after.C, before.C);
  EXPECT_EQ(after.D, before.D);
  ASSERT_EQ(after.m, before.m);
  ASSERT_EQ(after.entries, before.entries);
  EXPECT_EQ(after.hC, before.hC);
  EXPECT_EQ(after.hD, before.hD);
  EXPECT_EQ(after.g, before.g);
  EXPECT_EQ(after.omega, before.omega);
  for (int i = 0; i < after.entries; ++i) {
    if (with_cells || after.m == 0) {
      EXPECT_EQ(after.up[i], before.up[i]);
      EXPECT_EQ(after.h_up[i], before.h_up[i]);
    }
    EXPECT_EQ(after.r[i], before.r[i]);
  }
}

// Every fluid a-face and every cell reads to the bit what the mesh gives,
// and so does the face stencils' side geometry that is built on them, on
// both sides of every face: the cells across a face differ in size along
// each axis, so a size taken from the wrong side of a face shows.
TEST_F(KeptGeometryTest, ReadsWhatTheMeshGives) {
  Build(4, 3, 2, 1e-3, 2e-3, 5e-4);
  xsl.H[0][1] = 0.6e-3, xsl.H[0][3] = 3.3e-3;
  xsl.H[1][1] = 1.5e-3;
  xsl.H[2][1] = 0.2e-3;
  const std::vector<SFaceSide> before = gather_every_side();
  ASSERT_TRUE(keep_face_geometry());
  ASSERT_EQ(KeptFaceGeometry.epoch, MeshEpoch);
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A* fa = &Fa_fluid.faces[f];
    ASSERT_EQ(kept_fa_area(fa), fa->get_area()) << f;
    const double* rec = kept_fa_record(fa);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(kept_brick_distance(fa), fa->get_brick_distance()) << f;
    EXPECT_EQ(kept_cv_distance(fa), fa->get_cv_distance()) << f;
    EXPECT_EQ(fluid_fa_index(fa), f);
  }
  for (int32_t i = 0; i < nFCV; ++i)
    for (int a = 0; a < 3; ++a) ASSERT_EQ(kept_cv_size(pFCV[i], a), pFCV[i]->brick->get_size(a)) << i << " " << a;
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1.5e-3 * 0.2e-3);
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 1), 1.5e-3);

  const std::vector<SFaceSide> after = gather_every_side();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same_side(after[i], before[i]);
  }
  // Keeping again on the same mesh keeps what is there.
  const double* record = KeptFaceGeometry.record;
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_EQ(KeptFaceGeometry.record, record);
}

// The areas are kept coded while the mesh's distinct areas fit the codes
// (in one byte a face while they fit a byte) and in face order when they
// do not; every way, every face, and the face stencils' side geometry,
// reads to the bit what the mesh gives.
TEST_F(KeptGeometryTest, CodedOrNotTheAreasAreTheMeshs) {
  Build(4, 3, 2, 1e-3, 2e-3, 5e-4);
  xsl.H[0][1] = 0.6e-3, xsl.H[0][3] = 3.3e-3;
  xsl.H[1][1] = 1.5e-3;
  std::vector<uint64_t> bits;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) bits.push_back(std::bit_cast<uint64_t>(Fa_fluid.faces[f].get_area()));
  std::sort(bits.begin(), bits.end());
  const auto distinct = static_cast<uint32_t>(std::unique(bits.begin(), bits.end()) - bits.begin());
  ASSERT_GT(distinct, 2u);
  const std::vector<SFaceSide> mesh_sides = gather_every_side();
  const struct {
    uint32_t limit, byte_limit;
    bool coded, in_bytes;
  } cases[] = {{1, KEPT_AREA_BYTE_CODES, false, false},
               {distinct - 1, KEPT_AREA_BYTE_CODES, false, false},
               {distinct, distinct - 1, true, false},
               {distinct, distinct, true, true},
               {KEPT_AREA_CODES, 0, true, false},
               {KEPT_AREA_CODES, KEPT_AREA_BYTE_CODES, true, true},
               {KEPT_AREA_CODES, KEPT_AREA_CODES, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.byte_limit);
    free_kept_face_geometry();
    ASSERT_TRUE(keep_face_geometry_coded_within(c.limit, c.byte_limit));
    EXPECT_EQ(KeptFaceGeometry.code8 != nullptr || KeptFaceGeometry.code != nullptr, c.coded);
    EXPECT_EQ(KeptFaceGeometry.code8 != nullptr, c.in_bytes);
    EXPECT_FALSE(KeptFaceGeometry.code8 != nullptr && KeptFaceGeometry.code != nullptr);
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const FACE_A* fa = &Fa_fluid.faces[f];
      ASSERT_NE(kept_fa_record(fa), nullptr);
      ASSERT_EQ(std::bit_cast<uint64_t>(kept_fa_area(fa)), std::bit_cast<uint64_t>(fa->get_area())) << f;
    }
    const std::vector<SFaceSide> kept_sides = gather_every_side();
    ASSERT_EQ(kept_sides.size(), mesh_sides.size());
    for (size_t i = 0; i < kept_sides.size(); ++i) expect_same_side(kept_sides[i], mesh_sides[i]);
  }
}

// A partial cell's centre is its stored one, a whole cell's its brick's:
// the distances of the faces of a partial cell read the mesh's records,
// kept areas or not.
TEST_F(KeptGeometryTest, APartialCellsDistancesReadItsStoredCentre) {
  Build(3, 2, 2, 1e-3, 1e-3, 1e-3);
  double partial[4] = {0.5e-9, 0.45e-3, 0.3e-3, 0.6e-3};  // volume, centre x, y, z
  PartCvFluid = partial;
  NF_pid = 1;
  pFCV[0]->partial = 0;
  const FACE_A& x_face = Fa_fluid.faces[0];
  ASSERT_EQ(x_face.cv0, pFCV[0]);
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    if (kept) {
      ASSERT_TRUE(keep_face_geometry());
    }
    EXPECT_DOUBLE_EQ(kept_cv_distance(&x_face), 1.5e-3 - 0.45e-3);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      EXPECT_EQ(kept_cv_distance(&Fa_fluid.faces[f]), Fa_fluid.faces[f].get_cv_distance()) << f;
  }
  pFCV[0]->partial = -1;
  PartCvFluid = nullptr, NF_pid = 0;
}

// Across a periodic bound the centres' distance runs through the bound,
// not back across the domain: the kept distance is the mesh's.
TEST_F(KeptGeometryTest, KeepsTheDistanceAcrossAPeriodicBound) {
  SBoxCellsSetup periodic;
  periodic.periodic[0] = 1;
  Build(3, 2, 1, 1e-3, 2e-3, 1e-3, periodic);
  xsl.H[0][1] = 0.6e-3;  // cells 0.6, 1.4 and 1 mm along x
  ASSERT_TRUE(keep_face_geometry());
  int wrapped = 0;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    const FACE_A* fa = &Fa_fluid.faces[f];
    EXPECT_EQ(kept_cv_distance(fa), fa->get_cv_distance()) << f;
    if (fa->get_axis() == 0 && fa->is_on_periodic_bound()) {
      ++wrapped;
      EXPECT_DOUBLE_EQ(kept_cv_distance(fa), 0.5e-3 + 0.3e-3) << f;
    }
  }
  EXPECT_EQ(wrapped, 2);
}

// The wall fraction of a face side counts the real walls (code below 1) on
// the upwind cell's far side only: two cells along x, the stencil of their
// face taken from the low cell, whose far side is the domain's x-low side.
TEST_F(KeptGeometryTest, TheWallFractionCountsRealWallsOnTheFarSideOnly) {
  struct SCase {
    const char* name;
    int8_t x_low, others;
    double omega;
  };
  const SCase cases[] = {
      {"wall behind, openings around", -1, 2, 1.0},
      {"opening behind, walls around", 2, -1, 0.0},
      {"code 0 behind counts as wall", 0, 2, 1.0},
      {"code 1 behind is no wall", 1, -1, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SBoxCellsSetup walls;
    for (int side = 0; side < 6; ++side) walls.side_type[side] = side == 0 ? c.x_low : c.others;
    Build(2, 1, 1, 1e-3, 1e-3, 1e-3, walls);
    const FACE_A& fa = Fa_fluid.faces[0];
    SFaceSide s;
    gather_face_side(fa.cv0, fa.cv1, 0, fa.get_area(), &s);
    EXPECT_EQ(s.m, 0);
    EXPECT_EQ(s.omega, c.omega);
    // Half the face's area as walls: half a fraction.
    gather_face_side(fa.cv0, fa.cv1, 0, 2.0 * fa.get_area(), &s);
    EXPECT_EQ(s.omega, c.omega / 2.0);
  }
}

// A face side read plainly through the mesh's own calls: the far side is
// the one away from D's centre; where it has no upstream cells, the walls
// are C's w-faces on that brick side with a wall code below 1.
SFaceSide plain_side(const CV* C, const CV* D, int axis, double A) {
  SFaceSide s{};
  s.C = C, s.D = D;
  s.hC = C->brick->get_size(axis), s.hD = D->brick->get_size(axis);
  const int far = D->get_center_crd(axis) > C->get_center_crd(axis) ? 2 * axis : 2 * axis + 1;
  double walls = 0.0;
  for (int k = 0; k < C->n_fw; ++k)
    if (C->fw[k]->get_brick_side() == far && fw_WType[C->fw[k]->fid] < 1) walls += C->fw[k]->area;
  if (C->side_start[far + 1] == C->side_start[far]) s.omega = std::min(walls / A, 1.0);
  double sum = 0.0;
  for (int k = C->side_start[far]; k < C->side_start[far + 1]; ++k) {
    const FACE_A* fa = C->fa[k];
    s.up[s.m] = fa->cv0 == C ? fa->cv1 : fa->cv0;
    s.h_up[s.m] = s.up[s.m]->brick->get_size(axis);
    sum += s.r[s.m++] = fa->get_area();
  }
  if (s.m == 0) {
    s.entries = 1, s.up[0] = C, s.h_up[0] = s.hC, s.r[0] = 1.0, s.g = 0.0;
    return s;
  }
  s.entries = s.m;
  for (int i = 0; i < s.m; ++i) s.r[i] /= sum;
  s.g = A > sum ? sum / A : 1.0;
  return s;
}

// Every face side, gathered from either cell, with the mesh's areas and
// with kept ones, is the plain reading: cells of other sizes across each
// face show a size read from the wrong cell or axis, walls and openings
// on different domain sides show a wall counted on the wrong side.
TEST_F(KeptGeometryTest, GathersWhatThePlainReadingGives) {
  SBoxCellsSetup walls;
  const int8_t side_type[6] = {-1, 2, 0, 1, 2, -1};
  for (int side = 0; side < 6; ++side) walls.side_type[side] = side_type[side];
  Build(3, 3, 2, 1e-3, 2e-3, 5e-4, walls);
  xsl.H[0][1] = 0.6e-3, xsl.H[1][2] = 3.1e-3, xsl.H[2][1] = 0.2e-3;
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept areas" : "mesh areas");
    if (kept) {
      ASSERT_TRUE(keep_face_geometry());
    }
    for (int32_t f = 0; f < Fa_fluid.count; ++f) {
      const FACE_A& fa = Fa_fluid.faces[f];
      const int axis = fa.get_axis();
      for (const bool from_low : {true, false}) {
        SCOPED_TRACE(testing::Message() << "face " << f << (from_low ? " from low" : " from high"));
        const CV* C = from_low ? fa.cv0 : fa.cv1;
        const CV* D = from_low ? fa.cv1 : fa.cv0;
        SFaceSide s;
        gather_face_side(C, D, axis, fa.get_area(), &s);
        expect_same_side(s, plain_side(C, D, axis, fa.get_area()));
      }
    }
  }
}

// Both sides of a face gathered at once are, to the bit, the two sides
// gathered one by one, with mesh areas and kept ones: on cells of other
// sizes along each axis (a size of the wrong cell shows), with walls on
// some domain sides, and across periodic bounds, also where two cells
// along the axis touch on both sides. So are they with either side's
// upstream cells left out, but for those cells.
TEST_F(KeptGeometryTest, BothSidesAtOnceAreTheSidesOneByOne) {
  struct SCase {
    const char* name;
    int32_t n[3];
    int32_t periodic_x;
  };
  const SCase cases[] = {
      {"walls and openings", {3, 3, 2}, 0},
      {"periodic along x", {3, 2, 1}, 1},
      {"two cells periodic along x", {2, 2, 1}, 1},
  };
  for (const SCase& c : cases) {
    SBoxCellsSetup setup;
    const int8_t side_type[6] = {-1, 2, 0, 1, 2, -1};
    for (int side = 0; side < 6; ++side) setup.side_type[side] = side_type[side];
    setup.periodic[0] = c.periodic_x;
    Build(c.n[0], c.n[1], c.n[2], 1e-3, 2e-3, 5e-4, setup);
    xsl.H[0][1] = 0.6e-3, xsl.H[1][1] = 2.7e-3;
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (kept ? ", kept areas" : ", mesh areas"));
      if (kept) {
        ASSERT_TRUE(keep_face_geometry());
      }
      for (int32_t f = 0; f < Fa_fluid.count; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        const FACE_A& fa = Fa_fluid.faces[f];
        const int axis = fa.get_axis();
        SFaceSide low, high, one_low, one_high;
        gather_face_sides(fa.cv0, fa.cv1, axis, fa.get_area(), &low, &high);
        gather_face_side(fa.cv0, fa.cv1, axis, fa.get_area(), &one_low);
        gather_face_side(fa.cv1, fa.cv0, axis, fa.get_area(), &one_high);
        expect_same_side(low, one_low);
        expect_same_side(high, one_high);
        for (const bool low_shares_only : {true, false}) {
          SCOPED_TRACE(low_shares_only ? "low side's shares only" : "high side's shares only");
          SFaceSide shares_low, shares_high;
          gather_face_sides_with_shares(fa.cv0, fa.cv1, axis, fa.get_area(), low_shares_only, &shares_low,
                                        &shares_high);
          expect_same_side(shares_low, one_low, !low_shares_only);
          expect_same_side(shares_high, one_high, low_shares_only);
        }
      }
    }
  }
}

// A mesh built after the kept one, with the same counts and so likely at
// the same addresses, is read as it is, before and after it is kept.
TEST_F(KeptGeometryTest, ANewMeshIsNotReadFromTheOldOne) {
  Build(3, 2, 2, 1e-3, 1e-3, 1e-3);
  ASSERT_TRUE(keep_face_geometry());
  ASSERT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);
  Build(3, 2, 2, 2e-3, 1e-3, 1e-3);
  EXPECT_NE(KeptFaceGeometry.epoch, MeshEpoch);
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);  // an x-face: y and z sizes
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 0), 2e-3);
  const FACE_A& y_face = Fa_fluid.faces[Fa_fluid.start[1]];
  EXPECT_DOUBLE_EQ(kept_fa_area(&y_face), 2e-3 * 1e-3);
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_DOUBLE_EQ(kept_fa_area(&y_face), 2e-3 * 1e-3);
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[0], 0), 2e-3);
  // Freed, the readers go back to the mesh.
  free_kept_face_geometry();
  EXPECT_DOUBLE_EQ(kept_cv_size(pFCV[5], 0), 2e-3);
}

// Cells that share a number but not a size (a numbering not made yet)
// keep no sizes: each cell reads its own.
TEST_F(KeptGeometryTest, SharedNumbersOfCellsOfOtherSizesAreNotKept) {
  Build(2, 1, 1, 1e-3, 1e-3, 1e-3);
  xsl.H[0][1] = 0.6e-3;  // the line between the two cells moves: 0.6 and 1.4 mm
  pFCV[1]->number = pFCV[0]->number;
  ASSERT_TRUE(keep_face_geometry());
  EXPECT_EQ(kept_cv_size(pFCV[0], 0), pFCV[0]->brick->get_size(0));
  EXPECT_EQ(kept_cv_size(pFCV[1], 0), pFCV[1]->brick->get_size(0));
  EXPECT_NE(kept_cv_size(pFCV[0], 0), kept_cv_size(pFCV[1], 0));
  EXPECT_DOUBLE_EQ(kept_fa_area(&Fa_fluid.faces[0]), 1e-6);  // the areas are kept all the same
  pFCV[1]->number = 1;
}

}  // namespace
