#include "solver/core/loop/b_read_config.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/prj_file_names.h"
#include "common/services/rt_config.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/radiation/v_radiation_data.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

int32_t TransientRun = 0, TransientOutput = 0, SolidOnlyRun = 0, CHTRun = 0, CompressibleRun = 0;
int32_t RadiationRun = 0, TurbulenceSwitch = 0, HypersonicMode = 0, PorousRun = 0;
int32_t FluidFluidInterface = 0, ThinWallResolution = 0, MonotonicityMode = 1, MonotonicV = 1;
int32_t RefinementPeriod = 0, MonitorPeriod = 0, ReportPeriod = 0, SavePeriod = 0, BackupPeriod = 0;
int32_t MaxIterations = 0, SolverRefinementLevel = 0;
double RingPressureRelaxation = 0.0;
double DomainExtent[3] = {0.0, 0.0, 0.0};
double RunBlock[100] = {};
std::vector<double> u_table;
std::wstring ProjectResultsFile, BackupResultsFile, TmpResultsFile, ResultsFolderPrefix;
std::wstring ProjectMeshFile;

namespace {

const char kModule[] = "source/SOLVER/solver/b_read_config";
constexpr int kRunBlockSize = 100;
constexpr int32_t kPeriodicSide = 4;
constexpr int32_t kAllDomainSides = 0x3F;
constexpr double kDefaultRingRelaxation = 0.05;
constexpr double kUnsupportedA233 = 0.006;

// Copies the three settings blocks; 0 when one is short (the run reads
// every entry of all three).
int read_settings_blocks() {
  std::vector<int32_t> I;
  std::vector<double> D, a;
  g_pProject->GetIntegerSettings(&I);
  int32_t rotation = 0;
  g_pProject->GetRotationMode(&rotation);
  g_pProject->GetRunSettings(&D);
  g_pProject->GetRealSettings(&a);
  if (I.size() < I_ARR_SIZE || D.size() < kRunBlockSize || a.size() < A_ARR_SIZE) {
    slv_printf("ERROR: %s(%d): the settings blocks hold %zu, %zu and %zu values, not 100, 100 and 320\n", kModule,
               __LINE__, I.size(), D.size(), a.size());
    return 0;
  }
  std::copy_n(I.begin(), I_ARR_SIZE, I_arr);
  I_arr[i_slot::kRotation] = rotation == 1 ? 1 : 0;
  FluidFluidInterface = rotation == 2 ? 1 : 0;
  std::copy_n(D.begin(), kRunBlockSize, RunBlock);
  std::copy_n(a.begin(), A_ARR_SIZE, a_arr);
  if (I_arr[i_slot::kStlSave] == 0) I_arr[i_slot::kStlSave] = 2;
  int32_t plane = 0;
  g_pProject->GetPlaneSetting(&plane);
  I_arr[i_slot::kPlane] = plane >= 1 && plane <= 3 ? plane : 0;
  // The mesh core, the geometry code and the anatomizer read the plane
  // setting from here.
  symmetry_2d_setting = I_arr[i_slot::kPlane];
  return 1;
}

// The counts of the state vector: IT, NT, NC (species), NZ and NBP.
void derive_parameter_counts() {
  if (SolidOnlyRun) ParamNZ = ParamIT = ParamNC = 0;
  a_arr[a_slot::kParamIT] = ParamIT;
  ParamNT = TurbulenceSwitch < 0 ? 0 : 2;
  a_arr[a_slot::kParamNT] = ParamNT;
  if (static_cast<int32_t>(a_arr[a_slot::kParamNC]) != 0) {
    ParamNC = static_cast<int32_t>(a_arr[a_slot::kParamNC]);
  } else {
    a_arr[a_slot::kParamNC] = ParamNC;
  }
  a_arr[a_slot::kParamNZ] = ParamNZ;
  a_arr[a_slot::kParamNBP] = ParamNBP;
  if (HypersonicMode == 1 || HypersonicMode == 2) ParamNC = HypersonicMode;
  // The species of the default fluid, as the properties and the substance
  // assignment of the subdomains count them.
  nSpecies = ParamNC;
  US_DIM = CHTRun;
}

// The mesh keeps the solid cells as unknowns, and the field scans (the
// goals among them) visit them and read their values, when the run
// conducts heat in solids.
void set_mesh_solid_flags() {
  solid_conduction_flag = CHTRun != 0 || SolidOnlyRun != 0 ? 1 : 0;
  solids_only_flag = SolidOnlyRun != 0 ? 1 : 0;
  FlowSwitches.solid_state_size = solid_conduction_flag != 0 ? US_DIM : 0;
}

// The flow-parameter evaluators (goals, reports) take the run's radiation,
// wall-friction and global rotating-frame settings from the run switches;
// a real-air run keeps each cell's gamma and molar mass in its state.
void bind_flow_run_switches() {
  FlowSwitches.stored_props = RealAirMode != 0 ? 1 : 0;
  FlowSwitches.radiation = RadiationRun;
  FlowSwitches.wall_friction = I_arr[i_slot::kWallFriction] != 0 ? 1 : 0;
  FlowSwitches.global_rotation = I_arr[i_slot::kRotation];
  for (int k = 0; k < 3; ++k) {
    FlowSwitches.rot_origin[k] = a_arr[a_slot::kRotationPoint + k];
    FlowSwitches.rot_axis[k] = a_arr[a_slot::kRotationAxis + k];
  }
  FlowSwitches.rot_omega = a_arr[a_slot::kRotationOmega];
  publish_step_switches();
}

// A hypersonic run (modes 1 and 2 of a compressible run, the ones the
// region layout gives the real-air slots) takes its gas states from the
// real-air library of the same number from the first step on; every other
// run keeps it off, so that no state function reads real-air slots a
// region does not have.
void switch_real_air_mode() {
  const bool hypersonic = CompressibleRun != 0 && (HypersonicMode == 1 || HypersonicMode == 2);
  RealAirMode = hypersonic ? HypersonicMode : 0;
}

void derive_run_flags() {
  TransientRun = I_arr[i_slot::kTransient];
  TransientOutput = TransientRun ? I_arr[i_slot::kTransientOutput] : 0;
  TurbulenceSwitch = static_cast<int32_t>(a_arr[a_slot::kTurbulence]);
  CHTRun = static_cast<int32_t>(a_arr[a_slot::kHeatConduction]);
  CompressibleRun = static_cast<int32_t>(a_arr[a_slot::kCompressible]);
  if (CompressibleRun) HypersonicMode = I_arr[i_slot::kHypersonicMode];
  switch_real_air_mode();
  PorousRun = static_cast<int32_t>(a_arr[a_slot::kPorous]);
  RelativePressure = CompressibleRun == 0 ? 1 : 0;
  int16_t flag = 0;
  g_pProject->GetRadiation(&flag);
  RadiationRun = flag != 0 ? 1 : 0;
  flag = 0;
  g_pProject->GetOptimizeThinWalls(&flag);
  ThinWallResolution = flag != 0 ? 1 : 0;
  int16_t intermediate = 0;
  g_pProject->GetThinWallsPermission(&intermediate);
  I_arr[i_slot::kThinWalls] = intermediate == 0 ? 1 : (I_arr[i_slot::kThinWalls] != 2 ? 1 : 0);
  SolidOnlyRun = I_arr[i_slot::kSolidOnly];
  derive_parameter_counts();
  if (SolidOnlyRun) a_arr[a_slot::kExtendedValues] = -1.0;
  a_arr[a_slot::kSolidValues] = CHTRun;
  set_mesh_solid_flags();
}

void log_model_lines() {
  if (SolidOnlyRun) {
    a_arr[a_slot::kCompressible] = 1.0;
    CompressibleRun = 1;
    a_arr[a_slot::kHeatConduction] = 1.0;
    CHTRun = 1;
    slv_printf("SOLID HEAT TRANSFER ONLY\n");
  }
  if (I_arr[i_slot::kRotation]) {
    slv_printf("\nROTATIONAL COORDINATES SYSTEM:\n");
    slv_printf("OMEGA %g   AXIS:  NORMAL VECTOR (%g %g %g)  REFERENCE POINT: (%g %g %g)", a_arr[a_slot::kRotationOmega],
               a_arr[a_slot::kRotationAxis], a_arr[a_slot::kRotationAxis + 1], a_arr[a_slot::kRotationAxis + 2],
               a_arr[a_slot::kRotationPoint], a_arr[a_slot::kRotationPoint + 1], a_arr[a_slot::kRotationPoint + 2]);
  }
  slv_printf("\n\n");
  const int32_t mode = I_arr[i_slot::kMonotonicity];
  MonotonicV = mode == -2 ? 0 : 1;
  MonotonicityMode = mode == -2 ? 1 : mode == -1 ? 0 : (mode >= 2 && mode <= 5) ? mode : 1;
  if (CompressibleRun && HypersonicMode) slv_printf("HYPERSONIC\n");
  if (CompressibleRun) slv_printf("COMPRESSIBLE\n");
  slv_printf(MonotonicV ? "MONOTONIC V\n" : "NON-MONOTONIC V\n");
  const int32_t freezing = 0;  // the goal module's flow freezing is not part of this version
  slv_printf("EXTERNAL=%d  CHT=%d  POROUS=%d  SPTRANS=%d  P_REF=%d  RADIATION=%d\n",
             static_cast<int32_t>(a_arr[a_slot::kExternal]), CHTRun, PorousRun, freezing, RelativePressure, RadiationRun);
  if (CompressibleRun) {
    slv_printf("IT=%d   NT=%d   NC=%d   NZ=%d   NBP=%d\n", ParamIT, ParamNT, ParamNC, ParamNZ, ParamNBP);
    slv_printf("US_DIM=%d\n", US_DIM);
  }
}

int set_periods_and_domain() {
  RefinementPeriod = I_arr[i_slot::kRefinementPeriod];
  for (int i = 0; i < 6; ++i) a_arr[i] = RunBlock[i];
  a_arr[a_slot::kModelFlag] = 1.0;
  for (int axis = 0; axis < 3; ++axis) DomainExtent[axis] = RunBlock[d_slot::kDomain + 2 * axis + 1] - RunBlock[d_slot::kDomain + 2 * axis];
  const double relax = a_arr[a_slot::kRingRelaxation];
  RingPressureRelaxation = relax > 0.0 ? relax : relax == 0.0 ? kDefaultRingRelaxation : -1.0;
  u_table.clear();
  if (I_arr[i_slot::kTableSize] > 0) {
    try {
      u_table.assign(static_cast<size_t>(I_arr[i_slot::kTableSize]), 0.0);
    } catch (const std::bad_alloc&) {
      slv_printf("%s(%d): Memory allocation error\n", kModule, __LINE__);
      return 0;
    }
  }
  // The mesh's periodic flags: the a-faces that join the last bricks to the
  // first across a periodic axis measure their distances and find their
  // neighbours through them.
  for (int axis = 0; axis < 3; ++axis)
    Periodic[axis] = I_arr[i_slot::kDomainSides + 2 * axis] == kPeriodicSide || I_arr[i_slot::kDomainSides + 1 + 2 * axis] == kPeriodicSide;
  // The project's domain-side mask marks the sides that are symmetry
  // planes; radiation mirrors its rays there and keeps its scopes closed.
  RadSymmetrySides = I_arr[i_slot::kDomainSideMask] & kAllDomainSides;
  MaxIterations = I_arr[i_slot::kMaxIterations];
  SolverRefinementLevel = I_arr[i_slot::kRefinementLevel];
  MonitorPeriod = I_arr[i_slot::kMonitorPeriod] != 0 ? I_arr[i_slot::kMonitorPeriod] : (CompressibleRun ? 5 : 1);
  ReportPeriod = I_arr[i_slot::kReportPeriod];
  SavePeriod = I_arr[i_slot::kSavePeriod];
  BackupPeriod = I_arr[i_slot::kBackupPeriod];
  if (std::getenv("QVSUPPORT2") == nullptr) a_arr[a_slot::kTolerance] = kUnsupportedA233;
  a_arr[a_slot::kIteration] = 0.0;
  if (I_arr[71] == 0 || I_arr[72] == 0) a_arr[201] = 0.0;
  a_arr[190] = -1.0;
  return 1;
}

void set_results_file_names(const CProjectFileNames& names) {
  ProjectResultsFile = names.results;
  ProjectMeshFile = DetachedRun ? std::wstring() : names.mesh;
  BackupResultsFile = names.folder + L"\\r_backup.fld";
  TmpResultsFile = names.folder + L"\\tmptmp.fld";
  ResultsFolderPrefix = names.folder + L"\\";
  if (DetachedRun) g_pProject->GetConvertedResultsPath(&ProjectResultsFile);
}

// The substances of the run come from the engineering database.
int read_substances() {
  IUnknown* database = nullptr;
  const HRESULT hr = g_pProject->GetEngineeringDatabase(&database);
  if (hr != S_OK || database == nullptr) {
    slv_printf("Error %s(%d): Cannot load substbasex library hr = %ld\n", kModule, __LINE__,
               static_cast<long>(hr));
    return 0;
  }
  void* found = nullptr;
  database->QueryInterface(IID_ISubstanceDB, &found);
  database->Release();
  auto* substances = static_cast<ISubstanceDB*>(found);
  if (substances == nullptr) {
    slv_printf("Error %s(%d): Cannot load substbasex library hr = %ld\n", kModule, __LINE__,
               static_cast<long>(E_NOINTERFACE));
    return 0;
  }
  int ok = 1;
  if (ParamNC != 0) ok = read_fluid_substances(substances);
  if (ok && a_arr[a_slot::kHeatConduction] != 0.0) {
    // The table's capacity; a value no int can hold gives none (the reader
    // makes room for the project's solids in any case).
    const double capacity = a_arr[a_slot::kSolidTableSize];
    free_solid_substances();  // the count is a capacity from here on
    nSSubst = capacity >= 0.0 && capacity <= 2147483647.0 ? static_cast<int32_t>(capacity) : 0;
    ok = read_solid_substances(substances);
  }
  substances->Release();
  return ok;
}

}  // namespace

