/*
 * Builds, links and releases the memory of the fluid, solid and porous multigrid hierarchies,
 * along with the 3 by 3 block tables of the coupled momentum solve and the teardown of the
 * tri-body items. MG_setup_fluid comes first, since it sizes the member slots and resets the flag
 * bytes that the other steps test; MG_setup_solid adds the solid levels. link_group_multigrid then
 * points mgt_media and impl_group_mg at the fine matrices and levels, and in a conjugate run
 * starts MG_setup_temperature while that flag is 0. Those two tables only borrow pointers, so they
 * must be unlinked or linked again whenever the levels behind them change. MG_free_mem takes
 * everything down in dependency order and returns the flags to 0.
 */
#include "solver/core/multigrid/ff_mg_free_mem.h"

#include <algorithm>

#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/multigrid/mg_core.h"

CTriBodySet TriBodySet;

namespace {

void release_leading_arrays(CTriBodyData* part) {
  part->a0.Release();
  part->a1.Release();
  part->a2.Release();
}

}  // namespace

CTriBodyItem::~CTriBodyItem() {
  release_leading_arrays(&part[0]);
  release_leading_arrays(&part[1]);
  values.Release();
  // The list handles live inside the shared buffer; another holder of the
  // buffer still reads them, so they go with its last reference only.
  if (lists.data != nullptr && lists.owner == 1 && lists.count > 0 && lists.Counter() == 1)
    for (int32_t i = 0; i < lists.count; ++i) lists[i].Release();
  // Must follow the loop above, which reads the list handles out of this buffer.
  lists.Release();
  part[1].Free();
  part[0].Free();
}

// Deleting the items runs their destructors, which drop their shares of the common buffers. The
// blocks are raw pointers held in a counted array, so they are freed one by one before the array
// itself goes.
void CTriBodySet::Clear() {
  delete[] items;
  items = nullptr;
  last.Release();
  for (int32_t i = 0; i < blocks.count && blocks.data != nullptr; ++i) m_free(&blocks[i]);
  blocks.Release();
  for (CRefArray<int32_t>& a : arrays) a.Release();
}

/* ---- multigrid memory ---- */

int32_t mg_slot_count = 0;
// Indexed [slot][level]. The tables of pointers come from m_calloc, but the coefficient arrays
// they lead to belong to the step's scratch store, so the two kinds are handed back by different
// calls.
double*** mga_par = nullptr;
int32_t*** mgj_imp_par = nullptr;
// Diagonal additions per slot: dR, jdR and length_dR belong together and are emptied together by
// free_dR_slot.
double** dR = nullptr;
int32_t** jdR = nullptr;
int32_t* length_dR = nullptr;

MGLevelSet mg_solid{};
// Level states of the solid set. Its release flag is not kept here but in the fluid table
// mg_level_state, at MG_FLAG_SOLID.
uint8_t mg_level_state_S[MG_STATE_BYTES] = {};
int8_t lmgLow_S = 0;
int8_t lmgFinest_S = 0;
// One entry per solid subdomain, made on the first MG_set_fluid_data that finds solid subdomains
// and kept until MG_free_mem.
int32_t* skip_domain_S = nullptr;
// 2 covers fluid and solid; MG_setup_temperature raises it to 3 when a porous matrix exists.
int8_t mgt_media_count = 2;
MGLevelSet mg_porous{};
uint8_t mg_level_state_P[MG_STATE_BYTES] = {};
int8_t lmgLow_P = 0;
int8_t lmgFinest_P = 0;

