// The results and mesh file: settings header, block order and the payloads
// the layout fixes.
//
// Readers open a block, compare every count with the bytes the block (or
// its compressed stream) can still hold, read what they understand and move
// to block start + size + 8, so the chain survives a block that grew.
#include "common/results/b_io_2005.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_IO_utils.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/b_io_checks.h"
#include "common/results/c_terminal.h"
#include "common/results/v_model_constants.h"
#include "common/results/zstream.h"
#include "common/runtime/m_alloc.h"

double a_arr[A_ARR_SIZE];
int32_t I_arr[I_ARR_SIZE];
uint8_t solution_identity[16];
uint8_t mesh_identity[16];
SRunState RunState;
SSubdomainSet Subdomains;
SRefinementRow* refinement_table = nullptr;
int32_t refinement_rows = 0;
SRecord141* records141 = nullptr;
int32_t records141_count = 0;
double* wall_dist = nullptr;
double* Porosity = nullptr;

namespace {

const char kModule[] = "b_io_2005";

// Host messages of the results reader.
constexpr int32_t kMessageCannotOpenFld = 41;

std::map<int32_t, uint8_t> g_byte_map;

// A plain block being read: the bytes left are what the payload holds
// behind the current position.
struct SPlainBlock {
  CFldFile* file;
  int32_t size = 0;
  int64_t pos = 0;
  bool found = false;

  SPlainBlock(CFldFile* f, int32_t id) : file(f) {
    found = file->OpenBlockAt(id, &size, &pos) != 0 && size >= 0 && file->seek(pos + 8);
  }
  ~SPlainBlock() {
    if (found) file->seek(pos + static_cast<int64_t>(size) + 8);
  }
  int64_t left() const { return pos + 8 + static_cast<int64_t>(size) - file->tell(); }
  bool fits(int64_t count, int64_t width) const { return fits_plain(count, width, left()); }
  bool ints(int32_t* v, int n) { return fits(n, 4) && file->int_read(v, n) == n; }
  bool dbls(double* v, int n) { return n == 0 || (fits(n, 8) && file->dbl_read(v, n) == n); }
  bool bytes(void* v, int n) { return n == 0 || (fits(n, 1) && file->chr_read(v, n) == n); }
};

int bad_block(int32_t id, int line, const char* what) {
  mesh_printf("ERROR: %s(%d): bad block %d: %s\n", kModule, line, id, what);
  return 0;
}

template <class T>
bool alloc_items(T** out, int64_t count, int32_t tag) {
  m_free(out);
  if (count < 0 || count > INT32_MAX / static_cast<int64_t>(sizeof(T))) return false;
  if (count == 0) return true;
  *out = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  return *out != nullptr;
}

int count_cell(BRICK* brick, void* arg) {
  auto* c = static_cast<int32_t*>(arg);
  ++c[0];
  if (brick->state == BRICK_FLUID) ++c[1];
  else if (brick->state == BRICK_SOLID) ++c[2];
  else if (brick->state == BRICK_IRREGULAR) ++c[3], ++c[4];
  else ++c[4];
  return 1;
}

// Cells: total, gas, solid, irregular, partial (irregular counted as partial).
void cell_counts(int32_t c[5]) {
  for (int i = 0; i < 5; ++i) c[i] = 0;
  scan_mesh(count_cell, c, SCAN_LEAVES);
}

}  // namespace

// ---- byte map ----
void byte_map_insert(int32_t key, uint8_t value) { g_byte_map.emplace(key, value); }
uint8_t byte_map_get(int32_t key) {
  const auto it = g_byte_map.find(key);
  return it == g_byte_map.end() ? 0 : it->second;
}
void byte_map_clear() { g_byte_map.clear(); }

