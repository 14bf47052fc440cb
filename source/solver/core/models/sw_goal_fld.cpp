// Goals and warnings blocks of the results file (see sw_goal_fld.h).
#include "solver/core/models/sw_goal_fld.h"

#include <algorithm>
#include <cstring>

#include "common/blockfile/b_IO_utils.h"
#include "common/properties/UnitBase.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_goals.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/wtext.h"
#include "solver/core/models/sw_goal_tables.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/s_util.h"

namespace {

// 16 ints and 16 doubles, 64 + 128 = 192 bytes, the last thing in the block.
constexpr int32_t kReservedBytes = 16 * 4 + 16 * 8;

// A wide text in a fixed UTF-16 field of `chars` units, zero-padded.
bool write_text_field(CFldFile* file, const std::wstring& text, int32_t chars) {
  // The resize both pads a short text and cuts a long one. The last unit is then forced to zero,
  // so a field of `chars` units holds at most chars - 1 units of text.
  std::u16string field = qv::to_utf16(text);
  field.resize(static_cast<size_t>(chars), u'\0');
  field[static_cast<size_t>(chars - 1)] = u'\0';
  return file->shrt_write(field.data(), chars) == chars;
}

// The order of the writes is the file layout that ReadGoals expects: two text fields, nine ints,
// one byte, two doubles, then four histories of `rows` values. Changing it needs a new block
// version and a matching reader.
bool write_goal(CFldFile* file, const SGoalRecord& g, int32_t rows) {
  const int32_t ints[9] = {g.type,         g.subscript, g.value_kind, g.goal_class,         g.service,
                           g.project_flag, g.progress,  g.unit_kind,  g.use_for_convergence};
  const double reals[2] = {g.delta, g.criterion};
  bool ok = write_text_field(file, g.name, GOAL_NAME_CHARS) &&
            write_text_field(file, g.identifier, GOAL_IDENTIFIER_CHARS) && file->int_write(ints, 9) &&
            file->chr_write(&g.user_criterion, 1) && file->dbl_write(reals, 2);
  for (const auto* v : {&g.goals_Values, &g.goals_AvValues, &g.goals_MinValues, &g.goals_MaxValues})
    ok = ok && file->dbl_write(v->data(), rows);
  return ok;
}

bool write_goals_body(CFldFile* file) {
  const SGoalsData& d = SolverGoals;
  // Never more rows than the history arrays have room for.
  const int32_t rows = std::min(d.n_rows, d.capacity);
  const int32_t head[3] = {GOALS_BLOCK_VERSION, d.n_goals, rows};
  if (!file->int_write(head, 3)) return false;
  if (d.n_goals == 0) return true;
  for (const SGoalRecord& g : d.goals)
    if (!write_goal(file, g, rows)) return false;
  const int32_t tail[2] = {d.n_window_rows, d.last_refinement_iteration};
  return file->int_write(d.Iterations.data(), rows) && file->int_write(d.CPUTimes.data(), rows) &&
         file->dbl_write(d.PhysTimes.data(), rows) && file->dbl_write(d.Volumes.data(), rows) &&
         file->int_write(tail, 2) && file->int_write(d.reserved_ints, 16) && file->dbl_write(d.reserved_doubles, 16);
}

// The reserved fields close a block of version 10 on.
void read_reserved(CFldFile* file, int64_t block_end, int32_t version, int32_t* ints, double* reals) {
  // Zeros are the answer for versions 7 to 9, which have no reserved fields.
  std::fill(ints, ints + 16, 0);
  std::fill(reals, reals + 16, 0.0);
  if (version < 10 || !file->seek(block_end - kReservedBytes)) return;
  // A partial read is thrown away whole, so the caller gets either all the fields or zeros.
  if (file->int_read(ints, 16) != 16 || file->dbl_read(reals, 16) != 16) {
    std::fill(ints, ints + 16, 0);
    std::fill(reals, reals + 16, 0.0);
  }
  file->seek(block_end);
}

bool same_goal(const SGoalRecord& current, const GOAL_RECORD& stored) {
  const std::wstring id = qv::from_utf16(stored.identifier), name = qv::from_utf16(stored.name);
  // The identifier decides when the current goal has one, so a renamed goal still finds its
  // history; the name counts only without an identifier. Type, value kind, class, service flag and
  // subscript must agree as well.
  const bool named = current.identifier.empty() ? current.name == name : current.identifier == id;
  return named && current.type == stored.type && current.value_kind == stored.value_kind &&
         current.goal_class == stored.goal_class && current.service == stored.service &&
         current.subscript == stored.subscript;
}

const GOAL_RECORD* find_stored(const SGoalRecord& current) {
  for (int32_t k = 0; k < GoalsData.n_goals; ++k)
    if (same_goal(current, GoalsData.goals[k])) return &GoalsData.goals[k];
  return nullptr;
}

// The goal's history arrays must already hold `rows` values, because the copies do not grow them;
// load_goals_fld calls init_goals with a larger number first.
void take_stored(SGoalRecord* g, const GOAL_RECORD& s, int32_t rows) {
  g->progress = s.progress;
  g->value = s.value;
  g->delta = s.delta;
  std::copy(s.goal_Values, s.goal_Values + rows, g->goals_Values.begin());
  std::copy(s.goal_AvValues, s.goal_AvValues + rows, g->goals_AvValues.begin());
  std::copy(s.goal_MinValues, s.goal_MinValues + rows, g->goals_MinValues.begin());
  std::copy(s.goal_MaxValues, s.goal_MaxValues + rows, g->goals_MaxValues.begin());
  // A criterion set by the user keeps its current value; only an automatic one continues from the
  // file.
  if (!g->user_criterion) g->criterion = s.criterion;
}

// Service goals are shown to the monitor only when service output is on.
bool reported(const SGoalRecord& g) { return !g.service || GoalRun.service_output; }

std::vector<double> in_user_units(const double* v, int32_t rows, int32_t kind) {
  std::vector<double> out(v, v + rows);
  for (double& x : out) x = SiToUnit(x, kind);
  return out;
}

void send_history(int32_t rows) {
  const SGoalsData& d = SolverGoals;
  // CPU times are kept as integers and are widened here before the unit conversion.
  std::vector<double> cpu(d.CPUTimes.begin(), d.CPUTimes.begin() + rows);
  for (double& x : cpu) x = SiToUnit(x, 29);
  const std::vector<double> phys = in_user_units(d.PhysTimes.data(), rows, 22);
  Terminal.SendGoalHistoryAxis(rows, d.Iterations.data(), cpu.data(), phys.data(), d.Volumes.data());
  for (int32_t k = 0; k < d.n_goals; ++k) {
    const SGoalRecord& g = d.goals[static_cast<size_t>(k)];
    // Skipped goals keep their number: k is the index in SolverGoals, so the goals after a hidden
    // one are not renumbered.
    if (!reported(g)) continue;
    const auto a = in_user_units(g.goals_Values.data(), rows, g.unit_kind);
    const auto b = in_user_units(g.goals_AvValues.data(), rows, g.unit_kind);
    const auto c = in_user_units(g.goals_MinValues.data(), rows, g.unit_kind);
    const auto e = in_user_units(g.goals_MaxValues.data(), rows, g.unit_kind);
    Terminal.SendGoalHistory(k, a.data(), b.data(), c.data(), e.data());
  }
  Terminal.EndGoalUpdate();
}

// Steps 5 to 7: the current goals take the stored history when every one
// of them is found; 0 when the goals changed.
int match_loaded_goals() {
  SGoalsData& d = SolverGoals;
  const int32_t rows = GoalsData.n_iterations;
  // All matches are collected before anything is copied, so one goal without a stored partner
  // leaves the current goals untouched. Stored goals that no longer exist in the project do not
  // count as a change.
  std::vector<const GOAL_RECORD*> stored;
  for (const SGoalRecord& g : d.goals) {
    stored.push_back(find_stored(g));
    if (stored.back() == nullptr) return 0;
  }
  for (size_t k = 0; k < stored.size(); ++k) take_stored(&d.goals[k], *stored[k], rows);
  d.n_rows = rows;
  std::copy(GoalsData.Goals_Iterations, GoalsData.Goals_Iterations + rows, d.Iterations.begin());
  std::copy(GoalsData.Goals_CPUTimes, GoalsData.Goals_CPUTimes + rows, d.CPUTimes.begin());
  std::copy(GoalsData.Goals_PhysTimes, GoalsData.Goals_PhysTimes + rows, d.PhysTimes.begin());
  std::copy(GoalsData.Goals_Volumes, GoalsData.Goals_Volumes + rows, d.Volumes.begin());
  d.n_window_rows = GoalsData.n_window_rows;
  d.last_refinement_iteration = GoalsData.last_refinement_iteration;
  const bool any = std::any_of(d.goals.begin(), d.goals.end(), reported);
  // A history of one row is not sent here; the send_goal_rows call below covers it.
  if (rows > 1 && any) send_history(rows);
  // The travels go on from the last stored row instead of from zero.
  if (rows > 0) Travels = d.Volumes[static_cast<size_t>(rows - 1)];
  // Sends the last stored row as the current values, after the history so that the monitor ends on
  // the newest state.
  if (any && rows > 0) send_goal_rows(rows - 1);
  slv_printf("*** Goals loaded ok. Continue calculation. ***\n");
  // With -1 window rows there is nothing to announce.
  if (d.n_window_rows != -1) Terminal.Notify(17, d.n_window_rows);
  return 1;
}

void reset_goals_for_continuation() {
  // At iteration 0 the goals are left as they are.
  if (GoalRun.iteration != 0) init_goals(100);
}

// Reads the block at the file's position; 1 with GoalsData filled.
int read_goals_block(CFldFile* file, int32_t* reserved_ints, double* reserved_doubles) {
  int32_t size = 0;
  int64_t pos = 0;
  // The block's data starts 8 bytes after `pos`, and fewer than 4 bytes cannot hold the version
  // word.
  if (!file->OpenBlockAt(GOALS_BLOCK, &size, &pos) || size < 4 || !file->seek(pos + 8)) return 0;
  int32_t version = 0;
  // `size` counts from the data start: with pos 1000 and size 500 the data runs from 1008 to 1508.
  const int64_t end = pos + 8 + static_cast<int64_t>(size);
  // Versions 7 to GOALS_BLOCK_VERSION are accepted; another one is skipped by seeking to the
  // block's end.
  const bool known = file->int_read(&version, 1) == 1 && version > 6 && version <= GOALS_BLOCK_VERSION;
  if (!known) {
    slv_printf("*** Old/Unknown version of goals in fld. Goals resetting. ***\n");
    file->seek(end);
    return 0;
  }
  const int read = ReadGoals(file, default_analysis_window);
  if (read) read_reserved(file, end, version, reserved_ints, reserved_doubles);
  // The position is set to the block's end whether or not the reading succeeded, so what follows
  // does not depend on where ReadGoals stopped.
  file->seek(end);
  return read;
}

}  // namespace

