// The solver's records of the project's conditions: the base of every
// condition record (CFeatureParams, its parameters by project parameter
// id), the records of boundary conditions, fans and fan curves, sources,
// zoom conditions and Peltier devices, the body lists of volume conditions,
// the goal definitions, and ProjectData, the one container of a run that
// owns them all. The run intake (s_cb_run) fills them once per run on the
// host's thread; the scans and physical models read them on the worker.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/properties/UnitBase.h"
#include "common/properties/v_lambda_s.h"
#include "common/properties/v_solid_materials.h"
#include "platform/com/variant.h"
#include "solver/dll/c_projectstructures.h"

struct IQVProject;
struct IQVFeatureItem;
struct IQVBoundaryConditionItem;
struct IQVFanItem;
struct IQVSourceItem;
struct IQVZoomConditionItem;
struct IQVPeltierItem;
struct IQVThermalResistanceItem;
struct IQVRadiationConditionItem;
struct IQVMaterialCondition;
struct IFanCurveItem;
struct SEngineeringProperty;
struct IQVGoalItem;
struct IQVBodyListItem;
struct IQVDependency;
class CInitialData;
class CInitialCondition;

// Record-kind codes: what a face's or cell's condition entry points at.
enum RecordKind : int32_t {
  RK_BOUNDARY_CONDITION = 0,
  RK_INITIAL_CONDITION = 1,
  RK_FAN = 10,
  RK_INITIAL_DATA = 11,
  RK_ZOOM = 18,
  RK_RADIATION = 19,
  RK_SLOT371 = 27,
  RK_SOURCE = 28,
  RK_THERMAL_RESISTANCE = 31,
  RK_FLUID_REGION = 32,
  RK_PELTIER = 35,
};

// Parameter ids that the intake itself decides on (the project's numbers).
enum ParamId : int32_t {
  PID_PRESSURE = 0,
  PID_TEMPERATURE = 1,
  PID_DENSITY = 2,
  PID_VELOCITY_X = 100,
  PID_MACH_X = 103,
  PID_TURBULENCE_CHOICE = 200,
  PID_INTENSITY = 201,
  PID_LENGTH = 202,
  PID_DISSIPATION = 203,
  PID_ENERGY = 204,
  PID_CONCENTRATION = 300,
  PID_SOLID_TEMPERATURE = 400,
};

// Turbulence choices of group 200.
inline constexpr int32_t kTurbulenceIntensityLength = 200;
inline constexpr int32_t kTurbulenceDissipationEnergy = 201;
// The coordinate block of a condition: 3x3 rotation (row-major), origin,
// four further values.
inline constexpr int kCoordinateBlockSize = 16;

// ---- VARIANT lists of the project's slots ----
// Element counts of one-dimensional arrays of the kind; 0 for anything else.
std::vector<double> variant_doubles(const VARIANT* v);
std::vector<int32_t> variant_ints(const VARIANT* v);
std::vector<std::wstring> variant_texts(const VARIANT* v);
// The interfaces of a VT_ARRAY | VT_UNKNOWN list, borrowed from the array.
std::vector<IUnknown*> variant_unknowns(const VARIANT* v);
// True when the VARIANT holds an array (the project has such items).
bool variant_present(const VARIANT* v);
// Case-insensitive position of `name` in `names`; -1 when absent.
int32_t find_name_index(const std::vector<std::wstring>& names, const std::wstring& name);

// An array of records made at once with its count, as the container keeps
// its lists.
template <class T>
struct RecordArray {
  std::unique_ptr<T[]> items;
  int32_t count = 0;
  void Create(int32_t n) {
    items.reset(n > 0 ? new T[n] : nullptr);
    count = n > 0 ? n : 0;
  }
  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }
};

// The base of every condition record.
class CFeatureParams {
 public:
  explicit CFeatureParams(int32_t recordKind) : kind(recordKind) {}
  virtual ~CFeatureParams();
  CFeatureParams(const CFeatureParams&) = delete;
  CFeatureParams& operator=(const CFeatureParams&) = delete;

