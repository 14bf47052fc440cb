// The Ui lines' driver: requests reach the topmost open dialog through its
// window; missing controls, disabled ones and an OK that leaves the dialog
// open are told apart; a sheet's pages are switched as a tab click does;
// the dump lists every control of the dialog and its active page.
#include "platform/ui/ui_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/active_dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/property_sheet.h"
#include "platform/win/wtext.h"

namespace {

using qv::ui::ControlKind;
using qv::ui::EUiOutcome;
using qv::ui::EUiVerb;
using qv::ui::SDialogTemplate;
using qv::ui::SUiRequest;

// Sends requests to whichever dialog is topmost and checks both the reported outcome and the
// effect on the controls. A request carries a verb, a control id and optional number, text or
// cell, and the outcome tells done, refused, missing and no dialog apart. Open dialogs are tracked
// in one shared order, so a test must close what it opens, and a dialog takes input only once it
// is shown. Property sheets are driven the same way, with requests reaching the controls of the
// active page.
constexpr int32_t kName = 200, kLevels = 201, kKind = 202, kOff = 203, kGrid = 204;

// The starting values matter to the tests: the slider stands at 5, the combo box at item 0,
// "rainbow", and the name is "abc". The ids stay the same for every dialog id, so two dialogs or
// pages can hold a control with the same number.
SDialogTemplate Form(int32_t id) {
  SDialogTemplate t;
  t.id = id;
  t.caption = L"Form";
  t.items = {{kName, ControlKind::kEdit, RECT{0, 0, 80, 20}, L"abc", 0},
             {kLevels, ControlKind::kTrackbar, RECT{0, 20, 120, 46}, L"", 5},
             {kKind, ControlKind::kComboBox, RECT{0, 50, 80, 150}, L"rainbow\ngrey", 0},
             {kOff, ControlKind::kCheckBox, RECT{0, 150, 80, 170}, L"Off", 0},
             {kGrid, ControlKind::kGrid, RECT{0, 170, 200, 300}, L"", 0},
             {IDOK, ControlKind::kButton, RECT{0, 300, 40, 320}, L"OK", 0},
             {IDCANCEL, ControlKind::kButton, RECT{40, 300, 80, 320}, L"Cancel", 0}};
  return t;
}

// Refuses OK while its name is empty.
class Form1 : public qv::ui::CDialog {
 public:
  explicit Form1(int32_t id = 7100) : CDialog(Form(id)) {}
  std::vector<int32_t> commands;

 protected:
  void OnCommand(int32_t id) override { commands.push_back(id); }
  // An empty name returns without ending the dialog, which the driver then reports as a refused
  // OK.
  void OnOK() override {
    if (!Control(kName)->GetWindowText().empty()) EndDialog(IDOK);
  }
};

// Fills only the fields common to most verbs; the grid's row and column are set by the caller
// afterwards. The verb is stored as a plain number, hence the cast.
SUiRequest Request(EUiVerb verb, int32_t id = 0, int32_t number = 0, const wchar_t* text = nullptr) {
  SUiRequest request;
  request.verb = static_cast<int32_t>(verb);
  request.id = id;
  request.number = number;
  request.text = text;
  return request;
}

class UiDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that stops at a failed ASSERT may leave the form open, and it would then count as an
    // open dialog in the next test.
    if (form_.IsOpen()) form_.DestroyWindow();
  }
  Form1 form_;
};

TEST_F(UiDriver, WithoutAnOpenDialogNothingIsDriven) {
  // Checks the starting point: a dialog left open by another test would turn the outcome below
  // into something else.
  ASSERT_EQ(qv::ui::ActiveDialogWindow(), nullptr);
  const qv::ui::SUiResult result = qv::ui::DriveActiveDialog(Request(EUiVerb::kDump));
  EXPECT_EQ(result.outcome, EUiOutcome::kNoDialog);
  EXPECT_NE(result.text.find(L"no display sheet is open"), std::wstring::npos);
}

