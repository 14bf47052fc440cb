// The injection's material and what it asks of the results library: the
// material's two properties from the substance database, the material
// chooser, and the export and selection of the computed trajectories.
#include <string>
#include <vector>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IParticleStudyFeature.h"
#include "hostapi/IQVProject.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/com/variant.h"
#include "platform/win/shell_open.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/tasks/CParticleResultsThread.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particleclasses.h"
#include "post/tasks/particleclasses_study.h"
#include "viewer/particle_study_api.h"

namespace {

// The database's failure message, with the place that failed.
int32_t DatabaseFailure(int place) {
  MessageBoxF("%s(%d) error cannot load substbase", "particleclasses", place);
  return 0;
}

// The substance database the document's project serves; null when there
// is none.
qv::ComPtr<ISubstanceDB> OpenDatabase(CDoc* doc) {
  IQVProject* project = doc != nullptr ? doc->GetProjectInterface() : nullptr;
  if (project == nullptr) return {};
  qv::ComPtr<IUnknown> engineering;
  if (FAILED(project->GetEngineeringDatabase(engineering.out())) || !engineering) return {};
  return engineering.as<ISubstanceDB>();
}

// A property of the material: a constant, or a table (mode 11) when the
// database gives a table text for it.
struct SMaterialProperty {
  double constant = 0.0;
  std::wstring table;
};

// Property A and B of a liquid: density and specific heat, each with its
// table by temperature when there is one.
bool ReadLiquid(IUnknown* item, SMaterialProperty* a, SMaterialProperty* b) {
  qv::ComPtr<ILiquidItem> liquid = qv::ComPtr<IUnknown>::share(item).as<ILiquidItem>();
  if (!liquid) return false;
  return SUCCEEDED(liquid->GetDensityTable(&a->table)) && SUCCEEDED(liquid->GetDensity(&a->constant)) &&
         SUCCEEDED(liquid->GetSpecificHeatTable(&b->table)) && SUCCEEDED(liquid->GetSpecificHeat(&b->constant));
}

// Property A and B of a solid: density and specific heat, as constants.
bool ReadSolid(IUnknown* item, SMaterialProperty* a, SMaterialProperty* b) {
  qv::ComPtr<ISolidItem> solid = qv::ComPtr<IUnknown>::share(item).as<ISolidItem>();
  if (!solid) return false;
  SEngineeringProperty heat{};
  if (FAILED(solid->GetDensity(&a->constant)) || FAILED(solid->GetProperty(2, &heat))) return false;
  b->constant = heat.constant;
  return true;
}

// A new series of `id`: the property's table when it has one, else its
// constant; null when the table text does not read.
CXYData* MakePropertySeries(int16_t id, const SMaterialProperty& property) {
  CXYData* data = CXYData::CreateObject();
  data->put_ParamId(id);
  if (property.table.empty()) {
    data->put_Mode(0);
    data->put_Constant(property.constant);
    return data;
  }
  data->put_Mode(11);
  BSTR text = qv::bstr_from_wstring(property.table);
  const int32_t failed = text != nullptr ? data->SetTableText(text) : 1;
  SysFreeString(text);
  if (failed != 0) {
    data->Release();
    return nullptr;
  }
  return data;
}

}  // namespace

