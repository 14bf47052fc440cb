// Loading results into the post document: the library's outcomes of a
// results file, a mesh file, an older-format file (batch mode, Yes and No),
// a truncated file and a cancelled progress; the goals-only load; the
// project's results files; the results lock.
#include <atomic>
#include <thread>

#include "post/document/results_fixture.h"
#include "post/document/cdoc_host.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/CResultsFileList.h"
#include "post/plots/post_automation.h"

namespace {

using qvtest::ResultsDocTest;
using qvtest::WithDouble;

// The older structure: a results file whose run-values block names a
// version below 230.
std::vector<char> OlderFormat(const std::string& results) { return WithDouble(results, 105, 7, 229.0); }

// Serves both as what a load left behind and as what the test expects. The tests fill it by
// position, so reordering the fields would silently shift the values in the brace lists.
struct SOutcome {
  const char* what;
  HRESULT result;
  int32_t loaded, dataLoaded, kind;
  // 1 while an older file waits to be converted, 0 otherwise.
  int32_t conversion;
  // The prompts recorded so far in the test, not those of the last load alone: four loads in one
  // test can give 0, 1, 2, 3.
  size_t prompts;
  // Null when the prompt's text is not compared. The pointer is borrowed, so the string behind it
  // must outlive the comparison.
  const wchar_t* promptPart;  // a part of the last prompt's text
};

class DocLoadTest : public ResultsDocTest {
 protected:
  // The load is written as the argument hr, so it has finished before the body reads the document.
  // That is why one call can both load and take the state after the load.
  SOutcome Observe(const char* what, HRESULT hr, const wchar_t* part) {
    const std::vector<qv::Prompt> prompts = Prompts();
    // The emptiness test has to come before back(), which is undefined on an empty vector. A null
    // part counts as found.
    const bool found = part == nullptr || (!prompts.empty() && prompts.back().text.find(part) != std::wstring::npos);
    // When the part was found, the expected pointer itself is handed back and the string
    // comparison succeeds. Otherwise "(missing)" takes its place and the failure message shows
    // why.
    return {what, hr, doc_->m_resultsLoaded, doc_->m_resultsDataLoaded, doc_->GetLoadedKind(),
            doc_->GetConversionRequested(), prompts.size(), found ? part : L"(missing)"};
  }
};

// Uses EXPECT rather than ASSERT throughout, so one run reports each field that differs. The trace
// adds the name of the case, which matters where a test calls this several times.
void ExpectOutcome(const SOutcome& seen, const SOutcome& expected) {
  SCOPED_TRACE(expected.what);
  EXPECT_EQ(seen.result, expected.result);
  EXPECT_EQ(seen.loaded, expected.loaded);
  EXPECT_EQ(seen.dataLoaded, expected.dataLoaded);
  EXPECT_EQ(seen.kind, expected.kind);
  EXPECT_EQ(seen.conversion, expected.conversion);
  EXPECT_EQ(seen.prompts, expected.prompts);
  if (expected.promptPart != nullptr) {
    EXPECT_STREQ(seen.promptPart, expected.promptPart);
  }
}

TEST_F(DocLoadTest, AResultsFileIsLoadedWithItsIterationAndTime) {
  const std::string path = WriteResults("r.fld", 120.0, 3.5);
  // Reads as: loaded, data loaded, kind 2 for a results file, no conversion wanted and no prompt
  // shown.
  ExpectOutcome(Observe("results", Load(path), nullptr), {"results", S_OK, 1, 1, 2, 0, 0, nullptr});
  LONG iteration = 0;
  double time = 0.0;
  EXPECT_EQ(doc_->GetLoadedIteration(&iteration), S_OK);
  EXPECT_EQ(doc_->GetLoadedTime(&time), S_OK);
  EXPECT_EQ(iteration, 120);
  EXPECT_DOUBLE_EQ(time, 3.5);
  EXPECT_EQ(doc_->GetLoadedPath(), qv::from_utf8(path));
  EXPECT_FALSE(doc_->GetLoadedMeshUuid().empty());
}

// A file whose summary cannot be read records iteration 0 and time 0, not
// the values of the load before.
TEST_F(DocLoadTest, AnUnreadableSummaryRecordsIterationAndTimeZero) {
  // Leaves 120 and 3.5 in the document first. The zeros checked below can then not be just the
  // values of a fresh document.
  ASSERT_EQ(Load(WriteResults("r.fld", 120.0, 3.5)), S_OK);
  EXPECT_EQ(Load(folder_ + "/missing.fld"), S_FALSE);
  EXPECT_EQ(doc_->GetLoadedIterationValue(), 0);
  EXPECT_EQ(doc_->GetLoadedTimeValue(), 0.0);
}

TEST_F(DocLoadTest, AMeshFileIsLimitedResults) {
  const std::string path = CopyCorpus("refined_mesh.cpt", "mesh.fld");
  // Differs from the outcome of a results file in the kind alone, which is 1 here and 2 there.
  // Code that asks just whether something is loaded cannot tell the two apart.
  ExpectOutcome(Observe("mesh", Load(path), nullptr), {"mesh", S_OK, 1, 1, 1, 0, 0, nullptr});
  // An unlikely start value shows whether the call touched the variable when it answers S_FALSE.
  LONG iteration = -7;
  EXPECT_EQ(doc_->GetLoadedIteration(&iteration), S_FALSE);
  EXPECT_EQ(iteration, -7);  // not written
  // Here the start value must be replaced: the count is answered with S_OK and a written 0, unlike
  // the iteration above.
  LONG count = -1;
  EXPECT_EQ(doc_->GetParticleParameterCount(&count), S_OK);
  EXPECT_EQ(count, 0);  // a mesh file copies no particle parameters
}

// Loads the same file four times on one document. The steps depend on their order, because the
// prompt count runs on from 0 to 3 and each case must start without a pending conversion.
TEST_F(DocLoadTest, AnOlderFormatIsAQuestionOrInBatchModeAPendingConversion) {
  const std::string older = folder_ + "/old.fld";
  qvtest::WriteBytes(older, OlderFormat(qvtest::CorpusFile("refined_results.fld")));
  const std::wstring question = PostResourceText(693);

  doc_->m_quiet = 1;
  // In batch mode no prompt appears and the conversion is recorded as wanted. The result 0x40000
  // has the failure bit clear, so SUCCEEDED accepts it although nothing was loaded; it has to be
  // compared exactly.
  ExpectOutcome(Observe("batch", Load(older), nullptr), {"batch", 0x40000, 0, 0, 0, 1, 0, nullptr});
  EXPECT_EQ(doc_->GetConversionPath(), qv::from_utf8(older));

  doc_->m_quiet = 0;
  // Takes the request recorded by the batch load, so that the 0 expected after the answer No does
  // not start from a pending 1.
  doc_->TakeConversionRequest(nullptr);
  // The answer must be scripted before the load, since the question is asked inside that call. An
  // answer serves one prompt: the last load of this test gets No although Yes was scripted before
  // it.
  qv::prompt_script_answer(IDNO);
  ExpectOutcome(Observe("no", Load(older), question.c_str()), {"no", S_FALSE, 0, 0, 0, 0, 1, question.c_str()});
  // Read as message box flags, 0x134 is 0x4 for Yes and No, 0x30 for the warning icon and 0x100
  // for the second button, No, as the default.
  EXPECT_EQ(Prompts().back().type, 0x134u);

  qv::prompt_script_answer(IDYES);
  // S_OK does not mean that results are in the document. After Yes both loaded flags are still 0
  // and just the conversion request is set.
  ExpectOutcome(Observe("yes", Load(older), question.c_str()), {"yes", S_OK, 0, 0, 0, 1, 2, question.c_str()});

  // Headless without a scripted answer: the default button is No.
  doc_->TakeConversionRequest(nullptr);
  ExpectOutcome(Observe("default", Load(older), nullptr), {"default", S_FALSE, 0, 0, 0, 0, 3, nullptr});
}

TEST_F(DocLoadTest, ATruncatedFileLeavesNothingLoadedAndKeepsItsBytes) {
  const std::string good = WriteResults("r.fld", 50.0, 0.0);
  // A good load comes first, so the zeros after the broken one prove that the earlier results were
  // dropped and not kept.
  ASSERT_EQ(Load(good), S_OK);
  std::vector<char> bytes = qvtest::FileBytes(good);
  // Half of the bytes are kept, so the start of the file is intact and the data ends early.
  bytes.resize(bytes.size() / 2);
  const std::string broken = folder_ + "/broken.fld";
  qvtest::WriteBytes(broken, bytes);
  // The expected message is the resource text, one space and the full path of the file that
  // failed.
  const std::wstring text = PostResourceText(82) + L" " + qv::from_utf8(broken);
  ExpectOutcome(Observe("truncated", Load(broken), text.c_str()), {"truncated", S_FALSE, 0, 0, 0, 0, 1, text.c_str()});
  // A failed load must leave the file on disk exactly as it was, byte for byte.
  EXPECT_EQ(qvtest::FileBytes(broken), bytes);
  EXPECT_EQ(doc_->GetLoadedPath(), qv::from_utf8(broken));  // the link names the file tried
  // Every results query answers "nothing loaded".
  VARIANT_BOOL loaded = 1;
  // Both variables start with something other than the expected answer, so a 0 can come only from
  // the call.
  LONG kind = -1;
  EXPECT_EQ(doc_->IsResultsLoaded(&loaded), S_OK);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(doc_->GetResultsKind(&kind), S_OK);
  EXPECT_EQ(kind, 0);
}

// A stand-in of the library's load that the user cancels while it runs.
CDoc* cancelling_doc = nullptr;
// Takes the place of a plain function pointer, which cannot capture anything; the document
// therefore reaches it through the variable above. It raises the cancel flag during the load and
// returns 0, as a load that did not succeed.
int32_t CancelledLoad(const void*) {
  cancelling_doc->m_progressCancelled = 1;
  return 0;
}

TEST_F(DocLoadTest, ACancelledLoadShowsNoFailureText) {
  // Must be set before the load runs, because the replacement function dereferences it.
  cancelling_doc = doc_;
  link_->LoadFlowField = &CancelledLoad;
  // The result is S_FALSE as for a truncated file, but the prompt count stays 0 where that case
  // has 1. The cancel flag makes the difference.
  ExpectOutcome(Observe("cancelled", Load(folder_ + "/x.fld"), nullptr), {"cancelled", S_FALSE, 0, 0, 0, 0, 0, nullptr});
}

TEST_F(DocLoadTest, TheRefreshStepsOfLaterPartsAreJournalled) {
  // Names the folder that receives the journal, so it has to be set before the load whose lines
  // are read back.
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  ASSERT_EQ(Load(WriteResults("r.fld", 10.0, 0.0)), S_OK);
  const std::string journal = Read("global_qvpost.txt");
  EXPECT_EQ(journal.find("CComponent::ComputeDisplayScales"), std::string::npos);  // built: it runs
  EXPECT_EQ(journal.find("CComponent::ClampPlotsToDomain"), std::string::npos);     // built: it runs
  EXPECT_EQ(journal.find("CComponent::RegenerateViews"), std::string::npos);      // built: it runs
  EXPECT_EQ(journal.find("CDoc::UpdatePlotMedias"), std::string::npos);           // built: it runs
  // Steps that are not built must leave this exact line. When one gets built, its name moves from
  // this list to the checks for absence above.
  for (const char* step : {"CDoc::UpdateMeshSettings"})
    EXPECT_NE(journal.find(std::string("LoadResults: ") + step + " is not available in this build\n"),
              std::string::npos)
        << step;
  // The blank after the word matters: the lines about steps begin with "LoadResults:" and would
  // not match.
  EXPECT_NE(journal.find("LoadResults "), std::string::npos);  // the time it took
}

TEST_F(DocLoadTest, AGoalsOnlyLoadLeavesTheFieldUnloaded) {
  const std::string path = WriteResults("r.fld", 80.0, 1.25, "results_part_blocks.fld");
  // A full load first raises both flags, so the goals-only load has to lower the field flag
  // itself.
  ASSERT_EQ(Load(path), S_OK);
  BSTR text = qv::bstr_from_wstring(qv::from_utf8(path));
  // The text is passed by address but stays the caller's, who frees it after the call.
  EXPECT_EQ(doc_->LoadGoalsResults(&text), S_OK);
  SysFreeString(text);
  // Field flag 0 with data flag 1 is the goals-only state. Kind and iteration are still answered
  // in it, while the mesh identifier is empty.
  EXPECT_EQ(doc_->m_resultsLoaded, 0);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 1);
  EXPECT_EQ(doc_->m_resultsKind, 2);
  EXPECT_EQ(doc_->GetLoadedIterationValue(), 80);
  EXPECT_TRUE(doc_->GetLoadedMeshUuid().empty());

