// Plot references and their host bindings: adding references from host
// entities, stamping their identities on the entities, binding stored
// references again and selecting them in the host model.
#include "post/geometry/PlotReferences.h"

#include <cwctype>
#include <utility>
#include <vector>

#include "common/runtime/prj_identity.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/win/prompt.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/HostTraversal.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;
using qv::post::host::SameTextNoCase;

constexpr uint32_t kLostReferencesMessage = 90;

// The reference type of a new item from the host entity's type code; -1
// for a code no binder finds again.
int32_t TypeOfEntityCode(LONG code) {
  // Host codes and reference types are separate numberings, so they must be mapped: code 20
  // becomes qvRefEntity26 and not 20. The -1 makes AddReferenceOf refuse the entity before a key
  // is created for it.
  switch (code) {
    case 9: return qvRefEntity9;
    case 20: return qvRefEntity26;
    case 21: return qvRefEntity27;
    default: return -1;
  }
}

// The result carries a reference for the caller to release. Null covers a missing model as well as
// a host without the extension, and SelectByName accepts that null.
IHostModelDocExtension* ExtensionOf(IHostModelDoc* model) {
  IUnknown* extension = nullptr;
  if (model == nullptr || FAILED(model->GetExtension(&extension)) || extension == nullptr) return nullptr;
  IHostModelDocExtension* out = Query<IHostModelDocExtension>(extension, IID_IHostModelDocExtension);
  extension->Release();
  return out;
}

bool SelectByName(IHostModelDocExtension* extension, const std::wstring& name, const wchar_t* type) {
  if (extension == nullptr) return false;
  const qv::Bstr text(name), kind(type);
  VARIANT_BOOL selected = VARIANT_FALSE;
  // Both tests are needed: the call can succeed while the flag says that nothing was selected.
  return SUCCEEDED(extension->SelectByID(text.get(), kind.get(), 0.0, 0.0, 0.0, &selected)) &&
         selected != VARIANT_FALSE;
}

// How a reference is made from a host object.
struct SReferenceWay {
  bool askExcluded;  // the selected object's exclusion question comes first
  bool entityType;   // the new item's type is 9, whatever the entity's code
  bool extended;     // a new item is a CRefItemEx (lists of extended items)
};

// The plot's item bound to that very entity, or null.
CRefItem* ItemBoundTo(CQVPostRefPlot* plot, IHostEntity* entity) {
  for (int32_t k = 0; k < plot->references.GetSize(); ++k)
    if (plot->references[k]->boundEntity == static_cast<IUnknown*>(entity)) return plot->references[k];
  return nullptr;
}

// Adds or confirms the item of `entity` (one reference, taken over) with
// the key `uuid`; the type of a new item is `type`. An entity not yet
// stamped gets a new key at every selection: its item is then found by
// the entity it is bound to and keeps its key, so that the same entity
// taken twice stays one reference.
void TakeItem(CComponent& component, CQVPostRefPlot* plot, IHostEntity* entity, const std::wstring& uuid,
              int32_t type, int32_t* isNew, const SReferenceWay& way) {
  const bool withIndex = way.entityType;
  CRefItem* item = nullptr;
  // The key is tried first because it outlives a binding; the bound entity is the second way, for
  // an entity that carries no stamp yet.
  if (plot->references.FindById(uuid, &item) == 0 || item == nullptr) item = ItemBoundTo(plot, entity);
  if (item == nullptr) {
    *isNew = 1;
    item = way.extended ? CRefItemEx::CreateObject() : CRefItem::CreateObject();
    item->entityKey = uuid;
    item->refType = type;
    plot->references.Add(item);
  }
  // Set for known items too, so a feature renamed in the host gets its new name when it is taken
  // again. The key and type of a known item stay unchanged.
  item->displayName = component.GetFeatureReferenceName(entity);
  if (withIndex) {
    std::wstring stamped;
    double index = 0.0;
    // Just the index is used from this read; the key read with it is dropped. The stored double
    // loses its fraction, so 3.0 becomes 3.
    if (CComponent::GetAttributeUuid(entity, stamped, &index, 0) != 0) item->number = static_cast<int32_t>(index);
  }
  item->tag = 0;
  // The item takes over the caller's reference here, which is why AddReferenceOf does not release
  // the entity after TakeItem.
  item->SetBoundEntity(entity);
}

