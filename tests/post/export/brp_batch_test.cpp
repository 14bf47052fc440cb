// The document's batch results processing: the task object, the batch's
// update against the document's features, the order by sequence number,
// the stored form, and runs with their log "brp.log".
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cad/post_dialogs_server.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "platform/win/wtext.h"
#include "post/document/doc_fixture.h"
#include "post/quiet_monitor.h"
#include "post/export/CBRPBatch.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/test_feature.h"
#include "post/render/ModelView.h"
#include "post/register_post_typelib.h"
#include "hostapi/IMonitor.h"

namespace {

using qvtest::DocTest;
using qvtest::NewTestFeature;

// The tasks as "kind:name" texts, in list order.
std::vector<std::string> Listed(const CBRPBatch& batch) {
  // The kind is written as its number, so one vector comparison checks membership, kind and order
  // together. The key, sequence and enabled flag are not part of the text and need checks of their
  // own.
  std::vector<std::string> out;
  for (const CBRPTask* task : batch.Tasks()) out.push_back(std::to_string(task->kind) + ":" + qv::to_utf8(task->name));
  return out;
}

// Records the progress positions the document's monitor is given.
class PositionMonitor : public qvtest::QuietMonitor {
 public:
  // Kept in order of arrival, so back() is the last position reported.
  std::vector<LONG> positions;
  HRESULT NotifyInt(LONG kind, LONG value) override {
    // Notifications of other kinds are dropped but still answered S_OK, so the sender sees no
    // failure.
    if (kind == 13) positions.push_back(value);
    return S_OK;
  }
};

// Gives each test a document with a project. The helpers work on doc_; a test that makes a second
// document releases it itself.
class BRPBatch : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Starts with an empty prompt log, so prompts found in it later belong to the running test.
    qv::prompt_clear_log();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
  }
  void TearDown() override {
    // The views go before the base fixture tears down. doc_ is still null when SetUp stopped
    // before making the document.
    if (doc_ != nullptr) doc_->RemoveAllViews();
    DocTest::TearDown();
  }
  CBRPBatch& Batch() { return doc_->GetBatchTasks(); }
  // A feature of the document's map of `kind` under `key`.
  qvtest::TestFeature* AddFeature(int kind, const std::wstring& key, int32_t order) {
    // The order is the sequence number the tasks are sorted by. The name differs from the key ("F
    // c1" for "c1"), so a mix-up of the two shows in the comparisons.
    qvtest::TestFeature* feature = NewTestFeature(key, order, nullptr, kind);
    feature->name = L"F " + key;
    doc_->MapOfKind(kind)->SetAt(key, feature);
    return feature;
  }
  void AddView() {
    // A made-up address that serves only as the identity of the host view. There is no object
    // behind it, so nothing may call through this pointer.
    auto* host = reinterpret_cast<IHostModelView*>(0x1000);
    doc_->AddView(host, new CModelView(doc_, host));
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on.
    ASSERT_TRUE(doc_->SelectView(host));
  }
  // Matches the exact name and gives the first hit or null. The pointer is borrowed: Update and
  // RemoveAllTasks can drop the task, so look it up again after either.
  CBRPTask* Task(const std::wstring& name) {
    for (CBRPTask* task : Batch().Tasks())
      if (task->name == name) return task;
    return nullptr;
  }
  std::string Log() { return Read("brp.log"); }
  // The log without the line of the start time.
  std::string LogWithoutTime() {
    // Runs append to the log, so there may be several such lines. find gives an absolute position;
    // adding 2 and subtracting at turns it into a length that takes the line's CR LF along.
    std::string log = Log();
    for (size_t at = log.find("Started at \t"); at != std::string::npos; at = log.find("Started at \t", at + 1))
      log.erase(at, log.find("\r\n", at) + 2 - at);
    return log;
  }
};

// Compared byte for byte, including the CR LF line ends, so a change to the log's wording or
// spacing must be repeated here and in kClosing.
const std::string kBanner =
    "*************------------------------------------*************\r\n"
    "**********         Batch Results Processing         **********\r\n\r\n";
const std::string kClosing =
    "\r\n**********           Processing finished.           **********\r\n"
    "*************------------------------------------*************\r\n\r\n";

