/*
 * Drives the reference list of a post plot through a small feature that notes the list's size
 * whenever its change hook runs. The helper add puts new items in the list, which takes over their
 * creator's reference, so item counts can be compared with exact numbers. The noted sizes tell
 * both how often the hook ran and what the list held at that moment. Entities bound to the items
 * count their own references and so show when a binding is dropped. The tests cover lookup,
 * removal, streaming, copying, growth, interface pointers and late-bound calls.
 */
#include "post/plots/CQVPostRefPlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/hex_bytes.h"
#include "post/plots/CVariantArray.h"
#include "postapi/IQVPostRefPlot.h"
#include "post/register_post_typelib.h"
#include "post/plots/record_bytes.h"

using qvtest::hex_text;
using qvtest::RecordBytes;

namespace {

// A host entity that counts its references.
struct FakeEntity : IUnknown {
  // Starts at 0, so a test calls AddRef before each SetBoundEntity, which takes over that count
  // and adds none of its own.
  int refs = 0;
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes: the entity is a local of the test, which reads refs after the last release.
  ULONG Release() override { return --refs; }
};

// A feature over the reference list, with IQVPostRefPlot as its main
// interface, that notes the list's size at each call of its hook.
class CTestRefPlot : public CQVPostRefPlot, public CPostDispatch<IQVPostRefPlot> {
 public:
  using MainInterface = IQVPostRefPlot;
  // Main entries answer with the IQVPostRefPlot pointer of the object, the Primary entry with a
  // different pointer to the same object. Both share one reference count.
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  // The feature's own copy: the list's, keeping the hook's record.
  CTestRefPlot& operator=(const CTestRefPlot& source) {
    // The record in sizes is left out, so that after a copy it shows only the hook calls made on
    // the target.
    CQVPostRefPlot::operator=(source);
    return *this;
  }

  // The size is read inside the hook, which makes the order visible: a noted 2 after a removal
  // from three means that the item was gone before the call.
  void OnReferencesChanged() override { sizes.push_back(references.GetSize()); }