// Shared path of the two public methods. It answers 1 when the entity is in the list afterwards,
// and `isNew` tells an added item from one that was already there. Refused input leaves the list
// untouched with `isNew` at 0.
int AddReferenceOf(CComponent& component, CQVPostRefPlot* plot, IUnknown* object, int32_t* isNew,
                   const SReferenceWay& way) {
  if (isNew != nullptr) *isNew = 0;
  if (plot == nullptr || object == nullptr || isNew == nullptr) return 0;
  if (way.askExcluded) {
    IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature);
    // Starts as true so that the object has to prove it is in use: without the feature interface,
    // or after a failed read, it is refused.
    VARIANT_BOOL excluded = VARIANT_TRUE;
    const bool asked = feature != nullptr && SUCCEEDED(feature->GetSuppressed(&excluded));
    ReleaseIf(feature);
    if (!asked || excluded != VARIANT_FALSE) return 0;
  }
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  if (entity == nullptr) return 0;
  LONG code = 0;
  const int32_t type =
      way.entityType ? qvRefEntity : (SUCCEEDED(entity->GetEntityType(&code)) ? TypeOfEntityCode(code) : -1);
  std::wstring uuid;
  // The order saves work and keeps existing keys: a refused type stops first, then the entity's
  // own stamp is used, and a new key is created just when there is none.
  if (type < 0 || (CComponent::GetAttributeUuid(entity, uuid, nullptr, 0) == 0 && CComponent::CreateUuid(uuid) == 0)) {
    entity->Release();
    return 0;
  }
  TakeItem(component, plot, entity, uuid, type, isNew, way);
  return 1;
}

}  // namespace

// For objects picked in the host: suppressed ones are refused and the type follows from the
// entity's code.
int CComponent::AddSelectedReference(CQVPostRefPlot* plot, IUnknown* selected, int32_t* isNew, bool extended) {
  return AddReferenceOf(*this, plot, selected, isNew, {true, false, extended});
}

// For entities named by the program: the suppression test is skipped, the type is fixed and the
// stamped index is taken into the item.
int CComponent::AddEntityReference(CQVPostRefPlot* plot, IUnknown* object, int32_t* isNew) {
  return AddReferenceOf(*this, plot, object, isNew, {false, true, false});
}

bool CDoc::IsAssembly() const {
  IHostModelDoc* model = GetModelDoc();
  LONG type = 0;
  return model != nullptr && SUCCEEDED(model->GetType(&type)) && type == 2;
}

void CDoc::SetReferenceAttributes(CQVPostRefPlot* plot) {
  if (plot == nullptr || m_batchUpdate != 0) return;
  // The former value is kept and put back at the end, so a call made while the document is already
  // busy does not clear the flag for its caller.
  const int32_t busy = std::exchange(m_busy, 1);
  for (int32_t k = 0; k < plot->references.GetSize(); ++k) {
    CRefItem* item = plot->references[k];
    if (!item->IsBound()) continue;
    std::wstring uuid;
    // A stamp already on the entity wins and the item adopts it; otherwise the item's key and
    // number are written to the entity. Reversing this would cut off other plots that refer to the
    // entity by its stamp.
    if (GetAttributeUuid(item->boundEntity, uuid, nullptr, 0) != 0) item->entityKey = uuid;
    else CreateReferenceAttribute(item->boundEntity, item->entityKey, static_cast<double>(item->number), 0);
  }
  // The global coordinate system is identified by its name alone, so no key is kept for it.
  // Another system is looked up by name and stamped if it has no key yet.
  if (plot->coordSysName == m_globalCoordSysName) {
    plot->coordSysId.clear();
  } else {
    std::wstring uuid;
    IUnknown* found = nullptr;
    if (CComponent::GetEntityByName(&found, plot->coordSysName) != 0 && found != nullptr) {
      if (IHostEntity* entity = Query<IHostEntity>(found, IID_IHostEntity)) {
        if (GetAttributeUuid(entity, uuid, nullptr, 0) == 0 && CreateUuid(uuid) != 0)
          CreateReferenceAttribute(entity, uuid, 0.0, 0);
        entity->Release();
      }
      found->Release();
    }
    // When no entity of that name was found `uuid` is still empty, which clears the old key too.
    plot->coordSysId = uuid;
  }
  m_busy = busy;
}

