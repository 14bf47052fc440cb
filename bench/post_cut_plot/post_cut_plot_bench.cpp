// The channel's temperature cut plot (contours, isolines tied to them,
// vectors) on its mid plane z = 0.02, into a 1000 x 1000 window surface:
//   - BM_CutPlotCompiled/0: the scene's cut-plot drawing compiled into a
//     display list (no frame); /1: the frame cleared, the list compiled,
//     called and the frame finished; the counter library_ms is the time
//     spent inside the results library's calls during the drawing (section
//     requests, portions, their release, the vectors' parameter selection
//     and probes), drawing_share = (whole - library) / library;
//   - BM_FrameOnly: what /1 adds without the plot: the 1000 x 1000 frame
//     cleared, an empty list compiled and the frame finished;
//   - BM_LibraryPortions: the same section requests, captured from the
//     drawing, replayed against the library alone (SetCoordinates, every
//     GetPortion, FreeCoordinates): the work `tevlor section` does, without
//     drawing.
// The results file comes from POST_CUT_FLD (run.sh makes it with `tevlor
// run` on a copy of examples/channel).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "post/core/FieldLink.h"
#include "post/document/units_format.h"
#include "post_cut_plane.h"
#include "post_view_doc.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "common/runtime/m_alloc.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "viewer/section_records.h"

namespace {

constexpr int kSize = 1000;
constexpr double kPlaneZ = 0.02;

using Clock = std::chrono::steady_clock;

// --- the library's calls, timed and the section requests captured ---

struct SCapturedRequest {
  SECTION_COORDINATES r{};
  std::vector<PLOT_TRIANGLE> triangles;
  std::u16string fill, iso;
};

PFN_SetCoordinates g_set = nullptr;
PFN_GetPortion g_portion = nullptr;
PFN_FreeCoordinates g_free = nullptr;
PFN_get_from_triangle g_probe = nullptr;
PFN_Free_List g_freeList = nullptr;
PFN_set_mode_and_params g_mode = nullptr;
double g_libraryNs = 0.0;
bool g_capture = false;
std::vector<SCapturedRequest> g_requests;

template <class F>
auto Timed(F&& call) {
  const auto start = Clock::now();
  auto result = call();
  g_libraryNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return result;
}

int32_t TimedSet(SECTION_COORDINATES* r) {
  if (g_capture) {
    SCapturedRequest c;
    c.r = *r;
    c.triangles.assign(r->plot_triangles, r->plot_triangles + r->triangle_count);
    c.fill = r->fill_param != nullptr ? r->fill_param : u"";
    c.iso = r->iso_param != nullptr ? r->iso_param : u"";
    g_requests.push_back(std::move(c));
  }
  return Timed([&] { return g_set(r); });
}
int32_t TimedPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** iso, int32_t* last) {
  return Timed([&] { return g_portion(progress, bands, iso, last); });
}
void TimedFree() {
  Timed([] { return g_free(), 0; });
}
LINE_LIST* TimedProbe(const float* triangle, int32_t spare, int32_t side, const double* box, int32_t flags,
                      const int32_t* faces) {
  return Timed([&] { return g_probe(triangle, spare, side, box, flags, faces); });
}
void TimedMode(int32_t mode, void* value) {
  Timed([&] { return g_mode(mode, value), 0; });
}
void TimedFreeList(void* list, int32_t flags) {
  Timed([&] { return g_freeList(list, flags), 0; });
}

const wchar_t* GuidOf(const SFparDesc* table, const wchar_t* name) {
  for (const SFparDesc* row = table; row->name != nullptr; ++row)
    if (std::wcscmp(row->name, name) == 0) return row->guid;
  return L"";
}

