#include "solver/core/flow/c_cv_repack.h"

#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/cv_record_blocks.h"
#include "common/results/reader_blocks.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/cv_geom_init.h"

namespace {

void collect_leaves(BRICK* brick, std::vector<BRICK*>* leaves) {
  if (brick->is_leaf()) {
    leaves->push_back(brick);
    return;
  }
  for (int c = 0; c < 8; ++c) collect_leaves(&brick->next[c], leaves);
}

// The leaves in the order the numbering walk visits them.
std::vector<BRICK*> leaves_in_cell_order() {
  std::vector<BRICK*> leaves;
  walk_base_grid_octree([&leaves](BRICK* base, uint64_t) { collect_leaves(base, &leaves); });
  return leaves;
}

// A null pointer, or a cv the cv table holds under its number.
bool in_table(const CV* cv, int64_t total) {
  return cv == nullptr || (cv->number >= 0 && cv->number < total && CV_arr[cv->number] == cv);
}

// Whether the leaves hold exactly the `total` cvs of the table, each once.
bool leaves_hold_the_table(const std::vector<BRICK*>& leaves, int64_t total) {
  int64_t held = 0;
  for (const BRICK* b : leaves) {
    if (b->n_cv < 0 || (b->n_cv > 0 && b->cv == nullptr) || cv_record_blocks_own(b->cv)) return false;
    for (int k = 0; k < b->n_cv; ++k) {
      if (b->cv[k].number < 0 || !in_table(&b->cv[k], total)) return false;
    }
    held += b->n_cv;
  }
  return held == total;
}

bool a_faces_in_table(const SFaceASet& set, int64_t total) {
  for (int32_t i = 0; i < set.count; ++i) {
    if (!in_table(set.faces[i].cv0, total) || !in_table(set.faces[i].cv1, total)) return false;
  }
  return true;
}

bool w_faces_in_table(int64_t total) {
  for (int32_t i = 0; i < nFw_total && Fw_total != nullptr; ++i) {
    const FACE_W& f = Fw_total[i];
    if (!in_table(f.l_cv, total) || !in_table(f.r_cv, total) || !in_table(f.owner, total)) return false;
  }
  return true;
}

// The record's new place, read through its (old) number; the old records
// stay readable until every pointer is rewritten.
CV* moved(CV* cv) { return cv == nullptr ? nullptr : CV_arr[cv->number]; }

void rewrite_a_faces(SFaceASet* set) {
  for (int32_t i = 0; i < set->count; ++i) {
    FACE_A& f = set->faces[i];
    f.cv0 = moved(f.cv0);
    f.cv1 = moved(f.cv1);
  }
}

void rewrite_w_faces() {
  for (int32_t i = 0; i < nFw_total && Fw_total != nullptr; ++i) {
    FACE_W& f = Fw_total[i];
    f.l_cv = moved(f.l_cv);
    f.r_cv = moved(f.r_cv);
    f.owner = moved(f.owner);
  }
}

}  // namespace

bool repack_cvs_in_cell_order() {
  const int64_t total = static_cast<int64_t>(nCV_fluid) + nCV_solid;
  if (CV_arr == nullptr || BaseBricks == nullptr || total <= 0) return false;
  const std::vector<BRICK*> leaves = leaves_in_cell_order();
  if (!leaves_hold_the_table(leaves, total) || !a_faces_in_table(Fa_fluid, total) ||
      !a_faces_in_table(Fa_solid, total) || !w_faces_in_table(total)) {
    return false;
  }
  CV* block = take_cv_records(static_cast<size_t>(total));
  if (block == nullptr) return false;
  std::vector<CV*> old(leaves.size());
  CV* next = block;
  for (size_t i = 0; i < leaves.size(); ++i) {
    BRICK* b = leaves[i];
    if (b->n_cv == 0) continue;
    old[i] = b->cv;
    std::memcpy(static_cast<void*>(next), b->cv, static_cast<size_t>(b->n_cv) * sizeof(CV));
    for (int k = 0; k < b->n_cv; ++k) CV_arr[next[k].number] = &next[k];
    b->cv = next;
    next += b->n_cv;
  }
  // CV_arr now names the new records; the faces still point to the old.
  rewrite_a_faces(&Fa_fluid);
  rewrite_a_faces(&Fa_solid);
  rewrite_w_faces();
  for (CV*& records : old) {
    if (records != nullptr && !MeshLoadBlocks.Owns(records)) m_free(&records);
  }
  note_mesh_change();
  return true;
}
