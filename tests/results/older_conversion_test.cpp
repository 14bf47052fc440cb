// The conversion of an older file: a mesh made today is written in the
// older layout, converted back, and its topology written again must equal
// the original's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "mesh/mesh_fixture.h"
#include "mesh/plane_cut_fixture.h"
#include "results/older_file_writer.h"
#include "results/results_file_test.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes inflated(const Bytes& in) {
  Bytes out(1 << 22);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, in.data(), in.size()) != Z_OK) return {};
  out.resize(len);
  return out;
}

// Reads the stream of a topology block item by item.
struct SStreamReader {
  const Bytes& b;
  size_t at = 0;
  bool ok = true;
  template <class T>
  T get() {
    T v{};
    if (at + sizeof v > b.size()) {
      ok = false;
      return v;
    }
    std::memcpy(&v, &b[at], sizeof v);
    at += sizeof v;
    return v;
  }
};

// The items of block 402 or 407, the integers exact and the reals within
// 1e-12 relative: the centres of the faces on brick sides come from the
// edge fractions, which the conversion derives from the cut plane again.
// Other blocks byte for byte.
bool same_topology_block(int32_t id, const Bytes& x, const Bytes& y) {
  if (id != 402 && id != 407) return x == y;
  SStreamReader a{x}, b{y};
  auto ints = [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (a.get<int32_t>() != b.get<int32_t>()) return false;
    }
    return a.ok && b.ok;
  };
  auto reals = [&](int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      const double u = a.get<double>(), v = b.get<double>();
      if (std::fabs(u - v) > 1e-12 * std::max(1.0, std::fabs(u))) return false;
    }
    return a.ok && b.ok;
  };
  if (!ints(1)) return false;  // version
  if (id == 402) {
    const int32_t n = x.size() >= 8 ? *reinterpret_cast<const int32_t*>(&x[4]) : -1;
    if (!ints(1)) return false;
    for (int32_t f = 0; f < n; ++f) {
      if (!ints(2) || !reals(7)) return false;
      const uint8_t type = a.get<uint8_t>(), count = a.get<uint8_t>();
      if (type != b.get<uint8_t>() || count != b.get<uint8_t>() || !ints(count)) return false;
    }
    return ints(12) && a.at == x.size() && b.at == y.size();
  }
  const int32_t nf = a.get<int32_t>(), ns = a.get<int32_t>();
  if (nf != b.get<int32_t>() || ns != b.get<int32_t>()) return false;
  for (int32_t n : {nf, ns}) {
    const int32_t flag = a.get<int32_t>();
    if (flag != b.get<int32_t>()) return false;
    if (flag == 1 && !reals(4 * int64_t{n})) return false;
  }
  return a.ok && b.ok && a.at == x.size() && b.at == y.size();
}

// The topology blocks of the mesh held, as the writer of today writes them.
std::vector<resultstest::SFileBlock> topology_blocks(const fs::path& path) {
  CFldFile f;
  if (!f.Open(path.string().c_str(), "wb")) return {};
  const int16_t code = 5;
  const bool ok = f.shrt_write(&code, 1) && WriteTopology(&f, I_arr);
  f.Close();
  if (!ok) return {};
  return resultstest::file_blocks(resultstest::file_bytes(path.string()));
}

class OlderConversion : public resultstest::ResultsFileTest {
 protected:
  void TearDown() override {
    free_bcf();
    ResultsFileTest::TearDown();
  }

  // A 4 x 4 x 4 box of unit cells cut by one inclined plane, solid below
  // it; one cut cell is left unresolved (state 2), whose cv volumes the
  // conversion precomputes as today's does.
  void build_cut_box() {
    build_grid(4, 4, 4, 1);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    const double n[3] = {0.4, 0.7, 0.59};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const meshtest::Plane plane{{n[0] / length, n[1] / length, n[2] / length}, 2.0 / length};
    meshtest::cut_mesh_by_plane({{n[0], n[1], n[2]}, 2.0});
    // The cut records carry the plane's distance from each brick's centre.
    bool irregular = false;
    for (int64_t b = 0; b < base_brick_count(); ++b) {
      BRICK& brick = BaseBricks[b];
      if (brick.md == nullptr || brick.md->mr == nullptr) continue;
      double box[6];
      brick.get_bounds(box);
      const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
      brick.md->mr->items[0].dist = plane.side_of(centre);
      if (!irregular && b > 20) {
        brick.state = BRICK_IRREGULAR;
        irregular = true;
      }
    }
    ASSERT_TRUE(irregular);
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    ASSERT_EQ(make_cell_array(), 1);
  }

  // The model's setting for the space outside every geometry, which a file
  // does not carry: the fluid, as the original mesh had it.
  static void empty_all() {
    free_bcf();
    b_io_2005_reset();
    Geometries.default_type = 0;
  }