int save_goals_fld(CFldFile* file) {
  if (!file->BeginBlock(GOALS_BLOCK)) return 0;
  const bool ok = write_goals_body(file);
  // EndBlock stands first in the condition so that the block is closed even after a failed write.
  return file->EndBlock() && ok ? 1 : 0;
}

int load_goals_fld(CFldFile* file) {
  // Empties GoalsData of any earlier load before the reader fills it.
  free_goals_data();
  int32_t reserved_ints[16] = {};
  double reserved_doubles[16] = {};
  // Three outcomes: no readable block resets the goals of a running calculation; a block whose
  // goals all match is taken over; otherwise the goals start afresh. For 1200 stored rows
  // init_goals gets 1700, so the copies fit and the run has room to go on.
  if (!read_goals_block(file, reserved_ints, reserved_doubles)) {
    reset_goals_for_continuation();
  } else if (!init_goals(GoalsData.n_iterations + 500) || !match_loaded_goals()) {
    init_goals(100);
    slv_printf("*** Goals were changed. Resetting data. ***\n");
  }
  const int32_t rows = SolverGoals.n_rows;
  // The CPU time continues from the last restored row, or from 0 when no history was taken over.
  PreviousCPUTime = rows > 0 ? SolverGoals.CPUTimes[static_cast<size_t>(rows - 1)] : 0;
  // Copied after the init_goals calls, and also when the goals have changed: only a block that
  // could not be read leaves zeros here.
  std::copy(reserved_ints, reserved_ints + 16, SolverGoals.reserved_ints);
  std::copy(reserved_doubles, reserved_doubles + 16, SolverGoals.reserved_doubles);
  Terminal.Notify(16, 0);
  // Released only now, because match_loaded_goals works with pointers into GoalsData.
  free_goals_data();
  return 1;
}

