/*
 * Cuts the fluid-fluid interface faces (ff-faces) beside rotating subdomains into pieces by rings
 * of revolution about the rotation axis, and gives the solver the ring frames, normals and values
 * that go with them. construct_rings drives the work: interface traces on a half-plane through the
 * axis become (z, r) curves, neighbouring curve points bound a ring, faces are cut by these bands,
 * and the pieces go into the mesh. The steps share the rotation frame, the subdomain pair being
 * walked and the curve tables, so the frame has to be set for a component before its faces are
 * traced or cut. Curves and per-face piece lists are freed once the pieces are in the mesh; the
 * ring normals are computed from the new faces.
 */
#include "solver/core/loop/3d_rs_rings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "common/geometry/c_face_w_connector.h"
#include "common/geometry/c_list.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"

// The SS_ tables are parallel arrays indexed by curve, valid below nRingCurves. SS_Z_Pnts[c] and
// SS_R_Pnts[c] hold SS_N_Pnts[c] points, which bound SS_N_Pnts[c] - 1 rings.
double** SS_Z_Pnts = nullptr;
double** SS_R_Pnts = nullptr;
int32_t* SS_N_Pnts = nullptr;
int32_t* SS_Sbdms = nullptr;
// Set to 1 when a curve is added; the cutting pass moves on to the next curve when it finds 1
// here.
uint8_t* SS_Chk = nullptr;
int32_t nRingCurves = 0;
// By ff-face: the index of its first piece in the piece list, and the number of pieces seen from
// r_cv. The same number of mirrored pieces follows directly, so a face takes 2 * FF_ring_num
// entries.
int32_t* FF_ring_ind = nullptr;
int32_t* FF_ring_num = nullptr;
// Counts faces that no band cut and that went whole to the nearest ring, as far as the brick of
// their r_cv has a state below BRICK_IRREGULAR.
int32_t ClosestRingAdditions = 0;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/3d_rs_rings";
// Divides faces and rings into two classes: within 45 degrees of the axis (or of the radial
// direction) or not.
constexpr double kCos45 = 0.70710678118654752;
// Pieces below this share of their face's area are not kept.
constexpr double kSmallPiece = 1e-6;
// A vertex value on a band limit is moved off it by this share of the band.
constexpr double kLimitShift = 1e-14;
// Radii below this count as on the axis.
constexpr double kOnAxis = 1e-40;
// A single clip emits at most two points per input vertex, hence the factor two; the plane traces
// use the same size for their outline.
constexpr int kMaxOutline = 2 * FW_POLYGON_ROOM + 4;

// The rotation frame set last.
struct Frame {
  // x0 is a point on the axis and a its direction; v and w complete the basis. The curves are
  // traced on the half-plane spanned by a and the positive v side, which has w as its normal.
  double x0[3] = {0, 0, 0};
  double a[3] = {0, 0, 1};
  double v[3] = {1, 0, 0};
  double w[3] = {0, 1, 0};
} frame;

double dot(const double p[3], const double q[3]) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }

void cross(const double p[3], const double q[3], double out[3]) {
  out[0] = p[1] * q[2] - p[2] * q[1];
  out[1] = p[2] * q[0] - p[0] * q[2];
  out[2] = p[0] * q[1] - p[1] * q[0];
}

void rings_test_warning(const char* message, int line) {
  slv_printf("\nTest_Name: WARNING: rings_test. %s, %s(%d)\n", message, kModule, line);
}

// Zero-based position among the ff-faces. For a face of another kind it falls below 0 or at or
// beyond the kind's count, which is_ff_range_face relies on.
int32_t ff_index(const FACE_W* F) { return F->fid - fw_kind_start(FW_KIND_FF); }

// Ring numbers run through the curves one after the other. With curves of 5 and 4 points, curve 1
// starts at ring 4 and c = 2 gives 7, so passing nRingCurves yields the total number of rings.
int32_t first_ring_of_curve(int32_t c) {
  int32_t first = 0;
  for (int32_t k = 0; k < c; ++k) first += SS_N_Pnts[k] - 1;
  return first;
}

// The type code of a piece: pieces are class-d faces.
int8_t piece_type(int8_t code) {
  // Codes in these groups move up by ten, so 31 becomes 41. Applying this to a code already
  // converted could shift it again, so callers pass the code of the uncut face.
  if ((code >= 30 && code <= 32) || (code >= 40 && code <= 42) || (code >= 50 && code <= 52) ||
      (code >= 60 && code <= 62))
    return static_cast<int8_t>(code + 10);
  if (code >= 4 && code <= 7) return 7;
  return 3;
}

// The whole face as the template of its pieces.
SRingPiece piece_template(const FACE_W* F) {
  SRingPiece p{};
  p.face = *F;
  p.face.type = piece_type(F->type);
  // The edge tables hold 12 entries per face, found by fid; a table that does not exist gives
  // zeros.
  for (int e = 0; e < 12; ++e) {
    p.Ntyp[e] = Ntyp_fw != nullptr ? Ntyp_fw[12 * F->fid + e] : 0;
    p.Sedg[e] = Sedg_fw != nullptr ? Sedg_fw[12 * F->fid + e] : 0.0;
  }
  return p;
}

// The same piece seen from the face's cv0.
SRingPiece mirror_piece(const SRingPiece& p, const FACE_W* F) {
  // Swaps the two cells, turns the normal round and complements the edge data: an edge type 1
  // becomes 4 and a share 0.3 becomes 0.7. Area, centre and ring number stay as they are.
  SRingPiece m = p;
  m.face.r_cv = F->l_cv;
  m.face.l_cv = F->r_cv;
  for (int e = 0; e < 12; ++e) {
    m.Ntyp[e] = static_cast<int8_t>(5 - p.Ntyp[e]);
    m.Sedg[e] = 1.0 - p.Sedg[e];
  }
  for (double& n : m.face.normal) n = -n;
  // Taken from F again, because p.face.type has already been through piece_type.
  m.face.type = piece_type(F->type);
  return m;
}

/* ========================= polygon against a band ========================= */

// A closed polygon with the cutting and cross coordinate of each vertex.
struct BandPolygon {
  double pts[3 * kMaxOutline];
  double cut[kMaxOutline];
  double cross[kMaxOutline];
  int n = 0;