  text = qv::bstr_from_wstring(L"nofolder.fld");
  EXPECT_EQ(doc_->LoadGoalsResults(&text), S_FALSE);  // no summary: nothing changes
  SysFreeString(text);
  EXPECT_EQ(doc_->m_resultsDataLoaded, 1);
  EXPECT_EQ(doc_->LoadGoalsResults(nullptr), E_POINTER);
}

struct SListItem {
  std::string name;
  int32_t iteration;
};

// Borrows the list: the callers still release their own reference afterwards. A null pointer,
// another kind of object or a failing count gives an empty result, so a test that expects items
// must check the size as well.
std::vector<SListItem> ItemsOf(IUnknown* unknown) {
  std::vector<SListItem> items;
  qv::ComPtr<IResultsFileList> list = qv::ComPtr<IUnknown>::share(unknown).as<IResultsFileList>();
  LONG count = 0;
  if (!list || list->GetCount(&count) != S_OK) return items;
  for (LONG i = 0; i < count; ++i) {
    qv::Bstr path;
    LONG iteration = 0;
    list->GetItemPath(i, path.out());
    list->GetItemIteration(i, &iteration);
    const std::string p = qv::to_utf8(path.str());
    // Keeps the name after the last slash or backslash. Without a separator the search gives npos,
    // and npos + 1 wraps to 0, so the whole text is kept.
    items.push_back({p.substr(p.find_last_of("\\/") + 1), iteration});
  }
  return items;
}

