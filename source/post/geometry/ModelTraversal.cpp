// The walks over the host model: its bodies with their owner components,
// their copies, the transparency of everything in it, the fillets the
// simplify-model dialog lists, and the bodies the display draws with
// their face records. An assembly is walked component by component with
// the host model traversal.
#include "post/geometry/ModelTraversal.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/HostTraversal.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::ReleaseIf;

// Document type codes as GetType reports them. CollectModelBodies reads the bodies of a part
// directly and goes down into an assembly. Another type is passed over.
constexpr LONG kPartDocument = 1;
constexpr LONG kAssemblyDocument = 2;
constexpr LONG kSolidBodies = 0;
constexpr LONG kAllBodies = 0;

// True when the project leaves the named component or body out.
bool IsExcluded(CDoc* doc, const std::wstring& name) {
  // Without a document or project, or when the question fails, the answer is false, so a name is
  // left out just when the project clearly says so.
  IQVProject* project = doc != nullptr ? doc->GetProjectInterface() : nullptr;
  if (project == nullptr) return false;
  qv::Bstr text(name);
  int16_t excluded = 0;
  return SUCCEEDED(project->IsExcluded(text.get(), &excluded)) && excluded != 0;
}

// An empty name stands for a null body, an object without IHostBody or a host that gives no name.
// Callers still pass it to IsExcluded.
std::wstring BodyName(IUnknown* body) {
  std::wstring name;
  IHostBody* named = nullptr;
  if (body != nullptr && SUCCEEDED(body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&named))) &&
      named != nullptr) {
    named->GetName(&name);
    named->Release();
  }
  return name;
}

std::wstring ComponentName(IHostComponent* component) {
  BSTR name = nullptr;
  if (component == nullptr || FAILED(component->GetName(&name))) return {};
  // The text is copied before the BSTR is freed, since GetName hands the string over to the
  // caller.
  std::wstring text = qv::bstr_to_wstring(name);
  SysFreeString(name);
  return text;
}

// Every body of an enumeration in order; each one reference for `visit`,
// which keeps or releases it.
template <class Visit>
void ForEachBody(IEnumHostBodies* bodies, Visit visit) {
  // Bodies are fetched one at a time, and the walk ends at a failure, a zero count or a null body.
  // Callers are not told which of these ended it, so a host error looks like the end of the list.
  // The enumeration is left at its end and remains the caller's to release.
  for (;;) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) return;
    visit(body);
  }
}

// Appends the bodies that pass the exclusion test, each with the owner
// (one reference per entry; null in a part); releases the others.
void TakeBodies(CDoc* doc, IEnumHostBodies* enumeration, IHostComponent* owner, CIndexList& bodies,
                CIndexList& owners, int32_t exclude) {
  ForEachBody(enumeration, [&](IUnknown* body) {
    // With exclude at 0 the project is not asked at all and the body is kept whatever its name.
    if (exclude != 0 && IsExcluded(doc, BodyName(body))) {
      body->Release();
      return;
    }
    // The enumerator's reference moves into the list here, so there is no Release on this path.
    bodies.AddTailPointer(body);
    IHostComponent* ownerRef = nullptr;
    if (owner != nullptr) owner->QueryInterface(IID_IHostComponent, reinterpret_cast<void**>(&ownerRef));
    // Both lists grow together, with a null owner appended for a part, so that entry k of `owners`
    // belongs to entry k of `bodies`. An append to one list without the other would shift the
    // later pairs.
    owners.AddTailPointer(ownerRef);
  });
}

// The children of a component (one reference each); false when the host
// cannot give them.
bool Children(IHostComponent* component, std::vector<IHostComponent*>* children) {
  LONG count = 0;
  // The test is against S_OK and not FAILED, so a success code such as S_FALSE also counts as no
  // answer. A count of 0 is a valid answer and gives an empty list with true.
  if (component->GetChildCount(&count) != S_OK || count < 0) return false;
  // The slots start as null so that the clean-up below can tell filled ones from unfilled ones
  // after GetChildren gives up part way.
  children->assign(static_cast<size_t>(count), nullptr);
  if (count > 0 && component->GetChildren(count, children->data()) != S_OK) {
    for (IHostComponent* child : *children) ReleaseIf(child);
    children->clear();
    return false;
  }
  return true;
}