int32_t CParticleInjection::LoadMaterial() {
  if (m_strMaterialId.empty()) return 0;
  RemoveMaterialProperties();
  CDoc* doc = AttachToStudyDocument();
  qv::ComPtr<ISubstanceDB> database = OpenDatabase(doc);
  if (!database) return DatabaseFailure(2934);
  const bool liquid = m_nMaterialType == kMaterialFirstList;
  if (!liquid && m_nMaterialType != kMaterialSecondList) return 0;
  qv::ComPtr<ISubstanceCollection> list;
  const HRESULT listed = liquid ? database->GetLiquids(list.out()) : database->GetSolids(list.out());
  if (FAILED(listed) || !list) return DatabaseFailure(liquid ? 2951 : 3025);
  qv::ComPtr<IUnknown> item;
  if (FAILED(list->GetItem(m_strMaterialId, item.out()))) return 0;
  if (!item && liquid && m_strMaterialId == kDefaultMaterialId) {
    // The database has no default material: its first liquid stands in.
    if (FAILED(list->GetItemAt(0, item.out()))) return 0;
    if (item) PostJournal("CParticleInjection::LoadMaterial: %ls is not in the database, its first liquid is used\n",
                          m_strMaterialName.c_str());
  }
  if (!item) return 0;
  SMaterialProperty a;
  SMaterialProperty b;
  if (!(liquid ? ReadLiquid(item.get(), &a, &b) : ReadSolid(item.get(), &a, &b))) return 0;
  CXYData* first = MakePropertySeries(kParamMaterialA, a);
  if (first == nullptr) return 0;
  m_Parameters.SetAt(kParamMaterialA, first);
  CXYData* second = MakePropertySeries(kParamMaterialB, b);
  if (second == nullptr) return 0;
  m_Parameters.SetAt(kParamMaterialB, second);
  return 1;
}

HRESULT CParticleInjection::ChooseMaterial() {
  CDoc* doc = AttachToStudyDocument();
  if (doc == nullptr) return S_OK;
  BSTR id = m_strMaterialId.empty() ? nullptr : qv::bstr_from_wstring(m_strMaterialId);
  LONG type = m_nMaterialType;
  if (doc->SelectMaterial(&id, &type, 0) == S_OK) {
    m_strMaterialId = qv::bstr_to_wstring(id);
    m_strMaterialName = m_strMaterialId;
    m_nMaterialType = type;
  }
  SysFreeString(id);
  return S_OK;
}

int32_t CParticleInjection::ExportResults() {
  CParticleResultsThread* task = new CParticleResultsThread(AttachToStudyDocument(), this);
  const int result = task->Run();
  task->Delete();
  return result != 0 ? 1 : 0;
}

namespace {

// The list of parameter keys the results library's study takes (its key
// list interface, items from 1).
class CKeyList final : public qv::ComObject<IStringList> {
 public:
  explicit CKeyList(std::vector<std::wstring> items) : m_items(std::move(items)) {}
  HRESULT GetCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_items.size());
    return S_OK;
  }
  HRESULT GetItem(const VARIANT& index, BSTR* item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > static_cast<LONG>(m_items.size())) return E_INVALIDARG;
    *item = qv::bstr_from_wstring(m_items[static_cast<size_t>(index.lVal - 1)]);
    return S_OK;
  }

 private:
  std::vector<std::wstring> m_items;
};

// The results library's study of `study`; null when the manager does not
// know it.
qv::ComPtr<IParticleStudy> LibraryStudy(CDoc* doc, const CParticleStudy* study) {
  IParticleStudyManager* manager = doc != nullptr ? doc->ParticleStudyManager() : nullptr;
  if (manager == nullptr) return {};
  qv::ComPtr<IUnknown> found;
  BSTR id = qv::bstr_from_wstring(StudyIdentityOf(study));
  if (FAILED(manager->SelectStudy(id, found.out())) || !found) return {};
  return found.as<IParticleStudy>();
}

}  // namespace

int32_t CParticleInjection::ExportTrajectoriesTo(const std::wstring& path) {
  CDoc* doc = AttachToStudyDocument();
  qv::ComPtr<IParticleStudy> study = LibraryStudy(doc, m_pStudy);
  if (!study) return 1;
  // The library takes over the list's one reference.
  IStringList* keys = new CKeyList(StudyExportedNames(m_pStudy));
  study->SaveFPFile(qv::bstr_from_wstring(identifier), qv::bstr_from_wstring(path), keys);
  if (doc->IsCancelled()) return 1;
  if (doc->m_quiet == 0) qv::ShellOpenDocument(path);
  return 0;
}

int32_t CParticleInjection::SelectTrajectoryEntitiesInModel() {
  PostJournal("CParticleInjection::SelectTrajectoryEntities: selecting entities at points is not available in this build\n");
  return 1;
}
