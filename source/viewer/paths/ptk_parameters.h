// The particle values: the quantities recorded along a particle path and
// shown or written afterwards (position, velocity, temperature, diameter,
// density, Reynolds number, mass, time and length of the particle). They
// form a small catalogue of the flow-parameter record form whose
// evaluators read a particle state instead of a query point.
//
// The static catalogue holds fifteen rows and an end row. InitParamsList
// makes the exported list, a heap copy of it (sixteen records, the last
// with a null evaluator and zero fields), which get_PTK_PARAMETERS hands
// out; it is null before the first build. The integrators evaluate rows
// by list index and look rows up by parameter id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"

struct CV;
struct PS_PARAM_ENTRY;

// Positions in a particle state (twelve doubles).
enum : int32_t {
  PS_STATE_VX = 0,       // velocity, 3 values, m/s
  PS_STATE_T = 3,        // temperature, K
  PS_STATE_D = 4,        // diameter, m
  PS_STATE_RHO = 5,      // material density, kg/m^3
  PS_STATE_POROUS = 6,   // porous factor of the point (1 outside porous media)
  PS_STATE_X = 7,        // position, 3 values, m
  PS_STATE_TIME = 10,    // s
  PS_STATE_LENGTH = 11,  // m
  PS_STATE_SIZE = 12
};

// Positions in the flow values at a point.
enum : int32_t { PTK_FLOW_MASS_FLUX = 1, PTK_FLOW_RHO = 4 };

// An evaluator: the flow values at the point (may be null for rows that do
// not read them), the particle state and the point's control volume.
using PTK_EVALUATOR = double (*)(const double* flow, const double* state, const CV* cv);

struct PTK_PARAMETER {
  const wchar_t* name;
  const wchar_t* shortName;
  PTK_EVALUATOR eval;
  int32_t unitKind;  // quantity part of the unit code
  int32_t id;        // flow-parameter id; 199 for a value without its own
  uint32_t flags;    // PTK_F_LOCAL_FRAME: a component in the current coordinate system
  const wchar_t* guid;
  int32_t index;
  int32_t number;    // index + 100
};

inline constexpr uint32_t PTK_F_LOCAL_FRAME = 0x200;
inline constexpr int32_t PTK_ROWS = 15;       // rows before the end row
inline constexpr int32_t PTK_NO_OWN_ID = 199;

extern "C" {
// The exported list, or null before InitParamsList first built it.
QV_EXPORT const PTK_PARAMETER* get_PTK_PARAMETERS();
}

// The value of row `index` of the exported list; 0 without a list or for
// an index outside it.
double EvaluateParticleValue(const double* flow, const double* state, const CV* cv, int32_t index);
// EvaluateParticleValue of each entry's row into out[0..count), a
// recorded point's values: all 0 where the point has no flow values.
void EvaluateParticleValues(const double* flow, const double* state, const CV* cv, const PS_PARAM_ENTRY* entries,
                            size_t count, double* out);
// The row of the first catalogue record with the id, -1 when none (the
// walk stops at the end row).
int32_t FindParticleValueIndex(int32_t id);
// That catalogue record, or null.
const PTK_PARAMETER* FindParticleValue(int32_t id);
// Catalogue row `index` (0 .. PTK_ROWS - 1), or null outside them.
const PTK_PARAMETER* ParticleValueRow(int32_t index);

// Rebuilds the exported list (InitParamsList); false when memory ran out,
// the list then being null.
bool build_particle_value_list();
// Frees the exported list (library unload, tests).
void free_particle_value_list();
