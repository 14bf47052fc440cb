// The results library's wall data; see c_bl_data.h.
#include "viewer/load/c_bl_data.h"

#include <cstring>

#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/cv_interpolator.h"

// Supplies the depository with two wall items, the triangles and the per-face values, by plugging
// local hooks into the common runtime's builders. A static object registers both kinds and the
// geometry source while the library loads, and the depository reaches the compute, write, read and
// clear functions through that table. WallLayerArrays must be bound to the loaded boundary-layer
// table before wall values are computed or wall velocities are read. Both builds report through
// FieldProgress.
CProgress FieldProgress(0.0, 1.0);
SWallLayerArrays WallLayerArrays;

namespace {

IGeometryDB* field_faces_database() {
  IGeometryDB* database = nullptr;
  int32_t reserved = 0;
  if (FieldProject == nullptr || FAILED(FieldProject->GetGeometryDatabase(&database, &reserved))) return nullptr;
  return database;
}

// Hands the reporter's answer back to the build loop, which is how a cancel reaches it. The total
// is ignored because Push has already set the range being stepped through.
int32_t grid_step(int32_t done, int32_t) { return FieldProgress.Step(done); }

void report(double f) { ProgressAt(FieldProgress.Current(), f); }

int compute_triangles(SDepositKey*) { return ComputeWallTriangles(nullptr); }
int write_triangles(CFldFile* f, SDepositKey*) { return SaveWallTriangles(f->file); }
int read_triangles(CFldFile* f, SDepositKey*) { return LoadWallTriangles(f->file); }
void clear_triangles(SDepositKey*) { FreeWallTriangles(); }
int compute_values(SDepositKey*) { return ComputeWallValues(nullptr); }
int write_values(CFldFile* f, SDepositKey*) { return SaveWallValues(f->file); }
int read_values(CFldFile* f, SDepositKey*) { return LoadWallValues(f->file); }
void clear_values(SDepositKey*) { FreeWallValues(); }

// kind, compute, write, read, clear, accept, suffix, tied to the mesh, version
const SDepositKind kWallKinds[] = {
    {3, compute_triangles, write_triangles, read_triangles, clear_triangles, nullptr, L".wall_tr", 1, 1},
    {6, compute_values, write_values, read_values, clear_values, nullptr, L".wall_ph", 0, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

// The constructor runs during static initialisation, so the kinds are registered without an
// explicit call. The row with kind -1 ends the table.
struct SBindWallKinds {
  SBindWallKinds() {
    WallGeometrySource = field_faces_database;
    RegisterDepositKinds(kWallKinds);
  }
};
SBindWallKinds BindWallKinds;

// An array of the results counts only when it has an entry for every wall face.
const double* per_wall_face(const double* array) {
  // One count covers the four arrays, so they are accepted or refused together: 900 entries
  // against 1000 wall faces refuses them. An accepted array can be indexed with any wall face
  // number below Face_frw.count.
  return WallLayerArrays.count == Face_frw.count ? array : nullptr;
}

}  // namespace

// Copies pointers, not numbers, so it must run again after the table is reloaded or freed, or the
// arrays would point at released memory. The initialiser is positional and must follow the member
// order of SWallLayerArrays.
void bind_wall_layer_arrays() {
  const SBoundaryLayerTable& t = BoundaryLayerTable;
  WallLayerArrays = SWallLayerArrays{t.count, t.bl_thick, t.sigma, t.bl_t_thick, t.v_wall};
}

// Wall 5 starts at double 15. The index is widened to 64 bits before the multiplication, so a
// large wall number cannot overflow it.
const double* loaded_wall_velocity(int32_t w) {
  const double* velocity = per_wall_face(WallLayerArrays.velocity);
  return velocity != nullptr && w >= 0 && w < WallLayerArrays.count ? velocity + 3 * int64_t{w} : nullptr;
}

void loaded_face_wall_velocity(const FACE_W* face, double out[3]) {
  const double* w = loaded_wall_velocity(face_wall_number(face));
  for (int k = 0; k < 3; ++k) out[k] = w != nullptr ? w[k] : 0.0;
}

void ProgressAt(CProgress::Range* range, double f) {
  if (range == nullptr) return;
  // A range from 0.5 to 0.9 with f = 0.25 gives 0.6.
  range->value = range->start + (range->end - range->start) * f;
  FieldProgress.Report(range->value);
}

bool WallTrianglesMissing() {
  // Triangle lists belong to the cells of one mesh, so lists kept from another mesh must go before
  // the index is tested for presence.
  if (std::memcmp(BLData.meshGuid, FieldMeshUuid, sizeof BLData.meshGuid) != 0) BLData.Free();
  return BLData.cellTriangles.index == nullptr;
}

namespace {

// The brick neighbourhood lists of the loaded field (reached through the
// depository) serve the merge of the wall lists for one build.
class CWallNeighboursForBuild {
 public:
  // The hook is a global of the common runtime; the destructor puts the held one back on each way
  // out of the build, early returns included.
  CWallNeighboursForBuild() : m_held(WallNeighbourBricks) { WallNeighbourBricks = ListedNeighbourBricks; }
  ~CWallNeighboursForBuild() { WallNeighbourBricks = m_held; }
  CWallNeighboursForBuild(const CWallNeighboursForBuild&) = delete;
  CWallNeighboursForBuild& operator=(const CWallNeighboursForBuild&) = delete;

 private:
  wall_neighbour_fn m_held;
};

}  // namespace

int ComputeWallTriangles(void*) {
  const CWallNeighboursForBuild neighbours;
  FreeWallTriangles();
  report(0.0);
  report(0.2);
  // A failed collection drops the whole store, so that partial lists are not later taken for
  // finished ones by WallTrianglesMissing.
  if (!CollectWallTrianglesIntoStore(I_arr[i_slot::kNoMeshTriangles] == 1)) {
    BLData.Free();
    return 0;
  }
  report(0.4);
  // A cancel leaves the nested range open until the reporter is reset.
  FieldProgress.Push(0.5, 0, BLData.nTriangles);
  if (!AssignWallTriangles(grid_step)) return 0;
  FieldProgress.Pop();
  report(0.95);
  report(1.0);
  return 1;
}

int ComputeWallValues(void*) {
  // The records of a wall face spread to the cvs around its own through
  // the fluid cache of the control-volume interpolator; without it the
  // values cannot be built.
  const cv_interpolator* fluid = cv_cache_fluid();
  // Assigned on each call, so a hook left by an earlier build does not survive once the cache is
  // gone or invalid.
  WallRowNeighbours = fluid != nullptr && !fluid->invalid ? cv_interp_neighbour_numbers : nullptr;
  report(0.0);
  FieldProgress.Push(0.6, 0, Face_frw.count);
  const int built = CreateWallValuesWith(AddWallFaceValues, grid_step);
  if (!built) return 0;
  FieldProgress.Pop();
  report(1.0);
  return 1;
}

bool AddWallFaceValues(int32_t i) {
  const FACE_W* face = Face_frw.faces[i];
  // A face without an object, or on a brick that the lists do not accept, gets no record and still
  // counts as success, so the build goes on.
  if (face == nullptr || !BrickListsFreeWall(face->get_brick())) return true;
  const double* thickness = per_wall_face(WallLayerArrays.thickness);
  const double* sigma = per_wall_face(WallLayerArrays.sigma);
  const double* velocity = per_wall_face(WallLayerArrays.velocity);
  const double* thermal = per_wall_face(WallLayerArrays.thermalThickness);
  SWallRecord* wall = WallFaceRecord(i);
  if (wall == nullptr) return false;
  // Sigma and thickness are taken as a pair: with one of them absent both are stored as zero. The
  // velocity is independent and keeps the zeros of the initialiser when its array is absent.
  const bool layer = thickness != nullptr && sigma != nullptr;
  *wall = SWallRecord{layer ? float(sigma[i]) : 0.0f, layer ? float(thickness[i]) : 0.0f, {0, 0, 0}, 1};
  if (velocity != nullptr)
    for (int k = 0; k < 3; ++k) wall->w[k] = float(velocity[3 * i + k]);
  const CV* second = face->r_cv;
  double Tw = 0.0;
  // The thermal record is optional: it needs the thermal array, a second control volume with a
  // valid id and a wall temperature. Lacking one of these, the face keeps the wall record written
  // above and the result is still true.
  if (thermal == nullptr || second == nullptr || second->id < 0 || !UbData.GetWallT(face, 1, &Tw)) return true;
  SThermalRecord* record = ThermalFaceRecord(i);
  if (record == nullptr) return false;
  *record = SThermalRecord{wall->a, float(thermal[i]), float(Tw), 1};
  return true;
}

QV_EXPORT int32_t set_Progress_CB(CProgress::Callback callback, intptr_t user) {
  FieldProgress.SetCallback(callback, user);
  return 1;
}
