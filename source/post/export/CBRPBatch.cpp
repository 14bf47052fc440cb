// The batch as an object: its automation interface, copy, stored form and
// needs (Update and SortTasks are CBRPBatchUpdate.cpp, the run
// CBRPBatchRun.cpp).
#include "post/export/CBRPBatch.h"

#include <memory>
#include <new>

#include "hostapi/IQVProject.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"

namespace {

// A task's smallest stored form: two ints and two empty unmarked strings.
constexpr uint64_t kMinTaskBytes = 4 + 4 + 1 + 1;

// Tasks read from an archive until the whole list is read: released when
// reading fails part way.
struct SReadTasks {
  std::vector<CBRPTask*> tasks;
  ~SReadTasks() {
    for (CBRPTask* task : tasks) task->Release();
  }
};

}  // namespace

// Allocation does not throw, so callers have to test for null. The caller owns the creation
// reference.
CBRPBatch* CBRPBatch::Create() { return new (std::nothrow) CPostObject<CBRPBatch, IBRPBatch>(); }

CBRPBatch::~CBRPBatch() {
  RemoveAllTasks();
  m_log.Close();
}

HRESULT CBRPBatch::get_Count(LONG* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = static_cast<LONG>(m_tasks.size());
  return S_OK;
}

HRESULT CBRPBatch::get_Item(LONG index, IBRPTask** task) {
  if (task == nullptr) return E_INVALIDARG;
  *task = nullptr;
  // The index counts from 1, so 1 is the first task and 0 is refused. QueryInterface then gives
  // the caller a reference of its own.
  if (index < 1 || index > static_cast<LONG>(m_tasks.size())) return E_INVALIDARG;
  return m_tasks[static_cast<size_t>(index - 1)]->QueryInterface(IID_IBRPTask, reinterpret_cast<void**>(task));
}

HRESULT CBRPBatch::get_Enabled(VARIANT_BOOL* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<VARIANT_BOOL>(enabled);
  return S_OK;
}

HRESULT CBRPBatch::put_Enabled(VARIANT_BOOL value) {
  enabled = value;
  return S_OK;
}

HRESULT CBRPBatch::get_Project(IUnknown** project) {
  if (project == nullptr) return E_INVALIDARG;
  *project = nullptr;
  // A batch without a document or project is no error: the answer is S_FALSE with a null pointer.
  IQVProject* owner = m_doc != nullptr ? m_doc->GetProjectInterface() : nullptr;
  if (owner == nullptr) return S_FALSE;
  return owner->QueryInterface(IID_IQVProject, reinterpret_cast<void**>(project));
}

HRESULT CBRPBatch::Clone(IBRPBatch** copy) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  CBRPBatch* made = Create();
  if (made == nullptr) return E_OUTOFMEMORY;
  *made = *this;
  *copy = made;  // the creation reference goes to the caller
  return S_OK;
}

void CBRPBatch::SetDoc(CDoc* doc) {
  m_doc = doc;
  m_log.SetDoc(doc);
  // Tasks hold their own document pointer, so a change has to reach each of them; AddTask and
  // Serialize set it for tasks that come later.
  for (CBRPTask* task : m_tasks) task->document = doc;
}

bool CBRPBatch::AddTask(CBRPTask** task) {
  if (task == nullptr) return false;
  *task = nullptr;
  CBRPTask* made = CBRPTask::Create();
  if (made == nullptr) return false;
  made->document = m_doc;
  m_tasks.push_back(made);
  *task = made;
  return true;
}

void CBRPBatch::RemoveAllTasks() {
  // The list is emptied before the first Release, so code that runs during a release finds an
  // empty batch and not one with dead pointers.
  std::vector<CBRPTask*> tasks;
  tasks.swap(m_tasks);
  for (CBRPTask* task : tasks) task->Release();
}

CBRPBatch& CBRPBatch::operator=(const CBRPBatch& other) {
  if (this == &other) return *this;
  enabled = other.enabled;
  m_doc = other.m_doc;
  m_log = other.m_log;
  bool changed = false;
  // With equal counts the task objects stay and only their contents are assigned, so pointers to
  // them remain valid. With different counts all of them are replaced by clones.
  if (m_tasks.size() == other.m_tasks.size()) {
    for (size_t i = 0; i < m_tasks.size(); ++i) {
      // Equal tasks are skipped only when changes are to be noted; otherwise each one is assigned,
      // equal or not.
      if (notifyChanges != 0 && *m_tasks[i] == *other.m_tasks[i]) continue;
      changed = changed || !(*m_tasks[i] == *other.m_tasks[i]);
      *m_tasks[i] = *other.m_tasks[i];
    }
  } else {
    changed = true;
    // The clones are collected aside, so a failed one leaves the present tasks in place. The
    // enabled flag, document and log have already been taken over by then.
    std::vector<CBRPTask*> copies;
    for (const CBRPTask* task : other.m_tasks) {
      CBRPTask* copy = task->Clone();
      if (copy == nullptr) {
        for (CBRPTask* made : copies) made->Release();
        throw std::bad_alloc();
      }
      copies.push_back(copy);
    }
    RemoveAllTasks();
    m_tasks = std::move(copies);
  }
  // The main add-in's project has no change notice for batches in this
  // build: the difference is noted in the journal.
  if (notifyChanges != 0 && changed) PostJournal("CBRPBatch: the project was not told of the changed batch\n");
  return *this;
}

void CBRPBatch::Serialize(CArchive& ar, int32_t /*version*/) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(m_tasks.size()));
    for (CBRPTask* task : m_tasks) task->Serialize(ar);
    m_log.Serialize(ar);
    return;
  }
  const uint32_t count = ar.ReadCount();
  // Checked against the smallest task size of 10 bytes before reserve allocates for it; 1000 tasks
  // need at least 10000 bytes.
  ar.CheckCount(count, kMinTaskBytes);
  SReadTasks read;
  read.tasks.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    CBRPTask* task = CBRPTask::Create();
    if (task == nullptr) throw std::bad_alloc();
    read.tasks.push_back(task);
    // Set before the task reads itself, so the document is there during the read.
    task->document = m_doc;
    task->Serialize(ar);
  }
  // The log follows the tasks in the stream. It is read before the old tasks are released, so a
  // failure up to here leaves the old list whole.
  m_log.Serialize(ar);
  RemoveAllTasks();
  // RemoveAllTasks has emptied m_tasks, so the swap leaves the guard with nothing to release.
  m_tasks.swap(read.tasks);
}

int32_t CBRPBatch::GetNeeds() const {
  // A disabled batch needs nothing, whatever its tasks say. Otherwise their bits are combined: 1
  // and 4 give 5.
  if (enabled == 0) return 0;
  int32_t needs = 0;
  for (const CBRPTask* task : m_tasks) needs |= task->GetNeeds();
  return needs;
}
