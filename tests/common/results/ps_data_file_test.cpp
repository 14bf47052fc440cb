// The particle-study results file written and read back: sizes and offsets
// of the layout, bit-identical reloads in both byte orders, the older
// versions of blocks 5, 6 and 8, and the lazy column reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/results/ps_data_file.h"
#include "common/results/ps_data_fixture.h"

namespace {

using namespace psdatatest;

// Comparing bytes tells 0 from -0 and takes a NaN as equal to the same NaN; == would do the
// opposite in both cases.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_trajectory(const SPsTrajectory& a, const SPsTrajectory& b) {
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(a.start[k], b.start[k]));
  EXPECT_EQ(a.values_offset, b.values_offset);
  EXPECT_EQ(a.flags_offset, b.flags_offset);
  EXPECT_EQ(a.backward_stop_code, b.backward_stop_code);
  EXPECT_EQ(a.stop_code, b.stop_code);
  EXPECT_EQ(a.wall_interactions, b.wall_interactions);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.point_count, b.point_count);
  EXPECT_TRUE(same_bits(a.time, b.time));
  EXPECT_TRUE(same_bits(a.length, b.length));
  EXPECT_TRUE(same_bits(a.mass_flow, b.mass_flow));
}

// `loaded` holds what `written` held, bit for bit.
void expect_same_results(const SPsStudyResults& written, const SPsStudyResults& loaded) {
  EXPECT_EQ(loaded.results_id, written.results_id);
  EXPECT_EQ(loaded.study_id, written.study_id);
  // The sizes are asserted before the loops because the elements of both lists are read by the
  // same index.
  ASSERT_EQ(loaded.values.size(), written.values.size());
  for (size_t k = 0; k < written.values.size(); ++k) {
    const SPsParamRange &w = written.values[k], &l = loaded.values[k];
    EXPECT_EQ(l.key, w.key);
    EXPECT_EQ(l.id, w.id);
    // The table index is the value's place in the list, and a range read from the file counts as
    // filled, so both are checked against fixed rules and not against the written object.
    EXPECT_EQ(l.table_index, static_cast<int32_t>(k));
    EXPECT_EQ(l.empty, 0);
    EXPECT_TRUE(same_bits(l.min, w.min));
    EXPECT_TRUE(same_bits(l.max, w.max));
  }
  ASSERT_EQ(loaded.injections.size(), written.injections.size());
  for (size_t j = 0; j < written.injections.size(); ++j) {
    const SPsInjection &w = written.injections[j], &l = loaded.injections[j];
    EXPECT_EQ(l.id, w.id);
    EXPECT_EQ(l.name, w.name);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(l.keys[k], w.keys[k]);
    ASSERT_EQ(l.trajectories.size(), w.trajectories.size());
    for (size_t t = 0; t < w.trajectories.size(); ++t) expect_same_trajectory(w.trajectories[t], l.trajectories[t]);
  }
  EXPECT_EQ(loaded.erosion_mass, written.erosion_mass);
  EXPECT_EQ(loaded.erosion_depth, written.erosion_depth);
  EXPECT_EQ(loaded.accumulation_mass, written.accumulation_mass);
  EXPECT_EQ(loaded.accumulation_height, written.accumulation_height);
  EXPECT_EQ(loaded.particle_count, written.particle_count);
}

// Every column and the flags of every path, read lazily, are the path's.
void expect_columns(const CFldFile& file, const SStudyFixture& f, const SPsStudyResults& loaded) {
  // A path in memory is stored point by point, value j of point i at i * n + j, while the file
  // stores column after column. Column j therefore starts j * point_count * 8 bytes after the
  // values offset; with 10 points, column 1 starts 80 bytes in.
  const size_t n = f.results.values.size();
  for (size_t t = 0; t < f.paths.size(); ++t) {
    const SPsTrajectory& r = loaded.injections[0].trajectories[t];
    const SPath& p = f.paths[t];
    std::vector<double> column(static_cast<size_t>(r.point_count));
    for (size_t j = 0; j < n; ++j) {
      ASSERT_TRUE(ReadTrajectoryColumn(&file, r.values_offset + static_cast<int64_t>(j) * r.point_count * 8,
                                       r.point_count, column.data()));
      for (size_t i = 0; i < column.size(); ++i) EXPECT_TRUE(same_bits(column[i], p.values[i * n + j]));
    }
    std::vector<uint8_t> flags(static_cast<size_t>(r.point_count));
    ASSERT_TRUE(ReadTrajectoryFlags(&file, r.flags_offset, r.point_count, flags.data()));
    EXPECT_EQ(flags, p.flags);
  }
}

