// The cv records laid out again in the cell order: every question the mesh
// answers through its pointers (a brick's cvs, the cv table, both sides of
// each a-face, the cells and owner of each w-face, a cv's face lists and
// values) answers as before, and the records lie one after another in the
// numbering walk's order. A mesh the repack cannot vouch for is left as it
// was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/cv_record_blocks.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_cv_repack.h"
#include "solver/core/flow/cv_geom_init.h"
#include "support/box_mesh.h"

namespace {

// A 3 x 2 x 2 box with base brick (1, 0, 0) refined: 19 leaves in the
// file's order (x fastest), which the octree walk does not follow. Every
// third leaf also holds a solid cv after its fluid one. Fluid a-faces join
// fluid cvs, solid a-faces solid ones (one keeps a single side), and a
// w-face joins each solid cv with its brick's fluid cv, which owns it. The
// numbers, ids and flags are the mesh's; the face lists and values are
// heap arrays of the cvs.
class RepackMesh {
 public:
  RepackMesh() {
    EXPECT_TRUE(testsupport::build_unit_box_mesh(3, 2, 2, 1));
    EXPECT_TRUE(testsupport::refine(testsupport::box_brick(1, 0, 0)));
    std::vector<BRICK*> leaves;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) leaves.push_back(b);
    nCV_fluid = static_cast<int32_t>(leaves.size());
    nCV_solid = 0;
    for (size_t i = 0; i < leaves.size(); i += 3) ++nCV_solid;
    EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(nCV_fluid + nCV_solid), &CV_arr, mem__3d_brick__CV_arr), 1);
    int32_t solid = nCV_fluid;
    for (size_t i = 0; i < leaves.size(); ++i) {
      BRICK* b = leaves[i];
      b->n_fluid = 1;
      b->n_cv = i % 3 == 0 ? 2 : 1;
      b->cv = static_cast<CV*>(m_calloc(static_cast<uint32_t>(b->n_cv), sizeof(CV), mem__3d_brick__brick_cv));
      for (int k = 0; k < b->n_cv; ++k) {
        CV& cv = b->cv[k];
        cv.number = k == 0 ? static_cast<int32_t>(i) : solid++;
        cv.id = 1000 + cv.number;
        cv.partial = k == 0 ? -1 : cv.number;
        cv.flags = k == 0 ? 0 : CV_SOLID;
        cv.brick = b;
        cv.subdomain = reinterpret_cast<SUBDOMAIN*>(&subdomain_);
        cv.U = static_cast<double*>(m_calloc(2, sizeof(double), mem__3d_brick__brick_cv));
        cv.U[0] = cv.number;
        CV_arr[cv.number] = &cv;
      }
    }
    MakeAFaces(&Fa_fluid, 0, nCV_fluid, 3);
    MakeAFaces(&Fa_solid, nCV_fluid, nCV_fluid + nCV_solid, 1);
    Fa_solid.faces[Fa_solid.count - 1].cv1 = nullptr;
    MakeWFaces();
    MakeFaceLists();
  }
  ~RepackMesh() {
    free_faces();
    free_CV_arr();
    testsupport::free_box_mesh();
    nCV_fluid = nCV_solid = 0;
  }
  RepackMesh(const RepackMesh&) = delete;
  RepackMesh& operator=(const RepackMesh&) = delete;

 private:
  // Faces from cv n to n + 1 and to n + stride within [first, end).
  static void MakeAFaces(SFaceASet* set, int32_t first, int32_t end, int32_t stride) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t n = first; n + 1 < end; ++n) {
      pairs.push_back({n, n + 1});
      if (n + stride < end && stride > 1) pairs.push_back({n, n + stride});
    }
    set->count = static_cast<int32_t>(pairs.size());
    set->faces = static_cast<FACE_A*>(m_calloc(static_cast<uint32_t>(pairs.size()), sizeof(FACE_A), mem__3d_brick__brick_cv));
    for (size_t f = 0; f < pairs.size(); ++f) {
      set->faces[f].cv0 = CV_arr[pairs[f].first];
      set->faces[f].cv1 = CV_arr[pairs[f].second];
    }
  }
  static void MakeWFaces() {
    nFw_total = nCV_solid + 1;
    Fw_total = static_cast<FACE_W*>(m_calloc(static_cast<uint32_t>(nFw_total), sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    for (int32_t s = 0; s < nCV_solid; ++s) {
      FACE_W& w = Fw_total[s];
      w.fid = s;
      w.r_cv = CV_arr[nCV_fluid + s];
      w.l_cv = &w.r_cv->brick->cv[0];
      w.owner = w.l_cv;
    }
    Fw_total[nCV_solid].fid = nCV_solid;  // a face without cells
  }
  static void MakeFaceLists() {
    std::map<const CV*, std::vector<FACE_A*>> fa;
    std::map<const CV*, std::vector<FACE_W*>> fw;
    for (SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
      for (int32_t f = 0; f < set->count; ++f) {
        for (const CV* cv : {set->faces[f].cv0, set->faces[f].cv1}) {
          if (cv != nullptr) fa[cv].push_back(&set->faces[f]);
        }
      }
    }
    for (int32_t f = 0; f < nFw_total; ++f) {
      if (Fw_total[f].l_cv != nullptr) fw[Fw_total[f].l_cv].push_back(&Fw_total[f]);
      if (Fw_total[f].r_cv != nullptr) fw[Fw_total[f].r_cv].push_back(&Fw_total[f]);
    }
    for (int32_t n = 0; n < nCV_fluid + nCV_solid; ++n) {
      CV* cv = CV_arr[n];
      const std::vector<FACE_A*>& a = fa[cv];
      const std::vector<FACE_W*>& w = fw[cv];
      cv->fa = static_cast<FACE_A**>(m_calloc(static_cast<uint32_t>(a.size()) + 1, sizeof(FACE_A*), mem__3d_brick__brick_cv));
      cv->fw = static_cast<FACE_W**>(m_calloc(static_cast<uint32_t>(w.size()) + 1, sizeof(FACE_W*), mem__3d_brick__brick_cv));
      std::copy(a.begin(), a.end(), cv->fa);
      std::copy(w.begin(), w.end(), cv->fw);
      for (int s = 1; s <= 6; ++s) cv->side_start[s] = static_cast<uint8_t>(a.size());
      cv->n_fw = static_cast<uint8_t>(w.size());
    }
  }

  int64_t subdomain_ = 0;
};

int32_t number_of(const CV* cv) { return cv == nullptr ? -1 : cv->number; }

// What the mesh answers through its cv pointers, by cv number and face
// index, with every cv's fields but its address.
std::string answers() {
  std::string out;
  auto add = [&out](const std::string& line) { out += line + "\n"; };
  for (int32_t n = 0; n < nCV_fluid + nCV_solid; ++n) {
    const CV* cv = CV_arr[n];
    const BRICK* b = cv->brick;
    add("cv " + std::to_string(n) + " number " + std::to_string(cv->number) + " id " + std::to_string(cv->id) +
        " partial " + std::to_string(cv->partial) + " flags " + std::to_string(cv->flags) + " place " +
        std::to_string(cv - b->cv) + " of " + std::to_string(b->n_cv) + " brick " +
        std::to_string(reinterpret_cast<uintptr_t>(b)) + " U " + std::to_string(cv->U[0]) + " sub " +
        std::to_string(reinterpret_cast<uintptr_t>(cv->subdomain)));
    for (int f = 0; f < cv->n_fa(); ++f) {
      add("  fa " + std::to_string(cv->fa[f] - (cv->is_solid() ? Fa_solid.faces : Fa_fluid.faces)));
    }
    for (int f = 0; f < cv->n_fw; ++f) add("  fw " + std::to_string(cv->fw[f]->fid));
  }
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    for (int32_t f = 0; f < set->count; ++f) {
      add("a " + std::to_string(number_of(set->faces[f].cv0)) + " " + std::to_string(number_of(set->faces[f].cv1)));
    }
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& w = Fw_total[f];
    add("w " + std::to_string(number_of(w.l_cv)) + " " + std::to_string(number_of(w.r_cv)) + " " +
        std::to_string(number_of(w.owner)));
  }
  return out;
}

