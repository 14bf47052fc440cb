// The face-averaged velocities of the results depository (see the header).
#include "common/results/c_face_aver.h"

#include <utility>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/runtime/qvutil_settings.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"

int32_t face_aver_state = FACE_AVER_NONE;

namespace {

const char kModule[] = "c_face_aver";
face_average_routine bound_routine = nullptr;
int32_t allocated_count = 0;

// A subdomain setting of 1 keeps its cells out of the averaging.
bool excluded(const CV* cv) { return cv->subdomain != nullptr && cv->subdomain->face_averaging == 1; }

void exchange() {
  const int32_t n = SolverCells.fluidCount < allocated_count ? SolverCells.fluidCount : allocated_count;
  for (int32_t id = 0; id < n; ++id) {
    CV* cv = SolverCells.fluid[id];
    if (cv == nullptr || cv->U == nullptr || excluded(cv)) continue;
    for (int a = 0; a < 3; ++a) std::swap(cv->U[1 + a], depository_arrays[a][id]);
  }
  face_aver_state = face_aver_state == FACE_AVER_SWAPPED ? FACE_AVER_COMPUTED : FACE_AVER_SWAPPED;
}

// Other modules free the arrays with the results' data (block 126): a
// state that outlived its arrays starts again from nothing.
void forget_freed_arrays() {
  for (const double* array : depository_arrays) {
    if (array != nullptr) continue;
    face_aver_state = FACE_AVER_NONE;
    allocated_count = 0;
    return;
  }
}

}  // namespace

void face_aver_bind_routine(face_average_routine routine) { bound_routine = routine; }

int AllocDepositoryArrays(int32_t count) {
  forget_freed_arrays();
  if (face_aver_state != FACE_AVER_NONE && count <= allocated_count) return 1;
  if (count < 0) return 0;
  // Arrays of a smaller mesh would be written past their end.
  if (face_aver_state != FACE_AVER_NONE) FreeDepositoryArrays();
  for (double*& array : depository_arrays) {
    m_free(&array);
    if (!m_alloc_array_8(static_cast<uint32_t>(count), &array, mem__c_face_aver__U_face_aver)) {
      for (double*& d : depository_arrays) m_free(&d);
      return 0;
    }
  }
  allocated_count = count;
  face_aver_state = FACE_AVER_ALLOCATED;
  return 1;
}

int ComputeFaceAveraged() {
  forget_freed_arrays();
  if (face_aver_state > FACE_AVER_ALLOCATED) return 1;
  if (!AllocDepositoryArrays(nCV)) return 0;
  if (bound_routine == nullptr) {
    slv_printf("ERROR: %s(%d): the face averaging is not available in this version of the solver\n", kModule,
               __LINE__);
    return 0;
  }
  bound_routine(0, depository_arrays);
  face_aver_state = FACE_AVER_COMPUTED;
  return 1;
}

void MarkFaceAveragedComputed() {
  // The results reader allocates the arrays (nCV each) itself.
  for (const double* array : depository_arrays)
    if (array == nullptr) return;
  if (face_aver_state == FACE_AVER_NONE) allocated_count = nCV;
  face_aver_state = FACE_AVER_COMPUTED;
}

void FreeDepositoryArrays() {
  // Freeing swapped-in arrays would leave the averages in the cells for good.
  if (face_aver_state == FACE_AVER_SWAPPED) exchange();
  for (double*& array : depository_arrays) m_free(&array);
  allocated_count = 0;
  face_aver_state = FACE_AVER_NONE;
}

void SwapFaceAveraged(int32_t mode) {
  if (SolverCells.energy != 0) return;
  forget_freed_arrays();
  if (mode == 0 || GetFaceAveraging() == 0) {
    if (face_aver_state == FACE_AVER_SWAPPED) exchange();
    return;
  }
  if (face_aver_state == FACE_AVER_SWAPPED || !ComputeFaceAveraged()) return;
  exchange();
}