class PsDataFile : public ::testing::Test {
 protected:
  TempFolder dir;
};

TEST_F(PsDataFile, LayoutHasTheSizesAndOffsetsOfTheFormat) {
  SStudyFixture f = make_study(false);
  // The fixture is passed by pointer because writing also fills in offsets and ranges in it, which
  // the tests compare with the file later.
  const Bytes b = read_bytes(write_study_file(dir, "a.ps_data", &f));
  ASSERT_GE(b.size(), 2u);
  // The file starts with a 16-bit 2, low byte first.
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 0);
  // 36 bytes are a 4-byte version and the two 16-byte ids.
  EXPECT_EQ(block_of(b, PS_BLOCK_IDENTITY).second, 36);
  EXPECT_EQ(block_of(b, PS_BLOCK_VALUES).second, 116);
  const auto [data, data_size] = block_of(b, PS_BLOCK_TRAJECTORIES);
  // A point takes 25 bytes, three doubles and one flag byte, so 308 is the 8-byte header and 12
  // points over both paths.
  EXPECT_EQ(data_size, 308);
  EXPECT_EQ(i32(b, data), 1);
  EXPECT_EQ(i32(b, data + 4), 1);
  // Block 8: version, M, the injection's GUID, L = 5 for "Sand", the name
  // with its zero, five keys, K, then K records of 76 bytes.
  const auto [inj, inj_size] = block_of(b, PS_BLOCK_INJECTIONS);
  // The name takes 10 bytes, five 16-bit characters with the zero, and the keys take 80, five
  // GUIDs of 16 bytes.
  EXPECT_EQ(inj_size, 8 + 16 + 4 + 10 + 80 + 4 + 2 * 76);
  EXPECT_EQ(i32(b, inj), 3);
  EXPECT_EQ(std::memcmp(&b[inj + 8], &kInjectionId, 16), 0);
  EXPECT_EQ(i32(b, inj + 24), 5);
  // The records start 122 bytes into the block, and the count K is the four bytes just before
  // them.
  const size_t records = inj + 28 + 10 + 80 + 4;
  EXPECT_EQ(i32(b, records - 4), 2);
  // The first path's values start right behind block 7's header; the
  // second's right behind the first's flags.
  int64_t expected_values = static_cast<int64_t>(data) + 8;
  for (int t = 0; t < 2; ++t) {
    const size_t r = records + 76 * static_cast<size_t>(t);
    // Within a record the start point fills bytes 0 to 23, the values offset is at 24, the flags
    // offset at 28 and the number of points at 64.
    const int32_t points = i32(b, r + 64);
    EXPECT_EQ(points, f.paths[static_cast<size_t>(t)].points);
    EXPECT_EQ(i32(b, r + 24), expected_values);
    // The flags start after the three columns, 3 * 8 bytes for each point.
    EXPECT_EQ(i32(b, r + 28), i32(b, r + 24) + 24 * points);
    // Column by column: X of every point first.
    double first_y;
    // The first Y comes after the X of all points, 8 * points bytes in, although in memory it is
    // the second value of the first point.
    std::memcpy(&first_y, &b[static_cast<size_t>(expected_values) + 8 * static_cast<size_t>(points)], 8);
    EXPECT_TRUE(same_bits(first_y, f.paths[static_cast<size_t>(t)].values[1]));
    expected_values += 25 * points;
  }
  // The running offset has to finish exactly at the end of block 7, so there are no gaps or
  // leftover bytes between the paths.
  EXPECT_EQ(expected_values, static_cast<int64_t>(data) + data_size);
  // No wall results: neither block 5 nor block 6.
  EXPECT_EQ(block_of(b, PS_BLOCK_EROSION).second, -1);
  EXPECT_EQ(block_of(b, PS_BLOCK_ACCUMULATION).second, -1);
}

