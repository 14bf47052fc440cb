// The cells command of `tevlor` (see cells.h).
//
// The filter's kinds are named as the user sees them: solid (-1), fluid
// (0), mixed for cells with fluid and solid parts (1), and special for the
// cells whose type code is 2. Each parameter is asked for on its own, so
// that one the loaded field does not have shows as absent instead of
// shifting the others' columns.
#include "host/cli/cells.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/results_client.h"
#include "platform/win/wtext.h"
#include "viewer/cell_records.h"
#include "viewer/fieldviewer_api.h"

namespace {

using tevlor::FindParameter;

// A parameter under two identities: the name as the user gave it, used to label the output, and
// the GUID that the library is asked with.
struct SParam {
  std::string name;
  std::u16string guid;
};

// The parsed command line. `cell` is both request and reply: ParseFind sets its mode and search
// value, and the library later fills in the rest. `findGuid` holds the text that `cell.param_id`
// points to during a search by minimum or maximum.
struct SCellsArgs {
  std::string file;
  BRICK_FILTER filter{};
  std::vector<SParam> params;
  bool find = false;
  CELL_INFO cell{};
  std::u16string findGuid;
  SParam gradient;  // --gradient: the parameter, or an empty name
  bool json = false;
};

// A key's levels are whole numbers of a 32-bit field.
bool ParseKey(const std::string& text, int32_t key[24]) {
  double v[24];
  if (!tevlor::ParseList(text, 24, v)) return false;
  for (int i = 0; i < 24; ++i) {
    // A double holds every 32-bit integer exactly, so testing before the cast loses nothing. 1.5
    // fails the first test, as does NaN, which is unequal to itself; 2147483648 and infinity fail
    // the second. The limit is symmetric, so -2147483648 is refused too.
    if (v[i] != std::floor(v[i]) || std::fabs(v[i]) > 2147483647.0) return false;
    key[i] = static_cast<int32_t>(v[i]);
  }
  return true;
}

std::u16string GuidOf(const SFparDesc& row) { return qv::to_utf16(std::wstring(row.guid)); }

// Splits the text at its first equals sign and turns the left part into a search mode. The general
// message is stored in `error` before anything is parsed, so a plain false return already has its
// explanation; an unknown parameter name replaces it with a more exact one. After success the text
// in `error` has no meaning.
bool ParseFind(const std::string& text, SCellsArgs* out, std::string* error) {
  // Without an equals sign the whole text becomes `how` and `what` is empty.
  const size_t eq = text.find('=');
  const std::string how = text.substr(0, eq), what = eq == std::string::npos ? "" : text.substr(eq + 1);
  CELL_INFO& c = out->cell;
  *error = "--find takes at=X,Y,Z, key=K0,...,K23, index=N, wface=N, min=NAME or max=NAME, not \"" + text + "\"";
  if (how == "at") {
    std::array<double, 3> p{};
    if (!tevlor::ParsePoint(what, &p)) return false;
    c.mode = CELL_BY_POINT;
    for (int a = 0; a < 3; ++a) c.point[a] = p[size_t(a)];
  } else if (how == "key") {
    if (!ParseKey(what, c.key)) return false;
    c.mode = CELL_BY_KEY;
  } else if (how == "index" || how == "wface") {
    int64_t n = 0;
    // The upper limit of INT32_MAX is what lets the value be narrowed to the 32-bit index fields
    // below.
    if (!tevlor::ParseWhole(what, 0, INT32_MAX, &n)) return false;
    c.mode = how == "index" ? CELL_BY_INDEX : CELL_BY_WFACE;
    (how == "index" ? c.cell_index : c.wface_index) = static_cast<int32_t>(n);
  } else if (how == "min" || how == "max") {
    const SFparDesc* row = FindParameter(what);
    if (row == nullptr) {
      *error = tevlor::UnknownParameter(what);
      return false;
    }
    c.mode = how == "min" ? CELL_BY_MINIMUM : CELL_BY_MAXIMUM;
    // Only the text is kept here. FindCell takes the pointer to it just before the library call.
    out->findGuid = GuidOf(*row);
  } else {
    return false;
  }
  out->find = true;
  return true;
}

// Checks the options in a fixed order and stops at the first bad one, whose message goes to
// `error`. `out` may then be partly filled and must not be used.
bool CellsArgs(const tevlor::SArgs& args, SCellsArgs* out, std::string* error) {
  out->file = args.operand;
  out->json = args.Has("--json");
  if (args.Has("--kind")) {
    const std::string kind = args.Value("--kind");
    const struct {
      const char* name;
      int32_t code;
    } kinds[] = {{"solid", -1}, {"fluid", 0}, {"mixed", 1}, {"special", 2}};
    bool known = false;
    for (const auto& k : kinds)
      if (kind == k.name) out->filter.kind = k.code, known = true;
    if (!known) {
      *error = "--kind takes solid, fluid, mixed or special, not \"" + kind + "\"";
      return false;
    }
    // Fluid has code 0, the same as a filter that was never set, so this flag is what tells "fluid
    // cells" from "cells of any kind".
    out->filter.use_kind = 1;
  }
  if (!tevlor::ReadBox(args, "--box", out->filter.box, error)) return false;
  // The flag follows the presence of the option, so the box values count only when a box was
  // given.
  out->filter.use_box = args.Has("--box") ? 1 : 0;
  if (args.Has("--param"))
    for (const std::string& name : args.options.at("--param")) {
      const SFparDesc* row = FindParameter(name);
      if (row == nullptr) {
        *error = tevlor::UnknownParameter(name);
        return false;
      }
      out->params.push_back({name, GuidOf(*row)});
    }
  if (args.Has("--gradient")) {
    const std::string name = args.Value("--gradient");
    const SFparDesc* row = FindParameter(name);
    if (row == nullptr) {
      *error = tevlor::UnknownParameter(name);
      return false;
    }
    out->gradient = {name, GuidOf(*row)};
  }
  if (args.Has("--vorticity")) {
    // The catalogue's vorticity: the length of the vorticity vector the
    // library evaluates in each cell.
    const SFparDesc* row = FindParameter("Vorticity");
    if (row == nullptr) {
      *error = "the catalogue has no Vorticity";
      return false;
    }
    // Vorticity joins the list as an ordinary parameter, after the ones named with --param, and is
    // listed and printed with them.
    out->params.push_back({"Vorticity", GuidOf(*row)});
  }
  return !args.Has("--find") || ParseFind(args.Value("--find"), out, error);
}

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// independent of the locale: 0.1 prints as 0.1. The longest such text has 24 characters, so the
// buffer of 32 is enough and the error code needs no test. No terminating zero is written, hence
// the string is built from the end pointer.
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

nlohmann::json Array(const double* v, int n) {
  nlohmann::json a = nlohmann::json::array();
  for (int i = 0; i < n; ++i) a.push_back(v[i]);
  return a;
}

// The nested braces become a JSON object because each inner list is a pair starting with a string;
// the three numbers of the position become an array. A cell without a stored state gets null for
// its values, not an empty array.
nlohmann::json CellJson(const CELL_INFO& c) {
  nlohmann::json key = nlohmann::json::array();
  for (int32_t k : c.key) key.push_back(k);
  nlohmann::json out = {{"center", Array(c.center, 3)},
                        {"bounds", Array(c.bounds, 6)},
                        {"position", {c.position[0], c.position[1], c.position[2]}},
                        {"key", key},
                        {"cell_index", c.cell_index},
                        {"wface_index", c.wface_index},
                        {"type_code", c.type_code},
                        {"level", c.level},
                        {"values", c.values != nullptr ? Array(c.values, c.value_count) : nlohmann::json()},
                        {"solid_subdomain2", c.solid_subdomain2},
                        {"fluid_volume_share", c.fluid_volume_share},
                        {"fluid_fraction", c.fluid_fraction},
                        {"porosity", c.porosity}};
  // The extreme value belongs to a search by minimum or maximum, so it is left out for the other
  // modes.
  if (c.mode == CELL_BY_MINIMUM || c.mode == CELL_BY_MAXIMUM) out["extreme_value"] = c.extreme_value;
  return out;
}

// The names, with units, of a cell's stored state row: a fluid row starts
// with the pressure, the momentum density, the density and the heat
// variable; a solid row holds the temperature alone. The values after the
// sixth (turbulence, species, temperature, ...) lie where the cell's
// subdomain puts them.
nlohmann::json StateNames(int32_t count) {
  static const char* const kFluid[] = {"pressure [Pa]",
                                       "x momentum density (density times velocity) [kg/(m^2*s)]",
                                       "y momentum density [kg/(m^2*s)]",
                                       "z momentum density [kg/(m^2*s)]",
                                       "density [kg/m^3]",
                                       "heat variable (density times enthalpy or temperature, by the medium)"};
  nlohmann::json names = nlohmann::json::array();
  // push_back returns nothing, so the comma operator is used to add the name and then return the
  // array. A count of 1 is taken as a solid row. A count of 8 gives the six fluid names and then
  // "state value 6" and "state value 7"; a count of 0 gives an empty array.
  if (count == 1) return names.push_back("solid temperature [K]"), names;
  for (int32_t i = 0; i < count; ++i)
    names.push_back(i < 6 ? std::string(kFluid[i])
                          : "state value " + std::to_string(i) + " (turbulence, species: by the subdomain)");
  return names;
}

// The found cell's record as labelled lines, units in brackets.
void PrintCell(const CELL_INFO& c) {
  std::printf("center [m] %s %s %s\n", Number(c.center[0]).c_str(), Number(c.center[1]).c_str(),
              Number(c.center[2]).c_str());
  std::printf("bounds [m] x %s .. %s, y %s .. %s, z %s .. %s\n", Number(c.bounds[0]).c_str(),
              Number(c.bounds[1]).c_str(), Number(c.bounds[2]).c_str(), Number(c.bounds[3]).c_str(),
              Number(c.bounds[4]).c_str(), Number(c.bounds[5]).c_str());
  std::printf("position (finest-level cell units) %d %d %d\n", c.position[0], c.position[1], c.position[2]);
  std::string key;
  // The levels are joined with commas and no spaces, the form in which --find key= shows them.
  for (int32_t k : c.key) key += (key.empty() ? "" : ",") + std::to_string(k);
  std::printf("key %s\n", key.c_str());
  std::printf("cell index %d\nwall face index %d%s\ntype code %d\nlevel %d\n", c.cell_index, c.wface_index,
              c.wface_index < 0 ? " (no fluid-solid wall face)" : "", c.type_code, int(c.level));
  const nlohmann::json names = StateNames(c.value_count);
  if (c.values == nullptr) std::printf("stored state: none\n");
  else std::printf("stored state (%d values):\n", c.value_count);
  // The pointer is tested in the loop condition, so a count that comes without values prints no
  // rows.
  for (int32_t i = 0; c.values != nullptr && i < c.value_count; ++i)
    std::printf("  %2d %s %s\n", i, names[size_t(i)].get<std::string>().c_str(), Number(c.values[i]).c_str());
  std::printf("second solid subdomain %d\nfluid volume share %s\nfluid fraction %s\nporosity %s\n",
              c.solid_subdomain2, Number(c.fluid_volume_share).c_str(), Number(c.fluid_fraction).c_str(),
              Number(c.porosity).c_str());
  if (c.mode == CELL_BY_MINIMUM || c.mode == CELL_BY_MAXIMUM)
    std::printf("%s value %s\n", c.mode == CELL_BY_MINIMUM ? "smallest" : "largest", Number(c.extreme_value).c_str());
}

// Running statistics of one quantity. Until `have` is true the numbers are mere zeros, and the
// printing code shows the quantity as absent.
struct SStats {
  bool have = false;
  double min = 0.0, max = 0.0, mean = 0.0;
};

// The statistics of the gradient's components over the cells that have one.
struct SGradientStats {
  // One count serves the three axes, because a cell is taken with its whole vector or not at all.
  int32_t cells = 0;  // cells with a gradient
  SStats axis[3];
};

// Wraps the library calls of this command. Bind must succeed before the other methods are used,
// since they call the function pointers without testing them, and Load must come before a query so
// that there is a field to ask about. List and Gradient reduce the library's arrays to statistics
// and hand the arrays back before returning, so no library memory reaches the caller.
class CCellsLibrary {
 public:
  bool Bind() {
    if (!m_library.Bind()) return false;
    m_list = m_library.Find<PFN_Get_bricks_parameters>("Get_bricks_parameters");
    m_free = m_library.Find<PFN_free_bricks_parameters>("free_bricks_parameters");
    m_find = m_library.Find<PFN_get_CELL_by_key>("get_CELL_by_key");
    m_gradient = m_library.Find<PFN_Get_bricks_gradient>("Get_bricks_gradient");
    // One missing entry point fails the whole binding, even if the command at hand would not call
    // it.
    return m_list != nullptr && m_free != nullptr && m_find != nullptr && m_gradient != nullptr;
  }
  bool Load(const std::string& path, const std::string& shown) { return m_library.Load(path, shown); }
  // The cells of the filter with one parameter (or none); false when the
  // library failed.
  bool List(const BRICK_FILTER& filter, const std::u16string* guid, int32_t* count, double* volume, SStats* stats) {
    BRICKS_PARAMETERS r{};
    r.filter = filter;
    // The request points to this local array and to the caller's text, so both must live until the
    // library call returns. Without a parameter the count is 0 and the null entry is not counted.
    const char16_t* ids[1] = {guid != nullptr ? guid->c_str() : nullptr};
    r.param_ids.items = ids;
    r.param_ids.count = guid != nullptr ? 1 : 0;
    if (m_list(&r) != 1) return false;
    *count = r.count;
    *volume = 0.0;
    // The mean is weighted by cell volume, so that many small cells do not outweigh a few large
    // ones. Values 10 and 40 in cells of volume 3 and 1 give (30 + 40) / 4 = 17.5, not 25.
    double weighted = 0.0;
    for (int32_t i = 0; i < r.count; ++i) {
      *volume += r.brick_volume[i];
      // Without parameter values the volume is still summed, but `have` stays false. This serves
      // both the plain listing and a parameter that the field lacks.
      if (r.param_val == nullptr) continue;
      const double v = r.param_val[i];
      // The first value starts both limits; starting from the zeros would give a wrong minimum for
      // values that are all positive.
      if (!stats->have) stats->min = stats->max = v, stats->have = true;
      stats->min = std::fmin(stats->min, v);
      stats->max = std::fmax(stats->max, v);
      weighted += v * r.brick_volume[i];
    }
    // Guards the division: with no volume the mean stays 0.
    if (stats->have && *volume > 0.0) stats->mean = weighted / *volume;
    // The arrays belong to the library, so this must come after the last read from `r`.
    m_free(&r);
    return true;
  }
  int32_t Find(CELL_INFO* cell) { return m_find(cell); }
  // The gradient of one parameter in the cells of the filter; false when
  // the library gave none.
  bool Gradient(const BRICK_FILTER& filter, const std::u16string& guid, SGradientStats* out) {
    BRICKS_PARAMETERS r{};
    r.filter = filter;
    const char16_t* ids[1] = {guid.c_str()};
    r.param_ids.items = ids;
    r.param_ids.count = 1;
    if (m_gradient(&r) != 1) return false;
    double volume = 0.0, weighted[3] = {0.0, 0.0, 0.0};
    for (int32_t i = 0; r.param_val != nullptr && i < r.count; ++i) {
      // The components of a cell lie side by side, so cell 2 starts at element 6. The product is
      // formed in 64 bits because 3 times an index above 715827882 no longer fits 32 bits.
      const double* g = r.param_val + 3 * int64_t(i);
      // A cell with one component that is not finite is dropped whole, before its volume is added,
      // so the divisor of the mean covers the same cells as the weighted sums. If cells of volume
      // 1 and 3 are listed and the second is dropped, the mean is the first cell's gradient.
      if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2])) continue;
      ++out->cells;
      volume += r.brick_volume[i];
      for (int a = 0; a < 3; ++a) {
        SStats& s = out->axis[a];
        if (!s.have) s.min = s.max = g[a], s.have = true;
        s.min = std::fmin(s.min, g[a]);
        s.max = std::fmax(s.max, g[a]);
        weighted[a] += g[a] * r.brick_volume[i];
      }
    }
    for (int a = 0; a < 3; ++a)
      if (out->axis[a].have && volume > 0.0) out->axis[a].mean = weighted[a] / volume;
    m_free(&r);
    // True means that the library answered. The count can still be 0 when no cell had a finite
    // gradient.
    return true;
  }

 private:
  tevlor::CResultsLibrary m_library;
  PFN_Get_bricks_parameters m_list = nullptr;
  PFN_free_bricks_parameters m_free = nullptr;
  PFN_get_CELL_by_key m_find = nullptr;
  PFN_Get_bricks_gradient m_gradient = nullptr;
};

