// Goal convergence and the finishing conditions (see sw_goal_conv.h).
#include "solver/core/models/sw_goal_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/geometry/c_progress.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "hostapi/IConvergenceOptions.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "common/services/c_solver_log.h"
#include "solver/core/models/radiation/v_radiation_data.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/core/models/sw_goals.h"

// Decides how far the goals have converged and whether the run may finish. Host options are read
// by read_convergence_options and spread over ConvergenceRun, SolverGoals and AnalysisWindow by
// apply_convergence_options. For the current row, goal_window_statistics gives a goal's dispersion
// (delta) and auto_criterion the dispersion allowed, from the goal's history and GoalDomainStats;
// goal_progress compares the two. finishing_test joins the goals' progress with the limits on
// travels, iterations, time and CPU into one figure from 0 to 1000 and returns the bits of the
// conditions met.
SConvergenceRun ConvergenceRun;
std::map<std::pair<int32_t, int32_t>, SDomainStats> GoalDomainStats;

namespace {

constexpr double kTiny = 2.220446e-16;
// Indexed by goal_class: a goal of class 2 takes its settings from host records of kind 4.
constexpr int kGoalKinds[4] = {2, 3, 4, 13};

bool is_type(int32_t type, std::initializer_list<int32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool in_range(int32_t type, int32_t lo, int32_t hi) { return type >= lo && type <= hi; }

// The index of the row being filled, not a count: rows 0 to n_rows hold values once
// goal_window_statistics has written this one, so the goal's arrays need n_rows + 1 elements.
int32_t row_of(const SGoalRecord*) { return SolverGoals.n_rows; }

void match_criteria(const std::vector<SGoalCriterionInfo>& infos) {
  for (int c = 0; c < 4; ++c)
    for (const SGoalCriterionInfo& info : infos) {
      if (info.kind != kGoalKinds[c]) continue;
      for (SGoalRecord& goal : SolverGoals.goals) {
        if (goal.service || goal.goal_class != c || goal.identifier != info.identifier) continue;
        goal.use_for_convergence = info.use_for_convergence;
        // A criterion of 0 or below hands the goal to auto_criterion; the old number stays in
        // place until that runs.
        goal.user_criterion = info.criterion > 0.0 ? 1 : 0;
        if (goal.user_criterion) goal.criterion = info.criterion;
      }
    }
}

void copy_run_settings(const ConvergenceOptionsRecord& r) {
  SConvergenceRun& run = ConvergenceRun;
  run.refinement_setting = r.word(18);
  run.end_time = r.flag(1, 1) ? r.real(6) : 0.0;
  const bool time_saving = r.flag(47, 0) && r.word(52) == 2;
  run.save_period = time_saving ? r.real(48) : 0.0;
  run.save_start = time_saving ? r.real(50) : 0.0;
  // Points at the vector inside ConvergenceRun, so that vector must be filled before this runs.
  // read_convergence_options does so before apply_convergence_options is called.
  run.time_save_list =
      r.word(53) == 2 && !run.conv_inf_save_table.empty() ? &run.conv_inf_save_table : nullptr;
  run.criterion_level = r.word(12);
}

// Range form of the scale criterion over a domain record.
double range_form(const SDomainStats* s, double k) {
  if (s == nullptr) return 0.0;
  const double d = s->max - s->min, size = std::max(std::fabs(s->min), std::fabs(s->max));
  // The floor keeps a nearly uniform field from giving a zero criterion. With k = 0.05, a range of
  // 300 to 320 gives 1.0, while a field uniform at 300 gives 0.05 * 3e-4 = 1.5e-5.
  return d > 1e-6 * size ? k * d : k * 1e-6 * size;
}

// Levels 0 to 5 take the factor cw, 6 and 7 the mean of both, any other level cv. For level = 2,
// cv = 0.05 and cw = 0.01 the results are 0.02, 0.06 and 0.1.
double level_form(double level, double cv, double cw) {
  const double v = cv * level, w = cw * level;
  const int32_t c = ConvergenceRun.criterion_level;
  if (c >= 0 && c <= 5) return w;
  if (c == 6 || c == 7) return (v + w) / 2;
  return v;
}

double stats_mean(int32_t param, int32_t sub) {
  const SDomainStats* s = find_domain_stats(param, sub);
  return s ? s->mean : 0.0;
}

double stats_weight(int32_t param, int32_t sub) {
  const SDomainStats* s = find_domain_stats(param, sub);
  return s ? s->weight : 0.0;
}

// A goal on part of the domain is held to a tenth of its own flow when the
// service mass-flow goal shows far less flow through the whole domain.
double service_mass_flow_limit(const SGoalRecord* goal, double level) {
  // Goals of class 0 are exempt. For the others, a goal carrying 5 beside a service goal of type 3
  // carrying 0.3 is limited to 0.5, since 10 * 0.3 is below 5.
  if (goal->goal_class == 0) return level;
  for (const SGoalRecord& g : SolverGoals.goals)
    if (g.service && g.type == 3 && 10.0 * std::fabs(g.sum_value_weight) < std::fabs(goal->sum_value_weight))
      return std::min(level, 0.1 * std::fabs(goal->sum_value_weight));
  return level;
}

double mass_flow_level(const SGoalRecord* goal) {
  const double w = stats_weight(210, 0), own = std::fabs(goal->sum_value_weight);
  // The domain mean of record 210 is scaled by the goal's share of the total weight. The goal's
  // own sum is the lower bound, and the whole level when the record is missing.
  double level = w > 0.0 ? std::max(std::fabs(stats_mean(210, 0) * goal->sum_weight / w), own) : own;
  return service_mass_flow_limit(goal, level);
}

// A tenth of the heat the goal's faces carry, or less when the domain's
// heat fluxes give less: without those statistics (or with none of them
// positive) the goal's own tenth.
double heat_flux_level(const SGoalRecord* goal, int32_t hi, int32_t lo, int32_t total) {
  const double own = 0.1 * std::fabs(goal->sum_value_weight), w = stats_weight(total, 0);
  if (goal->sum_weight <= 0.0 || w <= 0.0) return own;
  // With sum_weight 2, means of 500 and -300 and a total weight of 10, the level is 2 * 800 * 0.5
  // / 10 * 0.1 = 8. A goal that carries 50 has own = 5, so 5 is returned.
  const double level = goal->sum_weight * (stats_mean(hi, 0) - stats_mean(lo, 0)) * 0.5 / w * 0.1;
  return level > 0.0 ? std::min(level, own) : own;
}

double species_level(const SGoalRecord* goal, bool per_density) {
  const SDomainStats* s = find_domain_stats(214, goal->subscript);
  const double m = s ? s->mean : 0.0, w = s ? s->weight : 0.0, own = std::fabs(goal->sum_value_weight);
  // A missing record gives m = 0 and w = 0, which leaves the goal's own sum as the level.
  if (!per_density) return std::max(w > kTiny ? std::fabs(m * goal->sum_weight * 2 / w) : std::fabs(2 * m), own);
  const double r = stats_mean(4, 0);
  if (w > kTiny && r > kTiny) return std::max(std::fabs(m * goal->sum_weight * 2 / w / r), own);
  return own;
}

double volume_flow_level(const SGoalRecord* goal) {
  const double w = stats_weight(210, 0), own = std::fabs(goal->sum_value_weight);
  double level = w > kTiny ? std::max(std::fabs(stats_mean(210, 0) * goal->sum_weight / w), own) : own;
  level = service_mass_flow_limit(goal, level);
  const double r = stats_mean(4, 0);
  return r > kTiny ? level / r : level;
}

double force_criterion(const SGoalRecord* goal) {
  const int32_t t = goal->type;
  // A goal that has a value is judged by a tenth of it: for 50 the base is 5, and level_form
  // returns 1.5, 3.25 or 5. The domain statistics serve only goals still at zero or without
  // weight.
  const bool with_value = goal->sum_weight > 0.0 && goal->value != 0.0;
  if (with_value) return level_form(0.1 * std::fabs(goal->value), 1.0, 0.3);
  if (is_type(t, {7, 19, 37, 38, 39, 41, 42, 43})) return 1e-8;
  if (energy_mode()) return level_form(std::max(range_form(find_domain_stats(0, 0), 1.0), 0.1), 0.1, 0.03);
  return level_form(range_form(find_domain_stats(207, 0), 1.0), 0.2, 0.05);
}

double range_criterion(const SGoalRecord* goal) {
  const int32_t t = goal->type;
  if (t == 0) return range_form(find_domain_stats(0, 0), 0.05);
  if (t == 11) return range_form(find_domain_stats(211, 0), 0.05);
  // The type number is shifted onto the record's key: 17 and 18 read records 1 and 2, and 52 to 57
  // below read 10 to 15.
  if (t == 17 || t == 18) return range_form(find_domain_stats(t - 16, 0), 0.05);
  if (in_range(t, 52, 57)) return range_form(find_domain_stats(t - 42, 0), 0.05);
  if (t == 1) return range_form(find_domain_stats(3, 0), 0.03);
  if (t == 2) return range_form(find_domain_stats(4, 0), 0.03);
  if (t == 12 || t == 14) return range_form(find_domain_stats(t == 12 ? 212 : 213, goal->subscript), 0.01);
  if (t == 28) return range_form(find_domain_stats(9, 0), 0.01);
  if (t == 5 || in_range(t, 58, 60)) return range_form(find_domain_stats(129, 0), 0.005);
  if (t == 35 || t == 36) return range_form(find_domain_stats(t == 35 ? 55 : 54, 0), 0.005);
  if (t == 33 || t == 34) {
    const int32_t p = t == 33 ? 55 : 54;
    // Multiplying by the record's weight turns the range of a field into the scale of its
    // integral; types 35 and 36 use the same records without it.
    return range_form(find_domain_stats(p, 0), 0.005 * stats_weight(p, 0));
  }
  // Reached by types 20, 44, 45 and 46, which the tests above leave over. A new type added to the
  // list in computed_scale_criterion ends up here unless it gets its own branch.
  if (energy_mode()) return 0.01 * std::max(goal->sum_value_weight, 0.25 * stats_mean(97, 0));
  return range_form(find_domain_stats(5, 0), 0.01);
}

// A hundredth of the power the radiating faces give off.
double radiation_power_criterion() { return 0.01 * RadSolver.GetAbsPower(); }

// Picks the formula by goal type; the first matching test wins, and a type without one gets 1e-8.
// The result can be zero or negative, for instance from a negative sum_value_weight in type 4, so
// callers go through scale_criterion, which sets the floor.
double computed_scale_criterion(const SGoalRecord* goal) {
  const int32_t t = goal->type;
  const bool species_missing = t == 12 || t == 14 ? goal->subscript >= GoalRun.species_count : false;
  if (species_missing) return 1.0;
  if (is_type(t, {0, 1, 2, 5, 11, 12, 14, 17, 18, 20, 28, 33, 34, 35, 36, 44, 45, 46}) || in_range(t, 52, 60))
    return range_criterion(goal);
  if (t == 3) return level_form(mass_flow_level(goal), 0.05, 0.01);
  if (t == 4) {
    return level_form(std::min(stats_mean(4, 0) * goal->sum_weight, goal->sum_value_weight), 0.05, 0.01);
  }
  if (t == 6 || in_range(t, 61, 63)) return level_form(heat_flux_level(goal, 215, 216, 129), 0.15, 0.005);
  if (t == 47) return level_form(heat_flux_level(goal, 235, 236, 234), 0.15, 0.005);
  if (in_range(t, 7, 10) || t == 19 || in_range(t, 21, 23) || in_range(t, 37, 43)) return force_criterion(goal);
  if (t == 13 || t == 15) return level_form(species_level(goal, t == 15), 0.05, 0.01);
  if (t == 16) return level_form(volume_flow_level(goal), 0.05, 0.01);
  if (t == 29) return no_flow_mode() ? 1.0 : level_form(1.0, 0.01, 0.0001);
  if (t == 30) return 3600.0;
  if (t == 32) return radiation_power_criterion();
  return 1e-8;
}

// Minimum and maximum of the values of rows i (walking back from `from`)
// accepted by `take`, stopping at the first row before iteration 3 or
// refused by `go_on`; false when no row was taken.
template <class Go, class Take>
bool walk_spread(const SGoalRecord* goal, int32_t from, Go go_on, Take take, double* spread) {
  const SGoalsData& d = SolverGoals;
  bool found = false;
  double lo = 0.0, hi = 0.0;
  for (int32_t i = from; i >= 0 && d.Iterations[i] >= 3 && go_on(i); --i) {
    if (!take(i)) continue;
    const double v = goal->goals_Values[i];
    lo = found ? std::min(lo, v) : v;
    hi = found ? std::max(hi, v) : v;
    found = true;
  }
  *spread = hi - lo;
  return found;
}

// What the automatic criterion needs of the rows before the current one.
// Those rows never change, so each is looked at once when it joins: its
// window spread (the spread of the values over the travel before it), and
// the sums that let the criterion take the mean of the window spreads and
// the spread of the first travel without walking the history again.
struct SFirstTravel {
  bool found = false;
  double lo = 0.0, hi = 0.0;
};
struct SSpreadCache {
  // Prefix sums, always one entry longer than the rows taken in, so the sum over rows m to n - 1
  // is spread_sum[n] - spread_sum[m]. The leading zero makes that hold for m = 0 as well.
  std::vector<double> spread_sum{0.0};  // window spreads of rows before i, summed
  std::vector<int32_t> found_sum{0};    // rows before i that had a window
  int32_t run_start = 0;      // first row of the trailing rows at 1 travel or more
  int32_t block_start = 0;    // first row after the last row before iteration 3
  SFirstTravel first;         // the block's rows within the first travel
  int32_t rows() const { return static_cast<int32_t>(found_sum.size()) - 1; }
};
std::vector<SSpreadCache> SpreadCaches;

bool window_spread(const SGoalRecord* goal, int32_t r, double* spread) {
  const SGoalsData& d = SolverGoals;
  // Row r is at distance 0 from itself, so a window is empty only when row r lies before iteration
  // 3.
  auto near = [&](int32_t i) { return d.Volumes[r] - d.Volumes[i] < 1.0; };
  return walk_spread(goal, r, near, [](int32_t) { return true; }, spread);
}

void take_first_travel_row(SFirstTravel* f, double v) {
  f->lo = f->found ? std::min(f->lo, v) : v;
  f->hi = f->found ? std::max(f->hi, v) : v;
  f->found = true;
}

void append_row(const SGoalRecord* goal, SSpreadCache* c) {
  const SGoalsData& d = SolverGoals;
  const int32_t i = c->rows();
  double s = 0.0;
  const bool found = window_spread(goal, i, &s);
  // Spreads are stored without criterion_factor, because that factor depends on GoalRun.cells and
  // the mesh can change between rows.
  c->spread_sum.push_back(c->spread_sum.back() + (found ? s : 0.0));
  c->found_sum.push_back(c->found_sum.back() + (found ? 1 : 0));
  // Any row below 1 travel moves the start past itself, so the trailing run holds only rows at 1
  // travel or more.
  if (d.Volumes[i] < 1.0) c->run_start = i + 1;
  if (d.Iterations[i] < 3) {
    // A return to iterations before 3 begins a new block, and the first travel's minimum and
    // maximum are gathered afresh.
    c->block_start = i + 1;
    c->first = SFirstTravel{};
  } else if (d.Volumes[i] <= 1.0) {
    take_first_travel_row(&c->first, goal->goals_Values[i]);
  }
}

// Finds a goal's cache by its position in SolverGoals.goals. A goal held elsewhere gets null, and
// auto_criterion then works through the whole history in a local cache. A changed number of goals
// drops every cache, since positions may no longer match.
SSpreadCache* spread_cache_of(const SGoalRecord* goal) {
  const SGoalsData& d = SolverGoals;
  if (d.goals.empty() || goal < d.goals.data() || goal >= d.goals.data() + d.goals.size()) return nullptr;
  if (SpreadCaches.size() != d.goals.size()) SpreadCaches.assign(d.goals.size(), SSpreadCache{});
  return &SpreadCaches[static_cast<size_t>(goal - d.goals.data())];
}

// The cache brought up to the rows before `current`; a history that went
// back (a reset or a load) starts it again.
void bring_up(const SGoalRecord* goal, SSpreadCache* c, int32_t current) {
  if (c->rows() > current) *c = SSpreadCache{};
  while (c->rows() < current) append_row(goal, c);
}

// Step 4: the spread of the values within the first travel, over the rows
// back from `a` to the last one before iteration 3.
bool first_travel_spread(const SGoalRecord* goal, const SSpreadCache& c, int32_t a, double* spread) {
  const SGoalsData& d = SolverGoals;
  if (d.Iterations[a] < 3) return false;
  // A copy, so that row a does not enter the cache here; append_row takes it in once, when a later
  // row is current.
  SFirstTravel with_a = c.first;
  if (d.Volumes[a] <= 1.0) take_first_travel_row(&with_a, goal->goals_Values[a]);
  *spread = with_a.hi - with_a.lo;
  return with_a.found;
}

}  // namespace

// The full range of the goal's domain record, or the size of its value when goal_range_key knows
// no record for it. A known key without statistics gives 0, which auto_criterion reads as no upper
// limit.
double goal_scale(const SGoalRecord* goal) {
  int32_t param = 0, sub = 0;
  if (!goal_range_key(*goal, &param, &sub)) return std::fabs(goal->value);
  return range_form(find_domain_stats(param, sub), 1.0);
}

// Needed when values already taken in are replaced: bring_up notices only a row count that has
// fallen, and spread_cache_of only a different number of goals.
void forget_criterion_spreads() { SpreadCaches.clear(); }

// Byte 0 is the lowest byte of the word, so a word of 0x00000100 has flag byte 1 set and byte 0
// clear.
uint8_t ConvergenceOptionsRecord::flag(int i, int byte) const {
  return static_cast<uint8_t>(static_cast<uint32_t>(words[i]) >> (8 * byte));
}

// The double occupies words i and i + 1; memcpy avoids reading it through a pointer of the wrong
// type or alignment.
double ConvergenceOptionsRecord::real(int i) const {
  double v;
  std::memcpy(&v, &words[i], sizeof v);
  return v;
}

bool parse_convergence_record(const uint8_t* bytes, size_t size, ConvergenceOptionsRecord* record) {
  // A short array leaves the record untouched; bytes beyond the record's size are ignored.
  if (bytes == nullptr || size < CONVERGENCE_RECORD_SIZE) return false;
  std::memcpy(record->words, bytes, CONVERGENCE_RECORD_SIZE);
  return true;
}

void apply_convergence_options(const ConvergenceOptionsRecord* record,
                               const std::vector<SGoalCriterionInfo>& infos) {
  if (record == nullptr) {
    slv_printf("ERROR IConvergenceOptions *pOpt==NULL\\");
    return;
  }
  ConvergenceRun.record = *record;
  match_criteria(infos);
  apply_convergence_default();
  copy_run_settings(*record);
  // Reset first, so that a shorter window can lower an earlier value. A window of 0.5 sets
  // AnalysisWindow to 0.5 but leaves converge_travels at 1.0; a window of 3 sets both to 3.
  for (SGoalRecord& goal : SolverGoals.goals) goal.converge_travels = 1.0;
  const double window = record->real(14);
  if (window > 0.0) {
    AnalysisWindow = window;
    for (SGoalRecord& goal : SolverGoals.goals) goal.converge_travels = std::max(goal.converge_travels, window);
  }
}

// Null means that no statistics were gathered for the key, and callers must allow for it. The
// pointer leads into the map and lasts only as long as the entry.
const SDomainStats* find_domain_stats(int32_t param, int32_t sub) {
  auto it = GoalDomainStats.find({param, sub});
  return it == GoalDomainStats.end() ? nullptr : &it->second;
}

// Fills row a of the goal's tables from the rows less than AnalysisWindow travels back, then sets
// delta. The value must be stored first, because the loop starts at row a and reads it from the
// table.
void goal_window_statistics(SGoalRecord* goal) {
  const SGoalsData& d = SolverGoals;
  const int32_t a = row_of(goal);
  goal->goals_Values[a] = goal->value;
  double sum = 0.0, lo = goal->value, hi = lo;
  int32_t n = 0;
  for (int32_t i = a; i >= 0 && d.Volumes[a] - d.Volumes[i] < AnalysisWindow; --i, ++n) {
    sum += goal->goals_Values[i];
    lo = std::min(lo, goal->goals_Values[i]);
    hi = std::max(hi, goal->goals_Values[i]);
  }
  goal->goals_AvValues[a] = n > 0 ? sum / n : goal->value;
  goal->goals_MinValues[a] = lo;
  goal->goals_MaxValues[a] = hi;
  // The second walk reads the averages, so it has to follow the line that writes the average of
  // row a.
  double av_lo = goal->goals_AvValues[a], av_hi = av_lo;
  for (int32_t i = a; i >= 0 && d.Volumes[a] - d.Volumes[i] < AnalysisWindow; --i) {
    av_lo = std::min(av_lo, goal->goals_AvValues[i]);
    av_hi = std::max(av_hi, goal->goals_AvValues[i]);
  }
  goal->delta = hi - lo;
  // The spread of the averages may lower delta, so a value that swings about a steady mean can
  // converge. Transient runs outside energy_mode keep the plain spread.
  if (!(GoalRun.transient && !energy_mode())) goal->delta = std::min(goal->delta, av_hi - av_lo);
}

double criterion_factor(int32_t cells) {
  if (fixed_criterion_factor()) return 0.03;
  if (cells <= 5000) return 0.15;
  // Falls linearly from 0.15 at 5000 cells to 0.03 at 15000, without a jump at either end: 10000
  // cells give 0.03 + 5000 * 1.2e-5 = 0.09.
  if (cells <= 15000) return 0.03 + (15000 - cells) * 1.2e-5;
  return 0.03;
}

double scale_criterion(const SGoalRecord* goal) {
  return std::max(computed_scale_criterion(goal), 1e-8);
}

// Derives the allowed dispersion from how much the goal has varied so far: the larger of the first
// travel's spread and the mean window spread, both times criterion_factor. This is then capped by
// the goal's scale and, for some types, raised to scale_criterion. A criterion set by the user is
// left alone.
void auto_criterion(SGoalRecord* goal) {
  if (goal->user_criterion) return;
  if (energy_mode() && !no_flow_mode()) {
    goal->criterion = scale_criterion(goal);
    return;
  }
  const SGoalsData& d = SolverGoals;
  const int32_t a = row_of(goal);
  if (d.Volumes[a] < 1.0) {
    // Zero makes travel_and_spread_progress skip the dispersion test, so only travels count until
    // then.
    goal->criterion = 0.0;
    return;
  }
  const double b = criterion_factor(GoalRun.cells);
  SSpreadCache local;
  SSpreadCache* cache = spread_cache_of(goal);
  if (cache == nullptr) cache = &local;
  bring_up(goal, cache, a);
  double spread = 0.0, c1 = 0.0;
  if (first_travel_spread(goal, *cache, a, &spread)) c1 = b * spread;
  // Step 5 over row a and the rows before it back to the first one at 1
  // travel or more.
  double total = b * (cache->spread_sum[a] - cache->spread_sum[cache->run_start]);
  int32_t count = cache->found_sum[a] - cache->found_sum[cache->run_start];
  if (window_spread(goal, a, &spread)) {
    total += b * spread;
    ++count;
  }
  if (count > 0) c1 = std::max(c1, total / count);
  // The spreads of the first travels measure how far the run started from
  // its answer, not the goal: they are held to a share of the goal's own
  // scale, and so is the floor taken from the goal's value.
  double criterion = std::max(c1, 1e-8 * std::fabs(goal->value));
  const double scale = goal_scale(goal);
  if (scale > 0.0) criterion = std::min(criterion, kRelativeCriterion * scale);
  goal->criterion = criterion;
  if (is_type(goal->type, {3, 4, 6, 13, 15, 16, 29, 30, 32, 47, 61, 62, 63}))
    goal->criterion = std::max(goal->criterion, scale_criterion(goal));
}

namespace {

// Progress of a valid goal by the travels and its dispersion; its status.
int32_t travel_and_spread_progress(const SGoalRecord* goal, int32_t* status) {
  if (Travels < MinimumTravels) {
    *status = 0;
    return 0;
  }
  // Status 2 reports only that enough travels are done; the dispersion below can still hold the
  // progress under 1000.
  double p = 1000.0;
  *status = 2;
  if (Travels < goal->converge_travels) {
    // The divisor is positive, as Travels is at least MinimumTravels here and below
    // converge_travels. With 0.5, 1.0 and Travels at 0.8 this gives 600; a criterion of 0.01
    // against a delta of 0.02 then lowers it to 500.
    p = (Travels - MinimumTravels) / (goal->converge_travels - MinimumTravels) * 1000.0;
    *status = 1;
  }
  if (goal->delta != 0.0 && goal->criterion > kTiny) p = std::min(p, goal->criterion / goal->delta * 1000.0);
  return static_cast<int32_t>(std::min(p, 1000.0));
}

}  // namespace

void goal_progress(SGoalRecord* goal) {
  if (goal->use_for_convergence == 0) {
    goal->status = 7;
    return;
  }
  if (goal->invalid) {
    // Above the 1000 at which goals_condition starts its minimum, so an invalid goal cannot hold
    // the others back.
    goal->progress = 10000;
    goal->status = 7;
    return;
  }
  goal->progress = travel_and_spread_progress(goal, &goal->status);
}

bool goal_unchanged(const SGoalRecord& goal) {
  const int32_t rows = std::min(SolverGoals.n_rows + 1, static_cast<int32_t>(goal.goals_Values.size()));
  if (rows <= 0) return false;
  const auto [lo, hi] = std::minmax_element(goal.goals_Values.begin(), goal.goals_Values.begin() + rows);
  // Measured over the whole history including the current row. A goal that has stayed at zero
  // counts as unchanged, because the comparison admits equality.
  return *hi - *lo <= 1e-6 * std::max(std::fabs(*lo), std::fabs(*hi));
}

int32_t flow_progress() {
  // The status is thrown away, so asking for the flow's progress does not alter the service goals.
  // With no valid service goal the result is 1000 and restrains nothing.
  int32_t lowest = 1000, status = 0;
  for (const SGoalRecord& goal : SolverGoals.goals)
    if (goal.service && !goal.invalid) lowest = std::min(lowest, travel_and_spread_progress(&goal, &status));
  return lowest;
}

void goal_range(SGoalRecord* goal) {
  if (goal->user_criterion) return;
  int32_t param = 0, sub = 0;
  const SDomainStats* s = goal_range_key(*goal, &param, &sub) ? find_domain_stats(param, sub) : nullptr;
  goal->goals_dGMaxMin[row_of(goal)] = s ? s->max - s->min : 0.0;
}

namespace {

// Iterations after a refinement during which converged goals are held at 990.
int32_t refinement_gate() {
  const ConvergenceOptionsRecord& r = ConvergenceRun.record;
  if (r.word(18) <= 0) return 0;
  const double relax = r.real(24);
  switch (r.word(16)) {
    case 0: return static_cast<int32_t>(SolverGoals.n_window_rows * relax);
    case 1: return static_cast<int32_t>(relax);
    case 2:
      // Converts a physical time into iterations at the run's mean rate: 0.2 s after 500
      // iterations and 2 s gives 50.
      return GoalRun.physical_time > 0.0 ? static_cast<int32_t>(relax * GoalRun.iteration / GoalRun.physical_time) : 0;
    default: return 0;
  }
}

double goals_condition(int update) {
  int32_t lowest = 1000, valid = 0, users = 0, unchanged = 0;
  for (SGoalRecord& goal : SolverGoals.goals) {
    if (!goal.use_for_convergence) continue;
    if (update) goal_progress(&goal);
    // With update at 0 this is the progress stored by an earlier call.
    lowest = std::min(lowest, goal.progress);
    if (goal.invalid) continue;
    ++valid;
    if (goal.service) continue;
    ++users;
    if (goal_unchanged(goal)) ++unchanged;
  }
  if (Travels < MinimumTravels || valid == 0) return 0.0;
  // Goals the run does not change cannot tell that the flow has settled:
  // when the user's goals are all such goals, the flow's own goals must
  // have converged too. A goal that moves beside them still decides alone.
  if (users > 0 && unchanged == users) lowest = std::min(lowest, flow_progress());
  // With a gate of 50 and a refinement at iteration 300, converged goals stay at 990 up to
  // iteration 350, so they cannot finish the run in that time.
  if (lowest == 1000 && refinement_gate() >= GoalRun.iteration - SolverGoals.last_refinement_iteration) return 990.0;
  return lowest;
}

// Progress of one limit; a limit of 0 or below never finishes anything.
struct SCondition {
  bool on;
  double value;
  int32_t bit;
};

SCondition limit_condition(bool on, double amount, double limit, int32_t bit) {
  // The negated test also refuses a NaN limit and keeps the division below from a zero divisor.
  if (!on || !(limit > 0.0)) return {false, 0.0, bit};
  return {true, std::min(amount / limit * 1000.0, 1000.0), bit};
}

}  // namespace

int32_t LastRowCPUTime = 0;
CProgress* FinishProgress = nullptr;

int32_t finishing_test(int update_goal_progress) {
  const ConvergenceOptionsRecord& r = ConvergenceRun.record;
  const SCondition goals{r.flag(2, 0) != 0, goals_condition(update_goal_progress), FINISH_GOALS};
  const SCondition others[4] = {
      limit_condition(r.flag(1, 3), Travels, r.real(10), FINISH_TRAVELS),
      limit_condition(r.flag(1, 0), GoalRun.iteration, r.word(3), FINISH_ITERATIONS),
      limit_condition(r.flag(1, 1) && GoalRun.transient, GoalRun.physical_time, r.real(6), FINISH_PHYSICAL_TIME),
      limit_condition(r.flag(1, 2), SolverGoals.n_rows > 0 ? LastRowCPUTime : 0, r.real(8), FINISH_CPU_TIME)};
  const bool refinements_on = r.flag(2, 1) && r.word(4) > 0;
  // Integer division makes this all or nothing: 2 refinements done of 3 give 0, and 3 of 3 give
  // 1000.
  const double refinements = refinements_on ? (GoalRun.refinements_done / r.word(4) > 0 ? 1000.0 : 0.0) : 0.0;
  double w = 0.0;
  // Mode 0 takes the furthest condition, mode 1 the one furthest behind. With goals at 700 and 400
  // of 500 iterations, mode 0 gives 800 and mode 1 gives 700. In both, outstanding refinements
  // hold the result at 0.
  if (r.word(0) == 0) {
    w = goals.on ? goals.value : 0.0;
    for (const SCondition& c : others)
      if (c.on) w = std::max(w, c.value);
    if (refinements_on) w = std::min(w, refinements);
  } else if (r.word(0) == 1) {
    w = goals.on ? std::min(2000.0, goals.value) : 2000.0;
    for (const SCondition& c : others)
      if (c.on) w = std::min(w, c.value);
    if (refinements_on) w = std::min(w, refinements);
    // 2000 lies above any real progress, so finding it here means that no condition is switched
    // on, and the run must not finish on that account.
    if (w == 2000.0) w = 0.0;
  } else {
    // Any other mode looks at the physical time alone, so the order of the others array matters
    // here.
    w = others[2].value;
  }
  if (FinishProgress != nullptr) {
    const CProgress::Range* range = FinishProgress->Current();
    if (range != nullptr) FinishProgress->Report(range->start + (range->end - range->start) * w * 0.001);
  }
  if (w < 1000.0) {
    SolverGoals.progress = static_cast<int32_t>(w);
    return 0;
  }
  // Collects each of these conditions that has reached 1000, not just the one that decided;
  // SolverGoals.progress keeps its last unfinished figure.
  int32_t bits = goals.on && goals.value >= 1000.0 ? FINISH_GOALS : 0;
  for (const SCondition& c : others)
    if (c.on && c.value >= 1000.0) bits |= c.bit;
  return bits;
}

namespace {

// The elements of a one-dimensional SAFEARRAY variant of element kind `vt`;
// empty when the variant holds anything else.
template <class T>
std::vector<T> array_elements(const VARIANT& v, VARTYPE vt) {
  std::vector<T> out;
  SAFEARRAY* a = v.vt == (VT_ARRAY | vt) ? v.parray : nullptr;
  void* data = nullptr;
  // The element size is checked before the data is read as T, and each successful access is paired
  // with an unaccess once the elements are copied.
  if (a == nullptr || SafeArrayGetElemsize(a) != sizeof(T) || FAILED(SafeArrayAccessData(a, &data))) return out;
  out.assign(static_cast<const T*>(data), static_cast<const T*>(data) + a->rgsabound[0].cElements);
  SafeArrayUnaccessData(a);
  return out;
}

std::vector<std::wstring> array_texts(const VARIANT& v) {
  std::vector<std::wstring> out;
  // Only the string pointers are copied by array_elements; the strings still belong to the
  // variant, which has to outlive this loop.
  for (BSTR b : array_elements<BSTR>(v, VT_BSTR)) out.push_back(qv::bstr_to_wstring(b));
  return out;
}

std::vector<double> moments(IConvergenceOptions* o, HRESULT (IConvergenceOptions::*count_slot)(LONG*),
                            HRESULT (IConvergenceOptions::*values_slot)(VARIANT*, VARIANT*)) {
  LONG n = 0;
  if (FAILED((o->*count_slot)(&n)) || n <= 0) return {};
  qv::Variant values, unused;
  if (FAILED((o->*values_slot)(values.get(), unused.get()))) return {};
  std::vector<double> out = array_elements<double>(*values.get(), VT_R8);
  // The announced count can only shorten the list; an array with fewer elements is taken as it is.
  if (out.size() > static_cast<size_t>(n)) out.resize(static_cast<size_t>(n));
  return out;
}

double record_real(const uint8_t* r, int word) {
  double v;
  // Copied bytewise, since a record inside the byte array need not be aligned for a double.
  std::memcpy(&v, r + 4 * word, sizeof v);
  return v;
}

std::vector<SGoalCriterionInfo> goal_criteria(IConvergenceOptions* o) {
  LONG n = 0;
  qv::Variant records, names, ids;
  if (FAILED(o->GetGoalCriteria(&n, records.get(), names.get(), ids.get())) || n <= 0) return {};
  const std::vector<uint8_t> bytes = array_elements<uint8_t>(*records.get(), VT_UI1);
  const std::vector<std::wstring> name_list = array_texts(*names.get()), id_list = array_texts(*ids.get());
  // Only the records that the arrays hold whole are taken.
  const size_t count = std::min({static_cast<size_t>(n), bytes.size() / GOAL_CRITERION_RECORD_SIZE, id_list.size()});
  std::vector<SGoalCriterionInfo> infos(count);
  for (size_t j = 0; j < count; ++j) {
    const uint8_t* r = bytes.data() + j * GOAL_CRITERION_RECORD_SIZE;
    int32_t kind;
    std::memcpy(&kind, r + 24, 4);
    infos[j] = {j < name_list.size() ? name_list[j] : std::wstring(), id_list[j], record_real(r, 4), kind, r[32]};
  }
  return infos;
}

}  // namespace

// On true the caller owns a reference in *options and must release it; on false there is nothing
// to release. True does not promise a new record: if the host's bytes cannot be fetched or are too
// short, *record stays as passed in.
bool read_convergence_options(ConvergenceOptionsRecord* record, IConvergenceOptions** options) {
  IMonitor* monitor = Terminal.GetMonitor();
  IUnknown* unknown = nullptr;
  if (monitor == nullptr || FAILED(monitor->GetConvergenceOptions(&unknown)) || unknown == nullptr) {
    slv_printf("Terminal.GetMonitor ( )->GetConvergenceOptions failed\n");
    return false;
  }
  const HRESULT hr = unknown->QueryInterface(IID_IConvergenceOptions, reinterpret_cast<void**>(options));
  // QueryInterface gave *options its own reference, so this one is released whether or not the
  // query succeeded.
  unknown->Release();
  if (FAILED(hr) || *options == nullptr) {
    slv_printf("ret=pUnk->QueryInterface(IID_IConvergenceOptions,(LPVOID*)ppOpt); failed\n");
    *options = nullptr;
    return false;
  }
  qv::Variant bytes;
  if (SUCCEEDED((*options)->GetOptionsRecord(bytes.get()))) {
    const std::vector<uint8_t> raw = array_elements<uint8_t>(*bytes.get(), VT_UI1);
    parse_convergence_record(raw.data(), raw.size(), record);
  }
  ConvergenceRun.p_td = moments(*options, &IConvergenceOptions::GetRefinementMomentCount,
                                &IConvergenceOptions::GetRefinementMoments);
  ConvergenceRun.conv_inf_save_table =
      moments(*options, &IConvergenceOptions::GetSavingMomentCount, &IConvergenceOptions::GetSavingMoments);
  int16_t manual = 0;
  IQVProject* project = Terminal.GetProject();
  if (manual_step_requested() && project != nullptr && SUCCEEDED(project->GetManualTimeStep(&manual)))
    I_arr[i_slot::kManualTimeStep] = manual != 0 ? 1 : 0;
  return true;
}

void read_and_apply_options() {
  // Starts from the record in force, so an unreadable one from the host re-applies the present
  // settings instead of blank ones.
  ConvergenceOptionsRecord record = ConvergenceRun.record;
  IConvergenceOptions* options = nullptr;
  if (!read_convergence_options(&record, &options)) return;
  apply_convergence_options(&record, goal_criteria(options));
  options->Release();
}

void refresh_convergence_options() {
  if (!Terminal.GetOptionsRequest()) return;
  read_and_apply_options();
  // Follows the reading of the options, which may have changed the manual-step slot and the
  // project's description with it.
  init_manual_time_step();
  Terminal.SetOptionsRequest(0);
}

int32_t recheck_finish() {
  // Options are applied first and the goals' progress is recomputed, so the answer reflects the
  // criteria now set in the host rather than those of the last iteration.
  read_and_apply_options();
  return finishing_test(1);
}
