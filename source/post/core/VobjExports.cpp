/*
 * Lets the host walk a view's visualization objects by index. Each call gathers the objects of
 * both maps into a fresh list, so an index stays meaningful only while neither map changes between
 * calls.
 */
#include "post/core/VobjExports.h"

#include <algorithm>
#include <vector>

#include "platform/win/wtext.h"
#include "post/core/DocMap.h"
#include "post/document/cdoc.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"

int ViewVisualizationObject(IHostModelView* hostView, int32_t index, int32_t* values, char16_t* name,
                            int32_t capacity) {
  CDocMap* map = CDocMap::Module();
  CDoc* doc = map != nullptr ? map->GetActiveDoc() : nullptr;
  CModelView* view = doc != nullptr ? doc->FindView(hostView) : nullptr;
  if (view == nullptr || values == nullptr || index < 0) return 0;
  std::vector<std::pair<int32_t, CVisualizationObject*>> objects;
  for (int32_t which : {0, 1})
    (which == 0 ? view->m_sceneObjects : view->m_overlayObjects)
        .ForEach([&](const std::wstring&, CVisualizationObject* object) {
          // Null entries take no index: with three scene entries, one of them null, index 2 is the
          // first overlay object.
          if (object != nullptr) objects.emplace_back(which, object);
        });
  if (static_cast<size_t>(index) >= objects.size()) return 0;
  const auto& [which, object] = objects[static_cast<size_t>(index)];
  values[0] = which;
  values[1] = object->GetKind();
  values[2] = object->IsHidden() ? 1 : 0;
  values[3] = static_cast<int32_t>(object->GetList());
  if (name != nullptr && capacity > 0) {
    const std::u16string text = qv::to_utf16(object->GetName());
    // With capacity 8, a name of 10 units is cut to 7 and the zero goes into name[7].
    const size_t units = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.begin(), units, name);
    name[units] = u'\0';
  }
  return 1;
}
