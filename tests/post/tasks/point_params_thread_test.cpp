// The point-parameter tasks on a document that loaded the fixture field
// (the unit cube, some cells solid): the points a mode adds and their
// location types, the evaluation against the results library called
// directly, the results sets of several files, the flags the tasks hold
// while they run, and the table's blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "platform/ui/clipboard.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/results_fixture.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/tasks/CPointParamsThread.h"
#include "post/tasks/CPointTableThread.h"
#include "support/field_fixture.h"
#include "viewer/point_value_records.h"

namespace {

using Feature = std::unique_ptr<CQVPostPointParamsPlot, void (*)(CQVPostPointParamsPlot*)>;

// The deleter of the Feature pointer. A feature is given up through its Release and not by delete,
// also when a failed ASSERT leaves a test early.
void ReleaseFeature(CQVPostPointParamsPlot* f) { f->Release(); }

// Gives each test a document with one loaded field file and an empty clipboard. The tests then
// build a feature, add points through Add or the clipboard, run a mode through Run, and read the
// values back with Rows. DirectValues asks the library itself, as the yardstick for those values.
class PointTask : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    // The base comes first because the folder and the document used below are its own. TearDown
    // goes the other way round and ends with the base.
    ResultsDocTest::SetUp();
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.solid = {{3, 3, 3}};  // the cube's corner cell at x, y, z > 0.75
    file_ = testsupport::write_field_file(folder_ + "/cube.fld", setup);
    ASSERT_FALSE(file_.empty());
    ASSERT_EQ(Load(file_), S_OK);
    // The clipboard outlives a single test, so text left there would be turned into points by a
    // later clipboard run.
    qv::ui::clear_clipboard();
  }
  void TearDown() override {
    qv::ui::clear_clipboard();
    ResultsDocTest::TearDown();
  }

  // A new feature of the document with the loaded file as its one set.
  Feature MakeFeature() {
    Feature f(CreatePostFeature<CQVPostPointParamsPlot>(), ReleaseFeature);
    f->SetDoc(doc_);
    f->name = L"P";
    AddSet(f.get(), doc_->GetLoadedPath());
    return f;
  }
  // A set is tied to its results file only by its name, which holds the file's path. The
  // evaluation loads the file of that name and fills the set's rows.
  void AddSet(CQVPostPointParamsPlot* f, const std::wstring& path) {
    CPointParamsDataView* set = CPointParamsDataView::CreateObject();
    set->name = path;
    f->AddCalculator(set);
  }
  // The result is 0 when the mode succeeded and 1 when it failed.
  int Run(CQVPostPointParamsPlot* f, int32_t mode) { return CPointParamsThread(doc_, f, mode).Run(); }
  bool Add(CQVPostPointParamsPlot* f, double x, double y, double z) {
    const double p[3] = {x, y, z};
    // The task object serves only to locate and type the point. Its Run is not called, so adding a
    // point does not evaluate anything.
    return CPointParamsThread(doc_, f, CPointParamsThread::kEvaluate).AddLocatedPoint(p);
  }
  // The values the results library gives for the points at once, asked
  // with the same parameters and flags as the task asks them.
  std::vector<double> DirectValues(const CQVPostPointParamsPlot& f) {
    std::vector<std::wstring> keys;
    EXPECT_TRUE(CPointParamsThread::EvaluatedParameters(doc_, &keys, nullptr));
    std::vector<std::u16string> ids;
    for (const std::wstring& k : keys) ids.push_back(qv::to_utf16(k));
    std::vector<const char16_t*> items;
    // The pointers are taken in a second loop, once ids is complete. Taken while ids still grows,
    // they could dangle, since a growing vector moves its strings.
    for (const auto& id : ids) items.push_back(id.c_str());
    std::vector<double> points;
    std::vector<int32_t> flags;
    for (const CPointItem* p : f.pointItems) {
      // Coordinates lie one after the other, three per point, while flags holds one entry per
      // point. Both follow the order of pointItems, and so do the results.
      points.insert(points.end(), p->position, p->position + 3);
      const int32_t bits = link_->get_brick_is_inflow4(p->position, doc_->m_boxDiagonal, 0);
      // The flag joins the stored location type with the bits the library gives for that place, by
      // the same function the task uses; another flag could make the library answer differently.
      flags.push_back(CPointParamsThread::RequestFlag(p->regionCode, bits));
    }
    POINT_VALUE request{};
    // The request only borrows these buffers, so the vectors must stay alive and unchanged until
    // the call has returned.
    request.points = points.data();
    request.point_flags = flags.data();
    request.n_points = static_cast<int32_t>(f.pointItems.size());
    request.param_ids.items = items.data();
    request.param_ids.count = static_cast<int32_t>(items.size());
    EXPECT_EQ(link_->get_Point_Value(&request), 1);
    // One value per parameter for each point. They are copied out before the request is freed,
    // because result_val must not be read after that.
    std::vector<double> values(request.result_val, request.result_val + f.pointItems.size() * items.size());
    link_->FREE_Point_Value(&request);
    return values;
  }
  static std::vector<double> Rows(const CQVPostPointParamsPlot& f, size_t set) {
    // A missing set or one of another type gives a null pointer here, and the function then
    // returns an empty list.
    const auto* rows = dynamic_cast<const CPointParamsDataView*>(f.Calculators()[set]);
    std::vector<double> out;
    for (size_t i = 0; rows != nullptr && i < rows->elements.size(); ++i)
      out.insert(out.end(), rows->Row(i)->values.begin(), rows->Row(i)->values.end());
    return out;
  }

  std::string file_;
};

