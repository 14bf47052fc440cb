// The brick structure: its operations, its results-file record and the
// checks of every count and index that the record's reader makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_io_checks.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/reader_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A structure of `geoms.size()` cvs, w-faces between the listed cv pairs,
// `n_a` a-faces owned by cv 0 and one edge part per rib naming a-face 0.
CBrickStruct* make(const std::vector<int32_t>& geoms, const std::vector<std::pair<int, int>>& w_pairs, int n_a,
                   int n_refs = 0) {
  CBrickStruct* s = brickstruct_alloc(mem__Unknown);
  s->n_cv = static_cast<uint8_t>(geoms.size());
  s->mcv_geom_ind = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(geoms.size()), 4, mem__Unknown));
  for (size_t i = 0; i < geoms.size(); ++i) s->mcv_geom_ind[i] = geoms[i];
  s->n_w = static_cast<uint8_t>(w_pairs.size());
  s->mface_w = static_cast<MFACE_W*>(m_calloc(static_cast<uint32_t>(w_pairs.size() + 1), sizeof(MFACE_W), mem__Unknown));
  for (size_t i = 0; i < w_pairs.size(); ++i) {
    MFACE_W& w = s->mface_w[i];
    w.cv0 = static_cast<uint8_t>(w_pairs[i].first);
    w.cv1 = static_cast<uint8_t>(w_pairs[i].second);
    w.surface[0] = 0.5f;
    w.init_refs(n_refs);
    for (int k = 0; k < n_refs; ++k) {
      w.ref_ids[k] = 7 + k;
      w.ref_weights[k] = 0.25 * (k + 1);
    }
    for (int e = 0; e < 12; ++e) {
      w.edge_data[e] = e / 16.0;
      w.edge_state[e] = static_cast<uint8_t>(1 + e % 4);
    }
  }
  s->n_a = static_cast<uint8_t>(n_a);
  s->mface_a = static_cast<MFACE_A*>(m_calloc(static_cast<uint32_t>(n_a), sizeof(MFACE_A), mem__Unknown));
  for (int f = 0; f < n_a; ++f) {
    s->mface_a[f].init();
    s->mface_a[f].area = 1.0 + f;
    s->mface_a[f].cv = 0;
  }
  const uint8_t one_part[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  s->alloc_ribs(one_part, mem__Unknown);
  return s;
}

void destroy(CBrickStruct* s) {
  s->free();
  m_free(&s);
}

// The record's plain bytes, and the reverse: a compressed stream in a
// temporary file holding the bytes.
Bytes record_bytes(const CBrickStruct* s) {
  FILE* f = std::tmpfile();
  stream_open_write2(f);
  s->Write();
  stream_close2();
  std::rewind(f);
  stream_open_read2(f);
  Bytes out;
  uint8_t b;
  while (uchr_read2(&b, 1) == 1) out.push_back(b);
  stream_close2();
  std::fclose(f);
  return out;
}

// Blocks that a structure is read into, as the results library reads its
// mesh; each run is filled with junk first, so that a field the reader
// leaves unset shows.
CLoadBlocks test_blocks(mem__Unknown);
void* take_junk(size_t bytes) {
  void* p = test_blocks.Take(bytes, false);
  if (p != nullptr) std::memset(p, 0xA5, bytes);
  return p;
}

// `read(budget)` reading the bytes from a file, as a block's reader would.
template <class Read>
int read_bytes(const Bytes& bytes, Read read) {
  FILE* f = std::tmpfile();
  stream_open_write2(f);
  if (!bytes.empty()) uchr_write2(bytes.data(), static_cast<int>(bytes.size()));
  stream_close2();
  std::rewind(f);
  stream_open_read2(f);
  SStreamBudget budget = SStreamBudget::for_block(static_cast<int64_t>(bytes.size()));
  const int ok = read(&budget);
  stream_close2();
  std::fclose(f);
  return ok;
}

int read_record(const Bytes& bytes, CBrickStruct* out, int32_t n_geometries,
                CBrickStruct::TakeBytes take = nullptr) {
  return read_bytes(bytes, [&](SStreamBudget* budget) { return out->Read(budget, n_geometries, take); });
}

