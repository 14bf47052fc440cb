// The probe command of `tevlor` (see probe.h).
//
// The parameter is named as the flow-parameter catalogue names it (its
// name or short name, in any case); the library answers for the parameter
// of that id. The results library keeps its derived
// data in "$results_tmp" beside the file: the command works in the file's
// folder so that the library's depository lands there.
#include "host/tools/probe.h"

#include <unistd.h>

#include <array>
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
#include "viewer/load/IParamPoint.h"
#include "viewer/fieldviewer_api.h"

namespace {

struct SProbeArgs {
  std::string file;
  std::vector<std::array<double, 3>> points;
  std::string param;
  bool json = false;
};

bool ParsePoint(const char* text, std::array<double, 3>* p) {
  const char* at = text;
  for (int a = 0; a < 3; ++a) {
    char* end = nullptr;
    (*p)[size_t(a)] = std::strtod(at, &end);
    if (end == at || !std::isfinite((*p)[size_t(a)])) return false;
    if (a < 2 && *end != ',') return false;
    at = end + (a < 2 ? 1 : 0);
    if (a == 2 && *end != '\0') return false;
  }
  return true;
}

bool ParseArgs(int argc, char** argv, SProbeArgs* out) {
  if (argc < 3) return false;
  out->file = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      out->json = true;
    } else if (arg == "--at" && i + 1 < argc) {
      std::array<double, 3> p{};
      if (!ParsePoint(argv[++i], &p)) return false;
      out->points.push_back(p);
    } else if (arg == "--param" && i + 1 < argc && out->param.empty()) {
      out->param = argv[++i];
    } else {
      return false;
    }
  }
  return !out->points.empty() && !out->param.empty();
}

// The catalogue id of a parameter name, or -1.
int32_t ParameterId(const std::string& name) {
  const std::wstring wide = qv::from_utf8(name);
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row)
      if (qv::wcsicmp_qv(row->name, wide) == 0 || qv::wcsicmp_qv(row->shortName, wide) == 0) return row->slot;
  return -1;
}

// One private instance of the results library with the exports the probe
// binds.
class CProbeLibrary {
 public:
  bool Bind() {
    if (!m_dll.Load(L"\\fieldviewer.dll", false, true, L"~FIELD")) return false;
    m_init = Find<PFN_InitUserDLL3>("InitUserDLL3");
    m_setInt = Find<PFN_set_v_int_arr>("set_v_int_arr");
    m_load = Find<PFN_LoadFlowField>("LoadFlowField");
    m_free = Find<PFN_FreeMemory>("FreeMemory");
    m_interpolator = Find<PFN_IGetParamInterpolator>("IGetParamInterpolator");
    return m_init && m_setInt && m_load && m_free && m_interpolator && m_init() == 1;
  }
  // The library reports its load on standard output; the command keeps
  // that stream for its answer and shows the report on standard error.
  bool Load(const std::string& path) {
    m_setInt(106, 1);
    const std::u16string wide = qv::to_utf16(qv::from_utf8(path));
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(2, 1);
    const bool loaded = m_load(wide.c_str()) == 1;
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    }
    return loaded;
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
  ~CProbeLibrary() {
    if (m_free) m_free();
  }

 private:
  template <class F>
  F Find(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(m_dll.Handle(), name));
  }
  CTmpDll m_dll;
  PFN_InitUserDLL3 m_init = nullptr;
  PFN_set_v_int_arr m_setInt = nullptr;
  PFN_LoadFlowField m_load = nullptr;
  PFN_FreeMemory m_free = nullptr;
  PFN_IGetParamInterpolator m_interpolator = nullptr;
};

void PrintValues(const SProbeArgs& args, const std::vector<double>& values, const std::vector<bool>& have) {
  if (args.json) {
    nlohmann::json points = nlohmann::json::array();
    for (size_t i = 0; i < values.size(); ++i)
      points.push_back({{"at", args.points[i]}, {"value", have[i] ? nlohmann::json(values[i]) : nlohmann::json()}});
    const nlohmann::json out = {{"param", args.param}, {"points", points}};
    std::printf("%s\n", out.dump(2).c_str());
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& p = args.points[i];
    if (have[i]) std::printf("%.17g %.17g %.17g %.17g\n", p[0], p[1], p[2], values[i]);
    else std::printf("%.17g %.17g %.17g none\n", p[0], p[1], p[2]);
  }
}

}  // namespace

int Probe(int argc, char** argv) {
  SProbeArgs args;
  if (!ParseArgs(argc, argv, &args)) {
    std::fputs("usage: tevlor probe FILE --at X,Y,Z [--at X,Y,Z ...] --param NAME [--json]\n", stderr);
    return 2;
  }
  const int32_t id = ParameterId(args.param);
  if (id < 0) {
    std::fprintf(stderr, "tevlor: unknown parameter \"%s\"\n", args.param.c_str());
    return 2;
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(args.file, error);
  if (error || !std::filesystem::is_regular_file(file, error)) {
    std::fprintf(stderr, "tevlor: no file %s\n", args.file.c_str());
    return 1;
  }
  CProbeLibrary library;
  if (!library.Bind()) {
    std::fputs("tevlor: the results library cannot be loaded\n", stderr);
    return 1;
  }
  if (chdir(file.parent_path().c_str()) != 0 || !library.Load(file.string())) {
    std::fprintf(stderr, "tevlor: cannot load %s\n", args.file.c_str());
    return 1;
  }
  std::vector<double> values(args.points.size(), 0.0);
  std::vector<bool> have(args.points.size(), false);
  bool all = true;
  for (size_t i = 0; i < args.points.size(); ++i) {
    // A value that is not a number is no value: "none", and exit 1.
    have[i] = library.Value(args.points[i], id, &values[i]) && std::isfinite(values[i]);
    all = all && have[i];
  }
  PrintValues(args, values, have);
  return all ? 0 : 1;
}
