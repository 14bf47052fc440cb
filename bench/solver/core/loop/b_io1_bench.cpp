// Storing and loading a results file through the solver's stores
// (Store_Res, mode 5, and Load_Res) against one plain zlib level-2 deflate
// and inflate of the same per-cell values. The box holds 64 x 64 x 32 fluid
// cells of 14 values each (a smooth field with noise, as in zstream_bench);
// throughput counts those values' bytes, once for the store and once for
// the load. The goal: the stores
// and loads run at no less than 0.7 of the plain deflate speed.
// Counters: "file_bytes" (the written file) and "sum" (a checksum of the
// loaded values, which must not change between runs).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "platform/win/paths.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "support/field_fixture.h"

namespace {

namespace fs = std::filesystem;

struct SProject {
  fs::path folder;
  int64_t value_bytes = 0;
};

// The project folder with its results file, loaded once.
const SProject& project() {
  static const SProject p = [] {
    SProject made;
    std::string pattern = (fs::temp_directory_path() / "bio1benchXXXXXX").string();
    made.folder = mkdtemp(pattern.data());
    testsupport::SFieldSetup field = testsupport::default_field();
    field.cells[0] = field.cells[1] = 64;
    field.cells[2] = 32;
    // Every value a smooth field with a little noise, as zstream_bench's
    // data: deflate works as hard on both sides.
    field.slots.clear();
    for (int32_t k = 0; k < testsupport::FIELD_VALUES_PER_CV; ++k)
      field.slots.push_back({k, [k](const double c[3]) {
                              uint32_t x = static_cast<uint32_t>(c[0] * 1e6 + c[1] * 1e4 + c[2] * 1e2) * 2654435761u + k;
                              x = x * 1664525u + 1013904223u;
                              return 300.0 + 25.0 * std::sin(c[0] * 6.0 + k) + (x >> 20) * 1e-6;
                            }});
    testsupport::write_field_file((made.folder / "proj.fld").string(), field);
    const std::wstring stored = qv::to_stored_path(made.folder.string());
    ProjectResultsFile = stored + L"\\proj.fld";
    ResultsFolderPrefix = stored + L"\\";
    TmpResultsFile = stored + L"\\tmptmp.fld";
    BackupResultsFile = stored + L"\\r_backup.fld";
    made.value_bytes = int64_t{64} * 64 * 32 * testsupport::FIELD_VALUES_PER_CV * sizeof(double);
    return made;
  }();
  return p;
}

double loaded_sum() {
  double sum = 0.0;
  for (int32_t c = 0; c < nCV_fluid; ++c)
    for (int32_t i = 0; i < testsupport::FIELD_VALUES_PER_CV; ++i) sum += CV_arr[c]->U[i];
  return sum;
}

void BM_StoreAndLoad(benchmark::State& state) {
  const SProject& p = project();
  if (Load_Res() != 1) state.SkipWithError("the project file did not load");
  double sum = 0.0;
  for (auto _ : state) {
    CurrentIteration = 1;
    if (Store_Res(STORE_NUMBERED) != 1) state.SkipWithError("the store failed");
    ProjectResultsFile = qv::to_stored_path((p.folder / "r_000001.fld").string());
    if (Load_Res() != 1) state.SkipWithError("the load failed");
    sum = loaded_sum();
  }
  state.SetBytesProcessed(state.iterations() * 2 * p.value_bytes);
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(p.folder / "r_000001.fld"));
  state.counters["sum"] = sum;
}

// The same values deflated and inflated once each with plain zlib level 2.
void BM_PlainDeflateInflate(benchmark::State& state) {
  const SProject& p = project();
  if (Load_Res() != 1) state.SkipWithError("the project file did not load");
  std::vector<double> values;
  for (int32_t c = 0; c < nCV_fluid; ++c)
    values.insert(values.end(), CV_arr[c]->U, CV_arr[c]->U + testsupport::FIELD_VALUES_PER_CV);
  const uLong raw = static_cast<uLong>(values.size() * sizeof(double));
  std::vector<Bytef> packed(compressBound(raw));
  std::vector<double> back(values.size());
  double sum = 0.0;
  for (auto _ : state) {
    uLongf packed_size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(values.data()), raw, 2);
    uLongf back_size = raw;
    uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size);
    sum = 0.0;
    for (double v : back) sum += v;
  }
  state.SetBytesProcessed(state.iterations() * 2 * p.value_bytes);
  state.counters["sum"] = sum;
}

BENCHMARK(BM_StoreAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDeflateInflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
