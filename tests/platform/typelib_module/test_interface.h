// A small dual interface for the type-library tests, its description table
// and the LIBIDs of the test modules that serve it (test_tlb.cpp).
#pragma once

#include <array>

#include "platform/com/typelib.h"

// {6C1E0B7A-3D52-4F8E-9A41-2B7D5E9C0F13}
inline constexpr GUID LIBID_TestTlb = {0x6C1E0B7A, 0x3D52, 0x4F8E, {0x9A, 0x41, 0x2B, 0x7D, 0x5E, 0x9C, 0x0F, 0x13}};
// {6C1E0B7B-3D52-4F8E-9A41-2B7D5E9C0F13}: what the other module serves
inline constexpr GUID LIBID_TestTlbOther = {0x6C1E0B7B, 0x3D52, 0x4F8E,
                                            {0x9A, 0x41, 0x2B, 0x7D, 0x5E, 0x9C, 0x0F, 0x13}};
// {0E5F2C41-7B9A-4D36-8C10-4A2E6F8D1B57}
inline constexpr IID IID_ITestPlot = {0x0E5F2C41, 0x7B9A, 0x4D36, {0x8C, 0x10, 0x4A, 0x2E, 0x6F, 0x8D, 0x1B, 0x57}};

// The number after each method is both its DISPID and its vtable slot. IUnknown takes slots 0 to 2
// and IDispatch 3 to 6, so the first method here is 7. Moving or inserting a method shifts the
// slots after it, and the numbers in TestPlotEntries must then follow.
struct ITestPlot : IDispatch {
  virtual HRESULT GetOwner(IUnknown** out) = 0;                             // 7
  virtual HRESULT GetName(BSTR* out) = 0;                                   // 8
  virtual HRESULT PutName(BSTR name) = 0;                                   // 9
  virtual HRESULT GetHidden(VARIANT_BOOL* out) = 0;                         // 10
  virtual HRESULT PutHidden(VARIANT_BOOL hidden) = 0;                       // 11
  // Three arguments of three different types, so that a call with swapped arguments cannot pass
  // unnoticed.
  virtual HRESULT Configure(LONG order, VARIANT_BOOL flag, BSTR title) = 0;  // 12
  virtual HRESULT GetSelf(ITestPlot** out) = 0;                             // 13
  virtual HRESULT Answer(LONG code) = 0;                                    // 14: answers `code`
};

// Ties the interface type to its IID for qv's templates. A specialization has to be declared
// before its first use, so it stands ahead of the table.
template <>
inline constexpr const IID& qv::InterfaceId<ITestPlot> = IID_ITestPlot;

// Returns the table by value, so each source file that includes this header can build its own
// constant. The array size must equal the number of rows: an extra row does not compile, while a
// missing one leaves an empty entry at the end.
constexpr std::array<qv::TypeInfoEntry, 8> TestPlotEntries() {
  using qv::TypeMethod;
  return {{
      {u"GetOwner", 7, TypeMethod<ITestPlot, &ITestPlot::GetOwner>::invoke},
      {u"GetName", 8, TypeMethod<ITestPlot, &ITestPlot::GetName>::invoke},
      {u"PutName", 9, TypeMethod<ITestPlot, &ITestPlot::PutName>::invoke},
      {u"GetHidden", 10, TypeMethod<ITestPlot, &ITestPlot::GetHidden>::invoke},
      {u"PutHidden", 11, TypeMethod<ITestPlot, &ITestPlot::PutHidden>::invoke},
      {u"Configure", 12, TypeMethod<ITestPlot, &ITestPlot::Configure>::invoke},
      {u"GetSelf", 13, TypeMethod<ITestPlot, &ITestPlot::GetSelf>::invoke},
      {u"Answer", 14, TypeMethod<ITestPlot, &ITestPlot::Answer>::invoke},
  }};
}
