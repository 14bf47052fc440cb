// The probe command of `tevlor` (see probe.h).
//
// The command is a client of the results library's point exports, as the
// post-processor is: it asks what lies at each point (get_brick_is_inflow4,
// with the domain diagonal as the tolerance unless given), takes the
// parameters' values with the flags that answer gives (solid, fluid) or
// that --medium forces (get_Point_Value), lists the model faces around the
// point, and on request the wall loads and one particle step. When the
// file's folder holds the project, the project is bound to the library so
// that it can build the wall data from the model. The library keeps its
// derived data in "$results_tmp" beside the file.
#include "host/cli/probe.h"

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
#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/fieldviewer_com.h"
#include "viewer/point_value_records.h"

namespace {

using tevlor::FindParameter;
using nlohmann::json;

enum class EMedium { kAuto, kFluid, kSolid };

struct SProbeArgs {
  std::string file;
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> params;
  EMedium medium = EMedium::kAuto;
  double tolerance = -1.0;  // below 0: the domain diagonal
  bool wall = false;
  bool step = false;
  std::array<double, 3> stepTo{};
  bool distance = false;
  bool json = false;
  bool verbose = false;
};

// The probe's arguments from the command's; false with the reason.
bool ProbeArgs(const tevlor::SArgs& args, SProbeArgs* out, std::string* error) {
  out->file = args.operand;
  out->json = args.Has("--json");
  out->wall = args.Has("--wall");
  out->distance = args.Has("--distance");
  out->verbose = args.Has("--verbose");
  if (args.Has("--param")) out->params = args.options.at("--param");
  if (!args.Has("--at")) {
    *error = "no point given (--at X,Y,Z)";
    return false;
  }
  if (!tevlor::ReadPoints(args, "--at", &out->points, error) || !tevlor::ReadPoint(args, "--step-to", &out->stepTo, error))
    return false;
  out->step = args.Has("--step-to");
  if (args.Has("--medium")) {
    const std::string m = args.Value("--medium");
    if (m == "fluid") out->medium = EMedium::kFluid;
    else if (m == "solid") out->medium = EMedium::kSolid;
    else if (m != "auto") {
      *error = "--medium is auto, fluid or solid, not \"" + m + "\"";
      return false;
    }
  }
  if (!tevlor::ReadReal(args, "--tolerance", tevlor::kZeroOrMore, &out->tolerance, error)) return false;
  return true;
}

// The shortest text that reads back as the same number ("0.09").
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

using tevlor::Labelled;
using tevlor::UnitOf;


// The wall loads EvaluateZenstrux gives, in its order.
struct SWallLoad {
  const char* key;
  const char* name;
  const char* unit;
};
constexpr SWallLoad kWallLoads[7] = {
    {"total_pressure", "total pressure", "Pa"},
    {"fluid_temperature", "fluid temperature", "K"},
    {"shear_stress_x", "shear stress x", "Pa"},
    {"shear_stress_y", "shear stress y", "Pa"},
    {"shear_stress_z", "shear stress z", "Pa"},
    {"heat_transfer_coefficient", "heat transfer coefficient", "W/(m^2*K)"},
    {"reference_temperature", "reference temperature", "K"},
};

// What the step code of a particle step says.
const char* StepOutcome(int32_t code) {
  switch (code) {
    case -1: return "outside";
    case 0: return "inside the cell";
    case 1: return "left the cell";
    case 2: return "hit a wall";
    default: return "unknown";
  }
}

// The names of the bits of what lies at a point.
std::vector<std::string> WhatLies(int32_t what) {
  std::vector<std::string> names;
  if ((what & 1) != 0) names.push_back("fluid");
  if ((what & 2) != 0) names.push_back("solid");
  if ((what & 4) != 0) names.push_back("fluid fraction");
  if ((what & 128) != 0) names.push_back("on a surface");
  return names;
}

int ProgressCalls = 0;
void CountProgress(intptr_t, double, int32_t*) { ++ProgressCalls; }

// The exports the probe calls, from one private instance.
struct SExports {
  PFN_get_Point_Value values = nullptr;
  PFN_FREE_Point_Value free = nullptr;
  PFN_get_brick_is_inflow4 what = nullptr;
  PFN_EvaluateZenstrux wall = nullptr;
  PFN_EvaluateZenstruxSolidTemperature solid = nullptr;
  PFN_GetRefFacesIndexesAroundPoint faces = nullptr;
  PFN_set_Progress_CB progress = nullptr;
  PFN_PTK_GET_GAS gas = nullptr;
  PFN_SetProjectData project = nullptr;
  PFN_WallDistanceAtPoint distance = nullptr;

