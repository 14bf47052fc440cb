// The drawing of cut plots, surface plots and 3D profiles: the requests
// they make of the results library (a scripted stand-in behind the
// document's binding), the regions and items they visit, the uniform
// fill, cancellation, a library whose portions fail, and a cut plot of a
// loaded field drawn through the regeneration.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/runtime/m_alloc.h"
#include "host/cad/post_controls_server.h"
#include "platform/gfx/gfx.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/null_project.h"
#include "post/document/results_fixture.h"
#include "post/render/gl_view_fixture.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/plots/post_automation.h"
#include "post/render/CMediaData.h"
#include "post/render/COpenGL.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"
#include "post/render/gl_recorder.h"
#include "support/field_fixture.h"
#include "viewer/section_records.h"

namespace {

using qv::host::post_controls_calls;

// ---- a scripted results library behind the document's binding ----

struct SSeenRequest {
  // A shallow copy: the pointers inside it may not outlive the call, so the parameter names, face
  // ids and first triangle's normals that the tests check are copied out separately.
  SECTION_COORDINATES r;
  std::u16string fill, iso;
  std::vector<int32_t> faceIds;
  int8_t firstNormalMode = 0;
  float firstNormal[9] = {};
};

struct SFakeLibrary {
  std::vector<SSeenRequest> requests;
  // Indexed by the order of the requests; {0, 0} makes the first two fail and leaves later ones to
  // succeed.
  std::vector<int32_t> results;    // SetCoordinates' answer per call (1 when not given)
  bool failPortions = false;       // GetPortion fails and never sets its last flag
  int32_t portionCalls = 0, freeCalls = 0;
  SECTION_PORTION* bands = nullptr;  // handed out by the one portion of a request
};
// The library's entry points are plain functions without a context argument, so the fakes find the
// running test's state here. Install sets it, and Uninstall clears it.
SFakeLibrary* g_fake = nullptr;

// Records the request before answering, so refused requests are counted as well. A null parameter
// name is recorded as an empty string, and the first triangle is read only when the count says
// there is one.
int32_t FakeSetCoordinates(SECTION_COORDINATES* r) {
  SSeenRequest seen{*r, r->fill_param ? r->fill_param : u"", r->iso_param ? r->iso_param : u"", {}, 0, {}};
  const auto* ids = static_cast<const int32_t*>(r->face_ids.items);
  if (ids != nullptr) seen.faceIds.assign(ids, ids + r->face_ids.count);
  if (r->triangle_count > 0) {
    seen.firstNormalMode = r->plot_triangles[0].normal_mode;
    std::copy(r->plot_triangles[0].vertex_normals, r->plot_triangles[0].vertex_normals + 9, seen.firstNormal);
  }
  g_fake->requests.push_back(seen);
  // The request was just added, so the first call looks at results[0].
  const size_t i = g_fake->requests.size() - 1;
  return i < g_fake->results.size() ? g_fake->results[i] : 1;
}

// On success the whole answer comes as one portion with the last flag set, so a request costs one
// call. On failure the bands and, before the 50th call, the last flag stay as the caller left
// them.
int32_t FakeGetPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines, int32_t* last) {
  ++g_fake->portionCalls;
  *isolines = nullptr;
  if (g_fake->failPortions) {
    // Without the mend the drawing would ask for ever; stop it after 50.
    if (g_fake->portionCalls >= 50) *last = 1;
    return 0;
  }
  *progress = 1.0;
  *bands = g_fake->bands;
  *last = 1;
  return 1;
}

void FakeFreeCoordinates() { ++g_fake->freeCalls; }

// A faces database of items with the given states.
class ItemsDB : public qvtest::NullGeometryDB {
 public:
  explicit ItemsDB(std::vector<int32_t> states) : m_states(std::move(states)) {}
  HRESULT Initialize(IMonitor*, int16_t) override { return S_OK; }
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(m_states.size());
    return S_OK;
  }
  // The index is the item's position in the list given to the constructor, and the state decides
  // which regions draw that item.
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    if (index < 0 || index >= static_cast<int32_t>(m_states.size())) return E_INVALIDARG;
    *status = m_states[static_cast<size_t>(index)];
    return S_OK;
  }

 private:
  std::vector<int32_t> m_states;
};

class ItemsProject : public qvtest::FakeProject {
 public:
  ItemsDB* faces = nullptr;  // one reference, handed out with another
  ~ItemsProject() override {
    if (faces != nullptr) faces->Release();
  }
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* ready) override {
    // Without a database the call fails, which lets a test ask for the host's geometry from a
    // project that has none.
    if (faces == nullptr) return E_FAIL;
    // The caller receives a reference of its own; the project's own one is released in the
    // destructor.
    faces->AddRef();
    *database = faces;
    *ready = 1;
    return S_OK;
  }
};

// A buffer with one triangle in the plane z = 0.5 over the unit square's
// corner, with vertex normals (0, 0, 1), (0, 1, 0), (1, 0, 0).
CTessData PlaneItem() {
  CTessData buffer;
  // Counts vertices, not floats: 3 vertices of three coordinates each fill the 9 floats of X and
  // of N.
  buffer.nX = 3;
  buffer.X = static_cast<float*>(m_malloc(9 * sizeof(float), 0));
  buffer.N = static_cast<float*>(m_malloc(9 * sizeof(float), 0));
  // The three normals differ so that a request carrying all of them can be told from one carrying
  // a single normal for the triangle.
  const float x[9] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f}, n[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  std::copy(x, x + 9, buffer.X);
  std::copy(n, n + 9, buffer.N);
  return buffer;
}

