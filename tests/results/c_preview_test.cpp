// Preview pictures: the request record, the serving of requests against a
// recording host, and the copy of a view's geometry.
#include "common/results/c_preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/fld_from_solver.h"
#include "common/services/c_terminal.h"
#include "common/services/slv_run_state.h"
#include "hostapi/IQVPreviewGeometry.h"
#include "platform/com/safearray.h"
#include "services/fake_host.h"

namespace {

// Copies the value out with memcpy because an offset into a byte vector need not be aligned for T.
// The offset is not checked, so a caller first asserts the record's size.
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, &bytes[offset], sizeof value);
  return value;
}

// Builds a 272-byte record in which everything outside the eleven integers and the two doubles
// stays 0xAB, so a test can see whether bytes without a field survive the trip.
std::vector<uint8_t> Request(int32_t id, int32_t width, int32_t height, int32_t onDemand = 0, int32_t disabled = 0) {
  std::vector<uint8_t> r(272, 0xAB);
  // Element i lands at byte 4 * i: disabled at 20, onDemand at 28, width at 36, height at 40. The
  // 2 and 5 at bytes 8 and 12 match the table entry and parameter id that PreviewServe sets up.
  const int32_t ints[11] = {id, 0, 2, 5, 0, disabled, 1, onDemand, 0, width, height};
  std::memcpy(r.data(), ints, sizeof ints);
  // This range differs from the table's 280 to 300 on purpose of comparison: a result shows at
  // once which of the two was used.
  const double range[2] = {-7.0, 7.0};
  std::memcpy(&r[72], range, sizeof range);
  return r;
}

TEST(CPreview, RequestRecordKeepsTheBytesItDoesNotName) {
  const std::vector<uint8_t> bytes = Request(3, 640, 480);
  SPreviewRequest r;
  ASSERT_TRUE(SPreviewRequest::Parse(bytes.data(), 272, &r));
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.min, -7.0);
  uint8_t back[272];
  r.Write(back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 272), bytes);
  // One byte short of the full record is enough for Parse to refuse it.
  EXPECT_FALSE(SPreviewRequest::Parse(bytes.data(), 271, &r));
}

// Connects a real terminal to a fake project and monitor, so a test queues requests on the project
// and reads what came back from the monitor's calls and records. Draw stands in for the picture
// maker and notes what it was asked to draw.
class PreviewServe : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    monitor_ = new fake::Monitor;
    project_ = new fake::Project(monitor_);
    ASSERT_EQ(terminal_.Connect(project_), 1);
    // Connecting may leave calls behind; clearing them makes calls.front() the first call of the
    // pass under test.
    monitor_->calls.clear();
    monitor_->records.clear();
    table_.Set(2, 5, L"Temperature", 0, 280, 300);
    table_.BuildIdMap();
    // The run state is global. These two values are expected at bytes 32 and 56 of a returned
    // record, and TearDown resets them for the next test.
    SolverRunState.iteration = 12;
    SolverRunState.physicalTime = 0.5;
  }
  // The terminal lets go first, while the fixture's own references still keep the project and
  // monitor alive.
  void TearDown() override {
    terminal_.Disconnect();
    project_->Release();
    monitor_->Release();
    slv_run_state_reset();
    LogTest::TearDown();
  }
  struct SDrawn {
    std::vector<int32_t> ids, widths, heights;
    int error = 0;
  };
  // A plain function can't see the fixture, so the results travel through context. The width and
  // height arguments are those chosen by the server and may differ from the ones in r. A nonzero
  // return ends the pass.
  static int Draw(const SPreviewRequest& r, int32_t width, int32_t height, void* context) {
    auto* drawn = static_cast<SDrawn*>(context);
    drawn->ids.push_back(r.id);
    drawn->widths.push_back(width);
    drawn->heights.push_back(height);
    return drawn->error;
  }
  // Without pending set the requests would not be looked at. drawn_ keeps growing from call to
  // call, so a test that serves twice clears it in between.
  int32_t Serve(int32_t selector, std::vector<std::vector<uint8_t>> requests) {
    project_->pending = 1;
    project_->requests = std::move(requests);
    return ServePreviewRequests(&terminal_, &table_, selector, Draw, &drawn_);
  }

  CTerminal terminal_;
  fake::Monitor* monitor_ = nullptr;
  fake::Project* project_ = nullptr;
  CPreviewParamTable table_;
  SDrawn drawn_;
};

