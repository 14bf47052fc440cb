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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ff_inertia_center.h"
#include "common/mesh/3d_brick.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/rad_classes.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/settings/run_slots.h"
#include "platform/win/temp_files.h"
#include "platform/win/wtext.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/b_io_old_solids.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_old_faces.h"
#include "common/results/b_io_substances.h"
#include "common/results/b_io_utils3.h"
#include "common/results/slv_swap_files.h"
#include "common/results/c_face_aver.h"
#include "common/results/kept_topology.h"
#include "common/results/reader_blocks.h"
#include "common/blockfile/b_io_checks.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_terminal.h"
#include "common/services/v_model_constants.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IGeometryDB.h"

double a_arr[A_ARR_SIZE];
int32_t I_arr[I_ARR_SIZE];
uint8_t solution_identity[16];
uint8_t mesh_identity[16];
SRunState RunState;
SHeaderModel HeaderModel;
SSubdomainSet Subdomains;
SRefinementRow* refinement_table = nullptr;
int32_t refinement_rows = 0;
SRecord141* records141 = nullptr;
int32_t records141_count = 0;
double* wall_dist = nullptr;
double* Porosity = nullptr;
SSubdomainSettings* SubdomainSettings = nullptr;
SFaceParams FaceParams;
double* depository_arrays[3] = {nullptr, nullptr, nullptr};
SItemArrays ItemArrays;
double* cv_triples = nullptr;
float* frw_floats = nullptr;
int32_t frw_float_count = 0;
double* Vol_porous = nullptr;
double* Norm_porous = nullptr;
uint8_t* has_porous_direction = nullptr;
SOldConversion OldConversion;

namespace {

const char kModule[] = "b_io_2005";

// The layout of block 129 that this build writes and reads.
constexpr int32_t kUbVersion = 7;

// Host messages of the results reader.
constexpr int32_t kMessageCannotOpenFld = 41;

std::map<int32_t, uint8_t> g_byte_map;

// A whole number stored as a double; values a file cannot mean (NaN, out
// of range) become 0 or the nearest bound instead of undefined behaviour.
int32_t stored_int(double v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Frees a cv's values, or only forgets them where the value blocks hold them.
void forget_values(CV* cv) {
  if (ValueLoadBlocks.Owns(cv->U)) cv->U = nullptr;
  if (ValueLoadBlocks.Owns(cv->Us)) cv->Us = nullptr;
  m_free(&cv->U);
  m_free(&cv->Us);
}

int bad_block(int32_t id, int line, const char* what) {
  mesh_printf("ERROR: %s(%d): bad block %d: %s\n", kModule, line, id, what);
  return 0;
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

}  // namespace

void release_structure_blocks() {
  StructureLoadBlocks.Release();
  StructureLoadBlocks.DropSpare();
}

void cell_counts(int32_t c[5]) {
  for (int i = 0; i < 5; ++i) c[i] = 0;
  scan_mesh(count_cell, c, SCAN_LEAVES);
}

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

namespace {

// Bytes a base brick takes at least in the brick tree that follows the grid:
// a leaf of the compressed tree (block 400) is one byte, one of the older
// plain tree (block 103) three.
constexpr int64_t kTreeBytesPerBrick400 = 1;
constexpr int64_t kTreeBytesPerBrick103 = 3;

// True when the compressed block `id` inflates to its version word and at
// least `bytes` bytes more. Only a buffer is used: nothing is kept.
bool stream_block_holds(CFldFile* file, int32_t id, int64_t bytes) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(id, &size, &pos) || size < 4) return false;
  if (bytes > SStreamBudget::for_block(size).remaining) return false;
  if (stream_open_read2(file->file) == nullptr) return false;
  static char sink[1 << 16];
  int64_t need = bytes + 4;
  while (need > 0) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(need, sizeof sink));
    if (zstream_read(stream_current2(), sink, chunk) != chunk) break;
    need -= static_cast<int64_t>(chunk);
  }
  stream_close2();
  return need <= 0;
}

// The base bricks are allocated only when the brick tree of the file holds
// a record for every one of them, so that a grid block of a few bytes cannot
// make the reader allocate a grid that the file does not describe.
bool tree_holds_bricks(CFldFile* file, int64_t bricks) {
  if (file->FindBlock(400)) return stream_block_holds(file, 400, bricks * kTreeBytesPerBrick400);
  int32_t size = 0;
  int64_t pos = 0;
  return file->OpenBlockAt(103, &size, &pos) && fits_plain(bricks, kTreeBytesPerBrick103, size);
}

// Reads the grid and the planes of all three axes, checked against the
// block's bytes together, before anything is allocated.
bool read_grid(SPlainBlock* b, int32_t n[3], std::vector<double> planes[3]) {
  if (!b->ints(n, 3)) return bad_block(101, __LINE__, "truncated");
  int64_t lines = 0;
  for (int a = 0; a < 3; ++a) {
    if (n[a] <= 0) return bad_block(101, __LINE__, "grid size");
    lines += n[a] + int64_t{1};
  }
  if (!b->fits(lines, 8)) return bad_block(101, __LINE__, "grid size");
  for (int a = 0; a < 3; ++a) {
    planes[a].resize(static_cast<size_t>(n[a]) + 1);
    if (!b->dbls(planes[a].data(), n[a] + 1)) return bad_block(101, __LINE__, "truncated");
    for (int32_t i = 0; i < n[a]; ++i) {
      if (!(planes[a][i + 1] > planes[a][i])) return bad_block(101, __LINE__, "planes not ascending");
    }
  }
  return true;
}

void* take_zeroed_mesh_bytes(size_t bytes) { return MeshLoadBlocks.Take(bytes, true); }

int read_base_mesh(CFldFile* file) {
  int32_t n[3];
  std::vector<double> planes[3];
  {
    SPlainBlock b(file, 101);
    if (!b.found) return 0;
    if (!read_grid(&b, n, planes)) return 0;
  }
  const int64_t bricks = int64_t{n[0]} * n[1] * n[2];
  if (bricks > INT32_MAX || !tree_holds_bricks(file, bricks)) {
    return bad_block(101, __LINE__, "more base bricks than the brick tree holds");
  }
  forget_held_out_sets();
  brickstruct_release_all();
  release_structure_blocks();
  free_mesh();
  for (int a = 0; a < 3; ++a) nBase[a] = n[a];
  MaxLevel = xsl.level;
  // The coordinate stack read before must be this grid's.
  for (int a = 0; a < 3; ++a) {
    if (xsl.H[a] != nullptr && xsl.n[a] != xsl.lines_for_level(a, xsl.level)) {
      return bad_block(101, __LINE__, "grid does not match the coordinate stack");
    }
  }
  if (!alloc_base_mesh(results_reader_blocks_on() ? take_zeroed_mesh_bytes : nullptr)) {
    mesh_printf("ERROR: %s(%d): Not enough memory.\n", kModule, __LINE__);
    return 0;
  }
  for (int a = 0; a < 3; ++a) std::copy(planes[a].begin(), planes[a].end(), BasePlanes[a]);
  // A file whose stack block held no lines still gets the lines of its grid:
  // brick coordinates are read from them.
  if (xsl.H[0] == nullptr && !xsl.BuildLines()) return 0;
  return 1;
}

}  // namespace

int ReadBaseMesh(CFldFile* file) {
  if (read_base_mesh(file)) return 1;
  mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
  return 0;
}

// ---- 102, 7 ----
int WriteSettings(CFldFile* file) {
  return file->BeginBlock(102) && file->dbl_write(a_arr, A_ARR_SIZE) && file->EndBlock();
}

namespace {

// A results file of another release cannot be continued: false, with the
// three lines of the log, when its release id (a_arr slot 253) is not ours.
bool release_is_ours(double release) {
  if (release == 0 || stored_int(release) / 100 == RELEASE_ID / 100) return true;
  mesh_printf("ERROR: %s(%d)\n", kModule, __LINE__);
  mesh_printf("Can not continue calculations from another version\n");
  mesh_printf("input fld file ID = %d\n", stored_int(release));
  return false;
}

// Settings slots 0 to 5 follow the base planes when they exist.
void copy_domain_bounds() {
  if (BasePlanes[0] == nullptr) return;
  for (int a = 0; a < 3; ++a) {
    a_arr[a_slot::kDomain + 2 * a] = BasePlanes[a][0];
    a_arr[a_slot::kDomain + 2 * a + 1] = BasePlanes[a][nBase[a]];
  }
}

}  // namespace

int ReadSettings(CFldFile* file, int32_t mode) {
  SPlainBlock b(file, 102);
  if (!b.found) return 0;
  int result = 1;
  if (mode == 2) {
    double tail[70];
    if (!b.fits(A_ARR_SIZE, 8) || !file->skip(2000) || !b.dbls(tail, 70)) {
      return bad_block(102, __LINE__, "truncated");
    }
    std::memcpy(&a_arr[a_slot::kStoredRunFirst], tail, sizeof tail);
    if (!release_is_ours(a_arr[a_slot::kRelease])) {
      result = 0;  // the iteration, slot 171 and the time step stay this run's
    } else {
      RunState.iteration = stored_int(a_arr[a_slot::kIteration]);
      std::memcpy(&a_arr[a_slot::kCarriedPair], &a_arr[a_slot::kCarriedPairCopy], sizeof(double));
      RunState.time_step = a_arr[a_slot::kTimeStep];
    }
  } else {
    init_model_constants(a_arr);
  }
  copy_domain_bounds();
  return result;
}

namespace {

// The header value `slot` when it is not 0, else `fallback`, which is then
// stored in the slot.
int32_t value_or_store(int slot, int32_t fallback) {
  const int32_t v = stored_int(a_arr[slot]);
  if (v != 0) return v;
  a_arr[slot] = fallback;
  return fallback;
}

void derive_header_model(int32_t run_info_mode) {
  SHeaderModel& m = HeaderModel;
  m = SHeaderModel{};
  m.time_dependent = stored_int(a_arr[a_slot::kTransientFlag]);
  m.field_value = stored_int(a_arr[a_slot::kIteration]);
  m.LAMTURB = stored_int(a_arr[a_slot::kTurbulence]);
  m.energy_mode = stored_int(a_arr[a_slot::kCompressible]);
  m.mode_selector = m.energy_mode > 0 ? I_arr[i_slot::kHypersonicMode] : 0;
  if (a_arr[a_slot::kPorous] == 2.0) a_arr[a_slot::kPorous] = 0.0;
  m.porous = stored_int(a_arr[a_slot::kPorous]);
  m.CHT = stored_int(a_arr[a_slot::kHeatConduction]);
  m.IT = 6;
  m.NC = m.NZ = 1;
  int32_t dimension = 8;
  if (I_arr[i_slot::kSolidOnly] != 0) m.IT = m.NC = m.NZ = dimension = 0;
  if (a_arr[a_slot::kExtendedValues] == -1.0) I_arr[i_slot::kSolidOnly] = 1;
  if (a_arr[a_slot::kExtendedValues] != 0.0) dimension = stored_int(a_arr[a_slot::kExtendedValues]);
  if (a_arr[a_slot::kSolidValues] != 0.0) m.US_DIM = stored_int(a_arr[a_slot::kSolidValues]);
  const int32_t kept120 = stored_int(a_arr[a_slot::kKeptValues]);
  m.IT = value_or_store(100, m.IT);
  m.NT = m.LAMTURB >= 0 ? 2 : 0;
  a_arr[a_slot::kParamNT] = m.NT;
  m.NC = value_or_store(102, m.NC);
  if (m.mode_selector == 1 || m.mode_selector == 2) m.NC = m.mode_selector;
  m.NZ = value_or_store(103, m.NZ);
  m.NBP = value_or_store(104, 0);
  m.U_DIM_EXT_MAX = dimension;
  a_arr[a_slot::kExtendedValues] = dimension;
  if (I_arr[i_slot::kSolidOnly] != 0) a_arr[a_slot::kExtendedValues] = -1.0;
  else a_arr[a_slot::kKeptValues] = kept120;
  a_arr[a_slot::kSolidValues] = m.US_DIM;
  // A file carries no binding to the solver's field, so the sum of the
  // bound field's value counts is 0 here.
  const int32_t bound_sum = 0;
  if (run_info_mode == 0) {
    m.U_DIM_EXT_MAX = bound_sum + 3 * (m.LAMTURB < 0 ? -m.LAMTURB : m.LAMTURB) + m.NBP;
    m.u_stride = m.U_DIM_EXT_MAX + 3;
  } else {
    m.u_stride = 2;
  }
  m.EXTERNAL = stored_int(a_arr[a_slot::kExternal]);
  mesh_printf("EXTERNAL=%d   LAMTURB=%d   CHT=%d\n", m.EXTERNAL, m.LAMTURB, m.CHT);
  mesh_printf("IT=%d   NT=%d   NC=%d   NZ=%d   NBP=%d\n", m.IT, m.NT, m.NC, m.NZ, m.NBP);
  mesh_printf("U_DIM_EXT_MAX=%d   US_DIM=%d\n", m.U_DIM_EXT_MAX, m.US_DIM);
}

}  // namespace

int ReadHeader(CFldFile* file, int32_t type) {
  SPlainBlock b(file, 102);
  if (!b.found) return 0;
  double header[A_ARR_SIZE];
  if (!b.dbls(header, A_ARR_SIZE)) return bad_block(102, __LINE__, "truncated");
  std::memcpy(a_arr, header, sizeof header);
  copy_domain_bounds();
  if (type == 2 && !release_is_ours(a_arr[a_slot::kRelease])) return 0;
  derive_header_model(RunState.ints[2]);
  return 1;
}

int ReadIntSettings(CFldFile* file) {
  SPlainBlock b(file, 7);
  if (!b.found) return 0;
  int32_t settings[I_ARR_SIZE];
  if (!b.ints(settings, I_ARR_SIZE)) return bad_block(7, __LINE__, "truncated");
  std::memcpy(I_arr, settings, sizeof settings);
  return 1;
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
  RunState.ints[0] = stored_int(s[1]);
  RunState.radiation = s[2] != 0.0;
  RunState.ints[1] = stored_int(s[4]);
  if (converting) RunState.ints[2] = stored_int(s[5]);
  RunState.ints[3] = stored_int(s[6]);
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
  if (Vol_porous == nullptr && Porosity == nullptr) return 1;  // no porous media
  // The porous models give the values of a run; a converted file keeps the
  // array it was read with.
  double* computed = nullptr;
  if (Vol_porous != nullptr && nCV > 0 && alloc_items(&computed, nCV, mem__b_io_utils__Porosity) &&
      !cell_porosities(computed, nCV))
    m_free(&computed);
  const double* values = computed != nullptr ? computed : Porosity;
  // Without the array the block is there with an empty payload; its reader
  // then finds no version and takes nothing.
  const int32_t head[2] = {1, nCV};
  const int ok = values == nullptr ? file->BeginBlock(118) && file->EndBlock()
                                   : file->BeginBlock(118) && file->int_write(head, 2) &&
                                         file->dbl_write(values, nCV) && file->EndBlock();
  m_free(&computed);
  return ok;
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

bool SetRefinementRows(const SRefinementRow* rows, int32_t count) {
  SRefinementRow* table = nullptr;
  if (count > 0 && !alloc_items(&table, count, mem__b_io_utils__refinement_table)) return false;
  if (count > 0) std::copy(rows, rows + count, table);
  m_free(&refinement_table);
  refinement_table = table;
  refinement_rows = count > 0 ? count : 0;
  return true;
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

namespace {

bool read_older_cv_values(SStreamBudget* budget);
bool old_values_fit(const SUBDOMAIN& region);

// The values of every cv in one block of the value blocks: the U of every
// cv in cv order, as the stream holds them, so that one read fills them
// all. The results library, the one reader of blocks, keeps one vector per
// cv: no Us (whose readers take U in its absence).
bool read_values_in_block(int32_t total, SStreamBudget* budget) {
  int64_t all = 0;
  for (int32_t i = 0; i < total; ++i) all += cv_value_count(CV_arr[i]);
  if (all == 0) return true;
  if (!budget->take(all, 8) || all > INT32_MAX / 8) return false;
  auto* u = static_cast<double*>(ValueLoadBlocks.Take(sizeof(double) * static_cast<size_t>(all), false));
  if (u == nullptr || dbl_read2(u, static_cast<int>(all)) != all) return false;
  for (int32_t i = 0; i < total; ++i) {
    CV* cv = CV_arr[i];
    const int32_t n = cv_value_count(cv);
    if (n == 0) continue;
    forget_values(cv);
    cv->U = u;
    u += n;
  }
  return true;
}

}  // namespace

int ReadCvValues(CFldFile* file) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(108, &size, &pos) || size < 4) return 0;
  int32_t version = 0;
  int ok = file->seek(pos + 8) && file->int_read(&version, 1) == 1;
  if (ok && (version < 1 || version > 4)) {
    mesh_printf("ERROR: incompatible version of U!!! %s(%d)\n", kModule, __LINE__);
    ok = 0;
  }
  if (ok && version <= 2) {
    // The older layout: the counts follow from the subdomains' settings.
    try {
      ok = stream_open_read2(file->file) != nullptr;
      if (ok) {
        SStreamBudget budget = SStreamBudget::for_block(size);
        ok = read_older_cv_values(&budget);
        stream_close2();
      }
    } catch (int) {
      stream_close2();
      ok = 0;
    }
    if (!ok) mesh_printf("ERROR: %s(%d): bad block 108\n", kModule, __LINE__);
  } else if (ok && stream_open_read2(file->file) != nullptr) {
    SStreamBudget budget = SStreamBudget::for_block(size);
    std::vector<int32_t> sizes(static_cast<size_t>(Subdomains.n_fluid + Subdomains.n_solid));
    ok = sizes.empty() || int_read2(sizes.data(), static_cast<int>(sizes.size())) == static_cast<int>(sizes.size());
    for (size_t s = 0; ok && s < sizes.size(); ++s) {
      if (sizes[s] < 0 || sizes[s] > 4096) ok = 0;
      else if (s < static_cast<size_t>(Subdomains.n_fluid)) Subdomains.fluid_size[s] = sizes[s];
      else Subdomains.solid_size[s - Subdomains.n_fluid] = sizes[s];
    }
    const int32_t total = nCV_fluid + nCV_solid;
    const bool blocks = results_reader_blocks_on();
    if (ok && blocks) ok = read_values_in_block(total, &budget);
    for (int32_t i = 0; ok && !blocks && i < total; ++i) {
      CV* cv = CV_arr[i];
      const int32_t n = cv_value_count(cv);
      if (n == 0) continue;
      ok = budget.take(n, 8) && alloc_items(&cv->U, n, mem__b_io_utils__cv_U) &&
           alloc_items(&cv->Us, n, mem__b_io_utils__cv_Us);
      ok = ok && dbl_read2(cv->U, n) == n;
      if (ok) std::memcpy(cv->Us, cv->U, sizeof(double) * cv_copied_count(cv));
    }
    stream_close2();
    if (!ok) mesh_printf("ERROR: %s(%d): bad block 108\n", kModule, __LINE__);
  } else if (ok) {
    mesh_printf("ERROR: %s(%d): bad block 108\n", kModule, __LINE__);
    ok = 0;
  }
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return ok;
}

