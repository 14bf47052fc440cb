// Streamlines of the wall boundary layer. See c_bl_streamlines.h.
#include "solver/core/flow/c_bl_streamlines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_step_scratch.h"

namespace {

// Neighbour planes closer than this cosine count as one plane.
constexpr double kSamePlane = 0.996;
// Flows whose directions or planes differ by more than this cosine break a streamline.
constexpr double kBreakCosine = 0.8;
// Speeds at or below this are no flow.
constexpr double kNoFlow = 1e-10;
// A streamline step is at least this share of the brick's size across the face.
constexpr double kMinStepShare = 0.01;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double* a) { return std::sqrt(dot(a, a)); }

template <class T>
int take(T** p, int32_t n, int32_t tag) {
  // The streamline tables are made twice a step: from the step's scratch store.
  *p = static_cast<T*>(scratch_take(uint64_t(n > 0 ? n : 1) * sizeof(T), tag));
  return *p != nullptr;
}

// As take, for a table whose every entry is written before it is read.
template <class T>
int take_unzeroed(T** p, int32_t n, int32_t tag) {
  *p = static_cast<T*>(scratch_take_unzeroed(uint64_t(n > 0 ? n : 1) * sizeof(T), tag));
  return *p != nullptr;
}

// Bytes of a table of `count` items (at least one) of the table's type,
// rounded up to 8 so that every table of a shared block stays aligned.
template <class T>
uint64_t table_bytes(T* /*table*/, int32_t count) {
  return (uint64_t(count > 0 ? count : 1) * sizeof(T) + 7) / 8 * 8;
}

// visit(&table, count) for every per-RWF table of s.
template <class Visit>
void per_face_tables(SWallStreamlines* s, int32_t n, Visit visit) {
  visit(&s->pRWF, n);
  visit(&s->row, n);
  visit(&s->dxStrmLine, n);
  visit(&s->nUpRWF, n);
  visit(&s->level, n);
  visit(&s->numb_of_faces_in_groups, n + 1);
  visit(&s->group_index, n + 2);
  visit(&s->nRWF_on_j, n);
  visit(&s->j_on_nRWF, n);
  visit(&s->cycle_index, n + 2);
  visit(&s->nRWFCyclic, n);
  visit(&s->n_tree_of_RWF, n);
  visit(&s->Type_nUpRWF, n);
  visit(&s->FlagRWF, n);
  visit(&s->symm_RWF, n);
}

// The fluid cell of a wall face and the face's normal into it.
const CV* fluid_side(const FACE_W* f, double n[3]) {
  const bool right = cv_valid(f->r_cv) && !f->r_cv->is_solid();
  for (int k = 0; k < 3; ++k) n[k] = right ? f->normal[k] : -f->normal[k];
  return right ? f->r_cv : f->l_cv;
}

enum EUpstream { UP_MIRROR, UP_NON_WALL, UP_REAL_WALL };

struct SCandidate {
  const FACE_W* g = nullptr;
  EUpstream kind = UP_NON_WALL;
  int32_t rwf = -1;  // the RWF number of a real wall candidate
  double cosine = 0.0;
  double p = 0.0;  // v . w
  double n_g[3] = {0.0, 0.0, 0.0};
};

// The neighbour g of face f as an upstream candidate; false when g is not
// a fluid-to-solid face. Zero distances are counted by kind.
bool candidate(const SWallStreamlines& s, const double c_f[3], const double n_f[3], const double* w,
               const FACE_W* g, SCandidate* out, int32_t* zero_mirror, int32_t* zero_other) {
  const int32_t position = Face_fw.fid_map != nullptr ? Face_fw.fid_map[g->fid] : -1;
  if (position < 0 || !g->is_fluid_to_solid()) return false;
  const int8_t k = fw_WType[g->fid];
  out->g = g;
  // A fluid-to-solid face has its fluid cell on the right: its normal
  // points into the fluid as it is.
  for (int a = 0; a < 3; ++a) out->n_g[a] = g->normal[a];
  double v[3];
  if (k == 0 && dot(n_f, out->n_g) <= kSamePlane) {
    out->kind = UP_MIRROR;
    double d[3] = {c_f[0] - g->crd[0], c_f[1] - g->crd[1], c_f[2] - g->crd[2]};
    const double h = 2.0 * dot(d, out->n_g);
    for (int a = 0; a < 3; ++a) v[a] = -h * out->n_g[a];
  } else {
    for (int a = 0; a < 3; ++a) v[a] = g->crd[a] - c_f[a];
    // Without a periodic axis the shortest image is the vector itself.
    if (k != 0 && (Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0)) periodic_shortest(v);
    out->rwf = k < 0 ? s.nRWF[position] : -1;
    out->kind = out->rwf >= 0 ? UP_REAL_WALL : UP_NON_WALL;
  }
  out->p = dot(v, w);
  const double len = norm(v);
  if (len == 0.0) {
    out->cosine = out->p;
    ++*(out->kind == UP_MIRROR ? zero_mirror : zero_other);
  } else {
    out->cosine = out->p / len;
  }
  return true;
}

