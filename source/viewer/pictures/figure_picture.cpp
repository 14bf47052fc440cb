// Picture action 1, the figure; see figure_picture.h.
#include "viewer/pictures/figure_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "viewer/eval/surface_pieces.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/pictures/section_cells.h"
#include "viewer/pictures/section_picture.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr char kSource[] = "figure_picture.cpp";
constexpr int32_t kMachId = 9, kSolidTemperatureId = 75;

int16_t narrow(double v) { return PixelCoord(v); }

// Text beyond 319 bytes is cut off by snprintf.
template <class... A>
std::string format(const char* f, A... a) {
  char buffer[320];
  std::snprintf(buffer, sizeof buffer, f, a...);
  return buffer;
}

void text(double x, double y, const std::string& s, int32_t colour = 1) {
  DrawText(narrow(x), narrow(y), s.c_str(), colour);
}

// Without results the pieces are filled flat, no cell values are fetched, and the legend stops
// after the frame and title.
bool results_shown() { return FlowFileType >= 2 || v_int_arr[116] != 0; }

struct SScale {
  double min = 0, max = 1, range = 1;
  int32_t colours = 254;
};

// The colour of a value: 2 .. colours; -1 for a value that is not finite.
int32_t scale_colour(const SScale& c, double v) {
  if (!std::isfinite(v) || !std::isfinite(c.min) || !std::isfinite(c.max)) return -1;
  // The limits are ordered first, since std::clamp needs them ascending and the display range may
  // be reversed.
  v = std::clamp(v, std::min(c.min, c.max), std::max(c.min, c.max));
  // With a range of 0 to 10 and 254 colours, the value 5 gives index 127 and colour 129. The value
  // 10 gives 256, which the clamp below lowers to 254. A zero range gives colour 2 throughout.
  const double index = c.range != 0.0 ? std::trunc((v - c.min) * c.colours / c.range) : 0.0;
  if (!std::isfinite(index)) return -1;
  return static_cast<int32_t>(std::clamp(index + 2, 2.0, double(std::max(c.colours, 2))));
}

// The scanline fill of the canvas, each pixel of a span in its own colour.
void fill_gradient(const PictureSettings& s, const SFigurePolygon& polygon, const double inverse[3][3],
                   const SScale& scale, int32_t n, const int16_t* points) {
  // The span rows leave the piece's top and bottom rows and its edges to
  // an outline; without one the edges take their own colours, so that no
  // seam opens between neighbouring pieces.
  auto paint = [&](int32_t x, int32_t y) {
    // A value that is not finite yields -1 and leaves the pixel as it was.
    const int32_t colour = scale_colour(scale, FigurePixelValue(s, polygon, inverse, x, y));
    if (colour >= 0) SetPixel(narrow(x), narrow(y), colour);
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i + 1 < n ? i + 1 : 0;
    const int32_t x0 = points[2 * i], y0 = points[2 * i + 1], x1 = points[2 * j], y1 = points[2 * j + 1];
    // One step per pixel along the longer direction leaves no gaps: an edge from (0,0) to (6,3)
    // takes 6 steps.
    const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // An edge longer than four times the canvas width plus height is skipped whole, which bounds
    // the work for points far outside. For 800 x 600 the limit is 5600 steps.
    for (int32_t k = 0; k <= steps && steps <= 4 * (s.width + s.height); ++k) {
      const double f = steps == 0 ? 0.0 : double(k) / steps;
      paint(RoundHalfUp(x0 + f * (x1 - x0)), RoundHalfUp(y0 + f * (y1 - y0)));
    }
  }
  ForEachPolygonSpan(n, points, [&](int32_t y, int32_t x0, int32_t x1) {
    // The span is cut to one pixel beyond the canvas on each side, so distant coordinates cannot
    // make this loop long.
    for (int32_t x = std::max(x0, -1); x <= x1 && x <= s.width; ++x) paint(x, y);
  });
}