nlohmann::json StatsJson(const SStats& s) {
  // Null marks a quantity without values, so that it cannot be mistaken for one whose statistics
  // are zero.
  return s.have ? nlohmann::json({{"min", s.min}, {"max", s.max}, {"mean", s.mean}}) : nlohmann::json();
}

// The gradient's lines or JSON member; exit 1 when the library gave none.
int PrintGradient(CCellsLibrary& library, const SCellsArgs& args, nlohmann::json* json) {
  // A null `json` selects the text output. Otherwise the result is added to the caller's object
  // and nothing is printed here, so the caller can still drop the whole output if the gradient
  // fails.
  SGradientStats g;
  if (!library.Gradient(args.filter, args.gradient.guid, &g)) {
    std::fprintf(stderr, "tevlor: no gradient of %s in this field\n", args.gradient.name.c_str());
    return tevlor::kExitFailed;
  }
  static const char* const kAxes[3] = {"x", "y", "z"};
  if (json != nullptr) {
    nlohmann::json out = {{"param", args.gradient.name}, {"cells", g.cells}};
    for (int a = 0; a < 3; ++a) out[kAxes[a]] = StatsJson(g.axis[a]);
    (*json)["gradient"] = out;
    return tevlor::kExitDone;
  }
  std::printf("gradient %s cells %d\n", args.gradient.name.c_str(), g.cells);
  // The axes have values together or not at all, so with 0 cells the line above stands alone.
  for (int a = 0; a < 3; ++a)
    if (g.axis[a].have)
      std::printf("gradient %s min %s max %s mean %s\n", kAxes[a], Number(g.axis[a].min).c_str(),
                  Number(g.axis[a].max).c_str(), Number(g.axis[a].mean).c_str());
  return tevlor::kExitDone;
}

