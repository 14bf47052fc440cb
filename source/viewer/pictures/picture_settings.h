// The settings record of the picture actions: filled from the settings
// arrays and the frame's view record before every action, then read and
// partly written by the canvas and the plots. Also the texts of the loaded
// results that the pictures print in their legend lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of the figure's depth order: a record of the view file and
// the depth of its brick towards the viewer.
struct SFigureDepth {
  int32_t record = 0;
  double depth = 0.0;
};

struct PictureSettings {
  int32_t width = 1000, height = 1000;
  int32_t action = 0;
  int32_t colours = 14;
  int32_t kind = 0;                 // 0 filled contours, 1 isolines, 2 vectors
  int32_t mesh_mode = 0;            // of the section picture
  int32_t figure_mesh_mode = 1;     // 0 no outlines, 1 outlines over the fill, 2 outlines and flat fill
  int32_t fill_colour = 130;        // flat fills
  int32_t zoom_first[3] = {0, 0, 0};  // the zoom region's mesh lines per axis
  int32_t zoom_last[3] = {0, 0, 0};
  // Horizontal lengths are stretched by aspect[0] / aspect[1].
  double aspect[2] = {10000.0, 10000.0};
  double view_angles[3] = {30.0, 20.0, 40.0};  // degrees
  int32_t section_axis = 2;
  double section_position = 0.0;
  int32_t plot_axis = 0;   // kept different from the section axis
  int32_t third_axis = 1;  // set by the plot along the zoom axis
  double zoom_min[3] = {0, 0, 0};  // coordinates of the zoom region's first lines
  double zoom_max[3] = {0, 0, 0};  // and last lines per axis
  // Laid out by CASGraphics::Layout whenever a picture is opened.
  int32_t plot_left = 0, plot_top = 0, plot_max_width = 0, plot_max_height = 0;
  int32_t figure_left = 0, figure_top = 0, figure_width = 0, figure_height = 0;
  int32_t triad_x = 0, triad_y = 0, triad_length = 0;
  // The picture origin of the integrals picture: the layout margins, 0.
  int32_t origin_x = 0, origin_y = 0;
  // Written by the section and figure pictures.
  double level_step = 0.0;
  int32_t plot_width = 0, plot_height = 0;
  double scale_h = 1.0, scale_v = -1.0, offset_h = 0.0, offset_v = 0.0;
  int32_t legend_rows = 0;
  // The figure: records written to the model file, records kept in the
  // zoom region (each with its depth entry, in drawing order).
  int32_t figure_records = 0;
  int32_t figure_visible = 0;
  std::vector<SFigureDepth> figure_depths;
  // The texts of the column-data plot.
  const char* x_title = nullptr;
  char plot_title[256] = {};
  const char* plot_caption = nullptr;
};

// The record of the next action, from the settings arrays and the view
// record the frame derived from them.
void fill_picture_settings(PictureSettings& settings);
// The stretch of horizontal lengths; a zero or non-finite quotient counts
// as 1.
double picture_aspect(const PictureSettings& settings);

// The legend texts: the product's title, the loaded file's name, whether
// the field is time-dependent, its time and iteration, and the colour
// range of the current parameter.
std::string picture_product_title();
std::string picture_file_title();
struct PictureLegend {
  int32_t file_type = 0;
  bool time_dependent = false;
  double time = 0.0;
  double iteration = 0.0;
  double minimum = 0.0, maximum = 0.0;
};
PictureLegend picture_legend();
