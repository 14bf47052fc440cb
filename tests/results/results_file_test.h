// A mesh test with the results-file module emptied before and after, and a
// scratch folder for the files a test writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/results/b_io_2005.h"
#include "mesh/mesh_fixture.h"

namespace resultstest {

class ResultsFileTest : public meshtest::MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    b_io_2005_reset();
    char tmpl[] = "/tmp/qv_results_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    b_io_2005_reset();
    std::filesystem::remove_all(dir_);
    MeshTest::TearDown();
  }

  std::filesystem::path dir_;
};

}  // namespace resultstest
