// The tip window (its layout for one or several lines, separators and
// images, the shadow, the fit on the screen, no repaint for the same text
// at the same place) and the length dialog (slider and value field
// coupled to the edited length, the field's range, invalid input, the
// keys, help topic 6014).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/win/prompt.h"
#include "post/core/CTipWnd.h"
#include "post/dialogs/CLengthDlg.h"
#include "post/dialogs/post_texts.h"
#include "post/document/doc_fixture.h"

namespace {

// --- the tip window ---

class TipTest : public ::testing::Test {
 protected:
  // The screen size is global to the platform layer and one test shrinks it to 800 x 600, so it is
  // put back for whichever test runs next.
  void TearDown() override { qv::ui::SetScreenSize(1920, 1080); }

  // The first column, from the left, with a dark pixel in rows y0..y1.
  static int FirstInk(const CTipWnd& tip, int y0, int y1) {
    // The outermost columns are left out, so that a dark border pixel there cannot pass for text.
    const RECT client = tip.ClientRect();
    for (int x = 1; x < client.right - 1; ++x)
      for (int y = y0; y < y1; ++y)
        if (GetRValue(tip.PixelAt(x, y)) < 100) return x;
    // No ink at all. A caller must rule this out before comparing columns, since -1 would pass an
    // upper bound.
    return -1;
  }
  static int TextWidth(CTipWnd& tip, const std::wstring& text) {
    // Measured on the tip's own picture DC, because the extent depends on the font selected into
    // it.
    SIZE size{};
    GetTextExtentPoint32W(tip.PictureDC(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
};

TEST_F(TipTest, TheWindowIsSizedToItsLongestLineAndItsLines) {
  CTipWnd tip;
  ASSERT_EQ(tip.Create(nullptr, false), 1);
  tip.ShowAt(100, 100, L"Temperature = 300 K\nP");
  ASSERT_EQ(tip.Lines().size(), 2u);
  EXPECT_FALSE(tip.SingleLine());
  const RECT client = tip.ClientRect();
  // Only the longest line sets the width: its text plus 16 pixels. The short "P" adds to the
  // height alone.
  EXPECT_EQ(client.right, TextWidth(tip, L"Temperature = 300 K") + 6 + 10);
  EXPECT_EQ(client.bottom, 6 + 2 * tip.LineHeight());
  // A separator line adds its 5 pixels; a shadow 5 more each way.
  CTipWnd shaded;
  shaded.Create(nullptr, true);
  // The \r after the line break asks for the separator. The longest line is unchanged, so the
  // width grows by the shadow's 5 pixels only, while the height grows by 5 for the separator and 5
  // for the shadow.
  shaded.ShowAt(100, 100, L"Temperature = 300 K\n\rP");
  EXPECT_EQ(shaded.ClientRect().right, client.right + 5);
  EXPECT_EQ(shaded.ClientRect().bottom, client.bottom + 5 + 5);
}

TEST_F(TipTest, OneLineIsCentredAndSeveralAreLeftAligned) {
  CTipWnd one, two;
  one.Create(nullptr, false);
  two.Create(nullptr, false);
  // Both windows start with the same word, so the second line is the only reason for a different
  // indent.
  one.ShowAt(0, 0, L"Velocity");
  two.ShowAt(0, 0, L"Velocity\nV");
  ASSERT_TRUE(one.SingleLine());
  // Rows 3 up to 3 + LineHeight cover the first line only, which keeps the "V" of the second
  // window out of the scan.
  const int rows = 3 + one.LineHeight();
  const int centred = FirstInk(one, 3, rows), left = FirstInk(two, 3, rows);
  ASSERT_GT(left, 0);
  EXPECT_LE(left, 7);
  EXPECT_GE(centred - left, 4);
}

TEST_F(TipTest, AnEmptyTextShowsOneLine) {
  CTipWnd tip;
  tip.Create(nullptr, false);
  tip.ShowAt(10, 10, L"");
  // The empty text is held as a single space rather than as no line, which keeps the window one
  // line high.
  EXPECT_EQ(tip.Lines(), std::vector<std::wstring>{L" "});
  EXPECT_EQ(tip.ClientRect().bottom, 6 + tip.LineHeight());
}

TEST_F(TipTest, ATipPastTheScreensEdgesMovesBackOntoIt) {
  qv::ui::SetScreenSize(800, 600);
  CTipWnd tip;
  tip.Create(nullptr, true);
  tip.ShowAt(790, 100, L"near the right edge");
  const RECT size = tip.ClientRect();
  // Moved left only as far as needed: the window's right edge meets the screen's, and y stays as
  // asked.
  EXPECT_EQ(tip.ShownAt().x, 800 - size.right);
  EXPECT_EQ(tip.ShownAt().y, 100);
  tip.ShowAt(100, 595, L"near the bottom");
  EXPECT_EQ(tip.ShownAt().x, 100);
  // At the bottom the tip keeps 20 pixels clear of the screen's edge, unlike at the right. The
  // height is read again because the text has changed.
  EXPECT_EQ(tip.ShownAt().y, 600 - 20 - tip.ClientRect().bottom);
  EXPECT_EQ(tip.Position().top, tip.ShownAt().y);
}

TEST_F(TipTest, TheSameTextAtTheSamePlaceIsNotPaintedAgain) {
  CTipWnd tip;
  tip.Create(nullptr, false);
  tip.ShowAt(50, 60, L"Pressure");
  // Later counts are compared with this one, so the test does not depend on how many paints the
  // first show takes.
  const int painted = tip.PaintCount();
  tip.ShowAt(50, 60, L"Pressure");
  EXPECT_EQ(tip.PaintCount(), painted);
  // One pixel lower is another place, so the same text is painted again.
  tip.ShowAt(50, 61, L"Pressure");
  EXPECT_EQ(tip.PaintCount(), painted + 1);
  tip.Hide();
  EXPECT_FALSE(tip.Visible());
  tip.ShowAt(50, 61, L"Pressure");  // forgotten by Hide
  EXPECT_EQ(tip.PaintCount(), painted + 2);
  EXPECT_TRUE(tip.Visible());
}

TEST_F(TipTest, AnImageMarkDrawsThatImageAtTheLineStart) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP image = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ kept = SelectObject(dc, image);
  const RECT all{0, 0, 16, 16};
  FillSolidRect(dc, &all, RGB(255, 0, 0));
  // A bitmap can be selected into only one DC at a time, so it has to leave this one before the
  // tip can draw from it.
  SelectObject(dc, kept);
  DeleteDC(dc);
  {
    // The inner scope destroys the tip before DeleteObject, so the image is not deleted while the
    // tip still refers to it.
    CTipWnd tip;
    tip.Create(nullptr, false);
    tip.SetImages({image, image}, 16);
    // The mark is the single character \a followed by two digits. Both list entries are the same
    // bitmap, so the check does not depend on which entry 01 picks.
    tip.ShowAt(0, 0, L"\a01Fluid\nSolid");
    EXPECT_GE(tip.LineHeight(), 16);
    // Five pixels below the top of the first line, which starts at row 3, and so well inside the
    // 16-pixel image.
    EXPECT_EQ(tip.PixelAt(5, 3 + 5), RGB(255, 0, 0));
    // The second line has no image: its start is the tip's colour.
    EXPECT_EQ(tip.PixelAt(5, 3 + tip.LineHeight() + 5), qv::ui::GetSysColor(qv::ui::COLOR_INFOBK));
  }
  DeleteObject(image);
}

TEST_F(TipTest, TheShadowDarkensAHalftoneBandAtTheRightAndBottom) {
  CTipWnd tip;
  tip.Create(nullptr, true);
  tip.ShowAt(0, 0, L"Shadowed");
  const RECT client = tip.ClientRect();
  int dark = 0, light = 0;
  // The row lies inside the 5-pixel shadow band at the bottom. A halftone blackens some pixels and
  // leaves others, so both counts must be above zero; a solid band would leave light at 0.
  for (int x = 8; x < client.right; ++x) {
    const COLORREF c = tip.PixelAt(x, client.bottom - 2);
    (c == RGB(0, 0, 0) ? dark : light) += 1;
  }
  EXPECT_GT(dark, 0);
  EXPECT_GT(light, 0);
  EXPECT_NE(tip.PixelAt(client.right / 2 + 3, 1), RGB(0, 0, 0));
}

// --- the length dialog ---

class LengthTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    // The reference length for the slider. It is set after the project, so that 0.1 holds whatever
    // SetProject leaves there.
    doc_->m_modelDiagonal = 0.1f;
    qv::prompt_clear_log();
  }
  // Steps a test queued but did not use would otherwise answer the next dialog of the same
  // template.
  void TearDown() override {
    qv::ui::ClearDialogScripts();
    DocTest::TearDown();
  }
  // The dialog over `length`, run with the scripted steps.
  int Run(std::vector<qv::ui::SDialogStep> steps) {
    // The script has to be queued before DoModal, which takes its steps from it instead of waiting
    // for a user.
    qv::ui::ScriptDialog(CLengthDlg::kLengthTemplate, std::move(steps));
    CLengthDlg dialog;
    // The dialog edits the length through this pointer, so the result can be read from length_
    // after the dialog is gone.
    dialog.value = &length_;
    dialog.document = doc_;
    return dialog.DoModal();
  }
  posttest::CPostTexts texts_;
  double length_ = 0.05;
};

// The scale is linear: length = reference * (0.2 + 0.016 * position). With 0.1, position 25 gives
// 0.1 * 0.6 = 0.06. The tolerance covers the reference being a float.
TEST_F(LengthTest, TheSliderSetsTheLengthFromTheReferenceLength) {
  const struct {
    int32_t position;
    double length;
  } cases[] = {{50, 0.1}, {0, 0.02}, {100, 0.18}, {25, 0.06}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(Run({qv::ui::SDialogStep::Select(CLengthDlg::kSlider, c.position), qv::ui::SDialogStep::Ok()}), IDOK);
    EXPECT_NEAR(length_, c.length, 1e-7);
  }
  // The inverse is not clamped to the slider's 0 to 100: (0.5 / 0.1 - 0.2) / 0.016 = 300.
  EXPECT_EQ(CLengthDlg::PositionOf(0.5, 0.1), 300);
}

TEST_F(LengthTest, TheFieldShowsTheLengthAndAnyTypedValueFollows) {
  CLengthDlg dialog;
  dialog.value = &length_;
  dialog.document = doc_;
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.Control(CLengthDlg::kValueEdit)->Caption(), L"50");  // millimetres
  // 0.05 m is position 18.75, and the fraction is dropped.
  EXPECT_EQ(dialog.Control(CLengthDlg::kSlider)->Value(), 18.0);
  dialog.Select(CLengthDlg::kSlider, 0);
  EXPECT_EQ(dialog.Control(CLengthDlg::kValueEdit)->Caption(), L"20");
  // 0.5 m is slider position 300: the slider stops at its end, the length
  // stays as typed.
  dialog.Type(CLengthDlg::kValueEdit, L"500");
  // The typed value reaches the length at once, before OK is pressed.
  EXPECT_DOUBLE_EQ(length_, 0.5);
  EXPECT_EQ(dialog.Control(CLengthDlg::kSlider)->Value(), 100.0);
  EXPECT_TRUE(dialog.Ok());
  EXPECT_EQ(dialog.Result(), IDOK);
}