TEST_F(PreviewServe, SelectorsSkipRulesAndSizes) {
  // Request 7 is on demand, 8 has zero width and 9 is disabled, which leaves 1 and 10 for selector
  // 0.
  const auto requests = [] {
    return std::vector<std::vector<uint8_t>>{Request(1, 150, 600), Request(7, 300, 300, 1), Request(8, 0, 300),
                                             Request(9, 300, 300, 0, 1), Request(10, 100000, 50)};
  };
  EXPECT_EQ(Serve(0, requests()), 2);  // the on-demand request waits for its own call
  EXPECT_EQ(drawn_.ids, (std::vector<int32_t>{1, 10}));
  // Sizes are held between 200 and 8192: 150 x 600 becomes 200 x 600, and 100000 x 50 becomes 8192
  // x 200.
  EXPECT_EQ(drawn_.widths, (std::vector<int32_t>{200, 8192}));
  EXPECT_EQ(drawn_.heights, (std::vector<int32_t>{600, 200}));
  drawn_ = {};
  // Selector -1 takes the on-demand request as well, giving 1, 7 and 10; the zero width and the
  // disabled flag still exclude 8 and 9.
  EXPECT_EQ(Serve(-1, requests()), 3);
  drawn_ = {};
  // A positive selector picks the request with that id, even though it is on demand.
  EXPECT_EQ(Serve(7, requests()), 1);
  EXPECT_EQ(drawn_.ids, std::vector<int32_t>{7});
}

// The answer is the request's own record with some fields overwritten, so it keeps its length and
// its filler bytes.
TEST_F(PreviewServe, PictureGoesBackWithTimeIterationAndTableRange) {
  ASSERT_EQ(Serve(-1, {Request(4, 640, 480)}), 1);
  ASSERT_EQ(monitor_->records.size(), 1u);
  const std::vector<uint8_t>& back = monitor_->records[0];
  ASSERT_EQ(back.size(), 272u);
  EXPECT_EQ(At<int32_t>(back, 32), 12);
  EXPECT_EQ(At<double>(back, 56), 0.5);
  EXPECT_EQ(At<double>(back, 72), 280.0);  // from table entry 2
  EXPECT_EQ(At<double>(back, 80), 300.0);
  EXPECT_EQ(back[100], 0xAB);
  const auto& calls = monitor_->calls;
  // The slot23 pair encloses the pass: the call with 1 comes before everything else and the one
  // with 0 after it, which places slot41 in between.
  EXPECT_EQ(calls.front(), "slot23 1");
  EXPECT_EQ(calls.back(), "slot23 0");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "slot41"), calls.end());
}

