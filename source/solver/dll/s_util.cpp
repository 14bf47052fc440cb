/*
 * Writes the run header and mesh block of the solver log, keeps the run's clock and interval
 * timers, converts and parses texts, and loads the results library. The log blocks are gathered in
 * a fixed buffer and passed to slv_printf as one string. A viewer binding loads the library,
 * resolves its names from a table and then initialises it; CResultsLibraryBinding hands the
 * resolved entries to the preview and depository code, and takes them back when it is destroyed.
 * It must therefore be destroyed before the viewer object it was built from. The clock depends on
 * RunCount and StartCPUTime, which are shared with the run's reset.
 */
#include "solver/dll/s_util.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>

#include "common/properties/UnitBase.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/prj_file_names.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "platform/win/clock.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wtext.h"
#include "common/runtime/prj_identity.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/s_global.h"
#include "viewer/fieldviewer_api.h"

namespace {

// ---- run header ----

const char* on_off(int16_t on) { return on != 0 ? "On\n" : "Off\n"; }
const char* manual_automatic(int16_t manual) { return manual != 0 ? "manual\n" : "automatic\n"; }

// The text for `value` among `codes`, or "" (the label then runs on).
const char* code_text(int32_t value, std::initializer_list<std::pair<int32_t, const char*>> codes) {
  for (const auto& [code, text] : codes)
    if (code == value) return text;
  return "";
}

// Collects formatted text in a fixed buffer and cuts off what does not fit. snprintf returns the
// length it wanted, so used_ may pass the buffer size: with used_ at 10230, a line of 20
// characters stores 9 and a terminator, and used_ becomes 10250. From then on the size check drops
// further text, and it also keeps the subtraction below from wrapping around.
class CSummary {
 public:
  template <class... Args>
  void add(const char* format, Args... args) {
    if (used_ >= sizeof text_) return;
    const int n = std::snprintf(text_ + used_, sizeof text_ - used_, format, args...);
    if (n > 0) used_ += static_cast<size_t>(n);
  }
  // Overload resolution prefers this plain function for a lone string, so a percent sign in such a
  // text is copied and not read as a format.
  void add(const char* text) { add("%s", text); }
  const char* text() const { return text_; }

