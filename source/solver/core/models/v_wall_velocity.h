// How a wall moves and how the fluid slides along it: the velocity of a
// moving wall at a face, its turning between the face and the cell beside
// it, and the sliding velocity of the wall friction law.
// The caller finds the face's real-wall condition and evaluates its
// parameters; these routines do the per-face arithmetic.
#pragma once

#include <cstdint>

struct CV;

// The moving-wall fields of a real-wall condition.
struct SMovingWall {
  int32_t velocity_mode;   // 2 = moves with the rotating frame
  int32_t moving;          // non-zero: the wall moves
  int32_t axis_source;     // 2 = axis point and direction from the entry's value record
  double axis_point[3];
  double axis_dir[3];      // unit; also the direction of translation
  int32_t absolute;        // zero: the frame velocity of a rotating region is added
};

// Velocity of the wall at `centre`. `wall` is null when the face has no
// real-wall condition; `entry_axis` the entry's six doubles (point,
// direction) or null; `speed` and `omega` the evaluated translation speed
// and angular velocity; `cell` the face's second cell (its region's frame).
void moving_wall_velocity(const SMovingWall* wall, const double* entry_axis, double speed,
                          double omega, const CV* cell, const double centre[3], double v[3]);

// The wall friction law of the run: sliding speed A (tau - tau0)^n above
// the threshold stress tau0.
struct SWallFrictionLaw {
  double A;
  double n;
  double tau0;
};

// The excess tau - tau0 of the wall stress tau in [tau0, tau_s] that solves
// tau + c (tau - tau0)^n = tau_s (0 when tau_s <= tau0). Kept as an excess
// because a stiff law puts tau within rounding of tau0 while the sliding
// speed A (tau - tau0)^n is still well above zero.
double sliding_stress_excess(double tau_s, double tau0, double c, double n);

// Sliding velocity s of the fluid along a wall moving with w: from the
// cell's momentum m, density rho, viscosity mu and distance d to the face
// of unit normal nrm. Zero at or below the threshold.
void calc_wall_friction_vector(const SWallFrictionLaw& law, const double m[3], double rho,
                               double mu, double d, const double nrm[3], const double w[3],
                               double s[3]);

// ---- walls of the mesh ----
struct FACE_W;

// Velocity of the wall at the w-face from its moving-wall condition (the
// first boundary condition of the face, when it is a real wall, 301);
// zero when none applies.
void face_wall_velocity(const FACE_W* face, double v[3]);
// The same wall's motion carried rigidly to the point `at`: its speed and
// angular velocity are those at the face, its turning is about its own
// axis (and the frame's). A translating wall moves alike everywhere; a
// turning one has at `at` the velocity that fluid turning with it has there.
void face_wall_motion_at(const FACE_W* face, const double at[3], double v[3]);
// The turning of a wall between its face and the cell beside it: the
// wall's motion carried rigidly to the cell's distance from the face (along
// the face's normal) less its velocity at the face, tangential to the
// face. A wall's stress is the slip of the cell against that motion (fluid
// turning with the wall exerts none); against the face's velocity alone it
// misses the curvature term -v/r. Zero for a translating wall.
void wall_turning_at_cell(const FACE_W* face, const CV* cell, double d[3]);
// Sliding velocity of the fluid along the face under the project's wall
// friction law (parameters 1095-1097: A, n, tau0) for a wall moving with w.
void face_wall_friction_vector(const FACE_W* face, const double w[3], double s[3]);
// Roughness (parameter 600) of a wall face: from the default wall
// condition for a face without conditions, from its first boundary
// condition when that is a real wall; `has` = 1 and `k` set only for a
// non-zero value.
void get_wall_roughness(const FACE_W* face, const double* state, int32_t* has, double* k);
