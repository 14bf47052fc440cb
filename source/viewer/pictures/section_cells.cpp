// The cell drawing of the section picture; see section_cells.h.
#include "viewer/pictures/section_cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "viewer/pictures/w_tiffg.h"

SIsolineLabel IsolineLabels[kIsolineLabelCount];

void clear_isoline_labels() {
  for (SIsolineLabel& l : IsolineLabels) l = SIsolineLabel{};
}

namespace {

constexpr double kSegmentEps = 1.1920928955078125e-7;
constexpr int32_t kPolygonMax = 64;

int32_t h_axis(const SSectionMapping& m) { return (m.axis + 1) % 3; }
int32_t v_axis(const SSectionMapping& m) { return (m.axis + 2) % 3; }

int32_t px_of(const SSectionMapping& m, double h) { return RoundHalfUp(m.offset_h + m.scale_h * h); }
int32_t py_of(const SSectionMapping& m, double v) { return RoundHalfUp(m.offset_v + m.scale_v * v); }

// The rectangle in pixels: x1, x2, y_top, y_bottom.
void rect_pixels(const SSectionMapping& m, const double rect[4], int32_t out[4]) {
  out[0] = px_of(m, rect[0]);
  out[1] = px_of(m, rect[1]);
  out[2] = py_of(m, rect[3]);
  out[3] = py_of(m, rect[2]);
}

// The polygon's points in pixels (x, y pairs, not rounded); its count.
int32_t polygon_pixels(const SSectionMapping& m, const double* points, int32_t n, double* out) {
  n = std::min(n, kPolygonMax);
  for (int32_t i = 0; i < n; ++i) {
    out[2 * i] = m.offset_h + m.scale_h * points[3 * i + h_axis(m)];
    out[2 * i + 1] = m.offset_v + m.scale_v * points[3 * i + v_axis(m)];
  }
  return n;
}

int16_t narrow(double value) { return PixelCoord(value); }

// The colour of a value on the mapping's scale: 2 .. colours, -1 for a
// value (or a scale) that is not finite.
int32_t value_colour(const SSectionMapping& m, double v) {
  if (!std::isfinite(v) || !std::isfinite(m.min) || !std::isfinite(m.max)) return -1;
  v = std::clamp(v, std::min(m.min, m.max), std::max(m.min, m.max));
  double index = m.max != m.min ? std::trunc((v - m.min) * m.colours / (m.max - m.min)) : 0.0;
  if (!std::isfinite(index)) return -1;
  index = std::clamp(index + 2, 2.0, double(std::max(m.colours, 2)));
  return static_cast<int32_t>(index);
}

// Doubles in their order as 64-bit integers, and back.
int64_t ordered_key(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? -(bits & std::numeric_limits<int64_t>::max()) : bits;
}

double of_ordered_key(int64_t key) {
  const uint64_t bits = key < 0 ? (uint64_t(-key) | (uint64_t{1} << 63)) : uint64_t(key);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The values each colour of a scale takes. value_colour is monotone in the
// value (each step of it is: the clamp, the subtraction, the product, the
// quotient and the truncation), so each colour holds one interval of
// values, and a pixel whose value lies in the interval of the pixel before
// it has that pixel's colour without the scaling. Where the colours fall
// as the values rise, the bounds are those of the negated value.
struct SColourSteps {
  double min = 0, max = 0;
  int32_t colours = 0;
  bool built = false;
  bool usable = false;   // the scale's colours are all finite and fit a byte
  bool falling = false;  // the bounds hold -v
  // Colour c holds the (negated) values w with bound[c] <= w < bound[c + 1].
  double bound[258] = {};
  // The colour the last row ended in: the next row's first pixel is most
  // likely of it.
  int32_t carried = -1;
  int32_t first = 0, last = 0;  // the colours of the scale's ends, first <= last

  bool Fits(const SSectionMapping& m) const {
    return built && colours == m.colours && std::memcmp(&min, &m.min, sizeof min) == 0 &&
           std::memcmp(&max, &m.max, sizeof max) == 0;
  }

  void Build(const SSectionMapping& m) {
    min = m.min, max = m.max, colours = m.colours;
    built = true;
    usable = false;
    if (!std::isfinite(m.min) || !std::isfinite(m.max) || std::max(m.colours, 2) > 255) return;
    const double lo = std::min(m.min, m.max), hi = std::max(m.min, m.max);
    const int32_t at_lo = value_colour(m, lo), at_hi = value_colour(m, hi);
    // A product or quotient beyond the doubles at either end.
    if (at_lo < 0 || at_hi < 0) return;
    falling = at_hi < at_lo;
    const double wlo = falling ? -hi : lo, whi = falling ? -lo : hi;
    auto colour = [&](double w) { return value_colour(m, falling ? -w : w); };
    first = std::min(at_lo, at_hi), last = std::max(at_lo, at_hi);
    std::fill(bound, bound + 258, std::numeric_limits<double>::infinity());
    bound[first] = std::numeric_limits<double>::lowest();
    // The least value of colour c or above: bisection, between the values
    // just around where the scale's straight line reaches c where they hold
    // it (the colour's rounding moves it by a few ulps of the ends), else
    // between the ends.
    const int64_t klo = ordered_key(wlo), khi = ordered_key(whi);
    const double step = (whi - wlo) / std::max(m.colours, 1);
    const double near = (std::fabs(wlo) + std::fabs(whi)) * 0x1p-40 + 0x1p-1000;
    for (int32_t c = first + 1; c <= last; ++c) {
      int64_t below = klo, above = khi;  // colour(below) < c <= colour(above)
      const double guess = wlo + (c - first) * step;
      if (std::isfinite(guess)) {
        const int64_t a = ordered_key(guess - near), b = ordered_key(guess + near);
        if (a > klo && b < khi && colour(of_ordered_key(a)) < c && colour(of_ordered_key(b)) >= c) below = a, above = b;
      }
      while (uint64_t(above) - uint64_t(below) > 1) {
        const int64_t mid = int64_t(uint64_t(below) + (uint64_t(above) - uint64_t(below)) / 2);
        (colour(of_ordered_key(mid)) >= c ? above : below) = mid;
      }
      bound[c] = of_ordered_key(above);
    }
    carried = -1;
    usable = true;
  }
};

// The steps of the scale last asked for (a picture keeps one scale).
SColourSteps& colour_steps(const SSectionMapping& m) {
  thread_local SColourSteps steps;
  if (!steps.Fits(m)) steps.Build(m);
  return steps;
}

// The margin around a colour's bounds within which a pixel's value is
// worked out on its own: four times a bound on the rounding error of the
// row's value expression. For row ends fl, fr (|fl|, |fr| <= M) and a pixel
// with distances R and L to the ends (R + L = cols), the two products, the
// sum and the quotient each round by at most half an ulp, so the value
// differs from the exact linear one by less than 2^-51 M + 2^-1072;
// 2^-40 M + 2^-1000 covers it. Zero where the ends are too large for that
// (a product could overflow): no runs then.
double run_margin(double fl, double fr) {
  const double larger = std::max(std::fabs(fl), std::fabs(fr));
  if (!(larger < 1e290)) return 0.0;
  return 4 * (larger * 0x1p-40 + 0x1p-1000);
}

// n bytes of colour c from p: whole words, the last one overlapping.
inline void fill_bytes(uint8_t* p, size_t n, uint8_t c) {
  const uint64_t word = c * 0x0101010101010101ull;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(p + i, &word, 8);
    std::memcpy(p + n - 8, &word, 8);
    return;
  }
  if (n >= 4) {
    std::memcpy(p, &word, 4);
    std::memcpy(p + n - 4, &word, 4);
    return;
  }
  for (size_t i = 0; i < n; ++i) p[i] = c;
}

// SectionPixelColor along one row of a cell, with what does not change
// along the row worked out once; each pixel's colour is the same number
// SectionPixelColor gives it.
class SPixelRow {
 public:
  SPixelRow(const SSectionMapping& m, const int32_t r[4], const double f[4], int32_t py,
            SColourSteps* steps = nullptr)
      : m_(m), steps_(steps), x1_(r[0]), x2_(r[1]), py_(py) {
    const double rows = r[3] - r[2];
    cols_ = x2_ - x1_;
    if (rows == 0) {
      fl_ = (f[0] + f[2]) / 2;
      fr_ = (f[1] + f[3]) / 2;
    } else {
      fl_ = ((py - r[2]) * f[0] + (r[3] - py) * f[2]) / rows;
      fr_ = ((py - r[2]) * f[1] + (r[3] - py) * f[3]) / rows;
    }
  }

