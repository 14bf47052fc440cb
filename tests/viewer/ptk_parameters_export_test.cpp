// The particle values as a client of a private copy sees them: no list
// before the parameter lists are first built, then the fifteen rows and
// the end record.
#include <gtest/gtest.h>

#include "support/field_fixture.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/viewer_fixture.h"

namespace {

TEST(PtkParametersExport, NullBeforeTheFirstListThenSixteenRecords) {
  viewertest::Viewer v;
  ASSERT_TRUE(v.loaded());
  const auto get = v.fn<PFN_get_PTK_PARAMETERS>("get_PTK_PARAMETERS");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(), nullptr);
  char tmpl[] = "/tmp/qv_ptk_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string field = testsupport::write_field_file(std::string(tmpl) + "/cube.fld");
  ASSERT_FALSE(field.empty());
  ASSERT_NE(v.load(field), 0);
  const PTK_PARAMETER* list = get();
  ASSERT_NE(list, nullptr);
  int n = 0;
  while (list[n].eval != nullptr) ++n;
  EXPECT_EQ(n, 15);
  EXPECT_STREQ(list[12].shortName, L"pX");
  EXPECT_EQ(list[15].name, nullptr);
  v.free_memory();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
