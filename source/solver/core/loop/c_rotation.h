// Pieces of the rotating-frame treatment of the momentum equations: the
// per-cell weight that says how far the fluid of a cell follows the frame
// of its rotating subdomain, the rotation momentum source (the convection
// of the frame momentum U_W = rho [W x r] and its Coriolis part, scaled by
// the weight), and the divergence of face mass fluxes that the frame
// momentum alone would produce.
//
// The source and the divergence are found by putting U_W into the old
// momentum of every rotating cell and running the ordinary face numerics;
// the cells' momenta, the a-faces' cases and the spreading faces' weights
// are put back bit for bit afterwards, also when a step fails.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_paged_array.h"

struct CV;
struct FACE_W;

// The reference term of the momentum, one per-cell array per component,
// that the rotation source is measured against: the convection of the
// cells' own momentum plus, in rotating cells, its Coriolis term
// V (2 omega a x M). The rotating form of the convolutions fills it. Empty
// when nothing has filled it.
extern CPagedArray RotationReferenceConv[3];

// In [0, 1]: 1 when the fluid is at rest in the absolute frame (the
// momentum across the axis M is the frame momentum U_W), 0 when it moves
// with the frame, a smooth fall between d = |U_W|/3 and 2|U_W|/3, d being
// |M - U_W| across the axis.
double calc_weight_WR(const CV* cell, const double U_W[3], const double M[3]);

// Fills weight[i] for every fluid cell (0 outside rotating subdomains); a
// non-Newtonian rotating subdomain takes its volume-weighted mean. Logs the
// range of every rotating subdomain.
void update_weight_WR(double* weight);

// out[i] = net outflow of cell i: the a-face fluxes f (per fluid a-face,
// positive from the low to the high cell) times their areas, less the
// inflow n.M of its w-faces with the cell's old momentum (across a ring
// piece that of the absolute momentum: opening_normal_momentum).
void calc_face_flux_divergence(const double* f, double* out);

// conv[k][h] (added to) = the convection of momentum component k out of
// every cell h of a rotating subdomain: the convective flux assembly of
// each a-face with the cells' old momenta, leaving the low cell and
// entering the high one, less A (n.M) M_k / rho of every w-face. A ring
// piece takes the absolute momentum's n.M (opening_normal_momentum) as its
// flux, and with `own` (the cells' own momenta while the frame momentum
// stands in as M) that of the cell's own momentum. 1.
int calc_rotation_conv(CPagedArray conv[3], const CPagedArray* own = nullptr);

// RotationReferenceConv (allocated afresh, zero outside rotating
// subdomains) = the convection of the cells' own old momenta with the
// a-face cases of the step, the rotating form of the convolutions, plus
// the Coriolis term the rows keep of them, V (omega a x M) (their blocks'
// V (2 omega a x M) less what add_frame_field_terms gives back). 1, or 0
// (nothing kept) when memory runs short.
int calc_rotation_reference_conv();
void free_rotation_reference_conv();

// source[k][j] = (conv_k(U_W) - reference[k][j] + V (omega a x U_W)_k)
// weight[j] for every cell j of a rotating subdomain, 0 elsewhere; the
// a-face cases are prepared afresh from Mf for the frame momentum. 1, or 0
// when the work storage cannot be had or the preparation fails (source
// then untouched).
int calc_rotation_source(const double* weight, const CPagedArray reference[3], CPagedArray source[3]);

// out[k][j] (added to, for the cells of rotating subdomains) = what the
// momentum rows take of the frame momentum U_W standing in for the cells'
// momenta M: its convection by the step's a-face fluxes with the rows'
// stencils and by the water crossing the ring pieces, its viscous terms
// (a-faces' diffusion, ring pieces' shear, its exact flux through the
// other w-faces), plus half the blocks' Coriolis term, V (omega a x M), of
// the cells' own momenta.
// On the right of the rows this turns their frame terms into those of the
// absolute momentum M - U_W: convection, viscous terms and
// V omega a x (M - U_W), the last with the centrifugal force
// V rho omega^2 r at the cell's centre that weight 1 gives. Water at rest
// in the tank's frame (M = U_W, weight 1) is then a steady state of every
// cell, cut cells beside the rings too, whatever the face numerics make of
// the rigid frame field, and water turning with the frame keeps its terms
// where the faces take the rigid field exactly. 1, or 0 when the work
// storage cannot be had (out then untouched).
int add_frame_field_terms(CPagedArray out[3]);

// The rotation source into Cr_dV with weight_WR and the reference
// convective term, and the frame field's terms added to it
// (add_frame_field_terms), for the momentum rows of rotating subdomains. 1, or 0
// (logged) when an input is missing or the source cannot be computed.
int calc_Cr_dV();

// div_Mf_WR_BGR and div_Mf_WR (allocated at first use) = the divergence of
// the background and the full face fluxes of the frame momentum, computed
// into face_flux (one double per fluid a-face); logs the largest of each.
// 1, or 0 when memory runs short or the a-face preparation fails.
int check_div_Mf_WR(double* face_flux);

// The pressure-in-rotating-frame flag of the face's first condition.
int face_condition_flag(const FACE_W* w);
