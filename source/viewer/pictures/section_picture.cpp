// Picture action 0, the section picture; see section_picture.h.
#include "viewer/pictures/section_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/load/w_r_ort2.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// Draws one section picture on the canvas: the legend and axes first, then the cells of the
// cutting plane, the body outlines and the mesh. DrawSectionAction reads its settings from the
// shared globals, has SetSectionMapping turn them into an SSectionMapping, and passes that mapping
// to the helpers. Values and mesh reach the canvas through a traversal that calls back into
// CSectionCanvas; the mesh picture instead walks the brick tree here. The zoom checks in
// SetSectionMapping must pass before the plane tables are indexed with the zoom entries. Isoline
// labels are gathered while the values are drawn, so they can be written only afterwards.
constexpr char kAxisLetters[3] = {'X', 'Y', 'Z'};

int16_t narrow(double v) { return PixelCoord(v); }

void text(double x, double y, const std::string& s, int32_t colour = 1) {
  DrawText(narrow(x), narrow(y), s.c_str(), colour);
}

// The arguments go through C varargs, so they must match the specifiers in f, and a std::string
// cannot be passed. A result longer than 319 characters is cut off there.
template <class... A>
std::string format(const char* f, A... a) {
  char buffer[320];
  std::snprintf(buffer, sizeof buffer, f, a...);
  return buffer;
}

bool results_shown() { return FlowFileType >= 2 || v_int_arr[116] != 0; }

// The cell drawing behind the section traversal.
class CSectionCanvas final : public ISectionPicture {
 public:
  // The mapping is held by pointer, not copied: DrawCellArrow takes it by non-const reference and
  // changes it, and the caller must see that change. It has to outlive the canvas.
  CSectionCanvas(SSectionMapping* m, int32_t kind) : m_(m), kind_(kind) {}
  void Outline(const double rect[4]) override { DrawCellRect(*m_, rect); }
  void Arrow(double u, double v, double du, double dv) override { DrawCellArrow(*m_, u, v, du, dv); }
  void Fill(int, const double quarter[4], const double* polygon, int count, const double values[4]) override {
    // Four points are passed on as partial -1, the value under which DrawCellIsolines offers label
    // places; any other count goes as 0 and offers none.
    DrawCellPiece(*m_, kind_, cell_of(quarter, values), count == 4 ? -1 : 0, polygon, count);
  }
  void FillQuarters(int, const double quarters[4][4], const double* polygon, int count,
                    const double values[4][4]) override {
    SSectionCell cells[4];
    for (int q = 0; q < 4; ++q) cells[q] = cell_of(quarters[q], values[q]);
    DrawCellPieces(*m_, kind_, cells, 4, count == 4 ? -1 : 0, polygon, count);
  }

 private:
  // A quarter's corner values come around it; the cell takes them by rows.
  static SSectionCell cell_of(const double quarter[4], const double values[4]) {
    // The last two values change places. Going around, (h high, v high) comes third and (h low, v
    // high) fourth, while f[2] belongs to (h low, v high) and f[3] to (h high, v high). Without
    // the swap the upper edge would be mirrored.
    return {{quarter[0], quarter[1], quarter[2], quarter[3]}, {values[0], values[1], values[3], values[2]}};
  }

  SSectionMapping* m_;
  int32_t kind_;
};

constexpr int32_t kColourBarRows = 254;

// The tick step of the colour bar: f x 10^trunc(log10 r), f the first of
// 1, 0.5, 0.25, 0.1, ... giving at least rows x 6 / 254 ticks on a bar of
// that many rows.
double tick_step(double r, int32_t rows) {
  // Needs r > 0 for the logarithm. Truncation goes towards zero, so for r = 0.05 the power is 0.1,
  // larger than r itself; the loop then just takes smaller factors.
  const double e = std::pow(10.0, std::trunc(std::log10(r)));
  const double want = rows * 0.023622047244094488;
  for (int i = 0; i < 60; ++i) {
    // The integer division lowers the decade after every third try. For r = 100 on 254 rows about
    // 6 ticks are wanted: steps of 100, 50 and 25 give 1, 2 and 4, then 10 gives 10 and is
    // returned.
    const double scale = std::pow(10.0, -(i / 3));
    const double f = (i % 3 == 0 ? 1.0 : (i % 3 == 1 ? 0.5 : 0.25)) * scale;
    if (r / (f * e) >= want) return f * e;
  }
  return r;
}