  // Files the parameter under the id it reports; the call takes over the
  // caller's reference. Null: 0. An id already present keeps its first
  // value (the new one is freed). 1 otherwise.
  int AddParam(IQVDependency* parameter);
  // Asks the item's slot 24 for `id` and files what it gives.
  int AskParam(IQVFeatureItem* item, int32_t id);
  // Files a constant 0 under `id` without asking the project.
  void AddZeroParam(int32_t id);
  // 1 and the value when `id` is present; 0 (value untouched) when absent.
  int GetParam(int32_t id, CDependency** value) const;
  // 1 and the parameter's value at the point and the physical time when
  // `id` is present; 0 (value untouched) when absent.
  int EvaluateParam(int32_t id, const double* point, double* value) const;
  // The same value, 0 when `id` is absent.
  double ParamValue(int32_t id, const double* point) const;
  // Index (slot 16) and name (slot 7).
  void ReadIdentity(IQVFeatureItem* item);

  int32_t kind;
  int32_t index = 0;
  int32_t count = 0;
  std::wstring name;
  std::map<int32_t, CDependency*> params;
  uint8_t timeDependent = 0;
};

// The members of the records that describe entering or initial fluid.
class CFlowCondition : public CFeatureParams {
 public:
  explicit CFlowCondition(int32_t recordKind) : CFeatureParams(recordKind) {}
  ~CFlowCondition() override;
  // Frees the per-subdomain substance cache; usedSubstCount stays.
  void ReleaseUsedSubst();
  // The turbulence choice (slot 37, id 200) and its parameter pair.
  void ReadTurbulence(IQVFeatureItem* item);
  // One concentration per fluid substance of the project (slots 49 and
  // 256), each asked as parameter 300 with the substance's name; with
  // `timeFlag` false the values do not mark the record time-dependent;
  // with `keep` false they are asked and left empty.
  void ReadConcentrations(IQVFeatureItem* item, IQVProject* project, bool timeFlag, bool keep);
  // The same from any source of parameters: `ask` gives the parameter of
  // a substance (one reference for the caller) or null.
  using SubstanceParameter = std::function<IQVDependency*(const std::wstring& substance)>;
  void ReadConcentrations(const SubstanceParameter& ask, IQVProject* project, bool timeFlag, bool keep);

  std::vector<double*> m_ppUsedSubst;  // one tracked block per fluid subdomain
  int32_t turbulenceChoice = 0;
  int32_t usedSubstCount = 0;
  std::unique_ptr<CDependency[]> concentrations;
  int32_t concentrationCount = 0;
};

// Slot 408 set: the condition carries 1108, 1106 and 1107.
void ask_slot408_params(CFeatureParams* record, IQVFeatureItem* item, IQVProject* project);
// The coordinate block of the named system (project slot 299): its first
// 16 doubles; zeros and a log line when the project gives fewer.
void read_coordinate_block(IQVProject* project, const std::wstring& system, double block[kCoordinateBlockSize]);

class CBoundaryCondition : public CFlowCondition {
 public:
  CBoundaryCondition() : CFlowCondition(RK_BOUNDARY_CONDITION) {}
  ~CBoundaryCondition() override;
  // Always 1; an invalid moving-wall axis is logged and left zero.
  int Read(IQVBoundaryConditionItem* item, IQVProject* project);
  void ResetSums() { accumulators[5] = accumulators[6] = 0.0; }
  int ResetSecondSum() { return accumulators[6] = 0.0, 1; }

