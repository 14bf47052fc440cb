// References of plots from selected faces, planes, bodies and components,
// their binding again after a model rebuild, and one display flag of the
// model.
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "platform/com/bstr.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/PlotReferences.h"
#include "post/geometry/VectorMath.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/render/HostTraversal.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;

// A plane frame: origin, normal, in-plane axis.
struct SFrame {
  double origin[3] = {};
  double normal[3] = {};
  double axis[3] = {};
};

// The host's yes that excludes the object (a suppressed feature); a
// failed question excludes it too.
bool Excluded(IUnknown* object) {
  // An object without the feature interface, such as a plain body, cannot be suppressed and is not
  // excluded.
  IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature);
  if (feature == nullptr) return false;
  VARIANT_BOOL suppressed = VARIANT_TRUE;
  const bool asked = SUCCEEDED(feature->GetSuppressed(&suppressed));
  feature->Release();
  return !asked || suppressed != VARIANT_FALSE;
}

// The feature's name wins over the body's. An object with neither interface gives an empty name.
std::wstring HostNameOf(IUnknown* object) {
  std::wstring name;
  if (IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature)) {
    BSTR text = nullptr;
    if (SUCCEEDED(feature->GetName(&text))) name = qv::bstr_to_wstring(text);
    SysFreeString(text);
    feature->Release();
  } else if (IHostBody* body = Query<IHostBody>(object, IID_IHostBody)) {
    body->GetName(&name);
    body->Release();
  }
  return name;
}

// The item of the plot with that id, else the one bound to `entity`
// (whose id then becomes the key).
CRefItem* FindItem(CQVPostRefPlot* plot, std::wstring& key, IUnknown* entity) {
  // The second search matters for an entity with no stored id: the caller has just created a fresh
  // key, which matches nothing, while the bound pointer still finds the existing reference. `key`
  // is then set back to that reference's own id. Unbound items can be found by id only.
  CRefItem* item = nullptr;
  if (plot->references.FindById(key, &item) != 0 && item != nullptr) return item;
  for (int32_t k = 0; k < plot->references.GetSize(); ++k)
    if (plot->references[k]->boundEntity != nullptr && plot->references[k]->boundEntity == entity) {
      key = plot->references[k]->entityKey;
      return plot->references[k];
    }
  return nullptr;
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN equals the same NaN, so an
// unchanged frame is never reported as changed.
bool SameBits(const double a[3], const double b[3]) { return std::memcmp(a, b, 3 * sizeof(double)) == 0; }

// Copies each vector that differs (bit for bit); true when one did.
bool TakeFrame(CRefItemEx* item, const SFrame& frame) {
  // Callers turn a true result for an existing item into *isNew = 1, so that a moved plane counts
  // like a new one.
  bool changed = false;
  auto take = [&](double* to, const double* from) {
    if (SameBits(to, from)) return;
    std::copy(from, from + 3, to);
    changed = true;
  };
  take(item->origin, frame.origin);
  take(item->normal, frame.normal);
  take(item->axis, frame.axis);
  return changed;
}

// A frame for a planar face whose box has no extent: the face's point
// nearest to its box centre, and an in-plane axis from the x axis (the y
// axis when the normal runs along x).
bool FlatFaceFrame(IUnknown* object, const double normal[3], SFrame* frame) {
  IHostFace* face = Query<IHostFace>(object, IID_IHostFace);
  double box[6], answer[5];
  // The box holds its low corner in 0 to 2 and its high corner in 3 to 5, so half the sum of each
  // pair is the centre. Of the five answer numbers only the first three, the point, are used.
  const bool ok = face != nullptr && SUCCEEDED(face->GetBox(box)) &&
                  SUCCEEDED(face->GetClosestPoint(0.5 * (box[0] + box[3]), 0.5 * (box[1] + box[4]),
                                                  0.5 * (box[2] + box[5]), answer));
  ReleaseIf(face);
  if (!ok) return false;
  double r[3] = {1.0, 0.0, 0.0};
  // With the normal along x the projection below would leave a zero vector, which has no direction
  // to normalize.
  if (std::fabs(std::fabs(normal[0]) - 1.0) < 1e-12) r[0] = 0.0, r[1] = 1.0;
  // Takes the part along the normal out of `r`, which needs a unit normal. For the normal (0.6,
  // 0.8, 0), `along` is 0.6, the rest is (0.64, -0.48, 0), and normalized it is (0.8, -0.6, 0).
  const double along = r[0] * normal[0] + r[1] * normal[1] + r[2] * normal[2];
  double axis[3] = {r[0] - along * normal[0], r[1] - along * normal[1], r[2] - along * normal[2]};
  NormalizeVector3d(axis);
  std::copy(answer, answer + 3, frame->origin);
  std::copy(axis, axis + 3, frame->axis);
  return true;
}


// The plot's reference of that id, or a new one of `type` appended (then
// *isNew = 1); its display name set, its tag and number cleared.
CRefItem* FindOrAddReference(CQVPostRefPlot* plot, const std::wstring& id, int32_t type, const std::wstring& name,
                             int32_t* isNew) {
  CRefItem* item = nullptr;
  // *isNew is only ever raised here, so the caller must have cleared it. An item that is found
  // keeps its type.
  if (plot->references.FindById(id, &item) == 0 || item == nullptr) {
    *isNew = 1;
    item = CRefItem::CreateObject();
    item->entityKey = id;
    item->refType = type;
    plot->references.Add(item);
  }
  item->displayName = name;
  item->tag = 0;
  item->number = 0;
  return item;
}

}  // namespace