  // The four extremes read the first element, so they need n >= 1; face_band_polygon answers false
  // for an empty outline.
  double min_cut() const { return *std::min_element(cut, cut + n); }
  double max_cut() const { return *std::max_element(cut, cut + n); }
  double min_cross() const { return *std::min_element(cross, cross + n); }
  double max_cross() const { return *std::max_element(cross, cross + n); }
};

bool face_band_polygon(const FACE_W* F, bool axial_facing, BandPolygon* poly) {
  int n = 0;
  if (!calc_fw_polygon(F, poly->pts, &n) || n <= 0) return false;
  poly->n = n;
  for (int i = 0; i < n; ++i) {
    double z = 0.0, r = 0.0;
    to_axial_radial(poly->pts + 3 * i, &z, &r);
    // A face across the axis has nearly constant z, so it is cut by radius; other faces are cut by
    // z. The remaining coordinate serves for the overlap test.
    poly->cut[i] = axial_facing ? r : z;
    poly->cross[i] = axial_facing ? z : r;
  }
  return true;
}

// The part of the polygon on the kept side of one level (keep_above: cut
// value >= level), edges interpolated linearly in the cut value.
void clip_at(const BandPolygon& in, double level, bool keep_above, BandPolygon* out) {
  // Goes round the outline, keeping the vertices on the wanted side and adding a point wherever an
  // edge changes side. The cross values of the result are zero, since after clipping only the cut
  // values and the points are used.
  out->n = 0;
  auto kept = [&](int i) { return keep_above ? in.cut[i] >= level : in.cut[i] <= level; };
  auto emit = [&](const double* p, double value) {
    if (out->n >= kMaxOutline) return;
    std::memcpy(out->pts + 3 * out->n, p, 3 * sizeof(double));
    out->cut[out->n] = value;
    out->cross[out->n++] = 0.0;
  };
  for (int i = 0; i < in.n; ++i) {
    const int j = (i + 1) % in.n;
    if (kept(i)) emit(in.pts + 3 * i, in.cut[i]);
    if (kept(i) != kept(j)) {
      // The ends lie on different sides, so their cut values differ and the divisor is not zero.
      // From 1 to 3 with level 2.5, t is 0.75.
      const double t = (level - in.cut[i]) / (in.cut[j] - in.cut[i]);
      double p[3];
      for (int a = 0; a < 3; ++a) p[a] = in.pts[3 * i + a] + t * (in.pts[3 * j + a] - in.pts[3 * i + a]);
      emit(p, level);
    }
  }
}

// Whether the face goes on beyond ring j of the curve in the walking
// direction: past point j + 1 upwards, past point j downwards.
bool goes_beyond(double g_j, double g_next, double pmin, double pmax, int dir) {
  // The curve may rise or fall in the cut value, so the order of the two limits decides which end
  // of the face is compared. Going up from 1 to 2, the face goes on when pmax > 2; on a falling
  // curve from 2 to 1, when pmin < 1.
  const double limit = dir > 0 ? g_next : g_j;
  const double other = dir > 0 ? g_j : g_next;
  return limit >= other ? pmax > limit : pmin < limit;
}

// The rotating cell on either side of the face: its r_cv, else the cell across.
const CV* rotating_cell_of(const FACE_W* face) {
  // l_cv is returned without a look at its rotating flag, so a useful answer needs a face with a
  // rotating cell on at least one side.
  if (face->r_cv != nullptr && face->r_cv->subdomain->rotating != 0) return face->r_cv;
  return face->l_cv != nullptr ? face->l_cv : face->r_cv;
}

}  // namespace

/* ============================= piece list ============================= */

int append_ring_piece(SRingPieceList* list, const SRingPiece& piece) {
  // Room grows 10, 20, 40 and so on. The piece must not be a reference into the same list, because
  // the reallocation can move the items before the copy is made.
  if (list->count == list->capacity) {
    const int32_t room = list->capacity > 0 ? 2 * list->capacity : 10;
    void* grown = m_realloc(list->items, static_cast<uint32_t>(room) * sizeof(SRingPiece),
                            mem__3d_rs_rings__Fw_total);
    // The list still has its old pointer, count and capacity here, so the caller can free it as
    // usual.
    if (grown == nullptr) return 0;
    list->items = static_cast<SRingPiece*>(grown);
    list->capacity = room;
  }
  list->items[list->count++] = piece;
  return 1;
}

void free_ring_pieces(SRingPieceList* list) {
  m_free(&list->items);
  list->count = list->capacity = 0;
}

/* ============================== curves ============================== */

int add_ring_curve(const double* z, const double* r, int32_t n, int32_t subdomain) {
  // The five tables grow by one entry first and nRingCurves rises last. A failure on the way
  // therefore leaves the earlier curves valid and the new entry uncounted.
  const auto count = static_cast<uint32_t>(nRingCurves + 1);
  auto grow = [count](auto** array, int32_t tag) {
    void* grown = m_realloc(*array, count * sizeof(**array), tag);
    if (grown == nullptr) return false;
    *array = static_cast<std::remove_reference_t<decltype(*array)>>(grown);
    return true;
  };
  if (!grow(&SS_Z_Pnts, mem__3d_rs_rings__SS_Z_Pnts) || !grow(&SS_R_Pnts, mem__3d_rs_rings__SS_R_Pnts) ||
      !grow(&SS_N_Pnts, mem__3d_rs_rings__SS_N_Pnts) || !grow(&SS_Sbdms, mem__3d_rs_rings__SS_Sbdms) ||
      !grow(&SS_Chk, mem__3d_rs_rings__SS_Chk))
    return 0;
  const int32_t c = nRingCurves;
  // Both pointers are cleared first, because the new entry has no defined content after the
  // reallocation and the failure path frees one of them.
  SS_Z_Pnts[c] = SS_R_Pnts[c] = nullptr;
  if (!m_alloc_array_8(static_cast<uint32_t>(n), &SS_Z_Pnts[c], mem__3d_rs_rings__SS_Z_Pnts) ||
      !m_alloc_array_8(static_cast<uint32_t>(n), &SS_R_Pnts[c], mem__3d_rs_rings__SS_R_Pnts)) {
    m_free(&SS_Z_Pnts[c]);
    return 0;
  }
  std::copy(z, z + n, SS_Z_Pnts[c]);
  std::copy(r, r + n, SS_R_Pnts[c]);
  SS_N_Pnts[c] = n;
  SS_Sbdms[c] = subdomain;
  SS_Chk[c] = 1;
  nRingCurves = c + 1;
  return 1;
}

