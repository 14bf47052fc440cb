// The integrals table and picture. See w_r_int1.h.
#include "viewer/pictures/w_r_int1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/services/c_solver_log.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/plot_values.h"
#include "viewer/pictures/w_tiffg.h"

// Both outputs below read this shared record and run data_fit on it before they index the arrays,
// because the counts and the vectors are separate fields that can disagree.
SIntegralsData FieldIntegrals;

namespace {

constexpr const char* kSource = "source/viewer/w_r_int1";

// The counts checked against the arrays they index, so that no read goes
// past the data whatever the file said.
bool data_fit(const SIntegralsData& d) {
  // Negative counts go out first: cast to size_t they would become huge, and the product at the
  // end could wrap to a small number.
  if (d.records < 0 || d.integrals < 0 || d.stride < 0) return false;
  if (d.iterations.size() < size_t(d.records)) return false;
  // Each integral's row is `stride` long, so more records than that would run into the next
  // integral's row. With stride 5, 2 integrals and 3 records, 10 values are needed and the last
  // one read is 1 * 5 + 2 = 7.
  if (d.integrals > 0 && d.records > d.stride) return false;
  return size_t(d.integrals) * size_t(d.stride) <= d.values.size();
}

// The smaller of the declared count and the names really held, with a negative count taken as 0.
int32_t name_count(const SIntegralsData& d) {
  const int32_t n = d.name_count < 0 ? 0 : d.name_count;
  return std::min<int32_t>(n, static_cast<int32_t>(d.names.size()));
}

// An integral past the end of the flags counts as hidden, so a short or empty list hides columns
// and does not read beyond the vector.
bool shown(const SIntegralsData& d, int32_t j) { return size_t(j) < d.shown.size() && d.shown[size_t(j)] != 0; }

// strnlen stops at the slot's end, so a name that fills its slot without a terminator is still
// bounded.
std::string name_of(const SIntegralsData& d, int32_t j) {
  const auto& slot = d.names[size_t(j)];
  return std::string(slot.data(), strnlen(slot.data(), slot.size()));
}

// No bounds check here: callers keep j below listed() and i below `records`, and have passed
// data_fit.
double value(const SIntegralsData& d, int32_t j, int32_t i) { return d.values[size_t(j) * size_t(d.stride) + size_t(i)]; }

// The integrals listed: names while there are names and values.
int32_t listed(const SIntegralsData& d) { return std::min(name_count(d), d.integrals); }

}  // namespace

int32_t WriteIntegralsTable(const PictureSettings&) {
  const SIntegralsData& d = FieldIntegrals;
  // Tested before the file is opened, because mode "w" would already have emptied an earlier
  // table.
  if (d.records <= 0 || !data_fit(d)) return 0;
  const std::string path = text_output_path();
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::printf("ERROR: %s(%d): Can't open %s\n", kSource, __LINE__, path.c_str());
    return 0;
  }
  std::fprintf(file, "Integrals : %s\n\n", picture_file_title().c_str());
  const int32_t columns = listed(d);
  std::fprintf(file, "%-9s", "Iter.");
  // The heading and the rows use the same shown() test in the same order, which keeps names above
  // their values. The width only pads: a name of 14 or more characters pushes the rest of the
  // heading right.
  for (int32_t j = 0; j < columns; ++j)
    if (shown(d, j)) std::fprintf(file, "%-14s", name_of(d, j).c_str());
  std::fprintf(file, "\n");
  for (int32_t i = 0; i < d.records; ++i) {
    std::fprintf(file, "%-9d", static_cast<int>(d.iterations[size_t(i)]));
    for (int32_t j = 0; j < columns; ++j)
      if (shown(d, j)) std::fprintf(file, "%-14g", value(d, j, i));
    std::fprintf(file, "\n");
  }
  // Closing flushes the buffered rows, so a flush that fails also gives 0.
  return std::fclose(file) == 0 ? 1 : 0;
}