namespace {

// The coarse levels 0 to 30; the finest possible level, 31, has no entry in add_3_lvl.
constexpr int kTableLevels = MG_LEVELS - 1;
// Entries of a member's per-level tables: one per level, the finest
// included, since the restriction reads the table at every level it walks.
constexpr int kSlotLevels = MG_LEVELS;

// The zero fill matters: cleanup after a partial allocation relies on pointers not yet set being
// null.
template <class T>
T* zeroed(uint32_t count, int32_t tag) {
  return static_cast<T*>(m_calloc(count, sizeof(T), tag));
}

// The same from the step's scratch store (handed back with scratch_give).
template <class T>
T* scratch_zeroed(uint32_t count, int32_t tag) {
  return static_cast<T*>(scratch_take(uint64_t{count} * sizeof(T), tag));
}

// Walks mg_slot_count slots, so it must run before that count is changed. The null tests let it
// also clear what a failed alloc_slot_tables left behind.
void free_slot_tables() {
  for (int32_t s = 0; s < mg_slot_count; ++s) {
    if (mga_par != nullptr && mga_par[s] != nullptr) {
      // The level matrices come from the step's scratch store.
      for (int L = 0; L < kSlotLevels; ++L) scratch_give(&mga_par[s][L]);
      m_free(&mga_par[s]);
    }
    if (mgj_imp_par != nullptr && mgj_imp_par[s] != nullptr) {
      for (int L = 0; L < kSlotLevels; ++L) scratch_give(&mgj_imp_par[s][L]);
      m_free(&mgj_imp_par[s]);
    }
    if (dR != nullptr && jdR != nullptr && length_dR != nullptr) free_dR_slot(s);
  }
  m_free(&mga_par), m_free(&mgj_imp_par), m_free(&dR), m_free(&jdR), m_free(&length_dR);
  mg_slot_count = 0;
}

// On failure the partial tables stay in place, and the caller must call free_slot_tables.
bool alloc_slot_tables() {
  const auto n = static_cast<uint32_t>(mg_slot_count);
  mga_par = zeroed<double**>(n, mem__ff_mg_free_mem__mga_par);
  mgj_imp_par = zeroed<int32_t**>(n, mem__ff_mg_free_mem__mgj_imp_par);
  dR = zeroed<double*>(n, mem__ff_mg_dvgr_tools__dR);
  jdR = zeroed<int32_t*>(n, mem__ff_mg_free_mem__jdR);
  length_dR = zeroed<int32_t>(n, mem__ff_mg_free_mem__length_dR);
  if (mga_par == nullptr || mgj_imp_par == nullptr || dR == nullptr || jdR == nullptr || length_dR == nullptr)
    return false;
  for (uint32_t s = 0; s < n; ++s) {
    mga_par[s] = zeroed<double*>(kSlotLevels, mem__ff_mg_free_mem__mga_par);
    mgj_imp_par[s] = zeroed<int32_t*>(kSlotLevels, mem__ff_mg_free_mem__mgj_imp_par);
    if (mga_par[s] == nullptr || mgj_imp_par[s] == nullptr) return false;
  }
  return true;
}

// Low is 0 after a release and 0 or negative after a failed build. Low equal to finest means no
// coarse level was made. With finest 31, a low of 28 counts as built, while 31 does not.
bool solid_levels_built() { return lmgLow_S > 0 && lmgLow_S < lmgFinest_S; }

// The fluid hierarchy exists once set up (1) and after a member's
// restriction into it (2).
bool fluid_levels_built() { return mg_level_state[MG_FLAG_FLUID] == 1 || mg_level_state[MG_FLAG_FLUID] == 2; }

// The finest level of the temperature multigrid: the fluid's, else the
// solid's (one mesh gives both the same), else the top level.
int8_t temperature_finest() {
  if (fluid_levels_built()) return lmgFinest;
  return solid_levels_built() ? lmgFinest_S : MG_LEVELS - 1;
}

// A medium's hierarchy with its level states, level range and the set-up
// byte of the fluid state table that marks its release.
struct SMediumSet {
  int8_t medium;
  int flag;
  const char* name;
  MGLevelSet* set;
  uint8_t* state;
  int8_t* low;
  int8_t* finest;
};
const SMediumSet kSolidSet{MG_SOLID, MG_FLAG_SOLID, "solid", &mg_solid, mg_level_state_S, &lmgLow_S, &lmgFinest_S};
const SMediumSet kPorousSet{MG_POROUS,        MG_FLAG_POROUS, "porous",    &mg_porous,
                            mg_level_state_P, &lmgLow_P,      &lmgFinest_P};

// Frees the coarse rows and the hierarchy of a set; the set, its states
// and its range start again from zero.
void release_set(const SMediumSet& m) {
  // The byte reads 10 while the release runs and 0 once it is done.
  mg_level_state[m.flag] = 10;
  // The coefficients go before the structure, while the level range and states still describe
  // them.
  MG_make_level_matrices(*m.low, *m.finest, m.state, MG_RELEASE, nullptr, nullptr, nullptr, m.set, m.set->mgas,
                         m.set->j_imposed, false);
  MG_make_levels(m.medium, 1, m.low, m.finest, m.state, MG_RELEASE, nullptr, nullptr, m.set);
  *m.set = MGLevelSet{};
  std::fill(m.state, m.state + MG_STATE_BYTES, uint8_t{0});
  *m.low = *m.finest = 0;
  mg_level_state[m.flag] = 0;
}
void release_solid_set() { release_set(kSolidSet); }
void release_porous_set() { release_set(kPorousSet); }

// Builds a set of n unknowns on the rows given (null rows: no memory),
// logging the result, which becomes its lowest level; a failed build keeps
// nothing.
void build_set(const SMediumSet& m, int32_t n, int32_t* const* rows, const uint16_t* lengths) {
  *m.low = 1;
  *m.finest = MG_LEVELS - 1;
  // Starting from this value sends missing rows down the same path as a build that ran out of
  // memory.
  int8_t r = MG_OUT_OF_MEMORY;
  if (rows != nullptr && lengths != nullptr)
    r = MG_make_levels(m.medium, static_cast<uint32_t>(std::max(n, 0)), m.low, m.finest, m.state, MG_BUILD, rows,
                       lengths, m.set);
  slv_printf("MG_make_levels for %s returned %2d\n", m.name, r);
  // Covers no unknowns (0), no memory (-1) and no group (-3). The release zeroes the range, then
  // low takes r, so the built tests above stay false.
  if (r <= 0) release_set(m);
  *m.low = r;
}

bool porous_levels_built() { return lmgLow_P > 0 && lmgLow_P < lmgFinest_P; }

// Drops borrowed pointers without freeing anything; the levels belong to mg_fluid and the
// coefficients to the slot tables. Call it before either of them is freed.
void unlink_group_levels() {
  impl_group_mg.set = nullptr;
  impl_group_mg.state = nullptr;
  impl_group_mg.low = impl_group_mg.finest = 0;
  for (SImplMemberMg& m : impl_group_mg.member) m.mgas = nullptr, m.j_imposed = nullptr;
}

// The fluid levels and every member's coarse tables for the group solves.
void link_group_levels() {
  // Unlinking first means the early return below leaves the group without levels rather than with
  // old ones.
  unlink_group_levels();
  if (!fluid_levels_built() || mga_par == nullptr || mgj_imp_par == nullptr) return;
  impl_group_mg.set = &mg_fluid;
  impl_group_mg.state = mg_level_state;
  impl_group_mg.low = lmgLow, impl_group_mg.finest = lmgFinest;
  // Slots number nSpecPar + 1, which may differ from FLOWPAR_MAX, so the smaller bound is used.
  // Members past it keep the null tables set by the unlink.
  for (int32_t j = 0; j < std::min<int32_t>(mg_slot_count, FLOWPAR_MAX); ++j)
    impl_group_mg.member[j].mgas = mga_par[j], impl_group_mg.member[j].j_imposed = mgj_imp_par[j];
}

// Set when the couplings of the temperature multigrid could not be
// carried down the levels: the group solves then run on the finest level.
bool g_couplings_missing = false;

// Passes MGT_MEDIA_MAX, not mgt_media_count, so porous couplings are covered even when the current
// count is 2.
void release_coarse_couplings() {
  MGT_make_level_matrices_m(MGT_MEDIA_MAX, MG_RELEASE, 0);
  MGT_make_levels_m(MGT_MEDIA_MAX, MG_RELEASE, 0);
  g_couplings_missing = false;
}

// The couplings go down through the coarse-cell maps of every linked
// medium, which the temperature set-up releases once it has used them.
bool coarse_maps_present(int8_t finest) {
  for (int m = 0; m < mgt_media_count; ++m) {
    const SMgtMedium& md = mgt_media[m];
    // Looking at the finest map is enough, because free_jFR drops the maps of all levels together.
    // A medium whose low equals its finest has no coarse level and needs no map.
    if (md.set != nullptr && md.low < finest && md.set->jFR[finest] == nullptr) return false;
  }
  return true;
}

// The coarse couplings, the sweep's work arrays and the links of the
// temperature multigrid.
void release_temperature_mg() {
  mg_level_state[MG_FLAG_TEMPERATURE] = 10;
  release_coarse_couplings();
  MGT_sweep(MGT_MEDIA_MAX, MG_RELEASE, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // This clears the fine matrices as well as the level links, so MG_set_fluid_data and
  // MG_link_temperature_levels must run again before the next solve.
  for (SMgtMedium& m : mgt_media) m = SMgtMedium{};
  if (porous_matrix_exists() || porous_levels_built()) release_porous_set();
  mgt_media_count = 2;
  // Back at 0, the flag makes the next link_group_multigrid of a conjugate run set up the
  // couplings anew.
  mg_level_state[MG_FLAG_TEMPERATURE] = 0;
}

// The arrays of a block table: the diagonal and lower entries, and the
// upper ones unless they share the lower arrays.
void free_block_arrays(double*** table) {
  // The upper entries go first, since sharing is detected by comparing them with lower pointers
  // that must still be there. If table[0][2] equals table[2][0], the upper one is merely cleared
  // and the array is given back once, by the second loop.
  for (int r = 0; r < 3; ++r)
    for (int c = r + 1; c < 3; ++c) {
      if (table[r] == nullptr) continue;
      const bool shared = table[c] != nullptr && table[r][c] == table[c][r];
      if (shared)
        table[r][c] = nullptr;
      else
        scratch_give(&table[r][c]);
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c <= r && table[r] != nullptr; ++c) scratch_give(&table[r][c]);
}

}  // namespace

// Returns 1 when the hierarchy stands, 0 when the slot tables or the levels could not be made.
// Structure B (jB, kB) must exist, since its rows define the finest level.
int MG_setup_fluid() {
  unlink_group_levels();
  for (auto& a : mg_fluid.add_tos) a.Reset();
  // The set is overwritten, not freed, so an earlier hierarchy must already have gone through
  // MG_free_mem.
  mg_fluid = MGLevelSet{};
  free_slot_tables();
  mg_slot_count = nSpecPar + 1;
  if (!alloc_slot_tables()) {
    slv_printf("MG INITIALIZATION ERROR\n");
    free_slot_tables();
    return 0;
  }
  for (int L = 0; L < MG_LEVELS; ++L) mg_level_state[L] = MG_LEVEL_NONE;
  mg_level_state[MG_FLAG_FLUID] = 0;
  lmgLow = 1;
  lmgFinest = MG_LEVELS - 1;
  const int8_t r = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &lmgLow, &lmgFinest, mg_level_state, MG_BUILD,
                                  jB, kB, &mg_fluid);
  slv_printf("MG_make_levels for fluid returned %2d\n", r);
  if (r <= 0) {
    MG_make_levels(MG_FLUID, 1, &lmgLow, &lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, &mg_fluid);
    free_slot_tables();
    return 0;
  }
  // The coarsest level actually made replaces the starting bound of 1.
  lmgLow = r;
  mg_level_state[MG_FLAG_FLUID] = 1;
  mg_level_state[MG_FLAG_TEMPERATURE] = 0;
  mg_level_state[MG_FLAG_MOMENTUM] = 0;
  // A conjugate run keeps the maps, because MG_setup_temperature carries the couplings down
  // through them and frees them afterwards.
  if (CHTRun == 0) free_jFR(mg_fluid.jFR);
  link_group_levels();
  return 1;
}

