// The viscous flux of the fluid a-faces whose cells' centres lie off the
// line along the face's axis (cut cells beside a wall that crosses the grid
// at a slant or bends). See c_cut_face_viscous.cpp.
#pragma once

// Adds to the momentum right-hand sides (Us slots 1..3, forces) of the
// fluid cells the difference between the n-point and the two-point viscous
// flux of every such face, at the cells' present velocities. The stencils
// are made once per mesh (MeshEpoch and the fluid face set).
void add_cut_face_viscous_corrections();

// Forgets the stencils (a new mesh makes them again).
void release_cut_face_viscous_stencils();
