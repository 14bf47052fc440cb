// The material directions of anisotropic solid bodies: which bodies get a
// record, the body's own directions and directions per cell, the failures
// of the material condition, and the solid conductivity reading them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/properties/v_lambda_s.h"
#include "blockfile/test_support.h"
#include "hostapi/IQVMaterialCondition.h"
#include "platform/com/safearray.h"
#include "services/fake_host.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"

namespace {

// A condition with directions given once for the body, or per point when
// varying (each point's directions are the point itself; the second point
// is reported not valid).
class Condition : public qv::ComObject<IQVMaterialCondition> {
 public:
  std::vector<double> directions;
  bool varying = false;
  bool failInit = false;
  int16_t hasDirections = 1;
  int ended = 0;
  HRESULT GetVarying(int16_t* v) override { return *v = varying ? 1 : 0, S_OK; }
  HRESULT InitDirectionData(IQVProject*, int32_t* count, double* w1, double* w2, double* w3,
                            int16_t* success) override {
    if (failInit) return E_FAIL;
    *count = static_cast<int32_t>(directions.size() / 3);
    *w1 = *w2 = *w3 = 1.0;
    *success = hasDirections;
    return S_OK;
  }
  HRESULT EndDirectionData() override { return ++ended, S_OK; }
  HRESULT EvaluateDirections(const VARIANT& points, int32_t n, VARIANT* out, VARIANT* status,
                             int32_t* count) override {
    std::vector<double> values = directions;
    if (varying) {
      values.assign(static_cast<const double*>(V_ARRAY(&points)->pvData),
                    static_cast<const double*>(V_ARRAY(&points)->pvData) + 3 * n);
    }
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    std::memcpy(a->pvData, values.data(), values.size() * sizeof(double));
    V_VT(out) = VT_ARRAY | VT_R8;
    V_ARRAY(out) = a;
    SAFEARRAY* s = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n > 0 ? n : 1));
    for (int32_t k = 0; k < (n > 0 ? n : 1); ++k) static_cast<uint8_t*>(s->pvData)[k] = k == 1 ? 0 : 1;
    V_VT(status) = VT_ARRAY | VT_UI1;
    V_ARRAY(status) = s;
    *count = static_cast<int32_t>(values.size());
    return S_OK;
  }
};

class ConditionProject : public fake::Project {
 public:
  ConditionProject() : fake::Project(nullptr) {}
  std::map<int32_t, Condition*> conditions;  // not held
  std::vector<int32_t> asked;
  HRESULT GetMaterialCondition(int32_t g, IQVMaterialCondition** out) override {
    asked.push_back(g);
    const auto it = conditions.find(g);
    *out = it != conditions.end() ? it->second : nullptr;
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
};

// Three geometry slots and the default solid: fluid, an anisotropic solid
// (material 1), an isotropic solid (material 0), and the default solid
// without material. Cells 0..2 are solid cells of body 1, cell 3 of body 2.
class MaterialDirections : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ASSERT_EQ(alloc_geometries(3, 0), 1);
    const int32_t types[3] = {0, 1, 1}, materials[3] = {-1, 1, 0};
    for (int32_t g = 0; g < 3; ++g) {
      Geometries.pGeom[g].type = types[g];
      Geometries.pGeom[g].solid_material = materials[g];
    }
    Geometries.last_type = 1;
    Geometries.last_solid_material = -1;
    solids_[1].anisotropy = 2;
    SSubst = solids_;
    nSSubst = 2;
    for (int32_t i = 0; i < 4; ++i) {
      cells_[i].number = cells_[i].id = i;
      cells_[i].flags = CV_SOLID;
      cells_[i].partial = i;
      pointers_[i] = &cells_[i];
      for (int a = 0; a < 3; ++a) centres_[4 * i + 1 + a] = i + 0.1 * (a + 1);
    }
    CV_arr = pointers_;
    CV_geom = geometry_;
    PartCvSolid = centres_;
    NS_pid = 4;
    nCV_fluid = 0;
    nCV_solid = 4;
    CHTRun = 1;
    project_ = new ConditionProject();
    condition_ = new Condition();
    project_->conditions[1] = condition_;
    g_pProject = project_;
    g_pProjectData = new ProjectData();
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    set_anisotropic_solid_source(nullptr);
    g_pProject = nullptr;
    condition_->Release();
    project_->Release();
    CV_arr = nullptr;
    CV_geom = nullptr;
    PartCvSolid = nullptr;
    NS_pid = nCV_solid = 0;
    CHTRun = 0;
    SSubst = nullptr;
    nSSubst = 0;
    free_geometries_table();
    LogTest::TearDown();
  }
  const CMaterialDirections* Body(int32_t b) { return g_pProjectData->GetMaterialDirections(b); }

  SOLID_SUBST solids_[2] = {};
  CV cells_[4] = {};
  CV* pointers_[4] = {};
  int32_t geometry_[4] = {1, 1, 1, 2};
  double centres_[16] = {};
  ConditionProject* project_ = nullptr;
  Condition* condition_ = nullptr;
};

