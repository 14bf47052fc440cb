// Box channels of one fluid subdomain (water, a liquid, unless the caller
// picks air, an ideal gas) between a flux inlet at x- and a pressure
// opening at x+, the sides along y plain or real walls, run through whole
// pressure-based steps of the driver: the ground of the flow tests and of
// the step's benchmark.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "properties/prop_fixture.h"
#include "solver/dll/s_global.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_fan_table.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/results/b_io_block.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/models/v_wall_layer.h"

namespace coretest {

// The fluid of the channel and its state at the inlet and in the cells at
// the start.
struct SMedium {
  const char* name;
  bool gas;  // an ideal gas (density from pressure and temperature), else a liquid of constant density
  double rho, mu, cp, conductivity, Pr;
  double T;         // K; for the gas the temperature of rho at the reference pressure
  double velocity;  // m/s, the inlet's
  double inflow() const { return rho * velocity; }
};
constexpr double kReferencePressure = 1e5;
constexpr double kAirRho = 1.2;
constexpr SMedium kWater{"water", false, 998.0, 1e-3, 4180.0, 0.6, 7.0, 293.0, 0.01};
constexpr SMedium kAir{"air", true, kAirRho, 1.8e-5, 1.4 * R_GAS / (0.4 * coretest::kAirMolarMass), 0.026, 0.7,
                       kReferencePressure * coretest::kAirMolarMass / (R_GAS * kAirRho), 0.1};
inline const SMedium* g_medium = &kWater;
inline const double kInflow = kWater.inflow();  // kg/(m^2 s): water at 0.01 m/s

inline bool g_real_walls = false;
inline bool g_closed = false;     // plain walls all round, no openings
inline bool g_still_box = false;  // every side along x and y a pressure opening, nothing flows in
inline bool g_fan_inlet = false;  // the x- side an inlet fan from surroundings at the reference pressure
inline bool g_internal_fan = false;  // the two ends the two sides of one fan that blows along +x
inline int32_t channel_sides(const FACE_W* face, double values[FACE_BC_VALUES]) {
  std::fill(values, values + FACE_BC_VALUES, 0.0);
  const int side = face->get_brick_side();
  if (g_closed) return 0;
  const SMedium& m = *g_medium;
  values[4] = values[6] = m.rho;
  values[5] = m.rho * m.T;  // the heat slot of a boundary state holds rho T
  if (g_still_box && side < 4) return 4;
  if ((side == 2 || side == 3) && g_real_walls) {
    values[0] = m.T;  // a real wall of given temperature: the fluid's, so it neither heats nor cools
    return -1;
  }
  if (side == 2 || side == 3) return 0;
  if (side > 1) return 0;
  if (side <= 1 && g_internal_fan) {
    values[1] = side == 1 ? 1.0 : -1.0;  // the rate of the fan's second side is negative
    return 50;
  }
  if (side == 0 && g_fan_inlet) {
    values[1] = 1.0;  // the fan blows along +x
    return 5;
  }
  values[1] = side == 0 ? m.inflow() : 0.0;
  return side == 0 ? 3 : 4;
}

// What whole pressure-based steps leave besides the mesh: the condition
// kernels, the opening flows, the step's own arrays, the boundary arrays and
// the matrix structures of the mesh.
// The fluid's multigrid levels and their matrices: a test that built them
// leaves none for the next mesh.
inline void release_fluid_levels() {
  MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, nullptr, &mg_fluid,
                         mg_fluid.mgas, mg_fluid.j_imposed, false);
  MG_make_levels(MG_FLUID, 0, &lmgLow, &lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, &mg_fluid);
  std::fill(mg_level_state, mg_level_state + MG_STATE_BYTES, MG_LEVEL_NONE);
}

inline void release_step_state() {
  BcModelKernels = {};
  FlowU_fo = nullptr;
  FlowU_count[FLOWU_FO] = 0;
  scns_inc_reset();
  free_subdomain_densities();
  free_bc_arrays();
  flow_data_reset();
  free_kA_kDA();
  free_kB_kDB();
}

