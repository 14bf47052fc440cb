// The model geometry database and the per-geometry copies of brick cuts.
#include "common/mesh/3d_sw_mgeo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/substance.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_terminal.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/win/uuid.h"

int32_t run_mode_flag = 0;
int32_t last_geometry_component = -1;

namespace {

const char kModule[] = "3d_sw_mgeo";
const char kRule[] = "/-----------------------------------------------------------/\n";

IGeometryDB* g_database = nullptr;  // one reference held
IQVProject* g_project = nullptr;    // the project of the running initialisation, not held
geometry_swap_fn g_swapper = nullptr;

// The low byte of each character, at most 1023 of them.
std::string narrow_name(const std::wstring& name) {
  std::string out;
  for (size_t i = 0; i < name.size() && i < 1023; ++i) out.push_back(static_cast<char>(name[i] & 0xFF));
  return out;
}

// The faces database's file name: the model document's name with the
// extension "fbd".
std::string faces_db_name() {
  std::wstring path;
  if (g_project == nullptr || FAILED(g_project->GetDocumentPath(&path))) return {};
  const size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return narrow_name(name + L".fbd");
}

void hold_database(IGeometryDB* database) {
  if (g_database != nullptr) g_database->Release();
  g_database = database;
}

const char* kind_word(int32_t type) {
  switch (type) {
    case 0: return "Fluid";
    case 1: return "Solid";
    case 2: return "Void";
    case 3: return "TransparentSolid";
    default: return nullptr;
  }
}

void release_entry_bodies(SGeomEntry& entry) {
  for (int32_t b = 0; b < entry.body_count && entry.bodies != nullptr; ++b) {
    if (entry.bodies[b] != nullptr) static_cast<IUnknown*>(entry.bodies[b])->Release();
  }
  std::free(entry.bodies);
  entry.bodies = nullptr;
  entry.body_count = 0;
}

// Grows the table to m slots, keeping every slot's x-stack tables.
int grow_geometry_table(int32_t m) {
  if (m > GEOM_MAX_COUNT) return 0;
  auto* grown = static_cast<SGeomEntry*>(m_calloc(static_cast<uint32_t>(m), sizeof(SGeomEntry),
                                                 mem__3d_sw_mgeo__Geometries_pGeom));
  if (grown == nullptr) return 0;
  init_geometry_entries(grown, m);
  for (int32_t g = 0; g < Geometries.count; ++g) {
    for (int a = 0; a < 3; ++a) {
      grown[g].dense[a] = Geometries.pGeom[g].dense[a];
      grown[g].sparse[a] = Geometries.pGeom[g].sparse[a];
    }
    release_entry_bodies(Geometries.pGeom[g]);  // read again by the caller
  }
  m_free(&Geometries.pGeom);
  Geometries.pGeom = grown;
  Geometries.count = m;
  return 1;
}

void store_entry_bodies(SGeomEntry& entry, const SGeometryRecord& record) {
  release_entry_bodies(entry);
  const size_t n = record.bodies.size();
  if (n == 0) return;
  entry.bodies = static_cast<void**>(std::calloc(n, sizeof(void*)));
  if (entry.bodies == nullptr) return;
  for (size_t b = 0; b < n; ++b) {
    void* body = nullptr;
    if (record.bodies[b] != nullptr) record.bodies[b]->QueryInterface(IID_IHostBody, &body);
    entry.bodies[b] = body;
  }
  entry.body_count = static_cast<int32_t>(n);
}

void write_entry_name(SGeomEntry& entry, int32_t i, int32_t type, const std::string& host_name) {
  const char* word = kind_word(type);
  if (word != nullptr) std::snprintf(entry.name, sizeof entry.name, "%s.%d.%s", word, i, host_name.c_str());
  else std::snprintf(entry.name, sizeof entry.name, "Undefinite.%d", i);
}

void triangulate_slot(int32_t i, IGeometryDB* database, SGeometryRecord& record) {
  if (GeometrySet.items == nullptr || i >= GeometrySet.count) return;
  CGeometryTriangles& item = GeometrySet.items[i];
  try {
    item.Init(database, &record.faces, &record.referenceFaces, record.triangleCount, record.referenceTriangleCount);
  } catch (const CStrCaseException&) {
    mesh_printf("ERROR: %s(%d): triangulation of geometry %d failed\n", kModule, __LINE__, i);
  }
  item.m_Tolerance = record.tolerance;
}

// Logs and stores geometry i of `number` (slots m).
void read_one_geometry(IQVProject* project, IGeometryDB* database, int32_t i, int32_t m, int32_t number) {
  Geometries.current = i;
  const bool is_last = i >= m;
  mesh_printf(is_last ? "Last Geometry:\n" : "Geometry(%d):\n", i);
  SGeometryRecord record;
  if (FAILED(database->GetGeometry(i, &record))) {
    mesh_printf("\tERROR!\n");
    ReleaseGeometryRecord(record);
    return;
  }
  std::wstring display;
  if (project != nullptr) project->GetGeometryName(qv::guid_to_string(record.id), &display);
  const std::string name = narrow_name(display);
  const char* word = kind_word(record.kind);
  if (word != nullptr) mesh_printf("\t%s.%s.\n", word, name.c_str());
  else mesh_printf("\tWARNING! Undefinite.\n");
  if (!is_last) {
    SGeomEntry& entry = Geometries.pGeom[i];
    write_entry_name(entry, i, record.kind, name);
    entry.type = record.kind;
    std::memcpy(entry.id, &record.id, sizeof entry.id);
    std::memcpy(entry.material, &record.material, sizeof entry.material);
    if (record.hasBodies != 0) {
      const size_t n = record.bodies.size();
      if (n == 1) mesh_printf("\t1 Body.\n");
      else mesh_printf("\t%d Bodies.\n", static_cast<int32_t>(n));
      store_entry_bodies(entry, record);
      mesh_printf("\tTolerance=%g.\n", record.tolerance);
      triangulate_slot(i, database, record);
    } else {
      mesh_printf("\t0 Bodies.\n");
      release_entry_bodies(entry);
    }
  } else if (number >= 2) {
    std::memcpy(Geometries.last_id, &record.id, sizeof Geometries.last_id);
    std::memcpy(Geometries.last_material, &record.material, sizeof Geometries.last_material);
    Geometries.last_type = record.kind;
  }
  ReleaseGeometryRecord(record);
}

IGeometryDB* database_for_mode(IQVProject* project, int mode) {
  if (mode == 0) {
    IGeometryDB* database = nullptr;
    int32_t reserved = 0;
    if (project == nullptr || FAILED(project->GetGeometryDatabase(&database, &reserved)) || database == nullptr)
      return nullptr;
    hold_database(database);
    return database;
  }
  if (mode == 1) {
    IGeometryDB* database = load_geometry_db(project);
    hold_database(database);
    return database;
  }
  return g_database;
}

// Prepares the table for m slots as the mode asks.
int size_geometry_table(int mode, int32_t m) {
  if (mode == 0) {
    release_geometry_bodies();
    return alloc_geometries(m, mem__3d_sw_mgeo__Geometries_pGeom);
  }
  if (m > Geometries.count) return grow_geometry_table(m);
  return 1;
}

// Stores kind, cut record and mr list of the brick into copy g.
void store_brick_copy(BRICK* brick, int32_t g) {
  MD_COPY& copy = brick->md->cp[g];
  copy.state = brick->state;
  copy.ctd = brick->md->ctd;
  copy.mr = brick->md->mr;
}

void load_brick_copy(BRICK* brick, int32_t g) {
  const MD_COPY& copy = brick->md->cp[g];
  brick->state = copy.state;
  brick->md->ctd = copy.ctd;
  brick->md->mr = copy.mr;
  brick->md->gi = g;
}

void switch_copies(BRICK* brick, int32_t g) {
  if (brick->md->gi == g) return;
  store_brick_copy(brick, brick->md->gi);
  load_brick_copy(brick, g);
}

// Hands the brick the zeroed array `copies` of one copy per geometry, with
// its records in copy g.
void set_up_copies(BRICK* brick, int32_t g, MD_COPY* copies) {
  const int32_t n = Geometries.count;
  brick->md->cp = copies;
  brick->md->cp_count = static_cast<uint8_t>(n);
  for (int32_t c = 0; c < n; ++c) brick->md->cp[c].state = BRICK_TO_COMPUTE;
  // The brick's records go to copy g alone: handing them to copy gi as well
  // would leave two owners of one cut record.
  brick->md->gi = g;
  store_brick_copy(brick, g);
}

int make_brick_copies(BRICK* brick, int32_t g) {
  MD_COPY* copies = md_copies_take(Geometries.count);
  if (copies == nullptr) return 0;
  set_up_copies(brick, g, copies);
  return 1;
}

int switch_leaf_with_copies(BRICK* brick, void* arg) {
  if (brick->md != nullptr && brick->md->cp != nullptr) switch_copies(brick, *static_cast<int32_t*>(arg));
  return 1;
}

int ensure_leaf(BRICK* brick, void* arg) {
  ensure_brick_geometry(brick, *static_cast<int32_t*>(arg));
  return 1;
}

int set_leaf_kind(BRICK* brick, void* arg) {
  if (brick->md == nullptr || brick->md->cp == nullptr)
    brick->state = static_cast<int8_t>(get_brick_geometry_kind(brick, *static_cast<int32_t*>(arg)));
  return 1;
}

int count_leaf(BRICK* brick, void* arg) {
  SGeomEntry* entry = static_cast<SGeomEntry*>(arg);
  if (brick->state == BRICK_SOLID) ++entry->solid;
  else if (brick->state == BRICK_FLUID) ++entry->fluid;
  else {
    ++entry->partial;
    if (brick->state == BRICK_IRREGULAR) ++entry->bad;
  }
  return 1;
}

// ---- the cells of a geometry's own bodies ----
// A brick's state in geometry g tells whether it lies in the space that
// the geometries 0..g claim together: that is how the mesh merges them (a
// brick fluid in g is fluid in every later geometry). Geometry g's own
// bodies are that space less the space of 0..g-1, so its cells are counted
// from its state and the state before it. A brick cut in both lies across
// the bodies only when the two cuts differ as the multi-CV merge tells
// them apart (more than one side fraction changed).
struct SLeafState {
  int8_t state = BRICK_SOLID;
  const MR_LIST* mr = nullptr;
};

SLeafState leaf_state(const BRICK* brick, int32_t g) {
  const MD* md = brick->md;
  if (md == nullptr) return {brick->state, nullptr};
  if (md->cp == nullptr || md->gi == g || g >= md->cp_count) return {brick->state, md->mr};
  return {md->cp[g].state, md->cp[g].mr};
}

bool is_cut(const SLeafState& s) { return s.state != BRICK_SOLID && s.state != BRICK_FLUID; }

bool cuts_differ(const SLeafState& a, const SLeafState& b) {
  if (a.mr == nullptr || b.mr == nullptr || a.mr->count <= 0 || b.mr->count <= 0) return a.mr != b.mr;
  int sides = 0;
  for (int s = 0; s < 6; ++s)
    sides += std::fabs(a.mr->items[0].side[s] - b.mr->items[0].side[s]) > MULTI_CV_SIDE_TOL ? 1 : 0;
  return sides > 1;
}

struct SBodyCount {
  SGeomEntry* entry;
  int32_t g;
};

// The leaf by geometry g's bodies: inside a fluid geometry's bodies it is
// fluid, inside a solid's solid, and outside them the other.
int count_body_leaf(BRICK* brick, void* arg) {
  const SBodyCount* c = static_cast<const SBodyCount*>(arg);
  const SLeafState before = leaf_state(brick, c->g - 1), at = leaf_state(brick, c->g);
  const bool fluid = c->entry->type == 0;
  const bool outside = before.state == BRICK_FLUID || at.state == BRICK_SOLID ||
                       (is_cut(before) && is_cut(at) && !cuts_differ(before, at));
  if (outside) {
    ++(fluid ? c->entry->solid : c->entry->fluid);
  } else if (before.state == BRICK_SOLID && at.state == BRICK_FLUID) {
    ++(fluid ? c->entry->fluid : c->entry->solid);
  } else {
    ++c->entry->partial;
    if (before.state == BRICK_IRREGULAR || at.state == BRICK_IRREGULAR) ++c->entry->bad;
  }
  return 1;
}

}  // namespace

