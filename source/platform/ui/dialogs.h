// Headless dialogs over the control model (controls.h). A dialog is made
// from a template: its resource number, a caption, the controls by id,
// kind, position, caption and value, and the ids of its default and
// cancel buttons. It is either modal (DoModal answers how it ended) or
// modeless (Create, then ShowWindow; it lives until it ends or its window
// is destroyed).
//
// Nothing waits for a user. Tests and scripts drive an open dialog with
// Click, Type, Select, Check (a grid's check box), SelectText, Ok and
// Cancel; a dialog plays the steps queued for its template (ScriptDialog)
// when it is shown: a modal one is then cancelled when they leave it
// open, as a prompt without an answer is; a modeless one stays open.
//
// The owner of a dialog pushes the host's blocking state before it shows
// the dialog; the close handler, run once when the dialog ends, is where
// it pops that state again (and, for a modeless dialog, empties the slot
// that holds it). A handler may delete a modeless dialog: nothing of the
// dialog is touched after the handler returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/win/prompt.h"

namespace qv::ui {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// A list box (or combo box): texts, each with a 32-bit item data, the
// selected index as the control's value (-1: none).
class CListBox : public CControl {
 public:
  CListBox(int32_t id, const RECT& position);
  // The new item's index.
  int32_t AddItem(const std::wstring& text, int32_t data = 0);
  const std::vector<std::wstring>& Items() const { return m_items; }
  // The item's data; 0 outside the items.
  int32_t ItemData(int32_t index) const;
  // Empties the list; nothing is selected.
  void ResetContent();
  int32_t Selection() const { return static_cast<int32_t>(Value()); }
  // Selects an item (or none, for an index outside the items).
  void SetSelection(int32_t index);
  // The first item equal to `text`, else the first that begins with it;
  // -1 when none.
  int32_t FindText(const std::wstring& text) const;

 private:
  std::vector<std::wstring> m_items;
  std::vector<int32_t> m_data;
};

// One control of a template. A list box's caption holds its items, one a
// line ("\n" between them), and its value is the selected item's index
// (-1, or any index outside the items: none).
struct SDialogItem {
  int32_t id = 0;
  ControlKind kind = ControlKind::kStatic;
  RECT position{};
  std::wstring caption;
  double value = 0.0;
};

struct SDialogTemplate {
  int32_t id = 0;  // the dialog template's resource number
  std::wstring caption;
  std::vector<SDialogItem> items;
  int32_t defaultButton = IDOK;
  int32_t cancelButton = IDCANCEL;
};

class CDialog {
 public:
  explicit CDialog(SDialogTemplate dialogTemplate);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Modal: makes the controls, OnInitDialog, plays the template's script,
  // and answers how the dialog ended (IDOK, IDCANCEL or the value given to
  // EndDialog); -1 when OnInitDialog refuses or the dialog is open already.
  int DoModal(HWND parent = nullptr);
  // Modeless: makes the controls and OnInitDialog; hidden until
  // ShowWindow, whose first showing plays the template's script. False
  // when OnInitDialog refuses or it is open already.
  bool Create(HWND parent = nullptr);
  void ShowWindow(int command);
  // Ends the dialog with `result`: its controls go, the close handler runs.
  void EndDialog(int result);
  // A modeless dialog's window goes: the dialog ends with IDCANCEL.
  void DestroyWindow() { EndDialog(IDCANCEL); }

  bool IsOpen() const { return m_open; }
  bool IsModal() const { return m_modal; }
  bool IsVisible() const { return m_open && m_visible; }
  int Result() const { return m_result; }
  int32_t TemplateId() const { return m_template.id; }
  const std::wstring& Caption() const { return m_template.caption; }
  HWND Parent() const { return m_parent; }
  // The control of that id while the dialog is open; null otherwise.
  CControl* Control(int32_t id) const;

  // The control that has the keyboard focus: the last one clicked, typed
  // into or selected (0 until one is). Enter (Ok) leaves it where it is.
  int32_t FocusId() const { return m_focus; }
  void SetFocusTo(int32_t id) { m_focus = id; }