TEST_F(PreviewServe, TableTravelsWhole) {
  const std::vector<uint8_t> block = table_.ToBytes();
  terminal_.SendPreviewTable(block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_EQ(monitor_->records.size(), 1u);
  EXPECT_EQ(monitor_->records[0], block);
  // Comparing six characters checks the slot alone and ignores whatever the recorded text holds
  // after it.
  EXPECT_EQ(monitor_->calls.back().substr(0, 6), "slot37");
}

TEST_F(PreviewServe, NoRequestsNoBusyAndADrawingErrorEndsThePass) {
  // With nothing pending the pass returns before it makes a single call on the monitor, so there
  // is no slot23 pair either.
  project_->pending = 0;
  EXPECT_EQ(ServePreviewRequests(&terminal_, &table_, -1, Draw, &drawn_), 0);
  EXPECT_TRUE(monitor_->calls.empty());
  drawn_.error = 1;
  // The first drawing fails, so request 2 is not tried, the count stays 0 and no record goes back.
  // The closing slot23 call must still be made, or the host would be left in the state set by the
  // opening one.
  EXPECT_EQ(Serve(-1, {Request(1, 300, 300), Request(2, 300, 300)}), 0);
  EXPECT_EQ(drawn_.ids, std::vector<int32_t>{1});
  EXPECT_NE(log_text().find("MakeImage returns 0\n"), std::string::npos);
  EXPECT_EQ(monitor_->calls.back(), "slot23 0");
  EXPECT_TRUE(monitor_->records.empty());
}



// Without the library's parameters the table goes to the host empty, and
// the host hears that the previews are ready.
TEST_F(PreviewServe, PreparedPreviewsSendTheTableAndTheReadyState) {
  PreparePreviews(&terminal_);
  ASSERT_NE(PreviewData.table, nullptr);
  EXPECT_EQ(PreviewData.table->Count(), 0);
  ASSERT_EQ(monitor_->records.size(), 1u);
  // The block has its full fixed size even with no entries in the table.
  EXPECT_EQ(monitor_->records[0].size(), PREVIEW_TABLE_BYTES);
  ASSERT_GE(monitor_->calls.size(), 3u);
  EXPECT_EQ(monitor_->calls.back(), "slot23 0");
  // PreviewData is global and outlives the test, so its table must be given up here.
  PreviewData.Free();
}

// ---- the drawing pass through the results library ----

struct SLibraryCalls {
  std::vector<std::pair<int32_t, int32_t>> ints;
  std::vector<double> curpar;  // id, own range, minimum, maximum
  int images = 0, updates = 0, binding_errors = 0;
  int32_t image_result = 1;
  double update_time = 0.0;
};
// The lambdas of FakeLibrary capture nothing, so what they record has to live in a global.
// PreviewPass clears it before each test.
SLibraryCalls g_library;

// Fills the library record with functions that count their calls and keep their arguments.
// MakeFishPreview is not among them; a test that takes that path sets its own.
SPreviewLibrary FakeLibrary(bool loaded) {
  SPreviewLibrary lib;
  lib.loaded = loaded;
  lib.report_binding_error = [](const char*, int) { ++g_library.binding_errors; };
  lib.set_v_int_arr = [](int32_t index, int32_t value) {
    g_library.ints.emplace_back(index, value);
    return value;
  };
  lib.set_v_flt_arr = [](int32_t, double value) { return value; };
  lib.SetCurPar2 = [](int32_t id, int32_t own, double lo, double hi) {
    // Assigned, not appended: only the latest call's arguments remain.
    g_library.curpar = {double(id), double(own), lo, hi};
    return 1;
  };
  lib.MakeImage = [] {
    ++g_library.images;
    return g_library.image_result;
  };
  lib.UpdateSolverData = [](SOLVER_DATA_UPDATE* update) {
    ++g_library.updates;
    g_library.update_time = update->run_time;
    return int32_t{1};
  };
  return lib;
}

// Runs passes through MakePreviewImage, which draws with the bound library instead of Draw. The
// table, the library, the first-call state and QVMONITOR are all process-wide, so both ends of a
// test put them back.
class PreviewPass : public PreviewServe {
 protected:
  void SetUp() override {
    PreviewServe::SetUp();
    g_library = {};
    preview_reset_first_call();
    // The variable chooses between the two drawing paths, so a value inherited from the shell must
    // not decide the test.
    unsetenv("QVMONITOR");
    // The table is only lent: the fixture owns it, and TearDown clears the pointer before the
    // fixture is destroyed.
    PreviewData.table = &table_;
  }
  void TearDown() override {
    PreviewData.table = nullptr;
    // The library was a local of the test body and is gone by now, so the bound pointer must be
    // dropped.
    preview_bind_library(nullptr);
    preview_reset_first_call();
    unsetenv("QVMONITOR");
    PreviewServe::TearDown();
  }
  int32_t Pass(int32_t selector, std::vector<std::vector<uint8_t>> requests) {
    project_->pending = 1;
    project_->requests = std::move(requests);
    return MakePreviewImage(&terminal_, selector);
  }
  // Returns the first value recorded for the index, so a later pass that sets it again goes
  // unnoticed here. -1 means that it was not set.
  int32_t IntSetting(int32_t index) const {
    for (const auto& [i, v] : g_library.ints)
      if (i == index) return v;
    return -1;
  }
};

// The second pass must stay silent: two calls give one binding error, and the monitor hears
// nothing from either.
TEST_F(PreviewPass, LibraryThatFailedToBindIsReportedOnceAndNothingIsDrawn) {
  const SPreviewLibrary lib = FakeLibrary(false);
  preview_bind_library(&lib);
  EXPECT_EQ(Pass(-1, {Request(1, 300, 300)}), 0);
  EXPECT_EQ(Pass(-1, {Request(1, 300, 300)}), 0);
  EXPECT_EQ(g_library.binding_errors, 1);
  EXPECT_TRUE(monitor_->calls.empty());
}

// With QVMONITOR the library draws the picture itself at the raised size,
// with the table's range; later passes hand it the current arrays first.
TEST_F(PreviewPass, MonitorPicturesAreDrawnWithTheirSettings) {
  setenv("QVMONITOR", "1", 1);
  const SPreviewLibrary lib = FakeLibrary(true);
  preview_bind_library(&lib);
  EXPECT_EQ(Pass(-1, {Request(3, 150, 600)}), 1);
  EXPECT_EQ(g_library.updates, 0);  // the first call goes straight to the requests
  EXPECT_EQ(g_library.images, 1);
  EXPECT_EQ(IntSetting(66), 1);
  EXPECT_EQ(IntSetting(70), 200);
  EXPECT_EQ(IntSetting(71), 600);
  EXPECT_EQ(IntSetting(104), 1);
  EXPECT_EQ(IntSetting(2), 0);
  EXPECT_EQ(IntSetting(5), 254);
  // The id 5 comes from byte 12 of the request, and the limits are the table's, not the request's
  // -7 and 7.
  EXPECT_EQ(g_library.curpar, (std::vector<double>{5, 0, 280, 300}));
  ASSERT_EQ(monitor_->records.size(), 1u);

  // Request 3 now fails, so request 4 is not reached: images goes from 1 to 2, and the one record
  // still there is from the first pass.
  g_library.image_result = 0;
  EXPECT_EQ(Pass(-1, {Request(3, 300, 300), Request(4, 300, 300)}), 0);
  EXPECT_EQ(g_library.updates, 1);
  EXPECT_EQ(g_library.update_time, 0.5);
  EXPECT_EQ(g_library.images, 2);  // the failure ends the pass
  EXPECT_NE(log_text().find("MakeImage returns 0\n"), std::string::npos);
  EXPECT_EQ(monitor_->records.size(), 1u);
}

// Without QVMONITOR the library's MakeFishPreview draws the view: the
// record carries the raised width and height (a 150 x 600 request is drawn
// at 200 x 600), the options and the mode; its answers 0 and -2 end the
// pass with the log lines of errors 1 and 2.
TEST_F(PreviewPass, ViewPicturesGoToMakeFishPreviewWithTheirDrawingRecord) {
  // Statics can be used in a lambda without a capture. They outlive the test, so drawn and answer
  // are set again below before use.
  static std::vector<PREVIEW_REQUEST> drawn;
  static int32_t answer = 1;
  static int32_t groupCounts = -1;
  drawn.clear();
  answer = 1;
  SPreviewLibrary lib = FakeLibrary(true);
  lib.MakeFishPreview = [](PREVIEW_GEOMETRY* g, PREVIEW_REQUEST* r) {
    drawn.push_back(*r);
    // The sum starts at -1, so a 0 proves that the function ran and found three empty groups.
    groupCounts = g->groups[0].count + g->groups[1].count + g->groups[2].count;
    return answer;
  };
  preview_bind_library(&lib);
  std::vector<uint8_t> contours = Request(3, 150, 600);
  const int16_t options[4] = {1, 7, 1, 0};  // offsets 44 (reserved), 46 (fit), 48 (mesh), 50 (interpolate)
  std::memcpy(&contours[44], options, sizeof options);
  const double density = 0.25;
  std::memcpy(&contours[64], &density, sizeof density);
  std::vector<uint8_t> isolines = Request(4, 300, 300);
  const int32_t mode = 1;
  // The integer at byte 4 is the mode; 1 here arrives as kind 1, while the first request keeps
  // Request's 0.
  std::memcpy(&isolines[4], &mode, sizeof mode);
  std::memcpy(&isolines[44], options, sizeof options);
  EXPECT_EQ(Pass(-1, {contours, isolines}), 2);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].param_id, 5);
  EXPECT_EQ(drawn[0].width, 200);
  EXPECT_EQ(drawn[0].height, 600);
  EXPECT_EQ(drawn[0].min_value, 280);  // the table's range
  EXPECT_EQ(drawn[0].max_value, 300);
  EXPECT_EQ(drawn[0].fit_to_section, 7);
  EXPECT_EQ(drawn[0].reserved, 1);
  EXPECT_EQ(drawn[0].draw_mesh, 1);
  EXPECT_EQ(drawn[0].interpolate, 0);
  EXPECT_EQ(drawn[0].vector_density, 0.25);
  EXPECT_EQ(drawn[0].kind, 0);
  EXPECT_EQ(drawn[1].kind, 1);
  EXPECT_EQ(drawn[1].interpolate, 1);  // isolines always interpolate
  EXPECT_EQ(groupCounts, 0);            // the host gave no view
  EXPECT_EQ(g_library.images, 0);
  EXPECT_EQ(log_text().find("MakeFishPreview"), std::string::npos);
  EXPECT_EQ(monitor_->records.size(), 2u);

  const struct {
    int32_t answer;
    const char* line;
  } failures[] = {{0, "MakeImage returns 0\n"}, {PREVIEW_NULL_POINTER, "Null pointer in MakeImage\n"}};
  // The log is not cleared between rounds, but the two lines differ, so the first round's line
  // cannot satisfy the second.
  for (const auto& f : failures) {
    monitor_->records.clear();
    answer = f.answer;
    EXPECT_EQ(Pass(-1, {Request(3, 300, 300)}), 0);
    EXPECT_NE(log_text().find(f.line), std::string::npos) << f.line;
    EXPECT_TRUE(monitor_->records.empty());
  }
}

