/*
 * Manages a map of display data that the plot owns through raw pointers. SetMedia deletes what it
 * replaces, and the removal methods delete before they drop a key. Assignment and loading both
 * empty the map, gather the new media in a vector and pass them to AdoptInOrder, which takes
 * ownership and keeps their order. Rebuild marking, pruning of empty media and the mode union look
 * only at the three region keys, whereas copying, streaming and dumping walk the map itself. The
 * derived class puts its colour settings in front of this stream.
 */
#include "post/plots/CQVPostGeomPlot.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/runtime/prj_identity.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/CMediaData.h"

namespace {

// A stored media takes its key and its stream (schema and four modes).
constexpr uint64_t kMinMediaBytes = 4 + 5 * 4;
constexpr int32_t kRegionKeys[] = {0, 1, 2};

// Keeps the low 16 bits: a stored -1 comes back as VARIANT_TRUE and 1 stays 1, but 0x10000 would
// read as 0.
VARIANT_BOOL LowWord(int32_t value) { return static_cast<VARIANT_BOOL>(value & 0xFFFF); }

}  // namespace

// ----------------------------------------------------------- CQVPostGeomPlot

CQVPostGeomPlot::~CQVPostGeomPlot() { RemoveAllMedias(); }

CQVPostGeomPlot& CQVPostGeomPlot::operator=(const CQVPostGeomPlot& source) {
  // Without this test, self-assignment would delete the media before they could be copied.
  if (&source == this) return *this;
  drawSurface = source.drawSurface;
  std::copy(source.box, source.box + 6, box);
  RemoveAllMedias();
  std::vector<MediaMap::Entry> copies;
  // Each media is cloned, since both plots delete what their maps hold. Null entries are not
  // carried over.
  for (const auto& [key, media] : source.medias.entries())
    if (media != nullptr) copies.emplace_back(key, new CMediaData(*media));
  AdoptInOrder(copies);
  return *this;
}

CMediaData* CQVPostGeomPlot::GetMedia(int32_t key) const {
  // find gives the address of the map's slot, or null for an absent key. A key that holds a null
  // media therefore looks the same to callers as a missing one.
  CMediaData* const* media = medias.find(key);
  return media != nullptr ? *media : nullptr;
}

void CQVPostGeomPlot::SetMedia(int32_t key, CMediaData* media) {
  CMediaData* old = GetMedia(key);
  // Storing the same pointer again must stop here, or the delete below would leave the map holding
  // a destroyed media.
  if (old == media) return;
  delete old;
  medias.set(key, media);
}

void CQVPostGeomPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  SerializeBody(ar);
}

void CQVPostGeomPlot::SerializeBody(CArchive& ar) {
  ar.Exchange(drawSurface).Exchange(box);
  SerializeMedias(ar);
}

void CQVPostGeomPlot::SerializeMedias(CArchive& ar) {
  if (ar.IsStoring()) {
    const auto entries = medias.entries();
    // Counting ends at the first null media and the loop below writes exactly that many pairs, so
    // the count matches what follows it in the stream.
    int32_t count = 0;
    for (const auto& entry : entries) {
      if (entry.second == nullptr) break;
      ++count;
    }
    ar << count;
    for (int32_t i = 0; i < count; ++i) {
      ar << entries[static_cast<size_t>(i)].first;
      entries[static_cast<size_t>(i)].second->Serialize(ar);
    }
    return;
  }
  // The old media go before anything is read, so a count below 1 or a failed read leaves the map
  // empty.
  RemoveAllMedias();
  int32_t count = 0;
  ar >> count;
  if (count < 1) return;
  // The count is checked before any media is allocated, at 4 + 5 * 4 = 24 bytes each: a count of
  // 10 stands for at least 240 bytes.
  ar.CheckCount(static_cast<uint64_t>(count), kMinMediaBytes);
  std::vector<MediaMap::Entry> read;
  try {
    for (int32_t i = 0; i < count; ++i) {
      // The media enters the vector with a placeholder key before its own data are read, so the
      // catch block can delete it if either read throws.
      read.emplace_back(0, new CMediaData());
      ar >> read.back().first;
      read.back().second->Serialize(ar);
    }
  } catch (...) {
    // The vector holds plain pointers and would not delete the media itself.
    for (auto& entry : read) delete entry.second;
    throw;
  }
  AdoptInOrder(read);
}

