// Per-face kernels of flow openings and fans: the rate of an opening, the
// mass flux it prescribes, swirl, the choking test of inflows, the
// turbulence a condition carries in, fan rates and the mean dynamic
// pressure of pressure openings. The caller evaluates the condition's
// parameters at the face; w is the face weight (reference direction v .
// face normal) times the face area.
#pragma once

#include <cstdint>

// Gas constant of the choking test, J/(mol K).
inline constexpr double OPENING_GAS_CONSTANT = 8.3144;

// The flow of a condition over its total area (a flux); 0 when the area is
// not positive. `multiplier` is parameter 1036 times the condition's
// factor, applied only when the parameter is present.
double opening_rate(double flow, bool has_multiplier, double multiplier, double total_area);

// Direction given as a vector d: d scaled so that its component along v is
// q (zero when d is normal to v).
void scale_along(const double d[3], const double v[3], double q, double out[3]);

// Direction normal to the face: the swirl t plus the normal part. Flow and
// volume rates: t + (q - w (t . v)) v; velocity and Mach rates (w = 1):
// t + (q - t . v) v.
void add_normal_part(const double t[3], const double v[3], double q, double w, double out[3]);

// Swirl about the condition's axis at the cylindrical point `cyl` (see
// to_cylindrical_coords): v_radial along the radius, omega times radius
// along the tangent, turned by the 3x3 matrix. Returns the pointer past it.
const double* calc_swirl_velocity(int32_t axis_type, double omega, double v_radial,
                                  const double cyl[6], const double* matrix, double out[3]);

// The size of an opening with a fully developed inflow profile: the duct
// size D handed to the profile and its flow area S. A round opening gives
// its diameter lengths[0] and S = pi/4 D^2; a rectangular one with sides
// lengths[0], lengths[1] the hydraulic diameter 2ab/(a+b) (0 without
// sides) and S = 0.78539815 D^2; in a two-dimensional run S = D (a flow
// per unit width).
struct SDuctSize {
  double D;
  double S;
};
SDuctSize developed_profile_size(const double lengths[2], bool rectangular, bool two_dimensional);

// The fully developed profile at distance y from the opening's axis for
// the mean mass flux G (kg/(m^2 s)) of density rho and viscosity mu: a
// channel in a two-dimensional run, else a pipe, smooth walls. The axial
// velocity V, the turbulent energy k and the dissipation eps; all 0 for a
// duct without size.
struct SDevelopedFlow {
  double V, k, eps;
};
SDevelopedFlow calc_fully_developed_profile(const SDuctSize& size, bool two_dimensional, double y, double rho,
                                            double G, double mu);

// Ideal-gas sound speed sqrt(gamma R T / M), gamma = Cp / (Cp - R/M); 0
// when Cp does not exceed R/M or M is not positive (no real gamma).
double ideal_sound_speed(double Cp, double molar_mass, double T);

// An inflow chokes when |mass flux| / (rho c) exceeds 0.99; never with c = 0.
bool inflow_chokes(const double mass_flux[3], double rho, double c);

// Turbulence a condition carries in. Mode 200: k = 1.5e-4 I^2 U^2 from the
// intensity I (percent) and eps = Cmu^0.75 k^1.5 / L; U the speed of the
// state, else the region's reference velocity, else 1. A length of 0 or
// less carries no turbulence in (k = eps = 0). Other modes take k and eps
// as given.
struct SConditionTurbulence {
  int32_t mode;
  double intensity;  // 201
  double length;     // 202
  double k;          // 203
  double eps;        // 204
};
void condition_turbulence(const SConditionTurbulence& t, double speed, double ref_velocity,
                          double Cmu, double* k, double* eps);

// Rate of a fan face from the cell's mass flux component along v (divided
// by `density`, 1 for ordinary fans): |m.v w / density| on the first side,
// its negative on the other; +-1 when no flow passes.
double fan_rate(bool first_side, double m_dot_v, double w, double density);

// Mass flux of a fan face: with a given direction d, d scaled so that its
// component along v is rate / area (area 1 for the first side; 0 on a fan
// without area gives zero); otherwise rate times v.
void fan_mass_flux(bool direction_given, const double d[3], const double v[3], double rate,
                   double area, double out[3]);

// Mean dynamic pressure of the pressure openings 200 and 201 (outside the
// compressible mode), collected over one period of iterations.
struct SPressureOpeningSums {
  double weighted;  // sum of |m|^2 / (2 rho) w
  double weight;    // sum of w
  double mean;      // the last mean dynamic pressure
};
void pressure_opening_add(int32_t subtype, SPressureOpeningSums& sums, const double m[3],
                          double rho, const double v[3], double w);
// Stores the mean when weights were collected; 201 in a rotating region
// drops it when the weight per total area is below 0.3.
void pressure_opening_close(int32_t subtype, SPressureOpeningSums& sums, bool rotating,
                            double total_area);
// Slot 0 of a pressure opening of given pressure p.
double pressure_opening_pressure(int32_t subtype, double p, double m_dot_v, double mean);

