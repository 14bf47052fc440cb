// The Godunov-type face flux of compressible runs: the two states on the
// sides of a face are resolved as a decaying discontinuity by a linearised
// (acoustic) Riemann solution, and the flux of mass, momentum, energy and
// the transported quantities is formed from the resolved state, less the
// diffusive part. Interior faces reconstruct their two states with limited
// slopes first (MUSCL). Called once per face and step by the compressible
// stage (c_compress) and by the opening fluxes of the results (c_flowu).
//
// Compressible state vector: [0] internal energy per volume rho e, [1..3]
// momentum, [4] density, [5] the heat variable, then the further values;
// the mixture components start at the subdomain's first_species slot.
// Boundary states of the types 3, 4, 30, 31 and 40 carry the pressure in
// slot 0 instead of rho e.
#pragma once

#include <cstdint>

struct CV;

// Flux types: the face kind that decides the reference state, the
// reference normal speed and the row of the resolution table.
inline constexpr int COMP_FLUX_WALL = 0;         // a cell against its own mirror image
inline constexpr int COMP_FLUX_MASS_INLET = 3;   // given mass flux density
inline constexpr int COMP_FLUX_PRESSURE = 4;     // given pressure
inline constexpr int COMP_FLUX_FAN = 5;
inline constexpr int COMP_FLUX_INTERIOR = 11;
inline constexpr int COMP_FLUX_VELOCITY = 30;    // given normal velocity
inline constexpr int COMP_FLUX_MASS_OUTLET = 31;
inline constexpr int COMP_FLUX_STATIC_PRESSURE = 40;
inline constexpr int COMP_FLUX_INTERIOR_B = 111;

// Longest state vector a face flux handles (values plus the appended
// normal velocity of the reconstruction, with the hypersonic entries).
inline constexpr int COMP_MAX_VARS = 48;

// Set by the compressible stage around its boundary calls: no diffusive
// part is subtracted while it is non-zero.
extern int32_t CompBoundaryCall;

// The face flux F (N + m entries, m the hypersonic entries of the face's
// subdomain) of the states UL, UR with normal velocities uL, uR across the
// unit normal n (from L to R). q: the face gradients of the diffusive part
// (may be null: none); S1, S2: the two sides' slopes whose mean goes to avg
// (both may be null, avg then untouched). cvL or cvR may be absent.
// Returns F.
double* Disint_comp(const CV* cvL, const CV* cvR, const double n[3], const double* q, const double* UL,
                    const double* UR, const double* S1, const double* S2, int N, double uL, double uR, int type,
                    double* avg, double* F);

// The flux of the a-face between cvL (low) and cvR (high) along `axis`
// from the reconstructed face states; avg receives the mean limited slope
// of each slot. A missing cell is the mirror image of the other. 1.
int Disint_comp_axis(const CV* cvL, const CV* cvR, int axis, double* avg, double* F);

// Values per face of the gradient kernels: [rho e, the three face-averaged
// velocity components, rho].
inline constexpr int COMP_GRAD_VARS = 5;

struct FACE_A;

// The gradient vector of a cell that face_grad_comp differences: rho e,
// the velocity (the depository arrays' where they are held, else the
// cell's own), rho; relative to the rotating frame when asked and the
// cell's subdomain rotates.
void comp_grad_vector(const CV* cv, bool relative, double X[COMP_GRAD_VARS]);
// Face-normal differences (R - L)/delta of the gradient vector of the
// face's two cells into g1 and g2 (g2 relative to the rotating frame in a
// rotating subdomain); with `with_slopes`, g3 = the mean of the two sides'
// limited slopes. nvar values each (at most COMP_GRAD_VARS).
void face_grad_comp(const FACE_A* face, int nvar, int with_slopes, double* g1, double* g2, double* g3);
// g1 = g2 = the mean of the two sides' limited slopes along `axis` (the
// arithmetic mean of each side's list in a strain-rate dependent medium);
// g2 relative to the rotating frame in a rotating subdomain.
void face_slopes_comp(const FACE_A* face, int nvar, int axis, double* g1, double* g2);

// The upwinded mass and heat-variable fluxes at an opening with the normal
// velocities u_in of the inner state and u_out of the outer one: from Uin
// when u_in + u_out > 0, else from Uout.
void upwind_flux_at_opening(const double* Uin, const double* Uout, double u_in, double u_out, double* mass,
                            double* heat);

// The sound speed of a compressible state (rho e in slot 0).
double comp_sound_speed(const double* state, const double* species, const double* real_air);
