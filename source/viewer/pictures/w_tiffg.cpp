/*
 * Draws pictures into one buffer of 8-bit colour indices and writes them out as a TIFF file, a
 * bitmap file or a shared memory section. Init allocates the buffer and fills the colour map, the
 * drawing calls clip to the buffer and store indices, and Close writes the result and frees
 * everything. The output kind in v_int_arr[100] is read again at each stage, so it must not change
 * between Init and Close. The single static canvas allows one picture at a time.
 */
#include "viewer/pictures/w_tiffg.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "platform/win/paths.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/dib_image.h"
#include "viewer/pictures/palette_color.h"
#include "viewer/pictures/w_tiffg_font.h"

// Names the shared memory section for output kind 1; while it is empty, writing that kind fails.
std::u16string SolverPreviewSection;

namespace {

constexpr const char* kSource = "source/viewer/w_tiffg";
constexpr const char16_t* kJpegSection = u"tobeconvertedinjpeg.bmp";

// The open picture; everything but `range_reported` lives from Open to Close.
struct Canvas {
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;     // width * height colour indices, row 0 on top
  uint16_t* colour_map = nullptr;  // 256 red, 256 green, 256 blue
  int32_t colours = 0;           // palette colours in entries 2 .. colours + 1
  // Init and free_canvas leave this alone, so an index set with SetDrawColor carries over to the
  // next picture.
  int32_t current = 1;
  int32_t compression = 1;
  CanvasReport report = nullptr;
  FILE* file = nullptr;          // the picture file of the TIFF kinds
  bool write_failed = false;
};

Canvas canvas;
bool range_reported = false;  // library lifetime

int32_t output_kind() { return v_int_arr[100]; }
bool tiff_kind(int32_t kind) { return kind == 0 || kind == 2; }

// The test on the buffer turns drawing without an open canvas into a no-op.
bool inside(int32_t x, int32_t y) {
  return canvas.pixels != nullptr && x >= 0 && y >= 0 && x < canvas.width && y < canvas.height;
}

// Points outside are dropped silently. Only the low byte of the colour is kept, so 257 is stored
// as 1.
void plot(int32_t x, int32_t y, int32_t colour) {
  if (inside(x, y)) canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + x] = static_cast<uint8_t>(colour);
}

// The hue ramp of the pastel scheme.
double hue_value(double x) {
  // One turn is enough: the caller passes a hue above 0 and up to 250, shifted by at most 120
  // either way. For instance 370 becomes 10 and gives 0.25 + 10 / 120 = 0.333. Results stay within
  // 0.25 and 0.75.
  if (x > 360) x -= 360;
  if (x < 0) x += 360;
  if (x < 60) return 0.25 + x / 120;
  if (x < 180) return 0.75;
  if (x < 240) return 0.25 + (240 - x) / 120;
  return 0.25;
}

// The map holds three tables of 256 one after the other, the order the TIFF colour map is written
// in.
void set_entry(int32_t index, double red, double green, double blue) {
  canvas.colour_map[index] = static_cast<uint16_t>(red);
  canvas.colour_map[256 + index] = static_cast<uint16_t>(green);
  canvas.colour_map[512 + index] = static_cast<uint16_t>(blue);
}

void fill_colour_map(int32_t palette_function) {
  const int32_t n = canvas.colours;
  const int32_t scheme = v_int_arr[61];
  const double span = n > 1 ? n - 1 : 1;  // one colour takes the scheme's t = 0 colour
  for (int32_t i = 0; i < n; ++i) {
    // Palette function 1 and output kind 4 override the chosen scheme.
    if (palette_function == 1 || output_kind() == 4) {
      PaletteRGB c{};
      PaletteColor(static_cast<float>(i) / static_cast<float>(n), &c, n, 5);
      set_entry(i + 2, c.red * 65534.0, c.green * 65534.0, c.blue * 65534.0);
    } else if (scheme == 0) {
      // The first colour has h = 250 and gets red 0.333, green 0.25 and blue 0.75, a pale blue.
      // The highest share, 0.75, makes 49152, which fits 16 bits.
      const double h = 250 - 250.0 * i / n;
      set_entry(i + 2, hue_value(h + 120) * 65536, hue_value(h) * 65536, hue_value(h - 120) * 65536);
    } else if (scheme == 1) {
      const double t = (n > 1 ? i : 0) / span;
      // Runs from blue over green to red: t = 0 gives (0, 0, 65534), t = 0.5 gives (32767, 65534,
      // 32767) and t = 1 gives (65534, 0, 0).
      set_entry(i + 2, (std::cos((t + 1) * M_PI) + 1) * 32767, (1 - std::cos(2 * M_PI * t)) * 32767,
                (std::cos(M_PI * t) + 1) * 32767);
    } else if (scheme == 2) {
      // i / 2 is an integer division, so neighbours share a grey and the ramp ends near half
      // brightness: with n = 5 the first two get 65534 and the last gets 2 * 65534 / 4 = 32767.
      const double g = n > 1 ? (n - i / 2 - 1) * 65534.0 / span : 65534.0;
      set_entry(i + 2, g, g, g);
    }
  }
  // White and black are fixed whatever the scheme; drawing code relies on 0 as background and 1 as
  // line colour, and the palette starts at 2.
  set_entry(0, 65535, 65535, 65535);
  set_entry(1, 0, 0, 0);
}

