// The study file of the particle studies (STUDY.json, see
// examples/README.md) read into a record: the study's settings, its wall
// conditions and its injections, every value checked. `tevlor particles`
// and the post-processor's scripted study editor both read it here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tevlor {

// A property: a constant, or a table of (argument, value) rows with
// strictly ascending arguments, handed to the library as a dependency
// object (kind 0, or kind 11 for a table of the argument that the library
// evaluates it at).
struct SStudyProperty {
  bool given = false;
  bool table = false;
  double constant = 0.0;
  std::vector<double> arguments;
  std::vector<double> values;
};

// Wall kinds as the library tests them (the low byte of the kind).
enum : int32_t { kWallAbsorb = 0, kWallReflect = 1, kWallRestitution = 2 };

struct SStudyWallCondition {
  std::string name;
  int32_t kind = kWallAbsorb;
  SStudyProperty normalRestitution;      // restitution only
  SStudyProperty tangentialRestitution;  // restitution only
  SStudyProperty wallDensity;
  // The face group's key: the condition's face references as JSON text, as
  // a "faces" list of project.json gives them; empty when the condition
  // names no faces.
  std::string faces;
};

struct SStudyInjection {
  std::string name;
  std::string id;  // braced GUID text, the same for the same study and injection names
  std::vector<std::array<double, 3>> points;
  bool fromFace = false;  // else `points`
  std::array<double, 3> face{};
  int32_t count = 0;
  double diameter = 0.0;  // m
  SStudyProperty density;       // kg/m^3 of the temperature
  SStudyProperty specificHeat;  // J/(kg K) of the temperature
  bool temperatureGiven = false;  // else the offset from the gas temperature
  double temperature = 0.0;       // K
  double temperatureOffset = 0.0;  // K
  bool velocityGiven = false;  // else the speed relative to the gas
  std::array<double, 3> velocity{};
  double relativeSpeed = 0.0;
  double massFlow = 0.0;  // kg/s carried by each particle
};

struct SStudy {
  std::string name;
  std::string id;  // braced GUID text, the same for the same name
  bool geometryWalls = true;  // "walls": "geometry" (the default) or "mesh"
  bool regionGiven = false;   // else the computational domain
  std::array<double, 6> region{};  // x min, x max, y min, y max, z min, z max
  double maxLength = 0.0;  // 0: ten domain diagonals rounded to one digit
  double maxTime = 3600.0;
  int32_t maxSteps = 1000000;
  bool gravityGiven = false;
  std::array<double, 3> gravity{};
  std::vector<std::string> values;  // particle values as named; empty: all
  bool erosion = false;
  SStudyProperty erosionCoefficient, diameterFunction, angleFunction, velocityExponent;
  bool accumulation = false;
  std::vector<SStudyWallCondition> wallConditions;
  std::vector<SStudyInjection> injections;
  std::string trajectoryFile;  // as given; empty: none
};

// Parses study text; false with "LABEL: KEY: what is wrong" in `error`.
bool ParseStudy(const std::string& text, const std::string& label, SStudy* study, std::string* error);
// Reads and parses a study file (the path is the label).
bool ReadStudy(const std::string& path, SStudy* study, std::string* error);

// A particle value as the results library lists it.
struct SParticleValueName {
  std::string name;
  std::string shortName;
  std::string guid;
};
// The GUID texts of the study's particle values (by full or short name in
// any case), in the study's order, or of every listed value when the study
// names none; false with "LABEL: values[i]: ..." for a name the list lacks.
bool SelectParticleValues(const SStudy& study, const std::vector<SParticleValueName>& list,
                          const std::string& label, std::vector<std::string>* guids, std::string* error);

// The domain's default maximum length: ten diagonals rounded to one
// significant digit.
double DefaultMaxLength(const std::array<double, 6>& domain);

}  // namespace tevlor
