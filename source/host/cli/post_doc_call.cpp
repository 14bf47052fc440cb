// The Doc line of `tevlor post` (see post_doc_call.h).
#include "host/cli/post_doc_call.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <deque>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/plots/IResultsFileList.h"

namespace tevlor::post {

namespace {

using qv::DispParamKind;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A refusal made before the method is called. result stays S_OK and out stays empty, so a caller
// has to look at failure before it trusts result.
SDocCall Usage(const SLine& line, const std::string& what) {
  SDocCall call;
  call.failure = SDocCall::EFailure::kUsage;
  call.reason = "line " + Quoted(line.text) + ": " + what;
  return call;
}

// Kinds not listed here, Interface among them, count as in-arguments, and each of those uses up
// one word of the line.
bool IsOut(DispParamKind kind) {
  switch (kind) {
    case DispParamKind::OutLong: case DispParamKind::OutDouble: case DispParamKind::OutBool:
    case DispParamKind::OutBstr: case DispParamKind::OutVariant: case DispParamKind::OutInterface:
      return true;
    default: return false;
  }
}

const char* KindName(DispParamKind kind) {
  switch (kind) {
    case DispParamKind::Long: return "a whole number";
    case DispParamKind::Double: return "a number";
    case DispParamKind::Bool: return "0 or 1";
    case DispParamKind::Bstr: return "a text";
    default: return "a value";
  }
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of UTF-8 text can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ReadBool(const std::string& word, VARIANT_BOOL* out) {
  const std::string w = Lower(word);
  if (w == "1" || w == "true") *out = VARIANT_TRUE;
  else if (w == "0" || w == "false") *out = VARIANT_FALSE;
  else return false;
  return true;
}

// The storage of one argument: the VARIANT handed over and, for an out
// argument, the value it points at.
struct SArg {
  // Selects which of the fields below is in use; CallDocMethod sets it before TakeIn or PointOut
  // runs.
  DispParamKind kind{};
  VARIANT v{};
  LONG l = 0;
  double d = 0.0;
  VARIANT_BOOL b = 0;
  BSTR s = nullptr;
  VARIANT var{};
  // Serves both directions: the reference held for an object passed in, which FreeIns releases, or
  // the place an out interface is written to, which TakeOut releases.
  IUnknown* unknown = nullptr;
};

// An in-argument from its word; false when the word is not of its kind.
bool TakeIn(const std::string& word, SArg* a) {
  switch (a->kind) {
    case DispParamKind::Long: {
      int64_t n = 0;
      // The limits are those of a 32-bit integer, so the cast to LONG below loses nothing.
      if (!tevlor::ParseWhole(word, INT32_MIN, INT32_MAX, &n)) return false;
      a->v.vt = VT_I4;
      a->v.lVal = static_cast<LONG>(n);
      return true;
    }
    case DispParamKind::Double:
      a->v.vt = VT_R8;
      return tevlor::ParseNumber(word, &a->v.dblVal);
    case DispParamKind::Bool:
      a->v.vt = VT_BOOL;
      return ReadBool(word, &a->v.boolVal);
    case DispParamKind::Bstr:
      a->v.vt = VT_BSTR;
      // The new string belongs to this argument until FreeIns clears it, also when a later word of
      // the line is refused.
      a->v.bstrVal = qv::bstr_from_wstring(qv::from_utf8(word));
      return true;
    default: {
      // A VARIANT: a whole number, a number or else the text.
      int64_t n = 0;
      double d = 0.0;
      // The whole number is tried first, because "12" would read as a number as well. So "12"
      // becomes VT_I4, "1.5" becomes VT_R8, and 3000000000, too large for VT_I4, is left to the
      // number test.
      if (tevlor::ParseWhole(word, INT32_MIN, INT32_MAX, &n)) {
        a->v.vt = VT_I4;
        a->v.lVal = static_cast<LONG>(n);
      } else if (tevlor::ParseNumber(word, &d)) {
        a->v.vt = VT_R8;
        a->v.dblVal = d;
      } else {
        a->v.vt = VT_BSTR;
        a->v.bstrVal = qv::bstr_from_wstring(qv::from_utf8(word));
      }
      return true;
    }
  }
}

// Makes the VARIANT point at a field of the same SArg. The SArg must therefore not be moved or
// copied between this call and TakeOut, or the callee would write to the old place.
void PointOut(SArg* a) {
  switch (a->kind) {
    case DispParamKind::OutLong: a->v.vt = VT_I4 | VT_BYREF; a->v.plVal = &a->l; break;
    case DispParamKind::OutDouble: a->v.vt = VT_R8 | VT_BYREF; a->v.pdblVal = &a->d; break;
    case DispParamKind::OutBool: a->v.vt = VT_BOOL | VT_BYREF; a->v.pboolVal = &a->b; break;
    case DispParamKind::OutBstr: a->v.vt = VT_BSTR | VT_BYREF; a->v.pbstrVal = &a->s; break;
    case DispParamKind::OutVariant: a->v.vt = VT_VARIANT | VT_BYREF; a->v.pvarVal = &a->var; break;
    default: a->v.vt = VT_UNKNOWN | VT_BYREF; a->v.ppunkVal = &a->unknown; break;
  }
}


// The items of a results-file list: path, iteration and time each.
void ResultsFilesJson(IUnknown* unknown, Json* value) {
  qv::ComPtr<IResultsFileList> list = qv::ComPtr<IUnknown>::share(unknown).as<IResultsFileList>();
  LONG count = 0;
  // Any other interface leaves value as the caller set it, so TakeOut reports it as 1.
  if (!list || list->GetCount(&count) != S_OK) return;
  *value = Json::array();
  for (LONG i = 0; i < count; ++i) {
    BSTR path = nullptr;
    LONG iteration = 0;
    double time = 0.0;
    list->GetItemPath(i, &path);
    list->GetItemIteration(i, &iteration);
    list->GetItemTime(i, &time);
    value->push_back(Json{{"path", qv::to_utf8(qv::bstr_to_wstring(path))}, {"iteration", iteration}, {"time", time}});
    SysFreeString(path);
  }
}

// The value an out argument received, read once; what it holds is freed.
Json TakeOut(SArg* a) {
  switch (a->kind) {
    case DispParamKind::OutLong: return a->l;
    // JSON has no way to write NaN or infinity, so such a value is reported as null.
    case DispParamKind::OutDouble: return std::isfinite(a->d) ? Json(a->d) : Json(nullptr);
    case DispParamKind::OutBool: return a->b != 0 ? 1 : 0;
    case DispParamKind::OutBstr: {
      Json text = qv::to_utf8(qv::bstr_to_wstring(a->s));
      SysFreeString(a->s);
      // Cleared so that the freed string cannot be freed a second time.
      a->s = nullptr;
      return text;
    }
    case DispParamKind::OutVariant: {
      Json value = VariantJson(a->var);
      VariantClear(&a->var);
      return value;
    }
    default: {
      // An interface handed out carries a reference for the caller; a list
      // of results files is reported item by item.
      Json value = a->unknown != nullptr ? Json(1) : Json(nullptr);
      // The list has to be read before the Release below, which may give up its last reference.
      if (a->unknown != nullptr) ResultsFilesJson(a->unknown, &value);
      if (a->unknown != nullptr) a->unknown->Release();
      a->unknown = nullptr;
      return value;
    }
  }
}

// The in-arguments' texts are the caller's to free.
void FreeIns(std::deque<SArg>& args) {
  for (SArg& a : args) {
    // An out argument is skipped because its VARIANT only points into the SArg, and TakeOut frees
    // what it received. Numbers and booleans hold nothing to free. VariantClear also empties the
    // VARIANT, so a second pass would find nothing.
    if (!IsOut(a.kind) && a.v.vt == VT_BSTR) VariantClear(&a.v);
    if (a.kind == DispParamKind::Interface && a.unknown != nullptr) a.unknown->Release();
    if (a.kind == DispParamKind::Interface) a.unknown = nullptr;
  }
}

}  // namespace

namespace {

// A one-dimensional array of texts or numbers, element by element.
Json ArrayJson(const VARIANT& v) {
  SAFEARRAY* array = v.parray;
  LONG low = 0, high = -1;
  // Anything but a one-dimensional array with readable bounds is reported as null; an empty array
  // has its upper bound below the lower one and gives an empty list.
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &low)) ||
      FAILED(SafeArrayGetUBound(array, 1, &high)))
    return nullptr;
  Json items = Json::array();
  const VARTYPE kind = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
  for (LONG i = low; i <= high; ++i) {
    VARIANT element;
    VariantInit(&element);
    if (kind == VT_VARIANT) {
      SafeArrayGetElement(array, &i, &element);
    } else {
      element.vt = kind;
      // The members of the VARIANT's union share one address, so &lVal serves for any element type
      // stored there, not only for LONG. After a failed read the type is set to empty, so that the
      // element becomes null and VariantClear frees nothing.
      if (FAILED(SafeArrayGetElement(array, &i, &element.lVal))) element.vt = VT_EMPTY;
    }
    items.push_back(VariantJson(element));
    VariantClear(&element);
  }
  return items;
}

}  // namespace

