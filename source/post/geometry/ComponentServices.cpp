// The document's small lookups: the display name of a feature kind, the
// bodies of components and bodies by name (copies, placed by their
// component), and the upkeep of the goals plots after results are loaded.
#include <string>
#include <vector>

#include "common/results/b_io_goals.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/render/HostTraversal.h"
#include "post/tasks/CGoalList.h"

namespace {

constexpr int32_t kGoalsPlotKind = 12;

// A null component and a failed call both give the empty name, so the visitors compare names
// without handling errors themselves.
std::wstring ComponentName(IHostComponent* component) {
  qv::Bstr name;
  if (component == nullptr || FAILED(component->GetName(name.out()))) return {};
  return name.str();
}

// The name stays empty when the body has no IHostBody interface. The interface asked for here is
// released again, and the caller keeps its own reference to the body.
std::wstring BodyName(IUnknown* body) {
  std::wstring name;
  IHostBody* named = nullptr;
  if (SUCCEEDED(body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&named))) && named != nullptr) {
    named->GetName(&name);
    named->Release();
  }
  return name;
}

// A copy of the host body, moved by `transform` when one is given; null
// when the body gives no copy.
IHostModelerBody* PlacedCopy(IUnknown* body, const double* transform) {
  IHostModelerBody* modeler = nullptr;
  if (FAILED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&modeler))) || modeler == nullptr)
    return nullptr;
  IHostModelerBody* copy = nullptr;
  if (FAILED(modeler->Copy(&copy))) copy = nullptr;
  // Only the queried interface is given back here. The copy carries a reference of its own, which
  // passes to the caller.
  modeler->Release();
  int16_t moved = 0;
  if (copy != nullptr && transform != nullptr) copy->ApplyTransform(transform, &moved);
  return copy;
}

// Every body of an enumeration in order; `visit` answers true to stop.
template <class Visit>
bool ForEachBody(IEnumHostBodies* bodies, Visit visit) {
  bool stopped = false;
  while (!stopped) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    // Bodies are fetched one at a time. A failed call, a zero count or a null body ends the walk
    // like the normal end, and the answer is then false.
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) break;
    stopped = visit(body);
    // The body is released as soon as the visitor returns, so a visitor must keep a copy and not
    // the pointer it was given.
    body->Release();
  }
  return stopped;
}

// The component's bodies with its transform (none when it gives none).
template <class Visit>
bool ForEachComponentBody(IHostComponent* component, Visit visit) {
  IEnumHostBodies* bodies = nullptr;
  if (FAILED(component->EnumBodies(0, &bodies)) || bodies == nullptr) return false;
  // The matrix lives on this stack frame: the pointer handed to the visitor is good only during
  // the visit.
  double transform[16] = {};
  const bool placed = SUCCEEDED(component->GetTransform(transform));
  const bool stopped = ForEachBody(bodies, [&](IUnknown* body) { return visit(body, placed ? transform : nullptr); });
  bodies->Release();
  return stopped;
}

// The caller releases the returned root. Null covers a missing document, a missing configuration
// and any answer other than S_OK.
IHostComponent* RootComponent(CDoc* doc) {
  IHostConfiguration* configuration = doc != nullptr ? doc->GetConfiguration() : nullptr;
  IHostComponent* root = nullptr;
  if (configuration == nullptr || configuration->GetRootComponent(&root) != S_OK) return nullptr;
  return root;
}

struct SNamedBodiesWalk {
  const std::wstring* name;
  qvpost::CIndexList* bodies;
};

int NamedComponentVisitor(IHostComponent* component, void* context) {
  auto* walk = static_cast<SNamedBodiesWalk*>(context);
  if (qv::wcsicmp_qv(ComponentName(component), *walk->name) != 0) return 0;
  ForEachComponentBody(component, [&](IUnknown* body, const double* transform) {
    // The copy is not released here: its reference goes into the list with the pointer.
    if (IHostModelerBody* copy = PlacedCopy(body, transform)) walk->bodies->AddTailPointer(copy);
    return false;
  });
  // The answer is the same with or without a match, so several components of one name can each add
  // their bodies.
  return 0;
}

struct SFindBodyWalk {
  const std::wstring* name;
  IUnknown** found;
};

