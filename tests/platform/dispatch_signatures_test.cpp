// Table-driven dispatch objects tell each entry's parameter kinds, derived
// from the method's C++ signature, through IDispatchSignatures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/dispatch_table.h"

namespace {

// Everything has one parameter of each of eleven different types, so a kind that is dropped,
// doubled or swapped changes the list the test compares. Nothing covers the empty list.
struct IKinds : IDispatch {
  virtual HRESULT Everything(LONG a, double b, VARIANT_BOOL c, BSTR d, VARIANT e, LONG* f, double* g,
                             VARIANT_BOOL* h, BSTR* i, VARIANT* j, IUnknown** k) = 0;
  virtual HRESULT Nothing() = 0;
};

// {6D3E5A11-0000-4000-8000-00000000D15C}
constexpr IID IID_IKinds = {0x6D3E5A11, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xD1, 0x5C}};

}  // namespace

template <>
inline constexpr const IID& qv::InterfaceId<IKinds> = IID_IKinds;

namespace {

// A row's position gives its method's id, counted from 1: Everything is 1 and Nothing is 2.
// Reordering the rows changes the ids the test has to ask for.
struct KindsTable {
  static const qv::DispatchEntry rows[2];
};
const qv::DispatchEntry KindsTable::rows[2] = {
    {u"Everything", qv::DispatchMethod<&IKinds::Everything>::invoke},
    {u"Nothing", qv::DispatchMethod<&IKinds::Nothing>::invoke},
};

struct Kinds : qv::ComObject<qv::DualDispatch<IKinds, KindsTable::rows>> {
  HRESULT Everything(LONG, double, VARIANT_BOOL, BSTR, VARIANT, LONG*, double*, VARIANT_BOOL*, BSTR*, VARIANT*,
                     IUnknown**) override {
    return S_OK;
  }
  HRESULT Nothing() override { return S_FALSE; }
};

TEST(DispatchSignatures, EveryKindInOrderAndTheObjectsIdentityKept) {
  // The new object starts with one reference held here. Each successful QueryInterface adds one
  // that is released below, so the last Release has to return 0.
  auto* object = new Kinds;
  qv::IDispatchSignatures* signatures = nullptr;
  ASSERT_EQ(object->QueryInterface(qv::IID_IDispatchSignatures, reinterpret_cast<void**>(&signatures)), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(signatures->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM identity: asking for IUnknown through the signatures interface must give the same pointer
  // as the object's own IUnknown, here reached through IKinds.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<IKinds*>(object)));
  unknown->Release();

  using K = qv::DispParamKind;
  const std::vector<K> expected = {K::Long,    K::Double,    K::Bool,    K::Bstr,    K::Variant,   K::OutLong,
                                   K::OutDouble, K::OutBool, K::OutBstr, K::OutVariant, K::OutInterface};
  const K* kinds = nullptr;
  UINT count = 0;
  ASSERT_EQ(signatures->GetSignature(1, &kinds, &count), S_OK);
  EXPECT_EQ(std::vector<K>(kinds, kinds + count), expected);
  // count still holds 11 from the call before, so 0 shows that it is written for a method without
  // parameters.
  ASSERT_EQ(signatures->GetSignature(2, &kinds, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // The table has two rows, so 3 is just past its end and 0 just before its start.
  EXPECT_EQ(signatures->GetSignature(3, &kinds, &count), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(kinds, nullptr);
  EXPECT_EQ(signatures->GetSignature(0, &kinds, &count), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(signatures->GetSignature(1, &kinds, nullptr), E_POINTER);
  signatures->Release();
  EXPECT_EQ(object->Release(), 0u);
}

}  // namespace