Json VariantJson(const VARIANT& v) {
  // An array passed by reference does not go this way; its type matches no case of the switch
  // below and it is reported as null.
  if ((v.vt & VT_ARRAY) != 0 && (v.vt & VT_BYREF) == 0) return ArrayJson(v);
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return std::isfinite(v.dblVal) ? Json(v.dblVal) : Json(nullptr);
    case VT_BOOL: return v.boolVal != 0 ? 1 : 0;
    case VT_BSTR: return qv::to_utf8(qv::bstr_to_wstring(v.bstrVal));
    case VT_UNKNOWN: case VT_DISPATCH: return v.punkVal != nullptr ? Json(1) : Json(nullptr);
    default: return nullptr;
  }
}

// Works in three stages: find the method's id and parameter kinds, turn the words into VARIANTs,
// then invoke and collect the out values. Each refusal before the invoke comes back through Usage.
// A failing HRESULT of the method itself is not a usage error: it is in result, with failure still
// kNone.
SDocCall CallDocMethod(IDispatch* doc, const SLine& line, const ObjectOfWord& object) {
  const std::wstring wide = qv::from_utf8(line.name);
  std::u16string name(wide.begin(), wide.end());
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(doc->GetIDsOfNames(GUID_NULL, names, 1, 0, &id)))
    return Usage(line, "the post document has no method " + Quoted(line.name));
  auto signatures = qv::ComPtr<IDispatch>::share(doc).as<qv::IDispatchSignatures>();
  const DispParamKind* kinds = nullptr;
  UINT count = 0;
  if (!signatures || FAILED(signatures->GetSignature(id, &kinds, &count)))
    return Usage(line, "the post document does not tell the arguments of " + Quoted(line.name));
  // Sized once and not resized afterwards, since the out VARIANTs and the packed copies hold
  // addresses inside these elements.
  std::deque<SArg> args(count);
  size_t ins = 0;
  for (UINT k = 0; k < count; ++k) ins += IsOut(kinds[k]) ? 0 : 1;
  // For a method with the kinds Long, OutDouble, Bstr, ins is 2, so the line must have exactly two
  // words. The test comes before anything is allocated, so this return has nothing to free.
  if (ins != line.args.size())
    return Usage(line, Quoted(line.name) + " takes " + std::to_string(ins) + " argument" + (ins == 1 ? "" : "s") +
                           ", not " + std::to_string(line.args.size()));
  size_t word = 0;
  for (UINT k = 0; k < count; ++k) {
    args[k].kind = kinds[k];
    if (IsOut(kinds[k])) {
      PointOut(&args[k]);
      continue;
    }
    const SWord& w = line.args[word++];
    // The reader of the line has split the word at its "="; it is joined again so that a text such
    // as a=b reaches the method whole.
    const std::string text = w.keyed ? w.key + "=" + w.text : w.text;
    if (kinds[k] == DispParamKind::Interface) {
      // The reference received is kept in unknown, so FreeIns can release it on every way out.
      // Without an object function each word counts as naming no feature.
      args[k].unknown = object ? object(text) : nullptr;
      if (args[k].unknown == nullptr) {
        FreeIns(args);
        return Usage(line, "no feature has the key " + Quoted(text) + " (argument " + std::to_string(word) + " of " +
                               Quoted(line.name) + ")");
      }
      args[k].v.vt = VT_UNKNOWN;
      args[k].v.punkVal = args[k].unknown;
      continue;
    }
    if (!TakeIn(text, &args[k])) {
      // Arguments before this one may already hold texts or references. word was moved on when the
      // word was taken, so it gives the argument's position counted from 1.
      FreeIns(args);
      return Usage(line, Quoted(text) + " is not " + KindName(kinds[k]) + " (argument " + std::to_string(word) +
                             " of " + Quoted(line.name) + ")");
    }
  }
  // The callee reads its arguments last first.
  std::vector<VARIANTARG> packed(count);
  // With three arguments, argument 0 goes to slot 2 and argument 2 to slot 0. These are plain
  // copies; args remains the owner, so packed is not cleared.
  for (UINT k = 0; k < count; ++k) packed[count - 1 - k] = args[k].v;
  DISPPARAMS params{packed.empty() ? nullptr : packed.data(), nullptr, count, 0};
  SDocCall call;
  call.result = doc->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  FreeIns(args);
  std::vector<Json> outs;
  // The out values are taken whatever result says, so anything the method handed over is freed.
  // One it did not write still has its initial zero or null.
  for (SArg& a : args)
    if (IsOut(a.kind)) outs.push_back(TakeOut(&a));
  // A single out value is named "value"; two are named "value1" and "value2" in parameter order;
  // with none, out stays an empty object.
  if (outs.size() == 1) call.out["value"] = outs.front();
  for (size_t i = 0; outs.size() > 1 && i < outs.size(); ++i) call.out["value" + std::to_string(i + 1)] = outs[i];
  return call;
}

}  // namespace tevlor::post
