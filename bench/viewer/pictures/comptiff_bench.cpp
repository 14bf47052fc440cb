// The LZW re-writer against libtiff's own LZW writer on the same raster:
// a 1000 x 1000 picture of 254 curved colour bands with text and lines,
// drawn on the canvas and written by it as the uncompressed "outp.tif".
// Both sides read that file, compress it in strips of 8 rows (8000 bytes)
// and write a palette TIFF beside it. Each prints its output's size and
// CRC-32 and whether libtiff decodes it to exactly the canvas's pixels.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/comptiff.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSide = 1000;
constexpr uint32_t kRowsPerStrip = 8;
constexpr uint32_t kHeaderBytes = CANVAS_TIFF_HEADER_BYTES;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The output's size and checksum, as counters and printed once per writer.
void report_output(benchmark::State& state, const char* writer, const std::vector<uint8_t>& out, bool reads_back) {
  state.counters["bytes"] = double(out.size());
  state.counters["libtiff_reads_back"] = reads_back ? 1 : 0;
  static std::vector<std::string> printed;
  if (std::find(printed.begin(), printed.end(), writer) != printed.end()) return;
  printed.emplace_back(writer);
  std::printf("%s: %zu bytes, CRC-32 %08x, libtiff reads it back to the canvas's pixels: %s\n", writer, out.size(),
              crc_of(out), reads_back ? "yes" : "no");
}

// The canvas's picture: its uncompressed TIFF, the pixels and the colour
// map as the canvas wrote them, and the bench's work files.
struct SPicture {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> pixels;
  std::vector<uint16_t> map;  // 3 x 256, red, green, blue
  std::string folder, input, ours, theirs;
  bool decoded_equal = false;

  SPicture() {
    v_int_arr[100] = 0;
    std::string pattern = (fs::temp_directory_path() / "comptiff_benchXXXXXX").string();
    folder = mkdtemp(pattern.data());
    input = folder + "/outp.tif";
    ours = folder + "/ours.tif";
    theirs = folder + "/libtiff.tif";
    if (CASGraphics::Init("outp.tif", kSide, kSide, 1, nullptr, 0, 254) != 1) std::abort();
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const double f = 0.5 + 0.5 * std::sin(x / 160.0 + y / 230.0) * std::cos(y / 190.0 - x / 510.0);
        SetPixel(int16_t(x), int16_t(y), 2 + std::min(253, int32_t(f * 254)));
      }
    }
    for (int32_t k = 0; k < 40; ++k) {
      DrawText(int16_t(20 + (k % 8) * 120), int16_t(30 + (k / 8) * 190), "T = 293.15 K  0.0125", 1);
      DrawLine(int16_t(k * 25), 0, int16_t(999 - k * 25), 999, 1);
    }
    DrawRect(10, 10, 989, 989, 1);
    map.assign(canvas_colour_map(), canvas_colour_map() + 768);
    pixels.assign(canvas_pixels(), canvas_pixels() + kSide * kSide);
    PictureSettings s;
    if (CASGraphics::Close(s) != 1) std::abort();
    raw = read_bytes(picture_work_path("outp.tif"));
    fs::remove(picture_work_path("outp.tif"));
    if (raw.size() != kHeaderBytes + pixels.size()) std::abort();
    write_bytes(input, raw);
    decoded_equal = rewrite() == 1 && decodes_to_pixels(ours);
  }
  ~SPicture() { fs::remove_all(folder); }

  int32_t rewrite() const {
    const std::u16string out(ours.begin(), ours.end());
    return CompressTiff(input, out.c_str());
  }

  // libtiff's reading of a file, strip by strip, against the pixels.
  bool decodes_to_pixels(const std::string& path) const {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    std::vector<uint8_t> back(pixels.size());
    bool ok = true;
    for (tstrip_t k = 0; k < TIFFNumberOfStrips(tif) && ok; ++k)
      ok = TIFFReadEncodedStrip(tif, k, back.data() + k * kRowsPerStrip * kSide, -1) >= 0;
    TIFFClose(tif);
    return ok && back == pixels;
  }

  // libtiff's LZW writer: the same raster, strips, colour map and
  // resolution, from the canvas's file.
  bool libtiff_write() const {
    const std::vector<uint8_t> in = read_bytes(input);
    if (in.size() != raw.size()) return false;
    TIFF* tif = TIFFOpen(theirs.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    bool ok = true;
    const uint8_t* data = in.data() + kHeaderBytes;
    for (tstrip_t k = 0; k < kSide / kRowsPerStrip && ok; ++k)
      ok = TIFFWriteEncodedStrip(tif, k, const_cast<uint8_t*>(data + k * kRowsPerStrip * kSide),
                                 tmsize_t(kRowsPerStrip * kSide)) >= 0;
    TIFFClose(tif);
    return ok;
  }
};

SPicture& picture() {
  static SPicture p;
  return p;
}

// The re-writer deletes its input: it is written again, untimed, before
// each re-write.
void BM_CompressTiff(benchmark::State& state) {
  SPicture& p = picture();
  for (auto _ : state) {
    state.PauseTiming();
    write_bytes(p.input, p.raw);
    state.ResumeTiming();
    if (p.rewrite() != 1) state.SkipWithError("the re-write failed");
  }
  report_output(state, "CompressTiff", read_bytes(p.ours), p.decoded_equal);
}
BENCHMARK(BM_CompressTiff)->Unit(benchmark::kMillisecond);

void BM_LibtiffLzw(benchmark::State& state) {
  SPicture& p = picture();
  write_bytes(p.input, p.raw);
  for (auto _ : state) {
    if (!p.libtiff_write()) state.SkipWithError("libtiff's write failed");
  }
  report_output(state, "libtiff", read_bytes(p.theirs), p.decodes_to_pixels(p.theirs));
}
BENCHMARK(BM_LibtiffLzw)->Unit(benchmark::kMillisecond);

// The compressor alone, strip by strip in memory, beside the whole re-write.
void BM_WriteLzwStrips(benchmark::State& state) {
  SPicture& p = picture();
  std::vector<uint8_t> out;
  out.reserve(p.pixels.size());
  for (auto _ : state) {
    out.clear();
    uint32_t written = 0;
    for (uint32_t k = 0; k < kSide / kRowsPerStrip; ++k) {
      if (writeLZW(p.pixels.data() + k * kRowsPerStrip * kSide, kRowsPerStrip * kSide, out, written) != 1)
        state.SkipWithError("writeLZW failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_WriteLzwStrips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
