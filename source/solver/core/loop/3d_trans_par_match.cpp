// The new cells that the old tree alone cannot relate to old cells (a cut
// brick with several cells of one geometry): the cells of each such leaf
// are matched with those of its old brick or bricks by the anatomizer's
// cell matcher, and refined cells still open take the ancestor of a
// sibling they share a face with.
#include <algorithm>
#include <vector>

#include "common/anatomizer/ca_c_cvmatcher.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/mem_reserve.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/3d_trans_par.h"
#include "solver/core/loop/c_mesh_status.h"

// Relates the still undetermined cells of the new mesh to old cells and writes the answers into
// the adaptation status. MatchUndeterminedCells scans the leaves, and CCellMatching::Leaf sends
// each leaf with an open cell to the handler for its kind: refined, concatenated or same. The
// first two rely on the pairs found through the MatchCells pointer, while the third pairs cells by
// index. Only after the whole scan does FromSiblings spread known ancestors across faces. A cell
// that already has a kind is not related again, so the earliest answer stands.
CellMatchFn MatchCells = match_cells_with_anatomizer;

namespace {

const char kModule[] = "source/SOLVER/solver/3d_trans_par";
constexpr int kOutsideOldCellsLine = 263;

// What the matching counted, for the log.
struct SMatchCounts {
  // Counted after the matcher has had its turn; a value above zero is what starts FromSiblings.
  int32_t refined_open = 0;  // R
  int32_t by_neighbours = 0;  // N
  // Orphans are old cells, unlike the other cell counts here, which are about new cells.
  int32_t orphans = 0;        // O
  int32_t orphans_placed = 0;  // O'
  int32_t contradictions = 0;  // C
  int32_t failures = 0;        // F
};

// Without a geometry table every cell reports 0.
int32_t geometry_of(const CV* cv) { return CV_geom != nullptr ? CV_geom[cv->number] : 0; }

// A failed match may have left some pairs behind; they are dropped, so the callers see either a
// successful match or an empty list.
std::vector<SCellPair> matched(const BRICK* leaf, const SOldBrick& old) {
  std::vector<SCellPair> pairs;
  if (!MatchCells(leaf, old, &pairs)) pairs.clear();
  return pairs;
}

bool valid_new(const BRICK* leaf, int32_t i) { return i >= 0 && i < leaf->n_cv; }

// Siblings are the children of one parent: one array of eight.
bool siblings(const BRICK* a, const BRICK* b) {
  // Level 0 has no parent. The parent is looked up at a's position one level up, and b must lie in
  // its array of children. Since b may be a itself, two cells of the same brick pass as well.
  if (a->level != b->level || a->level < 1) return false;
  int32_t key[BRICK_KEY_SIZE];
  const int32_t pos[3] = {a->ix, a->iy, a->iz};
  position_to_key(a->level - 1, pos, key);
  const BRICK* parent = get_brick_by_key(key, a->level - 1);
  return parent != nullptr && parent->next != nullptr && b >= &parent->next[0] && b <= &parent->next[7];
}

}  // namespace

bool match_cells_with_anatomizer(const BRICK* leaf, const SOldBrick& old, std::vector<SCellPair>* pairs) {
  CCvMatcher matcher;
  const int32_t *at_old = nullptr, *in_leaf = nullptr;
  // The matcher cuts the brick at the given place anew and pairs its cells
  // (first) with those of the brick it is given (second).
  const int32_t n = matcher.Match(leaf, old.position, old.level, &at_old, &in_leaf);
  // The matcher's order is turned round here: its second array holds the new cell, its first the
  // old one. The old index counts cells of the brick as cut anew, so the callers check it against
  // the count that was really kept.
  for (int32_t i = 0; i < n; ++i) pairs->push_back({in_leaf[i], at_old[i]});
  return n > 0;
}

namespace {

class CCellMatching {
 public:
  explicit CCellMatching(CMeshAdaptStatus* st) : st_(*st) {}

  // The kind of the first open cell decides for the whole leaf. If the lookup leaves it
  // undetermined, no handler runs and the cells stay open.
  void Leaf(const BRICK* leaf) {
    const CV* open = FirstOpen(leaf);
    if (open == nullptr) return;
    int kind = CV_UNDETERMINED;
    st_.FindOldCell(open, &kind);
    if (kind == CV_REFINED) Refined(leaf);
    if (kind == CV_CONCATENATED) Concatenated(leaf);
    if (kind == CV_SAME) Same(leaf);
  }
  void FromSiblings();
  void Log() const;
  bool AnyRefinedOpen() const { return n_.refined_open > 0; }

