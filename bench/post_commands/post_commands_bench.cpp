// The update exports as the host asks them on every menu draw: one round
// calls every update export once on the active post document (100 cut
// plots, a model view, results marked loaded) of the stand-in host,
// beside a plain loop that answers the same exports from a struct of the
// same flags read once. Figures in bench/post_commands.md.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/cad/host_app.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/DocMap.h"
#include "post/core/post_app_fixture.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostPlot.h"
#include "platform/com/safearray.h"
#include "postapi/IQVVariantArray.h"

extern "C" {
int On_LoadResults0();
int On_UnLoadResults();
int On_LoadUnloadResults();
int On_LoadResults();
int On_SelectResults();
int On_ResultsSummary();
int On_Palette();
int On_CopyImage();
int On_CustomParametersDialog();
int On_PrintImage();
int On_SaveImage2();
int On_MinMaxDialog();
int On_RefTableDialog();
int On_Transient();
int On_Goals();
int On_Goals2();
int On_Report();
int On_SetModelTransparency();
int On_PlotManager();
int On_BRP();
int On_Mesh3DView();
int On_MeshOutputToExcel();
int On_MeshOutputToAscii();
int On_BoxOnOff();
int On_2DRuler();
int On_DisplayMapView();
int On_Lighting();
int On_DisplayIterationInfo();
int On_DisplayGlobalMinMax();
int On_ColorBar();
int on_ShadedOnOff();
int on_CutPlot();
int On_SurfPlotNew();
int On_SurfaceParameters();
int On_VolumeParameters();
int On_FlowPathNew();
int On_XYPlotNew();
int On_PointValueNew();
int On_IsoSurface();
int On_ParticleStudy();
int On_3DProfile();
int On_FldConvert();
int On_FLDCPTConvert();
int On_SimplifyModel();
int On_PrepareModel2ZENTAR();
int On_InsertWallTref();
int On_DefaultWallTref();
int On_Glimpsa();
int CreatePostProeMenus();
int On_KINETICSLoad();
int On_KINETICSCalculate();
int On_KINETICSUnLoad();
int On_DisplayWarnings();
}

namespace {

using UpdateFn = int (*)();
constexpr UpdateFn kUpdates[] = {
    On_LoadResults0, On_UnLoadResults, On_LoadUnloadResults, On_LoadResults, On_SelectResults, On_ResultsSummary,
    On_Palette, On_CopyImage, On_CustomParametersDialog, On_PrintImage, On_SaveImage2, On_MinMaxDialog,
    On_RefTableDialog, On_Transient, On_Goals, On_Goals2, On_Report, On_SetModelTransparency, On_PlotManager, On_BRP,
    On_Mesh3DView, On_MeshOutputToExcel, On_MeshOutputToAscii, On_BoxOnOff, On_2DRuler, On_DisplayMapView,
    On_Lighting, On_DisplayIterationInfo, On_DisplayGlobalMinMax, On_ColorBar, on_ShadedOnOff, on_CutPlot,
    On_SurfPlotNew, On_SurfaceParameters, On_VolumeParameters, On_FlowPathNew, On_XYPlotNew, On_PointValueNew,
    On_IsoSurface, On_ParticleStudy, On_3DProfile, On_FldConvert, On_FLDCPTConvert, On_SimplifyModel,
    On_PrepareModel2ZENTAR, On_InsertWallTref, On_DefaultWallTref, On_Glimpsa, CreatePostProeMenus,
    On_KINETICSLoad, On_KINETICSCalculate, On_KINETICSUnLoad, On_DisplayWarnings};
constexpr size_t kExports = sizeof(kUpdates) / sizeof(kUpdates[0]);

// The add-in's blocking state as a host answers it without work of its own.
int32_t NotBlocking() { return 0; }

// The stand-in host with one part document, its view and its post
// document holding 100 cut plots.
class CommandsSetup : public post_test::PostAppTest {
 public:
  void TestBody() override {}
  CDoc* Open() {
    SetUp();
    install_resources();
    app_ = qv::host::HostApp::create();
    if (InitUserDLL3(app_.get(), 5) != 1) return nullptr;
    qv::host::HostDocument* host = app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
    host->add_view();
    IPostDoc* made = nullptr;
    IHostConfiguration* configuration = host->find_configuration("Default");
    CreateTemplatePostDoc(host, configuration, nullptr, 1, &made);
    if (made == nullptr) return nullptr;
    configuration->AddRef();
    made->SetConfiguration(configuration);
    made->Release();
    if (CAddInLink* link = theApp.addInLink()) link->pfnGetBlockingState = &NotBlocking;
    CDoc* doc = theApp.GetActiveDoc();
    if (doc == nullptr) return nullptr;
    for (int i = 1; i <= 100; ++i) {
      CQVPostPlot* plot = CDoc::FactoryOfKind(qvPostFeatureCutPlot)();
      plot->identifier = L"{cut " + std::to_wstring(i) + L"}";
      plot->name = L"Cut Plot " + std::to_wstring(i);
      doc->AddFeature(qvPostFeatureCutPlot, plot);
      plot->Release();
    }
    doc->m_resultsLoaded = 1;
    doc->m_resultsKind = 2;
    // The journal is a diagnostic the user switches on; measured without.
    unsetenv("QVPOSTJOURNAL");
    return doc;
  }
  void Close() {
    ExitUserDLL3();
    app_->destroy();
    app_.reset();
    TearDown();
  }