void draw_axes(const SSectionMapping& m, double h_min, double h_ext, double v_min, double v_ext, double h_last,
               double v_top) {
  const int32_t L = m.plot_left, T = m.plot_top, W = m.plot_width, H = m.plot_height;
  // Picks how many ticks lie between two labels, so that labels stay at least twice `need` pixels
  // apart. For a width of 500 and a need of 33, 500 / 20 = 25 is too small but 500 / 10 = 50 is
  // enough, so every second tick is labelled. The last answer, 20, leaves only tick 0 with a
  // label.
  auto every = [](int32_t extent, int32_t need) {
    if (extent / 20 >= need) return 1;
    if (extent / 10 >= need) return 2;
    if (extent / 4 >= need) return 5;
    if (extent / 2 >= need) return 10;
    return 20;
  };
  const int sh = every(W, 33), sv = every(H, 11);
  for (int i = 0; i <= 10; ++i) {
    const int32_t x = L + RoundHalfUp(W * i / 10.0);
    DrawLine(narrow(x), narrow(T + H), narrow(x), narrow(T + H + 4), 1);
    if (i % sh == 0) {
      // The last label takes the plane's own coordinate instead of the sum h_min + h_ext, which
      // may differ from it by rounding.
      const std::string label = format("% .4g", i == 10 ? h_last : h_min + i * h_ext / 10);
      text(x - TextWidth(label.c_str()) / 2, T + H + 7, label);
    }
    // Pixel rows grow downward, so tick 0 is the top of the plot and its value is v_top; the
    // others count back from 10.
    const int32_t y = T + RoundHalfUp(H * i / 10.0);
    DrawLine(narrow(L), narrow(y), narrow(L - 5), narrow(y), 1);
    if (i % sv == 0) {
      const std::string label = format("% .3g", i == 0 ? v_top : v_min + (10 - i) * v_ext / 10);
      text(L - 10 - TextWidth(label.c_str()), y - 6, label);
    }
  }
  text(std::trunc(L + 0.75 * W), T + H + 25, format("%c", kAxisLetters[(m.axis + 1) % 3]));
  text(L - 40, std::trunc(T + 0.25 * H - 6), format("%c", kAxisLetters[(m.axis + 2) % 3]));
}

void draw_legend(const SSectionMapping& m, int32_t kind, int32_t mesh_mode, double position) {
  const int32_t L = m.plot_left, T = m.plot_top, W = m.plot_width, H = m.plot_height;
  DrawRect(narrow(L), narrow(T), narrow(L + W), narrow(T + H), 1);
  const std::string title = picture_product_title() + " ";
  text(L, 2, title);
  text(L, T + H + 40, format("%c=%g", kAxisLetters[m.axis], position));
  const PictureLegend legend = picture_legend();
  double lo = m.min, hi = m.max;
  if (kind == 2 && no_flow_flag == 0) {
    // Vectors report the range of the velocity, not of the displayed parameter. Without a
    // parameter table or a velocity entry, lo and hi keep the mapping's range.
    if (CVisualizationParameter* velocity = VisParams != nullptr ? VisParams->Special(SP_VELOCITY) : nullptr)
      velocity->GetRange(&lo, &hi);
  }
  if (FlowFileType == 2 || v_int_arr[116] != 0) {
    const int iteration = static_cast<int>(legend.iteration);
    text(L, T + H + 60, legend.time_dependent ? format("TIME=%g   (ITERATION=%d)", legend.time, iteration)
                                              : format("ITERATION=%d", iteration));
    if (mesh_mode != 2) text(L, T + H + 75, format("MIN=%g   MAX=%g", lo, hi));
  }
  if (!results_shown() || mesh_mode == 2) return;
  std::string caption = kind == 2 ? "Velocity Vectors"
                                  : (CurrentParameter != nullptr ? qv::to_utf8(CurrentParameter->m_name) : "");
  if (caption.size() > 256) caption.resize(256);
  text(CaptionLeft(L + W / 2 - TextWidth(caption.c_str()) / 2, L, title, caption), T - 20, caption);
  // The step is negative when the range is reversed; then neither the bar nor the list of levels
  // is drawn.
  if (kind == 0 && m.level_step >= 0) {
    DrawColourBar(L + W + 20, L + W + 40, T, m.colours, m.min, m.max, m.level_step, H);
  } else if (kind == 1 && m.level_step >= 0) {
    // An entry a drawn level, in its line's colour and with the value its
    // labels in the plot show.
    const int32_t rows = H / 12, levels = IsolineLevelCount(m);
    for (int32_t i = 0; i < std::min(levels, rows); ++i) {
      int32_t k = i;
      // With more levels than rows of 12 pixels, the rows are spread evenly over the levels, first
      // and last included. For 100 levels on 21 rows, row 0 shows level 0, row 1 rounds 4.95 to
      // level 5 and row 20 shows level 99. With a single row the division by rows - 1 is avoided.
      if (levels > rows && rows > 1) k = i == 0 ? 0 : RoundHalfUp(double(levels - 1) / (rows - 1) * i);
      text(L + W + 8, T + 12 * i, format("%3d - ", k + 1) + IsolineLevelText(m, k), IsolineLevelColour(m, k));
    }
  } else if (kind == 2) {
    // The reference arrow is as long as a mean cell, the length DrawCellArrow gives to the speed
    // m.max, hence that value below it.
    DrawLine(narrow(L + W + 10), narrow(T), narrow(L + W + 10), narrow(T + m.cell_pixels), 1);
    const int16_t head[6] = {narrow(L + W + 10), narrow(T), narrow(L + W + 9), narrow(T + 5), narrow(L + W + 11),
                             narrow(T + 5)};
    FillPolygon(3, head, 1);
    text(L + W + 10, T + m.cell_pixels + 2, format("%-11.5g", m.max));
  }
}

