// Anisotropic material directions (see 3d_eigenvectors.h).
#include "common/properties/3d_eigenvectors.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/v_frame_utils.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IQVMaterialCondition.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"

// Asks the host once per geometry for its material condition, keeps the outcome in DirectionMap,
// and turns a kept entry plus a point into principal directions. Constant directions are fetched
// when the entry is built, while varying ones are fetched again at each evaluated point. The
// per-face projection bytes are separate from this and share only the final cleanup. Pointers
// handed out by get_direction_data belong to the map and dangle once free_direction_data has run.
uint8_t* lambda_v_projections = nullptr;

namespace {

const char kModule[] = "3d_eigenvectors";
// The most doubles a condition's answer may give: three directions.
constexpr int32_t kMaxValues = 9;
// The byte of a face without a projection.
constexpr uint8_t kNoProjection = 255;

// A null value is an answer too: the geometry was asked and has no usable data, so neither the
// host query nor its log line is repeated.
std::map<int32_t, SDirectionData*> DirectionMap;

// Also serves entries whose setup failed halfway, so the condition may be null. Release comes last
// because it gives up the reference that EndDirectionData is called through.
void discard(SDirectionData* d) {
  if (d->condition != nullptr) {
    d->condition->EndDirectionData();
    d->condition->Release();
  }
  delete d;
}

int32_t geometry_type(int32_t g) {
  const SGeomEntry* e = geometry_entry(g);
  return e != nullptr ? e->type : Geometries.last_type;
}

// Up to kMaxValues doubles of an answer; the number copied, or -1 when the
// answer is not an array of doubles.
int32_t copy_values(const VARIANT* v, int32_t count, double* out) {
  if (V_VT(v) != (VT_ARRAY | VT_R8) || V_ARRAY(v) == nullptr || V_ARRAY(v)->pvData == nullptr) return -1;
  const int64_t held = V_ARRAY(v)->rgsabound[0].cElements;
  // The smallest of the three limits wins: a declared count of 12 with 6 elements held copies 6.
  const int32_t n = int32_t(std::min<int64_t>({int64_t(count), held, int64_t(kMaxValues)}));
  // A negative count would turn into a huge size in the memcpy below.
  if (n < 0) return -1;
  std::memcpy(out, V_ARRAY(v)->pvData, size_t(n) * sizeof(double));
  return n;
}

// A status that is not a non-empty byte array reads as 0, which evaluate_directions treats as
// invalid.
uint8_t first_status(const VARIANT* v) {
  if (V_VT(v) != (VT_ARRAY | VT_UI1) || V_ARRAY(v) == nullptr || V_ARRAY(v)->rgsabound[0].cElements == 0)
    return 0;
  return static_cast<const uint8_t*>(V_ARRAY(v)->pvData)[0];
}

bool constant_directions(SDirectionData* d) {
  qv::Variant none, values, status;
  int32_t n = 0;
  if (FAILED(d->condition->EvaluateDirections(*none.get(), 0, values.get(), status.get(), &n))) return false;
  double buffer[kMaxValues] = {};
  const int32_t copied = copy_values(values.get(), n, buffer);
  if (copied < 0) return false;
  // Values the answer did not supply stay zero, since the whole zeroed buffer is copied.
  std::memcpy(d->directions, buffer, sizeof buffer);
  // One direction: the other two are generated.
  if (copied == 3) make_orthonormal_basis(d->directions[0], d->directions[1], d->directions[2], 1);
  return true;
}

// Completes the work buffer by the declared count.
void complete(double w[3][3], int32_t count) {
  // A count of 1 passes through unchanged, as evaluate_directions then reads only the first row.
  if (count == 2) make_orthonormal_basis(w[0], w[1], w[2], 1);
  else if (count >= 3) make_orthonormal_basis(w[0], w[1], w[2], 0);
}

}  // namespace