// ---- subdomains ----
int alloc_subdomain_records(int32_t n_fluid, int32_t n_solid) {
  free_subdomain_records();
  const int32_t total = nCV_fluid + nCV_solid;
  if (n_fluid < 0 || n_solid < 0 || n_fluid > 100000 || n_solid > 100000) return 0;
  if (!alloc_items(&Subdomains.fluid_size, n_fluid, mem__b_io_utils__nSubdom) ||
      !alloc_items(&Subdomains.solid_size, n_solid, mem__b_io_utils__nSubdom) ||
      !alloc_items(&Subdomains.cv_subdomain, total, mem__b_io_utils__nCV_Subdom)) {
    free_subdomain_records();
    return 0;
  }
  Subdomains.n_fluid = n_fluid;
  Subdomains.n_solid = n_solid;
  for (int32_t i = 0; i < total; ++i) {
    const bool solid = i >= nCV_fluid;
    Subdomains.cv_subdomain[i] = (solid ? n_solid : n_fluid) > 0 ? 0 : -1;
  }
  return 1;
}

void free_subdomain_records() {
  m_free(&Subdomains.fluid_size);
  m_free(&Subdomains.solid_size);
  m_free(&Subdomains.cv_subdomain);
  Subdomains.n_fluid = Subdomains.n_solid = 0;
}

int32_t cv_value_count(const CV* cv) {
  if (cv == nullptr || cv->id < 0 || Subdomains.cv_subdomain == nullptr) return 0;
  if (cv->number < 0 || cv->number >= nCV_fluid + nCV_solid) return 0;
  const int32_t s = Subdomains.cv_subdomain[cv->number];
  if (cv->is_solid()) return (s >= 0 && s < Subdomains.n_solid) ? Subdomains.solid_size[s] : 0;
  return (s >= 0 && s < Subdomains.n_fluid) ? Subdomains.fluid_size[s] : 0;
}

int32_t cv_copied_count(const CV* cv) { return cv_value_count(cv); }

// ---- 101 ----
int WriteBaseMesh(CFldFile* file) {
  int ok = file->BeginBlock(101) && file->int_write(nBase, 3);
  for (int a = 0; a < 3 && ok; ++a) ok = file->dbl_write(BasePlanes[a], nBase[a] + 1) != 0;
  return ok && file->EndBlock();
}

int ReadBaseMesh(CFldFile* file) {
  SPlainBlock b(file, 101);
  if (!b.found) return 0;
  int32_t n[3];
  if (!b.ints(n, 3)) return bad_block(101, __LINE__, "truncated");
  int64_t bricks = 1;
  for (int a = 0; a < 3; ++a) {
    if (n[a] <= 0 || !b.fits(n[a] + int64_t{1}, 8)) return bad_block(101, __LINE__, "grid size");
    bricks *= n[a];
    if (bricks > INT32_MAX) return bad_block(101, __LINE__, "grid size");
  }
  free_mesh();
  for (int a = 0; a < 3; ++a) nBase[a] = n[a];
  MaxLevel = xsl.level;
  // The coordinate stack read before must be this grid's.
  for (int a = 0; a < 3; ++a) {
    if (xsl.H[a] != nullptr && xsl.n[a] != xsl.lines_for_level(a, xsl.level)) {
      return bad_block(101, __LINE__, "grid does not match the coordinate stack");
    }
  }
  if (!alloc_base_mesh()) {
    mesh_printf("ERROR: %s(%d): Not enough memory.\n", kModule, __LINE__);
    return 0;
  }
  for (int a = 0; a < 3; ++a) {
    if (!b.dbls(BasePlanes[a], n[a] + 1)) return bad_block(101, __LINE__, "truncated");
    for (int32_t i = 0; i < n[a]; ++i) {
      if (!(BasePlanes[a][i + 1] > BasePlanes[a][i])) return bad_block(101, __LINE__, "planes not ascending");
    }
  }
  return 1;
}

// ---- 102, 7 ----
int WriteSettings(CFldFile* file) {
  return file->BeginBlock(102) && file->dbl_write(a_arr, A_ARR_SIZE) && file->EndBlock();
}

