// InitParamsList: after every load the set rebuilds the parameters that the
// loaded field offers from twelve feature switches; without a field the
// project's analysis settings give the switches.
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVResultsQueries.h"
#include "platform/export.h"
#include "viewer/eval/sw_surfpar.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/field_regions.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/load/w_paramslist.h"
#include "viewer/paths/ptk_parameters.h"

bool ask_settings(SAnalysisSettings* q) {
  IQVResultsQueries* p = nullptr;
  if (FieldProject == nullptr ||
      FAILED(FieldProject->QueryInterface(IID_IQVResultsQueries, reinterpret_cast<void**>(&p))))
    return false;
  p->GetSpeciesCount(&q->species);
  p->GetSolidsOnly(&q->solids_only);
  p->GetSolidsPresent(&q->solids_present);
  p->GetGasModelFirst(&q->gas_first);
  p->GetTurbulence(&q->turbulence);
  p->GetRadiationSwitch(&q->radiation);
  p->GetRotatingFrame(&q->rotating);
  p->GetDiagnostics(&q->diagnostics);
  p->GetGasModelSecond(&q->gas_second);
  p->GetHumidity(&q->humidity);
  p->GetVapour(&q->vapour);
  p->Release();
  return true;
}

namespace {


SFieldSwitches project_switches(const SAnalysisSettings& q, int32_t flag) {
  SFieldSwitches sw;
  const int32_t values[12] = {0,
                              q.diagnostics,
                              flag,
                              (q.gas_first == 0 && q.gas_second != 0) ? 0 : 1,
                              q.turbulence != -1,
                              q.species,
                              q.solids_present != 0,
                              q.radiation != 0,
                              q.solids_only != 0,
                              q.rotating,
                              q.humidity != 0,
                              q.vapour != 0};
  for (int i = 0; i < 12; ++i) sw.s[i] = values[i];
  return sw;
}

int32_t header_int(int i) { return stored_int32(a_arr[i]); }

// The switches of a loaded field from its header. Of the three features of
// the region records the switches look for, a file's regions carry one:
// a gas region, whose substances the file names, has the gas-dynamic
// parameters as a run of the energy form has them.
SFieldSwitches field_switches(int32_t flag) {
  SFieldSwitches sw;
  const int32_t values[12] = {FlowFileType < 2,
                              QvSupportFlag,
                              flag,
                              header_int(116) != 0 || field_has_gas_region(),
                              header_int(115) != -1,
                              header_int(102),
                              header_int(117),
                              FieldRadiation,
                              I_arr[i_slot::kSolidOnly],
                              0,
                              0,
                              0};
  for (int i = 0; i < 12; ++i) sw.s[i] = values[i];
  return sw;
}

}  // namespace

// 1 built; 0 when no set exists, nothing says what to offer, or memory ran out.
QV_EXPORT int32_t InitParamsList(int32_t flag) {
  try {
    // A load before InitUserDLL3 makes the set it needs.
    if (!create_visualization_parameters()) return 0;
    // The particle values are offered with every list, field or not.
    if (!build_particle_value_list()) return 0;
    if (FlowFileType < 1) {
      SAnalysisSettings q;
      if (!ask_settings(&q) || (q.species == 0 && q.solids_only == 0)) return 0;
      const int32_t built = VisParams->SetupForField(project_switches(q, flag));
      InitSurfParamList();
      return built;
    }
    if (!link_field_regions()) return 0;
    const int32_t built = VisParams->SetupForField(field_switches(flag));
    InitSurfParamList();
    return built;
  } catch (...) {
    slv_printf("ERROR: %s(%d): failed to allocate memory\n", "source/viewer/w_fld2cpt_convert", __LINE__);
    return 0;
  }
}