// The field goes to the library under the project folder's pseudo name,
// after the run's support flag.
TEST_F(PreviewPass, SolverFieldIsLentUnderThePseudoFileName) {
  static std::u16string lent_name;
  static int32_t support = -1;
  static uint32_t record_version = 0;
  SPreviewLibrary lib = FakeLibrary(true);
  lib.set_QVSUPPORT = [](int32_t flag) { return support = flag; };
  lib.LoadFldFromSolver = [](const void* path, FLD_FROM_SOLVER* record) {
    // The path arrives as 16-bit characters whatever the width of wchar_t, hence the cast and the
    // u"" literal in the comparison.
    lent_name = static_cast<const char16_t*>(path);
    record_version = record->version;
    return int32_t{1};
  };
  EXPECT_EQ(LoadSolverField(L"C:\\Work\\Box", 1), 0);  // no library yet
  preview_bind_library(&lib);
  EXPECT_EQ(LoadSolverField(L"C:\\Work\\Box", 1), 1);
  // Each backslash becomes a question mark, the colon stays, and "?output" is appended.
  EXPECT_EQ(lent_name, u"C:?Work?Box?output");
  EXPECT_EQ(support, 1);
  EXPECT_EQ(record_version, FLD_FROM_SOLVER_VERSION);
  // Binding keeps a pointer to lib, so this change takes effect without binding again.
  lib.loaded = false;
  EXPECT_EQ(LoadSolverField(L"C:\\Work\\Box", 0), 0);
  EXPECT_EQ(UpdateSolverField(), 0);
}

}  // namespace

