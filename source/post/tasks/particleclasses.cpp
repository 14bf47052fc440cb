/*
 * Keeps the injections, start points, face conditions and faces of a particle study, computes the
 * start points, and stores and loads these objects. An injection gets its points from its
 * references, a point list or a file, and EvaluateStartPoints then fills each one from the
 * parameter series at its position. Objects are reference counted: a container owns one reference
 * of each item, while the pointers back to the injection or the study are plain. Only the position
 * and name of a point are stored, so its other values must be evaluated again after loading.
 * Loading replaces what a container held.
 */
#include "post/tasks/particleclasses.h"

#include <cstdio>
#include <cwctype>
#include <utility>

#include "common/runtime/qvutil_link.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particleclasses_study.h"

namespace {

// A face record takes no bytes of the stream: a count beyond this is a
// damaged document, not a study.
constexpr int32_t kMaxStoredFaces = 1 << 20;

bool SameTextIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// The parameters EvaluateStartPoints reads, in its order.
constexpr int16_t kEvaluatedParams[] = {kParamVelocityX, kParamVelocityY, kParamVelocityZ, kParamVelocityValue,
                                        kParamTemperature, kParamTemperatureValue, kParamMassFlowRate,
                                        kParamDiameter};

double ValueAt(CXYData* data, const double position[3]) {
  double value = 0.0;
  data->GetValue(position[0], position[1], position[2], 0.0, 0.0, &value);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// CParticleStartPoint

const std::wstring& CParticleStartPoint::Name() const {
  // The name is made when first asked for, although the method is const. Storing and copying ask
  // for it too, and from then on it stays the same.
  if (!m_bNamed) {
    m_strName = CreateUuidString();
    m_bNamed = true;
  }
  return m_strName;
}

CParticleStartPoint* CParticleStartPoint::CreateObject() {
  return new CPostObject<CParticleStartPoint, IPostParticleStartPoint>();
}

CParticleStartPoint& CParticleStartPoint::operator=(const CParticleStartPoint& source) {
  if (this == &source) return *this;
  m_pInjection = source.m_pInjection;
  for (int i = 0; i < 3; ++i) {
    m_Position[i] = source.m_Position[i];
    m_Velocity[i] = source.m_Velocity[i];
  }
  m_dTemperature = source.m_dTemperature;
  m_dDiameter = source.m_dDiameter;
  m_dVelocityValue = source.m_dVelocityValue;
  m_dTemperatureValue = source.m_dTemperatureValue;
  m_dMassFlowRate = source.m_dMassFlowRate;
  m_nVelocityMode = source.m_nVelocityMode;
  m_nTemperatureMode = source.m_nTemperatureMode;
  // Asking for the source's name makes one first if it has none, so that both points carry the
  // same name.
  SetName(source.Name());
  return *this;
}

void CParticleStartPoint::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kParticleStreamVersion << m_Position[0] << m_Position[1] << m_Position[2] << Name();
    return;
  }
  int32_t version = 0;
  ar >> version;
  m_pInjection = nullptr;
  // From this version on, a record is position and name only. The velocity, temperature and other
  // fields keep what they had until EvaluateStartPoints fills them.
  if (version >= kPositionOnlyVersion) {
    ar >> m_Position[0] >> m_Position[1] >> m_Position[2];
    SetName(ar.ReadString());
    return;
  }
  // Older records interleave the two vectors: x, then the velocity's first component, then y, and
  // so on.
  for (int i = 0; i < 3; ++i) ar >> m_Position[i] >> m_Velocity[i];
  ar >> m_dDiameter >> m_dTemperature >> m_dTemperatureValue >> m_dVelocityValue;
  ar >> m_nVelocityMode >> m_nTemperatureMode >> m_dMassFlowRate;
  SetName(ar.ReadString());
}

// ---------------------------------------------------------------------------
// CParticleInjection

CParticleInjection::CParticleInjection() {
  kind = kKind;
  identifier = CreateUuidString();
  // The eight parameters EvaluateStartPoints needs are among these, so a new injection passes
  // HasEvaluatedParameters. Removing one of them here would make each new injection fail that
  // test.
  AddParameter(kParamLength1, false, 0.0);
  AddParameter(kParamLength2, false, 0.0);
  AddParameter(kParamLength3, false, 0.0);
  AddParameter(kParamVelocityX, false, 0.0);
  AddParameter(kParamVelocityY, false, 0.0);
  AddParameter(kParamVelocityZ, false, 0.0);
  AddParameter(kParamVelocityValue, false, 0.0);
  AddParameter(kParamTemperature, true, 293.2);
  AddParameter(kParamTemperatureValue, false, 0.0);
  AddParameter(kParamDiameter, true, 0.0001);
  AddParameter(kParamMassFlowRate, true, 1.0);
}

