// Dialogs over the control model: made from a template, driven by click,
// type, select, ok and cancel; modal ones play their scripts and never
// wait, modeless ones live until they end; the close handler runs once.
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qv::ui::CDialog;
using qv::ui::ControlKind;
using qv::ui::SDialogStep;
using qv::ui::SDialogTemplate;

// Builds small dialogs from a template and drives them as a user would, checking both the controls
// and what the dialog is told. Driving calls such as Type, Click and Select change a control and
// report it through OnCommand, while OK goes to OnOK, which decides whether EndDialog is called.
// Ending closes the dialog, discards its controls and then runs the close handler. Scripts are
// registered by template id before a dialog is shown, and each showing takes one, so leftovers are
// cleared after every test.
constexpr int32_t kName = 100, kCheck = 101, kList = 102, kSlider = 103, kApply = 104, kLabel = 105;

// The text of the list box is split at line breaks into its items, and the last field is the
// starting value: -1 selects no item, 50 places the slider. The list box has to stay at index 2,
// because a test below changes its value by position. Without withCancel there is no IDCANCEL
// control at all.
SDialogTemplate Form(int32_t id = 7000, bool withCancel = true) {
  SDialogTemplate t;
  t.id = id;
  t.caption = L"Form";
  t.items = {{kName, ControlKind::kEdit, RECT{0, 0, 80, 20}, L"first", 0},
             {kCheck, ControlKind::kCheckBox, RECT{0, 20, 80, 40}, L"Check", 0},
             {kList, ControlKind::kListBox, RECT{0, 40, 80, 90}, L"one\ntwo\nthree", -1},
             {kSlider, ControlKind::kTrackbar, RECT{0, 90, 120, 116}, L"", 50},
             {kApply, ControlKind::kButton, RECT{0, 120, 40, 140}, L"Apply", 0},
             {kLabel, ControlKind::kStatic, RECT{0, 140, 40, 160}, L"Label", 0},
             {IDOK, ControlKind::kButton, RECT{40, 160, 80, 180}, L"OK", 0}};
  if (withCancel) t.items.push_back({IDCANCEL, ControlKind::kButton, RECT{80, 160, 120, 180}, L"Cancel", 0});
  return t;
}

// Records its commands; OK is refused while the name is empty, as a
// dialog refuses a value it cannot take.
class FormDialog : public CDialog {
 public:
  explicit FormDialog(SDialogTemplate t = Form()) : CDialog(std::move(t)) {}
  std::vector<int32_t> commands;
  // An empty name here and -1 below mean that no OK was accepted, since both are written only on
  // the path that ends the dialog.
  std::wstring nameAtOk;
  double sliderAtOk = -1;
  bool refuseInit = false;

 protected:
  // Returning false stops the opening: Create then returns false and DoModal returns -1.
  bool OnInitDialog() override { return !refuseInit; }
  void OnCommand(int32_t id) override { commands.push_back(id); }
  void OnOK() override {
    // Returning without EndDialog is how a dialog refuses: it stays open with its controls as they
    // are.
    if (Control(kName)->Caption().empty()) return;
    // The values must be read before EndDialog, because the controls are gone once the dialog has
    // ended and Control() then returns null.
    nameAtOk = Control(kName)->Caption();
    sliderAtOk = Control(kSlider)->Value();
    EndDialog(IDOK);
  }
};

class Dialogs : public ::testing::Test {
 protected:
  // Scripts are kept outside the dialogs, so one left over would be played by a later test that
  // shows the same template id.
  void TearDown() override { qv::ui::ClearDialogScripts(); }
};

TEST_F(Dialogs, AModelessDialogIsMadeFromItsTemplateAndHiddenUntilShown) {
  FormDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_FALSE(dialog.IsModal());
  EXPECT_FALSE(dialog.IsVisible());
  dialog.ShowWindow(qv::ui::SW_SHOW);
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.Control(kName)->Caption(), L"first");
  EXPECT_EQ(dialog.Control(kSlider)->Value(), 50.0);
  EXPECT_EQ(static_cast<qv::ui::CListBox*>(dialog.Control(kList))->Items(),
            (std::vector<std::wstring>{L"one", L"two", L"three"}));
  EXPECT_EQ(static_cast<qv::ui::CListBox*>(dialog.Control(kList))->Selection(), -1);
  EXPECT_EQ(dialog.Control(999), nullptr);
  EXPECT_FALSE(dialog.Create());  // open already
}

TEST_F(Dialogs, AListBoxStartsAtTheTemplatesItemOrAtNone) {
  // The value is an item index. With three items 0 and 1 are taken as they are, while 3 lies past
  // the last item and -2 before the first, so both give no selection (-1).
  for (const auto& [value, selection] : {std::pair{1.0, 1}, {0.0, 0}, {3.0, -1}, {-2.0, -1}}) {
    SCOPED_TRACE(value);
    SDialogTemplate t = Form();
    t.items[2].value = value;
    FormDialog dialog(t);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(static_cast<qv::ui::CListBox*>(dialog.Control(kList))->Selection(), selection);
  }
}

