// The solver's flow-parameter evaluators: one function per catalogue
// parameter, each taking a query point and returning a double, 0 where the
// parameter is not defined at the place. Vector evaluators also fill the
// query point's `vector` and `value` and return 1 when they did, else 0.
//
// Families: kinematic and coordinate values (fpar_kinematic.cpp),
// thermodynamic, turbulence and mixture values (fpar_thermo.cpp), wall,
// boundary-layer and mesh-information values (fpar_wall.cpp), and the
// integrands of surface and volume goals (fpar_slots.cpp).
#pragma once

#include <cstdint>

#include "common/flowpar/v_calc_params.h"

struct CV;
struct SUBDOMAIN;

// ---- kinematic and coordinates ----
double fpar_VelVector(SFpInfo* p);
double fpar_Vel(SFpInfo* p);
double fpar_Vx(SFpInfo* p);
double fpar_Vy(SFpInfo* p);
double fpar_Vz(SFpInfo* p);
double fpar_VelRRFVector(SFpInfo* p);
double fpar_VelRRF(SFpInfo* p);
double fpar_VxRRF(SFpInfo* p);
double fpar_VyRRF(SFpInfo* p);
double fpar_VzRRF(SFpInfo* p);
double fpar_nVel(SFpInfo* p);
double fpar_tVel(SFpInfo* p);
double fpar_Vaxial(SFpInfo* p);
double fpar_Vradial(SFpInfo* p);
double fpar_Vcircular(SFpInfo* p);
double fpar_VcircularRRF(SFpInfo* p);
double fpar_OmegaR(SFpInfo* p);
double fpar_dX(SFpInfo* p);
double fpar_dY(SFpInfo* p);
double fpar_dZ(SFpInfo* p);
double fpar_cPhi(SFpInfo* p);
double fpar_cR(SFpInfo* p);
double fpar_sThe(SFpInfo* p);
double fpar_sR(SFpInfo* p);
double fpar_zero(SFpInfo* p);

// The frame velocity Omega (a x r_perp) of a region's axis at a point.
void region_frame_velocity(const SUBDOMAIN* sd, double omega, const double x[3], double out[3]);

// ---- thermodynamic, turbulence, mixture ----
double fpar_P(SFpInfo* p);
double fpar_P0(SFpInfo* p);
double fpar_Pdyn(SFpInfo* p);
double fpar_T(SFpInfo* p);
double fpar_Ts(SFpInfo* p);
double fpar_Rho(SFpInfo* p);
double fpar_T0(SFpInfo* p);
double fpar_Rho0(SFpInfo* p);
double fpar_Enth(SFpInfo* p);
double fpar_TotEnth(SFpInfo* p);
double fpar_CpCv(SFpInfo* p);
double fpar_Mmix(SFpInfo* p);
double fpar_Sound(SFpInfo* p);
double fpar_Mach(SFpInfo* p);
double fpar_SupV(SFpInfo* p);
double fpar_HC(SFpInfo* p);
double fpar_LamV(SFpInfo* p);
double fpar_Pr(SFpInfo* p);
double fpar_Fmju(SFpInfo* p);
double fpar_T_visc(SFpInfo* p);
double fpar_K(SFpInfo* p);
double fpar_E(SFpInfo* p);
double fpar_Tturb(SFpInfo* p);
double fpar_Lturb(SFpInfo* p);
double fpar_mt(SFpInfo* p);
double fpar_Tu(SFpInfo* p);
double fpar_HFvVector(SFpInfo* p);
double fpar_HFv(SFpInfo* p);
double fpar_XHF(SFpInfo* p);
double fpar_YHF(SFpInfo* p);
double fpar_ZHF(SFpInfo* p);
double fpar_MassFraction(SFpInfo* p);
double fpar_VolumeFraction(SFpInfo* p);
double fpar_Cond_MC(SFpInfo* p);
double fpar_Cond_MFR(SFpInfo* p);
double fpar_Cond_Lim(SFpInfo* p);
double fpar_RelHum(SFpInfo* p);
double fpar_VapMFR(SFpInfo* p);
double fpar_VapVFR(SFpInfo* p);
double fpar_VapP(SFpInfo* p);

