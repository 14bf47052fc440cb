// The host's display toggles and the view services of the post document,
// against the stand-in host: the toggles live in the view state of the
// active document's active view.
#include <map>

#include "host/cad/host_app.h"
#include "host/cli/post_run.h"
#include "hostapi/IHostApp.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/render/ModelView.h"

namespace {

using qv::host::HostApp;
using qv::host::HostDocument;
using qv::host::HostView;
using qvtest::DocTest;

constexpr LONG kToggles[17] = {1, 2, 3, 4, 5, 11, 10, 59, 28, 14, 35, 13, 15, 36, 40, 38, 39};

// A document whose module knows the stand-in host application, with an
// active part document and its one view.
class DisplayTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    app_ = HostApp::create();
    host_doc_ = app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
    view_ = host_doc_->active_view();
    app_->AddRef();  // the application object takes this reference
    theApp.SetHostApp(app_.get());
    doc_ = MakeDoc();
  }
  void TearDown() override {
    DocTest::TearDown();
    theApp.SetHostApp(nullptr);
  }
  std::map<LONG, bool> Toggles() const {
    std::map<LONG, bool> on;
    for (LONG t : kToggles) on[t] = view_->display_toggle(t);
    return on;
  }
  void SetToggles(std::initializer_list<LONG> on) {
    for (LONG t : kToggles) view_->set_display_toggle(t, false);
    for (LONG t : on) view_->set_display_toggle(t, true);
  }

  qv::ComPtr<HostApp> app_;
  HostDocument* host_doc_ = nullptr;
  HostView* view_ = nullptr;
};

