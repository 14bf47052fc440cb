/*
 * Approximates the derivative of a cell quantity at an a-face along a direction s as a list of
 * nodes and coefficients, for faces whose cell centres do not line up with s.
 * approx_face_derivative builds one-sided stencils by constrained least squares, mixes them and
 * lets correct_stencil blend the result towards the two-point difference where the face's own
 * cells weigh too little. Between two close opposite walls a thin-profile stencil with wall nodes
 * can take over. face_deriv_params_init must prepare SFaceDerivParams first; that structure
 * carries the result, the least-squares workspace and the optional counters.
 */
#include "solver/core/flow/c_face_deriv.h"

#include <algorithm>
#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/flow/c_tsolid.h"

// Bit 0 switches the n-point stencils off in approx_face_derivative; the default 2 leaves it
// clear. face_deriv_params_init copies the value, so a change reaches only parameters initialised
// afterwards.
uint8_t face_deriv_npoint_flags = 2;
uint8_t face_deriv_thin_profiles = 1;
// find_thin_wall_pair accepts two walls when the product of their outward normals is at most this
// less 1: 0.5 gives -0.5, so the normals stand at least 120 degrees apart.
double thin_wall_opposition_limit = 0.5;
double thin_wall_offset_factor = 0.9;
double thin_wall_distance_limit = 0.05;

namespace {

// The source path that the diagnostics name.
constexpr const char* kSourcePath = "source/SOLVER/solver/c_face_deriv";
// Candidates of one side: node room less the centre cell.
constexpr int kMaxCandidates = FACE_DERIV_MAX_NODES - 1;
constexpr double kTiny = 2.2e-16;
constexpr double kTinyOffset = 2.2e-13;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const double a[3]) { return std::sqrt(dot(a, a)); }

}  // namespace

bool normalise(double a[3]) {
  const double len = norm(a);
  if (!(len > 0.0)) return false;
  for (int i = 0; i < 3; ++i) a[i] /= len;
  return true;
}

double plane_distance(const double p[3], const FACE_W* f) {
  const double d[3] = {p[0] - f->crd[0], p[1] - f->crd[1], p[2] - f->crd[2]};
  return std::fabs(dot(d, f->normal));
}

