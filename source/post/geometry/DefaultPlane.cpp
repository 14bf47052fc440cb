// The default plane of a new cut plot or 3D profile, and the host
// collections the cut and surface bodies use: the bodies the project lists
// apart, the body objects of the conditions' faces, and bodies replaced by
// the body objects of their faces. Every list entry holds one reference.
#include <vector>

#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostSelectionMgr.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CCutAttr.h"
#include "post/geometry/Component.h"
#include "post/render/HostTraversal.h"
#include "post/tasks/HostGeometryCalls.h"

namespace {

constexpr LONG kSelectedPlane = 4;
constexpr LONG kSelectedFace = 2;

void Release(IUnknown* p) {
  if (p) p->Release();
}

// The face's sheet body appended to the list, when the face gives one.
void AppendSheetOfFace(IHostModelerFace* face, std::list<IHostModelerBody*>* list) {
  IHostModelerBody* sheet = nullptr;
  if (face && SUCCEEDED(face->CreateSheetBody(&sheet)) && sheet) list->push_back(sheet);
}

// Whether the selected object is a planar face (a normal other than zero).
bool IsPlanarFace(IDispatch* object) {
  IHostFace* face = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(&face))) || !face)
    return false;
  double normal[3] = {0, 0, 0};
  const bool planar = SUCCEEDED(face->GetNormal(normal)) && (normal[0] != 0 || normal[1] != 0 || normal[2] != 0);
  face->Release();
  return planar;
}

// Whether the host selection already holds a plane (or an allowed planar
// face).
bool SelectionHoldsPlane(IHostModelDoc* model, int32_t allowPlanarFace) {
  IHostSelectionMgr* selection = nullptr;
  if (FAILED(model->GetSelectionManager(&selection)) || !selection) return false;
  LONG count = 0;
  selection->GetSelectedObjectCount(&count);
  bool holds = false;
  for (LONG i = 1; i <= count && !holds; ++i) {
    LONG type = 0;
    if (FAILED(selection->GetSelectedObjectType(i, &type))) continue;
    if (type == kSelectedPlane) {
      holds = true;
    } else if (type == kSelectedFace && allowPlanarFace) {
      IDispatch* object = nullptr;
      if (SUCCEEDED(selection->GetSelectedObject(i, &object))) holds = IsPlanarFace(object);
      Release(object);
    }
  }
  selection->Release();
  return holds;
}

// The model's first feature of type "RefPlane" (one reference), or null.
IHostFeature* FirstReferencePlane(IHostModelDoc* model) {
  IUnknown* first = nullptr;
  IHostFeature* feature = nullptr;
  if (SUCCEEDED(model->GetFirstFeature(&first)) && first)
    first->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(&feature));
  Release(first);
  while (feature) {
    BSTR type = nullptr;
    const bool plane = SUCCEEDED(feature->GetTypeName(&type)) && qv::bstr_to_wstring(type) == L"RefPlane";
    SysFreeString(type);
    if (plane) return feature;
    IHostFeature* next = nullptr;
    feature->GetNextFeature(&next);
    feature->Release();
    feature = next;
  }
  return nullptr;
}

// Clears the selection and selects the plane by its selection name; the
// host's answer to the selection is not looked at.
void SelectPlaneByName(IHostModelDoc* model, const std::wstring& name) {
  IUnknown* object = nullptr;
  IHostModelDocExtension* extension = nullptr;
  if (SUCCEEDED(model->GetExtension(&object)) && object)
    object->QueryInterface(IID_IHostModelDocExtension, reinterpret_cast<void**>(&extension));
  Release(object);
  if (!extension) return;
  extension->ClearSelection();
  qv::Bstr text(name), type(L"PLANE");
  VARIANT_BOOL selected = VARIANT_FALSE;
  extension->SelectByID(text.get(), type.get(), 0.0, 0.0, 0.0, &selected);
  extension->Release();
}

}  // namespace

// A selected plane or planar face stays (the model's event sinks are told);
// otherwise the model's first reference plane is selected.
int32_t CCutAttr::SelectFirstPlane(int32_t allowPlanarFace) {
  IHostModelDoc* model = m_document ? m_document->GetModelDoc() : nullptr;
  if (!model) return 0;
  if (SelectionHoldsPlane(model, allowPlanarFace)) {
    NotifyModelEventSinks(model);
    return 1;
  }
  IHostFeature* feature = FirstReferencePlane(model);
  if (!feature) return 0;
  IUnknown* specific = nullptr;
  IUnknown* entity = nullptr;
  const bool found = SUCCEEDED(feature->GetDefinition(&specific)) && specific &&
                     SUCCEEDED(specific->QueryInterface(IID_IHostEntity, reinterpret_cast<void**>(&entity))) && entity;
  Release(entity);
  Release(specific);
  const std::wstring name = found ? m_document->GetFeatureReferenceName(feature) : std::wstring();
  feature->Release();
  if (!found) return 0;
  SelectPlaneByName(model, name);
  return 1;
}

