// The plot writers of the 3-D viewer document against the recording
// stand-in toolkit and a scripted results library: a cut plot on a part
// model from the skeleton to the saved part document, the cut plot per CAD
// face, vectors in portions of 600 nodes as line arrows or solid arrows, a
// failed colouring, cancellation, isolines, the profile's colour, the
// surface plot's journal and vectors, and the view's isosurfaces taken
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/qvutil_reg.h"
#include "platform/win/wtext.h"
#include "post/export/EDrawingsExport.h"
#include "post/export/EDrawingsPlots.h"
#include "post/export/fake_toolkit_log.h"
#include "post/export/section_library_fixture.h"
#include "post/geometry/ViewPlotGeometry.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/PlotColours.h"

namespace {

using namespace sectiontest;

// A view with a vector range of its own: vectors 0 to 1.
class VectorView : public CModelView {
 public:
  using CModelView::CModelView;
  // The fixed range leaves the vector plots independent of any minimum and maximum taken from
  // results; the settings passed in are ignored.
  double GetVectorsMin(const CQVPostViewSettings*) override { return 0.0; }
  double GetVectorsMax(const CQVPostViewSettings*) override { return 1.0; }
};

class EDrawingsPlotsTest : public SectionPlotsTest {
 protected:
  void SetUp() override {
    SectionPlotsTest::SetUp();
    // Replaces the view with one that has the fixed vector range. The settings below are shared by
    // the tests, which change just what they need.
    view_ = std::make_unique<VectorView>(doc_, nullptr);
    settings().contoursParam = L"fill-guid";
    settings().contoursLevels = 4;
    settings().vectorsParam = L"vector-guid";
    settings().vectorsSize = 0.1;
    toolkit_.Load();
    qv::host::clear_post_controls_calls();
  }
  void TearDown() override {
    toolkit_.Unload();
    SectionPlotsTest::TearDown();
  }
  // Stores the style as a user setting, which is where the exporter finds it: 0 gives arrows made
  // of lines, 1 gives solid ones.
  static void SetArrowStyle(int32_t style) {
    ASSERT_EQ(SetUserSetting(L"ArrowStyle", L"\\Results", &style, QV_SETTING_DWORD), 1);
  }

  // `record` with its skeleton made, the log cleared after it.
  void Begin(EDrawingsExport& record) {
    // A failed ASSERT leaves Begin but not the test that called it; the test goes on and reports
    // its own failures after this one.
    ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), doc_, view_.get(),
                                                qv::from_utf8(folder_ + "/plot.bmp")));
    toolkit_.Clear();
    qv::host::clear_post_controls_calls();
  }
  // The progress texts shown, in order.
  static std::vector<std::string> Captions() {
    std::vector<std::string> texts;
    // The prefix has 13 characters while 15 are cut off, so two more characters ahead of the text
    // are dropped. A logged call must be at least 15 characters long, or substr throws.
    for (const std::string& call : qv::host::post_controls_calls())
      if (call.rfind("ProgressText ", 0) == 0) texts.push_back(call.substr(15));
    return texts;
  }
  // Compares whole texts, so leading tabs and spaces count: \"   failed.\" has to be given with
  // its three blanks.
  static bool Shown(const std::string& text) {
    const auto texts = Captions();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  toolkittest::FakeToolkit toolkit_;
};

// ---- cut plots ----

