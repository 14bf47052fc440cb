// The automation members of the particle classes (IPostParticle.h).
#include <cstring>
#include <limits>

#include "platform/com/out_params.h"
#include "platform/com/safearray.h"
#include "post/tasks/CXYData.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostFace.h"
#include "post/tasks/particleclasses.h"
#include "post/tasks/particleclasses_study.h"

namespace {

using qv::Give;
using qv::GiveText;

HRESULT GiveTriple(double* x, double* y, double* z, const double (&values)[3]) {
  if (x == nullptr || y == nullptr || z == nullptr) return E_POINTER;
  *x = values[0];
  *y = values[1];
  *z = values[2];
  return S_OK;
}

// The parameter ids are 16-bit: a wider number is no id of the map.
CXYData* FindParameter(const CParameterMap& map, LONG id) {
  if (id < std::numeric_limits<int16_t>::min() || id > std::numeric_limits<int16_t>::max()) return nullptr;
  return map.Lookup(static_cast<int16_t>(id));
}

HRESULT GetParameterOf(const CParameterMap& map, LONG id, IXYData** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CXYData* data = FindParameter(map, id);
  if (data == nullptr) return E_INVALIDARG;
  return data->QueryInterface(IID_IXYData, reinterpret_cast<void**>(out));
}

// The given series is read field by field, so it must be one of this
// module's CXYData objects carrying the same id.
HRESULT PutParameterOf(CParameterMap& map, LONG id, IXYData* data) {
  if (data == nullptr) return E_POINTER;
  CXYData* held = FindParameter(map, id);
  const CXYData* given = dynamic_cast<const CXYData*>(data);
  if (held == nullptr || given == nullptr || given->paramId != id) return E_INVALIDARG;
  if (held != given && held->Differs(*given)) *held = *given;
  return S_OK;
}

// An array of `count` elements of kind `vt` copied from `data`.
HRESULT GiveArray(VARIANT* out, VARTYPE vt, const void* data, ULONG count, size_t elementSize) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  if (array == nullptr) return E_OUTOFMEMORY;
  void* to = nullptr;
  if (FAILED(SafeArrayAccessData(array, &to))) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  std::memcpy(to, data, count * elementSize);
  SafeArrayUnaccessData(array);
  VariantClear(out);
  out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  out->parray = array;
  return S_OK;
}

// The object behind a target of CopyTo: a new one (with the one reference
// the caller will hold) when *target is null, else the one behind it with
// the reference that the final query gives back taken away.
template <class T, class I>
HRESULT CopyInto(const T& source, I** target) {
  if (target == nullptr) return E_POINTER;
  T* object = nullptr;
  if (*target == nullptr) {
    object = T::CreateObject();
    if (object == nullptr) return E_OUTOFMEMORY;
  } else {
    object = dynamic_cast<T*>(*target);
    if (object == nullptr) return E_INVALIDARG;
  }
  *object = source;
  I* answer = nullptr;
  const HRESULT hr = object->GetMainUnknown()->QueryInterface(qv::InterfaceId<I>, reinterpret_cast<void**>(&answer));
  object->Release();
  *target = answer;
  return hr;
}

}  // namespace

// ---------------------------------------------------------------------------
// IPostParticleStartPoint

HRESULT CParticleStartPoint::get_Injection(IPostParticleInjection** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_pInjection == nullptr) return S_OK;
  return m_pInjection->GetMainUnknown()->QueryInterface(IID_IPostParticleInjection, reinterpret_cast<void**>(out));
}

HRESULT CParticleStartPoint::GetPosition(double* x, double* y, double* z) { return GiveTriple(x, y, z, m_Position); }

HRESULT CParticleStartPoint::SetPosition(double x, double y, double z) {
  m_Position[0] = x;
  m_Position[1] = y;
  m_Position[2] = z;
  return S_OK;
}

HRESULT CParticleStartPoint::GetVelocity(double* x, double* y, double* z) { return GiveTriple(x, y, z, m_Velocity); }

HRESULT CParticleStartPoint::SetVelocity(double x, double y, double z) {
  m_Velocity[0] = x;
  m_Velocity[1] = y;
  m_Velocity[2] = z;
  return S_OK;
}

