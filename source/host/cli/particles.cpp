// The particles command of `tevlor` (see particles.h).
//
// The command is a client of the results library's particle-study objects,
// as the post-processor is: it binds the project beside FILE to a private
// copy of the library, loads FILE, gets the manager, adds the study (its id
// comes from its name, so a later run finds the same study's results
// file), binds the study file's feature object and calculates, then asks
// the manager for the study, selects each injection and reads its
// trajectories. The wall totals come from the study's results file (its
// wall arrays, one value per wall face) and the wall faces' areas of FILE.
#include "host/cli/particles.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/ps_data_file.h"
#include "host/cli/face_seeds.h"
#include "host/cli/output_file.h"
#include "host/cli/particle_study_feature.h"
#include "host/cli/project_binding.h"
#include "host/cli/results_client.h"
#include "host/cli/verb_stop.h"
#include "hostapi/IQVProject.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/paths/ptk_parameters.h"

namespace tevlor {

namespace {

using nlohmann::json;

// Most workers asked for.
constexpr int64_t kMaxThreads = 1024;

// Hands back a fresh BSTR on each call. The manager and the study free the texts they are given,
// so one text must not serve two calls; RunStudy therefore makes a new one for every argument.
BSTR NewText(const std::string& text) { return qv::bstr_from_wstring(qv::from_utf8(text)); }

// Nine significant digits with trailing zeros dropped: 0.1 prints as 0.1, 1234567890.5 as
// 1.23456789e+09. The longest such text, sign and three-digit exponent included, fits the 32
// characters.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Adds up one injection's wall array, each value weighted by its face's area when byArea is set.
// Values {2, 3} on areas {0.5, 2} give 2*0.5 + 3*2 = 7 by area and 5 as a plain sum. It is a
// template so that arrays of different element types can share it. Value f and area f must belong
// to the same wall face, because the index is the only link between them.
template <class T>
double FaceSum(const std::vector<std::vector<T>>& list, size_t injection, const std::vector<double>& areas,
               bool byArea) {
  if (injection >= list.size()) return 0.0;
  const std::vector<T>& values = list[injection];
  double sum = 0.0;
  for (size_t f = 0; f < values.size() && f < areas.size(); ++f)
    sum += byArea ? double(values[f]) * areas[f] : double(values[f]);
  return sum;
}

}  // namespace

// Checks stop at the first failure, so after a false return the output is only partly filled and
// just the reason is meaningful.
bool ParticlesArgs(const SArgs& a, SParticlesArgs* out, std::string* reason) {
  out->file = a.operand;
  out->study = a.Value("--study");
  if (out->study.empty()) {
    *reason = "give the study with --study STUDY.json";
    return false;
  }
  // The lower bound of 1 keeps 0 free as the mark for no thread count given, which Particles turns
  // into a number taken from the processors.
  if (!ReadWhole(a, "--threads", 1, kMaxThreads, &out->threads, reason)) return false;
  out->calculate = !a.Has("--no-calculate");
  out->exportInjection = a.Value("--export");
  // The two options are valid only together; the unequal test catches either one alone, and the
  // message names the one that is missing.
  if (a.Has("--export") != a.Has("-o")) {
    *reason = a.Has("--export") ? "--export INJECTION needs -o PATH" : "-o PATH goes with --export INJECTION";
    return false;
  }
  // An empty injection name means no export further on, so an explicit empty value has to be
  // refused here or the request would be dropped silently.
  if (a.Has("--export") && out->exportInjection.empty()) {
    *reason = "--export takes an injection's name";
    return false;
  }
  if (!ReadOutput(a, "-o", {{".txt", "flow-path text"}}, &out->output, reason)) return false;
  out->json = a.Has("--json");
  return true;
}

void AddTrajectory(const PS_TRAJECTORY_TABLE& t, SInjectionSummary* s) {
  if (s->particles == 0) {
    // The ranges start as zeros, so the first trajectory must overwrite them. With times 2.5 and
    // then 1.0 the range becomes 1.0 to 2.5; without this step the minimum would stay 0. The test
    // relies on the particle count being raised only afterwards.
    s->timeMin = s->timeMax = t.time;
    s->lengthMin = s->lengthMax = t.length;
  }
  ++s->particles;
  // Indexing the map creates a count of 0 for a stop code seen for the first time.
  ++s->stops[t.stop_code];
  s->points += t.row_count;
  s->timeMin = std::min(s->timeMin, t.time);
  s->timeMax = std::max(s->timeMax, t.time);
  s->lengthMin = std::min(s->lengthMin, t.length);
  s->lengthMax = std::max(s->lengthMax, t.length);
}

SWallTotals WallTotals(const SPsStudyResults& r, size_t injection, const std::vector<double>& areas) {
  SWallTotals t;
  t.erosionMass = FaceSum(r.erosion_mass, injection, areas, true);
  t.accumulatedMass = FaceSum(r.accumulation_mass, injection, areas, true);
  // Hits are counts, not densities, so they are summed without areas. The sum runs in double,
  // which holds whole numbers exactly up to 2^53, and is then rounded back to an integer.
  t.particleHits = int64_t(std::llround(FaceSum(r.particle_count, injection, areas, false)));
  return t;
}

json SummaryJson(const std::string& file, const std::vector<SInjectionSummary>& injections) {
  json list = json::array();
  for (const SInjectionSummary& s : injections) {
    json stops = json::object();
    // JSON keys must be text, so stop code 3 becomes "3". The library's default object sorts its
    // keys as text, which puts "10" before "2", unlike the numeric order of the printed summary.
    for (const auto& [code, count] : s.stops) stops[std::to_string(code)] = count;
    list.push_back({{"name", s.name},
                    {"particles", s.particles},
                    {"stops", stops},
                    {"points", s.points},
                    {"time", {{"min", s.timeMin}, {"max", s.timeMax}}},
                    {"length", {{"min", s.lengthMin}, {"max", s.lengthMax}}},
                    {"walls",
                     {{"erosion_mass", s.walls.erosionMass},
                      {"accumulated_mass", s.walls.accumulatedMass},
                      {"particle_hits", s.walls.particleHits}}}});
  }
  return {{"file", file.empty() ? json(nullptr) : json(file)}, {"injections", list}};
}

void PrintSummary(std::FILE* out, const std::string& file, const std::vector<SInjectionSummary>& injections) {
  for (const SInjectionSummary& s : injections) {
    std::fprintf(out, "%s: %d particles, %lld points\n", s.name.c_str(), s.particles, static_cast<long long>(s.points));
    std::string stops;
    // Builds one line such as "3 with stop 1, 2 with stop 4"; the separator is added only once
    // something precedes it.
    for (const auto& [code, count] : s.stops)
      stops += (stops.empty() ? "" : ", ") + std::to_string(count) + " with stop " + std::to_string(code);
    std::fprintf(out, "  stops: %s\n", stops.empty() ? "none" : stops.c_str());
    // Without particles the ranges are still their initial zeros and would read like measured
    // values, so the line is left out. The JSON form keeps the zeros.
    if (s.particles > 0)
      std::fprintf(out, "  time %s to %s s, length %s to %s m\n", Number(s.timeMin).c_str(), Number(s.timeMax).c_str(),
                   Number(s.lengthMin).c_str(), Number(s.lengthMax).c_str());
    std::fprintf(out, "  walls: erosion %s kg/s, accumulation %s kg/s, %lld particle hits\n",
                 Number(s.walls.erosionMass).c_str(), Number(s.walls.accumulatedMass).c_str(),
                 static_cast<long long>(s.walls.particleHits));
  }
  std::fprintf(out, "results: %s\n", file.empty() ? "(not found)" : file.c_str());
}

// Runs in a fixed order: add, select, optionally bind and calculate, check for results, read,
// export. Any failure returns at once, and the summaries may then hold only the injections read so
// far, so callers should use them only after kDone.
EStudyOutcome RunStudy(IParticleStudyManager* manager, const SStudyRequest& request,
                       std::vector<SInjectionSummary>* summaries) {
  summaries->clear();
  if (manager->AddStudy(NewText(request.studyId)) != S_OK) return EStudyOutcome::kNotLoaded;
  IUnknown* unknown = nullptr;
  // The result code is kept rather than tested here: a study that has no results yet may still
  // hand out its object, which is all a calculation needs. The code decides only when nothing is
  // to be calculated.
  const HRESULT got = manager->SelectStudy(NewText(request.studyId), &unknown);
  // Attaching takes over the reference that came with the pointer without adding another, so every
  // return below releases it. The query that follows gets a separate reference for the study
  // interface.
  qv::ComPtr<IUnknown> held = qv::ComPtr<IUnknown>::attach(unknown);
  qv::ComPtr<IParticleStudy> study;
  if (unknown == nullptr || FAILED(unknown->QueryInterface(IID_IParticleStudy, reinterpret_cast<void**>(study.out()))))
    return request.calculate ? EStudyOutcome::kNotCalculated : EStudyOutcome::kNotLoaded;
  if (request.calculate) {
    if (request.feature == nullptr || study->SetFeature(request.feature) != S_OK || study->Calculate() != S_OK)
      return EStudyOutcome::kNotCalculated;
    // The calculation leaves the study loaded; the manager makes it the
    // active study, as the post-processor asks for the study it shows.
    IUnknown* again = nullptr;
    // This second selection is made for its effect on the manager. The study is already held, so
    // the object it returns is released straight away and only the result code matters.
    const HRESULT loaded = manager->SelectStudy(NewText(request.studyId), &again);
    if (again != nullptr) again->Release();
    if (loaded != S_OK) return EStudyOutcome::kNotLoaded;
  } else if (got != S_OK) {
    return EStudyOutcome::kNotLoaded;
  }
  int16_t has = 0;
  // Both the call and the flag must agree; a call that succeeds can still report that there are no
  // results.
  if (study->HasResults(&has) != S_OK || has == 0) return EStudyOutcome::kNotLoaded;

  for (const SStudyRequest::SInjection& injection : request.injections) {
    SInjectionSummary s;
    s.name = injection.name;
    int16_t found = 0;
    // An injection the results lack is no error: its summary keeps its name and zero counts.
    if (study->HasInjection(NewText(injection.id), &found) == S_OK && found != 0 &&
        study->SelectInjection(NewText(injection.id), nullptr) == S_OK) {
      int32_t count = 0;
      // A count that cannot be read is treated as 0, so the loop is skipped and the injection is
      // reported without particles.
      if (study->GetTrajectoryCount(&count) != S_OK) count = 0;
      for (int32_t i = 0; i < count; ++i) {
        PS_TRAJECTORY_TABLE* table = nullptr;
        const bool read = study->GetTrajectory(i, &table) == S_OK && table != nullptr;
        if (read) AddTrajectory(*table, &s);
        // Freed before the failure test, so a table handed out by an unsuccessful read is given
        // back too. The summary has already taken its numbers from it, and the table must not be
        // used after this.
        study->FreeTrajectory(table);
        if (!read) return EStudyOutcome::kUnreadable;
      }
    }
    // Pushed for every injection, found or not, so that summary i matches request injection i.
    // Particles relies on this when it fills in the wall totals by index.
    summaries->push_back(std::move(s));
  }

  if (!request.exportId.empty()) {
    int16_t found = 0;
    // Looking the injection up first matters for ownership: the key list is created only when the
    // study is going to take it over, so it does not leak for an unknown injection.
    if (study->HasInjection(NewText(request.exportId), &found) != S_OK || found == 0)
      return EStudyOutcome::kExportFailed;
    // The study takes the list's reference once it finds the injection.
    IStringList* keys = CreateStringList(request.exportKeys);
    if (study->SaveFPFile(NewText(request.exportId), NewText(request.exportPath), keys) != S_OK)
      return EStudyOutcome::kExportFailed;
  }
  return EStudyOutcome::kDone;
}

}  // namespace tevlor

