// The project file of the stand-in main add-in: "project.json" in the
// project folder, beside the model. It holds what the add-in keeps for a
// project: the model file, the problem, the computational domain, global and
// local mesh settings, materials, conditions, sources, goals, calculation
// control and raw overrides of the settings arrays. Every field but
// "version" and "model" is optional; examples/README.md lists them with
// their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvhost {

inline constexpr int32_t kProjectFileVersion = 1;
inline constexpr const char* kProjectFileName = "project.json";

// A face of the model: by its id, or by a point on it (the face nearest to
// the point, within a small distance), optionally within one body.
struct SFaceRef {
  int32_t id = 0;  // 0 when given by point
  bool hasAt = false;
  std::array<double, 3> at{};
  std::string body;
  bool operator==(const SFaceRef&) const = default;
};

// A rotating region: the fluid space of a body, solved in a frame turning
// about an axis through a point at an angular velocity (rad/s,
// right-handed about the axis).
struct SRotatingRegion {
  std::string name;
  std::string body;
  std::array<double, 3> axisPoint{};
  std::array<double, 3> axis{0.0, 0.0, 1.0};
  double omega = 0.0;
  bool operator==(const SRotatingRegion&) const = default;
};

// A condition, source or goal: its kind, where it applies and its values.
// How a real wall moves: along a velocity, or about an axis through a
// point at an angular velocity (rad/s, right-handed about the axis).
struct SWallMotion {
  bool translates = false;
  std::array<double, 3> velocity{};  // m/s
  bool rotates = false;
  std::array<double, 3> axisPoint{};
  std::array<double, 3> axis{0.0, 0.0, 1.0};
  double omega = 0.0;
  bool operator==(const SWallMotion&) const = default;
};

struct SFeature {
  std::string name;
  std::string type;
  std::vector<SFaceRef> faces;
  std::vector<std::string> bodies;
  std::map<std::string, double> values;
  std::string item;  // the engineering database item it uses (fan curve, module, material)
  std::string formula;  // an equation goal's formula of other goals
  SWallMotion motion;   // a real wall's "wall_velocity" or "rotation"
  // A porous medium's "axis_edges": polylines (2 points or more each) its
  // local axes follow, the first axis along the nearest one.
  std::vector<std::vector<std::array<double, 3>>> axisEdges;
  // A condition taken from another calculation's results: the results
  // file ("file") and the sides of the computational domain it also holds
  // ("sides", by name: "x_min", "x_max", ... "z_max").
  std::string resultsFile;
  std::vector<std::string> sides;
  bool operator==(const SFeature&) const = default;
};

// The sides of the computational domain by name, in the order of their
// bits in a side mask: the lower and upper side of x, of y, of z.
inline constexpr const char* kDomainSideNames[6] = {"x_min", "x_max", "y_min", "y_max", "z_min", "z_max"};
// The condition type whose values come from another calculation's results.
inline constexpr const char* kFromResultsType = "from_results";

// A solid body's material; an anisotropic one carries 1 to 3 principal
// directions (3 values each) and the weights of three directions.
struct SMaterial {
  std::string body;
  std::string material;
  std::vector<double> directions;
  std::array<double, 3> weights{1.0, 1.0, 1.0};
  bool operator==(const SMaterial&) const = default;
};

// Control planes of one axis; see SControlPlanes of the project interface.
struct SPlaneAxis {
  std::vector<double> planes;
  std::vector<int32_t> cells;
  std::vector<double> ratios;
  std::vector<uint8_t> fixed;
  bool operator==(const SPlaneAxis&) const = default;
};