// Element 7 of an entity's material values set to t (when they can be read).
void SetTransparency(IUnknown* entity, double t) {
  IHostMaterialValues* look = nullptr;
  if (entity == nullptr ||
      FAILED(entity->QueryInterface(IID_IHostMaterialValues, reinterpret_cast<void**>(&look))) || look == nullptr)
    return;
  std::vector<double> values;
  // The whole array is read, one element replaced and everything written back, which leaves the
  // other material values as they were. An array too short to hold the element is not written.
  if (SUCCEEDED(look->GetMaterialValues(&values)) && values.size() > kMaterialTransparency) {
    values[kMaterialTransparency] = t;
    look->SetMaterialValues(values);
  }
  look->Release();
}

// The result carries a reference that the caller releases. The model passed in stays with its
// owner.
IHostPartDoc* PartOf(IHostModelDoc* model) {
  IHostPartDoc* part = nullptr;
  if (model == nullptr || FAILED(model->QueryInterface(IID_IHostPartDoc, reinterpret_cast<void**>(&part))))
    return nullptr;
  return part;
}

// Null means there is no component tree to walk, and the callers then treat the document as a
// single part. A root that is returned carries a reference for the caller to release, while the
// configuration is not released here.
IHostComponent* RootComponent(CDoc* doc) {
  IHostConfiguration* configuration = doc != nullptr ? doc->GetConfiguration() : nullptr;
  IHostComponent* root = nullptr;
  if (configuration == nullptr || configuration->GetRootComponent(&root) != S_OK) return nullptr;
  return root;
}

// A component whose bodies take part: its state false, a part document,
// its name not excluded, and its transform (cleared first) read.
bool UsablePartComponent(CDoc* doc, IHostComponent* component, double transform[16]) {
  VARIANT_BOOL suppressed = VARIANT_TRUE;
  if (FAILED(component->GetSuppressed(&suppressed)) || suppressed != VARIANT_FALSE) return false;
  IHostModelDoc* model = nullptr;
  if (FAILED(component->GetModelDoc(&model)) || model == nullptr) return false;
  LONG type = 0;
  // The type is read into a flag first so that the model can be released on one path, whatever the
  // outcome.
  const bool part = SUCCEEDED(model->GetType(&type)) && type == kPartDocument;
  model->Release();
  if (!part || IsExcluded(doc, ComponentName(component))) return false;
  std::fill(transform, transform + 16, 0.0);
  return SUCCEEDED(component->GetTransform(transform));
}

// Passed through the walk's void pointer. It lives on the stack of GetModelBodyCopies, which is
// enough because the walk ends before that method returns.
struct SBodyCopyWalk {
  CDoc* doc;
  CHostBodyList* bodies;
};

int CopyComponentBodiesVisitor(IHostComponent* component, void* context) {
  auto* walk = static_cast<SBodyCopyWalk*>(context);
  double transform[16];
  IEnumHostBodies* enumeration = nullptr;
  // The order of this condition matters: the transform is read and the component accepted before
  // its bodies are enumerated. Answering 0 for an unusable component skips it and lets the walk go
  // on to the others.
  if (!UsablePartComponent(walk->doc, component, transform) || FAILED(component->EnumBodies(0, &enumeration)) ||
      enumeration == nullptr)
    return 0;
  ForEachBody(enumeration, [&](IUnknown* body) {
    IHostModelerBody* modeler = nullptr;
    if (!IsExcluded(walk->doc, BodyName(body)) &&
        SUCCEEDED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modeler))) &&
        modeler != nullptr) {
      IHostModelerBody* copy = nullptr;
      int16_t moved = 0;
      if (SUCCEEDED(modeler->Copy(&copy)) && copy != nullptr) {
        // The transform is applied to the copy, so the body held by the host is not moved. Bodies
        // of several components thereby end up in one common space.
        copy->ApplyTransform(transform, &moved);
        // The list takes over the reference from Copy; the original interface and the enumerated
        // body are both released below.
        walk->bodies->push_back(copy);
      }
      modeler->Release();
    }
    body->Release();
  });
  enumeration->Release();
  return 0;
}

// Adapts the typed visitor to the void pointer signature of the component walk. The context must
// be the address of a double.
int TransparencyVisitor(IHostComponent* component, void* context) {
  return SetComponentTransparencyVisitor(component, static_cast<const double*>(context));
}

int FilletVisitor(IHostComponent* component, IHostFeature* feature, void* context) {
  return CollectFilletVisitor(component, feature, static_cast<SFilletWalkContext*>(context));
}

