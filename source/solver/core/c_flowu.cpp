// Boundary fluxes for results and fan sums. See c_flowu.h.
#include "solver/core/c_flowu.h"

int32_t FlowU_stride = 2;
int32_t FlowU_srw_stride = 1;

void store_flowu_row(double* rows, int32_t index, double slot0, double slot1) {
  if (rows == nullptr || index < 0 || FlowU_stride < 2) return;
  rows[static_cast<int64_t>(index) * FlowU_stride] = slot0;
  rows[static_cast<int64_t>(index) * FlowU_stride + 1] = slot1;
}