// How far the flow at the upstream candidate agrees with the face's flow w.
double flow_agreement(const SWallStreamlines& s, const SCandidate& c, const double* w) {
  switch (c.kind) {
    case UP_MIRROR: {
      const double wn = dot(w, c.n_g);
      double r[3];
      for (int a = 0; a < 3; ++a) r[a] = w[a] - 2.0 * wn * c.n_g[a];
      return dot(r, w);
    }
    case UP_REAL_WALL:
      return dot(w, s.row[c.rwf] + 6);
    default:
      if (fw_WType[c.g->fid] == 0) {
        double t[3];
        relative_tangential_velocity(c.g, nullptr, t);
        return dot(t, w);
      }
      return fw_U != nullptr && fw_U[c.g->fid] != nullptr ? dot(w, fw_U[c.g->fid] + 1) : 0.0;
  }
}

// An edge speed `own` smoothed with the sum of its `walls` real wall
// neighbours' speeds: the mean of its own and theirs, its own without any.
double smoothed_from(double own, double sum, int32_t walls) { return walls > 0 ? 0.5 * (own + sum / walls) : own; }

// The upstream, step and flags of RWF i; false after "Error 1009". With
// `speed`, also its smoothed edge speed into speed->smoothed[i]: its real wall
// neighbours are the candidates of that kind, met in the same order.
bool define_face_streamline(SWallStreamlines* s, int32_t i, const SEdgeSpeeds* speed, int32_t* zero_mirror,
                            int32_t* zero_other) {
  const FACE_W* f = s->pRWF[i];
  const double* w = s->row[i] + 6;
  double n_f[3];
  const CV* cell = fluid_side(f, n_f);
  SCandidate best, most_negative;
  bool found = false;
  int32_t negatives = 0, walls = 0;
  double wall_speeds = 0.0;
  for (int k = 0; k < f->n_nb; ++k) {
    SCandidate c;
    if (f->nb_fw[k] == nullptr || !candidate(*s, f->crd, n_f, w, f->nb_fw[k], &c, zero_mirror, zero_other)) continue;
    if (c.kind == UP_REAL_WALL) {
      wall_speeds += speed != nullptr ? speed->old[c.rwf] : 0.0;
      ++walls;
    }
    if (!found || c.cosine < best.cosine) best = c;
    if (c.cosine < 0.0 && (negatives++ == 0 || c.cosine < most_negative.cosine)) most_negative = c;
    found = true;
  }
  if (speed != nullptr) speed->smoothed[i] = smoothed_from(speed->old[i], wall_speeds, walls);
  if (!found) {
    slv_printf("Error 1009\n");
    return false;
  }
  const double a = negatives > 0 ? flow_agreement(*s, most_negative, w) : 0.0;
  bool start = negatives == 0 || a <= 0.0 || best.kind == UP_MIRROR;
  if (PorousRun != 0 && Vol_porous != nullptr && Vol_porous[cell->id] > 0.0) start = true;
  s->nUpRWF[i] = best.kind == UP_REAL_WALL ? best.rwf : Face_fw.fid_map[best.g->fid];
  double h[3];
  cell->brick->get_sizes(h);
  const double w_len = norm(w);
  double dx = w_len > 0.0 && best.p != 0.0 ? std::fabs(best.p) / w_len : std::min({h[0], h[1], h[2]});
  dx = std::max(dx, kMinStepShare * (std::fabs(n_f[0]) * h[0] + std::fabs(n_f[1]) * h[1] + std::fabs(n_f[2]) * h[2]));
  s->dxStrmLine[i] = dx;
  if (best.kind == UP_NON_WALL) {
    s->FlagRWF[i] = RWF_START_OTHER;
    s->Type_nUpRWF[i] = 1;
  } else {
    s->FlagRWF[i] = start ? RWF_START : RWF_INTERIOR;
    s->Type_nUpRWF[i] = fw_WType[best.g->fid] == 0 ? 1 : 0;
  }
  s->symm_RWF[i] = best.kind == UP_MIRROR ? 1 : 0;
  return true;
}