  int convert(const fs::path& path) {
    meshtest::captured_log().clear();
    CFldFile f;
    if (f.Open(path.string().c_str(), "rb") != 1) return -1;
    const int16_t code = f.ReadFormatCode();
    const int ok = ReadOldMesh(&f, (code - 1) / 2, 0);
    f.Close();
    return ok;
  }
};

TEST_F(OlderConversion, ConvertedFileRewritesTheOriginalTopology) {
  build_cut_box();
  int32_t c[5];
  cell_counts(c);
  ASSERT_GT(c[4], 8);
  const std::vector<double> bad_volumes(V_bad_cv, V_bad_cv + nV_bad_cv);
  ASSERT_GT(bad_volumes.size(), 0u);
  const auto original = topology_blocks(dir_ / "original.cpt");
  ASSERT_FALSE(original.empty());
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));

  empty_all();
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  EXPECT_NE(log().find("Checking mesh correspondence...OK."), std::string::npos) << log();
  EXPECT_NE(log().find("Numerate fluid cv's (): " + std::to_string(nCV_fluid) + " control volumes"), std::string::npos);
  EXPECT_EQ(std::vector<double>(V_bad_cv, V_bad_cv + nV_bad_cv), bad_volumes);

  const auto converted = topology_blocks(dir_ / "converted.cpt");
  for (int32_t id : {400, 408, 406, 401, 402, 407}) {
    SCOPED_TRACE(id);
    const resultstest::SFileBlock* a = resultstest::find_file_block(original, id);
    const resultstest::SFileBlock* b = resultstest::find_file_block(converted, id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const Bytes x = inflated(a->payload), y = inflated(b->payload);
    ASSERT_FALSE(x.empty());
    EXPECT_TRUE(same_topology_block(id, x, y));
  }

  // The cells' values come back on their fluid cvs in the older layout: a
  // fluid record of six values (five flow values and one heat value). The
  // solid cvs, not numbered without solids, keep none.
  EXPECT_EQ(OldConversion.release, 2005);
  ASSERT_EQ(OldConversion.fluid_record(), 6);
  EXPECT_EQ(Subdomains.n_fluid, 1);
  int checked[3] = {0, 0, 0};  // fluid cells, cut cells, solid cells
  for (int32_t cell = 0; cell < nCells; ++cell) {
    const BRICK* b = Cells[cell];
    ++checked[b->state == BRICK_FLUID ? 0 : b->state == BRICK_SOLID ? 2 : 1];
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      SCOPED_TRACE(testing::Message() << "cell " << cell << " cv " << k);
      if (cv.is_solid()) {
        EXPECT_EQ(cv.U, nullptr);
        continue;
      }
      ASSERT_NE(cv.U, nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(cv.U[i], 1000.0 * cell + i + 0.5) << i;
      EXPECT_EQ(cv.Us[5], cv.U[5]);
    }
  }
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(checked[1], 0);
  EXPECT_GT(checked[2], 0);
}

// Geometry 0 stored as a fluid: each cut cell gets two fluid cvs, which
// the correspondence check refuses; what was built is released.
TEST_F(OlderConversion, CellWithTwoFluidCvsFailsTheCorrespondence) {
  build_cut_box();
  Geometries.pGeom[0].type = 0;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  empty_all();
  EXPECT_EQ(convert(dir_ / "old.fld"), 0);
  EXPECT_NE(log().find("Checking mesh correspondence...\n\tERROR! NC_Part != NF_pid."), std::string::npos) << log();
  EXPECT_EQ(BaseBricks, nullptr) << "a failed conversion leaves no half-made mesh";
}

// Without the older geometry table the file is of release 2001: no domain
// boundary or surface blocks are needed, the boundary bytes are rebuilt.
TEST_F(OlderConversion, FileWithoutGeometryTableIsOfRelease2001) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.geometry_table = false;
  setup.surfaces = false;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  empty_all();
  ASSERT_EQ(alloc_geometries(1, 0), 1);
  Geometries.pGeom[0].type = 1;
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  EXPECT_EQ(OldConversion.release, 2001);
  EXPECT_NE(log().find("Collecting domain boundaries...OK\n"), std::string::npos);
  // Base brick (0, 0, 2), cell 32, is cut and touches the x- and y- sides
  // of the domain; cell 21 is cut inside it.
  ASSERT_GT(Cells[32]->state, 0);
  double box[6];
  Cells[32]->get_bounds(box);
  ASSERT_EQ(box[4], 2.0);
  EXPECT_EQ(OldConversion.boundary[32], 0x05);
  ASSERT_GT(Cells[21]->state, 0);
  EXPECT_EQ(OldConversion.boundary[21], 0);
}