int ReadSettings(CFldFile* file, int32_t mode) {
  SPlainBlock b(file, 102);
  if (!b.found) return 0;
  int result = 1;
  if (mode == 2) {
    double tail[70];
    if (!b.fits(A_ARR_SIZE, 8) || !file->skip(2000) || !b.dbls(tail, 70)) {
      return bad_block(102, __LINE__, "truncated");
    }
    const double release = tail[253 - 250];
    if (release != 0 && static_cast<int32_t>(release) / 100 != RELEASE_ID / 100) {
      mesh_printf("ERROR: %s(%d)\n", kModule, __LINE__);
      mesh_printf("Can not continue calculations from another version\n");
      mesh_printf("input fld file ID = %d\n", static_cast<int32_t>(release));
      result = 0;
      // The stored iteration, slot 171 and time step stay those of this run.
      const double keep[4] = {a_arr[171], a_arr[251], a_arr[261], a_arr[267]};
      std::memcpy(&a_arr[250], tail, sizeof tail);
      a_arr[171] = keep[0];
      a_arr[251] = keep[1];
      a_arr[261] = keep[2];
      a_arr[267] = keep[3];
    } else {
      std::memcpy(&a_arr[250], tail, sizeof tail);
      RunState.iteration = static_cast<int32_t>(a_arr[251]);
      std::memcpy(&a_arr[171], &a_arr[261], sizeof(double));
      RunState.time_step = a_arr[267];
    }
  } else {
    init_model_constants(a_arr);
  }
  if (BasePlanes[0] != nullptr) {
    for (int a = 0; a < 3; ++a) {
      a_arr[2 * a] = BasePlanes[a][0];
      a_arr[2 * a + 1] = BasePlanes[a][nBase[a]];
    }
  }
  return result;
}

int WriteIntSettings(CFldFile* file) {
  return file->BeginBlock(7) && file->int_write(I_arr, I_ARR_SIZE) && file->EndBlock();
}

// ---- 122, 105 ----
int WriteCellCounts(CFldFile* file) {
  int32_t c[5];
  cell_counts(c);
  int32_t block[50] = {};
  block[0] = 1;
  block[1] = c[0];
  block[2] = c[4];
  block[5] = c[1];
  block[6] = c[1] + c[4];
  block[7] = c[2];
  block[8] = c[3];
  return file->BeginBlock(122) && file->int_write(block, 50) && file->EndBlock();
}

int WriteRunState(CFldFile* file) {
  double s[A_ARR_SIZE] = {};
  s[0] = RunState.time;
  s[1] = RunState.ints[0];
  s[2] = RunState.radiation ? 1.0 : 0.0;
  s[4] = RunState.ints[1];
  s[5] = RunState.ints[2];
  s[6] = RunState.ints[3];
  s[7] = 302.0;
  return file->BeginBlock(105) && file->dbl_write(s, A_ARR_SIZE) && file->EndBlock();
}

int ReadRunState(CFldFile* file, int converting) {
  SPlainBlock b(file, 105);
  if (!b.found) return 0;
  double s[A_ARR_SIZE];
  if (!b.dbls(s, A_ARR_SIZE)) return bad_block(105, __LINE__, "truncated");
  RunState.time = s[0];
  RunState.ints[0] = static_cast<int32_t>(s[1]);
  RunState.radiation = s[2] != 0.0;
  RunState.ints[1] = static_cast<int32_t>(s[4]);
  if (converting) RunState.ints[2] = static_cast<int32_t>(s[5]);
  RunState.ints[3] = static_cast<int32_t>(s[6]);
  RunState.run_state_version = s[7] > 302 ? -1 : (s[7] < 230 ? -2 : 1);
  return 1;
}

// ---- 14 ----
int WriteCellLevels(CFldFile* file) {
  std::string levels(static_cast<size_t>(nCells), '\0');
  for (int32_t c = 0; c < nCells; ++c) levels[c] = static_cast<char>(Cells[c]->ref_level);
  return file->BeginBlock(14) && file->int_write(&nCells, 1) &&
         (nCells == 0 || file->chr_write(levels.data(), nCells)) && file->EndBlock();
}

int ReadCellLevels(CFldFile* file) {
  SPlainBlock b(file, 14);
  if (!b.found) return 0;
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->ref_level = 0;
  int32_t n = 0;
  if (!b.ints(&n, 1) || n != nCells || !b.fits(n, 1)) return bad_block(14, __LINE__, "cell count");
  std::string levels(static_cast<size_t>(n), '\0');
  if (!b.bytes(levels.data(), n)) return bad_block(14, __LINE__, "truncated");
  for (int32_t c = 0; c < n; ++c) Cells[c]->ref_level = static_cast<int8_t>(levels[c]);
  return 1;
}