namespace {

// Block 108 in the older layout (versions 1 and 2). A fluid subdomain's
// settings copy (block 139) gives its older record: the five flow values
// and as many heat, turbulence and species values as its slots 100, 101
// and 102 say; a solid cv's record has as many values as slot 117 of the
// first copy. Every cv that is no dummy has its record, in cv order; the
// records of cvs without a subdomain are read past. A fluid record is
// converted to the run's layout (the run's slots 100, 102 and 115, or the
// older counts where the run has none), which the copy then describes with
// the run's values of the slots the older layout used; a solid record is
// kept as stored.
constexpr int kOlderLayoutSlots[] = {100, 101, 102, 104, 115, 117};

bool read_older_cv_values(SStreamBudget* budget) {
  const int32_t n_fluid = Subdomains.n_fluid, n_solid = Subdomains.n_solid;
  if (n_fluid > 0 && SubdomainSettings == nullptr) {
    mesh_printf("ERROR: %s(%d): older cv values without their subdomains' settings\n", kModule, __LINE__);
    return false;
  }
  struct SOlderLayout {
    int32_t heat, turbulence, species;
    SUBDOMAIN region;
  };
  std::vector<SOlderLayout> layouts(static_cast<size_t>(n_fluid));
  const SOldConversion kept = OldConversion;
  bool ok = true;
  for (int32_t s = 0; ok && s < n_fluid; ++s) {
    SSubdomainSettings& settings = SubdomainSettings[s];
    SOlderLayout& l = layouts[static_cast<size_t>(s)];
    l.heat = stored_int(settings.a[a_slot::kParamIT]);
    l.turbulence = stored_int(settings.a[a_slot::kParamNT]);
    l.species = stored_int(settings.a[a_slot::kParamNC]);
    if (l.heat < 0 || l.turbulence < 0 || l.species < 0 ||
        int64_t{kOldFlowValues} + l.heat + l.turbulence + l.species > U_DIM_MAX) {
      ok = bad_block(108, __LINE__, "older value counts");
      break;
    }
    OldConversion.heat_values = l.heat;
    OldConversion.turbulence_values = l.turbulence;
    OldConversion.species_values = l.species;
    // The slots of the older layout (and the turbulence switch) become
    // the run's.
    SSubdomainSettings run = settings;
    for (int slot : kOlderLayoutSlots) run.a[slot] = a_arr[slot];
    old_values_region(&run, &l.region);
    ok = old_values_fit(l.region);
    if (ok) {
      for (int slot : kOlderLayoutSlots) settings.a[slot] = run.a[slot];
    }
  }
  const int32_t solid = n_fluid > 0 ? stored_int(SubdomainSettings[0].a[a_slot::kHeatConduction]) : stored_int(a_arr[a_slot::kHeatConduction]);
  if (ok && (solid < 0 || solid > U_DIM_MAX)) ok = bad_block(108, __LINE__, "older solid value count");
  std::vector<double> record(U_DIM_MAX);
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; ok && i < total && CV_arr != nullptr; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr || cv->id < 0) continue;
    const int32_t s = Subdomains.cv_subdomain != nullptr ? Subdomains.cv_subdomain[i] : -1;
    const bool is_solid = cv->is_solid();
    const bool stored = s >= 0 && s < (is_solid ? n_solid : n_fluid);
    int32_t n = solid;
    if (!is_solid) {
      const SOlderLayout* l = n_fluid > 0 ? &layouts[static_cast<size_t>(stored ? s : 0)] : nullptr;
      n = l != nullptr ? kOldFlowValues + l->heat + l->turbulence + l->species : 0;
    }
    if (n == 0) continue;
    ok = budget->take(n, 8) && dbl_read2(record.data(), n) == n;
    if (!ok || !stored) continue;
    ok = alloc_items(&cv->U, n, mem__b_io_utils__cv_U) && alloc_items(&cv->Us, n, mem__b_io_utils__cv_Us);
    if (ok) {
      std::copy_n(record.data(), n, cv->U);
      std::copy_n(record.data(), n, cv->Us);
    }
    if (ok && !is_solid) {
      const SOlderLayout& l = layouts[static_cast<size_t>(s)];
      OldConversion.heat_values = l.heat;
      OldConversion.turbulence_values = l.turbulence;
      OldConversion.species_values = l.species;
      ok = convert_old_cv_values(cv, &l.region);
    }
  }
  OldConversion = kept;
  if (!ok) return false;
  for (int32_t s = 0; s < n_fluid; ++s) Subdomains.fluid_size[s] = layouts[static_cast<size_t>(s)].region.n_total;
  for (int32_t s = 0; s < n_solid; ++s) Subdomains.solid_size[s] = solid;
  return true;
}

}  // namespace

// ---- 139 ----
int WriteSubdomainSettings(CFldFile* file) {
  if (Subdomains.n_fluid <= 0 || SubdomainSettings == nullptr) return 1;
  const int32_t head[2] = {3, Subdomains.n_fluid};
  int ok = file->BeginBlock(139) && file->int_write(head, 2);
  for (int32_t s = 0; s < Subdomains.n_fluid && ok; ++s) {
    const SSubdomainSettings& r = SubdomainSettings[s];
    ok = file->dbl_write(r.d, 2) && file->dbl_write(r.a, A_ARR_SIZE) && file->int_write(r.I, I_ARR_SIZE) &&
         file->int_write(&r.tail, 1);
  }
  return ok && file->EndBlock();
}

int ReadSubdomainSettings(CFldFile* file) {
  SPlainBlock b(file, 139);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 1) || head[0] < 0 || head[0] > 3) return 0;
  if (head[0] == 0) return 1;
  // One record per fluid subdomain of block 138: the writer walks that count.
  if (!b.ints(head + 1, 1) || head[1] != Subdomains.n_fluid || !b.fits(head[1], 16)) {
    return bad_block(139, __LINE__, "subdomain count");
  }
  if (!alloc_items(&SubdomainSettings, head[1], mem__b_io_utils__nSubdom)) return 0;
  for (int32_t s = 0; s < head[1]; ++s) {
    SSubdomainSettings& r = SubdomainSettings[s];
    if (!b.dbls(r.d, 2)) return bad_block(139, __LINE__, "truncated");
    if (head[0] == 1) {
      std::memcpy(r.a, a_arr, sizeof r.a);
      std::memcpy(r.I, I_arr, sizeof r.I);
    } else if (!b.dbls(r.a, A_ARR_SIZE) || !b.ints(r.I, I_ARR_SIZE)) {
      return bad_block(139, __LINE__, "truncated");
    }
    if (head[0] == 3 && !b.ints(&r.tail, 1)) return bad_block(139, __LINE__, "truncated");
  }
  return 1;
}

// ---- 313 ----
void free_face_params() {
  for (int32_t i = 0; i < FaceParams.n_fo && FaceParams.p_fo != nullptr; ++i) m_free(&FaceParams.p_fo[i]);
  m_free(&FaceParams.p_fo);
  m_free(&FaceParams.fo_size);
  m_free(&FaceParams.p_frw);
  FaceParams.n_fo = FaceParams.n_frw = FaceParams.frw_held = 0;
}

int WriteFaceParams(CFldFile* file) {
  if (FaceParams.n_fo <= 0 && FaceParams.n_frw <= 0) return 1;
  if (!file->BeginBlock(313) || stream_open_write2(file->file) == nullptr) return 0;
  // The frw records go out as long as they are held (a file read without a
  // configured length keeps the file's).
  const int32_t head[4] = {3, FaceParams.frw_held, FaceParams.fo_length[0], FaceParams.fo_length[1]};
  int_write2(head, 4);
  int_write2(&FaceParams.n_fo, 1);
  for (int32_t i = 0; i < FaceParams.n_fo; ++i) {
    int_write2(&FaceParams.fo_size[i], 1);
    dbl_write2(FaceParams.p_fo[i], FaceParams.fo_size[i]);
  }
  int_write2(&FaceParams.n_frw, 1);
  if (FaceParams.n_frw > 0) dbl_write2(FaceParams.p_frw, FaceParams.n_frw * FaceParams.frw_held);
  const int closed = stream_close2();
  return file->EndBlock() && closed;
}

int ReadFaceParams(CFldFile* file) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(313, &size, &pos) || size < 0 || !file->seek(pos + 8)) return 0;
  if (stream_open_read2(file->file) == nullptr) return 0;
  SStreamBudget budget = SStreamBudget::for_block(size);
  int ok = 1;
  int32_t version = 0;
  if (int_read2(&version, 1) != 1 || (version != 2 && version != 3)) ok = 0;
  // Both versions name the three record lengths (the frw one, then the
  // fan's and the other openings'). Version 2 frw items hold 15 values,
  // whatever their named length: the current layout adds four.
  constexpr int32_t kOldFrwLength = 15;
  constexpr int32_t kNewFrwSlots = 19;
  int32_t lengths[3] = {0, 0, 0};
  if (ok) ok = int_read2(lengths, 3) == 3;
  if (ok && version == 3) {
    const int32_t current[3] = {FaceParams.frw_length, FaceParams.fo_length[0], FaceParams.fo_length[1]};
    for (int i = 0; FaceParams.frw_length > 0 && i < 3; ++i) {
      if (lengths[i] != current[i]) mesh_printf("Error: different sizes of p array!!!%s(%d)\n", kModule, __LINE__);
    }
  }
  const int32_t stored_frw = version == 2 ? kOldFrwLength : lengths[0];
  if (ok && (lengths[1] < 0 || lengths[2] < 0)) ok = 0;
  if (ok && (stored_frw < 0 || FaceParams.frw_length < 0)) ok = 0;
  // Without configured lengths the opening record lengths are the file's.
  if (ok && FaceParams.frw_length == 0) {
    FaceParams.fo_length[0] = lengths[1];
    FaceParams.fo_length[1] = lengths[2];
  }
  // A reader without a configured record length (the results library)
  // keeps the records as long as the file has them (version 2: the
  // current 19 values).
  const int32_t width = FaceParams.frw_length > 0 ? FaceParams.frw_length
                                                  : (version == 2 ? kNewFrwSlots : stored_frw);
  int32_t n_fo = 0;
  if (ok) {
    free_face_params();
    ok = int_read2(&n_fo, 1) == 1 && budget.take(n_fo, 4) && alloc_items(&FaceParams.fo_size, n_fo, mem__b_io_utils__p_fo) &&
         alloc_items(&FaceParams.p_fo, n_fo, mem__b_io_utils__p_fo);
    if (ok) FaceParams.n_fo = n_fo;
  }
  for (int32_t i = 0; ok && i < n_fo; ++i) {
    int32_t len = 0;
    ok = int_read2(&len, 1) == 1 && budget.take(len, 8) && alloc_items(&FaceParams.p_fo[i], len, mem__b_io_utils__p_fo) &&
         (len == 0 || dbl_read2(FaceParams.p_fo[i], len) == len);
    if (ok) FaceParams.fo_size[i] = len;
  }
  int32_t n_frw = 0;
  if (ok) ok = int_read2(&n_frw, 1) == 1 && budget.take(static_cast<int64_t>(n_frw) * stored_frw, 8);
  if (ok && (version == 2 ? width < kNewFrwSlots : false)) ok = 0;
  if (ok) ok = alloc_items(&FaceParams.p_frw, static_cast<int64_t>(n_frw) * width, mem__b_io_utils__p_frw);
  // Sized only once the stored length is known sound and charged.
  std::vector<double> record(ok && n_frw > 0 ? static_cast<size_t>(stored_frw) : 0);
  for (int32_t i = 0; ok && i < n_frw; ++i) {
    ok = stored_frw == 0 || dbl_read2(record.data(), stored_frw) == stored_frw;
    double* p = FaceParams.p_frw + static_cast<int64_t>(i) * width;
    for (int32_t k = 0; ok && k < stored_frw && k < width; ++k) p[k] = record[k];
    if (ok && version == 2) {
      p[15] = 293.2;
      p[16] = p[17] = p[18] = 0.0;
      // A stored -1 has no quotient: the value is kept.
      if (p[1] + 1.0 != 0.0) p[1] = p[15] / (p[1] + 1.0);
    }
  }
  if (ok) {
    FaceParams.n_frw = n_frw;
    FaceParams.frw_held = width;
  }
  stream_close2();
  file->seek(pos + static_cast<int64_t>(size) + 8);
  if (!ok) {
    free_face_params();
    mesh_printf("ERROR: %s(%d): bad block 313\n", kModule, __LINE__);
  }
  return ok;
}

// ---- 128 ----
namespace {

// Boundary-layer values of frw item i: an opening keeps no layer
// (thicknesses and wall velocity 0, sigma 1), nor does an item without its
// parameter record; a real wall's velocity along its face (with the
// sliding of the wall friction law) is written whenever the run knows it,
// so that the results can take a moving wall's friction against it.
void boundary_layer_item(int32_t i, double* thick, double* sigma, double* thick_T, double v[3]) {
  *thick = *thick_T = 0.0;
  *sigma = 1.0;
  v[0] = v[1] = v[2] = 0.0;
  const FACE_W* f = Face_frw.faces[i];
  if (f == nullptr) return;
  if (fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] > 0) return;
  if (FlowServices.wall_velocity != nullptr) {
    double w[3];
    get_wall_velocity(f, w);
    const double wn = w[0] * f->normal[0] + w[1] * f->normal[1] + w[2] * f->normal[2];
    for (int k = 0; k < 3; ++k) v[k] = w[k] - wn * f->normal[k];
    if (FlowSwitches.wall_friction != 0) {
      double friction[3];
      calc_wall_friction_vector(f, w, friction);
      for (int k = 0; k < 3; ++k) v[k] += friction[k];
    }
  }
  constexpr int32_t kSigmaSlot = 13;
  if (i >= FaceParams.n_frw || FaceParams.frw_held <= kSigmaSlot) return;
  const double* P = FaceParams.p_frw + static_cast<int64_t>(i) * FaceParams.frw_held;
  *thick = std::fabs(P[2]);
  *thick_T = P[3];
  *sigma = 1.0 - P[kSigmaSlot];
}

}  // namespace

