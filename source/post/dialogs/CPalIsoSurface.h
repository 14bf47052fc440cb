// CPalIsoSurface: tab 4 of the display palette sheet (template 20834,
// help 6014), the isosurface settings of the sheet's working copy: the
// parameter, up to 16 values shown as markers on a 0..1000 marker slider,
// palette or single colouring, the clipping box (the box limits dialog)
// and the isosurface length (the length dialog). Its live preview applies
// the working copy to the view (isosurfaces only) while the user edits,
// taking the view's own isosurface display off the screen meanwhile; the
// animate button turns the isosurfaces into an animation of the document
// and closes the sheet. Cancel puts back the view settings of the last
// finished apply.
//
// The page shares the palette pages' mechanics (CPalPage); of its sheet
// it also uses the keyboard lock, the isosurface preview flag and Apply
// with isosurfaces only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/data_exchange.h"
#include "post/dialogs/CPalPage.h"
#include "post/dialogs/CMarkerSlider.h"
#include "post/render/ModelView.h"

class CColorButton;
class CDoc;
class CPalSheet;
class CQVPostViewSettings;

class CPalIsoSurface : public CPalPage, public IMarkerSliderOwner {
 public:
  static constexpr int32_t kTemplateId = 20834;
  static constexpr int32_t kHelpContext = 6014;
  static constexpr int32_t kPageIndex = 4;
  // Controls of the template.
  static constexpr int32_t kPaletteRadio = 14059;
  static constexpr int32_t kSingleRadio = 14060;
  static constexpr int32_t kParamLabel = 14061;
  static constexpr int32_t kParamCombo = 14062;
  static constexpr int32_t kColourButton = 14066;
  static constexpr int32_t kBoxButton = 14109;
  static constexpr int32_t kLengthButton = 14112;
  static constexpr int32_t kMarkerSlider = 14125;
  static constexpr int32_t kSecondSlider = 14201;
  static constexpr int32_t kOptionCheck = 14202;
  static constexpr int32_t kAnimateButton = 14203;
  static constexpr int32_t kSecondLabel = 14204;
  static constexpr int32_t kSecondEdit = 14205;
  static constexpr int32_t kSecondSpin = 14206;
  static constexpr int32_t kColourLabel = 14243;
  static constexpr int32_t kPreviewCheck = 14461;
  // The marker slider: positions 0 to 1000, at most 16 markers.
  static constexpr int32_t kSliderMax = 1000;
  static constexpr int32_t kMaxValues = 16;
  // The document's display flag that disables the animate button.
  static constexpr int32_t kAnimateBlockingFlag = 11;

  explicit CPalIsoSurface(CPalSheet* sheet);
  ~CPalIsoSurface() override;
  CPalIsoSurface(const CPalIsoSurface&) = delete;
  CPalIsoSurface& operator=(const CPalIsoSurface&) = delete;

  // The mapping between slider positions (0..1000) and values of the
  // range minimum..maximum; a value at or beyond a bound maps to that
  // end, and inside a range too narrow to divide to 0.
  static double PositionToValue(double minimum, double maximum, double position);
  static double ValueToPosition(double minimum, double maximum, double value);

  // --- what the sheet calls ---
  // Re-reads the selected parameter: its markers and the preview.
  void OnParameterChanged();
  // Selects the copy's parameter in the list (the first entry when the
  // list lacks it).
  void SelectParameter();
  // The parameter list from the document: parameters without the skip
  // flag and without flags 3, 22 and 23, in the collection's order.
  void FillParameterList();
  // After a successful Apply: preview off, the view's first isosurface
  // entry remembered, the view's settings taken as the snapshot.
  void FinishApply();
  // The view's forward of the document's display flags (nonzero: none set).
  void OnForwardState(BOOL flag);
  void UpdateAnimateButton();
  // Set by the sheet's Cancel: the destructor then restores the snapshot.
  void MarkCancelled() { m_cancelled = 1; }
  // The sheet's refresh: the radio state from the copy, the copy's
  // parameter selected and re-read.
  void RefreshFromCopy();
  // The check box 14202 (read by the sheet for the model view).
  BOOL IsOptionChecked() const;

  // --- preview ---
  int32_t IsPreviewOn() const { return m_previewOn; }
  void SetPreview(BOOL on);
  void RefreshPreview();
  // The copy applied with isosurfaces only; 0 in batch mode or while the
  // sheet holds its keyboard lock.
  BOOL ApplyPreview();

  // --- handlers ---
  BOOL PreTranslateMessage(MSG* message) override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnPaletteColors();
  void OnSingleColor();
  void OnColorChosen();
  void OnEditBox();
  void OnEditLength();
  void OnAnimate();
  void OnPreviewClicked();

  // --- IMarkerSliderOwner (the hidden second slider gets plain answers) ---
  BOOL ParseValue(CMarkerSlider* slider, const std::wstring& text, double* value) override;
  int32_t FormatValue(CMarkerSlider* slider, double value, std::wstring* text) override;
  std::wstring GetMarkerLabel(CMarkerSlider* slider, double position, int32_t option, int32_t prefix,
                              int32_t index) override;
  double GetMaximum(CMarkerSlider* slider) override;
  double GetMinimum(CMarkerSlider* slider) override;
  double PositionToValue(CMarkerSlider* slider, double position) override;
  double ValueToPosition(CMarkerSlider* slider, double value) override;
  void OnMarkerRemoved(CMarkerSlider* slider, int32_t index) override;
  void OnMarkerMoved(CMarkerSlider* slider, double position, int32_t* index) override;
  void Reserved(CMarkerSlider* slider) override;
  double ConvertValue(CMarkerSlider* slider, double value) override;
  void OnSliderChanged(CMarkerSlider* slider) override;

  // --- state, for the sheet and tests ---
  // The marker slider while the page's controls exist; null otherwise.
  CMarkerSlider* MarkerSlider() const;
  const std::vector<std::wstring>& InternalNames() const { return m_internalNames; }
  int32_t RadioState() const { return m_radio; }
  const std::wstring& RememberedKey() const { return m_rememberedKey; }
  const std::wstring& PreviewKey() const { return m_previewKey; }
  const CQVPostViewSettings* Snapshot() const { return m_snapshot; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(qv::ui::CDataExchange* exchange) override;
  // Buttons, radio buttons, check boxes and the parameter list.
  void OnCommand(int32_t id) override;

 private:
  CColorButton* ColourButton() const;
  // The full range of the current parameter over the loaded results.
  void ParamRange(double* minimum, double* maximum) const;
  int32_t UnitKind() const;
  void LoadMarkers();
  void EnableColourControls(bool single);
  void Rebuild();
  CMapStringToDisplayRec* DisplayMap() const;
  static void DeleteListIfOwn(TFeatureDisplayRec& record, uint32_t keep);

  static qv::ui::SDialogTemplate MakeTemplate(CPalIsoSurface* page);

  // The marker sliders (14125, and the hidden 14201) and the colour button
  // (14066) are the page's own classes, made with the page's controls.
  int32_t m_cancelled = 0;
  int m_radio = 0;  // 0: 14059 (palette colours), 1: 14060 (single colour)
  CModelView* m_view = nullptr;
  CQVPostViewSettings* m_snapshot = nullptr;  // one reference
  std::wstring m_rememberedKey;
  TFeatureDisplayRec m_rememberedRecord;
  std::wstring m_previewKey;
  TFeatureDisplayRec m_previewRecord;
  int32_t m_previewOn = 0;
  int32_t m_previewRemembered = 0;
  std::vector<std::wstring> m_internalNames;
};