// --- the task object ---

TEST_F(BRPBatch, TasksCompareByKeyWithoutCaseAndCopyAllButTheSequence) {
  CBRPTask* task = nullptr;
  // The batch keeps the new task and the test gets a borrowed pointer, which is why it is not
  // released here. A new task is disabled, unnumbered (-1) and tied to the batch's document.
  ASSERT_TRUE(Batch().AddTask(&task));
  EXPECT_EQ(task->enabled, 0);
  EXPECT_EQ(task->sequence, -1);
  EXPECT_EQ(task->document, doc_);
  task->kind = brpExportCutPlot;
  task->key = L"{AbC}";
  task->name = L"Cut Plot 1";
  task->sequence = 4;
  CBRPTask* copy = task->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->sequence, -1);
  // The sequences differ at this point (-1 and 4), so equality also shows that the sequence takes
  // no part in the comparison.
  EXPECT_TRUE(*copy == *task);
  copy->key = L"{abc}";
  EXPECT_TRUE(*copy == *task);  // keys without regard to case
  copy->name = L"cut plot 1";
  EXPECT_FALSE(*copy == *task);  // names exactly
  // Clone hands its reference to the caller, and the copy is in no list.
  copy->Release();

  // 7 is neither truth value of a VARIANT_BOOL (-1 and 0), so the -1 read below must have been
  // written by the getter.
  VARIANT_BOOL enabled = 7;
  EXPECT_EQ(task->get_Enabled(nullptr), E_INVALIDARG);
  EXPECT_EQ(task->get_Name(nullptr), E_INVALIDARG);
  EXPECT_EQ(task->put_Enabled(-1), S_OK);
  EXPECT_EQ(task->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, -1);
  IBRPTask* item = nullptr;
  // Items count from 1: with one task in the list, 0 and 2 are the nearest indices outside it.
  EXPECT_EQ(Batch().get_Item(0, &item), E_INVALIDARG);
  EXPECT_EQ(Batch().get_Item(2, &item), E_INVALIDARG);
  EXPECT_EQ(Batch().get_Item(1, nullptr), E_INVALIDARG);
  ASSERT_EQ(Batch().get_Item(1, &item), S_OK);
  EXPECT_EQ(item, static_cast<IBRPTask*>(task));
  // get_Item adds a reference for the caller; the batch still holds its own.
  item->Release();
}

