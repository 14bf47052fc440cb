// The project's unit settings (slot 362) and reference-parameter object,
// built from the "units" and "reference" entries of the project file.
#pragma once

#include "host/addin/project_file.h"
#include "hostapi/IQVRefParams.h"
#include "platform/com/variant.h"

namespace qvhost {

// Fills the five variants of slot 362 from the project's unit entries:
// 100 codes and digits (VT_ARRAY | VT_I4), 100 names and formula texts
// (VT_ARRAY | VT_BSTR). Slots the project does not list answer the SI unit
// of their quantity (10001, a pure number, where the quantity is not
// known).
HRESULT FillUnitSettings(const std::vector<SUnitEntry>& units, VARIANT* codes, VARIANT* digits, VARIANT* names,
                         VARIANT* siToUnit, VARIANT* unitToSi);

// The unit name of each quantity slot, as values are shown: the project's
// own name where it lists the slot, else the SI unit's; empty where the
// quantity is a pure number or unknown.
std::vector<std::string> UnitNamesBySlot(const std::vector<SUnitEntry>& units);

// The SI unit code of a quantity slot (10001, a pure number, where the
// quantity is not known or the slot is out of range).
int32_t SiUnitCode(int32_t slot);

// A new reference-parameter object over the project's values (one
// reference for the caller), or null when the project gives none.
IQVRefParams* NewReferenceParams(const SReferenceValues& values);

}  // namespace qvhost
