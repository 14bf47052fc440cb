// The cut-plot, 3D-profile and surface-plot builders over a scripted faces
// database: which records are built, one buffer per item in the region's
// record, the progress lines, cancellation, and the profile's removal of a
// region that yielded nothing.
#include <algorithm>

#include "cut_fixture.h"
#include "host/cad/post_controls_server.h"

namespace {

using namespace cutfake;
using qv::host::post_controls_calls;

class CutAttrTest : public CutTest {
 protected:
  void SetUp() override {
    CutTest::SetUp();
    qv::host::set_post_controls_script({});
    doc_->m_postControls = qv::host::create_post_controls();
    qv::host::clear_post_controls_calls();
    const TopoDS_Shape hole = Box(-0.5, -0.5, -2, 0.5, 0.5, -1);
    const TopoDS_Shape cylinder = Cylinder(0.3, 1, 2);
    faces_->items = {
        {0, {Cut(Box(-1, -2, -3, 1, 2, 0), hole)}, {}},
        {1, {hole}, {}},
        {3, {cylinder}, {}},
        {0, {Cut(Box(-1, -2, 0, 1, 2, 3), cylinder)}, {Box(-1, 1, 1, 1, 2, 1.5)}},
        {2, {Box(-1, -2, -3, 1, 2, 3)}, {}},
    };
  }
  void TearDown() override {
    qv::host::set_post_controls_script({});
    CutTest::TearDown();
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string& call : post_controls_calls())
      if (call.rfind("ProgressText ", 0) == 0) texts.push_back(call.substr(15));  // after "ProgressText N "
    return texts;
  }
  static bool Shown(const std::string& text) {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The items of the record that hold triangles.
  static std::vector<int32_t> Filled(const CMediaData* media) {
    std::vector<int32_t> filled;
    for (int32_t i = 0; media && i < media->GetItemCount(); ++i)
      if (media->GetItem(i)->nX > 0) filled.push_back(i);
    return filled;
  }
};

TEST_F(CutAttrTest, EachRegionGetsOneBufferPerItemAndOnlyItsItemsHoldTriangles) {
  struct SCase {
    double z;
    std::vector<int32_t> solid, porous, fluid;
  } cases[] = {
      {-1.5, {1}, {}, {0}},
      {1.25, {2}, {3}, {3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.z);
    Plot plot;
    plot.AddPlane(2, c.z);
    plot.SetBox(-1, 1, -2, 2, -3, 3);
    plot.AddRegions({0, 1, 2});
    ASSERT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
    for (int32_t region : {0, 1, 2}) {
      const CMediaData* media = plot->GetMedia(region);
      ASSERT_NE(media, nullptr);
      EXPECT_EQ(media->GetItemCount(), 5) << region;
    }
    EXPECT_EQ(Filled(plot->GetMedia(1)), c.solid);
    EXPECT_EQ(Filled(plot->GetMedia(2)), c.porous);
    EXPECT_EQ(Filled(plot->GetMedia(0)), c.fluid);
    EXPECT_FALSE(plot->GetMedia(0)->needRebuild);
    EXPECT_FALSE(plot->GetMedia(1)->needRebuild);
  }
  EXPECT_TRUE(Shown("\tCutplot in solid"));
  EXPECT_TRUE(Shown("\tBoolean operations...   done."));
  EXPECT_TRUE(Shown("\tGet geometry...   done. 2 triangles.")) << "the solid block's square";
}

TEST_F(CutAttrTest, CurrentRecordsReturnAtOnce) {
  Plot plot;
  plot.AddPlane(2, -1.5);
  plot.AddRegions({0, 1, 2});
  for (int32_t region : {0, 1, 2}) plot->GetMedia(region)->needRebuild = false;
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(faces_->regionAsked, 0);
}

TEST_F(CutAttrTest, WithoutHostGeometryOnlyThePlaneIsDrawnAndNeverThePorousRecord) {
  Plot plot;
  plot->useSWGeometry = 0;
  plot.AddRegions({0, 1, 2});
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 0) << "no reference: nothing built";
  EXPECT_TRUE(plot->GetMedia(0)->needRebuild);
  EXPECT_TRUE(plot->GetMedia(1)->needRebuild);
  EXPECT_EQ(Texts().back(), "\tCutplot in fluid   failed.");
  plot.AddPlane(2, -1.5);
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
  EXPECT_EQ(plot->GetMedia(0)->GetItem(0)->nX, 3) << "the plane triangle";
  EXPECT_FALSE(plot->GetMedia(1)->needRebuild);
  EXPECT_TRUE(plot->GetMedia(2)->needRebuild);
  EXPECT_EQ(faces_->regionAsked, 0);
}

// A stop request does not end the walk: every item still stores its
// buffer, but no geometry step runs, and the regions stay to be built.
TEST_F(CutAttrTest, ACancelledCutStoresEmptyBuffersAndAnswersZero) {
  qv::host::set_post_controls_script({1, nullptr});
  Plot plot;
  plot.AddPlane(2, -1.5);
  plot.AddRegions({0, 1});
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 0);
  for (int32_t region : {0, 1}) {
    EXPECT_EQ(plot->GetMedia(region)->GetItemCount(), 5);
    EXPECT_TRUE(Filled(plot->GetMedia(region)).empty());
    EXPECT_TRUE(plot->GetMedia(region)->needRebuild);
  }
  EXPECT_FALSE(Shown("\tGet geometry..."));
}

