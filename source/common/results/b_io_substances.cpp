// The substances of a results file (see b_io_substances.h). Every count is
// checked against the bytes the block still holds before a table is made.
#include "common/results/b_io_substances.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/results/b_io_block.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

const char kModule[] = "b_io_substances";
constexpr int32_t kSubstancesBlock = 124;

// Why a read stopped; a failed allocation has its own log line.
enum class EStop { kNone, kDamaged, kMemory };

struct SReader {
  SPlainBlock* b;
  EStop stop = EStop::kNone;

  bool fail(EStop why) {
    if (stop == EStop::kNone) stop = why;
    return false;
  }
  bool dbl(double* v) { return b->dbls(v, 1) || fail(EStop::kDamaged); }
  bool dbls(double* v, int n) { return b->dbls(v, n) || fail(EStop::kDamaged); }
  bool int32(int32_t* v) { return b->ints(v, 1) || fail(EStop::kDamaged); }
  bool wide(std::wstring* out) {
    std::u16string text;
    if (!b->text(&text)) return fail(EStop::kDamaged);
    *out = qv::from_utf16(text);
    return true;
  }
  // A column of n doubles: allocated only when n is not 0.
  bool column(double** out, int32_t n) {
    if (!alloc_items(out, n, mem__substance__fluid_sub)) return fail(EStop::kMemory);
    return dbls(*out, n);
  }
  // Count n, then n arguments and n values.
  bool table(int32_t* n, double** x, double** y) {
    if (!int32(n)) return false;
    if (*n < 0 || !b->fits(2 * static_cast<int64_t>(*n), 8)) return fail(EStop::kDamaged);
    return column(x, *n) && column(y, *n);
  }
  bool table_with_constant(double* constant, int32_t* n, double** x, double** y) {
    return dbl(constant) && table(n, x, y);
  }
  bool tait(SSubstTable* t) { return table_with_constant(&t->c, &t->n, &t->x, &t->y); }
  bool coefficients(SCoefArray* a) {
    if (!int32(&a->count)) return false;
    if (a->count < 0 || !b->fits(a->count, 8)) return fail(EStop::kDamaged);
    return column(&a->a, a->count);
  }
};

bool read_fluid(SReader* r, FLUID_SUBST* s) {
  double dropped = 0.0;
  bool ok = r->wide(s->name) && r->int32(&s->kind) &&
            r->table_with_constant(&s->ltf0, &s->n_ltf, &s->t_arr_ltf, &s->ltf_arr) &&
            r->table_with_constant(&s->mju0, &s->n_mju, &s->t_arr_mju, &s->mju_arr) &&
            r->table_with_constant(&s->c0, &s->n_c, &s->t_arr_c, &s->c_arr) &&
            r->table_with_constant(&s->pr0, &s->n_pr, &s->t_arr_pr, &s->pr_arr) && r->dbl(&s->gamma) &&
            r->dbl(&s->M) && r->table_with_constant(&s->bpoint0, &s->n_bpoint, &s->p_arr_bpoint, &s->bpoint_arr) &&
            r->table_with_constant(&s->fpoint0, &s->n_fpoint, &s->p_arr_fpoint, &s->fpoint_arr) &&
            r->dbls(s->cond3, 3) && r->table_with_constant(&s->pr2_c, &s->pr2_n, &s->pr2_x, &s->pr2_y) &&
            r->table_with_constant(&s->rho0, &s->n_rho, &s->t_arr_rho, &s->rho_arr) && r->int32(&s->tait_form) &&
            r->dbl(&s->tait_P0) && r->tait(&s->tait_B) && r->tait(&s->tait_C) && r->tait(&s->tait_N) &&
            r->dbls(s->cond_model, 12);
  SCoefArray* arrays[] = {&s->PS1Array, &s->PS2Array, &s->HI1Array, &s->HI2Array,
                          &s->K1Array,  &s->K2Array,  &s->CP1Array, &s->L_clust1Array};
  for (SCoefArray* a : arrays) ok = ok && r->coefficients(a);
  return ok && r->dbl(&dropped);
}