// Bytes are stored low first by shifting, which matches the "II" mark in the header on a host of
// either byte order.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One directory entry of the uncompressed picture; a SHORT value sits in
// the first two of its four value bytes.
uint8_t* put_entry(uint8_t* p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  put16(p, tag);
  put16(p + 2, type);
  put32(p + 4, count);
  if (type == 3 && count == 1) {
    put16(p + 8, static_cast<uint16_t>(value));
    put16(p + 10, 0);
  } else {
    put32(p + 8, value);
  }
  return p + 12;
}

// The offsets depend on each other: 12 entries of 12 bytes from byte 10 end at 154, where the zero
// offset ends the directory chain, the two resolutions follow at 158 and 166, and the colour map
// takes 1536 bytes from 174 to 1710. Adding an entry shifts all of these, and
// CANVAS_TIFF_HEADER_BYTES must be at least 1710, since the pixels follow the header directly.
std::vector<uint8_t> tiff_header() {
  std::vector<uint8_t> h(CANVAS_TIFF_HEADER_BYTES, 0);
  h[0] = h[1] = 'I';
  put16(&h[2], 42);
  put32(&h[4], 8);
  put16(&h[8], 12);
  uint8_t* p = &h[10];
  const uint32_t w = static_cast<uint32_t>(canvas.width), ht = static_cast<uint32_t>(canvas.height);
  // TIFF wants the entries in ascending tag order.
  p = put_entry(p, 254, 4, 1, 0);
  p = put_entry(p, 256, 4, 1, w);
  p = put_entry(p, 257, 4, 1, ht);
  p = put_entry(p, 258, 3, 1, 8);
  p = put_entry(p, 259, 3, 1, static_cast<uint32_t>(canvas.compression));
  p = put_entry(p, 262, 3, 1, 3);
  p = put_entry(p, 273, 4, 1, CANVAS_TIFF_HEADER_BYTES);
  p = put_entry(p, 277, 3, 1, 1);
  // A rational needs eight bytes and does not fit an entry, so these two hold the offsets of 300 /
  // 1 stored further down.
  p = put_entry(p, 282, 5, 1, 158);
  p = put_entry(p, 283, 5, 1, 166);
  p = put_entry(p, 284, 3, 1, 1);
  put_entry(p, 320, 3, 768, 174);
  put32(&h[154], 0);
  put32(&h[158], 300);
  put32(&h[162], 1);
  put32(&h[166], 300);
  put32(&h[170], 1);
  for (int i = 0; i < 768; ++i) put16(&h[174 + 2 * i], canvas.colour_map[i]);
  return h;
}

bool write_tiff_file() {
  if (canvas.file == nullptr) return false;
  const std::vector<uint8_t> header = tiff_header();
  const size_t pixels = static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
  bool ok = std::fwrite(header.data(), 1, header.size(), canvas.file) == header.size();
  ok = ok && std::fwrite(canvas.pixels, 1, pixels, canvas.file) == pixels;
  // Closes even after a failed write, and clearing the pointer keeps free_canvas from closing the
  // file a second time.
  ok = std::fclose(canvas.file) == 0 && ok;
  canvas.file = nullptr;
  return ok;
}

