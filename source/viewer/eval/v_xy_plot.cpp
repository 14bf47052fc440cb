// XY plots along curves (see v_xy_plot.h).
//
// One call: the curve is snapped to the domain box and walked through the
// leaf cells (the refined polyline, one piece per cell); every piece gets
// its media samples (fluid, solid, wall, unknown side) with the signed
// wall distance where the model's walls are known; then, per parameter,
// the pieces are sampled in the medium the parameter lives in (split where
// the wall distance crosses the wall tolerance, at control-volume
// crossings of cut cells, and refined inside the boundary layer), the
// samples are evaluated and appended to the answer, and the answer is
// thinned or resampled.
#include "viewer/eval/v_xy_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/geometry/c_arrays.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "viewer/eval/b_inter_w.h"
#include "viewer/eval/boundary_fraction.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/ref_face_cells.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/xy_sample_lists.h"

namespace {

const char kModule[] = "source/viewer/v_xy_plot";

// Stands for "no wall distance". The code tests it with ==, so it has to travel unchanged:
// blending it with a real distance would give a large number that no test recognises.
constexpr double kNoDist = 1e10;
// Equals the low byte of -1, so a wall query that returns class -1 stores this value when its
// result is masked to a byte.
constexpr uint8_t kNoClass = 0xFF;
// A model face counts as under a curve point within this distance.
constexpr double kOnRefFace = 1.1920928955078125e-5;
// Share of the model size that sets the snapping distances of the walk. For a model of size 1 the
// narrow distance is about 1.2e-7 and the wide one, 10000 times larger, about 1.2e-3.
constexpr double kSnapShare = 1.1920928955078125e-7;

// Media codes (bits).
enum : int32_t { MEDIA_NONE = 0, MEDIA_SOLID = 1, MEDIA_FLUID = 2, MEDIA_WALL = 4, MEDIA_UNKNOWN = 8 };
// Catalogue ids the plot treats apart.
constexpr int32_t kTemperature = 3, kSolidTemperature = 75;
// Attribute of a parameter with a near-wall profile.
constexpr int kNearWallFlag = VF_NEAR_WALL_PROFILE;

// ---------------------------------------------------------------- records

struct XY_SAMPLE {
  double x[3];
  int32_t media;
  // Signed distance to the wall, negative on the solid side, or kNoDist where no wall distance is
  // known.
  double d;
  // Wall class as the wall queries return it. Class 1 together with a distance of zero or less
  // makes the interpolated evaluation take the value of the cv's wall face.
  uint8_t par;
  // Nonzero only together with wface; append clears it when there is no wall face, so a set flag
  // means the face can be read.
  uint8_t on_face;
  BRICK* cell;
  CV* cv;
  FACE_W* wface;
};

using CSampleList = c_array<XY_SAMPLE, 16>;

// The media samples of a segment: pairs 2i, 2i+1 end the sub-pieces. The
// points, media, distances and wall classes are the XY plot's sample list;
// the angle factors (1 unless a wall distance was weighted) live beside it.
struct SMediaSamples {
  SXySampleList list;
  // Runs in step with the list: entry i belongs to sample i. Whatever empties or extends one has
  // to do the same to the other.
  std::vector<double> angles;

  SMediaSamples() = default;
  SMediaSamples(const SMediaSamples&) = delete;
  SMediaSamples& operator=(const SMediaSamples&) = delete;
  ~SMediaSamples() { XyFreeSamples(&list); }

  int32_t count() const { return list.count; }
  // False when the list could not grow (it is then unchanged).
  bool Append(const double p[3], int32_t code, double distance, uint8_t cls) {
    // The factor is added after the list has accepted the sample, so a refused sample leaves both
    // containers at the same length.
    if (XyAddSample(&list, p, code, distance, cls) != 1) return false;
    angles.push_back(1.0);
    return true;
  }
  int32_t& media(int32_t i) { return list.media[i]; }
  int32_t media(int32_t i) const { return list.media[i]; }
  double& d(int32_t i) { return list.distances[i]; }
  double d(int32_t i) const { return list.distances[i]; }
  uint8_t& par(int32_t i) { return list.flags[i]; }
  uint8_t par(int32_t i) const { return list.flags[i]; }
  double& angle(int32_t i) { return angles[size_t(i)]; }
  double angle(int32_t i) const { return angles[size_t(i)]; }
  const double* point(int32_t i) const { return list.points + 3 * int64_t(i); }
};

// One piece of the refined polyline with all that is learnt about it. Since the media samples can
// be neither copied nor moved, a vector of segments has to be created at its final size and cannot
// grow afterwards.
struct XY_SEGMENT {
  BRICK* cell = nullptr;
  int32_t cell_index = -1;
  // Model face the piece lies on, or -1. A set face takes the piece out of the wall-crossing
  // search and makes sampling use the cvs and wall face stored below instead of distances.
  int32_t ref_face = -1;
  FACE_W* wface = nullptr;
  CV* fluid_cv = nullptr;
  CV* solid_cv = nullptr;
  double p0[3] = {};
  double p1[3] = {};
  SMediaSamples m;
  std::unique_ptr<CSampleList[]> lists;  // one per parameter
};

// The refined polyline of the walk: points and the brick of the piece that
// starts at each.
struct SRefined {
  // Three coordinates for each entry of b; Append is what keeps the two in step, and last() needs
  // at least one point to have been added.
  std::vector<double> x;
  std::vector<BRICK*> b;
  int32_t m() const { return int32_t(b.size()); }
  void Append(const double p[3], BRICK* brick) {
    x.insert(x.end(), p, p + 3);
    b.push_back(brick);
  }
  const double* last() const { return &x[x.size() - 3]; }
};

// ---------------------------------------------------------------- helpers

double dist3(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void lerp3(const double* a, const double* b, double t, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
}

bool in_box(const double p[3], const double box[6]) {
  // Written as a negated test so that a coordinate that is not a number counts as outside. Points
  // on the box faces count as inside.
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= box[2 * a] && p[a] <= box[2 * a + 1])) return false;
  return true;
}

// The computational domain box of the loaded field.
void domain_box(double box[6]) {
  for (int i = 0; i < 6; ++i) box[i] = a_arr[i];
}

BRICK* leaf_at(const double p[3]) { return find_brick_by_point(p, nullptr); }

BRICK* brick_by_index(int32_t cell) {
  return cell >= 0 && cell < nCells && Cells != nullptr ? Cells[cell] : nullptr;
}

// The brick's wall record of the geometry cache (a cut brick), or null.
const STriangleList* wall_record(int32_t cell) {
  // An empty cache is ruled out before the lookup, so without wall geometry no brick counts as cut
  // and the crossing search is not entered.
  if (cell < 0 || CGeometryCache::TriangleCount() <= 0) return nullptr;
  const STriangleList* list = BLData.cellTriangles.Find(cell);
  return list != nullptr && list->list != nullptr ? list : nullptr;
}

bool is_cut(int32_t cell) { return wall_record(cell) != nullptr; }

int32_t fluid_count(const BRICK* b) { return b != nullptr ? get_cv_count(b, 1) : 0; }
int32_t cv_total(const BRICK* b) { return b != nullptr ? get_cv_count(b, 2) : 0; }

bool is_opening(const FACE_W* f) {
  return f != nullptr && fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] > 0;
}

// Both this test and cv_fluid are false for a null cv, so "not solid" must not be read as "fluid";
// callers ask for the medium they need.
bool cv_solid(const CV* cv) { return cv != nullptr && cv->is_solid(); }
bool cv_fluid(const CV* cv) { return cv != nullptr && !cv->is_solid(); }

// The field switches the evaluation reads: solid values are loaded with
// the solid cvs of a field with heat conduction in solids; the wall
// temperature never replaces the fluid temperature on a wall here.
bool solid_data_loaded() { return nCV_solid > 0; }
constexpr bool kWallTemperatureSwitch = false;

SPointParameter point_parameter(CVisualizationParameter* p) {
  SPointParameter out;
  out.object = p;
  out.vector = p->m_vector;
  out.location = p->m_location;
  return out;
}

// Looks the parameter up by its id first and falls back to the set's special entry. Ids other than
// kSolidTemperature get the fluid temperature as fallback, and the result can still be null.
CVisualizationParameter* set_member(int32_t id) {
  if (VisParams == nullptr) return nullptr;
  if (CVisualizationParameter* p = VisParams->FindByID(id, false)) return p;
  return VisParams->Special(id == kSolidTemperature ? SP_SOLID_TEMPERATURE : SP_FLUID_TEMPERATURE);
}

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Temperature is evaluated as the set's fluid or solid temperature by the
// medium of the cv; every other parameter as itself.
CVisualizationParameter* evaluated_member(CVisualizationParameter* p, const CV* cv) {
  if (p->m_id != kTemperature) return p;
  // A null cv is treated as fluid here. If the set has no such member, the parameter stands in for
  // itself.
  CVisualizationParameter* m = set_member(cv != nullptr && cv->is_solid() ? kSolidTemperature : 74);
  return m != nullptr ? m : p;
}

}  // namespace

// Number of samples strictly between the ends of a length L, at per_size samples per length h.
// With per_size 6, L 1 and h 2 this gives 3 samples, which then sit at 1/4, 1/2 and 3/4.
int32_t xy_inner_count(double per_size, double L, double h) {
  const double n = per_size * L / h;
  // The negated comparison also sends 0/0, when both L and h are zero, to no samples. The upper
  // limit is tested on the double, before the cast, because an infinite or huge quotient does not
  // fit an int32_t.
  if (!(n >= 1.0)) return 0;
  return n >= double(kXyMaxInnerSamples) ? kXyMaxInnerSamples : int32_t(n);
}

