// Parameter collections: positions, names, the enumerator's own copy, and
// the parameter objects they hold (the set's own) against the copies that
// lookups hand out.
#include "loaded_cube.h"

namespace {

using ParamCollection = viewertest::LoadedCube;
using namespace paramclients;

// An integer variant owns no memory, so the callers need not clear it.
VARIANT index_of(LONG position) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = position;
  return v;
}

TEST_F(ParamCollection, PositionsCountFromOneAndTextsAreNames) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetCatalogue(list.out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(list->Count(&count), S_OK);
  // The enumerator's order is the reference for the positions: position 1 must be all[0] and
  // position count the last item.
  const auto all = parameters_of(list.get());
  struct Case {
    LONG position;
    bool found;
  } cases[] = {{0, false}, {1, true}, {count, true}, {count + 1, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // The fake non-null pointer shows that Item itself writes null for a missing position; its
    // result is S_OK either way, so callers have to test the pointer.
    IUnknown* item = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(list->Item(index_of(c.position), &item), S_OK);
    EXPECT_EQ(item != nullptr, c.found);
    if (item == nullptr) continue;
    // The reference that Item hands out belongs to the caller, so it is taken over here rather
    // than added to.
    auto p = qv::ComPtr<IUnknown>::attach(item).as<IVisualizationParameter>();
    const size_t at = static_cast<size_t>(c.position - 1);
    EXPECT_EQ(p.get(), all[at].get());
  }
  // A digit string is a name, and parameters answer no name.
  qv::Variant text;
  text->vt = VT_BSTR;
  text->bstrVal = SysAllocString(u"1");
  IUnknown* item = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(list->Item(*text.get(), &item), S_OK);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(list->Item2(index_of(1), nullptr), E_POINTER);
  EXPECT_EQ(list->Count(nullptr), E_POINTER);
}

TEST_F(ParamCollection, TheEnumeratorOutlivesItsCollection) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetVectorParameters(list.out()), S_OK);
  LONG count = 0;
  list->Count(&count);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(list->_NewEnum(&unknown), S_OK);
  auto e = qv::ComPtr<IUnknown>::attach(unknown).as<IEnumVARIANT>();
  ASSERT_TRUE(e);
  // The collection is let go before the first Next, so the items can only come from what the
  // enumerator holds itself.
  list.reset();
  // One slot more than there are items makes Next run out: it returns S_FALSE and still delivers
  // all of them, with the true number in fetched.
  std::vector<VARIANT> items(static_cast<size_t>(count) + 1);
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(static_cast<ULONG>(items.size()), items.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, static_cast<ULONG>(count));
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(items[i].vt, VT_DISPATCH);
    // Each delivered item carries its own reference, which the caller must release; the spare slot
    // was never filled.
    VariantClear(&items[i]);
  }
}

TEST_F(ParamCollection, ItemsAreTheSetsObjectsAndLookupsHandOutCopies) {
  qv::ComPtr<IParamCollection> list;
  ASSERT_EQ(set_->GetParameters(list.out()), S_OK);
  ParamPtr own;
  // The object is picked out of the list rather than looked up by identifier, because a lookup
  // would give a copy and the change below would not reach the set.
  for (const auto& p : parameters_of(list.get()))
    if (text_of(p, &IVisualizationParameter::GetGUID) == viewertest::kVx) own = p;
  ASSERT_TRUE(own);
  VARIANT_BOOL hidden = -9;
  ASSERT_EQ(own->SetHidden(1), S_OK);
  ASSERT_EQ(set_->GetHiddenByGUID(bstr(viewertest::kVx).get(), &hidden), S_OK);
  EXPECT_EQ(hidden, 1);
  ParamPtr copy;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(viewertest::kVx).get(), copy.out()), S_OK);
  ASSERT_EQ(copy->SetHidden(0), S_OK);
  // The set still reports 1 after the copy was changed to 0. A client that wants to change the set
  // has to go through the items of a collection.
  set_->GetHiddenByGUID(bstr(viewertest::kVx).get(), &hidden);
  EXPECT_EQ(hidden, 1);  // the copy's flag is its own
  // Unknown identifiers: S_FALSE, the hidden answer 1.
  hidden = 0;
  // The variable was set to 0 first, so the 1 must have been written by the call although it
  // reports S_FALSE.
  EXPECT_EQ(set_->GetHiddenByGUID(bstr(L"00000000-0000-0000-0000-000000000000").get(), &hidden), S_FALSE);
  EXPECT_EQ(hidden, 1);
  // Lookups of clients do not translate: the old Velocity identifier is the
  // catalogue's scalar row, not the vector.
  ParamPtr scalar;
  ASSERT_EQ(set_->GetParameterByGUID(bstr(L"BBB6B2F8-15C9-4015-B560-EA33C2C9116B").get(), scalar.out()), S_OK);
  EXPECT_EQ(text_of(scalar, &IVisualizationParameter::GetName), L"Velocity");
  qv::ComPtr<IParamCollection> vectors;
  ASSERT_EQ(set_->GetVectorParameters(vectors.out()), S_OK);
  for (const auto& v : parameters_of(vectors.get()))
    EXPECT_NE(text_of(v, &IVisualizationParameter::GetGUID), L"BBB6B2F8-15C9-4015-B560-EA33C2C9116B");
}

