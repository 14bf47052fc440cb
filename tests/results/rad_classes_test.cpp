// The radiation data of a results file: which faces radiate, block 125 in
// the versions the library reads, the per-face fluxes, and damaged blocks.
#include "common/results/rad_classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

// Three cells, fluid, solid, fluid, and five faces: fluid|solid (radiates),
// fluid|fluid, fluid|none, solid|none (radiates) and a fluid|solid brick
// side on the domain boundary.
class CRadDataTest : public ::testing::Test {
 protected:
  // Points the library's globals at arrays owned by the fixture, so RadData works on this small
  // mesh without a mesh file being loaded. The pointers are borrowed and must not outlive the test
  // object.
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    m_geoms[0].type = 0;
    m_geoms[1].type = 1;
    Geometries.pGeom = m_geoms;
    Geometries.count = 2;
    for (int i = 0; i < 3; ++i) m_cvs[i].number = i;
    CV_geom = m_cv_geom;
    // Counts all three cells, although cell 1 is solid: what makes it solid here is its entry in
    // m_cv_geom, which leads to geometry 1 of type 1.
    nCV_fluid = 3;
    // A cell index of -1 stands for no neighbour and becomes a null pointer below. The first and
    // last faces join the same two cells, so only type 12 keeps the last one from radiating.
    const struct {
      int l, r;
      int8_t type;
    } faces[5] = {{0, 1, 0}, {0, 2, 0}, {0, -1, 0}, {1, -1, 0}, {0, 1, 12}};
    for (int f = 0; f < 5; ++f) {
      m_faces[f].fid = f;
      m_faces[f].l_cv = faces[f].l >= 0 ? &m_cvs[faces[f].l] : nullptr;
      m_faces[f].r_cv = faces[f].r >= 0 ? &m_cvs[faces[f].r] : nullptr;
      m_faces[f].type = faces[f].type;
    }
    Fw_total = m_faces;
    nFw_total = 5;
  }
  // Frees RadData and resets the globals before the fixture's arrays go away; otherwise the next
  // test would start with dangling pointers and old fluxes.
  void TearDown() override {
    RadData.Free();
    Fw_total = nullptr;
    nFw_total = 0;
    CV_geom = nullptr;
    nCV_fluid = 0;
    Geometries.pGeom = nullptr;
    Geometries.count = 0;
    mesh_set_log_sink(nullptr);
  }

  SGeomEntry m_geoms[2] = {};
  int32_t m_cv_geom[3] = {0, 1, 0};
  CV m_cvs[3] = {};
  FACE_W m_faces[5] = {};
};

// Block 125: the version, then the compressed stream.
Bytes rad_block_of_stream(int32_t version, const Bytes& stream) {
  // The version stays outside the compressed part, so a reader can tell the layout before
  // inflating anything.
  SItemWriter w(false);
  w.put<int32_t>(version);
  const Bytes z = resultstest::deflated(stream);
  w.bytes.insert(w.bytes.end(), z.begin(), z.end());
  return block_bytes(125, w.bytes);
}

Bytes rad_block(int32_t version, const std::vector<double>& values) {
  SItemWriter stream(false);
  stream.put_all(values);
  return rad_block_of_stream(version, stream.bytes);
}

// A version 4 block whose scope count promises more than its stream holds.
Bytes version4_scopes_past_end() {
  // The stream ends right after the count of 5, so reading the first scope already runs out of
  // data.
  SItemWriter stream(false);
  stream.put<int32_t>(5);
  return rad_block_of_stream(4, stream.bytes);
}

// Returns the reader's own result, 1 for success and 0 for failure. The fluxes stay in the global
// RadData after the file object is gone.
int read_rad(const Bytes& block) {
  HandFile f({block});
  return RadData.ReadRadBlock(&f.file);
}

TEST_F(CRadDataTest, RadiatingFacesInFidOrder) {
  // fid_rad is the inverse of Face_rad: fid 3 maps to position 1, and faces that don't radiate map
  // to -1.
  ASSERT_EQ(RadData.InitFaces(), 1);
  ASSERT_EQ(RadData.nFace_rad, 2);
  EXPECT_EQ(RadData.Face_rad[0], &m_faces[0]);
  EXPECT_EQ(RadData.Face_rad[1], &m_faces[3]);
  EXPECT_EQ(std::vector<int32_t>(RadData.fid_rad, RadData.fid_rad + 5), (std::vector<int32_t>{0, -1, -1, 1, -1}));
}

