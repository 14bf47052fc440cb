// meshprobe: the developer's check of the mesh core on a project's model.
//   meshprobe PROJECT --base NX,NY,NZ --stage cut|anatomize|bcf [--topology] [--json]
// Builds a uniform base mesh over the project's computational domain, reads
// the geometry table from the host's geometry database, casts the rays of
// every geometry with the system's ray tools, runs the mesh core's stages
// up to the one named and prints the mesh core's own log, then a summary.
// The log and the summary count the cells of each geometry's bodies.
// The anatomize stage runs the cell anatomizer on every brick still to be
// anatomized and prints its attempt-0 rate, failures and irregular cases.
// Exit 0 on success, 1 when a stage fails, 2 for bad usage or a project
// that cannot be opened.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_main.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_intersector.h"
#include "common/geometry/geom_log.h"
#include "common/mesh/3c_consv.h"
#include "common/mesh/3c_proc.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/services/c_terminal.h"
#include "host/cad/com_object.h"
#include "host/addin/qv_project.h"
#include "host/addin/terminal_monitor.h"
#include "host/cli/mesh_summary.h"

namespace {

struct SOptions {
  std::string folder;
  int32_t base[3] = {0, 0, 0};
  std::string stage;
  bool json = false;
  bool topology = false;  // bcf from the cell anatomizer's base topology (mode 1)
};

void usage() {
  std::fputs("usage: meshprobe PROJECT --base NX,NY,NZ --stage cut|anatomize|bcf [--topology] [--json]\n", stderr);
}

bool parse_base(const char* text, int32_t base[3]) {
  int n[3];
  char tail = 0;
  if (std::sscanf(text, "%d,%d,%d%c", &n[0], &n[1], &n[2], &tail) != 3) return false;
  for (int a = 0; a < 3; ++a) {
    if (n[a] < 1 || n[a] > 4096) return false;
    base[a] = n[a];
  }
  return true;
}

bool parse_options(int argc, char** argv, SOptions* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--base" && i + 1 < argc) {
      if (!parse_base(argv[++i], o->base)) return false;
    } else if (arg == "--stage" && i + 1 < argc) {
      o->stage = argv[++i];
    } else if (arg == "--json") {
      o->json = true;
    } else if (arg == "--topology") {
      o->topology = true;
    } else if (o->folder.empty() && arg.rfind("--", 0) != 0) {
      o->folder = arg;
    } else {
      return false;
    }
  }
  return !o->folder.empty() && o->base[0] > 0 && (o->stage == "cut" || o->stage == "anatomize" || o->stage == "bcf");
}

bool g_quiet_log = false;  // with --json the log goes to standard error
void print_log(const char* text) { std::fputs(text, g_quiet_log ? stderr : stdout); }

bool build_base_mesh(const std::array<double, 6>& domain, const int32_t base[3]) {
  for (int a = 0; a < 3; ++a) nBase[a] = base[a];
  MaxLevel = 0;
  if (alloc_base_mesh() != 1) return false;
  for (int a = 0; a < 3; ++a) {
    const double lo = domain[2 * a], hi = domain[2 * a + 1];
    for (int32_t i = 0; i <= nBase[a]; ++i) BasePlanes[a][i] = lo + (hi - lo) * i / nBase[a];
  }
  return true;
}

int cut_leaf(BRICK* brick, void*) {
  const int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
  int32_t key[BRICK_KEY_SIZE];
  position_to_key(brick->level, pos, key);
  update_brick_cut(brick, key, brick->level, 0);
  return 1;
}

void cut_all_geometries() {
  for (int32_t g = 0; g < Geometries.count; ++g) {
    ensure_mesh_geometry(g);
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
    count_geometry_cells(g);
    print_geometry_cells(g);
  }
  switch_mesh_geometry(0);
}

nlohmann::json summary() {
  nlohmann::json out = mesh_grid_summary();
  const SGeomEntry* active = geometry_entry(0);
  if (active != nullptr) {
    out["cells"] = {{"total", renumber_bricks()},
                    {"fluid", active->fluid},
                    {"solid", active->solid},
                    {"partial", active->partial}};
  }
  out["geometries"] = nlohmann::json::array();
  for (int32_t g = 0; g < Geometries.count; ++g) {
    const SGeomEntry& e = Geometries.pGeom[g];
    out["geometries"].push_back({{"name", e.name},
                                 {"total", e.partial + e.fluid + e.solid},
                                 {"partial", e.partial},
                                 {"fluid", e.fluid},
                                 {"solid", e.solid},
                                 {"bad", e.bad}});
  }
  return out;
}

