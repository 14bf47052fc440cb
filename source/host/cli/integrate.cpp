// The integrate command of `tevlor` (see integrate.h).
//
// The table goes to a file of a private temporary folder, which the
// library writes and the command prints and removes. What the library
// reports on its standard output while it works goes to standard error, so
// that standard output holds the table alone. Without --box the view
// covers the whole domain.
#include "host/cli/integrate.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/particle_study_feature.h"
#include "host/cli/particles.h"
#include "host/cli/project_binding.h"
#include "host/cli/results_client.h"
#include "host/cli/verb_operand.h"
#include "platform/com/unknwn.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/surfpar_records.h"

namespace {

namespace fs = std::filesystem;

using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);

// v_flt_arr positions of the view box, in the order of a box.
constexpr int32_t kViewBox[6] = {10, 11, 12, 13, 15, 16};

struct STable {
  int32_t action = 0;
  int32_t loads = 0;         // v_int_arr[75] of action 9
  std::u16string parameter;  // action 8: the parameter made current
};

bool ParseTable(const std::string& text, STable* out, std::string* error) {
  if (text == "integrals") {
    out->action = 4;
  } else if (text == "wall-loads" || text == "ssm") {
    out->action = 9;
    out->loads = text == "ssm" ? 1 : 0;
  } else if (text.rfind("wall=", 0) == 0) {
    const SFparDesc* row = tevlor::FindParameter(text.substr(5));
    if (row == nullptr) {
      *error = tevlor::UnknownParameter(text.substr(5));
      return false;
    }
    out->action = 8;
    out->parameter = qv::to_utf16(std::wstring(row->guid));
  } else {
    *error = "--table takes integrals, wall-loads, ssm or wall=NAME, not \"" + text + "\"";
    return false;
  }
  return true;
}

// The project folder of the verb and its results file (--results, else
// the folder's newest); false, with the reason on standard error, when
// either is missing.
bool FolderAndResults(const tevlor::SArgs& args, fs::path* folder, std::string* results) {
  std::error_code error;
  *folder = fs::absolute(args.operand, error);
  if (error || !fs::is_directory(*folder, error)) {
    std::fprintf(stderr, "tevlor: no project folder %s\n", args.operand.c_str());
    return false;
  }
  *results = args.Has("--results") ? fs::absolute(args.Value("--results"), error).string()
                                    : tevlor::NewestResults(folder->string());
  if (results->empty() || !fs::is_regular_file(*results, error)) {
    if (args.Has("--results")) std::fprintf(stderr, "tevlor: no results file %s\n", args.Value("--results").c_str());
    else std::fprintf(stderr, "tevlor: no results file in %s\n", args.operand.c_str());
    return false;
  }
  return true;
}


// ---- the parameter form ----
using PFN_sw_CollectSurfaceParameters = int32_t (*)(FPAR_LIST* list);
using PFN_FreeFparList = void (*)(FPAR_RESULTS* results);

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The unit of an item's weight total: the faces' area or the volume.
const char* AreaUnit(const FPAR_ITEM& item) { return item.side == 1 ? "m^3" : "m^2"; }

// The items of a list as a JSON array; each value's unit beside it.
std::string ItemsJson(const FPAR_LIST& list) {
  const FPAR_ITEM* begin = list.results != nullptr ? list.results->begin : nullptr;
  const FPAR_ITEM* end = list.results != nullptr ? list.results->end : nullptr;
  std::string out = "[";
  char text[600];
  for (const FPAR_ITEM* it = begin; it != end; ++it) {
    const std::string name = it->name != nullptr ? qv::to_utf8(it->name) : std::string();
    std::snprintf(text, sizeof text,
                  "%s\n  {\"name\": %s, \"id\": %d, \"option\": %d, \"side\": %d, \"status\": %d, \"area\": %s, "
                  "\"area_unit\": %s, \"min\": %s, \"max\": %s, \"value\": %s, \"unit\": %s, \"bulk\": %s, "
                  "\"vector\": ",
                  it == begin ? "" : ",", JsonText(name).c_str(), it->id, it->option, it->side, it->status,
                  JsonNumber(it->area).c_str(), JsonText(AreaUnit(*it)).c_str(), JsonNumber(it->min).c_str(),
                  JsonNumber(it->max).c_str(), JsonNumber(it->value).c_str(),
                  JsonText(tevlor::UnitOfSlot(it->quantity)).c_str(), JsonNumber(it->bulk).c_str());
    out += text;
    if (it->is_vector != 0)
      out += "[" + JsonNumber(it->avg_vec[0]) + ", " + JsonNumber(it->avg_vec[1]) + ", " + JsonNumber(it->avg_vec[2]) +
             "]}";
    else
      out += "null}";
  }
  return out + "\n]";
}