 private:
  qv::ComPtr<qv::host::HostApp> app_;
};

// The flags of the rules, read once, and per export the flags it needs
// set, those it needs clear and the flag that checks it.
struct SFlags {
  uint32_t bits = 0;
};
enum : uint32_t {
  kDoc = 1, kBlocking = 2, kBusy = 4, kLoaded = 8, kLimited = 16, kView = 32, kAnySheet = 64, kSheet = 128,
  kFieldLink = 256, kProject = 512, kKinetics = 1024, kWindows = 2048, kLink = 4096, kCheck = 8192
};
struct SPlainRule {
  uint32_t set, clear, check;
};

SFlags ReadFlagsOnce(CDoc* doc) {
  SFlags f;
  auto put = [&](bool on, uint32_t bit) { f.bits |= on ? bit : 0; };
  put(doc != nullptr, kDoc);
  put(theApp.addInLink() != nullptr, kLink);
  put(doc->m_busy != 0, kBusy);
  put(doc->m_resultsLoaded != 0, kLoaded);
  put(doc->IsLimitedResults(), kLimited);
  put(doc->GetModelView() != nullptr, kView);
  put(doc->IsAnyViewBusy(), kAnySheet);
  put(doc->GetFieldLink() != nullptr, kFieldLink);
  put(doc->GetProjectInterface() != nullptr, kProject);
  put(doc->m_kineticsLoaded != 0, kKinetics);
  return f;
}

// One rule per export, each a set of flags that must hold and a set that
// must not (the same reading the exports' rules make).
std::array<SPlainRule, kExports> PlainRules() {
  std::array<SPlainRule, kExports> rules{};
  for (size_t i = 0; i < kExports; ++i)
    rules[i] = {kDoc | kLoaded | kView, kBlocking | kBusy | kLimited | kAnySheet | kSheet | kWindows,
                i % 7 == 0 ? kCheck : 0u};
  return rules;
}

int PlainAnswer(const SFlags& f, const SPlainRule& r) {
  if ((f.bits & r.set) != r.set || (f.bits & r.clear) != 0) return 0;
  return (f.bits & r.check) != 0 ? 3 : 1;
}

void BM_UpdateRound(benchmark::State& state) {
  CommandsSetup setup;
  if (setup.Open() == nullptr) {
    state.SkipWithError("no post document");
    return;
  }
  for (auto _ : state) {
    int sum = 0;
    for (UpdateFn update : kUpdates) sum += update();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["exports"] = static_cast<double>(kExports);
  setup.Close();
}
BENCHMARK(BM_UpdateRound);

void BM_PlainLoop(benchmark::State& state) {
  CommandsSetup setup;
  CDoc* doc = setup.Open();
  if (doc == nullptr) {
    state.SkipWithError("no post document");
    return;
  }
  const auto rules = PlainRules();
  for (auto _ : state) {
    SFlags flags = ReadFlagsOnce(doc);
    benchmark::DoNotOptimize(flags);
    int sum = 0;
    for (const SPlainRule& rule : rules) {
      benchmark::DoNotOptimize(flags.bits);
      sum += PlainAnswer(flags, rule);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  setup.Close();
}
BENCHMARK(BM_PlainLoop);

// The context menu of one of the cut plots (slot 166): its ids and texts,
// let go after each call as the host does.
void BM_GetFeatureMenu(benchmark::State& state) {
  CommandsSetup setup;
  CDoc* doc = setup.Open();
  if (doc == nullptr) {
    state.SkipWithError("no post document");
    return;
  }
  size_t entries = 0;
  for (auto _ : state) {
    VARIANT ids;
    VariantInit(&ids);
    IQVVariantArray* texts = nullptr;
    doc->GetFeatureMenu(qvPostFeatureCutPlot, SysAllocString(u"{cut 50}"), &ids, &texts);
    if (V_VT(&ids) == (VT_ARRAY | VT_I4) && V_ARRAY(&ids) != nullptr) entries = V_ARRAY(&ids)->rgsabound[0].cElements;
    VariantClear(&ids);
    if (texts != nullptr) texts->Release();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  setup.Close();
}
BENCHMARK(BM_GetFeatureMenu);

}  // namespace

BENCHMARK_MAIN();