bool interior_with_interior_upstream(const SWallStreamlines& s, int32_t j) {
  if (s.FlagRWF[j] != RWF_INTERIOR || s.Type_nUpRWF[j] != 0) return false;
  const int32_t u = s.nUpRWF[j];
  return s.FlagRWF[u] == RWF_INTERIOR && s.Type_nUpRWF[u] == 0;
}

int32_t mark_twins(SWallStreamlines* s) {
  int32_t count = 0;
  for (int32_t j = 0; j < s->n; ++j) {
    if (!interior_with_interior_upstream(*s, j)) continue;
    const int32_t u = s->nUpRWF[j];
    if (s->nUpRWF[u] != j) continue;
    s->FlagRWF[j] = s->FlagRWF[u] = RWF_START;
    count += 2;
  }
  return count;
}

int32_t mark_breaks(SWallStreamlines* s) {
  int32_t count = 0;
  for (int32_t j = 0; j < s->n; ++j) {
    if (!interior_with_interior_upstream(*s, j) || !is_streamline_break(*s, j, s->nUpRWF[j])) continue;
    s->FlagRWF[j] = RWF_START;
    ++count;
  }
  return count;
}

// The upstream RWF of an interior face, -1 for any other face.
int32_t upstream_rwf(const SWallStreamlines& s, int32_t j) {
  return s.FlagRWF[j] == RWF_INTERIOR && s.Type_nUpRWF[j] == 0 ? s.nUpRWF[j] : -1;
}

// Levels of the listed faces, each chain followed once (the results are
// kept), so the work is linear in the faces. Starts are level 0, an
// interior face one above its upstream; faces whose chain closes on itself
// or reaches a cyclic face stay unresolved (level n). The unresolved ones
// go to `left`.
void resolve_levels(SWallStreamlines* s, const std::vector<int32_t>& list, std::vector<int8_t>* state,
                    std::vector<int32_t>* left) {
  enum : int8_t { UNKNOWN = 0, ON_PATH = 1, RESOLVED = 2, UNRESOLVED = 3 };
  std::vector<int32_t> path;
  for (int32_t j : list) (*state)[j] = UNKNOWN;
  for (int32_t j0 : list) {
    path.clear();
    int32_t j = j0;
    int8_t end = UNRESOLVED;
    while (true) {
      if ((*state)[j] == RESOLVED || (*state)[j] == UNRESOLVED) {
        end = (*state)[j];
        break;
      }
      if ((*state)[j] == ON_PATH || s->FlagRWF[j] == RWF_CYCLIC) break;  // closed on itself, or a cycle
      if (s->FlagRWF[j] != RWF_INTERIOR || upstream_rwf(*s, j) < 0) {
        s->level[j] = 0;
        (*state)[j] = RESOLVED;
        end = RESOLVED;
        break;
      }
      (*state)[j] = ON_PATH;
      path.push_back(j);
      j = upstream_rwf(*s, j);
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (end == RESOLVED) s->level[*it] = s->level[s->nUpRWF[*it]] + 1;
      (*state)[*it] = end;
    }
  }
  for (int32_t j : list)
    if ((*state)[j] == UNRESOLVED && s->FlagRWF[j] != RWF_CYCLIC) left->push_back(j);
}

// The first cycle reached from the list's first face: its faces get flag
// 3 and are appended to nRWFCyclic; listed interior faces behind a cyclic
// face become starts. False after "Error 002 in separate_cycle()" when no
// face repeats within the list's length.
bool separate_cycle(SWallStreamlines* s, const std::vector<int32_t>& list, int32_t* spreading) {
  std::unordered_set<int32_t> visited;
  int32_t j = list.empty() ? -1 : list[0];
  int32_t repeat = -1;
  for (size_t step = 0; j >= 0 && step <= list.size(); ++step) {
    if (!visited.insert(j).second) {
      repeat = j;
      break;
    }
    j = upstream_rwf(*s, j);
  }
  if (repeat < 0) {
    slv_printf("Error 002 in separate_cycle()\n");
    return false;
  }
  int32_t at = s->cycle_index[s->cycles];
  j = repeat;
  do {
    s->nRWFCyclic[at++] = j;
    s->FlagRWF[j] = RWF_CYCLIC;
    j = s->nUpRWF[j];
  } while (j != repeat);
  s->cycle_index[++s->cycles] = at;
  for (int32_t k : list)
    if (s->FlagRWF[k] == RWF_INTERIOR && s->Type_nUpRWF[k] == 0 && s->FlagRWF[s->nUpRWF[k]] == RWF_CYCLIC) {
      s->FlagRWF[k] = RWF_START;
      s->level[k] = 0;
      ++*spreading;
    }
  return true;
}