TEST_F(PsDataFile, WritingMergesEachValueIntoItsRange) {
  SStudyFixture f = make_study(false);
  write_study_file(dir, "a.ps_data", &f);
  for (size_t j = 0; j < 3; ++j) {
    // The limits are worked out again from the paths, starting from an inverted range so that the
    // first value sets both. The expected side is the fixture itself, whose ranges were widened
    // while the file was written.
    double lo = INFINITY, hi = -INFINITY;
    for (const SPath& p : f.paths)
      for (int32_t i = 0; i < p.points; ++i) {
        lo = std::min(lo, p.values[3 * static_cast<size_t>(i) + j]);
        hi = std::max(hi, p.values[3 * static_cast<size_t>(i) + j]);
      }
    EXPECT_EQ(f.results.values[j].min, lo);
    EXPECT_EQ(f.results.values[j].max, hi);
    EXPECT_EQ(f.results.values[j].empty, 0);
  }
}

// Both byte orders, with and without wall results, reload to what was
// written, and the lazy reads give the paths' values bit for bit.
TEST_F(PsDataFile, ReloadsBitIdenticalInBothByteOrders) {
  for (const bool walls : {false, true}) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(walls ? "walls" : "no walls") + (swapped ? ", swapped" : ""));
      SStudyFixture f = make_study(walls);
      std::string path = write_study_file(dir, "a.ps_data", &f);
      if (swapped) {
        // The swapped file is made from the written bytes, so both passes hold the same data and
        // can be compared with the same fixture.
        const Bytes swapped_bytes = byte_swapped(read_bytes(path), f.wall_faces);
        ASSERT_EQ(swapped_bytes[0], 0);
        ASSERT_EQ(swapped_bytes[1], 2);  // the code reads 512
        path = dir.posix("swapped.ps_data");
        write_bytes(path, swapped_bytes);
      }
      CFldFile file;
      SPsStudyResults loaded;
      const SPsReadStatus s = load_file(path, context_for(f), &loaded, &file);
      ASSERT_TRUE(s.ok) << s.what << " at line " << s.line;
      // The loader records the byte order in the file object, and the lazy column reads below
      // depend on it.
      EXPECT_EQ(file.swap, swapped ? 1 : 0);
      expect_same_results(f.results, loaded);
      // Loading brings in only offsets and counts for the paths, so the file has to stay open
      // until the columns have been read.
      expect_columns(file, f, loaded);
      file.Close();
    }
  }
}

TEST_F(PsDataFile, ReadStudyIdsAndTheIdentityChecks) {
  SStudyFixture f = make_study(false);
  const std::string path = write_study_file(dir, "a.ps_data", &f);
  GUID r = GUID_NULL, s = GUID_NULL;
  EXPECT_EQ(ReadStudyIds(qv::to_stored_path(path), &r, &s), 1);
  EXPECT_EQ(r, kResultsId);
  EXPECT_EQ(s, kStudyId);
  EXPECT_EQ(ReadStudyIds(dir.stored("missing.ps_data"), &r, &s), 0);
  Bytes b = read_bytes(path);
  // The block starts with its version, low byte first, so changing this one byte turns it into
  // version 2 and leaves the rest of the file as it was.
  b[block_of(b, PS_BLOCK_IDENTITY).first] = 2;  // version 2
  write_bytes(dir.posix("v2.ps_data"), b);
  EXPECT_EQ(ReadStudyIds(dir.stored("v2.ps_data"), &r, &s), 0);

  // A file of other results or of another study is not loaded.
  SPsStudyResults loaded;
  SPsLoadContext other = context_for(f);
  // Each context differs from the right one in a single id, so both ids have to be checked to
  // pass.
  other.results_id = key(7);
  EXPECT_FALSE(load_file(path, other, &loaded).ok);
  other = context_for(f);
  other.study_id = key(7);
  EXPECT_FALSE(load_file(path, other, &loaded).ok);
}

// A file of `prefix` (everything before block 8) followed by `block8`.
Bytes with_block8(const Bytes& original, const Bytes& block8) {
  // block_of gives the start of the contents; the 8 bytes before it are the block's id and size,
  // and the cut has to come ahead of those.
  const size_t at = block_of(original, PS_BLOCK_INJECTIONS).first - 8;
  Bytes b(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(at));
  // The size is taken from the new contents, since the older forms are shorter than the original.
  const int32_t head[2] = {PS_BLOCK_INJECTIONS, static_cast<int32_t>(block8.size())};
  const auto* h = reinterpret_cast<const uint8_t*>(head);
  b.insert(b.end(), h, h + 8);
  b.insert(b.end(), block8.begin(), block8.end());
  return b;
}