// A post document with the channel's results, one model view drawing into
// a window surface of its own, and the cut plot's plane geometry built.
class CutPlotSetup : public benchsupport::ResultsViewSetup {
 public:
  bool Open() {
    if (!OpenView("POST_CUT_FLD", kSize)) return false;
    // The document's defaults first (the arrow length of the model), then
    // the plot's parameters.
    view_->ApplyViewSettings();
    CQVPostViewSettings& s = view_->Settings();
    s.contoursParam = GuidOf(FparScalarTable, L"Temperature");
    s.contoursLevels = 30;
    s.isolinesFlag = 1;
    s.vectorsParam = GuidOf(FparVectorTable, L"Velocity");
    return MakePlot();
  }
  void Close() {
    if (plot_ != nullptr) plot_->Release();
    plot_ = nullptr;
    CloseView();
  }
  // The plot drawn into a new list; with `call` the frame cleared first,
  // the list called and the frame finished. 1 when drawn.
  int Draw(bool call = true) {
    wglMakeCurrent(dc_, context_);
    if (call) ClearFrame();
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    const int drawn = doc_->m_scene.SetCutPlotCoordinates(plot_, view_.get());
    glEndList();
    if (call) {
      glCallList(list);
      glFinish();
    }
    glDeleteLists(list, 1);
    return drawn;
  }
  // The frame alone: cleared, an empty list compiled, finished.
  void Frame() {
    wglMakeCurrent(dc_, context_);
    ClearFrame();
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    glFinish();
    glDeleteLists(list, 1);
  }
  // The library's calls through the timing wrappers from now on.
  void TimeLibrary() {
    g_set = std::exchange(link_->SetCoordinates, TimedSet);
    g_portion = std::exchange(link_->GetPortion, TimedPortion);
    g_free = std::exchange(link_->FreeCoordinates, TimedFree);
    g_probe = std::exchange(link_->get_from_triangle, TimedProbe);
    g_freeList = std::exchange(link_->Free_List, TimedFreeList);
    g_mode = std::exchange(link_->set_mode_and_params, TimedMode);
  }
  // What the scene's last drawing of the plot counted.
  COpenGL::SPlotDrawStats Counts() { return doc_->m_scene.m_drawStats[plot_->name]; }
  CQVPostCutPlot* plot_ = nullptr;

 private:
  static void ClearFrame() {
    glViewport(0, 0, kSize, kSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 0.1, 0.0, 0.1, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  bool MakePlot() {
    plot_ = benchsupport::MakeCutPlot(doc_, view_.get(), link_, L"C1", kPlaneZ);
    return doc_->LoadCutPlot4(plot_) != 0 && benchsupport::PutDomainRectangle(plot_);
  }
};

CutPlotSetup* g_setup = nullptr;

bool Ready(benchmark::State& state) {
  if (g_setup != nullptr) return true;
  state.SkipWithError("set POST_CUT_FLD to a results file of the channel (bench/post_cut_plot/run.sh)");
  return false;
}

void BM_CutPlotCompiled(benchmark::State& state) {
  if (!Ready(state)) return;
  const bool call = state.range(0) != 0;
  double library = 0.0;
  int drawn = 1;
  for (auto _ : state) {
    g_libraryNs = 0.0;
    const auto start = Clock::now();
    drawn &= g_setup->Draw(call);
    const double whole = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    library += g_libraryNs;
    state.counters["drawing_share"] = (whole - g_libraryNs) / g_libraryNs;
  }
  if (!drawn) state.SkipWithError("the cut plot was not drawn");
  state.counters["library_ms"] = library / 1e6 / static_cast<double>(state.iterations());
  state.counters["portions"] = g_setup->Counts().portions;
  state.counters["triangles"] = g_setup->Counts().triangles;
  state.counters["vectors"] = g_setup->Counts().vectors;
  state.counters["isoline_segments"] = g_setup->Counts().isolineSegments;
}

void BM_FrameOnly(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) g_setup->Frame();
}

void BM_LibraryPortions(benchmark::State& state) {
  if (!Ready(state)) return;
  int64_t portions = 0;
  for (auto _ : state) {
    portions = 0;
    for (SCapturedRequest& c : g_requests) {
      SECTION_COORDINATES r = c.r;
      r.plot_triangles = c.triangles.empty() ? nullptr : c.triangles.data();
      r.fill_param = c.fill.c_str();
      r.iso_param = c.iso.c_str();
      r.mesh_line_list = nullptr;
      r.band_records = nullptr;
      r.line_scratch_list = nullptr;
      if (g_set(&r) == 1) {
        int32_t last = 0;
        while (!last) {
          double progress = 0.0;
          SECTION_PORTION* bands = nullptr;
          ISOLINE_PORTION* iso = nullptr;
          if (g_portion(&progress, &bands, &iso, &last) != 1) break;
          ++portions;
        }
      }
      g_free();
    }
  }
  state.counters["requests"] = static_cast<double>(g_requests.size());
  state.counters["portions"] = static_cast<double>(portions);
}

// 1: the list compiled, called and the frame finished; 0: compiled only.
BENCHMARK(BM_CutPlotCompiled)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPortions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto setup = std::make_unique<CutPlotSetup>();
  if (setup->Open()) {
    setup->TimeLibrary();
    g_capture = true;
    setup->Draw();
    g_capture = false;
    g_setup = setup.get();
  }
  benchmark::RunSpecifiedBenchmarks();
  g_setup = nullptr;
  setup->Close();
  benchmark::Shutdown();
  return 0;
}