// ---- 123 ----
int WriteModelGuids(CFldFile* file) {
  return file->BeginBlock(123) && file->chr_write(solution_identity, 16) &&
         file->chr_write(mesh_identity, 16) && file->EndBlock();
}

int ReadModelGuids(CFldFile* file) {
  if (!file->OpenBlock(123)) return 0;
  const int64_t end = file->block_pos + 8 + static_cast<int64_t>(file->size);
  int ok = file->size >= 32 && file->chr_read(solution_identity, 16) == 16 && file->chr_read(mesh_identity, 16) == 16;
  if (file->size >= 0) file->seek(end);
  return ok;
}

// ---- 304 ----
int WriteBlock304(CFldFile* file) {
  int ok = file->BeginBlock(304);
  const int32_t head[2] = {2, Geometries.count};
  ok = ok && file->int_write(head, 2);
  for (int32_t g = 0; g < Geometries.count && ok; ++g) {
    const SGeomEntry& e = Geometries.pGeom[g];
    const int32_t ints[5] = {e.type, e.partial, e.solid, e.fluid, e.bad};
    ok = file->int_write(ints, 5) && file->chr_write(e.id, 16);
  }
  ok = ok && file->int_write(&Geometries.last_type, 1) && file->chr_write(Geometries.last_id, 16);
  return ok && file->EndBlock();
}

int ReadBlock304(CFldFile* file) {
  SPlainBlock b(file, 304);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 2) return 0;
  if (head[1] != Geometries.count || !b.fits(head[1], 36)) return bad_block(304, __LINE__, "number of geometries");
  for (int32_t g = 0; g < head[1]; ++g) {
    SGeomEntry& e = Geometries.pGeom[g];
    int32_t ints[5];
    if (!b.ints(ints, 5) || !b.bytes(e.id, 16)) return bad_block(304, __LINE__, "truncated");
    e.type = ints[0];
    e.partial = ints[1];
    e.solid = ints[2];
    e.fluid = ints[3];
    e.bad = ints[4];
  }
  if (!b.ints(&Geometries.last_type, 1) || !b.bytes(Geometries.last_id, 16)) {
    return bad_block(304, __LINE__, "truncated");
  }
  return 1;
}

int fix_geometry_kinds() {
  if (Geometries.count <= 0 || Geometries.count > GEOM_MAX_COUNT) return 0;
  bool seen[3] = {false, false, false};
  for (int32_t g = 0; g < Geometries.count; ++g) {
    int32_t& type = Geometries.pGeom[g].type;
    if (type < 0 || type > 2) continue;
    if (seen[type]) return 0;
    seen[type] = true;
    if (type == 1) type = 2;
    else if (type == 2) type = 1;
  }
  return 1;
}

// ---- 113, 118 ----
int WriteWallDistance(CFldFile* file) {
  if (wall_dist == nullptr) return 1;
  return file->BeginBlock(113) && file->int_write(&nCV, 1) && file->dbl_write(wall_dist, nCV) && file->EndBlock();
}

int ReadWallDistance(CFldFile* file, int converting) {
  SPlainBlock b(file, 113);
  if (!b.found) return 0;
  int32_t n = 0;
  if (!b.ints(&n, 1)) return bad_block(113, __LINE__, "truncated");
  if (n != nCV) return converting ? 2 : bad_block(113, __LINE__, "count");
  if (!alloc_items(&wall_dist, n, mem__b_io_utils__wall_dist) || !b.dbls(wall_dist, n)) {
    m_free(&wall_dist);
    return bad_block(113, __LINE__, "truncated");
  }
  return 1;
}

int WritePorosity(CFldFile* file) {
  if (Porosity == nullptr) return 1;
  const int32_t head[2] = {1, nCV};
  return file->BeginBlock(118) && file->int_write(head, 2) && file->dbl_write(Porosity, nCV) && file->EndBlock();
}

