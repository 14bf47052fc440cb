// Neighbour a-face relations between bricks: the a-faces that two touching
// bricks hold on their shared side are paired edge part by edge part along
// the ribs of that side; each pair becomes an a-face of the collection when
// the two cvs have the same geometry, or a brick-side w-face when not. The
// domain-boundary sides are handed over here too. Runs in both passes of a
// collection of the topology builder (ca_tp_builder.cpp).
#include <algorithm>
#include <mutex>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/anatomizer/ca_c_edgepart.h"
#include "common/anatomizer/ca_tp_builder.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/properties/v_codes.h"
#include "common/properties/v_frame_utils.h"

namespace {

// Neighbour-byte markers of an a-face.
constexpr uint8_t kNoNeighbour = 251;
constexpr uint8_t kBoundary = 250;

// The edge of the side across (`side` xor 1) that lies on the same line as
// `edge` of `side`, seen from the neighbouring brick.
int matching_edge(int edge, int side) {
  const int other = side_across_edge(edge, side);
  for (int e : kAnatomSideEdges[side ^ 1]) {
    if (edge_in_side(e, other)) return e;
  }
  return -1;
}

int rib_slot(int edge, int side) { return kAnatomEdgeSides[edge][0] == side ? 0 : 1; }

// The a-face at part k of a rib in the slot of `side`.
uint8_t rib_face(const CBrickStruct* s, int edge, int side, int k) {
  return s->rib_fa_ind[edge][2 * k + rib_slot(edge, side)];
}

bool valid_face(const CBrickStruct* s, int fa) { return fa >= 0 && fa < s->n_a && s->mface_a[fa].cv < s->n_cv; }

// Makes `an` the thread's instance for the scope's life.
class CInstanceScope {
 public:
  explicit CInstanceScope(CBrickAnatomizer* an) : previous_(g_pAnatomizer) { g_pAnatomizer = an; }
  CInstanceScope(const CInstanceScope&) = delete;
  CInstanceScope& operator=(const CInstanceScope&) = delete;
  ~CInstanceScope() { g_pAnatomizer = previous_; }

 private:
  CBrickAnatomizer* previous_;
};

}  // namespace

// ---- the edge-part pair iterator ----
// Walks two ribs part by part; when their counts differ, the longer rib
// skips parts of another geometry than the shorter rib's part, within the
// count difference.
struct SRibPairIterator {
  const CBrickStruct* a;
  const CBrickStruct* b;
  int side_a, side_b, rib_a, rib_b;
  int32_t position = 0;
  int32_t running = 0;
  int32_t count_a, count_b;
  uint8_t mode;
  int32_t limit, allowance;

  SRibPairIterator(const CBrickStruct* sa, const CBrickStruct* sb, int side_a_in, int side_b_in, int rib_a_in,
                   int rib_b_in)
      : a(sa), b(sb), side_a(side_a_in), side_b(side_b_in), rib_a(rib_a_in), rib_b(rib_b_in),
        count_a(sa->rib_count[rib_a_in]), count_b(sb->rib_count[rib_b_in]) {
    mode = count_a == count_b ? 0 : (count_a < count_b ? 1 : 255);
    limit = std::min(count_a, count_b);
    allowance = count_a > count_b ? count_a - count_b : count_b - count_a;
  }