CParticleInjection::~CParticleInjection() {
  std::vector<CParticleStartPoint*> held;
  // The list is emptied before the releases, so code run by a release never finds a point in it
  // that is already gone.
  held.swap(m_StartPoints);
  for (CParticleStartPoint* point : held) point->Release();
}

CParticleInjection* CParticleInjection::CreateObject() { return CreatePostFeature<CParticleInjection>(); }

// The map takes over the reference CreateObject made. When constant is false, the value is ignored
// and the series keeps its own initial state.
void CParticleInjection::AddParameter(int16_t id, bool constant, double value) {
  CXYData* data = CXYData::CreateObject();
  data->put_ParamId(id);
  if (constant) data->put_Constant(value);
  m_Parameters.SetAt(id, data);
}

// Takes over the caller's reference. The point's pointer back is not counted, as two counted
// pointers would keep each other alive.
void CParticleInjection::AppendStartPoint(CParticleStartPoint* point) {
  point->m_pInjection = this;
  m_StartPoints.push_back(point);
}

// Without a study document the injection keeps the document it has, so the result may be null.
CDoc* CParticleInjection::AttachToStudyDocument() {
  if (CDoc* doc = StudyDocumentOf(m_pStudy)) SetDoc(doc);
  return document;
}

// An unknown mode gives 0, as success does, without adding points. PointsFromReferences and
// PointsFromPointList add to the points already held, so a fresh set needs ClearStartPoints first.
int32_t CParticleInjection::ComputeStartPoints() {
  LONG mode = 0;
  GetSourceMode(&mode);
  switch (mode) {
    case 0: return PointsFromReferences();
    case 1: return PointsFromPointList();
    case 2: return PointsFromFile();
    default: return 0;
  }
}

// The first of the parameters EvaluateStartPoints reads that the map
// lacks, or 0.
static int16_t MissingEvaluatedParam(const CParameterMap& parameters) {
  for (int16_t id : kEvaluatedParams)
    if (parameters.Lookup(id) == nullptr) return id;
  return 0;
}

