// The automation interfaces of the particle-study classes: result codes of
// the members, the copies CopyTo makes and the references they carry, the
// interface tables, and the face record's arrays.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/typelib.h"
#include "post/register_post_typelib.h"
#include "post/plots/record_bytes.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particle_fixture.h"
#include "postapi/IXYData.h"
#include "postapi/post_typelib.h"

namespace {

using qvtest::ParticleTest;
using qvtest::store;

// The reference count after one AddRef and Release pair.
ULONG CountOf(IUnknown* object) {
  // AddRef comes first so that the paired Release cannot take the count to zero and destroy the
  // object; what Release returns is the number of references held elsewhere.
  object->AddRef();
  return object->Release();
}

// Gives the address an interface query answers, for comparing identities only. The reference
// gained is released at once, so the pointer stays valid only while the caller holds a reference
// of its own. A refused query gives null.
IUnknown* Query(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  if (FAILED(object->QueryInterface(iid, &out))) return nullptr;
  static_cast<IUnknown*>(out)->Release();
  return static_cast<IUnknown*>(out);
}

class Interfaces : public ParticleTest {
 protected:
  // An injection with `points` start points.
  CParticleInjection* WithPoints(int points) {
    CParticleInjection* injection = NewInjection();
    // The creation reference passes to the injection, so nothing is released here; the count of 2
    // checked after get_Item depends on that.
    for (int i = 0; i < points; ++i) injection->AppendStartPoint(CParticleStartPoint::CreateObject());
    return injection;
  }
  // The implicit conversion picks one interface of an object that has several, so calls go through
  // the automation members rather than the class's own.
  static IPostParticleInjection* Auto(CParticleInjection* injection) { return injection; }
};

// Valid indices run from 0 to count - 1, so with two points -1 and 2 lie just outside on either
// side.
TEST_F(Interfaces, ItemsOutsideTheStartPointsAreInvalid) {
  IPostParticleInjection* injection = Auto(WithPoints(2));
  LONG count = 0;
  ASSERT_EQ(injection->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  for (LONG index : {-1L, 2L}) {
    SCOPED_TRACE(index);
    // Starting from a non-null junk value shows that the failing call itself writes null to the
    // out pointer.
    IPostParticleStartPoint* point = reinterpret_cast<IPostParticleStartPoint*>(1);
    EXPECT_EQ(injection->get_Item(index, &point), E_INVALIDARG);
    EXPECT_EQ(point, nullptr);
  }
  IPostParticleStartPoint* first = nullptr;
  ASSERT_EQ(injection->get_Item(1, &first), S_OK);
  EXPECT_EQ(CountOf(first), 2u);  // the injection's and the caller's
  IPostParticleInjection* owner = nullptr;
  // The owner comes back with a reference for the caller, so it needs a Release just as the point
  // does.
  ASSERT_EQ(first->get_Injection(&owner), S_OK);
  EXPECT_EQ(owner, injection);
  owner->Release();
  first->Release();
  // Index 0 is valid here, so only the null out pointer can cause the error.
  EXPECT_EQ(injection->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(injection->get_Count(nullptr), E_POINTER);
}

// A put needs two things to agree: the id must be one the injection holds, and the series must
// carry that same id.
TEST_F(Interfaces, ParametersByIdAndWhatAPutAccepts) {
  CParticleInjection* object = NewInjection();
  IPostParticleInjection* injection = object;
  struct Case {
    LONG id;
    HRESULT expected;
  };
  // 70000 + 1046 is refused although 1046 is held, so an id with an offset does not find the plain
  // one.
  for (const Case& c : {Case{1050, E_INVALIDARG}, Case{70000 + 1046, E_INVALIDARG}, Case{1046, S_OK}}) {
    SCOPED_TRACE(c.id);
    IXYData* data = reinterpret_cast<IXYData*>(1);
    EXPECT_EQ(injection->get_Parameter(c.id, &data), c.expected);
    EXPECT_EQ(data != nullptr, c.expected == S_OK);
    if (data != nullptr) data->Release();
  }

  CXYData* other = CXYData::CreateObject();
  other->put_ParamId(1047);
  other->put_Constant(5.0);
  // The series says 1047 while the call says 1046; the put is refused and the held constant stays
  // at 293.2.
  EXPECT_EQ(injection->put_Parameter(1046, other), E_INVALIDARG);
  EXPECT_EQ(object->m_Parameters.Lookup(1046)->constant, 293.2);
  EXPECT_EQ(injection->put_Parameter(1050, other), E_INVALIDARG);
  EXPECT_EQ(injection->put_Parameter(1046, nullptr), E_POINTER);
  // Once both ids are 1046 the same series is accepted, and its 5.0 replaces 293.2.
  other->put_ParamId(1046);
  EXPECT_EQ(injection->put_Parameter(1046, other), S_OK);
  EXPECT_EQ(object->m_Parameters.Lookup(1046)->constant, 5.0);
  // The injection stores an object of its own, so the caller still owns `other` and must release
  // it.
  EXPECT_NE(object->m_Parameters.Lookup(1046), other);
  other->Release();
}

TEST_F(Interfaces, ValuesWithARangeAndTheFlagsLowBits) {
  CParticleInjection* object = NewInjection();
  IPostParticleInjection* injection = object;
  // Style indices run from 0 to 3; the two values next to that range are refused and leave the
  // stored 0 alone.
  EXPECT_EQ(injection->put_StyleIndex(4), E_INVALIDARG);
  EXPECT_EQ(injection->put_StyleIndex(-1), E_INVALIDARG);
  EXPECT_EQ(object->m_nStyleIndex, 0);
  EXPECT_EQ(injection->put_StyleIndex(3), S_OK);
  EXPECT_EQ(object->m_nStyleIndex, 3);

  // The bit at 0x20000 lies above the 16 bits of a VARIANT_BOOL. Putting 1 must keep it, giving
  // 0x20001, while the getter answers only the low part, 1.
  object->m_bUserFlag = 0x20000;
  ASSERT_EQ(injection->put_UserFlag(1), S_OK);
  EXPECT_EQ(object->m_bUserFlag, 0x20001);
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(injection->get_UserFlag(&flag), S_OK);
  EXPECT_EQ(flag, 1);

  ASSERT_EQ(injection->put_Color(0x0000FF), S_OK);
  EXPECT_EQ(object->m_crColor, 0x0000FFu);
}

TEST_F(Interfaces, AnEmptyMaterialNameIsANullTextAndAnEmptyNameIsNot) {
  CParticleInjection* object = NewInjection();
  IPostParticleInjection* injection = object;
  object->m_strMaterialName.clear();
  // A junk start value makes the null below proof that the getter wrote it.
  BSTR text = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(injection->get_MaterialName(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(injection->GetName(&text), S_OK);
  ASSERT_NE(text, nullptr);
  // SysStringLen gives 0 for a null BSTR too, so the non-null check before it is what tells an
  // empty text from a null one.
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
  ASSERT_EQ(injection->get_FilePath(&text), S_OK);
  ASSERT_NE(text, nullptr);
  SysFreeString(text);
  EXPECT_EQ(injection->get_MaterialName(nullptr), E_POINTER);
}

// CopyTo reads its argument as well as writing it: a null target asks for a new object, a non-null
// one is filled in place.
TEST_F(Interfaces, CopyToMakesOrFillsATargetAndKeepsItsReferences) {
  CParticleInjection* source = WithPoints(1);
  source->name = L"Source";
  source->m_dSizeValue = 0.7;
  IPostParticleInjection* automation = source;

  IPostParticleInjection* made = nullptr;
  ASSERT_EQ(automation->CopyTo(&made), S_OK);
  ASSERT_NE(made, nullptr);
  auto* copy = dynamic_cast<CParticleInjection*>(made);
  ASSERT_NE(copy, nullptr);
  // Comparing the stored bytes covers every field the record writes, without naming them one by
  // one.
  EXPECT_EQ(store(*copy), store(*source));
  EXPECT_EQ(made->Release(), 0u);  // exactly one reference reached the caller

  CParticleInjection* existing = NewInjection();
  IPostParticleInjection* target = existing;
  // The count is taken before the copy because filling an existing target must neither add a
  // reference nor drop one.
  const ULONG before = CountOf(target);
  ASSERT_EQ(automation->CopyTo(&target), S_OK);
  EXPECT_EQ(target, static_cast<IPostParticleInjection*>(existing));
  EXPECT_EQ(CountOf(target), before);
  EXPECT_EQ(existing->name, L"Source");
  EXPECT_EQ(existing->m_dSizeValue, 0.7);

  const std::vector<uint8_t> alone = store(*source);
  // When source and target are the same object, the copy must not clear the fields it is still to
  // read, so the stored bytes are compared before and after.
  IPostParticleInjection* self = automation;
  ASSERT_EQ(automation->CopyTo(&self), S_OK);
  EXPECT_EQ(self, automation);
  EXPECT_EQ(store(*source), alone);
  EXPECT_EQ(automation->CopyTo(nullptr), E_POINTER);
}

TEST_F(Interfaces, AWallConditionCopiesAndKnowsTheDefaultNameExactly) {
  CParticleWallCondition* wall = CParticleWallCondition::CreateObject();
  IPostParticleWallCondition* automation = wall;
  wall->name = CParticleWallCondition::DefaultName();
  // The name must hold some letters, or the upper-casing below would change nothing and the exact
  // comparison would go untested.
  ASSERT_GT(wall->name.size(), 2u);
  VARIANT_BOOL isDefault = 0;
  ASSERT_EQ(automation->get_IsDefault(&isDefault), S_OK);
  EXPECT_EQ(isDefault, 1);
  // Only the case changes, which is enough for the name to stop counting as the default.
  for (wchar_t& c : wall->name) c = static_cast<wchar_t>(std::towupper(c));
  ASSERT_EQ(automation->get_IsDefault(&isDefault), S_OK);
  EXPECT_EQ(isDefault, 0);
  EXPECT_EQ(automation->get_IsDefault(nullptr), E_POINTER);

  ASSERT_EQ(automation->put_Type(2), S_OK);
  IPostParticleWallCondition* made = nullptr;
  ASSERT_EQ(automation->CopyTo(&made), S_OK);
  LONG type = 0;
  ASSERT_EQ(made->get_Type(&type), S_OK);
  EXPECT_EQ(type, 2);
  IXYData* data = nullptr;
  // The copy carries its parameters as well as its type: 1088 is present and answers 10000.0, a
  // value this test never sets.
  ASSERT_EQ(made->get_Parameter(1088, &data), S_OK);
  double value = 0.0;
  data->get_Constant(&value);
  EXPECT_EQ(value, 10000.0);
  data->Release();
  // A count of 0 shows that CopyTo left one reference with the caller and that the parameter
  // handed out above holds none on the condition.
  EXPECT_EQ(made->Release(), 0u);
  wall->Release();
}

// Without a study the results library has nothing to export or select.
TEST_F(Interfaces, TheTrajectoryActionsOfAnInjectionWithoutAStudyFail) {
  IPostParticleInjection* injection = NewInjection();
  qv::Bstr path(L"/tmp/never_written.txt");
  // S_FALSE is a success code in COM, so a caller testing with FAILED would not notice that
  // nothing was done.
  EXPECT_EQ(injection->ExportTrajectories(path.get()), S_FALSE);
  EXPECT_EQ(injection->ExportResultsToSpreadsheet(), S_FALSE);
  EXPECT_EQ(injection->SelectTrajectoryEntities(), S_FALSE);
  IPostParticleStudy* study = reinterpret_cast<IPostParticleStudy*>(1);
  // Having no study is an ordinary answer here: the call succeeds and overwrites the junk pointer
  // with null.
  ASSERT_EQ(injection->get_Study(&study), S_OK);
  EXPECT_EQ(study, nullptr);
}

TEST_F(Interfaces, RemovingReferencesByIndex) {
  CParticleInjection* object = NewInjection();
  IPostParticleInjection* injection = object;
  object->references.Add(CRefItem::CreateObject());
  // Three floats make one cached point; they stand in the cache so that a later count of 0 shows
  // it was dropped.
  object->cachedPoints = {1.0f, 2.0f, 3.0f};
  object->cachedCount = 1;
  VARIANT_BOOL removed = 1;
  // With one reference, index 1 is past the end. The call answers S_FALSE, writes 0 over the
  // preset 1 and leaves the cached points alone.
  EXPECT_EQ(injection->RemoveReference(1, &removed), S_FALSE);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(object->cachedCount, 1);
  ASSERT_EQ(injection->RemoveReference(0, &removed), S_OK);
  EXPECT_NE(removed, 0);
  EXPECT_EQ(object->cachedCount, 0);  // the references-changed step dropped the points
}

TEST_F(Interfaces, TheInterfaceTablesAnswerAsTheyAreListed) {
  CParticleInjection* injection = NewInjection();
  IUnknown* automation = static_cast<IPostParticleInjection*>(injection);
  // These interfaces share one address, and IID_IUnknown answers it too. COM identity requires
  // that last answer to be the same whichever interface is asked.
  EXPECT_EQ(Query(automation, IID_IDispatch), automation);
  EXPECT_EQ(Query(automation, IID_IUnknown), automation);
  EXPECT_EQ(Query(automation, IID_IQVPostPlot), automation);
  EXPECT_EQ(Query(automation, IID_IQVPostRefPlot), automation);
  // The point-plot interface is a separate base of the object, so its address differs; the query
  // back from it must still reach the automation interface.
  IUnknown* point = Query(automation, IID_IQVPostPointPlot);
  EXPECT_EQ(point, static_cast<IQVPostPointPlot*>(injection));
  EXPECT_NE(point, automation);
  EXPECT_EQ(Query(point, IID_IPostParticleInjection), automation);
  // Called directly because Query hides both the result code and the out pointer, which a refused
  // query has to set to null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(automation->QueryInterface(IID_IPostParticleStartPoint, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(automation->QueryInterface(IID_IDispatch, nullptr), E_POINTER);

  CParticleWallCondition* wall = CParticleWallCondition::CreateObject();
  IUnknown* wallAuto = static_cast<IPostParticleWallCondition*>(wall);
  EXPECT_EQ(Query(wallAuto, IID_IDispatch), wallAuto);
  EXPECT_EQ(Query(wallAuto, IID_IQVPostRefPlot), wallAuto);
  // A wall condition offers the reference-plot interface but not the point-plot one, unlike an
  // injection.
  EXPECT_EQ(Query(wallAuto, IID_IQVPostPointPlot), nullptr);
  wall->Release();

  CParticleStartPoint* start = CParticleStartPoint::CreateObject();
  EXPECT_EQ(Query(start, IID_IDispatch), static_cast<IUnknown*>(start));
  EXPECT_EQ(Query(start, IID_IPostParticleStartPoint), static_cast<IUnknown*>(start));
  start->Release();
}

TEST_F(Interfaces, StartPointOutPointersAreChecked) {
  CParticleStartPoint* point = CParticleStartPoint::CreateObject();
  double x = 0, y = 0;
  // The null is tried in the last place here and in the first place below, so checking a single
  // argument would not be enough.
  EXPECT_EQ(point->GetPosition(&x, &y, nullptr), E_POINTER);
  EXPECT_EQ(point->GetVelocity(nullptr, &y, &x), E_POINTER);
  ASSERT_EQ(point->SetVelocity(1, 2, 3), S_OK);
  double z = 0;
  ASSERT_EQ(point->GetVelocity(&x, &y, &z), S_OK);
  EXPECT_EQ(z, 3.0);
  IPostParticleInjection* owner = reinterpret_cast<IPostParticleInjection*>(1);
  // A start point that was never appended has no owner; that is a success with a null result.
  ASSERT_EQ(point->get_Injection(&owner), S_OK);
  EXPECT_EQ(owner, nullptr);
  point->Release();
}

TEST_F(Interfaces, AFaceHandsOutItsIndicesAndTrianglesAsArrays) {
  CParticleFace* face = CParticleFace::CreateObject();
  // The variant starts with a known value, since a face without indices reports a count of 0 and
  // leaves the caller's variant as it was.
  VARIANT indices;
  indices.vt = VT_I4;
  indices.lVal = 123;
  LONG count = -1;
  ASSERT_EQ(face->GetIndices(&indices, &count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(indices.vt, VT_I4);  // untouched
  EXPECT_EQ(indices.lVal, 123);
  EXPECT_EQ(face->GetIndices(nullptr, &count), E_POINTER);

  // This is a stack array, so the face may only read it and must not free it on its release.
  const int32_t held[3] = {4, 5, 6};
  face->m_pIndices = held;
  face->m_nIndexCount = 3;
  ASSERT_EQ(face->GetIndices(&indices, &count), S_OK);
  ASSERT_EQ(indices.vt, VT_ARRAY | VT_I4);
  // Array positions count from 0, so position 2 holds the third index, 6.
  LONG at = 2;
  int32_t value = 0;
  ASSERT_EQ(SafeArrayGetElement(indices.parray, &at, &value), S_OK);
  EXPECT_EQ(value, 6);
  VariantClear(&indices);

  // The count is in triangles while the vectors are in floats, nine to a triangle, so one triangle
  // gives an array whose upper bound is 8.
  face->m_nTriangleCount = 1;
  face->m_FirstTriangles.assign(9, 1.5f);
  face->m_SecondTriangles.assign(9, 2.5f);
  VARIANT first{}, second{};
  ASSERT_EQ(face->GetTriangles(&first, &second, &count), S_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(second.vt, VT_ARRAY | VT_R4);
  LONG upper = 0;
  SafeArrayGetUBound(second.parray, 1, &upper);
  EXPECT_EQ(upper, 8);
  at = 8;
  float f = 0.0f;
  ASSERT_EQ(SafeArrayGetElement(second.parray, &at, &f), S_OK);
  EXPECT_EQ(f, 2.5f);
  VariantClear(&first);
  VariantClear(&second);

  IPostFace* host = reinterpret_cast<IPostFace*>(1);
  // A face with no host answers null with success, and its id is then -1.
  ASSERT_EQ(face->get_Face(&host), S_OK);
  EXPECT_EQ(host, nullptr);
  LONG id = 0;
  ASSERT_EQ(face->get_Id(&id), S_OK);
  EXPECT_EQ(id, -1);
  face->Release();
}

// By name and DISPID through the post type library; without it the
// dispatch members fail and the table members still work.
TEST_F(Interfaces, TheMembersDispatchByTheirSlotNumbersOnceTheLibraryIsRegistered) {
  CParticleInjection* object = NewInjection();
  IPostParticleInjection* injection = object;
  // Registering first makes sure there is something to unregister, whatever state earlier tests
  // left behind.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  ReleasePostTypeInfo();
  ASSERT_EQ(UnRegisterTypeLib(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, 0, SYS_WIN32), S_OK);
  // Holds 3 at first and 4 later. `one` points to this variant, so each change of lVal alters the
  // argument of the later Invoke calls.
  VARIANT four;
  VariantInit(&four);
  four.vt = VT_I4;
  four.lVal = 3;
  DISPPARAMS one{&four, nullptr, 1, 0};
  EXPECT_EQ(injection->Invoke(55, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            TYPE_E_LIBNOTREGISTERED);
  // A call through the interface table needs no type information, so it works while Invoke fails;
  // the 2 it stores differs from the 3 dispatched later.
  EXPECT_EQ(injection->put_StyleIndex(2), S_OK);

  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  const struct {
    IDispatch* object;
    std::vector<std::pair<std::u16string, DISPID>> names;
  } cases[] = {
      {injection, {{u"GetName", 8}, {u"RemoveAllReferences", 37}, {u"get_Study", 38}, {u"get_Parameter", 43},
                   {u"put_StyleIndex", 55}, {u"put_FilePath", 68}}},
  };
  for (const auto& c : cases)
    for (const auto& [text, expected] : c.names) {
      // GetIDsOfNames takes non-const text, so each name is copied into a local string first.
      std::u16string name = text;
      LPOLESTR names[] = {name.data()};
      DISPID id = -1;
      EXPECT_EQ(c.object->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), S_OK);
      EXPECT_EQ(id, expected);
    }
  EXPECT_EQ(injection->Invoke(55, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(object->m_nStyleIndex, 3);
  four.lVal = 4;
  // DISPID 55 is put_StyleIndex, and its refusal of 4 comes back as the result of Invoke itself.
  EXPECT_EQ(injection->Invoke(55, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            E_INVALIDARG);

  // The start point's position through three out arguments, the wall
  // condition's type and the face's id.
  CParticleStartPoint* point = CParticleStartPoint::CreateObject();
  point->SetPosition(1, 2, 3);
  double xyz[3] = {0, 0, 0};
  VARIANT outs[3];
  for (int i = 0; i < 3; ++i) {
    VariantInit(&outs[i]);
    outs[i].vt = VT_R8 | VT_BYREF;
    // With i = 0 this is xyz[2], the third parameter; with i = 2 it is xyz[0], the first.
    outs[i].pdblVal = &xyz[2 - i];  // arguments are stored last first
  }
  DISPPARAMS three{outs, nullptr, 3, 0};
  // DISPIDs belong to an interface: 8 is the position here, GetName on an injection and the id on
  // a face.
  EXPECT_EQ(point->Invoke(8, IID_IUnknown, 0, DISPATCH_METHOD, &three, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(xyz[0], 1.0);
  EXPECT_EQ(xyz[2], 3.0);
  point->Release();

  CParticleWallCondition* wall = CParticleWallCondition::CreateObject();
  // `one` still carries the 4 assigned above, so that is the type expected below.
  EXPECT_EQ(static_cast<IPostParticleWallCondition*>(wall)->Invoke(40, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(wall->m_nType, 4);
  wall->Release();

  CParticleFace* face = CParticleFace::CreateObject();
  LONG id = 0;
  VARIANT idOut;
  VariantInit(&idOut);
  idOut.vt = VT_I4 | VT_BYREF;
  idOut.plVal = &id;
  DISPPARAMS idParams{&idOut, nullptr, 1, 0};
  EXPECT_EQ(face->Invoke(8, IID_IUnknown, 0, DISPATCH_METHOD, &idParams, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(id, -1);
  face->Release();
}

}  // namespace