// The items of a list as text lines, each after `indent`.
void PrintItemLines(const FPAR_LIST& list, const char* indent) {
  const FPAR_ITEM* begin = list.results != nullptr ? list.results->begin : nullptr;
  const FPAR_ITEM* end = list.results != nullptr ? list.results->end : nullptr;
  for (const FPAR_ITEM* it = begin; it != end; ++it) {
    const std::string name = it->name != nullptr ? qv::to_utf8(it->name) : std::string();
    const std::string unit = tevlor::UnitOfSlot(it->quantity);
    std::printf("%s%s: id %d option %d side %d status %d area %.9g %s min %.9g max %.9g value %.9g%s%s bulk %.9g",
                indent, name.c_str(), it->id, it->option, it->side, it->status, it->area, AreaUnit(*it), it->min,
                it->max, it->value, unit.empty() ? "" : " ", unit.c_str(), it->bulk);
    if (it->is_vector != 0) std::printf(" vector %.9g %.9g %.9g", it->avg_vec[0], it->avg_vec[1], it->avg_vec[2]);
    std::printf("\n");
  }
}

// One face's own items, shown before the total when several faces are given.
struct SFaceRow {
  std::string label;  // the face as given: "face X,Y,Z" or "triangles X,Y,Z"
  FPAR_LIST list{};
};

// Each face's items (when there are rows), then the items of the whole
// selection.
void PrintItems(const std::vector<SFaceRow>& rows, const FPAR_LIST& total, double window, bool json) {
  if (json) {
    std::printf("{");
    if (!rows.empty()) {
      std::printf("\"faces\": [");
      for (size_t i = 0; i < rows.size(); ++i)
        std::printf("%s\n{\"face\": %s, \"items\": %s}", i == 0 ? "" : ",", JsonText(rows[i].label).c_str(),
                    ItemsJson(rows[i].list).c_str());
      std::printf("\n], ");
    }
    std::printf("\"items\": %s, \"symmetry_factor\": %s, \"analysis_window\": %s}\n", ItemsJson(total).c_str(),
                JsonNumber(total.symmetry_factor).c_str(), JsonNumber(window).c_str());
    return;
  }
  for (const SFaceRow& row : rows) {
    std::printf("%s\n", row.label.c_str());
    PrintItemLines(row.list, "  ");
  }
  if (!rows.empty()) std::printf("total\n");
  PrintItemLines(total, "");
  std::printf("symmetry_factor %.9g\nanalysis_window %.9g\n", total.symmetry_factor, window);
}

void ReleaseObjects(std::vector<IUnknown*>* objects) {
  for (IUnknown* o : *objects) o->Release();
  objects->clear();
}

// Loads the study's results for the loaded results file into the library's
// particle-study manager, which makes it the active study. False, with the
// reason, when the study file or its results cannot be had.
bool LoadStudy(const tevlor::CResultsLibrary& library, const std::string& path, std::string* reason) {
  tevlor::SStudy study;
  if (!tevlor::ReadStudy(path, &study, reason)) return false;
  auto get = library.Find<PFN_GetParticleStudyManager>("GetParticleStudyManager");
  IUnknown* object = nullptr;
  qv::ComPtr<IParticleStudyManager> manager;
  if (!get || get(&object) != 1 || object == nullptr ||
      FAILED(object->QueryInterface(IID_IParticleStudyManager, reinterpret_cast<void**>(manager.out())))) {
    if (object != nullptr) object->Release();
    *reason = "the results library hands out no particle-study manager";
    return false;
  }
  object->Release();
  tevlor::SStudyRequest request;
  request.studyId = study.id;
  request.calculate = false;
  std::vector<tevlor::SInjectionSummary> summaries;
  if (tevlor::RunStudy(manager.get(), request, &summaries) != tevlor::EStudyOutcome::kDone) {
    *reason = "no results of the study \"" + study.name + "\" for the results file (calculate it with tevlor particles)";
    return false;
  }
  return true;
}

