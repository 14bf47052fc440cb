/*
 * Turns a text table of numbers into a line graph on the raster canvas. The file is read twice,
 * first to count the rows and then to store the wanted columns, after which the ranges are found.
 * Drawing then opens the canvas, fixes the plot rectangle, paints frame, ticks and texts, and lays
 * the curves on top. All steps share the one static `plot`, so a read must come before a drawing,
 * and the pixel conversions hold only once both ranges and rectangle are set.
 */
#include "viewer/pictures/gb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr const char* kSource = "source/viewer/gb";
constexpr double kRangeSlack = 1.1920928955078125e-7;  // 2^-23

// One plot: the rows read, the ranges, the plot rectangle and the colours.
struct Plot {
  // Both arrays come from m_malloc and belong to `plot` until free_rows. y is indexed by table
  // column, not by the order of the curves, and stays null for a column that was not selected.
  double* x = nullptr;
  double* y[PLOT_CURVES] = {};
  double range[4] = {0, 1, 0, 1};  // x min, x max, y min, y max
  // The rectangle encloses the tick labels too: the frame itself starts 70 pixels right of `left`
  // and ends 10 pixels above `bottom`. Those two offsets recur in the axes and the pixel
  // conversions and must change together.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t axis[4] = {5, 10, 5, 10};
  int32_t colour[PLOT_CURVES] = {};
};

Plot plot;

void free_rows() {
  m_free(&plot.x);
  // The loop variable is a reference so that m_free gets the address of the member itself, not of
  // a copy.
  for (double*& column : plot.y) m_free(&column);
}

// One data row: up to 20 numbers separated by blanks, read independently
// of the locale; reading stops at the first text that is not a number.
int32_t scan_row(char* line, double* numbers) {
  int32_t count = 0;
  const char* p = line;
  const char* end = line + std::strlen(line);
  while (count < PLOT_ROW_NUMBERS) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end) break;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*p == '+') ++p;
    double v = 0;
    const auto [next, error] = std::from_chars(p, end, v);
    if (error != std::errc() || next == p) break;
    numbers[count++] = v;
    p = next;
    // A number directly followed by other text still counts, but ends the row: "3,4 5" yields only
    // the 3.
    if (p < end && *p != ' ' && *p != '\t') break;
  }
  return count;
}

// The next data row of the table, or 0 at its end. Lines are read in
// pieces of at most 511 characters; comments and short rows are skipped.
int32_t next_row(FILE* file, double* numbers) {
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char* text = line;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    if (n == 0 || text[0] == '#' || text[0] == ';') continue;
    const int32_t count = scan_row(text, numbers);
    // Because rows with fewer than two numbers are passed over, a result of 0 can only mean that
    // no more lines could be read. Both loops of ReadColumnData rely on that.
    if (count >= 2) return count;
  }
  return 0;
}

// from_chars reads "inf" and "nan" as numbers, so they reach this test. It covers the whole row,
// including columns that are not plotted.
bool finite_row(const double* numbers, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(numbers[i])) return false;
  return true;
}

// Opens up a range of zero width, which would otherwise make the pixel conversions divide by zero.
// A constant 20 becomes 19 to 21, a constant 0 becomes -0.05 to 0.05.
void widen(double& low, double& high) {
  if (low != high) return;
  const double d = high == 0 ? 0.05 : 0.05 * std::fabs(high);
  low -= d;
  high += d;
}

// Needs at least one stored row. All selected curves share one vertical range, so they are drawn
// to the same scale.
void find_ranges(int32_t rows, const int32_t* selection) {
  plot.range[0] = plot.range[1] = plot.x[0];
  for (int32_t r = 1; r < rows; ++r) {
    plot.range[0] = std::min(plot.range[0], plot.x[r]);
    plot.range[1] = std::max(plot.range[1], plot.x[r]);
  }
  bool first = true;
  for (int32_t k = 0; k < PLOT_CURVES; ++k) {
    if (selection[k] == 0) continue;
    for (int32_t r = 0; r < rows; ++r) {
      const double v = plot.y[k][r];
      if (first) plot.range[2] = plot.range[3] = v, first = false;
      plot.range[2] = std::min(plot.range[2], v);
      plot.range[3] = std::max(plot.range[3], v);
    }
  }
  widen(plot.range[0], plot.range[1]);
  widen(plot.range[2], plot.range[3]);
}