int FindBodyVisitor(IHostComponent* component, void* context) {
  auto* walk = static_cast<SFindBodyWalk*>(context);
  // Once a body is held, another visit must not replace it, or the first copy's reference would be
  // lost.
  if (*walk->found != nullptr) return 1;
  ForEachComponentBody(component, [&](IUnknown* body, const double* transform) {
    // The first body with the name ends this component's walk even if it yields no copy. The
    // result is then still null and the visitor answers 0.
    if (qv::wcsicmp_qv(BodyName(body), *walk->name) != 0) return false;
    *walk->found = PlacedCopy(body, transform);
    return true;
  });
  return *walk->found != nullptr ? 1 : 0;
}

}  // namespace

std::wstring CComponent::GetKindName(int32_t kind) {
  // The kind indexes the table directly, so entry 0 only fills the place: kind 4 loads text 28 and
  // kind 8 text 269.
  static constexpr unsigned kTexts[9] = {0, 74, 75, 76, 28, 29, 30, 27, 269};
  if (kind < 1 || kind > 8) return {};
  CPostResScope scope;
  return LoadPostString(kTexts[kind]);
}

// Copies are added behind whatever the list already holds. The answer is 1 even when nothing
// matched, so a caller has to look at the list.
int CComponent::GetNamedComponentBodies(const std::wstring& name, qvpost::CIndexList& bodies) {
  IHostComponent* root = RootComponent(m_ownerDoc);
  if (root == nullptr) return 1;
  SNamedBodiesWalk walk{&name, &bodies};
  TraverseComponents(root, &NamedComponentVisitor, &walk);
  root->Release();
  return 1;
}

// On success the caller owns the copy in `body`; otherwise it is null, because it is cleared
// before the search.
int CComponent::FindBodyByName(IUnknown** body, const std::wstring& name) {
  if (body == nullptr) return 0;
  *body = nullptr;
  // With a root component its tree alone decides the answer. The part document below is searched
  // only when there is no root.
  if (IHostComponent* root = RootComponent(m_ownerDoc)) {
    SFindBodyWalk walk{&name, body};
    TraverseComponents(root, &FindBodyVisitor, &walk);
    root->Release();
    return *body != nullptr ? 1 : 0;
  }
  IHostModelDoc* model = m_ownerDoc != nullptr ? m_ownerDoc->GetModelDoc() : nullptr;
  IHostPartDoc* part = nullptr;
  if (model == nullptr || FAILED(model->QueryInterface(IID_IHostPartDoc, reinterpret_cast<void**>(&part))) ||
      part == nullptr)
    return 0;
  IEnumHostBodies* bodies = nullptr;
  if (SUCCEEDED(part->EnumBodies(0, 0, &bodies)) && bodies != nullptr) {
    ForEachBody(bodies, [&](IUnknown* candidate) {
      if (qv::wcsicmp_qv(BodyName(candidate), name) != 0) return false;
      *body = PlacedCopy(candidate, nullptr);
      return true;
    });
    bodies->Release();
  }
  part->Release();
  return *body != nullptr ? 1 : 0;
}

// Answers 0, leaving the plots alone, when there are no goals beyond the service goals or no
// iteration yet: 5 goals of which 5 are service goals stop here.
int CComponent::RemoveMissingGoals() {
  CDoc* doc = m_ownerDoc;
  const GOALS_DATA* goals = doc != nullptr ? doc->GetGoalsData() : nullptr;
  if (goals == nullptr || goals->n_goals <= goals->n_service_goals || goals->n_iterations < 1) return 0;
  CMapStringToFeature* plots = doc->MapOfKind(kGoalsPlotKind);
  if (plots == nullptr) return 1;
  const CGoalList list(goals);
  for (const std::wstring& key : plots->Keys()) {
    CQVPostPlot* feature = nullptr;
    if (!plots->Lookup(key, &feature) || feature == nullptr) continue;
    auto* plot = static_cast<CQVPostGoalsPlot*>(feature);
    std::vector<std::wstring>& names = plot->goalNames;
    // erase() returns the name after the removed one, so the iterator advances only when a name is
    // kept.
    for (auto it = names.begin(); it != names.end();) it = list.FindByName(*it) >= 0 ? it + 1 : names.erase(it);
    // This also deletes a plot whose list was already empty before the loop.
    if (names.empty()) doc->OnDeleteFeature(kGoalsPlotKind, qv::bstr_from_wstring(key));
  }
  return 1;
}