void free_ring_curves() {
  // The point arrays have to go before the tables that hold their pointers.
  for (int32_t c = 0; c < nRingCurves; ++c) {
    m_free(&SS_Z_Pnts[c]);
    m_free(&SS_R_Pnts[c]);
  }
  m_free(&SS_Z_Pnts);
  m_free(&SS_R_Pnts);
  m_free(&SS_N_Pnts);
  m_free(&SS_Sbdms);
  m_free(&SS_Chk);
  nRingCurves = 0;
}

int alloc_ff_ring_lists() {
  free_ff_ring_lists();
  const auto n = static_cast<uint32_t>(fw_kind_count(FW_KIND_FF));
  return m_alloc_array_4a(n, &FF_ring_ind, mem__3d_rs_rings__FF_ring_ind) &&
         m_alloc_array_4a(n, &FF_ring_num, mem__3d_rs_rings__FF_ring_num);
}

void free_ff_ring_lists() {
  m_free(&FF_ring_ind);
  m_free(&FF_ring_num);
}

/* ============================== frame ============================== */

void set_rotation_frame(const SUBDOMAIN* sd) {
  // Replaces the frame for the whole module; the tracing and cutting functions read it without
  // knowing which subdomain it belongs to. axis_dir has to be a unit vector, since z is taken as a
  // plain dot product with it.
  for (int k = 0; k < 3; ++k) {
    frame.x0[k] = sd->axis_origin[k];
    frame.a[k] = sd->axis_dir[k];
  }
  orthogonal_unit_vector(frame.a, frame.v);
  cross(frame.a, frame.v, frame.w);
}

// Axial distance from x0 and distance from the axis, by Pythagoras. With the axis along z through
// the origin, (3, 4, 5) gives z = 5 and r = sqrt(50 - 25) = 5.
void to_axial_radial(const double p[3], double* z, double* r) {
  const double d[3] = {p[0] - frame.x0[0], p[1] - frame.x0[1], p[2] - frame.x0[2]};
  *z = dot(frame.a, d);
  // A point on the axis may give a rounding below zero.
  *r = std::sqrt(std::max(0.0, dot(d, d) - *z * *z));
}

/* ====================== traces on the half-plane ====================== */

namespace {

// Where the closed polygon meets the plane w.(x - x0) = 0: its vertices on
// the plane and the crossings of its edges, at most two points.
int plane_crossings(const double* pts, int n, double out[2][3]) {
  double s[kMaxOutline];
  for (int i = 0; i < n; ++i) {
    const double d[3] = {pts[3 * i] - frame.x0[0], pts[3 * i + 1] - frame.x0[1], pts[3 * i + 2] - frame.x0[2]};
    s[i] = dot(frame.w, d);
  }
  int found = 0;
  for (int i = 0; i < n && found < 2; ++i) {
    const int j = (i + 1) % n;
    // A vertex exactly on the plane is taken here once; the edges next to it have a product of
    // zero and add no second copy. For an edge from 2 to -1, t is 2/3.
    if (s[i] == 0.0) {
      std::copy(pts + 3 * i, pts + 3 * i + 3, out[found++]);
    } else if (s[i] * s[j] < 0.0) {
      const double t = s[i] / (s[i] - s[j]);
      for (int a = 0; a < 3; ++a) out[found][a] = pts[3 * i + a] + t * (pts[3 * j + a] - pts[3 * i + a]);
      ++found;
    }
  }
  return found;
}

// The coordinate along v: negative means the point lies on the opposite half of the plane, beyond
// the axis.
double side_of_p1(const double p[3]) {
  const double d[3] = {p[0] - frame.x0[0], p[1] - frame.x0[1], p[2] - frame.x0[2]};
  return dot(frame.v, d);
}

}  // namespace

// Intersects the face outline with the plane, shortens the trace to the half-plane and converts
// its ends to (z, r). Returns 1 for a usable trace and 0 otherwise; the segment may be filled even
// when a short trace gives 0.
int face_halfplane_segment(const FACE_W* face, SRingSegment* segment) {
  double pts[3 * kMaxOutline];
  int n = 0;
  if (!calc_fw_polygon(face, pts, &n) || n <= 0) return 0;
  double ends[2][3];
  if (plane_crossings(pts, n, ends) < 2) return 0;  // wholly on one side of the plane
  const double s0 = side_of_p1(ends[0]), s1 = side_of_p1(ends[1]);
  // A trace on the opposite half is dropped, as a surface of revolution would otherwise be traced
  // twice.
  if (s0 < 0.0 && s1 < 0.0) return 0;
  if (s0 < 0.0 || s1 < 0.0) {
    double* behind = s0 < 0.0 ? ends[0] : ends[1];
    const double* ahead = s0 < 0.0 ? ends[1] : ends[0];
    // Moves the end beyond the axis along the trace until its v coordinate is zero. With -1 behind
    // and 3 ahead, t is 0.25, a quarter of the way.
    const double t = side_of_p1(behind) / (side_of_p1(behind) - side_of_p1(ahead));
    for (int a = 0; a < 3; ++a) behind[a] += t * (ahead[a] - behind[a]);
  }
  to_axial_radial(ends[0], &segment->z1, &segment->r1);
  to_axial_radial(ends[1], &segment->z2, &segment->r2);
  segment->flag = 0;
  const double dz = segment->z2 - segment->z1, dr = segment->r2 - segment->r1;
  // Traces shorter than a hundredth of the face size are refused: for an area of 4 the limit is
  // 0.02. This keeps faces that barely touch the plane from adding tiny links to the curve.
  return std::sqrt(dz * dz + dr * dr) >= 0.01 * std::sqrt(std::fabs(face->area)) ? 1 : 0;
}

/* ============================ face cutting ============================ */

