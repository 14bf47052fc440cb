// The results file: round trip of a refined mesh with values, byte order,
// version checks, damaged files and safe replacement of a good file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "common/anatomizer/ca_brickstruct.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/results/kept_topology.h"
#include "common/results/reader_blocks.h"
#include "common/results/slv_swap_files.h"
#include "mesh/mesh_fixture.h"
#include "results/byte_swapped.h"
#include "results/results_file_test.h"
#include "results/results_fixture.h"
#include "support/thread_count.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A later file written with what the first file kept, and the same file
// written with nothing kept, both in `dir`.
std::pair<Bytes, Bytes> write_later_and_fresh(const fs::path& dir) {
  const fs::path later = dir / "later.fld", fresh = dir / "fresh.fld";
  EXPECT_EQ(write_results_file(later.string(), 2, 2), 1);
  forget_kept_topology();
  EXPECT_EQ(write_results_file(fresh.string(), 2, 2), 1);
  return {read_bytes(later), read_bytes(fresh)};
}

class BIo2005 : public resultstest::ResultsFileTest {
 protected:

  // Writes the synthetic mesh, with what `adjust` adds to it, and keeps
  // the settings the run would keep.
  fs::path write_fixture(const char* name, int32_t mode = 2, const std::function<void()>& adjust = {}) {
    resultstest::build_results_mesh();
    if (adjust) adjust();
    std::memcpy(saved_a_, a_arr, sizeof a_arr);
    std::memcpy(saved_I_, I_arr, sizeof I_arr);
    const fs::path p = dir_ / name;
    EXPECT_EQ(write_results_file(p.string(), 2, mode), 1);
    return p;
  }

  // Empties everything, then puts back what the current run holds.
  void restart_run() {
    b_io_2005_reset();
    std::memcpy(a_arr, saved_a_, sizeof a_arr);
    std::memcpy(I_arr, saved_I_, sizeof I_arr);
    byte_map_insert(5, 1);
    byte_map_insert(2, 2);
  }

  double saved_a_[A_ARR_SIZE];
  int32_t saved_I_[I_ARR_SIZE];
};

TEST_F(BIo2005, RoundTripOfRefinedMeshWithValues) {
  const fs::path first = write_fixture("a.fld");
  const std::string before = resultstest::snapshot();
  restart_run();
  ASSERT_EQ(read_results_file(first.string()), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), before);
  EXPECT_EQ(RunState.iteration, 42);
  EXPECT_EQ(RunState.time, 1.25);
  EXPECT_EQ(RunState.time_step, 0.01);
  EXPECT_EQ(RunState.run_counter, 3);
  EXPECT_NE(log().find("Cells: Total=9,  Gas=8,  Solid=0, Partial+Irregular=1 / Irregular=0\n"), std::string::npos);
  EXPECT_NE(log().find("\nIT   : 42  \n"), std::string::npos);
  // Written again, the file is the same to the byte.
  const fs::path second = dir_ / "b.fld";
  ASSERT_EQ(write_results_file(second.string(), 2, 2), 1);
  const Bytes a = read_bytes(first), b = read_bytes(second);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "offset " << i;
}

// A reader whose mesh is changed later gets the cvs' face lists in the
// mesh's face blocks, each list where its cv's faces are; the mesh's own
// frees take them there, a cell's cvs one by one as well as the whole
// mesh (a free of a list inside a block would abort).
TEST_F(BIo2005, LoadedFaceListsLieInTheMeshFaceBlocks) {
  const fs::path first = write_fixture("a.fld");
  std::vector<std::vector<int64_t>> lists;  // per cv: a-face then w-face indices
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    const CV* cv = CV_arr[i];
    std::vector<int64_t>& list = lists.emplace_back();
    for (int k = 0; k < cv->n_fa(); ++k) list.push_back(cv->fa[k]->get_index());
    for (int k = 0; k < cv->n_fw; ++k) list.push_back(cv->fw[k] - Fw_total);
  }
  restart_run();
  ASSERT_EQ(read_results_file(first.string()), 1) << log();
  for (int32_t i = 0; i < nCV_fluid + nCV_solid; ++i) {
    SCOPED_TRACE(i);
    const CV* cv = CV_arr[i];
    std::vector<int64_t> list;
    for (int k = 0; k < cv->n_fa(); ++k) list.push_back(cv->fa[k]->get_index());
    for (int k = 0; k < cv->n_fw; ++k) list.push_back(cv->fw[k] - Fw_total);
    EXPECT_EQ(list, lists[static_cast<size_t>(i)]);
    EXPECT_EQ(cv_face_blocks_own(cv->fa), cv->n_fa() > 0);
    EXPECT_EQ(cv_face_blocks_own(cv->fw), cv->n_fw > 0);
  }
  BRICK* cut = base_brick(0, 0, 0);
  // The cv table would still name the freed cvs: they leave it first, so
  // that the release below does not reach freed memory.
  for (int i = 0; i < cut->n_cv; ++i) CV_arr[cut->cv[i].number] = nullptr;
  free_brick_cvs(cut);
  EXPECT_EQ(cut->cv, nullptr);
  empty_results();
}

TEST_F(BIo2005, BlockSizesAndFormatCode) {
  const fs::path p = write_fixture("a.fld", 1);
  CFldFile f;
  ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
  EXPECT_EQ(f.ReadFormatCode(), 5);
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_TRUE(f.OpenBlockAt(127, &size, &pos));
  EXPECT_EQ(size, 4 + 4 + 2 * 72);
  ASSERT_TRUE(f.OpenBlockAt(102, &size, &pos));
  EXPECT_EQ(size, 2560);
  ASSERT_TRUE(f.OpenBlockAt(101, &size, &pos));
  EXPECT_EQ(pos, 2);  // the base mesh comes first
  f.Close();
}

// ---- byte-level layout of a written file ----

// The blocks of a file in their order: id and payload.
std::vector<std::pair<int32_t, Bytes>> file_blocks(const Bytes& file) {
  std::vector<std::pair<int32_t, Bytes>> out;
  size_t p = 2;
  while (p + 8 <= file.size()) {
    int32_t id, size;
    std::memcpy(&id, &file[p], 4);
    std::memcpy(&size, &file[p + 4], 4);
    out.emplace_back(id, Bytes(file.begin() + static_cast<long>(p + 8), file.begin() + static_cast<long>(p + 8 + size)));
    p += 8 + static_cast<size_t>(size);
  }
  return out;
}

Bytes inflated(const Bytes& z) {
  Bytes out(1 << 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, z.data(), z.size()), Z_OK);
  out.resize(len);
  return out;
}

// Items in the order and widths the layout gives them.
struct SExpect {
  Bytes b;
  template <class T>
  SExpect& put(T v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + sizeof v);
    return *this;
  }
  SExpect& i(int32_t v) { return put(v); }
  SExpect& d(double v) { return put(v); }
  SExpect& c(uint8_t v) { return put(v); }
  SExpect& h(int16_t v) { return put(v); }
  template <class T>
  SExpect& all(std::initializer_list<T> vs) {
    for (T v : vs) put(v);
    return *this;
  }
};

