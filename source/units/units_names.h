// Unit names, precision and the unit resource libraries. The library keeps
// no unit names of its own: they come from two string tables in the
// language folder, one per name set, so that every language has its own
// names. String number c of each table is the name of unit code c.
//
// Name lookups are not thread-safe: callers serialise them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "units/units_conv.h"

// File names of the three resource tables in the language folder.
inline constexpr const wchar_t* kUnitResGeneral = L"unitconv_res.str";
inline constexpr const wchar_t* kUnitResNames = L"unitconv_res_ln.str";      // unit_name2
inline constexpr const wchar_t* kUnitResFullNames = L"unitconv_res_sn.str";  // full_unit_name2

// Loads the three tables from the folder (a POSIX path). All three must load;
// the tables that did load are kept either way. Returns false when one is
// missing or damaged.
bool units_load_resources(const std::string& folder);
void units_unload_resources();

QV_EXPORT std::wstring unit_name2(UnitCode code);
QV_EXPORT std::wstring full_unit_name2(UnitCode code);
QV_EXPORT int32_t recomended_precision(UnitCode code);

// The code of the unit of the same quantity as `code` whose name matches
// `name` without regard to case (the highest such code), or -1. Outside
// quantity 3 a name typed without its degree sign matches as well.
UnitCode UnitCodeFromName(const std::wstring& name, UnitCode code);
