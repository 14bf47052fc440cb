// The particle study's object: construction, copy, the stored form and the
// operations of the module (the automation slots are in
// CParticleStudyAutomation.cpp, the results library's view in
// ParticleStudyDefinition.cpp).
#include "post/tasks/CParticleStudy.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/framework/collections.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_features.h"
#include "post/document/cdoc_host.h"
#include "post/document/units_format.h"
#include "post/plots/CRefItem.h"
#include "post/plots/plot_records.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace {

// The series a new study holds: id and constant.
constexpr struct {
  int16_t id;
  double value;
} kDefaultSeries[] = {{1087, 1.0}, {1081, 1.0}, {1082, 1.0}, {1083, 2.0}};
constexpr int16_t kErosionCoefficientId = 1087;
constexpr uint32_t kInjectionText = 8;
constexpr uint32_t kDefaultText = 10;
constexpr uint32_t kInjectionDescriptionText = 36;
constexpr uint32_t kInjectionFilesText = 661;
constexpr int32_t kPointsFromFile = 2;

// With setMode false, `mode` is ignored and the series keeps the mode its own construction gave
// it. Callers pass the new object straight to the series map and do not release it.
CXYData* NewSeries(int16_t id, int32_t mode, double value, bool setMode) {
  CXYData* series = CXYData::CreateObject();
  series->put_ParamId(id);
  if (setMode) series->put_Mode(mode);
  series->put_Constant(value);
  return series;
}

// The text arrays' stored form: the count, then each text.
void SerializeTexts(CArchive& ar, std::vector<std::wstring>& texts) {
  if (ar.IsLoading()) texts.clear();
  SerializeList(ar, texts);
}

std::wstring NewUuidText() {
  std::wstring text;
  CComponent::CreateUuid(text);
  return text;
}

bool Readable(const std::wstring& path) {
  std::ifstream in(qv::to_posix_path(path), std::ios::binary);
  return static_cast<bool>(in);
}

}  // namespace

// The two containers are only forward declared in the header, so the constructor and the
// destructor have to be defined here, where their types are complete.
CParticleStudy::CParticleStudy()
    : m_injections(std::make_unique<CParticleInjectionMap>()),
      m_faceConditions(std::make_unique<CParticleWallConditionArray>()) {
  kind = kKind;
  AddDefaultFaceCondition();
  for (const auto& s : kDefaultSeries) m_series.SetAt(s.id, NewSeries(s.id, 0, s.value, true));
}

CParticleStudy::~CParticleStudy() {
  // Must come before the members go: it hands the current particle record back to the attached
  // study and then gives up the study itself.
  DetachStudy();
  m_injections->ReleaseAll();
  m_faceConditions->ReleaseAll();
  m_series.RemoveAll();
}

void CParticleStudy::AddDefaultFaceCondition() {
  CParticleWallCondition* condition = CParticleWallCondition::CreateObject();
  condition->m_pStudy = this;
  condition->identifier = NewUuidText();
  condition->name = L"<" + PostResourceText(kDefaultText) + L">";
  currentFaceCondition = condition->identifier;
  // The array takes over the reference from CreateObject, so there is no Release here. Added by
  // the constructor, this entry gets index 0, the one RemoveFaceCondition refuses to remove.
  m_faceConditions->Add(condition);
}

void CParticleStudy::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  if (labelsLoaded != 0) return;
  // State 0 takes text 664 and state 16 takes text 680. Until the first SetDoc the labels are
  // empty, so StateLabel returns empty text for valid codes too.
  for (int32_t k = 0; k < kStateCount; ++k) stateLabels[static_cast<size_t>(k)] = PostResourceText(static_cast<uint32_t>(kFirstStateText + k));
  labelsLoaded = 1;
}

std::wstring CParticleStudy::StateLabel(int32_t code) const {
  return code >= 0 && code < kStateCount ? stateLabels[static_cast<size_t>(code)] : std::wstring();
}

// A stored study without the erosion coefficient gets it (its mode the
// series' default).
void CParticleStudy::RepairSeries() {
  if (m_series.Lookup(kErosionCoefficientId) == nullptr)
    m_series.SetAt(kErosionCoefficientId, NewSeries(kErosionCoefficientId, 0, 1.0, false));
}

