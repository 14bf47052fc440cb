// The settings record of the picture actions: filled from the settings
// arrays and the frame's view record before every action, then read and
// partly written by the canvas and the plots. Also the texts of the loaded
// results that the pictures print in their legend lines.
#pragma once

#include <cstdint>
#include <string>

struct PictureSettings {
  int32_t width = 1000, height = 1000;
  int32_t action = 0;
  int32_t colours = 14;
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
  // The texts of the column-data plot.
  const char* x_title = nullptr;
  char plot_title[256] = {};
  const char* plot_caption = nullptr;
};

// The record of the next action, from the settings arrays and the view
// record the frame derived from them.
void fill_picture_settings(PictureSettings& settings);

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