namespace {

// ---------------------------------------------------------------- walk

// The leaves under the base bricks that the box touches: a measure of how
// many cells a straight segment inside it can cross.
int64_t leaves_under(const BRICK* b) {
  // A brick without children is a leaf and counts as one; otherwise the eight children stand in a
  // row behind next.
  if (b->next == nullptr) return 1;
  int64_t n = 0;
  for (int c = 0; c < 8; ++c) n += leaves_under(&b->next[c]);
  return n;
}

int32_t base_index(int a, double x) {
  const double* lines = BasePlanes[a];
  const int32_t n = nBase[a];
  // Finds the first plane beyond x and steps back one interval. With planes 0, 1, 2, 3 (n = 3), x
  // = 1 gives interval 1, while x = 3 would give 3 and is clamped to 2; values below the first
  // plane go to interval 0.
  const double* at = std::upper_bound(lines, lines + n + 1, x);
  int32_t i = int32_t(at - lines) - 1;
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

int64_t leaves_in_box(const double* a, const double* b) {
  // Without base bricks the count is 0, and the walk still has the fixed part of its step budget.
  if (BaseBricks == nullptr) return 0;
  int32_t lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = base_index(k, std::fmin(a[k], b[k]));
    hi[k] = base_index(k, std::fmax(a[k], b[k]));
  }
  int64_t n = 0;
  for (int32_t k = lo[2]; k <= hi[2]; ++k)
    for (int32_t j = lo[1]; j <= hi[1]; ++j)
      for (int32_t i = lo[0]; i <= hi[0]; ++i) n += leaves_under(base_brick(i, j, k));
  return n;
}

// The leaf of a refined neighbour that holds the exit point X, entered
// across axis a from side s of the brick left behind: the near half on a,
// on every other axis the half that X lies in.
BRICK* descend_to_exit(BRICK* nb, const double X[3], int a, int s) {
  while (nb != nullptr && nb->next != nullptr) {
    // Bit a of the child number picks the high half on axis a. Leaving through the high side (s =
    // 1) enters the neighbour's low half, so the bit stays 0; leaving through the low side of axis
    // 1 gives (1 - 0) << 1 = 2, the high half on that axis.
    int child = (1 - s) << a;
    for (int b = 0; b < 3; ++b) {
      if (b == a) continue;
      // The child that is high on b alone starts at the middle plane, so its position gives the
      // plane's coordinate. A point exactly on that plane goes to the low half.
      const double mid = xsl.H[b][nb->next[1 << b].position(b)];
      if (X[b] > mid) child |= 1 << b;
    }
    nb = &nb->next[child];
  }
  return nb;
}

// The point where the ray C + tD (0 <= t <= L) enters the domain box
// through the face of axis a on side s, with its brick.
bool xy_enter_domain(const double C[3], const double D[3], double L, int a, int s, const double box[6],
                     double X[3], BRICK** brick) {
  // A ray parallel to the face cannot enter through it, and the test also keeps the division below
  // from dividing by zero.
  if (D[a] == 0.0) return false;
  const double t = (box[2 * a + s] - C[a]) / D[a];
  if (t > L || t < 0.0) return false;
  for (int b : {(a + 1) % 3, (a + 2) % 3}) {
    const double y = C[b] + t * D[b];
    if (!(y >= box[2 * b] && y <= box[2 * b + 1])) return false;
    X[b] = y;
  }
  // The coordinate is copied from the box instead of computed as C + tD, so the entry point lies
  // exactly on the face and rounding cannot leave it outside.
  X[a] = box[2 * a + s];
  *brick = leaf_at(X);
  return true;
}

// The axes of a direction, main axis first, then the other two with the
// larger component first.
void axis_order(const double D[3], int order[3]) {
  const double ax = std::fabs(D[0]), ay = std::fabs(D[1]), az = std::fabs(D[2]);
  // Ties prefer x, then y. For D = (0.2, -0.9, 0.4) the main axis is 1, and the other two follow
  // as 2 and 0, since 0.4 is larger than 0.2.
  const int a0 = (ax >= ay && ax >= az) ? 0 : (az > ay ? 2 : 1);
  const int b = (a0 + 1) % 3, c = (a0 + 2) % 3;
  order[0] = a0;
  if (std::fabs(D[c]) > std::fabs(D[b])) order[1] = c, order[2] = b;
  else order[1] = b, order[2] = c;
}

// Walks curve segment from the last refined point to P; the brick the
// walk ended in. A walk that exceeds its step budget leaves the rest of
// the segment a gap.
BRICK* walk_segment(SRefined* r, const double P[3], const double box[6], bool* budget_spent) {
  // The step limit grows with the number of leaves the segment could touch: 10 leaves allow 104
  // steps. It ends a walk that rounding makes pass back and forth between bricks without getting
  // nearer to P.
  const int64_t budget = 4 * leaves_in_box(r->last(), P) + 64;
  for (int64_t step = 0;; ++step) {
    if (step >= budget) {
      // Clearing the brick of the last refined point turns the stretch from there to P into a
      // piece without a cell, which gives no values.
      r->b.back() = nullptr;
      *budget_spent = true;
      return nullptr;
    }
    const double C[3] = {r->last()[0], r->last()[1], r->last()[2]};
    // The state of the walk is the last refined point and its brick. Every step that goes on
    // either adds a point or replaces this brick, and the direction to P is then computed afresh
    // from there.
    BRICK* B = r->b.back();
    double D[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    if (D[0] == 0.0 && D[1] == 0.0 && D[2] == 0.0) return B;
    const double L = length3(D);
    for (double& v : D) v /= L;
    BRICK* next = nullptr;
    if (B != nullptr) {
      double bb[6];
      B->get_bounds(bb);
      // The brick's bounds are closed, so a P lying on its face ends the walk here instead of
      // stepping into the neighbour.
      if (in_box(P, bb)) return B;
      int order[3];
      axis_order(D, order);
      // Tries the exit faces with the main direction first and takes the first one whose crossing
      // lies on the brick's own side. In the unit brick, going from (0.5, 0.5, 0.5) towards (2.5,
      // 1.5, 0.5), the x face is met at y = 0.75, which is within, so the exit is (1, 0.75, 0.5).
      for (int a : order) {
        if (D[a] == 0.0) continue;
        const int s = D[a] > 0.0 ? 1 : 0;
        const double t = (bb[2 * a + s] - C[a]) / D[a];
        // A negative t means the point already lies past this face, so the face cannot be the
        // exit; another axis is tried.
        if (t < 0.0) continue;
        double X[3] = {C[0], C[1], C[2]};
        // With t = 0 the point already sits on the exit face. The brick is then swapped in place
        // further down, because adding a point would create a piece of zero length.
        if (t != 0.0) {
          bool within = true;
          for (int b = 0; b < 3 && within; ++b) {
            if (b == a) continue;
            X[b] = C[b] + t * D[b];
            within = X[b] >= bb[2 * b] && X[b] <= bb[2 * b + 1];
          }
          if (!within) continue;
          // Put exactly on the face plane, so that the next step finds this point within the
          // neighbour's bounds on axis a.
          X[a] = bb[2 * a + s];
        }
        // The neighbour may be null at the edge of the mesh. It is stored like a brick, and so
        // marks the piece after the exit as a gap.
        next = descend_to_exit(B->get_neighbour(2 * a + s), X, a, s);
        if (t != 0.0) r->Append(X, next);
        else r->b.back() = next;
        break;
      }
    } else {
      // Without a brick the last point may lie outside the domain. Only faces it is strictly
      // beyond are tried, as the ray can come in through no others.
      for (int a = 0; a < 3 && next == nullptr; ++a) {
        for (int s = 0; s < 2 && next == nullptr; ++s) {
          if (s == 0 ? !(C[a] < box[2 * a]) : !(C[a] > box[2 * a + 1])) continue;
          double X[3];
          BRICK* entered = nullptr;
          if (!xy_enter_domain(C, D, L, a, s, box, X, &entered)) continue;
          r->Append(X, entered);
          next = entered;
          if (next == nullptr) return nullptr;
        }
      }
    }
    // Reached when the curve left the mesh or no face qualified. The stored brick tells which: it
    // is null after leaving, and unchanged when no exit was found.
    if (next == nullptr) return r->b.back();
  }
}

// The refined polyline of the curve and the refined index of every curve
// point.
void xy_walk(XY_PLOT* xy, SRefined* r, std::vector<int32_t>* index) {
  double box[6];
  domain_box(box);
  // e is the narrow snapping distance and E the wide one; they are used according to the domain
  // code of the curve point.
  const double e = xy->model_size * kSnapShare, E = 10000.0 * e;
  const int32_t n = xy->n_points;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t dom = xy->point_domain[k];
    if (dom == -1) continue;
    // The snapping writes into the caller's points, so the walk, the model faces and the abscissas
    // that follow all work with the moved positions.
    double* p = xy->points + 3 * int64_t(k);
    for (int a = 0; a < 3; ++a) {
      const double lo = box[2 * a], hi = box[2 * a + 1];
      // A point coded 1 is moved only when it lies just outside a face, within e; points inside
      // the box stay where they are.
      if (dom == 1) {
        if (hi < p[a] && p[a] < hi + e) p[a] = hi;
        else if (lo - e < p[a] && p[a] < lo) p[a] = lo;
      } else if (dom == 0) {
        // A point coded 0 is pulled onto the face from either side within the wide distance E, so
        // that it lies exactly on the domain box.
        if (hi - E < p[a] && p[a] < hi + E) p[a] = hi;
        else if (lo - E < p[a] && p[a] < lo + E) p[a] = lo;
      }
    }
  }
  const int32_t* dom = xy->point_domain;
  // The first point's cell, also when the next point lies outside: a curve
  // that starts inside the domain and leaves it keeps its inside part.
  BRICK* first = dom[0] != -1 && (dom[1] != -1 || dom[0] == 1) ? leaf_at(xy->points) : nullptr;
  // Entry k becomes the refined position of curve point k. The first stays 0, because the first
  // curve point is also the first refined point.
  index->assign(size_t(n), 0);
  r->Append(xy->points, first);
  bool reported = false;
  for (int32_t k = 1; k < n; ++k) {
    const double* P = xy->points + 3 * int64_t(k);
    BRICK* ended = nullptr;
    // A segment is walked when one of its ends is coded 1 or both are coded 0. The others are
    // bridged by a single piece without being traced through the mesh.
    const bool walked = dom[k - 1] == 1 || dom[k] == 1 || (dom[k - 1] == 0 && dom[k] == 0);
    bool spent = false;
    if (walked) ended = walk_segment(r, P, box, &spent);
    // The message is written for the first such segment alone, so one curve gives at most one line
    // in the log.
    if (spent && !reported) {
      slv_printf("XY_Plot: the curve's walk through the mesh stopped at segment %d; the rest of it is a gap %s(%d)\n",
                 int(k), kModule, __LINE__);
      reported = true;
    }
    (*index)[size_t(k)] = r->m();
    BRICK* brick = nullptr;
    if (dom[k] == 0) brick = dom[k - 1] == -1 ? leaf_at(P) : nullptr;
    else if (dom[k] == 1) brick = spent ? leaf_at(P) : (walked ? ended : nullptr);
    // The walk stops in the brick that holds P without adding P, so P is added here. The index
    // noted just before is therefore P's own position, and the indices rise strictly from point to
    // point.
    r->Append(P, brick);
  }
}

// ---------------------------------------------------------------- media

double angle_factor(const double* A, const double* B, const double* W) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) u[k] = A[k] - B[k], v[k] = A[k] - W[k];
  const double lu = length3(u), lv = length3(v);
  // A vector of zero length is left as it is, which makes the cosine 0 and the factor 1.
  if (lu > 0.0)
    for (double& x : u) x /= lu;
  if (lv > 0.0)
    for (double& x : v) x /= lv;
  const double c = std::fabs(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
  // c is the cosine between the piece and the direction to the nearest wall point. Up to 0.7 the
  // distance keeps its weight, at 0.8 the factor is 11 and at 1 it is 91, so a piece that runs
  // straight at the wall leaves the tolerance band much closer to it than one that runs along it.
  return c >= 0.7 ? 1.0 + 1000.0 * (c - 0.7) * (c - 0.7) : 1.0;
}

// The wall triangles tell the sides of a crossing by their normals alone:
// the far side of a body's outer face in an internal problem (outside the
// model, where the mesh has no fluid) comes out as fluid. Every sub-piece
// taken as fluid whose middle the mesh puts in a solid cv is made solid,
// and so is the crossing that led into it; none of these samples is then
// a fluid wall, so their wall distances are dropped.
void fluid_sides_from_mesh(XY_SEGMENT* s) {
  SMediaSamples& m = s->m;
  // Resets the four values together. A distance left behind would let the tolerance test in
  // sample_segment take the sample for fluid again.
  const auto not_fluid = [&](int32_t q) {
    m.media(q) = MEDIA_SOLID;
    m.d(q) = kNoDist;
    m.par(q) = kNoClass;
    m.angle(q) = 1.0;
  };
  for (int32_t q0 = 0; q0 + 1 < m.count(); q0 += 2) {
    const int32_t q1 = q0 + 1;
    // Sub-pieces without a fluid end need no question to the mesh; the correction goes from fluid
    // to solid and not the other way.
    if (((m.media(q0) | m.media(q1)) & MEDIA_FLUID) == 0) continue;
    double M[3];
    lerp3(m.point(q0), m.point(q1), 0.5, M);
    if (!solid_by_mesh(s->cell, M)) continue;
    not_fluid(q0);
    not_fluid(q1);
    // A crossing is stored as two samples at the same point, one for each side. A neighbour at
    // distance exactly 0 is that twin, and changing one of them alone would leave a fluid wall at
    // the edge of a solid stretch.
    if (q0 > 0 && dist3(m.point(q0 - 1), m.point(q0)) == 0.0) not_fluid(q0 - 1);
    if (q1 + 1 < m.count() && dist3(m.point(q1 + 1), m.point(q1)) == 0.0) not_fluid(q1 + 1);
  }
}