TEST_F(Dialogs, DrivingChangesTheControlsAndTellsTheDialog) {
  FormDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.Type(kName, L"second"));
  EXPECT_TRUE(dialog.Click(kCheck));
  EXPECT_TRUE(dialog.Select(kList, 2));
  // Select serves several kinds of control: for the list the number is an item index, for the
  // trackbar it is the position, and 100 is still accepted.
  EXPECT_TRUE(dialog.Select(kSlider, 100));
  EXPECT_TRUE(dialog.Click(kCheck));
  EXPECT_TRUE(dialog.Click(kApply));
  EXPECT_EQ(dialog.Control(kName)->Caption(), L"second");
  EXPECT_EQ(dialog.Control(kCheck)->Value(), 0.0);  // toggled twice
  EXPECT_EQ(dialog.Control(kList)->Value(), 2.0);
  EXPECT_EQ(dialog.Control(kSlider)->Value(), 100.0);
  // Every accepted action reports its control's id once, in order, so the check box appears twice
  // even though its value is back where it began.
  EXPECT_EQ(dialog.commands, (std::vector<int32_t>{kName, kCheck, kList, kSlider, kCheck, kApply}));
  EXPECT_TRUE(dialog.IsOpen());
}

TEST_F(Dialogs, WhatAControlCannotTakeIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the dialog
    // it acts on as its argument.
    bool (*act)(CDialog&);
  } cases[] = {
      {"type into a button", [](CDialog& d) { return d.Type(kApply, L"x"); }},
      {"type into a missing control", [](CDialog& d) { return d.Type(999, L"x"); }},
      {"click a static text", [](CDialog& d) { return d.Click(kLabel); }},
      {"click an edit", [](CDialog& d) { return d.Click(kName); }},
      {"select past the list's end", [](CDialog& d) { return d.Select(kList, 3); }},
      {"select before the list", [](CDialog& d) { return d.Select(kList, -1); }},
      {"select above the slider's range", [](CDialog& d) { return d.Select(kSlider, 101); }},
      {"select a check box state of 2", [](CDialog& d) { return d.Select(kCheck, 2); }},
      {"select in an edit", [](CDialog& d) { return d.Select(kName, 0); }},
      {"type into a disabled edit",
       [](CDialog& d) {
         // The edit would normally take a text, so the refusal here comes from its state and not
         // from its kind.
         d.Control(kName)->Enable(false);
         return d.Type(kName, L"x");
       }},
      {"click a hidden button",
       [](CDialog& d) {
         d.Control(kApply)->Show(false);
         return d.Click(kApply);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new dialog, so a control disabled or hidden by one case does not affect the
    // next.
    FormDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_FALSE(c.act(dialog));
    // A refusal must be silent as well as without effect: no command is reported, and the values
    // below are still those of the template.
    EXPECT_TRUE(dialog.commands.empty());
    EXPECT_EQ(dialog.Control(kName)->Caption(), L"first");
    EXPECT_EQ(dialog.Control(kList)->Value(), -1.0);
    EXPECT_EQ(dialog.Control(kSlider)->Value(), 50.0);
    EXPECT_EQ(dialog.Control(kCheck)->Value(), 0.0);
    EXPECT_TRUE(dialog.IsOpen());
  }
}

TEST_F(Dialogs, OkAndCancelEndTheDialogAndTheHandlerRunsOnce) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "ok" : "cancel");
    FormDialog dialog;
    std::vector<int> ends;
    // The handler runs after the dialog has closed, so IsOpen() is already false inside it. The
    // result passed is the id given to EndDialog, or IDCANCEL for a cancel.
    dialog.SetCloseHandler([&](CDialog& closed, int result) {
      EXPECT_EQ(&closed, &dialog);
      EXPECT_FALSE(closed.IsOpen());
      ends.push_back(result);
    });
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(qv::ui::SW_SHOW);
    EXPECT_TRUE(ok ? dialog.Ok() : dialog.Cancel());
    EXPECT_EQ(ends, std::vector<int>{ok ? IDOK : IDCANCEL});
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_FALSE(dialog.IsVisible());
    EXPECT_EQ(dialog.Control(kName), nullptr);  // the controls went with it
    // An ended dialog takes nothing more, and ends only once.
    EXPECT_FALSE(dialog.Ok());
    EXPECT_FALSE(dialog.Cancel());
    EXPECT_FALSE(dialog.Type(kName, L"x"));
    // Destroying a dialog that has already ended does not run the handler again, so one result
    // stays recorded.
    dialog.DestroyWindow();
    EXPECT_EQ(ends.size(), 1u);
  }
}

TEST_F(Dialogs, ADialogMayRefuseOkAndCancelStillEndsIt) {
  FormDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.Type(kName, L""));
  // True means that the button took the click, not that the dialog ended; a caller has to ask
  // IsOpen() to tell the two apart.
  EXPECT_TRUE(dialog.Ok());  // clicked, but the dialog keeps itself open
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_TRUE(dialog.Cancel());
  EXPECT_EQ(dialog.Result(), IDCANCEL);
}

