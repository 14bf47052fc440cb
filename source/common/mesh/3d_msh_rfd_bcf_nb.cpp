// The neighbour lists of the w-faces, the reference-faces conservator and
// the BCF checksum: the steps of the conversion that run once its faces
// exist. Part of the 3d_msh_rfd_bcf module (its diagnostics carry that
// name); see 3d_msh_rfd_bcf.h.
//
// Neighbours are the w-faces that continue the same wall surface across an
// edge: in the same brick, in the brick across a side, or on the brick's
// sides. Lists hold a handful of entries; a face list grows geometrically.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"

namespace {

// Builds the lists of w-faces that continue each other's wall surface, then extends, uses and
// checks them. collect_nb_faces picks a search by face kind, gathers candidates in one reused
// FaceList, and stores a compacted copy that the face owns as nb_fw and n_nb. The cut-face tests
// read the per-edge rows of Sedg_fw and Ntyp_fw, and matching between bricks goes by the geometry
// index in CV_geom. conserve_nb_faces makes the relation mutual after each round of filling.
// collect_diagonal_nb_faces and ref_faces_data_conservator start from finished lists, so
// collect_nb_faces has to run before them; bcf_checksum changes nothing and only reports.
const char kModule[] = "3d_msh_rfd_bcf";
const char kRule[] = "/-----------------------------------------------------------/\n";
// Indexed by the side one looks across: the four children of the refined brick over there that
// touch the shared side. Sides are numbered 2 * axis for the low end and 2 * axis + 1 for the high
// end, so side ^ 1 is the opposite one. Across side 0 the brick lies below along axis 0 and its
// upper children 1, 3, 5, 7 touch.
const int kTouchingChildren[6][4] = {{1, 3, 5, 7}, {0, 2, 4, 6}, {2, 3, 6, 7},
                                     {0, 1, 4, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}};

// The largest neighbour count a face stores (a signed byte).
constexpr int kMaxNeighbours = 127;

bool is_side_face(const FACE_W* f) { return f->is_fluid_boundary_side() || f->is_solid_boundary_side(); }
// The kinds left over after side, bb and u-shaped faces, the ones whose edge crossings are used to
// follow the wall from brick to brick.
bool is_cut_like(const FACE_W* f) { return !is_side_face(f) && !f->is_bb() && !f->is_u_shaped(); }

// Where a cut face crosses a brick side: the two crossed edges of the side
// and the crossing coordinate along each.
struct SSideCross {
  // Kept in the order of kSideEdges, which is what lets same_crossing compare two records index by
  // index.
  int edges[2];
  double pos[2];
};

// Crossing coordinate along an edge from the face's edge fraction and state.
double crossing_on_edge(const FACE_W* f, const double box[6], int edge) {
  const int a = kEdgeAxis[edge];
  const double lo = box[2 * a], hi = box[2 * a + 1];
  // Twelve entries per face, one per brick edge. The index is widened before the multiplication
  // because 12 * fid leaves the 32-bit range from fid 178956971 on.
  const double frac = Sedg_fw[12 * static_cast<int64_t>(f->fid) + edge];
  const int8_t state = Ntyp_fw[12 * static_cast<int64_t>(f->fid) + edge];
  // State 2 measures the fraction from the high end of the edge, any other state from the low end.
  // On an edge from 2.0 to 4.0 with fraction 0.25 the crossing is at 3.5 in state 2 and at 2.5
  // otherwise.
  return state == 2 ? hi - frac * (hi - lo) : lo + frac * (hi - lo);
}

// True when the cut face crosses exactly two edges of the side.
bool side_crossing(const FACE_W* f, int side, SSideCross* out) {
  // Ids at or beyond RefFacesData.count are not fs, ff or ss faces, so their rows are not read.
  if (Sedg_fw == nullptr || f->fid >= RefFacesData.count || f->is_bb()) return false;
  int n = 0;
  for (int e : kSideEdges[side]) {
    const double frac = Sedg_fw[12 * static_cast<int64_t>(f->fid) + e];
    // Only a fraction strictly between 0 and 1 is a crossing; a wall that just reaches a corner of
    // the edge does not count.
    if (frac <= 0.0 || frac >= 1.0) continue;
    // A third crossed edge makes the side ambiguous. The record may already be partly written by
    // then, so callers may use it only after a true result.
    if (n == 2) return false;
    out->edges[n++] = e;
  }
  if (n != 2) return false;
  double box[6];
  f->get_brick()->get_bounds(box);
  for (int k = 0; k < 2; ++k) out->pos[k] = crossing_on_edge(f, box, out->edges[k]);
  return true;
}

// Uses the same crossing test as side_crossing but accepts any number of crossings, so a caller
// can also admit sides with three or four crossed edges.
int count_crossed_edges(const FACE_W* f, int side) {
  if (Sedg_fw == nullptr || f->fid >= RefFacesData.count || f->is_bb()) return 0;
  int n = 0;
  for (int e : kSideEdges[side]) {
    const double frac = Sedg_fw[12 * static_cast<int64_t>(f->fid) + e];
    n += (frac > 0.0 && frac < 1.0) ? 1 : 0;
  }
  return n;
}

// ---- the work list ----
struct FaceList {
  // Owned by the list and released by its destructor; faces receive copies, never this pointer.
  FACE_W** m_data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  void Push(FACE_W* f) {
    if (count == capacity) {
      // Capacity runs 10, 20, 40 and so on. If the allocation fails, the new entry is dropped and
      // the list keeps its old pointer and capacity.
      const int32_t grown = capacity < 10 ? 10 : 2 * capacity;
      auto* data = static_cast<FACE_W**>(m_realloc(m_data, static_cast<uint32_t>(grown) * sizeof(FACE_W*),
                                                   mem__c_list__m_data));
      if (data == nullptr) return;
      m_data = data;
      capacity = grown;
    }
    m_data[count++] = f;
  }
  // Keeps the storage, so one list can serve a whole loop over the faces without allocating each
  // time.
  void Clear() { count = 0; }
  ~FaceList() { m_free(&m_data); }
};

// Replaces the face's neighbour array by `count` entries.
void store_neighbours(FACE_W* face, FACE_W* const* entries, int32_t count, int32_t tag) {
  // The old array goes before the new one is copied, so entries must not point into face->nb_fw.
  // Zeroing n_nb here means that a failed allocation below leaves a face with no neighbours rather
  // than a stale count.
  m_free(&face->nb_fw);
  face->n_nb = 0;
  if (count > kMaxNeighbours) {
    report_assertion(0, kModule, __LINE__, "Too many fw neighbours.");
    // Only the first 127 entries survive. Without the cap, 128 would turn into -128 in the signed
    // byte n_nb.
    count = kMaxNeighbours;
  }
  if (count <= 0) return;
  face->nb_fw = static_cast<FACE_W**>(m_malloc(static_cast<uint32_t>(count) * sizeof(FACE_W*), tag));
  if (face->nb_fw == nullptr) return;
  std::memcpy(face->nb_fw, entries, static_cast<size_t>(count) * sizeof(FACE_W*));
  face->n_nb = static_cast<int8_t>(count);
}

}  // namespace

