// The particle-study tasks: the run (materials, start points, the
// engine's run, the progress texts) and the cutting of a trajectory into
// the blocks of its workbook.
#include "post/tasks/CParticleResultsThread.h"
#include "post/tasks/CParticleStudyThread.h"
#include "post/tasks/particle_study_fixture.h"

namespace {

using qvtest::ParticleStudyTest;
using SRun = CParticleResultsThread::SRun;

// Matches whole texts only; a progress text that merely contains the wanted one does not count.
bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(ParticleStudyTest, AStudyWithoutStartPointsShowsItsTextAndDoesNotReachTheEngine) {
  CParticleStudy* study = NewStudy();
  AddInjection(study, L"{a}", 0);
  AddInjection(study, L"{b}", 0);
  EXPECT_EQ(study->Run(), S_FALSE);
  EXPECT_TRUE(manager_->study->calls.empty());
  EXPECT_TRUE(Holds(ProgressTexts(), Text(686)));
  CParticleStudy* empty = NewStudy(L"empty");
  EXPECT_EQ(empty->Run(), S_FALSE) << "no injection at all";
  // Both studies report to the same manager, so this list would show an engine call from either
  // run.
  EXPECT_TRUE(manager_->study->calls.empty());
}

TEST_F(ParticleStudyTest, AMaterialThatFailsStopsTheRunAndKeepsTheStartPointsComputedBefore) {
  CParticleStudy* study = NewStudy();
  AddInjection(study, L"{a}", 2);
  AddInjection(study, L"{b}", 3);
  // The run order is taken from the study, so the test holds whichever injection comes first. The
  // failing material goes to the second, and the first one's point count is read instead of
  // assumed.
  const std::vector<CParticleInjection*> order = study->Injections();
  order[1]->m_nMaterialType = 99;  // neither list of the database
  const auto firstPoints = static_cast<int32_t>(order[0]->pointItems.size());
  EXPECT_EQ(study->Run(), S_FALSE);
  EXPECT_TRUE(Holds(ProgressTexts(), "Failed to load particle material"));
  // A run that stops early leaves the computed start points in place, unlike a completed run,
  // which clears them.
  EXPECT_EQ(order[0]->GetStartPointCount(), firstPoints);
  EXPECT_EQ(order[1]->GetStartPointCount(), 0);
  EXPECT_TRUE(manager_->study->calls.empty());
}

TEST_F(ParticleStudyTest, ARunHandsTheEngineTheStudyWithItsStartPointsAndClearsThemAfterwards) {
  CParticleStudy* study = NewStudy();
  AddInjection(study, L"{a}", 4);
  EXPECT_EQ(study->Run(), S_OK);
  EXPECT_EQ(manager_->study->calls, (std::vector<std::string>{"SetFeature", "Calculate"}));
  // The count of 4 was recorded during the engine's call. It could not be read from the study
  // afterwards, because the run has cleared the start points by then.
  EXPECT_EQ(manager_->study->startCounts, (std::vector<std::pair<std::string, int32_t>>{{"Injection {a}", 4}}));
  EXPECT_EQ(study->FindInjection(L"{a}")->GetStartPointCount(), 0);
  EXPECT_TRUE(Holds(ProgressTexts(), "Running Particle Study ..."));
  EXPECT_EQ(study->resultsFile, qv::to_stored_path(folder_) + L"\\Study 1.txt");
  manager_->study->calculated = S_FALSE;
  EXPECT_EQ(study->Run(), S_FALSE) << "the engine's failure";
  manager_->known.clear();
  // The earlier runs left their entries in this list. It is emptied so that the last check speaks
  // only for the run with the unknown study.
  manager_->study->calls.clear();
  EXPECT_EQ(study->Run(), S_FALSE) << "a study the manager does not know";
  EXPECT_TRUE(manager_->study->calls.empty());
}

TEST(ParticleResultsBlocks, ATrajectoryIsCutWhereItsPathBreaks) {
  PS_TRAJECTORY_TABLE table;
  table.row_count = 4;
  table.flags = {1, 1, 0, 1};
  // A run is a first row and a row count. The 0 at index 2 starts a new run there, so four rows
  // give rows 0 to 1 and rows 2 to 3.
  EXPECT_EQ(CParticleResultsThread::RunsOf(table), (std::vector<SRun>{{0, 2}, {2, 2}}));
  EXPECT_EQ(CParticleResultsThread::BlockTitle(L"Sand", 0, 0, 2), L"Sand_1_0");
  EXPECT_EQ(CParticleResultsThread::BlockTitle(L"Sand", 0, 1, 2), L"Sand_1_1");
  table.flags = {0, 1, 1, 1};
  EXPECT_EQ(CParticleResultsThread::RunsOf(table), (std::vector<SRun>{{0, 4}})) << "the first byte is not read";
  // The trajectory index is written from 1, so 6 gives 7. The run index, written from 0, is
  // appended only when the trajectory has more than one run.
  EXPECT_EQ(CParticleResultsThread::BlockTitle(L"Sand", 6, 0, 1), L"Sand_7");
  // The flags still hold four entries here, so it is the row count that decides how much is read.
  table.row_count = 0;
  EXPECT_TRUE(CParticleResultsThread::RunsOf(table).empty());
}

}  // namespace
