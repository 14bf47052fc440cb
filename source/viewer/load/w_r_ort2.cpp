// Cell geometry of the loaded mesh; see w_r_ort2.h.
#include "viewer/load/w_r_ort2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "viewer/eval/surface_pieces.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"

namespace {

void scan_brick(const BRICK* brick, leaf_kind_callback callback, void* user) {
  if (brick->is_leaf()) {
    if (brick->state >= 0) callback(brick->state, user);
    return;
  }
  for (int child = 0; child < 8; ++child) scan_brick(&brick->next[child], callback, user);
}

}  // namespace

double* cell_center_from_path(uint8_t level, const SCellPath* path, double out[3]) {
  const int32_t deepest = std::min<int32_t>(level, kDeepestLevel);
  for (int a = 0; a < 3; ++a) {
    const double* P = BasePlanes[a];
    const int32_t i = path->xyz[a][0];
    double c = (P[i] + P[i + 1]) / 2;
    const double h = P[i + 1] - P[i];
    double scale = 1.0;
    for (int32_t l = 1; l <= deepest; ++l) {
      scale *= 2.0;
      c += (path->xyz[a][l] - 0.5) * h / scale;
    }
    out[a] = c;
  }
  return out;
}

void cell_bounds_from_path(uint8_t level, const SCellPath* path, double x[2], double y[2], double z[2]) {
  double* out[3] = {x, y, z};
  const int32_t deepest = std::min<int32_t>(level, kDeepestLevel);
  for (int a = 0; a < 3; ++a) {
    const double* P = BasePlanes[a];
    const int32_t n = nBase[a];
    const int32_t raw = path->xyz[a][0];
    const int32_t i = std::clamp(raw, 0, n - 1);
    double lo = P[i], hi = P[i + 1];
    const double h = hi - lo;
    if (raw < 0) lo -= h, hi -= h;
    if (raw > n - 1) lo += h, hi += h;
    double scale = 1.0;
    for (int32_t l = 1; l <= deepest; ++l) {
      scale *= 2.0;
      lo += path->xyz[a][l] * h / scale;
      hi += (path->xyz[a][l] - 1) * h / scale;
    }
    out[a][0] = lo;
    out[a][1] = hi;
  }
}

int32_t scan_leaf_cells(leaf_kind_callback callback, void* user) {
  if (BaseBricks == nullptr || callback == nullptr) return 0;
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) scan_brick(base_brick(i, j, k), callback, user);
  return 0;
}

// The leaves are numbered by a scan of the base bricks, not through the
// cell list that is being rebuilt; without memory for the new list the
// iteration still walks the base bricks.
int32_t renumber_leaf_bricks() {
  free_cell_array();
  nCells = 0;
  const int32_t count = renumber_bricks();
  make_Cells_Total();
  return count;
}

BRICK* neighbour_across(const BRICK* brick, int axis, int direction) {
  if (brick == nullptr || axis < 0 || axis > 2) return nullptr;
  return brick->get_neighbour_periodic(2 * axis + (direction != 0 ? 1 : 0));
}

int32_t section_base_layer(const double* planes, int32_t n, double c) {
  for (int32_t i = 1; i <= n - 1; ++i)
    if (planes[i] > c) return i - 1;
  return std::max(n - 1, 0);
}

// A factor of -0.25 or less would give no step or a negative one, and the
// grid would never end: such factors count as 0.
double regular_arrow_step(const double rect[4], double factor) {
  const double f = factor > 0.0 ? factor : 0.0;
  return std::min(rect[1] - rect[0], rect[3] - rect[2]) / (16.0 * f + 4.0);
}

std::vector<double> regular_arrow_points(const double rect[4], double factor) {
  std::vector<double> points;
  const double step = regular_arrow_step(rect, factor);
  if (!(step > 0.0)) return points;
  int32_t nu = 0;
  for (double u = rect[0]; u < rect[1] && nu < kMaxArrowsPerAxis; u += step, ++nu) {
    int32_t nv = 0;
    for (double v = rect[2]; v < rect[3] && nv < kMaxArrowsPerAxis; v += step, ++nv) {
      points.push_back(u);
      points.push_back(v);
    }
  }
  return points;
}

