// The particle study's automation interface: its result codes, the text
// arrays' case rules, the box, the series, the children and the face
// conditions.
#include <cmath>
#include <functional>
#include <limits>

#include "platform/com/safearray.h"
#include "post/register_post_typelib.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particle_study_fixture.h"

namespace {

using qvtest::ParticleStudyTest;

// Builds a zero-based array of doubles in a variant. The variant owns the array, so the caller
// must pass it to VariantClear.
VARIANT Doubles(std::vector<double> values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(array, &i, &values[static_cast<size_t>(i)]);
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ARRAY | VT_R8;
  V_ARRAY(&v) = array;
  return v;
}

// Has the six elements a box needs, so that the element type is the only thing wrong with it.
VARIANT Integers() {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 6);
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ARRAY | VT_I4;
  V_ARRAY(&v) = array;
  return v;
}

// Allocates a new BSTR. The tests hand it straight to the child methods and do not free it, while
// the texts for the A, B and C arrays stay owned by a Bstr.
BSTR NewText(const wchar_t* text) { return qv::bstr_from_wstring(text); }

class StudyAutomation : public ParticleStudyTest {
 protected:
  // The base set-up must run first, because NewStudy attaches the study to the document and
  // registers it with the manager made there.
  void SetUp() override {
    ParticleStudyTest::SetUp();
    study_ = NewStudy();
    // The same object seen through its automation interface. No reference is added, since the
    // fixture holds the study until its tear-down.
    face_ = study_;
  }
  CParticleStudy* study_ = nullptr;
  IPostParticleStudy* face_ = nullptr;
};

// Every case runs on the same study in turn, so the two checks after the loop cover what all the
// refused calls together might have changed.
TEST_F(StudyAutomation, CallsAnswerTheirResultCodes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::function<HRESULT(IPostParticleStudy*)> call;
    HRESULT expected;
  } cases[] = {
      {"remove the default condition", [](IPostParticleStudy* s) { return s->RemoveFaceCondition(0); }, E_INVALIDARG},
      {"remove past the end", [](IPostParticleStudy* s) { return s->RemoveFaceCondition(1); }, E_INVALIDARG},
      {"box of integers",
       [](IPostParticleStudy* s) {
         VARIANT v = Integers();
         const HRESULT hr = s->SetBox(v);
         VariantClear(&v);
         return hr;
       },
       E_INVALIDARG},
      {"box of 5 doubles",
       [](IPostParticleStudy* s) {
         // One short of six, with the right element type, so the length alone causes the refusal.
         VARIANT v = Doubles({1, 2, 3, 4, 5});
         const HRESULT hr = s->SetBox(v);
         VariantClear(&v);
         return hr;
       },
       E_INVALIDARG},
      {"box holding a NaN",
       [nan](IPostParticleStudy* s) {
         // Type and length are right here, which leaves the NaN as the only reason to refuse.
         VARIANT v = Doubles({1, 2, 3, nan, 5, 6});
         const HRESULT hr = s->SetBox(v);
         VariantClear(&v);
         return hr;
       },
       E_INVALIDARG},
      {"series of an unknown id",
       [](IPostParticleStudy* s) {
         // A non-null start value shows whether the failing call clears the pointer; if it does
         // not, the case answers E_UNEXPECTED and fails.
         IXYData* series = reinterpret_cast<IXYData*>(8);
         const HRESULT hr = s->GetSeries(1, &series);
         return series == nullptr ? hr : E_UNEXPECTED;
       },
       E_INVALIDARG},
      {"condition past the end",
       [](IPostParticleStudy* s) {
         // A fresh study has only its default condition, at index 0, so 1 is the first index past
         // the end.
         IPostParticleWallCondition* c = reinterpret_cast<IPostParticleWallCondition*>(8);
         const HRESULT hr = s->GetFaceCondition(1, &c);
         return c == nullptr ? hr : E_UNEXPECTED;
       },
       E_INVALIDARG},
      {"no child of that identifier",
       [](IPostParticleStudy* s) {
         IPostParticleInjection* i = reinterpret_cast<IPostParticleInjection*>(8);
         // An identifier that is not found gives S_FALSE, not an error, so callers must check the
         // pointer as well as the code.
         const HRESULT hr = s->GetChild(NewText(L"{none}"), &i);
         return i == nullptr ? hr : E_UNEXPECTED;
       },
       S_FALSE},
      {"add a null child", [](IPostParticleStudy* s) { return s->AddChildObject(nullptr); }, E_POINTER},
      {"add a null condition", [](IPostParticleStudy* s) { return s->AddFaceCondition(nullptr); }, E_POINTER},
      {"gravity into a null", [](IPostParticleStudy* s) { double x, y; return s->GetGravity(&x, &y, nullptr); },
       E_POINTER},
      {"box into a null", [](IPostParticleStudy* s) { return s->GetBox(nullptr); }, E_POINTER},
      {"run data into a null",
       [](IPostParticleStudy* s) {
         VARIANT v;
         VariantInit(&v);
         // The first pointer is valid, so the error must come from checking the second.
         return s->GetRunData(&v, nullptr);
       },
       E_POINTER},
      {"particle text without a study attached",
       [](IPostParticleStudy* s) {
         BSTR a = nullptr, b = nullptr;
         return s->GetParticleText(&a, &b);
       },
       S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(face_), c.expected);
  }
  EXPECT_EQ(study_->faceConditions().GetSize(), 1) << "the default condition stays";
  EXPECT_EQ(study_->box, (std::array<double, 6>{})) << "refused boxes leave it";
}