int WriteBoundaryLayer(CFldFile* file) {
  const int32_t n = Face_frw.count;
  std::vector<double> thick(n), sigma(n), thick_T(n), v_wall(3 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) boundary_layer_item(i, &thick[i], &sigma[i], &thick_T[i], &v_wall[3 * i]);
  const int32_t head[2] = {4, n};
  return file->BeginBlock(128) && file->int_write(head, 2) && file->dbl_write(thick.data(), n) &&
         file->dbl_write(sigma.data(), n) && file->dbl_write(thick_T.data(), n) &&
         file->dbl_write(v_wall.data(), 3 * n) && file->EndBlock();
}

// ---- 126 ----
int WriteDepositoryArrays(CFldFile* file) {
  if (depository_arrays[0] == nullptr) return 1;
  const int32_t head[2] = {1, nCV};
  int ok = file->BeginBlock(126) && file->int_write(head, 2);
  for (int k = 0; k < 3 && ok; ++k) ok = depository_arrays[k] != nullptr && file->dbl_write(depository_arrays[k], nCV);
  return ok && file->EndBlock();
}

int ReadDepositoryArrays(CFldFile* file) {
  SPlainBlock b(file, 126);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 1) return 0;
  if (head[1] != nCV || !b.fits(3 * static_cast<int64_t>(head[1]), 8)) return bad_block(126, __LINE__, "count");
  for (int k = 0; k < 3; ++k) {
    if (!alloc_items(&depository_arrays[k], head[1], mem__b_io_utils__Ub) || !b.dbls(depository_arrays[k], head[1])) {
      return bad_block(126, __LINE__, "truncated");
    }
  }
  MarkFaceAveragedComputed();
  return 1;
}

// ---- 129, 130, 142, 206, 411 ----
int WriteBlock129(CFldFile* file) {
  if (ItemArrays.count <= 0) return 1;
  const int32_t head[2] = {kUbVersion, ItemArrays.count};
  int ok = file->BeginBlock(129) && file->int_write(head, 2);
  for (int32_t i = 0; i < ItemArrays.count && ok; ++i) {
    const int32_t n = ItemArrays.values[i] != nullptr ? ItemArrays.n[i] : 0;
    ok = file->int_write(&n, 1) && file->dbl_write(ItemArrays.values[i], n);
  }
  return ok && file->EndBlock();
}

int ReadUb(CFldFile* file) {
  free_Ub_table();
  SPlainBlock b(file, 129);
  if (!b.found) return 0;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != kUbVersion) return 0;
  // One record per fluid-solid face: a table for another face list would
  // hand one face's values to another.
  if (head[1] != Face_fs.count || !b.fits(head[1], 4)) return bad_block(129, __LINE__, "face count");
  alloc_Ub_table(head[1]);
  if (head[1] > 0 && Ub == nullptr) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  for (int32_t i = 0; i < head[1]; ++i) {
    int32_t n = 0;
    if (!b.ints(&n, 1) || n < 0 || n > U_DIM_MAX || !b.fits(n, 8)) {
      free_Ub_table();
      return bad_block(129, __LINE__, "value count");
    }
    if (n == 0) continue;
    // The record has the length of the face cell's value vector, when known.
    const CV* cell = Face_fs.faces[i]->r_cv;
    const int32_t length = cell != nullptr && cell->subdomain != nullptr ? std::max(n, cell->subdomain->n_total) : n;
    if (!alloc_items(&Ub[i], length, mem__b_io_utils__Ub) || !b.dbls(Ub[i], n)) {
      free_Ub_table();
      return bad_block(129, __LINE__, "truncated");
    }
  }
  return 1;
}

int WriteBlock130(CFldFile* file) {
  if (frw_floats == nullptr || frw_float_count <= 0) return 1;
  if (!file->BeginBlock(130) || stream_open_write2(file->file) == nullptr) return 0;
  const int32_t head[2] = {3, FaceParams.n_frw};
  int_write2(head, 2);
  flt_write2(frw_floats, frw_float_count * FaceParams.n_frw);
  const int closed = stream_close2();
  return file->EndBlock() && closed;
}

int WriteBlock142(CFldFile* file) {
  if (cv_triples == nullptr) return 1;
  const int32_t head[2] = {0, 3 * nCV_fluid};
  return file->BeginBlock(142) && file->int_write(head, 2) && file->dbl_write(cv_triples, 3 * nCV_fluid) &&
         file->EndBlock();
}

int WritePorousData(CFldFile* file) {
  if (Vol_porous == nullptr) return 1;
  if (!file->BeginBlock(206) || stream_open_write2(file->file) == nullptr) return 0;
  const int32_t head[2] = {3, nCV};
  int_write2(head, 2);
  dbl_write2(Vol_porous, nCV);
  for (int32_t i = 0; i < nCV; ++i) {
    const uint8_t own = has_porous_direction != nullptr ? has_porous_direction[i] : 0;
    uchr_write2(&own, 1);
    if (own && Norm_porous != nullptr) dbl_write2(Norm_porous + 3 * static_cast<int64_t>(i), 3);
  }
  const int closed = stream_close2();
  return file->EndBlock() && closed;
}

namespace {

// The values of block 206 version 3 for nCV fluid cvs, inside its stream:
// 1 read, 0 damaged, -1 another version (nothing read).
int read_porous_values(SStreamBudget* budget) {
  int32_t head[2];
  if (int_read2(head, 1) != 1) return 0;
  if (head[0] != 3) return -1;
  if (int_read2(head + 1, 1) != 1 || head[1] != nCV || !budget->take(head[1], 8)) return 0;
  if (!alloc_items(&Vol_porous, head[1], mem__b_io_utils__Vol_porous) ||
      !alloc_items(&Norm_porous, 3 * static_cast<int64_t>(head[1]), mem__b_io_utils__Norm_porous) ||
      !alloc_items(&has_porous_direction, head[1], mem__b_io_utils__Norm_porous))
    return 0;
  if (head[1] > 0 && dbl_read2(Vol_porous, head[1]) != head[1]) return 0;
  for (int32_t i = 0; i < head[1]; ++i) {
    if (!budget->take(1, 1) || uchr_read2(&has_porous_direction[i], 1) != 1) return 0;
    if (has_porous_direction[i] && (!budget->take(3, 8) || dbl_read2(Norm_porous + 3 * static_cast<int64_t>(i), 3) != 3))
      return 0;
  }
  return 1;
}

}  // namespace

int ReadPorousData(CFldFile* file) {
  m_free(&Vol_porous);
  m_free(&Norm_porous);
  m_free(&has_porous_direction);
  const int read = read_stream_block(file, 206, read_porous_values);
  if (read == kBlockMissing) return 0;
  if (read == 1) return 1;
  m_free(&Vol_porous);
  m_free(&Norm_porous);
  m_free(&has_porous_direction);
  return read < 0 ? 0 : bad_block(206, __LINE__, "porous data");
}

int WriteTopology411(CFldFile* file) {
  if (RR_cpt == nullptr || RR_per_face <= 0) return 1;
  if (!file->BeginBlock(411) || stream_open_write2(file->file) == nullptr) return 0;
  const int32_t version = 3;
  int_write2(&version, 1);
  flt_write2(RR_cpt, RR_per_face * fw_kind_count(FW_KIND_FS));
  const int closed = stream_close2();
  return file->EndBlock() && closed;
}

int ReadTopology411(CFldFile* file) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(411, &size, &pos) || size < 0 || !file->seek(pos + 8)) return 0;
  if (stream_open_read2(file->file) == nullptr) return 0;
  SStreamBudget budget = SStreamBudget::for_block(size);
  int32_t version = 0;
  const int64_t n = static_cast<int64_t>(RR_per_face) * fw_kind_count(FW_KIND_FS);
  int ok = int_read2(&version, 1) == 1 && RR_per_face > 0 && budget.take(n, 4) &&
           alloc_items(&RR_cpt, n, mem__b_io_utils__RR_cpt);
  // Other versions leave the array allocated and unfilled.
  if (ok && version == 3) ok = n == 0 || flt_read2(RR_cpt, static_cast<int>(n)) == n;
  stream_close2();
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return ok;
}


// ---- 115, 117: older forms of the coordinate stack ----
namespace {

// Geometry count of an older stack block; creates the table when there is
// none yet, else it must match.
bool older_stack_geometries(int32_t g) {
  if (g <= 0 || g > GEOM_MAX_COUNT) return false;
  if (Geometries.count == 0) return alloc_geometries(g, mem__b_io_2005__Geometries_pGeom) != 0;
  if (g != Geometries.count) {
    mesh_printf("ERROR: %s(%d): Failed to load FLD file: Current number of geometries is different from what was "
                "in previous run\n", kModule, __LINE__);
    return false;
  }
  return true;
}

// Reads one dense grid entry: -1 empty mark, 0 nothing, else a ray.
bool read_dense_entry(SRaySlot* slot, SStreamBudget* budget) {
  int32_t n = 0;
  if (int_read2(&n, 1) != 1 || n < -1) return false;
  if (n == -1) *slot = SRaySlot::empty_mark();
  if (n <= 0) return true;
  if (!budget->take(n, 8)) return false;
  xs* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__b_io_utils__xsl_xstcks_xs));
  if (ray == nullptr) return false;
  ray->n = n;
  if (!alloc_items(&ray->x, n, mem__b_io_utils__xsl_xstcks_xs_x) || dbl_read2(ray->x, n) != n) {
    xs_destroy(ray);
    return false;
  }
  *slot = SRaySlot::of(ray);
  return true;
}

// Reads the per-geometry dense entries laid out at `stored` lines and puts
// them on the grid of xsl.n: with shift > 0 every 2^shift-th stored line is
// kept, with shift < 0 the stored lines spread out by 2^-shift.
bool read_dense_geometries(int32_t geometries, int32_t version, const int32_t stored[3], int shift,
                           SStreamBudget* budget) {
  for (int32_t g = 0; g < geometries; ++g) {
    SGeomEntry* e = geometry_entry(g);
    e->type = 0;
    if (version >= 2 && int_read2(&e->type, 1) != 1) return false;
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      const int64_t slots = static_cast<int64_t>(xsl.n[b]) * xsl.n[c];
      const int64_t entries = static_cast<int64_t>(stored[b]) * stored[c];
      if (!budget->take(entries, 4) || !alloc_items(&e->dense[a], slots, mem__b_io_utils__xsl_xstcks_xs)) return false;
      for (int32_t j = 0; j < stored[b]; ++j) {
        for (int32_t k = 0; k < stored[c]; ++k) {
          SRaySlot slot;
          if (!read_dense_entry(&slot, budget)) return false;
          int64_t tj = j, tk = k;
          if (shift > 0) {
            const int32_t mask = (1 << shift) - 1;
            if ((j & mask) || (k & mask)) {
              xs_destroy(slot.ray());
              continue;
            }
            tj = j >> shift;
            tk = k >> shift;
          } else if (shift < 0) {
            tj = static_cast<int64_t>(j) << -shift;
            tk = static_cast<int64_t>(k) << -shift;
          }
          if (tj >= xsl.n[b] || tk >= xsl.n[c]) {
            xs_destroy(slot.ray());
            return false;
          }
          e->dense[a][tj * xsl.n[c] + tk] = slot;
        }
      }
    }
  }
  return true;
}

// Reads the plain header of an older stack block: the geometry count.
bool read_older_geometry_count(SPlainBlock* b, int32_t version, int32_t* g) {
  *g = 1;
  if (version < 2) return true;
  int32_t words[2];
  if (!b->ints(words, 2)) return false;
  *g = words[1];
  return true;
}

bool lines_fit_level(const int32_t n[3], int32_t level) {
  if (level < 0 || level > XSL_MAX_LEVEL) return false;
  for (int a = 0; a < 3; ++a) {
    if (n[a] < 2 || ((n[a] - 1) & ((1 << level) - 1)) != 0) return false;
  }
  return true;
}

// Closes the stream and leaves the stack empty after a failed read.
int fail_older_stack(SPlainBlock* b, int id, int line) {
  stream_close2();
  xsl.Clear();
  return bad_block(id, line, "coordinate stack");
}

}  // namespace

int ReadXStack115(CFldFile* file, int32_t version) {
  SPlainBlock b(file, 115);
  if (!b.found) return 0;
  int32_t g = 1;
  if (!read_older_geometry_count(&b, version, &g) || !older_stack_geometries(g)) return 0;
  if (stream_open_read2(file->file) == nullptr) return 0;
  SStreamBudget budget = SStreamBudget::for_block(b.size);
  xsl.Clear();
  int32_t n[3], level = 0;
  if (int_read2(n, 3) != 3 || int_read2(&level, 1) != 1 || !lines_fit_level(n, level)) {
    return fail_older_stack(&b, 115, __LINE__);
  }
  for (int a = 0; a < 3; ++a) {
    if (!budget.take(n[a], 8) || !alloc_items(&xsl.H[a], n[a], mem__b_io_utils__xsl_H) ||
        dbl_read2(xsl.H[a], n[a]) != n[a]) {
      return fail_older_stack(&b, 115, __LINE__);
    }
    xsl.n[a] = n[a];
  }
  if (dbl_read2(xsl.step, 3) != 3) return fail_older_stack(&b, 115, __LINE__);
  xsl.level = xsl.initial_level = level;
  xs_format = 1;
  if (!read_dense_geometries(g, version, n, 0, &budget)) return fail_older_stack(&b, 115, __LINE__);
  stream_close2();
  xsl.MakeSparse();
  return 1;
}

int ReadXStack117(CFldFile* file, int32_t version, int32_t level_increase) {
  SPlainBlock b(file, 117);
  if (!b.found) return 0;
  int32_t v = 0, g = 1;
  if (!b.ints(&v, 1) || !read_older_geometry_count(&b, version, &g)) return 0;
  if (v != 1) return 1;  // the block counts as read; nothing is rebuilt
  if (!older_stack_geometries(g) || stream_open_read2(file->file) == nullptr) return 0;
  SStreamBudget budget = SStreamBudget::for_block(b.size);
  xsl.Clear();
  int32_t l0 = 0, stored[3], ls = 0;
  if (int_read2(&l0, 1) != 1 || int_read2(stored, 3) != 3 || int_read2(&ls, 1) != 1 || !lines_fit_level(stored, ls) ||
      l0 < 0 || l0 > XSL_MAX_LEVEL) {
    return fail_older_stack(&b, 117, __LINE__);
  }
  int32_t w = l0 + level_increase;
  if (w > XSL_MAX_LEVEL) w = XSL_MAX_LEVEL;
  // The base planes are every 2^ls-th stored line; the stored lines and
  // steps are otherwise discarded.
  std::vector<double> base[3];
  for (int a = 0; a < 3; ++a) {
    std::vector<double> lines;
    if (!budget.take(stored[a], 8)) return fail_older_stack(&b, 117, __LINE__);
    lines.resize(static_cast<size_t>(stored[a]));
    if (dbl_read2(lines.data(), stored[a]) != stored[a]) return fail_older_stack(&b, 117, __LINE__);
    for (int32_t i = 0; i < stored[a]; i += (1 << ls)) base[a].push_back(lines[i]);
  }
  double steps[3];
  if (dbl_read2(steps, 3) != 3) return fail_older_stack(&b, 117, __LINE__);
  const int32_t s = 1 << w;
  for (int a = 0; a < 3; ++a) {
    const int64_t intervals = static_cast<int64_t>(base[a].size()) - 1;
    const int64_t lines = intervals * s + 1;
    if (lines > INT32_MAX / 8 || !alloc_items(&xsl.H[a], lines, mem__b_io_utils__xsl_H)) {
      return fail_older_stack(&b, 117, __LINE__);
    }
    xsl.n[a] = static_cast<int32_t>(lines);
    double smallest = 0;
    for (int64_t i = 0; i <= intervals; ++i) xsl.H[a][i * s] = base[a][i];
    for (int64_t i = 0; i < intervals; ++i) {
      fill_midpoints(xsl.H[a], static_cast<int32_t>(i * s), static_cast<int32_t>((i + 1) * s));
      const double d = base[a][i + 1] - base[a][i];
      if (i == 0 || d < smallest) smallest = d;
    }
    xsl.step[a] = smallest / s;
  }
  xsl.level = xsl.initial_level = w;
  xs_format = 1;
  if (!read_dense_geometries(g, version, stored, ls - w, &budget)) return fail_older_stack(&b, 117, __LINE__);
  stream_close2();
  xsl.MakeSparse();
  return 1;
}