// The text of a feature's name (empty when the host gives none).
std::wstring FeatureName(IHostFeature* feature) {
  BSTR name = nullptr;
  std::wstring text;
  if (SUCCEEDED(feature->GetName(&name))) text = qv::bstr_to_wstring(name);
  // Runs after a failure as well: SysFreeString accepts a null pointer.
  SysFreeString(name);
  return text;
}

// The name of every reference plane: inside a component the name, "@"
// and the component's selection name, as the host selects it.
int ReferencePlaneVisitor(IHostComponent* component, IHostFeature* feature, void* context) {
  auto* walk = static_cast<SPlaneWalkContext*>(context);
  BSTR typeName = nullptr;
  // The type name is compared exactly, with case. The && chain keeps a null feature from being
  // used and a failed read from being compared.
  const bool plane = feature != nullptr && SUCCEEDED(feature->GetTypeName(&typeName)) &&
                     qv::bstr_to_wstring(typeName) == L"RefPlane";
  SysFreeString(typeName);
  if (!plane) return 0;
  std::wstring name = FeatureName(feature);
  // For example, plane "Plane1" in a component whose display name is "Arm-1" is listed as
  // "Plane1@Arm-1". With no component it stays "Plane1".
  if (component != nullptr && walk->doc != nullptr) name += L"@" + walk->doc->GetModelDisplayName(ComponentName(component));
  walk->names->push_back(std::move(name));
  return 0;
}

}  // namespace

// Gathers the host's own bodies, without copying or moving them, by recursion over the component
// tree. A null `component` starts at the root, or at the part itself when there is no root. The
// answer is 1 when the walk got through and 0 when the host failed; entries appended before a
// failure remain in the lists, so the caller must release them in both cases.
int CComponent::CollectModelBodies(IHostComponent* component, CIndexList& bodies, CIndexList& owners,
                                   int32_t exclude) {
  try {
    CDoc* doc = m_ownerDoc;
    std::vector<IHostComponent*> children;
    if (component != nullptr) {
      if (!Children(component, &children)) return 0;
    } else {
      IHostComponent* root = RootComponent(doc);
      if (root == nullptr) {
        IHostModelDoc* model = doc != nullptr ? doc->GetModelDoc() : nullptr;
        LONG type = 0;
        // A missing model or a document that is not a part has no bodies to offer here, which
        // counts as success with the lists untouched.
        if (model == nullptr || FAILED(model->GetType(&type)) || type != kPartDocument) return 1;
        IHostPartDoc* part = PartOf(model);
        // PartOf brings a new reference, so the exits below release the part; `model` came from
        // the document and is not released.
        if (part == nullptr) return 0;
        IEnumHostBodies* enumeration = nullptr;
        if (FAILED(part->EnumBodies(kSolidBodies, kAllBodies, &enumeration)) || enumeration == nullptr) {
          part->Release();
          return 0;
        }
        TakeBodies(doc, enumeration, nullptr, bodies, owners, exclude);
        enumeration->Release();
        part->Release();
        return 1;
      }
      const bool listed = Children(root, &children);
      // The root has served its purpose once its children are listed, as they hold references of
      // their own.
      root->Release();
      if (!listed) return 0;
    }
    int result = 1;
    for (IHostComponent* child : children) {
      IHostModelDoc* model = nullptr;
      LONG type = 0;
      // After a failed subassembly `result` is 0 and the remaining children are skipped by this
      // test. The loop still runs to its end, because each child carries a reference that has to
      // be released.
      if (result == 1 && SUCCEEDED(child->GetModelDoc(&model)) && model != nullptr &&
          SUCCEEDED(model->GetType(&type))) {
        if (type == kPartDocument) {
          VARIANT_BOOL suppressed = VARIANT_FALSE;
          child->GetSuppressed(&suppressed);
          // The name test is made for part components. A subassembly is entered without it, and
          // its parts are tested one by one in the recursion.
          const bool excluded = exclude != 0 && IsExcluded(doc, ComponentName(child));
          IEnumHostBodies* enumeration = nullptr;
          if (suppressed == VARIANT_FALSE && !excluded && SUCCEEDED(child->EnumBodies(kSolidBodies, &enumeration)) &&
              enumeration != nullptr) {
            // The owner recorded is the part component itself and not the subassembly above it.
            TakeBodies(doc, enumeration, child, bodies, owners, exclude);
            enumeration->Release();
          }
        } else if (type == kAssemblyDocument) {
          // What the subassembly appended stays when it fails part way.
          result = CollectModelBodies(child, bodies, owners, exclude);
        }
      }
      // `model` is still null when the child was skipped or gave no document, hence the release
      // that tolerates null.
      ReleaseIf(model);
      child->Release();
    }
    return result;
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::CollectModelBodies\n");
    return 0;
  }
}