namespace {

// A view of the host: items with counts that may not match their bytes.
class FakeGeometry : public qv::ComObject<IQVPreviewGeometry> {
 public:
  // The counts are what the item claims and bytes is what it delivers; a test sets them apart to
  // make a damaged item.
  struct SItem {
    int32_t vertices, elements;
    uint32_t bytes;
  };
  std::vector<SItem> items[3];
  // 144 bytes are the whole record: 72, 24 and 48 for its three parts. A negative value means that
  // the view has no record.
  int32_t viewBytes = 144;

  HRESULT GetItemCount(int32_t group, int32_t* count) override {
    *count = static_cast<int32_t>(items[group].size());
    return S_OK;
  }
  HRESULT GetItem(int32_t group, int32_t item, int32_t* nv, int32_t* nt, VARIANT* bytes) override {
    const SItem& it = items[group][size_t(item)];
    *nv = it.vertices;
    *nt = it.elements;
    std::vector<uint8_t> data(it.bytes);
    // Each byte holds its own position, modulo 256, so a copy taken from the wrong offset shows in
    // its first byte.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    return Put(bytes, data);
  }
  HRESULT GetView(VARIANT* record) override {
    if (viewBytes < 0) return S_OK;  // none
    std::vector<uint8_t> data(static_cast<size_t>(viewBytes));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(200 - i % 100);
    return Put(record, data);
  }

