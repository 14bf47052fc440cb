// The trajectories command of `tevlor` (see trajectories.h).
//
// The command is a client of the results library's trajectory exports, as
// the post-processor is: it fills a FLOW_PATH request with at most 10 start
// points, calls FlowPath_mt, reads the trajectories and hands the request
// back to FREE_FlowPath_mt, batch after batch; the first batch creates the
// flow-path file (unless --append) and the later ones append to it, so the
// library numbers the blocks on. The defaults are the post-processor's:
// forward, thinned, maximum length ten domain diagonals rounded to one
// digit, maximum time 3600 s, as many workers as processors plus one.
//
// --from-face seeds the face of the project beside the file that passes
// through the point; each seed is moved off the face into the fluid by 1 %
// of the smallest extent of its cell; one not in the fluid there (near the
// face's rim, where a cut cell's plane may hold it in the solid) is drawn
// toward its triangle's centre, and one that never reaches the fluid is
// dropped with a warning.
#include "host/cli/trajectories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/3d_mesh.h"
#include "host/cli/bound_project.h"
#include "host/cli/face_seeds.h"
#include "host/cli/output_file.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "host/cli/verb_stop.h"
#include "platform/com/unknwn.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "common/results/flowpath_records.h"

namespace {

using nlohmann::json;

// Start points per request, as the post-processor sends them.
constexpr size_t kBatch = 10;
// Default maximum time of a trajectory, s.
constexpr double kDefaultMaxTime = 3600.0;
// Integer setting: trajectory worker threads less one.
constexpr int32_t kThreadSetting = 109;
// Specific heat of a --particle's material, J/(kg K): the command takes no
// material, and a particle that starts at the gas temperature barely
// exchanges heat with it.
constexpr double kParticleSpecificHeat = 1000.0;

struct STrajArgs {
  std::string file;
  std::vector<std::array<double, 3>> from;
  bool fromFace = false;
  std::array<double, 3> face{};
  int32_t count = 0;
  std::vector<std::string> params;
  int32_t flags = FP_FLAG_FORWARD | FP_FLAG_THIN;
  double maxLength = -1;  // below 0: the default
  double maxTime = kDefaultMaxTime;
  int32_t maxSteps = 0;
  bool particle = false;
  double diameter = 0, density = 0;
  bool gravityGiven = false;
  std::array<double, 3> gravity{};
  bool reflect = false;
  int32_t threads = 0;  // 0: the processors
  std::string output;
  bool append = false;
  bool json = false;
};

// The limits of the counts: start points of a face, steps, workers.
constexpr int64_t kMaxCount = 1000000, kMaxSteps = 1000000, kMaxThreads = 1024;
// The flow-path file is text.
const tevlor::SFileKind kPathFile{".txt", "flow-path text"};

bool TrajArgs(const tevlor::SArgs& a, STrajArgs* out, std::string* reason) {
  out->file = a.operand;
  if (a.Has("--from") == a.Has("--from-face")) {
    *reason = "give start points with --from X,Y,Z or a face with --from-face X,Y,Z --count N";
    return false;
  }
  if (!tevlor::ReadPoints(a, "--from", &out->from, reason) || !tevlor::ReadPoint(a, "--from-face", &out->face, reason))
    return false;
  if (a.Has("--from-face")) {
    out->fromFace = true;
    if (!a.Has("--count")) {
      *reason = "--from-face needs --count N";
      return false;
    }
    if (!tevlor::ReadWhole(a, "--count", 1, kMaxCount, &out->count, reason)) return false;
  } else if (a.Has("--count")) {
    *reason = "--count goes with --from-face";
    return false;
  }
  if (a.Has("--param")) out->params = a.options.at("--param");
  if (a.Has("--backward") && a.Has("--both")) {
    *reason = "--backward and --both exclude each other";
    return false;
  }
  if (a.Has("--backward")) out->flags = FP_FLAG_BACKWARD | FP_FLAG_THIN;
  if (a.Has("--both")) out->flags = FP_FLAG_BOTH | FP_FLAG_THIN;
  if (a.Has("--no-thin")) out->flags &= ~FP_FLAG_THIN;
  if (!tevlor::ReadReal(a, "--max-length", tevlor::kAboveZero, &out->maxLength, reason) ||
      !tevlor::ReadReal(a, "--max-time", tevlor::kAboveZero, &out->maxTime, reason) ||
      !tevlor::ReadWhole(a, "--max-steps", 1, kMaxSteps, &out->maxSteps, reason))
    return false;
  if (a.Has("--particle")) {
    out->particle = true;
    double pair[2];
    if (!tevlor::ParseList(a.Value("--particle"), 2, pair) || !(pair[0] > 0) || !(pair[1] > 0)) {
      *reason = "--particle takes DIAMETER,DENSITY, both above 0 (m, kg/m3), not \"" + a.Value("--particle") + "\"";
      return false;
    }
    out->diameter = pair[0];
    out->density = pair[1];
  }
  if (!tevlor::ReadPoint(a, "--gravity", &out->gravity, reason)) return false;
  out->gravityGiven = a.Has("--gravity");
  if ((a.Has("--gravity") || a.Has("--reflect")) && !out->particle) {
    *reason = std::string(a.Has("--gravity") ? "--gravity" : "--reflect") + " goes with --particle";
    return false;
  }
  out->reflect = a.Has("--reflect");
  if (!tevlor::ReadWhole(a, "--threads", 1, kMaxThreads, &out->threads, reason) ||
      !tevlor::ReadOutput(a, "-o", {kPathFile}, &out->output, reason))
    return false;
  out->append = a.Has("--append");
  if (out->append && out->output.empty()) {
    *reason = "--append goes with -o PATH";
    return false;
  }
  out->json = a.Has("--json");
  return true;
}

struct SExports {
  PFN_FlowPath_mt trace = nullptr;
  PFN_FREE_FlowPath_mt release = nullptr;
  PFN_get_a_arr doubles = nullptr;
  PFN_get_I_arr ints = nullptr;
  PFN_set_v_int_arr setInt = nullptr;
  PFN_get_brick_is_inflow where = nullptr;
  PFN_SetProjectData project = nullptr;
  bool Bind(const tevlor::CResultsLibrary& l) {
    trace = l.Find<PFN_FlowPath_mt>("FlowPath_mt");
    release = l.Find<PFN_FREE_FlowPath_mt>("FREE_FlowPath_mt");
    doubles = l.Find<PFN_get_a_arr>("get_a_arr");
    ints = l.Find<PFN_get_I_arr>("get_I_arr");
    setInt = l.Find<PFN_set_v_int_arr>("set_v_int_arr");
    where = l.Find<PFN_get_brick_is_inflow>("get_brick_is_inflow");
    project = l.Find<PFN_SetProjectData>("SetProjectData");
    return trace && release && doubles && ints && setInt && where && project;
  }
};

const char* StopMeaning(int32_t code) {
  switch (code) {
    case FP_STOP_NONE: return "the start point lies in no mesh cell";
    case FP_STOP_END: return "left the fluid through an opening or a boundary that ends paths";
    case FP_STOP_LENGTH: return "reached the maximum length";
    case FP_STOP_TIME: return "reached the maximum time";
    case FP_STOP_NO_VALUES: return "no flow values at the point";
    case FP_STOP_WALL_NO_CELL: return "moved onto a wall and then in no mesh cell";
    case FP_STOP_WALL_HIT: return "hit a wall that does not reflect it";
    case FP_STOP_POROUS: return "entered a porous body";
    case FP_STOP_LEFT_DOMAIN: return "left the computational domain";
    case FP_STOP_NO_CV: return "the next point lies in no control volume";
    case FP_STOP_STEPS: return "reached the maximum steps";
    case FP_STOP_STALL: return "stalled: more than 300 steps in one mesh cell";
    case FP_STOP_PASSES: return "more than 100 tries within one step";
    default: return "unknown stop code";
  }
}

// A parameter a path through the fluid can record: one with values in the
// fluid's volumes (Temperature is the fluid's there); wall and solid
// parameters have none along a path.
bool RecordableAlongPaths(const SFparDesc& row) {
  return row.slot == 3 || ((row.flags & FPAR_F_FLUID) != 0 && (row.flags & FPAR_F_FACE) == 0);
}

// Whether the loaded results carry the parameter: a request without start
// points records it when they do.
bool ResultsCarry(const SExports& x, const std::u16string& guid) {
  const char16_t* ids[1] = {guid.c_str()};
  FLOW_PATH request{};
  request.options.param_guids = ids;
  request.options.param_guid_count = 1;
  request.options.colour_param = -1;
  const bool carried = x.trace(&request) == 1 && request.options.recorded_count == 1;
  x.release(&request);
  return carried;
}

// Ten domain diagonals rounded to one significant digit.
double DefaultMaxLength(const double* domain) {
  double square = 0;
  for (int k = 0; k < 3; ++k) square += (domain[2 * k + 1] - domain[2 * k]) * (domain[2 * k + 1] - domain[2 * k]);
  const double length = 10 * std::sqrt(square);
  if (!(length > 0)) return 1.0;
  const double unit = std::pow(10.0, std::floor(std::log10(length)));
  return std::round(length / unit) * unit;
}

// What a flow-path file is before a request, to see that the library
// wrote it: a new file has a new inode (it is renamed over the old one),
// an appended file grows.
struct SFileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
};