  bool Next(int* fa, int* fb, bool* unequal) {
    if (position >= limit) return false;
    const int k = position++;
    if (mode == 0) {
      *fa = rib_face(a, rib_a, side_a, k);
      *fb = rib_face(b, rib_b, side_b, k);
      *unequal = false;
      return true;
    }
    *unequal = true;
    const bool a_short = mode == 1;
    const CBrickStruct* shorter = a_short ? a : b;
    const CBrickStruct* longer = a_short ? b : a;
    const int rib_s = a_short ? rib_a : rib_b, rib_l = a_short ? rib_b : rib_a;
    const int side_s = a_short ? side_a : side_b, side_l = a_short ? side_b : side_a;
    const int fs = rib_face(shorter, rib_s, side_s, k);
    const int32_t g = valid_face(shorter, fs) ? shorter->mcv_geom_ind[shorter->mface_a[fs].cv] : -1;
    const int32_t count_l = a_short ? count_b : count_a;
    int32_t r = running, skipped = 0;
    while (r < count_l && skipped <= allowance) {
      const int fl = rib_face(longer, rib_l, side_l, r);
      if (valid_face(longer, fl) && longer->mcv_geom_ind[longer->mface_a[fl].cv] == g) break;
      ++r;
      ++skipped;
    }
    if (r >= count_l || skipped > allowance) {
      r = running;
    } else {
      allowance -= skipped;
    }
    const int fl = rib_face(longer, rib_l, side_l, r);
    running = r + 1;
    *fa = a_short ? fs : fl;
    *fb = a_short ? fl : fs;
    return true;
  }
};

// ---- pairing ----
void CTpBuilder::CollectNeighbourFaces() {
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) ClearNeighbourMarks(b);
  it.Restart();
  for (BRICK* p = it.NextLeaf(); p != nullptr; p = it.NextLeaf()) PairNeighbours(p);
}

void CTpBuilder::ClearNeighbourMarks(BRICK* b) {
  CBrickStruct* s = b->mb.structure();
  for (int i = 0; s != nullptr && i < s->n_a; ++i) s->mface_a[i].nb = kNoNeighbour;
}

// Every pair of touching sides is paired from one of its two bricks, and
// only that brick's pairing reads or writes the marks of the a-faces on
// those sides: leaves may pair on several threads at once.
void CTpBuilder::PairNeighbours(BRICK* p) {
  for (int side = 0; side < 6; ++side) {
    // A coarser neighbour pairs from its own side, with P among its children.
    BRICK* q = p->get_neighbour_periodic(side);
    if (q == nullptr) continue;
    if (!q->is_leaf()) {
      PairWithChildren(p, q, side);
    } else if (q->level == p->level && side % 2 == 1) {
      PairAcross(p, q, side);
    }
  }
}

void CTpBuilder::PairAcross(BRICK* p, BRICK* q, int side) {
  CBrickStruct* sp = p->mb.structure();
  CBrickStruct* sq = q->mb.structure();
  if (sp != nullptr && sq != nullptr) {
    for (int e : kAnatomSideEdges[side]) PairRibs(p, sp, e, q, sq, matching_edge(e, side), side, false, false);
  } else if (sp != nullptr) {
    PairCutWithWhole(p, q, side);
  } else if (sq != nullptr) {
    PairCutWithWhole(q, p, side ^ 1);
  } else {
    PairWhole(p, q, side, p);
  }
}

// Pairs two ribs on one line part by part; `from_end` walks both from their
// second corner (a child in the upper half of its parent's edge).
void CTpBuilder::PairRibs(BRICK* a, CBrickStruct* sa, int edge_a, BRICK* b, CBrickStruct* sb, int edge_b, int side,
                          bool from_end, bool child_against_parent) {
  if (edge_b < 0) return;
  if (!child_against_parent) {
    SRibPairIterator pairs(sa, sb, side, side ^ 1, edge_a, edge_b);
    int fa = 0, fb = 0;
    bool unequal = false;
    while (pairs.Next(&fa, &fb, &unequal)) {
      if (unequal && m_pass == 0) ++m_irregular[TP_NB_EDGE_PARTS];
      PairAFaces(a, sa, b, sb, fa, fb, side);
    }
    return;
  }
  // A child's rib against the parent-level brick's rib, from the shared end.
  const int ca = sa->rib_count[edge_a], cb = sb->rib_count[edge_b];
  if (cb < ca) ++m_irregular[TP_NB_EDGE_PARTS];
  const int n = std::min(ca, cb);
  for (int k = 0; k < n; ++k) {
    const int ka = from_end ? ca - 1 - k : k, kb = from_end ? cb - 1 - k : k;
    PairAFaces(a, sa, b, sb, rib_face(sa, edge_a, side, ka), rib_face(sb, edge_b, side ^ 1, kb), side);
  }
}