// Equal byte strings, or the first offset where they part.
testing::AssertionResult same_bytes(const Bytes& got, const Bytes& want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return testing::AssertionFailure() << "offset " << i << ": " << int(got[i]) << " instead of " << int(want[i]);
    }
  }
  if (got.size() != want.size()) return testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
  return testing::AssertionSuccess();
}

TEST_F(BIo2005, WrittenBlocksInOrderAndToTheByte) {
  const fs::path p = write_fixture("g.fld");
  const Bytes file = read_bytes(p);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], 6);  // 2 x version 2 + mode 2
  EXPECT_EQ(file[1], 0);
  std::map<int32_t, Bytes> payload;
  std::vector<int32_t> order;
  for (auto& [id, bytes] : file_blocks(file)) {
    order.push_back(id);
    payload[id] = bytes;
  }
  // The wall types (316), section history (104) and face flow values (315)
  // are written even where they hold nothing but their counts.
  const std::vector<int32_t> expected_order = {101, 400, 408, 406, 401, 402, 407, 403, 409, 404, 412,
                                               405, 316, 121, 304, 102, 7,   122, 105, 108, 104, 315,
                                               14,  313, 411, 113, 123, 127, 410, 141, 138, 139};
  EXPECT_EQ(order, expected_order);

  // Plain blocks.
  EXPECT_TRUE(same_bytes(payload[101], SExpect().all<int32_t>({2, 1, 1}).all<double>({0, 0.5, 1.0, 0, 1.0, 0, 1.5}).b));
  SExpect counts;
  counts.all<int32_t>({1, 9, 1, 0, 0, 8, 9, 0, 0});
  for (int k = 0; k < 41; ++k) counts.i(0);
  EXPECT_TRUE(same_bytes(payload[122], counts.b));
  SExpect run;
  run.all<double>({1.25, 0, 0, 0, 0, 0, 9, 302});
  for (int k = 8; k < A_ARR_SIZE; ++k) run.d(0);
  EXPECT_TRUE(same_bytes(payload[105], run.b));
  EXPECT_TRUE(same_bytes(payload[14], SExpect().i(9).all<uint8_t>({0, 0, 1, 2, 0, 1, 2, 0, 1}).b));
  EXPECT_TRUE(same_bytes(payload[410], SExpect().all<int32_t>({0, 2}).i(2).c(2).i(5).c(1).b));
  EXPECT_TRUE(same_bytes(payload[138], SExpect().all<int32_t>({2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}).b));
  SExpect geometries;
  geometries.all<int32_t>({2, 1}).all<int32_t>({0, 1, 0, 8, 0});
  for (int k = 0; k < 16; ++k) geometries.c(static_cast<uint8_t>(k + 1));
  geometries.i(1);
  for (int k = 0; k < 16; ++k) geometries.c(k == 3 ? 9 : 0);
  EXPECT_TRUE(same_bytes(payload[304], geometries.b));
  SExpect rows;
  rows.all<int32_t>({1, 2});
  rows.i(0).d(0).i(0).d(0).all<int32_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  rows.i(0).d(0).i(0).d(2.5).all<int32_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
  EXPECT_TRUE(same_bytes(payload[127], rows.b));
  SExpect record;
  record.all<int32_t>({0, 1}).d(0).all<double>({0, 0, 0}).all<double>({0, 0, 9.0}).i(0);
  for (int k = 0; k < 16; ++k) record.c(k == 15 ? 0xAB : 0);
  EXPECT_TRUE(same_bytes(payload[141], record.b));
  EXPECT_TRUE(same_bytes(payload[123], SExpect()
                                           .all<uint8_t>({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                                          0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF})
                                           .all<uint8_t>({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                                          0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F})
                                           .b));

  // Values (version 4 plain, then the stream) and wall-item parameters.
  ASSERT_GT(payload[108].size(), 4u);
  EXPECT_TRUE(same_bytes(Bytes(payload[108].begin(), payload[108].begin() + 4), SExpect().i(4).b));
  SExpect values;
  values.all<int32_t>({3, 1});
  for (int cv = 0; cv < 9; ++cv) values.all<double>({100.0 * cv, 100.0 * cv + 1, 100.0 * cv + 2});
  EXPECT_TRUE(same_bytes(inflated(Bytes(payload[108].begin() + 4, payload[108].end())), values.b));
  SExpect params;
  params.all<int32_t>({3, 19, 4, 2}).i(2).i(4).all<double>({0, 10, 0, 0}).i(2).all<double>({0, 11}).i(1);
  for (int k = 0; k < 19; ++k) params.d(k == 18 ? 0.75 : 0.0);
  EXPECT_TRUE(same_bytes(inflated(payload[313]), params.b));

  // Topology streams: the version, then the items.
  SExpect tree;
  tree.i(1).c(0).c(255);
  for (int c = 0; c < 8; ++c) tree.c(1);
  EXPECT_TRUE(same_bytes(inflated(payload[400]), tree.b));
  SExpect structure;
  structure.i(0);
  for (int c = 0; c < 9; ++c) structure.c(0).i(0);
  EXPECT_TRUE(same_bytes(inflated(payload[408]), structure.b));
  SExpect cvs;
  cvs.i(1).i(9).i(1);
  cvs.c(1).all<int16_t>({1, 2});
  cvs.all<int32_t>({0, 0, 0}).c(0).all<uint8_t>({0, 0, 4, 4, 4, 4, 4}).all<int32_t>({0, 1, 2, 3}).c(2).all<int32_t>({0, 1});
  cvs.all<int32_t>({9, -1, 0}).c(0x80)  // a solid cv is not solved here: id -1
     .all<uint8_t>({0, 0, 0, 0, 0, 0, 0}).c(2).all<int32_t>({0, 2});
  const std::vector<std::vector<int32_t>> child_fa = {{0, 4}, {4}, {1}, {}, {2}, {}, {3}, {}};
  const std::vector<std::vector<uint8_t>> child_sides = {{0, 1, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 1, 1, 1},
                                                         {0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
                                                         {0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
                                                         {0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}};
  for (int c = 0; c < 8; ++c) {
    cvs.c(0).all<int16_t>({1, 1}).all<int32_t>({1 + c, 1 + c, -1}).c(0);
    for (uint8_t v : child_sides[c]) cvs.c(v);
    for (int32_t f : child_fa[c]) cvs.i(f);
    cvs.c(0);
  }
  EXPECT_TRUE(same_bytes(inflated(payload[406]), cvs.b));
  EXPECT_TRUE(same_bytes(inflated(payload[401]), SExpect().i(0).i(5).all<int32_t>({0, 5, 5}).all<int32_t>({1, 0, 0}).d(0.2)
                .all<int32_t>({0, 1, 0, 3, 0, 5, 0, 7, 1, 2}).i(0).b));
  SExpect wfaces;
  wfaces.i(2).i(3);
  wfaces.all<int32_t>({9, 0}).d(0.7).all<double>({1, 0, 0}).all<double>({0, 0, 0.25}).c(0).c(2).all<int32_t>({1, 2});
  wfaces.all<int32_t>({-1, 0}).d(0.3).all<double>({0, 1, 0}).all<double>({0.1, 0, 0.25}).c(10).c(0);
  wfaces.all<int32_t>({9, -1}).d(0.1).all<double>({0, 0, 1}).all<double>({0.2, 0, 0.25}).c(22).c(0);
  wfaces.all<int32_t>({0, 1, 1, 1, 2, 1, 0, 0, 1, 1, 0, 0});
  EXPECT_TRUE(same_bytes(inflated(payload[402]), wfaces.b));
  EXPECT_TRUE(same_bytes(inflated(payload[407]), SExpect().i(0).all<int32_t>({1, 1}).i(1).all<double>({0.2, 0.5, 0.75, 0.6}).i(1)
                .all<double>({0.3, 0.5, 0.75, 0.4}).b));
  SExpect edges;
  edges.i(1);
  for (int e = 0; e < 12; ++e) edges.d(e == 5 ? 0.125 : 0.0);
  for (int e = 0; e < 12; ++e) edges.c(e == 5 ? 2 : 0);
  EXPECT_TRUE(same_bytes(inflated(payload[403]), edges.b));
  EXPECT_TRUE(same_bytes(inflated(payload[409]), SExpect().i(1).i(1).all<double>({1.5, 0, 0}).i(2).c(1).all<double>({0, 0}).all<double>({0, 3.5}).b));
  EXPECT_TRUE(same_bytes(inflated(payload[404]), SExpect().i(4).i(1).all<int32_t>({2, 2, 0, 17}).all<double>({0.5, 0}).b));
  EXPECT_TRUE(same_bytes(inflated(payload[412]), SExpect().i(4).i(0).b));
  SExpect geom;
  geom.i(0);
  for (int k = 0; k < 10; ++k) geom.i(0);
  EXPECT_TRUE(same_bytes(inflated(payload[405]), geom.b));
  EXPECT_TRUE(same_bytes(inflated(payload[411]), SExpect().i(3).put(0.0f).put(2.5f).b));
}

// The topology sequence on its own, as another writer of mesh files uses
// it: the base mesh first, then the topology blocks in their fixed order.
TEST_F(BIo2005, TopologySequenceStartsWithTheBaseMesh) {
  resultstest::build_results_mesh();
  const fs::path p = dir_ / "t.cpt";
  {
    CFldFile f;
    ASSERT_EQ(f.Open(p.string().c_str(), "wb"), 1);
    const int16_t code = 5;
    ASSERT_EQ(f.shrt_write(&code, 1), 1);
    ASSERT_TRUE(xsl.Save(&f));
    ASSERT_EQ(WriteTopology(&f, I_arr), 1);
    f.Close();
  }
  std::vector<int32_t> order;
  for (auto& [id, bytes] : file_blocks(read_bytes(p))) order.push_back(id);
  const std::vector<int32_t> expected = {121, 101, 400, 408, 406, 401, 402, 407, 403, 409, 404, 412, 405};
  EXPECT_EQ(order, expected);

  b_io_2005_reset();
  CFldFile f;
  ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
  ASSERT_EQ(f.ReadFormatCode(), 5);
  ASSERT_TRUE(xsl.Load(&f, 2));
  ASSERT_EQ(ReadTopology(&f), 1) << log();
  f.Close();
  EXPECT_EQ(nCells, 9);
  EXPECT_EQ(nFw_total, 3);
  EXPECT_EQ(nRing, 1);
}

// A run that read no file writes the current version, not the obsolete
// version 0 that no reader takes.
TEST_F(BIo2005, RunWithoutReadFileWritesTheCurrentVersion) {
  resultstest::build_results_mesh();
  const fs::path p = dir_ / "v.fld";
  ASSERT_EQ(write_results_file(p.string(), 0, 2), 1);
  const Bytes file = read_bytes(p);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], 6);
  b_io_2005_reset();
  EXPECT_EQ(read_results_file(p.string()), 1) << log();
}

