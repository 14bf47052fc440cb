/*
 * Checks the reference items of post plots: the plain CRefItem and CRefItemEx, which adds a
 * working plane. CreateObject hands out one reference and Held gives it back at the end of a
 * scope, so the tests can compare an item's refCount and an entity's own counter with exact
 * numbers. Stream tests spell out the expected bytes with RecordBytes and compare them as hex text
 * with what store writes, or feed them to load_all. The others cover the plane geometry, copying,
 * conversion from records, interface pointers and late-bound calls.
 */
#include "post/plots/CRefItem.h"

#include <gtest/gtest.h>

#include "platform/hex_bytes.h"
#include "post/plots/record_bytes.h"
#include "post/plots/stored_records.h"
#include "post/register_post_typelib.h"

using qvtest::hex_text;
using qvtest::load_all;
using qvtest::RecordBytes;
using qvtest::store;

namespace {

// A host entity that counts its references.
struct FakeEntity : IUnknown {
  // Starts at 1 for the reference the test itself owns. SetBoundEntity takes that one over without
  // adding its own, so a test that wants to keep a count must call AddRef first.
  int refs = 1;
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes: the entities live on the stack, and the tests read refs after
  // it has reached 0.
  ULONG Release() override { return --refs; }
};

// Holds the creator's reference of an item.
template <class T>
struct Held {
  T* item = T::CreateObject();
  // The cast lets one template serve both item classes and names which Release is meant for
  // CRefItemEx, whose plane interface has one too. A Held must not be copied, as both would
  // release the same reference.
  ~Held() { static_cast<CRefItem*>(item)->Release(); }
  T* operator->() const { return item; }
};

// Takes ownership of b: the string is copied and then freed, so the caller's pointer is dead
// afterwards and must be filled again before its next use.
std::wstring text_of(BSTR b) {
  std::wstring s = qv::bstr_to_wstring(b);
  SysFreeString(b);
  return s;
}

// These values reappear in the expected streams below, where qvRefFace is written as 1; change
// both together.
void fill(CRefItem& item) {
  item.number = 12;
  item.displayName = L"Face<12>";
  item.entityKey = L"0F1E2D3C";
  item.refType = qvRefFace;
  item.tag = 1;
}

TEST(RefItem, NewItemsAreEmptyUnboundAndHeldOnce) {
  Held<CRefItem> plain;
  EXPECT_EQ(1u, plain->refCount);
  EXPECT_EQ(0, plain->number);
  EXPECT_EQ(0, plain->tag);
  EXPECT_TRUE(plain->displayName.empty());
  EXPECT_TRUE(plain->entityKey.empty());
  EXPECT_FALSE(plain->IsBound());

  Held<CRefItemEx> ex;
  EXPECT_EQ(1u, ex->refCount);
  // The neutral scale is 1, because the plane's offset is multiplied by it; a start of 0 would
  // cancel whatever offset is set later.
  EXPECT_EQ(1.0, ex->scale);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0.0, ex->origin[i]);
    EXPECT_EQ(0.0, ex->normal[i]);
    EXPECT_EQ(0.0, ex->axis[i]);
  }
  EXPECT_EQ(0.0, ex->offset);
  EXPECT_EQ(0.0, ex->offsetMin);
  EXPECT_EQ(0.0, ex->offsetMax);
}

TEST(RefItem, StreamHoldsTheFiveFieldsAfterTheSchema) {
  Held<CRefItem> item;
  fill(*item.item);
  // The order is schema 302, key, number, name, type, tag. Type and tag are both 1 here; the
  // loading test below gives them different values and so tells them apart.
  const auto expected = RecordBytes().i32(302).text("0F1E2D3C").i32(12).text("Face<12>").i32(1).i32(1).bytes;
  EXPECT_EQ(hex_text(expected), hex_text(store(*item.item)));
}

TEST(RefItem, LoadingIgnoresTheSchemaAndLeavesTheItemUnbound) {
  // Schema 7 stands where storing writes 302, and the load must still succeed.
  const auto bytes = RecordBytes().i32(7).text("K").i32(-3).text("Sketch1").i32(qvRefEntity26).i32(5).bytes;
  FakeEntity entity;
  Held<CRefItem> item;
  // Raises the count to 2: one stays with the test and one passes to the item. Loading must drop
  // the item's, which leaves the 1 checked at the end.
  entity.AddRef();
  item->SetBoundEntity(&entity);
  ASSERT_TRUE(load_all(*item.item, bytes));
  EXPECT_TRUE(item->entityKey == L"K");
  EXPECT_EQ(-3, item->number);
  EXPECT_TRUE(item->displayName == L"Sketch1");
  EXPECT_EQ(qvRefEntity26, item->refType);
  EXPECT_EQ(5, item->tag);
  EXPECT_FALSE(item->IsBound());
  EXPECT_EQ(1, entity.refs);
}

