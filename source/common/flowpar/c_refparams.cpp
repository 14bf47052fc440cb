// Wall reference parameters. See c_refparams.h.
#include "common/flowpar/c_refparams.h"

#include <exception>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/substance.h"
#include "common/services/c_terminal.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVRefParams.h"

// Gives the wall coefficients their reference values, fetched from the project on first use and
// kept in the global RefParams. Both getters go through ensure_collected, which runs
// CollectRefParams while the stale flag is set; that asks the project interface and fills the
// per-face array and the constants. A project constant wins over a local value, and 0 is returned
// when neither exists. Free must run before a changed project or changed faces can show up in the
// getters.
CRefParams RefParams;

namespace {

IQVProject* g_project = nullptr;
refparams_results_fn g_has_results = nullptr;  // set by the results library

// Most outline points a w-face of a brick has.
constexpr int32_t kMaxPolygon = 64;

IQVProject* run_project() { return g_project != nullptr ? g_project : Terminal.GetProject(); }

// The box handed to the project for a face: the outline's box widened by a
// tenth of brick size plus outline extent, within the brick box widened by
// a hundredth of the brick size.
bool face_box(const FACE_W* face, double box[6], double centroid[3]) {
  // The outline must fit this stack buffer; its size is passed on as the limit for the number of
  // points.
  double pts[kMaxPolygon][3];
  const int32_t n = get_face_polygon(face, pts, kMaxPolygon);
  const BRICK* brick = face->get_brick();
  if (n < 3 || brick == nullptr) return false;
  double brick_box[6];
  brick->get_bounds(brick_box);
  for (int a = 0; a < 3; ++a) {
    double lo = pts[0][a], hi = pts[0][a], sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      lo = pts[i][a] < lo ? pts[i][a] : lo;
      hi = pts[i][a] > hi ? pts[i][a] : hi;
      sum += pts[i][a];
    }
    // The mean of the outline points, not an area centroid: points crowded on one side pull it
    // there.
    centroid[a] = sum / n;
    const double D = brick_box[2 * a + 1] - brick_box[2 * a];
    // The brick size in the sum gives a flat face a box with thickness. With a brick from 0 to 1
    // and an outline from 0.4 to 0.6, widen is 0.12 and the box runs from 0.28 to 0.72; an outline
    // reaching 1 is cut at 1.01.
    const double widen = 0.1 * (D + (hi - lo));
    const double min_allowed = brick_box[2 * a] - 0.01 * D;
    const double max_allowed = brick_box[2 * a + 1] + 0.01 * D;
    box[2 * a] = lo - widen < min_allowed ? min_allowed : lo - widen;
    box[2 * a + 1] = hi + widen > max_allowed ? max_allowed : hi + widen;
  }
  return true;
}

void collect_faces(IQVRefParams* ref) {
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const FACE_W* face = Face_frw.faces[i];
    double box[6], centroid[3], value = 0.0;
    // A face without a usable outline or value is skipped, and its array element is not written.
    if (!face_box(face, box, centroid) || FAILED(ref->EvaluateFace(box, centroid, &value))) continue;
    // Allocated at the first face that yields a value, so the pointer stays null when none does.
    // The size is the full face count because the index is the face's place in Face_frw.
    if (RefParams.pdblWallTref == nullptr &&
        !m_alloc_array_8(static_cast<uint32_t>(Face_frw.count), &RefParams.pdblWallTref,
                         mem__c_refparams__pdblWallTref))
      return;
    RefParams.pdblWallTref[i] = value;
  }
}

// One constant parameter: its flag and value (0 when not defined).
void collect_constant(IQVRefParams* ref, int32_t id, int32_t* has, double* value) {
  int16_t defined = 0;
  double v = 0.0;
  // Both the call and the defined flag must agree; a successful call alone does not mean the
  // parameter was given.
  const bool ok = SUCCEEDED(ref->GetParameter(id, &defined, &v)) && defined != 0;
  *has = ok ? 1 : 0;
  *value = ok ? v : 0.0;
}

void collect_from(IQVRefParams* ref, int32_t mask) {
  if ((mask & REFPAR_FACES) != 0) collect_faces(ref);
  if ((mask & REFPAR_PRESSURE) != 0)
    collect_constant(ref, QV_REF_PRESSURE, &RefParams.hasRefPressure, &RefParams.refPressure);
  if ((mask & REFPAR_WALL) != 0)
    collect_constant(ref, QV_REF_WALL_VALUE, &RefParams.hasWallConstant, &RefParams.wallConstant);
  if ((mask & REFPAR_DENSITY) != 0)
    collect_constant(ref, QV_REF_DENSITY, &RefParams.hasDensityConstant, &RefParams.densityConstant);
}

void ensure_collected() {
  if (RefParams.stale) CollectRefParams(REFPAR_ALL);
}

}  // namespace

// The pointer is stored without taking a reference, so the caller keeps the project alive. Values
// already collected stay in use until Free.
void refparams_set_project(IQVProject* project) { g_project = project; }
void refparams_set_results_gate(refparams_results_fn has_results) { g_has_results = has_results; }

int32_t CollectRefParams(int32_t mask) {
  // Freed for every mask, even one without REFPAR_FACES, and before the early returns below.
  m_free(&RefParams.pdblWallTref);
  IQVProject* project = run_project();
  if (project == nullptr) return 0;
  // Returning before stale is cleared lets a getter try again once results are loaded.
  if (g_has_results != nullptr && g_has_results() == 0) return 0;
  int32_t result = 1;
  // Read once, so the two swap_arrays2 calls stay paired even if the gate changes meanwhile.
  const bool swaps = g_has_results == nullptr;
  if (swaps) swap_arrays2(1);
  subst_log(" Collect WallTref...");
  IQVRefParams* ref = nullptr;
  try {
    if (FAILED(project->GetReferenceParams(&ref))) ref = nullptr;
    // A project without reference values has nothing more to give: the
    // collection is done until Free, so the getters do not ask again.
    RefParams.stale = 0;
    if (ref != nullptr) collect_from(ref, mask);
    subst_log(" OK\n");
  } catch (const std::exception&) {
    subst_log("ERROR in CollectRefParams\n");
    result = 0;
  }
  // Placed after the catch so that the reference is released on the failure path too.
  if (ref != nullptr) ref->Release();
  if (swaps) swap_arrays2(2 | 4);
  return result;
}

double CRefParams::GetWallTref(const FACE_W* face) {
  ensure_collected();
  // The flag means something only after the collection above, hence the order.
  if (hasWallConstant) return wallConstant;
  if (face == nullptr || Face_frw.fid_map == nullptr || face->fid < 0 || face->fid >= nFw_total) return 0.0;
  const int32_t i = Face_frw.fid_map[face->fid];
  const double* record = wall_bl_record(i);
  return record != nullptr ? record[0] : 0.0;
}

double CRefParams::GetTref(const double* state) {
  ensure_collected();
  if (hasDensityConstant) return densityConstant;
  // Element 4 of the state is the local density, the same element accum_average uses as its second
  // weight.
  return state != nullptr ? state[4] : 0.0;
}

void CRefParams::Free() {
  // collect_faces allocates only when this pointer is null, so the array must not be freed without
  // nulling it.
  m_free(&pdblWallTref);
  stale = 1;
}
