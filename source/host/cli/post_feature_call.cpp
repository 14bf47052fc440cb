// The Feature call line of `tevlor post` (see post_feature_call.h).
#include "host/cli/post_feature_call.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/cli/post_doc_call.h"
#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

// The argument a word stands for: a whole number, a number, or a text.
VARIANT ArgumentOf(const std::string& word, bool asText) {
  // The number forms are tried first, so 12 goes as VT_I4 and 1.5 as VT_R8. A whole number outside
  // the 32-bit range, such as 3000000000, fails the first test and is tried as a VT_R8.
  VARIANT v;
  VariantInit(&v);
  int64_t whole = 0;
  double number = 0.0;
  if (!asText && tevlor::ParseWhole(word, INT32_MIN, INT32_MAX, &whole)) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(whole);
  } else if (!asText && tevlor::ParseNumber(word, &number)) {
    v.vt = VT_R8;
    v.dblVal = number;
  } else {
    v.vt = VT_BSTR;
    // The BSTR belongs to the VARIANT from here on; Free releases it with VariantClear.
    v.bstrVal = qv::bstr_from_wstring(qv::from_utf8(word));
  }
  return v;
}


std::string HexOf(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The words after the method, last first as Invoke reads them; the words
// in `asText` go as texts.
std::vector<VARIANTARG> Pack(const SLine& line, const std::vector<bool>& asText) {
  // Needs at least two words, the feature and the method, because the subtraction is unsigned.
  const size_t count = line.args.size() - 2;
  std::vector<VARIANTARG> packed(count);
  // With the words A B C, A lands in packed[2] and C in packed[0], while asText stays in the order
  // of the line.
  for (size_t k = 0; k < count; ++k) packed[count - 1 - k] = ArgumentOf(line.args[k + 2].text, asText[k]);
  return packed;
}

void Free(std::vector<VARIANTARG>& packed) {
  for (VARIANTARG& v : packed) VariantClear(&v);
}

}  // namespace

bool NamesMethod(IDispatch* object, const std::string& method) {
  const std::wstring wide = qv::from_utf8(method);
  // The dispatch call takes a writable 16-bit text, so the wide one is copied unit by unit.
  std::u16string name(wide.begin(), wide.end());
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  return object != nullptr && SUCCEEDED(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
}

SFeatureCall CallFeatureMethod(IDispatch* feature, const SLine& line) {
  SFeatureCall call;
  const std::string& method = line.args[1].text;
  const std::wstring wide = qv::from_utf8(method);
  std::u16string name(wide.begin(), wide.end());
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  call.result = feature->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(call.result)) {
    call.out["error"] = "the feature has no method \"" + method + "\" (" + HexOf(call.result) + ")";
    return call;
  }
  const size_t count = line.args.size() - 2;
  std::vector<bool> asText(count, false);
  // A number the method does not take as a number goes again as its text.
  for (size_t attempt = 0; attempt <= count; ++attempt) {
    std::vector<VARIANTARG> packed = Pack(line, asText);
    DISPPARAMS params{packed.empty() ? nullptr : packed.data(), nullptr, static_cast<UINT>(count), 0};
    VARIANT result;
    VariantInit(&result);
    // A type mismatch that reports no index leaves this value, which fails the bad < count test
    // and ends the loop.
    UINT bad = UINT32_MAX;
    call.result = feature->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &bad);
    Free(packed);
    // The index counts in packed order: of three words, bad 0 is the third one, asText[2].
    if (call.result == DISP_E_TYPEMISMATCH && bad < count && !asText[count - 1 - bad]) {
      asText[count - 1 - bad] = true;
      continue;
    }
    if (result.vt != VT_EMPTY) call.out["value"] = VariantJson(result);
    VariantClear(&result);
    break;
  }
  if (FAILED(call.result)) call.out["error"] = "\"" + method + "\" answered " + HexOf(call.result);
  return call;
}

}  // namespace tevlor::post
