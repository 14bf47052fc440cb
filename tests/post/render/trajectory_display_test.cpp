// The flow-trajectory drawing: batches of at most ten starts, the table of
// the batches, the request's options from the plot and the view, the six
// styles and their breaks at continuity flags, the glyph detail of the
// user's resolution, and the failures of a batch, of the plot lookup and
// of the table file.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "post/render/GlyphPrimitives.h"
#include "platform/win/qv_rand.h"
#include "post/render/PlotColours.h"
#include "post/render/TrajectoryDisplay.h"
#include "post/render/TrajectoryTable.h"
#include "post/render/gl_recorder.h"
#include "post/render/trajectory_fixture.h"

namespace {

using qvtest::SFakeTrajectory;

// Takes the document, the view, the fake tracer and AddPlot from TrajectoryTest, so a test here
// sets up a plot, draws it through the scene and reads back what the tracer, the recorder, the
// journal and the table file hold.
class TrajectoryDisplay : public qvtest::TrajectoryTest {};

// Cuts at CRLF pairs and drops what follows the last one, so the count is that of the finished
// lines. A last row without its line end would be missing from the count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST_F(TrajectoryDisplay, TwentyFiveStartsGoInBatchesOfTenAndTheTableListsEveryOneOnce) {
  AddPlot(L"T", 25);
  // The fake passes k on from batch to batch instead of starting at 0 again: start 24 gets stop 24
  // % 3 = 0 and steps 100 + 24 = 124, as the last row of the table shows below.
  tracer_.make = [](const float start[3], int32_t k) {
    SFakeTrajectory t = qvtest::StraightTrajectory(start, 3, 0.5f);
    t.stop = k % 3;
    t.wallHits = 2;
    t.steps = 100 + k;
    return t;
  };
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  // 25 starts make batches of 10, 10 and 5.
  ASSERT_EQ(tracer_.requests.size(), 3u);
  EXPECT_EQ(tracer_.requests[0].count, 10);
  EXPECT_EQ(tracer_.requests[2].count, 5);
  // The first batch starts a new output and the later ones add to it. If a later batch came
  // without append, it would no longer join what the earlier ones left.
  EXPECT_EQ(tracer_.requests[0].append, 0);
  EXPECT_EQ(tracer_.requests[1].append, 1);
  std::vector<std::string> positions;
  for (const std::string& call : qv::host::post_controls_calls())
    if (call.rfind("ProgressPosition", 0) == 0) positions.push_back(call);
  // The position is the share of starts done before each batch: 0 of 25, 10 of 25 = 40 and 20 of
  // 25 = 80. It does not reach 100 here.
  EXPECT_EQ(positions, (std::vector<std::string>{"ProgressPosition 0", "ProgressPosition 40", "ProgressPosition 80"}));
  // One release for each of the three batches; a lower count would mean that a tracer result was
  // leaked.
  EXPECT_EQ(tracer_.released, 3);
  const std::string table = Read("T.txt");
  const std::vector<std::string> lines = Lines(table);
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "#\tStart Coordinate\t\t\tStoppingReason\tReflectionCount\tLength\tTime\t\tPointCount\tTstep");
  // Three points 0.5 apart give the length 2 * 0.5 = 1. The row number and the start coordinate
  // are those of the start in the whole plot, not in its batch.
  EXPECT_EQ(lines[1], "0\t(0, 0, 0)\t0\t\t2\t\t1\t1\t3\t\t100");
  EXPECT_EQ(lines[25], "24\t(24, 0, 0)\t0\t\t2\t\t1\t1\t3\t\t124");
  // The header carries the one '#' of the file, so a second one would mean that a later batch
  // wrote the header again.
  EXPECT_EQ(std::count(table.begin(), table.end(), '#'), 1);
  EXPECT_NE(Journal().find("COpenGL::SetStreamCoordinates4 "), std::string::npos);
  // Drawn again, the table is made anew.
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  // Rows appended to the old file would give 26 + 25 = 51 lines.
  EXPECT_EQ(Lines(Read("T.txt")).size(), 26u);
}