namespace {

double cell_plane_distance(const CV* cell, const FACE_W* f) {
  double c[3];
  cell->get_center(c);
  return plane_distance(c, f);
}

// The w-face normal turned away from `cell` (normals point from l_cv to r_cv).
void normal_away_from(const FACE_W* f, const CV* cell, double out[3]) {
  const double sign = f->r_cv == cell ? -1.0 : 1.0;
  for (int i = 0; i < 3; ++i) out[i] = sign * f->normal[i];
}

bool all_finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

void count_failure(SFaceDerivParams* p) {
  if (p->stats != nullptr) ++p->stats->n_fail;
}

/* ------------------------- one-sided stencils ------------------------- */

// The candidates of one side and their least-squares solution.
struct SSide {
  // The arrays run in parallel up to n. The solution aims at sum(c) = 1 and sum(c * r) = lambda *
  // R * s, so lambda * R is the signed distance along s of the point that the candidates stand
  // for.
  int n = 0;
  const CV* cells[kMaxCandidates];
  double r[kMaxCandidates][3];  // offsets from the centre cell
  double c[kMaxCandidates];     // coefficients
  double lambda = 0.0;
  double R = 1.0;  // length scale of the offsets
};

struct SSideRequest {
  const FACE_A* face;
  const double* s;
  int side;
  const CV* centre;
  const CV* other;
  double centre_pos[3];
  double h;  // signed half size of the centre's brick along the axis
  int32_t permission;
};

// Offset of `x` from the centre cell, across a periodic bound when the face
// lies on one.
void offset_of(const SSideRequest& q, const CV* x, double out[3]) {
  x->get_center(out);
  for (int i = 0; i < 3; ++i) out[i] -= q.centre_pos[i];
  if (!q.face->is_on_periodic_bound()) return;
  const int a = q.face->get_axis();
  const double length = a_arr[a_slot::kDomain + 2 * a + 1] - a_arr[a_slot::kDomain + 2 * a];
  // In a domain of length 10, a centre at 9.5 and a neighbour across the bound at 0.5 give -9,
  // which side 0 turns into +1.
  if (q.side == 0 && out[a] < -0.5 * length) out[a] += length;
  if (q.side == 1 && out[a] > 0.5 * length) out[a] -= length;
}

void add_candidate(const SSideRequest& q, const CV* x, SSide* side) {
  if (!cv_valid(x) || x == q.centre || side->n >= kMaxCandidates) return;
  for (int m = 0; m < side->n; ++m)
    if (side->cells[m] == x) return;
  double r[3];
  offset_of(q, x, r);
  const double along = dot(r, q.s);
  // The candidate must lie beyond the centre's half size on the far side. The negated comparisons
  // also reject a NaN offset.
  if (q.side == 0 ? !(along >= q.h) : !(along < q.h)) return;
  side->cells[side->n] = x;
  std::copy(r, r + 3, side->r[side->n]);
  ++side->n;
}

// Cells across the a-faces of `cell` on side `s` of the brick (0..5),
// other than the face itself, in the subdomain of `same`.
void add_across_side(const SSideRequest& q, const CV* cell, int s, const CV* same, SSide* side) {
  for (int i = cell->side_start[s]; i < cell->side_start[s + 1]; ++i) {
    const FACE_A* f = cell->fa[i];
    if (f == q.face) continue;
    const CV* x = s % 2 == 0 ? f->cv0 : f->cv1;
    if (x != nullptr && x->subdomain == same->subdomain) add_candidate(q, x, side);
  }
}

void gather_candidates(const SSideRequest& q, SSide* side) {
  const int a = q.face->get_axis();
  // The other cell goes first so that it takes slot 0, on which solve_side's pull towards 1 and
  // the tests of c[0] rest.
  add_candidate(q, q.other, side);
  // With a higher level across the face, the remaining cells over the same side of the centre
  // complete the stencil. Otherwise the cells beside both face cells along the two other axes are
  // offered, and add_candidate drops those not far enough along s.
  if (q.centre->brick->level < q.other->brick->level) {
    add_across_side(q, q.centre, q.side == 0 ? 2 * a + 1 : 2 * a, q.centre, side);
    return;
  }
  const CV* cv0 = q.face->cv0;
  for (const CV* cell : {q.face->cv0, q.face->cv1})
    for (int b = 0; b < 3; ++b) {
      if (b == a) continue;
      add_across_side(q, cell, 2 * b, cv0, side);
      add_across_side(q, cell, 2 * b + 1, cv0, side);
    }
}

// Weights that push the coefficients of candidates far from the line
// through the centre along s towards zero.
void candidate_weights(const SSideRequest& q, const SSide& side, double* w) {
  double p_min = 0.0, p_max = 0.0;
  for (int m = 0; m < side.n; ++m) {
    const double along = dot(side.r[m], q.s);
    double off[3];
    for (int i = 0; i < 3; ++i) off[i] = side.r[m][i] - along * q.s[i];
    w[m] = norm(off);
    p_min = m == 0 ? w[m] : std::min(p_min, w[m]);
    p_max = m == 0 ? w[m] : std::max(p_max, w[m]);
  }
  // Relative to the stencil's length scale, so that the test does not
  // depend on the unit of length; a null spread weighs all alike.
  if (p_max - p_min < 0.001 * side.R) p_min = 0.0;
  const double spread = p_max - p_min;
  // The power leaves near candidates almost free: halfway through the spread the weight is 0.5^12,
  // about 0.00024, against 1 for the farthest. The added 1e-6 keeps each diagonal entry of the
  // system non-zero.
  for (int m = 0; m < side.n; ++m) w[m] = (spread > 0.0 ? std::pow((w[m] - p_min) / spread, 12) : 0.0) + 1e-6;
}

double length_scale(const SSide& side, const double s[3]) {
  double sum = 0.0;
  int count = 0;
  for (int m = 0; m < side.n; ++m) {
    const double along = std::fabs(dot(side.r[m], s));
    if (along > kTiny) sum += along, ++count;
  }
  return count > 0 ? sum / count : 1.0;
}

// Such an axis would add a constraint of zeros, or nearly so, and leave the constraints dependent.
bool axis_degenerate(const SSide& side, const double s[3], int x) {
  if (std::fabs(s[x]) >= kTinyOffset) return false;
  for (int m = 0; m < side.n; ++m)
    if (std::fabs(side.r[m][x]) >= kTinyOffset) return false;
  return true;
}

// Solves for the coefficients and lambda of the current candidates; true
// when the solution is acceptable.
bool solve_side(const SSideRequest& q, SSide* side, CLSWorkspace* ws) {
  // The unknowns are the n coefficients and lambda, under at most four constraints: the sum and
  // one per axis. A is stored by columns with n rows; each constraint fills one column of Bt.
  const int n = side->n, n_var = n + 1;
  if (n < 1 || !ws->Reserve(n, n_var, 4, true)) return false;
  side->R = length_scale(*side, q.s);
  double w[kMaxCandidates];
  candidate_weights(q, *side, w);
  // With permission the least squares pull c[0] towards 1 and the others towards 0, that is
  // towards the two-point difference; without it all are pulled towards 0.
  if (q.permission) w[0] = 1.0;
  std::fill(ws->A, ws->A + n * n_var, 0.0);
  std::fill(ws->b, ws->b + std::max(n, 4), 0.0);
  for (int m = 0; m < n; ++m) ws->A[m + m * n] = w[m];
  if (q.permission) ws->b[0] = w[0];
  int n_con = 0;
  auto column = [&](int con) { return ws->Bt + con * n_var; };
  // The coefficients sum to 1, which makes a constant field yield a zero derivative once the
  // centre gets -1; lambda takes no part.
  std::fill(column(0), column(0) + n_var, 1.0);
  column(0)[n] = 0.0;
  ws->d[n_con++] = 1.0;
  for (int x = 0; x < 3; ++x) {
    if (axis_degenerate(*side, q.s, x)) continue;
    double* col = column(n_con);
    // One candidate at offset (2, 0, 0) with s = (1, 0, 0) gives R = 2, c = 1 and lambda = 1; with
    // h = 1 the reach below is 1 * 2 / 1 = 2 and is accepted. The axes y and z are skipped as
    // degenerate.
    for (int m = 0; m < n; ++m) col[m] = side->r[m][x] / side->R;
    col[n] = -q.s[x];
    ws->d[n_con++] = 0.0;
  }
  double x[kMaxCandidates + 1];
  if (ls_minimize(ws->A, ws->Bt, ws->b, ws->d, n, n_var, n_con, 1e-5 * side->R, ws, x) == LS_FAILED) return false;
  std::copy(x, x + n, side->c);
  side->lambda = x[n];
  const double reach = side->lambda * side->R / q.h;
  // A negative c[0], or a point nearer than a quarter or farther than four times the half size, is
  // refused; NaN fails these comparisons as well.
  return side->c[0] >= -kTinyOffset && side->c[0] <= 2.0 && reach >= 0.25 && reach <= 4.0;
}

// Drops the candidates whose coefficient is below `limit` in magnitude;
// true when any was dropped.
bool drop_small(SSide* side, double limit) {
  int kept = 0;
  for (int m = 0; m < side->n; ++m) {
    if (std::fabs(side->c[m]) < limit) continue;
    side->cells[kept] = side->cells[m];
    std::copy(side->r[m], side->r[m] + 3, side->r[kept]);
    side->c[kept++] = side->c[m];
  }
  const bool dropped = kept < side->n;
  side->n = kept;
  return dropped;
}

// Re-solves while small coefficients go; a pass that moves c_1 clearly away
// from 1 is undone. False when pruning must stop.
bool prune_pass(const SSideRequest& q, SSide* side, CLSWorkspace* ws, double limit) {
  while (true) {
    // The whole state is saved because dropping compacts the arrays and the new solve overwrites
    // c, lambda and R. Each round removes at least one candidate, so the loop ends.
    const SSide previous = *side;
    if (!drop_small(side, limit)) return true;
    const bool solved = side->n > 0 && solve_side(q, side, ws);
    const double miss = std::fabs(1.0 - side->c[0]);
    // A fall of c[0] from 0.9 to 0.7 misses 1 by 0.3 and gives (0.1 - 0.3) / 0.7 = -0.29, so the
    // round is undone; a miss up to 0.2 is tolerated however it came about.
    if (!solved || (miss > 0.2 && (std::fabs(1.0 - previous.c[0]) - miss) / side->c[0] < -0.05)) {
      *side = previous;
      return false;
    }
  }
}

void two_point_fallback(const SSideRequest& q, int32_t* count, int32_t* nodes, double* coeffs) {
  const double d = kept_cv_distance(q.face);
  const double sign = q.side == 0 ? -1.0 : 1.0;
  *count = 2;
  nodes[0] = q.centre->id, coeffs[0] = sign / d;
  nodes[1] = q.other->id, coeffs[1] = -sign / d;
}

/* ------------------------- combined stencil ------------------------- */

struct SStencil {
  int32_t n = 0;
  int32_t nodes[FACE_DERIV_MAX_NODES];
  double coeffs[FACE_DERIV_MAX_NODES];
};

int find_node(const SStencil& st, int32_t id) {
  for (int i = 0; i < st.n; ++i)
    if (st.nodes[i] == id) return i;
  return -1;
}

// Appends the nodes of `side` not yet listed; false on overflow.
bool list_nodes(SStencil* st, const SStencil& side) {
  for (int i = 0; i < side.n; ++i) {
    if (find_node(*st, side.nodes[i]) >= 0) continue;
    if (st->n >= FACE_DERIV_MAX_NODES - 1) return false;
    st->nodes[st->n] = side.nodes[i];
    st->coeffs[st->n++] = 0.0;
  }
  return true;
}

void add_weighted(SStencil* st, const SStencil& side, double weight) {
  for (int i = 0; i < side.n; ++i) {
    const int at = find_node(*st, side.nodes[i]);
    if (at < 0) {
      slv_printf("Error in %s(%d)\n", kSourcePath, __LINE__);
      continue;
    }
    st->coeffs[at] += weight * side.coeffs[i];
  }
}

int finish_thin(SFaceDerivParams* p) {
  // Counts the cell and face coefficients, two doubles for each wall node and the three of the
  // wall normal: 4 coefficients and 2 wall nodes give 4 + 4 + 3 = 11.
  const int n = p->n_wall_first + 2 * (p->n_wall_total - p->n_wall_first) + 3;
  if (!all_finite(p->coeffs, n)) {
    slv_printf("Not finite coefficients in approx!!! %s(%d)\n", kSourcePath, __LINE__);
    count_failure(p);
    return 0;
  }
  if (p->stats != nullptr) ++p->stats->n_thin;
  p->thin_used = 1;
  return 1;
}

bool thin_allowed(const SFaceDerivParams* p) { return face_deriv_thin_profiles != 0 && p->permission != 0; }

int k_class(double one_minus_k) { return std::min(4, static_cast<int>(one_minus_k / 0.2)); }

// Blends the stencil towards the two-point one when its coefficients would
// let the derivative disagree in sign with the two cells. Returns 1 when a
// thin-profile stencil replaced it, 0 otherwise.
int correct_stencil(const FACE_A* face, SStencil* st, SFaceDerivParams* p) {
  // Each of the face's two cells must reach 0.67 times the sum of the other magnitudes, with cv0
  // negative and cv1 positive; D is the larger shortfall. Slots 0 and 1 must therefore hold cv0
  // and cv1.
  double m_sum = 0.0, n_sum = 0.0;
  for (int i = 0; i < st->n; ++i) {
    if (i != 1) m_sum += std::fabs(st->coeffs[i]);
    if (i != 0) n_sum += std::fabs(st->coeffs[i]);
  }
  const double D = std::max(0.67 * m_sum - st->coeffs[1], 0.67 * n_sum + st->coeffs[0]);
  if (!(D > 0.0)) return 0;
  const double d = kept_cv_distance(face);
  if (thin_allowed(p) && approx_thin_profile(face, p)) return 1;
  // The two-point stencil scores -0.33 / d, so this k brings the blend's shortfall to zero. For
  // (-1, 0.5, 0.5) and d = 1, D = 0.67 * 1.5 - 0.5 = 0.505 and k = 0.395; the result is (-1,
  // 0.802, 0.198), where 0.67 * 1.198 = 0.802.
  double k = (0.33 / d) / ((0.33 / d) + D);
  if (!(k >= 0.0 && k <= 1.0)) {
    slv_printf("WARNING: bad coeffs(will be corrected) in %s(%d)\n", kSourcePath, __LINE__);
    k = std::isnan(k) ? 0.0 : std::clamp(k, 0.0, 1.0);
  }
  if (p->stats != nullptr) {
    ++p->stats->n_corrected;
    if (1.0 - k > 0.0) ++p->stats->k_class[k_class(1.0 - k)];
  }
  for (int i = 0; i < st->n; ++i) st->coeffs[i] *= k;
  st->coeffs[0] -= (1.0 - k) / d;
  st->coeffs[1] += (1.0 - k) / d;
  return 0;
}

/* ------------------------- thin profiles ------------------------- */

struct SThinPair {
  FACE_W* f[2];  // the face of cv0's pair and the connected face of cv1's
};

bool faces_connected(const FACE_W* f0, const FACE_W* f1) {
  if (f0 == f1) return true;
  for (int i = 0; i < f0->n_nb; ++i)
    if (f0->nb_fw[i] == f1) return true;
  for (int i = 0; i < f1->n_nb; ++i)
    if (f1->nb_fw[i] == f0) return true;
  return false;
}

// links has room for the 2 x 2 combinations of one face from each pair. A cell without a pair of
// its own borrows the other cell's, so pair and N are filled for both.
struct SThinCells {
  const FACE_A* face;
  const CV* cells[2];
  SThinWallPair pair[2];
  double N[2][3];  // the two cells' pair normals, turned the same way
  double n[3];     // the wall normal
  SThinPair links[4];
  int k = 0;
};

// Cell and pair-face nodes; false when a pair normal lies in the face plane.
bool thin_profile_cell_part(const SThinCells& t, SFaceDerivParams* p) {
  const int a = t.face->get_axis();
  // The root is the sine of the angle between the wall normal and the face axis, so s is the part
  // of the face area that belongs to the direction along the gap; thin_profile_wall_part takes the
  // cosine part.
  const double s = std::sqrt(std::max(0.0, 1.0 - t.n[a] * t.n[a])) * kept_fa_area(t.face);
  if (std::fabs(t.N[0][a]) < kTiny || std::fabs(t.N[1][a]) < kTiny) return false;
  p->nodes[0] = t.cells[0]->id, p->nodes[1] = t.cells[1]->id;
  std::fill(p->coeffs, p->coeffs + 2 + 2 * t.k, 0.0);
  const double d[2] = {t.pair[0].w, t.pair[1].w};
  for (int j = 0; j < t.k; ++j) {
    const FACE_W* F[2] = {t.links[j].f[0], t.links[j].f[1]};
    p->nodes[2 + 2 * j] = F[0]->fid, p->nodes[3 + 2 * j] = F[1]->fid;
    double tt[2];
    // Relative depth of each cell centre from its linked wall face, held at 1. v is the deeper
    // cell; its value is brought to the depth of u by interpolating towards its wall face.
    for (int c = 0; c < 2; ++c) tt[c] = std::min(1.0, cell_plane_distance(t.cells[c], F[c]) / d[c]);
    const int v = tt[1] > tt[0] ? 1 : 0, u = 1 - v;
    const double L = u == 0 ? t.face->get_dist_cv0() : t.face->get_dist_cv1();
    double M = v == 0 ? t.face->get_dist_cv0() : t.face->get_dist_cv1();
    double cv_pos[3];
    t.cells[v]->get_center(cv_pos);
    const double to_face[3] = {F[v]->crd[0] - cv_pos[0], F[v]->crd[1] - cv_pos[1], F[v]->crd[2] - cv_pos[2]};
    const double sigma = dot(to_face, t.N[v]) < 0.0 ? -1.0 : 1.0;
    const double gap = std::fabs(tt[1] - tt[0]);
    // Moving v's point towards its wall by d * gap along the normal changes its distance to the
    // a-face; a shift that would put it on or beyond the face is ignored and M stays.
    const double shifted = (1 - 2 * u) * d[v] * sigma * gap * t.N[v][a] + M;
    if (shifted > 0.0) M = shifted;
    // With depths 0.25 and 0.5 the gap is 0.25 and r = 0.5: cv1's value at depth 0.25 is half its
    // own and half its wall face's.
    const double r = tt[v] > 0.0 ? gap / tt[v] : 0.0;
    double wc[2] = {1.0, 1.0}, wf[2] = {0.0, 0.0};
    wc[v] = 1.0 - r, wf[v] = r;
    // Dividing by the sine turns each distance along the axis into a length along the gap, so G is
    // one over the path between the two points.
    const double G = 1.0 / (L / std::sqrt(1.0 - t.N[u][a] * t.N[u][a]) + M / std::sqrt(1.0 - t.N[v][a] * t.N[v][a]));
    p->coeffs[0] -= G * wc[0] * s, p->coeffs[1] += G * wc[1] * s;
    p->coeffs[2 + 2 * j] -= G * wf[0] * s, p->coeffs[3 + 2 * j] += G * wf[1] * s;
  }
  int kept = 0;
  for (int i = 0; i < 2 + 2 * t.k; ++i) {
    if (i >= 2 && p->coeffs[i] == 0.0) continue;  // a pair face that carries no weight
    p->nodes[kept] = p->nodes[i];
    p->coeffs[kept++] = p->coeffs[i] / t.k;
  }
  p->n_nodes = 2;
  p->n_wall_first = static_cast<uint8_t>(kept);
  return true;
}

// The relative distance at which a wall node of `cell` sits, or -1.
double wall_node_distance(const CV* cell, const SThinWallPair& pair, int which) {
  const double lim = thin_wall_distance_limit;
  const double t = cell_plane_distance(cell, pair.faces[which]) / pair.w;
  if (t >= lim && t <= 1.0 - lim) return t;
  const double other = cell_plane_distance(cell, pair.faces[1 - which]) / pair.w;
  // Too close to its own wall, the cell may still be placed by the opposite one: a depth of 0.02
  // with 0.9 from the other wall gives 1 - 0.9 = 0.1.
  if (other >= lim && other <= 1.0 - lim) return 1.0 - other;
  return -1.0;
}

// Wall nodes after the cell and face nodes: per node three ints (the face,
// the cell, the cell across the face or -1) and two doubles (the weight and
// the distance h of the cell's point from the face); then the wall normal.
void thin_profile_wall_part(const SThinCells& t, SFaceDerivParams* p) {
  const int a = t.face->get_axis();
  const double mean_measure = 0.5 * (t.pair[0].w + t.pair[1].w);
  // The wall nodes begin where thin_profile_cell_part stopped, so that must have run; ints and
  // doubles start at the same offset but advance by 3 and 2 per node.
  int32_t* ints = p->nodes + p->n_wall_first;
  double* dbl = p->coeffs + p->n_wall_first;
  int made = 0;
  for (int side = 0; side < 2; ++side) {
    const CV* cell = t.cells[side];
    for (int which = 0; which < 2; ++which) {
      const FACE_W* f = t.pair[side].faces[which];
      double normal[3];
      normal_away_from(f, cell, normal);
      // A cell takes only a wall whose outward normal points towards the other cell's side: along
      // +a for cv0, along -a for cv1. The break keeps it to one wall node per cell.
      if (side == 0 ? !(normal[a] > 0.0) : !(normal[a] < 0.0)) continue;
      const double rel = wall_node_distance(cell, t.pair[side], which);
      if (rel < 0.0) continue;
      const double h = rel * mean_measure;
      ints[3 * made] = f->fid, ints[3 * made + 1] = cell->id, ints[3 * made + 2] = cell_across_node_face(f, cell);
      dbl[2 * made] = (side == 0 ? 1.0 : -1.0) / h;
      dbl[2 * made + 1] = h;
      ++made;
      break;
    }
  }
  p->n_wall_total = static_cast<uint8_t>(p->n_wall_first + made);
  // The cosine part of the face area is shared among the nodes made: |n[a]| = 0.6, area 1 and two
  // nodes give 0.3 each.
  const double scale = made > 0 ? std::fabs(t.n[a]) * kept_fa_area(t.face) / made : 0.0;
  for (int i = 0; i < made; ++i) dbl[2 * i] *= scale;
  std::copy(t.n, t.n + 3, dbl + 2 * made);
}

}  // namespace

