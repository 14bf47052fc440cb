// Model items resolved into bodies by the stand-in host's geometry
// database: an identifier is a body index of the model.
#include "host/cad/host_items.h"

#include <gtest/gtest.h>

#include <string>

#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostBody.h"
#include "platform/com/safearray.h"

namespace {

// The channel example and its faces database (one reference).
void open_channel(qv::ComPtr<qvhost::CQVProject>* project, IGeometryDB** database) {
  std::string error;
  *project = qv::ComPtr<qvhost::CQVProject>::attach(
      qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/channel", nullptr, &error));
  // A failed ASSERT returns from this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(*project) << error;
  int32_t reserved = 0;
  // The database comes back as a raw pointer, and each test releases it at its end.
  ASSERT_EQ((*project)->GetGeometryDatabase(database, &reserved), S_OK);
}

TEST(HostItems, BodyIndexesResolveIntoOneBodyEach) {
  qv::ComPtr<qvhost::CQVProject> project;
  IGeometryDB* database = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_channel(&project, &database));
  const int32_t block = project->Model()->BodyIndexOfName(L"Block");
  ASSERT_GE(block, 0);
  const int32_t bodies = int32_t(project->Model()->Bodies().size());
  struct Case {
    int32_t id;
    // The index just past the end and a negative one are the misses: with three bodies, 0 to 2
    // would be valid and 3 the first to fail.
    bool found;
  } cases[] = {{block, true}, {bodies, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VARIANT answer;
    VariantInit(&answer);
    // An unknown identifier is no error: the call still answers S_OK, and only the variant's type
    // tells a hit from a miss.
    ASSERT_EQ(database->GetBodies(c.id, 0, &answer), S_OK);
    if (!c.found) {
      EXPECT_EQ(V_VT(&answer), VT_EMPTY);
      continue;
    }
    ASSERT_EQ(V_VT(&answer), VT_ARRAY | VT_UNKNOWN);
    // Starting hi below lo makes the check fail if neither bound is filled in: -1 - 0 is -1, while
    // a single element gives 0.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(V_ARRAY(&answer), 1, &lo);
    SafeArrayGetUBound(V_ARRAY(&answer), 1, &hi);
    ASSERT_EQ(hi - lo, 0);
    IUnknown* element = nullptr;
    // SafeArrayGetElement adds a reference to the interface it copies out, so element is released
    // apart from the array, whose own reference goes with VariantClear.
    ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&answer), &lo, &element), S_OK);
    IHostBody* body = nullptr;
    ASSERT_EQ(element->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body)), S_OK);
    std::wstring name;
    EXPECT_EQ(body->GetName(&name), S_OK);
    EXPECT_EQ(name, L"Block");
    body->Release();
    element->Release();
    VariantClear(&answer);
  }
  EXPECT_EQ(database->GetBodies(block, 0, nullptr), E_POINTER);
  database->Release();
}

// The faces database's statuses are the geometry kinds, the fluid first;
// an item's bodies are the body itself whatever the geometry, and nothing
// for an object that is no body of this host.
TEST(HostItems, GeometryStatusesAndAnItemsBodies) {
  qv::ComPtr<qvhost::CQVProject> project;
  IGeometryDB* database = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_channel(&project, &database));
  int32_t count = 0, status = -1;
  ASSERT_EQ(database->GetGeometryCount(&count), S_OK);
  // At least two geometries, so that count - 1 below names a different one from the fluid at 0.
  ASSERT_GE(count, 2);
  EXPECT_EQ(database->GetGeometryStatus(0, &status), S_OK);
  EXPECT_EQ(status, int32_t(GeometryKind::Fluid));
  for (int32_t g = 0; g < count; ++g) {
    SGeometryRecord record;
    ASSERT_EQ(database->GetGeometry(g, &record), S_OK);
    EXPECT_EQ(database->GetGeometryStatus(g, &status), S_OK);
    EXPECT_EQ(status, record.kind) << g;
    // Done on every pass, because the same record variable is declared afresh for the next
    // geometry.
    ReleaseGeometryRecord(record);
  }
  // Valid indexes end at count - 1, so count itself is the nearest one refused.
  EXPECT_EQ(database->GetGeometryStatus(count, &status), E_INVALIDARG);
  EXPECT_EQ(database->GetGeometryStatus(0, nullptr), E_POINTER);

  const int32_t block = project->Model()->BodyIndexOfName(L"Block");
  auto body = qv::ComPtr<IHostBody>::attach(qvhost::CreateHostBody(project->Model(), block));
  VARIANT answer;
  VariantInit(&answer);
  // Asked with the last geometry rather than the fluid, to show that the body is returned whatever
  // the geometry.
  ASSERT_EQ(database->GetItemBodies(body.get(), count - 1, &answer), S_OK);
  ASSERT_EQ(V_VT(&answer), VT_ARRAY | VT_UNKNOWN);
  LONG first = 0;
  IUnknown* element = nullptr;
  ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&answer), &first, &element), S_OK);
  EXPECT_EQ(qvhost::BodyIndexOf(element), block);
  element->Release();
  // Frees the array and sets the variant back to VT_EMPTY, so it can be used again for the next
  // call.
  VariantClear(&answer);
  // The database passes itself as the item: a live COM object that is no body, answered with S_OK
  // and an empty variant.
  ASSERT_EQ(database->GetItemBodies(database, 0, &answer), S_OK);
  EXPECT_EQ(V_VT(&answer), VT_EMPTY);
  database->Release();
}

}  // namespace
