// The face-averaged velocities of the results depository: three arrays of
// one double per fluid control volume (by id), the velocity components of
// each cell averaged from its faces. They are stored with the results
// (block 126) and, while post-processing data or preview pictures are made,
// swapped into the cells' velocity values and back.
//
// The averaging itself belongs to the flow numerics, which binds it; the
// arrays are depository_arrays (b_io_2005.h). Calculation thread only.
#pragma once

#include <cstdint>

// The arrays' state.
enum : int32_t {
  FACE_AVER_NONE = -1,      // not allocated
  FACE_AVER_ALLOCATED = 0,  // allocated, not computed
  FACE_AVER_COMPUTED = 1,   // holds the averages
  FACE_AVER_SWAPPED = 2,    // exchanged with the cells' velocities
};
extern int32_t face_aver_state;

// The averaging routine: fills the three arrays (fluid cvs by id) in mode 0.
using face_average_routine = void (*)(int32_t mode, double* arrays[3]);
void face_aver_bind_routine(face_average_routine routine);

// Allocates the arrays for `count` cells once; 0 when memory runs out.
int AllocDepositoryArrays(int32_t count);
// Averages unless already done (allocating when needed); 0 when the
// arrays cannot be allocated or the averaging is not available.
int ComputeFaceAveraged();
// The arrays were read with the results: they hold the averages.
void MarkFaceAveragedComputed();
// Frees the arrays; swapped-in velocities are swapped back first.
void FreeDepositoryArrays();
// Mode 1 swaps the averages into the cells (when the user's face-averaging
// setting is on), mode 0 swaps them back. Nothing for an energy run.
void SwapFaceAveraged(int32_t mode);
