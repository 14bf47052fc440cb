// The solver's preview picture; see w_fish_preview.h.
#include "viewer/pictures/w_fish_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "common/results/b_io_2005.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/w_sec5.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_cad_cutplotter.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// Lower limit for the section's width and height in plane units and for the pixel scales, and the
// tolerance for pairing crossings of one isoline level.
constexpr double kFloatEps = 1.1920928955078125e-7;
// Ranges, level steps and value differences below this count as flat: such an edge has no isoline
// crossings, and a range this small gets a step of 1 instead of a division by nearly nothing.
constexpr double kRangeEps = 1.1920928955078125e-10;
constexpr double kDoubleEps = 2.220446049250313e-16;
constexpr int32_t kPreviewColours = 254;
// Bounds the arrow grid in the bounding rectangle of one triangle; a triangle that would need more
// nodes gets no arrows.
constexpr double kMaxNodesPerTriangle = 1e6;
constexpr int32_t kTemperatureId = 3;

// Region modes of the pass being drawn.
enum : int32_t { kFluid = 0, kSolid = 1, kPorous = 2 };

// The state of one preview, overwritten by every call.
struct SPreview {
  // Size of the plot in pixels, which keeps the proportions of the section and can be smaller than
  // the canvas.
  int32_t Wd = 0, Hd = 0;
  // Lowest plane coordinates of the section and pixels per plane unit, so column = (u - umin) * sx
  // and the row counts upwards from the bottom.
  double umin = 0, vmin = 0, sx = 1, sy = 1;
  int32_t axis = 2;  // dominant axis of the normal
  int32_t levels = 254;
  int32_t region = kFluid;
  double min = 0, max = 0, range = 0;
  // `step` is the value distance of two isoline levels, `unit` the value width of one colour. For
  // a range of 508, a fill has step 2 and unit 2, isolines have step 10.16 and still unit 2.
  double step = 1, unit = 1;
  bool reversed = false;  // max below min: one colour, no isolines
  // Longest arrow in plane units, and the factor from velocity to plane units.
  double cap = 0, arrowScale = 0;
  // Rows 0 and 1 span the plane, row 2 is its normal.
  double axes[3][3] = {};
  // Inverse of `axes`. Because plane coordinates are taken through it, the axes need be neither
  // orthogonal nor of unit length.
  double inv[3][3] = {};
  double origin[3] = {};
  int32_t kind = 0;
  bool interpolate = false;
  CVisualizationParameter* param = nullptr;  // the group's parameter
};

// The helpers below read their mapping, region and parameter from here rather than from arguments,
// so a pass must set region and param before it draws, and two previews cannot run at the same
// time.
SPreview S;

void plane_coords(const double P[3], double* u, double* v) {
  // Solves d = u * axes[0] + v * axes[1] + w * axes[2] by multiplying the row vector d with the
  // inverse; the distance w along the normal is dropped.
  const double d[3] = {P[0] - S.origin[0], P[1] - S.origin[1], P[2] - S.origin[2]};
  *u = d[0] * S.inv[0][0] + d[1] * S.inv[1][0] + d[2] * S.inv[2][0];
  *v = d[0] * S.inv[0][1] + d[1] * S.inv[1][1] + d[2] * S.inv[2][1];
}

void model_point(double u, double v, double P[3]) {
  // The inverse of plane_coords for points on the plane.
  for (int a = 0; a < 3; ++a) P[a] = S.origin[a] + u * S.axes[0][a] + v * S.axes[1][a];
}

// Pixel of plane coordinates; false for a non-finite point.
bool pixel_of_uv(double u, double v, bool clamp, int32_t* px, int32_t* py) {
  // The added 0.5 makes the truncation round to the nearest pixel for positive values: u = umin
  // gives column 0, u = umax gives Wd, which clamping brings back to Wd - 1.
  const double x = (u - S.umin) * S.sx + 0.5, y = (v - S.vmin) * S.sy + 0.5;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const double limit = 1e6;  // far beyond any canvas: the canvas clips the rest
  // Clamped before the cast, since converting a double outside the int32 range is undefined.
  const int32_t ix = static_cast<int32_t>(std::clamp(std::trunc(x), -limit, limit));
  // Rows count downwards while v grows upwards: with Hd = 100, v = vmin lands in row 99.
  const int32_t iy = S.Hd - static_cast<int32_t>(std::clamp(std::trunc(y), -limit, limit)) - 1;
  *px = clamp ? std::clamp(ix, 0, S.Wd - 1) : ix;
  *py = clamp ? std::clamp(iy, 0, S.Hd - 1) : iy;
  return true;
}

// Clamped variant: a point outside the plot is moved to its border, so fills and lines stay on the
// plot.
bool pixel_of(const double P[3], int32_t* px, int32_t* py) {
  double u, v;
  plane_coords(P, &u, &v);
  return pixel_of_uv(u, v, true, px, py);
}