// Blocks the conversion needs, missing or holding other counts: the read
// fails with the block named before the mesh held is released.
TEST_F(OlderConversion, MissingOrMismatchedBlocksLeaveTheHeldMesh) {
  build_cut_box();
  using Blocks = std::vector<resultstest::SFileBlock>;
  auto put_int = [](Blocks* blocks, int32_t id, size_t at, int32_t value) {
    for (auto& b : *blocks)
      if (b.id == id) std::memcpy(&b.payload[at], &value, 4);
  };
  auto put_double = [](Blocks* blocks, int32_t id, size_t at, double value) {
    for (auto& b : *blocks)
      if (b.id == id) std::memcpy(&b.payload[at], &value, 8);
  };
  struct Case {
    const char* id;
    resultstest::SOlderFileSetup setup;
    std::function<void(Blocks*)> patch;
    const char* message;
  };
  std::vector<Case> cases(7);
  cases[0] = {"no goal history", {}, nullptr, "bad block 11: missing"};
  cases[0].setup.goals = false;
  cases[1] = {"no surfaces", {}, nullptr, "bad block 134: missing"};
  cases[1].setup.surfaces = false;
  cases[2] = {"counts above the cell buffers", {}, nullptr, "bad block 102: older value counts"};
  cases[2].setup.species = 30;
  cases[3] = {"older geometry kind 6", {}, [&](Blocks* b) { put_int(b, 304, 8, 6); },
              "bad block 304: older geometry kind"};
  cases[4] = {"two geometries stated, one stored", {}, [&](Blocks* b) { put_int(b, 304, 4, 2); },
              "bad block 304: number of geometries"};
  cases[5] = {"boundary bytes of one cell less", {}, [&](Blocks* b) {
                for (auto& block : *b)
                  if (block.id == 132) {
                    int32_t n = 0;
                    std::memcpy(&n, &block.payload[4], 4);
                    put_int(b, 132, 4, n - 1);
                  }
              },
              "bad block 132: count of partial cells"};
  cases[6] = {"two heat values stated, one stored", {}, [&](Blocks* b) {
                put_double(b, 102, 8 * 100, 2.0);
                put_double(b, 102, 8 * 104, 2.0);
              },
              "bad block 107: cell values"};
  for (const Case& c : cases) {
    const std::string path = (dir_ / (std::string(c.id) + ".fld")).string();
    ASSERT_TRUE(resultstest::write_older_file(path, c.setup));
    if (!c.patch) continue;
    const Bytes bytes = resultstest::file_bytes(path);
    Blocks blocks = resultstest::file_blocks(bytes);
    c.patch(&blocks);
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (const auto& b : blocks) {
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
  }
  const BRICK* held = BaseBricks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(convert(dir_ / (std::string(c.id) + ".fld")), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

// Cut records that are each well formed (side fractions in [0, 1], a unit
// normal, a finite distance) but describe no real cut: the conversion
// answers 1 or 0 and never crashes; what it converted can be written.
TEST_F(OlderConversion, ArbitraryCutRecordsNeverCrash) {
  build_cut_box();
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    for (int64_t b = 0; b < base_brick_count(); ++b) {
      BRICK& brick = BaseBricks[b];
      if (brick.md == nullptr || brick.md->mr == nullptr) continue;
      MFW& m = brick.md->mr->items[0];
      for (double& side : m.side) side = round % 3 == 0 ? std::round(next()) : next();
      double n[3] = {next() - 0.5, next() - 0.5, next() - 0.5};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int a = 0; a < 3; ++a) m.normal[a] = length > 0.0 ? n[a] / length : (a == 0 ? 1.0 : 0.0);
      m.dist = 2.0 * next() - 1.0;
    }
    const fs::path path = dir_ / ("random" + std::to_string(round) + ".fld");
    ASSERT_TRUE(resultstest::write_older_file(path.string()));
    const int ok = convert(path);
    EXPECT_TRUE(ok == 0 || ok == 1);
    if (ok == 1) {
      EXPECT_FALSE(topology_blocks(dir_ / "again.cpt").empty());
    }
    // The next round cuts the same mesh again.
    empty_all();
    build_cut_box();
  }
}

// An older file cut short at 50 offsets never converts, and never takes
// the mesh held away.
TEST_F(OlderConversion, TruncatedFileNeverConverts) {
  build_cut_box();
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  const Bytes whole = resultstest::file_bytes((dir_ / "old.fld").string());
  const BRICK* held = BaseBricks;
  for (int i = 0; i < 50; ++i) {
    const size_t length = 2 + (whole.size() - 3) * static_cast<size_t>(i) / 49;
    SCOPED_TRACE(length);
    std::ofstream(dir_ / "cut.fld", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(convert(dir_ / "cut.fld"), 0);
    EXPECT_EQ(BaseBricks, held);
  }
}

}  // namespace