TEST_F(TrajectoryDisplay, TheRequestTakesItsOptionsFromThePlot) {
  struct SCase {
    int32_t direction;
    int32_t bits;
  };
  // The plot's direction is a choice of three, the tracer's a set of bits: 0 turns into both ways,
  // 1 into forward and 2 into backward.
  for (const SCase c : {SCase{0, FP_FLAG_BOTH}, SCase{1, FP_FLAG_FORWARD}, SCase{2, FP_FLAG_BACKWARD}}) {
    // The fake gathers requests over all drawings, so they are cleared for the size check below to
    // see this case's request alone. AddPlot then puts a new plot under the same name.
    tracer_.requests.clear();
    CQVPostFlowTrajPlot* plot = AddPlot(L"T", 1);
    plot->trajOption = c.direction;
    plot->trajValue1 = 2.5;
    plot->trajValue2 = 60.0;
    plot->useSWGeometry = 0;
    EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
    ASSERT_EQ(tracer_.requests.size(), 1u);
    const FP_OPTIONS& o = tracer_.requests[0].options;
    // The thin flag goes along with each of the directions and does not depend on the plot's
    // choice.
    EXPECT_EQ(o.flags, c.bits | FP_FLAG_THIN) << c.direction;
    EXPECT_EQ(o.max_length, 2.5);
    EXPECT_EQ(o.max_time, 60.0);
    // This is the plot's useSWGeometry turned round: 0 there asks for the walls of the mesh here.
    EXPECT_EQ(o.mesh_walls, 1);
    EXPECT_EQ(o.plane_mode, 0);
    EXPECT_EQ(o.plane_normal[1], 1.0);
    EXPECT_EQ(tracer_.requests[0].writeFile, 0);
  }
}

TEST_F(TrajectoryDisplay, WithoutColouringThePlotsColourIsUsedAndNoParameterIsAsked) {
  CQVPostFlowTrajPlot* plot = AddPlot(L"T", 2);
  // A COLORREF keeps red in its lowest byte, so this value must arrive as the first component of
  // glColor3f. Read in the opposite order it would come out blue.
  plot->colour = 0x0000FF;  // red
  GLRecorder recorder;
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  ASSERT_EQ(tracer_.requests.size(), 1u);
  // With no parameter to colour by, the index is -1 and the list of ids stays empty, so the tracer
  // is not asked for values that nobody would draw.
  EXPECT_EQ(tracer_.requests[0].options.colour_param, -1);
  EXPECT_EQ(tracer_.requests[0].options.colour_levels, 0);
  EXPECT_TRUE(tracer_.requests[0].ids.empty());
  // The two calls tell the ways of colouring apart: glColor3fv comes once for each point when a
  // parameter colours the line, glColor3f carries the plot's single colour.
  EXPECT_EQ(recorder.Count("glColor3fv"), 0);
  const std::vector<GLCall> colours = recorder.Named("glColor3f");
  ASSERT_FALSE(colours.empty());
  EXPECT_NEAR(colours[0].args[0], 1.0, 1e-6);
  EXPECT_EQ(colours[0].args[1], 0.0);
}

TEST_F(TrajectoryDisplay, ColouringAsksForTheContourParameterAndColoursEveryPoint) {
  AddPlot(L"T", 1);
  view_->m_colourTrajectories = 1;
  view_->Settings().contoursParam = L"temperature-guid";
  tracer_.make = [](const float start[3], int32_t) { return qvtest::StraightTrajectory(start, 5, 0.1f, 1); };
  GLRecorder recorder;
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  ASSERT_EQ(tracer_.requests.size(), 1u);
  ASSERT_EQ(tracer_.requests[0].ids.size(), 1u);
  EXPECT_EQ(tracer_.requests[0].ids[0], u"temperature-guid");
  // Index 0 stands for the one id in the request, where a drawing without colouring sends -1.
  EXPECT_EQ(tracer_.requests[0].options.colour_param, 0);
  EXPECT_EQ(recorder.Count("glColor3fv"), 5);
}

TEST_F(TrajectoryDisplay, AFailedBatchEndsTheDrawingWithWhatWasDrawnAndTabled) {
  AddPlot(L"T", 25);
  // The first batch is drawn and tabled, the second fails and the third is not asked for: two
  // requests, and a table of the header and ten rows. The answer is still 1, as part of the plot
  // was drawn.
  tracer_.failAtCall = 2;
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  EXPECT_EQ(tracer_.requests.size(), 2u);
  EXPECT_EQ(Lines(Read("T.txt")).size(), 11u);
  const auto calls = qv::host::post_controls_calls();
  // The progress display has to be closed on the failure path too, or it would stay open after the
  // drawing has ended.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ProgressEnd"), calls.end());
}

