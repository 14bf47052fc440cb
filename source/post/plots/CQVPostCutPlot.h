// The cut plot (kind 0): results on a plane through the model. Per region
// it shows any of four plot modes (contours, isolines, vectors, mesh),
// kept in the region's display record of the geometry part; what a region
// may show follows from the loaded results and the view's parameters
// (GetUpdateModeAllowance), and the mode methods clear what is no longer
// allowed before they report or store.
//
// Regions have two numberings: the media key of the display records (0
// fluid, 1 solid, 2 porous) and the region code of the allowance (1, 2,
// 17). The porous region's mesh is reported and chosen in the fluid bit
// of the mesh-region mask.
#pragma once

#include <cstdint>

#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlanePlot.h"
#include "postapi/IQVPostCutPlot.h"

struct TCutPlotData;

// The regions of the plot-mode rules.
struct SPlotRegion {
  static constexpr int32_t kFluidCode = 1, kSolidCode = 2, kPorousCode = 17;
  static constexpr int32_t kCodes[3] = {kFluidCode, kSolidCode, kPorousCode};
  // The media key of a region code; -1 for any other code.
  static int32_t KeyOfCode(int32_t regionCode);
  // The parameter attribute that says a parameter exists in the region:
  // 1 for the solid, 2 for fluid and porous.
  static int32_t AttributeOfCode(int32_t regionCode) { return regionCode == kSolidCode ? 1 : 2; }
};

// What the plot-mode rules ask of a model view.
struct SPlotModeView {
  // The modes region `key` (0 to 2) may show in the view: contours,
  // isolines, vectors and mesh, each 0 or 1.
  static void Allowed(CModelView& view, int32_t key, int32_t out[4]);
  // Whether the view's contours parameter has attribute 1, 2, 3 or 22.
  static bool ContoursHas(CModelView& view, int32_t attribute);
  // Whether the view's isolines parameter has attribute 1, 2 or 3.
  static bool IsolinesHas(CModelView& view, int32_t attribute);
  // The view's switch that ties isolines to the contours parameter.
  static bool IsolinesTied(CModelView& view);
  // The view's switch that colours vectors by the contours parameter.
  static bool VectorsColoured(CModelView& view);
  // The view's display switch that it clears with the two above when
  // results are reloaded (what 3D profiles report).
  static bool ProfileSwitch(CModelView& view);
};

// The level-C methods of a main interface, forwarded to the geometry part
// (a feature class over CQVPostGeomPlot places it in its public section).
#define QV_POST_GEOM_PLOT_LEVEL_C(Part) \
  HRESULT GetDrawSurface(VARIANT_BOOL* a) override { return Part::GetDrawSurface(a); } \
  HRESULT PutDrawSurface(VARIANT_BOOL a) override { return Part::PutDrawSurface(a); } \
  HRESULT ShowPalette() override { return Part::ShowPalette(); } \
  HRESULT GetBox(double a[6]) override { return Part::GetBox(a); } \
  HRESULT PutBox(const double a[6]) override { return Part::PutBox(a); } \
  HRESULT PutBoxValue(LONG a, double b) override { return Part::PutBoxValue(a, b); } \
  HRESULT RemoveAllMedias() override { return Part::RemoveAllMedias(); } \
  HRESULT RemoveMedia(LONG a) override { return Part::RemoveMedia(a); } \
  HRESULT SetNeedRebuild(LONG a, VARIANT_BOOL b) override { return Part::SetNeedRebuild(a, b); } \
  HRESULT DumpMedias() override { return Part::DumpMedias(); }

// Methods 51 to 60 of level D, forwarded to the solid-colour form.
#define QV_POST_MODE_PLOT_COLOURS \
  HRESULT GetUseSolidColor(VARIANT_BOOL* a) override { return CQVPostColorGeomPlot::GetUseSolidColor(a); } \
  HRESULT PutUseSolidColor(VARIANT_BOOL a) override { return CQVPostColorGeomPlot::PutUseSolidColor(a); } \
  HRESULT GetExtraOption1(LONG* a) override { return CQVPostColorGeomPlot::GetExtraOption1(a); } \
  HRESULT PutExtraOption1(LONG a) override { return CQVPostColorGeomPlot::PutExtraOption1(a); } \
  HRESULT GetSolidColor(LONG* a) override { return CQVPostColorGeomPlot::GetSolidColor(a); } \
  HRESULT PutSolidColor(LONG a) override { return CQVPostColorGeomPlot::PutSolidColor(a); } \
  HRESULT GetExtraOption2(LONG* a) override { return CQVPostColorGeomPlot::GetExtraOption2(a); } \
  HRESULT PutExtraOption2(LONG a) override { return CQVPostColorGeomPlot::PutExtraOption2(a); } \
  HRESULT GetViewSwitchA(VARIANT_BOOL* a) override { return CQVPostColorGeomPlot::GetViewSwitchA(a); } \
  HRESULT GetViewSwitchB(VARIANT_BOOL* a) override { return CQVPostColorGeomPlot::GetViewSwitchB(a); }

