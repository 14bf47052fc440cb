/*
 * Keeps a flat copy of the octree and its cells, so that a brick or cell of a later mesh can be
 * related to old leaves, old cells and groups of connected cells. An id_brick entry is a leaf
 * number when it is not negative, otherwise ~slot of the first of eight children on the next
 * level. Build must run before the queries; those on the tree turn a brick's position into a key
 * and follow it with Descend, which fails while m_valid is false. Pointers the queries give out
 * lead into the snapshot's own vectors and last until FreeStatus, which Build also calls.
 */
#include "solver/core/loop/c_mesh_status.h"

#include <algorithm>
#include <deque>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"

CMeshAdaptStatus MeshAdaptStatus;

namespace {

const char kModule[] = "source/SOLVER/solver/c_mesh_status";
// Matches both the eight id_brick vectors and the eight key entries per axis, so depths run from 0
// to 7.
constexpr int kLevels = 8;

// The key holds axis a from index 8 * a on, with the base brick index first. With nBase = {4, 3,
// 2}, base brick (1, 2, 1) gives 1 + 4 * (2 + 3 * 1) = 21; a position outside the base grid gives
// -1.
int32_t base_index(const int32_t key[BRICK_KEY_SIZE]) {
  for (int a = 0; a < 3; ++a)
    if (key[8 * a] < 0 || key[8 * a] >= nBase[a]) return -1;
  return key[0] + nBase[0] * (key[8] + nBase[1] * key[16]);
}

// Which of the eight children the key enters at `depth`, x lowest: bits x = 1, y = 0, z = 1 give 1
// + 4 = 5. Depth 0 holds base indices rather than bits, so callers start at 1.
int octant(const int32_t key[BRICK_KEY_SIZE], int depth) {
  return key[depth] + 2 * key[8 + depth] + 4 * key[16 + depth];
}

void brick_key(const BRICK* brick, int level, int32_t key[BRICK_KEY_SIZE]) {
  const int32_t pos[3] = {brick->ix, brick->iy, brick->iz};
  position_to_key(level, pos, key);
}

// Without a geometry table every cell has index 0, which agrees with the zeros Build stores in
// that case.
int32_t geometry_of(const CV* cv) { return CV_geom != nullptr ? CV_geom[cv->number] : 0; }

void log_error(int line) { slv_printf("ERROR: %s(%d)\n", kModule, line); }

// Depth-first over the tree below a brick; `fn`(brick, depth) for every brick.
template <class Fn>
void walk_tree(BRICK* brick, int depth, Fn& fn) {
  // The parent is visited before its children, and children go in octant order; the leaf order of
  // the snapshot rests on this.
  fn(brick, depth);
  if (brick->next == nullptr) return;
  for (int c = 0; c < 8; ++c) walk_tree(&brick->next[c], depth + 1, fn);
}

template <class Fn>
void walk_base_bricks(Fn fn) {
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i) fn(base_brick(i, j, k));
}

// A cluster is a parent whose eight children are all leaves with a nonzero refinement count; one
// child that is split further rules it out.
bool is_cluster(const BRICK* brick) {
  if (brick->next == nullptr) return false;
  for (int c = 0; c < 8; ++c)
    if (brick->next[c].next != nullptr || brick->next[c].refinements == 0) return false;
  return true;
}

}  // namespace

void CMeshAdaptStatus::Free() {
  FreeStatus();
  FreeTransfer();
}

void CMeshAdaptStatus::FreeStatus() {
  for (auto& level : id_brick) level.clear();
  cvs_first.clear();
  cvs_ids.clear();
  m_CV_geom.clear();
  m_brick_cluster.clear();
  m_n_clusters_subdoms.clear();
  m_clusters_subdoms.clear();
  m_nOldBricks = 0;
  m_valid = false;
}

