// Goal tables, goal printout and monitor rows (see sw_goal_tables.h).
#include "solver/core/models/sw_goal_tables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <string>
#include <vector>

#include "common/properties/UnitBase.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/prj_file_names.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/models/sw_goals.h"

std::wstring GoalTablesDocument;

namespace {

constexpr wchar_t kGlobalTable[] = L"global_parameters.txt";

std::wstring table_path(const std::wstring& file) { return goal_table_folder() + L"\\" + file; }

// True for a table this solver wrote: its first line is one of its headers.
bool solver_table(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return read && (std::strcmp(line, GOAL_TABLE_HEADER) == 0 || std::strcmp(line, GLOBAL_TABLE_HEADER) == 0 ||
                  std::strncmp(line, GOAL_TABLE_HEADER, sizeof GOAL_TABLE_HEADER - 2) == 0);
}

// Row 0: the folder exists (made when missing) and holds no old solver tables.
bool start_folder() {
  const std::wstring folder = goal_table_folder();
  if (!qv::folder_exists(folder) && !qv::create_folder(folder)) return false;
  for (const std::wstring& name : qv::find_files(folder, L"*.txt", qv::FindKind::files))
    if (solver_table(table_path(name))) _wunlink(table_path(name).c_str());
  return true;
}

// A table kept open for appending from its second row on, with the
// document and table file name its path came from: opening, closing and
// making the path anew every iteration cost more than the row itself.
struct SOpenTable {
  std::wstring document, file;
  FILE* stream = nullptr;
};
std::vector<SOpenTable> OpenTables;

void close_table(SOpenTable* table) {
  if (table->stream != nullptr) std::fclose(table->stream);
  table->stream = nullptr;
}

// Row 0 starts the file afresh and closes it, so that a later table of the
// same file name starts it afresh again. Later rows go through the kept
// stream, opened for appending (every row lands at the file's end,
// whichever stream wrote last) and flushed at once: the file holds every
// row written as soon as the iteration ends.
void append(size_t table, const std::wstring& file, int32_t row, const std::string& header, const std::string& text) {
  if (row == 0) {
    // A new file, never the old one rewritten in place: whoever keeps the
    // earlier table (a link to it) keeps its bytes.
    _wunlink(table_path(file).c_str());
    FILE* f = _wfopen(table_path(file).c_str(), L"wt");
    if (f == nullptr) return;
    std::fputs(header.c_str(), f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return;
  }
  if (OpenTables.size() <= table) OpenTables.resize(table + 1);
  SOpenTable& kept = OpenTables[table];
  if (kept.stream == nullptr || kept.file != file || kept.document != GoalTablesDocument) {
    close_table(&kept);
    kept.stream = _wfopen(table_path(file).c_str(), L"at");
    if (kept.stream == nullptr) return;
    kept.document = GoalTablesDocument;
    kept.file = file;
  }
  std::fputs(text.c_str(), kept.stream);
  std::fflush(kept.stream);
}

std::string format_row(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_row(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string goal_row_text(const SGoalRecord& g, int32_t a) {
  const SGoalsData& d = SolverGoals;
  return format_row("%d\t%d\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%g\t%g\n", d.Iterations[a], d.CPUTimes[a],
                    d.PhysTimes[a], d.Volumes[a], g.goals_Values[a], g.goals_AvValues[a], g.goals_MinValues[a],
                    g.goals_MaxValues[a], g.delta, g.criterion, g.progress * 0.1, g.goals_dGMaxMin[a]);
}

double user_difference(double value, int32_t kind) { return SiToUnit(value, kind) - SiToUnit(0.0, kind); }

void put_int(uint8_t* record, int offset, int32_t v) { std::memcpy(record + offset, &v, 4); }
void put_double(uint8_t* record, int offset, double v) { std::memcpy(record + offset, &v, 8); }

}  // namespace

std::wstring goal_table_folder() {
  const CProjectFileNames names(GoalTablesDocument);
  return names.folder + L"\\Goals.DAT";
}

std::wstring goal_table_file(const std::wstring& name) {
  std::wstring file = name;
  for (wchar_t& c : file)
    if (c < 32 || c == 127 || std::wcschr(L"/\\:*?\"<>|", c) != nullptr) c = L'_';
  for (size_t dot = file.find(L".."); dot != std::wstring::npos; dot = file.find(L"..", dot))
    file.replace(dot, 2, L"__");
  if (!file.empty() && file[0] == L'.') file[0] = L'_';
  return file + L".txt";
}

namespace {

constexpr size_t kFileNameBytes = 255;    // the longest file name of the file systems
constexpr size_t kNumberRoomBytes = 16;   // " (N)" and ".txt"

size_t utf8_bytes(wchar_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The name part of a table file: the goal's safe name, cut (at a whole
// character) where a file name could not hold it with a number and ".txt";
// "goal N" for a goal without a name.
std::wstring table_stem(const std::wstring& name, size_t position) {
  if (name.empty()) return L"goal " + std::to_wstring(position + 1);
  std::wstring stem = goal_table_file(name);
  stem.resize(stem.size() - 4);
  size_t bytes = 0, keep = 0;
  while (keep < stem.size() && bytes + utf8_bytes(stem[keep]) <= kFileNameBytes - kNumberRoomBytes)
    bytes += utf8_bytes(stem[keep++]);
  stem.resize(keep);
  return stem;
}

std::wstring folded(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

}  // namespace

std::vector<std::wstring> goal_table_files(const std::vector<std::wstring>& names) {
  std::vector<std::wstring> files, taken = {folded(kGlobalTable)};
  for (size_t k = 0; k < names.size(); ++k) {
    const std::wstring stem = table_stem(names[k], k);
    std::wstring file = stem + L".txt";
    for (int n = 2; std::find(taken.begin(), taken.end(), folded(file)) != taken.end(); ++n)
      file = stem + L" (" + std::to_wstring(n) + L").txt";
    taken.push_back(folded(file));
    files.push_back(file);
  }
  return files;
}

std::string goal_table_header(const std::wstring& name, const std::wstring& file) {
  if (file == name + L".txt") return GOAL_TABLE_HEADER;
  std::string shown = qv::to_utf8(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  std::string header = GOAL_TABLE_HEADER;
  header.pop_back();
  return header + " (goal: " + shown + ")\n";
}

void write_goal_tables() {
  if (!GoalRun.service_output) return;
  const SGoalsData& d = SolverGoals;
  const int32_t a = d.n_rows;
  if (a == 0) close_goal_tables();
  if (a == 0 && !start_folder()) return;
  std::vector<std::wstring> names;
  for (const SGoalRecord& g : d.goals) names.push_back(g.name);
  const std::vector<std::wstring> files = goal_table_files(names);
  for (size_t table = 0; table < files.size(); ++table) {
    const SGoalRecord& g = d.goals[table];
    append(table, files[table], a, a == 0 ? goal_table_header(g.name, files[table]) : std::string(),
           goal_row_text(g, a));
  }
  const size_t table = files.size();
  append(table, kGlobalTable, a, GLOBAL_TABLE_HEADER,
         format_row("%d\t%d\t%.9g\t%.9g\t%.9g\n", d.Iterations[a], d.CPUTimes[a], d.PhysTimes[a], d.Volumes[a],
                    CourantFactor));
}

void close_goal_tables() {
  for (SOpenTable& table : OpenTables) close_table(&table);
  OpenTables.clear();
}

void print_goal_values() {
  slv_printf("/************Goal values******************/\n");
  for (const SGoalRecord& g : SolverGoals.goals) {
    if (g.service) continue;
    std::wstring value = L"ERROR: goal invalid";
    if (!g.invalid && (SolverUnitSettings == nullptr || !SolverUnitSettings->FormatValue(g.unit_kind, g.value, &value)))
      value = std::to_wstring(g.value);
    slv_printf("%s\n", format_row("%s\t\t\t\t%s", qv::to_utf8(g.name).c_str(), qv::to_utf8(value).c_str()).c_str());
  }
}

void make_goal_row(uint8_t* record, int32_t index, int32_t row) {
  const SGoalRecord& g = SolverGoals.goals[static_cast<size_t>(index)];
  const int32_t k = g.unit_kind;
  std::memset(record, 0, GOAL_VALUE_RECORD_SIZE);
  put_int(record, 0, index);
  put_int(record, 4, g.progress);
  put_double(record, 16, user_difference(g.delta, k));
  put_double(record, 24, user_difference(g.criterion, k));
  put_double(record, 32, SiToUnit(g.value, k));
  put_double(record, 40, SiToUnit(g.goals_AvValues[static_cast<size_t>(row)], k));
  put_double(record, 48, SiToUnit(g.goals_MinValues[static_cast<size_t>(row)], k));
  put_double(record, 56, SiToUnit(g.goals_MaxValues[static_cast<size_t>(row)], k));
  put_double(record, 64, user_difference(g.criterion / 2, k));
  record[72] = static_cast<uint8_t>(g.use_for_convergence);
  put_int(record, 76, g.status);
}

void make_iteration_row(uint8_t* record, int32_t row) {
  const SGoalsData& d = SolverGoals;
  const size_t a = static_cast<size_t>(row);
  std::memset(record, 0, ITERATION_RECORD_SIZE);
  put_int(record, 0, d.Iterations[a]);
  put_double(record, 8, SiToUnit(d.CPUTimes[a], 29));
  put_double(record, 16, SiToUnit(d.PhysTimes[a], 22));
  put_double(record, 24, d.Volumes[a]);
}

void send_goal_rows(int32_t row) {
  uint8_t record[GOAL_VALUE_RECORD_SIZE];
  make_iteration_row(record, row);
  Terminal.SendIterationRecord(record);
  for (int32_t k = 0; k < SolverGoals.n_goals; ++k) {
    if (SolverGoals.goals[static_cast<size_t>(k)].service && !GoalRun.service_output) continue;
    make_goal_row(record, k, row);
    Terminal.SendGoalValue(record);
  }
  Terminal.EndGoalUpdate();
}