bool read_solid(SReader* r, SOLID_SUBST* s) {
  std::wstring guid;
  double head[3];
  if (!r->wide(s->name) || !r->wide(&guid) || !r->dbls(head, 3)) return false;
  GUID id{};
  if (qv::guid_from_string(guid, id)) std::memcpy(s->id, &id, sizeof s->id);
  s->rho = head[0];
  s->ltf0 = head[1];
  return r->table(&s->n_ltf, &s->t_arr_ltf, &s->ltf_arr) &&
         r->table_with_constant(&s->c0, &s->n_spheat, &s->t_arr_spheat, &s->spheat_arr) &&
         r->table_with_constant(&s->ltf0_2, &s->n_ltf2, &s->t_arr_ltf2, &s->ltf_arr2) &&
         r->table_with_constant(&s->ltf0_3, &s->n_ltf3, &s->t_arr_ltf3, &s->ltf_arr3);
}

// A count of records that each take at least `least` bytes of the block.
bool read_count(SReader* r, int32_t* n, int64_t least) {
  if (!r->int32(n)) return false;
  return (*n >= 0 && r->b->fits(*n, least)) || r->fail(EStop::kDamaged);
}

bool read_fluids(SReader* r) {
  int32_t n = 0;
  // A fluid takes at least its fields with empty texts and tables: name 4,
  // kind 4, 4 tables x 12, 16, 2 tables x 12, 24, 2 tables x 12, 4 + 8,
  // 3 tables x 12, 96, 8 arrays x 4, 8.
  constexpr int64_t kLeastFluidBytes = 4 + 4 + 48 + 16 + 24 + 24 + 24 + 12 + 36 + 96 + 32 + 8;
  if (!read_count(r, &n, kLeastFluidBytes) || n == 0) return r->stop == EStop::kNone;
  FSubst = alloc_fluid_substances(n);
  if (FSubst == nullptr) return r->fail(EStop::kMemory);
  nFSubst = n;
  for (int32_t i = 0; i < n; ++i) {
    if (FSubst[i].name == nullptr || FSubst[i].id == nullptr) return r->fail(EStop::kMemory);
    if (!read_fluid(r, &FSubst[i])) return false;
  }
  return true;
}

bool read_solids(SReader* r) {
  int32_t n = 0;
  // A solid takes at least two texts, three doubles and four tables.
  if (!read_count(r, &n, 4 + 4 + 24 + 4 + 3 * 12)) return false;
  if (n == 0) return true;
  SSubst = alloc_solid_substances(n);
  if (SSubst == nullptr) return r->fail(EStop::kMemory);
  nSSubst = n;
  for (int32_t i = 0; i < n; ++i) {
    if (SSubst[i].name == nullptr) return r->fail(EStop::kMemory);
    if (!read_solid(r, &SSubst[i])) return false;
  }
  return true;
}

// Plain module state (the library's detach may run after static objects
// are destroyed): the fluids of each fluid region as indices into FSubst
// (-1 for an index the table does not hold), region k's run from
// RegionFluidStart[k] to RegionFluidStart[k + 1].
int32_t* RegionFluidStart = nullptr;
int32_t* RegionFluidIndex = nullptr;
int32_t RegionFluidCount = 0;