// The slack is an absolute amount in data units, the same for both axes, not a fraction of the
// range.
bool inside(double x, double y, double slack) {
  return x >= plot.range[0] - slack && x <= plot.range[1] + slack && y >= plot.range[2] - slack &&
         y <= plot.range[3] + slack;
}

void line(double x1, double y1, double x2, double y2) {
  DrawLineCur(PixelCoord(x1), PixelCoord(y1), PixelCoord(x2), PixelCoord(y2));
}

void label(int32_t x, int32_t y, const char* text) { DrawTextCur(PixelCoord(x), PixelCoord(y), text); }

// The tick step factor of the vertical axis: 1, 0.5, 0.25, 0.1, 0.05, ...
double vertical_factor(double q) {
  static const double cycle[3] = {1, 0.5, 0.25};
  double f = 1;
  // Shrinks the factor until at least five steps fit into q. The integer division i / 3 lowers the
  // decade after every third entry. For q = 3 the factor 1 gives 3 steps and 0.5 gives 6, so 0.5
  // is returned. The limit on i ends the loop for a q of 0, which would never reach five.
  for (int i = 1; q / f < 5 && i < 400; ++i) f = cycle[i % 3] / std::pow(10.0, i / 3);
  return f;
}

double horizontal_factor(double q) {
  double f = 1;
  // Unlike the vertical axis, this one only halves: for q = 1.2 it passes 0.5 and 0.25 (4.8 steps)
  // and stops at 0.125, where the vertical factor would be 0.1.
  for (int i = 0; q / f < 5 && i < 1200; ++i) f /= 2;
  return f;
}

// Calls draw(v) for the multiples of `step` within [low, high], at most
// PLOT_MAX_TICKS of them.
template <class Draw>
void each_multiple(double low, double high, double step, Draw draw) {
  // The negated comparison also turns away a step that is not a number.
  if (!(step > 0) || !std::isfinite(low / step) || !std::isfinite(high / step)) return;
  const int64_t first = static_cast<int64_t>(std::ceil(low / step));
  const int64_t last = static_cast<int64_t>(std::floor(high / step));
  // Each value is computed afresh from k, so rounding errors do not add up along the axis. With
  // low 0.3, high 2.2 and step 0.5, k runs from 1 to 4.
  for (int64_t k = first, n = 0; k <= last && n < PLOT_MAX_TICKS; ++k, ++n) draw(static_cast<double>(k) * step);
}

void vertical_axis() {
  const double r = plot.range[3] - plot.range[2];
  // trunc rounds towards zero, so for a span below 1 this is the power of ten above it. A span of
  // 0.03 gives e = 0.1 and a quotient of 0.3; the factor becomes 0.05 and the step 0.005.
  const double e = std::pow(10.0, std::trunc(std::log10(r)));
  double f = vertical_factor(r / e);
  const int32_t axis_x = plot.left + 70;
  const int digits = PlotTickPrecision(plot.range[2], plot.range[3], f * e, 4);
  each_multiple(plot.range[2], plot.range[3], f * e, [&](double v) {
    const int32_t p = PlotPixelY(v);
    char text[64];
    // The space flag keeps a column free for the sign of positive values, and the trailing blank
    // separates the label from the axis.
    std::snprintf(text, sizeof text, "%- .*G ", digits, v);
    label(axis_x - TextWidth(text), p, text);
    line(axis_x, p, axis_x + (plot.right - plot.left) / 120, p);
  });
  // The minor ticks divide each step by ten, are half as long and carry no label.
  f /= 10;
  each_multiple(plot.range[2], plot.range[3], f * e, [&](double v) {
    const int32_t p = PlotPixelY(v);
    line(axis_x, p, axis_x + (plot.right - plot.left) / 240, p);
  });
}

