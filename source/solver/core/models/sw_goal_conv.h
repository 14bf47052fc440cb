// Goal convergence and the finishing conditions of a run: the convergence
// options, the window statistics and criterion of every goal, its progress,
// and the test that combines goals, iterations, times, travels and
// refinements into one overall progress.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SGoalRecord;
struct IConvergenceOptions;
class CProgress;

inline constexpr uint32_t CONVERGENCE_RECORD_SIZE = 272;

// The options record: 68 words as the options object gives them. A double
// spans two words, low word first; flag bytes sit inside words.
struct ConvergenceOptionsRecord {
  int32_t words[68] = {};
  int32_t word(int i) const { return words[i]; }
  uint8_t flag(int i, int byte) const;
  double real(int i) const;
};
// The record from the object's bytes; false (record unchanged) when fewer
// than 272 bytes came.
bool parse_convergence_record(const uint8_t* bytes, size_t size, ConvergenceOptionsRecord* record);

// One goal criterion of the options object.
struct SGoalCriterionInfo {
  std::wstring name, identifier;
  double criterion = 0.0;      // SI; used when positive
  int32_t kind = 0;            // 2 global, 3 surface, 4 volume, 13 equation
  uint8_t use_for_convergence = 0;
};

// The options of the run and what was copied from them.
struct SConvergenceRun {
  ConvergenceOptionsRecord record;
  std::vector<double> p_td;                 // refinement moments
  std::vector<double> conv_inf_save_table;  // saving moments
  int32_t refinement_setting = 0;           // word 18
  double end_time = 0.0;                    // physical-time limit when on
  double save_period = 0.0, save_start = 0.0;  // time-based periodic saving
  const std::vector<double>* time_save_list = nullptr;
  int32_t criterion_level = 0;              // word 12
  int32_t reread = 0;                       // re-read at the next travel update
};
extern SConvergenceRun ConvergenceRun;

// Matches the criteria to the goals and copies the record into the run.
// A null record logs the error and changes nothing.
void apply_convergence_options(const ConvergenceOptionsRecord* record,
                               const std::vector<SGoalCriterionInfo>& infos);

inline constexpr size_t GOAL_CRITERION_RECORD_SIZE = 40;

// Reads the record and the moment lists from the monitor's options object,
// handing the object out (the caller releases it). Failures are logged and
// leave the record as it was.
bool read_convergence_options(ConvergenceOptionsRecord* record, IConvergenceOptions** options);
// Reads and applies the options (the re-read mark and recheck_finish).
void read_and_apply_options();
// When the user changed the options during the run: reads and applies them.
void refresh_convergence_options();
// Reads and applies the options, then the finishing test with the goals'
// progress updated.
int32_t recheck_finish();

// A domain statistics record: minimum, maximum, mean, total weight, mass
// mean and total mass of a parameter over the domain.
struct SDomainStats {
  double min = 0.0, max = 0.0, mean = 0.0, weight = 0.0, mass_mean = 0.0, mass = 0.0;
};
// The records of the last evaluation pass, keyed by parameter and sub-index.
extern std::map<std::pair<int32_t, int32_t>, SDomainStats> GoalDomainStats;
const SDomainStats* find_domain_stats(int32_t param, int32_t sub);

// Per goal, for history row n_rows, called from the last goal to the first.
void goal_window_statistics(SGoalRecord* goal);
void auto_criterion(SGoalRecord* goal);
void goal_range(SGoalRecord* goal);
void goal_progress(SGoalRecord* goal);
// Drops the kept window spreads of the automatic criterion (new goals or a
// replaced history).
void forget_criterion_spreads();
// An automatic criterion is at most this share of the goal's own scale.
inline constexpr double kRelativeCriterion = 1e-3;
// The goal's own scale: for a mean, minimum or maximum of a parameter the
// range of that parameter over the domain (at least a millionth of its
// largest magnitude, as the range form of the scale criteria takes it),
// for a total its magnitude.
double goal_scale(const SGoalRecord* goal);
// The goal's history has kept within a millionth of its magnitude: the run
// does not change it.
bool goal_unchanged(const SGoalRecord& goal);
// The least progress of the service goals (the flow's own criterion), by
// travels and dispersion; 1000 when there is none.
int32_t flow_progress();
// The automatic-criterion factor for N cells.
double criterion_factor(int32_t cells);
// The scale criterion of a goal's type, never below 1e-8.
double scale_criterion(const SGoalRecord* goal);

// Finishing-test bits.
inline constexpr int32_t FINISH_GOALS = 1, FINISH_ITERATIONS = 2, FINISH_PHYSICAL_TIME = 4,
                         FINISH_CPU_TIME = 8, FINISH_TRAVELS = 16;
// 0 while the run goes on, else the bits of the satisfied conditions.
int32_t finishing_test(int update_goal_progress);
// CPU seconds of the last history row (the CPU-time condition).
extern int32_t LastRowCPUTime;
// The solver's progress reporter of the finishing conditions, when the run has one.
extern CProgress* FinishProgress;