// Builds the samples of a piece in a cut brick. For two crossings the order is start, crossing
// twice, middle twice, crossing twice, end: eight samples that pair up as (0,1), (2,3), (4,5),
// (6,7). Without a crossing just the two ends remain.
void wall_crossings(XY_SEGMENT* s) {
  double* Pos = nullptr;
  int32_t* Dir = nullptr;
  uint8_t* Par = nullptr;
  int32_t c = 0;
  // On failure the segment keeps an empty sample list, so sampling finds no pair in it and it adds
  // nothing to the answer.
  if (!IntersectSegmentWithWalls(s->p0, s->p1, s->cell_index, &Pos, &Dir, &Par, &c)) return;
  SMediaSamples& m = s->m;
  // The start, each crossing twice, a middle pair between crossings, the
  // end; the ends' media and distances are set once all are in.
  bool ok = m.Append(s->p0, MEDIA_NONE, kNoDist, kNoClass);
  for (int32_t i = 0; i < c && ok; ++i) {
    // a is the code on the fluid side and b the one on the solid side: 6 and 5 with the wall bit
    // for class 0, 2 and 1 without it for other classes. Dir 0 puts the fluid side first along the
    // curve, any other value the solid side.
    const int32_t a = Par[i] == 0 ? 6 : 2, b = Par[i] == 0 ? 5 : 1;
    double X[3];
    lerp3(s->p0, s->p1, Pos[i], X);
    ok = m.Append(X, Dir[i] == 0 ? a : b, 0.0, Par[i]) && m.Append(X, Dir[i] == 0 ? b : a, 0.0, Par[i]);
    // The middle pair splits the stretch between two crossings, so that it gets a real distance in
    // its interior. Both ends of such a stretch are at distance 0, and without the middle the
    // whole of it would look like wall.
    if (ok && i < c - 1) {
      double Y[3];
      lerp3(s->p0, s->p1, (Pos[i] + Pos[i + 1]) * 0.5, Y);
      // The last sample added is the far side of this crossing, whose medium and class hold for
      // the stretch up to the next one.
      const int32_t after = m.count() - 1;
      SNearestWall near;
      const bool found = NearestWallInCell(Y, s->cell_index, &near) >= 0;
      const double dY = found ? near.distance : kNoDist;
      const double k = found ? angle_factor(Y, m.point(after), near.nearest) : 1.0;
      ok = m.Append(Y, m.media(after), dY, m.par(after)) && m.Append(Y, m.media(after), dY, m.par(after));
      if (ok) m.angle(after + 1) = m.angle(after + 2) = k;
    }
  }
  ok = ok && m.Append(s->p1, MEDIA_NONE, kNoDist, kNoClass);
  // The three arrays came from the intersection call and are released here before the result is
  // looked at, so the failing path releases them too.
  m_free(&Pos);
  m_free(&Dir);
  m_free(&Par);
  if (!ok) {
    // A list that could not grow: the piece yields no values.
    XyFreeSamples(&m.list);
    // Freeing the list leaves no samples, so the factors have to go as well for the two lengths to
    // agree.
    m.angles.clear();
    return;
  }
  const int32_t last = m.count() - 1;
  for (int32_t end : {0, last}) {
    // The neighbouring sample gives the direction of the curve at this end, which the angle factor
    // needs.
    const int32_t beside = end == 0 ? 1 : last - 1;
    SNearestWall near;
    const int32_t cls = NearestWallInCell(m.point(end), s->cell_index, &near);
    // A class of -1 becomes 0xFF, the same as kNoClass, and the distance then stays at kNoDist.
    m.par(end) = uint8_t(cls & 0xFF);
    if (cls >= 0) {
      m.d(end) = near.distance;
      m.angle(end) = angle_factor(m.point(end), m.point(beside), near.nearest);
    }
  }
  if (c > 0) {
    // The mask 11 removes the wall bit and keeps the side: 6 becomes 2 and 5 becomes 1. An end of
    // the piece thus has the medium of the crossing next to it without counting as wall itself.
    m.media(0) = m.media(1) & 11;
    m.media(last) = m.media(last - 1) & 11;
  } else {
    // With no crossing the side follows from the sign of the distance: negative is solid (1),
    // otherwise fluid (2), and without a distance it is unknown (8).
    for (int32_t q : {0, last}) m.media(q) = m.d(q) == kNoDist ? 8 : (m.d(q) < 0.0 ? 1 : 2);
    // The piece does not cross a wall, so its ends cannot lie in different media; one solid end
    // makes both solid.
    if ((m.media(0) & 1) != 0 || (m.media(last) & 1) != 0) m.media(0) = m.media(last) = 1;
  }
  // Has to come last, since it reads and overwrites the media and distances that the steps above
  // have set.
  fluid_sides_from_mesh(s);
}

int32_t mixed_code(const BRICK* b, bool geometry) {
  const int32_t f = fluid_count(b), n = cv_total(b);
  // A brick with both fluid and solid cvs cannot name one side. With geometry it is reported as
  // unknown and settled later from the neighbouring samples; without geometry it keeps both bits
  // (3), or all three (7) if it has a wall face that is no opening.
  if (f > 0 && n > f) {
    if (geometry) return MEDIA_UNKNOWN;
    const FACE_W* wall = get_brick_fw_type_a(b);
    return wall != nullptr && !is_opening(wall) ? 7 : 3;
  }
  // Fluid needs at least one fluid cv. Whatever has none is coded solid, a brick without cvs
  // included.
  return f > 0 ? MEDIA_FLUID : MEDIA_SOLID;
}

// Fills the samples of one piece by the first rule that fits: no cell, no geometry, wall crossings
// in a cut brick, a model face under the curve, and at last the cvs of the brick.
void classify_segment(XY_SEGMENT* s, bool geometry) {
  if (s->cell == nullptr) {
    // Clearing the face sends the piece through the ordinary branch of sample_segment, which finds
    // no cell and puts out a gap.
    s->ref_face = -1;
    s->m.Append(s->p0, MEDIA_NONE, kNoDist, kNoClass);
    s->m.Append(s->p1, MEDIA_NONE, kNoDist, kNoClass);
    return;
  }
  if (!geometry) {
    const int32_t code = mixed_code(s->cell, false);
    s->m.Append(s->p0, code, kNoDist, kNoClass);
    s->m.Append(s->p1, code, kNoDist, kNoClass);
    return;
  }
  // A model face under the curve comes before the crossing search: a curve that runs in the wall
  // itself has no clear crossings, only distances near zero.
  if (s->ref_face == -1 && is_cut(s->cell_index)) {
    wall_crossings(s);
    return;
  }
  if (s->ref_face != -1) {
    // The middle stands for the whole piece, because the ends lie on brick sides, where the faces
    // of two bricks meet.
    double M[3];
    lerp3(s->p0, s->p1, 0.5, M);
    find_cvs_by_ref_face(M, M, s->cell, 0.0, &s->ref_face, 1, &s->wface, &s->fluid_cv, &s->solid_cv);
    if (s->wface != nullptr) {
      // Adds up the bits: the wall gives 4, a fluid cv behind it 2 and a solid one 1. A wall
      // between fluid and solid is 7, one with fluid alone 6.
      const int32_t code = (s->fluid_cv != nullptr ? 6 : 4) + (s->solid_cv != nullptr ? 1 : 0);
      s->m.Append(s->p0, code, kNoDist, kNoClass);
      s->m.Append(s->p1, code, kNoDist, kNoClass);
      return;
    }
    // No wall face was found on the model face, so the piece must not take the model-face branch
    // while sampling.
    s->ref_face = -1;
  }
  const int32_t code = mixed_code(s->cell, true);
  s->m.Append(s->p0, code, kNoDist, kNoClass);
  s->m.Append(s->p1, code, kNoDist, kNoClass);
}

int32_t inflow_code(const double* p) {
  switch (get_brick_is_inflow(p, nullptr)) {
    case -1: return MEDIA_NONE;
    case 0: return MEDIA_SOLID;
    case 1: return MEDIA_FLUID;
    default: return MEDIA_UNKNOWN;
  }
}

// Gives the samples whose side is unknown the side of the nearest known
// sample along the curve. A segment is started again at most once for each
// of its unknown samples.
void resolve_unknown_sides(std::vector<XY_SEGMENT>& segs) {
  // r is the last known side along the curve. It is carried from segment to segment, so a known
  // side lasts until another known side or a gap replaces it.
  int32_t r = MEDIA_UNKNOWN;
  const size_t n = segs.size();
  size_t j = 0;
  std::vector<uint8_t> restarted;
  // Names the segment the restart marks belong to; n fits none, so the first segment gets fresh
  // marks.
  size_t restarted_for = n;
  while (j < n) {
    SMediaSamples& m = segs[j].m;
    if (restarted_for != j) {
      restarted.assign(size_t(m.count()), 0);
      restarted_for = j;
    }
    size_t go_to = n + 1;  // n + 1: go on with the next segment
    bool again = false;
    for (int32_t s = 0; s < m.count() && !again && go_to == n + 1; ++s) {
      // The wall bit is masked off. Code 3, solid and fluid together, matches none of the branches
      // below and leaves both the sample and r as they are.
      const int32_t code = m.media(s) & 11;
      if (code == 0) {
        // A sample without medium is a gap, and a side known before it says nothing about the
        // curve after it.
        r = MEDIA_UNKNOWN;
      } else if (code == 1 || code == 2) {
        r = code;
      } else if (code == 8) {
        // A side known from earlier on the curve wins; the search ahead runs only when there is
        // none.
        if (r != MEDIA_UNKNOWN) {
          m.media(s) = r;
          continue;
        }
        // Forward search.
        int32_t found = MEDIA_UNKNOWN;
        size_t where = n;
        for (int32_t q = s + 1; q < m.count(); ++q)
          if ((m.media(q) & 3) != 0) {
            found = m.media(q) & 11;
            where = j;
            break;
          }
        // Looks through the following segments for a sample with a known side. A segment without a
        // cell ends the search with nothing found, so that a side is not carried back over a gap.
        for (size_t k = j + 1; where == n && k < n; ++k) {
          if (segs[k].cell == nullptr) {
            where = k;
            break;
          }
          const SMediaSamples& o = segs[k].m;
          for (int32_t q = 1; q < o.count(); ++q)
            if ((o.media(q) & 3) != 0) {
              found = o.media(q) & 11;
              where = k;
              break;
            }
        }
        // The side was found later in this same segment. The scan starts again with r set, so that
        // the unknown samples take it on the way; the mark on the sample keeps a second visit from
        // starting the scan once more, and so the loop ends.
        if (where == j) {
          r = found;
          if (!restarted[size_t(s)]) {
            restarted[size_t(s)] = 1;
            again = true;
          } else {
            m.media(s) = r;
          }
          continue;
        }
        r = found;
        // Fills the stretch with the side found ahead or, if there was none, asks the mesh at each
        // sample's own point. For the codes 8,8 then 8,8 then 2,2 the first two segments become 2
        // and the scan goes on at the third.
        const auto give = [&](XY_SEGMENT& seg, int32_t from) {
          for (int32_t q = from; q < seg.m.count(); ++q)
            seg.m.media(q) = r != MEDIA_UNKNOWN ? r : inflow_code(seg.m.point(q));
        };
        give(segs[j], s);
        for (size_t k = j + 1; k < where && k < n; ++k) give(segs[k], 0);
        go_to = where;
      }
    }
    if (again) continue;
    // Continues behind the filled stretch. When the search ran to the end of the curve, where is
    // n, and the loop stops.
    j = go_to == n + 1 ? j + 1 : go_to;
  }
}

// ---------------------------------------------------------------- sampling

struct SCall {
  XY_PLOT* xy;
};

void append(CSampleList* list, const double x[3], int32_t media, BRICK* cell, CV* cv, FACE_W* wface, double d,
            uint8_t par, uint8_t on_face) {
  if (!list->Reserve(list->count + 1)) return;
  XY_SAMPLE& s = list->data[list->count++];
  std::memcpy(s.x, x, sizeof s.x);
  s.media = media;
  s.d = d;
  s.par = par;
  s.on_face = wface != nullptr ? on_face : 0;
  s.cell = cell;
  s.cv = cv;
  s.wface = wface;
}

void append_none(CSampleList* list, const double x[3]) {
  // Such a sample adds no point to the answer. It marks the last point put out before it as the
  // end of a run, which is how gaps reach the caller.
  append(list, x, MEDIA_NONE, nullptr, nullptr, nullptr, kNoDist, kNoClass, 0);
}

// The characteristic size of a brick: its wall record's, else 0.3 of the
// sum of its edges (also for a record whose size is no usable length).
double brick_size(int32_t cell) {
  BRICK* b = brick_by_index(cell);
  if (const STriangleList* rec = wall_record(cell)) {
    const double h = rec->size;
    if (std::isfinite(h) && h > 0.0) return h;
  }
  if (b == nullptr) return 0.0;
  double s[3];
  b->get_sizes(s);
  // A cube of edge 1 has size 0.9, so a piece of length 1 in it gets 6 / 0.9, cut to 6, inner
  // samples.
  return 0.3 * (s[0] + s[1] + s[2]);
}

// Puts out both ends and evenly spaced samples between them, with the wall distance running
// linearly from end to end. Two ends at kNoDist keep it exactly, as their difference is zero.
void xy_subdivide_piece(CSampleList* list, const double A[3], const double B[3], int32_t mode, int32_t cell,
                        double dA, double dB, uint8_t parA, uint8_t parB, CV* cv, FACE_W* wface, uint8_t on_face) {
  BRICK* brick = brick_by_index(cell);
  const double h = brick_size(cell);
  const int32_t n = h > 0.0 ? xy_inner_count(6.0, dist3(A, B), h) : 0;
  append(list, A, mode, brick, cv, wface, dA, parA, on_face);
  for (int32_t j = 0; j < n; ++j) {
    const double t = double(j + 1) / double(n + 1);
    double X[3];
    lerp3(A, B, t, X);
    // The wall class cannot be blended, so the first n / 2 inner samples take that of A and the
    // rest that of B; for n = 3 that is one and two.
    append(list, X, mode, brick, cv, wface, dA + (dB - dA) * t, j < n / 2 ? parA : parB, on_face);
  }
  append(list, B, mode, brick, cv, wface, dB, parB, on_face);
}

