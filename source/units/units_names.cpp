// Unit names, precision and the unit resource tables; see units_names.h.
//
// A resource table is a UTF-8 text file: one "<number>\t<text>" line per
// string, lines starting with "#" are comments. A table with a line of any
// other form is refused, so that a damaged file is never half used.
#include "units/units_names.h"

#include <cwctype>
#include <memory>

#include "common/runtime/qvutil_strtable.h"
#include "platform/win/wtext.h"
#include "units/unit_table.h"

namespace {

// The loaded tables; null while not loaded. Plain pointers: the library's
// unload releases them, and no destructor of their own runs in an order
// that the unload could not know.
StringTable* general_table = nullptr;
StringTable* name_table = nullptr;
StringTable* full_name_table = nullptr;

constexpr wchar_t kDegreeSign = L'\u00b0';

std::unique_ptr<StringTable> read_table(const std::string& folder, const wchar_t* name) {
  return read_string_table(folder + "/" + qv::to_utf8(name));
}

void replace_table(StringTable*& table, std::unique_ptr<StringTable> loaded) {
  delete table;
  table = loaded.release();
}

std::wstring lookup(const StringTable* table, UnitCode code) {
  if (!table) return L"load error";
  const auto found = table->find(code);
  return found == table->end() ? L"UNKNOWN" : found->second;
}

bool equal_no_case(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

std::wstring without_degree_sign(std::wstring text) {
  std::erase(text, kDegreeSign);
  return text;
}

}  // namespace

bool units_load_resources(const std::string& folder) {
  replace_table(general_table, read_table(folder, kUnitResGeneral));
  replace_table(name_table, read_table(folder, kUnitResNames));
  replace_table(full_name_table, read_table(folder, kUnitResFullNames));
  return general_table != nullptr && name_table != nullptr && full_name_table != nullptr;
}

void units_unload_resources() {
  replace_table(general_table, nullptr);
  replace_table(name_table, nullptr);
  replace_table(full_name_table, nullptr);
}

QV_EXPORT std::wstring unit_name2(UnitCode code) {
  try {
    return lookup(name_table, code);
  } catch (...) {
    return std::wstring();
  }
}

QV_EXPORT std::wstring full_unit_name2(UnitCode code) {
  try {
    return lookup(full_name_table, code);
  } catch (...) {
    return std::wstring();
  }
}

QV_EXPORT int32_t recomended_precision(UnitCode code) {
  for (int32_t i = 0; i < kUnitPrecisionCount; ++i)
    if (kUnitPrecisions[i].code == code) return kUnitPrecisions[i].digits;
  return 1;
}

UnitCode UnitCodeFromName(const std::wstring& name, UnitCode code) {
  const int32_t quantity = code / 100;
  UnitCode found = -1;
  // Candidates q*100 to q*100 + 98: index 99 is never tried.
  for (UnitCode candidate = quantity * 100; candidate <= quantity * 100 + 98; ++candidate) {
    // A code without a unit would answer "UNKNOWN" and match that text.
    if (!unit_code_exists(candidate)) continue;
    const std::wstring candidate_name = unit_name2(candidate);
    if (equal_no_case(candidate_name, name)) found = candidate;
    else if (quantity != 3 && equal_no_case(without_degree_sign(candidate_name), name)) found = candidate;
  }
  return found;
}
