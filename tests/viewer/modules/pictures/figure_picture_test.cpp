// The figure (action 1): the view matrix, the record layout, the depth
// order, the work files of a surface layer in the fixture cube (T = 300 +
// 10x + 20y + 30z), its picture with per-pixel colours, the cube without
// surfaces, the axes indicator and damaged work files.
#include "viewer/pictures/figure_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "../eval/loaded_cube_in_process.h"
#include "bmp_pixels.h"
#include "surface_layer.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

using picturetest::read_bmp;
using picturetest::SBmp;

// Orthonormal columns are what make the transposed matrix its inverse. At zero angles the sines
// and cosines are exact, so the identity is compared without a tolerance.
TEST(FigureView, ViewMatrixIsARotationAndTheIdentityAtZero) {
  double v[3][3];
  ViewMatrix(0, 0, 0, v);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0) << i << j;
  const double angles[][3] = {{0.5, 0.3, 0.7}, {-1.2, 2.0, 0.1}, {3.0, -0.4, -2.5}};
  for (const auto& a : angles) {
    ViewMatrix(a[0], a[1], a[2], v);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        // Multiplies columns i and j: 1 for a column with itself, 0 for two different ones.
        for (int k = 0; k < 3; ++k) dot += v[k][i] * v[k][j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-14) << a[0] << " " << i << j;
      }
  }
  // A quarter turn about the first angle: the model's z axis comes to
  // the view's x axis.
  ViewMatrix(M_PI / 2, 0, 0, v);
  // The first index is the view axis and the second the model axis, so [0][2] is the share of
  // model z in view x.
  EXPECT_NEAR(v[0][2], 1.0, 1e-15);
}

// Pins the byte offsets of the packed record, since other code seeks into the work files by them.
// The points start at 16 and the count sits at 304, which leaves 288 bytes, or twelve points of
// three doubles.
TEST(FigureView, RecordLayoutAndBadCounts) {
  SFigureRecord r;
  r.source = 7;
  r.ijk[0] = 1, r.ijk[1] = 2, r.ijk[2] = 3;
  r.count = 3;
  r.points[2][1] = 0.25;
  r.normal[2] = 1.0;
  r.bounds[5] = 0.5;
  r.face = 42;
  uint8_t b[kFigureRecordBytes];
  PackFigureRecord(r, b);
  int32_t face = 0;
  int16_t count = 0, k = 0;
  double y2 = 0, zmax = 0;
  std::memcpy(&face, b + 384, 4);
  std::memcpy(&count, b + 304, 2);
  std::memcpy(&k, b + 8, 2);
  // points[2][1] is double number 2 * 3 + 1 = 7 after the start of the points, at byte 72.
  std::memcpy(&y2, b + 16 + 8 * 7, 8);
  std::memcpy(&zmax, b + 336 + 40, 8);
  EXPECT_EQ(face, 42);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(y2, 0.25);
  EXPECT_EQ(zmax, 0.5);
  SFigureRecord back;
  EXPECT_TRUE(UnpackFigureRecord(b, &back));
  EXPECT_EQ(back.source, 7);
  // A polygon needs three points and the record has room for twelve, so 2 and 13 lie just outside
  // the limits. Only the count is overwritten; the rest of the buffer stays valid.
  for (int16_t bad : {0, 2, 13, 40, -1}) {
    std::memcpy(b + 304, &bad, 2);
    EXPECT_FALSE(UnpackFigureRecord(b, &back)) << bad;
  }
}

// Depths rise through the sorted list, and equal ones keep their record order: 0.1 gives records 1
// and 3, 0.3 gives 4, 0.5 gives 0 and 2.
TEST(FigureView, DepthSortIsStableForTies) {
  PictureSettings s;
  const double depths[] = {0.5, 0.1, 0.5, 0.1, 0.3};
  for (int i = 0; i < 5; ++i) s.figure_depths.push_back({i, depths[i]});
  s.figure_visible = 5;
  SortByDepth(s);
  const int32_t order[] = {1, 3, 4, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.figure_depths[size_t(i)].record, order[i]) << i;
}