// The record of three cvs of geometries 0, 1, 2, two w-faces with
// references between them and a-faces on each cv.
Bytes three_cv_record() {
  CBrickStruct* s = make({0, 1, 2}, {{1, 0}, {2, 1}}, 3, 2);
  s->mface_a[1].cv = 1;
  s->mface_a[2].cv = 2;
  const Bytes bytes = record_bytes(s);
  destroy(s);
  return bytes;
}

// The heap's tracked bytes counted from here to the end of the scope.
struct SHeapTally {
  int32_t tracking = MemTrackingSwitch.load();
  uint32_t before = 0;
  SHeapTally() {
    MemTrackingSwitch = 1;
    before = Count_mem;
  }
  ~SHeapTally() { MemTrackingSwitch = tracking; }
  bool AllGivenBack() const { return Count_mem == before; }
};

TEST(CaBrickstruct, ReportedSizeCountsEveryItem) {
  CBrickStruct* s = make({1}, {}, 6);
  EXPECT_EQ(s->reported_size(), 22 + 204 + 4 + 12 * 6);
  destroy(s);
  s = make({0, 1}, {{1, 0}}, 6, 2);
  EXPECT_EQ(s->reported_size(), 22 + 204 + 8 + 131 + 24 + 12 * 6);
  destroy(s);
}

TEST(CaBrickstruct, SortCvsPutsTheLowerGeometryFirst) {
  CBrickStruct* s = make({3, 1}, {{1, 0}}, 2);
  s->mface_a[1].cv = 1;
  EXPECT_EQ(s->sort_cvs(), 1);
  EXPECT_EQ(s->mcv_geom_ind[0], 1);
  EXPECT_EQ(s->mcv_geom_ind[1], 3);
  EXPECT_EQ(s->mface_w[0].cv0, 1);  // geometry 3
  EXPECT_EQ(s->mface_w[0].cv1, 0);
  EXPECT_EQ(s->mface_a[0].cv, 1);
  EXPECT_EQ(s->mface_a[1].cv, 0);
  EXPECT_EQ(s->sort_cvs(), 0);
  destroy(s);
}

TEST(CaBrickstruct, ApplyCvGeometryMergesCvsOfOneGeometry) {
  CBrickStruct* s = make({0, 1}, {{1, 0}}, 2);
  const int32_t pairs[] = {1, 0};
  EXPECT_EQ(s->ApplyCvGeometry(pairs, 1), 0);
  EXPECT_EQ(s->n_cv, 1);
  EXPECT_EQ(s->n_w, 0);
  EXPECT_EQ(s->mface_w, nullptr);
  EXPECT_EQ(s->ApplyCvGeometry(nullptr, 0), -1);
  destroy(s);
}

TEST(CaBrickstruct, RemovingAMiddleCvRenumbersTheRest) {
  CBrickStruct* s = make({0, 1, 2}, {{1, 0}, {2, 1}}, 3);
  s->mface_a[1].cv = 1;
  s->mface_a[2].cv = 2;
  s->remove_w_face(0);
  EXPECT_EQ(s->n_cv, 2);
  EXPECT_EQ(s->mcv_geom_ind[0], 0);
  EXPECT_EQ(s->mcv_geom_ind[1], 2);
  ASSERT_EQ(s->n_w, 1);
  EXPECT_EQ(s->mface_w[0].cv0, 1);
  EXPECT_EQ(s->mface_w[0].cv1, 0);
  EXPECT_EQ(s->mface_a[2].cv, 1);
  destroy(s);
}

