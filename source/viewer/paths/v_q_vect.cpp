// Heat-flux vectors of the solid control volumes (see v_q_vect.h).
#include "viewer/paths/v_q_vect.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/properties/v_lambda_s.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"

namespace {

constexpr const char* kSource = "source/viewer/v_q_vect";
constexpr int kSolidTemperatureSlot = 0;  // a solid volume's temperature in its stored values

void zero3(double v[3]) { v[0] = v[1] = v[2] = 0.0; }

// A volume's conductivity components as `calc_cv_lambda_s` gives them,
// without their directions (only an anisotropic face's first volume needs
// those, and it takes them afresh).
struct SCellLambda {
  double lambda[3] = {0.0, 0.0, 0.0};
  int32_t count = 0;
  int32_t anisotropic = 0;
};

SCellLambda cell_lambda(const CV* cv, double (*dirs)[3] = nullptr) {
  SCellLambda c;
  c.anisotropic = calc_cv_lambda_s(cv, c.lambda, &c.count, dirs);
  return c;
}

// The components of the solid volumes by id, each worked out once per pass:
// every a-face reads both its volumes, so without it a volume's
// conductivity (a table lookup at its temperature) is taken once per face.
class CLambdaCache {
 public:
  explicit CLambdaCache(int32_t ids) : cells_(static_cast<size_t>(ids)), known_(static_cast<size_t>(ids), 0) {}

  SCellLambda of(const CV* cv) {
    if (cv == nullptr || !cv->is_solid() || cv->id < 0 || static_cast<size_t>(cv->id) >= cells_.size())
      return cell_lambda(cv);
    const auto at = static_cast<size_t>(cv->id);
    if (known_[at] == 0) {
      cells_[at] = cell_lambda(cv);
      known_[at] = 1;
    }
    return cells_[at];
  }

 private:
  std::vector<SCellLambda> cells_;
  std::vector<uint8_t> known_;
};

SCellLambda lambda_of(const CV* cv, CLambdaCache* cache) { return cache != nullptr ? cache->of(cv) : cell_lambda(cv); }

// The conductivity of an a-face along its axis, from its two volumes
// combined by their centre distances; 0 when either conducts nothing.
double aface_conductivity(const FACE_A* f, int axis, CLambdaCache* cache) {
  const SCellLambda c0 = lambda_of(f->cv0, cache), c1 = lambda_of(f->cv1, cache);
  const double d0 = f->get_dist_cv0(), d1 = f->get_dist_cv1();
  auto combined = [&](int j) {
    return c0.lambda[j] != 0.0 && c1.lambda[j] != 0.0 ? (d0 + d1) / (d1 / c1.lambda[j] + d0 / c0.lambda[j]) : 0.0;
  };
  if (!c0.anisotropic) return combined(0);
  double dirs[3][3] = {};
  cell_lambda(f->cv0, dirs);
  double sum = 0.0;
  for (int j = 0; j < c0.count && j < c1.count; ++j) sum += combined(j) * dirs[j][axis];
  return sum;
}

// A checked entry of a face-flux array: `map` by face id, then stride x
// entry + side within the array's count.
bool face_flux(const int32_t* map, const double* values, int32_t count, int32_t stride, const FACE_W* w,
               int32_t side, double* q) {
  if (map == nullptr || values == nullptr || w->fid < 0 || w->fid >= nFw_total) return false;
  const int32_t entry = map[w->fid];
  if (entry < 0) return false;
  const int64_t at = int64_t{stride} * entry + side;
  if (at >= count) return false;
  *q = values[at];
  return true;
}

// The solver's flux of a wall face seen from `cv`; false for faces
// without an entry.
bool wall_flux(const FACE_W* w, const CV* cv, double* q) {
  if (w->is_type_b_two_cv()) {
    if (Face_ss.fid_map == nullptr || Face_ss.count <= 0) return false;
    const int32_t stride = FlowU_ss_layout == 2 ? 2 : 1;
    const int32_t side = stride == 2 && cv != w->l_cv ? 1 : 0;
    return face_flux(Face_ss.fid_map, FlowU_ss, FlowU_count[FLOWU_SS], stride, w, side, q);
  }
  if (!w->is_solid_bound() || Face_srw.count <= 0) return false;
  const int32_t count = FlowU_count[FLOWU_SRW];
  const int32_t stride = count == 2 * Face_srw.count ? 2 : 1;
  return face_flux(Face_srw.fid_map, FlowU_srw, count, stride, w, 0, q);
}

// Adds the a-faces' heat flows and areas per axis; false as soon as a face
// conducts nothing (the sums are then partial).
bool add_aface_flows(const CV* cv, double out[3], double area[3], CLambdaCache* cache) {
  for (int side = 0; side < 6; ++side) {
    const int axis = side / 2;
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* f = cv->fa[k];
      if (f == nullptr || f->cv0 == nullptr || f->cv1 == nullptr || f->cv0->U == nullptr || f->cv1->U == nullptr)
        continue;
      const double L = f->get_cv_distance();
      if (L == 0.0) continue;  // coincident centres carry no gradient
      const double lambda = aface_conductivity(f, axis, cache);
      if (lambda == 0.0) return false;
      const double A = f->get_area();
      out[axis] += A * lambda * (f->cv0->U[kSolidTemperatureSlot] - f->cv1->U[kSolidTemperatureSlot]) / L;
      area[axis] += A;
    }
  }
  return true;
}

