// What the post-processor's plot geometry reads of the project and its
// faces database, in the forms it reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/addin/qv_project.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

std::vector<double> Doubles(const VARIANT& v) {
  std::vector<double> out;
  // Another element type gives an empty list, so the caller's size check fails instead of the
  // elements being misread as doubles.
  if (V_VT(&v) != (VT_ARRAY | VT_R8)) return out;
  LONG high = -1;
  SafeArrayGetUBound(V_ARRAY(&v), 1, &high);
  // The upper bound is inclusive and the lower bound is taken as 0. If the bound cannot be read,
  // high stays -1 and the loop does not run.
  for (LONG i = 0; i <= high; ++i) {
    double d = 0;
    SafeArrayGetElement(V_ARRAY(&v), &i, &d);
    out.push_back(d);
  }
  return out;
}

// The array's objects, one reference each for the caller.
std::vector<IUnknown*> Objects(const VARIANT& v) {
  std::vector<IUnknown*> out;
  if (V_VT(&v) != (VT_ARRAY | VT_UNKNOWN)) return out;
  LONG high = -1;
  SafeArrayGetUBound(V_ARRAY(&v), 1, &high);
  for (LONG i = 0; i <= high; ++i) {
    IUnknown* object = nullptr;
    // Reading an interface pointer out of a safe array adds a reference, so the object outlives
    // the VariantClear of its array and must be released separately.
    SafeArrayGetElement(V_ARRAY(&v), &i, &object);
    out.push_back(object);
  }
  return out;
}

class QvProjectPost : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the unique name it
    // created.
    char pattern[] = "/tmp/qvhost_post_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::copy_file(test::ExamplesDir() + "/channel/channel.step", m_folder / "channel.step");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Open reads it.
    std::ofstream(m_folder / "project.json") << R"({"version": 1, "model": "channel.step",
      "conditions": [{"name": "Wall", "type": "real_wall", "faces": [{"at": [0.05, 0.02, 0.016]}]}]})";
    std::string error;
    m_project = ComPtr<CQVProject>::attach(CQVProject::Open(m_folder.string(), nullptr, &error));
    ASSERT_TRUE(m_project) << error;
  }
  void TearDown() override {
    // The project is let go first, so that its folder is removed only after the fixture has
    // finished with it.
    m_project = {};
    fs::remove_all(m_folder);
  }
  // The face identifiers of the first condition.
  std::vector<std::wstring> ConditionFaceIds() {
    IQVCollection* conditions = nullptr;
    EXPECT_EQ(m_project->GetConditionCollection(1, &conditions), S_OK);
    std::vector<std::wstring> ids;
    if (conditions == nullptr) return ids;
    int32_t count = 0;
    conditions->GetCount(&count);
    EXPECT_EQ(count, 1);
    IUnknown* item = nullptr;
    IQVFaceCondition* condition = nullptr;
    // Items are counted from 1. The chain stops at the first failure, so item may be set while
    // condition is still null; that is why the two are released separately.
    if (count > 0 && SUCCEEDED(conditions->GetItem(1, &item)) &&
        SUCCEEDED(item->QueryInterface(IID_IQVFaceCondition, reinterpret_cast<void**>(&condition)))) {
      int16_t enabled = 0;
      EXPECT_EQ(condition->GetEnabled(&enabled), S_OK);
      EXPECT_EQ(enabled, 1);
      VARIANT refs;
      VariantInit(&refs);
      EXPECT_EQ(condition->GetFaceReferences(&refs), S_OK);
      LONG high = -1;
      SafeArrayGetUBound(V_ARRAY(&refs), 1, &high);
      for (LONG i = 0; i <= high; ++i) {
        BSTR text = nullptr;
        // The element is read as a copy of the string, which is freed here; the array's own
        // strings go with VariantClear.
        SafeArrayGetElement(V_ARRAY(&refs), &i, &text);
        ids.push_back(qv::bstr_to_wstring(text));
        SysFreeString(text);
      }
      VariantClear(&refs);
      condition->Release();
    }
    if (item != nullptr) item->Release();
    conditions->Release();
    return ids;
  }

  fs::path m_folder;
  ComPtr<CQVProject> m_project;
};