// The bitmap description the bitmap kinds hand to the DIB writer.
bool write_bitmap(int32_t kind) {
  DibInfoHeader header;
  header.width = canvas.width;
  header.height = canvas.height;
  auto* colours = static_cast<DibColour*>(m_calloc(256, sizeof(DibColour), mem__w_tiffg__RGBQUAD_pPal));
  if (colours == nullptr) return false;
  // Covers white, black and the palette colours; the second limit keeps the loop inside the 256
  // allocated entries.
  for (int32_t i = 0; i < canvas.colours + 2 && i < 256; ++i) {
    // Dividing by 257 maps 16 bits to 8, with 0.5 added for rounding: 65535 gives 255 and 32767
    // gives 127.
    colours[i].red = static_cast<uint8_t>(canvas.colour_map[i] / 257.0 + 0.5);
    colours[i].green = static_cast<uint8_t>(canvas.colour_map[256 + i] / 257.0 + 0.5);
    colours[i].blue = static_cast<uint8_t>(canvas.colour_map[512 + i] / 257.0 + 0.5);
  }
  bool ok = PictureDib.Attach(header, colours, canvas.pixels);
  // Released whether or not Attach succeeded, so nothing below may use `colours`.
  m_free(&colours);
  if (!ok) return false;
  // An exception from an output is turned into a plain failure, so that Detach still runs before
  // the caller frees the pixels.
  try {
    if (kind == 1) {
      const std::wstring name = qv::from_utf16(SolverPreviewSection);
      ok = !name.empty() && PictureDib.ToSharedMemoryFlipped(name.c_str());
    } else if (kind == 3) {
      ok = !OutputBmpPath.empty() && PictureDib.Transform(3) &&
           PictureDib.SaveFile(qv::to_posix_path(qv::from_utf16(OutputBmpPath)));
    } else {
      const std::wstring name = qv::from_utf16(kJpegSection);
      ok = PictureDib.Transform(3) && PictureDib.ToSharedMemory(name.c_str());
    }
  } catch (...) {
    slv_printf("Error in CASGraphics::writetiff() %s(%d)\n", kSource, __LINE__);
    ok = false;
  }
  PictureDib.Detach();
  return ok;
}

// May be called with nothing open: Init does so first. With both sides set to 0, inside() refuses
// every later point.
void free_canvas() {
  if (canvas.file != nullptr) std::fclose(canvas.file);
  canvas.file = nullptr;
  m_free(&canvas.colour_map);
  m_free(&canvas.pixels);
  canvas.width = canvas.height = 0;
}

}  // namespace

void ReportToStderr(const char* message, int32_t) { std::fprintf(stderr, "%s\n", message); }