// Bit m stands for PlotMode[m], as Media unpacks it: kC | kI is 3 and switches on modes 0 and 1.
enum ModeBits { kC = 1, kI = 2, kV = 4, kM = 8 };

// The GL surface and view of the document, with a progress bar.
class SectionDisplayTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // Sends the journal to the test's folder, where Journal reads it back.
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    window_ = CreateMessageWindow(qvtest::QuietWindow, nullptr);
    dc_ = CreateWindowSurface(window_, 64, 64);
    ASSERT_NE(dc_, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd));
    context_ = wglCreateContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    view_->m_glDeviceContext = dc_;
    view_->m_glContext = context_;
    qv::host::set_post_controls_script({});
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    doc_->CComponent::StartProgress();
    // Cleared after the progress bar has started, so ProgressTexts holds only what the test itself
    // causes.
    qv::host::clear_post_controls_calls();
    // Lines that are lifted off their surface are offset by 0.00025 of this diagonal, here 0.001.
    doc_->m_boxDiagonal = 4.0f;
    settings().contoursParam = L"fill-guid";
    settings().isolinesParam = L"iso-guid";
    // The level counts 10, 7 and 5 and the three parameter names all differ, so a request shows
    // which group of settings it was filled from.
    settings().contoursLevels = 10;
    settings().isolinesCount = 7;
    settings().isolinesFlag = 0;
    settings().profile3DLevels = 5;
    settings().profile3DParam = L"relief-guid";
    settings().profile3DScale = 0.5;
    settings().profile3DFlag = 0;
  }
  // The fakes are taken out while the link still exists, and the view is destroyed while its
  // context is still current. The base class comes last because the plots and the link belong to
  // its document.
  void TearDown() override {
    if (g_fake != nullptr) Uninstall();
    view_.reset();
    wglMakeCurrent(nullptr, nullptr);
    if (context_ != nullptr) wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    qv::host::set_post_controls_script({});
    ResultsDocTest::TearDown();
  }

  // Keeps the real entry points so that Uninstall can put them back; calling it twice in one test
  // would save the fakes as the originals.
  void Install() {
    g_fake = &fake_;
    saved_[0] = reinterpret_cast<void*>(link_->SetCoordinates);
    saved_[1] = reinterpret_cast<void*>(link_->GetPortion);
    saved_[2] = reinterpret_cast<void*>(link_->FreeCoordinates);
    link_->SetCoordinates = FakeSetCoordinates;
    link_->GetPortion = FakeGetPortion;
    link_->FreeCoordinates = FakeFreeCoordinates;
  }
  void Uninstall() {
    link_->SetCoordinates = reinterpret_cast<PFN_SetCoordinates>(saved_[0]);
    link_->GetPortion = reinterpret_cast<PFN_GetPortion>(saved_[1]);
    link_->FreeCoordinates = reinterpret_cast<PFN_FreeCoordinates>(saved_[2]);
    g_fake = nullptr;
  }

  CQVPostViewSettings& settings() { return view_->Settings(); }
  COpenGL& scene() { return doc_->m_scene; }

  // A region's display record with the given modes and one item per
  // entry of `items` (true: the plane triangle, false: empty).
  static CMediaData* Media(int modes, const std::vector<bool>& items = {true}) {
    auto* media = new CMediaData;
    for (int m = 0; m < 4; ++m) media->PlotMode[m] = (modes >> m) & 1;
    // The position in `items` becomes the item index, so an empty entry still takes up its place.
    for (size_t i = 0; i < items.size(); ++i) media->SetItem(items[i] ? PlaneItem() : CTessData(), static_cast<int32_t>(i));
    return media;
  }
  // A plot of the document's map of its kind, named `name`.
  template <class Plot>
  Plot* Add(const wchar_t* name) {
    Plot* plot = CreatePostFeature<Plot>();
    plot->name = name;
    // Without the host's geometry a cut plot draws item 0 of its regions and asks for no faces
    // database.
    plot->useSWGeometry = 0;
    // Being in the document's map is what lets the drawing methods find the plot by its name.
    doc_->MapOfKind(Plot::kKind)->SetAt(name, plot);
    return plot;
  }
  template <class Plot>
  Plot* AddPlanePlot(const wchar_t* name) {
    Plot* plot = Add<Plot>(name);
    CRefItemEx* plane = CRefItemEx::CreateObject();
    // The normal is deliberately not of unit length: a request must carry the 2 as given, while an
    // offset along the normal must not be doubled by it.
    plane->normal[2] = 2.0;
    plane->axis[0] = 1.0;
    plane->origin[2] = 0.5;
    // Multiplies the profile scale of the settings: 3.0 * 0.5 gives the 1.5 expected in a
    // profile's request.
    plane->scale = 3.0;
    plot->AddReference(plane);
    return plot;
  }
  std::vector<std::string> ProgressTexts() const {
    std::vector<std::string> texts;
    // The prefix with its trailing space is 13 characters long, so substr(13) leaves the bare
    // text.
    for (const std::string& call : post_controls_calls())
      if (call.rfind("ProgressText ", 0) == 0) texts.push_back(call.substr(13));
    return texts;
  }
  std::string Journal() const { return Read("global_qvpost.txt"); }

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  std::unique_ptr<CModelView> view_;
  SFakeLibrary fake_;
  void* saved_[3] = {};
};

// ---- the request per kind ----

