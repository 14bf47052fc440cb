// The flow-trajectories feature (kind 4): the start points of trajectories
// (the point-plot base) and the settings the renderer draws them with and
// the trajectory tables list them by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/plots/CQVPostPointPlot.h"
#include "postapi/IQVPostFlowTrajPlot.h"

class CModelView;
struct TStreamLinesData;

// What the renderer's trajectory table hands over: its list of parameter
// names, and the index of its current name.
struct STrajParameterRecord {
  std::vector<std::wstring> names;
  int32_t index = 0;
};

class CQVPostFlowTrajPlot : public CQVPostPointPlot, public CPostDispatch<IQVPostFlowTrajPlot> {
 public:
  using MainInterface = IQVPostFlowTrajPlot;
  static constexpr int32_t kKind = 4;
  // Stream versions: trajFlag above 264; the point-source word, base and
  // references below 254; five skipped words up to 227; the stored
  // abscissa in the old numbering below 247.
  static constexpr int32_t kFlagVersion = 265;
  static constexpr int32_t kOwnBaseBelow = 254;
  static constexpr int32_t kSkippedWordsUpTo = 227;
  static constexpr int32_t kNewAbscissaVersion = 247;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostFlowTrajPlot, PostPart::Main},
      {&IID_IQVPostPointPlot, PostPart::Point},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  // The old abscissa numbering 0..4 in the current one (7, 4, 5, 6, 8);
  // other values give `current`.
  static int32_t AbscissaFromOld(int32_t stored, int32_t current);

  ~CQVPostFlowTrajPlot() override;
  void Serialize(CArchive& ar) override;
  void SetDoc(CDoc* doc) override;
  CQVPostFlowTrajPlot& operator=(const CQVPostFlowTrajPlot& source);
  void AssignFromRecord(const TStreamLinesData& record);
  // Drops names the results do not know, then fills or follows `record`.
  void SyncParameterList(STrajParameterRecord& record);

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B

  HRESULT GetTrajFlag(LONG* out) override;
  HRESULT PutTrajFlag(LONG value) override;
  HRESULT GetTrajText(BSTR* out) override;
  HRESULT PutTrajText(BSTR value) override;
  HRESULT GetTrajMode(LONG* out) override;
  HRESULT PutTrajMode(LONG value) override;
  HRESULT AddParameter(BSTR name) override;
  HRESULT HasParameter(BSTR name, VARIANT_BOOL* out) override;
  HRESULT RemoveParameter(BSTR name) override;
  HRESULT Reserved47() override { return E_NOTIMPL; }
  HRESULT PutAbscissa(LONG value) override;
  HRESULT GetScale(double* out) override;
  HRESULT PutScale(double value) override;
  HRESULT Reserved51() override { return E_NOTIMPL; }
  HRESULT PutColour(LONG value) override;
  HRESULT Reserved53() override { return E_NOTIMPL; }
  HRESULT Reserved54() override { return E_NOTIMPL; }
  HRESULT Reserved55() override { return E_NOTIMPL; }
  HRESULT PutDrawStyle(LONG value) override;
  HRESULT GetLineWidth(double* out) override;
  HRESULT PutLineWidth(double value) override;
  HRESULT Reserved59() override { return E_NOTIMPL; }
  HRESULT Reserved60() override { return E_NOTIMPL; }
  HRESULT Reserved61() override { return E_NOTIMPL; }
  HRESULT Reserved62() override { return E_NOTIMPL; }
  HRESULT GetTrajCount(LONG* out) override;
  HRESULT PutTrajCount(LONG value) override;
  HRESULT Reserved65() override { return E_NOTIMPL; }
  HRESULT BeginEditReference() override;
  HRESULT CommitEditReference() override;
  HRESULT ShowPalSheet() override;

  // Primary-table operations after OnReferencesChanged.
  CDoc* GetDocPointer() const { return document; }
  int32_t UsesSWGeometry() const { return useSWGeometry; }

  CModelView* modelView = nullptr;
  double trajValue1 = 0.0;
  double trajValue2 = 0.0;
  int32_t trajMode = 0;
  int32_t trajOption = 0;
  uint32_t colour = 0;  // COLORREF
  int32_t drawStyle = 1;
  double scale = 1.0;
  float lineWidth = 2.0f;
  int32_t trajCount = 50;
  CRefItemEx* pendingReference = nullptr;
  int32_t trajAbscissa = 7;
  std::vector<std::wstring> parameterNames;
  std::vector<int32_t> valueList;
  std::wstring trajText;
  int32_t trajFlag = 0;

 protected:
  CQVPostFlowTrajPlot();

 private:
  // The model view when the document still owns it, else null.
  CModelView* LiveModelView() const;
};
