// The model view's map view (the overview inset of the domain) switched on
// and off, and the settings switches the display toggles stand for.
#include "common/runtime/qvutil_link.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// Where the switches sit in the settings' blocks: the box of the domain
// decorations leads the display options, the 2D ruler's switch follows
// the thirty display-while-dynamic switches of the option block, the map
// view's switch precedes its size and colours in the display block.
constexpr size_t kBoxWord = 0;
constexpr size_t kRulerWord = 30;
constexpr size_t kMapViewWord = 19;

}  // namespace

int32_t& CModelView::SettingsSwitch(ESettingsSwitch which) {
  CQVPostViewSettings& s = *m_settings;
  uint32_t* word = &s.displayOptions.words[kBoxWord];
  if (which == kRulerSwitch) word = &s.optionBlock.words[kRulerWord];
  if (which == kMapViewSwitch) word = &s.displayBlock.words[kMapViewWord];
  return *reinterpret_cast<int32_t*>(word);
}

TFeatureDisplayRec* CModelView::MapViewRecord(bool make) {
  CMapStringToDisplayRec& map = DisplayMap(kMapViewMap);
  if (!map.IsEmpty()) return map.Lookup(map.Keys().front());
  if (!make) return nullptr;
  TFeatureDisplayRec& record = map[CreateUuidString()];
  record = TFeatureDisplayRec{0, 0, 1, 0, 1, 0, 0.0f};
  return &record;
}

void CModelView::UpdateMapView() {
  if (m_mapView != 0) {
    TFeatureDisplayRec* record = MapViewRecord(true);
    record->hidden = 0;
    if (m_doc == nullptr) return;
    if (record->rebuild != 0) m_doc->m_scene.GLRegenerate6(this);
    m_doc->Redraw();
    return;
  }
  TFeatureDisplayRec* record = MapViewRecord(false);
  if (record == nullptr) return;
  record->hidden = 1;
  if (m_doc != nullptr) m_doc->Redraw();
}

void CModelView::ToggleMapView() {
  StoreViewSettings();
  UpdateMapView();
}
