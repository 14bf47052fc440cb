// Property sheets and pages: pages made on their first activation only,
// activation refused by the page being left, the standard buttons of a
// modal sheet, Enter and Escape walked from the control out to the sheet,
// the help walk, the focus leaving a control before a click is handled,
// radio groups and the data exchange.
#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/data_exchange.h"

namespace {

using qv::ui::ControlKind;
using qv::ui::CPropertyPage;
using qv::ui::CPropertySheet;
using qv::ui::SDialogTemplate;

constexpr int32_t kCount = 100, kButton = 101, kCheck = 102, kRadioA = 103, kRadioB = 104, kRadioC = 105,
                  kOtherA = 106, kOtherB = 107, kTracked = 108;

// A control that records the focus messages it receives; when `keep` is
// set it takes the focus back as a field holding refused text does.
class FocusProbe : public qv::ui::CControl {
 public:
  FocusProbe(int32_t id, const RECT& at, std::vector<std::string>* log) : CControl(id, ControlKind::kEdit, at), m_log(log) {}
  bool keep = false;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_KILLFOCUS) {
      m_log->push_back("kill " + std::to_string(wparam));
      if (keep) Send(WM_SETFOCUS);
    }
    return CControl::OnMessage(message, wparam, lparam);
  }

 private:
  std::vector<std::string>* m_log;
};

class TestPage : public CPropertyPage {
 public:
  explicit TestPage(int32_t templateId, std::vector<std::string>* log = nullptr)
      : CPropertyPage(PageTemplate(templateId, log)), m_log(log) {}

  int inits = 0, activations = 0, applies = 0, resets = 0, helps = 0;
  std::vector<int32_t> commands;
  bool refuseLeave = false, refuseApply = false, answerHelp = true;
  int count = 0, checked = 0, radio = 0;

 protected:
  bool OnInitDialog() override {
    ++inits;
    UpdateData(FALSE);
    return true;
  }
  BOOL OnSetActive() override {
    ++activations;
    return TRUE;
  }
  BOOL OnKillActive() override { return refuseLeave ? FALSE : CPropertyPage::OnKillActive(); }
  BOOL OnApply() override {
    if (refuseApply) return FALSE;
    ++applies;
    return CPropertyPage::OnApply();
  }
  void OnReset() override { ++resets; }
  void OnCommand(int32_t id) override {
    commands.push_back(id);
    if (m_log != nullptr) m_log->push_back("command " + std::to_string(id));
  }
  BOOL OnHelpInfo(qv::ui::HELPINFO*) override {
    if (!answerHelp) return FALSE;
    ++helps;
    return TRUE;
  }
  void DoDataExchange(qv::ui::CDataExchange* dx) override {
    qv::ui::DDX_Text(dx, kCount, count);
    qv::ui::DDX_Check(dx, kCheck, checked);
    qv::ui::DDX_Radio(dx, kRadioA, radio);
  }

 private:
  static SDialogTemplate PageTemplate(int32_t id, std::vector<std::string>* log) {
    SDialogTemplate t;
    t.id = id;
    t.items = {{kCount, ControlKind::kEdit, RECT{0, 0, 80, 20}, L"0", 0},
               {kButton, ControlKind::kButton, RECT{0, 20, 80, 40}, L"Do", 0},
               {kCheck, ControlKind::kCheckBox, RECT{0, 40, 80, 60}, L"Check", 0},
               {kRadioA, ControlKind::kRadio, RECT{0, 60, 80, 80}, L"A", 0},
               {kRadioB, ControlKind::kRadio, RECT{0, 80, 80, 100}, L"B", 0},
               {kRadioC, ControlKind::kRadio, RECT{0, 100, 80, 120}, L"C", 0},
               {kOtherA, ControlKind::kRadio, RECT{0, 120, 80, 140}, L"X", 1},
               {kOtherB, ControlKind::kRadio, RECT{0, 140, 80, 160}, L"Y", 0},
               {kTracked, ControlKind::kEdit, RECT{0, 160, 80, 180}, L"", 0}};
    t.groupStarts = {kOtherA};
    t.makeControl = [log](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
      if (item.id != kTracked || log == nullptr) return nullptr;
      return std::make_unique<FocusProbe>(item.id, item.position, log);
    };
    return t;
  }
  std::vector<std::string>* m_log;
};

// A sheet that swallows every key while its lock is set.
class LockingSheet : public CPropertySheet {
 public:
  LockingSheet() : CPropertySheet(L"Sheet") {}
  bool locked = false;
  BOOL PreTranslateMessage(MSG* msg) override { return locked ? TRUE : CPropertySheet::PreTranslateMessage(msg); }
};

class PropertySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* page : {&first_, &second_, &third_}) sheet_.AddPage(page);
  }
  void TearDown() override {
    if (sheet_.IsOpen()) sheet_.DestroyWindow();
    qv::ui::ClearDialogScripts();
  }
  std::vector<std::string> log_;
  TestPage first_{9100, &log_}, second_{9101}, third_{9102};
  LockingSheet sheet_;
};

TEST_F(PropertySheet, APageIsMadeOnItsFirstActivationOnly) {
  ASSERT_TRUE(sheet_.Create());
  EXPECT_TRUE(first_.IsCreated());
  EXPECT_FALSE(second_.IsCreated());
  EXPECT_EQ(second_.inits, 0);
  EXPECT_EQ(second_.Control(kCount), nullptr);
  ASSERT_TRUE(sheet_.SetActivePage(1));
  ASSERT_TRUE(second_.Type(kCount, L"7"));
  ASSERT_TRUE(sheet_.SetActivePage(0));
  ASSERT_TRUE(sheet_.SetActivePage(1));
  EXPECT_EQ(second_.inits, 1);
  EXPECT_EQ(second_.activations, 2);
  EXPECT_EQ(second_.Control(kCount)->GetWindowText(), L"7");  // kept while away
  EXPECT_FALSE(third_.IsCreated());
  EXPECT_EQ(sheet_.GetActiveIndex(), 1);
  EXPECT_EQ(sheet_.GetPage(2), &third_);
  EXPECT_EQ(sheet_.GetPageCount(), 3);
  EXPECT_EQ(sheet_.GetPage(3), nullptr);
}

TEST_F(PropertySheet, APageThatRefusesToBeLeftStaysActive) {
  ASSERT_TRUE(sheet_.Create());
  first_.refuseLeave = true;
  EXPECT_FALSE(sheet_.SetActivePage(2));
  EXPECT_EQ(sheet_.GetActiveIndex(), 0);
  EXPECT_FALSE(third_.IsCreated());
  // A count that is no number fails the page's exchange: it cannot be left.
  first_.refuseLeave = false;
  ASSERT_TRUE(first_.Type(kCount, L"abc"));
  EXPECT_FALSE(sheet_.SetActivePage(2));
  EXPECT_EQ(first_.FocusId(), kCount);
}

TEST_F(PropertySheet, TheSheetEndsItsPagesAndOpensOnTheChosenPage) {
  CPropertySheet sheet(L"Chosen", nullptr, 2);
  TestPage a(9200), b(9201), c(9202);
  for (auto* page : {&a, &b, &c}) sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(a.IsCreated());
  EXPECT_TRUE(c.IsCreated());
  sheet.DestroyWindow();
  EXPECT_FALSE(c.IsCreated());
}

// The modal sheet's standard buttons: Apply is enabled by a modified page
// and applies only pages that were made; OK applies and ends.
TEST_F(PropertySheet, ModalButtonsApplyTheMadePagesOnly) {
  class ModifyingPage : public TestPage {
   public:
    ModifyingPage() : TestPage(9300) {}
    bool applyEnabledBefore = true;

   protected:
    bool OnInitDialog() override {
      applyEnabledBefore = GetSheet()->Control(qv::ui::ID_APPLY_NOW)->Enabled();
      SetModified(TRUE);
      return TestPage::OnInitDialog();
    }
  } modifying;
  TestPage unseen(9301);
  CPropertySheet sheet(L"Modal");
  sheet.AddPage(&modifying);
  sheet.AddPage(&unseen);
  qv::ui::ScriptDialog(0, {qv::ui::SDialogStep::Click(qv::ui::ID_APPLY_NOW), qv::ui::SDialogStep::Ok()});
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_FALSE(modifying.applyEnabledBefore);
  EXPECT_EQ(modifying.applies, 2);
  EXPECT_EQ(unseen.applies, 0);
  EXPECT_EQ(unseen.inits, 0);
}

TEST_F(PropertySheet, APageRefusingOkKeepsTheSheetOpenOnThatPage) {
  ASSERT_TRUE(sheet_.Create());
  ASSERT_TRUE(sheet_.SetActivePage(1));
  first_.refuseApply = true;
  EXPECT_FALSE(sheet_.PressButton(qv::ui::PSBTN_OK));
  EXPECT_TRUE(sheet_.IsOpen());
  EXPECT_EQ(sheet_.GetActiveIndex(), 0);
  EXPECT_TRUE(sheet_.PressButton(qv::ui::PSBTN_CANCEL));
  EXPECT_FALSE(sheet_.IsOpen());
  EXPECT_EQ(first_.resets, 1);
  EXPECT_EQ(second_.resets, 1);
  EXPECT_EQ(third_.resets, 0);
}