TEST_F(BIo2005, BlocksKeptForOtherReaders) {
  resultstest::build_results_mesh();
  ItemArrays.count = 2;
  ItemArrays.n = resultstest::alloc<int32_t>(2);
  ItemArrays.values = resultstest::alloc<double*>(2);
  ItemArrays.n[0] = 2;
  ItemArrays.values[0] = resultstest::alloc<double>(2);
  cv_triples = resultstest::alloc<double>(3 * nCV_fluid);
  for (double*& d : depository_arrays) d = resultstest::alloc<double>(nCV);
  a_arr[111] = 1.0;
  Porosity = resultstest::alloc<double>(nCV);
  Vol_porous = resultstest::alloc<double>(nCV);
  const fs::path p = dir_ / "k.fld";
  ASSERT_EQ(write_results_file(p.string(), 2, 2), 1);
  CFldFile f;
  ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
  f.ReadFormatCode();
  const struct {
    int32_t id;
    int32_t size;
  } cases[] = {{129, 4 + 4 + (4 + 16) + 4}, {142, 8 + 3 * 9 * 8}, {126, 8 + 3 * 9 * 8}, {118, 8 + 9 * 8},
               {7, 400}, {122, 200}, {105, 2560}, {14, 4 + 9}, {123, 32}, {410, 8 + 2 * 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t size = 0;
    int64_t pos = 0;
    ASSERT_TRUE(f.OpenBlockAt(c.id, &size, &pos));
    EXPECT_EQ(size, c.size);
  }
  int32_t size = 0;
  int64_t pos = 0;
  EXPECT_TRUE(f.OpenBlockAt(206, &size, &pos));
  EXPECT_FALSE(f.OpenBlockAt(128, &size, &pos));  // boundary-layer data is the solver core's
  f.Close();
}

// With porous media but no porosity array, block 118 is written empty and
// read as absent.
TEST_F(BIo2005, PorosityBlockEmptyWithoutItsArray) {
  resultstest::build_results_mesh();
  a_arr[111] = 1.0;
  Vol_porous = resultstest::alloc<double>(nCV);
  const fs::path p = dir_ / "e.fld";
  ASSERT_EQ(write_results_file(p.string(), 2, 2), 1);
  std::vector<int32_t> order;
  Bytes porosity = {0xFF};
  for (auto& [id, bytes] : file_blocks(read_bytes(p))) {
    order.push_back(id);
    if (id == 118) porosity = bytes;
  }
  const auto at = std::find(order.begin(), order.end(), 206);
  ASSERT_NE(at, order.end());
  ASSERT_NE(at + 1, order.end());
  EXPECT_EQ(at[1], 118);
  EXPECT_TRUE(porosity.empty());
  b_io_2005_reset();
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  EXPECT_EQ(Porosity, nullptr);
}

// A run with porous models writes the porosity they give for every fluid
// cv, whatever array an earlier file left; a reader takes it back.
TEST_F(BIo2005, PorosityBlockHoldsThePorousModelsValues) {
  resultstest::build_results_mesh();
  a_arr[111] = 1.0;
  Vol_porous = resultstest::alloc<double>(nCV);
  Porosity = resultstest::alloc<double>(nCV);  // stale, from a file read before
  FlowServices.cell_porosities = [](double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = 0.25 + 0.5 * i;
    return 1;
  };
  const fs::path p = dir_ / "p.fld";
  ASSERT_EQ(write_results_file(p.string(), 2, 2), 1);
  FlowServices.cell_porosities = nullptr;
  b_io_2005_reset();
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  ASSERT_NE(Porosity, nullptr);
  for (int32_t i = 0; i < nCV; ++i) EXPECT_EQ(Porosity[i], 0.25 + 0.5 * i) << i;
}

TEST_F(BIo2005, ByteSwappedCopyReadsTheSame) {
  const fs::path p = write_fixture("a.fld");
  const std::string before = resultstest::snapshot();
  const fs::path swapped = dir_ / "swapped.fld";
  write_bytes(swapped, resultstest::byte_swapped(read_bytes(p)));
  restart_run();
  ASSERT_EQ(read_results_file(swapped.string()), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), before);
}

