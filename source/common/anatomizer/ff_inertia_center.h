// Inertia centres of cut cells. Each w-face of a brick with two or more
// cvs is replaced by a plane with the w-face's normal, placed so that the
// brick-side areas on its two sides match the a-face areas of its cvs; the
// volumes and first moments these planes cut off give every partial cv its
// volume and centroid, written into the mesh's partial-cv arrays (four
// doubles per cv: volume, centre x, y, z). Implausible results fall back to
// simpler estimates. Runs after every BCF-TP collection of the topology
// builder.
#pragma once

#include <cstdint>

// Inputs, set by the topology builder before the computation and freed by
// it: per fid the w-face's side area A(w) (the brick-side area on its cv1
// side, 0 for faces on brick sides), and the precomputed volumes of the cvs
// of bricks whose w-faces pass through corrected crossings, in brick order.
extern double* fw_side_area;
extern double* cv_precomputed_volume;
extern int32_t n_cv_precomputed_volume;

// The number of leaf bricks visited, 0 on failure (a failed allocation, a
// brick out of numbering order or a failed cut).
int32_t compute_inertia_centres();
void free_partial_cv_data();

// Finds the plane with normal m (pointing into the part to be measured)
// whose measured part holds `target` of the box's six side areas. The box
// is {xmin, xmax, ymin, ymax, zmin, zmax}; the plane point is written
// relative to the box's low corner.
void place_plane_in_box(const double box[6], double target, const double m[3], double point[3]);

// The part m.(x - p) >= 0 of the box [0, s] (p relative to the low corner).
struct SCutPart {
  double moments[3];
  double volume;
  int32_t corner_count;
  int32_t vertex_count;
  double corner_sums[3];
  double vertex_sums[3];
};
// Volume and first moments of the part, with the brick corners inside it
// and the plane's crossings with the brick edges; 0 when the plane leaves
// neither corners nor crossings.
int cut_volume(const double s[3], const double p[3], const double m[3], SCutPart* out);