class CQVPostCutPlot : public CQVPostPlanePlot, public CQVPostColorGeomPlot, public CPostDispatch<IQVPostCutPlot> {
 public:
  using MainInterface = IQVPostCutPlot;
  static constexpr int32_t kKind = 0;
  // Stream versions: below 140 the colour fields, the surface switch, the
  // box and an old media list come with the cut plot's own items; the
  // plane spacing below 250, the range below 227, the line and the view
  // below 142.
  static constexpr int32_t kGeometryPartVersion = 140;
  static constexpr int32_t kSpacingBelow = 250;
  static constexpr int32_t kRangeBelow = 227;
  static constexpr int32_t kViewBelow = 142;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},     {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},  {&IID_IQVPostGeomPlot, PostPart::Main},
      {&IID_IQVPostModePlot, PostPart::Main}, {&IID_IQVPostCutPlot, PostPart::Main},
      {&IID_IQVPostPlanePlot, PostPart::Plane}, {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostCutPlot() override = default;
  // 302, cutOption2, cutOption, cutValue1, cutValue2, the geometry part,
  // the plane part; loading reads every older layout.
  void Serialize(CArchive& ar) override;
  void SetDoc(CDoc* doc) override;
  CQVPostCutPlot& operator=(const CQVPostCutPlot& source);
  void AssignFromRecord(const TCutPlotData& record);

  // Primary slot 35: the model view while the document owns it, else null
  // and a journal line.
  CModelView* GetModelView() override { return ListedModelView(document, "CQVPostCutPlot"); }
  void OnReferencesChanged() override { MarkAllForRebuild(); }

  // The allowance of one region (code 1, 2 or 17) in `allowed`; with
  // `apply`, switches no longer allowed are cleared in the region's
  // record and the result says whether any was on. FALSE, `allowed`
  // untouched, for another code or a view that has gone.
  BOOL GetUpdateModeAllowance(int32_t regionCode, int32_t allowed[4], BOOL apply);
  // The modes of the media union that some region still allows (nothing
  // cleared).
  void GetEffectivePlotModes(int32_t out[4]);

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  QV_POST_GEOM_PLOT_LEVEL_C(CQVPostColorGeomPlot)

  HRESULT GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                 VARIANT_BOOL* mesh, VARIANT_BOOL* meshByRegion) override;  // 48
  HRESULT GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors, VARIANT_BOOL* mesh,
                      LONG* meshRegions) override;  // 49
  HRESULT PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors, VARIANT_BOOL mesh,
                      LONG meshRegions) override;  // 50
  QV_POST_MODE_PLOT_COLOURS
  HRESULT GetDisplayOption(LONG* a) override { return CQVPostPlanePlot::GetDisplayOption(a); }  // 61
  HRESULT PutDisplayOption(LONG a) override { return CQVPostPlanePlot::PutDisplayOption(a); }   // 62
  HRESULT GetCutOption(VARIANT_BOOL* out) override;    // 63
  HRESULT PutCutOption(VARIANT_BOOL value) override;   // 64
  HRESULT GetCutOption2(VARIANT_BOOL* out) override;   // 65
  HRESULT PutCutOption2(VARIANT_BOOL value) override;  // 66
  HRESULT BackupReference() override { return CQVPostPlanePlot::BackupReference(); }    // 67
  HRESULT RestoreReference() override { return CQVPostPlanePlot::RestoreReference(); }  // 68
  HRESULT SetRange(double a, double b) override { return CQVPostPlanePlot::SetRange(a, b); }  // 69
  HRESULT ReapplyPlotMode() override;  // 70

  // The main part's interface pointer.
  IQVPostCutPlot* GetCutInterface() { return this; }

  int32_t cutOption = 1;
  int32_t cutOption2 = 0;
  double cutValue1 = 0.0;
  double cutValue2 = 1.0;

 protected:
  CQVPostCutPlot() { kind = kKind; }

 private:
  // The allowance of the three regions (apply TRUE), each starting all 0.
  void RegionAllowances(int32_t allowed[3][4]);
  // Whether the mesh is chosen by region: method 48's meshByRegion.
  bool MeshByRegion();
  // The old stream's items between the version and the plane part.
  void LoadOldItems(CArchive& ar, int32_t version);
};
