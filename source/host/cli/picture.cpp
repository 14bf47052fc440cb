/*
 * Draws one parameter of a results file as a picture by driving the results library. Picture()
 * picks the route from the options: a preview of a project's results, a section or figure, or a
 * line plot with a table. Each route turns the options into its own argument struct, looks up the
 * parameter, checks the input and prepares its outputs before it binds the library. The request
 * reaches the library as values in numbered integer and real slots, which must be filled before
 * the drawing call. The library draws into temporary files, and commit_outputs takes them over
 * once written() finds content in them.
 */
#include "host/cli/picture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/output_file.h"
#include "host/cli/project_binding.h"
#include "host/cli/results_client.h"
#include "host/cli/verb_stop.h"
#include "platform/com/comobj.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/fieldviewer_com.h"
#include "viewer/pictures/picture_actions.h"

namespace {

using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);

// The line plot's arguments. The section and preview structs embed one as `plane` and use just its
// plane_axis and plane_value. An axis of -1 means that none was given, and otherwise 0, 1 and 2
// stand for x, y and z.
struct SPictureArgs {
  std::string file, param, output, table, keep_raw;
  bool line = false;
  bool have_from = false, have_to = false;
  std::array<double, 3> from{}, to{};
  int along = -1, plane_axis = -1;
  double plane_value = 0;
  int samples = 100, width = 1000, height = 1000;
};

// Anything but a single axis letter, the empty text included, gives -1; picture_args tests for a
// negative answer to refuse the option.
int axis_of(const std::string& text) {
  if (text == "x" || text == "X") return 0;
  if (text == "y" || text == "Y") return 1;
  if (text == "z" || text == "Z") return 2;
  return -1;
}

// The files each form of the verb writes.
const tevlor::SFileKind kTiff{".tif", "TIFF"};
const tevlor::SFileKind kBmp{".bmp", "BMP"};
const tevlor::SFileKind kText{".txt", "text"};
// The smallest picture whose plot the layout can hold, and the largest the
// canvas draws.
constexpr tevlor::SSizeLimits kPlotSizes{200, 130, 32767, 32767};
constexpr tevlor::SSizeLimits kPreviewSizes{1, 1, PREVIEW_MAX_SIDE, PREVIEW_MAX_SIDE};
constexpr int64_t kMaxLineSamples = 1000000;

// False, with "OPTION goes with FORMS", when an option of another form of
// the picture is given: none is taken silently and left unused.
bool none_of(const tevlor::SArgs& args, const std::vector<const char*>& options, const char* forms,
             std::string* error) {
  // The option named in the message is the first match in the order of the list, not in the order
  // the user typed them. The text at `error` stays as it was when nothing matches.
  for (const char* option : options)
    if (args.Has(option)) return (*error = std::string(option) + " goes with " + forms), false;
  return true;
}

// Each list holds the options that belong to one form, and the other two forms pass it to none_of
// to refuse them. --kind, --mesh and --range are in no list because the preview and the section
// share them; picture_args refuses those with a list of its own. A new option of one form has to
// be added here, or the other forms will accept it.
const std::vector<const char*> kLineOnly = {"--samples", "--from", "--to", "--along", "--table", "--keep-raw"};
const std::vector<const char*> kPreviewOnly = {"--fit", "--cell-values", "--density"};
const std::vector<const char*> kSectionOnly = {"--colours", "--zoom", "--figure", "--view"};

