#include "solver/core/loop/b_scns_inc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "common/services/slv_run_state.h"
#include "common/runtime/m_alloc.h"
#include "common/flowpar/v_ub.h"
#include "common/properties/b_pgv.h"
#include "common/properties/v_diffc_inc.h"
#include "common/settings/run_slots.h"
#include "platform/win/clock.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_par_ring.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/flow/c_cut_face_diffusion.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/loop/c_print_info.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/multigrid/mg_core_precedence.h"
#include "solver/dll/s_global.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/loop/c_rotation.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"
#include "solver/core/multigrid/mg_core.h"
#include "solver/dll/solver_warnings.h"
#include "solver/dll/s_util.h"

int32_t CFStepCount = CF_RAISE_MIN_STEPS;
int32_t MomentumStatus = 1;
int32_t DtControlStatus = 1;
int32_t MonitorDue = 0;
SStepFigures StepFigures;

namespace {

const char kModule[] = "source/SOLVER/solver/b_scns_inc";
constexpr double kFrozenCourantMax = 1e40;
constexpr double kSteadyCourantMax = 25.0;
constexpr double kTransientCourantMax = 10.0;
constexpr double kManualStepCourantMax = 500.0;

bool flow_frozen() { return SolverCells.flowFreezing != 0; }

// The set-up of phase 1 runs on the first step of a run, of a continued
// run and after a change of the mesh.
bool setup_due() {
  return CurrentIteration == 0 || CurrentIteration == static_cast<int32_t>(a_arr[a_slot::kIteration]) || Flag_ReMeshering == 1;
}

// The local steps the boundary stage left in tau: the iteration and the
// Courant factors they were made with. Until the background correction
// nothing in between changes what they are made from (cell states, opening
// fluxes, velocity scales, settings) except the set-up stages, a balance of
// a closed subdomain's openings and a raise of the Courant factor; without
// those the correction takes them instead of making them again.
struct SBoundaryLocalSteps {
  int32_t iteration = -1;
  double courant = 0.0;
  double max_courant = 0.0;
};
SBoundaryLocalSteps BoundaryLocalSteps;

void keep_boundary_local_steps() { BoundaryLocalSteps = {CurrentIteration, CourantFactor, maxCourantFactor}; }
void forget_boundary_local_steps() { BoundaryLocalSteps = {}; }
bool boundary_local_steps_current() {
  const SBoundaryLocalSteps& kept = BoundaryLocalSteps;
  return kept.iteration == CurrentIteration && !setup_due() && kept.courant == CourantFactor &&
         kept.max_courant == maxCourantFactor;
}

void begin_step() {
  if (CompressibleRun == 0) {
    set_courant_factor_max();
    slv_printf("================== Tstep=%ld ===================\n", static_cast<long>(CurrentIteration));
  }
  if (flow_frozen()) {
    maxCourantFactor = kFrozenCourantMax;
    slv_printf("Freezing is switched ON, maxCourantFactor=%lg\n", maxCourantFactor);
  }
  MonitorDue = MonitorPeriod > 0 && CurrentIteration % MonitorPeriod == 0 ? 1 : 0;
}

int porous_resistance() { return project_porous_momentum(); }
// The rings of rotating regions take the mass flow through each side, then
// exchange their sides' averages (nothing without rings).
void exchange_ring_values() {
  calc_ring_mass_flows();
  update_ParRing();
}

// A steady run with heat conduction in solids tells the solid solver so.
int steady_solid_coupling() {
  SteadyCHTFlag = 1;
  return 1;
}

// 1 while the background face momentum is to be corrected in this step:
// set by the set-up and on every step of a flowing run, cleared after the
// correction while the goals freeze the flow.
int32_t BackgroundMomentumDue = 0;

// Allocates *array with n (at least one) zero-filled elements when absent.
// 1, or 0 when the allocation failed.
template <class T>
int alloc_when_absent(T** array, int32_t n, int32_t tag) {
  if (*array != nullptr) return 1;
  void* block = nullptr;
  if (!m_alloc_array_width(static_cast<uint32_t>(std::max(n, 1)), &block, sizeof(T), tag, __LINE__)) return 0;
  *array = static_cast<T*>(block);
  return 1;
}

// The per-a-face work tables of the step's stencils, pressure matrix and
// group solves; kept from step to step while the mesh stays.
int alloc_face_tables() {
  const int32_t n = Fa_fluid.count;
  return alloc_when_absent(&nCase, n, mem__b_scns_inc__nCase) &&
         alloc_when_absent(&face_ns, n, mem__b_scns_inc__face_ns) &&
         alloc_when_absent(&fa_done, face_mark_words(n), mem__b_scns_inc__fa_done);
}

// Everything sized by the mesh's fluid cells, a-faces and subdomains: the
// face momentum, the pressure equation's densities, the work tables, the
// cell sequence with its reference face cases, the pressure vectors and
// the fix cells of the subdomains.
void free_face_momentum() {
  m_free(&nCase), m_free(&face_ns), m_free(&fa_done);
  SpreadingWeights.release();
  m_free(&Mf), m_free(&PressureDensity), m_free(&colF), m_free(&ncv_fix);
  free_nCase_Perturb();
  free_sol_rhs();
}

// Made anew at every set-up, since the mesh may have changed since the
// last one: the face momentum over the fluid a-faces (none without faces),
// the pressure equation's densities and the fix cells of the subdomains.
int alloc_face_momentum() {
  free_face_momentum();
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), &PressureDensity, mem__Unknown)) return 0;
  if (!find_fix_cells(&ncv_fix)) return 0;
  return Fa_fluid.count == 0 || m_alloc_array_8(static_cast<uint32_t>(Fa_fluid.count), &Mf, mem__b_scns_inc__Mf);
}

// Matrix B over the densities of the old state, the density of the
// pressure equation being each cell's own.
int build_pressure_matrix() { return set_pressure_densities() && fill_MatB(1); }

// The first step of a fresh steady run whose cells start from the
// project's data, when an opening fixes the pressure level.
bool smooth_pressure_due() {
  if (CurrentIteration != 0 || TransientRun != 0 || ProjectInitialState != 1) return false;
  for (int32_t o = 0; o < Face_fo.count; ++o)
    if (is_pressure_fixing_setup(get_fw_setup_code(Face_fo.faces[o]->fid))) return true;
  return false;
}

int smooth_initial_pressure() {
  const int ok = alloc_sol_rhs() != 0 && def_smooth_init_pressure() != 0 ? 1 : 0;
  free_sol_rhs();
  return ok;
}

