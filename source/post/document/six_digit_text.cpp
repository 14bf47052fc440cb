// The number is scaled to six digits by one exactly representable power of
// ten, so the scaled double is within one unit of its last place of the
// exact product; it is rounded to an integer in double arithmetic only
// when it lies clearly away from a halfway point. Zero, infinities, NaNs,
// powers outside the exact range and the rare near-halfway cases take the
// library's exact formatter.
#include "post/document/six_digit_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactPowers = 22;
constexpr double kLog10Of2 = 0.30102999566398119521;
// Far wider than the product's rounding error (below 1e-10 at 1e6).
constexpr double kHalfwayMargin = 1e-6;

// "000" to "999".
struct SThreeDigits {
  char text[1000][3];
  constexpr SThreeDigits() : text() {
    for (int i = 0; i < 1000; ++i) {
      text[i][0] = static_cast<char>('0' + i / 100);
      text[i][1] = static_cast<char>('0' + i / 10 % 10);
      text[i][2] = static_cast<char>('0' + i % 10);
    }
  }
  const char* operator[](uint32_t i) const { return text[i]; }
};
constexpr SThreeDigits kThreeDigits;

size_t ExactText(double value, char* out) {
  const std::to_chars_result end = std::to_chars(out, out + 32, value, std::chars_format::general, 6);
  return end.ec == std::errc() ? static_cast<size_t>(end.ptr - out) : 0;
}

// v * 10^k for |k| within the exact powers.
double Scaled(double v, int k) { return k >= 0 ? v * kPow10[k] : v / kPow10[-k]; }

}  // namespace

size_t SixDigitText(double value, char* out) {
  if (!std::isfinite(value) || value == 0.0) return ExactText(value, out);
  const double v = std::fabs(value);
  // The decimal exponent from the binary one: v lies in [2^(b-1), 2^b),
  // so this is the exponent or one below it. A subnormal number gets a
  // far too small one and goes to the exact formatter.
  const int binary = static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF) - 1022;  // normal numbers
  int exponent = static_cast<int>(std::floor((binary - 1) * kLog10Of2));
  int k = 5 - exponent;
  if (std::abs(k) > kExactPowers - 1) return ExactText(value, out);
  double scaled = Scaled(v, k);
  if (scaled >= 1e6) scaled = Scaled(v, --k), ++exponent;
  else if (scaled < 1e5) scaled = Scaled(v, ++k), --exponent;
  if (scaled < 1e5 || scaled >= 1e6) return ExactText(value, out);
  const uint32_t whole = static_cast<uint32_t>(scaled);  // scaled is positive: the floor
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < kHalfwayMargin) return ExactText(value, out);
  uint32_t digits = whole + (fraction > 0.5 ? 1u : 0u);
  if (digits == 1000000u) digits = 100000u, ++exponent;
  char d[6];
  const char* high = kThreeDigits[digits / 1000];
  const char* low = kThreeDigits[digits % 1000];
  d[0] = high[0], d[1] = high[1], d[2] = high[2], d[3] = low[0], d[4] = low[1], d[5] = low[2];
  int count = 6;
  while (count > 1 && d[count - 1] == '0') --count;
  char* p = out;
  if (value < 0.0) *p++ = '-';
  if (exponent < -4 || exponent >= 6) {
    *p++ = d[0];
    if (count > 1) *p++ = '.';
    for (int i = 1; i < count; ++i) *p++ = d[i];
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) *p++ = d[i];
    if (count > exponent + 1) *p++ = '.';
    for (int i = exponent + 1; i < count; ++i) *p++ = d[i];
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
    for (int i = 0; i < count; ++i) *p++ = d[i];
  }
  return static_cast<size_t>(p - out);
}