// The index of a cv among the brick's fluid (side 0) or solid (side 1) cvs.
int32_t xy_cv_index(const BRICK* brick, const CV* cv, int side) {
  if (brick == nullptr || cv == nullptr || brick->cv == nullptr) return -1;
  // The cvs of a brick stand in one array, the n_fluid fluid ones first and the solid ones after
  // them up to n_cv. An index outside the range of the side asked for gives -1.
  const int64_t i = cv - brick->cv;
  const int32_t f = brick->n_fluid, n = brick->n_cv;
  if (side == 0) return i >= 0 && i < f ? int32_t(i) : -1;
  if (side == 1) return i >= f && i < n ? int32_t(i) : -1;
  return -1;
}

// Crossings this close to an end of a piece (as a share of it) lie at the end.
constexpr double kEndShare = 1e-9;

// A face between two cvs met at the share t of a piece. before and after are cv indices in the
// brick, in the direction of the curve, or -1 where the cv is not among the brick's cvs of that
// medium.
struct SCrossing {
  double t;
  int32_t fid;
  int32_t before, after;
  double X[3];
};

// Collects the points where a piece passes from one cv of a medium to another, sorted along the
// piece. Each face counts as the whole plane through its point; whether the crossing lies within
// the face's outline is not tested.
void xy_cv_crossings(BRICK* brick, std::vector<SCrossing>* set, const double A[3], const double B[3], int side) {
  set->clear();
  const int32_t f = brick->n_fluid, n = brick->n_cv;
  const int32_t from = side == 0 ? 0 : f, to = side == 0 ? f : n;
  const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const auto recorded = [&](int32_t fid) {
    for (const SCrossing& c : *set)
      if (c.fid == fid) return true;
    return false;
  };
  for (int32_t i = from; i < to; ++i) {
    CV* cv = &brick->cv[i];
    CV* remembered = nullptr;
    for (int k = 0; k < cv->n_fw && cv->fw != nullptr; ++k) {
      FACE_W* F = cv->fw[k];
      if (F == nullptr) continue;
      CV* o = nullptr;
      if (side == 0) {
        if (!F->is_type_d()) continue;
        o = get_cv_across_fw(F);
        // Consecutive faces that lead to the same cv describe one passage, so the first of them is
        // enough.
        if (o == remembered) continue;
        remembered = o;
        // If a recorded face already has this cv as its r_cv, the passage was entered on that cv's
        // own turn and is not entered again from this side.
        bool seen = false;
        for (const SCrossing& c : *set)
          if (c.fid >= 0 && c.fid < nFw_total && Fw_total != nullptr && Fw_total[c.fid].r_cv == o) seen = true;
        if (seen) continue;
      } else {
        if (!F->is_type_b() || recorded(F->fid)) continue;
      }
      // The sign tells whether the piece runs with or against the face normal. At zero it is
      // parallel to the plane, and there is no crossing to divide by.
      const double q = D[0] * F->normal[0] + D[1] * F->normal[1] + D[2] * F->normal[2];
      if (q == 0.0) continue;
      // Share of the piece at which it meets the plane. From (0,0,0) to (2,0,0), with normal
      // (1,0,0) through (0.5,0,0), q is 2 and t is 0.25.
      const double t = ((F->crd[0] - A[0]) * F->normal[0] + (F->crd[1] - A[1]) * F->normal[1] +
                        (F->crd[2] - A[2]) * F->normal[2]) / q;
      // A face met at an end of the piece does not divide it: the piece
      // ends on a side of the brick, where the far cv is another brick's.
      if (!(t > kEndShare && t < 1.0 - kEndShare)) continue;
      SCrossing c;
      c.t = t;
      c.fid = F->fid;
      lerp3(A, B, t, c.X);
      // Running with the normal leads from the solid l_cv to r_cv, or in the fluid from the cv
      // across to r_cv; against it the two change places.
      const bool along = q > 0.0;
      if (side == 1) {
        const int32_t i0 = xy_cv_index(brick, F->l_cv, 1), i1 = xy_cv_index(brick, F->r_cv, 1);
        c.before = along ? i0 : i1;
        c.after = along ? i1 : i0;
      } else {
        const int32_t io = xy_cv_index(brick, o, 0), i1 = xy_cv_index(brick, F->r_cv, 0);
        c.before = along ? io : i1;
        c.after = along ? i1 : io;
      }
      // Faces met at exactly the same share count once; a second record there would describe a
      // sub-piece without length.
      bool same = false;
      for (const SCrossing& e : *set) same = same || e.t == t;
      if (same) continue;
      // Inserting behind the last smaller share keeps the set in ascending order along the curve.
      set->insert(std::upper_bound(set->begin(), set->end(), t,
                                   [](double v, const SCrossing& e) { return v < e.t; }),
                  c);
    }
  }
}

// The sub-pieces of a piece, two records each.
struct SPieceEnds {
  // The defaults mean that no wall distance is known; pieces without geometry are sampled with
  // them.
  double dA = kNoDist, dB = kNoDist;
  uint8_t parA = kNoClass, parB = kNoClass;
};

// Adds two records at a time, start and end, so the readers step through the vector in twos. The
// face fields stay null.
void push_piece(std::vector<XY_SAMPLE>* out, const double* A, const double* B, int32_t media, BRICK* brick, CV* cv,
                double dA, uint8_t parA, double dB, uint8_t parB) {
  XY_SAMPLE s{};
  std::memcpy(s.x, A, sizeof s.x);
  s.media = media;
  s.d = dA;
  s.par = parA;
  s.cell = brick;
  s.cv = cv;
  out->push_back(s);
  std::memcpy(s.x, B, sizeof s.x);
  s.d = dB;
  s.par = parB;
  out->push_back(s);
}

void split_at_crossing(std::vector<XY_SAMPLE>* out, BRICK* brick, const double* A, const double* B,
                       const SPieceEnds& e, const SCrossing& c, int32_t media, bool solid) {
  // Blended only when both ends have a real distance, so that the marker for none is not mixed
  // into a number. The crossing itself lies between cvs and not on a wall, so it gets no wall
  // class.
  const double dX = e.dA == kNoDist || e.dB == kNoDist ? kNoDist : e.dA + (e.dB - e.dA) * c.t;
  // A side whose cv is not in this brick gives no sub-piece, nor does a solid cv with a negative
  // id, which the sampling treats as having no data.
  const auto usable = [&](int32_t i) { return i >= 0 && (!solid || brick->cv[i].id >= 0); };
  if (usable(c.before)) push_piece(out, A, c.X, media, brick, &brick->cv[c.before], e.dA, e.parA, dX, kNoClass);
  if (usable(c.after)) push_piece(out, c.X, B, media, brick, &brick->cv[c.after], dX, kNoClass, e.dB, e.parB);
}

void xy_fluid_pieces(BRICK* brick, CV* hint, const double* A, const double* B, std::vector<XY_SAMPLE>* out,
                     const SPieceEnds& e) {
  const int32_t f = brick->n_fluid;
  if (f <= 0) return;
  // With a single fluid cv there is no inner boundary to look for, and the whole piece belongs to
  // it.
  if (f == 1) {
    push_piece(out, A, B, MEDIA_FLUID, brick, &brick->cv[0], e.dA, e.parA, e.dB, e.parB);
    return;
  }
  std::vector<SCrossing> set;
  xy_cv_crossings(brick, &set, A, B, 0);
  if (set.size() == 1) {
    split_at_crossing(out, brick, A, B, e, set[0], MEDIA_FLUID, false);
    return;
  }
  if (!set.empty()) return;
  // Picks one cv for the undivided piece: the caller's hint, then the cv at A, then the one beside
  // the nearest wall face, then the brick's first. The first exists because f is at least 1 here,
  // so cv is not null when the piece is put out.
  CV* cv = cv_fluid(hint) ? hint : nullptr;
  if (cv == nullptr) {
    CV* at = find_cv_by_point(A, nullptr, brick);
    if (cv_fluid(at)) cv = at;
  }
  if (cv == nullptr) {
    FACE_W* w = find_nearest_wall_face_to_points(brick, A, B, false, true, true);
    if (w != nullptr && cv_fluid(w->r_cv)) cv = w->r_cv;
  }
  if (cv == nullptr) cv = &brick->cv[0];
  push_piece(out, A, B, MEDIA_FLUID, brick, cv, e.dA, e.parA, e.dB, e.parB);
}

void xy_solid_pieces(BRICK* brick, CV* hint, const double* A, const double* B, std::vector<XY_SAMPLE>* out,
                     const SPieceEnds& e) {
  const int32_t f = brick->n_fluid, n = brick->n_cv;
  if (n <= f) return;
  if (n == f + 1) {
    CV* s = &brick->cv[f];
    // A lone solid cv with a negative id yields no piece, and the stretch then adds no samples.
    if (s->id >= 0) push_piece(out, A, B, MEDIA_SOLID, brick, s, e.dA, e.parA, e.dB, e.parB);
    return;
  }
  std::vector<SCrossing> set;
  xy_cv_crossings(brick, &set, A, B, 1);
  if (set.size() == 1) {
    split_at_crossing(out, brick, A, B, e, set[0], MEDIA_SOLID, true);
    return;
  }
  if (!set.empty()) return;
  CV* cv = cv_solid(hint) ? hint : nullptr;
  if (cv == nullptr) {
    CV* at = find_cv_by_point(A, nullptr, nullptr);
    if (cv_solid(at)) cv = at;
  }
  if (cv == nullptr) {
    FACE_W* w = find_nearest_wall_face_to_points(brick, A, B, false, true, true);
    // The solid cv of a wall face is its l_cv, where the fluid branch takes r_cv.
    if (w != nullptr && cv_solid(w->l_cv)) cv = w->l_cv;
  }
  if (cv == nullptr) cv = &brick->cv[f];
  // Whichever way the cv was found, one with a negative id is replaced by the first solid cv of
  // the brick that has a valid one; if there is none, nothing is put out.
  if (cv == nullptr || cv->id < 0) {
    cv = nullptr;
    for (int32_t i = f; i < n && cv == nullptr; ++i)
      if (brick->cv[i].id >= 0) cv = &brick->cv[i];
  }
  if (cv != nullptr) push_piece(out, A, B, MEDIA_SOLID, brick, cv, e.dA, e.parA, e.dB, e.parB);
}

// The boundary-layer thickness at a point of a cv; false when it cannot
// be evaluated.
bool layer_thickness(CV* cv, const double* p, double* t) {
  double v[kPointValues] = {};
  if (cv == nullptr || !evaluate_points(nullptr, cv, nullptr, p, 1, v, EVAL_WALL_LAYER, nullptr, 0)) return false;
  *t = v[0];
  return std::isfinite(*t);
}

// The inner samples inside the layer: at about ten per sum of the end
// thicknesses, never fewer than the cell-size rule gives.
int32_t layer_count(double share, double L, double tS, double tE, double h) {
  // The density follows the layer: a share of 0.2 of a length 1 with thicknesses adding up to 0.5
  // gives 4 samples, and a brick size of 0.4 would give 3, so 4 are used. Without a thickness the
  // size rule alone counts.
  const int32_t by_layer = tS + tE > 0.0 ? xy_inner_count(10.0, share * L, tS + tE) : 0;
  const int32_t by_size = h > 0.0 ? xy_inner_count(6.0, share * L, h) : 0;
  return std::max(by_layer, by_size);
}