// The fluids of each fluid region. A file whose block ends before them
// leaves the regions unknown.
bool read_region_fluids(SReader* r) {
  if (!r->b->fits(1, 4)) return true;
  int32_t regions = 0;
  if (!r->int32(&regions)) return false;
  if (regions < 0 || !r->b->fits(regions, 4)) return r->fail(EStop::kDamaged);
  if (regions == 0) return true;
  // Gathered as read, so that no count of a damaged block sizes an array.
  std::vector<int32_t> starts, indices;
  for (int32_t k = 0; k < regions; ++k) {
    starts.push_back(static_cast<int32_t>(indices.size()));
    int32_t n = 0;
    if (!r->int32(&n)) return false;
    if (n < 0 || !r->b->fits(n, 4)) return r->fail(EStop::kDamaged);
    for (int32_t i = 0; i < n; ++i) {
      int32_t index = -1;
      if (!r->int32(&index)) return false;
      indices.push_back(index >= 0 && index < nFSubst ? index : -1);
    }
  }
  starts.push_back(static_cast<int32_t>(indices.size()));
  if (!alloc_items(&RegionFluidStart, static_cast<int64_t>(starts.size()), mem__substance__fluid_sub) ||
      !alloc_items(&RegionFluidIndex, static_cast<int64_t>(indices.size()), mem__substance__fluid_sub))
    return r->fail(EStop::kMemory);
  std::copy(starts.begin(), starts.end(), RegionFluidStart);
  std::copy(indices.begin(), indices.end(), RegionFluidIndex);
  RegionFluidCount = regions;
  return true;
}

}  // namespace

void ReleaseRegionFluids() {
  m_free(&RegionFluidStart);
  m_free(&RegionFluidIndex);
  RegionFluidCount = 0;
}

int32_t RegionFluids(int32_t region, const int32_t** indices) {
  *indices = nullptr;
  if (region < 0 || region >= RegionFluidCount || RegionFluidStart == nullptr) return 0;
  *indices = RegionFluidIndex + RegionFluidStart[region];
  return RegionFluidStart[region + 1] - RegionFluidStart[region];
}

const FLUID_SUBST* RegionFirstFluidSubstance(int32_t region) {
  const int32_t* indices = nullptr;
  if (RegionFluids(region, &indices) == 0 || FSubst == nullptr) return nullptr;
  return indices[0] >= 0 && indices[0] < nFSubst ? &FSubst[indices[0]] : nullptr;
}

int ReadSubstances(CFldFile* file) {
  free_fluid_substances();
  free_solid_substances();
  ReleaseRegionFluids();
  SPlainBlock b(file, kSubstancesBlock);
  if (!b.found) return 0;
  SReader r{&b};
  int32_t version = 0;
  if (r.int32(&version) && read_fluids(&r) && read_solids(&r) && read_region_fluids(&r)) return 1;
  if (r.stop == EStop::kMemory) mesh_printf("ERROR:%s(%d): memory allocation\n", kModule, __LINE__);
  else mesh_printf("ERROR: %s(%d): bad block %d\n", kModule, __LINE__, kSubstancesBlock);
  free_fluid_substances();
  free_solid_substances();
  ReleaseRegionFluids();
  return 0;
}

namespace {

// Writes through the block's plain writes; the first failure sticks.
struct SWriter {
  CFldFile* f;
  bool ok = true;