void draw_isoline_labels(const SSectionMapping& m) {
  for (int32_t i = 0; i <= m.palette_entries - 3 && i < kIsolineLabelCount; ++i) {
    const SIsolineLabel& l = IsolineLabels[i];
    // No cell offered a place for this level, so its coordinates mean nothing.
    if (l.count == 0) continue;
    const std::string label = IsolineLevelText(m, i);
    const int32_t w = TextWidth(label.c_str());
    // The box in colour 0 is painted first, so that the isoline does not run through the digits.
    FillRect(narrow(l.x - w / 2 - 1), narrow(l.y - 5), narrow(l.x + w / 2 + 1), narrow(l.y + 5), 0);
    text(l.x - w / 2, l.y - 5, label);
  }
}

// The cells of a brick cut by the plane, in one colour: refined bricks
// through the half that holds the plane along the section axis.
void fill_section_brick(const SViewerState& state, const SSectionMapping& m, BRICK* b, const double box[6],
                        int32_t colour) {
  if (b == nullptr) return;
  const int a = state.section_axis;
  if (!b->is_leaf()) {
    const double middle = 0.5 * (box[2 * a] + box[2 * a + 1]);
    // A plane exactly on the middle belongs to the upper half. Just one half is followed, so a
    // place in the section is not filled from both sides of the plane.
    const int along = middle <= state.section_position ? 1 : 0;
    for (int child = 0; child < 8; ++child) {
      // Bits 0, 1 and 2 of the child number tell whether it lies in the high half along x, y and
      // z.
      const int half[3] = {child & 1, (child >> 1) & 1, (child >> 2) & 1};
      if (half[a] != along) continue;
      double sub[6];
      for (int k = 0; k < 3; ++k) {
        const double mid = 0.5 * (box[2 * k] + box[2 * k + 1]);
        sub[2 * k] = half[k] ? mid : box[2 * k];
        sub[2 * k + 1] = half[k] ? box[2 * k + 1] : mid;
      }
      fill_section_brick(state, m, &b->next[child], sub, colour);
    }
    return;
  }
  // The level filter, set by fill_mesh_picture for each pass; a negative entry lets every level
  // through.
  if (v_int_arr[115] >= 0 && v_int_arr[115] != b->level) return;
  // A leaf may have no cell array at all, or several cells, each with its own polygon.
  for (int k = 0; b->cv != nullptr && k < b->n_cv; ++k) {
    double points[3 * kSectionPolygonMax];
    int n = 0;
    section_polygon_of_cv(state, points, &n, &b->cv[k], box);
    if (n < 3) continue;
    // The pixel buffer holds CANVAS_MAX_POLYGON points; any beyond that are dropped.
    n = std::min(n, CANVAS_MAX_POLYGON);
    int16_t pixels[2 * CANVAS_MAX_POLYGON];
    for (int i = 0; i < n; ++i) {
      pixels[2 * i] = narrow(RoundHalfUp(m.offset_h + m.scale_h * points[3 * i + (a + 1) % 3]));
      pixels[2 * i + 1] = narrow(RoundHalfUp(m.offset_v + m.scale_v * points[3 * i + (a + 2) % 3]));
    }
    FillPolygon(n, pixels, colour);
  }
}

