// Table-driven IDispatch (see dispatch_table.h).
#include "platform/com/dispatch_table.h"

namespace qv {

namespace {

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool same_name(std::u16string_view a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  // The loop has only shown that b starts with a; b must also end here, or "Add" would match
  // "AddItem".
  return b[i] == 0;
}

}  // namespace

HRESULT dispatch_ids_of_names(const DispatchEntry* table, size_t rows, LPOLESTR* names, UINT count, DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    for (size_t r = 0; names[n] != nullptr && r < rows; ++r)
      if (same_name(table[r].name, names[n])) {
        // Row 0 becomes DISPID 1, leaving 0 unassigned; dispatch_invoke and dispatch_signature
        // subtract the 1 again, so inserting or reordering rows changes the DISPIDs.
        ids[n] = static_cast<DISPID>(r + 1);
        break;
      }
    // A null or unmatched name fails the call but does not end the loop, so later names still get
    // their DISPIDs.
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT dispatch_invoke(const DispatchEntry* table, size_t rows, IDispatch* self, DISPID id, WORD flags,
                        DISPPARAMS* params) {
  // DISPATCH_METHOD may be combined with other bits: flags 3 pass, flags 2 (property get alone) do
  // not.
  if (id < 1 || static_cast<size_t>(id) > rows || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  return table[id - 1].invoke(self, params);
}

HRESULT dispatch_signature(const DispatchEntry* table, size_t rows, DISPID id, const DispParamKind** kinds,
                           UINT* count) {
  if (kinds == nullptr || count == nullptr) return E_POINTER;
  *kinds = nullptr;
  *count = 0;
  if (id < 1 || static_cast<size_t>(id) > rows) return DISP_E_MEMBERNOTFOUND;
  *kinds = table[id - 1].invoke.kinds;
  *count = table[id - 1].invoke.count;
  return S_OK;
}

}  // namespace qv