  std::vector<int32_t> sizes;  // the list's size at each call of the hook
};

// Owns the feature's first reference and gives it back through the main interface, which destroys
// the feature and its list unless something else still holds it. Entities bound to its items have
// to be declared before it, so that they outlive it.
struct Plot {
  CTestRefPlot* plot = CreatePostFeature<CTestRefPlot>();
  ~Plot() { plot->GetMainUnknown()->Release(); }
  CTestRefPlot* operator->() const { return plot; }
};

// Appends a new item without running the hook. The list owns the item's only count, so the
// returned pointer is borrowed and stays valid just as long as the item is in the list. An empty
// key is replaced by one made from the name: "A" gets "key-A".
CRefItem* add(CQVPostRefPlot& plot, const std::wstring& name, const std::wstring& key = L"",
              int32_t type = qvRefFace) {
  CRefItem* item = CRefItem::CreateObject();
  item->displayName = name;
  item->entityKey = key.empty() ? L"key-" + name : key;
  item->refType = type;
  plot.references.Add(item);
  return item;
}

std::vector<std::wstring> names_of(const CQVPostRefPlot& plot) {
  std::vector<std::wstring> names;
  for (int32_t i = 0; i < plot.references.GetSize(); ++i) names.push_back(plot.references[i]->displayName);
  return names;
}

// The pointer a reference gives as its identity.
IUnknown* identity(CRefItem* item) {
  IUnknown* unknown = nullptr;
  item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  unknown->Release();
  return unknown;
}

TEST(RefPlot, GetReferenceByNameIgnoresCaseAndTakesTheFirstMatch) {
  Plot p;
  qv::Bstr wanted(L"INLET face");
  // A non-null address that is never followed; it shows that a miss sets the caller's pointer to
  // null.
  IUnknown* found = reinterpret_cast<IUnknown*>(&found);
  EXPECT_EQ(S_FALSE, p->GetReferenceByName(wanted.get(), &found));
  EXPECT_EQ(nullptr, found);

  add(*p.plot, L"Outlet");
  CRefItem* first = add(*p.plot, L"Inlet Face", L"a");
  add(*p.plot, L"inlet face", L"b");
  // The items at index 1 and 2 both match when case is ignored, and the lower index wins.
  ASSERT_EQ(S_OK, p->GetReferenceByName(wanted.get(), &found));
  EXPECT_EQ(identity(first), found);
  EXPECT_EQ(2u, first->refCount);  // the caller's count
  found->Release();

  qv::Bstr missing(L"Wall");
  found = reinterpret_cast<IUnknown*>(&found);
  EXPECT_EQ(S_FALSE, p->GetReferenceByName(missing.get(), &found));
  EXPECT_EQ(nullptr, found);
  EXPECT_EQ(E_POINTER, p->GetReferenceByName(wanted.get(), nullptr));
}

TEST(RefPlot, GetReferenceAnswersOnlyIndexesInsideTheList) {
  Plot p;
  IUnknown* found = reinterpret_cast<IUnknown*>(&found);
  EXPECT_EQ(S_FALSE, p->GetReference(0, &found));
  EXPECT_EQ(nullptr, found);
  add(*p.plot, L"A");
  CRefItem* b = add(*p.plot, L"B");
  // With two items, -1 and 2 are the nearest indexes on either side of the valid 0 and 1.
  for (LONG outside : {-1, 2}) {
    found = reinterpret_cast<IUnknown*>(&found);
    EXPECT_EQ(S_FALSE, p->GetReference(outside, &found)) << outside;
    EXPECT_EQ(nullptr, found);
  }
  ASSERT_EQ(S_OK, p->GetReference(1, &found));
  EXPECT_EQ(identity(b), found);
  found->Release();
  EXPECT_EQ(E_POINTER, p->GetReference(0, nullptr));

  // A plane reference is handed out as its plane interface.
  CRefItemEx* ex = CRefItemEx::CreateObject();
  // The list takes over the creator's reference here as well, so the test must not release ex
  // itself.
  p->references.Add(ex);
  ASSERT_EQ(S_OK, p->GetReference(2, &found));
  EXPECT_EQ(static_cast<IUnknown*>(ex->GetPlaneInterface()), found);
  found->Release();
}

TEST(RefPlot, RemoveReferenceShiftsTheRestAndCallsTheHookOnce) {
  Plot p;
  CRefItem* a = add(*p.plot, L"A");
  add(*p.plot, L"B");
  add(*p.plot, L"C");
  a->AddRef();  // kept to see its count
  VARIANT_BOOL removed = -1;
  ASSERT_EQ(S_OK, p->RemoveReference(0, &removed));
  EXPECT_EQ(VARIANT_TRUE, removed);  // an automation true, not 1
  EXPECT_EQ((std::vector<std::wstring>{L"B", L"C"}), names_of(*p.plot));
  EXPECT_EQ(std::vector<int32_t>{2}, p->sizes);
  EXPECT_EQ(1u, a->refCount);  // the list's count is gone
  a->Release();

  // Preset to a nonzero value, so the 0 below proves that a miss writes the flag.
  removed = -1;
  // Index 2 was valid before the removal; now that two items are left it is just past the end.
  EXPECT_EQ(S_FALSE, p->RemoveReference(2, &removed));
  EXPECT_EQ(0, removed);
  EXPECT_EQ(S_FALSE, p->RemoveReference(-1, &removed));
  EXPECT_EQ(E_POINTER, p->RemoveReference(0, nullptr));
  // Still the single entry from the successful removal: neither the misses nor the null pointer
  // ran the hook.
  EXPECT_EQ(1u, p->sizes.size());
}

TEST(RefPlot, RemoveReferenceByNameReportsAMissThroughItsFlag) {
  Plot p;
  add(*p.plot, L"Lid");
  add(*p.plot, L"LID", L"second");
  qv::Bstr name(L"lid");
  VARIANT_BOOL removed = 0;
  ASSERT_EQ(S_OK, p->RemoveReferenceByName(name.get(), &removed));
  EXPECT_EQ(VARIANT_TRUE, removed);
  ASSERT_EQ(1, p->references.GetSize());
  // Both names match, but only the first item goes; the one with the key "second" stays.
  EXPECT_TRUE(p->references[0]->entityKey == L"second");
  EXPECT_EQ(std::vector<int32_t>{1}, p->sizes);

  qv::Bstr other(L"Base");
  removed = -1;
  // A miss by name returns S_OK and shows only in the flag, while a miss by index returns S_FALSE.
  // Callers have to check the flag here.
  EXPECT_EQ(S_OK, p->RemoveReferenceByName(other.get(), &removed));
  EXPECT_EQ(0, removed);
  EXPECT_EQ(1u, p->sizes.size());
  EXPECT_EQ(E_POINTER, p->RemoveReferenceByName(name.get(), nullptr));
}

TEST(RefPlot, RemoveAllReferencesCallsTheHookOnlyForAListThatHeldAny) {
  Plot p;
  ASSERT_EQ(S_OK, p->RemoveAllReferences());
  EXPECT_TRUE(p->sizes.empty());

  FakeEntity entity;
  for (const wchar_t* name : {L"A", L"B", L"C"}) {
    CRefItem* item = add(*p.plot, name);
    // One count for each of the three items, so the entity reaches 3 and must come back to 0.
    entity.AddRef();
    item->SetBoundEntity(&entity);
  }
  ASSERT_EQ(S_OK, p->RemoveAllReferences());
  EXPECT_EQ(std::vector<int32_t>{0}, p->sizes);  // once, after all were released
  EXPECT_EQ(0, entity.refs);
  // Clearing the list frees its storage too, instead of keeping it for later items.
  EXPECT_EQ(0u, p->references.GetCapacity());
}

TEST(RefPlot, ReferenceNamesAreANewListInOrder) {
  Plot p;
  IUnknown* names = reinterpret_cast<IUnknown*>(&names);
  ASSERT_EQ(S_OK, p->get_ReferenceNames(&names));
  ASSERT_NE(nullptr, names);
  IQVVariantArray* list = nullptr;
  ASSERT_EQ(S_OK, names->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(&list)));
  // The pointer handed out is already the array's own interface, not some inner part of it.
  EXPECT_EQ(static_cast<IUnknown*>(list), names);
  LONG count = -1;
  ASSERT_EQ(S_OK, list->get_Count(&count));
  EXPECT_EQ(0, count);
  list->Release();
  EXPECT_EQ(0u, names->Release());  // the caller held the only count

