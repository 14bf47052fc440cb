// Routines of the implicit momentum solve and the pressure update: the
// matrix of the smooth initial pressure and the open fractions of a cell's
// brick sides.
#pragma once

#include <cstdint>

struct CV;

// For each side (x-, x+, y-, y+, z-, z+): the cell's a-face area on that
// side over the brick's side area.
void open_area_fractions(const CV* cell, double out[6]);

// Builds structure B and MatB (when absent) with the pressure Laplacian of
// the initial pressure: S/d per a-face, A sum |n_j|/D_j per opening whose
// set-up code is 4, 5, 11 or 111 (with its pressure into rhs), the
// diagonal at least the sum of the other magnitudes; cells of compressible
// subdomains and of subdomains whose exclude flag is set get unit rows.
// 1, or 0 when structure B or MatB cannot be made.
int build_init_pressure_matrix(const int32_t* exclude_flags);

// True for the set-up codes of openings that fix the pressure level.
bool is_pressure_fixing_setup(int32_t code);
