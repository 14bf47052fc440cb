// CVisualizationObject: how the host's view shows one item of the project
// (a condition, a source, a medium) by arrows: the item's kind and its
// interfaces, reached by identifier. The plot geometry's arrow builders
// read it; the display lists are compiled by the scene.
#pragma once

#include <cstdint>

#include "platform/com/unknwn.h"

class CVisualizationObject {
 public:
  // Holds one reference to the item.
  CVisualizationObject(int32_t kind, IUnknown* item);
  CVisualizationObject(const CVisualizationObject&) = delete;
  CVisualizationObject& operator=(const CVisualizationObject&) = delete;
  virtual ~CVisualizationObject();

  int32_t GetKind() const { return m_kind; }
  // The item's interface `iid` with one reference for the caller; E_POINTER
  // for a null out pointer, E_NOINTERFACE without an item.
  HRESULT QueryItemInterface(REFIID iid, void** out) const;
  template <class T>
  T* Query(REFIID iid) const {
    void* out = nullptr;
    return SUCCEEDED(QueryItemInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
  }

 private:
  int32_t m_kind;
  IUnknown* m_item;
};