// The set-up part of the background stage (first step of a run, of a
// continued run and after a mesh change).
int background_setup() {
  if (!build_pressure_matrix()) return 0;
  if (nSubdom <= 0) {
    slv_printf("\nError 1007\n");
    return 0;
  }
  if (def_local_time_step(tau) == -1) return 0;
  if (TransientRun == 0 && CHTRun != 0 && !steady_solid_coupling()) return 0;
  if (smooth_pressure_due() && !smooth_initial_pressure()) return 0;
  BackgroundMomentumDue = 1;
  return 1;
}

// The a-face fluxes of the frame momentum, kept from step to step, and the
// mesh size the rotating frame's tables were made for.
double* Mf_wr = nullptr;
int32_t RotatingTableCells = 0, RotatingTableFaces = 0;

void free_rotating_frame_tables() {
  m_free(&Mf_wr);
  m_free(&weight_WR);
  m_free(&div_Mf_WR);
  m_free(&div_Mf_WR_BGR);
  free_rotation_reference_conv();
  RotatingTableCells = RotatingTableFaces = 0;
}

// The weights of the rotating cells and, on the set-up steps, the
// divergence of the frame momentum's face fluxes; between set-ups the full
// divergence stands in for the background one. Tables kept from a mesh of
// another size are made afresh rather than written past their end.
int rotating_frame_tables() {
  if (RotatingTableCells != nFCV || RotatingTableFaces != Fa_fluid.count) free_rotating_frame_tables();
  RotatingTableCells = nFCV, RotatingTableFaces = Fa_fluid.count;
  if (weight_WR == nullptr && m_alloc_array_8(static_cast<uint32_t>(nFCV), &weight_WR, mem__b_scns_inc__weight_WR) == 0)
    return 0;
  update_weight_WR(weight_WR);
  if (setup_due()) {
    const auto faces = static_cast<uint32_t>(Fa_fluid.count);
    if (Mf_wr == nullptr && faces != 0 && m_alloc_array_8(faces, &Mf_wr, mem__b_scns_inc__Mf_wr) == 0) return 0;
    return check_div_Mf_WR(Mf_wr);
  }
  if (div_Mf_WR != nullptr && div_Mf_WR_BGR != nullptr) std::copy(div_Mf_WR, div_Mf_WR + nFCV, div_Mf_WR_BGR);
  return 1;
}

// The face tables of every step: matrix B, the work tables, the wall marks
// of the a-faces and, on the set-up steps, the face momentum interpolated
// from the cells.
int face_tables() {
  if (!build_pressure_matrix() || !alloc_face_tables()) return 0;
  mark_face_ns();
  if (count_rotating_subdomains() > 0 && !rotating_frame_tables()) return 0;
  if (setup_due()) interpolate_face_momentum(Mf, 0);
  return 1;
}

// The pressure correction that takes the divergence out of the face
// momentum, the openings' data that follow it and the divergence left per
// subdomain.
int correct_background_momentum() {
  slv_printf("Correction of background momentum:\n");
  const bool kept = boundary_local_steps_current();
  forget_boundary_local_steps();
  if ((kept ? limit_local_time_steps(tau) : define_time_steps(tau)) == -1 || !alloc_sol_rhs()) return 0;
  if (!solve_background_pressure_correction(sol)) {
    slv_printf("\nWarning 2002\n");
    return 0;
  }
  correct_face_momentum(sol);
  free_sol_rhs();
  Correct_InletBC_and_BC_data();
  const auto n = static_cast<size_t>(nSubdom);
  CSubdomTable<double> L2(n), C(n);
  CSubdomTable<int32_t> cell(n);
  get_div_BG(L2.data(), C.data(), cell.data());
  for (size_t s = 0; s < n; ++s)
    slv_printf("subdom[%ld](LC=%ld): L2=%lg, C(nCell=%ld)=%lg\n", static_cast<long>(s),
               static_cast<long>(Subdom[s].LC), L2[s], static_cast<long>(cell[s]), C[s]);
  if (flow_frozen()) BackgroundMomentumDue = 0;
  return 1;
}

// The first step of a fresh steady run without rotation: the cells take
// the momentum of their corrected faces.
bool initial_momentum_due() {
  return CurrentIteration == 0 && TransientRun == 0 && ProjectInitialState == 1 && count_rotating_subdomains() == 0;
}

int define_initial_flow() {
  slv_printf("\n Define initial conditions for momentum in !LC & !ROTATION subdomain...");
  // The opening values are made from the faces' condition values, which
  // their first making this step has already turned into the flow's form:
  // the face types and values are taken afresh before they are made again.
  if (!define_initial_momentum() || def_local_time_step(tau) == -1 || !update_fw_WType() || !update_opening_bc())
    return 0;
  calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
  slv_printf(" OK\n\n");
  Store_Res(STORE_INTERMEDIATE);  // a failed write is logged and costs the run nothing
  return 1;
}

// The flow-ordered cell sequence of the fine sweeps: rebuilt on the first
// iterations, after a load or a mesh change and whenever the face cases
// have changed enough since it was accepted. colF takes it only whole.
int cell_sequence() {
  const bool rebuild = CurrentIteration < 3 || CurrentIteration == static_cast<int32_t>(a_arr[a_slot::kIteration]) ||
                       Flag_ReMeshering == 1;
  if (!rebuild && Perturb() == 0) return 1;
  // The sequence is made in a work array of the step's store, so that a
  // failure leaves colF as it was.
  CScratchArray<int32_t> made(mem__b_scns_inc__col3);
  if (!made.Take(static_cast<uint64_t>(std::max(nFCV, 1)))) return 0;
  if (!make_precedence_order(nFCV, jB, kB, max_row_length(nFCV, kB), made.data())) return 0;
  if (!alloc_when_absent(&colF, nFCV, mem__b_scns_inc__colF)) return 0;
  std::copy(made.data(), made.data() + nFCV, colF);
  return 1;
}

int background_stages() {
  if (setup_due() && !background_setup()) return 0;
  if (!flow_frozen()) BackgroundMomentumDue = 1;
  if (!face_tables()) return 0;
  if (BackgroundMomentumDue != 0 && !correct_background_momentum()) return 0;
  if (initial_momentum_due() && !define_initial_flow()) return 0;
  return detect_spreading_faces(Mf) != 0 && cell_sequence() != 0 ? 1 : 0;
}

}  // namespace

