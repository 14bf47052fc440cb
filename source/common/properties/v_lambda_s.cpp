// Solid thermal conductivity. See v_lambda_s.h.
#include "common/properties/v_lambda_s.h"

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/properties/v_frame_utils.h"

namespace {

const char kSource[] = "source/common.src/v_lambda_s";
anisotropic_prop_fn g_source = nullptr;

// A cell's components before compaction: the three conductivities in
// material order with their directions.
struct SComponents {
  double lambda[3] = {0.0, 0.0, 0.0};
  double dirs[3][3] = {};
  int32_t count = 1;
  int32_t anisotropic = 0;
};

void copy3(double to[3], const double from[3]) { std::memcpy(to, from, 3 * sizeof(double)); }

// Reads the directions of kind `kind` at the cell's position; false when
// the cell is not in the body's map or its position is outside the array.
bool cell_directions(const SAnisotropicSolidProp* prop, const CV* cv, int32_t kind, SComponents* c) {
  const auto it = prop->m_mapCVsDirspos.find(cv->id);
  const int32_t per = (kind == 3 || kind == 4) ? 6 : 3;
  const int64_t at = it != prop->m_mapCVsDirspos.end() ? int64_t{it->second.values[4]} * per : -1;
  if (at < 0 || at + per > static_cast<int64_t>(prop->directions.size())) {
    subst_log("Error %s(%d): pProp->m_mapCVsDirspos.find failed cv->cvid = %d\n", kSource, 121, cv->id);
    return false;
  }
  const double* d = prop->directions.data() + at;
  if (kind < 1 || kind > 4) return true;
  copy3(c->dirs[0], d);
  if (kind == 1) return true;
  if (kind >= 3) copy3(c->dirs[1], d + 3);
  make_orthonormal_basis(c->dirs[0], c->dirs[1], c->dirs[2], kind == 2 ? 1 : 0);
  return true;
}

// The cell's components; false after a logged failure of the project data.
bool cv_components(const CV* cv, SComponents* c) {
  const int32_t m = cv != nullptr ? cv->get_solid_material() : -1;
  if (m < 0 || m >= nSSubst || SSubst == nullptr) return true;
  const SOLID_SUBST& s = SSubst[m];
  const double T = cv->U != nullptr ? cv->U[0] : 0.0;
  c->lambda[0] = interp_table(s.n_ltf, s.t_arr_ltf, s.ltf_arr, s.ltf0, T);
  if (s.anisotropy > 1) {
    c->count = 3;
    c->lambda[1] = interp_table(s.n_ltf2, s.t_arr_ltf2, s.ltf_arr2, s.ltf0_2, T);
    c->lambda[2] = s.anisotropy > 2 ? interp_table(s.n_ltf3, s.t_arr_ltf3, s.ltf_arr3, s.ltf0_3, T)
                                    : c->lambda[1];
  }
  if (s.anisotropy == 0) return true;
  const SAnisotropicSolidProp* prop = g_source != nullptr ? g_source(cv) : nullptr;
  if (prop == nullptr) {
    subst_log("Error %s(%d): pProjectData->GetAnisotropicSolidMaterialsProp failed cv->cvid = %d\n",
              kSource, 110, cv->id);
    return false;
  }
  c->anisotropic = 1;
  if (prop->perCellDirections) return cell_directions(prop, cv, s.anisotropy, c);
  for (int32_t i = 0; i < c->count; ++i) copy3(c->dirs[i], prop->bodyDirections[i]);
  return true;
}

// Writes the non-zero components first; the result of the cell function.
int32_t compact(const SComponents& c, double lambda[3], int32_t* count, double (*dirs)[3]) {
  int32_t n = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    if (c.lambda[i] == 0.0) continue;
    lambda[n] = c.lambda[i];
    if (dirs != nullptr) copy3(dirs[n], c.dirs[i]);
    ++n;
  }
  if (n == 0) {
    lambda[0] = 0.0;
    *count = 1;
    return 0;
  }
  *count = n;
  return c.anisotropic;
}

}  // namespace

void set_anisotropic_solid_source(anisotropic_prop_fn source) { g_source = source; }

int32_t calc_cv_lambda_s(const CV* cv, double lambda[3], int32_t* count, double (*dirs)[3]) {
  SComponents c;
  if (!cv_components(cv, &c)) return 0;
  return compact(c, lambda, count, dirs);
}

// The two cells are combined component by component before compaction, so
// that a component that is zero in one cell cannot shift the other's.
int32_t calc_face_lambda_s(const FACE_W* face, double lambda[3], int32_t* count, double (*dirs)[3]) {
  SComponents a, b;
  if (!cv_components(face->l_cv, &a) || !cv_components(face->r_cv, &b)) return 0;
  const double d0 = face->get_dist_cv0();
  const double d1 = face->get_dist_cv1();
  SComponents f = a;
  f.count = b.count;
  for (int32_t i = 0; i < 3; ++i) {
    const bool both = a.lambda[i] != 0.0 && b.lambda[i] != 0.0;
    f.lambda[i] = both ? (d0 + d1) / (d0 / a.lambda[i] + d1 / b.lambda[i]) : 0.0;
  }
  compact(f, lambda, count, dirs);
  return a.anisotropic;
}

int32_t calc_side_lambda_s(const FACE_W* face, int32_t side, double lambda[3], int32_t* count,
                           double (*dirs)[3]) {
  if (side != 0 && side != 1) return 0;
  return calc_cv_lambda_s(side == 0 ? face->l_cv : face->r_cv, lambda, count, dirs);
}
