/*
 * Allocates and frees the solver's global work arrays: matrices as tables of row pointers over a
 * row store, reals per subdomain, face flows, wall coefficients and the sol and rhs vectors. The
 * alloc functions return 1 on success and 0 on failure. Those for the matrices, face flows and
 * wall coefficients keep what is already there, while those for the subdomain reals and for sol
 * and rhs free first and start anew. Two flags, MeshStructuresKept and StructureBKept, hold back
 * the freeing of structures that outlive a single use. At the end of a run release_solver_memory
 * takes everything down, with free_solver_arrays as its core.
 */
#include "solver/core/loop/b_alloc_free.h"

#include <algorithm>

#include "common/flowpar/v_ub.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_utils3.h"
#include "common/results/c_face_aver.h"
#include "common/results/interpolator2.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/mg_core_precedence.h"
#include "solver/dll/solver_warnings.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/v_wall_functions.h"

// Row pointers into the doubles held by MatB_rows. A null table means that the matrix is not made,
// which is what make_MatB tests.
double** MatB = nullptr;
CRowArray MatB_rows;
double** MatT = nullptr;
CRowArray MatT_rows;
int32_t* colF = nullptr;
CPagedArray Conv[2] = {};
double* alpha_frw[2] = {nullptr, nullptr};
double* BL_source_frw = nullptr;
double* K_frw = nullptr;
double* E_frw = nullptr;
double* EpsAbsPr = nullptr;

namespace {

template <class T>
void free_row_table(T*** table, CRowArray* store) {
  // Table and rows go together: the make functions take a table that is not null as proof that its
  // rows exist.
  store->Free();
  scratch_give(table);  // the tables of the structures come from the scratch store
}

struct SSubdomReal {
  double** array;
  int32_t tag;
};

// The per-subdomain reals in their allocation order.
const SSubdomReal kSubdomReals[] = {
    {&EpsAbsPr, mem__b_alloc_free__EpsAbsPr},   {&EpsAbsCD, mem__b_alloc_free__EpsAbsCD},
    {&Var_KinE, mem__b_alloc_free__Var_KinE},   {&Var_KinE_GCS, mem__b_alloc_free__Var_KinE_GCS},
    {&Var_Tem, mem__b_alloc_free__Var_Tem},     {&MinCp, mem__b_alloc_free__MinCp},
    {&MinRho, mem__b_alloc_free__MinRho},       {&MWS, mem__b_alloc_free__MWS},
    {&mass_delta, mem__b_alloc_free__mass_delta},
    {&dp_aver_Subdom, mem__b_alloc_free__dp_aver_Subdom},
    {&dH_aver_Subdom, mem__b_alloc_free__dH_aver_Subdom},
};

// The wall coefficients of the real walls, with the Face_frw count they
// were made for and the arrays this module made (a caller may have put its
// own arrays in their place; those are never freed here).
struct SFrwReal {
  double** array;
  int32_t tag;
};
const SFrwReal kFrwReals[] = {
    {&alpha_frw[0], mem__b_alloc_free__alpha_frw},
    {&alpha_frw[1], mem__b_alloc_free__alpha_frw},
    {&BL_source_frw, mem__b_alloc_free__BL_source_frw},
    {&sigma_frw, mem__b_alloc_free__sigma_frw},
    {&K_frw, mem__b_alloc_free__K_frw},
    {&E_frw, mem__b_alloc_free__E_frw},
};
constexpr size_t kFrwCount = sizeof(kFrwReals) / sizeof(kFrwReals[0]);
// Entry i belongs to kFrwReals[i]. Comparing it with the published pointer tells whether that
// array is still this module's own.
double* frw_owned[kFrwCount] = {};
// The face count the arrays were made for; -1 when none have been made.
int32_t frw_count = -1;

// Both the face count and all published pointers must match; a pointer replaced by a caller makes
// the set count as out of date.
bool frw_arrays_current() {
  if (frw_count != Face_frw.count) return false;
  for (size_t i = 0; i < kFrwCount; ++i)
    if (*kFrwReals[i].array != frw_owned[i]) return false;
  return true;
}

}  // namespace

