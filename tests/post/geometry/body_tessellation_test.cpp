// The body-list tessellation, the face triangle lists and the display
// records over a scripted host: the tolerance ladders, the flip, the
// layouts, measuring mode, the journal lines, face identifiers, and the
// facets that are skipped whole.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <gp_Ax2.hxx>
#include <gp_Vec.hxx>

#include "common/runtime/m_alloc.h"
#include "host/cad/host_modeler.h"
#include "platform/win/prompt.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/geometry/CFaceTriangleList.h"
#include "post/geometry/Component.h"
#include "post/geometry/c_arrays.h"
#include "post/render/CTessData.h"
#include "tess_host_fake.h"

namespace {

using namespace tessfake;

// A component of model size 1 with the journal in a folder of its own.
class BodyTessellationTest : public ::testing::Test {
 protected:
  // The journal's folder is named through an environment variable, so it has to be set before a
  // test tessellates. A new folder for each test lets the tests count journal lines from zero.
  // mkdtemp writes the unique name into its argument, so the pattern must be a writable array, not
  // a pointer to a literal.
  void SetUp() override {
    char pattern[] = "/tmp/post_tess_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    setenv("QVPOSTJOURNAL", m_folder.c_str(), 1);
    m_component.m_modelSize = 1.0;
    // The prompt log lives outside the fixture. Without clearing it, prompts from an earlier test
    // would be counted by the test that expects exactly one.
    qv::prompt_clear_log();
  }
  // The variable belongs to the whole process and would otherwise point later code at a folder
  // that is gone.
  void TearDown() override {
    unsetenv("QVPOSTJOURNAL");
    std::filesystem::remove_all(m_folder);
  }
  // Reads the file from its start on each call, so the result is all that was journaled so far in
  // this test. A journal that was not written gives an empty string, hence zero occurrences and
  // not an error.
  std::string Journal() const {
    std::ifstream in(m_folder + "/global_qvpost.txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts substrings, not whole lines. Most patterns therefore end in a newline: "iBody = 0\n"
  // does not match a line that goes on with "; iFace = 1".
  static int Occurrences(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  // Runs the body-list tessellation over the bodies in order.
  void Tessellate(const std::vector<CBody*>& bodies, CTessData* tess, int32_t flip = 0) {
    qvpost::CIndexList list;
    // The list stores bare pointers of unrelated types (bodies here, face records in another
    // test). The cast settles which base's address goes in, and it must be the type the reader
    // takes out.
    for (CBody* b : bodies) list.AddTailPointer(static_cast<IHostModelerBody*>(b));
    // The result is 1 even when a body fails for good or an allocation is refused. Such losses
    // show only in the stored data and the journal.
    EXPECT_EQ(m_component.GetBodyListGeometry2(list, tess, flip), 1);
  }

  CComponent m_component;
  std::string m_folder;
  const double t = 1.0 * 0.025 * 0.01;  // the starting tolerance at model size 1
};

// Compares the tolerances a body was asked with, in order, with factor times t. The size check
// keeps the loop inside both vectors; being an ASSERT in a helper, it leaves only the helper, and
// the calling test runs on.
void ExpectTolerances(const std::vector<double>& seen, const std::vector<double>& factors, double t) {
  ASSERT_EQ(seen.size(), factors.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], factors[i] * t) << "attempt " << i;
}

// A count above 200000 is refused and the tolerance doubled: 250000 at t, 210000 at 2t, then
// 150000 at 4t is taken. The fifth attempt is no longer checked for its count, so the ladder ends
// at 16t even with 250000 facets.
TEST_F(BodyTessellationTest, TooManyFacetsDoubleTheToleranceUntilAccepted) {
  struct SCase {
    const char* name;
    std::vector<LONG> counts;  // the body's facet count per attempt
    std::vector<double> factors;
    int32_t triangles;  // stored
  };
  const SCase cases[] = {
      {"accepted at once", {150000}, {1}, 2},
      {"250000, 210000, 150000", {250000, 210000, 150000}, {1, 2, 4}, 2},
      {"the fifth is taken whatever its count", {250000, 250000, 250000, 250000, 250000}, {1, 2, 4, 8, 16}, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = BodyOf({StripFace(2)});
    // The script changes only the count the body reports; its face keeps two facets, so two
    // triangles are stored in each case. The attempt number indexes the vector unchecked, so a
    // case needs as many counts as attempts.
    data->script = [&c](int attempt) { return SAttempt{true, c.counts[static_cast<size_t>(attempt)]}; };
    qv::ComPtr<CBody> body = qv::ComPtr<CBody>::attach(new CBody(data));
    CTessData tess;
    tess.normalsSwitch = CTessData::kComputeNormals;
    Tessellate({body.get()}, &tess);
    ExpectTolerances(data->tolerances, c.factors, t);
    EXPECT_EQ(tess.nX, 3 * c.triangles);
  }
  // The cases share one journal. They refuse 0, 2 and 4 attempts; the fifth attempt of the last
  // case is accepted and adds no line.
  EXPECT_EQ(Occurrences(Journal(), "count>200000 && iTry<4; iBody = 0\n"), 2 + 4);
}

// A failed attempt doubles the tolerance as a refused count does, the fifth included, and the
// value is not set back between bodies. Attempts at 1, 2, 4, 8 and 16 t therefore leave 32 t as
// the start of the next body.
TEST_F(BodyTessellationTest, ABodyThatAlwaysFailsIsSkippedAfterFiveAttempts) {
  auto failing = BodyOf({StripFace(2)});
  failing->script = [](int) { return SAttempt{false, 0}; };
  auto next = BodyOf({StripFace(3)});
  auto b1 = qv::ComPtr<CBody>::attach(new CBody(failing));
  auto b2 = qv::ComPtr<CBody>::attach(new CBody(next));
  CTessData tess;
  Tessellate({b1.get(), b2.get()}, &tess);
  ExpectTolerances(failing->tolerances, {1, 2, 4, 8, 16}, t);
  ExpectTolerances(next->tolerances, {32}, t);
  EXPECT_EQ(tess.nX, 9) << "the next body is stored";
  const std::string journal = Journal();
  EXPECT_EQ(Occurrences(journal, "pTess->Tessellate Failed or Crashed; iBody = 0\n"), 5);
  EXPECT_EQ(Occurrences(journal, "pTess==NULL; iBody = 0\n"), 1);
  EXPECT_EQ(Occurrences(journal, "Body has no triangles; iBody = 0\n"), 1);
  EXPECT_NE(journal.find("GetBodyListGeometry2 "), std::string::npos) << "the timing line";
}

// Failing to create the object is journaled with the same line as a failed tessellation and uses
// up the same five attempts. The body behind it must still be stored, which gives the three
// vertices of its one facet.
TEST_F(BodyTessellationTest, ABodyWithoutTessellationObjectIsAskedAtMostFiveTimes) {
  auto data = BodyOf({StripFace(1)});
  data->createFails = true;
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  auto next = BodyOf({StripFace(1)});
  auto b2 = qv::ComPtr<CBody>::attach(new CBody(next));
  CTessData tess;
  Tessellate({body.get(), b2.get()}, &tess);
  EXPECT_EQ(Occurrences(Journal(), "pTess->Tessellate Failed or Crashed; iBody = 0\n"), 5);
  EXPECT_EQ(tess.nX, 3);
}

// Turning a triangle over means storing its vertices last to first, so place k holds vertex 2 - k,
// and changing the sign of the normals. Both must happen together, or the winding and the normals
// would point to opposite sides.
TEST_F(BodyTessellationTest, FlipTurnsTrianglesOverAndNegatesNormals) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  SFace face;
  face.facets.push_back(Triangle(a, b, c));
  face.facets[0].normal[1][0] = 0.5;  // tell the vertices' normals apart
  for (int flip : {0, 1}) {
    for (int layout : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "flip " << flip << " per triangle " << layout);
      auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({face})));
      CTessData tess;
      tess.normalsSwitch = CTessData::kComputeNormals;
      tess.normalLayout = layout;
      Tessellate({body.get()}, &tess, flip);
      ASSERT_EQ(tess.nX, 3);
      const double* order[3] = {a, b, c};
      for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d) EXPECT_EQ(tess.X[3 * k + d], order[flip ? 2 - k : k][d]);
      const float sign = flip ? -1.0f : 1.0f;
      // Vertex b is in the middle in either order, so its 0.5 stays at index 3 and only changes
      // sign. Index 6 is the x of the last vertex's normal; a flipped zero is -0.0f, which
      // compares equal to 0.0f.
      if (layout == 0) {
        EXPECT_EQ(tess.N[2], sign);
        EXPECT_EQ(tess.N[3], sign * 0.5f) << "the middle vertex keeps its normal";
        EXPECT_EQ(tess.N[6], 0.0f);
      } else {
        // One normal per triangle is the mean of the three: x is (0 + 0.5 + 0) / 3, about 0.167,
        // and z is (1 + 1 + 1) / 3 = 1. The mean is not scaled back to unit length.
        EXPECT_FLOAT_EQ(tess.N[0], sign * 0.5f / 3.0f);
        EXPECT_FLOAT_EQ(tess.N[2], sign);
      }
    }
  }
}

