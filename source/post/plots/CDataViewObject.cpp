#include "post/plots/CDataViewObject.h"

#include "platform/framework/collections.h"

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
  if (ar.IsLoading()) values.clear();
  SerializeList(ar, values);
}