// The samples of a fluid piece S-E inside the cut brick B with the layer
// thicknesses tS and tE at its ends and the brick size h.
void near_wall_samples(const XY_SAMPLE& S, const XY_SAMPLE& E, double tS, double tE, double h, BRICK* B,
                       CSampleList* list) {
  CV* cv = S.cv;
  const int32_t cell = B != nullptr ? B->cell : -1;
  const double L = dist3(S.x, E.x);
  const double dS = S.d, dE = E.d;
  append(list, S.x, MEDIA_FLUID, B, cv, nullptr, dS, S.par, 0);
  // An end counts as outside the layer when its wall distance is larger than the thickness there.
  // The four combinations decide how the piece is divided.
  const bool oS = dS > tS, oE = dE > tE;
  // Adds samples strictly between A and C. The ends are left to the caller, so the edge of the
  // layer, where two runs meet, gets no sample of its own.
  const auto run = [&](const double* A, const double* C, double dA, double dC, int32_t n, uint8_t w) {
    for (int32_t j = 0; j < n; ++j) {
      const double f = double(j + 1) / double(n + 1);
      double X[3];
      lerp3(A, C, f, X);
      append(list, X, MEDIA_FLUID, B, cv, nullptr, dA + (dC - dA) * f, w, 0);
    }
  };
  const double pts[6] = {S.x[0], S.x[1], S.x[2], E.x[0], E.x[1], E.x[2]};
  const double d[2] = {dS, dE}, t[2] = {tS, tE};
  if (oS && !oE) {
    // Share of the piece from S to the edge of the layer. The stretch outside is sampled by cell
    // size and the one inside by layer thickness.
    const double s = boundary_fraction(pts, d, t, 0, 1, cell);
    double X[3];
    lerp3(S.x, E.x, s, X);
    // At the edge of the layer the wall distance equals the thickness, so the blended thickness
    // also serves as the distance there: 0.1 and 0.2 with s = 0.5 give 0.15.
    const double tX = tS + (tE - tS) * s;
    run(S.x, X, dS, tX, h > 0.0 ? xy_inner_count(6.0, s * L, h) : 0, S.par);
    run(X, E.x, tX, dE, layer_count(1.0 - s, L, tS, tE, h), E.par);
  } else if (!oS && oE) {
    // The same question with the ends exchanged: s is now measured from E, so the edge lies at 1 -
    // s from S.
    const double s = boundary_fraction(pts, d, t, 1, 0, cell);
    double X[3];
    lerp3(S.x, E.x, 1.0 - s, X);
    const double tX = tS + (tE - tS) * (1.0 - s);
    run(S.x, X, dS, tX, layer_count(1.0 - s, L, tS, tE, h), S.par);
    run(X, E.x, tX, dE, h > 0.0 ? xy_inner_count(6.0, s * L, h) : 0, E.par);
  } else {
    int32_t n = 0;
    // Here both ends are inside the layer, and at most 5 inner samples are taken however thin it
    // is; with both ends outside the cell-size rule applies without this limit.
    if (dS < tS) n = std::min(layer_count(1.0, L, tS, tE, h), 5);
    else n = h > 0.0 ? xy_inner_count(6.0, L, h) : 0;
    for (int32_t j = 0; j < n; ++j) {
      const double f = double(j + 1) / double(n + 1);
      double X[3];
      lerp3(S.x, E.x, f, X);
      append(list, X, MEDIA_FLUID, B, cv, nullptr, dS + (dE - dS) * f, j < n / 2 ? S.par : E.par, 0);
    }
  }
  append(list, E.x, MEDIA_FLUID, B, E.cv, nullptr, dE, E.par, 0);
}

void xy_near_wall_piece(const XY_SAMPLE& S, const XY_SAMPLE& E, CSampleList* list) {
  BRICK* B = S.cv->brick;
  double tS = 0.0, tE = 0.0;
  // Both thicknesses are needed to place the edge of the layer. If one cannot be evaluated both
  // are dropped, and the sample count comes from the cell size alone.
  if (!layer_thickness(S.cv, S.x, &tS) || !layer_thickness(E.cv, E.x, &tE)) tS = tE = 0.0;
  near_wall_samples(S, E, tS, tE, brick_size(B != nullptr ? B->cell : -1), B, list);
}

// Sends a piece of one medium to its sampler. Solid and fluid pieces are first divided among the
// cvs of the brick; mixed and wall pieces are not, and carry no wall distance.
void xy_sample_piece(const SCall& call, CSampleList* list, CVisualizationParameter* p, const double* A,
                     const double* B, int32_t mode, const SPieceEnds& e, BRICK* brick, CV* cv, FACE_W* wface) {
  const int32_t cell = brick != nullptr ? brick->cell : -1;
  if (mode == MEDIA_SOLID || mode == MEDIA_FLUID) {
    if (brick == nullptr || brick->cv == nullptr) return;
    std::vector<XY_SAMPLE> pieces;
    if (mode == MEDIA_SOLID) xy_solid_pieces(brick, cv, A, B, &pieces, e);
    else xy_fluid_pieces(brick, cv, A, B, &pieces, e);
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
      const XY_SAMPLE& S = pieces[i];
      const XY_SAMPLE& E = pieces[i + 1];
      // The layer refinement needs the profile switched on, a parameter that has one, a cv with a
      // wall record, a cut brick and wall distances that are not negative. If one of these is
      // missing, the piece is sampled evenly.
      const bool near_wall = mode == MEDIA_FLUID && call.xy->near_wall_profile != 0 && p->m_flags[kNearWallFlag] &&
                             S.cv != nullptr && BLData.cvWall.Find(S.cv->number) != nullptr && is_cut(cell) &&
                             S.d >= 0.0 && S.d != kNoDist && E.d >= 0.0;
      if (near_wall) xy_near_wall_piece(S, E, list);
      else xy_subdivide_piece(list, S.x, E.x, mode, cell, S.d, E.d, S.par, E.par, S.cv, nullptr, 0);
    }
  } else if (mode == 3) {
    xy_subdivide_piece(list, A, B, 3, cell, kNoDist, kNoDist, kNoClass, kNoClass, nullptr, nullptr, 0);
  } else if (mode == MEDIA_WALL) {
    xy_subdivide_piece(list, A, B, 4, cell, kNoDist, kNoDist, kNoClass, kNoClass, nullptr, wface, 0);
  }
}

bool usable_solid(const CV* cv) { return cv_solid(cv) && cv->id >= 0; }

CV* first_usable_solid(BRICK* b) {
  for (int32_t i = b->n_fluid; i < b->n_cv; ++i)
    if (b->cv[i].id >= 0) return &b->cv[i];
  return nullptr;
}

// Decides in which medium a parameter is sampled on a piece, and with which cv or wall face. Mode
// 0 means that the parameter has no values there, and sample_segment then puts out a gap.
void xy_choose_mode(CVisualizationParameter* p, BRICK* brick, const double* P, const double* Q, CV** cv,
                    FACE_W** wface, int32_t* mode) {
  *cv = nullptr;
  *wface = nullptr;
  *mode = 0;
  if (brick == nullptr) return;
  const bool solid = p->m_flags[VF_SOLID] != 0, fluid = p->m_flags[VF_FLUID] != 0;
  if (p->m_flags[VF_WALL]) {
    FACE_W* w = find_nearest_wall_face_to_points(brick, P, Q, true, true, true);
    if (w == nullptr) w = get_brick_fw_type_a(brick);
    if (w != nullptr) {
      *wface = w;
      *mode = MEDIA_WALL;
      *cv = w->r_cv;
      // Openings carry no wall values, so a wall parameter has a gap there even though a face was
      // found.
      if (is_opening(w)) *mode = 0;
    }
    return;
  }
  // A parameter defined in both media is sampled without a cv; resolve_media settles the medium of
  // each sample during evaluation.
  if (solid && fluid && p->m_id != kTemperature) {
    *mode = 3;
    return;
  }
  if (brick->cv == nullptr || brick->n_cv <= 0) return;
  if (fluid) {
    *mode = MEDIA_FLUID;
    CV* c = find_cv_by_point(P, nullptr, brick);
    // The end P may lie beside the fluid of this brick, so Q is tried before the nearest wall face
    // and the first fluid cv.
    if (c == nullptr || c->is_solid()) c = find_cv_by_point(Q, nullptr, brick);
    if (c == nullptr || c->is_solid()) {
      FACE_W* w = find_nearest_wall_face_to_points(brick, P, Q, false, true, true);
      if (w != nullptr) c = w->r_cv;
    }
    if (cv_fluid(c)) {
      *cv = c;
      return;
    }
    if (brick->n_fluid > 0) {
      *cv = &brick->cv[0];
      return;
    }
    // The brick has no fluid. Temperature goes on into the solid, while other fluid parameters
    // keep mode fluid with a null cv and are stopped later by the test of the cv.
    if (p->m_id != kTemperature) return;
    *mode = MEDIA_SOLID;
    *cv = first_usable_solid(brick);
    if (*cv == nullptr) *mode = 0;
    return;
  }
  *mode = MEDIA_SOLID;
  CV* c = find_cv_by_point(P, nullptr, brick);
  if (!usable_solid(c)) c = find_cv_by_point(Q, nullptr, brick);
  if (!usable_solid(c)) {
    FACE_W* w = find_nearest_wall_face_to_points(brick, P, Q, false, true, true);
    c = w != nullptr ? w->l_cv : nullptr;
  }
  if (!usable_solid(c)) c = first_usable_solid(brick);
  *cv = c;
  if (c == nullptr) *mode = 0;
}

void sample_segment(const SCall& call, XY_SEGMENT* s, CVisualizationParameter* p, CSampleList* list) {
  const SMediaSamples& m = s->m;
  const bool solid = p->m_flags[VF_SOLID] != 0, fluid = p->m_flags[VF_FLUID] != 0;
  const double tol = call.xy->wall_tolerance;
  for (int32_t i = 0; i + 1 < m.count(); i += 2) {
    const double* P = m.point(i);
    const double* Q = m.point(i + 1);
    const int32_t m0 = m.media(i), m1 = m.media(i + 1);
    // On a model face the medium follows from the parameter and the cvs found beside the face.
    // Distances play no part, and the samples carry the wall face so that evaluation can take its
    // value.
    if (s->ref_face != -1) {
      int32_t mode = 0;
      CV* cv = nullptr;
      if (p->m_flags[VF_WALL]) {
        mode = m0;
      } else if (solid && !fluid) {
        cv = s->solid_cv;
        mode = cv != nullptr ? MEDIA_SOLID : 0;
      } else if (solid && fluid && p->m_id != kTemperature) {
        mode = 3;
      } else if (fluid) {
        cv = s->fluid_cv;
        mode = cv != nullptr ? MEDIA_FLUID : 0;
      } else {
        cv = s->solid_cv;
        mode = cv != nullptr ? MEDIA_SOLID : 0;
      }
      xy_subdivide_piece(list, P, Q, mode, s->cell_index, kNoDist, kNoDist, kNoClass, kNoClass, cv, s->wface, 1);
      continue;
    }
    CV* cv = nullptr;
    FACE_W* wface = nullptr;
    int32_t mode = 0;
    xy_choose_mode(p, s->cell, P, Q, &cv, &wface, &mode);
    if (mode == 0) {
      append_none(list, P);
      append_none(list, Q);
      continue;
    }
    const double d0 = m.d(i), d1 = m.d(i + 1);
    // The weighted distances serve only to compare with the tolerance and to place the split. The
    // samples get the plain distances d0 and d1.
    const double w0 = d0 * m.angle(i), w1 = d1 * m.angle(i + 1);
    const uint8_t par0 = m.par(i), par1 = m.par(i + 1);
    int32_t a = m0, b = m1;
    if (mode == 3) {
      xy_sample_piece(call, list, p, P, Q, 3, SPieceEnds{}, s->cell, cv, wface);
      continue;
    }
    if (mode == MEDIA_SOLID) {
      // Keeps the bit of the chosen medium at each end, and then also accepts an end within the
      // tolerance of the wall, so that a curve lying in the wall is not torn into gaps by
      // rounding.
      a &= 1, b &= 1;
      if (std::fabs(w0) < tol) a = 1;
      if (std::fabs(w1) < tol) b = 1;
    } else if (mode == MEDIA_FLUID) {
      a &= 2, b &= 2;
      if (std::fabs(w0) < tol) a = 2;
      if (std::fabs(w1) < tol) b = 2;
      // With heat conduction in solids temperature exists on both sides, so an end deeper in the
      // body than the tolerance switches to solid instead of becoming a gap.
      if (p->m_id == kTemperature && field_has_cht()) {
        if (w0 < -tol) a = 1;
        if (w1 < -tol) b = 1;
      }
    } else if (mode == MEDIA_WALL) {
      a &= 4, b &= 4;
      if (std::fabs(w0) < tol) a = 4;
      if (std::fabs(w1) < tol) b = 4;
    }
    if (a == 0 && b == 0) {
      append_none(list, P);
      append_none(list, Q);
      continue;
    }
    if (a == b) {
      xy_sample_piece(call, list, p, P, Q, a, SPieceEnds{d0, d1, par0, par1}, s->cell, cv, wface);
      continue;
    }
    // The ends differ in medium, so the piece is split where the weighted distance meets the
    // tolerance. With w0 = 0.5, w1 = -0.3 and a tolerance of 0.1 that is (0.1 - 0.5) / (-0.8) =
    // 0.5. The conditions also make sure that w1 - w0 is not zero; the middle serves when neither
    // holds.
    double t = 0.5;
    if ((w0 > tol) != (w1 > tol)) t = (tol - w0) / (w1 - w0);
    else if ((w0 < -tol) != (w1 < -tol)) t = (-tol - w0) / (w1 - w0);
    double X[3];
    lerp3(P, Q, t, X);
    const double dX = d0 + (d1 - d0) * t;
    // The half without a medium is put out as a gap up to the split point, so the run of values
    // ends there and not at the next cell side.
    if (a == 0) append_none(list, P), append_none(list, X);
    else xy_sample_piece(call, list, p, P, X, a, SPieceEnds{d0, dX, par0, par0}, s->cell, cv, wface);
    if (b == 0) append_none(list, X), append_none(list, Q);
    else xy_sample_piece(call, list, p, X, Q, b, SPieceEnds{dX, d1, par1, par1}, s->cell, cv, wface);
  }
}

