// The isosurfaces feature (kind 7): the document's single entry for
// isosurfaces; their settings live in the view settings.
#pragma once

#include "post/plots/CQVPostMeshPlot.h"
#include "postapi/IQVPostIsosurfacePlot.h"

class CQVPostIsosurfacePlot : public CQVPostPlot, public CPostDispatch<IQVPostIsosurfacePlot> {
 public:
  using MainInterface = IQVPostIsosurfacePlot;
  static constexpr int32_t kKind = 7;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostIsosurfacePlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostIsosurfacePlot() override = default;
  CQVPostIsosurfacePlot& operator=(const CQVPostIsosurfacePlot& source) {
    CQVPostPlot::operator=(source);
    return *this;
  }

  QV_POST_PLOT_LEVEL_A

 protected:
  CQVPostIsosurfacePlot();
};
