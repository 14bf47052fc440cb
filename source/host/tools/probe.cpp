// The probe command of `tevlor` (see probe.h).
//
// The parameter is named as the flow-parameter catalogue names it (its
// name or short name, in any case); the library answers for the parameter
// of that id. The medium a point is in is the one whose temperature the
// library gives in the cell that holds the point: a temperature or Mach
// number asked for without a medium is that medium's, and a parameter the
// medium does not have gives no value there (the interpolation near a wall
// would otherwise reach into the fluid from a solid). The results library keeps its derived
// data in "$results_tmp" beside the file: the command works in the file's
// folder so that the library's depository lands there.
#include "host/tools/probe.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "common/geometry/c_tmp_dll.h"
#include "platform/win/dynlib.h"
#include "platform/win/wtext.h"
#include "host/tools/results_client.h"
#include "host/tools/tevlor_args.h"
#include "viewer/load/IParamPoint.h"
#include "viewer/fieldviewer_api.h"

namespace {

using tevlor::FindParameter;
using tevlor::ParsePoint;

struct SProbeArgs {
  std::string file;
  std::vector<std::array<double, 3>> points;
  std::string param;
  bool json = false;
};

// The probe's arguments from the command's; false with the reason.
bool ProbeArgs(const tevlor::SArgs& args, SProbeArgs* out, std::string* error) {
  out->file = args.operand;
  out->json = args.Has("--json");
  out->param = args.Value("--param");
  if (!args.Has("--at")) {
    *error = "no point given (--at X,Y,Z)";
    return false;
  }
  for (const std::string& text : args.options.at("--at")) {
    std::array<double, 3> p{};
    if (!ParsePoint(text, &p)) {
      *error = "the point \"" + text + "\" is not three numbers X,Y,Z";
      return false;
    }
    out->points.push_back(p);
  }
  if (out->param.empty()) *error = "no parameter given (--param NAME)";
  return !out->param.empty();
}

enum class EMedium { kNone, kFluid, kSolid };

const char* MediumName(EMedium medium) {
  return medium == EMedium::kFluid ? "fluid" : medium == EMedium::kSolid ? "solid" : "none";
}

constexpr int32_t kFluidTemperatureSlot = 74;
constexpr int32_t kSolidTemperatureSlot = 75;

// The id to ask for in the medium, or -1 when the medium has no such value.
int32_t IdInMedium(const SFparDesc& row, EMedium medium) {
  if (row.slot == FindParameter("Temperature")->slot)
    return medium == EMedium::kSolid ? kSolidTemperatureSlot : kFluidTemperatureSlot;
  if (medium == EMedium::kSolid && (row.flags & FPAR_F_SOLID) == 0) return -1;
  if (medium == EMedium::kFluid && (row.flags & FPAR_F_FLUID) == 0) return -1;
  return row.slot;
}

// One private instance of the results library with the exports the probe
// binds.
class CProbeLibrary {
 public:
  bool Bind() {
    if (!m_library.Bind()) return false;
    m_interpolator = m_library.Find<PFN_IGetParamInterpolator>("IGetParamInterpolator");
    m_evaluator = m_library.Find<PFN_IGetParamEvaluator>("IGetParamEvaluator");
    return m_interpolator && m_evaluator;
  }
  bool Load(const std::string& path) { return m_library.Load(path); }
  // The medium of the cell that holds the point.
  EMedium Medium(const std::array<double, 3>& p) const {
    IParamEvaluator* object = nullptr;
    if (m_evaluator(p.data(), &object) != 1 || object == nullptr) return EMedium::kNone;
    double value = 0.0;
    VARIANT_BOOL solid = 0, fluid = 0;
    object->Evaluate(kSolidTemperatureSlot, &value, &solid);
    object->Evaluate(kFluidTemperatureSlot, &value, &fluid);
    object->Release();
    return solid == 1 ? EMedium::kSolid : fluid == 1 ? EMedium::kFluid : EMedium::kNone;
  }
  // The interpolated value at a point; false when there is none.
  bool Value(const std::array<double, 3>& p, int32_t id, double* value) const {
    IParamInterpolator* object = nullptr;
    if (m_interpolator(p.data(), &object) != 1 || object == nullptr) return false;
    VARIANT_BOOL done = 0;
    const HRESULT hr = object->Interpolate(id, value, &done);
    object->Release();
    return hr == S_OK && done == 1;
  }

 private:
  tevlor::CResultsLibrary m_library;
  PFN_IGetParamInterpolator m_interpolator = nullptr;
  PFN_IGetParamEvaluator m_evaluator = nullptr;
};

// The shortest text that reads back as the same number ("0.09").
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

struct SPointValue {
  EMedium medium = EMedium::kNone;
  bool have = false;
  double value = 0.0;
};

void PrintValues(const SProbeArgs& args, const std::vector<SPointValue>& values) {
  if (args.json) {
    nlohmann::json points = nlohmann::json::array();
    for (size_t i = 0; i < values.size(); ++i)
      points.push_back({{"at", args.points[i]},
                        {"medium", MediumName(values[i].medium)},
                        {"value", values[i].have ? nlohmann::json(values[i].value) : nlohmann::json()}});
    const nlohmann::json out = {{"param", args.param}, {"points", points}};
    std::printf("%s\n", out.dump(2).c_str());
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& p = args.points[i];
    std::printf("%s %s %s %s %s\n", Number(p[0]).c_str(), Number(p[1]).c_str(), Number(p[2]).c_str(),
                values[i].have ? Number(values[i].value).c_str() : "none", MediumName(values[i].medium));
  }
}

}  // namespace

int Probe(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SProbeArgs args;
  std::string reason;
  if (!ProbeArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const SFparDesc* param = FindParameter(args.param);
  if (param == nullptr) return tevlor::UsageError(verb, "unknown parameter \"" + args.param + "\"");
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(args.file, error);
  if (error || !std::filesystem::is_regular_file(file, error)) {
    std::fprintf(stderr, "tevlor: no file %s\n", args.file.c_str());
    return tevlor::kExitUsage;
  }
  CProbeLibrary library;
  if (!library.Bind()) {
    std::fputs("tevlor: the results library cannot be loaded\n", stderr);
    return tevlor::kExitFailed;
  }
  if (chdir(file.parent_path().c_str()) != 0 || !library.Load(file.string())) {
    std::fprintf(stderr, "tevlor: cannot load %s\n", args.file.c_str());
    return tevlor::kExitUsage;
  }
  std::vector<SPointValue> values(args.points.size());
  bool all = true;
  for (size_t i = 0; i < args.points.size(); ++i) {
    SPointValue& v = values[i];
    v.medium = library.Medium(args.points[i]);
    const int32_t id = v.medium == EMedium::kNone ? param->slot : IdInMedium(*param, v.medium);
    // A value that is not a number is no value: "none", and exit 1.
    v.have = id >= 0 && library.Value(args.points[i], id, &v.value) && std::isfinite(v.value);
    all = all && v.have;
  }
  PrintValues(args, values);
  return all ? tevlor::kExitDone : tevlor::kExitFailed;
}
