// The parts of a particle study: its injections (feature kind 13 on the
// point-plot base), their start points, the wall conditions the study
// applies to faces, the face records it hands to the solver, and the
// collections the study keeps them in with their stored forms.
//
// Every object here is an automation object with one reference count
// (post_automation.h); the study's collections hold one reference per
// injection and wall condition, an injection one per start point. Back
// pointers (to the study, to the injection) are plain. The results
// library's particle solver reads the objects through their interfaces
// (postapi/IPostParticle.h) while a study runs.
//
// Particle parameters are CXYData series keyed by their 16-bit parameter
// id: an injection holds 1040 to 1047 and 1084 to 1086, and 1050 and
// 1051 (the particle material's two properties) after LoadMaterial; a
// wall condition holds 1048, 1049 and 1088.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"
#include "post/plots/CQVPostPointPlot.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/post_automation.h"
#include "postapi/IPostParticle.h"

class CDoc;
class CParticleStudy;
class CParticleInjection;
class CXYData;

// Parameter id to series, one reference per series (the wall reference
// temperature's map: the 32-bit count, then per entry the 16-bit id and
// the series' stream).
using CParameterMap = CXYDataMap;

// Parameter ids of the particle classes.
enum EParticleParam : int16_t {
  kParamLength1 = 1040,
  kParamLength2 = 1041,
  kParamLength3 = 1042,
  kParamVelocityX = 1043,
  kParamVelocityY = 1044,
  kParamVelocityZ = 1045,
  kParamTemperature = 1046,
  kParamDiameter = 1047,
  kParamWall1 = 1048,
  kParamWall2 = 1049,
  kParamMaterialA = 1050,
  kParamMaterialB = 1051,
  kParamVelocityValue = 1084,
  kParamTemperatureValue = 1085,
  kParamMassFlowRate = 1086,
  kParamWall3 = 1088,
};

// The version word every stream of the particle classes writes.
inline constexpr int32_t kParticleStreamVersion = 302;

// ---------------------------------------------------------------------------
// One start point of an injection with the particle's values there.
class CParticleStartPoint : public CPostDispatch<IPostParticleStartPoint>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostParticleStartPoint, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // Records below this version hold the particle values, position and
  // velocity interleaved; from it on only position and name.
  static constexpr int32_t kPositionOnlyVersion = 153;

  // A new start point with one reference (the caller's).
  static CParticleStartPoint* CreateObject();
  CParticleStartPoint(const CParticleStartPoint&) = delete;

  HRESULT get_Injection(IPostParticleInjection** out) override;
  HRESULT GetPosition(double* x, double* y, double* z) override;
  HRESULT SetPosition(double x, double y, double z) override;
  HRESULT GetVelocity(double* x, double* y, double* z) override;
  HRESULT SetVelocity(double x, double y, double z) override;
  HRESULT get_Temperature(double* out) override;
  HRESULT put_Temperature(double value) override;
  HRESULT get_Diameter(double* out) override;
  HRESULT put_Diameter(double value) override;
  HRESULT get_TemperatureValue(double* out) override;
  HRESULT put_TemperatureValue(double value) override;
  HRESULT get_VelocityValue(double* out) override;
  HRESULT put_VelocityValue(double value) override;
  HRESULT get_VelocityMode(LONG* out) override;
  HRESULT put_VelocityMode(LONG value) override;
  HRESULT get_TemperatureMode(LONG* out) override;
  HRESULT put_TemperatureMode(LONG value) override;
  HRESULT get_MassFlowRate(double* out) override;
  HRESULT put_MassFlowRate(double value) override;
  HRESULT get_Name(BSTR* out) override;
  ~CParticleStartPoint() override = default;
  // 302, x, y, z, the name; loading clears the owner.
  virtual void Serialize(CArchive& ar);

  // Every field, the owner included.
  CParticleStartPoint& operator=(const CParticleStartPoint& source);
  // The name: a new UUID text unless one was set or loaded. The text is
  // made when first asked for, since an injection data file makes start
  // points by the hundred thousand and few of them are ever asked.
  const std::wstring& Name() const;
  void SetName(std::wstring name) {
    m_strName = std::move(name);
    m_bNamed = true;
  }

  CParticleInjection* m_pInjection = nullptr;  // not counted
  double m_Position[3] = {0.0, 0.0, 0.0};
  double m_Velocity[3] = {0.0, 0.0, 0.0};
  double m_dTemperature = 293.1;
  double m_dDiameter = 0.00001;
  double m_dVelocityValue = 0.0;
  double m_dTemperatureValue = 0.0;
  double m_dMassFlowRate = 0.0;
  int32_t m_nVelocityMode = 0;
  int32_t m_nTemperatureMode = 0;

 protected:
  CParticleStartPoint() = default;

 private:
  mutable std::wstring m_strName;
  mutable bool m_bNamed = false;  // the name was made, set or loaded
};