// ---- the points ----

TEST(PointTaskRules, LocationTypesAndRequestFlags) {
  struct Case {
    int32_t bits, type, flag;
  };
  const Case cases[] = {
      {1, 1, 1},             // fluid
      {2, 2, 2},             // solid
      {3, 2, 2},             // both: the solid wins
      {4, 17, 4},            // the boundary class asks with flag 4
      {0x80 | 1, 1, 0x81},   // a marked point keeps its mark
      {0x80, 1, 1 | 0x80},   // no class bit: fluid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const int32_t type = CPointParamsThread::LocationType(c.bits);
    EXPECT_EQ(type, c.type);
    // The flag's class comes from the type and its mark 0x80 from the bits. That is why bits 0x81
    // and bits 0x80 both end at flag 0x81: the second has no class bit and counts as fluid.
    EXPECT_EQ(CPointParamsThread::RequestFlag(type, c.bits), c.flag);
  }
}

TEST(PointTaskRules, ClipboardTokensEndAtTabsAndLineFeeds) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(CPointParamsThread::ClipboardTokens(L"0.1\t0.2\n0.3"), (V{L"0.1", L"0.2", L"0.3"}));
  // Each separator ends a token and the rest forms one more, even if it is empty: three separators
  // give four tokens, and an empty text gives one empty token.
  EXPECT_EQ(CPointParamsThread::ClipboardTokens(L"a\t\tb\n"), (V{L"a", L"", L"b", L""}));
  EXPECT_EQ(CPointParamsThread::ClipboardTokens(L""), (V{L""}));
}

TEST_F(PointTask, ClipboardValuesMakeTriplesAcrossWordsAndEmptyTokens) {
  // The project's length unit is the millimetre.
  qv::ui::set_clipboard_text(L"x [mm]\ty [mm]\tz [mm]\n100\t200\t300\n400\tx\t500\t\t600\n700");
  Feature f = MakeFeature();
  // Tokens that are no numbers are passed over and do not break a triple. What remains is 100 to
  // 700 in steps of 100: the first three make one point, the next three another, and 700 stays
  // unused.
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kFromClipboard), 0);
  ASSERT_EQ(f->pointItems.size(), 2u) << "seven numbers: two points and one left over";
  // The clipboard's 300 is in millimetres and the stored position is a thousandth of it, 0.3.
  EXPECT_DOUBLE_EQ(f->pointItems[0]->position[2], 0.3);
  EXPECT_DOUBLE_EQ(f->pointItems[1]->position[0], 0.4);
  EXPECT_DOUBLE_EQ(f->pointItems[1]->position[2], 0.6);
  EXPECT_EQ(f->pointItems[0]->regionCode, qvRegionFluid);
  // A UUID's text has 32 hexadecimal digits and 4 hyphens, which makes 36 characters.
  EXPECT_EQ(f->pointItems[0]->pointName.size(), 36u) << "a new UUID text names each point";
}