// Colour of a value: 2 .. 255, or -1 for a value that is not finite.
int32_t colour_of(double f) {
  if (!std::isfinite(f) || !std::isfinite(S.min) || !std::isfinite(S.max)) return -1;
  if (S.reversed) return 2;
  // The lowest value gets colour 2. With min 0 and unit 1, 10.7 gives 12; the maximum itself gives
  // 256 and is clamped to 255.
  const double c = std::trunc((f - S.min) / S.unit + 2.0);
  // Infinity divided by infinity is possible when both the difference and the range overflow.
  if (std::isnan(c)) return -1;
  if (!std::isfinite(c)) return c > 0 ? 255 : 2;
  return static_cast<int32_t>(std::clamp(c, 2.0, 255.0));
}

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawLineCur(PixelCoord(x1), PixelCoord(y1), PixelCoord(x2), PixelCoord(y2));
}

/* ============================ values ============================ */

int32_t cell_domain() { return S.region == kSolid ? 1 : (S.region == kPorous ? 2 : 0); }

// Without the field's interpolation caches one evaluator serves the whole
// picture, its neighbourhood storage kept from piece to piece; the pass
// releases it at its end.
CPointEvaluator& pass_evaluator() {
  // Shared by all calls of the pass, so surface_pass must release and initialise it before the
  // field can change.
  static CPointEvaluator evaluator;
  return evaluator;
}

// The parameter's values at n points of one cv; 1 on success, 0 with
// zeros on a failure of the interpolation.
int32_t PreviewPointValues(const double* points, int32_t n, double* values, BRICK* brick, CV* cv) {
  if (brick == nullptr || !brick->is_leaf() || cv == nullptr || S.param == nullptr) return 0;
  CVisualizationParameter* P = S.param;
  if (S.interpolate) {
    SPointParameter sp;
    sp.object = P;
    sp.vector = P->m_vector;
    sp.location = P->m_location;
    // Room for three components a point; a scalar parameter fills just the first n entries.
    std::vector<double> out(static_cast<size_t>(3 * n), 0.0);
    int ok = 0;
    // With any cache present the points go through evaluate_points in one call. Otherwise the
    // shared evaluator is aimed once and asked point by point, and one failing point makes the
    // whole call fail.
    if (cv_cache_fluid() != nullptr || cv_cache_solid() != nullptr || cv_cache_walls() != nullptr) {
      ok = evaluate_points(brick, cv, nullptr, points, n, out.data(), EVAL_PARAM_VALUES, &sp, 4);
    } else {
      CPointEvaluator& evaluator = pass_evaluator();
      int32_t done = 0;
      if (evaluator.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &sp, 0, 4))
        for (int32_t i = 0; i < n; ++i)
          if (evaluator.Evaluate(points + 3 * i, &out[size_t(P->m_vector ? 3 * i : i)], false)) ++done;
      ok = done == n ? 1 : 0;
    }
    for (int32_t i = 0; i < n; ++i) {
      const double* o = P->m_vector ? &out[size_t(3 * i)] : &out[size_t(i)];
      // A vector parameter is drawn by its magnitude.
      values[i] = !ok ? 0.0 : (P->m_vector ? std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]) : o[0]);
    }
    return ok ? 1 : 0;
  }
  double v = 0.0;
  // One value for the whole cell, so the corners of a triangle are equal: fills become flat
  // patches, and IsolineCrossings finds nothing on such edges. On failure `values` stays unset, so
  // callers must test the result.
  if (!get_cell_param_value(cv, P, cell_domain(), &v)) return 0;
  for (int32_t i = 0; i < n; ++i) values[i] = v;
  return 1;
}

/* ============================ the fill ============================ */

// The two coordinates left when `axis` is dropped.
void project(const double* P, int32_t axis, double* p, double* q) {
  *p = axis == 0 ? P[1] : P[0];
  *q = axis == 2 ? P[1] : P[2];
}

double interpolate(const double coef[3][3], const double P[3], int32_t axis) {
  double p, q;
  project(P, axis, &p, &q);
  double s = 0;
  // Adds up the three corner contributions, which TriangleInterpolation has already multiplied by
  // the corner values.
  for (int i = 0; i < 3; ++i) s += p * coef[0][i] + q * coef[1][i] + coef[2][i];
  return s;
}

void span(int32_t y, double xa, double xb, const double coef[3][3]) {
  // The ends may come in either order, because the long side of the triangle can lie left or right
  // of the split vertex. Both end pixels are drawn.
  const double lo = std::min(xa, xb), hi = std::max(xa, xb);
  const int32_t x0 = static_cast<int32_t>(lo), x1 = static_cast<int32_t>(hi);
  for (int32_t x = x0; x <= x1; ++x) {
    // Reverses the mapping of pixel_of_uv, so each pixel is coloured from its own model point and
    // the colour does not depend on how the triangle was cut.
    const double u = S.umin + x / S.sx, v = S.vmin + (S.Hd - y - 1) / S.sy;
    double P[3];
    model_point(u, v, P);
    const int32_t c = colour_of(interpolate(coef, P, S.axis));
    if (c >= 0) SetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), c);
  }
}