// Block 8 of versions 1 and 2 rewritten from the version-3 one: records
// without the flags offset, and for version 1 only four keys.
Bytes older_block8(const Bytes& original, int32_t version) {
  // The fixed positions below hold for one injection with a name of four letters: the keys start
  // at 38, K is at 118 and the records follow from 122.
  const auto [at, size] = block_of(original, PS_BLOCK_INJECTIONS);
  Bytes out;
  auto copy = [&](size_t from, size_t n) {
    out.insert(out.end(), original.begin() + static_cast<std::ptrdiff_t>(from),
               original.begin() + static_cast<std::ptrdiff_t>(from + n));
  };
  const auto* v = reinterpret_cast<const uint8_t*>(&version);
  out.insert(out.end(), v, v + 4);
  copy(at + 4, 4 + 16 + 4 + 10);           // M, id, L, name
  // Four keys of 16 bytes make 64, five make 80.
  copy(at + 38, version == 1 ? 64 : 80);   // keys
  copy(at + 118, 4);                       // K
  // Each 76-byte record becomes 72 bytes: 28 from the front and 44 from the back, leaving out the
  // 4 bytes of the flags offset between them.
  for (size_t r = at + 122; r < at + static_cast<size_t>(size); r += 76) {
    copy(r, 28);        // start, values offset
    copy(r + 32, 44);   // the rest after the flags offset
  }
  return out;
}

TEST_F(PsDataFile, OlderInjectionBlocksHaveNoFlagsOffset) {
  SStudyFixture f = make_study(false);
  const Bytes original = read_bytes(write_study_file(dir, "a.ps_data", &f));
  for (const int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string path = dir.posix("older.ps_data");
    // Only block 8 gets shorter. Everything before it keeps its place, so the values offsets
    // copied into the older records still point at the right bytes.
    write_bytes(path, with_block8(original, older_block8(original, version)));
    CFldFile file;
    SPsStudyResults loaded;
    const SPsReadStatus s = load_file(path, context_for(f), &loaded, &file);
    ASSERT_TRUE(s.ok) << s.what << " at line " << s.line;
    ASSERT_EQ(loaded.injections.size(), 1u);
    const SPsInjection& inj = loaded.injections[0];
    EXPECT_EQ(inj.name, u"Sand");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(inj.keys[k], key(static_cast<uint32_t>(k + 1)));
    // Version 1 stores four keys: the fifth is fresh.
    if (version == 1) {
      EXPECT_NE(inj.keys[PS_KEY_PARTICLE_COUNT], GUID_NULL);
      EXPECT_NE(inj.keys[PS_KEY_PARTICLE_COUNT], key(5));
    } else {
      EXPECT_EQ(inj.keys[PS_KEY_PARTICLE_COUNT], key(5));
    }
    for (size_t t = 0; t < 2; ++t) {
      const SPsTrajectory& r = inj.trajectories[t];
      // An offset of -1 means that the file gives no flags for this path.
      EXPECT_EQ(r.flags_offset, -1);
      // The expected record is a copy of the written one with only the flags offset changed, so
      // the other fields must have survived the shorter layout.
      SPsTrajectory expected = f.results.injections[0].trajectories[t];
      expected.flags_offset = -1;
      expect_same_trajectory(expected, r);
      // Every point continuous.
      std::vector<uint8_t> flags(static_cast<size_t>(r.point_count), 7);
      ASSERT_TRUE(ReadTrajectoryFlags(&file, r.flags_offset, r.point_count, flags.data()));
      EXPECT_EQ(flags, std::vector<uint8_t>(flags.size(), 1));
    }
    file.Close();
  }
}

