// The multi-CV pass. See 3d_multi_cv.h.
#include "common/mesh/3d_multi_cv.h"

#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"

namespace {

// Reduces the per-geometry cut data of each leaf brick to one list of cut items and reports or
// frees that data. For every leaf, merge_brick compares consecutive copies, appends the items that
// differ, sets the index md->gi, frees the copies and then cleans the merged list. The order
// matters, because the comparisons read the copies' own lists. The totals of the pass travel
// through the scan argument, while the longest list length goes to the global MaxMrCount.
const char kModule[] = "3d_multi_cv";
const char kRule[] = "/-----------------------------------------------------------/\n";

// A difference of exactly the tolerance still counts as equal.
int sides_differing(const MFW& a, const MFW& b) {
  int n = 0;
  for (int s = 0; s < 6; ++s) n += std::fabs(a.side[s] - b.side[s]) > MULTI_CV_SIDE_TOL ? 1 : 0;
  return n;
}

const MFW* first_item(const MR_LIST* list) {
  return (list != nullptr && list->count > 0) ? &list->items[0] : nullptr;
}

struct SMergeCounts {
  int32_t closed = 0;
  int32_t removed = 0;
};

}  // namespace

// Only the first item of each list is compared. When just one copy has items, or neither has, the
// states decide: solid before a cut appends the cut, solid or cut before fluid sets md->gi to g,
// and fluid before a cut or solid only warns.
int multi_cv_merge_copy(BRICK* brick, const MR_LIST* previous, const MR_LIST* current,
                        int8_t previous_state, int8_t current_state, int32_t g) {
  const MFW* p = first_item(previous);
  const MFW* c = first_item(current);
  if (p != nullptr && c != nullptr) {
    // Up to one differing side still counts as the same surface, so nothing is appended.
    if (sides_differing(*p, *c) <= 1) return 0;
    return add_md_mr(brick, *c, current_state, g) ? 1 : -1;
  }
  if (p != nullptr) {
    if (current_state == BRICK_SOLID) report_warning(0, kModule, 147, nullptr);
    if (current_state == BRICK_FLUID && brick->md != nullptr) brick->md->gi = g;
    return 0;
  }
  if (c != nullptr) {
    if (previous_state == BRICK_SOLID) return add_md_mr(brick, *c, current_state, g) ? 1 : -1;
    if (previous_state == BRICK_FLUID) report_warning(0, kModule, 139, nullptr);
    return 0;
  }
  if (previous_state == BRICK_SOLID && current_state == BRICK_FLUID && brick->md != nullptr) brick->md->gi = g;
  if (previous_state == BRICK_FLUID && current_state == BRICK_SOLID) report_warning(0, kModule, 120, nullptr);
  return 0;
}

// Item 0 is the reference and is never altered or removed. Each later item is compared with its
// predecessor as already corrected, so a correction carries on down the list.
void multi_cv_clean_list(MR_LIST* list, int32_t* closed, int32_t* removed) {
  int32_t k = 1;
  while (list != nullptr && k < list->count) {
    MFW& item = list->items[k];
    const MFW& before = list->items[k - 1];
    for (int s = 0; s < 6; ++s) {
      const double d = item.side[s] - before.side[s];
      // A side may not fall below its predecessor: 0.3 after 0.5 gives d = -0.2 and is set to 0.5.
      // The counter counts sides, so one item can add up to six.
      if (d < -MULTI_CV_SIDE_TOL || d > 1.0 + MULTI_CV_SIDE_TOL) {
        item.side[s] = before.side[s];
        item.refresh = MFW_REFRESH_UNKNOWN;
        ++*closed;
      }
    }
    // This runs after the corrections, since they can make an item equal to its predecessor.
    if (sides_differing(item, before) <= 1) {
      // the item moved into position k is compared in its turn
      mr_remove(list, k);
      ++*removed;
      continue;
    }
    ++k;
  }
}