// The isolines in one piece: per level, the crossings of the polygon's
// edges; exactly two are joined.
void draw_isolines(const SScale& scale, double level_step, bool mach, int32_t n, const int16_t* q,
                   const double* values) {
  // For the Mach number one more level is added after the regular ones: the sonic line at 1.0, in
  // colour 1. The edge loop reads entry i + 1, so `q` and `values` must repeat their first point
  // at the end.
  const int32_t levels = scale.colours + (mach ? 1 : 0);
  for (int32_t k = 0; k < levels; ++k) {
    const bool sonic = k == scale.colours;
    const double level = sonic ? 1.0 : k * level_step + scale.min;
    const int32_t colour = sonic ? 1 : std::min(k + 2, 255);
    int32_t found = 0, x[2] = {0, 0}, y[2] = {0, 0};
    for (int32_t i = 0; i < n && found <= 2; ++i) {
      const double a = values[i], b = values[i + 1];
      // An edge with equal end values has no single crossing and would divide by zero below.
      if (!std::isfinite(a) || !std::isfinite(b) || b == a) continue;
      if (!((a <= level || b <= level) && (level <= a || level <= b))) continue;
      if (found == 2) {
        // A third crossing makes the pairing ambiguous, so this level draws nothing in the piece.
        found = 3;
        break;
      }
      const double xi = q[2 * i], yi = q[2 * i + 1], xj = q[2 * i + 2], yj = q[2 * i + 3];
      // Linear interpolation along the edge: from x = 10 at value 0 to x = 20 at value 4, level 1
      // crosses at 12.5.
      x[found] = RoundHalfUp((xi * b + (xj - xi) * level - xj * a) / (b - a));
      y[found] = RoundHalfUp((yi * b + (yj - yi) * level - yj * a) / (b - a));
      ++found;
    }
    if (found == 2) DrawLine(narrow(x[0]), narrow(y[0]), narrow(x[1]), narrow(y[1]), colour);
  }
}

void draw_legend(const PictureSettings& s, const SScale& scale, bool in_zoom) {
  const int32_t AL = s.figure_left, AT = s.figure_top, AW = s.figure_width, AH = s.figure_height,
                PT = s.plot_top;
  DrawRect(narrow(AL), narrow(AT), narrow(AL + AW), narrow(AT + AH), 1);
  const std::string title = picture_product_title() + " ";
  text(AL, 2, title);
  if (!results_shown()) return;
  const PictureLegend legend = picture_legend();
  const int iteration = static_cast<int>(legend.iteration);
  text(AL, PT + AH, legend.time_dependent ? format("TIME=%g   (ITERATION=%d)", legend.time, iteration)
                                          : format("ITERATION=%d", iteration));
  if (s.figure_mesh_mode == 2) return;
  text(AL, PT + AH + 15, format("MIN=%g   MAX=%g", scale.min, scale.max));
  std::string caption = s.kind == 2 ? "Velocity Vectors"
                                    : (CurrentParameter != nullptr ? qv::to_utf8(CurrentParameter->m_name) : "");
  if (caption.size() > 256) caption.resize(256);
  text(CaptionLeft(AL + AW / 2 - TextWidth(caption.c_str()) / 2, AL, title, caption), AT - 15, caption);
  // A negative `level_step` suppresses both the colour bar and the list of levels.
  if (s.kind == 0 && s.level_step >= 0) {
    DrawColourBar(25, 40, PT, scale.colours, scale.min, scale.max, s.level_step, AH);
  } else if (s.kind == 1 && s.level_step >= 0) {
    const int32_t rows = AH / 18, entries = scale.colours;
    for (int32_t i = 0; i < std::min(entries, rows); ++i) {
      int32_t k = i;
      // When the levels outnumber the rows, evenly spaced ones are listed, with the first and last
      // kept. For 254 levels in 20 rows, row 10 shows index 133 and row 19 index 253. The test for
      // more than one row avoids a division by zero.
      if (entries > rows && rows > 1) k = i == 0 ? 0 : RoundHalfUp(double(entries - 1) / (rows - 1) * i);
      // Colour k + 2 matches the one draw_isolines gives this level, so the label and its line
      // agree.
      text(AL - 117, AT + 12 * i - 5, format("%3d - %.3g", k + 1, scale.min + k * s.level_step), k + 2);
    }
  }
  if (!in_zoom) text(AL + AW / 2 - 100, AT + AH / 2 - 6, "Body is out of ZOOM region!");
}

