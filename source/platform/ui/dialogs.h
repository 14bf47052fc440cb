// Headless dialogs over the control model (controls.h). A dialog is made
// from a template: its resource number, a caption, the controls by id,
// kind, position, caption and value, the ids of its default and cancel
// buttons, the radio groups and its size. It is either modal (DoModal
// answers how it ended) or modeless (Create, then ShowWindow; it lives
// until it ends or its window is destroyed).
//
// Nothing waits for a user. Tests and scripts drive an open dialog with
// Click, Type, Select, Check (a grid's check box), SelectText, Key, Help,
// Ok and Cancel; a dialog plays the steps queued for its template
// (ScriptDialog) when it is shown: a modal one is then cancelled when they
// leave it open, as a prompt without an answer is; a modeless one stays
// open. While open, a dialog is in the process-wide registry of open
// dialogs (active_dialogs.h), whose topmost entry the `Ui` lines drive
// through the dialog's window (ui_driver.h).
//
// A dialog has a message window: WM_COMMAND, WM_NOTIFY, WM_HSCROLL and
// WM_HELP sent to it reach OnControlNotify, OnNotify, OnHScroll and
// OnHelpInfo, so controls (a value edit, a colour button) tell their
// dialog as they would tell a real one.
//
// The focus moves as a user's would: clicking, typing into or selecting a
// control gives it the focus, the control that had it first receiving
// WM_KILLFOCUS (wParam: the new control's id), so a value edit commits
// its text before the click is handled. A key (Key) runs the framework's
// filters from the inside out: the control's PreTranslateMessage, then
// the dialog's (for a page: the page's, then its sheet's); the dialog's
// default filter turns Enter into a click of the push button that has the
// focus or else of the default button, and Escape into Cancel.
//
// The owner of a dialog pushes the host's blocking state before it shows
// the dialog; the close handler, run once when the dialog ends, is where
// it pops that state again (and, for a modeless dialog, empties the slot
// that holds it). A handler may delete a modeless dialog: nothing of the
// dialog is touched after the handler returns. Otherwise PostNcDestroy
// runs last, where a modeless dialog may delete itself.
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
  // The selected item's text; empty when none is selected.
  std::wstring GetWindowText() const override;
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
  // The first item equal to `text` ignoring letter case; -1 when none (the
  // list box's exact search).
  int32_t FindStringExact(const std::wstring& text) const;
  // Removes one item; the selection follows the items it was on (none
  // when that item goes). False outside the items.
  bool DeleteItem(int32_t index);

 protected:
  CListBox(int32_t id, ControlKind kind, const RECT& position);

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

// Makes the control of an item whose class the dialog chooses (a value
// edit, a colour button); null leaves the item to the model's own kinds.
using ControlFactory = std::function<std::unique_ptr<CControl>(const SDialogItem& item)>;

struct SDialogTemplate {
  int32_t id = 0;  // the dialog template's resource number
  std::wstring caption;
  std::vector<SDialogItem> items;
  int32_t defaultButton = IDOK;
  int32_t cancelButton = IDCANCEL;
  // Radio buttons group: a radio item and the radio items right after it
  // in template order form one group, which ends before an item of
  // another kind or an item whose id is listed here (WS_GROUP).
  std::vector<int32_t> groupStarts;
  // The client size; 0 takes the items' extent plus a margin of 10.
  int32_t width = 0;
  int32_t height = 0;
  ControlFactory makeControl;
};

// The help request of WM_HELP (lParam).
struct HELPINFO {
  UINT cbSize = sizeof(HELPINFO);
  int iContextType = 1;  // HELPINFO_WINDOW
  int iCtrlId = 0;
  HWND hItemHandle = nullptr;
  uintptr_t dwContextId = 0;
  POINT MousePos{0, 0};
};

// Scroll codes of WM_HSCROLL (low word of wParam).
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_ENDSCROLL = 8;

