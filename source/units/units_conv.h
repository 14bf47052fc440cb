// Unit codes and conversion. A UnitCode is quantity * 100 + unit index;
// index 0 is the SI unit of the quantity. Conversion is a pure function of
// the value and the code: an unknown code converts every value to 0.
#pragma once

#include <cstdint>

#include "platform/export.h"

using UnitCode = int32_t;

// True when the code names a unit of the table.
bool unit_code_exists(UnitCode code);

QV_EXPORT double si2unit(double value, UnitCode code);
QV_EXPORT double unit2si(double value, UnitCode code);
// As si2unit, but Celsius, Reaumur and Fahrenheit of quantity 13 convert a
// temperature difference (no offset).
QV_EXPORT double si2unitRatio(double value, UnitCode code);
