// The brick-topology block 408: slots that hold a brick structure are
// written as -1 with the structure's record and read back byte for byte;
// slot codes outside 0..N and -2 are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/reader_blocks.h"
#include "mesh/mesh_fixture.h"
#include "results/results_file_test.h"
#include "results/results_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Two cvs (geometries 0 and 1), one w-face with one reference, two a-faces,
// one edge part per rib.
CBrickStruct* two_cv_structure() {
  CBrickStruct* s = brickstruct_alloc(mem__Unknown);
  s->n_cv = 2;
  s->mcv_geom_ind = resultstest::alloc<int32_t>(2);
  s->mcv_geom_ind[1] = 1;
  s->n_w = 1;
  s->mface_w = resultstest::alloc<MFACE_W>(1);
  s->mface_w[0].cv0 = 1;
  s->mface_w[0].init_refs(1);
  s->mface_w[0].ref_ids[0] = 3;
  s->mface_w[0].ref_weights[0] = 0.75;
  s->mface_w[0].edge_data[4] = 0.4;
  s->mface_w[0].edge_state[4] = 2;
  s->n_a = 2;
  s->mface_a = resultstest::alloc<MFACE_A>(2);
  for (int f = 0; f < 2; ++f) {
    s->mface_a[f].init();
    s->mface_a[f].area = 0.25 * (f + 1);
    s->mface_a[f].cv = static_cast<uint8_t>(f);
  }
  const uint8_t one_part[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  s->alloc_ribs(one_part, mem__Unknown);
  for (int e = 0; e < 12; ++e) s->rib_fa_ind[e][1] = 1;
  return s;
}

class BrickTopology408 : public resultstest::ResultsFileTest {
 protected:
  void SetUp() override {
    ResultsFileTest::SetUp();
    resultstest::build_results_mesh();
  }
  void TearDown() override {
    for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
    ResultsFileTest::TearDown();
  }
  fs::path write(const char* name, int32_t version = 1) {
    const fs::path p = dir_ / name;
    CFldFile f;
    EXPECT_EQ(f.Open(p.string().c_str(), "wb"), 1);
    const int16_t code = 5;
    f.shrt_write(&code, 1);
    EXPECT_EQ(WriteTopology408(&f, version), 1);
    f.Close();
    return p;
  }
  int read(const fs::path& p) {
    CFldFile f;
    EXPECT_EQ(f.Open(p.string().c_str(), "rb"), 1);
    EXPECT_EQ(f.ReadFormatCode(), 5);
    const int result = ReadTopology408(&f);
    f.Close();
    return result;
  }
};

TEST_F(BrickTopology408, StructuresSurviveARoundTripByteForByte) {
  base_brick(0, 0, 0)->mb.set_structure(two_cv_structure());
  base_brick(1, 0, 0)->next[3].mb.set_index(1);  // the default medium N
  base_brick(1, 0, 0)->next[5].mb.set_index(-2);
  const fs::path first = write("a.cpt");
  for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
  ASSERT_EQ(read(first), 1) << log();
  const CBrickStruct* s = base_brick(0, 0, 0)->mb.structure();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->mface_w[0].ref_weights[0], 0.75);
  EXPECT_EQ(base_brick(1, 0, 0)->next[3].mb.index(), 1);
  EXPECT_EQ(base_brick(1, 0, 0)->next[5].mb.index(), -2);
  EXPECT_EQ(read_bytes(write("b.cpt")), read_bytes(first));
}

// The results library reads the structures into the mesh's load blocks:
// the same records, and the reader's release forgets them before it frees
// the mesh (a free of a run of a block would abort).
TEST_F(BrickTopology408, StructuresInTheLoadBlocksAreTheSameAndGoWithThem) {
  base_brick(0, 0, 0)->mb.set_structure(two_cv_structure());
  base_brick(1, 0, 0)->next[3].mb.set_structure(two_cv_structure());
  const fs::path first = write("a.cpt");
  for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
  results_reader_use_blocks(true);
  const int result = read(first);
  results_reader_use_blocks(false);
  ASSERT_EQ(result, 1) << log();
  for (const BRICK* b : {base_brick(0, 0, 0), &base_brick(1, 0, 0)->next[3]}) {
    const CBrickStruct* s = b->mb.structure();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(MeshLoadBlocks.Owns(s));
    EXPECT_TRUE(MeshLoadBlocks.Owns(s->mface_w[0].ref_weights));
    EXPECT_TRUE(MeshLoadBlocks.Owns(s->rib_fa_ind[0]));
  }
  EXPECT_EQ(read_bytes(write("b.cpt")), read_bytes(first));
  free_solver_data();
  EXPECT_EQ(MeshLoadBlocks.Bytes(), 0u);
}