int background_momentum() {
  cpu_start(2);
  const int ok = background_stages();
  cpu_stop(2);
  // The pressure matrix goes with the correction's pressure vectors; a
  // frozen step that made no correction leaves none for the later stages
  // either, which build their own.
  free_sol_rhs();
  free_MatB();
  if (ok != 0 && !flow_frozen()) print_minmax_V_GCS(0);
  return ok;
}

namespace {

constexpr uint8_t kMomentumTables = 1;  // mg_level_state[MG_FLAG_MOMENTUM]: block tables made
constexpr uint8_t kMomentumBlocks = 2;  // coarse blocks built for the solve

void clear_new_momentum() {
  for (int32_t i = 0; i < nFCV; ++i) std::fill(pFCV[i]->Us + 1, pFCV[i]->Us + 4, 0.0);
}

// Velocity gradients, or slopes where the global step or a rotating frame
// asks for them, with the viscous wall stress and the kinetic-energy
// diffusion.
int convolutions() {
  const CProfileScope scope("Convolutions");
  if (!alloc_mem_n_def_B()) return 0;
  if ((MomentumStatus != 1 || DtControlStatus != 1) && define_time_steps(tau) == -1) return 0;
  // The pass adds its explicit momentum terms to zero, on a retry as on the
  // first pass: the new state still holds the last step's momentum here.
  clear_new_momentum();
  const bool rotating = count_rotating_subdomains() != 0;
  if (rotating && calc_rotation_reference_conv() == 0) return 0;
  return GlobalStepMode != 0 || rotating ? calc_velocity_slopes() : calc_velocity_gradients();
}

void free_gradient_vectors() {
  for (int a = 0; a < 3; ++a) free_array2d(&dV_Gr[a]), free_array2d(&W2r_dV[a]);
}

// Whether a subdomain rotates: only then are the centrifugal terms made
// and read.
bool any_cells_rotate() {
  for (int32_t s = 0; s < nSubdom; ++s)
    if (Subdom[s].rotating != 0) return true;
  return false;
}

// The pressure force of the old state in the explicit momentum terms, and
// the gradient rows that the pressure stages scale and apply later.
int gradient_terms() {
  free_Gr();
  if (!alloc_mem_n_def_Gr() || !alloc_Gr()) return 0;
  const bool rotating = any_cells_rotate();
  for (int a = 0; a < 3; ++a)
    if (!dV_Gr[a].Alloc(static_cast<uint32_t>(nFCV), mem__b_scns_inc__dV_Gr) ||
        (rotating && !W2r_dV[a].Alloc(static_cast<uint32_t>(nFCV), mem__b_scns_inc__W2r_dV)))
      return 0;
  const int ok = calc_Gr_terms();
  free_jGr();
  return ok;
}

// The fine blocks, right-hand sides and face rows of the coupled momentum
// system, its coarse blocks and the coarse coefficients of its levels.
int assemble_momentum_system() {
  if (colF == nullptr) {
    slv_printf("ERROR: %s(%d): the cell order of the momentum sweeps was not made\n", kModule, __LINE__);
    return 0;
  }
  if (!alloc_add_3() || !im_rhs_ME()) return 0;
  free_gradient_vectors();
  if (!alloc_rhs3_me(&rhs3_me) || def_MatAC(colF) == 0) return 0;
  if (mg_level_state[MG_FLAG_MOMENTUM] == 0) alloc_add_3_lvl();
  if (ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, ME_BUILD_BLOCKS) != 1) return 0;
  mg_level_state[MG_FLAG_MOMENTUM] = kMomentumBlocks;
  // The builder adds the momentum rows to MatB as it finds it.
  free_MatB();
  return MG_make_mom_level_matrices();
}

int momentum_rhs() {
  const CProfileScope scope("MatAC rhs(grad) for 3m");
  return gradient_terms() && calc_opening_velocity() && assemble_momentum_system() ? 1 : 0;
}

// Everything of the coupled momentum system that one pass builds.
void release_momentum_system() {
  if (mg_level_state[MG_FLAG_MOMENTUM] == kMomentumBlocks) {
    ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, MG_RELEASE);
    mg_level_state[MG_FLAG_MOMENTUM] = kMomentumTables;
  }
  if (mga_par != nullptr && mga_par[0] != nullptr && mgj_imp_par != nullptr && mgj_imp_par[0] != nullptr)
    MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, nullptr, &mg_fluid,
                           mga_par[0], mgj_imp_par[0], false);
  forget_level_coefficients(mg_level_state);
  free_ME_arrays();
  free_rhs3_me(&rhs3_me);
  free_MatB();
  free_kB_kDB();
}

// A pass that ends with 0 keeps nothing it made.
int abandon_momentum_pass() {
  release_momentum_system();
  free_gradient_vectors();
  free_Gr();
  free_jGr();
  diffc_store_free();
  return 0;
}

// The momentum components that the solve did not update keep the old state.
void keep_unsolved_momentum() {
  for (int c = 1; c <= 3; ++c) {
    if (flowpar_solved[c] != 0) continue;
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[c] = pFCV[i]->U[c];
  }
}

int solve_momentum_system() {
  cpu_start(6);
  for (uint8_t& flag : flowpar_solved) flag = 0;
  MomentumStatus = ImplSolvConvDiff();
  StepFigures.cpu_3M = cpu_stop(6) * 0.001;
  if (MomentumStatus == IMPL_FAILED) return abandon_momentum_pass();
  release_momentum_system();
  keep_unsolved_momentum();
  return MomentumStatus == IMPL_NOT_CONVERGED ? -1 : 1;
}

// The wall layer and the wall-value kernels: the turbulence damping of
// every fluid cell at the step's state, then the wall coefficients that
// the momentum rows take their wall friction from (without them the first
// step's rows have no friction and later ones the last step's).
int wall_layer() {
  if (!calc_boundary_layer()) return 0;
  update_fmu();
  return update_wall_functions() ? 1 : 0;
}

int timed_stage(int slot, int (*stage)()) {
  cpu_start(slot);
  const int ok = stage();
  cpu_stop(slot);
  return ok;
}

}  // namespace

int momentum_pass() {
  // The first pass of a step takes the diffusion coefficients of the
  // step's old state (into the arrays of the last step); a repeated pass
  // keeps them.
  const int32_t stored = MomentumStatus == 1 && DtControlStatus == 1 ? diffc_store_refill() : diffc_store_fill();
  if (stored != 1) return abandon_momentum_pass();
  if (!timed_stage(3, convolutions) || !timed_stage(4, wall_layer) || !timed_stage(5, momentum_rhs))
    return abandon_momentum_pass();
  return solve_momentum_system();
}