// Keeps the first occurrence of each entry and the original order: A, B, A, null, C becomes A, B,
// C and returns 3. Since kept never exceeds i, packing in place cannot overwrite an entry not yet
// read. Slots past the returned count hold leftovers and must not be used.
int compact_face_list(FACE_W** list, int32_t count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == nullptr) continue;
    for (int32_t j = i + 1; j < count; ++j) {
      if (list[j] == list[i]) list[j] = nullptr;
    }
    list[kept++] = list[i];
  }
  return kept;
}

namespace {

// Compacts the work list in place but leaves list->count as it was, so the list has to be cleared
// before it is filled again. An empty list clears the face's neighbours and warns only when the
// face has no brick or its brick is in state 0 or 1 or below.
void set_fw_nb_list(FACE_W* face, FaceList* list) {
  if (list->count == 0) {
    const BRICK* b = face->get_brick();
    if (b == nullptr || b->state <= 1) report_warning(0, kModule, 1620, "W-face without nb.");
    m_free(&face->nb_fw);
    face->n_nb = 0;
    return;
  }
  const int32_t n = compact_face_list(list->m_data, list->count);
  store_neighbours(face, list->m_data, n, mem__3d_msh_rfd_bcf__fw_nb_fw);
}

// ---- cut faces ----
int32_t cv_geometry(const CV* cv) {
  // Returns -1 for a null cv, for a table that does not exist yet, or for a number outside the
  // fluid and solid cvs, so callers need no checks of their own.
  return (cv != nullptr && CV_geom != nullptr && cv->number >= 0 && cv->number < nCV_fluid + nCV_solid)
             ? CV_geom[cv->number]
             : -1;
}

// The continuations of a cut face in a brick across a side, matched by geometry.
int find_nb_across_side_simple(const FACE_W* face, int side, const BRICK* brick, FACE_W* out[2], bool check) {
  out[0] = out[1] = nullptr;
  const CV* mine[2] = {face->l_cv, face->r_cv};
  for (int k = 0; k < 2; ++k) {
    // The left and right cv of the face are followed separately, because the wall across the side
    // may continue in one face for both or in a different face for each.
    const int32_t g = cv_geometry(mine[k]);
    const CV* match = nullptr;
    for (int c = 0; c < brick->n_cv && brick->cv != nullptr; ++c) {
      if (cv_geometry(&brick->cv[c]) == g) match = &brick->cv[c];
    }
    for (int j = 0; match != nullptr && j < match->n_fw && out[k] == nullptr; ++j) {
      FACE_W* u = match->fw[j];
      if (u == nullptr || !is_cut_like(u)) continue;
      // The match has to sit on the same side of the found face as the original cv does of its
      // own, so the orientation of the wall is kept.
      if ((k == 0 ? u->l_cv : u->r_cv) == match) out[k] = u;
    }
    SSideCross cross;
    // The shared side is side for this brick and side ^ 1 for the other, for example 0 here and 1
    // there. A candidate that does not cross it on exactly two edges is dropped.
    if (check && out[k] != nullptr && !side_crossing(out[k], side ^ 1, &cross)) out[k] = nullptr;
  }
  if (out[0] == nullptr && out[1] == nullptr) return 0;
  // Packs the result so that callers can read the first n entries: the same face found twice
  // counts once, and a face found only through the right cv moves to out[0].
  if (out[0] == nullptr || out[0] == out[1]) {
    if (out[0] == nullptr) out[0] = out[1];
    out[1] = nullptr;
    return 1;
  }
  return out[1] == nullptr ? 1 : 2;
}

// Meaningful only for two faces of the same brick and side, since edge numbers are local to a
// brick. The tolerance is absolute, in the units of the brick bounds.
bool same_crossing(const SSideCross& a, const SSideCross& b) {
  return a.edges[0] == b.edges[0] && a.edges[1] == b.edges[1] && std::fabs(a.pos[0] - b.pos[0]) <= 1e-6 &&
         std::fabs(a.pos[1] - b.pos[1]) <= 1e-6;
}

void push_across(const FACE_W* face, int side, const BRICK* brick, FaceList* list) {
  FACE_W* found[2];
  const int n = find_nb_across_side_simple(face, side, brick, found, true);
  for (int k = 0; k < n; ++k) list->Push(found[k]);
}

// Works side by side: only a side that the face crosses on exactly two edges contributes
// neighbours. Sources are other cut faces of the same brick with the same crossing, matching faces
// across the side, and side faces lying on that side.
void collect_nb_cut_face(FACE_W* face, FaceList* list) {
  BRICK* brick = face->get_brick();
  list->Clear();
  // A run on an older file's mesh keeps no list for the cut faces of the
  // cells its record marks.
  if (stored_mesh_skips(brick)) {
    m_free(&face->nb_fw);
    face->n_nb = 0;
    return;
  }
  for (int n = 0; n < 6; ++n) {
    SSideCross mine;
    if (!side_crossing(face, n, &mine)) continue;
    for (int c = 0; c < brick->n_cv; ++c) {
      const CV& cv = brick->cv[c];
      for (int k = 0; k < cv.n_fw; ++k) {
        FACE_W* u = cv.fw[k];
        SSideCross theirs;
        if (u == nullptr || u == face || !is_cut_like(u)) continue;
        // The same face can be reached through more than one cv or side; set_fw_nb_list removes
        // the repeats at the end.
        if (side_crossing(u, n, &theirs) && same_crossing(mine, theirs)) list->Push(u);
      }
    }
    const BRICK* t = brick->get_neighbour_periodic(n);
    if (t != nullptr && !t->is_leaf()) {
      // A refined neighbour is searched one level down, in its four children that touch the shared
      // side.
      for (int c : kTouchingChildren[n]) push_across(face, n, &t->next[c], list);
    } else if (t != nullptr) {
      push_across(face, n, t, list);
    }
    // Where the wall meets a side that itself carries a w-face, that side face continues the
    // surface; only the face's own two cvs are searched.
    for (const CV* cv : {face->l_cv, face->r_cv}) {
      for (int k = 0; cv != nullptr && k < cv->n_fw; ++k) {
        if (cv->fw[k] != nullptr && is_side_face(cv->fw[k]) && cv->fw[k]->get_brick_side() == n) list->Push(cv->fw[k]);
      }
    }
  }
  set_fw_nb_list(face, list);
}

// ---- side faces ----
void collect_nb_side_face(FACE_W* face, FaceList* list) {
  // A side face borders a single cv, held on either side of it, so whichever pointer is set is
  // used.
  const CV* p = face->r_cv != nullptr ? face->r_cv : face->l_cv;
  const int a = face->get_brick_side();
  list->Clear();
  for (int k = 0; k < p->n_fw; ++k) {
    // Cut faces of the same cv that cross the side this face lies on meet it along their common
    // line.
    FACE_W* u = p->fw[k];
    SSideCross cross;
    if (u != nullptr && u != face && is_cut_like(u) && side_crossing(u, a, &cross)) list->Push(u);
  }
  for (int pos = 0; pos < 6; ++pos) {
    // Skips the face's own side and the opposite one: for side 3 both 2 and 3 give index 1,
    // leaving 0, 1, 4 and 5 to walk across.
    if (pos / 2 == a / 2) continue;
    // With no brick beyond, the surface turns the corner of the domain, and the continuation is
    // this cv's own side face on pos.
    if (p->brick->get_neighbour_periodic(pos) == nullptr) {
      for (int k = 0; k < p->n_fw; ++k) {
        if (p->fw[k] != nullptr && is_side_face(p->fw[k]) && p->fw[k]->get_brick_side() == pos) list->Push(p->fw[k]);
      }
    }
    // The a-faces of a cv are grouped by side, with side_start marking each range. Stepping
    // through them to the cv beyond finds the wall continuing in the same plane, on the same side
    // a.
    for (int k = p->side_start[pos]; k < p->side_start[pos + 1]; ++k) {
      const FACE_A* fa = p->fa[k];
      const CV* across = fa == nullptr ? nullptr : (fa->cv0 == p ? fa->cv1 : fa->cv0);
      for (int j = 0; across != nullptr && j < across->n_fw; ++j) {
        FACE_W* u = across->fw[j];
        if (u != nullptr && is_side_face(u) && u->get_brick_side() == a) list->Push(u);
      }
    }
  }
  set_fw_nb_list(face, list);
}

// ---- bb-faces ----
bool is_child_against(const BRICK* l, const BRICK* g, int side) {
  if (g->is_leaf()) return false;
  // The table is indexed by the side looked across, so the children of g lying at its own given
  // side are found under the opposite index: for side 0 that is row 1, children 0, 2, 4, 6.
  for (int c : kTouchingChildren[side ^ 1]) {
    if (&g->next[c] == l) return true;
  }
  return false;
}

void collect_nb_bb_face(FACE_W* face, FaceList* list) {
  CV* ref = face->l_cv;
  // The cv in the finer brick is the reference, because the face then spans a side of that brick;
  // at equal levels the left cv stays.
  if (face->r_cv != nullptr && (ref == nullptr || face->r_cv->brick->level > ref->brick->level)) ref = face->r_cv;
  m_free(&face->nb_fw);
  face->n_nb = 0;
  list->Clear();
  const int side = face->get_side_of_cv(ref);
  if (ref == nullptr || side < 0) return;
  for (int k = 0; k < ref->n_fw; ++k) {
    FACE_W* u = ref->fw[k];
    // More than one crossed edge means that the cut face really runs over this side instead of
    // only touching it.
    if (u != nullptr && u != face && is_cut_like(u) && count_crossed_edges(u, side) > 1) list->Push(u);
  }
  const BRICK* f = ref->brick->get_neighbour_periodic(side);
  report_assertion(f != nullptr, kModule, 1968, nullptr);
  // Stepping across the side and back gives g. If g is refined, its children along the side are
  // the bricks in which further bb-faces of the same wall are looked for.
  const BRICK* g = f != nullptr ? f->get_neighbour_periodic(side ^ 1) : nullptr;
  if (g != nullptr && !g->is_leaf()) {
    for (int h = 0; h < 6; ++h) {
      if (h / 2 == side / 2) continue;
      const BRICK* l = ref->brick->get_neighbour_periodic(h);
      // Accepts only a brick that is a child of g and lies against the same side.
      if (l == nullptr || !is_child_against(l, g, side)) continue;
      for (int c = 0; c < l->n_cv; ++c) {
        const CV* cv = &l->cv[c];
        // Only cvs of the same geometry continue this bb-face; others belong to a different region
        // of the brick.
        if (cv_geometry(cv) != cv_geometry(ref)) continue;
        for (int k = 0; k < cv->n_fw; ++k) {
          FACE_W* u = cv->fw[k];
          if (u != nullptr && u->is_bb() && u->get_side_of_cv(cv) == side) list->Push(u);
        }
      }
    }
  }
  set_fw_nb_list(face, list);
}

// ---- u-faces ----
double cv_open_sum(const CV* cv) {
  double sum = 0.0;
  for (int s = 0; s < 6; ++s) cv_side_area(cv, s, &sum);
  return sum;
}

bool has_a_face_to(const CV* cv, const CV* target) {
  for (int k = 0; k < cv->n_fa(); ++k) {
    if (cv->fa[k] != nullptr && (cv->fa[k]->cv0 == target || cv->fa[k]->cv1 == target)) return true;
  }
  return false;
}

void fill_u_face(FACE_W* face, FaceList* list) {
  // The search starts from the cv with the smaller open area; on a tie the left one is taken.
  const bool l_smaller = cv_open_sum(face->l_cv) <= cv_open_sum(face->r_cv);
  const CV* p = l_smaller ? face->l_cv : face->r_cv;
  const CV* q = l_smaller ? face->r_cv : face->l_cv;
  list->Clear();
  for (int k = 0; k < p->n_fa(); ++k) {
    const FACE_A* fa = p->fa[k];
    const CV* g = fa == nullptr ? nullptr : (fa->cv0 == p ? fa->cv1 : fa->cv0);
    for (int j = 0; g != nullptr && j < g->n_fw; ++j) {
      FACE_W* o = g->fw[j];
      if (o == nullptr || is_side_face(o) || o->is_bb()) continue;
      const CV* u = o->l_cv != g ? o->l_cv : o->r_cv;
      // The face separates p from q. Crossing an a-face from p leads to g, and a w-face between g
      // and u continues the same wall if u is in turn joined to q by an a-face.
      if (u != nullptr && has_a_face_to(u, q)) list->Push(o);
    }
  }
  set_fw_nb_list(face, list);
}

}  // namespace

