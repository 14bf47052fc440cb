// The w-face connector: breadth-first groups over the neighbour lists,
// marks that persist across groups, and the guards on indexes.
#include "common/geometry/c_face_w_connector.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_hd.h"

namespace {

// Faces 0 - 1 - 2 - 0 (a triangle of neighbours), 1 - 3, face 4 alone whose
// neighbour 5 has type 1 (rejected), and 6 whose list names a face outside
// the indexes.
FACE_W faces[8];
FACE_W outside;
FACE_W* lists[8][3];

FACE_W* face_of(int32_t i) { return &faces[i]; }
bool accept_type_2(const FACE_W* f) { return f->type == 2; }
int32_t index_of(const FACE_W* f) { return f == &outside ? 99 : static_cast<int32_t>(f - faces); }

void link(int32_t a, std::vector<FACE_W*> nbs) {
  faces[a].n_nb = static_cast<int8_t>(nbs.size());
  for (size_t i = 0; i < nbs.size(); ++i) lists[a][i] = nbs[i];
  faces[a].nb_fw = lists[a];
}

class CFaceWConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) {
      faces[i] = FACE_W{};
      faces[i].fid = i;
      faces[i].type = 2;
    }
    outside = FACE_W{};
    outside.type = 2;
    faces[5].type = 1;
    link(0, {&faces[1], &faces[2]});
    link(1, {&faces[0], &faces[2], &faces[3]});
    link(2, {&faces[1], &faces[0]});
    link(3, {&faces[1]});
    link(4, {&faces[5]});
    link(6, {&outside});
    ASSERT_EQ(connector_.Init(8, face_of, accept_type_2, index_of), 1);
  }

  std::vector<int32_t> group(int32_t start) {
    std::vector<int32_t> order;
    if (connector_.Start(start) == 0) return order;
    int32_t i = -1;
    while (connector_.Current(&i) != 0) {
      order.push_back(i);
      connector_.Expand();
      connector_.Pop();
    }
    return order;
  }

  CFaceWConnector connector_;
};

TEST_F(CFaceWConnectorTest, GroupsAreVisitedBreadthFirstAndMarksPersist) {
  EXPECT_EQ(group(0), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(connector_.IsMarked(3));
  EXPECT_FALSE(connector_.IsMarked(4));
  EXPECT_EQ(group(4), (std::vector<int32_t>{4}));  // its neighbour is rejected
  // A start on a visited face runs, its visited neighbours stay out.
  EXPECT_EQ(group(1), (std::vector<int32_t>{1}));
  EXPECT_EQ(group(6), (std::vector<int32_t>{6}));  // an index outside 0..n-1 is skipped
}

TEST_F(CFaceWConnectorTest, ExpandAfterTheLastPopAddsNothing) {
  ASSERT_EQ(connector_.Start(4), 1);
  EXPECT_EQ(connector_.Expand(), 1);
  EXPECT_EQ(connector_.Pop(), 1);
  EXPECT_EQ(connector_.Expand(), 0);
  EXPECT_EQ(connector_.Pop(), 0);
  int32_t i = -1;
  EXPECT_EQ(connector_.Current(&i), 0);
}

TEST_F(CFaceWConnectorTest, StartOutOfRangeOrAfterResetFails) {
  EXPECT_EQ(connector_.Start(-1), 0);
  EXPECT_EQ(connector_.Start(8), 0);
  connector_.Reset();
  EXPECT_EQ(connector_.Start(0), 0);
  int32_t i = -1;
  EXPECT_EQ(connector_.Current(&i), 0);
  ASSERT_EQ(connector_.Init(8, face_of, accept_type_2, index_of), 1);
  EXPECT_EQ(group(2), (std::vector<int32_t>{2, 1, 0, 3}));
}

}  // namespace
