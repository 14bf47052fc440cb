// The stand-in host's sketches: "sketches" of project.json read (and bad
// entries refused with the field), written back unchanged, and served
// through the sketch interface as the records of 7, 11, 20 and 16 doubles,
// the B-spline parameters and the plane's transform.
#include "host/cad/host_sketch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/addin/project_file.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "platform/com/comobj.h"

namespace {

// The sample makes later checks tell: the plane's x axis has length 2, so it must be taken as a
// direction only, the two lines stand apart among other kinds, and points come with both two and
// three coordinates.
const char* kProject = R"({"version": 1, "model": "m.step", "sketches": [
  {"name": "axis", "plane": {"origin": [0, 0, 0.5], "x": [0, 0, 2], "y": [1, 0, 0]},
   "segments": [{"line": [[0.1, 0], [0.9, 0, 0]]},
                {"arc": {"centre": [0, 0], "start": [1, 0], "end": [0, 1], "direction": -1}},
                {"ellipse": {"centre": [0, 0], "major": [2, 0], "minor": [0, 1], "start": [2, 0], "end": [0, 1]}},
                {"parabola": {"focus": [0, 1], "apex": [0, 0], "start": [-1, 0.25], "end": [1, 0.25]}},
                {"spline": {"degree": 2, "points": [[0, 0], [1, 1], [2, 0]]}},
                {"line": [[2, 2], [3, 3]]}]}]})";

// Drops the parser's own result and leaves the verdict to error, which it clears first so that a
// message from an earlier call cannot linger. Callers have to look at error before they trust the
// project returned.
qvhost::SProjectFile Parse(const std::string& text, std::string* error) {
  qvhost::SProjectFile project;
  error->clear();
  qvhost::ParseProjectFile(text, "project.json", &project, error);
  return project;
}