// Layout: version 1 and the number of warnings, then for each warning its id, name, line count and
// comment lines. read_warnings_fld relies on this order.
int write_warnings_block(CFldFile* file, const std::vector<SWarningItem>& list) {
  if (!file->BeginBlock(WARNINGS_BLOCK)) return 0;
  const int32_t head[2] = {1, static_cast<int32_t>(list.size())};
  bool ok = file->int_write(head, 2);
  auto text = [&](const std::wstring& t) {
    const std::u16string u = qv::to_utf16(t);
    // The length is in bytes and includes the terminator: "ab" is written as 6, followed by 3
    // units.
    const int32_t bytes = static_cast<int32_t>(2 * u.size() + 2);
    return file->int_write(&bytes, 1) && file->shrt_write(u.c_str(), bytes / 2);
  };
  for (const SWarningItem& w : list) {
    const int32_t lines = static_cast<int32_t>(w.comments.size());
    // After a failed write `ok` stops the later ones, while EndBlock below still closes the block.
    ok = ok && file->int_write(&w.id, 1) && text(w.name) && file->int_write(&lines, 1);
    for (const std::wstring& c : w.comments) ok = ok && text(c);
  }
  return file->EndBlock() && ok ? 1 : 0;
}

int save_warnings_fld(CFldFile* file) { return write_warnings_block(file, LiveWarnings); }

