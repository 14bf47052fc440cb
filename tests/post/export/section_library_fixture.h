// The plot writers' fixture: a scripted results library behind the
// document's binding (the colouring request, its portions with one quad
// in level 0 and, when asked, one isoline segment, the vector probe, the
// isosurfaces), a faces database of given item states, display-data items
// and a document with a model view whose library entries the fixture puts
// back at the end. The VRML and the 3-D viewer document writers' tests
// share it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "host/cad/post_controls_server.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/null_project.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/plots/post_automation.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/section_records.h"

namespace sectiontest {

// ---- the scripted library ----

struct SSeen {
  SECTION_COORDINATES r;
  std::u16string fill;
};

// The fakes' script and log. A test sets the answers and iso results before writing a plot, and
// the vectors own the memory the fakes hand out by address, so a test must not resize them while a
// writer runs.
struct SLibrary {
  std::vector<SSeen> requests;
  int32_t setAnswer = 1;
  int32_t freeCalls = 0;
  std::vector<int32_t> modes;  // set_mode_and_params codes in order
  int32_t releases8 = 0;
  // One portion: a quad in level 0.
  std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  std::vector<SECTION_PORTION> bands;
  // The portion's isolines when the request asks for them: one segment in
  // the first record.
  std::vector<float> segment = {0, 0, 0.5f, 1, 0, 0.5f};
  std::vector<ISOLINE_PORTION> isolines;
  // Isosurfaces.
  ISO_SURFACE seenIso{};
  std::u16string isoParam;
  std::vector<ISO_LEVEL_RESULT> isoResults;
  std::vector<float> isoTriangles, isoSegments, isoNormals;
  int32_t isoFrees = 0;
};
// The library's entries are plain function pointers without a context argument, so the fakes find
// the running test's script here. Install sets it and Uninstall clears it; a counting fake called
// outside that span would dereference null.
inline SLibrary* g_lib = nullptr;

inline int32_t FakeSetCoordinates(SECTION_COORDINATES* r) {
  g_lib->requests.push_back({*r, r->fill_param != nullptr ? r->fill_param : u""});
  // One record more than the levels: 4 levels give 5 records. The lower bound of 0 keeps one
  // record for a request without levels, since bands[0] is filled below in either case.
  g_lib->bands.assign(static_cast<size_t>(std::max(r->fill_levels, 0)) + 1, SECTION_PORTION{});
  // A zeroed block list would have 0 as its last block index; -1 marks these three lists as
  // holding no block and leaves the quad below as the sole geometry.
  for (auto& b : g_lib->bands)
    for (block_list* l : {&b.whole_triangles, &b.whole_quads, &b.whole_polygons}) l->last_block = -1;
  // The count is in quads, 1 for the 12 floats, unlike the isoline points further down, which are
  // counted in floats.
  g_lib->bands[0].quads = c_array{1, g_lib->quad.data(), 1};
  r->band_records = g_lib->bands.data();  // the first bands come with the request
  return g_lib->setAnswer;
}

// Delivers everything in a single portion: progress is complete and last is set on the first call.
// It reads the latest logged request, so FakeSetCoordinates must have run before; on an empty log
// back() is undefined.
inline int32_t FakeGetPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines, int32_t* last) {
  *progress = 1.0;
  *bands = g_lib->bands.data();
  *isolines = nullptr;
  const SECTION_COORDINATES& r = g_lib->requests.back().r;
  if (r.iso_on != 0) {
    g_lib->isolines.assign(static_cast<size_t>(r.iso_levels) + 1, ISOLINE_PORTION{});
    // Six floats make two points, hence the separate point count of 2. The other records stay
    // empty, so 7 levels give 8 records and one segment.
    g_lib->isolines[0].points = c_array{6, g_lib->segment.data(), 6};
    g_lib->isolines[0].point_count = 2;
    *isolines = g_lib->isolines.data();
  }
  *last = 1;
  return 1;
}

inline void FakeFreeCoordinates() { ++g_lib->freeCalls; }

inline void FakeMode(int32_t mode, void*) { g_lib->modes.push_back(mode); }

