// The VARIANT enumerator (see enumvariant.h).
#include "platform/com/enumvariant.h"

#include <memory>

namespace qv {

namespace {

// Owns copies of the items; the position is guarded because an enumerator
// may be shared between threads of the multi-threaded object model.
class CVariantEnumerator final : public ComObject<IEnumVARIANT> {
 public:
  bool Assign(const VARIANT* items, ULONG count, ULONG position) {
    m_items.resize(count);
    // Every slot becomes a valid empty VARIANT before the first copy, so the destructor can clear
    // all of them even if a copy fails halfway.
    for (VARIANT& v : m_items) VariantInit(&v);
    for (ULONG i = 0; i < count; ++i)
      if (FAILED(VariantCopy(&m_items[i], &items[i]))) return false;
    m_position = position;
    return true;
  }

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (items == nullptr && count > 0) return E_POINTER;
    const std::lock_guard<std::mutex> hold(m_lock);
    ULONG n = 0;
    for (; n < count && m_position < m_items.size(); ++n, ++m_position) {
      // The caller's slot counts as uninitialized memory: whatever it held is overwritten, not
      // freed.
      VariantInit(&items[n]);
      const HRESULT hr = VariantCopy(&items[n], &m_items[m_position]);
      if (FAILED(hr)) {
        // A failed call reports 0 fetched, so the caller would not know to free the copies already
        // made; they are cleared here.
        for (ULONG k = 0; k < n; ++k) VariantClear(&items[k]);
        if (fetched != nullptr) *fetched = 0;
        return hr;
      }
    }
    if (fetched != nullptr) *fetched = n;
    // With 2 items left, Next(5) fills 2 and answers S_FALSE; Next(0) answers S_OK even at the
    // end.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const std::lock_guard<std::mutex> hold(m_lock);
    // Comparing with the remainder avoids an overflowing sum: at position 2 of 5, left is 3, so
    // Skip(10) stops at 5 with S_FALSE.
    const ULONG left = static_cast<ULONG>(m_items.size()) - m_position;
    m_position += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    ULONG position;
    {
      // Only the position needs the lock; m_items does not change after Assign.
      const std::lock_guard<std::mutex> hold(m_lock);
      position = m_position;
    }
    *copy = make(m_items.data(), static_cast<ULONG>(m_items.size()), position);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  static IEnumVARIANT* make(const VARIANT* items, ULONG count, ULONG position) {
    auto* e = new (std::nothrow) CVariantEnumerator;
    if (e == nullptr) return nullptr;
    if (!e->Assign(items, count, position)) {
      // The destructor is private, so a partly filled enumerator is given up through Release.
      e->Release();
      return nullptr;
    }
    return e;
  }

 private:
  ~CVariantEnumerator() override {
    for (VARIANT& v : m_items) VariantClear(&v);
  }

  std::vector<VARIANT> m_items;
  ULONG m_position = 0;
  std::mutex m_lock;
};

}  // namespace

IEnumVARIANT* new_variant_enumerator(const VARIANT* items, ULONG count) {
  // Null items with count 0 pass and give an empty enumerator.
  if (items == nullptr && count > 0) return nullptr;
  try {
    return CVariantEnumerator::make(items, count, 0);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace qv