// ---- older files ----
namespace {

int read_coordinate_stack(CFldFile* f, int32_t version);

// Progress notices of the conversion.
void conversion_progress(int32_t percent) { Terminal.SetProgress(percent); }

// The older brick tree (block 103): a byte with the top bit set is a
// refined brick followed by its eight children; any other byte is a leaf
// followed by its kind and a byte of the cell. The block is held whole and
// walked once without touching the mesh, so that a damaged tree fails
// before the held mesh is released.
struct SOldTree {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  int depth = 0;  // the deepest level of the tree
};

bool walk_old_tree(SOldTree* t, int depth) {
  if (depth > XSL_MAX_LEVEL || t->at >= t->bytes.size()) return false;
  if (depth > t->depth) t->depth = depth;
  if (t->bytes[t->at++] & 0x80) {
    for (int c = 0; c < 8; ++c) {
      if (!walk_old_tree(t, depth + 1)) return false;
    }
    return true;
  }
  if (t->bytes.size() - t->at < 2) return false;
  t->at += 2;
  return true;
}

// Reads block 103 and checks that it holds `bases` whole trees.
bool hold_old_tree(CFldFile* file, int64_t bases, SOldTree* t) {
  SPlainBlock b(file, 103);
  if (!b.found) return bad_block(103, __LINE__, "missing");
  if (!fits_plain(bases, 3, b.size)) return bad_block(103, __LINE__, "brick tree");
  // Read in pieces: a declared size beyond the file's end fails at its
  // first short piece instead of reserving that size first.
  constexpr int32_t kPiece = 1 << 16;
  for (int32_t done = 0; done < b.size;) {
    const int32_t n = std::min(kPiece, b.size - done);
    t->bytes.resize(static_cast<size_t>(done) + static_cast<size_t>(n));
    if (!b.bytes(t->bytes.data() + done, n)) return bad_block(103, __LINE__, "truncated");
    done += n;
  }
  for (int64_t i = 0; i < bases; ++i) {
    if (!walk_old_tree(t, 0)) return bad_block(103, __LINE__, "brick tree");
  }
  t->at = 0;
  return true;
}

// The base grid of block 101, read without touching the mesh.
bool peek_base_grid(CFldFile* file, int64_t* bases) {
  SPlainBlock b(file, 101);
  if (!b.found) return bad_block(101, __LINE__, "missing");
  int32_t n[3];
  std::vector<double> planes[3];
  if (!read_grid(&b, n, planes)) return false;
  *bases = int64_t{n[0]} * n[1] * n[2];
  return true;
}

// The per-cell data of an older file, read and checked whole before the
// held mesh is released: per cell (in cell order) its kind and byte from
// block 103; the cut record of geometry 0 of every cut cell (block 109);
// the structure of every cell whose byte says it is stored (block 110); per
// cell and extra geometry its state and, for a cut state, that geometry's
// cut record (block 8). A cut record is six side fractions (x-, x+, y-, y+,
// z-, z+), the unit normal and the signed distance of the brick centre from
// the plane.
constexpr int kOldCutRecord = 10;
constexpr uint8_t kOldByteUnanatomized = 254;
constexpr uint8_t kOldByteStructure = 255;

struct SOldCells {
  std::vector<uint8_t> kind;
  std::vector<uint8_t> byte;
  std::vector<double> cut;               // kOldCutRecord per cut cell
  std::vector<CBrickStruct*> structure;  // per cell; null unless stored
  int32_t extra = 0;                     // extra geometries of block 8
  std::vector<uint8_t> extra_state;      // per cell and extra geometry
  std::vector<double> extra_cut;         // kOldCutRecord per cell and extra geometry

  SOldCells() = default;
  SOldCells(const SOldCells&) = delete;
  SOldCells& operator=(const SOldCells&) = delete;
  ~SOldCells() {
    for (CBrickStruct*& s : structure) {
      if (s != nullptr) s->free();
      m_free(&s);
    }
  }
  static bool is_cut(uint8_t kind) { return kind == 1 || kind == 2; }
};

void collect_old_leaves(SOldTree* t, SOldCells* cells) {
  if (t->bytes[t->at++] & 0x80) {
    for (int c = 0; c < 8; ++c) collect_old_leaves(t, cells);
    return;
  }
  cells->kind.push_back(t->bytes[t->at]);
  cells->byte.push_back(t->bytes[t->at + 1]);
  t->at += 2;
}

// A cut record whose numbers can be used: finite, side fractions within
// [0, 1], a normal of unit length.
bool old_cut_record_fits(const double* r) {
  for (int i = 0; i < kOldCutRecord; ++i) {
    if (!std::isfinite(r[i])) return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (r[i] < 0.0 || r[i] > 1.0) return false;
  }
  const double n2 = r[6] * r[6] + r[7] * r[7] + r[8] * r[8];
  return std::fabs(n2 - 1.0) <= 1e-6;
}

// Reads `records` cut records into `out` within the stream's budget.
bool read_old_cut_records(SStreamBudget* budget, int64_t records, std::vector<double>* out) {
  if (!budget->take(records, kOldCutRecord * 8)) return false;
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(records) * kOldCutRecord);
  constexpr int64_t kPiece = 1 << 12;  // records per read
  for (int64_t done = 0; done < records;) {
    const int n = static_cast<int>(std::min(kPiece, records - done) * kOldCutRecord);
    if (dbl_read2(out->data() + at + done * kOldCutRecord, n) != n) return false;
    done += n / kOldCutRecord;
  }
  for (int64_t i = 0; i < records; ++i) {
    if (!old_cut_record_fits(out->data() + at + i * kOldCutRecord)) return false;
  }
  return true;
}

// Block 109 (version 1): geometry 0's cut record of each cut cell.
bool hold_old_cuts(CFldFile* file, SOldCells* cells) {
  const int64_t cut = std::count_if(cells->kind.begin(), cells->kind.end(), SOldCells::is_cut);
  if (cut == 0 && !file->FindBlock(109)) return true;
  const int r = read_stream_block(file, 109, [&](SStreamBudget* budget) {
    int32_t version = 0;
    if (!budget->take(1, 4) || int_read2(&version, 1) != 1 || version != 1) return 0;
    return read_old_cut_records(budget, cut, &cells->cut) ? 1 : 0;
  });
  if (r == kBlockMissing) return bad_block(109, __LINE__, "missing");
  return r == 1 || bad_block(109, __LINE__, "cut records");
}

// Block 110 (version 1): per cell a length L and L bytes of the cell's
// structure record, as block 408 stores it; L is 0 unless the cell's byte
// says the structure is stored. The record must take exactly L bytes. Its
// cvs' geometry indices are checked against the file's own geometries,
// which the held mesh need not share.
bool hold_old_structures(CFldFile* file, int32_t geometries, SOldCells* cells) {
  const bool stored = std::find(cells->byte.begin(), cells->byte.end(), kOldByteStructure) != cells->byte.end();
  if (!stored && !file->FindBlock(110)) return true;
  cells->structure.assign(cells->byte.size(), nullptr);
  const char* what = "cell structure";
  const int r = read_stream_block(file, 110, [&](SStreamBudget* budget) {
    int32_t version = 0;
    if (!budget->take(1, 4) || int_read2(&version, 1) != 1 || version != 1) return 0;
    for (size_t i = 0; i < cells->byte.size(); ++i) {
      int32_t length = 0;
      if (!budget->take(1, 4) || int_read2(&length, 1) != 1) return 0;
      const bool here = cells->byte[i] == kOldByteStructure;
      if (!here) {
        if (length != 0) return 0;
        continue;
      }
      if (length <= 0 || !budget->take(length, 1)) return 0;
      CBrickStruct* s = brickstruct_alloc(mem__ca_c_brickanatomizer__m_MBrick);
      if (s == nullptr) return 0;
      cells->structure[i] = s;
      SStreamBudget record{length};
      if (!s->Read(&record, geometries) || record.remaining != 0) {
        what = "cell structure length";
        fld_report_error(FLD_ERROR_READ);
        return 0;
      }
    }
    return 1;
  });
  brickstruct_drop_read_scratch();
  if (r == kBlockMissing) return bad_block(110, __LINE__, "missing");
  return r == 1 || bad_block(110, __LINE__, what);
}

// Block 8 (version 1): per cell and extra geometry a state byte (the cell
// kind for that geometry); a cut state is followed by that geometry's cut
// record.
bool hold_old_extra_geometries(CFldFile* file, int32_t geometries, int32_t release, SOldCells* cells) {
  cells->extra = geometries > 1 ? geometries - 1 : 0;
  if (cells->extra == 0) return true;
  const int64_t slots = static_cast<int64_t>(cells->kind.size()) * cells->extra;
  if (release < 2003) {
    // Releases before 2003 kept no states of the further geometries: every
    // cell counts as outside them.
    cells->extra_state.assign(static_cast<size_t>(slots), 0);
    cells->extra_cut.assign(static_cast<size_t>(slots) * kOldCutRecord, 0.0);
    return true;
  }
  const int r = read_stream_block(file, 8, [&](SStreamBudget* budget) {
    int32_t version = 0;
    if (!budget->take(1, 4) || int_read2(&version, 1) != 1 || version != 1) return 0;
    if (!budget->take(slots, 1)) return 0;
    cells->extra_state.resize(static_cast<size_t>(slots));
    cells->extra_cut.reserve(static_cast<size_t>(slots) * kOldCutRecord);
    for (int64_t i = 0; i < slots; ++i) {
      uint8_t state = 0;
      if (uchr_read2(&state, 1) != 1) return 0;
      if (state != 0 && state != 255 && !SOldCells::is_cut(state)) return 0;
      cells->extra_state[static_cast<size_t>(i)] = state;
      if (SOldCells::is_cut(state)) {
        if (!read_old_cut_records(budget, 1, &cells->extra_cut)) return 0;
      } else {
        cells->extra_cut.resize(cells->extra_cut.size() + kOldCutRecord, 0.0);
      }
    }
    return 1;
  });
  if (r == kBlockMissing) return bad_block(8, __LINE__, "missing");
  return r == 1 || bad_block(8, __LINE__, "geometry states");
}

// The cells of the held tree with their kinds and bytes, then the blocks
// of their data.
bool hold_old_cells(CFldFile* file, int64_t bases, int32_t geometries, int32_t release, SOldTree* tree,
                    SOldCells* cells) {
  for (int64_t i = 0; i < bases; ++i) collect_old_leaves(tree, cells);
  tree->at = 0;
  for (size_t i = 0; i < cells->kind.size(); ++i) {
    const uint8_t k = cells->kind[i];
    if (k != 0 && k != 255 && !SOldCells::is_cut(k)) return bad_block(103, __LINE__, "cell kind");
    const uint8_t b = cells->byte[i];
    if (b != kOldByteUnanatomized && b != kOldByteStructure && b > geometries) {
      return bad_block(103, __LINE__, "byte of the cell");
    }
  }
  return hold_old_cuts(file, cells) && hold_old_structures(file, geometries, cells) &&
         hold_old_extra_geometries(file, geometries, release, cells);
}

// The cell's structure slot from its byte: a geometry index, not yet
// anatomized, or the structure held from block 110 (taken over).
void apply_old_structure(BRICK* brick, size_t cell, SOldCells* cells) {
  const uint8_t b = cells->byte[cell];
  if (b == kOldByteStructure) {
    brick->mb.set_structure(cells->structure[cell]);
    cells->structure[cell] = nullptr;
  } else {
    brick->mb.set_index(b == kOldByteUnanatomized ? -2 : b);
  }
}

// Builds the tree that hold_old_tree checked.
bool read_old_tree(BRICK* brick, int32_t* cell, int32_t counts[5], SOldTree* t) {
  if (t->bytes[t->at++] & 0x80) {
    if (!split_brick(brick)) return false;
    for (int c = 0; c < 8; ++c) {
      if (!read_old_tree(&brick->next[c], cell, counts, t)) return false;
    }
    return true;
  }
  brick->state = static_cast<int8_t>(t->bytes[t->at]);
  t->at += 2;
  brick->cell = (*cell)++;
  ++counts[0];
  if (brick->state == BRICK_FLUID) ++counts[1];
  else if (brick->state == BRICK_SOLID) ++counts[2];
  else if (brick->state == BRICK_IRREGULAR) ++counts[3], ++counts[4];
  else ++counts[4];
  return true;
}

// The older reader takes its tree from block 103 whatever other tree the
// file holds, so the base grid is checked against that block's bytes
// before ReadBaseMesh allocates it.
bool old_tree_holds_base_grid(CFldFile* file) {
  int32_t n[3] = {};
  {
    SPlainBlock grid(file, 101);
    if (!grid.found || !grid.ints(n, 3)) return true;  // ReadBaseMesh reports it
  }
  if (n[0] <= 0 || n[1] <= 0 || n[2] <= 0) return true;
  int32_t size = 0;
  int64_t pos = 0;
  const int64_t bricks = int64_t{n[0]} * n[1] * n[2];
  return file->OpenBlockAt(103, &size, &pos) && fits_plain(bricks, kTreeBytesPerBrick103, size);
}

}  // namespace