// Version 0 puts an object byte before each code; a structure follows it.
TEST_F(BrickTopology408, VersionZeroKeepsStructuresToo) {
  base_brick(0, 0, 0)->mb.set_structure(two_cv_structure());
  const fs::path first = write("v0.cpt", 0);
  for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
  ASSERT_EQ(read(first), 1) << log();
  ASSERT_NE(base_brick(0, 0, 0)->mb.structure(), nullptr);
  EXPECT_EQ(base_brick(0, 0, 0)->mb.structure()->n_w, 1);
  EXPECT_EQ(read_bytes(write("v0b.cpt", 0)), read_bytes(first));
}

// The block is inflated as it is read, so its stream's check is met only
// once every structure is read: a damaged check or a stream cut short
// still fails the block, on the heap and in the load blocks alike.
TEST_F(BrickTopology408, DamageFoundAtTheStreamsEndFailsTheBlock) {
  base_brick(0, 0, 0)->mb.set_structure(two_cv_structure());
  base_brick(1, 0, 0)->next[3].mb.set_structure(two_cv_structure());
  const fs::path good = write("a.cpt");
  const Bytes bytes = read_bytes(good);
  int32_t size = 0;
  std::memcpy(&size, &bytes[6], 4);
  const size_t end = 10 + static_cast<size_t>(size);  // the code, the block's id and size, its payload
  ASSERT_LE(end, bytes.size());
  Bytes check = bytes;
  check[end - 1] ^= 0x01;  // the stream's Adler-32 ends the payload
  Bytes cut = bytes;
  cut.erase(cut.begin() + static_cast<long>(end) - 6, cut.begin() + static_cast<long>(end));
  const int32_t shorter = size - 6;
  std::memcpy(&cut[6], &shorter, 4);
  for (const bool blocks : {false, true}) {
    for (const auto& [name, damaged] : {std::pair<const char*, const Bytes&>{"check", check}, {"cut", cut}}) {
      SCOPED_TRACE(testing::Message() << name << (blocks ? ", load blocks" : ", heap"));
      const fs::path p = dir_ / "bad.cpt";
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                               static_cast<std::streamsize>(damaged.size()));
      for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
      results_reader_use_blocks(blocks);
      const int result = read(p);
      results_reader_use_blocks(false);
      EXPECT_EQ(result, -1);
      if (&damaged == &check) {
        EXPECT_NE(log().find("damaged stream"), std::string::npos);
      }
      // What the failed read put in the load blocks is forgotten with them.
      for (int32_t c = 0; c < nCells; ++c)
        if (MeshLoadBlocks.Owns(Cells[c]->mb.structure())) Cells[c]->mb.set_index(-2);
      MeshLoadBlocks.Release();
    }
  }
  for (int32_t c = 0; c < nCells; ++c) brickstruct_release_slot(&Cells[c]->mb, 0);
  ASSERT_EQ(read(good), 1) << log();
  EXPECT_EQ(base_brick(1, 0, 0)->next[3].mb.structure()->mface_w[0].ref_weights[0], 0.75);
}

TEST_F(BrickTopology408, SlotCodesOutsideTheGeometriesAreRefused) {
  for (int32_t bad : {2, -3, 1000}) {
    SCOPED_TRACE(bad);
    base_brick(1, 0, 0)->next[2].mb.set_index(bad);
    const fs::path p = write("bad.cpt");
    EXPECT_EQ(read(p), -1);
    EXPECT_NE(log().find("slot code"), std::string::npos);
  }
}

}  // namespace
