// CQVPostRefList: the reference-list plot whose references carry a
// working plane (plane plots, surface plots): every item it makes, copies
// or loads is a CRefItemEx, and its list is stored in the extended item
// form (each item's plane, then its plain fields). The reference methods
// of level B come from CQVPostRefPlot.
#pragma once

#include <cstdint>

#include "platform/framework/archive.h"
#include "post/plots/CQVPostRefPlot.h"

class CQVPostRefList : public CQVPostRefPlot {
 public:
  CQVPostRefList(const CQVPostRefList&) = delete;
  // The plot base's fields, then the list: the own references released
  // (OnReferencesChanged once when there were any) and a new CRefItemEx
  // made for each of the source's (a plain source item gets the default
  // plane).
  CQVPostRefList& operator=(const CQVPostRefList& source);

  // The entityKey of every reference as a VT_ARRAY | VT_BSTR VARIANT; an
  // empty list answers S_OK and leaves `ids` as it was.
  HRESULT GetReferences(VARIANT* ids) override;

  // Appends `item`, taking over one reference of the caller's, and runs
  // OnReferencesChanged; a null item is refused (false).
  bool AddReference(CRefItemEx* item);
  // The first reference whose displayName equals `name` ignoring case,
  // as its IUnknown with a reference for the caller; S_FALSE when none.
  HRESULT FindReference(BSTR name, IUnknown** reference);
  // The plane item at `index`; null outside the list or for a plain item.
  CRefItemEx* GetPlaneReference(int32_t index) const;

  // Stores the 32-bit count and each item's extended stream (a plain item
  // is written with the default plane). Loading releases the items held
  // (OnReferencesChanged when there were any), reads the count and that
  // many extended streams into new CRefItemEx items (unbound); the items
  // read before a failure stay in the list.
  void SerializeReferences(CArchive& ar);

 protected:
  CQVPostRefList() = default;
  ~CQVPostRefList() override = default;
};
