// A column of water cells behind an inlet: a box of 1 x 2 x 2 cells whose
// four cells each hold a wall through their centre facing +x, the faces
// together as large as a pipe of radius 1 cm (pi 1e-4 m^2). Tests give the
// faces conditions by filling the project's face-condition map directly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "properties/prop_fixture.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/models/v_openings.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace coretest {

inline constexpr double kWaterDensity = 998.2;
inline constexpr double kPipeRadius = 0.01;
inline const double kPipeArea = std::numbers::pi * kPipeRadius * kPipeRadius;
inline constexpr double kReferencePressure = 101325.0;
inline constexpr int32_t kInletFaces = 4;

class FaceConditions : public proptest::PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    FSubst[0].kind = 100;
    FSubst[0].rho0 = kWaterDensity;
    add_region({0}, 100.0);
    publish();
    leave_cells_to_the_mesh();
    SBoxCellsSetup box;
    box.n[1] = box.n[2] = 2;
    const double h = std::sqrt(kPipeArea) / 2.0;
    box.size[0] = 0.01;
    box.size[1] = box.size[2] = h;
    for (int32_t c = 0; c < kInletFaces; ++c) box.inner.push_back({c, 0, 1, 0});
    MakeCells(box);
    CompressibleRun = SolidOnlyRun = CHTRun = 0;
    I_arr[98] = 0;
    RelativePressure = 1;
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    g_pProjectData->boundaryConditions.Create(2);
    opening_reports_reset();
  }
  // The water cells of `box` (its walls as given), in place of any earlier.
  void MakeCells(SBoxCellsSetup box) {
    cells_.reset();
    box.values = 8;
    cells_ = std::make_unique<BoxCells>(box);
    SUBDOMAIN& sd = cells_->record(0);
    sd.fluid_kind = 100.0;
    sd.NC = 1;
    sd.first_species = 6;
    sd.n_active = 7;
    sd.state_size = 7;
    sd.turb_model = -1;
    sd.P_ref = kReferencePressure;
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = kWaterDensity;
  }
  void TearDown() override {
    flow_data_reset();
    RelativePressure = 0;
    CompressibleRun = HypersonicMode = 0;
    CurrentIteration = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
    free_subdom_substances();
    cells_.reset();
    PropTest::TearDown();
  }

  static CBoundaryCondition& bc(int32_t i = 0) { return g_pProjectData->boundaryConditions[i]; }
  static void SetParam(CFeatureParams& record, int32_t id, double value) {
    record.AddZeroParam(id);
    CDependency* dependency = nullptr;
    ASSERT_TRUE(record.GetParam(id, &dependency));
    dependency->constant = value;
  }
  // Gives face `fid` an entry of the record with `count` doubles, the
  // first three the reference direction +x; returns its doubles.
  static double* Attach(int32_t fid, CFeatureParams& record, int16_t count = 4) {
    double* d = nullptr;
    EXPECT_TRUE(g_pProjectData->faceConditions.Append(fid, &record, 0, count, &d));
    if (d != nullptr && count >= 3) d[0] = 1.0;
    return d;
  }
  static FACE_W* face(int32_t fid) { return &Fw_total[fid]; }
  // Clears the face-condition map when it leaves scope. Declared after a
  // test's own condition records, it goes before them, so the map never
  // counts faces down on records that are already gone.
  struct DetachOnExit {
    DetachOnExit() = default;
    DetachOnExit(const DetachOnExit&) = delete;
    DetachOnExit& operator=(const DetachOnExit&) = delete;
    ~DetachOnExit() {
      if (g_pProjectData != nullptr) g_pProjectData->faceConditions.Clear();
    }
  };
  std::string RunLog() const { return log_.Text(); }

  intaketest::RunLog log_;
  std::unique_ptr<BoxCells> cells_;
};

}  // namespace coretest
