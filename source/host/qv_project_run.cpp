// The project slots that the solver reads for its run header and run
// configuration. Settings the project file does not hold yet answer with
// the defaults of a new project: automatic gap size and wall thickness,
// no manual or solid refinement, laminar and turbulent flow, one fluid.
#include "host/com_object.h"
#include "host/engineering_db.h"
#include "host/qv_project.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

int16_t Flag(bool on) { return on ? 1 : 0; }

constexpr int32_t kProblemExternal = 0;
constexpr int32_t kProblemInternal = 1;
constexpr int32_t kLaminarAndTurbulent = 1;
constexpr int32_t kAdiabaticWall = 0;
constexpr int32_t kRoughnessParameter = 600;

// The initial conditions of a new project: adiabatic walls, smooth.
class CInitialConditions final : public ComObject<IQVInitialConditions> {
 public:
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
};

}  // namespace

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
QV_RUN_GET(GetLaminarFlow, int32_t, kLaminarAndTurbulent)
QV_RUN_GET(GetExcludeCavities, int16_t, 1)
QV_RUN_GET(GetMinimumWallThickness, double, 0.0)
QV_RUN_GET(GetWallThicknessManual, int16_t, 0)
QV_RUN_GET(GetManualRefinement, int16_t, 0)
QV_RUN_GET(GetAdvancedChannelRefinement, int16_t, Flag(m_file.mesh.levels.channelRefinement))
QV_RUN_GET(GetSolidRefinement, int16_t, 0)
QV_RUN_GET(GetAutomaticCompletion, int16_t, 0)
QV_RUN_GET(GetAPD, int16_t, 0)
QV_RUN_GET(GetRadiation, int16_t, 0)
QV_RUN_GET(GetConfigurationName, std::wstring, L"Default")
QV_RUN_GET(GetRotationMode, int32_t, 0)
QV_RUN_GET(GetSolidCount, int32_t, static_cast<int32_t>(m_file.solids.size()))
QV_RUN_GET(GetConvertedResultsPath, std::wstring, std::wstring())
QV_RUN_GET(GetDropInterfacesRequest, int16_t, 0)
QV_RUN_GET(GetLeadingSubstanceSwitch, int32_t, 0)
QV_RUN_GET(GetEnsureSubstanceSwitch, int16_t, 0)
#undef QV_RUN_GET

HRESULT CQVProject::GetInitialConditions(IQVInitialConditions** conditions) {
  if (!conditions) return E_POINTER;
  *conditions = new CInitialConditions();
  return S_OK;
}

HRESULT CQVProject::GetEngineeringDatabase(IUnknown** database) {
  if (!database) return E_POINTER;
  *database = CreateSubstanceDB();
  return S_OK;
}

// The project's one fluid, by its identifier in the engineering database.
HRESULT CQVProject::GetSubstanceIds(std::vector<std::wstring>* ids) {
  if (!ids) return E_POINTER;
  ids->clear();
  const std::wstring id = FluidIdOf(m_file.fluid);
  if (!id.empty()) ids->push_back(id);
  return S_OK;
}

HRESULT CQVProject::GetSubstanceFlag(const std::wstring&, int16_t* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  return S_OK;
}

}  // namespace qvhost
