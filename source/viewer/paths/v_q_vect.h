// The heat-flux vectors of the solid control volumes of a loaded results
// file: once per load, after the blocks are read, every solid volume that
// carries a heat-conduction temperature gets a vector from the temperature
// differences across its a-faces and the heat fluxes of its wall faces.
// The vectors live in Heat_flux_U (three doubles, x y z in W/m^2, per
// solid volume id), which the heat-flux parameters read.
//
// The field's own data meet this module as follows:
//   - the indexed volumes are the solid cvs with an id; Heat_flux_U has
//     room for ids 0 .. the largest (block 142 of the file is kept when it
//     has exactly that size, and replaced otherwise);
//   - the temperature of a solid volume is its stored value 0;
//   - the two wall heat-flux arrays are those of the solver's face
//     fluxes: the contact (solid-solid) faces' values through the ss face
//     list, one per face or one per side, and the solid walls' values
//     through the srw face list. Both are fluxes along the face normal,
//     as the solver's own vectors take them.
#pragma once

#include <cstdint>

struct CV;

// Fills Heat_flux_U for every indexed solid volume; a volume whose sum
// fails gets the zero vector. Nothing without indexed volumes; on an
// exhausted allocator Heat_flux_U stays null.
void ControlVolumeHeatFlux();

// The vector of one volume into `out`: 1 when computed, 0 (out zero) for a
// volume that is not solid, has no faces that count, or meets a face whose
// conductance is zero.
int32_t CvHeatFlux(const CV* cv, double out[3]);

// The number of indexed volumes (ids 0 .. n - 1) of the loaded mesh.
int32_t heat_flux_volume_count();
