// The AVI writer against ffmpeg (Debian ffmpeg) on the same frames, in one
// run: 30 frames of 640 x 480 like a cut-plot animation (colour bands in an
// ellipse that shift from frame to frame, white around it). Microsoft
// Video 1 through CAviFileWriter (key frame every 15) against
// `ffmpeg -c:v msvideo1` with its defaults on the frames as BMP files;
// the uncompressed file against `ffmpeg -c:v rawvideo -pix_fmt bgr24`.
// Counters: frames/s, bytes per frame, file bytes, and the share of decoded
// channels more than one 5-bit unit from the source.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/bmp_file.h"
#include "platform/media/avi_writer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;
constexpr size_t kStride = kWidth * 3;

struct SFrames {
  std::vector<std::vector<uint8_t>> rows;  // bottom-up BGR, one per frame
  std::string folder;

  SFrames() {
    char pattern[] = "/tmp/avi_bench_XXXXXX";
    folder = mkdtemp(pattern);
    for (int k = 0; k < kFrames; ++k) {
      std::vector<uint8_t> frame(kStride * kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t* p = frame.data() + y * kStride + 3 * x;
          const double dx = (x - 320.0) / 280.0, dy = (y - 240.0) / 200.0;
          if (dx * dx + dy * dy > 1.0) {
            p[0] = p[1] = p[2] = 255;
            continue;
          }
          const double field = 0.5 + 0.5 * std::sin(6.0 * dx + 3.0 * dy * dy + 0.2 * k);
          const double t = static_cast<int>(field * 11.999) / 11.0;
          p[0] = static_cast<uint8_t>(255 * (1.0 - t));
          p[1] = static_cast<uint8_t>(255 * (1.0 - std::abs(2.0 * t - 1.0)));
          p[2] = static_cast<uint8_t>(255 * t);
        }
      BITMAPINFOHEADER header;
      header.biWidth = kWidth;
      header.biHeight = kHeight;
      header.biBitCount = 24;
      header.biSizeImage = static_cast<DWORD>(frame.size());
      char name[64];
      std::snprintf(name, sizeof name, "/f%03d.bmp", k);
      const std::string path = folder + name;
      qv::gfx::WriteBmpFile(std::wstring(path.begin(), path.end()), &header, 40, frame.data(),
                            static_cast<uint32_t>(frame.size()));
      rows.push_back(std::move(frame));
    }
  }
  ~SFrames() { std::filesystem::remove_all(folder); }
};

SFrames& Frames() {
  static SFrames frames;
  return frames;
}

double FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
}

// The share (in %) of the decoded channels more than one 5-bit unit from
// the source's; -1 when ffmpeg cannot decode the file.
double OffShare(const std::string& path) {
  const SFrames& f = Frames();
  FILE* pipe = popen(("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return -1.0;
  std::vector<uint8_t> decoded(static_cast<size_t>(kWidth) * kHeight * 3);
  long off = 0, total = 0;
  for (int k = 0; k < kFrames; ++k) {
    if (std::fread(decoded.data(), 1, decoded.size(), pipe) != decoded.size()) break;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = decoded[(static_cast<size_t>(y) * kWidth + x) * 3 + c] >> 3;
          const int want = f.rows[k][(kHeight - 1 - y) * kStride + 3 * x + (2 - c)] >> 3;
          off += std::abs(got - want) > 1;
          ++total;
        }
  }
  pclose(pipe);
  return total == 0 ? -1.0 : 100.0 * static_cast<double>(off) / static_cast<double>(total);
}

void Report(benchmark::State& state, const std::string& path) {
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  state.counters["bytes/frame"] = FileBytes(path) / kFrames;
  state.counters["file bytes"] = FileBytes(path);
  state.counters["off>1 unit %"] = OffShare(path);
}

void Ours(benchmark::State& state) {
  SFrames& f = Frames();
  const bool compress = state.range(0) != 0;
  const std::string path = f.folder + (compress ? "/ours_cram.avi" : "/ours_raw.avi");
  qv::media::SAviStreamInfo info;
  info.rate = 10;
  info.length = kFrames;
  qv::media::SAviCompressOptions options;
  if (compress) {
    options.handler = qv::media::kHandlerMsVideo1;
    options.keyFrameEvery = 15;
  }
  BITMAPINFOHEADER format;
  format.biWidth = kWidth;
  format.biHeight = kHeight;
  format.biBitCount = 24;
  for (auto _ : state) {
    qv::media::CAviFileWriter writer;
    bool ok = writer.Open(std::wstring(path.begin(), path.end()), info, options, format);
    for (const auto& frame : f.rows) ok = ok && writer.WriteFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    if (!writer.Close() || !ok) state.SkipWithError("not written");
  }
  Report(state, path);
}

// ffmpeg reads the BMP frames and writes the AVI: its defaults but the codec.
void Ffmpeg(benchmark::State& state) {
  SFrames& f = Frames();
  const bool compress = state.range(0) != 0;
  const std::string path = f.folder + (compress ? "/peer_cram.avi" : "/peer_raw.avi");
  const std::string command = "ffmpeg -v error -y -framerate 10 -i '" + f.folder + "/f%03d.bmp' " +
                              (compress ? "-c:v msvideo1 '" : "-c:v rawvideo -pix_fmt bgr24 '") + path + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed (Debian ffmpeg installed?)");
      break;
    }
  }
  Report(state, path);
}

BENCHMARK(Ours)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ffmpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