// Fills the list with copies that the caller owns. In an assembly they are moved by their
// component's transform; in a part they stay where they are, as there is no component above them.
// Excluded bodies are left out on both paths.
int CComponent::GetModelBodyCopies(CHostBodyList* bodies) {
  try {
    CDoc* doc = m_ownerDoc;
    if (bodies == nullptr) return 0;
    if (IHostComponent* root = RootComponent(doc)) {
      SBodyCopyWalk walk{doc, bodies};
      // The walk's result is not used: components that could not be read contribute nothing and
      // the method still answers 1.
      TraverseComponents(root, &CopyComponentBodiesVisitor, &walk);
      root->Release();
      // The internal planes follow the model's bodies in the list, on this path and in a part
      // alike, so model bodies keep the leading positions.
      AddInternal2DPlanes(bodies);
      return 1;
    }
    IHostPartDoc* part = PartOf(doc != nullptr ? doc->GetModelDoc() : nullptr);
    if (part == nullptr) return 0;
    IEnumHostBodies* enumeration = nullptr;
    if (FAILED(part->EnumBodies(kSolidBodies, kAllBodies, &enumeration)) || enumeration == nullptr) {
      part->Release();
      return 0;
    }
    ForEachBody(enumeration, [&](IUnknown* body) {
      IHostModelerBody* modeler = nullptr;
      if (!IsExcluded(doc, BodyName(body)) &&
          SUCCEEDED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modeler))) &&
          modeler != nullptr) {
        IHostModelerBody* copy = nullptr;
        // A body that cannot be copied is dropped from the list without failing the whole call.
        if (SUCCEEDED(modeler->Copy(&copy)) && copy != nullptr) bodies->push_back(copy);
        modeler->Release();
      }
      body->Release();
    });
    enumeration->Release();
    part->Release();
    AddInternal2DPlanes(bodies);
    return 1;
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::GetModelBodyCopies\n");
    return 0;
  }
}

void CComponent::SetModelTransparency(double transparency) {
  try {
    if (IHostComponent* root = RootComponent(m_ownerDoc)) {
      // The address of the parameter serves as the context; it stays valid because the walk
      // finishes inside this call.
      TraverseComponents(root, &TransparencyVisitor, &transparency);
      root->Release();
      return;
    }
    IHostPartDoc* part = PartOf(m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr);
    if (part == nullptr) return;
    SetTransparency(part, transparency);
    IEnumHostBodies* enumeration = nullptr;
    const bool listed = SUCCEEDED(part->EnumBodies(kSolidBodies, kAllBodies, &enumeration));
    // The part can go before the bodies are visited, since the enumeration holds its own
    // reference.
    part->Release();
    if (listed && enumeration != nullptr) {
      SetBodyListTransparency(enumeration, transparency);
      enumeration->Release();
    }
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::SetModelTransparency\n");
  }
}

// Runs one visitor over the features of the document and, in an assembly, over those of its
// components too. The model pointer is borrowed from the document and not released, whereas the
// root is.
void CComponent::WalkModelFeatures(FeatureVisitor visitor, void* context) {
  IHostModelDoc* model = m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr;
  if (IHostComponent* root = RootComponent(m_ownerDoc)) {
    // An answer of 1 from the document's own features ends the search, and the component walk is
    // then left out. The visitors in this file answer 0, so they do not stop it themselves.
    if (TraverseFeatures(model, visitor, context) != 1) TraverseComponentFeatures(root, visitor, context);
    root->Release();
  } else {
    TraverseFeatures(model, visitor, context);
  }
}

// Appends to `fillets` without clearing it first. The answer is 1 whether or not something was
// found, so the caller looks at the list.
int CComponent::CollectSmallFillets(CFilletList& fillets, double threshold) {
  SFilletWalkContext context{m_ownerDoc, &fillets, threshold};
  WalkModelFeatures(&FilletVisitor, &context);
  return 1;
}

// `names` must not be null, as the visitor writes to it unchecked. Names are appended in the order
// of the walk.
void CComponent::CollectReferencePlaneNames(std::vector<std::wstring>* names) {
  SPlaneWalkContext context{m_ownerDoc, names};
  WalkModelFeatures(&ReferencePlaneVisitor, &context);
}

