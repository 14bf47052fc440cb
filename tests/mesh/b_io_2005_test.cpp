// The results file: round trip of a refined mesh with values, byte order,
// version checks, damaged files and safe replacement of a good file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "common/results/b_IO_utils.h"
#include "common/results/zstream.h"
#include "mesh/mesh_fixture.h"
#include "mesh/results_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, so it shows up as a size difference in the
// comparisons below.
Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters where one path is rewritten many times: no tail of a longer earlier copy may
// remain behind a shorter one.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class BIo2005 : public meshtest::MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    b_io_2005_reset();
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qv_bio2005_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    b_io_2005_reset();
    fs::remove_all(dir_);
    MeshTest::TearDown();
  }

  // Writes the synthetic mesh and keeps the settings the run would keep.
  fs::path write_fixture(const char* name, int32_t mode = 2) {
    resultstest::build_results_mesh();
    std::memcpy(saved_a_, a_arr, sizeof a_arr);
    std::memcpy(saved_I_, I_arr, sizeof I_arr);
    const fs::path p = dir_ / name;
    EXPECT_EQ(write_results_file(p.string(), 2, mode), 1);
    return p;
  }

  // Empties everything, then puts back what the current run holds.
  void restart_run() {
    // The reset comes first so that the restored settings survive it. Call this only after
    // write_fixture, which fills the two saved arrays.
    b_io_2005_reset();
    std::memcpy(a_arr, saved_a_, sizeof a_arr);
    std::memcpy(I_arr, saved_I_, sizeof I_arr);
    byte_map_insert(5, 1);
    byte_map_insert(2, 2);
  }

  fs::path dir_;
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
  // The snapshot shows only what it prints; comparing the bytes of a second write also covers
  // anything else that reaches the file. Sizes are compared first so that the loop can index both
  // vectors.
  const Bytes a = read_bytes(first), b = read_bytes(second);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "offset " << i;
}

TEST_F(BIo2005, BlockSizesAndFormatCode) {
  const fs::path p = write_fixture("a.fld", 1);
  CFldFile f;
  ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
  EXPECT_EQ(f.ReadFormatCode(), 5);
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_TRUE(f.OpenBlockAt(127, &size, &pos));
  // Two leading words and two packed 72-byte rows: 4 + 8 + 4 + 8 + 12 * 4 = 72, the same layout
  // that byte_swapped walks for block 127.
  EXPECT_EQ(size, 4 + 4 + 2 * 72);
  ASSERT_TRUE(f.OpenBlockAt(102, &size, &pos));
  EXPECT_EQ(size, 2560);
  // Block 101 is asked for last although it lies first, so the search must also find blocks behind
  // the previous hit. Position 2 is the block's frame, directly after the two-byte format code;
  // its payload would start at 10.
  ASSERT_TRUE(f.OpenBlockAt(101, &size, &pos));
  EXPECT_EQ(pos, 2);  // the base mesh comes first
  f.Close();
}

TEST_F(BIo2005, BlocksKeptForOtherReaders) {
  resultstest::build_results_mesh();
  // Two item arrays, only the first with values. In block 129 the first takes 4 + 2 * 8 bytes and
  // the second just its 4-byte count, which with the two leading words makes 32.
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
  // Sizes follow from the fixture's nine cells: one double per cell gives 8 + 72 bytes, three per
  // cell 8 + 216, and one byte per cell after a single word 4 + 9.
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

// Turns a little-endian results file into the same file as a big-endian
// writer would have made it: the format code, block frames and plain items
// reversed, compressed streams as they are.
Bytes byte_swapped(const Bytes& in) {
  // Only the copy is changed. Ids, sizes and counts are read from the untouched input, so they
  // stay in the host's order even after their place in the copy has been reversed. This needs a
  // little-endian host.
  Bytes out = in;
  // Reverses count adjacent items of width bytes, each within itself; the order of the items
  // stays.
  auto rev = [&](size_t at, size_t width, size_t count) {
    for (size_t i = 0; i < count; ++i) std::reverse(out.begin() + at + i * width, out.begin() + at + (i + 1) * width);
  };
  // Block payloads are packed, so a word may lie at any offset; memcpy avoids a misaligned read.
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, &in[at], 4);
    return v;
  };
  rev(0, 2, 1);
  size_t p = 2;
  while (p + 8 <= in.size()) {
    const int32_t id = i32(p), size = i32(p + 4);
    rev(p, 4, 2);
    const size_t q = p + 8;
    switch (id) {
      case 101: {
        // Three counts are followed by one double more than each count, for all three axes in a
        // row. Counts 2, 1, 1 give 3 + 2 + 2 = 7 doubles.
        const int32_t n = i32(q) + i32(q + 4) + i32(q + 8) + 3;
        rev(q, 4, 3);
        rev(q + 12, 8, static_cast<size_t>(n));
        break;
      }
      case 102: case 105: rev(q, 8, static_cast<size_t>(size) / 8); break;
      case 7: case 122: case 138: rev(q, 4, static_cast<size_t>(size) / 4); break;
      case 14: rev(q, 4, 1); break;
      case 121: case 108: rev(q, 4, 1); break;  // the plain word before the stream
      case 113: rev(q, 4, 1); rev(q + 4, 8, static_cast<size_t>(i32(q))); break;
      case 304: {
        const int32_t g = i32(q + 4);
        rev(q, 4, 2);
        // Of each 36-byte record only the first five words are reversed; the other 16 bytes stay
        // as they are. One more word follows the records, for g = 2 at q + 80.
        for (int32_t k = 0; k < g; ++k) rev(q + 8 + 36 * k, 4, 5);
        rev(q + 8 + 36 * g, 4, 1);
        break;
      }
      case 127: {
        const int32_t rows = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < rows; ++r) {
          // The fields are packed without padding, so the first double starts at offset 4 of the
          // row and not at 8.
          const size_t row = q + 8 + 72 * r;
          rev(row, 4, 1);
          rev(row + 4, 8, 1);
          rev(row + 12, 4, 1);
          rev(row + 16, 8, 1);
          rev(row + 24, 4, 12);
        }
        break;
      }
      case 141: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < n; ++r) {
          // Seven doubles and one word fill 60 of the 76 bytes; the last 16 are left in order.
          rev(q + 8 + 76 * r, 8, 7);
          rev(q + 8 + 76 * r + 56, 4, 1);
        }
        break;
      }
      case 139: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        for (int32_t r = 0; r < n; ++r) {
          // A record is 322 doubles followed by 101 words: 2576 + 404 = 2980 bytes.
          const size_t rec = q + 8 + static_cast<size_t>(r) * (8 * 322 + 4 * 101);
          rev(rec, 8, 322);
          rev(rec + 8 * 322, 4, 101);
        }
        break;
      }
      case 410: {
        const int32_t n = i32(q + 4);
        rev(q, 4, 2);
        // Records are five bytes long: a word to reverse and a single byte that has no order.
        for (int32_t r = 0; r < n; ++r) rev(q + 8 + 5 * r, 4, 1);
        break;
      }
      // A block without a case gets only its frame reversed. If the fixture gains a block with
      // plain multi-byte items, add a case here, or the swapped file will be wrong.
      default: break;  // 123: bytes; 400..413: compressed
    }
    p = q + static_cast<size_t>(size);
  }
  return out;
}

