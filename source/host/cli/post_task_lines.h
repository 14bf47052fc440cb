// The task lines of `tevlor post`:
//
//   OnPointValueNew name=NAME points=X,Y,Z;X,Y,Z...   (or from=clipboard)
//     the point-parameters command; its editor takes the words, adds the
//     points (in the results domain only) and the document evaluates them;
//   OnSurfaceParameters name=NAME faces=X,Y,Z;... [params=NAME,...]
//   OnVolumeParameters name=NAME bodies=NAME,... [params=NAME,...]
//     the parameters commands, the same way (params: the parameters the
//     line reports in `out.values`, by catalogue name);
//   Clipboard TEXT
//     fills the clipboard;
//   Values KIND FEAT
//     the feature's evaluated values as `out.values`: {params, sets
//     [{file, iteration, rows}], points [{xyz, type}]};
//   Table KIND FEAT FILE.xlsx
//     the kind's table task, the workbook saved to FILE.
//
// Relative paths are taken from the project folder. Bad usage exits 2;
// no point in the results domain, a task that writes nothing or a
// workbook that cannot be saved exit 1.
#pragma once

#include <cstdint>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct SPostTaskRequest;
struct SPostTaskAnswer;
struct SPostValuesSink;
struct IUnknown;

namespace qv::host {
class HostDocument;
}

namespace tevlor::post {

// What the lines call of the module.
struct STaskCalls {
  int32_t (*fill)(IPostDoc*, IUnknown*, const SPostTaskRequest*, SPostTaskAnswer*) = nullptr;
  int32_t (*values)(IPostDoc*, int32_t, const wchar_t*, const SPostValuesSink*) = nullptr;
  int32_t (*table)(IPostDoc*, int32_t, const wchar_t*) = nullptr;
  // The command of an export line (its update asked by the caller).
  void (*command)() = nullptr;
  // The active host document, where the parameters lines select faces and
  // bodies for the editor.
  qv::host::HostDocument* host = nullptr;
  std::string projectFolder;
};

// True for the exports whose editor the task lines answer.
bool IsTaskExport(const std::string& exportName);
// The feature kind of such an export (2, 3 or 6).
int32_t TaskExportKind(const std::string& exportName);

// Each runs its line on the active post document: kExitDone, kExitUsage
// or kExitFailed with the reason.
int RunTaskExportLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                      std::string* reason);
int RunClipboardLine(const SLine& line, SLineReport* report, std::string* reason);
int RunValuesLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                  std::string* reason);
int RunTableLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason);

}  // namespace tevlor::post
