// The animation feature's insertion: a new animation is named one more
// than the largest number of the document's animations, gets one span for
// every plot the current view shows, and is handed with its editor to the
// host's animation control (the stand-in host's scripted one). While the
// control is bound nothing more is prepared; a binding that fails leaves
// the control unbound; the editor that commits puts the animation into
// the document.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/cad/animation_control_server.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/PostJournal.h"
#include "platform/win/wtext.h"
#include "post/document/cdoc_host.h"
#include "post/document/doc_fixture.h"
#include "post/export/CAnimationEditor.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/test_feature.h"
#include "post/render/ModelView.h"
#include "post/host_stubs.h"
#include "postapi/IQVAnimationCommand.h"

namespace {

using qvtest::DocTest;

// A host document whose view-control service is the stand-in host's.
class ControlHostDocument : public qvtest::StubModelDoc {
 public:
  bool hasService = true;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IHostViewControlService || !hasService) return E_NOINTERFACE;
    *out = qv::host::create_view_control_service(this);
    return S_OK;
  }
};

// The host's view of the model: its window is where the editor opens.
class WindowView : public qvtest::StubModelView {
 public:
  HRESULT GetWindowHandle(HWND* window) override {
    *window = reinterpret_cast<HWND>(0x44);
    return S_OK;
  }
};

// A view that shows the plots named in `shown`.
class ShowingView : public CModelView {
 public:
  ShowingView(CDoc* doc, IHostModelView* host) : CModelView(doc, host) {}
  int IsPlotShown(BSTR name, int) override { return shown.count(qv::bstr_to_wstring(name)) != 0 ? 1 : 0; }
  std::set<std::wstring> shown;
};

class InsertAnimation : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    record_ = new CDocProjects(&model_, 1);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &config_);
    host_ = &window_;
    view_ = new ShowingView(doc_, host_);
    doc_->AddView(host_, view_);
    doc_->SelectView(host_);
    qv::host::clear_animation_control_calls();
    qv::host::set_animation_control_script({S_OK, true});
  }
  void TearDown() override {
    qv::host::set_animation_control_script({});
    qv::host::take_animation_editor_outcome();
    DocTest::TearDown();
    CDocMap::DeleteRecord(record_);
  }
  void Store(int kind, const std::wstring& id, int32_t order) {
    qvtest::TestFeature* f = qvtest::NewTestFeature(id, order, nullptr, kind);
    f->name = L"Name of " + id;
    doc_->MapOfKind(kind)->SetAt(id, f);
  }
  IUnknown* ControlWord() const {
    return reinterpret_cast<IUnknown*>(doc_->m_commandState[CComponent::kCommandStateWords - 1]);
  }

  ControlHostDocument model_;
  WindowView window_;
  CDocProjects* record_ = nullptr;
  IHostModelView* host_ = nullptr;
  ShowingView* view_ = nullptr;
};