int find_crossings(double level, const double* values, int count, int edges[2]) {
  // Edge i runs from vertex i to the next one, with wrap. For the values 1, 3, 3, 1 and level 2
  // the edges are 0 and 2. A value equal to the level gives a product of zero and no crossing, so
  // the caller moves such values off first.
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const double u = values[i], v = values[(i + 1) % count];
    if ((u - level) * (v - level) >= 0.0) continue;
    if (found == 2) {
      rings_test_warning("/wong face-ring intersection/", 961);
      return 2;
    }
    edges[found++] = i;
  }
  if (found < 2) rings_test_warning("/wrong number of face-ring intersections/", 981);
  return found;
}

// Answers 0 when the ring gives no piece, 1 when there is a piece and the face goes on past the
// ring in the walking direction, and 2 when this is the last piece. Area and centre of the piece
// are set for 1 and 2. Needs j + 1 to be a point of the curve.
int cut_face_by_ring(int32_t c, int32_t j, const FACE_W* F, SRingPiece* piece, bool axial_facing,
                     bool radial, int dir) {
  BandPolygon poly;
  if (!face_band_polygon(F, axial_facing, &poly)) return 0;
  const double* cut_pts = axial_facing ? SS_R_Pnts[c] : SS_Z_Pnts[c];
  const double* cross_pts = axial_facing ? SS_Z_Pnts[c] : SS_R_Pnts[c];
  const double lo = std::min(cut_pts[j], cut_pts[j + 1]), hi = std::max(cut_pts[j], cut_pts[j + 1]);
  const double width = hi - lo;
  const double pmin = poly.min_cut(), pmax = poly.max_cut();
  // A ring along which the cutting coordinate does not change has no band to cut with.
  if (width == 0.0 || pmax < lo || pmin > hi) return 0;
  // Here the face and the ring run in different main directions, so an overlap in the cutting
  // coordinate alone proves little. The band must not be thinner than a thousandth of the face's
  // extent (an extent of 2 refuses a width of 0.001), and the cross ranges must meet too.
  if (axial_facing != radial) {
    const double cross_lo = std::min(cross_pts[j], cross_pts[j + 1]);
    const double cross_hi = std::max(cross_pts[j], cross_pts[j + 1]);
    if (0.001 * (pmax - pmin) > width || poly.max_cross() < cross_lo || poly.min_cross() > cross_hi) return 0;
  }
  // The face lies wholly in the band and keeps its exact area and centre. The answer is 2 whatever
  // the direction, as nothing is left for another ring.
  if (pmin >= lo && pmax <= hi) {
    piece->face.area = F->area;
    std::copy(F->crd, F->crd + 3, piece->face.crd);
    return 2;
  }
  // Without this shift the strict sign test in find_crossings would miss an edge that ends on a
  // limit. Only the cut value moves, not the vertex itself; pmin and pmax keep the values from
  // before.
  for (int i = 0; i < poly.n; ++i)
    if (poly.cut[i] == lo || poly.cut[i] == hi) poly.cut[i] += kLimitShift * width;
  // A limit strictly inside the face's range has to cross the outline exactly twice; any other
  // count refuses the piece. A limit outside the range needs no crossing.
  for (double limit : {lo, hi}) {
    if (limit <= poly.min_cut() || limit >= poly.max_cut()) continue;
    int edges[2];
    if (find_crossings(limit, poly.cut, poly.n, edges) != 2) {
      rings_test_warning("/wrong number of face - 2 rings intersections/", 1213);
      return 0;
    }
  }
  // Two clips in turn: a face from 0 to 3 against the band 1 to 2 is first cut down to 1 to 3,
  // then to 1 to 2.
  BandPolygon above, inside;
  clip_at(poly, lo, true, &above);
  clip_at(above, hi, false, &inside);
  piece->face.area = calc_polygon_area_center(inside.pts, inside.n, piece->face.crd);
  return goes_beyond(cut_pts[j], cut_pts[j + 1], pmin, pmax, dir) ? 1 : 2;
}

int cut_face_by_ring_auto(int32_t c, int32_t j, const FACE_W* F, SRingPiece* piece, int dir) {
  // Chooses the cutting coordinate from the face normal and the ring's class from the slope of its
  // (z, r) segment. The frame must be that of the curve's rotating subdomain. A ring of zero
  // length counts as not radial.
  const bool axial_facing = std::fabs(dot(frame.a, F->normal)) >= kCos45;
  const double dz = SS_Z_Pnts[c][j + 1] - SS_Z_Pnts[c][j];
  const double dr = SS_R_Pnts[c][j + 1] - SS_R_Pnts[c][j];
  const double length = std::sqrt(dz * dz + dr * dr);
  const bool radial = length > 0.0 && std::fabs(dr) / length >= kCos45;
  return cut_face_by_ring(c, j, F, piece, axial_facing, radial, dir);
}

namespace {

// The ring of a face that no band cut: the ring beside its closest point.
int32_t closest_ring(int32_t c, int32_t k, double z, double r) {
  const int32_t n = SS_N_Pnts[c];
  // Ring k lies between points k and k + 1, so the first point has only ring 0 beside it and the
  // last only ring k - 1. In between, the nearer neighbouring point decides, and a tie gives ring
  // k.
  if (k == 0) return 0;
  if (k == n - 1) return k - 1;
  auto d2 = [c, z, r](int32_t p) {
    const double dz = SS_Z_Pnts[c][p] - z, dr = SS_R_Pnts[c][p] - r;
    return dz * dz + dr * dr;
  };
  return d2(k - 1) < d2(k + 1) ? k - 1 : k;
}

int32_t closest_point(int32_t c, double z, double r) {
  int32_t best = 0;
  double best_d2 = 0.0;
  for (int32_t p = 0; p < SS_N_Pnts[c]; ++p) {
    const double dz = SS_Z_Pnts[c][p] - z, dr = SS_R_Pnts[c][p] - r;
    const double d2 = dz * dz + dr * dr;
    // The strict comparison lets the first of equally near points win.
    if (p == 0 || d2 < best_d2) {
      best = p;
      best_d2 = d2;
    }
  }
  return best;
}

// Walks the rings from `from` by `dir` while they give pieces; false
// without memory.
bool collect_pieces(const FACE_W* F, int32_t c, int32_t from, int dir, const SRingPiece& templ,
                    SRingPieceList* pieces) {
  const int32_t R0 = first_ring_of_curve(c);
  // Ring j uses points j and j + 1, so the last ring is two below the point count. A start outside
  // the range, such as -1 when the closest point is 0, simply makes no steps.
  const int32_t last = SS_N_Pnts[c] - 2;
  for (int32_t j = from; j >= 0 && j <= last; j += dir) {
    SRingPiece piece = templ;
    const int result = cut_face_by_ring_auto(c, j, F, &piece, dir);
    if (result == 0) break;
    piece.ring = R0 + j;
    // A piece that is too small is skipped, but the walk goes on, since the next ring may still
    // hold a larger share of the face.
    if (std::fabs(piece.face.area / F->area) > kSmallPiece && !append_ring_piece(pieces, piece)) return false;
    if (result == 2) break;
  }
  return true;
}

}  // namespace

