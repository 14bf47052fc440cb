// Blocks of older releases: the dense coordinate-stack blocks 115 and 117
// and the older versions of the topology blocks. No older files exist, so
// the tests write those blocks themselves, into a copy of a current file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "mesh/mesh_fixture.h"
#include "results/results_file_test.h"
#include "results/results_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// ---- writing blocks by hand ----
struct SPayload {
  Bytes plain;
  Bytes stream;  // uncompressed; compressed at level 2 when the block is made
  template <class T>
  void put(Bytes* to, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    to->insert(to->end(), p, p + sizeof v);
  }
  template <class T>
  void p(const T& v) { put(&plain, v); }
  template <class T>
  void s(const T& v) { put(&stream, v); }
  Bytes bytes() const {
    Bytes out = plain;
    if (!stream.empty()) {
      uLongf len = compressBound(stream.size());
      Bytes z(len);
      compress2(z.data(), &len, stream.data(), stream.size(), 2);
      out.insert(out.end(), z.begin(), z.begin() + static_cast<long>(len));
    }
    return out;
  }
};

struct SBlock {
  int32_t id;
  Bytes payload;
};

std::vector<SBlock> split_blocks(const Bytes& file, int16_t* code) {
  std::memcpy(code, file.data(), 2);
  std::vector<SBlock> out;
  size_t p = 2;
  while (p + 8 <= file.size()) {
    int32_t id, size;
    std::memcpy(&id, &file[p], 4);
    std::memcpy(&size, &file[p + 4], 4);
    out.push_back({id, Bytes(file.begin() + static_cast<long>(p + 8), file.begin() + static_cast<long>(p + 8 + size))});
    p += 8 + static_cast<size_t>(size);
  }
  return out;
}

Bytes join_blocks(int16_t code, const std::vector<SBlock>& blocks) {
  Bytes out(2);
  std::memcpy(out.data(), &code, 2);
  for (const SBlock& b : blocks) {
    const int32_t head[2] = {b.id, static_cast<int32_t>(b.payload.size())};
    const auto* h = reinterpret_cast<const unsigned char*>(head);
    out.insert(out.end(), h, h + 8);
    out.insert(out.end(), b.payload.begin(), b.payload.end());
  }
  return out;
}

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The dense entries of one geometry at a resolution of `scale` stored lines
// per current line (1: the current grid; 2: one level finer, with an extra
// ray on a line that only the finer grid has).
void put_dense_rays(SPayload* out, int scale) {
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const int32_t nb = (xsl.n[b] - 1) * scale + 1, nc = (xsl.n[c] - 1) * scale + 1;
    for (int32_t j = 0; j < nb; ++j) {
      for (int32_t k = 0; k < nc; ++k) {
        const bool on_grid = j % scale == 0 && k % scale == 0;
        xs* ray = nullptr;
        int32_t got = 0;
        if (on_grid) {
          int32_t at[3];
          at[a] = 0;
          at[b] = j / scale;
          at[c] = k / scale;
          got = xsl_get_line(at, a, &ray);
        }
        if (ray != nullptr) {
          out->s(ray->n);
          for (int32_t i = 0; i < ray->n; ++i) out->s(ray->x[i]);
        } else if (!on_grid && j == 1 && k == 1) {
          out->s(int32_t{1});  // only on the finer grid: dropped on reading
          out->s(0.123);
        } else {
          out->s(int32_t{got ? -1 : 0});
        }
      }
    }
  }
}

class BIoBcfMesh : public resultstest::ResultsFileTest {
 protected:
  void SetUp() override {
    ResultsFileTest::SetUp();
    resultstest::build_results_mesh();
    // Older stacks carry no triangle data: the fixture is made format 1.
    xs_format = 1;
    const int32_t at[3] = {1, 1, 0};
    xs* ray = xsl_find_line(at, 2);
    m_free(&ray->tind);
    m_free(&ray->uv);
    std::memcpy(saved_a_, a_arr, sizeof a_arr);
    std::memcpy(saved_I_, I_arr, sizeof I_arr);
    ASSERT_EQ(write_results_file((dir_ / "current.fld").string(), 2, 2), 1);
    expected_ = resultstest::snapshot();
    blocks_ = split_blocks(read_bytes(dir_ / "current.fld"), &code_);
  }

  void replace(int32_t id, const SPayload& payload, int32_t new_id = 0) {
    for (SBlock& b : blocks_) {
      if (b.id == id) {
        b.payload = payload.bytes();
        if (new_id != 0) b.id = new_id;
      }
    }
  }

  // The dense form keeps no empty marks: converting drops them.
  std::string expected_without_marks() const {
    std::string e = expected_;
    const std::string mark = "ray 0 2 1 -1\n";
    const size_t at = e.find(mark);
    if (at != std::string::npos) e.erase(at, mark.size());
    return e;
  }

  int read_back() {
    write_bytes(dir_ / "older.fld", join_blocks(code_, blocks_));
    b_io_2005_reset();
    std::memcpy(a_arr, saved_a_, sizeof a_arr);
    std::memcpy(I_arr, saved_I_, sizeof I_arr);
    return read_results_file((dir_ / "older.fld").string());
  }

  std::vector<SBlock> blocks_;
  int16_t code_ = 0;
  std::string expected_;
  double saved_a_[A_ARR_SIZE];
  int32_t saved_I_[I_ARR_SIZE];
};