// The structures are passed apart from the bricks: a whole child anatomized
// on the fly pairs through a structure its brick does not hold.
void CTpBuilder::PairAFaces(BRICK* a, CBrickStruct* sa, BRICK* b, CBrickStruct* sb, int fa, int fb, int side) {
  if (!valid_face(sa, fa) || !valid_face(sb, fb)) return;
  MFACE_A& f = sa->mface_a[fa];
  MFACE_A& g = sb->mface_a[fb];
  if (f.nb != kNoNeighbour) return;
  f.nb = g.cv;
  g.nb = f.cv;
  const int32_t ga = sa->mcv_geom_ind[f.cv], gb = sb->mcv_geom_ind[g.cv];
  if (ga != gb && sa->touches_side_once(fa, side)) return;
  const bool a_owns = sa->has_no_neighbour_of_same_geometry(fa) || !sb->has_no_neighbour_of_same_geometry(fb);
  AddPair(&a->cv[f.cv], ga, &b->cv[g.cv], gb, side, f.area, f.crd, a_owns ? &a->cv[f.cv] : &b->cv[g.cv]);
}

void CTpBuilder::PairCutWithWhole(BRICK* cut, BRICK* whole, int side) {
  const CBrickStruct* s = cut->mb.structure();
  for (int e : kAnatomSideEdges[side]) {
    for (int k = 0; k < s->rib_count[e]; ++k) PairCutFaceWithWhole(cut, rib_face(s, e, side, k), whole, side);
  }
}

void CTpBuilder::PairCutFaceWithWhole(BRICK* cut, int fa, BRICK* whole, int side) {
  CBrickStruct* s = cut->mb.structure();
  if (!valid_face(s, fa) || s->mface_a[fa].nb != kNoNeighbour) return;
  MFACE_A& f = s->mface_a[fa];
  f.nb = 0;
  CV* own = &cut->cv[f.cv];
  AddPair(own, s->mcv_geom_ind[f.cv], &whole->cv[0], whole->mb.index(), side, f.area, f.crd, own);
}

// Two whole bricks: the side of `face_brick` (the smaller one) is the face.
void CTpBuilder::PairWhole(BRICK* a, BRICK* b, int side, const BRICK* face_brick) {
  double centre[3];
  face_brick->get_side_center(face_brick == a ? side : side ^ 1, centre);
  AddPair(&a->cv[0], a->mb.index(), &b->cv[0], b->mb.index(), side, face_brick->get_side_area(side / 2), centre,
          nullptr);
}

void CTpBuilder::AddPair(CV* cv_a, int32_t g_a, CV* cv_b, int32_t g_b, int side, double area, const double centre[3],
                         CV* owner) {
  if (g_a == g_b) {
    bcf_add_a_face(&m_bcf, m_pass, side, area, cv_a, cv_b, g_a);
  } else {
    bcf_add_brick_side_w_face(&m_bcf, m_pass, side, area, cv_a, cv_b, g_a, g_b, centre, owner);
  }
}

// P's side faces the four children of a refined brick of P's level. The
// children's a-faces that touch only the edges between the children find
// P's cv through their siblings afterwards.
void CTpBuilder::PairWithChildren(BRICK* p, BRICK* parent, int side) {
  const int axis = side / 2;
  const int facing = side % 2 == 0 ? 1 : 0;
  for (int c = 0; c < 8; ++c) {
    if (((c >> axis) & 1) == facing) PairChild(p, &parent->next[c], side);
  }
  if (p->mb.structure() == nullptr) return;
  for (int c = 0; c < 8; ++c) {
    if (((c >> axis) & 1) == facing && parent->next[c].mb.structure() != nullptr) PairInnerChildFaces(p, parent, c, side);
  }
}

namespace {

// The edge where two sides meet, -1 for sides that do not.
int edge_of_sides(int a, int b) {
  for (int e = 0; e < 12; ++e) {
    if (edge_in_side(e, a) && edge_in_side(e, b)) return e;
  }
  return -1;
}

// The side of child c that faces its sibling across `axis`.
int side_to_sibling(int c, int axis) { return 2 * axis + (((c >> axis) & 1) != 0 ? 0 : 1); }

}  // namespace