TEST_F(BIo2005, ReleaseCheckOfContinuedCalculation) {
  const struct {
    double release;
    bool accepted;
  } cases[] = {{1099, true}, {1100, false}, {900, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    b_io_2005_reset();
    resultstest::build_results_mesh();
    a_arr[253] = c.release;
    const fs::path p = dir_ / "r.fld";
    ASSERT_EQ(write_results_file(p.string(), 2, 2), 1);
    b_io_2005_reset();
    RunState.iteration = 7;  // this run's iteration and time step
    RunState.time_step = 0.5;
    meshtest::captured_log().clear();
    ASSERT_EQ(read_results_file(p.string()), 1);
    const bool refused = log().find("Can not continue calculations from another version\n") != std::string::npos;
    EXPECT_EQ(refused, !c.accepted);
    EXPECT_EQ(RunState.iteration, c.accepted ? 42 : 7);
    EXPECT_EQ(RunState.time_step, c.accepted ? 0.01 : 0.5);
  }
}

// The run state's cell count: a file that stored 0 gets the cells read.
TEST_F(BIo2005, StoredCellCountZeroTakesTheCurrentOne) {
  for (int32_t stored : {0, 5}) {
    SCOPED_TRACE(stored);
    b_io_2005_reset();
    resultstest::build_results_mesh();
    RunState.ints[3] = stored;
    const fs::path p = dir_ / "c.fld";
    ASSERT_EQ(write_results_file(p.string(), 2, 2), 1);
    b_io_2005_reset();
    ASSERT_EQ(read_results_file(p.string()), 1) << log();
    EXPECT_EQ(RunState.ints[3], stored == 0 ? 9 : stored);
  }
}

TEST_F(BIo2005, MeshFileKeepsTheRunsSettings) {
  const fs::path p = write_fixture("m.cpt", 1);
  b_io_2005_reset();
  a_arr[100] = 12.5;
  a_arr[251] = 3;
  a_arr[211] = 2.0;
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  EXPECT_EQ(a_arr[100], 12.5);
  EXPECT_EQ(a_arr[251], 3);
  EXPECT_EQ(a_arr[203], 1.0);  // derived by the completion step
  EXPECT_EQ(a_arr[5], 1.5);    // top z plane
  EXPECT_EQ(Subdomains.n_fluid, 0);  // values are not read from a mesh file
}

TEST_F(BIo2005, DamagedFilesFailCleanly) {
  const fs::path p = write_fixture("a.fld");
  const Bytes good = read_bytes(p);
  const fs::path bad = dir_ / "bad.fld";
  int failures = 0;
  // Every truncation, and every byte flipped in turn.
  for (size_t len = 0; len < good.size(); len += 7) {
    write_bytes(bad, Bytes(good.begin(), good.begin() + static_cast<long>(len)));
    restart_run();
    if (read_results_file(bad.string()) == 0) {
      ++failures;
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
  EXPECT_GT(failures, 0);
  for (size_t at = 0; at < good.size(); at += 5) {
    Bytes b = good;
    b[at] ^= 0x5A;
    write_bytes(bad, b);
    restart_run();
    if (read_results_file(bad.string()) == 0) {
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
  EXPECT_NE(log().find("failed to load FLD file"), std::string::npos);
}

// A damaged file that the format can tell from a sound one - cut inside a
// block, or with a block size that no longer leads to the next block - must
// fail rather than read as a mesh whose later blocks are missing. Cuts at a
// block boundary and bytes changed inside a payload cannot be told apart
// from a sound file (the format has no checksum and no end marker), so they
// are not tried here.
TEST_F(BIo2005, DamagedChainIsNeverReadAsOtherValues) {
  const fs::path p = write_fixture("a.fld");
  const Bytes good = read_bytes(p);
  restart_run();
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  const std::string written = resultstest::snapshot();
  std::vector<size_t> boundaries, sizeFields;
  for (size_t q = 2; q + 8 <= good.size();) {
    int32_t size = 0;
    std::memcpy(&size, &good[q + 4], 4);
    boundaries.push_back(q);
    sizeFields.push_back(q + 4);
    q += 8 + static_cast<size_t>(size);
  }
  boundaries.push_back(good.size());
  const fs::path bad = dir_ / "bad.fld";
  const auto expect_refused = [&](const Bytes& damaged) {
    write_bytes(bad, damaged);
    restart_run();
    if (read_results_file(bad.string()) == 0) {
      EXPECT_EQ(BaseBricks, nullptr);
      return;
    }
    EXPECT_EQ(resultstest::snapshot(), written);
  };
  for (size_t len = 2; len < good.size(); len += 3) {
    if (std::find(boundaries.begin(), boundaries.end(), len) != boundaries.end()) continue;
    SCOPED_TRACE(testing::Message() << "cut at " << len);
    expect_refused(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
  }
  for (size_t field : sizeFields)
    for (int byte = 0; byte < 2; ++byte) {
      SCOPED_TRACE(testing::Message() << "size at " << field << " byte " << byte);
      Bytes b = good;
      b[field + size_t(byte)] ^= 0x5A;
      expect_refused(b);
    }
}

// The byte ranges of a file that hold a whole zlib stream: each block's
// payload is searched near its start for a stream header that inflates to
// its end.
std::vector<std::pair<size_t, size_t>> compressed_ranges(const Bytes& file) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t q = 2; q + 8 <= file.size();) {
    int32_t size = 0;
    std::memcpy(&size, &file[q + 4], 4);
    if (size < 0 || q + 8 + static_cast<size_t>(size) > file.size()) break;
    const size_t begin = q + 8, end = begin + static_cast<size_t>(size);
    for (size_t s = begin; s + 2 <= end && s < begin + 16; ++s) {
      if (file[s] != 0x78 || ((file[s] << 8) | file[s + 1]) % 31 != 0) continue;
      z_stream z{};
      if (inflateInit(&z) != Z_OK) break;
      z.next_in = const_cast<Bytef*>(&file[s]);
      z.avail_in = static_cast<uInt>(end - s);
      unsigned char sink[4096];
      int r = Z_OK;
      while (r == Z_OK) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        r = inflate(&z, Z_NO_FLUSH);
      }
      const size_t used = end - s - z.avail_in;
      inflateEnd(&z);
      if (r == Z_STREAM_END) {
        ranges.emplace_back(s, s + used);
        break;
      }
    }
    q = end;
  }
  return ranges;
}

// Single-bit flips anywhere in the compressed streams of a results file
// and of a mesh file, as the system writes them: each damaged file is
// refused or reads back to exactly the undamaged mesh and values. (The
// plain blocks carry no check of their own; their damage is covered by
// the chain tests above.)
TEST_F(BIo2005, BitFlipsInCompressedStreamsAreRefusedOrHarmless) {
  for (const auto& [name, mode] : {std::pair<const char*, int32_t>{"a.fld", 2}, {"m.cpt", 1}}) {
    SCOPED_TRACE(name);
    const fs::path p = write_fixture(name, mode);
    const Bytes good = read_bytes(p);
    restart_run();
    ASSERT_EQ(read_results_file(p.string()), 1) << log();
    const std::string written = resultstest::snapshot();
    const auto ranges = compressed_ranges(good);
    ASSERT_FALSE(ranges.empty()) << "the file holds compressed streams";
    size_t bits = 0;
    for (const auto& [begin, end] : ranges) bits += 8 * (end - begin);
    const unsigned seed = 108;
    std::srand(seed);
    const fs::path bad = dir_ / "bad.fld";
    int refused = 0;
    for (int k = 0; k < 200; ++k) {
      size_t bit = static_cast<size_t>(std::rand()) % bits;
      size_t at = 0;
      for (const auto& [begin, end] : ranges) {
        if (bit < 8 * (end - begin)) {
          at = begin + bit / 8;
          break;
        }
        bit -= 8 * (end - begin);
      }
      SCOPED_TRACE(testing::Message() << "seed " << seed << " byte " << at << " bit " << bit % 8);
      Bytes b = good;
      b[at] = static_cast<unsigned char>(b[at] ^ (1u << (bit % 8)));
      write_bytes(bad, b);
      restart_run();
      if (read_results_file(bad.string()) == 0) {
        ++refused;
        EXPECT_EQ(BaseBricks, nullptr);
        continue;
      }
      EXPECT_EQ(resultstest::snapshot(), written);
    }
    EXPECT_GT(refused, 0);
    b_io_2005_reset();
  }
}

// The end of block `id`'s payload in a file's bytes (0 when it has none).
size_t block_end(const Bytes& file, int32_t id) {
  for (size_t p = 2; p + 8 <= file.size();) {
    int32_t header[2];
    std::memcpy(header, &file[p], 8);
    p += 8 + static_cast<size_t>(header[1]);
    if (header[0] == id) return p;
  }
  return 0;
}

// With a thread inflating the mesh's and the values' streams ahead, a load
// gives what one thread reads, again after the first load was released and
// when a load replaces the one held; a damaged stream among those read
// ahead (the cv lists', its Adler-32) refuses the file and leaves nothing
// held, and the sound file reads the same after it.
TEST_F(BIo2005, StreamsInflatedAheadLoadTheSameMeshAndValues) {
  const fs::path p = write_fixture("a.fld");
  std::string one_thread;
  {
    testsupport::ThreadCount threads("1");
    restart_run();
    ASSERT_EQ(read_results_file(p.string()), 1) << log();
    one_thread = resultstest::snapshot();
  }
  Bytes damaged = read_bytes(p);
  const size_t end = block_end(damaged, 406);
  ASSERT_GT(end, 0u);
  damaged[end - 1] ^= 0x04;
  const fs::path bad = dir_ / "bad.fld";
  write_bytes(bad, damaged);

  testsupport::ThreadCount threads("3");
  restart_run();
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), one_thread);
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), one_thread);
  EXPECT_EQ(read_results_file(bad.string()), 0);
  EXPECT_EQ(BaseBricks, nullptr);
  EXPECT_NE(log().find("failed to load FLD file"), std::string::npos);
  restart_run();
  ASSERT_EQ(read_results_file(p.string()), 1) << log();
  EXPECT_EQ(resultstest::snapshot(), one_thread);
  b_io_2005_reset();
}