// Returns 1 when the face has a reference afterwards, whether found or made. *isNew is 1 for a new
// item and also for an existing one whose frame changed, so it means "the plot has to take notice"
// rather than "an item was added".
int CComponent::AddFaceReferenceEx(CQVPostRefPlot* plot, IUnknown* object, int32_t acceptAnyFace,
                                   int32_t wantFrame, int32_t* isNew) {
  if (isNew != nullptr) *isNew = 0;
  IHostFace* face = Query<IHostFace>(object, IID_IHostFace);
  double normal[3] = {};
  const bool asked = face != nullptr && SUCCEEDED(face->GetNormal(normal));
  // Released before the tests, so that no early return has to do it.
  ReleaseIf(face);
  if (plot == nullptr || isNew == nullptr || !asked) return 0;
  // A normal of all zeros is taken to mean that the face is not planar; such a face passes only
  // with acceptAnyFace, and never gets a frame.
  const bool planar = normal[0] != 0.0 || normal[1] != 0.0 || normal[2] != 0.0;
  if (acceptAnyFace == 0 && !planar) return 0;
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  if (entity == nullptr) return 0;
  std::wstring key;
  double index = 0.0;
  // A face that carries no id gets a fresh one, with the next free index of this plot for its name
  // and number.
  if (GetAttributeUuid(entity, key, &index, 0) == 0) {
    if (CreateUuid(key) == 0) {
      entity->Release();
      return 0;
    }
    index = NextFreeFaceIndex(plot);
  }
  SFrame frame;
  const bool framed = wantFrame != 0 && planar;
  if (framed) {
    double centre[3], offset[3];
    std::copy(normal, normal + 3, frame.normal);
    // The box gives origin and axis where it can; FlatFaceFrame is the fallback. If both fail the
    // face is refused before the plot is touched.
    if (GetFaceBoxOffset(object, centre, offset) != 0) {
      std::copy(centre, centre + 3, frame.origin);
      std::copy(offset, offset + 3, frame.axis);
    } else if (!FlatFaceFrame(object, normal, &frame)) {
      entity->Release();
      return 0;
    }
  }
  CRefItem* item = FindItem(plot, key, entity);
  if (item == nullptr) {
    *isNew = 1;
    // The extended item is made even without a frame, so a later call with wantFrame can still
    // store one in it.
    CRefItemEx* made = CRefItemEx::CreateObject();
    made->entityKey = key;
    made->refType = framed ? qvRefPlanarFace : qvRefFace;
    if (framed) {
      TakeFrame(made, frame);
      CenterPlaneInDomain(made);
    }
    plot->references.Add(made);
    item = made;
  } else if (framed) {
    // A plain item, as AddFaceReference makes them, has no room for a frame. It fails the cast and
    // only its name, number and binding are refreshed.
    if (auto* ex = dynamic_cast<CRefItemEx*>(item)) {
      if (TakeFrame(ex, frame)) *isNew = 1;
      if (CenterPlaneInDomain(ex) == 0) *isNew = 1;
    }
  }
  item->displayName = FaceReferenceName(object, index);
  item->tag = 0;
  item->number = static_cast<int32_t>(std::trunc(index));
  // The early returns release the entity themselves; this path hands it to the item and does not
  // release it.
  item->SetBoundEntity(entity);
  return 1;
}

