// Block 206 (porous volumes and directions): what the writer writes the
// reader gives back; other versions and damaged blocks leave no arrays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "results/hand_blocks.h"

namespace {

using namespace resultstest::hand;

class BIoPorous : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_set_log_sink(quiet_log);
    // The reader takes only a block whose cell count equals nCV, which is why the block of three
    // cells is refused.
    nCV = 2;
  }
  void TearDown() override {
    m_free(&Vol_porous);
    m_free(&Norm_porous);
    m_free(&has_porous_direction);
    nCV = 0;
    mesh_set_log_sink(nullptr);
  }
};

Bytes porous_block(int32_t version, int32_t count, size_t cut = 0) {
  SItemWriter w(false);
  w.put<int32_t>(version);
  w.put<int32_t>(count);
  w.put_all(std::vector<double>{0.25, 0.5});
  w.put<uint8_t>(0);
  w.put<uint8_t>(1);
  // Only a cell whose flag byte is 1 has a direction in the block, here just the second one.
  w.put_all(std::vector<double>{0.0, 0.6, 0.8});
  // The cut is made before compression, so the stream still unpacks and only the data in it is
  // short.
  w.bytes.resize(w.bytes.size() - cut);
  return block_bytes(206, resultstest::deflated(w.bytes));
}

TEST_F(BIoPorous, TheWritersBlockReadsBack) {
  std::vector<double> volumes = {0.25, 0.5}, normals = {0, 0, 0, 0.0, 0.6, 0.8};
  std::vector<uint8_t> own = {0, 1};
  Vol_porous = volumes.data();
  Norm_porous = normals.data();
  has_porous_direction = own.data();
  char path[] = "/tmp/porousXXXXXX";
  close(mkstemp(path));
  CFldFile out;
  ASSERT_TRUE(out.Open(path, "wb"));
  // The format code stands ahead of the blocks, and ReadFormatCode has to take it before a block
  // is read.
  const int16_t code = 4;
  out.shrt_write(&code, 1);
  ASSERT_EQ(WritePorousData(&out), 1);
  out.Close();
  // The globals still point into the local vectors. They are cleared so that TearDown cannot pass
  // memory the vectors own to m_free.
  Vol_porous = Norm_porous = nullptr;
  has_porous_direction = nullptr;

  CFldFile in;
  ASSERT_TRUE(in.Open(path, "rb"));
  in.ReadFormatCode();
  ASSERT_EQ(ReadPorousData(&in), 1);
  in.Close();
  std::remove(path);
  EXPECT_EQ(values(Vol_porous, 2), volumes);
  EXPECT_EQ(has_porous_direction[0], 0);
  EXPECT_EQ(has_porous_direction[1], 1);
  // Directions take three values per cell in memory, with or without a flag, so the second cell's
  // starts at index 3.
  EXPECT_EQ(values(Norm_porous + 3, 3), (std::vector<double>{0.0, 0.6, 0.8}));
}

TEST_F(BIoPorous, OtherVersionsAndDamagedBlocksLeaveNoArrays) {
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"version 2", porous_block(2, 2)},
      {"count of another mesh", porous_block(3, 3)},
      {"direction cut", porous_block(3, 2, 8)},
      {"no block", block_bytes(7, Bytes(400, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arrays are held before each bad read, so the null checks show that it dropped them.
    HandFile good({porous_block(3, 2)});
    ASSERT_EQ(ReadPorousData(&good.file), 1);
    HandFile f({c.block});
    EXPECT_EQ(ReadPorousData(&f.file), 0);
    EXPECT_EQ(Vol_porous, nullptr);
    EXPECT_EQ(Norm_porous, nullptr);
    EXPECT_EQ(has_porous_direction, nullptr);
  }
}

}  // namespace