// Returns how many lists were empty on entry, so in mode 1 the result does not tell how many were
// filled. Lists that already have entries are left alone.
int collect_nb_u_faces(int mode) {
  FaceList list;
  int32_t empty = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* face = &Fw_total[f];
    if (!face->is_u_shaped() || face->n_nb > 0) continue;
    ++empty;
    if (mode == 1 && face->l_cv != nullptr && face->r_cv != nullptr) fill_u_face(face, &list);
  }
  return empty;
}

// For each entry q in the list of p, adds p to q if it is missing. One pass is enough, since an
// added entry always answers one that already exists. A list that is full, or cannot grow, is left
// as it is. Returns the number of entries added.
int conserve_nb_faces() {
  mesh_printf("\tNB-faces conservator...\n");
  int32_t total = 0, bb = 0, u = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* p = &Fw_total[f];
    for (int k = 0; k < p->n_nb; ++k) {
      FACE_W* q = p->nb_fw[k];
      bool present = false;
      for (int j = 0; j < q->n_nb && !present; ++j) present = q->nb_fw[j] == p;
      if (present || q->n_nb >= kMaxNeighbours) continue;
      auto* grown = static_cast<FACE_W**>(m_realloc(q->nb_fw, static_cast<uint32_t>(q->n_nb + 1) * sizeof(FACE_W*),
                                                    mem__3d_msh_rfd_bcf__fw_nb_nb_fw));
      if (grown == nullptr) continue;
      grown[q->n_nb] = p;
      q->nb_fw = grown;
      ++q->n_nb;
      ++total;
      // The two counters look at opposite ends: bb counts the faces being added, u the faces that
      // receive them.
      bb += p->is_bb() ? 1 : 0;
      u += q->is_u_shaped() ? 1 : 0;
    }
  }
  mesh_printf("\t\tTotal occurances         %d\n", total);
  mesh_printf("\t\tFor bb-faces             %d\n", bb);
  mesh_printf("\t\tFor u-faces              %d\n", u);
  return total;
}

