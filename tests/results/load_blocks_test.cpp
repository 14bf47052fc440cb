// The reader's load blocks: a mesh and its values read into blocks are the
// mesh and values read onto the heap, and their release (after a load, a
// values reload or a failed read) frees nothing the blocks hold.
#include "common/results/reader_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "results/results_file_test.h"
#include "support/field_fixture.h"

namespace {

TEST(LoadBlocks, TakesAlignedRunsThatItOwnsUntilReleased) {
  CLoadBlocks blocks(mem__b_io_utils__cv_U);
  EXPECT_EQ(blocks.Take(0, true), nullptr);
  std::vector<char*> runs;
  // Enough small runs to need several blocks, and one larger than a block.
  for (size_t i = 0; i < 3000; ++i) runs.push_back(static_cast<char*>(blocks.Take(1 + i % 200, i % 2 == 0)));
  char* big = static_cast<char*>(blocks.Take(size_t{3} << 20, true));
  runs.push_back(big);
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_NE(runs[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(runs[i]) % 16, 0u);
    EXPECT_TRUE(blocks.Owns(runs[i]));
    if (i % 2 == 0) {
      EXPECT_EQ(runs[i][0], 0);
    }
  }
  EXPECT_EQ(big[(size_t{3} << 20) - 1], 0);
  // Runs never overlap: each is written whole and keeps its mark.
  for (size_t i = 0; i + 1 < runs.size(); ++i) std::memset(runs[i], static_cast<int>(i % 251), 1 + i % 200);
  for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i][i % 200], static_cast<char>(i % 251)) << i;
  void* heap = std::malloc(64);
  EXPECT_FALSE(blocks.Owns(heap));
  EXPECT_FALSE(blocks.Owns(nullptr));
  std::free(heap);
  EXPECT_GT(blocks.Bytes(), size_t{3} << 20);
  blocks.Release();
  EXPECT_EQ(blocks.Bytes(), 0u);
  EXPECT_FALSE(blocks.Owns(runs[0]));
}

TEST(LoadBlocks, ExpectedBytesComeInOneBlock) {
  CLoadBlocks blocks(mem__b_io_utils__cv_U);
  blocks.Expect(size_t{5} << 20);
  char* first = static_cast<char*>(blocks.Take(1024, false));
  for (int i = 0; i < 1000; ++i) ASSERT_NE(blocks.Take(4096, false), nullptr);
  char* last = static_cast<char*>(blocks.Take(1024, false));
  // One block, of whole huge pages.
  EXPECT_EQ(blocks.Bytes(), size_t{6} << 20);
  EXPECT_EQ(last - first, 1024 + 1000 * 4096);
}

// A release keeps its largest block of huge pages for the next read: a
// read that fits takes it back (its junk is zeroed where asked), one that
// does not fit maps a block of its own.
TEST(LoadBlocks, AReleaseKeepsItsLargestBlockForTheNextRead) {
  CLoadBlocks blocks(mem__b_io_utils__cv_U);
  blocks.Expect(size_t{5} << 20);
  char* first = static_cast<char*>(blocks.Take(size_t{5} << 20, false));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x7F, size_t{5} << 20);
  blocks.Release();
  EXPECT_EQ(blocks.Bytes(), 0u);
  EXPECT_FALSE(blocks.Owns(first));
  char* again = static_cast<char*>(blocks.Take(4096, true));
  EXPECT_EQ(again, first);
  EXPECT_EQ(blocks.Bytes(), size_t{6} << 20);
  EXPECT_EQ(again[4095], 0);
  blocks.Release();
  blocks.Expect(size_t{9} << 20);
  char* larger = static_cast<char*>(blocks.Take(size_t{9} << 20, true));
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(larger[(size_t{9} << 20) - 1], 0);
  EXPECT_EQ(blocks.Bytes(), size_t{10} << 20);
  blocks.Release();
  blocks.DropSpare();
}

