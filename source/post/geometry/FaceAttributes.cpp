// The attributes the plot references stand on: reading an entity's
// "Uuid" and "Index", creating an instance, and the largest index in use.
#include <cwchar>
#include <exception>
#include <vector>

#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IModelFace.h"
#include "common/runtime/prj_identity.h"
#include "platform/com/bstr.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/HostTraversal.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;

// The GetType value that MaxAttributeIndexVisitor accepts; a component whose document reports
// another type is skipped.
constexpr LONG kPartDocument = 1;

// Looks a parameter up by name and returns null when the call fails, so callers need a single null
// test. A pointer that comes back carries a reference the caller must release.
IHostAttributeParam* ParameterOf(IHostAttribute* instance, const wchar_t* name) {
  const qv::Bstr text(name);
  IHostAttributeParam* parameter = nullptr;
  if (FAILED(instance->GetParameter(text.get(), &parameter))) return nullptr;
  return parameter;
}

// Returns false, with uuid untouched, when the parameter is missing or its text cannot be read.
bool ReadUuid(IHostAttribute* instance, std::wstring& uuid) {
  IHostAttributeParam* parameter = ParameterOf(instance, L"Uuid");
  if (parameter == nullptr) return false;
  BSTR text = nullptr;
  const bool read = SUCCEEDED(parameter->GetText(&text));
  // Released before the result is tested, so the failing path needs no release of its own.
  parameter->Release();
  if (!read) return false;
  uuid = qv::bstr_to_wstring(text);
  // The text belongs to this function once GetText succeeds, so it is freed after the copy into
  // uuid. SysFreeString accepts a null string.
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

// Writes both values and succeeds only if both are accepted. The two parameters are fetched before
// either is written, so a missing "Index" leaves "Uuid" unwritten too.
bool SetParameters(IHostAttribute* instance, const std::wstring& uuid, double index) {
  IHostAttributeParam* text = ParameterOf(instance, L"Uuid");
  IHostAttributeParam* number = ParameterOf(instance, L"Index");
  VARIANT_BOOL textSet = VARIANT_FALSE, numberSet = VARIANT_FALSE;
  const qv::Bstr value(uuid);
  const bool called = text != nullptr && number != nullptr && SUCCEEDED(text->SetText(value.get(), &textSet)) &&
                      SUCCEEDED(number->SetValue(index, &numberSet));
  ReleaseIf(text);
  ReleaseIf(number);
  // A successful HRESULT only says that the call ran; the VARIANT_BOOL says whether the value was
  // taken. Both flags start as VARIANT_FALSE, so a setter that was not reached counts as a
  // failure.
  return called && textSet != VARIANT_FALSE && numberSet != VARIANT_FALSE;
}

// The largest kind-0 index on the faces of one enumeration of bodies.
void MaxIndexOfBodies(IEnumHostBodies* bodies, double* max) {
  for (;;) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    // A failed call, a zero count and a null body all end the enumeration, and whatever maximum
    // was found so far stands.
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) return;
    IHostBody* solid = Query<IHostBody>(body, IID_IHostBody);
    body->Release();
    std::vector<IModelFace*> faces;
    if (solid != nullptr) solid->GetFaces(&faces);
    ReleaseIf(solid);
    for (IModelFace*& face : faces) {
      std::wstring uuid;
      double index = 0.0;
      // Kind 0 must be passed here, because kind 1 would delete the attribute instead of reading
      // it. The maximum only rises: starting from 0.0, indexes 3, 7 and 5 leave 7, and a negative
      // index leaves no trace.
      if (CComponent::GetAttributeUuid(face, uuid, &index, 0) != 0 && index > *max) *max = index;
      ReleaseIf(face);
    }
  }
}

// Called by TraverseComponents for GetMaxAttributeIndex, with context pointing at the running
// maximum, a double. It returns 0 on each path, so a component that is skipped or unreadable looks
// the same to the traversal as one that was read.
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

