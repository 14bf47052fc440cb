// CQVPostViewSettings: the display settings of a post document's view:
// the parameters that contours, isolines, vectors, isosurfaces and 3D
// profiles show, the user's ranges per parameter, the isosurface values,
// a clip box, fonts, lighting and further display words, and six values
// mirrored from the view's display options. A plot so that it is stored
// and copied like every feature; it has no references and draws nothing.
// It does not answer IQVPostFeature.
//
// The words that the settings carry without naming them (the display
// property sheet gives them their meaning) are kept as 32-bit words in
// stream order, ints and floats by their bit patterns.
#pragma once

#include <cstdint>
#include <string>

#include "post/plots/CQVPostPlot.h"
#include "post/plots/stored_records.h"
#include "post/plots/view_settings_record.h"
#include "postapi/IQVPostViewSettings.h"

class CModelView;

class CQVPostViewSettings : public CQVPostPlot, public CPostDispatch<IQVPostViewSettings> {
 public:
  using MainInterface = IQVPostViewSettings;
  // Stream versions: the 3D-profile group and maps from 145, the lighting
  // switch from 216, all six mirrored words from 277.
  static constexpr int32_t kProfileVersion = 145;
  static constexpr int32_t kLightingVersion = 216;
  static constexpr int32_t kAllViewWordsVersion = 277;
  static constexpr int32_t kMaxIsosurfaceValues = 16;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostViewSettings, PostPart::Main},
  };

  ~CQVPostViewSettings() override = default;
  void Serialize(CArchive& ar) override;
  void SetDoc(CDoc* doc) override;
  CQVPostViewSettings& operator=(const CQVPostViewSettings& source);
  void AssignFromRecord(const TViewSettingsData& record);
  // Copies the six mirrored values from the view's display options; a
  // null object changes nothing.
  void SetViewFields(const int32_t* displayOptions);
  // No IQVPostFeature part: the map's identity is the main interface.
  IUnknown* PrimaryPartPointer() { return nullptr; }

  QV_POST_PLOT_LEVEL_A

  HRESULT GetContoursParam(BSTR* out) override;
  HRESULT PutContoursParam(BSTR value) override;
  HRESULT GetContoursMin(double* out) override;
  HRESULT PutContoursMin(double value) override;
  HRESULT GetContoursMax(double* out) override;
  HRESULT PutContoursMax(double value) override;
  HRESULT GetContoursLevels(LONG* out) override;
  HRESULT PutContoursLevels(LONG value) override;
  HRESULT GetContoursOption(LONG* out) override;
  HRESULT PutContoursOption(LONG value) override;
  HRESULT GetIsolinesParam(BSTR* out) override;
  HRESULT PutIsolinesParam(BSTR value) override;
  HRESULT GetIsolinesMin(double* out) override;
  HRESULT PutIsolinesMin(double value) override;
  HRESULT GetIsolinesMax(double* out) override;
  HRESULT PutIsolinesMax(double value) override;
  HRESULT GetIsolinesCount(LONG* out) override;
  HRESULT PutIsolinesCount(LONG value) override;
  HRESULT GetIsolinesFlag(VARIANT_BOOL* out) override;
  HRESULT PutIsolinesFlag(VARIANT_BOOL value) override;
  HRESULT GetVectorsParam(BSTR* out) override;
  HRESULT PutVectorsParam(BSTR value) override;
  HRESULT GetVectorsMin(double* out) override;
  HRESULT PutVectorsMin(double value) override;
  HRESULT GetVectorsMax(double* out) override;
  HRESULT PutVectorsMax(double value) override;
  HRESULT GetVectorsOption(LONG* out) override;
  HRESULT PutVectorsOption(LONG value) override;
  HRESULT GetVectorsFlag(VARIANT_BOOL* out) override;
  HRESULT PutVectorsFlag(VARIANT_BOOL value) override;
  HRESULT GetVectorsSize(double* out) override;
  HRESULT PutVectorsSize(double value) override;
  HRESULT GetFirstFlag(VARIANT_BOOL* out) override;
  HRESULT PutFirstFlag(VARIANT_BOOL value) override;
  HRESULT GetIsosurfaceParam(BSTR* out) override;
  HRESULT PutIsosurfaceParam(BSTR value) override;
  HRESULT GetIsosurfaceFlag(VARIANT_BOOL* out) override;
  HRESULT PutIsosurfaceFlag(VARIANT_BOOL value) override;
  HRESULT GetIsosurfaceOption(LONG* out) override;
  HRESULT PutIsosurfaceOption(LONG value) override;
  HRESULT GetClipBox(VARIANT* out) override;
  HRESULT PutClipBox(VARIANT value) override;
  HRESULT GetClipValue(double* out) override;
  HRESULT PutClipValue(double value) override;
  HRESULT GetIsosurfaceValues(IUnknown** out) override;
  HRESULT PutIsosurfaceValues(IUnknown* values) override;
  HRESULT GetProfile3DParam(BSTR* out) override;
  HRESULT PutProfile3DParam(BSTR value) override;
  HRESULT GetProfile3DMin(double* out) override;
  HRESULT PutProfile3DMin(double value) override;
  HRESULT GetProfile3DMax(double* out) override;
  HRESULT PutProfile3DMax(double value) override;
  HRESULT GetProfile3DLevels(LONG* out) override;
  HRESULT PutProfile3DLevels(LONG value) override;
  HRESULT GetProfile3DScale(double* out) override;
  HRESULT PutProfile3DScale(double value) override;
  HRESULT GetProfile3DFlag(VARIANT_BOOL* out) override;
  HRESULT PutProfile3DFlag(VARIANT_BOOL value) override;
  HRESULT GetParameterRange(BSTR name, double* minimum, double* maximum) override;
  HRESULT RefreshParameterRanges(VARIANT_BOOL force) override;
  HRESULT ClearUserRanges() override;
  HRESULT GetViewOptions(IUnknown** out, VARIANT_BOOL copy) override;

  CModelView* modelView = nullptr;
  CMapStringToValue contoursMin, contoursMax;
  std::wstring contoursParam;
  int32_t contoursLevels = 30;
  int32_t contoursOption = 5;
  CMapStringToValue isolinesMin, isolinesMax;
  std::wstring isolinesParam;
  int32_t isolinesCount = 20;
  int32_t isolinesFlag = 0;
  CMapStringToValue vectorsMin, vectorsMax;
  std::wstring vectorsParam;
  int32_t vectorsOption = 0;
  int32_t vectorsFlag = 0;
  double vectorsSize = 20.0;
  int32_t firstFlag = 1;  // the flag the stream stores first
  CMapStringToIsosurface isosurfaceValues;
  std::wstring isosurfaceParam;
  int32_t isosurfaceFlag = 0;
  int32_t isosurfaceOption = 255;
  double clipBox[6];
  double clipValue = 0.0;
  CMapStringToValue profile3DMin, profile3DMax;
  std::wstring profile3DParam;
  int32_t profile3DLevels = 20;
  double profile3DScale = 0.1;
  int32_t profile3DFlag = 1;
  // int 0, int 1, int 256, float 1.0, int 1, six ints 1, 0, 1, 0, 1, 0.
  TRecordWords<11> displayOptions;
  // int 256, float 0.4, int 0, int 0, float 1.0, float 10.0.
  TRecordWords<6> firstFont;
  std::wstring firstFontFace = L"Arial";
  // int 0, int 256, float 1.0, float 10.0.
  TRecordWords<4> secondFont;
  std::wstring secondFontFace = L"Arial";
  // 31 ints 0, floats -10, 10, -10, 10, float 1.0, int 1, three ints 0.
  TRecordWords<40> optionBlock;
  int32_t applyLighting = 0;
  // float 1.0, int 0xFF0000, float 1.0, int 0x4C3333, float 0.3, int 0,
  // five floats 1.0, int 1, seven ints 120, 70, 25, 50, 10, 10, 15, int 0,
  // two ints 150, 150, int 0xFFFFFF, float 0.8, int 0, float 0.8, int 255,
  // float 1.0.
  TRecordWords<28> displayBlock;
  // int 0xFF00, int 0, float 1.0, int 0, int 0, int 11.
  TRecordWords<6> viewOptionValues;
  // The coordinate system the view's results are given in (its name,
  // empty for the document's default one, and the host's 16-value
  // transform of it, identity 1.0 in places 0, 4, 8 and 12). Chosen in the
  // display palette sheet; copied with the settings, not stored.
  std::wstring coordSysName;
  double coordSysTransform[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

 protected:
  CQVPostViewSettings();

 private:
  // The user value of `param` in `map`, else the results' range end.
  double RangeValue(const CMapStringToValue& map, const std::wstring& param, bool maximum);
  void ForEachRangeMap(void (*fn)(CMapStringToValue&, void*), void* context);
  // The model view when the document still owns it, else null.
  CModelView* LiveModelView() const;
};
