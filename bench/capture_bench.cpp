// Writing the capture's mesh file against a plain zlib level-2 deflate of
// the same bytes. The mesh is an all-fluid base grid of 100 x 100 x 100
// bricks. "The same bytes" are the file's content as the writer produces it
// before compression: every block's payload, compressed sub-streams
// inflated. Both sides write their output to a file of the same folder and
// flush it to the disk, as the mesh file writer does before it renames its
// temporary file. Goal: the mesh file is written in at most 1.5 times the
// plain deflate's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/b_io_cpt.h"
#include "capture/s_global.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "platform/win/paths.h"

namespace {

constexpr int32_t kCells = 100;

// The payload of a block: inflated when it is one whole zlib stream.
std::string expanded(const std::string& payload) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return payload;
  std::string out;
  char buffer[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  z.avail_in = static_cast<uInt>(payload.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : payload;
}

// The file's content before compression: code, then per block its id, size
// and expanded payload.
std::string uncompressed_content(const std::string& file) {
  std::string out = file.substr(0, 2);
  size_t at = 2;
  while (at + 8 <= file.size()) {
    int32_t head[2];
    std::memcpy(head, file.data() + at, 8);
    out.append(file, at, 8);
    out += expanded(file.substr(at + 8, static_cast<size_t>(head[1])));
    at += 8 + static_cast<size_t>(head[1]);
  }
  return out;
}

struct SBenchMesh {
  std::filesystem::path folder;
  std::string fileBytes;  // uncompressed content

  SBenchMesh() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cptbenchXXXXXX").string();
    folder = mkdtemp(pattern.data());
    for (int a = 0; a < 3; ++a) nBase[a] = kCells;
    MaxLevel = 0;
    alloc_base_mesh();
    for (int a = 0; a < 3; ++a) {
      for (int32_t i = 0; i <= kCells; ++i) BasePlanes[a][i] = 0.01 * i;
    }
    xsl.level = 0;
    xsl.BuildLines();
    NC_Total = NC_Ingas = kCells * kCells * kCells;
    cpt_document_path = qv::to_stored_path((folder / "bench.sldprt").string());
    write_capture_mesh_file();
    std::ifstream in(folder / "bench.fld", std::ios::binary);
    fileBytes = uncompressed_content(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  ~SBenchMesh() { std::filesystem::remove_all(folder); }
};

SBenchMesh& mesh() {
  static SBenchMesh m;
  return m;
}

void BM_WriteMeshFile(benchmark::State& state) {
  SBenchMesh& m = mesh();
  int ok = 1;
  for (auto _ : state) ok &= write_capture_mesh_file();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.fileBytes.size()));
  state.counters["ok"] = ok;
  state.counters["out_bytes"] = static_cast<double>(std::filesystem::file_size(m.folder / "bench.fld"));
}

void BM_PlainDeflate(benchmark::State& state) {
  SBenchMesh& m = mesh();
  std::vector<unsigned char> out(compressBound(static_cast<uLong>(m.fileBytes.size())));
  uLongf length = 0;
  const std::string path = (m.folder / "plain.z").string();
  for (auto _ : state) {
    length = static_cast<uLongf>(out.size());
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(m.fileBytes.data()),
              static_cast<uLong>(m.fileBytes.size()), 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, length, f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.fileBytes.size()));
  state.counters["out_bytes"] = static_cast<double>(length);
}

BENCHMARK(BM_WriteMeshFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDeflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
