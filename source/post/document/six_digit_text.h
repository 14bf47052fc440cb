// A number as printf's "%g" prints it: six significant digits, the fixed
// form for decimal exponents -4 to 5 and the exponent form otherwise,
// trailing zeros dropped. The mesh cell tables write tens of thousands of
// such numbers; the general formatter costs several times the listing
// they come from.
#pragma once

#include <cstddef>

// Writes the text of `value` into `out` (room for 32 characters, no
// terminating zero); the number of characters written. The text equals
// snprintf's "%g" for every double.
size_t SixDigitText(double value, char* out);
