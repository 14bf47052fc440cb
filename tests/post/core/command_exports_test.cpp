// The command and update exports as the host reaches them: every name of
// the menus is a symbol of the built module (folded names one function),
// a module without a document answers 0 to its document updates and its
// commands do nothing, the display toggles flip on the active document,
// and the viewer program starts from the bin folder by its path alone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/cad/host_app.h"
#include "host/cad/post_dialogs_server.h"
#include "post/core/AddInLink.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
#include "post/core/App.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/post_app_fixture.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

extern "C" {
int On_BoxOnOff();
void OnBoxOnOff();
int On_2DRuler();
void On2DRuler();
int On_Lighting();
void OnLighting();
int On_DisplayIterationInfo();
void OnDisplayIterationInfo();
int On_DisplayGlobalMinMax();
void OnDisplayGlobalMinMax();
int On_ColorBar();
void OnColorBar();
int On_InsertWallTref();
int32_t OnInsertWallTref();
void OnGlimpsa();
void OnFldConvert();
int On_Report();
void OnReport();
int On_Transient();
void OnTransient();
int On_Palette();
void OnPalette();
int on_ShadedOnOff();
void OnShadedOnOff();
int On_DisplayMapView();
void OnDisplayMapView();
int On_BRP();
void OnBRP();
int On_PlotManager();
void OnPlotManager();
int On_CopyImage();
void OnCopyImage();
int On_PrintImage();
void OnPrintImage();
}