TEST_F(TrajectoryDisplay, APlotTheDocumentLacksOrThatHasNoStartsDrawsNothing) {
  EXPECT_EQ(scene().SetStreamCoordinates4(L"none", view_.get()), 0);
  AddPlot(L"empty", 0);
  // A plot without starts leaves before the first batch, so there is neither a request nor a table
  // file with a lone header.
  EXPECT_EQ(scene().SetStreamCoordinates4(L"empty", view_.get()), 0);
  EXPECT_TRUE(tracer_.requests.empty());
  EXPECT_FALSE(Exists("empty.txt"));
  EXPECT_FALSE(view_->HoldsResults());
  // The call is journalled even when nothing comes of it.
  EXPECT_NE(Journal().find("COpenGL::SetStreamCoordinates4 "), std::string::npos);
}

TEST_F(TrajectoryDisplay, ATableThatCannotBeWrittenIsJournalledAndTheDrawingGoesOn) {
  AddPlot(L"T", 3);
  // A directory of that name cannot be replaced by a file, so writing the table fails without any
  // change to access rights.
  std::filesystem::create_directory(folder_ + "/T.txt");  // a folder in the table's place
  GLRecorder recorder;
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 1);
  EXPECT_NE(Journal().find("Can't write"), std::string::npos);
  EXPECT_GT(recorder.Count("glVertex3fv"), 0);
}

TEST_F(TrajectoryDisplay, ACancelledDrawingAnswersZeroAndReleasesItsBatch) {
  AddPlot(L"T", 25);
  qv::host::set_post_controls_script({1, nullptr});
  EXPECT_EQ(scene().SetStreamCoordinates4(L"T", view_.get()), 0);
  // The test does not fix at which batch the cancel is noticed, just that the third is not
  // reached. Whatever was requested by then must have been released, hence the comparison with the
  // number of requests.
  EXPECT_LT(tracer_.requests.size(), 3u);
  EXPECT_EQ(tracer_.released, static_cast<int32_t>(tracer_.requests.size()));
  EXPECT_FALSE(view_->HoldsResults());
}

// --- the styles on one trajectory ---

struct SStyleFixture {
  std::vector<float> points, lengths;
  std::vector<uint8_t> flags;
  // Hands out pointers into the vectors without copying them, so the fixture must outlive the
  // result and its vectors must not grow meanwhile. The count comes from the flags; the points
  // hold three floats for each flag.
  STrajectoryPoints Points() const {
    STrajectoryPoints p;
    p.count = static_cast<int32_t>(flags.size());
    p.points = points.data();
    p.lengths = lengths.data();
    p.flags = flags.data();
    return p;
  }
};

// n points along +x, one unit apart, the flag 0 at `breakAt` (-1 none).
SStyleFixture Straight(int32_t n, int32_t breakAt = -1) {
  SStyleFixture f;
  for (int32_t i = 0; i < n; ++i) {
    f.points.insert(f.points.end(), {static_cast<float>(i), 0.0f, 0.0f});
    f.lengths.push_back(static_cast<float>(i));
    f.flags.push_back(i == breakAt ? 0 : 1);
  }
  return f;
}

// The styles are drawn straight from point arrays, with no document, plot or tracer involved.
class TrajectoryStyles : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    // OpenGL calls act on the context that is current in the calling thread, so it has to be set
    // before a test draws.
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  }
};

