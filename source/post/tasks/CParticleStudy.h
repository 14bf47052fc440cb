// The particle study (kind 8): the definition of a particle study in the
// post document's feature tree. It holds its injections (kind 13, by
// identifier), its face conditions (the first is the default one), the
// run settings the results library's particle-study engine reads, four
// parameter series, the texts of the particle states and the path of the
// results text. The run itself is CParticleStudyThread's; the engine
// reads the study through its definition object (CreateDefinition).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "post/plots/CQVPostPlot.h"
#include "post/plots/CQVPostWallTref.h"
#include "postapi/IPostParticleStudy.h"

class CParticleInjection;
class CParticleInjectionMap;
class CParticleWallCondition;
class CParticleWallConditionArray;
struct IParticleStudy;
struct PS_TRAJECTORY_TABLE;
struct TStreamLinesData;

class CParticleStudy : public CQVPostPlot, public CPostDispatch<IPostParticleStudy> {
 public:
  using MainInterface = IPostParticleStudy;
  static constexpr int32_t kKind = 8;
  static constexpr int32_t kInjectionKind = 13;
  static constexpr int32_t kStateCount = 17;
  // The resource texts of the particle states (state k: 664 + k).
  static constexpr int32_t kFirstStateText = 664;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostParticleStudy, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CParticleStudy() override;
  // 302, the box, the settings, the texts, the four text arrays, the
  // series, the injections, the face conditions, then the plot base.
  void Serialize(CArchive& ar) override;
  // The plot base's; the first time, the texts of the particle states.
  void SetDoc(CDoc* doc) override;
  CParticleStudy& operator=(const CParticleStudy& source);

  QV_POST_PLOT_LEVEL_A

  // --- IPostParticleStudy (slots 29 to 118) ---
  HRESULT IsDisplaySheetOpen(int16_t* open) override;
  HRESULT ShowDisplaySheet() override;
  HRESULT ShowStudyDialog() override;
  HRESULT CanHaveChildren(LONG kind, LONG* can) override;
  HRESULT AddChild(LONG kind, BSTR name) override;
  HRESULT HasChild(LONG kind, BSTR id, LONG* has) override;
  HRESULT EditChild(LONG kind, BSTR id) override;
  HRESULT GetChildClearState(LONG kind, BSTR id, LONG* state) override;
  HRESULT ClearChild(LONG kind, BSTR id) override;
  HRESULT HasChild2(LONG kind, BSTR id, LONG* has) override { return HasChild(kind, id, has); }
  HRESULT CopyChild(LONG kind, BSTR id) override;
  HRESULT HasChild3(LONG kind, BSTR id, LONG* has) override { return HasChild(kind, id, has); }
  HRESULT DeleteChild(LONG kind, BSTR id) override;
  HRESULT GetChildHideState(LONG kind, BSTR id, LONG* state) override;
  HRESULT HideChild(LONG kind, BSTR id) override;
  HRESULT GetChildShown(LONG kind, BSTR id, LONG* shown) override;
  HRESULT ShowChild(LONG kind, BSTR id) override;
  HRESULT IsChildOfCurrent(LONG kind, BSTR id, LONG* is) override;
  HRESULT PreviewChild(LONG kind, BSTR id) override;
  HRESULT GetAnyChildShown(LONG kind, LONG* shown) override;
  HRESULT ShowAllChildren(LONG kind) override;
  HRESULT GetAnyChildHideState(LONG kind, LONG* state) override;
  HRESULT HideAllChildren(LONG kind) override;
  HRESULT HasChildren(LONG kind, LONG* has) override;
  HRESULT DeleteChildren(LONG kind) override;
  HRESULT GetAnyChildClearState(LONG kind, LONG* state) override;
  HRESULT ClearAllChildren(LONG kind) override;
  HRESULT EnumChildren(IUnknown** collection) override;
  HRESULT AddChildObject(IPostParticleInjection* injection) override;
  HRESULT GetChild(BSTR id, IPostParticleInjection** injection) override;
  HRESULT GetFaceConditionCount(LONG* count) override;
  HRESULT GetFaceCondition(LONG index, IPostParticleWallCondition** condition) override;
  HRESULT NewFaceCondition(IPostParticleWallCondition** condition) override;
  HRESULT AddFaceCondition(IPostParticleWallCondition* condition) override;
  HRESULT RemoveFaceCondition(LONG index) override;
  HRESULT GetBox(VARIANT* box) override;
  HRESULT SetBox(VARIANT box) override;
  HRESULT GetRunData(VARIANT* conditions, VARIANT* groups) override;
  HRESULT GetR1(double* value) override;
  HRESULT SetR1(double value) override;
  HRESULT GetR2(double* value) override;
  HRESULT SetR2(double value) override;
  HRESULT GetN1(LONG* value) override;
  HRESULT SetN1(LONG value) override;
  HRESULT GetN2(LONG* value) override;
  HRESULT SetN2(LONG value) override;
  HRESULT GetGravityOn(int16_t* on) override;
  HRESULT SetGravityOn(int16_t on) override;
  HRESULT GetGravity(double* x, double* y, double* z) override;
  HRESULT SetGravity(double x, double y, double z) override;
  HRESULT Unnamed79(LONG* out) override;
  HRESULT Unnamed80(LONG value) override;
  HRESULT HasA(BSTR* text, int16_t* has) override;
  HRESULT AddA(BSTR text) override;
  HRESULT RemoveA(BSTR text) override;
  HRESULT HasB(BSTR* text, int16_t* has) override;
  HRESULT AddB(BSTR text) override;
  HRESULT RemoveB(BSTR text) override;
  HRESULT HasC(BSTR text, int16_t* has) override;
  HRESULT AddC(BSTR text) override;
  HRESULT RemoveC(BSTR text) override;
  HRESULT GetCountC(LONG* count) override;
  HRESULT HasD(BSTR text, int16_t* has) override;
  HRESULT AddD(BSTR text) override;
  HRESULT RemoveD(BSTR text) override;
  HRESULT GetCountD(LONG* count) override;
  HRESULT GetText(BSTR* text) override;
  HRESULT SetText(BSTR text) override;
  HRESULT GetFlagF(int16_t* flag) override;
  HRESULT SetFlagF(int16_t flag) override;
  HRESULT GetResultsFile(BSTR* path) override;
  HRESULT SetResultsFile(BSTR path) override;
  HRESULT Unnamed101(LONG* out) override;
  HRESULT Unnamed102(LONG value) override;
  HRESULT GetV0(int16_t* value) override;
  HRESULT SetV0(int16_t value) override;
  HRESULT GetV1(int16_t* value) override;
  HRESULT SetV1(int16_t value) override;
  HRESULT GetV2(int16_t* value) override;
  HRESULT SetV2(int16_t value) override;
  HRESULT GetSeries(int16_t id, IXYData** series) override;
  HRESULT SetSeries(int16_t id, IXYData* series) override;
  HRESULT Run() override;
  HRESULT AttachStudy() override;
  HRESULT DetachStudy() override;
  HRESULT SelectInjection(BSTR id) override;
  HRESULT SelectParticle(LONG index) override;
  HRESULT GetParticleCount(LONG* count) override;
  HRESULT ReleaseParticle() override;
  HRESULT GetParticleText(BSTR* position, BSTR* details) override;

