// The wall-layer kernels of real-wall faces as the boundary numerics and
// the boundary-layer pass call them: the initial layer record of a face,
// the per-step outer-flow values of its wall row, the step distance at a
// streamline start and one integration step of the march. The outer flow
// of a face is the state of its fluid cell.
#pragma once

#include <cstdint>

struct FACE_W;
struct SWallLayerStep;

// The start state of a face (nine surface parameters); mode 0 without a
// start condition (the shear from the squared momentum), other modes from
// the face's outer velocity. U gets the outer speed, dT the temperature
// difference (0). 0 without a fluid cell.
int init_wall_layer_record(const FACE_W* face, int32_t mode, double* U, double* dT, double record[9]);
// Writes the outer-flow values of the face's wall row: slots 0 (speed
// along the wall relative to it), 1 (temperature), 6-8 (flow vector along
// the wall), 11 (pressure) and 12 (density).
void update_wall_layer_row(const FACE_W* face, const double centre[3]);
// Binds the kernels above, the streamline start and the march step into
// the boundary numerics' and the flow numerics' service tables.
void bind_wall_layer_services();