TEST_F(UiDriver, RequestsReachTheTopmostDialogAndItsControls) {
  ASSERT_TRUE(form_.Create());
  form_.ShowWindow(qv::ui::SW_SHOW);
  // Created later, so it is above form_ and receives the requests even before it is shown; that is
  // why the first slide is refused and not passed on to form_.
  Form1 above(7101);
  ASSERT_TRUE(above.Create());
  EXPECT_EQ(qv::ui::OpenDialogCount(), 2u);
  // A dialog not shown yet takes no input.
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kSlide, kLevels, 30)).outcome, EUiOutcome::kRefused);
  above.ShowWindow(qv::ui::SW_SHOW);
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kSlide, kLevels, 30)).outcome, EUiOutcome::kDone);
  EXPECT_EQ(above.Control(kLevels)->Value(), 30.0);
  // Both dialogs have a slider with this id, so the unchanged 5 shows that the request went to the
  // topmost dialog alone.
  EXPECT_EQ(form_.Control(kLevels)->Value(), 5.0);
  above.DestroyWindow();
  // Destroying the upper dialog makes the one below it the target again.
  EXPECT_EQ(qv::ui::ActiveDialogWindow(), form_.GetSafeHwnd());

  struct SCase {
    SUiRequest request;
    EUiOutcome outcome;
  };
  // All cases act on the same form in turn, so their effects add up. A control of the wrong kind
  // counts as missing, like an unknown id, while a value that the right control cannot take is
  // refused.
  const SCase cases[] = {
      {Request(EUiVerb::kType, kName, 0, L"new"), EUiOutcome::kDone},
      {Request(EUiVerb::kSelectText, kKind, 0, L"grey"), EUiOutcome::kDone},
      {Request(EUiVerb::kSelect, kKind, 5), EUiOutcome::kRefused},      // no such item
      {Request(EUiVerb::kSlide, kLevels, 101), EUiOutcome::kRefused},   // outside the range
      {Request(EUiVerb::kCheck, kOff, 1), EUiOutcome::kDone},
      {Request(EUiVerb::kClick, 999), EUiOutcome::kMissing},
      {Request(EUiVerb::kSlide, kName, 3), EUiOutcome::kMissing},       // not a slider
      {Request(EUiVerb::kPage, 1), EUiOutcome::kMissing},               // no pages
      {Request(EUiVerb::kApply), EUiOutcome::kMissing},                 // no button 14006
  };
  for (const SCase& c : cases) {
    const qv::ui::SUiResult result = qv::ui::DriveActiveDialog(c.request);
    EXPECT_EQ(result.outcome, c.outcome) << "verb " << c.request.verb << " id " << c.request.id;
  }
  EXPECT_EQ(form_.Control(kName)->GetWindowText(), L"new");
  // "grey" is item 1, and the later refused request for item 5 did not move the selection.
  EXPECT_EQ(form_.Control(kKind)->Value(), 1.0);
  EXPECT_EQ(form_.Control(kOff)->Value(), 1.0);

  // A disabled control exists, so the outcome is refused and not missing, and the text names the
  // control by its id.
  form_.Control(kOff)->Enable(false);
  const qv::ui::SUiResult disabled = qv::ui::DriveActiveDialog(Request(EUiVerb::kClick, kOff));
  EXPECT_EQ(disabled.outcome, EUiOutcome::kRefused);
  EXPECT_NE(disabled.text.find(L"control 203"), std::wstring::npos);
}

TEST_F(UiDriver, AnOkThatLeavesTheDialogOpenIsRefused) {
  ASSERT_TRUE(form_.Create());
  form_.ShowWindow(qv::ui::SW_SHOW);
  // Typed straight into the dialog and not through the driver, so only the OK is under test.
  ASSERT_TRUE(form_.Type(kName, L""));
  // The click itself succeeds here; the driver calls it refused because the dialog is still open
  // afterwards.
  const qv::ui::SUiResult refused = qv::ui::DriveActiveDialog(Request(EUiVerb::kOk));
  EXPECT_EQ(refused.outcome, EUiOutcome::kRefused);
  EXPECT_NE(refused.text.find(L"stayed open"), std::wstring::npos);
  ASSERT_TRUE(form_.Type(kName, L"x"));
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kOk)).outcome, EUiOutcome::kDone);
  EXPECT_FALSE(form_.IsOpen());
  EXPECT_EQ(form_.Result(), IDOK);
}

TEST_F(UiDriver, KeysAndGridCells) {
  ASSERT_TRUE(form_.Create());
  form_.ShowWindow(qv::ui::SW_SHOW);
  // The cast holds because the template makes this id a kGrid control.
  auto* grid = static_cast<qv::ui::CGrid*>(form_.Control(kGrid));
  // The tab splits the text into cells, and the new row is row 1, below the header row 0.
  grid->AddItem(L"Margin\t5");
  std::vector<int32_t> events;
  grid->SetEventHandler([&](qv::ui::SGridEvent& event) { events.push_back(event.id); });
  SUiRequest edit = Request(EUiVerb::kGrid, kGrid, 0, L"12");
  // Row 1, column 1 is the cell holding "5", which the request replaces with "12".
  edit.row = 1;
  edit.column = 1;
  EXPECT_EQ(qv::ui::DriveActiveDialog(edit).outcome, EUiOutcome::kDone);
  EXPECT_EQ(grid->GetTextMatrix(1, 1), L"12");
  // The grid has just rows 0 and 1, so row 9 is refused; the grid itself was found, so it is not
  // reported as missing.
  edit.row = 9;
  EXPECT_EQ(qv::ui::DriveActiveDialog(edit).outcome, EUiOutcome::kRefused);
  // Escape cancels the dialog even though the key is sent to the edit, so the result is IDCANCEL.
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kKey, kName, static_cast<int32_t>(qv::ui::VK_ESCAPE))).outcome,
            EUiOutcome::kDone);
  EXPECT_FALSE(form_.IsOpen());
  EXPECT_EQ(form_.Result(), IDCANCEL);
}