// One vector (1, 0, 0) at each triangle's first corner.
inline LINE_LIST* FakeFromTriangle(const float* triangle, int32_t, int32_t, const double*, int32_t, const int32_t*) {
  // The list and its one vector are heap objects that pass to the caller; FakeFreeList with flags
  // 4 deletes them.
  auto* list = new LINE_LIST{};
  auto* v = new VECT_U{};
  std::copy(triangle, triangle + 3, v->point);
  v->vector[0] = 1.0;
  v->length = 1.0;
  list->first = list->last = v;
  return list;
}

// Flags 8 is counted and touches no list, flags 4 deletes the list given, and other flags do
// nothing.
inline void FakeFreeList(void* list, int32_t flags) {
  if (flags == 8) ++g_lib->releases8;
  if (flags != 4 || list == nullptr) return;
  auto* l = static_cast<LINE_LIST*>(list);
  for (VECT_U* v = l->first; v != nullptr;) {
    VECT_U* next = v->next;
    delete v;
    v = next;
  }
  delete l;
}

inline int32_t FakeIsoPrepare(ISO_SURFACE* r) {
  // Copied before the results are filled in, so seenIso shows the request as the writer made it.
  g_lib->seenIso = *r;
  g_lib->isoParam = r->param_guid != nullptr ? r->param_guid : u"";
  r->results = g_lib->isoResults.data();
  return 2;
}
inline int32_t FakeIsoLoop(int32_t) { return 1; }
inline void FakeIsoFree(ISO_SURFACE* r) {
  ++g_lib->isoFrees;
  r->results = nullptr;
}

// ---- the faces database ----

class ItemsDB : public qvtest::NullGeometryDB {
 public:
  explicit ItemsDB(std::vector<int32_t> states) : m_states(std::move(states)) {}
  HRESULT Initialize(IMonitor*, int16_t) override { return S_OK; }
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(m_states.size());
    return S_OK;
  }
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
  // Set by the test with a fresh object; the project keeps that first reference and gives it up in
  // its destructor, while callers get references of their own.
  ItemsDB* faces = nullptr;
  ~ItemsProject() override {
    if (faces != nullptr) faces->Release();
  }
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* ready) override {
    if (faces == nullptr) return E_FAIL;
    faces->AddRef();
    *database = faces;
    *ready = 1;
    return S_OK;
  }
};

// `triangles` triangles in the plane z = 0.5, with the plane's normal.
inline CTessData PlaneItem(int32_t triangles = 1) {
  CTessData buffer;
  // nX counts nodes, three a triangle with none shared, so 434 triangles give 1302 nodes and 3906
  // floats in each array.
  buffer.nX = 3 * triangles;
  buffer.X = static_cast<float*>(m_malloc(static_cast<uint32_t>(9 * triangles) * sizeof(float), 0));
  buffer.N = static_cast<float*>(m_malloc(static_cast<uint32_t>(9 * triangles) * sizeof(float), 0));
  for (int32_t t = 0; t < triangles; ++t) {
    // Each triangle starts one unit further along x: for t = 2 the corners are (2, 0), (3, 0) and
    // (2, 1).
    const float x[9] = {float(t), 0, 0.5f, float(t) + 1, 0, 0.5f, float(t), 1, 0.5f};
    std::copy(x, x + 9, buffer.X + 9 * t);
    for (int v = 0; v < 3; ++v) {
      const float n[3] = {0, 0, 1};
      std::copy(n, n + 3, buffer.N + 9 * t + 3 * v);
    }
  }
  return buffer;
}