  int32_t slot32Value = 0;
  int32_t slot79Flag = 0;
  int32_t cylinderAxis = 0;
  int32_t bcKind = 0;
  int32_t directionMode = 0;
  bool slot64Flag = false;
  int32_t slot69Value = 0;
  double scanValues[3] = {};
  double coordinates[kCoordinateBlockSize] = {};
  double accumulators[7] = {0, 0, 0, 0, 1.0, 0, 0};
  int32_t slot65Flag = 0, slot51Flag = 0, slot50Flag = 0, slot52Flag = 0, slot53Flag = 0;
  int32_t slot22Flag = 1, slot25Flag = 0;
  // A real wall held at a given temperature (no heat-transfer coefficient).
  bool HoldsWallTemperature() const { return bcKind == 301 && slot52Flag != 0 && slot50Flag == 0; }
  int32_t movingWall = 0, wallVelocityMode = 0, axisSource = 0;
  double axisOrigin[3] = {};
  double axisDirection[3] = {};
  std::vector<IUnknown*> axisItems;  // registered with the run's pointers
  int32_t scanWords[3] = {};
  // Whether an opening's velocity and pressure are given in the rotating
  // frame of their region. The project names no item slot for them, so
  // the intake leaves them off (values in the absolute frame).
  int32_t velocityInRotatingFrame = 0;
  int32_t pressureInRotatingFrame = 0;
  // Whether a moving wall's velocity is absolute (no frame velocity of a
  // rotating region added); no item slot is named for it either.
  int32_t absoluteWallVelocity = 0;
  // The fully developed inflow profile of an inflow (kinds 0-3): its switch
  // (slot 65), the opening's two lengths (the diameter, or the two sides of
  // a rectangular opening; 0 when not given) and the rectangular flag.
  int32_t developedProfile = 0;
  double profileLengths[2] = {};
  int32_t profileRectangular = 0;
  // The profile's axis, summed over the condition's faces by the scan: the
  // area, the area-weighted face centres and the area-weighted normals.
  double profileFaceSums[7] = {};
  // Each face's centre and weight w = (v . n) A, four doubles a face, for
  // the flow the profile carries over the faces; and the factor that makes
  // a mass or volume flow profile carry the set flow (0 until formed).
  std::vector<double> profileFaces;
  double profileFlowScale = 0.0;
  // The faces' ids, one a face as `profileFaces`, and by face id the
  // bounds of the cells (x, y and z low and high) of the faces that stand
  // for the opening and the wall beside it (the opening's rim): a
  // two-dimensional task finds the opening's part of such a face in its
  // cell.
  std::vector<int32_t> profileFaceIds;
  std::map<int32_t, std::array<double, 6>> profileRimCells;
  void ClearProfileFaces() {
    std::fill(std::begin(profileFaceSums), std::end(profileFaceSums), 0.0);
    profileFaces.clear();
    profileFaceIds.clear();
    profileRimCells.clear();
    profileFlowScale = 0.0;
  }
  void AddProfileFace(const double centre[3], const double normal[3], double area, double weight, int32_t fid = -1,
                      const double* rimCell = nullptr);
  // The distance of a point from the axis through the faces' area-weighted
  // centroid along their mean normal (from the centroid when the normals
  // cancel).
  double ProfileRadius(const double point[3]) const;
  // The lengths the profile uses: the given ones, else a round duct of the
  // faces' area, D = 2 sqrt(A / pi). rectangular tells which.
  void ProfileSize(double lengths[2], bool* rectangular) const;
  // The iteration whose faces last collected the dynamic-pressure sums of
  // a pressure opening (-1 none yet).
  int32_t sumsIteration = -1;
  // Compressible mode: a pressure opening's flow (m . v) w summed over its
  // faces, the last completed sum and the iteration that completed it.
  double runningFlow = 0.0;
  double readyFlow = 0.0;
  int32_t flowSwapIteration = -1;

 private:
  void ReadKindParams(IQVBoundaryConditionItem* item);
  void ReadDevelopedProfile(IQVBoundaryConditionItem* item);
  void ReadWall(IQVBoundaryConditionItem* item, IQVProject* project);
  void ReadWallAxis(IQVBoundaryConditionItem* item, IQVProject* project);
};

// A fan's characteristic from the engineering database.
class CFanCurve {
 public:
  // Fills the table from a curve text (pairs of numbers, each followed by
  // a backslash); pointCount 0 for an empty text, -1 for a malformed one.
  void ReadTable(const std::wstring& text);
  // Fills the curve from its database element; 1, or 0 when the element
  // does not answer.
  int Read(IFanCurveItem* element);

  int32_t curveKind = -1;
  int32_t pointCount = 0;
  std::vector<double> arguments, values;
  double constant = 0.0;
  std::wstring curveId;
};

class CSource;

// The two sides of an internal fan or a heat exchanger and the sums over
// their faces: the state leaving the fluid through the inlet condition is
// imposed on the outlet condition of the same name.
struct SDeviceLink {
  CBoundaryCondition* inlet = nullptr;   // the condition of the name with bcKind 100
  CBoundaryCondition* outlet = nullptr;  // the condition of the name with bcKind 0
  double invDensitySum = 0.0, tempSum = 0.0, cpSum = 0.0, viscSum = 0.0, turbVisc = 0.0;
  double inletPressureSum = 0.0, outletPressureSum = 0.0, outletArea = 0.0, inletArea = 0.0;
  double velocity = 0.0, pressureDrop = 0.0, flow = 0.0;
  void ClearSums() {
    invDensitySum = tempSum = cpSum = viscSum = turbVisc = 0.0;
    inletPressureSum = outletPressureSum = outletArea = inletArea = 0.0;
    velocity = pressureDrop = flow = 0.0;
  }
};