// Appends the pieces of one face, first as seen from r_cv and then mirrored, and notes where they
// are. Returns 0 when memory runs out; a curve without points also answers 1 but leaves the face
// with no pieces.
int cut_ff_face(const FACE_W* F, int32_t c, SRingPieceList* pieces) {
  const int32_t f = ff_index(F);
  FF_ring_ind[f] = pieces->count;
  FF_ring_num[f] = 0;
  const SRingPiece templ = piece_template(F);
  if (!report_assertion(SS_N_Pnts[c] > 0, kModule, 1424, nullptr)) return 1;
  double z = 0.0, r = 0.0;
  to_axial_radial(F->crd, &z, &r);
  const int32_t k = closest_point(c, z, r);
  // The two walks start on either side of the closest point, ring k - 1 downwards and ring k
  // upwards, so they do not visit a ring twice.
  if (!collect_pieces(F, c, k - 1, -1, templ, pieces) || !collect_pieces(F, c, k, +1, templ, pieces)) return 0;
  // No band gave a piece, so the whole face goes to the nearest ring. Without this the interface
  // would lose the face.
  if (pieces->count == FF_ring_ind[f]) {
    SRingPiece whole = templ;
    whole.ring = first_ring_of_curve(c) + closest_ring(c, k, z, r);
    if (!append_ring_piece(pieces, whole)) return 0;
    if (F->r_cv != nullptr && F->r_cv->brick->state < BRICK_IRREGULAR) ++ClosestRingAdditions;
  }
  const int32_t first = FF_ring_ind[f];
  // The count is fixed before mirroring, so the loop below ends although the list grows. With 3
  // pieces from index 10, entries 10 to 12 are mirrored into 13 to 15.
  FF_ring_num[f] = pieces->count - first;
  for (int32_t p = first; p < first + FF_ring_num[f]; ++p)
    if (!append_ring_piece(pieces, mirror_piece(pieces->items[p], F))) return 0;
  return 1;
}

// Scales the pieces of each side so that their areas add up to the area of the uncut face, making
// up for dropped slivers and parts outside the curve. With an area of 2 and pieces of 0.5 and 1.0,
// the factor is 4/3. A face without pieces gives a warning but no failure.
int check_ring_pieces(SRingPieceList* pieces) {
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  for (int32_t f = 0; f < n_ff; ++f) {
    const int32_t num = FF_ring_num[f];
    if (num == 0) {
      report_warning(0, kModule, 1371, "No rings on ff-face.");
      continue;
    }
    const double area = Fw_total[fw_kind_start(FW_KIND_FF) + f].area;
    for (int side = 0; side < 2; ++side) {
      SRingPiece* first = pieces->items + FF_ring_ind[f] + side * num;
      double sum = 0.0;
      for (int32_t p = 0; p < num; ++p) sum += first[p].face.area;
      // Pieces without positive area would put empty or negative faces
      // into the mesh: no rings are made.
      if (!(sum > 0.0)) {
        // The negated test also catches a sum that is not a number.
        report_assertion(0, kModule, 1383, nullptr);
        return 0;
      }
      for (int32_t p = 0; p < num; ++p) first[p].face.area *= area / sum;
    }
  }
  return 1;
}

/* ============================ local frame ============================ */

void ring_radial_dir(const FACE_W* face, double e_r[3], int* on_axis, int use_cell_centre) {
  // Uses the axis of the cell's own subdomain and not the module's frame, so it can be called at
  // any time. With the axis along z through the origin, a point (3, 4, 5) gives (0.6, 0.8, 0); on
  // the axis the direction is zero.
  const CV* cell = rotating_cell_of(face);
  const SUBDOMAIN* sd = cell->subdomain;
  double x[3];
  // The cell centre replaces the face centre when the caller asks for it, the ring option is 0 and
  // r_cv exists.
  if (use_cell_centre && I_arr[i_slot::kRingOption] == 0 && face->r_cv != nullptr)
    face->r_cv->get_center(x);
  else
    std::copy(face->crd, face->crd + 3, x);
  const double d[3] = {x[0] - sd->axis_origin[0], x[1] - sd->axis_origin[1], x[2] - sd->axis_origin[2]};
  const double z = dot(sd->axis_dir, d);
  double radial[3];
  for (int k = 0; k < 3; ++k) radial[k] = d[k] - z * sd->axis_dir[k];
  const double r = std::sqrt(dot(radial, radial));
  *on_axis = r < kOnAxis ? 1 : 0;
  for (int k = 0; k < 3; ++k) e_r[k] = *on_axis ? 0.0 : radial[k] / r;
}

void ring_frame_at_face(const FACE_W* face, double e_r[3], double e_theta[3], double a[3], int use_cell_centre) {
  int on_axis = 0;
  ring_radial_dir(face, e_r, &on_axis, use_cell_centre);
  const double* axis = rotating_cell_of(face)->subdomain->axis_dir;
  // On the axis no radial direction exists, so all three vectors become zero, and so do components
  // taken with them.
  for (int k = 0; k < 3; ++k) a[k] = on_axis ? 0.0 : axis[k];
  cross(a, e_r, e_theta);
}