// Two facets of three vertices over two calls give 12 vertices but only four normals. The normals
// need a write position of their own, a third of the vertex position; restarting it or using the
// vertex count would leave triangles 2 and 3 without theirs.
TEST_F(BodyTessellationTest, ASecondCallAppendsAndPerTriangleNormalsContinue) {
  auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({StripFace(2, 1.0)})));
  CTessData tess;
  tess.normalsSwitch = CTessData::kComputeNormals;
  tess.normalLayout = 1;
  Tessellate({body.get()}, &tess);
  Tessellate({body.get()}, &tess);
  ASSERT_EQ(tess.nX, 12);
  for (int tri = 0; tri < 4; ++tri) EXPECT_FLOAT_EQ(tess.N[3 * tri + 2], 1.0f) << tri;
  EXPECT_EQ(tess.X[3 * 6], 0.0f) << "the second call starts over the same faces after the first";
}

// Three points on the edge make two segments, while the face's one facet is read back from the
// double precision array.
TEST_F(BodyTessellationTest, DoublePrecisionAndTheEdgesOfTheBody) {
  auto data = BodyOf({StripFace(1)});
  SEdge edge;
  edge.values = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  data->edges.push_back(edge);
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CTessData tess;
  tess.precisionSwitch = 1;
  tess.edgesSwitch = 1;
  Tessellate({body.get()}, &tess);
  ASSERT_EQ(tess.nX, 3);
  ASSERT_NE(tess.Xd, nullptr);
  EXPECT_EQ(tess.Xd[3], 1.0);
  EXPECT_EQ(tess.nL, 2);
}