 private:
  char text_[10240] = {};
  size_t used_ = 0;
};

// Reads one project slot through a member pointer. The HRESULT is ignored, and the value starts at
// zero, so a slot that writes nothing is reported as 0 or "Off". g_pProject must be set;
// log_run_header checks it before any line is built.
template <class T>
T read_slot(HRESULT (IQVProject::*slot)(T*)) {
  T value{};
  (g_pProject->*slot)(&value);
  return value;
}

void add_model_lines(CSummary& s) {
  s.add("Problem type:\t\t\t\t\t\t");
  s.add(code_text(read_slot(&IQVProject::GetProblemType),
                  {{0, "external\n"}, {1, "internal\n"}, {2, "external with void internal space\n"}}));
  s.add("Exclude cavities without flow conditions:\t%s", on_off(read_slot(&IQVProject::GetExcludeCavities)));
  // The slot counts from 0 while the log counts from 1, so a stored 2 is written as 3.
  s.add("Result resolution:\t\t\t\t\t%d\n", read_slot(&IQVProject::GetResultResolution) + 1);
  s.add("Evaluation of gap size:\t\t\t\t%s", manual_automatic(read_slot(&IQVProject::GetGapSizeManual)));
  s.add("Minimum gap size:\t\t\t\t\t%g\n", read_slot(&IQVProject::GetMinimumGapSize));
  s.add("Evaluation of wall thickness:\t\t\t%s", manual_automatic(read_slot(&IQVProject::GetWallThicknessManual)));
  s.add("Minimum wall thickness:\t\t\t\t%g\n", read_slot(&IQVProject::GetMinimumWallThickness));
  s.add("Advanced narrow channel refinement:\t\t%s",
        manual_automatic(read_slot(&IQVProject::GetAdvancedChannelRefinement)));
  s.add("Manual refinement:\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetManualRefinement)));
  s.add("Solid refinement:\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetSolidRefinement)));
  s.add("Automatic completion of calculation:\t\t%s", on_off(read_slot(&IQVProject::GetAutomaticCompletion)));
  s.add("APD:\t\t\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetAPD)));
  s.add("Fluid type\t\t\t\t\t\t");
  s.add(code_text(read_slot(&IQVProject::GetFluidType), {{0, "gas\n"}, {100, "liquid\n"}}));
  s.add("Fluid substancies count\t\t\t\t%d\n", read_slot(&IQVProject::GetFluidCount));
}

void add_capability_lines(CSummary& s, IQVInitialConditions* conditions) {
  s.add("\n\t\tAdvanced capabilities\n");
  // Read once because it is used twice: for its own line, and to choose between the solid count
  // and the default wall condition further down.
  const int32_t heat = read_slot(&IQVProject::GetHeatTransfer);
  s.add("Heat transfer\t\t\t\t\t\t");
  s.add(code_text(heat, {{0, "Off\n"}, {1, "On\n"}}));
  s.add("Transient\t\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetTransient)));
  s.add("Gravitation\t\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetGravitation)));
  s.add("Laminar flow\t\t\t\t\t\t");
  // This slot uses -1 for on and 1 for off. on_off would print "On" for both, hence the explicit
  // table.
  s.add(code_text(read_slot(&IQVProject::GetLaminarFlow), {{-1, "On\n"}, {1, "Off\n"}}));
  s.add("Compressibility\t\t\t\t\t%s", on_off(read_slot(&IQVProject::GetCompressibility)));
  if (heat != 0) {
    s.add("Number of solid substancies\t\t\t%d\n", read_slot(&IQVProject::GetSolidCount));
  } else {
    // Starts at 0, the code for an adiabatic wall, which is what gets printed if the call leaves
    // the variable untouched.
    int32_t wall = 0;
    conditions->GetDefaultWallCondition(&wall);
    s.add("Default wall condition\t\t\t\t");
    s.add(code_text(wall, {{0, "adiabatic wall\n"},
                           {100, "temperature wall\n"},
                           {200, "total heat flow wall\n"},
                           {300, "specific heat flow wall wall\n"}}));
  }
  double roughness = 0.0;
  conditions->GetParameterValue(600, &roughness);
  s.add("Roughness:\t\t\t\t\t\t%g\n", roughness);
  s.add("\n************************************************\n");
}

// ---- results library binding ----

struct SBoundEntry {
  // One export to bind, with the error code to report when it is absent. Several names share a
  // code (15, for example), so the code alone does not identify the missing export and the name is
  // reported with it.
  const char* name;
  int32_t code;
};

// Binding order and the error code of each missing name.
constexpr SBoundEntry kViewerEntries[] = {
    {"InitUserDLL3", 2},      {"LoadFlowField", 2},       {"MakeImage", 4},          {"set_v_int_arr", 7},
    {"set_v_flt_arr", 10},    {"SetCurPar2", 11},         {"fpar", 15},              {"Evaluate_fpar", 15},
    {"Evaluate_BL", 15},      {"Evaluate_U", 15},         {"Evaluate_Us", 15},       {"get_a_arr", 15},
    {"get_I_arr", 15},        {"FreeMemory", 17},         {"LoadFldFromSolver", 27}, {"MakeFishPreview", 28},
    {"UpdateSolverData", 36}, {"free_mem_2", 39},         {"set_QVSUPPORT", 41},     {"IGetVisualizationParameters", 15},
    {"CheckFLDversion", 15},  {"SetProjectData", 15},     {"create_params_val_and_cv_intrp", 15}};

// The build for the older results format binds fewer names.
constexpr SBoundEntry kViewer2005Entries[] = {
    {"InitUserDLL3", 2},  {"LoadFlowField", 2}, {"set_v_int_arr", 7}, {"Evaluate_fpar", 15}, {"Interpolate_U", 15},
    {"Evaluate_U", 15},   {"get_a_arr", 15},    {"FreeMemory", 17}};

constexpr int32_t kViewerPathSetting = 106;  // paths handed over as UTF-16

// Binds the names of the table in order; at the first one missing sets its
// code and name and stops.
template <size_t N>
bool bind_entries(HMODULE module, const SBoundEntry (&table)[N], FARPROC* entries, int32_t* code,
                  const char** missing) {
  // The table index is also the index into entries, and entries is a bare pointer whose length is
  // not checked here. The classes' kEntries (23 and 8) must therefore grow with their tables.
  // After a failure the later entries keep the null they were initialised with.
  for (size_t i = 0; i < N; ++i) {
    entries[i] = GetProcAddress(module, table[i].name);
    if (entries[i] == nullptr) {
      *code = table[i].code;
      *missing = table[i].name;
      return false;
    }
  }
  return true;
}

// Finds an entry by its table name. The result is null for a name outside the table and for one
// that was not bound, so callers that invoke it directly need a complete binding first.
template <size_t N>
FARPROC entry_of(const SBoundEntry (&table)[N], const FARPROC* entries, const char* name) {
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(table[i].name, name) == 0) return entries[i];
  return nullptr;
}

// The message of a binding's error code, in the log and a message box.
void report_binding_error(const CTmpDll& binding, const char* missing, const char* module, int line) {
  char text[1024];
  // Tested first because a failed load leaves the missing name empty and would otherwise be
  // reported as an unknown problem.
  if (binding.m_nValue == StartViewerDll::kLoadFailed) {
    std::snprintf(text, sizeof text, "%s(%d): Failed to load %s", module, line, binding.Path().c_str());
  } else if (missing[0] != '\0') {
    std::snprintf(text, sizeof text, "%s(%d): Can`t obtain function %s() from %s", module, line, missing,
                  binding.Path().c_str());
  } else {
    std::snprintf(text, sizeof text, "%s(%d): Unknown problem found", module, line);
  }
  // The finished message goes in as an argument, since the library path inside it may contain
  // percent signs.
  slv_printf("%s\n", text);
  MessageBoxW(nullptr, qv::from_utf8(text).c_str(), PrjNameEx(), MB_OK);
}

}  // namespace

int32_t PreviousCPUTime = 0;

namespace {
// RunCount as of the last clock reading. A different RunCount marks the first reading of a new
// run, which sets cpuRunOffset again.
int32_t cpuRunSeen = -1;
int32_t cpuRunOffset = 0;
}  // namespace

int32_t get_cpu_time() { return cpu_time_at(qv::clock_ms()); }

// The first reading of a run returns PreviousCPUTime and stores its distance from StartCPUTime;
// later readings subtract that distance. With PreviousCPUTime 50 and StartCPUTime 100, a first
// reading of 107000 ms stores 7 and returns 50, and a reading of 112500 ms returns 50 + 112 - 100
// - 7 = 55. StartCPUTime must stay unchanged between readings of one run, or the result shifts by
// the difference.
int32_t cpu_time_at(int64_t ms) {
  if (ms < 0) {
    slv_printf("%s(%d) :error in find CPU time", "source/SOLVER/slv-dll/s_util", __LINE__);
    return 0;
  }
  // Whole seconds, rounded down before the subtraction, so a difference between two readings can
  // be off by almost a second.
  const int32_t seconds = static_cast<int32_t>(ms / 1000);
  if (cpuRunSeen != RunCount) {
    cpuRunSeen = RunCount;
    cpuRunOffset = seconds - StartCPUTime;
    return PreviousCPUTime;
  }
  return PreviousCPUTime + seconds - StartCPUTime - cpuRunOffset;
}

namespace {
int64_t counterFrequency = 0;
bool counterFrequencyRead = false;

int64_t read_counter() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}
}  // namespace

void timer_start(SlvTimer* timer) {
  // The counter's frequency is fixed while the system runs, so one query serves every timer.
  if (!counterFrequencyRead) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    counterFrequency = frequency.QuadPart;
    counterFrequencyRead = true;
  }
  // The caller must provide a timer whose initialised field is 0 before its first start; otherwise
  // the old total and interval count are kept. Starting a running timer overwrites its start
  // reading, so the time since the earlier start is not added.
  if (timer->initialised == 0) {
    timer->total = 0.0;
    timer->intervals = 0;
    timer->initialised = 1;
  }
  timer->running = 1;
  timer->start = read_counter();
}

void timer_stop(SlvTimer* timer) {
  if (timer->running != 1) return;
  timer->end = read_counter();
  // A counter without a frequency measures nothing rather than dividing by 0.
  if (counterFrequency > 0)
    timer->total += static_cast<double>(timer->end - timer->start) / static_cast<double>(counterFrequency);
  // The interval is counted even when the frequency is 0 and no time was added.
  timer->intervals += 1;
  timer->running = 0;
}

std::wstring FormatValueWithUnit(double value, int32_t kind) {
  std::wstring text;
  if (SolverUnitSettings == nullptr || !SolverUnitSettings->FormatValue(kind, value, &text)) return L"";
  return text;
}

FILE* slv_wfopen(std::wstring path, const char* mode) {
  // Room for four characters and the terminator, which the zero initialisation supplies. A null
  // mode gives an empty string.
  wchar_t wideMode[5] = {};
  for (int i = 0; i < 4 && mode != nullptr && mode[i] != '\0'; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  return _wfopen(path.c_str(), wideMode);
}

void delete_intermediate_results() {
  const CProjectFileNames names(g_DocumentPath);
  // Without valid names there is no folder to search, so nothing is deleted.
  if (!names.valid) return;
  // The pattern takes only names ending in "++.fld", so other .fld files in the folder stay. The
  // folder is put before each name found to form the path to delete.
  for (const std::wstring& name : qv::find_files(names.folder, L"*++.fld", qv::FindKind::files))
    qv::delete_file(names.folder + L"\\" + name);
}

void copy_wide_bytes(const char16_t* source, char16_t* destination, int32_t size) {
  if (destination == nullptr || size < 2) return;
  // Size is in bytes and one unit is kept for the terminator: 10 bytes leave room for 4 units, and
  // an odd size such as 7 leaves room for 2.
  const int32_t room = size / 2 - 1;
  int32_t n = 0;
  // A null source copies nothing, and the destination becomes an empty text.
  for (; source != nullptr && n < room && source[n] != u'\0'; ++n) destination[n] = source[n];
  destination[n] = u'\0';
}

void to_wide_bytes(const char* source, char16_t* destination, int32_t size) {
  const std::u16string text = qv::to_utf16(qv::from_utf8(source != nullptr ? source : ""));
  copy_wide_bytes(text.c_str(), destination, size);
}

int compare_wide(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }

std::string date_time_text(const std::tm& t) {
  char text[64];
  // tm counts months from 0 and years from 1900, so tm_mon 0 and tm_year 124 are written as
  // 1.2024.
  std::snprintf(text, sizeof text, "%d.%d.%d\t%d:%d:%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

int log_date_time() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return slv_printf("%s", date_time_text(t).c_str());
}

int log_mesh_info() {
  CSummary block;
  block.add("\n/***************Mesh info************************/\n");
  block.add("Mesh dimensions:\n");
  for (int i = 0; i < 3; ++i) block.add("\t\t\t\tI[%d ]=%d\n", i, I_arr[i]);
  // The slot numbers in these labels are plain text, while the values are read through named
  // constants. If a constant changes, its label has to be changed by hand.
  block.add("Capture level\t\t\tI[10]=%d\n", I_arr[i_slot::kCaptureLevel]);
  block.add("Cells per gap size\t\tI[13]=%d\n", I_arr[i_slot::kCellsPerGap]);
  block.add("Max. volume ref.level\tI[14]=%d\n", I_arr[i_slot::kMaxVolumeLevel]);
  block.add("Body boundary ref.level\tI[20]=%d\n", I_arr[i_slot::kBodyBoundaryLevel]);
  block.add("Solver refinement level\tI[47]=%d\n", I_arr[i_slot::kRefinementLevel]);
  block.add(ThinWallResolution ? "\nOptimize thin walls resolution   On\n" : "\nOptimize thin walls resolution   Off\n");
  block.add(I_arr[i_slot::kThinWalls] != 0 ? "Thin walls parcon                On\n" : "Thin walls parcon                Off\n");
  block.add("\nComp. domain size:\n");
  for (int i = 0; i < 6; ++i) block.add("\t\t\t\ta[%d  ]=%g\n", i, a_arr[i]);
  block.add("Wall thickness\t\ta[231]=%g\n", a_arr[a_slot::kMinWallThickness]);
  block.add("Gap size\t\t\ta[232]=%g\n", a_arr[a_slot::kMinGapSize]);
  block.add("/************************************************/\n");
  slv_printf("%s", block.text());
  CSummary gravity;
  // The vector lies in three consecutive slots starting at kGravitySlot. The closing rule below is
  // written whether or not gravity is on.
  if (I_arr[i_slot::kGravitySwitch] != 0) {
    gravity.add("Gravity vector:\n");
    gravity.add("\t\t\t\tgx(a[234])=%g\n", a_arr[a_slot::kGravitySlot]);
    gravity.add("\t\t\t\tgy(a[235])=%g\n", a_arr[a_slot::kGravitySlot + 1]);
    gravity.add("\t\t\t\tgz(a[236])=%g\n", a_arr[a_slot::kGravitySlot + 2]);
  }
  gravity.add("/************************************************/\n");
  return slv_printf("%s", gravity.text());
}

int log_os_version() {
  utsname system{};
  if (uname(&system) != 0) return 0;
  slv_printf("Operating system:\t");
  slv_printf("%s %s (%s)\n", system.sysname, system.release, system.version);
  slv_printf("\n");
  return 1;
}

void log_run_header() {
  if (g_pProject == nullptr) return;
  const CProjectFileNames names(g_DocumentPath);
  IQVInitialConditions* conditions = nullptr;
  g_pProject->GetInitialConditions(&conditions);
  // Checked before the first line is written, so a project without this object leaves no partial
  // header. The reference obtained here is released at the end of the function; a return added in
  // between would leak it.
  if (conditions == nullptr) return;
  const std::wstring computer = qv::computer_name();
  if (!computer.empty()) slv_printf("Computer name:\t%s\n", qv::to_utf8(computer).c_str());
  log_os_version();
  slv_printf("%s\n", qv::to_utf8(names.results).c_str());
  std::wstring configuration;
  if (g_pProject->GetConfigurationName(&configuration) == S_OK)
    slv_printf("Configuration name:\t%s\n", qv::to_utf8(configuration).c_str());
  CSummary summary;
  summary.add("/*******************************************/\n");
  summary.add("/*         Project Summary                 */\n");
  summary.add("/*******************************************/\n");
  add_model_lines(summary);
  add_capability_lines(summary, conditions);
  slv_printf("%s", summary.text());
  conditions->Release();
}

namespace {

// The numbers of a table text, each followed by a backslash, in pairs;
// false when a number is missing or text follows the last separator.
bool parse_table_numbers(const std::wstring& text, std::vector<double>* numbers) {
  // Each pass takes the text up to the next backslash. "20\1,5\40\1,7\" gives 20, 1.5, 40 and 1.7.
  // An empty text skips the loop and counts as a valid list without numbers.
  size_t start = 0;
  for (size_t end = text.find(L'\\'); end != std::wstring::npos; end = text.find(L'\\', start)) {
    std::string number = qv::to_utf8(text.substr(start, end - start));
    for (char& c : number)
      if (c == ',') c = '.';
    double value = 0.0;
    char extra = 0;
    // The extra %c detects anything after the number: "12a" converts two items and an empty piece
    // converts none, so only a clean number returns 1. Even a trailing blank is rejected.
    if (std::sscanf(number.c_str(), "%lg%c", &value, &extra) != 1) return false;
    numbers->push_back(value);
    start = end + 1;
  }
  // After the last separator, start must equal the text's length. In "20\1.5\40" it stops at 7 of
  // 9 characters, so the unfinished 40 makes the whole text invalid.
  return numbers->size() % 2 == 0 && start == text.size();
}

}  // namespace

int32_t ParseTableText(const std::wstring& text, std::vector<double>* temperatures, std::vector<double>* values) {
  temperatures->clear();
  values->clear();
  std::vector<double> numbers;
  if (!parse_table_numbers(text, &numbers)) return -1;
  for (size_t i = 0; i < numbers.size(); i += 2) {
    // Written as a negated "greater than" so that a NaN following another temperature is refused
    // along with equal or falling ones. Both columns are emptied, so the caller gets no partial
    // table with the -1.
    if (!temperatures->empty() && !(numbers[i] > temperatures->back())) {
      temperatures->clear();
      values->clear();
      return -1;
    }
    temperatures->push_back(numbers[i]);
    values->push_back(numbers[i + 1]);
  }
  return static_cast<int32_t>(temperatures->size());
}

int32_t ParsePointList(const std::wstring& text, std::vector<double>* points) {
  points->clear();
  std::vector<double> numbers;
  if (!parse_table_numbers(text, &numbers)) return -1;
  for (size_t i = 0; i < numbers.size(); i += 2) points->push_back(numbers[i]);
  return static_cast<int32_t>(points->size());
}

int slv_stage_missing(const char* module, int line, const char* stage) {
  slv_printf("ERROR: %s(%d): %s is not available in this version of the solver\n", module, line, stage);
  return 0;
}

// Loads, binds and then initialises the library, in that order. A failure leaves the object
// constructed with m_bState not set to 1 here, so the owner must check m_bState before calling an
// entry.
StartViewerDll::StartViewerDll(void* project) {
  if (!Load(L"\\fieldviewer.dll", false, true, L"~FIELD") || Handle() == nullptr) {
    m_nValue = kLoadFailed;
    return;
  }
  if (!Bind()) return;
  // GetProcAddress returns an untyped pointer, so the signature in each cast must match the
  // library's export; the compiler cannot check it.
  reinterpret_cast<int32_t (*)(int32_t, int32_t)>(Entry("set_v_int_arr"))(kViewerPathSetting, 1);
  reinterpret_cast<int32_t (*)(void*)>(Entry("SetProjectData"))(project);
  reinterpret_cast<int32_t (*)()>(Entry("InitUserDLL3"))();
  m_bState = 1;
}

// Only a complete binding calls into the library on release.
StartViewerDll::~StartViewerDll() {
  // The function's code lies inside the loaded module, so it has to run before Free.
  if (m_bState == 1) reinterpret_cast<void (*)()>(Entry("free_mem_2"))();
  Free();
}

bool StartViewerDll::Bind() { return bind_entries(Handle(), kViewerEntries, m_entries, &m_nValue, &m_missing); }

FARPROC StartViewerDll::Entry(const char* name) const { return entry_of(kViewerEntries, m_entries, name); }

// The message names the export that is actually missing.
void StartViewerDll::ReportError(const char* module, int line) const {
  report_binding_error(*this, m_missing, module, line);
}

// Takes no project and needs no cleanup call: neither SetProjectData nor free_mem_2 is in its
// table. It uses the main binding's load-failure code, which report_binding_error tests for both
// classes.
StartViewerDll2005::StartViewerDll2005() {
  if (!Load(L"\\fieldviewer2005.dll", false, true, L"~FIELD") || Handle() == nullptr) {
    m_nValue = StartViewerDll::kLoadFailed;
    return;
  }
  if (!bind_entries(Handle(), kViewer2005Entries, m_entries, &m_nValue, &m_missing)) return;
  reinterpret_cast<int32_t (*)(int32_t, int32_t)>(Entry("set_v_int_arr"))(kViewerPathSetting, 1);
  reinterpret_cast<int32_t (*)()>(Entry("InitUserDLL3"))();
  m_bState = 1;
}

FARPROC StartViewerDll2005::Entry(const char* name) const { return entry_of(kViewer2005Entries, m_entries, name); }

void StartViewerDll2005::ReportError(const char* module, int line) const {
  report_binding_error(*this, m_missing, module, line);
}

namespace {

template <class Function>
Function viewer_entry(const StartViewerDll& viewer, const char* name) {
  return reinterpret_cast<Function>(viewer.Entry(name));
}

}  // namespace

// Copies the entries into m_preview before passing its address on. With an incomplete viewer,
// loaded is false and the entries not bound are null. The viewer must outlive this object, because
// the pointers lead into its module.
CResultsLibraryBinding::CResultsLibraryBinding(const StartViewerDll& viewer) {
  m_preview.loaded = viewer.m_bState == 1;
  m_preview.set_v_int_arr = viewer_entry<PFN_set_v_int_arr>(viewer, "set_v_int_arr");
  m_preview.set_v_flt_arr = viewer_entry<PFN_set_v_flt_arr>(viewer, "set_v_flt_arr");
  m_preview.SetCurPar2 = viewer_entry<PFN_SetCurPar2>(viewer, "SetCurPar2");
  m_preview.MakeImage = viewer_entry<PFN_MakeImage>(viewer, "MakeImage");
  m_preview.LoadFldFromSolver = viewer_entry<PFN_LoadFldFromSolver>(viewer, "LoadFldFromSolver");
  m_preview.UpdateSolverData = viewer_entry<PFN_UpdateSolverData>(viewer, "UpdateSolverData");
  m_preview.set_QVSUPPORT = viewer_entry<PFN_set_QVSUPPORT>(viewer, "set_QVSUPPORT");
  m_preview.MakeFishPreview = viewer_entry<PFN_MakeFishPreview>(viewer, "MakeFishPreview");
  preview_bind_library(&m_preview);
  preview_bind_parameters(viewer_entry<PFN_IGetVisualizationParameters>(viewer, "IGetVisualizationParameters"));
  depository_bind_postprocessor(
      viewer_entry<PFN_create_params_val_and_cv_intrp>(viewer, "create_params_val_and_cv_intrp"));
}

// Withdraws the three bindings in the reverse order of the constructor, while the library is still
// loaded.
CResultsLibraryBinding::~CResultsLibraryBinding() {
  depository_bind_postprocessor(nullptr);
  preview_bind_parameters(nullptr);
  preview_bind_library(nullptr);
}