int ReadPorosity(CFldFile* file) {
  SPlainBlock b(file, 118);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 1) return 0;
  if (head[1] != nCV) return bad_block(118, __LINE__, "count");
  if (!alloc_items(&Porosity, head[1], mem__b_io_utils__Porosity) || !b.dbls(Porosity, head[1])) {
    m_free(&Porosity);
    return bad_block(118, __LINE__, "truncated");
  }
  return 1;
}

// ---- 127 ----
namespace {
constexpr int kRefinementRowBytes = 72;
constexpr int kRecord141Bytes = 76;
}  // namespace

int WriteRefinementTable(CFldFile* file) {
  if (refinement_rows <= 0) return 1;
  const int32_t head[2] = {1, refinement_rows};
  int ok = file->BeginBlock(127) && file->int_write(head, 2);
  for (int32_t i = 0; i < refinement_rows && ok; ++i) {
    const SRefinementRow& r = refinement_table[i];
    ok = file->int_write(&r.i0, 1) && file->dbl_write(&r.d0, 1) && file->int_write(&r.i1, 1) &&
         file->dbl_write(&r.d1, 1) && file->int_write(r.ints, 12);
  }
  return ok && file->EndBlock();
}

int ReadRefinementTable(CFldFile* file) {
  SPlainBlock b(file, 127);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 1) return 0;
  if (!b.fits(head[1], kRefinementRowBytes)) return bad_block(127, __LINE__, "row count");
  if (!alloc_items(&refinement_table, head[1], mem__b_io_utils__refinement_table)) return 0;
  refinement_rows = head[1];
  for (int32_t i = 0; i < head[1]; ++i) {
    SRefinementRow& r = refinement_table[i];
    if (!b.ints(&r.i0, 1) || !b.dbls(&r.d0, 1) || !b.ints(&r.i1, 1) || !b.dbls(&r.d1, 1) || !b.ints(r.ints, 12)) {
      return bad_block(127, __LINE__, "truncated");
    }
  }
  return 1;
}

// ---- 141 ----
int WriteBlock141(CFldFile* file) {
  if (records141_count <= 0) return 1;
  const int32_t head[2] = {0, records141_count};
  int ok = file->BeginBlock(141) && file->int_write(head, 2);
  for (int32_t i = 0; i < records141_count && ok; ++i) {
    const SRecord141& r = records141[i];
    ok = file->dbl_write(&r.d, 1) && file->dbl_write(r.a, 3) && file->dbl_write(r.b, 3) &&
         file->int_write(&r.i, 1) && file->chr_write(r.id, 16);
  }
  return ok && file->EndBlock();
}

int ReadBlock141(CFldFile* file) {
  SPlainBlock b(file, 141);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 0) return 0;
  if (!b.fits(head[1], kRecord141Bytes)) return bad_block(141, __LINE__, "record count");
  if (!alloc_items(&records141, head[1], mem__b_io_utils__regions_info)) return 0;
  records141_count = head[1];
  for (int32_t i = 0; i < head[1]; ++i) {
    SRecord141& r = records141[i];
    if (!b.dbls(&r.d, 1) || !b.dbls(r.a, 3) || !b.dbls(r.b, 3) || !b.ints(&r.i, 1) || !b.bytes(r.id, 16)) {
      return bad_block(141, __LINE__, "truncated");
    }
  }
  return 1;
}

// ---- 410 ----
int WriteByteMap(CFldFile* file) {
  const int32_t head[2] = {0, static_cast<int32_t>(g_byte_map.size())};
  int ok = file->BeginBlock(410) && file->int_write(head, 2);
  for (const auto& [key, value] : g_byte_map) {
    if (!ok) break;
    ok = file->int_write(&key, 1) && file->chr_write(&value, 1);
  }
  return ok && file->EndBlock();
}