struct SRoleCase {
  const char* name;
  int kind;  // 0 cut, 1 surface, 9 profile
  int modes;
  bool interpolate = true;
  bool background = false;
  bool follow = false;  // isolines follow the contours (profile: the profile follows them)
  int32_t surfaceOption = 0;
  // expected
  int32_t sectionKind, bodyFilter, keepNormals, interpolateRole, profileMode, fillOn, fillLevels;
  int32_t isoOn, isoLevels, hasDirection, geometryOnly, offsetLines;
  int8_t normalMode;
  std::u16string fill, iso;
};

class RequestRoles : public SectionDisplayTest, public ::testing::WithParamInterface<SRoleCase> {};

TEST_P(RequestRoles, TheRequestCarriesThePlotsRoles) {
  const SRoleCase& c = GetParam();
  Install();
  // The one `follow` flag goes to a different setting by kind: for cut and surface plots the
  // isolines follow the contours, for a profile the profile itself does.
  settings().isolinesFlag = c.follow && c.kind != 9 ? 1 : 0;
  settings().profile3DFlag = c.follow && c.kind == 9 ? 1 : 0;
  CQVPostPlot* plot = nullptr;
  CQVPostGeomPlot* geometry = nullptr;
  if (c.kind == 0) {
    auto* cut = AddPlanePlot<CQVPostCutPlot>(L"P");
    cut->drawSurface = c.background ? 1 : 0;
    cut->showBoundaryLayer = 1;
    // Set on the cut as well, to show that it does not reach the request: grid_step stays 0 for a
    // cut and is 0.25 for a profile.
    cut->spacing = 0.25;
    plot = cut;
    geometry = cut;
  } else if (c.kind == 1) {
    auto* surface = Add<CQVPostSurfacePlot>(L"P");
    surface->drawSurface = c.background ? 1 : 0;
    surface->surfaceOption = c.surfaceOption;
    surface->showBoundaryLayer = 1;
    plot = surface;
    geometry = surface;
  } else {
    auto* profile = AddPlanePlot<CQVPost3DProfilePlot>(L"P");
    profile->showBoundaryLayer = 1;
    profile->spacing = 0.25;
    plot = profile;
    geometry = profile;
  }
  plot->interpolateResults = c.interpolate ? 1 : 0;
  // A surface plot gets an empty item, because it names its faces by id and its request carries no
  // triangles.
  CMediaData* media = Media(c.modes, {c.kind != 1});
  // All kinds get these two values, but they are expected as face ids in a surface plot's request
  // and nowhere else.
  media->values.Append(4);
  media->values.Append(7);
  // The region's key 1 comes back as the request's cell_domain.
  geometry->SetMedia(1, media);
  if (c.kind == 0) {
    EXPECT_EQ(scene().SetCutPlotCoordinates(L"P", view_.get()), 1);
  }
  if (c.kind == 1) {
    EXPECT_EQ(scene().SetSurfPlotCoordinates(L"P", view_.get()), 1);
  }
  if (c.kind == 9) {
    EXPECT_EQ(scene().SetProfile3DCoordinates(L"P", view_.get()), 1);
  }
  ASSERT_EQ(fake_.requests.size(), 1u);
  const SSeenRequest& seen = fake_.requests[0];
  const SECTION_COORDINATES& r = seen.r;
  EXPECT_EQ(r.section_kind, c.sectionKind);
  EXPECT_EQ(r.body_filter, c.bodyFilter);
  EXPECT_EQ(r.keep_normals, c.keepNormals);
  EXPECT_EQ(r.cell_domain, 1);
  EXPECT_EQ(r.interpolate, c.interpolateRole);
  // The boundary layer is switched on for all three kinds; a surface plot's request leaves it out.
  EXPECT_EQ(r.near_wall_profile, c.kind == 1 ? 0 : 1);
  EXPECT_EQ(r.profile_mode, c.profileMode);
  EXPECT_DOUBLE_EQ(r.profile_scale, c.kind == 9 ? 3.0 * 0.5 : 0.1);
  EXPECT_EQ(r.fill_on, c.fillOn);
  EXPECT_EQ(r.fill_levels, c.fillLevels);
  EXPECT_EQ(seen.fill, c.fill);
  EXPECT_EQ(r.iso_on, c.isoOn);
  EXPECT_EQ(r.iso_levels, c.isoLevels);
  EXPECT_EQ(seen.iso, c.iso);
  EXPECT_EQ(r.has_direction, c.hasDirection);
  if (c.hasDirection) {
    EXPECT_EQ(r.direction[2], 2.0);
  }
  EXPECT_EQ(r.geometry_only, c.geometryOnly);
  EXPECT_EQ(r.offset_lines, c.offsetLines);
  EXPECT_FLOAT_EQ(r.line_offset, c.offsetLines ? 4.0f * 0.00025f : 0.0f);
  EXPECT_FLOAT_EQ(r.grid_step, c.kind == 9 ? 0.25f : 0.0f);
  EXPECT_EQ(r.triangle_count, c.kind == 1 ? 0 : 1);
  if (c.kind != 1) {
    EXPECT_EQ(seen.firstNormalMode, c.normalMode);
  }
  if (c.kind == 0) {
    // A cut sends one normal for the triangle, so the places of the second and third are zero
    // although the item holds (0, 1, 0) and (1, 0, 0) there.
    EXPECT_EQ(std::vector<float>(seen.firstNormal + 3, seen.firstNormal + 9), std::vector<float>(6, 0.0f));
  }
  if (c.kind == 9) {
    // Index 4 is the y part of the second vertex's normal (0, 1, 0), which arrives only if the
    // vertex normals are passed on.
    EXPECT_EQ(seen.firstNormal[4], 1.0f) << "the three vertex normals";
  }
  const std::vector<int32_t> ids = c.kind == 1 ? std::vector<int32_t>{4, 7} : std::vector<int32_t>{};
  EXPECT_EQ(seen.faceIds, ids);
  EXPECT_EQ(fake_.freeCalls, 1);
}

