/*
 * Checks the call recorder against a live context, and the plot colour functions on their own. The
 * recorder test first compares the noted calls with the ones made, then draws with no recorder
 * alive and reads a pixel back. The colour test needs no GL and compares level, palette and value
 * colours with each other.
 */
#include "post/render/gl_recorder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "post/render/PlotColours.h"
#include "post/render/gl_view_fixture.h"

namespace {

class GLRecorderTest : public qvtest::GLViewTest {};

TEST_F(GLRecorderTest, NotesCallsWhileAliveAndStillDraws) {
  // This makes the context current, which the GL calls below need. It comes before the recorder
  // exists, so its own calls stay out of the expected list.
  Clear(0, 0, 0, 128, 48);
  {
    GLRecorder recorder;
    glPushMatrix();
    // The colour helper shows up as one glColor3f call, with the low byte 255 noted as red 1.0.
    GLColorRef(0x0000FF);  // red in the low byte
    glBegin(GL_LINES);
    const float p[3] = {1, 2, 3};
    glVertex3fv(p);
    glVertex3f(4, 5, 6);
    glEnd();
    glPopMatrix();
    EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"glPushMatrix", "glColor3f", "glBegin", "glVertex3fv",
                                                          "glVertex3f", "glEnd", "glPopMatrix"}));
    EXPECT_EQ(recorder.Vertices()[1], (std::vector<double>{4, 5, 6}));
    EXPECT_FLOAT_EQ(static_cast<float>(recorder.Named("glColor3f")[0].args[0]), 1.0f);
    EXPECT_EQ(recorder.MatrixDepth(), 0);
  }
  // The calls reached the context: a full-window quad in green reads back.
  glMatrixMode(GL_PROJECTION);
  // With both matrices at identity, the corners at -1 and 1 are the edges of the viewport, so the
  // quad covers the pixel read below.
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, 0);
  glVertex3f(1, -1, 0);
  glVertex3f(1, 1, 0);
  glVertex3f(-1, 1, 0);
  glEnd();
  // Drawing has to be complete before the pixel is read.
  glFinish();
  unsigned char pixel[4] = {};
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(pixel[0], 0);
}

TEST(PlotColours, LevelTableOutOfRangeAndValueColours) {
  float* table = MakeLevelTable(5);
  ASSERT_NE(table, nullptr);
  EXPECT_FLOAT_EQ(table[0], 0.0f);
  EXPECT_FLOAT_EQ(table[4], 1.0f);
  float rgb[3], expected[3];
  // Five levels have indices 0 to 4, so 5 lies above the table and -1 below it; both take fixed
  // colours instead of palette ones.
  LevelColor(5, 5, table, 2, rgb);  // the band above the last level
  EXPECT_FLOAT_EQ(rgb[0], 0.93f);
  LevelColor(-1, 5, table, 0, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 0.7f);
  LevelColor(4, 5, table, 0, rgb);
  PaletteColorAt(1.0f, 0, 5, expected);
  EXPECT_FLOAT_EQ(rgb[0], expected[0]);
  FreeLevelTable(&table);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(MakeLevelTable(0), nullptr);

  // The top of the range takes the last level's colour, not one past it.
  const double values[4] = {0.0, 10.0, 20.0, std::numeric_limits<double>::quiet_NaN()};
  float colours[4][3];
  // Over the range 0 to 10 the value 10 maps to position 1.0, and 20 is held to the same top
  // colour. NaN has no position and takes a fixed colour with red 0.7.
  ColorsFromValues(4, 5, 0, values, 0.0, 10.0, colours);
  PaletteColorAt(0.0f, 0, 5, expected);
  EXPECT_FLOAT_EQ(colours[0][2], expected[2]);
  PaletteColorAt(1.0f, 0, 5, expected);
  EXPECT_FLOAT_EQ(colours[1][0], expected[0]);
  EXPECT_FLOAT_EQ(colours[2][0], expected[0]);
  EXPECT_FLOAT_EQ(colours[3][0], 0.7f);
}

}  // namespace