void horizontal_axis() {
  const double r = plot.range[1] - plot.range[0];
  const double e = std::pow(10.0, std::trunc(std::log10(r)));
  double f = horizontal_factor(r / e);
  const int32_t axis_y = plot.bottom - 10;
  // Right edge of the last label drawn. A label starting within 3 pixels of it is left out, though
  // its tick is still drawn. If a 40 pixel label centred at 100 ends at 120, the next one centred
  // at 130 would start at 110 and is dropped.
  int32_t end = 0;
  const int digits = PlotTickPrecision(plot.range[0], plot.range[1], f * e, 4);
  each_multiple(plot.range[0], plot.range[1], f * e, [&](double v) {
    const int32_t p = PlotPixelX(v);
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    const int32_t w = TextWidth(text);
    const int32_t a = p - w / 2;
    if (a > end + 3) {
      label(a, plot.bottom, text);
      end = a + w;
    }
    line(p, axis_y, p, axis_y - (plot.bottom - plot.top) / 120);
  });
  f /= 10;
  each_multiple(plot.range[0], plot.range[1], f * e, [&](double v) {
    const int32_t p = PlotPixelX(v);
    line(p, axis_y, p, axis_y - (plot.bottom - plot.top) / 240);
  });
}

void legend_texts(const PictureSettings& s) {
  const char* x_title = s.x_title != nullptr ? s.x_title : "";
  const char* caption = s.plot_caption != nullptr ? s.plot_caption : "";
  // The title array may be filled to its last character without a terminator, hence the copy with
  // one extra byte.
  char title[sizeof s.plot_title + 1];
  std::memcpy(title, s.plot_title, sizeof s.plot_title);
  title[sizeof s.plot_title] = 0;
  DrawText(PixelCoord(plot.right - TextWidth(x_title)), PixelCoord(plot.bottom + 20), x_title, 1);
  DrawText(PixelCoord((plot.left + 70 + plot.right - TextWidth(title)) / 2), 2, title, 1);
  DrawText(PixelCoord(plot.right - TextWidth(caption)), PixelCoord(s.height - 15), caption, 1);
  const std::string product = picture_product_title() + " ";
  DrawText(20, 2, product.c_str(), 1);
  const PictureLegend legend = picture_legend();
  if (legend.file_type != 2) return;
  char text[128];
  if (legend.time_dependent) {
    std::snprintf(text, sizeof text, "TIME=%g   (ITERATION=%d)", legend.time, static_cast<int>(legend.iteration));
    DrawText(20, PixelCoord(s.height - 40), text, 1);
  } else {
    std::snprintf(text, sizeof text, "ITERATION=%d", static_cast<int>(legend.iteration));
    DrawText(20, PixelCoord(s.height - 30), text, 1);
  }
  std::snprintf(text, sizeof text, "MIN=%g   MAX=%g", legend.minimum, legend.maximum);
  DrawText(20, PixelCoord(s.height - 15), text, 1);
}

void draw_curve(int32_t k, int32_t rows) {
  SetDrawColor(plot.colour[k]);
  const double* y = plot.y[k];
  for (int32_t i = 1; i < rows; ++i) {
    // Segments that fall within a single pixel are skipped, as are those with an end outside the
    // ranges. The slack keeps points that rounding put just past a limit.
    if (PlotPixelDistance(plot.x[i - 1], y[i - 1], plot.x[i], y[i]) > 0 && inside(plot.x[i - 1], y[i - 1], kRangeSlack) &&
        inside(plot.x[i], y[i], kRangeSlack)) {
      line(PlotPixelX(plot.x[i - 1]), PlotPixelY(y[i - 1]), PlotPixelX(plot.x[i]), PlotPixelY(y[i]));
    }
  }
  MarkPlotPoint(plot.x[0], y[0], plot.colour[k]);
  // Index of the last marked point. Measuring from it, not from the previous row, thins out dense
  // data: points 4 pixels apart on a level line are marked at 0, 8, 16 and so on.
  int32_t m = 0;
  for (int32_t i = 1; i < rows; ++i) {
    if (inside(plot.x[i], y[i], 0) && PlotPixelDistance(plot.x[m], y[m], plot.x[i], y[i]) > 6) {
      MarkPlotPoint(plot.x[i], y[i], plot.colour[k]);
      m = i;
    }
  }
}

bool valid_selection(int32_t x_column, const int32_t* selection) {
  return selection != nullptr && x_column >= 0 && x_column < PLOT_ROW_NUMBERS;
}

}  // namespace

