// The xyplot command of `tevlor` (see xyplot.h).
//
// The polyline's abscissa is its length; a point inside the computational
// domain box is marked 1, outside -1; no point names a model face (a
// results file alone names none). Values are interpolated unless
// --cell-values; the answer is thinned (accuracy 0.5, or --simplify A)
// unless --resample N or --all. The characteristic length is the domain's
// diagonal unless --model-size. Each parameter is asked for in a call of
// its own, so that one the results do not hold is told by name.
#include "host/cli/xyplot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "host/cli/project_binding.h"
#include "host/cli/results_client.h"
#include "platform/com/unknwn.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"

namespace {

using nlohmann::json;

// The plot request as read from the command line; the initial values stand for options not given.
// At most one of `simplify` and `resample` is true once XyArgs has succeeded.
struct SXyArgs {
  std::string file;
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> params;
  bool cellValues = false, nearWall = false, noGeometry = false;
  bool simplify = true, resample = false;
  double accuracy = 0.5;
  int32_t resampleCount = 100;
  double modelSize = -1.0;  // below 0: the domain's diagonal
  bool csv = false, json = false;
};

// The most samples of a resampled plot (the library's own limit), and the
// range of the thinning accuracy: beyond 5 the tolerance, 10^(-2(A+1)) of
// the value range, is below a double's resolution of it.
constexpr int64_t kMaxResample = 1000000;
constexpr tevlor::SRealLimits kAccuracy{0.0, 5.0, false};

// Checks the options without touching any file. On false, `error` holds the reason and `out` may
// be partly filled, so the caller must not use it.
bool XyArgs(const tevlor::SArgs& args, SXyArgs* out, std::string* error) {
  out->file = args.operand;
  if (!args.Has("--from") || !args.Has("--to")) {
    *error = "the polyline needs --from X,Y,Z and --to X,Y,Z";
    return false;
  }
  if (!args.Has("--param")) {
    *error = "no parameter given (--param NAME)";
    return false;
  }
  out->params = args.options.at("--param");
  std::vector<std::array<double, 3>> from, via, to;
  if (!tevlor::ReadPoints(args, "--from", &from, error) || !tevlor::ReadPoints(args, "--via", &via, error) ||
      !tevlor::ReadPoints(args, "--to", &to, error))
    return false;
  // The polyline runs through the --from points, then --via, then --to, however these options were
  // mixed on the command line.
  out->points = from;
  out->points.insert(out->points.end(), via.begin(), via.end());
  out->points.insert(out->points.end(), to.begin(), to.end());
  // Each option present adds 1, so --simplify with --all gives 2 and is refused.
  const int thinning = int(args.Has("--simplify")) + int(args.Has("--resample")) + int(args.Has("--all"));
  if (thinning > 1) {
    *error = "--simplify, --resample and --all exclude each other";
    return false;
  }
  if (args.Has("--csv") && args.Has("--json")) {
    *error = "--csv and --json exclude each other";
    return false;
  }
  if (!tevlor::ReadReal(args, "--simplify", kAccuracy, &out->accuracy, error) ||
      !tevlor::ReadWhole(args, "--resample", 2, kMaxResample, &out->resampleCount, error) ||
      !tevlor::ReadReal(args, "--model-size", tevlor::kAboveZero, &out->modelSize, error))
    return false;
  // Thinning is on by default, so both --resample and --all have to switch it off; --all leaves
  // `resample` false too and thus asks for neither.
  if (args.Has("--resample")) {
    out->resample = true;
    out->simplify = false;
  }
  if (args.Has("--all")) out->simplify = false;
  out->cellValues = args.Has("--cell-values");
  out->nearWall = args.Has("--near-wall");
  out->noGeometry = args.Has("--no-geometry");
  out->csv = args.Has("--csv");
  out->json = args.Has("--json");
  return true;
}

// Writes the shortest text that reads back as the same double, with a point as decimal sign in any
// locale, so a number cannot add a comma to a CSV row. The longest such text has 24 characters,
// and to_chars adds no terminating zero, hence the explicit end.
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

struct SExports {
  PFN_get_XY_Plot plot = nullptr;
  PFN_FREE_XY_Plot free = nullptr;
  PFN_SetProjectData project = nullptr;
  PFN_get_a_arr a_arr = nullptr;
  // True only if all four exports were found; the pointers may be called only after that.
  bool Bind(const tevlor::CResultsLibrary& l) {
    plot = l.Find<PFN_get_XY_Plot>("get_XY_Plot");
    free = l.Find<PFN_FREE_XY_Plot>("FREE_XY_Plot");
    project = l.Find<PFN_SetProjectData>("SetProjectData");
    a_arr = l.Find<PFN_get_a_arr>("get_a_arr");
    return plot && free && project && a_arr;
  }
};

// One sample copied out of the library's answer, so that it outlives the release of the request. A
// `brk` other than 0 means that no values follow up to the next sample.
struct SSample {
  double lx, x, y, z, value;
  int brk;
};

}  // namespace