namespace {

// The in-plane axes of a section normal to `axis`.
void plane_axes(int axis, int* u, int* v) {
  *u = (axis + 1) % 3;
  *v = (axis + 2) % 3;
}

bool section_ready(const SViewerState& state, const ISectionPicture* picture) {
  return BaseBricks != nullptr && picture != nullptr && state.section_axis >= 0 && state.section_axis <= 2;
}

// The base indexes of the state's window, clamped to the mesh: lowest
// plane up to, not including, the highest.
void section_window(const SViewerState& state, int32_t lo[3], int32_t hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::clamp(state.window[2 * k], 0, nBase[k]);
    hi[k] = std::clamp(state.window[2 * k + 1], lo[k], nBase[k]);
  }
}

// The arrow of the primary values U at a point of the section.
void draw_arrow(int axis, const double point[3], const double* U, ISectionPicture* picture) {
  int u, v;
  plane_axes(axis, &u, &v);
  picture->Arrow(point[u], point[v], U[1 + u] / U[4], U[1 + v] / U[4]);
}

// The stored value of the current parameter at a cv: the first array for
// a fluid cv, the second for a solid one; false when it has none.
bool cv_parameter_value(const CV& cv, double* value) {
  const CVisualizationParameter* p = CurrentParameter;
  const int slot = cv.is_solid() ? 1 : 0;
  const int32_t index = cv.is_solid() ? cv.number - nCV_fluid : cv.number;
  if (p == nullptr || p->m_values[slot] == nullptr || index < 0 || index >= p->m_counts[slot]) return false;
  *value = p->m_values[slot][index];
  return true;
}

// The cvs of a leaf that the current parameter is drawn on, as the range
// [first, last): solid ones for a parameter not defined in the fluid, all
// for one defined in fluid and solids, the fluid ones otherwise.
void drawn_cvs(const BRICK* brick, int* first, int* last) {
  const uint8_t* flags = CurrentParameter->m_flags;
  *first = flags[VF_FLUID] == 0 ? brick->n_fluid : 0;
  *last = flags[VF_FLUID] != 0 && flags[VF_SOLID] == 0 ? brick->n_fluid : brick->n_cv;
}

// The top that each corner of an octant rests on, for the octant below
// quarter q (u half q & 1, v half q >> 1) of each half of a cell along the
// section axis (see octant_support_top): worked out once per walk.
struct SQuarterTops {
  int8_t top[2][4][8];
};

SQuarterTops quarter_tops(int axis) {
  int u, v;
  plane_axes(axis, &u, &v);
  SQuarterTops tops{};
  for (int qa = 0; qa < 2; ++qa)
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < 8; ++c)
        tops.top[qa][q][c] =
            static_cast<int8_t>(octant_support_top(((q & 1) << u) | ((q >> 1) << v) | (qa << axis), c));
  return tops;
}

// The weight of a cell's upper octants at the section: the position within
// the half of the cell that holds it, 0 .. 1.
double section_weight(const double box[6], int axis, double position) {
  const double middle = (box[2 * axis] + box[2 * axis + 1]) / 2;
  const int qa = section_child_half(middle, position);
  const double lo = qa ? middle : box[2 * axis], hi = qa ? box[2 * axis + 1] : middle;
  return std::clamp((position - lo) / (hi - lo), 0.0, 1.0);
}

// Values at the corners of a quarter of a cell's section from the cell's
// tops by number (top 0, the centre, the cv's own value): the octant that
// holds the quarter (its corners' tops `octant`), linear across it along
// the section axis with the weight t of its upper corners.
void quarter_top_values(const double tops[kTopCount], const int8_t octant[8], int axis, double t, double out[4]) {
  int u, v;
  plane_axes(axis, &u, &v);
  const int turn[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int n = 0; n < 4; ++n) {
    const int corner = (turn[n][0] << u) | (turn[n][1] << v);
    out[n] = (1 - t) * tops[octant[corner]] + t * tops[octant[corner | (1 << axis)]];
  }
}