// ---------------------------------------------------------------------------
// One injection: where particles start, with which values, of which
// material, and how their trajectories are shown and exported.
class CParticleInjection : public CQVPostPointPlot, public CPostDispatch<IPostParticleInjection> {
 public:
  using MainInterface = IPostParticleInjection;
  static constexpr int32_t kKind = 13;
  // Streams below this version carry the old point mode and point count
  // and the plot base, references and point items in place of the
  // point-plot base's own stream.
  static constexpr int32_t kOwnPointBaseVersion = 254;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IPostParticleInjection, PostPart::Main},
      {&IID_IQVPostPointPlot, PostPart::Point},
      {&IID_IQVPostFeature, PostPart::Primary},
  };
  // The default material.
  static constexpr const wchar_t* kDefaultMaterialName = L"Ethane SL";
  static constexpr const wchar_t* kDefaultMaterialId = L"6D4EB348944911D4B47100A024552746";
  static constexpr int32_t kMaterialFirstList = 4;   // liquids
  static constexpr int32_t kMaterialSecondList = 8;  // solids

  // A new injection with one reference (the caller's).
  static CParticleInjection* CreateObject();
  ~CParticleInjection() override;

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  // --- IPostParticleInjection ---
  HRESULT get_Study(IPostParticleStudy** out) override;
  HRESULT get_Count(LONG* out) override;
  HRESULT get_Item(LONG index, IPostParticleStartPoint** out) override;
  HRESULT get_UserValue(LONG* out) override;
  HRESULT put_UserValue(LONG value) override;
  HRESULT get_Parameter(LONG id, IXYData** out) override;
  HRESULT put_Parameter(LONG id, IXYData* data) override;
  HRESULT CopyTo(IPostParticleInjection** target) override;
  HRESULT get_MaterialName(BSTR* out) override;
  HRESULT get_UserFlag(VARIANT_BOOL* out) override;
  HRESULT put_UserFlag(VARIANT_BOOL value) override;
  HRESULT ChooseMaterial() override;
  HRESULT get_VelocityMode(LONG* out) override;
  HRESULT put_VelocityMode(LONG value) override;
  HRESULT get_TemperatureMode(LONG* out) override;
  HRESULT put_TemperatureMode(LONG value) override;
  HRESULT get_StyleIndex(LONG* out) override;
  HRESULT put_StyleIndex(LONG value) override;
  HRESULT get_SizeValue(double* out) override;
  HRESULT put_SizeValue(double value) override;
  HRESULT get_Switch1(LONG* out) override;
  HRESULT put_Switch1(LONG value) override;
  HRESULT get_Switch2(LONG* out) override;
  HRESULT put_Switch2(LONG value) override;
  HRESULT get_Color(LONG* out) override;
  HRESULT put_Color(LONG value) override;
  HRESULT ExportResultsToSpreadsheet() override;
  HRESULT SelectTrajectoryEntities() override;
  HRESULT ExportTrajectories(BSTR path) override;
  HRESULT get_FilePath(BSTR* out) override;
  HRESULT put_FilePath(BSTR path) override;

  // --- the injection's own operations, after the plot's ---
  // Start points by the point mode (0 references, 1 stored point list, 2
  // the injection data file), appended to those held: 0 done, 1 failed;
  // another mode builds nothing and answers 0.
  virtual int32_t ComputeStartPoints();
  virtual int32_t PointsFromReferences();
  virtual int32_t PointsFromPointList();
  // The injection data file m_strFilePath, one start point per line.
  virtual int32_t PointsFromFile();
  // Releases every start point and drops the cached points; 0.
  virtual int32_t ClearStartPoints();

  // 302, the flags, the material, the start points, modes and display
  // settings, the file path, the point-plot base, the parameters.
  void Serialize(CArchive& ar) override;
  // Every field but the count: the point-plot base, flags, material, new
  // copies of the parameters and the start points (owned by this one),
  // the study, the file path, modes and display settings.
  CParticleInjection& operator=(const CParticleInjection& source);

  // Fills the start points' values from the parameters at their positions
  // (the mass flow rate shared among them); false, with the status text
  // and the journal saying which, when a parameter it reads is missing.
  bool EvaluateStartPoints();
  // True when the map holds every parameter EvaluateStartPoints reads;
  // else false, with the status text and the journal naming the first
  // one missing.
  bool HasEvaluatedParameters();
  // 1 when the material's two properties were loaded as 1050 and 1051,
  // else 0 (see particleclasses.cpp for the messages).
  int32_t LoadMaterial();
  // Drops 1050 and 1051.
  void RemoveMaterialProperties();
  // The trajectory export of the results library's study: 0 written, 1 not.
  int32_t ExportTrajectoriesTo(const std::wstring& path);
  // 0 when the trajectories' points were selected in the host model.
  int32_t SelectTrajectoryEntitiesInModel();
  // The injection's trajectories in a workbook (the study's results
  // table task, run inline): 0 written, 1 not.
  int32_t ExportResults();

  int32_t GetStartPointCount() const { return static_cast<int32_t>(m_StartPoints.size()); }
  CParticleStartPoint* GetStartPoint(int32_t index) const { return m_StartPoints[static_cast<size_t>(index)]; }
  // Appends a start point owned by this injection (takes over one reference).
  void AppendStartPoint(CParticleStartPoint* point);
  // The document the start points are made in: the study's (attached to
  // this injection first), else the injection's own.
  CDoc* AttachToStudyDocument();

  CParticleStudy* m_pStudy = nullptr;  // not counted
  int32_t m_bUserFlag = 0;             // a 16-bit boolean in 32 bits
  int32_t m_nUserValue = 4;
  std::vector<CParticleStartPoint*> m_StartPoints;  // one reference each
  std::wstring m_strMaterialName = kDefaultMaterialName;
  int32_t m_nMaterialType = kMaterialFirstList;
  std::wstring m_strMaterialId = kDefaultMaterialId;
  CParameterMap m_Parameters;
  int32_t m_nVelocityMode = 0;     // 0 velocity value 1084, 1 components 1043 to 1045
  int32_t m_nTemperatureMode = 0;  // 0 temperature value 1085, 1 temperature 1046
  int32_t m_nStyleIndex = 0;       // 0 to 3
  double m_dSizeValue = 0.1;
  int32_t m_nSwitch1 = 1;
  int32_t m_nSwitch2 = 1;
  uint32_t m_crColor = 0xFF0000;  // COLORREF, 0x00BBGGRR
  std::wstring m_strFilePath;     // the injection data file

 protected:
  CParticleInjection();

 private:
  void SerializeStartPoints(CArchive& ar);
  void LoadOldLayout(CArchive& ar);
  void AddParameter(int16_t id, bool constant, double value);
};