namespace {

using tevlor::SParticlesArgs;

// Integer setting: trajectory worker threads less one.
constexpr int32_t kWorkerSetting = 109;

// Entry points looked up by name in the loaded library. They are valid only while the library
// object lives, so this must not be used after it is gone.
struct SExports {
  PFN_SetProjectData project = nullptr;
  PFN_set_v_int_arr setInt = nullptr;
  PFN_get_a_arr doubles = nullptr;
  PFN_get_brick_is_inflow where = nullptr;
  PFN_get_PTK_PARAMETERS values = nullptr;
  PFN_InitParamsList initParams = nullptr;
  PFN_GetParticleStudyManager manager = nullptr;
  bool Bind(const tevlor::CResultsLibrary& l) {
    project = l.Find<PFN_SetProjectData>("SetProjectData");
    setInt = l.Find<PFN_set_v_int_arr>("set_v_int_arr");
    doubles = l.Find<PFN_get_a_arr>("get_a_arr");
    where = l.Find<PFN_get_brick_is_inflow>("get_brick_is_inflow");
    values = l.Find<PFN_get_PTK_PARAMETERS>("get_PTK_PARAMETERS");
    initParams = l.Find<PFN_InitParamsList>("InitParamsList");
    manager = l.Find<PFN_GetParticleStudyManager>("GetParticleStudyManager");
    // The manager is left out of the test on purpose for the caller: a library without it still
    // binds, and Particles then reports that particular lack with its own message.
    return project && setInt && doubles && where && values && initParams;
  }
};

// The particle values as the library lists them.
std::vector<tevlor::SParticleValueName> ParticleValueNames(const SExports& x) {
  // The list may be null until the library has been told to build it, hence the second query after
  // the initialisation. The rows end at the first one whose eval is null, and a list that stays
  // null yields no names.
  const PTK_PARAMETER* list = x.values();
  if (list == nullptr) {
    x.initParams(0);
    list = x.values();
  }
  std::vector<tevlor::SParticleValueName> names;
  for (const PTK_PARAMETER* row = list; row != nullptr && row->eval != nullptr; ++row)
    names.push_back({qv::to_utf8(row->name), qv::to_utf8(row->shortName), qv::to_utf8(row->guid)});
  return names;
}

// The area of each wall face of FILE by its index, as the wall arrays of a
// study number them; empty when FILE cannot be read.
std::vector<double> WallFaceAreas(const std::string& path) {
  // The reader's log would mix with the answer on standard output.
  mesh_set_log_sink([](const char*) {});
  // The reader fills global tables, so the areas are copied out before those are freed. Freeing
  // and restoring the log sink happen whether or not the read succeeded.
  std::vector<double> areas;
  if (read_results_file(path) == 1)
    for (int32_t f = 0; f < nFw_total; ++f) areas.push_back(Fw_total[f].area);
  free_solver_data();
  mesh_set_log_sink(nullptr);
  return areas;
}

// The study's results file for FILE's results and its wall arrays; the
// path is empty when there is none.
std::string StudyResults(const std::string& file, const std::string& studyId, const std::vector<double>& areas,
                         SPsStudyResults* results) {
  const std::wstring wideFile = qv::from_utf8(file);
  GUID resultsId{}, studyGuid{};
  // The results file is found by two ids together: the one stored in FILE and the study's own. If
  // either cannot be had, there is nothing to search for.
  if (!ReadResultsFileId(wideFile, &resultsId) || !qv::guid_from_string(qv::from_utf8(studyId), studyGuid)) return {};
  const std::wstring folder =
      StudyFolderOf(qv::to_stored_path(std::filesystem::path(file).parent_path().string()), qv::to_stored_path(file));
  const std::wstring found = FindStudyFile(folder, resultsId, studyGuid);
  if (found.empty()) return {};
  CFldFile stream;
  // Failing to open or read the file does not lose its path: the summary still names it, and the
  // wall totals come out as 0.
  if (stream.Open(found.c_str(), L"rb")) {
    SPsLoadContext context;
    context.results_id = resultsId;
    context.study_id = studyGuid;
    // The wall arrays are indexed by the faces of FILE, so the expected length is the number of
    // areas read from it.
    context.wall_faces = context.older_wall_faces = int32_t(areas.size());
    context.table_index = [](int32_t) { return 0; };
    const SPsReadStatus read = ReadStudyResults(&stream, context, results);
    if (!read.ok) {
      std::fprintf(stderr, "tevlor: warning: the wall results of %s cannot be read (%s); they count as 0\n",
                   qv::to_utf8(found).c_str(), read.what);
      // A failed read may have filled some arrays already; clearing them keeps partial sums out of
      // the totals.
      results->Clear();
    }
    stream.Close();
  }
  return qv::to_posix_path(found);
}

}  // namespace