void child_box(const double box[6], int child, double out[6]) {
  for (int a = 0; a < 3; ++a) {
    const double middle = (box[2 * a] + box[2 * a + 1]) / 2;
    const bool high = ((child >> a) & 1) != 0;
    out[2 * a] = high ? middle : box[2 * a];
    out[2 * a + 1] = high ? box[2 * a + 1] : middle;
  }
}

// The tops that the four octants of a cell's half `qa` along the axis
// rest on, the centre left out (the cv's own value stands for it).
uint32_t plane_half_tops(int axis, int qa) {
  int u, v;
  plane_axes(axis, &u, &v);
  uint32_t mask = 0;
  for (int q = 0; q < 4; ++q) {
    const int octant = ((q & 1) << u) | ((q >> 1) << v) | (qa << axis);
    for (int c = 0; c < 8; ++c) mask |= 1u << octant_support_top(octant, c);
  }
  return mask & ~1u;
}

struct SSectionWalk {
  const SViewerState& state;
  int axis;
  double position;
  char mode;
  ISectionPicture* picture;
  // The cells' tops for interpolated fills, kept for the walk.
  CCellTopsCache* cellTops = nullptr;

  // The tops of a cell's lower and upper half along the axis (see
  // plane_half_tops).
  uint32_t halfTops[2] = {};
  SQuarterTops quarterTops{};

  uint32_t PlaneHalfTops(const double box[6]) const {
    return halfTops[section_child_half((box[2 * axis] + box[2 * axis + 1]) / 2, position)];
  }

  void Outline(const double box[6]) const {
    int u, v;
    plane_axes(axis, &u, &v);
    const double rect[4] = {box[2 * u], box[2 * u + 1], box[2 * v], box[2 * v + 1]};
    picture->Outline(rect);
  }

  void Arrows(const BRICK* brick) const {
    const bool interpolated = v_int_arr[114] == 1;
    for (int16_t i = 0; i < brick->n_fluid; ++i) {
      const CV& cv = brick->cv[i];
      double centre[3];
      cv.get_center(centre);
      centre[axis] = position;
      double values[kPointValues];
      const double* U = cv.U;
      if (interpolated) {
        if (!interpolate_at_point(centre, values, EVAL_FLOW, nullptr, REGION_FLUID, 0)) return;
        U = values;
      }
      if (U != nullptr) draw_arrow(axis, centre, U, picture);
    }
  }

  void FillCv(CV* cv, const double box[6]) const {
    double value;
    if (cv->subdomain == nullptr || !cv_parameter_value(*cv, &value)) return;
    double polygon[3 * kSectionPolygonMax];
    int count = 0;
    section_polygon_of_cv(state, polygon, &count, cv, box);
    if (count == 0) return;
    // The tops of the cell's half that holds the plane, by number (absent
    // ones 0), the centre the cv's own value.
    double tops[kTopCount] = {value};
    bool fromTops = false;
    if (v_int_arr[114] == 1 && cellTops != nullptr) {
      const CCellTopsCache::STops* t = cellTops->Tops(cv, PlaneHalfTops(box));
      fromTops = t != nullptr && t->evaluable;
      for (int top = 1; fromTops && top < kTopCount; ++top)
        if ((t->present >> top) & 1u) tops[top] = t->value[top];
    }
    int u, v;
    plane_axes(axis, &u, &v);
    const double mu = (box[2 * u] + box[2 * u + 1]) / 2, mv = (box[2 * v] + box[2 * v + 1]) / 2;
    const int qa = section_child_half((box[2 * axis] + box[2 * axis + 1]) / 2, position);
    const double t = fromTops ? section_weight(box, axis, position) : 0.0;
    double quarters[4][4], values[4][4];
    for (int q = 0; q < 4; ++q) {
      const int qu = q & 1, qv = q >> 1;
      const double quarter[4] = {qu ? mu : box[2 * u], qu ? box[2 * u + 1] : mu, qv ? mv : box[2 * v],
                                 qv ? box[2 * v + 1] : mv};
      std::copy(quarter, quarter + 4, quarters[q]);
      std::fill(values[q], values[q] + 4, value);
      if (fromTops) quarter_top_values(tops, quarterTops.top[qa][q], axis, t, values[q]);
    }
    picture->FillQuarters(state.picture_kind, quarters, polygon, count, values);
  }