int32_t FillPreviewTriangle(const double tri[9], BRICK* brick, CV* cv) {
  double f[3];
  if (!PreviewPointValues(tri, 3, f, brick, cv)) return 0;
  double coef[3][3];
  if (!TriangleInterpolation(coef, tri, f, S.axis)) {
    // Collinear in the projection: drawn in the mean value.
    const double mean = (f[0] + f[1] + f[2]) / 3.0;
    // interpolate() sums the three constants, so a third of the mean in each gives the mean
    // everywhere: values 1, 2, 6 give three times 1, thus 3. The memset also removes entries a
    // failed solve may have left.
    std::memset(coef, 0, sizeof coef);
    for (int i = 0; i < 3; ++i) coef[2][i] = mean / 3.0;
  }
  int32_t x[3], y[3];
  for (int i = 0; i < 3; ++i)
    if (!pixel_of(tri + 3 * i, &x[i], &y[i])) return 0;
  // A triangle within one row is a single span; the slopes below would divide by yb - yt = 0.
  if (y[0] == y[1] && y[1] == y[2]) {
    span(y[0], std::min({x[0], x[1], x[2]}), std::max({x[0], x[1], x[2]}), coef);
    return 1;
  }
  int top = 0, bottom = 0;
  for (int i = 1; i < 3; ++i) {
    if (y[i] < y[top]) top = i;
    if (y[i] > y[bottom]) bottom = i;
  }
  // The indices add up to 3, so top 2 and bottom 0 leave 1. Top and bottom differ here because the
  // one-row case has returned.
  const int mid = 3 - top - bottom;
  // Half a pixel is added because span() truncates, which turns the truncation into rounding.
  const double xt = x[top] + 0.5, xb = x[bottom] + 0.5;
  const int32_t yt = y[top], ym = y[mid], yb = y[bottom];
  const double longSlope = double(x[bottom] - x[top]) / (yb - yt);
  if (ym > yt) {  // the upper part, from the top vertex down to the split row
    const double slope = double(x[mid] - x[top]) / (ym - yt);
    for (int32_t r = yt; r <= ym; ++r) span(r, xt + (r - yt) * slope, xt + (r - yt) * longSlope, coef);
  }
  if (yb > ym) {  // the lower part, from the bottom vertex up to the split row
    const double slope = double(x[mid] - x[bottom]) / (yb - ym);
    // The upper part has already drawn the split row, so the lower one stops a row below it. With
    // rows 10, 14 and 20 the upper part covers 10 to 14 and the lower 20 to 15; with a flat top
    // the split row is still missing and is included.
    const int32_t last = ym > yt ? ym + 1 : ym;
    for (int32_t r = yb; r >= last; --r)
      span(r, xb + (yb - r) * slope, xb - (yb - r) * longSlope, coef);
  }
  return 1;
}

int32_t DrawPreviewIsolines(const double tri[9], BRICK* brick, CV* cv) {
  double f[3];
  if (!PreviewPointValues(tri, 3, f, brick, cv)) return 0;
  std::vector<PREVIEW_CROSSING> list;
  int32_t counts[3];
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    // Crossings are appended edge by edge, each with its level, so that points of one level on
    // different edges can be paired afterwards.
    counts[e] = IsolineCrossings(&list, f[a], tri + 3 * a, f[b], tri + 3 * b, S.min, S.max, S.step);
  }
  // An isoline enters through one side and leaves through another, so at least two sides need
  // crossings.
  if (counts[0] + counts[1] == 0 || counts[1] + counts[2] == 0 || counts[0] + counts[2] == 0 || list.size() < 2)
    return 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // Searches from the end for a partner of the same level and draws one segment to it. A level
    // running through a corner is reported by both sides meeting there, so it can also yield a
    // segment of a single pixel.
    for (size_t j = list.size() - 1; j > i; --j) {
      if (std::fabs(list[j].level - list[i].level) >= kFloatEps) continue;
      const int32_t c = colour_of(list[i].level);
      int32_t x1, y1, x2, y2;
      const double a[3] = {list[i].x, list[i].y, list[i].z}, b[3] = {list[j].x, list[j].y, list[j].z};
      if (c >= 0 && pixel_of(a, &x1, &y1) && pixel_of(b, &x2, &y2)) {
        SetDrawColor(c);
        line(x1, y1, x2, y2);
      }
      break;
    }
  }
  return 1;
}

// The preview's per-brick step of the triangle walk.
class CPreviewSteps final : public ICadCutSteps {
 public:
  // Keeps a plain pointer, as Brick() needs the scanner and the current point of the walk; the
  // walk must outlive this object.
  explicit CPreviewSteps(CCadCutTriangles* walk) : walk_(walk) {}
  void SetTriangle(int32_t, double*[3]) override {}
  int32_t Brick(const CTriangleBrickScanner::Item& item) override;
  int32_t Finish(CTriangleBrickScanner&) override { return 1; }

 private:
  CCadCutTriangles* walk_;
};