// Hand-made wall blocks of every accepted version: version-1 arrays of W1
// values come out with W values, the missing ones zero.
TEST_F(PsDataFile, WallBlocksOfEveryVersion) {
  SStudyFixture f = make_study(false);
  const Bytes original = read_bytes(write_study_file(dir, "a.ps_data", &f));
  constexpr int32_t W = 4, W1 = 3;
  // Builds a whole block: id, size, version, then each array behind an int32 1. The size is not
  // known until the arrays are in, so a zero holds its place.
  auto block = [](int32_t id, const std::vector<int32_t>& ints_then, const std::vector<std::vector<double>>& lists,
                  const std::vector<std::vector<int32_t>>& counts) {
    Bytes b;
    auto put = [&](const void* p, size_t n) {
      const auto* c = static_cast<const uint8_t*>(p);
      b.insert(b.end(), c, c + n);
    };
    put(&id, 4);
    const int32_t size_placeholder = 0;
    put(&size_placeholder, 4);
    put(&ints_then[0], 4);  // version
    for (const auto& list : lists) {
      const int32_t one = 1;
      put(&one, 4);
      put(list.data(), 8 * list.size());
    }
    for (const auto& list : counts) {
      const int32_t one = 1;
      put(&one, 4);
      put(list.data(), 4 * list.size());
    }
    // The 8 bytes of id and size are not counted. Two arrays of three doubles give 4 + 2 * (4 +
    // 24) = 60.
    const int32_t size = static_cast<int32_t>(b.size() - 8);
    std::memcpy(&b[4], &size, 4);
    return b;
  };
  // The short arrays have W1 = 3 values and the padded ones are what loading has to make of them:
  // the same three and a 0 for the fourth face.
  const std::vector<double> short_a = {1, 2, 3}, short_b = {4, 5, 6};
  const std::vector<double> full_a = {1, 2, 3, 9}, full_b = {4, 5, 6, 8};
  const std::vector<double> padded_a = {1, 2, 3, 0}, padded_b = {4, 5, 6, 0};
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::vector<double>> mass, depth_or_height;
    std::vector<std::vector<int32_t>> counts;
    bool erosion;
  };
  const std::vector<Case> cases = {
      {"erosion v1", block(5, {1}, {short_a, short_b}, {}), {padded_a}, {padded_b}, {}, true},
      {"erosion v2", block(5, {2}, {full_a, full_b}, {}), {full_a}, {full_b}, {}, true},
      {"accumulation v1", block(6, {1}, {short_a, short_b}, {}), {padded_a}, {padded_b}, {}, false},
      {"accumulation v2", block(6, {2}, {full_a, full_b}, {}), {full_a}, {full_b}, {}, false},
      {"accumulation v3", block(6, {3}, {full_a, full_b}, {{7, 0, 1, 2}}), {full_a}, {full_b}, {{7, 0, 1, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = original;
    // The original has no wall blocks, so the appended one is the only source of wall results.
    b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    const std::string path = dir.posix("walls.ps_data");
    write_bytes(path, b);
    SPsLoadContext ctx = context_for(f);
    // The block names no face count, so the context says how long the arrays are: 4 values each,
    // or 3 in version 1.
    ctx.wall_faces = W;
    ctx.older_wall_faces = W1;
    SPsStudyResults loaded;
    const SPsReadStatus s = load_file(path, ctx, &loaded);
    ASSERT_TRUE(s.ok) << s.what << " at line " << s.line;
    EXPECT_EQ(c.erosion ? loaded.erosion_mass : loaded.accumulation_mass, c.mass);
    EXPECT_EQ(c.erosion ? loaded.erosion_depth : loaded.accumulation_height, c.depth_or_height);
    // Only version 3 of the accumulation block carries counts; in the other cases the list has to
    // be empty.
    EXPECT_EQ(loaded.particle_count, c.counts);
    // The kind of result that was not in the file must stay empty, so a mix-up of blocks 5 and 6
    // would show here.
    EXPECT_TRUE((c.erosion ? loaded.accumulation_mass : loaded.erosion_mass).empty());
  }
  // Versions the reader does not know fail.
  for (const auto& [id, version] : std::vector<std::pair<int32_t, int32_t>>{{5, 3}, {5, 0}, {6, 4}}) {
    Bytes b = original;
    const Bytes extra = block(id, {version}, {full_a, full_b}, {});
    b.insert(b.end(), extra.begin(), extra.end());
    write_bytes(dir.posix("walls.ps_data"), b);
    SPsStudyResults loaded;
    EXPECT_FALSE(load_file(dir.posix("walls.ps_data"), context_for(f), &loaded).ok) << id << " v" << version;
  }
}

TEST_F(PsDataFile, WallArraysMustHoldOneValuePerWallFace) {
  SStudyFixture f = make_study(true);
  // One value is taken away, so this array is one shorter than the number of wall faces and the
  // whole write has to fail.
  f.results.erosion_depth[0].pop_back();
  CFldFile file;
  ASSERT_EQ(file.Open(dir.posix("a.ps_data").c_str(), "wb"), 1);
  EXPECT_FALSE(write_study(&file, &f));
  file.Close();
}

TEST_F(PsDataFile, InjectionIdsMustBeGuidText) {
  SStudyFixture f = make_study(false);
  // The name of the injection may be free text, but its id is stored as 16 bytes and so has to be
  // readable as a GUID.
  f.results.injections[0].id = u"Sand";
  CFldFile file;
  ASSERT_EQ(file.Open(dir.posix("a.ps_data").c_str(), "wb"), 1);
  EXPECT_FALSE(write_study(&file, &f));
  file.Close();
}

// Offsets are int32: a trajectory whose data would end past INT32_MAX is
// refused before anything is written. The file is sparse.
TEST_F(PsDataFile, TrajectoryDataMayNotEndPastTheLargestOffset) {
  CFldFile file;
  ASSERT_EQ(file.Open(dir.posix("big.ps_data").c_str(), "wb"), 1);
  const int64_t near_end = std::numeric_limits<int32_t>::max() - 30;
  ASSERT_EQ(file.seek(near_end), 1);
  std::vector<SPsParamRange> ranges(3);
  // Two points with three values each, stored point by point; the first call uses only the first
  // point, 1, 2, 3.
  const double values[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t flags[2] = {1, 1};
  SPsTrajectory r;
  // One point (25 bytes) still fits, and ends 5 bytes before the limit.
  ASSERT_TRUE(WriteTrajectoryData(&file, values, flags, 1, &ranges, &r));
  EXPECT_EQ(r.values_offset, near_end);
  EXPECT_EQ(r.flags_offset, near_end + 24);
  // Two more points would end past it.
  SPsTrajectory refused;
  // After the first point the file stands 5 bytes before the limit, and two points need 50.
  const int64_t before = file.tell();
  EXPECT_FALSE(WriteTrajectoryData(&file, values, flags, 2, &ranges, &refused));
  // A refused call changes nothing: the position stays, the record keeps its zero offset, and the
  // first range still ends at 1, not at the 4 that the second point would bring.
  EXPECT_EQ(file.tell(), before);
  EXPECT_EQ(refused.values_offset, 0);
  EXPECT_EQ(ranges[0].max, 1.0);
  EXPECT_FALSE(WriteTrajectoryData(&file, values, flags, -1, &ranges, &refused));
  file.Close();
}

TEST_F(PsDataFile, LazyReadsRefuseWhatIsNotThere) {
  SStudyFixture f = make_study(false);
  const std::string path = write_study_file(dir, "a.ps_data", &f);
  CFldFile file;
  ASSERT_EQ(file.Open(path.c_str(), "rb"), 1);
  const int64_t size = static_cast<int64_t>(read_bytes(path).size());
  double column[8];
  uint8_t flags[8];
  // Two values need 16 bytes and only 8 are left before the end.
  EXPECT_FALSE(ReadTrajectoryColumn(&file, size - 8, 2, column));  // runs past the end
  EXPECT_FALSE(ReadTrajectoryColumn(&file, -8, 1, column));
  EXPECT_FALSE(ReadTrajectoryColumn(&file, 0, -1, column));
  EXPECT_FALSE(ReadTrajectoryFlags(&file, size, 1, flags));
  // Only -1 stands for missing flags; another negative offset is an error.
  EXPECT_FALSE(ReadTrajectoryFlags(&file, -2, 1, flags));
  // A read of no points succeeds without touching the buffer, while a negative count above is
  // refused.
  EXPECT_TRUE(ReadTrajectoryColumn(&file, 0, 0, column));
  file.Close();
  // After Close even an offset that was inside the file must fail.
  EXPECT_FALSE(ReadTrajectoryColumn(&file, 0, 1, column));
}

}  // namespace