// Keeps the four flow arrays if every one has the wanted length, and otherwise remakes all four.
// With 1000 faces and a stride of 5 the wanted length is 5000; one more face makes it 5005, and
// the whole set is replaced.
int alloc_FlowU() {
  double** arrays[4] = {&FlowU_fo, &FlowU_frw, &FlowU_srw, &FlowU_ss};
  constexpr int32_t tags[4] = {mem__b_alloc_free__FlowU_fo, mem__b_alloc_free__FlowU_frw,
                               mem__b_alloc_free__FlowU_srw, mem__b_alloc_free__FlowU_ss};
  // The products are formed in 64 bits so that they cannot wrap before the range check:
  // 1,000,000,000 faces with a stride of 8 give 8,000,000,000, which is refused.
  const int64_t wanted[4] = {int64_t{Face_fo.count} * FlowU_stride, int64_t{Face_frw.count} * FlowU_stride,
                             int64_t{Face_srw.count} * FlowU_srw_stride, int64_t{Face_ss.count} * FlowU_ss_layout};
  bool kept = true;
  // A length of zero needs no array, so a null pointer is accepted there.
  for (int k = 0; k < 4; ++k) kept = kept && FlowU_count[k] == wanted[k] && (wanted[k] == 0 || *arrays[k] != nullptr);
  if (kept) return 1;
  // The layout is carried over the free, because the length wanted for FlowU_ss was computed from
  // it.
  const int32_t layout = FlowU_ss_layout;
  free_flow_u();
  FlowU_ss_layout = layout;
  for (int k = 0; k < 4; ++k) {
    if (wanted[k] == 0) continue;
    if (wanted[k] > UINT32_MAX || !m_alloc_array_8(static_cast<uint32_t>(wanted[k]), arrays[k], tags[k])) return 0;
    FlowU_count[k] = static_cast<int32_t>(wanted[k]);
  }
  return 1;
}

// Makes one double per real wall face for each coefficient, unless the current set still fits.
// Afterwards the published pointers refer to this module's arrays, even where a caller had put its
// own.
int alloc_frw_BL() {
  if (frw_arrays_current()) return 1;
  free_frw_BL();
  if (Face_frw.count <= 0) {
    // Having no wall faces is a valid state: the count is recorded so that the next call returns
    // at once.
    frw_count = Face_frw.count;
    return 1;
  }
  for (size_t i = 0; i < kFrwCount; ++i) {
    if (!m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &frw_owned[i], kFrwReals[i].tag)) {
      // Nothing is left half made: the arrays obtained so far are freed and the count returns to
      // -1.
      free_frw_BL();
      return 0;
    }
    *kFrwReals[i].array = frw_owned[i];
  }
  frw_count = Face_frw.count;
  return 1;
}

void free_frw_BL() {
  for (size_t i = 0; i < kFrwCount; ++i) {
    // Tested before the free, while the two pointers can still be compared. A caller's array fails
    // the test and stays published.
    if (*kFrwReals[i].array == frw_owned[i]) *kFrwReals[i].array = nullptr;
    m_free(&frw_owned[i]);
  }
  frw_count = -1;
}

// At least one element is allocated even without subdomains. If an allocation fails, the arrays
// already made stay until the next call or free_Subdom_arrays frees them.
int alloc_Subdom_arrays() {
  free_Subdom_arrays();
  const uint32_t n = static_cast<uint32_t>(std::max(nSubdom, 1));
  for (const SSubdomReal& entry : kSubdomReals)
    if (!m_alloc_array_8(n, entry.array, entry.tag)) return 0;
  // Kept out of the table because its elements take 4 bytes, not 8.
  return m_alloc_array_4a(n, &Neumann_Subdom, mem__b_alloc_free__Neumann_Subdom);
}

void free_Subdom_arrays() {
  for (const SSubdomReal& entry : kSubdomReals) m_free(entry.array);
  m_free(&Neumann_Subdom);
}

int alloc_sol_rhs() {
  free_sol_rhs();
  // The length follows the cells solved for. With 100 fluid and 40 solid cells it is 100 without
  // conjugate heat transfer; with it, 40 in a compressible run and 100 otherwise.
  int32_t n = nFCV;
  if (CHTRun != 0) n = CompressibleRun != 0 ? nSCV : std::max(nFCV, nSCV);
  // From the step's scratch store: the stages take them again and again.
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(std::max(n, 1))} * sizeof(double);
  sol = static_cast<double*>(scratch_take(bytes, mem__b_alloc_free__sol));
  rhs = static_cast<double*>(scratch_take(bytes, mem__b_alloc_free__rhs));
  // If only one of the two was obtained it stays set; free_sol_rhs, which also opens the next
  // call, gives it back.
  return sol != nullptr && rhs != nullptr ? 1 : 0;
}

void free_sol_rhs() {
  scratch_give(&sol);
  scratch_give(&rhs);
}

void free_Conv() {
  for (CPagedArray& a : Conv) free_array2d(&a);
}

void free_Conv_fw() {
  for (double*& a : Conv_fw) m_free(&a);
}