// The cell across a wall node's face that the node's law reads: the face's
// cell on the far side from the node's region, kept only for fluid-solid
// and contact faces. A node may sit on a face of a neighbouring cell of its
// region; that face's own cell is then no cell across.
int32_t cell_across_node_face(const FACE_W* f, const CV* cell) {
  const int8_t kind = fw_WType != nullptr ? fw_WType[f->fid] : 0;
  if (kind != TS_FLUID_SOLID && kind != TS_CONTACT) return -1;
  const bool left_is_own = f->l_cv == cell || (f->r_cv != cell && cv_valid(f->l_cv) &&
                                                f->l_cv->subdomain == cell->subdomain);
  const CV* far = left_is_own ? f->r_cv : f->l_cv;
  return cv_valid(far) ? far->id : -1;
}

/* ------------------------- statistics ------------------------- */

void CApproxStats::Init(int32_t order_flag) {
  *this = CApproxStats{};
  order_stats = order_flag;
}

void CApproxStats::UpdateNodes(int32_t n) {
  // The caller must have counted this face in n_computed already; the count of 1 marks the first
  // face, which sets both bounds.
  if (n_computed == 1) {
    max_nodes = min_nodes = n;
    return;
  }
  max_nodes = std::max(max_nodes, n);
  min_nodes = std::min(min_nodes, n);
}

