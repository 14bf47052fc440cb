// The substances of a results file (block 124): every field of a fluid and
// a solid in its place, both byte orders, and damaged blocks.
#include "common/results/b_io_substances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "platform/win/uuid.h"
#include "results/substances_block.h"

namespace {

using namespace resultstest::hand;
using resultstest::substances_block;

// Builds block 124 in memory, runs ReadSubstances on it and checks what lands in the global fluid
// and solid arrays and in the fluid lists of the regions. read_block wraps a block in a HandFile
// and passes on the reader's result, 1 or 0, while the data stays in the globals after the file
// object has gone. Tests that read several times rely on a new read replacing what the last one
// left, and the fixture frees the globals at the end.
int read_block(const Bytes& block, bool big_endian = false) {
  HandFile f({block}, big_endian);
  return ReadSubstances(&f.file);
}

class BIoSubstances : public ::testing::Test {
 protected:
  void SetUp() override { mesh_set_log_sink(quiet_log); }
  void TearDown() override {
    free_fluid_substances();
    free_solid_substances();
    ReleaseRegionFluids();
    mesh_set_log_sink(nullptr);
  }
};

TEST_F(BIoSubstances, FieldsOfAFluidAndASolidInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    ASSERT_EQ(read_block(substances_block(big_endian), big_endian), 1);
    ASSERT_EQ(nFSubst, 1);
    const FLUID_SUBST& f = FSubst[0];
    EXPECT_EQ(*f.name, L"Water");
    EXPECT_EQ(f.kind, 100);
    EXPECT_EQ(f.ltf0, 0.5);
    EXPECT_EQ(f.n_ltf, 0);
    EXPECT_EQ(f.t_arr_ltf, nullptr);
    EXPECT_EQ(f.c0, 2.5);
    ASSERT_EQ(f.n_c, 3);
    EXPECT_EQ(values(f.t_arr_c, 3), (std::vector<double>{300.0, 301.0, 302.0}));
    EXPECT_EQ(values(f.c_arr, 3), (std::vector<double>{3000.0, 3010.0, 3020.0}));
    EXPECT_EQ(f.pr0, 3.5);
    EXPECT_EQ(f.gamma, 1.4);
    EXPECT_EQ(f.M, 0.029);
    EXPECT_EQ(f.bpoint0, 373.0);
    // The second value is 10 * 100001 = 1000010, so the two entries differ only in their last
    // digits and a reader that narrowed them to few digits would show.
    EXPECT_EQ(values(f.bpoint_arr, 2), (std::vector<double>{1e6, 10.0 * (1e5 + 1)}));
    EXPECT_EQ(f.fpoint0, 273.0);
    EXPECT_EQ(values(f.cond3, 3), (std::vector<double>{600.0, 601.0, 602.0}));
    EXPECT_EQ(f.pr2_c, 0.7);
    EXPECT_EQ(f.rho0, 998.0);
    EXPECT_EQ(values(f.t_arr_rho, 1), (std::vector<double>{280.0}));
    EXPECT_EQ(f.tait_form, 1);
    EXPECT_EQ(f.tait_P0, 101325.0);
    EXPECT_EQ(f.tait_B.c, 7.0);
    EXPECT_EQ(f.tait_C.n, 2);
    EXPECT_EQ(values(f.tait_C.y, 2), (std::vector<double>{2900.0, 2910.0}));
    EXPECT_EQ(f.tait_N.c, 9.0);
    EXPECT_EQ(f.cond_model[11], 11.0);
    EXPECT_EQ(f.PS1Array.count, 0);
    EXPECT_EQ(values(f.L_clust1Array.a, f.L_clust1Array.count), (std::vector<double>{-1.0, -2.0}));
    ASSERT_EQ(nSSubst, 1);
    const SOLID_SUBST& s = SSubst[0];
    EXPECT_EQ(*s.name, L"Steel");
    GUID id{};
    ASSERT_TRUE(qv::guid_from_string(L"5c7f3e2a-1b2c-4d5e-8f90-a1b2c3d4e5f6", id));
    // The id is compared as 16 raw bytes with a GUID parsed from text, so the big-endian pass must
    // also end in the memory layout this platform uses.
    EXPECT_EQ(std::memcmp(s.id, &id, 16), 0);
    EXPECT_EQ(s.rho, 7800.0);
    EXPECT_EQ(s.ltf0, 45.0);
    EXPECT_EQ(values(s.t_arr_ltf, s.n_ltf), (std::vector<double>{200.0, 201.0}));
    EXPECT_EQ(s.c0, 460.0);
    EXPECT_EQ(s.ltf0_2, 46.0);
    EXPECT_EQ(s.ltf0_3, 47.0);
    EXPECT_EQ(values(s.ltf_arr3, s.n_ltf3), (std::vector<double>{2500.0}));
    // The block ends with each fluid region's fluids: region 0 has fluid 0,
    // so the library reads that region as a liquid.
    EXPECT_EQ(RegionFirstFluidSubstance(0), &FSubst[0]);
    // Only region 0 is in the block; a number past the end or below zero gives null instead of an
    // index outside the lists.
    EXPECT_EQ(RegionFirstFluidSubstance(1), nullptr);
    EXPECT_EQ(RegionFirstFluidSubstance(-1), nullptr);
  }
}

