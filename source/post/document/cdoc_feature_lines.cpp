// The module's exports for the host's feature script lines and its prompt
// on an unreadable stored document (see post_feature_lines.h).
#include <algorithm>
#include <cwchar>
#include <iterator>
#include <set>
#include <string>

#include "platform/win/wtext.h"
#include "post/document/cdoc.h"
#include "post/document/feature_dump.h"
#include "post/document/feature_kinds.h"
#include "post/document/post_feature_lines.h"
#include "post/plots/CQVPostPlot.h"

namespace {

// The cast is unchecked, so the pointer must come from a CDoc; callers test it for null first.
CDoc* DocOf(IPostDoc* doc) { return static_cast<CDoc*>(doc); }

// Copies at most size - 1 characters and then terminates, so a buffer of 4 given "plane" receives
// "pla". A null buffer or a size of zero or less is skipped, which lets callers pass no buffer at
// all.
void CopyText(const std::wstring& text, wchar_t* out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  text.copy(out, n);
  out[n] = L'\0';
}

// Yields the failure code 1, so that an export can store its reason and return in one statement.
int32_t Refuse(const std::wstring& why, wchar_t* message, int32_t size) {
  CopyText(why, message, size);
  return 1;
}

std::wstring KindText(int32_t kind) {
  return L"kind " + std::to_wstring(kind) + L" (" + qv::from_utf8(FeatureKindName(kind)) + L")";
}

// The map kinds in kind order.
template <class Fn>
void ForEachKindMap(CDoc* doc, Fn&& fn) {
  // Kinds without a map give null and are passed over. This ascending order also fixes the
  // numbering that PostFeatureEntry uses.
  for (int32_t kind = 0; kind < kFeatureKindCount; ++kind)
    if (CMapStringToFeature* map = doc->MapOfKind(kind)) fn(kind, *map);
}

// The first map (kind order) holding `key`; null when none.
CMapStringToFeature* MapHolding(CDoc* doc, const std::wstring& key, CQVPostPlot** feature) {
  CMapStringToFeature* found = nullptr;
  ForEachKindMap(doc, [&](int32_t, CMapStringToFeature& map) {
    // The null test comes first so that, after a hit, no later map's lookup can overwrite
    // *feature; the walk itself cannot be stopped early.
    if (found == nullptr && map.Lookup(key, feature)) found = &map;
  });
  return found;
}

}  // namespace

int32_t PostFeatureAdd(IPostDoc* postDoc, int32_t kind, const wchar_t* key, const wchar_t* name, wchar_t* message,
                       int32_t size) {
  if (postDoc == nullptr || key == nullptr) return Refuse(L"no document or key", message, size);
  CDoc* doc = DocOf(postDoc);
  CMapStringToFeature* map = doc->MapOfKind(kind);
  if (map == nullptr) return Refuse(KindText(kind) + L" keeps no features in the document", message, size);
  const FeatureFactory create = CDoc::FactoryOfKind(kind);
  if (create == nullptr) return Refuse(KindText(kind) + L": its feature class is not in this build", message, size);
  CQVPostPlot* existing = nullptr;
  // AddFeature treats a key already in the map as an update of the stored record, so a used key
  // has to be turned away before the call.
  if (map->Lookup(key, &existing)) return Refuse(L"the key " + std::wstring(key) + L" is in use", message, size);
  CQVPostPlot* record = create();
  record->identifier = key;
  if (name != nullptr) record->name = name;
  doc->AddFeature(kind, record);
  // Gives up the reference that came with creation; the record must not be used here afterwards.
  record->Release();
  return 0;
}

int32_t PostFeatureDup(IPostDoc* postDoc, const wchar_t* key, wchar_t* newKey, int32_t keySize, wchar_t* message,
                       int32_t size) {
  if (postDoc == nullptr || key == nullptr) return Refuse(L"no document or key", message, size);
  CDoc* doc = DocOf(postDoc);
  CQVPostPlot* source = nullptr;
  CMapStringToFeature* map = MapHolding(doc, key, &source);
  if (map == nullptr || source == nullptr) return Refuse(L"no feature has the key " + std::wstring(key), message, size);
  // Through the interface's duplicate (slot 176); the copy is the key the
  // map did not hold before.
  std::set<std::wstring> before;
  // The duplicate call returns no key, so the keys are noted beforehand and compared with those
  // present afterwards.
  map->ForEach([&](const std::wstring& k, CQVPostPlot*) { before.insert(k); });
  const HRESULT hr = doc->DuplicateFeature(source->GetMainUnknown());
  std::wstring made;
  map->ForEach([&](const std::wstring& k, CQVPostPlot*) {
    if (!before.count(k)) made = k;
  });
  if (FAILED(hr)) return Refuse(L"no new key could be made for the copy", message, size);
  // DuplicateFeature also returns S_OK when it copies nothing, as for the wall reference
  // temperature, so success without a new key means the kind is not duplicated.
  if (made.empty()) return Refuse(KindText(source->kind) + L": its features are not duplicated", message, size);
  // The buffer should have room for the whole key: a shorter one gets a cut key, and the result is
  // still 0.
  CopyText(made, newKey, keySize);
  return 0;
}

