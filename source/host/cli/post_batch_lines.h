// Batch results processing in `tevlor post`, through the document's batch
// (IPostDoc slot 155, IBRPBatch):
//
//   Batch enable all|KIND:FEAT,...
//     brings the batch in step with the document's features and enables
//     every task, or the tasks named: KIND as feature kinds are read (a
//     number or a kind's name; "report" for the report templates), FEAT the
//     task's name (the feature's display name, the template's file name).
//     `out.enabled` is the number of tasks enabled.
//   Batch run
//     runs the batch with mode 1 (no progress display, the document quiet),
//     the tasks as they stand: a task whose feature went since the batch
//     was last brought up to date fails in the log. The entries
//     the run adds to the project's "brp.log" are printed on the terminal
//     (standard error) and kept in `out.log`; `out.done` and `out.failed`
//     count the tasks by their outcome.
//
// Bad usage exits 2. A named task the batch does not hold, and a run in
// which a task failed (after every task ran), exit 1.
#pragma once

#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace tevlor::post {

struct SBatchTaskName {
  int32_t taskKind = 0;  // the batch's task kind (0 report ... 10 particle study)
  std::string name;
};

struct SBatchArgs {
  bool run = false;     // Batch run; else Batch enable
  bool all = false;     // Batch enable all
  std::vector<SBatchTaskName> tasks;
};

// False with the reason (naming the line and the word) for a line that is
// not of one of the two forms.
bool ParseBatchLine(const SLine& line, SBatchArgs* out, std::string* reason);

// The batch task kind of a feature kind (0 to 15), or -1 when the batch
// has no tasks of it.
int32_t BatchTaskKindOfFeature(int32_t featureKind);

// Runs the line on the document; `projectFolder` holds the log.
int RunBatchLine(IPostDoc* doc, const std::string& projectFolder, const SLine& line, SLineReport* report,
                 std::string* reason);

}  // namespace tevlor::post
