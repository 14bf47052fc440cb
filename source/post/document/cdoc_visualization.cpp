// The document's queries over the results' visualization parameters, the
// two saved lists of parameter names, and the steps that bring features
// and views in line after a load.
#include <algorithm>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_load_steps.h"
#include "post/plots/CQVPostPlot.h"
#include "post/render/ModelView.h"
#include "viewer/particle_study_api.h"

namespace {

using Collection = qv::ComPtr<IParamCollection>;
using Parameter = qv::ComPtr<IVisualizationParameter>;

// Property selectors of a parameter.
constexpr LONG kListedProperty = 1;
constexpr LONG kExcludedProperty = 3;
constexpr LONG kProperty9 = 9;

Collection FirstCollection(IVisualizationParameters* set) {
  Collection c;
  if (set != nullptr && FAILED(set->GetParameters(c.out()))) c = Collection();
  return c;
}

Collection SecondCollection(IVisualizationParameters* set) {
  Collection c;
  if (set != nullptr && FAILED(set->GetVectorParameters(c.out()))) c = Collection();
  return c;
}

LONG CountOf(const Collection& c) {
  LONG n = 0;
  if (!c || FAILED(c->Count(&n))) return 0;
  return n;
}

// Parameter `position` (1-based) of a collection; empty when refused.
Parameter ItemOf(const Collection& c, LONG position) {
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = position;
  qv::ComPtr<IUnknown> item;
  if (!c || FAILED(c->Item(at, item.out())) || !item) return Parameter();
  return item.as<IVisualizationParameter>();
}

bool Flag(const Parameter& p, LONG selector, bool* value) {
  VARIANT_BOOL v = 0;
  if (!p || FAILED(p->GetFlag(selector, &v))) return false;
  *value = v != 0;
  return true;
}

bool NotListed(const Parameter& p, bool* value) {
  VARIANT_BOOL v = 0;
  if (!p || FAILED(p->GetHidden(&v))) return false;
  *value = v != 0;
  return true;
}

// The identifying name a saved list keeps of a parameter.
std::wstring NameOf(const Parameter& p) {
  qv::Bstr name;
  if (!p || FAILED(p->GetGUID(name.out()))) return {};
  return name.str();
}

// Walks the listed parameters of a collection (not-listed flag 0, and
// with `excludeMarked` also property 3 clear) in order; `visit` gets the
// listed position and the parameter and answers false to stop. A refused
// parameter ends the walk.
template <class Visit>
void ForEachListed(const Collection& c, bool excludeMarked, Visit visit) {
  const LONG count = CountOf(c);
  int32_t listed = 0;
  for (LONG i = 1; i <= count; ++i) {
    Parameter p = ItemOf(c, i);
    bool hidden = false, excluded = false;
    if (!NotListed(p, &hidden) || (excludeMarked && !Flag(p, kExcludedProperty, &excluded))) return;
    if (hidden || excluded) continue;
    if (!visit(listed++, p)) return;
  }
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Marks every parameter of a collection listed when its name is kept.
void ApplyNames(const Collection& c, const std::vector<std::wstring>& names) {
  const LONG count = CountOf(c);
  for (LONG i = 1; i <= count; ++i) {
    Parameter p = ItemOf(c, i);
    if (!p) return;
    p->SetHidden(Contains(names, NameOf(p)) ? 0 : 1);
  }
}

void SaveListedNames(const Collection& c, std::vector<std::wstring>* names) {
  names->clear();
  ForEachListed(c, false, [&](int32_t, const Parameter& p) {
    names->push_back(NameOf(p));
    return true;
  });
}

}  // namespace

int16_t CDoc::GetParameterProperty9(const std::wstring& name) {
  if (m_visualizationParameters == nullptr) return 0;
  qv::Bstr id(name);
  VARIANT_BOOL value = 0;
  if (FAILED(m_visualizationParameters->GetFlagByGUID(id.get(), kProperty9, &value))) return 0;
  return value;
}

bool CDoc::GetListedParameterFlag(int32_t position) {
  bool flag = false;
  if (position < 0) return false;
  ForEachListed(FirstCollection(m_visualizationParameters), false, [&](int32_t at, const Parameter& p) {
    if (at != position) return true;
    if (!Flag(p, kListedProperty, &flag)) flag = false;
    return false;
  });
  return flag;
}

int32_t CDoc::GetListedParameterIndex(const std::wstring& name) {
  int32_t index = 0;
  ForEachListed(FirstCollection(m_visualizationParameters), true, [&](int32_t at, const Parameter& p) {
    if (NameOf(p) != name) return true;
    index = at;
    return false;
  });
  return index;
}

std::wstring CDoc::GetListedParameterName(int32_t position) {
  std::wstring name;
  ForEachListed(FirstCollection(m_visualizationParameters), false, [&](int32_t at, const Parameter& p) {
    if (at != position) return true;
    name = NameOf(p);
    return false;
  });
  return name;
}

std::wstring CDoc::GetListedParameterNameEx(int32_t position) {
  std::wstring name;
  ForEachListed(FirstCollection(m_visualizationParameters), true, [&](int32_t at, const Parameter& p) {
    if (at != position) return true;
    name = NameOf(p);
    return false;
  });
  return name;
}

std::wstring CDoc::GetParameterTextA(int32_t number) {
  qv::Bstr text;
  if (m_visualizationParameters == nullptr || FAILED(m_visualizationParameters->GetVisibleGUID(number, text.out())))
    return {};
  return text.str();
}

std::wstring CDoc::GetParameterTextB(int32_t number) {
  qv::Bstr text;
  if (m_visualizationParameters == nullptr ||
      FAILED(m_visualizationParameters->GetVisibleVectorGUID(number, text.out())))
    return {};
  return text.str();
}

int32_t CDoc::FindParameter(const std::wstring& name) {
  qv::Bstr id(name);
  LONG number = 0;
  if (m_visualizationParameters == nullptr || FAILED(m_visualizationParameters->GetVisibleIndex(id.get(), &number)))
    return 0;
  return number;
}

bool CDoc::IsParameterEnabled(const std::wstring& identifier) {
  qv::Bstr id(identifier);
  VARIANT_BOOL flag = 0;
  if (m_visualizationParameters == nullptr || FAILED(m_visualizationParameters->GetHiddenByGUID(id.get(), &flag)))
    return false;
  return flag == 0;
}

HRESULT CDoc::SaveParameterNamesA() {  // slot 160
  SaveListedNames(FirstCollection(m_visualizationParameters), &m_parameterNamesA);
  return S_OK;
}

HRESULT CDoc::SaveParameterNamesB() {  // slot 186
  SaveListedNames(SecondCollection(m_visualizationParameters), &m_parameterNamesB);
  return S_OK;
}

void CDoc::ApplyParameterLists() {
  if (m_parameterNamesA.empty())
    SaveParameterNamesA();
  else
    ApplyNames(FirstCollection(m_visualizationParameters), m_parameterNamesA);
  if (m_parameterNamesB.empty())
    SaveParameterNamesB();
  else
    ApplyNames(SecondCollection(m_visualizationParameters), m_parameterNamesB);
}

void CDoc::UpdateViewParameters() {
  if (!m_resultsLoaded) return;
  for (CModelView* view : GetViews()) view->UpdatePalSheet();
}

void CDoc::SaveDefaultViewSettings() {
  if (!m_resultsLoaded || GetModelView() == nullptr) return;
  GetModelView()->StoreViewSettings();
}

void CDoc::ResetViewDisplayLists(int32_t reapply, int32_t mode) {
  for (CModelView* view : GetViews()) {
    if (reapply == 0 || (m_resultsKind == 2 && mode == 1))
      view->ApplyViewSettings();
    else
      view->ResetView(1);
  }
}

HRESULT CDoc::ImportProjectParameters() {  // slot 225
  if (m_visualizationParameters != nullptr) m_visualizationParameters->ClearCustomParameters();
  // The project offers no collection of user parameters in this build.
  LoadStepNotBuilt("the project's user parameters");
  return S_OK;
}

namespace {

// fn(feature) for every feature of a map, in the map's order.
template <class Fn>
void ForEachFeatureOf(const CMapStringToFeature& map, Fn&& fn) {
  map.ForEach([&](const std::wstring&, CQVPostPlot* f) {
    if (f != nullptr) fn(f);
  });
}

}  // namespace

// The walks over the document's features after a load. The display media
// of the geometry plots and the trajectories' member belong to plot
// classes of later parts of the post-processor: while a map holds such
// features the step is journalled. The particle-study manager finishes
// (purging the study files of studies it was not given) only after it
// was given the document's studies: with none given it would remove
// every study's results.
void CDoc::PrepareFeaturesAfterLoad() {
  // The two flags tell which display media the loaded results lack.
  VARIANT_BOOL has111 = 0, has117 = 0;
  if (m_fieldLink != nullptr) {
    m_fieldLink->GetRealFlag111(&has111);
    m_fieldLink->GetRealFlag117(&has117);
  }
  int32_t geometryPlots = 0, trajectories = 0;
  for (const auto* map : {&m_cutPlots, &m_profiles3D, &m_surfacePlots})
    ForEachFeatureOf(*map, [&](CQVPostPlot*) { ++geometryPlots; });
  if (geometryPlots > 0) LoadStepNotBuilt("CQVPostGeomPlot::RemoveMedias");
  ForEachFeatureOf(m_flowTrajectories, [&](CQVPostPlot*) { ++trajectories; });
  if (trajectories > 0) LoadStepNotBuilt("CQVPostFlowTrajPlot::ClearAfterLoad");
  std::vector<std::wstring> studies;
  ForEachFeatureOf(m_particleStudies, [&](CQVPostPlot* f) { studies.push_back(f->identifier); });
  if (m_particleStudyManager == nullptr || studies.empty()) return;
  // The manager frees the text it is handed.
  for (const std::wstring& id : studies) m_particleStudyManager->AddStudy(qv::bstr_from_wstring(id));
  m_particleStudyManager->PurgeStudyFiles();
}