// Mesh settings shared by the global record and the local ones.
struct SMeshLevels {
  int32_t captureLevel = 0;
  int32_t triangulationLevel = 0;
  double triangulationCriterion = 0.0;
  std::array<bool, 4> refineCells{};      // all, fluid, partial, solid cells
  std::array<int32_t, 4> cellLevels{};
  bool channelRefinement = false;
  int32_t channelCellsPerChannel = 2;
  int32_t channelLevel = 0;
  bool channelMinHeightOn = false;
  double channelMinHeight = 0.0;
  bool channelMaxHeightOn = false;
  double channelMaxHeight = 0.0;
  int32_t toleranceRefLevel = 0;
  double toleranceCriterion = 0.0;
  bool operator==(const SMeshLevels&) const = default;
};

struct SMeshSettings {
  std::array<int32_t, 3> baseCells{10, 10, 10};
  SMeshLevels levels;
  double tessellationTolerance = 0.0;  // model units; 0 = 0.001 x model diagonal
  double minWallThickness = 0.0;       // 0 = automatic
  double minGapSize = 0.0;             // 0 = automatic
  bool optimizeThinWalls = false;
  bool thinWallsPermission = true;
  std::array<SPlaneAxis, 3> controlPlanes;
  bool operator==(const SMeshSettings&) const = default;
};

struct SLocalMesh {
  std::string name;
  bool automatic = false;
  int32_t autoRefinementLevel = 0;
  double autoGapSize = 0.0;
  double autoWallThickness = 0.0;
  bool autoAdvancedChannelRefinement = false;
  SMeshLevels levels;
  std::vector<std::string> volumeBodies;
  std::vector<std::string> surfaceBodies;
  std::vector<SFaceRef> faces;
  std::vector<double> points;  // three per point
  bool operator==(const SLocalMesh&) const = default;
};

struct SCalculation {
  int32_t maxIterations = 0;     // 0 = none
  double maxTravels = 4.0;
  int32_t refinementLevel = 0;
  int32_t savePeriod = 0;
  int32_t backupPeriod = 0;
  double analysisInterval = 0.0;  // travels; 0 = the solver's own
  std::map<std::string, double> goalCriteria;  // by goal name, in the goal's SI unit
  bool operator==(const SCalculation&) const = default;
};

// One quantity slot of the unit settings (slot 362): a unit code of the
// unit library, or 9999 for a user-defined unit with its name and the
// formulas from "{SI}" and to SI from "{Unit}".
struct SUnitEntry {
  int32_t slot = 0;      // 0..99
  int32_t code = 0;
  int32_t digits = 0;
  std::string name;
  std::string siToUnit;
  std::string unitToSi;
  bool operator==(const SUnitEntry&) const = default;
};

// The reference values of the wall coefficients; a value not given is
// not defined by the project.
struct SReferenceValues {
  bool present = false;
  std::optional<double> pressure;   // id 1098
  std::optional<double> wallValue;  // id 1099
  std::optional<double> density;    // id 1102
  std::optional<double> faceValue;  // the per-face value, the same on every face
  bool operator==(const SReferenceValues&) const = default;
};

// A value that depends on a coordinate, the time or a goal through a table,
// or on a formula: the add-in's dependency data object (IQVDependency) is
// made from it. Kinds are the add-in's codes: 0 constant, 2 x, 3 y, 4 z,
// 5 r, 6 time, 7 formula, 8 phi, 9 theta, 17 a goal's value.
struct SDependencyRecord {
  std::string name;
  int32_t kind = 0;
  int32_t identifier = -1;
  int32_t unitKind = 0;          // unit kind of a formula's result, 0..99
  double constant = 0.0;
  std::string formula;
  std::string goal;              // kind 17: the goal whose value is the argument
  std::vector<double> arguments;  // strictly ascending
  std::vector<double> values;
  std::string reference;         // the reference text of identifier 300
  bool operator==(const SDependencyRecord&) const = default;
};

// A parameter of the results that the user defines by formulas over other
// parameters: one formula, or three for a vector. The results library asks
// for it by its identifier text.
struct SFormulaParameter {
  std::string id;
  std::string name;
  int32_t unitKind = 42;
  std::vector<std::string> formulas;  // one or three
  bool operator==(const SFormulaParameter&) const = default;
};

