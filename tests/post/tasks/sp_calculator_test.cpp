// The surface-parameter calculator and its table's row header, on a
// document with the fixture field loaded and a scripted collection behind
// the document's binding: the request's frame, the objects handed over for
// body references, the results kept per entry, cancellation between
// entries and the feature's registration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/cad/post_dialogs_server.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/results_fixture.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CRefItem.h"
#include "post/tasks/CSPCalculator.h"
#include "post/tasks/CSPTableThread.h"
#include "support/field_fixture.h"
#include "viewer/surfpar_records.h"

namespace {

// A body object of the project: nothing but its identity.
class CBodyObject final : public IUnknown {
 public:
  // Only the plain identity is answered, so a caller that asks for a richer interface is told
  // there is none.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count is copied first, because refs_ may not be read once the object has deleted itself.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG refs_ = 1;
};

// Resolves every body name but "lost".
class BodyProject : public qvtest::FakeProject {
 public:
  // A body that cannot be found is reported by a null entity, with S_OK all the same, so callers
  // have to test the pointer. A found body is a new object whose single reference passes to the
  // caller.
  HRESULT ResolveIdentifier(BSTR id, IUnknown** entity) override {
    *entity = qv::bstr_to_wstring(id) == L"lost" ? nullptr : new CBodyObject;
    return S_OK;
  }
};

// What the scripted collection saw, and the results it hands out.
struct SCollections {
  // The lists are copied as they were on entry, before the results are attached. Pointers inside a
  // copy still refer to the caller's storage, so the tests read only its counts and frame after
  // the run.
  std::vector<FPAR_LIST> requests;
  int32_t freed = 0;
};
// The binding holds plain function pointers, which carry no context, so the fakes find the running
// test's record here. It must be set before a collection and is cleared in TearDown.
SCollections* g_seen = nullptr;

int32_t FakeCollect(FPAR_LIST* list) {
  g_seen->requests.push_back(*list);
  auto* results = new FPAR_RESULTS{};
  results->begin = new FPAR_ITEM[1]{};
  // The three pointers work like a vector's: begin to end holds the records, here exactly one,
  // with no spare room.
  results->end = results->capacity_end = results->begin + 1;
  FPAR_ITEM& item = *results->begin;
  item.id = 5;
  item.status = 1;
  item.is_local = 1;
  item.area = 2.0;
  // The request was stored above, so the first call gives 10 and the second 20, and a result can
  // be traced to its call.
  item.value = 10.0 * static_cast<double>(g_seen->requests.size());
  item.quantity = 19;
  list->results = results;
  return 1;
}

// The counterpart of FakeCollect, undoing its two allocations. A null list is not counted, so
// freed tells how many real lists were given back.
void FakeFree(FPAR_RESULTS* results) {
  if (results == nullptr) return;
  ++g_seen->freed;
  delete[] results->begin;
  delete results;
}

class SPCalculatorTest : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    auto* project = new BodyProject;
    project->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project);
    const std::string file = testsupport::write_field_file(folder_ + "/cube.fld");
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Load(file), S_OK);
    g_seen = &seen_;
    // The binding's entries are replaced only after the field file is loaded, so the load runs
    // through the real ones.
    link_->sw_CollectSurfaceParameters = FakeCollect;
    link_->FreeFparList = FakeFree;
    // An empty script clears what an earlier test may have left, before the new dialogs object is
    // made.
    qv::host::set_post_dialogs_script({});
    saved_ = theApp.postDialogs;
    theApp.postDialogs = qv::host::create_post_dialogs();
  }
  // The application's dialogs pointer is global, so the scripted object is released and the saved
  // one put back before the base class takes the document down.
  void TearDown() override {
    theApp.postDialogs->Release();
    theApp.postDialogs = saved_;
    qv::host::set_post_dialogs_script({});
    g_seen = nullptr;
    ResultsDocTest::TearDown();
  }

  // A volume-parameters feature with body references and `entries`
  // results entries of the loaded file.
  CQVPostParamsPlot* MakeFeature(const std::vector<std::wstring>& bodies, int entries) {
    CQVPostParamsPlot* f = static_cast<CQVPostParamsPlot*>(NewVolumeParamsPlot());
    f->SetDoc(doc_);
    f->name = L"V";
    f->identifier = L"v-key";
    f->coordSysName = doc_->GetGlobalCoordSysName();
    for (const std::wstring& name : bodies) {
      CRefItem* item = CRefItem::CreateObject();
      item->refType = qvRefSolidBody;
      item->entityKey = name;
      f->references.Add(item);
    }
    // All entries name the one loaded file at the same iteration, so they differ only by their
    // place in the list.
    for (int i = 0; i < entries; ++i) {
      CParamsDataView* entry = CParamsDataView::CreateObject();
      entry->name = doc_->GetLoadedPath();
      entry->iteration = 100;
      f->AddCalculator(entry);
    }
    // The fixture keeps the reference and gives it up in its destructor; a test must not release
    // the feature itself.
    features_.push_back(f);
    return f;
  }
  // The cast gives null for an entry of another type, so the tests rely on MakeFeature having
  // added only these.
  static const CParamsDataView* Entry(const CQVPostParamsPlot& f, size_t i) {
    return dynamic_cast<const CParamsDataView*>(f.Calculators()[i]);
  }
  std::vector<CQVPostParamsPlot*> features_;
  SCollections seen_;
  IQVPostDialogs* saved_ = nullptr;

 public:
  // gtest destroys the fixture after TearDown, so the features are released later than the
  // document's own teardown, yet before the base class is destroyed.
  ~SPCalculatorTest() override {
    for (CQVPostParamsPlot* f : features_) f->Release();
  }
};

