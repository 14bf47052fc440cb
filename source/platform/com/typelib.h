// Type libraries: the descriptions of dual interfaces, registered once per
// process by LIBID and version, and the type information of each interface
// that dispatches calls by DISPID onto an interface pointer.
//
// A type library is served by a type-library module: a shared library that
// exports `extern "C" HRESULT QVGetTypeLibrary(ITypeLib** out)`. The
// registry (in libqvsystem.so, shared by every module of the process) maps
// {LIBID, major, minor} to the module's absolute path; the first
// LoadRegTypeLib of a registration loads the module and asks it for its
// library, which the registry then keeps. A loaded module stays loaded for
// the life of the process: the type information it handed out may be held
// by any module until that module unloads.
//
// The type information of an interface is built from a table of entries
// {name, DISPID, invoker} (TypeInfoEntry), whose invokers unpack DISPPARAMS
// with dispatch_table.h's argument forms and call the interface method on
// the instance pointer that Invoke receives.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);

struct ITypeLib;

using REFGUID = const GUID&;

using SYSKIND = int32_t;
inline constexpr SYSKIND SYS_WIN16 = 0;
inline constexpr SYSKIND SYS_WIN32 = 1;
inline constexpr SYSKIND SYS_MAC = 2;
inline constexpr SYSKIND SYS_WIN64 = 3;

// {00020401-0000-0000-C000-000000000046}
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020402-0000-0000-C000-000000000046}
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The description of one interface.
struct ITypeInfo : IUnknown {
  // The interface's IID.
  virtual HRESULT GetGuid(GUID* out) = 0;
  // The DISPID of each name (ASCII letters without regard to case), in the
  // order given. The first name the interface lacks gets DISPID_UNKNOWN,
  // as do the names after it, which are not looked up; the answer is then
  // DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // Calls method `id` on `instance`, a pointer to the interface this type
  // information describes. DISPATCH_METHOD must be among the flags. The
  // arguments come in reverse order; an out argument is a VT_BYREF pointer
  // of its type, and the last one may be left off when `result` is given,
  // which then receives its value ([out, retval]). Errors that leave the
  // instance untouched: DISP_E_MEMBERNOTFOUND (unknown id or no
  // DISPATCH_METHOD), DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT,
  // DISP_E_TYPEMISMATCH (with the argument's rgvarg index in `bad_argument`).
  // Otherwise the method's own HRESULT.
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* bad_argument) = 0;
  // The library the description belongs to, with a reference; E_FAIL for
  // one that belongs to none.
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
};

// A set of interface descriptions under one LIBID and version.
struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  // TYPE_E_ELEMENTNOTFOUND for an index past the end.
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  // The description of the interface `iid`; TYPE_E_ELEMENTNOTFOUND (and a
  // null result) when the library has none.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID iid, ITypeInfo** info) = 0;
  // The library's LIBID and version.
  virtual HRESULT GetLibId(GUID* libid, WORD* major, WORD* minor) = 0;
};

namespace qv {
template <>
inline constexpr const IID& InterfaceId<ITypeInfo> = IID_ITypeInfo;
template <>
inline constexpr const IID& InterfaceId<ITypeLib> = IID_ITypeLib;
}  // namespace qv

// The registered library of that LIBID with the same major version and the
// highest minor version at least `minor`, with a reference for the caller.
// The locale is not looked at. TYPE_E_LIBNOTREGISTERED when none is
// registered; TYPE_E_CANTLOADLIBRARY when its module cannot be loaded, has
// no QVGetTypeLibrary or serves another library. E_POINTER for a null out.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID locale, ITypeLib** out);
// Registers the type-library module at `path` (absolute) for the LIBID and
// version, replacing an earlier registration of the same version. The
// module is loaded by the first LoadRegTypeLib. E_INVALIDARG for a null,
// empty or relative path.
HRESULT RegisterTypeLibFile(REFGUID libid, WORD major, WORD minor, const wchar_t* path);
// Removes the registration; TYPE_E_LIBNOTREGISTERED when there is none.
// Libraries and descriptions handed out stay usable.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID locale, SYSKIND kind);

// The export a type-library module provides.
using QVGetTypeLibraryFn = HRESULT (*)(ITypeLib** out);
inline constexpr const char* kQVGetTypeLibraryName = "QVGetTypeLibrary";