class CFan : public CFlowCondition {
 public:
  CFan() : CFlowCondition(RK_FAN) {}
  ~CFan() override;
  // 1; a type-2 fan sets `twoSidedFan`.
  int Read(IQVFanItem* item, IQVProject* project, int32_t* twoSidedFan);

  int32_t slot32Value = 0;
  int32_t faceLink[4] = {RK_FAN, 0, 0, 0};
  uint8_t cylinderAxis = 0;
  uint8_t slot48Byte = 0;
  int32_t fanType = 0, inletMode = 0, outletMode = 0;
  bool fixedTemperature = false, fixedTurbulence = false;
  double coordinates[kCoordinateBlockSize] = {};
  double secondCoordinates[kCoordinateBlockSize] = {};
  int32_t curveIndex = -1;
  SDeviceLink device;           // a fan of type 2
  double* workArray = nullptr;  // filled by the boundary values
  int32_t slot22Flag = 1;
  // The fan's area over its faces of both lists, each face's area projected
  // on the fan's direction there; summed by the surface scan.
  double faceArea = 0.0;
  // Whether the fan's swirl is given in the rotating frame of its region.
  // The project names no item slot for it, so the intake leaves it off
  // (swirl in the absolute frame).
  int32_t velocityInRotatingFrame = 0;
};

class CSource : public CFeatureParams {
 public:
  CSource() : CFeatureParams(RK_SOURCE) {}
  int Read(IQVSourceItem* item, IQVProject* project);

  int32_t slot9Value = 0;
  uint8_t cylinderAxis = 0;
  int32_t sourceKind = 0;
  double coordinates[kCoordinateBlockSize] = {};
  int32_t scanWords[2] = {};
  // The cells' volume inside the source's bodies; of a surface source, the
  // area its wall faces cover.
  double volume = 0.0;
};

class CZoomCondition : public CFeatureParams {
 public:
  CZoomCondition() : CFeatureParams(RK_ZOOM) {}
  int Read(IQVZoomConditionItem* item);

  std::wstring resultsFile;
  int32_t scanWords[2] = {};
  int32_t slot22Value = 0, slot25Value = 0;
};

// The thermoelectric constants of a device from its tables: A the
// maximum heat, B the hot-side temperature with the maximum temperature
// difference, C the maximum current (pairs of argument and value).
struct SPeltierTables {
  std::vector<double> aArgs, aValues, bArgs, bValues, cArgs, cValues;
};
struct SPeltierConstants {
  double resistance = 0.0, seebeck = 0.0, conductance = 0.0, lastTableValue = 0.0;
};
// 1 with the constants; 0 (constants untouched) with a log line when a
// table is empty or the data give no device (Th <= dTmax, Imax <= 0 or
// Qmax <= 0).
int peltier_constants(const SPeltierTables& tables, SPeltierConstants* out);

class CPeltierDevice : public CFeatureParams {
 public:
  CPeltierDevice() : CFeatureParams(RK_PELTIER) {}
  // 1 with the device's constants; 0 when the database has no such module
  // or its data give no device (logged, constants 0).
  int Read(IQVPeltierItem* item, IQVProject* project);
  SPeltierConstants constants;
  double sums[3] = {};  // hot-side temperature x area, heat, area
  int32_t links[2] = {};
  CBoundaryCondition* condition = nullptr;  // the condition of the same name
  CSource* source = nullptr;                // the surface source of the same name
};

class CThermalResistance : public CFeatureParams {
 public:
  CThermalResistance() : CFeatureParams(RK_THERMAL_RESISTANCE) {}
  // 1; 0 when a material is named that the database does not have.
  int Read(IQVThermalResistanceItem* item, IQVProject* project);

  int32_t source = 0;
  std::wstring solidKey;
  double resistance = 0.0;
  int32_t tableFlag = 0;
  double constant = 0.0;
  std::vector<double> arguments, values;
  int32_t solidIndex = -1;
};

