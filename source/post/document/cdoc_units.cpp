// The post document's units: conversion, formatting and parsing in the
// project's unit of a category (10 is length), and the interface slots over
// them. Values inside are SI.
#include <algorithm>
#include <cmath>

#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"

// Converts, formats and parses values between SI and the project's units. The first group of
// methods passes m_project and a unit category to shared unit functions; the interface slots check
// their pointers, call those methods and turn the results into BSTR and HRESULT. The length slots
// are the same operations with the category fixed to length. ValueToStep stands apart, needing
// neither project nor category.
double CDoc::FromSIValue(double value, int32_t category) { return UnitFromSI(m_project, value, category); }

double CDoc::ToSIValue(double value, int32_t category) { return UnitToSI(m_project, value, category); }

std::wstring CDoc::FormatValueText(double value, int32_t category, bool byProject) {
  return FormatUnitValue(m_project, value, category, byProject);
}

std::wstring CDoc::FormatDifferenceText(double value, int32_t category, bool withUnit) {
  return FormatUnitDifference(m_project, value, category, withUnit);
}

std::wstring CDoc::GetUnitNameText(int32_t category) { return UnitName(m_project, category); }

bool CDoc::ParseValueText(const std::wstring& text, int32_t category, double* value) {
  return ParseUnitValue(m_project, text, category, value);
}

double CDoc::GetUnitStepValue(int32_t category) { return UnitStep(m_project, category); }

// The leading :: picks the free function; without it the name would resolve to this two-argument
// member and the call would not compile.
double CDoc::ChooseLengthStep(double length, int32_t count) { return ::ChooseLengthStep(m_project, length, count); }

// Maps a value to a step from 0 to n, cutting off the fraction: for the range 0 to 10 and n = 5,
// the value 4 gives 0.4 * 5 = 2, and 5 gives 2.5, so 2 as well. The maximum is tested first, so
// when both bounds equal the value the result is n.
int32_t CDoc::ValueToStep(double minimum, double maximum, double value, int32_t n) {
  if (value >= maximum) return n;
  if (value <= minimum) return 0;
  // A range that is tiny beside its own bounds is mostly rounding error, so it is not divided by.
  // With bounds near 1000 the limit is about 5.7e-10.
  if (maximum - minimum < std::max(std::fabs(minimum), std::fabs(maximum)) * 5.684341886080801e-13) return 0;
  return static_cast<int32_t>((value - minimum) / (maximum - minimum) * n);
}

HRESULT CDoc::LengthFromSI(double value, double* out) {  // slot 79
  if (out == nullptr) return E_POINTER;
  *out = FromSIValue(value, kUnitCategoryLength);
  return S_OK;
}

HRESULT CDoc::GetLengthStep(double* step) {  // slot 80
  if (step == nullptr) return E_POINTER;
  *step = GetUnitStepValue(kUnitCategoryLength);
  return S_OK;
}

// The second flag is accepted but ignored. By COM convention the caller frees the returned string.
HRESULT CDoc::FormatLength(double value, VARIANT_BOOL byProject, VARIANT_BOOL, BSTR* text) {  // slot 81
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(FormatValueText(value, kUnitCategoryLength, byProject != 0));
  return S_OK;
}

HRESULT CDoc::ParseLength(BSTR text, double* value) {  // slot 82
  if (value == nullptr) return E_POINTER;
  // Text that cannot be parsed gives S_FALSE, which SUCCEEDED() also accepts, so callers must
  // compare with S_OK before they use the value.
  return ParseValueText(qv::bstr_to_wstring(text), kUnitCategoryLength, value) ? S_OK : S_FALSE;
}

HRESULT CDoc::LengthToSI(double value, double* out) {  // slot 84
  if (out == nullptr) return E_POINTER;
  *out = ToSIValue(value, kUnitCategoryLength);
  return S_OK;
}

// The text comes by pointer here; that pointer is checked, but the string it points to goes on to
// the conversion untested.
HRESULT CDoc::ParseValue(BSTR* text, LONG category, double* value) {  // slot 86
  if (text == nullptr || value == nullptr) return E_POINTER;
  return ParseValueText(qv::bstr_to_wstring(*text), category, value) ? S_OK : S_FALSE;
}

HRESULT CDoc::GetUnitName(LONG category, BSTR* name) {  // slot 87
  if (name == nullptr) return E_POINTER;
  *name = qv::bstr_from_wstring(GetUnitNameText(category));
  return S_OK;
}

HRESULT CDoc::GetLengthUnitName(BSTR* name) {  // slot 88
  // The null check is left to GetUnitName.
  return GetUnitName(kUnitCategoryLength, name);
}

HRESULT CDoc::GetUnitStep(LONG category, double* step) {  // slot 92
  if (step == nullptr) return E_POINTER;
  *step = GetUnitStepValue(category);
  return S_OK;
}

// Checks its out pointer as every method does.
HRESULT CDoc::FormatValueNoCheck(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL,
                                 BSTR* text) {  // slot 93
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(FormatValueText(value, category, byProject != 0));
  return S_OK;
}

// Passes the address of its own parameter, so in ParseValue only the value pointer can still be
// refused.
HRESULT CDoc::ParseValueByValue(BSTR text, LONG category, double* value) {  // slot 94
  return ParseValue(&text, category, value);
}

HRESULT CDoc::FormatValue(double value, LONG category, VARIANT_BOOL byProject, VARIANT_BOOL,
                          BSTR* text) {  // slot 150
  // A null pointer gives E_INVALIDARG here, unlike the E_POINTER of slot 93, which formats in the
  // same way.
  if (text == nullptr) return E_INVALIDARG;
  *text = qv::bstr_from_wstring(FormatValueText(value, category, byProject != 0));
  return S_OK;
}

// Checks its out pointer as every method does.
HRESULT CDoc::FormatDifference(double value, LONG category, VARIANT_BOOL withUnit, VARIANT_BOOL,
                               BSTR* text) {  // slot 174
  // Here the first flag decides about the unit in the text, where the value slots pass byProject
  // in the same position.
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(FormatDifferenceText(value, category, withUnit != 0));
  return S_OK;
}

HRESULT CDoc::FromSI(double value, LONG category, double* out) {  // slot 219
  // Like slot 150, this answers a null pointer with E_INVALIDARG, while the length form in slot 79
  // gives E_POINTER.
  if (out == nullptr) return E_INVALIDARG;
  *out = FromSIValue(value, category);
  return S_OK;
}
