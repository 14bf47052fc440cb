// The isosurface command of `tevlor` (see isosurface.h).
//
// The command is a client of the results library's isosurface exports: it
// fills the request record, calls prepare, the loop once per slab and
// free, and walks the result records as any client does. Coloured
// surfaces come back as band lists of quadrilaterals (a triangle repeats
// its first point); the command counts and writes them as triangles.
#include "host/cli/isosurface.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "host/cli/output_file.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "host/cli/verb_stop.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"

namespace {

using tevlor::ParseNumber;

using nlohmann::json;

// IsosurfaceVerb copies the levels into the request record's levels array without a bound of its
// own, so this limit is what keeps that copy in range. The refusal message in IsoArgs spells the
// number out and has to change with it.
constexpr int kMaxLevels = 16;

// The command line after checking. A zero or empty member means the option was not given, except
// that the box has its own flag: its six values are used only when `box` is true.
struct SIsoArgs {
  std::string file, param, colour;
  std::vector<double> levels;
  bool box = false;
  double boxValues[6] = {};
  int bands = 0;
  double range[2] = {0, 0};
  bool perVertex = false;
  // meshLines is set only together with lines, and spacing then stays 0; with lines alone, spacing
  // is above 0.
  bool lines = false, meshLines = false;
  double spacing = 0;
  std::filesystem::path stl;
  bool json = false;
};

// Checks the options by themselves, without opening the results or looking up a parameter name. It
// stops at the first fault with the reason set, and `out` is then only partly filled, so the
// caller must not use it.
bool IsoArgs(const tevlor::SArgs& a, SIsoArgs* out, std::string* reason) {
  out->file = a.operand;
  out->param = a.Value("--param");
  if (out->param.empty()) {
    *reason = "--param NAME is needed";
    return false;
  }
  const auto found = a.options.find("--level");
  if (found == a.options.end() || found->second.empty()) {
    *reason = "at least one --level V is needed";
    return false;
  }
  for (const std::string& text : found->second) {
    double v;
    if (!ParseNumber(text, &v)) {
      *reason = "--level takes a finite number, not \"" + text + "\"";
      return false;
    }
    out->levels.push_back(v);
  }
  // Tested after the loop, so the message can tell how many levels were given in all.
  if (out->levels.size() > size_t(kMaxLevels)) {
    *reason = "--level is given " + std::to_string(out->levels.size()) + " times: at most 16 levels";
    return false;
  }
  if (!tevlor::ReadBox(a, "--box", out->boxValues, reason)) return false;
  out->box = a.Has("--box");
  out->colour = a.Value("--colour-by");
  // Colour options without a colour parameter are refused rather than ignored, so a forgotten
  // --colour-by does not quietly give a plain surface.
  const bool colourOptions = a.Has("--bands") || a.Has("--range") || a.Has("--per-vertex");
  if (out->colour.empty() && colourOptions) {
    *reason = "--bands, --range and --per-vertex go with --colour-by";
    return false;
  }
  if (!out->colour.empty()) {
    if (!a.Has("--bands") || !a.Has("--range")) {
      *reason = "--colour-by needs --bands N (1 to 255) and --range MIN,MAX";
      return false;
    }
    if (!tevlor::ReadWhole(a, "--bands", 1, 255, &out->bands, reason) ||
        !tevlor::ReadRange(a, "--range", false, out->range, reason))
      return false;
    out->perVertex = a.Has("--per-vertex");
  }
  if (a.Has("--lines")) {
    const std::string lines = a.Value("--lines");
    out->lines = true;
    // The word is tried first, then a number. Writing the test as !(spacing > 0) refuses zero,
    // negatives and NaN alike.
    if (lines == "mesh") {
      out->meshLines = true;
    } else if (!ParseNumber(lines, &out->spacing) || !(out->spacing > 0)) {
      *reason = "--lines takes mesh or a spacing above 0, not \"" + lines + "\"";
      return false;
    }
  }
  std::string stl;
  if (!tevlor::ReadOutput(a, "--stl", {{".stl", "STL"}}, &stl, reason)) return false;
  if (!stl.empty()) {
    // Made absolute before the results are loaded, so a relative name keeps its meaning even if
    // the working folder changes later.
    std::error_code error;
    out->stl = std::filesystem::absolute(stl, error);
  }
  out->json = a.Has("--json");
  return true;
}

// The four exports the command needs. Bind looks up all of them and succeeds only when none is
// missing, so later calls need no null checks.
struct SExports {
  PFN_get_isosurface_prepare prepare = nullptr;
  PFN_get_isosurface_loop loop = nullptr;
  PFN_FREE_isosurface release = nullptr;
  PFN_get_a_arr domain = nullptr;
  bool Bind(const tevlor::CResultsLibrary& l) {
    prepare = l.Find<PFN_get_isosurface_prepare>("get_isosurface_prepare");
    loop = l.Find<PFN_get_isosurface_loop>("get_isosurface_loop");
    release = l.Find<PFN_FREE_isosurface>("FREE_isosurface");
    domain = l.Find<PFN_get_a_arr>("get_a_arr");
    return prepare && loop && release && domain;
  }
};

using Triangle = std::array<float, 9>;

// One level's result in memory of its own: Collect copies it out of the library's record, so it
// stays valid after the record is freed. bandArea holds one entry per colour band and is empty for
// a plain surface.
struct SLevel {
  double level = 0;
  std::vector<Triangle> triangles;
  std::vector<double> bandArea;
  int32_t segments = 0;
  double segmentLength = 0;
};

// Twice the area vector of a triangle.
std::array<double, 3> AreaVector(const Triangle& t) {
  // The cross product of the two edges from the first point; its direction follows the order of
  // the points. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1), which Area halves to 0.5. The
  // differences are taken in double, so a small triangle far from the origin loses no more digits
  // than its floats already have.
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = double(t[size_t(3 + k)]) - t[size_t(k)];
    v[k] = double(t[size_t(6 + k)]) - t[size_t(k)];
  }
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double Area(const Triangle& t) {
  const auto g = AreaVector(t);
  return 0.5 * std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
}

// Gathers both forms of result, the plain triangle list and the band lists, into one triangle
// list. A null array counts as empty whatever its count says. The caller passes 0 bands for an
// uncoloured surface, which skips the band lists.
SLevel Collect(const ISO_LEVEL_RESULT& r, int bands) {
  SLevel out;
  for (int32_t i = 0; r.triangles != nullptr && i < r.triangle_count; ++i) {
    Triangle t;
    std::copy(r.triangles + 9 * i, r.triangles + 9 * i + 9, t.begin());
    out.triangles.push_back(t);
  }
  out.bandArea.assign(size_t(bands), 0.0);
  for (int b = 0; r.bands != nullptr && b < bands; ++b) {
    const ISO_BAND_LIST& list = r.bands[b];
    // `i` counts points, four to a quadrilateral, with three floats each. A last group of fewer
    // than four is left out: with 10 points the loop takes those at 0 and 4 and stops at 8, since
    // 8 + 3 is not below 10.
    for (int32_t i = 0; list.points != nullptr && i + 3 < list.point_count; i += 4) {
      const float* q = list.points + 3 * i;
      Triangle first, second;
      std::copy(q, q + 9, first.begin());
      out.triangles.push_back(first);
      out.bandArea[size_t(b)] += Area(first);
      if (q[9] == q[0] && q[10] == q[1] && q[11] == q[2]) continue;  // a triangle: its first point again
      // The second half takes points 0, 2 and 3. It shares the diagonal 0-2 with the first half
      // and keeps the same turning direction, so both normals point to the same side.
      std::copy(q, q + 3, second.begin());
      std::copy(q + 6, q + 12, second.begin() + 3);
      out.triangles.push_back(second);
      out.bandArea[size_t(b)] += Area(second);
    }
  }
  out.segments = r.segment_count;
  for (int32_t i = 0; r.segments != nullptr && i < r.segment_count; ++i) {
    const float* p = r.segments + 6 * i;
    out.segmentLength += std::sqrt(double(p[3] - p[0]) * (p[3] - p[0]) + double(p[4] - p[1]) * (p[4] - p[1]) +
                                   double(p[5] - p[2]) * (p[5] - p[2]));
  }
  return out;
}

json Summary(const SLevel& l) {
  double area = 0, normal[3] = {0, 0, 0};
  double box[6] = {0, 0, 0, 0, 0, 0};
  bool first = true;
  for (const Triangle& t : l.triangles) {
    const auto g = AreaVector(t);
    area += Area(t);
    // Half the area vector is the unit normal times the area, so large triangles weigh more.
    // Opposite sides cancel: a closed surface gives a mean near zero, not a unit vector.
    for (int k = 0; k < 3; ++k) normal[k] += 0.5 * g[size_t(k)];
    for (int v = 0; v < 3; ++v)
      for (int a = 0; a < 3; ++a) {
        const double x = t[size_t(3 * v + a)];
        if (first || x < box[2 * a]) box[2 * a] = x;
        if (first || x > box[2 * a + 1]) box[2 * a + 1] = x;
      }
    first = false;
  }
  // The area-weighted mean of the triangles' unit normals.
  for (double& n : normal) n = area > 0 ? n / area : 0.0;
  // Bands are numbered from 0.
  json bands = json::array();
  for (size_t b = 0; b < l.bandArea.size(); ++b) bands.push_back({{"band", b}, {"area", l.bandArea[b]}});
  return {{"level", l.level},
          {"triangles", l.triangles.size()},
          {"area", area},
          {"box", {box[0], box[1], box[2], box[3], box[4], box[5]}},
          {"normal", {normal[0], normal[1], normal[2]}},
          {"bands", bands},
          {"segments", l.segments},
          {"segment_length", l.segmentLength}};
}

// Writes all levels as one ASCII STL solid, so the file does not tell them apart. Nine significant
// digits are enough to give back each float exactly.
bool WriteStl(const std::string& path, const std::vector<SLevel>& levels) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs("solid isosurface\n", f);
  for (const SLevel& l : levels)
    for (const Triangle& t : l.triangles) {
      auto g = AreaVector(t);
      const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
      // A triangle without area has no direction; it gets a zero normal instead of a division by
      // zero.
      for (double& x : g) x = len > 0 ? x / len : 0.0;
      std::fprintf(f, "  facet normal %.9g %.9g %.9g\n    outer loop\n", g[0], g[1], g[2]);
      for (int v = 0; v < 3; ++v)
        std::fprintf(f, "      vertex %.9g %.9g %.9g\n", double(t[size_t(3 * v)]), double(t[size_t(3 * v + 1)]),
                     double(t[size_t(3 * v + 2)]));
      std::fputs("    endloop\n  endfacet\n", f);
    }
  std::fputs("endsolid isosurface\n", f);
  // The error flag must be read before the stream is closed. The close comes first in the return
  // so that it happens in every case, and it counts too: buffered data may fail to reach the disk
  // only then.
  const bool written = std::ferror(f) == 0;
  return std::fclose(f) == 0 && written;
}

