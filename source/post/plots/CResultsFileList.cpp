// The list of a project's results files (see CResultsFileList.h).
#include "post/plots/CResultsFileList.h"

#include "platform/com/bstr.h"
#include "platform/win/wtext.h"

// One word gives both the name, as a UTF-16 literal such as u"GetCount", and the method called for
// it, so the two cannot drift apart.
#define LIST_METHOD(name) {u## #name, qv::DispatchMethod<&IResultsFileList::name>::invoke}

const qv::DispatchEntry ResultsFileListDispatch[4] = {
    LIST_METHOD(GetCount), LIST_METHOD(GetItemPath), LIST_METHOD(GetItemIteration), LIST_METHOD(GetItemTime)};

#undef LIST_METHOD

CResultsFileList::~CResultsFileList() {
  if (m_source != nullptr && m_release != nullptr) m_release(m_sourceCount, m_source);
}

void CResultsFileList::SetSource(FLD_WORK_LIST* list, int32_t count, ReleaseFn release) {
  // The list held so far is freed with the function that came with it before both are replaced, so
  // the new list must not be the one already held. m_items is not touched.
  if (m_source != nullptr && m_release != nullptr) m_release(m_sourceCount, m_source);
  m_source = list;
  m_sourceCount = list != nullptr ? count : 0;
  m_release = release;
}

void CResultsFileList::AddItem(const FLD_WORK_LIST& entry) {
  // A null path becomes an empty text. The path is converted into the item's own string, so it
  // stays readable after the source list is released.
  m_items.push_back({entry.path != nullptr ? qv::from_utf16(entry.path) : std::wstring(), entry.iteration,
                     entry.value});
}

HRESULT CResultsFileList::GetCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(m_items.size());
  return S_OK;
}

HRESULT CResultsFileList::GetItemPath(LONG index, BSTR* path) {
  if (path == nullptr) return E_POINTER;
  // Indexes run from 0 here: with three items, 0 to 2 are accepted.
  if (!Valid(index)) return E_INVALIDARG;
  *path = qv::bstr_from_wstring(m_items[static_cast<size_t>(index)].path);
  return S_OK;
}

HRESULT CResultsFileList::GetItemIteration(LONG index, LONG* iteration) {
  if (iteration == nullptr) return E_POINTER;
  if (!Valid(index)) return E_INVALIDARG;
  *iteration = m_items[static_cast<size_t>(index)].iteration;
  return S_OK;
}

HRESULT CResultsFileList::GetItemTime(LONG index, double* time) {
  if (time == nullptr) return E_POINTER;
  if (!Valid(index)) return E_INVALIDARG;
  *time = m_items[static_cast<size_t>(index)].time;
  return S_OK;
}
