// The document's construction aids (IPostDoc slots 11, 13, 14, 16 to 21
// and 52 by their own description): named plane markers, the preview
// plane and the mesh lines. The document keeps them and asks the host view
// to redraw; the scene draws them. None of them is stored with the
// document.
#include <cmath>
#include <utility>
#include <vector>

#include "hostapi/IQVMeshLines.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/document/cdoc.h"

namespace {

// Counts of an outside collection beyond this are refused as a failed read.
constexpr LONG kMaxMeshLines = 1000000;

// What reading one collection of mesh lines gave.
struct SListRead {
  HRESULT hr = S_OK;  // a failed clearing of the index: the call answers it
  bool ok = false;    // at least one coordinate read
};

// Reads items 1..count of `list` into `out`. A count of 0, a count out of
// range or a failed read leaves ok false; a failed clearing of the index
// VARIANT is passed on in hr.
SListRead ReadNumberList(IDispatch* list, std::vector<double>* out) {
  SListRead read;
  IQVNumberList* numbers = nullptr;
  if (list == nullptr || FAILED(list->QueryInterface(IID_IQVNumberList, reinterpret_cast<void**>(&numbers))))
    return read;
  LONG count = 0;
  if (numbers->Count(&count) == S_OK && count > 0 && count <= kMaxMeshLines) {
    out->assign(static_cast<size_t>(count), 0.0);
    read.ok = true;
    for (LONG i = 1; i <= count && read.ok; ++i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = i;
      read.ok = SUCCEEDED(numbers->Item(&index, &(*out)[static_cast<size_t>(i - 1)]));
      const HRESULT cleared = VariantClear(&index);
      if (FAILED(cleared)) {
        read.hr = cleared;
        read.ok = false;
      }
    }
  }
  numbers->Release();
  if (!read.ok) out->clear();
  return read;
}

// The doubles of a one-dimensional VT_R8 array, given directly or by
// reference, when it holds at least `count` finite values (the first
// `count` of them into `out`).
bool ReadDoubleArray(const VARIANT* value, size_t count, double* out) {
  SAFEARRAY* array = nullptr;
  if (value->vt == (VT_ARRAY | VT_R8)) array = value->parray;
  else if (value->vt == (VT_ARRAY | VT_R8 | VT_BYREF) && value->pparray != nullptr) array = *value->pparray;
  VARTYPE type = VT_EMPTY;
  LONG lower = 0, upper = -1;
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
      type != VT_R8 || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return false;
  if (static_cast<int64_t>(upper) - lower + 1 < static_cast<int64_t>(count)) return false;
  double* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) return false;
  bool finite = true;
  for (size_t i = 0; i < count; ++i) {
    out[i] = data[i];
    finite = finite && std::isfinite(data[i]);
  }
  SafeArrayUnaccessData(array);
  return finite;
}

}  // namespace

bool SetMarkerAxis(int32_t kind, CPlaneMarker* marker) {
  static constexpr double kAxes[3][2][3] = {
      {{1, 0, 0}, {0, 1, 0}},  // 14: normal x, in-plane y
      {{0, 1, 0}, {1, 0, 0}},  // 15: normal y, in-plane x
      {{0, 0, 1}, {1, 0, 0}},  // 16: normal z, in-plane x
  };
  if (kind < kMarkerNormalX || kind > kMarkerNormalZ) return false;
  const auto& axes = kAxes[kind - kMarkerNormalX];
  for (int i = 0; i < 3; ++i) {
    marker->normal[i] = axes[0][i];
    marker->direction[i] = axes[1][i];
  }
  return true;
}

// --- plane markers ---

HRESULT CDoc::AddPlaneMarker(BSTR name, LONG kind, double offset, VARIANT_BOOL* done) {  // slot 13 (clash)
  if (done == nullptr) return E_POINTER;
  *done = 0;
  const std::wstring key = qv::bstr_to_wstring(name);
  CPlaneMarker marker;
  if (key.empty() || !SetMarkerAxis(kind, &marker)) return S_FALSE;
  // A marker of the name keeps its arrow switch and colour.
  if (const CPlaneMarker* existing = m_planeMarkers.Lookup(key)) {
    marker = *existing;
    SetMarkerAxis(kind, &marker);
  }
  for (double& c : marker.origin) c = 0.0;
  marker.offset = offset;
  m_planeMarkers.SetAt(key, marker);
  *done = 1;
  m_scene.RefreshHostView();
  return S_OK;
}

template <class Change>
HRESULT CDoc::ChangePlaneMarker(BSTR name, VARIANT_BOOL* done, Change&& change) {
  if (done == nullptr) return E_POINTER;
  const std::wstring key = qv::bstr_to_wstring(name);
  if (key.empty()) return S_FALSE;
  const CPlaneMarker* existing = m_planeMarkers.Lookup(key);
  if (existing == nullptr) {
    *done = 0;
    return S_OK;
  }
  CPlaneMarker marker = *existing;
  change(marker);
  m_planeMarkers.SetAt(key, marker);
  *done = 1;
  m_scene.RefreshHostView();
  return S_OK;
}

