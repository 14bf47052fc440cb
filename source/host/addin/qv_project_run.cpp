// The project slots that the solver reads for its run header and run
// configuration. Settings the project file does not hold yet answer with
// the defaults of a new project: automatic gap size and wall thickness,
// no manual or solid refinement, laminar and turbulent flow, one fluid.
#include <map>

#include "host/cad/com_object.h"
#include "host/addin/engineering_db.h"
#include "host/addin/materials_browser.h"
#include "host/addin/project_conditions.h"
#include "host/addin/project_dependency.h"
#include "host/addin/qv_project.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

int16_t Flag(bool on) { return on ? 1 : 0; }

constexpr int32_t kProblemExternal = 0;
constexpr int32_t kProblemInternal = 1;
constexpr int32_t kAdiabaticWall = 0;
constexpr int32_t kRoughnessParameter = 600;
constexpr int32_t kVelocityGiven = 100;
constexpr int32_t kTurbulenceByIntensity = 200;
constexpr int32_t kGravityX = 1033;  // 1034, 1035: the y and z components
constexpr double kAtmosphere = 101325.0;
constexpr double kRoomTemperature = 293.2;
constexpr double kDefaultIntensity = 2.0;  // percent
constexpr double kDefaultLength = 0.001;   // m
// Parameter ids of the values of "initial".
const std::pair<const char*, int32_t> kInitialIds[] = {
    {"pressure", 0},      {"temperature", 1},   {"density", 2},
    {"velocity_x", 100},  {"velocity_y", 101},  {"velocity_z", 102},
    {"turbulence_intensity", 201}, {"turbulence_length", 202}, {"solid_temperature", 400}};

// The initial conditions of the project: adiabatic walls, smooth, the
// initial state of "initial" with the defaults of a new project
// (atmospheric pressure, room temperature, fluid at rest), and the gravity
// vector when gravity is on: the solver evaluates it from here at every
// scan, so a vector only in the settings array would be overwritten.
class CInitialConditions final : public ComObject<IQVInitialConditions> {
 public:
  CInitialConditions(const SProjectFile& file, std::wstring fluid) : m_fluid(std::move(fluid)), m_file(file.initialFile) {
    m_values = InitialStateValues(file);
    m_values[300] = 1.0;
    m_values[kRoughnessParameter] = 0.0;
    if (file.gravity)
      for (int k = 0; k < 3; ++k) m_values[kGravityX + k] = file.gravityVector[static_cast<size_t>(k)];
    if (file.initial.count("density") != 0) m_thermo = file.initial.count("pressure") != 0 ? 1 : 2;
  }
  HRESULT GetDefaultWallCondition(int32_t* kind) override {
    if (!kind) return E_POINTER;
    *kind = kAdiabaticWall;
    return S_OK;
  }
  HRESULT GetParameterValue(int32_t id, double* value) override {
    if (!value) return E_POINTER;
    if (id != kRoughnessParameter) return E_INVALIDARG;
    *value = 0.0;
    return S_OK;
  }
  HRESULT GetParameter(int32_t id, const std::wstring& qualifier, IQVDependency** parameter) override {
    if (!parameter) return E_POINTER;
    *parameter = nullptr;
    const auto v = m_values.find(id);
    if (v == m_values.end() || (id == 300 && qualifier != m_fluid)) return S_OK;
    SDependencyRecord record;
    record.identifier = id;
    record.constant = v->second;
    *parameter = CreateDependencyObject(record);
    return S_OK;
  }
  // The initial velocity is given in the tank's frame (the fluid starts at
  // rest there): in a rotating region the solver adds the frame's own.
  HRESULT GetSlot22Flag(int16_t* flag) override { return Give(flag, int16_t{0}); }
  HRESULT GetSlot25Flag(int16_t* flag) override { return Give(flag, int16_t{0}); }
  HRESULT GetAxis(int32_t* axis) override { return Give(axis, 0); }
  HRESULT GetSlot32Value(int32_t* value) override { return Give(value, 0); }
  HRESULT GetChoice(int32_t id, int32_t* choice) override {
    return Give(choice, id == 0 ? m_thermo : (id == 100 ? kVelocityGiven : kTurbulenceByIntensity));
  }
  HRESULT GetSolidWallCondition(int32_t* kind) override { return Give(kind, kAdiabaticWall); }
  HRESULT GetSlot46Flag(int32_t* flag) override { return Give(flag, 0); }
  HRESULT GetCavitation(IUnknown*, int16_t* on) override { return Give(on, int16_t{0}); }
  HRESULT GetExtraSpecies(IUnknown*, int16_t* on) override { return Give(on, int16_t{0}); }
  HRESULT GetInitialFieldFile(std::wstring* path) override { return Give(path, qv::from_utf8(m_file)); }

 private:
  template <class T>
  static HRESULT Give(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  std::map<int32_t, double> m_values;
  int32_t m_thermo = 0;
  std::wstring m_fluid;
  std::string m_file;
};

}  // namespace

