// The diffusive flux of the fluid a-faces whose cells' centres lie off the
// line along the face's axis (cut cells beside a wall that crosses the grid
// at a slant or bends), for the momentum and the heat variable alike. See
// c_cut_face_diffusion.cpp.
#pragma once

#include <cstdint>

// Adds to the momentum right-hand sides (Us slots 1..3, forces) of the
// fluid cells the difference between the n-point and the two-point viscous
// flux of every such face, at the cells' present velocities. Faces of
// rotating subdomains are left out (their rows hold the frame's velocity).
void add_cut_face_viscous_corrections();

// The same for the implicit right-hand sides (Us) of variable v, a heat or
// mixture variable that the cells solve with their diffusion coefficient
// of v: every such face, rotating subdomains included.
void add_cut_face_diffusion_corrections(int32_t v);

// Forgets the stencils, which are made once per mesh (MeshEpoch and the
// fluid face set).
void release_cut_face_stencils();
