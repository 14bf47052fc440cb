// Evaluations of flow parameters at points and the choice of the current
// parameter. They need the visualization-parameter set and the point
// evaluator, which this build does not have: each call fails with its
// failure result and says so, never answering with a made-up value.
#include "platform/export.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/w_main.h"

QV_EXPORT int32_t SetCurPar2(int32_t, int32_t, double, double) {
  report_not_built("SetCurPar2");
  return 0;
}

QV_EXPORT double fpar(const double*, const double*, int32_t) {
  report_not_built("fpar");
  return 0.0;
}

QV_EXPORT double Evaluate_fpar(const double*, const double*, const CV*, int32_t) {
  report_not_built("Evaluate_fpar");
  return 0.0;
}

QV_EXPORT int32_t Evaluate_BL(const double*, BL_PARAMS*) {
  report_not_built("Evaluate_BL");
  return 0;
}

QV_EXPORT int32_t IGetVisualizationParameters(IUnknown** parameters) {
  if (parameters != nullptr) *parameters = nullptr;
  report_not_built("IGetVisualizationParameters");
  return 0;
}

// The solver's preview picture: 0 is its "nothing drawn" answer.
QV_EXPORT int32_t MakeFishPreview(PREVIEW_GEOMETRY*, PREVIEW_REQUEST*) {
  report_not_built("MakeFishPreview");
  return 0;
}