void ring_normal_at_face(const FACE_W* face, const SRing* ring, double out[3]) {
  double e_r[3], e_theta[3], a[3];
  ring_frame_at_face(face, e_r, e_theta, a, 0);
  // The inverse of the averaging in calc_ring_normal; both use the face centre, so the local
  // frames agree.
  for (int k = 0; k < 3; ++k) out[k] = ring->c[0] * e_r[k] + ring->c[1] * e_theta[k] + ring->c[2] * a[k];
}

void to_ring_components(const FACE_W* face, double v[3], int use_cell_centre) {
  double e_r[3], e_theta[3], a[3];
  ring_frame_at_face(face, e_r, e_theta, a, use_cell_centre);
  // All three products are formed before v is overwritten, because each needs the whole input
  // vector.
  const double out[3] = {dot(e_r, v), dot(e_theta, v), dot(a, v)};
  std::copy(out, out + 3, v);
}

// The velocity omega x d at the point, or at the cell centre when point is null. With omega 10
// about z, a point 0.5 along x from the axis moves at 5 along y.
void frame_velocity(const CV* cell, const double* point, double out[3]) {
  const SUBDOMAIN* sd = cell->subdomain;
  const double omega = get_rotation_omega(cell);
  double x[3];
  if (point != nullptr)
    std::copy(point, point + 3, x);
  else
    cell->get_center(x);
  const double w[3] = {omega * sd->axis_dir[0], omega * sd->axis_dir[1], omega * sd->axis_dir[2]};
  const double d[3] = {x[0] - sd->axis_origin[0], x[1] - sd->axis_origin[1], x[2] - sd->axis_origin[2]};
  cross(w, d, out);
}

/* ---------------------------- ring face walk ---------------------------- */

const CV* ring_face_cell(const FACE_W* face) { return face->r_cv; }

namespace {

int32_t subdomain_of(const CV* cv) { return cv != nullptr && cv->subdomain != nullptr ? cv->subdomain->index : -1; }

}  // namespace

// Rewinds the walk, so the next face met defines the two sides anew.
FACE_W* CRingFaceIter::First(int* side_out) {
  cursor_ = -1;
  return Next(side_out);
}

FACE_W* CRingFaceIter::Next(int* side_out) {
  if (nRing_ff == nullptr) return nullptr;
  const int32_t start = fw_kind_start(FW_KIND_FF);
  const int32_t count = fw_kind_count(FW_KIND_FF);
  // A cursor at -1 means the sides are not known yet. They are taken from the ring's first face
  // even when the side filter then skips that face.
  bool first_met = cursor_ >= 0;
  for (int32_t k = cursor_ + 1; k < count; ++k) {
    if (nRing_ff[k] != ring_) continue;
    FACE_W* face = &Fw_total[start + k];
    const CV* own_cell = ring_face_cell(face);
    const int32_t own = subdomain_of(own_cell);
    if (!first_met) {
      first_met = true;
      first_subdomain_ = own;
      // Side 1 is the subdomain across the ring's first face, side 0 that face's own.
      second_subdomain_ = subdomain_of(own_cell == face->r_cv ? face->l_cv : face->r_cv);
    }
    const int side = own != first_subdomain_ ? 1 : 0;
    if (side_ == 0 && own != first_subdomain_) continue;
    if (side_ == 1 && own != second_subdomain_) continue;
    cursor_ = k;
    if (side_out != nullptr) *side_out = side;
    return face;
  }
  return nullptr;
}

/* ---------------------------- ring values ---------------------------- */


int absolute_cell_state(const FACE_W* face, double* values) {
  // Fills values with the cell's variables as seen from the resting frame and returns how many
  // were written, at most U_DIM_MAX. The cell must have a subdomain.
  const CV* cell = ring_face_cell(face);
  const SUBDOMAIN* sd = cell->subdomain;
  const double* q = cell->U;
  const int n = std::min<int>(sd->n_active, U_DIM_MAX);
  double u[3];
  frame_velocity(cell, nullptr, u);
  values[0] = q[0] + calc_g_dot_r(cell) * sd->rho_ref;
  // The frame's velocity times the density in slot 4 turns the relative momentum into the absolute
  // one.
  for (int k = 0; k < 3; ++k) values[1 + k] = q[1 + k] + q[4] * u[k];
  for (int i = 4; i < n; ++i) values[i] = q[i];
  // The heat variable of a cell is its total energy density, whose kinetic
  // part depends on the frame the cell is solved in. The rings carry rho T
  // in its place, as the boundary state of an opening holds it: the face's
  // own cell makes its total energy from it in its own frame.
  const int32_t heat = sd->slot_energy;
  if (heat > 4 && heat < n && sd->slot_T >= 0) values[heat] = q[4] * q[sd->slot_T];
  return n;
}

void calc_ring_normal(int32_t ring) {
  SRing& R = Ring[ring];
  std::fill(R.c, R.c + 3, 0.0);
  CRingFaceIter walk(ring);
  // Only one side is averaged: the mirrored faces have opposite normals and would cancel the sum.
  // The average is taken in local components, because these stay alike around the circle while
  // Cartesian ones turn.
  walk.SetSide(0);
  int32_t count = 0;
  for (const FACE_W* f = walk.First(nullptr); f != nullptr; f = walk.Next(nullptr), ++count) {
    double e_r[3], e_theta[3], a[3];
    ring_frame_at_face(f, e_r, e_theta, a, 0);
    R.c[0] += dot(f->normal, e_r);
    R.c[1] += dot(f->normal, e_theta);
    R.c[2] += dot(f->normal, a);
  }
  // A ring without faces keeps a zero normal.
  if (count == 0) return;
  for (double& c : R.c) c /= count;
  const double length = std::sqrt(dot(R.c, R.c));
  if (length != 0.0)
    for (double& c : R.c) c /= length;
}

void calc_rings_normals() {
  slv_printf("Rings normals calculation...");
  for (int32_t r = 0; r < nRing; ++r) calc_ring_normal(r);
  slv_printf("OK.\n");
}

// Reports each ff-face lacking a valid cell on either side and returns how many there are.
int32_t check_ff_faces_across() {
  const int32_t start = fw_kind_start(FW_KIND_FF);
  int32_t missing = 0;
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) {
    const FACE_W& face = Fw_total[start + f];
    if (!report_assertion(cv_valid(face.l_cv) && cv_valid(face.r_cv), kModule, 2519, nullptr)) ++missing;
  }
  return missing;
}