IGeometryDB* load_geometry_db(IQVProject* project) {
  if (project == nullptr) return nullptr;
  mesh_printf("\nGeometry database loading ...");
  IGeometryDB* database = nullptr;
  int32_t reserved = 0;
  if (FAILED(project->GetGeometryDatabase(&database, &reserved)) || database == nullptr) return nullptr;
  mesh_printf("OK\n");
  return database;
}

IGeometryDB* geometry_database() { return g_database; }

int init_geometries(IQVProject* project, int mode) {
  mesh_printf("%s", kRule);
  mesh_printf("Geometries initialization:\n");
  IGeometryDB* database = database_for_mode(project, mode);
  if (database == nullptr) return 0;
  if (FAILED(database->Initialize(Terminal.GetMonitor(), static_cast<int16_t>(run_mode_flag != 0)))) return 0;
  int32_t number = 0;
  if (FAILED(database->GetGeometryCount(&number)) || number < 1) return 0;
  mesh_printf("Number of geometries: %d\n", number);
  const int32_t m = number - 1 < 1 ? 1 : number - 1;
  if (m > GEOM_MAX_COUNT) {
    mesh_printf("ERROR: %s(%d): %d geometries; a mesh holds at most %d\n", kModule, __LINE__, m, GEOM_MAX_COUNT);
    return 0;
  }
  if (!size_geometry_table(mode, m)) {
    mesh_printf("ERROR: %s(%d): memory allocation\n", kModule, __LINE__);
    return 0;
  }
  GeometrySet.Alloc(m);
  for (int32_t i = 0; i < number; ++i) read_one_geometry(project, database, i, m, number);
  Geometries.current = 0;
  if (number == 1) {
    Geometries.last_type = 1;
    mesh_printf("Last Geometry:\n");
    mesh_printf("\tSolid.\n");
  }
  if (mode == 0) {
    g_project = project;
    SaveGeometryDB(database);
    g_project = nullptr;
  }
  mesh_printf("%s\n", kRule);
  return 1;
}

