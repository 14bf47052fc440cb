// The BCF corrector and the small-volume cv marks. See 3d_mesh_2.h.
//
// The corrector works on the conversion's work areas (the a-face areas
// before the a-faces are reordered), so it runs between the area scaling
// and the reordering of the conversion.
#include "common/mesh/3d_mesh_2.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/runtime/m_alloc.h"

namespace {

const char kModule[] = "3d_mesh_2";

// Below this share of its brick a cv is grown from its largest neighbour.
constexpr double kMinOpenShare = 0.0001;

struct SCorrectorCounts {
  int32_t normalized = 0;
  int32_t corrected = 0;
};

double side_sum(const CV* cv, int side) {
  double sum = 0.0;
  cv_side_area_work(cv, side, &sum);
  return sum;
}

// Scales every face on a side so that the cvs of the brick close it; a
// side facing a refined neighbour is left alone. The neighbour is looked
// up only for a side that would be scaled: most sides already close.
bool normalize_sides(BRICK* brick) {
  bool marked = false;
  for (int s = 0; s < 6; ++s) {
    double sum = 0.0;
    for (int c = 0; c < brick->n_cv; ++c) sum += side_sum(&brick->cv[c], s);
    if (sum == 0.0) continue;  // a closed side has nothing to scale
    const double r = brick->get_side_area(s / 2) / sum;
    if (std::fabs(r - 1.0) <= 1e-13) continue;
    const BRICK* n = brick->get_neighbour_periodic(s);
    if (n != nullptr && !n->is_leaf()) continue;
    for (int c = 0; c < brick->n_cv; ++c) scale_cv_side_areas(&brick->cv[c], s, r);
    marked = true;
  }
  return marked;
}

// Grows a nearly closed cv from the cv with the largest face on each side.
void grow_cv(BRICK* brick, int e, const double a[6], double share) {
  for (int s = 0; s < 6; ++s) {
    const double c = a[s] * (kMinOpenShare / share - 1.0);
    int largest = 0;
    double m = side_sum(&brick->cv[0], s);
    for (int k = 1; k < brick->n_cv; ++k) {
      const double v = side_sum(&brick->cv[k], s);
      if (v > m) {
        m = v;
        largest = k;
      }
    }
    if (largest == e || m <= c || a[s] == 0.0) continue;
    scale_cv_side_areas(&brick->cv[e], s, (a[s] + c) / a[s]);
    scale_cv_side_areas(&brick->cv[largest], s, (m - c) / m);
  }
}

int correct_brick(BRICK* brick, void* arg) {
  auto* counts = static_cast<SCorrectorCounts*>(arg);
  if (brick->cv == nullptr) return 1;
  if (normalize_sides(brick)) ++counts->normalized;
  if (brick->n_cv <= 1) return 1;
  for (int e = 0; e < brick->n_cv; ++e) {
    double a[6];
    double share = 0.0;
    for (int s = 0; s < 6; ++s) {
      a[s] = side_sum(&brick->cv[e], s);
      share += a[s] / brick->get_side_area(s / 2);
    }
    // A cv with no open side at all has nothing to grow from (and would divide by zero).
    if (share >= kMinOpenShare || share <= 0.0) continue;
    grow_cv(brick, e, a, share);
    ++counts->corrected;
  }
  return 1;
}

// Snaps a normal that lies within 1e-14 of an axis onto it.
void snap_normal(double n[3]) {
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(std::fabs(n[a]) - 1.0) > 1e-14) continue;
    n[a] = n[a] > 0 ? 1.0 : -1.0;
    n[(a + 1) % 3] = 0.0;
    n[(a + 2) % 3] = 0.0;
    return;
  }
}

// Recomputes a cut face from the open side areas behind it.
void recompute_cut_face(FACE_W* face) {
  const CV* cv1 = face->r_cv;
  if (cv1 == nullptr) return;
  const BRICK* brick = cv1->brick;
  double sums[6] = {0, 0, 0, 0, 0, 0};
  cv_side_areas_connected_work(cv1, face, sums);
  double d[3];
  brick->get_sizes(d);
  double f[6];
  for (int s = 0; s < 6; ++s) f[s] = sums[s] / brick->get_side_area(s / 2);
  const double v[3] = {(f[1] - f[0]) * d[1] * d[2], (f[3] - f[2]) * d[2] * d[0], (f[5] - f[4]) * d[0] * d[1]};
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len <= 1e-40) return;
  for (int a = 0; a < 3; ++a) face->normal[a] = v[a] / len;
  snap_normal(face->normal);
  face->area = len;
  if (RefFacesData.items != nullptr && face->fid < RefFacesData.count) {
    RefFacesData.items[face->fid].Normalize(len);
  }
}

}  // namespace

void BCF_corrector() {
  mesh_printf("\tBCF corrector...\n");
  SCorrectorCounts counts;
  scan_mesh(correct_brick, &counts, SCAN_LEAVES);
  mesh_printf("\t\tSide normalizations      %d\n", counts.normalized);
  mesh_printf("\t\tCorrected cv             %d\n", counts.corrected);
  for (int kind : {FW_KIND_FS, FW_KIND_FF, FW_KIND_SS}) {
    for (int32_t f = fw_kind_start(kind); f < fw_kind_start(kind) + fw_kind_count(kind); ++f) {
      if (!Fw_total[f].is_bb()) recompute_cut_face(&Fw_total[f]);
    }
  }
}

namespace {

double open_side_share(const CV* cv) {
  double share = 0.0;
  for (int s = 0; s < 6; ++s) {
    double sum = 0.0;
    for (int k = cv->side_start[s]; k < cv->side_start[s + 1]; ++k) sum += cv->fa[k]->get_area();
    share += sum / cv->brick->get_side_area(s / 2);
  }
  return share;
}

bool small_volume(const CV* cv) {
  if (cv->partial < 0 || (solids_only_flag && !cv->is_solid())) return false;
  if (cv->get_volume() / cv->brick->get_volume() >= 0.01) return false;
  return open_side_share(cv) < 1.0 && !cv->count_shared_fw();
}

}  // namespace

int make_SmallVolumeCV_arr() {
  free_SmallVolumeCV_arr();
  const int32_t total = nCV_fluid + nCV_solid;
  SmallVolumeCV_arr = static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(total / 8 + 2), 1,
                                                      mem__3d_mesh_2__SmallVolumeCV_arr));
  if (SmallVolumeCV_arr == nullptr) {
    mesh_printf("ERROR: %s(%d)\n", kModule, __LINE__);
    return 0;
  }
  for (int32_t n = 0; n < total && CV_arr != nullptr; ++n) {
    if (CV_arr[n] != nullptr && small_volume(CV_arr[n])) SmallVolumeCV_arr[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
  }
  return 1;
}

void free_SmallVolumeCV_arr() { m_free(&SmallVolumeCV_arr); }
