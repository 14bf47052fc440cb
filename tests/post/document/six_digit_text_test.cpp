// The six-digit number text against snprintf's "%g": the form boundaries
// (decimal exponents -5, -4, 5 and 6), rounding up into the next decade,
// halfway cases, signs, zeros, infinities, NaNs, the ends of the double
// range, and many values spread over every decade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "post/document/six_digit_text.h"

namespace {

std::string Printed(double value) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%g", value);
  return std::string(text, static_cast<size_t>(n));
}

std::string Ours(double value) {
  char text[32];
  return std::string(text, SixDigitText(value, text));
}

TEST(SixDigitText, TheFormBoundariesAndRoundingMatchPrintf) {
  const double cases[] = {0.0,        -0.0,        1.0,         -1.0,       0.5,         0.1,
                          1e-4,       9.99999e-5,  9.999995e-5, 1.23456e-5, 0.000123456, 123456.0,
                          999999.0,   999999.5,    999999.4,    1e6,        1234567.0,   9999995.0,
                          100000.0,   12.5,        0.0053758,   1.65814e-08, 101325.0,   2.5e-7,
                          1.0000005,  1.0000015,   0.30000000000000004, 1e22, 1e-22,     1e23,
                          1e100,      1e-100,      1.7976931348623157e308, 5e-324, 2.2250738585072014e-308,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  for (double value : cases) EXPECT_EQ(Ours(value), Printed(value)) << Printed(value);
}

TEST(SixDigitText, ValuesOverEveryDecadeMatchPrintf) {
  std::mt19937_64 random(47);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> decade(-30, 30);
  std::uniform_int_distribution<int> sixDigits(100000, 999999);
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 5; ++i) {
    // Arbitrary doubles, and decimal numbers of six or seven digits, whose
    // seventh digit makes many of them halfway cases.
    const double any = (i % 2 ? -1.0 : 1.0) * mantissa(random) * std::pow(10.0, decade(random));
    const double halfway = (sixDigits(random) * 10 + 5) * std::pow(10.0, decade(random) - 6);
    for (double value : {any, halfway}) {
      const std::string expected = Printed(value);
      if (Ours(value) == expected) continue;
      ++mismatches;
      char exact[32];
      std::snprintf(exact, sizeof exact, "%.17g", value);
      ADD_FAILURE() << exact << ": printf " << expected << ", ours " << Ours(value);
    }
  }
}

}  // namespace