// ---------------------------------------------------------------- values

bool solid_at_hand(const XY_SAMPLE& s) {
  return field_has_cht() && solid_data_loaded() && s.cv != nullptr && s.cv->is_solid() && s.cv->subdomain != nullptr;
}

double resolve_media(XY_SAMPLE* s, CVisualizationParameter* p, double w) {
  double v = 0.0;
  // Tries wall, fluid and solid in this order. The first medium the parameter supports becomes the
  // sample's only one, which makes the later tests fail; an unsupported bit is removed. Code 3
  // with a parameter of both media ends as fluid.
  if ((s->media & MEDIA_WALL) != 0) {
    if (p->m_flags[VF_WALL]) v = w, s->media = MEDIA_WALL;
    else s->media &= ~MEDIA_WALL;
  }
  if ((s->media & MEDIA_FLUID) != 0) {
    if (p->m_flags[VF_FLUID]) v = w, s->media = MEDIA_FLUID;
    else s->media &= ~MEDIA_FLUID;
  }
  if ((s->media & MEDIA_SOLID) != 0) {
    if (p->m_flags[VF_SOLID]) v = w, s->media = MEDIA_SOLID;
    else s->media &= ~MEDIA_SOLID;
  }
  return v;
}

// The value of an evaluation: the first value, or the length of the three
// of a magnitude parameter.
double first_value(const CVisualizationParameter* p, const double* out) { return p->m_vector ? length3(out) : out[0]; }

double xy_value_interpolated(XY_SAMPLE* s, CVisualizationParameter* p, bool near_wall) {
  if (s->cell == nullptr) return 0.0;
  bool have_solid = false;
  double solid_value = 0.0;
  if (solid_at_hand(*s)) {
    if (CVisualizationParameter* st = set_member(kSolidTemperature)) {
      const SPointParameter sp = point_parameter(st);
      double out[kPointValues] = {};
      // The solid temperature is fetched beforehand with the sample's own cv, since the branch
      // below returns it without a general evaluation.
      have_solid = evaluate_points(s->cell, s->cv, nullptr, s->x, 1, out, EVAL_PARAM, &sp, 1) != 0;
      solid_value = out[0];
    }
  }
  if (p->m_id == kSolidTemperature || (p->m_id == kTemperature && cv_solid(s->cv))) {
    if (field_has_cht() && have_solid) return solid_data_loaded() ? solid_value : 0.0;
    // No solid value can be had, so the sample becomes a gap; the returned zero is not put out.
    s->media = MEDIA_NONE;
    return 0.0;
  }
  const SPointParameter sp = point_parameter(evaluated_member(p, s->cv));
  double out[kPointValues] = {};
  if (!evaluate_points(s->cell, s->cv, s->wface, s->x, 1, out, EVAL_PARAM, &sp, 5)) {
    s->media = MEDIA_NONE;
    return 0.0;
  }
  double w = first_value(p, out);
  // Comes before the face values, which replace the profile value where the sample lies on a wall
  // or a model face.
  if (near_wall) w = near_wall_value_at_point(s->cv, s->x, w, p);
  // Replaces the value by the one on a wall face. If the face cannot be set up or evaluated, the
  // value found so far stays; the evaluator is released either way.
  const auto on_face = [&](FACE_W* face) {
    if (face == nullptr) return;
    CPointEvaluator e;
    e.Init();
    double v[kPointValues] = {};
    if (e.SetTarget(s->cell, nullptr, face, EVAL_FACES, &sp, 0, 0) && e.Evaluate(s->x, v, false))
      w = first_value(p, v);
    e.Release();
  };
  // A sample on or behind a wall of class 1 takes the value of the wall face instead of one
  // extrapolated from the cell.
  if (s->d <= 0.0 && s->par == 1 && s->cv != nullptr) on_face(get_cv_fw_type_a(s->cv));
  if (!p->m_flags[VF_WALL] && s->on_face) on_face(s->wface);
  return resolve_media(s, p, w);
}

double xy_value_cell(XY_SAMPLE* s, CVisualizationParameter* p) {
  if (s->cell == nullptr) return 0.0;
  bool have_solid = false;
  double solid_value = 0.0;
  if (solid_at_hand(*s)) have_solid = get_cell_param_value(s->cv, p, 1, &solid_value) != 0;
  if (p->m_id == kSolidTemperature || (p->m_id == kTemperature && cv_solid(s->cv))) {
    if (field_has_cht() && have_solid) return solid_value;
    s->media = MEDIA_NONE;
    return 0.0;
  }
  int32_t kind = p->m_location;
  if (p->m_id == kTemperature) {
    if (s->cv == nullptr) {
      s->media = MEDIA_NONE;
      return 0.0;
    }
    // Temperature is read per cv whatever location the parameter states, because the cv decides
    // between its fluid and solid member.
    kind = 1;
  }
  double w = 0.0;
  switch (kind) {
    case 1:
    case 2:
      if (!get_cell_param_value(s->cv, evaluated_member(p, s->cv), kind == 1 ? 0 : 1, &w)) s->media = MEDIA_NONE;
      break;
    case 3:
      w = p->Evaluate(nullptr, s->cell, nullptr, nullptr, nullptr);
      break;
    case 4:
    case 5:
    case 6:
      // Locations 4 to 6 are values on faces; without a wall face there is nothing to read, and
      // the sample becomes a gap.
      if (s->wface == nullptr) {
        s->media = MEDIA_NONE;
      } else if (p->m_vector) {
        double v[3];
        if (p->EvaluateVector(v, nullptr, s->cell, nullptr, nullptr, s->wface) == 0) s->media = MEDIA_NONE;
        else w = length3(v);
      } else {
        w = p->Evaluate(nullptr, s->cell, nullptr, nullptr, s->wface);
      }
      break;
    default:
      s->media = MEDIA_NONE;
      break;
  }
  // On a model face a parameter that is not a wall parameter takes the value with the boundary
  // data of that face. Without such data the cell value found above stays.
  if (!p->m_flags[VF_WALL] && s->on_face && s->wface != nullptr) {
    if (double* ub = get_cv_Ub(s->wface->fid)) {
      if (p->m_vector) {
        double v[3];
        if (p->EvaluateVector(v, ub, s->cell, nullptr, s->cv, s->wface) != 0) w = length3(v);
      } else if (p->m_id != kTemperature) {
        w = p->Evaluate(ub, s->cell, nullptr, s->cv, s->wface);
      } else if (!kWallTemperatureSwitch && cv_fluid(s->cv)) {
        if (CVisualizationParameter* ft = set_member(74)) w = ft->Evaluate(ub, s->cell, nullptr, s->cv, s->wface);
      }
    }
  }
  return resolve_media(s, p, w);
}

// Narrows a sample's media to the one medium the parameter can be
// evaluated in, then evaluates it.
double evaluate_sample(const SCall& call, XY_SAMPLE* s, BRICK* brick, CVisualizationParameter* p) {
  // The sample gets the cell of its segment. A segment without one gives a gap, whatever media
  // code the sample came with.
  s->cell = brick;
  if (brick == nullptr) {
    s->media = MEDIA_NONE;
    return 0.0;
  }
  const bool solid = p->m_flags[VF_SOLID] != 0, fluid = p->m_flags[VF_FLUID] != 0;
  if (p->m_flags[VF_WALL]) {
    if ((s->media & MEDIA_WALL) != 0 && s->wface != nullptr) {
      s->media = MEDIA_WALL;
      // Wall samples were taken without a cv; the one beside the face is filled in for the
      // evaluation.
      if (s->cv == nullptr) s->cv = s->wface->r_cv;
    } else {
      s->media = MEDIA_NONE;
    }
  } else if ((fluid && !solid) || (fluid && solid && p->m_id == kTemperature)) {
    if ((s->media & MEDIA_FLUID) != 0) {
      // The cv has to agree with the media bit. A fluid sample whose cv is solid becomes a gap and
      // is not evaluated in the other medium.
      s->media = cv_fluid(s->cv) ? MEDIA_FLUID : MEDIA_NONE;
    } else if (p->m_id == kTemperature && (s->media & MEDIA_SOLID) != 0) {
      s->media = cv_solid(s->cv) ? MEDIA_SOLID : MEDIA_NONE;
    } else {
      s->media = MEDIA_NONE;
    }
  } else if (!(fluid && solid)) {
    // What is left here is a solid parameter. A parameter of both media, temperature apart, skips
    // all the branches and keeps its bits for resolve_media.
    s->media = (s->media & MEDIA_SOLID) != 0 && cv_solid(s->cv) ? MEDIA_SOLID : MEDIA_NONE;
  }
  if (s->media == MEDIA_NONE) return 0.0;
  const double v = call.xy->interpolate != 0 ? xy_value_interpolated(s, p, call.xy->near_wall_profile != 0)
                                             : xy_value_cell(s, p);
  // A value that is not finite is logged and turned into a gap, so that it does not reach the
  // range and slope computations of the thinning.
  if (!std::isfinite(v)) {
    slv_printf("ERROR in XY_Plot value %s(%d)\n", kModule, __LINE__);
    s->media = MEDIA_NONE;
  }
  return v;
}

// ---------------------------------------------------------------- answer

// The answer arrays of one parameter grow geometrically while sampling.
struct SAnswer {
  XY_PLOT* xy;
  std::vector<int32_t> capacity;

  bool Grow(int32_t p, int32_t need) {
    int32_t& cap = capacity[size_t(p)];
    if (need <= cap) return true;
    // The capacity runs 64, 128, 256 and so on, which keeps the number of reallocations small on
    // long curves.
    const int64_t grown = std::max<int64_t>(64, 2 * int64_t(cap));
    // The allocator takes 32-bit sizes. The coordinates are the largest array at 24 bytes per
    // entry, so testing them covers the other three.
    if (grown * 3 * int64_t(sizeof(double)) > int64_t(std::numeric_limits<uint32_t>::max())) return false;
    return Resize(p, int32_t(grown)) && (cap = int32_t(grown), true);
  }
  // Reallocates the four arrays of p to n entries; false when one fails.
  bool Resize(int32_t p, int32_t n) {
    void* x = m_realloc(xy->result_x[p], uint32_t(n) * 3u * sizeof(double), mem__v_xy_plot__xy_p_result_x);
    if (x == nullptr) return false;
    // Each new pointer is stored at once. If a later array fails, the record still holds valid
    // pointers that FREE_XY_Plot can release, and the noted capacity stays at the old value.
    xy->result_x[p] = static_cast<double*>(x);
    void* lx = m_realloc(xy->result_lx[p], uint32_t(n) * sizeof(double), mem__v_xy_plot__xy_p_result_lx);
    if (lx == nullptr) return false;
    xy->result_lx[p] = static_cast<double*>(lx);
    void* val = m_realloc(xy->result_val[p], uint32_t(n) * sizeof(double), mem__v_xy_plot__xy_p_result_val);
    if (val == nullptr) return false;
    xy->result_val[p] = static_cast<double*>(val);
    void* brk = m_realloc(xy->result_break[p], uint32_t(n), mem__v_xy_plot__xy_p_result_break);
    if (brk == nullptr) return false;
    xy->result_break[p] = static_cast<uint8_t*>(brk);
    return true;
  }
  bool Append(int32_t p, const double x[3], double v) {
    const int32_t n = xy->result_x_n[p];
    if (!Grow(p, n + 1)) return false;
    std::memcpy(xy->result_x[p] + 3 * int64_t(n), x, 3 * sizeof(double));
    // The abscissa is filled in after sampling, when the range of samples of each curve segment is
    // known.
    xy->result_lx[p][n] = 0.0;
    xy->result_val[p][n] = v;
    xy->result_break[p][n] = 0;
    xy->result_x_n[p] = n + 1;
    return true;
  }
  bool Shrink() {
    bool ok = true;
    for (int32_t p = 0; p < xy->n_params; ++p) {
      const int32_t n = xy->result_x_n[p];
      // A parameter without samples is left out, because it has nothing to shrink and a
      // reallocation to zero entries would not give a usable result.
      if (n > 0 && n < capacity[size_t(p)]) ok = Resize(p, n) && ok;
    }
    return ok;
  }
};

