// The exchange of flow values across the rings between rotating and
// stationary subdomains: per ring, the two sides' circumferential means
// are relaxed, the upstream side is chosen from the flow through the ring,
// and the exchanged values are taken from the upstream side (pressure from
// the downstream one) or, when the flow enters the ring from both sides,
// blended by the sides' mass flows.
//
// The mass flows through the rings' sides (the target mass flows) come
// from the face mass fluxes of the flow numerics, with that module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct SRing;
struct FACE_W;

// Most variables of a cell's vector.
inline constexpr int RING_VARIABLES = 25;

// Per Cartesian component, one double per opening face (by its slot in
// Face_fo): the exchanged momentum of the ring pieces, kept by the
// boundary tables when rings exist; null otherwise.
extern double* RingFaceMomentum[3];

// Per ring and side, the area-weighted means over the side's faces of its
// cells' distances to the faces along their normals and of the cells'
// states (slots 1..4, ring components at the cells' centres), set with the
// sides' means each step; the shear across the ring reads them.
struct SRingSideCentres {
  double distance = 0.0;
  double values[5] = {};
};
extern std::vector<std::array<SRingSideCentres, 2>> RingSideCentres;

// The mass flow of every ring's sides: TMF[k] = minus the flow out of the
// side's cells through its faces (so positive when the side takes mass),
// with the optional print-out per ring and per interface group
// (consecutive rings joining the same two subdomains). Returns the number
// of the last group, -1 without rings.
int32_t calc_ring_mass_flows();

// relax(pressure) at iteration `it`: the setting when it is not negative,
// else 0.9 up to iteration 20, 0.1 from 120, and a sine ramp between.
double ring_relax_pressure(double setting, int32_t it);

// The side the flow comes from and whether it enters from both sides.
struct SRingUpstream {
  int32_t side;     // c: 0 or 1
  int32_t special;  // s: 1 when the flow enters the ring from both sides
  const char* line; // the print-out line of this case
};
// F0, F1: the flow measure of each side; D: 1 when the ring's first face
// points along the ring normal.
SRingUpstream ring_upstream_side(double F0, double F1, int32_t D);

// Fills ring.Ring_Par from the two sides' means (side k at mean[k]) for the
// upstream side c; `blend` (a later step with flow from both sides) mixes
// the sides by their target mass flows and sets the ring's flag.
void fill_ring_par(SRing& ring, int32_t ring_index, const double mean[2][RING_VARIABLES], int32_t c, bool blend);

// Means of the two sides of the ring over its faces (means[k] for side k,
// in ring components, relaxed against the previous step's means, which
// they replace). Returns 1 when the ring's first face points along the
// ring normal, else 0.
int average_ring_sides(int32_t ring, double means[2][RING_VARIABLES]);
// Corrects the exchanged momentum along the ring normal so that the flow
// through the downstream side's faces matches the target mass flow of the
// upstream side c (less the other side's with flow from both sides).
void modify_ParRing_by_TMF(int32_t ring, int32_t c, int32_t orientation, int32_t special);
// Fills Ring_Par, the relaxed means and the special-case flags of every
// ring that has values.
void update_ParRing();
// The exchanged values at ring piece F for its cell (values: the cell's
// variable count, momentum in Cartesian form, pressure less the gravity
// potential) and the normal mass flux; 1 when F is an inlet of its cell.
// The momentum is also kept in RingFaceMomentum when those exist.
int get_ring_face_values(const FACE_W* F, double* values, double* flux);
// The velocity, relative to the frame of F's cell, that the shear across
// ring piece F acts towards: between the cell's own state and the other
// side's mean at its cells' centres, weighted by their distances to the
// face, as an interior face takes its two cells. The exchanged values come
// from the upstream side alone; across a ring without through-flow that
// side is picked by the sign of small mass flows and changes from step to
// step, and taking its mean would put the whole jump of the velocity on
// the other side's cells, turn by turn. Before the sides' means exist, the
// exchanged values.
void get_ring_face_shear_velocity(const FACE_W* F, double u[3]);
// Gives the boundary numerics the ring state of interface faces
// (BcModelKernels.ring_face_bc, ring_face_shear), once per run before the
// faces are set up.
void bind_ring_services();
