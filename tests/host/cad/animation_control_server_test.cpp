// The stand-in host's view-control service, animation control and
// scripted animation editor: the document answers the service, which
// makes only the animation control's class; the control records its
// calls and, when bound, lets the editor's answers work on the editor's
// animation, commits it to the editor's document and closes the editor;
// answers that fail commit nothing; a failing binding touches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cad/animation_control_server.h"
#include "host/cad/host_document.h"
#include "platform/com/bstr.h"
#include "post/document/IPostDoc.h"
#include "postapi/IQVAnimationCommand.h"
#include "postapi/IQVAnimationEditor.h"

namespace {

using qv::ComPtr;

// An editor over a plain object standing for the animation; its document
// is absent, so a commit cannot reach one.
class RecordingEditor final : public qv::ComObject<IQVAnimationEditor> {
 public:
  HRESULT GetAnimation(IUnknown** animation) override {
    *animation = open ? static_cast<IQVAnimationEditor*>(this) : nullptr;
    if (*animation != nullptr) (*animation)->AddRef();
    return open ? S_OK : S_FALSE;
  }
  HRESULT GetDocument(IUnknown** document) override {
    *document = nullptr;
    return S_FALSE;
  }
  HRESULT Close() override {
    ++closes;
    open = false;
    return S_OK;
  }
  bool open = true;
  int closes = 0;
};

class AnimationControl : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::host::clear_animation_control_calls();
    qv::host::set_animation_control_script({});
    qv::host::take_animation_editor_outcome();
    service_ = ComPtr<IHostViewControlService>::attach(qv::host::create_view_control_service(nullptr));
  }
  void TearDown() override { qv::host::set_animation_control_script({}); }

  ComPtr<IQVAnimationCommand> MakeControl(const wchar_t* classText = kAnimationControlClassText) {
    ComPtr<IUnknown> made;
    qv::Bstr text(classText);
    lastResult_ = service_->CreateControl(text.get(), nullptr, made.out());
    return made.as<IQVAnimationCommand>();
  }

  ComPtr<IHostViewControlService> service_;
  HRESULT lastResult_ = S_OK;
};

TEST_F(AnimationControl, TheDocumentAnswersTheServiceWhichMakesOnlyTheAnimationControl) {
  auto* document = new qv::host::HostDocument(1, "/tmp/model.step", {}, nullptr);
  ComPtr<IHostViewControlService> service =
      ComPtr<IHostModelDoc>::attach(document).as<IHostViewControlService>();
  EXPECT_TRUE(service);
  EXPECT_FALSE(MakeControl(L"00000000-0000-0000-0000-000000000000"));
  EXPECT_EQ(lastResult_, REGDB_E_CLASSNOTREG);
  // The class text is read without regard to case.
  EXPECT_TRUE(MakeControl(L"d2d1c40e-1ddf-445f-b19d-691463ff276b"));
}

TEST_F(AnimationControl, BoundWithAnswersItEditsAndClosesTheEditor) {
  ComPtr<IQVAnimationCommand> control = MakeControl();
  ASSERT_TRUE(control);
  auto* editor = new RecordingEditor();
  IUnknown* seen = nullptr;
  qv::host::set_animation_editor_answers({[&](IUnknown* animation, std::string*) {
    seen = animation;
    return true;
  }});
  EXPECT_EQ(control->SetEditor(static_cast<IQVAnimationEditor*>(editor)), S_OK);
  LONG result = 0;
  EXPECT_EQ(control->Bind(nullptr, service_.get(), 3, &result), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen, static_cast<IUnknown*>(static_cast<IQVAnimationEditor*>(editor)));
  EXPECT_EQ(editor->closes, 1);
  const qv::host::SAnimationEditorOutcome outcome = qv::host::take_animation_editor_outcome();
  EXPECT_TRUE(outcome.bound);
  EXPECT_FALSE(outcome.committed);  // the editor has no document to commit to
  EXPECT_EQ(outcome.reason, "the editor has no post document");
  EXPECT_EQ(qv::host::animation_control_calls(),
            (std::vector<std::string>{"CreateControl D2D1C40E-1DDF-445F-B19D-691463FF276B", "SetEditor",
                                      "Bind binding=3", "EditorClosed"}));
  editor->Release();
}

TEST_F(AnimationControl, FailingAnswersCommitNothingAndAFailingBindingTouchesNothing) {
  ComPtr<IQVAnimationCommand> control = MakeControl();
  auto* editor = new RecordingEditor();
  control->SetEditor(static_cast<IQVAnimationEditor*>(editor));
  qv::host::set_animation_editor_answers({[](IUnknown*, std::string* reason) {
    *reason = "no such plot";
    return false;
  }});
  qv::host::set_animation_control_script({E_FAIL, false});
  LONG result = 7;
  EXPECT_EQ(control->Bind(nullptr, service_.get(), 0, &result), E_FAIL);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(editor->closes, 0);
  EXPECT_FALSE(qv::host::take_animation_editor_outcome().bound);

  qv::host::set_animation_editor_answers({[](IUnknown*, std::string* reason) {
    *reason = "no such plot";
    return false;
  }});
  qv::host::set_animation_control_script({S_OK, false});
  EXPECT_EQ(control->Bind(nullptr, service_.get(), 0, &result), S_OK);
  const qv::host::SAnimationEditorOutcome outcome = qv::host::take_animation_editor_outcome();
  EXPECT_TRUE(outcome.bound);
  EXPECT_FALSE(outcome.committed);
  EXPECT_EQ(outcome.reason, "no such plot");
  EXPECT_EQ(editor->closes, 1);
  editor->Release();
}

}  // namespace