TEST_F(Dialogs, WithoutACancelButtonCancelIsEscape) {
  FormDialog dialog(Form(7001, false));
  ASSERT_TRUE(dialog.Create());
  // With no button to click, the cancel still ends the dialog, and with the same result as the
  // button gives.
  EXPECT_TRUE(dialog.Cancel());
  EXPECT_EQ(dialog.Result(), IDCANCEL);
}

TEST_F(Dialogs, ADialogWhoseSetUpRefusesDoesNotOpen) {
  FormDialog modeless;
  modeless.refuseInit = true;
  int ends = 0;
  modeless.SetCloseHandler([&](CDialog&, int) { ++ends; });
  EXPECT_FALSE(modeless.Create());
  EXPECT_FALSE(modeless.IsOpen());
  FormDialog modal;
  modal.refuseInit = true;
  qv::ui::ScriptDialog(7000, {SDialogStep::Ok()});
  EXPECT_EQ(modal.DoModal(), -1);
  // The close handler belongs to dialogs that were open, so a refused opening does not run it.
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(qv::ui::ScriptedDialogCount(7000), 1u);  // no showing took the script
}

TEST_F(Dialogs, AModalDialogPlaysItsScriptAndNeverWaits) {
  struct Case {
    const char* what;
    std::vector<SDialogStep> steps;
    // Kept apart from the steps so that the first case registers nothing, which is not the same as
    // registering a script with no steps.
    bool scripted;
    int result;
    // A dialog still open when its steps run out is cancelled, as is one with no script, so
    // DoModal returns IDCANCEL instead of waiting.
    std::wstring name;
    double slider;
  } cases[] = {
      {"no script", {}, false, IDCANCEL, L"", -1},
      {"typed, moved, ok",
       {SDialogStep::Type(kName, L"typed"), SDialogStep::Select(kSlider, 20), SDialogStep::Ok()}, true, IDOK,
       L"typed", 20},
      {"a script that leaves it open", {SDialogStep::Type(kName, L"typed")}, true, IDCANCEL, L"", -1},
      {"a refused ok, then cancel", {SDialogStep::Type(kName, L""), SDialogStep::Ok(), SDialogStep::Cancel()}, true,
       IDCANCEL, L"", -1},
      {"steps after the end are not played",
       {SDialogStep::Click(IDCANCEL), SDialogStep::Type(kName, L"late"), SDialogStep::Ok()}, true, IDCANCEL, L"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script has to be in place before DoModal, which plays it and returns only when the
    // dialog has ended.
    if (c.scripted) qv::ui::ScriptDialog(7000, c.steps);
    FormDialog dialog;
    int ends = 0;
    dialog.SetCloseHandler([&](CDialog&, int) { ++ends; });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialog.nameAtOk, c.name);
    EXPECT_EQ(dialog.sliderAtOk, c.slider);
    // A script is taken whole: none remains even when the dialog ended before its last steps.
    EXPECT_EQ(qv::ui::ScriptedDialogCount(7000), 0u);
  }
}

TEST_F(Dialogs, EachShowingTakesOneScriptOfItsOwnTemplate) {
  // Scripts for one id are used in the order they were registered: the first showing gets Ok, the
  // second Cancel. The one for 7002 waits for a dialog with that id, whatever is shown before.
  qv::ui::ScriptDialog(7000, {SDialogStep::Ok()});
  qv::ui::ScriptDialog(7000, {SDialogStep::Cancel()});
  qv::ui::ScriptDialog(7002, {SDialogStep::Ok()});
  FormDialog first, second, third;
  EXPECT_EQ(first.DoModal(), IDOK);
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  EXPECT_EQ(third.DoModal(), IDCANCEL);  // nothing left for its template
  EXPECT_EQ(qv::ui::ScriptedDialogCount(7002), 1u);
  FormDialog other(Form(7002));
  EXPECT_EQ(other.DoModal(), IDOK);
}

TEST_F(Dialogs, AHandlerMayDeleteAModelessDialogFromItsOwnButton) {
  // Under the sanitizers a touch of the deleted dialog would show.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    auto* dialog = new FormDialog;
    // The handler clears this pointer when it deletes the dialog, so the test can check the
    // deletion without touching the freed object.
    CDialog* slot = dialog;
    dialog->SetCloseHandler([&slot](CDialog& closed, int) {
      slot = nullptr;
      // The deletion happens while Ok, Click or DestroyWindow is still running on this object, so
      // none of them may use a member once the handler has returned.
      delete &closed;
    });
    ASSERT_TRUE(dialog->Create());
    // Starts as true because the DestroyWindow way has no result to check; the other two overwrite
    // it.
    bool taken = true;
    if (way == 0) taken = dialog->Ok();
    if (way == 1) taken = dialog->Click(IDCANCEL);
    if (way == 2) dialog->DestroyWindow();
    EXPECT_TRUE(taken);
    EXPECT_EQ(slot, nullptr);
  }
}

}  // namespace
