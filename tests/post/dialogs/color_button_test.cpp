// The colour button: a chosen colour stored and then told to the parent
// as a click, a cancelled choice telling nothing, Enter as a click, and
// its face: frame, arrow, separator and, only while enabled, the swatch.
#include "post/dialogs/CColorButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/prompts.h"

namespace {

constexpr int32_t kColour = 14066;

class Owner : public qv::ui::CDialog {
 public:
  Owner() : CDialog(Template()) {}
  std::vector<COLORREF> seen;  // the button's colour at each command

 protected:
  void OnCommand(int32_t id) override {
    if (id == kColour) seen.push_back(ControlAs<CColorButton>(kColour)->GetColor());
  }

 private:
  static qv::ui::SDialogTemplate Template() {
    qv::ui::SDialogTemplate t;
    t.id = 20834;
    t.items = {{kColour, qv::ui::ControlKind::kButton, RECT{10, 10, 90, 34}, L"", 0}};
    t.makeControl = [](const qv::ui::SDialogItem& item) -> std::unique_ptr<qv::ui::CControl> {
      return std::make_unique<CColorButton>(item.id, item.position);
    };
    return t;
  }
};

class ColorButton : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::ClearPromptScripts();
    ASSERT_TRUE(owner_.Create());
    button_ = owner_.ControlAs<CColorButton>(kColour);
    ASSERT_NE(button_, nullptr);
  }
  void TearDown() override {
    owner_.DestroyWindow();
    qv::ui::ClearPromptScripts();
  }
  Owner owner_;
  CColorButton* button_ = nullptr;
};

TEST_F(ColorButton, AChosenColourIsStoredBeforeTheParentHearsTheClick) {
  EXPECT_TRUE(button_->IsOwnerDraw());
  EXPECT_EQ(button_->GetColor(), qv::ui::GetSysColor(qv::ui::COLOR_APPWORKSPACE));
  qv::ui::ScriptColor(RGB(200, 10, 10));
  ASSERT_TRUE(owner_.Click(kColour));
  EXPECT_EQ(owner_.seen, (std::vector<COLORREF>{RGB(200, 10, 10)}));
  // Cancelled: nothing changes and nothing is told.
  ASSERT_TRUE(owner_.Click(kColour));
  EXPECT_EQ(owner_.seen.size(), 1u);
  EXPECT_EQ(button_->GetColor(), RGB(200, 10, 10));
  // Enter on the button is a click.
  qv::ui::ScriptColor(RGB(0, 0, 255));
  ASSERT_TRUE(owner_.Key(kColour, qv::ui::VK_RETURN));
  EXPECT_EQ(owner_.seen.back(), RGB(0, 0, 255));
  EXPECT_TRUE(owner_.IsOpen());
}

// The face of an 80 x 24 button: the swatch fills the left part, the
// arrow sits near the right edge, a disabled button has a grey arrow and
// no swatch.
TEST_F(ColorButton, ADisabledButtonShowsNoSwatch) {
  button_->SetColor(RGB(0, 160, 0));
  const int middle = 12;
  EXPECT_EQ(button_->PixelAt(20, middle), RGB(0, 160, 0));
  // The arrow: a down triangle whose top row spans four pixels.
  const int arrowX = 80 - 2 - 2 - 2 / 2 - 2;
  EXPECT_EQ(button_->PixelAt(arrowX, middle - 1), RGB(0, 0, 0));
  button_->Enable(false);
  button_->Send(WM_PAINT);
  EXPECT_NE(button_->PixelAt(20, middle), RGB(0, 160, 0));
  EXPECT_EQ(button_->PixelAt(arrowX, middle - 1), qv::ui::GetSysColor(qv::ui::COLOR_GRAYTEXT));
}

}  // namespace