TEST_F(DocLoadTest, TheResultsFilesAreListedByIterationOrAsTheLoadedOne) {
  // The iterations 30, 10 and 20 follow neither the names nor the order of writing, so an
  // ascending list can come only from sorting by iteration.
  WriteResults("a.fld", 30.0, 0.0);
  WriteResults("b.fld", 10.0, 0.0);
  const std::string loaded = WriteResults("c.fld", 20.0, 0.0);
  IUnknown* list = nullptr;
  // Even with S_FALSE an empty list object is handed out, and the caller has to release it.
  EXPECT_EQ(doc_->GetResultsFiles(0, &list), S_FALSE);  // nothing loaded
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(ItemsOf(list).empty());
  list->Release();

  ASSERT_EQ(Load(loaded), S_OK);
  EXPECT_EQ(doc_->GetResultsFiles(0, &list), S_OK);
  const std::vector<SListItem> current = ItemsOf(list);
  list->Release();
  // Stops the test here on a wrong size, since the next line indexes the vector.
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].name, "c.fld");

  // The loaded results are steady: one item per iteration, ascending.
  EXPECT_EQ(doc_->GetResultsFiles(1, &list), S_OK);
  const std::vector<SListItem> all = ItemsOf(list);
  list->Release();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].iteration, 10);
  EXPECT_EQ(all[1].iteration, 20);
  EXPECT_EQ(all[2].iteration, 30);

  EXPECT_EQ(doc_->GetResultsFiles(5, &list), S_OK);  // another mode: an empty list
  EXPECT_TRUE(ItemsOf(list).empty());
  list->Release();
  EXPECT_EQ(doc_->GetResultsFiles(1, nullptr), E_POINTER);
}