// Sets up a 400 x 400 figure over the loaded cube. The base SetUp has to run first, because the
// parameter and the output folder depend on it. TearDown clears the globals set here before the
// base cleans up, so they do not leak into later tests.
class FigureAction : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    // The range 300 to 360 is that of T over the unit cube, as 10 + 20 + 30 = 60. The colour
    // formula in the pixel test relies on it.
    ASSERT_EQ(VisParams->SetCurrentParameterByID(3, 0, 300, 360), S_OK);
    bmp_ = dir_ / "figure.bmp";
    v_int_arr[100] = 3;
    const std::string path = bmp_.string();
    OutputBmpPath.assign(path.begin(), path.end());
    s_.width = 400;
    s_.height = 400;
    s_.colours = 254;
    s_.kind = 0;
    s_.figure_mesh_mode = 0;
    for (double& a : s_.view_angles) a = 0.0;
    // The zoom counts cells: the first is included and the last is not, so 0 to 4 takes all four
    // cells of an axis.
    for (int a = 0; a < 3; ++a) s_.zoom_first[a] = 0, s_.zoom_last[a] = 4;
  }
  void TearDown() override {
    v_int_arr[100] = 0;
    OutputBmpPath.clear();
    evaltest::CubeInProcess::TearDown();
  }
  // Looks for the two work files at their configured paths and also under their plain names in the
  // current folder.
  static bool work_files_left() {
    for (const std::string& p : {FigureAllPath(), FigureViewPath()})
      if (std::filesystem::exists(p)) return true;
    return std::filesystem::exists("fgr_all.dat") || std::filesystem::exists("fgr_viz.dat");
  }
  PictureSettings s_;
  std::filesystem::path bmp_;
};

// WriteFigureAll runs once and stores every piece; BuildFigureView then runs per zoom, filters
// that file and rewrites the view file and the depth list. The layer has 4 x 4 pieces, so keeping
// two columns of cells in x leaves 8 and keeping one leaves 4.
TEST_F(FigureAction, WorkFilesKeepTheZoomRegionInDepthOrder) {
  picturetest::SurfaceLayer layer(1, 0.375);
  CASGraphics::Layout(s_);
  ASSERT_EQ(WriteFigureAll(s_, FigureAllPath()), 1);
  EXPECT_EQ(s_.figure_records, 16);
  struct Case {
    int32_t first_x, last_x, kept;
  } cases[] = {{0, 4, 16}, {0, 2, 8}, {3, 4, 4}};
  for (const Case& c : cases) {
    s_.zoom_first[0] = c.first_x;
    s_.zoom_last[0] = c.last_x;
    ASSERT_EQ(BuildFigureView(s_, FigureAllPath(), FigureViewPath()), 1);
    ASSERT_EQ(s_.figure_visible, c.kept);
    std::FILE* view = std::fopen(FigureViewPath().c_str(), "rb");
    ASSERT_NE(view, nullptr);
    for (int32_t m = 0; m < c.kept; ++m) {
      // All depths tie at the layer's top: the records stay in order.
      EXPECT_EQ(s_.figure_depths[size_t(m)].record, m);
      // The depth is that of the cell's top, 0.5, and not of the piece itself, which lies at
      // 0.375.
      EXPECT_EQ(s_.figure_depths[size_t(m)].depth, 0.5);
      SFigureRecord r;
      ASSERT_TRUE(ReadFigureRecord(view, m, &r));
      EXPECT_GE(r.ijk[0], c.first_x);
      EXPECT_LT(r.ijk[0], c.last_x);
      // Filtering renumbers the records, but source still names the original one: with four cells
      // a row, cell (3, 2) is 2 * 4 + 3 = 11.
      EXPECT_EQ(r.source, r.ijk[1] * 4 + r.ijk[0]);  // the model file's record
      EXPECT_EQ(r.count, 4);
      for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r.points[i][2], 0.375);
      // The sign is dropped because the normal may point to either side of the flat piece.
      EXPECT_NEAR(std::fabs(r.normal[2]), 1.0, 1e-12);
    }
    std::fclose(view);
  }
  std::remove(FigureAllPath().c_str());
  std::remove(FigureViewPath().c_str());
}

// The plot of a 1000 x 1000 figure (area 870 x 940) stretched by the
// aspect setting; a zero denominator counts as no stretch.
TEST_F(FigureAction, AspectStretchesThePlotWithinTheFigureArea) {
  picturetest::SurfaceLayer layer(1, 0.375);
  s_.width = s_.height = 1000;
  // Layout has to follow the change of size, since the figure area is derived from it.
  CASGraphics::Layout(s_);
  ASSERT_EQ(WriteFigureAll(s_, FigureAllPath()), 1);
  struct Case {
    double aspect[2];
    int32_t width, height;
  } cases[] = {{{10000, 10000}, 870, 870}, {{20000, 10000}, 870, 435}, {{5000, 10000}, 470, 940}, {{10000, 0}, 870, 870}};
  // The plot takes the full width unless that makes it too high. A ratio of 2 gives 870 / 2 = 435
  // rows. A ratio of 0.5 would need 1740 rows, so the height is held at 940 and the width becomes
  // 470.
  for (const Case& c : cases) {
    s_.aspect[0] = c.aspect[0];
    s_.aspect[1] = c.aspect[1];
    ASSERT_EQ(BuildFigureView(s_, FigureAllPath(), FigureViewPath()), 1);
    EXPECT_EQ(s_.plot_width, c.width) << c.aspect[0] << "/" << c.aspect[1];
    EXPECT_EQ(s_.plot_height, c.height) << c.aspect[0] << "/" << c.aspect[1];
  }
  std::remove(FigureAllPath().c_str());
  std::remove(FigureViewPath().c_str());
}

