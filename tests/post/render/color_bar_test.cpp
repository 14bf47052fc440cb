// The colour legend: its report, the strip against the plots' palette,
// the tick labels, a degenerate range, the background passes and the
// range markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/gfx/gfx.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CColorBar.h"
#include "post/render/COpenGL.h"
#include "post/render/PlotColours.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

// Draws the colour legend into a small surface and checks it in three ways: pixels read back from
// the surface, GL calls logged by a recorder, and the bar's own fields after a call. The fixture
// gives the view a contour range for T of 300 to 1300 in 10 levels, and most expected numbers
// follow from that range and a strip 200 pixels long, so one pixel stands for 5 units. Drawing
// tests change settings or bar fields first, then create the recorder, then draw, because the draw
// reads the first and the recorder has to see the calls. The marker tests need no drawing and go
// through begin, drag, apply and end in that order.
constexpr int kSurface = 320;

class ColorBarTest : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    // The base class has already made a surface of its own; it has to go before the square one of
    // known size takes its place.
    DestroyWindowSurface(window_);
    MakeSurface(kSurface, kSurface);
    // Settings() is bound by reference, so the values below land in the view that the bar reads,
    // not in a copy.
    CQVPostViewSettings& s = view_->Settings();
    s.contoursParam = L"T";
    s.contoursMin[L"T"] = 300.0;
    s.contoursMax[L"T"] = 1300.0;
    s.contoursLevels = 10;
    bar().kind = 1;
    bar().counts[CColorBar::kContours] = 1;
    bar().Attach(doc_, view_.get());
    // Text metrics are fixed by hand so that expected rows do not depend on the font: the caption
    // row, for example, is 1.25 x 12 = 15 pixels below the corner.
    bar().textHeight = 12;
    bar().halfTextHeight = 7;
  }
  CColorBar& bar() { return view_->m_colorBar; }
  // Draws the bar with its corner at the surface's top left.
  bool DrawAtTopLeft() {
    Clear(1, 1, 1, kSurface, kSurface);
    // One unit equals one pixel, with y growing upwards from the bottom. Moving the origin up by
    // 320 puts the bar's corner at the top left, so everything in the bar has a negative y.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, kSurface, 0, kSurface);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, static_cast<float>(kSurface), 0.0f);
    const int32_t viewport[4] = {0, 0, kSurface, kSurface};
    const bool drawn = bar().Draw(view_.get(), doc_, viewport, view_->BitmapGlyphBase());
    // GetPixel reads the surface outside GL, so drawing has to be complete before a test samples
    // it.
    glFinish();
    return drawn;
  }
  // The pixel at bar coordinates (x, y), y growing upwards from the corner.
  COLORREF BarPixel(int x, int y) { return GetPixel(dc_, x, -y); }
};

// Compares colour parts in 0..1 with 8-bit pixel parts. The tolerance of 2 steps out of 255 leaves
// room for rounding on the way to the surface.
void ExpectColour(COLORREF pixel, const float rgb[3], const char* where) {
  EXPECT_NEAR(GetRValue(pixel), rgb[0] * 255.0f, 2.0) << where;
  EXPECT_NEAR(GetGValue(pixel), rgb[1] * 255.0f, 2.0) << where;
  EXPECT_NEAR(GetBValue(pixel), rgb[2] * 255.0f, 2.0) << where;
}

// --- the report ---

TEST_F(ColorBarTest, DescribeGivesThePlotsBandColoursAndTheOutOfRangeBandLast) {
  // The last colour of the legend depends on the palette kind, so two kinds with different
  // out-of-range colours are compared.
  struct Case {
    int32_t paletteKind;
    float outOfRange[3];
  } cases[] = {{5, {0.7f, 0.7f, 0.7f}}, {2, {0.93f, 0.96f, 0.39f}}};
  for (const Case& c : cases) {
    view_->Settings().contoursOption = c.paletteKind;
    SLegend legend;
    ASSERT_TRUE(CColorBar::Describe(view_.get(), &legend));
    EXPECT_EQ(legend.levels, 10);
    EXPECT_EQ(legend.min, 300.0);
    EXPECT_EQ(legend.max, 1300.0);
    // Ten bands plus the out-of-range colour, which sits at index 10. This is an ASSERT because
    // the loops below index into the vector.
    ASSERT_EQ(legend.colours.size(), 11u);
    float* table = MakeLevelTable(10);
    for (int32_t band = 0; band < 10; ++band) {
      float rgb[3];
      LevelColor(band, 10, table, c.paletteKind, rgb);
      // Exact equality is intended: the legend has to give the very values LevelColor gives for
      // the same band, count and palette.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(legend.colours[band][k], rgb[k]) << c.paletteKind << " band " << band;
    }
    FreeLevelTable(&table);
    // The ends are the palette's ends.
    float low[3], high[3];
    PaletteColorAt(0.0f, c.paletteKind, 10, low);
    PaletteColorAt(1.0f, c.paletteKind, 10, high);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(legend.colours.front()[k], low[k]);
      EXPECT_FLOAT_EQ(legend.colours[9][k], high[k]);
      EXPECT_FLOAT_EQ(legend.colours.back()[k], c.outOfRange[k]);
    }
  }
  EXPECT_FALSE(CColorBar::Describe(nullptr, nullptr));
}

