// Reports of the post document: the report library is loaded by name from
// the bin folder on the first request, refused with "Failed to load
// report.dll!" each time it is missing, and unloaded after a report that
// did not run; the forward to the post dialogs.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "hostapi/IQVPostDialogs.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "postapi/IQVPostFeature.h"

namespace {

using qvtest::DocTest;

const std::string kStub = std::string(POST_FIXTURE_DIR) + "/libreportstub.so";

// The bin folder of the test: empty, or holding the stub as libreport.so.
class ReportsTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    const char* old = getenv("TEVLOR_BIN_DIR");
    savedBin_ = old != nullptr ? old : "";
    bin_ = folder_ + "/bin";
    std::filesystem::create_directories(bin_);
    setenv("TEVLOR_BIN_DIR", bin_.c_str(), 1);
    qv::prompt_clear_log();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
  }
  void TearDown() override {
    if (doc_ != nullptr) doc_->ReleaseReportLibrary();
    if (stub_ != nullptr) dlclose(stub_);
    savedBin_.empty() ? unsetenv("TEVLOR_BIN_DIR") : setenv("TEVLOR_BIN_DIR", savedBin_.c_str(), 1);
    DocTest::TearDown();
  }
  // Installs the stub and opens it too, so that its counters can be read
  // (the document's load and this one share the module).
  void InstallStub() {
    std::filesystem::copy_file(kStub, bin_ + "/libreport.so");
    stub_ = dlopen((bin_ + "/libreport.so").c_str(), RTLD_NOW);
    ASSERT_NE(stub_, nullptr) << dlerror();
  }
  template <class T>
  T* Counter(const char* name) {
    return reinterpret_cast<T* (*)()>(dlsym(stub_, name))();
  }
  size_t Refusals() {
    size_t n = 0;
    for (const qv::Prompt& p : qv::prompt_log())
      if (p.text.find(L"Failed to load report.dll!") != std::wstring::npos) ++n;
    return n;
  }

  std::string bin_, savedBin_;
  void* stub_ = nullptr;
};

TEST_F(ReportsTest, AMissingLibraryIsReportedAtEveryRequest) {
  IUnknown* report = reinterpret_cast<IUnknown*>(8);
  EXPECT_EQ(doc_->GetReport(&report), 1);
  EXPECT_EQ(report, nullptr);
  doc_->RunReport();
  EXPECT_EQ(Refusals(), 2u);
  EXPECT_EQ(doc_->GetReport(nullptr), E_POINTER);
}

TEST_F(ReportsTest, ADocumentWithoutProjectAsksNoLibrary) {
  CDoc* bare = MakeDoc();
  IUnknown* report = nullptr;
  EXPECT_EQ(bare->GetReport(&report), 1);
  EXPECT_EQ(report, nullptr);
  EXPECT_FALSE(bare->HoldsReportLibrary());
  EXPECT_EQ(Refusals(), 0u);
  bare->Release();
}

TEST_F(ReportsTest, TheReportObjectIsTheLibrarysAndTheLibraryIsKept) {
  InstallStub();
  IUnknown* report = nullptr;
  ASSERT_EQ(doc_->GetReport(&report), S_OK);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(*Counter<int32_t>("stub_live_reports"), 1);
  report->Release();
  EXPECT_EQ(*Counter<int32_t>("stub_live_reports"), 0);
  EXPECT_TRUE(doc_->HoldsReportLibrary());
  EXPECT_EQ(Refusals(), 0u);
  doc_->Close();
  EXPECT_FALSE(doc_->HoldsReportLibrary());
}

// A report that ran keeps the library; one that did not unloads it, and
// the next request loads it again.
TEST_F(ReportsTest, AReportThatDidNotRunUnloadsTheLibrary) {
  InstallStub();
  doc_->RunReport();
  EXPECT_EQ(*Counter<int32_t>("stub_run_calls"), 1);
  EXPECT_TRUE(doc_->HoldsReportLibrary());
  *Counter<int16_t>("stub_run_done") = 0;
  doc_->RunReport();
  EXPECT_EQ(*Counter<int32_t>("stub_run_calls"), 2);
  EXPECT_FALSE(doc_->HoldsReportLibrary());
  EXPECT_EQ(*Counter<int32_t>("stub_live_reports"), 0);
  *Counter<int16_t>("stub_run_done") = 1;
  doc_->RunReport();
  EXPECT_EQ(*Counter<int32_t>("stub_entry_calls"), 3);
  EXPECT_TRUE(doc_->HoldsReportLibrary());
}