  using CloseHandler = std::function<void(CDialog& dialog, int result)>;
  void SetCloseHandler(CloseHandler handler) { m_onClose = std::move(handler); }

  // Driving the open dialog. Each answers false, changing nothing, when
  // the dialog is not open or the control is missing, disabled, hidden or
  // of another kind. Click: a button (the default button is OK, the cancel
  // button Cancel) or a check box, which toggles. Type: an edit's text.
  // Select: a list box's item, a trackbar's position inside its range, or
  // a check box's state (0 or 1).
  bool Click(int32_t id);
  bool Type(int32_t id, const std::wstring& text);
  bool Select(int32_t id, int32_t index);
  // A grid's check box in the first shown row that has a cell reading
  // `text`, set on or off as a user's click on it does (the grid's edit
  // events run; one already in that state is left).
  bool Check(int32_t id, const std::wstring& text, bool on);
  // A list box's item by its text (CListBox::FindText), as Select.
  bool SelectText(int32_t id, const std::wstring& text);
  // The default button, as Enter presses it: the focus stays where it is.
  bool Ok();
  // The cancel button; Escape when the template has none, so an open
  // dialog can always be cancelled.
  bool Cancel();

 protected:
  // A dialog's own set-up once its controls exist; false refuses to open.
  virtual bool OnInitDialog() { return true; }
  // A control's click, text or selection changed (buttons other than the
  // default and the cancel button included).
  virtual void OnCommand(int32_t id) { (void)id; }
  // The default button: ends with IDOK unless a dialog keeps itself open
  // (a value it refuses).
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

 private:
  bool Open(HWND parent, bool modal);
  void MakeControls();
  CControl* Usable(int32_t id, ControlKind kind) const;
  void PlayScript();

  SDialogTemplate m_template;
  std::vector<std::unique_ptr<CControl>> m_controls;
  // Shared with a script being played, which stops when the dialog goes.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  CloseHandler m_onClose;
  HWND m_parent = nullptr;
  int m_result = 0;
  bool m_open = false;
  bool m_modal = false;
  bool m_visible = false;
  bool m_scriptPending = false;  // a modeless dialog not shown yet
  int32_t m_focus = 0;
};

// A scripted step of a modal dialog.
struct SDialogStep {
  enum class Action { kClick, kType, kSelect, kOk, kCancel, kCheck, kSelectText };
  Action action = Action::kOk;
  int32_t id = 0;
  std::wstring text;
  int32_t index = 0;

  static SDialogStep Click(int32_t id) { return {Action::kClick, id, {}, 0}; }
  static SDialogStep Type(int32_t id, std::wstring text) { return {Action::kType, id, std::move(text), 0}; }
  static SDialogStep Select(int32_t id, int32_t index) { return {Action::kSelect, id, {}, index}; }
  static SDialogStep Ok() { return {Action::kOk, 0, {}, 0}; }
  static SDialogStep Cancel() { return {Action::kCancel, 0, {}, 0}; }
  // A grid's check box in the row showing `text`: on (1) or off (0).
  static SDialogStep Check(int32_t id, std::wstring text, int32_t on = 1) {
    return {Action::kCheck, id, std::move(text), on};
  }
  // A list box's item by its text (CListBox::FindText).
  static SDialogStep SelectText(int32_t id, std::wstring text) {
    return {Action::kSelectText, id, std::move(text), 0};
  }
};

// Queues the steps for the next showing of template `templateId` (each
// call queues one showing): a modal dialog plays them in DoModal, a
// modeless one when it is first shown after Create. ClearDialogScripts
// forgets them all.
// The scripts are held once per process (libqvsystem.so), so the host
// answers the dialogs of every module.
void ScriptDialog(int32_t templateId, std::vector<SDialogStep> steps);
void ClearDialogScripts();
// Showings still queued for the template.
size_t ScriptedDialogCount(int32_t templateId);

}  // namespace qv::ui