// Surface-to-surface radiation ("radiation"): on when the entry is given.
// Surfaces are named by their entries in the engineering database's
// radiative surfaces; faces take theirs from "radiative_surface"
// conditions (the surface in "item"), else the default. The environment
// is a black body at its temperature; the sun shines with its intensity
// (W/m^2) along its direction.
struct SRadiationSettings {
  bool on = false;
  std::string defaultSurface;
  std::string defaultExternalSurface;
  bool environment = false;
  double environmentTemperature = 0.0;
  std::string environmentSurface;
  bool sun = false;
  double sunIntensity = 0.0;
  std::array<double, 3> sunDirection{0.0, 0.0, -1.0};
  bool operator==(const SRadiationSettings&) const = default;
};

// Names of the analysis settings the results library asks (Q1 .. Q11), in
// their order; project.json may give any of them under "analysis".
inline constexpr const char* kAnalysisSettingNames[11] = {
    "species",    "solids_only", "solids_present", "gas_switch_1", "turbulence", "radiation",
    "rotating",   "diagnostics", "gas_switch_2",   "humidity",     "vapour"};

// A preview picture of the running solution ("previews"): one parameter on
// the plane where coordinate `axis` (0 x, 1 y, 2 z) is `position`, as
// "contours", "isolines" or "vectors". Without a range of its own
// (`tableRange`) the colour range is the solver's over the current field.
struct SPreviewSpec {
  std::string name;
  int32_t axis = 2;
  double position = 0.0;
  std::string parameter;
  std::string kind = "contours";
  int32_t width = 400, height = 300;
  bool fit = true, mesh = false, interpolate = true;
  bool tableRange = true;
  double minimum = 0.0, maximum = 0.0;
  double vectorDensity = 0.5;
  bool onDemand = false;
  bool operator==(const SPreviewSpec&) const = default;
};

// A sketch of the model ("sketches"): its plane (an origin and two axes;
// the third is their cross product) and its segments, every point in the
// sketch's own coordinates (x, y, z; z 0 unless the sketch is in space).
struct SSketchSegment {
  enum class EKind { kLine, kArc, kEllipse, kParabola, kSpline };
  EKind kind = EKind::kLine;
  std::array<double, 3> start{}, end{};
  std::array<double, 3> centre{};        // arc, ellipse
  std::array<double, 3> major{}, minor{};  // ellipse: the ends of its semi-axes
  std::array<double, 3> focus{}, apex{};   // parabola
  double direction = 1.0;                // arc, ellipse: > 0 counter-clockwise
  int32_t degree = 3;                    // spline: degree, knots, control points
  std::vector<double> knots;
  std::vector<std::array<double, 3>> points;
  bool operator==(const SSketchSegment&) const = default;
};
struct SSketch {
  std::string name;
  std::array<double, 3> origin{};
  std::array<double, 3> xAxis{1.0, 0.0, 0.0};
  std::array<double, 3> yAxis{0.0, 1.0, 0.0};
  bool in3d = false;
  std::vector<SSketchSegment> segments;
  bool operator==(const SSketch&) const = default;
};

// A feature of the model's feature tree that the project declares, since
// the model file holds bodies only: a fillet ("type": "fillet") with its
// radius (m) and the ids of the model faces it made.
struct SModelFeature {
  std::string name;
  std::string type;
  double radius = 0.0;
  std::vector<int32_t> faces;
  bool operator==(const SModelFeature&) const = default;
};