namespace {

struct SDisplayWalk {
  CDoc* doc;
  CIndexList* bodies;
  CFaceDisplayRecordList* opaque;
  CFaceDisplayRecordList* transparent;
};

// The shown state of a body: the stand-in's bodies are all shown.
bool IsShown(IUnknown* body) {
  IHostFeature* feature = nullptr;
  if (FAILED(body->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(&feature))) || feature == nullptr)
    return true;
  // A body without the feature interface was accepted above. The preset makes a failed read count
  // as shown as well.
  VARIANT_BOOL hidden = VARIANT_FALSE;
  feature->GetSuppressed(&hidden);
  feature->Release();
  return hidden == VARIANT_FALSE;
}

int CollectDisplayBodiesVisitor(IHostComponent* component, void* context) {
  auto* walk = static_cast<SDisplayWalk*>(context);
  double transform[16];
  IEnumHostBodies* enumeration = nullptr;
  if (!UsablePartComponent(walk->doc, component, transform) || FAILED(component->EnumBodies(0, &enumeration)) ||
      enumeration == nullptr)
    return 0;
  ForEachBody(enumeration, [&](IUnknown* body) {
    IHostModelerBody* modeler = nullptr;
    if (IsShown(body) && !IsExcluded(walk->doc, BodyName(body)) &&
        SUCCEEDED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modeler))) &&
        modeler != nullptr) {
      // The face records are made from the host's own body with its component passed along, while
      // the list below receives a moved copy. The copy is made afterwards and plays no part in the
      // records.
      walk->doc->CreateFaceDisplayRecords(modeler, component, walk->opaque, walk->transparent, 1);
      IHostModelerBody* copy = nullptr;
      int16_t moved = 0;
      if (SUCCEEDED(modeler->Copy(&copy)) && copy != nullptr) {
        copy->ApplyTransform(transform, &moved);
        // The list takes over the copy's reference.
        walk->bodies->AddTailPointer(copy);
      }
      modeler->Release();
    }
    body->Release();
  });
  enumeration->Release();
  return 0;
}

}  // namespace

// Delivers the bodies to draw and their face records, split between the two record lists. In an
// assembly the entries of `bodies` are moved copies; in a part they are the host's own bodies, so
// a caller that changes an entry would change the model there. Either way each entry carries one
// reference for the caller to release.
int CComponent::CollectDisplayBodies(CIndexList& bodies, CFaceDisplayRecordList* opaque,
                                     CFaceDisplayRecordList* transparent) {
  try {
    CDoc* doc = m_ownerDoc;
    if (IHostComponent* root = RootComponent(doc)) {
      SDisplayWalk walk{doc, &bodies, opaque, transparent};
      TraverseComponents(root, &CollectDisplayBodiesVisitor, &walk);
      root->Release();
      return 1;
    }
    IHostPartDoc* part = PartOf(doc != nullptr ? doc->GetModelDoc() : nullptr);
    if (part == nullptr) return 0;
    IEnumHostBodies* enumeration = nullptr;
    const bool listed = SUCCEEDED(part->EnumBodies(kSolidBodies, kAllBodies, &enumeration)) && enumeration != nullptr;
    part->Release();
    if (!listed) return 0;
    ForEachBody(enumeration, [&](IUnknown* body) {
      IHostModelerBody* modeler = nullptr;
      if (!IsExcluded(doc, BodyName(body)) &&
          SUCCEEDED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modeler))) &&
          modeler != nullptr) {
        CreateFaceDisplayRecords(modeler, nullptr, opaque, transparent, 1);
        // The reference from QueryInterface passes to the list, so `modeler` is not released here;
        // the one from the enumeration still is.
        bodies.AddTailPointer(modeler);
      }
      body->Release();
    });
    enumeration->Release();
    return 1;
  } catch (const std::exception&) {
    PostJournal("ERROR in CComponent::CollectDisplayBodies\n");
    return 0;
  }
}