int SaveGeometryDB(IGeometryDB* database) {
  int16_t changed = 0;
  if (database == nullptr || FAILED(database->NeedsSerializing(&changed)) || changed == 0) return 1;
  mesh_printf("\nFacesDB serialize (%s)...", faces_db_name().c_str());
  int16_t ok = 0;
  if (FAILED(database->Serialize(1, &ok)) || ok == 0) {
    mesh_printf("\nTest_Name: WARNING: SaveGeometryDB. %s, %s(%d)\n", "/Serialization of faces database failed/",
                kModule, 115);
    return 0;
  }
  mesh_printf("OK.\n");
  return 1;
}

namespace {

// The material identifier of the table's record for host geometry i of
// `number`, when i has a record and the ids agree; else null.
uint8_t* material_of_host_geometry(int32_t i, int32_t number, const GUID& id) {
  if (i < Geometries.count && Geometries.pGeom != nullptr) {
    SGeomEntry& entry = Geometries.pGeom[i];
    return std::memcmp(entry.id, &id, sizeof entry.id) == 0 ? entry.material : nullptr;
  }
  const bool last = number >= 2 && i == number - 1;
  return last && std::memcmp(Geometries.last_id, &id, sizeof Geometries.last_id) == 0 ? Geometries.last_material
                                                                                     : nullptr;
}

// The SSubst index of a material identifier, or -1 (a null identifier
// never matches: it names no material).
int32_t solid_index_of(const uint8_t material[16]) {
  static const uint8_t kNone[16] = {};
  if (SSubst == nullptr || std::memcmp(material, kNone, sizeof kNone) == 0) return -1;
  for (int32_t s = 0; s < nSSubst; ++s)
    if (std::memcmp(SSubst[s].id, material, sizeof SSubst[s].id) == 0) return s;
  return -1;
}

}  // namespace