// Leaves arrive in number order; a leaf out of that order fails the build.
bool CMeshAdaptStatus::LeafCells(const BRICK* brick, int32_t number) {
  // cvs_first has one entry more than the leaves recorded so far, so its size less one is the
  // number expected next. After leaves with 3 and 1 cells it is {0, 3, 4}, and only leaf 2 is
  // accepted.
  if (number != static_cast<int32_t>(cvs_first.size()) - 1 || number >= m_nOldBricks) return false;
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) cvs_ids.push_back(brick->cv[i].number);
  cvs_first.push_back(static_cast<int32_t>(cvs_ids.size()));
  return true;
}

void CMeshAdaptStatus::Build() {
  FreeStatus();
  // The leaves must be numbered first: BuildTree stores and range-checks brick->cell against this
  // count, and LeafCells expects the same numbers.
  m_nOldBricks = renumber_bricks();
  if (!BuildTree()) {
    FreeStatus();
    slv_printf("%s(%d): the old mesh could not be recorded: its cells get averaged or initial values\n", kModule,
               __LINE__);
    return;
  }
  // The leading 0 lets leaf b span cvs_first[b] to cvs_first[b + 1] with no special case for the
  // first leaf.
  cvs_first.assign(1, 0);
  cvs_first.reserve(static_cast<size_t>(m_nOldBricks) + 1);
  bool in_order = true;
  walk_base_bricks([this, &in_order](BRICK* base) {
    auto fill = [this, &in_order](BRICK* b, int) {
      if (b->next == nullptr && in_order) in_order = LeafCells(b, b->cell);
    };
    walk_tree(base, 0, fill);
  });
  if (!in_order) {
    FreeStatus();
    log_error(__LINE__);
    return;
  }
  const int32_t cells = nCV_fluid + nCV_solid;
  m_CV_geom.assign(static_cast<size_t>(std::max(cells, 0)), 0);
  if (CV_geom != nullptr) std::copy(CV_geom, CV_geom + cells, m_CV_geom.begin());
  BuildClusters();
  // Set last, so a build that returned early leaves a snapshot that Descend refuses.
  m_valid = true;
}

bool CMeshAdaptStatus::BuildTree() {
  // The first pass sizes the levels: the base grid fills level 0, and each parent adds eight
  // entries to the level below it.
  size_t counted[kLevels] = {static_cast<size_t>(base_brick_count())};
  walk_base_bricks([&counted](BRICK* base) {
    auto count = [&counted](BRICK* b, int depth) {
      if (b->next != nullptr && depth + 1 < kLevels) counted[depth + 1] += 8;
    };
    walk_tree(base, 0, count);
  });
  for (int d = 0; d < kLevels; ++d) id_brick[d].assign(counted[d], 0);
  size_t next_free[kLevels] = {};
  bool ok = true;
  // Fills the entry of `brick` at (depth, slot) and, for a parent, its
  // children's entries; running past the counted size stops the build.
  auto fill = [&](auto& self, BRICK* brick, int depth, size_t slot) -> void {
    if (!ok) return;
    if (brick->next == nullptr) {
      // Later code indexes m_brick_cluster and cvs_first by this number without checking it again,
      // so a leaf outside the range fails the whole build.
      if (brick->cell < 0 || brick->cell >= m_nOldBricks) ok = false, log_error(__LINE__);
      id_brick[depth][slot] = brick->cell;
      return;
    }
    if (depth + 1 >= kLevels || next_free[depth + 1] + 8 > id_brick[depth + 1].size()) {
      ok = false;
      log_error(__LINE__);
      return;
    }
    // The block of eight is claimed before the recursion, so parents deeper in the walk can't be
    // given the same slots.
    const size_t s = next_free[depth + 1];
    next_free[depth + 1] += 8;
    // The complement keeps slot 0 apart from leaf 0: slot 0 is stored as -1 and slot 8 as -9.
    id_brick[depth][slot] = ~static_cast<int32_t>(s);
    for (int o = 0; o < 8; ++o) self(self, &brick->next[o], depth + 1, s + o);
  };
  // The slot formula is the one in base_index, so a key finds the base brick's entry directly.
  for (int32_t k = 0; k < nBase[2]; ++k)
    for (int32_t j = 0; j < nBase[1]; ++j)
      for (int32_t i = 0; i < nBase[0]; ++i)
        fill(fill, base_brick(i, j, k), 0, static_cast<size_t>(i + nBase[0] * (j + nBase[1] * k)));
  return ok;
}