void def_RWF_graph_groups(SWallStreamlines* s) {
  const int32_t n = s->n;
  std::vector<int8_t> state(static_cast<size_t>(n), 0);
  std::vector<int32_t> list(static_cast<size_t>(n)), left;
  for (int32_t j = 0; j < n; ++j) {
    list[j] = j;
    s->level[j] = 0;
  }
  int32_t spreading = 0;
  while (!list.empty()) {
    left.clear();
    resolve_levels(s, list, &state, &left);
    if (left.empty()) break;
    for (int32_t j : left) s->level[j] = n;
    if (!separate_cycle(s, left, &spreading)) break;
    list.swap(left);
    list.erase(std::remove_if(list.begin(), list.end(), [&](int32_t j) { return s->FlagRWF[j] == RWF_CYCLIC; }),
               list.end());
  }
  for (int32_t k = 0; k <= n; ++k) s->numb_of_faces_in_groups[k] = 0;
  int32_t cyclic = 0, left_on_top = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (s->FlagRWF[j] == RWF_CYCLIC) {
      ++cyclic;
      s->level[j] = n;
    }
    if (s->level[j] < n) {
      ++s->numb_of_faces_in_groups[s->level[j]];
    } else {
      ++left_on_top;
      if (s->FlagRWF[j] != RWF_CYCLIC) slv_printf("Error 001 in def_RWF_graph_groups()\n");
    }
  }
  s->groups = 0;
  s->faces_in_groups = 0;
  s->group_index[0] = 0;
  while (s->groups < n && s->numb_of_faces_in_groups[s->groups] > 0) {
    s->faces_in_groups += s->numb_of_faces_in_groups[s->groups];
    s->group_index[s->groups + 1] = s->faces_in_groups;
    ++s->groups;
  }
  if (cyclic != left_on_top) slv_printf("Error 002 in def_RWF_graph_groups()\n");
  if (cyclic > 0) slv_printf(" detected cyclic w-faces: %ld \n", static_cast<long>(cyclic));
  if (s->cycles > 0) slv_printf(" detected cycles: %ld\n", static_cast<long>(s->cycles));
  if (spreading > 0) slv_printf(" added spreading w-faces: %ld\n", static_cast<long>(spreading));
}

void order_RWF_by_group(SWallStreamlines* s) {
  std::vector<int32_t> placed(static_cast<size_t>(s->groups), 0);
  for (int32_t j = 0; j < s->n; ++j) {
    s->j_on_nRWF[j] = -1;
    const int32_t l = s->level[j];
    if (s->FlagRWF[j] == RWF_CYCLIC || l >= s->groups) continue;
    const int32_t at = s->group_index[l] + placed[l]++;
    s->nRWF_on_j[at] = j;
    s->j_on_nRWF[j] = at;
  }
}

}  // namespace

void periodic_shortest(double v[3]) {
  for (int a = 0; a < 3; ++a) {
    if (Periodic[a] == 0) continue;
    const double L = a_arr[a_slot::kDomain + 2 * a + 1] - a_arr[a_slot::kDomain + 2 * a];
    if (v[a] > L / 2.0) v[a] -= L;
    if (v[a] < -L / 2.0) v[a] += L;
  }
}

double relative_tangential_velocity(const FACE_W* face, const double* state, double out[3]) {
  double n[3], w[3];
  const CV* cell = fluid_side(face, n);
  if (state == nullptr) state = cell->U;
  get_wall_velocity(face, w);
  for (int k = 0; k < 3; ++k) out[k] = state[k + 1] - state[4] * w[k];
  const double on = dot(out, n);
  for (int k = 0; k < 3; ++k) out[k] -= on * n[k];
  return norm(out) / state[4];
}

const CV* wall_fluid_cell(const FACE_W* face, double n[3]) { return fluid_side(face, n); }

