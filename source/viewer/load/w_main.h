// The frame of the results library: the module entry, InitUserDLL3, the
// main routine VIEWER_main with its load mode and action dispatch, the
// settings accessors, and the view record that the picture actions read.
#pragma once

#include <cstdint>

// The view record of the instance: the frame's part of the picture and
// view state, filled from and copied back into the settings arrays.
struct SViewerState {
  int32_t width = 1000, height = 1000;  // picture size ([70], [71])
  int32_t action = 0;                   // [0]
  int32_t option_word = 0;              // 130 after a mesh file, 0 after a results file
  int32_t centre_section = 1;           // [8]
  int32_t whole_domain = 1;             // [7]
  int32_t results_flag = 1;
  int32_t picture_kind = 0;             // [2]
  int32_t active_count = 14;            // [9] for kind 1, else [5]; clamped to 256
  int32_t active_count_copy = 15;
  int32_t options62_63[2] = {0, 1};     // [62], [63]
  int32_t section_axis = 2;             // [6]
  double section_position = 0.0;       // v_flt_arr[0]
  double picture_values[3] = {30.0, 20.0, 40.0};  // v_flt_arr[5..7]
  int32_t window[6] = {0, 0, 0, 0, 0, 0};         // [92..97]: x low, x high, y low, y high, z low, z high
  int32_t second_axis = 0;              // [12]
  int32_t second_axis_option = 1;       // [13]
  int32_t switches[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // first 12: [20..31]
  double view_box[6] = {0, 0, 0, 0, 0, 0};  // v_flt_arr[10], [11], [12], [13], [15], [16]
  int32_t options10_11[2] = {0, 0};     // [10], [11]
  double window_planes[6] = {0, 0, 0, 0, 0, 0};  // coordinates of the window's planes
};

extern SViewerState ViewerState;
// The diagnostic flag: set when QVSUPPORT is defined at load, or by set_QVSUPPORT.
extern int32_t QvSupportFlag;

extern "C" int32_t VIEWER_main(int32_t mode);

// Frame steps, exposed for the load path and for tests.
void settings_to_viewer_state();
void viewer_state_to_settings();
void derive_view_data();
void apply_load_defaults();
// The answer of an export whose evaluation layer this build does not have:
// logs "ERROR: <name>() is not available in this build" and lets the
// caller return its failure result.
void report_not_built(const char* name);

// Clears the frame's memory of earlier loads (tests).
void w_main_reset();
