// Batch, kinetics and dialog services of the post document: the kinetics
// functions of a stub results library behind the scripted file dialog,
// and the calls handed to the stand-in post-dialogs object.
#include <memory>
#include <string>

#include "host/cad/post_dialogs_server.h"
#include "platform/win/dynlib.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/export/CBRPBatch.h"
#include "post/document/doc_fixture.h"
#include "post/document/stub_library.h"
#include "post/render/ModelView.h"

namespace {

using qvtest::DocTest;

// The stub results library in an installation's bin folder, for the
// document's own binding.
class BatchTest : public DocTest {
 protected:
  // The base fixture goes first because the stub is installed in its folder_. The dialog script,
  // the prompt log and the recorded calls are reached through free functions and so outlive a
  // fixture object; without clearing them, a test could read an earlier test's entries.
  void SetUp() override {
    DocTest::SetUp();
    install_ = std::make_unique<qvtest::StubLibraryInstall>(folder_);
    qv::prompt_clear_file_script();
    qv::prompt_clear_log();
    qv::host::clear_post_dialogs_calls();
  }
  void TearDown() override {
    // The global is set to null before the reference is dropped, so nothing that runs during the
    // Release can reach the object through theApp.
    if (theApp.postDialogs != nullptr) std::exchange(theApp.postDialogs, nullptr)->Release();
    DocTest::TearDown();
    qv::prompt_clear_file_script();
    install_.reset();
  }
  // A document bound to the stub, whose kinetics calls the test reads.
  CDoc* BoundDoc() {
    // The project is set before the field link is created. The module is then loaded from the path
    // that the link itself reports, so the stub's counters read by the test are the ones the
    // document's calls change. This load is the test's own and is given back by ReleaseModule.
    CDoc* doc = MakeDoc();
    doc->SetProject(MakeProject());
    EXPECT_EQ(doc->CreateFieldLink(), 1);
    module_ = qv::load_library_path(doc->GetFieldLink()->copy_path());
    return doc;
  }
  // Gives a pointer to the stub's live counters, not a copy: index 0 counts loads, 1 calculations
  // and 2 frees.
  int32_t* KineticsCalls() {
    return reinterpret_cast<int32_t* (*)()>(GetProcAddress(module_, "stub_kinetics_calls"))();
  }
  // Writable: 0 makes the stub refuse a file, 1 makes it accept again.
  int32_t* KineticsAnswer() {
    return reinterpret_cast<int32_t* (*)()>(GetProcAddress(module_, "stub_kinetics_answer"))();
  }
  std::u16string KineticsPath() {
    return reinterpret_cast<const char16_t* (*)()>(GetProcAddress(module_, "stub_kinetics_path"))();
  }
  void ReleaseModule() {
    // Clearing the handle as it is freed makes a second call do nothing.
    if (module_ != nullptr) FreeLibrary(std::exchange(module_, nullptr));
  }