SDirectionData* get_direction_data(IQVProject* project, int32_t g) {
  auto found = DirectionMap.find(g);
  if (found != DirectionMap.end()) return found->second;
  auto* d = new SDirectionData;
  bool kept = false;
  if (project == nullptr || FAILED(project->GetMaterialCondition(g, &d->condition)) || d->condition == nullptr) {
    const int32_t type = geometry_type(g);
    // Geometries of type 0 or 2 may lack a condition without a log line; they still get a null
    // entry.
    if (type != 0 && type != 2)
      mesh_printf("Error %s(%d): cannot get material condition, geometry index = %d\n", kModule, 45, int(g));
  } else {
    int16_t success = 0;
    if (FAILED(d->condition->InitDirectionData(project, &d->count, &d->weights[0], &d->weights[1], &d->weights[2],
                                               &success))) {
      mesh_printf("Error %s(%d): material condition->InitDirectionData failed\n", kModule, 51);
    } else if (success != 0 && d->count != 0) {
      int16_t varying = 0;
      d->condition->GetVarying(&varying);
      d->varying = varying != 0;
      // A varying entry skips the constant query and keeps zero directions, which
      // evaluate_directions overwrites for each point.
      kept = d->varying || constant_directions(d);
      if (!kept) mesh_printf("Error %s(%d): material condition->GetDirection failed\n", kModule, 64);
    }
  }
  if (!kept) {
    discard(d);
    d = nullptr;
  }
  DirectionMap[g] = d;
  return d;
}

int evaluate_directions(const SDirectionData* d, const double p[3], double* out) {
  if (d == nullptr || out == nullptr) return 0;
  // A single declared direction yields one row; two or more yield three, so out then needs room
  // for nine doubles.
  const int32_t n = d->count < 2 ? 1 : 3;
  double w[3][3];
  std::memcpy(w, d->directions, sizeof w);
  if (d->varying) {
    qv::Variant point, values, status;
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, 3);
    if (a == nullptr) return 0;
    std::memcpy(a->pvData, p, 3 * sizeof(double));
    V_VT(point.get()) = VT_ARRAY | VT_R8;
    V_ARRAY(point.get()) = a;
    int32_t count = 0;
    if (FAILED(d->condition->EvaluateDirections(*point.get(), 1, values.get(), status.get(), &count))) {
      mesh_printf("Error %s(%d): material condition->EvaluateDirections failed\n", kModule, 83);
      return 0;
    }
    if (first_status(status.get()) == 0) {
      // The condition says its values are not valid: they are not used.
      mesh_printf("Error %s(%d): material condition->EvaluateDirections failed \n", kModule, 90);
      return 0;
    }
    double buffer[kMaxValues] = {};
    if (copy_values(values.get(), count, buffer) < 0) return 0;
    std::memcpy(w, buffer, sizeof buffer);
  }
  complete(w, d->count);
  int written = 0;
  for (int k = 0; k < n; ++k) {
    // Rows of zero weight leave no gap: with three rows and weights 0, 1, 1, rows 1 and 2 land at
    // out[0] and out[3], and 2 is returned.
    if (d->weights[k] == 0.0) continue;
    std::memcpy(out + 3 * written, w[k], 3 * sizeof(double));
    ++written;
  }
  return written;
}

int make_lambda_v_projections(const uint8_t* cpt, int32_t cptCount) {
  if (lambda_v_projections != nullptr || run_mode_flag || cpt == nullptr) return 1;
  // Bytes are addressed by fid relative to the first face: if that is 40, the face with fid 43
  // reads byte 3. The result is indexed by position in Face_ss instead.
  const int32_t first = Face_ss.count > 0 && Face_ss.faces[0] != nullptr ? Face_ss.faces[0]->fid : 0;
  bool any = false;
  for (int32_t i = 0; i < Face_ss.count && !any; ++i) {
    const int32_t at = Face_ss.faces[i]->fid - first;
    if (at < 0 || at >= cptCount) {
      report_assertion(0, kModule, 198, "lambda_v_projections: face outside the mesh file's bytes");
      continue;
    }
    any = cpt[at] != kNoProjection;
  }
  // With no projection found the pointer stays null and nothing is allocated.
  if (!any) return 1;
  lambda_v_projections =
      static_cast<uint8_t*>(m_malloc(uint32_t(Face_ss.count), mem__3d_eigenvectors__lambda_v_projections));
  if (lambda_v_projections == nullptr) return 1;
  for (int32_t i = 0; i < Face_ss.count; ++i) {
    const int32_t at = Face_ss.faces[i]->fid - first;
    const bool inside = at >= 0 && at < cptCount;
    if (!inside) report_assertion(0, kModule, 219, "lambda_v_projections: face outside the mesh file's bytes");
    lambda_v_projections[i] = inside ? cpt[at] : kNoProjection;
  }
  return 1;
}

void free_direction_data() {
  for (auto& [g, d] : DirectionMap)
    if (d != nullptr) discard(d);
  DirectionMap.clear();
  m_free(&lambda_v_projections);
}