namespace {

/* ---------------- the transport stages after the flow passes ---------------- */

// Per fluid subdomain: the mean and the largest net outflow of the new
// state with the cell of the largest, logged after the densities.
struct SNewStateDivergence {
  explicit SNewStateDivergence(size_t n) : L1(n, 0.0), C(n, 0.0), nCell(n, 0) {}
  CSubdomTable<double> L1, C;
  CSubdomTable<int32_t> nCell;
};

// Per fluid cell: the net outflow of the new state, the mass imbalance
// that the transport rows take (impl_divr) while the stages run.
double* divr = nullptr;

bool porous_run() { return static_cast<int32_t>(a_arr[a_slot::kPorous]) != 0; }
bool is_heat_or_species(int32_t v) { return v == nBasePar - 1 || (v >= iSpecPar0 && v < iSpecPar0 + nSpecPar); }

// A group step of its own, or tau itself (which is then not freed here).
void release_group_step(double** dt) {
  if (*dt != tau) m_free(dt);
  *dt = nullptr;
}
void release_group_steps() {
  release_group_step(&dt_H_y);
  release_group_step(&dt_ke);
}

// The local steps of one transport group in an array of their own; the
// cells of subdomains that `own` rejects take tau.
int own_group_step(double** dt, int32_t tag, bool (*own)(const SUBDOMAIN&)) {
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), dt, tag)) return 0;
  if (define_time_steps(*dt) == -1) return 0;
  for (int32_t i = 0; i < nFCV; ++i)
    if (!own(*pFCV[i]->subdomain)) (*dt)[i] = tau[i];
  return 1;
}
bool strain_rate_medium(const SUBDOMAIN& sd) { return sd.NONNEWTON != 0; }
bool turbulent_medium(const SUBDOMAIN& sd) { return sd.n_turb > 0 && sd.NONNEWTON == 0; }

// The steps of the heat and species group and of the turbulence group:
// tau itself unless a steady run has strain-rate dependent media (heat)
// or solves turbulence without them (turbulence).
int define_group_steps() {
  release_group_steps();
  const bool strain = count_nonnewton_subdomains() > 0;
  if (TransientRun == 0 && strain) {
    if (!own_group_step(&dt_H_y, mem__b_scns_inc__dt_H_y, strain_rate_medium)) return 0;
  } else {
    dt_H_y = tau;
  }
  if (flow_frozen() || TransientRun != 0 || nTurbPar == 0 || strain) {
    dt_ke = tau;
    return 1;
  }
  return own_group_step(&dt_ke, mem__b_scns_inc__dt_ke, turbulent_medium);
}

// The arrays the heat, species and turbulence solves take, released when
// those solves end, however they end. The rows of their matrix structure
// go too: they are made again at the next step's solves (from the lengths,
// which stay), and kept they would stay beside every stage of the flow
// passes.
struct STransportArrays {
  STransportArrays() = default;
  STransportArrays(const STransportArrays&) = delete;
  STransportArrays& operator=(const STransportArrays&) = delete;
  ~STransportArrays() {
    impl_divr = nullptr;
    m_free(&divr);
    free_impl_group_levels();
    free_MatB();
    free_MatAT();
    free_jA();
    free_sol_rhs();
    release_group_steps();
  }
};

// The face momentum of the new state with its divergence per subdomain
// and per cell.
int new_state_face_momentum(SNewStateDivergence* d) {
  for (size_t s = 0; s < d->L1.size(); ++s) d->L1[s] = d->C[s] = 0.0, d->nCell[s] = 0;
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), &divr, mem__b_scns_inc__divr)) return 0;
  if (calc_face_momentum_and_div(d->L1.data(), d->C.data(), d->nCell.data(), divr) <= 0) return 0;
  impl_divr = divr;
  return 1;
}

// The implicit group of the mixture components and the heat variable.
void set_heat_group() {
  nG = 0;
  if (nSpecPar > 1)
    for (int32_t v = iSpecPar0; v < iSpecPar0 + nSpecPar; ++v) kG[nG++] = v;
  kG[nG++] = nBasePar - 1;
}

// Slot 9: the local steps, the new face momentum, the wall values, the
// right-hand sides of the implicit variables and the multigrid of the
// heat group.
int heat_preparation(SNewStateDivergence* d) {
  cpu_start(9);
  if (define_time_steps(tau) == -1 || !alloc_face_tables() || !new_state_face_momentum(d)) return 0;
  if (SolidOnlyRun == 0 && !wall_layer()) return 0;
  if (!define_group_steps() || !alloc_sol_rhs()) return 0;
  if (TransientRun == 0 && CHTRun != 0 && !steady_solid_coupling()) return 0;
  exchange_ring_values();
  if (CHTRun != 0 && setup_due()) MG_setup_solid();
  if (!build_impl_rhs() || (CHTRun != 0 && !solid_T_step())) return 0;
  set_heat_group();
  if (heat_porous_test && CurrentIteration == 0) heat_porous_test_init();
  link_group_multigrid();
  if (CHTRun != 0 && mg_level_state[MG_FLAG_TEMPERATURE] == 0) MG_setup_temperature();
  const int result = MG_make_par_level_matrices();
  cpu_stop(9);
  return result;
}

// Slot 10: the heat variable and the mixture components.
int heat_group_solve() {
  const CProfileScope scope("MatAC Resolve H,y");
  cpu_start(10);
  const int result = ImplSolv_Group();
  cpu_stop(10);
  return result != 0;
}

// Frozen flow keeps the old values of the variables solved alone.
void keep_old_values(int32_t v) {
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    const int32_t slot = flowpar_slot_of(cv, v);
    if (slot >= 0) cv->Us[slot] = cv->U[slot];
  }
}

// One variable of the implicit list solved alone (turbulence, further
// variables) without the diagonal additions of its multigrid set-up.
int solve_alone(int32_t v) {
  kG[0] = v, nG = 1;
  link_group_multigrid();
  if (!MG_make_par_level_matrices()) return 0;
  SImplMemberMg& member = impl_group_mg.member[0];
  m_free(&member.dR), m_free(&member.jdR);
  member.length_dR = 0;
  return ImplSolv_Group() != 0;
}

// Slot 11: the variables solved alone, then the filter of the new
// momentum of partial cells.
int turbulence_groups() {
  const CProfileScope scope("MatAC rhs resolve K,E filter");
  cpu_start(11);
  for (int32_t k = 0; k < nImplPar; ++k) {
    const int32_t v = implPar[k];
    if (is_heat_or_species(v)) continue;
    if (flow_frozen())
      keep_old_values(v);
    else if (!solve_alone(v))
      return 0;
  }
  if (!flow_frozen()) {
    filter_partial_cell_momentum();
    slv_printf("Momentum(T)-filtered partial bricks: %ld bricks\n", static_cast<long>(FilteredPartialCells));
  }
  cpu_stop(11);
  return 1;
}

