// The project check against the engineering database and the physical
// ranges of the values a project gives.
#include "host/addin/project_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/addin/closest_names.h"
#include "host/addin/engineering_db.h"
#include "host/addin/project_file.h"

namespace qvhost {

namespace {

// Bounds where neither the engineering database nor the parameter
// catalogue gives one: far beyond any flow the solver is meant for, yet
// short of the values that overflow its sums.
constexpr double kMostTemperature = 1e4;  // K
constexpr double kMostPressure = 1e9;     // Pa
constexpr double kMostDensity = 1e5;      // kg/m^3
constexpr double kMostSpeed = 1e4;        // m/s
constexpr double kMostMassFlow = 1e6;     // kg/s
constexpr double kMostVolumeFlow = 1e4;   // m^3/s
constexpr double kMostMach = 100.0;

struct SCheckFault {
  std::string field;
  std::string what;
};

// A closed range, or one open at its lower end (absolute temperatures,
// pressures and densities are above 0).
struct SRange {
  double lowest;
  bool aboveLowest;
  double highest;
  const char* unit;
  std::string origin;  // where the range comes from, "" for a plain bound
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string RangeText(const SRange& r) {
  std::string text = r.aboveLowest ? "must be above " + Number(r.lowest) + " and at most " + Number(r.highest)
                                   : "must lie from " + Number(r.lowest) + " to " + Number(r.highest);
  if (*r.unit != '\0') text += std::string(" ") + r.unit;
  return r.origin.empty() ? text : text + " (" + r.origin + ")";
}

void CheckIn(double value, const SRange& r, const std::string& field) {
  const bool low = r.aboveLowest ? !(value > r.lowest) : !(value >= r.lowest);
  if (low || !(value <= r.highest)) throw SCheckFault{field, RangeText(r)};
}

SRange Symmetric(double most, const char* unit) { return {-most, false, most, unit, ""}; }
SRange Absolute(double most, const char* unit) { return {0.0, true, most, unit, ""}; }

// The fluid's temperatures: those its property tables span, else the plain
// bound.
SRange FluidTemperatures(const std::string& fluid) {
  double lowest = 0.0, highest = 0.0;
  if (FluidTableTemperatures(fluid, &lowest, &highest))
    return {lowest, false, highest, "K", "the temperatures of the property tables of \"" + fluid + "\""};
  return Absolute(kMostTemperature, "K");
}

// The range of a value by its name in "values" or "initial"; false for a
// name that has none of its own.
bool RangeOf(const std::string& name, const SRange& fluidTemperatures, SRange* range) {
  if (name == "temperature") *range = fluidTemperatures;
  else if (name.find("temperature") != std::string::npos) *range = Absolute(kMostTemperature, "K");
  else if (name == "pressure") *range = Absolute(kMostPressure, "Pa");
  else if (name == "density") *range = Absolute(kMostDensity, "kg/m^3");
  else if (name.rfind("velocity", 0) == 0) *range = Symmetric(kMostSpeed, "m/s");
  else if (name == "mass_flow") *range = Symmetric(kMostMassFlow, "kg/s");
  else if (name == "volume_flow") *range = Symmetric(kMostVolumeFlow, "m^3/s");
  else if (name == "mach") *range = Symmetric(kMostMach, "");
  else return false;
  return true;
}

// A substance the engineering database lacks is refused with the names it
// holds that come closest.
void CheckSubstance(const std::string& name, const std::vector<std::string>& known, const char* kind,
                    const std::string& field) {
  if (std::find(known.begin(), known.end(), name) != known.end()) return;
  std::string closest;
  for (const std::string& n : ClosestNames(name, known, 3)) closest += (closest.empty() ? "" : ", ") + ("\"" + n + "\"");
  throw SCheckFault{field, "\"" + name + "\" is no " + kind + " of the engineering database; the closest: " + closest};
}

void CheckValues(const std::map<std::string, double>& values, const SRange& fluidTemperatures,
                 const std::string& path) {
  for (const auto& [name, value] : values) {
    SRange range{};
    if (RangeOf(name, fluidTemperatures, &range)) CheckIn(value, range, path + name);
  }
}

void CheckFeatures(const SProjectFile& p, const SRange& fluidTemperatures) {
  for (size_t i = 0; i < p.conditions.size(); ++i) {
    const SFeature& c = p.conditions[i];
    const std::string path = "conditions[" + std::to_string(i) + "].values.";
    CheckValues(c.values, fluidTemperatures, path);
    for (size_t k = 0; k < 3 && c.motion.translates; ++k)
      CheckIn(c.motion.velocity[k], Symmetric(kMostSpeed, "m/s"), path + "wall_velocity[" + std::to_string(k) + "]");
  }
  for (size_t i = 0; i < p.sources.size(); ++i) {
    const auto value = p.sources[i].values.find("value");
    if (p.sources[i].type == "temperature" && value != p.sources[i].values.end())
      CheckIn(value->second, Absolute(kMostTemperature, "K"), "sources[" + std::to_string(i) + "].values.value");
  }
}

void CheckProject(const SProjectFile& p) {
  CheckSubstance(p.fluid, FluidNames(), "fluid", "fluid");
  const std::vector<std::string> solids = SolidNames();
  for (size_t i = 0; i < p.solids.size(); ++i)
    CheckSubstance(p.solids[i].material, solids, "solid material", "solids[" + std::to_string(i) + "].material");
  const SRange fluidTemperatures = FluidTemperatures(p.fluid);
  CheckValues(p.initial, fluidTemperatures, "initial.");
  CheckFeatures(p, fluidTemperatures);
  if (p.radiation.environment)
    CheckIn(p.radiation.environmentTemperature, Absolute(kMostTemperature, "K"), "radiation.environment.temperature");
}

}  // namespace

bool CheckProjectValues(const SProjectFile& project, std::string* error) {
  try {
    CheckProject(project);
  } catch (const SCheckFault& fault) {
    *error = fault.field + ": " + fault.what;
    return false;
  }
  return true;
}

}  // namespace qvhost
