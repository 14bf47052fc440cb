// Boundary-condition values on their faces; see sw_bcscan_conditions.h.
#include "solver/dll/sw_bcscan_conditions.h"

#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_bcscan.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "platform/win/wtext.h"
#include "solver/dll/s_util.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_bcscan";

constexpr int32_t kParamVelocity = 106;
constexpr int32_t kParamMassFlow = 108;
constexpr int32_t kParamVolumeFlow = 109;
constexpr int32_t kParamProfile = 1036;
// NormaliseProfiles and scale_flow_rate both write this entry. A condition that has a profile and
// is also flow-rate scaled ends with the flow-rate factor, because CollectBoundaryConditions runs
// that step second.
constexpr int kScale = 4;   // accumulator: the scale factor
// CollectRhoV2 overwrites this same entry with accumulator 6 for every condition, so a target set
// here lasts only until that call.
constexpr int kTarget = 5;  // accumulator: the target value

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The projected area (n . d) A of a face for its condition's direction.
double projected_area(const FACE_W* face, const double* d) {
  // A face without a stored direction counts as zero area and so adds nothing to a weighted sum.
  return d != nullptr ? dot3(face->normal, d) * face->area : 0.0;
}

// Parameter `id` of the record at the point and the physical time; 0 when
// the record has none.
double param_value(const CFeatureParams& record, int32_t id, const double* point) {
  CDependency* dependency = nullptr;
  double value = 0.0;
  if (record.GetParam(id, &dependency)) EvaluateDependency(dependency, point, PhysicalTime, &value);
  return value;
}

// Entry 0 must hold the conditions' projected area before any scaling starts; CollectRhoV2 clears
// only entries 1 and 2 and leaves it alone.
double projected_total(const CBoundaryCondition& bc) { return bc.scanValues[0]; }

// visit(face, d) for every face of the list whose first boundary condition
// is bc.
template <class Visit>
void for_condition_faces(const SFaceList& list, const CBoundaryCondition* bc, Visit visit) {
  for (int32_t i = 0; i < list.count; ++i) {
    const double* d = nullptr;
    if (face_first_condition(list.faces[i], &d) == bc) visit(list.faces[i], d);
  }
}

// The profile's integral over the condition's faces, weighted by the
// projected area share.
double profile_integral(const CBoundaryCondition& bc, CDependency* profile) {
  // The caller must rule out a zero projected total, since each term divides by it. A constant
  // profile of 3 over faces whose projected areas add up to the total integrates to 3, which gives
  // a factor of 1/3.
  double sum = 0.0;
  for_condition_faces(Face_fs, &bc, [&](const FACE_W* face, const double* d) {
    double point[6] = {};
    to_cylindrical_coords(bc.cylinderAxis, bc.coordinates, face->crd, point);
    double p = 0.0;
    EvaluateDependency(profile, point, PhysicalTime, &p);
    sum += p * projected_area(face, d) / projected_total(bc);
  });
  return sum;
}

// After the first call, a single time-dependent condition of kind 2 with its flag set is enough to
// reset the sums of all conditions, and then only while the output switch is 1.
bool resets_sums(int32_t initial) {
  if (initial == 1) return true;
  if (I_arr[i_slot::kOutputTimes] != 1) return false;
  const RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i)
    if (list[i].bcKind == 2 && list[i].slot64Flag && list[i].timeDependent) return true;
  return false;
}

// The total T the condition prescribes, setting its target where the kind
// fixes it.
double prescribed_total(CBoundaryCondition* bc) {
  // Parameters are evaluated at the origin, so a prescribed total can follow time but takes one
  // value for the whole condition.
  const double zeros[8] = {};
  const double area = projected_total(*bc);
  switch (bc->bcKind) {
    case 0:
      // Starts from zero because scale_flow_rate uses the target of this kind as a running sum of
      // density times area.
      bc->accumulators[kTarget] = 0.0;
      return param_value(*bc, kParamMassFlow, zeros);
    case 1: {
      const double total = param_value(*bc, kParamVolumeFlow, zeros);
      // A volume flow of 6 through a projected area of 2 gives a target velocity of 3.
      bc->accumulators[kTarget] = area != 0.0 ? total / area : 0.0;
      return total;
    }
    case 2: {
      const double velocity = param_value(*bc, kParamVelocity, zeros);
      bc->accumulators[kTarget] = velocity;
      return velocity * area;
    }
    default:
      return 0.0;
  }
}

