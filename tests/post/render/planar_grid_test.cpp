// The planar measuring grid: its frame, ticks at multiples of the step
// counted from 0, grid lines, labels on every second tick, the colours and
// the placement by pixel margins. Checked by the OpenGL calls recorded.
#include "post/render/PlanarGrid.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

class PlanarGridTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    Clear(0, 0, 0, 128, 48);
    view_->InitFontLists();
    ASSERT_TRUE(view_->FontsReady());
    scene_.Attach(doc_);
    view_->m_viewport = {0, 0, 128, 48};
    // glOrtho(0, 128, 0, 48, -1, 1), and a view moved by 3 along x.
    view_->m_projection = {2.0 / 128, 0, 0, 0, 0, 2.0 / 48, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    view_->m_modelView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  }
  // The grid's words in the view's settings.
  void SetModelGrid(float x0, float x1, float y0, float y1, float step) {
    CQVPostViewSettings& s = view_->Settings();
    s.optionBlock.words[30] = 1;
    const float rect[4] = {x0, x1, y0, y1};
    for (size_t i = 0; i < 4; ++i) s.optionBlock.SetFloat(31 + i, rect[i]);
    s.optionBlock.SetFloat(35, step);
    s.displayBlock.SetFloat(0, step);
    s.displayBlock.words[11] = 0;  // model placement
  }
  void SetGridLines(uint32_t on) { view_->Settings().optionBlock.words[36] = on; }
  void SetLabels(uint32_t on, float size) {
    view_->Settings().optionBlock.words[37] = on;
    view_->Settings().displayBlock.SetFloat(7, size);
  }
  void SetMargins(int left, int right, int bottom, int top) {
    CQVPostViewSettings& s = view_->Settings();
    s.displayBlock.words[11] = 1;
    const int m[4] = {left, right, bottom, top};
    for (size_t i = 0; i < 4; ++i) s.displayBlock.words[12 + i] = static_cast<uint32_t>(m[i]);
  }
  COpenGL scene_;
};

TEST_F(PlanarGridTest, OffDrawsNothing) {
  GLRecorder r;
  scene_.DrawPlanarGrid(view_.get(), view_->OutlineGlyphBase());
  EXPECT_TRUE(r.Calls().empty());
}

TEST_F(PlanarGridTest, TicksOnMultiplesFromZeroAndLabelsOnEverySecond) {
  // x in (0.5, 4.5) does not hold 0: ticks at 1, 2, 3, 4, labels at 2, 4;
  // y in (-1, 1): a tick and a label at 0.
  SetModelGrid(0.5f, 4.5f, -1.0f, 1.0f, 1.0f);
  SetGridLines(0);
  SetLabels(1, 0.2f);
  GLRecorder r;
  scene_.DrawPlanarGrid(view_.get(), view_->OutlineGlyphBase());
  const auto v = r.Vertices();
  ASSERT_EQ(v.size(), 2u * (4 + 4 * 2 + 1 * 2));
  EXPECT_EQ(v[0], (std::vector<double>{0.5, -1, 0}));
  const double tick = 4.0 * 0.01;
  EXPECT_EQ(v[8][0], 1.0);  // the first x tick, from the bottom edge inwards
  EXPECT_NEAR(v[9][1], -1.0 + tick, 1e-12);
  EXPECT_NEAR(v[11][1], 1.0 - tick, 1e-12);
  EXPECT_NEAR(v[24][0], 0.5, 1e-12);  // the y tick at 0 from the left edge
  EXPECT_EQ(v[24][1], 0.0);

  EXPECT_EQ(r.Count("glCallLists"), 3);
  const auto moves = r.Named("glTranslatef");
  ASSERT_EQ(moves.size(), 3u);
  const std::wstring two = doc_->FormatValueText(2.0, 10, true);
  EXPECT_NEAR(moves[0].args[0], 2.0 - static_cast<double>(two.size()) * 0.2 * 0.25, 1e-6);
  EXPECT_NEAR(moves[0].args[1], -1.2, 1e-6);
  EXPECT_NEAR(moves[2].args[0], 4.5 + 0.05, 1e-6);  // the y label right of the frame
  EXPECT_NEAR(moves[2].args[1], -0.05, 1e-6);
  // Drawn with the view's translation and no rotation; pushes balanced.
  const auto loads = r.Named("glLoadMatrixd");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].args, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}));
  EXPECT_EQ(r.MatrixDepth(), 0);
  EXPECT_EQ(r.Named("glListBase").back().args[0], 0.0);
}

