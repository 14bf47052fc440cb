// The particle study of `tevlor particles`: the study file (STUDY.json,
// see examples/README.md) read into a record, and the particle-study
// feature object over it that the results library reads when it runs the
// study: the feature with its injections, their particle starts, the wall
// conditions and the face groups that assign them, the property objects,
// and the key lists a client passes to a study. The objects follow the
// feature's contract (hostapi/IParticleStudyFeature.h): strings handed out
// are the caller's, objects handed out carry one reference.
//
// Kept apart from the results library's binding, whose Windows names clash
// with the modelling kernel's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/IParticleStudyFeature.h"

struct IQVProject;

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

// Asks the project (slot 10 of its derived interface) for the faces of
// every wall condition's references, one reference at a time; false with
// "LABEL: wall_conditions[i].faces[k]: ..." for one that meets no face of
// the model, or when the study names faces and there is no project.
bool CheckWallFaces(IQVProject* project, const SStudy& study, const std::string& label, std::string* error);

// What the feature needs beyond the study file: the particle values
// selected, the start points of each injection (a face's seeds already
// placed in the fluid), the computational domain and the folder that a
// relative trajectory file lies in.
struct SFeatureSetup {
  std::vector<std::string> valueGuids;
  std::vector<std::vector<std::array<double, 3>>> starts;  // one list per injection
  std::array<double, 6> domain{};
  std::string folder;
};

// The domain's default maximum length: ten diagonals rounded to one
// significant digit.
double DefaultMaxLength(const std::array<double, 6>& domain);

// A new feature object (one reference, the caller's).
IParticleStudyFeature* CreateStudyFeature(const SStudy& study, const SFeatureSetup& setup);
// A new key list of the texts (one reference, the caller's).
IStringList* CreateStringList(const std::vector<std::string>& items);

}  // namespace tevlor
