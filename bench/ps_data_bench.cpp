// The particle-study results file against plain stream calls on the same
// bytes, each pair side by side in one run:
// - block 7 writing (WriteTrajectoryData: columns gathered from the run's
//   point-by-point rows, ranges merged, then the flags) against one plain
//   fwrite of the same doubles and flags per trajectory;
// - the lazy reads of a 100k-point trajectory (five columns and the flags)
//   against pread of the same byte ranges;
// - loading a file of 10,000 trajectories (ReadStudyResults) against
//   reading the whole file with fread.
// Goals: writing at least 0.8x fwrite, column reads at least 0.5x pread,
// the load at most 2x the fread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/results/ps_data_file.h"
#include "platform/com/guid.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

// Columns per point. With one flag byte beside the doubles, a point takes 8 * 5 + 1 = 41 bytes,
// the figure behind the byte rates of the writing and column benchmarks.
constexpr int kValues = 5;

// A private folder for the bench's files, removed at exit.
const std::string& folder() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ps_data_bench-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so it needs the string's own writable
    // buffer, and tmpl holds the real folder name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return tmpl;
  }();
  return path;
}

struct SRun {
  std::vector<double> rows;  // points x kValues, point by point
  std::vector<uint8_t> flags;
  int32_t points = 0;
};

// Deterministic data: the same points and seed give the same rows, so both sides of a pair and
// repeated runs work on equal bytes. The flags are all 1.
SRun make_run(int32_t points, uint32_t seed) {
  SRun r;
  r.points = points;
  r.rows.resize(static_cast<size_t>(points) * kValues);
  for (size_t i = 0; i < r.rows.size(); ++i) {
    // A linear congruential step that relies on unsigned wraparound modulo 2^32. The shift below
    // keeps the top 12 bits, 0 to 4095, so the noise added to the sine stays under 0.00041.
    seed = seed * 1664525u + 1013904223u;
    r.rows[i] = std::sin(static_cast<double>(i) * 1e-3) + (seed >> 20) * 1e-7;
  }
  r.flags.assign(static_cast<size_t>(points), 1);
  return r;
}

// Ids run from 150 to 154. The table_index callback of the load benchmark subtracts the same 150,
// so the two must change together.
std::vector<SPsParamRange> value_list() {
  std::vector<SPsParamRange> values(kValues);
  for (int k = 0; k < kValues; ++k) values[static_cast<size_t>(k)].id = 150 + k;
  return values;
}

// ---- block 7 writing: 2000 trajectories of 500 points (40 MB of doubles) ----

const std::vector<SRun>& write_runs() {
  // Built on the first call and then shared. The benchmarks fetch it before their timed loops, so
  // generating the data is not measured, and repeated calls of a benchmark function reuse it.
  static const std::vector<SRun> runs = [] {
    std::vector<SRun> v;
    for (uint32_t t = 0; t < 2000; ++t) v.push_back(make_run(500, t));
    return v;
  }();
  return runs;
}

// Payload only: a run of 500 points counts 500 * 41 = 20,500 bytes, and 2000 runs make 41,000,000.
// Both writers report this same total, so their rates compare directly, and whatever else the
// results file holds is not counted.
int64_t write_bytes_of(const std::vector<SRun>& runs) {
  int64_t n = 0;
  for (const SRun& r : runs) n += static_cast<int64_t>(r.points) * (8 * kValues + 1);
  return n;
}