// Divides by the determinant without testing it, so the matrix must be invertible. The view matrix
// is a rotation, with determinant 1.
void invert(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cofactor of m[j][i] over the determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      // The cyclic indices already carry the cofactor's sign, so no separate alternation is
      // needed.
      out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
}

SScale current_scale(const PictureSettings& s) {
  SScale c;
  c.min = DisplayMinimum;
  c.max = DisplayMaximum;
  c.range = c.max - c.min;
  // At least one colour, because the level step is a division by this number.
  c.colours = std::clamp(s.colours, 1, CANVAS_MAX_COLOURS);
  return c;
}

}  // namespace

void FigureMatrices(const PictureSettings& s, double v[3][3], double inverse[3][3]) {
  SettingsViewMatrix(s, v);
  invert(v, inverse);
}

// Prepares a record from the view file for value lookups. The normal and plane distance are in
// view coordinates, while the bounds stay in model coordinates. A result of 0 means the face index
// or its brick is not usable, and DrawFigure then passes over the piece.
int32_t SetupFigurePolygon(const SFigureRecord& r, SFigurePolygon* p, CCellTopsCache* cache) {
  std::memcpy(p->normal, r.normal, sizeof p->normal);
  p->d = r.normal[0] * r.points[0][0] + r.normal[1] * r.points[0][1] + r.normal[2] * r.points[0][2];
  if (Fw_total == nullptr || r.face < 0 || r.face >= nFw_total) return 0;
  const FACE_W* face = &Fw_total[r.face];
  if (face->get_brick() == nullptr) return 0;
  std::memcpy(p->bounds, r.bounds, sizeof p->bounds);
  // The values come from the side of the face the parameter lives on: the
  // fluid side unless the parameter is the solids' own.
  const bool solid_parameter = CurrentParameter != nullptr &&
                               (CurrentParameter->m_id == kSolidTemperatureId || CurrentParameter->m_location == 2);
  CV* sides[2] = {face->l_cv, face->r_cv};
  // The left side is preferred. The sides change places when it is absent, has a negative id or is
  // of the wrong kind, solid or fluid, for the parameter.
  if (sides[0] == nullptr || sides[0]->id < 0 || sides[0]->is_solid() != solid_parameter) std::swap(sides[0], sides[1]);
  auto lattice = [&](CV* cv) {
    return cache != nullptr ? cache->Lattice(cv, p->lattice) : brick_corner_values(cv, p->lattice);
  };
  // The other side is tried only when the preferred one yields no values.
  if (lattice(sides[0]) == 0) lattice(sides[1]);
  double sum = 0.0;
  for (int c = 0; c < 8; ++c) sum += p->lattice[19 + c];
  p->mean = sum / 8;
  return 1;
}

// Interpolates trilinearly within one of the brick's eight octants. With `clamp` the point is
// first moved into the brick; without it a point outside is extrapolated.
double FigureModelValue(const SFigurePolygon& polygon, const double point[3], bool clamp) {
  const double* b = polygon.bounds;
  double p[3], lo[3], hi[3];
  int32_t octant = 0;
  for (int a = 0; a < 3; ++a) {
    p[a] = clamp ? std::clamp(point[a], std::min(b[2 * a], b[2 * a + 1]), std::max(b[2 * a], b[2 * a + 1]))
                 : point[a];
    const double mid = 0.5 * (b[2 * a] + b[2 * a + 1]);
    // A point exactly on the middle plane belongs to the lower half. For bounds 0 to 4, p = 3
    // selects the half from 2 to 4 and sets this axis's bit in `octant`.
    const bool upper = p[a] > mid;
    lo[a] = upper ? mid : b[2 * a];
    hi[a] = upper ? b[2 * a + 1] : mid;
    octant |= (upper ? 1 : 0) << a;
  }
  double corners[8];
  octant_corner_values(octant, polygon.lattice, corners);
  double sum = 0.0;
  for (int c = 0; c < 8; ++c) {
    double w = corners[c];
    // Each corner is weighted by the distance to the opposite side, so a set bit uses the distance
    // from `lo`. The weights add up to the octant's volume, which the return line divides out.
    for (int a = 0; a < 3; ++a) w *= ((c >> a) & 1) ? p[a] - lo[a] : hi[a] - p[a];
    sum += w;
  }
  return sum / ((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]));
}

