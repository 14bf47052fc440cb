// CBRPBatch: a post document's batch results processing: the ordered task
// list (the batch owns its tasks), the log, and the run. The document
// holds one for its whole life (its task list of IPostDoc slot 155). An
// automation object answering IBRPBatch.
//
// Update keeps the list in step with the document's features, keeping the
// user's enabled flags of tasks whose feature still exists; Run makes every
// enabled task's output in list order (CBRPBatchRun.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/archive.h"
#include "post/export/CBRPLog.h"
#include "post/export/CBRPTask.h"
#include "post/plots/post_automation.h"
#include "postapi/IBRPBatch.h"

class CDoc;
class CMapStringToFeature;
class CQVPostPlot;

class CBRPBatch : public CPostDispatch<IBRPBatch>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IBRPBatch, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // A new batch (one reference): enabled, no tasks, the log "brp.log", no
  // document; null when memory runs out.
  static CBRPBatch* Create();

  // Deletes every task and closes the log.
  ~CBRPBatch() override;

  // --- IBRPBatch ---
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Item(LONG index, IBRPTask** task) override;
  HRESULT get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT put_Enabled(VARIANT_BOOL enabled) override;
  HRESULT get_Project(IUnknown** project) override;
  HRESULT Run(LONG mode) override;
  HRESULT Clone(IBRPBatch** copy) override;
  HRESULT Update() override;

  // Binds the batch and its log to the document (the log deletes the
  // project's old log file).
  void SetDoc(CDoc* doc);
  CDoc* GetDoc() const { return m_doc; }
  // Appends a new, disabled task of the batch's document and gives it out
  // (still owned by the batch); false for a null `task` or when memory
  // runs out.
  bool AddTask(CBRPTask** task);
  void RemoveAllTasks();
  // Copies the enabled flag, the document, the log and the tasks: task by
  // task when both lists are as long (with the change-notification flag
  // set, only the pairs that differ), else clones of the other's tasks.
  // With that flag set and any difference the project hears of the change
  // (project slot 8).
  CBRPBatch& operator=(const CBRPBatch& other);

  // Stored form (for every document version that has it): the task count
  // (count form), each task, then the log's. Loading replaces the tasks
  // only when the whole list was read; loaded tasks get the batch's
  // document, their sequence numbers come with the next sort.
  void Serialize(CArchive& ar, int32_t version = 0);

  // 0 while disabled, else the needs of all tasks together.
  int32_t GetNeeds() const;
  // Orders the tasks of each kind by sequence number (filled from the
  // features first); report and isosurface tasks are not moved.
  void SortTasks();
  // A task for every feature of the map without one of this kind; for the
  // export kinds (6 to 8) only features with export settings (made when
  // missing and allowed) get one.
  void AddFeatureTasks(CMapStringToFeature& map, int32_t kind);

  const std::vector<CBRPTask*>& Tasks() const { return m_tasks; }
  CBRPLog& Log() { return m_log; }

  int32_t enabled = 1;          // a disabled batch runs and needs nothing
  uint8_t notifyChanges = 0;    // copying tells the project of differences
  uint8_t noCreate = 0;         // Update makes no missing export settings

 protected:
  CBRPBatch() = default;
  CBRPBatch(const CBRPBatch&) = delete;

 private:
  // The steps of Update.
  void DropStaleTasks(bool* sawReport);
  void AddDefaultReports();
  void AddExportTasks(CMapStringToFeature& map, int32_t kind, bool updateViews);
  void AddPlainTasks(CMapStringToFeature& map, int32_t kind);
  void AddIsosurfaceTask();
  bool HasTask(int32_t kind, const std::wstring& key) const;
  CBRPTask* AppendTask(int32_t kind, const std::wstring& key, const std::wstring& name, int32_t sequence);
  // Whether task `task` still has what it makes (step 1 of Update).
  bool TaskStays(const CBRPTask& task, bool* isReport);
  // The feature's export settings, made when missing unless `noCreate`;
  // false when it has none after that.
  bool EnsureExportSettings(CQVPostPlot* plot);

  std::vector<CBRPTask*> m_tasks;
  CBRPLog m_log;
  CDoc* m_doc = nullptr;
};

// The feature kind (the document's map) of a task kind; -1 for report and
// isosurface tasks and kinds outside 0 to 10.
int32_t BRPFeatureKind(int32_t taskKind);