int read_geometry_materials(IQVProject* project) {
  IGeometryDB* database = nullptr;
  int32_t reserved = 0;
  if (project == nullptr || FAILED(project->GetGeometryDatabase(&database, &reserved)) || database == nullptr)
    return 0;
  int32_t number = 0;
  const bool counted = SUCCEEDED(database->GetGeometryCount(&number));
  for (int32_t i = 0; counted && i < number; ++i) {
    SGeometryRecord record;
    if (SUCCEEDED(database->GetGeometry(i, &record))) {
      uint8_t* material = material_of_host_geometry(i, number, record.id);
      if (material != nullptr) std::memcpy(material, &record.material, 16);
    }
    ReleaseGeometryRecord(record);
  }
  database->Release();
  return counted ? 1 : 0;
}

void resolve_body_solids() {
  for (int32_t g = 0; g < Geometries.count && Geometries.pGeom != nullptr; ++g) {
    SGeomEntry& entry = Geometries.pGeom[g];
    entry.solid_material = solid_index_of(entry.material);
  }
  Geometries.last_solid_material = solid_index_of(Geometries.last_material);
}

void set_geometry_swapper(geometry_swap_fn swapper) { g_swapper = swapper; }

SGeomEntry* select_geometry(int32_t g) {
  if (g < 0 || g >= Geometries.count) return nullptr;
  if (g_swapper != nullptr && !g_swapper(g)) return nullptr;
  xsl_activate_geometry(g);
  return geometry_entry(g);
}

