/*
 * Checks two COM list classes, one of texts and one of doubles, for reference counts, one-based
 * access, index conversion, enumeration, failed allocation and calls by dispatch id. The helpers
 * build a VARIANT, fill a new list with it and hand the list out through QueryInterface.
 * CreateObject returns an object whose count is zero, so a first QueryInterface or an explicit
 * AddRef has to come before the matching Release. Text VARIANTs own a string that the tests clear
 * after use, while number and long VARIANTs own nothing and are passed as temporaries.
 */
#include "post/plots/CVariantArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/alloc_faults.h"
#include "platform/com/enumvariant.h"
#include "post/register_post_typelib.h"

namespace {

// The returned VARIANT owns its BSTR, so the caller must keep it in a variable and run
// VariantClear on it; passing the result straight into a call would leak the string.
VARIANT text_value(const std::wstring& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = qv::bstr_from_wstring(text);
  return v;
}

VARIANT number_value(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

VARIANT long_value(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// A text list holding `texts`, handed out as its interface (one reference).
IQVVariantArray* text_list(const std::vector<std::wstring>& texts) {
  CVariantArray* list = CVariantArray::CreateObject();
  for (const std::wstring& t : texts) {
    VARIANT v = text_value(t);
    EXPECT_EQ(S_OK, list->Add(v));
    // The string is freed as soon as Add returns, yet the tests read it later, so the list has to
    // hold its own copy.
    VariantClear(&v);
  }
  IQVVariantArray* out = nullptr;
  // This raises the count from zero to one. The caller's single Release therefore destroys the
  // list, and no AddRef is needed here.
  EXPECT_EQ(S_OK, list->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(&out)));
  return out;
}

IQVVariantNumArray* number_list(const std::vector<double>& numbers) {
  CVariantNumArray* list = CVariantNumArray::CreateObject();
  // A VT_R8 VARIANT holds its value inline, so nothing has to be cleared after Add.
  for (double d : numbers) EXPECT_EQ(S_OK, list->Add(number_value(d)));
  IQVVariantNumArray* out = nullptr;
  EXPECT_EQ(S_OK, list->QueryInterface(IID_IQVVariantNumArray, reinterpret_cast<void**>(&out)));
  return out;
}

// Starts with a null string, so a call that writes nothing shows up as "(untouched)" instead of
// looking like a real item. The string that get_Item hands out belongs to the caller and is freed
// here; SysFreeString accepts null.
std::wstring item_text(IQVVariantArray* list, VARIANT index, HRESULT* hr = nullptr) {
  BSTR out = nullptr;
  const HRESULT got = list->get_Item(index, &out);
  if (hr != nullptr) *hr = got;
  std::wstring s = out == nullptr ? L"(untouched)" : qv::bstr_to_wstring(out);
  SysFreeString(out);
  return s;
}

TEST(VariantArray, CountStartsAtZeroAndTheFirstQueryGivesTheOnlyReference) {
  CVariantArray* list = CVariantArray::CreateObject();
  EXPECT_EQ(0u, list->refCount);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, list->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(1u, list->refCount);
  void* out = nullptr;
  for (const IID* iid : {&IID_IDispatch, &IID_IQVVariantArray}) {
    ASSERT_EQ(S_OK, unknown->QueryInterface(*iid, &out));
    // The interfaces asked for share one pointer value with IUnknown, so the result can be
    // compared directly.
    EXPECT_EQ(static_cast<void*>(unknown), out);
    // Each successful query adds a reference. Dropping it at once keeps the count at one, which
    // the final Release relies on to reach zero.
    unknown->Release();
  }
  // A non-null start value makes the null check below prove that a refused query clears the
  // output.
  out = &out;
  EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(IID_IQVVariantNumArray, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, unknown->Release());

  CVariantNumArray* numbers = CVariantNumArray::CreateObject();
  EXPECT_EQ(0u, numbers->refCount);
  ASSERT_EQ(S_OK, numbers->QueryInterface(IID_IQVVariantNumArray, &out));
  EXPECT_EQ(E_NOINTERFACE, numbers->QueryInterface(IID_IQVVariantArray, &out));
  // The refused query above must not have added a reference, or this Release would return 1
  // instead of 0.
  EXPECT_EQ(0u, numbers->Release());
}

TEST(VariantArray, ItemsAreNumberedFromOneAndOutsideLeavesTheOutputAlone) {
  IQVVariantArray* list = text_list({L"alpha", L"beta", L"gamma"});
  LONG count = 0;
  ASSERT_EQ(S_OK, list->get_Count(&count));
  EXPECT_EQ(3, count);
  EXPECT_TRUE(item_text(list, long_value(1)) == L"alpha");
  EXPECT_TRUE(item_text(list, long_value(3)) == L"gamma");
  // With three items the valid numbers are 1 to 3, so these are one below, one above and a
  // negative. The call still succeeds; a caller can tell a miss only by its unchanged output.
  // E_FAIL as the start value shows that S_OK really came from get_Item.
  for (LONG outside : {0, 4, -1}) {
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(item_text(list, long_value(outside), &hr) == L"(untouched)") << outside;
    EXPECT_EQ(S_OK, hr);
  }
  EXPECT_EQ(E_POINTER, list->get_Item(long_value(1), nullptr));
  EXPECT_EQ(E_POINTER, list->get_Count(nullptr));
  list->Release();

  IQVVariantNumArray* numbers = number_list({0.5, 1.5});
  // A value that is not in the list, so an untouched output can be told from a stored number.
  double d = -7;
  ASSERT_EQ(S_OK, numbers->get_Item(long_value(2), &d));
  EXPECT_EQ(1.5, d);
  d = -7;
  EXPECT_EQ(S_OK, numbers->get_Item(long_value(3), &d));
  EXPECT_EQ(-7, d);
  numbers->Release();
}

TEST(VariantArray, IndexOfOtherKindsIsConverted) {
  IQVVariantArray* list = text_list({L"one", L"two", L"three"});
  // Text made of digits is converted to a number, so "2" selects the second item.
  VARIANT two_text = text_value(L"2");
  EXPECT_TRUE(item_text(list, two_text) == L"two");
  VariantClear(&two_text);
  EXPECT_TRUE(item_text(list, number_value(2.0)) == L"two");
  EXPECT_TRUE(item_text(list, number_value(2.5)) == L"two");  // ties to even
  // 2.6 gives 3, which shows that a fractional index is rounded and not cut off to 2.
  EXPECT_TRUE(item_text(list, number_value(2.6)) == L"three");
  VARIANT short_index;
  VariantInit(&short_index);
  short_index.vt = VT_I2;
  short_index.iVal = 1;
  EXPECT_TRUE(item_text(list, short_index) == L"one");

  // Kinds that do not convert answer the conversion's failure.
  HRESULT hr = S_OK;
  VARIANT word = text_value(L"two");
  EXPECT_TRUE(item_text(list, word, &hr) == L"(untouched)");
  EXPECT_EQ(DISP_E_TYPEMISMATCH, hr);
  VariantClear(&word);
  // 1e12 is beyond the largest LONG, 2147483647, so the conversion reports an overflow before any
  // range check on the list.
  EXPECT_TRUE(item_text(list, number_value(1e12), &hr) == L"(untouched)");
  EXPECT_EQ(DISP_E_OVERFLOW, hr);
  VARIANT null_index;
  VariantInit(&null_index);
  null_index.vt = VT_NULL;
  item_text(list, null_index, &hr);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, hr);
  list->Release();
}

TEST(VariantArray, ItemByRefPassesTheIndexOn) {
  IQVVariantArray* list = text_list({L"a", L"b"});
  VARIANT index = long_value(2);
  BSTR out = nullptr;
  ASSERT_EQ(S_OK, list->ItemByRef(&index, &out));
  EXPECT_TRUE(qv::bstr_to_wstring(out) == L"b");
  SysFreeString(out);
  // A null index pointer is refused as E_POINTER, unlike a number outside the list, which get_Item
  // answers with S_OK.
  EXPECT_EQ(E_POINTER, list->ItemByRef(nullptr, &out));
  EXPECT_EQ(E_POINTER, list->ItemByRef(&index, nullptr));
  list->Release();

  IQVVariantNumArray* numbers = number_list({4.0});
  double d = 0;
  EXPECT_EQ(E_POINTER, numbers->ItemByRef(nullptr, &d));
  index = long_value(1);
  ASSERT_EQ(S_OK, numbers->ItemByRef(&index, &d));
  EXPECT_EQ(4.0, d);
  numbers->Release();
}

TEST(VariantArray, AddTakesOnlyItsOwnKind) {
  CVariantArray* texts = CVariantArray::CreateObject();
  CVariantNumArray* numbers = CVariantNumArray::CreateObject();
  EXPECT_EQ(E_INVALIDARG, texts->Add(long_value(1)));
  // Add does not convert: a long is refused even by the number list, although the same kind is
  // accepted as an index. Only VT_BSTR goes into the text list and VT_R8 into the number list.
  EXPECT_EQ(E_INVALIDARG, numbers->Add(long_value(1)));
  EXPECT_EQ(E_INVALIDARG, texts->Add(number_value(1.0)));
  VARIANT t = text_value(L"x");
  EXPECT_EQ(E_INVALIDARG, numbers->Add(t));
  VariantClear(&t);
  LONG count = -1;
  ASSERT_EQ(S_OK, texts->get_Count(&count));
  EXPECT_EQ(0, count);
  ASSERT_EQ(S_OK, numbers->get_Count(&count));
  EXPECT_EQ(0, count);
  // Nothing has taken a reference yet, so AddRef lifts the count to one first and Release then
  // destroys the list.
  texts->AddRef();
  texts->Release();
  numbers->AddRef();
  numbers->Release();
}

TEST(VariantArray, EnumeratorKeepsTheItemsOfItsMoment) {
  CVariantArray* list = CVariantArray::CreateObject();
  list->AddRef();
  VARIANT v = text_value(L"first");
  list->Add(v);
  VariantClear(&v);
  IUnknown* unknown = nullptr;
  // The enumerator is made while the list holds only "first"; the text added afterwards must not
  // appear in it.
  ASSERT_EQ(S_OK, list->get__NewEnum(&unknown));
  v = text_value(L"second");
  list->Add(v);
  VariantClear(&v);

  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
  // The enumerator stays alive through the reference held by items, so the first one can go.
  unknown->Release();
  VARIANT got[3];
  for (VARIANT& g : got) VariantInit(&g);
  ULONG fetched = 0;
  // Three items are asked for and one is there, so Next fills one slot, sets fetched to 1 and
  // answers S_FALSE.
  EXPECT_EQ(S_FALSE, items->Next(3, got, &fetched));
  ASSERT_EQ(1u, fetched);
  ASSERT_EQ(VT_BSTR, got[0].vt);
  EXPECT_TRUE(qv::bstr_to_wstring(got[0].bstrVal) == L"first");
  // The slots that Next did not fill are still empty, and clearing an empty VARIANT does nothing,
  // so the whole array can be cleared.
  for (VARIANT& g : got) VariantClear(&g);
  items->Release();

  EXPECT_EQ(E_POINTER, list->get__NewEnum(nullptr));
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(2, count);
  list->Release();
}

TEST(VariantArray, ClearEmptiesTheList) {
  CVariantNumArray* numbers = CVariantNumArray::CreateObject();
  numbers->AddRef();
  numbers->Add(number_value(1));
  numbers->Add(number_value(2));
  numbers->Clear();
  LONG count = -1;
  numbers->get_Count(&count);
  EXPECT_EQ(0, count);
  numbers->Add(number_value(3));
  double d = 0;
  // Numbering starts again after Clear: the value 3 is now item 1.
  numbers->get_Item(long_value(1), &d);
  EXPECT_EQ(3.0, d);
  numbers->Release();
}

// A list that cannot grow answers E_OUTOFMEMORY and keeps its items;
// nothing is thrown to the producer.
TEST(VariantArray, AnAddWithoutMemoryLeavesTheListAsItWas) {
  CVariantNumArray* numbers = CVariantNumArray::CreateObject();
  numbers->AddRef();
  ASSERT_EQ(S_OK, numbers->Add(number_value(1)));
  // Makes the next Add run into a failed allocation. The list already holds one item, so the
  // checks below can show that it survives.
  allocfault::FailAfter(0);
  EXPECT_EQ(E_OUTOFMEMORY, numbers->Add(number_value(2)));
  // Confirms that the injected failure was reached, so the error code above has the expected
  // cause.
  EXPECT_TRUE(allocfault::Hit());
  LONG count = -1;
  numbers->get_Count(&count);
  EXPECT_EQ(1, count);
  double d = 0;
  numbers->get_Item(long_value(1), &d);
  EXPECT_EQ(1.0, d);
  numbers->Release();

  CVariantArray* texts = CVariantArray::CreateObject();
  texts->AddRef();
  allocfault::FailAfter(0);
  EXPECT_EQ(E_OUTOFMEMORY, texts->AddText(L"a"));
  texts->get_Count(&count);
  EXPECT_EQ(0, count);
  texts->Release();
}

TEST(VariantArray, ListsCountInTheModulesLiveObjects) {
  const long before = PostObjectCount();
  IQVVariantArray* texts = text_list({L"a"});
  IQVVariantNumArray* numbers = number_list({1.0});
  // Each list adds one to the module's count while it lives. Comparing with the count at the start
  // keeps the test independent of other live objects.
  EXPECT_EQ(before + 2, PostObjectCount());
  texts->Release();
  numbers->Release();
  EXPECT_EQ(before, PostObjectCount());
}

TEST(VariantArray, DispatchReachesTheListsThroughThePostTypeLibrary) {
  // Registration has to come first, because the name lookup and Invoke below get their
  // descriptions from the type library.
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  IQVVariantArray* texts = text_list({L"a", L"b", L"c"});
  OLECHAR name[] = u"get_Count";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, texts->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
  // The fixed ids are part of the contract: 9 is the count, and 7 is the item in both the text and
  // the number list.
  EXPECT_EQ(9, id);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(S_OK, texts->Invoke(9, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(3, result.lVal);
  VARIANT index = text_value(L"2");
  // The argument list only points at index and does not copy it, so index must stay alive until
  // Invoke returns.
  DISPPARAMS one{&index, nullptr, 1, 0};
  ASSERT_EQ(S_OK, texts->Invoke(7, IID_IUnknown, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_TRUE(qv::bstr_to_wstring(result.bstrVal) == L"b");
  VariantClear(&result);
  VariantClear(&index);
  texts->Release();

  IQVVariantNumArray* numbers = number_list({0.25, 0.5});
  // The argument list built above still points at this variable, so the new value is what the
  // second Invoke receives. The old text was cleared before, so overwriting it loses nothing.
  index = long_value(2);
  ASSERT_EQ(S_OK, numbers->Invoke(7, IID_IUnknown, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr));
  EXPECT_EQ(VT_R8, result.vt);
  EXPECT_EQ(0.5, result.dblVal);
  numbers->Release();
}

}  // namespace