// Draws each curve as a magnitude divided by its own maximum, so the curves share a 0 to 1 axis
// and show shape, not relative size; the true last values are printed in the list under the plot.
bool PlotIntegrals(PictureSettings& s) {
  const SIntegralsData& d = FieldIntegrals;
  if (!data_fit(d)) return false;
  const int32_t x0 = s.origin_x, y0 = s.origin_y;
  const int32_t xL = x0 + 5, yT = y0 + 4, xR = s.width - 5, yB = s.height - 190;
  const int32_t N = name_count(d);
  FillRect(PixelCoord(xL), PixelCoord(yT), PixelCoord(xR), PixelCoord(yB), 0);
  const int32_t yT2 = yT + 8, yA = yB - 20, xA = xL + 30, h = yA - yT2;
  char text[64];
  // Eleven ticks from 1.0 at the top to 0.0 on the axis: with h = 200, k = 3 lies 60 pixels below
  // yT2 and reads 0.7.
  for (int k = 0; k <= 10; ++k) {
    const int32_t y = RoundHalfUp(k * h * 0.1) + yT2;
    DrawLine(PixelCoord(xA), PixelCoord(y), PixelCoord(xL + 26), PixelCoord(y), 1);
    std::snprintf(text, sizeof text, "% .1f", k == 10 ? 0.0 : 1.0 - 0.1 * k);
    DrawText(PixelCoord(xA - TextWidth(text) - 7), PixelCoord(y - 5), text, 1);
  }
  DrawLine(PixelCoord(xA), PixelCoord(yT2), PixelCoord(xA), PixelCoord(yB - 16), 1);
  DrawLine(PixelCoord(xA), PixelCoord(yA), PixelCoord(xR - 80), PixelCoord(yA), 1);
  DrawText(PixelCoord(xR - 57), PixelCoord(yB - 18), "Step", 1);
  // Empty axes count as drawn. Leaving here also protects the reads of the first and last
  // iteration below.
  if (d.records <= 0) return true;
  int32_t yL = yB + 20;
  int32_t lastX = xA;
  bool drawn = false;
  const int32_t span = xR - 80 - xA;
  for (int32_t j = 0; j < listed(d); ++j) {
    if (!shown(d, j)) continue;
    // Spreads the curves over 240 indices by integer division: 6 names give steps of 40, hence 1,
    // 41, 81 and so on to 201. Above 240 names the step is 0 and the curves share colour 1.
    const int32_t colour = N > 0 ? (240 / N) * j + 1 : 1;
    double m = 0.0;
    for (int32_t i = 0; i < d.records; ++i) m = std::fmax(m, std::fabs(value(d, j, i)));
    // A curve of zeros has no maximum to divide by; 1 puts it flat on the axis.
    if (m == 0.0) m = 1.0;
    int32_t px = 0, py = 0;
    // Places follow the stride, not the record count: with a span of 400, stride 5 and 3 records
    // the points fall at 0, 100 and 200, so a partly filled history ends short of the axis.
    for (int32_t i = 0; i < d.records; ++i) {
      // With a stride of 1 (one record) the record sits on the y axis.
      const int32_t x = d.stride > 1 ? xA + RoundHalfUp(double((span * i) / (d.stride - 1))) : xA;
      const int32_t y = yA - RoundHalfUp(h * std::fabs(value(d, j, i)) / m);
      // The first record has no predecessor, so its line starts and ends on itself.
      if (i == 0) px = x, py = y;
      DrawLine(PixelCoord(px), PixelCoord(py), PixelCoord(x), PixelCoord(y), colour);
      px = x;
      py = y;
    }
    DrawLine(PixelCoord(px), PixelCoord(yA), PixelCoord(px), PixelCoord(yB - 16), 1);
    std::snprintf(text, sizeof text, "%-lu", static_cast<unsigned long>(d.iterations[size_t(d.records - 1)]));
    DrawText(PixelCoord(px - TextWidth(text) / 2), PixelCoord(yB - 13), text, 1);
    DrawText(PixelCoord(xL + 40), PixelCoord(yL), name_of(d, j).c_str(), colour);
    std::snprintf(text, sizeof text, " %g", value(d, j, d.records - 1));
    DrawText(PixelCoord(xL + 100), PixelCoord(yL), text, colour);
    yL += 12;
    lastX = px;
    drawn = true;
  }
  std::snprintf(text, sizeof text, "%-lu", static_cast<unsigned long>(d.iterations[0]));
  // The first iteration's label is left out when it would crowd the last one: "100" is 24 pixels
  // wide, so it needs 12 < half the distance, which holds for 60 pixels but not for 20.
  if (drawn && TextWidth(text) / 2 < (lastX - xA) / 2) DrawText(PixelCoord(xA - TextWidth(text) / 2), PixelCoord(yB - 13), text, 1);
  return true;
}

int32_t DrawIntegrals(PictureSettings& s) {
  int32_t result = 0;
  if (v_int_arr[14] == 1) {
    result = WriteIntegralsTable(s);
    if (result == 0) std::printf("Failed drawing integrals\n");
  } else if (!data_fit(FieldIntegrals) || CASGraphics::Open(s, 0) != 1) {
    std::printf("Failed drawing integrals\n");
    result = 1;
  } else {
    PlotIntegrals(s);
    slv_printf("%c", 7);
    CASGraphics::Close(s);
  }
  std::printf("Image drawing complete.\n");
  std::fflush(stdout);
  return result;
}
