// The summary of a mesh in memory. See mesh_summary.h.
#include "host/cli/mesh_summary.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/3d_sw_mgeo.h"

namespace {

int count_level(BRICK* brick, void* arg) {
  auto* levels = static_cast<std::vector<int64_t>*>(arg);
  const size_t level = static_cast<size_t>(brick->level < 0 ? 0 : brick->level);
  if (levels->size() <= level) levels->resize(level + 1, 0);
  ++(*levels)[level];
  return 1;
}

struct SCellKinds {
  int32_t total = 0, fluid = 0, solid = 0, partial = 0;
};

int count_kind(BRICK* brick, void* arg) {
  auto* k = static_cast<SCellKinds*>(arg);
  ++k->total;
  if (brick->state == BRICK_FLUID) ++k->fluid;
  else if (brick->state == BRICK_SOLID) ++k->solid;
  else ++k->partial;
  return 1;
}

struct SVolumes {
  double fluid = 0.0;
  std::vector<double> solid;  // per geometry index, the last one for the domain
};

int add_volumes(BRICK* b, void* arg) {
  auto* vol = static_cast<SVolumes*>(arg);
  for (int c = 0; c < b->n_cv; ++c) {
    const CV& cv = b->cv[c];
    const double v = cv.get_volume();
    if (!cv.is_solid()) {
      vol->fluid += v;
      continue;
    }
    const int32_t g = CV_geom != nullptr ? CV_geom[cv.number] : -1;
    const size_t slot = g >= 0 && g < Geometries.count ? static_cast<size_t>(g) : vol->solid.size() - 1;
    vol->solid[slot] += v;
  }
  return 1;
}

// A mesh file keeps no geometry names: those geometries go by index.
std::string solid_name(int32_t g, const std::vector<std::string>& names) {
  if (names.size() == static_cast<size_t>(Geometries.count) + 1 && !names[size_t(g)].empty()) return names[size_t(g)];
  if (g >= Geometries.count) return "Last Geometry";
  const std::string name = Geometries.pGeom[g].name;
  return name.empty() ? "Geometry " + std::to_string(g) : name;
}

// The readable name of a face kind of the summary's `faces`: w-faces
// (cut surfaces, faces between cut cells, the domain's boundary) by the
// media on their two sides, a-faces (in brick side planes between the
// cells of neighbouring bricks) by their medium; the key where none.
std::string face_kind_name(const std::string& kind) {
  static const std::map<std::string, std::string> names = {
      {"fs", "fluid-solid (walls)"},
      {"ff", "fluid-fluid in cut cells"},
      {"ss", "solid-solid in cut cells"},
      {"fe", "fluid on the domain's boundary"},
      {"se", "solid on the domain's boundary"},
      {"bb", "cut-cell faces on brick sides"},
      {"a_fluid", "fluid between neighbouring cells"},
      {"a_solid", "solid between neighbouring cells"},
  };
  const auto found = names.find(kind);
  return found == names.end() ? kind : found->second;
}

// What a solid of the summary's `volume` is, as the text form names it: a
// body by its name; the cells of no geometry (the domain's own solid,
// which the file names "Last Geometry" and the project "Computational
// Domain") as the solid outside the bodies.
std::string solid_label(const std::string& name) {
  if (name == "Computational Domain" || name == "Last Geometry")
    return "solid volume outside the bodies (" + name + ")";
  return "solid volume of " + name;
}

// The order the face kinds print in: walls first, then the inner faces.
constexpr const char* kFaceKindOrder[] = {"fs", "ff", "ss", "fe", "se", "bb", "a_fluid", "a_solid"};

void print_faces(const nlohmann::json& faces) {
  std::printf("faces by kind:\n");
  for (const char* kind : kFaceKindOrder)
    if (faces.contains(kind))
      std::printf("  %s [%s]: %d\n", face_kind_name(kind).c_str(), kind, faces[kind].get<int>());
}

}  // namespace