TEST_F(TrajectoryStyles, AContinuityBreakSplitsEachStyleThere) {
  // The flag 0 at point 3 parts the six points into 0 to 2 and 3 to 5, with nothing drawn from
  // point 2 to point 3.
  const SStyleFixture f = Straight(6, 3);
  struct SCase {
    int32_t style;
    int32_t strips;  // glBegin calls
  };
  // Lines: two strips; bands restart; pipes: segments 0-1, 1-2, 3-4, 4-5
  // (the one ending at the break is not drawn).
  for (const SCase c : {SCase{kTrajectoryLines, 2}, SCase{kTrajectoryBands, 2}, SCase{kTrajectoryPipes, 4}}) {
    GLRecorder recorder;
    STrajectoryLook look;
    look.style = c.style;
    look.width = 0.2;
    DrawTrajectory(f.Points(), look);
    EXPECT_EQ(recorder.Count("glBegin"), c.strips) << c.style;
    EXPECT_EQ(recorder.Count("glBegin"), recorder.Count("glEnd")) << c.style;
    EXPECT_FALSE(g_glPrimitiveOpen);
    if (c.style == kTrajectoryLines) {
      // The second strip starts at the point of the break.
      const std::vector<std::string> names = recorder.Names();
      // The search goes on one past the first glBegin, as it would otherwise find the same call
      // again. Names and calls have the same order, so the position found in one is an index into
      // the other.
      const auto second = std::find(std::find(names.begin(), names.end(), "glBegin") + 1, names.end(), "glBegin");
      ASSERT_NE(second, names.end());
      const auto vertex = std::find(second, names.end(), "glVertex3fv");
      EXPECT_EQ(recorder.Calls()[static_cast<size_t>(vertex - names.begin())].args[0], 3.0);
      // The width is set once for the trajectory and not again for each strip.
      EXPECT_EQ(recorder.Count("glLineWidth"), 1);
    }
    if (c.style == kTrajectoryPipes) {
      const STrajectoryGlyphDetail detail;
      // Each of the four pipes takes two vertices, one per end, at facets + 1 places round the
      // axis; the extra place returns to the first and closes the pipe.
      EXPECT_EQ(recorder.Count("glVertex3d"), 4 * 2 * (detail.facets + 1));
    }
  }
}

TEST_F(TrajectoryStyles, ArrowsFallEveryThirdOfALongSegmentAndCountAgainAfterABreak) {
  // Style 3, width 0.2: spacing 10 r = 1. Segment 1-2 is 3.5 spacings
  // long: arrows at one third and two thirds of it besides the ones at
  // the points.
  SStyleFixture f = Straight(4);
  // Points lie three floats apiece, so index 6 is the x of point 2 and 9 that of point 3. The
  // lengths are changed along with them, because the spacing is measured on the lengths and the
  // places come from the points.
  f.points[6] = 4.5f;  // point 2 at x = 4.5
  f.lengths[2] = 4.5f;
  f.points[9] = 5.0f;
  f.lengths[3] = 5.0f;
  STrajectoryLook look;
  look.style = kTrajectoryArrows;
  look.width = 0.2;
  GLRecorder recorder;
  DrawTrajectory(f.Points(), look);
  // The glyphs' own moves along their axis leave x and y at 0.
  std::vector<double> at;
  for (const GLCall& c : recorder.Named("glTranslatef"))
    if (c.args[0] != 0.0 || c.args[1] != 0.0) at.push_back(c.args[0]);
  // Point 1 (|L1 - L0| = 1 is not above the spacing: no arrow), 1 + 3.5/3,
  // 1 + 7/3, point 2 (4.5 - 0 > 1).
  ASSERT_EQ(at.size(), 3u);
  // The segment runs from x = 1 to 4.5, so its thirds are at about 2.167 and 3.333. Point 3 lies
  // 0.5 beyond the arrow at 4.5, less than the spacing of 1, and gets none.
  EXPECT_NEAR(at[0], 1.0 + 3.5 / 3.0, 1e-5);
  EXPECT_NEAR(at[1], 1.0 + 7.0 / 3.0, 1e-5);
  EXPECT_NEAR(at[2], 4.5, 1e-6);
  // Back at depth 0, each matrix pushed for a glyph has been popped; a leftover one would shift
  // whatever is drawn next.
  EXPECT_EQ(recorder.MatrixDepth(), 0);
}

TEST_F(TrajectoryStyles, ArrowsOfStyleTwoRepeatAndKeepTheirDistance) {
  // The 399 units of length leave room for several arrows that are more than 15 apart.
  const SStyleFixture f = Straight(400);
  STrajectoryLook look;
  look.style = kTrajectoryLinesWithArrows;
  look.width = 0.5;  // arrows more than 15 apart
  auto heads = [&] {
    // Seeding inside the lambda gives both drawings the same run of random numbers. Seeded once
    // outside, the second drawing would go on where the first stopped and the places could differ.
    qv_srand(0);
    GLRecorder recorder;
    DrawTrajectory(f.Points(), look);
    std::vector<double> xs;
    // Each arrowhead is one cone whose tip lies ahead of its point.
    const std::vector<GLCall> calls = recorder.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "glTranslatef" && (calls[i].args[0] != 0.0 || calls[i].args[1] != 0.0))
        xs.push_back(calls[i].args[0]);
    return xs;
  };
  const std::vector<double> first = heads(), second = heads();
  EXPECT_EQ(first, second);
  ASSERT_GE(first.size(), 2u);
  EXPECT_GT(first[0], 0.0) << "no arrow on the first point";
  for (size_t k = 1; k < first.size(); ++k) EXPECT_GT(first[k] - first[k - 1], 15.0);
}