// Slot 13: the pressure level of closed subdomains, the new densities,
// the divergence log, the boundary fluxes and the min/max print-outs.
int densities_and_flow(const SNewStateDivergence& d) {
  const CProfileScope scope("calc_rho()");
  cpu_start(13);
  correct_closed_subdom_pressure();
  if (!calc_rho()) return 0;
  if (!flow_frozen()) {
    slv_printf("div(Tstep=%ld): \n", static_cast<long>(CurrentIteration));
    for (int32_t s = 0; s < nSubdom; ++s)
      slv_printf("subdom[%ld]: L1=%lg, C(nCell=%ld)=%lg\n", static_cast<long>(s), d.L1[s], static_cast<long>(d.nCell[s]),
                 d.C[s]);
  }
  if (porous_run() && !porous_resistance()) return 0;
  calc_FlowU_0();
  print_minmax_T(1);
  if (CHTRun != 0) print_minmax_T_S(1);
  print_minmax_P(1);
  print_minmax_Rho(1);
  print_minmax_V(1);
  if (count_rotating_subdomains() > 0) print_minmax_V_GCS(1);
  if (nTurbPar > 0) print_minmax_KE(1);
  cpu_stop(13);
  return 1;
}

// The step's per-cell and per-subdomain arrays, made anew at every set-up.
int alloc_step_arrays() {
  // Made again on first use, for the mesh of this set-up.
  free_Conv();
  free_Conv_fw();
  m_free(&tau);
  if (!m_alloc_array_8(static_cast<uint32_t>(std::max(nFCV, 1)), &tau, mem__b_scns_inc__tau)) return 0;
  return SolidOnlyRun != 0 || alloc_Subdom_arrays();
}

// The variables that the implicit transport groups of the step solve.
int count_transport_groups() {
  nImplPar = make_impl_par_list(implPar);
  return 1;
}

// The face stencils take a neighbour at most one brick level apart; a merge
// that left a larger jump between fluid cells ends the run here.
int check_concatenation() {
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cell = pFCV[i];
    for (int k = 0; k < cell->n_fa(); ++k) {
      const FACE_A* face = cell->fa[k];
      if (std::abs(face->cv0->brick->level - face->cv1->brick->level) > 1) {
        slv_printf("ERROR: bricks were concatenated more than 1 level %s(%d)\n", kModule, __LINE__);
        return 0;
      }
    }
  }
  return 1;
}

// The pressure-based solution's groups, matrix structure, fluid multigrid
// and momentum block mode.
int pressure_setup() {
  if (!count_transport_groups() || !alloc_mem_n_def_B() || !MG_setup_fluid()) return 0;
  set_ME_block_mode();
  return check_concatenation() && alloc_face_momentum();
}

int setup_stages() {
  set_cpu_slot_names();
  if (CurrentIteration == 0) I_arr[i_slot::kFirstIteration] = 0, a_arr[a_slot::kFirstStepValue] = 0.0;
  init_courant_factor(CurrentIteration == 0);
  if (CurrentIteration == 0 && SolidOnlyRun == 0 && update_cell_properties() < 0) return 0;
  if (!alloc_step_arrays()) return 0;
  // A run of heat conduction only has no heat group to make its solid
  // levels: the set-up makes them here, for the solid step's solves.
  if (SolidOnlyRun != 0 && CHTRun != 0) MG_setup_solid();
  return CompressibleRun != 0 || pressure_setup();
}

bool flow_balanced(int32_t s) { return Neumann_Subdom[s] == 1 && !(Subdom[s].LC != 0 && TransientRun != 0); }
bool any_flow_balanced() {
  for (int32_t s = 0; s < nSubdom; ++s)
    if (flow_balanced(s)) return true;
  return false;
}

// The flow balance of the subdomains whose pressure level nothing fixes,
// after the openings' fluxes are set: a low-compressible one only in a
// steady run, since in a transient run its mass may change.
void balance_neumann_subdomains() {
  bool header = false;
  for (int32_t s = 0; s < nSubdom; ++s) {
    if (!flow_balanced(s)) continue;
    if (!header) slv_printf("\nFlow rate descripancy at boundary (corrected):\n");
    header = true;
    balance_subdom_flow(s);
    report_subdom_flow(s);
  }
}

// The pressure diagonal per subdomain and the subdomains whose pressure
// level nothing fixes, their openings' flows balanced. The diagonal's
// compressibility term divides by the densities of this step, which are
// put in place first.
int mark_neumann_subdomains() {
  if (!set_pressure_densities()) return 0;
  calc_subdomain_pressure_diag();
  find_neumann_subdomains(Neumann_Subdom);
  for (int32_t s = 0; s < nSubdom; ++s)
    slv_printf("Neumann_Subdom[%d]=%d \n", static_cast<int>(s), static_cast<int>(Neumann_Subdom[s]));
  balance_neumann_subdomains();
  return 1;
}

// The fans' side averages from the faces' fresh codes, the opening update
// that reads them, then the states of the fans of the second kind.
int fan_stages() {
  if (fan_collect_face_sums() == 0 || !update_opening_bc()) return 0;
  if (SecondKindFansPresent == 0) return 1;
  return fan_condition_update() != 0 && fan_condition_state() != 0 ? 1 : 0;
}

// The face types, the opening values and, for the pressure-based solution,
// the inlets, the velocity scale, the local time steps and the Neumann
// marks. The local step of a cell at rest takes its Courant limit from the
// velocity scale alone.
int boundary_stages() {
  forget_boundary_local_steps();
  if (!update_fw_WType()) return 0;
  if (SolidOnlyRun != 0) return 1;
  if (!fan_stages()) return 0;
  if (CompressibleRun != 0) return 1;
  Define_InletBC_and_Un();
  // The velocity scale carries the inlet ramp of transient runs: the
  // reference velocity times (1 + tanh(-(IT - 5))) / 2 per subdomain.
  calc_velocity_scale();
  if (def_local_time_step(tau) == -1 || !mark_neumann_subdomains()) return 0;
  // A balance moved opening fluxes that the local steps read.
  if (!any_flow_balanced()) keep_boundary_local_steps();
  return 1;
}

