// Finding host entities again from the texts the references keep, and the
// display names of faces, bodies and features.
#include <cmath>
#include <cwctype>
#include <exception>
#include <vector>

#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/HostTraversal.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;
using qv::post::host::SameTextNoCase;

// Takes over the text: it is freed here, so the caller must not use or free it afterwards. A null
// text is harmless to SysFreeString.
std::wstring TakeText(BSTR text) {
  std::wstring out = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return out;
}

std::wstring FeatureName(IHostFeature* feature) {
  BSTR name = nullptr;
  return feature != nullptr && SUCCEEDED(feature->GetName(&name)) ? TakeText(name) : std::wstring();
}

// The name of the component that holds `entity`; empty in a part or when
// the host does not tell.
std::wstring ComponentNameOf(IUnknown* object) {
  // The chain stops at the first step that fails. The pointers start as null, so the releases
  // below suit each outcome.
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  IHostComponent* component = nullptr;
  std::wstring name;
  BSTR text = nullptr;
  if (entity != nullptr && SUCCEEDED(entity->GetComponent(&component)) && component != nullptr &&
      SUCCEEDED(component->GetName(&text)))
    name = TakeText(text);
  ReleaseIf(component);
  ReleaseIf(entity);
  return name;
}

// What the feature walk hands to its visitor through the untyped context: the name sought and the
// place for the match.
struct SNameMatch {
  std::wstring name;
  IUnknown** out;
};

// Answers 0 to go on and 1 at a match, which GetEntityByName tests to see whether the walk found
// something. Upper and lower case count as equal.
int NameMatchVisitor(IHostComponent*, IHostFeature* feature, void* context) {
  auto* match = static_cast<SNameMatch*>(context);
  if (!SameTextNoCase(FeatureName(feature), match->name)) return 0;
  // The match is used after the walk is over, so it needs a reference of its own, which passes to
  // the caller.
  feature->AddRef();
  *match->out = feature;
  return 1;
}

// The caller owns the returned pointer and has to release it; the one fetched first is given up as
// soon as the query is done.
IHostModelDocExtension* ExtensionOf(IHostModelDoc* model) {
  IUnknown* extension = nullptr;
  if (model == nullptr || FAILED(model->GetExtension(&extension)) || extension == nullptr) return nullptr;
  IHostModelDocExtension* out = Query<IHostModelDocExtension>(extension, IID_IHostModelDocExtension);
  extension->Release();
  return out;
}

// Cuts at the last dot only: "Pump.v2.part" gives "Pump.v2". A title without an extension loses
// its tail too if it has a dot, so "Pump v1.2" gives "Pump v1".
std::wstring ModelTitle(IHostModelDoc* model) {
  BSTR title = nullptr;
  std::wstring text = model != nullptr && SUCCEEDED(model->GetTitle(&title)) ? TakeText(title) : std::wstring();
  const size_t dot = text.rfind(L'.');
  return dot == std::wstring::npos ? text : text.substr(0, dot);
}

std::wstring BodyName(IUnknown* body) {
  std::wstring name;
  if (IHostBody* solid = Query<IHostBody>(body, IID_IHostBody)) {
    solid->GetName(&name);
    solid->Release();
  }
  return name;
}

}  // namespace

// The host's own lookup by name goes first, and the feature tree is searched only when that gives
// nothing. On 1 the caller owns one reference to the entity.
int CComponent::GetEntityByName(IUnknown** out, const std::wstring& name) {
  if (out == nullptr) return 0;
  *out = nullptr;
  try {
    IHostModelDoc* model = m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr;
    if (model == nullptr) return 0;
    if (IHostModelDocExtension* extension = ExtensionOf(model)) {
      const qv::Bstr text(name);
      // Put back to null on failure, because the test for null below decides whether the tree is
      // searched.
      if (FAILED(extension->GetItemByName(text.get(), out))) *out = nullptr;
      extension->Release();
    }
    if (*out == nullptr) {
      SNameMatch match{name, out};
      IHostComponent* root = nullptr;
      IHostConfiguration* configuration = m_ownerDoc->GetConfiguration();
      if (configuration != nullptr && configuration->GetRootComponent(&root) == S_OK && root != nullptr) {
        // The components are walked only when the model's own features had no match. A second
        // match would overwrite the first pointer and lose its reference.
        if (TraverseFeatures(model, &NameMatchVisitor, &match) != 1)
          TraverseComponentFeatures(root, &NameMatchVisitor, &match);
        root->Release();
      } else {
        TraverseFeatures(model, &NameMatchVisitor, &match);
      }
    }
    return *out != nullptr ? 1 : 0;
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::GetEntityByName\n");
    return 0;
  }
}

