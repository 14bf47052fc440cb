// The set of a project's file names, all beside the model document and
// named after it. The solver and the mesh generator build it the same way;
// they differ only in the suffix of their run log ("stdout" for the
// solver, "cpt.stdout" for the mesh generator).
#pragma once

#include <cstdint>
#include <string>

inline constexpr wchar_t kSolverLogSuffix[] = L"stdout";
inline constexpr wchar_t kCaptureLogSuffix[] = L"cpt.stdout";

class CProjectFileNames {
 public:
  // Error codes of the set; ReportError shows their messages.
  static constexpr int32_t kNoActiveDocument = 1;
  static constexpr int32_t kNoExtension = 2;

  explicit CProjectFileNames(const std::wstring& document, const wchar_t* logSuffix = kSolverLogSuffix);

  // Shows the message of `error` in a message box, naming the caller's
  // module and line.
  void ReportError(const char* module, int line) const;

  int32_t valid = 0;  // 1 once every member is set
  int32_t error = 0;  // kNoExtension: the document's file name has no "."
  std::wstring document, folder;
  std::wstring config, results, mesh, results_backup, surface, initial_data, body_conditions;
  std::wstring log, journal, residuals, goals, radiation, fbd;
};