// A-face `fa` of child c on its touching side `ts`, met on the rib between
// c and a sibling: walks to the sibling across that rib, then across the
// other in-plane direction, and so on (at most three steps), until an
// a-face of the walk already knows its neighbour cv in P; 251 for none.
int32_t CTpBuilder::FindChildNeighbourCv(BRICK* parent, int c, int fa, int ts, int first_axis) {
  const int plane_axis = ts / 2;
  int axis = first_axis, cur = c, face = fa;
  for (int step = 0; step < 3; ++step) {
    const int m = cur ^ (1 << axis);
    const CBrickStruct* sc = parent->next[cur].mb.structure();
    const CBrickStruct* sm = parent->next[m].mb.structure();
    if (sm == nullptr) return kNoNeighbour;
    const int side_c = side_to_sibling(cur, axis);
    SRibPairIterator pairs(sc, sm, ts, ts, edge_of_sides(ts, side_c), edge_of_sides(ts, side_c ^ 1));
    int a = 0, b = 0, next = -1;
    bool unequal = false;
    while (next < 0 && pairs.Next(&a, &b, &unequal)) {
      if (a == face) next = b;
    }
    if (!valid_face(sm, next)) return kNoNeighbour;
    if (sm->mface_a[next].nb != kNoNeighbour) return sm->mface_a[next].nb;
    cur = m;
    face = next;
    axis = 3 - plane_axis - axis;  // the other in-plane axis
  }
  return kNoNeighbour;
}

void CTpBuilder::PairInnerChildFaces(BRICK* p, BRICK* parent, int c, int side) {
  BRICK* child = &parent->next[c];
  CBrickStruct* sl = child->mb.structure();
  const CBrickStruct* sp = p->mb.structure();
  const int ts = side ^ 1;
  for (int e : kAnatomSideEdges[ts]) {
    const int other = side_across_edge(e, ts);
    const int oa = other / 2;
    const int32_t child_at = child->position(oa) + (other % 2 == 1 ? child->extent() : 0);
    const int32_t p_at = p->position(oa) + (other % 2 == 1 ? p->extent() : 0);
    if (child_at == p_at) continue;  // an edge of P's side: paired already
    for (int k = 0; k < sl->rib_count[e]; ++k) {
      const int fa = rib_face(sl, e, ts, k);
      if (!valid_face(sl, fa) || sl->mface_a[fa].nb != kNoNeighbour) continue;
      const int32_t found = FindChildNeighbourCv(parent, c, fa, ts, oa);
      if (found >= sp->n_cv) continue;
      MFACE_A& f = sl->mface_a[fa];
      f.nb = static_cast<uint8_t>(found);
      CV* own = &child->cv[f.cv];
      AddPair(own, sl->mcv_geom_ind[f.cv], &p->cv[found], sp->mcv_geom_ind[found], ts, f.area, f.crd, own);
    }
  }
}

void CTpBuilder::PairChild(BRICK* p, BRICK* child, int side) {
  const CBrickStruct* sp = p->mb.structure();
  const CBrickStruct* sl = child->mb.structure();
  if (sl != nullptr && sp == nullptr) {
    PairCutWithWhole(child, p, side ^ 1);
  } else if (sl == nullptr && sp == nullptr) {
    PairWhole(p, child, side, child);
  } else if (sl != nullptr) {
    PairChildRibs(p, child, child->mb.structure(), side);
  } else {
    PairWholeChildWithCut(p, child, side);
  }
}