class CRadiationCondition : public CFeatureParams {
 public:
  CRadiationCondition() : CFeatureParams(RK_RADIATION) {}
  int Read(IQVRadiationConditionItem* item);

  double value402 = 0.0;
  CDependency dependencies[4];  // parameters 405 to 408
  int32_t surfaceTypeIndex = -1;
};

struct IRadiativeSurfaceItem;
class CRadiativeSurfaceType {
 public:
  int Read(IRadiativeSurfaceItem* element);

  int32_t kind = 0;  // slot 29
  int32_t pointCount = 0;
  std::vector<double> arguments, values;
  double constant = 1.0;
};

struct IQVFluidRegionItem;
struct IGeometryDB;
class CFluidRegion : public CFeatureParams {
 public:
  CFluidRegion() : CFeatureParams(RK_FLUID_REGION) {}
  // 1; 0 when a list is missing or the geometry database cannot be had
  // (what was read stays). `database` holds the run's geometry database,
  // loaded here when empty.
  int Read(IQVFluidRegionItem* item, IQVProject* project, IGeometryDB** database);

  std::set<int32_t> faceIds;
  int32_t flowRegime = 0;
  std::vector<std::wstring> substanceNames;
  int32_t cavitation = 0;
  int32_t extra_species = 0;
  double cavitationParameter = 1e-5;
};

struct IQVSlot371Item;
class CSlot371Item : public CFeatureParams {
 public:
  CSlot371Item() : CFeatureParams(RK_SLOT371) {}
  // 1 when both database elements were found, else 0 (what was read stays).
  int Read(IQVSlot371Item* item, IQVProject* project);

  int32_t link[4] = {RK_SLOT371, 0, 0, 0};
  SDeviceLink device;
  CSource* volumeSource = nullptr;  // the volume source of the same name
  CDependency value504;
  CFanCurve curve;
  struct STable {
    int32_t countOrFlag = 0;
    double constant = 0.0;
    std::vector<double> arguments, values;
  } tables[2];
};

struct IQVPorousFeatureItem;
class CPorousFeature {
 public:
  CPorousFeature() = default;
  ~CPorousFeature();
  CPorousFeature(const CPorousFeature&) = delete;
  CPorousFeature& operator=(const CPorousFeature&) = delete;
  // 1; 0 when its edge list does not match its count (nothing kept of it).
  int Read(IQVPorousFeatureItem* item, IQVProject* project);

  std::wstring name;
  double coordinates[kCoordinateBlockSize] = {};
  int32_t cylinderAxis = 0;
  std::vector<double> m_pCurvesXForm;
  std::vector<IUnknown*> m_ppEdges;  // registered with the run's pointers
  int32_t edgeCount = 0;
  int32_t slot37Value = 0;
  int32_t materialIndex = -1;  // -1: no medium of that name
  int32_t cellCount = 0;
  // With axes along the edges: 9 doubles (the axes as rows) per fluid cell
  // id, built on first use for the cells the feature covers.
  std::vector<double> curveAxes;
  std::once_flag curveAxesBuilt;
};

struct IPorousMediumItem;
// A porous medium of the engineering database. The element names its
// properties by slot only; what the resistance code reads of them (the
// material record of the porous resistance), decided from the record's
// counts, types and order:
//   slot91Value  direction kind (0 isotropic, 1 unidirectional,
//                2 axisymmetric, 3 orthotropic)
//   slot89Value  resistance model (0 table, 1 linear plus quadratic,
//                2 pore size, 3 pore size with a dependency)
//   slot87Value  porosity;  slot85Value  reference viscosity (0 none)
// and per principal direction d = 0, 1, 2:
//   smallValues[d]        the table runs over mass flux (a 16-bit boolean)
//   constants[3d .. 3d+2] the length L, the coefficients A and B
//   furtherConstants[d]   the pore size D (furtherConstants[3..5] unread)
//   tables[d]             pressure drop against speed; its constant is the
//                         reference value C
//   terms[d]              the dependency of model 3 (null: absent)
class CPorousMaterial {
 public:
  CPorousMaterial() = default;
  ~CPorousMaterial();
  CPorousMaterial(const CPorousMaterial&) = delete;
  CPorousMaterial& operator=(const CPorousMaterial&) = delete;
  int Read(IPorousMediumItem* element);