  add(*p.plot, L"First");
  add(*p.plot, L"Second");
  ASSERT_EQ(S_OK, p->get_ReferenceNames(&names));
  ASSERT_EQ(S_OK, names->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(&list)));
  // The query added a count of its own, so the array lives on through list after this release.
  names->Release();
  list->get_Count(&count);
  EXPECT_EQ(2, count);
  // The array counts from 1, unlike GetReference, which counts from 0.
  for (LONG i = 1; i <= 2; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, list->get_Item(index, &name));
    EXPECT_TRUE(qv::bstr_to_wstring(name) == (i == 1 ? L"First" : L"Second"));
    SysFreeString(name);
  }
  list->Release();
  EXPECT_EQ(E_POINTER, p->get_ReferenceNames(nullptr));
}

TEST(RefPlot, FirstReferenceCountAndTypeOfTheList) {
  Plot p;
  LONG type = 77;
  EXPECT_EQ(S_FALSE, p->get_FirstReferenceType(&type));
  // On an empty list the type is left as it was, while the reference below is set to null. A
  // caller must not use the type after S_FALSE.
  EXPECT_EQ(77, type);
  IUnknown* first = reinterpret_cast<IUnknown*>(&first);
  EXPECT_EQ(S_FALSE, p->get_FirstReference(&first));
  EXPECT_EQ(nullptr, first);
  LONG count = -1;
  ASSERT_EQ(S_OK, p->get_ReferenceCount(&count));
  EXPECT_EQ(0, count);

  CRefItem* body = add(*p.plot, L"Body1", L"Body1", qvRefSolidBody);
  add(*p.plot, L"Face<2>");
  ASSERT_EQ(S_OK, p->get_FirstReferenceType(&type));
  EXPECT_EQ(qvRefSolidBody, type);
  ASSERT_EQ(S_OK, p->get_FirstReference(&first));
  EXPECT_EQ(identity(body), first);
  first->Release();
  p->get_ReferenceCount(&count);
  EXPECT_EQ(2, count);
  EXPECT_EQ(E_POINTER, p->get_FirstReferenceType(nullptr));
  EXPECT_EQ(E_POINTER, p->get_FirstReference(nullptr));
  EXPECT_EQ(E_POINTER, p->get_ReferenceCount(nullptr));
}