namespace post_test {
namespace {

namespace fs = std::filesystem;

// The commands of the menus (their update names below).
const char* const kCommands[] = {
    "OnLoadUnloadResults", "OnPalette", "OnSelectResults", "OnLoadResults", "OnResultsSummary", "OnCopyImage",
    "OnSaveImage2", "OnPrintImage", "OnShadedOnOff", "OnColorBar", "OnBoxOnOff", "On2DRuler", "OnDisplayMapView",
    "OnDisplayIterationInfo", "OnDisplayGlobalMinMax", "OnSetModelTransparency", "OnLighting", "OnCutPlot",
    "On3DProfile", "OnSurfPlotNew", "OnIsoSurface", "OnFlowPathNew", "OnParticleStudy", "OnTransient",
    "OnXYPlotNew", "OnPointValueNew", "OnSurfaceParameters", "OnVolumeParameters", "OnInsertWallTref", "OnBRP",
    "OnGoals", "OnReport", "OnMesh3DView", "OnMeshOutputToAscii", "OnMeshOutputToExcel", "OnGoals2",
    "OnCustomParametersDialog", "OnMinMaxDialog", "OnRefTableDialog", "OnPlotManager", "OnDefaultWallTref",
    "OnSimplifyModel", "OnFLDCPTConvert", "OnFldConvert", "OnPrepareModel2ZENTAR", "OnGlimpsa", "OnMainToolbar",
    "OnInsertToolbar", "OnDisplayToolbar", "UnLoadResults", "OnKINETICSLoad", "OnKINETICSCalculate",
    "OnKINETICSUnLoad", "OnDisplayWarnings", "OnBCShowHide"};

// Update exports by body: the first name and those folded onto it.
const std::vector<std::vector<const char*>> kUpdates = {
    {"On_LoadResults0"}, {"On_UnLoadResults"}, {"On_LoadUnloadResults"}, {"On_LoadResults"}, {"On_SelectResults"},
    {"On_ResultsSummary"}, {"On_Palette"}, {"On_CopyImage", "On_CustomParametersDialog", "On_PrintImage"},
    {"On_SaveImage2"}, {"On_MinMaxDialog"}, {"On_RefTableDialog"}, {"On_Transient"}, {"On_Goals"}, {"On_Goals2"},
    {"On_Report"}, {"On_SetModelTransparency"}, {"On_PlotManager"}, {"On_BRP"}, {"On_Mesh3DView"},
    {"On_MeshOutputToExcel", "On_MeshOutputToAscii"}, {"On_BoxOnOff"}, {"On_2DRuler"}, {"On_DisplayMapView"},
    {"On_Lighting"}, {"On_DisplayIterationInfo"}, {"On_DisplayGlobalMinMax"}, {"On_ColorBar"}, {"on_ShadedOnOff"},
    {"on_CutPlot"}, {"On_SurfPlotNew"}, {"On_SurfaceParameters"}, {"On_VolumeParameters"}, {"On_FlowPathNew"},
    {"On_XYPlotNew"}, {"On_PointValueNew"}, {"On_IsoSurface"}, {"On_ParticleStudy"}, {"On_3DProfile"},
    {"On_FldConvert", "On_FLDCPTConvert", "On_SimplifyModel", "On_PrepareModel2ZENTAR"},
    {"On_InsertWallTref", "On_DefaultWallTref"}, {"On_Glimpsa", "CreatePostProeMenus"},
    {"On_KINETICSLoad", "On_KINETICSCalculate"}, {"On_KINETICSUnLoad"}, {"On_DisplayWarnings"},
    {"On_MainToolbar"}, {"On_InsertToolbar"}, {"On_DisplayToolbar"}};

// A second copy of the built module, loaded beside the one the tests link:
// its own application object has no host, no add-in and no document.
class ModuleCopy {
 public:
  ModuleCopy() : handle_(dlopen((std::string(QV_TEST_BIN_DIR) + "/libQVPOST.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~ModuleCopy() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;
  void* handle() const { return handle_; }
  void* find(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_;
};

TEST(CommandExports, EveryMenuNameIsASymbolAndFoldedNamesAreOneFunction) {
  ModuleCopy module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  for (const char* name : kCommands) EXPECT_NE(module.find(name), nullptr) << name;
  std::vector<void*> bodies;
  for (const auto& names : kUpdates) {
    void* body = module.find(names.front());
    ASSERT_NE(body, nullptr) << names.front();
    for (const char* folded : names) EXPECT_EQ(module.find(folded), body) << folded << " is not " << names.front();
    for (void* other : bodies) EXPECT_NE(other, body) << names.front() << " shares another body";
    bodies.push_back(body);
  }
}

// Without a document every document update answers 0 and the commands
// change nothing; the viewer item stays enabled and the wall reference
// temperature needs the add-in, which this copy has not bound.
TEST(CommandExports, AModuleWithoutADocumentGreysOutItsDocumentItems) {
  ModuleCopy module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  for (const auto& names : kUpdates) {
    const std::string name = names.front();
    auto update = reinterpret_cast<int (*)()>(module.find(name.c_str()));
    ASSERT_NE(update, nullptr) << name;
    const bool always = name == "On_Glimpsa";
    const bool toolbar = name.find("Toolbar") != std::string::npos;  // 1 without a host
    EXPECT_EQ(update(), always || toolbar ? 1 : 0) << name;
  }
  for (const char* name : kCommands) {
    const std::string command = name;
    if (command == "OnGlimpsa" || command == "OnBCShowHide") continue;
    if (auto run = reinterpret_cast<void (*)()>(module.find(name))) run();
  }
  EXPECT_EQ(reinterpret_cast<int (*)(int32_t, const wchar_t*)>(module.find("OnBCShowHide"))(0, L"x"), 1);
}

// ---- the toggles on the active document of the stand-in host ----

class CommandExportsTest : public PostAppTest {
 protected:
  void SetUp() override {
    PostAppTest::SetUp();
    install_resources();
    // The main add-in's helpers, loaded by the host before the module binds
    // them: GetBlockingState answers *Blocking(), each helper counts calls.
    const fs::path addin = fs::path(folder_) / "root" / "binzqv" / "libQV03.so";
    fs::create_directories(addin.parent_path());
    fs::copy_file(fs::path(POST_FIXTURE_DIR) / "libqv03stub_none.so", addin);
    addin_ = qv::load_library_path(addin.string());
    ASSERT_NE(addin_, nullptr);
    // The module keeps one binding for its life: this test's is made anew.
    ForgetAddInLink();
    theApp.addInLink_ = new CAddInLink();
    app_ = qv::host::HostApp::create();
    ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
    host_doc_ = app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
    ASSERT_NE(host_doc_, nullptr);
    host_doc_->add_view();
    IPostDoc* made = nullptr;
    IHostConfiguration* configuration = host_doc_->find_configuration("Default");
    CreateTemplatePostDoc(host_doc_, configuration, nullptr, 1, &made);
    ASSERT_NE(made, nullptr);
    configuration->AddRef();
    made->SetConfiguration(configuration);
    made->Release();
    doc_ = theApp.GetActiveDoc();
    ASSERT_NE(doc_, nullptr);
  }
  void TearDown() override {
    ExitUserDLL3();
    if (app_) app_->destroy();
    app_.reset();
    ForgetAddInLink();
    if (addin_ != nullptr) FreeLibrary(addin_);
    PostAppTest::TearDown();
  }
  static void ForgetAddInLink() {
    delete theApp.addInLink_;
    theApp.addInLink_ = nullptr;
  }
  int32_t* Blocking() const { return reinterpret_cast<int32_t* (*)()>(GetProcAddress(addin_, "stub_blocking"))(); }
  int32_t Calls(int entry) const {
    return reinterpret_cast<int32_t* (*)()>(GetProcAddress(addin_, "stub_calls"))()[entry];
  }
  static constexpr int kSetSaveFlag = 3;
  HMODULE addin_ = nullptr;
  qv::ComPtr<qv::host::HostApp> app_;
  qv::host::HostDocument* host_doc_ = nullptr;
  CDoc* doc_ = nullptr;
};

struct SToggle {
  const char* name;
  int (*update)();
  void (*command)();
};
const SToggle kToggles[] = {
    {"box", On_BoxOnOff, OnBoxOnOff},
    {"2D ruler", On_2DRuler, On2DRuler},
    {"lighting", On_Lighting, OnLighting},
    {"iteration info", On_DisplayIterationInfo, OnDisplayIterationInfo},
    {"global min/max", On_DisplayGlobalMinMax, OnDisplayGlobalMinMax},
    {"colour bar", On_ColorBar, OnColorBar},
    {"map view", On_DisplayMapView, OnDisplayMapView},
};

TEST_F(CommandExportsTest, EachToggleAnswersTheOtherStateAfterItsCommand) {
  ASSERT_NE(doc_->GetModelView(), nullptr);
  doc_->m_resultsLoaded = 1;
  doc_->m_resultsKind = 2;  // calculation results, not a mesh file alone
  for (const SToggle& t : kToggles) {
    SCOPED_TRACE(t.name);
    const int first = t.update();
    ASSERT_TRUE(first == 1 || first == 3) << first;
    t.command();
    EXPECT_EQ(t.update(), 4 - first);
    t.command();
    EXPECT_EQ(t.update(), first);
  }
}

TEST_F(CommandExportsTest, TogglesStayWhileTheDocumentIsBusyOrWithoutResults) {
  CModelView* view = doc_->GetModelView();
  ASSERT_NE(view, nullptr);
  doc_->m_resultsLoaded = 1;
  doc_->m_busy = 1;
  OnBoxOnOff();
  OnLighting();
  EXPECT_EQ(view->m_showBox, 0);
  EXPECT_EQ(view->Settings().applyLighting, 0);
  EXPECT_EQ(On_BoxOnOff(), 0);
  doc_->m_busy = 0;
  doc_->m_resultsLoaded = 0;
  EXPECT_EQ(On_BoxOnOff(), 0);
  EXPECT_EQ(On_DisplayIterationInfo(), 0);
}

TEST_F(CommandExportsTest, TheBoxToggleMarksTheHostDocumentModified) {
  doc_->m_resultsLoaded = 1;
  const int32_t before = Calls(kSetSaveFlag);
  OnBoxOnOff();
  EXPECT_EQ(Calls(kSetSaveFlag), before + 1);
  On2DRuler();
  EXPECT_EQ(Calls(kSetSaveFlag), before + 1);
}

TEST_F(CommandExportsTest, TheWallReferenceTemperatureGoesToTheAddInWithoutADocument) {
  theApp.ClearActive();
  EXPECT_EQ(On_InsertWallTref(), 1);
  EXPECT_EQ(OnInsertWallTref(), 7);  // the add-in's own answer
  *Blocking() = 1;
  EXPECT_EQ(On_InsertWallTref(), 0);
  *Blocking() = 0;
  EXPECT_EQ(On_InsertWallTref(), 1);
}

// A command whose method comes with a later build says so in the journal
// and does nothing else; its update greys it out unless the body is
// shared with a built command (the picture commands share theirs with
// the custom-parameters dialog).
TEST_F(CommandExportsTest, CommandsOfALaterBuildSaySoAndTheirUpdatesAnswer0) {
  ASSERT_NE(doc_->GetModelView(), nullptr);
  doc_->m_resultsLoaded = 1;
  doc_->m_resultsKind = 2;
  const struct {
    const char* name;
    int (*update)();
    void (*command)();
    int answer;
    const char* line;
  } rows[] = {
      // The stand-in project has no task lists for the batch dialog.
      {"batch results", On_BRP, OnBRP, 0, "IPostDoc::CreateBatchJobSet: the project has no task lists to run\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.update(), row.answer);
    const size_t before = journal().size();
    row.command();
    EXPECT_EQ(journal().substr(before), row.line);
  }
  EXPECT_TRUE(prompt_texts().empty());
}

// Without a results file the library would convert, the conversion's
// status display starts from the project folder (none here), flag 0.
TEST_F(CommandExportsTest, TheConversionStartsFromTheProjectFolderWithoutAFileToConvert) {
  IQVPostDialogs* saved = std::exchange(theApp.postDialogs, qv::host::create_post_dialogs());
  qv::host::clear_post_dialogs_calls();
  OnFldConvert();
  EXPECT_EQ(qv::host::post_dialogs_calls(), std::vector<std::string>{"ShowStatusDisplay \\ 0"});
  std::exchange(theApp.postDialogs, saved)->Release();
}

// ---- the viewer program ----

class GlimpsaTest : public PostAppTest {
 protected:
  void SetUp() override {
    PostAppTest::SetUp();
    if (const char* old = std::getenv("TEVLOR_BIN_DIR")) saved_ = old;
    // A bin folder whose path a shell would take apart.
    bin_ = fs::path(folder_) / "bin $(touch injected); x";
    fs::create_directories(bin_);
    ASSERT_TRUE(qv::set_bin_folder(bin_.string()));
  }
  void TearDown() override {
    if (saved_.empty()) unsetenv("TEVLOR_BIN_DIR");
    else setenv("TEVLOR_BIN_DIR", saved_.c_str(), 1);
    PostAppTest::TearDown();
  }
  fs::path bin_;
  std::string saved_;
};

TEST_F(GlimpsaTest, AMissingViewerIsReportedWithTheErrorCode) {
  OnGlimpsa();
  EXPECT_EQ(prompt_texts(), (std::vector<std::wstring>{L"Failed to load Glimpsa.exe\nerror: 2"}));
}

TEST_F(GlimpsaTest, TheViewerStartsByItsPathWithoutAShell) {
  const fs::path marker = fs::path(folder_) / "started";
  {
    std::ofstream script(bin_ / "Glimpsa.exe");
    script << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
  }
  fs::permissions(bin_ / "Glimpsa.exe", fs::perms::owner_all);
  OnGlimpsa();
  // The script writes its own path once it runs.
  std::string started;
  for (int i = 0; i < 500 && started.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker);
    std::getline(in, started);
  }
  EXPECT_EQ(fs::path(started), bin_ / "Glimpsa.exe");
  EXPECT_TRUE(prompt_texts().empty());
  EXPECT_FALSE(fs::exists(fs::path(folder_) / "injected"));
  EXPECT_FALSE(fs::exists("injected"));
}

}  // namespace
}  // namespace post_test