// coeffs carry the factor x, which is divided out for the first moment M. A stencil whose
// coefficients sum to zero and whose M equals dir is exact for linear fields: -1/d and 1/d at -d/2
// and d/2 from the target give M = 1 along the line.
void CApproxStats::ClassifyOrder(int32_t n, const double* coeffs, const double (*pos)[3], const double target[3],
                                 const double dir[3], double x) {
  if (x < kTiny) {
    ++n_second_order_a;
    return;
  }
  double s0 = 0.0, mean_dist = 0.0, M[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    double off[3];
    for (int k = 0; k < 3; ++k) off[k] = pos[i][k] - target[k];
    s0 += coeffs[i];
    mean_dist += norm(off);
    for (int k = 0; k < 3; ++k) M[k] += coeffs[i] / x * off[k];
  }
  if (n > 0) mean_dist /= n;
  if (std::fabs(s0) * mean_dist >= 1e-8) {
    ++n_zero_order;
    return;
  }
  const double miss[3] = {M[0] - dir[0], M[1] - dir[1], M[2] - dir[2]};
  if (norm(miss) < 0.01)
    ++n_second_order_a;
  else
    ++n_first_order;
}

void CApproxStats::Report(const char* title) const {
  // Faces left to the two-point difference were attempted too: the shares
  // are of every attempted face, so that none exceeds 100 %.
  const int32_t attempted = n_computed + n_two_point;
  const auto pct = [attempted](int32_t v) { return attempted > 0 ? 100.0 * v / attempted : 0.0; };
  slv_printf("\n%s\n", title);
  slv_printf("\tNumber of faces           :%d\n", n_faces);
  slv_printf("\tN of computed approx      :%d\n", n_computed);
  slv_printf("\tFail to make n-point      :%5.1f %%\n", pct(n_fail));
  slv_printf("\t2-point approximations    :%5.1f %%\n", pct(n_two_point));
  slv_printf("\tThin profiles approx      :%5.1f %%\n", pct(n_thin));
  if (n_corrected > 0) {
    slv_printf("\tCorrected n-point approx  :%5.1f %%\n", pct(n_corrected));
    slv_printf("\tDistribution of corrected faces (=k*n_point+(1-k)*2_point):\n");
    const auto share = [this](int32_t v) { return 100.0 * v / n_corrected; };
    slv_printf("\t\t0.0<  1-k <0.2\t%5.1f%%\n", share(k_class[0]));
    slv_printf("\t\t0.2<= 1-k <0.4\t%5.1f%%\n", share(k_class[1]));
    slv_printf("\t\t0.4<= 1-k <0.6\t%5.1f%%\n", share(k_class[2]));
    slv_printf("\t\t0.6<= 1-k <0.8\t%5.1f%%\n", share(k_class[3]));
    slv_printf("\t\t0.8<= 1-k     \t%5.1f%%\n", share(k_class[4]));
  }
  if (n_bad_input != 0) slv_printf("\tWarning: Approx with bad input     :%d\n", n_bad_input);
  if (n_overflow != 0) slv_printf("\tWarning: Nodes numbers overflow    :%d\n", n_overflow);
  if (order_stats) {
    slv_printf("\n\tOrder of approx:\n");
    slv_printf("\t\tZero order        :%5.1f %%\n", pct(n_zero_order));
    slv_printf("\t\t1'st order        :%5.1f %%\n", pct(n_first_order));
    slv_printf("\t\t2'nd order        :%5.1f %%\n", pct(n_second_order_a + n_second_order_b));
  }
  slv_printf("\tMax  nodes in stencils    :%d\n", max_nodes);
  slv_printf("\tMin  nodes in stencils    :%d\n", min_nodes);
  slv_printf("-----------------------------------------------\n");
}

