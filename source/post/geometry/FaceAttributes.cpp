// The attributes the plot references stand on: reading an entity's
// "Uuid" and "Index", creating an instance, and the largest index in use.
#include <exception>
#include <vector>

#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IModelFace.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/HostTraversal.h"

namespace {

constexpr LONG kPartDocument = 1;

template <class I>
I* Query(IUnknown* object, const IID& iid) {
  I* out = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

template <class T>
void ReleaseIf(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

IHostAttributeParam* ParameterOf(IHostAttribute* instance, const wchar_t* name) {
  const qv::Bstr text(name);
  IHostAttributeParam* parameter = nullptr;
  if (FAILED(instance->GetParameter(text.get(), &parameter))) return nullptr;
  return parameter;
}

bool ReadUuid(IHostAttribute* instance, std::wstring& uuid) {
  IHostAttributeParam* parameter = ParameterOf(instance, L"Uuid");
  if (parameter == nullptr) return false;
  BSTR text = nullptr;
  const bool read = SUCCEEDED(parameter->GetText(&text));
  parameter->Release();
  if (!read) return false;
  uuid = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return true;
}

bool ReadIndex(IHostAttribute* instance, double* index) {
  IHostAttributeParam* parameter = ParameterOf(instance, L"Index");
  if (parameter == nullptr) return false;
  const bool read = SUCCEEDED(parameter->GetValue(index));
  parameter->Release();
  return read;
}

bool SetParameters(IHostAttribute* instance, const std::wstring& uuid, double index) {
  IHostAttributeParam* text = ParameterOf(instance, L"Uuid");
  IHostAttributeParam* number = ParameterOf(instance, L"Index");
  VARIANT_BOOL textSet = VARIANT_FALSE, numberSet = VARIANT_FALSE;
  const qv::Bstr value(uuid);
  const bool called = text != nullptr && number != nullptr && SUCCEEDED(text->SetText(value.get(), &textSet)) &&
                      SUCCEEDED(number->SetValue(index, &numberSet));
  ReleaseIf(text);
  ReleaseIf(number);
  return called && textSet != VARIANT_FALSE && numberSet != VARIANT_FALSE;
}

// The largest kind-0 index on the faces of one enumeration of bodies.
void MaxIndexOfBodies(IEnumHostBodies* bodies, double* max) {
  for (;;) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) return;
    IHostBody* solid = Query<IHostBody>(body, IID_IHostBody);
    body->Release();
    std::vector<IModelFace*> faces;
    if (solid != nullptr) solid->GetFaces(&faces);
    ReleaseIf(solid);
    for (IModelFace*& face : faces) {
      std::wstring uuid;
      double index = 0.0;
      if (CComponent::GetAttributeUuid(face, uuid, &index, 0) != 0 && index > *max) *max = index;
      ReleaseIf(face);
    }
  }
}

int MaxAttributeIndexVisitor(IHostComponent* component, void* context) {
  IHostModelDoc* document = nullptr;
  if (FAILED(component->GetModelDoc(&document)) || document == nullptr) return 0;
  LONG type = 0;
  const bool part = SUCCEEDED(document->GetType(&type)) && type == kPartDocument;
  document->Release();
  IEnumHostBodies* bodies = nullptr;
  if (part && SUCCEEDED(component->EnumBodies(0, &bodies)) && bodies != nullptr) {
    MaxIndexOfBodies(bodies, static_cast<double*>(context));
    bodies->Release();
  }
  return 0;
}

}  // namespace

int CComponent::GetAttributeUuid(IUnknown* entity, std::wstring& uuid, double* index, int kind) {
  if (kind != 0 && kind != 1) return 0;
  IHostAttributeDef* definition = theApp.attributeDefs[static_cast<size_t>(kind)];
  IHostEntity* host = Query<IHostEntity>(entity, IID_IHostEntity);
  IHostAttribute* instance = nullptr;
  const bool found = host != nullptr && definition != nullptr &&
                     SUCCEEDED(host->FindAttribute(definition, 0, &instance)) && instance != nullptr;
  ReleaseIf(host);
  if (!found) return 0;
  int result = 0;
  if (kind == 1) {
    VARIANT_BOOL removed = VARIANT_FALSE;
    if (SUCCEEDED(instance->Delete(0, &removed))) result = static_cast<int16_t>(removed);
  } else {
    result = ReadUuid(instance, uuid) && (index == nullptr || ReadIndex(instance, index)) ? 1 : 0;
  }
  instance->Release();
  return result;
}

int CComponent::CreateReferenceAttribute(IUnknown* entity, const std::wstring& uuid, double index, int kind) {
  CDoc* doc = m_ownerDoc;
  IHostModelDoc* model = doc != nullptr ? doc->GetModelDoc() : nullptr;
  if (model == nullptr) return 0;
  doc->m_attributesUpdating = 1;
  int result = 0;
  try {
    IHostAttributeDef* definition =
        kind == 0 || kind == 1 ? theApp.attributeDefs[static_cast<size_t>(kind)] : nullptr;
    IHostAttribute* instance = nullptr;
    const qv::Bstr name(uuid);
    if (definition != nullptr && SUCCEEDED(definition->CreateInstance(entity, model, name.get(), 1, 1, &instance)) &&
        instance != nullptr) {
      result = SetParameters(instance, uuid, index) ? 1 : 0;
      instance->Release();
    }
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::CreateReferenceAttribute\n");
    result = 0;
  }
  doc->m_attributesUpdating = 0;
  return result;
}

double CComponent::GetMaxAttributeIndex() {
  double max = 0.0;
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return max;
  IHostComponent* root = nullptr;
  IHostConfiguration* configuration = doc->GetConfiguration();
  if (configuration != nullptr && configuration->GetRootComponent(&root) == S_OK && root != nullptr) {
    TraverseComponents(root, &MaxAttributeIndexVisitor, &max);
    root->Release();
    return max;
  }
  IHostPartDoc* part = Query<IHostPartDoc>(doc->GetModelDoc(), IID_IHostPartDoc);
  IEnumHostBodies* bodies = nullptr;
  if (part != nullptr && SUCCEEDED(part->EnumBodies(0, 0, &bodies)) && bodies != nullptr) {
    MaxIndexOfBodies(bodies, &max);
    bodies->Release();
  }
  ReleaseIf(part);
  return max;
}
