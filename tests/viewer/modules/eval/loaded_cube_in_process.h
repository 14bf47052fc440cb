// The fixture cube loaded into this test process through the library's own
// load export, with a scratch project folder for its depository.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/field_fixture.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace evaltest {

class CubeInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_eval_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string field = testsupport::write_field_file((dir_ / "cube.fld").string(), setup_);
    ASSERT_FALSE(field.empty());
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    // The fixture's writer leaves the region's temperature slot unset.
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
  }
  void TearDown() override {
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  viewertest::FolderProject* project_ = nullptr;
  // The field written and loaded; a derived fixture may change it first.
  testsupport::SFieldSetup setup_ = testsupport::default_field();
};

}  // namespace evaltest