// The second line of each case follows the order of the expected fields. In the first case the
// isolines follow the contours, so they take 10 levels and fill-guid instead of 7 and iso-guid.
// The uniform fill is on with 0 levels and geometry_only set. Without interpolation a cut's
// isolines are off, while a profile still asks for interpolation and keeps them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RequestRoles,
    ::testing::Values(
        SRoleCase{"CutContoursIsolinesFollowing", 0, kC | kI, true, false, true, 0,
                  1, 0, 0, 1, 0, 1, 10, 1, 10, 1, 0, 1, 1, u"fill-guid", u"fill-guid"},
        SRoleCase{"CutIsolinesWithoutInterpolation", 0, kI, false, false, false, 0,
                  1, 0, 0, 0, 0, 0, 10, 0, 7, 1, 0, 0, 1, u"fill-guid", u"iso-guid"},
        SRoleCase{"CutUniformFillUnderIsolines", 0, kI, true, true, false, 0,
                  1, 0, 0, 1, 0, 1, 0, 1, 7, 1, 1, 1, 1, u"fill-guid", u"iso-guid"},
        SRoleCase{"SurfaceOfChosenFaces", 1, kC, true, false, false, 0,
                  2, -1, 1, 1, 0, 1, 10, 0, 7, 0, 0, 1, 0, u"fill-guid", u"iso-guid"},
        SRoleCase{"SurfaceOfAllWalls", 1, kC | kI, true, false, true, 1,
                  3, -1, 1, 1, 0, 1, 10, 1, 10, 0, 0, 1, 0, u"fill-guid", u"fill-guid"},
        SRoleCase{"ProfileOwnParameter", 9, kC | kI, false, false, false, 0,
                  1, 0, 1, 1, 1, 1, 5, 1, 5, 1, 0, 1, -1, u"relief-guid", u"relief-guid"},
        SRoleCase{"ProfileFollowingTheContours", 9, kC, false, false, true, 0,
                  1, 0, 1, 1, 1, 1, 10, 0, 10, 1, 0, 1, -1, u"fill-guid", u"fill-guid"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- regions and items ----

TEST_F(SectionDisplayTest, HostGeometryDrawsTheItemsOfEachRegionAndRegionTwoOnlyWithIt) {
  Install();
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"P");
  const std::vector<bool> five(5, true);
  for (int32_t key : {0, 1, 2}) cut->SetMedia(key, Media(kC, five));
  // Returns region and item of the requests so far and empties the list, so the two drawings are
  // compared separately.
  auto seen = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const SSeenRequest& s : fake_.requests) out.emplace_back(s.r.cell_domain, s.r.body_filter);
    fake_.requests.clear();
    return out;
  };
  // The regions come in the media map's own order.
  auto inMapOrder = [&](const std::map<int32_t, std::vector<int32_t>>& items) {
    std::vector<std::pair<int32_t, int32_t>> out;
    // Regions missing from `items` are skipped, which is how the first expectation says that
    // region 2 is not drawn.
    for (const auto& [key, media] : cut->medias.entries())
      if (items.count(key) != 0)
        for (int32_t item : items.at(key)) out.emplace_back(key, item);
    return out;
  };
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  // Each region holds five items, yet only item 0 is requested, and region 2 is not visited at
  // all.
  EXPECT_EQ(seen(), inMapOrder({{0, {0}}, {1, {0}}})) << "without the host's geometry";

  // Items of states 0, 1, 3, 2, 0: regions 0 and 2 take kind 0, region 1
  // kinds 1 and 3; kind 2 is never drawn.
  auto* project = new ItemsProject;
  project->folder = qv::to_stored_path(folder_);
  project->faces = new ItemsDB({0, 1, 3, 2, 0});
  doc_->SetProject(project);
  cut->useSWGeometry = 1;
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  // With the host's geometry body_filter carries the item's index: state 0 sits at indices 0 and
  // 4, so regions 0 and 2 both ask for these two, and region 1 asks for 1 and 2.
  EXPECT_EQ(seen(), inMapOrder({{0, {0, 4}}, {1, {1, 2}}, {2, {0, 4}}}));
}

TEST_F(SectionDisplayTest, ACutPlotWithoutFacesDatabaseOrPlaneDrawsNothingAndFails) {
  Install();
  // The missing plane and the missing database are two separate reasons to fail; either ends the
  // drawing before a request is made.
  auto* cut = Add<CQVPostCutPlot>(L"P");  // no plane
  cut->SetMedia(0, Media(kC));
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 0);
  EXPECT_FALSE(view_->HoldsResults());
  cut->useSWGeometry = 1;  // the fake project has no faces database
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 0);
  EXPECT_TRUE(fake_.requests.empty());
  EXPECT_NE(Journal().find("SetCutPlotCoordinates 0."), std::string::npos);
  EXPECT_EQ(scene().SetCutPlotCoordinates(L"Nonsense", view_.get()), 0);
  EXPECT_EQ(scene().SetSurfPlotCoordinates(L"Nonsense", view_.get()), 0);
  EXPECT_EQ(scene().SetProfile3DCoordinates(L"Nonsense", view_.get()), 0);
}