// An empty string stands for "no folder"; Init takes it as a failure to open.
std::string picture_work_path(const char* name) {
  const std::string folder = qv::private_temp_folder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

// Derives the drawing areas from the picture size, which must be set beforehand. An 800 by 600
// picture gets a plot area of at most 610 by 480 and a figure area of 670 by 540.
void CASGraphics::Layout(PictureSettings& s) {
  s.plot_left = 70;
  s.plot_top = 30;
  s.plot_max_width = s.width - 190;
  s.plot_max_height = s.height - 120;
  s.figure_left = 120;
  s.figure_top = 20;
  s.figure_width = s.width - 130;
  s.figure_height = s.height - 60;
  s.triad_x = 60;
  s.triad_y = s.height - 60;
  s.triad_length = 50;
}

int32_t CASGraphics::Open(PictureSettings& s, int32_t palette_function) {
  Layout(s);
  const char* name = output_kind() == 3 ? "outp.bmp" : "outp.tif";
  return Init(name, s.width, s.height, 1, ReportToStderr, palette_function, s.colours);
}

int32_t CASGraphics::Init(const char* file_name, int32_t width, int32_t height, int32_t compression,
                          CanvasReport report, int32_t palette_function, int32_t colours) {
  // A canvas still open from an earlier picture is dropped here without being written. A result of
  // 0 leaves no canvas open.
  free_canvas();
  if (width < 1 || height < 1 || width > CANVAS_MAX_SIDE || height > CANVAS_MAX_SIDE) return 0;
  canvas.compression = compression;
  canvas.report = report;
  canvas.colours = std::clamp(colours, 1, CANVAS_MAX_COLOURS);
  canvas.write_failed = false;
  // The TIFF file is created before anything is drawn, so an unusable folder shows up now and not
  // at Close.
  if (tiff_kind(output_kind())) {
    const std::string path = picture_work_path(file_name);
    canvas.file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (canvas.file == nullptr) return 0;
  }
  // Multiplied in 64 bits, but handed on in 32, so the square of CANVAS_MAX_SIDE has to fit 32
  // bits.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  canvas.pixels = static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(bytes), 1, mem__w_tiffg__buffer));
  canvas.colour_map = static_cast<uint16_t*>(m_calloc(768, sizeof(uint16_t), mem__w_tiffg__palette));
  if (canvas.pixels == nullptr || canvas.colour_map == nullptr) {
    // Frees whichever allocation succeeded and closes the TIFF file.
    free_canvas();
    return 0;
  }
  canvas.width = width;
  canvas.height = height;
  fill_colour_map(palette_function);
  return 1;
}

// Without a buffer the answer is 0. A kind outside 0 to 4 writes nothing and answers 1.
int32_t CASGraphics::writetiff(PictureSettings&) {
  const int32_t kind = output_kind();
  if (canvas.pixels == nullptr) return 0;
  if (tiff_kind(kind)) return write_tiff_file() ? 1 : 0;
  if (kind == 1 || kind == 3 || kind == 4) return write_bitmap(kind) ? 1 : 0;
  return 1;
}

int32_t CASGraphics::Close(PictureSettings& s) {
  // Writing comes first because it reads the buffers that are freed next, and they are freed
  // whether or not it worked.
  const int32_t written = writetiff(s);
  free_canvas();
  if (written != 1) slv_printf("ERROR: %s(%d): the picture could not be written\n", kSource, __LINE__);
  return written;
}

void CASGraphics::Discard() {
  // Noted before free_canvas clears the pointer. The file is closed before it is removed, and its
  // name must match the one Open passes for the TIFF kinds.
  const bool begun = canvas.file != nullptr;
  free_canvas();
  if (begun) std::remove(picture_work_path("outp.tif").c_str());
}

void SetDrawColor(int32_t index) { canvas.current = index & 0xFF; }

void SetPixel(int16_t x, int16_t y, int32_t colour) { plot(x, y, colour); }

// The pointer goes straight into the buffer and holds until the canvas is closed, discarded or
// opened again. A row outside the picture gives null and a width of 0.
uint8_t* CanvasRow(int32_t y, int32_t* width) {
  *width = 0;
  if (!inside(0, y)) return nullptr;
  *width = canvas.width;
  return canvas.pixels + static_cast<size_t>(y) * static_cast<size_t>(canvas.width);
}

void VertLine(int16_t x, int16_t y1, int16_t y2, int32_t colour) {
  // Reports coordinates beyond the right or bottom edge once, until canvas_reset_range_report;
  // negative ones are clipped without a word. The line is still drawn as far as it fits.
  if (canvas.report != nullptr && (x >= canvas.width || y1 >= canvas.height || y2 >= canvas.height) &&
      !range_reported) {
    canvas.report("argument(s) out of range for VertLine!", 2);
    range_reported = true;
  }
  const int32_t low = std::min(y1, y2), high = std::max(y1, y2);
  if (x < 0 || x >= canvas.width) return;
  for (int32_t y = std::max(low, 0); y <= high && y < canvas.height; ++y) plot(x, y, colour);
}

namespace {

// A row of pixels: what VertLine does pixel by pixel from x1 to x2, its
// range report included, as one clipped run (the spans of FillPolygon).
void horizontal_run(int32_t x1, int32_t x2, int32_t y, int32_t colour) {
  const int32_t low = std::min(x1, x2), high = std::max(x1, x2);
  if (canvas.report != nullptr && (high >= canvas.width || y >= canvas.height) && !range_reported) {
    canvas.report("argument(s) out of range for VertLine!", 2);
    range_reported = true;
  }
  if (canvas.pixels == nullptr || y < 0 || y >= canvas.height) return;
  const int32_t from = std::max(low, 0), to = std::min(high, canvas.width - 1);
  if (from > to) return;
  std::memset(canvas.pixels + static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + from,
              static_cast<uint8_t>(colour), static_cast<size_t>(to - from + 1));
}

}  // namespace

// Bresenham along the major axis, in 32-bit steps so that far ends do not
// overflow.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour) {
  if (x1 == x2) return VertLine(x1, y1, y2, colour);
  if (y1 == y2) return horizontal_run(x1, x2, y1, colour);
  int32_t ax = x1, ay = y1, bx = x2, by = y2;
  const int32_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
  if (dy < dx) {
    // Ordering the ends lets x only grow, while `step` carries the direction of y. From (0,0) to
    // (4,2), d starts at 0 and the points are (0,0), (1,1), (2,1), (3,2) and (4,2).
    if (ax > bx) std::swap(ax, bx), std::swap(ay, by);
    const int32_t step = by > ay ? 1 : -1;
    int32_t d = 2 * dy - dx, y = ay;
    plot(ax, ay, colour);
    for (int32_t x = ax + 1; x <= bx; ++x) {
      if (d >= 0) y += step, d += 2 * (dy - dx);
      else d += 2 * dy;
      plot(x, y, colour);
    }
  } else {
    // The same walk with x and y exchanged; exact diagonals come here too and move one pixel both
    // ways at each step.
    if (ay > by) std::swap(ax, bx), std::swap(ay, by);
    const int32_t step = bx > ax ? 1 : -1;
    int32_t d = 2 * dx - dy, x = ax;
    plot(ax, ay, colour);
    for (int32_t y = ay + 1; y <= by; ++y) {
      if (d >= 0) x += step, d += 2 * (dx - dy);
      else d += 2 * dx;
      plot(x, y, colour);
    }
  }
}