TEST(HostSketch, TheProjectsSketchesAreReadAndWrittenBack) {
  std::string error;
  const qvhost::SProjectFile project = Parse(kProject, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(project.sketches.size(), 1u);
  const qvhost::SSketch& s = project.sketches[0];
  EXPECT_EQ(s.name, "axis");
  EXPECT_EQ(s.segments.size(), 6u);
  // The sample gives no knots. Degree 2 with three points needs 3 + 2 + 1 = 6 of them, and
  // clamping uses up all six: three zeros and three ones, with none in between.
  EXPECT_EQ(s.segments[4].knots, (std::vector<double>{0, 0, 0, 1, 1, 1})) << "clamped uniform knots by default";
  qvhost::SProjectFile again;
  ASSERT_TRUE(qvhost::ParseProjectFile(qvhost::WriteProjectFile(project), "again", &again, &error)) << error;
  EXPECT_EQ(again.sketches, project.sketches);
}

TEST(HostSketch, BadSketchesAreRefusedWithTheirField) {
  struct SCase {
    const char* sketches;
    // The path expected inside the message, with indexes from zero. A repeated name is charged to
    // the second entry, hence sketches[1].name, and a degree 3 spline with two points to its
    // points.
    const char* field;
  } cases[] = {
      {R"([{"name": "a", "segments": [{"circle": {}}]}])", "sketches[0].segments[0]"},
      {R"([{"name": "a", "segments": [{"line": [[0, 0]]}]}])", "sketches[0].segments[0].line"},
      {R"([{"name": "a", "segments": [{"arc": {"centre": [0, 0], "start": [1, 0]}}]}])",
       "sketches[0].segments[0].arc.end"},
      {R"([{"name": "a", "segments": [{"arc": {"centre": [0, 0], "start": [1, 0], "end": [0, 1], "direction": 0}}]}])",
       "sketches[0].segments[0].arc.direction"},
      {R"([{"name": "a", "segments": [{"spline": {"degree": 3, "points": [[0, 0], [1, 1]]}}]}])",
       "sketches[0].segments[0].spline.points"},
      {R"([{"name": "a", "plane": {"x": [1, 0, 0], "y": [2, 0, 0]}, "segments": []}])", "sketches[0].plane"},
      {R"([{"name": "a", "segments": []}, {"name": "a", "segments": []}])", "sketches[1].name"},
      {R"([{"name": "a"}])", "sketches[0].segments"},
      {R"([{"name": "a", "segments": [], "colour": 1}])", "sketches[0].colour"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.sketches);
    std::string error;
    Parse(std::string(R"({"version": 1, "model": "m.step", "sketches": )") + c.sketches + "}", &error);
    // Looks for the path anywhere in the message, so the wording around it may change. An empty
    // error fails too, so an entry wrongly accepted is caught here.
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
  }
}

TEST(HostSketch, TheSketchInterfaceGivesTheRecordsByKind) {
  std::string error;
  const qvhost::SProjectFile project = Parse(kProject, &error);
  EXPECT_EQ(qv::host::SketchFeatureByName(project.sketches, "none"), nullptr);
  // attach takes over the reference that the lookup returns, without adding one; the object from
  // GetSpecificFeature is handled the same way below.
  auto feature = qv::ComPtr<IUnknown>::attach(qv::host::SketchFeatureByName(project.sketches, "axis"));
  ASSERT_TRUE(feature);
  auto asFeature = feature.as<IHostFeature>();
  ASSERT_TRUE(asFeature);
  IUnknown* object = nullptr;
  ASSERT_EQ(asFeature->GetSpecificFeature(&object), S_OK);
  auto sketch = qv::ComPtr<IUnknown>::attach(object).as<IHostSketch>();
  ASSERT_TRUE(sketch);
  // Pairs of member pointers let one loop drive all four kinds. n is the number of records
  // expected and size the doubles in each; first is the first record, in sketch coordinates with 0
  // as the third one. In the arc's record, start, end and centre follow the leading 1, and the
  // direction -1 comes last.
  struct SKind {
    HRESULT (IHostSketch::*count)(LONG*);
    HRESULT (IHostSketch::*get)(LONG, double*);
    LONG n;
    size_t size;
    std::vector<double> first;
  } kinds[] = {
      {&IHostSketch::GetLineCount, &IHostSketch::GetLines, 2, 7, {1, 0.1, 0, 0, 0.9, 0, 0}},
      {&IHostSketch::GetArcCount, &IHostSketch::GetArcs, 1, 11, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, -1}},
      {&IHostSketch::GetEllipseCount, &IHostSketch::GetEllipses, 1, 20,
       {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1}},
      {&IHostSketch::GetParabolaCount, &IHostSketch::GetParabolas, 1, 16,
       {1, 0, 0, 0, -1, 0.25, 0, 1, 0.25, 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const SKind& k : kinds) {
    // Starts at a value no count can have, so a call that returns S_OK without writing is noticed.
    LONG n = -1;
    ASSERT_EQ((sketch.get()->*k.count)(&n), S_OK);
    ASSERT_EQ(n, k.n);
    std::vector<double> records(k.size * static_cast<size_t>(n));
    ASSERT_EQ((sketch.get()->*k.get)(n, records.data()), S_OK);
    EXPECT_EQ(std::vector<double>(records.begin(), records.begin() + static_cast<long>(k.size)), k.first);
    // The buffer has room for n records only, so the refusal must come before anything is written.
    EXPECT_EQ((sketch.get()->*k.get)(n + 1, records.data()), E_INVALIDARG) << "a count that is not the sketch's";
  }
  LONG splines = 0, size = 0;
  ASSERT_EQ(sketch->GetSplineCount(&splines), S_OK);
  ASSERT_EQ(splines, 1);
  // The first call passes no buffer and only asks for the size; the second passes that size back
  // with room for the values.
  ASSERT_EQ(sketch->GetSplineParameters(0, 0, nullptr, &size), S_OK);
  std::vector<double> values(static_cast<size_t>(size));
  ASSERT_EQ(sketch->GetSplineParameters(0, size, values.data(), &size), S_OK);
  // 18 values: three leading numbers, the six knots, then three points of three coordinates each.
  EXPECT_EQ(values, (std::vector<double>{3, 3, 3, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 2, 0, 0}));
  // The plane x = model z, y = model x: model = sketch x rows + origin,
  // and the transform given takes model points back into the sketch.
  double t[13];
  ASSERT_EQ(sketch->GetTransform(t), S_OK);
  const double model[3] = {0.25, 0.0, 0.5 + 0.75};  // sketch (0.75, 0.25, 0)
  double back[3];
  // A row vector times the 3x3 part in t[0] to t[8], plus the shift in t[9] to t[11]. Taking the
  // origin from the model point leaves (0.25, 0, 0.75); its z becomes sketch x = 0.75 and its x
  // becomes sketch y = 0.25. Had the axis kept its length of 2, the first value would come out
  // different.
  for (int c = 0; c < 3; ++c) back[c] = model[0] * t[c] + model[1] * t[3 + c] + model[2] * t[6 + c] + t[9 + c];
  EXPECT_NEAR(back[0], 0.75, 1e-15);
  EXPECT_NEAR(back[1], 0.25, 1e-15);
  EXPECT_NEAR(back[2], 0.0, 1e-15);
  EXPECT_EQ(t[12], 1.0);
}

}  // namespace