// Colours one piece of a triangle inside one brick; always 1.
int32_t DrawPreviewPiece(const CTriangleBrickScanner::Item& item, const CTriangleBrickScanner& scanner,
                         const double planePoint[3]) {
  // Up to 24 points of the piece, up to 12 added on faces towards refined neighbours (6 sides with
  // 2 midlines), and one slot behind them for the centre of the fan.
  double pts[24 + 12 + 1][3];
  int n = std::min<int>(item.n_points, 24);
  if (n < 3 || item.brick == nullptr) return 1;
  std::memcpy(pts, item.points, sizeof(double) * 3 * size_t(n));
  BRICK* brick = item.brick;
  const int32_t axis = scanner.Axis();
  if (brick->is_leaf()) {
    double centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = 0.5 * (item.bounds[2 * a] + item.bounds[2 * a + 1]);
    for (int side = 0; side < 6; ++side) {
      BRICK* nb = brick->get_neighbour(side);
      // Only a face whose neighbour is subdivided matters. Its two midlines are where finer bricks
      // meet, so their crossings with the plane become extra corners, and the outline follows the
      // values of both sides more closely.
      if (nb == nullptr || nb->is_leaf()) continue;
      const int a = side / 2;
      for (int b = 0; b < 3; ++b) {
        if (b == a) continue;
        // The midline runs through the face centre along b. For side 0 and b = 1 it goes from (x
        // low, y low, z middle) to (x low, y high, z middle).
        double p0[3] = {centre[0], centre[1], centre[2]}, p1[3];
        p0[a] = item.bounds[side];
        std::memcpy(p1, p0, sizeof p1);
        p0[b] = item.bounds[2 * b];
        p1[b] = item.bounds[2 * b + 1];
        double x[3];
        // Stopping at 36 keeps the last slot free for the centre. The triangle test is needed
        // because the plane extends beyond the triangle.
        if (n < 36 && axis_segment_plane_crossing(planePoint, scanner.Normal(), p0, p1, b, x) &&
            is_point_in_triangle(x, scanner.Matrix(), axis)) {
          std::memcpy(pts[n], x, sizeof x);
          ++n;
        }
      }
    }
  }
  // Points were gathered in no outline order, and the fan below needs them around the polygon. The
  // sort may change n, hence the second check.
  sort_polygon_by_angle(&pts[0][0], &n, axis);
  if (n < 3) return 1;
  CV* cv = nullptr;
  FACE_W* wall = nullptr;
  if (brick->is_leaf()) find_cell_of_polygon(brick, &cv, &wall, &pts[0][0], n, cell_domain(), -1, nullptr, 0);
  auto draw = [&](const double* a, const double* b, const double* c) {
    double tri[9];
    std::memcpy(tri, a, 3 * sizeof(double));
    std::memcpy(tri + 3, b, 3 * sizeof(double));
    std::memcpy(tri + 6, c, 3 * sizeof(double));
    if (S.kind == 0) FillPreviewTriangle(tri, brick, cv);
    if (S.kind == 1) DrawPreviewIsolines(tri, brick, cv);
  };
  // Nothing is drawn where no cell of the current region was found; a brick that is not a leaf
  // also ends here.
  if (cv == nullptr) return 1;
  if (n == 3) {
    draw(pts[0], pts[1], pts[2]);
  } else {
    // Fan around the point behind the last corner, which the sort has to leave there. The modulo
    // closes it: with 5 corners the last triangle uses corners 4 and 0.
    for (int i = 0; i < n; ++i) draw(pts[n], pts[i], pts[(i + 1) % n]);
  }
  return 1;
}

int32_t CPreviewSteps::Brick(const CTriangleBrickScanner::Item& item) {
  return DrawPreviewPiece(item, walk_->scanner, walk_->current);
}

/* ============================ the passes ============================ */

bool item_usable(const PREVIEW_ITEM* item) {
  if (item == nullptr) return false;
  // The counts come from the caller and size the copies and loops below, so they are bounded here.
  // An empty item may have null pointers, a non-empty one may not.
  if (item->vertex_count < 0 || item->vertex_count > PREVIEW_MAX_COUNT) return false;
  if (item->segment_count < 0 || item->segment_count > PREVIEW_MAX_COUNT) return false;
  if (item->vertex_count > 0 && item->vertices == nullptr) return false;
  if (item->segment_count > 0 && item->segments == nullptr) return false;
  return true;
}

// Left-over vertices are dropped: 8 vertices make 2 triangles.
int32_t triangle_count(const PREVIEW_ITEM* item) { return item->vertex_count / 3; }

// Unusable items are skipped and the loop goes on; a false result of f ends it.
template <class F>
void for_items(const PREVIEW_ITEM_LIST& list, F f) {
  if (list.items == nullptr || list.count <= 0) return;
  for (int32_t i = 0; i < list.count; ++i)
    if (item_usable(list.items[i]) && !f(*list.items[i])) return;
}

// Fills or draws the isolines of every item of one group.
void fill_group(const PREVIEW_ITEM_LIST& list, int32_t mode) {
  for_items(list, [&](const PREVIEW_ITEM& item) {
    const int32_t n = triangle_count(&item);
    if (n == 0) return true;
    // The walk's input is the vertex count followed by nine floats a triangle: 2 triangles give 19
    // floats starting with 6.
    std::vector<float> flat(size_t(9 * n) + 1);
    flat[0] = static_cast<float>(3 * n);
    std::memcpy(&flat[1], item.vertices, sizeof(float) * size_t(9 * n));
    CCadCutTriangles walk;
    CPreviewSteps steps(&walk);
    walk.steps = &steps;
    // A failed load or walk returns false and so ends the group; what was drawn before stays.
    const bool ok = walk.LoadFloats(flat.data(), mode == kSolid ? 1 : 0) == 1 && walk.Walk() == 1;
    // Released after failures too, and while the steps object the walk points to still exists.
    walk.Free();
    return ok;
  });
}