TEST_F(StudyAutomation, ASixDoubleBoxIsTakenAndGivenBack) {
  // Seven values are given on purpose: six is a minimum, and the 7 at the end is ignored.
  VARIANT given = Doubles({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(face_->SetBox(given), S_OK);
  // Cleared before the box is read back, so the study must have copied the numbers rather than
  // kept the array.
  VariantClear(&given);
  VARIANT box;
  VariantInit(&box);
  ASSERT_EQ(face_->GetBox(&box), S_OK);
  ASSERT_EQ(V_VT(&box), VT_ARRAY | VT_R8);
  std::vector<double> values(6);
  for (LONG i = 0; i < 6; ++i) SafeArrayGetElement(V_ARRAY(&box), &i, &values[static_cast<size_t>(i)]);
  VariantClear(&box);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// A keeps two spellings that differ in case but finds either without regard to it. B treats such
// spellings as one and keeps the first. C compares exactly, yet still stores equal texts twice.
TEST_F(StudyAutomation, TheTextArraysFollowTheirCaseRules) {
  face_->AddA(qv::Bstr(L"Velocity").get());
  face_->AddA(qv::Bstr(L"VELOCITY").get());
  face_->AddB(qv::Bstr(L"{guid}").get());
  face_->AddB(qv::Bstr(L"{GUID}").get());
  face_->AddC(qv::Bstr(L"c").get());
  face_->AddC(qv::Bstr(L"c").get());
  EXPECT_EQ(study_->arrayA.size(), 2u);
  EXPECT_EQ(study_->arrayB, std::vector<std::wstring>{L"{guid}"});
  EXPECT_EQ(study_->arrayC.size(), 2u);
  int16_t has = 0;
  qv::Bstr upper(L"velocity");
  // HasA takes the address of a BSTR, unlike HasC below, which takes the BSTR itself.
  BSTR text = upper.get();
  EXPECT_EQ(face_->HasA(&text, &has), S_OK);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(face_->HasC(qv::Bstr(L"C").get(), &has), S_OK);
  EXPECT_EQ(has, 0) << "C compares exactly";
  face_->RemoveC(qv::Bstr(L"c").get());
  LONG count = 0;
  EXPECT_EQ(face_->GetCountC(&count), S_OK);
  EXPECT_EQ(count, 1) << "RemoveC takes the first match only";
}

TEST_F(StudyAutomation, SeriesAreHandedOutAndTakenByTheirOwnId) {
  IXYData* series = nullptr;
  ASSERT_EQ(face_->GetSeries(1087, &series), S_OK);
  ASSERT_NE(series, nullptr);
  CXYData* other = CXYData::CreateObject();
  other->put_ParamId(1081);
  other->put_Constant(4.0);
  // The series carries 1081, so storing it under 1087 is refused even though 1087 is a series the
  // study has.
  EXPECT_EQ(face_->SetSeries(1087, other), E_INVALIDARG) << "its own id differs";
  EXPECT_EQ(face_->SetSeries(1081, other), S_OK);
  EXPECT_EQ(study_->series().Lookup(1081)->constant, 4.0);
  // Because the study keeps its own object, `other` remains the caller's to release.
  EXPECT_NE(study_->series().Lookup(1081), other) << "the stored series is a copy";
  other->Release();
  series->Release();
}

// Injections are children of kind 13. For kind 5 the calls still succeed, so only the answers and
// the injection count show that nothing happened.
TEST_F(StudyAutomation, ChildMethodsOfAnotherKindAcceptAndChangeNothing) {
  AddInjection(study_, L"{i1}", 1);
  // Neither 0 nor 1, so a call that failed to write its answer would be noticed.
  LONG answer = 7;
  EXPECT_EQ(face_->CanHaveChildren(5, &answer), S_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(face_->HasChild(5, NewText(L"{i1}"), &answer), S_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(face_->HasChild(13, NewText(L"{i1}"), &answer), S_OK);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(face_->DeleteChild(5, NewText(L"{i1}")), S_OK);
  EXPECT_EQ(face_->DeleteChildren(5), S_OK);
  EXPECT_EQ(face_->CopyChild(5, NewText(L"{i1}")), S_OK);
  EXPECT_EQ(face_->HasChildren(5, &answer), S_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(study_->injections().GetCount(), 1u);
  // With the right kind the copy enters the study under a new identifier, which is how the loop
  // below tells it from {i1}.
  EXPECT_EQ(face_->CopyChild(13, NewText(L"{i1}")), S_OK);
  ASSERT_EQ(study_->injections().GetCount(), 2u);
  for (CParticleInjection* i : study_->Injections()) {
    if (i->identifier == L"{i1}") continue;
    EXPECT_EQ(i->name, PostResourceText(8) + L" 1") << "one more than the largest number, 0";
  }
  // Deletes the original only; the copy is the one injection left.
  EXPECT_EQ(face_->DeleteChild(13, NewText(L"{i1}")), S_OK);
  EXPECT_EQ(study_->injections().GetCount(), 1u);
}

TEST_F(StudyAutomation, NewConditionsAreNumberedAndTheRunDataListTheCurrentOneFirst) {
  IPostParticleWallCondition* added = nullptr;
  ASSERT_EQ(face_->NewFaceCondition(&added), S_OK);
  EXPECT_EQ(study_->faceConditions().GetSize(), 1) << "a new condition is not yet added";
  EXPECT_EQ(face_->AddFaceCondition(added), S_OK);
  // Adding the same condition again is not an error but answers S_FALSE, and the list does not
  // grow.
  EXPECT_EQ(face_->AddFaceCondition(added), S_FALSE);
  // The default condition stays at index 0, so the first added one is at 1.
  CParticleWallCondition* second = study_->faceConditions()[1];
  EXPECT_EQ(second->name, PostResourceText(9) + L" " + std::to_wstring(second->order));
  EXPECT_GT(second->order, study_->faceConditions()[0]->order);
  // Makes the condition at index 1 current, so finding it first in the run data shows a reordering
  // and not plain list order.
  study_->currentFaceCondition = second->identifier;
  VARIANT conditions, groups;
  VariantInit(&conditions);
  VariantInit(&groups);
  ASSERT_EQ(face_->GetRunData(&conditions, &groups), S_OK);
  ASSERT_EQ(V_VT(&conditions), VT_ARRAY | VT_DISPATCH);
  LONG first = 0;
  IDispatch* item = nullptr;
  SafeArrayGetElement(V_ARRAY(&conditions), &first, &item);
  // The cast goes through the automation interface to name which IDispatch of the object is
  // expected; identity is compared by address.
  EXPECT_EQ(item, static_cast<IDispatch*>(static_cast<IPostParticleWallCondition*>(second)));
  // SafeArrayGetElement adds a reference to an interface it hands out, apart from the one the
  // array drops in VariantClear.
  if (item != nullptr) item->Release();
  VariantClear(&conditions);
  VariantClear(&groups);
  // `second` is read after its removal, which relies on the reference in `added` to keep the
  // condition alive; that is why `added` is released last.
  EXPECT_EQ(face_->RemoveFaceCondition(1), S_OK);
  EXPECT_EQ(second->m_pStudy, nullptr);
  added->Release();
}

}  // namespace

namespace {

// By name and DISPID through the post type library: the study's own
// members after the plot base's, and a setting put and read back.
TEST_F(StudyAutomation, TheStudysMembersDispatchByNameThroughTheTypeLibrary) {
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  IDispatch* dispatch = face_;
  const std::vector<std::pair<std::u16string, DISPID>> names = {
      {u"GetName", 8}, {u"IsDisplaySheetOpen", 29}, {u"EnumChildren", 56}, {u"GetChild", 58},
      {u"SetR1", 68}, {u"GetGravity", 77}, {u"GetParticleText", 118}};
  for (const auto& [text, expected] : names) {
    std::u16string name = text;
    // The lookup takes non-const text, hence the local copy of each name.
    LPOLESTR asked[] = {name.data()};
    DISPID id = -1;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, asked, 1, 0, &id), S_OK);
    EXPECT_EQ(id, expected);
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 0.25;
  DISPPARAMS one{&value, nullptr, 1, 0};
  // 68 is the DISPID the table above gives for SetR1. Reading back through the interface table
  // shows that the dispatched call reached the same object.
  ASSERT_EQ(dispatch->Invoke(68, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  double read = 0.0;
  ASSERT_EQ(face_->GetR1(&read), S_OK);
  // 0.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(read, 0.25);
}

}  // namespace