void collect_nb_faces() {
  mesh_printf("\tNB-faces collector...\n");
  FaceList list;
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* face = &Fw_total[f];
    // U-shaped faces wait until the other kinds are done and are then filled by
    // collect_nb_u_faces.
    if (face->is_u_shaped()) continue;
    if (face->is_bb()) {
      collect_nb_bb_face(face, &list);
    } else if (is_side_face(face)) {
      collect_nb_side_face(face, &list);
    } else {
      collect_nb_cut_face(face, &list);
    }
  }
  conserve_nb_faces();
  const int32_t empty = collect_nb_u_faces(0);
  if (empty > 0) {
    mesh_printf("\tNB u-faces conservator...\n");
    mesh_printf("\t\tU-faces without nb       %d\n", empty);
    collect_nb_u_faces(1);
    // The u-faces have just listed their neighbours; this second run makes those neighbours list
    // them back.
    conserve_nb_faces();
  }
  collect_nb_u_faces(0);
}

// ---- diagonal neighbours of real-wall faces ----
namespace {

// True when p and q touch across a plane normal to `axis` and overlap on the two other axes.
bool adjacent_along(const BRICK* p, const BRICK* q, int axis) {
  const int32_t pe = p->extent(), qe = q->extent();
  // Positions are integers, so touching is an exact test: a brick at 0 with extent 4 touches one
  // at 4. Nothing is wrapped here for periodic sides.
  if (p->position(axis) + pe != q->position(axis) && q->position(axis) + qe != p->position(axis)) return false;
  for (int b : {(axis + 1) % 3, (axis + 2) % 3}) {
    // The overlap must have positive length, so bricks that meet only along an edge or at a corner
    // are not adjacent.
    if (p->position(b) >= q->position(b) + qe || q->position(b) >= p->position(b) + pe) return false;
  }
  return true;
}

// At most one axis can fit for bricks that do not overlap, because touching along one axis rules
// out the overlap the other two would need. Gives -1 if none fits.
int adjacency_axis(const BRICK* p, const BRICK* q) {
  for (int a = 0; a < 3; ++a) {
    if (adjacent_along(p, q, a)) return a;
  }
  return -1;
}

bool visited(const std::vector<const BRICK*>& list, const BRICK* b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

// The axis of the walk from H: the one besides the adjacency axis j whose
// normal component is smaller ((j + 1) mod 3 on a tie).
int walk_axis(const FACE_W* face, int j) {
  const int a = (j + 1) % 3, b = (j + 2) % 3;
  // The smaller normal component marks the direction in which the wall extends: with j = 0 and
  // normal (0, 0.9, 0.1) the walk goes along axis 2.
  return std::fabs(face->normal[b]) < std::fabs(face->normal[a]) ? b : a;
}

}  // namespace

bool is_side_neighbour_brick(BRICK* const neighbours[6], const BRICK* brick) {
  for (int s = 0; s < 6; ++s) {
    const BRICK* n = neighbours[s];
    if (n == nullptr) continue;
    // A refined neighbour matches itself as well as its touching children; deeper levels are not
    // searched.
    if (n == brick) return true;
    if (n->is_leaf()) continue;
    for (int c : kTouchingChildren[s]) {
      if (&n->next[c] == brick) return true;
    }
  }
  return false;
}

// Takes two steps: from the face to a neighbour g in an adjacent brick h, then from g to a
// candidate whose brick touches h along a second axis. Candidates in this brick, in h or in a side
// neighbour are excluded, so only bricks met across an edge remain. The face itself is not
// changed.
int find_diagonal_nb(const FACE_W* face, std::vector<FACE_W*>* out) {
  const BRICK* b = face->get_brick();
  BRICK* neighbours[6];
  for (int s = 0; s < 6; ++s) neighbours[s] = b->get_neighbour_periodic(s);
  const bool side = is_side_face(face);
  const int h_axis = side ? face->get_brick_side() / 2 : -1;
  std::vector<const BRICK*> seen;
  out->clear();
  for (int k = 0; k < face->n_nb; ++k) {
    const FACE_W* g = face->nb_fw[k];
    if (!g->is_marked() || (side && !is_side_face(g))) continue;
    const BRICK* h = g->get_brick();
    if (visited(seen, h)) continue;
    const int j = adjacency_axis(h, b);
    // Gives up on h when it is the face's own brick or does not touch it directly, and, for a side
    // face, when it lies along the face's normal.
    if (j < 0 || j == h_axis) continue;
    // The three axes sum to 3, so this is the one left over: with normal axis 2 and first step
    // along 0 the second goes along 1.
    const int axis = side ? 3 - h_axis - j : walk_axis(face, j);
    for (int m = 0; m < g->n_nb; ++m) {
      FACE_W* candidate = g->nb_fw[m];
      if (candidate == face || candidate->is_u_shaped() || !candidate->is_marked()) continue;
      if (side && !is_side_face(candidate)) continue;
      const BRICK* n = candidate->get_brick();
      if (n == h || n == b || visited(seen, n) || is_side_neighbour_brick(neighbours, n)) continue;
      if (!adjacent_along(n, h, axis)) continue;
      out->push_back(candidate);
      // Remembering the brick lets each diagonal brick supply just the first fitting face.
      seen.push_back(n);
    }
    seen.push_back(h);
  }
  const int32_t kept = compact_face_list(out->data(), static_cast<int32_t>(out->size()));
  out->resize(static_cast<size_t>(kept));
  return kept;
}

void append_nb_faces(FACE_W* face, FACE_W* const* entries, int32_t count) {
  // Works on a copy because store_neighbours frees the face's array before it copies the new
  // entries. Existing neighbours stay first, in their order.
  std::vector<FACE_W*> merged(face->nb_fw, face->nb_fw + face->n_nb);
  for (int32_t i = 0; i < count; ++i) {
    if (std::find(merged.begin(), merged.end(), entries[i]) == merged.end()) merged.push_back(entries[i]);
  }
  if (static_cast<int32_t>(merged.size()) == face->n_nb) return;
  store_neighbours(face, merged.data(), static_cast<int32_t>(merged.size()), mem__3d_msh_rfd_bcf__fw_nb_nb_fw);
}

void collect_diagonal_nb_faces() {
  mesh_printf("\n%s", kRule);
  mesh_printf("Diagonal nb-faces collector...\n");
  mesh_printf("\t\tReal wall-faces number   %d\n", Face_frw.count);
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W* face = &Fw_total[f];
    const BRICK* b = face->get_brick();
    BRICK* neighbours[6];
    for (int s = 0; s < 6; ++s) neighbours[s] = b->get_neighbour_periodic(s);
    std::vector<FACE_W*> kept;
    for (int k = 0; k < face->n_nb; ++k) {
      const BRICK* nb = face->nb_fw[k]->get_brick();
      // Pruning runs over all w-faces, also when there are no real-wall faces at all.
      if (nb == b || is_side_neighbour_brick(neighbours, nb)) kept.push_back(face->nb_fw[k]);
    }
    if (static_cast<int>(kept.size()) != face->n_nb) {
      store_neighbours(face, kept.data(), static_cast<int32_t>(kept.size()), mem__3d_msh_rfd_bcf__fw_nb_fw);
    }
  }
  if (Face_frw.count <= 0) {
    mesh_printf("%s", kRule);
    return;
  }
  // All diagonals are found before any is stored. Appending during the search would let later
  // faces walk over entries just added, and the result would depend on face order.
  std::vector<std::vector<FACE_W*>> diagonal(static_cast<size_t>(Face_frw.count));
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const FACE_W* face = Face_frw.faces[i];
    if (!face->is_bb() && !face->is_u_shaped()) find_diagonal_nb(face, &diagonal[i]);
  }
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    if (!diagonal[i].empty()) {
      append_nb_faces(Face_frw.faces[i], diagonal[i].data(), static_cast<int32_t>(diagonal[i].size()));
    }
  }
  // The appended entries are one-way so far; this gives the diagonal faces their entry back.
  conserve_nb_faces();
  mesh_printf("%s", kRule);
}