// Blocks taken one after another, released, and taken again: the first
// block of the second round holds all that the first round carved, so
// that the block a release keeps serves a whole load of the same mesh.
TEST(LoadBlocks, TheFirstBlockAfterAReleaseHoldsTheLastLoad) {
  CLoadBlocks blocks(mem__b_io_utils__cv_U);
  constexpr size_t kRun = 4096, kRuns = 3000;  // about 12 MiB: blocks of 2, 2, 4 and 8 MiB
  for (size_t i = 0; i < kRuns; ++i) ASSERT_NE(blocks.Take(kRun, false), nullptr);
  EXPECT_GT(blocks.Bytes(), kRuns * kRun);
  blocks.Release();
  char* first = static_cast<char*>(blocks.Take(kRun, false));
  ASSERT_NE(first, nullptr);
  const size_t one_block = blocks.Bytes();
  EXPECT_GE(one_block, kRuns * kRun);
  for (size_t i = 1; i < kRuns; ++i) ASSERT_NE(blocks.Take(kRun, false), nullptr);
  EXPECT_EQ(blocks.Bytes(), one_block);
  // The third round takes the block the second one kept: the same memory.
  blocks.Release();
  EXPECT_EQ(blocks.Take(kRun, true), first);
  EXPECT_EQ(blocks.Bytes(), one_block);
  blocks.Release();
  blocks.DropSpare();
}

// A brick and its subtree: level, kind, cell, position, slot and cvs.
void append_tree(const BRICK* b, std::vector<int64_t>* out) {
  out->insert(out->end(), {b->level, b->state, b->cell, b->ix, b->iy, b->iz, b->n_fluid, b->n_cv,
                           b->mb.structure() != nullptr ? -1000 : b->mb.index(), b->next != nullptr});
  if (b->n_cv > 0) out->push_back(b->cv[0].number);
  for (int c = 0; b->next != nullptr && c < 8; ++c) append_tree(&b->next[c], out);
}

// Everything a load puts in the bricks, cvs and w-faces, with the lists as
// indices.
std::vector<int64_t> loaded_mesh() {
  std::vector<int64_t> out;
  for (int64_t b = 0; BaseBricks != nullptr && b < base_brick_count(); ++b) append_tree(&BaseBricks[b], &out);
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    const CV* cv = CV_arr[i];
    out.insert(out.end(), {cv->number, cv->id, cv->partial, cv->flags, cv->n_fa(), cv->n_fw});
    const SFaceASet& set = cv->is_solid() ? Fa_solid : Fa_fluid;
    for (int k = 0; k < cv->n_fa(); ++k) out.push_back(cv->fa[k] - set.faces);
    for (int k = 0; k < cv->n_fw; ++k) out.push_back(cv->fw[k] - Fw_total);
    const int32_t n = cv->U != nullptr ? cv_value_count(cv) : 0;
    // What a reader of Us is given: Us, or U where the cv keeps no Us.
    const double* us = cv->Us != nullptr ? cv->Us : cv->U;
    for (int32_t k = 0; k < n; ++k) {
      int64_t bits[2];
      std::memcpy(&bits[0], &cv->U[k], 8);
      std::memcpy(&bits[1], &us[k], 8);
      out.insert(out.end(), bits, bits + 2);
    }
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    out.push_back(Fw_total[f].n_nb);
    for (int k = 0; k < Fw_total[f].n_nb; ++k) out.push_back(Fw_total[f].nb_fw[k] - Fw_total);
  }
  return out;
}

class LoadBlocksRead : public resultstest::ResultsFileTest {
 protected:
  void TearDown() override {
    results_reader_use_blocks(false);
    ResultsFileTest::TearDown();
  }
  std::string write_field() {
    testsupport::SFieldSetup content = testsupport::default_field();
    content.refined = {{1, 1, 1}, {2, 0, 3}};
    for (int s = 0; s < 6; s += 2) content.side_wall_marker[s] = -1;
    return testsupport::write_field_file((dir_ / "field.fld").string(), content);
  }
};