// A cell or wall face named by its index must be one the file holds.
bool KnownIndex(const SCellsArgs& args, const std::string& file, std::string* reason) {
  const bool cell = args.cell.mode == CELL_BY_INDEX, wface = args.cell.mode == CELL_BY_WFACE;
  tevlor::SFileIds ids;
  // True also covers the cases with nothing to check: no search, a search by something other than
  // an index, or a file whose counts cannot be read here. In those cases the answer is left to the
  // library.
  if (!args.find || (!cell && !wface) || !tevlor::ReadFileIds(file, &ids)) return true;
  const int32_t index = cell ? args.cell.cell_index : args.cell.wface_index;
  const int32_t count = cell ? ids.cells : ids.wallFaces;
  // Indices start at 0, so with 100 cells index 99 passes and 100 is refused with "numbered 0 to
  // 99". With a count of 0 the message leaves the range out.
  if (index < count) return true;
  *reason = std::string("--find ") + (cell ? "index" : "wface") + "=" + std::to_string(index) + ": " + args.file +
            " holds " + std::to_string(count) + (cell ? " cells" : " wall faces") +
            (count > 0 ? ", numbered 0 to " + std::to_string(count - 1) : "");
  return false;
}

// `args` is not const because the library writes the found cell into `args.cell`.
int FindCell(CCellsLibrary& library, SCellsArgs& args) {
  // The pointer refers to text owned by `args`, so `findGuid` must not change while the cell
  // record is in use.
  if (!args.findGuid.empty()) args.cell.param_id = args.findGuid.c_str();
  if (library.Find(&args.cell) != 1) {
    std::fputs("tevlor: no cell found\n", stderr);
    return tevlor::kExitFailed;
  }
  nlohmann::json out = CellJson(args.cell);
  // The names run parallel to the values: name i describes value i.
  out["value_names"] = StateNames(args.cell.value_count);
  if (args.json) std::printf("%s\n", nlohmann::json({{"cell", out}}).dump(2).c_str());
  else PrintCell(args.cell);
  return tevlor::kExitDone;
}

}  // namespace