// The cells of the zoom region crossed by the plane, in one colour.
void fill_section_cells(const SViewerState& state, const SSectionMapping& m, int32_t colour) {
  const int a = state.section_axis;
  // Finds the first base plane above the position, the upper side of the slab. With planes 0, 1,
  // 2, 3 the position 1 gives slab 2, the bricks between 1 and 2, the same upward choice as in the
  // refined bricks. At position 3 no inner plane lies above, and the starting value keeps the last
  // slab.
  int32_t slab = nBase[a];
  for (int32_t i = 1; i < nBase[a]; ++i)
    if (BasePlanes[a][i] > state.section_position) {
      slab = i;
      break;
    }
  int32_t lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // Clamping hi to at least lo turns a reversed window into an empty one and keeps the indices
    // inside the base mesh. The entries along the section axis are replaced by the slab below.
    lo[k] = std::clamp(state.window[2 * k], 0, nBase[k]);
    hi[k] = std::clamp(state.window[2 * k + 1], lo[k], nBase[k]);
  }
  lo[a] = slab - 1;
  hi[a] = slab;
  int32_t index[3];
  for (index[2] = lo[2]; index[2] < hi[2]; ++index[2])
    for (index[1] = lo[1]; index[1] < hi[1]; ++index[1])
      for (index[0] = lo[0]; index[0] < hi[0]; ++index[0]) {
        double box[6];
        for (int k = 0; k < 3; ++k) {
          box[2 * k] = BasePlanes[k][index[k]];
          box[2 * k + 1] = BasePlanes[k][index[k] + 1];
        }
        fill_section_brick(state, m, base_brick(index[0], index[1], index[2]), box, colour);
      }
}

// The mesh picture: the cells filled level by level (one colour per
// refinement level, or colour 130 for the one selected level).
void fill_mesh_picture(const SViewerState& state, const SSectionMapping& m) {
  const int32_t levels = std::max(MaxLevel + 1, 1);
  const int32_t selected = v_int_arr[115];
  if (selected >= 0) {
    // A level finer than the finest present would match no brick, so the finest is shown instead.
    // The shared entry is what fill_section_brick reads, and the user's choice is put back after
    // drawing.
    v_int_arr[115] = std::min(selected, levels - 1);
    fill_section_cells(state, m, 130);
    v_int_arr[115] = selected;
    return;
  }
  // Spreads the levels over the palette: 4 levels give a distance of 62 and the colours 2, 64, 126
  // and 188.
  const int32_t d = std::max(250 / levels, 1);
  for (int32_t level = 0; level < std::min(levels, 254); ++level) {
    v_int_arr[115] = level;
    fill_section_cells(state, m, std::min(2 + level * d, 255));
  }
  // The loop has overwritten the shared selection, so it must be restored before later drawing
  // reads it.
  v_int_arr[115] = selected;
}

}  // namespace

std::string ScaleText(double value, double min, double max, double step) {
  // The digits that tell one step from the next: a step of 2 Pa around
  // 101325 Pa needs six, where three would print every value alike.
  const double size = std::max(std::fabs(min), std::fabs(max));
  // Three digits are the least and also the answer for a step of zero or a ratio that is not
  // finite, which must not reach the integer cast. A range 0 to 1 with step 0.1 asks for two
  // digits and still gets three; twelve is the upper limit.
  int digits = 3;
  if (step > 0 && size > 0 && std::isfinite(size / step))
    digits = std::clamp(static_cast<int>(std::ceil(std::log10(size / step))) + 1, 3, 12);
  return format("%.*g", digits, value);
}

std::string IsolineLevelText(const SSectionMapping& m, int32_t k) {
  return ScaleText(IsolineLevelValue(m, k), m.min, m.max, m.level_step);
}

int32_t CaptionLeft(int32_t centred, int32_t title_left, const std::string& title, const std::string& caption) {
  // The two lines lie a few pixels apart in height: side by side they
  // must not share a column.
  const int32_t title_right = title_left + TextWidth(title.c_str()) + 8;
  // A caption ending left of the title stays where it is; otherwise it starts no further left than
  // 8 pixels past the title. With a title at 80 of width 100, a caption 60 wide centred at 150
  // moves to 188.
  return centred + TextWidth(caption.c_str()) <= title_left ? centred : std::max(centred, title_right);
}

