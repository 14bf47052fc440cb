// A value edit on a page of a modeless sheet, driven as the Ui lines drive
// it: typed text that is no number ("x1") is refused when the focus leaves the
// field for the sheet's OK button, the page shows its message unless the
// sheet is closing, the field keeps the focus, and the driver's OK names
// the page and the field; Cancel closes without the message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/property_sheet.h"
#include "platform/ui/ui_driver.h"
#include "platform/win/prompt.h"
#include "platform/ui/buttons.h"
#include "platform/win/wtext.h"
#include "post/tasks/CValueEdit.h"

namespace {

constexpr int32_t kMinimum = 9319;

class RangePage : public qv::ui::CPropertyPage {
 public:
  RangePage() : CPropertyPage(Template()) {}
  bool closing = false;
  int messages = 0;
  double minimum = 0.0;

 protected:
  bool OnInitDialog() override {
    auto* edit = ControlAs<CValueEdit>(kMinimum);
    edit->PreSubclassWindow(GetSafeHwnd());
    edit->SetValue(2.0);
    edit->SetUnits(nullptr, 42);
    return true;
  }
  BOOL OnNotify(WPARAM, LPARAM lparam, LRESULT*) override {
    auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
    if (record->hdr.code == VEN_VALUECHANGED) minimum = record->value;
    if (record->hdr.code != VEN_INVALIDVALUE) return FALSE;
    record->accept = closing ? 1 : 0;
    if (!closing) {
      ++messages;
      MessageBoxW(nullptr, L"The value entered is not valid.", L"Tevlor", MB_OK);
    }
    return TRUE;
  }
  // Apply refuses a field that does not commit.
  BOOL OnApply() override {
    return ControlAs<CValueEdit>(kMinimum)->Validate() ? CPropertyPage::OnApply() : FALSE;
  }

 private:
  static qv::ui::SDialogTemplate Template() {
    qv::ui::SDialogTemplate t;
    t.id = 20800;
    t.items = {{kMinimum, qv::ui::ControlKind::kEdit, RECT{10, 10, 110, 32}, L"", 0}};
    t.makeControl = [](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
      return std::make_unique<CValueEdit>(item.id, item.position);
    };
    return t;
  }
};

class SheetWithButtons : public qv::ui::CPropertySheet {
 public:
  explicit SheetWithButtons(RangePage* page) : CPropertySheet(L" "), m_page(page) {}

 protected:
  bool OnInitDialog() override {
    CPropertySheet::OnInitDialog();
    for (int32_t id : {IDOK, IDCANCEL}) {
      auto button = std::make_unique<qv::ui::CButton>(id, qv::ui::ControlKind::kButton, RECT{200, 10, 275, 33});
      AddControl(std::move(button));
    }
    return true;
  }
  void OnCancel() override {
    m_page->closing = true;
    CPropertySheet::OnCancel();
  }

 private:
  RangePage* m_page;
};

qv::ui::SUiResult Drive(qv::ui::EUiVerb verb, int32_t id = 0, const wchar_t* text = nullptr) {
  qv::ui::SUiRequest request;
  request.verb = static_cast<int32_t>(verb);
  request.id = id;
  request.text = text;
  return qv::ui::DriveActiveDialog(request);
}

class SheetValueEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::prompt_clear_log();
    sheet_.AddPage(&page_);
    ASSERT_TRUE(sheet_.Create());
    sheet_.ShowWindow(qv::ui::SW_SHOW);
  }
  void TearDown() override {
    if (sheet_.IsOpen()) sheet_.DestroyWindow();
  }
  RangePage page_;
  SheetWithButtons sheet_{&page_};
};

TEST_F(SheetValueEdit, TextThatIsNoNumberKeepsTheSheetOpenAtTheField) {
  ASSERT_EQ(Drive(qv::ui::EUiVerb::kType, kMinimum, L"x1").outcome, qv::ui::EUiOutcome::kDone);
  const qv::ui::SUiResult ok = Drive(qv::ui::EUiVerb::kOk);
  EXPECT_EQ(ok.outcome, qv::ui::EUiOutcome::kRefused);
  EXPECT_NE(ok.text.find(L"page 0 at control 9319"), std::wstring::npos) << qv::to_utf8(ok.text);
  EXPECT_TRUE(sheet_.IsOpen());
  EXPECT_EQ(page_.messages, 1);
  EXPECT_EQ(page_.FocusId(), kMinimum);
  EXPECT_EQ(page_.minimum, 0.0);
  // A number then goes through.
  ASSERT_EQ(Drive(qv::ui::EUiVerb::kType, kMinimum, L"5").outcome, qv::ui::EUiOutcome::kDone);
  EXPECT_EQ(Drive(qv::ui::EUiVerb::kOk).outcome, qv::ui::EUiOutcome::kDone);
  EXPECT_FALSE(sheet_.IsOpen());
  EXPECT_EQ(page_.minimum, 5.0);
}

TEST_F(SheetValueEdit, CancelWithInvalidTextShowsNoMessage) {
  ASSERT_EQ(Drive(qv::ui::EUiVerb::kType, kMinimum, L"x1").outcome, qv::ui::EUiOutcome::kDone);
  EXPECT_EQ(Drive(qv::ui::EUiVerb::kCancel).outcome, qv::ui::EUiOutcome::kDone);
  EXPECT_FALSE(sheet_.IsOpen());
  EXPECT_EQ(page_.messages, 0);
  EXPECT_TRUE(qv::prompt_log().empty());
}

}  // namespace