// The first vertex of facet i in the strip has x = i. Index 9 starts the second stored triangle,
// so a 2 there shows that facet 2 moved up and facet 1 left no gap.
TEST_F(BodyTessellationTest, AFacetThatIsNotATriangleIsShownAndSkipped) {
  SFace face = StripFace(3);
  face.facets[1].fins = 4;
  auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({face})));
  CTessData tess;
  Tessellate({body.get()}, &tess);
  EXPECT_EQ(tess.nX, 6);
  EXPECT_EQ(tess.X[3 * 3], 2.0f) << "the third facet follows the first";
  const auto prompts = qv::prompt_log();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, L"fin_count=4");
}

// The failure comes at the second vertex, when the first has already been read. If that first
// vertex stayed in the arrays, later vertices would slip out of their triples. Indexes 9 and 12
// are the x of the first two vertices of facet 2, which are 2 and 3.
TEST_F(BodyTessellationTest, AFacetWhoseVertexCannotBeReadIsDroppedWhole) {
  SFace face = StripFace(3);
  face.facets[1].failSecondVertex = true;
  auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({face})));
  CTessData tess;
  tess.normalsSwitch = CTessData::kComputeNormals;
  Tessellate({body.get()}, &tess);
  ASSERT_EQ(tess.nX, 6) << "positions stay in triples";
  EXPECT_EQ(tess.X[9], 2.0f);
  EXPECT_EQ(tess.X[12], 3.0f);
}

// The coarse body refuses 300000 facets at t and 2t and is accepted at 4t, while the fine one is
// accepted at t. The recorded value is the larger, 4t, so that one tolerance suits both bodies in
// the fixed pass.
TEST_F(BodyTessellationTest, MeasuringModeStoresNothingAndRecordsTheLargestTolerance) {
  auto fine = BodyOf({StripFace(1)});
  auto coarse = BodyOf({StripFace(1)});
  coarse->script = [](int attempt) { return SAttempt{true, attempt < 2 ? 300000 : 10}; };
  auto b1 = qv::ComPtr<CBody>::attach(new CBody(fine));
  auto b2 = qv::ComPtr<CBody>::attach(new CBody(coarse));
  m_component.m_tessToleranceMode = 1;
  CTessData tess;
  Tessellate({b1.get(), b2.get()}, &tess);
  EXPECT_EQ(tess.nX, 0);
  EXPECT_DOUBLE_EQ(m_component.m_tessRecordedTolerance, 4 * t);
  const std::string journal = Journal();
  EXPECT_EQ(Occurrences(journal, "Body has no triangles; iBody = 0\n"), 2) << "neither body uses up its number";
  // The fixed pass starts every body from the recorded tolerance.
  m_component.m_tessToleranceMode = 2;
  // The fake adds to this list across calls; it is emptied so that the fixed pass is compared
  // alone. This body was content with t before, so a 4 now can only come from the recorded
  // tolerance.
  fine->tolerances.clear();
  Tessellate({b1.get()}, &tess);
  ExpectTolerances(fine->tolerances, {4}, t);
}

