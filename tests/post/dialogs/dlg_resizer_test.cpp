// The resize anchors: what each set of anchors does to a control when the
// dialog grows, and the registrations that record nothing.
#include "post/dialogs/CDlgResizer.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kText = 400;

class Resizable : public qv::ui::CDialog {
 public:
  Resizable() : CDialog(Template()) {}
  CDlgResizer resizer;

 protected:
  void OnSize(int32_t width, int32_t height) override { resizer.OnSize(width, height); }

 private:
  static qv::ui::SDialogTemplate Template() {
    qv::ui::SDialogTemplate t;
    t.id = 20900;
    t.width = 200;
    t.height = 100;
    t.items = {{kText, qv::ui::ControlKind::kEdit, RECT{10, 20, 150, 80}, L"", 0}};
    return t;
  }
};

TEST(DlgResizer, EachSetOfAnchorsMovesOrStretchesTheControl) {
  struct SCase {
    BOOL left, top, right, bottom;
    bool recorded;
    RECT after;  // once the dialog is 300 x 150
  };
  const SCase cases[] = {
      {TRUE, TRUE, TRUE, TRUE, true, RECT{10, 20, 250, 130}},     // stretches both ways
      {FALSE, FALSE, TRUE, TRUE, true, RECT{110, 70, 250, 130}},  // follows the bottom-right corner
      {FALSE, FALSE, FALSE, FALSE, false, RECT{10, 20, 150, 80}}, // counts as left and top: never moves
      {TRUE, TRUE, FALSE, FALSE, false, RECT{10, 20, 150, 80}},
      {TRUE, FALSE, TRUE, FALSE, true, RECT{10, 20, 250, 80}},    // stretches across, top kept
      {FALSE, TRUE, FALSE, TRUE, true, RECT{10, 20, 150, 130}},   // left kept, stretches down
  };
  for (const SCase& c : cases) {
    Resizable dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.resizer.SetParent(&dialog);
    dialog.resizer.AddControl(dialog.Control(kText)->Window(), c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(dialog.resizer.Anchors().size(), c.recorded ? 1u : 0u);
    dialog.SetWindowSize(300, 150);
    const RECT at = dialog.Control(kText)->Position();
    EXPECT_EQ(at.left, c.after.left) << c.left << c.top << c.right << c.bottom;
    EXPECT_EQ(at.top, c.after.top) << c.left << c.top << c.right << c.bottom;
    EXPECT_EQ(at.right, c.after.right) << c.left << c.top << c.right << c.bottom;
    EXPECT_EQ(at.bottom, c.after.bottom) << c.left << c.top << c.right << c.bottom;
  }
}

TEST(DlgResizer, ANullControlRecordsNothing) {
  Resizable dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.resizer.SetParent(&dialog);
  dialog.resizer.AddControl(nullptr, TRUE, TRUE, TRUE, TRUE);
  EXPECT_TRUE(dialog.resizer.Anchors().empty());
}

}  // namespace