// The text names a feature whose definition must be an attribute, and the entity is the one that
// attribute is attached to. If a link of this chain fails, the answer is 0. The caller may pass
// null for the name, and owns the entity on 1.
int CComponent::BindReferenceById(const std::wstring& id, IUnknown** entity, std::wstring* name) {
  if (entity == nullptr) return 0;
  *entity = nullptr;
  IUnknown* item = nullptr;
  if (GetEntityByName(&item, id) == 0 || item == nullptr) return 0;
  IHostFeature* feature = Query<IHostFeature>(item, IID_IHostFeature);
  item->Release();
  IUnknown* specific = nullptr;
  if (feature == nullptr || FAILED(feature->GetDefinition(&specific))) specific = nullptr;
  ReleaseIf(feature);
  IHostAttribute* instance = Query<IHostAttribute>(specific, IID_IHostAttribute);
  ReleaseIf(specific);
  if (instance == nullptr) return 0;
  if (FAILED(instance->GetEntity(entity))) *entity = nullptr;
  instance->Release();
  if (*entity == nullptr) return 0;
  if (name != nullptr) {
    // A face gets only the bracketed suffix here, while FaceReferenceName adds the text and number
    // in front. An entity that is neither face nor feature leaves the name as it was.
    if (IHostFace* face = Query<IHostFace>(*entity, IID_IHostFace)) {
      *name = GetFaceReferenceSuffix(face);
      face->Release();
    } else if (IHostFeature* named = Query<IHostFeature>(*entity, IID_IHostFeature)) {
      *name = GetFeatureReferenceName(named);
      named->Release();
    }
  }
  return 1;
}

// For a feature Boss1 the result is " <Boss1>" in a part and " <Valve-1@Boss1>" in an assembly's
// component Valve-1. The leading space is part of it, and a face whose feature cannot be had still
// gives the brackets.
std::wstring CComponent::GetFaceReferenceSuffix(IUnknown* object) {
  IHostFace* face = Query<IHostFace>(object, IID_IHostFace);
  IHostFeature* feature = nullptr;
  if (face != nullptr && FAILED(face->GetFeature(&feature))) feature = nullptr;
  const std::wstring featureName = FeatureName(feature);
  ReleaseIf(feature);
  ReleaseIf(face);
  const bool assembly = m_ownerDoc != nullptr && m_ownerDoc->IsAssembly();
  const std::wstring component = assembly ? ComponentNameOf(object) : std::wstring();
  return L" <" + (component.empty() ? std::wstring() : component + L"@") + featureName + L">";
}

// The number in the name is the body's place in the part's enumeration, counted from 1; 0 means it
// was not found. The second body of Pump gives the results text followed by "<2> <Pump>".
std::wstring CComponent::GetBodyReferenceName(IUnknown* body, int32_t* position) {
  int32_t found = 0;
  IHostModelDoc* model = m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr;
  const std::wstring partName = ModelTitle(model);
  IHostPartDoc* part = Query<IHostPartDoc>(model, IID_IHostPartDoc);
  IEnumHostBodies* bodies = nullptr;
  if (part != nullptr && SUCCEEDED(part->EnumBodies(0, 0, &bodies)) && bodies != nullptr) {
    // The stand-in hands out a new object per enumeration: a body is the
    // same one when it is the same pointer or has the same name.
    const std::wstring name = BodyName(body);
    for (int32_t k = 1;; ++k) {
      IUnknown* next = nullptr;
      ULONG fetched = 0;
      if (FAILED(bodies->Next(1, &next, &fetched)) || fetched == 0 || next == nullptr) break;
      // The first match is kept. Names are compared only when the sought body has one, since
      // otherwise two nameless bodies would pass for the same.
      if (found == 0 && (next == body || (!name.empty() && BodyName(next) == name))) found = k;
      next->Release();
    }
    bodies->Release();
  }
  ReleaseIf(part);
  if (position != nullptr) *position = found;
  const bool assembly = m_ownerDoc != nullptr && m_ownerDoc->IsAssembly();
  const std::wstring component = assembly ? ComponentNameOf(body) : std::wstring();
  const std::wstring suffix = L" <" + (component.empty() ? std::wstring() : component + L"@") + partName + L">";
  return theApp.resultsText + L"<" + std::to_wstring(found) + L">" + suffix;
}

// In a part the feature's name stands alone; in an assembly "@" and the component's selection name
// follow it. An empty result means the host gave no name.
std::wstring CComponent::GetFeatureReferenceName(IUnknown* object) {
  IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature);
  BSTR text = nullptr;
  const bool named = feature != nullptr && SUCCEEDED(feature->GetName(&text));
  ReleaseIf(feature);
  if (!named) return std::wstring();
  const std::wstring name = TakeText(text);
  const std::wstring component =
      m_ownerDoc != nullptr && m_ownerDoc->IsAssembly() ? ComponentNameOf(object) : std::wstring();
  if (component.empty()) return name;
  return name + L"@" + GetComponentSelectionName(m_ownerDoc->GetModelDoc(), component);
}