/* ------------------------- approximations ------------------------- */

void face_deriv_params_init(SFaceDerivParams* p, const double s[3], CApproxStats* stats) {
  std::copy(s, s + 3, p->s);
  p->n_nodes = p->n_wall_first = p->n_wall_total = 0;
  p->flags = face_deriv_npoint_flags;
  p->permission = 1;
  p->thin_used = 0;
  p->stats = stats;
}

void approx_two_point(const FACE_A* face, int32_t* count, int32_t* nodes, double* coeffs) {
  const double g = kept_fa_area(face) / kept_cv_distance(face);
  *count = 2;
  nodes[0] = face->cv0->id, coeffs[0] = -g;
  nodes[1] = face->cv1->id, coeffs[1] = g;
}

int approx_one_sided(const FACE_A* face, const double s[3], int side, int32_t* count, int32_t* nodes,
                     double* coeffs, CLSWorkspace* ws, int32_t permission) {
  SSideRequest q{face, s, side, side == 0 ? face->cv0 : face->cv1, side == 0 ? face->cv1 : face->cv0, {}, 0.0,
                 permission};
  q.centre->get_center(q.centre_pos);
  q.h = (side == 0 ? 0.5 : -0.5) * q.centre->brick->get_size(face->get_axis());
  SSide cand;
  gather_candidates(q, &cand);
  if (!solve_side(q, &cand, ws)) {
    two_point_fallback(q, count, nodes, coeffs);
    return 0;
  }
  // Coefficients under 0.001 go first; the harsher 0.01 is tried only if that pass ran to its end
  // and more than one candidate remains.
  if (prune_pass(q, &cand, ws, 0.001) && cand.n > 1) prune_pass(q, &cand, ws, 0.01);
  const double scale = cand.lambda * cand.R;
  *count = cand.n + 1;
  nodes[0] = q.centre->id, coeffs[0] = -1.0 / scale;
  for (int m = 0; m < cand.n; ++m) nodes[m + 1] = cand.cells[m]->id, coeffs[m + 1] = cand.c[m] / scale;
  return 1;
}

