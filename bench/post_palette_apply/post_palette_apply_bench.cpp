// The display palette sheet's Apply over ten cut plots against the same
// rebuild called directly, on the channel's results in one model view
// (a 640 x 640 window surface, llvmpipe):
//   - BM_SheetApply: the sheet open on its palette page; each round moves
//     the level slider (30 and 31 levels in turn) and clicks Apply
//     (14006): the pages checked, the ranges refreshed, the copy written
//     into the view, every plot rebuilt, the sheet disabled and enabled
//     again, the dialogs told;
//   - BM_DirectRebuild: the same change of the view's settings and the
//     same rebuild without the sheet: the settings compared, written into
//     the view, the plots' media brought up to date, every plot marked and
//     the scene regenerated, the views redrawn;
//   - BM_Paired: the two in turn, 60 pairs, each timed on its own.
// Each of the ten plots (contours in 30 levels, isolines tied to them,
// vectors in the fluid, on planes z = const across the channel) is loaded
// and compiled again in both (counter plots_per_round). run.sh takes the
// two medians and the sheet's share. The results file comes from
// POST_PALETTE_FLD (run.sh solves a copy of examples/channel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "post/dialogs/CPalPalette.h"
#include "post/dialogs/CPalSheet.h"
#include "post/dialogs/post_texts.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotLoaders.h"
#include "post_cut_plane.h"
#include "post_view_doc.h"

namespace {

constexpr int kSize = 640;
constexpr int kPlots = 10;

const wchar_t* GuidOf(const SFparDesc* table, const wchar_t* name) {
  for (const SFparDesc* row = table; row->name != nullptr; ++row)
    if (std::wcscmp(row->name, name) == 0) return row->guid;
  return L"";
}

// The plots the regeneration loaded.
int64_t g_loads = 0;

// The plot loader of the regeneration, with the domain's rectangle in
// place of the host's bodies.
int32_t LoadCutOnRectangle(CDoc* doc, CQVPostPlot* plot, const std::wstring&, CModelView*) {
  ++g_loads;
  auto* cut = dynamic_cast<CQVPostCutPlot*>(plot);
  return cut != nullptr && doc->LoadCutPlot4(cut) != 0 && benchsupport::PutDomainRectangle(cut) ? 1 : 0;
}

class PaletteSetup : public benchsupport::ResultsViewSetup {
 public:
  bool Open() {
    if (!OpenView("POST_PALETTE_FLD", kSize)) return false;
    view_->ApplyViewSettings();
    CQVPostViewSettings& s = view_->Settings();
    s.contoursParam = GuidOf(FparScalarTable, L"Temperature");
    s.contoursLevels = 30;
    s.isolinesFlag = 1;
    s.vectorsParam = GuidOf(FparVectorTable, L"Velocity");
    SetPlotLoader(EPlotGroup::kCut, &LoadCutOnRectangle);
    double box[6];
    link_->GetDomainBox(box);
    for (int i = 0; i < kPlots; ++i) {
      const std::wstring name = L"Cut Plot " + std::to_wstring(i + 1);
      const double z = box[4] + (box[5] - box[4]) * (i + 0.5) / kPlots;
      CQVPostCutPlot* plot = benchsupport::MakeCutPlot(doc_, view_.get(), link_, name, z);
      doc_->AddFeature(0, plot);
      plot->Release();
      TFeatureDisplayRec shown;
      shown.hidden = 0;
      view_->DisplayMap(kCutPlotMap).SetAt(name, shown);
      names_.push_back(name);
    }
    if (doc_->m_scene.GLRegenerate6(view_.get()) == 0) return false;
    settings_ = CreatePostFeature<CQVPostViewSettings>();
    view_->ShowPalSheet(0, 0);
    return view_->m_palSheet != nullptr;
  }
  void Close() {
    if (view_ != nullptr && view_->m_palSheet != nullptr) view_->m_palSheet->OnCancelSheet();
    if (settings_ != nullptr) settings_->Release();
    settings_ = nullptr;
    CloseView();
  }
  // The number of levels of the next round: 30 and 31 in turn.
  int32_t NextLevels() { return levels_ = levels_ == 30 ? 31 : 30; }
  bool SheetApply() {
    CPalSheet* sheet = view_->m_palSheet;
    const int32_t levels = NextLevels();
    qv::ui::CDialog* page = sheet->DialogOf(CPalPalette::kLevelsSlider);
    return page != nullptr && page->Select(CPalPalette::kLevelsSlider, levels) &&
           sheet->Click(qv::ui::ID_APPLY_NOW) && view_->Settings().contoursLevels == levels;
  }
  bool DirectRebuild() {
    CModelView* view = view_.get();
    *settings_ = view->Settings();
    settings_->contoursLevels = NextLevels();
    const bool regenerate = view->ApplySettingsChanges(*settings_, FALSE) != FALSE;
    view->m_colorBar.SetPlacement(*settings_);
    view->Settings() = *settings_;
    doc_->UpdatePlotMedias(view);
    view->RebuildAll();
    view->RebuildPlots();
    const bool drawn = regenerate && doc_->m_scene.GLRegenerate6(view) != 0;
    doc_->Redraw();
    return drawn;
  }
  // Every plot drew its triangles in the last regeneration.
  bool AllDrawn() {
    for (const std::wstring& name : names_)
      if (doc_->m_scene.m_drawStats[name].triangles <= 0) return false;
    return true;
  }

