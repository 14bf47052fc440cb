// Neighbour collection over a row connectivity.
#include "common/geometry/c_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A connectivity built from element lists: rows[r] lists element indexes.
class Connectivity {
 public:
  // The lists are moved into the members first, because the pointers taken below must refer to
  // storage this object owns.
  Connectivity(std::vector<std::vector<int32_t>> rowElements, std::vector<std::vector<int32_t>> elementEntries)
      : m_rowElements(std::move(rowElements)), m_entries(std::move(elementEntries)) {
    for (const auto& e : m_entries) {
      // An element's entry count is stored in one byte, so a test list may hold at most 255
      // entries.
      m_counts.push_back(static_cast<uint8_t>(e.size()));
      m_lists.push_back(e.data());
    }
    for (const auto& r : m_rowElements)
      m_rows.push_back({uint32_t(r.size()) << kRowElementShift, r.data()});
    c.kind = 1;
    c.rows = m_rows.data();
    c.entryCounts = m_counts.data();
    c.entryLists = m_lists.data();
  }
  ~Connectivity() { FreeRowNeighbourBuffers(&c); }

  // Copies the result out, because the list belongs to the connectivity's own buffers. An empty
  // answer can mean no neighbours or a refused call.
  std::vector<int32_t> Collect(int32_t row) {
    const int32_t* list = nullptr;
    const int32_t n = CollectRowNeighbours(&c, row, &list);
    if (n == 0) return {};
    return std::vector<int32_t>(list, list + n);
  }

  RowConnectivity c;

 private:
  std::vector<std::vector<int32_t>> m_rowElements;
  std::vector<std::vector<int32_t>> m_entries;
  std::vector<uint8_t> m_counts;
  std::vector<const int32_t*> m_lists;
  std::vector<SConnectivityRow> m_rows;
};

// Element 1 is walked first and gives 9 and 6, with 5 left out as the row itself. Element 0 then
// adds only 4, since 6 is already collected.
TEST(CArrays, CollectsEachReachableEntryOnceInWalkOrder) {
  // Row 5 touches elements 0 and 1; they share entry 6.
  Connectivity net({{}, {}, {}, {}, {}, {0, 1}}, {{4, 5, 6}, {5, 6, 9}});
  // Elements from last to first, entries from last to first; the row itself
  // is never collected.
  EXPECT_EQ(net.Collect(5), (std::vector<int32_t>{9, 6, 4}));
}

TEST(CArrays, RowsWithoutNeighboursGiveNothing) {
  Connectivity net({{0}, {}, {1}}, {{0}, {}});
  // Starts as a non-null pointer, so the null check below proves that the call itself clears it.
  const int32_t* list = reinterpret_cast<const int32_t*>(&net);
  EXPECT_EQ(CollectRowNeighbours(&net.c, 0, &list), 0);  // only itself
  EXPECT_EQ(CollectRowNeighbours(&net.c, 1, &list), 0);  // no elements
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(CollectRowNeighbours(&net.c, 2, &list), 0);  // an empty element
  EXPECT_EQ(CollectRowNeighbours(nullptr, 0, &list), 0);
  net.c.kind = 3;
  EXPECT_EQ(net.Collect(0), std::vector<int32_t>{});
}

TEST(CArrays, CountBitsDecideNotTheLowBitsOfTheWord) {
  Connectivity net({{0}}, {{1, 2}});
  // If the low bits were taken for a count, element 0 would be walked and give 2 and 1.
  const_cast<SConnectivityRow*>(net.c.rows)[0].word = 0x3FFFFFFu;  // count 0, low bits set
  EXPECT_EQ(net.Collect(0), std::vector<int32_t>{});
}

TEST(CArrays, EmptyElementsAreSkippedWhenTheRangeIsTaken) {
  Connectivity net({{0, 1, 2}}, {{}, {7, 8}, {}});
  EXPECT_EQ(net.Collect(0), (std::vector<int32_t>{8, 7}));
}

// The 1200 collections reuse one connectivity, enough to wrap a one-byte counter four times. Entry
// 10 is shared by both rows, so a stale mark from the previous call would make it disappear.
TEST(CArrays, RowOutsideTheRangeAndGenerationWrap) {
  Connectivity net({{0}, {1}}, {{10, 11, 12}, {1, 10}});
  for (int call = 0; call < 600; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(net.Collect(0), (std::vector<int32_t>{12, 11, 10}));
    ASSERT_EQ(net.Collect(1), std::vector<int32_t>{10});
  }
}

TEST(CArrays, MoreThanEightyEntriesGrowTheListOneAtATime) {
  std::vector<int32_t> many(100);
  for (int32_t i = 0; i < 100; ++i) many[i] = 1000 + i;
  Connectivity net({{0}}, {many});
  const auto got = net.Collect(0);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), 1099);
  // Growth by single entries ends exactly at the need; doubling would leave a larger capacity.
  EXPECT_EQ(net.c.resultCapacity, 100);
}

TEST(CArrays, FailedGrowthHandsOutNoPartialSet) {
  std::vector<int32_t> many(90);
  for (int32_t i = 0; i < 90; ++i) many[i] = i + 1;
  Connectivity net({{0}}, {many});
  for (int32_t step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    // The buffers are dropped so that the next call must request them again and meet the injected
    // failure.
    FreeRowNeighbourBuffers(&net.c);
    m_alloc_fail_after(step);
    const int32_t* list = nullptr;
    EXPECT_EQ(CollectRowNeighbours(&net.c, 0, &list), 0);
    EXPECT_EQ(list, nullptr);
    m_alloc_fail_after(-1);
  }
  EXPECT_EQ(net.Collect(0).size(), 90u);
}

}  // namespace