  bool Bind(const tevlor::CResultsLibrary& l) {
    values = l.Find<PFN_get_Point_Value>("get_Point_Value");
    free = l.Find<PFN_FREE_Point_Value>("FREE_Point_Value");
    what = l.Find<PFN_get_brick_is_inflow4>("get_brick_is_inflow4");
    wall = l.Find<PFN_EvaluateZenstrux>("EvaluateZenstrux");
    solid = l.Find<PFN_EvaluateZenstruxSolidTemperature>("EvaluateZenstruxSolidTemperature");
    faces = l.Find<PFN_GetRefFacesIndexesAroundPoint>("GetRefFacesIndexesAroundPoint");
    progress = l.Find<PFN_set_Progress_CB>("set_Progress_CB");
    gas = l.Find<PFN_PTK_GET_GAS>("PTK_GET_GAS");
    project = l.Find<PFN_SetProjectData>("SetProjectData");
    distance = l.Find<PFN_WallDistanceAtPoint>("WallDistanceAtPoint");
    return values && free && what && wall && solid && faces && progress && gas && project && distance;
  }
};

// The flags of get_Point_Value for what lies at a point: the solid and the
// fluid as the bits say, or the medium asked for.
int32_t FlagsFor(int32_t what, EMedium medium) {
  if (medium == EMedium::kFluid) return POINT_FLAG_FLUID;
  if (medium == EMedium::kSolid) return POINT_FLAG_SOLID;
  int32_t flags = 0;
  if ((what & 2) != 0) flags |= POINT_FLAG_SOLID;
  if ((what & (1 | 4)) != 0) flags |= POINT_FLAG_FLUID;
  return flags;
}

// A parameter has a value where one of the evaluated media defines it
// (Temperature in both, as the fluid or the solid temperature).
bool Defined(const SFparDesc& row, int32_t flags) {
  if (row.slot == 3) return flags != 0;
  return ((flags & POINT_FLAG_SOLID) != 0 && (row.flags & FPAR_F_SOLID) != 0) ||
         ((flags & POINT_FLAG_FLUID) != 0 && (row.flags & FPAR_F_FLUID) != 0 && (row.flags & FPAR_F_FACE) == 0);
}

const char* MediumName(int32_t flags) {
  if ((flags & POINT_FLAG_FLUID) != 0 && (flags & POINT_FLAG_SOLID) != 0) return "both";
  return (flags & POINT_FLAG_FLUID) != 0 ? "fluid" : (flags & POINT_FLAG_SOLID) != 0 ? "solid" : "none";
}

struct SPoint {
  int32_t what = 0;
  int32_t flags = 0;
  std::vector<bool> have;
  std::vector<double> values;
  std::vector<int32_t> faces;
  int32_t wallDone = 0;
  double wall[7] = {};
  int32_t solidDone = 0;
  double solid[3] = {};
  double end[3] = {}, u = 0, v = 0, w = 0, p = 0, T = 0, outside = 0;
  int32_t code = 0, cell = 0;
  int32_t distanceDone = 0;
  double distance = 0, nearest[3] = {};
};

std::vector<int32_t> Faces(const VARIANT& v) {
  std::vector<int32_t> out;
  if (v.vt != (VT_ARRAY | VT_I4) || v.parray == nullptr) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    int32_t value = 0;
    SafeArrayGetElement(v.parray, &i, &value);
    out.push_back(value);
  }
  return out;
}