TEST_F(ParamCollection, FlagsOfAParameterAndTheirIndexRange) {
  ParamPtr vx;
  ASSERT_EQ(set_->GetParameterByID(6, vx.out()), S_OK);
  // Valid indices run from 0 to 31. Just outside, at -1 and 32, the call returns S_FALSE and still
  // writes 0, which the starting value of -9 makes visible.
  struct Case {
    LONG index;
    VARIANT_BOOL value;
    HRESULT result;
  } cases[] = {{-1, 0, S_FALSE}, {0, 1, S_OK},  {1, 0, S_OK},  {2, 1, S_OK},   {9, 1, S_OK},
               {14, 0, S_OK},    {18, 1, S_OK}, {21, 1, S_OK}, {31, 0, S_OK},  {32, 0, S_FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    VARIANT_BOOL value = -9;
    EXPECT_EQ(vx->GetFlag(c.index, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(vx->GetFlag(0, nullptr), E_POINTER);
  LONG visible = 0, index = -1;
  ASSERT_EQ(set_->GetVisibleCount(&visible), S_OK);
  // The lookup of index 0 below makes sense only if at least one parameter is visible.
  ASSERT_GT(visible, 0);
  qv::Bstr first;
  // Visible indices count from 0, unlike collection positions. Index and identifier must lead back
  // to each other, and the count itself is the first index past the end.
  ASSERT_EQ(set_->GetVisibleGUID(0, first.out()), S_OK);
  ASSERT_EQ(set_->GetVisibleIndex(first.get(), &index), S_OK);
  EXPECT_EQ(index, 0);
  qv::Bstr past;
  EXPECT_EQ(set_->GetVisibleGUID(visible, past.out()), S_FALSE);
}

TEST_F(ParamCollection, AllParametersAreTheCatalogueWithoutDiagnosticsThenTheFractions) {
  qv::ComPtr<IParamCollection> catalogue, all;
  ASSERT_EQ(set_->GetCatalogue(catalogue.out()), S_OK);
  ASSERT_EQ(set_->GetAllParameters(all.out()), S_OK);
  size_t kept = 0;
  // A parameter is kept if neither flag 10 nor flag 23 is set. The condition adds 0 or 1 to the
  // count, and an answer that was never written stays -9 and so counts as set.
  for (const auto& p : parameters_of(catalogue.get())) kept += !flag_of(p.get(), 10) && !flag_of(p.get(), 23);
  const auto items = parameters_of(all.get());
  // The 20 extra items have the ids 27 to 46. The size is asserted because the loops below index
  // up to kept + 19.
  ASSERT_EQ(items.size(), kept + 20);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(id_of(items[kept + i].get()), static_cast<LONG>(27 + i));
  for (size_t i = 0; i < kept; ++i) EXPECT_EQ(flag_of(items[i].get(), 10), 0);
}

TEST_F(ParamCollection, MethodsAnswerThroughDispatchByName) {
  ParamPtr vx;
  ASSERT_EQ(set_->GetParameterByID(6, vx.out()), S_OK);
  IDispatch* d = vx.get();
  char16_t name[] = u"GetMinMax";
  LPOLESTR names[1] = {name};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), S_OK);
  double lo = 0, hi = 0;
  // Dispatch passes arguments in reverse, so for the minimum and maximum the slot args[0] holds
  // the address of hi and args[1] that of lo.
  VARIANT args[2];  // last argument first
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // The variants only point at the local doubles: the method writes its results through them, and
  // there is nothing to clear afterwards.
  args[0].vt = args[1].vt = VT_R8 | VT_BYREF;
  args[0].pdblVal = &hi;
  args[1].pdblVal = &lo;
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(d->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  // The two limits differ, so arguments passed in the wrong order would fail here.
  EXPECT_NEAR(lo, -2.625, 1e-12);
  EXPECT_NEAR(hi, -0.375, 1e-12);
}

}  // namespace
