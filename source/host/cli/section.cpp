// The section command of `tevlor` (see section.h).
//
// The command is a client of the results library's cut-plot exports. The
// plane AXIS=V becomes two request triangles covering the computational
// domain's section; --walls asks for the surface plot on the mesh's walls
// (of the model faces given, or all); the box is the domain's unless given. Without --range
// a first build with the fill over [0, 1] finds the range of the
// parameter on the section, and the plot is built again over it. The
// command walks the library's records as any client does: the pieces of
// each portion, then the polygons stored whole in the request's band
// records.
#include "host/cli/section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "host/cli/bound_project.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "platform/com/unknwn.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/section_records.h"

namespace {

using nlohmann::json;

// The command line after checking: SectionArgs fills it, and Section adds only a default parameter
// name. A vectorStep of 0 means that no vectors were asked for. The axis starts at -1, so it must
// not be used as an index when --walls takes the plane's place.
struct SSectionArgs {
  std::string file;
  int axis = -1;
  double position = 0;
  std::string param, iso;
  int levels = 10, isoLevels = 10;
  bool range = false;
  double min = 0, max = 0;
  bool box = false;
  double boxValues[6] = {};
  bool cells = false;
  bool meshLines = false;
  bool outlines = false;
  bool json = false;
  double vectorStep = 0;  // above 0: the vectors of the plane
  std::string color;
  bool adaptive = false;         // vectors on the adaptive grid
  bool surface = false;          // vectors at the plane's point in each cell
  bool walls = false;            // a surface plot instead of the plane
  std::vector<int32_t> faces;    // the model faces of a surface plot (all when empty)
};

// The most colour bands and isoline intervals the library draws.
constexpr int64_t kMaxLevels = 256, kMaxIsoLevels = 254;

// Refuses options that do not go together and stops at the first refusal, with its text in
// *reason. Has tells whether an option is there, and the tevlor::Read functions take the values
// within the limits passed to them. After false, *out may be partly filled.
bool SectionArgs(const tevlor::SArgs& a, SSectionArgs* out, std::string* reason) {
  out->file = a.operand;
  out->walls = a.Has("--walls");
  if (out->walls && (a.Has("--plane") || a.Has("--vectors"))) {
    *reason = "--walls goes without --plane and --vectors";
    return false;
  }
  if (a.Has("--face") && !out->walls) {
    *reason = "--face goes with --walls";
    return false;
  }
  if (a.Has("--face")) {
    for (const std::string& text : a.options.at("--face")) {
      int64_t id = 0;
      if (!tevlor::ParseWhole(text, 0, INT32_MAX, &id)) {
        *reason = "--face takes a model-face id (a whole number of 0 or more), not \"" + text + "\"";
        return false;
      }
      out->faces.push_back(int32_t(id));
    }
  }
  if (!out->walls && !a.Has("--plane")) {
    *reason = "give --plane x=V, y=V or z=V, or --walls";
    return false;
  }
  if (!tevlor::ReadPlane(a, "--plane", &out->axis, &out->position, reason)) return false;
  out->param = a.Value("--param");
  out->iso = a.Value("--iso");
  double range[2] = {0, 0};
  if (!tevlor::ReadWhole(a, "--levels", 1, kMaxLevels, &out->levels, reason) ||
      !tevlor::ReadWhole(a, "--iso-levels", 1, kMaxIsoLevels, &out->isoLevels, reason) ||
      !tevlor::ReadRange(a, "--range", false, range, reason) || !tevlor::ReadBox(a, "--box", out->boxValues, reason) ||
      !tevlor::ReadReal(a, "--vectors", tevlor::kAboveZero, &out->vectorStep, reason))
    return false;
  out->range = a.Has("--range");
  out->min = range[0];
  out->max = range[1];
  out->box = a.Has("--box");
  out->color = a.Value("--color");
  // ReadReal is asked for a value above zero, so a vectorStep of 0 stands for an absent --vectors
  // here and in the tests below.
  if (!out->color.empty() && out->vectorStep <= 0) {
    *reason = "--color goes with --vectors";
    return false;
  }
  out->adaptive = a.Has("--adaptive");
  if (out->adaptive && out->vectorStep <= 0) {
    *reason = "--adaptive goes with --vectors";
    return false;
  }
  out->surface = a.Has("--surface");
  if (out->surface && (out->vectorStep <= 0 || out->adaptive)) {
    *reason = "--surface goes with --vectors, without --adaptive";
    return false;
  }
  out->cells = a.Has("--cells");
  out->meshLines = a.Has("--mesh-lines");
  out->outlines = a.Has("--outlines");
  out->json = a.Has("--json");
  return true;
}

// The model faces given that no wall of the file lies on, refused by name.
bool KnownFaces(const SSectionArgs& args, const std::string& file, std::string* reason) {
  if (args.faces.empty()) return true;
  tevlor::SFileIds ids;
  if (!tevlor::ReadFileIds(file, &ids)) return true;  // the library's load tells why
  // The binary search needs ids.modelFaces in ascending order. The first id not found is the one
  // named in the message.
  for (int32_t face : args.faces)
    if (!std::binary_search(ids.modelFaces.begin(), ids.modelFaces.end(), face)) {
      *reason = "--face " + std::to_string(face) + ": no wall of " + args.file +
                " lies on that model face (its walls lie on the model faces " + tevlor::IdRanges(ids.modelFaces) + ")";
      return false;
    }
  return true;
}

// The library functions a section needs, looked up once. Bind is true only when every one was
// found, so the code after it calls them without null tests.
struct SExports {
  PFN_SetCoordinates set = nullptr;
  PFN_GetPortion portion = nullptr;
  PFN_FreeCoordinates release = nullptr;
  PFN_get_a_arr domain = nullptr;
  PFN_set_mode_and_params mode = nullptr;
  PFN_get_from_triangle vectors = nullptr;
  PFN_Free_List freeList = nullptr;
  PFN_SetProjectData project = nullptr;
  bool Bind(const tevlor::CResultsLibrary& l) {
    project = l.Find<PFN_SetProjectData>("SetProjectData");
    mode = l.Find<PFN_set_mode_and_params>("set_mode_and_params");
    vectors = l.Find<PFN_get_from_triangle>("get_from_triangle");
    freeList = l.Find<PFN_Free_List>("Free_List");
    set = l.Find<PFN_SetCoordinates>("SetCoordinates");
    portion = l.Find<PFN_GetPortion>("GetPortion");
    release = l.Find<PFN_FreeCoordinates>("FreeCoordinates");
    domain = l.Find<PFN_get_a_arr>("get_a_arr");
    return set && portion && release && domain && mode && vectors && freeList && project;
  }
};

// Half the length of the cross product of two edges, worked in double to limit rounding. For
// (0,0,0), (2,0,0), (0,3,0) the edges are (2,0,0) and (0,3,0), the product is (0,0,6) and the area
// 3.
double TriangleArea(const float* a, const float* b, const float* c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Sums a fan of triangles from the first vertex, which is exact for a flat convex outline: four
// vertices give 0-1-2 and 0-2-3. Fewer than three vertices give 0.
double PolygonArea(const float* p, int32_t n) {
  double s = 0;
  for (int32_t i = 1; i + 1 < n; ++i) s += TriangleArea(p, p + 3 * i, p + 3 * (i + 1));
  return s;
}

// Calls f with every element of a block list.
template <class F>
void WalkList(const block_list& list, size_t width, F f) {
  // block_ends holds running totals over the whole list, not block sizes, and last_block is an
  // index, hence the <=. With ends {4, 8} and count 6, block 0 gives elements 0 to 3, and block 1
  // stops at 6 and gives elements 4 and 5 from its places 0 and 1. A count of 0 visits nothing.
  for (int32_t k = 0, start = 0; k <= list.last_block && start < list.count; ++k) {
    const int32_t end = std::min(list.block_ends[k], list.count);
    const auto* block = static_cast<const char*>(list.blocks[k]);
    for (int32_t i = start; i < end; ++i) f(block + width * size_t(i - start));
    start = list.block_ends[k];
  }
}

struct SPieces {
  int64_t whole = 0, triangles = 0, quads = 0;
};

// The width given to WalkList must match the stored element: nine floats for a triangle's three
// points, twelve for a quad's four, and a WHOLE_POLYGON that points to its vertices. A polygon
// with a null pointer adds no area but still counts as a piece.
double WholeArea(const SECTION_PORTION& r, SPieces* pieces) {
  double s = 0;
  WalkList(r.whole_triangles, 9 * sizeof(float), [&](const char* e) {
    s += PolygonArea(reinterpret_cast<const float*>(e), 3);
    ++pieces->whole;
  });
  WalkList(r.whole_quads, 12 * sizeof(float), [&](const char* e) {
    s += PolygonArea(reinterpret_cast<const float*>(e), 4);
    ++pieces->whole;
  });
  WalkList(r.whole_polygons, sizeof(WHOLE_POLYGON), [&](const char* e) {
    const auto* w = reinterpret_cast<const WHOLE_POLYGON*>(e);
    if (w->poly != nullptr) s += PolygonArea(w->poly, w->vertex_count);
    ++pieces->whole;
  });
  return s;
}

// What one Build measured. ok stays false unless the build ran to its end, and the other fields
// are complete only when it is true. For a fill, bands has one entry more than there are levels;
// Section reports that last one apart as the uniform area.
struct SResult {
  bool ok = false;
  std::vector<double> bands;  // area per record 0..N
  std::vector<double> isoLength;
  std::vector<int32_t> isoLabels;
  double found[2] = {0, 0}, isoFound[2] = {0, 0};
  int32_t portions = 0;
  SPieces pieces;
  int64_t lineCount = 0;
  double lineLength = 0;
};

// Runs one request from start to end: set hands it over, portion is called until it reports
// finished, and release closes it. Triangles and quads are summed as each portion arrives; whole
// polygons, found ranges and lines are read from the request after the last portion but before
// release. Every return calls release first, also after a failed set or portion.
SResult Build(const SExports& x, SECTION_COORDINATES* r) {
  SResult out;
  if (x.set(r) != 1) {
    x.release();
    return out;
  }
  // geometry_only wins over the fill and needs one record; a fill of 10 levels needs 11, and with
  // neither there are none to sum.
  const size_t n = r->fill_on || r->geometry_only ? size_t(r->geometry_only ? 1 : r->fill_levels + 1) : 0;
  out.bands.assign(n, 0.0);
  if (r->iso_on) {
    out.isoLength.assign(size_t(r->iso_levels + 1), 0.0);
    out.isoLabels.assign(size_t(r->iso_levels + 1), 0);
  }
  int32_t finished = 0;
  while (!finished) {
    double progress = 0;
    SECTION_PORTION* bands = nullptr;
    ISOLINE_PORTION* iso = nullptr;
    if (x.portion(&progress, &bands, &iso, &finished) != 1) {
      x.release();
      return out;
    }
    ++out.portions;
    for (size_t i = 0; bands != nullptr && i < n; ++i) {
      const auto* t = static_cast<const float*>(bands[i].triangles.items);
      for (int32_t k = 0; k < bands[i].triangles.count; ++k) out.bands[i] += PolygonArea(t + 9 * k, 3);
      const auto* q = static_cast<const float*>(bands[i].quads.items);
      for (int32_t k = 0; k < bands[i].quads.count; ++k) out.bands[i] += PolygonArea(q + 12 * k, 4);
      out.pieces.triangles += bands[i].triangles.count;
      out.pieces.quads += bands[i].quads.count;
    }
    for (size_t j = 0; iso != nullptr && j < out.isoLength.size(); ++j) {
      const auto* p = static_cast<const float*>(iso[j].points.items);
      // Points come in pairs, each pair a separate segment, so the step is 2 and no length is
      // taken from one segment's end to the next one's start. With 5 points, segments 0-1 and 2-3
      // count and the last point is left out.
      for (int32_t s = 0; s + 1 < iso[j].point_count; s += 2) {
        const float* a = p + 3 * s;
        out.isoLength[j] += std::sqrt(double(a[3] - a[0]) * (a[3] - a[0]) + double(a[4] - a[1]) * (a[4] - a[1]) +
                                      double(a[5] - a[2]) * (a[5] - a[2]));
      }
      out.isoLabels[j] += iso[j].label_count;
    }
  }
  // WalkList goes through a list from its start, so this runs once after the last portion; inside
  // the loop it would count the same polygons again.
  for (size_t i = 0; r->band_records != nullptr && i < n; ++i) out.bands[i] += WholeArea(r->band_records[i], &out.pieces);
  out.found[0] = r->fill_found_min;
  out.found[1] = r->fill_found_max;
  out.isoFound[0] = r->iso_found_min;
  out.isoFound[1] = r->iso_found_max;
  // Section reports these totals when mesh lines or outlines were asked for, without telling the
  // two apart. A null list leaves both totals at 0.
  for (const MESH_LINE* l = r->mesh_line_list != nullptr ? r->mesh_line_list->first : nullptr; l != nullptr;
       l = l->next) {
    ++out.lineCount;
    out.lineLength += std::sqrt(double(l->p2[0] - l->p1[0]) * (l->p2[0] - l->p1[0]) +
                                double(l->p2[1] - l->p1[1]) * (l->p2[1] - l->p1[1]) +
                                double(l->p2[2] - l->p1[2]) * (l->p2[2] - l->p1[2]));
  }
  x.release();
  out.ok = true;
  return out;
}

// The probe's vectors on the plane's two triangles, printed; the exit code.
// The SI unit of a named parameter's values, empty for none or a pure
// number.
std::string UnitOfName(const std::string& name) {
  const SFparDesc* row = name.empty() ? nullptr : tevlor::FindParameter(name);
  return row != nullptr ? tevlor::UnitOf(*row) : std::string();
}

// " UNIT", or nothing for a pure number.
std::string Spaced(const std::string& unit) { return unit.empty() ? unit : " " + unit; }

// Sets the probe up through mode calls, asks for the vectors of each triangle in turn, and prints
// them as JSON or text. Values are copied into the JSON array before the library's list is freed.
// An empty list is no failure and can end in a count of 0, while a null list fails the command
// once both triangles have been tried.
int Vectors(const SExports& x, const SSectionArgs& args, const PLOT_TRIANGLE* triangles, const std::u16string& vectorGuid,
            const std::u16string& colorGuid, const double* domain) {
  const double* box = args.box ? args.boxValues : domain;
  // The direction lies in the plane, along the next axis in cyclic order: a z plane has the normal
  // (0,0,1) and the direction (1,0,0).
  const int axis = args.axis, next = (axis + 1) % 3;
  float origin[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
  origin[axis] = float(args.position);
  normal[axis] = 1;
  direction[next] = 1;
  float step = float(args.vectorStep);
  int32_t variant = args.adaptive ? 1 : 0;
  x.mode(args.surface ? 3 : 2, nullptr);
  x.mode(4, &step);
  x.mode(5, normal);
  x.mode(6, direction);
  x.mode(7, origin);
  x.mode(11, &variant);
  x.mode(15, const_cast<char16_t*>(vectorGuid.c_str()));
  if (!colorGuid.empty()) x.mode(14, const_cast<char16_t*>(colorGuid.c_str()));
  json vectors = json::array();
  double maxLength = 0, sum = 0;
  bool ok = true;
  // The polygon probe records where the plane crosses each fluid cell
  // first; then each cell gives one vector there.
  if (args.surface)
    for (int t = 0; t < 2; ++t) x.vectors(triangles[t].corners, 0, 0, box, 8 | 16, nullptr);
  for (int t = 0; t < 2; ++t) {
    // The box (the domain's unless given) keeps the vectors to points of the fluid.
    LINE_LIST* list = x.vectors(triangles[t].corners, 0, 0, box, 4 | 16, nullptr);
    // The loop goes on after a failed triangle instead of returning, so that the release call for
    // --surface below is still reached.
    if (list == nullptr) {
      ok = false;
      continue;
    }
    for (const VECT_U* v = list->first; v != nullptr; v = v->next) {
      vectors.push_back({{"at", {v->point[0], v->point[1], v->point[2]}},
                         {"vector", {v->vector[0], v->vector[1], v->vector[2]}},
                         {"length", v->length},
                         {"value", v->value}});
      maxLength = std::max(maxLength, v->length);
      sum += v->length;
    }
    x.freeList(list, 4);
  }
  if (args.surface) x.freeList(nullptr, 8);
  if (!ok) {
    std::fputs("tevlor: the vectors could not be evaluated\n", stderr);
    return tevlor::kExitFailed;
  }
  const size_t n = vectors.size();
  const std::string unit = UnitOfName(args.param);
  json out = {{"count", n}, {"vectors", vectors}, {"max_length", maxLength}, {"mean", n > 0 ? sum / double(n) : 0.0},
              {"unit", unit}, {"at_unit", "m"}};
  if (!args.color.empty()) out["value_unit"] = UnitOfName(args.color);
  if (args.json) {
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    std::printf("%zu vectors [%s], longest %.6g, mean length %.6g (at [m]: vector)\n", n,
                unit.empty() ? "-" : unit.c_str(), maxLength, n > 0 ? sum / double(n) : 0.0);
    for (const auto& v : vectors)
      std::printf("  %.6g %.6g %.6g: %.6g %.6g %.6g\n", v["at"][0].get<double>(), v["at"][1].get<double>(),
                  v["at"][2].get<double>(), v["vector"][0].get<double>(), v["vector"][1].get<double>(),
                  v["vector"][2].get<double>());
  }
  return tevlor::kExitDone;
}

// Says in one line that the plane or box given makes no section, with the
// domain's box; the exit code.
int Missed(const SSectionArgs& args, const char* what, const double* domain) {
  // The plane is named only without --walls, where the axis is 0 to 2 and can index "xyz"; with
  // --walls the callers come here only when a box was given. The plane x=5 with a box reads "the
  // plane x=5 in the box".
  std::string request = args.box ? "the box" : "";
  if (!args.walls) {
    char plane[64];
    std::snprintf(plane, sizeof plane, "the plane %c=%.6g", "xyz"[args.axis], args.position);
    request = args.box ? std::string(plane) + " in the box" : plane;
  }
  std::fprintf(stderr, "tevlor section: %s %s (the domain spans %s)\n", request.c_str(), what,
               tevlor::DomainBoxText(domain).c_str());
  return tevlor::kExitFailed;
}

}  // namespace

// Checks the request first, so that wrong options, parameter names, files and face ids end as
// usage errors before the library is loaded. Then it binds the library, loads the file, tests the
// plane and box against the domain, and either hands over to Vectors or builds the section. The
// result is gathered in one JSON object, from which the text form prints a part.
int Section(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SSectionArgs args;
  std::string reason;
  if (!SectionArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  std::u16string fillGuid, isoGuid, colorGuid;
  if (args.vectorStep > 0 && args.param.empty()) args.param = "Velocity";
  for (auto [name, guid] :
       {std::pair{&args.param, &fillGuid}, std::pair{&args.iso, &isoGuid}, std::pair{&args.color, &colorGuid}}) {
    // An empty name is skipped and leaves its GUID empty, which the code below reads as not asked
    // for.
    if (!name->empty() && !tevlor::ParameterGuid(*name, guid, &reason)) return tevlor::UsageError(verb, reason);
  }
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  if (!KnownFaces(args, file.string(), &reason)) return tevlor::UsageError(verb, reason);
  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  // Without a project the sections follow the mesh walls alone.
  const CBoundFolderProject bound(file.parent_path().string(), x.project);
  if (!library.Load(file.string(), args.file)) {
    return tevlor::kExitFailed;
  }
  const double* d = x.domain();
  if (d == nullptr) return tevlor::kExitFailed;
  // A plane exactly on the domain's side is accepted. Axis k has its limits at d[2k] and d[2k+1],
  // so z uses d[4] and d[5].
  if (!args.walls && (args.position < d[2 * args.axis] || args.position > d[2 * args.axis + 1]))
    return Missed(args, "misses the domain", d);
  if (args.box && !tevlor::BoxesMeet(args.boxValues, d)) return Missed(args, "misses the domain", d);
  // Two triangles over the domain's section; the plane's normal along the axis.
  const int axis = args.walls ? 0 : args.axis;
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  PLOT_TRIANGLE triangles[2] = {};
  // The corners run round the rectangle, which is then split along the diagonal 0-2. For a z plane
  // over x 0..4 and y 0..2 the triangles are (0,0), (4,0), (4,2) and (0,0), (4,2), (0,2).
  const double uv[4][2] = {{d[2 * u], d[2 * v]}, {d[2 * u + 1], d[2 * v]}, {d[2 * u + 1], d[2 * v + 1]},
                           {d[2 * u], d[2 * v + 1]}};
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      float* c = triangles[t].corners + 3 * k;
      c[axis] = float(args.position);
      c[u] = float(uv[corners[t][k]][0]);
      c[v] = float(uv[corners[t][k]][1]);
    }
    triangles[t].vertex_normals[axis] = 1;
    triangles[t].normal_mode = 1;
  }
  if (args.vectorStep > 0) return Vectors(x, args, triangles, fillGuid, colorGuid, d);
  SECTION_COORDINATES r{};
  r.section_kind = 1;
  r.body_filter = -1;
  r.triangle_count = 2;
  r.plot_triangles = triangles;
  if (args.walls) {
    // All walls, or the walls of the model faces given.
    r.section_kind = args.faces.empty() ? 3 : 2;
    r.triangle_count = 0;
    r.plot_triangles = nullptr;
    const int32_t n = int32_t(args.faces.size());
    r.face_ids = c_array{n, n > 0 ? args.faces.data() : nullptr, n};
  }
  r.keep_normals = 1;
  r.interpolate = args.cells ? 0 : 1;
  r.profile_scale = 0.1;
  r.clip_to_box = 1;
  for (int k = 0; k < 6; ++k) r.box[k] = args.box ? args.boxValues[k] : d[k];
  r.geometry_only = fillGuid.empty() ? 1 : 0;
  r.fill_on = fillGuid.empty() ? 0 : 1;
  // The request holds a pointer to the string's text, so fillGuid must stay unchanged until the
  // last Build. The same goes for isoGuid and args.faces.
  r.fill_param = fillGuid.c_str();
  r.fill_levels = args.levels;
  r.fill_min = args.min;
  r.fill_max = args.max;
  if (!args.range && r.fill_on) {
    // A first build finds the parameter's range on the section.
    SECTION_COORDINATES probe = r;
    // The copy is taken before isolines are set on r, so the probe builds the fill alone. One band
    // is enough, as only the found range is used and the areas are dropped.
    probe.mesh_lines = probe.cut_outlines = 0;
    probe.fill_levels = 1;
    probe.fill_min = 0;
    probe.fill_max = 1;
    // A wall face that lies in one band adds nothing to the found range:
    // the walls' range comes from the values of their cells and faces.
    if (args.walls) probe.interpolate = 0;
    const SResult first = Build(x, &probe);
    if (!first.ok) {
      std::fputs("tevlor: the section could not be built\n", stderr);
      return tevlor::kExitFailed;
    }
    r.fill_min = first.found[0];
    r.fill_max = first.found[1];
  }
  if (!isoGuid.empty()) {
    r.iso_on = 1;
    r.iso_param = isoGuid.c_str();
    r.iso_levels = args.isoLevels;
    // Isolines of the filled parameter take the fill's final range, so this must come after the
    // probe has set it. Lines and bands then span the same limits.
    r.iso_min = r.fill_on && isoGuid == fillGuid ? r.fill_min : args.min;
    r.iso_max = r.fill_on && isoGuid == fillGuid ? r.fill_max : args.max;
  }
  r.mesh_lines = args.meshLines ? 1 : 0;
  r.cut_outlines = args.outlines ? 1 : 0;
  const SResult res = Build(x, &r);
  if (!res.ok) {
    std::fputs("tevlor: the section could not be built\n", stderr);
    return tevlor::kExitFailed;
  }
  double cut = 0;
  for (double b : res.bands) cut += b;
  // A plane may lie inside the domain's box and still meet no fluid, so a zero area is told as a
  // miss. Walls are exempt and go on to print a zero area.
  if (cut <= 0 && !args.walls) return Missed(args, "cuts no fluid of the domain", d);
  // A request without a parameter has no bands to report, so its single record enters the area but
  // not uniform_area.
  const int32_t N = r.geometry_only ? 0 : r.fill_levels;
  double area = 0, weighted = 0, banded = 0;
  json bands = json::array();
  for (int32_t i = 0; i < N; ++i) {
    // Equal steps over the range: with 10..30 and 4 levels, band 1 runs from 15 to 20.
    const double lower = r.fill_min + (r.fill_max - r.fill_min) * i / N;
    const double upper = r.fill_min + (r.fill_max - r.fill_min) * (i + 1) / N;
    bands.push_back({{"lower", lower}, {"upper", upper}, {"area", res.bands[size_t(i)]}});
    // The mean takes each band at its middle value, weighted by area: 1 m2 in 15..20 and 3 m2 in
    // 20..25 give (17.5 + 67.5) / 4 = 21.25. It is therefore only as fine as the levels. The last
    // record takes no part, and with no banded area the mean is given as 0.
    weighted += res.bands[size_t(i)] * 0.5 * (lower + upper);
    banded += res.bands[size_t(i)];
  }
  for (double b : res.bands) area += b;
  const double uniform = res.bands.empty() ? 0.0 : res.bands.back();
  json out = {{"area", area},
              {"bands", bands},
              {"uniform_area", N > 0 ? uniform : 0.0},
              {"found", {res.found[0], res.found[1]}},
              {"mean", banded > 0 ? weighted / banded : 0.0},
              {"portions", res.portions},
              {"pieces", {{"whole", res.pieces.whole}, {"triangles", res.pieces.triangles}, {"quads", res.pieces.quads}}}};
  if (r.mesh_lines || r.cut_outlines) out["mesh_lines"] = {{"count", res.lineCount}, {"length", res.lineLength}};
  if (r.iso_on) {
    json iso = json::array();
    // There is one value more than there are intervals, as both ends are included: 0..100 with 4
    // intervals gives 0, 25, 50, 75 and 100.
    for (size_t j = 0; j < res.isoLength.size(); ++j)
      iso.push_back({{"value", r.iso_min + (r.iso_max - r.iso_min) * double(j) / r.iso_levels},
                     {"length", res.isoLength[j]},
                     {"labels", res.isoLabels[j]}});
    out["iso"] = iso;
    out["iso_found"] = {res.isoFound[0], res.isoFound[1]};
  }
  const std::string unit = UnitOfName(args.param);
  out["unit"] = unit;
  out["area_unit"] = "m^2";
  if (args.json) {
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    // The text form leaves out isolines, line totals, pieces and the uniform area; they are
    // printed only with --json.
    std::printf("area %.6g m2, found %.6g .. %.6g%s, mean %.6g%s\n", area, res.found[0], res.found[1],
                Spaced(unit).c_str(), banded > 0 ? weighted / banded : 0.0, Spaced(unit).c_str());
    for (const auto& b : bands)
      std::printf("  %.6g .. %.6g%s: %.6g m2\n", b["lower"].get<double>(), b["upper"].get<double>(),
                  Spaced(unit).c_str(), b["area"].get<double>());
  }
  return tevlor::kExitDone;
}
