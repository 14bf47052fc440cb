// The boundary fluxes the results file and the goals read: per opening the
// heat-variable and mass flux (FlowU_fo), per real wall of the fluid the
// wall heat flux and wall shear (FlowU_frw), per real wall of a solid and
// per solid-solid face the heat flux (FlowU_srw, FlowU_ss). The rows are
// FlowU_stride doubles long (FlowU_srw_stride for the solid walls).
#pragma once

#include <cstdint>

extern int32_t FlowU_stride;
extern int32_t FlowU_srw_stride;

// Stores the two leading values of row `index` of a FlowU array of the
// run-wide stride; nothing when the array is absent or its rows are shorter.
void store_flowu_row(double* rows, int32_t index, double slot0, double slot1);