// ---- the uniform fill ----

TEST_F(SectionDisplayTest, TheUniformFillComesFromTheLibraryOrDirectlyWithTheHostsGeometry) {
  Install();
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"P");
  cut->drawSurface = 1;
  cut->solidColor = 0x00FF00;  // green
  // Contours are off and drawSurface is on: this combination gives the uniform fill instead of
  // coloured bands.
  cut->SetMedia(0, Media(kI));
  // One quad in the one band of a uniform fill.
  std::vector<SECTION_PORTION> bands(1);
  float quad[12] = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
  bands[0].quads = c_array{1, quad, 1};
  fake_.bands = bands.data();
  {
    GLRecorder recorder;
    EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
    ASSERT_EQ(fake_.requests.size(), 1u);
    EXPECT_EQ(fake_.requests[0].r.geometry_only, 1);
    // The COLORREF 0x00FF00 has green in its middle byte, which becomes (0, 1, 0) as floats.
    EXPECT_EQ(recorder.Named("glColor3f").at(0).args, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(recorder.Count("glColor3fv"), 0) << "no palette colours";
    EXPECT_EQ(recorder.Named("glBegin").at(0).args[0], GL_QUADS);
  }
  fake_.requests.clear();
  auto* project = new ItemsProject;
  project->folder = qv::to_stored_path(folder_);
  project->faces = new ItemsDB({0});
  doc_->SetProject(project);
  cut->useSWGeometry = 1;
  GLRecorder recorder;
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  ASSERT_EQ(fake_.requests.size(), 1u);
  // Here the drawing paints the item's own triangle itself, so the library is asked for neither
  // geometry nor fill, just for the isolines.
  EXPECT_EQ(fake_.requests[0].r.geometry_only, 0);
  EXPECT_EQ(fake_.requests[0].r.fill_on, 0);
  const auto names = recorder.Names();
  const auto begin = std::find(names.begin(), names.end(), "glBegin");
  ASSERT_NE(begin, names.end());
  // The colour has to be set directly before the triangles, with no other call in between that
  // could change it.
  EXPECT_EQ(*(begin - 1), "glColor3f");
  EXPECT_EQ(recorder.Named("glBegin").at(0).args[0], GL_TRIANGLES);
  EXPECT_EQ(recorder.Vertices().size(), 3u) << "the item's triangle, in the background colour";
}

// ---- failures and cancellation ----

TEST_F(SectionDisplayTest, PortionsThatKeepFailingEndAtTheFirstAndTheNextRegionStillDraws) {
  Install();
  fake_.failPortions = true;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"P");
  cut->SetMedia(0, Media(kC));
  cut->SetMedia(1, Media(kC));
  // A failing portion does not make the drawing fail: it still answers 1, and the failure shows in
  // the progress text and in the count of portions.
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  EXPECT_EQ(fake_.requests.size(), 2u);
  EXPECT_EQ(fake_.portionCalls, 2) << "one failing call per request";
  EXPECT_EQ(fake_.freeCalls, 2);
  const auto texts = ProgressTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1 \tColoring...   failed."), texts.end());
  EXPECT_EQ(scene().m_drawStats[L"P"].portions, 0);
}

struct SSetFailureCase {
  const char* name;
  int kind;
  size_t requests;  // made before the drawing ends
};

class SetCoordinatesFails : public SectionDisplayTest, public ::testing::WithParamInterface<SSetFailureCase> {};

TEST_P(SetCoordinatesFails, ACutPlotGoesOnWithTheNextRegionASurfacePlotEnds) {
  Install();
  // Both possible requests are refused, so the number made shows whether the drawing went on: 2
  // for a cut plot, 1 for a surface plot.
  fake_.results = {0, 0};
  CQVPostGeomPlot* geometry = nullptr;
  if (GetParam().kind == 0) geometry = AddPlanePlot<CQVPostCutPlot>(L"P");
  else geometry = Add<CQVPostSurfacePlot>(L"P");
  geometry->SetMedia(0, Media(kC));
  geometry->SetMedia(1, Media(kC));
  const int result = GetParam().kind == 0 ? scene().SetCutPlotCoordinates(L"P", view_.get())
                                          : scene().SetSurfPlotCoordinates(L"P", view_.get());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fake_.requests.size(), GetParam().requests);
  // A refused request is freed like an accepted one, so the two counts must match.
  EXPECT_EQ(fake_.freeCalls, static_cast<int32_t>(GetParam().requests));
  EXPECT_EQ(fake_.portionCalls, 0);
  const auto texts = ProgressTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1 \tPreparing to color...   failed."), texts.end());
  // The view must not be left holding the results after a failure.
  EXPECT_FALSE(view_->HoldsResults());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetCoordinatesFails,
                         ::testing::Values(SSetFailureCase{"Cut", 0, 2}, SSetFailureCase{"Surface", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionDisplayTest, ACancelledDrawingStillFreesItsRequestAndAnswersZero) {
  Install();
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"P");
  cut->SetMedia(0, Media(kC));
  cut->SetMedia(1, Media(kC));
  qv::host::set_post_controls_script({1, nullptr});  // every stop query asks to stop
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 0);
  EXPECT_TRUE(fake_.requests.empty()) << "checked before each region";
  EXPECT_FALSE(view_->HoldsResults());

  // A stop that arrives after the request: its portions are skipped, the
  // request is still freed.
  auto* profile = AddPlanePlot<CQVPost3DProfilePlot>(L"R");
  profile->SetMedia(0, Media(kC));
  // The first stop query comes before the request, the second after it.
  qv::host::set_post_controls_script({2, nullptr});
  // The answer is 0 even though a request was made. Its portions are not fetched, but it must
  // still be freed, or the library would keep it.
  EXPECT_EQ(scene().SetProfile3DCoordinates(profile, view_.get()), 0);
  EXPECT_EQ(fake_.requests.size(), 1u);
  EXPECT_EQ(fake_.portionCalls, 0);
  EXPECT_EQ(fake_.freeCalls, 1);
}