// The fixture's stack as block 115 and as block 117 stored one level finer.
SPayload dense_block115() {
  SPayload p;
  p.p(int32_t{0});  // unused word
  p.p(int32_t{1});  // geometries
  for (int a = 0; a < 3; ++a) p.s(xsl.n[a]);
  p.s(xsl.level);
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < xsl.n[a]; ++i) p.s(xsl.H[a][i]);
  for (int a = 0; a < 3; ++a) p.s(xsl.step[a]);
  p.s(int32_t{0});  // geometry kind
  put_dense_rays(&p, 1);
  return p;
}

SPayload dense_block117() {
  SPayload p;
  p.p(int32_t{1});  // V
  p.p(int32_t{0});
  p.p(int32_t{1});
  const int32_t stored_level = xsl.level + 1;
  p.s(xsl.level);  // L0: the working level stays the current one
  for (int a = 0; a < 3; ++a) p.s((xsl.n[a] - 1) * 2 + 1);
  p.s(stored_level);
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < (xsl.n[a] - 1) * 2 + 1; ++i) p.s(i % 2 == 0 ? xsl.H[a][i / 2] : -99.0);
  for (int a = 0; a < 3; ++a) p.s(-1.0);  // steps are recomputed
  p.s(int32_t{0});
  put_dense_rays(&p, 2);
  return p;
}

TEST_F(BIoBcfMesh, DenseStackBlock115) {
  replace(121, dense_block115(), 115);
  ASSERT_EQ(read_back(), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), expected_without_marks());
}

TEST_F(BIoBcfMesh, DenseStackBlock117AtFinerStoredLevel) {
  replace(121, dense_block117(), 117);
  ASSERT_EQ(read_back(), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), expected_without_marks());
}

// Hostile words in the streams of the older stack blocks.
TEST_F(BIoBcfMesh, HostileWordsInOlderStackBlocks) {
  const std::vector<SBlock> good = blocks_;
  const SPayload block115 = dense_block115(), block117 = dense_block117();  // from the fixture's stack
  for (const int32_t id : {115, 117}) {
    SCOPED_TRACE(id);
    const SPayload& base = id == 115 ? block115 : block117;
    for (size_t at = 0; at + 4 <= base.stream.size(); at += 4) {
      for (const int32_t value : {-2, 0x7FFFFFFF, 1 << 20, 3}) {
        SPayload p = base;
        std::memcpy(&p.stream[at], &value, 4);
        blocks_ = good;
        replace(121, p, id);
        if (read_back() == 0) {
          ASSERT_EQ(BaseBricks, nullptr) << "offset " << at;
        } else {
          ASSERT_EQ(write_results_file((dir_ / "again.fld").string(), 2, 2), 1) << "offset " << at;
        }
      }
    }
  }
  blocks_ = good;
}

TEST_F(BIoBcfMesh, Block115WithOtherGeometryCountIsRefused) {
  ASSERT_EQ(alloc_geometries(2, mem__sparse_x_stack__Geometries_pGeom), 1);
  SPayload p;
  p.p(int32_t{0});
  p.p(int32_t{1});
  p.s(int32_t{3});
  write_bytes(dir_ / "g.fld", join_blocks(code_, {{115, p.bytes()}}));
  CFldFile f;
  ASSERT_EQ(f.Open((dir_ / "g.fld").string().c_str(), "rb"), 1);
  f.ReadFormatCode();
  EXPECT_EQ(ReadXStack115(&f, 2), 0);
  f.Close();
  EXPECT_NE(log().find("Current number of geometries is different from what was in previous run\n"),
            std::string::npos);
}

// Block 402 as version 0 wrote it: per-side bb codes and 11 kind counts.
TEST_F(BIoBcfMesh, WFacesVersion0) {
  SPayload p;
  p.s(int32_t{0});
  p.s(nFw_total);
  const int8_t old_types[3] = {33, 10, 62};  // 33 -> 31, 62 -> 61
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& w = Fw_total[f];
    p.s(w.l_cv ? w.l_cv->number : -1);
    p.s(w.r_cv ? w.r_cv->number : -1);
    p.s(w.area);
    for (double v : w.normal) p.s(v);
    for (double v : w.crd) p.s(v);
    p.s(old_types[f]);
    p.s(static_cast<uint8_t>(w.n_nb));
    for (int k = 0; k < w.n_nb; ++k) p.s(w.nb_fw[k]->fid);
  }
  for (int i = 0; i < 11; ++i) p.s(Fw_table[i]);
  replace(402, p);
  ASSERT_EQ(read_back(), 1) << log();
  EXPECT_EQ(Fw_total[0].type, 31);
  EXPECT_EQ(Fw_total[1].type, 10);
  EXPECT_EQ(Fw_total[2].type, 61);
  EXPECT_EQ(Fw_table[FW_TABLE_U], 0);
}

