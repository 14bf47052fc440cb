// The run's fan table: the fans of the project's fan conditions with their
// characteristic curves, and per opening face the fan it belongs to and
// its side, as the fan-face operations (FanRun) read them; and the fan
// services of the flow numerics over it, which turn the curves' flows into
// the solver's flux per unit area through the fan's area on the face's side.
//
// Built once the face-condition map exists, emptied with it.
#pragma once

#include <cstdint>

#include "common/mesh/c_subdom_cmn.h"

struct FACE_W;

// One fan of the table: its type (2 for a fan of two sides) and its curve,
// pressure rise against flow, the flow a volume flow (m^3/s) when
// `volumetric`, else a mass flow (kg/s); `constant` for a curve without
// points. The points are copied.
struct SFanTableFan {
  int32_t type;
  const double* flow;
  const double* rise;
  int32_t count;
  double constant;
  int32_t volumetric;
  // A fan of two sides: its work array of kFanIntegrals doubles (owned by
  // the caller), whether it leaves value 5 (the temperature) and the
  // turbulence to the other side's flow, and its turbulence choice.
  double* integrals = nullptr;
  int32_t fixed_temperature = 0;
  int32_t fixed_turbulence = 0;
  int32_t turbulence_choice = 0;
};

// The doubles of a two-sided fan's work array: the sums of its two sides
// for the longest state a cell may have.
inline constexpr int32_t kFanIntegrals = 4 * (U_DIM_MAX + 2);

// Replaces the table with `n` fans for a mesh of `n_faces` face ids, no
// face assigned yet.
void fan_table_set(const SFanTableFan* fans, int32_t n, int32_t n_faces);
// Makes face `fid` a face of fan `fan` on side 1 or 2 and adds its area to
// that side's area. False, nothing changed, for a face or fan out of range.
bool fan_table_add_face(int32_t fid, int32_t fan, int32_t side, double area);
// Empties the table (FanRun then has no fans).
void fan_table_free();
// Refreshes what the fan-face operations read per opening, after the
// openings' fan directions (FanType_fo) were set for the step: the side
// flag (set on a fan's side 1), the flux factor (+1 when the opening's fan
// direction agrees with its side, side 1 blowing into the fluid and side 2
// drawing out of it, else -1), the opening's row of p_fo (r) and its value
// of hwn_fo (g).
void fan_table_bind_openings();
// Number of fans in the table.
int32_t fan_table_count();

// The flux per unit area (kg/(m^2 s)) the face's fan gives at the pressure
// rise dp; 0 without a fan or without area on the face's side.
double fan_table_flow_at_dp(const FACE_W* face, double dp);
// The pressure rise of the face's fan at the flux q per unit area.
double fan_table_dp_at_flow(const FACE_W* face, double q);
// d q / d dp of the face's fan where its rise is x (negative on a falling
// curve); 0 where the curve is flat or without a fan.
double fan_table_value_at(const FACE_W* face, double x);
// The averaged pressure of the fan's other side.
double fan_table_outer_pressure(const FACE_W* face);
// 1 with the averaged pressure and momentum product of the face's side for
// a fan of two sides; 0 for other fans (their faces refer to their cell).
int fan_table_reference_state(const FACE_W* face, double* pressure, double* flux);
// The scale of the face's fan side (1: curves in SI); 0 without a fan.
double fan_table_scale(const FACE_W* face);
// The part of the face cell's momentum (with the rotating frame's share)
// across the face normal, or across B's momentum for a face without one:
// what a fan face's state keeps of the cell beside |scale| B.
void fan_table_correction(const FACE_W* face, const double* B, double out[3]);

// Binds the services above into the flow services.
void bind_fan_services();
