// The integrals history of the loaded results (picture action 4): the
// values of the named integrals at successive iterations, written as a
// text table into the library's text output file (v_int_arr[14] = 1) or
// drawn as curves on the raster canvas.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/pictures/picture_settings.h"

struct SIntegralsData {
  int32_t records = 0;               // R: recorded iterations
  std::vector<uint32_t> iterations;  // the iteration of each record
  int32_t integrals = 0;             // J: integrals that have values
  int32_t stride = 0;                // distance between two integrals' value rows
  std::vector<double> values;        // integral j at record i: j * stride + i
  int16_t name_count = 0;            // N
  std::vector<std::array<char, 256>> names;  // zero-terminated byte texts
  std::vector<int32_t> shown;        // per integral, nonzero: shown
};
extern SIntegralsData FieldIntegrals;

// Action 4: the table in text mode (its result), else the picture: 1 when
// the canvas cannot be opened, 0 when drawn.
int32_t DrawIntegrals(PictureSettings& settings);
// 1 written; 0 with no records, data that do not fit their counts, or a
// file that cannot be opened.
int32_t WriteIntegralsTable(const PictureSettings& settings);
// Draws on the open canvas; false for data that do not fit their counts.
bool PlotIntegrals(PictureSettings& settings);