namespace {

// The geometry table of an older file (block 304 in its older form,
// version 1): the geometry count, then per geometry its older kind, the
// four ints of the geometry record and a name of 100 UTF-16 units. Older
// kinds map to today's: 0 to 0, 1 to 1, 2 to 1, 3 to 2, 4 to 1, 5 to 1.
struct SOldGeometries {
  bool found = false;
  std::vector<int32_t> kind;  // today's kinds
  std::vector<int32_t> record;  // four ints per geometry
  int32_t kind1 = -1, kind3 = -1;  // the geometries of older kinds 1 and 3
};

constexpr int32_t kOldGeometryNameUnits = 100;

bool hold_old_geometries(CFldFile* file, SOldGeometries* g) {
  SPlainBlock b(file, 304);
  if (!b.found) return true;
  int32_t head[2];
  if (!b.ints(head, 2) || head[0] != 1) return bad_block(304, __LINE__, "older geometry table");
  if (head[1] <= 0 || head[1] > GEOM_MAX_COUNT || !b.fits(head[1], 20 + 2 * kOldGeometryNameUnits)) {
    return bad_block(304, __LINE__, "number of geometries");
  }
  if (Geometries.count > 0 && head[1] != Geometries.count) {
    mesh_printf("ERROR: %s(%d): Failed to load FLD file: Current number of geometries is different from what was "
                "in previous run\n", kModule, __LINE__);
    return false;
  }
  static const int32_t kMap[6] = {0, 1, 1, 2, 1, 1};
  for (int32_t i = 0; i < head[1]; ++i) {
    int32_t ints[5];
    char16_t name[kOldGeometryNameUnits];
    if (!b.ints(ints, 5) || !b.shorts(name, kOldGeometryNameUnits)) return bad_block(304, __LINE__, "truncated");
    if (ints[0] < 0 || ints[0] > 5) return bad_block(304, __LINE__, "older geometry kind");
    if (ints[0] == 1 && g->kind1 < 0) g->kind1 = i;
    if (ints[0] == 3 && g->kind3 < 0) g->kind3 = i;
    g->kind.push_back(kMap[ints[0]]);
    g->record.insert(g->record.end(), ints + 1, ints + 5);
  }
  g->found = true;
  return true;
}

// A further geometry that cuts a cell outside the fluid of geometry 0
// must be a solid body: its part of the cell would otherwise be a second
// fluid part beside geometry 0's, which the cell's cvs cannot hold (a
// cell wholly in geometry 0's fluid takes nothing from the others).
// Checked before the held mesh is released.
bool further_cuts_are_solid(const SOldGeometries& g, const SOldCells& cells) {
  if (!g.found || cells.extra == 0) return true;
  const auto extra = static_cast<size_t>(cells.extra);
  for (size_t i = 0; i < cells.extra_state.size(); ++i) {
    const size_t k = i % extra + 1;
    if (!SOldCells::is_cut(cells.extra_state[i]) || cells.kind[i / extra] == 0 || k >= g.kind.size() ||
        g.kind[k] != 0) {
      continue;
    }
    mesh_printf("ERROR: %s(%d): cell %d is cut by geometry %d, which the file marks fluid; only solid bodies "
                "may cut a cell beside geometry 0\n",
                kModule, __LINE__, static_cast<int>(i / extra), static_cast<int>(k));
    return false;
  }
  return true;
}

int32_t old_geometry_count(const SOldGeometries& g) {
  return g.found ? static_cast<int32_t>(g.kind.size()) : Geometries.count;
}

bool apply_old_geometries(const SOldGeometries& g) {
  if (!g.found) return true;
  const auto n = static_cast<int32_t>(g.kind.size());
  if (Geometries.count == 0 && !alloc_geometries(n, mem__b_io_2005__Geometries_pGeom)) return false;
  for (int32_t i = 0; i < n; ++i) {
    SGeomEntry& e = Geometries.pGeom[i];
    e.type = g.kind[static_cast<size_t>(i)];
    const int32_t* r = &g.record[4 * static_cast<size_t>(i)];
    e.partial = r[0];
    e.solid = r[1];
    e.fluid = r[2];
    e.bad = r[3];
  }
  OldConversion.kind1_geometry = g.kind1;
  OldConversion.kind3_geometry = g.kind3;
  return true;
}

// A corner of a brick box (x0, x1, y0, y1, z0, z1) by its three bits.
void box_corner(const double box[6], int c, double p[3]) {
  p[0] = box[c & 1];
  p[1] = box[2 + ((c >> 1) & 1)];
  p[2] = box[4 + ((c >> 2) & 1)];
}

// Geometry 0's cut record of a cut cell as the cell's cut item. The side
// fractions measure the part inside the geometry, the normal points out of
// it and the plane holds the point centre - d n, so a point x lies inside
// where n.(x - centre) + d < 0. The edge fractions (the part outside) and
// the edge end states follow from the plane; a cut edge never takes the
// exact ends 0 or 1, as the ray cut leaves them.
bool apply_old_cut(BRICK* brick, int8_t kind, const double* record) {
  double box[6];
  brick->get_bounds(box);
  const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  const double* n = record + 6;
  const double d = record[9];
  auto level = [&](const double p[3]) {
    return n[0] * (p[0] - centre[0]) + n[1] * (p[1] - centre[1]) + n[2] * (p[2] - centre[2]) + d;
  };
  double fractions[12];
  int32_t states[12];
  for (int e = 0; e < 12; ++e) {
    double p0[3], p1[3];
    box_corner(box, kEdgeCorners[e][0], p0);
    box_corner(box, kEdgeCorners[e][1], p1);
    const double l0 = level(p0), l1 = level(p1);
    const bool in0 = l0 < 0.0, in1 = l1 < 0.0;
    states[e] = 1 + (in0 ? 1 : 0) + (in1 ? 2 : 0);
    if (in0 == in1) {
      fractions[e] = in0 ? 0.0 : 1.0;
      continue;
    }
    const double t = l0 / (l0 - l1);  // where the plane meets the edge, from its low end
    double open = in0 ? 1.0 - t : t;
    if (open <= 0.0) open = 9.53e-07;
    if (open >= 1.0) open = 0.999999047;
    fractions[e] = open;
  }
  const double plane[4] = {n[0], n[1], n[2], d};
  store_cut_item(brick, kind, record, plane, fractions, states, 0);
  return brick->md != nullptr && brick->md->mr != nullptr && brick->md->mr->count == 1;
}

// A record of geometry 0 whose sides are all wholly outside or all wholly
// inside it: geometry 0 does not cut the cell, which a further geometry
// cuts instead. The cell then counts as outside (fluid) or inside (solid)
// geometry 0.
bool old_record_is_whole(const double* record, int8_t* state) {
  bool outside = true, inside = true;
  for (int s = 0; s < 6; ++s) {
    outside = outside && record[s] <= 0.0;
    inside = inside && record[s] >= 1.0;
  }
  if (outside || inside) *state = inside ? BRICK_SOLID : BRICK_FLUID;
  return outside || inside;
}

// One geometry's cut item made apart from the cell's list, which is set
// aside meanwhile; null when it cannot be made.
MR_LIST* old_cut_list(BRICK* brick, int8_t kind, const double* record) {
  MR_LIST* own = brick->md != nullptr ? brick->md->mr : nullptr;
  if (brick->md != nullptr) brick->md->mr = nullptr;
  const bool ok = apply_old_cut(brick, kind, record);
  MR_LIST* made = brick->md != nullptr ? brick->md->mr : nullptr;
  if (brick->md != nullptr) brick->md->mr = own;
  if (!ok) free_mr_list(&made);
  return made;
}

// A cell's copies as the multi-cv pass meets them in a mesh made today:
// copy 0 is geometry 0's (the cell's kind and cut item, already in the
// cell's list), copy g the state and cut item of further geometry g.
struct SOldCopy {
  int8_t state = BRICK_FLUID;
  MR_LIST* mr = nullptr;
};

// The cell's list and solid part merged from its copies by the multi-cv
// pass's own rule, so that the cvs and faces come out as that pass gives
// them: a cell outside geometry 0 takes nothing from the others; a further
// geometry's item joins the list keyed by its index where it differs from
// the copy before; the solid part takes the geometry count as its index
// when the last geometry holds or cuts the cell.
bool merge_old_copies(BRICK* brick, int8_t own_state, size_t cell, const SOldCells& cells) {
  MD* md = brick->md;
  if (own_state == BRICK_FLUID) {
    md->gi = 0;
    return true;
  }
  md->gi = -1;
  if (own_state > 0 && md->mr != nullptr && md->mr->count > 0) md->mr->items[0].state = own_state;
  const auto extra = static_cast<size_t>(cells.extra);
  SOldCopy previous{own_state, nullptr};
  bool ok = true;
  for (size_t k = 0; k < extra && ok; ++k) {
    SOldCopy current{static_cast<int8_t>(cells.extra_state[cell * extra + k]), nullptr};
    if (current.state > 0) {
      current.mr = old_cut_list(brick, current.state, &cells.extra_cut[(cell * extra + k) * kOldCutRecord]);
      ok = current.mr != nullptr;
    }
    const MR_LIST* before = k == 0 ? md->mr : previous.mr;
    const auto g = static_cast<int32_t>(k) + 1;
    ok = ok && multi_cv_merge_copy(brick, before, current.mr, previous.state, current.state, g) >= 0;
    free_mr_list(&previous.mr);
    previous = current;
  }
  free_mr_list(&previous.mr);
  if (ok && (previous.state == BRICK_SOLID || previous.state > 0)) md->gi = static_cast<int32_t>(extra) + 1;
  return ok;
}

// A cell's own cut and its further geometries' copies: whether the cell
// takes a cut list at all (a cell that no geometry cuts keeps the
// geometry of its byte).
bool old_cell_is_cut(const SOldCells& cells, size_t cell) {
  if (SOldCells::is_cut(cells.kind[cell])) return true;
  if (cells.kind[cell] == BRICK_FLUID) return false;
  const auto extra = static_cast<size_t>(cells.extra);
  for (size_t k = 0; k < extra; ++k) {
    if (SOldCells::is_cut(cells.extra_state[cell * extra + k])) return true;
  }
  return false;
}

// The cells' cut items from the held records: geometry 0's record of each
// cut cell in cell order, merged with the records of the further
// geometries.
bool apply_old_cuts(const SOldCells& cells) {
  size_t next = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    const auto cell = static_cast<size_t>(c);
    BRICK* brick = Cells[c];
    int8_t own = brick->state;
    bool ok = true;
    if (SOldCells::is_cut(cells.kind[cell])) {
      const double* record = &cells.cut[next++ * kOldCutRecord];
      if (cells.extra == 0 || !old_record_is_whole(record, &own)) ok = apply_old_cut(brick, brick->state, record);
    }
    if (ok && cells.extra > 0 && old_cell_is_cut(cells, cell)) {
      ok = (brick->md != nullptr || brick->new_md() != nullptr) && merge_old_copies(brick, own, cell, cells);
    }
    if (!ok) {
      mesh_printf("ERROR: %s(%d) failed to allocate memory\n", kModule, __LINE__);
      return false;
    }
  }
  return true;
}

// The volume and centre record of a partial cv (volume, centre x, y, z),
// or null where the mesh keeps none for it.
double* partial_cv_record(const CV& cv) {
  double* part = cv.is_solid() ? PartCvSolid : PartCvFluid;
  const int32_t count = cv.is_solid() ? NS_pid : NF_pid;
  if (part == nullptr || cv.partial < 0 || cv.partial >= count) return nullptr;
  return part + 4 * static_cast<int64_t>(cv.partial);
}

// Below this share of its brick a part is left to the placed planes, as
// their own pass leaves it.
constexpr double kOldSmallestPart = 1e-8;
// Placed planes whose fluid part is the record's within this share of the
// brick (a flat cut) keep their figures: a mesh converted from its own
// records then comes back as it was made.
constexpr double kOldSamePart = 1e-9;

// A converted cut cell of one fluid and one solid cv, cut by a single
// record: the fluid is the part of the brick outside the record's plane,
// n.(x - centre) + d > 0, the solid its complement; their volumes and
// centres are those of the clipped box. The planes that the control-volume
// pass places by the side areas alone would drop the record's distance,
// which is what keeps a cell's volume where the wall inside it is curved.
// A cell left unresolved keeps the volumes its pass precomputes, and one
// whose placed planes already give the record's volume keeps theirs.
void apply_old_record_volume(const BRICK* brick) {
  if (brick->state != BRICK_PARTIAL || brick->n_cv != 2 || brick->cv == nullptr || brick->md == nullptr ||
      brick->md->mr == nullptr || brick->md->mr->count != 1) {
    return;
  }
  const CV& a = brick->cv[0];
  const CV& b = brick->cv[1];
  if (a.is_solid() == b.is_solid()) return;
  const MFW& m = brick->md->mr->items[0];
  double box[6], size[3], point[3];
  brick->get_bounds(box);
  for (int k = 0; k < 3; ++k) {
    size[k] = box[2 * k + 1] - box[2 * k];
    point[k] = size[k] / 2 - m.dist * m.normal[k];
  }
  double reach = 0.0;  // the largest distance of a plane that still meets the box
  for (int k = 0; k < 3; ++k) reach += std::fabs(m.normal[k]) * size[k] / 2;
  if (!(std::fabs(m.dist) < reach)) return;
  // Each part is measured on its own: a small part's centre taken as the
  // complement of the large one would lose its digits.
  const double inward[3] = {-m.normal[0], -m.normal[1], -m.normal[2]};
  const double whole = size[0] * size[1] * size[2];
  SCutPart parts[2]{};  // the fluid, the solid
  if (!cut_volume(size, point, m.normal, &parts[0]) || !cut_volume(size, point, inward, &parts[1])) return;
  for (const SCutPart& part : parts) {
    if (!(part.volume > kOldSmallestPart * whole)) return;
  }
  const double* placed = partial_cv_record(a);
  const double placed_fluid = placed == nullptr ? -1.0 : a.is_solid() ? whole - placed[0] : placed[0];
  if (std::fabs(placed_fluid - parts[0].volume) <= kOldSamePart * whole) return;
  for (const CV* cv : {&a, &b}) {
    double* record = partial_cv_record(*cv);
    if (record == nullptr) continue;
    const SCutPart& part = parts[cv->is_solid() ? 1 : 0];
    record[0] = part.volume;
    for (int k = 0; k < 3; ++k) record[1 + k] = box[2 * k] + part.moments[k] / part.volume;
  }
}

void apply_old_record_volumes() {
  for (int32_t c = 0; c < nCells; ++c) apply_old_record_volume(Cells[c]);
}

// The domain sides a cell touches, one bit per side (x-, x+, y-, y+, z-, z+).
uint8_t domain_sides_of(const BRICK* brick) {
  double box[6];
  brick->get_bounds(box);
  uint8_t bits = 0;
  for (int a = 0; a < 3; ++a) {
    if (box[2 * a] <= BasePlanes[a][0]) bits |= static_cast<uint8_t>(1 << (2 * a));
    if (box[2 * a + 1] >= BasePlanes[a][nBase[a]]) bits |= static_cast<uint8_t>(1 << (2 * a + 1));
  }
  return bits;
}

// The domain boundary bytes of the partial cells (block 132: version 1,
// one byte per partial cell; version 2, its own count and the bytes).
bool hold_old_domain_boundaries(CFldFile* file, const SOldCells& cells, std::vector<uint8_t>* bytes) {
  const auto partial = static_cast<int32_t>(std::count_if(cells.kind.begin(), cells.kind.end(), SOldCells::is_cut));
  SPlainBlock b(file, 132);
  if (!b.found) return bad_block(132, __LINE__, "missing");
  int32_t version = 0, count = partial;
  if (!b.ints(&version, 1) || (version != 1 && version != 2)) return bad_block(132, __LINE__, "version");
  if (version == 2 && !b.ints(&count, 1)) return bad_block(132, __LINE__, "truncated");
  if (count != partial) return bad_block(132, __LINE__, "count of partial cells");
  bytes->resize(static_cast<size_t>(partial));
  if (!b.bytes(bytes->data(), count)) return bad_block(132, __LINE__, "truncated");
  return true;
}

// The held bytes, or for releases before 2004 the bytes rebuilt from the
// cells' positions, spread over one byte per cell.
void apply_old_domain_boundaries(int32_t release, const std::vector<uint8_t>& held) {
  if (release < 2004) mesh_printf("Collecting domain boundaries...");
  OldConversion.boundary.assign(static_cast<size_t>(nCells), 0);
  size_t next = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    if (Cells[c]->state <= 0) continue;
    const uint8_t bits = release < 2004 ? domain_sides_of(Cells[c]) : next < held.size() ? held[next] : 0;
    OldConversion.boundary[static_cast<size_t>(c)] = bits;
    ++next;
  }
  if (release < 2004) mesh_printf("OK\n");
}

// Block 134: an int, then the stored surface data of the geometries, which
// the geometry set takes over. Without a geometry set (no model behind the
// read) the data have no geometry to go to and are passed over.
bool read_old_surfaces(CFldFile* file) {
  int32_t size = 0;
  int64_t pos = 0;
  if (!file->OpenBlockAt(134, &size, &pos) || size < 0 || !file->seek(pos + 8)) {
    return bad_block(134, __LINE__, "missing");
  }
  int32_t lead = 0;
  bool ok = size >= 4 && file->int_read(&lead, 1) == 1;
  if (ok && GeometrySet.count > 0 && GeometrySet.items != nullptr) {
    ok = GeometrySet.items[0].ReadStored(*file, static_cast<int64_t>(size) - 4) != 0;
  } else if (ok) {
    mesh_printf("No geometry set: the surface data of block 134 are passed over.\n");
  }
  file->seek(pos + static_cast<int64_t>(size) + 8);
  return ok || bad_block(134, __LINE__, "surface data");
}

// Whether a further geometry holds or cuts the cell.
bool old_cell_meets_further(const SOldCells& cells, size_t cell) {
  const auto extra = static_cast<size_t>(cells.extra);
  for (size_t k = 0; k < extra; ++k) {
    const uint8_t state = cells.extra_state[cell * extra + k];
    if (state == 255 || SOldCells::is_cut(state)) return true;
  }
  return false;
}

// The cut cells the correspondence counts: each takes one partial fluid cv
// and one fluid-solid face. A cut cell with no fluid cv where a further
// geometry meets it (geometry 0's solid against a further solid body) has
// no part in that correspondence; any other cut cell counts.
int32_t old_cut_cells_with_fluid(const SOldCells& cells) {
  int32_t n = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    const BRICK* b = Cells[c];
    if (!SOldCells::is_cut(cells.kind[static_cast<size_t>(c)])) continue;
    bool fluid = false;
    for (int k = 0; k < b->n_cv && b->cv != nullptr && !fluid; ++k) fluid = !b->cv[k].is_solid();
    n += fluid || !old_cell_meets_further(cells, static_cast<size_t>(c)) ? 1 : 0;
  }
  return n;
}

// The correspondence of the cut cells and the faces built from them.
bool check_old_correspondence(int32_t partial_cells) {
  mesh_printf("Checking mesh correspondence...");
  bool ok = true;
  if (partial_cells != NF_pid) {
    mesh_printf("\n\tERROR! NC_Part != NF_pid.");
    ok = false;
  }
  if (Fw_table[FW_TABLE_BB] != 0) {
    mesh_printf("\n\tERROR! GNFace_bb != 0.");
    ok = false;
  }
  if (partial_cells != fw_kind_count(FW_KIND_FS)) {
    mesh_printf("\n\tERROR! NC_Part != GNFace_fs.");
    ok = false;
  }
  if (ok) mesh_printf("OK.");
  mesh_printf("\n/-----------------------------------------------------------/\n");
  return ok;
}