struct SProjectFile {
  int32_t version = kProjectFileVersion;
  std::string name;
  std::string model;               // file name relative to the project folder
  std::string problem = "internal";  // "internal" or "external"
  int32_t plane = 0;               // 0 3-D; 1, 2, 3 2-D flat along x, y, z
  bool heatConductionInSolids = false;
  bool transient = false;
  bool gravity = false;
  std::array<double, 3> gravityVector{0.0, 0.0, -9.81};
  std::string fluid = "Water";
  std::string flow = "laminar_and_turbulent";  // or "laminar", "turbulent"
  bool solidsOnly = false;                      // conduction in the solids alone
  bool hasDomain = false;
  std::array<double, 6> domain{};  // x min, x max, y min, y max, z min, z max
  SMeshSettings mesh;
  std::vector<SLocalMesh> localMesh;
  std::vector<SMaterial> solids;
  std::vector<SRotatingRegion> rotatingRegions;
  std::vector<SFeature> conditions;
  std::vector<SFeature> sources;
  std::vector<SFeature> goals;
  SCalculation calculation;
  std::map<int32_t, int32_t> overridesI;  // index -> value of the integer settings
  std::map<int32_t, double> overridesD;
  std::map<int32_t, double> overridesA;
  std::vector<SUnitEntry> units;
  SReferenceValues reference;
  std::vector<SDependencyRecord> dependencies;
  // The initial state of the fluid and the solids ("initial"): values by
  // name (pressure, temperature, velocity_x/y/z, turbulence_intensity,
  // turbulence_length, solid_temperature) and the results file whose field
  // starts the run (empty: none).
  std::map<std::string, double> initial;
  std::string initialFile;
  std::map<std::string, int32_t> analysis;  // given analysis settings by name
  std::vector<SFormulaParameter> formulaParameters;
  SRadiationSettings radiation;
  std::vector<SPreviewSpec> previews;
  // The model's configurations ("configurations"); empty when not given,
  // which the host reads as one, "Default". All share the model.
  std::vector<std::string> configurations;
  // The model's sketches ("sketches"), each name once.
  std::vector<SSketch> sketches;
  // The model's declared features ("features"), in tree order, each name
  // once.
  std::vector<SModelFeature> modelFeatures;
  bool operator==(const SProjectFile&) const = default;
};

// The settings value of a "flow" entry: -1 laminar, 0 turbulent, 1 laminar
// and turbulent; kUnknownFlow for any other text.
inline constexpr int32_t kUnknownFlow = 99;
int32_t FlowRegimeOf(const std::string& flow);

// Parses project text. On failure returns false and sets `error` to a
// message "FILE: FIELD: what is wrong" (`fileLabel` names the file).
// The quantity name of a goal type code (a goal's "parameter"), as the
// project file names it; empty for a code without a name of its own.
std::wstring GoalQuantityName(int32_t code);
bool ParseProjectFile(const std::string& text, const std::string& fileLabel, SProjectFile* project,
                      std::string* error);
// Reads a list of face references, as a "faces" list of the project file
// gives them, from JSON text; false with "LABEL[i].FIELD: what is wrong" in
// `error` (LABEL alone when the text is no list or an empty one).
bool ParseFaceRefList(const std::string& text, const std::string& label, std::vector<SFaceRef>* faces,
                      std::string* error);
// Reads and parses a file.
bool ReadProjectFile(const std::string& path, SProjectFile* project, std::string* error);
// The project as JSON text that ParseProjectFile reads back unchanged.
std::string WriteProjectFile(const SProjectFile& project);

// The settings arrays that the project hands out (slots 271 to 273), from
// the project and the computational domain.
struct SSettingsArrays {
  std::vector<int32_t> I;  // 100
  std::vector<double> D;   // 100
  std::vector<double> a;   // 320
};
SSettingsArrays BuildSettingsArrays(const SProjectFile& project, const std::array<double, 6>& domain);

// The computational domain: the project's, or the model box grown by 1% of
// its extent on every side (internal problems) or by the extent itself
// (external problems). `modelBox` is min x, y, z, max x, y, z.
std::array<double, 6> ComputationalDomain(const SProjectFile& project, const std::array<double, 6>& modelBox);

}  // namespace qvhost