#define QV_START_POINT_VALUE(Name, Type, Field)                                          \
  HRESULT CParticleStartPoint::get_##Name(Type* out) { return Give(out, static_cast<Type>(Field)); } \
  HRESULT CParticleStartPoint::put_##Name(Type value) {                                  \
    Field = value;                                                                         \
    return S_OK;                                                                           \
  }
QV_START_POINT_VALUE(Temperature, double, m_dTemperature)
QV_START_POINT_VALUE(Diameter, double, m_dDiameter)
QV_START_POINT_VALUE(TemperatureValue, double, m_dTemperatureValue)
QV_START_POINT_VALUE(VelocityValue, double, m_dVelocityValue)
QV_START_POINT_VALUE(VelocityMode, LONG, m_nVelocityMode)
QV_START_POINT_VALUE(TemperatureMode, LONG, m_nTemperatureMode)
QV_START_POINT_VALUE(MassFlowRate, double, m_dMassFlowRate)
#undef QV_START_POINT_VALUE

HRESULT CParticleStartPoint::get_Name(BSTR* out) { return GiveText(out, Name()); }

// ---------------------------------------------------------------------------
// IPostParticleInjection

HRESULT CParticleInjection::get_Study(IPostParticleStudy** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return QueryStudyInterface(m_pStudy, out);
}

HRESULT CParticleInjection::get_Count(LONG* out) { return Give(out, static_cast<LONG>(m_StartPoints.size())); }

HRESULT CParticleInjection::get_Item(LONG index, IPostParticleStartPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index < 0 || index >= static_cast<LONG>(m_StartPoints.size())) return E_INVALIDARG;
  return GetStartPoint(index)->QueryInterface(IID_IPostParticleStartPoint, reinterpret_cast<void**>(out));
}

HRESULT CParticleInjection::get_UserValue(LONG* out) { return Give(out, static_cast<LONG>(m_nUserValue)); }

HRESULT CParticleInjection::put_UserValue(LONG value) {
  m_nUserValue = value;
  return S_OK;
}

HRESULT CParticleInjection::get_Parameter(LONG id, IXYData** out) { return GetParameterOf(m_Parameters, id, out); }

HRESULT CParticleInjection::put_Parameter(LONG id, IXYData* data) { return PutParameterOf(m_Parameters, id, data); }

HRESULT CParticleInjection::CopyTo(IPostParticleInjection** target) { return CopyInto(*this, target); }

HRESULT CParticleInjection::get_MaterialName(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return m_strMaterialName.empty() ? S_OK : GiveText(out, m_strMaterialName);
}

// The property is the low 16 bits of the 32-bit field; the high bits stay.
HRESULT CParticleInjection::get_UserFlag(VARIANT_BOOL* out) {
  return Give(out, static_cast<VARIANT_BOOL>(static_cast<uint32_t>(m_bUserFlag) & 0xFFFFu));
}

HRESULT CParticleInjection::put_UserFlag(VARIANT_BOOL value) {
  const uint32_t high = static_cast<uint32_t>(m_bUserFlag) & 0xFFFF0000u;
  m_bUserFlag = static_cast<int32_t>(high | static_cast<uint16_t>(value));
  return S_OK;
}

#define QV_INJECTION_VALUE(Name, Type, Field)                                            \
  HRESULT CParticleInjection::get_##Name(Type* out) { return Give(out, static_cast<Type>(Field)); } \
  HRESULT CParticleInjection::put_##Name(Type value) {                                   \
    Field = value;                                                                         \
    return S_OK;                                                                           \
  }
QV_INJECTION_VALUE(VelocityMode, LONG, m_nVelocityMode)
QV_INJECTION_VALUE(TemperatureMode, LONG, m_nTemperatureMode)
QV_INJECTION_VALUE(SizeValue, double, m_dSizeValue)
QV_INJECTION_VALUE(Switch1, LONG, m_nSwitch1)
QV_INJECTION_VALUE(Switch2, LONG, m_nSwitch2)
#undef QV_INJECTION_VALUE