// ---- reference faces of faces that received none ----
namespace {

bool passes_reference_faces(const FACE_W* nb) { return !nb->is_bb() && !is_side_face(nb); }

}  // namespace

// Fills a face without reference faces from those of its neighbours. Faces are handled in id order
// and in place, so one filled early can pass its entries on to a later neighbour.
void ref_faces_data_conservator() {
  mesh_printf("\tRef-faces data conservator...\n");
  const int32_t n_cut = fw_kind_count(FW_KIND_FS) + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS);
  for (int32_t f = 0; f < n_cut && f < RefFacesData.count; ++f) {
    FACE_W* face = &Fw_total[f];
    RefFaceData& rf = RefFacesData.items[f];
    if (rf.n > 0 || face->n_nb <= 0) continue;
    bool served = false;
    for (int k = 0; k < face->n_nb; ++k) {
      const FACE_W* nb = face->nb_fw[k];
      if (!passes_reference_faces(nb)) continue;
      served = true;
      if (nb->fid >= RefFacesData.count) continue;
      const RefFaceData& from = RefFacesData.items[nb->fid];
      for (int32_t i = 0; i < from.n; ++i) rf.Add(from.ind[i], from.ds[i]);
    }
    // Runs once, after the entries of all neighbours are in, with the area of the receiving face.
    if (served) rf.Normalize(face->area);
  }
}