TEST_F(MaterialDirections, OnlyAnisotropicSolidBodiesGetARecord) {
  condition_->directions = {0.0, 0.0, 2.0};
  g_pProjectData->BuildMaterialDirections();
  ASSERT_EQ(g_pProjectData->materialDirections.size(), 4u);  // three bodies and the default
  EXPECT_EQ(Body(0), nullptr);
  EXPECT_NE(Body(1), nullptr);
  EXPECT_EQ(Body(2), nullptr);
  EXPECT_EQ(Body(3), nullptr);
  EXPECT_EQ(Body(-1), nullptr);
  EXPECT_EQ(Body(4), nullptr);
  EXPECT_EQ(g_pProjectData->GetAnisotropicSolidMaterialsProp(&cells_[0]), Body(1));
  EXPECT_EQ(g_pProjectData->GetAnisotropicSolidMaterialsProp(&cells_[3]), nullptr);
  EXPECT_EQ(project_->asked, std::vector<int32_t>{1});
  EXPECT_EQ(condition_->ended, 1);
  EXPECT_EQ(log_text(), "");
  CHTRun = 0;
  g_pProjectData->BuildMaterialDirections();
  EXPECT_TRUE(g_pProjectData->materialDirections.empty());
  EXPECT_EQ(Body(0), nullptr);
}

// One direction is completed to an orthonormal basis.
TEST_F(MaterialDirections, TheBodysOwnDirectionIsCompleted) {
  condition_->directions = {0.0, 0.0, 1.0};
  g_pProjectData->BuildMaterialDirections();
  const CMaterialDirections* d = Body(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->perCellDirections, 0);
  const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  EXPECT_EQ(d->bodyDirections[0][2], 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(dot(d->bodyDirections[i], d->bodyDirections[i]), 1.0, 1e-12) << i;
    EXPECT_NEAR(dot(d->bodyDirections[i], d->bodyDirections[(i + 1) % 3]), 0.0, 1e-12) << i;
  }
}

// Directions per cell: the body's cells in order, their centres in one
// call; a cell the condition reports not valid is logged and kept.
TEST_F(MaterialDirections, DirectionsPerCell) {
  condition_->varying = true;
  condition_->directions = {1.0, 0.0, 0.0};
  g_pProjectData->BuildMaterialDirections();
  const CMaterialDirections* d = Body(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->perCellDirections, 1);
  ASSERT_EQ(d->m_mapCVsDirspos.size(), 3u);  // cell 3 lies in body 2
  EXPECT_EQ(d->m_mapCVsDirspos.at(2).values[4], 2);
  ASSERT_EQ(d->directions.size(), 9u);
  EXPECT_DOUBLE_EQ(d->directions[6], 2.1);  // cell 2's centre x
  EXPECT_EQ(log_text(), "Error source/SOLVER/slv-dll/c_ProjectStructFunc(1667): material "
                       "condition->EvaluateDirections failed cvid = 1\n");
}

TEST_F(MaterialDirections, FailuresOfTheConditionAreLogged) {
  project_->conditions.clear();
  g_pProjectData->BuildMaterialDirections();
  ASSERT_NE(Body(1), nullptr);  // kept with nothing read
  EXPECT_EQ(log_text(),
            "Error source/SOLVER/slv-dll/c_ProjectStructFunc(1609): cannot get material condition, geometry index = 1\n");
  restart();
  project_->conditions[1] = condition_;
  condition_->failInit = true;
  condition_->directions = {0.0, 1.0, 0.0};
  g_pProjectData->BuildMaterialDirections();
  EXPECT_EQ(log_text(), "Error source/SOLVER/slv-dll/c_ProjectStructFunc(1617): material condition->InitDirectionData failed\n");
  EXPECT_EQ(Body(1)->bodyDirections[0][1], 1.0);  // the reading goes on
  condition_->failInit = false;
  condition_->hasDirections = 0;
  const int ended = condition_->ended;
  g_pProjectData->BuildMaterialDirections();
  EXPECT_EQ(condition_->ended, ended);  // released without ending
  EXPECT_EQ(Body(1)->bodyDirections[0][1], 0.0);
}

// The solid conductivity finds a cell's directions through its body.
TEST_F(MaterialDirections, TheSolidConductivityReadsThem) {
  condition_->directions = {0.0, 1.0, 0.0};
  solids_[1].ltf0 = 10.0;
  solids_[1].ltf0_2 = 1.0;
  g_pProjectData->BuildMaterialDirections();
  double lambda[3] = {}, dirs[3][3] = {};
  int32_t count = 0;
  EXPECT_EQ(calc_cv_lambda_s(&cells_[0], lambda, &count, dirs), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(lambda[0], 10.0);
  EXPECT_EQ(dirs[0][1], 1.0);
  EXPECT_EQ(calc_cv_lambda_s(&cells_[3], lambda, &count, dirs), 0);  // isotropic body 2
}

}  // namespace