  void Fill(const BRICK* brick, const double box[6]) const {
    if (CurrentParameter == nullptr) return;
    int first, last;
    drawn_cvs(brick, &first, &last);
    for (int i = first; i < last; ++i) FillCv(&brick->cv[i], box);
  }

  void Visit(const BRICK* brick, const double box[6]) const {
    if (mode == 'M') Outline(box);
    if (brick->is_leaf()) {
      if (mode == 'A') Arrows(brick);
      if (mode == 'F') Fill(brick, box);
      return;
    }
    const int half = section_child_half((box[2 * axis] + box[2 * axis + 1]) / 2, position);
    for (int child = 0; child < 8; ++child) {
      if (((child >> axis) & 1) != half) continue;
      double inner[6];
      child_box(box, child, inner);
      Visit(&brick->next[child], inner);
    }
  }
};

// The four corners of the cell's rectangle in the plane, in turn around
// it, each on the brick edge along the section axis that it lies on.
int section_rectangle(int axis, double position, const double box[6], double* points, int* codes) {
  int u, v;
  plane_axes(axis, &u, &v);
  const int turn[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int n = 0; n < 4; ++n) {
    const int corner = (turn[n][0] << u) | (turn[n][1] << v);
    for (int e = 0; e < 12; ++e)
      if (kEdgeAxis[e] == axis && kEdgeCorners[e][0] == corner) codes[n] = e;
    for (int a = 0; a < 3; ++a) points[3 * n + a] = box[2 * a + ((corner >> a) & 1)];
    points[3 * n + axis] = position;
  }
  return 4;
}

// Wall faces that bound a cv's section: the domain's side faces do not; of
// consecutive faces to the same cv across a refinement step, one does.
bool bounds_section(const FACE_W* face, const CV* cv, int32_t* lastAcross) {
  if (face->is_fluid_boundary_side() || face->is_solid_boundary_side()) return false;
  if (!face->is_type_d()) return face->is_type_a() || face->is_type_b() || face->is_ff();
  const int32_t across = wall_face_across_key(face, cv);
  if (across == *lastAcross) return false;
  *lastAcross = across;
  return true;
}

}  // namespace

void section_polygon_of_cv(const SViewerState& state, double* points, int* count, const CV* cv, const double box[6]) {
  const int axis = state.section_axis;
  int codes[kClipMaxPoints];
  int n = section_rectangle(axis, state.section_position, box, points, codes);
  int32_t lastAcross = 0;
  for (int f = 0; cv != nullptr && cv->fw != nullptr && f < cv->n_fw && n >= 3; ++f) {
    const FACE_W* face = cv->fw[f];
    if (face == nullptr || !bounds_section(face, cv, &lastAcross)) continue;
    double clipped[3 * kSectionPolygonMax];
    int clippedCodes[kClipMaxPoints];
    int m = 0;
    clip_section_by_wall_face(face, box, points, n, codes, axis, face->r_cv != cv ? 1 : 0, clipped, &m,
                              clippedCodes);
    n = std::min(m, kClipMaxPoints);
    std::memcpy(points, clipped, 3 * sizeof(double) * size_t(n));
    std::memcpy(codes, clippedCodes, sizeof(int) * size_t(n));
  }
  *count = n >= 3 ? n : 0;
}