// --- the strip and the ticks ---

TEST_F(ColorBarTest, TheStripShowsTheLowestBandAtTheBottomAndTheHighestAtTheTop) {
  ASSERT_TRUE(DrawAtTopLeft());
  float* table = MakeLevelTable(10);
  const int32_t kind = view_->Settings().contoursOption;
  // Bands of 20 pixels from y = -16 down; sample the middle of each.
  for (int32_t band = 0; band < 10; ++band) {
    float rgb[3];
    LevelColor(band, 10, table, kind, rgb);
    // The strip covers y = -216 to -16. Band 0 is sampled at -216 + 10 = -206 and band 9 at -216 +
    // 180 + 10 = -26; the middle of a band keeps clear of its neighbours.
    const int y = -16 - 200 + 20 * band + 10;
    ExpectColour(BarPixel(20, y), rgb, ("band " + std::to_string(band)).c_str());
  }
  FreeLevelTable(&table);
}

TEST_F(ColorBarTest, TwoTicksLabelExactlyTheEndsOfTheRange) {
  // With the value 2 the draw puts out two labels, one for each end of the range.
  bar().PutFontSize(2);
  GLRecorder recorder;
  ASSERT_TRUE(DrawAtTopLeft());
  std::vector<double> labelRows;
  for (const GLCall& call : recorder.Named("glRasterPos2f"))
    if (call.args[0] == 40.0) labelRows.push_back(call.args[1]);  // bar width + 20
  // The lower label comes first. Both rows lie one pixel above the strip's ends at -216 and -16.
  EXPECT_EQ(labelRows, (std::vector<double>{-215.0, -15.0}));
  EXPECT_EQ(CColorBar::TickValue(0, 2, 300.0, 1300.0), 300.0);
  EXPECT_EQ(CColorBar::TickValue(1, 2, 300.0, 1300.0), 1300.0);
  // An end that min + 1 * (max - min) would miss.
  EXPECT_EQ(CColorBar::TickValue(6, 7, 0.1, 0.7), 0.7);
  // Depth 0 means that the draw popped as many matrices as it pushed.
  EXPECT_EQ(recorder.MatrixDepth(), 0);
}

TEST_F(ColorBarTest, MoreLevelsThanPixelsDrawOneRowPerPixelWithoutBlending) {
  // 256 levels on 100 pixels leave less than one pixel for a level, which is the case that
  // switches the strip to single rows.
  view_->Settings().contoursLevels = 256;
  bar().paletteHeight = 100;
  GLRecorder recorder;
  ASSERT_TRUE(DrawAtTopLeft());
  EXPECT_EQ(recorder.Count("glBegin"), recorder.Count("glEnd"));
  std::vector<GLCall> begins = recorder.Named("glBegin");
  EXPECT_TRUE(std::none_of(begins.begin(), begins.end(), [](const GLCall& c) { return c.args[0] == GL_QUAD_STRIP; }));
  const std::vector<GLCall> disabled = recorder.Named("glDisable");
  EXPECT_TRUE(std::any_of(disabled.begin(), disabled.end(), [](const GLCall& c) { return c.args[0] == GL_BLEND; }));
  // Rows from y = -17 down, one per palette index length - 2 .. 1.
  std::set<double> rows;
  for (const GLCall& v : recorder.Named("glVertex2f"))
    if (v.args[0] == 10.0 && v.args[1] <= -17.0 && v.args[1] >= -17.0 - 97.0) rows.insert(v.args[1]);
  // Rows run from -17 to -17 - 97 = -114, which makes 98. The set counts a row once even if
  // several vertices share it, and the filter on x = 10 keeps just the left ends.
  EXPECT_EQ(rows.size(), 98u);
}

// --- nothing, a degenerate range, the background ---

TEST_F(ColorBarTest, NothingToShowDrawsNothing) {
  bar().ResetCounts();
  GLRecorder recorder;
  // The return value tells the caller that nothing was drawn, so an empty bar is distinguishable
  // from a drawn one without looking at pixels.
  EXPECT_FALSE(DrawAtTopLeft());
  EXPECT_EQ(recorder.Count("glBegin"), 0);
}

