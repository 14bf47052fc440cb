// Evaluations of flow parameters at points and the choice of the current
// parameter. The evaluations need the point evaluator, which this build
// does not have: each such call fails with its failure result and says so,
// never answering with a made-up value.
#include "platform/export.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/visualizationparameters.h"
#include "viewer/w_main.h"

// The current parameter by id or by identifier text; 1 when the set took it.
QV_EXPORT int32_t SetCurPar2(int32_t id, int32_t own_range, double minimum, double maximum) {
  try {
    return VisParams != nullptr && VisParams->SetCurrentParameterByID(id, own_range, minimum, maximum) == S_OK ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t SetCurPar(const char16_t* identifier, int32_t own_range, double minimum, double maximum) {
  if (identifier == nullptr || VisParams == nullptr) return 0;
  try {
    BSTR text = SysAllocString(identifier);
    const HRESULT hr = VisParams->SetCurrentParameter(text, own_range, minimum, maximum);
    SysFreeString(text);
    return hr == S_OK ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT double fpar(const double*, const double*, int32_t) {
  report_not_built("fpar");
  return 0.0;
}

QV_EXPORT double Evaluate_fpar(const double*, const double*, const CV*, int32_t) {
  report_not_built("Evaluate_fpar");
  return 0.0;
}

QV_EXPORT int32_t Evaluate_U(const double*, double*, const CV**) {
  report_not_built("Evaluate_U");
  return 0;
}

QV_EXPORT int32_t Evaluate_Us(const double*, double*) {
  report_not_built("Evaluate_Us");
  return 0;
}

QV_EXPORT int32_t Evaluate_BL(const double*, BL_PARAMS*) {
  report_not_built("Evaluate_BL");
  return 0;
}

// The solver's preview picture: 0 is its "nothing drawn" answer.
QV_EXPORT int32_t MakeFishPreview(PREVIEW_GEOMETRY*, PREVIEW_REQUEST*) {
  report_not_built("MakeFishPreview");
  return 0;
}