  void dbl(double v) { ok = ok && f->dbl_write(&v, 1) == 1; }
  void dbls(const double* v, int32_t n) { ok = ok && (n == 0 || f->dbl_write(v, n) == n); }
  void int32(int32_t v) { ok = ok && f->int_write(&v, 1) == 1; }
  // A text as the results files hold one: byte length with the terminator,
  // then the UTF-16 bytes and the terminator.
  void wide(const std::wstring* text) {
    std::u16string t = text != nullptr ? qv::to_utf16(*text) : std::u16string();
    t.push_back(u'\0');
    int32(static_cast<int32_t>(2 * t.size()));
    ok = ok && f->shrt_write(t.data(), static_cast<int>(t.size())) == static_cast<int>(t.size());
  }
  // A table's count is written from its own count, and arrays that do not
  // exist count as empty.
  void table(int32_t n, const double* x, const double* y) {
    const int32_t count = (x != nullptr && y != nullptr && n > 0) ? n : 0;
    int32(count);
    dbls(x, count);
    dbls(y, count);
  }
  void table_with_constant(double constant, int32_t n, const double* x, const double* y) {
    dbl(constant);
    table(n, x, y);
  }
  void tait(const SSubstTable& t) { table_with_constant(t.c, t.n, t.x, t.y); }
  void coefficients(const SCoefArray& a) {
    const int32_t count = a.a != nullptr && a.count > 0 ? a.count : 0;
    int32(count);
    dbls(a.a, count);
  }
};

void write_fluid(SWriter* w, const FLUID_SUBST& s) {
  w->wide(s.name);
  w->int32(s.kind);
  w->table_with_constant(s.ltf0, s.n_ltf, s.t_arr_ltf, s.ltf_arr);
  w->table_with_constant(s.mju0, s.n_mju, s.t_arr_mju, s.mju_arr);
  w->table_with_constant(s.c0, s.n_c, s.t_arr_c, s.c_arr);
  w->table_with_constant(s.pr0, s.n_pr, s.t_arr_pr, s.pr_arr);
  w->dbl(s.gamma);
  w->dbl(s.M);
  w->table_with_constant(s.bpoint0, s.n_bpoint, s.p_arr_bpoint, s.bpoint_arr);
  w->table_with_constant(s.fpoint0, s.n_fpoint, s.p_arr_fpoint, s.fpoint_arr);
  w->dbls(s.cond3, 3);
  w->table_with_constant(s.pr2_c, s.pr2_n, s.pr2_x, s.pr2_y);
  w->table_with_constant(s.rho0, s.n_rho, s.t_arr_rho, s.rho_arr);
  w->int32(s.tait_form);
  w->dbl(s.tait_P0);
  w->tait(s.tait_B);
  w->tait(s.tait_C);
  w->tait(s.tait_N);
  w->dbls(s.cond_model, 12);
  for (const SCoefArray* a : {&s.PS1Array, &s.PS2Array, &s.HI1Array, &s.HI2Array, &s.K1Array, &s.K2Array,
                              &s.CP1Array, &s.L_clust1Array})
    w->coefficients(*a);
  w->dbl(0.0);
}

void write_solid(SWriter* w, const SOLID_SUBST& s) {
  GUID id{};
  std::memcpy(&id, s.id, sizeof id);
  const std::wstring guid = qv::uuid_to_text(id);
  w->wide(s.name);
  w->wide(&guid);
  w->dbl(s.rho);
  w->dbl(s.ltf0);
  w->dbl(0.0);
  w->table(s.n_ltf, s.t_arr_ltf, s.ltf_arr);
  w->table_with_constant(s.c0, s.n_spheat, s.t_arr_spheat, s.spheat_arr);
  w->table_with_constant(s.ltf0_2, s.n_ltf2, s.t_arr_ltf2, s.ltf_arr2);
  w->table_with_constant(s.ltf0_3, s.n_ltf3, s.t_arr_ltf3, s.ltf_arr3);
}

// Each fluid region's species as indices into FSubst.
void write_region_fluids(SWriter* w) {
  const int32_t regions = FSubdomainSubst != nullptr && Subdom != nullptr ? nSubdom : 0;
  w->int32(regions);
  for (int32_t r = 0; r < regions; ++r) {
    const int32_t n = FSubdomainSubst[r] != nullptr ? std::max(Subdom[r].NC, 0) : 0;
    w->int32(n);
    for (int32_t k = 0; k < n; ++k) {
      const FLUID_SUBST* s = FSubdomainSubst[r][k];
      w->int32(s != nullptr && FSubst != nullptr ? static_cast<int32_t>(s - FSubst) : -1);
    }
  }
}

}  // namespace

int WriteSubstances(CFldFile* file) {
  const int32_t fluids = FSubst != nullptr ? nFSubst : 0;
  const int32_t solids = SSubst != nullptr ? nSSubst : 0;
  if (fluids <= 0 && solids <= 0) return 1;
  if (!file->BeginBlock(kSubstancesBlock)) return 0;
  SWriter w{file};
  w.int32(7);
  w.int32(std::max(fluids, 0));
  for (int32_t i = 0; i < fluids; ++i) write_fluid(&w, FSubst[i]);
  w.int32(std::max(solids, 0));
  for (int32_t i = 0; i < solids; ++i) write_solid(&w, SSubst[i]);
  write_region_fluids(&w);
  return file->EndBlock() && w.ok;
}