// Centrifugal energy a Omega^2 |r_perp|^2 / 2 of a rotating region at x.
double calc_centrifugal_energy(const CV* cv, const double x[3], double a);
// 1 when the run settings or any region switch cavitation on.
int32_t any_cavitation_region();
extern int32_t CavitationRunSwitch;

// ---- wall, boundary layer, mesh information ----
double fpar_Cf(SFpInfo* p);
double fpar_St(SFpInfo* p);
double fpar_Hf(SFpInfo* p);
double fpar_Tref_int(SFpInfo* p);
double fpar_Tau(SFpInfo* p);
double fpar_q(SFpInfo* p);
double fpar_MassFlux(SFpInfo* p);
double wall_shear_vector(SFpInfo* p);
double fpar_TauX(SFpInfo* p);
double fpar_TauY(SFpInfo* p);
double fpar_TauZ(SFpInfo* p);
double fpar_Fd_x(SFpInfo* p);
double fpar_Fd_y(SFpInfo* p);
double fpar_Fd_z(SFpInfo* p);
double fpar_R_out(SFpInfo* p);
double fpar_R_J(SFpInfo* p);
double fpar_ue(SFpInfo* p);
double fpar_pTau(SFpInfo* p);
double fpar_pq(SFpInfo* p);
double fpar_delta_T(SFpInfo* p);
double fpar_Sigma_FE(SFpInfo* p);
double fpar_Tw(SFpInfo* p);
double fpar_q_dis(SFpInfo* p);
double fpar_delta(SFpInfo* p);
double fpar_teta(SFpInfo* p);
double fpar_rdelta(SFpInfo* p);
double fpar_rdelta_T(SFpInfo* p);
double fpar_Sigma(SFpInfo* p);
double fpar_Sigma_T(SFpInfo* p);
double fpar_Tw_arr(SFpInfo* p);
double fpar_gs(SFpInfo* p);
double fpar_CurvMin(SFpInfo* p);
double fpar_CurvMax(SFpInfo* p);
double fpar_CurvMaxVX(SFpInfo* p);
double fpar_CurvMaxVY(SFpInfo* p);
double fpar_CurvMaxVZ(SFpInfo* p);
double fpar_BC(SFpInfo* p);
double fpar_wd(SFpInfo* p);
double fpar_VBid(SFpInfo* p);
double fpar_RI(SFpInfo* p);
double fpar_L1abs(SFpInfo* p);
double fpar_L1sign(SFpInfo* p);
double fpar_lev(SFpInfo* p);
double fpar_SlvRefCrit(SFpInfo* p);
double fpar_HC2(SFpInfo* p);

// ---- integrands ----
double fint_mass(SFpInfo* p);
double fint_fluid_volume(SFpInfo* p);
double fint_solid_volume(SFpInfo* p);
double fint_mass_flow(SFpInfo* p);
double fint_mass_flux(SFpInfo* p);
double fint_volume_flow(SFpInfo* p);
double fint_species_mass_flow(SFpInfo* p);
double fint_species_volume_flow(SFpInfo* p);
double fint_mass_flow_in(SFpInfo* p);
double fint_volume_flow_in(SFpInfo* p);
double fint_species_mass_flow_in(SFpInfo* p);
double fint_heat_flow(SFpInfo* p);
double fint_heat_flow_pos(SFpInfo* p);
double fint_heat_flow_neg(SFpInfo* p);
double fint_wall_heat_pos(SFpInfo* p);
double fint_wall_heat_neg(SFpInfo* p);
double fint_R_out_power(SFpInfo* p);
double fint_R_J_power(SFpInfo* p);
double fint_heat_flux_vector(SFpInfo* p);
double fint_heat_flow_vector(SFpInfo* p);
double fint_area_vector(SFpInfo* p);
double fint_pressure_force(SFpInfo* p);
double fint_friction_force(SFpInfo* p);
double fint_total_force(SFpInfo* p);
double fint_one(SFpInfo* p);
// The slot table's entry for the solid temperature.
double fpar_Usolid(SFpInfo* p);