  // The value at pixel px, as SectionPixelColor interpolates it.
  double Value(int32_t px) const {
    return cols_ == 0 ? (fl_ + fr_) / 2 : (fl_ * (x2_ - px) + (px - x1_) * fr_) / cols_;
  }

  // Pixels from .. to of the row, as SetPixel would set them one by one.
  void Paint(int32_t from, int32_t to) const {
    int32_t width = 0;
    uint8_t* row = CanvasRow(narrow(py_), &width);
    if (row != nullptr) PaintInto(row, width, from, to);
  }

  // The same into the canvas row `row` of `width` pixels.
  void PaintInto(uint8_t* row, int32_t width, int32_t from, int32_t to) const {
    // Pixels left or right of the picture, narrowed or not, set nothing.
    const int32_t first = std::max(from, 0), last = std::min(to, width - 1);
    if (first > last) return;
    SColourSteps& steps = steps_ != nullptr ? *steps_ : colour_steps(m_);
    if (cols_ == 0 || !steps.usable) {
      for (int32_t x = first; x <= last; ++x) {
        const int32_t c = value_colour(m_, Value(x));
        if (c >= 0) row[x] = static_cast<uint8_t>(c);
      }
      return;
    }
    // With the ends negated the quotient is -v exactly (the rounding is
    // symmetric). Kept in registers: the row's stores could alias the
    // members.
    const double fl = steps.falling ? -fl_ : fl_, fr = steps.falling ? -fr_ : fr_, cols = cols_;
    const int32_t x1 = x1_, x2 = x2_;
    // The pixel's distances to the row's ends are exact doubles.
    auto value = [=](int32_t x) { return (fl * double(int64_t{x2} - x) + double(int64_t{x} - x1) * fr) / cols; };
    // Runs of one colour: the exact values along the row are linear in the
    // pixel, so where the computed values at both ends of a stretch lie
    // beyond the margin inside one colour's bounds, the exact ones lie
    // beyond half of it at the ends and so all along, and every computed
    // value between (within a quarter of it of the exact one) has that
    // colour. Only pixels between the row's ends have that error bound.
    const double margin = first >= x1 && last <= x2 ? run_margin(fl, fr) : 0.0;
    auto clear = [&](double w, double low, double high) { return w - low >= margin && high - w >= margin; };
    int32_t c = steps.carried;
    double low = c >= 0 ? steps.bound[c] : std::numeric_limits<double>::infinity();
    double high = c >= 0 ? steps.bound[c + 1] : -std::numeric_limits<double>::infinity();
    // The colour whose bounds hold w, a step or two from the last one; false
    // (no colour) for a value that is not a number or infinite.
    auto classify = [&](double w) {
      if (w >= low && w < high) return true;
      if (!(w >= steps.bound[steps.first] && w < steps.bound[steps.last + 1])) {
        c = -1;
        low = std::numeric_limits<double>::infinity(), high = -low;
        return false;
      }
      if (c < 0) c = steps.first;
      while (w >= steps.bound[c + 1]) ++c;
      while (w < steps.bound[c]) --c;
      low = steps.bound[c];
      high = steps.bound[c + 1];
      return true;
    };
    // The next row most likely starts in the colour this one starts in.
    const double w0 = value(first);
    if (classify(w0)) steps.carried = c;
    // Most rows of a cell are of one colour.
    const double wLast = value(last);
    if (margin > 0 && c >= 0 && clear(w0, low, high) && clear(wLast, low, high)) {
      fill_bytes(row + first, size_t(last - first) + 1, static_cast<uint8_t>(c));
      return;
    }
    const double slope = (fr - fl) / cols;
    for (int32_t x = first; x <= last; ++x) {
      const double w = x == first ? w0 : value(x);
      if (!classify(w)) continue;
      row[x] = static_cast<uint8_t>(c);
      if (margin > 0 && x < last) {
        const int32_t run = RunAfter(w, low, high, slope, margin, last - x);
        // The stretch from this pixel, or where it lies within the margin
        // from the next one, to the run's end.
        if (run > 0 && (clear(w, low, high) || clear(value(x + 1), low, high)) &&
            clear(x + run == last ? wLast : value(x + run), low, high)) {
          fill_bytes(row + x + 1, size_t(run), static_cast<uint8_t>(c));
          x += run;
        }
      }
    }
  }

