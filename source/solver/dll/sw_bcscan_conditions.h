// The boundary-condition values prepared on their faces: profile
// normalisation and flow-rate scaling, before the first iteration and at
// every iteration.
#pragma once

#include <cstdint>

class CBoundaryCondition;
struct FACE_W;

// The face's first boundary-condition entry: its record and, through
// `direction`, its first three doubles (null when it keeps none). Null
// when the face has no boundary condition.
CBoundaryCondition* face_first_condition(const FACE_W* face, const double** direction);

// Scales the profile (parameter 1036) of every condition so that it
// integrates to 1 over the condition's faces. Returns 1.
int NormaliseProfiles();
// The scale factor and target of every flow-rate condition, from the
// prescribed total against the current flux through its faces. `initial`
// is set before the first iteration. Returns 1.
int ScaleFlowRates(int32_t initial);
// Couples the two sides of every internal fan and heat exchanger: the
// links to the conditions of the device's name (made once), the mean inlet
// state imposed on the outlet, and the outlet and inlet flows relaxed
// towards the device curve's flow (0.1 of it, 0.9 of the previous value).
// With openings only the flux openings (code 3) are device faces. 1.
int CoupleDevices();
// Every Peltier device from the heat its cold side takes through its
// condition's faces and the wall temperature of its source's faces: the
// condition's cold-side temperature (parameter 401) and the source's heat
// (parameter 504). The heat is held within the device's limit. A device
// without its condition is skipped; one without its source keeps its sums.
// Returns 1.
int PlacePeltierDevices();
// Prepares the conditions' values on their faces; `initial` is 1 before
// the first iteration and 0 at every iteration. 1, or 0 when the devices
// cannot be coupled.
int CollectBoundaryConditions(int32_t initial);
