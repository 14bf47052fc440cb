// The explicit step of compressible runs: every fluid cell is advanced
// from U into Us by one finite-volume update with the acoustic Godunov
// fluxes of its faces (c_compress_flux), the boundary fluxes of its
// w-faces by condition code, wall friction and wall heat flux, the volume,
// rotation and turbulence sources, a per-cell limit of the local time step
// and the physical limits on the new state. Partial cells whose pressure
// collapses against a large neighbour are refilled from it
// (spatial_filter). Called once per step by the per-step driver in place
// of the momentum and pressure stages.
#pragma once

#include <cstdint>

#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_paged_array.h"

struct CV;

// Conv (b_alloc_free.h): per fluid cell [0] the viscous dissipation over
// the viscosity (strain invariant S2), [1] the diffusion of the kinetic
// energy; made by the per-step driver (here when absent).
// Per fluid wall face (slot in Face_fw), per axis: the wall stress vector.
extern double* Conv_fw[3];

// alpha_frw and BL_source_frw (b_alloc_free.h): the wall coefficients of
// the real walls; null arrays: no coefficient.

// Cells refilled by spatial_filter during the run (its message is written
// for the first one only).
extern int32_t SpatialFilterCount;

// Partial cells whose new momentum the kinetic-energy filter scaled down
// (the driver logs the count).
extern int32_t FilteredPartialCells;

// After the implicit momentum solve: the turbulence values of turbulent
// cells kept within their bounds, and the new momentum of every partial
// cell scaled down where its kinetic energy would exceed what its energy
// allows. 1.
int filter_partial_cell_momentum();

// The velocity derivatives of every fluid cell from its a-faces, as
// face-normal differences (calc_velocity_gradients) or limited slopes
// (calc_velocity_slopes): S2 into Conv[0], the viscosity of strain-rate
// dependent media, (unless freezing) the wall stress of its wall faces, and
// the diffusion of the kinetic energy into Conv[1]. 1, or 0 when the work
// arrays cannot be had.
int calc_velocity_gradients();
int calc_velocity_slopes();

// Advances every fluid cell; 1, or 0 when the state check rejects a cell
// (the step is then abandoned).
int compressible_step();
// Refills a partial cell whose pressure fell below a tenth of that of a
// large-face neighbour from that neighbour, in their new values; 0.
int spatial_filter(CV* cell);

// Clears the module state and frees what it made (tests).
void compress_reset();
