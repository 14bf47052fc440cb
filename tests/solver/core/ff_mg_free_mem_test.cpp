// Release of the triangulated geometry set: shared buffers go with their
// last reference, borrowed ones never, and a second clear finds nothing.
#include "solver/core/ff_mg_free_mem.h"

#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"

namespace {

class TriBodySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemTrackingSwitch.store(1);
    before_ = Count_mem;
  }
  void TearDown() override {
    set_.Clear();
    MemTrackingSwitch.store(0);
  }
  // An item with filled leading arrays, values and two lists.
  static void fill(CTriBodyItem& item) {
    for (CTriBodyData& part : item.part) {
      ASSERT_TRUE(part.a0.Alloc(3, mem__c_triangulated_geometries__buff_v));
      ASSERT_TRUE(part.b0.Alloc(2, mem__c_triangulated_geometries__buff_v));
    }
    ASSERT_TRUE(item.values.Alloc(4, mem__c_triangulated_geometries__buff_v));
    ASSERT_TRUE(item.lists.Alloc(2, mem__c_triangulated_geometries__buff_v));
    for (int32_t i = 0; i < 2; ++i) {
      item.lists[i].Init();
      ASSERT_TRUE(item.lists[i].Alloc(5, mem__c_triangulated_geometries__buff_v));
    }
  }
  CTriBodySet set_;
  uint32_t before_ = 0;
};

TEST_F(TriBodySetTest, ClearFreesEverythingAndTwiceIsHarmless) {
  set_.items = new CTriBodyItem[2];
  fill(set_.items[0]);
  fill(set_.items[1]);
  ASSERT_TRUE(set_.blocks.Alloc(3, mem__c_triangulated_geometries__buff_v));
  set_.blocks[0] = m_malloc(64, mem__c_triangulated_geometries__buff_v);
  set_.blocks[1] = nullptr;
  set_.blocks[2] = m_malloc(8, mem__c_triangulated_geometries__buff_v);
  ASSERT_TRUE(set_.arrays[2].Alloc(7, mem__c_triangulated_geometries__buff_v));
  ASSERT_TRUE(set_.last.Alloc(1, mem__c_triangulated_geometries__buff_v));
  set_.Clear();
  EXPECT_EQ(set_.items, nullptr);
  EXPECT_EQ(set_.blocks.data, nullptr);
  EXPECT_EQ(Count_mem, before_);
  set_.Clear();
  EXPECT_EQ(Count_mem, before_);
}

// Two items sharing their value buffer and list array: the first release
// leaves the shared buffers to the second.
TEST_F(TriBodySetTest, SharedBuffersGoWithTheLastReference) {
  set_.items = new CTriBodyItem[2];
  fill(set_.items[0]);
  set_.items[1].values.Share(set_.items[0].values);
  set_.items[1].lists.Share(set_.items[0].lists);
  double* values = set_.items[0].values.data;
  set_.items[0].~CTriBodyItem();
  new (&set_.items[0]) CTriBodyItem();
  EXPECT_EQ(set_.items[1].values.data, values);
  EXPECT_EQ(set_.items[1].values.Counter(), 1);
  EXPECT_EQ(set_.items[1].lists[1].Counter(), 1);  // the lists survived
  set_.Clear();
  EXPECT_EQ(Count_mem, before_);
}

TEST_F(TriBodySetTest, BorrowedAndSpentHandlesAreLeftAlone) {
  double local[4] = {};
  CRefArray<double> borrowed;
  borrowed.data = local;
  borrowed.count = 3;
  borrowed.Release();
  EXPECT_EQ(borrowed.data, local);
  CRefArray<double> spent;
  ASSERT_TRUE(spent.Alloc(2, mem__c_triangulated_geometries__buff_v));
  spent.SetCounter(0);
  double* data = spent.data;
  spent.Release();
  EXPECT_EQ(spent.data, data);
  spent.SetCounter(1);
  spent.Release();
  EXPECT_EQ(spent.data, nullptr);
  borrowed.Init();
}

}  // namespace