// Block 102 in its older use: the counts of per-cell values of the older
// layout (slots 100, 101, 102, their sum 104, and 117 for a solid cell).
bool read_old_value_counts(CFldFile* file) {
  SPlainBlock b(file, 102);
  if (!b.found) return bad_block(102, __LINE__, "missing");
  std::vector<double> stored(A_ARR_SIZE);
  if (!b.dbls(stored.data(), A_ARR_SIZE)) return bad_block(102, __LINE__, "truncated");
  const int32_t heat = stored_int(stored[100]), turbulence = stored_int(stored[101]);
  const int32_t species = stored_int(stored[102]), sum = stored_int(stored[104]);
  const int32_t solid = stored_int(stored[117]);
  // A record must fit the fixed-size buffers of a cell.
  if (heat < 0 || turbulence < 0 || species < 0 || solid < 0 || heat + turbulence + species != sum ||
      kOldFlowValues + sum > U_DIM_MAX || solid > U_DIM_MAX) {
    return bad_block(102, __LINE__, "older value counts");
  }
  OldConversion.heat_values = heat;
  OldConversion.turbulence_values = turbulence;
  OldConversion.species_values = species;
  OldConversion.solid_values = solid;
  return true;
}

// Block 107 (version 1; compressed: the count, then the values): per cell
// in cell order the fluid record of a fluid or partial cell, then the solid
// record of a partial or solid cell.
bool read_old_cell_values(CFldFile* file, const SOldCells& cells) {
  const int32_t fluid = OldConversion.fluid_record(), solid = OldConversion.solid_values;
  const size_t n = cells.kind.size();
  std::vector<int64_t> offsets(n + 1, 0);
  int64_t total = 0;
  for (size_t c = 0; c < n; ++c) {
    offsets[c] = total;
    const uint8_t kind = cells.kind[c];
    if (kind != 255) total += fluid;
    if (kind != 0) total += solid;
  }
  offsets[n] = total;
  std::vector<double> values;
  const int r = read_stream_block(file, 107, [&](SStreamBudget* budget) {
    int32_t head[2] = {0, 0};
    if (!budget->take(2, 4) || int_read2(head, 2) != 2 || head[0] != 1) return 0;
    if (head[1] != total) {
      mesh_printf("ERROR: %s(%d): block 107 holds %d values where the cells take %lld\n", kModule, __LINE__, head[1],
                  static_cast<long long>(total));
      return 0;
    }
    if (!budget->take(total, 8)) return 0;
    values.resize(static_cast<size_t>(total));
    constexpr int64_t kPiece = 1 << 16;
    for (int64_t done = 0; done < total;) {
      const int n = static_cast<int>(std::min(kPiece, total - done));
      if (dbl_read2(values.data() + done, n) != n) return 0;
      done += n;
    }
    for (double v : values) {
      if (!std::isfinite(v)) return 0;
    }
    return 1;
  });
  if (r == kBlockMissing) return bad_block(107, __LINE__, "missing");
  if (r != 1) return bad_block(107, __LINE__, "cell values");
  OldConversion.cell_values = std::move(values);
  OldConversion.cell_offset = std::move(offsets);
  return true;
}

// The fluid subdomains an older file of release 2004 or later stores: their
// settings (block 139, as today's files hold them) and, when those were
// read, the subdomain of every fluid cv (block 138 in its older form,
// version 1: a count, which must be the number of fluid cvs, and one
// subdomain index per fluid cv, -1 for none).
struct SOldSubdomains {
  bool found = false;
  std::vector<SSubdomainSettings> settings;
  std::vector<int32_t> member;  // per fluid cv
};

// `fluid_cvs` is the number of fluid cvs the conversion makes: one per
// cell that is not solid, as the correspondence check holds it.
bool hold_old_subdomains(CFldFile* file, int64_t fluid_cvs, SOldSubdomains* out) {
  {
    SPlainBlock b(file, 139);
    if (!b.found) return true;
    int32_t head[2] = {0, 0};
    if (!b.ints(head, 1) || head[0] < 0 || head[0] > 3) return bad_block(139, __LINE__, "version");
    if (head[0] == 0) return true;  // no settings stored
    const int64_t record = 16 + (head[0] == 1 ? 0 : 8 * A_ARR_SIZE + 4 * I_ARR_SIZE) + (head[0] == 3 ? 4 : 0);
    if (!b.ints(head + 1, 1) || head[1] <= 0 || !b.fits(head[1], record)) {
      return bad_block(139, __LINE__, "subdomain count");
    }
    out->settings.assign(static_cast<size_t>(head[1]), SSubdomainSettings{});
    for (SSubdomainSettings& r : out->settings) {
      bool ok = b.dbls(r.d, 2);
      if (head[0] == 1) {
        std::memcpy(r.a, a_arr, sizeof r.a);
        std::memcpy(r.I, I_arr, sizeof r.I);
      } else {
        ok = ok && b.dbls(r.a, A_ARR_SIZE) && b.ints(r.I, I_ARR_SIZE);
      }
      if (ok && head[0] == 3) ok = b.ints(&r.tail, 1);
      if (!ok) return bad_block(139, __LINE__, "truncated");
    }
  }
  SPlainBlock b(file, 138);
  int32_t head[2] = {0, 0};
  if (!b.found || !b.ints(head, 1) || head[0] != 1) return bad_block(138, __LINE__, "older subdomain members");
  if (!b.ints(head + 1, 1) || head[1] != fluid_cvs || !b.fits(head[1], 4)) {
    mesh_printf("Error: bad data in %s(%d)\n", kModule, __LINE__);
    return false;
  }
  out->member.resize(static_cast<size_t>(head[1]));
  if (!b.ints(out->member.data(), head[1])) return bad_block(138, __LINE__, "truncated");
  const auto n = static_cast<int32_t>(out->settings.size());
  for (int32_t s : out->member) {
    if (s < -1 || s >= n) return bad_block(138, __LINE__, "subdomain index");
  }
  out->found = true;
  return true;
}

// The porous data of an older file (block 206, version 1, compressed: a
// count, which must be the number of fluid cvs, then the porous volume
// fraction of each fluid cv) and its porosity (block 118, checked here,
// read once the cvs are numbered).
bool hold_old_porous(CFldFile* file, int64_t fluid_cvs, std::vector<double>* volume, bool* found) {
  *found = false;
  if (!file->FindBlock(206)) return true;
  const int r = read_stream_block(file, 206, [&](SStreamBudget* budget) {
    int32_t head[2] = {0, 0};
    if (!budget->take(2, 4) || int_read2(head, 2) != 2 || head[0] != 1) return 0;
    if (head[1] != fluid_cvs || !budget->take(head[1], 8)) return 0;
    volume->resize(static_cast<size_t>(head[1]));
    if (head[1] > 0 && dbl_read2(volume->data(), head[1]) != head[1]) return 0;
    for (double v : *volume) {
      if (!std::isfinite(v)) return 0;
    }
    return 1;
  });
  if (r != 1) return bad_block(206, __LINE__, "older porous data");
  SPlainBlock b(file, 118);
  if (b.found) {
    int32_t head[2] = {0, 0};
    if (!b.ints(head, 2) || head[0] != 1 || head[1] != fluid_cvs || b.left() != int64_t{head[1]} * 8) {
      return bad_block(118, __LINE__, "count");
    }
  }
  *found = true;
  return true;
}

bool apply_old_porous(CFldFile* file, const std::vector<double>& volume) {
  if (static_cast<int64_t>(volume.size()) != nCV) return bad_block(206, __LINE__, "count");
  const auto n = static_cast<int32_t>(volume.size());
  if (!alloc_items(&Vol_porous, n, mem__b_io_utils__Vol_porous) ||
      !alloc_items(&Norm_porous, 3 * int64_t{n}, mem__b_io_utils__Norm_porous) ||
      !alloc_items(&has_porous_direction, n, mem__b_io_utils__Norm_porous)) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return false;
  }
  std::copy(volume.begin(), volume.end(), Vol_porous);
  return !file->FindBlock(118) || ReadPorosity(file) == 1;
}

// The fluid subdomains held from the file, else one fluid subdomain
// holding every fluid cv (none when slot 88 of I_arr is set), and one
// solid subdomain holding every solid cv.
bool make_old_subdomains(const SOldSubdomains& held) {
  const bool stored = held.found && I_arr[i_slot::kSolidOnly] == 0 && static_cast<int64_t>(held.member.size()) == nCV_fluid;
  const int32_t fluid = stored ? static_cast<int32_t>(held.settings.size()) : nCV_fluid > 0 && I_arr[i_slot::kSolidOnly] == 0 ? 1 : 0;
  const int32_t solid = nCV_solid > 0 ? 1 : 0;
  if (!alloc_subdomain_records(fluid, solid) || !alloc_items(&SubdomainSettings, fluid, mem__b_io_utils__nSubdom)) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return false;
  }
  if (stored) {
    std::copy(held.settings.begin(), held.settings.end(), SubdomainSettings);
    std::copy(held.member.begin(), held.member.end(), Subdomains.cv_subdomain);
    return true;
  }
  // A default subdomain holds a copy of the run's settings.
  for (int32_t s = 0; s < fluid; ++s) {
    std::memcpy(SubdomainSettings[s].a, a_arr, sizeof a_arr);
    std::memcpy(SubdomainSettings[s].I, I_arr, sizeof I_arr);
  }
  return true;
}

// The per-cell values go to the cells' cvs in the older layout, which the
// value conversion turns into today's: each fluid cv of a cell gets the
// cell's fluid record, each solid cv its solid record. The subdomains
// count the older records meanwhile.
bool distribute_old_cell_values() {
  const int32_t fluid = OldConversion.fluid_record(), solid = OldConversion.solid_values;
  std::fill_n(Subdomains.fluid_size, Subdomains.n_fluid, fluid);
  std::fill_n(Subdomains.solid_size, Subdomains.n_solid, solid);
  const std::vector<int64_t>& at = OldConversion.cell_offset;
  if (at.size() != static_cast<size_t>(nCells) + 1) return false;
  for (int32_t c = 0; c < nCells; ++c) {
    BRICK* b = Cells[c];
    const int64_t first = at[static_cast<size_t>(c)], end = at[static_cast<size_t>(c) + 1];
    for (int k = 0; k < b->n_cv && b->cv != nullptr; ++k) {
      CV* cv = &b->cv[k];
      const int32_t n = cv_value_count(cv);
      if (n <= 0) continue;
      // A cell's solid record follows its fluid record, when it has one.
      const int64_t from = cv->is_solid() ? end - solid : first;
      if (from < first || from + n > end) {
        mesh_printf("ERROR: %s(%d): cell %d has no stored values for its %s cv\n", kModule, __LINE__, c,
                    cv->is_solid() ? "solid" : "fluid");
        return false;
      }
      if (!alloc_items(&cv->U, n, mem__b_io_utils__cv_U) || !alloc_items(&cv->Us, n, mem__b_io_utils__cv_Us)) {
        mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
        return false;
      }
      std::copy_n(OldConversion.cell_values.data() + from, n, cv->U);
      std::copy_n(cv->U, n, cv->Us);
    }
  }
  return true;
}

// Block 203 of an older file (plain), read when solids are on: a version
// V; V 2 and later a count, which must be the number of cells, and one
// byte per cell; V 1 a table of triangles (a count t, then t triangles of
// nine doubles), which is passed over, and one byte per cell. The solid
// cvs of a marked cell (a byte other than 0) are not numbered. Without the
// block no cell is marked.
constexpr int64_t kOldTriangleBytes = 9 * 8;

bool hold_old_solid_marks(CFldFile* file, int64_t cells, std::vector<uint8_t>* marks) {
  marks->clear();
  SPlainBlock b(file, 203);
  if (!b.found) return true;
  int32_t version = 0, count = 0;
  if (!b.ints(&version, 1) || version < 1) return bad_block(203, __LINE__, "version");
  if (version == 1) {
    int32_t triangles = 0;
    if (!b.ints(&triangles, 1) || triangles < 0 || !b.fits(triangles, kOldTriangleBytes) ||
        !file->seek(file->tell() + int64_t{triangles} * kOldTriangleBytes)) {
      return bad_block(203, __LINE__, "triangle table");
    }
    count = static_cast<int32_t>(std::min<int64_t>(cells, INT32_MAX));
  } else if (!b.ints(&count, 1) || count != cells) {
    return bad_block(203, __LINE__, "count of cells");
  }
  if (count != cells || b.left() != cells) return bad_block(203, __LINE__, "one byte per cell");
  marks->resize(static_cast<size_t>(cells));
  if (!b.bytes(marks->data(), count)) {
    marks->clear();
    return bad_block(203, __LINE__, "truncated");
  }
  return true;
}

// Numbers the solid cvs: one of a cell the file marks, or one the solid
// model leaves out, gets no number (id -1) and holds no values.
void number_old_solid_cvs(const std::vector<uint8_t>& marks) {
  mesh_printf("Numerate solid cv's ():");
  int32_t count = 0;
  for (int32_t i = nCV_fluid; i < nCV_fluid + nCV_solid && CV_arr != nullptr; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr || cv->id < 0) continue;
    const int32_t cell = cv->brick != nullptr ? cv->brick->cell : -1;
    const bool marked = cell >= 0 && static_cast<size_t>(cell) < marks.size() && marks[static_cast<size_t>(cell)] != 0;
    if (marked || (OldSolidExcluded != nullptr && OldSolidExcluded(cv))) {
      cv->id = -1;
      continue;
    }
    ++count;
  }
  mesh_printf(" %ld control volumes\n", static_cast<long>(count));
}

// The geometries the host's project holds: max(g - 1, 1) of its g bodies
// (the last is the computational domain). When that is fewer than the
// file holds, the others are dropped: their coordinate lines are freed,
// their bodies released, and a whole cell of a dropped geometry lies in the
// space outside every geometry that is kept.
void keep_host_geometries() {
  const int32_t g = OldHostGeometryCount != nullptr ? OldHostGeometryCount() : 0;
  if (g <= 0) return;
  const int32_t keep = std::max(g - 1, 1);
  if (keep >= Geometries.count) return;
  mesh_printf("Keeping %d of the file's %d geometries, as many as the project holds.\n", keep, Geometries.count);
  keep_geometries(keep);
  for (int32_t c = 0; c < nCells; ++c) {
    BRICK* b = Cells[c];
    if (b->mb.is_index() && b->mb.index() > keep) b->mb.set_index(keep);
  }
}

int32_t database_geometry_count() {
  IGeometryDB* db = geometry_database();
  int32_t g = 0;
  if (db == nullptr || FAILED(db->GetGeometryCount(&g))) return 0;
  return g;
}

// Numbers the fluid cvs by their position (none when slot 88 of I_arr is
// set: such a run keeps no fluid values).
void number_old_fluid_cvs() {
  mesh_printf("Numerate fluid cv's ():");
  int32_t count = 0;
  for (int32_t i = 0; i < nCV_fluid && CV_arr != nullptr; ++i) {
    CV* cv = CV_arr[i];
    if (cv == nullptr) continue;
    if (I_arr[i_slot::kSolidOnly] != 0) {
      cv->number = -1;
      continue;
    }
    cv->number = i;
    ++count;
  }
  mesh_printf(" %ld control volumes\n", static_cast<long>(count));
}

}  // namespace

namespace {

// The run's fluid values can take the older record: the five flow values
// keep their places and a cell's buffers bound the vector.
bool old_values_fit(const SUBDOMAIN& region) {
  if (region.n_base >= kOldFlowValues && region.n_total <= U_DIM_MAX) return true;
  mesh_printf("ERROR: %s(%d): the run's fluid values (%d base equations, %d values) cannot take an older record\n",
              kModule, __LINE__, region.n_base, region.n_total);
  return false;
}

bool old_values_fit_run() {
  SSubdomainSettings settings{};
  std::memcpy(settings.a, a_arr, sizeof a_arr);
  std::memcpy(settings.I, I_arr, sizeof I_arr);
  SUBDOMAIN region;
  old_values_region(&settings, &region);
  return old_values_fit(region);
}

}  // namespace

