// Marks carried to the coarser level and the compact numbering of the
// marked unknowns, on hand-made member tables.
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "solver/core/loop/b_alloc_free.h"

namespace {

// Level 5: six unknowns in three coarse unknowns {0, 3}, {}, {1, 2, 4, 5}.
struct Levels {
  // Member counts, not end offsets: the members of the coarse unknowns lie one after another in
  // iRFs5, so the third one's four start at 2 + 0 = 2.
  std::vector<uint32_t> kRF5{2, 0, 4};
  std::vector<int32_t> iRFs5{0, 3, 1, 2, 4, 5};
  // Indexed by level. The entries set below point into this object's own vectors, so a copy of a
  // Levels would still point at the original's.
  uint32_t* kRF[8] = {};
  int32_t* iRFs[8] = {};
  // Six bytes for three coarse unknowns, because the case at the lowest level copies all six marks
  // of level 5 here.
  std::vector<uint8_t> coarse = std::vector<uint8_t>(6, 0);
  uint8_t* table[8] = {};
  Levels() {
    kRF[5] = kRF5.data();
    iRFs[5] = iRFs5.data();
    table[4] = coarse.data();
  }
};

TEST(MgMarks, CoarseMarksFollowTheMembers) {
  struct {
    const char* id;
    std::vector<uint8_t> marks;
    int8_t low;
    uint32_t n;
    int32_t marked;
    std::vector<uint8_t> coarse;
  } const cases[] = {
      {"member 3 marks unknown 0", {0, 0, 0, 1, 0, 0}, 1, 3, 1, {1, 0, 0, 0, 0, 0}},
      {"two members count once", {0, 1, 0, 0, 0, 1}, 1, 3, 1, {0, 0, 1, 0, 0, 0}},
      {"no marks", {0, 0, 0, 0, 0, 0}, 1, 3, 0, {0, 0, 0, 0, 0, 0}},
      {"no coarse unknowns", {1, 1, 1, 1, 1, 1}, 1, 0, 0, {0, 0, 0, 0, 0, 0}},
      {"at the lowest level: copied", {1, 0, 1, 0, 0, 0}, 5, 3, 2, {1, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Levels l;
    EXPECT_EQ(mg_mark_coarse(c.marks.data(), 5, c.low, c.n, l.kRF, l.iRFs, l.table), c.marked);
    EXPECT_EQ(l.coarse, c.coarse);
  }
}

// The corrections of level 4 onto the six unknowns of level 5, w spoiled
// with NaN first: the members of a coarse unknown whose subdomain is
// active (mark 0) take its correction and every other unknown 0, also one
// left out of every member list, and with no coarse unknowns all are 0.
TEST(MgMarks, ProlongedCorrectionsWriteEveryUnknown) {
  // NaN compares unequal even to itself, so an unknown that is not written fails the comparison
  // with the expected values.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* id;
    std::vector<uint32_t> kRF;
    std::vector<int32_t> iRFs;
    // With {1, 0, 0} and marks {0, 1}, coarse unknown 0 lies in subdomain 1, which is met, so its
    // members 0 and 3 get 0.0 instead of 1.5.
    std::vector<int32_t> subdomain;  // per coarse unknown
    std::vector<uint8_t> marks;      // per subdomain
    std::vector<double> w;
  } const cases[] = {
      {"all active", {2, 0, 4}, {0, 3, 1, 2, 4, 5}, {0, 0, 0}, {0}, {1.5, -3.0, -3.0, 1.5, -3.0, -3.0}},
      {"a met subdomain", {2, 0, 4}, {0, 3, 1, 2, 4, 5}, {1, 0, 0}, {0, 1}, {0.0, -3.0, -3.0, 0.0, -3.0, -3.0}},
      {"unknown 4 left out", {2, 0, 3}, {0, 3, 1, 2, 5}, {0, 0, 0}, {0}, {1.5, -3.0, -3.0, 1.5, 0.0, -3.0}},
      {"left out, beside a met subdomain", {2, 0, 3}, {0, 3, 1, 2, 5}, {1, 0, 0}, {0, 1},
       {0.0, -3.0, -3.0, 0.0, 0.0, -3.0}},
      {"no coarse unknowns", {}, {}, {}, {0}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<uint32_t> kRF = c.kRF;
    std::vector<int32_t> iRFs = c.iRFs, subdomain = c.subdomain;
    MGLevelSet set{};
    set.nmult[5] = 6;
    set.nmult[4] = static_cast<uint32_t>(kRF.size());
    // The member lists and subdomains are filed under the finer level 5, though they have one
    // entry per coarse unknown of level 4.
    set.kRF[5] = kRF.data();
    set.iRFs[5] = iRFs.data();
    set.nSubDom_lvl[5] = subdomain.data();
    // The 7.0 belongs to the coarse unknown without members and must not turn up in w.
    const double coarse[] = {1.5, 7.0, -3.0};
    std::vector<double> w(6, kNaN);
    mg_prolong_corrections(&set, 5, c.marks.data(), coarse, w.data());
    EXPECT_EQ(w, c.w);
  }
}

TEST(MgMarks, CompactNumbersAndOffsets) {
  const uint8_t marks[] = {0, 1, 0, 1, 1};
  // One count per marked unknown, in compact order: unknowns 1, 3 and 4 start at 0, 3 and 3 + 1 =
  // 4.
  const int32_t counts[] = {3, 1, 4};
  std::vector<int32_t> index(5, -7), offset(5, -7);
  mg_compact_index(marks, counts, 5, index.data(), offset.data());
  EXPECT_EQ(index, (std::vector<int32_t>{-7, 0, -7, 1, 2}));
  EXPECT_EQ(offset, (std::vector<int32_t>{-7, 0, -7, 3, 4}));
  const uint8_t none[] = {0, 0, 0, 0, 0};
  std::vector<int32_t> untouched(5, -7);
  // One array can serve as both outputs here, since without marks neither is written.
  mg_compact_index(none, counts, 5, untouched.data(), untouched.data());
  EXPECT_EQ(untouched, std::vector<int32_t>(5, -7));
}

TEST(MgMarks, OrderedNumberingFollowsTheSweepOrder) {
  // Sweep position to unknown: the marked ones are met as 4, 0, 3 and numbered 0, 1, 2, so the
  // counts 2, 5, 1 put their offsets at 0, 2 and 7.
  int32_t order[] = {4, 2, 0, 3, 1};
  colF = order;
  const uint8_t marks[] = {1, 0, 0, 1, 1};
  const int8_t counts[] = {2, 5, 1};
  std::vector<int32_t> index(5, -1), offset(5, -1);
  EXPECT_EQ(mg_compact_index_ordered(0, marks, counts, 5, index.data(), offset.data()), 5u);
  EXPECT_EQ(index, (std::vector<int32_t>{1, -1, -1, 2, 0}));
  EXPECT_EQ(offset, (std::vector<int32_t>{2, -1, -1, 7, 0}));
  // With 1 as first argument the numbers follow the unknowns' own order, not colF.
  mg_compact_index_ordered(1, marks, counts, 5, index.data(), offset.data());
  EXPECT_EQ(index, (std::vector<int32_t>{0, -1, -1, 1, 2}));
  // colF is global and points at this test's local array, so it must not outlive the test.
  colF = nullptr;
}

}  // namespace