// The variant without geometry: the face's normal is not asked for, so a curved face is accepted,
// and a new item is a plain CRefItem without a frame. Here *isNew means only that an item was
// added.
int CComponent::AddFaceReference(CQVPostRefPlot* plot, IUnknown* object, int32_t* isNew) {
  if (isNew != nullptr) *isNew = 0;
  if (plot == nullptr || isNew == nullptr) return 0;
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  if (entity == nullptr) return 0;
  std::wstring key;
  double index = 0.0;
  if (GetAttributeUuid(entity, key, &index, 0) == 0) {
    if (CreateUuid(key) == 0) {
      entity->Release();
      return 0;
    }
    index = NextFreeFaceIndex(plot);
  }
  CRefItem* item = FindItem(plot, key, entity);
  if (item == nullptr) {
    *isNew = 1;
    item = CRefItem::CreateObject();
    item->entityKey = key;
    item->refType = qvRefFace;
    plot->references.Add(item);
  }
  item->displayName = FaceReferenceName(object, index);
  item->tag = 0;
  item->number = static_cast<int32_t>(std::trunc(index));
  item->SetBoundEntity(entity);
  return 1;
}

// Reads the plane's numbers, turns them into a frame, places that frame by the component in an
// assembly, and then finds or adds the item. Everything that can fail comes before the plot is
// changed. As with faces, *isNew is also raised when an existing plane has moved.
int CComponent::AddPlaneReference(CQVPostRefPlot* plot, IUnknown* object, int32_t* isNew) {
  if (isNew != nullptr) *isNew = 0;
  if (plot == nullptr || isNew == nullptr || object == nullptr || Excluded(object)) return 0;
  IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature);
  IUnknown* specific = nullptr;
  if (feature == nullptr || FAILED(feature->GetDefinition(&specific))) specific = nullptr;
  ReleaseIf(feature);
  IHostRefPlane* plane = Query<IHostRefPlane>(specific, IID_IHostRefPlane);
  ReleaseIf(specific);
  double p[12] = {};
  const bool read = plane != nullptr && SUCCEEDED(plane->GetPlaneNumbers(p));
  ReleaseIf(plane);
  if (!read) return 0;
  // Numbers 3 to 5 are the in-plane axis and 6 to 8 the normal; 0 to 2 are the origin's
  // coordinates along the axis, along normal x axis, and along the normal, with the sign turned.
  const double u[3] = {p[3], p[4], p[5]}, v[3] = {p[6], p[7], p[8]};
  double vu[3];
  CrossProduct(v, u, vu);
  SFrame frame;
  for (int i = 0; i < 3; ++i) {
    frame.normal[i] = v[i];
    frame.axis[i] = u[i];
    // With the axis (1, 0, 0) and the normal (0, 0, 1) the cross product is (0, 1, 0), so the
    // leading numbers 2, 3, 5 give the origin (-2, -3, -5).
    frame.origin[i] = -(p[0] * u[i] + p[1] * vu[i] + p[2] * v[i]);
  }
  IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
  if (entity == nullptr) return 0;
  IHostComponent* component = nullptr;
  double t[16] = {};
  // Only an assembly has placements to apply. If any of these calls fails, the frame stays in the
  // plane's own coordinates.
  if (m_ownerDoc != nullptr && m_ownerDoc->IsAssembly() && SUCCEEDED(entity->GetComponent(&component)) &&
      component != nullptr && SUCCEEDED(component->GetTransform(t))) {
    // A separate result is needed, since each new coordinate reads all three old ones.
    SFrame placed;
    for (int i = 0; i < 3; ++i) {
      // Points are row vectors: t[0] to t[8] hold the rotation row by row and t[9] to t[11] the
      // shift. With the first row (0, 1, 0) and the shift (10, 0, 0), the origin (1, 0, 0) goes to
      // (10, 1, 0). Normal and axis are directions and take no shift.
      placed.origin[i] = frame.origin[0] * t[i] + frame.origin[1] * t[3 + i] + frame.origin[2] * t[6 + i] + t[9 + i];
      placed.normal[i] = frame.normal[0] * t[i] + frame.normal[1] * t[3 + i] + frame.normal[2] * t[6 + i];
      placed.axis[i] = frame.axis[0] * t[i] + frame.axis[1] * t[3 + i] + frame.axis[2] * t[6 + i];
    }
    frame = placed;
  }
  ReleaseIf(component);
  std::wstring key;
  // A new id is created only when the entity carries none. Planes have no index, hence the null.
  if (GetAttributeUuid(entity, key, nullptr, 0) == 0 && CreateUuid(key) == 0) {
    entity->Release();
    return 0;
  }
  CRefItem* item = FindItem(plot, key, entity);
  // Stays null for a missing item and for one that is not extended; the latter keeps its data and
  // only gets a new name, tag and binding.
  auto* ex = dynamic_cast<CRefItemEx*>(item);
  if (item == nullptr) {
    *isNew = 1;
    ex = CRefItemEx::CreateObject();
    ex->entityKey = key;
    ex->refType = qvRefPlane;
    TakeFrame(ex, frame);
    CenterPlaneInDomain(ex);
    plot->references.Add(ex);
    item = ex;
  } else if (ex != nullptr) {
    if (TakeFrame(ex, frame)) *isNew = 1;
    if (CenterPlaneInDomain(ex) == 0) *isNew = 1;
  }
  item->displayName = GetFeatureReferenceName(object);
  item->tag = 0;
  item->SetBoundEntity(entity);
  return 1;
}