void MG_setup_solid() {
  // The temperature media point into the solid set, so their links go before the set does.
  release_temperature_mg();
  release_solid_set();
  if (CHTRun == 0) return;
  // If the structure cannot be made, null rows are passed on and build_set treats that as out of
  // memory.
  const bool rows = alloc_MatT_structure(0) != 0;
  build_set(kSolidSet, nSCV, rows ? jT2 : nullptr, rows ? kT2 : nullptr);
}

void MG_link_temperature_levels() {
  const bool fluid = fluid_levels_built();
  // The slot of the last group member, whose coarse coefficients serve the fluid part of the
  // temperature solve. The clamp makes nG = 0 give slot 0 instead of -1.
  const int32_t last = std::clamp(nG, 1, FLOWPAR_MAX) - 1;
  const bool slots = fluid && mga_par != nullptr && mgj_imp_par != nullptr && last < mg_slot_count;
  SMgtMedium& f = mgt_media[0];
  f.set = fluid ? &mg_fluid : nullptr, f.low = lmgLow;
  f.mgas = slots ? mga_par[last] : nullptr, f.j_imposed = slots ? mgj_imp_par[last] : nullptr;
  SMgtMedium& s = mgt_media[1];
  // A null set marks a medium without usable levels; low and the coefficient tables are filled in
  // regardless.
  s.set = solid_levels_built() ? &mg_solid : nullptr, s.low = lmgLow_S;
  s.mgas = mg_solid.mgas, s.j_imposed = mg_solid.j_imposed;
  SMgtMedium& p = mgt_media[2];
  p.set = porous_levels_built() ? &mg_porous : nullptr, p.low = lmgLow_P;
  p.mgas = mg_porous.mgas, p.j_imposed = mg_porous.j_imposed;
  link_group_levels();
}

