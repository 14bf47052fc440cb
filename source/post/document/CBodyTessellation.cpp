/*
 * Keeps one body's vertex records alive behind a COM interface. Set stores the buffers, GetPoints
 * copies the records out, and the last Release deletes the object, whose base destructor frees
 * them.
 */
#include "post/document/CBodyTessellation.h"

#include <cstring>

#include "common/runtime/m_alloc.h"

void CBodyTessellation::Set(int32_t count, SVertexRecord* records, void* extra) {
  // Earlier buffers go first, so the arguments must not be the ones already held.
  Free();
  m_count = count;
  m_records = records;
  m_extra = extra;
}

void CBodyTessellation::Free() {
  m_free(&m_records);
  m_free(&m_extra);
  m_count = 0;
}

HRESULT CBodyTessellation::GetPoints(LONG* count, SVertexRecord* records) {
  if (!count || !records) return E_POINTER;
  *count = m_count;
  if (m_count <= 0 || !m_records) return S_FALSE;
  // One triangle, 3 records of 12 bytes, copies 36 bytes.
  std::memcpy(records, m_records, static_cast<size_t>(m_count) * sizeof(SVertexRecord));
  return S_OK;
}

CBodyTessellationObject* CBodyTessellationObject::Create() {
  return new CBodyTessellationObject();
}

HRESULT CBodyTessellationObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IBodyTessellation) return E_NOINTERFACE;
  *object = static_cast<IBodyTessellation*>(this);
  AddRef();
  return S_OK;
}

ULONG CBodyTessellationObject::AddRef() {
  return static_cast<ULONG>(++m_refCount);
}

ULONG CBodyTessellationObject::Release() {
  // Kept in a local because the member is gone after the delete.
  const int32_t left = --m_refCount;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}