namespace {

// MatB's row table (not zero-filled: the row store nulls every entry) and
// its rows, zero-filled or not.
int make_MatB(bool zeroed) {
  // An existing matrix is returned as it stands, with its old coefficients, even when zeroed rows
  // were asked for.
  if (MatB != nullptr) return 1;
  if (kB == nullptr) return 0;
  const uint64_t bytes = uint64_t(std::max(nFCV, 0)) * sizeof(double*);
  MatB = static_cast<double**>(scratch_take_unzeroed(bytes, mem__b_alloc_free__MatB));
  // A null table counts as a failure only if there are rows to point to.
  if (MatB == nullptr && nFCV > 0) return 0;
  const bool made = zeroed ? MatB_rows.AllocDoubles(kB, nFCV, MatB, mem__Unknown)
                           : MatB_rows.AllocDoublesUnfilled(kB, nFCV, MatB, mem__Unknown);
  if (!made) {
    scratch_give(&MatB);
    return 0;
  }
  return 1;
}

}  // namespace

int alloc_MatB() { return make_MatB(true); }

// The coefficients hold no defined values until written, so the caller must set each one before
// reading it.
int alloc_MatB_unfilled() { return make_MatB(false); }

void free_MatB() { free_row_table(&MatB, &MatB_rows); }

// Does nothing while either flag is set, so the structure goes only when neither holder needs it.
void free_kB_kDB() {
  if (!MeshStructuresKept && !StructureBKept) drop_structure_B();
}

void free_jA() { free_row_table(&jA, &jA_rows); }

void free_kA_kDA() {
  scratch_give(&kA);
  scratch_give(&kDA);
  free_jA();
}

void free_jGr() {
  if (!MeshStructuresKept) drop_gradient_columns();
}

void free_jGr_all() {
  if (!MeshStructuresKept) drop_gradient_structure();
}

// Drops the structures whatever the two flags say; the flags themselves are left as they are.
void drop_kept_mesh_structures() {
  drop_structure_B();
  drop_gradient_structure();
  drop_kept_pressure_lists();
  drop_kept_gradient_face_lists();
  drop_kept_row_face_lists();
  drop_kept_momentum_row_faces();
}

void keep_mesh_structures(bool keep) {
  // Only the change from kept to not kept drops anything; clearing a flag that is already clear
  // has no effect.
  if (!keep && MeshStructuresKept) drop_kept_mesh_structures();
  MeshStructuresKept = keep;
}

void keep_structure_B(bool keep) {
  StructureBKept = keep;
  // The flag is set first because free_kB_kDB reads it: switching on makes this call do nothing,
  // and switching off frees the structure unless MeshStructuresKept still holds it.
  free_kB_kDB();
}

namespace {

// Each cell's three gradient rows in one row of the store: the sums of
// the three lengths, or false (logged) when a sum does not fit a row.
bool gradient_cell_lengths(uint16_t* lengths) {
  for (int32_t i = 0; i < nFCV; ++i) {
    // Summed in 32 bits, since three 16-bit lengths can exceed 16 bits: 30000 + 20000 + 20000 =
    // 70000 is above 65535 and is refused instead of wrapping to 4464.
    const uint32_t sum = uint32_t{kGr[0][i]} + kGr[1][i] + kGr[2][i];
    if (sum > UINT16_MAX) {
      slv_printf("ERROR: alloc_Gr(): cell %d has %u gradient coefficients, more than %u\n", static_cast<int>(i), sum,
                 static_cast<unsigned>(UINT16_MAX));
      return false;
    }
    lengths[i] = static_cast<uint16_t>(sum);
  }
  return true;
}

}  // namespace

// Needs all three length arrays of kGr. A cell's three gradient rows lie in a single store row, so
// a cell with lengths 4, 5 and 6 gets one row of 15 doubles.
int alloc_Gr() {
  if (GrCells != nullptr) return 1;
  for (const uint16_t* lengths : kGr)
    if (lengths == nullptr) return 0;
  const auto n = static_cast<uint64_t>(std::max(nFCV, 0));
  auto* lengths = static_cast<uint16_t*>(scratch_take_unzeroed(n * sizeof(uint16_t), mem__b_alloc_free__Gr));
  if (n > 0 && (lengths == nullptr || !gradient_cell_lengths(lengths))) return scratch_give(&lengths), 0;
  // The row store nulls every entry of the table before it points the rows.
  GrCells = static_cast<double**>(scratch_take_unzeroed(n * sizeof(double*), mem__b_alloc_free__Gr));
  const bool made = (GrCells != nullptr || n == 0) && Gr_rows.AllocDoubles(lengths, nFCV, GrCells, mem__b_alloc_free__Gr);
  // The summed lengths are scratch for the row store only and go back whether or not the rows were
  // made.
  scratch_give(&lengths);
  if (!made) free_Gr();
  return made ? 1 : 0;
}