 private:
  // The pixels after one of value w that the straight line of slope `slope`
  // keeps the margin inside [low, high), at most `room`; an estimate that
  // the caller checks.
  static int32_t RunAfter(double w, double low, double high, double slope, double margin, int32_t room) {
    double pixels = room;
    if (slope > 0) pixels = (high - margin - w) / slope;
    if (slope < 0) pixels = (low + margin - w) / slope;
    if (pixels >= room) return room;
    return pixels >= 1 ? static_cast<int32_t>(pixels) : 0;
  }

  const SSectionMapping& m_;
  SColourSteps* steps_;  // the scale's steps, when the caller has them
  int32_t x1_, x2_, py_;
  double cols_, fl_ = 0, fr_ = 0;
};

}  // namespace

int32_t SectionPixelColor(const SSectionMapping& m, int32_t x1, int32_t x2, int32_t y_top, int32_t y_bottom,
                          const double f[4], int32_t px, int32_t py) {
  const int32_t r[4] = {x1, x2, y_top, y_bottom};
  return value_colour(m, SPixelRow(m, r, f, py).Value(px));
}

int32_t IsPointInPolygon(double x, double y, const double* polygon, int32_t n) {
  int side = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double* a = polygon + 2 * i;
    const double* b = polygon + 2 * ((i + 1) % n);
    const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s == 0) continue;
    if (side == 0) side = s;
    else if (s != side) return 0;
  }
  return 1;
}