// Numbers that strictly increase in array order: each later condition not
// above condition i takes number(i) + 1.
void CParticleStudy::RenumberFaceConditions() {
  CParticleWallConditionArray& list = *m_faceConditions;
  // Numbers 3, 1, 2 become 3, 4, 4 after the pass for i = 0 and 3, 4, 5 after i = 1; an increasing
  // list such as 1, 5, 7 is left alone. Writing i + 1 < size keeps empty and one-entry lists out
  // of the loop.
  for (int32_t i = 0; i + 1 < list.GetSize(); ++i)
    for (int32_t k = i + 1; k < list.GetSize(); ++k)
      if (list[k]->order <= list[i]->order) list[k]->order = list[i]->order + 1;
}

// One sequence of exchanges serves loading and saving, so the order of the lines is the stored
// format: moving, adding or dropping one shifts everything read after it. unstoredValue and v0 are
// not exchanged and keep their values on loading.
void CParticleStudy::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  for (double& v : box) ar.Exchange(v);
  ar.Exchange(currentFaceCondition);
  ar.Exchange(r1).Exchange(r2).Exchange(n1).Exchange(gravityOn);
  for (double& v : gravity) ar.Exchange(v);
  ar.Exchange(flagF);
  ar.Exchange(resultsFile);
  ar.Exchange(text);
  ar.Exchange(n2).Exchange(v1).Exchange(v2);
  for (std::vector<std::wstring>* texts : {&arrayA, &arrayB, &arrayC, &arrayD}) SerializeTexts(ar, *texts);
  m_series.Serialize(ar);
  RepairSeries();
  m_injections->Serialize(ar);
  m_faceConditions->Serialize(ar);
  // Objects just read must point back to this study before anything uses them, and their numbers
  // are made increasing at the same point.
  if (ar.IsLoading()) {
    m_injections->ForEach([this](const std::wstring&, CParticleInjection* injection) { injection->m_pStudy = this; });
    for (CParticleWallCondition* condition : *m_faceConditions) condition->m_pStudy = this;
    RenumberFaceConditions();
  }
  CQVPostPlot::Serialize(ar);
}

bool CParticleStudy::IsCurrentStudy() const {
  return document != nullptr && document->ActiveParticleStudy() == this;
}

CParticleStudy& CParticleStudy::operator=(const CParticleStudy& source) {
  // Without this test the ReleaseAll below would empty the very map that is about to be copied.
  if (this == &source) return *this;
  CQVPostPlot::operator=(source);
  // The tree entries go while this study's map still lists the old identifiers. Those the source
  // also has stay in the tree, since the copies below keep the same keys.
  if (IsCurrentStudy())
    m_injections->ForEach([&](const std::wstring& id, CParticleInjection*) {
      if (source.m_injections->Lookup(id) == nullptr) theApp.DeleteTreeMember(id);
    });
  m_injections->ReleaseAll();
  source.m_injections->ForEach([&](const std::wstring& id, CParticleInjection* injection) {
    // Each injection is copied into an object of its own under the same key, so the two studies do
    // not share injection objects.
    CParticleInjection* copy = CParticleInjection::CreateObject();
    *copy = *injection;
    m_injections->SetAt(id, copy);
  });
  m_faceConditions->ReleaseAll();
  for (CParticleWallCondition* condition : *source.m_faceConditions) {
    CParticleWallCondition* copy = CParticleWallCondition::CreateObject();
    *copy = *condition;
    m_faceConditions->Add(copy);
  }
  m_injections->ForEach([this](const std::wstring&, CParticleInjection* injection) {
    injection->m_pStudy = this;
    injection->UnbindReferences();
  });
  for (CParticleWallCondition* condition : *m_faceConditions) {
    condition->m_pStudy = this;
    condition->UnbindReferences();
  }
  // study, particle, stateLabels and labelsLoaded are not copied. The first two belong to the
  // attachment this object made; sharing `study` without AddRef would release it twice.
  box = source.box;
  unstoredValue = source.unstoredValue;
  currentFaceCondition = source.currentFaceCondition;
  r1 = source.r1;
  r2 = source.r2;
  n1 = source.n1;
  gravityOn = source.gravityOn;
  gravity = source.gravity;
  arrayA = source.arrayA;
  arrayB = source.arrayB;
  flagF = source.flagF;
  resultsFile = source.resultsFile;
  text = source.text;
  arrayC = source.arrayC;
  arrayD = source.arrayD;
  v0 = source.v0;
  v1 = source.v1;
  v2 = source.v2;
  n2 = source.n2;
  m_series = source.m_series;
  return *this;
}

