// Unpacking of automation calls for the spreadsheet's objects.
#include "platform/office/office_dispatch.h"

#include <new>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"

namespace qv::office {
namespace {

// Turns a late-bound automation call into a call on a C++ handler, and failures back into
// HRESULTs. Invoke picks an entry from the object's Members() table, checks the argument counts,
// takes the application's lock and runs the handler. The handler reads its arguments through
// CArgs, whose Fail throws SArgumentError, and answers through the Result functions. Invoke
// catches that error, COfficeError and bad_alloc, and clears the result. Handlers rely on Invoke
// to have initialised the result and to hold the lock.
bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

const VARIANT& Followed(const VARIANT& v) {
  return v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal != nullptr ? *v.pvarVal : v;
}

bool Matches(WORD memberKind, WORD flags) {
  if (memberKind == DISPATCH_PROPERTYPUT) return (flags & DISPATCH_PROPERTYPUT) != 0;
  return (flags & memberKind) != 0;
}

// The caller of Invoke frees these strings. Zeroing the structure first leaves wCode at 0, as it
// must be when scode carries the error, and leaves no deferred fill-in callback.
void FillException(EXCEPINFO* exception, const std::wstring& description) {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->bstrSource = bstr_from_wstring(L"Spreadsheet");
  exception->bstrDescription = bstr_from_wstring(description);
  exception->scode = kSpreadsheetError;
}

bool SameAsciiName(const char16_t* a, const OLECHAR* b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == 0 && *b == 0;
}

}  // namespace

// --- arguments ---

const VARIANT* CArgs::Optional(UINT index) const {
  if (index >= Count()) return nullptr;
  // rgvarg holds the arguments last to first: of three, index 0 is rgvarg[2]. The check above
  // keeps the unsigned subtraction from wrapping.
  const VARIANT& v = Followed(m_params->rgvarg[Count() - 1 - index]);
  return IsMissing(v) ? nullptr : &v;
}

const VARIANT& CArgs::Required(UINT index) const {
  const VARIANT* v = Optional(index);
  if (v == nullptr) Fail(index, DISP_E_PARAMNOTFOUND);
  return *v;
}

void CArgs::Fail(UINT index, HRESULT hr) const {
  // The bad-argument answer is a position in rgvarg, so the index is reversed as in Optional; an
  // argument beyond those passed is reported as 0.
  if (m_bad != nullptr) *m_bad = Count() > index ? Count() - 1 - index : 0;
  throw SArgumentError{hr};
}

int32_t CArgs::Long(UINT index) const {
  const VARIANT& v = Required(index);
  switch (v.vt) {
    case VT_I4: case VT_INT: return v.lVal;
    // VARIANT_TRUE is stored as -1, so a true boolean reads as -1 here, not 1.
    case VT_I2: case VT_BOOL: return v.iVal;
    case VT_UI1: return v.bVal;
    case VT_R8:
      // The cast drops the fraction (2.9 gives 2, -2.9 gives -2). A NaN fails both comparisons and
      // ends as a type mismatch.
      if (v.dblVal >= -2147483648.0 && v.dblVal <= 2147483647.0) return static_cast<int32_t>(v.dblVal);
      break;
    case VT_R4: return static_cast<int32_t>(v.fltVal);
    default: break;
  }
  Fail(index, DISP_E_TYPEMISMATCH);
}

// The fallback stands in only for an argument left out; one of the wrong type still fails the
// call.
int32_t CArgs::LongOr(UINT index, int32_t fallback) const { return Optional(index) ? Long(index) : fallback; }

bool CArgs::Bool(UINT index) const {
  const VARIANT& v = Required(index);
  if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
  return Long(index) != 0;
}

std::wstring CArgs::Text(UINT index) const {
  const VARIANT& v = Required(index);
  if (v.vt != VT_BSTR) Fail(index, DISP_E_TYPEMISMATCH);
  return bstr_to_wstring(v.bstrVal);
}

IDispatch* CArgs::Object(UINT index) const {
  const VARIANT& v = Required(index);
  if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) Fail(index, DISP_E_TYPEMISMATCH);
  return v.pdispVal;
}