TEST_F(LengthTest, AnInvalidValueIsRefusedWithTheDocumentsMessage) {
  const struct {
    const char* name;
    const wchar_t* text;
  } cases[] = {{"not a number", L"abc"}, {"below the range", L"0"}, {"above the range", L"2e9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::prompt_clear_log();
    length_ = 0.05;
    // The refused OK leaves the dialog open, so the script needs a Cancel to end it. IDCANCEL thus
    // also shows that OK did not close it.
    EXPECT_EQ(Run({qv::ui::SDialogStep::Type(CLengthDlg::kValueEdit, c.text), qv::ui::SDialogStep::Ok(),
                   qv::ui::SDialogStep::Cancel()}),
              IDCANCEL);
    EXPECT_DOUBLE_EQ(length_, 0.05);
    const auto log = qv::prompt_log();
    // One message for the whole run: neither the typing nor the Cancel adds another.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, L"The value entered is not valid.");
  }
}

TEST_F(LengthTest, EnterOnCancelCancelsAndAClosingDialogShowsNoMessage) {
  CLengthDlg dialog;
  dialog.value = &length_;
  dialog.document = doc_;
  ASSERT_TRUE(dialog.Create());
  // 0x0D is Enter and 0x1B is Escape; the second argument is the control with the focus. Enter
  // cancels on the Cancel button and confirms on the slider, while Escape cancels even on OK.
  EXPECT_TRUE(dialog.PreTranslateKey(0x0D, IDCANCEL));
  EXPECT_EQ(dialog.Result(), IDCANCEL);
  EXPECT_TRUE(dialog.IsClosing());
  // Once the dialog is closing, an invalid value is answered with 1 but not reported.
  EXPECT_EQ(dialog.OnInvalidValue(), 1);
  EXPECT_TRUE(qv::prompt_log().empty());
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.PreTranslateKey(0x0D, CLengthDlg::kSlider));
  EXPECT_EQ(dialog.Result(), IDOK);
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.PreTranslateKey(0x1B, IDOK));
  EXPECT_EQ(dialog.Result(), IDCANCEL);
  // Any key the dialog does not handle itself must return false, so that it goes on to the
  // control.
  EXPECT_FALSE(dialog.PreTranslateKey('A', IDOK));
}

TEST_F(LengthTest, HelpShowsTopic6014) {
  // Help leaves the dialog open, so Cancel ends the run.
  Run({qv::ui::SDialogStep::Click(CLengthDlg::kHelpButton), qv::ui::SDialogStep::Cancel()});
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, L"Help");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(log[0].text.rfind(L"help topic 6014", 0), 0u);
}

}  // namespace