// Allocates at least one entry, so that no parameters is not mistaken for a failed allocation. The
// zeroed entries are null pointers or zero counts, which is what the first Resize and Append start
// from.
template <class T>
bool alloc_pointer_array(T** field, int32_t n, int32_t tag) {
  *field = static_cast<T*>(m_calloc(uint32_t(n > 0 ? n : 1), sizeof(**field), tag));
  return *field != nullptr;
}

// ---------------------------------------------------------------- thinning

void move_sample(XY_PLOT* xy, int32_t p, int32_t i, int32_t w) {
  if (i == w) return;
  std::memcpy(xy->result_x[p] + 3 * int64_t(w), xy->result_x[p] + 3 * int64_t(i), 3 * sizeof(double));
  xy->result_val[p][w] = xy->result_val[p][i];
  xy->result_break[p][w] = xy->result_break[p][i];
  xy->result_lx[p][w] = xy->result_lx[p][i];
}

}  // namespace

// Drops samples that lie on a straight line between the kept ones within a tolerance. corr holds,
// for each parameter and curve point, the position in the answer where the samples after that
// point begin; those samples are kept.
bool xy_thin(XY_PLOT* xy, const std::vector<std::vector<int32_t>>& corr) {
  for (int32_t p = 0; p < xy->n_params; ++p) {
    const int32_t n = xy->result_x_n[p];
    if (n <= xy->n_points) continue;
    uint8_t* prohibit = static_cast<uint8_t*>(m_calloc(uint32_t(n), 1, mem__v_xy_plot__prohibit));
    if (prohibit == nullptr) return false;
    const double* val = xy->result_val[p];
    const double* lx = xy->result_lx[p];
    const uint8_t* brk = xy->result_break[p];
    double vmin = val[0], vmax = val[0];
    for (int32_t i = 1; i < n; ++i) {
      if (val[i] < vmin) vmin = val[i];
      else if (val[i] > vmax) vmax = val[i];
    }
    prohibit[0] = prohibit[n - 1] = 1;
    // The last curve point is left out: its entry is the number of samples, and the last sample is
    // already kept. A point followed by no sample has the same entry and is filtered by the range
    // test.
    for (int32_t k = 0; k + 1 < xy->n_points; ++k) {
      const int32_t c = corr[size_t(p)][size_t(k)];
      if (c >= 0 && c < n) prohibit[c] = 1;
    }
    for (int32_t i = 1; i < n - 1;) {
      // Both sides of a gap are kept, the sample that ends the run and the one that starts the
      // next, so thinning can neither move nor lose a gap.
      if (brk[i]) {
        prohibit[i] = prohibit[i + 1] = 1;
        i += 2;
      } else if (brk[i - 1]) {
        // The sample behind a gap has no neighbour on its left, and comparing it with the one
        // before the gap would invent an extreme value.
        ++i;
      } else {
        if ((val[i] > val[i - 1] && val[i] > val[i + 1]) || (val[i] < val[i - 1] && val[i] < val[i + 1]))
          prohibit[i] = 1;
        ++i;
      }
    }
    // The tolerance is a share of the value range: accuracy 0 allows 1 percent of it, accuracy 1 a
    // hundredth of that.
    const double tol = (vmax - vmin) * std::pow(10.0, -2.0 * (xy->simplify_accuracy + 1.0));
    // w is the next place to write and l the old position of the last kept sample.
    int32_t w = 0, l = 0;
    for (int32_t i = 0; i < n; ++i) {
      bool keep = prohibit[i] != 0;
      if (!keep) {
        // Tests whether i can go: the line from the last kept sample to i + 1 must pass within the
        // tolerance of all samples between them, the earlier dropped ones included, so that errors
        // do not add up. i + 1 exists, because the last sample is kept beforehand.
        const double slope = (val[i + 1] - val[l]) / (lx[i + 1] - lx[l]);
        for (int32_t j = l + 1; j <= i && !keep; ++j) {
          const double dev = std::fabs(val[l] + (lx[j] - lx[l]) * slope - val[j]);
          keep = dev > tol;  // a deviation that is not a number counts as within
        }
      }
      if (keep) {
        move_sample(xy, p, i, w);
        ++w;
        l = i;
      }
    }
    // l indexes the old positions; the moves only write at or below it.
    xy->result_x_n[p] = w;
    SAnswer a{xy, {}};
    const bool ok = a.Resize(p, w);
    m_free(&prohibit);
    if (!ok) return false;
  }
  return true;
}

namespace {

bool xy_resample(XY_PLOT* xy) {
  // The limits are written back to the record, so the caller can read the number used. At least
  // two points are needed, as the spacing divides by N - 1.
  if (xy->resample_count < 2) xy->resample_count = 2;
  if (xy->resample_count > kXyMaxResample) xy->resample_count = kXyMaxResample;
  const int32_t N = xy->resample_count;
  double* fixed = static_cast<double*>(m_malloc(uint32_t(N) * sizeof(double), mem__v_xy_plot__fixedPoints));
  if (fixed == nullptr) return false;
  for (int32_t p = 0; p < xy->n_params; ++p) {
    const int32_t n = xy->result_x_n[p];
    if (n < 2) continue;
    double* nx = static_cast<double*>(m_malloc(uint32_t(N) * 3u * sizeof(double), mem__v_xy_plot__x));
    double* nv = static_cast<double*>(m_malloc(uint32_t(N) * sizeof(double), mem__v_xy_plot__val));
    double* nl = static_cast<double*>(m_malloc(uint32_t(N) * sizeof(double), mem__v_xy_plot__lx));
    uint8_t* nb = static_cast<uint8_t*>(m_malloc(uint32_t(N), mem__v_xy_plot__break));
    // Parameters already done keep their new arrays and the others their old ones, so the record
    // can still be released as a whole.
    if (nx == nullptr || nv == nullptr || nl == nullptr || nb == nullptr) {
      m_free(&nx), m_free(&nv), m_free(&nl), m_free(&nb), m_free(&fixed);
      return false;
    }
    const double* x = xy->result_x[p];
    const double* val = xy->result_val[p];
    const double* lx = xy->result_lx[p];
    const uint8_t* brk = xy->result_break[p];
    // Spreads the points evenly over the abscissa of this parameter: from 0 to 8 with N = 5 they
    // lie at 0, 2, 4, 6 and 8.
    for (int32_t k = 0; k < N; ++k) fixed[k] = lx[0] + (lx[n - 1] - lx[0]) * double(k) / double(N - 1);
    int32_t made = 0, r = -1;
    for (int32_t k = 0; k < N; ++k) {
      const double s = fixed[k];
      int32_t lo = 0, hi = n - 1;
      // Bisection down to two neighbouring samples. It ends with hi = lo + 1, so i + 1 is a valid
      // position even for the last point.
      while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (s < lx[mid]) hi = mid;
        else lo = mid;
      }
      const int32_t i = lo;
      // The point falls into a gap and is dropped, so a parameter can end up with fewer than N
      // points.
      if (brk[i] == 1) continue;
      // Two samples can share one abscissa where a value jumps; their mean is taken there instead
      // of dividing by zero.
      const double t = lx[i + 1] == lx[i] ? 0.5 : (s - lx[i]) / (lx[i + 1] - lx[i]);
      for (int a = 0; a < 3; ++a) nx[3 * made + a] = (1.0 - t) * x[3 * i + a] + t * x[3 * (i + 1) + a];
      nv[made] = (1.0 - t) * val[i] + t * val[i + 1];
      nl[made] = s;
      nb[made] = 0;
      // A gap can lie wholly between two resampled points. If a break was passed between the last
      // interval used and this one, as with r = 2, i = 5 and a break at 3, the previous point gets
      // the mark.
      if (made > 0)
        for (int32_t q = r + 1; q < i; ++q)
          if (q >= 0 && brk[q] == 1) nb[made - 1] = 1;
      ++made;
      r = i;
    }
    m_free(&xy->result_x[p]);
    m_free(&xy->result_val[p]);
    m_free(&xy->result_lx[p]);
    m_free(&xy->result_break[p]);
    xy->result_x[p] = nx;
    xy->result_val[p] = nv;
    xy->result_lx[p] = nl;
    xy->result_break[p] = nb;
    xy->result_x_n[p] = made;
  }
  m_free(&fixed);
  return true;
}

// ---------------------------------------------------------------- the call

bool refused(const XY_PLOT* xy) {
  if (xy->n_points < 0) return true;
  if (xy->param_ids.count < 0 || (xy->param_ids.count > 0 && xy->param_ids.items == nullptr)) return true;
  // The point arrays are required from two points on; shorter curves are accepted without them and
  // get an empty answer.
  if (xy->n_points >= 2 &&
      (xy->points == nullptr || xy->point_lx == nullptr || xy->point_domain == nullptr || xy->ref_faces == nullptr))
    return true;
  // Points and abscissas that are no numbers cannot be walked or measured.
  for (int64_t i = 0; xy->n_points >= 2 && i < xy->n_points; ++i) {
    const double* p = xy->points + 3 * i;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(xy->point_lx[i]))
      return true;
  }
  return false;
}

// Model faces under the curve: the first face that both ends of a curve
// segment lie on.
int32_t shared_ref_face(const POINT_REF_FACES& a, const POINT_REF_FACES& b) {
  if (a.items == nullptr || b.items == nullptr) return -1;
  // Both loops stop at the first face beyond the limit, which relies on the faces being listed in
  // order of rising distance.
  for (int32_t i = 0; i < a.count && a.items[i].distance <= kOnRefFace; ++i)
    for (int32_t j = 0; j < b.count && b.items[j].distance <= kOnRefFace; ++j)
      if (a.items[i].ref_face == b.items[j].ref_face) return a.items[i].ref_face;
  return -1;
}

