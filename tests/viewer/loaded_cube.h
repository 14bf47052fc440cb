// The fixture cube loaded in a private instance whose project folder is a
// scratch folder (so that the depository lives there) and whose project
// answers the results library's queries.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "param_clients.h"
#include "results_project.h"
#include "support/field_fixture.h"

namespace viewertest {

// X-velocity, a component stored in the depository.
inline constexpr const wchar_t* kVx = L"12E844D2-B70E-441c-AB35-32B7B56810BD";

class LoadedCube : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QV_TEST_DEPOSITORY");
    char tmpl[] = "/tmp/qv_visparams_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    field_ = testsupport::write_field_file((dir_ / "cube.fld").string());
    ASSERT_FALSE(field_.empty());
    ASSERT_TRUE(v_.loaded());
    ASSERT_EQ(v_.fn<PFN_InitUserDLL3>("InitUserDLL3")(), 1);
    project_ = new ResultsProject(dir_.string());
    ASSERT_EQ(v_.fn<PFN_SetProjectData>("SetProjectData")(static_cast<IQVProject*>(project_)), 1);
    ASSERT_EQ(v_.load(field_), 1);
    set_ = paramclients::parameter_set(v_);
    ASSERT_TRUE(set_);
  }
  void TearDown() override {
    set_.reset();
    v_.free_memory();
    v_.fn<PFN_SetProjectData>("SetProjectData")(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }

  std::vector<std::filesystem::path> stored(const char* extension) const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "$results_tmp"))
      if (e.path().extension() == extension) out.push_back(e.path());
    return out;
  }

  std::filesystem::path dir_;
  std::string field_;
  Viewer v_;
  qv::ComPtr<IVisualizationParameters> set_;
  ResultsProject* project_ = nullptr;
};

}  // namespace viewertest