TEST_F(BIo2005, FailedWriteKeepsEarlierFile) {
  const fs::path p = write_fixture("a.fld");
  const Bytes good = read_bytes(p);
  // A file-size limit makes the write fail part-way.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = write_results_file(p.string(), 2, 2);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_bytes(p), good);
  EXPECT_NE(log().find("\nERROR IN WRITING FLD FILE\n"), std::string::npos);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
}

// A run's later files take the topology blocks of the first one written
// afresh where they would be the same; each file is the byte-for-byte twin
// of one written with nothing kept, whatever befell the first file or the
// mesh in between. Every value the topology writers read is changed in
// turn: a later file that copied the first one's blocks would differ.
TEST_F(BIo2005, LaterFilesOfARunAreThoseWrittenAfresh) {
  const auto flip_in_block = [](const fs::path& p, int32_t id) {
    CFldFile f;
    int32_t size = 0;
    int64_t pos = 0;
    ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
    f.ReadFormatCode();
    ASSERT_TRUE(f.OpenBlockAt(id, &size, &pos));
    f.Close();
    Bytes b = read_bytes(p);
    b[static_cast<size_t>(pos + 8 + size / 2)] ^= 0x20;
    write_bytes(p, b);
  };
  const auto structure = [] { return base_brick(1, 0, 0)->next[3].mb.structure(); };
  const auto fluid = [] { return base_brick(0, 0, 0)->cv; };
  using Change = std::function<void()>;
  const auto mesh = [](Change change) { return [change](const fs::path&) { change(); }; };
  struct SCase {
    const char* name;
    std::function<void(const fs::path& first)> between;
    bool mesh_changed;
  };
  const SCase cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"first file removed", [](const fs::path& p) { fs::remove(p); }, false},
      {"first file cut", [](const fs::path& p) { fs::resize_file(p, 100); }, false},
      {"byte of a topology stream flipped", [&](const fs::path& p) { flip_in_block(p, 406); }, false},
      // the base mesh and the brick tree
      {"base plane moved", mesh([] { BasePlanes[1][1] += 0.125; }), true},
      {"structure layout switch", mesh([] { I_arr[8] = I_arr[8] == 1 ? 0 : 1; }), true},
      {"leaf level", mesh([] { base_brick(0, 0, 0)->level = 1; }), true},
      // a cell's slot and its structure
      {"slot code", mesh([] { base_brick(0, 0, 0)->mb.set_index(-2); }), true},
      {"structure given",
       mesh([] { base_brick(0, 0, 0)->mb.set_structure(resultstest::small_structure()); }), true},
      {"structure w-face reference", mesh([&] { structure()->mface_w[0].ref_weights[0] = 0.5; }), true},
      {"structure w-face edge state", mesh([&] { structure()->mface_w[0].edge_state[7] = 1; }), true},
      {"structure a-face", mesh([&] { structure()->mface_a[0].crd[2] = 0.25; }), true},
      {"structure geometry", mesh([&] { structure()->mcv_geom_ind[0] = 1; }), true},
      {"structure rib", mesh([&] { structure()->rib_fa_ind[0][1] = 1; }), true},
      // the cells and their cvs
      {"cell state", mesh([] { base_brick(0, 0, 0)->state = BRICK_FLUID; }), true},
      {"cv id", mesh([&] { fluid()[0].id = 7; }), true},
      {"cv partial", mesh([&] { fluid()[1].partial = -1; }), true},
      {"cell flags changed", [](const fs::path&) { CV_arr[0]->flags ^= 0x4; }, true},
      {"cv a-face order", mesh([&] { std::swap(fluid()[0].fa[0], fluid()[0].fa[1]); }), true},
      {"cv a-face sides", mesh([&] { fluid()[0].side_start[1] = 2; }), true},
      {"cv w-face order", mesh([&] { std::swap(fluid()[0].fw[0], fluid()[0].fw[1]); }), true},
      // the faces
      {"a-face cv", mesh([] { std::swap(Fa_fluid.faces[4].cv0, Fa_fluid.faces[4].cv1); }), true},
      {"a-face open area", mesh([] { Fa_fluid.area[0][0] = 0.3; }), true},
      {"a-face open count", mesh([] { Fa_fluid.n_area[0] = 0; }), true},
      {"a-face axis start", mesh([] { Fa_fluid.start[2] = 4; }), true},
      {"face area changed", [](const fs::path&) { Fw_total[1].area *= 1.5; }, true},
      {"w-face normal", mesh([] { Fw_total[2].normal[0] = 0.5; }), true},
      {"w-face centre", mesh([] { Fw_total[0].crd[1] = 0.75; }), true},
      {"w-face type", mesh([] { Fw_total[1].type = FW_FE + 1; }), true},
      {"w-face cv", mesh([] { std::swap(Fw_total[0].l_cv, Fw_total[0].r_cv); }), true},
      {"w-face neighbours", mesh([] { std::swap(Fw_total[0].nb_fw[0], Fw_total[0].nb_fw[1]); }), true},
      {"w-face kind table", mesh([] { Fw_table[FW_TABLE_U] = 3; }), true},
      // partial cvs, edges, rings, reference faces, geometry indices
      {"partial cv", mesh([] { PartCvSolid[2] = 0.125; }), true},
      {"edge data", mesh([] { Sedg_fw[11] = 2.0; }), true},
      {"edge kinds", mesh([] { Ntyp_fw[0] = 1; }), true},
      {"ring", mesh([] { Ring[0].a[0] = 0.5; }), true},
      {"ring flag", mesh([] { Ring[0].flag = 0; }), true},
      {"reference face area", mesh([] { RefFacesData.items[0].ds[1] = 0.25; }), true},
      {"reference faces in force", mesh([] { RefFacesData.items[0].set_in_force(1); }), true},
      {"radiation reference faces", mesh([] {
         RefFacesData_Rad.count = 1;
         RefFacesData_Rad.items = resultstest::alloc<SRefFacesData>(1);
       }), true},
      {"cv geometry", mesh([] { CV_geom[4] = 1; }), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    forget_kept_topology();
    const fs::path first = write_fixture("first.fld", 2, [] {
      base_brick(1, 0, 0)->next[3].mb.set_structure(resultstest::small_structure());
    });
    const Bytes original = read_bytes(first);
    c.between(first);
    const auto [a, b] = write_later_and_fresh(dir_);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "offset " << i;
    EXPECT_EQ(a != original, c.mesh_changed);
    empty_results();
  }
}