// ---- 138 ----
int WriteSubdomainMembers(CFldFile* file) {
  int ok = file->BeginBlock(138);
  const int32_t version = 2;
  ok = ok && file->int_write(&version, 1) && file->int_write(&Subdomains.n_fluid, 1);
  if (ok && Subdomains.n_fluid > 0) ok = file->int_write(Subdomains.cv_subdomain, nCV_fluid);
  ok = ok && file->int_write(&Subdomains.n_solid, 1);
  if (ok && Subdomains.n_solid > 0) ok = file->int_write(Subdomains.cv_subdomain + nCV_fluid, nCV_solid);
  return ok && file->EndBlock();
}

int ReadSubdomainMembers(CFldFile* file) {
  SPlainBlock b(file, 138);
  if (!b.found) return 0;
  int32_t version = 0, n_fluid = 0, n_solid = 0;
  if (!b.ints(&version, 1) || version != 2) return 0;
  if (!b.ints(&n_fluid, 1) || n_fluid < 0 || n_fluid > nCV_fluid + 1) return bad_block(138, __LINE__, "subdomains");
  std::vector<int32_t> fluid(n_fluid > 0 ? nCV_fluid : 0);
  if (n_fluid > 0 && !b.ints(fluid.data(), nCV_fluid)) return bad_block(138, __LINE__, "truncated");
  if (!b.ints(&n_solid, 1) || n_solid < 0 || n_solid > nCV_solid + 1) return bad_block(138, __LINE__, "subdomains");
  std::vector<int32_t> solid(n_solid > 0 ? nCV_solid : 0);
  if (n_solid > 0 && !b.ints(solid.data(), nCV_solid)) return bad_block(138, __LINE__, "truncated");
  // Keep the value counts of existing records with the same shape.
  std::vector<int32_t> fluid_size(Subdomains.fluid_size, Subdomains.fluid_size + Subdomains.n_fluid);
  std::vector<int32_t> solid_size(Subdomains.solid_size, Subdomains.solid_size + Subdomains.n_solid);
  if (!alloc_subdomain_records(n_fluid, n_solid)) return 0;
  for (int32_t s = 0; s < n_fluid && s < static_cast<int32_t>(fluid_size.size()); ++s) Subdomains.fluid_size[s] = fluid_size[s];
  for (int32_t s = 0; s < n_solid && s < static_cast<int32_t>(solid_size.size()); ++s) Subdomains.solid_size[s] = solid_size[s];
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    const int32_t s = n_fluid > 0 ? fluid[i] : -1;
    if (s < -1 || s >= n_fluid) {
      mesh_printf("Error: %s(%d)\n", kModule, __LINE__);
      return 0;
    }
    Subdomains.cv_subdomain[i] = s;
  }
  for (int32_t i = 0; i < nCV_solid; ++i) {
    const int32_t s = n_solid > 0 ? solid[i] : -1;
    if (s < -1 || s >= n_solid) {
      mesh_printf("Error: %s(%d)\n", kModule, __LINE__);
      return 0;
    }
    Subdomains.cv_subdomain[nCV_fluid + i] = s;
  }
  return 1;
}

// ---- 108 ----
int WriteCvValues(CFldFile* file) {
  const int32_t version = 4;
  if (!file->BeginBlock(108) || !file->int_write(&version, 1) || stream_open_write2(file->file) == nullptr) return 0;
  if (Subdomains.n_fluid > 0) int_write2(Subdomains.fluid_size, Subdomains.n_fluid);
  if (Subdomains.n_solid > 0) int_write2(Subdomains.solid_size, Subdomains.n_solid);
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < total && CV_arr != nullptr; ++i) {
    const int32_t n = cv_value_count(CV_arr[i]);
    if (n > 0 && CV_arr[i]->U != nullptr) dbl_write2(CV_arr[i]->U, n);
  }
  const int closed = stream_close2();
  return file->EndBlock() && closed;
}

