// What the feature commands' files share (cdoc_insert.cpp, cdoc_show.cpp,
// cdoc_hide.cpp): taking over an identifier and the first record of a view's
// single-record maps (isosurfaces, mesh display).
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "post/render/ModelView.h"

namespace feature_commands {

// The text of an id handed over by the caller, which is freed here; a null
// BSTR is the empty text.
inline std::wstring TakeId(BSTR id) {
  qv::Bstr owned;  // freed also when the copy runs out of memory
  owned.reset(id);
  return owned.str();
}

// The key and record of the map's first entry in its iteration order;
// false, leaving both as they are, for an empty map.
inline bool FirstRecord(const CMapStringToDisplayRec& map, std::wstring* key, TFeatureDisplayRec* record) {
  bool found = false;
  map.ForEach([&](const std::wstring& k, const TFeatureDisplayRec& r) {
    if (found) return;
    *key = k;
    *record = r;
    found = true;
  });
  return found;
}

}  // namespace feature_commands
