// The model view's two maps of visualization objects: made by name, handed
// to the document's current view when this one resets, rendered by the
// regeneration.
#include <GL/gl.h>

#include <utility>
#include <vector>

#include "post/document/cdoc.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/ModelView.h"
#include "post/render/SceneDecorations.h"

CVisualizationObject* CModelView::GetVisualizationObject(const std::wstring& name, bool overlay) {
  CMapStringToVisObject& map = overlay ? m_overlayObjects : m_sceneObjects;
  if (CVisualizationObject** found = map.Lookup(name); found != nullptr && *found != nullptr) {
    (*found)->AddRef();
    return *found;
  }
  auto* object = new CVisualizationObject(name, m_doc, this);  // the map's reference
  map.SetAt(name, object);
  object->AddRef();
  return object;
}

namespace {

// The map's entries, taken out of it so that objects destroyed on the way
// find themselves in no map.
std::vector<std::pair<std::wstring, CVisualizationObject*>> TakeEntries(CMapStringToVisObject& map) {
  std::vector<std::pair<std::wstring, CVisualizationObject*>> entries;
  map.ForEach([&](const std::wstring& name, CVisualizationObject* object) {
    if (object != nullptr) entries.emplace_back(name, object);
  });
  map.RemoveAll();
  return entries;
}

}  // namespace

void CModelView::HandOverObjects(bool listsCurrent) {
  CModelView* target = m_doc != nullptr ? m_doc->GetModelView() : nullptr;
  if (target == this) target = nullptr;
  for (bool overlay : {false, true}) {
    for (auto& [name, object] : TakeEntries(overlay ? m_overlayObjects : m_sceneObjects)) {
      if (listsCurrent && object->GetList() != 0) glDeleteLists(object->GetList(), 1);
      object->ForgetList();
      if (object->Release() == 0) continue;
      // A client still holds it: it moves to the current view, unless that
      // view has an object of that name already; otherwise it stays this
      // view's (outside its maps) or, when this view goes, belongs to no
      // view nor document.
      CMapStringToVisObject* map = nullptr;
      if (target != nullptr) map = overlay ? &target->m_overlayObjects : &target->m_sceneObjects;
      if (map == nullptr || map->Lookup(name) != nullptr) {
        if (m_closing) object->Detach();
        continue;
      }
      object->SetView(target);
      map->SetAt(name, object);
      object->AddRef();
    }
  }
}

void CModelView::RenderSceneObjects() {
  std::vector<CVisualizationObject*> objects;
  m_sceneObjects.ForEach([&](const std::wstring&, CVisualizationObject* object) {
    if (object != nullptr) objects.push_back(object);
  });
  for (CVisualizationObject* object : objects) {
    // Objects without a list of their own are drawn by the scene.
    if (object->IsHidden() || !object->NeedsRebuild() || !object->IsVisible()) continue;
    object->AddRef();
    object->Render();
    object->Release();
  }
}
