// CValueEdit: the one-line numeric entry of the post dialogs, an edit
// control of the ui/ control model. It keeps a bounded value in SI units,
// shows it in the project's unit of a unit category (through the post
// document's FormatValue / ParseValue, or as a plain number without a
// document), steps it with the two arrows of its vertical scroll bar and
// tells its parent by WM_NOTIFY whenever the value changes (1234) or typed
// text is refused (1235).
//
// The control model has no native edit window, so the control keeps what
// one would: its text, its modified flag, its style bits (ES_READONLY,
// ES_NUMBER, ES_WANTRETURN, WS_DISABLED), the selection and the arrows'
// enabled states. The parent's notifications are sent (not posted) to the
// parent window, as WM_NOTIFY is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"

struct IPostDoc;
struct IUnknown;

// The notification codes and their record.
inline constexpr UINT VEN_VALUECHANGED = 1234;
inline constexpr UINT VEN_CHANGE = VEN_VALUECHANGED;
inline constexpr UINT VEN_INVALIDVALUE = 1235;

struct NMVALUEEDIT {
  NMHDR hdr;
  double value;    // the control's value (SI)
  int32_t accept;  // in 0; out (1235): nonzero when the parent accepts the refusal
};

// Edit styles of the control's window.
inline constexpr uint32_t ES_NUMBER = 0x2000;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;

// Scroll codes of WM_VSCROLL (the low word of wParam) and the keys read.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr int32_t kCancelControlId = 2;  // IDCANCEL

// The enabled states of the two spin arrows.
enum class ESpinArrows : int32_t { kBoth = 0, kUpOnly, kDownOnly, kNone };

class CValueEdit : public qv::ui::CControl {
 public:
  CValueEdit(int32_t id, const RECT& position);
  ~CValueEdit() override;

  // The set-up of a control subclassed onto a dialog's edit field: the
  // parent to notify, the scroll bar, the value printed, disabled and
  // read-only until SetUnits, ES_WANTRETURN. Create is the same for a
  // control made as a child window, without ES_WANTRETURN.
  void PreSubclassWindow(HWND parent);
  void Create(HWND parent);

  void SetMin(double minimum);
  void SetMax(double maximum);
  double GetMin() const { return m_dMin; }
  double GetMax() const { return m_dMax; }
  void SetValue(double value);
  double GetValue() const { return m_dValue; }
  // The step, capped by the range's width (set the bounds first).
  void SetStep(double step);
  double GetStep() const { return m_dStep; }
  // The document for units (any interface of it; it must answer IPostDoc)
  // or none (plain numbers), and the unit category; enables the control.
  // FALSE when the document lacks IPostDoc or refuses the step query.
  BOOL SetUnits(IUnknown* doc, int32_t category);
  int32_t GetCategory() const { return m_nCategory; }
  void SetDigitsOnly(BOOL digitsOnly);
  void Enable(BOOL enable);
  void SetReadOnly(BOOL readOnly);
  BOOL IsReadOnly() const;
  BOOL IsEnabled() const;
  BOOL IsModified() const { return m_modified ? TRUE : FALSE; }
  void SetModify(BOOL modified) { m_modified = modified != FALSE; }
  // TRUE at once when disabled or read-only, else the typed text committed.
  BOOL Validate();
  // Validate when the text was edited (then the modified flag is cleared).
  BOOL CommitIfModified();
  // The exchange of text and value: parse the text (TRUE) or print the
  // value (FALSE). FALSE when the text is refused or cannot be printed.
  BOOL SyncText(BOOL parse);

  // The edit window's state.
  const std::wstring& GetText() const { return m_text; }
  // The user's typing: the text replaced and the modified flag set (only
  // digits are taken in digits-only mode).
  void TypeText(const std::wstring& text);
  uint32_t GetStyle() const { return m_style; }
  ESpinArrows GetArrows() const { return m_arrows; }
  // The selection (start, end; end -1: to the end).
  int32_t SelectionStart() const { return m_selStart; }
  int32_t SelectionEnd() const { return m_selEnd; }
  HWND GetParentWindow() const { return m_hParent; }

  // The framework's key filter: Enter commits and moves the focus to the
  // next control of the group (`next`, or none); TRUE when the key was
  // consumed (a refused text keeps the focus).
  BOOL PreTranslateMessage(UINT message, WPARAM key, qv::ui::CControl* next);
  // The same filter on the dialogs' key walk (no next control known).
  BOOL PreTranslateMessage(MSG* msg) override;
  // The text the field shows, and a user's typing into it (TypeText).
  std::wstring GetWindowText() const override { return m_text; }
  void UserType(const std::wstring& text) override { TypeText(text); }
  // The focus leaves for the control of id `nextId` (0 for none).
  void OnKillFocus(int32_t nextId);
  // A scroll-bar code (SB_LINEUP raises the value, SB_LINEDOWN lowers it).
  void OnVScroll(int code);

 protected:
  virtual void OnValueChanged();
  virtual void OnMaxChanged() {}
  virtual void OnMinChanged() {}
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Setup(HWND parent);
  void UpdateArrows();
  // Sends a notification to the parent; the record's `accept` afterwards.
  int32_t Notify(UINT code);
  bool ParsePlain(const std::wstring& text, double* value) const;
  bool ParseWithUnits(const std::wstring& text, double* value) const;
  bool Print(std::wstring* text) const;
  void SetFocusToSelf();

  double m_dMin;
  double m_dMax;
  double m_dValue = 0.0;
  double m_dStep = 0.0;
  int32_t m_nCategory = 42;
  IPostDoc* m_pDoc = nullptr;
  bool m_bUseUnits = true;
  bool m_bBusy = false;
  HWND m_hParent = nullptr;

  std::wstring m_text;
  bool m_modified = false;
  uint32_t m_style = WS_VSCROLL;
  ESpinArrows m_arrows = ESpinArrows::kBoth;
  int32_t m_selStart = 0;
  int32_t m_selEnd = 0;
  int32_t m_scrollMin = 0, m_scrollMax = 0, m_scrollPos = 0;
};