TEST_F(QvProjectPost, BoxesAsMinimaThenMaxima) {
  VARIANT box;
  VariantInit(&box);
  ASSERT_EQ(m_project->GetBox(0, &box), S_OK);
  const std::vector<double> model = Doubles(box);
  VariantClear(&box);
  ASSERT_EQ(model.size(), 6u);
  // The first three values of the model's box are its minima, in x, y, z order.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(model[k], m_project->Model()->Box()[k]);
  ASSERT_EQ(m_project->GetBox(1, &box), S_OK);
  const std::vector<double> domain = Doubles(box);
  VariantClear(&box);
  std::vector<double> D;
  m_project->GetRunSettings(&D);
  ASSERT_EQ(domain.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    // The run settings hold a minimum and a maximum for each axis in turn, while the box lists
    // three minima and then three maxima. For y (k = 1), D[2] goes to domain[1] and D[3] to
    // domain[4].
    EXPECT_EQ(domain[k], D[2 * k]);
    EXPECT_EQ(domain[k + 3], D[2 * k + 1]);
    EXPECT_LT(domain[k], model[k]);  // an internal problem's domain holds the model with a margin
  }
  // Only 0, the model, and 1, the domain, are used as box kinds here; 2 is refused.
  EXPECT_EQ(m_project->GetBox(2, &box), E_INVALIDARG);
  EXPECT_EQ(m_project->GetBox(0, nullptr), E_POINTER);
  double length = 0;
  ASSERT_EQ(m_project->GetReferenceLength(&length), S_OK);
  // The reference length is the longest edge of the model's own box, not of the larger domain.
  EXPECT_DOUBLE_EQ(length, std::max({model[3] - model[0], model[4] - model[1], model[5] - model[2]}));
}

TEST_F(QvProjectPost, RegionFlagsAndExclusion) {
  // Started at -1, so a call that returned S_OK without writing its flag would not pass for an
  // answer of 0.
  int16_t fluid = -1, porous = -1, solid = -1, excluded = -1;
  EXPECT_EQ(m_project->GetFluidRegionFlag(&fluid), S_OK);
  EXPECT_EQ(m_project->GetPorousRegionFlag(&porous), S_OK);
  EXPECT_EQ(m_project->GetSolidRegionFlag(&solid), S_OK);
  EXPECT_EQ(fluid, 1);
  EXPECT_EQ(porous, 0);
  EXPECT_EQ(solid, 0);  // no heat conduction in solids
  BSTR name = qv::bstr_from_wstring(m_project->Model()->Bodies()[0].name);
  EXPECT_EQ(m_project->IsExcluded(name, &excluded), S_OK);
  EXPECT_EQ(excluded, 0);
  SysFreeString(name);
}

// The condition collections' items are not the solver's condition items:
// asked for those, they refuse, rather than hand out a vtable of another
// interface under its identifier (which crashed a caller that read
// condition items through them).
TEST_F(QvProjectPost, ConditionItemsAnswerOnlyTheirOwnInterface) {
  // If the two identifiers were equal, the refusal below could not tell the interfaces apart, so
  // this is checked first.
  EXPECT_NE(std::memcmp(&IID_IQVFaceCondition, &IID_IQVBoundaryConditionItem, sizeof(IID)), 0);
  IQVCollection* conditions = nullptr;
  ASSERT_EQ(m_project->GetConditionCollection(1, &conditions), S_OK);
  ASSERT_NE(conditions, nullptr);
  IUnknown* item = nullptr;
  ASSERT_EQ(conditions->GetItem(1, &item), S_OK);
  void* solverView = nullptr;
  EXPECT_EQ(item->QueryInterface(IID_IQVBoundaryConditionItem, &solverView), E_NOINTERFACE);
  EXPECT_EQ(solverView, nullptr);
  item->Release();
  conditions->Release();
}

