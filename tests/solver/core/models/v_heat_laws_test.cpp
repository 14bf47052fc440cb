// The heat laws the solid temperature solve asks for through the flow
// services: the volume heat of sources covering solid cells, the heat of
// surface sources on wall faces, and radiation, on the fixture's column of
// four cells turned into an aluminium block.
#include <gtest/gtest.h>

#include "common/flowpar/v_flow_data.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/properties/substance.h"
#include "common/results/rad_classes.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/face_conditions_fixture.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"

namespace {

constexpr double kDensity = 2700.0, kSpecificHeat = 900.0;

class HeatLaws : public coretest::FaceConditions {
 protected:
  void SetUp() override {
    FaceConditions::SetUp();
    aluminium_ = {};
    aluminium_.rho = kDensity;
    aluminium_.c0 = kSpecificHeat;
    SSubst = &aluminium_;
    nSSubst = 1;
    saved_material_ = Geometries.last_solid_material;
    Geometries.last_solid_material = 0;
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->flags = CV_SOLID;
      pFCV[i]->U[0] = 300.0;
    }
    CurrentIteration = 1;
    TransientRun = 0;  // a steady run unless a test says otherwise
    bind_condition_services();
  }
  void TearDown() override {
    RadiationRun = 0;
    Geometries.last_solid_material = saved_material_;
    SSubst = nullptr;
    nSSubst = 0;
    FaceConditions::TearDown();
  }

  // Volume sources covering cells through bodies: `shares[c]` is cell c's
  // fraction inside body 0 (solid scope, the sources `ids`); body 1 has
  // fluid scope and covers every cell wholly with the same sources.
  static void CoverCells(const std::vector<int32_t>& ids, const double shares[4]) {
    VolumeSourceBodies.Create(2);
    VolumeSourceBodies[0].id = ids;
    VolumeSourceBodies[0].flag = 1;
    VolumeSourceBodies[1].id = ids;
    auto** lists = static_cast<VOLUME_ID**>(m_calloc(4, sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vd_vid));
    for (int32_t c = 0; c < 4; ++c) {
      if (shares[c] > 0.0) {
        ASSERT_TRUE(append_volume_entry(&lists[c], 0, shares[c]));
      }
      ASSERT_TRUE(append_volume_entry(&lists[c], 1, 1.0));
    }
    ASSERT_TRUE(g_pProjectData->volumeSourceMap.Build(lists, 4, false));
    free_VOLUME_ID_array(lists, 4);
  }

  // The heat (W) the solid rows take from the volume heat law, a C with C
  // the cell's heat capacity times its volume, summed over the cells.
  static double HeatIntoRows() {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double a = 0.0, b = 0.0;
      if (!volume_heat_law(pFCV[i], pFCV[i]->U[0], &a, &b)) continue;
      EXPECT_EQ(b, 0.0);
      sum += a * get_cv_solid_heat_capacity(pFCV[i]) * pFCV[i]->get_volume();
    }
    return sum;
  }

  static double BlockVolume() {
    double v = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) v += pFCV[i]->get_volume();
    return v;
  }

  SOLID_SUBST aluminium_{};
  int32_t saved_material_ = -1;
};

// A 10 W source over the whole block puts 10 W into the block's rows; so
// does a density of 10 W over the block's volume. A fluid-scope body adds
// nothing to solid cells, and a value condition (kind 0) is no heat.
TEST_F(HeatLaws, VolumeSourceHeatsTheSolidBlock) {
  g_pProjectData->volumeSources.Create(3);
  CSource& total = g_pProjectData->volumeSources[0];
  total.sourceKind = 4;
  total.volume = BlockVolume();
  SetParam(total, 504, 10.0);
  CSource& density = g_pProjectData->volumeSources[1];
  density.sourceKind = 2;
  SetParam(density, 503, 10.0 / BlockVolume());
  CSource& value = g_pProjectData->volumeSources[2];
  SetParam(value, 1, 400.0);
  const double whole[4] = {1.0, 1.0, 1.0, 1.0};
  CoverCells({0, 1, 2}, whole);
  EXPECT_NEAR(HeatIntoRows(), 20.0, 1e-9);

  // Per unit heat capacity: the density over rho c.
  double a = 0.0, b = 0.0;
  ASSERT_TRUE(volume_heat_law(pFCV[0], 300.0, &a, &b));
  EXPECT_NEAR(a, 20.0 / BlockVolume() / (kDensity * kSpecificHeat), 1e-12);
}

