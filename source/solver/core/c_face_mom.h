// The face momentum of the fluid a-faces and the pressure correction that
// makes it divergence-free.
#pragma once

#include <cstdint>

// Per fluid a-face (FACE_A::get_index): the mass flux density through the
// face, positive from its low cell to its high cell.
extern double* Mf;