// Enter in an edit is the sheet's OK; Enter on a push button is that
// button's click; Escape is Cancel.
TEST_F(PropertySheet, EnterAndEscapeReachTheSheetThroughThePage) {
  int ended = 0;
  sheet_.SetCloseHandler([&](qv::ui::CDialog&, int result) { ended = result; });
  ASSERT_TRUE(sheet_.Create());
  ASSERT_TRUE(sheet_.Key(kButton, qv::ui::VK_RETURN));
  EXPECT_EQ(first_.commands, (std::vector<int32_t>{kButton}));
  EXPECT_TRUE(sheet_.IsOpen());
  ASSERT_TRUE(sheet_.Key(kCount, qv::ui::VK_RETURN));
  EXPECT_FALSE(sheet_.IsOpen());
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(first_.applies, 1);

  ASSERT_TRUE(sheet_.Create());
  ASSERT_TRUE(sheet_.Key(kCount, qv::ui::VK_ESCAPE));
  EXPECT_FALSE(sheet_.IsOpen());
  EXPECT_EQ(ended, IDCANCEL);
  EXPECT_EQ(first_.resets, 1);
}

TEST_F(PropertySheet, TheKeyboardLockSwallowsKeys) {
  ASSERT_TRUE(sheet_.Create());
  sheet_.locked = true;
  EXPECT_TRUE(sheet_.Key(kCount, qv::ui::VK_RETURN));
  EXPECT_TRUE(sheet_.Key(kCount, qv::ui::VK_ESCAPE));
  EXPECT_TRUE(sheet_.IsOpen());
  EXPECT_EQ(first_.applies + first_.resets, 0);
  sheet_.locked = false;
  sheet_.Key(0, qv::ui::VK_ESCAPE);
  EXPECT_FALSE(sheet_.IsOpen());
}

// F1 goes to the page holding the control, then to the sheet, which asks
// its active page; a disabled control takes no key.
TEST_F(PropertySheet, HelpAndKeysFollowTheControls) {
  ASSERT_TRUE(sheet_.Create());
  EXPECT_TRUE(sheet_.Key(kCount, qv::ui::VK_F1));
  EXPECT_EQ(first_.helps, 1);
  EXPECT_TRUE(sheet_.Help(0));
  EXPECT_EQ(first_.helps, 2);
  first_.answerHelp = false;
  EXPECT_FALSE(sheet_.Help(kCount));
  first_.Control(kButton)->Enable(false);
  EXPECT_FALSE(sheet_.Key(kButton, qv::ui::VK_RETURN));
  EXPECT_FALSE(sheet_.Key(4242, qv::ui::VK_RETURN));
}

// A click takes the focus from the control that had it before the click
// is handled; a control that keeps the focus keeps the dialog's too.
TEST_F(PropertySheet, TheFocusLeavesAControlBeforeTheClickIsHandled) {
  ASSERT_TRUE(sheet_.Create());
  ASSERT_TRUE(first_.Type(kTracked, L"x"));
  ASSERT_TRUE(first_.Click(kButton));
  EXPECT_EQ(log_, (std::vector<std::string>{"command 108", "kill 101", "command 101"}));
  EXPECT_EQ(first_.FocusId(), kButton);

  log_.clear();
  ASSERT_TRUE(first_.Type(kTracked, L"y"));
  static_cast<FocusProbe*>(first_.Control(kTracked))->keep = true;
  ASSERT_TRUE(first_.Click(kCheck));
  EXPECT_EQ(first_.FocusId(), kTracked);
  EXPECT_EQ(log_, (std::vector<std::string>{"command 108", "kill 102", "command 102"}));
}

TEST_F(PropertySheet, RadioGroupsAndTheDataExchange) {
  ASSERT_TRUE(sheet_.Create());
  ASSERT_TRUE(first_.Click(kRadioB));
  EXPECT_EQ(first_.CheckedRadio(kRadioA), 1);
  EXPECT_EQ(first_.CheckedRadio(kOtherA), 0);  // the next group is apart
  EXPECT_EQ(first_.RadioGroup(kRadioC), (std::vector<int32_t>{kRadioA, kRadioB, kRadioC}));
  ASSERT_TRUE(first_.SetCheck(kRadioB, 0));
  EXPECT_EQ(first_.CheckedRadio(kRadioA), -1);
  ASSERT_TRUE(first_.SetCheck(kRadioC, 1));
  ASSERT_TRUE(first_.SetCheck(kCheck, 1));
  ASSERT_TRUE(first_.Type(kCount, L" 42 "));
  ASSERT_TRUE(first_.UpdateData(TRUE));
  EXPECT_EQ(first_.count, 42);
  EXPECT_EQ(first_.checked, 1);
  EXPECT_EQ(first_.radio, 2);
  first_.radio = 0;
  first_.count = -3;
  first_.UpdateData(FALSE);
  EXPECT_EQ(first_.Control(kRadioA)->Value(), 1.0);
  EXPECT_EQ(first_.Control(kRadioC)->Value(), 0.0);
  EXPECT_EQ(first_.Control(kCount)->GetWindowText(), L"-3");
}

}  // namespace