int ReadOldMesh(CFldFile* file, int32_t version, int32_t mesh_layout) {
  mesh_printf("/-----------------------------------------------------------/\n");
  mesh_printf("Reading format of old version:\n");
  OldConversion = SOldConversion{};
  int32_t release = 2005;
  if (mesh_layout == 1) {
    release = 2003;
    mesh_printf("Version <= %d.\n", 2003);
  } else {
    mesh_printf("Version >= %d\n", 2004);
  }
  // Grid, tree, geometries, the cells' data and values and the presence of
  // the blocks the conversion needs are checked before anything held is
  // released.
  int64_t bases = 0;
  SOldTree tree;
  SOldCells cells;
  SOldGeometries geometries;
  if (!peek_base_grid(file, &bases) || !hold_old_tree(file, bases, &tree) || !hold_old_geometries(file, &geometries)) {
    return 0;
  }
  if (!geometries.found) release = 2001;  // the older geometry table came with release 2002
  OldConversion.release = release;
  std::vector<uint8_t> boundaries;
  // The w-face data that the values' reader takes are checked here too.
  SOldFaceRecords face_records;
  SOldFlowValues flow_values;
  SOldSubdomains subdomains;
  std::vector<double> porous_volume;
  bool porous = false;
  auto partial_cells = [&cells] {
    return static_cast<int64_t>(std::count_if(cells.kind.begin(), cells.kind.end(), SOldCells::is_cut));
  };
  if (!hold_old_cells(file, bases, old_geometry_count(geometries), release, &tree, &cells) ||
      !further_cuts_are_solid(geometries, cells) ||
      (I_arr[i_slot::kNoMeshTriangles] != 1 && release >= 2004 && !hold_old_domain_boundaries(file, cells, &boundaries)) ||
      !hold_old_face_records(file, release, partial_cells(), &face_records) ||
      !hold_old_flow_values(file, &flow_values) ||
      (release >= 2004 &&
       !hold_old_subdomains(file, static_cast<int64_t>(cells.kind.size()) - std::count(cells.kind.begin(),
                                                                                       cells.kind.end(), 255),
                            &subdomains)) ||
      !hold_old_porous(file,
                       static_cast<int64_t>(cells.kind.size()) - std::count(cells.kind.begin(), cells.kind.end(), 255),
                       &porous_volume, &porous) ||
      (release >= 2004 && !file->FindBlock(134) && !bad_block(134, __LINE__, "missing")) ||
      !read_old_value_counts(file) || !read_old_cell_values(file, cells)) {
    return 0;
  }
  std::vector<uint8_t> solid_marks;
  if (solid_conduction_flag != 0 && !hold_old_solid_marks(file, static_cast<int64_t>(cells.kind.size()), &solid_marks)) {
    return 0;
  }
  {
    SOldFaceStates states;  // read again, and taken, with the values
    if (!hold_old_face_states(file, partial_cells(), OldConversion.fluid_record(), &states)) return 0;
  }
  if (!file->FindBlock(11)) return bad_block(11, __LINE__, "missing: an older file keeps its goal history");
  // An older file may hold no coordinate stack at all; the base mesh then
  // brings its lines. A stack block that is there must read.
  const bool has_stack = file->FindBlock(115) || file->FindBlock(117) || file->FindBlock(121);
  if (has_stack && !read_coordinate_stack(file, version)) return 0;
  if (tree.depth > xsl.level) return bad_block(103, __LINE__, "brick tree deeper than the coordinate stack");
  conversion_progress(35);
  // From here on the held mesh is replaced: a failure releases what was
  // built, so that no half-made mesh stays behind.
  auto fail = [] {
    free_solver_data();
    return 0;
  };
  if (!old_tree_holds_base_grid(file)) return bad_block(103, __LINE__, "more base bricks than the brick tree holds");
  if (!ReadBaseMesh(file)) return fail();
  int32_t cell = 0;
  int32_t counts[5] = {};
  for (int64_t i = 0; i < base_brick_count(); ++i) {
    if (!read_old_tree(&BaseBricks[i], &cell, counts, &tree)) {
      fld_report_error(FLD_ERROR_READ);
      bad_block(103, __LINE__, "brick tree");
      return fail();
    }
  }
  nCells = cell;
  calc_brick_positions();
  if (!make_cell_array()) return fail();
  conversion_progress(40);
  for (int32_t i = 0; i < nCells; ++i) apply_old_structure(Cells[i], static_cast<size_t>(i), &cells);
  if (!apply_old_geometries(geometries) || !apply_old_cuts(cells)) return fail();
  conversion_progress(45);
  if (I_arr[i_slot::kNoMeshTriangles] != 1) apply_old_domain_boundaries(release, boundaries);
  // The record the mesh core's run-mode paths read: the cells on the
  // domain's boundary are its marked cells.
  StoredMesh.release = release;
  StoredMesh.geometry[0] = OldConversion.kind1_geometry;
  StoredMesh.geometry[1] = OldConversion.kind3_geometry;
  StoredMesh.marked = OldConversion.boundary;
  // The control volumes and faces of the cells, as a mesh made today from
  // the same cuts gets them.
  multi_cv_constructor();
  if (!mesh_to_bcf() || !make_cell_array()) return fail();
  apply_old_record_volumes();
  conversion_progress(50);
  if (release >= 2004 && !read_old_surfaces(file)) return fail();
  conversion_progress(55);
  if (porous && !apply_old_porous(file, porous_volume)) return fail();
  conversion_progress(65);
  keep_host_geometries();
  if (!check_old_correspondence(old_cut_cells_with_fluid(cells))) return fail();
  number_old_fluid_cvs();
  if (solid_conduction_flag != 0) {
    number_old_solid_cvs(solid_marks);
    fix_solid_face_sides();
  }
  if (!make_old_subdomains(subdomains) || !distribute_old_cell_values()) return fail();
  ReadCellLevels(file);
  ReadModelGuids(file);
  ReadDepositoryArrays(file);
  ReadRefinementTable(file);
  // The radiation data of a run with radiation; older layouts hold them per
  // cell, which the radiating faces of each cell take (a block that does
  // not fit leaves no data and fails nothing).
  if (RunState.radiation != 0) RadData.ReadRadBlock(file);
  conversion_progress(70);
  init_model_constants(a_arr);
  mesh_printf("\nIT   : %d  \n", RunState.iteration);
  int32_t c[5];
  cell_counts(c);
  mesh_printf("Cells: Total=%d,  Gas=%d,  Solid=%d, Partial+Irregular=%d / Irregular=%d\n", c[0], c[1], c[2], c[4], c[3]);
  return 1;
}

old_state_completion OldStateCompletion = nullptr;
host_geometry_count OldHostGeometryCount = database_geometry_count;
old_solid_excluded OldSolidExcluded = nullptr;
old_porous_factor OldPorousFactor = nullptr;

namespace {

// Entries of a settings copy that lay out the fluid values.

}  // namespace

void old_values_region(SSubdomainSettings* settings, SUBDOMAIN* region) {
  if (!(settings->a[a_slot::kParamIT] > 0.0)) {
    settings->a[a_slot::kParamIT] = kOldFlowValues + OldConversion.heat_values;
    settings->a[a_slot::kParamNC] = OldConversion.species_values;
    settings->a[a_slot::kTurbulence] = OldConversion.turbulence_values > 0 ? 0.0 : -1.0;
  }
  *region = SUBDOMAIN{};
  init_subdom_from_settings(region, settings->a, settings->I, 0, OldConversion.solid_values);
}

namespace {

// The older record `old` in `region`'s layout (see convert_old_cv_values).
std::vector<double> convert_old_record(const CV* cv, const double* old, const SUBDOMAIN* region) {
  const int32_t n = region->n_total;
  std::vector<double> state(static_cast<size_t>(n), 0.0);
  std::vector<uint8_t> stored(static_cast<size_t>(n), 0);
  int32_t from = 0;
  // `count` older values from the running position; as many as `room`
  // current slots from `to` take them.
  auto place = [&](int32_t to, int32_t count, int32_t room) {
    for (int32_t i = 0; i < count && i < room; ++i) {
      if (to + i < 0 || to + i >= n) break;
      state[static_cast<size_t>(to + i)] = old[from + i];
      stored[static_cast<size_t>(to + i)] = 1;
    }
    from += count;
  };
  place(0, kOldFlowValues, kOldFlowValues);
  place(kOldFlowValues, OldConversion.heat_values, region->n_base - kOldFlowValues);
  place(region->first_turb, OldConversion.turbulence_values, region->n_turb);
  place(region->first_species, OldConversion.species_values, region->NC);
  if (OldStateCompletion != nullptr) {
    OldStateCompletion(cv, region, state.data(), stored.data());
  } else if (region->NC > 0 && OldConversion.species_values == 0) {
    state[static_cast<size_t>(region->first_species)] = state[4];
  }
  return state;
}

}  // namespace

int convert_old_cv_values(CV* cv, const SUBDOMAIN* region) {
  if (cv == nullptr || cv->U == nullptr) return 1;
  const int32_t n = region->n_total;
  const std::vector<double> state = convert_old_record(cv, cv->U, region);
  double* U = nullptr;
  double* Us = nullptr;
  if (!alloc_items(&U, n, mem__b_io_utils__cv_U) || !alloc_items(&Us, n, mem__b_io_utils__cv_Us)) {
    m_free(&U);
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  std::copy(state.begin(), state.end(), U);
  std::copy(state.begin(), state.end(), Us);
  m_free(&cv->U);
  m_free(&cv->Us);
  cv->U = U;
  cv->Us = Us;
  return 1;
}

namespace {

void free_item_arrays() {
  for (int32_t i = 0; i < ItemArrays.count && ItemArrays.values != nullptr; ++i) m_free(&ItemArrays.values[i]);
  m_free(&ItemArrays.values);
  m_free(&ItemArrays.n);
  ItemArrays.count = 0;
}

// The fluid-solid faces' boundary states of an older file (block 129),
// each converted to the layout of its fluid cv's subdomain, become the
// per-face arrays the results file keeps (one per Face_fs entry; none
// where the file held none or the cv keeps no values). 0 with a message
// when there is no memory.
int apply_old_face_states(const SOldFaceStates& held, const std::vector<SUBDOMAIN>& regions) {
  if (!held.found) return 1;
  free_item_arrays();
  const int32_t n_fs = Face_fs.count;
  if (!alloc_items(&ItemArrays.n, n_fs, mem__b_io_utils__Ub) || !alloc_items(&ItemArrays.values, n_fs, mem__b_io_utils__Ub)) {
    free_item_arrays();
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  ItemArrays.count = n_fs;
  const std::vector<int32_t> fs_of_cell = cell_fs_faces();
  size_t item = 0, at = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    if (Cells[c]->state <= 0) continue;
    if (item >= held.n.size()) break;
    const int32_t n = held.n[item++];
    const double* old = held.values.data() + at;
    at += static_cast<size_t>(n);
    const int32_t i = fs_of_cell[static_cast<size_t>(c)];
    if (n == 0 || i < 0 || i >= n_fs) continue;
    const FACE_W* f = Face_fs.faces[i];
    const CV* cv = f->r_cv != nullptr && !f->r_cv->is_solid() ? f->r_cv : f->l_cv;
    if (cv == nullptr || cv->id < 0 || cv->number < 0 || cv->number >= nCV_fluid || Subdomains.cv_subdomain == nullptr) {
      continue;
    }
    const int32_t s = Subdomains.cv_subdomain[cv->number];
    if (s < 0 || static_cast<size_t>(s) >= regions.size()) continue;
    const std::vector<double> state = convert_old_record(cv, old, &regions[static_cast<size_t>(s)]);
    if (!alloc_items(&ItemArrays.values[i], static_cast<int64_t>(state.size()), mem__b_io_utils__Ub)) {
      free_item_arrays();
      mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
      return 0;
    }
    std::copy(state.begin(), state.end(), ItemArrays.values[i]);
    ItemArrays.n[i] = static_cast<int32_t>(state.size());
  }
  return 1;
}

}  // namespace

namespace {

// E - |m|^2 / (2 rho) + |m - w|^2 / (2 rho) in both value arrays of the
// cv, w the momentum of the cv's frame at its centre.
void relative_frame_energy(CV* cv, int32_t slot_energy) {
  if (slot_energy <= kOldFlowValues - 1) return;  // no energy among the values
  for (double* U : {cv->U, cv->Us}) {
    if (U == nullptr) continue;
    const double rho = U[4];
    if (!(rho > 0.0)) continue;
    double w[3];
    calc_Urot(nullptr, cv, rho, w);
    double m2 = 0.0, r2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      m2 += U[1 + a] * U[1 + a];
      r2 += (U[1 + a] - w[a]) * (U[1 + a] - w[a]);
    }
    U[slot_energy] = U[slot_energy] - m2 / (2.0 * rho) + r2 / (2.0 * rho);
  }
}

}  // namespace

int ReadOldValues(const std::string& path) {
  int32_t version = 0, swap = 0, mode = 0;
  if (!check_fld_format(qv::from_utf8(path).c_str(), &version, &swap, &mode)) return 0;
  if (version != 1 && version != 2) {
    mesh_printf("ERROR: %s(%d): an older file of format version %d is not converted\n", kModule, __LINE__, version);
    return 0;
  }
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) {
    mesh_printf("\nUNABLE TO OPEN FLD FILE\n");
    TerminalMessage(kMessageCannotOpenFld);
    return 0;
  }
  f.ReadFormatCode();
  if (!alloc_items(&fw_WType, nFw_total, mem__b_io_2005__fw_WType)) {
    f.Close();
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  int64_t partial = 0;
  for (int32_t c = 0; c < nCells; ++c) partial += Cells[c]->state > 0 ? 1 : 0;
  // The w-faces' types and parameters, then their flow values.
  SOldFaceRecords records;
  SOldFlowValues flow;
  int ok = hold_old_face_records(&f, OldConversion.release, partial, &records) && apply_old_face_records(records) &&
           hold_old_flow_values(&f, &flow) && apply_old_flow_values(flow);
  if (ok && Subdomains.n_fluid > 0 && SubdomainSettings != nullptr) {
    // Each fluid subdomain lays out its cvs' values from its own settings.
    std::vector<SUBDOMAIN> regions(static_cast<size_t>(Subdomains.n_fluid));
    for (int32_t s = 0; ok && s < Subdomains.n_fluid; ++s) {
      old_values_region(&SubdomainSettings[s], &regions[static_cast<size_t>(s)]);
      ok = old_values_fit(regions[static_cast<size_t>(s)]);
    }
    for (int32_t i = 0; ok && i < nCV_fluid && CV_arr != nullptr; ++i) {
      CV* cv = CV_arr[i];
      if (cv == nullptr || cv->number < 0 || cv_value_count(cv) <= 0) continue;
      ok = convert_old_cv_values(cv, &regions[static_cast<size_t>(Subdomains.cv_subdomain[cv->number])]);
    }
    for (int32_t s = 0; ok && s < Subdomains.n_fluid; ++s) Subdomains.fluid_size[s] = regions[static_cast<size_t>(s)].n_total;
    // The fluid-solid faces' boundary states, in the same layout.
    if (ok) {
      SOldFaceStates states;
      ok = hold_old_face_states(&f, partial, OldConversion.fluid_record(), &states);
      if (ok && (states.version == 2 || states.version == 3)) {
        mesh_printf("WARNING: %s(%d): block 129 of version %d is not converted; the fluid-solid faces' states are "
                    "made anew\n", kModule, __LINE__, states.version);
      }
      ok = ok && apply_old_face_states(states, regions);
    }
    // The porous volume fractions of today are scaled by the medium's factor.
    for (int32_t i = 0; ok && OldPorousFactor != nullptr && Vol_porous != nullptr && i < nCV_fluid && CV_arr != nullptr;
         ++i) {
      const CV* cv = CV_arr[i];
      if (cv != nullptr && cv->number >= 0 && cv->number < nCV) Vol_porous[cv->number] *= OldPorousFactor(cv);
    }
    // The older records hold the energy of the absolute motion; a cv in a
    // rotating frame keeps the energy of its motion relative to the frame.
    for (int32_t i = 0; ok && i < nCV_fluid && CV_arr != nullptr; ++i) {
      CV* cv = CV_arr[i];
      if (cv == nullptr || cv->number < 0 || cv->U == nullptr || cv->subdomain == nullptr ||
          cv->subdomain->rotating == 0) {
        continue;
      }
      const int32_t s = Subdomains.cv_subdomain[cv->number];
      if (s < 0 || s >= Subdomains.n_fluid) continue;
      relative_frame_energy(cv, regions[static_cast<size_t>(s)].slot_energy);
    }
  }
  if (ok) OldConversion.gap_sizes = read_old_gap_sizes(&f, partial);
  f.Close();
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

int write_solver_block(results_block_writer writer, CFldFile* f) { return writer == nullptr || writer(f) != 0; }

// Writes the blocks in the catalogue's order; 0 at the first failure.
int write_blocks(CFldFile* f, int32_t version, int32_t mode, const SResultsBlockWriters& solver) {
  const int16_t code = static_cast<int16_t>(2 * version + mode);
  if (!f->shrt_write(&code, 1)) return 0;
  int ok = write_topology_kept(f, I_arr) && WriteWallTypes(f) && xsl.Save(f);
  if (ok && Geometries.count > 0) ok = WriteBlock304(f);
  if (!ok || !WriteSettings(f)) return 0;
  ok = WriteIntSettings(f) && WriteCellCounts(f) && WriteRunState(f) && write_solver_block(solver.version_strings, f) &&
       WriteCvValues(f) && write_solver_block(solver.indicators, f) && WriteSectionHistory(f) &&
       WriteFaceFlowValues(f) && WriteBlock142(f) && WriteCellLevels(f) &&
       write_solver_block(solver.adaptation_depth, f) && WriteFaceParams(f) && WriteSubstances(f) &&
       write_solver_block(solver.goals, f);
  if (ok && I_arr[i_slot::kSolidOnly] == 0 && Face_frw.count > 0) ok = WriteBoundaryLayer(f);
  if (ok && a_arr[a_slot::kPorous] == 1.0) ok = WritePorousData(f) && WritePorosity(f);
  if (ok && I_arr[i_slot::kSolidOnly] == 0) ok = WriteTopology411(f) && WriteBlock130(f);
  ok = ok && write_solver_block(solver.gap_sizes, f) && WriteWallDistance(f) && WriteTopology413(f) &&
       UbData.Write(f) && write_solver_block(solver.warnings, f) && WriteModelGuids(f) && WriteRefinementTable(f);
  if (ok && I_arr[i_slot::kSolidOnly] == 0) ok = WriteDepositoryArrays(f);
  ok = ok && WriteBlock129(f) && RadData.WriteRadBlock(f) && write_solver_block(solver.face_condition_state, f) &&
       WriteByteMap(f) && WriteBlock141(f) && WriteSubdomainMembers(f) && WriteSubdomainSettings(f);
  return ok;
}

}  // namespace

