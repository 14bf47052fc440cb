// Locale-independent scanning: m_sscanf and m_swscanf take the arguments of
// sscanf/swscanf, but a fractional number written with either a decimal point
// or a decimal comma reads the same whatever the user's locale.
//
// The format is cut into pieces at each "%" (a "%%" stays inside its piece);
// each piece is scanned on its own field of the input, so every piece that
// assigns takes exactly one result pointer. Literal pieces and suppressed
// conversions ("%*d") take none.
#pragma once

#include "platform/export.h"

// Returns the first character of the current locale's decimal-point text.
using m_scan_decimal_point_query = wchar_t (*)();

// Replaces the locale query (tests set a decimal comma here); null restores
// the default, which asks the C library for the current locale's separator.
void m_scan_set_decimal_point_query(m_scan_decimal_point_query query);

// Number of fields assigned; 0 for an empty input or format.
QV_EXPORT int m_sscanf(const char* input, const char* format, ...);
QV_EXPORT int m_swscanf(const wchar_t* input, const wchar_t* format, ...);