std::vector<BRICK*> leaves_in_walk_order() {
  std::vector<BRICK*> leaves;
  std::function<void(BRICK*)> collect = [&](BRICK* b) {
    if (b->is_leaf()) {
      leaves.push_back(b);
      return;
    }
    for (int c = 0; c < 8; ++c) collect(&b->next[c]);
  };
  walk_base_grid_octree([&](BRICK* base, uint64_t) { collect(base); });
  return leaves;
}

// The records' addresses by cv number.
std::vector<const CV*> places() { return std::vector<const CV*>(CV_arr, CV_arr + nCV_fluid + nCV_solid); }

TEST(CvRepack, EveryQueryAnswersAsBeforeAndTheRecordsLieInTheWalkOrder) {
  RepackMesh mesh;
  const std::string before = answers();
  const std::vector<BRICK*> leaves = leaves_in_walk_order();
  // The file's order is not the walk's: the records do not follow it yet.
  bool in_order = true;
  for (size_t i = 1; i < leaves.size(); ++i) in_order = in_order && leaves[i]->cv == leaves[i - 1]->cv + leaves[i - 1]->n_cv;
  ASSERT_FALSE(in_order);

  ASSERT_TRUE(repack_cvs_in_cell_order());
  EXPECT_EQ(answers(), before);
  for (size_t i = 1; i < leaves.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(leaves[i]->cv, leaves[i - 1]->cv + leaves[i - 1]->n_cv);
  }
  for (int32_t n = 0; n < nCV_fluid + nCV_solid; ++n) EXPECT_TRUE(cv_record_blocks_own(CV_arr[n]));
  // Every pointer names the new record itself, not a freed copy that still reads alike.
  auto is_new = [](const CV* cv) { return cv == nullptr || (cv_record_blocks_own(cv) && CV_arr[cv->number] == cv); };
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    for (int32_t f = 0; f < set->count; ++f) EXPECT_TRUE(is_new(set->faces[f].cv0) && is_new(set->faces[f].cv1)) << f;
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    EXPECT_TRUE(is_new(Fw_total[f].l_cv) && is_new(Fw_total[f].r_cv) && is_new(Fw_total[f].owner)) << f;
  }
  // Records already in the block stay where they are.
  const std::vector<const CV*> placed = places();
  EXPECT_FALSE(repack_cvs_in_cell_order());
  EXPECT_EQ(places(), placed);
  EXPECT_EQ(answers(), before);
}