// Arguments and parameter names are checked before the library is bound and the results are
// loaded, so a mistyped option fails early. The samples of all parameters are collected before
// anything is printed: a failure on a later parameter leaves standard output empty.
int XyPlotVerb(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SXyArgs args;
  std::string reason;
  if (!XyArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  std::vector<const SFparDesc*> rows;
  std::vector<std::u16string> guids;
  if (!tevlor::ParameterRows(args.params, &rows, &guids, &reason)) return tevlor::UsageError(verb, reason);
  std::vector<std::string> names, units;
  for (const SFparDesc* row : rows) {
    names.push_back(qv::to_utf8(row->name));
    units.push_back(tevlor::UnitOf(*row));
  }
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  // Without a project the pointer is null and the plot goes on with the results file alone.
  IUnknown* project = OpenFolderProject(file.parent_path().string());
  if (project != nullptr) x.project(project);
  // Detaches the project from the library before giving up the reference to it. Each return after
  // this point must come after a call of it.
  const auto unbind = [&] {
    if (project == nullptr) return;
    x.project(nullptr);
    project->Release();
  };
  if (!library.Load(file.string(), args.file)) {
    unbind();
    return tevlor::kExitFailed;
  }
  const double* a = x.a_arr();
  // Stays all zero when the library returns no array; otherwise it holds the lower and upper bound
  // of x, y and z in turn.
  double box[6] = {};
  for (int i = 0; i < 6 && a != nullptr; ++i) box[i] = a[i];
  double modelSize = args.modelSize;
  // A domain of 3 x 4 x 12 m gives a model size of 13 m.
  if (modelSize < 0.0) {
    double square = 0.0;
    for (int k = 0; k < 3; ++k) square += (box[2 * k + 1] - box[2 * k]) * (box[2 * k + 1] - box[2 * k]);
    modelSize = std::sqrt(square);
  }
  // The arrays built from here on run parallel to the points, one entry each. `lx` adds up the
  // segment lengths: (0,0,0), (3,4,0), (3,4,2) give 0, 5, 7.
  const size_t n = args.points.size();
  std::vector<double> lx(n, 0.0);
  std::vector<int32_t> domain(n, 1);
  for (size_t i = 0; i < n; ++i) {
    const auto& p = args.points[i];
    if (i > 0) {
      const auto& q = args.points[i - 1];
      lx[i] = lx[i - 1] + std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                    (p[2] - q[2]) * (p[2] - q[2]));
    }
    // A point on the box's surface counts as inside. One coordinate out of range is enough for -1,
    // and the negated test gives -1 for a NaN as well.
    for (int k = 0; k < 3; ++k)
      if (!(p[size_t(k)] >= box[2 * k] && p[size_t(k)] <= box[2 * k + 1])) domain[i] = -1;
  }
  std::vector<POINT_REF_FACES> faces(n, POINT_REF_FACES{0, nullptr, 0});
  std::vector<std::vector<SSample>> results(guids.size());
  int code = tevlor::kExitDone;
  // Ends at the first parameter that fails, because `code` then differs from kExitDone.
  for (size_t j = 0; j < guids.size() && code == tevlor::kExitDone; ++j) {
    // The coordinates are laid out flat as x, y, z per point, in a fresh copy for each request.
    // This vector, `id` and the shared arrays must live until the request is released.
    std::vector<double> points;
    for (const auto& p : args.points) points.insert(points.end(), p.begin(), p.end());
    const char16_t* id = guids[j].c_str();
    XY_PLOT xy{};
    xy.no_geometry = args.noGeometry ? 1 : 0;
    xy.points = points.data();
    xy.point_lx = lx.data();
    xy.n_points = int32_t(n);
    xy.ref_faces = faces.data();
    xy.point_domain = domain.data();
    // Set for the final parameter only: with three parameters, at j = 2.
    xy.last_request = j + 1 == guids.size() ? 1 : 0;
    xy.param_ids.items = &id;
    xy.param_ids.count = 1;
    xy.near_wall_profile = args.nearWall ? 1 : 0;
    xy.interpolate = args.cellValues ? 0 : 1;
    xy.model_size = modelSize;
    xy.simplify = args.simplify ? 1 : 0;
    xy.simplify_accuracy = args.accuracy;
    xy.resample = args.resample ? 1 : 0;
    xy.resample_count = args.resampleCount;
    const int32_t done = x.plot(&xy);
    // A refused request ends with kExitFailed, a parameter that the results lack with kExitUsage.
    // A request that succeeds without samples is no error here and leaves its list empty.
    if (done != 1) {
      std::fprintf(stderr, "tevlor xyplot: the results library could not plot %s\n", names[j].c_str());
      code = tevlor::kExitFailed;
    } else if (xy.n_params != 1) {
      std::fprintf(stderr, "tevlor xyplot: the results hold no parameter \"%s\"\n", args.params[j].c_str());
      code = tevlor::kExitUsage;
    } else if (xy.result_x_n != nullptr) {
      // Index 0 is the one parameter asked for. Coordinates lie three to a sample, so sample 4
      // starts at index 12 of `result_x[0]`.
      for (int32_t i = 0; i < xy.result_x_n[0]; ++i) {
        const double* p = xy.result_x[0] + 3 * i;
        results[j].push_back({xy.result_lx[0][i], p[0], p[1], p[2], xy.result_val[0][i], xy.result_break[0][i]});
      }
    }
    // Runs after failed requests too, and only once the samples are copied, as the result arrays
    // belong to the request.
    x.free(&xy);
  }
  // Needed before the returns below; the output uses only copied data.
  unbind();
  if (code != tevlor::kExitDone) return code;
  // Fails only if every parameter came back empty; a single empty one is still listed, with no
  // samples.
  if (std::all_of(results.begin(), results.end(), [](const auto& samples) { return samples.empty(); })) {
    std::fprintf(stderr, "tevlor xyplot: the polyline meets no fluid of the domain, no values (the domain spans %s)\n",
                 tevlor::DomainBoxText(box).c_str());
    return tevlor::kExitFailed;
  }
  if (args.json) {
    json params = json::array();
    for (size_t j = 0; j < results.size(); ++j) {
      json samples = json::array();
      for (const SSample& s : results[j])
        samples.push_back({{"lx", s.lx}, {"x", s.x}, {"y", s.y}, {"z", s.z}, {"value", s.value}, {"break", s.brk}});
      params.push_back({{"name", names[j]}, {"unit", units[j]}, {"samples", samples}});
    }
    std::printf("%s\n", json{{"parameters", params}, {"length_unit", "m"}}.dump(2).c_str());
  } else if (args.csv) {
    // The rows of several parameters share the value column: each row
    // names its value's unit in the last column.
    std::printf("param,lx [m],x [m],y [m],z [m],value,break,unit\n");
    // A parameter without a unit gets "-", so the last column is not left empty.
    for (size_t j = 0; j < results.size(); ++j)
      for (const SSample& s : results[j])
        std::printf("%s,%s,%s,%s,%s,%s,%d,%s\n", names[j].c_str(), Number(s.lx).c_str(), Number(s.x).c_str(),
                    Number(s.y).c_str(), Number(s.z).c_str(), Number(s.value).c_str(), s.brk,
                    units[j].empty() ? "-" : units[j].c_str());
  } else {
    // The same samples as readable text, where the break flag becomes a remark at the end of the
    // line.
    for (size_t j = 0; j < results.size(); ++j) {
      std::printf("%s: %zu samples (lx, x y z [m], value)\n", tevlor::Labelled(names[j], units[j]).c_str(),
                  results[j].size());
      for (const SSample& s : results[j])
        std::printf("  %s  %s %s %s  %s%s\n", Number(s.lx).c_str(), Number(s.x).c_str(), Number(s.y).c_str(),
                    Number(s.z).c_str(), Number(s.value).c_str(), s.brk ? "  (no values up to the next)" : "");
    }
  }
  return tevlor::kExitDone;
}
