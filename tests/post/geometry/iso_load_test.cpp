// The view loaders: the isosurface request made from the view's settings,
// built one isosurface at a time under the view's results lock with the
// progress at 0, 10, ... 90, released on a stop or when nothing is built;
// the map view's buffer replaced only by an uncancelled load; the start
// points of stream lines, by plot and by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "host/cad/post_controls_server.h"
#include "host/cad/post_dialogs_server.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"
#include "viewer/fieldviewer_api.h"

namespace {

using qvtest::ResultsDocTest;

// The view's results lock and contours range as the loader meets them.
class CTestView : public CModelView {
 public:
  using CModelView::CModelView;
  // The counters show whether the lock was left as often as it was taken. The flag gives its state
  // at one moment, which Prepare reads while a load is running.
  void LockResults() override { ++locks, held = true; }
  void UnlockResults() override { ++unlocks, held = false; }
  double GetContoursMin(const CQVPostViewSettings*) override { return -1.5; }
  double GetContoursMax(const CQVPostViewSettings*) override { return 2.5; }
  int locks = 0, unlocks = 0;
  bool held = false;
};

// The results library's isosurface entries, scripted.
struct SLibrary {
  // Prepare answers with this number and the loader then calls Loop for the indices below it: 10
  // gives 0 to 9, and 0 gives no call.
  int32_t surfaces = 0;
  std::vector<int32_t> built;
  int freed = 0;
  bool lockedAtPrepare = false;
  ISO_SURFACE seen{};
  std::u16string param, colour;
  CTestView* view = nullptr;
};
// The link entries are plain function pointers without a context argument, so the script and its
// counters have to be global. SetUp resets them before each test.
SLibrary g_library;

int32_t Prepare(ISO_SURFACE* request) {
  g_library.seen = *request;
  g_library.param = request->param_guid;
  g_library.colour = request->colour_guid;
  // Taken during the call, because after the load the lock has already been left. Without a view
  // the answer is false.
  g_library.lockedAtPrepare = g_library.view && g_library.view->held;
  return g_library.surfaces;
}
int32_t Loop(int32_t i) {
  g_library.built.push_back(i);
  // The answer is the same for each index, so a load in these tests is cut short by the dialogs'
  // stop script and not by the library.
  return 1;
}
void Free(ISO_SURFACE*) { ++g_library.freed; }

class IsoLoad : public ResultsDocTest {
 protected:
  std::filesystem::path Library() const override { return qvtest::ResultsLibraryStub(); }
  void SetUp() override {
    ResultsDocTest::SetUp();
    g_library = SLibrary{};
    // The link table comes from the base fixture, so its SetUp has to run before these entries can
    // be replaced.
    link_->get_isosurface_prepare = Prepare;
    link_->get_isosurface_loop = Loop;
    link_->FREE_isosurface = Free;
    view_ = new CTestView(doc_, nullptr);
    g_library.view = view_;
    CQVPostViewSettings& s = view_->Settings();
    s.isosurfaceParam = L"Temperature";
    s.contoursParam = L"Pressure";
    s.isosurfaceFlag = 3;
    // Temperature is the one parameter given values here, with two levels filled. The slots after
    // them should reach the request as zero.
    TIsosurfaceData& values = s.isosurfaceValues[L"Temperature"];
    values.levelCount = 2;
    values.levels[0] = 300.0;
    values.levels[1] = 310.0;
    qv::host::set_post_dialogs_script({});
    qv::host::clear_post_dialogs_calls();
    qv::host::clear_post_controls_calls();
    // The pointer is shared by the whole application. It is kept so that TearDown can put it back,
    // or later tests would use a released object.
    saved_ = theApp.postDialogs;
    theApp.postDialogs = qv::host::create_post_dialogs();
  }
  void TearDown() override {
    theApp.postDialogs->Release();
    theApp.postDialogs = saved_;
    qv::host::set_post_dialogs_script({});
    // The view goes before the base fixture tears down the document it was built on.
    delete view_;
    ResultsDocTest::TearDown();
  }
  // The queries count from 1. In the isosurface loop a value of 5 lets surfaces 0 to 4 be built
  // before the load gives up.
  void StopAtQuery(int32_t n) {
    qv::host::SPostDialogsScript script;
    script.stopAtQuery = n;
    qv::host::set_post_dialogs_script(script);
  }
  // A reverse search starting at position 0 can match at the very beginning and nowhere else, so
  // it works as a prefix test. The order of the calls is kept.
  std::vector<std::string> Positions() {
    std::vector<std::string> out;
    // The document's post-controls bar takes them (the dialogs only when it refuses).
    for (const std::string& call : qv::host::post_controls_calls())
      if (call.rfind("ProgressPosition", 0) == 0) out.push_back(call);
    return out;
  }
  // Null covers both a view without a record and a record without a request.
  const ISO_SURFACE* Held() {
    const SViewPlotGeometry* record = doc_->FindViewGeometry(view_);
    return record ? record->isoRequest : nullptr;
  }

