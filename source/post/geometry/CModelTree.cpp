// The model tree from the assembly's mates (see CModelTree.h).
#include "post/geometry/CModelTree.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostMates.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/render/HostTraversal.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;

// One tolerance serves both lengths and components of unit vectors.
constexpr double kEps = kModelTreeEpsilon;

// Takes over the host string and frees it, so the caller must not use or free it afterwards.
std::wstring TakeText(BSTR text) {
  std::wstring out = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return out;
}

std::wstring WithoutBlanks(std::wstring text) {
  text.erase(std::remove(text.begin(), text.end(), L' '), text.end());
  return text;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  // The sizes are compared first because std::equal with one end reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Unit(double v[3]) {
  const double length = std::sqrt(Dot(v, v));
  // A vector shorter than the tolerance is left as it is, which avoids dividing by nearly zero.
  if (length < kEps) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

void Copy3(double to[3], const double from[3]) { std::copy(from, from + 3, to); }

TFreedomState Constraint(int32_t translation, int32_t rotation, const double direction[3], const double point[3],
                         const double axis[3]) {
  TFreedomState c;
  c.translation = translation;
  c.rotation = rotation;
  Copy3(c.direction, direction);
  Copy3(c.point, point);
  Copy3(c.axis, axis);
  return c;
}

bool Pair(int32_t a, int32_t b, int32_t x, int32_t y) { return a == x && b == y; }

}  // namespace

// Compares component by component, so both vectors must have unit length: (0,0,2) and (0,0,1)
// would not count as parallel. Opposite directions do.
int IsParallel(const double a[3], const double b[3]) {
  bool same = true, opposite = true;
  for (int i = 0; i < 3; ++i) {
    same = same && std::fabs(a[i] - b[i]) < kEps;
    opposite = opposite && std::fabs(a[i] + b[i]) < kEps;
  }
  return same || opposite ? 1 : 0;
}

int IsPerpendicular(const double a[3], const double b[3]) { return std::fabs(Dot(a, b)) < kEps ? 1 : 0; }