TEST_F(SectionDisplayTest, ASurfacePlotSwitchesLightingOffBeforeItsBlackOutline) {
  Install();
  auto* surface = Add<CQVPostSurfacePlot>(L"S");
  surface->extraOption1 = 1;  // the outline
  CMediaData* media = Media(kC);
  CTessData lines = PlaneItem();
  lines.nL = 1;
  // One segment is two end points of three floats, hence 6.
  lines.L = static_cast<float*>(m_malloc(6 * sizeof(float), 0));
  const float segment[6] = {0, 0, 0.5f, 1, 0, 0.5f};
  std::copy(segment, segment + 6, lines.L);
  media->SetItem(lines, 0);
  surface->SetMedia(0, media);
  GLRecorder recorder;
  EXPECT_EQ(scene().SetSurfPlotCoordinates(surface, view_.get()), 1);
  const auto names = recorder.Names();
  const auto off = std::find(names.begin(), names.end(), "glDisable");
  ASSERT_NE(off, names.end());
  EXPECT_EQ(recorder.Named("glDisable").at(0).args[0], GL_LIGHTING);
  // The search starts at the first glDisable, so a glBegin found here surely comes after it.
  const auto begin = std::find(off, names.end(), "glBegin");
  ASSERT_NE(begin, names.end()) << "the outline after the lighting went off";
  EXPECT_EQ(recorder.Named("glBegin").back().args[0], GL_LINES);
  // The last vertex drawn is the end of the segment, which shows that the outline follows the
  // fill.
  EXPECT_EQ(recorder.Vertices().back(), (std::vector<double>{1, 0, 0.5}));
}

// ---- vectors ----

struct SModeCall {
  int32_t mode;
  std::vector<double> values;  // what the pointer held (floats, or the one integer)
  std::u16string name;         // modes 14 and 15
};
// Global for the same reason as g_fake: the library's functions carry no context. CutVectors
// points it at its own list and clears it afterwards.
std::vector<SModeCall>* g_modes = nullptr;
int32_t g_probeCalls = 0;

// The type behind `params` depends on the mode: one integer for 11, one float for 4, three floats
// for 5, 6 and 7, and a string for 14 and 15. Other modes are recorded without values, and a null
// pointer leaves the values and the name empty.
void FakeSetMode(int32_t mode, void* params) {
  SModeCall call{mode, {}, {}};
  if (params != nullptr) {
    if (mode == 11) call.values = {static_cast<double>(*static_cast<int32_t*>(params))};
    if (mode == 4) call.values = {*static_cast<float*>(params)};
    if (mode == 5 || mode == 6 || mode == 7)
      for (int i = 0; i < 3; ++i) call.values.push_back(static_cast<float*>(params)[i]);
    if (mode == 14 || mode == 15) call.name = static_cast<const char16_t*>(params);
  }
  g_modes->push_back(call);
}

// One vector (along x, magnitude 1) at the first corner of the first
// triangle asked, nothing on the others.
LINE_LIST* FakeProbe(const float* triangle, int32_t, int32_t, const double*, int32_t, const int32_t*) {
  // The count goes up on every call, also on those that return nothing, so it tells how many
  // triangles were asked about.
  if (g_probeCalls++ != 0) return nullptr;
  auto* list = new LINE_LIST{};
  auto* v = new VECT_U{nullptr, {triangle[0], triangle[1], triangle[2]}, {1, 0, 0}, 1.0, 0.5};
  list->first = list->last = v;
  return list;
}

// Undoes FakeProbe: the list has a single node, which is both first and last, so deleting the
// first is enough. A call with other flags, or without a list, does nothing.
void FakeFreeList(void* list, int32_t flags) {
  if (flags != 4 || list == nullptr) return;
  auto* l = static_cast<LINE_LIST*>(list);
  delete l->first;
  delete l;
}

