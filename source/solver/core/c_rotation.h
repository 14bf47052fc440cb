// Pieces of the rotating-frame treatment of the momentum equations: the
// per-cell weight that says how far the fluid of a cell follows the frame
// of its rotating subdomain, and the divergence of face mass fluxes that
// the step's diagnostics of the frame momentum use.
#pragma once

#include <cstdint>

#include "solver/core/c_paged_array.h"

struct CV;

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
// inflow n.M of its w-faces with the cell's old momentum.
void calc_face_flux_divergence(const CPagedArray* f, CPagedArray* out);
