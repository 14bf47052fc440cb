// The raster canvas's drawing rate beside plain loops on a 1000 x 1000
// picture: FillPolygon of 10^5 small triangles against a scanline fill of
// the same triangles without checks, DrawLine against SetPixel over the
// same pixels, and the bitmap written into a named section against a
// memcpy of its bytes. Each reports a checksum of the pixels it set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/dib_image.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

constexpr int32_t kSide = 1000;
constexpr int kTriangles = 100000;
constexpr int kLines = 10000;

struct STriangle {
  int16_t p[6];
};

std::vector<STriangle> triangles() {
  std::mt19937 random(53);
  std::uniform_int_distribution<int> at(0, kSide - 12), by(0, 11);
  std::vector<STriangle> out(kTriangles);
  for (STriangle& t : out) {
    const int x = at(random), y = at(random);
    for (int k = 0; k < 3; ++k) {
      t.p[2 * k] = int16_t(x + by(random));
      t.p[2 * k + 1] = int16_t(y + by(random));
    }
  }
  return out;
}

// A canvas of its own per benchmark; its file is removed when the
// benchmark ends.
struct SCanvas {
  SCanvas() {
    v_int_arr[100] = 0;
    if (CASGraphics::Init("outp.tif", kSide, kSide, 1, nullptr, 0, 254) != 1) std::abort();
  }
  ~SCanvas() {
    PictureSettings s;
    CASGraphics::Close(s);
    std::filesystem::remove(picture_work_path("outp.tif"));
  }
  static double checksum() {
    double sum = 0;
    for (int32_t i = 0; i < kSide * kSide; ++i) sum += canvas_pixels()[i];
    return sum;
  }
};

int32_t round_half_up(double v) { return int32_t(std::floor(v + 0.5)); }

// The scanline fill without checks: the canvas's rule (crossings of the
// inner rows, rounded half up, spans filled, then the outline), on a plain
// byte array.
void reference_fill(uint8_t* pixels, const int16_t* p, uint8_t colour) {
  int32_t ymin = p[1], ymax = p[1];
  for (int k = 1; k < 3; ++k) ymin = std::min<int32_t>(ymin, p[2 * k + 1]), ymax = std::max<int32_t>(ymax, p[2 * k + 1]);
  for (int32_t y = ymin + 1; y < ymax; ++y) {
    int32_t xs[3], n = 0;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      const int32_t yi = p[2 * i + 1], yj = p[2 * j + 1], xi = p[2 * i], xj = p[2 * j];
      if ((yi < y && y <= yj) || (yj < y && y <= yi)) xs[n++] = round_half_up(xi + double(xj - xi) * (y - yi) / (yj - yi));
    }
    // A triangle's inner row crosses two edges: one span.
    if (n >= 2) {
      const int32_t from = std::min(xs[0], xs[1]), to = std::max(xs[0], xs[1]);
      std::memset(pixels + y * kSide + from, colour, size_t(to - from + 1));
    }
  }
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    int32_t x0 = p[2 * i], y0 = p[2 * i + 1];
    const int32_t x1 = p[2 * j], y1 = p[2 * j + 1];
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int32_t e = dx + dy;;) {
      pixels[y0 * kSide + x0] = colour;
      if (x0 == x1 && y0 == y1) break;
      const int32_t e2 = 2 * e;
      if (e2 >= dy) e += dy, x0 += sx;
      if (e2 <= dx) e += dx, y0 += sy;
    }
  }
}

void BM_FillPolygon(benchmark::State& state) {
  const std::vector<STriangle> shapes = triangles();
  SCanvas canvas;
  for (auto _ : state) {
    int32_t colour = 2;
    for (const STriangle& t : shapes) FillPolygon(3, t.p, colour = colour == 255 ? 2 : colour + 1);
  }
  state.counters["checksum"] = SCanvas::checksum();
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_FillPolygon)->Unit(benchmark::kMillisecond);

void BM_ReferenceScanlineFill(benchmark::State& state) {
  const std::vector<STriangle> shapes = triangles();
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (auto _ : state) {
    uint8_t colour = 2;
    for (const STriangle& t : shapes) reference_fill(pixels.data(), t.p, colour = colour == 255 ? 2 : colour + 1);
    benchmark::DoNotOptimize(pixels.data());
  }
  double sum = 0;
  for (uint8_t v : pixels) sum += v;
  state.counters["checksum"] = sum;
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_ReferenceScanlineFill)->Unit(benchmark::kMillisecond);

// Random lines of up to 200 pixels in each direction, and the pixels a
// plain Bresenham walk gives them (the canvas's DrawLine sets the same).
struct SLines {
  std::vector<int16_t> ends;
  std::vector<int16_t> pixels;
  SLines() {
    std::mt19937 random(12);
    std::uniform_int_distribution<int> at(200, kSide - 201), by(-200, 200);
    for (int k = 0; k < kLines; ++k) {
      const int x0 = at(random), y0 = at(random), x1 = x0 + by(random), y1 = y0 + by(random);
      ends.insert(ends.end(), {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)});
      int32_t x = x0, y = y0;
      const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
      for (int32_t e = dx + dy;;) {
        pixels.insert(pixels.end(), {int16_t(x), int16_t(y)});
        if (x == x1 && y == y1) break;
        const int32_t e2 = 2 * e;
        if (e2 >= dy) e += dy, x += sx;
        if (e2 <= dx) e += dx, y += sy;
      }
    }
  }
};

void BM_DrawLine(benchmark::State& state) {
  const SLines lines;
  SCanvas canvas;
  for (auto _ : state) {
    for (size_t k = 0; k < lines.ends.size(); k += 4)
      DrawLine(lines.ends[k], lines.ends[k + 1], lines.ends[k + 2], lines.ends[k + 3], int32_t(2 + k % 200));
  }
  state.counters["checksum"] = SCanvas::checksum();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.pixels.size() / 2));
}
BENCHMARK(BM_DrawLine)->Unit(benchmark::kMillisecond);

void BM_SetPixelLoop(benchmark::State& state) {
  const SLines lines;
  SCanvas canvas;
  for (auto _ : state) {
    for (size_t k = 0; k < lines.pixels.size(); k += 2) SetPixel(lines.pixels[k], lines.pixels[k + 1], 7);
  }
  state.counters["checksum"] = SCanvas::checksum();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.pixels.size() / 2));
}
BENCHMARK(BM_SetPixelLoop)->Unit(benchmark::kMillisecond);

// A 1000 x 1000 picture into a named section (re-used while its size
// holds), and a memcpy of the section's bytes.
void BM_ToSharedMemory(benchmark::State& state) {
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 1000);
  DibInfoHeader header;
  header.width = kSide;
  header.height = kSide;
  DibColour colours[256]{};
  DibImage dib;
  if (!dib.Attach(header, colours, pixels.data())) std::abort();
  for (auto _ : state) {
    if (!dib.ToSharedMemoryFlipped(L"bench section")) state.SkipWithError("no section");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * dib.mapping_size());
  state.counters["section_bytes"] = dib.mapping_size();
}
BENCHMARK(BM_ToSharedMemory)->Unit(benchmark::kMicrosecond);

void BM_MemcpySection(benchmark::State& state) {
  const size_t bytes = 4 + DIB_INFO_BYTES + size_t(kSide) * kSide;
  std::vector<uint8_t> from(bytes, 3), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpySection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
