// Loading a results file into the results library's field, the first time
// and again for a results file of the mesh held, against a plain read of
// the file's bytes with every compressed block inflated. The file is the
// shared field fixture on an n^3 grid of whole fluid cells, and also the
// file that FIELD_LOAD_FILE names (a model's, with rays) when it is set.
// Each benchmark prints a checksum: the sum of the first stored value of
// every cv, or the inflated bytes of the plain read; a first load and the
// plain read the page faults of their last iteration (page_faults); a load
// also the heap requests it made (heap_requests) and, on standard error, a
// hash of every value it loaded.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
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
#include "common/results/reader_blocks.h"
#include "support/field_fixture.h"
#include "heap_counter.h"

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

// A hash of everything loaded into the cvs: per cv its number, kind, value
// count and the bits of every value (printed once per benchmark, so that
// the heap path and the block path can be compared).
uint64_t values_hash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid + nCV_solid; ++i) {
    const CV* cv = CV_arr[i];
    if (cv == nullptr) continue;
    mix(static_cast<uint64_t>(cv->number));
    mix(static_cast<uint64_t>(cv->n_fa()) << 8 | cv->n_fw);
    const int32_t n = cv->U != nullptr ? cv_value_count(cv) : 0;
    for (int32_t k = 0; k < n; ++k) {
      uint64_t bits = 0;
      std::memcpy(&bits, &cv->U[k], 8);
      mix(bits);
    }
  }
  return h;
}

void print_hash(const char* what, bool blocks) {
  std::fprintf(stderr, "%s (%s): values hash %016llx\n", what, blocks ? "blocks" : "heap",
               static_cast<unsigned long long>(values_hash()));
}

// The page faults of the process so far (each first touch of a page).
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

double values_checksum() {
  double sum = 0.0;
  for (int32_t i = 0; CV_arr != nullptr && i < nCV_fluid + nCV_solid; ++i)
    if (CV_arr[i] != nullptr && CV_arr[i]->U != nullptr) sum += CV_arr[i]->U[0];
  return sum;
}

// The reader puts the mesh's and the values' small arrays in blocks as the
// results library has it read (blocks), or each on the heap as a reader
// whose mesh is changed later has it (heap).
void first_load(benchmark::State& state, const std::string& path, bool blocks) {
  results_reader_use_blocks(blocks);
  double sum = 0.0;
  long requests = 0, faults = 0;
  for (auto _ : state) {
    b_io_2005_reset();
    const long before = heapcount::g_count.load();
    const long faults_before = page_faults();
    if (read_results_file(path) != 1) state.SkipWithError("read failed");
    requests = heapcount::g_count.load() - before;
    faults = page_faults() - faults_before;
    sum = values_checksum();
  }
  state.counters["checksum"] = sum;
  state.counters["heap_requests"] = static_cast<double>(requests);
  state.counters["page_faults"] = static_cast<double>(faults);
  print_hash(path.c_str(), blocks);
  b_io_2005_reset();
  results_reader_use_blocks(false);
}

void BM_FirstLoad(benchmark::State& state) { first_load(state, field_file(static_cast<int>(state.range(0))), true); }
void BM_FirstLoadHeap(benchmark::State& state) {
  first_load(state, field_file(static_cast<int>(state.range(0))), false);
}

void reload(benchmark::State& state, bool blocks) {
  results_reader_use_blocks(blocks);
  const std::string& path = field_file(static_cast<int>(state.range(0)));
  b_io_2005_reset();
  if (read_results_file(path) != 1) state.SkipWithError("read failed");
  double sum = 0.0;
  long requests = 0;
  for (auto _ : state) {
    const long before = heapcount::g_count.load();
    if (read_results_values(path) != 1) state.SkipWithError("reload failed");
    requests = heapcount::g_count.load() - before;
    sum = values_checksum();
  }
  state.counters["checksum"] = sum;
  state.counters["heap_requests"] = static_cast<double>(requests);
  print_hash(path.c_str(), blocks);
  b_io_2005_reset();
  results_reader_use_blocks(false);
}

void BM_ReloadSameMesh(benchmark::State& state) { reload(state, true); }
void BM_ReloadSameMeshHeap(benchmark::State& state) { reload(state, false); }

// The peer: the file read whole and every block's payload inflated where
// it is a compressed stream (a plain payload is only walked past).
void plain_inflate(benchmark::State& state, const std::string& path) {
  std::vector<unsigned char> out(size_t(64) << 20);
  double inflated = 0.0;
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = page_faults();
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
    faults = page_faults() - faults_before;
  }
  state.counters["checksum"] = inflated;
  state.counters["page_faults"] = static_cast<double>(faults);
}

void BM_PlainInflate(benchmark::State& state) { plain_inflate(state, field_file(static_cast<int>(state.range(0)))); }

BENCHMARK(BM_FirstLoad)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoadHeap)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadSameMesh)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadSameMeshHeap)->Arg(16)->Arg(40)->Unit(benchmark::kMillisecond);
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
    benchmark::RegisterBenchmark("BM_FirstLoad/file", [path](benchmark::State& state) { first_load(state, path, true); })
        ->Unit(benchmark::kMillisecond);
    // The same load with the CPU time of every thread of the process: the
    // loading thread's own figure leaves out the streams inflated ahead.
    benchmark::RegisterBenchmark("BM_FirstLoadProcess/file",
                                 [path](benchmark::State& state) { first_load(state, path, true); })
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FirstLoadHeap/file",
                                 [path](benchmark::State& state) { first_load(state, path, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainInflate/file",
                                 [path](benchmark::State& state) { plain_inflate(state, path); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