SFileState FileState(const std::string& path) {
  SFileState s;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
  }
  return s;
}

bool FileWritten(const SFileState& before, const SFileState& after, bool appended) {
  if (!after.exists) return false;
  if (appended) return after.size > (before.exists ? before.size : 0);
  return !before.exists || after.inode != before.inode;
}

struct SResult {
  std::array<double, 3> start{};
  int32_t points = 0, stop = 0, wallHits = 0, steps = 0;
  double time = 0, length = 0;
  bool hasEnd = false;
  std::array<double, 3> end{};
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

int Trajectories(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  STrajArgs args;
  std::string reason;
  if (!TrajArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  std::vector<const SFparDesc*> rows;
  std::vector<std::u16string> guids;
  if (!tevlor::ParameterRows(args.params, &rows, &guids, &reason)) return tevlor::UsageError(verb, reason);
  for (size_t j = 0; j < rows.size(); ++j)
    if (!RecordableAlongPaths(*rows[j]))
      return tevlor::UsageError(
          verb, "\"" + args.params[j] + "\" has no values along a path in the fluid (a wall or solid parameter)");
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  // The library writes the flow-path file into a temporary one (a copy of
  // the old file with --append), which replaces the file once every batch
  // is in it.
  tevlor::COutputFile pathFile;
  const auto start = args.append ? tevlor::COutputFile::EStart::kCopyOfTarget : tevlor::COutputFile::EStart::kEmpty;
  if (const int refused = tevlor::PrepareOutputs({{args.output, &pathFile, start}}, {file.string()})) return refused;
  std::vector<tevlor::SFaceSeed> faceSeeds;
  if (args.fromFace) {
    std::string error;
    if (tevlor::FaceSeeds(file.parent_path().string(), args.face, args.count, &faceSeeds, &error) !=
        tevlor::EFaceSeeds::kDone)
      return tevlor::UsageError(verb, error);
  }
  const std::string output = pathFile.Temporary();
  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  const CBoundFolderProject bound(file.parent_path().string(), x.project);
  if (!library.Load(file.string(), args.file)) {
    return tevlor::kExitFailed;
  }
  for (size_t j = 0; j < guids.size(); ++j)
    if (!ResultsCarry(x, guids[j]))
      return tevlor::UsageError(verb, "the results carry no values of \"" + args.params[j] + "\"");
  const double* domain = x.doubles();
  const int32_t* ints = x.ints();
  if (domain == nullptr || ints == nullptr) return tevlor::kExitFailed;
  double diagonal = 0;
  for (int k = 0; k < 3; ++k) diagonal += (domain[2 * k + 1] - domain[2 * k]) * (domain[2 * k + 1] - domain[2 * k]);
  diagonal = std::sqrt(diagonal);

  std::vector<std::array<double, 3>> starts = args.from;
  if (args.fromFace) {
    const tevlor::PointLocator where = [&x](const double* point, double* box) {
      SPointLookup cell{};
      const int32_t found = x.where(point, &cell);
      for (size_t k = 0; k < 6; ++k) box[k] = cell.bounds[k];
      return found;
    };
    starts = tevlor::SeedsInFluid(faceSeeds, where, diagonal);
    if (starts.empty()) {
      std::fputs("tevlor: no seed of the face lies in the fluid\n", stderr);
      return tevlor::kExitFailed;
    }
  }
  const int32_t processors = std::max(1, int32_t(std::thread::hardware_concurrency()));
  x.setInt(kThreadSetting, args.threads > 0 ? args.threads - 1 : processors);

  FP_OPTIONS options{};
  options.mesh_walls = 0;
  options.plane_normal[1] = 1;
  options.max_length = args.maxLength > 0 ? args.maxLength : DefaultMaxLength(domain);
  options.max_time = args.maxTime;
  options.max_steps = args.maxSteps;
  options.flags = args.flags;
  std::vector<const char16_t*> ids;
  for (const auto& g : guids) ids.push_back(g.c_str());
  options.param_guid_count = int32_t(ids.size());
  options.param_guids = ids.empty() ? nullptr : ids.data();
  options.colour_param = -1;
  if (args.particle) {
    options.particle_mode = 1;
    options.material.density.constant = args.density;
    options.material.specific_heat.constant = kParticleSpecificHeat;
    // The calculation's gravity unless given (integer setting 98 says it is on).
    for (size_t c = 0; c < 3; ++c)
      options.material.gravity[c] = args.gravityGiven ? args.gravity[c] : (ints[98] == 1 ? domain[234 + c] : 0.0);
    options.reflection = args.reflect ? 1 : 0;
  }

  std::vector<FP_START> records(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    FP_START& s = records[i];
    s = FP_START{};
    for (size_t c = 0; c < 3; ++c) s.position[c] = float(starts[i][c]);
    s.diameter = args.particle ? args.diameter : 0.0;
  }
  const std::u16string path16 = qv::to_utf16(qv::from_utf8(output));
  std::vector<SResult> results;
  const bool progress = isatty(2) && records.size() > kBatch;
  for (size_t first = 0; first < records.size(); first += kBatch) {
    if (tevlor::StopRequested()) return tevlor::kExitFailed;
    const size_t n = std::min(kBatch, records.size() - first);
    FLOW_PATH request{};
    request.starts = records.data() + first;
    request.start_count = int32_t(n);
    request.write_file = output.empty() ? 0 : 1;
    request.append = (first > 0 || args.append) ? 1 : 0;
    request.file_path = path16.c_str();
    request.options = options;
    const SFileState before = FileState(output);
    const int32_t traced = x.trace(&request);
    if (traced == 1 && request.trajectories != nullptr) {
      for (size_t i = 0; i < request.trajectories->size(); ++i) {
        const FP_TRAJECTORY& t = (*request.trajectories)[i];
        SResult r;
        r.start = starts[first + i];
        r.points = t.point_count;
        r.stop = t.stop_code;
        r.wallHits = t.wall_hits;
        r.steps = t.steps;
        r.time = t.time;
        r.length = t.length;
        if (t.point_count > 0 && t.positions.data != nullptr && t.positions.count >= 3 * t.point_count) {
          r.hasEnd = true;
          for (size_t c = 0; c < 3; ++c) r.end[c] = t.positions.data[3 * (t.point_count - 1) + int32_t(c)];
        }
        results.push_back(r);
      }
    }
    x.release(&request);
    if (traced != 1) {
      std::fputs("tevlor: the results library refused the trajectory request (its log tells why)\n", stderr);
      return tevlor::kExitFailed;
    }
    if (!output.empty() && !FileWritten(before, FileState(output), request.append != 0)) {
      std::fprintf(stderr, "tevlor: cannot write %s\n", args.output.c_str());
      return tevlor::kExitFailed;
    }
    if (progress) std::fprintf(stderr, "\rtraced %zu of %zu", first + n, records.size());
  }
  if (progress) std::fputs("\n", stderr);
  if (pathFile.Prepared() && !pathFile.Commit(&reason))
    return tevlor::OutputRefused(args.output, reason, tevlor::kExitFailed);

  if (args.json) {
    json list = json::array();
    for (const SResult& r : results)
      list.push_back({{"start", r.start},
                      {"points", r.points},
                      {"stop", r.stop},
                      {"time", r.time},
                      {"length", r.length},
                      {"end", r.hasEnd ? json(r.end) : json(nullptr)},
                      {"wall_hits", r.wallHits},
                      {"steps", r.steps}});
    json out = {{"trajectories", list}, {"file", args.output.empty() ? json(nullptr) : json(pathFile.Target())}};
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    for (size_t i = 0; i < results.size(); ++i) {
      const SResult& r = results[i];
      std::string end = r.hasEnd ? Number(r.end[0]) + "," + Number(r.end[1]) + "," + Number(r.end[2]) : "none";
      std::printf("%zu: %d points, stop %d (%s), time %s s, length %s m, end %s\n", i, r.points, r.stop,
                  StopMeaning(r.stop), Number(r.time).c_str(), Number(r.length).c_str(), end.c_str());
    }
  }
  return tevlor::kExitDone;
}
