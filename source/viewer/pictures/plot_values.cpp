#include "viewer/pictures/plot_values.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"

namespace {
// Cell values next to walls may be taken from the wall interpolation.
constexpr int32_t kWallInterpolation = 1;
}  // namespace

bool brick_bounds_at(const double p[3], double bounds[6]) {
  SPointLookup lookup{};
  if (find_brick_by_point(p, &lookup) == nullptr) return false;
  for (int i = 0; i < 6; ++i) bounds[i] = lookup.bounds[i];
  return true;
}

bool fluid_value_at(const double p[3], double* value) {
  if (CurrentParameter == nullptr || value == nullptr) return false;
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  if (cv == nullptr || cv->id < 0 || cv->is_solid()) return false;
  LONG id = -1;
  SPointParameter param;
  if (CurrentParameter->GetID(&id) != S_OK || !find_set_parameter(id, true, &param)) return false;
  double out[3] = {};
  if (!interpolate_points_in_cell(cv->brick, cv, nullptr, p, 1, out, EVAL_PARAM, &param, 0, kWallInterpolation)) {
    return false;
  }
  *value = param.vector ? std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) : out[0];
  return std::isfinite(*value);
}

std::string current_parameter_name() {
  if (CurrentParameter == nullptr) return {};
  BSTR name = nullptr;
  if (CurrentParameter->GetName(&name) != S_OK || name == nullptr) return {};
  const std::string text = qv::to_utf8(qv::from_utf16(std::u16string_view(name, SysStringLen(name))));
  SysFreeString(name);
  return text;
}

std::string text_output_path() { return qv::to_posix_path(qv::from_utf16(OutputNames[1])); }