// Mode 0 gives 0.00025 at model size 1, mode 2 takes the given 0.125 unscaled, and mode 1 gives
// about 1.732 * 0.00025 = 0.000433. The fake accepts at once, so the single recorded tolerance is
// the starting one.
TEST_F(BodyTessellationTest, ToleranceModes) {
  struct SCase {
    const char* name;
    int32_t mode;
    double given;
    double expected;
  };
  const SCase cases[] = {
      {"from the model size", 0, 0.0, 1.0 * 0.025 * 0.01},
      {"given", 2, 0.125, 0.125},
      // box (0, 0, 0)-(1, 1, 1): diagonal sqrt 3
      {"from the body's box", 1, 0.0, std::sqrt(3.0) * 0.025 / 100.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = BodyOf({StripFace(1)});
    auto body = qv::ComPtr<CBody>::attach(new CBody(data));
    CTessData tess;
    tess.toleranceMode = c.mode;
    tess.tolerance = c.given;
    Tessellate({body.get()}, &tess);
    ASSERT_EQ(data->tolerances.size(), 1u);
    EXPECT_DOUBLE_EQ(data->tolerances[0], c.expected);
  }
}

// The second argument of StripFace decides whether a face has a normal of its own: 1.0 gives one,
// 0.0 none. The first face goes to the flat arrays with 2 * 3 vertices; the other two become
// blocks in face order with 3 * 3 and 1 * 3.
TEST_F(BodyTessellationTest, BlocksHoldTheFacesWithoutAFaceNormal) {
  auto data = BodyOf({StripFace(2, 1.0), StripFace(3, 0.0), StripFace(1, 0.0)});
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CTessData tess;
  tess.curvedFaceSwitch = 1;
  tess.normalsSwitch = CTessData::kComputeNormals;
  Tessellate({body.get()}, &tess);
  EXPECT_EQ(tess.nX, 6) << "the flat face in the flat arrays";
  ASSERT_EQ(tess.nPolylines, 2);
  EXPECT_EQ(tess.groupLengths[0], 9);
  EXPECT_EQ(tess.groupLengths[1], 3);
  EXPECT_EQ(tess.groupPoints[0][3 * 4], 2.0f) << "facet 1, vertex 1 at place 3 i + k";
  EXPECT_EQ(Occurrences(Journal(), "Face has no triangles; iBody = 0; iFace = 1\n"), 1);
}

TEST_F(BodyTessellationTest, FaceRecordsCarryTheBodyRecordsIndexes) {
  auto data = BodyOf({StripFace(2, 1.0), StripFace(1, 0.0), SFace{}});
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CFaceRecord record;
  record.entity = static_cast<IHostModelerBody*>(body.get());
  // The record releases its entity when it is destroyed, so it needs a reference of its own beside
  // the one held by the smart pointer.
  record.entity->AddRef();
  record.indexes.Add(7);
  record.indexes.Add(9);
  qvpost::CIndexList records;
  records.AddTailPointer(&record);
  CTessData flat;
  // The switch still has its default here. The walk by face answers 0 and adds no face unless a
  // layout that keeps faces apart is chosen, as with 2 below.
  EXPECT_EQ(m_component.GetBodyListGeometryByFace(records, &flat, 0), 0) << "layout 0";
  EXPECT_EQ(flat.GetFaceCount(), 0);
  CTessData tess;
  tess.curvedFaceSwitch = 2;
  tess.normalsSwitch = CTessData::kComputeNormals;
  EXPECT_EQ(m_component.GetBodyListGeometryByFace(records, &tess, 0), 1);
  ASSERT_EQ(tess.GetFaceCount(), 2) << "the face without facets has no record";
  const CFaceGeometry* planar = tess.GetFace(0);
  EXPECT_EQ(planar->hasFaceNormal, 1);
  EXPECT_EQ(planar->normal[2], 1.0f);
  EXPECT_EQ(planar->nVertices, 6);
  // A planar face carries a single normal for the whole face and so has no normal array; the
  // curved face below is the reverse.
  EXPECT_EQ(planar->normals, nullptr);
  ASSERT_EQ(planar->indexes.GetCount(), 2);
  EXPECT_EQ(planar->indexes[1], 9);
  const CFaceGeometry* curved = tess.GetFace(1);
  EXPECT_EQ(curved->hasFaceNormal, 0);
  ASSERT_NE(curved->normals, nullptr);
  EXPECT_EQ(curved->normals[2], 1.0f);
}

// ---- face triangle lists ----

TEST_F(BodyTessellationTest, FaceTriangleListsCoarsenByFive) {
  struct SCase {
    const char* name;
    std::vector<LONG> counts;
    std::vector<double> factors;
  };
  const SCase cases[] = {
      {"300000 once", {300000, 300000}, {1, 5}},
      {"500000 four times", {500000, 500000, 500000, 500000, 500000}, {1, 5, 25, 125, 625}},
  };
  const double t0 = 1.0 * 0.005 * 0.01;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = BodyOf({StripFace(1)});
    data->script = [&c](int attempt) { return SAttempt{true, c.counts[static_cast<size_t>(attempt)]}; };
    auto body = qv::ComPtr<CBody>::attach(new CBody(data));
    CFaceTriangleList list;
    EXPECT_EQ(m_component.GetBodyFaceTriangles(body.get(), &list), 1);
    ExpectTolerances(data->tolerances, c.factors, t0);
    // The list reports the tolerance of the attempt that was taken, not the one the ladder began
    // with.
    EXPECT_DOUBLE_EQ(list.tolerance, c.factors.back() * t0);
  }
  auto failing = BodyOf({StripFace(1)});
  failing->script = [](int) { return SAttempt{false, 0}; };
  auto body = qv::ComPtr<CBody>::attach(new CBody(failing));
  CFaceTriangleList list;
  // Unlike the body list, which skips a failing body and still answers 1, this call answers 0
  // after five attempts and adds no record.
  EXPECT_EQ(m_component.GetBodyFaceTriangles(body.get(), &list), 0);
  EXPECT_EQ(failing->tolerances.size(), 5u);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BodyTessellationTest, OneRecordPerFaceAndNormalsStayWithTheirTriangles) {
  SFace first = StripFace(3);
  first.facets[1].failSecondVertex = true;
  // The mean is (3 + 0 + 0) / 3 = 1. Facet 1 is dropped, so this normal belongs at index 3, second
  // among the stored triangles; written by facet number it would land at index 6.
  first.facets[2].normal[0][0] = 3.0;  // the third triangle's mean normal has x = 1
  auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({first, SFace{}, StripFace(1)})));
  CFaceTriangleList list;
  list.normalKind = 1;
  EXPECT_EQ(m_component.GetBodyFaceTriangles(body.get(), &list), 1);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0]->nVertices, 6);
  EXPECT_FLOAT_EQ(list[0]->normals[3], 1.0f) << "the second stored triangle's normal";
  // The face without facets still takes up a record with its face set, so a place in the list
  // equals the place of the face in the body. The journal counts faces from one, so its "Face 2"
  // is this entry.
  EXPECT_EQ(list[1]->nVertices, 0);
  EXPECT_EQ(list[2]->nVertices, 3);
  EXPECT_NE(list[1]->face, nullptr);
  EXPECT_EQ(Occurrences(Journal(), "Error: Face 2 doesn't have tesselation\n"), 1);
}