// --- results ---

void ResultLong(VARIANT* result, int32_t value) {
  if (result == nullptr) return;
  result->vt = VT_I4;
  result->lVal = value;
}

void ResultBool(VARIANT* result, bool value) {
  if (result == nullptr) return;
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void ResultText(VARIANT* result, const std::wstring& text) {
  if (result == nullptr) return;
  result->bstrVal = bstr_from_wstring(text);
  // Under Invoke vt is still VT_EMPTY when this throws, so the VariantClear there finds nothing to
  // free.
  if (result->bstrVal == nullptr) throw std::bad_alloc();
  result->vt = VT_BSTR;
}

void ResultObject(VARIANT* result, IDispatch* object) {
  if (result == nullptr) {
    object->Release();
    return;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

// --- the dispatch base ---

HRESULT CDispatchObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CDispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CDispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    for (const SMember& m : Members())
      if (names[n] != nullptr && SameAsciiName(m.name, names[n])) {
        ids[n] = m.id;
        break;
      }
    // The loop goes on after an unknown name, so the others still get their ids.
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CDispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* exception, UINT* badArgument) {
  // The kind is matched as well as the id, so a property's get and put can share one DISPID. The
  // flags may hold several bits, such as method and get together.
  const SMember* member = nullptr;
  for (const SMember& m : Members())
    if (m.id == id && Matches(m.kind, flags)) member = &m;
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  const bool put = member->kind == DISPATCH_PROPERTYPUT;
  // A property put may carry its new value as the one named argument, DISPID_PROPERTYPUT; nothing
  // else may be named.
  if (params->cNamedArgs > (put ? 1u : 0u)) return DISP_E_NONAMEDARGS;
  if (put && params->cNamedArgs == 1 &&
      (params->rgdispidNamedArgs == nullptr || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
    return DISP_E_NONAMEDARGS;
  if (params->cArgs > member->maxArgs) return DISP_E_BADPARAMCOUNT;
  // Must come before the handler runs: the catch blocks call VariantClear, which would act on
  // garbage in an uninitialised VARIANT.
  if (result != nullptr) VariantInit(result);
  std::lock_guard<std::recursive_mutex> hold(App().Lock());
  try {
    member->call(*this, CArgs(params, badArgument), result);
    return S_OK;
  } catch (const SArgumentError& e) {
    if (result != nullptr) VariantClear(result);
    return e.hr;
  } catch (const COfficeError& e) {
    if (result != nullptr) VariantClear(result);
    FillException(exception, e.Description());
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    if (result != nullptr) VariantClear(result);
    return E_OUTOFMEMORY;
  }
}

CDispatchObject* OfficeObjectOf(IUnknown* object) {
  if (object == nullptr) return nullptr;
  void* found = nullptr;
  if (FAILED(object->QueryInterface(IID_IOfficeObject, &found)) || found == nullptr) return nullptr;
  // find_extra_interface hands out a CDispatchObject pointer as void*, so the cast back must name
  // exactly that type.
  auto* self = static_cast<CDispatchObject*>(found);
  self->Release();  // the caller holds the object for the call
  return self;
}

SRangeRef RangeOfArgument(const CArgs& args, UINT index) {
  SRangeRef range;
  CDispatchObject* object = OfficeObjectOf(args.Object(index));
  if (object == nullptr || !object->AsRange(&range)) args.Fail(index, DISP_E_TYPEMISMATCH);
  return range;
}

void RequireOpen(const CWorkbook& book) {
  if (book.Closed()) throw COfficeError(L"The workbook \"" + book.Name() + L"\" has been closed.");
}

}  // namespace qv::office
