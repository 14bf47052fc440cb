// The post document's batch task list (its batch results processing
// object): the tasks in their order and the log, in the form the document
// archive stores them. Running the tasks and keeping the list in step with
// the features come with batch processing itself; this class carries what
// a stored document holds so that documents round-trip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"

// One task: what batch processing produces for a report template or for
// one feature of the document.
struct CBRPTask {
  // Stored form: enabled, kind (32-bit each), name, key (strings). The
  // sequence number is not stored.
  void Serialize(CArchive& ar);
  bool operator==(const CBRPTask& other) const = default;

  int32_t kind = 0;     // BRPTaskKind: 0 report, 1 goals plot, ... 10 particle study
  int32_t enabled = 0;  // tasks start disabled
  std::wstring key;     // the feature's key in its kind's map; empty for a report
  std::wstring name;    // the feature's name, or the report template's file name
  int32_t sequence = -1;  // the feature's order within its kind; filled by sorting
};

class CBatchTaskList {
 public:
  // Stored form, for every version that has it: the task count (count
  // form), each task, then the log's file name. Loading replaces the
  // tasks only when the whole list was read; the log's name is read and
  // dropped (it is rebuilt when the list is bound to its document).
  void Serialize(CArchive& ar, int32_t version);

  // Appends a new, disabled task and gives it out.
  CBRPTask& AddTask();
  void RemoveAllTasks() { tasks.clear(); }

  int16_t enabled = 1;
  std::vector<CBRPTask> tasks;
  std::wstring logFileName = L"brp.log";
};
