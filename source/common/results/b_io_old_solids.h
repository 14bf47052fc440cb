// The solid a-faces of a mesh converted from a results file of an older
// release, after its solid cvs are numbered: a face one of whose sides has
// no number (id < 0) while the other has one becomes a face of the
// numbered side only. The other side is cleared and no longer lists the
// face, so no heat passes through it to a cv that is not solved, and the
// face bounds the numbered cv like an insulated outer face. Faces whose
// sides are both numbered or both unnumbered are left as they are.
#pragma once

void fix_solid_face_sides();
