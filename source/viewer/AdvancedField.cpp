// The module state of the loaded field and its release.
#include "viewer/AdvancedField.h"

#include <cmath>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/b_pgv.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_goals.h"
#include "common/results/c_depository.h"
#include "common/results/fld_from_solver.h"
#include "viewer/field_regions.h"
#include "viewer/visualizationparameters.h"

int32_t FlowFileType = -1;
uint8_t FieldMeshUuid[16];
uint8_t FieldResultsUuid[16];
int32_t FieldRadiation = 0;
bool FieldBorrowed = false;
std::string FieldTimeAxisLabel = "Conv. F.";
uint8_t LoadPath[LOAD_PATH_BYTES];

SCellStatistics CellStatistics;
IQVProject* FieldProject = nullptr;
CDepository* FieldDepository = nullptr;
std::vector<SFieldWarning> FieldWarnings;

int32_t v_int_arr[V_INT_COUNT];
double v_flt_arr[V_FLT_COUNT];

std::u16string OutputNames[OUTPUT_NAME_COUNT] = {u"output.tif", u"output.txt", u"error.txt"};
std::u16string OutputBmpPath;

namespace {

int count_leaf(BRICK* brick, void* arg) {
  auto* c = static_cast<SCellStatistics*>(arg);
  ++c->NC_Total;
  if (brick->state == BRICK_FLUID) ++c->NC_Ingas;
  else if (brick->state == BRICK_SOLID) ++c->NC_Inbod;
  else ++c->NC_Part;
  if (brick->state == BRICK_IRREGULAR) ++c->NC_Unres;
  return 1;
}

}  // namespace

void count_cell_statistics() {
  CellStatistics = SCellStatistics{};
  scan_mesh(count_leaf, &CellStatistics, SCAN_LEAVES);
  CellStatistics.NC_Flow = CellStatistics.NC_Ingas + CellStatistics.NC_Part;
}

int32_t stored_int32(double value) {
  if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0) return 0;
  return static_cast<int32_t>(value);
}

void select_real_air_mode() {
  const int32_t mode = stored_int32(a_arr[116]) > 0 ? I_arr[74] : 0;
  if (mode != RealAirMode) pgv_reset();
  RealAirMode = mode;
}

void create_field_depository() {
  if (FieldDepository == nullptr) FieldDepository = new CDepository(FieldProject);
}

void release_results_part() {
  // The parameters' values and ranges belong to the results released.
  if (VisParams != nullptr) VisParams->ReleaseAll();
  FieldWarnings.clear();
  free_goals_data();
  std::memset(FieldResultsUuid, 0, sizeof FieldResultsUuid);
  FieldRadiation = 0;
  if (FlowFileType == 2) FlowFileType = 1;
}

void release_mesh_part() {
  // The wall triangles and the interpolator are mesh data; the stored files
  // stay for the next load of the same mesh.
  if (FieldDepository != nullptr) {
    FieldDepository->Clear(3);
    FieldDepository->Clear(11);
    delete FieldDepository;
    FieldDepository = nullptr;
  }
  // The results-file module owns the mesh, the header arrays and the tables
  // read with them; its release clears them all. A borrowed mesh is only
  // forgotten first, so that the release finds nothing of the lender's.
  if (FieldBorrowed) fld_record_drop();
  FieldBorrowed = false;
  free_field_regions();
  free_solver_data();
  std::memset(a_arr, 0, sizeof a_arr);
  std::memset(FieldMeshUuid, 0, sizeof FieldMeshUuid);
  CellStatistics = SCellStatistics{};
  FlowFileType = -1;
}

void release_field() {
  release_results_part();
  release_mesh_part();
}

void advanced_field_reset() {
  release_field();
  std::memset(LoadPath, 0, sizeof LoadPath);
  std::memset(v_int_arr, 0, sizeof v_int_arr);
  std::memset(v_flt_arr, 0, sizeof v_flt_arr);
  OutputNames[0] = u"output.tif";
  OutputNames[1] = u"output.txt";
  OutputNames[2] = u"error.txt";
  OutputBmpPath.clear();
  FieldTimeAxisLabel = "Conv. F.";
}