// ---- display records ----

TEST_F(BodyTessellationTest, FaceIdentifiersByTransparency) {
  SFace clear = StripFace(1), seen = StripFace(1, 0.0), plain = StripFace(1);
  clear.hasAppearance = true;
  seen.hasAppearance = true;
  // A value of 0.5 at place 7 of the appearance is what sends this face to the transparent list.
  seen.appearance[7] = 0.5;
  auto data = BodyOf({clear, seen, plain});
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CFaceDisplayRecordList opaque, transparent;
  EXPECT_EQ(m_component.CreateFaceDisplayRecords(body.get(), nullptr, &opaque, &transparent, 0), 1);
  ASSERT_EQ(opaque.GetCount(), 2);
  ASSERT_EQ(transparent.GetCount(), 1);
  EXPECT_EQ(opaque.GetAt(0)->id, 200000);
  // Each list numbers its own records: opaque from 200000, transparent from 700000. The third face
  // therefore gets 200001, as the transparent face between them uses no opaque number.
  EXPECT_EQ(opaque.GetAt(1)->id, 200001);
  EXPECT_EQ(transparent.GetAt(0)->id, 700000);
  // The identifier is also set as the tag of the host's face, which ties the face to its display
  // record.
  EXPECT_EQ(data->faces[1].tag, 700000);
  EXPECT_EQ(data->faces[2].tag, 200001);
  EXPECT_EQ(opaque.GetAt(0)->faceOwnAppearance, 1);
  EXPECT_EQ(opaque.GetAt(1)->faceOwnAppearance, 0);
  EXPECT_FLOAT_EQ(transparent.GetAt(0)->appearance[7], 0.5f);

  EXPECT_EQ(m_component.TessellateDisplayBody(body.get(), &opaque, &transparent), 1);
  const CTessData& flat = opaque.GetAt(0)->triangles;
  EXPECT_EQ(flat.nX, 3);
  EXPECT_EQ(flat.nPolylines, 1) << "a face normal gives per-triangle normals";
  const CTessData& curved = transparent.GetAt(0)->triangles;
  EXPECT_EQ(curved.nX, 3);
  EXPECT_EQ(curved.nPolylines, 0);
  EXPECT_EQ(curved.N[8], 1.0f) << "per-vertex normals";
  EXPECT_EQ(m_component.TessellateDisplayBody(nullptr, &opaque, &transparent), 0);
}

TEST_F(BodyTessellationTest, OpaqueIdentifiersStopBeforeTheTransparentRange) {
  auto body = qv::ComPtr<CBody>::attach(new CBody(BodyOf({StripFace(1), StripFace(1)})));
  CFaceDisplayRecordList opaque, transparent;
  auto last = std::make_unique<CFaceDisplayRecord>();
  // Numbering goes on from the identifiers already in the list. The next one would be 700000, the
  // first transparent number, so both faces are refused with a journal line each and get no
  // record.
  last->id = 699999;
  opaque.Append(std::move(last));
  m_component.CreateFaceDisplayRecords(body.get(), nullptr, &opaque, &transparent, 0);
  EXPECT_EQ(opaque.GetCount(), 1);
  EXPECT_EQ(transparent.GetCount(), 0) << "nothing is tagged as transparent";
  EXPECT_EQ(Occurrences(Journal(), "Face display identifier out of range"), 2);
}

TEST_F(BodyTessellationTest, IndexedFacesKeepEachVertexOnce) {
  // Every fin of the fake starts at a vertex of its own.
  auto data = BodyOf({StripFace(2)});
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CFaceDisplayRecordList records;
  // One list serves as the opaque and the transparent one, so the records of a body end up
  // together whatever their appearance.
  m_component.CreateFaceDisplayRecords(body.get(), nullptr, &records, &records, 0);
  EXPECT_EQ(m_component.TessellateIndexedFaces(body.get(), &records), 1);
  const CTessData& mesh = records.GetAt(0)->triangles;
  EXPECT_EQ(mesh.nL, 6);
  EXPECT_EQ(mesh.nX, 6);
  // In an indexed mesh this array holds vertex indexes, one per triangle corner. No vertices
  // coincide here, so the sixth corner refers to vertex 5.
  EXPECT_EQ(mesh.groupLengths[5], 5);
}

// ---- edges and measures ----