class CutVectors : public SectionDisplayTest {
 protected:
  void SetUp() override {
    SectionDisplayTest::SetUp();
    g_modes = &modes_;
    // The counter is global and would otherwise keep the count of an earlier test, and FakeProbe
    // would then give no vector at all.
    g_probeCalls = 0;
    savedMode_ = link_->set_mode_and_params;
    savedProbe_ = link_->get_from_triangle;
    savedFree_ = link_->Free_List;
    link_->set_mode_and_params = FakeSetMode;
    link_->get_from_triangle = FakeProbe;
    link_->Free_List = FakeFreeList;
    settings().vectorsParam = L"vector-guid";
    settings().vectorsFlag = 0;
    settings().vectorsMin.SetAt(L"vector-guid", 0.0);
    settings().vectorsMax.SetAt(L"vector-guid", 2.0);
  }
  // The entry points go back before the base class takes the document and its link down.
  void TearDown() override {
    link_->set_mode_and_params = savedMode_;
    link_->get_from_triangle = savedProbe_;
    link_->Free_List = savedFree_;
    g_modes = nullptr;
    SectionDisplayTest::TearDown();
  }
  // A region whose one item holds `triangles` triangles in the plane z = 0.5.
  static CMediaData* Triangles(int modes, int32_t triangles) {
    CTessData buffer;
    // Again in vertices: 500 triangles make 1500 vertices and 4500 floats in each array.
    buffer.nX = 3 * triangles;
    buffer.X = static_cast<float*>(m_malloc(static_cast<uint32_t>(9 * triangles) * sizeof(float), 0));
    buffer.N = static_cast<float*>(m_malloc(static_cast<uint32_t>(9 * triangles) * sizeof(float), 0));
    for (int32_t t = 0; t < triangles; ++t) {
      // Shifts each triangle by 0.001 along x so that no two coincide; 500 of them reach from 0 to
      // 0.5.
      const float x = 0.001f * static_cast<float>(t);
      const float corners[9] = {x, 0, 0.5f, x + 0.001f, 0, 0.5f, x, 0.001f, 0.5f};
      std::copy(corners, corners + 9, buffer.X + 9 * t);
      for (int v = 0; v < 3; ++v) {
        buffer.N[9 * t + 3 * v] = buffer.N[9 * t + 3 * v + 1] = 0.0f;
        buffer.N[9 * t + 3 * v + 2] = 1.0f;
      }
    }
    auto* media = new CMediaData;
    for (int m = 0; m < 4; ++m) media->PlotMode[m] = (modes >> m) & 1;
    media->SetItem(buffer, 0);
    return media;
  }
  std::vector<SModeCall> modes_;
  PFN_set_mode_and_params savedMode_ = nullptr;
  PFN_get_from_triangle savedProbe_ = nullptr;
  PFN_Free_List savedFree_ = nullptr;
};

// 500 triangles come in portions of 600, 600 and 300 vertices; only the
// vectors are on, so nothing is asked of SetCoordinates.
TEST_F(CutVectors, VectorsAloneComeInPortionsOfSixHundredVertices) {
  Install();
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"V");
  cut->drawSurface = 0;
  cut->cutOption = 0;  // the vector option off: mode 11 set and reset
  cut->spacing = 0.25;
  // Moves the plane by 0.5 along its normal, away from its origin at z = 0.5.
  static_cast<CRefItemEx*>(cut->references[0])->offset = 0.5;
  cut->SetMedia(0, Triangles(kV, 500));
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  EXPECT_TRUE(fake_.requests.empty());
  std::vector<std::string> portions;
  for (const std::string& text : ProgressTexts())
    if (text.find("Portion of") != std::string::npos || text.find("Origins") != std::string::npos)
      portions.push_back(text);
  // 600 vertices are 200 triangles, so 500 split into [0, 200], [200, 400] and [400, 500], the end
  // not included. The one vector comes from the very first triangle, hence 1 origin and then 0
  // twice.
  EXPECT_EQ(portions, (std::vector<std::string>{
                          "0 1: Portion of 200 triangles [0, 200] from 500", "1 \tVectors origin...   done. 1 Origins.",
                          "0 2: Portion of 200 triangles [200, 400] from 500",
                          "1 \tVectors origin...   done. 0 Origins.",
                          "0 3: Portion of 100 triangles [400, 500] from 500",
                          "1 \tVectors origin...   done. 0 Origins."}));
  // The vector search is made once per triangle, 200 + 200 + 100, and not once per portion.
  EXPECT_EQ(g_probeCalls, 500);
  std::vector<int32_t> order;
  for (const SModeCall& call : modes_) order.push_back(call.mode);
  // The first six modes prepare the drawing, 15, 14, 15 repeats for each of the three portions,
  // and 3 and 11 close it. A change to the portion size changes the number of repeats.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 11, 4, 7, 5, 6, 15, 14, 15, 15, 14, 15, 15, 14, 15, 3, 11}));
  EXPECT_EQ(modes_[1].values, std::vector<double>{1});
  EXPECT_FLOAT_EQ(static_cast<float>(modes_[2].values[0]), 0.25f);
  // The plane lies at z = 0.5 and moves 0.5 along the unit normal, giving 1.0; using the normal of
  // length 2 as it stands would give 1.5.
  EXPECT_EQ(modes_[3].values, (std::vector<double>{0, 0, 1.0}));  // the origin moved by the offset along the unit normal
  EXPECT_EQ(modes_[4].values, (std::vector<double>{0, 0, 2}));
  // Entry 6 is the 15 that opens the first portion and names the parameter; entry 8 is the 15 that
  // closes it with an empty name.
  EXPECT_EQ(modes_[6].name, u"vector-guid");
  EXPECT_TRUE(modes_[8].name.empty()) << "released after the portion";
  // Mode 11 was set to 1 at the start and has to be back at 0 at the end, so the setting does not
  // leak into the next drawing.
  EXPECT_EQ(modes_.back().values, std::vector<double>{0});
  EXPECT_EQ(scene().m_drawStats[L"V"].vectors, 1);
}