TEST(RefItem, TruncatedStreamRaisesEndOfData) {
  Held<CRefItem> item;
  fill(*item.item);
  auto bytes = store(*item.item);
  // The stream ends with the four-byte tag, so cutting one byte lets all the earlier fields load
  // and fails on the last one.
  bytes.pop_back();
  Held<CRefItem> loaded;
  // The explicit span makes this archive a reading one; an archive built on the vector itself
  // writes into it.
  CArchive ar{std::span<const uint8_t>(bytes)};
  try {
    loaded->Serialize(ar);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(CArchiveException::endOfFile, e.m_cause);
  }
}

TEST(RefItem, PlaneStreamPutsThirteenDoublesBeforeThePlainStream) {
  Held<CRefItemEx> ex;
  fill(*ex.item);
  ex->scale = 0.5;
  const double normal[3] = {0, 0, 1}, origin[3] = {1, 2, 3}, axis[3] = {1, 0, 0};
  for (int i = 0; i < 3; ++i) {
    ex->normal[i] = normal[i];
    ex->origin[i] = origin[i];
    ex->axis[i] = axis[i];
  }
  ex->offset = 0.25;
  ex->offsetMax = 4.0;
  ex->offsetMin = -4.0;
  RecordBytes b;
  // The thirteen doubles are scale, normal (3), origin (3), offset, offsetMax, offsetMin and axis
  // (3). Note that the upper limit comes before the lower one.
  b.i32(302).f64(0.5).f64(0).f64(0).f64(1).f64(1).f64(2).f64(3).f64(0.25).f64(4.0).f64(-4.0).f64(1).f64(0).f64(0);
  // The plain part follows as a complete stream of its own, with its schema number repeated.
  b.i32(302).text("0F1E2D3C").i32(12).text("Face<12>").i32(1).i32(1);
  EXPECT_EQ(hex_text(b.bytes), hex_text(store(*ex.item)));

  Held<CRefItemEx> loaded;
  ASSERT_TRUE(load_all(*loaded.item, b.bytes));
  EXPECT_EQ(hex_text(b.bytes), hex_text(store(*loaded.item)));
  // Storing again would not show two fields swapped in both reading and writing, so two of them
  // are checked by value.
  EXPECT_EQ(-4.0, loaded->offsetMin);
  EXPECT_EQ(3.0, loaded->origin[2]);
}

TEST(RefItem, GettersAnswerTheFieldsAndRefuseNullPointers) {
  Held<CRefItem> item;
  fill(*item.item);
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, item->GetDisplayName(&text));
  EXPECT_TRUE(text_of(text) == L"Face<12>");
  ASSERT_EQ(S_OK, item->GetEntityKey(&text));
  EXPECT_TRUE(text_of(text) == L"0F1E2D3C");
  LONG type = -1;
  ASSERT_EQ(S_OK, item->GetRefType(&type));
  EXPECT_EQ(qvRefFace, type);
  EXPECT_EQ(E_POINTER, item->GetDisplayName(nullptr));
  EXPECT_EQ(E_POINTER, item->GetEntityKey(nullptr));
  EXPECT_EQ(E_POINTER, item->GetRefType(nullptr));

  Held<CRefItemEx> ex;
  IQVRefItemEx* plane = ex->GetPlaneInterface();
  double lo = 1, hi = 1;
  // Each pointer is tested alone: one valid pointer does not make up for the other being null.
  EXPECT_EQ(E_POINTER, plane->GetOffsetRange(nullptr, &hi));
  EXPECT_EQ(E_POINTER, plane->GetOffsetRange(&lo, nullptr));
  EXPECT_EQ(S_OK, plane->PutOffset(3.5));
  EXPECT_EQ(S_OK, plane->PutScale(0.01));
  double value = 0;
  ASSERT_EQ(S_OK, plane->GetOffset(&value));
  EXPECT_EQ(3.5, value);
  ASSERT_EQ(S_OK, plane->GetScale(&value));
  EXPECT_EQ(0.01, value);
  EXPECT_EQ(E_POINTER, plane->GetOffset(nullptr));
  EXPECT_EQ(E_POINTER, plane->GetScale(nullptr));
  // The name is set on the item and read through the plane interface, so both must work on the
  // same field.
  ex->displayName = L"Plane1";
  ASSERT_EQ(S_OK, plane->GetDisplayName(&text));
  EXPECT_TRUE(text_of(text) == L"Plane1");
}