int alloc_wall_streamlines(SWallStreamlines* s) {
  *s = SWallStreamlines{};
  if (!take_unzeroed(&s->nRWF, Face_fw.count, mem__c_bl__nRWF)) return 0;
  std::fill(s->nRWF, s->nRWF + Face_fw.count, -1);
  // Every face with a wall-layer row is a face of Face_fw, listed in the
  // same order: the real wall faces are found among them alone, numbered
  // in Face_fw's order, without reading the other faces or their cells.
  if (p_frw != nullptr && Face_frw.fid_map != nullptr) {
    for (int32_t w = 0; w < Face_frw.count; ++w) {
      const FACE_W* f = Face_frw.faces[w];
      const int32_t k = Face_fw.fid_map[f->fid];
      double n[3];
      if (k >= 0 && fw_WType[f->fid] < 0 && cv_valid(fluid_side(f, n))) s->nRWF[k] = s->n++;
    }
  }
  const int32_t n = s->n;
  // The per-face tables are written whole by the stage that makes them
  // (the faces below, their streamlines, the graph, the trees) before
  // anything reads them; the level and cycle indexes are read only as
  // far as they are written. They share one block: one take and one give
  // of the store a pass in place of one each.
  uint64_t bytes = 0;
  per_face_tables(s, n, [&bytes](auto** table, int32_t count) { bytes += table_bytes(*table, count); });
  s->tables = static_cast<char*>(scratch_take_unzeroed(bytes, mem__c_bl__pRWF));
  if (s->tables == nullptr) {
    free_wall_streamlines(s);
    return 0;
  }
  uint64_t at = 0;
  per_face_tables(s, n, [s, &at](auto** table, int32_t count) {
    *table = reinterpret_cast<std::remove_pointer_t<decltype(table)>>(s->tables + at);
    at += table_bytes(*table, count);
  });
  if (n == 0) return 1;
  for (int32_t w = 0, i = 0; w < Face_frw.count; ++w) {
    FACE_W* f = Face_frw.faces[w];
    const int32_t k = Face_fw.fid_map[f->fid];
    if (k < 0 || s->nRWF[k] < 0) continue;
    s->pRWF[i] = f;
    s->row[i++] = p_frw[w];
  }
  return 1;
}

void free_wall_streamlines(SWallStreamlines* s) {
  for (int32_t p = 0; p < s->TR_PAR_page_count; ++p) scratch_give(&s->TR_PAR_pages[p]);
  scratch_give(&s->TR_PAR_pages);
  scratch_give(&s->nRWF);
  scratch_give(&s->tables);
  *s = SWallStreamlines{};
}

double smoothed_edge_speed(const SWallStreamlines& s, int32_t i) {
  const FACE_W* f = s.pRWF[i];
  double sum = 0.0;
  int32_t walls = 0;
  for (int k = 0; k < f->n_nb; ++k) {
    const FACE_W* g = f->nb_fw[k];
    const int32_t position = g != nullptr && Face_fw.fid_map != nullptr ? Face_fw.fid_map[g->fid] : -1;
    if (position < 0 || s.nRWF[position] < 0 || !g->is_fluid_to_solid()) continue;
    sum += s.row[s.nRWF[position]][0];
    ++walls;
  }
  return smoothed_from(s.row[i][0], sum, walls);
}

int define_wall_streamlines(SWallStreamlines* s, const SEdgeSpeeds* speed) {
  int32_t zero_mirror = 0, zero_other = 0;
  for (int32_t i = 0; i < s->n; ++i) {
    if (define_face_streamline(s, i, speed, &zero_mirror, &zero_other)) continue;
    // The run stops, with every face's edge speed smoothed all the same.
    for (int32_t j = i + 1; speed != nullptr && j < s->n; ++j) speed->smoothed[j] = smoothed_edge_speed(*s, j);
    return 0;
  }
  if (zero_mirror > 0)
    slv_printf("WARNING: define_wall_streamlines(): neighbour w-faces have the same coordinates in %ld cases\n",
               static_cast<long>(zero_mirror));
  if (zero_other > 0)
    slv_printf("ERROR: define_wall_streamlines(): neighbour w-faces have the same coordinates in %ld cases\n",
               static_cast<long>(zero_other));
  return 1;
}

bool is_streamline_break(const SWallStreamlines& s, int32_t f, int32_t g) {
  const double* wf = s.row[f] + 6;
  const double* wg = s.row[g] + 6;
  const double rf = std::fabs(s.row[f][12]), rg = std::fabs(s.row[g][12]);
  const double sf = norm(wf), sg = norm(wg);
  if (!(sf / rf > kNoFlow)) return true;
  // The flows first: most neighbours agree, and then the faces' normals
  // are not needed.
  if (!(sg / rg > kNoFlow && dot(wf, wg) / (sf * sg) < kBreakCosine)) return false;
  double nf[3], ng[3];
  fluid_side(s.pRWF[f], nf);
  fluid_side(s.pRWF[g], ng);
  return dot(nf, ng) < kBreakCosine;
}

