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
// Prepares the conditions' values on their faces; `initial` is 1 before
// the first iteration and 0 at every iteration. 1, or 0 with a log line
// when the project needs a stage this solver lacks (gravity evaluation,
// internal fans, heat exchangers, Peltier devices).
int CollectBoundaryConditions(int32_t initial);