int ReadCvValues(CFldFile* file) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(108, &size, &pos) || size < 4) return 0;
  int32_t version = 0;
  int ok = file->seek(pos + 8) && file->int_read(&version, 1) == 1;
  if (ok && version != 3 && version != 4) {
    mesh_printf("ERROR: incompatible version of U!!! %s(%d)\n", kModule, __LINE__);
    ok = 0;
  }
  if (ok && stream_open_read2(file->file) != nullptr) {
    SStreamBudget budget = SStreamBudget::for_block(size);
    std::vector<int32_t> sizes(static_cast<size_t>(Subdomains.n_fluid + Subdomains.n_solid));
    ok = sizes.empty() || int_read2(sizes.data(), static_cast<int>(sizes.size())) == static_cast<int>(sizes.size());
    for (size_t s = 0; ok && s < sizes.size(); ++s) {
      if (sizes[s] < 0 || sizes[s] > 4096) ok = 0;
      else if (s < static_cast<size_t>(Subdomains.n_fluid)) Subdomains.fluid_size[s] = sizes[s];
      else Subdomains.solid_size[s - Subdomains.n_fluid] = sizes[s];
    }
    const int32_t total = nCV_fluid + nCV_solid;
    for (int32_t i = 0; ok && i < total; ++i) {
      CV* cv = CV_arr[i];
      const int32_t n = cv_value_count(cv);
      if (n == 0) continue;
      ok = budget.take(n, 8) && alloc_items(&cv->U, n, mem__b_io_utils__cv_U) &&
           alloc_items(&cv->Us, n, mem__b_io_utils__cv_Us) && dbl_read2(cv->U, n) == n;
      if (ok) std::memcpy(cv->Us, cv->U, sizeof(double) * cv_copied_count(cv));
    }
    stream_close2();
    if (!ok) mesh_printf("ERROR: %s(%d): bad block 108\n", kModule, __LINE__);
  }
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return ok;
}

// ---- whole files ----
int64_t estimate_fld_size(int64_t a, int64_t b, int64_t c, int64_t G, bool porous, bool solids) {
  int64_t size = 5 * a * (G + 16) + (90 * G + 210) * b + 32 * c;
  if (porous) size += 16 * c;
  if (solids) size += 58 * a;
  const int64_t scaled = static_cast<int64_t>(static_cast<double>(size) * 1.1);
  return scaled < 100000 ? 100000 : scaled;
}

namespace {

// Writes the block sequence; 0 at the first checked failure.
int write_blocks(CFldFile* f, int32_t version, int32_t mode) {
  const int16_t code = static_cast<int16_t>(2 * version + mode);
  if (!f->shrt_write(&code, 1)) return 0;
  if (!WriteBaseMesh(f)) return 0;
  // The topology after block 101 (written above, first in the file).
  int ok = WriteTopology400(f) && WriteTopology408(f, I_arr[8] == 1 ? 1 : 0) && WriteTopology406(f) &&
           WriteTopology401(f) && WriteTopology402(f) && WriteTopology407(f) && WriteTopology403(f) &&
           WriteTopology409(f) && WriteTopology404(f) && WriteTopology412(f) && WriteTopology405(f);
  ok = ok && xsl.Save(f);
  if (ok && Geometries.count > 0) ok = WriteBlock304(f);
  ok = ok && WriteSettings(f) && WriteIntSettings(f) && WriteCellCounts(f) && WriteRunState(f);
  ok = ok && WriteCvValues(f) && WriteCellLevels(f);
  ok = ok && WriteWallDistance(f) && WriteTopology413(f);
  if (ok && a_arr[111] == 1.0) ok = WritePorosity(f);
  ok = ok && WriteModelGuids(f) && WriteRefinementTable(f) && WriteByteMap(f) && WriteBlock141(f);
  ok = ok && WriteSubdomainMembers(f);
  return ok;
}

}  // namespace

int write_results_file(const std::string& path, int32_t version, int32_t mode) {
  if (path.empty() || version < 1 || version > 2 || mode < 1 || mode > 2) return 0;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp = folder + "/~fldXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    mesh_printf("\nUNABLE TO OPEN OUTPUT FILE\n");
    TerminalMessage(42);
    return 0;
  }
  fchmod(fd, 0644);
  CFldFile f;
  f.file = fdopen(fd, "w+b");
  if (f.file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    mesh_printf("\nUNABLE TO OPEN OUTPUT FILE\n");
    TerminalMessage(42);
    return 0;
  }
  const double previous_iteration = a_arr[251];
  a_arr[251] = RunState.iteration;
  std::memcpy(&a_arr[261], &a_arr[171], sizeof(double));
  a_arr[264] = RunState.time;
  a_arr[266] = RunState.run_counter;
  a_arr[267] = RunState.time_step;
  int ok = write_blocks(&f, version, mode);
  ok = ok && std::fflush(f.file) == 0 && fsync(fileno(f.file)) == 0;
  const int64_t length = ok ? f.tell() : 0;
  const bool closed = f.Close() == 0;
  a_arr[251] = previous_iteration;
  if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    mesh_printf("\nERROR IN WRITING FLD FILE\n");
    return 0;
  }
  mesh_printf("real FLD size=%.2f Mb\n", static_cast<double>(length) / 1048576.0);
  return 1;
}