class CDataExchange;
struct SUiRequest;
struct SUiReply;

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

  // The dialog's message window while it is open; null otherwise.
  HWND GetSafeHwnd() const { return m_window; }
  // The whole dialog enabled or not (a disabled dialog takes no input: the
  // driving calls answer false).
  void EnableWindow(bool enable) { m_enabled = enable; }
  bool IsWindowEnabled() const { return m_enabled; }
  // The client area (0, 0, width, height); headless the window has no
  // frame, so the window rectangle has the same size.
  RECT GetClientRect() const { return RECT{0, 0, m_width, m_height}; }
  // A new client size; OnSize follows.
  void SetWindowSize(int32_t width, int32_t height);

  bool IsOpen() const { return m_open; }
  bool IsModal() const { return m_modal; }
  bool IsVisible() const { return m_open && m_visible; }
  int Result() const { return m_result; }
  int32_t TemplateId() const { return m_template.id; }
  const SDialogTemplate& Template() const { return m_template; }
  const std::wstring& Caption() const { return m_template.caption; }
  HWND Parent() const { return m_parent; }
  // The control of that id while the dialog is open; null otherwise.
  CControl* Control(int32_t id) const;
  template <class T>
  T* ControlAs(int32_t id) const {
    return dynamic_cast<T*>(Control(id));
  }
  // The control whose window that is; null for none.
  CControl* ControlFromWindow(HWND window) const;
  // The controls in template order (added ones last).
  std::vector<CControl*> ControlList() const;
  // A control the program adds to the open dialog (a column of buttons);
  // the dialog owns it until it ends. Null when the dialog is not open or
  // the id is taken. RemoveControl destroys one; false when none has it.
  CControl* AddControl(std::unique_ptr<CControl> control);
  bool RemoveControl(int32_t id);
  // The dialog that holds a control of that id: this one, or for a sheet
  // its own controls' or the active page's; null when none does.
  virtual CDialog* DialogOf(int32_t id);

  // The framework's data exchange: DoDataExchange over a CDataExchange in
  // the direction asked (TRUE: controls to members, with validation). False
  // when a value failed validation; the failing control gets the focus.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  // The radio button of that group that is checked: its offset from the
  // group's first button; -1 when none is.
  int32_t CheckedRadio(int32_t firstId) const;
  // Checks one button of the group (`index` from the first; none for -1)
  // and clears the others.
  void CheckRadio(int32_t firstId, int32_t index);
  // The ids of the radio group that the button belongs to, in order.
  std::vector<int32_t> RadioGroup(int32_t id) const;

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
  // A check box or radio button set to a state (0 or 1) by a click: a
  // radio button set on clears the others of its group; one already in
  // that state is left.
  bool SetCheck(int32_t id, int32_t state);
  // A double click on a list box's selected item (LBN_DBLCLK).
  bool DoubleClick(int32_t id);
  // A key pressed while the control (0: the dialog) has the focus: the
  // filters run (see above); a key none consumes reaches the control as
  // WM_KEYDOWN. False when the control is missing, disabled or hidden.
  bool Key(int32_t id, UINT virtualKey);
  // F1 on the control (0: the dialog): WM_HELP to the dialog that holds
  // it, then, when it declines, to the dialog above it (a page's sheet).
  // True when a dialog took it.
  bool Help(int32_t id = 0);
  // The default button, as Enter presses it: the focus stays where it is.
  bool Ok();
  // The cancel button; Escape when the template has none, so an open
  // dialog can always be cancelled.
  bool Cancel();

  // One request of the `Ui` lines (ui_driver.h), run on this dialog.
  virtual void Drive(const SUiRequest& request, SUiReply* reply);
  // The index of the page a dump names; -1 for a dialog without pages.
  virtual int32_t DumpPageIndex() const { return -1; }
  // The dialog inside this one whose controls are driven with its own (a
  // sheet's active page); null for none.
  virtual CDialog* InnerDialog() const { return nullptr; }

  // The framework's key filter of this dialog (see above); TRUE when the
  // key was consumed.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The dialog above this one in the key and help walks (a page's sheet).
  virtual CDialog* OuterDialog() const { return nullptr; }
  // The dialog's window procedure: the messages named above, and the
  // `Ui` driver's request.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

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
  // A control's WM_COMMAND (its id and notification code): clicks (0),
  // selection changes (1) and text changes (EN_CHANGE) go on to OnCommand.
  virtual void OnControlNotify(int32_t id, int32_t code);
  // WM_NOTIFY; TRUE when handled, with the answer in *result.
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A slider moved (WM_HSCROLL): OnCommand of the slider here.
  virtual void OnHScroll(UINT code, UINT position, CControl* slider);
  // WM_HELP; TRUE when the dialog showed help.
  virtual BOOL OnHelpInfo(HELPINFO* info);
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }
  // The client size changed.
  virtual void OnSize(int32_t width, int32_t height) { (void)width, (void)height; }
  // The dialog is ending: its controls still exist (a sheet ends its pages
  // here).
  virtual void OnDestroy() {}
  // The window is gone and the close handler has run.
  virtual void PostNcDestroy() {}
  // The control that has the focus, in this dialog (a sheet: or in its
  // active page); null when none has.
  virtual CControl* FocusedControl(CDialog** holder);
  // Takes the focus from whichever control has it (WM_KILLFOCUS with the
  // new control's id); false when that control kept it (a value edit that
  // refused its text).
  virtual bool LoseFocus(int32_t newId);
  // Routes a button's click: the default button to OnOK, the cancel button
  // to OnCancel, any other to OnControlNotify.
  void RouteClick(int32_t id);
  // Moves the focus as a user's action does (WM_KILLFOCUS, WM_SETFOCUS).
  void MoveFocus(int32_t id);
  // Usable for input: open, enabled, and the control present, enabled,
  // shown and of that kind.
  CControl* Usable(int32_t id, ControlKind kind) const;

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool Open(HWND parent, bool modal);
  void MakeControls();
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
  bool m_enabled = true;
  int32_t m_focus = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  HWND m_window = nullptr;
};

// A scripted step of a modal dialog.
struct SDialogStep {
  enum class Action { kClick, kType, kSelect, kOk, kCancel, kCheck, kSelectText, kKey };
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
  // A key (a virtual-key code) on the control.
  static SDialogStep Key(int32_t id, int32_t virtualKey) { return {Action::kKey, id, {}, virtualKey}; }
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
