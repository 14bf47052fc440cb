// The small steps of the condition scan: the remeshing check of the wall
// conditions, the unused surface areas, the opening sums of the boundary
// conditions, the initial field from a results file and the release of the
// scan's tables before the mesh changes.
#include <memory>
#include <string>

#include "common/flowpar/s_commonstruct.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_util.h"
#include "solver/dll/s_global.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_bcscan";

int every_leaf(BRICK*, void*) { return 1; }

// The first wall face of the list whose condition kind differs from its
// stored wall type; null when all agree.
const FACE_W* changed_face(const SFaceList& list) {
  for (int32_t i = 0; i < list.count; ++i) {
    const FACE_W* face = list.faces[i];
    int32_t kind = 0;
    get_face_bc_value(face, &kind);
    if (face->fid >= 0 && face->fid < nFw_total && kind != fw_WType[face->fid]) return face;
  }
  return nullptr;
}

CInitialData* initial_data() { return g_pProjectData != nullptr ? g_pProjectData->initialData.get() : nullptr; }

}  // namespace

// The properties' hydrostatic term and the buoyancy of the cell sources
// read the gravity of the run from their own switches: they follow the
// vector evaluated here, or are off with gravity.
int EvaluateGravity() {
  CInitialData* data = initial_data();
  GravityMode = I_arr[i_slot::kGravitySwitch] != 0 ? 1 : 0;
  if (GravityMode != 0 && data != nullptr) {
    const double origin[8] = {};
    for (int k = 0; k < 3; ++k) EvaluateDependency(&data->gravity[k], origin, PhysicalTime, &a_arr[a_slot::kGravitySlot + k]);
  }
  for (int k = 0; k < 3; ++k) Gravity[k] = GravityMode != 0 ? a_arr[a_slot::kGravitySlot + k] : 0.0;
  return 1;
}

int ClearUnmeshedFeatures() {
  UnmeshedFeatures.clear();
  return 1;
}

int ReleaseScanTables() {
  ClearUnmeshedFeatures();
  if (g_pProjectData != nullptr) g_pProjectData->ClearFaceConditions();
  return 1;
}

int CheckRemeshing() {
  CInitialData* data = initial_data();
  if (data != nullptr) {
    data->LoadInitialField();
    data->ClearCache();
    data->SetCacheSwitch(1);
  }
  // The walk only gives a pause or a stop its chance.
  if (I_arr[i_slot::kNoMeshTriangles] != 1) scan_mesh(every_leaf, nullptr, SCAN_LEAVES);
  if (Flag_ReMeshering == 0 && fw_WType != nullptr &&
      (changed_face(Face_fw) != nullptr || changed_face(Face_sw) != nullptr)) {
    Flag_ReMeshering = 1;
    publish_step_switches();
    slv_printf("Flag_ReMeshering=%d\n", Flag_ReMeshering);
  }
  if (data != nullptr) {
    data->SetCacheSwitch(0);
    data->UnloadInitialField();
  }
  return 1;
}

int CollectUnusedSurfaceArea() {
  slv_printf("Collect Unused surface area...");
  CInitialData* data = initial_data();
  if (data != nullptr) {
    data->UnusedFluidSolidArea = data->UnusedInterfaceArea = 0.0;
    for (int32_t f = 0; f < nFw_total; ++f) {
      const FACE_W& face = Fw_total[f];
      if (g_pProjectData->faceConditions.Find(face.fid) != nullptr) continue;
      if (face.is_type_a()) data->UnusedFluidSolidArea += face.area;
      if (face.is_subdom_interface()) data->UnusedInterfaceArea += face.area;
    }
  }
  slv_printf("OK\n");
  return 1;
}

int CollectRhoV2() {
  slv_printf("Collect RhoV2...");
  RecordArray<CBoundaryCondition>* conditions =
      g_pProjectData != nullptr ? &g_pProjectData->boundaryConditions : nullptr;
  for (int32_t i = 0; conditions != nullptr && i < conditions->count; ++i) {
    CBoundaryCondition& bc = (*conditions)[i];
    bc.scanValues[1] = bc.scanValues[2] = 0.0;
    bc.accumulators[1] = 0.0;
    bc.accumulators[5] = bc.accumulators[6];
    bc.accumulators[6] = 0.0;
  }
  slv_printf("OK\n");
  return 1;
}

namespace {


// Every fluid cell (and every solid one in a conjugate run) takes its
// initial state again while the field is lent to the initial data.
void take_initial_states() {
  if (I_arr[i_slot::kSolidOnly] != 0 || CV_arr == nullptr) return;
  for (int32_t c = 0; c < nCV_fluid; ++c) set_cell_initial_state(CV_arr[c], CompressibleRun == 0);
  if (CHTRun == 0) return;
  for (int32_t c = nCV_fluid; c < nCV_fluid + nCV_solid; ++c) set_cell_initial_state(CV_arr[c], false);
}

// Loads the file through `binding` and takes the states from it; 1 done.
template <class Binding>
int load_and_take(CInitialData* data, Binding* binding, StartViewerDll* lent) {
  const std::u16string path = qv::to_utf16(data->initialFieldFile);
  if (reinterpret_cast<PFN_LoadFlowField>(binding->Entry("LoadFlowField"))(path.c_str()) == 0) {
    slv_printf("ERROR: %s(%d) Can't load %s\n", kModule, __LINE__, qv::to_utf8(data->initialFieldFile).c_str());
    return 0;
  }
  // The initial data evaluates the cells through its field binding; one of
  // its own (loaded later by the remeshing check) is left in place.
  const bool lend = lent != nullptr && data->fieldBinding == nullptr;
  if (lend) data->fieldBinding = lent;
  take_initial_states();
  if (lend) data->fieldBinding = nullptr;
  return 1;
}

template <class Binding>
void release_binding(std::unique_ptr<Binding>* binding) {
  if (*binding == nullptr) return;
  if ((*binding)->m_bState == 1) reinterpret_cast<PFN_FreeMemory>((*binding)->Entry("FreeMemory"))();
  binding->reset();
}

}  // namespace

int LoadInitialFieldFromResults() {
  CInitialData* data = initial_data();
  if (CurrentIteration != 0 || data == nullptr || data->initialFieldFile.empty()) return 1;
  auto viewer = std::make_unique<StartViewerDll>(g_pProject);
  if (viewer->m_bState != 1) {
    slv_printf("ERROR: %s(%d) Can't create StartViewerDll\n", kModule, 888);
    viewer->ReportError(kModule, __LINE__);
    return 0;
  }
  std::unique_ptr<StartViewerDll2005> older;
  int result = 0;
  const std::u16string path = qv::to_utf16(data->initialFieldFile);
  if (reinterpret_cast<PFN_CheckFLDversion>(viewer->Entry("CheckFLDversion"))(path.c_str()) == 1) {
    older = std::make_unique<StartViewerDll2005>();
    if (older->m_bState != 1) {
      slv_printf("ERROR: %s(%d) Can't create StartViewerDll2005\n", kModule, 895);
      older->ReportError(kModule, __LINE__);
    } else {
      // The older build answers only the fluid cells' states.
      result = load_and_take(data, older.get(), nullptr);
    }
  } else {
    result = load_and_take(data, viewer.get(), viewer.get());
  }
  release_binding(&older);
  release_binding(&viewer);
  return result;
}