// The values are set on the body first and then on its faces, because a face can carry material
// values of its own. The enumeration is used up but not released, which remains the caller's task.
void SetBodyListTransparency(IEnumHostBodies* bodies, double transparency) {
  if (bodies == nullptr) return;
  ForEachBody(bodies, [&](IUnknown* body) {
    SetTransparency(body, transparency);
    IHostBody* solid = nullptr;
    std::vector<IModelFace*> faces;
    if (SUCCEEDED(body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&solid))) && solid != nullptr) {
      solid->GetFaces(&faces);
      solid->Release();
    }
    // If the faces cannot be read the list is empty and the body alone is changed. GetFaces hands
    // out one reference per face.
    for (IModelFace* face : faces) {
      SetTransparency(face, transparency);
      face->Release();
    }
    body->Release();
  });
}

int SetComponentTransparencyVisitor(IHostComponent* component, const double* transparency) {
  if (component == nullptr || transparency == nullptr) return 0;
  const double t = *transparency;
  // The component and its document are set before the type and state are known, so subassemblies
  // and suppressed components receive the value too. Just the step down to bodies and faces needs
  // an unsuppressed part.
  SetTransparency(component, t);
  IHostModelDoc* model = nullptr;
  if (FAILED(component->GetModelDoc(&model)) || model == nullptr) return 0;
  SetTransparency(model, t);
  LONG type = 0;
  const bool typed = SUCCEEDED(model->GetType(&type));
  model->Release();
  VARIANT_BOOL suppressed = VARIANT_TRUE;
  if (!typed || type != kPartDocument || FAILED(component->GetSuppressed(&suppressed)) || suppressed != VARIANT_FALSE)
    return 0;
  IEnumHostBodies* enumeration = nullptr;
  if (SUCCEEDED(component->EnumBodies(kSolidBodies, &enumeration)) && enumeration != nullptr) {
    SetBodyListTransparency(enumeration, t);
    enumeration->Release();
  }
  return 0;
}

int CollectFilletVisitor(IHostComponent* component, IHostFeature* feature, SFilletWalkContext* context) {
  if (feature == nullptr || context == nullptr || context->fillets == nullptr) return 0;
  BSTR typeName = nullptr;
  if (FAILED(feature->GetTypeName(&typeName))) return 0;
  const bool fillet = qv::bstr_to_wstring(typeName) == L"Fillet";
  SysFreeString(typeName);
  if (!fillet) return 0;
  // The radius is not on the feature itself: it is reached through the definition, which must
  // offer the fillet data interface. A feature without it is passed over.
  IUnknown* definition = nullptr;
  if (FAILED(feature->GetDefinition(&definition)) || definition == nullptr) return 0;
  IHostFilletData* data = nullptr;
  const HRESULT queried = definition->QueryInterface(IID_IHostFilletData, reinterpret_cast<void**>(&data));
  definition->Release();
  if (FAILED(queried) || data == nullptr) return 0;
  LONG filletType = 0;
  double radius = 0.0;
  // A failed read leaves the preset: type 0 and radius 0.0, which passes a threshold of zero or
  // more.
  data->GetFilletType(&filletType);
  data->GetDefaultRadius(&radius);
  data->Release();
  if (context->doc != nullptr) {
    char line[64];
    // Both lines are written before the threshold test, so the journal also shows fillets too
    // large for the list.
    std::snprintf(line, sizeof line, "FilletType = %d\n", static_cast<int>(filletType));
    context->doc->Journal(line);
    std::snprintf(line, sizeof line, "DefR = %g\n", radius);
    context->doc->Journal(line);
  }
  // The threshold itself is included: with 0.002, a radius of 0.002 is listed and 0.0021 is not.
  if (radius > context->threshold) return 0;

  CFilletRecord record;
  BSTR name = nullptr;
  if (SUCCEEDED(feature->GetName(&name))) record.featureName = qv::bstr_to_wstring(name);
  SysFreeString(name);
  record.selectionName = record.featureName;
  record.kind = L"Fillet";
  record.radius = radius;
  VARIANT_BOOL suppressed = VARIANT_FALSE;
  feature->GetSuppressed(&suppressed);
  // The raw variant value is stored: VARIANT_TRUE gives -1 and VARIANT_FALSE gives 0, so compare
  // with zero and not with 1.
  record.state = static_cast<int32_t>(suppressed);
  if (component != nullptr) {
    record.componentName = ComponentName(component);
    if (context->doc != nullptr) record.componentSelectionName = context->doc->GetModelDisplayName(record.componentName);
    // Replaces the plain feature name set above. With "Fillet1" and a component display name of
    // "Arm-1" it becomes "Fillet1@Arm-1".
    record.selectionName = record.featureName + L"@" + record.componentSelectionName;
  }
  context->fillets->push_back(std::move(record));
  return 0;
}
