// The VRML plot writers against a scripted results library behind the
// document's binding: the groups a cut plot writes per region and CAD
// face, a vectors-only cut plot in batches of 600 nodes, a failed
// evaluation, cancellation, the 3D profile's request, the first region
// of a surface plot, and the isosurfaces in Shapes of 300 points with
// their mesh lines. Every file is parsed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "host/cad/post_controls_server.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/null_project.h"
#include "post/document/results_fixture.h"
#include "post/export/CVRMLWriter.h"
#include "post/export/section_library_fixture.h"
#include "post/export/vrml_reader.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/plots/post_automation.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/section_records.h"

namespace {

using namespace sectiontest;

// Adds a round trip to the scripted library: Write runs one writer into a file, parses the result
// and keeps the text, so a test can check the requests in lib_, the nodes in reader_ and the raw
// text through Count.
class VRMLPlotsTest : public SectionPlotsTest {
 protected:
  void SetUp() override {
    SectionPlotsTest::SetUp();
    // The range ends at 1, the length of the vector the fake library returns.
    ranges_.vectors[0] = 0.0;
    ranges_.vectors[1] = 1.0;
  }

  // Runs `write` into a scene, parses it back and keeps its text (LF).
  template <class F>
  void Write(F write) {
    const std::string path = folder_ + "/plot.wrl";
    {
      // The inner block destroys the writer before the file is read back, so whatever it writes or
      // flushes on destruction is included.
      CVRMLWriter w(qv::from_utf8(path), doc_, view_.get(), &settings(), &ranges_);
      write(w);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A failed ASSERT in a helper leaves just the helper; the test itself goes on, with text_
    // unchanged.
    ASSERT_TRUE(reader_.Parse(bytes.str())) << reader_.error() << "\n" << bytes.str();
    text_.clear();
    for (char c : bytes.str())
      if (c != '\r') text_ += c;
  }
  size_t Count(const std::string& piece) const {
    size_t n = 0;
    for (size_t at = text_.find(piece); at != std::string::npos; at = text_.find(piece, at + 1)) ++n;
    return n;
  }

  SVRMLRanges ranges_;
  vrmltest::Reader reader_;
  std::string text_;
};

// ---- cut plots ----

TEST_F(VRMLPlotsTest, ACutPlotOnCadFacesWritesAGroupPerFaceOfEachRegion) {
  auto* project = new ItemsProject;
  project->folder = qv::to_stored_path(folder_);
  // Faces 0 and 2 have state 0 and face 1 has state 1. Each region takes the faces whose state
  // equals its number, so two regions with three items each give three groups, not six.
  project->faces = new ItemsDB({0, 1, 0});
  doc_->SetProject(project);
  auto* cut = AddPlanePlot<CQVPostCutPlot>(true);
  cut->SetMedia(0, Media(kC, {PlaneItem(), PlaneItem(), PlaneItem()}));
  cut->SetMedia(1, Media(kC, {PlaneItem(), PlaneItem(), PlaneItem()}));
  Write([&](CVRMLWriter& w) { w.WriteVRMLCutPlots(cut); });
  EXPECT_EQ(Count("Group {\t#Cut plot\nchildren [\n"), 3u);
  EXPECT_EQ(Count("]}#end of Group\n"), 3u);
  ASSERT_EQ(lib_.requests.size(), 3u);
  std::vector<std::pair<int32_t, int32_t>> items;
  for (const SSeen& seen : lib_.requests) items.emplace_back(seen.r.cell_domain, seen.r.body_filter);
  // Sorted so that the order in which regions and faces are visited does not matter. Each pair is
  // the region and the face asked for.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 2}, {1, 1}}));
  EXPECT_EQ(lib_.freeCalls, 3);
  // SetCoordinates' bands and the portion's: two face sets per group.
  EXPECT_EQ(reader_.All("IndexedFaceSet").size(), 6u);
}

TEST_F(VRMLPlotsTest, AVectorsOnlyCutPlotSamplesInBatchesOf600Nodes) {
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->cutOption = 0;
  cut->drawSurface = 0;  // no background either
  cut->SetMedia(0, Media(kV, {PlaneItem(434)}));  // 1302 nodes: 600, 600, 102
  Write([&](CVRMLWriter& w) { w.WriteVRMLCutPlots(cut); });
  EXPECT_TRUE(lib_.requests.empty()) << "no section evaluation";
  EXPECT_EQ(Count("Group {\t#Cut plot\nchildren [\n"), 1u);
  // The batches hold 200, 200 and 34 triangles; 600 divides by three, so no triangle is split
  // between two batches.
  EXPECT_EQ(Count("#Cutplot: vectors\n"), 3u);
  EXPECT_EQ(Count("#end of Vectors\n"), 3u);
  const auto sets = reader_.All("IndexedLineSet");
  ASSERT_EQ(sets.size(), 3u);
  size_t arrows = 0;
  for (const vrmltest::Node* set : sets) arrows += set->Child("coord")->Numbers("point").size() / 12;
  EXPECT_EQ(arrows, 434u) << "one arrow per triangle";
  const std::vector<int32_t> batch = {15, 14, 15};
  // The mode calls come as an opening run, three per batch and a closing pair. Their order is
  // compared as well, so moving one of these calls in the writer fails here.
  std::vector<int32_t> expected = {2, 11, 4, 7, 5, 6};
  for (int b = 0; b < 3; ++b) expected.insert(expected.end(), batch.begin(), batch.end());
  expected.insert(expected.end(), {3, 11});
  EXPECT_EQ(lib_.modes, expected);
  EXPECT_EQ(lib_.releases8, 1);
}

TEST_F(VRMLPlotsTest, AFailedEvaluationClosesTheGroupWithNothingInIt) {
  // A refusal by SetCoordinates also stops the vectors, though the modes ask for them.
  // FreeCoordinates is still expected once, so the failure path must release the request too.
  lib_.setAnswer = 0;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->SetMedia(0, Media(kC | kV, {PlaneItem()}));
  Write([&](CVRMLWriter& w) { w.WriteVRMLCutPlots(cut); });
  EXPECT_NE(text_.find("Group {\t#Cut plot\nchildren [\n]}#end of Group\n"), std::string::npos) << text_;
  EXPECT_EQ(Count("#Cutplot: vectors"), 0u);
  EXPECT_EQ(lib_.freeCalls, 1);
}

TEST_F(VRMLPlotsTest, ACancelledItemStillClosesItsGroupAndStopsTheRest) {
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->SetMedia(0, Media(kC | kV, {PlaneItem()}));
  cut->SetMedia(1, Media(kC | kV, {PlaneItem()}));
  qv::host::set_post_controls_script({2, nullptr});  // the region's check passes, the item's stops
  Write([&](CVRMLWriter& w) { w.WriteVRMLCutPlots(cut); });
  // One group in all: the second region is not started once the stop has come, and the group
  // already open must still be closed to keep the file well formed.
  EXPECT_EQ(Count("Group {\t#Cut plot\nchildren [\n]}#end of Group\n"), 1u) << text_;
  EXPECT_TRUE(lib_.requests.empty());
}

TEST_F(VRMLPlotsTest, CutPlotIsolinesLieOnBothSidesOfThePlane) {
  settings().isolinesParam = L"iso-guid";
  settings().isolinesCount = 7;
  ranges_.isolines[0] = -1.0;
  ranges_.isolines[1] = 2.0;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->drawSurface = 0;
  cut->SetMedia(0, Media(kI, {PlaneItem()}));
  Write([&](CVRMLWriter& w) { w.WriteVRMLCutPlots(cut); });
  ASSERT_EQ(lib_.requests.size(), 1u);
  const SECTION_COORDINATES& r = lib_.requests[0].r;
  EXPECT_EQ(r.fill_on, 0);
  EXPECT_EQ(r.iso_on, 1);
  EXPECT_EQ(r.iso_levels, 7);
  EXPECT_EQ(r.iso_min, -1.0);
  EXPECT_EQ(r.iso_max, 2.0);
  EXPECT_EQ(r.direction[2], 2.0);
  // The fake hands out its quad even with fill_on 0, so this checks that the writer itself leaves
  // the bands out.
  EXPECT_EQ(Count("#faces\n"), 0u) << "no bands without contours";
  EXPECT_EQ(Count("#Cutplot: isolines\n"), 1u);
  const auto lines = reader_.All("IndexedLineSet");
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<double> p = lines[0]->Child("coord")->Numbers("point");
  // The two-point segment is written twice, once on each side: 4 points of 3 numbers.
  ASSERT_EQ(p.size(), 12u);
  // About 0.001146 for the 1 x 2 x 4 box, so the lines lie at z = 0.501146 and 0.498854. The
  // plane's normal goes into the request with its length of 2, but the offset must use it at
  // length 1, otherwise the shift would double.
  const double s = 0.00025 * std::sqrt(1.0 + 4.0 + 16.0);  // along the unit normal
  EXPECT_NEAR(p[2], 0.5 + s, 1e-6);
  EXPECT_NEAR(p[8], 0.5 - s, 1e-6);
}

// ---- 3D profile and surface plot ----

TEST_F(VRMLPlotsTest, AProfileAsksForItsReliefAndIsWrittenInItsOwnColour) {
  // With the flag at 0 the request takes the relief's own parameter, levels and range, not the
  // fixture's fill-guid with 4 levels.
  settings().profile3DFlag = 0;
  settings().profile3DParam = L"relief-guid";
  settings().profile3DLevels = 5;
  settings().profile3DScale = 0.5;
  ranges_.profile3D[0] = 10.0;
  ranges_.profile3D[1] = 20.0;
  auto* profile = AddPlanePlot<CQVPost3DProfilePlot>(false);
  profile->profileColour = 0x00FF00;
  profile->SetMedia(0, Media(kC, {PlaneItem()}));
  Write([&](CVRMLWriter& w) { w.WriteVRMLProfile3D(profile); });
  EXPECT_EQ(Count("Group {\nchildren [\n"), 1u);
  ASSERT_EQ(lib_.requests.size(), 1u);
  const SSeen& seen = lib_.requests[0];
  EXPECT_EQ(seen.fill, u"relief-guid");
  EXPECT_EQ(seen.r.fill_levels, 5);
  EXPECT_EQ(seen.r.fill_min, 10.0);
  EXPECT_EQ(seen.r.profile_mode, 1);
  // The plane's scale of 3 times the setting of 0.5, so 1.5.
  EXPECT_DOUBLE_EQ(seen.r.profile_scale, 3.0 * 0.5);
  const auto sets = reader_.All("IndexedFaceSet");
  // Without this an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(sets.empty());
  for (const vrmltest::Node* set : sets)
    EXPECT_EQ(set->Child("color")->Numbers("color"), (std::vector<double>{0, 1, 0}));
}

TEST_F(VRMLPlotsTest, ASurfacePlotWritesOnlyItsFirstRegion) {
  auto* surface = CreatePostFeature<CQVPostSurfacePlot>();
  surface->name = L"S";
  doc_->MapOfKind(CQVPostSurfacePlot::kKind)->SetAt(L"S", surface);
  surface->SetMedia(0, Media(kC, {FaceItem()}));
  surface->SetMedia(1, Media(kC, {FaceItem()}));
  // Taken from the map itself, so the test follows the order in which the regions are stored and
  // need not assume that 0 comes first.
  const int32_t first = surface->medias.entries().front().first;
  Write([&](CVRMLWriter& w) { w.WriteVRMLSurfacePlots(surface); });
  EXPECT_EQ(Count("Group {\nchildren [\n"), 1u);
  ASSERT_EQ(lib_.requests.size(), 1u);
  EXPECT_EQ(lib_.requests[0].r.cell_domain, first);
  // Two face sets from one request: the bands SetCoordinates attaches and those of the portion.
  EXPECT_EQ(Count("#faces\n"), 2u);
}

// ---- isosurfaces ----

TEST_F(VRMLPlotsTest, IsosurfacesGoInShapesOf300PointsWithTheirMeshLines) {
  settings().isosurfaceParam = L"iso-guid";
  TIsosurfaceData values;
  values.levelCount = 1;
  values.levels[0] = 300.0;
  settings().isosurfaceValues.SetAt(L"iso-guid", values);
  // Red is the low byte, so 0x0000FF is expected as the colour 1, 0, 0 in the file.
  settings().isosurfaceOption = 0x0000FF;
  // 100 triangles: 300 points; three segments, the second of no length.
  lib_.isoTriangles.assign(900, 0.25f);
  lib_.isoSegments = {0, 0, 0, 1, 0, 0, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1, 1, 0};
  lib_.isoNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  ISO_LEVEL_RESULT level{};
  level.triangles = lib_.isoTriangles.data();
  level.triangle_count = 100;
  level.segments = lib_.isoSegments.data();
  level.segment_normals = lib_.isoNormals.data();
  level.segment_count = 3;
  // The record is copied but its pointers lead into lib_'s vectors, which must not be resized
  // until Write returns.
  lib_.isoResults = {level};
  Write([&](CVRMLWriter& w) { w.WriteVRMLIsoSurfaces(); });
  EXPECT_EQ(lib_.isoParam, u"iso-guid");
  EXPECT_EQ(lib_.seenIso.level_count, 1);
  EXPECT_EQ(lib_.seenIso.levels[0], 300.0);
  EXPECT_EQ(lib_.seenIso.draw_lines, 1);
  EXPECT_EQ(lib_.seenIso.lines_by_spacing, 1);
  EXPECT_EQ(lib_.isoFrees, 1);
  const auto faces = reader_.All("IndexedFaceSet");
  ASSERT_EQ(faces.size(), 2u) << "300 points, then the empty rest";
  EXPECT_EQ(faces[0]->Child("coord")->Numbers("point").size(), 900u);
  EXPECT_TRUE(faces[1]->Child("coord")->Numbers("point").empty());
  EXPECT_EQ(faces[0]->Child("color")->Numbers("color"), (std::vector<double>{1, 0, 0}));
  const auto lines = reader_.All("IndexedLineSet");
  ASSERT_EQ(lines.size(), 1u);
  // Two of the three segments are drawn, each on both sides: 4 lines of 2 points give the indices
  // 0 to 7. The segment of no length is dropped; it would have added four more points.
  EXPECT_EQ(lines[0]->Numbers("coordIndex"), (std::vector<double>{0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1}));
  // Each segment 0.0001 of the model's diagonal off the surface, both ways.
  const double shift = 0.0001 * std::sqrt(1.0 + 4.0 + 16.0);
  // Numbers 2 and 8 are the z of the first and third points: the first segment's start above the
  // surface and again below it, about 0.000458 off.
  EXPECT_NEAR(lines[0]->Child("coord")->Numbers("point")[2], shift, 1e-9);
  EXPECT_NEAR(lines[0]->Child("coord")->Numbers("point")[8], -shift, 1e-9);
  EXPECT_NE(text_.find("appearance DEF MeshApp Appearance {\nmaterial Material {\ndiffuseColor 0 0 0\n"),
            std::string::npos);
}

TEST_F(VRMLPlotsTest, NoIsosurfacePiecesWriteNothing) {
  // Replaces the fixture's fake for this test; TearDown puts the library's own entry back.
  link_->get_isosurface_prepare = [](ISO_SURFACE*) -> int32_t { return 0; };
  Write([&](CVRMLWriter& w) { w.WriteVRMLIsoSurfaces(); });
  EXPECT_EQ(Count("#IsoSurface"), 0u);
  EXPECT_EQ(lib_.isoFrees, 1) << "the request is still handed back";
}

}  // namespace