void BM_Block7_WriteTrajectoryData(benchmark::State& state) {
  const std::vector<SRun>& runs = write_runs();
  const std::string path = folder() + "/write.ps_data";
  for (auto _ : state) {
    CFldFile file;
    if (!file.Open(path.c_str(), "wb")) state.SkipWithError("open");
    // A new list for each iteration, because every trajectory written below receives it by pointer
    // and merges its ranges into it; a reused list would start with the ranges of the previous
    // round.
    std::vector<SPsParamRange> values = value_list();
    SPsTrajectory record;
    bool ok = WritePsFormatCode(&file) && BeginPsTrajectoryBlock(&file, 1);
    // The leading ok stops further writes after the first failure, though the loop itself runs on.
    // The one record is overwritten by each trajectory, since nothing here reads it back.
    for (const SRun& r : runs)
      ok = ok && WriteTrajectoryData(&file, r.rows.data(), r.flags.data(), r.points, &values, &record);
    ok = ok && EndPsTrajectoryBlock(&file);
    file.Close();
    if (!ok) state.SkipWithError("write");
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(state.iterations() * write_bytes_of(runs));
}

void BM_Block7_PlainFwrite(benchmark::State& state) {
  const std::vector<SRun>& runs = write_runs();
  const std::string path = folder() + "/plain.bin";
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) state.SkipWithError("open");
    bool ok = true;
    for (const SRun& r : runs) {
      ok = ok && std::fwrite(r.rows.data(), 8, r.rows.size(), f) == r.rows.size();
      ok = ok && std::fwrite(r.flags.data(), 1, r.flags.size(), f) == r.flags.size();
    }
    // fclose stands first in the condition so that it runs even when a write has failed. It also
    // flushes what stdio still buffers, so that cost is timed and a late write error is noticed.
    if (std::fclose(f) != 0 || !ok) state.SkipWithError("write");
  }
  state.SetBytesProcessed(state.iterations() * write_bytes_of(runs));
}

// ---- lazy reads of one 100k-point trajectory ----

struct SColumnFile {
  std::string path;
  // Filled in by WriteTrajectoryData; its point count and its offsets of values and flags tell
  // both column benchmarks where to read.
  SPsTrajectory record;
};

// Writes the one-trajectory file on first use, outside any timed loop. Both column benchmarks read
// this same file at the same offsets.
const SColumnFile& column_file() {
  static const SColumnFile cf = [] {
    SColumnFile c;
    c.path = folder() + "/column.ps_data";
    const SRun r = make_run(100000, 7);
    CFldFile file;
    std::vector<SPsParamRange> values = value_list();
    // The short-circuit chain fixes the order: open, format code, start of the block, trajectory,
    // end of the block. The first failure aborts the program, as the column benchmarks would have
    // nothing to measure.
    if (!file.Open(c.path.c_str(), "wb") || !WritePsFormatCode(&file) || !BeginPsTrajectoryBlock(&file, 1) ||
        !WriteTrajectoryData(&file, r.rows.data(), r.flags.data(), r.points, &values, &c.record) ||
        !EndPsTrajectoryBlock(&file))
      std::abort();
    file.Close();
    return c;
  }();
  return cf;
}

void BM_Column_ReadTrajectoryColumn(benchmark::State& state) {
  const SColumnFile& cf = column_file();
  CFldFile file;
  if (!file.Open(cf.path.c_str(), "rb")) state.SkipWithError("open");
  file.ReadFormatCode();
  const int32_t n = cf.record.point_count;
  std::vector<double> column(static_cast<size_t>(n));
  std::vector<uint8_t> flags(static_cast<size_t>(n));
  for (auto _ : state) {
    // The columns lie one after another, n doubles each. With n = 100,000, column 2 starts 2 *
    // 100,000 * 8 = 1,600,000 bytes past values_offset. Each read overwrites the same buffer.
    for (int j = 0; j < kValues; ++j)
      if (!ReadTrajectoryColumn(&file, cf.record.values_offset + static_cast<int64_t>(j) * n * 8, n, column.data()))
        state.SkipWithError("read");
    if (!ReadTrajectoryFlags(&file, cf.record.flags_offset, n, flags.data())) state.SkipWithError("flags");
    benchmark::DoNotOptimize(column.data());
    benchmark::DoNotOptimize(flags.data());
  }
  file.Close();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n) * (8 * kValues + 1));
}

