// Inertia centres of cut cells: the plane placement that stands in for a
// w-face (a plane with the w-face's normal, placed so that the brick-side
// area on its measured side matches a target), used by the anatomizer's
// w-face centres.
#pragma once

// Finds the plane with normal m (pointing into the part to be measured)
// whose measured part holds `target` of the box's six side areas. The box
// is {xmin, xmax, ymin, ymax, zmin, zmax}; the plane point is written
// relative to the box's low corner.
void place_plane_in_box(const double box[6], double target, const double m[3], double point[3]);
