// Table-driven IDispatch for dual interfaces: a table of method names, each
// with an invoker that unpacks the DISPPARAMS into the interface method's
// own arguments. DISPIDs are table positions from 1. Type information is
// not served (GetTypeInfo answers E_NOTIMPL); in its place a caller learns
// an entry's parameter kinds through IDispatchSignatures, which every
// table-driven object answers to QueryInterface.
//
// Argument forms: LONG, double, VARIANT_BOOL (VT_BOOL, VT_I2, VT_I4 or a
// VT_BOOL reference), BSTR and VARIANT by value, objects (IUnknown* or a
// given interface, VT_UNKNOWN or VT_DISPATCH); out arguments as VT_BYREF
// pointers of the matching type (an interface out pointer as VT_BYREF |
// VT_DISPATCH or VT_UNKNOWN). Type information (typelib.h) unpacks its
// calls with the same forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

namespace qv {

template <class T>
struct DispatchArg;

template <>
struct DispatchArg<LONG> {
  LONG value = 0;
  HRESULT take(const VARIANT* v) {
    switch (v->vt) {
      case VT_I4: case VT_INT: value = v->lVal; return S_OK;
      case VT_I2: case VT_BOOL: value = v->iVal; return S_OK;
      case VT_R8: value = static_cast<LONG>(v->dblVal); return S_OK;
      case VT_I4 | VT_BYREF: value = *v->plVal; return S_OK;
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  LONG get() { return value; }
};

template <>
struct DispatchArg<double> {
  double value = 0.0;
  HRESULT take(const VARIANT* v) {
    switch (v->vt) {
      case VT_R8: value = v->dblVal; return S_OK;
      case VT_R4: value = v->fltVal; return S_OK;
      case VT_I4: value = v->lVal; return S_OK;
      case VT_R8 | VT_BYREF: value = *v->pdblVal; return S_OK;
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  double get() { return value; }
};

template <>
struct DispatchArg<VARIANT_BOOL> {
  VARIANT_BOOL value = 0;
  HRESULT take(const VARIANT* v) {
    switch (v->vt) {
      case VT_BOOL: case VT_I2: value = v->boolVal; return S_OK;
      case VT_I4: value = static_cast<VARIANT_BOOL>(v->lVal != 0); return S_OK;
      case VT_BOOL | VT_BYREF: value = *v->pboolVal; return S_OK;
      default: return DISP_E_TYPEMISMATCH;
    }
  }
  VARIANT_BOOL get() { return value; }
};

template <>
struct DispatchArg<BSTR> {
  BSTR value = nullptr;
  HRESULT take(const VARIANT* v) {
    if (v->vt == VT_BSTR) value = v->bstrVal;
    else if (v->vt == (VT_BSTR | VT_BYREF)) value = *v->pbstrVal;
    else return DISP_E_TYPEMISMATCH;
    return S_OK;
  }
  BSTR get() { return value; }
};

template <>
struct DispatchArg<VARIANT> {
  VARIANT value{};
  HRESULT take(const VARIANT* v) {
    value = v->vt == (VT_VARIANT | VT_BYREF) ? *v->pvarVal : *v;  // borrowed, not copied
    return S_OK;
  }
  VARIANT get() { return value; }
};

// An object argument (borrowed: the caller keeps its reference).
template <>
struct DispatchArg<IUnknown*> {
  IUnknown* value = nullptr;
  HRESULT take(const VARIANT* v) {
    if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) value = v->punkVal;
    else return DISP_E_TYPEMISMATCH;
    return S_OK;
  }
  IUnknown* get() { return value; }
};

// An object argument of a given interface: the object passed is asked for
// `I` and held for the call. A null object passes as null; an object
// without `I` is a type mismatch.
template <class I>
  requires(std::is_base_of_v<IUnknown, I> && !std::is_same_v<I, IUnknown>)
struct DispatchArg<I*> {
  ComPtr<I> value;
  HRESULT take(const VARIANT* v) {
    if (v->vt != VT_UNKNOWN && v->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (v->punkVal == nullptr) return S_OK;
    if (FAILED(v->punkVal->QueryInterface(InterfaceId<I>, reinterpret_cast<void**>(value.out()))))
      return DISP_E_TYPEMISMATCH;
    return S_OK;
  }
  I* get() { return value.get(); }
};

// Out arguments: the caller's VT_BYREF pointer of the kind `vt`.
template <class T, VARTYPE Kind>
struct DispatchOut {
  T* value = nullptr;
  HRESULT take(const VARIANT* v) {
    if (v->vt != (Kind | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    value = static_cast<T*>(v->byref);
    return S_OK;
  }
  T* get() { return value; }
};
template <> struct DispatchArg<LONG*> : DispatchOut<LONG, VT_I4> {};
template <> struct DispatchArg<double*> : DispatchOut<double, VT_R8> {};
template <> struct DispatchArg<VARIANT_BOOL*> : DispatchOut<VARIANT_BOOL, VT_BOOL> {};
template <> struct DispatchArg<BSTR*> : DispatchOut<BSTR, VT_BSTR> {};
template <> struct DispatchArg<VARIANT*> : DispatchOut<VARIANT, VT_VARIANT> {};

// Interface out pointers (I**).
template <class I>
struct DispatchArg<I**> {
  I** value = nullptr;
  HRESULT take(const VARIANT* v) {
    if (v->vt != (VT_DISPATCH | VT_BYREF) && v->vt != (VT_UNKNOWN | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    value = reinterpret_cast<I**>(v->byref);
    return S_OK;
  }
  I** get() { return value; }
};

// The kind of one parameter of a table entry, in the method's order.
enum class DispParamKind : uint8_t {
  Long,
  Double,
  Bool,
  Bstr,
  Variant,
  OutLong,
  OutDouble,
  OutBool,
  OutBstr,
  OutVariant,
  OutInterface,
  Interface,  // an object in (IUnknown*)
};

// The kind of a C++ parameter type; only the types DispatchArg unpacks.
template <class T>
struct DispKindOf;
template <> struct DispKindOf<LONG> { static constexpr DispParamKind value = DispParamKind::Long; };
template <> struct DispKindOf<double> { static constexpr DispParamKind value = DispParamKind::Double; };
template <> struct DispKindOf<VARIANT_BOOL> { static constexpr DispParamKind value = DispParamKind::Bool; };
template <> struct DispKindOf<BSTR> { static constexpr DispParamKind value = DispParamKind::Bstr; };
template <> struct DispKindOf<VARIANT> { static constexpr DispParamKind value = DispParamKind::Variant; };
template <> struct DispKindOf<IUnknown*> { static constexpr DispParamKind value = DispParamKind::Interface; };
template <> struct DispKindOf<LONG*> { static constexpr DispParamKind value = DispParamKind::OutLong; };
template <> struct DispKindOf<double*> { static constexpr DispParamKind value = DispParamKind::OutDouble; };
template <> struct DispKindOf<VARIANT_BOOL*> { static constexpr DispParamKind value = DispParamKind::OutBool; };
template <> struct DispKindOf<BSTR*> { static constexpr DispParamKind value = DispParamKind::OutBstr; };
template <> struct DispKindOf<VARIANT*> { static constexpr DispParamKind value = DispParamKind::OutVariant; };
template <class I>
struct DispKindOf<I**> { static constexpr DispParamKind value = DispParamKind::OutInterface; };
template <class I>
  requires(std::is_base_of_v<IUnknown, I> && !std::is_same_v<I, IUnknown>)
struct DispKindOf<I*> { static constexpr DispParamKind value = DispParamKind::Interface; };

using DispatchInvoker = HRESULT (*)(IDispatch* self, DISPPARAMS* params);

// An entry's call: the invoker with the parameter kinds it expects.
struct DispatchCall {
  DispatchInvoker call = nullptr;
  const DispParamKind* kinds = nullptr;
  UINT count = 0;
  HRESULT operator()(IDispatch* self, DISPPARAMS* params) const { return call(self, params); }
};

template <auto Method>
struct DispatchMethod;

template <class I, class... A, HRESULT (I::*Method)(A...)>
struct DispatchMethod<Method> {
  static HRESULT unpack(IDispatch* self, DISPPARAMS* params) {
    if (params == nullptr || params->cArgs != sizeof...(A) || (sizeof...(A) > 0 && params->rgvarg == nullptr))
      return DISP_E_BADPARAMCOUNT;
    return call(static_cast<I*>(self), params, std::index_sequence_for<A...>{});
  }
  static constexpr std::array<DispParamKind, sizeof...(A)> kinds{DispKindOf<A>::value...};
  // The table form: DispatchEntry{u"Name", DispatchMethod<&I::Name>::invoke}.
  static constexpr DispatchCall invoke{&unpack, kinds.data(), sizeof...(A)};

 private:
  template <size_t... K>
  static HRESULT call(I* self, DISPPARAMS* params, std::index_sequence<K...>) {
    std::tuple<DispatchArg<A>...> args;
    HRESULT hr = S_OK;
    // Arguments are stored last first.
    ((hr = SUCCEEDED(hr) ? std::get<K>(args).take(&params->rgvarg[params->cArgs - 1 - K]) : hr), ...);
    if (FAILED(hr)) return hr;
    return (self->*Method)(std::get<K>(args).get()...);
  }
};

struct DispatchEntry {
  std::u16string_view name;
  DispatchCall invoke;
};

// {3F6B2D10-8C4E-4A57-9E21-5D7C0B9A4E36}
inline constexpr IID IID_IDispatchSignatures = {0x3F6B2D10, 0x8C4E, 0x4A57,
                                                {0x9E, 0x21, 0x5D, 0x7C, 0x0B, 0x9A, 0x4E, 0x36}};

// The parameter kinds of a table-driven object's methods, by DISPID.
struct IDispatchSignatures : IUnknown {
  // The kinds of `id`'s parameters in order (valid while the object lives)
  // and their count; DISP_E_MEMBERNOTFOUND for an unknown id.
  virtual HRESULT GetSignature(DISPID id, const DispParamKind** kinds, UINT* count) = 0;
};
template <>
inline constexpr const IID& InterfaceId<IDispatchSignatures> = IID_IDispatchSignatures;

// The DISPID of each name (case-insensitive ASCII); DISP_E_UNKNOWNNAME with
// DISPID_UNKNOWN for a name not in the table.
HRESULT dispatch_ids_of_names(const DispatchEntry* table, size_t rows, LPOLESTR* names, UINT count, DISPID* ids);
// Calls the method of `id`: DISP_E_MEMBERNOTFOUND for an unknown id or a
// property access; the method's own result (S_FALSE included) otherwise.
// Results travel in the out arguments; the result VARIANT is not used.
HRESULT dispatch_invoke(const DispatchEntry* table, size_t rows, IDispatch* self, DISPID id, WORD flags,
                        DISPPARAMS* params);
// The parameter kinds of `id`: E_POINTER for a null out pointer,
// DISP_E_MEMBERNOTFOUND for an unknown id.
HRESULT dispatch_signature(const DispatchEntry* table, size_t rows, DISPID id, const DispParamKind** kinds,
                           UINT* count);

// IDispatchSignatures as a part of another object: its identity and
// reference count are the owner's.
template <const auto& Table>
class DispatchSignaturesPart final : public IDispatchSignatures {
 public:
  explicit DispatchSignaturesPart(IUnknown* owner) : owner_(owner) {}
  DispatchSignaturesPart(const DispatchSignaturesPart&) = delete;
  DispatchSignaturesPart& operator=(const DispatchSignaturesPart&) = delete;
  ~DispatchSignaturesPart() override = default;

  HRESULT QueryInterface(REFIID iid, void** object) override { return owner_->QueryInterface(iid, object); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetSignature(DISPID id, const DispParamKind** kinds, UINT* count) override {
    return dispatch_signature(Table, std::size(Table), id, kinds, count);
  }

 private:
  IUnknown* owner_;
};

// The IDispatch part of a dual interface I whose methods are listed in
// `Table` (an array of DispatchEntry).
template <class I, const auto& Table>
struct DualDispatch : I {
  // ComObject asks this for interfaces beyond its list.
  void* dual_interface(REFIID iid) {
    return iid == IID_IDispatchSignatures ? static_cast<IDispatchSignatures*>(&signatures_) : nullptr;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return dispatch_ids_of_names(Table, std::size(Table), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return dispatch_invoke(Table, std::size(Table), this, id, flags, params);
  }

 private:
  DispatchSignaturesPart<Table> signatures_{static_cast<I*>(this)};
};

// A dual interface answers QueryInterface by its own IID.
template <class I, const auto& Table>
inline constexpr const IID& InterfaceId<DualDispatch<I, Table>> = InterfaceId<I>;

}  // namespace qv