TEST_F(DocLoadTest, TheVersionCheckTellsReadableFiles) {
  const std::string good = WriteResults("r.fld", 1.0, 0.0);
  const std::string older = folder_ + "/old.fld";
  qvtest::WriteBytes(older, OlderFormat(good));
  VARIANT_BOOL ok = -5;
  qv::Bstr a(qv::from_utf8(good)), b(qv::from_utf8(older));
  EXPECT_EQ(doc_->IsResultsFileVersionOK(a.get(), &ok), S_OK);
  // The answer for yes is 1 and not VARIANT_TRUE, which is -1. Callers should test for non-zero
  // rather than compare with that constant.
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(doc_->IsResultsFileVersionOK(b.get(), &ok), S_OK);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(doc_->IsResultsFileVersionOK(a.get(), nullptr), E_POINTER);
}

// Needs a second thread, because one thread beginning twice would either pass a recursive lock or
// hang on a plain one.
TEST_F(DocLoadTest, APlotEvaluationHoldsTheResultsLock) {
  doc_->BeginPlotEvaluation(nullptr);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    doc_->BeginPlotEvaluation(nullptr);
    entered = true;
    doc_->EndPlotEvaluation(nullptr);
  });
  // Gives the other thread time to reach the lock. Should it start later than that, the check
  // below still holds, so a slow machine cannot make this fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  // Must come before join: the other thread waits for this release, and joining first would never
  // return.
  doc_->EndPlotEvaluation(nullptr);
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace

namespace {

using qvtest::ResultsDocTest;

class DocEvaluationTest : public ResultsDocTest {};

// A plot in the global system, or in none, leaves the library's
// coordinate system alone; one in a system of its own is journalled
// until the geometry plots carry their transform.
TEST_F(DocEvaluationTest, APlotInTheGlobalSystemKeepsTheLibrarysCoordinateSystem) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  CQVPostMeshPlot* plot = CreatePostFeature<CQVPostMeshPlot>();
  // This resource text is the name by which a plot refers to the global system; an empty name,
  // tried next, counts the same.
  plot->coordSysName = PostResourceText(265);
  EXPECT_FALSE(doc_->UsesOwnCoordinateSystem(plot));
  plot->coordSysName.clear();
  EXPECT_FALSE(doc_->UsesOwnCoordinateSystem(plot));
  doc_->BeginPlotEvaluation(plot);
  doc_->EndPlotEvaluation(plot);
  // Has to be checked before the plot gets a system of its own, because the journal keeps earlier
  // lines and the later evaluation adds the one searched for.
  EXPECT_EQ(Read("global_qvpost.txt").find("coordinate transform"), std::string::npos);
  plot->coordSysName = L"Local 1";
  EXPECT_TRUE(doc_->UsesOwnCoordinateSystem(plot));
  doc_->BeginPlotEvaluation(plot);
  doc_->EndPlotEvaluation(plot);
  EXPECT_NE(Read("global_qvpost.txt").find("BeginPlotEvaluation: the plot's coordinate transform"), std::string::npos);
  plot->Release();
}

}  // namespace