TEST_F(UiDriver, TheDumpListsTheControlsWithTheirValues) {
  ASSERT_TRUE(form_.Create());
  form_.ShowWindow(qv::ui::SW_SHOW);
  static_cast<qv::ui::CGrid*>(form_.Control(kGrid))->AddItem(L"Margin\t5");
  // A hidden control stays in the dump and is marked by its visible flag, as the last part below
  // expects.
  form_.Control(IDCANCEL)->Show(false);
  const qv::ui::SUiResult dump = qv::ui::DriveActiveDialog(Request(EUiVerb::kDump));
  ASSERT_EQ(dump.outcome, EUiOutcome::kDone);
  const std::wstring& json = dump.text;
  // A position of 0 means that the dump begins with this text. The page is -1 because a plain
  // dialog has no pages.
  EXPECT_EQ(json.find(L"{\"dialog\":7100,\"caption\":\"Form\",\"page\":-1,\"controls\":["), 0u) << json;
  // Each part is looked for on its own, so the order of the controls is not fixed here. The grid's
  // first row is its empty header, followed by the added one.
  for (const wchar_t* part : {
           L"{\"id\":200,\"kind\":\"edit\",\"value\":\"abc\",\"text\":\"abc\",\"enabled\":true,\"visible\":true}",
           L"{\"id\":201,\"kind\":\"slider\",\"value\":5,",
           L"{\"id\":202,\"kind\":\"combo\",\"value\":0,\"text\":\"rainbow\"",
           L"\"rows\":[[\"\",\"\"],[\"Margin\",\"5\"]]",
           L"{\"id\":2,\"kind\":\"button\",\"value\":\"Cancel\",\"text\":\"Cancel\",\"enabled\":true,\"visible\":false}"})
    EXPECT_NE(json.find(part), std::wstring::npos) << "missing " << qv::to_utf8(part) << " in " << qv::to_utf8(json);
}

// A sheet: its page verb is a click on the tab (TCN_SELCHANGE follows);
// the dump names the page and lists the page's controls after the sheet's.
TEST_F(UiDriver, ASheetsPagesAreSwitchedAndDumped) {
  class NotingSheet : public qv::ui::CPropertySheet {
   public:
    NotingSheet() : CPropertySheet(L"Sheet") {}
    std::vector<int32_t> changes;

   protected:
    BOOL OnNotify(WPARAM, LPARAM lparam, LRESULT*) override {
      // The index is read during the notification, when the sheet has already switched, so the
      // value noted is the new page.
      if (reinterpret_cast<const NMHDR*>(lparam)->code == qv::ui::TCN_SELCHANGE) changes.push_back(GetActiveIndex());
      return FALSE;
    }
  } sheet;
  // The sheet works on these very objects, given by address, so they have to stay alive while it
  // is open. Both pages hold the same control ids, which makes the active page decide who gets a
  // request.
  qv::ui::CPropertyPage first(Form(7200)), second(Form(7201));
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  ASSERT_TRUE(sheet.Create());
  sheet.ShowWindow(qv::ui::SW_SHOW);
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kPage, 1)).outcome, EUiOutcome::kDone);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_EQ(sheet.changes, (std::vector<int32_t>{1}));
  // Pages count from 0, so with two pages the index 2 does not exist.
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kPage, 2)).outcome, EUiOutcome::kMissing);
  EXPECT_EQ(qv::ui::DriveActiveDialog(Request(EUiVerb::kSlide, kLevels, 9)).outcome, EUiOutcome::kDone);
  // The second page took the 9 because the page request above had made it the active one.
  EXPECT_EQ(second.Control(kLevels)->Value(), 9.0);
  const std::wstring dump = qv::ui::DriveActiveDialog(Request(EUiVerb::kDump)).text;
  EXPECT_NE(dump.find(L"\"page\":1"), std::wstring::npos);
  EXPECT_NE(dump.find(L"{\"id\":201,\"kind\":\"slider\",\"value\":9,"), std::wstring::npos) << qv::to_utf8(dump);
  sheet.DestroyWindow();
  EXPECT_EQ(qv::ui::ActiveDialogWindow(), nullptr);
}

}  // namespace
