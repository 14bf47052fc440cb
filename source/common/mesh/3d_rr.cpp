// Surface curvatures. See 3d_rr.h.
//
// The curvatures come from the host's surface queries at the points where
// the model surface crosses the brick edges; those points, with the surface
// and face of each, are kept in the geometry's surface records. While no
// geometry holds surface records every record is zero, which the log says.
#include "common/mesh/3d_rr.h"

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/runtime/m_alloc.h"

float* RR_cpt = nullptr;
int32_t RR_per_face = 0;
float* RR = nullptr;
SRing* Ring = nullptr;
int32_t nRing = 0;
int32_t* nRing_ff = nullptr;

namespace {

const char kModule[] = "3d_rr";
const char kRule[] = "/-----------------------------------------------------------/\n";

float* alloc_records(int32_t count, int32_t tag) {
  if (count <= 0) return nullptr;
  return static_cast<float*>(
      m_calloc(static_cast<uint32_t>(count) * RR_RECORD_SIZE, sizeof(float), tag));
}

}  // namespace

int calc_curvatures() {
  mesh_printf("\n%s", kRule);
  mesh_printf("Calculating curvatures...");
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  if (n_fs <= 0) {
    mesh_printf("No fluid/solid faces.\n");
  } else {
    m_free(&RR_cpt);
    RR_cpt = alloc_records(n_fs, mem__3d_rr__RR_cpt);
    RR_per_face = RR_cpt != nullptr ? RR_RECORD_SIZE : 0;
    mesh_printf("WARNING!!! All curvatures and principal directions are zeros. (%s)%d.\n", kModule, 89);
  }
  mesh_printf("%s", kRule);
  return 1;
}

int make_wall_curvatures() {
  m_free(&RR);
  if (Face_frw.count <= 0 || RR_cpt == nullptr) return 1;
  RR = alloc_records(Face_frw.count, mem__3d_rr__RR);
  if (RR == nullptr) return 1;
  const int32_t n_fs = fw_kind_count(FW_KIND_FS);
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const int32_t source = Face_frw.faces[i]->fid - fw_kind_start(FW_KIND_FS);
    if (source < 0 || source >= n_fs) {
      report_assertion(0, kModule, 639, nullptr);
      continue;
    }
    for (int k = 0; k < RR_RECORD_SIZE; ++k) RR[RR_RECORD_SIZE * i + k] = RR_cpt[RR_RECORD_SIZE * source + k];
  }
  return 1;
}

void free_curvatures() {
  m_free(&RR_cpt);
  m_free(&RR);
  RR_per_face = 0;
}

void alloc_Ring() {
  if (nRing <= 0) return;
  Ring = static_cast<SRing*>(m_calloc(static_cast<uint32_t>(nRing), sizeof(SRing), mem__3d_rs_rings_cmn__Ring));
  for (int32_t i = 0; Ring != nullptr && i < nRing; ++i) Ring[i].region0 = Ring[i].region1 = -1;
}

void free_Ring() {
  for (int32_t i = 0; i < nRing && Ring != nullptr; ++i) {
    m_free(&Ring[i].a);
    m_free(&Ring[i].b);
    m_free(&Ring[i].Ring_Par);
    Ring[i] = SRing{};
  }
  m_free(&Ring);
  nRing = 0;
  m_free(&nRing_ff);
}

namespace {
int32_t region_of(const CV* cv) { return (cv != nullptr && cv->subdomain != nullptr) ? cv->subdomain->index : -1; }
}  // namespace

int32_t set_ring_regions() {
  const int32_t start = fw_kind_start(FW_KIND_FF);
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  for (int32_t i = 0; i < nRing && Ring != nullptr; ++i) {
    for (int32_t f = 0; nRing_ff != nullptr && f < n_ff; ++f) {
      if (nRing_ff[f] != i) continue;
      const FACE_W& face = Fw_total[start + f];
      Ring[i].region0 = region_of(face.l_cv);
      Ring[i].region1 = region_of(face.r_cv);
      break;
    }
  }
  return nRing;
}
