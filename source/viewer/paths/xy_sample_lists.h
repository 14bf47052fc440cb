// The sample lists of the XY plot: the points at which get_XY_Plot samples
// a parameter along curves and lines, collected in two growable lists
// before they are evaluated, and the plot's module-wide array of
// visualization parameters.
//
// Both lists keep spare capacity and grow it by half again, so n appends
// cost O(n) copies; the visible count and arrays are those of an
// exact-size list. A failed growth is reported by the result 0:
//   - XyAddSample leaves the list exactly as it was;
//   - XyAddSegment empties the list (count and capacity 0, no buffer).
//
// Users: the XY plot of the evaluations (one list per curve segment and
// parameter, a few thousand samples at most).
#pragma once

#include <cstdint>
#include <vector>

class CVisualizationParameter;

// The sample list: `count` samples in four parallel arrays.
struct SXySampleList {
  int32_t count = 0;
  double* points = nullptr;     // 3 doubles per sample (tag res)
  int32_t* media = nullptr;     // medium index per sample (tag media)
  double* distances = nullptr;  // distance per sample (tag d)
  uint8_t* flags = nullptr;     // flag byte per sample (tag par)
  int32_t capacity = 0;         // samples every array has room for
};

// One record of the segment list. The three values a2 to a4 hold the
// brick, control volume and wall face of a sample, so they are
// pointer-sized.
struct SXySegment {
  double point[3];
  int32_t a1;
  int32_t reserved;  // left 0 by the append
  int32_t a5;
  int32_t a6;
  uint8_t flag1;
  uint8_t flag2;     // 0 whenever a4 is 0
  intptr_t a2;
  intptr_t a3;
  intptr_t a4;
};

// The segment list: a growable array of records (tag arr of c_arrays).
struct SXySegmentList {
  int32_t count = 0;
  SXySegment* items = nullptr;
  int32_t capacity = 0;
};

// Appends one sample; 1, or 0 when the arrays cannot grow (the list is
// then unchanged) or the list is null.
int32_t XyAddSample(SXySampleList* list, const double point[3], int32_t medium, double distance, uint8_t flag);
// Appends one record; 1, or 0 when the buffer cannot grow (the list is
// then emptied) or the list is null.
int32_t XyAddSegment(SXySegmentList* list, const double point[3], int32_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                     int32_t a5, int32_t a6, uint8_t flag1, uint8_t flag2);

// Release the arrays and zero the list.
void XyFreeSamples(SXySampleList* list);
void XyFreeSegments(SXySegmentList* list);

// The XY plot's visualization parameters (not owned); empty at library
// load, emptied at unload.
extern std::vector<CVisualizationParameter*> g_xyPlotParams;