// The group's parameter, with its values over the field.
CVisualizationParameter* with_values(CVisualizationParameter* p) {
  if (p != nullptr && !p->HasValues()) p->ComputeValues();
  return p;
}

void surface_pass(const PREVIEW_GEOMETRY& g, CVisualizationParameter* requested) {
  CVisualizationParameter* fluidT = VisParams->Special(SP_FLUID_TEMPERATURE);
  CVisualizationParameter* solidT = VisParams->Special(SP_SOLID_TEMPERATURE);
  // Temperature is the one parameter replaced by region: fluid and porous parts take the fluid
  // temperature if there is one, solids the solid temperature, and solids are left out without
  // conjugate heat transfer in the field.
  const bool temperature = requested->m_id == kTemperatureId;
  if (requested->m_flags[2] != 0) {
    S.region = kFluid;
    S.param = with_values(temperature && fluidT != nullptr ? fluidT : requested);
    fill_group(g.groups[0], kFluid);
  }
  const bool solids = temperature ? field_has_cht() && solidT != nullptr : requested->m_flags[1] != 0;
  if (solids) {
    // The region goes first with its parameter, because the cell search and the cell values depend
    // on it through cell_domain().
    S.region = kSolid;
    S.param = with_values(temperature ? solidT : requested);
    fill_group(g.groups[1], kSolid);
  }
  if (Porosity != nullptr && requested->m_flags[2] != 0) {
    S.region = kPorous;
    S.param = with_values(temperature && fluidT != nullptr ? fluidT : requested);
    fill_group(g.groups[2], kPorous);
  }
  // Undoes the substitution by region, so the state again holds the requested parameter.
  S.param = requested;
  pass_evaluator().Release();
  pass_evaluator().Init();
}

// The velocity at a model point of a fluid cv: 1 with it.
int32_t velocity_at(const double P[3], CV* cv, double V[3]) {
  double U[kPointValues] = {};
  const double* row = nullptr;
  // The row is either the cell's own or the local buffer, so it is used up before this function
  // returns.
  if (!S.interpolate) {
    row = cv->U;
  } else {
    const int32_t region = S.region == kPorous ? REGION_POROUS : REGION_FLUID;
    if (interpolate_points_in_cell(cv->brick, cv, nullptr, P, 1, U, EVAL_FLOW, nullptr, region, 0)) row = U;
  }
  if (row == nullptr) return 0;
  CVisualizationParameter* comp[3] = {VisParams->Special(SP_VX), VisParams->Special(SP_VY), VisParams->Special(SP_VZ)};
  for (int a = 0; a < 3; ++a) {
    // All three components are required; a missing or non-finite one means no arrow.
    if (comp[a] == nullptr) return 0;
    V[a] = comp[a]->Evaluate(row, cv->brick, P, cv, nullptr);
    if (!std::isfinite(V[a])) return 0;
  }
  return 1;
}

void arrows_over_triangle(const float* v, double s) {
  double t[9];
  for (int i = 0; i < 9; ++i) t[i] = v[i];
  double uv[9] = {};
  // The third entry stays 0, so the triangle test can treat the plane coordinates as points with
  // axis 2 dropped.
  for (int k = 0; k < 3; ++k) plane_coords(t + 3 * k, &uv[3 * k], &uv[3 * k + 1]);
  const double umin = std::min({uv[0], uv[3], uv[6]}), umax = std::max({uv[0], uv[3], uv[6]});
  const double vmin = std::min({uv[1], uv[4], uv[7]}), vmax = std::max({uv[1], uv[4], uv[7]});
  // Nodes are multiples of s counted from the plane's origin, not from the triangle, so
  // neighbouring triangles share one grid. For u from 2.3 s to 4.8 s the candidates are 2 to 5,
  // and the test below keeps those inside.
  const double i0 = std::trunc(umin / s), i1 = std::trunc(umax / s) + 1;
  const double j0 = std::trunc(vmin / s), j1 = std::trunc(vmax / s) + 1;
  // The sum is non-finite as soon as one limit is, which would otherwise make the loops endless or
  // meaningless.
  if (!std::isfinite(i0 + i1 + j0 + j1) || (i1 - i0 + 1) * (j1 - j0 + 1) > kMaxNodesPerTriangle) return;
  double rows[9];
  if (!calc_triangle_bary_coefs(uv, 2, rows)) return;
  for (double i = i0; i <= i1; ++i) {
    for (double j = j0; j <= j1; ++j) {
      const double node[3] = {i * s, j * s, 0.0};
      if (!is_point_in_triangle(node, rows, 2)) continue;
      double P[3];
      model_point(node[0], node[1], P);
      CV* cv = find_cv_by_point(P, nullptr, nullptr);
      if (cv == nullptr || cv->is_solid()) continue;
      double V[3];
      if (!velocity_at(P, cv, V)) continue;
      double a = 0, b = 0;
      for (int k = 0; k < 3; ++k) {
        // A direction, so the origin is not subtracted; the part along the normal is lost and the
        // arrow shows the in-plane velocity.
        a += V[k] * S.inv[k][0];
        b += V[k] * S.inv[k][1];
      }
      a *= S.arrowScale;
      b *= S.arrowScale;
      const double len = std::sqrt(a * a + b * b);
      if (!std::isfinite(len)) continue;
      // Shortens both components alike, which keeps the direction.
      if (len > S.cap) {
        a *= S.cap / len;
        b *= S.cap / len;
      }
      const double x0 = node[0], y0 = node[1];
      int32_t hx, hy, nx, ny, b1x, b1y, b2x, b2y;
      // The barbs start at 80 % of the shaft and stand off by 6 % of its length: a = 10, b = 0
      // gives (8, -0.6) and (8, 0.6). Without clamping, an arrow across the border keeps its
      // direction.
      if (!pixel_of_uv(x0 + a, y0 + b, false, &hx, &hy) || !pixel_of_uv(x0, y0, false, &nx, &ny) ||
          !pixel_of_uv(x0 + 0.8 * a + 0.06 * b, y0 + 0.8 * b - 0.06 * a, false, &b1x, &b1y) ||
          !pixel_of_uv(x0 + 0.8 * a - 0.06 * b, y0 + 0.8 * b + 0.06 * a, false, &b2x, &b2y))
        continue;
      line(hx, hy, nx, ny);
      line(hx, hy, b1x, b1y);
      line(hx, hy, b2x, b2y);
    }
  }
}

