// A mesh test with the results-file module emptied before and after (the
// face flow values and heat flux too, which the writer stores whatever mesh
// they came from), and a scratch folder for the files a test writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "mesh/mesh_fixture.h"

namespace resultstest {

class ResultsFileTest : public meshtest::MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    empty_results();
    char tmpl[] = "/tmp/qv_results_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    empty_results();
    std::filesystem::remove_all(dir_);
    MeshTest::TearDown();
  }

  static void empty_results() {
    b_io_2005_reset();
    free_flow_u();
    free_heat_flux_u();
  }

  std::filesystem::path dir_;
};

}  // namespace resultstest