int select_brick_geometry(BRICK* brick, int32_t g) {
  if (select_geometry(g) == nullptr) Geometries.current = g;
  return switch_brick_geometry(brick, g);
}

int switch_brick_geometry(BRICK* brick, int32_t g) {
  Geometries.current = g;
  if (!brick->is_leaf()) return 1;
  if (brick->md == nullptr && brick->new_md() == nullptr) return 0;
  if (brick->md->cp == nullptr) return Geometries.count == 1 ? 1 : 0;
  if (g >= 0 && g < brick->md->cp_count) switch_copies(brick, g);
  return 1;
}

void ensure_brick_geometry(BRICK* brick, int32_t g) {
  if (Geometries.count == 1 && g != 0) {
    mesh_printf("Error in %s(%d)\n", kModule, 697);
    return;
  }
  if (g < 0 || g >= Geometries.count) return;
  select_geometry(g);
  Geometries.current = g;
  if (!brick->is_leaf()) return;
  if (brick->md == nullptr && brick->new_md() == nullptr) return;
  if (brick->md->cp == nullptr && !make_brick_copies(brick, g)) return;
  switch_copies(brick, g);
}

int switch_mesh_geometry(int32_t g) {
  select_geometry(g);
  Geometries.current = g;
  scan_mesh(switch_leaf_with_copies, &g, SCAN_LEAVES);
  return 1;
}

namespace {

int release_leaf_copies(BRICK* brick, void*) {
  MD* md = brick->md;
  if (md == nullptr || md->cp == nullptr) return 1;
  for (int i = 0; i < md->cp_count; ++i) {
    if (md->cp[i].ctd != md->ctd) free_ctd(md->cp[i].ctd);
    if (md->cp[i].mr != md->mr) free_mr_list(&md->cp[i].mr);
  }
  md_copies_give(&md->cp, md->cp_count);
  md->cp_count = 0;
  return 1;
}

}  // namespace

void release_inactive_geometry_copies() { scan_mesh(release_leaf_copies, nullptr, SCAN_LEAVES); }

int switch_mesh_bricks(int32_t g) {
  scan_mesh(switch_leaf_with_copies, &g, SCAN_LEAVES);
  Geometries.current = g;
  return 1;
}

