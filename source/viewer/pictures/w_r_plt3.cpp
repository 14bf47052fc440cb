/*
 * Samples the current parameter at evenly spaced points between two given ends, writes distance,
 * position and value as a text table, and plots value against distance from that file.
 * PointOnSegment supplies both the position and the distance of each row. The table must be closed
 * before PlotColumnsFromFile reads it. The vector helpers at the end keep no state and are not
 * used by the plot itself.
 */
#include "viewer/pictures/w_r_plt3.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/services/c_solver_log.h"
#include "viewer/pictures/gb.h"
#include "viewer/pictures/plot_values.h"

namespace {

constexpr const char* kSource = "source/viewer/w_r_plt3";

// Outlives the call because the settings point into it; the next line plot overwrites it.
std::string caption;

void write_header(FILE* file, const double* x0, const double* x1) {
  std::fprintf(file, "# %s\n", picture_product_title().c_str());
  std::fprintf(file, "# Plot along line X0 - X1\n");
  std::fprintf(file, "#\n");
  std::fprintf(file, "# X0=(%g, %g, %g)  X1=(%g, %g, %g)\n", x0[0], x0[1], x0[2], x1[0], x1[1], x1[2]);
  std::fprintf(file, "#\n");
  std::fprintf(file, "# FILE:%s\n", picture_file_title().c_str());
  std::fprintf(file, "#\n");
  std::fprintf(file, "#  %-12s   %-12s   %-12s  %-12s   %-12s\n", "L", "X", "Y", "Z", current_parameter_name().c_str());
  std::fprintf(file, "#\n");
}

}  // namespace

int32_t PlotAlongLine(PictureSettings& s, const double x0[3], const double x1[3], int32_t n) {
  // Has to come before the header, which reads both points, and before the division by n.
  if (n < 1 || n > LINE_PLOT_MAX_SAMPLES || x0 == nullptr || x1 == nullptr) {
    slv_printf("ERROR: %s(%d): a line plot takes 1 to %d samples, not %d\n", kSource, __LINE__, LINE_PLOT_MAX_SAMPLES, n);
    return 0;
  }
  const std::string path = text_output_path();
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: %s(%d): Can't open %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  write_header(file, x0, x1);
  const double share = 1.0 / n;
  SPlotRows table{5, {}};
  // Both ends are included, so n = 4 gives a share of 0.25 and five points, at t = 0, 0.25, 0.5,
  // 0.75 and 1. Points without a fluid value leave no row.
  for (int32_t i = 0; i <= n; ++i) {
    double p[3];
    const double d = PointOnSegment(x0, x1, i * share, p);
    double value = 0;
    if (fluid_value_at(p, &value)) table.Add({d, p[0], p[1], p[2], value});
  }
  const bool written = write_plot_rows(file, table);
  // fclose is evaluated first, so a failed write still closes the file.
  if (std::fclose(file) != 0 || !written) return 0;
  s.x_title = "L";
  std::snprintf(s.plot_title, sizeof s.plot_title, "%s", current_parameter_name().c_str());
  char text[200];
  std::snprintf(text, sizeof text, "X0=(%g, %g, %g)  X1=(%g, %g, %g)", x0[0], x0[1], x0[2], x1[0], x1[1], x1[2]);
  caption = text;
  s.plot_caption = caption.c_str();
  int32_t selection[PLOT_CURVES] = {};
  // Column 4 is the value; column 0, the distance, is the abscissa passed below.
  selection[4] = 1;
  return PlotColumnsFromFile(s, path, 0, selection);
}

// From (0,0,0) to (0,3,4), t = 0.5 gives the point (0,1.5,2) and 2.5. t may lie outside 0 to 1:
// -0.5 gives -2.5, so the sign tells the side of X0.
double PointOnSegment(const double x0[3], const double x1[3], double t, double p[3]) {
  double d[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = (x1[i] - x0[i]) * t + x0[i];
    d[i] = p[i] - x0[i];
  }
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return t <= 0 ? -length : length;
}

void VecOp(const double* a, char op, const double* b, int32_t n, double* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return;
  if (op == '*') {
    // Computed in full before `out` is written, so `out` may be one of the operands. This branch
    // ignores n and needs three components in each array.
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int i = 0; i < 3; ++i) out[i] = c[i];
  } else if (op == '+') {
    for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
  } else if (op == '-') {
    for (int32_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
  }
}

// (3,4) returns 5 and becomes (0.6,0.8). A zero vector is left as it is and returns 0, the same
// answer as for a null pointer, so callers can test the result before using the direction.
double VecNormalize(double* v, int32_t n) {
  if (v == nullptr) return 0;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += v[i] * v[i];
  const double length = std::sqrt(sum);
  if (length > 0)
    for (int32_t i = 0; i < n; ++i) v[i] /= length;
  return length;
}

double SquareRoot(double x) { return std::sqrt(x); }