// ---------------------------------------------------------------------------
// A condition the study applies to faces: a type, the faces (the
// reference list) and its parameters.
class CParticleWallCondition : public CQVPostRefPlot, public CPostDispatch<IPostParticleWallCondition> {
 public:
  using MainInterface = IPostParticleWallCondition;
  static constexpr double kDefaultWall3 = 10000.0;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IPostParticleWallCondition, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  // A new wall condition with one reference (the caller's).
  static CParticleWallCondition* CreateObject();
  ~CParticleWallCondition() override = default;

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  // --- IPostParticleWallCondition ---
  HRESULT get_Study(IPostParticleStudy** out) override;
  HRESULT get_Type(LONG* out) override;
  HRESULT put_Type(LONG value) override;
  HRESULT get_Parameter(LONG id, IXYData** out) override;
  HRESULT put_Parameter(LONG id, IXYData* data) override;
  HRESULT CopyTo(IPostParticleWallCondition** target) override;
  HRESULT get_IsDefault(VARIANT_BOOL* out) override;

  // 302, the type, 302, the plot base, the references, the parameters;
  // afterwards a missing 1088 is made with 10000.0.
  void Serialize(CArchive& ar) override;
  // The plot base with new copies of the references, the study, the type
  // and new copies of the parameters.
  CParticleWallCondition& operator=(const CParticleWallCondition& source);
  // The name is "<" + text 10 + ">", case and all.
  bool IsDefault() const;
  // "<" + text 10 + ">": the name of a study's default entry.
  static std::wstring DefaultName();

  CParticleStudy* m_pStudy = nullptr;  // not counted
  int32_t m_nType = 0;
  CParameterMap m_Parameters;

 protected:
  CParticleWallCondition();

 private:
  void EnsureWall3();
};

