/*
 * Builds a column of equally wide buttons on an open property sheet. The constructor widens the
 * sheet and puts an empty panel control in the space gained; each AddButton then lengthens the
 * panel, adds the button to the sheet itself and files its id under the next index. A long caption
 * widens the whole column afterwards. The destructor still calls the sheet, so the sheet object
 * must outlive the panel.
 */
#include "post/dialogs/CButtonPanel.h"

#include <memory>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/buttons.h"

CButtonPanel::CButtonPanel(qv::ui::CPropertySheet* sheet) : m_sheet(sheet) {
  if (m_sheet == nullptr || !m_sheet->IsOpen()) return;
  // The sheet widens by the column, keeping its place.
  const RECT client = m_sheet->GetClientRect();
  const int32_t columnWidth = m_nButtonWidth + 2 * m_nMarginX;
  m_sheet->SetWindowSize(client.right + columnWidth - 4, client.bottom);
  const RECT widened = m_sheet->GetClientRect();
  // With the starting sizes the column is 75 + 2 * 10 = 95 wide, and the empty panel is 40 high,
  // just its two vertical margins.
  m_position = RECT{widened.right - columnWidth, 0, widened.right, 2 * m_nMarginY};
  auto panel = std::make_unique<qv::ui::CControl>(kPanelId, qv::ui::ControlKind::kStatic, m_position);
  m_sheet->AddControl(std::move(panel));
}

CButtonPanel::~CButtonPanel() {
  if (m_sheet == nullptr || !m_sheet->IsOpen()) return;
  for (const auto& [index, id] : m_mapButtons) m_sheet->RemoveControl(id);
  m_sheet->RemoveControl(kPanelId);
}

qv::ui::CControl* CButtonPanel::Button(int32_t index) const {
  const auto found = m_mapButtons.find(index);
  return found != m_mapButtons.end() && m_sheet != nullptr ? m_sheet->Control(found->second) : nullptr;
}

void CButtonPanel::Resize(int32_t width, int32_t height) {
  m_position.right = m_position.left + width;
  m_position.bottom = m_position.top + height;
  if (qv::ui::CControl* panel = m_sheet->Control(kPanelId)) panel->Move(m_position);
}

int32_t CButtonPanel::CaptionWidth(qv::ui::CControl& button, const std::wstring& caption) const {
  // A failed measurement counts as width 0, which makes AddButton leave the column as wide as it
  // is.
  SIZE extent{0, 0};
  if (!GetTextExtentPoint32W(button.PictureDC(), caption.c_str(), static_cast<int>(caption.size()), &extent))
    return 0;
  return extent.cx;
}

qv::ui::CControl* CButtonPanel::AddButton(const std::wstring& caption, int32_t id, uint32_t style) {
  if (m_sheet == nullptr || !m_sheet->IsOpen()) return nullptr;
  const int32_t n = m_nCount;
  Resize(m_position.right - m_position.left,
         m_position.bottom - m_position.top + m_nButtonHeight + (n > 0 ? m_nGap : 0));
  // The button's place in the panel, and so in the sheet.
  const LONG left = m_position.left + m_nMarginX;
  // The second button (n = 1) starts at (6 + 23) * 1 + 20 = 49 and ends at 72; the panel is by
  // then 92 high, which leaves the lower margin of 20.
  const LONG top = m_position.top + (m_nGap + m_nButtonHeight) * n + m_nMarginY;
  auto made = std::make_unique<qv::ui::CButton>(id, qv::ui::ControlKind::kButton,
                                                RECT{left, top, left + m_nButtonWidth, top + m_nButtonHeight});
  made->SetButtonStyle(style);
  made->SetCaption(caption);
  qv::ui::CControl* button = m_sheet->AddControl(std::move(made));
  if (button == nullptr) return nullptr;
  m_mapButtons[n] = id;
  ++m_nCount;
  // A caption wider than the buttons widens the column and the sheet.
  const int32_t wanted = CaptionWidth(*button, caption) - 16;
  if (wanted > m_nButtonWidth) {
    const int32_t growth = wanted - m_nButtonWidth;
    const RECT client = m_sheet->GetClientRect();
    m_sheet->SetWindowSize(client.right + growth, client.bottom);
    m_nButtonWidth = wanted;
    // The left edge stays, so the column grows into the space the sheet has just gained, and the
    // buttons made earlier take the new width where they stand.
    Resize(m_nButtonWidth + 2 * m_nMarginX, m_position.bottom - m_position.top);
    for (const auto& [index, buttonId] : m_mapButtons) {
      qv::ui::CControl* each = m_sheet->Control(buttonId);
      if (each == nullptr) continue;
      const RECT at = each->Position();
      each->Move(RECT{at.left, at.top, at.left + m_nButtonWidth, at.top + m_nButtonHeight});
    }
  }
  return button;
}

BOOL CButtonPanel::OnHelpInfo(qv::ui::HELPINFO* info) {
  if (m_sheet == nullptr || m_sheet->GetSafeHwnd() == nullptr) return FALSE;
  return SendMessageW(m_sheet->GetSafeHwnd(), WM_HELP, 0, reinterpret_cast<LPARAM>(info)) != 0 ? TRUE : FALSE;
}