// The request for the parameters of the faces and bodies given, about the
// command's origin, with its symmetry.
FPAR_LIST SelectionList(const tevlor::SArgs& args, const std::array<double, 3>& origin, IUnknown** faces,
                        int32_t nFaces, IUnknown** bodies, int32_t nBodies) {
  FPAR_LIST list{};
  list.name = L"integrate";
  list.faces = faces;
  list.n_faces = nFaces;
  list.bodies = bodies;
  list.n_bodies = nBodies;
  list.use_symmetry = args.Has("--symmetry") ? 1 : 0;
  for (int a = 0; a < 3; ++a) list.origin[a] = origin[size_t(a)];
  for (int a = 0; a < 3; ++a) list.axes[4 * a] = 1.0;
  return list;
}

// Collects the list's items with the library's standard output on
// standard error; whether the library could.
bool CollectQuietly(PFN_sw_CollectSurfaceParameters collect, FPAR_LIST* list) {
  tevlor::CLibraryReport report;
  const bool done = collect(list) == 1;
  report.End(!done);
  return done;
}

// The face `i` of the selection as given: the --face points come first,
// then the --triangles points.
std::string FaceLabel(const tevlor::SArgs& args, size_t i, size_t facePoints) {
  if (i < facePoints) return "face " + args.options.at("--face")[i];
  return "triangles " + args.options.at("--triangles")[i - facePoints];
}

// The surface and volume parameters of the faces through the points and
// of the named bodies.
int IntegrateParameters(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  std::vector<std::array<double, 3>> points, trianglePoints;
  std::array<double, 3> origin{};
  std::string reason;
  if (!tevlor::ReadPoints(args, "--face", &points, &reason) ||
      !tevlor::ReadPoints(args, "--triangles", &trianglePoints, &reason) ||
      !tevlor::ReadPoint(args, "--origin", &origin, &reason))
    return tevlor::UsageError(verb, reason);
  const auto found = args.options.find("--body");
  const std::vector<std::string> bodyNames = found != args.options.end() ? found->second : std::vector<std::string>();
  if (points.empty() && trianglePoints.empty() && bodyNames.empty())
    return tevlor::UsageError(verb, "give --table, or faces (--face, --triangles) or bodies (--body)");
  std::error_code error;
  if (args.Has("--study") && !fs::is_regular_file(args.Value("--study"), error)) {
    std::fprintf(stderr, "tevlor: no study file %s\n", args.Value("--study").c_str());
    return tevlor::kExitUsage;
  }
  fs::path folder;
  std::string results;
  if (!FolderAndResults(args, &folder, &results)) return tevlor::kExitUsage;
  // The load works in the results file's folder.
  const std::string study = args.Has("--study") ? fs::absolute(args.Value("--study")).string() : std::string();
  IUnknown* project = OpenFolderProject(folder.string());
  if (project == nullptr) {
    std::fprintf(stderr, "tevlor: cannot open the project of %s\n", args.operand.c_str());
    return tevlor::kExitUsage;
  }
  std::vector<IUnknown*> faces, bodies;
  if (!FolderProjectSelection(project, points, bodyNames, &faces, &bodies, &reason) ||
      !FolderProjectUnresolvedFaces(project, trianglePoints, &faces, &reason)) {
    ReleaseObjects(&faces);
    ReleaseObjects(&bodies);
    project->Release();
    return tevlor::UsageError(verb, reason);
  }
  int exit = tevlor::kExitFailed;
  {
    tevlor::CResultsLibrary library;
    if (tevlor::LibraryBound(library.Bind())) {
      auto bind = library.Find<PFN_SetProjectData>("SetProjectData");
      auto init = library.Find<PFN_InitParamsList>("InitParamsList");
      auto collect = library.Find<PFN_sw_CollectSurfaceParameters>("sw_CollectSurfaceParameters");
      auto release = library.Find<PFN_FreeFparList>("FreeFparList");
      auto window = library.Find<PFN_GetAnalysisWindow>("GetAnalysisWindow");
      if (!bind || !init || !collect || !release || !window) {
        std::fputs("tevlor: the results library lacks the surface-parameter exports\n", stderr);
      } else if (bind(project) != 1 || !library.Load(results)) {
        bind(nullptr);
      } else if (init(0), args.Has("--study") && !LoadStudy(library, study, &reason)) {
        std::fprintf(stderr, "tevlor integrate: %s\n", reason.c_str());
        bind(nullptr);
      } else {
        // Several faces: each on its own row first, then all together.
        std::vector<SFaceRow> rows(faces.size() > 1 ? faces.size() : 0);
        bool done = true;
        for (size_t i = 0; i < rows.size(); ++i) {
          rows[i].label = FaceLabel(args, i, points.size());
          rows[i].list = SelectionList(args, origin, &faces[i], 1, nullptr, 0);
          done = CollectQuietly(collect, &rows[i].list) && done;
        }
        FPAR_LIST list =
            SelectionList(args, origin, faces.data(), int32_t(faces.size()), bodies.data(), int32_t(bodies.size()));
        done = CollectQuietly(collect, &list) && done;
        PrintItems(rows, list, window(), args.Has("--json"));
        for (SFaceRow& row : rows) release(row.list.results);
        release(list.results);
        if (done) exit = tevlor::kExitDone;
        else std::fputs("tevlor: the surface parameters could not be computed\n", stderr);
        bind(nullptr);
      }
    }
  }
  ReleaseObjects(&faces);
  ReleaseObjects(&bodies);
  project->Release();
  return exit;
}

