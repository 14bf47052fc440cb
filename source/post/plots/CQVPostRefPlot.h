// The reference list of the post features that are built on geometry
// references (XY plot, parameters, wall reference temperature, and the
// geometry and point plots): CRefItemArray, the ordered list of owned
// references, and CQVPostRefPlot, the plot base with that list and the
// nine reference methods of IQVPostRefPlot that the features' main
// interfaces answer.
//
// The list owns one reference count of each item. Every change made
// through the reference methods calls the owner's OnReferencesChanged once;
// copying a list and destroying it call it once when they empty a list
// that held references.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/CRefItem.h"

class CRefItemArray {
 public:
  CRefItemArray() = default;
  CRefItemArray(const CRefItemArray&) = delete;
  CRefItemArray& operator=(const CRefItemArray&) = delete;
  // Frees the array only: the owner releases the items before.
  ~CRefItemArray() = default;

  int32_t GetSize() const { return static_cast<int32_t>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  size_t GetCapacity() const { return m_items.capacity(); }
  CRefItem* GetAt(int32_t index) const { return m_items[static_cast<size_t>(index)]; }
  CRefItem* operator[](int32_t index) const { return GetAt(index); }

  // Appends, taking over one reference of the caller's; a null item is
  // not kept. A full array grows by an eighth of its size, at least 4 and
  // at most 1024 entries.
  void Add(CRefItem* item);
  // Takes the entry out (the entries behind move up) without releasing it.
  void RemoveAt(int32_t index);
  // Releases every item in list order, then frees the array (count and
  // capacity 0).
  void ReleaseAll();

  // The first item whose entityKey equals `key` without regard to case,
  // read through the item's own getter; 1 with *found set (no count
  // added), else 0.
  int FindById(std::wstring_view key, CRefItem** found) const;
  // The first item whose displayName equals `name` without regard to
  // case; -1 when none.
  int32_t FindByName(std::wstring_view name) const;

  // Stores the 32-bit count and each item's plain stream in order. Loading
  // releases the items held, reads the count and that many plain CRefItem
  // streams into new items (count 1 each, owned by the list, unbound); the
  // items read before a failure stay in the list.
  void Serialize(CArchive& ar);
  // Releases the bound entity of every item.
  void UnbindAll();

 private:
  std::vector<CRefItem*> m_items;
};

class CQVPostRefPlot : public CQVPostPlot {
 public:
  CQVPostRefPlot(const CQVPostRefPlot&) = delete;
  // The plot base's fields, then the list: the own references released
  // (OnReferencesChanged once when there were any) and a new CRefItem made
  // for each of the source's, with its fields and binding.
  CQVPostRefPlot& operator=(const CQVPostRefPlot& source);

  // GetReferenceIds: a SAFEARRAY of BSTR with each reference's entityKey,
  // in list order, as a VT_ARRAY | VT_BSTR VARIANT.
  HRESULT GetReferences(VARIANT* ids) override;
  void UnbindReferences() override;

  // --- the reference methods of IQVPostRefPlot (level B, 29 to 37) ---
  // A reference handed out is its IUnknown with one count for the caller.
  // Indexes are 0-based; S_FALSE (result null) outside the list.
  HRESULT GetReferenceByName(BSTR name, IUnknown** reference);    // 29
  HRESULT GetReference(LONG index, IUnknown** reference);         // 30
  HRESULT RemoveReferenceByName(BSTR name, VARIANT_BOOL* removed);  // 31
  HRESULT RemoveReference(LONG index, VARIANT_BOOL* removed);     // 32
  HRESULT get_ReferenceNames(IUnknown** names);                   // 33
  HRESULT get_FirstReferenceType(LONG* type);                     // 34
  HRESULT get_FirstReference(IUnknown** reference);               // 35
  HRESULT get_ReferenceCount(LONG* count);                        // 36
  HRESULT RemoveAllReferences();                                  // 37

  CRefItemArray references;

 protected:
  CQVPostRefPlot() = default;
  // Releases the references (OnReferencesChanged once when there were
  // any), then the plot base's destructor runs.
  ~CQVPostRefPlot() override;

 private:
  // Releases every reference and frees the list; true when it held any.
  bool EmptyReferences();
};

// The nine methods of a main interface's level B, forwarded to the
// reference list. A feature class over CQVPostRefPlot whose main interface
// derives from IQVPostRefPlot places it in its public section, after
// QV_POST_PLOT_LEVEL_A.
#define QV_POST_REF_PLOT_LEVEL_B \
  HRESULT GetReferenceByName(BSTR a, IUnknown** b) override { return CQVPostRefPlot::GetReferenceByName(a, b); } \
  HRESULT GetReference(LONG a, IUnknown** b) override { return CQVPostRefPlot::GetReference(a, b); } \
  HRESULT RemoveReferenceByName(BSTR a, VARIANT_BOOL* b) override { \
    return CQVPostRefPlot::RemoveReferenceByName(a, b); \
  } \
  HRESULT RemoveReference(LONG a, VARIANT_BOOL* b) override { return CQVPostRefPlot::RemoveReference(a, b); } \
  HRESULT get_ReferenceNames(IUnknown** a) override { return CQVPostRefPlot::get_ReferenceNames(a); } \
  HRESULT get_FirstReferenceType(LONG* a) override { return CQVPostRefPlot::get_FirstReferenceType(a); } \
  HRESULT get_FirstReference(IUnknown** a) override { return CQVPostRefPlot::get_FirstReference(a); } \
  HRESULT get_ReferenceCount(LONG* a) override { return CQVPostRefPlot::get_ReferenceCount(a); } \
  HRESULT RemoveAllReferences() override { return CQVPostRefPlot::RemoveAllReferences(); }