namespace {

// The mesh-wide ensure takes its leaves in blocks of this many, gathered
// as the walk goes: the block's arrays stay small heap blocks. (A list of
// every leaf would be mapped apart and given back, and the heap would then
// keep larger blocks for itself: the peak at 1.3 M cells rose by 25 MB.)
constexpr size_t kEnsureBlock = 8192;

// ensure_brick_geometry of a leaf whose records were taken ahead: `md` (or
// null when the leaf has its record) and `copies` (or null when it has its
// array) are cleared here, as a single take clears them.
void ensure_leaf_with(BRICK* brick, int32_t g, MD* md, MD_COPY* copies) {
  if (md != nullptr) {
    std::memset(md, 0, sizeof *md);
    brick->md = md;
  }
  if (copies != nullptr) {
    std::memset(copies, 0, sizeof *copies * static_cast<size_t>(Geometries.count));
    set_up_copies(brick, g, copies);
  }
  switch_copies(brick, g);
}

// A block of leaves: their records are taken on the calling thread in leaf
// order, so every leaf gets the records the walk in order gives it, and
// the threads clear and fill them, a leaf each (the first touch of the
// records' pages is most of the walk's time). False when memory ran out
// for the block's records (nothing taken then).
bool ensure_block(const std::vector<BRICK*>& leaves, int32_t g) {
  const size_t n = leaves.size();
  std::vector<int32_t> md_at(n, -1), copies_at(n, -1);
  int32_t mds = 0, copies = 0;
  for (size_t i = 0; i < n; ++i) {
    const BRICK* b = leaves[i];
    if (!b->is_leaf()) continue;
    if (b->md == nullptr) md_at[i] = mds++;
    if (b->md == nullptr || b->md->cp == nullptr) copies_at[i] = copies++;
  }
  std::vector<MD*> md_records(static_cast<size_t>(mds));
  std::vector<MD_COPY*> copy_records(static_cast<size_t>(copies));
  if (!md_take_many(md_records.size(), md_records.data())) return false;
  if (!md_copies_take_many(Geometries.count, copy_records.size(), copy_records.data())) {
    md_give_many(md_records.size(), md_records.data());
    return false;
  }
  parallel_items(static_cast<int64_t>(n), [&](int64_t item) {
    const size_t i = static_cast<size_t>(item);
    BRICK* b = leaves[i];
    if (!b->is_leaf()) return;
    ensure_leaf_with(b, g, md_at[i] >= 0 ? md_records[static_cast<size_t>(md_at[i])] : nullptr,
                     copies_at[i] >= 0 ? copy_records[static_cast<size_t>(copies_at[i])] : nullptr);
  });
  return true;
}

struct SEnsureWalk {
  int32_t g;
  std::vector<BRICK*> block;
  bool selected = false;
  bool in_order = false;  // memory ran out: the walk in order does what it can
};

void ensure_gathered(SEnsureWalk* walk) {
  if (!walk->in_order && !walk->block.empty() && !ensure_block(walk->block, walk->g)) {
    walk->in_order = true;
    for (BRICK* b : walk->block) ensure_brick_geometry(b, walk->g);
  }
  walk->block.clear();
}

int gather_leaf(BRICK* brick, void* arg) {
  SEnsureWalk* walk = static_cast<SEnsureWalk*>(arg);
  if (!walk->selected) {
    select_geometry(walk->g);
    Geometries.current = walk->g;
    walk->selected = true;
  }
  if (walk->in_order) {
    ensure_brick_geometry(brick, walk->g);
    return 1;
  }
  walk->block.push_back(brick);
  if (walk->block.size() == kEnsureBlock) ensure_gathered(walk);
  return 1;
}

// ensure_mesh_geometry with the leaves set up on the pool's threads in
// blocks. False when the walk in order is to do it: one thread, a geometry
// the walk refuses or a swapper that sees every switch.
bool ensure_leaves_in_blocks(int32_t g) {
  if (solver_threads() <= 1 || g_swapper != nullptr || g < 0 || g >= Geometries.count) return false;
  SEnsureWalk walk{g, {}};
  walk.block.reserve(kEnsureBlock);
  scan_mesh(gather_leaf, &walk, SCAN_LEAVES);
  ensure_gathered(&walk);
  return true;
}

}  // namespace

void ensure_mesh_geometry(int32_t g) {
  if (!ensure_leaves_in_blocks(g)) scan_mesh(ensure_leaf, &g, SCAN_LEAVES);
}

int32_t get_brick_geometry_kind(const BRICK* brick, int32_t g) {
  // The reference-faces module keeps the geometry a cut was made for; a
  // brick without that record lies wholly in its own geometry gi.
  const int32_t gi = brick->md != nullptr ? brick->md->gi : 0;
  return g < gi ? BRICK_SOLID : BRICK_FLUID;
}

void set_mesh_geometry_kinds(int32_t g) {
  if (Geometries.count > 1) scan_mesh(set_leaf_kind, &g, SCAN_LEAVES);
}

namespace {

// The point a line of the stack is cast through: (u, v) on the axes after
// `a`, the stack's start on `a`.
void line_point(int a, int32_t u, int32_t v, double point[3]) {
  const int j = (a + 1) % 3, l = (a + 2) % 3;
  point[a] = xsl.H[a][0];
  point[j] = xsl.H[j][u];
  point[l] = xsl.H[l][v];
}

bool cast_line_in_order(int32_t g, int a, const int32_t idx[3], int32_t* cast) {
  const int j = (a + 1) % 3, l = (a + 2) % 3;
  double point[3];
  line_point(a, idx[j], idx[l], point);
  xs* line = nullptr;
  if (RayAtPoint(point, a, &line, g) != 1) return false;
  if (cast != nullptr) ++*cast;
  if (line != nullptr) xsl_add_line(idx, a, line);
  return true;
}

bool cast_lines_in_order(int32_t g, int32_t* cast) {
  for (int a = 0; a < 3; ++a) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    for (int32_t u = 0; u < xsl.n[j]; ++u)
      for (int32_t v = 0; v < xsl.n[l]; ++v) {
        int32_t idx[3] = {0, 0, 0};
        idx[j] = u;
        idx[l] = v;
        if (xsl_find_line(idx, a) == nullptr && !cast_line_in_order(g, a, idx, cast)) return false;
      }
  }
  return true;
}