// Phase 1 of every step: densities, accuracy scales, the abnormal-cell
// check, the rings and the boundary stages.
int every_step_stages() {
  I_arr[i_slot::kFirstIteration] = 0;
  if (SolidOnlyRun == 0) {
    CSubdomTable<double> change(static_cast<size_t>(std::max(nSubdom, 0)), 0.0);
    if (!calc_subdom_mean_density(0, change.data())) return 0;
    apply_hydrostatic_shift(change.data());
    if (CompressibleRun == 0) {
      if (Var_KinE == nullptr) {  // a step whose set-up never ran
        slv_printf("ERROR: %s(%d): the per-subdomain arrays were not made\n", kModule, __LINE__);
        return 0;
      }
      calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
    }
    if (!check_abnormal_cells()) return 0;
    exchange_ring_values();
  }
  return boundary_stages();
}

// The explicit branch, also taken by solid-only runs.
int compressible_branch() {
  if (setup_due() && TransientRun == 0 && CHTRun != 0 && !steady_solid_coupling()) return 0;
  if (def_local_time_step(tau) == -1) return 0;
  if (SolidOnlyRun == 0 && !wall_layer()) return 0;
  if (CHTRun != 0 && !solid_T_step()) return 0;
  if (MonitorDue != 0) {
    a_arr[a_slot::kHeatSum] = 0.0;
    if (CurrentIteration == 0) a_arr[a_slot::kHeatMagnitudes] = 0.0;
  }
  if (SolidOnlyRun == 0) {
    if (porous_run() && !porous_resistance()) return 0;
    if (!compressible_step()) return 0;
  }
  if (CHTRun != 0) print_minmax_T_S(1);
  if (SolidOnlyRun == 1) {
    calc_FlowU_0();
    return 1;
  }
  const bool report_due = ReportPeriod > 0 && CurrentIteration % ReportPeriod == 0;
  if (report_due && CurrentIteration != static_cast<int32_t>(a_arr[a_slot::kIteration])) {
    print_minmax_M(1);
    print_minmax_V(1);
    print_minmax_Rho(1);
    print_minmax_T(1);
  }
  return 1;
}

// The pressure-based branch up to its first missing stage.
int incompressible_branch() {
  if (!background_momentum()) return 0;
  static const SFlowPasses kPasses{momentum_pass, pressure_pass, correction_pass};
  return run_flow_passes(kPasses) != 0 && transport_stages() != 0 ? 1 : 0;
}

// The end of a good step: the mass residual, the Courant bookkeeping, the
// step's time and the probe history.
int32_t LastSampledIteration = -1;
int end_of_step(int64_t start) {
  if (SolidOnlyRun == 0) StepFigures.dm_m = rel_mass_change();
  end_step_courant();
  StepFigures.s_step = static_cast<double>(qv::clock_ms() - start) * 0.001;
  if (MonitorDue == 0 || CurrentIteration == LastSampledIteration) return 1;
  LastSampledIteration = CurrentIteration;
  return record_probe_history(1);
}

void stagnation_pull_back() {
  CFStepCount = 0;
  CourantFactor *= CF_DECREASE;
  slv_printf("\nTstep=%ld, automatic control of dt: decrease dt and pull-back\n", static_cast<long>(CurrentIteration));
  slv_printf("             (due to stagnation of 3M-solver, CFL=%lg)\n", CourantFactor);
}

}  // namespace

/* ================= the pressure and correction passes ================= */

double rr0 = 0.0;
double rr1 = 0.0;
int32_t RelaxPressureMatrix = 0;

namespace {

// Tick of the start of the pressure phase, for the PS figure.
int64_t PressurePhaseStart = 0;

void warn_pressure_solver() {
  slv_printf("\nWarning 2002\n");
  register_solver_warning(2);
}

void print_velocity_ranges() {
  print_minmax_V(1);
  if (count_rotating_subdomains() > 0) print_minmax_V_GCS(1);
}

// The opening mass sources, the gradient structure and the divergence-
// gradient matrix with its right-hand side and MatB.
int build_dvgr_system() {
  if (Gr[0] == nullptr || tau == nullptr) {
    slv_printf("ERROR: %s(%d): the pressure correction needs the gradient rows and the time steps\n", kModule,
               __LINE__);
    return 0;
  }
  if (rhs == nullptr) {
    // Handed back with sol's by free_sol_rhs.
    rhs = static_cast<double*>(scratch_take(uint64_t{static_cast<uint32_t>(std::max(nFCV, 1))} * sizeof(double),
                                            mem__b_scns_inc__rhs));
    if (rhs == nullptr) return 0;
  }
  // From the step's scratch store, handed back by the pressure assembly.
  scratch_give(&rhs_d_BC);
  const uint64_t openings = static_cast<uint32_t>(std::max(Face_fo.count, 1));
  rhs_d_BC = static_cast<double*>(scratch_take(openings * sizeof(double), mem__b_scns_inc__rhs_d_BC));
  if (rhs_d_BC == nullptr) return 0;
  calc_opening_mass_sources();
  free_MatB();
  return alloc_mem_n_def_Gr() != 0 && def_DvGr() != 0 ? 1 : 0;
}

// The share of the closed subdomains' level in the right-hand side, the
// tolerances of the solve (from MatB before it is pinned) and the fix cells.
int prepare_pressure_solve() {
  if (Neumann_Subdom != nullptr && !neumann_fix_rhs(Neumann_Subdom, 1, rhs, dp_aver_Subdom, dH_aver_Subdom))
    return 0;
  calc_pressure_tolerance(EpsAbsPr);
  return ncv_fix != nullptr || find_fix_cells(&ncv_fix) != 0 ? 1 : 0;
}

// Level coefficients left from an earlier restriction are made anew.

// The matrix of this pass is new, so it is relaxed towards the two-point
// matrix (when switched on), its fix cells are pinned in both matrices and
// the levels are restricted from MatB, which the restriction releases.
int make_pressure_levels() {
  if (RelaxPressureMatrix != 0) relax_matrix(static_cast<uint32_t>(nFCV), 0.02, c, jc, kcc, MatB, jB, kB);
  if (!neumann_mark_matrix(Neumann_Subdom, ncv_fix, &cFix, 1, c, jc, kcc, nullptr, rhs) ||
      !neumann_mark_matrix(Neumann_Subdom, ncv_fix, nullptr, 0, MatB, jB, kB, kDB, nullptr))
    return 0;
  forget_level_coefficients(mg_level_state);
  mg_relax_mode = 0;
  if (MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RESTRICT, MatB, kB, kDB, &mg_fluid,
                             mg_fluid.mgas, mg_fluid.j_imposed, true) > 0)
    return 1;
  warn_pressure_solver();
  return 0;
}