 private:
  // Ownership of the new array passes to the caller along with the VARIANT. An empty array is
  // still created, but the copy is skipped because an empty vector's data pointer may be null.
  static HRESULT Put(VARIANT* v, const std::vector<uint8_t>& data) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
    if (!data.empty()) std::memcpy(a->pvData, data.data(), data.size());
    V_VT(v) = VT_ARRAY | VT_UI1;
    V_ARRAY(v) = a;
    return S_OK;
  }
};

class GeometryProject : public fake::Project {
 public:
  explicit GeometryProject(IUnknown* monitor) : fake::Project(monitor) {}
  HRESULT GetPreviewGeometry(const std::vector<uint8_t>& key, IUnknown** geometry) override {
    keys.push_back(key);
    *geometry = view;
    // The receiver gets a reference of its own to release. The test keeps the one from new, and a
    // null view is handed out with S_OK.
    if (view != nullptr) view->AddRef();
    return S_OK;
  }
  FakeGeometry* view = nullptr;
  std::vector<std::vector<uint8_t>> keys;
};

TEST(CPreview, ViewGeometryIsCopiedOnlyWhenCountsMatchItsBytes) {
  auto* monitor = new fake::Monitor;
  auto* project = new GeometryProject(monitor);
  CTerminal terminal;
  ASSERT_EQ(terminal.Connect(project), 1);
  uint8_t key[128];
  for (int i = 0; i < 128; ++i) key[i] = uint8_t(i);
  SPreviewGeometry geometry;
  EXPECT_EQ(GetPreviewGeometry(&terminal, key, &geometry), 0);  // no view
  project->view = new FakeGeometry;
  // A vertex takes 12 bytes and an element 24, so 4 vertices and 2 elements need 48 + 48 = 96
  // bytes.
  project->view->items[0] = {{4, 2, 4 * 12 + 2 * 24}};
  // An item with no vertices and no bytes is consistent and is kept, so group 2 has two items.
  project->view->items[2] = {{0, 0, 0}, {3, 0, 36}};
  ASSERT_EQ(GetPreviewGeometry(&terminal, key, &geometry), 1);
  EXPECT_EQ(project->keys.back(), std::vector<uint8_t>(key, key + 128));
  ASSERT_EQ(geometry.groups[0].size(), 1u);
  EXPECT_EQ(geometry.groups[0][0]->pointCount, 4);
  EXPECT_EQ(geometry.groups[0][0]->lineCount, 2);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(geometry.groups[0][0]->points)[47], 47);
  EXPECT_EQ(static_cast<const uint8_t*>(geometry.groups[0][0]->lines)[0], 48);  // elements follow the vertices
  EXPECT_EQ(geometry.groups[2].size(), 2u);
  EXPECT_TRUE(geometry.hasView);
  EXPECT_EQ(geometry.viewMiddle[0], 200 - 72);
  // The first row needs 5 * 12 + 2 * 24 = 108 bytes but has 96; the second needs 72 and has 48.
  // The overflow row needs about 77 billion bytes and has none. In the last row the item is right
  // and only the view record is short.
  const struct { const char* id; int32_t nv, nt; uint32_t bytes; int32_t view; } bad[] = {
      {"more vertices than bytes", 5, 2, 96, 144},
      {"fewer bytes than elements", 0, 3, 48, 144},
      {"negative count", -1, 0, 0, 144},
      {"counts whose bytes overflow 32 bits", 0x7FFFFFFF, 0x7FFFFFFF, 0, 144},
      {"short view record", 1, 0, 12, 100}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.id);
    project->view->items[0] = {{c.nv, c.nt, c.bytes}};
    project->view->viewBytes = c.view;
    EXPECT_EQ(GetPreviewGeometry(&terminal, key, &geometry), 0);
    // Group 2 still holds good items in every round, yet it must come back empty: a failure
    // discards the whole geometry, including what the earlier successful call left in it.
    EXPECT_TRUE(geometry.groups[0].empty());
    EXPECT_TRUE(geometry.groups[2].empty());
  }
  project->view->items[0] = {{1, 0, 12}};
  // A missing view record is accepted, unlike a short one: the items are copied and hasView is
  // false.
  project->view->viewBytes = -1;
  ASSERT_EQ(GetPreviewGeometry(&terminal, key, &geometry), 1);
  EXPECT_FALSE(geometry.hasView);
  project->view->Release();
  project->view = nullptr;
  terminal.Disconnect();
  project->Release();
  monitor->Release();
}

