/*
 * Wraps one host surface and turns the plain double buffers the host fills into VARIANT arrays for
 * automation clients. Methods check their output pointers first and then the held surface. The
 * fixed-size getters share the Array template, while Evaluate and EvaluateMany size their buffers
 * from the requested nu and nv. A failing host code goes straight back to the caller, except in
 * EvaluateMany, which records one code per pair and goes on.
 */
#include "post/tasks/CPostSurface.h"

#include <vector>

#include "post/tasks/HostGeometryCalls.h"

HRESULT CPostSurface::Create(IUnknown* object, REFIID iid, void** out) {
  if (!object || !out) return E_POINTER;
  *out = nullptr;
  CPostSurface* wrapper = new CPostObject<CPostSurface, IPostSurface>();
  // An object without a host surface still gets a wrapper: m_surface stays null and the evaluating
  // calls then answer kPostNoHostObject.
  object->QueryInterface(IID_IHostSurface, reinterpret_cast<void**>(&wrapper->m_surface));
  const HRESULT hr = wrapper->QueryInterface(iid, out);
  if (FAILED(hr)) {
    // The count is still 0 after the failed query, so it is raised to 1 first; Release then brings
    // it back to 0.
    wrapper->AddRef();
    wrapper->Release();  // nobody holds it: it goes
  }
  return hr;
}

CPostSurface::~CPostSurface() {
  if (m_second) m_second->Release();
  if (m_surface) m_surface->Release();
}

// N must be the number of doubles the host method writes. The call runs only after the surface
// check, so the lambdas may use m_surface directly. When the conversion succeeds, the host's own
// success code is returned, not a plain S_OK.
template <size_t N, class Call>
HRESULT CPostSurface::Array(VARIANT* values, Call&& call) {
  if (!values) return E_POINTER;
  if (!m_surface) return kPostNoHostObject;
  double buffer[N] = {};
  const HRESULT hr = call(buffer);
  if (FAILED(hr)) return hr;
  const HRESULT put = postgeom::DoublesToVariant(buffer, N, values);
  return FAILED(put) ? put : hr;
}

HRESULT CPostSurface::GetEntity(IDispatch** entity) {
  if (!entity) return E_POINTER;
  *entity = nullptr;
  // A missing surface is no error here: the caller gets S_OK and a null entity.
  if (!m_surface) return S_OK;
  return m_surface->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(entity));
}

HRESULT CPostSurface::Evaluate(double u, double v, LONG nu, LONG nv, VARIANT* values) {
  if (!values) return E_POINTER;
  if (!m_surface) return kPostNoHostObject;
  if (nu < 0 || nv < 0) return E_INVALIDARG;
  // The buffer has (nu + 1) * (nv + 1) + 1 triples: nu = nv = 1 gives 5 triples, 15 doubles, and
  // nu = nv = 0 gives 6 doubles.
  std::vector<double> buffer(static_cast<size_t>(((nu + 1) * (nv + 1) + 1) * 3));
  const HRESULT hr = m_surface->Evaluate(u, v, nu, nv, buffer.data());
  if (FAILED(hr)) return hr;
  const HRESULT put = postgeom::DoubleArrayToVariant(buffer, values);
  return FAILED(put) ? put : hr;
}

HRESULT CPostSurface::GetParameters(double x, double y, double z, double* a, double* b) {
  if (!a || !b) return E_POINTER;
  if (!m_surface) return kPostNoHostObject;
  return m_surface->GetParameters(x, y, z, a, b);
}

HRESULT CPostSurface::GetSurfaceArray5(double x, double y, double z, VARIANT* values) {
  return Array<5>(values, [&](double* out) { return m_surface->GetClosestPoint(x, y, z, out); });
}

HRESULT CPostSurface::GetSurfaceLong15(LONG* kind) {
  if (!kind) return E_POINTER;
  if (!m_surface) return kPostNoHostObject;
  return m_surface->GetKind(kind);
}

HRESULT CPostSurface::GetSurfaceArray11(VARIANT* values) {
  return Array<11>(values, [&](double* out) { return m_surface->GetTorusParams(out); });
}

HRESULT CPostSurface::GetSurfaceArray6(VARIANT* values) {
  return Array<6>(values, [&](double* out) { return m_surface->GetPlaneParams(out); });
}

HRESULT CPostSurface::GetSurfaceArray7(VARIANT* values) {
  return Array<7>(values, [&](double* out) { return m_surface->GetCylinderParams(out); });
}

HRESULT CPostSurface::GetSurfaceArray8(VARIANT* values) {
  return Array<8>(values, [&](double* out) { return m_surface->GetConeParams(out); });
}

HRESULT CPostSurface::GetSurfaceArray4(VARIANT* values) {
  return Array<4>(values, [&](double* out) { return m_surface->GetSphereParams(out); });
}

HRESULT CPostSurface::GetPointArray11(double x, double y, double z, VARIANT* values) {
  return Array<11>(values, [&](double* out) { return m_surface->GetCurvature(x, y, z, out); });
}

// A failed evaluation keeps its place in the points (zeros), so that the
// points of every pair stay where the codes say.
HRESULT CPostSurface::EvaluateMany(VARIANT uv, LONG nu, LONG nv, VARIANT* points, VARIANT* codes) {
  if (!points || !codes) return E_POINTER;
  if (!m_surface) return kPostNoHostObject;
  if (nu < 0 || nv < 0) return E_INVALIDARG;
  std::vector<double> pairs;
  if (!postgeom::VariantToDoubles(uv, &pairs)) return E_INVALIDARG;
  const size_t each = static_cast<size_t>(((nu + 1) * (nv + 1) + 1) * 3);
  std::vector<double> all;
  std::vector<int32_t> results;
  std::vector<double> buffer(each);
  // An odd last value has no partner and is ignored: five values make two pairs.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    // The buffer is reused, so without this a failed pair would repeat the values of the pair
    // before it.
    std::fill(buffer.begin(), buffer.end(), 0.0);
    results.push_back(m_surface->Evaluate(pairs[i], pairs[i + 1], nu, nv, buffer.data()));
    all.insert(all.end(), buffer.begin(), buffer.end());
  }
  const HRESULT put = postgeom::DoubleArrayToVariant(all, points);
  if (FAILED(put)) return put;
  return postgeom::LongArrayToVariant(results, codes);
}

HRESULT CPostSurface::Reserved19(VARIANT, VARIANT) {
  return S_OK;
}