// Checks what needs no library first: the options, then the file, then an index against the file's
// own counts. Only then is the library bound and the file loaded. A search ends the command with
// its own output, so the filter, the parameters and the gradient play no part in it. Bad options,
// a missing file or a failed load give the usage exit code, while a failed binding or query gives
// the failure code.
int CellsVerb(const tevlor::SVerb& verb, const tevlor::SArgs& given) {
  SCellsArgs args;
  std::string reason;
  if (!CellsArgs(given, &args, &reason)) return tevlor::UsageError(verb, reason);
  const std::filesystem::path file = tevlor::ExistingFile(args.file);
  if (file.empty()) return tevlor::kExitUsage;
  if (!KnownIndex(args, file.string(), &reason)) return tevlor::UsageError(verb, reason);
  CCellsLibrary library;
  if (!tevlor::LibraryBound(library.Bind())) return tevlor::kExitFailed;
  if (!library.Load(file.string(), args.file)) {
    return tevlor::kExitUsage;
  }
  if (args.find) return FindCell(library, args);
  int32_t count = 0;
  double volume = 0.0;
  SStats none;
  // The first listing asks for no parameter, so count and volume are known even when none was
  // named or the field lacks those that were.
  if (!library.List(args.filter, nullptr, &count, &volume, &none)) {
    std::fputs("tevlor: the cell listing failed\n", stderr);
    return tevlor::kExitFailed;
  }
  // `stats` runs parallel to `args.params`; the output below pairs them by index.
  std::vector<SStats> stats(args.params.size());
  for (size_t i = 0; i < args.params.size(); ++i) {
    int32_t n = 0;
    double v = 0.0;
    // The filter is the same as in the first listing, so the count and volume returned here are
    // not used again.
    if (!library.List(args.filter, &args.params[i].guid, &n, &v, &stats[i])) {
      std::fputs("tevlor: the cell listing failed\n", stderr);
      return tevlor::kExitFailed;
    }
  }
  if (args.json) {
    // Parameters are keyed by name, so one given twice appears once here, whereas the text output
    // has a line for each mention.
    nlohmann::json params = nlohmann::json::object();
    for (size_t i = 0; i < stats.size(); ++i)
      params[args.params[i].name] = stats[i].have ? nlohmann::json({{"min", stats[i].min},
                                                                    {"max", stats[i].max},
                                                                    {"mean", stats[i].mean}})
                                                  : nlohmann::json();
    nlohmann::json out = {{"count", count}, {"volume", volume}, {"params", params}};
    if (!args.gradient.name.empty()) {
      const int code = PrintGradient(library, args, &out);
      // Returning before the print means that a failed gradient leaves no partial JSON on standard
      // output.
      if (code != tevlor::kExitDone) return code;
    }
    std::printf("%s\n", out.dump(2).c_str());
    return tevlor::kExitDone;
  }
  std::printf("count %d\nvolume %s\n", count, Number(volume).c_str());
  for (size_t i = 0; i < stats.size(); ++i) {
    // An absent parameter keeps its place in the output with "none", and the command still
    // succeeds.
    if (!stats[i].have) {
      std::printf("%s none\n", args.params[i].name.c_str());
      continue;
    }
    std::printf("%s min %s max %s mean %s\n", args.params[i].name.c_str(), Number(stats[i].min).c_str(),
                Number(stats[i].max).c_str(), Number(stats[i].mean).c_str());
  }
  // The gradient comes last and decides the exit code; if it fails, the lines above have already
  // been printed.
  if (!args.gradient.name.empty()) return PrintGradient(library, args, nullptr);
  return tevlor::kExitDone;
}
