// The document's utility slots: the domain clamp, batch mode, the record's
// flag and the pass-through call to the project.
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;
using qvtest::FakeProject;

// The fake project's domain box: x in [-1, 1], y in [-2, 2], z in [-3, 3].
struct ClampCase {
  // The name is only a label for SCOPED_TRACE. One row serves both clamp methods, and `moved`
  // gives their two different answers.
  const char* name;
  double in[3];
  double out[3];
  bool moved;
};

// The expected values are compared bit for bit, so the factors have to be the single-precision
// 0.1f and 0.9f widened to double. Plain 0.1 and 0.9 differ in the low digits and would fail
// EXPECT_EQ.
const double kLow = static_cast<double>(0.1f);
const double kHigh = static_cast<double>(0.9f);

// A coordinate on a bound counts as inside. One below its range goes to a tenth of the way in, one
// above to nine tenths: y = 2.5 in [-2, 2] becomes -2 + 0.9 * 4 = 1.6. Coordinates inside their
// own range stay, even when another axis moves.
const ClampCase kClamps[] = {
    {"inside", {0.5, -1.0, 2.0}, {0.5, -1.0, 2.0}, false},
    {"on the bounds", {-1.0, 2.0, 3.0}, {-1.0, 2.0, 3.0}, false},
    {"below x", {-5.0, 0.0, 0.0}, {-1.0 + kLow * 2.0, 0.0, 0.0}, true},
    {"above y", {0.0, 2.5, 0.0}, {0.0, -2.0 + kHigh * 4.0, 0.0}, true},
    {"outside on every axis", {9.0, -9.0, 9.0}, {-1.0 + kHigh * 2.0, -2.0 + kLow * 4.0, -3.0 + kHigh * 6.0}, true},
};

TEST_F(DocTest, APointOutsideTheDomainMovesToTenOrNinetyPerCentOfEachAxis) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  for (const ClampCase& c : kClamps) {
    SCOPED_TRACE(c.name);
    double x = c.in[0], y = c.in[1], z = c.in[2];
    // 7 is neither answer, so a call that left the flag unwritten would be noticed.
    VARIANT_BOOL inside = 7;
    ASSERT_EQ(doc->ClampToDomain(&x, &y, &z, &inside), S_OK);
    EXPECT_EQ(x, c.out[0]);
    EXPECT_EQ(y, c.out[1]);
    EXPECT_EQ(z, c.out[2]);
    // The flag is a plain 1 for inside, not VARIANT_TRUE, which is -1.
    EXPECT_EQ(inside, c.moved ? 0 : 1);
    x = c.in[0], y = c.in[1], z = c.in[2];
    // This variant has no flag and tells of a move by S_FALSE. The inputs are set again first
    // because the call above overwrote them.
    EXPECT_EQ(doc->ClampBoxToDomain(&x, &y, &z), c.moved ? S_FALSE : S_OK);
    EXPECT_EQ(x, c.out[0]);
    EXPECT_EQ(z, c.out[2]);
  }
  double v = 0;
  VARIANT_BOOL inside = 0;
  EXPECT_EQ(doc->ClampToDomain(&v, &v, nullptr, &inside), E_POINTER);
  EXPECT_EQ(doc->ClampToDomain(&v, &v, &v, nullptr), E_POINTER);
  EXPECT_EQ(doc->ClampBoxToDomain(nullptr, &v, &v), E_POINTER);
  doc->Release();
}

TEST_F(DocTest, WithoutADomainBoxThePointStays) {
  CDoc* doc = MakeDoc();  // no project, no results
  double x = 50, y = 60, z = 70;
  VARIANT_BOOL inside = 0;
  // S_FALSE means here that there was no box to test against; the flag still says inside.
  // ClampBoxToDomain answers S_FALSE too, so its caller can't tell a moved point from a missing
  // domain by the result alone.
  EXPECT_EQ(doc->ClampToDomain(&x, &y, &z, &inside), S_FALSE);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(doc->ClampBoxToDomain(&x, &y, &z), S_FALSE);
  EXPECT_EQ(z, 70);
  doc->Release();
}

TEST_F(DocTest, BatchModeIsTheQuietFlag) {
  CDoc* doc = MakeDoc();
  VARIANT_BOOL quiet = 7;
  ASSERT_EQ(doc->GetBatchMode(&quiet), S_OK);
  EXPECT_EQ(quiet, 0);
  ASSERT_EQ(doc->SetBatchMode(1), S_OK);
  ASSERT_EQ(doc->GetBatchMode(&quiet), S_OK);
  EXPECT_EQ(quiet, 1);
  EXPECT_EQ(doc->GetBatchMode(nullptr), E_POINTER);
  doc->Release();
}

TEST_F(DocTest, TheRecordFlagFailsWithoutARecord) {
  CDoc* doc = MakeDoc();  // no record
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(doc->GetRecordFlag(&flag), E_FAIL);
  EXPECT_EQ(doc->SetRecordFlag(1), E_FAIL);
  // The null check comes before the search for a record: there is none here, yet the answer is
  // E_POINTER and not E_FAIL.
  EXPECT_EQ(doc->GetRecordFlag(nullptr), E_POINTER);
  doc->Release();
}

// A project that records the pass-through call and answers 5.
class CallingProject : public FakeProject {
 public:
  VARIANT* arguments = nullptr;
  LONG count = -1;
  HRESULT ProjectCall397(VARIANT* a, LONG n) override {
    arguments = a;
    count = n;
    // Any value other than S_OK would do, as it shows that the project's own result comes back
    // unchanged.
    return 5;
  }
};

TEST_F(DocTest, TheProjectCallPassesItsArgumentsThroughAndAnswersTheProjectsResult) {
  CDoc* doc = MakeDoc();
  VARIANT arguments[31] = {};
  EXPECT_EQ(doc->ProjectCall(arguments, 31), S_OK);  // no project: 0
  auto* project = new CallingProject;
  doc->SetProject(project);
  EXPECT_EQ(doc->ProjectCall(arguments, 31), 5);
  EXPECT_EQ(project->arguments, arguments);
  EXPECT_EQ(project->count, 31);
  // A null array is refused by the document itself, so the project's 5 is not seen although a
  // project is set.
  EXPECT_EQ(doc->ProjectCall(nullptr, 31), E_POINTER);
  doc->Release();
}

}  // namespace
