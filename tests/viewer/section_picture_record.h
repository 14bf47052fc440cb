// A section picture that records what the traversal draws.
#pragma once

#include <array>
#include <vector>

#include "viewer/load/w_r_ort2.h"

namespace viewertest {

// Copies the outlines, arrows and fills it is handed into public vectors, each in call order, for
// a test to compare after the traversal; the order between the three kinds is not kept.
struct SFillRecord {
  int style;
  std::array<double, 4> quarter;
  std::vector<double> polygon;
  std::array<double, 4> values;
};

class SectionPictureRecord : public ISectionPicture {
 public:
  void Outline(const double rect[4]) override { outlines.push_back({rect[0], rect[1], rect[2], rect[3]}); }
  void Arrow(double u, double v, double du, double dv) override { arrows.push_back({u, v, du, dv}); }
  void Fill(int style, const double quarter[4], const double* polygon, int count, const double values[4]) override {
    // Each polygon point is three doubles, so a count of 4 copies 12 values; the record then stays
    // valid after the caller's buffer goes.
    fills.push_back({style,
                     {quarter[0], quarter[1], quarter[2], quarter[3]},
                     std::vector<double>(polygon, polygon + 3 * count),
                     {values[0], values[1], values[2], values[3]}});
  }
  std::vector<std::array<double, 4>> outlines, arrows;
  std::vector<SFillRecord> fills;
};

}  // namespace viewertest
