/*
 * Keeps the probe's settings, which arrive one at a time as a mode number with an untyped pointer,
 * and derives length measures from the base mesh planes. set_mode_and_params passes each call to
 * set_mode, which writes into the shared ProbeSettings. Modes 2 and 8 clear the plane, so origin,
 * normal and direction have to be sent after them. The two held parameters are counted references,
 * which probe_settings_reset gives back.
 */
#include "viewer/eval/probe_settings.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/results/c_depository.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "platform/win/wtext.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

SProbeSettings ProbeSettings;
SMeshMeasures MeshMeasures;

namespace {

const char kModule[] = "source/viewer/probe_settings";
constexpr double kToleranceFactor = 1.1920928955078125e-07;

void widen(const void* params, double out[3]) {
  const auto* v = static_cast<const float*>(params);
  for (int k = 0; k < 3; ++k) out[k] = v[k];
}

void clear_plane(bool with_step) {
  for (int k = 0; k < 3; ++k) ProbeSettings.origin[k] = ProbeSettings.normal[k] = ProbeSettings.direction[k] = 0.0;
  if (with_step) ProbeSettings.grid_step = 0.0;
}

// Replaces a held parameter by the one a GUID text names (none when the
// text is null or names no parameter); a found parameter gets its values
// over the field prepared.
void hold_parameter(CVisualizationParameter** held, const void* params) {
  CVisualizationParameter* found = nullptr;
  if (params != nullptr && VisParams != nullptr) {
    const std::wstring text = qv::from_utf16(static_cast<const char16_t*>(params));
    found = VisParams->Lookup(text, false);
  }
  // The new reference is taken before the old one is released, so naming the parameter already
  // held cannot drop its last reference.
  if (found != nullptr) found->AddRef();
  if (*held != nullptr) (*held)->Release();
  *held = found;
  if (found != nullptr && FieldDepository != nullptr) FieldDepository->GetResult(9, found);
}

// Modes that read their value ignore a call without one. The parameter
// modes take a null text as "no parameter".
bool reads_value(int32_t mode) {
  // A mode whose case in set_mode dereferences params must be listed here, or a null pointer
  // reaches the cast.
  switch (mode) {
    case 1: case 4: case 5: case 6: case 7: case 10: case 11: return true;
    default: return false;
  }
}

void set_mode(int32_t mode, void* params) {
  SProbeSettings& s = ProbeSettings;
  if (reads_value(mode) && params == nullptr) return;
  switch (mode) {
    case 1: s.mode1_value = *static_cast<const int32_t*>(params); break;
    // Mode 2 also zeroes the grid step, so mode 4 has to follow it; mode 8 keeps the step.
    case 2: s.kind = 1, clear_plane(true); break;
    case 3: case 9: s.kind = 0; break;
    case 4: s.grid_step = *static_cast<const float*>(params); break;
    case 5: widen(params, s.normal); break;
    case 6: {
      widen(params, s.direction);
      const double square = s.direction[0] * s.direction[0] + s.direction[1] * s.direction[1] + s.direction[2] * s.direction[2];
      // A direction shorter than about 1.5e-8 is stored as it came, which avoids dividing by zero.
      // (3, 0, 4) has square 25 and becomes (0.6, 0, 0.8).
      if (square >= DBL_EPSILON) {
        const double length = std::sqrt(square);
        for (double& c : s.direction) c /= length;
      }
      break;
    }
    case 7: widen(params, s.origin); break;
    case 8: s.kind = 2, clear_plane(false); break;
    case 10: s.mode10_value = *static_cast<const float*>(params); break;
    case 11: s.grid_variant = *static_cast<const int32_t*>(params); break;
    case 14: hold_parameter(&s.colour, params); break;
    case 15: hold_parameter(&s.vector, params); break;
    default: break;
  }
}

}  // namespace

void compute_mesh_tolerances() {
  // The surface records of the polygon probe belong to the field before.
  vcm_release();
  // Resetting first means that an early return for an axis without planes leaves no measures of
  // the previous mesh.
  MeshMeasures = SMeshMeasures{};
  double square = 0.0;
  for (int a = 0; a < 3; ++a) {
    const int32_t n = nBase[a];
    const double* c = BasePlanes[a];
    if (c == nullptr || n < 1) return;
    square += (c[0] - c[n]) * (c[0] - c[n]);
    // n cells have n + 1 planes. The mean spacing is a valid start because the smallest gap never
    // exceeds it: planes 0, 1, 4 start at 2 and end at 1, a tolerance of about 1.19e-7.
    double smallest = (c[n] - c[0]) / n;
    for (int32_t i = 0; i < n; ++i) smallest = std::fmin(smallest, c[i + 1] - c[i]);
    MeshMeasures.tolerance[a] = smallest * kToleranceFactor;
  }
  MeshMeasures.domain_diagonal = static_cast<float>(std::sqrt(square));
}

void probe_settings_reset() {
  vcm_release();
  // Both references go back before the assignment below overwrites the pointers.
  if (ProbeSettings.colour != nullptr) ProbeSettings.colour->Release();
  if (ProbeSettings.vector != nullptr) ProbeSettings.vector->Release();
  ProbeSettings = SProbeSettings{};
}

QV_EXPORT void set_mode_and_params(int32_t mode, void* params) {
  try {
    set_mode(mode, params);
  } catch (...) {
    slv_printf("Error in set_mode_and_params() %s(%d)\n", kModule, __LINE__);
  }
}
