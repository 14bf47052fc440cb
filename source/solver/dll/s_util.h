// Solver utilities: the run header of the log and the binding of the
// results library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/geometry/c_tmp_dll.h"
#include "common/results/c_preview.h"
#include "platform/win/dynlib.h"

// Writes the run header into the solver log: computer, operating system,
// results file, configuration and the project summary. Nothing when the
// project has no initial-conditions object.
void log_run_header();
// "Operating system:\t" with the system's name, release and version; 0
// (nothing written) when they cannot be obtained.
int log_os_version();

// CPU seconds of the calculation: PreviousCPUTime (the seconds of the
// runs this one continues) plus the seconds since this run's first call.
// Counted with the platform's millisecond clock.
extern int32_t PreviousCPUTime;
int32_t get_cpu_time();
// get_cpu_time for a clock reading of `ms` milliseconds; a negative reading
// (no clock) is logged and gives 0.
int32_t cpu_time_at(int64_t ms);
// Deletes the intermediate results files ("*++.fld") of the project's
// folder; errors are ignored.
void delete_intermediate_results();
// An interval timer of the run-time profiler: the seconds and the number of
// the intervals measured, and the counter readings of the running one.
struct SlvTimer {
  double total;
  int32_t intervals;
  int64_t start;
  int64_t end;
  int32_t initialised;
  int32_t running;
};
// Starts an interval; the first start of a timer clears its figures.
void timer_start(SlvTimer* timer);
// Ends the running interval and adds it; nothing when none is running.
void timer_stop(SlvTimer* timer);

// The value in the project's unit of `kind`, written with the unit's name;
// empty when the run has no unit settings or the unit cannot be written.
std::wstring FormatValueWithUnit(double value, int32_t kind);
// Opens `path` with the first four characters of `mode` at most; null on
// failure.
FILE* slv_wfopen(std::wstring path, const char* mode);

// Copies at most size/2 - 1 UTF-16 units of `source` and terminates;
// nothing when `size` (bytes) is below 2.
void copy_wide_bytes(const char16_t* source, char16_t* destination, int32_t size);
// Converts `source` (narrow text, null taken as empty) and copies it as
// copy_wide_bytes does.
void to_wide_bytes(const char* source, char16_t* destination, int32_t size);
// wcscmp of two wide texts, for sorting and searching.
int compare_wide(const wchar_t* a, const wchar_t* b);
// "%d.%d.%d\t%d:%d:%d": day, month, year, hour, minute, second, without
// leading zeros or line end.
std::string date_time_text(const std::tm& t);
// Writes date_time_text of the local time.
int log_date_time();
// The mesh-info block of the log: dimensions, refinement settings, domain,
// wall thickness and gap size, and the gravity vector when it is on.
int log_mesh_info();

// Reads a table text of the engineering database: pairs of temperature and
// value, each number followed by a backslash, a comma read as the decimal
// point. Returns the number of pairs (0 for an empty text) with the two
// columns, or -1, meaning no table, when a number is missing or the
// temperatures do not rise strictly (the enthalpy and the lookups divide
// by their differences).
int32_t ParseTableText(const std::wstring& text, std::vector<double>* temperatures, std::vector<double>* values);

// A list of points in the same text form, of which only the first number of
// every pair is kept (in any order); the number of points, or -1 when the
// text is no list of pairs.
int32_t ParsePointList(const std::wstring& text, std::vector<double>* points);

// Logs that a stage of the run is not available in this version of the
// solver; always 0, so a caller can return it.
int slv_stage_missing(const char* module, int line, const char* stage);

// The main binding of the results library: a private copy of it, loaded and
// bound by name. m_bState is 1 once every entry is bound; otherwise
// m_nValue holds the error code and ReportError says what failed.
class StartViewerDll : public CTmpDll {
 public:
  // Error codes of the binding (the clients' shared table).
  static constexpr int32_t kLoadFailed = 1;

  explicit StartViewerDll(void* project);
  ~StartViewerDll() override;

  void ReportError(const char* module, int line) const;
  // The name that could not be bound (empty when the load failed).
  const char* MissingName() const { return m_missing; }
  FARPROC Entry(const char* name) const;

 private:
  bool Bind();

  static constexpr int kEntries = 23;
  FARPROC m_entries[kEntries] = {};
  const char* m_missing = "";
};

// The binding of the results library's build for the older results format
// ("fieldviewer2005"): the same private-copy load with fewer names. That
// build is not installed with this system, so the binding ends with the
// load error unless one is placed in the bin folder.
class StartViewerDll2005 : public CTmpDll {
 public:
  StartViewerDll2005();

  void ReportError(const char* module, int line) const;
  FARPROC Entry(const char* name) const;

 private:
  static constexpr int kEntries = 8;
  FARPROC m_entries[kEntries] = {};
  const char* m_missing = "";
};

// The entries of a bound results library that the previews, the lent field
// and the post-processor data reach: bound while the object lives, unbound
// before the library goes.
class CResultsLibraryBinding {
 public:
  explicit CResultsLibraryBinding(const StartViewerDll& viewer);
  ~CResultsLibraryBinding();
  CResultsLibraryBinding(const CResultsLibraryBinding&) = delete;
  CResultsLibraryBinding& operator=(const CResultsLibraryBinding&) = delete;

 private:
  SPreviewLibrary m_preview;
};