int approx_face_derivative(const FACE_A* face, SFaceDerivParams* p) {
  p->n_nodes = p->n_wall_first = p->n_wall_total = 0;
  if (p->flags & 1) return 0;
  const int a = face->get_axis();
  double c0[3], c1[3], e[3];
  face->cv0->get_center(c0);
  face->cv1->get_center(c1);
  for (int i = 0; i < 3; ++i) e[i] = c1[i] - c0[i];
  // Across a periodic bound the difference of the centres spans the domain, so the component along
  // the axis is replaced by the face's own distance.
  if (face->is_on_periodic_bound()) e[a] = face->get_cv_distance();
  normalise(e);
  const double cross[3] = {e[1] * p->s[2] - e[2] * p->s[1], e[2] * p->s[0] - e[0] * p->s[2],
                           e[0] * p->s[1] - e[1] * p->s[0]};
  // For a unit s this is the squared sine: below 0.0001, about 0.57 degrees, the cell line already
  // follows s, and the face is left without an n-point stencil and without a failure count.
  if (dot(cross, cross) < 0.0001) return 0;

  const int level0 = face->cv0->brick->level, level1 = face->cv1->brick->level;
  SStencil side[2];
  bool ok[2] = {false, false};
  // A side is used only when its centre's level is not above the other cell's; equal levels use
  // both.
  for (int t = 0; t < 2; ++t)
    if (t == 0 ? level1 >= level0 : level0 >= level1)
      ok[t] = approx_one_sided(face, p->s, t, &side[t].n, side[t].nodes, side[t].coeffs, &p->ws, p->permission);
  if (!ok[0] && !ok[1]) {
    if (thin_allowed(p) && approx_thin_profile(face, p)) return finish_thin(p);
    count_failure(p);
    return 0;
  }

  SStencil st;
  st.n = 2;
  st.nodes[0] = face->cv0->id, st.nodes[1] = face->cv1->id;
  st.coeffs[0] = st.coeffs[1] = 0.0;
  if ((ok[0] && !list_nodes(&st, side[0])) || (ok[1] && !list_nodes(&st, side[1]))) {
    if (p->stats != nullptr) ++p->stats->n_overflow;
    count_failure(p);
    return 0;
  }
  // Weight of the side-1 stencil; a failed side weighs nothing.
  double w1 = ok[1] ? 1.0 : 0.0;
  // Makes the two centres' own coefficients equal in size after mixing: -0.5 and 1 give w1 = 0.5 /
  // 1.5 = 1/3, and 2/3 * 0.5 = 1/3 * 1.
  if (ok[0] && ok[1]) w1 = std::fabs(side[0].coeffs[0]) / (side[1].coeffs[0] - side[0].coeffs[0]);
  if (ok[0]) add_weighted(&st, side[0], 1.0 - w1);
  if (ok[1]) add_weighted(&st, side[1], w1);

  if (p->permission && correct_stencil(face, &st, p)) return finish_thin(p);
  const double scale = kept_fa_area(face) * p->s[a];
  for (int i = 0; i < st.n; ++i) st.coeffs[i] *= scale;
  if (!all_finite(st.coeffs, st.n)) {
    slv_printf("Not finite coefficients in approx!!! %s(%d)\n", kSourcePath, __LINE__);
    count_failure(p);
    return 0;
  }
  p->n_nodes = p->n_wall_first = p->n_wall_total = static_cast<uint8_t>(st.n);
  std::copy(st.nodes, st.nodes + st.n, p->nodes);
  std::copy(st.coeffs, st.coeffs + st.n, p->coeffs);
  p->thin_used = 0;
  return 1;
}