int32_t CParticleInjection::PointsFromReferences() {
  if (references.IsEmpty()) return 1;
  AttachToStudyDocument();
  int count = 0;
  float* points = nullptr;
  if (!GetPoints(&count, &points) || (count > 0 && points == nullptr)) return 1;
  // Tested before a point is made, so that a missing parameter leaves the list as it was.
  if (count > 0 && !HasEvaluatedParameters()) return 1;
  for (int i = 0; i < count; ++i) {
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    // The points come as packed x, y, z triples: with i = 2 the elements 6, 7 and 8 are read.
    point->SetPosition(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    AppendStartPoint(point);
  }
  return EvaluateStartPoints() ? 0 : 1;
}

int32_t CParticleInjection::PointsFromPointList() {
  CDoc* doc = AttachToStudyDocument();
  if (!pointItems.empty() && !HasEvaluatedParameters()) return 1;
  for (const CPointItem* item : pointItems) {
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    point->SetName(item->pointName);
    point->SetPosition(item->position[0], item->position[1], item->position[2]);
    AppendStartPoint(point);
  }
  EvaluateStartPoints();
  if (doc != nullptr) {
    wchar_t text[320];
    std::swprintf(text, std::size(text), L"%d %ls", static_cast<int>(pointItems.size()),
                  PostResourceText(684).c_str());
    static_cast<CComponent*>(doc)->SetProgressText(text, 0);
  }
  return 0;
}

bool CParticleInjection::HasEvaluatedParameters() {
  // 0 stands for none missing, so none of the evaluated parameters may have the id 0.
  const int16_t missing = MissingEvaluatedParam(m_Parameters);
  if (missing == 0) return true;
  wchar_t text[320];
  std::swprintf(text, std::size(text), L"The injection %ls lacks parameter %d", name.c_str(), static_cast<int>(missing));
  PostJournal("%ls\n", text);
  if (document != nullptr) static_cast<CComponent*>(document)->SetProgressText(text, 0);
  return false;
}

bool CParticleInjection::EvaluateStartPoints() {
  const size_t n = m_StartPoints.size();
  if (n < 1) return true;
  // The lookups below are used without a null test and rest on this check.
  if (!HasEvaluatedParameters()) return false;
  CXYData* vx = m_Parameters.Lookup(kParamVelocityX);
  CXYData* vy = m_Parameters.Lookup(kParamVelocityY);
  CXYData* vz = m_Parameters.Lookup(kParamVelocityZ);
  CXYData* speed = m_Parameters.Lookup(kParamVelocityValue);
  CXYData* temperature = m_Parameters.Lookup(kParamTemperature);
  CXYData* temperatureValue = m_Parameters.Lookup(kParamTemperatureValue);
  CXYData* massFlow = m_Parameters.Lookup(kParamMassFlowRate);
  CXYData* diameter = m_Parameters.Lookup(kParamDiameter);
  for (CParticleStartPoint* point : m_StartPoints) {
    const double* at = point->m_Position;
    point->m_pInjection = this;
    point->m_Velocity[0] = ValueAt(vx, at);
    point->m_Velocity[1] = ValueAt(vy, at);
    point->m_Velocity[2] = ValueAt(vz, at);
    point->m_dVelocityValue = ValueAt(speed, at);
    point->m_dTemperature = ValueAt(temperature, at);
    point->m_dTemperatureValue = ValueAt(temperatureValue, at);
    // The injection's flow is shared equally by all points held: 1.0 over four points gives 0.25
    // each. Adding or removing a point therefore calls for a new evaluation of all of them.
    point->m_dMassFlowRate = ValueAt(massFlow, at) / static_cast<double>(n);
    point->m_dDiameter = ValueAt(diameter, at);
    point->m_nVelocityMode = m_nVelocityMode;
    point->m_nTemperatureMode = m_nTemperatureMode;
  }
  return true;
}

int32_t CParticleInjection::ClearStartPoints() {
  std::vector<CParticleStartPoint*> held;
  held.swap(m_StartPoints);
  for (CParticleStartPoint* point : held) point->Release();
  InvalidatePoints();
  return 0;
}

void CParticleInjection::RemoveMaterialProperties() {
  m_Parameters.RemoveKey(kParamMaterialA);
  m_Parameters.RemoveKey(kParamMaterialB);
}

CParticleInjection& CParticleInjection::operator=(const CParticleInjection& source) {
  // Without this test ClearStartPoints below would empty the source before it is copied.
  if (this == &source) return *this;
  CQVPostPointPlot::operator=(source);
  m_bUserFlag = source.m_bUserFlag;
  m_nUserValue = source.m_nUserValue;
  m_strMaterialName = source.m_strMaterialName;
  m_strMaterialId = source.m_strMaterialId;
  m_nMaterialType = source.m_nMaterialType;
  m_Parameters = source.m_Parameters;
  ClearStartPoints();
  for (const CParticleStartPoint* from : source.m_StartPoints) {
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    *point = *from;
    // The copied point still refers to the injection of its source; AppendStartPoint turns it to
    // this one, so it must follow the assignment.
    AppendStartPoint(point);
  }
  m_pStudy = source.m_pStudy;
  m_strFilePath = source.m_strFilePath;
  m_nVelocityMode = source.m_nVelocityMode;
  m_nTemperatureMode = source.m_nTemperatureMode;
  m_nStyleIndex = source.m_nStyleIndex;
  m_dSizeValue = source.m_dSizeValue;
  m_nSwitch1 = source.m_nSwitch1;
  m_nSwitch2 = source.m_nSwitch2;
  m_crColor = source.m_crColor;
  return *this;
}

void CParticleInjection::SerializeStartPoints(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(m_StartPoints.size());
    for (CParticleStartPoint* point : m_StartPoints) point->Serialize(ar);
    return;
  }
  int32_t count = 0;
  ar >> count;
  ClearStartPoints();
  if (count <= 0) return;
  // The least a point takes: a 4-byte version, three 8-byte coordinates and one byte of name. A
  // damaged count is refused before points are made for it.
  ar.CheckCount(static_cast<uint64_t>(count), 4 + 24 + 1);
  for (int32_t i = 0; i < count; ++i) {
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    // Added before it is read, so the list releases it if the stream throws.
    AppendStartPoint(point);
    point->Serialize(ar);
    // Reading a point resets its injection to null, so it is set again.
    point->m_pInjection = this;
  }
}