int build_streamline_graph(SWallStreamlines* s) {
  const int32_t twins = mark_twins(s);
  if (twins > 0) slv_printf("Integration of surface parameters:\n added twin spreading faces: %ld\n", static_cast<long>(twins));
  const int32_t breaks = mark_breaks(s);
  if (breaks > 0) slv_printf(" added breaks of stereamlines: %ld\n", static_cast<long>(breaks));
  s->cycles = 0;
  s->cycle_index[0] = 0;
  def_RWF_graph_groups(s);
  order_RWF_by_group(s);
  return 1;
}

double* TR_PAR_at(const SWallStreamlines& s, int32_t k) {
  if (s.TR_PAR_page_count == 1) return s.TR_PAR_pages[0] + static_cast<int64_t>(TR_PAR_SIZE) * k;
  return s.TR_PAR_pages[k / TR_PAR_PAGE] + static_cast<int64_t>(TR_PAR_SIZE) * (k % TR_PAR_PAGE);
}

int number_streamline_trees(SWallStreamlines* s) {
  s->trees = 0;
  for (int32_t j = 0; j < s->n; ++j) s->n_tree_of_RWF[j] = -1;
  for (int32_t at = 0; at < s->faces_in_groups; ++at) {
    const int32_t j = s->nRWF_on_j[at];
    const bool behind_cycle = s->Type_nUpRWF[j] == 0 && s->FlagRWF[s->nUpRWF[j]] == RWF_CYCLIC;
    if (s->FlagRWF[j] == RWF_START || s->Type_nUpRWF[j] == 1 || behind_cycle) s->n_tree_of_RWF[j] = s->trees++;
  }
  for (int32_t at = 0; at < s->faces_in_groups; ++at) {
    const int32_t j = s->nRWF_on_j[at];
    if (s->n_tree_of_RWF[j] < 0 && s->Type_nUpRWF[j] == 0) s->n_tree_of_RWF[j] = s->n_tree_of_RWF[s->nUpRWF[j]];
  }
  if (s->trees == 0) return 1;
  const int64_t bytes = static_cast<int64_t>(s->trees) * TR_PAR_SIZE * static_cast<int64_t>(sizeof(double));
  const bool paged = flat_storage == 0 && bytes > static_cast<int64_t>(TR_PAR_PAGE) * TR_PAR_SIZE * 8;
  const int32_t pages = paged ? (s->trees + TR_PAR_PAGE - 1) / TR_PAR_PAGE : 1;
  if (!take(&s->TR_PAR_pages, pages, mem__c_bl__TR_PAR_arr)) return 0;
  s->TR_PAR_page_count = pages;
  for (int32_t p = 0; p < pages; ++p) {
    const int32_t records = paged ? std::min(TR_PAR_PAGE, s->trees - p * TR_PAR_PAGE) : s->trees;
    if (!take(&s->TR_PAR_pages[p], records * TR_PAR_SIZE, mem__c_bl__TR_PAR_arr)) {
      for (int32_t q = 0; q < p; ++q) scratch_give(&s->TR_PAR_pages[q]);
      scratch_give(&s->TR_PAR_pages);
      s->TR_PAR_page_count = 0;
      return 0;
    }
  }
  return 1;
}

void init_streamline_trees(SWallStreamlines* s) {
  static const double kOpen[TR_PAR_SIZE] = {0.0, 0.0, -1.0, 1.0, -1.0, 1.0, 1.0};
  static const double kBehindCycle[TR_PAR_SIZE] = {1.0, 0.0, -1.0, 1.0, -1.0, 1.0, 1.0};
  if (s->TR_PAR_page_count == 0) return;
  for (int32_t at = 0; at < s->faces_in_groups; ++at) {
    const int32_t j = s->nRWF_on_j[at];
    const int32_t tree = s->n_tree_of_RWF[j];
    if (tree < 0) continue;
    const double* record = nullptr;
    if (s->Type_nUpRWF[j] == 1)
      record = kOpen;
    else if (s->FlagRWF[s->nUpRWF[j]] == RWF_CYCLIC)
      record = kBehindCycle;
    if (record != nullptr) std::copy(record, record + TR_PAR_SIZE, TR_PAR_at(*s, tree));
  }
}