namespace {

// The old values are not carried over; the array is freed before the new one is allocated.
bool realloc_ring_array(double** array, int32_t n, int32_t tag) {
  m_free(array);
  return m_alloc_array_8(static_cast<uint32_t>(n), array, tag) != 0;
}

}  // namespace

// Mode 1 sizes the rings from their faces' subdomains and also allocates a and b; other modes
// renew Ring_Par with the sizes already stored. Having no rings counts as success, and 0 means
// memory ran out.
int alloc_ring_parameters(int mode) {
  if (Ring == nullptr || nRing <= 0) return 1;
  const int32_t start = fw_kind_start(FW_KIND_FF);
  if (mode == 1 && nRing_ff != nullptr)
    for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) {
      const int32_t r = nRing_ff[f];
      if (r < 0 || r >= nRing) continue;
      // Each face of a ring writes this, so the last one in scan order decides the size.
      Ring[r].n = std::min<int32_t>(ring_face_cell(&Fw_total[start + f])->subdomain->n_active, U_DIM_MAX);
    }
  for (int32_t r = 0; r < nRing; ++r) {
    SRing& R = Ring[r];
    // A size of zero means there is nothing to hold, so the ring gets no arrays.
    if (R.n == 0) continue;
    if (!realloc_ring_array(&R.Ring_Par, R.n, mem__3d_rs_rings__Ring_Par)) return 0;
    if (mode == 1 && (!realloc_ring_array(&R.a, R.n, mem__3d_rs_rings__Ring_Usd) ||
                      !realloc_ring_array(&R.b, R.n, mem__3d_rs_rings__Ring_Usd)))
      return 0;
  }
  set_ring_regions();
  return 1;
}

/* ================== meridional curves of the interfaces ================== */

namespace {

// The subdomains of r_cv and cv0 of the interface component being walked.
int32_t walk_pair[2] = {-1, -1};

FACE_W* ff_face_by_index(int32_t i) { return &Fw_total[fw_kind_start(FW_KIND_FF) + i]; }

int32_t ff_face_index(const FACE_W* face) { return ff_index(face); }

bool is_ff_range_face(const FACE_W* face) {
  const int32_t i = ff_index(face);
  return i >= 0 && i < fw_kind_count(FW_KIND_FF);
}

bool is_pair_ff_face(const FACE_W* face) {
  return is_ff_range_face(face) && subdomain_of(face->r_cv) == walk_pair[0] &&
         subdomain_of(face->l_cv) == walk_pair[1];
}

bool has_ff_neighbour(const FACE_W* face) {
  for (int i = 0; i < static_cast<uint8_t>(face->n_nb); ++i)
    if (face->nb_fw[i] != nullptr && is_ff_range_face(face->nb_fw[i])) return true;
  return false;
}

bool init_ff_walker(CFaceWConnector* walker) {
  return walker->Init(fw_kind_count(FW_KIND_FF), ff_face_by_index, is_pair_ff_face, ff_face_index) != 0;
}

// The pair of the face's component and the frame of its rotating subdomain
// (cv0's when it rotates, else r_cv's); returns that subdomain.
int32_t set_component_frame(const FACE_W* face) {
  walk_pair[0] = subdomain_of(face->r_cv);
  walk_pair[1] = subdomain_of(face->l_cv);
  // Reads the subdomains of both cells, so the face needs a cell on each side.
  const SUBDOMAIN* rotor = face->l_cv->subdomain->rotating != 0 ? face->l_cv->subdomain : face->r_cv->subdomain;
  report_assertion(rotor->rotating != 0, kModule, 216, nullptr);
  set_rotation_frame(rotor);
  return rotor->index;
}

// Visits the faces of the component of ff-face `start` breadth-first while
// visit answers true.
template <class Visit>
void walk_component(CFaceWConnector& walker, int32_t start, Visit&& visit) {
  // Expand has to come before Pop, as it adds the neighbours of the current face. The marks stay
  // in the walker afterwards, which lets a scan over the faces skip components already walked.
  if (!walker.Start(start)) return;
  int32_t k = 0;
  while (walker.Current(&k)) {
    if (!visit(ff_face_by_index(k))) return;
    walker.Expand();
    walker.Pop();
  }
}

// Curve generation and face cutting both scan with this test in the same order, and that is what
// matches curve c to its component; changing one scan alone would pair faces with the wrong curve.
// The last test resets the frame and the pair, so it comes after the cheap ones.
bool starts_component(const CFaceWConnector& walker, int32_t i) {
  const FACE_W* face = ff_face_by_index(i);
  return has_ff_neighbour(face) && !walker.IsMarked(i) && component_misses_halfplane(face) == 0;
}

// Joins the component's traces into one polyline and records it divided at
// equal arc length; false when they make none.
bool add_component_curve(SegmentList& segments, int32_t rotor) {
  if (segments.count == 0) return false;
  const int32_t traced = segments.count;
  SegmentChain chain;
  if (BuildSegmentChain(&segments, &chain) == -2) return false;
  const int32_t pieces = chain.Count();
  report_assertion(pieces <= traced, kModule, 574, nullptr);
  const double length = ChainLength(&chain);
  // A polyline without length has no bands to divide.
  if (pieces == 0 || !(length > 0.0)) return false;
  // The curve gets as many bands as the chain has segments. A length of 2 with 4 segments gives a
  // step of 0.5, so 5 points and 4 rings.
  const double step = length / pieces;
  const auto n = static_cast<int32_t>(std::fabs(std::trunc(length / step))) + 1;
  std::vector<double> z(static_cast<size_t>(n)), r(static_cast<size_t>(n));
  if (!ResampleChain(&chain, step, z.data(), r.data(), n)) return false;
  return add_ring_curve(z.data(), r.data(), n, rotor) != 0;
}

}  // namespace

// Walks with a walker of its own, so the caller's marks stay untouched, and stops at the first
// face that leaves a trace. It does change the frame and the pair. A walker that cannot be set up
// also answers 1.
int component_misses_halfplane(const FACE_W* face) {
  set_component_frame(face);
  CFaceWConnector walker;
  if (!init_ff_walker(&walker)) return 1;
  bool crossed = false;
  walk_component(walker, ff_index(face), [&crossed](const FACE_W* f) {
    SRingSegment segment{};
    crossed = face_halfplane_segment(f, &segment) != 0;
    return !crossed;
  });
  return crossed ? 0 : 1;
}

