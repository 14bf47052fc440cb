// The picture writers against their peers, in one run: JPEG through
// SaveJPEG against cjpeg (libjpeg-turbo-progs) with its defaults on the
// same picture as a PPM, at qualities 75 and 90; BMP through WriteDIBFile
// against a plain fwrite of the same bytes. 1280 x 1024, 24 bits, a
// picture like an exported cut plot: colour bands over a white background.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/paths.h"
#include "post/export/DibFile.h"

// Draws one synthetic picture and times four ways of writing it to a temporary folder. The picture
// is built on first use and shared by the benchmarks, as bottom-up BGR rows in memory for the
// in-process writers and as a PPM file for the external cjpeg process. Each benchmark writes to
// its own file name and overwrites it on every iteration. The JPEG pair also reports the size of
// the last file, so speed can be read beside compression.
extern char** environ;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr size_t kStride = kWidth * 3;  // 3840: no padding

struct SPicture {
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> rows;  // bottom-up BGR
  std::string folder;
  std::string ppm;

  SPicture() {
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<DWORD>(kStride * kHeight);
    rows.resize(kStride * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = rows.data() + y * kStride + 3 * x;
        const double dx = (x - 640.0) / 500.0, dy = (y - 512.0) / 400.0;
        const double r2 = dx * dx + dy * dy;
        // Pixels outside an ellipse with half axes of 500 and 400 pixels, centred at (640, 512),
        // form the white background.
        if (r2 > 1.0) {
          p[0] = p[1] = p[2] = 255;
          continue;
        }
        // Twelve bands of a blue-to-red palette along a smooth field.
        const int band = static_cast<int>((0.5 + 0.5 * std::sin(6.0 * dx + 3.0 * dy * dy)) * 11.999);
        // The factor 11.999 in the band keeps a field value of 1.0 in band 11 instead of opening a
        // thirteenth band, so t stays within 0 to 1. Band 0 gives pure blue, band 11 pure red, and
        // band 5 (t = 0.4545) gives B 139, G 231, R 115.
        const double t = band / 11.0;
        p[0] = static_cast<uint8_t>(255 * (1.0 - t));
        p[1] = static_cast<uint8_t>(255 * (1.0 - std::abs(2.0 * t - 1.0)));
        p[2] = static_cast<uint8_t>(255 * t);
      }
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/dib_files_bench_XXXXXX";
    folder = mkdtemp(pattern);
    ppm = folder + "/picture.ppm";
    // The same picture top row first, red first, for cjpeg.
    FILE* file = std::fopen(ppm.c_str(), "wb");
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> line(kStride);
    // Rows are stored bottom first, so counting y down emits the top row first, as PPM expects.
    for (int y = kHeight - 1; y >= 0; --y) {
      const uint8_t* from = rows.data() + y * kStride;
      for (int x = 0; x < kWidth; ++x) {
        line[3 * x] = from[3 * x + 2];
        line[3 * x + 1] = from[3 * x + 1];
        line[3 * x + 2] = from[3 * x];
      }
      std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
  }
  ~SPicture() { std::filesystem::remove_all(folder); }
  // The project's writers take a path in stored form, while stat, fopen and cjpeg use the plain
  // path of the same file.
  std::wstring Stored(const char* name) const { return qv::to_stored_path(folder + "/" + name); }
};

SPicture& Picture() {
  // The static is built on the first call, which each benchmark makes before its timed loop, so
  // drawing the picture is not measured. Its destructor removes the folder at program exit.
  static SPicture picture;
  return picture;
}

double FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
}

void SaveJpeg(benchmark::State& state) {
  SPicture& p = Picture();
  const int quality = static_cast<int>(state.range(0));
  const std::wstring target = p.Stored("ours.jpg");
  for (auto _ : state)
    if (WriteJPEGFile(target, quality, &p.header, p.rows.data()) != 1) state.SkipWithError("not written");
  state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = FileBytes(p.folder + "/ours.jpg");
}

// cjpeg reads the PPM and writes the JPEG: its defaults, the quality set.
void Cjpeg(benchmark::State& state) {
  SPicture& p = Picture();
  const std::string quality = std::to_string(state.range(0));
  const std::string out = p.folder + "/cjpeg.jpg";
  // The array only points into quality and out, which must therefore outlive the loop. The closing
  // nullptr marks the end of the arguments for posix_spawnp.
  char* argv[] = {const_cast<char*>("cjpeg"), const_cast<char*>("-quality"), const_cast<char*>(quality.c_str()),
                  const_cast<char*>("-outfile"), const_cast<char*>(out.c_str()), const_cast<char*>(p.ppm.c_str()),
                  nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    // The order of the tests matters: waitpid runs only after a successful spawn, when child holds
    // a real process id, and the exit code is read only if the process exited normally. The
    // measured time covers process start and reading the PPM as well as the encoding.
    if (posix_spawnp(&child, "cjpeg", nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cjpeg failed (libjpeg-turbo-progs installed?)");
      break;
    }
  }
  state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = FileBytes(out);
}

void WriteBmp(benchmark::State& state) {
  SPicture& p = Picture();
  const std::wstring target = p.Stored("ours.bmp");
  for (auto _ : state)
    if (WriteDIBFile(target, &p.header, p.rows.data()) != 1) state.SkipWithError("not written");
  // 54 is the 14-byte BMP file header plus the 40-byte info header in front of the pixel rows.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(54 + p.rows.size()));
}

// The same 54 + 3,932,160 bytes with fopen, two fwrites and fclose.
void PlainFwrite(benchmark::State& state) {
  SPicture& p = Picture();
  const std::string target = p.folder + "/plain.bmp";
  uint8_t head[54] = {'B', 'M'};
  // The info header follows the 14 bytes of the file header.
  std::memcpy(head + 14, &p.header, 40);
  for (auto _ : state) {
    FILE* file = std::fopen(target.c_str(), "wb");
    std::fwrite(head, 1, sizeof head, file);
    std::fwrite(p.rows.data(), 1, p.rows.size(), file);
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(54 + p.rows.size()));
}

// Real time is needed for a fair comparison, because cjpeg works in a child process whose CPU time
// is not counted in this one. It also makes the pictures/s rates refer to elapsed time.
BENCHMARK(SaveJpeg)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cjpeg)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