TEST_F(BIoBcfMesh, EdgeKindsAsShortsRefFacesWithoutSecondCountRingsVersion0) {
  SPayload edges;
  edges.s(int32_t{0});
  for (int e = 0; e < 12; ++e) edges.s(Sedg_fw[e]);
  for (int e = 0; e < 12; ++e) edges.s(static_cast<int16_t>(Ntyp_fw[e]));
  replace(403, edges);
  SPayload refs;
  refs.s(int32_t{3});
  refs.s(RefFacesData.count);
  for (int32_t i = 0; i < RefFacesData.count; ++i) {
    const SRefFacesData& d = RefFacesData.items[i];
    refs.s(d.n);
    for (int32_t k = 0; k < d.n; ++k) refs.s(d.ind[k]);
    for (int32_t k = 0; k < d.n; ++k) refs.s(d.ds[k]);
  }
  replace(404, refs);
  SPayload rings;
  rings.s(int32_t{0});
  rings.s(nRing);
  for (int32_t i = 0; i < nRing; ++i) {
    rings.s(Ring[i].c[2]);
    rings.s(Ring[i].c[0]);
  }
  for (int32_t i = 0; i < nRing; ++i) rings.s(Ring[i].n);
  for (int32_t i = 0; i < nRing; ++i) rings.s(Ring[i].flag);
  for (int32_t i = 0; i < nRing; ++i) {
    for (int32_t k = 0; k < Ring[i].n; ++k) rings.s(Ring[i].a[k]);
    for (int32_t k = 0; k < Ring[i].n; ++k) rings.s(Ring[i].b[k]);
  }
  replace(409, rings);
  ASSERT_EQ(read_back(), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), expected_);
  EXPECT_EQ(RefFacesData.items[0].capacity, 2);
}