// A body inside a component is represented by that component's reference, so several bodies of one
// component share one item. A body without a component, or whose component gives no reference,
// goes in by its own name.
CRefItem* CComponent::AddBodyReference(CQVPostRefPlot* plot, IUnknown* body, int32_t* isNew) {
  if (isNew != nullptr) *isNew = 0;
  if (plot == nullptr || isNew == nullptr || body == nullptr || Excluded(body)) return nullptr;
  IHostEntity* entity = Query<IHostEntity>(body, IID_IHostEntity);
  IHostComponent* component = nullptr;
  if (entity != nullptr && FAILED(entity->GetComponent(&component))) component = nullptr;
  ReleaseIf(entity);
  if (component != nullptr) {
    CRefItem* owner = AddComponentReference(plot, component, isNew);
    component->Release();
    // When this is null, AddComponentReference has left *isNew at 0, as FindOrAddReference needs
    // it.
    if (owner != nullptr) return owner;
  }
  const std::wstring name = HostNameOf(body);
  // The name serves as both id and display name.
  return FindOrAddReference(plot, name, qvRefSolidBody, name, isNew);
}

CRefItem* CComponent::AddComponentReference(CQVPostRefPlot* plot, IHostComponent* component, int32_t* isNew) {
  if (isNew != nullptr) *isNew = 0;
  if (plot == nullptr || isNew == nullptr || component == nullptr) return nullptr;
  VARIANT_BOOL suppressed = VARIANT_FALSE;
  // Unlike in Excluded, a failed question here lets the component through.
  if (SUCCEEDED(component->GetSuppressed(&suppressed)) && suppressed != VARIANT_FALSE) return nullptr;
  BSTR text = nullptr;
  if (FAILED(component->GetName(&text))) return nullptr;
  const std::wstring name = qv::bstr_to_wstring(text);
  SysFreeString(text);
  // The id is the name by which the host selects the component, while the user sees the plain
  // name.
  const std::wstring id =
      GetComponentSelectionName(m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr, name);
  return FindOrAddReference(plot, id, qvRefComponent, name, isNew);
}

