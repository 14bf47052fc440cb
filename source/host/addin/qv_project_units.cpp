// The stand-in project's unit services for the post document: parsing and
// printing values in the project's units, their precision and names. A
// quantity the project file does not list is in its SI unit.
#include <algorithm>
#include <cwchar>

#include "host/addin/project_units.h"
#include "host/addin/qv_project.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "units/units_conv.h"
#include "units/units_names.h"
#include "units/units_parse.h"

namespace qvhost {

namespace {

constexpr int32_t kUserDefinedUnit = 9999;
constexpr int32_t kUnitSlots = 100;
// More decimals than a double holds say nothing.
constexpr int32_t kMaxDecimals = 15;

bool valid_quantity(int32_t quantity) { return quantity >= 0 && quantity < kUnitSlots; }

const SUnitEntry* unit_entry(const std::vector<SUnitEntry>& units, int32_t quantity) {
  const SUnitEntry* entry = nullptr;
  for (const SUnitEntry& u : units)
    if (u.slot == quantity) entry = &u;
  return entry;
}

}  // namespace

HRESULT CQVProject::GetUnitPrecision(int32_t quantity, int32_t* digits) {
  if (digits == nullptr) return E_POINTER;
  *digits = 0;
  if (!valid_quantity(quantity)) return E_INVALIDARG;
  const SUnitEntry* entry = unit_entry(m_file.units, quantity);
  *digits = entry != nullptr ? entry->digits : recomended_precision(SiUnitCode(quantity));
  return S_OK;
}

HRESULT CQVProject::GetProjectUnitName(int32_t quantity, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (!valid_quantity(quantity)) return E_INVALIDARG;
  const std::string text = UnitNamesBySlot(m_file.units)[static_cast<size_t>(quantity)];
  *name = qv::bstr_from_wstring(qv::from_utf8(text));
  return S_OK;
}

// The value in the project's unit with the project's number of decimals.
HRESULT CQVProject::FormatProjectValue(int32_t quantity, double siValue, BSTR* text, int16_t* done) {
  if (text == nullptr || done == nullptr) return E_POINTER;
  *text = nullptr;
  *done = 0;
  double value = siValue;
  HRESULT hr = ConvertUnits(quantity, &value, true);
  int32_t digits = 0;
  if (SUCCEEDED(hr)) hr = GetUnitPrecision(quantity, &digits);
  if (FAILED(hr)) return hr;
  wchar_t buffer[400];
  const int written = std::swprintf(buffer, std::size(buffer), L"%.*f", std::clamp(digits, 0, kMaxDecimals), value);
  if (written <= 0) return E_FAIL;
  *text = qv::bstr_from_wstring(std::wstring_view(buffer, static_cast<size_t>(written)));
  *done = 1;
  return S_OK;
}

// A number, an expression or a value with a unit name of the quantity
// ("1,5 mm"); without a name it is in the project's unit.
HRESULT CQVProject::ParseProjectValue(int32_t quantity, BSTR text, double* siValue, int16_t* parsed) {
  if (siValue == nullptr || parsed == nullptr) return E_POINTER;
  *parsed = 0;
  if (!valid_quantity(quantity)) return E_INVALIDARG;
  const std::wstring typed = qv::bstr_to_wstring(text);
  const SUnitEntry* entry = unit_entry(m_file.units, quantity);
  int32_t success = 0;
  double value = 0.0;
  if (entry != nullptr && entry->code == kUserDefinedUnit) {
    // The unit has no name to type: the text is a plain value in it.
    value = ParseValueWithUnit(typed, -1, &success);
    if (success != 0 && FAILED(ConvertUnits(quantity, &value, false))) success = 0;
  } else {
    const int32_t code = entry != nullptr ? entry->code : SiUnitCode(quantity);
    value = ParseValueWithUnit(typed, unit_code_exists(code) ? code : -1, &success);
  }
  if (success == 0) return S_OK;
  *siValue = value;
  *parsed = 1;
  return S_OK;
}

}  // namespace qvhost