void draw_regular_arrows(const SViewerState& state, ISectionPicture* picture) {
  if (!section_ready(state, picture)) return;
  const int a = state.section_axis;
  int u, v;
  plane_axes(a, &u, &v);
  int32_t lo[3], hi[3];
  section_window(state, lo, hi);
  const double rect[4] = {BasePlanes[u][lo[u]], BasePlanes[u][hi[u]], BasePlanes[v][lo[v]], BasePlanes[v][hi[v]]};
  const std::vector<double> grid = regular_arrow_points(rect, v_flt_arr[48]);
  for (size_t i = 0; i < grid.size(); i += 2) {
    double point[3];
    point[a] = state.section_position;
    point[u] = grid[i];
    point[v] = grid[i + 1];
    if (get_brick_is_inflow(point, nullptr) != 1) continue;
    double U[kPointValues];
    if (!interpolate_at_point(point, U, EVAL_FLOW, nullptr, REGION_FLUID, 0)) return;
    draw_arrow(a, point, U, picture);
  }
}

int32_t draw_section_cells(const SViewerState& state, char mode, ISectionPicture* picture) {
  if (mode == 'A' && v_int_arr[66] == 1) {
    draw_regular_arrows(state, picture);
    return 1;
  }
  if (!section_ready(state, picture)) return 0;
  // One cache per walk: the parameter it fills with is current throughout.
  CCellTopsCache cellTops;
  const SSectionWalk walk{state,
                          state.section_axis,
                          state.section_position,
                          mode,
                          picture,
                          mode == 'F' ? &cellTops : nullptr,
                          {plane_half_tops(state.section_axis, 0), plane_half_tops(state.section_axis, 1)},
                          quarter_tops(state.section_axis)};
  const int a = state.section_axis;
  int32_t lo[3], hi[3];
  section_window(state, lo, hi);
  lo[a] = section_base_layer(BasePlanes[a], nBase[a], state.section_position);
  hi[a] = lo[a] + 1;
  int32_t index[3];
  for (index[2] = lo[2]; index[2] < hi[2]; ++index[2])
    for (index[1] = lo[1]; index[1] < hi[1]; ++index[1])
      for (index[0] = lo[0]; index[0] < hi[0]; ++index[0]) {
        double box[6];
        for (int k = 0; k < 3; ++k) {
          box[2 * k] = BasePlanes[k][index[k]];
          box[2 * k + 1] = BasePlanes[k][index[k] + 1];
        }
        walk.Visit(base_brick(index[0], index[1], index[2]), box);
      }
  return 1;
}

int32_t draw_section_mesh(const SViewerState& state, ISectionPicture* picture) {
  return draw_section_cells(state, 'M', picture);
}

namespace {

constexpr int32_t kTemperatureId = 3, kFluidTemperatureId = 74, kSolidTemperatureId = 75;

// Filled values of one member of the set as the current parameter, its
// values made first when it has none; a set without the member (no solids,
// no Solid Temperature) has nothing to draw for it.
bool fill_with_parameter(int32_t id, const SViewerState& state, ISectionPicture* picture) {
  SPointParameter member;
  if (!find_set_parameter(id, false, &member) || member.object == nullptr) return true;
  if (!member.object->HasValues() && !request_parameter_values(member.object)) return false;
  CurrentParameter = member.object;
  return draw_section_cells(state, 'F', picture) == 1;
}

}  // namespace

int32_t draw_section_values(const SViewerState& state, ISectionPicture* picture) {
  const int32_t kind = state.picture_kind;
  if (kind == 2) return draw_section_cells(state, 'A', picture);
  if ((kind != 0 && kind != 1) || CurrentParameter == nullptr) return 0;
  if (CurrentParameter->m_id != kTemperatureId)
    return draw_section_cells(state, 'F', picture);
  // Temperature holds no values of its own. Whatever happens, Temperature
  // is current again afterwards.
  CVisualizationParameter* temperature = CurrentParameter;
  const bool drawn = fill_with_parameter(kFluidTemperatureId, state, picture) &&
                     fill_with_parameter(kSolidTemperatureId, state, picture);
  CurrentParameter = temperature;
  return drawn ? 1 : 0;
}