CParticleInjection* CParticleStudy::FindInjection(const std::wstring& id) const { return m_injections->Lookup(id); }

std::vector<CParticleInjection*> CParticleStudy::Injections() const {
  std::vector<CParticleInjection*> list;
  // The pointers are borrowed and stay valid only while something holds the injections; the vector
  // itself does not change when the map does.
  m_injections->ForEach([&](const std::wstring&, CParticleInjection* injection) { list.push_back(injection); });
  return list;
}

int32_t CParticleStudy::LargestInjectionNumber() const {
  // Starting at 0 makes the first injection number 1. Callers add 1 to the result, so gaps are not
  // filled: with numbers 1 and 3 the next is 4.
  int32_t largest = 0;
  m_injections->ForEach(
      [&](const std::wstring&, CParticleInjection* injection) { largest = std::max(largest, injection->order); });
  return largest;
}

void CParticleStudy::AddOrUpdateInjection(int32_t childKind, CParticleInjection* injection) {
  if (childKind != kInjectionKind || injection == nullptr) return;
  const std::wstring id = injection->identifier;
  injection->modified = COleDateTime::GetCurrentTime();
  CParticleInjection* target = m_injections->Lookup(id);
  if (target == nullptr) {
    injection->created = COleDateTime::GetCurrentTime();
    injection->author = FeatureAuthorName();
    // With a quiet document a new injection keeps the number it came with instead of getting the
    // next one.
    if (document == nullptr || document->m_quiet == 0) injection->order = LargestInjectionNumber() + 1;
    target = CParticleInjection::CreateObject();
    m_injections->SetAt(id, target);
  }
  // An injection obtained through GetChild can be the stored object itself, and then there is
  // nothing to copy. Otherwise the map keeps its own object and the caller's stays separate.
  if (target != injection) *target = *injection;
  target->m_pStudy = this;
  if (IsCurrentStudy()) {
    theApp.AddTreeMember(kInjectionKind, id, target->name);
    document->Redraw();
  }
}

void CParticleStudy::EditInjection(int32_t mode, const std::wstring& id) {
  if (document == nullptr || document->DialogLocked()) return;
  theApp.UpdatePostDialogs();
  document->BeginBlocking();
  // The dialog works on a scratch object, so its edits do not touch the stored injection. Nothing
  // here puts the result in the map; that is done by AddOrUpdateInjection.
  CParticleInjection* injection = CParticleInjection::CreateObject();
  CParticleInjection* existing = mode != 0 ? m_injections->Lookup(id) : nullptr;
  if (existing != nullptr) {
    *injection = *existing;
  } else {
    injection->identifier = mode == 0 ? NewUuidText() : id;
    injection->name = PostResourceText(kInjectionText) + L" " + std::to_wstring(LargestInjectionNumber() + 1);
    injection->title = PostResourceText(kInjectionDescriptionText);
    injection->m_dSizeValue = RoundToLeadingDigit(0.3 * document->m_modelSize);
  }
  injection->m_pStudy = this;
  injection->SetDoc(document);
  if (IQVPostDialogs* dialogs = theApp.postDialogs) {
    IUnknown* object = nullptr;
    if (SUCCEEDED(static_cast<IPostParticleInjection*>(injection)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) && object != nullptr) {
      dialogs->ShowInjectionDialog(static_cast<IPostDoc*>(document), object);
      object->Release();
    }
  }
  // Drops the reference from CreateObject; the scratch injection lives on only if someone took a
  // reference during the dialog.
  injection->Release();
  document->RefreshViews();
}

