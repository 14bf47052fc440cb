// CAnimValuePart: the value part that animation control points embed (one
// of their automation interfaces, IQVAnimValuePart): an integer, two
// doubles and a text, stored, served, copied and streamed here. Its
// IUnknown is the control point's: every counting call and QueryInterface
// goes to the owner given at construction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/IQVAnimValuePart.h"

class CAnimValuePart : public CPostDispatch<IQVAnimValuePart> {
 public:
  // The version the stream writes; loading reads it and does not look at it.
  static constexpr int32_t kStreamVersion = 302;

  // `owner` is the control point that embeds the part (not counted).
  explicit CAnimValuePart(IUnknown* owner) : m_owner(owner) {}
  CAnimValuePart(const CAnimValuePart&) = delete;
  // Copies the four values; self-assignment does nothing.
  CAnimValuePart& operator=(const CAnimValuePart& source);

  // --- IUnknown: the owner's ---
  HRESULT QueryInterface(REFIID iid, void** out) override { return m_owner->QueryInterface(iid, out); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }
  // --- IQVAnimValuePart ---
  HRESULT PutIntValue(LONG value) override;
  HRESULT GetIntValue(LONG* value) override;
  HRESULT PutTextValue(BSTR value) override;
  HRESULT GetTextValue(BSTR* value) override;
  HRESULT PutSecondValue(double value) override;
  HRESULT GetSecondValue(double* value) override;
  HRESULT PutFirstValue(double value) override;
  HRESULT GetFirstValue(double* value) override;
  // After the interface: the deleting destructor and the stream (302,
  // intValue, firstValue, secondValue, textValue).
  ~CAnimValuePart() override = default;
  virtual void Serialize(CArchive& ar);

  int32_t intValue = 0;
  double firstValue = 1.0;
  double secondValue = 1.0;
  std::wstring textValue;

 private:
  IUnknown* m_owner;
};