int Particles(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SParticlesArgs args;
  std::string reason;
  if (!tevlor::ParticlesArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  tevlor::SStudy study;
  if (!tevlor::ReadStudy(args.study, &study, &reason)) {
    std::fprintf(stderr, "tevlor particles: %s\n", reason.c_str());
    return tevlor::kExitUsage;
  }
  // Points into study.injections, so that vector must not change for the rest of the function. If
  // several injections share the name, the last one is taken.
  const tevlor::SStudyInjection* exported = nullptr;
  for (const tevlor::SStudyInjection& injection : study.injections)
    if (injection.name == args.exportInjection) exported = &injection;
  if (!args.exportInjection.empty() && exported == nullptr)
    return tevlor::UsageError(verb, "the study has no injection \"" + args.exportInjection + "\"");
  const std::string folder = file.parent_path().string();
  // The study's file while the library writes it (its name has this
  // process's id); a stop removes it through the library.
  tevlor::SweepOnSecondSignal(folder + "/particle_study", "~ps_data" + std::to_string(getpid()) + "-");
  // Prepared before the library is loaded, so an output path that is refused costs no calculation.
  tevlor::COutputFile exportFile;
  if (exported != nullptr) {
    if (const int refused = tevlor::PrepareOutputs({{args.output, &exportFile}}, {file.string(), args.study}))
      return refused;
  }

  IUnknown* project = OpenFolderProject(folder);
  // Being declared before the library and the unbinding guard, this is destroyed after both, so
  // the project outlives the library's use of it on every return path.
  struct SRelease {
    IUnknown* object;
    ~SRelease() {
      if (object != nullptr) object->Release();
    }
  } releaseProject{project};
  if (!tevlor::CheckWallFaces(static_cast<IQVProject*>(project), study, args.study, &reason)) {
    std::fprintf(stderr, "tevlor particles: %s\n", reason.c_str());
    return tevlor::kExitUsage;
  }
  // One slot per injection, in the study's order; injections with explicit points leave theirs
  // empty. A bad face is thus reported with its index before the results are loaded.
  std::vector<std::vector<tevlor::SFaceSeed>> faceSeeds(study.injections.size());
  for (size_t i = 0; i < study.injections.size(); ++i) {
    const tevlor::SStudyInjection& injection = study.injections[i];
    if (!injection.fromFace) continue;
    std::string error;
    if (tevlor::FaceSeeds(folder, injection.face, injection.count, &faceSeeds[i], &error) != tevlor::EFaceSeeds::kDone) {
      std::fprintf(stderr, "tevlor particles: %s: injections[%zu].from_face: %s\n", args.study.c_str(), i,
                   error.c_str());
      return tevlor::kExitUsage;
    }
  }

  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  if (project != nullptr) x.project(project);
  // Takes the project back from the library on every exit. It must be declared after the library,
  // because the destructor calls one of the library's functions.
  struct SUnbind {
    IUnknown* project;
    const SExports& x;
    ~SUnbind() {
      if (project != nullptr) x.project(nullptr);
    }
  } unbind{project, x};
  if (!library.Load(file.string(), args.file)) return tevlor::kExitFailed;
  const double* a = x.doubles();
  if (a == nullptr) return tevlor::kExitFailed;

  tevlor::SFeatureSetup setup;
  // Names in the study file are resolved against the library's own list, so this can only happen
  // once the library is bound.
  if (!tevlor::SelectParticleValues(study, ParticleValueNames(x), args.study, &setup.valueGuids, &reason)) {
    std::fprintf(stderr, "tevlor particles: %s\n", reason.c_str());
    return tevlor::kExitUsage;
  }
  for (size_t k = 0; k < 6; ++k) setup.domain[k] = a[k];
  setup.folder = folder;
  double diagonal = 0;
  // The first six values are minimum and maximum pairs per axis. Extents of 3, 4 and 12 give 9 +
  // 16 + 144 = 169, hence a diagonal of 13.
  for (size_t k = 0; k < 3; ++k) diagonal += (a[2 * k + 1] - a[2 * k]) * (a[2 * k + 1] - a[2 * k]);
  diagonal = std::sqrt(diagonal);
  // Adapts the library's cell lookup to what the seeding expects: the return value passes through
  // and the cell's six bounds are copied to the box. It holds a reference to the entry points, and
  // it needs the field loaded above.
  const tevlor::PointLocator where = [&x](const double* point, double* box) {
    SPointLookup cell{};
    const int32_t found = x.where(point, &cell);
    for (size_t k = 0; k < 6; ++k) box[k] = cell.bounds[k];
    return found;
  };
  for (size_t i = 0; i < study.injections.size(); ++i)
    setup.starts.push_back(study.injections[i].fromFace ? tevlor::SeedsInFluid(faceSeeds[i], where, diagonal)
                                                        : study.injections[i].points);
  // The standard allows hardware_concurrency to return 0 when the number is unknown, so at least 1
  // is used.
  const int32_t processors = std::max(1, int32_t(std::thread::hardware_concurrency()));
  // The setting counts one less than the threads wanted: a request for 4 stores 3, and a request
  // for 1 stores 0.
  x.setInt(kWorkerSetting, args.threads > 0 ? args.threads - 1 : processors);

  if (x.manager == nullptr) {
    std::fputs("tevlor: the results library has no particle-study manager (GetParticleStudyManager)\n", stderr);
    return tevlor::kExitFailed;
  }
  IUnknown* managerObject = nullptr;
  qv::ComPtr<IParticleStudyManager> manager;
  if (x.manager(&managerObject) != 1 || managerObject == nullptr ||
      FAILED(managerObject->QueryInterface(IID_IParticleStudyManager, reinterpret_cast<void**>(manager.out())))) {
    // The call may have handed out an object that lacks the needed interface; its reference still
    // has to be given back.
    if (managerObject != nullptr) managerObject->Release();
    std::fputs("tevlor: the results library hands out no particle-study manager\n", stderr);
    return tevlor::kExitFailed;
  }
  // The query added a reference for the interface, so the one from the first call is no longer
  // needed.
  managerObject->Release();
  qv::ComPtr<IParticleStudyFeature> feature = qv::ComPtr<IParticleStudyFeature>::attach(tevlor::CreateStudyFeature(study, setup));

  tevlor::SStudyRequest request;
  request.studyId = study.id;
  // A borrowed pointer: the feature variable keeps the object alive until RunStudy has returned.
  request.feature = feature.get();
  request.calculate = args.calculate;
  for (const tevlor::SStudyInjection& injection : study.injections) request.injections.push_back({injection.name, injection.id});
  if (exported != nullptr) {
    request.exportId = exported->id;
    // The library writes to the temporary path, and only the commit after a successful session
    // puts the result at the path asked for.
    request.exportPath = exportFile.Temporary();
    request.exportKeys = setup.valueGuids;
  }
  std::vector<tevlor::SInjectionSummary> summaries;
  const tevlor::EStudyOutcome outcome = tevlor::RunStudy(manager.get(), request, &summaries);
  // Tested before the outcome, since a stopped run would otherwise be reported as a failed
  // calculation, and before the commit, so that a stop publishes no export.
  if (tevlor::StopRequested()) return tevlor::kExitFailed;
  switch (outcome) {
    case tevlor::EStudyOutcome::kDone: break;
    case tevlor::EStudyOutcome::kNotCalculated:
      std::fputs("tevlor particles: the study cannot be calculated (the results library's log tells why)\n", stderr);
      return tevlor::kExitFailed;
    case tevlor::EStudyOutcome::kNotLoaded:
      std::fprintf(stderr, "tevlor particles: no results of the study \"%s\" for %s%s\n", study.name.c_str(),
                   args.file.c_str(), args.calculate ? "" : " (calculate it first)");
      return tevlor::kExitFailed;
    case tevlor::EStudyOutcome::kUnreadable:
      std::fprintf(stderr,
                   "tevlor particles: the results file of the study \"%s\" is damaged: a trajectory cannot be "
                   "read back\n",
                   study.name.c_str());
      return tevlor::kExitFailed;
    case tevlor::EStudyOutcome::kExportFailed:
      std::fprintf(stderr, "tevlor particles: cannot export the injection \"%s\" to %s\n", args.exportInjection.c_str(),
                   args.output.c_str());
      return tevlor::kExitFailed;
  }
  // Gives up the manager before the export is committed and before FILE and the study's results
  // are read again below.
  manager.reset();
  if (exportFile.Prepared() && !exportFile.Commit(&reason))
    return tevlor::OutputRefused(args.output, reason, tevlor::kExitFailed);

  const std::vector<double> areas = WallFaceAreas(file.string());
  // Its injections need not be in the study's order, so the loop below pairs them by id, ignoring
  // case. A summary without a match keeps wall totals of 0.
  SPsStudyResults results;
  const std::string resultsFile = StudyResults(file.string(), study.id, areas, &results);
  // The file lists the injections the run computed, in its order.
  for (size_t i = 0; i < summaries.size(); ++i)
    for (size_t k = 0; k < results.injections.size(); ++k)
      if (qv::wcsicmp_qv(qv::from_utf16(results.injections[k].id), qv::from_utf8(study.injections[i].id)) == 0)
        summaries[i].walls = tevlor::WallTotals(results, k, areas);
  if (args.json)
    std::printf("%s\n", tevlor::SummaryJson(resultsFile, summaries).dump(2).c_str());
  else
    tevlor::PrintSummary(stdout, resultsFile, summaries);
  return tevlor::kExitDone;
}