// The blocks written afresh with nothing kept are the ones a later file
// copies: five bytes of the first file's topology changed so that their
// CRC-32 stays the same come over into the later file, where a file
// written with nothing kept has the bytes it always had.
// The offset of the middle of block 406's data in a results file.
void middle_of_block_406(const fs::path& file, int64_t* at) {
  CFldFile f;
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_EQ(f.Open(file.string().c_str(), "rb"), 1);
  f.ReadFormatCode();
  ASSERT_TRUE(f.OpenBlockAt(406, &size, &pos));
  f.Close();
  ASSERT_GT(size, 16);
  *at = pos + 8 + size / 2;
}

// Changes the five bytes at `at` so that their CRC-32 stays as it was: the
// CRC-32 polynomial in the bytes' bit order, XORed into five bytes in a row.
void keep_crc_flip(Bytes* bytes, int64_t at) {
  const uint8_t kSameCrc[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
  for (size_t k = 0; k < 5; ++k) (*bytes)[static_cast<size_t>(at) + k] ^= kSameCrc[k];
}

TEST_F(BIo2005, LaterFileCopiesTheBlocksOfTheFirst) {
  forget_kept_topology();
  const fs::path first = write_fixture("first.fld");
  int64_t at = 0;
  ASSERT_NO_FATAL_FAILURE(middle_of_block_406(first, &at));
  Bytes changed = read_bytes(first);
  keep_crc_flip(&changed, at);
  write_bytes(first, changed);
  const auto [a, b] = write_later_and_fresh(dir_);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const bool copied = i >= static_cast<size_t>(at) && i < static_cast<size_t>(at) + 5;
    ASSERT_EQ(a[i], copied ? changed[i] : b[i]) << "offset " << i;
    if (copied) {
      EXPECT_NE(a[i], b[i]) << "offset " << i;
    }
  }
  empty_results();
}

