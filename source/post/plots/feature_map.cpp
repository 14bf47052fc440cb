/*
 * Keeps reference-counted features in a keyed map and moves the map to and from an archive. SetAt,
 * CopyFrom and load_entry share one pattern: the new pointer goes into the slot first, then the
 * displaced one is released, so a destructor running in that release finds the map already
 * updated. Loading goes from Serialize through the count checks to load_entry for each entry, and
 * storing goes through store.
 */
#include "post/plots/feature_map.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "post/document/feature_kinds.h"
#include "post/plots/CQVPostPlot.h"

// The pointer handed out carries no added reference. A null `feature` turns the call into a plain
// test for the key, and a key holding null still gives true.
bool CMapStringToFeature::Lookup(const std::wstring& key, CQVPostPlot** feature) const {
  CQVPostPlot* const* found = m_map.Lookup(key);
  if (feature) *feature = found ? *found : nullptr;
  return found != nullptr;
}

void CMapStringToFeature::SetAt(const std::wstring& key, CQVPostPlot* feature) {
  CQVPostPlot*& slot = m_map[key];
  // Storing the value already held hands the map a second reference to
  // the same object: releasing the old one keeps the count right too.
  CQVPostPlot* old = std::exchange(slot, feature);
  if (old) old->Release();
}

bool CMapStringToFeature::RemoveKey(const std::wstring& key) {
  CQVPostPlot* const* found = m_map.Lookup(key);
  if (!found) return false;
  // `found` points into the map's entry, so the pointer is copied out before the entry goes.
  CQVPostPlot* feature = *found;
  m_map.RemoveKey(key);
  if (feature) feature->Release();
  return true;
}

void CMapStringToFeature::RemoveAll() {
  // The map is empty before the first release, so that a feature whose
  // destructor reaches this map sees it empty.
  std::vector<CQVPostPlot*> values;
  values.reserve(m_map.GetCount());
  m_map.ForEach([&](const std::wstring&, CQVPostPlot* f) { values.push_back(f); });
  m_map.RemoveAll();
  for (CQVPostPlot* f : values)
    if (f) f->Release();
}

int32_t CMapStringToFeature::NextOrder() const {
  int32_t best = 0;
  ForEach([&](const std::wstring&, CQVPostPlot* f) {
    if (f && f->order > best) best = f->order;
  });
  // At INT32_MAX the result stays there, since adding one would overflow: orders 3 and 7 give 8.
  return best == INT32_MAX ? INT32_MAX : best + 1;
}

void CMapStringToFeature::ForEachByOrder(Callback callback, void* context) const {
  const size_t n = GetCount();
  // Starting at -1 lets order 0 through, and 64 bits let `last` be compared with any order number.
  int64_t last = -1;
  for (size_t pass = 0; pass < n; ++pass) {
    CQVPostPlot* next = nullptr;
    int32_t best = INT32_MAX;
    ForEach([&](const std::wstring&, CQVPostPlot* f) {
      // Each pass picks the smallest order above the last one visited; `<=` lets a later equal
      // entry win. Orders 5, 2, 5 give 2, then the second 5, and the third pass finds nothing.
      if (f && f->order > last && f->order <= best) {
        best = f->order;
        next = f;
      }
    });
    if (!next) continue;
    last = best;
    callback(next, context);
  }
}

void CMapStringToFeature::CopyFrom(const CMapStringToFeature& source) {
  if (&source == this) return;
  RemoveAll();
  source.ForEach([&](const std::wstring&, CQVPostPlot* f) {
    if (!f) return;
    CQVPostPlot* copy = f->CreateCopy();
    // The copy is filed under its own identifier, not under the key it had in the source; if two
    // copies share an identifier, the later one stays.
    CQVPostPlot*& slot = m_map.OrderedSlot(copy->identifier);
    CQVPostPlot* old = std::exchange(slot, copy);
    if (old) old->Release();
  });
}

void CMapStringToFeature::UnbindReferences() {
  ForEach([](const std::wstring&, CQVPostPlot* f) {
    if (f) f->UnbindReferences();
  });
}

void UnbindReferences(std::span<CQVPostPlot* const> features) {
  // The test comes before the decrement, so an empty span ends at once and the unsigned index
  // never wraps inside the body.
  for (size_t i = features.size(); i-- > 0;)
    if (features[i]) features[i]->UnbindReferences();
}

const char* CFeatureKindNotBuilt::what() const noexcept {
  const char* name = FeatureKindName(kind);
  // The text is rebuilt in the exception object on each call, so the returned pointer holds only
  // until the next call or the exception's end.
  m_text = "feature kind " + std::to_string(kind);
  if (*name != 0) m_text += std::string(" (") + name + ")";
  m_text += " is not available in this build";
  return m_text.c_str();
}

void CMapStringToLight::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(GetCount()));
    ForEach([&](const std::wstring& key, CLightSource& light) {
      ar.WriteString(key);
      light.Serialize(ar);
    });
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, 1 + kLightRecordBytes);
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring key = ar.ReadString();
    CLightSource light;
    light.Serialize(ar);
    OrderedSet(std::move(key), std::move(light));
  }
}

void CMapStringToFeature::Serialize(CArchive& ar, FeatureFactory create, int32_t kind) {
  if (ar.IsStoring()) {
    store(ar);
    return;
  }
  RemoveAll();
  uint32_t count = 0;
  ar >> count;
  // An empty map loads even without a factory, so this return must come before the check of
  // `create`.
  if (count == 0) return;
  ar.CheckCount(count, kMinStoredFeatureBytes);
  if (create == nullptr) throw CFeatureKindNotBuilt(kind);
  const CPlotSwitchesScope switches;
  for (uint32_t i = 0; i < count; ++i) load_entry(ar, create);
}

// A null value has no stream: it is left out, and the count with it.
void CMapStringToFeature::store(CArchive& ar) const {
  uint32_t count = 0;
  // This filter must match the one in the second walk, or the count would disagree with the
  // entries written.
  ForEach([&](const std::wstring&, CQVPostPlot* f) { count += f != nullptr; });
  ar << count;
  ForEach([&](const std::wstring& key, CQVPostPlot* f) {
    if (f == nullptr) return;
    ar.WriteString(key);
    f->Serialize(ar);
  });
}

void CMapStringToFeature::load_entry(CArchive& ar, FeatureFactory create) {
  CQVPostPlot* feature = create();
  try {
    std::wstring key = ar.ReadString();
    feature->Serialize(ar);
    // Entries come in the stored order; a key met twice keeps the last.
    CQVPostPlot* old = std::exchange(m_map.OrderedSlot(std::move(key)), feature);
    if (old) old->Release();
  } catch (...) {
    // Reached with the object not yet in the map when reading the key or the stream fails, so its
    // only reference is dropped here.
    feature->Release();
    throw;
  }
}
