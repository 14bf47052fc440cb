// The boundary rows of the w-faces and the per-opening arrays that the
// boundary numerics build from the face conditions and refresh every step,
// indexed by fid (fw_U) or by the opening's slot in Face_fo (the others).
#pragma once

#include <cstdint>

// Per w-face a row of condition values: [0] pressure, [1..3] momentum.
extern double** fw_U;
// Per opening: 1 when it acts as an inlet.
extern uint8_t* InletBC;
// Per opening: the opening coefficient.
extern double* hwn_fo;
// Per opening: normal mass flux density through the face, positive inward.
extern double* Uwn_fo;
// Per opening: the mass source of the pressure correction (allocated by
// the per-step driver).
extern double* rhs_d_BC;