// Looks the stored key up among the host's stamped entities first and, if allowed, asks the
// project next. On success the item owns the new binding; on failure it is left as it was.
bool CRefList::ResolveItem(CDoc* doc, CRefItem* item, bool askProject) {
  IUnknown* entity = nullptr;
  // A working copy: the item's display name is replaced only once the binding has succeeded.
  std::wstring name = item->displayName;
  if (doc->CComponent::BindReferenceById(item->entityKey, &entity, &name) != 0 && entity != nullptr) {
    IHostEntity* bound = Query<IHostEntity>(entity, IID_IHostEntity);
    entity->Release();
    if (bound != nullptr) {
      item->SetBoundEntity(bound);
      item->displayName = name;
      return true;
    }
  }
  if (!askProject) return false;
  IQVProject* project = doc->GetProjectInterface();
  IUnknown* answer = nullptr;
  const qv::Bstr id(item->entityKey);
  if (project == nullptr || FAILED(project->ResolveIdentifier(id.get(), &answer)) || answer == nullptr) return false;
  IHostEntity* bound = Query<IHostEntity>(answer, IID_IHostEntity);
  answer->Release();
  if (bound == nullptr) return false;
  item->SetBoundEntity(bound);
  return true;
}

// Selects the plot's references in the host, binding those not yet bound. With `append` at 0 the
// previous selection is cleared first. It answers 1 when everything was found and 0 when something
// was lost or an argument is null.
int CRefList::BindReferences(CDoc* doc, CQVPostRefPlot* plot, int append) {
  if (doc == nullptr || plot == nullptr) return 0;
  IHostModelDoc* model = doc->GetModelDoc();
  IHostModelDocExtension* extension = ExtensionOf(model);
  if (append == 0 && extension != nullptr) extension->ClearSelection();
  bool lost = false;
  // Borrowed pointers: the items keep the references, so nothing is released from this list.
  std::vector<IUnknown*> bound;
  for (int32_t k = 0; k < plot->references.GetSize(); ++k) {
    CRefItem* item = plot->references[k];
    if (!item->IsBound()) {
      // Here `continue` moves on to the next item, so bodies and components selected by name do
      // not enter `bound`. For those two types the key holds the host name. Other types leave by
      // `break` and join the list if they are bound by then.
      switch (item->refType) {
        case qvRefSolidBody: lost |= !SelectByName(extension, item->entityKey, L"SOLIDBODY"); continue;
        case qvRefComponent: lost |= !SelectByName(extension, item->entityKey, L"COMPONENT"); continue;
        case qvRefScreenPlane: continue;
        // The operator |= evaluates its right side even when `lost` is already true, so one
        // missing reference does not keep later ones from being resolved. The project is asked for
        // faces alone.
        default: lost |= !ResolveItem(doc, item, item->refType == qvRefFace); break;
      }
    }
    if (item->IsBound()) bound.push_back(item->boundEntity);
  }
  if (!bound.empty() && extension != nullptr) {
    LONG selected = 0;
    if (SUCCEEDED(extension->MultiSelect(static_cast<LONG>(bound.size()), bound.data(), VARIANT_TRUE, nullptr,
                                         &selected)))
      NotifyModelEventSinks(model);
  }
  // The coordinate system is selected by name after the references. An empty name or the global
  // system needs no selection and cannot count as lost.
  if (!plot->coordSysName.empty() && !SameTextNoCase(plot->coordSysName, doc->GetGlobalCoordSysName()))
    lost |= !SelectByName(extension, plot->coordSysName, L"COORDSYS");
  ReleaseIf(extension);
  // One message covers all losses of the plot, and it comes after the extension is released. The
  // found references remain selected.
  if (lost) {
    const std::wstring text = plot->name + L":\n" + PostResourceText(kLostReferencesMessage);
    MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK);
  }
  return lost ? 0 : 1;
}

void CRefList::UnbindReferences(CQVPostRefPlot* plot) {
  if (plot != nullptr) plot->references.UnbindAll();
}

void CDoc::SelectReferenceByName(CQVPostRefPlot* plot, const std::wstring& name) {
  if (plot == nullptr) return;
  // The loop does not stop at the first match, so references sharing a display name are all
  // handled. Case is ignored.
  for (int32_t k = 0; k < plot->references.GetSize(); ++k) {
    CRefItem* item = plot->references[k];
    if (!SameTextNoCase(item->displayName, name)) continue;
    if (!item->IsBound()) {
      // An item without a binding is resolved, with the project as second source whatever its
      // type; the host selection below applies to items that were already bound.
      CRefList::ResolveItem(this, item, true);
      continue;
    }
    IHostEntity* entity = Query<IHostEntity>(item->boundEntity, IID_IHostEntity);
    VARIANT_BOOL selected = VARIANT_FALSE;
    if (entity != nullptr) entity->Select(VARIANT_TRUE, &selected);
    ReleaseIf(entity);
  }
}