void FillCellPolygon(const SSectionMapping& m, const SSectionCell& cell, const double* points, int32_t n) {
  FillCellPieces(m, &cell, 1, points, n);
}

namespace {

// Up to kPiecesAtOnce pieces of a cell over one set-up of its polygon.
constexpr int32_t kPiecesAtOnce = 4;
void fill_piece_group(const SSectionMapping& m, const SSectionCell* cells, int32_t cellCount, const double* points,
                      int32_t n) {
  double poly[2 * kPolygonMax];
  n = polygon_pixels(m, points, n, poly);
  double top = poly[1], bottom = poly[1];
  for (int32_t i = 1; i < n; ++i) top = std::min(top, poly[2 * i + 1]), bottom = std::max(bottom, poly[2 * i + 1]);
  if (!std::isfinite(top) || !std::isfinite(bottom)) return;
  // Each piece's rectangle in pixels and the rows of the polygon within it;
  // the rows of all pieces together.
  struct SPiece {
    int32_t r[4];
    int32_t first, last;
  } pieces[kPiecesAtOnce];
  const int32_t polygonTop = RoundHalfUp(top), polygonBottom = RoundHalfUp(bottom);
  int32_t first = std::numeric_limits<int32_t>::max(), last = std::numeric_limits<int32_t>::min();
  for (int32_t k = 0; k < cellCount; ++k) {
    SPiece& p = pieces[k];
    rect_pixels(m, cells[k].rect, p.r);
    p.first = std::max(polygonTop, p.r[2]);
    p.last = std::min(polygonBottom, p.r[3]);
    if (p.first >= p.last) continue;
    first = std::min(first, p.first);
    last = std::max(last, p.last);
  }
  if (first >= last) return;
  // The edges that are not level: their rows and their crossing lines,
  // worked out once for all rows. An upright edge crosses every row at the
  // same pixel (its line's row term is zero).
  struct SEdge {
    double lo, hi, slope, at0;
    bool upright;
    int32_t x;
  } edges[kPolygonMax];
  int32_t edgeCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double* a = poly + 2 * i;
    const double* b = poly + 2 * ((i + 1) % n);
    if (a[1] == b[1]) continue;
    const double slope = (b[0] - a[0]) / (b[1] - a[1]);
    const double at0 = a[0] - slope * a[1];
    // An edge spans the rows between its ends rounded as the pieces' row
    // ranges are: with the exact ends, the row under a boundary that falls
    // below a pixel's middle belonged to neither of the cells it divides,
    // and stayed unpainted (white lines across the picture).
    const double lo = RoundHalfUp(std::min(a[1], b[1])), hi = RoundHalfUp(std::max(a[1], b[1]));
    if (lo == hi) continue;
    edges[edgeCount++] = {lo, hi, slope, at0, slope == 0, slope == 0 ? RoundHalfUp(at0) : 0};
  }
  SColourSteps& steps = colour_steps(m);
  // The canvas rows: where the first and the last row are on the canvas,
  // so are those between, one after the other.
  int32_t width = 0;
  uint8_t* rows = CanvasRow(narrow(first), &width);
  if (rows != nullptr && CanvasRow(narrow(last - 1), &width) == nullptr) rows = nullptr;
  auto canvas_row = [&](int32_t row) {
    return rows != nullptr ? rows + size_t(row - first) * size_t(width) : CanvasRow(narrow(row), &width);
  };
  // Two upright edges over the same rows (a rectangle) cross each of their
  // rows (those at or below lo and above hi) at the same two pixels, and no
  // other row at all.
  const SEdge& e0 = edges[0];
  const SEdge& e1 = edges[1];
  const bool rectangle = edgeCount == 2 && e0.upright && e1.upright && e0.lo == e1.lo && e0.hi == e1.hi;
  if (rectangle) {
    // The same two crossings in every row: each piece's rows in turn, as
    // one piece after the other.
    const int32_t left = std::min(e0.x, e1.x), right = std::max(e0.x, e1.x);
    const int32_t bandFirst = static_cast<int32_t>(std::clamp(std::ceil(e0.lo), double(first), double(last)));
    const int32_t bandLast = static_cast<int32_t>(std::clamp(std::ceil(e0.hi), double(first), double(last)));
    for (int32_t k = 0; k < cellCount; ++k) {
      const SPiece& p = pieces[k];
      const int32_t from = std::max(left, p.r[0]), to = std::min(right, p.r[1]);
      const int32_t end = std::min(bandLast, p.last);
      for (int32_t row = std::max(bandFirst, p.first); row < end; ++row) {
        uint8_t* pixels = canvas_row(row);
        if (pixels != nullptr) SPixelRow(m, p.r, cells[k].f, row, &steps).PaintInto(pixels, width, from, to);
      }
    }
    return;
  }
  int32_t xs[kPolygonMax];
  for (int32_t row = first; row < last; ++row) {
    // At most one crossing per edge in a row.
    int32_t count = 0;
    for (int32_t i = 0; i < edgeCount; ++i) {
      const SEdge& e = edges[i];
      if (row < e.lo || row >= e.hi) continue;
      xs[count++] = e.upright ? e.x : RoundHalfUp(row * e.slope + e.at0);
    }
    if (count < 2) continue;
    if (count == 2) {
      if (xs[1] < xs[0]) std::swap(xs[0], xs[1]);
    } else {
      std::sort(xs, xs + count);
    }
    uint8_t* pixels = canvas_row(row);
    if (pixels == nullptr) continue;
    // The pieces of the row in their order: where two meet, the later
    // one's pixel stays, as when each piece's rows are painted in turn.
    for (int32_t k = 0; k < cellCount; ++k) {
      const SPiece& p = pieces[k];
      if (row < p.first || row >= p.last) continue;
      const SPixelRow colours(m, p.r, cells[k].f, row, &steps);
      auto run = [&](int32_t from, int32_t to) {
        colours.PaintInto(pixels, width, std::max(from, p.r[0]), std::min(to, p.r[1]));
      };
      if (count == 3) {
        run(xs[0], xs[2]);
        continue;
      }
      for (int32_t j = 0; j + 1 < count; j += 2) run(xs[j], xs[j + 1]);
    }
  }
}

}  // namespace

