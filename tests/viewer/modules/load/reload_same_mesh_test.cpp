// A second results file of the mesh held is read onto that mesh: the cells
// stay numbered and the new values replace the old.
#include <gtest/gtest.h>

#include <string>

#include "../eval/loaded_cube_in_process.h"
#include "common/mesh/3d_mesh.h"

namespace {

class ReloadSameMesh : public evaltest::CubeInProcess {
 protected:
  // The later file is written before the first load: the fixture's writer
  // builds its mesh in this process's mesh state.
  void SetUp() override {
    char tmpl[] = "/tmp/qv_reload_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    later_dir_ = tmpl;
    testsupport::SFieldSetup later = setup_;
    later.results_identity[0] ^= 0x55;
    later.iteration = 200;
    later_ = testsupport::write_field_file((later_dir_ / "later.fld").string(), later);
    ASSERT_FALSE(later_.empty());
    CubeInProcess::SetUp();
  }
  void TearDown() override {
    CubeInProcess::TearDown();
    std::filesystem::remove_all(later_dir_);
  }

  bool Load(const std::string& field) {
    const std::u16string wide(field.begin(), field.end());
    return LoadFlowField(wide.c_str()) == 1;
  }

  std::filesystem::path later_dir_;
  std::string later_;
};

TEST_F(ReloadSameMesh, KeepsTheCellsOfTheMesh) {
  const int32_t cells = nCells;
  ASSERT_GT(cells, 0);
  for (const std::string& field : {(dir_ / "cube.fld").string(), later_}) {
    ASSERT_TRUE(Load(field)) << field;
    EXPECT_EQ(nCells, cells);
    ASSERT_NE(Cells, nullptr);
    for (int32_t c = 0; c < nCells; ++c) EXPECT_EQ(Cells[c]->cell, c);
  }
}

}  // namespace