// Runs the drawing backwards: pixel to view coordinates, depth from the piece's plane, then the
// inverse matrix to model coordinates. The point is clamped because a pixel on the edge may fall
// slightly outside the brick.
double FigurePixelValue(const PictureSettings& s, const SFigurePolygon& polygon, const double inverse[3][3],
                        int32_t x, int32_t y) {
  const double* n = polygon.normal;
  // A piece seen exactly edge-on has no unique depth at a pixel, so it gets the value 0.
  if (n[2] == 0.0) return 0.0;
  const double X = (x - s.offset_h) / s.scale_h, Y = (y - s.offset_v) / s.scale_v;
  const double view[3] = {X, Y, (polygon.d - X * n[0] - Y * n[1]) / n[2]};
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = inverse[i][0] * view[0] + inverse[i][1] * view[1] + inverse[i][2] * view[2];
  return FigureModelValue(polygon, p, true);
}

int32_t DrawFigure(PictureSettings& s, int32_t* drawn) {
  *drawn = 0;
  double v[3][3], inverse[3][3];
  FigureMatrices(s, v, inverse);
  const std::string view_path = FigureViewPath(), all_path = FigureAllPath();
  std::FILE* view = view_path.empty() ? nullptr : std::fopen(view_path.c_str(), "rb");
  std::FILE* all = all_path.empty() ? nullptr : std::fopen(all_path.c_str(), "rb");
  if (view == nullptr || all == nullptr) {
    if (view != nullptr) std::fclose(view);
    if (all != nullptr) std::fclose(all);
    std::fprintf(stderr, "ERROR: %s(%d): Failed to open file\n", kSource, __LINE__);
    return -1;
  }
  const SScale scale = current_scale(s);
  const bool results = results_shown();
  const bool mach = CurrentParameter != nullptr && CurrentParameter->m_id == kMachId;
  int32_t result = 1;
  const size_t entries = std::min(s.figure_depths.size(), size_t(std::max(s.figure_visible, 0)));
  CCellTopsCache cells;
  // Entries ascend in depth, so the farthest pieces are painted first and nearer ones cover them.
  // This relies on the sort in BuildFigureView.
  for (size_t e = 0; e < entries; ++e) {
    SFigureRecord r;
    if (!ReadFigureRecord(view, s.figure_depths[e].record, &r)) {
      result = -1;
      break;
    }
    SFigurePolygon polygon;
    if (results && SetupFigurePolygon(r, &polygon, &cells) == 0) continue;
    // One extra point closes the outline for DrawPolyline and draw_isolines.
    int16_t q[2 * (kFigurePointsMax + 1)];
    for (int i = 0; i < r.count; ++i) {
      q[2 * i] = narrow(RoundHalfUp(r.points[i][0] * s.scale_h + s.offset_h));
      q[2 * i + 1] = narrow(RoundHalfUp(r.points[i][1] * s.scale_v + s.offset_v));
    }
    q[2 * r.count] = q[0];
    q[2 * r.count + 1] = q[1];
    const bool outline = s.figure_mesh_mode != 0;
    if (!results || s.kind == 1) {
      // For isolines the flat fill hides the pieces behind, so their lines do not show through.
      // Mesh mode 2 leaves it out and draws the outline alone.
      if (s.figure_mesh_mode != 2) FillPolygon(r.count, q, s.fill_colour);
    } else if (s.kind == 0) {
      if (s.figure_mesh_mode == 2) FillPolygon(r.count, q, s.fill_colour);
      else fill_gradient(s, polygon, inverse, scale, r.count, q);
    } else {
      // For other kinds the piece is counted without being painted, so DrawFigureAction does not
      // discard the picture.
      ++*drawn;
      continue;
    }
    // Drawn after the fill, which would otherwise cover it.
    if (outline) DrawPolyline(r.count + 1, q, 1);
    if (results && s.kind == 1) {
      // The view record's points are already rotated, but values are looked up in model
      // coordinates, so the same piece is read again from the model file through `source`. The
      // counts must match because `q` and `values` are paired point by point.
      SFigureRecord model;
      if (r.source < 0 || r.source >= s.figure_records || !ReadFigureRecord(all, r.source, &model) ||
          model.count != r.count) {
        result = -1;
        break;
      }
      double values[kFigurePointsMax + 1];
      for (int i = 0; i < model.count; ++i) values[i] = FigureModelValue(polygon, model.points[i], false);
      values[model.count] = values[0];
      draw_isolines(scale, s.level_step, mach, model.count, q, values);
    }
    ++*drawn;
  }
  std::fclose(view);
  std::fclose(all);
  if (result < 0) std::fprintf(stderr, "ERROR: %s(%d): a figure record is damaged\n", kSource, __LINE__);
  return result;
}