// A library without the entry is refused like a missing one.
TEST_F(ReportsTest, ALibraryWithoutTheEntryIsRefused) {
  std::filesystem::copy_file(std::string(POST_FIXTURE_DIR) + "/libqv03stub_none.so", bin_ + "/libreport.so");
  IUnknown* report = nullptr;
  EXPECT_EQ(doc_->GetReport(&report), 1);
  EXPECT_EQ(Refusals(), 1u);
}

class RecordingDialogs : public IQVPostDialogs {
 public:
  HRESULT answer = S_OK;
  VARIANT* first = nullptr;
  VARIANT* second = nullptr;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT ProgressPosition(LONG) override { return S_OK; }
  HRESULT ProgressStopQuery(LONG*) override { return S_OK; }
  HRESULT ProgressEnd() override { return S_OK; }
  HRESULT IsRayPick(VARIANT_BOOL*) override { return S_OK; }
  HRESULT IsTracking(VARIANT_BOOL*) override { return S_OK; }
  HRESULT PickedPoints(VARIANT, VARIANT, VARIANT_BOOL, VARIANT_BOOL*) override { return S_OK; }
  HRESULT PickDone() override { return S_OK; }
  HRESULT ViewClosing() override { return S_OK; }
  HRESULT ViewClosed() override { return S_OK; }
  HRESULT ViewsChanged() override { return S_OK; }
  HRESULT CloseWindows() override { return S_OK; }
  HRESULT SetPostDoc(IDispatch*) override { return S_OK; }
  HRESULT Forward(VARIANT* a, VARIANT* b) override {
    first = a;
    second = b;
    return answer;
  }
};

TEST_F(ReportsTest, TheForwardGoesToThePostDialogsAndItsAnswerIsRecorded) {
  RecordingDialogs dialogs;
  IQVPostDialogs* saved = theApp.postDialogs;
  theApp.postDialogs = &dialogs;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  EXPECT_EQ(doc_->ForwardToPostDialogs(nullptr, &b), E_POINTER);
  EXPECT_EQ(dialogs.first, nullptr);
  EXPECT_EQ(doc_->ForwardToPostDialogs(&a, &b), S_OK);
  EXPECT_EQ(dialogs.first, &a);
  EXPECT_EQ(dialogs.second, &b);
  EXPECT_TRUE(doc_->m_postDialogsForwardOk);
  dialogs.answer = S_FALSE;
  EXPECT_EQ(doc_->ForwardToPostDialogs(&a, &b), S_FALSE);
  EXPECT_FALSE(doc_->m_postDialogsForwardOk);
  theApp.postDialogs = saved;
}

// Without loaded results the goals plot is stored and no goals thread
// runs: the export succeeds with nothing written.
TEST_F(ReportsTest, AGoalsPlotWithoutResultsIsOnlyStored) {
  EXPECT_EQ(doc_->PlotGoals(nullptr), E_POINTER);
  CQVPostGoalsPlot* plot = CreatePostFeature<CQVPostGoalsPlot>();
  plot->identifier = L"{goals-1}";
  plot->name = L"Goals 1";
  plot->goalNames = {L"A"};
  EXPECT_EQ(doc_->ExportGoalsTable(static_cast<IQVPostFeature*>(plot)), 0);
  EXPECT_EQ(doc_->m_busy, 0);
  CQVPostPlot* stored = doc_->FindFeature(12, L"{goals-1}");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(static_cast<CQVPostGoalsPlot*>(stored)->goalNames, std::vector<std::wstring>{L"A"});
  EXPECT_TRUE(stored->outputFile.empty());
  plot->Release();
}

}  // namespace