void arrow_group(const PREVIEW_ITEM_LIST& list, int32_t mode, double s) {
  // velocity_at picks the interpolation region from this.
  S.region = mode;
  for_items(list, [&](const PREVIEW_ITEM& item) {
    for (int32_t t = 0; t < triangle_count(&item); ++t) arrows_over_triangle(item.vertices + 9 * t, s);
    return true;
  });
}

void mesh_lines_over_triangle(const float* v) {
  CTriangleBrickScanner scanner;
  if (!scanner.StartFloat(v)) return;
  const double tol = scanner.Tolerance();
  while (scanner.Next()) {
    const CTriangleBrickScanner::Item& item = *scanner.current;
    int n = std::min<int>(item.n_points, 24);
    if (n < 1) continue;
    double pts[25][3];
    std::memcpy(pts, item.points, sizeof(double) * 3 * size_t(n));
    sort_polygon_by_angle(&pts[0][0], &n, scanner.Axis());
    if (n <= 1) continue;
    const double* bd = item.bounds;
    double kept[24][3];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      bool inside = true;
      for (int a = 0; a < 3 && inside; ++a) {
        // Points clearly inside the brick are corners of the triangle, not crossings with the
        // mesh, and are dropped; the margin is relative to the brick's size.
        const double t = 1e-5 * (bd[2 * a + 1] - bd[2 * a]);
        inside = bd[2 * a] + t < pts[i][a] && pts[i][a] < bd[2 * a + 1] - t;
      }
      if (!inside) std::memcpy(kept[m++], pts[i], sizeof kept[0]);
    }
    for (int i = 0; i < m && m > 1; ++i) {
      const double* p = kept[i];
      const double* q = kept[(i + 1) % m];
      // Two points make one segment; the wrap-around would draw it a second time.
      if (m == 2 && i == 1) break;
      // Counts the brick faces that contain both points. Exactly one means the segment is the cut
      // of that face; none is a chord through the brick, and two or more lie along a brick edge,
      // neither of which is drawn.
      int shared = 0;
      for (int k = 0; k < 6; ++k)
        if (std::fabs(p[k / 2] - bd[k]) < tol && std::fabs(q[k / 2] - bd[k]) < tol) ++shared;
      int32_t x1, y1, x2, y2;
      if (shared == 1 && pixel_of(p, &x1, &y1) && pixel_of(q, &x2, &y2)) line(x1, y1, x2, y2);
    }
  }
  scanner.Clear();
}

void mesh_group(const PREVIEW_ITEM_LIST& list) {
  for_items(list, [&](const PREVIEW_ITEM& item) {
    for (int32_t t = 0; t < triangle_count(&item); ++t) mesh_lines_over_triangle(item.vertices + 9 * t);
    return true;
  });
}

void outline_group(const PREVIEW_ITEM_LIST& list) {
  for_items(list, [&](const PREVIEW_ITEM& item) {
    for (int32_t k = 0; k < item.segment_count; ++k) {
      const float* s = item.segments + 6 * k;
      const double a[3] = {s[0], s[1], s[2]}, b[3] = {s[3], s[4], s[5]};
      int32_t x1, y1, x2, y2;
      if (pixel_of(a, &x1, &y1) && pixel_of(b, &x2, &y2)) line(x1, y1, x2, y2);
    }
    return true;
  });
}

