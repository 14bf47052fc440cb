/*
 * Fetches one member of a COM collection by number and hands it back through the
 * visualization-parameter interface.
 */
#include "post/core/ParamCollectionItem.h"

qv::ComPtr<IVisualizationParameter> ParamCollectionItem(IParamCollection* collection, LONG index,
                                                       HRESULT* result) {
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  qv::ComPtr<IUnknown> item;
  const HRESULT code = collection->Item(at, item.out());
  // Stored before the checks, so a caller can tell a failed call from a successful one that gave
  // nothing usable.
  if (result != nullptr) *result = code;
  if (FAILED(code) || !item) return {};
  return item.as<IVisualizationParameter>();
}
