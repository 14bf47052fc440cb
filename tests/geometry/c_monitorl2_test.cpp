/*
 * Exercises how CMonitorL2Data records share their buffers through a counter when one is assigned
 * to another. Assignment makes both records point at the same data and raises the count, while
 * each destructor gives up one share and the last one frees everything. The fixture fills a record
 * with allocations of several kinds, then watches two totals: items destroyed and the tracked
 * memory count, which must come back to its starting value.
 */
#include "common/geometry/c_monitorl2.h"

#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

int g_items_destroyed = 0;
struct CountedItem : CMonitorL2Item {
  // Counts deletions made through the CMonitorL2Item base as well, since the destructor overrides
  // a virtual one.
  ~CountedItem() override { ++g_items_destroyed; }
};

class MonitorL2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    m_alloc_reset();
    MemTrackingSwitch = 1;
    // Taken after the reset and with tracking on, so a later Count_mem equal to base_ means that
    // everything allocated since was released.
    base_ = Count_mem;
    g_items_destroyed = 0;
  }
  void TearDown() override { m_alloc_reset(); }

  // Fills a record as the host channel does.
  static void fill(CMonitorL2Data* r) {
    r->pointCount = 2;
    r->points = static_cast<float*>(m_calloc(2, 12, mem__c_monitorl2__s_X));
    r->lineCount = 1;
    r->lines = m_calloc(1, 24, mem__c_monitorl2__s_L);
    r->bufferCount = 2;
    r->bufferList = static_cast<void**>(m_calloc(2, sizeof(void*), mem__c_monitorl2__s_L));
    // Only slot 1 gets a buffer of its own; slot 0 stays as m_calloc left it.
    r->bufferList[1] = m_malloc(16, mem__c_monitorl2__s_L);
    auto* item = new CountedItem;
    item->buffers[0] = m_malloc(8, mem__c_monitorl2__s_X);
    item->own = m_malloc(8, mem__c_monitorl2__s_X);
    ASSERT_TRUE(r->items.SetSize(1));
    // From here the record owns the item, which is destroyed along with the last share.
    r->items[0] = item;
    r->header[0] = 7;
  }

  uint32_t base_ = 0;
};

TEST_F(MonitorL2Test, SharedDataIsReleasedOnceByTheLastHolder) {
  auto* table = new CMonitorL2Data;
  {
    // The inner scope ends temp first, which leaves table as the last holder.
    CMonitorL2Data temp;
    fill(&temp);
    *table = temp;
    EXPECT_EQ(*temp.shareCount, 2);
    EXPECT_EQ(table->shareCount, temp.shareCount);
    EXPECT_EQ(table->points, temp.points);
    EXPECT_NE(table->items.data, temp.items.data);  // each holds its own pointer array
    EXPECT_EQ(table->header[0], 7);
  }
  EXPECT_EQ(g_items_destroyed, 0);
  EXPECT_EQ(*table->shareCount, 1);
  EXPECT_GT(Count_mem, base_);
  delete table;
  EXPECT_EQ(g_items_destroyed, 1);
  EXPECT_EQ(Count_mem, base_);
}

TEST_F(MonitorL2Test, SelfAssignmentChangesNothing) {
  CMonitorL2Data r;
  fill(&r);
  int32_t* counter = r.shareCount;
  // Dropping the old share before taking the new one would bring the count from 1 to 0 here and
  // free the data still in use.
  r = r;
  EXPECT_EQ(r.shareCount, counter);
  EXPECT_EQ(*counter, 1);
  EXPECT_EQ(r.pointCount, 2);
}

TEST_F(MonitorL2Test, SourceWithoutCounterSharesTheNewOne) {
  auto* source = new CMonitorL2Data;
  fill(source);
  delete source->shareCount;
  source->shareCount = nullptr;
  {
    CMonitorL2Data target;
    // The assignment also writes to its source: it gives it the new counter, so both records count
    // as holders.
    target = *source;
    ASSERT_NE(source->shareCount, nullptr);
    EXPECT_EQ(source->shareCount, target.shareCount);
    EXPECT_EQ(*target.shareCount, 2);
  }
  EXPECT_EQ(g_items_destroyed, 0);  // the source still holds the data
  delete source;
  EXPECT_EQ(g_items_destroyed, 1);
  EXPECT_EQ(Count_mem, base_);
}

TEST_F(MonitorL2Test, ReassignmentDropsTheOldShare) {
  CMonitorL2Data a, b;
  fill(&a);
  {
    CMonitorL2Data holder;
    holder = a;
    // The count of a goes from 2 back to 1, while that of b rises from 1 to 2.
    holder = b;  // a's data keep their other holder
    EXPECT_EQ(*a.shareCount, 1);
    EXPECT_EQ(*b.shareCount, 2);
  }
  EXPECT_EQ(g_items_destroyed, 0);
}

}  // namespace