json PointJson(const SProbeArgs& args, const std::vector<const SFparDesc*>& rows, const std::array<double, 3>& at,
               const SPoint& r) {
  json values = json::object(), units = json::object();
  for (size_t j = 0; j < args.params.size(); ++j) {
    values[args.params[j]] = r.have[j] ? json(r.values[j]) : json();
    units[args.params[j]] = UnitOf(*rows[j]);
  }
  // `what` and `ref_faces` are the library's own answers: the bits of what
  // lies at the point (named in `lies_in`) and the model faces around it.
  json out = {{"at", at},
              {"at_unit", "m"},
              {"what", r.what},
              {"lies_in", WhatLies(r.what)},
              {"medium", MediumName(r.flags)},
              {"values", values},
              {"units", units},
              {"ref_faces", r.faces}};
  // The first parameter's value on its own, as one-parameter readers take it.
  if (!args.params.empty()) {
    out["value"] = r.have[0] ? json(r.values[0]) : json();
    out["unit"] = UnitOf(*rows[0]);
  }
  if (args.wall) {
    out["wall"] = r.wallDone ? json(std::vector<double>(r.wall, r.wall + 7)) : json();
    json loads = json::object();
    for (size_t k = 0; k < 7; ++k)
      loads[kWallLoads[k].key] = {{"value", r.wallDone ? json(r.wall[k]) : json()}, {"unit", kWallLoads[k].unit}};
    out["wall_loads"] = loads;
    out["solid_temperature"] = r.solidDone ? json(r.solid[0]) : json();
    out["solid_temperature_unit"] = "K";
  }
  if (args.step)
    out["step"] = {{"code", r.code},
                   {"outcome", StepOutcome(r.code)},
                   {"end", {r.end[0], r.end[1], r.end[2]}},
                   {"end_unit", "m"},
                   {"velocity", {r.u, r.v, r.w}},
                   {"velocity_unit", "m/s"},
                   {"pressure", r.p},
                   {"pressure_unit", "Pa"},
                   {"temperature", r.T},
                   {"temperature_unit", "K"},
                   {"outside", r.outside},
                   {"cell", r.cell}};
  if (args.distance)
    out["wall_distance"] = r.distanceDone ? json({{"distance", r.distance},
                                                  {"nearest", {r.nearest[0], r.nearest[1], r.nearest[2]}},
                                                  {"unit", "m"}})
                                          : json();
  return out;
}

// The header of the text form: each column of a point's row, with units.
void PrintHeader(const SProbeArgs& args, const std::vector<const SFparDesc*>& rows) {
  std::string line = "# x [m], y [m], z [m]";
  for (const SFparDesc* row : rows) line += ", " + Labelled(qv::to_utf8(row->name), UnitOf(*row));
  line += ", medium";
  if (args.verbose) line += ", what (bits: 1 fluid, 2 solid, 4 fluid fraction, 128 on a surface), ref_faces";
  std::printf("%s\n", line.c_str());
}