// An automation client switches modes on with VARIANT_TRUE, stored as
// given: such a plot is drawn and counted for the legend as one put with 1.
TEST_F(CutVectors, ModesSwitchedOnWithVariantTrueAreDrawnAndCounted) {
  Install();
  doc_->SetProject(MakeProject());
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"T");
  cut->hidden = 0;
  cut->drawSurface = 0;
  cut->spacing = 0.25;
  CMediaData* media = Triangles(0, 500);
  // VARIANT_TRUE is -1, so code that compares a mode with 1 instead of testing for nonzero would
  // miss it.
  media->PlotMode[CMediaData::kVectors] = VARIANT_TRUE;
  cut->SetMedia(0, media);
  EXPECT_EQ(scene().SetCutPlotCoordinates(cut, view_.get()), 1);
  EXPECT_EQ(scene().m_drawStats[L"T"].vectors, 1);
  TFeatureDisplayRec& record = view_->DisplayMap(kCutPlotMap)[L"T"];
  // The legend counts plots by their display record, so the record is made visible and available
  // before the update.
  record.hidden = 0;
  record.available = 1;
  view_->UpdateLegend();
  EXPECT_EQ(view_->m_colorBar.counts[CColorBar::kVectors], 1);
}

// ---- a cut plot of a loaded field, through the regeneration ----

// The fixture field over the unit cube in 16 x 2 x 2 cells, whose
// y-velocity 3 x grows linearly along x. (A private copy of the results
// library reads the fixture's pressure and temperature as constants, so
// the linear field is the velocity's.)
class LoadedCutPlot : public SectionDisplayTest {
 protected:
  void SetUp() override {
    SectionDisplayTest::SetUp();
    testsupport::SFieldSetup setup = testsupport::default_field();
    // Cells are fine along x, where the field varies, and coarse in the other two directions.
    setup.cells[0] = 16;
    setup.cells[1] = setup.cells[2] = 2;
    const std::string file = testsupport::write_field_file(folder_ + "/cube.fld", setup);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Load(file), S_OK);
    // Looks the parameter up by name in the scalar and then the vector table, each of which ends
    // with a row whose name is null. The guid found is the key the settings use.
    for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
      for (const SFparDesc* row = table; row->name != nullptr; ++row)
        if (std::wstring(row->name) == L"Y-velocity") param_ = row->guid;
    ASSERT_FALSE(param_.empty());
  }
  std::wstring param_;
};

TEST_F(LoadedCutPlot, ThePixelAtAFractionAlongXHasThePalettesColourOfThatFraction) {
  settings().contoursParam = param_;
  // The velocity is 3 x and x runs from 0 to 1, so the range 0 to 3 makes a point's fraction of
  // the range equal to its x.
  settings().contoursMin.SetAt(param_, 0.0);
  settings().contoursMax.SetAt(param_, 3.0);
  // Read from the settings so that the expected colours come from the same palette the drawing
  // uses.
  const int32_t kind = settings().contoursOption;
  auto* cut = AddPlanePlot<CQVPostCutPlot>(L"C1");
  cut->SetMedia(0, new CMediaData);
  cut->GetMedia(0)->PlotMode[CMediaData::kContours] = 1;
  TFeatureDisplayRec& rec = view_->DisplayMap(kCutPlotMap)[L"C1"];
  rec.hidden = 0;
  ASSERT_EQ(scene().GLRegenerate6(view_.get()), 1);
  const TFeatureDisplayRec* built = view_->DisplayMap(kCutPlotMap).Lookup(L"C1");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->hidden, 0) << "drawn, no longer hidden";
  ASSERT_NE(built->list, 0u);
  // A copy, because the second drawing at the end replaces the stored counts and is compared with
  // these.
  const COpenGL::SPlotDrawStats stats = scene().m_drawStats[L"C1"];
  EXPECT_GE(stats.portions, 1);
  EXPECT_GT(stats.triangles, 0);

  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Maps the unit square onto the 64 by 64 viewport, so the centre of a pixel column lies at x =
  // (column + 0.5) / 64. The depth range of -2 to 2 takes in the plane at z = 0.5.
  glOrtho(0, 1, 0, 1, -2, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Lighting and dithering would change the colours read back, and the depth test could drop
  // pixels, so all three are off before the list is called.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glCallList(built->list);
  glFinish();
  float table[10][3];
  // Ten levels are spread evenly over 0 to 1, with the first at 0 / 9 and the last at 9 / 9.
  for (int k = 0; k < 10; ++k) PaletteColorAt(static_cast<float>(k) / 9.0f, kind, 10, table[k]);
  // Samples every third column from 2 to 59, which keeps clear of the two edges of the plot.
  for (int column = 2; column < 62; column += 3) {
    unsigned char p[4] = {};
    glReadPixels(column, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    int nearest = -1;
    double best = 1e9;
    for (int k = 0; k < 10; ++k) {
      double d = 0;
      // Sums the differences of red, green and blue on the 0 to 255 scale, so the limit of 6 below
      // is for the three channels together.
      for (int c = 0; c < 3; ++c) d += std::abs(p[c] - table[k][c] * 255.0);
      if (d < best) best = d, nearest = k;
    }
    const double f = (column + 0.5) / 64.0;
    // Column 32 gives f = 32.5 / 64, about 0.508, and so band 5; column 59 gives about 0.93 and
    // band 9.
    const int expected = std::min(9, static_cast<int>(f * 10.0));
    EXPECT_LE(best, 6.0) << "column " << column << " is a palette colour";
    // One band of difference is allowed, because a pixel near the border of two bands may take the
    // colour of either.
    EXPECT_LE(std::abs(nearest - expected), 1) << "column " << column;
  }
  // A second drawing counts afresh.
  EXPECT_EQ(scene().SetCutPlotCoordinates(L"C1", view_.get()), 1);
  EXPECT_EQ(scene().m_drawStats[L"C1"].portions, stats.portions);
  EXPECT_EQ(scene().m_drawStats[L"C1"].triangles, stats.triangles);
}

}  // namespace