// The view's items and its record reach MakeFishPreview as the library's
// records: the triangles and segments of each item, the axes, the origin
// and the domain box from the three parts of the view record.
TEST(CPreview, ViewGoesToMakeFishPreviewAsItsRecords) {
  auto* monitor = new fake::Monitor;
  auto* project = new GeometryProject(monitor);
  CTerminal terminal;
  ASSERT_EQ(terminal.Connect(project), 1);
  project->view = new FakeGeometry;
  project->view->items[1] = {{6, 2, 6 * 12 + 2 * 24}};
  static PREVIEW_GEOMETRY seen;
  static std::vector<float> firstVertices, firstSegments;
  SPreviewLibrary lib;
  lib.loaded = true;
  lib.MakeFishPreview = [](PREVIEW_GEOMETRY* g, PREVIEW_REQUEST*) {
    // This copies the item pointers, not the items. The floats are therefore copied below, while
    // the call still guarantees that they exist.
    seen = *g;
    // With any other count the vectors stay empty and the size checks below fail, instead of a bad
    // pointer being followed.
    const PREVIEW_ITEM* it = g->groups[1].count == 1 ? g->groups[1].items[0] : nullptr;
    if (it != nullptr) {
      firstVertices.assign(it->vertices, it->vertices + 3 * it->vertex_count);
      firstSegments.assign(it->segments, it->segments + 6 * it->segment_count);
    }
    return int32_t{1};
  };
  // A first call goes straight to the requests, so the pass does not need UpdateSolverData, which
  // this library leaves unset.
  preview_reset_first_call();
  unsetenv("QVMONITOR");
  preview_bind_library(&lib);
  project->pending = 1;
  std::vector<uint8_t> request(272, 0);
  const int32_t ints[11] = {1, 0, 0, 5, 0, 0, 0, 0, 0, 300, 300};
  std::memcpy(request.data(), ints, sizeof ints);
  project->requests = {request};
  EXPECT_EQ(MakePreviewImage(&terminal, -1), 1);
  EXPECT_EQ(seen.groups[0].count, 0);
  EXPECT_EQ(seen.groups[2].count, 0);
  // Three floats for each of 6 vertices make 18, and six floats for each of 2 segments make 12.
  ASSERT_EQ(firstVertices.size(), 18u);
  ASSERT_EQ(firstSegments.size(), 12u);
  uint8_t bytes[4];
  // The floats were filled with a byte pattern, so the raw byte is compared: 6 * 12 = 72 is where
  // the elements begin.
  std::memcpy(bytes, &firstSegments[0], 4);
  EXPECT_EQ(bytes[0], 72);  // the elements follow the six vertices
  // The fake's view record holds 200 - i % 100 at byte i.
  uint8_t axes[72], origin[24], box[48];
  // The 144 bytes split into axes at 0 to 71, origin at 72 to 95 and box at 96 to 143. The box's
  // last byte is number 143, hence 200 - 43.
  std::memcpy(axes, seen.axes, 72);
  std::memcpy(origin, seen.origin, 24);
  std::memcpy(box, seen.domain_box, 48);
  EXPECT_EQ(axes[0], 200);
  EXPECT_EQ(origin[0], 200 - 72);
  EXPECT_EQ(box[0], 200 - 96);
  EXPECT_EQ(box[47], 200 - 43);
  preview_bind_library(nullptr);
  preview_reset_first_call();
  project->view->Release();
  project->view = nullptr;
  terminal.Disconnect();
  project->Release();
  monitor->Release();
}

}  // namespace