int IsPointOnAxis(const double p[3], const double q[3], const double d[3]) {
  double e[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  // A point that coincides with q lies on the axis whatever d is. Answering here also keeps a
  // nearly zero difference away from the direction comparison below.
  if (std::fabs(e[0]) < kEps && std::fabs(e[1]) < kEps && std::fabs(e[2]) < kEps) return 1;
  Unit(e);
  for (int i = 0; i < 3; ++i)
    if (std::fabs(e[i] - d[i]) >= kEps) return 0;
  return 1;
}

// Finds one point on the line shared by the planes u·x = f and w·x = g. It sets one coordinate to
// 0 and solves the other two by Cramer's rule, trying the coordinate pairs until a determinant is
// large enough. For u = (1,0,0), f = 2, w = (0,1,0), g = 3 the first determinant is 1 and the
// point is (2,3,0). Parallel planes leave the point unchanged.
void IntersectPlanes(TFreedomState& state, const double u[3], double f, const double w[3], double g) {
  double c = u[0] * w[1] - u[1] * w[0];
  if (std::fabs(c) >= kEps) {
    state.point[0] = (f * w[1] - g * u[1]) / c;
    state.point[1] = (g * u[0] - f * w[0]) / c;
    state.point[2] = 0.0;
    return;
  }
  c = u[1] * w[2] - u[2] * w[1];
  if (std::fabs(c) >= kEps) {
    state.point[0] = 0.0;
    state.point[1] = (f * w[2] - g * u[2]) / c;
    state.point[2] = (g * u[1] - f * w[1]) / c;
    return;
  }
  c = u[0] * w[2] - u[2] * w[0];
  if (std::fabs(c) >= kEps) {
    state.point[1] = 0.0;
    state.point[0] = (f * w[2] - g * u[2]) / c;
    state.point[2] = (g * u[0] - f * w[0]) / c;
  }
}

// "a/b" gives "a"; without a slash, find returns npos and the whole text is kept.
std::wstring CutAtSlash(const std::wstring& text) { return text.substr(0, text.find(L'/')); }

// The result of Build is not kept: after a failed build the tree is empty and lookups answer as
// for an unknown name.
CModelTree::CModelTree(CDoc* doc) : m_doc(doc) { Build(); }

CModelTree::~CModelTree() { Clear(); }

void CModelTree::Clear() {
  m_components.clear();
  m_mates.clear();
}

const TComponentRecord* CModelTree::Find(const std::wstring& name) const {
  // Stored keys were made from names without blanks, so the blanks of the question must go too.
  // The name is not cut at a slash here, unlike the keys.
  const std::wstring key = WithoutBlanks(name);
  for (const auto& record : m_components)
    if (SameNoCase(record->key, key)) return record.get();
  return nullptr;
}

int32_t CModelTree::FindComponentState(const std::wstring& name) const {
  const TComponentRecord* record = Find(name);
  // A known component whose motion was never settled also gives -1, so callers cannot tell it from
  // an unknown name.
  return record != nullptr ? record->motion : -1;
}

// The direction is required and the point optional. PropagateMotion writes the axis only together
// with motion 10, so the caller should check the motion before relying on these values.
int CModelTree::GetComponentData(const wchar_t* name, double direction[3], float point[3]) const {
  if (name == nullptr || direction == nullptr) return 0;
  const TComponentRecord* record = Find(name);
  if (record == nullptr) return 0;
  Copy3(direction, record->axisDirection);
  if (point != nullptr)
    for (int i = 0; i < 3; ++i) point[i] = static_cast<float>(record->axisPoint[i]);
  return 1;
}

IHostComponent* CModelTree::FindComponentByName(const std::wstring& name) const {
  // The components are looked up among the root's children of the tree's
  // own document (the application's active post document in the host).
  const std::wstring wanted = name.substr(0, name.find(L'@'));
  IHostConfiguration* configuration = m_doc != nullptr ? m_doc->GetConfiguration() : nullptr;
  IHostComponent* root = nullptr;
  if (configuration == nullptr || configuration->GetRootComponent(&root) != S_OK || root == nullptr) return nullptr;
  LONG count = 0;
  IHostComponent* found = nullptr;
  if (SUCCEEDED(root->GetChildCount(&count)) && count > 0) {
    // The array starts as nulls, so slots the host leaves unfilled are skipped below.
    std::vector<IHostComponent*> children(static_cast<size_t>(count), nullptr);
    if (SUCCEEDED(root->GetChildren(count, children.data())))
      for (IHostComponent*& child : children) {
        BSTR text = nullptr;
        if (found == nullptr && child != nullptr && SUCCEEDED(child->GetName(&text)) &&
            SameNoCase(WithoutBlanks(TakeText(text)), wanted)) {
          // The reference moves from the array to the result, and clearing the slot keeps the
          // release below from giving it back. The caller must release the returned component.
          found = child;
          child = nullptr;
        }
        ReleaseIf(child);
      }
  }
  root->Release();
  return found;
}

// Returns the record with the same key, or adds one. The host is asked whether the component is
// fixed only at its first appearance. A component passed in remains the caller's; only one looked
// up here is released.
TComponentRecord* CModelTree::AddComponent(const std::wstring& selectionName, IHostComponent* component) {
  const std::wstring key = CutAtSlash(selectionName);
  for (const auto& record : m_components)
    if (SameNoCase(record->key, key)) return record.get();
  auto record = std::make_unique<TComponentRecord>();
  record->name = selectionName;
  record->key = key;
  // The plain pointer stays valid when the vector grows, because the records live on the heap and
  // only their owners move.
  TComponentRecord* added = record.get();
  m_components.push_back(std::move(record));
  IHostComponent* looked = component == nullptr ? FindComponentByName(selectionName) : nullptr;
  IHostComponent* host = component != nullptr ? component : looked;
  VARIANT_BOOL fixed = VARIANT_FALSE;
  if (host != nullptr && SUCCEEDED(host->IsFixed(&fixed)) && fixed != VARIANT_FALSE) added->motion = 0;
  // A name with nothing before the '@' is held at motion 0, just like a component the host reports
  // as fixed.
  if (!selectionName.empty() && selectionName.front() == L'@') added->motion = 0;
  ReleaseIf(looked);
  return added;
}

// Turns one mate into a constraint and merges it into the pair's state. The first three parameters
// are used as a point and the next three as a direction. Combinations not listed here leave the
// state unchanged.
void CModelTree::ClassifyMate(const TMateRecord& mate, TFreedomState& state) {
  double p[3], d[3];
  Copy3(p, mate.firstParams);
  Copy3(d, mate.firstParams + 3);
  // The parallel and perpendicular tests compare against a fixed tolerance, so directions must
  // enter with unit length.
  Unit(d);
  const double zero[3] = {0.0, 0.0, 0.0};
  const int32_t a = mate.firstEntityType, b = mate.secondEntityType;
  if (mate.mateType == 7 && Pair(a, b, 13, 13) && mate.pairMotion == 0) {
    // Set outright and not merged, since a pair with both values 0 has nothing left to restrict.
    state.translation = 0;
    state.rotation = 0;
  } else if ((mate.mateType == 0 && Pair(a, b, 1, 1)) ||
             (mate.mateType == 1 && (Pair(a, b, 4, 4) || Pair(a, b, 1, 4) || Pair(a, b, 4, 1)))) {
    ApplyConstraint(state, Constraint(1, 1, d, p, d));
  } else if (mate.mateType == 0 && Pair(a, b, 0, 0)) {
    ApplyConstraint(state, Constraint(0, 255, zero, p, zero));
  } else if ((mate.mateType == 0 || mate.mateType == 3 || mate.mateType == 5) && Pair(a, b, 3, 3)) {
    ApplyConstraint(state, Constraint(2, 1, d, p, d));
  }
}

// Narrows the state s by one more constraint c. Translation 1 means sliding along direction, 2
// means sliding in the plane whose normal is direction, and 0 means none. Rotation 1 turns about
// axis and 0 means none. The branches are tried in order, and a combination that matches none
// leaves s unchanged.
void CModelTree::ApplyConstraint(TFreedomState& s, const TFreedomState& c) {
  // Both values at -1 mark a state without constraints, so the first one is taken over whole.
  if (s.translation == -1 && s.rotation == -1) {
    s = c;
  } else if (s.rotation == 1 && c.translation == 0 && c.rotation == 255) {
    if (IsPointOnAxis(c.point, s.point, s.axis)) {
      Copy3(s.direction, c.direction);
      Copy3(s.point, c.point);
    }
    s.translation = 0;
  } else if (s.translation == 2 && c.translation == 2 &&
             ((s.rotation == 0 && c.rotation == 0) || (s.rotation == 1 && c.rotation == 1))) {
    // Turning about two axes that are not parallel leaves no common rotation.
    if (s.rotation == 1 && c.rotation == 1 && !IsParallel(s.axis, c.axis)) s.rotation = 0;
    if (!IsParallel(s.direction, c.direction)) {
      // The old normal is copied because it is still needed for the cross product and s.direction
      // is overwritten at the end.
      const double sDir[3] = {s.direction[0], s.direction[1], s.direction[2]};
      // Two planes that are not parallel leave only their common line: normals (1,0,0) and (0,1,0)
      // give direction (0,0,1) and translation 1. Each plane's offset is its normal times a point
      // on it.
      IntersectPlanes(s, sDir, Dot(sDir, s.point), c.direction, Dot(c.direction, c.point));
      double cross[3] = {sDir[1] * c.direction[2] - sDir[2] * c.direction[1],
                         sDir[2] * c.direction[0] - sDir[0] * c.direction[2],
                         sDir[0] * c.direction[1] - sDir[1] * c.direction[0]};
      Unit(cross);
      Copy3(s.direction, cross);
      s.translation = 1;
    }
  } else if (s.translation == 1 && s.rotation == 0 && c.translation == 2 && c.rotation == 0) {
    // A sliding line survives only if it lies in the new plane, that is, if it is perpendicular to
    // the plane's normal.
    if (!IsPerpendicular(s.direction, c.direction)) s.translation = 0;
  } else if (s.translation == 1 && s.rotation == 1 && c.translation == 2 && c.rotation == 0) {
    s.rotation = 0;
    if (!IsPerpendicular(s.direction, c.direction)) s.translation = 0;
  } else if (s.translation == 2 && s.rotation == 0 && c.translation == 1 && c.rotation == 1) {
    if (!IsParallel(c.direction, s.direction)) s.translation = 0;
  } else if (s.translation == 1 && s.rotation == 1 && c.translation == 1 && c.rotation == 1) {
    // Two sliding lines agree only when parallel, and the two turning axes are compared in the
    // same way.
    if (!IsParallel(s.direction, c.direction)) s.translation = 0;
    if (!IsParallel(s.axis, c.axis)) s.rotation = 0;
  } else if (s.translation == 1 && (s.rotation == 0 || s.rotation == 1) && c.translation == 2 && c.rotation == 1) {
    if (!IsPerpendicular(s.direction, c.direction)) s.translation = 0;
    if (s.rotation == 1 && !IsParallel(s.axis, c.axis)) s.rotation = 0;
  } else if (s.translation == 2 && s.rotation == 1 && c.rotation == 1) {
    if (!IsPerpendicular(c.direction, s.direction)) s.translation = 0;
    if (!IsParallel(s.axis, c.axis)) s.rotation = 0;
  }
}

// Settles the motion of the last record on the path, depth first through its mates. With A fixed,
// an A-B mate of motion 0 read first and a B-C mate of motion 10, a call for C first settles B to
// 0 and then gives C motion 10 with that mate's axis. True means that the record changed in a way
// its neighbours may depend on, so Build makes another pass.
bool CModelTree::PropagateMotion(std::vector<TComponentRecord*>& path) {
  TComponentRecord* c = path.back();
  // Each record leaves the path as its call ends, so the path holds just the chain being followed.
  auto leave = [&](bool answer) {
    path.erase(std::find(path.begin(), path.end(), c));
    return answer;
  };
  for (TMateRecord* m : c->mates) {
    TComponentRecord* o = m->first == c ? m->second : m->first;
    // Unsettled neighbours go first, so that a fixed component further away can count. Skipping
    // those already on the path stops endless recursion around closed loops of mates.
    if (o->motion == -1 && std::find(path.begin(), path.end(), o) == path.end()) {
      path.push_back(o);
      PropagateMotion(path);
    }
    // A fixed neighbour settles the matter: the mate's own motion passes to this record and the
    // remaining mates are not read.
    if (o->motion == 0) {
      if (m->pairMotion == 0 || m->pairMotion == 10) {
        c->motion = m->pairMotion;
        if (m->pairMotion == 10) {
          Copy3(c->axisDirection, m->axisDirection);
          Copy3(c->axisPoint, m->axisPoint);
        }
      } else if (c->motion != 0 && c->motion != 10) {
        // Does not overwrite a 0 or 10 that was found earlier.
        c->motion = 3;
      }
      return leave(c->motion == 0);
    }
    // The neighbour is not fixed, but the mate still supplies an axis. A later pass that meets a
    // fixed neighbour may replace it.
    if (m->pairMotion == 10 && c->motion == -1) {
      c->motion = 10;
      Copy3(c->axisDirection, m->axisDirection);
      Copy3(c->axisPoint, m->axisPoint);
      return leave(true);
    }
  }
  return leave(false);
}

namespace {

bool IsMateGroup(IHostFeature* feature) {
  BSTR type = nullptr;
  return SUCCEEDED(feature->GetTypeName(&type)) && TakeText(type) == L"MateGroup";
}

}  // namespace

// Finds the mate group among the model's features, reads its mates, merges them by pair and
// spreads motion from the fixed components. Returns 0 when there is no model, first feature or
// mate group, and 1 otherwise, even for a group without mates.
int CModelTree::Build() {
  Clear();
  IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr;
  IUnknown* first = nullptr;
  if (model == nullptr || FAILED(model->GetFirstFeature(&first)) || first == nullptr) return 0;
  IHostFeature* feature = Query<IHostFeature>(first, IID_IHostFeature);
  first->Release();
  IHostFeature* group = nullptr;
  while (feature != nullptr && group == nullptr) {
    if (IsMateGroup(feature)) {
      group = feature;
      // The reference now belongs to group, so feature is cleared to avoid a second release.
      feature = nullptr;
      break;
    }
    IHostFeature* next = nullptr;
    // A failed step is treated as the end of the feature list, not as an error.
    if (FAILED(feature->GetNextFeature(&next))) next = nullptr;
    feature->Release();
    feature = next;
  }
  ReleaseIf(feature);
  if (group == nullptr) return 0;
  IHostFeature* sub = nullptr;
  if (FAILED(group->GetFirstSubFeature(&sub))) sub = nullptr;
  group->Release();
  while (sub != nullptr) {
    IUnknown* specific = nullptr;
    if (SUCCEEDED(sub->GetDefinition(&specific)) && specific != nullptr) {
      ReadMate(model, specific);
      specific->Release();
    }
    IHostFeature* next = nullptr;
    if (FAILED(sub->GetNextSubFeature(&next))) next = nullptr;
    sub->Release();
    sub = next;
  }
  // Must come before the mates are attached to the components: it erases merged mates, and
  // pointers taken earlier would dangle.
  ClassifyPairs();
  for (const auto& record : m_components)
    for (const auto& mate : m_mates)
      if (mate->first == record.get() || mate->second == record.get()) record->mates.push_back(mate.get());
  // Repeats until a full pass changes nothing. A true answer either sets a record to 0, after
  // which it is skipped, or moves it from -1 to 10, which happens once per record, so the loop
  // ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& record : m_components)
      if (record->motion != 0) {
        std::vector<TComponentRecord*> path{record.get()};
        changed = PropagateMotion(path) || changed;
      }
  }
  // The records hold plain pointers to mates that are destroyed just below, so these go first.
  for (const auto& record : m_components) record->mates.clear();
  m_components.shrink_to_fit();
  m_mates.clear();
  return 1;
}