 private:
  posttest::CPostTexts texts_;
  CQVPostViewSettings* settings_ = nullptr;
  std::vector<std::wstring> names_;
  int32_t levels_ = 30;
};

PaletteSetup* g_setup = nullptr;

bool Ready(benchmark::State& state) {
  if (g_setup != nullptr) return true;
  state.SkipWithError("set POST_PALETTE_FLD to a results file of the channel (bench/post_palette_apply/run.sh)");
  return false;
}

// The plots loaded and drawn again per round (10 when every plot was).
void PlotsPerRound(benchmark::State& state, int64_t loadsBefore) {
  state.counters["plots_per_round"] = static_cast<double>(g_loads - loadsBefore) / static_cast<double>(state.iterations());
}

void BM_SheetApply(benchmark::State& state) {
  if (!Ready(state)) return;
  bool applied = true;
  const int64_t loads = g_loads;
  for (auto _ : state) applied &= g_setup->SheetApply();
  if (!applied || !g_setup->AllDrawn()) state.SkipWithError("an Apply did not rebuild the ten plots");
  PlotsPerRound(state, loads);
}

void BM_DirectRebuild(benchmark::State& state) {
  if (!Ready(state)) return;
  bool drawn = true;
  const int64_t loads = g_loads;
  for (auto _ : state) drawn &= g_setup->DirectRebuild();
  if (!drawn || !g_setup->AllDrawn()) state.SkipWithError("a rebuild did not draw the ten plots");
  PlotsPerRound(state, loads);
}

// The two in turn within one loop, each round timed on its own: a load
// that drifts during the run weighs on both alike. sheet_share is the
// median over the pairs of (sheet Apply / direct rebuild) - 1; sum_share
// the same of the sums.
void BM_Paired(benchmark::State& state) {
  if (!Ready(state)) return;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double sheet = 0.0, direct = 0.0;
  bool done = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    done &= g_setup->SheetApply();
    const auto middle = Clock::now();
    done &= g_setup->DirectRebuild();
    const auto end = Clock::now();
    const double a = std::chrono::duration<double, std::milli>(middle - start).count();
    const double b = std::chrono::duration<double, std::milli>(end - middle).count();
    sheet += a;
    direct += b;
    ratios.push_back(a / b);
  }
  if (!done || !g_setup->AllDrawn()) state.SkipWithError("a round did not rebuild the ten plots");
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(state.iterations());
  state.counters["sheet_ms"] = sheet / n;
  state.counters["direct_ms"] = direct / n;
  state.counters["sheet_share"] = ratios[ratios.size() / 2] - 1.0;
  state.counters["sum_share"] = sheet / direct - 1.0;
}

// The plots are compiled on the view's render thread: the CPU time is the
// process's, which a loaded machine disturbs less than the wall time.
BENCHMARK(BM_SheetApply)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DirectRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Paired)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto setup = std::make_unique<PaletteSetup>();
  if (setup->Open() && setup->AllDrawn()) {
    g_setup = setup.get();
  } else {
    std::fprintf(stderr, "the ten cut plots could not be drawn\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  g_setup = nullptr;
  setup->Close();
  benchmark::Shutdown();
  return 0;
}
