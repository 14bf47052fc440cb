#include "platform/ui/dialogs.h"

#include <utility>

#include "platform/system/qvsystem.h"
#include "platform/ui/grid.h"

namespace qv::ui {

namespace {

void TakeStep(void* context, const qvsys_dialog_step* step) {
  auto* steps = static_cast<std::vector<SDialogStep>*>(context);
  SDialogStep taken;
  taken.action = static_cast<SDialogStep::Action>(step->action);
  taken.id = step->id;
  taken.index = step->index;
  if (step->text != nullptr) taken.text = step->text;
  steps->push_back(std::move(taken));
}

// The steps of the template's next showing; none when nothing is queued.
std::vector<SDialogStep> TakeScript(int32_t templateId) {
  std::vector<SDialogStep> steps;
  qvsys_dialog_script_pop(templateId, &TakeStep, &steps);
  return steps;
}

std::unique_ptr<CControl> MakeControl(const SDialogItem& item) {
  std::unique_ptr<CControl> control;
  switch (item.kind) {
    case ControlKind::kTrackbar: control = std::make_unique<CTrackbar>(item.id, item.position); break;
    case ControlKind::kGrid: control = std::make_unique<CGrid>(item.id, item.position); break;
    case ControlKind::kListBox: {
      auto list = std::make_unique<CListBox>(item.id, item.position);
      size_t start = 0;
      while (!item.caption.empty() && start <= item.caption.size()) {
        const size_t end = item.caption.find(L'\n', start);
        list->AddItem(item.caption.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
      }
      control = std::move(list);
      break;
    }
    default: control = std::make_unique<CControl>(item.id, item.kind, item.position); break;
  }
  if (item.kind != ControlKind::kListBox) {
    control->SetCaption(item.caption);
    control->SetValue(item.value);
    return control;
  }
  // A list box's value is the index of its selected item; one outside the
  // items selects none.
  const auto* list = static_cast<const CListBox*>(control.get());
  const bool inside = item.value >= 0 && item.value < static_cast<double>(list->Items().size());
  control->SetValue(inside ? static_cast<int32_t>(item.value) : -1);
  return control;
}

}  // namespace

CListBox::CListBox(int32_t id, const RECT& position) : CControl(id, ControlKind::kListBox, position) {
  SetValue(-1);
}

int32_t CListBox::AddItem(const std::wstring& text, int32_t data) {
  m_items.push_back(text);
  m_data.push_back(data);
  Invalidate();
  return static_cast<int32_t>(m_items.size()) - 1;
}

int32_t CListBox::ItemData(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(m_data.size()) ? m_data[index] : 0;
}

void CListBox::ResetContent() {
  m_items.clear();
  m_data.clear();
  SetValue(-1);
}

void CListBox::SetSelection(int32_t index) {
  SetValue(index >= 0 && index < static_cast<int32_t>(m_items.size()) ? index : -1);
}

int32_t CListBox::FindText(const std::wstring& text) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] == text) return static_cast<int32_t>(i);
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].compare(0, text.size(), text) == 0) return static_cast<int32_t>(i);
  return -1;
}

CDialog::CDialog(SDialogTemplate dialogTemplate) : m_template(std::move(dialogTemplate)) {}

CDialog::~CDialog() { *m_alive = false; }

bool CDialog::Open(HWND parent, bool modal) {
  if (m_open) return false;
  m_parent = parent;
  m_modal = modal;
  m_visible = false;
  m_result = 0;
  m_scriptPending = !modal;
  MakeControls();
  m_open = true;
  if (!OnInitDialog()) {
    m_open = false;
    m_controls.clear();
    return false;
  }
  return true;
}

void CDialog::MakeControls() {
  m_controls.clear();
  for (const SDialogItem& item : m_template.items) m_controls.push_back(MakeControl(item));
}

int CDialog::DoModal(HWND parent) {
  if (!Open(parent, true)) return -1;
  m_visible = true;
  PlayScript();
  if (m_open) EndDialog(IDCANCEL);
  return m_result;
}

bool CDialog::Create(HWND parent) { return Open(parent, false); }

void CDialog::ShowWindow(int command) {
  if (!m_open) return;
  m_visible = command != SW_HIDE;
  if (!m_visible || !m_scriptPending) return;
  m_scriptPending = false;
  // The script may end the dialog and its close handler delete it.
  PlayScript();
}

void CDialog::EndDialog(int result) {
  if (!m_open) return;
  m_open = false;
  m_visible = false;
  m_scriptPending = false;
  m_result = result;
  m_controls.clear();
  // The handler may delete this dialog: it is the last thing done here.
  if (CloseHandler handler = m_onClose) handler(*this, result);
}