  int16_t smallValues[3] = {};
  double constants[9] = {};
  double furtherConstants[6] = {};
  struct STable {
    int32_t pointCount = 0;
    std::vector<double> arguments, values;
    double constant = 0.0;
  } tables[3];
  int32_t slot91Value = 0, slot89Value = 0;
  double slot87Value = 0.0, slot85Value = 0.0;
  CFormulaNode formulas[3];
  STok* terms[3] = {};  // null: the formula is absent or does not parse
};

// The engineering database of the intake, obtained from the project on
// first use (slot 320); null when the project has none.
IUnknown* intake_engineering_database(IQVProject* project);
void release_engineering_database();
// A table of an engineering property: pairs of argument and value when
// its flag is set (pair count into `count`, -1 for a malformed text).
int32_t read_property_table(const SEngineeringProperty& property, std::vector<double>* arguments,
                            std::vector<double>* values);

// The body list of a volume condition kind: a body and the numbers of the
// conditions of that kind on it.
class CBodyList {
 public:
  CBodyList() = default;
  ~CBodyList();
  CBodyList(const CBodyList&) = delete;
  CBodyList& operator=(const CBodyList&) = delete;
  // 1 when the item answered and its count fits its array; else 0 and the
  // list stays empty.
  int Read(IQVBodyListItem* item);

  IUnknown* item = nullptr;  // registered with the run's pointers
  std::vector<int32_t> id;
  int32_t flag = 0;
  int32_t count = 0;
  int16_t value = 0;
};

struct GoalDefinition {
  std::wstring name, secondName;
  int32_t parameter = 0;
  int32_t subIndex = 0, convergenceFlag = 0, projectFlag = 0, valueKind = 0, unitKind = 0;
  double coordinates[kCoordinateBlockSize] = {};
  int32_t index = 0;
  int32_t count = 0, secondCount = 0;
};
// Fills the definition from a goal item in the order of its fields.
void read_goal_definition(GoalDefinition* goal, IQVGoalItem* item, IQVProject* project);

// The formula of one equation goal; the goal set-up builds its term.
struct EquationGoalFormula {
  EquationGoalFormula() = default;
  ~EquationGoalFormula();
  EquationGoalFormula(const EquationGoalFormula&) = delete;
  EquationGoalFormula& operator=(const EquationGoalFormula&) = delete;
  std::wstring text;
  CFormulaNode tree;
  STok* term = nullptr;
};

// The direction data of one anisotropic solid body, read from its material
// condition (project slot 402) in the form the solid conductivity reads:
// the body's own directions, or per cell (keyed by cv id) a position in the
// array of directions.
class CMaterialDirections : public SAnisotropicSolidProp {
 public:
  // Reads the condition of body (geometry) `body`; every failure is logged
  // and leaves what was read.
  void Read(IQVProject* project, int32_t body);

 private:
  bool ReadPerCell(IQVMaterialCondition* condition, int32_t body);
  bool ReadUniform(IQVMaterialCondition* condition);
};

// The run's container of condition records.
class ProjectData {
 public:
  ProjectData();
  ~ProjectData();
  ProjectData(const ProjectData&) = delete;
  ProjectData& operator=(const ProjectData&) = delete;

  std::wstring names[3];
  int32_t hasTwoSidedFan = 0;
  CUnitSettings units;
  std::unique_ptr<CInitialData> initialData;
  RecordArray<CFluidRegion> fluidRegions;
  RecordArray<CZoomCondition> zoomConditions;
  RecordArray<CBoundaryCondition> boundaryConditions;
  RecordArray<CPeltierDevice> peltierDevices;
  RecordArray<CFan> fans;
  RecordArray<CInitialCondition> initialConditions;
  RecordArray<CSource> surfaceSources;
  RecordArray<CSource> volumeSources;
  RecordArray<CFanCurve> fanCurves;
  RecordArray<CThermalResistance> thermalResistances;
  RecordArray<CRadiativeSurfaceType> radiativeSurfaceTypes;
  RecordArray<CPorousMaterial> porousMaterials;
  RecordArray<CPorousFeature> porousFeatures;
  RecordArray<CSlot371Item> slot371Items;
  RecordArray<CRadiationCondition> radiationConditions;
  RecordArray<CRadiationCondition> defaultRadiation;

