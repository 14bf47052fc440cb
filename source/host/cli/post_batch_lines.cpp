// Batch results processing in `tevlor post` (see post_batch_lines.h).
#include "host/cli/post_batch_lines.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IBRPBatch.h"

namespace tevlor::post {

namespace {

// Lists, enables and runs the tasks of the document's batch as one script line asks. RunBatchLine
// parses the line first, then fetches the batch, and goes either to RunEnable, which matches the
// named features against the batch's tasks, or to RunBatch, which runs it and judges the result
// from the text added to brp.log. Feature kinds on the line are translated to the batch's own task
// kinds while parsing, so later code compares task kinds only. Bad words give kExitUsage, while a
// missing batch, an unknown task or a failed one gives kExitFailed.
std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One KIND:FEAT item of an enable list.
bool ParseTaskName(const std::string& item, SBatchTaskName* out) {
  const size_t colon = item.find(':');
  // Both sides of the colon must hold text, so ":A" and "0:" are refused along with an item that
  // has no colon.
  if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) return false;
  int32_t featureKind = -1;
  if (!FindFeatureKind(item.substr(0, colon), &featureKind)) return false;
  out->taskKind = BatchTaskKindOfFeature(featureKind);
  out->name = item.substr(colon + 1);
  // A known feature kind can still have no batch task; the table gives -1 for it and the item is
  // refused.
  return out->taskKind >= 0;
}

// The document's batch, or null.
qv::ComPtr<IBRPBatch> BatchOf(IPostDoc* doc) {
  qv::ComPtr<IBRPBatch> batch;
  void* out = nullptr;
  // Only S_OK with a pointer counts as a batch. The call fills a void pointer, so the cast here
  // relies on it being an IBRPBatch.
  if (doc != nullptr && doc->GetBatchTaskList(&out) == S_OK && out != nullptr)
    batch = qv::ComPtr<IBRPBatch>::attach(static_cast<IBRPBatch*>(out));
  return batch;
}

struct STaskView {
  LONG kind = -1;
  std::string name;
  qv::ComPtr<IBRPTask> task;
};

std::vector<STaskView> TasksOf(IBRPBatch* batch) {
  std::vector<STaskView> tasks;
  LONG count = 0;
  batch->get_Count(&count);
  // The batch counts its tasks from 1. An item that cannot be fetched is skipped, so the list can
  // be shorter than `count`.
  for (LONG i = 1; i <= count; ++i) {
    STaskView view;
    IBRPTask* task = nullptr;
    if (batch->get_Item(i, &task) != S_OK || task == nullptr) continue;
    view.task = qv::ComPtr<IBRPTask>::attach(task);
    task->get_Kind(&view.kind);
    BSTR name = nullptr;
    task->get_Name(&name);
    view.name = qv::to_utf8(qv::bstr_to_wstring(name));
    // The name has been copied to UTF-8 by now, and the string from get_Name is the caller's to
    // free; SysFreeString accepts null.
    SysFreeString(name);
    tasks.push_back(std::move(view));
  }
  return tasks;
}

// Enables the wanted tasks and leaves the others as they are, so several enable lines add up.
// Update comes before the tasks are listed.
int RunEnable(IBRPBatch* batch, const SBatchArgs& args, const SLine& line, SLineReport* report,
              std::string* reason) {
  batch->Update();
  std::vector<STaskView> tasks = TasksOf(batch);
  int64_t enabled = 0;
  // One flag for each item on the line, set when some task matches its kind and name. With "enable
  // all" the list is empty and nothing can be reported as missing.
  std::vector<bool> named(args.tasks.size(), false);
  for (STaskView& view : tasks) {
    bool wanted = args.all;
    for (size_t i = 0; i < args.tasks.size(); ++i)
      if (args.tasks[i].taskKind == view.kind && args.tasks[i].name == view.name) wanted = named[i] = true;
    if (!wanted) continue;
    // -1 is VARIANT_TRUE, the COM value for true.
    view.task->put_Enabled(-1);
    ++enabled;
  }
  report->out["enabled"] = enabled;
  // Checked after the loop, so the tasks that did match are already enabled and counted when a
  // missing one fails the line.
  for (size_t i = 0; i < args.tasks.size(); ++i)
    if (!named[i])
      return *reason = At(line) + "the batch has no task " + Quoted(args.tasks[i].name) + " of that kind", kExitFailed;
  return kExitDone;
}

// The log's bytes from `from` on; empty when it cannot be read.
std::string ReadFrom(const std::filesystem::path& file, std::uintmax_t from) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(from));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A log that does not exist yet counts as size 0, so the first run reads it from its start.
std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

