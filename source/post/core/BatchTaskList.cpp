// The batch task list's stored form (see BatchTaskList.h).
#include "post/core/BatchTaskList.h"

#include <utility>

namespace {

// A task's smallest stored form: two ints and two empty unmarked strings.
constexpr uint64_t kMinTaskBytes = 4 + 4 + 1 + 1;

}  // namespace

void CBRPTask::Serialize(CArchive& ar) {
  ar.Exchange(enabled);
  ar.Exchange(kind);
  ar.Exchange(name);
  ar.Exchange(key);
}

CBRPTask& CBatchTaskList::AddTask() { return tasks.emplace_back(); }

void CBatchTaskList::Serialize(CArchive& ar, int32_t /*version*/) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(tasks.size()));
    for (CBRPTask& task : tasks) task.Serialize(ar);
    ar << logFileName;
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, kMinTaskBytes);
  std::vector<CBRPTask> read(count);
  for (CBRPTask& task : read) task.Serialize(ar);
  std::wstring storedLogName;
  ar >> storedLogName;
  tasks = std::move(read);
}