// With several threads the topology's streams deflate side by side: the
// first file is the one written on one thread to the byte, and the place
// and CRC-32 it keeps are those of its blocks, so that a later file copies
// them (a change that keeps their CRC-32 comes over into it).
TEST_F(BIo2005, FirstFileOnSeveralThreadsIsTheOneOfOneAndIsKept) {
  forget_kept_topology();
  Bytes one;
  {
    testsupport::ThreadCount threads("1");
    one = read_bytes(write_fixture("one.fld"));
  }
  testsupport::ThreadCount threads("4");
  forget_kept_topology();
  const fs::path four = dir_ / "four.fld";
  ASSERT_EQ(write_results_file(four.string(), 2, 2), 1);
  Bytes changed = read_bytes(four);
  ASSERT_EQ(changed.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(changed[i], one[i]) << "offset " << i;
  int64_t at = 0;
  ASSERT_NO_FATAL_FAILURE(middle_of_block_406(four, &at));
  keep_crc_flip(&changed, at);
  write_bytes(four, changed);
  const auto [later, fresh] = write_later_and_fresh(dir_);
  ASSERT_EQ(later.size(), one.size());
  ASSERT_EQ(fresh, one);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(later[static_cast<size_t>(at) + k], changed[static_cast<size_t>(at) + k]);
  empty_results();
}

// The fingerprint of the topology's inputs does not depend on the thread
// count: a later file copies the blocks of a first one written with another
// count (a change that keeps their CRC-32 comes over into it).
TEST_F(BIo2005, LaterFileCopiesTheFirstWhateverTheThreadCounts) {
  const struct {
    const char* first;
    const char* later;
  } cases[] = {{"1", "4"}, {"4", "1"}, {"3", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.later);
    forget_kept_topology();
    fs::path first;
    {
      testsupport::ThreadCount threads(c.first);
      first = write_fixture("first.fld");
    }
    int64_t at = 0;
    ASSERT_NO_FATAL_FAILURE(middle_of_block_406(first, &at));
    Bytes changed = read_bytes(first);
    keep_crc_flip(&changed, at);
    write_bytes(first, changed);
    testsupport::ThreadCount threads(c.later);
    const fs::path later = dir_ / "later.fld";
    ASSERT_EQ(write_results_file(later.string(), 2, 2), 1);
    const Bytes copied = read_bytes(later);
    ASSERT_EQ(copied.size(), changed.size());
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(copied[static_cast<size_t>(at) + k], changed[static_cast<size_t>(at) + k]);
    empty_results();
  }
}

// After the rings or a mesh refinement the faces' edge cut data lie in
// their swap file: a results file written then holds them, as one written
// before they went out does, and they go out again after the write.
TEST_F(BIo2005, EdgeDataHeldInTheirSwapFileAreWritten) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    testsupport::ThreadCount count(threads);
    forget_kept_topology();
    const Bytes before = read_bytes(write_fixture("before.fld"));
    ASSERT_EQ(SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    ASSERT_EQ(Sedg_fw, nullptr);
    for (const bool kept : {true, false}) {
      if (!kept) forget_kept_topology();
      const fs::path after = dir_ / "after.fld";
      ASSERT_EQ(write_results_file(after.string(), 2, 2), 1);
      EXPECT_EQ(read_bytes(after), before) << (kept ? "copied" : "written afresh");
      EXPECT_EQ(Sedg_fw, nullptr);
    }
    ASSERT_EQ(SwapArrays2(SWAP_ARRAYS_LOAD), 1);
    ASSERT_NE(Sedg_fw, nullptr);
    EXPECT_EQ(Sedg_fw[5], 0.125);
    delete_swap_files();
    empty_results();
  }
}

// A swap file gone from under a held-out set: the results are still
// written (the edge data as zeros, with a warning), nothing else is lost.
TEST_F(BIo2005, EdgeDataWhoseSwapFileIsGoneLeaveTheWriteWhole) {
  forget_kept_topology();
  write_fixture("before.fld");
  ASSERT_EQ(SwapArrays2(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
  ASSERT_TRUE(fs::remove(swap_file_path(2)));
  const fs::path after = dir_ / "after.fld";
  EXPECT_EQ(write_results_file(after.string(), 2, 2), 1);
  EXPECT_EQ(Sedg_fw, nullptr);
  delete_swap_files();
  empty_results();
}

// The cut cell of the fixture that holds a structure, and the fixture's
// change that gives it one.
BRICK* cut_cell() { return &base_brick(1, 0, 0)->next[3]; }
void give_structure() { cut_cell()->mb.set_structure(resultstest::small_structure()); }

// The cut cells' structures lie in their swap file through the steps: a
// results file written then holds them, as one written before they went
// out does, and they are out again after the write.
TEST_F(BIo2005, StructuresHeldInTheirSwapFileAreWritten) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    testsupport::ThreadCount count(threads);
    forget_kept_topology();
    const Bytes before = read_bytes(write_fixture("before.fld", 2, give_structure));
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    ASSERT_TRUE(swap_set_held_out(1));
    ASSERT_EQ(cut_cell()->mb.structure(), held_out_structure());
    for (const bool kept : {true, false}) {
      if (!kept) forget_kept_topology();
      const fs::path after = dir_ / "after.fld";
      ASSERT_EQ(write_results_file(after.string(), 2, 2), 1);
      EXPECT_EQ(read_bytes(after), before) << (kept ? "copied" : "written afresh");
      EXPECT_EQ(cut_cell()->mb.structure(), held_out_structure());
      EXPECT_TRUE(swap_set_held_out(1));
    }
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
    const CBrickStruct* s = cut_cell()->mb.structure();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s, held_out_structure());
    ASSERT_EQ(s->n_w, 1);
    EXPECT_EQ(s->mface_w[0].ref_ids[0], 3);
    EXPECT_EQ(s->mface_w[0].ref_weights[0], 0.75);
    EXPECT_EQ(s->mface_a[0].area, 0.5);
    EXPECT_EQ(base_brick(0, 0, 0)->mb.index(), 0) << "a whole cell's slot is kept";
    delete_swap_files();
    empty_results();
  }
}

// Structures read from a results file lie in the structures' load blocks:
// held out, the blocks go, and a write that takes them back lets them go
// again; the file written meanwhile is the one read.
TEST_F(BIo2005, HeldOutStructuresLetTheirBlocksGo) {
  const fs::path first = write_fixture("a.fld", 2, give_structure);
  restart_run();
  ASSERT_EQ(read_results_file(first.string()), 1) << log();
  ASSERT_GT(StructureLoadBlocks.Bytes(), 0u);
  ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
  EXPECT_EQ(StructureLoadBlocks.Bytes(), 0u);
  const fs::path second = dir_ / "b.fld";
  ASSERT_EQ(write_results_file(second.string(), 2, 2), 1);
  EXPECT_EQ(read_bytes(second), read_bytes(first));
  EXPECT_EQ(StructureLoadBlocks.Bytes(), 0u);
  EXPECT_EQ(cut_cell()->mb.structure(), held_out_structure());
  // The mesh's release forgets the marks: none is freed as a structure.
  empty_results();
  EXPECT_FALSE(swap_set_held_out(1));
  delete_swap_files();
}

