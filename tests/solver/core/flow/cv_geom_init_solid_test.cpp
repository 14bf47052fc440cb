// The numbering of solid cells: conducting cells in octree order, cells
// that pass no heat left out with id -1, and the face tests that decide it;
// an older file's conversion leaves out the same cells.
#include "solver/core/flow/cv_geom_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/loop/b_io_old_media.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

double g_resistance = 0.0;

class SolidNumberingTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    g_resistance = 0.0;
    FlowServices.face_thermal_resistance = [](const FACE_W*) { return g_resistance; };
  }
  void TearDown() override {
    m_free(&numbered_);
    box_.reset();
    FlowServices.face_thermal_resistance = nullptr;
    LogTest::TearDown();
  }
  SolidBox& Box(const SSolidBoxSetup& s) {
    box_.reset();  // one mesh at a time
    box_ = std::make_unique<SolidBox>(s);
    return *box_;
  }
  // Numbers the box's solid cells; the table is the allocator's from here.
  int Numerate() {
    pSCV = nullptr;
    const int result = numerate_solid_cvs();
    numbered_ = pSCV;
    return result;
  }

  std::unique_ptr<SolidBox> box_;
  CV** numbered_ = nullptr;
};

TEST_F(SolidNumberingTest, ConductingCellsAreNumberedInOctreeOrder) {
  SSolidBoxSetup s;
  s.n[0] = 3, s.n[1] = 2;
  SolidBox& box = Box(s);
  ASSERT_EQ(Numerate(), 1);
  EXPECT_EQ(nSCV, 6);
  EXPECT_EQ(nSCV_excluded, 0);
  // The 4 x 4 enclosing square: its low-left quarter first, then the next.
  const int32_t order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}};
  for (int32_t n = 0; n < 6; ++n) {
    const CV* cell = box.cell(order[n][0], order[n][1], 0);
    EXPECT_EQ(cell->id, n);
    EXPECT_EQ(pSCV[n], cell);
  }
  std::vector<int32_t> first;
  for (int32_t n = 0; n < 6; ++n) first.push_back(pSCV[n]->number);
  m_free(&numbered_);
  ASSERT_EQ(Numerate(), 1);
  for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(pSCV[n]->number, first[n]) << "same mesh, same order";
}

// A layer of non-conducting material: its cells pass heat through no face
// and are left out; the table holds only the others.
TEST_F(SolidNumberingTest, CellsThatPassNoHeatAreLeftOut) {
  SSolidBoxSetup s;
  s.n[0] = 3, s.n[1] = 2;
  s.materials = {{237.0, 2700.0, 900.0}, {0.0, 1000.0, 1000.0}};
  s.material_of_x = {0, 1, 0};
  SolidBox& box = Box(s);
  ASSERT_EQ(Numerate(), 1);
  EXPECT_EQ(nSCV, 4);
  EXPECT_EQ(nSCV_excluded, 2);
  EXPECT_EQ(box.cell(1, 0, 0)->id, -1);
  EXPECT_EQ(box.cell(1, 1, 0)->id, -1);
  for (int32_t n = 0; n < nSCV; ++n) {
    ASSERT_NE(pSCV[n], nullptr);
    EXPECT_EQ(pSCV[n]->id, n);
  }
}

struct SContactNumbering {
  const char* id;
  double R;
  int32_t numbered;
  int link;  // solid_wface_link of the contact face
};

// Two cells joined only by a contact face: it alone decides whether they
// conduct.
TEST_F(SolidNumberingTest, ContactFaceResistanceDecidesConduction) {
  const SContactNumbering cases[] = {
      {"contact resistance 1e-3", 1e-3, 2, 1},
      {"resistance just at the limit", 1e20, 2, 1},
      {"insulating", 2e20, 0, 0},
  };
  for (const SContactNumbering& c : cases) {
    SCOPED_TRACE(c.id);
    SSolidBoxSetup s;
    s.n[0] = 2;
    s.contact_plane = 1;
    SolidBox& box = Box(s);
    g_resistance = c.R;
    ASSERT_EQ(Numerate(), 1);
    EXPECT_EQ(nSCV, c.numbered);
    EXPECT_EQ(nSCV_excluded, 2 - c.numbered);
    const FACE_W* contact = box.contact_face(box.cell(0, 0, 0));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(solid_wface_link(contact), c.link);
    m_free(&numbered_);
  }
}