// Read onto the heap or into the caller's blocks, the record comes back
// byte for byte; a w-face without references has none in either.
TEST(CaBrickstruct, RecordRoundTripIsExact) {
  CBrickStruct* s = make({0, 1, 2}, {{1, 0}, {2, 1}}, 3, 2);
  s->mface_a[2].cv = 1;
  s->mface_w[1].free_refs();
  const Bytes bytes = record_bytes(s);
  EXPECT_EQ(bytes.size(), 1 + 2 * (2 + 20 + 4 + 96 + 12) + 2 * 12 + 1 + 3 * 34 + 1 + 12 + 12 + 24u);
  for (CBrickStruct::TakeBytes take : {CBrickStruct::TakeBytes{nullptr}, &take_junk}) {
    SCOPED_TRACE(take == nullptr ? "heap" : "blocks");
    CBrickStruct r{};
    ASSERT_EQ(read_record(bytes, &r, 3, take), 1);
    EXPECT_EQ(record_bytes(&r), bytes);
    EXPECT_EQ(r.mface_a[0].nb, 251);
    EXPECT_EQ(r.mface_w[0].ref_ids[1], 8);
    EXPECT_EQ(r.mface_w[0].ref_weights[1], 0.5);
    EXPECT_EQ(r.mface_w[1].n_refs, 0);
    EXPECT_EQ(r.mface_w[1].ref_ids, nullptr);
    EXPECT_EQ(r.mface_w[1].ref_weights, nullptr);
    EXPECT_EQ(test_blocks.Owns(r.mface_w), take != nullptr);
    EXPECT_EQ(test_blocks.Owns(r.rib_fa_ind[11]), take != nullptr);
    if (take == nullptr) r.free();
  }
  test_blocks.Release();
  destroy(s);
}

// Read onto the heap, a structure takes one heap block for all its arrays:
// removing a w-face reallocates some of them while the references stay in
// the block, and the free gives the heap back every byte, once.
TEST(CaBrickstruct, HeapReadStructureKeepsItsArraysInOneBlock) {
  const Bytes bytes = three_cv_record();
  const SHeapTally heap;
  CBrickStruct r{};
  ASSERT_EQ(read_record(bytes, &r, 3), 1);
  brickstruct_drop_read_scratch();
  const auto* block = r.rib_block;
  const auto in_block = [&](const void* p) {
    return p >= static_cast<const void*>(block) && p < static_cast<const void*>(r.rib_fa_ind[11] + 2);
  };
  EXPECT_TRUE(in_block(r.mface_w) && in_block(r.mface_a) && in_block(r.mcv_geom_ind));
  EXPECT_TRUE(in_block(r.mface_w[1].ref_ids) && in_block(r.mface_w[1].ref_weights));
  EXPECT_EQ(record_bytes(&r), bytes);
  r.remove_w_face(0);
  ASSERT_EQ(r.n_w, 1);
  EXPECT_EQ(r.n_cv, 2);
  EXPECT_EQ(r.mcv_geom_ind[1], 2);
  EXPECT_EQ(r.mface_w[0].cv0, 1);
  EXPECT_EQ(r.mface_w[0].ref_ids[1], 8);
  EXPECT_EQ(r.mface_w[0].ref_weights[1], 0.5);
  EXPECT_EQ(r.mface_a[2].cv, 1);
  const uint8_t counts[12] = {};
  EXPECT_FALSE(r.alloc_ribs(counts, mem__Unknown));  // the block holds more than the ribs
  r.free();
  EXPECT_EQ(r.rib_block, nullptr);
  EXPECT_TRUE(heap.AllGivenBack());
}

// Read into the caller's blocks with ReadIntoBlock, the structure's arrays
// lie in one piece of them and can still be changed; its free forgets the
// piece and gives the heap back all else.
TEST(CaBrickstruct, StructureReadIntoCallersBlockIsChangedAndFreedWithoutIt) {
  const Bytes bytes = three_cv_record();
  const SHeapTally heap;
  CBrickStruct r{};
  ASSERT_EQ(read_bytes(bytes, [&](SStreamBudget* budget) { return r.ReadIntoBlock(budget, 3, &take_junk); }), 1);
  EXPECT_TRUE(test_blocks.Owns(r.mface_w) && test_blocks.Owns(r.mface_w[1].ref_ids) && test_blocks.Owns(r.rib_block));
  EXPECT_EQ(record_bytes(&r), bytes);
  r.remove_w_face(0);
  ASSERT_EQ(r.n_w, 1);
  EXPECT_FALSE(test_blocks.Owns(r.mface_w));
  EXPECT_EQ(r.mface_w[0].ref_ids[1], 8);
  EXPECT_EQ(r.mcv_geom_ind[1], 2);
  r.free();
  EXPECT_EQ(r.rib_block, nullptr);
  EXPECT_TRUE(heap.AllGivenBack());
  test_blocks.Release();
}