TEST_F(PlanarGridTest, ColoursAndGridLines) {
  SetModelGrid(-1.5f, 1.5f, -1.5f, 1.5f, 1.0f);
  SetGridLines(1);
  CQVPostViewSettings& s = view_->Settings();
  s.displayBlock.words[1] = 0x000080;  // frame (128, 0, 0)
  s.displayBlock.SetFloat(2, 0.75f);
  s.displayBlock.words[3] = 0x00FF00;  // grid lines green
  s.displayBlock.SetFloat(4, 0.3f);
  GLRecorder r;
  scene_.DrawPlanarGrid(view_.get(), view_->OutlineGlyphBase());
  const auto colours = r.Named("glColor4f");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_NEAR(colours[0].args[0], 128.0 / 255, 1e-6);
  EXPECT_NEAR(colours[0].args[3], 0.75, 1e-6);
  EXPECT_NEAR(colours[1].args[1], 1.0, 1e-6);
  EXPECT_NEAR(colours[1].args[3], 0.3, 1e-6);
  // After the frame and the ticks at -1, 0, 1 on both axes, one line
  // across at each of them.
  const auto v = r.Vertices();
  ASSERT_EQ(v.size(), 2u * (4 + 3 * 2 + 3 * 2 + 3 + 3));
  const size_t lines = 2 * (4 + 12);
  EXPECT_EQ(v[lines], (std::vector<double>{0, -1.5, 0}));
  EXPECT_EQ(v[lines + 1], (std::vector<double>{0, 1.5, 0}));
}

TEST_F(PlanarGridTest, WindowPlacementInsideTheMargins) {
  SetModelGrid(0, 0, 0, 0, 1.0f);
  SetLabels(1, 1.0f);
  view_->Settings().displayBlock.words[18] = 15;  // label height in pixels
  struct Case {
    const char* name;
    int margins[4];
    bool drawn;
  };
  // 128 x 48 pixels: the margins must leave at least 20 pixels each way.
  const Case cases[] = {
      {"margins leave 20 pixels", {59, 49, 5, 5}, true},
      {"left and right too wide", {60, 49, 5, 5}, false},
      {"bottom and top too high", {10, 10, 20, 9}, false},
  };
  for (const Case& c : cases) {
    SetMargins(c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
    GLRecorder r;
    scene_.DrawPlanarGrid(view_.get(), view_->OutlineGlyphBase());
    EXPECT_EQ(r.Count("glBegin") == 1, c.drawn) << c.name;
    EXPECT_EQ(r.MatrixDepth(), 0) << c.name;
  }
  // The frame unprojected from the pixel margins with the view moved by 3;
  // labels 15 pixels high in model units.
  SetMargins(10, 10, 5, 5);
  GLRecorder r;
  scene_.DrawPlanarGrid(view_.get(), view_->OutlineGlyphBase());
  const auto v = r.Vertices();
  ASSERT_GE(v.size(), 8u);
  EXPECT_NEAR(v[0][0], 7.0, 1e-9);
  EXPECT_NEAR(v[0][1], 5.0, 1e-9);
  EXPECT_NEAR(v[3][0], 115.0, 1e-9);
  EXPECT_NEAR(v[3][1], 43.0, 1e-9);
  const auto scales = r.Named("glScalef");
  ASSERT_FALSE(scales.empty());
  EXPECT_NEAR(scales[0].args[0], 15.0, 1e-4);
}

}  // namespace