// An older results file numbers every solid cell; converting it leaves out
// the cells the run's own numbering leaves out, those of the insulating
// layer and those a contact face that passes no heat cuts off, and while
// no solid materials are known (every cell would look insulating) none.
TEST_F(SolidNumberingTest, AnOlderFileLeavesOutTheCellsThatPassNoHeat) {
  struct SCase {
    const char* id;
    std::vector<int32_t> material_of_x;
    int32_t contact_plane;
    double R;
    int32_t rows;  // cells along y
    int32_t left_out;
  };
  const SCase cases[] = {
      {"an insulating middle layer", {0, 1, 0}, -1, 0.0, 2, 2},
      {"an insulating contact plane before a single cell", {0, 0, 0}, 2, 2e20, 1, 1},
      {"an insulating contact plane before two joined cells", {0, 0, 0}, 2, 2e20, 2, 0},
      {"a contact plane that passes heat", {0, 0, 0}, 2, 1e-3, 1, 0},
  };
  bind_old_file_media();
  ASSERT_EQ(OldSolidExcluded, &old_solid_left_out);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    SSolidBoxSetup s;
    s.n[0] = 3, s.n[1] = c.rows;
    s.materials = {{237.0, 2700.0, 900.0}, {0.0, 1000.0, 1000.0}};
    s.material_of_x = c.material_of_x;
    s.contact_plane = c.contact_plane;
    SolidBox& box = Box(s);
    g_resistance = c.R;
    ASSERT_EQ(Numerate(), 1);
    int32_t left_out = 0;
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < c.rows; ++j) {
        const CV* cell = box.cell(i, j, 0);
        EXPECT_EQ(OldSolidExcluded(cell), cell->id == -1) << "cell " << i << ", " << j;
        left_out += OldSolidExcluded(cell) ? 1 : 0;
      }
    EXPECT_EQ(left_out, c.left_out);
    SOLID_SUBST* const materials = SSubst;
    SSubst = nullptr;
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(OldSolidExcluded(box.cell(i, 0, 0))) << "no materials known";
    SSubst = materials;
    m_free(&numbered_);
  }
  b_io_old_media_reset();
  OldStateCompletion = nullptr;
  OldPorousFactor = nullptr;
  OldSolidExcluded = nullptr;
}

TEST_F(SolidNumberingTest, WallsAndFacesWithoutTwoCellsDoNotLink) {
  SSolidBoxSetup s;
  s.n[0] = 2;
  s.contact_plane = 1;
  SolidBox& box = Box(s);
  CV* low = box.cell(0, 0, 0);
  const FACE_W* wall = box.side_face(low, 0);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(solid_wface_link(wall), 0);
  EXPECT_EQ(solid_wface_conducts(wall), 0) << "no cell on the far side";
  const FACE_W* contact = box.contact_face(low);
  EXPECT_EQ(solid_wface_link(contact), 1);
  low->id = -1;
  EXPECT_EQ(solid_wface_link(contact), 0);
  EXPECT_EQ(solid_wface_conducts(contact), 1);
}

}  // namespace

namespace {

// The solid subdomains: conducting cells joined where heat passes, each
// region with its own record; cells left out of the numbering belong to
// none.
TEST_F(SolidNumberingTest, SolidSubdomainsFollowTheHeatPaths) {
  struct SCase {
    const char* id;
    std::vector<int32_t> material_of_x;
    int32_t contact_plane;
    std::vector<int32_t> counts;
  };
  const SCase cases[] = {
      {"an insulating middle layer parts them", {0, 1, 0}, -1, {2, 2}},
      {"a contact plane that passes heat joins them", {0, 0, 0}, 1, {6}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    SSolidBoxSetup s;
    s.n[0] = 3, s.n[1] = 2;
    s.materials = {{237.0, 2700.0, 900.0}, {0.0, 1000.0, 1000.0}};
    s.material_of_x = c.material_of_x;
    s.contact_plane = c.contact_plane;
    SolidBox& box = Box(s);
    g_resistance = 1e-3;
    ASSERT_EQ(Numerate(), 1);
    ASSERT_EQ(build_solid_subdomains(), 1);
    ASSERT_EQ(nSolidSubdom, static_cast<int32_t>(c.counts.size()));
    for (int32_t r = 0; r < nSolidSubdom; ++r) {
      EXPECT_EQ(NC_subdom_S[r], c.counts[static_cast<size_t>(r)]);
      EXPECT_EQ(SolidSubdom[r].index, r);
      for (int32_t k = 0; k < NC_subdom_S[r]; ++k) EXPECT_EQ(pSCV[nCell_in_SubDomn_S[r][k]]->subdomain, &SolidSubdom[r]);
    }
    if (c.counts.size() == 2) {
      EXPECT_NE(box.cell(0, 0, 0)->subdomain, box.cell(2, 0, 0)->subdomain);
    }
    free_solid_subdomains();
    EXPECT_EQ(nSolidSubdom, 0);
    m_free(&numbered_);
  }
}

}  // namespace