TEST_F(QvProjectPost, ConditionFacesResolveToFacesAndBodies) {
  const std::vector<std::wstring> ids = ConditionFaceIds();
  ASSERT_EQ(ids.size(), 1u);
  BSTR id = qv::bstr_from_wstring(ids[0]);
  IUnknown* entity = nullptr;
  ASSERT_EQ(m_project->ResolveIdentifier(id, &entity), S_OK);
  SysFreeString(id);
  ASSERT_NE(entity, nullptr);
  IModelFace* face = nullptr;
  ASSERT_EQ(entity->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&face)), S_OK);
  int32_t faceId = 0;
  face->GetId(&faceId);
  // A face reference is the decimal text of the face's id, which lets the tests turn it back into
  // a number.
  EXPECT_EQ(std::to_wstring(faceId), ids[0]);
  face->Release();
  entity->Release();

  BSTR unknown = qv::bstr_from_wstring(L"no such entity");
  // An unknown identifier is not an error: the call succeeds and gives null. entity still holds
  // the old pointer here, so the null must have been written by this call.
  EXPECT_EQ(m_project->ResolveIdentifier(unknown, &entity), S_OK);
  EXPECT_EQ(entity, nullptr);
  SysFreeString(unknown);

  // The body of the face, once for the face given twice.
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  for (LONG i = 0; i < 2; ++i) {
    BSTR text = qv::bstr_from_wstring(ids[0]);
    // The array stores its own copy of the string, so the local one is freed straight away.
    SafeArrayPutElement(array, &i, text);
    SysFreeString(text);
  }
  V_VT(&in) = VT_ARRAY | VT_BSTR;
  // The variant owns the array from here on, and clearing the variant destroys it.
  V_ARRAY(&in) = array;
  IUnknown* serviceObject = nullptr;
  // The body service is reached as a plain object and then asked for its interface, which gives
  // two references to release.
  ASSERT_EQ(m_project->GetBodyService(&serviceObject), S_OK);
  IQVBodyService* service = nullptr;
  ASSERT_EQ(serviceObject->QueryInterface(IID_IQVBodyService, reinterpret_cast<void**>(&service)), S_OK);
  ASSERT_EQ(service->GetPostBodies(&in, &out), S_OK);
  std::vector<IUnknown*> bodies = Objects(out);
  // Both entries name the same face, so its body must be listed once, not twice.
  ASSERT_EQ(bodies.size(), 1u);
  IHostBody* body = nullptr;
  ASSERT_EQ(bodies[0]->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body)), S_OK);
  std::wstring name;
  body->GetName(&name);
  const CHostModel& model = *m_project->Model();
  // Two lookups lead from the face id to the expected body: the id gives an index into Faces(),
  // and that face's body field gives an index into Bodies().
  const int32_t ofFace = model.Faces()[static_cast<size_t>(model.FaceIndexOfId(faceId))].body;
  EXPECT_EQ(name, model.Bodies()[static_cast<size_t>(ofFace)].name);
  body->Release();
  // These references came from Objects; the array's own are released by the VariantClear that
  // follows.
  for (IUnknown* b : bodies) b->Release();
  VariantClear(&out);
  service->Release();
  serviceObject->Release();
  // The project answers the same question directly, and must agree with the service on a single
  // body.
  EXPECT_EQ(m_project->GetPostBodies(&in, &out), S_OK);
  bodies = Objects(out);
  EXPECT_EQ(bodies.size(), 1u);
  for (IUnknown* b : bodies) b->Release();
  VariantClear(&out);
  // Clearing also resets the type to empty, which makes this same variant the wrong input for the
  // next call.
  VariantClear(&in);
  EXPECT_EQ(m_project->GetPostBodies(&in, &out), E_INVALIDARG);  // no array of texts

  IQVCollection* listed = nullptr;
  ASSERT_EQ(m_project->GetListedBodies(&listed), S_OK);
  int32_t count = 0;
  listed->GetCount(&count);
  EXPECT_EQ(count, 0) << "the project excludes no body";
  listed->Release();
  EXPECT_EQ(m_project->GetConditionCollection(3, &listed), E_INVALIDARG);
}

TEST_F(QvProjectPost, TheFacesDatabaseGivesFaceIndexes) {
  IGeometryDB* database = nullptr;
  int32_t reserved = -1;
  ASSERT_EQ(m_project->GetGeometryDatabase(&database, &reserved), S_OK);
  ASSERT_NE(database, nullptr);
  const std::vector<std::wstring> ids = ConditionFaceIds();
  ASSERT_EQ(ids.size(), 1u);
  const int32_t faceId = std::stoi(ids[0]);
  VARIANT indexes;
  VariantInit(&indexes);
  int16_t found = 0, listed = 0;
  ASSERT_EQ(database->GetFaceIndexes(faceId, &indexes, &found), S_OK);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(V_VT(&indexes), VT_ARRAY | VT_I4);
  LONG first = 0;
  int32_t index = -1;
  // The array holds positions in Faces(), not ids, so the entry is checked by looking up the id of
  // the face at that position.
  SafeArrayGetElement(V_ARRAY(&indexes), &first, &index);
  EXPECT_EQ(m_project->Model()->Faces()[static_cast<size_t>(index)].id, faceId);
  VariantClear(&indexes);
  EXPECT_EQ(database->ListsFace(faceId, &listed), S_OK);
  EXPECT_EQ(listed, 1);
  // An absent face is reported through the flag, not the return code. The flag still holds 1 from
  // the call above, so 0 must have been written now.
  EXPECT_EQ(database->GetFaceIndexes(999999, &indexes, &found), S_OK);
  EXPECT_EQ(found, 0);
  VariantClear(&indexes);
  EXPECT_EQ(database->ListsFace(999999, &listed), S_OK);
  EXPECT_EQ(listed, 0);
  // A flow-only project has no solids: its interface is the walls around
  // the fluid, the faces that bound it.
  VARIANT faces;
  VariantInit(&faces);
  EXPECT_EQ(database->GetSolidFluidFaces(&faces), S_OK);
  ASSERT_EQ(V_VT(&faces), VT_ARRAY | VT_UNKNOWN);
  // Only the presence of faces is checked; how many there are depends on the model.
  EXPECT_GT(V_ARRAY(&faces)->rgsabound[0].cElements, 0u);
  // Clearing the variant also releases the faces held in the array.
  VariantClear(&faces);
  database->Release();
}

}  // namespace
}  // namespace qvhost
