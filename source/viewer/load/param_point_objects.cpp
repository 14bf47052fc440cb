// The point objects behind IParamEvaluator and IParamInterpolator (see
// IParamPoint.h). An object keeps the cvs and the wall face around its
// point, found once by its factory; they point into the loaded field, so
// every answer first checks that the field is still the one they were
// found in.
#include <cmath>
#include <cstring>
#include <string_view>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "platform/com/comobj.h"
#include "platform/export.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/IParamPoint.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"

// Gives callers an object bound to one point that answers parameter values there by id. The
// exported functions go through make_point_object, which has SPointPlace::Locate do the search
// once and hands out the object only if a cv was found. Direct calls and IDispatch::Invoke both
// end in the object's Answer, which looks up the parameter, picks the cv, cell or face its
// location asks for, and evaluates or interpolates there. FieldGeneration is the shared state that
// ties an object to the field it was located in.
template <>
inline constexpr const IID& qv::InterfaceId<IParamEvaluator> = IID_IParamEvaluator;
template <>
inline constexpr const IID& qv::InterfaceId<IParamInterpolator> = IID_IParamInterpolator;

namespace {

// The dispatch identifier of the one method of either interface.
constexpr DISPID kMethodId = 1;
// Wall interpolation may be tried for cv parameters.
constexpr int32_t kWallInterpolation = 1;

// Where a point lies: its fluid and solid cv and the nearest wall face.
struct SPointPlace {
  // Both cvs may be set: one contains the point, the other lies across the nearest wall.
  CV* fluid = nullptr;
  CV* solid = nullptr;
  FACE_W* face = nullptr;
  double point[3] = {};
  uint32_t generation = 0;

  bool Locate(const double* p);
  // The generation is compared before anything is dereferenced, since the kept pointers mean
  // nothing once another field is loaded.
  bool Current() const { return generation == FieldGeneration.load() && (fluid != nullptr || solid != nullptr); }
  // The fluid cv's cell wins when both sides are known.
  BRICK* Cell() const { return fluid != nullptr ? fluid->brick : (solid != nullptr ? solid->brick : nullptr); }
};

bool SPointPlace::Locate(const double* p) {
  // Taken before the search, so a field change during it leaves the object stale rather than
  // marked current with old pointers.
  generation = FieldGeneration.load();
  if (p == nullptr) return false;
  // Works on a copy because fitting may move the point; later answers use the fitted position.
  std::memcpy(point, p, sizeof point);
  if (!fit_point_into_domain(point)) return false;
  CV* cv = find_cv_by_point(point, nullptr, nullptr);
  // The conditional picks which member is assigned, so the other stays null until the wall may
  // fill it.
  if (cv != nullptr) (cv->is_solid() ? solid : fluid) = cv;
  BRICK* cell = cv != nullptr ? cv->brick : find_brick_by_point(point, nullptr);
  FACE_W* wall = cv != nullptr ? get_cv_fw_type_a(cv) : nullptr;
  // The cv's own wall face is preferred; the search by cell also serves a point for which no cv
  // was found.
  if (wall == nullptr) wall = find_nearest_wall_face(cell, point, false, true);
  if (wall == nullptr) return fluid != nullptr || solid != nullptr;
  // The wall fills only a side still missing: r_cv is taken if fluid, l_cv if solid. A point
  // inside a fluid cv can thus answer solid parameters from the cv behind its wall.
  if (fluid == nullptr && wall->r_cv != nullptr && !wall->r_cv->is_solid()) fluid = wall->r_cv;
  if (solid == nullptr && wall->l_cv != nullptr && wall->l_cv->is_solid()) solid = wall->l_cv;
  face = wall;
  // Only the face is searched for again; the cvs taken from the first wall stay.
  if (fw_WType != nullptr && fw_WType[wall->fid] >= 0) face = find_nearest_wall_face(cell, point, true, true);
  return fluid != nullptr || solid != nullptr;
}

double magnitude(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// IDispatch of a dual interface with one method taking (id, out value,
// out done).
template <class I, class Self>
class CPointObject : public qv::ComObject<I> {
 public:
  // No type information is offered, so late-bound clients rely on GetIDsOfNames and Invoke.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_POINTER;
    // The comparison is exact, letter case included.
    const bool known = std::u16string_view(reinterpret_cast<const char16_t*>(names[0])) == Self::kMethodName;
    ids[0] = known ? kMethodId : DISPID_UNKNOWN;
    return known ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != kMethodId) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
    // IDispatch passes arguments last first: rgvarg[2] is the id, rgvarg[1] the value and
    // rgvarg[0] the done flag. Types must match exactly, as nothing is converted.
    const VARIANT& a = params->rgvarg[2];
    const VARIANT& v = params->rgvarg[1];
    const VARIANT& d = params->rgvarg[0];
    if (a.vt != VT_I4 || v.vt != (VT_BYREF | VT_R8) || d.vt != (VT_BYREF | VT_BOOL)) return DISP_E_TYPEMISMATCH;
    return static_cast<Self*>(this)->Answer(a.lVal, v.pdblVal, d.pboolVal);
  }