// Reads one active mate through IHostMate or, failing that, IHostMate2, and adds its two
// components. Inactive mates leave no trace, and the caller keeps its reference to specific.
void CModelTree::ReadMate(IHostModelDoc* model, IUnknown* specific) {
  LONG status = 0;
  if (IHostMate* mate = Query<IHostMate>(specific, IID_IHostMate)) {
    if (SUCCEEDED(mate->GetStatus(&status)) && status == kHostMateStatusActive) {
      TComponentRecord* ends[2] = {nullptr, nullptr};
      for (LONG k = 0; k < 2; ++k) {
        BSTR name = nullptr;
        const std::wstring text = SUCCEEDED(mate->GetComponentName(k, &name)) ? TakeText(name) : std::wstring();
        ends[k] = AddComponent(WithoutBlanks(GetComponentSelectionName(model, text)), nullptr);
      }
      auto record = std::make_unique<TMateRecord>();
      record->first = ends[0];
      record->second = ends[1];
      record->pairMotion = 0;
      m_mates.push_back(std::move(record));
    }
    mate->Release();
    return;
  }
  IHostMate2* mate = Query<IHostMate2>(specific, IID_IHostMate2);
  if (mate == nullptr) return;
  if (SUCCEEDED(mate->GetStatus(&status)) && status == kHostMateStatusActive) {
    auto record = std::make_unique<TMateRecord>();
    // Starts from the record's default, which therefore stands when the host gives no type.
    LONG type = record->mateType;
    if (SUCCEEDED(mate->GetMateType(&type))) record->mateType = type;
    for (LONG k = 0; k < 2; ++k) {
      IHostMateEntity* entity = nullptr;
      if (FAILED(mate->GetMateEntity(k, &entity)) || entity == nullptr) continue;
      IHostComponent* component = nullptr;
      std::wstring name;
      BSTR text = nullptr;
      if (SUCCEEDED(entity->GetComponent(&component)) && component != nullptr && SUCCEEDED(component->GetName(&text)))
        name = WithoutBlanks(GetComponentSelectionName(model, TakeText(text)));
      // Passing the component spares the lookup by name; it is only borrowed and is released
      // below.
      TComponentRecord* end = AddComponent(name, component);
      // This value stands when the host does not report an entity type.
      LONG entityType = 13;
      entity->GetEntityType(&entityType);
      entity->GetEntityParams(0, k == 0 ? record->firstParams : record->secondParams);
      (k == 0 ? record->first : record->second) = end;
      (k == 0 ? record->firstEntityType : record->secondEntityType) = entityType;
      ReleaseIf(component);
      entity->Release();
    }
    m_mates.push_back(std::move(record));
  }
  mate->Release();
}