TEST_F(ColorBarTest, ARangeFromZeroToZeroDrawsNoStripAndCaptionsTheValue) {
  view_->Settings().contoursMin[L"T"] = 0.0;
  view_->Settings().contoursMax[L"T"] = 0.0;
  bar().BuildCaptions(view_.get(), doc_);
  const std::wstring caption = bar().captions[CColorBar::kContoursCaption];
  // rfind with start position 0 can match just at the beginning, so this is a prefix test: the
  // caption starts with the parameter and its single value.
  EXPECT_EQ(caption.rfind(L"T 0", 0), 0u) << std::string(caption.begin(), caption.end());
  EXPECT_EQ(caption.find(L'['), std::wstring::npos);
  // Emptied so that the draw below cannot lean on the earlier BuildCaptions call; the last check
  // on this draw shows that it leaves no captions behind either.
  bar().captions = {};
  GLRecorder recorder;
  ASSERT_TRUE(DrawAtTopLeft());
  EXPECT_EQ(bar().paletteShown, 0);
  EXPECT_EQ(recorder.Count("glBegin"), 0);  // no outline, strip or ticks
  // The caption line moved up by the strip's length: drawn at y = -1.25 x 12.
  const std::vector<GLCall> rasters = recorder.Named("glRasterPos2f");
  ASSERT_EQ(rasters.size(), 1u);
  EXPECT_EQ(rasters[0].args, (std::vector<double>{10.0, -15.0}));
  EXPECT_TRUE(std::all_of(bar().captions.begin(), bar().captions.end(), [](const auto& c) { return c.empty(); }));
  // A valid range names the unit instead.
  view_->Settings().contoursMax[L"T"] = 1.0;
  bar().BuildCaptions(view_.get(), doc_);
  EXPECT_NE(bar().captions[CColorBar::kContoursCaption].find(L" ["), std::wstring::npos);
}

TEST_F(ColorBarTest, ATranslucentBarFillsItsBackgroundFirstAnOpaqueOneDoesNot) {
  // The fill's alpha is 1 - transparency: 0.25 gives 0.75. At 0.99 the background already counts
  // as invisible and its quad is left out.
  struct Case {
    float transparency;
    int quads;
  } cases[] = {{1.0f, 0}, {0.99f, 0}, {0.25f, 1}};
  for (const Case& c : cases) {
    bar().backTransparency = c.transparency;
    GLRecorder recorder;
    ASSERT_TRUE(DrawAtTopLeft());
    const std::vector<GLCall> begins = recorder.Named("glBegin");
    const auto quads = std::count_if(begins.begin(), begins.end(), [](const GLCall& b) { return b.args[0] == GL_QUADS; });
    EXPECT_EQ(quads, c.quads) << c.transparency;
    if (c.quads == 0) continue;
    // The background has to be the first primitive, otherwise it would cover the strip and the
    // labels.
    EXPECT_EQ(begins.front().args[0], GL_QUADS);
    const std::vector<GLCall> alpha = recorder.Named("glColor4f");
    ASSERT_FALSE(alpha.empty());
    EXPECT_FLOAT_EQ(static_cast<float>(alpha.front().args[3]), 0.75f);
  }
}

// --- the range markers ---

TEST_F(ColorBarTest, AMarkerDraggedAcrossTheOtherEndIsRefusedAndKeepsItsLastOffset) {
  // The lower marker moves up (negative y) and the upper one down (positive y) to narrow the
  // range. 50 pixels are 50 / 200 x 1000 = 250 units; 250 pixels exceed the strip and would cross
  // the other end.
  struct Case {
    uint8_t topMarker;
    int validY, crossingY;
  } cases[] = {{0, -50, -250}, {1, 50, 250}};  // strip length 200, range 1000
  for (const Case& c : cases) {
    bar().topArrowSelected = c.topMarker;
    ASSERT_TRUE(bar().BeginDrag(0));
    EXPECT_FALSE(bar().BeginDrag(0));  // one drag at a time
    ASSERT_TRUE(bar().Drag(c.validY));
    EXPECT_EQ(bar().dragOffset, c.validY);
    EXPECT_FALSE(bar().Drag(c.crossingY));
    EXPECT_EQ(bar().dragOffset, c.validY);
    EXPECT_DOUBLE_EQ(bar().dragDelta, c.validY / 200.0 * 1000.0);
    ASSERT_TRUE(bar().ApplyDrag());
    // Applying takes the offset into the edited range, so the marker starts again from zero.
    EXPECT_EQ(bar().dragOffset, 0);
    bar().EndDrag(false);
    EXPECT_EQ(bar().rangeEditActive, 0);
  }
  // Applying a minimum that reaches the maximum is refused, the range kept.
  bar().topArrowSelected = 0;
  bar().BeginDrag(0);
  // Set directly, because Drag would refuse such a move. A delta of -1000 raises the minimum from
  // 300 to 1300, equal to the maximum, so ApplyDrag has to make its own check.
  bar().dragDelta = -1000.0;
  EXPECT_FALSE(bar().ApplyDrag());
  EXPECT_EQ(bar().editedMinimum, 300.0);
  bar().EndDrag(false);
}

