// The VARIANT enumerator and the table-driven dispatch of dual interfaces.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/enumvariant.h"

namespace {

VARIANT long_variant(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

TEST(EnumVariant, CopiesTheItemsAndWalksThemInBatches) {
  VARIANT items[3] = {long_variant(1), long_variant(2), long_variant(3)};
  IEnumVARIANT* e = qv::new_variant_enumerator(items, 3);
  ASSERT_NE(e, nullptr);
  items[0].lVal = 99;  // the enumerator has its own copy
  VARIANT out[2];
  ULONG fetched = 7;
  ASSERT_EQ(e->Next(2, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out[0].lVal, 1);
  EXPECT_EQ(out[1].lVal, 2);
  IEnumVARIANT* copy = nullptr;
  ASSERT_EQ(e->Clone(&copy), S_OK);
  // One item is left of the two asked for: a short batch gives S_FALSE, yet the item fetched is
  // valid and counted.
  EXPECT_EQ(e->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(out[0].lVal, 3);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  // Skipping exactly to the end still counts as success; the Next after it finds nothing and
  // returns S_FALSE. Its count pointer may be null because a single item is asked for.
  EXPECT_EQ(e->Skip(3), S_OK);
  EXPECT_EQ(e->Next(1, out, nullptr), S_FALSE);
  // The clone kept the position of its making.
  ASSERT_EQ(copy->Next(1, out, &fetched), S_OK);
  EXPECT_EQ(out[0].lVal, 3);
  EXPECT_EQ(copy->Next(1, nullptr, nullptr), E_POINTER);
  copy->Release();
  e->Release();
}

TEST(EnumVariant, HoldsReferencesOfInterfaceItemsUntilReleased) {
  struct Counted : qv::ComObject<IUnknown> {};
  auto* object = new Counted;
  VARIANT item;
  VariantInit(&item);
  item.vt = VT_UNKNOWN;
  // The pointer is stored without an AddRef, so item owns no reference and must not be cleared
  // with VariantClear, which would release one.
  item.punkVal = object;
  IEnumVARIANT* e = qv::new_variant_enumerator(&item, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(object->AddRef(), 3u);  // ours, the enumerator's, this one
  object->Release();
  e->Release();
  EXPECT_EQ(object->Release(), 0u);
}

// A dual interface with one method of each argument form.
struct ISample : IDispatch {
  virtual HRESULT Combine(LONG a, double b, VARIANT_BOOL c, BSTR d, double* out) = 0;
  virtual HRESULT Name(BSTR* out) = 0;
  virtual HRESULT Self(IUnknown** out) = 0;
};

// {6D3E5A10-0000-4000-8000-00000000D15B}
constexpr IID IID_ISample = {0x6D3E5A10, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xD1, 0x5B}};

}  // namespace

template <>
inline constexpr const IID& qv::InterfaceId<ISample> = IID_ISample;

namespace {

struct SampleTable {
  // Ids are row positions counted from 1: Combine 1, Name 2, Self 3. The Invoke calls below use
  // these numbers directly.
  static const qv::DispatchEntry rows[3];
};
const qv::DispatchEntry SampleTable::rows[3] = {
    {u"Combine", qv::DispatchMethod<&ISample::Combine>::invoke},
    {u"Name", qv::DispatchMethod<&ISample::Name>::invoke},
    {u"Self", qv::DispatchMethod<&ISample::Self>::invoke},
};

struct Sample : qv::ComObject<qv::DualDispatch<ISample, SampleTable::rows>> {
  // Each argument adds its own share to the sum, so a misplaced one changes it. A negative a
  // returns S_FALSE, which lets the test see the method's own result come back through Invoke.
  HRESULT Combine(LONG a, double b, VARIANT_BOOL c, BSTR d, double* out) override {
    *out = a + b + (c ? 100 : 0) + SysStringLen(d);
    return a < 0 ? S_FALSE : S_OK;
  }
  HRESULT Name(BSTR* out) override {
    *out = SysAllocString(u"sample");
    return S_OK;
  }
  HRESULT Self(IUnknown** out) override {
    *out = this;
    // An interface pointer handed out carries a reference for the caller, who releases it.
    AddRef();
    return S_OK;
  }
};

TEST(DispatchTable, NamesMapToPositionsAndArgumentsUnpackInOrder) {
  auto* s = new Sample;
  IDispatch* d = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  ISample* typed = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_ISample, reinterpret_cast<void**>(&typed)), S_OK);
  EXPECT_EQ(static_cast<IDispatch*>(typed), d);
  typed->Release();
  // From here on d alone keeps the object alive, which is why its Release at the end must return
  // 0.
  s->Release();
  char16_t combine[] = u"COMBINE", unknown[] = u"Missing";
  LPOLESTR names[2] = {combine, unknown};
  DISPID ids[2];
  // Names match without regard to case. One unknown name fails the whole call, but the ids are
  // still filled in: 1 for the known name, DISPID_UNKNOWN for the other.
  EXPECT_EQ(d->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // A junk non-null pointer, never followed, so that the null check proves GetTypeInfo clears it
  // on failure.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);

  double out = 0;
  qv::Bstr text(L"abc");
  VARIANT args[5];  // last argument first
  for (VARIANT& v : args) VariantInit(&v);
  // Parameter out, the fifth, sits at index 0 and a, the first, at index 4. An out parameter is
  // passed as its type with VT_BYREF and the address to write to.
  args[0].vt = VT_R8 | VT_BYREF;
  args[0].pdblVal = &out;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = text.get();
  args[2].vt = VT_BOOL;
  args[2].boolVal = VARIANT_TRUE;
  args[3].vt = VT_R8;
  args[3].dblVal = 0.5;
  args[4] = long_variant(-2);
  DISPPARAMS params{args, nullptr, 5, 0};
  EXPECT_EQ(d->Invoke(1, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_FALSE);
  // The string counts for its 3 characters, so the sum is 101.5.
  EXPECT_DOUBLE_EQ(out, -2 + 0.5 + 100 + 3);

  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    UINT count;
    VARTYPE first;
    HRESULT expected;
  } cases[] = {
      {"unknown id", 9, DISPATCH_METHOD, 5, VT_R8 | VT_BYREF, DISP_E_MEMBERNOTFOUND},
      {"property get", 1, DISPATCH_PROPERTYGET, 5, VT_R8 | VT_BYREF, DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 1, DISPATCH_METHOD, 4, VT_R8 | VT_BYREF, DISP_E_BADPARAMCOUNT},
      {"out argument by value", 1, DISPATCH_METHOD, 5, VT_R8, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    args[0].vt = c.first;
    args[0].pdblVal = &out;
    // With four arguments the array starts at args + 1, which drops out, the last parameter, and
    // keeps the other four in order. In the by-value case pdblVal still holds an address, so the
    // refusal has to come from vt.
    DISPPARAMS p{c.count == 5 ? args : args + 1, nullptr, c.count, 0};
    EXPECT_EQ(d->Invoke(c.id, IID_IUnknown, 0, c.flags, &p, nullptr, nullptr, nullptr), c.expected);
  }

  BSTR name = nullptr;
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BSTR | VT_BYREF;
  by_ref.pbstrVal = &name;
  // one points to by_ref rather than copying it, so changing by_ref further down also sets the
  // argument for the call of Self.
  DISPPARAMS one{&by_ref, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(2, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(name), L"sample");
  SysFreeString(name);
  IUnknown* self = nullptr;
  by_ref.vt = VT_UNKNOWN | VT_BYREF;
  by_ref.ppunkVal = &self;
  ASSERT_EQ(d->Invoke(3, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(self, static_cast<IUnknown*>(d));
  self->Release();
  EXPECT_EQ(d->Release(), 0u);
}

}  // namespace