void DrawColourBar(int32_t left, int32_t right, int32_t top, int32_t colours, double min, double max,
                   double level_step, int32_t room) {
  // A row a colour would make the bar of a few colours a few pixels high,
  // its labels one on top of the other: each colour gets a band of rows,
  // the bar as high as that of the most colours (254 rows) and the room
  // beside the plot at most. Each band has the colour the cells of its
  // values get (2 .. colours).
  const int32_t rows = std::min(kColourBarRows, std::max(room, 1));
  // Whole rows per band, so the bar may end short of its room: 10 colours on 254 rows give bands
  // of 25 and a height of 250.
  const int32_t band = std::max(1, rows / std::max(colours, 1)), height = colours * band;
  // Painted from the top down with falling colour indices. With 10 colours the first band would
  // get 11 and is clamped to 10, the second also gets 10, and the last gets 2.
  for (int32_t i = 0; i < height; ++i)
    DrawLine(narrow(left), narrow(top + i), narrow(right), narrow(top + i),
             std::clamp(colours + 1 - i / band, 2, std::max(colours, 2)));
  const double r = max - min;
  // The colours stay even if the scale cannot be drawn. The negated comparisons also catch a step
  // or range that is not a number.
  if (!(level_step > 0) || !(r > 0) || !std::isfinite(r)) return;
  const double tick = tick_step(r, height);
  double highest = -1, lowest = -1;
  // Ticks stand at whole multiples of the step, not at distances from min: a range 3 to 103 with
  // step 10 is marked at 10, 20 up to 100. The count is capped at 1000.
  for (double k = std::ceil(min / tick); k <= std::floor(max / tick) && k - std::ceil(min / tick) < 1000; ++k) {
    const int32_t y = top + height - static_cast<int32_t>((k * tick - min) * height / r);
    DrawLine(narrow(right), narrow(y - 1), narrow(right + 4), narrow(y - 1), 1);
    text(right + 8, y - 5, format("%g", k * tick));
    if (highest < 0 || y < highest) highest = y;
    if (lowest < 0 || y > lowest) lowest = y;
  }
  // An end of the range gets its own label only if the nearest tick is more than 10 pixels away,
  // as the texts would overlap otherwise. For 3 to 103 on 254 rows, the tick at 100 is 8 pixels
  // below the top, so 103 is left out; the tick at 10 is 17 above the bottom, so 3 is written.
  if (highest < 0 || highest - top > 10) {
    DrawLine(narrow(right), narrow(top), narrow(right + 4), narrow(top), 1);
    text(right + 8, top - 10, ScaleText(max, min, max, tick));
  }
  if (lowest < 0 || top + height - lowest > 10) {
    DrawLine(narrow(right), narrow(top + height), narrow(right + 4), narrow(top + height), 1);
    text(right + 8, top + height, ScaleText(min, min, max, tick));
  }
}

// Checks the axis and zoom region, then fits the region into the plot area. After a refusal with a
// message, *m is unchanged. On the way it also stores the plot size in the shared array for other
// readers.
bool SetSectionMapping(const PictureSettings& s, SSectionMapping* m) {
  const int32_t axis = v_int_arr[6];
  if (axis < 0 || axis > 2 || BaseBricks == nullptr) {
    slv_printf("The section axis %d is not 0, 1 or 2.\n", axis);
    return false;
  }
  if (s.width < kSectionMinWidth || s.height < kSectionMinHeight) {
    slv_printf("A section picture needs at least %d x %d pixels.\n", kSectionMinWidth, kSectionMinHeight);
    return false;
  }
  const int h = (axis + 1) % 3, v = (axis + 2) % 3;
  const int32_t first_h = v_int_arr[92 + 2 * h], last_h = v_int_arr[93 + 2 * h];
  const int32_t first_v = v_int_arr[92 + 2 * v], last_v = v_int_arr[93 + 2 * v];
  // The zoom entries are plane numbers, and there is one plane more than bricks, so last may equal
  // nBase while first must stay below last.
  auto bad = [](int32_t first, int32_t last, int a) { return first < 0 || last > nBase[a] || first >= last; };
  if (bad(first_h, last_h, h) || bad(first_v, last_v, v)) {
    slv_printf("The zoom region is not a range of mesh lines.\n");
    return false;
  }
  m->axis = axis;
  m->plot_left = s.plot_left;
  m->plot_top = s.plot_top;
  const double h_min = BasePlanes[h][first_h], h_ext = BasePlanes[h][last_h] - h_min;
  const double v_min = BasePlanes[v][first_v], v_ext = BasePlanes[v][last_v] - v_min;
  const int32_t n_h = last_h - first_h, n_v = last_v - first_v;
  m->plot_height = s.plot_max_height;
  // Starts from the full height and derives the width from the proportions; the limit of 1e6 keeps
  // the conversion to an integer in range.
  m->plot_width = static_cast<int32_t>(std::min(1e6, m->plot_height * std::fabs(h_ext / v_ext) * m->aspect));
  if (m->plot_width > s.plot_max_width) {
    // Too wide, so the height shrinks by the same ratio. With a height of 600, a derived width of
    // 1200 and at most 600 columns, the plot becomes 600 x 300.
    m->plot_height = static_cast<int32_t>(double(s.plot_max_width) / m->plot_width * s.plot_max_height);
    m->plot_width = s.plot_max_width;
  }
  m->scale_h = m->plot_width / h_ext;
  // Negative because v grows upward and rows downward. For v from 0 to 2, a height of 300 and a
  // top of 40, the scale is -150 and the offset 340, so v = 0 falls on row 340 and v = 2 on row
  // 40.
  m->scale_v = -m->plot_height / v_ext;
  m->offset_h = m->plot_left - m->scale_h * h_min;
  m->offset_v = m->plot_top + m->plot_height - m->scale_v * v_min;
  const double ch = m->plot_width / n_h, cv = m->plot_height / n_v;
  // The root mean square of the mean cell's two sides: 30 and 40 pixels give 35.
  m->cell_pixels = static_cast<int32_t>(std::sqrt((ch * ch + cv * cv) * 0.5));
  v_int_arr[107] = m->plot_width;
  v_int_arr[108] = m->plot_height;
  // A region without extent along h or v leads to a scale that is infinite or not a number, and is
  // refused here.
  return std::isfinite(m->scale_h) && std::isfinite(m->scale_v);
}

