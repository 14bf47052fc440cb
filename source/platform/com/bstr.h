// System strings (BSTR): UTF-16 text preceded by its 32-bit byte length and
// followed by a zero code unit. The pointer points at the first character,
// so a BSTR reads as a zero-terminated UTF-16 text. A null BSTR is the empty
// text everywhere.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Copies a zero-terminated text; null in gives null out.
BSTR SysAllocString(LPCOLESTR text);
// Copies `length` code units (the text may hold zeros); null text gives a
// string of `length` zero code units. Null when memory runs out.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
// Replaces *target with a copy of text; FALSE when memory runs out (the old
// string stays).
BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace qv {

// Conversions at the COM edge: std::wstring <-> BSTR (UTF-16).
BSTR bstr_from_wstring(std::wstring_view text);
std::wstring bstr_to_wstring(BSTR text);

// Owns one BSTR and frees it on scope exit ("caller frees" results).
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text) : text_(bstr_from_wstring(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(other.release()) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  // For out-parameters: frees the held string and hands out its slot.
  BSTR* out() {
    reset();
    return &text_;
  }
  BSTR release() {
    BSTR t = text_;
    text_ = nullptr;
    return t;
  }
  void reset(BSTR text = nullptr) {
    SysFreeString(text_);
    text_ = text;
  }
  std::wstring str() const { return bstr_to_wstring(text_); }
  UINT length() const { return SysStringLen(text_); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace qv