int32_t volume_heat_flux(const CV* cv, double out[3], CLambdaCache* cache) {
  zero3(out);
  if (cv == nullptr || !cv->is_solid()) return 0;
  double area[3] = {0.0, 0.0, 0.0};
  if (cv->fa != nullptr && !add_aface_flows(cv, out, area, cache)) {
    // A partial sum would stand for the whole volume: the volume gets none.
    zero3(out);
    return 0;
  }
  for (int i = 0; cv->fw != nullptr && i < cv->n_fw; ++i) {
    const FACE_W* w = cv->fw[i];
    double q = 0.0;
    if (w == nullptr || !wall_flux(w, cv, &q)) continue;
    for (int a = 0; a < 3; ++a) {
      out[a] += std::fabs(w->normal[a]) * w->normal[a] * w->area * q;
      area[a] += std::fabs(w->normal[a] * w->area);
    }
  }
  if (std::fabs(area[0]) + std::fabs(area[1]) + std::fabs(area[2]) == 0.0) {
    zero3(out);
    return 0;
  }
  for (int a = 0; a < 3; ++a)
    if (out[a] != 0.0 && area[a] != 0.0) out[a] /= area[a];
  return 1;
}

}  // namespace

int32_t CvHeatFlux(const CV* cv, double out[3]) { return volume_heat_flux(cv, out, nullptr); }

int32_t heat_flux_volume_count() {
  int32_t n = 0;
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; CV_arr != nullptr && i < total; ++i) {
    const CV* cv = CV_arr[i];
    if (cv != nullptr && cv->is_solid() && cv->id >= n) n = cv->id + 1;
  }
  return n;
}

void ControlVolumeHeatFlux() {
  const int32_t n = heat_flux_volume_count();
  if (n <= 0) return;
  const int64_t values = 3 * int64_t{n};
  if (values > INT32_MAX) return;
  if (Heat_flux_U != nullptr && nHeat_flux_U != values) free_heat_flux_u();
  if (Heat_flux_U == nullptr) {
    if (!m_alloc_array_8(static_cast<uint32_t>(values), &Heat_flux_U, mem__v_q_vect__Heat_flux_U)) return;
    nHeat_flux_U = static_cast<int32_t>(values);
  }
  CLambdaCache cache(n);
  const int32_t total = nCV_fluid + nCV_solid;
  for (int32_t i = 0; i < total; ++i) {
    const CV* cv = CV_arr[i];
    if (cv == nullptr || !cv->is_solid() || cv->id < 0 || cv->id >= n) continue;
    double* out = Heat_flux_U + 3 * int64_t{cv->id};
    try {
      volume_heat_flux(cv, out, &cache);
    } catch (...) {
      zero3(out);
      slv_printf("ERROR: %s(%d): the heat flux of cv %d failed\n", kSource, __LINE__, cv->id);
    }
  }
}