void DrawLineCur(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { DrawLine(x1, y1, x2, y2, canvas.current); }

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour) {
  // The counter is 32 bits wide, since a 16-bit one would wrap at 32767 and not end. Both borders
  // are filled: corners (0,0) and (2,2) cover nine pixels.
  for (int32_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x) VertLine(static_cast<int16_t>(x), y1, y2, colour);
}

void DrawRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t colour) {
  const int16_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int16_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  for (int32_t x = left; x <= right; ++x) VertLine(static_cast<int16_t>(x), top, top, colour);
  VertLine(right, top, bottom, colour);
  for (int32_t x = left; x <= right; ++x) VertLine(static_cast<int16_t>(x), bottom, bottom, colour);
  VertLine(left, top, bottom, colour);
}

void DrawRectCur(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { DrawRect(x1, y1, x2, y2, canvas.current); }

// The array holds x, y pairs. n points give n - 1 segments and the last is not joined to the
// first; fewer than two draw nothing.
void DrawPolyline(int32_t n, const int16_t* points, int32_t colour) {
  if (points == nullptr) return;
  for (int32_t i = 0; i + 1 < n; ++i) {
    DrawLine(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], colour);
  }
}

// Finds, row by row, where the outline crosses and reports the stretches between alternate
// crossings, which is the even-odd rule. It draws nothing itself, so callers may use the spans as
// they like.
void ForEachPolygonSpan(int32_t n, const int16_t* points, const std::function<void(int32_t, int32_t, int32_t)>& span) {
  if (points == nullptr || n < 1 || n > CANVAS_MAX_POLYGON) return;
  struct Edge {
    int32_t xi, yi, xj, yj;
    double a, b;
  };
  Edge edges[CANVAS_MAX_POLYGON];
  int32_t edge_count = 0;
  int32_t ymin = points[1], ymax = points[1];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i + 1 < n ? i + 1 : 0;
    const int32_t xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
    ymin = std::min(ymin, yi);
    ymax = std::max(ymax, yi);
    // A level edge has no single crossing with a row and would divide by zero; its neighbours
    // bound the span.
    if (yi == yj) continue;
    const double dy = yj - yi;
    // Stores the edge as x = a * y + b: from (2,0) to (6,8), a = 0.5 and b = 2, so row 4 is
    // crossed at 4. The products are doubles because their difference can exceed 32 bits.
    edges[edge_count++] = {xi, yi, xj, yj, (xj - xi) / dy, (static_cast<double>(xi) * yj - static_cast<double>(yi) * xj) / dy};
  }
  int32_t crossings[CANVAS_MAX_POLYGON];
  // The top and bottom rows are left out; FillPolygon covers them with its outline.
  for (int32_t y = ymin + 1; y < ymax; ++y) {
    int32_t count = 0;
    for (int32_t e = 0; e < edge_count; ++e) {
      const Edge& g = edges[e];
      // Each edge includes its larger y but not its smaller one. A corner the outline passes
      // through therefore counts once and a turning point twice or not at all, which keeps the
      // crossings in pairs.
      if (!((g.yi < y && y <= g.yj) || (g.yj < y && y <= g.yi))) continue;
      const int32_t x = RoundHalfUp(g.a * y + g.b);
      if (x >= std::min(g.xi, g.xj) && x <= std::max(g.xi, g.xj)) crossings[count++] = x;
    }
    std::sort(crossings, crossings + count);
    // Sorted crossings 3, 7, 10 and 14 give the spans 3 to 7 and 10 to 14, leaving the gap
    // unfilled.
    for (int32_t k = 0; k + 1 < count; k += 2) span(y, crossings[k], crossings[k + 1]);
  }
}