// Pairs the ribs of the child's touching side that lie on edges of P's side
// with P's ribs, from the end the two share. Returns the first such edge of
// the child's side, -1 when none. `sl` is the child's structure (null for
// none).
int CTpBuilder::PairChildRibs(BRICK* p, BRICK* child, CBrickStruct* sl, int side) {
  int first = -1;
  for (int e : kAnatomSideEdges[side ^ 1]) {
    const int other = side_across_edge(e, side ^ 1);
    const int oa = other / 2;
    const int32_t child_at = child->position(oa) + (other % 2 == 1 ? child->extent() : 0);
    const int32_t p_at = p->position(oa) + (other % 2 == 1 ? p->extent() : 0);
    if (child_at != p_at) continue;
    if (first < 0) first = e;
    const bool upper = child->position(edge_axis(e)) != p->position(edge_axis(e));
    if (sl != nullptr) PairRibs(child, sl, e, p, p->mb.structure(), matching_edge(e, side ^ 1), side ^ 1, upper, true);
  }
  return first;
}

// A whole child against a cut P: the child is anatomized on the fly, keeping
// its own geometry; when that still gives a structure, its ribs pair with
// P's. Otherwise P's a-face at the child's end of the first shared rib faces
// the child's whole side. The child's slot is left as it is (its
// neighbours may be paired on other threads meanwhile): the structure made
// on the fly pairs on its own.
void CTpBuilder::PairWholeChildWithCut(BRICK* p, BRICK* child, int side) {
  int32_t keep[2] = {1, child->mb.index()};
  SAnatomStat stat{};
  SBrickGeom on_the_fly;
  int first = -1;
  std::unique_lock<std::mutex> lead_hold;
  CBrickAnatomizer* an = FlyInstance(&lead_hold);
  if (an != nullptr) {
    // The anatomizer's modules reach the instance through the thread's
    // g_pAnatomizer.
    const CInstanceScope scope(an);
    an->AnatomizeAt(&child->ix, child->level, ANATOM_TOPOLOGY_OPTIONS, keep, &stat);
    an->MakeBrickStructure(&on_the_fly);
    m_fly_geometry = an->current_geometry;
  }
  if (on_the_fly.structure() != nullptr) {
    // The child keeps its single cv: every cv of the structure maps onto it.
    CBrickStruct* s = on_the_fly.structure();
    for (int i = 0; i < s->n_a; ++i) s->mface_a[i].cv = 0;
    PairChildRibs(p, child, s, side);
    brickstruct_release_slot(&on_the_fly, -2);
    return;
  }
  first = PairChildRibs(p, child, nullptr, side);
  const CBrickStruct* sp = p->mb.structure();
  const int ep = first >= 0 ? matching_edge(first, side ^ 1) : -1;
  if (ep < 0 || sp->rib_count[ep] == 0) return;
  const bool upper = child->position(edge_axis(first)) != p->position(edge_axis(first));
  const int fa = rib_face(sp, ep, side, upper ? sp->rib_count[ep] - 1 : 0);
  if (!valid_face(sp, fa)) return;
  MFACE_A& f = sp->mface_a[fa];
  f.nb = 0;
  double centre[3];
  child->get_side_center(side ^ 1, centre);
  AddPair(&p->cv[f.cv], sp->mcv_geom_ind[f.cv], &child->cv[0], child->mb.index(), side,
          child->get_side_area(side / 2), centre, nullptr);
}

// A whole brick gives one boundary face; a cut brick one per unpaired a-face
// on the side, whose neighbour byte then marks the boundary.
void CTpBuilder::CollectBoundarySide(BRICK* brick, int side) {
  CBrickStruct* s = brick->mb.structure();
  if (s == nullptr) {
    double centre[3];
    brick->get_side_center(side, centre);
    bcf_add_boundary_w_face(&m_bcf, m_pass, &brick->cv[0], side, brick->get_side_area(side / 2), centre);
    return;
  }
  for (int e : kAnatomSideEdges[side]) {
    for (int k = 0; k < s->rib_count[e]; ++k) {
      const int fa = rib_face(s, e, side, k);
      if (!valid_face(s, fa) || s->mface_a[fa].nb != kNoNeighbour) continue;
      MFACE_A& f = s->mface_a[fa];
      f.nb = kBoundary;
      bcf_add_boundary_w_face(&m_bcf, m_pass, &brick->cv[f.cv], side, f.area, f.crd);
    }
  }
}
