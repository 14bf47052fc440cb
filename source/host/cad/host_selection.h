// The selection of a stand-in document: items selected by name, each with
// a selection type and, for the model's faces, bodies and planes, the
// entity object.
#pragma once

#include <string>
#include <vector>

#include "host/cad/host_event_object.h"
#include "hostapi/IHostSelectionMgr.h"

namespace qv::host {

struct SelectionItem {
  LONG type = kHostSelNothing;
  std::string name;  // UTF-8
  ComPtr<IDispatch> object;  // the entity; empty for an item selected by name only
  bool operator==(const SelectionItem& other) const {
    return type == other.type && name == other.name && object.get() == other.object.get();
  }
};

class HostSelectionMgr final : public HostEventObject<IHostSelectionMgr> {
 public:
  HostSelectionMgr();

  HRESULT GetSelectedObjectCount(LONG* count) override;
  HRESULT GetSelectedObjectType(LONG position, LONG* type) override;
  HRESULT GetSelectedObject(LONG position, IDispatch** object) override;
  HRESULT DeSelect(LONG count, const LONG* positions, VARIANT_BOOL* done) override;  // slot 26
  HRESULT GetSelectedName(LONG position, BSTR* name) override;

  const std::vector<SelectionItem>& items() const { return items_; }
  // Replaces the selection with one item; true when that changed it.
  bool select_only(SelectionItem item);
  // True when there was something to clear.
  bool clear();
  // Replaces the selection (or adds to it with `append`, leaving out items
  // already selected); true when that changed it.
  bool select_items(const std::vector<SelectionItem>& items, bool append);

 private:
  bool valid(LONG position) const { return position >= 1 && static_cast<size_t>(position) <= items_.size(); }

  std::vector<SelectionItem> items_;
};

}  // namespace qv::host