namespace {

bool read_text(SPlainBlock* b, std::wstring* out) {
  int32_t bytes = 0;
  // The length is checked before the buffer is made: at least a terminator, whole 16-bit units,
  // and no more than the block still holds.
  if (!b->ints(&bytes, 1) || bytes < 2 || bytes % 2 != 0 || bytes > b->left()) return false;
  std::u16string u(static_cast<size_t>(bytes / 2), u'\0');
  if (!b->shorts(u.data(), bytes / 2)) return false;
  // Cuts at the first zero unit, which drops the stored terminator: 6 bytes holding "ab" give 3
  // units and a text of 2.
  u.resize(std::char_traits<char16_t>::length(u.c_str()));
  *out = qv::from_utf16(u);
  return true;
}

bool read_warning(SPlainBlock* b, SWarningItem* w) {
  int32_t lines = 0;
  if (!b->ints(&w->id, 1) || !read_text(b, &w->name) || !b->ints(&lines, 1)) return false;
  // Every line takes at least its length word and a terminator.
  if (lines < 0 || lines > b->left() / 6) return false;
  // The limit above, 4 bytes of length and 2 of terminator per line, keeps a damaged count from
  // asking for more strings than the block could contain.
  w->comments.resize(static_cast<size_t>(lines));
  for (std::wstring& c : w->comments)
    if (!read_text(b, &c)) return false;
  return true;
}

}  // namespace

int read_warnings_fld(CFldFile* file, std::vector<SWarningItem>* list) {
  // The caller's list is emptied even when 0 is returned.
  list->clear();
  SPlainBlock b(file, WARNINGS_BLOCK);
  int32_t head[2] = {0, 0};
  if (!b.found || !b.ints(head, 2) || head[0] != 1) return 0;
  // Every warning takes at least its id, a name and a line count.
  if (head[1] < 0 || head[1] > b.left() / 14) return 1;
  // The count passed the check above, at 14 bytes a warning: id 4, shortest name 6, line count 4.
  for (int32_t k = 0; k < head[1]; ++k) {
    SWarningItem w;
    // A warning that breaks off midway is dropped whole; those before it stay in the list, and the
    // result is still 1.
    if (!read_warning(&b, &w)) break;
    list->push_back(std::move(w));
  }
  return 1;
}

int load_warnings_fld(CFldFile* file) {
  // Read into a local list, so LiveWarnings keeps its contents when the block is missing or of
  // another version.
  std::vector<SWarningItem> list;
  if (!read_warnings_fld(file, &list)) return 0;
  LiveWarnings = list;
  send_warning_list(LiveWarnings);
  return 1;
}
