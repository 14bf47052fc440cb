// The initial state of a run: the project's calculation settings of the
// start (CInitialData: the default state of fluid and solids, the wall
// condition of walls without one, gravity, an optional results file whose
// field starts the run), the volume initial conditions of bodies
// (CInitialCondition) and Indata, which combines them into the state
// vector of one cell. The intake reads the records once; the scans and
// the parameter transfer call Indata once per cell, up to millions of
// times per run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "solver/dll/c_ProjectStructFunc.h"

struct CV;
struct FACE_W;
struct IQVInitialConditions;
struct IQVInitialConditionItem;
class StartViewerDll;

// Thermodynamic choices of group 0: which two of p, T and rho are given.
inline constexpr int32_t kGivenPressureTemperature = 0;
inline constexpr int32_t kGivenPressureDensity = 1;
inline constexpr int32_t kGivenTemperatureDensity = 2;
// Velocity choices of group 100.
inline constexpr int32_t kGivenVelocity = 100;
inline constexpr int32_t kGivenMach = 101;
// The universal gas constant of the ideal-gas relations, J/(mol K).
inline constexpr double kGasConstant = 8.3144;
// Length of a state vector.
inline constexpr int kStateSize = 25;

// The physical quantities of one initial state before they are packed
// into a state vector.
struct SInitialState {
  double p = 0.0, T = 0.0, rho = 0.0;
  double V[3] = {};
  double k = 0.0, eps = 0.0;
  double Ts = 0.0;  // solid temperature
  double y[kStateSize] = {};
};

// T of an ideal gas from p and rho, and p from T and rho, with R_inv the
// reciprocal molar mass (mol/kg); 0 where the divisor is 0.
double calc_T_ideal(double p, double rho, double Rinv);
double calc_p_ideal(double T, double rho, double Rinv);

// Converts the state of an incompressible field (p static, T, rho, V) to
// a compressible run keeping its mass flux: the total pressure
// P0 = p + rho V^2 / 2 is kept and the static state found by fixed-point
// iteration (at most kConversionIterations, relative tolerance). Returns 1
// when it converged or |V| = 0 (state unchanged); 0 with the state
// unchanged and a log line when it did not converge.
inline constexpr int kConversionIterations = 50;
int convert_to_compressible(const CV* cv, SInitialState* s);

class CInitialData : public CFlowCondition {
 public:
  CInitialData();
  ~CInitialData() override;

  // Fills the record from the project's initial-conditions object; 1.
  int Read(IQVInitialConditions* conditions, IQVProject* project);
  // Loads the named results file as the initial field, once.
  void LoadInitialField();
  void UnloadInitialField();
  void ClearCache();
  void SetCacheSwitch(int on) { cacheSwitch = on; }
  // The default state of the control volume into D (cleared by the
  // caller); F := 1 when it came from the initial field or its cache.
  int GetDefaultState(const CV* cv, double* D, int* F);
  bool HasInitialField() const { return fieldBinding != nullptr; }
  // The thermal condition of a wall w-face of type a that no condition
  // covers: kind -1 temperature, -2 conducting, -3 heat flux (value and
  // kind untouched where nothing applies).
  void GetDefaultWallCondition(const FACE_W* face, double* value, int* kind);
  // The same for a subdomain-interface w-face; kind -4 gives the heat
  // transfer coefficient and the outer temperature in value[0], value[1].
  void GetDefaultInterfaceCondition(const FACE_W* face, double value[2], int* kind);

  int32_t slot32Value = 0;
  double UnusedInterfaceArea = 0.0;
  double UnusedFluidSolidArea = 0.0;
  int32_t axis = 0;
  int32_t thermoChoice = -1;
  int32_t velocityChoice = -1;
  int32_t defaultSolidIndex = -1;
  int32_t wallChoice = -1;
  int32_t defaultRadiativeSurface = -1;
  int32_t defaultExternalRadiativeSurface = -1;
  int32_t slot46Flag = 0;
  std::wstring initialFieldFile;
  CDependency gravity[3];
  int32_t slot22Flag = 1;
  int32_t slot25Flag = 0;
  CDependency wallFriction[3];
  int32_t cavitation = 0;
  int32_t extra_species = 0;
  double cavitationParameter = 1e-5;
  int32_t cacheSwitch = 0;
  StartViewerDll* fieldBinding = nullptr;  // owned
  // Per control-volume number a tracked block of the cell's unknowns, or
  // null: a flat table, one pointer per cell.
  std::vector<double*> stateCache;

 private:
  bool StateFromField(const CV* cv, SInitialState* s, int* F);
  // The wall's heat flow spread over the unused area; 0 with a log line
  // when there is no such area.
  double HeatFlowPerArea(const double* point, double area) const;
  void CacheState(const CV* cv, const double* D);
};

class CInitialCondition : public CFlowCondition {
 public:
  CInitialCondition() : CFlowCondition(RK_INITIAL_CONDITION) {}
  int Read(IQVInitialConditionItem* item, IQVProject* project);
  // The condition's state for the cell at `point` (the cell centre in the
  // condition's coordinate system, a point record) into T, which holds a
  // copy of the default state S; `solidBody` is the body list's flag.
  void Evaluate(const CV* cv, const double* point, const double* S, double* T, int solidBody);

  int32_t slot32Value = 0;
  int32_t axis = 0;
  int32_t thermoChoice = -1;
  int32_t velocityChoice = -1;
  double coordinates[kCoordinateBlockSize] = {};
  int32_t slot22Flag = 1;
  int32_t slot25Flag = 0;

 private:
  void ask_params_of(IQVFeatureItem* item, const std::vector<int32_t>& ids);
};

// The cell's initial state vector into dst (25 doubles, cleared by the
// caller): the default state with the frame and gravity corrections, the
// volume-weighted initial conditions that cover the cell, then the
// initial field.
void Indata(const CV* cv, double* dst);

// The physical time at which the initial parameters are evaluated.
extern double PhysicalTime;