// A point's row (x y z, the values, the medium; what lies there and the
// model faces around it with --verbose), then its wall, step and distance
// lines, each value named with its unit.
void PrintText(const SProbeArgs& args, const std::array<double, 3>& at, const SPoint& r) {
  std::string line = Number(at[0]) + " " + Number(at[1]) + " " + Number(at[2]);
  for (size_t j = 0; j < args.params.size(); ++j) line += " " + (r.have[j] ? Number(r.values[j]) : std::string("none"));
  line += std::string(" ") + MediumName(r.flags);
  if (args.verbose) {
    line += " what=" + std::to_string(r.what) + " ref_faces=";
    for (size_t k = 0; k < r.faces.size(); ++k) line += (k > 0 ? "," : "") + std::to_string(r.faces[k]);
  }
  std::printf("%s\n", line.c_str());
  if (args.wall) {
    std::string wall = "  wall loads:";
    for (size_t k = 0; k < 7; ++k)
      wall += std::string(k > 0 ? "," : "") + " " + kWallLoads[k].name + " " +
              (r.wallDone ? Number(r.wall[k]) + " " + kWallLoads[k].unit : std::string("none"));
    std::printf("%s; solid temperature %s\n", wall.c_str(),
                r.solidDone ? (Number(r.solid[0]) + " K").c_str() : "none");
  }
  if (args.step) {
    std::printf("  step: %s, end %s %s %s m, velocity %s %s %s m/s, pressure %s Pa, temperature %s K, outside %s",
                StepOutcome(r.code), Number(r.end[0]).c_str(), Number(r.end[1]).c_str(), Number(r.end[2]).c_str(),
                Number(r.u).c_str(), Number(r.v).c_str(), Number(r.w).c_str(), Number(r.p).c_str(),
                Number(r.T).c_str(), Number(r.outside).c_str());
    if (args.verbose) std::printf(", code %d, cell %d", r.code, r.cell);
    std::printf("\n");
  }
  if (args.distance) {
    if (r.distanceDone)
      std::printf("  wall distance %s m, nearest wall point %s %s %s m\n", Number(r.distance).c_str(),
                  Number(r.nearest[0]).c_str(), Number(r.nearest[1]).c_str(), Number(r.nearest[2]).c_str());
    else
      std::printf("  wall distance none\n");
  }
}

// Which of the requested parameters the loaded field's parameter set holds.
// The point values come back for those only, in the order asked: a
// parameter the field lacks (the gas heat ratio of a liquid, say) has no
// column and no value. Nothing is held when the set cannot be had.
std::vector<bool> FieldHolds(const tevlor::CResultsLibrary& library, const std::vector<std::u16string>& guids) {
  std::vector<bool> held(guids.size(), false);
  auto get_set = library.Find<PFN_IGetVisualizationParameters>("IGetVisualizationParameters");
  IUnknown* unknown = nullptr;
  if (get_set == nullptr || get_set(&unknown) != 1 || unknown == nullptr) return held;
  IVisualizationParameters* set = nullptr;
  const HRESULT hr = unknown->QueryInterface(qv::InterfaceId<IVisualizationParameters>, reinterpret_cast<void**>(&set));
  unknown->Release();
  if (FAILED(hr) || set == nullptr) return held;
  for (size_t j = 0; j < guids.size(); ++j) {
    const qv::Bstr key(qv::from_utf16(guids[j]));
    IVisualizationParameter* p = nullptr;
    held[j] = set->GetParameterByGUID(key.get(), &p) == S_OK && p != nullptr;
    if (p != nullptr) p->Release();
  }
  set->Release();
  return held;
}

// Binds the project of the file's folder, when it holds one; the caller
// unbinds and releases it.
IUnknown* BindProject(const std::filesystem::path& folder, const SExports& x) {
  IUnknown* project = OpenFolderProject(folder.string());
  if (project != nullptr) x.project(project);
  return project;
}

// Unbinds and releases the project.
void UnbindProject(IUnknown* project, const SExports& x) {
  if (project == nullptr) return;
  x.project(nullptr);
  project->Release();
}

}  // namespace