class FlowChannel : public proptest::PropTest {
 protected:
  static constexpr int kHeat = 5, kSpecies = 6, kT = 7, kCp = 8, kVisc = 9, kPr = 10, kSound = 11;
  // The values of a cell's state, the subdomain's n_total: a gas keeps its
  // sound speed after the liquid's slots. Each cell holds as many, as the
  // solver's cells do.
  static int32_t StateValues(const SMedium& m) { return m.gas ? kSound + 1 : kSound; }
  static constexpr double kRho = kWater.rho, kMu = kWater.mu, kC = kWater.cp;

  // The medium of the channel; a table of media picks its own.
  virtual const SMedium* Medium() const { return &kWater; }

  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    g_medium = Medium();
    const SMedium& m = *g_medium;
    if (m.gas) {
      proptest::make_gas(&FSubst[0], 1.4, coretest::kAirMolarMass, m.mu, m.conductivity);
    } else {
      FSubst[0].kind = 100;
      FSubst[0].rho0 = m.rho;
      FSubst[0].c0 = m.cp;
      FSubst[0].mju0 = m.mu;
      FSubst[0].ltf0 = m.conductivity;
    }
    add_region({0}, m.gas ? 0.0 : 100.0);
    publish();
    published_regions_ = nSubdom;
    leave_cells_to_the_mesh();
    slv_log_reset();
    log_path_ = dir_.file("run.stdout");
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
    scns_inc_reset();
    RelaxPressureMatrix = 0;  // a run solves the plain pressure matrix unless told to blend it
    TransientRun = SolidOnlyRun = CHTRun = 0;
    CompressibleRun = 0;
    RelativePressure = 1;  // as a pressure-based run sets it: cells hold the pressure above P_ref
    a_arr[251] = a_arr[275] = a_arr[280] = 0.0;
    // A fresh run's Courant factor, not the one an earlier run rose to.
    set_courant_factor_max();
    init_courant_factor(true);
    CurrentIteration = 0;
    ProjectInitialState = 1;  // the cells start from the project's data, as every run's set-up says
    SolverCells.flowFreezing = 0;
  }
  void TearDown() override {
    g_real_walls = g_closed = g_still_box = g_fan_inlet = g_internal_fan = false;
    g_medium = &kWater;
    fan_table_free();
    if (porous_) ReleasePorousMedium();
    FlowServices.rotation_sources = nullptr;
    BcModelKernels = {};  // the wall layer's kernels that real walls bound
    // The substance table has the regions published at set-up, whether a
    // test released its last mesh already or not.
    const int32_t subdomains = nSubdom;
    nSubdom = published_regions_;
    free_subdom_substances();
    nSubdom = subdomains;
    ReleaseRun();
    RelativePressure = 0;
    slv_log_reset();
    PropTest::TearDown();
  }
  // What a run through the driver leaves, then the mesh (the substances
  // of the subdomain stay).
  void ReleaseRun() {
    release_step_state();
    MG_free_mem();
    CurrentIteration = 0;
    release_new_temperatures();
    tau = nullptr;
    UnlinkWalls();
    free_subdomain_numbering();
    nImplPar = 0, nSpecPar = 0, nFlowPar = 0;
    m_free(&wall_dist);
    free_gap_arrays();  // the wall tables' gap widths, which later wall coefficients would read
    FreeDepositoryArrays();  // the step-0 results write leaves them sized for this mesh
    free_Conv();
    free_Conv_fw();
    CellTable = nullptr, nCellTable = 0;
    cells_.reset();
  }
  // n cells along x, `cross` along y and `depth` along z, all h wide.
  void Build(int32_t n, int32_t cross, double h, int32_t depth = 1) {
    SBoxCellsSetup box;
    box.n[0] = n;
    box.n[1] = cross;
    box.n[2] = depth;
    box.size[0] = box.size[1] = box.size[2] = h;
    const int8_t wall = g_real_walls ? -1 : 0;
    const int8_t open = g_still_box ? 4 : wall;
    const int8_t inlet = g_closed ? 0 : g_still_box ? 4 : 3;
    const int8_t outlet = g_closed ? 0 : 4;
    const int8_t sides[6] = {inlet, outlet, open, open, 0, 0};
    for (int k = 0; k < 6; ++k) box.side_type[k] = sides[k];
    box.values = StateValues(*g_medium);
    cells_.reset();
    cells_ = std::make_unique<BoxCells>(box);
    SUBDOMAIN& sd = cells_->record(0);
    sd.NC = 1;
    sd.first_species = kSpecies;
    sd.first_turb = kSpecies + 1;
    sd.slot_energy = kHeat;
    sd.n_active = 7;
    sd.slot_T = kT;
    sd.slot_Cp = kCp;
    sd.slot_visc = kVisc;
    sd.slot_Pr = kPr;
    sd.n_total = StateValues(*g_medium);
    sd.turb_model = -1;
    sd.n_turb = 0;
    // A gas has the low-compressibility pressure equation and keeps its
    // sound speed in the cell state, as the run's set-up lays it out.
    const SMedium& m = *g_medium;
    sd.LC = m.gas ? 1 : 0;
    if (m.gas) sd.stored_sound = 1, sd.slot_sound = kSound;
    sd.fluid_kind = m.gas ? 0.0 : 100.0;
    sd.P_ref = kReferencePressure;
    sd.rho_ref = m.rho;
    sd.MWS = 0.25 * m.velocity;  // the run's estimate: a quarter of the inlet's velocity
    tau_.assign(static_cast<size_t>(nFCV), 0.0);
    tau = tau_.data();
    CellTable = pFCV, nCellTable = nFCV;  // the property stores find the cells by number
    ASSERT_EQ(define_subdomain_numbering(), 1);
    nImplPar = make_impl_par_list(implPar);
  }
  void Run(int32_t n, int32_t cross, int32_t iterations) {
    FlowServices.face_bc_values = channel_sides;
    Build(n, cross, 0.001);
    Start(n, cross);
    Steps(iterations);
  }
  // The medium's inlet state in every cell, the walls linked and the
  // boundary tables made, at iteration 0.
  void Start(int32_t n, int32_t cross) {
    const SMedium& m = *g_medium;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      std::fill(U, U + StateValues(m), 0.0);
      U[1] = g_still_box ? 0.0 : m.inflow();
      U[4] = m.rho;
      U[kHeat] = m.rho * m.cp * m.T;
      U[kSpecies] = m.rho;
      U[kT] = m.T, U[kCp] = m.cp, U[kVisc] = m.mu, U[kPr] = m.Pr;
      if (m.gas) U[kSound] = std::sqrt(1.4 * R_GAS * m.T / coretest::kAirMolarMass);
      std::copy(U, U + StateValues(m), pFCV[i]->Us);
    }
    if (g_real_walls) LinkWalls(n, cross), bind_wall_layer_services();
    // The driver makes its own local time steps; the set-up's go.
    tau = nullptr;
    std::vector<double>().swap(tau_);
    ASSERT_EQ(init_bc_arrays(), 1);
    flow_rows_.assign(2 * static_cast<size_t>(Face_fo.count), 0.0);
    m_free(&FlowU_fo);  // the fixture's rows take the place of those the set-up made
    FlowU_fo = flow_rows_.data();
    FlowU_count[FLOWU_FO] = Face_fo.count;
    MonitorPeriod = 1000;
    CurrentIteration = 0;
  }
  // Each wall face's neighbours are the wall faces of the cells before and
  // after it along x on the same side.
  void LinkWalls(int32_t n, int32_t cross) {
    links_.clear();
    links_.reserve(2 * static_cast<size_t>(n));
    for (int side : {2, 3}) {
      std::vector<FACE_W*> row;
      for (int32_t i = 0; i < n; ++i) {
        CV* cv = cells_->cell(i, side == 2 ? 0 : cross - 1, 0);
        for (int k = 0; k < cv->n_fw; ++k)
          if (cv->fw[k]->get_brick_side() == side) row.push_back(cv->fw[k]);
      }
      ASSERT_EQ(row.size(), static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        std::vector<FACE_W*> nb;
        if (i > 0) nb.push_back(row[i - 1]);
        if (i + 1 < n) nb.push_back(row[i + 1]);
        links_.push_back(nb);
        row[i]->n_nb = static_cast<int8_t>(nb.size());
        row[i]->nb_fw = links_.back().data();
        linked_.push_back(row[i]);
      }
    }
  }
  // The mesh owns no neighbour lists of its own here.
  void UnlinkWalls() {
    for (FACE_W* f : linked_) f->n_nb = 0, f->nb_fw = nullptr;
    linked_.clear();
    links_.clear();
  }
  std::vector<std::vector<FACE_W*>> links_;
  std::vector<FACE_W*> linked_;
  // Whole steps through the driver, each new state taken as the old one.
  void Steps(int32_t count) {
    for (const int32_t end = CurrentIteration + count; CurrentIteration < end; ++CurrentIteration) {
      ASSERT_EQ(Calculate_inc(), 1) << "iteration " << CurrentIteration;
      ASSERT_EQ(shift_cell_states(), 1);
    }
  }
  // The cells from `first` along x to before `end` (every cell by default)
  // wholly inside one porous body of an isotropic medium with the linear
  // law k = B / rho (a pressure drop of B u per length).
  void FillWithPorousMedium(double B, int32_t first = 0, int32_t end = 1 << 30) {
    porous_ = true;
    g_pProjectData = new ProjectData();
    g_pProjectData->porousMaterials.Create(1);
    CPorousMaterial& medium = g_pProjectData->porousMaterials[0];
    medium.slot89Value = 1;
    medium.slot87Value = 0.5;
    medium.constants[2] = B;
    g_pProjectData->porousFeatures.Create(1);
    g_pProjectData->porousFeatures[0].materialIndex = 0;
    PorousBodies.Create(1);
    PorousBodies[0].id = {0};
    ASSERT_TRUE(alloc_items(&Vol_porous, nFCV, mem__b_io_utils__Vol_porous));
    auto** lists = static_cast<VOLUME_ID**>(
        m_calloc(static_cast<size_t>(nFCV), sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vd_vid));
    ASSERT_NE(lists, nullptr);
    for (int32_t i = 0; i < nFCV; ++i) {
      double centre[3], h[3];
      pFCV[i]->get_center(centre);
      pFCV[i]->brick->get_sizes(h);
      const double column = centre[0] / h[0] - 0.5;
      if (column < first - 0.25 || column > end - 0.75) continue;
      Vol_porous[pFCV[i]->id] = pFCV[i]->get_volume();
      ASSERT_TRUE(append_volume_entry(&lists[pFCV[i]->number], 0, pFCV[i]->get_volume()));
    }
    ASSERT_TRUE(g_pProjectData->porousMap.Build(lists, nFCV, false));
    free_VOLUME_ID_array(lists, nFCV);
    PorousRun = 1;
    a_arr[111] = 1.0;
  }
  void ReleasePorousMedium() {
    porous_ = false;
    PorousRun = 0;
    a_arr[111] = 0.0;
    m_free(&Vol_porous);
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
  }
  std::string log_text() const { return testsupport::read_file(log_path_); }
  std::unique_ptr<BoxCells> cells_;
  std::vector<double> tau_;
  testsupport::TempDir dir_;
  std::string log_path_;
  std::vector<double> flow_rows_;
  int32_t published_regions_ = 0;
  bool porous_ = false;  // FillWithPorousMedium made the project data and the porous cells
};

}  // namespace coretest