// Succeeds only with both pointers, and the caller then owns a reference to each. When the body
// cannot be had, the face's reference is given back, so neither output may be used after 0.
int CComponent::GetFaceAndBody(IUnknown* object, IHostFace** face, IUnknown** body) {
  if (face == nullptr || body == nullptr) return 0;
  *face = Query<IHostFace>(object, IID_IHostFace);
  *body = nullptr;
  if (*face != nullptr && SUCCEEDED((*face)->GetBody(body)) && *body != nullptr) return 1;
  *body = nullptr;
  ReleaseIf(*face);
  return 0;
}

int CComponent::GetFaceBoxPoint(IUnknown* object, double point[3], double box[6]) {
  IHostFace* face = Query<IHostFace>(object, IID_IHostFace);
  if (face == nullptr) return 0;
  double answer[5] = {};
  // The corner of the box with the smallest coordinates is the start, and the host answers with
  // the face's point closest to it. Only the first three of the five values are used.
  const bool ok = SUCCEEDED(face->GetBox(box)) && SUCCEEDED(face->GetClosestPoint(box[0], box[1], box[2], answer));
  face->Release();
  if (!ok) return 0;
  point[0] = answer[0], point[1] = answer[1], point[2] = answer[2];
  return 1;
}

// The offset is measured in box diagonals, so it does not depend on the face's size. For a box
// from (0, 0, 0) to (3, 4, 0) the centre is (1.5, 2, 0) and the diagonal 5; the point (0, 0, 0)
// then gives (-0.3, -0.4, 0).
int CComponent::GetFaceBoxOffset(IUnknown* face, double centre[3], double offset[3]) {
  double point[3], box[6];
  if (GetFaceBoxPoint(face, point, box) == 0) return 0;
  double squared = 0.0;
  for (int i = 0; i < 3; ++i) {
    centre[i] = 0.5 * (box[i] + box[i + 3]);
    squared += (box[i + 3] - box[i]) * (box[i + 3] - box[i]);
  }
  const double diagonal = std::sqrt(squared);
  // Written as a negated comparison so that a diagonal that is not a number is refused along with
  // zero, before the division.
  if (!(diagonal > 0.0)) return 0;
  for (int i = 0; i < 3; ++i) offset[i] = (point[i] - centre[i]) / diagonal;
  return 1;
}

// One more than the larger of the model's highest index and the plot's highest number. A model
// maximum of 4 and plot numbers 2 and 7 give 5 and 8, so the answer is 8. A null plot counts as
// holding no numbers.
double CComponent::NextFreeFaceIndex(const CQVPostRefPlot* plot) {
  const double model = GetMaxAttributeIndex() + 1.0;
  int32_t largest = 0;
  for (int32_t k = 0; plot != nullptr && k < plot->references.GetSize(); ++k)
    if (plot->references[k]->number > largest) largest = plot->references[k]->number;
  const double inPlot = static_cast<double>(largest) + 1.0;
  return model > inPlot ? model : inPlot;
}

// The index arrives as a double and is cut to a whole number, so 8.0 shows as "<8>", followed by
// the face's suffix.
std::wstring CComponent::FaceReferenceName(IUnknown* face, double index) {
  return theApp.referenceText + L"<" + std::to_wstring(static_cast<int32_t>(std::trunc(index))) + L">" +
         GetFaceReferenceSuffix(face);
}

namespace {

// The transform of the component that holds `entity`; false in a part or
// when the host does not tell.
bool ComponentTransform(IUnknown* object, double transform[16]) {
  // The matrix may be used only when the answer is true; both callers test it before moving a
  // sheet.
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  IHostComponent* component = nullptr;
  const bool read = entity != nullptr && SUCCEEDED(entity->GetComponent(&component)) && component != nullptr &&
                    SUCCEEDED(component->GetTransform(transform));
  ReleaseIf(component);
  ReleaseIf(entity);
  return read;
}

}  // namespace