// Every count and index of the record is checked before it is used; a
// truncated record at any length fails without a leak or a crash.
TEST(CaBrickstruct, HostileRecordsAreRefused) {
  CBrickStruct* s = make({0, 1}, {{1, 0}}, 3, 1);
  const Bytes good = record_bytes(s);
  destroy(s);
  const size_t w_end = 1 + 2 + 20 + 4 + 12 + 96 + 12;
  const size_t a_end = w_end + 1 + 3 * 34;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"w-face count over 250", 0, {251}},
      {"w-face cv beyond the cv count", 1, {2}},
      {"negative reference count", 23, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"reference count beyond the stream", 23, {0xFF, 0xFF, 0xFF, 0x0F}},
      {"a-face count over 250", w_end, {251}},
      {"a-face cv beyond the cv count", w_end + 1 + 32, {5}},
      {"no cvs", a_end, {0}},
      {"geometry beyond N", a_end + 1, {3, 0, 0, 0}},
      {"negative geometry", a_end + 1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"rib count over 250", a_end + 9, {251}},
      {"rib entry beyond the a-faces", a_end + 21, {3}},
  };
  // Into blocks, a refused record frees nothing of them (a free of a run
  // would abort) and forgets what it took.
  for (CBrickStruct::TakeBytes take : {CBrickStruct::TakeBytes{nullptr}, &take_junk}) {
    SCOPED_TRACE(take == nullptr ? "heap" : "blocks");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes bad = good;
      std::memcpy(&bad[c.at], c.bytes.data(), c.bytes.size());
      CBrickStruct r{};
      EXPECT_EQ(read_record(bad, &r, 2, take), 0);
      EXPECT_EQ(r.mface_w, nullptr);
      EXPECT_EQ(r.mcv_geom_ind, nullptr);
    }
    for (size_t n = 0; n < good.size(); ++n) {
      CBrickStruct r{};
      EXPECT_EQ(read_record(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), &r, 2, take), 0) << n;
      EXPECT_EQ(r.mface_w, nullptr) << n;
    }
  }
  test_blocks.Release();
}

// Rib entries name the a-faces met along each edge: a face named once on a
// side's four edges touches it once; neighbours along a rib of the same
// geometry are found.
TEST(CaBrickstruct, RibQueries) {
  CBrickStruct* s = make({0, 1}, {{1, 0}}, 3);
  s->mface_a[1].cv = 1;
  s->mface_a[2].cv = 0;
  // Edge 0 (sides 0 and 2) carries two parts: faces 0|2 then 1|2.
  const uint8_t counts[12] = {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(s->alloc_ribs(counts, mem__Unknown));
  const uint8_t entries[4] = {0, 2, 1, 2};
  std::memcpy(s->rib_fa_ind[0], entries, 4);
  for (int e = 1; e < 12; ++e) s->rib_fa_ind[e][0] = s->rib_fa_ind[e][1] = 2;
  EXPECT_TRUE(s->touches_side_once(1, 0));
  EXPECT_FALSE(s->touches_side_once(2, 2));
  EXPECT_TRUE(s->has_no_neighbour_of_same_geometry(1));
  EXPECT_FALSE(s->has_no_neighbour_of_same_geometry(2));
  destroy(s);
}

TEST(CaBrickstruct, SlotValuesReadAsIndexStructureOrPending) {
  Geometries.count = 2;
  EXPECT_EQ(slot_value_class(0), 0);
  EXPECT_EQ(slot_value_class(2), 2);  // the default medium
  EXPECT_EQ(slot_value_class(-2), -2);
  EXPECT_EQ(slot_value_class(3), -1);
  EXPECT_EQ(slot_value_class(-5), -1);
  Geometries.count = 0;
}

}  // namespace