TEST_F(BodyTessellationTest, EdgeSegments) {
  struct SCase {
    const char* name;
    std::vector<double> values;
    int32_t segments;
  };
  const SCase cases[] = {
      {"five points", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, 4},
      {"no values: start to end", {}, 1},
      {"one point: no segment", {5, 5, 5}, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = BodyOf({});
    SEdge edge;
    edge.end[0] = 9.0;
    edge.values = c.values;
    SEdge after;
    after.values = {0, 0, 0, 0, 1, 0};
    data->edges = {edge, after};
    auto body = qv::ComPtr<CBody>::attach(new CBody(data));
    float* segments = nullptr;
    int32_t count = 0;
    EXPECT_EQ(CComponent::GetBodyEdgeSegments(body.get(), &segments, &count), 1);
    ASSERT_EQ(count, c.segments + 1);
    // A segment is six floats, start then end, so last[4] is the y of the end point. The second
    // edge runs from (0, 0, 0) to (0, 1, 0); a wrong count for the first edge would shift it.
    const float* last = segments + 6 * c.segments;
    EXPECT_EQ(last[4], 1.0f) << "the following edge's segment keeps its pair";
    if (c.values.empty()) {
      EXPECT_EQ(segments[3], 9.0f);
    }
    // The array is allocated for the caller, who has to free it, once per case here.
    m_free(&segments);
  }
  auto none = qv::ComPtr<CBody>::attach(new CBody(BodyOf({})));
  float* segments = nullptr;
  int32_t count = 3;
  EXPECT_EQ(CComponent::GetBodyEdgeSegments(none.get(), &segments, &count), 1);
  EXPECT_EQ(count, 3) << "a body without edges changes nothing";
}

// The tolerance depends on the edge's length: 2.0 gives 0.0006, and a length of zero falls back to
// 0.001, since a tolerance of zero could not be met on a curve.
TEST_F(BodyTessellationTest, EdgePolylineTolerance) {
  struct SCase {
    double length;
    double tolerance;
  };
  for (const SCase& c : {SCase{2.0, 0.0006}, SCase{0.0, 0.001}}) {
    SEdge data;
    data.length = c.length;
    data.end[0] = 1.0;
    auto edge = qv::ComPtr<CEdge>::attach(new CEdge(data));
    // The record of requested tolerances is static and shared by all curves, so it is emptied
    // before each case.
    CCurve::chords.clear();
    double* points = nullptr;
    int32_t count = 0;
    // Preset to -1 so that the zero-length case proves the length was written and not just left
    // alone.
    double length = -1.0;
    EXPECT_EQ(CComponent::GetEdgePolylineDefault(edge.get(), &points, &count, &length), 1);
    ASSERT_EQ(CCurve::chords.size(), 1u);
    EXPECT_DOUBLE_EQ(CCurve::chords[0], c.tolerance);
    EXPECT_EQ(count, 2) << "no values: the two ends";
    EXPECT_EQ(points[3], 1.0);
    EXPECT_EQ(length, c.length);
    m_free(&points);
  }
  double* points = nullptr;
  int32_t count = 5;
  double length = 1.0;
  // Without an edge the call answers 0 and clears the count and the length, which were preset to 5
  // and 1.
  EXPECT_EQ(CComponent::GetEdgePolylineDefault(nullptr, &points, &count, &length), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(length, 0.0);
}

TEST_F(BodyTessellationTest, AreaAndMergedBox) {
  SFace a, b;
  a.area = 1.5;
  b.area = 2.0;
  auto first = BodyOf({a, b});
  auto second = BodyOf({a});
  // A body's box is its low corner followed by its high corner: (-1, 0.5, 0) and (0.5, 2, 3). The
  // first body keeps the default box (0, 0, 0)-(1, 1, 1).
  const double box2[6] = {-1, 0.5, 0, 0.5, 2, 3};
  std::copy(box2, box2 + 6, second->box);
  auto b1 = qv::ComPtr<CBody>::attach(new CBody(first));
  auto b2 = qv::ComPtr<CBody>::attach(new CBody(second));
  qvpost::CIndexList list;
  list.AddTailPointer(static_cast<IHostModelerBody*>(b1.get()));
  list.AddTailPointer(static_cast<IHostModelerBody*>(b2.get()));
  double area = 0.0;
  double box[6] = {};
  EXPECT_EQ(CComponent::GetBodyListAreaAndBox(list, &area, box), 1);
  EXPECT_EQ(area, 5.0);
  // The merged box is ordered by axis, low and high of x, then y, then z. For y, the lows 0 and
  // 0.5 give 0 and the highs 1 and 2 give 2. The area is 1.5 + 2.0 + 1.5 = 5.
  const double expected[6] = {-1, 1, 0, 2, 0, 3};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
}

}  // namespace

// ---- real bodies of the stand-in host ----

namespace shapes {

// The volume is the sum over the bodies, so the hollow box has 8 - 1 = 7 and the two-body part 1 +
// 2 = 3. The planar flag says whether triangles can match the shape exactly.
struct SShape {
  const char* name;
  std::vector<TopoDS_Shape> bodies;
  double volume;
  bool planar;
};

TopoDS_Shape Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

std::vector<SShape> Shapes() {
  return {
      {"unit cube", {Box(0, 0, 0, 1, 1, 1)}, 1.0, true},
      {"cylinder", {BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape()},
       M_PI * 0.25 * 2.0, false},
      {"hollow box", {BRepAlgoAPI_Cut(Box(0, 0, 0, 2, 2, 2), Box(0.5, 0.5, 0.5, 1.5, 1.5, 1.5)).Shape()}, 7.0, true},
      {"two-body part", {Box(0, 0, 0, 1, 1, 1), Box(2, 0, 0, 3, 2, 1)}, 3.0, true},
  };
}

using STriangle = std::array<double, 9>;

// Every triangle of the buffer, the flat arrays (float64) first, then the
// blocks (float32).
std::vector<STriangle> Triangles(const CTessData& tess) {
  std::vector<STriangle> out;
  // Generic because the flat positions are doubles and the blocks floats. The loop condition
  // leaves out an incomplete last triangle and does not touch the pointer when there are no
  // vertices.
  auto take = [&out](const auto* p, int32_t vertices) {
    for (int32_t v = 0; v + 2 < vertices; v += 3) {
      STriangle t;
      std::copy(p + 3 * v, p + 3 * v + 9, t.begin());
      out.push_back(t);
    }
  };
  take(tess.Xd, tess.nX);
  for (int32_t g = 0; g < tess.nPolylines; ++g) take(tess.groupPoints[g], tess.groupLengths[g]);
  return out;
}

// Adds half the cross product's length for the area and the signed tetrahedron to the origin for
// the volume. For the unit cube, a triangle on x = 1 adds 1 * 1 / 6; the three faces away from the
// origin have six such triangles, giving 1. The volume holds only for a closed surface and is
// positive when the triangles face out.
void Sums(const std::vector<STriangle>& triangles, double* area, double* volume) {
  *area = *volume = 0.0;
  for (const auto& t : triangles) {
    const gp_Vec a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
    const gp_Vec cross = (b - a).Crossed(c - a);
    *area += 0.5 * cross.Magnitude();
    *volume += ((a + b + c) / 3.0).Dot(cross) / 6.0;
  }
}

}  // namespace shapes

TEST_F(BodyTessellationTest, ShapesTessellateToTheirAreaAndVolumeFacingOut) {
  for (const shapes::SShape& shape : shapes::Shapes()) {
    Bnd_Box bounds;
    double area = 0.0;
    std::vector<qv::ComPtr<IHostModelerBody>> bodies;
    for (const TopoDS_Shape& s : shape.bodies) BRepBndLib::Add(s, bounds);
    const double size = std::sqrt(bounds.SquareExtent());
    for (const TopoDS_Shape& s : shape.bodies) {
      GProp_GProps props;
      BRepGProp::SurfaceProperties(s, props);
      area += props.Mass();
      bodies.push_back(qv::ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(s, size)));
    }
    qvpost::CIndexList list;
    for (const auto& b : bodies) list.AddTailPointer(b.get());
    m_component.m_modelSize = size;
    // Flat faces are met up to rounding. The cylinder's facets only approach the curved wall, so
    // its area and volume get half a percent.
    const double relative = shape.planar ? 1e-9 : 5e-3;
    for (int32_t layout : {0, 1}) {
      for (int32_t mode : {0, 1, 2}) {
        std::vector<shapes::STriangle> unflipped;
        for (int32_t flip : {0, 1}) {
          SCOPED_TRACE(testing::Message() << shape.name << " layout " << layout << " mode " << mode << " flip " << flip);
          // A new object for each run, since a second call would append to the triangles of the
          // first. Double precision is needed because the triangles are read back from that array.
          CTessData tess;
          tess.curvedFaceSwitch = layout;
          tess.normalsSwitch = CTessData::kComputeNormals;
          tess.precisionSwitch = 1;
          tess.toleranceMode = mode;
          tess.tolerance = size * 0.001;
          EXPECT_EQ(m_component.GetBodyListGeometry2(list, &tess, flip), 1);
          const auto triangles = shapes::Triangles(tess);
          if (shape.planar) {
            // Two triangles on each of six faces make 12 per box. The volume of 7 picks out the
            // hollow box, whose cavity adds six more faces.
            EXPECT_EQ(triangles.size(), 12u * shape.bodies.size() + (shape.volume == 7.0 ? 12u : 0u));
          }
          if (layout == 1 && !shape.planar) {
            EXPECT_GT(tess.nPolylines, 0) << "the curved wall goes to a block";
          }
          double a = 0.0, v = 0.0;
          shapes::Sums(triangles, &a, &v);
          EXPECT_NEAR(a, area, relative * area);
          EXPECT_NEAR(flip ? -v : v, shape.volume, relative * shape.volume);
          EXPECT_GT(flip ? -v : v, 0.0);
          // The unflipped run must come first: its triangles are kept and the flipped run is
          // compared with them one by one, vertex k against vertex 2 - k.
          if (!flip) {
            unflipped = triangles;
            continue;
          }
          ASSERT_EQ(triangles.size(), unflipped.size());
          for (size_t i = 0; i < triangles.size(); ++i)
            for (int k = 0; k < 3; ++k)
              for (int d = 0; d < 3; ++d) ASSERT_EQ(triangles[i][3 * k + d], unflipped[i][3 * (2 - k) + d]) << i;
        }
      }
    }
  }
}