/* ------------------------- thin walls ------------------------- */

bool is_inner_wall_face(const FACE_W* face) { return !face->is_brick_side_with_cv(); }

int find_thin_wall_pair(const CV* cell, SThinWallPair* out) {
  if (cell->n_fw < 2) return 0;
  FACE_W* walls[2];
  int count = 0;
  for (int i = 0; i < cell->n_fw; ++i) {
    if (!is_inner_wall_face(cell->fw[i])) continue;
    if (count == 2) return 0;
    walls[count++] = cell->fw[i];
  }
  if (count != 2) return 0;
  double pn[3], qn[3];
  normal_away_from(walls[0], cell, pn);
  normal_away_from(walls[1], cell, qn);
  if (!(dot(pn, qn) <= thin_wall_opposition_limit - 1.0)) return 0;
  double n[3] = {0.5 * (pn[0] - qn[0]), 0.5 * (pn[1] - qn[1]), 0.5 * (pn[2] - qn[2])};
  if (!normalise(n)) return 0;
  double across = 0.0, sizes[3], centre[3], limit = 0.0;
  for (int k = 0; k < 3; ++k) across += n[k] * (walls[0]->crd[k] - walls[1]->crd[k]);
  cell->get_center(centre);
  // Taking the larger value keeps the centre's two relative distances from adding up to more than
  // 1.
  const double w = std::max(std::fabs(across), plane_distance(centre, walls[0]) + plane_distance(centre, walls[1]));
  cell->brick->get_sizes(sizes);
  // The brick's extent along n: a unit brick and an axis-aligned n give 1, so a gap wider than 0.9
  // is refused.
  for (int k = 0; k < 3; ++k) limit += std::fabs(n[k]) * sizes[k];
  if (w > thin_wall_offset_factor * limit) return 0;
  out->faces[0] = walls[0], out->faces[1] = walls[1];
  std::copy(n, n + 3, out->n);
  out->w = w;
  return 1;
}