// Step 4: the crossings of the plane with the twelve box edges, in edge order.
std::vector<std::array<double, 3>> section_polygon(const PREVIEW_GEOMETRY& g) {
  // The bits of the corner number choose the high bound: bit 0 for x, bit 1 for y, bit 2 for z.
  // Corner 5 is x high, y low, z high.
  double c[8][3];
  for (int k = 0; k < 8; ++k) {
    c[k][0] = g.domain_box[(k & 1) ? 1 : 0];
    c[k][1] = g.domain_box[(k & 2) ? 3 : 2];
    c[k][2] = g.domain_box[(k & 4) ? 5 : 4];
  }
  // Start corner, end corner and the axis the edge runs along.
  static const int edges[12][3] = {{0, 4, 2}, {2, 6, 2}, {1, 5, 2}, {3, 7, 2}, {0, 1, 0}, {4, 5, 0},
                                   {2, 3, 0}, {6, 7, 0}, {0, 2, 1}, {1, 3, 1}, {4, 6, 1}, {5, 7, 1}};
  const double* n = g.axes[2];
  std::vector<std::array<double, 3>> out;
  for (const auto& e : edges) {
    const double* a = c[e[0]];
    const double* b = c[e[1]];
    const int k = e[2];
    // Along an edge one coordinate changes, so the dot product with the normal has a single term.
    // Zero means an edge parallel to the plane or without length.
    const double denominator = (b[k] - a[k]) * n[k];
    if (denominator == 0.0) continue;
    const double t = ((g.origin[0] - a[0]) * n[0] + (g.origin[1] - a[1]) * n[1] + (g.origin[2] - a[2]) * n[2]) /
                     denominator;
    // Written as a negation so that a NaN is rejected too. A plane through a corner yields that
    // point several times, which does not disturb the caller's minimum and maximum.
    if (!(t >= 0.0 && t <= 1.0)) continue;
    std::array<double, 3> p = {a[0], a[1], a[2]};
    p[size_t(k)] = a[k] + t * (b[k] - a[k]);
    out.push_back(p);
  }
  return out;
}

bool invert_axes(const double axes[3][3], double inv[3][3]) {
  double m[18] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The matrix is stored by columns: the axes in the first three, the unit matrix as
      // right-hand sides in the next three, which the solve replaces by the inverse.
      m[j * 3 + i] = axes[i][j];
      m[(3 + j) * 3 + i] = i == j ? 1.0 : 0.0;
    }
  if (!gauss_solve(m, 3, 3)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = m[(3 + j) * 3 + i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(inv[i][j])) return false;
  return true;
}

// Makes the parameter of the id the library's current one (referenced
// before the old one is released); false when the set has none of it.
bool make_current(int32_t id) {
  CVisualizationParameter* found = VisParams != nullptr ? VisParams->FindByID(id, false) : nullptr;
  if (found != nullptr) found->AddRef();
  if (CurrentParameter != nullptr) CurrentParameter->Release();
  // An unknown id leaves no current parameter at all; the previous one is not kept.
  CurrentParameter = found;
  return found != nullptr;
}

}  // namespace

int32_t IsolineCrossings(std::vector<PREVIEW_CROSSING>* out, double fa, const double Pa[3], double fb,
                         const double Pb[3], double min, double max, double step) {
  // Negated comparisons also turn away NaN. A reversed range ends here, so it has no isolines.
  if (!(max - min >= kRangeEps) || !(step >= kRangeEps)) return 0;
  if (!std::isfinite(fa) || !std::isfinite(fb) || !std::isfinite(min) || !std::isfinite(max)) return 0;
  // Skips edges with both ends below the minimum or both above the maximum.
  if (!((min <= fa || min <= fb) && (fa <= max || fb <= max))) return 0;
  if (!(std::fabs(fb - fa) >= kRangeEps)) return 0;
  const double lo = std::max(std::min(fa, fb), min), hi = std::min(std::max(fa, fb), max);
  // First and last level number inside the clipped interval. With min 0, step 10 and ends 12 and
  // 35, k0 goes from 1 up to 2 and k1 is 3, giving levels 20 and 30; level 20 lies at t = 8 / 23.
  double k0 = std::trunc((lo - min) / step);
  if (k0 * step < lo - min) k0 += 1;
  const double k1 = std::trunc((hi - min) / step);
  int32_t count = 0;
  for (double k = k0; k <= k1; ++k) {
    const double L = min + k * step;
    const double t = (L - fa) / (fb - fa);
    out->push_back({Pa[0] + t * (Pb[0] - Pa[0]), Pa[1] + t * (Pb[1] - Pa[1]), Pa[2] + t * (Pb[2] - Pa[2]), L});
    ++count;
  }
  return count;
}

// Solves for the weight functions that are 1 at one corner and 0 at the others. coef[0] and
// coef[1] hold their slopes, coef[2] their constants, all scaled by the corner's value. On a 0
// result coef may be partly written.
int32_t TriangleInterpolation(double coef[3][3], const double points[9], const double values[3], int32_t axis) {
  double m[18] = {};
  for (int i = 0; i < 3; ++i) {
    double p, q;
    project(points + 3 * i, axis, &p, &q);
    m[0 * 3 + i] = p;
    m[1 * 3 + i] = q;
    m[2 * 3 + i] = 1.0;
    for (int j = 0; j < 3; ++j) m[(3 + j) * 3 + i] = i == j ? 1.0 : 0.0;
  }
  if (!gauss_solve(m, 3, 3)) return 0;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) {
      coef[r][i] = m[(3 + i) * 3 + r] * values[i];
      if (!std::isfinite(coef[r][i])) return 0;
    }
  return 1;
}

