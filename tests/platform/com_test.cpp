/*
 * Checks the COM building blocks from the caller's side: counted strings, variants, safe arrays,
 * reference-counted objects and the memory stream. Much of it is about ownership: who holds a
 * copy, who frees it, and what a failed call leaves behind. Strings are followed by comparing
 * pointers and contents, objects through a global count of live probes. Tests that use the probe
 * must bring that count back to zero, because later ones compare it with absolute numbers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace {

// A BSTR points at its first character, with the length in bytes in the four bytes before it. For
// "flow" that is 4 units of 2 bytes, so 8; the terminator is not counted.
TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"flow");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(SysStringByteLen(s), 8u);
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(s[4], u'\0');
  SysFreeString(s);

  // Embedded zeros count; a null text gives zero-filled units.
  const char16_t with_zero[] = {u'a', 0, u'b'};
  // The length is given, so the zero in the middle does not end the text.
  s = SysAllocStringLen(with_zero, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[2], u'b');
  SysFreeString(s);
  s = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(SysStringLen(s), 2u);
  SysFreeString(s);
}

TEST(Bstr, NullIsEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(qv::bstr_to_wstring(nullptr), L"");
  SysFreeString(nullptr);
  // Reallocating from null acts as a first allocation, and the new string lands in the same
  // variable.
  BSTR s = nullptr;
  EXPECT_TRUE(SysReAllocString(&s, u"x"));
  EXPECT_EQ(qv::bstr_to_wstring(s), L"x");
  SysFreeString(s);
}

TEST(Bstr, WideRoundTripIncludingSurrogates) {
  const std::wstring text = L"T\u00e9mp \U0001F525";
  qv::Bstr b(text);
  // Five units for the first four letters and the space, plus two for the surrogate pair, make 7.
  EXPECT_EQ(b.length(), 7u);  // the astral character takes two UTF-16 units
  EXPECT_EQ(b.str(), text);
  qv::Bstr moved = std::move(b);
  // The moved-from string must be null, or both destructors would free the same text.
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(moved.str(), text);
}

// A counted object to watch AddRef/Release through VARIANT and SAFEARRAY.
int live_objects = 0;
// Counts itself in and out, so a reference leaked or dropped too early shows up in live_objects.
struct Probe : qv::ComObject<IUnknown> {
  Probe() { ++live_objects; }
  ~Probe() override { --live_objects; }
};

TEST(Variant, ClearAndCopyOwnTheirContents) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  // The variant takes over this string, and VariantClear frees it; no separate SysFreeString may
  // follow.
  a.bstrVal = qv::bstr_from_wstring(L"velocity");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(qv::bstr_to_wstring(b.bstrVal), L"velocity");
  // Clearing the source must leave the copy readable, which a shared pointer would not.
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(qv::bstr_to_wstring(b.bstrVal), L"velocity");

  // Copying over a variant that holds a string frees that string first.
  auto* probe = new Probe;
  // The variant was cleared above, so its fields can be overwritten without a leak. It takes over
  // the reference that the probe was created with, so there is no AddRef here.
  a.vt = VT_UNKNOWN;
  a.punkVal = probe;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.punkVal, probe);
  // One reference in a, one added by the copy in b and this one make 3.
  EXPECT_EQ(probe->AddRef(), 3u);
  probe->Release();
  VariantClear(&a);
  // b alone keeps the probe alive now.
  EXPECT_EQ(live_objects, 1);
  VariantClear(&b);
  EXPECT_EQ(live_objects, 0);

  a.vt = VT_R8;
  a.dblVal = 2.5;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_R8);
  EXPECT_EQ(b.dblVal, 2.5);

  a.vt = 0x0FFE;  // unknown kind: refused, left as it is
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
  EXPECT_EQ(a.vt, 0x0FFE);
}

TEST(SafeArray, NumericVectorBoundsAndAccess) {
  struct Case {
    VARTYPE vt;
    UINT size;
  };
  const Case cases[] = {{VT_I2, 2}, {VT_I4, 4}, {VT_R4, 4}, {VT_R8, 8}, {VT_UI1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    // Lower bound 1 and 5 elements give the upper bound 1 + 5 - 1 = 5.
    SAFEARRAY* a = SafeArrayCreateVector(c.vt, 1, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), c.size);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 5);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  }

  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, 3);
  double* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  data[0] = 1.5;
  data[2] = -4;
  // The data is still being accessed, so the array refuses to go and stays usable; the unlock
  // below must come before the real destroy.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  double x = 0;
  LONG i = 2;
  EXPECT_EQ(SafeArrayGetElement(a, &i, &x), S_OK);
  EXPECT_EQ(x, -4);
  x = 7;
  EXPECT_EQ(SafeArrayPutElement(a, &i, &x), S_OK);
  // The pointer taken earlier still shows the element, since the array's storage has not moved.
  EXPECT_EQ(data[2], 7);
  // The valid indices are 0 to 2, so 3 and -1 are the nearest ones outside on either side.
  i = 3;
  EXPECT_EQ(SafeArrayGetElement(a, &i, &x), DISP_E_BADINDEX);
  i = -1;
  EXPECT_EQ(SafeArrayPutElement(a, &i, &x), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);

  SAFEARRAYBOUND nine_d[9] = {};
  // Creation returns no HRESULT, so a null array is the only sign of refusal.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 9, nine_d), nullptr);
}

// A matrix made as {rows, columns} keeps the first index fastest (row j of
// column i at i*R + j), answers each dimension's bounds, refuses an index
// outside either, and copies with its shape and its strings.
TEST(SafeArray, TwoDimensionsFirstIndexFastest) {
  // Each bound is {element count, lower bound}: {3, 1} ends at 1 + 3 - 1 = 3.
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 0}};  // rows 1..3, columns 0..1
  SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  LONG lo = 0, hi = 0;
  // Dimensions are numbered from 1 in the order they were given to SafeArrayCreate, unlike the
  // stored order checked below.
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(a, 3, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(a->rgsabound[0].cElements, 2u);  // stored last dimension first, as on Windows
  const LONG at[2] = {2, 1};                 // row 2, column 1
  const qv::Bstr x(L"x");
  EXPECT_EQ(SafeArrayPutElement(a, at, x.get()), S_OK);
  // Lower bounds are subtracted first: row 2 - 1 = 1 and column 1 - 0 = 1. With 3 rows to a column
  // the offset is 1 * 3 + 1 = 4.
  EXPECT_EQ(qv::bstr_to_wstring(static_cast<BSTR*>(a->pvData)[1 * 3 + 1]), L"x");
  // Only the row is out of range, so each index has to be checked against its own dimension; the
  // flat offset 3 would still lie inside the data.
  const LONG outside[2] = {4, 0};
  EXPECT_EQ(SafeArrayPutElement(a, outside, x.get()), DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(copy, at, &got), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(got), L"x");
  // The element came out as a copy of its own, so it is freed apart from the array.
  SysFreeString(got);
  EXPECT_EQ(SafeArrayGetDim(copy), 2u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

// A new array's elements are zero (empty variants, null strings and
// interfaces), aligned for their kind and all writable; an empty array has
// no data.
TEST(SafeArray, NewElementsAreZeroAlignedAndWritable) {
  struct Case {
    VARTYPE vt;
    size_t size;
  };
  const Case cases[] = {{VT_UI1, 1}, {VT_I4, 4}, {VT_R8, 8}, {VT_BSTR, sizeof(BSTR)},
                        {VT_UNKNOWN, sizeof(IUnknown*)}, {VT_VARIANT, sizeof(VARIANT)}};
  for (const auto& c : cases) {
    for (const ULONG count : {0u, 1u, 3u, 1000u}) {
      SCOPED_TRACE(testing::Message() << c.vt << " x " << count);
      SAFEARRAY* a = SafeArrayCreateVector(c.vt, 0, count);
      ASSERT_NE(a, nullptr);
      void* data = nullptr;
      ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
      EXPECT_EQ(data == nullptr, count == 0);
      // The null pointer of an empty array passes this too, as its address is 0.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(std::max_align_t), 0u);
      auto* bytes = static_cast<unsigned char*>(data);
      size_t nonzero = 0;
      // With a count of 0 the loop does not run, so the null pointer is not read.
      for (size_t b = 0; b < count * c.size; ++b) nonzero += bytes[b] != 0;
      EXPECT_EQ(nonzero, 0u);
      // The kind is tested in the loop condition, so for other kinds the body is skipped.
      for (ULONG k = 0; c.vt == VT_VARIANT && k < count; ++k) EXPECT_EQ(static_cast<VARIANT*>(data)[k].vt, VT_EMPTY);
      for (ULONG k = 0; c.vt == VT_R8 && k < count; ++k) static_cast<double*>(data)[k] = k + 0.5;
      EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
      // A count of 0 has no last element, and count - 1 would wrap round as it is unsigned. For 3
      // elements the last is index 2, holding 2 + 0.5 = 3 - 0.5.
      if (c.vt == VT_R8 && count > 0) {
        double last = 0;
        const LONG at = static_cast<LONG>(count - 1);
        EXPECT_EQ(SafeArrayGetElement(a, &at, &last), S_OK);
        EXPECT_EQ(last, count - 0.5);
      }
      EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    }
  }
}

TEST(SafeArray, OwnsStringsAndVariants) {
  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, 2);
  qv::Bstr first(L"Pressure");
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(names, &i, first.get()), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(names, &i, &out), S_OK);
  EXPECT_NE(out, first.get());  // a copy that the caller frees
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Pressure");
  SysFreeString(out);

  // An array inside a variant is copied deeply and freed with it.
  VARIANT v, copy;
  VariantInit(&v);
  VariantInit(&copy);
  // VT_ARRAY is a flag joined to the element type. From here the variant owns the array, so
  // VariantClear destroys it and names gets no SafeArrayDestroy.
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = names;
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_NE(copy.parray, names);
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &i, &out), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Pressure");
  SysFreeString(out);
  VariantClear(&v);
  VariantClear(&copy);

  SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  auto* probe = new Probe;
  VARIANT item;
  VariantInit(&item);
  item.vt = VT_UNKNOWN;
  item.punkVal = probe;
  // i is still 0, the only valid index. The array stores its own copy of the variant with a
  // reference of its own, which is why the probe outlives the clear below.
  ASSERT_EQ(SafeArrayPutElement(values, &i, &item), S_OK);
  VariantClear(&item);
  EXPECT_EQ(live_objects, 1);  // held by the array
  SafeArrayDestroy(values);
  EXPECT_EQ(live_objects, 0);
}

// {5C0B0D51-2F34-4C53-9E3C-7AA1E2B0F001}
inline constexpr IID IID_ITestCounter = {0x5C0B0D51, 0x2F34, 0x4C53,
                                         {0x9E, 0x3C, 0x7A, 0xA1, 0xE2, 0xB0, 0xF0, 0x01}};
struct ITestCounter : IUnknown {
  virtual int Next() = 0;
};

}  // namespace

// Must come before the first use that would instantiate the template for this type, so it stands
// ahead of the class built on it.
template <>
inline constexpr const IID& qv::InterfaceId<ITestCounter> = IID_ITestCounter;

namespace {

// Keeps a running number, so calls through different pointers show whether they reach the same
// object.
struct Counter : qv::ComObject<ITestCounter> {
  int Next() override { return ++n; }
  int n = 0;
};

TEST(ComObject, QueryInterfaceAndReferenceCounting) {
  // attach takes over the reference from new without adding one; a second reference here would
  // leak the object.
  auto ptr = qv::ComPtr<ITestCounter>::attach(new Counter);
  EXPECT_EQ(ptr->Next(), 1);
  qv::ComPtr<IUnknown> unknown = ptr.as<IUnknown>();
  ASSERT_TRUE(unknown);
  qv::ComPtr<ITestCounter> again = unknown.as<ITestCounter>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.get(), ptr.get());
  // The count goes on from 1, so both pointers share one object.
  EXPECT_EQ(again->Next(), 2);
  EXPECT_FALSE(unknown.as<IDispatch>());
  // A non-null start shows that the failed query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(ptr->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ptr->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace


namespace {

TEST(MemoryStream, WriteSeekReadAndClone) {
  auto stream = qv::ComPtr<IStream>();
  // With no memory handle given, the stream provides its own storage.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
  const uint32_t stamp = 302;
  ULONG done = 0;
  ASSERT_EQ(stream->Write(&stamp, 4, &done), S_OK);
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(stream->Write("abcdef", 6, &done), S_OK);

  // The writes left the position at 4 + 6 = 10, so it has to go back before anything can be read.
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 0u);
  uint32_t back = 0;
  ASSERT_EQ(stream->Read(&back, 4, &done), S_OK);
  EXPECT_EQ(back, 302u);
  char rest[16] = {};
  // Asking for 16 bytes with 6 left still succeeds, so a reader has to check the count and not
  // just the result.
  ASSERT_EQ(stream->Read(rest, sizeof rest, &done), S_OK);
  EXPECT_EQ(done, 6u);  // short read at the end
  EXPECT_EQ(std::string(rest, 6), "abcdef");

  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);

  LARGE_INTEGER back_two{};
  back_two.QuadPart = -2;
  // Two back from the end of 10 bytes is position 8.
  ASSERT_EQ(stream->Seek(back_two, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 8u);
  LARGE_INTEGER before_start{};
  before_start.QuadPart = -20;
  // 8 - 20 would be before the start. The refused seek must leave the position at 8, as the clone
  // below shows.
  EXPECT_EQ(stream->Seek(before_start, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);

  qv::ComPtr<IStream> twin;
  // The clone starts at the position of its original: bytes 8 and 9, after the 4-byte number and
  // "abcd", are "ef".
  ASSERT_EQ(stream->Clone(twin.out()), S_OK);
  ASSERT_EQ(twin->Read(rest, 2, &done), S_OK);
  EXPECT_EQ(std::string(rest, 2), "ef");
  EXPECT_TRUE(stream.as<ISequentialStream>());
  EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(1), TRUE, twin.out()), E_INVALIDARG);
}

}  // namespace