// A block that ends before the regions' fluids leaves the regions unknown;
// a region list longer than the block holds is a damaged block.
TEST_F(BIoSubstances, TheRegionsFluidsAreOptionalButChecked) {
  const Bytes whole = substances_block(false);
  // The tail is three 4-byte words: the region count and the two that describe region 0's single
  // fluid.
  Bytes without(whole.begin(), whole.end() - 12);
  // Block size field: the payload lost its last 12 bytes.
  int32_t size = 0;
  std::memcpy(&size, &without[4], 4);
  // The frame must shrink with the payload. Otherwise the file would look cut off, which is
  // another case than a block that simply ends early.
  size -= 12;
  std::memcpy(&without[4], &size, 4);
  ASSERT_EQ(read_block(without), 1);
  EXPECT_EQ(nFSubst, 1);
  EXPECT_EQ(RegionFirstFluidSubstance(0), nullptr);
  Bytes overlong = whole;
  const int32_t regions = 1000;
  // The region count is the first word of the tail. It now claims 1000 regions with only 8 bytes
  // left behind it.
  std::memcpy(&overlong[overlong.size() - 12], &regions, 4);
  EXPECT_EQ(read_block(overlong), 0);
  // The fluid held from the successful read above must go too, not just the new data.
  EXPECT_EQ(nFSubst, 0);
  EXPECT_EQ(RegionFirstFluidSubstance(0), nullptr);
}

// Each region keeps its whole list of species, in its own order; an index
// the block holds no fluid for is kept as unknown.
TEST_F(BIoSubstances, EachRegionKeepsItsSpeciesInOrder) {
  // Three fluids, no solids and four regions: valid indices are 0 to 2, so the 7 of region 3 names
  // no fluid.
  ASSERT_EQ(read_block(substances_block(false, 3, 0, {{2, 0}, {1}, {}, {7}})), 1);
  const auto listed = [](int32_t region) {
    const int32_t* indices = nullptr;
    const int32_t n = RegionFluids(region, &indices);
    // With a length of zero the pointer is not used, since it may still be null.
    return n == 0 ? std::vector<int32_t>() : std::vector<int32_t>(indices, indices + n);
  };
  EXPECT_EQ(listed(0), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(listed(1), (std::vector<int32_t>{1}));
  EXPECT_EQ(listed(2), (std::vector<int32_t>{}));
  EXPECT_EQ(listed(3), (std::vector<int32_t>{-1}));
  EXPECT_EQ(listed(4), (std::vector<int32_t>{}));
  EXPECT_EQ(listed(-1), (std::vector<int32_t>{}));
  // The first fluid is the first in list order, not the lowest index: {2, 0} gives fluid 2.
  EXPECT_EQ(RegionFirstFluidSubstance(0), &FSubst[2]);
  EXPECT_EQ(RegionFirstFluidSubstance(2), nullptr);
  // This region's only entry is -1, which must come out as null and not as an address before the
  // array.
  EXPECT_EQ(RegionFirstFluidSubstance(3), nullptr);
  ReleaseRegionFluids();
  EXPECT_EQ(listed(0), (std::vector<int32_t>{}));
}

TEST_F(BIoSubstances, NoSubstancesAndSeveralOfEach) {
  ASSERT_EQ(read_block(substances_block(false, 3, 2)), 1);
  EXPECT_EQ(nFSubst, 3);
  // Records vary in length, so the third name is right only if the two before it were consumed to
  // the byte.
  EXPECT_EQ(*FSubst[2].name, L"Water");
  EXPECT_EQ(nSSubst, 2);
  EXPECT_EQ(SSubst[1].ltf0_3, 47.0);
  // Zero counts are a valid block. The result is 1, and the three fluids of the read above must
  // make way for a null array.
  ASSERT_EQ(read_block(substances_block(false, 0, 0)), 1);
  EXPECT_EQ(nFSubst, 0);
  EXPECT_EQ(FSubst, nullptr);
  EXPECT_EQ(nSSubst, 0);
}

// A bad block leaves no substances, whatever was held before.
TEST_F(BIoSubstances, DamagedBlocksLeaveNoSubstances) {
  const Bytes whole = substances_block(false);
  // Overwrites one word of the payload. The offset counts from the payload, hence the 8 bytes of
  // frame added below, and the frame's size stays true so that only the patched word is wrong.
  const auto patched = [&](size_t at, int32_t v) {
    Bytes b = whole;
    std::memcpy(&b[8 + at], &v, 4);
    return b;
  };
  // Drops the last n bytes and frames the rest anew with a matching size. With 12 + 8 the region
  // tail goes and the solid loses its last 8 bytes.
  const auto cut = [&](size_t n) {
    Bytes payload(whole.begin() + 8, whole.end() - static_cast<long>(n));
    return block_bytes(124, payload);
  };
  const size_t name = 8;                // the fluid's name length word
  // The text takes 6 two-byte characters, 12 bytes, after its 4-byte length: 8 + 4 + 12 = 24. The
  // length counts bytes, which is why 11 is refused as odd.
  const size_t kind = name + 4 + 12;    // after "Water" and its zero
  // Skips the 4-byte kind and the 8-byte value after it: 24 + 4 + 8 = 36, the count of the first
  // table.
  const size_t first_table = kind + 4 + 8;
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"fluid count beyond the block", patched(4, std::numeric_limits<int32_t>::max())},
      {"negative fluid count", patched(4, -1)},
      {"odd text length", patched(name, 11)},
      {"text beyond the block", patched(name, 1 << 30)},
      {"table count beyond the block", patched(first_table, 1 << 24)},
      {"negative table count", patched(first_table, -2)},
      {"solid cut", cut(12 + 8)},
      {"no fluid count", block_bytes(124, Bytes(4, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good read comes first in each round, so the empty arrays below prove clearing and not just
    // a fresh start.
    ASSERT_EQ(read_block(whole), 1);
    EXPECT_EQ(read_block(c.block), 0);
    EXPECT_EQ(nFSubst, 0);
    EXPECT_EQ(FSubst, nullptr);
    EXPECT_EQ(nSSubst, 0);
    EXPECT_EQ(SSubst, nullptr);
  }
}

}  // namespace
