// Units and number formats of the post document; see units_format.h.
#include "post/document/units_format.h"

#include <cmath>
#include <cwchar>

#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"

namespace {

// The n with v / 10^n in [1, 10] (10 itself stays), for v above 0.
int32_t decade_of(double v) {
  int32_t n = 0;
  double w = v;
  while (w < 1.0) {
    w *= 10.0;
    --n;
  }
  while (w > 10.0) {
    w *= 0.1;
    ++n;
  }
  return n;
}

// The deviation of a step from dividing v into kd parts.
double deviation(double v, double kd, double r) { return std::fabs(std::trunc(kd - v / r)); }

// The step of one family (base 1, 2 or 5 times a power of ten): moved by
// tenfold steps towards about kd parts, ending at the first change of
// direction. The bound only guards against a step that overflowed.
double family_step(double v, double kd, double base) {
  constexpr int kMaxMoves = 2000;
  const double tolerance = 0.3 * kd;
  enum { kNone, kUp, kDown } direction = kNone;
  double r = base;
  for (int moves = 0; moves < kMaxMoves && deviation(v, kd, r) > tolerance; ++moves) {
    if (v / r >= kd) {
      if (direction == kDown) break;
      r *= 10.0;
      direction = kUp;
    } else {
      if (direction == kUp) break;
      r *= 0.1;
      direction = kDown;
    }
  }
  return r;
}

std::wstring format_double(const wchar_t* format, double value) {
  wchar_t buffer[64];
  const int written = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, value);
  return written > 0 ? std::wstring(buffer, static_cast<size_t>(written)) : std::wstring();
}

}  // namespace

double RoundToLeadingDigit(double v) {
  if (!std::isfinite(v) || v == 0.0) return v;
  if (v < 0.0) return -RoundToLeadingDigit(-v);
  const double p = std::pow(10.0, decade_of(v));
  return std::trunc(v / p) * p;
}

double ChooseTickStep(double v) {
  if (!std::isfinite(v) || v == 0.0) return v;
  if (v < 0.0) return -ChooseTickStep(-v);
  double p = std::pow(10.0, decade_of(v));
  if (15.0 * p < v) p *= 10.0;
  if (4.0 * p > v) p *= 0.1;
  return p;
}

double ChooseStep(double v, int32_t k) {
  if (!std::isfinite(v) || v == 0.0) return v;
  if (v < 0.0) return -ChooseStep(-v, k);
  // Below one part the families' searches need never turn.
  const double kd = k < 1 ? 1.0 : static_cast<double>(k);
  const double r1 = family_step(v, kd, 1.0);
  const double r2 = family_step(v, kd, 2.0);
  const double r3 = family_step(v, kd, 5.0);
  const double a1 = deviation(v, kd, r1), a2 = deviation(v, kd, r2), a3 = deviation(v, kd, r3);
  if (a2 < a1) return a3 < a2 ? r3 : r2;
  return a1 <= a3 ? r1 : r3;
}

int32_t BinIndex(double minimum, double maximum, double value, int32_t n) {
  if (std::isnan(minimum) || std::isnan(maximum) || std::isnan(value)) return 0;
  if (value >= maximum) return n;
  if (value <= minimum) return 0;
  const double degenerate = 1.25 * std::ldexp(1.0, -41) * std::fmax(std::fabs(minimum), std::fabs(maximum));
  if (maximum - minimum < degenerate) return 0;
  const double bin = std::trunc(static_cast<double>(n) * (value - minimum) / (maximum - minimum));
  // An infinite end makes the ratio 0 / inf or inf / inf.
  return std::isfinite(bin) ? static_cast<int32_t>(bin) : 0;
}

double UnitFromSI(IQVProject* project, double value, int32_t category) {
  double converted = value;
  if (project == nullptr || FAILED(project->SiToProjectUnits(category, &converted))) return value;
  return converted;
}

double UnitToSI(IQVProject* project, double value, int32_t category) {
  double converted = value;
  if (project == nullptr || FAILED(project->ProjectUnitsToSi(category, &converted))) return value;
  return converted;
}

int32_t UnitPrecision(IQVProject* project, int32_t category) {
  int32_t digits = 0;
  if (project == nullptr || FAILED(project->GetUnitPrecision(category, &digits))) return 0;
  return digits;
}

std::wstring UnitName(IQVProject* project, int32_t category) {
  if (project == nullptr) return {};
  BSTR name = nullptr;
  const HRESULT hr = project->GetProjectUnitName(category, &name);
  std::wstring text = SUCCEEDED(hr) ? qv::bstr_to_wstring(name) : std::wstring();
  SysFreeString(name);
  return text;
}

std::wstring FormatUnitValue(IQVProject* project, double siValue, int32_t category, bool byProject) {
  if (byProject && project != nullptr) {
    BSTR text = nullptr;
    int16_t done = 0;
    const HRESULT hr = project->FormatProjectValue(category, siValue, &text, &done);
    const bool formatted = SUCCEEDED(hr) && done != 0 && text != nullptr;
    std::wstring result = formatted ? qv::bstr_to_wstring(text) : std::wstring();
    SysFreeString(text);
    // A project that gives no text of its own gets the plain form.
    if (formatted) return result;
  }
  // The precision is asked as the project expects; it does not reach the
  // format, which keeps six significant digits.
  (void)UnitPrecision(project, category);
  return format_double(L"%lg", UnitFromSI(project, siValue, category));
}

std::wstring FormatUnitDifference(IQVProject* project, double siValue, int32_t category, bool withUnit) {
  const double d = UnitFromSI(project, siValue, category) - UnitFromSI(project, 0.0, category);
  std::wstring text = format_double(L"%.9lg", d);
  if (withUnit) text += L" " + UnitName(project, category);
  return text;
}

bool ParseUnitValue(IQVProject* project, const std::wstring& text, int32_t category, double* siValue) {
  if (project == nullptr || siValue == nullptr) return false;
  BSTR typed = qv::bstr_from_wstring(text);
  double value = 0.0;
  int16_t parsed = 0;
  const HRESULT hr = project->ParseProjectValue(category, typed, &value, &parsed);
  SysFreeString(typed);
  if (FAILED(hr) || parsed == 0) return false;
  *siValue = value;
  return true;
}

double UnitStep(IQVProject* project, int32_t category) {
  if (category == kUnitCategoryFixedStep) return 1e-6;
  const int32_t p = UnitPrecision(project, category);
  return UnitToSI(project, UnitFromSI(project, 0.0, category) + std::pow(10.0, -p), category);
}

double ChooseLengthStep(IQVProject* project, double v, int32_t k) {
  const double step = ChooseStep(UnitFromSI(project, v, kUnitCategoryLength), k);
  return UnitToSI(project, step, kUnitCategoryLength);
}
