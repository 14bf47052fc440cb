// The fixed table of units of the unit library: quantities 0 to 100, each
// with the factors of its units, and the recommended display precision.
#pragma once

#include <cstdint>

struct SUnitQuantity {
  const double* factors;  // factors[i]: SI value of one unit i; null: no such quantity
  int32_t count;          // number of units, SI unit included
};

inline constexpr int32_t kUnitQuantityCount = 101;
extern const SUnitQuantity kUnitQuantities[kUnitQuantityCount];

struct SUnitPrecision {
  int32_t code;
  int32_t digits;
};
extern const SUnitPrecision kUnitPrecisions[];
extern const int32_t kUnitPrecisionCount;