void DrawAxesTriad(const PictureSettings& s) {
  double v[3][3];
  SettingsViewMatrix(s, v);
  const char* letters[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    // Column k of the matrix is model axis k as seen in the view. The vertical part is negated
    // because pixel rows count downwards.
    const double dx = picture_aspect(s) * s.triad_length * v[0][k], dy = -s.triad_length * v[1][k];
    DrawLine(narrow(s.triad_x), narrow(s.triad_y), narrow(s.triad_x + RoundHalfUp(dx)),
             narrow(s.triad_y + RoundHalfUp(dy)), 1);
    // The letter sits at 1.2 times the axis length: a horizontal axis of 40 pixels at aspect 1 has
    // its letter at 48 - 3 = 45.
    text(s.triad_x + RoundHalfUp(1.2 * dx) - 3, s.triad_y + RoundHalfUp(1.2 * dy) - 5, letters[k]);
  }
}

// Returns 0 for a finished picture and 1 for a failure. The steps are chained: the model file must
// exist before the view file is built from it, and the canvas is opened only after both succeed.
int32_t DrawFigureAction(PictureSettings& s) {
  s.colours = std::clamp(s.colours, 1, CANVAS_MAX_COLOURS);
  s.fill_colour = s.kind == 1 ? 0 : 130;
  CASGraphics::Layout(s);
  const std::string all_path = FigureAllPath(), view_path = FigureViewPath();
  int32_t result = 1;
  if (s.width < kSectionMinWidth || s.height < kSectionMinHeight) {
    slv_printf("A figure picture needs at least %d x %d pixels.\n", kSectionMinWidth, kSectionMinHeight);
  } else if (WriteFigureAll(s, all_path) == 1 && BuildFigureView(s, all_path, view_path) == 1 &&
             CASGraphics::Open(s, 0) == 1) {
    const SScale scale = current_scale(s);
    if (results_shown()) {
      // Isolines include both ends of the range, so they need one step fewer than there are
      // levels: a range of 10 with 11 levels gives step 1. Colour bands divide the range by their
      // full number. The step must be set before the legend and the figure, which both read it.
      s.level_step = s.kind == 1 ? scale.range / std::max(scale.colours - 1, 1) : scale.range / scale.colours;
      if (s.kind == 1) clear_isoline_labels();
    }
    draw_legend(s, scale, s.figure_visible > 0);
    DrawAxesTriad(s);
    int32_t drawn = 0;
    const int32_t painted = DrawFigure(s, &drawn);
    // A figure whose kept pieces could not be painted is no picture.
    if (painted < 0 || (s.figure_visible > 0 && drawn == 0)) {
      CASGraphics::Discard();
    } else {
      result = CASGraphics::Close(s) == 1 ? 0 : 1;
    }
  }
  // Reached on success and failure alike, so neither work file outlasts the action.
  std::remove(all_path.c_str());
  std::remove(view_path.c_str());
  s.figure_depths.clear();
  // clear keeps the capacity, so the memory is given back by a separate request.
  s.figure_depths.shrink_to_fit();
  if (result == 1) slv_printf("Failed draw image.\n");
  slv_printf("Image drawing complete.\n");
  return result;
}