TEST(RefPlot, ReferenceIdsAreTheKeysInListOrder) {
  Plot p;
  VARIANT ids;
  VariantInit(&ids);
  ASSERT_EQ(S_OK, p->GetReferences(&ids));
  ASSERT_EQ(VT_ARRAY | VT_BSTR, ids.vt);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(ids.parray, 1, &lo);
  SafeArrayGetUBound(ids.parray, 1, &hi);
  // An empty list still gives a valid array; its upper bound is one below its lower bound, which
  // makes zero elements.
  EXPECT_EQ(-1, hi - lo);
  VariantClear(&ids);

  add(*p.plot, L"A", L"{AAA}");
  add(*p.plot, L"B", L"{BBB}");
  ASSERT_EQ(S_OK, p->GetReferences(&ids));
  SafeArrayGetUBound(ids.parray, 1, &hi);
  EXPECT_EQ(1, hi);
  for (LONG i = 0; i < 2; ++i) {
    BSTR id = nullptr;
    // The element comes back as a copy, so it is freed here, apart from the array that
    // VariantClear frees below.
    ASSERT_EQ(S_OK, SafeArrayGetElement(ids.parray, &i, &id));
    EXPECT_TRUE(qv::bstr_to_wstring(id) == (i == 0 ? L"{AAA}" : L"{BBB}"));
    SysFreeString(id);
  }
  VariantClear(&ids);
  EXPECT_EQ(E_POINTER, p->GetReferences(nullptr));
}

TEST(RefPlot, FindByIdIgnoresCaseAndAddsNoCount) {
  Plot p;
  add(*p.plot, L"A", L"{ab-01}");
  CRefItem* second = add(*p.plot, L"B", L"{AB-02}");
  add(*p.plot, L"C", L"{ab-02}");
  CRefItem* found = nullptr;
  // The wanted key differs from the second item's only in case. The third item matches too but
  // comes later in the list.
  ASSERT_EQ(1, p->references.FindById(L"{Ab-02}", &found));
  EXPECT_EQ(second, found);
  // The pointer found is borrowed and must not be released, unlike those handed out by
  // GetReference and GetReferenceByName.
  EXPECT_EQ(1u, second->refCount);
  found = nullptr;
  EXPECT_EQ(0, p->references.FindById(L"{ab-03}", &found));
  EXPECT_EQ(nullptr, found);
}

TEST(RefPlot, ListStoresItsCountThenEachReferenceInOrder) {
  Plot p;
  add(*p.plot, L"Face<1>", L"K1", qvRefFace)->tag = 1;
  add(*p.plot, L"Body", L"Body", qvRefSolidBody)->number = 4;
  std::vector<uint8_t> bytes;
  {
    // An archive built on the vector writes into it. Its scope ends before the bytes are compared.
    CArchive ar(bytes);
    p->references.Serialize(ar);
  }
  RecordBytes expected;
  // The count comes first, then each item as its own full stream: schema, key, number, name, type,
  // tag. Number and tag are 0 where the test did not set them.
  expected.i32(2);
  expected.i32(302).text("K1").i32(0).text("Face<1>").i32(qvRefFace).i32(1);
  expected.i32(302).text("Body").i32(4).text("Body").i32(qvRefSolidBody).i32(0);
  EXPECT_EQ(hex_text(expected.bytes), hex_text(bytes));

  // Loading releases what the list held, keeps the stored order, and the
  // loaded references are unbound.
  Plot q;
  FakeEntity entity;
  CRefItem* old = add(*q.plot, L"Old");
  entity.AddRef();
  old->SetBoundEntity(&entity);
  CArchive in{std::span<const uint8_t>(bytes)};
  q->references.Serialize(in);
  EXPECT_EQ(0u, in.GetBytesLeft());
  EXPECT_EQ(0, entity.refs);
  EXPECT_EQ((std::vector<std::wstring>{L"Face<1>", L"Body"}), names_of(*q.plot));
  EXPECT_FALSE(q->references[0]->IsBound());
  // The loaded item has just one count, the list's own.
  EXPECT_EQ(1u, q->references[1]->refCount);
  // Loading replaced an item and added two, yet it does not run the hook; code that depends on the
  // hook has to be told of a load in another way.
  EXPECT_TRUE(q->sizes.empty());
}