void MG_set_fluid_data() {
  if (skip_domain_S == nullptr && nSolidSubdom > 0) {
    skip_domain_S = zeroed<int32_t>(static_cast<uint32_t>(nSolidSubdom), mem__ff_mg_free_mem__skip_domain_S);
    if (skip_domain_S == nullptr) slv_printf("MULTIGRID INITIALIZATION ERROR\n");
  }
  SMgtMedium& f = mgt_media[0];
  f.fine = {MatAT, jA, kA, kDA}, f.n = static_cast<uint32_t>(std::max(nFCV, 0));
  f.skip = nBasePar > 0 ? skip_domain[nBasePar - 1] : nullptr;
  SMgtMedium& s = mgt_media[1];
  s.fine = {MatT, jT, kT, kDT}, s.n = static_cast<uint32_t>(std::max(nSCV, 0)), s.skip = skip_domain_S;
  // The fine couplings are stored at the index of the hierarchy's finest level, where the coarse
  // ones will be derived from them.
  const int8_t F = temperature_finest();
  mgt_couplings[0][1][F] = {part_F, kfs, nullptr, ifs, afs, n_afs, nullptr};
  mgt_couplings[1][0][F] = {part_S, ksf, nullptr, isf, asf, n_asf, nullptr};
  mgt_couplings[1][1][F] = {part_SS, kss, nullptr, iss, ass, n_ass, nullptr};
  const bool porous = porous_matrix_exists();
  // Clears couplings left from a time when the porous medium was present.
  for (int m = 0; m < 2; ++m)
    if (!porous) mgt_couplings[m][2][F] = mgt_couplings[2][m][F] = SMgtCouplings{};
  if (!porous) return;
  // The porous medium has one unknown per fluid cell, hence the fluid's count.
  SMgtMedium& p = mgt_media[2];
  p.fine = {MatP, jP, kP, kDP}, p.n = f.n, p.skip = nullptr;
  // The porous test lists hold no couplings.
  mgt_couplings[0][2][F] = {part_FP, kfp, nullptr, ifp, afp, 0, nullptr};
  mgt_couplings[2][0][F] = mgt_couplings[0][2][F];
  mgt_couplings[1][2][F] = {part_SP, ksp, nullptr, isp, asp, 0, nullptr};
  mgt_couplings[2][1][F] = {part_PS, kps, nullptr, ips, aps, 0, nullptr};
}

