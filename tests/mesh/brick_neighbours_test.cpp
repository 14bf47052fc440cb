// The brick neighbourhood lists: their order, refined neighbours, the stored
// form with hostile and damaged data, the guarded first fetch and the memory schemes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_mesh_iterators.h"
#include "mesh/mesh_fixture.h"
#include "support/thread_count.h"

namespace {

class BrickNeighbours : public meshtest::MeshTest {
 protected:
  void TearDown() override {
    CBrickNeighbours::Free();
    CBrickNeighbours::SetLoader(nullptr);
    MeshTest::TearDown();
  }
  static void Number() {
    renumber_bricks();
    ASSERT_EQ(make_cell_array(), 1);
  }
  static std::vector<BRICK*> ListOf(const BRICK* b) {
    BRICK** list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(CBrickNeighbours::Get(b->cell, &list, &count), 1);
    return std::vector<BRICK*>(list, list + count);
  }
};

TEST_F(BrickNeighbours, InnerBrickOfAUniformMeshHasItsSidesFirst) {
  build_grid(3, 3, 3, 1);
  Number();
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  const BRICK* centre = base_brick(1, 1, 1);
  const auto list = ListOf(centre);
  ASSERT_EQ(list.size(), 26u);
  const BRICK* sides[6] = {base_brick(0, 1, 1), base_brick(2, 1, 1), base_brick(1, 0, 1),
                           base_brick(1, 2, 1), base_brick(1, 1, 0), base_brick(1, 1, 2)};
  for (int s = 0; s < 6; ++s) EXPECT_EQ(list[s], sides[s]) << s;
  EXPECT_EQ(list[6], base_brick(0, 0, 0));  // x fastest from the low corner
  EXPECT_EQ(ListOf(base_brick(0, 0, 0)).size(), 7u);
}

TEST_F(BrickNeighbours, RefinedSideNeighbourGivesItsFourChildren) {
  build_grid(3, 3, 3, 1);
  BRICK* right = base_brick(2, 1, 1);
  ASSERT_EQ(split_brick(right), 1);
  Number();
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  const auto list = ListOf(base_brick(1, 1, 1));
  const std::vector<BRICK*> firsts(list.begin() + 1, list.begin() + 5);
  EXPECT_EQ(firsts, (std::vector<BRICK*>{&right->next[0], &right->next[2], &right->next[4], &right->next[6]}));
  for (BRICK* b : list) EXPECT_NE(b, right);
  // The fine children see the coarse brick once, as a side neighbour.
  const auto fine = ListOf(&right->next[0]);
  EXPECT_EQ(std::count(fine.begin(), fine.end(), base_brick(1, 1, 1)), 1);
}

// A side neighbour refined twice over gives the leaves on the shared side,
// never a refined brick (which has no cell number, so the stored form of
// such a list could not be read back).
TEST_F(BrickNeighbours, TwiceRefinedSideGivesItsLeavesAndTheListsReadBack) {
  testsupport::TempDir dir;
  build_grid(3, 3, 3, 2);
  BRICK* right = base_brick(2, 1, 1);
  ASSERT_EQ(split_brick(right), 1);
  ASSERT_EQ(split_brick(&right->next[0]), 1);
  Number();
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  const auto list = ListOf(base_brick(1, 1, 1));
  BRICK* fine = right->next[0].next;
  const std::vector<BRICK*> side(list.begin() + 1, list.begin() + 8);
  EXPECT_EQ(side, (std::vector<BRICK*>{&fine[0], &fine[2], &fine[4], &fine[6], &right->next[2],
                                       &right->next[4], &right->next[6]}));
  std::vector<std::vector<BRICK*>> built;
  for (int32_t c = 0; c < nCells; ++c) {
    built.push_back(ListOf(Cells[c]));
    for (const BRICK* b : built.back()) EXPECT_EQ(b->next, nullptr) << c;
  }
  const std::string path = dir.file("nb.bin");
  {
    CFldFile out;
    ASSERT_EQ(out.Open(path.c_str(), "wb"), 1);
    ASSERT_EQ(CBrickNeighbours::Write(&out), 1);
    out.Close();
  }
  CBrickNeighbours::Free();
  CFldFile in;
  ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
  ASSERT_EQ(CBrickNeighbours::Read(&in), 1);
  for (int32_t c = 0; c < nCells; ++c) EXPECT_EQ(ListOf(Cells[c]), built[size_t(c)]) << c;
}

TEST_F(BrickNeighbours, StoredFormRoundTripsAndHostileNumbersAreRefused) {
  testsupport::TempDir dir;
  build_grid(2, 2, 2, 1);
  Number();
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  const auto before = ListOf(base_brick(1, 0, 1));
  const std::string path = dir.file("nb.bin");
  {
    CFldFile out;
    ASSERT_EQ(out.Open(path.c_str(), "wb"), 1);
    ASSERT_EQ(CBrickNeighbours::Write(&out), 1);
    out.Close();
  }
  const std::string good = testsupport::read_file(path);
  {
    CFldFile in;
    ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
    ASSERT_EQ(CBrickNeighbours::Read(&in), 1);
  }
  EXPECT_EQ(ListOf(base_brick(1, 0, 1)), before);
  // The same lengths and numbers, one number naming a cell that is not there.
  CBrickNeighbours::Free();
  std::vector<int32_t> words(8, 7);
  words.insert(words.end(), 56, 3);
  words[20] = 8;
  {
    CFldFile out;
    ASSERT_EQ(out.Open(path.c_str(), "wb"), 1);
    ASSERT_NE(stream_open_write2(out.file), nullptr);
    ASSERT_EQ(int_write2(words.data(), int(words.size())), int(words.size()));
    ASSERT_EQ(stream_close2(), 1);
  }
  CFldFile in;
  ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
  EXPECT_EQ(CBrickNeighbours::Read(&in), 0);
  EXPECT_FALSE(CBrickNeighbours::Available());
  // A truncated file is refused as well.
  testsupport::write_file(path, good.substr(0, good.size() / 2));
  CFldFile cut;
  ASSERT_EQ(cut.Open(path.c_str(), "rb"), 1);
  EXPECT_EQ(CBrickNeighbours::Read(&cut), 0);
  // So is a stream whose every list reads but whose check, at its end, fails.
  std::string damaged = good;
  damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
  testsupport::write_file(path, damaged);
  CFldFile bad;
  ASSERT_EQ(bad.Open(path.c_str(), "rb"), 1);
  EXPECT_EQ(CBrickNeighbours::Read(&bad), 0);
  EXPECT_FALSE(CBrickNeighbours::Available());
}

// Lists of every cell of a mesh long enough to go to the threads in
// several runs, with refined bricks across run borders.
std::vector<std::vector<BRICK*>> all_lists() {
  std::vector<std::vector<BRICK*>> lists;
  for (int32_t c = 0; c < nCells; ++c) {
    BRICK** list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(CBrickNeighbours::Get(c, &list, &count), 1);
    lists.emplace_back(list, list + count);
  }
  return lists;
}

TEST_F(BrickNeighbours, ListsAreTheSameOnOneThreadAndOnSeveral) {
  build_grid(8, 7, 6, 2);
  const int split[3][3] = {{1, 1, 1}, {3, 2, 2}, {5, 4, 3}};
  for (const auto& at : split) ASSERT_EQ(split_brick(base_brick(at[0], at[1], at[2])), 1);
  ASSERT_EQ(split_brick(&base_brick(3, 2, 2)->next[7]), 1);
  Number();
  ASSERT_GT(nCells, 300);
  std::vector<std::vector<BRICK*>> one;
  {
    const testsupport::ThreadCount threads("1");
    ASSERT_EQ(CBrickNeighbours::Build(), 1);
    one = all_lists();
  }
  const testsupport::ThreadCount threads("4");
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  EXPECT_EQ(all_lists(), one);
  // A coarse brick beside the split one lists the fine corner child.
  const auto& beside = one[size_t(base_brick(4, 3, 3)->cell)];
  EXPECT_NE(std::find(beside.begin(), beside.end(), &base_brick(3, 2, 2)->next[7].next[7]), beside.end());
}

// One cell's list made alone is the list Build makes for it, on a mesh
// refined once and twice across run borders; it neither builds nor fetches
// the others (no loader call, the lists stay absent), and once the lists
// are present it hands out the kept one. A caller of many cells gets them
// made alone up to a bound, then fetched.
TEST_F(BrickNeighbours, OneCellsListAloneIsTheBuiltList) {
  build_grid(8, 7, 6, 2);
  const int split[3][3] = {{1, 1, 1}, {3, 2, 2}, {5, 4, 3}};
  for (const auto& at : split) ASSERT_EQ(split_brick(base_brick(at[0], at[1], at[2])), 1);
  ASSERT_EQ(split_brick(&base_brick(3, 2, 2)->next[7]), 1);
  Number();
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  const std::vector<std::vector<BRICK*>> built = all_lists();
  CBrickNeighbours::Free();
  static std::atomic<int> fetches{0};
  fetches = 0;
  CBrickNeighbours::SetLoader([] {
    ++fetches;
    return CBrickNeighbours::Build();
  });
  std::vector<BRICK*> list;
  for (int32_t c = 0; c < nCells; ++c) {
    ASSERT_EQ(CBrickNeighbours::GetOne(c, &list), 1) << c;
    EXPECT_EQ(list, built[size_t(c)]) << c;
  }
  EXPECT_EQ(fetches.load(), 0);
  EXPECT_FALSE(CBrickNeighbours::Available());
  for (int32_t bad : {-1, nCells}) {
    EXPECT_EQ(CBrickNeighbours::GetOne(bad, &list), 0) << bad;
    EXPECT_TRUE(list.empty());
  }
  ASSERT_EQ(CBrickNeighbours::Build(), 1);
  ASSERT_EQ(CBrickNeighbours::GetOne(17, &list), 1);
  EXPECT_EQ(list, built[17]);
  // Asked of many cells, the lists are made alone for the first few only,
  // then fetched once for all; the lists are the same throughout.
  CBrickNeighbours::Free();
  ASSERT_GT(nCells, CBrickNeighbours::kCellsMadeAlone + 10);
  for (int32_t c = 0; c < nCells; ++c) {
    ASSERT_EQ(CBrickNeighbours::GetFew(c, &list), 1) << c;
    EXPECT_EQ(list, built[size_t(c)]) << c;
    EXPECT_EQ(fetches.load(), c < CBrickNeighbours::kCellsMadeAlone ? 0 : 1) << c;
  }
  EXPECT_TRUE(CBrickNeighbours::Available());
}

std::atomic<int> loads{0};

TEST_F(BrickNeighbours, FirstFetchLoadsOnceForAllThreads) {
  build_grid(3, 3, 3, 1);
  Number();
  loads = 0;
  CBrickNeighbours::SetLoader([] {
    ++loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CBrickNeighbours::Build();
  });
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&found] {
      BRICK** list = nullptr;
      int32_t count = 0;
      if (CBrickNeighbours::Get(13, &list, &count) == 1 && count == 26) ++found;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  EXPECT_EQ(found.load(), 4);
  EXPECT_EQ(CBrickNeighbours::Get(27, nullptr, nullptr), 0);
}

class MemorySchemes : public testsupport::LogTest {};

TEST_F(MemorySchemes, SchemeAndBlockSizeLines) {
  const struct { int64_t cvs; int32_t force, block; int32_t standard; const char* lines; } cases[] = {
      {580000, 0, 1, 1, "standard.\n", },
      {580001, 0, -1, 0, "\"piece-wise\".\n"},
      {10, 1, 4096, 0, "\"piece-wise\".\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cvs);
    restart();
    ReportMemorySchemes(c.cvs, c.force, c.block);
    EXPECT_EQ(MemorySchemeStandard, c.standard);
    EXPECT_NE(log_text().find(c.lines), std::string::npos) << log_text();
  }
  restart();
  ReportMemorySchemes(1, 0, 1);
  EXPECT_NE(log_text().find("block-wise,\n( size of block = 1048576 bytes (1Mb) ).\n"), std::string::npos);
  restart();
  ReportMemorySchemes(1, 0, 4096);
  EXPECT_NE(log_text().find("(size of block = 4096 bytes).\n"), std::string::npos);
  restart();
  ReportMemorySchemes(1, 0, -1);
  EXPECT_NE(log_text().find("is row-wise.\n"), std::string::npos);
}

}  // namespace