// Lines go through the casting in blocks of this many: their crossings are
// found on the pool's threads, then the lines are made and stored one after
// the other in the order of the loop in order.
constexpr size_t kRayBlock = 4096;
// Crossings a line may hand over from the threads; one with more is cast in order.
constexpr int32_t kHandedCrossings = 8;

// A line the stack holds already: it is not cast again.
constexpr int32_t kLineKnown = -1;

struct SLineCrossings {
  int32_t idx[3];
  int32_t kind;  // kLineKnown, kRayNoLine, kRayCrossings or kRayInOrder
  int32_t n;
  SRayCrossing crossings[kHandedCrossings];
};

// The block's first `count` lines: their crossings, or why they are cast in order.
void find_block_crossings(int a, SLineCrossings* block, size_t count) {
  const int j = (a + 1) % 3, l = (a + 2) % 3;
  parallel_items(static_cast<int64_t>(count), [&](int64_t item) {
    static thread_local CRayIntersector intersector;
    SLineCrossings& line = block[item];
    line.kind = kLineKnown;
    if (xsl_find_line(line.idx, a) != nullptr) return;
    double point[3];
    line_point(a, line.idx[j], line.idx[l], point);
    line.kind = RayCrossingsOnPlanes(&intersector, point, a);
    line.n = line.kind == kRayCrossings ? intersector.AcceptedCount() : 0;
    if (line.n > kHandedCrossings) line.kind = kRayInOrder;
    if (line.kind != kRayCrossings) return;
    for (int32_t i = 0; i < line.n; ++i) line.crossings[i] = intersector.Accepted(i);
  });
}

// The block's lines made and stored in block order.
bool store_block_lines(int32_t g, int a, const SLineCrossings* block, size_t count, int32_t* cast) {
  for (size_t k = 0; k < count; ++k) {
    const SLineCrossings& found = block[k];
    if (found.kind == kLineKnown) continue;
    if (found.kind == kRayInOrder) {
      if (!cast_line_in_order(g, a, found.idx, cast)) return false;
      continue;
    }
    xs* line = nullptr;
    if (found.kind == kRayCrossings) MakeCrossingLine(found.crossings, found.n, &line, g);
    if (cast != nullptr) ++*cast;
    if (line != nullptr) xsl_add_line(found.idx, a, line);
  }
  return true;
}

// Room in the row of the block's `row_lines` lines from `first` for every
// line that may get a ray. A line cast in order may get no ray: a row only
// such lines would fill is not made here, so that no row is left empty.
bool reserve_row_of(int a, const SLineCrossings* first, size_t row_lines) {
  int32_t found = 0, in_order = 0;
  for (size_t k = 0; k < row_lines; ++k) {
    found += first[k].kind == kRayCrossings && first[k].n > 0;
    in_order += first[k].kind == kRayInOrder;
  }
  return found == 0 || xsl.ReserveRow(a, first[0].idx[(a + 1) % 3], found + in_order);
}

// Room in each row the block's lines fill, made at once: the rows are not
// grown step by step as the lines are stored. The block holds whole rows,
// so a row is sized once. Once the stack has its table of rows for the
// axis (the first row made, in order, makes it), the rows are sized on the
// pool's threads, a row to a thread, so that the first touch of their fresh
// pages is not the run's thread's alone. A row's room depends on its own
// lines only, so the rows are the same on any thread count.
bool reserve_block_rows(int a, const SLineCrossings* block, size_t count, size_t row_lines) {
  const size_t rows = count / row_lines;
  size_t r = 0;
  for (; r < rows && (xsl.sparse == nullptr || xsl.sparse[a] == nullptr); ++r)
    if (!reserve_row_of(a, block + r * row_lines, row_lines)) return false;
  std::atomic<bool> reserved{true};
  parallel_loop(static_cast<int64_t>(rows - r), solver_threads(), 1, [&](int64_t i) {
    if (!reserve_row_of(a, block + (r + static_cast<size_t>(i)) * row_lines, row_lines)) reserved = false;
  });
  return reserved;
}