HRESULT CParticleInjection::get_StyleIndex(LONG* out) { return Give(out, static_cast<LONG>(m_nStyleIndex)); }

HRESULT CParticleInjection::put_StyleIndex(LONG value) {
  if (value < 0 || value > 3) return E_INVALIDARG;
  m_nStyleIndex = value;
  return S_OK;
}

HRESULT CParticleInjection::get_Color(LONG* out) { return Give(out, static_cast<LONG>(m_crColor)); }

HRESULT CParticleInjection::put_Color(LONG value) {
  m_crColor = static_cast<uint32_t>(value);
  return S_OK;
}

HRESULT CParticleInjection::ExportResultsToSpreadsheet() { return ExportResults() == 0 ? S_OK : S_FALSE; }

HRESULT CParticleInjection::SelectTrajectoryEntities() {
  return SelectTrajectoryEntitiesInModel() == 0 ? S_OK : S_FALSE;
}

HRESULT CParticleInjection::ExportTrajectories(BSTR path) {
  return ExportTrajectoriesTo(qv::bstr_to_wstring(path)) == 0 ? S_OK : S_FALSE;
}

HRESULT CParticleInjection::get_FilePath(BSTR* out) { return GiveText(out, m_strFilePath); }

HRESULT CParticleInjection::put_FilePath(BSTR path) {
  m_strFilePath = qv::bstr_to_wstring(path);
  return S_OK;
}

// ---------------------------------------------------------------------------
// IPostParticleWallCondition

HRESULT CParticleWallCondition::get_Study(IPostParticleStudy** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return QueryStudyInterface(m_pStudy, out);
}

HRESULT CParticleWallCondition::get_Type(LONG* out) { return Give(out, static_cast<LONG>(m_nType)); }

HRESULT CParticleWallCondition::put_Type(LONG value) {
  m_nType = value;
  return S_OK;
}

HRESULT CParticleWallCondition::get_Parameter(LONG id, IXYData** out) {
  return GetParameterOf(m_Parameters, id, out);
}

HRESULT CParticleWallCondition::put_Parameter(LONG id, IXYData* data) {
  return PutParameterOf(m_Parameters, id, data);
}

HRESULT CParticleWallCondition::CopyTo(IPostParticleWallCondition** target) { return CopyInto(*this, target); }

HRESULT CParticleWallCondition::get_IsDefault(VARIANT_BOOL* out) {
  return Give(out, static_cast<VARIANT_BOOL>(IsDefault() ? 1 : 0));
}

// ---------------------------------------------------------------------------
// IPostParticleFace

HRESULT CParticleFace::get_Face(IPostFace** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_pFace == nullptr) return S_OK;
  return m_pFace->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(out));
}

HRESULT CParticleFace::get_Id(LONG* out) { return Give(out, static_cast<LONG>(m_nId)); }

HRESULT CParticleFace::GetIndices(VARIANT* indices, LONG* count) {
  if (indices == nullptr || count == nullptr) return E_POINTER;
  *count = m_nIndexCount;
  if (m_nIndexCount <= 0 || m_pIndices == nullptr) return S_OK;
  return GiveArray(indices, VT_I4, m_pIndices, static_cast<ULONG>(m_nIndexCount), sizeof(int32_t));
}

HRESULT CParticleFace::get_Body(IPostBody** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_pBody == nullptr) return S_OK;
  return m_pBody->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(out));
}

HRESULT CParticleFace::GetTriangles(VARIANT* first, VARIANT* second, LONG* count) {
  if (first == nullptr || second == nullptr) return E_POINTER;
  if (count != nullptr) *count = m_nTriangleCount;
  if (m_nTriangleCount <= 0) return S_OK;
  const size_t floats = static_cast<size_t>(m_nTriangleCount) * 9;
  if (m_FirstTriangles.size() < floats || m_SecondTriangles.size() < floats) return E_UNEXPECTED;
  const HRESULT hr = GiveArray(first, VT_R4, m_FirstTriangles.data(), static_cast<ULONG>(floats), sizeof(float));
  if (FAILED(hr)) return hr;
  return GiveArray(second, VT_R4, m_SecondTriangles.data(), static_cast<ULONG>(floats), sizeof(float));
}