int32_t ReadColumnData(const std::string& posix_path, int32_t x_column, const int32_t selection[PLOT_CURVES]) {
  // Rows kept from an earlier read are released first, including those of a read that stopped
  // halfway.
  free_rows();
  if (!valid_selection(x_column, selection)) {
    std::printf("ERROR:%s(%d): Number of data columns in input is less then required\n", kSource, __LINE__);
    return 0;
  }
  FILE* file = std::fopen(posix_path.c_str(), "r");
  if (file == nullptr) return 0;
  // The highest column index in use, plus one, is the row length needed: x column 0 with curves 2
  // and 5 requires 6 numbers.
  int32_t required = x_column;
  for (int32_t k = 0; k < PLOT_CURVES; ++k)
    if (selection[k] != 0) required = std::max(required, k);
  ++required;
  double numbers[PLOT_ROW_NUMBERS];
  int32_t columns = 0, rows = 0;
  // The first row fixes the column count and the first row of another length ends the table. The
  // break skips the increment, so that row is not counted.
  for (int32_t count; (count = next_row(file, numbers)) != 0; ++rows) {
    if (rows == 0) columns = count;
    if (count != columns) break;
  }
  if (rows == 0) {
    std::printf("ERROR:%s(%d): Number of data rows in input = 0\n", kSource, __LINE__);
    std::fclose(file);
    return 0;
  }
  if (columns < required) {
    std::printf("ERROR:%s(%d): Number of data columns in input is less then required\n", kSource, __LINE__);
    std::fclose(file);
    return 0;
  }
  plot.x = static_cast<double*>(m_malloc(static_cast<uint32_t>(rows) * sizeof(double), mem__gb__xp));
  if (plot.x == nullptr) {
    slv_printf("ERROR: %s (%d): Can't allocate memory.\n", kSource, __LINE__);
    std::fclose(file);
    return 0;
  }
  for (int32_t k = 0; k < PLOT_CURVES; ++k) {
    if (selection[k] == 0) continue;
    plot.y[k] = static_cast<double*>(m_malloc(static_cast<uint32_t>(rows) * sizeof(double), mem__gb__yp));
    if (plot.y[k] == nullptr) {
      slv_printf("ERROR: %s(%d): Not sufficient memory.\n", kSource, __LINE__);
      std::fclose(file);
      return 0;
    }
  }
  std::rewind(file);
  int32_t stored = 0;
  // Repeats the stop rule of the counting pass. The bound on `stored` keeps writes within the
  // arrays even if the file has grown since, and the end of the file stops the loop because
  // `columns` is at least 2.
  for (int32_t count; stored < rows && (count = next_row(file, numbers)) == columns;) {
    // Rows holding an infinite or undefined number have no place in the plot.
    if (!finite_row(numbers, count)) continue;
    plot.x[stored] = numbers[x_column];
    for (int32_t k = 0; k < PLOT_CURVES; ++k)
      if (selection[k] != 0) plot.y[k][stored] = numbers[k];
    ++stored;
  }
  std::fclose(file);
  if (stored == 0) {
    std::printf("ERROR:%s(%d): Number of data rows in input = 0\n", kSource, __LINE__);
    return 0;
  }
  find_ranges(stored, selection);
  return stored;
}

int32_t OpenPlotPicture(PictureSettings& s) {
  if (s.width < PLOT_MIN_WIDTH || s.height < PLOT_MIN_HEIGHT) return 0;
  if (CASGraphics::Open(s, 0) != 1) return 0;
  plot.left = s.plot_left;
  plot.top = s.plot_top;
  plot.right = s.plot_left + s.plot_max_width;
  plot.bottom = s.plot_top + s.plot_max_height;
  return 1;
}

// The values are taken as given, without widening, so each minimum must differ from its maximum
// before anything is converted to pixels.
void SetPlotRanges(double x_min, double x_max, double y_min, double y_max) {
  plot.range[0] = x_min;
  plot.range[1] = x_max;
  plot.range[2] = y_min;
  plot.range[3] = y_max;
}

void SetPlotAxes(PictureSettings& s, int32_t x_threshold, int32_t x_minor, int32_t y_threshold, int32_t y_minor) {
  plot.axis[0] = x_threshold;
  plot.axis[1] = x_minor;
  plot.axis[2] = y_threshold;
  plot.axis[3] = y_minor;
  DrawPlotAxes(s);
}

