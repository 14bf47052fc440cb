// Surface parameters of host faces: bringing (u, v) points back across the
// seam of a periodic surface, at a pole, and into the face's parameter box,
// before they are interpolated or checked. The face geometry, the
// anatomizer and the ray intersector share these.
//
// A face's surface data (SFaceInfo::surfaceData): values 0, 1 the start and
// end of the u period (the u domain when u is not periodic), 2, 3 the same
// for v; 4, 5 the side codes (u start, u end, v start, v end), 13741 for a
// pole; 6, 7 the u direction codes and 8, 9 the v ones, 13746 marking a
// periodic direction; 10 the counts of u and v direction codes in use.
#pragma once

#include "common/geometry/c_geometry_triangles.h"

// True when u (v) is periodic on the face's surface.
bool IsPeriodicU(const SFaceInfo& face);
bool IsPeriodicV(const SFaceInfo& face);

// Brings a triangle's three (u, v) points together across a periodic seam
// and gives points on a pole the mean of the other two points.
void UnwrapTriangle(const SFaceInfo& face, double uv[3][2]);
// The seam rule alone for two points, without the span test.
void UnwrapSegment(const SFaceInfo& face, double uv[2][2]);
// Folds a sphere's (u, v) that left its range over the pole.
void FoldSphereParameters(const SFaceInfo& face, double uv[2]);
// True when (u, v) lies in the face's parameter box (1e-10 of the range
// tolerance); a periodic parameter always counts as inside and is wrapped
// back into the box when wrap is 1.
bool IsInParameterBox(const SFaceInfo& face, double uv[2], int wrap);
// True when the axis is the normal of a 2D project's plane.
bool is_symmetry_axis(int axis);