// The multigrid solve over the wide matrix. The solver leaves the increment
// in the cells' current pressure; it is moved into Us[0], where the
// correction reads it, and the current pressure is put back. The finest
// visits; 0 after a stop, negative when memory ran out.
int solve_pressure_increment() {
  CScratchArray<double> pressure(mem__b_scns_inc__rhs);
  // Every cell's pressure is saved before anything reads the copy.
  if (!pressure.TakeUnzeroed(static_cast<uint64_t>(std::max(nFCV, 0)))) return -1;
  for (int32_t i = 0; i < nFCV; ++i) pressure[static_cast<size_t>(i)] = pFCV[i]->U[0];
  rr0 = rr1 = 0.0;
  const SMgFineOperator wide{0, c, jc, kcc};
  const int visits =
      MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, 2, wide, nullptr, rhs, EpsAbsPr, &rr0, &rr1);
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    if (visits > 0) cell->Us[0] = cell->U[0];
    cell->U[0] = pressure[static_cast<size_t>(i)];
  }
  return visits;
}

// Everything the pressure pass made, also after a failure: the solver's
// and the levels' arrays, saved fix rows, the wide matrix, MatB, the
// gradient columns (their lengths stay) and the opening sources. 1, or 0 when the release of
// the levels failed.
int release_pressure_tables() {
  MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  const int released = MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr,
                                              nullptr, &mg_fluid, mg_fluid.mgas, mg_fluid.j_imposed, false);
  forget_level_coefficients(mg_level_state);
  free_fix_rows(&cFix);
  free_dvgr_matrices();
  free_MatB();
  free_jGr();
  scratch_give(&rhs_d_BC);
  return released;
}

// The system of the pressure increment and its levels (slot 7).
int dvgr_stage() {
  const CProfileScope scope("DvGr rhs for dp");
  print_velocity_ranges();
  PressurePhaseStart = qv::clock_ms();
  return build_dvgr_system() != 0 && prepare_pressure_solve() != 0 && make_pressure_levels() != 0 ? 1 : 0;
}

// The solve, the fix cells' values with the closed subdomains' constant
// removed, and the release of the pressure tables (slot 8).
int pressure_solver_stage() {
  const CProfileScope scope("MatB(AC) rhs_H_y_");
  if (solve_pressure_increment() <= 0) return 0;
  neumann_restore_fix(Neumann_Subdom, 0, ncv_fix, &cFix, jc, kcc, nullptr, nullptr);
  if (release_pressure_tables() <= 0) warn_pressure_solver();
  return 1;
}

// dM: the final pressure residual against the fluid mass per time step
// plus the flow through the openings.
double momentum_change_measure() {
  const double mass_rate = a_arr[a_slot::kMeanDensity] * a_arr[a_slot::kFluidVolume] / TimeStep + OpeningFlowTotal;
  return std::fabs(TimeStep * rr1 / mass_rate);
}

void log_pressure_residuals() {
  if (rr0 == 0.0)
    slv_printf("Tstep=%ld, rr0=%lg\n", static_cast<long>(CurrentIteration), rr0);
  else
    slv_printf("Tstep=%ld, rr0=%lg, rr1/rr0=%lg\n", static_cast<long>(CurrentIteration), rr0, rr1 / rr0);
}

void free_correction_tables() {
  free_jGr();
  free_Gr();
}

// dM, the residual line, the PS figure, then the momentum correction and
// the new pressure from the increment (slot 12).
int correction_stage() {
  const CProfileScope scope("3m-correction");
  StepFigures.dM = momentum_change_measure();
  log_pressure_residuals();
  StepFigures.cpu_PS = static_cast<double>(qv::clock_ms() - PressurePhaseStart) * 0.001;
  const int built = alloc_mem_n_def_Gr();
  if (built != 0) update_pressure_dp(Neumann_Subdom, dp_aver_Subdom);
  free_correction_tables();
  return built;
}

}  // namespace

int pressure_pass() {
  if (timed_stage(7, dvgr_stage) != 0 && timed_stage(8, pressure_solver_stage) != 0) return 1;
  release_pressure_tables();
  return 0;
}

int correction_pass() {
  if (!timed_stage(12, correction_stage)) return 0;
  DtControlStatus = auto_dt_control(StepFigures.dM, &CFStepCount);
  return DtControlStatus;
}

int transport_stages() {
  SNewStateDivergence divergence(static_cast<size_t>(std::max(nSubdom, 1)));
  {
    const STransportArrays taken;
    if (!heat_preparation(&divergence) || !heat_group_solve() || !turbulence_groups()) return 0;
  }
  return densities_and_flow(divergence);
}

void set_courant_factor_max() {
  if (TransientRun == 0)
    maxCourantFactor = kSteadyCourantMax;
  else
    maxCourantFactor = I_arr[i_slot::kManualTimeStep] != 0 ? kManualStepCourantMax : kTransientCourantMax;
}

void init_courant_factor(bool fresh) {
  if (!fresh) CFStepCount = static_cast<int32_t>(a_arr[a_slot::kCourantSteps]);
  if (fresh || a_arr[a_slot::kCourantFactor] == 0.0) {
    CourantFactor = maxCourantFactor < 1.0 ? maxCourantFactor : 1.0;
    a_arr[a_slot::kCourantFactor] = CourantFactor;
  } else {
    CourantFactor = a_arr[a_slot::kCourantFactor];
  }
  if (fresh) CFStepCount = CF_RAISE_MIN_STEPS;
}

void raise_courant_factor() {
  a_arr[a_slot::kCourantSteps] = CFStepCount;
  if (flow_frozen() || CFStepCount < CF_RAISE_MIN_STEPS) return;
  if (CurrentIteration == 0 || static_cast<uint32_t>(CurrentIteration) % CF_RAISE_PERIOD != 0) return;
  if (increase_CFL(CF_INCREASE))
    slv_printf("\nTstep=%ld, automatic control of dt: increase dt, CF=%lg\n", static_cast<long>(CurrentIteration),
               CourantFactor);
}

void end_step_courant() {
  if (!flow_frozen()) ++CFStepCount;
  a_arr[a_slot::kCourantFactor] = CourantFactor;
}