int approx_thin_profile(const FACE_A* face, SFaceDerivParams* p) {
  SThinCells t;
  t.face = face;
  t.cells[0] = face->cv0, t.cells[1] = face->cv1;
  const bool has[2] = {find_thin_wall_pair(face->cv0, &t.pair[0]) != 0,
                       find_thin_wall_pair(face->cv1, &t.pair[1]) != 0};
  if (!has[0] && !has[1]) return 0;
  // A lone pair serves both cells; faces_connected then links each face at least with itself.
  if (!has[0]) t.pair[0] = t.pair[1];
  if (!has[1]) t.pair[1] = t.pair[0];
  for (FACE_W* f0 : t.pair[0].faces)
    for (FACE_W* f1 : t.pair[1].faces)
      if (faces_connected(f0, f1)) t.links[t.k++] = SThinPair{{f0, f1}};
  if (t.k == 0) return 0;
  std::copy(t.pair[0].n, t.pair[0].n + 3, t.N[0]);
  std::copy(t.pair[1].n, t.pair[1].n + 3, t.N[1]);
  if (dot(t.N[0], t.N[1]) < 0.0)
    for (double& v : t.N[1]) v = -v;
  for (int k = 0; k < 3; ++k) t.n[k] = t.N[0][k] + t.N[1][k];
  if (!normalise(t.n)) return 0;
  if (!thin_profile_cell_part(t, p)) {
    p->n_nodes = 0;
    return 0;
  }
  thin_profile_wall_part(t, p);
  return 1;
}
