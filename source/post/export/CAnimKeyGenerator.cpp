// The key generator object and its Apply.
#include "post/export/CAnimKeyGenerator.h"

HRESULT CreateAnimKeyGenerator(CAnimationPlot*, IUnknown** generator) {
  if (generator == nullptr) return E_POINTER;
  *generator = nullptr;
  return E_NOTIMPL;
}
