// The fixture cube loaded into this test process through the library's own
// load export, with a scratch project folder for its depository.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/field_fixture.h"
#include "viewer/eval/point_locate.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"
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

// The loaded field's interpolated "Solid Temperature" at a point of a whole
// solid base cell (on its faces too, within 1e-6), evaluated in that cell's
// solid cv as the library's point queries do; false when no such cell
// holds the point.
inline bool solid_temperature_at(const double p[3], double* value) {
  constexpr double kTol = 1e-6;
  std::vector<int32_t> at[3];
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nBase[a]; ++i)
      if (BasePlanes[a][i] - kTol <= p[a] && p[a] <= BasePlanes[a][i + 1] + kTol) at[a].push_back(i);
  CVisualizationParameter* ts = VisParams != nullptr ? VisParams->FindByID(VP_ID_SOLID_TEMPERATURE, false) : nullptr;
  if (ts == nullptr) return false;
  for (int32_t i : at[0])
    for (int32_t j : at[1])
      for (int32_t k : at[2]) {
        BRICK* b = base_brick(i, j, k);
        if (b->cv == nullptr || b->n_fluid != 0 || b->n_cv != 1) continue;
        SPointParameter sp;
        sp.object = ts;
        sp.location = ts->m_location;
        sp.vector = ts->m_vector;
        double out[3] = {0, 0, 0};
        if (evaluate_points(b, &b->cv[0], nullptr, p, 1, out, 1, &sp, 1) == 0) return false;
        *value = out[0];
        return true;
      }
  return false;
}

}  // namespace evaltest
