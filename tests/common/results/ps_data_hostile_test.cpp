// Damaged particle-study files: every truncation and every damaged count
// fails the load with a line to report, and no allocation on the way is
// larger than the file could justify.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>


#include "common/results/ps_data_file.h"
#include "common/results/ps_data_alloc_probe.h"
#include "common/results/ps_data_fixture.h"

namespace {

using namespace psdatatest;

class PsDataHostile : public ::testing::Test {
 protected:
  TempFolder dir;
  int memory_fd = -1;

  void TearDown() override {
    if (memory_fd >= 0) ::close(memory_fd);
  }

  std::string memory_file(const Bytes& bytes) {
    if (memory_fd < 0) memory_fd = memfd_create("ps_data_damaged", MFD_CLOEXEC);
    if (memory_fd < 0 || ftruncate(memory_fd, 0) != 0) return {};
    if (!bytes.empty() && pwrite(memory_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      return {};
    return "/proc/self/fd/" + std::to_string(memory_fd);
  }

  // Loads `bytes`; the load must fail, say where, and allocate nothing
  // larger than a few times the file (a record in memory is a little
  // larger than on disk; a hostile count would ask for gigabytes).
  void expect_refused(const Bytes& bytes, const SStudyFixture& f, const std::string& what) {
    SCOPED_TRACE(what);
    // An anonymous in-memory file: hundreds of cases stay fast.
    const std::string path = memory_file(bytes);
    ASSERT_FALSE(path.empty());
    CFldFile file;
    ASSERT_EQ(file.Open(path.c_str(), "rb"), 1);
    SPsStudyResults loaded;
    allocprobe::reset_largest();
    const SPsReadStatus s = ReadStudyResults(&file, context_for(f), &loaded);
    const size_t largest = allocprobe::largest();
    file.Close();
    EXPECT_FALSE(s.ok);
    EXPECT_STREQ(s.module, "ps_data_file");
    EXPECT_GT(s.line, 0);
    EXPECT_LE(largest, 4 * bytes.size() + 4096);
  }
};

TEST_F(PsDataHostile, EveryTruncationFails) {
  SStudyFixture f = make_study(false);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  for (size_t n = 0; n < whole.size(); ++n)
    expect_refused(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), f,
                   "cut at " + std::to_string(n));
}

// With wall results the file ends with blocks 5 and 6, which may be
// missing: a cut right in front of either is a whole file without it, and
// every other cut fails.
TEST_F(PsDataHostile, TruncatedWallBlocksFail) {
  SStudyFixture f = make_study(true);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  const size_t block5 = block_of(whole, PS_BLOCK_EROSION).first - 8;
  const size_t block6 = block_of(whole, PS_BLOCK_ACCUMULATION).first - 8;
  ASSERT_LT(block5, block6);
  for (size_t n = block_of(whole, PS_BLOCK_INJECTIONS).first; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    if (n != block5 && n != block6) {
      expect_refused(cut, f, "cut at " + std::to_string(n));
      continue;
    }
    SPsStudyResults loaded;
    const SPsReadStatus s = load_file(memory_file(cut), context_for(f), &loaded);
    EXPECT_TRUE(s.ok) << n;
    EXPECT_EQ(loaded.erosion_mass.empty(), n == block5);
    EXPECT_TRUE(loaded.accumulation_mass.empty());
  }
}

// Each count, size, version and offset of the file (with wall results, so
// blocks 5 and 6 are there), set negative or far too large, in both byte
// orders.
TEST_F(PsDataHostile, EveryDamagedCountFails) {
  SStudyFixture f = make_study(true);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  const std::vector<SField> fields = layout_of(whole, f.wall_faces);
  for (const SField& field : fields) {
    if (!field.counter) continue;
    for (const uint32_t flip : {0x80000000u, 0x40000000u, 0x00010000u}) {
      Bytes b = whole;
      uint32_t v;
      std::memcpy(&v, &b[field.at], 4);
      v ^= flip;
      std::memcpy(&b[field.at], &v, 4);
      const std::string what = std::string(field.name) + " at " + std::to_string(field.at) + " ^ " + std::to_string(flip);
      expect_refused(b, f, what);
      expect_refused(swap_fields(b, fields), f, what + ", swapped");
    }
  }
}

TEST_F(PsDataHostile, FormatCodeMustBeTwo) {
  SStudyFixture f = make_study(false);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  for (const int16_t code : {1, 3, 4, 0x0300, -1}) {
    Bytes b = whole;
    std::memcpy(&b[0], &code, 2);
    expect_refused(b, f, "code " + std::to_string(code));
  }
}

// Trajectory data without block 8, and a trailing partial block, are not
// a study without injections.
TEST_F(PsDataHostile, MissingInjectionsAndTrailingBytesFail) {
  SStudyFixture f = make_study(false);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  const size_t block8 = block_of(whole, PS_BLOCK_INJECTIONS).first - 8;
  expect_refused(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(block8)), f, "no block 8");
  Bytes trailing = whole;
  trailing.insert(trailing.end(), {5, 0, 0, 0});
  expect_refused(trailing, f, "trailing bytes");
}

// A record whose run reaches into block 4, or whose flags lie behind
// block 7, is refused: the lazy reads would leave the trajectory data.
TEST_F(PsDataHostile, RunsOutsideTheTrajectoryDataFail) {
  SStudyFixture f = make_study(false);
  const Bytes whole = read_bytes(write_study_file(dir, "a.ps_data", &f));
  const auto [data, data_size] = block_of(whole, PS_BLOCK_TRAJECTORIES);
  const size_t record = block_of(whole, PS_BLOCK_INJECTIONS).first + 122 + 76;  // the second path
  const int32_t end = static_cast<int32_t>(data) + data_size;
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"values one byte past the end", record + 24, end - 5 * 24 + 1},
      {"values before block 7", record + 24, static_cast<int32_t>(data) - 8},
      {"flags past the end", record + 28, end - 4},
      {"points one more", record + 64, 6},
      {"points negative", record + 64, -1},
  };
  for (const Case& c : cases) {
    Bytes b = whole;
    std::memcpy(&b[c.at], &c.value, 4);
    expect_refused(b, f, c.name);
  }
}

}  // namespace