int Probe(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SProbeArgs args;
  std::string reason;
  if (!ProbeArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  std::vector<const SFparDesc*> rows;
  std::vector<std::u16string> guids;
  if (!tevlor::ParameterRows(args.params, &rows, &guids, &reason)) return tevlor::UsageError(verb, reason);
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  tevlor::CResultsLibrary library;
  SExports x;
  if (!tevlor::LibraryBound(library.Bind() && x.Bind(library))) return tevlor::kExitFailed;
  IUnknown* project = BindProject(file.parent_path(), x);
  if (!library.Load(file.string(), args.file)) {
    UnbindProject(project, x);
    return tevlor::kExitFailed;
  }
  ProgressCalls = 0;
  x.progress(CountProgress, 0);
  double tolerance = args.tolerance;
  if (tolerance < 0.0) {
    // The diagonal of the computational domain (minimum and maximum per axis).
    auto get = library.Find<PFN_get_a_arr>("get_a_arr");
    const double* a = get != nullptr ? get() : nullptr;
    double square = 0.0;
    for (int k = 0; a != nullptr && k < 3; ++k) square += (a[2 * k + 1] - a[2 * k]) * (a[2 * k + 1] - a[2 * k]);
    tolerance = std::sqrt(square);
  }
  const std::vector<bool> held = FieldHolds(library, guids);
  std::vector<SPoint> results(args.points.size());
  std::vector<const char16_t*> ids;
  for (const auto& g : guids) ids.push_back(g.c_str());
  bool all = true;
  for (size_t i = 0; i < args.points.size(); ++i) {
    SPoint& r = results[i];
    const double* at = args.points[i].data();
    r.what = x.what(at, tolerance, 0);
    r.flags = FlagsFor(r.what, args.medium);
    r.have.assign(rows.size(), false);
    r.values.assign(rows.size(), 0.0);
    if (!rows.empty()) {
      POINT_VALUE pv{};
      pv.points = at;
      pv.point_flags = &r.flags;
      pv.n_points = 1;
      pv.param_ids.items = ids.data();
      pv.param_ids.count = int32_t(ids.size());
      if (x.values(&pv) != 1 || pv.result_val == nullptr) {
        all = false;
      } else {
        // One column per parameter the field holds, in the order asked.
        size_t column = 0;
        for (size_t j = 0; j < rows.size(); ++j) {
          if (held[j]) {
            r.values[j] = pv.result_val[column++];
            r.have[j] = r.what != 0 && Defined(*rows[j], r.flags) && std::isfinite(r.values[j]);
          }
          all = all && r.have[j];
        }
      }
      x.free(&pv);
    } else {
      all = all && r.what != 0;
    }
    // Only the JSON form and --verbose show the model faces around the
    // point, so only they ask the library for them.
    if (args.json || args.verbose) {
      VARIANT faces;
      VariantInit(&faces);
      x.faces(at, 1, &faces);
      r.faces = Faces(faces);
      VariantClear(&faces);
    }
    if (args.wall) {
      r.wallDone = x.wall(at, r.wall);
      r.solidDone = x.solid(at, r.solid);
    }
    if (args.step) {
      double x0 = at[0], y0 = at[1], z0 = at[2];
      r.end[0] = args.stepTo[0], r.end[1] = args.stepTo[1], r.end[2] = args.stepTo[2];
      x.gas(&x0, &y0, &z0, &r.end[0], &r.end[1], &r.end[2], &r.u, &r.v, &r.w, &r.p, &r.T, &r.outside, &r.code,
            &r.cell);
    }
    if (args.distance) r.distanceDone = x.distance(at, &r.distance, r.nearest);
  }
  x.progress(nullptr, 0);
  if (args.json) {
    json points = json::array();
    for (size_t i = 0; i < results.size(); ++i)
      points.push_back(PointJson(args, rows, args.points[i], results[i]));
    json out = {{"params", args.params}, {"points", points}, {"progress_calls", ProgressCalls}};
    if (!args.params.empty()) {
      out["param"] = args.params[0];
      out["unit"] = UnitOf(*rows[0]);
    }
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    // A header, then one line a point (the values from the fourth field
    // on); the count of progress calls goes with the JSON form only.
    PrintHeader(args, rows);
    for (size_t i = 0; i < results.size(); ++i) PrintText(args, args.points[i], results[i]);
  }
  UnbindProject(project, x);
  return all ? tevlor::kExitDone : tevlor::kExitFailed;
}