TEST_F(EDrawingsPlotsTest, ACutPlotOfAPartModelIsOneBodySavedAsAPartDocument) {
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->SetMedia(0, Media(kC, {PlaneItem()}));
  // The given extension is .bmp; the export must replace it with .eprt and leave no file under the
  // given name.
  const std::filesystem::path given = std::filesystem::path(folder_) / "plot.bmp";
  EXPECT_EQ(ExportPlotToEDrawings(doc_, view_.get(), given.wstring(), false, 0, cut), 1) << toolkit_.Log();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder_) / "plot.eprt"));
  EXPECT_FALSE(std::filesystem::exists(given));
  // The skeleton, one body with a shell list for the request's level and
  // one for the portion's, the body in "Master", then the part document.
  const int configuration = toolkit_.Find("CreateConfiguration Default"), body = toolkit_.Find("CreateBody");
  const int part = toolkit_.Find("CreatePart Master"), added = toolkit_.Find("Part.AddBody");
  const int saved = toolkit_.Find("Serialize");
  // Find gives -1 for a missing line. Checking the first position against 0 is enough, since each
  // later one must be greater than the one before.
  EXPECT_TRUE(configuration >= 0 && configuration < body && body < part && part < added && added < saved)
      << toolkit_.Log();
  EXPECT_EQ(toolkit_.Lines("CreateBody").size(), 1u);
  EXPECT_EQ(toolkit_.Lines("CreateShellList").size(), 2u);
  // Four points as a single four-cornered facet: the index list gives the corner count 4 and then
  // corners 0 to 3. It appears twice, once in each of the two shell lists.
  EXPECT_EQ(toolkit_.Lines("InsertFacets points=4 normals=0 index=4,0,1,2,3 ").size(), 2u) << toolkit_.Log();
  EXPECT_NE(toolkit_.Lines().at(static_cast<size_t>(saved)).find(" document=0 "), std::string::npos);
  ASSERT_EQ(lib_.requests.size(), 1u);
  // One request and one free: the result of the library has to be given back exactly once.
  EXPECT_EQ(lib_.freeCalls, 1);
  const std::vector<std::string> expected = {"Cut plot", "\tPreparing to color...", "   done.", "\tColoring...",
                                             "   done.", " "};
  auto captions = Captions();
  // Captions from the start of the export may come first, so the comparison begins at the plot's
  // own heading.
  const auto first = std::find(captions.begin(), captions.end(), "Cut plot");
  ASSERT_NE(first, captions.end());
  // The min keeps the range within the list when fewer than six captions follow; the test then
  // fails on the comparison instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<ptrdiff_t>(6, captions.end() - first)), expected);
}

TEST_F(EDrawingsPlotsTest, ACutPlotOnCadFacesColoursEachFaceOfItsRegion) {
  auto* project = new ItemsProject;
  project->folder = qv::to_stored_path(folder_);
  // The list gives each of three faces its region: faces 0 and 2 belong to region 0, face 1 to
  // region 1. This is where the expected pairs (0,0), (0,2) and (1,1) come from.
  project->faces = new ItemsDB({0, 1, 0});
  doc_->SetProject(project);
  auto* cut = AddPlanePlot<CQVPostCutPlot>(true);
  // Both regions get data for all three faces, so it is the face's region, and not a lack of data,
  // that keeps the number of requests at three instead of six.
  cut->SetMedia(0, Media(kC, {PlaneItem(), PlaneItem(), PlaneItem()}));
  cut->SetMedia(1, Media(kC, {PlaneItem(), PlaneItem(), PlaneItem()}));
  EDrawingsExport record;
  Begin(record);
  EXPECT_EQ(ExportCutPlotToEDrawings(record, cut), 1);
  std::vector<std::pair<int32_t, int32_t>> items;
  for (const SSeen& seen : lib_.requests) items.emplace_back(seen.r.cell_domain, seen.r.body_filter);
  // Sorted because the order in which the faces are coloured is not part of what this test
  // requires.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 2}, {1, 1}}));
  EXPECT_EQ(lib_.freeCalls, 3);
  EXPECT_EQ(toolkit_.Lines("CreateBody").size(), 1u) << "one body for the whole plot";
  // Three faces with two shell lists each, as in the single-item plot above.
  EXPECT_EQ(toolkit_.Lines("CreateShellList").size(), 6u);
}