// For a segment along y the ring round the axis has no extent: x and z stay at 0 although the
// width is 0.4. Segments in other directions do not show this.
TEST_F(TrajectoryStyles, AVerticalPipeCollapsesOntoItsAxisLine) {
  SStyleFixture f;
  for (int32_t i = 0; i < 3; ++i) {
    f.points.insert(f.points.end(), {0.0f, static_cast<float>(i), 0.0f});
    f.lengths.push_back(static_cast<float>(i));
    f.flags.push_back(1);
  }
  STrajectoryLook look;
  look.style = kTrajectoryPipes;
  look.width = 0.4;
  GLRecorder recorder;
  DrawTrajectory(f.Points(), look);
  for (const std::vector<double>& v : recorder.Vertices()) {
    EXPECT_NEAR(v[0], 0.0, 1e-12);
    EXPECT_NEAR(v[2], 0.0, 1e-12);
  }
}

TEST_F(TrajectoryStyles, SpheresSitAtEqualDistancesAndAtTheLastPoint) {
  // Width 0.5: spacing 6 r = 1.5; segments of 1 give a sphere every second
  // point, and the last point has its own.
  const SStyleFixture f = Straight(5);
  STrajectoryLook look;
  look.style = kTrajectorySpheres;
  look.width = 0.5;
  GLRecorder recorder;
  DrawTrajectory(f.Points(), look);
  std::vector<double> at;
  for (const GLCall& c : recorder.Named("glTranslatef")) at.push_back(c.args[0]);
  // Counting from the start, point 1 is 1 away and gets nothing, point 2 is 2 away, above 1.5, and
  // gets a sphere. The count starts again there, so point 4 is next. It is also the last point,
  // yet it appears once.
  EXPECT_EQ(at, (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(recorder.MatrixDepth(), 0);
}

TEST(TrajectoryGlyphDetail, TheResolutionGivesFacetsAndSphereDetail) {
  struct SCase {
    int32_t resolution, facets, sphere;
  };
  // Resolutions outside 1 to 100 are held to that range: 0 gives the detail of 1, and 500 that of
  // 100.
  for (const SCase c : {SCase{1, 4, 1}, SCase{10, 6, 2}, SCase{100, 25, 10}, SCase{0, 4, 1}, SCase{500, 25, 10}}) {
    const STrajectoryGlyphDetail d = TrajectoryGlyphDetail(c.resolution);
    EXPECT_EQ(d.facets, c.facets) << c.resolution;
    EXPECT_EQ(d.sphereDetail, c.sphere) << c.resolution;
  }
}

// --- particle-study tables ---

TEST_F(TrajectoryStyles, StudyTablesAreFoundByColumnNameAndBadTablesSkipped) {
  STrajectoryTable good;
  good.rows = 3;
  good.columns = {L"particle x-coord", L"Particle Y-coord", L"Particle Z-coord", L"Particle X-coord"};
  // The values lie column after column, three rows each: the nines belong to the first column and
  // 1, 2, 3 to the last. A drawing from the wrong X column would therefore show nines.
  good.values = {9, 9, 9, 0, 0, 0, 0, 0, 0, 1, 2, 3};  // the last X column wins
  good.flags = {1, 1, 1};
  STrajectoryTable noFlags = good;
  noFlags.flags.clear();
  STrajectoryTable oneRow = good;
  oneRow.rows = 1;
  SStudyTrajectoryDraw draw;
  draw.xName = L"Particle X-coord";
  draw.yName = L"Particle Y-coord";
  draw.zName = L"Particle Z-coord";
  draw.look.style = kTrajectoryLines;
  GLRecorder recorder;
  // The answer counts the tables drawn. The one without flags and the one with a single row, which
  // cannot make a line, are passed over without stopping the rest.
  EXPECT_EQ(DrawStudyTrajectories({good, noFlags, oneRow}, draw), 1);
  const auto vertices = recorder.Vertices();
  ASSERT_EQ(vertices.size(), 3u);
  EXPECT_EQ(vertices[0][0], 1.0);
  EXPECT_EQ(vertices[2][0], 3.0);
  EXPECT_EQ(good.FindColumn(L"nothing"), -1);
}

}  // namespace