// Each output list is optional. What goes into a list carries one reference that the caller must
// release, and what has no list is released here.
int CComponent::GetAssemblyFaceEntities(IUnknown* entity, CHostEntityList* entities, CHostFaceList* faces,
                                        CHostBodyList* bodies) {
  IHostFace* face = Query<IHostFace>(entity, IID_IHostFace);
  IHostModelerBody* sheet = nullptr;
  if (face == nullptr || FAILED(face->CreateSheetBody(&sheet)) || sheet == nullptr) {
    ReleaseIf(face);
    return 0;
  }
  IHostModelerFace* modelerFace = nullptr;
  double transform[16] = {};
  if (m_ownerDoc != nullptr && m_ownerDoc->IsAssembly() && ComponentTransform(entity, transform)) {
    int16_t moved = 0;
    sheet->ApplyTransform(transform, &moved);
    // The face is taken from the sheet after the move, so that it lies where the moved sheet lies.
    // Without a transform the modeler face of the entity itself serves.
    if (FAILED(sheet->GetFirstFace(&modelerFace))) modelerFace = nullptr;
  } else if (FAILED(face->GetModelerFace(&modelerFace))) {
    modelerFace = nullptr;
  }
  face->Release();
  entity->AddRef();
  if (entities != nullptr) entities->push_back(entity);
  else entity->Release();
  // A missing modeler face does not fail the call, so the face list can end up shorter than the
  // list of entities.
  if (faces != nullptr && modelerFace != nullptr) faces->push_back(modelerFace);
  else ReleaseIf(modelerFace);
  if (bodies != nullptr) bodies->push_back(sheet);
  else sheet->Release();
  return 1;
}

int CComponent::GetReferenceFaceBodies(IUnknown* entity, CHostBodyList* bodies) {
  if (bodies == nullptr) return 0;
  // Success is judged by growth, so bodies already in the caller's list do not count as found.
  const size_t before = bodies->size();
  CHostEntityList entities;
  CHostFaceList faces;
  GetAssemblyFaceEntities(entity, &entities, &faces, bodies);
  // The entities and faces were gathered only because the shared routine supplies them; their
  // references are dropped here and the sheets stay with the caller.
  for (IUnknown* e : entities) e->Release();
  for (IHostModelerFace* f : faces) f->Release();
  return bodies->size() > before ? 1 : 0;
}

// On 1 the caller owns the new sheet, and the first face as well if it asked for one. In an
// assembly the sheet is moved by the component's transform before it is handed over.
int CComponent::GetReferenceBody(IUnknown* entity, IHostModelerBody** body, IUnknown** firstFace) {
  if (body == nullptr) return 0;
  *body = nullptr;
  if (firstFace != nullptr) *firstFace = nullptr;
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  IHostFace* face = Query<IHostFace>(entity, IID_IHostFace);
  ReleaseIf(feature);
  // A feature of the stand-in gives its faces as face entities; a face
  // entity is its own first face.
  if (face == nullptr) return 0;
  if (FAILED(face->CreateSheetBody(body))) *body = nullptr;
  if (*body != nullptr && firstFace != nullptr) *firstFace = Query<IUnknown>(face, IID_IHostEntity);
  double transform[16] = {};
  if (*body != nullptr && m_ownerDoc != nullptr && m_ownerDoc->IsAssembly() && ComponentTransform(entity, transform)) {
    int16_t moved = 0;
    (*body)->ApplyTransform(transform, &moved);
  }
  face->Release();
  return *body != nullptr ? 1 : 0;
}

// The answer is 1 even when nothing was appended; only the length of the list shows whether the
// face gave a sheet.
int CComponent::AppendFaceObject(IUnknown* face, CHostBodyList* bodies) {
  IHostFace* host = Query<IHostFace>(face, IID_IHostFace);
  IHostModelerBody* sheet = nullptr;
  if (host != nullptr && SUCCEEDED(host->CreateSheetBody(&sheet)) && sheet != nullptr && bodies != nullptr)
    bodies->push_back(sheet);
  else
    ReleaseIf(sheet);
  ReleaseIf(host);
  return 1;
}

// A zero in continues starts a new sequence at that point. Five points with 1, 1, 1, 0, 1 go out
// as points 0 to 2 and points 3 to 4. The first entry is never read, because the first point opens
// a sequence anyway.
int CComponent::SendPointSequences(int32_t count, const float* points, const uint8_t* continues) {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return 0;
  // The mark stands while the points are sent, and each return after this line has to clear it
  // first.
  doc->m_attributesUpdating = 1;
  IHostModelDocExtension* extension = ExtensionOf(doc->GetModelDoc());
  if (extension == nullptr) {
    doc->m_attributesUpdating = 0;
    return 0;
  }
  bool start = true;
  for (int32_t i = 0; i < count && points != nullptr && continues != nullptr; ++i) {
    if (start) extension->OpenPointSequence();
    start = false;
    int16_t answer = 0;
    extension->AddPointToSequence(points[3 * i], points[3 * i + 1], points[3 * i + 2], &answer);
    // The test for the last point comes first, which keeps the look at the next entry inside the
    // array.
    if (i == count - 1 || continues[i + 1] == 0) {
      extension->ClosePointSequence(&answer);
      start = true;
    }
  }
  extension->Release();
  doc->m_attributesUpdating = 0;
  return 1;
}