  // --- operations of the module ---
  // Kind 13 and an injection only: stores a copy of `injection` under its
  // identifier (a new one gets its creation time, author and number).
  void AddOrUpdateInjection(int32_t kind, CParticleInjection* injection);
  // Mode 0 makes a new injection with a new identifier; another mode edits
  // the injection of `id` (or makes one under it); the post-dialogs server
  // shows it.
  void EditInjection(int32_t mode, const std::wstring& id);
  // Takes the particle settings of an older document's trajectory record.
  void FromStreamLines(const TStreamLinesData& record);
  // Settles the results text path (the project folder, the name, ".txt").
  void EnsureResultsFile();
  // 1 when every injection data file opens or the user chose another, 0
  // when the user cancelled.
  int CheckInjectionFiles();
  // The first enabled face condition that holds a reference named `name`.
  CParticleWallCondition* FindFaceCondition(const std::wstring& name) const;
  // A new object of the results library's view of this study (one
  // reference): what IParticleStudy::SetFeature takes.
  IUnknown* CreateDefinition();
  // The injection of `id` (no reference added), or null.
  CParticleInjection* FindInjection(const std::wstring& id) const;
  // The injections in map order (no references added).
  std::vector<CParticleInjection*> Injections() const;
  // The largest injection number, 0 without injections.
  int32_t LargestInjectionNumber() const;
  // The state text of `code`, empty outside 0 to 16.
  std::wstring StateLabel(int32_t code) const;

  CParticleInjectionMap& injections() { return *m_injections; }
  CParticleWallConditionArray& faceConditions() { return *m_faceConditions; }
  CXYDataMap& series() { return m_series; }

  // Fields after the plot base, in the stored study's terms.
  IParticleStudy* study = nullptr;                  // attached, counted
  PS_TRAJECTORY_TABLE* particle = nullptr;          // the current particle record, not owned
  std::array<std::wstring, kStateCount> stateLabels;
  int32_t labelsLoaded = 0;
  std::array<double, 6> box{};
  std::wstring currentFaceCondition;
  int32_t unstoredValue = 0;                        // copied, not stored
  double r1 = 0.0;
  double r2 = 3600.0;
  int32_t n1 = 1000000;
  int32_t gravityOn = 0;
  std::array<double, 3> gravity{0.0, -9.81, 0.0};
  std::vector<std::wstring> arrayA;
  std::vector<std::wstring> arrayB;
  int32_t flagF = 0;
  std::wstring resultsFile;
  std::vector<std::wstring> arrayC;
  std::vector<std::wstring> arrayD;
  std::wstring text;
  int32_t v0 = 0;                                   // copied, not stored
  int32_t v1 = 0;
  int32_t v2 = 0;
  int32_t n2 = 50;

 protected:
  // One default face condition and the series 1087, 1081, 1082, 1083.
  CParticleStudy();

 private:
  void AddDefaultFaceCondition();
  void RepairSeries();
  void RenumberFaceConditions();
  bool IsCurrentStudy() const;

  std::unique_ptr<CParticleInjectionMap> m_injections;
  std::unique_ptr<CParticleWallConditionArray> m_faceConditions;
  CXYDataMap m_series;
};