void CMeshAdaptStatus::BuildClusters() {
  m_brick_cluster.assign(static_cast<size_t>(m_nOldBricks), -1);
  std::vector<std::vector<BRICK*>> clusters;
  walk_base_bricks([this, &clusters](BRICK* base) {
    auto find = [this, &clusters](BRICK* b, int) {
      if (!is_cluster(b)) return;
      std::vector<BRICK*> children;
      for (int c = 0; c < 8; ++c) {
        children.push_back(&b->next[c]);
        m_brick_cluster[b->next[c].cell] = static_cast<int32_t>(clusters.size());
      }
      clusters.push_back(std::move(children));
    };
    walk_tree(base, 0, find);
  });
  m_n_clusters_subdoms.assign(clusters.size(), 0);
  m_clusters_subdoms.assign(clusters.size(), {});
  // With the thin-wall setting off, no groups are grown. Clearing m_brick_cluster makes
  // FindComponent return 0 for any brick, while ClusterCount still gives the number of clusters.
  if (clusters.empty() || I_arr[i_slot::kThinWalls] == 0) {
    m_brick_cluster.clear();
    return;
  }
  for (size_t c = 0; c < clusters.size(); ++c) GrowComponents(static_cast<int32_t>(c), clusters[c]);
}

// The groups of the cluster's cells that a-faces connect inside the
// cluster's box; groups of one cell are not kept.
void CMeshAdaptStatus::GrowComponents(int32_t cluster, const std::vector<BRICK*>& children) {
  // Children come in octant order, so the first has the lowest position on each axis and the last
  // the highest; the two bound the box for `inside`.
  const BRICK* lo = children.front();
  const BRICK* hi = children.back();
  auto inside = [lo, hi](const BRICK* b) {
    for (int a = 0; a < 3; ++a)
      if (b->position(a) < lo->position(a) || b->position(a) > hi->position(a)) return false;
    return true;
  };
  std::vector<CV*> members;
  for (BRICK* b : children)
    for (int i = 0; i < b->n_cv && b->cv != nullptr; ++i) members.push_back(&b->cv[i]);
  std::vector<const CV*> marked;
  auto is_marked = [&marked](const CV* cv) { return std::find(marked.begin(), marked.end(), cv) != marked.end(); };
  for (CV* seed : members) {
    if (is_marked(seed)) continue;
    SCellComponent component;
    std::deque<const CV*> queue{seed};
    // Cells are marked when queued, not when taken out, so a cell reached through several faces
    // enters the group once.
    marked.push_back(seed);
    while (!queue.empty()) {
      const CV* cv = queue.front();
      queue.pop_front();
      component.cells.push_back(cv->number);
      for (int f = 0; f < cv->n_fa() && cv->fa != nullptr; ++f) {
        const FACE_A* face = cv->fa[f];
        const CV* other = face->cv0 == cv ? face->cv1 : face->cv0;
        if (other == nullptr || is_marked(other) || other->brick == nullptr || !inside(other->brick)) continue;
        // The search should meet only the cluster's own cells; marking more than there are members
        // means the mesh links disagree, and the cluster is given up with its count left at 0.
        if (marked.size() > members.size()) {
          log_error(__LINE__);
          return;
        }
        marked.push_back(other);
        queue.push_back(other);
      }
    }
    // A cell with no connected neighbour in the box is dropped here, so FindComponent returns 0
    // for it.
    if (component.cells.size() > 1) m_clusters_subdoms[cluster].push_back(std::move(component));
  }
  m_n_clusters_subdoms[cluster] = static_cast<int32_t>(m_clusters_subdoms[cluster].size());
}