// Sums the flux the faces carry now, in the same unit as the prescribed total, and stores their
// ratio: a total of 6 against a flux of 4 gives 1.5. With zero flux the factor stays 1.
void scale_flow_rate(CBoundaryCondition* bc) {
  const double total = prescribed_total(bc);
  bc->accumulators[kScale] = 1.0;
  double flux = 0.0;
  for_condition_faces(Face_fw, bc, [&](const FACE_W* face, const double* d) {
    if (d == nullptr) return;
    const double w = projected_area(face, d);
    double values[FACE_BC_VALUES] = {};
    get_face_bc_values(face, values);
    double v = dot3(d, &values[1]);
    if (bc->bcKind == 0) bc->accumulators[kTarget] += values[4] * w;
    // The face vector is a mass flux; kinds 1 and 2 prescribe volume flow or velocity, so it is
    // divided by the density in values[4] before it is compared with their total.
    if (bc->bcKind == 1 || bc->bcKind == 2) v = values[4] != 0.0 ? v / values[4] : 0.0;
    flux += v * w;
  });
  if (flux != 0.0) bc->accumulators[kScale] = total / flux;
  if (bc->bcKind != 0) return;
  // The mass flow over the mean density: the volume flow.
  const double area = projected_total(*bc);
  // The area-weighted mean density: a sum of 2.4 over an area of 2 gives 1.2, and a mass flow of 6
  // then gives a target of 5.
  const double density = area != 0.0 ? bc->accumulators[kTarget] / area : 0.0;
  bc->accumulators[kTarget] = density != 0.0 ? total / density : 0.0;
}

// Uses the same selection as gather_devices; a device type added there must be added here too, or
// CoupleDevices is not called for it.
bool has_devices() {
  const ProjectData& data = *g_pProjectData;
  for (int32_t i = 0; i < data.fans.count; ++i)
    if (data.fans[i].fanType == 2) return true;
  return data.slot371Items.count > 0;
}

}  // namespace

CBoundaryCondition* face_first_condition(const FACE_W* face, const double** direction) {
  *direction = nullptr;
  const SFaceConditionList* list = face != nullptr ? g_pProjectData->faceConditions.Find(face->fid) : nullptr;
  if (list == nullptr) return nullptr;
  // List order decides: entries of other kinds are passed over, and later boundary conditions on
  // the same face are ignored. The kind check is what makes the downcast below valid.
  for (int32_t k = 0; k < list->count; ++k) {
    CFeatureParams* feature = list->entries[k].feature;
    if (feature == nullptr || feature->kind != RK_BOUNDARY_CONDITION) continue;
    if (list->entries[k].valueCount >= 3) *direction = list->Values(k);
    return static_cast<CBoundaryCondition*>(feature);
  }
  return nullptr;
}

// The profile is integrated once and scaled by the inverse of the
// integral; a profile that integrates to 0 keeps the factor 1 (an
// iteration towards 1 would never end).
int NormaliseProfiles() {
  RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i) {
    CBoundaryCondition& bc = list[i];
    CDependency* profile = nullptr;
    if (!bc.GetParam(kParamProfile, &profile)) continue;
    bc.accumulators[kScale] = 1.0;
    const double integral = projected_total(bc) != 0.0 ? profile_integral(bc, profile) : 0.0;
    // The sign is kept, so an integral of -0.5 gives -2 and the scaled profile still integrates to
    // 1. A NaN integral fails this test as well and leaves the factor at 1.
    if (std::fabs(integral) > 0.0)
      bc.accumulators[kScale] = 1.0 / integral;
    else
      slv_printf("%s(%d): the profile of BC '%s' integrates to 0 over its faces; it is not scaled\n", kModule,
                 __LINE__, qv::to_utf8(bc.name).c_str());
  }
  return 1;
}

int ScaleFlowRates(int32_t initial) {
  RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i) {
    CBoundaryCondition& bc = list[i];
    // Steady runs and constant conditions keep the factor from the first call; only time-dependent
    // conditions of a transient run are rescaled later.
    if (bc.slot79Flag != 0 && (initial == 1 || (TransientRun != 0 && bc.timeDependent))) scale_flow_rate(&bc);
  }
  return 1;
}

int CollectBoundaryConditions(int32_t initial) {
  EvaluateGravity();
  if (initial == 1) NormaliseProfiles();
  if (resets_sums(initial)) {
    RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
    for (int32_t i = 0; i < list.count; ++i) list[i].ResetSums();
    for (int32_t i = 0; i < list.count; ++i) list[i].ResetSecondSum();
  }
  ScaleFlowRates(initial);
  // Each call moves the device flows a tenth of the way to the curve's flow, so an extra call per
  // iteration would speed up the relaxation.
  if (has_devices() && !CoupleDevices()) return 0;
  if (g_pProjectData->peltierDevices.count > 0) PlacePeltierDevices();
  return 1;
}