// The second count of a reference-face record is its count of entries in
// force: kept through a write and a read, taken as it stands when at most
// n, as all of them when above (the allocation earlier writers stored);
// a negative one refuses the record, which is then not kept (the mesh
// reads without its reference faces, as with any broken block 404).
TEST_F(BIoBcfMesh, RefFacesKeepTheirCountInForce) {
  ASSERT_GE(RefFacesData.count, 1);
  ASSERT_EQ(RefFacesData.items[0].n, 2);
  RefFacesData.items[0].set_in_force(1);
  ASSERT_EQ(write_results_file((dir_ / "in_force.fld").string(), 2, 2), 1);
  b_io_2005_reset();
  ASSERT_EQ(read_results_file((dir_ / "in_force.fld").string()), 1) << log();
  EXPECT_EQ(RefFacesData.items[0].in_force(), 1);

  struct Case {
    int32_t second, in_force, result;
  } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {4, 2, 1}, {-1, 0, 0}};  // result 0: the record refused
  struct Record {
    std::vector<int32_t> ind;
    std::vector<double> ds;
  };
  std::vector<Record> records;
  for (int32_t i = 0; i < RefFacesData.count; ++i) {
    const SRefFacesData& d = RefFacesData.items[i];
    records.push_back({std::vector<int32_t>(d.ind, d.ind + d.n), std::vector<double>(d.ds, d.ds + d.n)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    SPayload refs;
    refs.s(int32_t{4});
    refs.s(static_cast<int32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
      const auto n = static_cast<int32_t>(records[i].ind.size());
      refs.s(n);
      refs.s(i == 0 ? c.second : n);
      for (int32_t v : records[i].ind) refs.s(v);
      for (double v : records[i].ds) refs.s(v);
    }
    replace(404, refs);
    ASSERT_EQ(read_back(), 1) << log();
    if (c.result == 1) {
      ASSERT_GE(RefFacesData.count, 1);
      EXPECT_EQ(RefFacesData.items[0].n, 2);
      EXPECT_EQ(RefFacesData.items[0].in_force(), c.in_force);
    } else {
      EXPECT_TRUE(RefFacesData.count == 0 || RefFacesData.items[0].n == 0) << "a refused record is not kept";
      EXPECT_NE(log().find("count in force"), std::string::npos) << log();
    }
  }
}

// A ring block cut short inside the ring points leaves no rings behind: a
// ring with a point count and no points would be written back from null.
TEST_F(BIoBcfMesh, RingBlockCutShortLeavesNoRings) {
  SPayload rings;
  rings.s(int32_t{1});
  rings.s(int32_t{1});
  for (double v : {1.5, 0.0, 0.0}) rings.s(v);
  rings.s(int32_t{2});
  rings.s(uint8_t{1});
  rings.s(0.0);  // one point of the four
  replace(409, rings);
  ASSERT_EQ(read_back(), 1) << log();  // the rings are not required
  EXPECT_NE(log().find("bad block 409: ring data"), std::string::npos);
  EXPECT_EQ(nRing, 0);
  EXPECT_EQ(Ring, nullptr);
  EXPECT_EQ(write_results_file((dir_ / "again.fld").string(), 2, 2), 1);
}

// Cell structure records (code -1, or an object in version 0) are the cell
// anatomizer's; without it the file is refused instead of being read
// without them and written back with the cells' structure lost.
TEST_F(BIoBcfMesh, CellStructureRecordsRefuseTheRead) {
  const struct {
    int32_t version;
    bool record;  // the first cell carries a record
    bool truncated;
    int expected;
  } cases[] = {{1, false, false, 1}, {1, true, false, 0}, {0, true, false, 0}, {1, false, true, 0}, {5, true, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << ' ' << c.record << ' ' << c.truncated);
    SPayload p;
    p.s(c.version);
    for (int32_t cell = 0; cell < (c.truncated ? 4 : nCells); ++cell) {
      if (c.version == 0) p.s(uint8_t{c.record && cell == 0 ? uint8_t{1} : uint8_t{0}});
      p.s(int32_t{c.record && cell == 0 ? -1 : 0});
    }
    replace(408, p);
    meshtest::captured_log().clear();
    EXPECT_EQ(read_back(), c.expected) << log();
    if (c.expected == 0) {
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
}

// The subdomain settings hold one record per fluid subdomain of block 138;
// another count is refused rather than walked past by the writer.
TEST_F(BIoBcfMesh, SubdomainSettingsCountFollowsTheMembers) {
  for (int32_t count : {0, 2}) {
    SCOPED_TRACE(count);
    SPayload p;
    p.p(int32_t{3});
    p.p(count);
    for (int32_t s = 0; s < count; ++s) {
      p.p(0.0);
      p.p(0.0);
      for (int k = 0; k < A_ARR_SIZE; ++k) p.p(0.0);
      for (int k = 0; k < I_ARR_SIZE; ++k) p.p(int32_t{0});
      p.p(int32_t{0});
    }
    replace(139, p);
    meshtest::captured_log().clear();
    ASSERT_EQ(read_back(), 1) << log();
    EXPECT_NE(log().find("bad block 139: subdomain count"), std::string::npos);
    EXPECT_EQ(SubdomainSettings, nullptr);
    EXPECT_EQ(Subdomains.n_fluid, 1);
  }
}

// Every 4-byte word of the read blocks set to a hostile value (inside the
// stream of a compressed block, which is compressed again): each read
// answers 1 or 0, a failed read leaves no mesh behind and what a read took
// can be written again.
TEST_F(BIoBcfMesh, HostileWordsInReadBlocks) {
  const std::vector<SBlock> good = blocks_;
  // Compressed blocks (the stream after the plain word that some carry),
  // then plain ones.
  const struct {
    int32_t id;
    size_t plain;
    bool compressed;
  } blocks[] = {{400, 0, true}, {408, 0, true}, {406, 0, true}, {401, 0, true}, {402, 0, true}, {407, 0, true},
                {403, 0, true}, {409, 0, true}, {404, 0, true}, {412, 0, true}, {405, 0, true}, {411, 0, true},
                {313, 0, true}, {108, 4, true},  {101, 0, false}, {14, 0, false}, {304, 0, false},
                {113, 0, false}, {127, 0, false}, {141, 0, false}, {138, 0, false}, {139, 0, false}};
  for (const auto& blk : blocks) {
    SCOPED_TRACE(blk.id);
    Bytes plain, stream;
    for (const SBlock& b : good) {
      if (b.id != blk.id) continue;
      plain.assign(b.payload.begin(), b.payload.begin() + static_cast<long>(blk.compressed ? blk.plain : b.payload.size()));
      if (!blk.compressed) continue;
      Bytes out(1 << 16);
      uLongf len = out.size();
      ASSERT_EQ(uncompress(out.data(), &len, b.payload.data() + blk.plain, b.payload.size() - blk.plain), Z_OK);
      stream.assign(out.begin(), out.begin() + static_cast<long>(len));
    }
    Bytes& target = blk.compressed ? stream : plain;
    ASSERT_FALSE(target.empty());
    for (size_t at = 0; at + 4 <= target.size(); at += blk.id == 139 ? 12 : 2) {
      for (const int32_t value : {-2, 0x7FFFFFFF, 1 << 20, 3}) {
        SPayload p;
        p.plain = plain;
        p.stream = stream;
        std::memcpy(&(blk.compressed ? p.stream : p.plain)[at], &value, 4);
        blocks_ = good;
        replace(blk.id, p);
        const int result = read_back();
        if (result == 0) {
          ASSERT_EQ(BaseBricks, nullptr) << "offset " << at;
        } else {
          // What was taken can be written again.
          ASSERT_EQ(write_results_file((dir_ / "again.fld").string(), 2, 2), 1) << "offset " << at;
        }
      }
    }
  }
  blocks_ = good;
}

// An older mesh: stack, base mesh and the older brick tree of block 103.
// Base brick 0 is a cut leaf whose structure is stored in block 110; base
// brick 1 is refined into a fluid leaf of geometry 0, a leaf still to be
// anatomized, a solid leaf (beyond the geometries, where the model is
// solid) and five fluid leaves.
Bytes old_tree_payload(bool truncated) {
  Bytes t = {0x00, 0x01, 0xFF};
  t.push_back(0x80);
  for (int c = 0; c < 8; ++c) {
    t.push_back(0x01);
    t.push_back(c == 2 ? 0xFF : 0x00);  // kind
    t.push_back(c == 1 ? 0xFE : c == 2 ? 0x01 : 0x00);  // byte of the cell: the solid leaf outside geometry 0
  }
  if (truncated) t.resize(t.size() - 2);
  return t;
}

// A cut record: side fractions, unit normal, signed distance.
void put_cut_record(SPayload* p, double side = 0.5, double distance = 0.1) {
  for (int i = 0; i < 6; ++i) p->s(side);
  const double n = 1.0 / std::sqrt(3.0);
  for (int i = 0; i < 3; ++i) p->s(n);
  p->s(distance);
}

// Block 109 with `records` cut records.
SPayload old_cut_block(int32_t records, int32_t version = 1, double side = 0.5, double distance = 0.1) {
  SPayload p;
  p.s(version);
  for (int32_t i = 0; i < records; ++i) put_cut_record(&p, side, distance);
  return p;
}

// A cell structure of one cv with one a-face met by every edge, as its
// own writer stores it: 77 bytes.
void put_structure(SPayload* p) {
  p->s(uint8_t{0});  // w-faces
  p->s(uint8_t{1});  // a-faces
  p->s(0.25);
  for (int i = 0; i < 3; ++i) p->s(0.5);
  p->s(uint8_t{0});
  p->s(uint8_t{0});
  p->s(uint8_t{1});  // cvs
  p->s(int32_t{0});
  for (int e = 0; e < 12; ++e) p->s(uint8_t{1});
  for (int e = 0; e < 24; ++e) p->s(uint8_t{0});
}
constexpr int32_t kStructureBytes = 77;

// Block 110 for `cells` cells: the first cell's structure under `length`
// (an extra byte follows it when length says more), `stray` a length on
// the second cell, whose structure is not stored.
SPayload old_structure_block(int32_t cells, int32_t length = kStructureBytes, int32_t stray = 0) {
  SPayload p;
  p.s(int32_t{1});
  for (int32_t c = 0; c < cells; ++c) {
    p.s(c == 0 ? length : c == 1 ? stray : int32_t{0});
    if (c == 0) {
      put_structure(&p);
      for (int32_t extra = kStructureBytes; extra < length && extra < kStructureBytes + 4; ++extra) p.s(uint8_t{0});
    }
    if (c == 1) {
      for (int32_t extra = 0; extra < stray && extra < 4; ++extra) p.s(uint8_t{0});
    }
  }
  return p;
}

// The older value layout (block 102: no values beyond the five flow values
// of a fluid record, none for a solid one), the per-cell values of a
// well-formed `tree` (block 107) and a goal history (block 11).
std::vector<SBlock> old_value_blocks(const Bytes& tree) {
  SPayload settings;
  for (int i = 0; i < A_ARR_SIZE; ++i) settings.p(0.0);
  int32_t fluid_cells = 0;
  for (size_t at = 0; at < tree.size();) {
    if (tree[at] & 0x80) {
      ++at;
      continue;
    }
    if (at + 1 < tree.size() && tree[at + 1] != 0xFF) ++fluid_cells;
    at += 3;
  }
  SPayload values;
  values.s(int32_t{1});
  values.s(5 * fluid_cells);
  for (int32_t i = 0; i < 5 * fluid_cells; ++i) values.s(1.0);
  SPayload goals;
  goals.p(int32_t{0});
  return {{102, settings.bytes()}, {107, values.bytes()}, {11, goals.bytes()}};
}

// An older file of the fixture's grid and stack with the given tree and
// cell data blocks, and the value blocks of that tree.
Bytes older_file(const std::vector<SBlock>& current, const Bytes& tree, std::vector<SBlock> cell_blocks,
                 bool with_stack = true) {
  std::vector<SBlock> old;
  for (const SBlock& b : current) {
    if ((with_stack && b.id == 121) || b.id == 101) old.push_back(b);
  }
  old.push_back({103, tree});
  for (SBlock& b : cell_blocks) old.push_back(std::move(b));
  for (SBlock& b : old_value_blocks(tree)) old.push_back(std::move(b));
  return join_blocks(6, old);
}

int read_old(const fs::path& path) {
  meshtest::captured_log().clear();
  CFldFile f;
  if (f.Open(path.string().c_str(), "rb") != 1 || f.ReadFormatCode() != 6) return -1;
  const int ok = ReadOldMesh(&f, 2, 0);
  f.Close();
  return ok;
}

// The cells take their kind from block 103 and their structure slot from
// the byte of the cell: a geometry index, -2, or the structure of block
// 110; the cut cell's cvs come from its cut record.
TEST_F(BIoBcfMesh, OlderCellsTakeTheirStructureFromTheirByte) {
  write_bytes(dir_ / "old.fld", older_file(blocks_, old_tree_payload(false),
                                           {{109, old_cut_block(1).bytes()}, {110, old_structure_block(9).bytes()}}));
  b_io_2005_reset();
  ASSERT_EQ(alloc_geometries(1, 0), 1);  // the model's one geometry
  EXPECT_EQ(read_old(dir_ / "old.fld"), 1) << log();
  EXPECT_NE(log().find("Reading format of old version:\nVersion >= 2004\n"), std::string::npos);
  ASSERT_EQ(nCells, 9) << log();
  EXPECT_EQ(Cells[0]->state, BRICK_PARTIAL);
  EXPECT_EQ(Cells[3]->state, BRICK_SOLID);
  EXPECT_EQ(Cells[8]->iz, 1);
  const CBrickStruct* s = Cells[0]->mb.structure();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_cv, 1);
  EXPECT_EQ(s->n_a, 1);
  EXPECT_EQ(s->mface_a[0].area, 0.25);
  EXPECT_EQ(s->rib_count[11], 1);
  EXPECT_TRUE(Cells[1]->mb.is_index());
  EXPECT_EQ(Cells[1]->mb.index(), 0);
  EXPECT_EQ(Cells[2]->mb.index(), -2);
  EXPECT_EQ(Cells[0]->n_cv, 2);
  EXPECT_EQ(Cells[0]->n_fluid, 1);
}

// A solid cell whose byte names a fluid geometry gets a fluid cv, for
// which the file keeps no values: the conversion says so and fails.
TEST_F(BIoBcfMesh, OlderCellWhoseCvsDisagreeWithItsKindFails) {
  Bytes tree = old_tree_payload(false);
  ASSERT_EQ(tree[11], 0xFF);  // the solid leaf's kind
  tree[12] = 0x00;            // and geometry 0, a fluid, as its byte
  write_bytes(dir_ / "old.fld", older_file(blocks_, tree,
                                           {{109, old_cut_block(1).bytes()}, {110, old_structure_block(9).bytes()}}));
  b_io_2005_reset();
  ASSERT_EQ(alloc_geometries(1, 0), 1);
  EXPECT_EQ(read_old(dir_ / "old.fld"), 0);
  EXPECT_NE(log().find("cell 3 has no stored values for its fluid cv"), std::string::npos) << log();
}

// A damaged grid, brick tree or cell data fails before anything held is
// released: the mesh read before stays whole.
TEST_F(BIoBcfMesh, DamagedOlderFileLeavesTheHeldMesh) {
  Bytes too_deep = {0x00, 0x00, 0x00, 0x80};  // base brick 1 refined twice
  too_deep.push_back(0x80);
  for (int c = 0; c < 15; ++c) too_deep.insert(too_deep.end(), {0x00, 0x00, 0x00});
  Bytes chain_of_splits(4096, 0x80);
  Bytes byte_beyond_geometries = old_tree_payload(false);
  byte_beyond_geometries[2] = 200;
  Bytes unknown_kind = old_tree_payload(false);
  unknown_kind[1] = 7;
  const Bytes tree = old_tree_payload(false);
  const SBlock cuts{109, old_cut_block(1).bytes()};
  const SBlock structures{110, old_structure_block(9).bytes()};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* id;
    bool with_tree;
    Bytes tree;
    std::vector<SBlock> cells;
    const char* message;
  } cases[] = {
      {"truncated tree", true, old_tree_payload(true), {cuts, structures}, "bad block 103: brick tree"},
      {"deeper than the stack", true, too_deep, {}, "bad block 103: brick tree deeper than the coordinate stack"},
      {"endless splits", true, chain_of_splits, {}, "bad block 103: brick tree"},
      {"one byte", true, Bytes{0x00}, {}, "bad block 103: brick tree"},
      {"no tree", false, Bytes{}, {}, "bad block 103: missing"},
      {"byte beyond the geometries", true, byte_beyond_geometries, {cuts, structures}, "bad block 103: byte of the cell"},
      {"unknown kind", true, unknown_kind, {cuts, structures}, "bad block 103: cell kind"},
      {"no cut records", true, tree, {structures}, "bad block 109: missing"},
      {"cut records of version 2", true, tree, {{109, old_cut_block(1, 2).bytes()}, structures}, "bad block 109: cut records"},
      {"cut record missing", true, tree, {{109, old_cut_block(0).bytes()}, structures}, "bad block 109: cut records"},
      {"side fraction above 1", true, tree, {{109, old_cut_block(1, 1, 1.5).bytes()}, structures}, "bad block 109: cut records"},
      {"distance not a number", true, tree, {{109, old_cut_block(1, 1, 0.5, nan).bytes()}, structures}, "bad block 109: cut records"},
      {"no structures", true, tree, {cuts}, "bad block 110: missing"},
      {"structure under length 0", true, tree, {cuts, {110, old_structure_block(9, 0).bytes()}}, "bad block 110: cell structure"},
      {"structure shorter than its length", true, tree, {cuts, {110, old_structure_block(9, kStructureBytes + 1).bytes()}}, "bad block 110: cell structure length"},
      {"structure longer than its length", true, tree, {cuts, {110, old_structure_block(9, kStructureBytes - 1).bytes()}}, "bad block 110: cell structure"},
      {"length beyond the block", true, tree, {cuts, {110, old_structure_block(9, INT32_MAX).bytes()}}, "bad block 110: cell structure"},
      {"length on a cell without a structure", true, tree, {cuts, {110, old_structure_block(9, kStructureBytes, 2).bytes()}}, "bad block 110: cell structure"},
      {"structures of too few cells", true, tree, {cuts, {110, old_structure_block(8).bytes()}}, "bad block 110: cell structure"},
  };
  ASSERT_EQ(read_results_file((dir_ / "current.fld").string()), 1);
  const BRICK* held_bricks = BaseBricks;
  const int32_t held_cells = nCells;
  const int32_t held_level = xsl.level;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<SBlock> old;
    for (const SBlock& b : blocks_) {
      if (b.id == 121 || b.id == 101) old.push_back(b);
    }
    if (c.with_tree) old.push_back({103, c.tree});
    for (const SBlock& b : c.cells) old.push_back(b);
    for (const SBlock& b : old_value_blocks(c.tree)) old.push_back(b);
    write_bytes(dir_ / "old.fld", join_blocks(6, old));
    EXPECT_EQ(read_old(dir_ / "old.fld"), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held_bricks);
    EXPECT_EQ(nCells, held_cells);
    EXPECT_EQ(xsl.level, held_level);
  }
}

