// The parameter lists of the display palette pages: the listed parameters
// of the loaded results (all of them, or the vector parameters), in the
// results' order, each with its identifier (the text the view settings
// keep), its display name (the text the list shows) and its unit
// category. A page may leave out parameters that carry given flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDoc;

struct SPalParameter {
  std::wstring id;        // the identifier (GUID text) the settings store
  std::wstring name;      // the display name
  int32_t category = 42;  // the unit category (42: no physical unit)
};

enum class EPalParameterSet : int32_t { kField = 0, kVector = 1 };

using CPalParameterList = std::vector<SPalParameter>;

// Fills `out` with the listed parameters of `set` that carry none of the
// flags `skipFlags`; false (the list empty) when the document has no
// parameter collection or it is empty.
bool CollectPalParameters(CDoc* doc, EPalParameterSet set, const std::vector<int32_t>& skipFlags,
                          CPalParameterList* out);
// The position of `id` in the list; 0 when it is not listed.
int32_t PalParameterIndex(const CPalParameterList& list, const std::wstring& id);
// The texts a list box shows.
std::vector<std::wstring> PalParameterNames(const CPalParameterList& list);