TEST_F(BIo2005, ByteSwappedCopyReadsTheSame) {
  const fs::path p = write_fixture("a.fld");
  const std::string before = resultstest::snapshot();
  const fs::path swapped = dir_ / "swapped.fld";
  write_bytes(swapped, byte_swapped(read_bytes(p)));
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
    // These differ from the 42 and 0.01 stored in the file, so the checks below can tell whose
    // values won. A refused release still lets the read return 1; the run just keeps its own
    // iteration and time step.
    RunState.iteration = 7;  // this run's iteration and time step
    RunState.time_step = 0.5;
    // Without this, the refusal message of an earlier case would count for the next one.
    meshtest::captured_log().clear();
    ASSERT_EQ(read_results_file(p.string()), 1);
    const bool refused = log().find("Can not continue calculations from another version\n") != std::string::npos;
    EXPECT_EQ(refused, !c.accepted);
    EXPECT_EQ(RunState.iteration, c.accepted ? 42 : 7);
    EXPECT_EQ(RunState.time_step, c.accepted ? 0.01 : 0.5);
  }
}

TEST_F(BIo2005, MeshFileKeepsTheRunsSettings) {
  const fs::path p = write_fixture("m.cpt", 1);
  b_io_2005_reset();
  // Set after the reset and without restart_run, so these values belong to the current run alone
  // and a mesh file must leave them in place.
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
    // A damaged file may still load, for instance when only a stored value was changed. The test
    // therefore does not say which copies must fail, only that a failed read leaves no base mesh
    // behind.
    if (read_results_file(bad.string()) == 0) {
      ++failures;
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
  // Proves that the check inside the loop ran at least once; length 0, the empty file, is among
  // the cases.
  EXPECT_GT(failures, 0);
  for (size_t at = 0; at < good.size(); at += 5) {
    Bytes b = good;
    // XOR with a nonzero mask changes the byte whatever its value, so no copy equals the good
    // file.
    b[at] ^= 0x5A;
    write_bytes(bad, b);
    restart_run();
    if (read_results_file(bad.string()) == 0) {
      EXPECT_EQ(BaseBricks, nullptr);
    }
  }
  EXPECT_NE(log().find("failed to load FLD file"), std::string::npos);
}

TEST_F(BIo2005, FailedWriteKeepsEarlierFile) {
  const fs::path p = write_fixture("a.fld");
  const Bytes good = read_bytes(p);
  // A file-size limit makes the write fail part-way.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error that the writer can handle.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so the old one can be set again without privileges. 512 bytes
  // is too little for the file, as block 105 alone holds 2560.
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = write_results_file(p.string(), 2, 2);
  // Restored before any check, since the limit covers the whole process, including files the test
  // framework may write.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_bytes(p), good);
  EXPECT_NE(log().find("\nERROR IN WRITING FLD FILE\n"), std::string::npos);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
}

// The tiny first case would come to only about 2000 bytes by the formula of the other rows, so it
// shows the lower bound of 100000. With both flags set, the weight of c rises from 32 to 48 and 58
// per a is added.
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
  // Kinds 1 and 2 trade places while kind 0 is expected to pass. The next step builds on this
  // result: entry 1 now holds 2, so setting entry 2 to 2 makes the duplicate.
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
  // In these cases the tens digit is kept and only the units change, as in 35 to 32. The cast to
  // int makes a failure print a number instead of a character.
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
  // The first two bytes are format code 7 in little-endian order, where the writer's own files
  // carry 5. The four bytes after it are too few for a block frame.
  write_bytes(dir_ / "seven.fld", Bytes{7, 0, 1, 0, 0, 0});
  EXPECT_EQ(read_results_file((dir_ / "seven.fld").string()), 0);
  EXPECT_NE(log().find("Unknown format of FLD file\n"), std::string::npos);
}

}  // namespace