// Writes the levels to the temporary file and puts it in place; false with
// the reason, the earlier file left as it was.
bool StoreStl(tevlor::COutputFile* stl, const std::vector<SLevel>& levels, std::string* reason) {
  if (WriteStl(stl->Temporary(), levels)) return stl->Commit(reason);
  *reason = std::string("the file could not be written (") + std::strerror(errno) + ")";
  // The reason is taken from errno before this call, whose own file work could change it.
  stl->Discard();
  return false;
}

}  // namespace

// Options, parameter names, the results file and the output are all checked before the library is
// loaded, so a mistyped command fails early.
int IsosurfaceVerb(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SIsoArgs args;
  std::string reason;
  if (!IsoArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  std::u16string paramGuid, colourGuid;
  // An empty name is skipped; only the colour can be empty here, since IsoArgs insists on --param.
  for (auto [name, guid] : {std::pair{&args.param, &paramGuid}, std::pair{&args.colour, &colourGuid}}) {
    if (!name->empty() && !tevlor::ParameterGuid(*name, guid, &reason)) return tevlor::UsageError(verb, reason);
  }
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  tevlor::COutputFile stl;
  if (const int refused = tevlor::PrepareOutputs({{args.stl.string(), &stl}}, {file.string()})) return refused;
  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  if (!library.Load(file.string(), args.file)) {
    return tevlor::kExitFailed;
  }
  const double* d = x.domain();
  if (d == nullptr) return tevlor::kExitFailed;
  // Zeroed first, so whatever the options do not ask for stays off. The record points into
  // paramGuid and colourGuid, which must stay unchanged until it is released.
  ISO_SURFACE r{};
  r.param_guid = paramGuid.c_str();
  r.level_count = int32_t(args.levels.size());
  for (size_t i = 0; i < args.levels.size(); ++i) r.levels[i] = args.levels[i];
  r.clip_to_box = 1;
  // Clipping is always on; without --box the domain's own box is the limit.
  for (int k = 0; k < 6; ++k) r.box[k] = float(args.box ? args.boxValues[k] : d[k]);
  if (!colourGuid.empty()) {
    r.colour_by_param = 1;
    r.colour_guid = colourGuid.c_str();
    r.band_count = args.bands;
    r.colour_min = args.range[0];
    r.colour_max = args.range[1];
    r.colour_per_vertex = args.perVertex ? 1 : 0;
  }
  if (args.lines) {
    r.draw_lines = 1;
    r.lines_by_spacing = args.meshLines ? 0 : 1;
    r.line_spacing = float(args.spacing);
  }
  const int32_t slabs = x.prepare(&r);
  bool ok = slabs > 0;
  // The stop request is looked at before each slab, so a stop waits for one slab at most. A
  // failing slab ends the loop as well.
  for (int32_t i = 0; ok && i < slabs && !tevlor::StopRequested(); ++i) ok = x.loop(i) == 1;
  // Tested ahead of `ok`, because a stop leaves `ok` true with slabs still to build, and such a
  // partial surface must not be reported. From prepare onward, each way out releases the record.
  if (tevlor::StopRequested()) {
    x.release(&r);
    return tevlor::kExitFailed;
  }
  if (!ok) {
    x.release(&r);
    std::fputs("tevlor: the isosurfaces could not be built\n", stderr);
    return tevlor::kExitFailed;
  }
  std::vector<SLevel> levels;
  for (int32_t l = 0; l < r.level_count; ++l) {
    levels.push_back(Collect(r.results[l], r.colour_by_param ? r.band_count : 0));
    levels.back().level = r.levels[l];
  }
  x.release(&r);
  // Stored before anything is printed, so a failed write leaves standard output empty.
  if (stl.Prepared() && !StoreStl(&stl, levels, &reason))
    return tevlor::OutputRefused(args.stl.string(), reason, tevlor::kExitFailed);
  // The text form below reads its numbers from this same object, so both forms agree.
  json out = {{"levels", json::array()}};
  for (const SLevel& l : levels) out["levels"].push_back(Summary(l));
  if (args.json) {
    std::printf("%s\n", out.dump(2).c_str());
    return tevlor::kExitDone;
  }
  for (const auto& l : out["levels"]) {
    const auto& b = l["box"];
    const auto& n = l["normal"];
    std::printf("level %.9g: %zu triangles, area %.9g m2\n", l["level"].get<double>(), l["triangles"].get<size_t>(),
                l["area"].get<double>());
    // A level that meets nothing has no box or normal to show; its zeros would look like a place
    // at the origin.
    if (l["triangles"].get<size_t>() > 0) {
      std::printf("  box %.6g .. %.6g, %.6g .. %.6g, %.6g .. %.6g\n", b[0].get<double>(), b[1].get<double>(),
                  b[2].get<double>(), b[3].get<double>(), b[4].get<double>(), b[5].get<double>());
      std::printf("  mean normal %.6g %.6g %.6g\n", n[0].get<double>(), n[1].get<double>(), n[2].get<double>());
    }
    for (const auto& band : l["bands"])
      std::printf("  band %d: %.9g m2\n", band["band"].get<int>(), band["area"].get<double>());
    if (r.draw_lines)
      std::printf("  %d segments, %.9g m\n", l["segments"].get<int>(), l["segment_length"].get<double>());
  }
  return tevlor::kExitDone;
}