void CParticleStudy::EnsureResultsFile() {
  const std::wstring folder = document != nullptr ? document->GetProjectFolder() : std::wstring();
  const std::wstring fallback = folder + L"\\" + name + L".txt";
  if (resultsFile.empty()) {
    resultsFile = fallback;
    return;
  }
  if (Readable(resultsFile)) return;
  const std::string posix = qv::to_posix_path(resultsFile);
  // Mode a+ creates a missing file and does not truncate an existing one. If it opens, the path
  // can be written and is kept, and the file is removed so that the test leaves nothing behind.
  if (std::FILE* probe = std::fopen(posix.c_str(), "a+")) {
    std::fclose(probe);
    std::remove(posix.c_str());
    return;
  }
  const size_t slash = resultsFile.rfind(L'\\');
  resultsFile = slash != std::wstring::npos ? folder + resultsFile.substr(slash) : fallback;
}

int CParticleStudy::CheckInjectionFiles() {
  for (CParticleInjection* injection : Injections()) {
    if (injection->sourceMode != kPointsFromFile || Readable(injection->m_strFilePath)) continue;
    qv::FileDialog dialog;
    dialog.filter = PostResourceText(kInjectionFilesText);
    dialog.initialFolder = document != nullptr ? document->GetProjectFolder() : std::wstring();
    dialog.fileName = injection->m_strFilePath;
    std::wstring chosen;
    // Cancelling ends the check at once; files chosen for earlier injections in the loop stay
    // chosen.
    if (!qv::prompt_file_dialog(dialog, &chosen)) return 0;
    injection->m_strFilePath = chosen;
  }
  return 1;
}

// Tests the conditions in array order and returns the first match, so the condition at index 0
// wins over later ones holding the same reference. The pointer is borrowed.
CParticleWallCondition* CParticleStudy::FindFaceCondition(const std::wstring& referenceName) const {
  for (CParticleWallCondition* condition : *m_faceConditions)
    if (condition->references.FindByName(referenceName) >= 0) return condition;
  return nullptr;
}

namespace {

// The reference type of a stored cut-plane record's kind code; kinds 3
// and above 6 keep the reference's own type.
void SetTypeOfPlaneKind(CRefItem* item, int32_t kind) {
  switch (kind) {
    case 0: item->refType = 0; break;
    case 1: item->refType = 5; break;
    case 2: item->refType = 2; break;
    case 4: item->refType = 3; break;
    case 5: item->refType = 1; break;
    case 6: item->refType = 6; break;
    default: break;
  }
}

void SetConstant(CXYDataMap& map, int16_t id, double value) {
  if (CXYData* series = map.Lookup(id)) {
    series->put_Mode(0);
    series->put_Constant(value);
  }
}

// The GUID texts of the loaded results' particle parameters 150 to 154
// (position, time, length) in collection order, and that of 154.
void ParticleParameterKeys(IVisualizationParameters* set, std::vector<std::wstring>* keys, std::wstring* length) {
  IParamCollection* list = nullptr;
  if (set == nullptr || FAILED(set->GetParticleParameters(&list)) || list == nullptr) return;
  LONG count = 0;
  list->Count(&count);
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    VariantInit(&index);
    V_VT(&index) = VT_I4;
    V_I4(&index) = i;
    IUnknown* item = nullptr;
    if (FAILED(list->Item(index, &item)) || item == nullptr) continue;
    IVisualizationParameter* parameter = nullptr;
    item->QueryInterface(IID_IVisualizationParameter, reinterpret_cast<void**>(&parameter));
    item->Release();
    if (parameter == nullptr) continue;
    LONG id = 0;
    qv::Bstr guid;
    parameter->GetID(&id);
    parameter->GetGUID(guid.out());
    parameter->Release();
    // The first parameter 154 wins, and a text already present is kept. FromStreamLines passes the
    // study's own `text`, so this fills it only when it is empty.
    if (id == 154 && length->empty()) *length = guid.str();
    if (id >= 150 && id <= 154) keys->push_back(guid.str());
  }
  list->Release();
}

}  // namespace