// Returns the total number of rings, 0 when there are none or a step fails. When a component gives
// no curve, its two subdomains are written to pair and the curves made so far are dropped;
// otherwise pair is left alone.
int generate_ring_curves(int32_t pair[2]) {
  free_ring_curves();
  CFaceWConnector components;
  if (!init_ff_walker(&components)) return 0;
  for (int32_t i = 0; i < fw_kind_count(FW_KIND_FF); ++i) {
    if (!starts_component(components, i)) continue;
    const int32_t rotor = set_component_frame(ff_face_by_index(i));
    SegmentList segments;
    walk_component(components, i, [&segments](const FACE_W* f) {
      SRingSegment s{};
      // A face without a trace still answers true, so the walk goes on past it to the rest of the
      // component.
      return face_halfplane_segment(f, &s) == 0 || segments.Append(Segment{s.z1, s.r1, s.z2, s.r2, 0});
    });
    if (!add_component_curve(segments, rotor)) {
      pair[0] = walk_pair[0];
      pair[1] = walk_pair[1];
      free_ring_curves();
      return 0;
    }
  }
  slv_printf("Curves of rotation: %d\n", nRingCurves);
  return first_ring_of_curve(nRingCurves);
}

int cut_ff_faces_by_rings(SRingPieceList* pieces) {
  CFaceWConnector walked;
  if (!init_ff_walker(&walked)) return 0;
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  int32_t c = 0;
  for (int32_t i = 0; i < n_ff && c < nRingCurves; ++i) {
    if (!starts_component(walked, i)) continue;
    set_component_frame(ff_face_by_index(i));
    // A copy, because component_misses_halfplane below writes walk_pair again.
    const int32_t pair[2] = {walk_pair[0], walk_pair[1]};
    bool ok = true;
    // The assignment is intended: ok keeps the result for the code after the walk, and its value
    // tells the walk whether to go on.
    walk_component(walked, i, [&](const FACE_W* f) { return ok = cut_ff_face(f, c, pieces) != 0; });
    // Faces of the pair that no walk reaches (alone, or in a component
    // that misses the half-plane) take the same curve.
    for (int32_t j = 0; ok && j < n_ff; ++j) {
      const FACE_W* face = ff_face_by_index(j);
      if (walked.IsMarked(j) || subdomain_of(face->r_cv) != pair[0] || subdomain_of(face->l_cv) != pair[1]) continue;
      // This face belongs to a component that crosses the half-plane and has a curve of its own,
      // so it is left for its own walk.
      if (has_ff_neighbour(face) && component_misses_halfplane(face) == 0) continue;
      // Marked by hand, as no walk reaches it; otherwise a later component of the same pair would
      // cut it again.
      walked.Mark(j);
      ok = cut_ff_face(face, c, pieces) != 0;
    }
    if (!ok) return 0;
    if (SS_Chk[c] == 1) ++c;
  }
  return 1;
}

/* ============================ construction ============================ */

namespace {

constexpr const char* kRule = "/-----------------------------------------------------------/\n";

int32_t count_rotating_subdomains() {
  int32_t n = 0;
  for (int32_t s = 0; Subdom != nullptr && s < nSubdom; ++s) n += Subdom[s].rotating != 0 ? 1 : 0;
  return n;
}

// Ends a construction that made no rings: nothing of it stays.
int abandon_rings(SRingPieceList* pieces) {
  // Frees the pieces, curves, face lists and rings together and returns 0, so a failing step can
  // return its result directly.
  free_ring_pieces(pieces);
  free_ring_curves();
  free_ff_ring_lists();
  free_Ring();
  slv_printf("%s\n", kRule);
  return 0;
}

}  // namespace

// Answers 1 when rings exist, 0 when making them failed, -1 without a fluid-fluid interface
// setting or a rotating subdomain, and -2 without ff-faces. A second call with rings in place
// changes nothing.
int construct_rings(int32_t pair[2]) {
  if (FluidFluidInterface == 0) return -1;
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  if (n_ff == 0) return -2;
  slv_printf("\n%s", kRule);
  const int32_t rotating = count_rotating_subdomains();
  slv_printf("Rotating subdomains: %d\n", rotating);
  if (rotating == 0) {
    slv_printf("WARNING! No rotating subdomains but ff-faces are exist.\n");
    slv_printf("%s\n", kRule);
    return -1;
  }
  if (Ring != nullptr && nRing > 0) {
    slv_printf("Rings: %d (already generated)\n", nRing);
    slv_printf("%s\n", kRule);
    return 1;
  }
  SRingPieceList pieces;
  const int rings = generate_ring_curves(pair);
  if (rings == 0) {
    slv_printf("WARNING! No generated rings.\n");
    return abandon_rings(&pieces);
  }
  slv_printf("Rings: %d\n", rings);
  // Set before alloc_Ring, which takes no argument for the number of rings.
  nRing = rings;
  alloc_Ring();
  if (Ring == nullptr || !alloc_ff_ring_lists()) return abandon_rings(&pieces);
  slv_printf("%d ff-faces cutting into...", n_ff);
  ClosestRingAdditions = 0;
  // Pieces without area would put empty or negative faces into the mesh.
  if (!cut_ff_faces_by_rings(&pieces) || !check_ring_pieces(&pieces)) return abandon_rings(&pieces);
  slv_printf("%d ff-faces.\n", pieces.count);
  slv_printf("Closest rings additions to ff-faces: %d occurances.\n", ClosestRingAdditions);
  slv_printf("Set new ff-faces to mesh...");
  // Must follow the area check, which still finds the uncut faces in Fw_total, and precede the
  // normals, which walk the faces by ring.
  if (!set_ff_faces_to_mesh(&pieces)) return abandon_rings(&pieces);
  slv_printf("OK.\n");
  calc_rings_normals();
  free_ring_pieces(&pieces);
  free_ring_curves();
  free_ff_ring_lists();
  check_ff_faces_across();
  slv_printf("%s\n", kRule);
  return 1;
}