  std::wstring TransferResultsFile;
  int32_t solarOn = 0;
  CDependency solarDirection[3];
  CDependency solarFlux;
  std::vector<std::array<int32_t, 4>> slot372Quads;
  std::vector<std::array<double, 7>> slot372Values;
  // Per control volume the initial-condition body lists that cover it and
  // the volume of each.
  CVolumeIdMap initialConditionMap;
  // The same for the volume sources and the volume goals; after their
  // collection the values are the covered fractions of the cells.
  CVolumeIdMap volumeSourceMap;
  CVolumeIdMap volumeGoalMap;
  // The porous bodies' volumes in the cells.
  CVolumeIdMap porousMap;
  // Per control volume the surface sources whose faces the faces database
  // does not list (source record, area of their faces in the cell).
  CVolumeIdMap surfaceSourceMap;
  // The conditions of every wall face (surface scan); freed first.
  CFaceConditionMap faceConditions;
  void ClearFaceConditions() { faceConditions.Clear(); }
  // Per body index (the geometries, then the default solid) the direction
  // data of an anisotropic solid, null for every other body.
  std::vector<std::unique_ptr<CMaterialDirections>> materialDirections;
  // Rebuilds materialDirections from the resolved solid materials (empty
  // unless heat conducts in solids) and makes it the solid conductivity's
  // source of directions.
  void BuildMaterialDirections();
  // The record of body `body`, or null.
  const CMaterialDirections* GetMaterialDirections(int32_t body) const;
  // The direction data of the body a solid cell lies in, or null (the solid
  // conductivity's look-up).
  const SAnisotropicSolidProp* GetAnisotropicSolidMaterialsProp(const CV* cv) const;
};

extern ProjectData* g_pProjectData;

// True when the feature's medium is unidirectional or axisymmetric and the
// feature has direction edges: its local axes then follow those curves
// instead of the fixed axes of its coordinate system.
bool porous_axes_follow_curves(const ProjectData& data, const CPorousFeature& feature);

// The module-wide lists of the intake; freed with the solver memory.
extern RecordArray<CBodyList> InitialConditionBodies;
extern RecordArray<CBodyList> VolumeSourceBodies;
extern RecordArray<CBodyList> VolumeGoalBodies;
extern RecordArray<CBodyList> PorousBodies;
extern RecordArray<SPrjItem> BoundaryConditionSurfaces;
extern RecordArray<SPrjItem> SurfaceSourceSurfaces;
extern RecordArray<SPrjItem> FanSurfacesA;
extern RecordArray<SPrjItem> FanSurfacesB;
extern RecordArray<SPrjItem> ZoomConditionSurfaces;
extern RecordArray<SPrjItem> ThermalResistanceSurfaces;
extern RecordArray<SPrjItem> RadiationSurfaces;
extern RecordArray<SPrjItem> SurfaceGoalSurfaces;
// Goals of kinds 0 (no geometry), 1 (surface), 2 (volume), 3 (equation).
extern RecordArray<GoalDefinition> GoalLists[4];
extern RecordArray<EquationGoalFormula> EquationGoalFormulas;
// Empties every list above.
void free_intake_lists();

// ---- the readers of the run intake ----
// Each takes the project and returns 1 on success (also when the project
// has nothing of its kind) and 0 on failure. Readers of kinds whose
// records or collections this solver does not build yet fail with the
// solver's message when the project has such items.
int read_initial_conditions(IQVProject* project);
int read_fluid_regions(IQVProject* project);
int read_boundary_conditions(IQVProject* project);
int read_thermal_resistances(IQVProject* project);
int read_surface_sources(IQVProject* project);
int read_volume_sources(IQVProject* project);
int read_fans(IQVProject* project);
int read_porous_media(IQVProject* project);
int read_plain_goals(IQVProject* project);
int read_surface_goals(IQVProject* project);
int read_volume_goals(IQVProject* project);
int read_equation_goals(IQVProject* project);
int read_radiation(IQVProject* project);
int read_slot371_items(IQVProject* project);
int read_slot372_records(IQVProject* project);
int read_zoom_conditions(IQVProject* project);
int read_peltier_devices(IQVProject* project);
// The chain in its order; stops at the first reader that fails (0).
int read_condition_lists(IQVProject* project);

// Set at the end of the intake: the result resolution (project slot 24)
// and whether boundary refinement levels are kept (slot 87).
extern int32_t ResultResolution;
extern bool ReserveBoundaryRefinementLevels;