TEST_F(CRadDataTest, FluxesOfVersions6And5) {
  // Version 6 stores only the radiating faces, two out values and then two J values. Version 5
  // stores all five faces for each quantity, so J of fid 3 is at 5 + 3 = 8, which holds 2.0. The
  // -1.0 fillers must never come back from a getter.
  struct Case {
    int32_t version;
    std::vector<double> stored;
  } cases[] = {
      {6, {10.0, 20.0, 1.0, 2.0}},
      {5, {10.0, -1.0, -1.0, 20.0, -1.0, 1.0, -1.0, -1.0, 2.0, -1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_EQ(read_rad(rad_block(c.version, c.stored)), 1);
    EXPECT_TRUE(RadData.valid);
    EXPECT_EQ(RadData.GetOut(0), 10.0);
    EXPECT_EQ(RadData.GetOut(3), 20.0);
    EXPECT_EQ(RadData.GetJ(0), 1.0);
    EXPECT_EQ(RadData.GetJ(3), 2.0);
    // Fids 1, 2 and 4 exist but don't radiate, while -1 and 5 lie just outside the face array;
    // both kinds give 0.
    for (int32_t fid : {1, 2, 4, -1, 5}) {
      EXPECT_EQ(RadData.GetOut(fid), 0.0) << fid;
      EXPECT_EQ(RadData.GetJ(fid), 0.0) << fid;
    }
  }
}

TEST_F(CRadDataTest, UnreadVersionsAndDamagedBlocksLeaveNoData) {
  SItemWriter only_version(false);
  only_version.put<int32_t>(6);
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"version 7", rad_block(7, {10.0, 20.0, 1.0, 2.0})},
      {"version 4 with scopes past its end", version4_scopes_past_end()},
      {"values missing", rad_block(6, {10.0, 20.0, 1.0})},
      {"per-face values missing", rad_block(5, {10.0, 20.0, 1.0, 2.0})},
      {"no stream", block_bytes(125, only_version.bytes)},
      {"no version", block_bytes(125, Bytes{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good block is loaded first, so the zeros checked below prove that a failed read drops
    // earlier data instead of leaving it in place.
    ASSERT_EQ(read_rad(rad_block(6, {10.0, 20.0, 1.0, 2.0})), 1);
    EXPECT_EQ(read_rad(c.block), 0);
    EXPECT_FALSE(RadData.valid);
    EXPECT_EQ(RadData.nFace_rad, 0);
    EXPECT_EQ(RadData.GetOut(0), 0.0);
  }
  // A mesh of fluid cells only has no radiating face.
  m_cv_geom[1] = 0;
  // With no radiating faces even an empty value list is not a successful read.
  EXPECT_EQ(read_rad(rad_block(6, {})), 0);
  EXPECT_EQ(RadData.GetOut(0), 0.0);
}

TEST_F(CRadDataTest, RangesOverTheRadiatingFaces) {
  using Range = void (*)(double*, double*, int32_t*, int32_t*);
  struct Case {
    const char* what;
    std::vector<double> stored;  // out of faces 0 and 3, then J of them
    Range range;
    double lo, hi;
    int32_t fid_lo, fid_hi;
  } cases[] = {
      {"net", {10.0, -20.0, 1.0, 2.0}, rad_net_flux_range, -20.0, 10.0, 3, 0},
      {"leaving", {10.0, -20.0, 1.0, 2.0}, rad_leaving_flux_range, 1.0, 2.0, 0, 3},
      {"ties keep the first face", {5.0, 5.0, 1.0, 2.0}, rad_net_flux_range, 5.0, 5.0, 0, 0},
  };
  // In the net case face 3 holds -20 and face 0 holds 10, so the low fid is 3 and the high fid 0:
  // the order is by signed value, not by magnitude.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(read_rad(rad_block(6, c.stored)), 1);
    double lo = 9.0, hi = 9.0;
    int32_t fid_lo = -1, fid_hi = -1;
    c.range(&lo, &hi, &fid_lo, &fid_hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(fid_lo, c.fid_lo);
    EXPECT_EQ(fid_hi, c.fid_hi);
  }
  // Without data both are 0 and the fids stay the caller's.
  RadData.Free();
  // Starting values of 9.0 and -1 differ from any real result, which shows what the call writes
  // and what it leaves alone.
  double lo = 9.0, hi = 9.0;
  int32_t fid_lo = -1, fid_hi = -1;
  rad_leaving_flux_range(&lo, &hi, &fid_lo, &fid_hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(fid_lo, -1);
  EXPECT_EQ(fid_hi, -1);
}

}  // namespace