// Adjacent triangles share corners in the indexed form, so a rectangular face needs four vertices
// and six indexes. The display form repeats them and has six vertices. The size given is the
// diagonal, sqrt(1 + 4 + 9).
TEST_F(BodyTessellationTest, ExportMeshesShareTheVerticesOfAFace) {
  const TopoDS_Shape box = shapes::Box(0, 0, 0, 1, 2, 3);
  auto body = qv::ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(box, std::sqrt(14.0)));
  m_component.m_modelSize = std::sqrt(14.0);
  CFaceDisplayRecordList records;
  m_component.CreateFaceDisplayRecords(body.get(), nullptr, &records, &records, 0);
  ASSERT_EQ(records.GetCount(), 6);
  EXPECT_EQ(m_component.TessellateIndexedFaces(body.get(), &records), 1);
  for (int32_t i = 0; i < records.GetCount(); ++i) {
    const CTessData& mesh = records.GetAt(i)->triangles;
    EXPECT_EQ(mesh.nX, 4) << i;
    EXPECT_EQ(mesh.nL, 6) << i;
  }
  CFaceDisplayRecordList opaque, transparent;
  m_component.CreateFaceDisplayRecords(body.get(), nullptr, &opaque, &transparent, 0);
  EXPECT_EQ(m_component.TessellateDisplayBody(body.get(), &opaque, &transparent), 1);
  for (int32_t i = 0; i < opaque.GetCount(); ++i) {
    EXPECT_EQ(opaque.GetAt(i)->triangles.nX, 6) << i;
    // This stays 1 for two triangles, so it marks the normal layout and does not count the
    // normals.
    EXPECT_EQ(opaque.GetAt(i)->triangles.nPolylines, 1) << "flat faces: one normal per triangle";
  }
}