// An older file cut short at 50 offsets: every read fails, and since the
// cut always reaches the cell data at the file's end, before anything held
// is released.
TEST_F(BIoBcfMesh, TruncatedOlderFileFailsAndLeavesTheHeldMesh) {
  const Bytes whole = older_file(blocks_, old_tree_payload(false),
                                 {{109, old_cut_block(1).bytes()}, {110, old_structure_block(9).bytes()}});
  ASSERT_EQ(read_results_file((dir_ / "current.fld").string()), 1);
  const BRICK* held_bricks = BaseBricks;
  const int32_t held_cells = nCells;
  for (int i = 0; i < 50; ++i) {
    const size_t length = 2 + (whole.size() - 3) * static_cast<size_t>(i) / 49;
    SCOPED_TRACE(length);
    write_bytes(dir_ / "cut.fld", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    EXPECT_EQ(read_old(dir_ / "cut.fld"), 0);
    EXPECT_EQ(BaseBricks, held_bricks);
    EXPECT_EQ(nCells, held_cells);
  }
}

// With a second geometry every cell carries that geometry's state in block
// 8, and a cut state its cut record. The second geometry here is a fluid:
// cutting a cell that is not wholly fluid it would make a second fluid
// part, which is refused before the held mesh is touched; a fluid cell
// takes nothing from it. The file has no stack block: the base mesh brings
// the lines.
TEST_F(BIoBcfMesh, OlderExtraGeometryStates) {
  const Bytes tree = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00};  // a cut leaf and a fluid leaf
  auto states = [](std::vector<uint8_t> bytes, int32_t records, int32_t version = 1) {
    SPayload p;
    p.s(version);
    for (uint8_t b : bytes) {
      p.s(b);
      if ((b == 1 || b == 2) && records-- > 0) put_cut_record(&p);
    }
    return SBlock{8, p.bytes()};
  };
  const struct {
    const char* id;
    std::vector<SBlock> blocks;
    const char* message;
  } cases[] = {
      {"cut and solid", {states({1, 255}, 1)}, "cell 0 is cut by geometry 1, which the file marks fluid"},
      {"irregular and fluid", {states({0, 2}, 1)}, "Checking mesh correspondence...OK."},
      {"no states", {}, "bad block 8: missing"},
      {"unknown state", {states({1, 3}, 1)}, "bad block 8: geometry states"},
      {"cut state without its record", {states({1, 0}, 0)}, "bad block 8: geometry states"},
      {"states of one cell", {states({0}, 0)}, "bad block 8: geometry states"},
      {"version 2", {states({0, 0}, 0, 2)}, "bad block 8: geometry states"},
      {"outside the further geometry", {states({0, 0}, 0)}, "Checking mesh correspondence...OK."},
  };
  // The older geometry table (a solid and a fluid geometry), the domain
  // boundary byte of the cut cell and the stored surfaces of release 2004.
  SPayload table;
  table.p(int32_t{1});
  table.p(int32_t{2});
  for (int32_t kind : {1, 0}) {
    for (int32_t v : {kind, 0, 0, 0, 0}) table.p(v);
    for (int k = 0; k < 100; ++k) table.p(char16_t{0});
  }
  SPayload boundary;
  for (int32_t v : {2, 1}) boundary.p(v);
  boundary.p(uint8_t{0x15});
  SPayload surfaces;
  surfaces.p(int32_t{0});
  surfaces.p(uint8_t{0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<SBlock> blocks = {{109, old_cut_block(1).bytes()}, {304, table.bytes()}, {132, boundary.bytes()},
                                  {134, surfaces.bytes()}};
    for (const SBlock& b : c.blocks) blocks.push_back(b);
    write_bytes(dir_ / "old.fld", older_file(blocks_, tree, blocks, false));
    b_io_2005_reset();
    ASSERT_EQ(alloc_geometries(2, 0), 1);
    EXPECT_EQ(read_old(dir_ / "old.fld"), c.message[0] == 'C' ? 1 : 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
}

// The project may hold fewer bodies than the older file has geometries:
// of its g bodies (the last the computational domain) max(g - 1, 1) are
// kept and the further geometries dropped; a host that does not answer
// keeps the file's.
TEST_F(BIoBcfMesh, OlderFileKeepsAsManyGeometriesAsTheProjectHolds) {
  const Bytes tree = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00};  // a cut leaf and a fluid leaf
  SPayload table;
  table.p(int32_t{1});
  table.p(int32_t{2});
  for (int32_t kind : {1, 0}) {
    for (int32_t v : {kind, 0, 0, 0, 0}) table.p(v);
    for (int k = 0; k < 100; ++k) table.p(char16_t{0});
  }
  SPayload boundary;
  for (int32_t v : {2, 1}) boundary.p(v);
  boundary.p(uint8_t{0x15});
  SPayload surfaces;
  surfaces.p(int32_t{0});
  surfaces.p(uint8_t{0});
  SPayload states;
  states.s(int32_t{1});
  states.s(uint8_t{0});
  states.s(uint8_t{0});
  write_bytes(dir_ / "old.fld", older_file(blocks_, tree,
                                           {{109, old_cut_block(1).bytes()}, {304, table.bytes()},
                                            {132, boundary.bytes()}, {134, surfaces.bytes()}, {8, states.bytes()}},
                                           false));
  static int32_t bodies = 0;
  struct SHostGuard {
    host_geometry_count kept = OldHostGeometryCount;
    ~SHostGuard() { OldHostGeometryCount = kept; }
  } guard;
  OldHostGeometryCount = [] { return bodies; };
  const struct {
    int32_t bodies, geometries;
  } cases[] = {{0, 2}, {1, 1}, {2, 1}, {3, 2}, {5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bodies);
    bodies = c.bodies;
    b_io_2005_reset();
    ASSERT_EQ(alloc_geometries(2, 0), 1);
    EXPECT_EQ(read_old(dir_ / "old.fld"), 1) << log();
    EXPECT_EQ(Geometries.count, c.geometries);
    EXPECT_EQ(log().find("Keeping 1 of the file's 2 geometries") != std::string::npos, c.geometries == 1) << log();
  }
}

// A grid block of n x n x n base bricks over unit cells.
SPayload grid_block(int32_t n) {
  SPayload p;
  for (int a = 0; a < 3; ++a) p.p(n);
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i <= n; ++i) p.p(static_cast<double>(i));
  return p;
}

// The compressed brick tree (block 400) of `leaves` base bricks that are
// leaves of level 0.
SPayload leaf_tree_block(int32_t leaves) {
  SPayload p;
  p.s(int32_t{1});  // version
  for (int32_t i = 0; i < leaves; ++i) p.s(uint8_t{0});
  return p;
}

// The base bricks are allocated only for a grid that the brick tree after it
// describes: a grid block of 10 KB naming 400^3 bricks (over 6 GB of brick
// records) is refused before any brick is allocated, whichever tree follows.
// A tree that compresses well still carries a grid far larger than its bytes.
TEST_F(BIoBcfMesh, GridIsAllocatedOnlyForTheBricksItsTreeDescribes) {
  struct Case {
    const char* id;
    int32_t n;
    SBlock tree;
    int ok;
  };
  const Case cases[] = {
      {"plain tree of two leaves", 400, {103, Bytes{0x00, 0x01, 0x07, 0x00, 0x00, 0x00}}, 0},
      {"compressed tree of two leaves", 400, {400, leaf_tree_block(2).bytes()}, 0},
      {"plain tree one record short", 3, {103, Bytes(26 * 3, 0x00)}, 0},
      {"compressed tree one record short", 40, {400, leaf_tree_block(40 * 40 * 40 - 1).bytes()}, 0},
      {"compressed tree of every brick", 40, {400, leaf_tree_block(40 * 40 * 40).bytes()}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Bytes file = join_blocks(6, {{101, grid_block(c.n).bytes()}, c.tree});
    write_bytes(dir_ / "grid.fld", file);
    free_mesh();
    xsl.Clear();
    meshtest::captured_log().clear();
    CFldFile f;
    ASSERT_EQ(f.Open((dir_ / "grid.fld").string().c_str(), "rb"), 1);
    ASSERT_EQ(f.ReadFormatCode(), 6);
    m_alloc_fail_after(c.ok ? -1 : 0);  // any allocation on the refused path fails the test
    EXPECT_EQ(ReadBaseMesh(&f), c.ok) << log();
    m_alloc_fail_after(-1);
    f.Close();
    if (c.ok) {
      // Many more bricks than the file has bytes: the bound follows the
      // inflated tree, not the file's size.
      EXPECT_EQ(base_brick_count(), int64_t{c.n} * c.n * c.n);
      EXPECT_LT(static_cast<int64_t>(file.size()) * 10, base_brick_count());
    } else {
      EXPECT_NE(log().find("bad block 101: more base bricks than the brick tree holds"), std::string::npos) << log();
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
}

// The older reader takes its brick tree from block 103 whatever else the
// file holds: a file of 3.4 KB whose grid names 100 x 100 x 100 bricks, with
// a tree of every brick in block 400 but a tree of none in block 103, is
// refused before the base bricks are allocated.
TEST_F(BIoBcfMesh, OlderMeshChecksItsOwnTreeBeforeAllocating) {
  const Bytes file = join_blocks(6, {{101, grid_block(100).bytes()},
                                     {103, Bytes{}},
                                     {400, leaf_tree_block(100 * 100 * 100).bytes()}});
  EXPECT_LT(file.size(), 8000u);
  write_bytes(dir_ / "old.fld", file);
  b_io_2005_reset();
  meshtest::captured_log().clear();
  CFldFile f;
  ASSERT_EQ(f.Open((dir_ / "old.fld").string().c_str(), "rb"), 1);
  ASSERT_EQ(f.ReadFormatCode(), 6);
  m_alloc_fail_after(0);  // an allocation of the base bricks fails the read differently
  EXPECT_EQ(ReadOldMesh(&f, 2, 0), 0);
  m_alloc_fail_after(-1);
  f.Close();
  EXPECT_NE(log().find("bad block 103"), std::string::npos) << log();
  EXPECT_EQ(BaseBricks, nullptr);
}

TEST_F(BIoBcfMesh, UnknownTopologyVersionFailsTheRead) {
  SPayload p;
  p.s(int32_t{7});
  replace(406, p);
  EXPECT_EQ(read_back(), 0);
  EXPECT_EQ(BaseBricks, nullptr);
}

}  // namespace