void CQVPostGeomPlot::AdoptInOrder(const std::vector<MediaMap::Entry>& entries) {
  // The map puts a new key first in its bucket: adding from the last
  // entry on keeps the given order as the map's (and the next store's).
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // For keys 0, 1, 0 the last entry is stored first, then key 1, and the first entry finds 0
    // taken and is deleted. A media already in the map would win in the same way, so callers empty
    // the map beforehand.
    if (GetMedia(it->first) == nullptr)
      SetMedia(it->first, it->second);
    else
      delete it->second;  // a later media of the key was kept
  }
}

void CQVPostGeomPlot::SetDoc(CDoc* doc) { modelView = doc != nullptr ? doc->GetModelView() : nullptr; }

HRESULT CQVPostGeomPlot::GetBox(double out[6]) {
  if (out == nullptr) return E_POINTER;
  std::copy(box, box + 6, out);
  return S_OK;
}

HRESULT CQVPostGeomPlot::PutBox(const double in[6]) {
  if (in == nullptr) return E_POINTER;
  std::copy(in, in + 6, box);
  return S_OK;
}

HRESULT CQVPostGeomPlot::PutBoxValue(LONG index, double value) {
  if (index < 0 || index > 5) return E_INVALIDARG;
  box[index] = value;
  return S_OK;
}

HRESULT CQVPostGeomPlot::GetDrawSurface(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = LowWord(drawSurface);
  return S_OK;
}

HRESULT CQVPostGeomPlot::PutDrawSurface(VARIANT_BOOL value) {
  // VARIANT_TRUE is stored as -1 while the field starts as 1, so test it against zero, not for
  // equality with 1.
  drawSurface = value;
  return S_OK;
}

HRESULT CQVPostGeomPlot::RemoveAllMedias() {
  // The media must be deleted while the map still lists them; after clear their pointers would be
  // lost.
  for (const auto& entry : medias.entries()) delete entry.second;
  medias.clear();
  return S_OK;
}

HRESULT CQVPostGeomPlot::RemoveMedia(LONG key) {
  // An absent key deletes null, which does nothing. Between these two calls the map holds a dead
  // pointer, so keep them together.
  delete GetMedia(key);
  medias.remove(key);
  return S_OK;
}

HRESULT CQVPostGeomPlot::SetNeedRebuild(LONG region, VARIANT_BOOL rebuild) {
  if (region < 0 || region > kAllRegions) return S_FALSE;
  for (int32_t key : kRegionKeys) {
    // Region 3 lets all three keys through, region 1 only key 1. Regions without a media are
    // skipped and the result is still S_OK.
    if (region != kAllRegions && region != key) continue;
    if (CMediaData* media = GetMedia(key)) media->needRebuild = rebuild != 0;
  }
  return S_OK;
}

HRESULT CQVPostGeomPlot::ShowPalette() { return S_FALSE; }

std::string CQVPostGeomPlot::DumpText() const {
  char line[64];
  std::snprintf(line, sizeof line, "%d\n", static_cast<int>(medias.size()));
  std::string text = "CQVPostGeomPlot content:\nmedia_map: count=";
  text += line;
  for (const auto& [key, media] : medias.entries()) {
    std::snprintf(line, sizeof line, "%d: ", static_cast<int>(key));
    text += line;
    if (media != nullptr) media->Dump(text);
  }
  return text;
}

HRESULT CQVPostGeomPlot::DumpMedias() {
  const std::wstring text = qv::from_utf8(DumpText());
  // The box is modal, so the call returns only once the user closes it.
  MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK);
  return S_OK;
}