// One plane and one line to cut it with. The plane passes through the zero origin shifted along
// the normal by offset times scale; a and b fix the line, hit is the expected flag and point the
// expected crossing.
struct SegmentCase {
  double normal[3];
  double offset, scale;
  double a[3], b[3];
  int16_t hit;
  double point[3];
};

TEST(RefItem, IntersectSegmentMeetsTheWorkingPlane) {
  // In the second case the shift is 50 * 0.01 = 0.5, halfway from a to b. In the third the plane
  // is x = 3 and each step from a adds (1, 2, 0), so it is met after three steps at (3, 6, 0). In
  // the last the direction has only 0.000001 along the normal, under the limit for parallel.
  const SegmentCase cases[] = {
      // normal of length 4, offset 2 at scale 1: the plane z = 2
      {{0, 0, 4}, 2, 1, {0, 0, -1}, {0, 0, 5}, 1, {0, 0, 2}},
      // scale multiplies the offset: z = 0.5
      {{0, 0, 1}, 50, 0.01, {1, 1, 0}, {1, 1, 1}, 1, {1, 1, 0.5}},
      // the crossing lies beyond b: not clipped
      {{1, 0, 0}, 3, 1, {0, 0, 0}, {1, 2, 0}, 1, {3, 6, 0}},
      // parallel (|d| below 1e-5): no hit, point untouched
      {{0, 0, 1}, 0, 1, {0, 0, 1}, {1, 1, 1.000001}, 0, {7, 7, 7}},
  };
  for (const SegmentCase& c : cases) {
    Held<CRefItemEx> ex;
    for (int i = 0; i < 3; ++i) ex->normal[i] = c.normal[i];
    ex->origin[0] = ex->origin[1] = ex->origin[2] = 0;
    ex->offset = c.offset;
    ex->scale = c.scale;
    // The sevens show whether the point was written, and the -1 below is neither of the two
    // answers, so a flag left unset fails the check.
    double point[3] = {7, 7, 7};
    int16_t hit = -1;
    // A miss is no error: the call returns S_OK in the parallel case too, and only hit tells them
    // apart.
    ASSERT_EQ(S_OK, ex->IntersectSegment(c.a, c.b, point, &hit));
    EXPECT_EQ(c.hit, hit);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.point[i], point[i], 1e-12) << i;
  }
}

TEST(RefItem, AssignmentCopiesFieldsAndBindingWithItsOwnReference) {
  FakeEntity entity;
  Held<CRefItem> source;
  fill(*source.item);
  source->SetBoundEntity(&entity);  // takes the entity's first reference
  {
    Held<CRefItem> copy;
    *copy.item = *source.item;
    EXPECT_TRUE(copy->displayName == L"Face<12>");
    EXPECT_TRUE(copy->entityKey == L"0F1E2D3C");
    EXPECT_EQ(12, copy->number);
    EXPECT_EQ(qvRefFace, copy->refType);
    EXPECT_EQ(1, copy->tag);
    EXPECT_EQ(&entity, copy->boundEntity);
    // One count for the source and one the copy took for itself; sharing a single count would
    // release the entity twice.
    EXPECT_EQ(2, entity.refs);
  }
  EXPECT_EQ(1, entity.refs);  // the copy released its own reference

  // Self-assignment must keep the binding. Here the item holds the only count, so releasing the
  // old entity before securing the new one would bring it to 0.
  CRefItem& self = *source.item;
  self = *source.item;
  EXPECT_EQ(&entity, source->boundEntity);
  EXPECT_EQ(1, entity.refs);
  source->Unbind();
  EXPECT_EQ(0, entity.refs);
}

TEST(RefItem, PlaneAssignmentCopiesThePlane) {
  Held<CRefItemEx> source, copy;
  fill(*source.item);
  source->origin[1] = 2;
  source->normal[2] = 1;
  source->axis[0] = 1;
  source->offset = 0.5;
  source->scale = 0.1;
  source->offsetMin = -1;
  source->offsetMax = 1;
  *copy.item = *source.item;
  // Comparing the stored bytes covers the thirteen doubles and the five plain fields at once. The
  // binding is not part of the stream.
  EXPECT_EQ(hex_text(store(*source.item)), hex_text(store(*copy.item)));
}