void link_group_multigrid() {
  MG_set_fluid_data();
  MG_link_temperature_levels();
  // The conjugate solve sums the couplings down the levels through the
  // structure the temperature set-up builds once.
  if (CHTRun != 0 && mg_level_state[MG_FLAG_TEMPERATURE] == 0) MG_setup_temperature();
  // A failed set-up also leaves the temperature flag at 1, so it is not repeated on each call.
  // g_couplings_missing then holds prepared at 0, even though the link step above has attached the
  // levels again.
  const bool couplings = CHTRun == 0 || !g_couplings_missing;
  impl_group_mg.prepared = impl_group_mg.set != nullptr && couplings ? 1 : 0;
}

void MG_setup_temperature() {
  release_coarse_couplings();  // the data part of the media stays
  g_couplings_missing = false;
  if (CHTRun == 0) return;
  mgt_media_count = 2;
  // The porous levels must be built before the link step, which otherwise leaves the porous set
  // null.
  if (porous_matrix_exists()) mgt_media_count = 3, MG_setup_porous();
  MG_link_temperature_levels();
  const int8_t finest = temperature_finest();
  // The maps are tested first because the coupling structure is built through them.
  if (!coarse_maps_present(finest) || MGT_make_levels_m(mgt_media_count, MG_BUILD, finest) < 0) {
    // Levels without their couplings cannot be swept together.
    slv_printf("MG INITIALIZATION ERROR\n");
    g_couplings_missing = true;
    for (SMgtMedium& m : mgt_media) m.set = nullptr;
    unlink_group_levels();
  }
  mg_level_state[MG_FLAG_TEMPERATURE] = 1;
  // The maps have served their purpose in either outcome. Fluid or solid levels with coarse parts
  // must be built again before this function can carry couplings down another time.
  free_jFR(mg_fluid.jFR);
  free_jFR(mg_solid.jFR);
  free_jFR(mg_porous.jFR);
}

