/*
 * Keeps the selected items in order and answers queries on them by 1-based position. Removing an
 * item shifts the later ones down, so a position holds only until the next change. The select and
 * clear methods return whether the list changed, while DeSelect reports whether all the given
 * positions were valid.
 */
#include "host/cad/host_selection.h"

#include <algorithm>
#include <utility>

namespace qv::host {

HostSelectionMgr::HostSelectionMgr() = default;

HRESULT HostSelectionMgr::GetSelectedObjectCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT HostSelectionMgr::GetSelectedObjectType(LONG position, LONG* type) {
  if (!type) return E_POINTER;
  *type = kHostSelNothing;
  if (!valid(position)) return E_INVALIDARG;
  *type = items_[position - 1].type;
  return S_OK;
}

HRESULT HostSelectionMgr::GetSelectedObject(LONG position, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!valid(position)) return E_INVALIDARG;
  // The copy made below adds the reference that detach hands to the caller; the item keeps its
  // own.
  const ComPtr<IDispatch>& entity = items_[position - 1].object;
  if (!entity) return S_FALSE;  // selected by name: no entity object
  *object = ComPtr<IDispatch>(entity).detach();
  return S_OK;
}

HRESULT HostSelectionMgr::DeSelect(LONG count, const LONG* positions, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  if (count < 0 || (count > 0 && !positions)) return E_INVALIDARG;
  std::vector<LONG> drop(positions, positions + count);
  bool all = true;
  // An invalid position clears the flag but does not stop the valid ones: with three items, {1, 3,
  // 3, 7} removes items 3 and 1, and done is false under S_OK.
  for (LONG p : drop) all = all && valid(p);
  // Highest position first, so that the lower ones keep their places.
  std::sort(drop.rbegin(), drop.rend());
  // Repeats are adjacent only after the sort; a repeated 2 would otherwise also erase the item
  // that moved into place 2.
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  for (LONG p : drop)
    if (valid(p)) items_.erase(items_.begin() + (p - 1));
  *done = all ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostSelectionMgr::GetSelectedName(LONG position, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!valid(position)) return E_INVALIDARG;
  *name = new_bstr(items_[position - 1].name);
  return S_OK;
}

bool HostSelectionMgr::select_only(SelectionItem item) {
  if (items_.size() == 1 && items_.front() == item) return false;
  items_.assign(1, std::move(item));
  return true;
}

bool HostSelectionMgr::select_items(const std::vector<SelectionItem>& items, bool append) {
  std::vector<SelectionItem> next = append ? items_ : std::vector<SelectionItem>{};
  for (const SelectionItem& item : items)
    if (std::find(next.begin(), next.end(), item) == next.end()) next.push_back(item);
  // Order counts: the same items in another order are a change.
  if (next == items_) return false;
  items_ = std::move(next);
  return true;
}

bool HostSelectionMgr::clear() {
  if (items_.empty()) return false;
  items_.clear();
  return true;
}

}  // namespace qv::host
