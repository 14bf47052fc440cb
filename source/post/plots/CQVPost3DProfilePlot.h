// The 3D profile (kind 9): a parameter shown on a plane as a relief. Of
// the four plot modes it keeps two per region: the profile (switch 0),
// shown wherever the view allows the contours parameter, and the mesh
// (switch 3). UpdateMedias brings the regions' records in line with what
// the view allows.
#pragma once

#include <cstdint>

#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlanePlot.h"
#include "postapi/IQVPost3DProfilePlot.h"

class CQVPost3DProfilePlot : public CQVPostPlanePlot,
                             public CQVPostGeomPlot,
                             public CPostDispatch<IQVPost3DProfilePlot> {
 public:
  using MainInterface = IQVPost3DProfilePlot;
  static constexpr int32_t kKind = 9;
  static constexpr uint32_t kDefaultColour = 0xFF0000;  // blue (0x00BBGGRR)
  // Stream versions: below 145 eight skipped bytes, the spacing and an
  // early colour; the spacing below 252.
  static constexpr int32_t kEarlyColourBelow = 145;
  static constexpr int32_t kSpacingBelow = 252;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},    {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main}, {&IID_IQVPostGeomPlot, PostPart::Main},
      {&IID_IQVPost3DProfilePlot, PostPart::Main}, {&IID_IQVPostPlanePlot, PostPart::Plane},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPost3DProfilePlot() override = default;
  // 302, profileColour, the plane part, the geometry part.
  void Serialize(CArchive& ar) override;
  void SetDoc(CDoc* doc) override;
  CQVPost3DProfilePlot& operator=(const CQVPost3DProfilePlot& source);

  CModelView* GetModelView() override;
  void OnReferencesChanged() override { MarkAllForRebuild(); }
  // Gives every region the view allows the profile or the mesh in a
  // record {profile allowed, 0, 0, mesh} and drops the others' records.
  // With `view` null the plot's own model view, which the document must
  // still own (else a journal line and nothing changes).
  void UpdateMedias(CModelView* view = nullptr);

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  QV_POST_GEOM_PLOT_LEVEL_C(CQVPostGeomPlot)

  HRESULT GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                 VARIANT_BOOL* mesh, VARIANT_BOOL* byRegion) override;  // 48
  HRESULT GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors, VARIANT_BOOL* mesh,
                      LONG* regions) override;  // 49
  HRESULT PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors, VARIANT_BOOL mesh,
                      LONG regions) override;  // 50
  HRESULT GetProfileColour(LONG* out) override;   // 51
  HRESULT PutProfileColour(LONG value) override;  // 52
  // 53: S_FALSE, *out 0, when the document no longer owns the view.
  HRESULT GetViewDisplaySwitch(VARIANT_BOOL* out) override;
  HRESULT GetDisplayOption(LONG* a) override { return CQVPostPlanePlot::GetDisplayOption(a); }  // 54
  HRESULT PutDisplayOption(LONG a) override { return CQVPostPlanePlot::PutDisplayOption(a); }   // 55
  HRESULT BackupReference() override { return CQVPostPlanePlot::BackupReference(); }    // 56
  HRESULT RestoreReference() override { return CQVPostPlanePlot::RestoreReference(); }  // 57
  HRESULT SetRange(double a, double b) override { return CQVPostPlanePlot::SetRange(a, b); }  // 58

  IQVPost3DProfilePlot* GetProfileInterface() { return this; }

  uint32_t profileColour = kDefaultColour;  // COLORREF

 protected:
  CQVPost3DProfilePlot() { kind = kKind; }

 private:
  // Whether any record has its mesh switch on.
  bool AnyMesh() const;
};