// Releases first because build_set writes over the range and the tables.
void MG_setup_porous() {
  release_porous_set();
  build_set(kPorousSet, nFCV, jP2, kP2);
}

// Stops at level 1, since level 0 has no coarser level to map to.
void free_jFR(int32_t** jFR) {
  for (int L = MG_LEVELS - 1; L >= 1; --L) m_free(&jFR[L]);
}

// Makes only the 3 by 3 pointer tables, entry L - 1 for level L - 1, and keeps those already
// present. A level that fails is logged and left null while the loop goes on to the next.
void alloc_add_3_lvl() {
  for (int L = kTableLevels; L >= 1; --L) {
    double***& table = add_3_lvl[L - 1];
    if (table != nullptr) continue;
    table = zeroed<double**>(3, mem__ff_mg_free_mem__add_3_lvl);
    bool ok = table != nullptr;
    for (int r = 0; ok && r < 3; ++r) {
      table[r] = zeroed<double*>(3, mem__ff_mg_free_mem__add_3_lvl);
      ok = table[r] != nullptr;
    }
    if (ok) continue;
    slv_printf("MULTIGRID INITIALIZATION ERROR\n");
    if (table != nullptr)
      for (int r = 0; r < 3; ++r) m_free(&table[r]);
    m_free(&table);
  }
  // MG_free_mem tests this byte to decide whether the momentum solve, the restricted blocks and
  // these tables need releasing.
  mg_level_state[MG_FLAG_MOMENTUM] = 1;
}

// Frees only the pointer tables; the coefficient arrays they lead to must be released beforehand.
void free_add_3_lvl() {
  for (auto& table : add_3_lvl) {
    if (table == nullptr) continue;
    for (int r = 0; r < 3; ++r) m_free(&table[r]);
    m_free(&table);
  }
}

// Returns 1 at once if the blocks exist. The lower triangle and diagonal are made first, because
// without full blocks the upper entries alias them: add_3[0][1] is add_3[1][0], giving 6 arrays
// instead of 9.
int alloc_add_3() {
  if (add_3 != nullptr) return 1;
  const auto n = static_cast<uint32_t>(nFCV);
  add_3 = scratch_zeroed<double**>(3, mem__ff_mg_free_mem__add_3);
  bool ok = add_3 != nullptr;
  for (int r = 0; ok && r < 3; ++r) ok = (add_3[r] = scratch_zeroed<double*>(3, mem__ff_mg_free_mem__add_3)) != nullptr;
  for (int r = 0; ok && r < 3; ++r)
    for (int c = 0; ok && c <= r; ++c) ok = (add_3[r][c] = scratch_zeroed<double>(n, mem__ff_mg_free_mem__add_3)) != nullptr;
  for (int r = 0; ok && r < 3; ++r)
    for (int c = r + 1; ok && c < 3; ++c) {
      if (ME_block_mode == ME_BLOCKS_FULL)
        ok = (add_3[r][c] = scratch_zeroed<double>(n, mem__ff_mg_free_mem__add_3)) != nullptr;
      else
        add_3[r][c] = add_3[c][r];
    }
  if (ok) return 1;
  // Clears the partial blocks, but also no_LU, the face rows and the MatAC arrays.
  free_ME_arrays();
  return 0;
}