TEST(RefItem, RecordsConvertWithTheirTypes) {
  TSketchData sketch;
  sketch.displayName = L"Sketch2";
  sketch.number = 4;
  sketch.entityKey = L"S";
  sketch.tag = 9;
  // Only a flag of exactly 1 selects qvRefEntity26; 2 is included to show that the flag is not
  // read as a plain true or false.
  for (int32_t flag : {0, 1, 2}) {
    sketch.sketchFlag = flag;
    Held<CRefItem> item;
    item->AssignFromRecord(sketch);
    EXPECT_EQ(flag == 1 ? qvRefEntity26 : qvRefEntity9, item->refType) << flag;
    EXPECT_TRUE(item->displayName == L"Sketch2");
    EXPECT_TRUE(item->entityKey == L"S");
    EXPECT_EQ(4, item->number);
    EXPECT_EQ(9, item->tag);
  }

  TSurfaceData surface;
  surface.displayName = L"Face<3>";
  surface.number = 3;
  surface.tag = 1;
  Held<CRefItem> face;
  // Preset to another type, so the check below proves that a surface record sets qvRefFace itself.
  face->refType = qvRefPlane;
  face->AssignFromRecord(surface);
  EXPECT_EQ(qvRefFace, face->refType);
  EXPECT_EQ(3, face->number);
  EXPECT_EQ(1, face->tag);

  TCutPlaneData plane;
  plane.displayName = L"Top";
  plane.number = 2;
  plane.entityKey = L"P";
  plane.tag = 6;
  plane.origin[0] = 1;
  plane.normal[1] = 1;
  plane.axis[2] = 1;
  plane.offset = 0.5;
  plane.scale = 0.25;
  plane.offsetMin = -2;
  plane.offsetMax = 3;
  Held<CRefItemEx> ex;
  ex->refType = qvRefPlanarFace;
  // Called through the plain type on purpose: the plane fields must be filled even when the caller
  // knows only a CRefItem.
  CRefItem& as_plain = *ex.item;
  as_plain.AssignFromRecord(plane);
  EXPECT_EQ(qvRefPlanarFace, ex->refType);  // the converting feature sets it
  EXPECT_TRUE(ex->entityKey == L"P");
  EXPECT_EQ(6, ex->tag);
  EXPECT_EQ(1.0, ex->origin[0]);
  EXPECT_EQ(1.0, ex->normal[1]);
  EXPECT_EQ(1.0, ex->axis[2]);
  EXPECT_EQ(0.5, ex->offset);
  EXPECT_EQ(0.25, ex->scale);
  EXPECT_EQ(-2.0, ex->offsetMin);
  EXPECT_EQ(3.0, ex->offsetMax);
}

TEST(RefItem, PlainItemAnswersItsInterfaceIDispatchAndIUnknownOnOnePointer) {
  Held<CRefItem> item;
  IQVRefItem* own = item.item;
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVRefItem}) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, item->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(own), out);
    // Gives back the count that QueryInterface added, so that the item is down to the creator's 1
    // at the end.
    static_cast<IUnknown*>(out)->Release();
  }
  // Starts as a non-null address, so the check below shows that a refused query clears the
  // caller's pointer.
  void* out = &out;
  EXPECT_EQ(E_NOINTERFACE, item->QueryInterface(IID_IQVRefItemEx, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, item->QueryInterface(IID_IUnknown, nullptr));
  EXPECT_EQ(1u, item->refCount);
}

TEST(RefItem, PlaneItemAnswersOnItsPlaneInterfaceAndNoIDispatch) {
  FakeEntity entity;
  // Not wrapped in Held, since the test makes the last Release itself and then looks at what the
  // destruction did.
  CRefItemEx* ex = CRefItemEx::CreateObject();
  ex->SetBoundEntity(&entity);
  IQVRefItemEx* plane = ex->GetPlaneInterface();
  for (const IID* iid : {&IID_IUnknown, &IID_IQVRefItem, &IID_IQVRefItemEx}) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, plane->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(plane), out);
  }
  // One count from the creator plus one for each of the three queries.
  EXPECT_EQ(4u, ex->refCount);
  void* out = &out;
  EXPECT_EQ(E_NOINTERFACE, plane->QueryInterface(IID_IDispatch, &out));
  EXPECT_EQ(nullptr, out);
  // Counts taken through either part are the object's one count.
  for (int i = 0; i < 3; ++i) plane->Release();
  EXPECT_EQ(1u, ex->refCount);
  EXPECT_EQ(1, entity.refs);
  static_cast<CRefItem*>(ex)->Release();
  EXPECT_EQ(0, entity.refs);  // destroyed once, the binding released
}

