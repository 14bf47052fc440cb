// The document's progress slots: each forwards to the progress operations
// of the model-geometry object, which drives whichever display is active.
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"

HRESULT CDoc::StartProgress() {  // slot 188
  CComponent::StartProgress();
  return S_OK;
}

HRESULT CDoc::SetProgressPos(LONG position) {  // slot 189
  CComponent::SetProgressPos(static_cast<int32_t>(position));
  return S_OK;
}

HRESULT CDoc::SetProgressText(BSTR text, int16_t flag) {  // slot 190
  CComponent::SetProgressText(qv::bstr_to_wstring(text), flag);
  return S_OK;
}

HRESULT CDoc::IsProgressCancelled(VARIANT_BOOL* cancelled) {  // slot 191
  if (cancelled == nullptr) return E_POINTER;
  *cancelled = static_cast<VARIANT_BOOL>(static_cast<int16_t>(CComponent::IsCancelled()));
  return S_OK;
}

HRESULT CDoc::SetProgressState(int16_t state) {  // slot 192
  CComponent::SetProgressState(state);
  return S_OK;
}

HRESULT CDoc::EndProgress() {  // slot 193
  CComponent::EndProgress();
  return S_OK;
}
