// Unit codes and conversion; see units_conv.h.
#include "units/units_conv.h"

#include "units/unit_table.h"

namespace {

constexpr double kZeroCelsius = 273.15;

// The factor of a code, or 0 when the code does not exist.
double factor_of(UnitCode code) {
  // Negative codes are refused before the split because C++ division truncates toward zero: -50 /
  // 100 is 0 and -50 % 100 is -50, which would index before the factor array.
  if (code < 0) return 0.0;
  const int32_t quantity = code / 100;
  const int32_t unit = code % 100;
  if (quantity >= kUnitQuantityCount) return 0.0;
  const SUnitQuantity& q = kUnitQuantities[quantity];
  if (q.factors == nullptr || unit >= q.count) return 0.0;
  return q.factors[unit];
}

// Quantities 13 and 43 need an offset as well as a scale, so the conversions compute them by
// formula and use the table just to confirm that the code exists.
bool is_temperature(UnitCode code) { return code / 100 == 13 || code / 100 == 43; }

}  // namespace

bool unit_code_exists(UnitCode code) {
  if (code < 0) return false;
  const int32_t quantity = code / 100;
  if (quantity >= kUnitQuantityCount) return false;
  const SUnitQuantity& q = kUnitQuantities[quantity];
  return q.factors != nullptr && code % 100 < q.count;
}

QV_EXPORT double si2unit(double value, UnitCode code) {
  if (!unit_code_exists(code)) return 0.0;
  if (is_temperature(code)) {
    switch (code % 100) {
      case 1: return value - kZeroCelsius;
      case 2: return (value - kZeroCelsius) * 0.8;
      case 3: return (value - kZeroCelsius) * 1.8 + 32.0;
      case 4: return value * 1.8;
      default: return value;
    }
  }
  return value / factor_of(code);
}

QV_EXPORT double unit2si(double value, UnitCode code) {
  if (!unit_code_exists(code)) return 0.0;
  if (is_temperature(code)) {
    switch (code % 100) {
      case 1: return value + kZeroCelsius;
      case 2: return value * 1.25 + kZeroCelsius;
      // Shifting to the absolute scale comes before scaling: 32 gives 491.67 * 5 / 9 = 273.15.
      case 3: return (value + 459.67) * 5.0 / 9.0;
      case 4: return value * 5.0 / 9.0;
      default: return value;
    }
  }
  return value * factor_of(code);
}

// A difference of 10 under code 1303 gives 18, where si2unit would give -441.67. Code 1304 has no
// offset, so si2unit serves it unchanged.
QV_EXPORT double si2unitRatio(double value, UnitCode code) {
  switch (code) {
    case 1301: return value;
    case 1302: return value * 0.8;
    case 1303: return value * 1.8;
    default: return si2unit(value, code);
  }
}
