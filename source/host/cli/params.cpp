// The params command of `tevlor` (see params.h).
//
// A client of the results library: it loads the file and walks the
// catalogue's scalar and vector tables, keeping each row that the loaded
// field's parameter set holds (the set is built on load from what the
// field stores: a liquid has no Mach number, a run without solids no solid
// temperature). Units are the SI units of the rows' unit kinds.
#include "host/cli/params.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "host/cli/results_client.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/fieldviewer_com.h"

namespace {

struct SOffered {
  std::string name;
  std::string shortName;
  std::string unit;
  bool vector = false;
};

// The loaded field's parameter set, or null; the caller releases it.
IVisualizationParameters* FieldSet(const tevlor::CResultsLibrary& library) {
  auto get_set = library.Find<PFN_IGetVisualizationParameters>("IGetVisualizationParameters");
  IUnknown* unknown = nullptr;
  if (get_set == nullptr || get_set(&unknown) != 1 || unknown == nullptr) return nullptr;
  IVisualizationParameters* set = nullptr;
  const HRESULT hr = unknown->QueryInterface(qv::InterfaceId<IVisualizationParameters>, reinterpret_cast<void**>(&set));
  unknown->Release();
  return SUCCEEDED(hr) ? set : nullptr;
}

bool Holds(IVisualizationParameters* set, const SFparDesc& row) {
  const qv::Bstr key(row.guid);
  IVisualizationParameter* p = nullptr;
  const bool held = set->GetParameterByGUID(key.get(), &p) == S_OK && p != nullptr;
  if (p != nullptr) p->Release();
  return held;
}

// The catalogue rows that the set holds, scalars first, in catalogue order.
std::vector<SOffered> Offered(IVisualizationParameters* set) {
  std::vector<SOffered> offered;
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row) {
      if (row->guid == nullptr || !Holds(set, *row)) continue;
      offered.push_back({qv::to_utf8(row->name), qv::to_utf8(row->shortName),
                         tevlor::UnitOf(*row), table == FparVectorTable});
    }
  return offered;
}

std::string Labelled(const SOffered& p) { return p.unit.empty() ? p.name : p.name + " [" + p.unit + "]"; }

void PrintText(const std::vector<SOffered>& offered) {
  std::printf("%-40s %-10s %s\n", "name [unit]", "short", "kind");
  for (const SOffered& p : offered)
    std::printf("%-40s %-10s %s\n", Labelled(p).c_str(), p.shortName.c_str(), p.vector ? "vector" : "scalar");
}

void PrintJson(const std::string& file, const std::vector<SOffered>& offered) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SOffered& p : offered)
    list.push_back({{"name", p.name}, {"short_name", p.shortName}, {"unit", p.unit},
                    {"kind", p.vector ? "vector" : "scalar"}});
  const nlohmann::ordered_json answer = {{"file", file}, {"parameters", list}};
  std::printf("%s\n", answer.dump(2).c_str());
}

}  // namespace

int ParamsVerb(const tevlor::SVerb&, const tevlor::SArgs& args) {
  const std::filesystem::path file = tevlor::ExistingFile(args.operand);
  if (file.empty()) return tevlor::kExitUsage;
  tevlor::CResultsLibrary library;
  if (!tevlor::LibraryBound(library.Bind())) return tevlor::kExitFailed;
  if (!library.Load(file.string(), args.operand)) return tevlor::kExitFailed;
  IVisualizationParameters* set = FieldSet(library);
  if (set == nullptr) {
    std::fprintf(stderr, "tevlor: the results library offers no parameter list for %s\n", args.operand.c_str());
    return tevlor::kExitFailed;
  }
  const std::vector<SOffered> offered = Offered(set);
  set->Release();
  if (args.Has("--json")) PrintJson(file.string(), offered);
  else PrintText(offered);
  return tevlor::kExitDone;
}