// The picture's arguments from the command's; false with the reason.
bool picture_args(const tevlor::SArgs& args, SPictureArgs* out, std::string* error) {
  out->file = args.operand;
  out->param = args.Value("--param");
  out->line = args.Has("--line");
  // Picture() sends a command here when --line is present, so this test matters to a caller that
  // does not choose the route first.
  if (!out->line) return (*error = "only line plots are drawn (--line)"), false;
  if (out->param.empty()) return (*error = "no parameter given (--param NAME)"), false;
  if (!none_of(args, kPreviewOnly, "--preview", error) ||
      !none_of(args, kSectionOnly, "the section and figure pictures (without --line)", error) ||
      !none_of(args, {"--kind", "--mesh", "--range"}, "the section, figure and preview pictures (without --line)",
               error))
    return false;
  if (!args.Has("-o")) return (*error = "no picture file given (-o OUT.tif)"), false;
  if (!tevlor::ReadOutput(args, "-o", {kTiff}, &out->output, error) ||
      !tevlor::ReadOutput(args, "--table", {kText}, &out->table, error) ||
      !tevlor::ReadOutput(args, "--keep-raw", {kTiff}, &out->keep_raw, error) ||
      !tevlor::ReadWhole(args, "--samples", 1, kMaxLineSamples, &out->samples, error) ||
      !tevlor::ReadSize(args, "--size", kPlotSizes, &out->width, &out->height, error) ||
      !tevlor::ReadPoint(args, "--from", &out->from, error) || !tevlor::ReadPoint(args, "--to", &out->to, error) ||
      !tevlor::ReadPlane(args, "--plane", &out->plane_axis, &out->plane_value, error))
    return false;
  out->have_from = args.Has("--from");
  out->have_to = args.Has("--to");
  if (args.Has("--along") && (out->along = axis_of(args.Value("--along"))) < 0)
    return (*error = "--along takes x, y or z"), false;
  // Exactly one of two ways to place the line must be complete. A segment needs both end points
  // and neither --along nor --plane. An axis line needs --along and a plane across a different
  // axis: --along x --plane y=0.5 passes, while --along x --plane x=0.5 fails because the plane
  // fixes the very coordinate the line should run through. Mixing the two, such as --from with
  // --along, satisfies neither.
  const bool segment = out->have_from && out->have_to && out->along < 0 && !args.Has("--plane");
  const bool axis = out->along >= 0 && out->plane_axis >= 0 && out->along != out->plane_axis && !args.Has("--from") &&
                    !args.Has("--to");
  if (!segment && !axis)
    *error = "give --from X,Y,Z and --to X,Y,Z, or --along AXIS with --plane OTHER_AXIS=VALUE";
  return segment || axis;
}

