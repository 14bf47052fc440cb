// The project's answers to the results library: the analysis settings, the
// project's items and the formula parameters of project.json.
#include <cmath>

#include "common/settings/run_slots.h"
#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "host/addin/qv_project_results.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// A project item as the results library sees it: a name.
class CNamedItem final : public ComObject<IQVNamedItem> {
 public:
  explicit CNamedItem(std::wstring name) : m_name(std::move(name)) {}
  HRESULT GetName(BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = qv::bstr_from_wstring(m_name);
    return S_OK;
  }

 private:
  std::wstring m_name;
};

// T is deduced from both arguments, so value and target must have the same type; the getters with
// an int16_t target therefore cast the int32_t setting first.
template <class T>
HRESULT answer(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// Defaults follow the project: one fluid, solids when heat conduction in
// solids is on and solids are given, the turbulence setting of the run's
// settings (laminar and turbulent unless overridden), and the rest off.
int32_t CQVProject::AnalysisSetting(int q) const {
  // The index q is not checked before it picks a name from kAnalysisSettingNames; the getters
  // below pass 0 to 10.
  const SProjectFile& file = File();
  // An entry in the project file wins whatever its value: a stored 0 for setting 0 is returned as
  // 0, not as the default of 1.
  if (const auto it = file.analysis.find(kAnalysisSettingNames[q]); it != file.analysis.end()) return it->second;
  switch (q) {
    case 0:
      return 1;
    case 2:
      // Both conditions are needed: with conduction on but an empty solids list the answer is
      // still 0.
      return file.heatConductionInSolids && !file.solids.empty() ? 1 : 0;
    case 4:
      return FlowRegime();
    default:
      return 0;
  }
}

// Also answers the solver's GetLaminarFlow, so both sides see the same default; an entry in the
// file's analysis settings changes only the answer given through AnalysisSetting.
int32_t CQVProject::FlowRegime() const {
  // The size check keeps a short settings array from being read past its end and gives 1 instead.
  // Truncation drops the fraction, so 1.9 becomes 1.
  return static_cast<int32_t>(std::trunc(Settings().a.size() > a_slot::kTurbulence ? Settings().a[a_slot::kTurbulence] : 1.0));
}

// All three IUnknown methods go to the project, so a reference held on this part keeps the whole
// project alive, and a query made here gives the same answer as one made on the project.
HRESULT CProjectResultsQueries::QueryInterface(REFIID iid, void** object) {
  return m_project.QueryInterface(iid, object);
}
ULONG CProjectResultsQueries::AddRef() { return m_project.AddRef(); }
ULONG CProjectResultsQueries::Release() { return m_project.Release(); }

HRESULT CProjectResultsQueries::GetSpeciesCount(int32_t* count) { return answer(m_project.AnalysisSetting(0), count); }
HRESULT CProjectResultsQueries::GetSolidsOnly(int16_t* on) { return answer(static_cast<int16_t>(m_project.AnalysisSetting(1)), on); }
HRESULT CProjectResultsQueries::GetSolidsPresent(int32_t* on) { return answer(m_project.AnalysisSetting(2), on); }
HRESULT CProjectResultsQueries::GetGasModelFirst(int16_t* on) { return answer(static_cast<int16_t>(m_project.AnalysisSetting(3)), on); }
HRESULT CProjectResultsQueries::GetTurbulence(int32_t* setting) { return answer(m_project.AnalysisSetting(4), setting); }
HRESULT CProjectResultsQueries::GetRadiationSwitch(int16_t* on) { return answer(static_cast<int16_t>(m_project.AnalysisSetting(5)), on); }
HRESULT CProjectResultsQueries::GetRotatingFrame(int32_t* on) { return answer(m_project.AnalysisSetting(6), on); }
HRESULT CProjectResultsQueries::GetDiagnostics(int16_t* on) { return answer(static_cast<int16_t>(m_project.AnalysisSetting(7)), on); }
HRESULT CProjectResultsQueries::GetGasModelSecond(int32_t* on) { return answer(m_project.AnalysisSetting(8), on); }
HRESULT CProjectResultsQueries::GetHumidity(int32_t* on) { return answer(m_project.AnalysisSetting(9), on); }
HRESULT CProjectResultsQueries::GetVapour(int32_t* on) { return answer(m_project.AnalysisSetting(10), on); }

// The project's items are its conditions, sources and goals, in that order.
HRESULT CProjectResultsQueries::GetItemCollection(IQVCollection** items) {
  if (items == nullptr) return E_POINTER;
  std::vector<IUnknown*> named;
  const SProjectFile& file = m_project.File();
  // The order of this list sets the order of the collection. Each call makes new name objects, so
  // a collection handed out earlier does not follow later changes to the project.
  for (const auto* list : {&file.conditions, &file.sources, &file.goals})
    for (const SFeature& feature : *list) named.push_back(static_cast<IQVNamedItem*>(new CNamedItem(qv::from_utf8(feature.name))));
  *items = CreateCollection(std::move(named));
  return S_OK;
}

// The identifier is only read, although it comes by pointer. It is compared as UTF-8 with the
// stored ids, and the first match answers. Without a match the outputs stay as the caller left
// them.
HRESULT CProjectResultsQueries::GetFormulaParameter(BSTR* identifier, BSTR formulas[3], BSTR* name, int32_t* unit_kind) {
  if (identifier == nullptr || formulas == nullptr || name == nullptr || unit_kind == nullptr) return E_POINTER;
  const std::string id = qv::to_utf8(qv::bstr_to_wstring(*identifier));
  for (const SFormulaParameter& fp : m_project.File().formulaParameters) {
    if (fp.id != id) continue;
    // All three places are filled even when the project holds fewer formulas: with one stored, the
    // second and third get empty text. Formulas beyond the third are not returned.
    for (size_t i = 0; i < 3; ++i)
      formulas[i] = qv::bstr_from_wstring(i < fp.formulas.size() ? qv::from_utf8(fp.formulas[i]) : std::wstring());
    *name = qv::bstr_from_wstring(qv::from_utf8(fp.name));
    *unit_kind = fp.unitKind;
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace qvhost