// ---- the anatomize stage ----
// The irregular-case labels of the topology log, 38 characters each.
const char* const kIrregularLabels[ANATOM_COUNTER_COUNT] = {
    "Corrected x-stack topologies          ", "Removed points connections            ",
    "Failed a-face constructions           ", "Not found closest point connections   ",
    "Different nb-edge parts numbers       ", "Failed cv-mergings                    "};

struct SAnatomizeCounts {
  int32_t bricks = 0;        // anatomized (slot -2)
  int32_t success = 0;       // split or kept whole by attempt 0
  int32_t failed = 0;        // attempt 1 made whole
  int32_t structures = 0;    // bricks stored with a brick structure
  int32_t unbalanced = 0;    // structures whose cvs are not their w-faces + 1
  int64_t memory = 0;        // slot memory of all leaves, bytes
  int32_t leaves = 0;
  int32_t counters[ANATOM_COUNTER_COUNT] = {};
  bool limit_error = false;
};

// One brick still to be anatomized; false ends the stage on a limit error.
bool anatomize_brick(BRICK* b, SAnatomizeCounts* c) {
  SAnatomStat stat{};
  anatomizer_run_on_brick(b, nullptr, &stat);
  ++c->bricks;
  ++(stat.attempt == 0 ? c->success : c->failed);
  for (int k = 0; k < ANATOM_COUNTER_COUNT; ++k) c->counters[k] += stat.counters[k];
  if (stat.limit != 0) {
    mesh_printf("\nERROR! Number of elements in brick (cid=%d) exceed limit (%d).\n", b->cell, ANATOM_ELEMENT_LIMIT);
    return false;
  }
  if (stat.side_marker != -1) {
    mesh_printf("\nERROR! Number of a-faces on brick side (cid=%d) exceed limit (%d).\n", b->cell,
                ANATOM_SIDE_FACE_LIMIT);
    return false;
  }
  const CBrickStruct* s = b->mb.structure();
  if (s == nullptr) return true;
  ++c->structures;
  if (s->n_cv != s->n_w + 1) ++c->unbalanced;
  return true;
}

void print_anatomize_result(const SAnatomizeCounts& c, double seconds) {
  const double bricks = c.bricks > 0 ? c.bricks : 1;
  mesh_printf("Result:\n");
  mesh_printf("\tBricks number:                        %d\n\n", c.bricks);
  mesh_printf("\tBricks topology:                      %6.2f %% (%d success)\n", 100.0 * c.success / bricks, c.success);
  mesh_printf("\t                                      %6.2f %% (%d failed)\n\n", 100.0 * c.failed / bricks, c.failed);
  mesh_printf("\tMemory usage:                         %.3f MB\n", double(c.memory) / (1 << 20));
  mesh_printf("\tMemory usage (per brick):             %.3f KB\n",
              c.leaves > 0 ? double(c.memory) / 1024 / c.leaves : 0.0);
  mesh_printf("\tConstruction time:                    %.3f s\n\n", seconds);
  mesh_printf("\tIrregular cases:\n\t----------------\n");
  for (int k = 0; k < ANATOM_COUNTER_COUNT; ++k) {
    if (k != ANATOM_DIFFERENT_NB_PARTS) mesh_printf("\t%s%d\n", kIrregularLabels[k], c.counters[k]);
  }
  mesh_printf("\n");
}

// Every leaf whose slot still waits for the anatomizer, with the log of the
// thin-profiles construction; false after a limit error.
bool anatomize_all(SAnatomizeCounts* c) {
  mesh_printf("\n/-----------------------------------------------------------/\n");
  mesh_printf("MESH-TP (Thin Profiles) format constructor:\n");
  const long long start = geom_clock_ms();
  anatomizer_create_instance();
  renumber_bricks();
  CBrickIterator it;
  it.InitWholeMesh();
  bool ok = true;
  for (BRICK* b = it.NextLeaf(); b != nullptr && ok; b = it.NextLeaf()) {
    if (b->get_subdom_index() == -2) ok = anatomize_brick(b, c);
  }
  anatomizer_free_instance();
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    ++c->leaves;
    c->memory += slot_memory(b);
  }
  if (ok) print_anatomize_result(*c, 0.001 * double(geom_clock_ms() - start));
  mesh_printf("/-----------------------------------------------------------/\n");
  return ok;
}

