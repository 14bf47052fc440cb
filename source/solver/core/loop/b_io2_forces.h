// The force distribution that a results file carries in its section block
// (104) and that the solver lends the results library with its field: the
// total force and moment of the fluid on the real walls, the force on the
// walls of each base-cell layer along x, and the flow area of each x line.
//
// The force on a wall face is the one the library's wall-loads table gives
// it, F = -(p n - t) S, with p the static pressure of the face's fluid cell
// (as the cell keeps it), t the wall shear along the cell's velocity and S
// the face's area: the totals of both tables agree. The moment is taken
// about the origin. A face belongs to the layer whose base planes hold its
// centre (the first and the last layer take what lies beyond the mesh).
// The flow area of a line is the domain's cross-section less the area the
// solver finds blocked there; it measures none, so every line gets the
// whole cross-section, as the block's writer gives it.
#pragma once

// Fills SectionHistory's totals, layer forces and flow areas from the
// current cell states and wall shears. 1 done or no base mesh; 0 without
// memory for the arrays (they are then left as they were).
int fill_force_distribution();