void DrawPlotAxes(PictureSettings& s) {
  SetDrawColor(1);
  DrawRectCur(PixelCoord(plot.left + 70), PixelCoord(plot.top), PixelCoord(plot.right), PixelCoord(plot.bottom - 10));
  vertical_axis();
  horizontal_axis();
  legend_texts(s);
}

// With left 0, right 570 and a range of 0 to 10, x = 5 gives 5 * 500 / 10 + 70 = 320.
int32_t PlotPixelX(double x) {
  const double v = (x - plot.range[0]) * (plot.right - plot.left - 70) / (plot.range[1] - plot.range[0]) + (plot.left + 70);
  return PixelCoord(std::trunc(v));
}

// Pixel rows grow downwards, so the value is subtracted from the frame's lower edge. With top 0,
// bottom 410 and a range of 0 to 4, y = 0 lands on 400, y = 1 on 300 and y = 4 on 0.
int32_t PlotPixelY(double y) {
  const double v = (plot.bottom - 10) - (plot.bottom - plot.top - 10) * (y - plot.range[2]) / (plot.range[3] - plot.range[2]);
  return PixelCoord(std::trunc(v));
}

// Works on whole pixel positions and truncates, so 0 means that both points share a pixel.
int32_t PlotPixelDistance(double x1, double y1, double x2, double y2) {
  const double dx = PlotPixelX(x1) - PlotPixelX(x2), dy = PlotPixelY(y1) - PlotPixelY(y2);
  return static_cast<int32_t>(std::trunc(std::sqrt(dx * dx + dy * dy)));
}

int32_t MarkPlotPoint(double x, double y, int32_t colour) {
  if (!inside(x, y, 0)) return -1;
  SetDrawColor(colour);
  SetPixel(PixelCoord(PlotPixelX(x)), PixelCoord(PlotPixelY(y)), colour);
  return 0;
}

// Expects the row count and selection of the preceding ReadColumnData. Every curve gets colour 1,
// the same as the frame.
int32_t DrawColumnPlot(PictureSettings& s, int32_t rows, const int32_t selection[PLOT_CURVES]) {
  std::fill(std::begin(plot.colour), std::end(plot.colour), 1);
  if (OpenPlotPicture(s) != 1) return 0;
  SetPlotRanges(plot.range[0], plot.range[1], plot.range[2], plot.range[3]);
  SetDrawColor(1);
  SetPlotAxes(s, 5, 10, 5, 10);
  for (int32_t k = 0; k < PLOT_CURVES; ++k)
    if (selection[k] != 0 && plot.y[k] != nullptr) draw_curve(k, rows);
  return 1;
}

int32_t PlotColumnsFromFile(PictureSettings& s, const std::string& posix_path, int32_t x_column,
                            const int32_t selection[PLOT_CURVES]) {
  const int32_t rows = ReadColumnData(posix_path, x_column, selection);
  if (rows == 0) {
    std::fprintf(stderr, "ERROR: %s(%d): Can't read data from file %s\n", kSource, __LINE__, posix_path.c_str());
    return 0;
  }
  if (DrawColumnPlot(s, rows, selection) != 1) {
    std::fprintf(stderr, "ERROR: %s(%d): Can't draw data \n", kSource, __LINE__);
    // The call reports failure, so the work picture is removed as well.
    std::remove(picture_work_path("outp.tif").c_str());
    return 0;
  }
  const int32_t written = CASGraphics::Close(s);
  free_rows();
  return written;
}

void plot_ranges(double out[4]) { std::copy(plot.range, plot.range + 4, out); }

// A range of a few pascals around an atmosphere would otherwise label
// every tick "1.013E+05".
int PlotTickPrecision(double low, double high, double step, int least) {
  constexpr int kMost = 15;
  // Finds the fewest digits at which every label reads back to within a thousandth of a step. For
  // ticks 101324 and 101325, four digits print 1.013E+05, which is off by more than 20, while six
  // are exact. Printing and reading back follow the same locale, so a decimal comma does no harm.
  // Fifteen digits, which a double holds reliably, are returned untested.
  for (int digits = least; digits < kMost; ++digits) {
    bool apart = true;
    each_multiple(low, high, step, [&](double v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*G", digits, v);
      apart = apart && std::fabs(std::strtod(text, nullptr) - v) <= 1e-3 * step;
    });
    if (apart) return digits;
  }
  return kMost;
}