 private:
  bool Open(const CV* cv) const { return st_.m_destiny[cv->number] == CV_UNDETERMINED; }
  const CV* FirstOpen(const BRICK* leaf) const {
    for (int i = 0; i < leaf->n_cv; ++i)
      if (Open(&leaf->cv[i])) return &leaf->cv[i];
    return nullptr;
  }
  // The meaning of `old` depends on the kind: for CV_CONCATENATED it is an index into
  // m_conc_cvids, otherwise the number of an old cell.
  void Relate(const CV* cv, int kind, int32_t old) {
    st_.m_destiny[cv->number] = static_cast<uint8_t>(kind);
    st_.m_anc_cvids[cv->number] = old;
  }
  void Refined(const BRICK* leaf);
  void Concatenated(const BRICK* leaf);
  void Same(const BRICK* leaf);

  CMeshAdaptStatus& st_;
  SMatchCounts n_;
};

void CCellMatching::Refined(const BRICK* leaf) {
  SOldBrick old;
  // Leaving here skips the count of open cells below, so this leaf adds to the failures and not to
  // refined_open.
  if (!st_.FindOldLeaf(leaf, &old)) {
    ++n_.failures;
    return;
  }
  for (const SCellPair& p : matched(leaf, old)) {
    if (p.old_cell < 0 || p.old_cell >= old.count || !valid_new(leaf, p.new_cell)) {
      slv_printf("ERROR: %s(%d)\n", kModule, kOutsideOldCellsLine);
      continue;
    }
    // Relate closes the cell, so when the matcher names a new cell twice the first valid pair
    // wins.
    if (Open(&leaf->cv[p.new_cell])) Relate(&leaf->cv[p.new_cell], CV_REFINED, old.cells[p.old_cell]);
  }
  for (int i = 0; i < leaf->n_cv; ++i) n_.refined_open += Open(&leaf->cv[i]) ? 1 : 0;
}

// Collects for each new cell the list of old cells that merged into it. If new cell 0 is paired
// with old cell 12 of one child and old cell 30 of another, received[0] becomes {12, 30}.
void CCellMatching::Concatenated(const BRICK* leaf) {
  SOldBrick kids[8];
  const int count = st_.ListOldChildren(leaf, kids);
  std::vector<std::vector<int32_t>> received(static_cast<size_t>(leaf->n_cv));
  for (int k = 0; k < count; ++k) {
    // Indexed by the old cell's place in its child brick; -1 marks an old cell that no pair named.
    std::vector<int32_t> partner(static_cast<size_t>(kids[k].count), -1);
    for (const SCellPair& p : matched(leaf, kids[k])) {
      if (p.old_cell < 0 || p.old_cell >= kids[k].count || !valid_new(leaf, p.new_cell)) {
        ++n_.failures;
        continue;
      }
      partner[static_cast<size_t>(p.old_cell)] = p.new_cell;
      received[static_cast<size_t>(p.new_cell)].push_back(kids[k].cells[p.old_cell]);
    }
    // An old cell without a partner follows a matched cell of its
    // connected group, when it has one.
    for (int32_t o = 0; o < kids[k].count; ++o) {
      if (partner[static_cast<size_t>(o)] >= 0) continue;
      ++n_.orphans;
      const SCellComponent* group = nullptr;
      if (st_.FindComponent(kids[k].number, kids[k].cells[o], &group) == 0) continue;
      for (int32_t m = 0; m < kids[k].count; ++m) {
        const bool in_group = std::find(group->cells.begin(), group->cells.end(), kids[k].cells[m]) != group->cells.end();
        // Placed orphans do not get a partner entry, so an orphan can follow only a cell that the
        // matcher itself paired.
        if (partner[static_cast<size_t>(m)] < 0 || !in_group) continue;
        received[static_cast<size_t>(partner[static_cast<size_t>(m)])].push_back(kids[k].cells[o]);
        ++n_.orphans_placed;
        // One matched member is enough; going on could add the same old cell to several lists or
        // twice to one.
        break;
      }
    }
  }
  for (int i = 0; i < leaf->n_cv; ++i) {
    const CV* cv = &leaf->cv[i];
    if (!Open(cv)) continue;
    if (received[static_cast<size_t>(i)].empty()) {
      ++n_.failures;
      continue;
    }
    // The size is read before the push, so it is the index that the new list is about to get.
    Relate(cv, CV_CONCATENATED, static_cast<int32_t>(st_.m_conc_cvids.size()));
    st_.m_conc_cvids.push_back(std::move(received[static_cast<size_t>(i)]));
  }
}

// Pairs cells by index, which holds only if both bricks have the same number of cells and the
// geometries agree at each index; a single difference rejects the whole leaf.
void CCellMatching::Same(const BRICK* leaf) {
  SOldBrick old;
  bool alike = st_.FindOldLeaf(leaf, &old) != 0 && old.count == leaf->n_cv;
  for (int i = 0; alike && i < leaf->n_cv; ++i) alike = st_.OldCellGeometry(old.cells[i]) == geometry_of(&leaf->cv[i]);
  if (!alike) {
    ++n_.failures;
    return;
  }
  for (int i = 0; i < leaf->n_cv; ++i) {
    const CV* cv = &leaf->cv[i];
    if (Open(cv))
      Relate(cv, CV_SAME, old.cells[i]);
    else if (st_.m_anc_cvids[cv->number] != old.cells[i])
      ++n_.contradictions;
  }
}

// Until a pass relates nothing more: an open cell takes the ancestor of
// the first sibling across one of its a-faces that has one.
void CCellMatching::FromSiblings() {
  // A cell related here can pass its ancestor on. With siblings 3, 4, 5 in a row and only 5
  // related, the first pass settles 4, the second settles 3 and the third changes nothing. Each
  // change closes a cell, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t c = 0; c < st_.m_destiny.size(); ++c) {
      const CV* cv = CV_arr[c];
      if (!Open(cv)) continue;
      for (int f = 0; f < cv->n_fa(); ++f) {
        const FACE_A* face = cv->fa[f];
        const CV* other = face->cv0 == cv ? face->cv1 : face->cv0;
        if (other == nullptr || !siblings(cv->brick, other->brick)) continue;
        const uint8_t d = st_.m_destiny[other->number];
        // A concatenated neighbour is no source, because its m_anc_cvids entry is a list index and
        // not an old cell.
        if (d != CV_SAME && d != CV_REFINED) continue;
        Relate(cv, CV_REFINED, st_.m_anc_cvids[other->number]);
        ++n_.by_neighbours;
        changed = true;
        break;
      }
    }
  }
}