// The options of the other form of the verb, which it would not use.
bool OptionsOfOneForm(const tevlor::SArgs& args, std::string* reason) {
  const bool table = args.Has("--table");
  if (!table && args.Has("--box")) return (*reason = "--box goes with --table"), false;
  for (const char* option : {"--face", "--triangles", "--body", "--origin", "--symmetry", "--study"})
    if (table && args.Has(option)) return (*reason = std::string(option) + " goes without --table"), false;
  return true;
}

}  // namespace

int Integrate(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  std::string form;
  if (!OptionsOfOneForm(args, &form)) return tevlor::UsageError(verb, form);
  if (!args.Has("--table")) return IntegrateParameters(verb, args);
  STable table;
  std::string reason;
  if (!ParseTable(args.Value("--table"), &table, &reason)) return tevlor::UsageError(verb, reason);
  std::array<double, 6> box = {-1e30, 1e30, -1e30, 1e30, -1e30, 1e30};
  if (!tevlor::ReadBox(args, "--box", box.data(), &reason)) return tevlor::UsageError(verb, reason);
  fs::path folder;
  std::string results;
  if (!FolderAndResults(args, &folder, &results)) return tevlor::kExitUsage;
  tevlor::CResultsLibrary library;
  if (!tevlor::LibraryBound(library.Bind())) return tevlor::kExitFailed;
  if (!library.Load(results)) {
    return tevlor::kExitUsage;
  }
  double domain[6];
  if (args.Has("--box") && tevlor::DomainBox(library, domain) && !tevlor::BoxesMeet(box.data(), domain)) {
    std::fprintf(stderr, "tevlor integrate: the box misses the domain (the domain spans %s)\n",
                 tevlor::DomainBoxText(domain).c_str());
    return tevlor::kExitFailed;
  }
  auto set_int = library.Find<PFN_set_v_int_arr>("set_v_int_arr");
  auto set_flt = library.Find<PFN_set_v_flt_arr>("set_v_flt_arr");
  auto set_name = library.Find<PFN_set_FILE_Name>("set_FILE_Name");
  auto make = library.Find<PFN_MakeImage>("MakeImage");
  auto set_current = library.Find<PFN_SetCurPar>("SetCurPar");
  if (!set_int || !set_flt || !set_name || !make || !set_current) {
    std::fputs("tevlor: the results library lacks the table exports\n", stderr);
    return tevlor::kExitFailed;
  }
  std::string pattern = (fs::temp_directory_path() / "tvitXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fputs("tevlor: no temporary folder for the table\n", stderr);
    return tevlor::kExitFailed;
  }
  const fs::path scratch = pattern;
  std::error_code error;
  const std::string path = (scratch / "table.txt").string();
  const std::u16string wide = qv::to_utf16(qv::from_utf8(path));
  set_int(106, 1);
  set_name(1, wide.c_str());
  set_int(0, table.action);
  set_int(14, 1);
  set_int(75, table.loads);
  for (int i = 0; i < 6; ++i) set_flt(kViewBox[i], box[size_t(i)]);
  if (table.action == 8 && set_current(table.parameter.c_str(), 0, 0.0, 0.0) != 1) {
    std::fprintf(stderr, "tevlor: the results hold no %s\n", args.Value("--table").c_str());
    fs::remove_all(scratch, error);
    return tevlor::kExitFailed;
  }
  // The library's reports are shown with --verbose, or when no table came.
  tevlor::CLibraryReport report;
  make();
  std::ifstream file(path);
  const bool written = file.good();
  report.End(!written);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  fs::remove_all(scratch, error);
  if (!written) {
    // The integrals table lists the history the run stored; without one
    // there is nothing to list.
    if (table.action == 4) std::fputs("tevlor integrate: the results hold no integrals history, no table\n", stderr);
    else std::fputs("tevlor: the results library wrote no table\n", stderr);
    return tevlor::kExitFailed;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return tevlor::kExitDone;
}