// Follows the key down until it meets a leaf or reaches max_depth. An entry still negative at the
// end means the old mesh was split further there. `error_line` is only the number printed in the
// log.
CMeshAdaptStatus::SDescent CMeshAdaptStatus::Descend(const int32_t key[BRICK_KEY_SIZE], int max_depth,
                                                     int error_line) const {
  SDescent at;
  const int32_t base = base_index(key);
  if (!m_valid || base < 0 || static_cast<size_t>(base) >= id_brick[0].size()) {
    at.failed = true;
    return at;
  }
  at.entry = id_brick[0][base];
  while (at.entry < 0 && at.depth < max_depth) {
    if (at.depth + 1 >= kLevels || id_brick[at.depth + 1].empty()) {
      log_error(error_line);
      at.failed = true;
      return at;
    }
    // An entry of -9 and octant 5 lead to slot 8 + 5 = 13 of the next level.
    const size_t slot = static_cast<size_t>(~at.entry) + octant(key, at.depth + 1);
    at.entry = id_brick[at.depth + 1][slot];
    ++at.depth;
  }
  return at;
}

// Counts the leaf's cells with the given geometry index. `found` receives the last match, so it
// identifies a cell only when the result is 1.
int32_t CMeshAdaptStatus::GeometryMatches(int32_t leaf, int32_t geometry, int32_t* found) const {
  int32_t matches = 0;
  const int32_t* cells = CellsOf(leaf);
  for (int32_t i = 0; i < CellCount(leaf); ++i) {
    const int32_t old = cells[i];
    if (old < 0 || static_cast<size_t>(old) >= m_CV_geom.size() || m_CV_geom[old] != geometry) continue;
    ++matches;
    if (found != nullptr) *found = old;
  }
  return matches;
}

int32_t CMeshAdaptStatus::FindOldCell(const CV* cv, int* kind) const {
  *kind = CV_UNDETERMINED;
  const BRICK* brick = cv->brick;
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, brick->level, key);
  const SDescent at = Descend(key, brick->level, 496);
  if (at.failed) return -1;
  // Still a parent at the new brick's own level: several old bricks lie below, so no single old
  // cell can be named.
  if (at.entry < 0) {
    *kind = CV_CONCATENATED;
    return -1;
  }
  *kind = at.depth < brick->level ? CV_REFINED : CV_SAME;
  int32_t old = -1;
  // The kind stands even when -1 is returned: a leaf with no cell of this geometry, or with two,
  // gives no unique ancestor.
  return GeometryMatches(at.entry, geometry_of(cv), &old) == 1 ? old : -1;
}

// The first slot of the old bricks below a concatenated cell's brick, or
// -1 when the cell is not one that the old mesh can account for.
int32_t CMeshAdaptStatus::ConcatenatedSlot(const CV* cv, int32_t* geometry) const {
  const BRICK* brick = cv->brick;
  *geometry = geometry_of(cv);
  int32_t same = 0;
  // The count includes the cell itself, so 1 means that no other cell of the new brick shares its
  // geometry index. With 2 or more, the old cells couldn't be divided between them.
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) same += geometry_of(&brick->cv[i]) == *geometry;
  const int L = brick->level;
  if (same != 1 || L + 1 >= kLevels || id_brick[L + 1].empty()) return -1;
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, L, key);
  const SDescent at = Descend(key, L, 496);
  if (at.failed || at.entry >= 0 || at.depth != L) return -1;
  return ~at.entry;
}

template <class Fn>
void CMeshAdaptStatus::WalkOldLeaves(int depth, int32_t slot, Fn fn) const {
  for (int o = 0; o < 8; ++o) {
    // Leaves are passed on at any depth, so old bricks several levels finer than the new one are
    // reached too.
    const int32_t entry = id_brick[depth][static_cast<size_t>(slot) + o];
    if (entry >= 0)
      fn(entry);
    else if (depth + 1 < kLevels && !id_brick[depth + 1].empty())
      WalkOldLeaves(depth + 1, ~entry, fn);
  }
}

int32_t CMeshAdaptStatus::CountOldLeaves(const CV* cv) const {
  int32_t geometry = 0;
  const int32_t slot = ConcatenatedSlot(cv, &geometry);
  if (slot < 0) return 0;
  int32_t count = 0;
  // A leaf with no match or several adds nothing, so this counts leaves with an unambiguous cell,
  // not matching cells.
  WalkOldLeaves(cv->brick->level + 1, slot,
                [&](int32_t leaf) { count += GeometryMatches(leaf, geometry, nullptr) == 1 ? 1 : 0; });
  return count;
}