void BM_Column_PlainPread(benchmark::State& state) {
  const SColumnFile& cf = column_file();
  const int fd = ::open(cf.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) state.SkipWithError("open");
  const int32_t n = cf.record.point_count;
  std::vector<double> column(static_cast<size_t>(n));
  std::vector<uint8_t> flags(static_cast<size_t>(n));
  const size_t bytes = static_cast<size_t>(n) * 8;
  for (auto _ : state) {
    // pread takes an absolute offset, so no seek is needed between columns. A short read counts as
    // a failure too, because the result must equal the full byte count.
    for (int j = 0; j < kValues; ++j)
      if (::pread(fd, column.data(), bytes, cf.record.values_offset + static_cast<off_t>(j) * static_cast<off_t>(bytes)) !=
          static_cast<ssize_t>(bytes))
        state.SkipWithError("read");
    if (::pread(fd, flags.data(), flags.size(), cf.record.flags_offset) != static_cast<ssize_t>(flags.size()))
      state.SkipWithError("flags");
    benchmark::DoNotOptimize(column.data());
    benchmark::DoNotOptimize(flags.data());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n) * (8 * kValues + 1));
}

// ---- loading 10,000 trajectories of 20 points in 10 injections ----

constexpr GUID kResults = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
// Both identities are written into the load file and repeated in the load context, so the two uses
// have to stay equal.
constexpr GUID kStudy = {12, 13, 14, {15, 16, 17, 18, 19, 20, 21, 22}};

// Builds the load file once: 10 injections of 1000 trajectories, all with the same 20 points.
// Values and flags alone come to 10,000 * 20 * 41 = 8,200,000 bytes.
const std::string& load_file() {
  static const std::string path = [] {
    const std::string p = folder() + "/load.ps_data";
    SPsStudyResults study;
    study.values = value_list();
    const SRun r = make_run(20, 3);
    CFldFile file;
    bool ok = file.Open(p.c_str(), "wb") && WritePsFormatCode(&file) && WritePsIdentity(&file, kResults, kStudy) &&
              BeginPsTrajectoryBlock(&file, 10);
    for (int j = 0; j < 10 && ok; ++j) {
      SPsInjection inj;
      GUID id;
      UuidCreate(&id);
      inj.id = qv::to_utf16(qv::guid_to_string(id));
      inj.name = u"Injection " + qv::to_utf16(std::to_wstring(j));
      FreshInjectionKeys(&inj);
      inj.trajectories.resize(1000);
      // Each write fills the record t inside its injection, and study.values is shared by all
      // 10,000 writes. The study is therefore complete only after the loops.
      for (SPsTrajectory& t : inj.trajectories)
        ok = ok && WriteTrajectoryData(&file, r.rows.data(), r.flags.data(), r.points, &study.values, &t);
      study.injections.push_back(std::move(inj));
    }
    // The tail is written from the study, so it has to follow the last trajectory and the end of
    // the block.
    ok = ok && EndPsTrajectoryBlock(&file) && WritePsTail(&file, study, 0);
    file.Close();
    if (!ok) std::abort();
    return p;
  }();
  return path;
}

void BM_Load_ReadStudyResults(benchmark::State& state) {
  const std::string& path = load_file();
  SPsLoadContext context;
  context.results_id = kResults;
  context.study_id = kStudy;
  // Maps ids 150 to 154 to table positions 0 to 4, the inverse of value_list.
  context.table_index = [](int32_t id) { return id - 150; };
  for (auto _ : state) {
    CFldFile file;
    // File and study are created anew in each iteration, so building and freeing the loaded
    // records is part of the measured time.
    SPsStudyResults study;
    if (!file.Open(path.c_str(), "rb") || !ReadStudyResults(&file, context, &study).ok) state.SkipWithError("load");
    file.Close();
    benchmark::DoNotOptimize(study.injections.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_Load_PlainFread(benchmark::State& state) {
  const std::string& path = load_file();
  const size_t size = std::filesystem::file_size(path);
  for (auto _ : state) {
    // Allocating and zero-filling the buffer happens inside the loop, so the plain side also pays
    // for fresh memory each time.
    std::vector<uint8_t> bytes(size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(bytes.data(), 1, size, f) != size) state.SkipWithError("read");
    if (f != nullptr) std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

}  // namespace

// Benchmarks run in the order of registration by default, so each plain baseline comes just before
// the call it is compared with, and is the one that triggers the building of their shared data.
BENCHMARK(BM_Block7_PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Block7_WriteTrajectoryData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Column_PlainPread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Column_ReadTrajectoryColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_PlainFread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_ReadStudyResults)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