int RunBatch(IBRPBatch* batch, const std::string& projectFolder, SLineReport* report, std::string* reason,
             const SLine& line) {
  const std::filesystem::path log = std::filesystem::path(projectFolder) / "brp.log";
  // The size before the run marks where this run's entries begin, which keeps earlier failures in
  // the same log out of the counts.
  const std::uintmax_t before = SizeOf(log);
  batch->Run(1);
  std::string entries = ReadFrom(log, before);
  std::string text;
  // Dropping the carriage returns lets the searches below match line ends written as CR LF or as
  // LF alone.
  for (char c : entries)
    if (c != '\r') text += c;
  // The terminal's diagnostic stream: standard output may be the JSON
  // report alone.
  std::fputs(text.c_str(), stderr);
  report->out["log"] = text;
  int64_t done = 0, failed = 0;
  for (size_t at = text.find(" done.\n"); at != std::string::npos; at = text.find(" done.\n", at + 1)) ++done;
  for (size_t at = text.find(" failed.\n"); at != std::string::npos; at = text.find(" failed.\n", at + 1))
    ++failed;
  report->out["done"] = done;
  report->out["failed"] = failed;
  if (failed == 0) return kExitDone;
  *reason = At(line) + std::to_string(failed) + " batch task(s) failed (see brp.log)";
  return kExitFailed;
}

}  // namespace

// Looks up the batch's number for a feature kind: 0 gives 6 and 12 gives 1. Kinds outside 0 to 15,
// and those without a task such as 4, give -1.
int32_t BatchTaskKindOfFeature(int32_t featureKind) {
  //        feature kind:  0  1  2  3   4  5  6  7   8  9  10  11  12  13  14  15
  static constexpr int32_t kTaskKinds[16] = {6, 8, 3, 4, -1, 2, 5, 9, 10, 7, -1, -1, 1, -1, 0, -1};
  return featureKind >= 0 && featureKind < 16 ? kTaskKinds[featureKind] : -1;
}

bool ParseBatchLine(const SLine& line, SBatchArgs* out, std::string* reason) {
  SBatchArgs args;
  const std::string usage = "Batch takes \"enable all\", \"enable KIND:FEAT,...\" or \"run\"";
  // The comma operator stores the reason first and then returns the value after it; the other
  // refusals here do the same.
  if (line.args.empty() || line.args.front().keyed) return *reason = At(line) + usage, false;
  const std::string& action = line.args.front().text;
  if (action == "run") {
    if (line.args.size() != 1) return *reason = At(line) + "Batch run takes no further words", false;
    args.run = true;
  } else if (action == "enable") {
    if (line.args.size() != 2 || line.args[1].keyed) return *reason = At(line) + usage, false;
    const std::string& list = line.args[1].text;
    args.all = list == "all";
    // Running while `start` is at most the size gives an empty list or a trailing comma one more
    // pass with an empty item, which ParseTaskName refuses. After the last item `start` is size +
    // 1 and the loop ends.
    for (size_t start = 0; !args.all && start <= list.size();) {
      const size_t comma = std::min(list.find(',', start), list.size());
      SBatchTaskName name;
      const std::string item = list.substr(start, comma - start);
      if (!ParseTaskName(item, &name))
        return *reason = At(line) + Quoted(item) + " is no KIND:FEAT of a batch task", false;
      args.tasks.push_back(name);
      start = comma + 1;
    }
  } else {
    return *reason = At(line) + usage + ", not " + Quoted(action), false;
  }
  *out = std::move(args);
  return true;
}

int RunBatchLine(IPostDoc* doc, const std::string& projectFolder, const SLine& line, SLineReport* report,
                 std::string* reason) {
  SBatchArgs args;
  if (!ParseBatchLine(line, &args, reason)) return kExitUsage;
  qv::ComPtr<IBRPBatch> batch = BatchOf(doc);
  if (!batch) return *reason = At(line) + "the post document has no batch", kExitFailed;
  if (!args.run) return RunEnable(batch.get(), args, line, report, reason);
  return RunBatch(batch.get(), projectFolder, report, reason, line);
}

}  // namespace tevlor::post