void CParticleStudy::FromStreamLines(const TStreamLinesData& record) {
  AssignPlotBaseFromRecord(*this, record, title);
  coordSysId = record.trajText;
  interpolateResults = record.useSWGeometry;
  hidden = record.showBoundaryLayer;
  // Emptied first, so that LargestInjectionNumber below returns 0 and the new injection gets
  // number 1 and a name ending in 1.
  m_injections->ReleaseAll();

  CParticleInjection* injection = CParticleInjection::CreateObject();
  injection->SetDoc(document);
  injection->m_pStudy = this;
  injection->order = LargestInjectionNumber() + 1;
  injection->identifier = NewUuidText();
  injection->name = PostResourceText(kInjectionText) + L" " + std::to_wstring(injection->order);
  injection->PutSourceMode(record.pointSourceFlag == 0 ? 1 : 0);
  const double direction[3] = {record.direction[0], record.direction[1], record.direction[2]};
  injection->PutDirection(direction);
  injection->PutPointCount(record.pointCount);
  injection->m_crColor = static_cast<uint32_t>(record.colour);
  injection->m_nSwitch2 = record.drawStyle;
  injection->m_dSizeValue = record.scale;
  injection->m_nSwitch1 = static_cast<int32_t>(record.lineWidth);
  injection->RemoveAllReferences();
  record.planes.ForEach([&](const std::wstring&, const TCutPlaneData& plane) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->AssignFromRecord(plane);
    SetTypeOfPlaneKind(item, plane.refKind);
    injection->references.Add(item);
  });
  for (const StoredPointItem& point : record.points) {
    LONG at = 0;
    injection->AddPointItem(point.position, point.regionCode, &at);
  }
  injection->m_nVelocityMode = record.particleInts1[0] == 1 ? 1 : 0;
  injection->m_nTemperatureMode = record.particleInts1[1] == 1 ? 1 : 0;
  // The record has one value for both temperature modes: mode 1 stores it as parameter 1046, mode
  // 0 as 1085. Its place in `ids`, index 4, must match its place in particleDoubles1.
  const int16_t temperatureId = injection->m_nTemperatureMode == 1 ? 1046 : 1085;
  const int16_t ids[6] = {1043, 1044, 1045, 1084, temperatureId, 1047};
  for (size_t k = 0; k < 6; ++k) SetConstant(injection->m_Parameters, ids[k], record.particleDoubles1[k]);
  injection->m_strMaterialName = record.particleText1;
  injection->m_nMaterialType = record.particleInt3;
  injection->m_strMaterialId = record.particleText2;
  m_injections->SetAt(injection->identifier, injection);

  r1 = record.trajValue1;
  r2 = record.trajValue2;
  n2 = record.trajCount;
  gravityOn = record.particleInts2[1];
  for (size_t k = 0; k < 3; ++k) gravity[k] = record.particleDoubles2[k];
  arrayA = arrayC = record.parameterNames;
  arrayB.clear();
  arrayD.clear();
  // A parameter whose name cannot be read is left out of both arrays, so B and D get the same
  // entries in the same order.
  for (int32_t index : record.valueList) {
    BSTR shown = nullptr;
    if (document != nullptr && SUCCEEDED(document->GetParticleParameterName(index, &shown)) && shown != nullptr) {
      arrayB.push_back(qv::bstr_to_wstring(shown));
      arrayD.push_back(arrayB.back());
    }
    SysFreeString(shown);
  }
  if (m_faceConditions->GetSize() > 0) {
    CParticleWallCondition* fallback = (*m_faceConditions)[0];
    // The record's single type goes to the condition at index 0: a nonzero type sets both
    // constants to 1.0, zero sets them to 0.0. Other conditions stay as they are.
    fallback->m_nType = record.particleInts2[0];
    for (int16_t id : {int16_t{1048}, int16_t{1049}})
      SetConstant(fallback->m_Parameters, id, record.particleInts2[0] != 0 ? 1.0 : 0.0);
  }
  if (document != nullptr) document->GetDomainBox(box.data());
  std::vector<std::wstring> keys;
  ParticleParameterKeys(document != nullptr ? document->GetResultsParameters() : nullptr, &keys, &text);
  // Each key is looked up in the growing array, so one already there or repeated in `keys` is not
  // added again.
  for (const std::wstring& key : keys)
    if (std::find(arrayB.begin(), arrayB.end(), key) == arrayB.end()) {
      arrayB.push_back(key);
      arrayD.push_back(key);
    }
}