void FillPolygon(int32_t n, const int16_t* points, int32_t colour) {
  if (points == nullptr || n < 1 || n > CANVAS_MAX_POLYGON) return;
  ForEachPolygonSpan(n, points, [colour](int32_t y, int32_t x0, int32_t x1) {
    DrawLine(static_cast<int16_t>(x0), static_cast<int16_t>(y), static_cast<int16_t>(x1), static_cast<int16_t>(y),
             colour);
  });
  // The outline in the same colour adds the rows the spans leave out; the line after the loop
  // joins the first and last points.
  for (int32_t i = 0; i + 1 < n; ++i) {
    DrawLine(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], colour);
  }
  DrawLine(points[0], points[1], points[2 * (n - 1)], points[2 * (n - 1) + 1], colour);
}

void DrawText(int16_t x, int16_t y, const char* text, int32_t colour) {
  if (text == nullptr) return;
  for (int32_t k = 0; text[k] != 0; ++k) {
    // A glyph is 12 bytes, one per row, with the leftmost pixel in the top bit. The cast keeps
    // characters above 127 from giving a negative index. Clear bits are not painted, so the
    // background shows through.
    const uint8_t* glyph = &kPictureFont[12 * static_cast<uint8_t>(text[k])];
    for (int32_t r = 0; r < 12; ++r) {
      for (int32_t b = 0; b < 8; ++b) {
        if ((glyph[r] >> (7 - b)) & 1) plot(x + 8 * k + b, y + r, colour);
      }
    }
  }
}

void DrawTextCur(int16_t x, int16_t y, const char* text) { DrawText(x, y, text, canvas.current); }

// Counts bytes at the fixed 8 pixel advance of DrawText, so "Step" is 32 wide.
int32_t TextWidth(const char* text) { return text == nullptr ? 0 : 8 * static_cast<int32_t>(std::strlen(text)); }

int32_t RoundHalfUpOutsideInt(double value) {
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  return static_cast<int32_t>(whole) + (fraction >= 0.5 ? 1 : 0);
}

void SwapShort(int16_t* a, int16_t* b) { std::swap(*a, *b); }

// Limits before the cast, because converting an out-of-range double is undefined: 40000 becomes
// 32767. NaN would pass through the clamp, hence its own test.
int16_t PixelCoord(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}

// v_int_arr[106] tells how to read the untyped pointer: 1 means UTF-16, anything else UTF-8, and
// the caller's string must match. The caller closes the file returned.
FILE* OpenPathFile(const void* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  std::wstring stored;
  if (v_int_arr[106] == 1) {
    stored = qv::from_utf16(static_cast<const char16_t*>(path));
  } else {
    stored = qv::from_utf8(static_cast<const char*>(path));
  }
  if (stored.empty()) return nullptr;
  return std::fopen(qv::to_posix_path(stored).c_str(), mode);
}

namespace {

template <class Unit>
void copy_units(Unit* out, size_t capacity, const Unit* in) {
  size_t i = 0;
  // Stops one unit early to leave room for the terminator: a capacity of 4 turns "abcdef" into
  // "abc".
  for (; i + 1 < capacity && in[i] != 0; ++i) out[i] = in[i];
  out[i] = 0;
}

}  // namespace

// `capacity` counts units, not bytes, so in UTF-16 mode the destination needs twice as many bytes.
// Zero is refused because the terminator alone takes one unit.
void CopyPathString(void* destination, size_t capacity, const void* source) {
  if (destination == nullptr || source == nullptr || capacity == 0) return;
  if (v_int_arr[106] == 1) {
    copy_units(static_cast<char16_t*>(destination), capacity, static_cast<const char16_t*>(source));
  } else {
    copy_units(static_cast<char*>(destination), capacity, static_cast<const char*>(source));
  }
}

const uint8_t* canvas_pixels() { return canvas.pixels; }
const uint16_t* canvas_colour_map() { return canvas.colour_map; }
int32_t canvas_width() { return canvas.width; }
int32_t canvas_height() { return canvas.height; }
void canvas_reset_range_report() { range_reported = false; }
