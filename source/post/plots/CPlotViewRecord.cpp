// The plot view record; see CPlotViewRecord.h.
#include "post/plots/CPlotViewRecord.h"

#include <algorithm>

#include "post/document/IPostDoc.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"
#include "post/tasks/HostGeometryCalls.h"

CPlotViewRecord* CPlotViewRecord::Create() { return new CPostObject<CPlotViewRecord, IQVImageSettings>(); }

CPlotViewRecord* CPlotViewRecord::CloneRecord() const {
  CPlotViewRecord* copy = Create();
  *copy = *this;
  return copy;
}

// Fields are copied one by one, so a new field must be added here too, or CloneRecord, Clone and
// CopyFrom will miss it.
CPlotViewRecord& CPlotViewRecord::operator=(const CPlotViewRecord& source) {
  if (this == &source) return *this;
  orientation = source.orientation;
  std::copy(source.modelView, source.modelView + 16, modelView);
  std::copy(source.projection, source.projection + 16, projection);
  width = source.width;
  height = source.height;
  flag = source.flag;
  std::copy(source.point, source.point + 3, point);
  return *this;
}

// Packs 33 numbers: 0 to 15 the model-view matrix, 16 to 31 the projection, 32 the aspect ratio.
// The cast keeps the division in floating point: 1024 by 768 gives about 1.333, where integers
// would give 1.
HRESULT CPlotViewRecord::GetMatrices(VARIANT* matrices) {
  double values[33];
  std::copy(modelView, modelView + 16, values);
  std::copy(projection, projection + 16, values + 16);
  values[32] = static_cast<double>(width) / height;
  return postgeom::DoublesToVariant(values, 33, matrices);
}

HRESULT CPlotViewRecord::get_Orientation(LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = orientation;
  return S_OK;
}

HRESULT CPlotViewRecord::put_Orientation(LONG code) {
  orientation = code;
  return S_OK;
}

// Takes the matrices and viewport size from the document's model view; orientation, flag and point
// stay. With S_FALSE the record is unchanged.
HRESULT CPlotViewRecord::CaptureView(IUnknown* document) {
  if (document == nullptr) return E_INVALIDARG;
  IPostDoc* postDoc = nullptr;
  if (FAILED(document->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&postDoc))) || postDoc == nullptr) {
    return S_FALSE;
  }
  // The cast requires that the object answering IID_IPostDoc is a CDoc.
  const CModelView* view = static_cast<CDoc*>(postDoc)->GetModelView();
  if (view != nullptr) {
    std::copy(view->m_modelView.begin(), view->m_modelView.end(), modelView);
    std::copy(view->m_projection.begin(), view->m_projection.end(), projection);
    width = view->m_viewport[2];
    height = view->m_viewport[3];
  }
  // Balances the QueryInterface. The view is not owned here, so its data is copied before this and
  // only the pointer is tested afterwards.
  postDoc->Release();
  return view != nullptr ? S_OK : S_FALSE;
}

HRESULT CPlotViewRecord::get_Flag(SHORT* out) {
  if (out == nullptr) return E_POINTER;
  *out = flag != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CPlotViewRecord::put_Flag(SHORT value) {
  flag = value != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CPlotViewRecord::GetPoint(double* x, double* y, double* z) {
  // All three pointers are tested before the first write, so a failed call writes no coordinate.
  if (x == nullptr || y == nullptr || z == nullptr) return E_POINTER;
  *x = point[0];
  *y = point[1];
  *z = point[2];
  return S_OK;
}

HRESULT CPlotViewRecord::SetPoint(double x, double y, double z) {
  point[0] = x;
  point[1] = y;
  point[2] = z;
  return S_OK;
}

void CPlotViewRecord::Serialize(CArchive& ar, int32_t version) {
  ar.Exchange(orientation);
  // The flag passes through a local so that a loaded byte is reduced to 0 or 1; a stored 5 becomes
  // 1.
  uint8_t stored = flag;
  ar.Exchange(stored);
  flag = stored != 0 ? 1 : 0;
  ar.Exchange(modelView);
  ar.Exchange(projection);
  ar.Exchange(point);
  // A version 229 stream ends after the point; the size then stays as it was, 1 by 1 in a new
  // record.
  if (ar.IsStoring() || version >= kViewportVersion) {
    ar.Exchange(width);
    ar.Exchange(height);
  }
}

HRESULT CPlotViewRecord::Serialize(CArchive* archive, LONG version) {
  if (archive == nullptr) return E_POINTER;
  Serialize(*archive, static_cast<int32_t>(version));
  return S_OK;
}

HRESULT CPlotViewRecord::Clone(IQVImageSettings** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  CPlotViewRecord* made = CloneRecord();
  const HRESULT hr = made->QueryInterface(IID_IQVImageSettings, reinterpret_cast<void**>(copy));
  // Create gave one reference and QueryInterface added the caller's; dropping the first leaves the
  // copy to the caller, or destroys it if the query failed.
  made->Release();
  return hr;
}

HRESULT CPlotViewRecord::CopyFrom(IQVImageSettings* source) {
  if (source == nullptr) return E_POINTER;
  *this = *static_cast<CPlotViewRecord*>(source);
  return S_OK;
}