// ---- the checksum ----
namespace {

// Every a-face must sit at its own index and join two cvs of the same phase, subdomain and
// geometry, with a valid axis and a positive area. The checks report numbers counted up from
// first_line, so 3832 covers 3832 to 3838.
double checksum_a_faces(const SFaceASet& set, int first_line) {
  double sum = 0.0;
  for (int32_t i = 0; i < set.count; ++i) {
    const FACE_A& f = set.faces[i];
    report_assertion(f.get_index() == i, kModule, first_line, nullptr);
    report_assertion(f.cv0->is_solid() == f.cv1->is_solid(), kModule, first_line + 1, nullptr);
    report_assertion(f.cv0->get_subdom_type() == f.cv1->get_subdom_type(), kModule, first_line + 2, nullptr);
    report_assertion(cv_geometry(f.cv0) >= 0, kModule, first_line + 3, nullptr);
    report_assertion(cv_geometry(f.cv0) == cv_geometry(f.cv1), kModule, first_line + 4, nullptr);
    const int axis = f.get_axis();
    report_assertion(axis >= 0 && axis <= 2, kModule, first_line + 5, nullptr);
    const double area = f.get_area();
    report_assertion(area > 0.0, kModule, first_line + 6, nullptr);
    sum += area;
  }
  return sum;
}

}  // namespace