namespace qv {

// Registered libraries in the process (tests).
size_t registered_type_library_count();

// ---- table-driven type information ----

using TypeInfoInvoker = HRESULT (*)(void* instance, DISPPARAMS* params, VARIANT* result, UINT* bad_argument);

// An entry's call: the invoker with the parameter kinds it expects.
struct TypeInfoCall {
  TypeInfoInvoker call = nullptr;
  const DispParamKind* kinds = nullptr;
  UINT count = 0;
};

struct TypeInfoEntry {
  std::u16string_view name;
  DISPID id;
  TypeInfoCall invoke;
};

namespace detail {

// Where an [out, retval] argument is kept while the method runs, and how
// its value moves into the result VARIANT.
template <class T>
struct Retval;
template <>
struct Retval<LONG*> {
  LONG v = 0;
  LONG* slot() { return &v; }
  void deliver(VARIANT* r, bool) { r->vt = VT_I4; r->lVal = v; }
};
template <>
struct Retval<double*> {
  double v = 0;
  double* slot() { return &v; }
  void deliver(VARIANT* r, bool) { r->vt = VT_R8; r->dblVal = v; }
};
template <>
struct Retval<VARIANT_BOOL*> {
  VARIANT_BOOL v = 0;
  VARIANT_BOOL* slot() { return &v; }
  void deliver(VARIANT* r, bool) { r->vt = VT_BOOL; r->boolVal = v; }
};
template <>
struct Retval<BSTR*> {
  BSTR v = nullptr;
  BSTR* slot() { return &v; }
  void deliver(VARIANT* r, bool ok) {
    if (!ok) { SysFreeString(v); return; }
    r->vt = VT_BSTR;
    r->bstrVal = v;
  }
};
template <>
struct Retval<VARIANT*> {
  VARIANT v{};
  VARIANT* slot() { return &v; }
  void deliver(VARIANT* r, bool ok) {
    if (ok) *r = v;
    else VariantClear(&v);
  }
};
template <class I>
struct Retval<I**> {
  I* v = nullptr;
  I** slot() { return &v; }
  void deliver(VARIANT* r, bool ok) {
    if (!ok) {
      if (v != nullptr) v->Release();
      return;
    }
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      r->vt = VT_DISPATCH;
      r->pdispVal = v;
    } else {
      r->vt = VT_UNKNOWN;
      r->punkVal = v;
    }
  }
};

template <class T>
inline constexpr bool kIsOut =
    DispKindOf<T>::value >= DispParamKind::OutLong && DispKindOf<T>::value <= DispParamKind::OutInterface;

template <class I, class M, M Method>
struct TypeMethodImpl;

template <class I, class C, class... A, HRESULT (C::*Method)(A...)>
struct TypeMethodImpl<I, HRESULT (C::*)(A...), Method> {
  static_assert(std::is_base_of_v<C, I>, "the method must be one of the interface's");
  static constexpr UINT kCount = sizeof...(A);

  static HRESULT unpack(void* instance, DISPPARAMS* params, VARIANT* result, UINT* bad_argument) {
    if (params == nullptr) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    const UINT given = params->cArgs;
    if (given > 0 && params->rgvarg == nullptr) return DISP_E_BADPARAMCOUNT;
    if (given == kCount) return call<false>(instance, params, result, bad_argument, std::index_sequence_for<A...>{});
    if constexpr (kCount > 0) {
      using Last = std::tuple_element_t<kCount - 1, std::tuple<A...>>;
      if constexpr (kIsOut<Last>)
        if (given + 1 == kCount && result != nullptr)
          return call<true>(instance, params, result, bad_argument, std::make_index_sequence<kCount - 1>{});
    }
    return DISP_E_BADPARAMCOUNT;
  }
  static constexpr std::array<DispParamKind, sizeof...(A)> kinds{DispKindOf<A>::value...};
  static constexpr TypeInfoCall invoke{&unpack, kinds.data(), kCount};

 private:
  template <class Arg>
  static HRESULT take(Arg& arg, DISPPARAMS* params, UINT k, UINT* bad_argument, HRESULT so_far) {
    if (FAILED(so_far)) return so_far;
    const UINT at = params->cArgs - 1 - k;
    const HRESULT hr = arg.take(&params->rgvarg[at]);
    if (FAILED(hr) && bad_argument != nullptr) *bad_argument = at;
    return hr;
  }

