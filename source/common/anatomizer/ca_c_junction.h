// Junctions: where three media meet along a line through a brick (two
// bodies touching inside the outside medium, say), the traces of two
// geometries meet inside a brick side. The trace of the higher geometry is
// clipped where it first meets a trace of a lower one (the lower index
// wins), the lower trace is split there, and the meeting point becomes a
// junction: a brick point inside the side, on no edge (edge -1, index 8 or
// more). The a-face walk of a side passes a junction from one connection to
// the next; the junctions of one meeting line on two sides are joined by
// inner connections (one per pair of media) that the w-face walk follows
// through the brick. The three w-faces round a meeting line close a cycle
// that the volumes of a brick cannot hold (cvs = w-faces + 1): the smallest
// of them is dropped (a face between two solids only when all are), its
// volumes keep their other faces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/anatomizer/ca_c_connect.h"
#include "common/anatomizer/ca_c_point.h"
#include "common/anatomizer/ca_list_template.h"

class CBrickAnatomizer;
struct CFaceW;

// The side code of a connection that runs inside the brick.
inline constexpr int32_t kAnatomInnerSide = 6;

inline bool point_is_junction(const ca_list<CPoint>& points, int32_t index) {
  return index >= 8 && points[index].edge < 0;
}

// Where the trace of `src` (a connection of geometry g, walked from its end
// p0 when from_p0, else from p1) first meets a brick connection of another
// geometry on the same side, away from its start and its far end.
struct SJunctionHit {
  double X[3];
  int32_t connection;    // the brick connection met
  size_t segment;        // its path segment that holds the point
  ca_vec<double> clipped;  // the walked trace from its start up to the point
};
bool junction_find(const CBrickAnatomizer& an, const CConnect& src, bool from_p0, int32_t g, SJunctionHit* hit);

// The brick point at the hit: an end of the connection met when the hit lies
// on it, else a new junction that splits the connection in two.
int32_t junction_make(CBrickAnatomizer& an, const SJunctionHit& hit);

// Area term (signed area between the path and its chord, in the side's
// plane) and middle of a connection, from its path.
void connection_path_terms(CConnect& c);

// Each connection between a junction and a crossing takes the pair of media
// of the crossing's two edge parts (its own geometry first).
void junctions_set_pairs(CBrickAnatomizer& an);

// Joins the junctions of each meeting line on two sides by inner
// connections; false when a junction finds no partner.
bool junctions_link(CBrickAnatomizer& an);

// The area vector (Newell's, over the traced paths between its points) of a
// w-face that passes through a junction; false for a face without one.
bool junction_face_area_vector(CBrickAnatomizer& an, const CFaceW& fw, double v[3]);

// Drops w-faces that pass through a junction, the smallest first (faces
// between two solids last), while
// the volumes number fewer than the w-faces plus one.
void junctions_break_cycles(CBrickAnatomizer& an);