TEST_F(BodyTessellationTest, AllocationFaultsLoseTrianglesButNeverSplitThem) {
  // Flat and curved faces, edges, per-triangle and per-vertex normals: every
  // tracked allocation of the walk fails once in turn.
  auto data = BodyOf({StripFace(3, 1.0), StripFace(2, 0.0), StripFace(4, 1.0)});
  SEdge edge;
  edge.values = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  data->edges = {edge, edge};
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CFaceRecord record;
  record.entity = static_cast<IHostModelerBody*>(body.get());
  record.entity->AddRef();
  record.indexes.Add(1);
  for (int32_t layout : {0, 1, 2}) {
    for (int32_t perTriangle : {0, 1}) {
      // Starts above the largest possible result, 27, so that the first run already lowers it.
      int32_t fewest = 1000;
      for (int32_t skip = 0; skip < 40; ++skip) {
        SCOPED_TRACE(testing::Message() << "layout " << layout << " per triangle " << perTriangle << " skip " << skip);
        CTessData tess;
        tess.curvedFaceSwitch = layout;
        tess.normalsSwitch = CTessData::kComputeNormals;
        tess.normalLayout = perTriangle;
        tess.edgesSwitch = 1;
        // Armed only after the output object is set up and disarmed before the checks, so the
        // faults fall within the walk.
        m_alloc_fail_after(skip);
        if (layout == 2) {
          qvpost::CIndexList records;
          records.AddTailPointer(&record);
          EXPECT_EQ(m_component.GetBodyListGeometryByFace(records, &tess, 0), 1);
        } else {
          Tessellate({body.get()}, &tess);
        }
        m_alloc_fail_after(-1);
        EXPECT_EQ(tess.nX % 3, 0);
        // The upper bounds are the results without a fault: nine facets give 27 vertices in layout
        // 0; in layout 1 the curved face's two go to a block, leaving 21; layout 2 fills no flat
        // arrays. Two edges of three points give at most four segments.
        EXPECT_LE(tess.nX, layout == 1 ? 21 : layout == 0 ? 27 : 0);
        EXPECT_LE(tess.GetFaceCount(), 3);
        for (int32_t f = 0; f < tess.GetFaceCount(); ++f) EXPECT_EQ(tess.GetFace(f)->nVertices % 3, 0);
        EXPECT_LE(tess.nL, 4);
        fewest = std::min(fewest, layout == 2 ? tess.GetFaceCount() : tess.nX);
      }
      // Without this check the bounds above would also pass if no injected fault ever hit the
      // walk.
      EXPECT_LT(fewest, layout == 2 ? 3 : layout == 1 ? 21 : 27) << "the faults reach the walk's arrays";
    }
  }
}

// The body reports one facet while its faces hold 3 + 4, so arrays sized by the body's count alone
// would be too small. The checks read the last vertex of the seventh triangle and the z of its
// normal.
TEST_F(BodyTessellationTest, FacesWithMoreFacetsThanTheBodyCountStillFit) {
  // A host whose body count is below the sum of its faces' counts.
  auto data = BodyOf({StripFace(3), StripFace(4)});
  data->script = [](int) { return SAttempt{true, 1}; };
  auto body = qv::ComPtr<CBody>::attach(new CBody(data));
  CTessData tess;
  tess.normalsSwitch = CTessData::kComputeNormals;
  tess.normalLayout = 1;
  Tessellate({body.get()}, &tess);
  EXPECT_EQ(tess.nX, 21);
  EXPECT_EQ(tess.X[3 * 20], 3.0f);
  EXPECT_EQ(tess.N[3 * 6 + 2], 1.0f);
}