TEST_F(InsertAnimation, ANewAnimationIsNumberedOneMoreThanTheLargestAndBound) {
  Store(15, L"{a1}", 1);
  Store(15, L"{a2}", 2);
  Store(15, L"{a4}", 4);
  std::wstring id;
  CAnimationPlot* animation = doc_->InsertAnimation(nullptr, 7, 0, &id);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->name, PostResourceText(49) + L" 5");
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(animation->identifier, id);
  EXPECT_EQ(animation->document, doc_);
  // The model part holds the control, the document the editor with the animation.
  EXPECT_NE(ControlWord(), nullptr);
  ASSERT_NE(doc_->GetAnimationEditor(), nullptr);
  EXPECT_EQ(doc_->GetAnimationEditor()->GetAnimationObject(), static_cast<IUnknown*>(static_cast<IAnimation*>(animation)));
  EXPECT_EQ(qv::host::animation_control_calls(),
            (std::vector<std::string>{"CreateControl D2D1C40E-1DDF-445F-B19D-691463FF276B", "SetEditor",
                                      "Bind binding=7"}));
  // While it is bound no further animation is prepared.
  EXPECT_EQ(doc_->InsertAnimation(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(qv::host::animation_control_calls().size(), 3u);
  doc_->CloseAnimationEditor();
  EXPECT_EQ(ControlWord(), nullptr);
  EXPECT_EQ(doc_->GetAnimationEditor(), nullptr);
}

TEST_F(InsertAnimation, EveryShownPlotGetsOneSpanAndHiddenOnesNone) {
  Store(1, L"{surface}", 1);
  Store(1, L"{hidden surface}", 2);
  Store(4, L"{trajectories}", 1);
  view_->shown = {L"{surface}", L"{trajectories}", L"Mesh"};
  CAnimationPlot* animation = doc_->InsertAnimation(nullptr, 0, 0, nullptr);
  ASSERT_NE(animation, nullptr);
  std::set<std::wstring> rows;
  for (const auto& [name, row] : animation->plotTracks->Entries()) {
    rows.insert(name);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ASSERT_EQ(row->GetCount(), 2);
    EXPECT_EQ(row->At(0)->time, 0);
    EXPECT_EQ(row->At(1)->time, 10000);
    EXPECT_EQ(row->At(0)->next, row->At(1));
  }
  EXPECT_EQ(rows, (std::set<std::wstring>{L"{surface}", L"{trajectories}", L"Mesh"}));
}

TEST_F(InsertAnimation, AFailedBindingLeavesTheControlUnboundAndTheNextCallWorks) {
  qv::host::set_animation_control_script({E_FAIL, true});
  EXPECT_EQ(doc_->InsertAnimation(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(ControlWord(), nullptr);
  EXPECT_EQ(doc_->GetAnimationEditor(), nullptr);
  qv::host::set_animation_control_script({S_OK, true});
  EXPECT_NE(doc_->InsertAnimation(nullptr, 0, 0, nullptr), nullptr);
  // A host without the service gives no control and no animation.
  doc_->CloseAnimationEditor();
  model_.hasService = false;
  EXPECT_EQ(doc_->InsertAnimation(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(ControlWord(), nullptr);
}

TEST_F(InsertAnimation, TheEditorThatCommitsPutsTheAnimationIntoTheDocumentAndCloses) {
  qv::host::set_animation_control_script({S_OK, false});
  qv::host::set_animation_editor_answers({[](IUnknown* animation, std::string*) {
    qv::ComPtr<IAnimation> a = qv::ComPtr<IUnknown>::share(animation).as<IAnimation>();
    return a && SUCCEEDED(a->PutFrameRate(25));
  }});
  std::wstring id;
  // The editor is closed by the time the call returns: no animation to hand out.
  EXPECT_EQ(doc_->InsertAnimation(nullptr, 0, 0, &id), nullptr);
  const qv::host::SAnimationEditorOutcome outcome = qv::host::take_animation_editor_outcome();
  EXPECT_TRUE(outcome.bound);
  EXPECT_TRUE(outcome.committed);
  EXPECT_EQ(outcome.result, S_OK);
  EXPECT_EQ(outcome.feature, qv::to_utf8(PostResourceText(49) + L" 1"));
  EXPECT_EQ(ControlWord(), nullptr);
  EXPECT_EQ(doc_->GetAnimationEditor(), nullptr);
  auto* stored = dynamic_cast<CAnimationPlot*>(doc_->FindFeature(qvPostFeatureTransient, id.c_str()));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->frameRate, 25);
  // Editing it again starts from a copy of the stored animation.
  qv::host::set_animation_control_script({S_OK, true});
  CAnimationPlot* copy = doc_->InsertAnimation(nullptr, 0, 1, &id);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, stored);
  EXPECT_EQ(copy->frameRate, 25);
  EXPECT_EQ(copy->identifier, id);
}

TEST_F(InsertAnimation, NothingWithoutACurrentView) {
  CDoc* bare = MakeDoc();
  EXPECT_EQ(bare->InsertAnimation(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_TRUE(qv::host::animation_control_calls().empty());
  bare->Release();
}

}  // namespace