// 999 nodes: portions of 600 and 399 nodes; no background, so no colouring.
TEST_F(EDrawingsPlotsTest, VectorsGoInPortionsOf600NodesAsLineOrSolidArrows) {
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  // With these two switched off the plot has no background, so the library must get no colouring
  // request.
  cut->cutOption = 0;
  cut->drawSurface = 0;
  // 333 triangles of three nodes make the 999 nodes; a portion of 600 nodes holds 200 triangles,
  // which leaves 133 for the second.
  cut->SetMedia(0, Media(kV, {PlaneItem(333)}));
  for (const int32_t style : {0, 1}) {
    SetArrowStyle(style);
    // The library fake lives through both passes, so its records are emptied before each style;
    // otherwise the second pass would see the calls of the first.
    lib_.modes.clear();
    lib_.releases8 = 0;
    EDrawingsExport record;
    Begin(record);
    EXPECT_EQ(ExportCutPlotToEDrawings(record, cut), 1) << style;
    EXPECT_TRUE(lib_.requests.empty()) << "no colouring";
    EXPECT_TRUE(Shown("Vector Plot"));
    EXPECT_TRUE(Shown("1: Portion of 200 triangles [0, 200] from 333"));
    EXPECT_TRUE(Shown("2: Portion of 133 triangles [200, 333] from 333"));
    EXPECT_TRUE(Shown("\tVectors origin...   done. 200 Origins."));
    EXPECT_TRUE(Shown("\tVectors origin...   done. 133 Origins."));
    if (style == 0) {
      // One black curve list per portion, three lines per arrow.
      EXPECT_EQ(toolkit_.Lines("CreateCurveList 0,0,0;-1,-1,-1;-1,-1,-1").size(), 2u);
      // One arrow per triangle: 333 arrows of three lines give 999 lines, whichever portion they
      // are in.
      EXPECT_EQ(toolkit_.Lines("InsertLine").size(), 3u * 333u);
      EXPECT_TRUE(toolkit_.Lines("CreateShellList").empty());
    } else {
      // A shaft and a head for each arrow, black.
      EXPECT_EQ(toolkit_.Lines("CreateShellList 0,0,0;0,0,0;0,0,0").size(), 2u * 333u);
      EXPECT_TRUE(toolkit_.Lines("CreateCurveList").empty());
    }
    // The exact order of the library calls: six to begin, the same three for each of the two
    // portions, and two to finish, fourteen in all. Arrow style must not change it.
    std::vector<int32_t> expected = {2, 11, 4, 7, 5, 6};
    for (int p = 0; p < 2; ++p) expected.insert(expected.end(), {15, 14, 15});
    expected.insert(expected.end(), {3, 11});
    EXPECT_EQ(lib_.modes, expected) << style;
    EXPECT_EQ(lib_.releases8, 1);
    EXPECT_EQ(toolkit_.Lines("Part.AddBody").size(), 1u);
  }
}

TEST_F(EDrawingsPlotsTest, AFailedColouringEndsTheItemButNotTheExport) {
  // The library now refuses the colouring. The item is also set up for vectors, to show that they
  // are not drawn once its colouring has failed.
  lib_.setAnswer = 0;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->SetMedia(0, Media(kC | kV, {PlaneItem()}));
  EDrawingsExport record;
  Begin(record);
  EXPECT_EQ(ExportCutPlotToEDrawings(record, cut), 1);
  EXPECT_TRUE(Shown("   failed."));
  EXPECT_FALSE(Shown("Vector Plot"));
  // The failed request still has to be freed.
  EXPECT_EQ(lib_.freeCalls, 1);
  EXPECT_TRUE(toolkit_.Lines("CreateShellList").empty());
  // The body is added although it received no shell list, and the export as a whole still returns
  // 1.
  EXPECT_EQ(toolkit_.Lines("Part.AddBody").size(), 1u);
}

