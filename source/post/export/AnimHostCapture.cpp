// Reads of the host and the document for the animation keys.
#include "post/export/AnimHostCapture.h"

bool ReadAnimationHostView(CDoc*, SHostViewState*) { return false; }
bool ReadComponentTransform(IHostComponent*, double*) { return false; }
IHostComponent* FindAnimatedComponent(CDoc*, const std::wstring&) { return nullptr; }
HRESULT ReadSectionPlotRange(CDoc*, int32_t, const std::wstring&, double*, double*) { return S_FALSE; }
bool ReadSectionPlotPosition(CDoc*, int32_t, const std::wstring&, double*) { return false; }
std::wstring IsosurfaceParameterOf(CQVPostViewSettings*) { return {}; }
TIsosurfaceData IsosurfaceRecordOf(CQVPostViewSettings*, const std::wstring&) { return {}; }
void IsosurfaceRangeOf(CQVPostViewSettings*, const std::wstring&, double*, double*) {}
HRESULT ParameterThirdValue(CDoc*, const std::wstring&, double*) { return S_OK; }
HRESULT ReadClientValues(IUnknown*, TIsosurfaceData*) { return E_NOTIMPL; }