TEST_F(PointTask, PointsOutsideTheResultsAreDroppedAndSolidPointsAreTyped) {
  qv::ui::set_clipboard_text(L"100\t200\t300\n5000\t200\t300\n900\t900\t900");
  Feature f = MakeFeature();
  // The second point lies at x = 5, outside the unit cube. Dropping it does not make the mode
  // fail. The third lies at 0.9 in each direction, within the solid corner cell that begins at
  // 0.75.
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kFromClipboard), 0);
  ASSERT_EQ(f->pointItems.size(), 2u);
  EXPECT_EQ(f->pointItems[0]->regionCode, qvRegionFluid);
  EXPECT_EQ(f->pointItems[1]->regionCode, qvRegionSolid);
}

TEST_F(PointTask, AnEmptyClipboardAddsNothing) {
  Feature f = MakeFeature();
  // Having nothing to add counts as success, unlike the mode that takes its points from
  // references, which fails when there are none.
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kFromClipboard), 0);
  EXPECT_TRUE(f->pointItems.empty());
}

TEST_F(PointTask, ModeOneWithoutReferencesFailsAndAddsNothing) {
  Feature f = MakeFeature();
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kFromReferences), 1);
  // The document reports the same failure as S_FALSE. That code passes the SUCCEEDED test, so a
  // caller has to compare with S_OK.
  EXPECT_EQ(doc_->RunPointTable1(f->PrimaryPartPointer()), S_FALSE);
  EXPECT_TRUE(f->pointItems.empty());
}

// ---- the evaluation ----

TEST_F(PointTask, EvaluationEqualsTheLibrarysValuesBitForBitAndRegistersTheFeature) {
  Feature f = MakeFeature();
  ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
  ASSERT_TRUE(Add(f.get(), 0.55, 0.45, 0.35));
  ASSERT_TRUE(Add(f.get(), 0.9, 0.9, 0.9));  // solid
  EXPECT_EQ(doc_->RunPointTable0(f->PrimaryPartPointer()), S_OK);
  const std::vector<double> rows = Rows(*f, 0);
  const std::vector<double> direct = DirectValues(*f);
  // Without this check two empty lists would compare as equal and the test would prove nothing.
  // The size check after it keeps the loop within both lists.
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(rows.size(), direct.size());
  // Compared without a tolerance, because both sides come from the same library call with the same
  // request.
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k], direct[k]) << k;
  // The stored feature holds the same set.
  auto* stored = dynamic_cast<CQVPostPointParamsPlot*>(doc_->FindFeature(6, f->identifier.c_str()));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Rows(*stored, 0), rows);
}

TEST_F(PointTask, ASetWhoseFileDoesNotLoadIsSkippedAndTheStepFails) {
  Feature f = MakeFeature();
  ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
  AddSet(f.get(), qv::from_utf8(folder_ + "/missing.fld"));
  // One set that fails does not stop the others: the first set gets its values, and the result is
  // still 1.
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kEvaluate), 1);
  EXPECT_FALSE(Rows(*f, 0).empty()) << "the loaded file's set was evaluated";
  EXPECT_TRUE(Rows(*f, 1).empty()) << "never labelled with the values of another file";
}

TEST_F(PointTask, TwoFilesGiveOneRowPerPointInEachSet) {
  const std::string second = folder_ + "/cube2.fld";
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.iteration = 200;
  ASSERT_FALSE(testsupport::write_field_file(second, setup).empty());
  Feature f = MakeFeature();
  ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
  ASSERT_TRUE(Add(f.get(), 0.6, 0.2, 0.3));
  AddSet(f.get(), qv::from_utf8(second));
  std::vector<std::wstring> withSolid, fluidOnly;
  // Must be asked before the run. EvaluatedParameters answers for the file that is loaded at the
  // time, and the run leaves the second file loaded.
  CPointParamsThread::EvaluatedParameters(doc_, &withSolid, nullptr);
  EXPECT_EQ(Run(f.get(), CPointParamsThread::kEvaluate), 0);
  // Each set has the parameters of its own file (the second holds no solid).
  CPointParamsThread::EvaluatedParameters(doc_, &fluidOnly, nullptr);
  EXPECT_EQ(doc_->GetLoadedPath(), qv::from_utf8(second));
  // Two points with one value per parameter. The two sets may differ in length, because each is
  // counted with its own file's parameters.
  EXPECT_EQ(Rows(*f, 0).size(), 2 * withSolid.size());
  EXPECT_EQ(Rows(*f, 1).size(), 2 * fluidOnly.size());
}

