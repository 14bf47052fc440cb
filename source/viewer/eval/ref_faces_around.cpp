// The model faces near a point (see ref_faces_around.h).
#include "viewer/eval/ref_faces_around.h"

#include <set>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/ref_face_cells.h"

// Turns a point into the list of model faces around it. The point is brought into the base grid
// and located in a brick, the reference faces of that brick and its adjacent bricks are gathered
// into one set, and the set is copied into an array made through this pointer.
ref_faces_array_fn RefFacesArrayCreate = SafeArrayCreateVector;

namespace {

const char kModule[] = "source/viewer/ref_faces_around";

// Adds to what is already found, so calls for several bricks share one set and a face met twice is
// kept once.
void gather(const BRICK* brick, std::set<int32_t>* found) {
  if (brick == nullptr || brick->cv == nullptr || RefFacesData.items == nullptr) return;
  for (int32_t c = 0; c < get_cv_count(brick, 2); ++c) {
    const CV& cv = brick->cv[c];
    for (int f = 0; cv.fw != nullptr && f < cv.n_fw; ++f) {
      const FACE_W* wf = cv.fw[f];
      if (wf == nullptr || wf->fid < 0 || wf->fid >= RefFacesData.count) continue;
      const SRefFacesData& r = RefFacesData.items[wf->fid];
      for (int32_t i = 0; r.ind != nullptr && i < r.n; ++i) found->insert(r.ind[i]);
    }
  }
}

int32_t faces_around(const double* point, VARIANT* indexes) {
  double p[3];
  // A point beyond the base grid moves to its border: with planes from 0 to 10, 12 becomes 10.
  for (int a = 0; a < 3; ++a) {
    const double lo = BasePlanes[a][0], hi = BasePlanes[a][nBase[a]];
    p[a] = point[a] < lo ? lo : (point[a] > hi ? hi : point[a]);
  }
  const BRICK* brick = find_brick_by_point(p, nullptr);
  if (brick == nullptr) return 0;
  std::set<int32_t> found;
  gather(brick, &found);
  // One point asks of one cell's list: it is made for that cell alone
  // unless the lists are at hand, not fetched for every cell.
  std::vector<BRICK*> adjacent;
  if (CBrickNeighbours::GetOne(brick->cell, &adjacent) == 1)
    for (auto b = adjacent.rbegin(); b != adjacent.rend(); ++b) gather(*b, &found);
  if (found.empty()) return 1;
  SAFEARRAY* array = RefFacesArrayCreate(VT_I4, 0, static_cast<ULONG>(found.size()));
  // Without an array the caller's VARIANT stays as it was.
  if (array == nullptr) return 0;
  LONG i = 0;
  // The set iterates in ascending order, which gives the array its order.
  for (int32_t index : found) {
    SafeArrayPutElement(array, &i, &index);
    ++i;
  }
  // The array passes to the caller, who must destroy it; the VARIANT's earlier content is
  // overwritten without being released.
  indexes->vt = VT_ARRAY | VT_I4;
  indexes->parray = array;
  return 1;
}

}  // namespace

QV_EXPORT int32_t GetRefFacesIndexesAroundPoint(const double* point, int32_t face, VARIANT* indexes) {
  // Without a mesh the search must not start, since it reads the base planes first.
  if (face == -1 || point == nullptr || indexes == nullptr || BaseBricks == nullptr) return 0;
  try {
    return faces_around(point, indexes);
  } catch (...) {
    slv_printf("Error in GetRefFacesIndexesAroundPoint() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}