TEST_F(FigureAction, PiecesArePaintedWithTheParameterPixelByPixel) {
  picturetest::SurfaceLayer layer(1, 0.375);
  ASSERT_EQ(DrawFigureAction(s_), 0);
  EXPECT_FALSE(work_files_left());
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  // The figure area 270 x 340 gives a square plot of 270; the layer's
  // diagonal fills it.
  EXPECT_EQ(s_.plot_width, 270);
  EXPECT_EQ(s_.plot_height, 270);
  int checked = 0, off = 0;
  for (int iy = 0; iy <= 40; ++iy)
    for (int ix = 0; ix <= 40; ++ix) {
      // The 41 x 41 samples cover 0.3 to 0.7 of the model in both directions, which stays inside
      // the plot and crosses the edges between pieces.
      const double x = 0.3 + 0.01 * ix, y = 0.3 + 0.01 * iy;
      const int32_t px = RoundHalfUp(s_.offset_h + s_.scale_h * x), py = RoundHalfUp(s_.offset_v + s_.scale_v * y);
      // The rounded pixel is mapped back to the model, so the expected value belongs to the pixel
      // itself and not to the sample that led to it.
      const double mx = (px - s_.offset_h) / s_.scale_h, my = (py - s_.offset_v) / s_.scale_v;
      const double t = 10 * mx + 20 * my + 30 * 0.375;
      // The 254 colours start at index 2 and span 60 degrees of T above 300. At the middle of the
      // plot t is 5 + 10 + 11.25 = 26.25, which gives 111.1 + 2, colour 113.
      const int expected = static_cast<int>(t * 254 / 60 + 2);
      ++checked;
      off += std::abs(b.at(px, py) - expected) > 1;
    }
  // Pixels on the pieces' common edges included: no seam between them.
  EXPECT_EQ(checked, 41 * 41);
  // One colour step of rounding is allowed everywhere, and at most 8 of the 1681 samples may be
  // further off.
  EXPECT_LE(off, checked / 200) << checked;
  // The frame of the figure area.
  EXPECT_EQ(b.at(200, 20), 1);
  EXPECT_EQ(b.at(120, 200), 1);
}

// Flat fills and outlines by the figure's mesh mode, for a field with
// results and for one that holds only the mesh.
TEST_F(FigureAction, FlatFillsAndOutlinesByMeshMode) {
  picturetest::SurfaceLayer layer(1, 0.375);
  // FlowFileType is a global that other tests read, so its value is kept here and put back after
  // the loop.
  const int32_t kept = FlowFileType;
  struct Case {
    const char* id;
    int32_t file_type, mesh_mode;
    bool gradient, flat, outline;
  } cases[] = {
      {"results, outlines over the colours", kept, 1, true, false, true},
      {"results, outlines on a flat fill", kept, 2, false, true, true},
      {"mesh only, outlines on a flat fill", 1, 1, false, true, true},
      {"mesh only, outlines alone", 1, 2, false, false, true},
  };
  for (const Case& c : cases) {
    FlowFileType = c.file_type;
    s_.figure_mesh_mode = c.mesh_mode;
    // Without this a case that wrote no picture would read the one left by the case before.
    std::filesystem::remove(bmp_);
    ASSERT_EQ(DrawFigureAction(s_), 0) << c.id;
    const SBmp b = read_bmp(bmp_);
    ASSERT_EQ(b.width, 400) << c.id;
    // Collects the distinct colours in a window that keeps clear of the frame, so a colour 1 found
    // here comes from an outline.
    std::set<int> inside;
    for (int32_t y = 70; y < 240; ++y)
      for (int32_t x = 170; x < 340; ++x) inside.insert(b.at(x, y));
    EXPECT_EQ(inside.count(1) == 1, c.outline) << c.id;
    // Colour 130 is the flat fill. The limit of three colours rules out a gradient that merely
    // passes through 130.
    EXPECT_EQ(inside.count(130) == 1 && inside.size() <= 3, c.flat) << c.id;
    EXPECT_EQ(inside.size() > 20, c.gradient) << c.id;
  }
  FlowFileType = kept;
}

TEST_F(FigureAction, IsolinesUseTheLegendColours) {
  picturetest::SurfaceLayer layer(1, 0.375);
  s_.kind = 1;
  // Twenty levels take colours 2 to 21. The mesh mode is still 0, so no outline may bring in
  // colour 1.
  s_.colours = 20;
  ASSERT_EQ(DrawFigureAction(s_), 0);
  std::set<int> inside;
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  for (int32_t y = 70; y < 240; ++y)
    for (int32_t x = 170; x < 340; ++x) inside.insert(b.at(x, y));
  // White pieces crossed by lines of levels 2 .. 21, never colour 1.
  EXPECT_TRUE(inside.count(0));
  EXPECT_FALSE(inside.count(1));
  EXPECT_GE(inside.size(), 8u);
  for (int c : inside) EXPECT_TRUE(c == 0 || (c >= 2 && c <= 21)) << c;
}