void FillCellPieces(const SSectionMapping& m, const SSectionCell* cells, int32_t cellCount, const double* points,
                    int32_t n) {
  if (cells == nullptr || points == nullptr || n < 3) return;
  // A pixel that pieces of different groups share is set last by the later
  // group, as by one piece after the other.
  for (int32_t k = 0; k < cellCount; k += kPiecesAtOnce)
    fill_piece_group(m, cells + k, std::min(kPiecesAtOnce, cellCount - k), points, n);
}

int32_t IsolineLevelCount(const SSectionMapping& m) {
  return std::clamp(m.palette_entries - (m.mach ? 1 : 2), 0, kIsolineLabelCount);
}

bool IsSonicLevel(const SSectionMapping& m, int32_t k) { return m.mach && k == m.palette_entries - 2; }

double IsolineLevelValue(const SSectionMapping& m, int32_t k) {
  return IsSonicLevel(m, k) ? 1.0 : m.min + (k + 1) * m.level_step;
}

int32_t IsolineLevelColour(const SSectionMapping& m, int32_t k) { return IsSonicLevel(m, k) ? 1 : k + 2; }

void DrawCellIsolines(const SSectionMapping& m, const SSectionCell& cell, int32_t partial, const double* points,
                      int32_t n) {
  int32_t r[4];
  rect_pixels(m, cell.rect, r);
  double poly[2 * kPolygonMax];
  n = points != nullptr ? polygon_pixels(m, points, n, poly) : 0;
  const double* f = cell.f;
  const double lo = std::min({f[0], f[1], f[2], f[3]}), hi = std::max({f[0], f[1], f[2], f[3]});
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  const int32_t levels = IsolineLevelCount(m);
  // Corners in pixels: (x1, y_bottom) f0, (x2, y_bottom) f1, (x1, y_top) f2, (x2, y_top) f3.
  const double cx[4] = {double(r[0]), double(r[1]), double(r[0]), double(r[1])};
  const double cy[4] = {double(r[3]), double(r[3]), double(r[2]), double(r[2])};
  const int sides[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
  int drawn = 0, lastLevel = -1;
  double mid[2] = {0, 0};
  for (int32_t k = 0; k < levels; ++k) {
    const double L = IsolineLevelValue(m, k);
    if (!std::isfinite(L) || L >= hi || L < lo) continue;
    double ends[4][2];
    int found = 0;
    for (const auto& s : sides) {
      const double a = f[s[0]], b = f[s[1]];
      if (!((a <= L && L < b) || (b <= L && L < a))) continue;
      const double t = (L - a) / (b - a);
      if (found < 4) {
        ends[found][0] = cx[s[0]] + t * (cx[s[1]] - cx[s[0]]);
        ends[found][1] = cy[s[0]] + t * (cy[s[1]] - cy[s[0]]);
      }
      ++found;
    }
    if (found != 2) continue;
    bool ok = true;
    double seg[2][2] = {{ends[0][0], ends[0][1]}, {ends[1][0], ends[1][1]}};
    if (n >= 3) {
      for (int e = 0; e < 2 && ok; ++e) {
        if (IsPointInPolygon(seg[e][0], seg[e][1], poly, n)) continue;
        // The crossing of the segment with a polygon edge replaces the end.
        const double* p = ends[0];
        const double d[2] = {ends[1][0] - p[0], ends[1][1] - p[1]};
        bool clipped = false;
        for (int32_t i = 0; i < n && !clipped; ++i) {
          const double* a = poly + 2 * i;
          const double* b = poly + 2 * ((i + 1) % n);
          const double ex = b[0] - a[0], ey = b[1] - a[1];
          const double den = d[0] * ey - d[1] * ex;
          if (den == 0) continue;
          const double t = ((a[0] - p[0]) * ey - (a[1] - p[1]) * ex) / den;
          const double u = ((a[0] - p[0]) * d[1] - (a[1] - p[1]) * d[0]) / den;
          if (t > kSegmentEps && t < 1 - kSegmentEps && u >= 0 && u <= 1) {
            seg[e][0] = p[0] + t * d[0];
            seg[e][1] = p[1] + t * d[1];
            clipped = true;
          }
        }
        ok = clipped;
      }
    }
    if (!ok) continue;
    DrawLine(narrow(seg[0][0]), narrow(seg[0][1]), narrow(seg[1][0]), narrow(seg[1][1]), IsolineLevelColour(m, k));
    ++drawn;
    lastLevel = k;
    mid[0] = (seg[0][0] + seg[1][0]) / 2;
    mid[1] = (seg[0][1] + seg[1][1]) / 2;
  }
  if (drawn != 1 || partial != -1 || r[1] - r[0] < 4 || r[3] - r[2] < 4 || lastLevel < 0) return;
  SIsolineLabel& label = IsolineLabels[lastLevel];
  const bool inside = mid[0] > m.plot_left + 8 && mid[0] < m.plot_left + m.plot_width - 8 &&
                      mid[1] > m.plot_top + 8 && mid[1] < m.plot_top + m.plot_height - 8;
  if (label.count >= 4 || !inside) return;
  label.x = static_cast<int32_t>(mid[0]);
  label.y = static_cast<int32_t>(mid[1]);
  ++label.count;
}

void DrawCellRect(const SSectionMapping& m, const double rect[4]) {
  DrawRect(narrow(px_of(m, rect[0])), narrow(py_of(m, rect[3])), narrow(px_of(m, rect[1])), narrow(py_of(m, rect[2])),
           1);
}

void DrawCellArrow(SSectionMapping& m, double h, double v, double a, double b) {
  m.min = 0.0;
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  const double speed = std::sqrt(a * a + b * b);
  const double ca = speed != 0 ? a / speed : 0.0, cb = speed != 0 ? b / speed : 0.0;
  const double relative = m.max > 0 ? std::min(speed / m.max, 1.0) : 1.0;
  const int32_t lx = RoundHalfUp(m.cell_pixels * m.aspect * relative * std::fabs(ca));
  const int32_t ly = RoundHalfUp(m.cell_pixels * relative * std::fabs(cb));
  if (lx == 0 && ly == 0) return;
  const int32_t cx = px_of(m, h), cy = py_of(m, v);
  const int32_t tx = lx == 0 ? cx : cx + (a > 0 ? 1 : -1) * (lx - 1);
  const int32_t ty = ly == 0 ? cy : cy - (b > 0 ? 1 : -1) * (ly - 1);
  DrawLine(narrow(cx), narrow(cy), narrow(tx), narrow(ty), 1);
  const int32_t larger = std::max(lx, ly);
  if (larger < 3) return;
  const double s = (larger <= 5 ? larger - 1 : 5) * 1.026272577996716;
  const int16_t head[6] = {
      narrow(tx), narrow(ty),
      narrow(tx - RoundHalfUp((0.9744 * ca + 0.225 * cb) * m.aspect * s)),
      narrow(ty + RoundHalfUp((0.9744 * cb - 0.225 * ca) * s)),
      narrow(tx - RoundHalfUp((0.9744 * ca - 0.225 * cb) * m.aspect * s)),
      narrow(ty + RoundHalfUp((0.9744 * cb + 0.225 * ca) * s))};
  FillPolygon(3, head, 1);
}

void DrawCellPiece(const SSectionMapping& m, int32_t kind, const SSectionCell& cell, int32_t partial,
                   const double* points, int32_t n) {
  if (kind == 0) FillCellPolygon(m, cell, points, n);
  if (kind == 1) DrawCellIsolines(m, cell, partial, points, n);
}

void DrawCellPieces(const SSectionMapping& m, int32_t kind, const SSectionCell* cells, int32_t cellCount,
                    int32_t partial, const double* points, int32_t n) {
  if (kind == 0) FillCellPieces(m, cells, cellCount, points, n);
  if (kind == 1)
    for (int32_t k = 0; k < cellCount; ++k) DrawCellIsolines(m, cells[k], partial, points, n);
}
