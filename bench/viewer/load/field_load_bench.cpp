// Loading a results file into the results library's field, the first time
// and again for a results file of the mesh held, against a plain read of
// the file's bytes with every compressed block inflated. The file is the
// shared field fixture on an n^3 grid of whole fluid cells, and also the
// file that FIELD_LOAD_FILE names (a model's, with rays) when it is set.
// Each benchmark prints a checksum: the sum of the first stored value of
// every cv, or the inflated bytes of the plain read.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "support/field_fixture.h"

namespace {

void quiet(const char*) {}

// The results file of an n^3 grid, written once per size.
const std::string& field_file(int n) {
  static std::string paths[256];
  std::string& path = paths[n];
  if (path.empty()) {
    mesh_set_log_sink(quiet);
    testsupport::SFieldSetup content = testsupport::default_field();
    content.cells[0] = content.cells[1] = content.cells[2] = n;
    char name[] = "/tmp/fieldloadXXXXXX";
    close(mkstemp(name));
    path = testsupport::write_field_file(name, content);
  }
  return path;
}

double values_checksum() {
  double sum = 0.0;
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid + nCV_solid; ++i)
    if (CV_arr[i] != nullptr && CV_arr[i]->U != nullptr) sum += CV_arr[i]->U[0];
  return sum;
}

void first_load(benchmark::State& state, const std::string& path) {
  double sum = 0.0;
  for (auto _ : state) {
    b_io_2005_reset();
    if (read_results_file(path) != 1) state.SkipWithError("read failed");
    sum = values_checksum();
  }
  state.counters["checksum"] = sum;
  b_io_2005_reset();
}

void BM_FirstLoad(benchmark::State& state) { first_load(state, field_file(static_cast<int>(state.range(0)))); }

void BM_ReloadSameMesh(benchmark::State& state) {
  const std::string& path = field_file(static_cast<int>(state.range(0)));
  b_io_2005_reset();
  if (read_results_file(path) != 1) state.SkipWithError("read failed");
  double sum = 0.0;
  for (auto _ : state) {
    if (read_results_values(path) != 1) state.SkipWithError("reload failed");
    sum = values_checksum();
  }
  state.counters["checksum"] = sum;
  b_io_2005_reset();
}

// The peer: the file read whole and every block's payload inflated where
// it is a compressed stream (a plain payload is only walked past).
void plain_inflate(benchmark::State& state, const std::string& path) {
  std::vector<unsigned char> out(size_t(64) << 20);
  double inflated = 0.0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    inflated = 0.0;
    for (size_t p = 2; p + 8 <= bytes.size();) {
      int32_t head[2];
      std::memcpy(head, &bytes[p], 8);
      const size_t payload = p + 8;
      for (size_t at = payload; at + 2 <= payload + size_t(head[1]); ++at) {
        if (bytes[at] != 0x78) continue;  // a zlib header
        uLongf len = out.size();
        if (uncompress(out.data(), &len, &bytes[at], uLong(payload + size_t(head[1]) - at)) == Z_OK) {
          inflated += double(len);
          break;
        }
      }
      p = payload + size_t(head[1]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["checksum"] = inflated;
}

void BM_PlainInflate(benchmark::State& state) { plain_inflate(state, field_file(static_cast<int>(state.range(0)))); }

BENCHMARK(BM_FirstLoad)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadSameMesh)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInflate)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

// With FIELD_LOAD_FILE naming a mesh or results file that `tevlor` wrote
// (a model's mesh, whose coordinate stack carries the rays of its
// geometries), its first load and its plain inflate are measured as well.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* file = std::getenv("FIELD_LOAD_FILE"); file != nullptr && *file != '\0') {
    mesh_set_log_sink(quiet);
    const std::string path = file;
    benchmark::RegisterBenchmark("BM_FirstLoad/file", [path](benchmark::State& state) { first_load(state, path); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainInflate/file",
                                 [path](benchmark::State& state) { plain_inflate(state, path); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