// The needs are bit flags that tell a run what to load. For reports the template name decides:
// id_inputdata.dot needs only the report library, while id_results.dot needs the full results too.
// A kind the task does not know needs nothing.
TEST_F(BRPBatch, NeedsFollowTheKindAndNothingWhileDisabled) {
  struct Row {
    int32_t kind;
    const wchar_t* name;
    int32_t needs;
  } rows[] = {
      {brpReport, L"id_inputdata.dot", brpNeedReport},
      {brpReport, L"id_results.dot", brpNeedReport | brpNeedFullResults},
      {brpGoalsPlot, L"g", brpNeedSpreadsheet | brpNeedGoalResults},
      {brpXYPlot, L"x", brpNeedSpreadsheet | brpNeedFullResults},
      {brpPointParams, L"p", brpNeedSpreadsheet | brpNeedFullResults},
      {brpExportCutPlot, L"c", brpNeedFullResults},
      {brpParticleStudy, L"s", brpNeedFullResults},
      {11, L"?", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    // Made outside any batch, so the test owns the reference and releases it at the end of the
    // pass.
    CBRPTask* task = CBRPTask::Create();
    task->kind = row.kind;
    task->name = row.name;
    EXPECT_EQ(task->GetNeeds(), 0);
    task->enabled = 1;
    EXPECT_EQ(task->GetNeeds(), row.needs);
    task->Release();
  }
  CBRPTask* goals = nullptr;
  CBRPTask* report = nullptr;
  Batch().AddTask(&goals);
  Batch().AddTask(&report);
  // The report task's kind is left as a new task has it, which is the report kind.
  goals->kind = brpGoalsPlot;
  goals->enabled = report->enabled = 1;
  report->name = L"id_inputdata.dot";
  // The batch joins the flags of its tasks: spreadsheet and goal results from the goals plot, the
  // report flag from the input data report, 13 together.
  EXPECT_EQ(Batch().GetNeeds(), 13);
  // The batch's own flag outranks those of its tasks, which are both still enabled.
  Batch().enabled = 0;
  EXPECT_EQ(Batch().GetNeeds(), 0);
}

TEST_F(BRPBatch, AutomationClientsReachTheBatchByNameThroughThePostTypeLibrary) {
  // Must come first, since the names below are resolved through the registered library.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(Batch().QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  OLECHAR update[] = u"Update";
  OLECHAR count[] = u"get_count";
  LPOLESTR names[] = {update, count};
  DISPID ids[2] = {0, 0};
  // Both names are resolved as methods in one call. The Invoke calls below use the resulting
  // numbers directly, so the numbers are part of what clients rely on.
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 14);
  EXPECT_EQ(ids[1], 7);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // Update fills the empty list. The count of 3 read afterwards is the three default reports, as
  // the document has neither features nor a view.
  ASSERT_EQ(dispatch->Invoke(14, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  VariantClear(&result);
  ASSERT_EQ(dispatch->Invoke(7, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 3);
  dispatch->Release();
}

TEST_F(BRPBatch, ResultsLoadedBeforeTheRunStayAndTheRunUnloadsWhatItLoaded) {
  CBRPTask* task = nullptr;
  Batch().AddTask(&task);
  task->enabled = 1;
  task->kind = brpExportIsosurface;  // needs the field results
  // Set by hand to stand for results the user had loaded; the run must not take them away.
  doc_->m_resultsLoaded = 1;
  Batch().Run(1);
  EXPECT_EQ(doc_->m_resultsLoaded, 1);
  // Loaded by the run (here the load finds no results): unloaded after.
  doc_->m_resultsLoaded = 0;
  // With m_resultsLoaded at 0 the run counts itself as the loader. The data flag is raised by hand
  // so that its return to 0 shows that the unloading took place.
  doc_->m_resultsDataLoaded = 1;
  Batch().Run(1);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 0);
}

// --- update and order ---

TEST_F(BRPBatch, ADocumentWithoutFeaturesGetsTheThreeReportsAndTheViewsIsosurfaces) {
  EXPECT_EQ(Batch().Update(), S_OK);
  EXPECT_EQ(Listed(Batch()), (std::vector<std::string>{"0:id_fullreport.dot", "0:id_inputdata.dot", "0:id_results.dot"}));
  AddView();
  // The isosurface task depends on export settings in the view. noCreate forbids Update to make
  // them, so the view alone does not bring the task.
  Batch().noCreate = 1;
  Batch().Update();
  EXPECT_EQ(Batch().Tasks().size(), 3u);  // no settings may be made: no isosurface task
  Batch().noCreate = 0;
  Batch().Update();
  ASSERT_EQ(Batch().Tasks().size(), 4u);
  const CBRPTask* iso = Batch().Tasks()[3];
  EXPECT_EQ(iso->kind, brpExportIsosurface);
  // No feature stands behind this task, so its name serves as its key.
  EXPECT_EQ(iso->key, iso->name);
  ASSERT_NE(doc_->GetModelView()->m_isosurfaceExportOptions, nullptr);
  // A repeated Update has to recognise the task it added before instead of adding a second one.
  Batch().Update();
  EXPECT_EQ(Batch().Tasks().size(), 4u);
}

TEST_F(BRPBatch, DefaultReportsComeBackOnlyWhenNoneIsLeft) {
  Batch().Update();
  Task(L"id_results.dot")->enabled = 1;
  // One report deleted by hand: the others keep the defaults away.
  CBRPTask* full = Task(L"id_fullreport.dot");
  ASSERT_NE(full, nullptr);
  // Erasing through the const_cast goes round the batch, so the list's reference is given back by
  // hand below. It relies on id_fullreport.dot being first, the order in which Update adds the
  // reports.
  const_cast<std::vector<CBRPTask*>&>(Batch().Tasks()).erase(Batch().Tasks().begin());
  full->Release();
  Batch().Update();
  EXPECT_EQ(Listed(Batch()), (std::vector<std::string>{"0:id_inputdata.dot", "0:id_results.dot"}));
  EXPECT_EQ(Task(L"id_results.dot")->enabled, 1);
  Batch().RemoveAllTasks();
  Batch().Update();
  EXPECT_EQ(Batch().Tasks().size(), 3u);
}

TEST_F(BRPBatch, FeaturesGetDisabledTasksInSequenceOrderAndARenamedKeyANewOne) {
  // The later plot is added first, so the order c1, c3 in the list cannot come from the order of
  // insertion.
  AddFeature(qvPostFeatureCutPlot, L"c3", 3);
  AddFeature(qvPostFeatureCutPlot, L"c1", 1);
  AddFeature(qvPostFeatureGoals, L"g", 2);
  AddFeature(qvPostFeatureXYPlot, L"x", 5);
  Batch().Update();
  // Sequence numbers count only within a kind: the goals plot has number 2 and still stands behind
  // the XY plot with number 5.
  EXPECT_EQ(Listed(Batch()), (std::vector<std::string>{"0:id_fullreport.dot", "0:id_inputdata.dot",
                                                       "0:id_results.dot", "6:F c1", "6:F c3", "2:F x", "1:F g"}));
  for (const CBRPTask* task : Batch().Tasks()) EXPECT_EQ(task->enabled, 0);
  // The export kinds were given export settings.
  CQVPostPlot* cut = doc_->FindFeature(qvPostFeatureCutPlot, L"c3");
  EXPECT_NE(cut->exportOptions, nullptr);

  Task(L"F c3")->enabled = 1;
  Task(L"F x")->enabled = 1;
  // The XY plot's key changes: its task goes and a new, disabled one comes.
  CQVPostPlot* xy = nullptr;
  doc_->MapOfKind(qvPostFeatureXYPlot)->Lookup(L"x", &xy);
  // The extra reference keeps the plot alive while neither key of the map holds it.
  xy->AddRef();
  doc_->MapOfKind(qvPostFeatureXYPlot)->RemoveKey(L"x");
  doc_->MapOfKind(qvPostFeatureXYPlot)->SetAt(L"x2", xy);
  Batch().Update();
  EXPECT_EQ(Task(L"F c3")->enabled, 1);
  ASSERT_NE(Task(L"F x"), nullptr);
  // Tasks are matched to features by key. The name is unchanged, but under the new key this is
  // another task, so the enabled flag set above does not carry over.
  EXPECT_EQ(Task(L"F x")->key, L"x2");
  EXPECT_EQ(Task(L"F x")->enabled, 0);
  EXPECT_EQ(Batch().Tasks().size(), 7u);
  // A plot that lost its export settings (and may get none) loses its task.
  Batch().noCreate = 1;
  // The pointer is cleared as the settings are released, so the plot holds no dangling pointer
  // when Update looks at it.
  std::exchange(cut->exportOptions, nullptr)->Release();
  Batch().Update();
  EXPECT_EQ(Task(L"F c3"), nullptr);
}

// A task is moved in front of the one of its kind with a larger number; the two are not swapped.
// In "a report between", 6/2 goes ahead of 6/5 and the report slides from second to third place.
TEST_F(BRPBatch, SortingMovesTasksWithinTheirKindAndLeavesReportsInPlace) {
  struct Row {
    const char* id;
    std::vector<std::pair<int32_t, int32_t>> tasks;  // kind, sequence
    std::vector<std::pair<int32_t, int32_t>> sorted;
  } rows[] = {
      {"two of a kind", {{6, 3}, {6, 1}}, {{6, 1}, {6, 3}}},
      {"reversed three", {{6, 3}, {6, 2}, {6, 1}}, {{6, 1}, {6, 2}, {6, 3}}},
      {"a report between", {{6, 5}, {0, -1}, {6, 2}}, {{6, 2}, {6, 5}, {0, -1}}},
      {"kinds apart", {{1, 4}, {6, 9}, {1, 2}, {6, 7}}, {{1, 2}, {1, 4}, {6, 7}, {6, 9}}},
      {"unnumbered first", {{2, 3}, {2, -1}}, {{2, -1}, {2, 3}}},
      {"isosurface stays", {{9, -1}, {7, 2}, {7, 1}}, {{9, -1}, {7, 1}, {7, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Batch().RemoveAllTasks();
    for (auto [kind, sequence] : row.tasks) {
      CBRPTask* task = nullptr;
      Batch().AddTask(&task);
      task->kind = kind;
      task->sequence = sequence;
      // The document has no features under these keys, so the sequences given here are the ones
      // sorted by.
      task->key = L"k" + std::to_wstring(sequence);
    }
    Batch().SortTasks();
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const CBRPTask* task : Batch().Tasks()) got.emplace_back(task->kind, task->sequence);
    EXPECT_EQ(got, row.sorted);
  }
}

TEST_F(BRPBatch, TheStoredFormKeepsFlagsKindsNamesAndKeysAndSortingFillsNumbers) {
  AddFeature(qvPostFeatureCutPlot, L"c3", 3);
  AddFeature(qvPostFeatureCutPlot, L"c1", 1);
  Batch().Update();
  Task(L"F c3")->enabled = 1;
  std::vector<uint8_t> bytes;
  {
    CArchive ar(bytes);
    Batch().Serialize(ar);
  }
  // The second document needs features under the same keys, because SortTasks takes the numbers
  // from them.
  CDoc* other = MakeDoc();
  other->MapOfKind(qvPostFeatureCutPlot)->SetAt(L"c3", NewTestFeature(L"c3", 3));
  other->MapOfKind(qvPostFeatureCutPlot)->SetAt(L"c1", NewTestFeature(L"c1", 1));
  {
    CArchive ar{std::span<const uint8_t>(bytes)};
    other->GetBatchTasks().Serialize(ar);
    // Nothing left over means the reader took exactly what the writer stored, which matters to
    // whatever follows in the same archive.
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
  }
  CBRPBatch& loaded = other->GetBatchTasks();
  EXPECT_EQ(Listed(loaded), Listed(Batch()));
  ASSERT_EQ(loaded.Tasks().size(), 5u);
  EXPECT_EQ(loaded.Tasks()[4]->enabled, 1);
  EXPECT_EQ(loaded.Tasks()[4]->key, L"c3");
  EXPECT_EQ(loaded.Tasks()[4]->document, other);
  // The sequence is not stored. It stays -1 after loading until SortTasks reads it from the
  // feature, here 3 for c3.
  EXPECT_EQ(loaded.Tasks()[4]->sequence, -1);
  loaded.SortTasks();
  EXPECT_EQ(loaded.Tasks()[4]->sequence, 3);
  // A list cut short leaves the tasks as they were.
  bytes.resize(bytes.size() - 3);
  {
    CArchive ar{std::span<const uint8_t>(bytes)};
    EXPECT_ANY_THROW(loaded.Serialize(ar));
  }
  // Loading is all or nothing: the new list may replace the old one only after it has been read to
  // its end.
  EXPECT_EQ(loaded.Tasks().size(), 5u);
  other->Release();
}

TEST_F(BRPBatch, AClonedBatchHasTheSameFlagsAndCopiesOfAllTasks) {
  Batch().Update();
  Batch().Tasks()[1]->enabled = 1;
  Batch().enabled = 0;
  IBRPBatch* copy = nullptr;
  ASSERT_EQ(Batch().Clone(&copy), S_OK);
  // Steps down from the interface to the concrete class to reach the flag and the task list.
  auto* clone = static_cast<CBRPBatch*>(static_cast<CPostDispatch<IBRPBatch>*>(copy));
  EXPECT_EQ(clone->enabled, 0);
  ASSERT_EQ(clone->Tasks().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Different objects that compare equal: the tasks are copied, not shared, so a change to the
    // clone leaves the document's batch alone.
    EXPECT_NE(clone->Tasks()[i], Batch().Tasks()[i]);
    EXPECT_TRUE(*clone->Tasks()[i] == *Batch().Tasks()[i]);
  }
  copy->Release();
}

// --- runs and the log ---

TEST_F(BRPBatch, ADisabledListWritesTheBannerFldAndClosingOnlyAndRunsAppend) {
  // Update adds the tasks disabled, so this run has a list but nothing to do.
  Batch().Update();
  EXPECT_EQ(Batch().Run(1), S_OK);
  // Both values are empty for this document, but the lines are still written with their tabs.
  const std::string one = kBanner + "ConfigName: \t\r\nFld: \t\t\r\n\r\n" + kClosing;
  EXPECT_EQ(LogWithoutTime(), one);
  EXPECT_NE(Log().find("Started at \t"), std::string::npos);
  EXPECT_EQ(doc_->m_resultsLoaded, 0);  // nothing was needed, nothing loaded
  Batch().Run(0);
  EXPECT_EQ(LogWithoutTime(), one + one);
  // Binding the batch again (a new opening) starts without a log.
  Batch().SetDoc(doc_);
  EXPECT_FALSE(Exists("brp.log"));
  // A disabled batch runs nothing, not even its log.
  Batch().enabled = 0;
  Batch().Run(1);
  EXPECT_FALSE(Exists("brp.log"));
}

TEST_F(BRPBatch, TheRunLeavesTheQuietFlagAsItWasForEveryMode) {
  CBRPTask* task = nullptr;
  Batch().AddTask(&task);
  task->enabled = 1;
  task->kind = brpExportIsosurface;  // no view: fails at once
  for (LONG mode : {0, 1, 2, 5, -1})
    for (int16_t quiet : {0, 1}) {
      SCOPED_TRACE(mode);
      doc_->m_quiet = quiet;
      EXPECT_EQ(Batch().Run(mode), S_OK);
      EXPECT_EQ(doc_->m_quiet, quiet);
    }
  doc_->m_quiet = 0;
}

TEST_F(BRPBatch, ProgressAfterTheLastTaskIsNPlusOneHundredthsOverN) {
  for (int i = 0; i < 3; ++i) {
    CBRPTask* task = nullptr;
    // The tasks stay disabled; the progress counts them all the same, so n is 3 here.
    Batch().AddTask(&task);
  }
  PositionMonitor monitor;
  doc_->m_documentMonitor = &monitor;
  Batch().Run(2);
  // The monitor lives on the stack, so the document must forget it before the test returns.
  doc_->m_documentMonitor = nullptr;
  ASSERT_FALSE(monitor.positions.empty());
  // The value goes past 100, so whoever shows the progress has to cope with that.
  EXPECT_EQ(monitor.positions.back(), 133);  // (3 + 1) x 100 / 3, truncated
}

TEST_F(BRPBatch, ACancelStopsAfterTheCurrentTaskAndTheLogStillCloses) {
  for (int i = 0; i < 4; ++i) {
    CBRPTask* task = nullptr;
    Batch().AddTask(&task);
    task->enabled = 1;
    task->kind = brpExportIsosurface;  // no view: an entry of its own each
  }
  qv::host::SPostDialogsScript script;
  // The second question is answered with stop, so two of the four tasks leave an entry in the log.
  script.stopAtQuery = 2;
  qv::host::set_post_dialogs_script(script);
  theApp.postDialogs = qv::host::create_post_dialogs();
  // Cleared after the dialogs are made, so that the calls counted below come from the run.
  qv::host::clear_post_dialogs_calls();
  Batch().Run(0);
  // The application object outlives the test. Its pointer is emptied as the dialogs are released,
  // and the script is reset, so later tests do not meet either.
  std::exchange(theApp.postDialogs, nullptr)->Release();
  qv::host::set_post_dialogs_script({});
  const std::string entry = "Exporting isosurface plot:\r\n\tIsosurface\r\n failed.\r\n";
  EXPECT_EQ(LogWithoutTime(), kBanner + "ConfigName: \t\r\nFld: \t\t\r\n\r\n" + entry + entry + kClosing);
  const std::vector<std::string> calls = qv::host::post_dialogs_calls();
  // Asked after each task until the answer was to stop.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("ProgressStopQuery", 0) == 0; }),
            2);
}

TEST_F(BRPBatch, FailingTasksAreLoggedAndTheOthersStillRun) {
  AddView();
  Batch().Update();  // the reports and the view's isosurfaces
  for (CBRPTask* task : Batch().Tasks()) task->enabled = 1;
  // A cut-plot task whose feature is gone, and an isosurface task with no
  // settings in the view.
  CBRPTask* gone = nullptr;
  Batch().AddTask(&gone);
  gone->kind = brpExportCutPlot;
  gone->key = L"gone";
  gone->enabled = 1;
  // Taken away after Update has made the task, so the task is still in the list but finds no
  // settings when it runs.
  CQVExportOptions* iso = std::exchange(doc_->GetModelView()->m_isosurfaceExportOptions, nullptr);
  iso->Release();
  Batch().Run(1);
  const std::string log = LogWithoutTime();
  // No report library in this test's bin folder: every report fails.
  EXPECT_NE(log.find("Creating Report:\r\n\tid_fullreport.dot\r\n failed.\r\n"
                     "Creating Report:\r\n\tid_inputdata.dot\r\n failed.\r\n"
                     "Creating Report:\r\n\tid_results.dot\r\n failed.\r\n"),
            std::string::npos)
      << log;
  // The cut-plot task was given no name, hence the bare tab line. The closing text joined on shows
  // that it was the last entry and that the log was finished after the failures.
  EXPECT_NE(log.find("Exporting isosurface plot:\r\n\tIsosurface\r\n failed.\r\n"
                     "Exporting cut plot:\r\n\t\r\n failed.\r\n" + kClosing),
            std::string::npos)
      << log;
}

TEST_F(BRPBatch, ALogThatCannotBeWrittenIsToldOnceAndTheRunGoesOn) {
  AddView();
  Batch().Update();
  for (CBRPTask* task : Batch().Tasks()) task->enabled = 1;
  // Every write of the log meets a full disk.
  std::filesystem::create_symlink("/dev/full", folder_ + "/brp.log");
  // Cleared again so that the counts below cover this run alone.
  qv::prompt_clear_log();
  EXPECT_EQ(Batch().Run(1), S_OK);
  size_t told = 0, reports = 0;
  for (const qv::Prompt& p : qv::prompt_log()) {
    if (p.text.find(L"could not be written") != std::wstring::npos) ++told;
    if (p.text.find(L"Failed to load report.dll!") != std::wstring::npos) ++reports;
  }
  // Opening /dev/full succeeds and writing to it fails. One message for the whole run means the
  // log gives up after the first failed write.
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(reports, 4u);  // the session, then each of the three report tasks: the run went on
  EXPECT_FALSE(Batch().Log().IsOpen());
  // Removes the link itself, not the device it points to.
  std::filesystem::remove(folder_ + "/brp.log");
  // A log that cannot be opened leaves the run without log output.
  std::filesystem::create_directory(folder_ + "/brp.log");
  // A folder now stands at the log's path, so this time the opening fails rather than the writing.
  EXPECT_EQ(Batch().Run(1), S_OK);
  EXPECT_FALSE(Batch().Log().IsOpen());
  std::filesystem::remove(folder_ + "/brp.log");
  // Without a project folder there is no log at all: never a file beside
  // the process.
  CDoc* bare = MakeDoc();
  EXPECT_EQ(bare->GetBatchTasks().Log().GetFileName(), L"brp.log");
  // Without a folder the name is relative, and opening it would put the file in the process's
  // working directory; Open has to refuse.
  EXPECT_FALSE(bare->GetBatchTasks().Log().Open());
  bare->Release();
}

}  // namespace

namespace {

// The report tasks with the stand-in report library in the test's bin
// folder.
class BRPBatchReports : public BRPBatch {
 protected:
  void SetUp() override {
    BRPBatch::SetUp();
    const char* old = getenv("TEVLOR_BIN_DIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv gave. Empty
    // stands for a variable that was not set.
    savedBin_ = old != nullptr ? old : "";
    const std::string bin = folder_ + "/bin";
    std::filesystem::create_directories(bin);
    setenv("TEVLOR_BIN_DIR", bin.c_str(), 1);
    std::filesystem::copy_file(std::string(POST_FIXTURE_DIR) + "/libreportstub.so", bin + "/libreport.so");
    // Loading a file that is already loaded gives the same instance, so the stub's variables read
    // through this handle are the ones the document's calls change.
    stub_ = dlopen((bin + "/libreport.so").c_str(), RTLD_NOW);
    ASSERT_NE(stub_, nullptr) << dlerror();
    Calls().clear();
    *Ready() = 1;
    *SessionOpen() = 0;
  }
  void TearDown() override {
    // The document lets go of the library first, while its code is still mapped; only then is the
    // test's own handle closed.
    if (doc_ != nullptr) doc_->ReleaseReportLibrary();
    if (stub_ != nullptr) dlclose(stub_);
    savedBin_.empty() ? unsetenv("TEVLOR_BIN_DIR") : setenv("TEVLOR_BIN_DIR", savedBin_.c_str(), 1);
    BRPBatch::TearDown();
  }
  template <class T>
  T* Stub(const char* name) {
    // The named function returns the address of a variable inside the stub. Nothing checks T
    // against its real type, and the address is good only while the library stays loaded.
    return reinterpret_cast<T* (*)()>(dlsym(stub_, name))();
  }
  std::string& Calls() { return *Stub<std::string>("stub_session_calls"); }
  int16_t* Ready() { return Stub<int16_t>("stub_ready"); }
  int16_t* SessionOpen() { return Stub<int16_t>("stub_session_open"); }

  void* stub_ = nullptr;
  std::string savedBin_;
};

TEST_F(BRPBatchReports, WithoutResultsOnlyTheInputDataReportIsMadeAndAllAreDone) {
  Batch().Update();
  for (CBRPTask* task : Batch().Tasks()) task->enabled = 1;
  Batch().Run(1);
  // The session of the run; only the template that needs no results is
  // made (the results cannot be loaded here).
  const std::string calls = Calls();
  // rfind from position 0 tests the beginning: the session opens before any report is made.
  EXPECT_EQ(calls.rfind("Begin 0 2\n", 0), 0u) << calls;
  EXPECT_NE(calls.find("Make "), std::string::npos);
  EXPECT_NE(calls.find("\\template\\reports\\id_inputdata.dot "), std::string::npos) << calls;
  const std::string output = qv::to_utf8(doc_->MakeOutputFileName(1, 1, L"id_inputdata.dot", L"doc"));
  EXPECT_NE(calls.find("id_inputdata.dot " + output + " 1 0\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("id_fullreport.dot "), std::string::npos);
  // The session is closed by the run that opened it, as the last call.
  EXPECT_EQ(calls.substr(calls.size() - 4), "End\n");
  const std::string log = Log();
  for (const char* name : {"id_fullreport", "id_inputdata", "id_results"}) {
    SCOPED_TRACE(name);
    const std::string entry = std::string("Creating Report:\r\n\t") + name + ".dot -> ";
    const size_t at = log.find(entry);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string path =
        qv::to_utf8(doc_->MakeOutputFileName(1, 1, qv::from_utf8(std::string(name) + ".dot"), L"doc"));
    // The 10 is the length of the ending: CR LF, the six characters of " done." and CR LF. The two
    // reports that were not made are logged with a path and as done as well.
    EXPECT_EQ(log.compare(at + entry.size(), path.size() + 10, path + "\r\n done.\r\n"), 0) << log;
  }
}

TEST_F(BRPBatchReports, ALibraryThatCannotMakeDocumentsLogsNoPathAndASessionOpenBeforeStaysOpen) {
  Batch().Update();
  // The second default task is id_inputdata.dot, which needs no results and so would be made if
  // the library were ready.
  Batch().Tasks()[1]->enabled = 1;
  *Ready() = 0;
  *SessionOpen() = 1;
  Batch().Run(1);
  // No Make, as the library is not ready, and no End, as the session was open before the run and
  // is not the run's to close.
  EXPECT_EQ(Calls(), "Begin 0 2\n");
  // The name is followed directly by the line end: without a document there is no arrow and path,
  // yet the task still counts as done.
  EXPECT_NE(Log().find("Creating Report:\r\n\tid_inputdata.dot\r\n done.\r\n"), std::string::npos);
}

}  // namespace
