// The settings pairs: while no results are loaded every flow setting comes
// from the project; without a project nothing is written; a null out
// pointer is refused first; loaded results without a binding fail.
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;
using qvtest::FakeProject;

// One query through the document, as a number (16-bit flags widened).
struct Query {
  const char* name;
  HRESULT (*ask)(CDoc*, double* value);
  HRESULT (*ask_null)(CDoc*);
  double expected;  // with FakeProject's defaults
};

template <class T, HRESULT (CDoc::*M)(T*)>
HRESULT ask(CDoc* doc, double* value) {
  T v{};
  const HRESULT hr = (doc->*M)(&v);
  *value = static_cast<double>(v);
  return hr;
}
template <class T, HRESULT (CDoc::*M)(T*)>
HRESULT ask_null(CDoc* doc) {
  return (doc->*M)(nullptr);
}
#define QUERY(T, name, expected) {#name, ask<T, &CDoc::name>, ask_null<T, &CDoc::name>, expected}

const Query kQueries[] = {
    QUERY(VARIANT_BOOL, GetCompressible, 1),   // project 47
    QUERY(VARIANT_BOOL, GetGravity, 0),        // project 13
    QUERY(LONG, GetFlowRegime, -1),            // project 58
    QUERY(VARIANT_BOOL, GetRealFlag111, 1),    // project 154
    QUERY(VARIANT_BOOL, GetRadiation, 1),      // project 179
    QUERY(VARIANT_BOOL, GetExcludeCavities, 0),  // project 60
    QUERY(LONG, GetPlaneAxis, 3),              // project 64
    QUERY(LONG, GetProblemType, 1),            // project 10
    QUERY(VARIANT_BOOL, GetIntFlag87, 1),      // project 233, nonzero gives 1
    QUERY(VARIANT_BOOL, HasCalculationResults, 1),  // project 11
    QUERY(VARIANT_BOOL, GetRealFlag117, 1),    // project 40, nonzero gives 1
    QUERY(VARIANT_BOOL, GetIntFlag88, -1),     // the negation of project 283
};

TEST_F(DocTest, WithoutResultsEverySettingComesFromTheProject) {
  CDoc* doc = MakeDoc();
  ASSERT_EQ(doc->SetProject(MakeProject()), S_OK);
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.name);
    double value = 99;
    EXPECT_EQ(q.ask(doc, &value), S_OK);
    EXPECT_EQ(value, q.expected);
    EXPECT_EQ(q.ask_null(doc), E_POINTER);
  }
  double g[3] = {};
  EXPECT_EQ(doc->GetGravityVector(g), S_OK);
  EXPECT_EQ(g[1], -9.81);
  VARIANT_BOOL flagged = 7;
  EXPECT_EQ(doc->HasFlaggedFaces(&flagged), S_OK);  // 0 without results
  EXPECT_EQ(flagged, 0);
  doc->Release();
}

TEST_F(DocTest, TheDomainBoxComesFromTheProjectWithoutResultsAndFromTheStoredBoxWithThem) {
  CDoc* doc = MakeDoc();
  FakeProject* project = MakeProject();
  doc->SetProject(project);
  double box[6] = {};
  ASSERT_EQ(doc->GetDomainBox(box), S_OK);
  EXPECT_EQ(project->box_which, 1);
  EXPECT_EQ(box[0], -1);
  EXPECT_EQ(box[5], 3);
  // Loaded results keep the box they were loaded with, whatever the
  // project says since.
  for (int i = 0; i < 6; ++i) doc->m_domainBox[i] = 10.0 + i;
  doc->m_resultsLoaded = 1;
  project->box[0] = -100;
  ASSERT_EQ(doc->GetDomainBox(box), S_OK);
  EXPECT_EQ(box[0], 10.0);
  EXPECT_EQ(box[5], 15.0);
  EXPECT_EQ(doc->GetDomainBox(nullptr), E_POINTER);
  doc->Release();
}

TEST_F(DocTest, WithoutAProjectNothingIsWritten) {
  CDoc* doc = MakeDoc();
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.name);
    double value = 99;
    EXPECT_EQ(q.ask(doc, &value), S_FALSE);
    EXPECT_EQ(value, 0);  // the caller's zero stays
  }
  doc->Release();
}

TEST_F(DocTest, LoadedResultsWithoutABindingFail) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  doc->m_resultsLoaded = 1;
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.name);
    double value = 0;
    EXPECT_EQ(q.ask(doc, &value), E_FAIL);
  }
  doc->Release();
}

TEST_F(DocTest, TheDomainScale) {
  CDoc* doc = MakeDoc();
  EXPECT_EQ(doc->GetDomainScale(), 1.0);  // no project
  FakeProject* project = MakeProject();
  doc->SetProject(project);
  EXPECT_EQ(doc->GetDomainScale(), 1.0);  // model size 0
  // A domain smaller than the model: 10.
  for (int i = 0; i < 6; ++i) project->box[i] = (i % 2) ? 0.1 : 0.0;
  doc->m_modelSize = 10.0;
  EXPECT_EQ(doc->GetDomainScale(), 10.0);
  // Twice the model's diagonal: 20.
  project->box[1] = 20.0;
  project->box[3] = project->box[5] = 0.0;
  EXPECT_DOUBLE_EQ(doc->GetDomainScale(), 20.0);
  doc->Release();
}

TEST_F(DocTest, SettingsComeFromTheProjectUntilResultsAreLoadedWithOrWithoutABinding) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  const int bound = doc->CreateFieldLink();
  EXPECT_EQ(bound != 0, doc->GetFieldLink() != nullptr);
  EXPECT_EQ(doc->CreateFieldLink(), bound);  // a second call keeps the first answer
  LONG type = 0;
  EXPECT_EQ(doc->GetProblemType(&type), S_OK);
  EXPECT_EQ(type, 1);
  doc->Release();
}

}  // namespace