void bcf_checksum() {
  mesh_printf("\n%s", kRule);
  mesh_printf("BCF CHECKSUM DATA:\n\n");
  const double fluid = checksum_a_faces(Fa_fluid, 3832);
  const double solid = checksum_a_faces(Fa_solid, 3846);
  double fw_area = 0.0;
  int32_t nb_sum = 0, without_nb = 0, without_rf = 0;
  for (int32_t j = 0; j < nFw_total; ++j) {
    const FACE_W& w = Fw_total[j];
    report_assertion(w.fid == j, kModule, 3862, nullptr);
    fw_area += w.area;
    nb_sum += w.n_nb;
    if (!w.is_type_d() && w.n_nb == 0) ++without_nb;
    if (w.l_cv != nullptr && w.r_cv != nullptr) {
      report_assertion(!is_side_face(&w), kModule, 3875, nullptr);
      report_assertion(cv_geometry(w.l_cv) >= 0, kModule, 3876, nullptr);
      // The counterpart of the a-face rule: a w-face with a cv on both sides must separate two
      // different geometries.
      report_assertion(cv_geometry(w.l_cv) != cv_geometry(w.r_cv), kModule, 3877, nullptr);
    }
    if (is_side_face(&w)) continue;
    if (j >= RefFacesData.count) {
      report_assertion(0, kModule, 3884, "RefFaceData == NULL");
    } else if (RefFacesData.items[j].n == 0 && !stored_mesh_skips(w.get_brick())) {
      ++without_rf;
    }
  }
  if (nFw_total > 0 && without_nb > 0) mesh_printf("WARNING! %d w-face(s) without fw-neigbours.\n", without_nb);
  if (nFw_total > 0 && without_rf > 0) mesh_printf("WARNING! %d w-face(s) without RefFacesData.\n", without_rf);
  mesh_printf("FACE_A Area Sum: G.Fluid          %.16f\n", fluid);
  mesh_printf("FACE_A Area Sum: G.Solid          %.16f\n", solid);
  mesh_printf("FACE_W Area Sum:                  %.16f\n", fw_area);
  mesh_printf("FACE_W Nb   Sum:                  %d\n", nb_sum);
  mesh_printf("%s\n", kRule);
}