int32_t PostFeatureRemove(IPostDoc* postDoc, const wchar_t* key) {
  if (postDoc == nullptr || key == nullptr) return 1;
  CQVPostPlot* feature = nullptr;
  CMapStringToFeature* map = MapHolding(DocOf(postDoc), key, &feature);
  // Only the first map in kind order that holds the key loses its entry; 1 stands for an unknown
  // key as well as for missing arguments.
  return map != nullptr && map->RemoveKey(key) ? 0 : 1;
}

int32_t PostFeatureCount(IPostDoc* postDoc) {
  if (postDoc == nullptr) return 0;
  size_t count = 0;
  // Entries with a null record count too, so indexes 0 to count - 1 match PostFeatureEntry.
  ForEachKindMap(DocOf(postDoc), [&](int32_t, CMapStringToFeature& map) { count += map.GetCount(); });
  return static_cast<int32_t>(count);
}

int32_t PostFeatureEntry(IPostDoc* postDoc, int32_t index, SPostFeatureEntry* entry) {
  if (postDoc == nullptr || entry == nullptr || index < 0) return 0;
  int32_t at = 0, written = 0;
  ForEachKindMap(DocOf(postDoc), [&](int32_t kind, CMapStringToFeature& map) {
    map.ForEach([&](const std::wstring& key, CQVPostPlot* feature) {
      // The position advances over every entry across all maps. If the first two maps hold 2 and 3
      // entries, index 3 is the second entry of the second map. Adding or removing features can
      // shift the indexes.
      if (at++ != index || written) return;
      entry->kind = kind;
      entry->order = feature != nullptr ? feature->order : 0;
      CopyText(key, entry->key, static_cast<int32_t>(std::size(entry->key)));
      CopyText(feature != nullptr ? feature->name : std::wstring(), entry->name,
               static_cast<int32_t>(std::size(entry->name)));
      written = 1;
    });
  });
  return written;
}

int32_t PostLoadFailureText(IPostDoc* postDoc, wchar_t* text, int32_t size) {
  if (postDoc == nullptr) return 0;
  const std::wstring& failure = DocOf(postDoc)->m_lastLoadFailure;
  // Without a stored failure the buffer becomes the empty text; with a null document it is left
  // untouched.
  CopyText(failure, text, size);
  return failure.empty() ? 0 : 1;
}

// --- feature calls and dumps ---

int32_t PostFeatureObject(IPostDoc* postDoc, const wchar_t* key, IUnknown** feature) {
  // The out pointer is cleared before the remaining checks, so it is null whenever a later one
  // returns 0.
  if (feature == nullptr) return 0;
  *feature = nullptr;
  if (postDoc == nullptr || key == nullptr) return 0;
  CQVPostPlot* found = nullptr;
  if (MapHolding(DocOf(postDoc), key, &found) == nullptr || found == nullptr) return 0;
  // The feature is tied to its document before it is handed out, as CDoc::GetFeature does.
  found->SetDoc(DocOf(postDoc));
  *feature = found->GetMainUnknown();
  (*feature)->AddRef();
  // The caller now holds a reference of its own and must release it.
  return 1;
}

int32_t PostFeatureDump(IPostDoc* postDoc, const wchar_t* key, char* json, int32_t size) {
  if (postDoc == nullptr || key == nullptr) return 0;
  CQVPostPlot* found = nullptr;
  if (MapHolding(DocOf(postDoc), key, &found) == nullptr || found == nullptr) return 0;
  const std::string text = FeatureFieldsJson(*found);
  if (json != nullptr && size > 0) {
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    text.copy(json, n);
    json[n] = '\0';
  }
  // This is the full length without the terminator, even if the copy was cut or json was null. A
  // caller can ask first with a null buffer: a result of 500 calls for 501 bytes.
  return static_cast<int32_t>(text.size());
}