int write_fld_replacing(const std::string& path, int (*write)(CFldFile* file, void* arg), void* arg,
                        int64_t* length) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp = folder + "/" + qv::temp_file_pattern("~fld");
  errno = 0;
  const int fd = mkstemp(temp.data());
  if (fd < 0) return -1;
  fchmod(fd, 0644);
  CFldFile f;
  f.file = fdopen(fd, "w+b");
  if (f.file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return -1;
  }
  int ok = write(&f, arg);
  ok = ok && std::fflush(f.file) == 0 && fsync(fileno(f.file)) == 0;
  if (length != nullptr) *length = ok ? f.tell() : 0;
  const bool closed = f.Close() == 0;
  if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int why = errno;
    unlink(temp.c_str());
    errno = why;
    return 0;
  }
  return 1;
}

namespace {

struct SResultsFileKind {
  int32_t version;
  int32_t mode;
  SResultsBlockWriters solver;
};

int write_results_blocks(CFldFile* f, void* arg) {
  const auto* kind = static_cast<const SResultsFileKind*>(arg);
  return write_blocks(f, kind->version, kind->mode, kind->solver);
}

}  // namespace

int write_results_file(const std::string& path, int32_t version, int32_t mode, const SResultsBlockWriters* writers) {
  // A run that read no file has version 0, whose files every reader refuses
  // as obsolete: such a run writes the current version.
  if (version == 0) version = 2;
  if (path.empty() || version < 1 || version > 2 || mode < 1 || mode > 2) return 0;
  const double previous_iteration = a_arr[a_slot::kIteration];
  a_arr[a_slot::kIteration] = RunState.iteration;
  std::memcpy(&a_arr[a_slot::kCarriedPairCopy], &a_arr[a_slot::kCarriedPair], sizeof(double));
  a_arr[a_slot::kPhysicalTime] = RunState.time;
  a_arr[a_slot::kStepState] = RunState.run_counter;
  a_arr[a_slot::kTimeStep] = RunState.time_step;
  SResultsFileKind kind{version, mode, writers != nullptr ? *writers : SResultsBlockWriters{}};
  int64_t length = 0;
  const int written = write_fld_replacing(path, write_results_blocks, &kind, &length);
  a_arr[a_slot::kIteration] = previous_iteration;
  if (written < 0) {
    mesh_printf("\nUNABLE TO OPEN OUTPUT FILE\n");
    mesh_printf("\"%s\": %s\n", path.c_str(), std::strerror(errno));
    TerminalMessage(42);
    return 0;
  }
  if (written == 0) {
    mesh_printf("\nERROR IN WRITING FLD FILE\n");
    mesh_printf("\"%s\": %s\n", path.c_str(), errno != 0 ? std::strerror(errno) : "the file could not be completed");
    return 0;
  }
  keep_topology_of(path);
  mesh_printf("real FLD size=%.2f Mb\n", static_cast<double>(length) / 1048576.0);
  return 1;
}

namespace {

template <class T>
void forget_in_mesh_blocks(T** array) {
  if (MeshLoadBlocks.Owns(*array)) *array = nullptr;
}

// A brick tree whose bricks lie in the load blocks: what its bricks hold
// on the heap (cvs, partial data, structures, children arrays) is freed
// here, as the mesh's release would, since that release no longer reaches
// them once the bricks are forgotten.
void release_tree_in_blocks(BRICK* b) {
  if (b->next != nullptr) {
    for (int c = 0; c < 8; ++c) release_tree_in_blocks(&b->next[c]);
    if (MeshLoadBlocks.Owns(b->next)) b->next = nullptr;
    else m_free(&b->next);
  }
  free_brick_cvs(b);
  b->free_md();
  if (MeshLoadBlocks.Owns(b->mb.structure())) b->mb.set_index(-2);
  else brickstruct_release_slot(&b->mb, -2);
}

// Forgets every record, list and array of the mesh that the mesh's load
// blocks hold (bricks, cut cells' structures and reference faces
// included), so that the release of the topology, the structures and the
// mesh frees only what lies on the heap; then frees the blocks. A
// reference-face set in the blocks has its records' arrays there too.
void release_mesh_blocks() {
  if (MeshLoadBlocks.Bytes() == 0) return;
  if (BaseBricks != nullptr) {
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      if (MeshLoadBlocks.Owns(b->mb.structure())) b->mb.set_index(-2);
      for (int i = 0; i < b->n_cv && b->cv != nullptr; ++i) {
        CV& cv = b->cv[i];
        if (MeshLoadBlocks.Owns(cv.fa)) cv.fa = nullptr;
        if (MeshLoadBlocks.Owns(cv.fw)) cv.fw = nullptr;
      }
      if (MeshLoadBlocks.Owns(b->cv)) {
        // The cvs go with the block: their values first.
        for (int i = 0; i < b->n_cv; ++i) forget_values(&b->cv[i]);
        b->cv = nullptr;
        b->n_cv = 0;
        b->n_fluid = 0;
      }
    }
  }
  if (BaseBricks != nullptr && MeshLoadBlocks.Owns(BaseBricks)) {
    for (int64_t b = 0; b < base_brick_count(); ++b) release_tree_in_blocks(&BaseBricks[b]);
    BaseBricks = nullptr;
  }
  for (int32_t f = 0; f < nFw_total && Fw_total != nullptr; ++f) {
    if (MeshLoadBlocks.Owns(Fw_total[f].nb_fw)) Fw_total[f].nb_fw = nullptr;
  }
  forget_in_mesh_blocks(&Fw_total);
  forget_in_mesh_blocks(&Sedg_fw);
  forget_in_mesh_blocks(&Ntyp_fw);
  forget_in_mesh_blocks(&PartCvFluid);
  forget_in_mesh_blocks(&PartCvSolid);
  for (SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    forget_in_mesh_blocks(&set->faces);
    for (double*& area : set->area) forget_in_mesh_blocks(&area);
  }
  for (SRefFacesSet* set : {&RefFacesData, &RefFacesData_Rad}) {
    if (!MeshLoadBlocks.Owns(set->items)) continue;
    set->items = nullptr;
    set->count = 0;
  }
  MeshLoadBlocks.Release();
}

}  // namespace

void free_results_data() {
  free_face_params();
  m_free(&SubdomainSettings);
  for (double*& d : depository_arrays) m_free(&d);
  for (int32_t i = 0; i < ItemArrays.count && ItemArrays.values != nullptr; ++i) m_free(&ItemArrays.values[i]);
  m_free(&ItemArrays.values);
  m_free(&ItemArrays.n);
  ItemArrays.count = 0;
  m_free(&cv_triples);
  m_free(&frw_floats);
  m_free(&Vol_porous);
  m_free(&Norm_porous);
  m_free(&has_porous_direction);
  free_subdomain_records();
  m_free(&refinement_table);
  refinement_rows = 0;
  m_free(&records141);
  records141_count = 0;
  m_free(&wall_dist);
  m_free(&Porosity);
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid + nCV_solid; ++i) {
    if (CV_arr[i] != nullptr) forget_values(CV_arr[i]);
  }
  ValueLoadBlocks.Release();
}

void free_solver_data() {
  free_results_data();
  forget_held_out_sets();
  release_mesh_blocks();
  free_topology_extras();
  m_free(&RR_cpt);
  brickstruct_release_all();
  release_structure_blocks();
  free_mesh();
  xsl.Clear();
  free_geometries_table();
  clear_stored_mesh();
}

namespace {

// The coordinate stack: block 115, else 117, else 121.
int read_coordinate_stack(CFldFile* f, int32_t version) {
  if (f->FindBlock(115)) return ReadXStack115(f, version);
  if (f->FindBlock(117)) return ReadXStack117(f, version, 0);
  return xsl.Load(f, version);
}

// The blocks of the calculation's values on the mesh held: subdomains and
// cv values (results files only), face parameters, identities, tables.
int read_result_blocks(CFldFile* f, int32_t mode) {
  if (mode == 2) {
    if (!ReadSubdomainMembers(f) && !alloc_subdomain_records(nCV_fluid > 0, nCV_solid > 0)) return 0;
    ReadSubdomainSettings(f);
    // Values that are there but cannot be read fail the read.
    if (!ReadCvValues(f) && f->FindBlock(108)) return 0;
  }
  ReadFaceParams(f);
  ReadModelGuids(f);
  ReadRefinementTable(f);
  ReadWallDistance(f, 0);
  ReadPorosity(f);
  if (mode == 2) ReadBlock141(f);
  return 1;
}

int read_blocks(CFldFile* f, int32_t version, int32_t mode) {
  ReadSettings(f, mode);
  if (mode == 2) ReadRunState(f, 0);
  if (!read_coordinate_stack(f, version)) return 0;
  if (!ReadBlock304(f) && !fix_geometry_kinds()) return 0;
  if (!ReadTopology(f)) return 0;
  copy_domain_bounds();  // the base planes exist now
  ReadCellLevels(f);
  ReadTopology411(f);
  ReadTopology413(f);
  return read_result_blocks(f, mode);
}

// A file of an older release: its mesh, converted, then its values, which
// the older reader takes from the file by its path.
int read_older_file(CFldFile* f, const std::string& path, int32_t version, int32_t mode) {
  constexpr int32_t kMeshLayout = 0;  // the layout of release 2004 and later
  // The run must be able to take the older values before its mesh is given up.
  OldConversion = SOldConversion{};
  if (!read_old_value_counts(f) || !old_values_fit_run()) return 0;
  // The run state of a calculation: its time, its integers (the fifth one
  // too, as a converted file keeps it) and whether radiation was on.
  const SRunState held = RunState;
  if (mode == 2) ReadRunState(f, 1);
  if (!ReadOldMesh(f, version, kMeshLayout)) {
    if (!OldConversion.values_started) RunState = held;  // a refused file leaves the run state too
    return 0;
  }
  OldConversion.values_started = true;
  if (!ReadOldValues(path)) return 0;
  // The wall distances the older file kept, when it kept one per fluid cv
  // of the converted mesh.
  m_free(&wall_dist);
  OldConversion.wall_distances = ReadWallDistance(f, 1) == 1;
  // The cvs hold their values now.
  std::vector<double>().swap(OldConversion.cell_values);
  std::vector<int64_t>().swap(OldConversion.cell_offset);
  return 1;
}

// The values of a results file on the mesh held, which the file shares.
int read_values_only(CFldFile* f) {
  ReadSettings(f, 2);
  ReadRunState(f, 0);
  return read_result_blocks(f, 2);
}

// The compressed blocks a whole read takes after the coordinate stack, in
// the order it takes them: {id, bytes of the payload before the stream}.
// A thread inflates them while this one reads the stack and builds the
// mesh; the stack itself is inflated here, being wanted at once. Not
// among them: the blocks read in steps, whose inflate is cheap beside the
// fresh pages a whole copy of them would take (the brick structures, the
// partial cvs, the cut faces' edges; b_io_bcf_mesh.cpp).
const std::vector<std::pair<int32_t, int32_t>> kStreamsAfterTheStack = {
    {400, 0}, {406, 0}, {405, 0}, {401, 0}, {402, 0}, {409, 0},
    {404, 0}, {412, 0}, {411, 0}, {413, 0}, {108, 4}, {313, 0}};

// Reads the whole file, or (values_only) the values of a results file on
// the mesh held; what it replaces is freed first and again on failure.
int read_fld(const std::string& path, bool values_only) {
  CFldFile f;
  if (!f.Open(path.c_str(), "rb")) {
    mesh_printf("\nUNABLE TO OPEN FLD FILE\n");
    TerminalMessage(kMessageCannotOpenFld);
    return 0;
  }
  const int16_t code = f.ReadFormatCode();
  // Version 0 (codes 1 and 2) is obsolete and refused like an unknown code.
  if (code < 3 || code >= 7) {
    mesh_printf("Unknown format of FLD file\n");
    f.Close();
    return 0;
  }
  const int32_t mode = 2 - (code % 2);
  const int32_t version = (code - 1) / 2;
  if (values_only && mode != 2) {
    f.Close();
    return 0;
  }
  // Blocks are found by walking the chain, so a cut or damaged chain would
  // read as a file that merely lacks its later blocks.
  const bool whole = f.ChainIsWhole();
  if (!whole) mesh_printf("ERROR: %s(%d): the block chain of the FLD file is damaged\n", kModule, __LINE__);
  // A file of an older release holds the older brick tree in place of the
  // topology blocks. Its mesh can only be read whole; the older reader
  // keeps what is held until the file proved readable.
  const bool tree = f.FindBlock(400), older_tree = !tree && f.FindBlock(103);
  if (!values_only && whole && !tree && !older_tree) {
    mesh_printf("ERROR: %s(%d): the FLD file holds no brick tree\n", kModule, __LINE__);
  }
  // A file that cannot be a mesh is refused before anything held is released.
  if ((!values_only && (!whole || (!tree && !older_tree))) || (values_only && older_tree)) {
    f.Close();
    mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
    return 0;
  }
  const bool older = older_tree;
  void (*release)() = values_only ? free_results_data : free_solver_data;
  if (!older) {
    release();
    OldConversion = SOldConversion{};
  }
  if (!older && !values_only) f.InflateAhead(kStreamsAfterTheStack);
  int ok = 0;
  const int64_t refused = zstream_refused_count();
  try {
    ok = whole && (older ? read_older_file(&f, path, version, mode) : values_only ? read_values_only(&f)
                                                                   : read_blocks(&f, version, mode));
  } catch (int) {
    ok = 0;  // a misused compressed stream
  }
  stream_close2();
  f.Close();
  if (older && !ok) {
    // The older reader released what it replaced; a file it refused
    // before that leaves the held mesh.
    if (OldConversion.values_started) free_solver_data();
    mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
    return 0;
  }
  // A block whose compressed data is damaged is not a block the file lacks.
  if (ok && zstream_refused_count() != refused) {
    mesh_printf("ERROR: %s(%d): a compressed block of the FLD file is damaged\n", kModule, __LINE__);
    ok = 0;
  }
  if (!ok) {
    mesh_printf("ERROR: %s(%d): failed to load FLD file\n", kModule, __LINE__);
    release();
    return 0;
  }
  int32_t c[5];
  cell_counts(c);
  if (mode == 2) {
    init_model_constants(a_arr);
    RunState.run_counter = stored_int(a_arr[a_slot::kStepState]);
  }
  if (RunState.ints[3] == 0) RunState.ints[3] = c[0];  // the cells this run uses
  mesh_printf("Cells: Total=%d,  Gas=%d,  Solid=%d, Partial+Irregular=%d / Irregular=%d\n", c[0], c[1], c[2], c[4], c[3]);
  mesh_printf("\nIT   : %d  \n", RunState.iteration);
  return 1;
}

}  // namespace

int read_results_file(const std::string& path) { return read_fld(path, false); }

int read_results_values(const std::string& path) { return read_fld(path, true); }

void b_io_2005_reset() {
  free_solver_data();
  forget_kept_topology();
  std::memset(a_arr, 0, sizeof a_arr);
  std::memset(I_arr, 0, sizeof I_arr);
  std::memset(solution_identity, 0, 16);
  std::memset(mesh_identity, 0, 16);
  RunState = SRunState{};
  HeaderModel = SHeaderModel{};
  byte_map_clear();
  mesh_reset();
}