nlohmann::json anatomize_summary(const SAnatomizeCounts& c) {
  nlohmann::json counters;
  for (int k = 0; k < ANATOM_COUNTER_COUNT; ++k) {
    std::string label = kIrregularLabels[k];
    label.erase(label.find_last_not_of(' ') + 1);
    counters[label] = c.counters[k];
  }
  return {{"bricks", c.bricks},
          {"success", c.success},
          {"failed", c.failed},
          {"attempt0_rate", c.bricks > 0 ? 100.0 * c.success / c.bricks : 100.0},
          {"structures", c.structures},
          {"unbalanced", c.unbalanced},
          {"memory_bytes", c.memory},
          {"irregular", counters}};
}

void release_structures() {
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) brickstruct_release_slot(&b->mb, -2);
}

void print_summary(const nlohmann::json& s) {
  std::printf("\nSummary\n");
  print_mesh_summary(s);
  for (const auto& g : s["geometries"])
    std::printf("geometry %s: total %d, partial %d, fluid %d, solid %d, bad %d\n",
                g["name"].get<std::string>().c_str(), g["total"].get<int>(), g["partial"].get<int>(),
                g["fluid"].get<int>(), g["solid"].get<int>(), g["bad"].get<int>());
  if (!s.contains("anatomize")) return;
  const auto& a = s["anatomize"];
  std::printf("anatomize: bricks %d, attempt 0 %.2f %% (%d failed), structures %d, cvs not w-faces + 1: %d\n",
              a["bricks"].get<int>(), a["attempt0_rate"].get<double>(), a["failed"].get<int>(),
              a["structures"].get<int>(), a["unbalanced"].get<int>());
}

int run(const SOptions& o) {
  auto monitor = qvhost::ComPtr<IMonitor>::attach(qvhost::CreateTerminalMonitor(stderr, false));
  std::string error;
  auto project = qvhost::ComPtr<qvhost::CQVProject>::attach(qvhost::CQVProject::Open(o.folder, monitor.get(), &error));
  if (!project) {
    std::fprintf(stderr, "meshprobe: %s\n", error.c_str());
    return 2;
  }
  g_quiet_log = o.json;
  mesh_set_log_sink(print_log);
  geom_set_log_sink(print_log);
  if (!build_base_mesh(project->Domain(), o.base)) {
    std::fprintf(stderr, "meshprobe: the base mesh cannot be built\n");
    return 1;
  }
  if (init_geometries(project.get(), 0) != 1) {
    std::fprintf(stderr, "meshprobe: the geometry database cannot be read\n");
    return 1;
  }
  xsl.level = 0;
  // Crossings keep their triangles and (u, v): the anatomizer traces the
  // brick sides on them, the reference faces and curvatures use them.
  xs_format = 2;
  if (xsl.BuildLines() != 1) return 1;
  for (int32_t g = 0; g < Geometries.count; ++g) {
    if (!cast_geometry_rays(g)) {
      std::fprintf(stderr, "meshprobe: the rays of geometry %d cannot be cast\n", g);
      return 1;
    }
  }
  cut_all_geometries();
  nlohmann::json s = summary();
  int code = 0;
  if (o.stage == "anatomize") {
    SAnatomizeCounts counts;
    if (!anatomize_all(&counts)) code = 1;
    s["anatomize"] = anatomize_summary(counts);
    release_structures();
  }
  if (o.stage == "bcf") {
    Terminal.Connect(project.get());
    conserve_geometry();
    const int processed = process_mesh(o.topology ? 1 : 0);
    Terminal.Disconnect();
    if (!processed) {
      std::fprintf(stderr, "meshprobe: the mesh processing failed\n");
      return 1;
    }
    add_bcf_summary(&s);
  }
  if (o.json) std::printf("%s\n", s.dump(2).c_str());
  else print_summary(s);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  SOptions options;
  if (!parse_options(argc, argv, &options)) {
    usage();
    return 2;
  }
  int code = 1;
  try {
    code = run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meshprobe: %s\n", e.what());
  }
  free_geometries();
  GeometrySet.Free();
  geometry_db_reset();
  mesh_reset();
  return code;
}