// Density an opening uses when its region is flagged compressible outside
// the compressible mode (subtypes 1-3 and 101-103), kept per face in
// `stored` (0 = none yet). `fresh` is the density from the opening's
// pressure and temperature (inflows) or the cell's density (outflows);
// `speed` the prescribed speed of subtype 3 and 103.
struct SDensityMemory {
  int32_t subtype;
  int32_t iteration;
  int32_t skip_iteration;  // the main loop's iteration without recomputation
  double cell_rho;
  double cell_mass_flux;   // |rho u| of the cell
  double speed;
  double fresh;
};
double remembered_density(const SDensityMemory& in, double* stored);

// Iterations between the flow sums of compressible pressure openings:
// ceil(2 M (N / V)^(1/3)), M the largest base cell count per axis, V their
// product, N the mesh's cell count; at least 1.
int32_t pressure_opening_period(const int32_t base_counts[3], int64_t cells);

// Normalises fractions by their sum (when non-zero) and sets the last to 1
// minus the others.
void normalise_fractions(double* y, int32_t n);

// Forms an inflow's face state at pressure p through `form`, which writes
// the state and answers its mass flux, density and ideal-gas sound speed.
// With the choking test on (compressible-flagged regions outside the
// compressible mode) a choked state is formed once more at the choking
// pressure, and only once. Returns 1 when that second state was formed.
struct SInflowForm {
  void* context;
  void (*form)(void* context, double p, double mass_flux[3], double* rho, double* sound);
};
int32_t form_inflow_state(const SInflowForm& f, bool choking_test, double p, double p_choke);

// ---- openings on the faces of the mesh ----
struct CV;
struct FACE_W;
class CBoundaryCondition;

// One face's view of a condition entry: the face, its fluid cell (cv1),
// the entry's value record (reference direction v first), the face centre
// in the condition's cylindrical coordinates and the face weight
// w = (v . n) A.
struct SFaceEntry {
  const FACE_W* face;
  const CV* cell;
  double* values;
  int32_t count;
  double point[8];
  double w;
};

// Area-weighted mean of the cell pressure over the face and its neighbour
// faces (neighbours add rho_ref g . centre of their cell); the face's own
// cell pressure when the weights sum to 0.
double calc_face_mean_pressure(const FACE_W* face);

// The face state of a flow opening (subtypes 0-3, 100-103, 200-202) and
// its code: 3, or 30 for subtypes 1-3 and 101-103 in the compressible
// mode; 4 for pressure openings, or 111 in the compressible mode while the
// opening passes its completed flow (the code is also written into the
// per-face code array then). An inflow whose condition asks for the fully
// developed profile passes the condition's factor times rho V along v,
// with the profile's turbulence. In the hypersonic mode an inflow (at its
// given pressure and temperature) and a pressure opening take the
// real-air state: slot 4 rho, slot 5 rho e, the species rho y_i and the
// region's six real-air slots (mu, T, Cp, Pr, gamma, M) as the library
// gives them; a Mach rate uses its sound speed and code 111 the energy
// density p / (gamma - 1). Returns 1 when served; 0 with the state
// untouched when the real-air library gives no state (logged once, and
// the calculation is asked to stop).
int32_t opening_face_values(CBoundaryCondition& bc, const SFaceEntry& e, double* value, int8_t* wtype);

// The face state of a fan face (entry kind 10) and its code: 5, or 50 for
// an internal fan (type 2). The side marker of the entry (its fourth
// double) chooses the side: 1.0 the first, where the fan's inlet state
// and its flow |(m . v) w| (1 without flow) enter; any other the second,
// with the cell's initial state and the flow reversed; a direction given
// as a vector carries the flow, on the second side over the fan's area.
// Returns 0 (state untouched) for an entry without a side marker.
class CFan;
int32_t fan_face_values(CFan& fan, const SFaceEntry& e, double* value, int8_t* wtype);

// Whether the w-face is a rim face of a fully developed inflow in a
// two-dimensional task: one face that stands for the opening and the wall
// beside it, tilted between the two (the profile keeps its cell's bounds
// and lays its speed at the middle of the opening's part). A rim face of a
// three-dimensional opening lies on a curved or tilted wall whose distance
// from the cell its brick does not give; it is not one of these.
struct FACE_W;
bool developed_inflow_rim_face(const FACE_W* face);

// Whether the w-face belongs to an inflow condition (mass or volume flow,
// velocity or Mach number entering) whose fully developed profile is on.
// The pressure of such a developed flow falls along the duct at its own
// steady rate, so the cell's pressure is not the face's.
bool developed_inflow_face(const FACE_W* face);

// The velocity along an opening face that its condition imposes (bound as
// the flow service opening_tangential_velocity); zero unless said below.
// A boundary condition (it takes precedence over a fan): for a pressure
// opening (200-202) in a rotating region whose velocity is not given in
// the rotating frame, the frame velocity at the cell centre (the absolute
// rest seen from the frame, as calc_Urot gives it). A fan whose side gives
// no direction vector: the side's swirl (118, 119 on the first side, 120,
// 121 on the second; angular and radial velocity about the fan's axis) at
// the face centre, or at the brick centre in a rotating region, where the
// frame velocity there is added unless the fan's velocity is in the frame.
void fan_face_velocity(const FACE_W* face, double out[3]);

// Forgets which failures were reported (a new run, tests).
void opening_reports_reset();

// Fills the run's fan table (v_fan_table) from the project's fan
// conditions, their curves and the fan entries of the face-condition map:
// each fan face joins its fan on the side its entry marks. An empty table
// without fans. Returns 1.
int build_fan_table();