  // Filled by make_point_object before any caller sees the object.
  SPointPlace place;
};

class CParamEvaluatorObject : public CPointObject<IParamEvaluator, CParamEvaluatorObject> {
 public:
  static constexpr std::u16string_view kMethodName = u"Evaluate";
  HRESULT Evaluate(LONG id, double* value, VARIANT_BOOL* done) override { return Answer(id, value, done); }
  HRESULT Answer(LONG id, double* value, VARIANT_BOOL* done);
};

class CParamInterpolatorObject : public CPointObject<IParamInterpolator, CParamInterpolatorObject> {
 public:
  static constexpr std::u16string_view kMethodName = u"Interpolate";
  HRESULT Interpolate(LONG id, double* value, VARIANT_BOOL* done) override { return Answer(id, value, done); }
  HRESULT Answer(LONG id, double* value, VARIANT_BOOL* done);
};

// Having no value is not a failure: the call returns S_OK with done 0, and only a missing done
// pointer is an error.
HRESULT CParamEvaluatorObject::Answer(LONG id, double* value, VARIANT_BOOL* done) {
  if (done == nullptr) return E_POINTER;
  *done = 0;
  SPointParameter param;
  if (!place.Current() || !find_set_parameter(id, true, &param) || value == nullptr) return S_OK;
  *value = 0.0;
  CV* cv = nullptr;
  BRICK* cell = nullptr;
  FACE_W* face = nullptr;
  switch (param.location) {
    case 1: cv = place.fluid; break;
    case 2: cv = place.solid; break;
    case 3: cell = place.Cell(); break;
    case 5:
      // A face parameter needs both the face and its cell; without a face the cell stays null and
      // the check below ends the call.
      face = place.face;
      cell = face != nullptr ? face->get_brick() : nullptr;
      break;
    default: return S_OK;
  }
  if (cv == nullptr && cell == nullptr) return S_OK;
  double v[3] = {};
  // cv is non-null whenever cell is null, thanks to the check above, so cv->brick can be read.
  if (!evaluate_parameter(param, cell != nullptr ? cell : cv->brick, cv, place.point, nullptr, v, face)) return S_OK;
  *value = param.vector ? magnitude(v) : v[0];
  // A vector of zero length counts as no value, whereas a scalar 0 is reported as done. A vector
  // (3, 4, 0) gives 5.
  if (param.vector && *value == 0.0) return S_OK;
  *done = 1;
  return S_OK;
}

// Follows the evaluator's protocol, but value is written only on success.
HRESULT CParamInterpolatorObject::Answer(LONG id, double* value, VARIANT_BOOL* done) {
  if (done == nullptr) return E_POINTER;
  *done = 0;
  SPointParameter param;
  if (!place.Current() || !find_set_parameter(id, true, &param) || value == nullptr) return S_OK;
  CV* cv = nullptr;
  FACE_W* face = nullptr;
  int32_t options = 0;
  switch (param.location) {
    case 1: cv = place.fluid, options = kWallInterpolation; break;
    case 2: cv = place.solid, options = kWallInterpolation; break;
    // Unlike the evaluator, which passes just the cell here, interpolation starts from a cv, the
    // fluid one first.
    case 3: cv = place.fluid != nullptr ? place.fluid : place.solid; break;
    case 5: face = place.face; break;
    default: return S_OK;
  }
  BRICK* cell = cv != nullptr ? cv->brick : (face != nullptr ? face->get_brick() : nullptr);
  if (cell == nullptr) return S_OK;
  double out[3] = {};
  if (!interpolate_points_in_cell(cell, cv, face, place.point, 1, out, EVAL_PARAM, &param, 0, options)) return S_OK;
  *value = param.vector ? magnitude(out) : out[0];
  *done = 1;
  return S_OK;
}

template <class Object, class I>
int32_t make_point_object(const double* point, I** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  auto* object = new Object;
  // On failure this Release drops the only reference and destroys the object.
  if (!object->place.Locate(point)) {
    object->Release();
    return 0;
  }
  const HRESULT hr = object->QueryInterface(qv::InterfaceId<I>, reinterpret_cast<void**>(out));
  object->Release();  // the caller's reference is the only one left
  return SUCCEEDED(hr) && *out != nullptr ? 1 : 0;
}

}  // namespace

QV_EXPORT int32_t IGetParamEvaluator(const double* point, IParamEvaluator** out) {
  // Exceptions must not cross the exported boundary. A failed allocation also ends here, with the
  // caller's pointer already nulled.
  try {
    return make_point_object<CParamEvaluatorObject>(point, out);
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t IGetParamInterpolator(const double* point, IParamInterpolator** out) {
  try {
    return make_point_object<CParamInterpolatorObject>(point, out);
  } catch (...) {
    return 0;
  }
}
