// The registry of numerical warnings of one run: for each of the 15 kinds,
// whether it occurred, as which distinct kind, and in which iterations.
// The reporting code writes its own log line first and then registers its
// kind here; the registry itself prints nothing. The main routine resets it
// at the start of a run and the release of the solver arrays frees it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr int32_t SOLVER_WARNING_KINDS = 15;
// The value that the one trailing element of an empty occurrence list holds.
inline constexpr int32_t SOLVER_WARNING_NONE = 888888;

struct SSolverWarning {
  int32_t* occur_list;     // iterations of the kind, plus one trailing repeat
  int32_t occur_count;     // iterations recorded
  int32_t occur_order;     // -1 until the kind occurs, then its running number
  uint8_t occur_flag;      // 1 once the kind has occurred
  int32_t occur_capacity;  // elements allocated in occur_list
};

extern SSolverWarning SolverWarnings[SOLVER_WARNING_KINDS];
extern int32_t occur_kinds;  // distinct kinds that occurred in this run

// Starts an empty registry; lists left from an earlier run are freed first.
// Returns 1, or 0 when a list cannot be allocated.
int init_solver_warnings();
// Records `kind` for CurrentIteration, once per iteration. Kinds outside
// 0..14 are ignored.
void register_solver_warning(int32_t kind);
void free_solver_warnings();

// ---- the warnings list shown to the user ----
// One warning of a list: its id (0 to 29; 30 marks an empty item), its name
// and its comment lines.
struct SWarningItem {
  int32_t id = 30;
  std::wstring name;
  std::vector<std::wstring> comments;
};
// The live list, rebuilt by each warnings step.
extern std::vector<SWarningItem> LiveWarnings;
// Sends a list to the monitor: begin, one line per comment, end.
void send_warning_list(const std::vector<SWarningItem>& list);

// The warning texts: a name and a comment format per id 0 to 29, fetched
// from the monitor; a comment format takes its arguments at each "%s".
inline constexpr int32_t WARNING_TEXTS = 30;
extern std::wstring WarningNames[WARNING_TEXTS], WarningFormats[WARNING_TEXTS];
void load_warning_texts();
// The format of `id` with its "%s" filled by the arguments in order.
std::wstring format_warning(int32_t id, const std::vector<std::wstring>& args);
// Formats one warning and sends it alone; the live list is not touched.
void immediate_warning(int32_t id, const std::wstring* first, const std::wstring* second);

// The statistics of one evaluation pass that the warnings step reads.
struct SWarningStats {
  double min_negative_pressure = 0.0;
  double negative_measure = 0.0;
  int32_t negative_cells = 0;
  double max_pressure = 0.0, pressure_ratio_measure = 0.0;  // pressures 1e9 times the reference
  double max_frozen_mach = 0.0;                              // while a freezing mode is set
  int32_t supersonic_cells = 0;
  double max_mach = 0.0, high_mach_measure = 0.0, mach10_measure = 0.0;
  int32_t marked_cells = 0;
  int32_t problem = 0;                                       // a cell failed the cell check
};
extern SWarningStats WarningStats;
extern int32_t ExtremePressure;   // the run met a pressure ratio of 1e9

// The opening faces of the last pass: the name of each one's condition and
// the sums of the negative and positive mass flux through its faces.
struct SOpeningFlow {
  std::wstring name;
  double negative = 0.0, positive = 0.0;
};
extern std::vector<SOpeningFlow> OpeningFlows;
// True when flow leaves and enters one opening in shares worth a warning.
bool opening_has_two_directions(const SOpeningFlow& opening);

// The run values the warnings step reads besides the statistics.
struct SWarningRun {
  int32_t fluid_cells = 0;
  int32_t partial_cells = 0;
  int32_t mach_check = 0;         // the first subdomain's Mach-check flag
  int32_t flag6 = 0;              // set by the solver event that warning 6 reports
  std::wstring supersonic_condition;  // the first condition of type code 1 to 3, or empty
  // Solid bodies: name, highest temperature, limit (K) and whether it was passed.
  struct SBody {
    std::wstring name;
    double max_temperature = -1.0, limit = 0.0;
    uint8_t marker = 0;
  };
  std::vector<SBody> bodies;
  // The project intake's problem items: kind and name.
  std::vector<std::pair<int32_t, std::wstring>> project_items;
};
extern SWarningRun WarningRun;

// One fluid cell as the statistics see it.
struct SWarningCell {
  double pressure = 0.0, mach = 0.0, measure = 0.0;
  double reference_pressure = 0.0;  // its subdomain's
  uint8_t mach_check = 0, supersonic = 0, marked = 0;
};
// Gathers one fluid cell into the statistics.
void collect_warning_stats(const SWarningCell& cell);
// Rebuilds the live list from the statistics and the goals, sends it and
// clears the statistics.
void warnings_step();