// A picture or table the library wrote into a temporary file: the file
// is there and holds something (the library may have removed it, or never
// got to write it).
bool written(const std::string& path) {
  // The closing test of `error` is needed: file_size answers the largest unsigned value when it
  // fails, which would pass the comparison with 0 on its own.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

// The line plot's table when the user keeps none, removed on every path.
struct SScratchTable {
  // Empty while there is nothing to remove. Picture() sets it only after the temporary file
  // exists, so a table that the user asked for is not deleted here.
  std::string path;
  ~SScratchTable() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Commits the verb's files; 0, or 1 once the failure is said.
int commit_outputs(const std::vector<tevlor::COutputFile*>& files) {
  std::string given, reason;
  if (tevlor::CommitAll(files, &given, &reason)) return 0;
  return tevlor::OutputRefused(given, reason, tevlor::kExitFailed);
}

// The library takes its paths as 16-bit text, so the path goes from UTF-8 through a wide string to
// UTF-16. A relative path is resolved against the working folder at the moment of the call, which
// is why Picture() converts its paths before it loads the results.
std::u16string wide_path(const std::string& path) {
  return qv::to_utf16(qv::from_utf8(std::filesystem::absolute(path).string()));
}

// Counts the lines that are neither empty nor start with '#'. Two '#' lines, a blank line and 100
// lines of numbers give 100. A file that cannot be opened gives 0, since the first read already
// fails.
int32_t table_rows(const std::string& path) {
  std::ifstream file(path);
  int32_t rows = 0;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') ++rows;
  return rows;
}

// Makes `id` the parameter the line plot draws. The library's own export answers 1 for success,
// while the interface calls answer an HRESULT, so the two are tested differently. QueryInterface
// adds a reference of its own, which lets the first pointer go before the result is examined;
// `set` is released on the way out.
bool set_current_parameter(const tevlor::CResultsLibrary& library, int32_t id) {
  auto get_set = library.Find<PFN_IGetVisualizationParameters>("IGetVisualizationParameters");
  IUnknown* unknown = nullptr;
  if (get_set == nullptr || get_set(&unknown) != 1 || unknown == nullptr) return false;
  IVisualizationParameters* set = nullptr;
  const HRESULT hr = unknown->QueryInterface(qv::InterfaceId<IVisualizationParameters>, reinterpret_cast<void**>(&set));
  unknown->Release();
  if (FAILED(hr) || set == nullptr) return false;
  const bool done = set->SetCurrentParameterByID(id, 0, 0.0, 0.0) == S_OK;
  set->Release();
  return done;
}

// Fills the library's numbered slots for the line plot, so it has to run after loading and before
// MakeImage. Integer slot 0 selects the form: 12 for a segment and 3 for an axis line here, where
// SectionPicture uses 0 and 1. Slot 100 is 0 for a picture named through set_FILE_Name and 3 where
// a BMP path is given instead.
void set_request(const tevlor::CResultsLibrary& library, const SPictureArgs& args) {
  auto set_int = library.Find<PFN_set_v_int_arr>("set_v_int_arr");
  auto set_flt = library.Find<PFN_set_v_flt_arr>("set_v_flt_arr");
  set_int(100, 0);
  set_int(70, args.width);
  set_int(71, args.height);
  if (args.along < 0) {
    set_int(0, 12);
    // The start point takes real slots 30 to 32 and the end point 33 to 35, so for k = 1 the two y
    // values land in 31 and 34.
    for (int k = 0; k < 3; ++k) {
      set_flt(30 + k, args.from[size_t(k)]);
      set_flt(33 + k, args.to[size_t(k)]);
    }
    set_int(60, args.samples);
  } else {
    set_int(0, 3);
    set_int(6, args.plane_axis);
    set_int(8, 0);
    set_flt(0, args.plane_value);
    set_int(12, args.along);
    // The zoom region is the whole domain: a view box wider than any mesh.
    const int32_t box[6] = {10, 11, 12, 13, 15, 16};
    // Even entries are lower bounds and odd ones upper bounds, giving the pairs 10/11, 12/13 and
    // 15/16. The slots are listed in a table because 14 is not among them, so they cannot be
    // counted up from 10.
    for (int k = 0; k < 6; ++k) set_flt(box[k], k % 2 == 0 ? -1e30 : 1e30);
  }
}

// ---- the solver's preview picture of a project's results ----

struct SPreviewArgs {
  std::string folder, param, output;
  SPictureArgs plane;
  // Filled in two steps: preview_args sets what the options decide, and PreviewPicture adds the
  // parameter id after loading. The range comes from --range when ownRange is set and from the
  // field otherwise.
  PREVIEW_REQUEST request;
  bool ownRange = false;
};

bool preview_args(const tevlor::SArgs& args, SPreviewArgs* out, std::string* error) {
  out->folder = args.operand;
  out->param = args.Value("--param");
  if (args.Has("--line")) return (*error = "--preview draws no line plot"), false;
  if (!args.Has("--plane")) return (*error = "--preview needs --plane AXIS=VALUE"), false;
  if (!tevlor::ReadPlane(args, "--plane", &out->plane.plane_axis, &out->plane.plane_value, error)) return false;
  if (out->param.empty()) return (*error = "no parameter given (--param NAME)"), false;
  if (!none_of(args, kLineOnly, "--line", error) ||
      !none_of(args, kSectionOnly, "the section and figure pictures (without --preview)", error))
    return false;
  if (!args.Has("-o")) return (*error = "no picture file given (-o OUT.bmp)"), false;
  if (!tevlor::ReadOutput(args, "-o", {kBmp}, &out->output, error)) return false;
  // The default size and density go in before ReadSize and ReadReal run further down. Set after
  // them, they would overwrite what the user gave.
  PREVIEW_REQUEST& r = out->request;
  r.width = 1000;
  r.height = 1000;
  r.interpolate = args.Has("--cell-values") ? 0 : 1;
  r.fit_to_section = args.Has("--fit") ? 1 : 0;
  // The section also knows --mesh only, but a preview can just leave the mesh out or lay it over
  // the picture, so that word is refused here.
  if (args.Has("--mesh") && args.Value("--mesh") != "none" && args.Value("--mesh") != "over")
    return (*error = "--mesh takes none or over with --preview"), false;
  r.draw_mesh = args.Has("--mesh") && args.Value("--mesh") == "over" ? 1 : 0;
  r.vector_density = 0.5;
  const std::string kind = args.Has("--kind") ? args.Value("--kind") : "contours";
  if (kind == "contours") r.kind = 0;
  else if (kind == "isolines") r.kind = 1;
  else if (kind == "vectors") r.kind = 2;
  else return (*error = "--kind takes contours, isolines or vectors"), false;
  double range[2] = {0, 0};
  if (!tevlor::ReadSize(args, "--size", kPreviewSizes, &r.width, &r.height, error) ||
      !tevlor::ReadReal(args, "--density", {0.0, 1.0, false}, &r.vector_density, error) ||
      !tevlor::ReadRange(args, "--range", true, range, error))
    return false;
  if (args.Has("--range")) {
    r.min_value = range[0];
    r.max_value = range[1];
    out->ownRange = true;
  }
  return true;
}

// The parameter's range over the loaded field; false when it has none.
bool field_range(const tevlor::CResultsLibrary& library, int32_t id, double* lo, double* hi) {
  // Fetches the range through a chain of three interfaces, releasing each one as soon as the next
  // has been asked for. Any link that fails ends in false, and only S_OK from GetMinMax counts as
  // a known range.
  auto get_set = library.Find<PFN_IGetVisualizationParameters>("IGetVisualizationParameters");
  IUnknown* unknown = nullptr;
  if (get_set == nullptr || get_set(&unknown) != 1 || unknown == nullptr) return false;
  IVisualizationParameters* set = nullptr;
  HRESULT hr = unknown->QueryInterface(qv::InterfaceId<IVisualizationParameters>, reinterpret_cast<void**>(&set));
  unknown->Release();
  if (FAILED(hr) || set == nullptr) return false;
  IVisualizationParameter* p = nullptr;
  hr = set->GetParameterByID(id, &p);
  set->Release();
  if (FAILED(hr) || p == nullptr) return false;
  const bool known = p->GetMinMax(lo, hi) == S_OK;
  p->Release();
  return known;
}

int PreviewPicture(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SPreviewArgs args;
  std::string reason;
  if (!preview_args(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const SFparDesc* param = tevlor::FindParameter(args.param);
  if (param == nullptr) return tevlor::UsageError(verb, tevlor::UnknownParameter(args.param));
  const std::string folder = std::filesystem::absolute(args.folder).string();
  SFolderPreview view;
  // Besides the cut geometry, this fills in the path of the results file that belongs to the
  // folder. That path is checked below before the library is bound, so a project without results
  // gets a plain message.
  if (!FolderPreviewView(folder, args.plane.plane_axis, args.plane.plane_value, &view, &reason)) {
    std::fprintf(stderr, "tevlor: %s\n", reason.c_str());
    return tevlor::kExitUsage;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(view.results, error)) {
    std::fprintf(stderr, "tevlor: no results file %s\n", view.results.c_str());
    return tevlor::kExitUsage;
  }
  tevlor::COutputFile picture;
  if (const int refused = tevlor::PrepareOutputs({{args.output, &picture}}, {view.results})) return refused;
  const std::string output = picture.Temporary();
  tevlor::CResultsLibrary library;
  if (!library.Bind()) return tevlor::kExitUsage;
  auto bind_project = library.Find<PFN_SetProjectData>("SetProjectData");
  // The project is bound before the results are loaded and unbound at the end. From here on the
  // function leaves through its last lines, so that the unbinding and the release are not skipped.
  IUnknown* project = OpenFolderProject(folder);
  if (bind_project != nullptr && project != nullptr) bind_project(project);
  // Starts as a failure: branches that find a more exact code overwrite it, and a picture that did
  // not come leaves it at 1.
  int code = 1;
  if (!library.Load(view.results)) {
    code = tevlor::kExitUsage;
  } else {
    args.request.param_id = param->slot;
    if (!args.ownRange && !field_range(library, param->slot, &args.request.min_value, &args.request.max_value))
      std::fprintf(stderr, "tevlor: %s has no range over the field\n", args.param.c_str());
    PREVIEW_ITEM items[3];
    PREVIEW_ITEM* pointers[3];
    PREVIEW_GEOMETRY geometry;
    // Each of the three groups gets one item that points straight into the vectors of `view`, so
    // `view` must stay unchanged until the drawing is over. Three numbers make a vertex and six
    // make a segment of two points: 18 triangle numbers give 6 vertices, and 12 segment numbers
    // give 2 segments.
    for (int g = 0; g < 3; ++g) {
      items[g].vertex_count = static_cast<int32_t>(view.triangles[g].size() / 3);
      items[g].vertices = view.triangles[g].data();
      items[g].segment_count = static_cast<int32_t>(view.segments[g].size() / 6);
      items[g].segments = view.segments[g].data();
      pointers[g] = &items[g];
      geometry.groups[g].items = &pointers[g];
      // A group without triangles is announced as empty, even if it has segments.
      geometry.groups[g].count = items[g].vertex_count > 0 ? 1 : 0;
    }
    // The view arrives as one packed block with the axes at its start, the origin at offset 72 and
    // the domain box at 96. These offsets must agree with the layout that FolderPreviewView fills;
    // the lengths come from the destination fields.
    std::memcpy(geometry.axes, view.view.data(), sizeof geometry.axes);
    std::memcpy(geometry.origin, view.view.data() + 72, sizeof geometry.origin);
    std::memcpy(geometry.domain_box, view.view.data() + 96, sizeof geometry.domain_box);
    auto set_int = library.Find<PFN_set_v_int_arr>("set_v_int_arr");
    auto set_bmp = library.Find<int32_t (*)(BSTR)>("set_output_bmp_path");
    auto draw = library.Find<PFN_MakeFishPreview>("MakeFishPreview");
    BSTR path = SysAllocString(wide_path(output).c_str());
    if (set_int != nullptr && set_bmp != nullptr && draw != nullptr && set_bmp(path) == 1) {
      set_int(100, 3);
      const int32_t drawn = draw(&geometry, &args.request);
      // A stop request is looked at before the result, so a picture that was finished after the
      // request is still not committed.
      if (tevlor::StopRequested()) {
        code = tevlor::kExitFailed;
      } else if (drawn == 1 && written(output)) {
        code = commit_outputs({&picture});
      } else if (drawn == PREVIEW_NULL_POINTER) {
        std::fprintf(stderr, "tevlor: the field does not offer %s\n", args.param.c_str());
        code = tevlor::kExitUsage;
      } else {
        std::fputs("Failed draw image.\n", stderr);
      }
    }
    SysFreeString(path);
  }
  // The library is told to forget the project before the reference to it is dropped; the other way
  // round it could be left with a pointer to a released object.
  if (project != nullptr) {
    if (bind_project != nullptr) bind_project(nullptr);
    project->Release();
  }
  return code;
}

// ---- the section picture (action 0) ----

struct SSectionArgs {
  std::string file, param, output;
  SPictureArgs plane;
  int32_t kind = 0, mesh = 0, colours = 254, width = 1000, height = 1000;
  bool zoomed = false;
  // First and last mesh-line index for each axis: x in 0 and 1, y in 2 and 3, z in 4 and 5. Read
  // only when `zoomed` is set.
  int32_t zoom[6] = {};
  bool figure = false;
  double view[3] = {30.0, 20.0, 40.0};
  bool ownRange = false;
  double range[2] = {0.0, 0.0};
};

// "I0:I1,J0:J1,K0:K1": whole indexes from 0, each first below its last.
bool parse_zoom(const std::string& text, int32_t zoom[6]) {
  // Cuts the text at ':' and ',' in turn. "0:4,1:3,2:9" ends its fields at ':', ',', ':', ',', ':'
  // and the end of the text, which gives 0, 4, 1, 3, 2, 9. The sixth field takes the whole rest,
  // so trailing words reach ParseWhole instead of being dropped. The caller's array is written
  // only after the six numbers have passed.
  int64_t z[6] = {};
  size_t from = 0;
  for (int k = 0; k < 6; ++k) {
    const size_t end = k == 5 ? text.size() : text.find(k % 2 == 0 ? ':' : ',', from);
    if (end == std::string::npos || !tevlor::ParseWhole(text.substr(from, end - from), 0, INT32_MAX, &z[k]))
      return false;
    from = end + 1;
  }
  if (z[0] >= z[1] || z[2] >= z[3] || z[4] >= z[5]) return false;
  std::copy(z, z + 6, zoom);
  return true;
}

bool section_args(const tevlor::SArgs& args, SSectionArgs* out, std::string* error) {
  out->file = args.operand;
  out->param = args.Value("--param");
  out->figure = args.Has("--figure");
  if (out->figure) {
    if (args.Has("--plane")) return (*error = "--figure takes no --plane"), false;
    // Parsed into a local array first, so the default angles in `out` are replaced only by three
    // good values.
    double view[3];
    if (args.Has("--view") && !tevlor::ParseList(args.Value("--view"), 3, view))
      return (*error = "--view takes three angles A0,A1,A2 in degrees, not \"" + args.Value("--view") + "\""), false;
    if (args.Has("--view")) std::copy(view, view + 3, out->view);
  } else if (args.Has("--view")) {
    return (*error = "--view goes with --figure"), false;
  } else if (!args.Has("--plane")) {
    return (*error = "give --line for a line plot, --plane AXIS=VALUE for a section or --figure"), false;
  } else if (!tevlor::ReadPlane(args, "--plane", &out->plane.plane_axis, &out->plane.plane_value, error)) {
    return false;
  }
  if (out->param.empty()) return (*error = "no parameter given (--param NAME)"), false;
  if (!none_of(args, kLineOnly, "--line", error) || !none_of(args, kPreviewOnly, "--preview", error)) return false;
  if (!args.Has("-o")) return (*error = "no picture file given (-o OUT.tif or OUT.bmp)"), false;
  if (!tevlor::ReadOutput(args, "-o", {kTiff, kBmp}, &out->output, error)) return false;
  // The colour scale: the user's, else the parameter's range over the field.
  if (!tevlor::ReadRange(args, "--range", false, out->range, error)) return false;
  out->ownRange = args.Has("--range");
  // Vectors are drawn on a section but not on a figure, hence the two different messages. The
  // numbers 0 to 2 go to the library unchanged, and SectionPicture also chooses the colour slot by
  // them.
  const std::string kind = args.Has("--kind") ? args.Value("--kind") : "contours";
  if (kind == "contours") out->kind = 0;
  else if (kind == "isolines") out->kind = 1;
  else if (kind == "vectors" && !out->figure) out->kind = 2;
  else if (out->figure) return (*error = "--kind takes contours or isolines with --figure"), false;
  else return (*error = "--kind takes contours, isolines or vectors"), false;
  const std::string mesh = args.Has("--mesh") ? args.Value("--mesh") : "none";
  if (mesh == "none") out->mesh = 0;
  else if (mesh == "over") out->mesh = 1;
  else if (mesh == "only") out->mesh = 2;
  else return (*error = "--mesh takes none, over or only"), false;
  if (!tevlor::ReadWhole(args, "--colours", 1, 254, &out->colours, error) ||
      !tevlor::ReadSize(args, "--size", kPlotSizes, &out->width, &out->height, error))
    return false;
  if (args.Has("--zoom") && !parse_zoom(args.Value("--zoom"), out->zoom))
    return (*error = "--zoom takes I0:I1,J0:J1,K0:K1, mesh-line indexes from 0 with each first below its last, "
                     "not \"" + args.Value("--zoom") + "\""),
           false;
  out->zoomed = args.Has("--zoom");
  return true;
}

// Why the section's plane draws nothing: it lies outside the domain of the
// loaded results (with the domain's box); empty when it crosses it.
std::string PlaneMissed(const tevlor::CResultsLibrary& library, const SPictureArgs& plane) {
  // The box holds a lower and an upper bound for each axis, so z is at 4 and 5: with 0 and 3
  // there, z=5 misses. A plane exactly on a bound counts as crossing. When the library cannot tell
  // its box the answer is empty too, and the drawing is simply tried.
  double box[6];
  if (!tevlor::DomainBox(library, box)) return {};
  const int a = plane.plane_axis;
  if (plane.plane_value >= box[2 * a] && plane.plane_value <= box[2 * a + 1]) return {};
  char text[64];
  std::snprintf(text, sizeof text, "the plane %c=%.6g misses the domain", "xyz"[a], plane.plane_value);
  return std::string(text) + " (the domain spans " + tevlor::DomainBoxText(box) + ")";
}

// A section picture whose size is not given follows its plot's shape: 1000
// pixels along the side the plot fills, the other side as long as the
// plot and the layout's margins (190 pixels across, 120 down) need.
void FitPictureSize(const std::vector<double> lines[3], SSectionArgs* args) {
  // The plot's horizontal and vertical axes follow the plane's axis in cyclic order: a plane
  // across y has z across and x up.
  const int a = args->plane.plane_axis, h = (a + 1) % 3, v = (a + 2) % 3;
  // An index beyond the known mesh lines, or a single line, gives a length of 0. The ratio then
  // becomes zero, infinite or not a number, and the test below keeps the default size.
  auto extent = [&](int k) {
    const size_t first = args->zoomed ? size_t(args->zoom[2 * k]) : 0;
    const size_t last = args->zoomed ? size_t(args->zoom[2 * k + 1]) : lines[k].size() - 1;
    return last < lines[k].size() && first < last ? lines[k][last] - lines[k][first] : 0.0;
  };
  const double wide = extent(h) / extent(v);
  if (!std::isfinite(wide) || !(wide > 0)) return;
  constexpr int32_t kSide = 1000, kAcross = 190, kDown = 120;
  // The plot area is 810 by 880 pixels in a full square, and this asks which side fills first. A
  // ratio of 2 needs 1760 pixels across, so the width is 1000 and the height 405 + 120 = 525. A
  // ratio of 0.5 needs 440, so the height is 1000 and the width 440 + 190 = 630. Very thin shapes
  // stop at the layout's smallest size: a ratio of 100 would give a height of 129 and gets 130.
  if (wide * (kSide - kDown) >= kSide - kAcross) {
    args->width = kSide;
    args->height = std::clamp(int32_t(std::ceil((kSide - kAcross) / wide)) + kDown, kPlotSizes.minHeight, kSide);
  } else {
    args->height = kSide;
    args->width = std::clamp(int32_t(std::ceil((kSide - kDown) * wide)) + kAcross, kPlotSizes.minWidth, kSide);
  }
}

int SectionPicture(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SSectionArgs args;
  std::string reason;
  if (!section_args(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const SFparDesc* param = tevlor::FindParameter(args.param);
  if (param == nullptr) return tevlor::UsageError(verb, tevlor::UnknownParameter(args.param));
  std::error_code error;
  if (!std::filesystem::is_regular_file(args.file, error)) {
    std::fprintf(stderr, "tevlor: no file %s\n", args.file.c_str());
    return tevlor::kExitUsage;
  }
  const std::string file = std::filesystem::absolute(args.file).string();
  const bool bmp = std::filesystem::path(args.output).extension() == ".bmp";
  tevlor::COutputFile picture;
  if (const int refused = tevlor::PrepareOutputs({{args.output, &picture}}, {file})) return refused;
  const std::string output = picture.Temporary();
  tevlor::CResultsLibrary library;
  if (!library.Bind()) return 1;
  auto bind_project = library.Find<PFN_SetProjectData>("SetProjectData");
  IUnknown* project = OpenFolderProject(std::filesystem::path(file).parent_path().string());
  if (bind_project != nullptr && project != nullptr) bind_project(project);
  int code = 1;
  auto set_int = library.Find<PFN_set_v_int_arr>("set_v_int_arr");
  auto set_flt = library.Find<PFN_set_v_flt_arr>("set_v_flt_arr");
  auto set_par = library.Find<PFN_SetCurPar2>("SetCurPar2");
  auto set_name = library.Find<PFN_set_FILE_Name>("set_FILE_Name");
  auto set_bmp = library.Find<int32_t (*)(BSTR)>("set_output_bmp_path");
  auto dims = library.Find<int32_t (*)(int32_t*, int32_t*, int32_t*)>("get_MESH_DIM");
  auto planes = library.Find<int32_t (*)(double*, double*, double*)>("get_BASE_MESH");
  auto make = library.Find<PFN_MakeImage>("MakeImage");
  std::vector<double> lines[3];
  std::string zoom_beyond;  // why the zoom region lies beyond the file's mesh lines
  const bool loaded = library.Load(file, args.file);
  if (loaded && set_int && set_flt && set_par && set_name && set_bmp && dims && planes && make) {
    int32_t n[3] = {};
    dims(&n[0], &n[1], &n[2]);
    for (int a = 0; a < 3; ++a) lines[a].assign(size_t(std::max(n[a], 0)) + 1, 0.0);
    planes(lines[0].data(), lines[1].data(), lines[2].data());
    // The zoom region is given to the library as the box of its mesh lines;
    // the whole domain as a box wider than any mesh.
    const int32_t box[6] = {10, 11, 12, 13, 15, 16};
    for (int k = 0; k < 6; ++k) {
      const int a = k / 2;
      if (!args.zoomed) {
        set_flt(box[k], k % 2 == 0 ? -1e30 : 1e30);
        continue;
      }
      // Only the upper index needs a test, since parse_zoom already made sure that the first lies
      // below it. With 6 cells along x, 0:9 is refused and 0:6 is the whole axis. If several axes
      // are beyond, the last one is reported.
      if (args.zoom[2 * a + 1] > n[a])
        zoom_beyond = "--zoom: the mesh lines along " + std::string(1, char('x' + a)) + " are numbered 0 to " +
                      std::to_string(n[a]) + ", not up to " + std::to_string(args.zoom[2 * a + 1]);
      else set_flt(box[k], lines[a][size_t(args.zoom[k])]);
    }
    if (!given.Has("--size") && !args.figure && zoom_beyond.empty()) FitPictureSize(lines, &args);
  }
  const std::string missed = loaded && !args.figure ? PlaneMissed(library, args.plane) : std::string();
  if (!zoom_beyond.empty()) {
    std::fprintf(stderr, "tevlor picture: %s\n", zoom_beyond.c_str());
    code = tevlor::kExitUsage;
  } else if (!missed.empty()) {
    std::fprintf(stderr, "tevlor picture: %s\n", missed.c_str());
    code = tevlor::kExitFailed;
  } else if (set_int && set_flt && set_par && set_name && set_bmp && dims && planes && make && !lines[0].empty()) {
    const std::u16string wide = wide_path(output);
    BSTR path = SysAllocString(wide.c_str());
    // The second argument is 0 when the user's range is to be taken and 1 when the library should
    // find its own. An answer other than 1 is reported as a parameter the field does not have.
    if (set_par(param->slot, args.ownRange ? 0 : 1, args.range[0], args.range[1]) != 1) {
      std::fprintf(stderr, "tevlor: the field does not offer %s\n", args.param.c_str());
      code = tevlor::kExitUsage;
    } else {
      set_int(100, bmp ? 3 : 0);
      if (bmp) set_bmp(path);
      else set_name(0, wide.c_str());
      set_int(0, args.figure ? 1 : 0);
      set_int(2, args.kind);
      // Isolines take their number of colours in slot 9, the other kinds in slot 5. Likewise the
      // mesh choice goes to slot 63 for a figure and 62 for a section.
      set_int(args.kind == 1 ? 9 : 5, args.colours);
      if (args.figure) {
        for (int k = 0; k < 3; ++k) set_flt(5 + k, args.view[k]);
        set_int(63, args.mesh);
      } else {
        set_int(6, args.plane.plane_axis);
        set_flt(0, args.plane.plane_value);
        set_int(62, args.mesh);
      }
      set_int(70, args.width);
      set_int(71, args.height);
      set_int(114, 1);
      // The library's drawing reports are shown with --verbose or when no
      // picture came.
      tevlor::CLibraryReport report;
      make();
      // The value that MakeImage returns is not used here; the file on disk decides whether a
      // picture came.
      report.End(!written(output));
      if (tevlor::StopRequested()) code = tevlor::kExitFailed;
      else if (written(output)) code = commit_outputs({&picture});
      else std::fputs("Failed draw image.\n", stderr);
    }
    SysFreeString(path);
  }
  if (project != nullptr) {
    if (bind_project != nullptr) bind_project(nullptr);
    project->Release();
  }
  return code;
}

}  // namespace

int Picture(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  // --preview is tested first, so giving it together with --line ends in preview_args, which
  // refuses the pair.
  if (given.Has("--preview")) return PreviewPicture(verb, given);
  if (!given.Has("--line")) return SectionPicture(verb, given);
  SPictureArgs args;
  std::string reason;
  if (!picture_args(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const SFparDesc* param = tevlor::FindParameter(args.param);
  if (param == nullptr) return tevlor::UsageError(verb, tevlor::UnknownParameter(args.param));
  const int32_t id = param->slot;
  std::error_code error;
  if (!std::filesystem::is_regular_file(args.file, error)) {
    std::fprintf(stderr, "tevlor: no file %s\n", args.file.c_str());
    return tevlor::kExitUsage;
  }
  // Loading works in the results file's folder: every path given is made
  // absolute against the caller's folder first, for the library and for
  // the checks after the drawing alike.
  tevlor::COutputFile picture, table_file, raw_file;
  if (const int refused = tevlor::PrepareOutputs(
          {{args.output, &picture}, {args.table, &table_file}, {args.keep_raw, &raw_file}},
          {std::filesystem::absolute(args.file).string()}))
    return refused;
  const std::string output = picture.Temporary();
  const std::string raw = raw_file.Temporary();
  SScratchTable scratch;
  std::string table = table_file.Temporary();
  if (table.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tevlor-line-XXXXXX.txt").string();
    // The 4 is the length of ".txt", which tells mkstemps where the six X it replaces end. The
    // call also creates the file, and the descriptor is closed at once because the library opens
    // the table by its path.
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return 1;
    close(fd);
    table = scratch.path = pattern;
  }
  const std::u16string picture_path = wide_path(output), table_path = wide_path(table);
  tevlor::CResultsLibrary library;
  if (!tevlor::LibraryBound(library.Bind()) || !library.Load(args.file)) {
    return tevlor::kExitUsage;
  }
  auto set_name = library.Find<PFN_set_FILE_Name>("set_FILE_Name");
  auto make = library.Find<PFN_MakeImage>("MakeImage");
  if (set_name == nullptr || make == nullptr || !set_current_parameter(library, id)) {
    std::fputs("tevlor: the results library cannot draw this picture\n", stderr);
    return 1;
  }
  set_name(0, picture_path.c_str());
  set_name(1, table_path.c_str());
  set_request(library, args);
  // The library copies its uncompressed picture to the --keep-raw file
  // before the re-write.
  if (!raw.empty()) setenv(PICTURE_KEEP_RAW_VARIABLE, raw.c_str(), 1);
  tevlor::CLibraryReport report;
  const int32_t made = make();
  report.End(made != 1 || !written(output));
  // The variable is set just around the drawing call, so a later drawing in this process does not
  // keep its raw picture as well.
  if (!raw.empty()) unsetenv(PICTURE_KEEP_RAW_VARIABLE);
  if (tevlor::StopRequested()) return tevlor::kExitFailed;
  const int32_t rows = table_rows(table);
  std::printf("%d rows\n", rows);
  if (made != 1 || !written(output)) {
    std::fprintf(stderr, "tevlor: no picture was drawn (%d table rows)\n", rows);
    return 1;
  }
  // An empty table is an error only if the user asked for one; the scratch table serves the row
  // count alone.
  if (!args.table.empty() && !written(table)) {
    std::fprintf(stderr, "tevlor: the table was not written to %s\n", args.table.c_str());
    return 1;
  }
  if (!raw.empty() && !written(raw)) {
    std::fprintf(stderr, "tevlor: the uncompressed picture was not kept at %s\n", args.keep_raw.c_str());
    return 1;
  }
  // The files are committed together after the last check, so a missing table or raw picture
  // leaves none of them committed. Outputs that were not asked for were prepared with an empty
  // path and are passed along.
  return commit_outputs({&picture, &table_file, &raw_file});
}
