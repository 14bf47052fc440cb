/*
 * Moves four values between the part's fields, its automation callers and an archive. Putters
 * store straight into the fields and getters copy out of them, so assignment and streaming see the
 * latest values.
 */
#include "post/plots/CAnimValuePart.h"

#include "platform/com/bstr.h"

CAnimValuePart& CAnimValuePart::operator=(const CAnimValuePart& source) {
  if (this == &source) return *this;
  // m_owner is left out on purpose: the part goes on counting references on the control point that
  // embeds it.
  intValue = source.intValue;
  firstValue = source.firstValue;
  secondValue = source.secondValue;
  textValue = source.textValue;
  return *this;
}

HRESULT CAnimValuePart::PutIntValue(LONG value) {
  intValue = value;
  return S_OK;
}

HRESULT CAnimValuePart::GetIntValue(LONG* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = intValue;
  return S_OK;
}

HRESULT CAnimValuePart::PutTextValue(BSTR value) {
  if (value == nullptr) return E_INVALIDARG;
  textValue = qv::bstr_to_wstring(value);
  return S_OK;
}

HRESULT CAnimValuePart::GetTextValue(BSTR* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = qv::bstr_from_wstring(textValue);
  return S_OK;
}

HRESULT CAnimValuePart::PutSecondValue(double value) {
  secondValue = value;
  return S_OK;
}

HRESULT CAnimValuePart::GetSecondValue(double* value) {
  // The two double getters answer a null pointer with E_POINTER, the integer and text ones with
  // E_INVALIDARG.
  if (value == nullptr) return E_POINTER;
  *value = secondValue;
  return S_OK;
}

HRESULT CAnimValuePart::PutFirstValue(double value) {
  firstValue = value;
  return S_OK;
}

HRESULT CAnimValuePart::GetFirstValue(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = firstValue;
  return S_OK;
}

void CAnimValuePart::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  // One sequence serves both loading and storing, so the order of these calls is the stored
  // format.
  ar.Exchange(version);
  ar.Exchange(intValue);
  ar.Exchange(firstValue);
  ar.Exchange(secondValue);
  ar.Exchange(textValue);
}