TEST_F(SPCalculatorTest, BodyReferencesOnlyGiveAnEmptyFaceArrayAndTheEntriesResults) {
  CQVPostParamsPlot* f = MakeFeature({L"A", L"B"}, 1);
  CSPCalculator task(doc_, f);
  EXPECT_EQ(task.Run(), 0);
  ASSERT_EQ(seen_.requests.size(), 1u);
  const FPAR_LIST& r = seen_.requests[0];
  EXPECT_EQ(r.n_faces, 0);
  EXPECT_EQ(r.n_bodies, 2);
  EXPECT_EQ(task.LastFaceCount(), 0);
  EXPECT_EQ(seen_.freed, 1) << "the library's list is released once its records are taken";
  const CParamsDataView* entry = Entry(*f, 0);
  ASSERT_TRUE(entry->hasResults);
  ASSERT_EQ(entry->results.size(), 1u);
  EXPECT_EQ(entry->results[0].keyA, 5);
  // The value of the first scripted collection, 10 * 1, which shows that the record was copied
  // before the list was freed.
  EXPECT_EQ(entry->results[0].Scalar(3), 10.0);
  ASSERT_EQ(f->localItems.size(), 1u) << "the lists are rebuilt from the results";
  EXPECT_NE(doc_->FindFeature(3, L"v-key"), nullptr) << "registered";
  // The identity frame of the global coordinate system.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.axes[i], i % 4 == 0 ? 1.0 : 0.0) << i;
  for (double o : r.origin) EXPECT_EQ(o, 0.0);
}

// The name resolves to a null entity. With no object to hand over, Run returns 1 before any
// collection and leaves the feature unregistered.
TEST_F(SPCalculatorTest, NothingResolvedEvaluatesNothing) {
  CQVPostParamsPlot* f = MakeFeature({L"lost"}, 1);
  EXPECT_EQ(CSPCalculator(doc_, f).Run(), 1);
  EXPECT_TRUE(seen_.requests.empty());
  EXPECT_EQ(doc_->FindFeature(3, L"v-key"), nullptr);
}

// A cancelled run returns 1, as one with nothing to evaluate does, but it is not undone: what the
// first entry received stays and feeds the lists. Registration is left to a run that gets through
// every entry.
TEST_F(SPCalculatorTest, ACancelBeforeTheSecondEntryKeepsTheFirstsResultsAndDoesNotRegister) {
  CQVPostParamsPlot* f = MakeFeature({L"A"}, 2);
  qv::host::SPostDialogsScript script;
  script.stopAtQuery = 3;  // two queries for the first entry, then the second's first
  qv::host::set_post_dialogs_script(script);
  EXPECT_EQ(CSPCalculator(doc_, f).Run(), 1);
  EXPECT_EQ(seen_.requests.size(), 1u);
  EXPECT_TRUE(Entry(*f, 0)->hasResults);
  EXPECT_FALSE(Entry(*f, 1)->hasResults);
  EXPECT_EQ(f->localItems.size(), 1u) << "the lists are still rebuilt";
  EXPECT_EQ(doc_->FindFeature(3, L"v-key"), nullptr);
}