// The steady or transient line, with the manual time step of a transient
// run that asks for one.
void log_time_mode() {
  GoalRun.transient = TransientRun != 0 ? 1 : 0;
  if (!TransientRun) {
    I_arr[i_slot::kManualTimeStep] = 0;
    slv_printf("\n\n\nSTATIONARY\n");
    return;
  }
  if (SolidOnlyRun) {
    I_arr[i_slot::kManualTimeStep] = 1;
    if (a_arr[a_slot::kManualTimeStep] == 0.0) a_arr[a_slot::kManualTimeStep] = 1.0;
  }
  slv_printf("\n\n\nTRANSIENT");
  if (I_arr[i_slot::kManualTimeStep] == 0) return;
  ManualTimeStep = a_arr[a_slot::kManualTimeStep];
  init_manual_time_step();
  slv_printf(":  Time step is specified by  %g\n", RunTimeStep);
}

int b_read_config() {
  if (g_pProject == nullptr) return 0;
  const CProjectFileNames names(g_DocumentPath);
  if (!read_settings_blocks()) return 0;
  // The project folder's test configuration redefines entries of the
  // arrays just copied, so it is read after them.
  rt_config(qv::to_posix_path(names.folder), I_arr, a_arr);
  derive_run_flags();
  bind_flow_run_switches();
  log_time_mode();
  log_model_lines();
  if (!set_periods_and_domain()) return 0;
  set_results_file_names(names);
  if (!read_substances()) return 0;
  return EvaluateGravity();
}