HRESULT CDoc::ShowPlaneMarkerArrow(BSTR name, int16_t show, VARIANT_BOOL* done) {  // slot 14 (clash)
  return ChangePlaneMarker(name, done, [show](CPlaneMarker& marker) { marker.arrowShown = show; });
}

HRESULT CDoc::SetPlaneMarkerOffset(BSTR name, double offset, VARIANT_BOOL* done) {  // slot 18 (clash)
  return ChangePlaneMarker(name, done, [offset](CPlaneMarker& marker) { marker.offset = offset; });
}

HRESULT CDoc::RemovePlaneMarker(BSTR name) {  // slot 16 (clash)
  const std::wstring key = qv::bstr_to_wstring(name);
  if (key.empty()) return S_FALSE;
  if (m_planeMarkers.RemoveKey(key)) m_scene.RefreshHostView();
  return S_OK;
}

// The teardown calls this after the project is released: no redraw then.
HRESULT CDoc::RemoveAllPlaneMarkers() {  // slot 17 (clash)
  m_planeMarkers.RemoveAll();
  if (m_project != nullptr) m_scene.RefreshHostView();
  return S_OK;
}

// --- the preview plane ---

HRESULT CDoc::SetCutPlanePreview(VARIANT* frame, VARIANT* origin) {  // slot 52 (clash)
  if (frame == nullptr || origin == nullptr) return E_POINTER;
  double f[9], o[3];
  if (!ReadDoubleArray(frame, 9, f) || !ReadDoubleArray(origin, 3, o)) return E_INVALIDARG;
  if (!m_cutPlanePreview) m_cutPlanePreview = std::make_unique<TCutPlaneData>();
  TCutPlaneData& plane = *m_cutPlanePreview;
  plane.scale = 1.0;
  plane.offset = 0.0;
  for (int i = 0; i < 3; ++i) {
    plane.normal[i] = f[6 + i];  // the frame's third row
    plane.origin[i] = o[i];
    plane.axis[i] = f[i];  // its first row; the second is not used
  }
  m_scene.RefreshHostView();
  return S_OK;
}

HRESULT CDoc::ClearCutPlanePreview() {  // slot 11 (clash)
  m_cutPlanePreview.reset();
  return S_OK;
}

// --- mesh lines ---

void CDoc::FreeMeshLines() {
  for (int axis = 0; axis < 3; ++axis) {
    m_planeLists.coordinates[axis].clear();
    m_planeLists.coordinates[axis].shrink_to_fit();
    m_planeLists.present[axis] = false;
  }
}

HRESULT CDoc::SetMeshLines(IUnknown* source) {  // slot 19 (clash)
  FreeMeshLines();
  if (source == nullptr) return E_POINTER;
  IQVMeshLineSource* lines = nullptr;
  if (FAILED(source->QueryInterface(IID_IQVMeshLineSource, reinterpret_cast<void**>(&lines)))) return S_FALSE;
  IDispatch* lists[3] = {nullptr, nullptr, nullptr};
  VARIANT_BOOL valid = 0;
  const HRESULT hr = lines->GetMeshLines(&lists[0], &lists[1], &lists[2], &valid);
  lines->Release();
  HRESULT result = S_OK;
  if (hr != S_OK || valid == 0 || lists[0] == nullptr || lists[1] == nullptr || lists[2] == nullptr)
    result = S_FALSE;
  // x, then y, then z: the first list that gives no lines ends the reading.
  for (int axis = 0; axis < 3 && result == S_OK; ++axis) {
    const SListRead read = ReadNumberList(lists[axis], &m_planeLists.coordinates[axis]);
    result = FAILED(read.hr) ? read.hr : read.ok ? S_OK : S_FALSE;
  }
  for (IDispatch* list : lists)
    if (list != nullptr) list->Release();
  if (result != S_OK) {
    FreeMeshLines();
    return result;
  }
  for (bool& present : m_planeLists.present) present = true;
  // The lines span the domain box: the project's (or the loaded results')
  // box becomes that of the document's domain properties.
  double box[6];
  if (GetDomainBox(box) == S_OK)
    for (int i = 0; i < 6; ++i) m_domainProperties.domainBox[i] = box[i];
  m_scene.RefreshHostView();
  return S_OK;
}

HRESULT CDoc::ClearMeshLines() {  // slot 20 (clash)
  FreeMeshLines();
  m_scene.RefreshHostView();
  return S_OK;
}

HRESULT CDoc::SetMeshLineColor(float* rgb) {  // slot 21 (clash)
  if (rgb == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) m_planeLists.colour[i] = rgb[i];
  m_scene.RefreshHostView();
  return S_OK;
}
