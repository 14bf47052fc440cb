/*
 * Stateless helpers that carry arrays, bodies and frames between this program and the host's
 * geometry interfaces. Arrays pass through one shared template on the way into a VARIANT and are
 * checked element by element on the way out. Saving and restoring a body share a one-byte prefix,
 * so the two functions must change together. The face frame is built from the surface evaluation,
 * the normal and, on request, the closest-point call.
 */
#include "post/tasks/HostGeometryCalls.h"

#include <cmath>
#include <cstring>

#include "hostapi/IHostApp.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/core/App.h"

namespace postgeom {

namespace {

// T and vt must describe elements of the same size, because the values are copied as raw bytes.
template <class T>
HRESULT VectorToVariant(const T* values, size_t count, VARTYPE vt, VARIANT* out) {
  if (!out || !values) return E_POINTER;
  if (count == 0) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    // The array does not belong to the VARIANT yet, so it has to be destroyed here.
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  std::memcpy(data, values, count * sizeof(T));
  SafeArrayUnaccessData(array);
  // Cleared only once the new array is complete, so a failure leaves the old content. The caller
  // must pass an initialised VARIANT, since clearing reads its type.
  VariantClear(out);
  V_VT(out) = static_cast<VARTYPE>(VT_ARRAY | vt);
  V_ARRAY(out) = array;
  return S_OK;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns the length before scaling. A zero vector stays unchanged and returns 0, which
// BuildFaceFrame takes as failure.
double Normalize(double v[3]) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0.0)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

// The face's surface point and u direction at the middle of its range.
bool MiddleOfFace(IHostModelerFace* face, double point[3], double du[3]) {
  double range[4];
  if (FAILED(face->GetUVRange(range))) return false;
  IHostSurface* surface = nullptr;
  if (FAILED(face->GetSurface(&surface)) || !surface) return false;
  double values[9];
  // The range holds both u limits, then both v limits: 0, 2, 0, 4 evaluates at (1, 2). One u
  // derivative is asked for and no v derivative; values 0 to 2 are used as the point and 3 to 5 as
  // the u direction.
  const HRESULT hr = surface->Evaluate((range[0] + range[1]) / 2, (range[2] + range[3]) / 2, 1, 0, values);
  surface->Release();
  if (FAILED(hr)) return false;
  for (int i = 0; i < 3; ++i) {
    point[i] = values[i];
    du[i] = values[3 + i];
  }
  return true;
}

bool NumberOf(const VARIANT& v, double* number) {
  switch (v.vt) {
    case VT_R8: *number = v.dblVal; return true;
    case VT_R4: *number = v.fltVal; return true;
    case VT_I4: *number = v.lVal; return true;
    case VT_I2: *number = v.iVal; return true;
    default: return false;
  }
}

}  // namespace

HRESULT DoublesToVariant(const double* values, size_t count, VARIANT* out) {
  return VectorToVariant(values, count, VT_R8, out);
}

HRESULT DoubleArrayToVariant(const std::vector<double>& values, VARIANT* out) {
  if (!out) return E_POINTER;
  // An empty vector may have a null data pointer, which the template would answer with E_POINTER,
  // so it is handled first.
  return values.empty() ? S_OK : VectorToVariant(values.data(), values.size(), VT_R8, out);
}

HRESULT LongArrayToVariant(const std::vector<int32_t>& values, VARIANT* out) {
  if (!out) return E_POINTER;
  return values.empty() ? S_OK : VectorToVariant(values.data(), values.size(), VT_I4, out);
}

bool VariantToDoubles(const VARIANT& in, std::vector<double>* values) {
  const VARIANT* v = &in;
  // Follows a single level of reference to another VARIANT.
  if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
  SAFEARRAY* array = nullptr;
  if (v->vt & VT_ARRAY) array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (!array || SafeArrayGetDim(array) != 1) return false;
  // These defaults make the loop run zero times if the bounds cannot be read.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  // Old values survive a refusal above this point; a failure inside the loop leaves those read so
  // far.
  values->clear();
  for (LONG i = lo; i <= hi; ++i) {
    if (vt == VT_R8) {
      double d = 0;
      if (FAILED(SafeArrayGetElement(array, &i, &d))) return false;
      values->push_back(d);
    } else if (vt == VT_VARIANT) {
      VARIANT item;
      VariantInit(&item);
      if (FAILED(SafeArrayGetElement(array, &i, &item))) return false;
      double number = 0;
      const bool ok = NumberOf(item, &number);
      // The element is a copy owned here, so it is cleared before the result is tested.
      VariantClear(&item);
      if (!ok) return false;
      values->push_back(number);
    } else {
      return false;
    }
  }
  return true;
}

IHostModeler* HostModeler() {
  IHostApp* app = theApp.hostApp();
  IHostModeler* modeler = nullptr;
  if (!app || FAILED(app->QueryInterface(IID_IHostModeler, reinterpret_cast<void**>(&modeler)))) return nullptr;
  return modeler;
}

HRESULT RestoreHostBody(IHostModeler* modeler, IStream* stream, IHostModelerBody** body) {
  if (!stream || !body) return E_POINTER;
  *body = nullptr;
  uint8_t follows = 0;
  ULONG done = 0;
  const HRESULT hr = stream->Read(&follows, 1, &done);
  // A read at the end of a stream can succeed with no bytes, hence the check on the count too.
  if (FAILED(hr) || done != 1) return FAILED(hr) ? hr : E_FAIL;
  if (!follows) return S_OK;
  // The modeler is needed only when a body follows, so an empty record restores without one.
  if (!modeler) return E_FAIL;
  return modeler->RestoreBody(stream, body);
}

HRESULT SaveHostBody(IHostModeler* modeler, IStream* stream, IHostModelerBody* body) {
  if (!stream) return E_POINTER;
  // Checked before writing, so that no flag announces a body that cannot be saved.
  if (body && !modeler) return E_FAIL;
  const uint8_t follows = body ? 1 : 0;
  ULONG done = 0;
  const HRESULT hr = stream->Write(&follows, 1, &done);
  if (FAILED(hr) || done != 1) return FAILED(hr) ? hr : E_FAIL;
  stream->Commit(0);
  return body ? modeler->SaveBody(body, stream) : S_OK;
}

HRESULT CallHostInterfaceSlot54(IHostModelerFace* face, double x, double y, double z, double result[5]) {
  if (!face || !result) return E_POINTER;
  return face->GetClosestPoint(x, y, z, result);
}

int32_t BuildFaceFrame(IHostModelerFace* face, double frame[16], int32_t option, double scale,
                       const double* axis) {
  if (!face || !frame) return 0;
  double origin[3], x[3], z[3], y[3];
  // This must succeed even when `option` or `axis` replaces the origin or x afterwards.
  if (!MiddleOfFace(face, origin, x) || FAILED(face->GetNormal(z)) || Normalize(z) == 0.0) return 0;
  // Only the origin moves; the axes are not taken again at the new point. The box holds its two
  // corners as elements 0 to 2 and 3 to 5.
  if (option) {
    double box[6], nearest[5];
    if (FAILED(face->GetFaceBox(box))) return 0;
    if (FAILED(face->GetClosestPoint((box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2, nearest)))
      return 0;
    for (int i = 0; i < 3; ++i) origin[i] = nearest[i];
  }
  if (axis)
    for (int i = 0; i < 3; ++i) x[i] = axis[i];
  // Takes out the part of x along z, which relies on z having unit length: x = (1, 0, 1) with z =
  // (0, 0, 1) gives along = 1 and leaves (1, 0, 0). An axis lying exactly along z leaves nothing,
  // and the next check returns 0 with the frame untouched.
  const double along = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
  for (int i = 0; i < 3; ++i) x[i] -= along * z[i];
  if (Normalize(x) == 0.0) return 0;
  // Both inputs are perpendicular unit vectors, so y needs no normalising. The order z, x makes
  // the frame right-handed: (0, 0, 1) and (1, 0, 0) give (0, 1, 0).
  Cross(z, x, y);
  const double* columns[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    // Column c starts at 4 * c; with scale 2, y fills elements 4 to 6 at length 2. The origin
    // below is not scaled.
    for (int r = 0; r < 3; ++r) frame[4 * c + r] = columns[c][r] * scale;
    frame[4 * c + 3] = 0.0;
  }
  for (int r = 0; r < 3; ++r) frame[12 + r] = origin[r];
  frame[15] = 1.0;
  return 1;
}

std::vector<IUnknown*> VariantObjects(const VARIANT& v) {
  std::vector<IUnknown*> out;
  if (!(V_VT(&v) & VT_ARRAY) || !V_ARRAY(&v)) return out;
  // Masks off the array flag to leave the element type.
  const VARTYPE element = V_VT(&v) & VT_TYPEMASK;
  if (element != VT_UNKNOWN && element != VT_DISPATCH) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lo);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    IUnknown* object = nullptr;
    // Getting an element adds a reference, which passes to the caller with the pointer.
    if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&v), &i, &object)) && object) out.push_back(object);
  }
  return out;
}

std::vector<std::wstring> VariantTexts(const VARIANT& v) {
  std::vector<std::wstring> out;
  if (V_VT(&v) != (VT_ARRAY | VT_BSTR) || !V_ARRAY(&v)) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lo);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    BSTR text = nullptr;
    // The text is a copy, freed on each pass. Unlike a null object above, a null text still gets
    // an entry, so positions match the array.
    if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&v), &i, &text))) out.push_back(qv::bstr_to_wstring(text));
    SysFreeString(text);
  }
  return out;
}

}  // namespace postgeom
