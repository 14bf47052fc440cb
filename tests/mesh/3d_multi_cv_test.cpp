// The merge of per-geometry copies into one cut list and its cleaning.
#include "common/mesh/3d_multi_cv.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Checks how the cut lists held per geometry for one brick are merged into a single list, and how
// that list is then cleaned. Small helpers build items and lists with known side fractions. The
// first test drives one merge step for pairs of copies, the second cleans bare lists, and the last
// two run the whole constructor over copies hung on the brick's record, first plainly and then
// under a stored-mesh record. The log is read beside the lists, because some state pairs show
// themselves only by a warning.
MFW item(double side) {
  MFW m{};
  for (double& f : m.side) f = side;
  return m;
}

// Keys count up from 0 in the order of the items. The caller owns the list and either frees it
// with free_mr_list or hands it to a brick record.
MR_LIST* list_of(std::initializer_list<MFW> items) {
  auto* list = static_cast<MR_LIST*>(m_calloc(1, sizeof(MR_LIST), mem__3d_hd__md_mr));
  int32_t key = 0;
  for (const MFW& m : items) EXPECT_EQ(mr_add(list, m, 1, key++), 1);
  return list;
}

class MultiCv : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(1, 1, 1);
    brick_ = base_brick(0, 0, 0);
    // items() and the tests read through md without a check, so the record has to exist before any
    // of them runs.
    brick_->new_md();
  }
  int32_t items() const { return brick_->md->mr != nullptr ? brick_->md->mr->count : 0; }
  BRICK* brick_ = nullptr;
};