// When the cut cells' structures are held out and when their file is read.
TEST_F(BIo2005, StructuresAreHeldOutOnlyWhenTheirFileCanGiveThemBack) {
  const auto area = [] { return cut_cell()->mb.structure()->mface_a[0].area; };
  {
    SCOPED_TRACE("no structure: nothing to hold out, no file");
    write_fixture("a.fld");
    EXPECT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    EXPECT_FALSE(swap_set_held_out(1));
    EXPECT_FALSE(fs::exists(swap_file_path(1)));
    empty_results();
  }
  {
    SCOPED_TRACE("a set in memory takes nothing from its file");
    write_fixture("a.fld", 2, give_structure);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE), 1);
    cut_cell()->mb.structure()->mface_a[0].area = 0.25;
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
    EXPECT_EQ(area(), 0.25);
    EXPECT_EQ(swap_set_put_back(1), 0) << "not loaded from the file";
    empty_results();
    delete_swap_files();
  }
  {
    SCOPED_TRACE("held out twice, the file keeps the structures");
    write_fixture("a.fld", 2, give_structure);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
    ASSERT_NE(cut_cell()->mb.structure(), held_out_structure());
    EXPECT_EQ(area(), 0.5);
    EXPECT_EQ(swap_set_put_back(1), 1);
    EXPECT_TRUE(swap_set_held_out(1));
    EXPECT_EQ(cut_cell()->mb.structure(), held_out_structure());
    EXPECT_EQ(swap_set_put_back(1), 0);
    empty_results();
    delete_swap_files();
  }
  {
    SCOPED_TRACE("a refined brick's structure in the blocks ties them down");
    const fs::path first = write_fixture("a.fld", 2, [] {
      give_structure();
      base_brick(0, 0, 0)->mb.set_structure(resultstest::small_structure());
    });
    restart_run();
    ASSERT_EQ(read_results_file(first.string()), 1) << log();
    BRICK* parent = base_brick(0, 0, 0);
    const CBrickStruct* kept = parent->mb.structure();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(split_brick(parent, nullptr), 1);
    EXPECT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    EXPECT_FALSE(swap_set_held_out(1));
    EXPECT_EQ(parent->mb.structure(), kept);
    EXPECT_EQ(kept->mface_a[0].area, 0.5);
    EXPECT_EQ(area(), 0.5);
    empty_results();
    delete_swap_files();
  }
  {
    SCOPED_TRACE("a split after a load: not put back");
    const fs::path first = write_fixture("a.fld", 2, [] {
      give_structure();
      base_brick(0, 0, 0)->mb.set_structure(resultstest::small_structure());
    });
    restart_run();
    ASSERT_EQ(read_results_file(first.string()), 1) << log();
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_LOAD), 1);
    ASSERT_EQ(split_brick(base_brick(0, 0, 0), nullptr), 1);
    EXPECT_EQ(swap_set_put_back(1), 0);
    EXPECT_FALSE(swap_set_held_out(1));
    EXPECT_EQ(area(), 0.5);
    EXPECT_EQ(base_brick(0, 0, 0)->mb.structure()->mface_a[0].area, 0.5);
    empty_results();
    delete_swap_files();
  }
}

// A swap file gone or damaged under the held-out structures: the results
// are still written whole, the cells whose structures are lost "not yet
// anatomized" (-2), and the file reads back.
TEST_F(BIo2005, StructuresWhoseSwapFileIsLostLeaveTheWriteWhole) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> harm;
  } cases[] = {
      {"gone", [](const fs::path& p) { fs::remove(p); }},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"not a swap file", [](const fs::path& p) { write_bytes(p, Bytes{0x01, 0x00}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_kept_topology();
    write_fixture("before.fld", 2, give_structure);
    ASSERT_EQ(SwapArrays1(SWAP_ARRAYS_SAVE | SWAP_ARRAYS_FREE), 1);
    c.harm(swap_file_path(1));
    const fs::path after = dir_ / "after.fld";
    EXPECT_EQ(write_results_file(after.string(), 2, 2), 1);
    EXPECT_FALSE(swap_set_held_out(1));
    EXPECT_TRUE(cut_cell()->mb.is_index());
    EXPECT_EQ(cut_cell()->mb.index(), -2);
    restart_run();
    EXPECT_EQ(read_results_file(after.string()), 1) << log();
    EXPECT_EQ(cut_cell()->mb.index(), -2);
    delete_swap_files();
    empty_results();
  }
}

TEST_F(BIo2005, SizeEstimate) {
  const struct {
    int64_t a, b, c, g;
    bool porous, solids;
    int64_t expected;
  } cases[] = {
      {10, 2, 5, 1, false, false, 100000},
      {100000, 20000, 90000, 2, false, false,
       static_cast<int64_t>((5.0 * 100000 * 18 + 390.0 * 20000 + 32.0 * 90000) * 1.1)},
      {100000, 20000, 90000, 2, true, true,
       static_cast<int64_t>((5.0 * 100000 * 18 + 390.0 * 20000 + 48.0 * 90000 + 58.0 * 100000) * 1.1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_fld_size(c.a, c.b, c.c, c.g, c.porous, c.solids), c.expected);
  }
}

TEST_F(BIo2005, GeometryKindsWithoutTheirBlock) {
  ASSERT_EQ(alloc_geometries(3, mem__sparse_x_stack__Geometries_pGeom), 1);
  Geometries.pGeom[0].type = 0;
  Geometries.pGeom[1].type = 1;
  Geometries.pGeom[2].type = 2;
  EXPECT_EQ(fix_geometry_kinds(), 1);
  EXPECT_EQ(Geometries.pGeom[1].type, 2);
  EXPECT_EQ(Geometries.pGeom[2].type, 1);
  Geometries.pGeom[2].type = 2;
  EXPECT_EQ(fix_geometry_kinds(), 0);  // two of one kind
  EXPECT_EQ(alloc_geometries(4, mem__sparse_x_stack__Geometries_pGeom), 0);
  Geometries.count = 0;
  EXPECT_EQ(fix_geometry_kinds(), 0);
}

TEST_F(BIo2005, OlderWFaceCodes) {
  const struct {
    int8_t in, out;
  } cases[] = {{33, 31}, {30, 30}, {35, 32}, {62, 61}, {45, 42}, {10, 10}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(convert_old_fw_type(c.in), c.out) << int(c.in);
}

TEST_F(BIo2005, FuzzSeedsStayReadable) {
  for (const char* name : {"refined_results.fld", "refined_mesh.cpt", "one_brick_mesh.cpt"}) {
    SCOPED_TRACE(name);
    b_io_2005_reset();
    const fs::path seed = fs::path(QV_SOURCE_DIR) / "tests/fuzz/corpus/fld_reader" / name;
    EXPECT_EQ(read_results_file(seed.string()), 1) << log();
  }
}

TEST_F(BIo2005, MissingFileAndUnknownFormat) {
  EXPECT_EQ(read_results_file((dir_ / "none.fld").string()), 0);
  EXPECT_NE(log().find("\nUNABLE TO OPEN FLD FILE\n"), std::string::npos);
  write_bytes(dir_ / "seven.fld", Bytes{7, 0, 1, 0, 0, 0});
  EXPECT_EQ(read_results_file((dir_ / "seven.fld").string()), 0);
  EXPECT_NE(log().find("Unknown format of FLD file\n"), std::string::npos);
}

}  // namespace