CControl* CDialog::Control(int32_t id) const {
  if (!m_open) return nullptr;
  for (const auto& control : m_controls)
    if (control->Id() == id) return control.get();
  return nullptr;
}

CControl* CDialog::Usable(int32_t id, ControlKind kind) const {
  CControl* control = Control(id);
  if (control == nullptr || !control->Enabled() || !control->Visible() || control->Kind() != kind) return nullptr;
  return control;
}

bool CDialog::Click(int32_t id) {
  if (CControl* box = Usable(id, ControlKind::kCheckBox)) {
    m_focus = id;
    box->SetValue(box->Value() != 0.0 ? 0.0 : 1.0);
    OnCommand(id);
    return true;
  }
  if (Usable(id, ControlKind::kButton) == nullptr) return false;
  m_focus = id;
  // OnOK and OnCancel may end the dialog, and its handler delete it.
  if (id == m_template.defaultButton) {
    OnOK();
  } else if (id == m_template.cancelButton) {
    OnCancel();
  } else {
    OnCommand(id);
  }
  return true;
}

bool CDialog::Type(int32_t id, const std::wstring& text) {
  CControl* edit = Usable(id, ControlKind::kEdit);
  if (edit == nullptr) return false;
  m_focus = id;
  edit->SetCaption(text);
  OnCommand(id);
  return true;
}

bool CDialog::Select(int32_t id, int32_t index) {
  CControl* control = Control(id);
  if (control == nullptr || Usable(id, control->Kind()) == nullptr) return false;
  switch (control->Kind()) {
    case ControlKind::kListBox: {
      const auto* list = static_cast<CListBox*>(control);
      if (index < 0 || index >= static_cast<int32_t>(list->Items().size())) return false;
      break;
    }
    case ControlKind::kTrackbar: {
      const auto* bar = static_cast<CTrackbar*>(control);
      if (index < bar->RangeMin() || index > bar->RangeMax()) return false;
      break;
    }
    case ControlKind::kCheckBox:
      if (index != 0 && index != 1) return false;
      break;
    default: return false;
  }
  m_focus = id;
  control->SetValue(index);
  OnCommand(id);
  return true;
}

bool CDialog::Check(int32_t id, const std::wstring& text, bool on) {
  auto* grid = static_cast<CGrid*>(Usable(id, ControlKind::kGrid));
  if (grid == nullptr) return false;
  try {
    const int32_t row = grid->FindRow(text);
    const int32_t column = row < 0 ? -1 : grid->CheckColumn(row);
    if (column < 0) return false;
    if ((grid->GetCell(kCellChecked, row, column) == kChecked) == on) return true;
    return grid->UserEdit(row, column);
  } catch (const CGridError&) {
    return false;
  }
}

bool CDialog::SelectText(int32_t id, const std::wstring& text) {
  const auto* list = static_cast<const CListBox*>(Usable(id, ControlKind::kListBox));
  if (list == nullptr) return false;
  const int32_t index = list->FindText(text);
  return index >= 0 && Select(id, index);
}

bool CDialog::Ok() {
  if (Usable(m_template.defaultButton, ControlKind::kButton) == nullptr) return false;
  OnOK();
  return true;
}

bool CDialog::Cancel() {
  if (!m_open) return false;
  if (Control(m_template.cancelButton) != nullptr) return Click(m_template.cancelButton);
  OnCancel();
  return true;
}

void CDialog::PlayScript() {
  const std::shared_ptr<bool> alive = m_alive;
  for (const SDialogStep& step : TakeScript(m_template.id)) {
    if (!*alive || !m_open) return;
    switch (step.action) {
      case SDialogStep::Action::kClick: Click(step.id); break;
      case SDialogStep::Action::kType: Type(step.id, step.text); break;
      case SDialogStep::Action::kSelect: Select(step.id, step.index); break;
      case SDialogStep::Action::kOk: Ok(); break;
      case SDialogStep::Action::kCancel: Cancel(); break;
      case SDialogStep::Action::kCheck: Check(step.id, step.text, step.index != 0); break;
      case SDialogStep::Action::kSelectText: SelectText(step.id, step.text); break;
    }
  }
}

void ScriptDialog(int32_t templateId, std::vector<SDialogStep> steps) {
  std::vector<qvsys_dialog_step> out;
  out.reserve(steps.size());
  for (const SDialogStep& step : steps)
    out.push_back({static_cast<int32_t>(step.action), step.id, step.index, step.text.c_str()});
  qvsys_dialog_script_push(templateId, out.data(), out.size());
}

void ClearDialogScripts() { qvsys_dialog_script_clear(); }

size_t ScriptedDialogCount(int32_t templateId) { return qvsys_dialog_script_count(templateId); }

}  // namespace qv::ui