void free_solver_data() {
  free_topology_extras();
  free_subdomain_records();
  m_free(&refinement_table);
  refinement_rows = 0;
  m_free(&records141);
  records141_count = 0;
  m_free(&wall_dist);
  m_free(&Porosity);
  free_mesh();
  xsl.Clear();
  free_geometries_table();
}

namespace {

int read_blocks(CFldFile* f, int32_t mode) {
  ReadSettings(f, mode);
  if (mode == 2) ReadRunState(f, 0);
  if (f->FindBlock(115) || f->FindBlock(117)) {
    mesh_printf("ERROR: %s(%d): the older coordinate-stack blocks of this file cannot be read\n", kModule, __LINE__);
    return 0;
  }
  const int32_t version = RunState.run_state_version;  // unused beyond the checks below
  (void)version;
  if (!xsl.Load(f, 2)) return 0;
  if (!ReadBlock304(f) && !fix_geometry_kinds()) return 0;
  if (!ReadBaseMesh(f)) {
    mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
    return 0;
  }
  if (!ReadTopology(f)) return 0;
  // Settings slots 0 to 5 follow the base planes now that they exist.
  for (int a = 0; a < 3; ++a) {
    a_arr[2 * a] = BasePlanes[a][0];
    a_arr[2 * a + 1] = BasePlanes[a][nBase[a]];
  }
  if (mode == 2) {
    if (!ReadSubdomainMembers(f) && !alloc_subdomain_records(nCV_fluid > 0, nCV_solid > 0)) return 0;
    ReadCvValues(f);
  }
  ReadWallDistance(f, 0);
  ReadCellLevels(f);
  ReadModelGuids(f);
  ReadTopology413(f);
  ReadPorosity(f);
  ReadRefinementTable(f);
  if (mode == 2) ReadBlock141(f);
  return 1;
}

}  // namespace

int read_results_file(const std::string& path) {
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) {
    mesh_printf("\nUNABLE TO OPEN FLD FILE\n");
    TerminalMessage(kMessageCannotOpenFld);
    return 0;
  }
  const int16_t code = f.ReadFormatCode();
  if (code < 3 || code >= 7) {
    mesh_printf("Unknown format of FLD file\n");
    f.Close();
    return 0;
  }
  const int32_t mode = 2 - (code % 2);
  free_solver_data();
  int ok = 0;
  try {
    ok = read_blocks(&f, mode);
  } catch (int) {
    ok = 0;  // a misused compressed stream
  }
  stream_close2();
  f.Close();
  if (!ok) {
    mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
    free_solver_data();
    return 0;
  }
  if (mode == 2) {
    init_model_constants(a_arr);
    RunState.run_counter = static_cast<int32_t>(a_arr[266]);
  }
  int32_t c[5];
  cell_counts(c);
  mesh_printf("Cells: Total=%d,  Gas=%d,  Solid=%d, Partial+Irregular=%d / Irregular=%d\n", c[0], c[1], c[2], c[4], c[3]);
  mesh_printf("\nIT   : %d  \n", RunState.iteration);
  return 1;
}

void b_io_2005_reset() {
  free_solver_data();
  std::memset(a_arr, 0, sizeof a_arr);
  std::memset(I_arr, 0, sizeof I_arr);
  std::memset(solution_identity, 0, 16);
  std::memset(mesh_identity, 0, 16);
  RunState = SRunState{};
  byte_map_clear();
  mesh_reset();
}