void free_Gr() { free_row_table(&GrCells, &Gr_rows); }

void free_dvgr_matrices() {
  free_row_table(&c, &c_rows);
  free_row_table(&jc, &jc_rows);
  scratch_give(&kcc);
}

// An existing MatT is kept without comparing its size with `lengths` and `n`, so it has to be
// freed before one of another size is made.
int alloc_MatT(const uint16_t* lengths, int32_t n) {
  if (MatT != nullptr) return 1;
  if (lengths == nullptr) return 0;
  if (m_alloc_array_8(static_cast<uint32_t>(std::max(n, 0)), &MatT, mem__b_alloc_free__MatT) == 0) return 0;
  if (!MatT_rows.AllocDoubles(lengths, n, MatT, mem__b_alloc_free__MatT)) {
    m_free(&MatT);
    return 0;
  }
  return 1;
}

void free_MatT() { free_row_table(&MatT, &MatT_rows); }

namespace {

void free_cell_lists_of_media() {
  // The fluid list serves as the cell table by number: it goes with it.
  if (CellTable == pFCV) CellTable = nullptr, nCellTable = 0;
  m_free(&pFCV);
  m_free(&pSCV);
  nFCV = nSCV = 0;
}

void free_matrices() {
  free_sol_rhs();
  free_MatB();
  // Both flags are cleared first, since they would hold back the frees that depend on them. The
  // explicit drop that follows is still needed: with MeshStructuresKept already clear, the first
  // call does nothing.
  keep_mesh_structures(false);
  keep_structure_B(false);
  drop_kept_mesh_structures();
  free_kA_kDA();
  free_Gr();
  free_dvgr_matrices();
  free_MatAT();
  free_impl_group_levels();
  free_preCndA();
  free_MatT_system();
  free_MatT();
  free_MatT2();
  free_solid_levels();
}

void free_subdomain_arrays() {
  free_fluid_subdomains();
  free_solid_subdomains();
  free_Subdom_arrays();
}

void free_face_arrays() {
  free_ME_arrays();
  free_nCase_Perturb();
  m_free(&colF);
  free_Conv();
  free_Conv_fw();
  free_flow_u();
  free_heat_flux_u();
  free_gap_arrays();
  m_free(&wall_dist);
  m_free(&S0_fw);
  FreeDepositoryArrays();
  free_bc_arrays();
  free_Ring();
  free_frw_BL();
  free_step_arrays();
  free_Ts_fa_approx();
}

}  // namespace

// Frees the arrays tied to the mesh and the flow solution. Substances, geometry and the subdomain
// densities are left to release_solver_memory.
void free_solver_arrays() {
  free_cell_lists_of_media();
  free_matrices();
  free_subdomain_arrays();
  free_face_arrays();
  MG_free_mem();
  free_heat_porous_test();  // after the porous levels that were built on it
}

void release_solver_memory() {
  slv_log_block_begin("Freemem");
  slv_printf("Free memory:\n");
  // The per-subdomain substance rows are counted by the subdomains that
  // the solver arrays take with them.
  free_subdom_substances();
  free_fluid_substances();
  free_solid_substances();
  UbData.Free();
  // The section history with the force distribution of the last store.
  free_section_history();
  ReleaseScanTables();
  release_goal_scan();
  // Also clears both keep flags on the way, through free_matrices, so that kept structures do not
  // outlive the run.
  free_solver_arrays();
  // Kept over a mesh change (its subdomains inherit them), made for the
  // run's count of subdomains.
  free_subdomain_densities();
  free_SmallVolumeCV_arr();
  free_solver_warnings();
  FreeSimpleInterpolator();
  free_radiation_data();
  free_Ub_table();
  free_solver_data();
  GeometrySet.Free();
  // Placed after the last free, so that Count_mem shows what is still allocated once the teardown
  // is done.
  if (MemTrackingSwitch.load() == 1) {
    m_mem_status("source/SOLVER/solver/b_io1", __LINE__);
    slv_printf("Warning: There are non-free memory: %-ld\n", static_cast<long>(Count_mem));
    slv_printf("Memory pick in solver: %-ld\n", static_cast<long>(Pick_mem));
  }
  slv_printf("OK\n");
  slv_log_block_end();
}