  CTestView* view_ = nullptr;
  IQVPostDialogs* saved_ = nullptr;
};

TEST_F(IsoLoad, TenIsosurfacesUnderTheLockWithProgressInStepsOfTen) {
  g_library.surfaces = 10;
  EXPECT_EQ(doc_->LoadIsoSurface(L"", view_), 1);
  EXPECT_TRUE(g_library.lockedAtPrepare);
  EXPECT_EQ(view_->locks, 1);
  EXPECT_EQ(view_->unlocks, 1);
  EXPECT_EQ(g_library.built, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::vector<std::string> expected;
  // With 10 surfaces, surface i is reported at 10 * i, so the last position is 90 and not 100.
  for (int p = 0; p < 100; p += 10) expected.push_back("ProgressPosition " + std::to_string(p));
  EXPECT_EQ(Positions(), expected);
  ASSERT_NE(Held(), nullptr) << "the view keeps the request";
  EXPECT_EQ(g_library.freed, 0);
  // The request as the view's settings give it.
  EXPECT_EQ(g_library.param, u"Temperature");
  EXPECT_EQ(g_library.colour, u"Pressure");
  EXPECT_EQ(g_library.seen.level_count, 2);
  EXPECT_EQ(g_library.seen.levels[1], 310.0);
  EXPECT_EQ(g_library.seen.levels[2], 0.0);
  EXPECT_EQ(g_library.seen.clip_to_box, 1);
  // The flag of 3 from SetUp passes through unchanged because the colour parameter, Pressure,
  // differs from the isosurface parameter.
  EXPECT_EQ(g_library.seen.colour_by_param, 3);
  EXPECT_EQ(g_library.seen.colour_min, -1.5);
  EXPECT_EQ(g_library.seen.colour_max, 2.5);
  EXPECT_EQ(g_library.seen.draw_lines, 1);
  EXPECT_EQ(g_library.seen.lines_by_spacing, 1);
  EXPECT_EQ(g_library.seen.results, nullptr);
  // A second load releases the first request before it builds.
  EXPECT_EQ(doc_->LoadIsoSurface(L"", view_), 1);
  // The one release belongs to the first request. The second is still held by the view.
  EXPECT_EQ(g_library.freed, 1);
}

TEST_F(IsoLoad, RequestFieldsForAParameterWithoutValuesOrColouredByItself) {
  CQVPostViewSettings& s = view_->Settings();
  // With both names equal and no values stored under Velocity, one load covers two cases: no
  // levels, and the flag of 3 turned into 0.
  s.contoursParam = L"Velocity";
  s.isosurfaceParam = L"Velocity";
  g_library.surfaces = 1;
  EXPECT_EQ(doc_->LoadIsoSurface(L"", view_), 1);
  EXPECT_EQ(g_library.seen.level_count, 0);
  for (double level : g_library.seen.levels) EXPECT_EQ(level, 0.0);
  EXPECT_EQ(g_library.seen.colour_by_param, 0) << "coloured by its own parameter: off";
}

TEST_F(IsoLoad, AStopDuringTheFifthReleasesTheRequest) {
  g_library.surfaces = 10;
  StopAtQuery(5);
  EXPECT_EQ(doc_->LoadIsoSurface(L"", view_), 0);
  EXPECT_EQ(g_library.built.size(), 5u);
  EXPECT_EQ(g_library.freed, 1);
  EXPECT_EQ(Held(), nullptr);
  EXPECT_EQ(view_->unlocks, 1) << "the lock is left on every way out";
}

TEST_F(IsoLoad, NothingBuiltLeavesTheViewWithoutIsosurfaces) {
  g_library.surfaces = 0;
  EXPECT_EQ(doc_->LoadIsoSurface(L"", view_), 1);
  // An empty result counts as success, yet the request that was already prepared still has to go
  // back to the library.
  EXPECT_EQ(g_library.freed, 1);
  EXPECT_EQ(Held(), nullptr);
  EXPECT_TRUE(g_library.built.empty());
}

TEST_F(IsoLoad, TheMapViewBufferIsReplacedOnlyByAnUncancelledLoad) {
  SViewPlotGeometry& record = doc_->m_viewGeometry.Of(view_);
  record.mapView.normalsSwitch = 7;  // marks the previous buffer
  // The 12 bytes hold three floats, in keeping with the count of 1.
  record.mapViewArray = static_cast<float*>(m_malloc(12, mem__Unknown));
  record.mapViewCount = 1;
  StopAtQuery(1);
  EXPECT_EQ(doc_->LoadMapView(L"", view_), 0);
  EXPECT_EQ(record.mapView.normalsSwitch, 7) << "kept";
  EXPECT_EQ(record.mapViewArray, nullptr) << "the array goes in any case";
  EXPECT_EQ(record.mapViewCount, 0);
  qv::host::set_post_dialogs_script({});
  EXPECT_EQ(doc_->LoadMapView(L"", view_), 1);
  EXPECT_EQ(record.mapView.normalsSwitch, 1) << "positions only";
}

// A view that goes takes its isosurface request and map view with it, so
// that a later view at the same address starts with nothing.
TEST_F(IsoLoad, AViewThatGoesReleasesWhatItsLoadersLeft) {
  auto* other = new CTestView(doc_, nullptr);
  SViewPlotGeometry& record = doc_->m_viewGeometry.Of(other);
  record.isoRequest = new ISO_SURFACE{};
  record.mapViewArray = static_cast<float*>(m_malloc(12, mem__Unknown));
  auto* host = reinterpret_cast<IHostModelView*>(&record);  // any distinct key
  doc_->AddView(host, other);
  ASSERT_TRUE(doc_->RemoveView(host));
  EXPECT_EQ(doc_->FindViewGeometry(other), nullptr);
  EXPECT_EQ(g_library.freed, 1) << "through the library";
}

TEST_F(IsoLoad, StreamLinesNeedStartPoints) {
  CQVPostFlowTrajPlot* plot = CreatePostFeature<CQVPostFlowTrajPlot>();
  EXPECT_EQ(doc_->LoadStreamLines(plot), 0) << "no start points, although nothing failed";
  // The plot is given its document even when the load returns 0.
  EXPECT_EQ(plot->document, doc_);
  plot->sourceMode = 1;
  LONG index = 0;
  const double point[3] = {0, 0, 0};
  plot->AddPointItem(point, 1, &index);
  EXPECT_EQ(doc_->LoadStreamLines(plot), 1);
  plot->InvalidatePoints();
  StopAtQuery(1);
  EXPECT_EQ(doc_->LoadStreamLines(plot), 0) << "cancelled before the call";
  // With the stop script cleared, the 0 below comes from the unknown name and not from a cancel.
  qv::host::set_post_dialogs_script({});
  EXPECT_EQ(doc_->LoadStreamLinesByName(L"no such plot"), 0);
  plot->SetDoc(nullptr);
  plot->Release();
}

}  // namespace