// An entity whose last release counts on the reference that held it.
struct CallbackEntity : FakeEntity {
  // A bare pointer that takes no count; it is set after the binding, and the item must not outlive
  // the entity.
  CRefItem* holder = nullptr;
  ULONG Release() override {
    if (--refs == 0 && holder != nullptr) {
      // Runs while the item is being destroyed. A count going from 0 to 1 and back to 0 would look
      // like a second last release and start the destruction again.
      holder->AddRef();
      holder->Release();
    }
    return refs;
  }
};

TEST(RefItem, CountingCallsDuringDestructionDoNotDestroyTwice) {
  const long before = PostObjectCount();
  CallbackEntity entity;
  CRefItem* item = CRefItem::CreateObject();
  item->SetBoundEntity(&entity);  // the entity's first reference
  entity.holder = item;
  EXPECT_EQ(0u, item->Release());
  EXPECT_EQ(0, entity.refs);
  // A second destruction would take the live count below the value noted at the start.
  EXPECT_EQ(before, PostObjectCount());
}

TEST(RefItem, ReferencesCountInTheModulesLiveObjects) {
  const long before = PostObjectCount();
  CRefItem* plain = CRefItem::CreateObject();
  CRefItemEx* ex = CRefItemEx::CreateObject();
  EXPECT_EQ(before + 2, PostObjectCount());
  plain->Release();
  ex->GetPlaneInterface()->Release();
  EXPECT_EQ(before, PostObjectCount());
}

// Invokes `id` with no arguments, its value in *result.
HRESULT call(IDispatch* on, DISPID id, VARIANT* result) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // VariantInit sets the variant to empty without freeing its former content, so a caller must
  // clear a string result before passing the same variant again.
  VariantInit(result);
  return on->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
}

TEST(RefItem, DispatchReachesTheReferenceThroughThePostTypeLibrary) {
  // Names and calls are resolved through the registered type library, so this has to come before
  // the first of them.
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  Held<CRefItem> item;
  fill(*item.item);
  IDispatch* dispatch = item.item;
  OLECHAR name1[] = u"GetDisplayName";
  OLECHAR name2[] = u"getreftype";
  LPOLESTR names[] = {name1, name2};
  DISPID ids[2] = {0, 0};
  // Both names are methods and each gets its own DISPID; the second is in lower case to show that
  // case does not matter.
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids));
  EXPECT_EQ(7, ids[0]);
  EXPECT_EQ(8, ids[1]);
  VARIANT result;
  ASSERT_EQ(S_OK, call(dispatch, 7, &result));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_TRUE(qv::bstr_to_wstring(result.bstrVal) == L"Face<12>");
  VariantClear(&result);
  ASSERT_EQ(S_OK, call(dispatch, 8, &result));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(qvRefFace, result.lVal);
  // The object's own slots have no DISPID.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, call(dispatch, 11, &result));

  // The plane interface dispatches on its own description.
  Held<CRefItemEx> ex;
  ex->offset = 2.5;
  IQVRefItemEx* plane = ex->GetPlaneInterface();
  ASSERT_EQ(S_OK, call(plane, 9, &result));
  EXPECT_EQ(VT_R8, result.vt);
  EXPECT_EQ(2.5, result.dblVal);
  VARIANT scale;
  VariantInit(&scale);
  scale.vt = VT_R8;
  scale.dblVal = 0.5;
  // One positional argument and no named ones.
  DISPPARAMS one{&scale, nullptr, 1, 0};
  ASSERT_EQ(S_OK, plane->Invoke(14, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr));
  EXPECT_EQ(0.5, ex->scale);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, call(plane, 12, &result));  // IntersectSegment: by its slot only
}

TEST(RefItem, DispatchAnswersOneTypeInformation) {
  Held<CRefItem> item;
  UINT count = 0;
  ASSERT_EQ(S_OK, item->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(E_POINTER, item->GetTypeInfo(0, 0, nullptr));
  Held<CRefItemEx> ex;
  count = 0;
  ASSERT_EQ(S_OK, ex->GetPlaneInterface()->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
}

}  // namespace

TEST(RefItem, HostReferenceEntitiesOfTypes9_26_27AreTypes2_3_6) {
  // Host types outside the three mapped ones answer false and leave the output alone, which is why
  // those rows expect the -1 it was preset to.
  const struct {
    int32_t host;
    bool mapped;
    int32_t type;
  } cases[] = {{9, true, qvRefEntity9}, {26, true, qvRefEntity26}, {27, true, qvRefEntity27},
               {0, false, -1},          {2, false, -1},            {28, false, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    int32_t type = -1;
    EXPECT_EQ(CRefItem::RefTypeOfHostType(c.host, &type), c.mapped);
    EXPECT_EQ(type, c.type);
  }
}