HRESULT CQVPostGeomPlot::MarkAllForRebuild() { return SetNeedRebuild(kAllRegions, -1); }

void CQVPostGeomPlot::ResetMedias() {
  for (const auto& [key, media] : medias.entries()) {
    auto* fresh = new CMediaData();
    // The modes have to be copied before SetMedia, which deletes the old media.
    if (media != nullptr) std::copy(media->PlotMode, media->PlotMode + 4, fresh->PlotMode);
    SetMedia(key, fresh);
  }
}

void CQVPostGeomPlot::RemoveEmptyMedias() {
  // Walks the fixed keys, not the map, so removing a media does not disturb the loop.
  for (int32_t key : kRegionKeys) {
    const CMediaData* media = GetMedia(key);
    if (media == nullptr) continue;
    if (std::all_of(media->PlotMode, media->PlotMode + 4, [](int32_t mode) { return mode == 0; }))
      RemoveMedia(key);
  }
}

void CQVPostGeomPlot::GetModesUnion(int32_t out[4]) const {
  // Zeroed first, so with no media the result is all 0. Modes 1, 0, 2, 0 and 4, 0, 1, 0 combine to
  // 5, 0, 3, 0.
  std::fill(out, out + 4, 0);
  for (int32_t key : kRegionKeys)
    if (const CMediaData* media = GetMedia(key))
      for (int i = 0; i < 4; ++i) out[i] |= media->PlotMode[i];
}

CModelView* CQVPostGeomPlot::LiveModelView(CDoc* doc) const {
  if (doc == nullptr || modelView == nullptr) return nullptr;
  // Kept in one local so that begin and end below belong to the same list.
  const auto views = doc->GetViews();
  return std::find(views.begin(), views.end(), modelView) != views.end() ? modelView : nullptr;
}

CModelView* CQVPostGeomPlot::ListedModelView(CDoc* doc, const char* featureClass) const {
  if (CModelView* view = LiveModelView(doc)) return view;
  PostJournal("ERROR in %s::GetModelView\n", featureClass);
  return nullptr;
}

// ------------------------------------------------------ CQVPostColorGeomPlot

CQVPostColorGeomPlot& CQVPostColorGeomPlot::operator=(const CQVPostColorGeomPlot& source) {
  if (&source == this) return *this;
  CQVPostGeomPlot::operator=(source);
  useSolidColor = source.useSolidColor;
  extraOption1 = source.extraOption1;
  solidColor = source.solidColor;
  extraOption2 = source.extraOption2;
  return *this;
}

void CQVPostColorGeomPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version).Exchange(useSolidColor).Exchange(solidColor).Exchange(extraOption1).Exchange(extraOption2);
  // Before version 142 no inner version was written; reading one would consume drawSurface and
  // shift every later field by four bytes.
  if (ar.IsLoading() && version < kInnerVersion)
    SerializeBody(ar);
  else
    CQVPostGeomPlot::Serialize(ar);
}

HRESULT CQVPostColorGeomPlot::GetUseSolidColor(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = LowWord(useSolidColor);
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::PutUseSolidColor(VARIANT_BOOL value) {
  useSolidColor = value;
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::GetSolidColor(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LONG>(solidColor);
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::PutSolidColor(LONG value) {
  solidColor = static_cast<uint32_t>(value);
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::GetExtraOption1(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = extraOption1;
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::PutExtraOption1(LONG value) {
  extraOption1 = value;
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::GetExtraOption2(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = extraOption2;
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::PutExtraOption2(LONG value) {
  extraOption2 = value;
  return S_OK;
}

HRESULT CQVPostColorGeomPlot::GetViewSwitchA(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  // S_FALSE passes a SUCCEEDED test, so the output is set to 0 first for callers that go on to
  // read it.
  return S_FALSE;
}

HRESULT CQVPostColorGeomPlot::GetViewSwitchB(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  return S_FALSE;
}