int32_t xy_plot(XY_PLOT* xy) {
  if (refused(xy)) return 0;
#ifndef NDEBUG
  if (xy->result_x != nullptr || xy->result_lx != nullptr || xy->result_val != nullptr ||
      xy->result_break != nullptr || xy->result_x_n != nullptr)
    slv_printf("get_XY_Plot: the record still holds results that were not released %s(%d)\n", kModule, __LINE__);
#endif
  // 1. The parameters.
  g_xyPlotParams.clear();
  // The parameter list is global state shared for the duration of the call, so two plots must not
  // run at the same time. It is cleared at the end, and by get_XY_Plot after an exception.
  if (VisParams != nullptr) {
    std::vector<std::wstring> ids;
    for (int32_t k = 0; k < xy->param_ids.count; ++k)
      ids.push_back(xy->param_ids.items[k] != nullptr ? qv::from_utf16(xy->param_ids.items[k]) : std::wstring());
    VisParams->LookupAll(ids, &g_xyPlotParams, true);
  }
  // FREE_XY_Plot uses this number as the length of the pointer arrays, so it must not change until
  // the answer has been released.
  xy->n_params = int32_t(g_xyPlotParams.size());
  const int32_t P = xy->n_params;
  // 2. Geometry switches.
  if (xy->no_geometry == 0 && CGeometryCache::IsEmpty() &&
      (FieldDepository == nullptr || FieldDepository->GetResult(3, nullptr) == 0 || CGeometryCache::IsEmpty()))
    xy->no_geometry = 1;
  // The near-wall profile works with wall distances, which exist only with the geometry, so it is
  // switched off along with it.
  if (xy->no_geometry != 0) xy->near_wall_profile = 0;
  if (xy->near_wall_profile != 0 && !near_wall_tables_present() &&
      (FieldDepository == nullptr || FieldDepository->GetResult(6, nullptr) == 0 || !near_wall_tables_present()))
    xy->near_wall_profile = 0;
  // 3.
  xy->wall_tolerance = 0.005 * xy->model_size;
  // 4.
  if (xy->n_points < 2) {
    // A curve of fewer than two points counts as a success with no answer arrays, hence the 1 that
    // follows.
    xy->result_x_n = nullptr;
    return 1;
  }
  const int32_t n_points = xy->n_points;
  // 5, 6. The walk.
  std::vector<std::vector<int32_t>> corr(static_cast<size_t>(P));
  SRefined refined;
  std::vector<int32_t> index;
  xy_walk(xy, &refined, &index);
  // Starts as the refined positions from the walk. While sampling, the entries are overwritten
  // with positions in each parameter's answer, and that is the meaning the abscissa and the
  // thinning rely on.
  for (auto& c : corr) c = index;
  // 7. The segments.
  const int32_t m = refined.m();
  std::vector<XY_SEGMENT> segs(size_t(m > 1 ? m - 1 : 0));
  for (int32_t j = 0; j + 1 < m; ++j) {
    XY_SEGMENT& s = segs[size_t(j)];
    s.cell = refined.b[size_t(j)];
    s.cell_index = s.cell != nullptr ? s.cell->cell : -1;
    std::memcpy(s.p0, &refined.x[size_t(3 * j)], sizeof s.p0);
    std::memcpy(s.p1, &refined.x[size_t(3 * (j + 1))], sizeof s.p1);
  }
  const bool geometry = xy->no_geometry == 0;
  // 8. Model faces under the curve.
  if (geometry) {
    for (int32_t k = 0; k + 1 < n_points; ++k) {
      const int32_t face = shared_ref_face(xy->ref_faces[k], xy->ref_faces[k + 1]);
      if (face == -1) continue;
      // Curve segment k covers the refined pieces from index[k] up to, but not including, index[k
      // + 1], and all of them get the shared face.
      for (int32_t j = index[size_t(k)]; j < index[size_t(k + 1)] && j < int32_t(segs.size()); ++j)
        segs[size_t(j)].ref_face = face;
    }
  }
  // 9. Media.
  for (XY_SEGMENT& s : segs) classify_segment(&s, geometry);
  // Unknown codes arise only with geometry, and they need the media of the neighbouring segments,
  // so this waits until the whole curve has been classified.
  if (geometry) resolve_unknown_sides(segs);
  refined = SRefined{};
  // 10. The answer's pointer arrays.
  if (!alloc_pointer_array(&xy->result_x_n, P, mem__v_xy_plot__xy_p_result_x_n) ||
      !alloc_pointer_array(&xy->result_lx, P, mem__v_xy_plot__xy_p_result_lx) ||
      !alloc_pointer_array(&xy->result_val, P, mem__v_xy_plot__xy_p_result_val) ||
      !alloc_pointer_array(&xy->result_x, P, mem__v_xy_plot__xy_p_result_x) ||
      !alloc_pointer_array(&xy->result_break, P, mem__v_xy_plot__xy_p_result_break))
    return 0;
  // 11. Sampling, evaluation and output.
  int32_t result = 1;
  SCall call{xy};
  SAnswer answer{xy, std::vector<int32_t>(size_t(P), 0)};
  std::vector<double> values;
  int32_t k = 0;
  for (size_t j = 0; j < segs.size(); ++j) {
    XY_SEGMENT& s = segs[j];
    s.lists.reset(new CSampleList[size_t(P > 0 ? P : 1)]);
    for (int32_t p = 0; p < P; ++p) sample_segment(call, &s, g_xyPlotParams[size_t(p)], &s.lists[size_t(p)]);
    // This refined piece starts at curve point k. The number of samples so far is noted before the
    // piece adds its own, and so is the position of the first sample after that point.
    if (k < n_points && int32_t(j) == index[size_t(k)]) {
      for (int32_t p = 0; p < P; ++p) corr[size_t(p)][size_t(k)] = xy->result_x_n[p];
      ++k;
    }
    for (int32_t p = 0; p < P; ++p) {
      CSampleList& list = s.lists[size_t(p)];
      CVisualizationParameter* param = g_xyPlotParams[size_t(p)];
      values.assign(size_t(list.count), 0.0);
      // The whole list is evaluated before anything is put out. Evaluation narrows the media codes
      // in place, and the comparison with the next segment reads those narrowed codes.
      for (int32_t q = 0; q < list.count; ++q) values[size_t(q)] = evaluate_sample(call, &list[q], s.cell, param);
      const CSampleList* before = j > 0 ? &segs[j - 1].lists[size_t(p)] : nullptr;
      for (int32_t q = 0; q < list.count; ++q) {
        const XY_SAMPLE& sample = list[q];
        if (sample.media == MEDIA_NONE) {
          const int32_t n = xy->result_x_n[p];
          // Marks the last point put out as the end of a run. A gap at the very start of the curve
          // has no such point and needs no mark.
          if (n > 0) xy->result_break[p][n - 1] = 1;
          continue;
        }
        // Neighbouring pieces share a point, and interpolated values of the same medium agree
        // there, so the second copy is left out. Cell values can jump between cells, and without
        // interpolation both points are kept to show the step.
        if (q == 0 && xy->interpolate != 0 && before != nullptr && before->count > 0 && list.count > 1 &&
            (*before)[before->count - 1].media == sample.media)
          continue;
        if (!answer.Append(p, sample.x, values[size_t(q)])) {
          result = 0;
          break;
        }
      }
    }
  }
  // 12.
  for (int32_t p = 0; p < P; ++p) corr[size_t(p)][size_t(n_points - 1)] = xy->result_x_n[p];
  if (!answer.Shrink()) result = 0;
  // 13. Abscissa.
  for (int32_t p = 0; p < P; ++p) {
    if (xy->result_x_n[p] <= 0) continue;
    for (int32_t q = 1; q < n_points; ++q) {
      const double* a = xy->points + 3 * int64_t(q - 1);
      const double* b = xy->points + 3 * int64_t(q);
      const double L = dist3(a, b);
      // Scales geometric length to the caller's abscissa. For points 2 apart with abscissas 10 and
      // 14 the factor is 2, and a sample 0.5 behind the first gets 11. Points that coincide have
      // no length to divide by, so the factor is 1.
      const double f = L == 0.0 ? 1.0 : (xy->point_lx[q] - xy->point_lx[q - 1]) / L;
      for (int32_t i = corr[size_t(p)][size_t(q - 1)]; i < corr[size_t(p)][size_t(q)]; ++i)
        xy->result_lx[p][i] = xy->point_lx[q - 1] + f * dist3(a, xy->result_x[p] + 3 * int64_t(i));
    }
  }
  // 14. Thinning or resampling.
  if (result == 1) {
    // Both steps read the abscissas and so come after them. When both are asked for, resampling
    // wins and the thinning is left out.
    if (xy->resample) result = xy_resample(xy) ? 1 : 0;
    else if (xy->simplify && !xy_thin(xy, corr)) result = 0;
  }
  g_xyPlotParams.clear();
  return result;
}

}  // namespace

// Classifies a single piece without its neighbours, so codes of unknown side can remain in the
// result; in a plot they are settled from the rest of the curve.
std::vector<SXyMediaSample> xy_piece_media(const double p0[3], const double p1[3], BRICK* brick) {
  XY_SEGMENT s;
  s.cell = brick;
  s.cell_index = brick != nullptr ? brick->cell : -1;
  std::memcpy(s.p0, p0, sizeof s.p0);
  std::memcpy(s.p1, p1, sizeof s.p1);
  classify_segment(&s, true);
  std::vector<SXyMediaSample> out;
  for (int32_t i = 0; i < s.m.count(); ++i) {
    SXyMediaSample m{};
    std::memcpy(m.x, s.m.point(i), sizeof m.x);
    m.media = s.m.media(i);
    m.d = s.m.d(i);
    m.par = s.m.par(i);
    out.push_back(m);
  }
  return out;
}

// Runs the placement of samples in the layer with given distances and thicknesses and evaluates
// nothing. The classes 0 and 1 show in the result which end each sample took its class from.
std::vector<SXyMediaSample> xy_near_wall_samples(const double S[3], const double E[3], double dS, double dE,
                                                 double tS, double tE, double h, BRICK* brick) {
  XY_SAMPLE a{}, b{};
  std::memcpy(a.x, S, sizeof a.x);
  std::memcpy(b.x, E, sizeof b.x);
  a.d = dS, b.d = dE;
  a.par = 0, b.par = 1;
  CSampleList list;
  near_wall_samples(a, b, tS, tE, h, brick, &list);
  std::vector<SXyMediaSample> out;
  for (int32_t i = 0; i < list.count; ++i) {
    SXyMediaSample m{};
    std::memcpy(m.x, list[i].x, sizeof m.x);
    m.media = list[i].media;
    m.d = list[i].d;
    m.par = list[i].par;
    out.push_back(m);
  }
  return out;
}

// Takes the points by value because the walk snaps them in place. It needs at least two points,
// since the choice of the first brick looks at the code of the second.
std::vector<SXyRefinedPoint> xy_walk_curve(std::vector<double> points, std::vector<int32_t> domain,
                                          double model_size) {
  std::vector<double> lx(domain.size(), 0.0);
  XY_PLOT xy{};
  xy.points = points.data();
  xy.point_lx = lx.data();
  xy.n_points = int32_t(domain.size());
  xy.point_domain = domain.data();
  xy.model_size = model_size;
  SRefined r;
  std::vector<int32_t> index;
  xy_walk(&xy, &r, &index);
  std::vector<SXyRefinedPoint> out(size_t(r.m()));
  for (int32_t j = 0; j < r.m(); ++j) {
    std::memcpy(out[size_t(j)].x, &r.x[size_t(3 * j)], sizeof out[size_t(j)].x);
    out[size_t(j)].brick = r.b[size_t(j)];
  }
  return out;
}

std::vector<SXyMediaSample> xy_fluid_piece_records(BRICK* brick, CV* hint, const double A[3], const double B[3]) {
  std::vector<XY_SAMPLE> pieces;
  xy_fluid_pieces(brick, hint, A, B, &pieces, SPieceEnds{});
  std::vector<SXyMediaSample> out;
  for (const XY_SAMPLE& r : pieces) {
    SXyMediaSample m{};
    std::memcpy(m.x, r.x, sizeof m.x);
    // The media field carries the index of the cv within the brick here, not a medium, or -1 if
    // the record has no cv.
    m.media = r.cv != nullptr && brick->cv != nullptr ? int32_t(r.cv - brick->cv) : -1;
    m.d = r.d;
    m.par = r.par;
    out.push_back(m);
  }
  return out;
}

// Applies the settling of unknown sides to bare codes and writes the result back in place. A
// missing or null brick acts as a gap that ends the search ahead.
void xy_resolve_codes(std::vector<std::vector<int32_t>>* codes, const std::vector<BRICK*>& bricks) {
  std::vector<XY_SEGMENT> segs(codes->size());
  for (size_t j = 0; j < segs.size(); ++j) {
    segs[j].cell = j < bricks.size() ? bricks[j] : nullptr;
    double c[3] = {0.0, 0.0, 0.0};
    // The samples of a brick share its centre, so a question to the mesh gives one answer for the
    // whole brick.
    if (segs[j].cell != nullptr) segs[j].cell->get_center(c);
    for (int32_t code : (*codes)[j]) segs[j].m.Append(c, code, kNoDist, kNoClass);
  }
  resolve_unknown_sides(segs);
  for (size_t j = 0; j < segs.size(); ++j)
    for (int32_t i = 0; i < segs[j].m.count(); ++i) (*codes)[j][size_t(i)] = segs[j].m.media(i);
}

// Entry point of the plot. Returns 1 on success and 0 for a null record, refused input or a
// failure; after a failure the record may hold part of the answer, which FREE_XY_Plot releases.
QV_EXPORT int32_t get_XY_Plot(XY_PLOT* xy) {
  if (xy == nullptr) return 0;
  try {
    return xy_plot(xy);
  } catch (...) {
    // An exception skips the clearing at the end of xy_plot, so the shared parameter list is
    // emptied here.
    g_xyPlotParams.clear();
    slv_printf("Error in get_XY_Plot() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

QV_EXPORT void FREE_XY_Plot(XY_PLOT* xy) {
  if (xy == nullptr) return;
  // Frees the array of each parameter before the array of pointers that leads to them. A field
  // that was not allocated is passed over, so a partly built answer can be released too.
  const auto release = [&](auto*& field) {
    if (field == nullptr) return;
    for (int32_t p = 0; p < xy->n_params; ++p) m_free(&field[p]);
    m_free(&field);
  };
  release(xy->result_x);
  release(xy->result_val);
  release(xy->result_lx);
  release(xy->result_break);
  m_free(&xy->result_x_n);
}