QV_EXPORT int32_t MakeFishPreview(PREVIEW_GEOMETRY* geometry, PREVIEW_REQUEST* request) {
  if (request == nullptr) return PREVIEW_NULL_POINTER;
  // Both globals are set before the checks, so they change even when the call then fails.
  v_int_arr[2] = request->kind;
  v_int_arr[114] = request->interpolate;
  if (!make_current(request->param_id) || geometry == nullptr) return PREVIEW_NULL_POINTER;
  const PREVIEW_GEOMETRY& g = *geometry;
  const PREVIEW_REQUEST& r = *request;
  // Starts from defaults so nothing of the previous preview remains; the fields are filled from
  // here on in the order the helpers need them.
  S = SPreview{};
  S.min = r.min_value;
  S.max = r.max_value;
  S.range = r.max_value - r.min_value;
  S.kind = r.kind;
  S.interpolate = r.interpolate != 0;
  if (r.width < 1 || r.height < 1 || r.width > PREVIEW_MAX_SIDE || r.height > PREVIEW_MAX_SIDE) return 0;
  DisplayMinimum = S.min;
  DisplayMaximum = S.max;
  DisplaySpan = S.range;

  const auto crossings = section_polygon(g);
  if (crossings.empty()) return 0;
  std::memcpy(S.axes, g.axes, sizeof S.axes);
  std::memcpy(S.origin, g.origin, sizeof S.origin);
  if (!invert_axes(g.axes, S.inv)) return 0;
  double umax = 0, vmax = 0;
  for (size_t i = 0; i < crossings.size(); ++i) {
    double u, v;
    plane_coords(crossings[i].data(), &u, &v);
    // The first crossing sets all four limits, as their initial zeros need not lie in the section.
    if (i == 0 || u < S.umin) S.umin = u;
    if (i == 0 || u > umax) umax = u;
    if (i == 0 || v < S.vmin) S.vmin = v;
    if (i == 0 || v > vmax) vmax = v;
  }
  const double du = umax - S.umin, dv = vmax - S.vmin;
  // A plane that just touches the box in a corner or along an edge has no area to show.
  if (!(du >= kFloatEps) || !(dv >= kFloatEps)) return 0;

  const double ratio = du / dv;
  // Fits the section into the requested size without distortion: a 4 by 2 section in 800 by 600
  // becomes 800 by 400. The shorter side gets at least 5 pixels, and the limit is applied before
  // the cast.
  if (ratio < double(r.width) / double(r.height)) {
    S.Hd = r.height;
    S.Wd = std::max(5, static_cast<int32_t>(std::min(r.height * ratio, double(PREVIEW_MAX_SIDE))));
  } else {
    S.Wd = r.width;
    S.Hd = std::max(5, static_cast<int32_t>(std::min(r.width * dv / du, double(PREVIEW_MAX_SIDE))));
  }
  S.sx = S.Wd / du;
  S.sy = S.Hd / dv;
  if (!(S.sx >= kFloatEps) || !(S.sy >= kFloatEps)) return 0;

  S.levels = r.kind == 0 ? 254 : 50;
  S.reversed = S.range < 0.0;
  // A flat or reversed range would give a zero or negative step, so 1 stands in and colour_of
  // never divides by zero.
  S.step = S.range >= kRangeEps ? S.range / S.levels : 1.0;
  S.unit = S.levels * S.step / 254.0;
  const double* n = g.axes[2];
  // Dropping the largest component of the normal keeps the projected triangles from collapsing to
  // a line.
  S.axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(n[a]) > std::fabs(n[S.axis])) S.axis = a;

  PictureSettings settings;
  // Arrow pictures get 30 more columns, into which arrows past the plot's right border can run.
  settings.width = r.fit_to_section != 0 ? S.Wd + (r.kind == 2 ? 30 : 0) : r.width;
  settings.height = r.fit_to_section != 0 ? S.Hd : r.height;
  settings.colours = kPreviewColours;
  // No path leaves between here and Close, so an opened picture is also closed.
  if (CASGraphics::Open(settings, 1) != 1) return 0;

  CVisualizationParameter* requested = CurrentParameter;
  S.param = requested;
  if (r.kind == 0 || r.kind == 1) {
    surface_pass(g, requested);
  } else if (r.kind == 2) {
    const double density = std::isfinite(r.vector_density) ? std::clamp(r.vector_density, 0.0, 1.0) : 0.0;
    const double m = std::min(du, dv);
    S.cap = 0.1 * m;
    // Grid spacing from 10 % of the shorter side at density 0 down to 2.5 % at density 1.
    const double s = m * (2.0 - 1.5 * density) * 0.05;
    // An arrow of the maximum value gets exactly the longest length; without a usable maximum the
    // arrows shrink to points.
    S.arrowScale = r.max_value > kDoubleEps && std::isfinite(r.max_value) ? S.cap / r.max_value : 0.0;
    SetDrawColor(1);
    arrow_group(g.groups[0], kFluid, s);
    if (Porosity != nullptr) arrow_group(g.groups[2], kPorous, s);
  }
  // Isolines leave their own colour set, so the line colour is restored for the mesh.
  SetDrawColor(1);
  if (r.draw_mesh != 0) {
    mesh_group(g.groups[0]);
    mesh_group(g.groups[1]);
    if (Porosity != nullptr) mesh_group(g.groups[2]);
  }
  SetDrawColor(1);
  // Outlines come last so that fills and arrows do not cover them.
  for (const auto& list : g.groups) outline_group(list);
  return CASGraphics::Close(settings) == 1 ? 1 : 0;
}
