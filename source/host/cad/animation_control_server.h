// The stand-in host's animation control and animation editor. The host
// document's view-control service (IHostViewControlService, answered by
// the document's QueryInterface) makes the control of class
// {D2D1C40E-1DDF-445F-B19D-691463FF276B}: a scripted object answering
// IQVAnimationCommand that records its calls, is handed the post
// document's editor window and, when bound, acts as the user of the
// animation editor: with answers waiting it lets them build the animation
// (keys, key generator, output settings through IAnimation), commits it
// to the post document (IPostDoc AddAnimationFeature, slot 216) and closes
// the editor. Without answers it closes the editor at once, unless the
// script keeps it open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/IHostViewControlService.h"
#include "platform/com/unknwn.h"

namespace qv::host {

struct SAnimationControlScript {
  HRESULT bindResult = S_OK;  // what Bind answers; a failure leaves the control unbound
  bool keepOpen = false;      // the editor stays open after the binding (its control stays bound)
};
void set_animation_control_script(const SAnimationControlScript& script);

// The user's work in the editor: `apply` gets the animation's IAnimation
// and sets it as the editor's page would; false with the reason (nothing
// is committed then). Answers serve one binding.
struct SAnimationEditorAnswers {
  std::function<bool(IUnknown* animation, std::string* reason)> apply;
};
struct SAnimationEditorOutcome {
  bool bound = false;      // a control was bound and took the answers
  bool committed = false;  // the animation went to the post document
  HRESULT result = E_FAIL; // what AddAnimationFeature answered
  std::string feature;     // the animation's display name
  std::string identifier;  // and its key
  std::string reason;      // why it was not committed
};
void set_animation_editor_answers(SAnimationEditorAnswers answers);
// The outcome of the answers set last; the answers are dropped.
SAnimationEditorOutcome take_animation_editor_outcome();

// The calls the process's controls got, oldest first: "CreateControl
// CLASS", "SetEditor", "Bind binding=0", "Stop", "EditorClosed".
std::vector<std::string> animation_control_calls();
void clear_animation_control_calls();

// A new service (one reference) for the host document `model`, which it
// does not hold.
IHostViewControlService* create_view_control_service(IUnknown* model);

}  // namespace qv::host