// A cell half inside the source takes half its density; a cell outside
// takes none; the first iteration of a steady run takes none either.
TEST_F(HeatLaws, VolumeSourceSharesAndTheFirstIteration) {
  g_pProjectData->volumeSources.Create(1);
  CSource& total = g_pProjectData->volumeSources[0];
  total.sourceKind = 4;
  total.volume = 1.5 * pFCV[0]->get_volume();
  SetParam(total, 504, 3.0);
  const double shares[4] = {1.0, 0.5, 0.0, 0.0};
  CoverCells({0}, shares);
  EXPECT_NEAR(HeatIntoRows(), 3.0, 1e-9);
  double a = 1.0, b = 1.0;
  EXPECT_FALSE(volume_heat_law(pFCV[2], 300.0, &a, &b));
  EXPECT_EQ(a, 0.0);
  CurrentIteration = 0;
  EXPECT_EQ(HeatIntoRows(), 0.0);
  TransientRun = 1;
  EXPECT_NEAR(HeatIntoRows(), 3.0, 1e-9);
  TransientRun = 0;
}

// A wall face with a surface source: a heat flux density (kind 5) as it
// is, a total heat (kind 4) spread over the source's area, each over the
// part of the face its entry covers (a face cut across an edge of the
// body lies partly on another model face); an entry without a covered
// area takes the whole face; a face without a source has no law.
TEST_F(HeatLaws, SurfaceSourceOnAWall) {
  g_pProjectData->surfaceSources.Create(2);
  CSource& flux = g_pProjectData->surfaceSources[0];
  flux.sourceKind = 5;
  SetParam(flux, 505, 2000.0);
  CSource& total = g_pProjectData->surfaceSources[1];
  total.sourceKind = 4;
  total.volume = 0.5;
  SetParam(total, 504, 3.0);
  Attach(0, flux, 0);
  Attach(1, flux, 1)[0] = 0.25 * face(1)->area;
  Attach(1, total, 1)[0] = face(1)->area;
  Attach(3, total, 1)[0] = 0.5 * face(3)->area;
  struct Case {
    int32_t fid;
    bool has_law;
    double a;
  };
  for (const Case& c : {Case{0, true, 2000.0}, Case{1, true, 506.0}, Case{2, false, 0.0}, Case{3, true, 3.0}}) {
    double a = -1.0, b = -1.0;
    EXPECT_EQ(face_heat_law(face(c.fid), &a, &b), c.has_law) << c.fid;
    EXPECT_DOUBLE_EQ(a, c.a) << c.fid;
    EXPECT_EQ(b, 0.0) << c.fid;
  }
}

// Without radiation in the run, or before its data exists, a face has no
// radiative law and both values stay 0 (no missing-service report).
TEST_F(HeatLaws, NoRadiationNoRadiativeHeat) {
  for (int32_t run : {0, 1}) {
    RadiationRun = run;
    double a = -1.0, b = -1.0;
    EXPECT_FALSE(radiation_law(face(0), 300.0, &a, &b)) << run;
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
  }
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
}

// The wall evaluators of the net and leaving radiant flux read the run's
// radiation data: a radiating face gives its fluxes, any other face 0.
TEST_F(HeatLaws, RadiantFluxesOfTheRunReachTheWallEvaluators) {
  const int32_t fid = face(0)->fid;
  RadData.n_fid = fid + 1;
  RadData.fid_rad = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(fid + 1), sizeof(int32_t), mem__Unknown));
  for (int32_t f = 0; f < fid; ++f) RadData.fid_rad[f] = -1;
  RadData.fid_rad[fid] = 0;
  RadData.out = static_cast<double*>(m_calloc(1, sizeof(double), mem__Unknown));
  RadData.J = static_cast<double*>(m_calloc(1, sizeof(double), mem__Unknown));
  RadData.out[0] = 35.0;
  RadData.J[0] = 410.0;
  RadData.valid = true;
  const double net = get_radiation_net_flux(face(0)), leaving = get_radiation_leaving_flux(face(0));
  RadData.Free();
  EXPECT_EQ(net, 35.0);
  EXPECT_EQ(leaving, 410.0);
  EXPECT_EQ(get_radiation_net_flux(face(0)), 0.0) << "no data held";
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
}

}  // namespace
