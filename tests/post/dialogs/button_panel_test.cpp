// The sheet's button column: the sheet widened by the column, the first
// button 20 pixels down and one every 29, the column widened once for a
// wide caption and never narrowed, and a click that first takes the focus
// from a field of the sheet's page.
#include "post/dialogs/CButtonPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/property_sheet.h"

namespace {

// Tests run a real property sheet holding one page with one edit field, and attach a button column
// to it. The field and the sheet write to one shared log, so the log's order shows whether the
// field lost the focus before the sheet received its command. The geometry tests read positions
// back from the sheet and the panel after each button is added.
constexpr int32_t kField = 300;

// A field that refuses its text when the focus leaves it (as a value edit
// with invalid text does) and records it.
class RefusingField : public qv::ui::CControl {
 public:
  RefusingField(int32_t id, const RECT& at, std::vector<std::string>* log)
      : CControl(id, qv::ui::ControlKind::kEdit, at), m_log(log) {}

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_KILLFOCUS) m_log->push_back("validate");
    // The base class still receives the message, so recording the loss of focus does not replace
    // its handling.
    return CControl::OnMessage(message, wparam, lparam);
  }

 private:
  std::vector<std::string>* m_log;
};

class Sheet : public qv::ui::CPropertySheet {
 public:
  explicit Sheet(std::vector<std::string>* log) : CPropertySheet(L" "), m_log(log) {}

 protected:
  void OnCommand(int32_t id) override { m_log->push_back("command " + std::to_string(id)); }

 private:
  std::vector<std::string>* m_log;
};

class ButtonPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::SDialogTemplate t;
    t.id = 20800;
    t.width = 300;
    t.height = 200;
    t.items = {{kField, qv::ui::ControlKind::kEdit, RECT{10, 10, 110, 32}, L"", 0}};
    // The page builds its field through this hook, which puts the logging edit in place of a stock
    // one.
    t.makeControl = [this](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
      return std::make_unique<RefusingField>(item.id, item.position, &log_);
    };
    page_ = std::make_unique<qv::ui::CPropertyPage>(t);
    sheet_.AddPage(page_.get());
    ASSERT_TRUE(sheet_.Create());
  }
  void TearDown() override { sheet_.DestroyWindow(); }
  static int32_t TextWidth(qv::ui::CControl& control, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(control.PictureDC(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }

  // Declared before the sheet, so it is destroyed after it: sheet and field both keep a plain
  // pointer to this log.
  std::vector<std::string> log_;
  Sheet sheet_{&log_};
  std::unique_ptr<qv::ui::CPropertyPage> page_;
};

TEST_F(ButtonPanel, ButtonsStackDownTheWidenedSheet) {
  const LONG width = sheet_.GetClientRect().right;
  CButtonPanel panel(&sheet_);
  EXPECT_EQ(sheet_.GetClientRect().right, width + 91);
  // The column is 95 wide but the sheet grows by only 91, so the column starts 4 pixels inside the
  // old right edge.
  EXPECT_EQ(panel.Position().left, width + 91 - 95);
  EXPECT_EQ(panel.Position().bottom, 40);
  const int32_t ids[] = {1, 14006, 14010};
  for (int32_t id : ids) ASSERT_NE(panel.AddButton(L"OK", id), nullptr);
  for (int i = 0; i < 3; ++i) {
    const RECT at = sheet_.Control(ids[i])->Position();
    EXPECT_EQ(at.top, 20 + 29 * i);
    EXPECT_EQ(at.left, panel.Position().left + 10);
    EXPECT_EQ(at.right - at.left, 75);
    EXPECT_EQ(at.bottom - at.top, 23);
  }
  // Three buttons of 23 with two gaps of 6 make 81; with 20 above and 20 below the column is 121
  // high. An empty column is just the 40 of margins.
  EXPECT_EQ(panel.Position().bottom - panel.Position().top, 40 + 3 * 23 + 2 * 6);
  EXPECT_EQ(panel.Button(1), sheet_.Control(14006));
}

TEST_F(ButtonPanel, AWideCaptionWidensTheColumnOnce) {
  CButtonPanel panel(&sheet_);
  panel.AddButton(L"OK", 1);
  // Read after the panel exists, so the column's own 91 is already included and only the growth
  // for the caption is measured.
  const LONG width = sheet_.GetClientRect().right;
  const std::wstring wide = L"Load custom parameters from file";
  qv::ui::CControl* button = panel.AddButton(wide, 14013);
  ASSERT_NE(button, nullptr);
  // Measured at run time because the width depends on the font. A caption 200 pixels wide would
  // give buttons of 184 and a sheet 109 wider.
  const int32_t wanted = TextWidth(*button, wide) - 16;
  ASSERT_GT(wanted, 75);
  EXPECT_EQ(panel.ButtonWidth(), wanted);
  EXPECT_EQ(sheet_.GetClientRect().right, width + wanted - 75);
  // The earlier button is widened too, which keeps the column even.
  for (int32_t id : {1, 14013}) EXPECT_EQ(sheet_.Control(id)->Position().right - sheet_.Control(id)->Position().left, wanted);
  EXPECT_EQ(sheet_.Control(1)->Position().left, panel.Position().left + 10);
  panel.AddButton(L"Help", 9);
  EXPECT_EQ(panel.ButtonWidth(), wanted);
  EXPECT_EQ(sheet_.GetClientRect().right, width + wanted - 75);
}

TEST_F(ButtonPanel, AClickValidatesTheFocusedFieldBeforeTheCommand) {
  CButtonPanel panel(&sheet_);
  panel.AddButton(L"Reset", 14012);
  ASSERT_TRUE(page_->Type(kField, L"abc"));
  ASSERT_TRUE(sheet_.Click(14012));
  EXPECT_EQ(log_, (std::vector<std::string>{"validate", "command 14012"}));
}

// The inner scope ends the panel's life while the sheet is still open, so the lookups afterwards
// see what its destructor left.
TEST_F(ButtonPanel, ThePanelTakesItsButtonsOffTheSheet) {
  {
    CButtonPanel panel(&sheet_);
    panel.AddButton(L"OK", 1);
    EXPECT_NE(sheet_.Control(CButtonPanel::kPanelId), nullptr);
  }
  EXPECT_EQ(sheet_.Control(1), nullptr);
  EXPECT_EQ(sheet_.Control(CButtonPanel::kPanelId), nullptr);
}

}  // namespace