// The study's side of the same class.
using CParticleFaceCondition = CParticleWallCondition;

// ---------------------------------------------------------------------------
// A face record handed to the solver: the host face (counted) and body
// (not counted), an index list the face does not own, and two float
// arrays of nine floats per triangle that it owns. Only the face array's
// count is stored.
class CParticleFace : public CPostDispatch<IPostParticleFace>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostParticleFace, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };

  // A new face record with one reference (the caller's).
  static CParticleFace* CreateObject();
  CParticleFace(const CParticleFace&) = delete;
  CParticleFace& operator=(const CParticleFace&) = delete;
  ~CParticleFace() override;

  HRESULT get_Face(IPostFace** out) override;
  HRESULT get_Id(LONG* out) override;
  HRESULT GetIndices(VARIANT* indices, LONG* count) override;
  HRESULT get_Body(IPostBody** out) override;
  HRESULT GetTriangles(VARIANT* first, VARIANT* second, LONG* count) override;

  // Holds `face` (one reference taken; the one held before released).
  void SetFace(IUnknown* face);

  IUnknown* m_pFace = nullptr;  // counted
  int32_t m_nId = -1;
  int32_t m_nIndexCount = 0;
  const int32_t* m_pIndices = nullptr;  // not owned
  std::vector<float> m_FirstTriangles;   // 9 floats per triangle
  std::vector<float> m_SecondTriangles;  // 9 floats per triangle
  int32_t m_nTriangleCount = 0;
  IUnknown* m_pBody = nullptr;  // not counted

 protected:
  CParticleFace() = default;
};

// ---------------------------------------------------------------------------
// The study's collections.

// Text key to injection, one reference per injection, in the framework
// map's order. Stored as the count, then per entry the key and the
// injection's stream.
class CParticleInjectionMap {
 public:
  CParticleInjectionMap() = default;
  CParticleInjectionMap(const CParticleInjectionMap&) = delete;
  CParticleInjectionMap& operator=(const CParticleInjectionMap&) = delete;
  ~CParticleInjectionMap() { ReleaseAll(); }

  CParticleInjection* Lookup(const std::wstring& key) const;
  // Stores `injection` under `key`, taking over the caller's reference;
  // an injection held there before is released.
  void SetAt(const std::wstring& key, CParticleInjection* injection);
  // Releases the injection of `key` and drops the entry; false when none.
  bool RemoveKey(const std::wstring& key);
  // Releases every injection and empties the map.
  void ReleaseAll();
  size_t GetCount() const { return m_map.GetCount(); }
  bool IsEmpty() const { return m_map.IsEmpty(); }
  template <class Fn>
  void ForEach(Fn&& fn) const {
    m_map.ForEach([&](const std::wstring& key, CParticleInjection* injection) { fn(key, injection); });
  }
  void Serialize(CArchive& ar);

 private:
  CMap<std::wstring, CParticleInjection*> m_map;
};

// An array of reference-counted objects, one reference per entry.
template <class T>
class CCountedArray {
 public:
  CCountedArray() = default;
  CCountedArray(const CCountedArray&) = delete;
  CCountedArray& operator=(const CCountedArray&) = delete;
  ~CCountedArray() { ReleaseAll(); }

  int32_t GetSize() const { return static_cast<int32_t>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  T* GetAt(int32_t index) const { return m_items[static_cast<size_t>(index)]; }
  T* operator[](int32_t index) const { return GetAt(index); }
  // Appends, taking over the caller's reference.
  void Add(T* item) { m_items.push_back(item); }
  // Takes the entry out without releasing it.
  void RemoveAt(int32_t index) { m_items.erase(m_items.begin() + index); }
  // Releases every entry, frees the array; size 0.
  void ReleaseAll() {
    std::vector<T*> held;
    held.swap(m_items);
    for (T* item : held)
      if (item != nullptr) item->Release();
  }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 protected:
  std::vector<T*> m_items;
};

class CParticleWallConditionArray : public CCountedArray<CParticleWallCondition> {
 public:
  // The count, then each wall condition's stream; loading releases the
  // entries held first.
  void Serialize(CArchive& ar);
  // The index of the first whose identifier equals `id` without regard to
  // case: 1 with *index set, else 0.
  int FindById(std::wstring_view id, int32_t* index) const;
};

class CParticleFaceArray : public CCountedArray<CParticleFace> {
 public:
  // The count only; loading releases the entries held and appends that
  // many new faces.
  void Serialize(CArchive& ar);
};