TEST_F(EDrawingsPlotsTest, ACancelledExportAddsNoBodyAndSavesNothing) {
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->SetMedia(0, Media(kC | kV, {PlaneItem()}));
  cut->SetMedia(1, Media(kC | kV, {PlaneItem()}));
  // The scripted controls are what cancels the export here; the plot data itself is complete for
  // two regions.
  qv::host::set_post_controls_script({2, nullptr});
  const std::filesystem::path target = std::filesystem::path(folder_) / "plot.eprt";
  EXPECT_EQ(ExportPlotToEDrawings(doc_, view_.get(), target.wstring(), false, 0, cut), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(toolkit_.Find("Part.AddBody"), -1);
  EXPECT_EQ(toolkit_.Find("Serialize"), -1);
  // Even without a saved document the toolkit must be reset, and nothing may be called on it after
  // that.
  EXPECT_EQ(toolkit_.Lines().back(), "Reset");
}

TEST_F(EDrawingsPlotsTest, IsolinesAreCurveListsInTheirOwnColourOrThePalettes) {
  settings().isolinesParam = L"iso-guid";
  settings().isolinesCount = 7;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(false);
  cut->drawSurface = 0;
  // The lowest byte is red, so 0x0000FF is expected as 1,0,0 in the curve list.
  cut->extraOption2 = 0x0000FF;
  cut->SetMedia(0, Media(kI, {PlaneItem()}));
  for (const int32_t followContours : {0, 1}) {
    // With 0 the isolines keep the plot's own colour, with 1 they take theirs from the contour
    // palette.
    settings().isolinesFlag = followContours;
    lib_.requests.clear();
    EDrawingsExport record;
    Begin(record);
    EXPECT_EQ(ExportCutPlotToEDrawings(record, cut), 1);
    ASSERT_EQ(lib_.requests.size(), 1u);
    // The request goes to the library even without a background, but with the filling switched
    // off, so that it yields lines and no bands.
    EXPECT_EQ(lib_.requests[0].r.fill_on, 0);
    EXPECT_TRUE(toolkit_.Lines("CreateShellList").empty()) << "no bands without contours";
    const auto lists = toolkit_.Lines("CreateCurveList");
    ASSERT_EQ(lists.size(), 1u) << toolkit_.Log();
    float rgb[3];
    // The expected colour is computed with the palette function at position 0, using the same
    // option and level count as the export, so this pass does not depend on particular palette
    // values.
    PaletteColorAt(0.0f, settings().contoursOption, settings().contoursLevels, rgb);
    std::ostringstream palette;
    palette << "CreateCurveList " << rgb[0] << "," << rgb[1] << "," << rgb[2] << ";-1,-1,-1;-1,-1,-1";
    EXPECT_EQ(lists[0], followContours ? palette.str() : "CreateCurveList 1,0,0;-1,-1,-1;-1,-1,-1");
    EXPECT_EQ(toolkit_.Lines("InsertLine (0,0,0.5)-(1,0,0.5)").size(), 1u);
  }
}

// ---- 3D profile and surface plot ----

TEST_F(EDrawingsPlotsTest, AProfileAsksForItsReliefAndIsWrittenInItsOwnColour) {
  settings().profile3DFlag = 0;
  // Differs from the \"fill-guid\" of the fixture, so the request shows which of the two
  // parameters was used: the profile must ask for its relief.
  settings().profile3DParam = L"relief-guid";
  settings().profile3DLevels = 5;
  auto* profile = AddPlanePlot<CQVPost3DProfilePlot>(false);
  profile->profileColour = 0x00FF00;
  profile->SetMedia(0, Media(kC, {PlaneItem()}));
  EDrawingsExport record;
  Begin(record);
  EXPECT_EQ(ExportProfile3DToEDrawings(record, profile), 1);
  EXPECT_TRUE(Shown("3D-profile plot"));
  ASSERT_EQ(lib_.requests.size(), 1u);
  EXPECT_EQ(lib_.requests[0].fill, u"relief-guid");
  EXPECT_EQ(lib_.requests[0].r.profile_mode, 1);
  const auto lists = toolkit_.Lines("CreateShellList");
  ASSERT_EQ(lists.size(), 2u);
  // The profile's green, 0x00FF00, has to replace the contour colours in both shell lists.
  for (const std::string& list : lists) EXPECT_EQ(list, "CreateShellList 0,1,0;0,1,0;0,0,0");
}

TEST_F(EDrawingsPlotsTest, ASurfacePlotJournalsEachRegionAndDrawsItsVectors) {
  // The journal is written to the folder named by this variable. The last argument, 1, replaces a
  // value that is already set, and the setting stays for the rest of the process.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  auto* surface = CreatePostFeature<CQVPostSurfacePlot>();
  surface->name = L"S";
  surface->useSWGeometry = 1;
  doc_->MapOfKind(CQVPostSurfacePlot::kKind)->SetAt(L"S", surface);
  surface->SetMedia(0, Media(kC | kV, {FaceItem()}));
  // The second region has contours without vectors. Two colouring requests but a single arrow of
  // three lines are therefore expected.
  surface->SetMedia(1, Media(kC, {FaceItem()}));
  EDrawingsExport record;
  Begin(record);
  EXPECT_EQ(ExportSurfacePlotToEDrawings(record, surface), 1);
  EXPECT_TRUE(Shown("Surface plot"));
  EXPECT_EQ(lib_.requests.size(), 2u);
  EXPECT_TRUE(Shown("1: Portion of 1 triangles [0, 1] from 1"));
  EXPECT_EQ(toolkit_.Lines("InsertLine").size(), 3u) << "one line arrow";
  std::ifstream journal(std::filesystem::path(folder_) / "global_qvpost.txt");
  std::string line;
  int timings = 0;
  while (std::getline(journal, line)) timings += line.rfind("SetSurfPlotCoordinates takes ", 0) == 0 ? 1 : 0;
  // One timing line for each of the two regions.
  EXPECT_EQ(timings, 2);
}

// ---- isosurfaces ----

TEST_F(EDrawingsPlotsTest, IsosurfacesAreWrittenFromTheViewsDataOnce) {
  // Sets the height of the lift: 0.0001 of 10 is 0.001, the z value in the expected lines.
  doc_->m_modelSize = 10.0;
  settings().isosurfaceOption = 0x0000FF;
  // Two triangles of three points with three coordinates make 18 numbers. The points all coincide,
  // as the test looks at the number of points and not at their place.
  lib_.isoTriangles.assign(18, 0.25f);  // two triangles
  // Three segments along +x; the second has no length.
  lib_.isoSegments = {0, 0, 0, 1, 0, 0, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1, 1, 0};
  lib_.isoNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  ISO_LEVEL_RESULT level{};
  // The level points into the vectors of the library fake, so these must not be resized until the
  // export is done.
  level.triangles = lib_.isoTriangles.data();
  level.triangle_count = 2;
  level.segments = lib_.isoSegments.data();
  level.segment_normals = lib_.isoNormals.data();
  level.segment_count = 3;
  lib_.isoResults = {level};
  auto* surfaces = new ISO_SURFACE{};
  surfaces->level_count = 1;
  surfaces->results = lib_.isoResults.data();
  // The surfaces are stored for this particular view, which is the one passed to the export below.
  doc_->m_viewGeometry.Of(view_.get()).isoRequest = surfaces;
  // Kind 7 needs no plot.
  const std::filesystem::path target = std::filesystem::path(folder_) / "iso.eprt";
  EXPECT_EQ(ExportPlotToEDrawings(doc_, view_.get(), target.wstring(), false, 7, nullptr), 1);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(Shown("\tColoring 1 Isosurface..."));
  EXPECT_EQ(toolkit_.Lines("CreateShellList 1,0,0;1,0,0;0,0,0").size(), 1u);
  EXPECT_EQ(toolkit_.Lines("InsertFacets points=6 ").size(), 1u);
  // Lifted 0.0001 of the model size along the segments' normal.
  const auto lines = toolkit_.Lines("InsertLine");
  // Two lines for three segments: the second runs from (2,2,2) to (2,2,2) and is dropped because
  // it has no length.
  EXPECT_EQ(lines, (std::vector<std::string>{"InsertLine (0,0,0.001)-(1,0,0.001)",
                                              "InsertLine (0,1,0.001)-(1,1,0.001)"}));
  // The export gives the surfaces back to the library, which is why they can be written once and
  // the second export further down finds none.
  EXPECT_EQ(lib_.isoFrees, 1);
  EXPECT_EQ(toolkit_.Lines("Part.AddBody").size(), 1u);
  EDrawingsExport record;
  Begin(record);
  EXPECT_EQ(ExportIsoSurfacesToEDrawings(record), 0) << "the view's data went with the first export";
  // Without data the writer must return before its first toolkit call, so not even an empty body
  // is made.
  EXPECT_TRUE(toolkit_.Lines().empty());
}

}  // namespace