// Kind 0 reads the attribute into uuid and, if index is not null, into index. Kind 1 deletes the
// attribute and leaves both outputs alone. The result is 0 when the kind is out of range, the
// entity has no such attribute, or the read or delete fails.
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
    // VARIANT_TRUE is -1, so a successful delete returns -1 while a successful read returns 1.
    // Callers must therefore test for nonzero, not for 1.
    if (SUCCEEDED(instance->Delete(0, &removed))) result = static_cast<int16_t>(removed);
  } else {
    result = ReadUuid(instance, uuid) && (index == nullptr || ReadIndex(instance, index)) ? 1 : 0;
  }
  instance->Release();
  return result;
}

// Puts a new attribute of the given kind on the entity and fills in its two parameters. The uuid
// is used twice, as the instance's name and as its "Uuid" value. Returns 1 only when the instance
// was created and both values were accepted.
int CComponent::CreateReferenceAttribute(IUnknown* entity, const std::wstring& uuid, double index, int kind) {
  CDoc* doc = m_ownerDoc;
  IHostModelDoc* model = doc != nullptr ? doc->GetModelDoc() : nullptr;
  if (model == nullptr) return 0;
  // Marks the document as being changed from here until the call is over. The catch below turns a
  // standard exception into result 0, so that control still reaches the line that clears the mark.
  doc->m_attributesUpdating = 1;
  int result = 0;
  try {
    // The kind is checked before it is used as an array index; any other kind gives a null
    // definition and result 0.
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

// Walks the component tree when the configuration has a root component, and otherwise reads the
// bodies of the document itself as a part. A result of 0.0 can mean no owner document, no
// attributes, or none above zero.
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

namespace {

// Each face of a body (one reference each, in the body's order).
std::vector<IHostModelerFace*> FacesOf(IUnknown* body) {
  std::vector<IHostModelerFace*> faces;
  IHostModelerBody* modeler = Query<IHostModelerBody>(body, IID_IHostModelerBody);
  IHostFaceEnum* list = nullptr;
  if (modeler != nullptr && SUCCEEDED(modeler->EnumFaces(&list)) && list != nullptr) {
    for (;;) {
      IHostModelerFace* face = nullptr;
      ULONG got = 0;
      // The faces collected before the enumeration stops are kept, so a failure midway gives a
      // shorter list and not an empty one.
      if (FAILED(list->Next(1, &face, &got)) || got == 0 || face == nullptr) break;
      faces.push_back(face);
    }
    list->Release();
  }
  ReleaseIf(modeler);
  return faces;
}

// The entity of a modeler face: the model's face entity that has the same
// shape, asked through the owner body's face list.
IUnknown* EntityOfFace(IUnknown* body, size_t position) {
  IHostBody* solid = Query<IHostBody>(body, IID_IHostBody);
  std::vector<IModelFace*> faces;
  if (solid != nullptr) solid->GetFaces(&faces);
  ReleaseIf(solid);
  // The match is by position alone, so the modeler's face order and this list's order must agree.
  // A position past the end gives null, which makes PrepareModelAttributes stop. The query takes
  // its own reference, so the whole list can be released afterwards.
  IUnknown* entity = position < faces.size() ? Query<IUnknown>(faces[position], IID_IHostEntity) : nullptr;
  for (IModelFace*& face : faces) ReleaseIf(face);
  return entity;
}

}  // namespace

// Renews the kind-1 attributes: each face loses its old one and gets a new one only if it meets
// the boundary bodies. Returns 1 after the full pass, and 0 if the bodies cannot be collected or a
// face has no entity.
int CComponent::PrepareModelAttributes() {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return 0;
  StartProgress();
  SetProgressText(L"Processing...", 0);
  CIndexList bodies, owners;
  CHostBodyList boundary, conditions;
  // The common failure exit releases all four lists, filled or not, and gives the 0 to return.
  auto fail = [&]() {
    SetProgressState(IsCancelled() == 0 ? 1 : 0);
    bodies.ReleaseAllInterfaces();
    owners.ReleaseAllInterfaces();
    CTess::ReleaseList(&boundary);
    CTess::ReleaseList(&conditions);
    return 0;
  };
  if (CollectModelBodies(nullptr, bodies, owners, 0) == 0) return fail();
  double domain[6] = {};
  doc->GetDomainBox(domain);
  if (m_tess.GetFluidBodies(&boundary, 0, nullptr) == 0) return fail();
  // The boundary list is narrowed step by step: turned into face objects, clipped to the domain
  // box, reduced by the condition faces and trimmed for 2D. The face test in the loop uses what
  // remains, so these steps must be finished before it starts.
  ReplaceBodiesByFaceObjects(&boundary);
  m_tess.ClipBodiesToBox(&boundary, domain, domain, 0);
  CollectConditionFaces(&conditions);
  m_tess.SubtractBodies(&boundary, &conditions);
  TrimBodiesFor2D(&boundary);
  int32_t total = 0, removed = 0, created = 0;
  // Entry i of one list belongs with entry i of the other; the copies allow access by index. The
  // interfaces stay owned by bodies and owners, which are released after the loop.
  std::vector<intptr_t> bodyList(bodies.begin(), bodies.end()), ownerList(owners.begin(), owners.end());
  const int32_t n = static_cast<int32_t>(bodyList.size());
  for (int32_t i = 0; i < n; ++i) {
    auto* body = reinterpret_cast<IUnknown*>(bodyList[static_cast<size_t>(i)]);
    auto* owner = reinterpret_cast<IHostComponent*>(ownerList[static_cast<size_t>(i)]);
    std::vector<IHostModelerFace*> faces = FacesOf(body);
    const size_t m = faces.size();
    for (size_t j = 0; j < m; ++j) {
      // Each body gets an equal share of the bar, whatever its face count. With n = 4, i = 1, j =
      // 5 and m = 10 this is 100 * (0.5 + 1) / 4 = 37.5, shown as 37.
      SetProgressPos(static_cast<int32_t>(100.0 * (static_cast<double>(j) / static_cast<double>(m) + i) / n));
      ++total;
      IUnknown* entity = EntityOfFace(body, j);
      if (entity == nullptr) {
        for (IHostModelerFace*& face : faces) ReleaseIf(face);
        return fail();
      }
      std::wstring unused;
      // Kind 1 makes this call a delete. It runs before the intersection test, so a face that no
      // longer meets the boundary ends up without an attribute. After a cancel, neither the delete
      // nor the creation below runs.
      if (IsCancelled() == 0 && GetAttributeUuid(entity, unused, nullptr, 1) != 0) ++removed;
      IHostModelerBody* sheet = nullptr;
      if (IsCancelled() == 0 && SUCCEEDED(faces[j]->CreateSheetBody(&sheet)) && sheet != nullptr) {
        double transform[16] = {};
        int16_t moved = 0;
        // The sheet is made from the body's own face, so the owner's transform is applied before
        // it is compared with the boundary. Without an owner it is tested where it is.
        if (owner != nullptr && SUCCEEDED(owner->GetTransform(transform))) sheet->ApplyTransform(transform, &moved);
        std::wstring uuid;
        if (m_tess.IntersectsAny(&boundary, &sheet) != 0 && CreateUuid(uuid) != 0 &&
            CreateReferenceAttribute(entity, uuid, 0.0, 1) != 0)
          ++created;
      }
      ReleaseIf(sheet);
      entity->Release();
      ReleaseIf(faces[j]);
    }
  }
  bodies.ReleaseAllInterfaces();
  owners.ReleaseAllInterfaces();
  CTess::ReleaseList(&boundary);
  CTess::ReleaseList(&conditions);
  SetProgressState(IsCancelled() == 0 ? 1 : 0);
  // The fixed text takes 69 characters and three 32-bit numbers at most 33 more, so 160 is enough.
  wchar_t text[160];
  std::swprintf(text, 160, L"Total faces processed: %d\nOld attributes removed: %d\nAttributes created: %d", total,
                removed, created);
  MessageBoxW(nullptr, text, PrjName(), MB_OK);
  return 1;
}