TEST_F(LoadBlocksRead, MeshAndValuesInBlocksAreThoseReadOntoTheHeap) {
  const std::string path = write_field();
  ASSERT_FALSE(path.empty()) << log();
  ASSERT_EQ(read_results_file(path), 1) << log();
  const std::vector<int64_t> heap = loaded_mesh();
  ASSERT_GT(nFw_total, 0);
  EXPECT_EQ(MeshLoadBlocks.Bytes(), 0u);

  results_reader_use_blocks(true);
  ASSERT_EQ(read_results_file(path), 1) << log();
  EXPECT_GT(MeshLoadBlocks.Bytes(), 0u);
  EXPECT_GT(ValueLoadBlocks.Bytes(), 0u);
  EXPECT_TRUE(MeshLoadBlocks.Owns(CV_arr[0]));
  EXPECT_TRUE(MeshLoadBlocks.Owns(BaseBricks));
  EXPECT_TRUE(ValueLoadBlocks.Owns(CV_arr[0]->U));
  EXPECT_EQ(CV_arr[0]->Us, nullptr);  // one vector per cv
  EXPECT_EQ(loaded_mesh(), heap);
  // The values again onto the mesh held: new value blocks, the same values.
  ASSERT_EQ(read_results_values(path), 1) << log();
  EXPECT_EQ(loaded_mesh(), heap);
  // A load of the same file replaces the mesh in blocks; then one onto the
  // heap replaces that.
  ASSERT_EQ(read_results_file(path), 1) << log();
  EXPECT_EQ(loaded_mesh(), heap);
  results_reader_use_blocks(false);
  ASSERT_EQ(read_results_file(path), 1) << log();
  EXPECT_EQ(loaded_mesh(), heap);
  EXPECT_EQ(MeshLoadBlocks.Bytes(), 0u);
  EXPECT_EQ(ValueLoadBlocks.Bytes(), 0u);
}

TEST_F(LoadBlocksRead, ADamagedFileReleasesWhatItPutInBlocks) {
  const std::string path = write_field();
  ASSERT_FALSE(path.empty()) << log();
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  results_reader_use_blocks(true);
  ASSERT_EQ(read_results_file(path), 1) << log();
  const std::vector<int64_t> sound = loaded_mesh();
  // Bytes spoilt along the file: a read that fails either kept the mesh
  // held (a file refused before the release) or freed what it built in
  // blocks; the module then reads the sound file again. A values read onto
  // the mesh held likewise.
  int failed = 0;
  for (int at = 5; at < 100; at += 5) {
    std::vector<char> spoilt = bytes;
    const size_t from = spoilt.size() * static_cast<size_t>(at) / 100;
    for (size_t i = from; i < std::min(spoilt.size(), from + 24); ++i) spoilt[i] = static_cast<char>(~spoilt[i]);
    const std::string damaged = (dir_ / "damaged.fld").string();
    std::ofstream(damaged, std::ios::binary).write(spoilt.data(), static_cast<std::streamsize>(spoilt.size()));
    if (read_results_file(damaged) != 1) {
      ++failed;
      if (MeshLoadBlocks.Bytes() != 0) {
        EXPECT_EQ(loaded_mesh(), sound) << at;
      } else {
        EXPECT_EQ(nCV_fluid + nCV_solid, 0) << at;
        EXPECT_EQ(ValueLoadBlocks.Bytes(), 0u) << at;
      }
    }
    ASSERT_EQ(read_results_file(path), 1) << at << log();
    EXPECT_EQ(loaded_mesh(), sound) << at;
    if (read_results_values(damaged) != 1) {
      EXPECT_EQ(ValueLoadBlocks.Bytes(), 0u) << at;
    }
  }
  EXPECT_GE(failed, 2);
}

}  // namespace