TEST_F(ColorBarTest, EndingADragWithApplyStoresTheDraggedEndInTheViewSettings) {
  bar().topArrowSelected = 1;
  // The drag starts at y = 100, and offsets count from there: 120 gives 20 pixels, and 20 / 200 x
  // 1000 = 100 units.
  ASSERT_TRUE(bar().BeginDrag(100));
  ASSERT_TRUE(bar().Drag(120));  // 20 pixels down: the maximum 100 lower
  ASSERT_TRUE(bar().ApplyDrag());
  bar().EndDrag(true);
  EXPECT_DOUBLE_EQ(*view_->Settings().contoursMax.Lookup(L"T"), 1200.0);
  EXPECT_DOUBLE_EQ(view_->GetContoursMax(), 1200.0);
  EXPECT_EQ(*view_->Settings().contoursMin.Lookup(L"T"), 300.0);
  // Without apply nothing is stored.
  bar().topArrowSelected = 0;
  bar().BeginDrag(0);
  bar().Drag(-40);
  bar().ApplyDrag();
  bar().EndDrag(false);
  // The drag of -40 would have raised the minimum by 200 to 500; ending without apply drops it.
  EXPECT_EQ(*view_->Settings().contoursMin.Lookup(L"T"), 300.0);
}

TEST_F(ColorBarTest, TheMarkersAreHitBesideTheLabelsAtEachEndOfTheStrip) {
  // No draw runs here, so the placement a draw works with is set by hand. The strip then covers y
  // = 66 to 266 and the bar x = 100 to 220.
  bar().left = 100;
  bar().top = 50;
  bar().width = 120;
  bar().paletteShown = 1;
  // The misses are a point too far left, over the strip itself, one halfway between the ends, and
  // one past the bar's right side at 220.
  struct Case {
    int x, y;
    bool hit;
    uint8_t top;
  } cases[] = {{150, 60, true, 1},  {150, 260, true, 0}, {125, 60, false, 0},
               {150, 150, false, 0}, {230, 60, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(bar().HitMarker(c.x, c.y), c.hit) << c.x << "," << c.y;
    // A miss also clears the hover flag, which the hits before it had set.
    EXPECT_EQ(bar().arrowHovered, c.hit ? 1 : 0);
    if (c.hit) {
      EXPECT_EQ(bar().topArrowSelected, c.top);
    }
  }
  view_->m_colorBarShown = 0;
  EXPECT_FALSE(bar().CanDragMarkers(view_.get()));
  view_->m_colorBarShown = 1;
  EXPECT_TRUE(bar().CanDragMarkers(view_.get()));
}

TEST_F(ColorBarTest, EachBarHasItsOwnIdentifier) {
  CColorBar other;
  // 36 characters is the length of a GUID in text form without braces.
  EXPECT_EQ(other.identifier.size(), 36u);
  EXPECT_NE(other.identifier, bar().identifier);
}

// --- in the scene ---

TEST_F(ColorBarTest, TheSceneDrawsTheBarInsideTheViewportWithBalancedMatrices) {
  doc_->m_resultsLoaded = 1;
  view_->m_viewport = {0, 0, kSurface, kSurface};
  // The bar is 80 wide in a viewport of 320, so the largest left position that still shows all of
  // it is 240. The negative top is pulled to 0.
  bar().left = 1000;  // past the right side
  bar().top = -20;
  bar().width = 80;
  bar().height = 260;
  COpenGL scene;
  scene.Attach(doc_);
  Clear(1, 1, 1, kSurface, kSurface);
  GLRecorder recorder;
  scene.DrawLegendOverlay(view_.get());
  EXPECT_EQ(bar().left, kSurface - 80);
  EXPECT_EQ(bar().top, 0);
  // The corrected position is written back to the view's options too, not just to the bar.
  EXPECT_EQ(view_->Settings().viewOptionValues.words[3], static_cast<uint32_t>(kSurface - 80));
  const std::vector<GLCall> moves = recorder.Named("glTranslatef");
  ASSERT_FALSE(moves.empty());
  // The bar's top counts downwards and GL's y upwards, so top 0 becomes y = 320.
  EXPECT_EQ(moves[0].args, (std::vector<double>{kSurface - 80.0, kSurface, 0.0}));
  EXPECT_GT(recorder.Count("glBegin"), 0);
  EXPECT_EQ(recorder.MatrixDepth(), 0);
  // Switched off in the view: nothing.
  view_->m_colorBarShown = 0;
  recorder.Clear();
  scene.DrawLegendOverlay(view_.get());
  EXPECT_EQ(recorder.Count("glBegin"), 0);
}

}  // namespace