// The busy and redraw-suppression flags are 1 while a mode runs and get
// their values back afterwards, whatever the mode's outcome.
TEST_F(PointTask, TheDocumentsFlagsAreRestoredOnEveryWayOut) {
  struct Case {
    const char* what;
    int32_t mode;
    bool withPoint;
  };
  const Case cases[] = {{"evaluated", 0, true},
                        {"evaluation failed: no points", 0, false},
                        {"no references", 1, false},
                        {"clipboard", 2, false},
                        {"unknown mode", 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new feature for each case, so that no point added for one case reaches the next.
    Feature f = MakeFeature();
    if (c.withPoint) {
      ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
    }
    doc_->m_busy = 0;
    // The 5 is neither 0 nor 1, so a task that merely reset the flag, or left it at its running
    // value, would be noticed.
    doc_->m_scene.m_updateLock = 5;
    // The result is not checked, as some cases succeed and others fail; only the flags matter
    // here.
    Run(f.get(), c.mode);
    EXPECT_EQ(doc_->m_busy, 0);
    EXPECT_EQ(doc_->m_scene.m_updateLock, 5);
  }
}

TEST_F(PointTask, MissingDocumentOrFeatureFails) {
  Feature f = MakeFeature();
  EXPECT_EQ(CPointParamsThread(nullptr, f.get(), 0).Run(), 1);
  EXPECT_EQ(CPointParamsThread(doc_, nullptr, 0).Run(), 1);
}

// ---- the table ----

TEST_F(PointTask, OneSetGivesABlockPerLocationTypeAndRun1) {
  Feature f = MakeFeature();
  ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
  ASSERT_TRUE(Add(f.get(), 0.9, 0.9, 0.9));
  ASSERT_TRUE(Add(f.get(), 0.2, 0.2, 0.3));
  // The points are evaluated before the table is made, so that its rows have values to show.
  ASSERT_EQ(Run(f.get(), CPointParamsThread::kEvaluate), 0);
  CPointTableThread table(doc_, f.get());
  table.SetQuiet(1);
  EXPECT_EQ(table.Run(), 0);
  ASSERT_EQ(table.BlockCount(), 2) << "fluid, then solid; no boundary points";
  // The solid point was added between the two fluid ones, yet both fluid points share the first
  // block. Blocks follow the location type and not the order of the points.
  EXPECT_EQ(table.Block(0)->Rows(), 2);
  EXPECT_EQ(table.Block(1)->Rows(), 1);
  // The macro depends on the number of sets: a single set is handed to Run1, several are handed to
  // Run.
  EXPECT_EQ(table.Macro(), L"Run1");
}

TEST_F(PointTask, SeveralSetsGiveABlockPerPointAndRun) {
  Feature f = MakeFeature();
  ASSERT_TRUE(Add(f.get(), 0.1, 0.2, 0.3));
  ASSERT_TRUE(Add(f.get(), 0.2, 0.2, 0.3));
  // The same file is added a second time. The number of sets decides the layout, so they need not
  // come from different files.
  AddSet(f.get(), doc_->GetLoadedPath());
  ASSERT_EQ(Run(f.get(), CPointParamsThread::kEvaluate), 0);
  CPointTableThread table(doc_, f.get());
  table.SetQuiet(1);
  EXPECT_EQ(table.Run(), 0);
  // One block for each of the two points, although both are fluid and would share a block if there
  // were only one set.
  ASSERT_EQ(table.BlockCount(), 2);
  EXPECT_EQ(table.Block(0)->Rows(), 2) << "a row per set";
  EXPECT_EQ(table.Macro(), L"Run");
}

TEST_F(PointTask, ATableWithoutADocumentStopsBeforeTheExport) {
  Feature f = MakeFeature();
  CPointTableThread table(nullptr, f.get());
  EXPECT_EQ(table.Run(), 1);
  // The task fails before any block is built, so none is left behind.
  EXPECT_EQ(table.BlockCount(), 0);
}

}  // namespace
