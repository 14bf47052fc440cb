// Values with units: the arithmetic evaluator of typed values, the split of
// a typed value into its expression and its unit name, and the parsing and
// printing exports. Printing always writes nine significant digits; the
// precision argument is kept for the callers and has no effect.
//
// The evaluator keeps its result code in module state: not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/bstr.h"
#include "platform/export.h"
#include "platform/win/wintypes.h"
#include "units/units_conv.h"

// Result codes of EvaluateExpression.
enum EvalResult : int32_t {
  EVAL_OK = 0,
  EVAL_SYNTAX = -1,
  EVAL_DIVISION_BY_ZERO = -2,
  EVAL_NOT_FINITE = -3,       // a step overflowed or has no real value
  EVAL_LOG_DOMAIN = -4,       // logarithm of a value not above 0
  EVAL_TAN_POLE = -5,         // tangent or cotangent at a pole
  EVAL_ASIN_DOMAIN = -6,      // inverse sine outside [-1, 1]
};

// Evaluates an expression ("2*(3+4)", "log10(100)"); spaces are ignored.
// Returns a result code; the value is written only on EVAL_OK.
int32_t EvaluateExpression(const std::wstring& text, double* value);

// The SI value of a typed value such as "1,5 m", "2*(3+4) mm" or "20 1/s";
// *success is 1 on success, else 0 and the result is 0.
double ParseValueWithUnit(const std::wstring& text, UnitCode code, int32_t* success);

QV_EXPORT int _stadvscanf(const WCHAR* text, UnitCode code, double* value);
QV_EXPORT int StringToValueW(const WCHAR* text, UnitCode code, double* value);
QV_EXPORT std::wstring print_sc(double value, int32_t precision, UnitCode code);
QV_EXPORT BSTR print_scBS(double value, int32_t precision, UnitCode code);
QV_EXPORT std::wstring print_sc3(double siValue, int32_t precision, UnitCode code, int32_t withUnit);
QV_EXPORT std::wstring print_sc2(double value, int32_t precision, UnitCode code);
QV_EXPORT BSTR ValueToString(double siValue, int32_t precision, UnitCode code);
QV_EXPORT void ValueToStringW(double siValue, int32_t precision, UnitCode code, WCHAR* buffer,
                              int32_t* size);