TEST_F(DisplayTest, HideHideRestoreGivesBackTheTogglesOnBeforeTheFirstHide) {
  SetToggles({1, 3, 59, 40});
  const std::map<LONG, bool> before = Toggles();
  ASSERT_EQ(doc_->HideHostDisplayItems(1), S_OK);
  for (LONG t : kToggles) EXPECT_EQ(view_->display_toggle(t), t == 36) << "toggle " << t;
  ASSERT_EQ(doc_->HideHostDisplayItems(1), S_OK);  // the second hide keeps the first one's toggles
  EXPECT_TRUE(view_->display_toggle(36));
  ASSERT_EQ(doc_->HideHostDisplayItems(0), S_OK);
  EXPECT_EQ(Toggles(), before);
  EXPECT_FALSE(doc_->HoldsHostDisplayToggles());
  // A later hide saves afresh.
  SetToggles({2});
  ASSERT_EQ(doc_->HideHostDisplayItems(1), S_OK);
  ASSERT_EQ(doc_->HideHostDisplayItems(0), S_OK);
  EXPECT_EQ(Toggles(), (std::map<LONG, bool>{{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {11, 0}, {10, 0}, {59, 0},
                                              {28, 0}, {14, 0}, {35, 0}, {13, 0}, {15, 0}, {36, 0}, {40, 0},
                                              {38, 0}, {39, 0}}));
}

TEST_F(DisplayTest, TheHiddenItemsToggleIsSwitchedOffByARestoreInAnyCase) {
  // Toggle 36 on by itself before the hide: the restore switches it off,
  // then on again as one of the saved toggles.
  SetToggles({36, 5});
  ASSERT_EQ(doc_->HideHostDisplayItems(1), S_OK);
  ASSERT_EQ(doc_->HideHostDisplayItems(0), S_OK);
  EXPECT_TRUE(view_->display_toggle(36));
  EXPECT_TRUE(view_->display_toggle(5));
  // A restore without a hide or a save uses the values the document still
  // holds.
  SetToggles({36});
  ASSERT_EQ(doc_->HideHostDisplayItems(0), S_OK);
  EXPECT_TRUE(view_->display_toggle(5));
  EXPECT_TRUE(view_->display_toggle(36));
}

TEST_F(DisplayTest, SavingReadsTheTogglesAndChangesNothing) {
  SetToggles({2, 28, 39});
  const std::map<LONG, bool> before = Toggles();
  ASSERT_EQ(doc_->SaveHostDisplayToggles(), S_OK);
  EXPECT_EQ(Toggles(), before);
  const int16_t* saved = doc_->GetSavedHostDisplayToggles();
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(saved[i] != 0, before.at(kToggles[i])) << "toggle " << kToggles[i];
  // A restore after the save switches on what was saved, 36 off.
  SetToggles({36});
  ASSERT_EQ(doc_->HideHostDisplayItems(0), S_OK);
  EXPECT_EQ(Toggles(), before);
}

TEST_F(DisplayTest, WithoutAHostApplicationNothingIsSaved) {
  theApp.SetHostApp(nullptr);
  EXPECT_EQ(doc_->SaveHostDisplayToggles(), S_FALSE);
  EXPECT_EQ(doc_->HideHostDisplayItems(1), S_FALSE);
  EXPECT_FALSE(doc_->HoldsHostDisplayToggles());
  EXPECT_EQ(doc_->SetActiveDocBlocking(), S_FALSE);
  void* app = reinterpret_cast<void*>(8);
  EXPECT_EQ(doc_->GetApplication(&app), E_FAIL);
  EXPECT_EQ(app, nullptr);
}

TEST_F(DisplayTest, TheActiveDocumentsBlockingState) {
  ASSERT_EQ(doc_->SetActiveDocBlocking(), S_OK);
  EXPECT_EQ(host_doc_->blocking_state(), 2);
  ASSERT_EQ(doc_->ResetActiveDocBlocking(), S_OK);
  EXPECT_EQ(host_doc_->blocking_state(), 0);
  app_->close_document(host_doc_);  // no active document
  EXPECT_EQ(doc_->SetActiveDocBlocking(), S_FALSE);
  EXPECT_EQ(doc_->ResetActiveDocBlocking(), S_FALSE);
}

TEST_F(DisplayTest, TheApplicationAndTheCurrentView) {
  void* out = nullptr;
  ASSERT_EQ(doc_->GetApplication(&out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(static_cast<IHostApp*>(app_.get())));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(doc_->GetApplication(nullptr), E_POINTER);

  EXPECT_EQ(doc_->GetCurrentView(nullptr), E_INVALIDARG);
  out = reinterpret_cast<void*>(8);
  EXPECT_EQ(doc_->GetCurrentView(&out), E_FAIL);  // no current model view
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(doc_->ShowPalSheet(), E_FAIL);
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(doc_->ResetPlotParameter(0, &ok), E_FAIL);
  EXPECT_EQ(doc_->ResetPlotParameter(0, nullptr), E_POINTER);
  EXPECT_EQ(doc_->RedrawHostView(), S_OK);  // nothing to redraw
  EXPECT_EQ(view_->host_call62_count(), 0);

  doc_->AddView(view_, new CModelView(doc_, view_));
  ASSERT_TRUE(doc_->SelectView(view_));
  ASSERT_EQ(doc_->GetCurrentView(&out), S_OK);
  EXPECT_EQ(out, static_cast<IHostModelView*>(view_));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(doc_->RedrawHostView(), S_OK);
  EXPECT_EQ(view_->host_call62_count(), 1);
  // The view's display palette sheet opens; the view closes it with itself.
  EXPECT_EQ(doc_->ShowPalSheet(), S_OK);
  EXPECT_TRUE(doc_->GetModelView()->IsPalSheetOpen());
  EXPECT_EQ(doc_->ResetPlotParameter(0, &ok), E_NOTIMPL);
  LONG window = 7;
  EXPECT_EQ(doc_->GetViewFrameWindow(&window), E_NOTIMPL);
  EXPECT_EQ(window, 0);
  doc_->RemoveAllViews();
  EXPECT_EQ(doc_->GetViewFrameWindow(&window), S_OK);
  EXPECT_EQ(window, 0);
}

TEST_F(DisplayTest, TheStatusSinkIsNullWithoutOne) {
  void* sink = reinterpret_cast<void*>(8);
  EXPECT_EQ(doc_->GetStatusSink(&sink), S_OK);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(doc_->GetStatusSink(nullptr), E_POINTER);
  EXPECT_EQ(doc_->HostDocumentCommand(), S_OK);  // no record, no host document: nothing called
}

}  // namespace

namespace {

using nlohmann::json;

// The host's display toggles of the active document's view in `tevlor
// post --json`, after the document's Doc lines changed them.
json DisplayToggles(const std::vector<std::string>& lines) {
  posttest::PostProject project;
  std::vector<std::string> args;
  for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
  args.push_back("--json");
  const auto post = posttest::RunPost(project.Project().string(), project.Settings(), args);
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  if (!post.json.is_object() || post.json["documents"].empty()) return nullptr;
  return post.json["documents"][0]["display_toggles"];
}

TEST(PostDisplayToggles, TheJsonReportsTheTogglesTheDocumentHidAndRestored) {
  const json hidden = DisplayToggles({"Doc HideHostDisplayItems 1", "Doc HideHostDisplayItems 1"});
  ASSERT_TRUE(hidden.is_object()) << hidden;
  for (const char* t : {"1", "2", "3", "4", "5"}) EXPECT_EQ(hidden[t], 0) << t;
  EXPECT_EQ(hidden["36"], 1);
  const json restored =
      DisplayToggles({"Doc HideHostDisplayItems 1", "Doc HideHostDisplayItems 1", "Doc HideHostDisplayItems 0"});
  for (const char* t : {"1", "2", "3", "4", "5"}) EXPECT_EQ(restored[t], 1) << t;
  EXPECT_EQ(restored["36"], 0);
}

}  // namespace