int32_t DrawSectionAction(PictureSettings& s) {
  const int32_t kind = v_int_arr[2];
  const int32_t mesh_mode = v_int_arr[62];
  s.colours = std::clamp(kind == 1 ? v_int_arr[9] : v_int_arr[5], 1, CANVAS_MAX_COLOURS);
  // The mesh picture fills its levels over the whole palette.
  if (!results_shown() || mesh_mode == 2) s.colours = CANVAS_MAX_COLOURS;
  CASGraphics::Layout(s);
  SSectionMapping m;
  m.aspect = picture_aspect(s);
  m.colours = s.colours;
  m.palette_entries = s.colours;
  m.min = DisplayMinimum;
  m.max = DisplayMaximum;
  m.mach = CurrentParameter != nullptr && CurrentParameter->m_id == 9;
  int32_t result = 1;
  // The mapping is tested first, so no canvas is opened for a refused region. Once Open has
  // succeeded, both branches below must reach Close.
  if (SetSectionMapping(s, &m) && CASGraphics::Open(s, 0) == 1) {
    result = 0;
    const int a = m.axis;
    const double c0 = BasePlanes[a][0], cn = BasePlanes[a][nBase[a]], tol = (cn - c0) * 0.001;
    double position = v_flt_arr[0];
    const double moved = std::clamp(position, c0, cn);
    // A position outside the domain by up to a thousandth of its depth is moved onto the boundary:
    // for 0 to 2, 2.001 becomes 2 while 2.01 is refused. Written as a negation, the test also
    // refuses a position that is not a number. The message is itself a picture, so the result
    // stays 0.
    if (!(std::fabs(moved - position) <= tol)) {
      text(100, s.plot_max_height / 2 - 6, "Section position is out of computational domain ...");
      CASGraphics::Close(s);
    } else {
      position = moved;
      if (results_shown() && mesh_mode != 2) {
        // Isolines lie strictly inside the range: 10 entries over 0 to 9 give step 1 and the
        // levels 1 to 8. The filled picture divides the range into as many steps as colours.
        m.level_step = kind == 1 ? (m.max - m.min) / std::max(m.palette_entries - 1, 1) : (m.max - m.min) / m.colours;
        // Labels left by an earlier picture would otherwise be written into this one.
        if (kind == 1) clear_isoline_labels();
      }
      const int h = (a + 1) % 3, v = (a + 2) % 3;
      const double h_min = BasePlanes[h][v_int_arr[92 + 2 * h]], h_last = BasePlanes[h][v_int_arr[93 + 2 * h]];
      const double v_min = BasePlanes[v][v_int_arr[92 + 2 * v]], v_top = BasePlanes[v][v_int_arr[93 + 2 * v]];
      draw_legend(m, kind, mesh_mode, position);
      draw_axes(m, h_min, h_last - h_min, v_min, v_top - v_min, h_last, v_top);
      // A copy, so that the section's axis, position, kind and window do not alter the shared
      // viewer state.
      SViewerState state = ViewerState;
      state.section_axis = a;
      state.section_position = position;
      state.picture_kind = kind;
      for (int k = 0; k < 6; ++k) state.window[k] = v_int_arr[92 + k];
      CSectionCanvas canvas(&m, kind);
      bool ok = true;
      // Later drawing covers earlier, so the order differs by kind: filled cells come before
      // outlines and mesh lines, which they would hide, while for vectors the mesh goes first and
      // the arrows over it. Isoline labels come last. A failed traversal skips the steps after it.
      if (!results_shown() || mesh_mode == 2) {
        fill_mesh_picture(state, m);
        DrawSectionOutlines(m, position, state.window);
        if (mesh_mode > 0) ok = draw_section_mesh(state, &canvas) == 1;
      } else if (kind == 2) {
        if (mesh_mode > 0) ok = draw_section_mesh(state, &canvas) == 1;
        if (ok && no_flow_flag == 0) ok = draw_section_values(state, &canvas) == 1;
        if (ok) DrawSectionOutlines(m, position, state.window);
      } else {
        ok = draw_section_values(state, &canvas) == 1;
        if (ok) DrawSectionOutlines(m, position, state.window);
        if (ok && mesh_mode > 0) ok = draw_section_mesh(state, &canvas) == 1;
        if (ok && kind == 1) draw_isoline_labels(m);
      }
      // The frame was already drawn with the legend, but cells along the border may have painted
      // over it.
      if (ok) DrawRect(narrow(m.plot_left), narrow(m.plot_top), narrow(m.plot_left + m.plot_width),
                       narrow(m.plot_top + m.plot_height), 1);
      CASGraphics::Close(s);
    }
  }
  if (result == 1) slv_printf("Failed draw image.\n");
  slv_printf("Image drawing complete.\n");
  return result;
}

