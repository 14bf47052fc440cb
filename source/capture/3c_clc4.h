// Base-mesh planes and the base cell array: the first stage of a capture
// run reads each axis's control planes from the project, places the base
// mesh lines between them, shifts the interior lines by a tiny
// axis-specific fraction and creates the base brick array of the mesh core.
#pragma once

#include <cstdint>

// Line shift factors of the interior lines (pi, e and ln 10 times 1e-4).
inline constexpr double BASE_LINE_SHIFT[3] = {0.0003141592653589793, 0.00027182818284590454,
                                              0.0002302585092994046};

// Reads the planes of x, y and z and places the lines (nBase is updated to
// the placed counts). 1 on success, 0 when an axis cannot be placed.
int read_base_mesh_planes();
// read_base_mesh_planes, then the base planes and the zero-filled base
// brick array of the mesh core. 1 on success, 0 otherwise.
int build_base_cell_array();

// Moves lines 1 .. count-1 forward by `factor` times the width of the cell
// before each (already moved) line; the first and last lines stay.
void shift_interior_lines(double* lines, int32_t count, double factor);

// A wall that lies on a nominal grid line would, after the shift, sit a
// shift's width beside the line, and on its fluid side that leaves a
// sliver of fluid cells a few ten-thousandths of a cell thick. Each
// interior line (1 .. count-1) within twice its shift of model faces
// across `axis` that all lie in one plane and whose bodies all lie on one
// side is moved, by its shift, onto the bodies' side of that plane: the
// cells there become wholly solid and the fluid cell beside keeps its
// whole width. `nominal` holds the lines before the shift; the triangles
// are nine doubles each, their vertices counter-clockwise seen from
// outside their body. A line that would pass a neighbour stays.
void keep_lines_off_wall_planes(double* lines, const double* nominal, int32_t count, const double* triangles,
                                int32_t triangleCount, int axis);
// keep_lines_off_wall_planes on the base planes of each axis. The capture
// calls it only when the solids do not conduct heat: a conducting solid's
// cut cells are control volumes as well, and the line moved into it would
// leave the sliver on the solid side instead.
void keep_base_lines_off_wall_planes(const double* triangles, int32_t triangleCount);

// Solid intervals along an axis-parallel ray from the host's hits (nine
// doubles each, QV_RAY_HIT_DOUBLES): the entry and exit coordinates along
// `axis`, ascending, without repeats, strictly alternating from an entry,
// limited to the base mesh in pairs, and with an end that lies exactly on
// a coordinate-stack line moved a tiny step to the outside of its
// interval. A hit whose flags are not a finite number, or that is neither
// an entry nor an exit, is not valid. `out` has room for n coordinates;
// returns the number written.
int32_t form_ray_intervals(const double* hits, int32_t n, int axis, double* out);