TEST(RefPlot, PlaneReferencesAreStoredInThePlainFormTheLoaderReads) {
  Plot p;
  CRefItemEx* ex = CRefItemEx::CreateObject();
  ex->displayName = L"Plane1";
  ex->entityKey = L"P1";
  ex->refType = qvRefPlane;
  // Set to a value that the plain form has no place for: the offset does not go into the list's
  // stream.
  ex->offset = 3.0;
  p->references.Add(ex);
  // A second item shows that reading stays in step. If the plane wrote its thirteen doubles, the
  // loader would take them for other fields and this item would come out wrong.
  add(*p.plot, L"Face<1>", L"K1");
  std::vector<uint8_t> bytes;
  {
    CArchive ar(bytes);
    p->references.Serialize(ar);
  }
  Plot q;
  CArchive in{std::span<const uint8_t>(bytes)};
  q->references.Serialize(in);
  EXPECT_EQ(0u, in.GetBytesLeft());
  EXPECT_EQ((std::vector<std::wstring>{L"Plane1", L"Face<1>"}), names_of(*q.plot));
  EXPECT_TRUE(q->references[0]->entityKey == L"P1");
}

TEST(RefPlot, ListLoadRefusesCountsTheStreamCannotHold) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t kept;  // references left in the list after the failure
  };
  // One complete item, used as the building block of both broken streams.
  const auto one = RecordBytes().i32(302).text("K").i32(1).text("N").i32(1).i32(0).bytes;
  std::vector<uint8_t> cut_second = RecordBytes().i32(2).append(one).append(one).bytes;
  // The count of 2 is honest, but the last item's tag has lost three of its four bytes. The first
  // item loads and is kept, the second fails.
  cut_second.resize(cut_second.size() - 3);
  // The first stream claims 2147483647 items and carries one. It is refused before an item is
  // read, so the list stays empty.
  const Case cases[] = {
      {RecordBytes().i32(0x7FFFFFFF).append(one).bytes, 0},
      {cut_second, 1},
  };
  for (const Case& c : cases) {
    Plot p;
    CArchive ar{std::span<const uint8_t>(c.bytes)};
    try {
      p->references.Serialize(ar);
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(CArchiveException::endOfFile, e.m_cause);
    }
    EXPECT_EQ(c.kept, p->references.GetSize());
  }

  // A count below 1 reads no more.
  for (int32_t count : {0, -1}) {
    Plot p;
    add(*p.plot, L"Old");
    const auto bytes = RecordBytes().i32(count).bytes;
    CArchive ar{std::span<const uint8_t>(bytes)};
    p->references.Serialize(ar);
    EXPECT_EQ(0, p->references.GetSize());
  }
}

TEST(RefPlot, CopyReplacesTheListWithIndependentCopies) {
  FakeEntity entity;  // outlives the plots that hold it
  Plot source, target;
  CRefItem* a = add(*source.plot, L"A", L"ka", qvRefFace);
  entity.AddRef();
  a->SetBoundEntity(&entity);
  add(*source.plot, L"B", L"kb", qvRefComponent);
  source->name = L"Source plot";

  // An empty target calls no hook.
  *target.plot = *source.plot;
  EXPECT_TRUE(target->sizes.empty());
  EXPECT_TRUE(target->name == L"Source plot");
  ASSERT_EQ(2, target->references.GetSize());
  // The copy makes new items instead of sharing the source's, so later changes on one side do not
  // show on the other.
  EXPECT_NE(a, target->references[0]);
  EXPECT_EQ(1u, target->references[0]->refCount);
  EXPECT_TRUE(target->references[1]->entityKey == L"kb");
  EXPECT_EQ(qvRefComponent, target->references[1]->refType);
  EXPECT_EQ(2, entity.refs);  // the copy holds its own binding

  // A filled target releases its own references first, hook once.
  source->references.GetAt(1)->displayName = L"B2";
  *target.plot = *source.plot;
  // The noted 0 places the hook between the two halves of the copy: after the old items were
  // released and before the new ones were added.
  EXPECT_EQ(std::vector<int32_t>{0}, target->sizes);
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"B2"}), names_of(*target.plot));
  // One for the source and one for the target's new item. A 3 would mean that the target's earlier
  // binding had not been dropped.
  EXPECT_EQ(2, entity.refs);

  // Drops the bindings but keeps the items in the list; the source's binding is not touched.
  target->UnbindReferences();
  EXPECT_EQ(1, entity.refs);
  EXPECT_FALSE(target->references[0]->IsBound());
  EXPECT_TRUE(source->references[0]->IsBound());
}