TEST_F(SPCalculatorTest, TheFeaturesOwnCoordinateSystemGivesTheRequestsFrame) {
  CQVPostParamsPlot* f = MakeFeature({L"A"}, 1);
  f->coordSysName = L"Coordinate System1";
  // A quarter turn about z, moved by (1, 2, 3).
  const double t[16] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3, 1, 0, 0, 0};
  // The sixteen numbers are stored in order as four records of a factor and three values. Record 2
  // thus takes t[8] = 1 as its factor and the translation (1, 2, 3) as its values, and the scale
  // t[12] becomes the factor of record 3.
  for (int i = 0; i < 4; ++i) {
    f->scaleRecords[i].factor = t[4 * i];
    for (int j = 0; j < 3; ++j) f->scaleRecords[i].values[j] = t[4 * i + 1 + j];
  }
  EXPECT_EQ(CSPCalculator(doc_, f).Run(), 0);
  ASSERT_EQ(seen_.requests.size(), 1u);
  double origin[3], axes[9];
  // The expected frame comes from the calculator's own function, which the SPFrame test checks
  // against worked numbers. Here only the path from the feature's records to the request is
  // tested, so exact equality is right.
  ASSERT_TRUE(CSPCalculator::FrameOfTransform(t, origin, axes));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(seen_.requests[0].axes[i], axes[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen_.requests[0].origin[i], origin[i]);
}

TEST_F(SPCalculatorTest, TheDocumentsFlagsComeBackAfterTheRun) {
  CQVPostParamsPlot* f = MakeFeature({L"lost"}, 1);
  doc_->m_busy = 0;
  // A lock of 3 tells restoring apart from clearing: a run that simply set the lock to zero at its
  // end would fail. The lost body makes this the run that stops early, which must restore the
  // flags too.
  doc_->m_scene.m_updateLock = 3;
  CSPCalculator(doc_, f).Run();
  EXPECT_EQ(doc_->m_busy, 0);
  EXPECT_EQ(doc_->m_scene.m_updateLock, 3);
}

// The frame of a transform: the rotation scaled, the origin -(R^-1 t).
TEST(SPFrame, OriginIsTheInverseRotationOfTheTranslationNegated) {
  struct Case {
    const char* what;
    // Nine values of rotation, three of translation, the scale, and three that stay zero here.
    double t[16];
    double origin[3];
    double axis0[3];  // the scaled rotation's first column
    bool regular;
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0}, {1, 0, 0}, true},
      {"translation", {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1, 0, 0, 0}, {-1, -2, -3}, {1, 0, 0}, true},
      // R's first column (0, 1, 0): R maps x to y; R^-1 t of (1, 2, 3) is (2, -1, 3).
      {"quarter turn", {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3, 1, 0, 0, 0}, {-2, 1, -3}, {0, 1, 0}, true},
      {"scale 2", {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 4, 6, 2, 0, 0, 0}, {-1, -2, -3}, {2, 0, 0}, true},
      {"singular", {1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3, 1, 0, 0, 0}, {0, 0, 0}, {1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither array is initialised, so the singular case also requires that the origin is written
    // as zeros and the axes are filled in, even though the function returns false. With scale 2
    // the translation (2, 4, 6) gives (-1, -2, -3), so the inverse includes the scale.
    double origin[3], axes[9];
    EXPECT_EQ(CSPCalculator::FrameOfTransform(c.t, origin, axes), c.regular);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(origin[i], c.origin[i], 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(axes[i], c.axis0[i]);
  }
}

TEST_F(SPCalculatorTest, TheRowHeaderOfSteadyResultsIsTheIteration) {
  CPostResScope scope;
  // Both calls pass the iteration 12 and the time 0.5, so the flag alone decides which is shown.
  // An iteration has no unit and keeps the empty brackets.
  const auto steady = CSPTableThread::RowHeader(doc_, false, 12, 0.5);
  EXPECT_EQ(steady.first, LoadPostString(270) + L" [ ]");
  EXPECT_EQ(steady.second, L"12");
  const auto transient = CSPTableThread::RowHeader(doc_, true, 12, 0.5);
  EXPECT_EQ(transient.first, LoadPostString(269) + L" [" + doc_->GetUnitNameText(22) + L"]");
  EXPECT_EQ(transient.second, L"0.5");
}

}  // namespace