// A surface item: one planar face of one triangle.
inline CTessData FaceItem() {
  CTessData buffer;
  auto* face = new CFaceGeometry;
  face->hasFaceNormal = 1;
  face->normal[2] = 1.0f;
  face->nVertices = 3;
  face->positions = static_cast<float*>(m_malloc(9 * sizeof(float), 0));
  const float x[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy(x, x + 9, face->positions);
  buffer.AddFace(face);
  return buffer;
}

// Bit m switches PlotMode[m] in Media, so kC | kV = 5 gives the modes 1, 0, 1, 0.
enum ModeBits { kC = 1, kI = 2, kV = 4, kM = 8 };

inline CMediaData* Media(int modes, std::vector<CTessData> items) {
  auto* media = new CMediaData;
  for (int m = 0; m < 4; ++m) media->PlotMode[m] = (modes >> m) & 1;
  for (size_t i = 0; i < items.size(); ++i) media->SetItem(items[i], static_cast<int32_t>(i));
  return media;
}

// Joins the base fixture's results document with the scripted library. The fakes are in place from
// the end of SetUp to the start of TearDown.
class SectionPlotsTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // Low and high bound for each axis, so the sides are 1, 2 and 4 and the diagonal is the square
    // root of 21. Tests compute their expected line offsets from that diagonal.
    const double box[6] = {0, 1, 0, 2, 0, 4};
    std::copy(box, box + 6, doc_->m_modelBox);
    std::copy(box, box + 6, doc_->m_domainBox);
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    qv::host::set_post_controls_script({});
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    doc_->CComponent::StartProgress();
    settings().contoursParam = L"fill-guid";
    settings().contoursLevels = 4;
    settings().vectorsParam = L"vector-guid";
    Install();
  }
  void TearDown() override {
    // The entries go back first, while link_ is still there, and the view goes before the document
    // it was built on.
    Uninstall();
    view_.reset();
    qv::host::set_post_controls_script({});
    ResultsDocTest::TearDown();
  }

  void Install() {
    g_lib = &lib_;
    // The originals must be saved before the first assignment below. A second Install without an
    // Uninstall between would save the fakes as the originals.
    saved_ = {link_->SetCoordinates,    link_->GetPortion,   link_->FreeCoordinates,
              link_->set_mode_and_params, link_->get_from_triangle, link_->Free_List,
              link_->get_isosurface_prepare, link_->get_isosurface_loop, link_->FREE_isosurface};
    link_->SetCoordinates = FakeSetCoordinates;
    link_->GetPortion = FakeGetPortion;
    link_->FreeCoordinates = FakeFreeCoordinates;
    link_->set_mode_and_params = FakeMode;
    link_->get_from_triangle = FakeFromTriangle;
    link_->Free_List = FakeFreeList;
    link_->get_isosurface_prepare = FakeIsoPrepare;
    link_->get_isosurface_loop = FakeIsoLoop;
    link_->FREE_isosurface = FakeIsoFree;
  }
  void Uninstall() {
    link_->SetCoordinates = saved_.SetCoordinates;
    link_->GetPortion = saved_.GetPortion;
    link_->FreeCoordinates = saved_.FreeCoordinates;
    link_->set_mode_and_params = saved_.set_mode_and_params;
    link_->get_from_triangle = saved_.get_from_triangle;
    link_->Free_List = saved_.Free_List;
    link_->get_isosurface_prepare = saved_.get_isosurface_prepare;
    link_->get_isosurface_loop = saved_.get_isosurface_loop;
    link_->FREE_isosurface = saved_.FREE_isosurface;
    g_lib = nullptr;
  }

  CQVPostViewSettings& settings() { return view_->Settings(); }

  template <class Plot>
  Plot* AddPlanePlot(bool hostGeometry) {
    Plot* plot = CreatePostFeature<Plot>();
    plot->name = L"P";
    plot->useSWGeometry = hostGeometry ? 1 : 0;
    // The key is fixed, so a second plot of the same kind in one test would take the first one's
    // place in the map.
    doc_->MapOfKind(Plot::kKind)->SetAt(L"P", plot);
    CRefItemEx* plane = CRefItemEx::CreateObject();
    // Length 2, not 1, so a test can tell a normal passed on as it is from one that was normalised
    // first.
    plane->normal[2] = 2.0;
    plane->axis[0] = 1.0;
    plane->origin[2] = 0.5;
    plane->scale = 3.0;
    plot->AddReference(plane);
    return plot;
  }

  std::unique_ptr<CModelView> view_;
  SLibrary lib_;
  // The library's own entries, put back at the end.
  struct SEntries {
    // Install fills this struct from a positional list, so the order here must match the order
    // there.
    PFN_SetCoordinates SetCoordinates;
    PFN_GetPortion GetPortion;
    PFN_FreeCoordinates FreeCoordinates;
    PFN_set_mode_and_params set_mode_and_params;
    PFN_get_from_triangle get_from_triangle;
    PFN_Free_List Free_List;
    PFN_get_isosurface_prepare get_isosurface_prepare;
    PFN_get_isosurface_loop get_isosurface_loop;
    PFN_FREE_isosurface FREE_isosurface;
  } saved_{};
};

}  // namespace sectiontest