TEST(RefPlot, DestroyingTheFeatureReleasesItsReferences) {
  FakeEntity entity;
  CRefItem* kept = nullptr;
  {
    Plot p;
    kept = add(*p.plot, L"A");
    // An extra count that keeps this item alive after the plot is gone, so its refCount can still
    // be read.
    kept->AddRef();
    entity.AddRef();
    add(*p.plot, L"B")->SetBoundEntity(&entity);
  }
  EXPECT_EQ(0, entity.refs);
  EXPECT_EQ(1u, kept->refCount);  // only this test's count is left
  kept->Release();
}

TEST(RefPlot, ListGrowsByAnEighthWithinFourAndAThousandAndTwentyFour) {
  CRefItemArray list;
  std::vector<size_t> capacities;
  for (int i = 0; i < 48; ++i) {
    list.Add(CRefItem::CreateObject());
    // Notes a capacity only when it differs from the last one, so the list below holds one entry
    // per growth.
    if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
  }
  // Growth is the current size divided by 8, but at least 4. From 36 that gives 36 / 8 = 4 and so
  // 40; from 40 it is 5 and gives 45, then 50, which is enough for the 48 items.
  EXPECT_EQ((std::vector<size_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, 50}), capacities);
  list.ReleaseAll();
  EXPECT_EQ(0u, list.GetCapacity());
}

TEST(RefPlot, TheMainInterfaceIsTheIdentityAndTheFeaturePartAnswersTheIds) {
  Plot p;
  add(*p.plot, L"A", L"{A}");
  IUnknown* identity = p->GetMainUnknown();
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostRefPlot}) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, identity->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(identity), out);
    // Balances the count added by the query, so the later checks can start from the creator's 1.
    identity->Release();
  }
  IQVPostFeature* feature = nullptr;
  ASSERT_EQ(S_OK, identity->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&feature)));
  // The feature interface lies on another part of the object, so its address differs. Compare
  // identities only through IUnknown.
  EXPECT_NE(static_cast<IUnknown*>(feature), identity);
  VARIANT ids;
  VariantInit(&ids);
  ASSERT_EQ(S_OK, feature->GetReferences(&ids));
  EXPECT_EQ(VT_ARRAY | VT_BSTR, ids.vt);
  VariantClear(&ids);
  // The creator's count plus the one from the query: a reference taken through the feature part
  // lands in the same counter.
  EXPECT_EQ(2u, p->refCount);
  feature->Release();
  EXPECT_EQ(1u, p->refCount);

  // The level-B methods through the main interface reach the same list.
  IQVPostRefPlot* main = p.plot;
  LONG count = 0;
  ASSERT_EQ(S_OK, main->get_ReferenceCount(&count));
  EXPECT_EQ(1, count);
  ASSERT_EQ(S_OK, main->RemoveAllReferences());
  EXPECT_EQ(std::vector<int32_t>{0}, p->sizes);
}

TEST(RefPlot, DispatchReachesTheReferenceMethodsThroughThePostTypeLibrary) {
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  Plot p;
  CRefItem* inlet = add(*p.plot, L"Inlet");
  add(*p.plot, L"Outlet");
  IDispatch* main = static_cast<IQVPostRefPlot*>(p.plot);
  OLECHAR name[] = u"GetReferenceByName";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, main->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
  EXPECT_EQ(29, id);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  // The argument owns this string. The call only reads it, so the test clears the variant itself
  // afterwards.
  arg.bstrVal = qv::bstr_from_wstring(L"INLET");
  DISPPARAMS one{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, main->Invoke(29, IID_IUnknown, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr));
  ASSERT_EQ(VT_UNKNOWN, result.vt);
  EXPECT_EQ(identity(inlet), result.punkVal);
  // Releases the reference to the item that came back in the result, and empties the variant for
  // the next call.
  VariantClear(&result);
  VariantClear(&arg);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(S_OK, main->Invoke(36, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(2, result.lVal);
  // A foreign call changes nothing.
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, main->Invoke(32, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, p->references.GetSize());
  EXPECT_TRUE(p->sizes.empty());
}

}  // namespace
