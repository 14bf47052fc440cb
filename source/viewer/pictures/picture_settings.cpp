/*
 * Turns the frame's view record into a fresh settings record and gathers the legend's texts and
 * numbers from the loaded results. The functions read shared globals when called, so a record or
 * legend taken earlier does not follow later changes.
 */
#include "viewer/pictures/picture_settings.h"

#include <cmath>
#include <filesystem>

#include "common/results/b_io_2005.h"
#include "common/runtime/prj_identity.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_input2.h"
#include "viewer/load/w_main.h"

void fill_picture_settings(PictureSettings& s) {
  const SViewerState& v = ViewerState;
  // The reset drops what the previous picture wrote, such as its depth list, and leaves defaults
  // in fields not set below.
  s = PictureSettings{};
  s.width = v.width;
  s.height = v.height;
  s.action = v.action;
  s.colours = v.active_count;
  s.section_axis = v.section_axis % 3;
  s.section_position = v.section_position;
  s.plot_axis = v.second_axis % 3;
  // With both axes 2, the plot axis becomes 0 and the third 3 - 2 - 0 = 1; that subtraction needs
  // two different axes.
  if (s.plot_axis == s.section_axis) s.plot_axis = (s.plot_axis + 1) % 3;
  s.third_axis = 3 - s.section_axis - s.plot_axis;
  s.kind = v.picture_kind;
  s.mesh_mode = v.options62_63[0];
  s.figure_mesh_mode = v.options62_63[1];
  for (int a = 0; a < 3; ++a) {
    s.zoom_min[a] = v.window_planes[2 * a];
    s.zoom_max[a] = v.window_planes[2 * a + 1];
    s.zoom_first[a] = v.window[2 * a];
    s.zoom_last[a] = v.window[2 * a + 1];
    s.view_angles[a] = v.picture_values[a];
  }
}

double picture_aspect(const PictureSettings& s) {
  const double q = s.aspect[0] / s.aspect[1];
  // A negative quotient also gives 1.
  return std::isfinite(q) && q > 0.0 ? q : 1.0;
}

std::string picture_product_title() {
  return qv::to_utf8(std::wstring(PrjName()) + L" " + PrjMAJOR() + L"." + PrjMINOR());
}

std::string picture_file_title() { return std::filesystem::path(load_path_posix()).filename().string(); }

PictureLegend picture_legend() {
  PictureLegend legend;
  legend.file_type = FlowFileType;
  legend.time_dependent = FieldTimeAxisLabel == "Time";
  legend.time = RunState.time;
  legend.iteration = RunState.iteration;
  // Without a current parameter the range stays 0 to 0.
  if (CurrentParameter != nullptr) CurrentParameter->GetMinMax(&legend.minimum, &legend.maximum);
  return legend;
}
