// The condition scan's services to the boundary values: the fully
// developed velocity and turbulence profile of a straight duct.
#pragma once

#include <cstdint>

// Duct kinds: a plane channel, or a round pipe for any other value.
inline constexpr int32_t kDuctChannel = 0;
// The mode that forces the laminar profile.
inline constexpr int32_t kDuctForceLaminar = -1;

// The developed profile at distance y from the centre plane or axis of a
// duct of size h (channel height or pipe diameter) and cross-section S
// (pipes), wall roughness ks and flow rate Q (mass flow per unit width of
// a channel, mass flow of a pipe): the axial velocity V, the turbulent
// energy k, the dissipation eps and whether the flow is turbulent. Laminar
// up to Re = 3000. Writes nothing when h is 0.
void DuctFlowProfile(int32_t kind, double mu, double rho, double h, double S, double ks, double Q, double y,
                     int32_t mode, double* V, double* k, double* eps, int32_t* turbulent);