int32_t CCutAttr::CollectProjectBodies(std::list<IHostModelerBody*>* bodies) {
  IQVProject* project = m_document ? m_document->GetProjectInterface() : nullptr;
  IQVCollection* collection = nullptr;
  if (!bodies || !project || FAILED(project->GetListedBodies(&collection)) || !collection) return 0;
  int32_t count = 0;
  if (FAILED(collection->GetCount(&count))) {
    collection->Release();
    return 0;
  }
  for (int32_t k = 1; k <= count; ++k) {
    IUnknown* item = nullptr;
    if (FAILED(collection->GetItem(k, &item)) || !item) continue;
    IHostModelerBody* body = nullptr;
    if (SUCCEEDED(item->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&body))) && body)
      bodies->push_back(body);
    item->Release();
  }
  collection->Release();
  return 1;
}

int32_t CCutAttr::CollectConditionFaceObjects(IUnknown* condition, std::list<IHostModelerBody*>* objects) {
  IQVFaceCondition* faces = nullptr;
  if (!condition || !objects ||
      FAILED(condition->QueryInterface(IID_IQVFaceCondition, reinterpret_cast<void**>(&faces))) || !faces)
    return 0;
  IQVProject* project = m_document ? m_document->GetProjectInterface() : nullptr;
  VARIANT ids;
  VariantInit(&ids);
  if (project && SUCCEEDED(faces->GetFaceReferences(&ids))) {
    for (const std::wstring& id : postgeom::VariantTexts(ids)) {
      qv::Bstr text(id);
      IUnknown* entity = nullptr;
      if (SUCCEEDED(project->ResolveIdentifier(text.get(), &entity)) && entity)
        CComponent::AppendFaceObject(entity, objects);
      Release(entity);
    }
  }
  VariantClear(&ids);
  faces->Release();
  return 1;
}

int32_t CCutAttr::CollectConditionFaces(std::list<IHostModelerBody*>* objects) {
  IQVProject* project = m_document ? m_document->GetProjectInterface() : nullptr;
  if (!project || !objects) return 1;
  for (int32_t which : {1, 2}) {
    IQVCollection* conditions = nullptr;
    if (FAILED(project->GetConditionCollection(which, &conditions)) || !conditions) continue;
    int32_t count = 0;
    conditions->GetCount(&count);
    for (int32_t k = 1; k <= count; ++k) {
      IUnknown* item = nullptr;
      if (FAILED(conditions->GetItem(k, &item)) || !item) continue;
      IQVFaceCondition* condition = nullptr;
      int16_t enabled = 1;
      if (which == 1 && SUCCEEDED(item->QueryInterface(IID_IQVFaceCondition, reinterpret_cast<void**>(&condition))) &&
          condition)
        condition->GetEnabled(&enabled);
      Release(condition);
      if (enabled) CollectConditionFaceObjects(item, objects);
      item->Release();
    }
    conditions->Release();
  }
  return 1;
}

// On a failing host query the list keeps the bodies not yet walked and the
// face objects collected so far: every entry stays live, and each body
// walked is released exactly once.
int32_t CCutAttr::ReplaceBodiesByFaceObjects(std::list<IHostModelerBody*>* bodies) {
  if (!bodies) return 0;
  std::list<IHostModelerBody*> objects;
  int32_t result = 1;
  while (!bodies->empty() && result) {
    IHostModelerBody* body = bodies->front();
    IHostModelerFace* face = nullptr;
    if (FAILED(body->GetFirstFace(&face))) {
      result = 0;
      break;
    }
    while (face) {
      AppendSheetOfFace(face, &objects);
      IHostModelerFace* next = nullptr;
      const HRESULT walked = face->GetNextFace(&next);
      face->Release();
      face = next;
      if (FAILED(walked)) {
        Release(face);
        face = nullptr;
        result = 0;
      }
    }
    if (!result) break;
    bodies->pop_front();
    body->Release();
  }
  objects.splice(objects.end(), *bodies);
  bodies->swap(objects);
  return result;
}
