// The document's wall reference-temperature settings: the "Default"
// kind-11 feature, filled from the project's settings at Init and by
// ResetWallTrefDefaults, one of its records for the outside dialogs, and
// the store of an edited copy with the mask of what changed.
//
// The project's settings object is its initial conditions; an item of it
// is a parameter (a dependency object) by number, whose flag is set when
// it is not a plain constant. The project's item list is its boundary
// conditions; their kind codes 2 and 102 are the ones that carry
// velocity components.
#include <cmath>
#include <utility>

#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/feature_map.h"
#include "post/tasks/CXYData.h"

namespace {

constexpr int kWallTrefKind = 11;
constexpr double kSmallestMagnitude = 1e-8;
constexpr int kComponentItems[3] = {100, 101, 102};

// The parameter `number` of a parameter source; null when it has none.
template <class Source>
qv::ComPtr<IQVDependency> ItemOf(Source* source, int number) {
  qv::ComPtr<IQVDependency> item;
  if (source == nullptr || FAILED(source->GetParameter(number, std::wstring(), item.out()))) return {};
  return item;
}

// A parameter given by a table or a formula has no one value here.
bool IsFlagged(IQVDependency* item) {
  int32_t mode = 0;
  return SUCCEEDED(item->GetKind(&mode)) && mode != 0;
}

// The square root of the sum of squares of items 100, 101 and 102; 0 when
// one of them is flagged.
template <class Source>
double ComponentMagnitude(Source* source) {
  double sum = 0.0;
  for (int number : kComponentItems) {
    qv::ComPtr<IQVDependency> item = ItemOf(source, number);
    if (!item) continue;
    if (IsFlagged(item.get())) return 0.0;
    double value = 0.0;
    item->GetConstant(&value);
    sum += value * value;
  }
  return std::sqrt(sum);
}

// Takes over the project item's mode and its constant, table or formula.
void CopyItem(CXYData& record, IQVDependency* item) {
  int32_t mode = 0;
  item->GetKind(&mode);
  record.put_Mode(mode);
  double value = 0.0;
  if (SUCCEEDED(item->GetConstant(&value))) record.put_Constant(value);
  VARIANT x, y;
  VariantInit(&x);
  VariantInit(&y);
  if (item->GetTable(&x, &y) == S_OK) record.SetTable(x, y);
  VariantClear(&x);
  VariantClear(&y);
  BSTR formula = nullptr;
  if (SUCCEEDED(item->GetFormula(&formula)) && formula != nullptr) {
    VARIANT_BOOL ok = 0;
    record.SetFormula(0, formula, &ok);
  }
  SysFreeString(formula);
}

// The largest magnitude among the project's conditions of kind 2 or 102
// that exceeds `floor`; `floor` itself when none does. Each qualifying
// item overwrites the answer, so the last one in list order wins.
double ConditionMagnitude(IQVProject* project, double floor, double current) {
  qv::ComPtr<IQVCollection> conditions;
  if (FAILED(project->GetConditionCollection(1, conditions.out())) || !conditions) return current;
  int32_t count = 0;
  conditions->GetCount(&count);
  for (int32_t i = 1; i <= count; ++i) {
    qv::ComPtr<IUnknown> entry;
    if (FAILED(conditions->GetItem(i, entry.out())) || !entry) continue;
    qv::ComPtr<IQVBoundaryConditionItem> condition = entry.as<IQVBoundaryConditionItem>();
    int32_t kind = -1;
    if (!condition || FAILED(condition->GetKind(&kind)) || (kind != 2 && kind != 102)) continue;
    const double m = ComponentMagnitude(condition.get());
    if (m > floor && m > kSmallestMagnitude) current = m;
  }
  return current;
}

bool Differs(const CXYData* a, const CXYData* b) {
  if (a == nullptr || b == nullptr) return true;
  return a->Differs(*b);
}

// The IPostDoc feature behind an interface pointer of this module.
CQVPostWallTref* WallTrefBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<CQVPostWallTref*>(plot);
}

}  // namespace

CQVPostWallTref* CDoc::GetDefaultWallTref() {
  CQVPostPlot* found = nullptr;
  if (!MapOfKind(kWallTrefKind)->Lookup(L"Default", &found)) return nullptr;
  return dynamic_cast<CQVPostWallTref*>(found);
}