// An item is appended only when it differs on two sides or more: one_side departs from base on
// side 2 alone and is dropped, two_sides departs on sides 2 and 4 and is kept. The state pair
// decides the rows where a list is absent.
TEST_F(MultiCv, MergeDecisionTable) {
  const MFW base = item(0.5);
  const MFW within = item(0.50005);
  MFW one_side = item(0.5);
  one_side.side[2] = 0.7;
  MFW two_sides = one_side;
  two_sides.side[4] = 0.7;
  struct Case {
    const char* id;
    const MFW* previous;  // first item of the previous copy, or no list
    const MFW* current;
    int8_t p_state, c_state;
    int appended;
    int32_t gi;  // md gi afterwards (starts at 9)
    const char* warning_line;
  } cases[] = {
      {"all sides within 0.0001", &base, &within, 1, 1, 0, 9, nullptr},
      {"one side by 0.2", &base, &one_side, 1, 1, 0, 9, nullptr},
      {"two sides differ", &base, &two_sides, 1, 1, 1, 9, nullptr},
      {"cut then solid", &base, nullptr, 1, -1, 0, 9, "(147)"},
      {"cut then fluid", &base, nullptr, 1, 0, 0, 4, nullptr},
      {"solid then cut", nullptr, &one_side, -1, 1, 1, 9, nullptr},
      {"fluid then cut", nullptr, &one_side, 0, 1, 0, 9, "(139)"},
      {"solid then fluid", nullptr, nullptr, -1, 0, 0, 4, nullptr},
      {"fluid then solid", nullptr, nullptr, 0, -1, 0, 9, "(120)"},
      {"equal states", nullptr, nullptr, 0, 0, 0, 9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    meshtest::captured_log().clear();
    // A new record for each row keeps items appended by the row before out of the count.
    brick_->free_md();
    brick_->new_md();
    // 9 differs from the geometry index 4 passed to the merge, so an untouched gi (9) can be told
    // from one that was overwritten (4).
    brick_->md->gi = 9;
    MR_LIST* prev = c.previous != nullptr ? list_of({*c.previous}) : nullptr;
    MR_LIST* cur = c.current != nullptr ? list_of({*c.current}) : nullptr;
    EXPECT_EQ(multi_cv_merge_copy(brick_, prev, cur, c.p_state, c.c_state, 4), c.appended);
    EXPECT_EQ(items(), c.appended);
    if (c.appended) {
      EXPECT_EQ(brick_->md->mr->items[0].key, 4);
      EXPECT_EQ(brick_->md->mr->items[0].state, c.c_state);
    }
    EXPECT_EQ(brick_->md->gi, c.gi);
    // Rows that expect no message search for the bare word WARNING, so the one comparison below
    // also proves that they stayed silent.
    const bool warned = log().find(c.warning_line != nullptr ? c.warning_line : "WARNING") != std::string::npos;
    EXPECT_EQ(warned, c.warning_line != nullptr) << log();
    // The merge leaves both input lists with the caller, even when an item was taken from one of
    // them.
    free_mr_list(&prev);
    free_mr_list(&cur);
  }
}

// Each item is held against the earlier ones. In the third row side 0 falls from .6 to .4 and is
// raised back to .6, which counts as closed; sides 1 and 2 still differ by .3, so the item is no
// repeat and both stay.
TEST_F(MultiCv, CleaningClosesWrongPointsAndRemovesRepeats) {
  struct Case {
    const char* id;
    std::vector<std::vector<double>> sides;  // per item, 6 fractions
    int32_t left, closed, removed;
  } cases[] = {
      {"one side by 0.3 is a repeat", {{.2, .2, .2, .2, .2, .2}, {.5, .2, .2, .2, .2, .2}}, 1, 0, 1},
      {"two sides differ", {{.2, .2, .2, .2, .2, .2}, {.5, .5, .2, .2, .2, .2}}, 2, 0, 0},
      {"a drop is closed", {{.6, .2, .2, .2, .2, .2}, {.4, .5, .5, .2, .2, .2}}, 2, 1, 0},
      // after removing item 1 the item moved into its place repeats item 0 as well
      {"moved item compared again",
       {{.2, .2, .2, .2, .2, .2}, {.2, .2, .2, .2, .2, .2}, {.2, .2, .2, .2, .2, .3}}, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // This list lives on the stack, so mr_free at the end of the pass releases only what it holds.
    MR_LIST list{};
    for (const auto& s : c.sides) {
      MFW m{};
      for (int k = 0; k < 6; ++k) m.side[k] = s[k];
      ASSERT_EQ(mr_add(&list, m, 1, list.count), 1);
    }
    int32_t closed = 0, removed = 0;
    multi_cv_clean_list(&list, &closed, &removed);
    EXPECT_EQ(list.count, c.left);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(removed, c.removed);
    if (std::string(c.id) == "a drop is closed") {
      EXPECT_DOUBLE_EQ(list.items[1].side[0], 0.6);
    }
    mr_free(&list);
  }
}

TEST_F(MultiCv, ConstructorMergesCopiesAndFreesThem) {
  Geometries.pGeom[0].type = 1;
  MD* md = brick_->md;
  brick_->state = BRICK_PARTIAL;
  md->mr = list_of({item(0.3)});
  md->cp = md_copies_take(2);  // the constructor gives the array back to its pool
  md->cp_count = 2;
  // Copy 0 shares its list with the record itself, so the merged result is found in md->mr.
  md->cp[0] = {BRICK_PARTIAL, nullptr, md->mr};
  MFW second = item(0.3);
  // Two sides rise from 0.3 to 0.8: enough to count as a second cut, and with no drop to close. It
  // is appended under key 1, its copy's index, and gi becomes 2.
  second.side[0] = second.side[1] = 0.8;
  md->cp[1] = {BRICK_PARTIAL, nullptr, list_of({second})};
  multi_cv_constructor();
  EXPECT_EQ(md->cp, nullptr);
  EXPECT_EQ(md->cp_count, 0);
  ASSERT_EQ(md->mr->count, 2);
  EXPECT_EQ(md->mr->items[1].key, 1);
  EXPECT_EQ(md->gi, 2);
  EXPECT_NE(log().find("MULTI-CV Constructor..."), std::string::npos);
  EXPECT_NE(log().find("Removed identical faces: 0."), std::string::npos);
}

// A run on an older file's mesh merges by the geometries its record names:
// with both named, copy 0 is compared with the copy before the second
// geometry (here copy 1 of three, geometry 2), whose cut gives the brick
// that index; copy 2 is not merged. With the second one unnamed nothing is
// merged and the cut brick takes index 1.
TEST_F(MultiCv, AStoredMeshRunMergesTheRecordsGeometries) {
  Geometries.pGeom[0].type = 1;
  for (const int32_t second : {2, -1}) {
    SCOPED_TRACE(second);
    brick_->free_md();
    brick_->new_md();
    MD* md = brick_->md;
    brick_->state = BRICK_PARTIAL;
    md->mr = list_of({item(0.3)});
    md->cp = md_copies_take(3);
    md->cp_count = 3;
    md->cp[0] = {BRICK_PARTIAL, nullptr, md->mr};
    // The two later copies differ from copy 0 on separate pairs of sides, so side 0 at 0.8 in the
    // merged item shows that it came from copy 1 and not from copy 2.
    MFW one = item(0.3), two = item(0.3);
    one.side[0] = one.side[1] = 0.8;
    two.side[2] = two.side[3] = 0.1;
    md->cp[1] = {BRICK_PARTIAL, nullptr, list_of({one})};
    md->cp[2] = {BRICK_PARTIAL, nullptr, list_of({two})};
    run_mode_flag = 1;
    StoredMesh.release = 2005;
    StoredMesh.geometry[0] = 0;
    StoredMesh.geometry[1] = second;
    multi_cv_constructor();
    // The globals are put back before the first ASSERT, which would leave the test early and carry
    // them into the next one.
    run_mode_flag = 0;
    clear_stored_mesh();
    EXPECT_EQ(md->cp, nullptr);
    if (second == 2) {
      ASSERT_EQ(md->mr->count, 2);
      EXPECT_EQ(md->mr->items[1].side[0], 0.8);
      EXPECT_EQ(md->mr->items[1].key, 1);
      EXPECT_EQ(md->gi, 2);
    } else {
      EXPECT_EQ(md->mr->count, 1);
      EXPECT_EQ(md->gi, 1);
    }
  }
}

}  // namespace