nlohmann::json mesh_grid_summary() {
  std::vector<int64_t> levels;
  scan_mesh(count_level, &levels, SCAN_LEAVES);
  return {{"base", {nBase[0], nBase[1], nBase[2]}}, {"levels", levels}};
}

nlohmann::json mesh_cells_by_kind() {
  SCellKinds k;
  scan_mesh(count_kind, &k, SCAN_LEAVES);
  return {{"total", k.total}, {"fluid", k.fluid}, {"solid", k.solid}, {"partial", k.partial}};
}

void add_bcf_summary(nlohmann::json* out, const std::vector<std::string>& names) {
  SVolumes vol;
  vol.solid.assign(static_cast<size_t>(Geometries.count) + 1, 0.0);
  scan_mesh(add_volumes, &vol, SCAN_LEAVES);
  nlohmann::json solids = nlohmann::json::object();
  for (int32_t g = 0; g <= Geometries.count; ++g) {
    if (vol.solid[g] <= 0.0) continue;
    solids[solid_name(g, names)] = vol.solid[g];
  }
  (*out)["volume"] = {{"fluid", vol.fluid}, {"solids", solids}};
  double wetted = 0.0;
  for (int32_t f = fw_kind_start(FW_KIND_FS); f < fw_kind_start(FW_KIND_FS) + fw_kind_count(FW_KIND_FS); ++f)
    wetted += Fw_total[f].area;
  (*out)["faces"] = {{"fs", fw_kind_count(FW_KIND_FS)}, {"ff", fw_kind_count(FW_KIND_FF)},
                     {"ss", fw_kind_count(FW_KIND_SS)}, {"fe", fw_kind_count(FW_KIND_FE)},
                     {"se", fw_kind_count(FW_KIND_SE)}, {"bb", Fw_table[FW_TABLE_BB]},
                     {"a_fluid", Fa_fluid.count}, {"a_solid", Fa_solid.count}};
  (*out)["fluid_solid_area"] = wetted;
  // principal curvatures of the fluid/solid faces, counted per (k1, k2) pair to 1e-6
  int32_t carrying = 0;
  std::map<std::string, int32_t> pairs;
  for (int32_t f = 0; RR_cpt != nullptr && f < fw_kind_count(FW_KIND_FS); ++f) {
    const float* r = &RR_cpt[RR_RECORD_SIZE * f];
    if (r[0] == 0.0f && r[1] == 0.0f) continue;
    char key[64];
    std::snprintf(key, sizeof key, "%.6f/%.6f", r[0] + 0.0, r[1] + 0.0);
    ++pairs[key];
    ++carrying;
  }
  (*out)["curvature"] = {{"faces", carrying}, {"pairs", pairs}};
}

void print_mesh_summary(const nlohmann::json& s) {
  std::printf("base: %d x %d x %d\n", s["base"][0].get<int>(), s["base"][1].get<int>(), s["base"][2].get<int>());
  for (size_t l = 0; l < s["levels"].size(); ++l)
    std::printf("level %zu: %lld cells\n", l, s["levels"][l].get<long long>());
  if (s.contains("cells")) {
    const auto& c = s["cells"];
    std::printf("cells: total %d, fluid %d, solid %d, partial %d\n", c["total"].get<int>(), c["fluid"].get<int>(),
                c["solid"].get<int>(), c["partial"].get<int>());
  }
  if (s.contains("volume")) {
    std::printf("fluid volume: %.6g m^3\n", s["volume"]["fluid"].get<double>());
    for (const auto& [name, v] : s["volume"]["solids"].items())
      std::printf("%s: %.6g m^3\n", solid_label(name).c_str(), v.get<double>());
    print_faces(s["faces"]);
    std::printf("fluid/solid face area: %.6g m^2\n", s["fluid_solid_area"].get<double>());
    std::printf("curvatures on %d faces (k1/k2 in 1/m: faces):\n", s["curvature"]["faces"].get<int>());
    for (const auto& [pair, n] : s["curvature"]["pairs"].items()) std::printf("  %s: %d\n", pair.c_str(), n.get<int>());
  }
}