int run_flow_passes(const SFlowPasses& passes) {
  DtControlStatus = 1;
  MomentumStatus = 1;
  int32_t pullbacks = 0;
  for (;;) {
    int result = passes.momentum();
    if (result == 0) return 0;
    if (result < 0) {
      MomentumStatus = -1;
      stagnation_pull_back();
    } else {
      if (passes.pressure() == 0) return 0;
      result = passes.correction();
      if (result == 0) return 0;
      if (result > 0) return 1;
      DtControlStatus = -1;
    }
    if (++pullbacks >= MAX_STEP_PULLBACKS) {
      slv_printf("\nERROR: %s(%d): Tstep=%ld: the step was pulled back %d times without converging, CF=%lg\n",
                 kModule, __LINE__, static_cast<long>(CurrentIteration), static_cast<int>(pullbacks), CourantFactor);
      return 0;
    }
  }
}

int prepare_step() { return (!setup_due() || setup_stages()) && every_step_stages() ? 1 : 0; }

namespace {

// The step's scratch store serves takes from its idle blocks only while a
// step runs, however it ends; the idle blocks stay for the next step and
// give way to any other large heap request meanwhile.
struct SStepScratchScope {
  SStepScratchScope() { scratch_open_step(); }
  SStepScratchScope(const SStepScratchScope&) = delete;
  SStepScratchScope& operator=(const SStepScratchScope&) = delete;
  ~SStepScratchScope() { scratch_close_step(); }
};

}  // namespace

int Calculate_inc() {
  const CProfileScope scope("Calculate_inc");
  const SStepScratchScope scratch_scope;
  // The last step's new temperatures have had their last reader (the heat
  // fluxes after it): their block serves this step's stages until the new
  // densities take one again.
  release_new_temperatures();
  const int64_t start = qv::clock_ms();
  begin_step();
  cpu_step_reset();
  cpu_start(0);
  cpu_start(1);
  // With more than one thread the structures that only the mesh decides
  // stay from one step to the next: their serial builds would otherwise
  // run a few times every step. Structure B, made three times a step
  // otherwise, stays at any thread count.
  keep_mesh_structures(solver_threads() > 1);
  keep_structure_B(true);
  if (!prepare_step()) return 0;
  // Made once per mesh, once the set-up has checked it; later steps find it kept.
  keep_face_geometry();
  keep_mesh_on_huge_pages();
  raise_courant_factor();
  cpu_stop(1);
  if ((CompressibleRun != 0 ? compressible_branch() : incompressible_branch()) == 0) return 0;
  const int result = end_of_step(start);
  cpu_stop(0);
  return result;
}

// The run monitors no quantity at the probe point, so a sample has nothing
// to record and nothing to locate.
int record_probe_history(int /*sample*/) { return 1; }

namespace {

// A hypersonic cell's real-air values (mu, T, Cp, Pr, gamma and M, in the
// region's real-air slots, where the openings and the compressible flux
// read them) from the library's state at the cell's density and energy.
// A state the library cannot evaluate ends the step: no ideal-gas value
// stands in for it.
bool derive_real_air_values(CV* cell, int32_t index) {
  const SUBDOMAIN* sd = cell->subdomain;
  if (!has_real_air_slots(*sd)) {
    slv_printf("\nERROR: %s(%d): fluid cell %d has no room for its real-air values\n", kModule, __LINE__,
               static_cast<int>(index));
    return false;
  }
  double P = 0.0, T = 0.0, mu = 0.0, Cp = 0.0, Pr = 0.0, M = 0.0, gamma = 0.0, c = 0.0;
  if (Eq_RoE(cell, cell->U, &P, &T, &mu, &Cp, &Pr, &M, &gamma, &c) == 0) {
    slv_printf("\nERROR: %s(%d): the real-air state of fluid cell %d (rho = %g, rho e = %g) cannot be evaluated\n",
               kModule, __LINE__, static_cast<int>(index), cell->U[4], cell->U[sd->slot_energy]);
    return false;
  }
  cell->U[real_air_slot(*sd, kRealAirMu)] = mu;
  cell->U[real_air_slot(*sd, kRealAirT)] = T;
  cell->U[real_air_slot(*sd, kRealAirCp)] = Cp;
  cell->U[real_air_slot(*sd, kRealAirPr)] = Pr;
  cell->U[real_air_slot(*sd, kRealAirGamma)] = gamma;
  cell->U[real_air_slot(*sd, kRealAirM)] = M;
  return true;
}

// A fluid cell's new state becomes its state, with the temperature and the
// properties derived from it: the cell reads and writes only its own slots.
void shift_fluid_cell(CV* cell) {
  std::copy(cell->Us, cell->Us + cell->subdomain->n_total, cell->U);
  calc_cv_secondary_params(cell->U, cell, nullptr, 0);
}

}  // namespace

int shift_cell_states() {
  // The step leaves the temperature out of the new state: it is derived
  // here from the new heat variable. The rings average rho T, so they are
  // exchanged only once every cell has its new temperature; the sides'
  // means kept with the rings (and written with the results) would carry
  // the stale slot otherwise.
  for (int32_t i = 0; i < nSCV; ++i) std::copy(pSCV[i]->Us, pSCV[i]->Us + US_DIM, pSCV[i]->U);
  if (cell_properties_on_threads()) {
    parallel_items(nFCV, [](int64_t i) { shift_fluid_cell(pFCV[i]); });
  } else {
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cell = pFCV[i];
      std::copy(cell->Us, cell->Us + cell->subdomain->n_total, cell->U);
    }
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cell = pFCV[i];
      if (cell->subdomain->n_hyper == 0) calc_cv_secondary_params(cell->U, cell, nullptr, 0);
      else if (!derive_real_air_values(cell, i)) return 0;
    }
  }
  exchange_ring_values();
  return 1;
}

void release_kept_step_structures() {
  free_kept_face_geometry();
  release_cut_face_stencils();
  keep_mesh_structures(false);
  keep_structure_B(false);
  // The gradient rows' lengths stay from step to step on any thread count.
  drop_gradient_structure();
  free_Gr();
  diffc_store_free();
  scratch_release_idle();
}

void free_step_arrays() {
  release_kept_step_structures();
  free_face_momentum();
  m_free(&tau);
  free_Subdom_arrays();
  free_wall_function_arrays();
  free_rotating_frame_tables();
  // Last, as the releases above hand their blocks back to it.
  scratch_drop();
}

void scns_inc_reset() {
  free_step_arrays();
  SteadyCHTFlag = 0;
  CFStepCount = CF_RAISE_MIN_STEPS;
  MomentumStatus = DtControlStatus = 1;
  MonitorDue = 0;
  BackgroundMomentumDue = 0;
  LastSampledIteration = -1;
  StepFigures = SStepFigures{};
}