namespace {

// Frees the per-geometry copies other than copy 0, whose list is the brick's own.
void free_copies(MD* md) {
  for (int i = 0; i < md->cp_count && md->cp != nullptr; ++i) {
    MD_COPY& cp = md->cp[i];
    // Copies may share the brick's own list or ctd, so the pointers are compared first. A shared
    // list stays with the brick, and a shared ctd is freed once, below.
    if (cp.mr != md->mr) free_mr_list(&cp.mr);
    if (cp.ctd != md->ctd) free_ctd(cp.ctd);
  }
  free_ctd(md->ctd);
  md->ctd = nullptr;
  md_copies_give(&md->cp, md->cp_count);
  md->cp_count = 0;
}

// Merges the copies 1..c-1 into the brick's list (copy 0 is the brick's own data).
void merge_copies(BRICK* brick) {
  MD* md = brick->md;
  const int32_t c = md->cp_count;
  // Noted before any merging, so that the state can be set to irregular at the end.
  const bool bad = brick->state > BRICK_PARTIAL;
  // A brick that is fluid in its own state gets index 0 and none of its copies is merged.
  if (brick->state == BRICK_FLUID) {
    md->gi = 0;
    return;
  }
  md->gi = -1;
  if (brick->state > 0 && md->mr != nullptr && md->mr->count > 0) md->mr->items[0].state = brick->state;
  for (int32_t i = 1; i < c; ++i) {
    // Each copy is compared with the copy before it, not with the growing merged list. With c = 3
    // the pairs are brick and copy 1, then copy 1 and copy 2.
    const MR_LIST* prev = i == 1 ? md->mr : md->cp[i - 1].mr;
    const int8_t prev_state = i == 1 ? brick->state : md->cp[i - 1].state;
    multi_cv_merge_copy(brick, prev, md->cp[i].mr, prev_state, md->cp[i].state, i);
  }
  const int8_t last = md->cp[c - 1].state;
  // A solid or cut last copy overrides any index set in the loop; with c = 3 it gives 3.
  if (last == BRICK_SOLID || last > 0) md->gi = c;
  if (bad) brick->state = BRICK_IRREGULAR;
}

// A run on an older file's mesh merges by the two geometries its record
// names: copy 0 (the brick's own list) with the copy of the geometry before
// the second one, which then gives the brick its index when it holds a solid
// or cut part there. Without both geometries named, only the index of a
// solid or cut brick is set, as for a brick without copies.
void merge_stored_copies(BRICK* brick) {
  MD* md = brick->md;
  const int32_t s = StoredMesh.geometry[1];
  if (StoredMesh.geometry[0] < 0 || s < 0) {
    if (md->gi == 0 && (brick->state == BRICK_SOLID || brick->state > 0)) md->gi = 1;
    return;
  }
  const bool bad = brick->state > BRICK_PARTIAL;
  md->gi = brick->state == BRICK_FLUID ? 0 : -1;
  if (brick->state > 0 && md->mr != nullptr && md->mr->count > 0) md->mr->items[0].state = brick->state;
  // A second geometry of 2 merges copy 1 and can give index 2; a second geometry of 1 leads to
  // copy 0, the brick's own data, and merges nothing.
  const int32_t other = s - 1;
  if (other >= 1 && other < md->cp_count) {
    const MD_COPY& cp = md->cp[other];
    multi_cv_merge_copy(brick, md->mr, cp.mr, brick->state, cp.state, other);
    if (cp.state == BRICK_SOLID || cp.state > 0) md->gi = s;
  }
  if (bad) brick->state = BRICK_IRREGULAR;
}

int merge_brick(BRICK* brick, void* arg) {
  auto* counts = static_cast<SMergeCounts*>(arg);
  MD* md = brick->md;
  if (md == nullptr) return 1;
  if (md->cp_count > 0 && md->cp != nullptr && stored_mesh_run()) {
    merge_stored_copies(brick);
  } else if (md->cp_count > 0 && md->cp != nullptr) {
    merge_copies(brick);
  } else if (md->gi == 0 && (brick->state == BRICK_SOLID || brick->state > 0)) {
    md->gi = 1;
  }
  free_copies(md);
  multi_cv_clean_list(md->mr, &counts->closed, &counts->removed);
  if (md->mr != nullptr && md->mr->count > MaxMrCount) MaxMrCount = md->mr->count;
  return 1;
}

}  // namespace

void multi_cv_constructor() {
  SMergeCounts counts;
  // merge_brick only ever raises this maximum, so it has to start from zero for each pass.
  MaxMrCount = 0;
  mesh_printf("\n%s", kRule);
  mesh_printf("MULTI-CV Constructor...");
  scan_mesh(merge_brick, &counts, SCAN_LEAVES);
  mesh_printf("OK.\n");
  mesh_printf("Closed wrong Pt: %d.\n", counts.closed);
  mesh_printf("Removed identical faces: %d.\n", counts.removed);
  mesh_printf("%s\n", kRule);
}

namespace {

int tally_cv_counts(BRICK* brick, void* arg) {
  auto* tally = static_cast<std::vector<int32_t>*>(arg);
  const int n = brick->n_cv;
  if (n <= 0) return 1;
  // The count itself is the index, so a brick with 3 needs a tally of size 4.
  if (static_cast<size_t>(n) >= tally->size()) tally->resize(static_cast<size_t>(n) + 1, 0);
  ++(*tally)[n];
  return 1;
}

int release_lists(BRICK* brick, void* arg) {
  (void)arg;
  release_md_lists(brick);
  return 1;
}

}  // namespace

void count_bricks_by_cv() {
  std::vector<int32_t> tally;
  scan_mesh(tally_cv_counts, &tally, SCAN_LEAVES);
  // Entry 0 is skipped because bricks without a count are not tallied.
  for (size_t n = 1; n < tally.size(); ++n) {
    if (tally[n] > 0) mesh_printf("BRICKS: %d-CV                  %d\n", static_cast<int>(n), tally[n]);
  }
}

void release_md_lists(BRICK* brick) {
  if (brick->md == nullptr) return;
  brick->free_md();
}

void release_all_partial_data() { scan_mesh(release_lists, nullptr, SCAN_LEAVES); }
