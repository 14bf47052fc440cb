// CResultsFileList: a list of a project's results files handed out by the
// post document (GetResultsFiles). It owns the results library's work list
// it was made from and releases it with the library's own function; its
// items name entries of that list (path, iteration, physical time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "post/plots/IResultsFileList.h"
#include "viewer/fieldviewer_api.h"

class CDoc;

extern const qv::DispatchEntry ResultsFileListDispatch[4];

class CResultsFileList final : public qv::ComObject<qv::DualDispatch<IResultsFileList, ResultsFileListDispatch>> {
 public:
  struct SItem {
    std::wstring path;
    int32_t iteration = 0;
    double time = 0.0;
  };
  using ReleaseFn = void (*)(int32_t count, FLD_WORK_LIST* list);

  // One reference; the document is not counted.
  explicit CResultsFileList(CDoc* doc) : m_doc(doc) {}

  // Takes over the library's array and its release function.
  void SetSource(FLD_WORK_LIST* list, int32_t count, ReleaseFn release);
  const FLD_WORK_LIST* GetSource() const { return m_source; }
  int32_t GetSourceCount() const { return m_sourceCount; }
  void RemoveAllItems() { m_items.clear(); }
  void AddItem(const FLD_WORK_LIST& entry);
  const std::vector<SItem>& Items() const { return m_items; }

  HRESULT GetCount(LONG* count) override;
  HRESULT GetItemPath(LONG index, BSTR* path) override;
  HRESULT GetItemIteration(LONG index, LONG* iteration) override;
  HRESULT GetItemTime(LONG index, double* time) override;

 protected:
  ~CResultsFileList() override;

 private:
  bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

  CDoc* m_doc;
  FLD_WORK_LIST* m_source = nullptr;
  int32_t m_sourceCount = 0;
  ReleaseFn m_release = nullptr;
  std::vector<SItem> m_items;
};