  template <bool WithRetval, size_t... K>
  static HRESULT call(void* instance, [[maybe_unused]] DISPPARAMS* params, VARIANT* result,
                      [[maybe_unused]] UINT* bad_argument,
                      std::index_sequence<K...>) {
    std::tuple<DispatchArg<std::tuple_element_t<K, std::tuple<A...>>>...> args;
    HRESULT hr = S_OK;
    // Arguments are stored last first; every one is checked before the call.
    ((hr = take(std::get<K>(args), params, static_cast<UINT>(K), bad_argument, hr)), ...);
    if (FAILED(hr)) return hr;
    I* self = static_cast<I*>(instance);
    if constexpr (WithRetval) {
      using Last = std::tuple_element_t<kCount - 1, std::tuple<A...>>;
      Retval<Last> out;
      hr = (self->*Method)(std::get<K>(args).get()..., out.slot());
      VariantInit(result);
      out.deliver(result, SUCCEEDED(hr));
      return hr;
    } else {
      if (result != nullptr) VariantInit(result);
      return (self->*Method)(std::get<K>(args).get()...);
    }
  }
};

}  // namespace detail

// The table form: TypeInfoEntry{u"GetName", 8, TypeMethod<IQVPostMeshPlot,
// &IQVPostMeshPlot::GetName>::invoke}. `I` is the interface the instance
// pointer points to; the method may be one of its bases'.
template <class I, auto Method>
using TypeMethod = detail::TypeMethodImpl<I, decltype(Method), Method>;

// Joins entry tables (a derived interface's table after its base's).
template <size_t... N>
constexpr std::array<TypeInfoEntry, (N + ...)> join_entries(const std::array<TypeInfoEntry, N>&... parts) {
  std::array<TypeInfoEntry, (N + ...)> all{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + at), at += N), ...);
  return all;
}

// The type information of one interface over a table that outlives it.
// Meant for objects that live as long as their module (a type-library
// module's descriptions): the reference count is kept, but reaching 0
// does not free the object.
class CTableTypeInfo final : public ITypeInfo {
 public:
  CTableTypeInfo(const IID& iid, std::span<const TypeInfoEntry> entries) : iid_(iid), entries_(entries) {}
  CTableTypeInfo(const CTableTypeInfo&) = delete;
  CTableTypeInfo& operator=(const CTableTypeInfo&) = delete;
  ~CTableTypeInfo() override = default;

  // The library GetContainingTypeLib names (set by the library that
  // lists this description).
  void SetLibrary(ITypeLib* library, UINT index) {
    library_ = library;
    index_ = index;
  }
  const IID& iid() const { return iid_; }
  std::span<const TypeInfoEntry> entries() const { return entries_; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetGuid(GUID* out) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override;
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
  // The entry of `id`, or null.
  const TypeInfoEntry* Find(MEMBERID id) const;

 private:
  IID iid_;
  std::span<const TypeInfoEntry> entries_;
  ITypeLib* library_ = nullptr;
  UINT index_ = 0;
  std::atomic<ULONG> references_{1};
};

// A library of descriptions under one LIBID and version, with the same
// lifetime rule as CTableTypeInfo. Descriptions are added before the
// library is handed out.
class CTableTypeLib final : public ITypeLib {
 public:
  CTableTypeLib(const GUID& libid, WORD major, WORD minor) : libid_(libid), major_(major), minor_(minor) {}
  CTableTypeLib(const CTableTypeLib&) = delete;
  CTableTypeLib& operator=(const CTableTypeLib&) = delete;
  ~CTableTypeLib() override = default;

  // Lists `info` (kept by pointer: it must outlive the library).
  // False when the library is full.
  bool Add(CTableTypeInfo* info);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
  HRESULT GetTypeInfoOfGuid(REFGUID iid, ITypeInfo** info) override;
  HRESULT GetLibId(GUID* libid, WORD* major, WORD* minor) override;

 private:
  static constexpr size_t kMaxInfos = 128;
  GUID libid_;
  WORD major_;
  WORD minor_;
  std::array<CTableTypeInfo*, kMaxInfos> infos_{};
  size_t count_ = 0;
  std::atomic<ULONG> references_{1};
};

}  // namespace qv
