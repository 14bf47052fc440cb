// Near-wall turbulence profiles of the wall functions: the turbulent energy
// and its dissipation in wall units as functions of the wall distance y+.
// Fits of the universal law of the wall; the wall functions and the
// developed duct profiles of inlets use them.
#pragma once

// k+ (y+): polynomials below 10 and 60, 1 / sqrt(0.09) from 60 on.
double wall_k_plus(double yPlus);
// eps+ (y+): polynomials below 10 and 60, 2.5 / y+ from 60 on.
double wall_eps_plus(double yPlus);