// Merges all mates between the same two components, in either order, into the first of them and
// derives the pair's motion from the combined state.
void CModelTree::ClassifyPairs() {
  for (size_t i = 0; i < m_mates.size(); ++i) {
    TMateRecord* mate = m_mates[i].get();
    std::vector<size_t> same{i};
    for (size_t j = i + 1; j < m_mates.size(); ++j) {
      const TMateRecord* other = m_mates[j].get();
      if ((other->first == mate->first && other->second == mate->second) ||
          (other->first == mate->second && other->second == mate->first))
        same.push_back(j);
    }
    TFreedomState state;
    for (size_t k : same) {
      ClassifyMate(*m_mates[k], state);
      // No further mate can restrict a pair whose translation and rotation are both 0.
      if (state.translation == 0 && state.rotation == 0) break;
    }
    // Erases from the back so that the smaller indexes stay valid: for {1, 3, 5} it removes 5,
    // then 3, and keeps 1. The outer loop is unaffected, as only later entries go.
    for (auto k = same.rbegin(); k != same.rend() && *k != i; ++k) m_mates.erase(m_mates.begin() + *k);
    if (state.translation == 0 && state.rotation == 0) {
      mate->pairMotion = 0;
    } else if (state.rotation == 1) {
      // One remaining rotation decides this case whatever the translation is, and the axis is kept
      // for PropagateMotion to hand to a component.
      mate->pairMotion = 10;
      Copy3(mate->axisDirection, state.axis);
      Copy3(mate->axisPoint, state.point);
    } else {
      mate->pairMotion = 3;
    }
  }
}