namespace {

// The edges of the face of side j of the section rectangle, in the order
// they are examined: the first and the third run through its corners.
constexpr int kSideEdges[3][4][4] = {
    {{4, 9, 6, 8}, {6, 3, 7, 1}, {7, 10, 5, 11}, {5, 0, 4, 2}},
    {{8, 0, 10, 1}, {10, 5, 11, 7}, {11, 2, 9, 3}, {9, 4, 8, 6}},
    {{0, 4, 2, 5}, {2, 9, 3, 11}, {3, 7, 1, 6}, {1, 10, 0, 8}},
};

// Edge e's axis and its fixed coordinates: the low or high bound of the
// two other axes.
void edge_geometry(int e, int* along, int fixed_axis[2], int fixed_high[2]) {
  // Edges 0 to 3 run along z, 4 to 7 along x and 8 to 11 along y; the rest of the number picks the
  // low or high bound of the other two axes. Edge 9 has group 2 and k = 1: along y, at x high and
  // z low.
  const int group = e / 4, k = e % 4;
  if (group == 0) {
    *along = 2;
    fixed_axis[0] = 0, fixed_axis[1] = 1;
    fixed_high[0] = k >= 2, fixed_high[1] = k % 2;
  } else if (group == 1) {
    *along = 0;
    fixed_axis[0] = 1, fixed_axis[1] = 2;
    fixed_high[0] = k >= 2, fixed_high[1] = k % 2;
  } else {
    *along = 1;
    fixed_axis[0] = 0, fixed_axis[1] = 2;
    fixed_high[0] = k % 2, fixed_high[1] = k >= 2;
  }
}

// The point where the surface crosses edge e (state 2: at 1 - t from its
// lower end, state 3: at t).
void edge_crossing(const SCellCutData& cut, int e, const double box[6], double p[3]) {
  int along, fixed[2], high[2];
  edge_geometry(e, &along, fixed, high);
  for (int i = 0; i < 2; ++i) p[fixed[i]] = box[2 * fixed[i] + high[i]];
  const double f = cut.state[e] == 2 ? 1.0 - cut.t[e] : cut.t[e];
  p[along] = box[2 * along] + f * (box[2 * along + 1] - box[2 * along]);
}

}  // namespace

