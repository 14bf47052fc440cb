// Evaluations of flow parameters at points (fpar, Evaluate_fpar), the
// boundary-layer quantities of the wall face at a point (Evaluate_BL) and
// the choice of the current parameter (SetCurPar, SetCurPar2), which the
// visualization-parameter set keeps. Values are in the catalogue's SI
// units.
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"

namespace {

constexpr const char* kSource = "source/viewer/w_setfwp";
// The real-wall record values that Evaluate_BL reads: r[0] .. r[12].
constexpr int32_t kWallRecordValues = 13;

bool finite_point(const double* p) {
  return p != nullptr && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The scalar of a parameter at a cv: a vector gives its magnitude.
double parameter_at(const SPointParameter& param, CV* cv, const double* point, const double* extra) {
  double v[3] = {0.0, 0.0, 0.0};
  if (!evaluate_parameter(param, cv->brick, cv, point, extra, v)) return 0.0;
  return param.vector ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[0];
}

// The real-wall record of a wall face, or null when the face has none.
const double* wall_record(const FACE_W* face) {
  if (Face_frw.fid_map == nullptr || face->fid < 0 || face->fid >= nFw_total) return nullptr;
  const int32_t i = Face_frw.fid_map[face->fid];
  const SFaceParams& f = FaceParams;
  if (i < 0 || i >= f.n_frw || f.p_frw == nullptr || f.frw_held < kWallRecordValues) return nullptr;
  return f.p_frw + int64_t{i} * f.frw_held;
}

// The fluid cv on a wall face.
CV* wall_cv(const FACE_W* face) {
  if (face->r_cv != nullptr && !face->r_cv->is_solid()) return face->r_cv;
  if (face->l_cv != nullptr && !face->l_cv->is_solid()) return face->l_cv;
  return nullptr;
}

// The temperature that the expansion coefficient of a wall cv is taken at.
double wall_temperature(CV* cv, const double* U) {
  const SUBDOMAIN* s = cv->subdomain;
  if (SubdomainSettings != nullptr && s->index >= 0 && s->index < Subdomains.n_fluid &&
      SubdomainSettings[s->index].I[i_slot::kSolidOnly] != 0)
    return 300.0;
  if (stored_int32(a_arr[a_slot::kCompressible]) != 0)
    return calc_T_comp(U[0], U[4], s->NC > 0 ? U + s->first_species : nullptr, real_air_block(U, s));
  return calc_T_cv(cv, U);
}

// The expansion coefficient and the wall temperature read the species
// table of a region with species, which a field loaded without its
// substances (a zooming run's field of another calculation) does not hold.
bool species_table_held(const SUBDOMAIN* s) {
  if (s->NC <= 0) return true;
  return FSubdomainSubst != nullptr && s->index >= 0 && FSubdomainSubst[s->index] != nullptr;
}

void fill_bl(const double* r, const FACE_W* face, CV* cv, double out[7]) {
  const double* U = cv->U;
  const SUBDOMAIN* s = cv->subdomain;
  std::vector<double> y(size_t(s->NC > 0 ? s->NC : 0));
  for (size_t j = 0; j < y.size(); ++j) y[j] = U[4] != 0.0 ? U[s->first_species + int32_t(j)] / U[4] : 0.0;
  const double beta = calc_betaT(cv, U[0], wall_temperature(cv, U), y.empty() ? nullptr : y.data());
  const double viscosity = s->slot_visc >= 0 ? U[s->slot_visc] : 0.0;
  const double a = gravity_along_dir(r + 6) + centrifugal_along_dir(face, r + 6);
  const double nu = U[4] != 0.0 ? viscosity / U[4] : 0.0;
  out[0] = r[9];
  out[1] = r[2];
  out[2] = r[2] != 0.0 ? r[3] / r[2] : 0.0;
  out[3] = 1.0;
  out[4] = r[4];
  // A cv without viscosity gives no ratio rather than a division by zero.
  out[5] = viscosity != 0.0 ? r[12] * r[0] * r[9] / viscosity : 0.0;
  out[6] = nu != 0.0 ? a * r[1] * beta * r[9] * r[9] * r[9] / (nu * nu) : 0.0;
}

}  // namespace

QV_EXPORT double fpar(const double* U, const double* point, int32_t id) {
  try {
    SPointParameter param;
    if (!find_set_parameter(id, false, &param)) return 0.0;
    CV* cv = finite_point(point) ? find_cv_by_point(point, nullptr, nullptr) : nullptr;
    if (cv == nullptr) {
      slv_printf("Error in fpar() %s(%d)\n", kSource, 43);
      return 0.0;
    }
    return parameter_at(param, cv, point, U);
  } catch (...) {
    slv_printf("Error in fpar() %s(%d)\n", kSource, 43);
    return 0.0;
  }
}

QV_EXPORT double Evaluate_fpar(const double* U, const double* point, const CV* given, int32_t id) {
  try {
    SPointParameter param;
    if (!find_set_parameter(id, false, &param)) return 0.0;
    CV* cv = const_cast<CV*>(given);
    if (cv == nullptr && finite_point(point)) cv = find_cv_by_point(point, nullptr, nullptr);
    if (cv == nullptr) {
      slv_printf("Error in Evaluate_fpar() %s(%d)\n", kSource, 69);
      return 0.0;
    }
    const bool fits = (param.location == 1 && !cv->is_solid()) || (param.location == 2 && cv->is_solid());
    return fits ? parameter_at(param, cv, point, U) : 0.0;
  } catch (...) {
    slv_printf("Error in Evaluate_fpar() %s(%d)\n", kSource, 69);
    return 0.0;
  }
}

QV_EXPORT int32_t Evaluate_BL(const double* point, BL_PARAMS* out) {
  try {
    if (!finite_point(point) || out == nullptr) return 0;
    BRICK* brick = find_brick_by_point(point, nullptr);
    FACE_W* face = find_nearest_wall_face(brick, point, true, true);
    if (face == nullptr) return 0;
    const double* r = wall_record(face);
    CV* cv = wall_cv(face);
    if (r == nullptr || cv == nullptr || cv->U == nullptr || cv->subdomain == nullptr) return 0;
    if (!species_table_held(cv->subdomain)) return 0;
    fill_bl(r, face, cv, out->b);
    return 1;
  } catch (...) {
    slv_printf("Error in Evaluate_BL() %s(%d)\n", kSource, 137);
    return 0;
  }
}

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

