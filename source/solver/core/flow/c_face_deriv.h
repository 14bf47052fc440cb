// Derivatives of a cell field at an a-face along a given direction. The
// plain answer is the two-point difference of the two cells; where the line
// through their centres is not along the wanted direction (cells of
// different levels, cut cells) an n-point stencil is built from one-sided
// constrained least-squares fits, and where a thin wall of zero thickness
// passes between the cells a stencil through the wall. The solid heat-flux
// stencils call this face by face; a statistics record counts how the
// approximations came out and prints them.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "solver/core/flow/c_ls_minimization.h"

// Node room of one stencil; a side gathers at most this many minus one.
inline constexpr int FACE_DERIV_MAX_NODES = 100;
// Coefficient room: one per node, two per thin-profile wall node, the
// wall normal.
inline constexpr int FACE_DERIV_MAX_COEFFS = 3 * FACE_DERIV_MAX_NODES + 3;

// Settings of the approximations (module state; defaults as the run starts).
extern uint8_t face_deriv_npoint_flags;         // bit 0 set: n-point stencils off (default 2)
extern uint8_t face_deriv_thin_profiles;        // 1: thin-profile stencils on
extern double thin_wall_opposition_limit;       // pair normals must satisfy p.q <= limit - 1 (0.5)
extern double thin_wall_offset_factor;          // largest pair measure against the brick (0.9)
extern double thin_wall_distance_limit;         // a wall node lies between limit and 1 - limit (0.05)

// How a set of approximations came out.
struct CApproxStats {
  int32_t order_stats;       // order statistics on
  int32_t n_computed;        // approximations computed
  int32_t max_nodes;         // largest stencil
  int32_t min_nodes;         // smallest stencil
  int32_t n_first_order;
  int32_t n_second_order_a;
  int32_t n_zero_order;
  int32_t n_second_order_b;
  int32_t n_two_point;       // faces left to the two-point difference
  int32_t n_bad_input;
  int32_t n_overflow;        // stencils that ran out of node room
  int32_t n_fail;            // failures to make an n-point stencil
  int32_t n_faces;
  int32_t n_corrected;       // n-point stencils blended with the two-point one
  int32_t k_class[5];        // corrected stencils by 1 - k in steps of 0.2
  int32_t n_thin;            // thin-profile stencils

  void Init(int32_t order_flag);
  void UpdateNodes(int32_t n);
  // Counts the order of a stencil of `n` nodes at `pos` (n x 3) for the
  // derivative at `target` along `dir`, the coefficients scaled by `x`.
  void ClassifyOrder(int32_t n, const double* coeffs, const double (*pos)[3], const double target[3],
                     const double dir[3], double x);
  void Report(const char* title) const;
};

// One approximation: the request, the stencil and the shared workspace.
struct SFaceDerivParams {
  double s[3];           // wanted direction (the unit vector of the face axis)
  uint8_t n_nodes;       // cell nodes
  uint8_t n_wall_first;  // cell nodes plus simple wall points (w-faces whose temperature enters)
  uint8_t n_wall_total;  // n_wall_first plus paired wall points (a w-face seen from one cell)
  // Cell numbers, then w-face fids of the simple points, then per paired
  // point the w-face fid, its cell and the cell across the face or -1.
  int32_t nodes[FACE_DERIV_MAX_COEFFS];
  // One weight per cell and simple point, per paired point its weight and
  // its distance h from the face, then for a thin profile the wall normal.
  double coeffs[FACE_DERIV_MAX_COEFFS];
  uint8_t flags;         // bit 0: n-point stencils off
  int32_t permission;    // 1: stencils may be corrected towards the two-point one
  uint8_t thin_used;     // the stencil goes through a thin wall
  CLSWorkspace ws;
  CApproxStats* stats;   // may be null
};

// Fills `p` for a face derivative along `s`: settings' flags, permission 1.
void face_deriv_params_init(SFaceDerivParams* p, const double s[3], CApproxStats* stats);

// 1 when an n-point or thin-profile stencil was made (in `p`), 0 when the
// caller must use the two-point difference.
int approx_face_derivative(const FACE_A* face, SFaceDerivParams* p);

// The two-point stencil: cv0, cv1 with -A/d and +A/d.
void approx_two_point(const FACE_A* face, int32_t* count, int32_t* nodes, double* coeffs);

// The one-sided stencil at cv0 (side 0) or cv1 (side 1); 1 on success. On
// failure the two cells with -+1/d, 0.
int approx_one_sided(const FACE_A* face, const double s[3], int side, int32_t* count, int32_t* nodes,
                     double* coeffs, CLSWorkspace* ws, int32_t permission);

// The stencil through a thin wall between the two cells; 1 on success.
int approx_thin_profile(const FACE_A* face, SFaceDerivParams* p);

// The two inner wall faces of a cell that enclose it from opposite sides.
struct SThinWallPair {
  FACE_W* faces[2];
  double n[3];  // pair normal
  double w;     // pair measure: the wall distance across the cell
};
// 1 when `cell` has a qualifying pair (in `out`).
int find_thin_wall_pair(const CV* cell, SThinWallPair* out);

// The cell across a thin-wall node's face that the node's law reads (fluid-
// solid and contact faces only), seen from the node's cell; -1 otherwise.
int32_t cell_across_node_face(const FACE_W* f, const CV* cell);

// Scales `a` to unit length; false (a unchanged) for a zero vector.
bool normalise(double a[3]);
// Distance of a point from the plane of a w-face.
double plane_distance(const double p[3], const FACE_W* f);

// True when the w-face is not a brick-side face with a valid cell.
bool is_inner_wall_face(const FACE_W* face);