int32_t SectionCutOfCell(const SCellCutData* cut, int32_t axis, double position, const double box[6],
                         double points[8][2], int32_t flags[8]) {
  if (axis < 0 || axis > 2) return 0;
  const int h = (axis + 1) % 3, v = (axis + 2) % 3;
  const double corner[4][2] = {{box[2 * h], box[2 * v]},
                               {box[2 * h + 1], box[2 * v]},
                               {box[2 * h + 1], box[2 * v + 1]},
                               {box[2 * h], box[2 * v + 1]}};
  const double lo = box[2 * axis], hi = box[2 * axis + 1];
  int32_t n = 0;
  // Goes around the rectangle, at each side first its starting corner, then the wall's crossing
  // with that side, so the points come out in order. Flag 2 marks a corner and flag 0 a wall
  // point. Without cut data the result is the four corners.
  for (int j = 0; j < 4; ++j) {
    const int* edges = kSideEdges[axis][j];
    const int through = edges[0];
    const uint8_t state = cut != nullptr ? cut->state[through] : 4;
    const double t = cut != nullptr ? cut->t[through] : 0.0;
    // The corner lies on the edge along the section axis. State 4 keeps it everywhere, 2 up to the
    // crossing, 3 from the crossing on; other states drop it. On an edge from 0 to 1 with t =
    // 0.25, state 2 keeps positions up to 0.75 and state 3 those from 0.25.
    const bool kept = state == 4 || (state == 2 && position <= lo + (hi - lo) * (1 - t)) ||
                      (state == 3 && lo + (hi - lo) * t <= position);
    if (kept && n < 8) {
      points[n][0] = corner[j][0], points[n][1] = corner[j][1];
      flags[n++] = 2;
    }
    if (cut == nullptr) continue;
    double p[2][3];
    int found = 0;
    for (int k = 0; k < 4 && found < 2; ++k)
      if (cut->state[edges[k]] == 2 || cut->state[edges[k]] == 3) edge_crossing(*cut, edges[k], box, p[found++]);
    // A line on the face needs two crossings. If both lie at the same place along the axis, the
    // line runs parallel to the section plane and the division below would be by zero.
    if (found < 2 || p[1][axis] == p[0][axis]) continue;
    const int own = j % 2 == 0 ? h : v;
    // Where the straight line between the two crossings meets the plane: from 0.2 at depth 0 to
    // 0.6 at depth 1, the position 0.5 gives 0.4.
    const double c = p[0][own] + (position - p[0][axis]) * (p[1][own] - p[0][own]) / (p[1][axis] - p[0][axis]);
    if (!(c >= box[2 * own] && c <= box[2 * own + 1]) || n >= 8) continue;
    const double other = j == 0 ? box[2 * v] : (j == 1 ? box[2 * h + 1] : (j == 2 ? box[2 * v + 1] : box[2 * h]));
    points[n][0] = j % 2 == 0 ? c : other;
    points[n][1] = j % 2 == 0 ? other : c;
    flags[n++] = 0;
  }
  return n;
}

int32_t DrawSectionOutlines(const SSectionMapping& m, double position, const int32_t window[6]) {
  const int s = m.axis, h = (s + 1) % 3, v = (s + 2) % 3;
  for (int32_t f = 0; Fw_total != nullptr && f < nFw_total; ++f) {
    const FACE_W* face = &Fw_total[f];
    const BRICK* brick = face->get_brick();
    if (brick == nullptr) continue;
    double box[6];
    brick->get_bounds(box);
    // Both bounds count, so a plane between two bricks takes the wall faces of either side.
    if (!(box[2 * s] <= position && position <= box[2 * s + 1])) continue;
    // Brick positions count in steps of the finest level, and the shift gives the base brick that
    // the window is stated in: with MaxLevel 2, position 13 lies in base brick 3.
    const int32_t ih = brick->position(h) >> MaxLevel, iv = brick->position(v) >> MaxLevel;
    if (ih < window[2 * h] || ih >= window[2 * h + 1] || iv < window[2 * v] || iv >= window[2 * v + 1]) continue;
    SCellCutData cut;
    const bool cut_cell = face_cut_data(face, &cut);
    double points[8][2];
    int32_t flags[8] = {};
    const int32_t n = SectionCutOfCell(cut_cell ? &cut : nullptr, s, position, box, points, flags);
    if (n < 2) continue;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t j = (i + 1) % n;
      // Draws only from one wall point to the next, never along the cell's own sides. With one
      // corner cut off the flags are 0, 2, 2, 2, 0, and just the closing segment from the last
      // point to the first is drawn. An uncut cell has corners only and gives no line.
      if (flags[i] != 0 || flags[j] == 2) continue;
      DrawLine(narrow(RoundHalfUp(points[i][0] * m.scale_h + m.offset_h)),
               narrow(RoundHalfUp(points[i][1] * m.scale_v + m.offset_v)),
               narrow(RoundHalfUp(points[j][0] * m.scale_h + m.offset_h)),
               narrow(RoundHalfUp(points[j][1] * m.scale_v + m.offset_v)), 1);
    }
  }
  return 1;
}