// Items 3 to 6 of the stream: material, start points, modes and display
// settings, file path.
#define QV_INJECTION_MIDDLE(ar)                                                                          \
  ar.Exchange(m_strMaterialName);                                                                      \
  ar.Exchange(m_strMaterialId);                                                                        \
  ar.Exchange(m_nMaterialType);                                                                        \
  SerializeStartPoints(ar);                                                                            \
  ar.Exchange(m_nVelocityMode);                                                                        \
  ar.Exchange(m_nTemperatureMode);                                                                     \
  ar.Exchange(m_dSizeValue);                                                                           \
  ar.Exchange(m_nSwitch1);                                                                             \
  ar.Exchange(m_nSwitch2);                                                                             \
  ar.Exchange(m_crColor);                                                                              \
  ar.Exchange(m_strFilePath)

// Exchange reads or writes according to the archive's direction, so this one sequence of calls
// fixes the layout for both. Moving a line changes the format.
void CParticleInjection::Serialize(CArchive& ar) {
  int32_t version = kParticleStreamVersion;
  ar.Exchange(version);
  if (ar.IsLoading()) {
    // The study is not part of the stream, so the injection has none until it is given one after
    // loading.
    m_pStudy = nullptr;
    if (version < kOwnPointBaseVersion) {
      LoadOldLayout(ar);
      return;
    }
  }
  ar.Exchange(m_bUserFlag);
  ar.Exchange(m_nUserValue);
  QV_INJECTION_MIDDLE(ar);
  CQVPostPointPlot::Serialize(ar);
  m_Parameters.Serialize(ar);
}

void CParticleInjection::LoadOldLayout(CArchive& ar) {
  int32_t oldMode = 0;
  int32_t oldCount = 0;
  ar >> oldMode >> m_bUserFlag >> oldCount >> m_nUserValue;
  QV_INJECTION_MIDDLE(ar);
  ar.Skip(4);
  CQVPostPlot::Serialize(ar);
  references.Serialize(ar);
  SerializePointItems(ar);
  m_Parameters.Serialize(ar);
  // The old mode and count stand at the front of the stream but are applied only here, after the
  // base data and the point items, so that reading those cannot overwrite them.
  PutPointCount(oldCount);
  if (oldMode >= 0 && oldMode <= 2) PutSourceMode(oldMode);
  InvalidatePoints();
}

#undef QV_INJECTION_MIDDLE

// ---------------------------------------------------------------------------
// CParticleWallCondition

CParticleWallCondition::CParticleWallCondition() {
  identifier = CreateUuidString();
  for (int16_t id : {kParamWall1, kParamWall2}) {
    CXYData* data = CXYData::CreateObject();
    data->put_ParamId(id);
    m_Parameters.SetAt(id, data);
  }
  EnsureWall3();
}

CParticleWallCondition* CParticleWallCondition::CreateObject() {
  return CreatePostFeature<CParticleWallCondition>();
}

// Adds the third wall parameter with its default if the map has none; an existing one is left
// untouched. It also runs after loading, since the map read from a stream may lack it.
void CParticleWallCondition::EnsureWall3() {
  if (m_Parameters.Lookup(kParamWall3) != nullptr) return;
  CXYData* data = CXYData::CreateObject();
  data->put_ParamId(kParamWall3);
  data->put_Constant(kDefaultWall3);
  m_Parameters.SetAt(kParamWall3, data);
}

std::wstring CParticleWallCondition::DefaultName() { return L"<" + PostResourceText(10) + L">"; }

// The default condition is known by its name alone, so renaming it makes it an ordinary one.
bool CParticleWallCondition::IsDefault() const { return name == DefaultName(); }

CParticleWallCondition& CParticleWallCondition::operator=(const CParticleWallCondition& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  m_pStudy = source.m_pStudy;
  m_nType = source.m_nType;
  m_Parameters = source.m_Parameters;
  return *this;
}

void CParticleWallCondition::Serialize(CArchive& ar) {
  int32_t version = kParticleStreamVersion;
  ar.Exchange(version);
  ar.Exchange(m_nType);
  // The stream holds a version on either side of the type. Neither value read chooses a layout,
  // but both must be read to stay in step with the stream.
  version = kParticleStreamVersion;
  ar.Exchange(version);
  CQVPostPlot::Serialize(ar);
  references.Serialize(ar);
  m_Parameters.Serialize(ar);
  EnsureWall3();
}

