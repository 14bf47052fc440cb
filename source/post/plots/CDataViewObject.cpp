/*
 * Creates the data-view objects and the value container, and deletes a data-view object when its
 * last reference is released.
 */
#include "post/plots/CDataViewObject.h"

#include "platform/framework/collections.h"

// Row numbers do not follow the kinds: kind 4 has no group, so kind 5 reads row 3.
const double* SParamResultRecord::Group(int kind) const {
  switch (kind) {
    case 1: return groups[0];
    case 2: return groups[1];
    case 3: return groups[2];
    case 5: return groups[3];
    default: return nullptr;
  }
}

CParamsDataView* CParamsDataView::CreateObject() { return new CPostObject<CParamsDataView, IPostParamValue>(); }

ULONG CParamsDataView::Release() {
  ULONG left = 0;
  if (ReleaseCount(&left)) delete this;
  return left;
}

CParamsDataView::~CParamsDataView() {
  if (dataHandle != nullptr && releaseData != nullptr) releaseData(dataHandle);
}

CPointParamsDataView* CPointParamsDataView::CreateObject() {
  return new CPostObject<CPointParamsDataView, IPostParamValue>();
}

ULONG CPointParamsDataView::Release() {
  ULONG left = 0;
  if (ReleaseCount(&left)) delete this;
  return left;
}

CValueContainer* CValueContainer::CreateObject() { return new CPostObject<CValueContainer, IDispatch>(); }

void CValueContainer::Serialize(CArchive& ar) {
  // Loading first drops the values already held.
  if (ar.IsLoading()) values.clear();
  SerializeList(ar, values);
}
