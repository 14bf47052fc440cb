// The control volume of one side of a leaf brick that a piece of a surface
// lying in the brick belongs to (goals on virtual faces, surface integrals
// over model triangles).
#pragma once

struct BRICK;
struct CV;

// On the solid side a solid cv of the brick, else a fluid one: the side's
// only cv, else the one holding `centre` when it is of that side, else the
// side's first; null when the brick has none of that side.
CV* find_side_cv_by_point(BRICK* brick, const double centre[3], bool solid);