  HMODULE module_ = nullptr;
  std::unique_ptr<qvtest::StubLibraryInstall> install_;
};

TEST_F(BatchTest, KineticsLoadAndCalculateTheChosenFileAndACancelledDialogDoesNothing) {
  CDoc* doc = BoundDoc();
  // The helpers call straight through the address found in this module, so the test must stop here
  // if it did not load.
  ASSERT_NE(module_, nullptr);
  // No scripted answer: the open dialog is cancelled, nothing is loaded.
  EXPECT_EQ(doc->LoadKinetics(), 1);
  // LoadKinetics returns 1 for a cancelled dialog too, so only the counter and m_kineticsLoaded
  // tell the outcomes apart.
  EXPECT_EQ(KineticsCalls()[0], 0);
  EXPECT_EQ(doc->m_kineticsLoaded, 0);
  ASSERT_FALSE(qv::prompt_log().empty());
  EXPECT_EQ(qv::prompt_log().back().caption, L"Open");
  EXPECT_EQ(qv::prompt_log().back().answer, IDCANCEL);
  EXPECT_NE(qv::prompt_log().back().text.find(L"(*.kin)|*.kin||"), std::wstring::npos);

  qv::prompt_script_file(L"");  // an empty answer cancels too
  EXPECT_EQ(doc->CalculateKinetics(), 1);
  EXPECT_EQ(KineticsCalls()[1], 0);

  qv::prompt_script_file(L"/data/a.kin");
  EXPECT_EQ(doc->LoadKinetics(), 1);
  EXPECT_EQ(KineticsCalls()[0], 1);
  EXPECT_EQ(KineticsPath(), u"/data/a.kin");
  EXPECT_EQ(doc->m_kineticsLoaded, 1);
  EXPECT_EQ(qv::prompt_log().back().answer, IDOK);

  doc->FreeKinetics();
  EXPECT_EQ(KineticsCalls()[2], 1);
  EXPECT_EQ(doc->m_kineticsLoaded, 0);

  // A file the library refuses leaves the kinetics unloaded.
  *KineticsAnswer() = 0;
  qv::prompt_script_file(L"/data/b.kin");
  // The result is 1 even though the library answers 0. The counter at 1 shows that the file did
  // reach the library.
  EXPECT_EQ(doc->CalculateKinetics(), 1);
  EXPECT_EQ(KineticsCalls()[1], 1);
  EXPECT_EQ(KineticsPath(), u"/data/b.kin");
  EXPECT_EQ(qv::prompt_log().back().caption, L"Save As");
  EXPECT_EQ(doc->m_kineticsLoaded, 0);
  *KineticsAnswer() = 1;
  // The answer is set back first because KineticsAnswer looks its function up through module_.
  ReleaseModule();
  doc->Release();
}

TEST_F(BatchTest, WithoutABindingTheDialogIsShownAndNothingElseHappens) {
  CDoc* doc = MakeDoc();
  // With a path scripted the dialog is not cancelled, so the 0 below comes from the missing field
  // link.
  qv::prompt_script_file(L"/data/a.kin");
  EXPECT_EQ(doc->LoadKinetics(), 1);
  EXPECT_EQ(doc->m_kineticsLoaded, 0);
  doc->FreeKinetics();
  doc->Release();
}

TEST_F(BatchTest, NotifyAnswersOneWithoutAPostDialogsObjectElseItsAnswer) {
  CDoc* doc = MakeDoc();
  EXPECT_EQ(doc->NotifyPostDialogs(3, 4), S_FALSE);
  // theApp keeps this reference until TearDown releases it.
  theApp.postDialogs = qv::host::create_post_dialogs();
  EXPECT_EQ(doc->NotifyPostDialogs(3, 4), S_OK);
  EXPECT_EQ(qv::host::post_dialogs_calls(), (std::vector<std::string>{"Notify 3 4"}));
  doc->Release();
}

TEST_F(BatchTest, TheDialogServicesReachThePostDialogsObject) {
  CDoc* doc = MakeDoc();
  theApp.postDialogs = qv::host::create_post_dialogs();
  EXPECT_EQ(doc->ShowCustomParametersDialog(), S_OK);
  // A current view with its palette sheet open is refreshed first.
  struct PaletteView : CModelView {
    using CModelView::CModelView;
    // Counts the refreshes in place of the real palette update.
    void UpdatePalSheet() override { ++updates; }
    void Open() { m_palSheetOpen = true; }
    int updates = 0;
  };
  // There is no object at this address. It only has to be the same value in AddView and
  // SelectView, and nothing here may call through it.
  auto* host = reinterpret_cast<IHostModelView*>(0x1000);
  auto* view = new PaletteView(doc, host);
  doc->AddView(host, view);
  ASSERT_TRUE(doc->SelectView(host));
  EXPECT_EQ(doc->RefreshPalSheet(), S_OK);
  // With the sheet closed the view is left alone, but the post-dialogs object is still called,
  // which is why RefreshPalette is listed twice below.
  EXPECT_EQ(view->updates, 0);
  view->Open();
  EXPECT_EQ(doc->RefreshPalSheet(), S_OK);
  EXPECT_EQ(view->updates, 1);
  std::vector<std::string> services;  // the object also hears of the view change
  for (const std::string& call : qv::host::post_dialogs_calls())
    if (call.rfind("Show", 0) == 0 || call.rfind("Refresh", 0) == 0) services.push_back(call);
  EXPECT_EQ(services, (std::vector<std::string>{"ShowCustomParameters doc", "RefreshPalette", "RefreshPalette"}));
  doc->RemoveAllViews();
  doc->Release();
}

TEST_F(BatchTest, TheTaskListIsTheDocumentsBatch) {
  CDoc* doc = MakeDoc();
  // A non-null start value shows that the call really writes the out pointer.
  void* tasks = reinterpret_cast<void*>(8);
  ASSERT_EQ(doc->GetBatchTaskList(&tasks), S_OK);
  auto* batch = static_cast<IBRPBatch*>(tasks);
  // The void pointer holds the IBRPBatch interface, so the casts go down one base at a time,
  // letting the compiler adjust the address before it is compared.
  EXPECT_EQ(static_cast<CBRPBatch*>(static_cast<CPostDispatch<IBRPBatch>*>(batch)), &doc->GetBatchTasks());
  // The returned interface carries a reference that the caller must give back.
  batch->Release();
  EXPECT_EQ(doc->GetBatchTaskList(nullptr), E_POINTER);
  EXPECT_EQ(doc->CreateBatchJobSet(nullptr), E_FAIL);
  doc->Release();
}

}  // namespace