void free_ME_arrays() {
  m_free(&no_LU);
  for (int c = 0; c < 3; ++c) free_array2d(&face_rows[c]), free_array2d(&D_MatAC[c]), free_array2d(&OD_MatAC[c]);
  // The arrays above are independent of add_3 and are freed even when it was never made.
  if (add_3 == nullptr) return;
  free_block_arrays(add_3);
  for (int r = 0; r < 3; ++r) scratch_give(&add_3[r]);
  scratch_give(&add_3);
}

// The caller's pointer is set only after all three vectors exist, so a return of 0 leaves it null.
// Each vector has nFCV + 1 entries.
int alloc_rhs3_me(double*** table) {
  if (*table != nullptr) return 1;
  auto* t = scratch_zeroed<double*>(3, mem__ff_mg_free_mem__rhs3_me);
  if (t == nullptr) return 0;
  for (int c = 0; c < 3; ++c) {
    t[c] = scratch_zeroed<double>(static_cast<uint32_t>(nFCV) + 1, mem__ff_mg_free_mem__rhs3_me);
    if (t[c] != nullptr) continue;
    // Gives back the vectors made before the failing one: if c is 2, these are 0 and 1.
    for (int k = 0; k < c; ++k) scratch_give(&t[k]);
    scratch_give(&t);
    return 0;
  }
  *table = t;
  return 1;
}

void free_rhs3_me(double*** table) {
  if (*table == nullptr) return;
  for (int c = 0; c < 3; ++c) scratch_give(&(*table)[c]);
  scratch_give(table);
}

// Makes no checks of its own: the three tables must exist and slot must be below mg_slot_count.
void free_dR_slot(int32_t slot) {
  m_free(&dR[slot]);
  m_free(&jdR[slot]);
  length_dR[slot] = 0;
}

void MG_free_mem() {
  uint8_t* flags = mg_level_state;
  flags[MG_FLAG_FLUID] = 0;
  if (flags[MG_FLAG_MOMENTUM] > 0) {
    // The fluid byte was just zeroed, so here it serves as a signal that the level block tables
    // must be freed below.
    flags[MG_FLAG_FLUID] = 1;
    flags[MG_FLAG_MOMENTUM] = 10;
    MG_coupled_momentum_solve(&mg_fluid, lmgLow, lmgFinest, MG_RELEASE, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    // The restricted blocks must go before free_add_3_lvl, which removes the pointers leading to
    // them.
    ME_restrict_blocks(&mg_fluid, lmgLow, lmgFinest, MG_RELEASE);
    flags[MG_FLAG_MOMENTUM] = 0;
  }
  if (flags[MG_FLAG_FLUID] > 0) free_add_3_lvl();
  flags[MG_FLAG_FLUID] = 10;
  MG_dvgr_solve(&mg_fluid, lmgLow, lmgFinest, mg_level_state, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  MG_make_level_matrices(lmgLow, lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, nullptr, &mg_fluid,
                         mg_fluid.mgas, mg_fluid.j_imposed, false);
  MG_engine(MG_FLUID, &mg_fluid, lmgLow, lmgFinest, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr);
  // The group members point into the slot tables, so they are unlinked just before those are
  // freed.
  unlink_group_levels();
  free_slot_tables();
  MG_make_levels(MG_FLUID, 1, &lmgLow, &lmgFinest, mg_level_state, MG_RELEASE, nullptr, nullptr, &mg_fluid);
  // The released levels must not look built to a later set-up.
  for (int L = 0; L < MG_LEVELS; ++L) mg_level_state[L] = MG_LEVEL_NONE;
  flags[MG_FLAG_FLUID] = 0;
  // Runs after the fluid release and also takes down the porous set; the solid set follows
  // separately.
  release_temperature_mg();
  free_solid_levels();
  release_solid_set();
  m_free(&skip_domain_S);
}