void CCellMatching::Log() const {
  if (n_.refined_open != 0) {
    slv_printf("\t%d cv's is a result of refinement and can not be determined by ribs\n", n_.refined_open);
    slv_printf("\t\t(%d cv's successfully determined by neighbours)\n", n_.by_neighbours);
  }
  if (n_.orphans != 0) {
    slv_printf("\tChilds of %d concatenated ancestors cv's can not be determined by the ribs\n", n_.orphans);
    slv_printf("\t\t(%d childs of ancestor cv's successfully determined by ancestor neighbours)\n",
               n_.orphans_placed);
  }
  if (n_.contradictions != 0) slv_printf("\t%d contradictions detected\n", n_.contradictions);
  if (n_.failures != 0) slv_printf("\t%d tries to solve geomatry failed\n", n_.failures);
}

}  // namespace

// The matching runs only if a cell is open and the thin-wall slot is set; otherwise open cells
// stay undetermined. The heap reserve is called in either case.
void CMeshAdaptStatus::MatchUndeterminedCells() {
  const bool open = std::find(m_destiny.begin(), m_destiny.end(), CV_UNDETERMINED) != m_destiny.end();
  if (open && I_arr[i_slot::kThinWalls] != 0) {
    CCellMatching matching(this);
    scan_mesh(
        [](BRICK* b, void* m) {
          static_cast<CCellMatching*>(m)->Leaf(b);
          return 1;
        },
        &matching, SCAN_LEAVES);
    // Must follow the full scan, so that the matches of all leaves are there to be passed on.
    if (matching.AnyRefinedOpen()) matching.FromSiblings();
    matching.Log();
  }
  m_reserve_heap();
}