void CDoc::ResetDefaultWallTref(int param, int item) {
  CQVPostWallTref* feature = GetDefaultWallTref();
  if (feature == nullptr) {
    feature = CreatePostFeature<CQVPostWallTref>();
    feature->identifier = L"Default";
    MapOfKind(kWallTrefKind)->SetAt(L"Default", feature);
  }
  feature->SetDoc(this);
  const auto id = static_cast<int16_t>(param);
  CXYData* record = feature->parameters.Lookup(id);
  if (record == nullptr) {
    record = CXYData::CreateObject();
    feature->parameters.SetAt(id, record);
  }
  qv::ComPtr<IQVInitialConditions> settings;
  if (m_project == nullptr || FAILED(m_project->GetInitialConditions(settings.out())) || !settings) return;
  if (param != 1099) {
    if (qv::ComPtr<IQVDependency> source = ItemOf(settings.get(), item)) {
      const bool flagged = IsFlagged(source.get());
      if (!((param == 1098 || param == 1102) && flagged)) CopyItem(*record, source.get());
    }
  } else {
    const double m0 = ComponentMagnitude(settings.get());
    record->put_Constant(m0 > kSmallestMagnitude ? m0 : kSmallestMagnitude);
    record->put_Constant(ConditionMagnitude(m_project, m0, record->constant));
  }
  record->put_ParamId(param);
}

HRESULT CDoc::ResetWallTrefDefaults() {  // slot 210
  ResetDefaultWallTref(1032, 1);
  ResetDefaultWallTref(1098, 0);
  ResetDefaultWallTref(1099, -1);
  ResetDefaultWallTref(1102, 2);
  return S_OK;
}

HRESULT CDoc::GetWallTrefRecord(LONG parameter, IUnknown** out) {  // slot 208
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CQVPostWallTref* feature = GetDefaultWallTref();
  if (feature == nullptr) return E_FAIL;
  const CXYDataMap& records = feature->parameters;
  auto switchOn = [&](int16_t id) {
    VARIANT_BOOL on = 0;
    CXYData* flag = records.Lookup(id);
    return flag != nullptr && flag->get_BoolValue(&on) == S_OK && on != 0;
  };
  bool allowed = false;
  switch (parameter) {
    case 1032: allowed = true; break;
    case 1098: allowed = switchOn(1100); break;
    case 1099: case 1102: allowed = switchOn(1101); break;
    default: break;
  }
  CXYData* record = allowed ? records.Lookup(static_cast<int16_t>(parameter)) : nullptr;
  if (record == nullptr) return E_FAIL;
  return record->QueryInterface(IID_IXYData, reinterpret_cast<void**>(out));
}

int32_t CDoc::WallTrefChangeMask(CQVPostWallTref& settings) {
  CQVPostPlot* stored = nullptr;
  MapOfKind(kWallTrefKind)->Lookup(settings.identifier, &stored);
  auto* previous = dynamic_cast<CQVPostWallTref*>(stored);
  if (previous == nullptr) return 15;
  auto changed = [&](int16_t id) { return Differs(settings.parameters.Lookup(id), previous->parameters.Lookup(id)); };
  int32_t mask = 0;
  if (changed(1032)) mask |= 1;
  if (changed(1100) || changed(1098)) mask |= 2;
  if (changed(1101)) mask |= 4 | 8;
  if (changed(1099)) mask |= 4;
  if (changed(1102)) mask |= 8;
  return mask;
}

HRESULT CDoc::UpdateWallTref(IUnknown* object) {  // slot 207
  if (object == nullptr) return E_POINTER;
  CQVPostWallTref* settings = WallTrefBehind(object);
  if (settings == nullptr) return E_INVALIDARG;
  const int32_t mask = WallTrefChangeMask(*settings);
  // The settings' stale mark belongs to the geometry plots' class; the
  // wall feature carries none.
  const int32_t busy = std::exchange(m_busy, 1);
  AddFeature(kWallTrefKind, settings);
  m_busy = busy;
  m_lastWallTrefMask = mask;
  RefreshParameterDisplays(mask);
  return S_OK;
}
