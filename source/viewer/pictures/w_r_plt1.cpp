/*
 * Samples the current parameter along one axis of the section plane, writes the samples as a text
 * table and plots that table. WriteZoomAxisValues has to run first, since it creates the file that
 * PlotColumnsFromFile reads and sets the third axis that the caption names. The sample spacing
 * follows the local mesh bricks, so refined regions get more rows.
 */
#include "viewer/pictures/w_r_plt1.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/services/c_solver_log.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/gb.h"
#include "viewer/pictures/plot_values.h"

namespace {

constexpr const char* kSource = "source/viewer/w_r_plt1";
constexpr const char* kAxisLetters[3] = {"X", "Y", "Z"};

// The caption names the section plane and the line's place across it.
std::string caption;

void write_header(FILE* file) {
  const std::string name = current_parameter_name();
  std::fprintf(file, "# %s\n", picture_product_title().c_str());
  std::fprintf(file, "# Plot along ZOOM axis\n");
  std::fprintf(file, "# \n");
  std::fprintf(file, "# FILE:%s\n", picture_file_title().c_str());
  std::fprintf(file, "# \n");
  std::fprintf(file, "#  %-12s   %-12s   %-12s   %-12s\n", "X", "Y", "Z", name.c_str());
  std::fprintf(file, "#\n");
}

}  // namespace

int32_t WriteZoomAxisValues(PictureSettings& s) {
  if (FlowFileType < 1) return 0;
  const int32_t a = s.plot_axis;
  // The axes 0, 1 and 2 add up to 3, so section 2 and plot axis 0 leave 1. This needs the two
  // given axes to differ.
  s.third_axis = 3 - s.section_axis - a;
  const int32_t t = s.third_axis;
  double p[3];
  p[s.section_axis] = s.section_position;
  // Starts a hundred-thousandth of the zoom range inside, so that the first lookup is not on the
  // boundary itself.
  p[a] = s.zoom_min[a] + (s.zoom_max[a] - s.zoom_min[a]) * 1e-5;
  p[t] = (s.zoom_max[t] + s.zoom_min[t]) * 0.5;
  const std::string path = text_output_path();
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: %s(%d):Can't open file %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  write_header(file);
  // The walk ends outside the mesh, where a step cannot grow the
  // coordinate any more, or after the largest table.
  double bounds[6];
  SPlotRows table{4, {}};
  // `rows` counts steps, not table rows, so stretches without a value also use up the limit.
  for (int64_t rows = 0; p[a] <= s.zoom_max[a] && rows < ZOOM_AXIS_MAX_ROWS; ++rows) {
    if (!brick_bounds_at(p, bounds)) break;
    // A tenth of the brick around the point: one from 2 to 4 gives steps of 0.2.
    const double step = 0.1 * (bounds[2 * a + 1] - bounds[2 * a]);
    double value = 0;
    // A point without a fluid value adds no row, but the walk goes on behind it.
    if (fluid_value_at(p, &value)) table.Add({p[0], p[1], p[2], value});
    const double before = p[a];
    p[a] += step;
    // Written as a negation so that a NaN coordinate ends the walk too.
    if (!(p[a] > before)) break;
  }
  const bool written = write_plot_rows(file, table);
  // fclose stands first in the condition, so the file is closed even when the rows failed.
  const bool ok = std::fclose(file) == 0 && written;
  return ok ? 1 : 0;
}

int32_t PlotAlongZoomAxis(PictureSettings& s) {
  if (WriteZoomAxisValues(s) != 1) return 0;
  s.x_title = kAxisLetters[s.plot_axis];
  std::snprintf(s.plot_title, sizeof s.plot_title, "%s", current_parameter_name().c_str());
  char text[160];
  const int32_t t = s.third_axis;
  std::snprintf(text, sizeof text, "%s=%g  %s=%g", kAxisLetters[s.section_axis], s.section_position, kAxisLetters[t],
                (s.zoom_min[t] + s.zoom_max[t]) / 2);
  caption = text;
  // The settings keep a pointer into `caption`, which therefore has module lifetime; the next plot
  // replaces the text.
  s.plot_caption = caption.c_str();
  int32_t selection[PLOT_CURVES] = {};
  // Column 3 holds the parameter, after X, Y and Z in columns 0 to 2; the plot axis picks one of
  // those as abscissa.
  selection[3] = 1;
  return PlotColumnsFromFile(s, text_output_path(), s.plot_axis, selection);
}

int32_t FunctionNotAvailable() {
  slv_printf("Function is not available\n");
  return 0;
}
