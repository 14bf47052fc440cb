// The frame step of the transient playback: it applies the visibility
// stored for a frame to the features of one kind and to the current view's
// display records of that kind. The playback (which fills the frame state
// maps and knows the current results tag) calls it for flow trajectories
// and for the injections of the active particle study, and regenerates the
// scene when a call answers true.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "post/plots/CQVPostPlot.h"
#include "post/plots/feature_map.h"

// A feature's state in one frame: hidden or not, and the tag of the
// results the frame belongs to.
struct SFrameState {
  int32_t frameHidden = 0;
  std::wstring frameTag;
};

// The playback's frame states of one kind, by feature identifier.
using CFrameStateMap = std::map<std::wstring, SFrameState>;

// Whether a frame's tag names the current results (ignoring case).
bool IsCurrentFrameTag(std::wstring_view frameTag, std::wstring_view currentTag);

// Applies `states` to every feature of `features` (map order) and to its
// record in `display`, the current view's display records of the kind.
// `display` offers Lookup(key, Record&) -> bool, SetAt(key, Record) and
// RemoveKey(key); Record{} is a new record (hiddenInView 1, needsRebuild
// 1) with the fields hiddenInView and needsRebuild. `deleteLists(key)`
// deletes the feature's display lists in the current view. True when at
// least one feature was switched to visible and needs its display rebuilt.
//
// A feature without a state is hidden; a state of the current results
// sets `hidden` and the record's hiddenInView to its frameHidden; a state
// of other results that is hidden drops the record and the lists; one
// that is visible shows the feature and marks its record for rebuild. A
// record is stored back only when it existed.
template <class DisplayMap, class DeleteLists>
bool ApplyFrameVisibility(DisplayMap& display, CMapStringToFeature& features, const CFrameStateMap& states,
                          std::wstring_view currentTag, DeleteLists&& deleteLists) {
  bool rebuild = false;
  features.ForEach([&](const std::wstring& key, CQVPostPlot* feature) {
    if (feature == nullptr) return;
    typename DisplayMap::Record record{};
    const bool existed = display.Lookup(key, record);
    const auto state = states.find(key);
    if (state == states.end()) {
      feature->hidden = 1;
      record.hiddenInView = 1;
    } else if (IsCurrentFrameTag(state->second.frameTag, currentTag)) {
      feature->hidden = state->second.frameHidden;
      record.hiddenInView = state->second.frameHidden;
    } else if (state->second.frameHidden != 0) {
      deleteLists(key);
      display.RemoveKey(key);
      feature->hidden = 1;
      return;
    } else {
      feature->hidden = 0;
      record.hiddenInView = 0;
      record.needsRebuild = 1;
      rebuild = true;
    }
    if (existed) display.SetAt(key, record);
  });
  return rebuild;
}
