// The visualization-parameter set over a loaded field: the catalogue, the
// ranges with their places, the value buffers and the depository files.
#include <unistd.h>

#include <filesystem>

#include "support/field_fixture.h"
#include "viewer_fixture.h"

namespace {

using viewertest::Viewer;
namespace fs = std::filesystem;

class VisParams : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_visparams_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    field_ = testsupport::write_field_file((dir_ / "cube.fld").string());
    ASSERT_FALSE(field_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string field_;
};

TEST_F(VisParams, TheFixtureLoadsAsAResultsFieldOfFourCubedCells) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ASSERT_EQ(v.load(field_), 1);
  EXPECT_EQ(v.type(), 2);
  int32_t n[3];
  v.dims(n);
  EXPECT_EQ(n[0], 4);
  EXPECT_EQ(n[1], 4);
  EXPECT_EQ(n[2], 4);
  EXPECT_NE(v.results_uuid(), viewertest::kNilUuid);
}

}  // namespace
