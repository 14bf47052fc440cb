// The post document's batch task lists. The document's own list (its
// `batchProcessor`) is its batch results processing object, CBRPBatch:
// the tasks in their order, the log and the run, with the stored form the
// document archive holds.
//
// CBatchJobSet mirrors the main add-in's task lists, group by group (one
// group per project item), so that the batch dialog can edit them with a
// saved copy to fall back on, and runs them all: the lists of the current
// configuration first, then those of the others, each made current while
// it runs.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/IQVBatchJobs.h"
#include "post/export/CBRPBatch.h"
#include "post/plots/post_automation.h"
#include "postapi/IBRPBatch.h"

using CBatchTaskList = CBRPBatch;

class CDoc;

class CBatchJobSet : public CPostDispatch<IBatchJobSet>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IBatchJobSet, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // A new, empty set (one reference); null when memory runs out.
  static CBatchJobSet* Create();
  ~CBatchJobSet() override;

  // Mirrors the project's task lists: `source` (one reference taken), its
  // groups and each group's lists. The HRESULT of the first call or query
  // that fails, with the set left empty.
  HRESULT Build(IQVBatchSource* source);

  // --- IBatchJobSet ---
  HRESULT Source(IUnknown** source) override;
  HRESULT Item(LONG index, IBRPBatch** list) override;
  HRESULT RunAll() override;
  HRESULT Save() override;
  HRESULT Restore(LONG apply) override;
  HRESULT get_Option(VARIANT_BOOL* option) override;
  HRESULT put_Option(VARIANT_BOOL option) override;

  int32_t argument = 1;   // the mode every list runs with
  uint8_t useSaved = 0;   // set while saved copies exist: Item reads them
  uint8_t option = 0;     // kept for the batch dialog

 protected:
  CBatchJobSet() = default;
  CBatchJobSet(const CBatchJobSet&) = delete;

 private:
  // A group: the project item and its lists, each with a reference.
  struct SGroup {
    IQVBatchGroupItem* item = nullptr;
    std::vector<IBRPBatch*> lists;
  };
  static void ReleaseGroup(SGroup& group);
  void ReleaseGroups(std::vector<SGroup>& groups);
  HRESULT BuildGroup(IDispatch* entry, SGroup* group);
  const std::vector<SGroup>& ActiveGroups() const { return useSaved != 0 ? m_savedGroups : m_groups; }

  std::vector<SGroup> m_groups;
  std::vector<SGroup> m_savedGroups;
  IQVBatchSource* m_source = nullptr;
};

// The job set of a document's project for IPostDoc slot 154: the project
// object's task-list collection mirrored. E_FAIL without a project, the
// failing call's HRESULT otherwise.
HRESULT CreateBatchJobSet(CDoc* doc, IBatchJobSet** out);
