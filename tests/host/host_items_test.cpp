// Model items resolved into bodies by the stand-in host's geometry
// database: an identifier is a body index of the model.
#include "host/host_items.h"

#include <gtest/gtest.h>

#include <string>

#include "host/qv_project.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostBody.h"
#include "platform/com/safearray.h"

namespace {

// Opens the bundled channel project, asks its geometry database for bodies by identifier, and
// checks the VARIANT that comes back. An identifier in range yields an array of one IUnknown that
// answers to IHostBody; one outside the range is no error but an empty answer. The interface
// pointers here are raw, so the test releases each one itself.
TEST(HostItems, BodyIndexesResolveIntoOneBodyEach) {
  std::string error;
  auto project = qv::ComPtr<qvhost::CQVProject>::attach(
      qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/channel", nullptr, &error));
  ASSERT_TRUE(project) << error;
  IGeometryDB* database = nullptr;
  int32_t reserved = 0;
  ASSERT_EQ(project->GetGeometryDatabase(&database, &reserved), S_OK);
  const int32_t block = project->Model()->BodyIndexOfName(L"Block");
  ASSERT_GE(block, 0);
  const int32_t bodies = int32_t(project->Model()->Bodies().size());
  // The body count is the first index past the end, so it and -1 test both sides of the valid
  // range.
  struct Case {
    int32_t id;
    bool found;
  } cases[] = {{block, true}, {bodies, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VARIANT answer;
    VariantInit(&answer);
    ASSERT_EQ(database->GetBodies(c.id, 0, &answer), S_OK);
    if (!c.found) {
      EXPECT_EQ(V_VT(&answer), VT_EMPTY);
      continue;
    }
    ASSERT_EQ(V_VT(&answer), VT_ARRAY | VT_UNKNOWN);
    // Starting at 0 and -1, the bounds give a difference of -1 if neither call fills them in, so
    // the check for one element fails.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(V_ARRAY(&answer), 1, &lo);
    SafeArrayGetUBound(V_ARRAY(&answer), 1, &hi);
    ASSERT_EQ(hi - lo, 0);
    IUnknown* element = nullptr;
    ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&answer), &lo, &element), S_OK);
    IHostBody* body = nullptr;
    ASSERT_EQ(element->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body)), S_OK);
    std::wstring name;
    EXPECT_EQ(body->GetName(&name), S_OK);
    EXPECT_EQ(name, L"Block");
    // SafeArrayGetElement and QueryInterface each added a reference; VariantClear drops only the
    // array's own.
    body->Release();
    element->Release();
    VariantClear(&answer);
  }
  EXPECT_EQ(database->GetBodies(block, 0, nullptr), E_POINTER);
  database->Release();
}

}  // namespace