// ---------------------------------------------------------------------------
// CParticleFace

CParticleFace* CParticleFace::CreateObject() { return new CPostObject<CParticleFace, IPostParticleFace>(); }

CParticleFace::~CParticleFace() {
  if (m_pFace != nullptr) std::exchange(m_pFace, nullptr)->Release();
}

void CParticleFace::SetFace(IUnknown* face) {
  // The new face is referenced before the old one is released, so setting the same face again
  // cannot free it in between. Null just drops the held face.
  if (face != nullptr) face->AddRef();
  if (m_pFace != nullptr) m_pFace->Release();
  m_pFace = face;
}

// ---------------------------------------------------------------------------
// Collections

CParticleInjection* CParticleInjectionMap::Lookup(const std::wstring& key) const {
  CParticleInjection* const* found = m_map.Lookup(key);
  return found != nullptr ? *found : nullptr;
}

void CParticleInjectionMap::SetAt(const std::wstring& key, CParticleInjection* injection) {
  CParticleInjection*& slot = m_map[key];
  // The map owns the reference passed in. The same object set again under its key is not released,
  // since the slot still needs it.
  if (slot != nullptr && slot != injection) slot->Release();
  slot = injection;
}

bool CParticleInjectionMap::RemoveKey(const std::wstring& key) {
  CParticleInjection* held = Lookup(key);
  if (!m_map.RemoveKey(key)) return false;
  if (held != nullptr) held->Release();
  return true;
}

void CParticleInjectionMap::ReleaseAll() {
  CMap<std::wstring, CParticleInjection*> held = std::move(m_map);
  // The map is emptied explicitly before the releases, so that code they run finds no injection in
  // it that is about to go.
  m_map.RemoveAll();
  held.ForEach([](const std::wstring&, CParticleInjection* injection) {
    if (injection != nullptr) injection->Release();
  });
}

void CParticleInjectionMap::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(m_map.GetCount());
    m_map.ForEach([&](const std::wstring& key, CParticleInjection* injection) {
      ar << key;
      injection->Serialize(ar);
    });
    return;
  }
  ReleaseAll();
  int32_t count = 0;
  ar >> count;
  if (count <= 0) return;
  ar.CheckCount(static_cast<uint64_t>(count), 1 + 4);
  for (int32_t i = 0; i < count; ++i) {
    CParticleInjection* injection = CParticleInjection::CreateObject();
    std::wstring key;
    // Until it is in the map, nothing else owns the injection, so a failed read must release it
    // here.
    try {
      ar >> key;
      injection->Serialize(ar);
    } catch (...) {
      injection->Release();
      throw;
    }
    CParticleInjection*& slot = m_map.OrderedSlot(key);
    // If a key occurs twice in the stream, the last injection read is kept.
    if (slot != nullptr) slot->Release();
    slot = injection;
  }
}

int CParticleWallConditionArray::FindById(std::wstring_view id, int32_t* index) const {
  for (int32_t i = 0; i < GetSize(); ++i)
    if (SameTextIgnoringCase(GetAt(i)->identifier, id)) {
      if (index != nullptr) *index = i;
      return 1;
    }
  return 0;
}

void CParticleWallConditionArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << GetSize();
    for (CParticleWallCondition* condition : m_items) condition->Serialize(ar);
    return;
  }
  ReleaseAll();
  int32_t count = 0;
  ar >> count;
  if (count <= 0) return;
  // At least 12 bytes: the two versions and the type stand ahead of the rest of each record.
  ar.CheckCount(static_cast<uint64_t>(count), 4 + 4 + 4);
  for (int32_t i = 0; i < count; ++i) {
    CParticleWallCondition* condition = CParticleWallCondition::CreateObject();
    Add(condition);
    condition->Serialize(ar);
  }
}

void CParticleFaceArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Only the number of faces is stored; loading makes that many new objects, and SetFace has to
    // give them their faces afterwards.
    ar << GetSize();
    return;
  }
  ReleaseAll();
  int32_t count = 0;
  ar >> count;
  if (count <= 0) return;
  if (count > kMaxStoredFaces) throw CArchiveException(CArchiveException::badIndex);
  for (int32_t i = 0; i < count; ++i) Add(CParticleFace::CreateObject());
}