bool cast_block(int32_t g, int a, SLineCrossings* block, size_t* count, size_t row_lines, int32_t* cast) {
  find_block_crossings(a, block, *count);
  const bool stored =
      reserve_block_rows(a, block, *count, row_lines) && store_block_lines(g, a, block, *count, cast);
  *count = 0;
  return stored;
}

// The lines of the loop in order, made and stored in that order. The
// threads find which lines of a block the stack holds already before any
// is stored; the loop in order finds the same, since storing a line adds
// that line alone. A block takes whole rows: about kRayBlock lines, or one
// row when a row is longer.
bool cast_lines_in_blocks(int32_t g, int32_t* cast) {
  for (int a = 0; a < 3; ++a) {
    const int j = (a + 1) % 3, l = (a + 2) % 3;
    if (xsl.n[l] <= 0) continue;
    const size_t row_lines = static_cast<size_t>(xsl.n[l]);
    const size_t block_lines = std::max<size_t>(1, kRayBlock / row_lines) * row_lines;
    const std::unique_ptr<SLineCrossings[]> block(new SLineCrossings[block_lines]);
    size_t count = 0;
    for (int32_t u = 0; u < xsl.n[j]; ++u) {
      for (int32_t v = 0; v < xsl.n[l]; ++v) {
        int32_t* idx = block[count].idx;
        idx[a] = 0;
        idx[j] = u;
        idx[l] = v;
        ++count;
      }
      if (count == block_lines && !cast_block(g, a, block.get(), &count, row_lines, cast)) return false;
    }
    if (!cast_block(g, a, block.get(), &count, row_lines, cast)) return false;
  }
  return true;
}

bool cast_lines(int32_t g, int32_t* cast) {
  return solver_threads() > 1 ? cast_lines_in_blocks(g, cast) : cast_lines_in_order(g, cast);
}

}  // namespace

bool cast_geometry_rays(int32_t g, int32_t* cast) {
  xsl_activate_geometry(g);
  // With worker threads, a helper clears the rays' next block ahead of them.
  xs_blocks_ahead(g, solver_threads() > 1);
  const bool cast_all = cast_lines(g, cast);
  xs_blocks_ahead(g, false);
  return cast_all;
}

void count_geometry_cells(int32_t g) {
  SGeomEntry* entry = geometry_entry(g);
  if (entry == nullptr) return;
  entry->partial = entry->solid = entry->fluid = entry->bad = 0;
  if (g == 0) {
    scan_mesh(count_leaf, entry, SCAN_LEAVES);
    return;
  }
  SBodyCount count{entry, g};
  scan_mesh(count_body_leaf, &count, SCAN_LEAVES);
}

void print_geometry_cells(int32_t g) {
  const SGeomEntry* entry = geometry_entry(g);
  if (entry == nullptr) return;
  mesh_printf("Geometry %s\n", entry->name);
  mesh_printf("Total\t\t%d\nPartial\t%d\nFluid\t\t%d\nSolid\t\t%d\nBad\t\t%d\n", renumber_bricks(), entry->partial,
              entry->fluid, entry->solid, entry->bad);
}

void count_all_geometry_cells() {
  const int32_t current = Geometries.current;
  for (int32_t g = 0; g < Geometries.count; ++g) {
    switch_mesh_bricks(g);
    renumber_bricks();
    count_geometry_cells(g);
  }
  switch_mesh_bricks(current);
}

void keep_geometries(int32_t count) {
  if (count < 1 || count >= Geometries.count || Geometries.pGeom == nullptr) return;
  for (int32_t g = count; g < Geometries.count; ++g) {
    free_sparse_rows(g);
    free_dense_grids(g);
    release_entry_bodies(Geometries.pGeom[g]);
  }
  // The entries stay allocated: only the count shrinks.
  Geometries.count = count;
  if (Geometries.current >= count) Geometries.current = 0;
  xsl_activate_geometry(0);
}

void release_geometry_bodies() {
  for (int32_t g = 0; g < Geometries.count && Geometries.pGeom != nullptr; ++g)
    release_entry_bodies(Geometries.pGeom[g]);
}

void free_geometries() {
  release_geometry_bodies();
  free_geometries_table();
}

void release_geometry_database() { hold_database(nullptr); }

void geometry_db_reset() {
  release_geometry_bodies();
  hold_database(nullptr);
  g_swapper = nullptr;
  run_mode_flag = 0;
  last_geometry_component = -1;
}
