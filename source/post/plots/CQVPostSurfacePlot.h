// The surface plot (kind 1): results on model faces, bodies or components
// chosen by reference. On a surface the values come from one side at a
// time, so the plot keeps one display record, under media key 0 (fluid
// side) or 1 (solid side); the interface reports the side as 1 or 2. The
// side follows the view's contours parameter when that parameter exists
// on one side only; otherwise it stays where PutPlotMode put it.
#pragma once

#include <cstdint>

#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostRefList.h"
#include "postapi/IQVPostSurfacePlot.h"

struct TSurfPlotData;

class CQVPostSurfacePlot : public CQVPostRefList,
                           public CQVPostColorGeomPlot,
                           public CPostDispatch<IQVPostSurfacePlot> {
 public:
  using MainInterface = IQVPostSurfacePlot;
  static constexpr int32_t kKind = 1;
  // Below this version the colour fields, the option, the surface switch,
  // the box and an old media list follow the version directly.
  static constexpr int32_t kGeometryPartVersion = 140;
  // The sides of the interface.
  static constexpr LONG kFluidSide = 1, kSolidSide = 2;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},     {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},  {&IID_IQVPostGeomPlot, PostPart::Main},
      {&IID_IQVPostModePlot, PostPart::Main}, {&IID_IQVPostSurfacePlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostSurfacePlot() override = default;
  // 302, surfaceOption, the geometry part, 302, the plot base, the
  // references; loading reads the layout below 140 too.
  void Serialize(CArchive& ar) override;
  void SetDoc(CDoc* doc) override;
  CQVPostSurfacePlot& operator=(const CQVPostSurfacePlot& source);
  void AssignFromRecord(const TSurfPlotData& record);

  // The plot's references (what the surface builders read).
  CRefItemArray& GetReferences() { return references; }
  using CQVPostRefList::GetReferences;
  // The media key of the plot's record (the one stored last when there
  // are several); -1 without a record.
  int32_t GetSide() const;

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  QV_POST_GEOM_PLOT_LEVEL_C(CQVPostColorGeomPlot)

  HRESULT GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                 VARIANT_BOOL* mesh, VARIANT_BOOL* sideByChoice) override;  // 48
  HRESULT GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors, VARIANT_BOOL* mesh,
                      LONG* side) override;  // 49
  // 50: S_FALSE, nothing changed, when the document no longer owns the
  // view.
  HRESULT PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors, VARIANT_BOOL mesh,
                      LONG side) override;
  QV_POST_MODE_PLOT_COLOURS
  HRESULT GetSurfaceOption(VARIANT_BOOL* out) override;   // 61
  HRESULT PutSurfaceOption(VARIANT_BOOL value) override;  // 62

  IQVPostSurfacePlot* GetSurfaceInterface() { return this; }

  int32_t surfaceOption = 0;

 protected:
  CQVPostSurfacePlot() { kind = kKind; }

 private:
  // The media key the view's contours parameter fixes: 0 fluid, 1 solid,
  // -1 when it exists on both sides or neither.
  int32_t ParameterSide(CModelView* view);
  // The plot's record and its key (the last in the map's order); a new
  // emptied record under key 0 when there is none (*isNew set).
  CMediaData* TakeRecord(int32_t* key, bool* isNew);
};
