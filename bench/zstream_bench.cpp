// Writing 100 MB of doubles through the typed helpers of the compressed
// stream (dbl_write2 in chunks of 8192 items) against plain zlib level-2
// deflate of the same bytes. Both write their output into the same counting
// FILE; the counters "out_bytes" and "adler" checksum the compressed output,
// which must agree between the two. The goal: the helpers run at no less
// than 80% of the plain deflate speed.
//
// Then a block file of four blocks of 25 MB streams each, as the mesh file
// holds a few large ones, written block after block into a temporary file
// and with the writes queued (CFldFile::QueueWrites), the streams then
// deflating side by side; "adler" checksums the whole file, which must
// agree. Wall time, TEVLOR_THREADS as set (8 for the recorded figures).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"

namespace {

constexpr size_t kDoubles = 100u * 1024 * 1024 / sizeof(double);
constexpr int kChunk = 8192;  // items per helper call

// A smooth field with a little noise, as a results array looks (fixed seed).
const std::vector<double>& field() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kDoubles);
    uint32_t x = 20261214u;
    for (size_t i = 0; i < v.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      v[i] = 300.0 + 25.0 * std::sin(static_cast<double>(i) * 1e-4) + (x >> 20) * 1e-6;
    }
    return v;
  }();
  return values;
}

// A FILE that counts and checksums what is written to it.
struct Sink {
  uint64_t bytes = 0;
  uLong adler = adler32(0, nullptr, 0);
};

ssize_t sink_write(void* cookie, const char* buf, size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  sink->bytes += size;
  sink->adler = adler32(sink->adler, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(size));
  return static_cast<ssize_t>(size);
}

FILE* open_sink(Sink* sink) {
  cookie_io_functions_t io{};
  io.write = sink_write;
  return fopencookie(sink, "w", io);
}

void report(benchmark::State& state, const Sink& sink) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDoubles * sizeof(double));
  state.counters["out_bytes"] = static_cast<double>(sink.bytes);
  state.counters["adler"] = static_cast<double>(sink.adler);
}

void BM_TypedHelpers(benchmark::State& state) {
  const std::vector<double>& values = field();
  Sink sink;
  for (auto _ : state) {
    sink = Sink{};
    FILE* f = open_sink(&sink);
    stream_open_write2(f);
    for (size_t i = 0; i < kDoubles; i += kChunk) {
      dbl_write2(values.data() + i, static_cast<int>(std::min<size_t>(kChunk, kDoubles - i)));
    }
    stream_close2();
    fclose(f);
  }
  report(state, sink);
}

void BM_PlainDeflate(benchmark::State& state) {
  const std::vector<double>& values = field();
  std::vector<Bytef> out(1 << 20);
  Sink sink;
  for (auto _ : state) {
    sink = Sink{};
    FILE* f = open_sink(&sink);
    z_stream zs{};
    deflateInit2(&zs, 2, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<double*>(values.data()));
    zs.avail_in = static_cast<uInt>(kDoubles * sizeof(double));
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      result = deflate(&zs, Z_FINISH);
      fwrite(out.data(), 1, out.size() - zs.avail_out, f);
    }
    deflateEnd(&zs);
    fclose(f);
  }
  report(state, sink);
}

constexpr int kBlocks = 4;
constexpr size_t kBlockDoubles = 25u * 1024 * 1024 / sizeof(double);

// The file's blocks: a plain header each, then a stream of a quarter of the
// field; the Adler-32 of the whole file as written.
uLong write_block_file(bool queued) {
  const std::vector<double>& values = field();
  CFldFile f;
  f.file = std::tmpfile();
  if (queued) f.QueueWrites();
  const int16_t code = 5;
  f.shrt_write(&code, 1);
  for (int b = 0; b < kBlocks; ++b) {
    f.BeginBlock(500 + b);
    f.int_write(&b, 1);
    stream_open_write2(f.file);
    const double* block = values.data() + b * kBlockDoubles;
    for (size_t i = 0; i < kBlockDoubles; i += kChunk) {
      dbl_write2(block + i, static_cast<int>(std::min<size_t>(kChunk, kBlockDoubles - i)));
    }
    stream_close2();
    f.EndBlock();
  }
  f.FinishQueuedWrites();
  std::fflush(f.file);
  std::rewind(f.file);
  uLong adler = adler32(0, nullptr, 0);
  std::vector<Bytef> buffer(1 << 20);
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f.file)) > 0;) {
    adler = adler32(adler, buffer.data(), static_cast<uInt>(got));
  }
  f.Close();
  return adler;
}

void BM_BlocksOneByOne(benchmark::State& state) {
  uLong adler = 0;
  for (auto _ : state) adler = write_block_file(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlockDoubles * sizeof(double));
  state.counters["adler"] = static_cast<double>(adler);
}

void BM_BlocksQueued(benchmark::State& state) {
  uLong adler = 0;
  for (auto _ : state) adler = write_block_file(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlockDoubles * sizeof(double));
  state.counters["adler"] = static_cast<double>(adler);
}

BENCHMARK(BM_PlainDeflate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TypedHelpers)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BlocksOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BlocksQueued)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
