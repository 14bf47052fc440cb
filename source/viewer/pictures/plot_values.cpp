/*
 * Takes the current parameter's value at single points and prints table rows as text. A point is
 * first located in its cell, then the parameter is interpolated there. For a table, the range of
 * the last column is found first, since it sets the precision with which that column is printed.
 */
#include "viewer/pictures/plot_values.h"

#include <algorithm>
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
  // A non-finite result is stored too, so the value counts only when the answer is true.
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

int plot_value_digits(double low, double high) {
  constexpr int kLeast = 6, kMost = 15;
  const double largest = std::max(std::fabs(low), std::fabs(high));
  const double range = high - low;
  // An empty table arrives here with infinite ends and gets the least precision, as does a
  // constant column.
  if (!std::isfinite(largest) || !std::isfinite(range) || !(range > 0) || !(largest > 0)) return kLeast;
  // For 100000 to 100002 a thousandth of the range is 0.002, so the digits are 5 - (-3) + 1 = 9,
  // enough for 100000.002.
  const int digits = static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(range * 1e-3))) + 1;
  return std::clamp(digits, kLeast, kMost);
}

namespace {

bool write_cell(FILE* file, double value, int digits) {
  constexpr int kColumn = 15;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.*g", digits, value);
  // Padding adds nothing once the text has 15 characters or more; the extra blank then keeps
  // neighbouring numbers apart.
  return std::fprintf(file, "%-*s", kColumn, text) >= 0 && (n < kColumn || std::fputc(' ', file) != EOF);
}

}  // namespace

bool write_plot_rows(FILE* file, const SPlotRows& rows) {
  const size_t columns = static_cast<size_t>(rows.columns);
  // With no columns the row loop below would never advance.
  if (columns == 0) return true;
  double low = INFINITY, high = -INFINITY;
  // With three columns this visits cells 2, 5, 8 and so on; a NaN fails both comparisons and
  // leaves the range alone.
  for (size_t i = columns - 1; i < rows.cells.size(); i += columns) {
    low = std::min(low, rows.cells[i]);
    high = std::max(high, rows.cells[i]);
  }
  const int digits = plot_value_digits(low, high);
  bool ok = true;
  // Cells that do not fill a last row are not written: seven cells in three columns give two rows.
  for (size_t start = 0; start + columns <= rows.cells.size() && ok; start += columns) {
    for (size_t c = 0; c < columns && ok; ++c) ok = write_cell(file, rows.cells[start + c], c + 1 == columns ? digits : 6);
    ok = ok && std::fputc('\n', file) != EOF;
  }
  return ok;
}