// No surface layer is made, so there is nothing to draw, yet the action succeeds and still writes
// a picture with frame, message and colour bar.
TEST_F(FigureAction, TheCubeWithoutSurfacesShowsTheZoomMessage) {
  ASSERT_EQ(DrawFigureAction(s_), 0);
  EXPECT_FALSE(work_files_left());
  const SBmp b = read_bmp(bmp_);
  ASSERT_EQ(b.width, 400);
  for (int32_t x = 120; x <= 390; x += 10) EXPECT_EQ(b.at(x, 20), 1) << x;
  // "Body is out of ZOOM region!" at (155, 184).
  int black = 0;
  // The box fits 27 characters of 8 x 12 pixels. Only the amount of black is checked, not the
  // shapes of the letters.
  for (int32_t y = 184; y < 196; ++y)
    for (int32_t x = 155; x < 155 + 27 * 8; ++x) black += b.at(x, y) == 1;
  EXPECT_GT(black, 150);
  // The colour bar at the picture's left edge.
  EXPECT_EQ(b.at(30, 30), 254);
}

TEST_F(FigureAction, AxesIndicatorAtZeroAngles) {
  CASGraphics::Layout(s_);
  // The triad is drawn straight onto the canvas, so Init must come first. The pixels are then read
  // from memory, 400 to a row with the top row first.
  ASSERT_EQ(CASGraphics::Init("outp.bmp", 400, 400, 1, ReportToStderr, 0, 254), 1);
  DrawAxesTriad(s_);
  const uint8_t* p = canvas_pixels();
  auto at = [&](int x, int y) { return p[size_t(y) * 400 + size_t(x)]; };
  // Origin (60, 340): x along +x, y upwards, z of no length.
  EXPECT_EQ(at(100, 340), 1);
  EXPECT_EQ(at(60, 300), 1);
  // The opposite sides of the origin must stay white, which shows that the axes are drawn one way
  // only.
  EXPECT_EQ(at(40, 340), 0);
  EXPECT_EQ(at(60, 360), 0);
  auto black_in = [&](int x0, int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 12; ++y)
      for (int x = x0; x < x0 + 8; ++x) n += at(x, y) == 1;
    return n;
  };
  EXPECT_GT(black_in(117, 335), 3);  // "x" at 1.2 of the axis
  EXPECT_GT(black_in(57, 275), 3);   // "y"
  CASGraphics::Discard();
}

// Overwrites fields of record 0 in a good view file and expects DrawFigure to report -1. The
// second case writes a valid count again, so that only its source number, far past the layer's 16
// pieces, is wrong.
TEST_F(FigureAction, DamagedWorkFilesFailTheFigure) {
  picturetest::SurfaceLayer layer(1, 0.375);
  CASGraphics::Layout(s_);
  ASSERT_EQ(WriteFigureAll(s_, FigureAllPath()), 1);
  ASSERT_EQ(BuildFigureView(s_, FigureAllPath(), FigureViewPath()), 1);
  struct Case {
    const char* id;
    int16_t count;
    int32_t source;
    int32_t kind;
  } cases[] = {{"point count 40", 40, 0, 0}, {"model record 10^6", 4, 1000000, 1}};
  for (const Case& c : cases) {
    // Mode r+b changes bytes in place; opening with w would empty the file.
    std::FILE* view = std::fopen(FigureViewPath().c_str(), "r+b");
    ASSERT_NE(view, nullptr);
    std::fseek(view, 304, SEEK_SET);
    std::fwrite(&c.count, 2, 1, view);
    std::fseek(view, 0, SEEK_SET);
    std::fwrite(&c.source, 4, 1, view);
    std::fclose(view);
    s_.kind = c.kind;
    // Keeps the damaged record 0 in the list of records to draw.
    s_.figure_depths[0].record = 0;
    ASSERT_EQ(CASGraphics::Init("outp.bmp", 400, 400, 1, ReportToStderr, 0, 254), 1);
    int32_t drawn = 0;
    EXPECT_EQ(DrawFigure(s_, &drawn), -1) << c.id;
    CASGraphics::Discard();
  }
  // A missing view file fails the same way.
  std::remove(FigureViewPath().c_str());
  int32_t drawn = 0;
  EXPECT_EQ(DrawFigure(s_, &drawn), -1);
  std::remove(FigureAllPath().c_str());
}

}  // namespace