// What a damage case changes, to be put back before the mesh is freed.
struct SUndo {
  CV** table = CV_arr;
  CV* entry4 = CV_arr[4];
  CV* face2_high = Fa_fluid.faces[2].cv1;
  CV* owner0 = Fw_total[0].owner;
  int32_t solids = nCV_solid;
  int16_t leaf0_cvs = CV_arr[0]->brick->n_cv;
  void put_back() const {
    CV_arr = table;
    CV_arr[4] = entry4;
    Fa_fluid.faces[2].cv1 = face2_high;
    Fw_total[0].owner = owner0;
    nCV_solid = solids;
    CV_arr[0]->brick->n_cv = leaf0_cvs;
  }
};

TEST(CvRepack, AMeshItCannotVouchForIsLeftAsItWas) {
  struct SCase {
    const char* id;
    void (*damage)(CV* stray);
  };
  const SCase cases[] = {
      {"an a-face side outside the table", [](CV* stray) { Fa_fluid.faces[2].cv1 = stray; }},
      {"a w-face owner outside the table", [](CV* stray) { Fw_total[0].owner = stray; }},
      {"a table entry that is not the leaf's cv", [](CV* stray) { CV_arr[4] = stray; }},
      {"fewer numbered cvs than the leaves hold", [](CV*) { --nCV_solid; }},
      {"a leaf that holds fewer cvs than numbered", [](CV*) { CV_arr[0]->brick->n_cv = 1; }},
      {"no cv table", [](CV*) { CV_arr = nullptr; }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    RepackMesh mesh;
    ASSERT_EQ(CV_arr[0]->brick->n_cv, 2);
    const std::string before = answers();
    const std::vector<const CV*> placed = places();
    CV stray = *CV_arr[5];  // a copy: its number is in range, its address is not the table's
    const SUndo undo;
    c.damage(&stray);
    EXPECT_FALSE(repack_cvs_in_cell_order());
    undo.put_back();
    EXPECT_EQ(places(), placed);
    EXPECT_EQ(answers(), before);
  }
}

// A topology pass that gives a leaf a new number of cvs lets the old array
// go: one in the block is only forgotten (the block goes whole with the
// mesh), one on the heap is freed.
TEST(CvRepack, ACvArrayLetGoFromTheBlockIsOnlyForgotten) {
  RepackMesh mesh;
  ASSERT_TRUE(repack_cvs_in_cell_order());
  BRICK* leaf = CV_arr[7]->brick;
  CV* const records = leaf->cv;
  ASSERT_TRUE(cv_record_blocks_own(records));
  drop_brick_cv_array(leaf);
  EXPECT_EQ(leaf->cv, nullptr);
  EXPECT_TRUE(cv_record_blocks_own(records));
  leaf->cv = records;  // the mesh's release frees the cvs' lists as before
}

TEST(CvRepack, ABrickThatDropsItsRecordsAfterwardsGetsThemOnTheHeap) {
  RepackMesh mesh;
  ASSERT_TRUE(repack_cvs_in_cell_order());
  // As a refinement during the run does: the leaf's cvs go, new ones come
  // from the heap, and the mesh's release frees both kinds.
  BRICK* leaf = CV_arr[7]->brick;
  const int16_t n = leaf->n_cv;
  CV kept[2];
  std::memcpy(static_cast<void*>(kept), leaf->cv, sizeof(CV) * static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    kept[k].fa = nullptr;
    kept[k].fw = nullptr;
    kept[k].U = nullptr;
  }
  free_brick_cvs(leaf);
  EXPECT_EQ(leaf->cv, nullptr);
  leaf->cv = static_cast<CV*>(m_calloc(static_cast<uint32_t>(n), sizeof(CV), mem__3d_brick__brick_cv));
  std::memcpy(static_cast<void*>(leaf->cv), kept, sizeof(CV) * static_cast<size_t>(n));
  leaf->n_cv = n;
  leaf->n_fluid = 1;
  for (int k = 0; k < n; ++k) CV_arr[leaf->cv[k].number] = &leaf->cv[k];
  EXPECT_FALSE(cv_record_blocks_own(leaf->cv));
  EXPECT_TRUE(cv_record_blocks_own(CV_arr[0]->brick->cv));
}

}  // namespace