// Returns 1 when nothing was pending or a pass has run, and 0 when it cannot run now: no document,
// no project, or a pass already under way. After a 0 the pending mark stays, so a later call can
// still do the work.
int CComponent::RebindAllReferences() {
  CDoc* doc = m_ownerDoc;
  if (m_rebindPending == 0) return 1;
  if (doc == nullptr || doc->GetProjectInterface() == nullptr || m_rebinding != 0) return 0;
  // Set during the pass, so that a nested call caused by the binding or the re-reading returns 0
  // at the test above.
  const int32_t rebinding = std::exchange(m_rebinding, 1);
  try {
    for (CMapStringToFeature* map : {&doc->m_cutPlots, &doc->m_profiles3D, &doc->m_surfacePlots}) {
      map->ForEach([&](const std::wstring&, CQVPostPlot* feature) {
        auto* plot = dynamic_cast<CQVPostRefPlot*>(feature);
        if (plot == nullptr) return;
        plot->references.UnbindAll();
        // With append 0 the selection is cleared first, so the re-read that follows sees this
        // plot's references and not those of the plot before.
        CRefList::BindReferences(doc, plot, 0);
        if (doc->RereadSectionReferences(plot) != 0) doc->RebuildPlotInViews(plot->identifier);
      });
    }
    // Bind again, then re-read from the selection the binding made.
    auto rebind = [&](CMapStringToFeature& map, auto reread) {
      map.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
        if (auto* plot = dynamic_cast<CQVPostRefPlot*>(feature)) {
          plot->references.UnbindAll();
          CRefList::BindReferences(doc, plot, 0);
          reread(plot);
        }
      });
    };
    rebind(doc->m_flowTrajectories, [&](CQVPostRefPlot* plot) {
      if (doc->RereadPointReferences(plot) == 0) doc->RebuildPlotInViews(plot->identifier);
    });
    // A particle study's injections are point-like plots; its face
    // conditions are re-read as the document reads face references.
    doc->m_particleStudies.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
      auto* study = dynamic_cast<CParticleStudy*>(feature);
      if (study == nullptr) return;
      // Injections hang on their study and are in none of the document's plot maps walked here, so
      // they are bound through it.
      for (CParticleInjection* injection : study->Injections()) {
        injection->references.UnbindAll();
        CRefList::BindReferences(doc, injection, 0);
        if (doc->RereadPointReferences(injection) == 0) doc->RebuildPlotInViews(injection->identifier);
      }
      for (CParticleWallCondition* condition : study->faceConditions()) {
        if (condition == nullptr) continue;
        condition->references.UnbindAll();
        CRefList::BindReferences(doc, condition, 0);
        doc->RereadBodyReferences(condition);
      }
    });
    rebind(doc->m_xyPlots, [&](CQVPostRefPlot* plot) { doc->RereadCurveReferences(plot); });
    rebind(doc->m_pointParameters, [&](CQVPostRefPlot* plot) { doc->RereadPointReferences(plot); });
    rebind(doc->m_surfaceParameters, [&](CQVPostRefPlot* plot) { doc->RereadBodyReferences(plot); });
    rebind(doc->m_volumeParameters, [&](CQVPostRefPlot* plot) { doc->RereadBodyReferences(plot); });
  } catch (const std::exception&) {
    // An exception ends the pass for the plots not yet reached. It is not passed on, so the two
    // marks below are still reset.
    PostJournal("ERROR in CComponent::RebindAllReferences\n");
  }
  m_rebindPending = 0;
  m_rebinding = rebinding;
  return 1;
}

// Returns 1 when at least one direct child of the root component is fixed, else 0. Deeper levels
// are not looked at, and a failed call counts as no.
int32_t CComponent::GetModelBodyFlag() {
  CDoc* doc = m_ownerDoc;
  if (doc == nullptr) return 0;
  IHostComponent* root = nullptr;
  IHostConfiguration* configuration = doc->GetConfiguration();
  if (configuration != nullptr && configuration->GetRootComponent(&root) == S_OK && root != nullptr) {
    LONG count = 0;
    int32_t flag = 0;
    if (SUCCEEDED(root->GetChildCount(&count)) && count > 0) {
      // Filled with nulls, so a slot the host leaves empty is skipped.
      std::vector<IHostComponent*> children(static_cast<size_t>(count), nullptr);
      if (SUCCEEDED(root->GetChildren(count, children.data())))
        for (IHostComponent*& child : children) {
          VARIANT_BOOL yes = VARIANT_FALSE;
          // The loop does not stop at the first fixed child, because each child still has to be
          // released; the flag test just saves further questions.
          if (flag == 0 && child != nullptr && SUCCEEDED(child->IsFixed(&yes)) && yes != VARIANT_FALSE) flag = 1;
          ReleaseIf(child);
        }
    }
    root->Release();
    return flag;
  }
  // A part's bodies: the stand-in's bodies answer no such question.
  return 0;
}
