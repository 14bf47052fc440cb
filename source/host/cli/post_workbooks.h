// The workbooks of the process's spreadsheet application, as the
// `tevlor post` lines that make tables save them: a line counts the open
// workbooks, runs its task, and saves the one workbook the task added to
// the file the line names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/comobj.h"

struct IDispatch;

namespace tevlor::post {

// The open workbooks of the running spreadsheet application; none while
// no job has started it.
class CWorkbookList {
 public:
  CWorkbookList();
  int32_t Count();
  // Saves workbook `index` (from 1) to `path`, then closes it unsaved, so
  // that nothing of the line stays open; false with the reason.
  bool SaveAndClose(int32_t index, const std::string& path, std::string* error);

 private:
  qv::ComPtr<IDispatch> books_;
};

// `path` taken from `folder` unless it is absolute, normalised.
std::string Absolute(const std::string& folder, const std::string& path);

// Saves the one workbook the line added (the newest of more than `before`)
// to the absolute path `file`, closing any others it left open unsaved.
// kExitDone, or kExitFailed with `reason` (prefixed by `at`).
int SaveNewWorkbook(int32_t before, const std::string& file, const std::string& at, std::string* reason);

}  // namespace tevlor::post