TEST_F(CutAttrTest, AProfilePlaneMissingEverySolidLosesItsSolidRecord) {
  Plot plot;
  plot.AddPlane(2, 2.5);
  plot.AddRegions({0, 1});
  EXPECT_EQ(doc_->LoadProfileGeometry(plot.plot), 1);
  EXPECT_EQ(plot->GetMedia(1), nullptr);
  ASSERT_NE(plot->GetMedia(0), nullptr);
  EXPECT_EQ(Filled(plot->GetMedia(0)), (std::vector<int32_t>{3})) << "item 0 has no body there: an internal flow";
  EXPECT_TRUE(Shown("\t3D-Profile in solid"));
  EXPECT_FALSE(Shown("\tBoolean operations...   failed.")) << "a failed cut is silent in a profile";
}

TEST_F(CutAttrTest, AProfileCancelledInTheFluidStoresNothingAndIsMarkedCurrent) {
  qv::host::set_post_controls_script({1, nullptr});
  Plot plot;
  plot.AddPlane(2, 1.25);
  plot.AddRegions({0});
  EXPECT_EQ(doc_->LoadProfileGeometry(plot.plot), 0);
  ASSERT_NE(plot->GetMedia(0), nullptr);
  EXPECT_TRUE(Filled(plot->GetMedia(0)).empty());
  EXPECT_FALSE(plot->GetMedia(0)->needRebuild);
  const auto calls = post_controls_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetProgressState 0"), calls.end())
      << ::testing::PrintToString(calls);
}

// The whole porous region: one record per face of the porous block, each
// tessellated into a face record of its own.
TEST_F(CutAttrTest, ASurfacePlotOfTheWholePorousRegionGetsOneFaceRecordPerFace) {
  Plot plot;
  plot.SetBox(-1, 1, -2, 2, -3, 3);
  plot.AddRegions({2});
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  const CMediaData* media = plot->GetMedia(2);
  ASSERT_EQ(media->GetItemCount(), 1);
  EXPECT_EQ(media->GetItem(0)->GetFaceCount(), 6);
  EXPECT_FALSE(media->needRebuild);
  EXPECT_TRUE(Shown("\tSurfplot in porous"));
  // A current record is not built again.
  qv::host::clear_post_controls_calls();
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(CutAttrTest, ASurfacePlotWithoutHostGeometryOrFaceIndexesBuildsNothing) {
  Plot plot;
  plot->useSWGeometry = 0;
  plot.AddRegions({0});
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  EXPECT_TRUE(plot->GetMedia(0)->needRebuild);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\tSurfplot in fluid"}));
}

}  // namespace