bool CMeshAdaptStatus::CollectOldCells(const CV* cv, int32_t* out, int32_t capacity) const {
  int32_t geometry = 0;
  const int32_t slot = ConcatenatedSlot(cv, &geometry);
  // Nothing to collect counts as success, with `out` left untouched.
  if (slot < 0) return true;
  int32_t written = 0;
  bool fits = true;
  WalkOldLeaves(cv->brick->level + 1, slot, [&](int32_t leaf) {
    const int32_t* cells = CellsOf(leaf);
    for (int32_t i = 0; i < CellCount(leaf); ++i) {
      const int32_t old = cells[i];
      // Takes every match of a leaf, unlike CountOldLeaves: a leaf with two matches adds 0 there
      // but two cells here. A negative number turns into a huge size_t and fails the bounds test.
      if (static_cast<size_t>(old) >= m_CV_geom.size() || m_CV_geom[old] != geometry) continue;
      // Once full, nothing more is written, and `out` keeps the first `capacity` cells.
      if (written >= capacity) fits = false;
      if (fits) out[written++] = old;
    }
  });
  return fits;
}

int CMeshAdaptStatus::FindOldLeaf(const BRICK* brick, SOldBrick* out) const {
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, brick->level, key);
  const SDescent at = Descend(key, brick->level, 705);
  if (at.failed || at.entry < 0) return 0;
  // Uses the depth where the descent ended, so the position and level are those of the old leaf,
  // which may be larger than the new brick.
  key_to_position(at.depth, key, out->position);
  out->level = at.depth;
  out->cells = CellsOf(at.entry);
  out->count = CellCount(at.entry);
  out->number = at.entry;
  return 1;
}

int CMeshAdaptStatus::ListOldChildren(const BRICK* brick, SOldBrick out[8]) const {
  const int L = brick->level;
  if (L + 1 >= kLevels || id_brick[L + 1].empty()) return 0;
  int32_t key[BRICK_KEY_SIZE];
  brick_key(brick, L, key);
  const SDescent at = Descend(key, L, 705);
  if (at.failed || at.entry >= 0 || at.depth != L) return 0;
  for (int o = 0; o < 8; ++o) {
    const int32_t entry = id_brick[L + 1][static_cast<size_t>(~at.entry) + o];
    // Only children that are leaves can be listed. A deeper split ends the list, and the entries
    // before it stay valid: a parent at o = 3 returns 3.
    if (entry < 0) {
      slv_printf("ERROR: bricks were concatenated more than 1 level %s(%d)\n", kModule, 785);
      return o;
    }
    // Writes octant o back as one bit per axis, the reverse of `octant`: o = 5 gives x = 1, y = 0,
    // z = 1.
    key[L + 1] = o & 1;
    key[8 + L + 1] = (o >> 1) & 1;
    key[16 + L + 1] = (o >> 2) & 1;
    key_to_position(L + 1, key, out[o].position);
    out[o].level = L + 1;
    out[o].cells = CellsOf(entry);
    out[o].count = CellCount(entry);
    out[o].number = entry;
  }
  return 8;
}

int32_t CMeshAdaptStatus::FindComponent(int32_t old_brick, int32_t old_cell, const SCellComponent** out) const {
  // Also covers the cleared table, where no brick has a cluster.
  if (old_brick < 0 || static_cast<size_t>(old_brick) >= m_brick_cluster.size()) return 0;
  const int32_t cluster = m_brick_cluster[old_brick];
  if (cluster < 0) return 0;
  for (const SCellComponent& component : m_clusters_subdoms[cluster]) {
    // The groups of a cluster share no cell, so the first one that holds old_cell is the only one.
    // `out` is set only on a hit.
    if (std::find(component.cells.begin(), component.cells.end(), old_cell) == component.cells.end()) continue;
    *out = &component;
    return static_cast<int32_t>(component.cells.size());
  }
  return 0;
}