std::map<int32_t, double> InitialStateValues(const SProjectFile& file) {
  std::map<int32_t, double> values = {{0, kAtmosphere},           {1, kRoomTemperature},   {100, 0.0},
                                      {101, 0.0},                 {102, 0.0},              {201, kDefaultIntensity},
                                      {202, kDefaultLength},      {400, kRoomTemperature}};
  for (const auto& [name, id] : kInitialIds) {
    const auto v = file.initial.find(name);
    if (v != file.initial.end()) values[id] = v->second;
  }
  return values;
}

#define QV_RUN_GET(method, type, expr)    \
  HRESULT CQVProject::method(type* out) { \
    if (!out) return E_POINTER;           \
    *out = (expr);                        \
    return S_OK;                          \
  }
QV_RUN_GET(GetProblemType, int32_t, m_file.problem == "external" ? kProblemExternal : kProblemInternal)
QV_RUN_GET(GetTransient, int16_t, Flag(m_file.transient))
QV_RUN_GET(GetGravitation, int16_t, Flag(m_file.gravity))
QV_RUN_GET(GetMinimumGapSize, double, 0.0)
QV_RUN_GET(GetGapSizeManual, int16_t, 0)
QV_RUN_GET(GetResultResolution, int32_t, m_file.mesh.levels.captureLevel)
QV_RUN_GET(GetFluidType, int32_t, FluidKindOf(m_file.fluid))
QV_RUN_GET(GetHeatTransfer, int32_t, m_file.heatConductionInSolids ? 1 : 0)
QV_RUN_GET(GetCompressibility, int16_t, 0)
QV_RUN_GET(GetFluidCount, int32_t, 1)
QV_RUN_GET(GetLaminarFlow, int32_t, FlowRegime())
QV_RUN_GET(GetExcludeCavities, int16_t, 1)
QV_RUN_GET(GetMinimumWallThickness, double, 0.0)
QV_RUN_GET(GetWallThicknessManual, int16_t, 0)
QV_RUN_GET(GetManualRefinement, int16_t, 0)
QV_RUN_GET(GetAdvancedChannelRefinement, int16_t, Flag(m_file.mesh.levels.channelRefinement))
QV_RUN_GET(GetSolidRefinement, int16_t, 0)
QV_RUN_GET(GetAutomaticCompletion, int16_t, 0)
QV_RUN_GET(GetAPD, int16_t, 0)
QV_RUN_GET(GetRadiation, int16_t, Flag(m_file.radiation.on))
QV_RUN_GET(GetFlag154, int16_t, Flag(m_settings.a.size() > 111 && m_settings.a[111] == 1.0))
// Heat conduction in solids only: no flow for trajectories or particle studies.
QV_RUN_GET(GetFlag283, int16_t, Flag(m_settings.I.size() > 88 && m_settings.I[88] == 1))

HRESULT CQVProject::GetGravityVector(double* vector) {
  if (!vector) return E_POINTER;
  for (size_t k = 0; k < 3; ++k) vector[k] = m_file.gravity ? m_file.gravityVector[k] : 0.0;
  return S_OK;
}
QV_RUN_GET(GetConfigurationName, std::wstring, L"Default")
// 2: rotating regions, whose fluid meets the rest across fluid/fluid faces.
QV_RUN_GET(GetRotationMode, int32_t, m_file.rotatingRegions.empty() ? 0 : 2)
QV_RUN_GET(GetSolidCount, int32_t, static_cast<int32_t>(m_file.solids.size()))
QV_RUN_GET(GetConvertedResultsPath, std::wstring, std::wstring())
QV_RUN_GET(GetDropInterfacesRequest, int16_t, 0)
QV_RUN_GET(GetLeadingSubstanceSwitch, int32_t, 0)
QV_RUN_GET(GetEnsureSubstanceSwitch, int16_t, 0)
#undef QV_RUN_GET

HRESULT CQVProject::GetInitialConditions(IQVInitialConditions** conditions) {
  if (!conditions) return E_POINTER;
  *conditions = new CInitialConditions(m_file, FluidIdOf(m_file.fluid));
  return S_OK;
}

HRESULT CQVProject::GetEngineeringDatabase(IUnknown** database) {
  if (!database) return E_POINTER;
  *database = CreateSubstanceDB();
  return S_OK;
}

HRESULT CQVProject::GetMaterialsBrowser(IQVMaterialsBrowser** browser) {
  if (!browser) return E_POINTER;
  *browser = CreateMaterialsBrowser();
  return S_OK;
}

HRESULT CQVProject::SetMaterial(int32_t, BSTR) { return S_OK; }

// The project's one fluid, by its identifier in the engineering database.
HRESULT CQVProject::GetSubstanceIds(std::vector<std::wstring>* ids) {
  if (!ids) return E_POINTER;
  ids->clear();
  const std::wstring id = FluidIdOf(m_file.fluid);
  if (!id.empty()) ids->push_back(id);
  return S_OK;
}

// The project's one fluid is the whole of its default fluid.
HRESULT CQVProject::GetSubstanceFlag(const std::wstring& id, int16_t* flag) {
  if (!flag) return E_POINTER;
  const std::wstring fluid = FluidIdOf(m_file.fluid);
  *flag = !fluid.empty() && id == fluid ? 1 : 0;
  return S_OK;
}

}  // namespace qvhost
