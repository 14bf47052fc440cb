// The walk of one radiation ray through the cells of the adaptive mesh.
// Within a cell the ray is tested against the cell's radiating w-faces;
// when it hits none it leaves the brick through the side it reaches first
// and enters the cell beyond. Periodic sides continue the ray from the
// opposite side, symmetry sides and reflect faces mirror it. The walk is
// bounded: a ray that keeps going (a periodic axis without walls) is bad.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/c_solver_log.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

constexpr double kZeroComponent = 1.1920928955078125e-9;
constexpr double kSideMargin = 1.1920928955078126e-8;
constexpr double kHitLow = 2.220446e-14;
constexpr double kHitHigh = 0.9999999999999778;
constexpr int32_t kMaxReflections = 100;
// The walk's bound: 100 steps per finest-level grid line, summed over the
// axes (a hundred crossings of the domain), and never below 10000.
constexpr int32_t kStepsPerLine = 100;
constexpr int32_t kLeastStepCap = 10000;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The state of a ray during its walk.
struct SRay {
  double p[3];
  double d[3];
  CV* cv;
  int32_t reflections = 0;
};

// Parameter along d to the first brick side ahead, and that side; -1 when
// the direction has no component left.
int exit_side(const SRay& ray, const double box[6], double* t) {
  int side = -1;
  *t = 0.0;
  for (int a = 0; a < 3; ++a) {
    if (ray.d[a] == 0.0) continue;
    const int s = ray.d[a] > 0.0 ? 2 * a + 1 : 2 * a;
    const double ta = std::max(0.0, (box[s] - ray.p[a]) / ray.d[a]);
    if (side < 0 || ta < *t) {
      side = s;
      *t = ta;
    }
  }
  return side;
}

// The radiating face of the cell that the ray reaches first within the
// segment to the brick exit (segment parameter strictly inside), coming at
// it from the cell's side; -1 when none.
int32_t first_face_hit(const CRadSolverData& data, const SRay& ray, double tExit, double* tHit) {
  int32_t best = -1;
  for (int f = 0; f < ray.cv->n_fw; ++f) {
    const FACE_W* face = ray.cv->fw[f];
    const int32_t r = data.radiating(face);
    if (r < 0) continue;
    const double sign = face->r_cv == ray.cv ? 1.0 : -1.0;  // normal into this cell
    const double approach = sign * dot(face->normal, ray.d);
    if (approach >= 0.0) continue;
    double gap[3];
    for (int a = 0; a < 3; ++a) gap[a] = face->crd[a] - ray.p[a];
    const double t = dot(face->normal, gap) / dot(face->normal, ray.d);
    const double s = tExit > 0.0 ? t / tExit : (t > 0.0 ? 2.0 : 0.0);
    if (s > kHitLow && s < kHitHigh && (best < 0 || t < *tHit)) {
      best = r;
      *tHit = t;
    }
  }
  return best;
}

// Whether the cell owns the face for a mirror: one of its two cells for
// axis faces, in the face's brick for the others.
bool cell_owns_face(const CV* cv, const FACE_W* face) {
  if (face->is_bb()) return face->l_cv == cv || face->r_cv == cv;
  return face->get_brick() == cv->brick;
}

// Mirrors the ray on a reflect face; false (the ray is bad) when the
// reflections run out or the cell does not own the face.
bool mirror_on_face(SRay& ray, const FACE_W* face, double tHit) {
  if (++ray.reflections > kMaxReflections) {
    slv_printf("Warning: reflection count exceeded %s(%d)\n", "v_radiation", 2380);
    return false;
  }
  if (!cell_owns_face(ray.cv, face)) {
    if (face->is_bb()) {
      slv_printf("Warning: bad ray in cv cvid=%d %s(%d)\n", ray.cv->id, "v_radiation", 2387);
    } else {
      slv_printf("Warning: bad ray in cv cvid=%d %s(%d)\n", ray.cv->id, "v_radiation", 2392);
    }
    return false;
  }
  double q[3], box[6];
  for (int a = 0; a < 3; ++a) q[a] = ray.p[a] + tHit * ray.d[a];
  get_brick_box(face->get_brick(), box);
  const double* from = point_in_box(q, box) ? q : face->crd;
  const double dn = dot(ray.d, face->normal);
  for (int a = 0; a < 3; ++a) {
    ray.p[a] = from[a];
    ray.d[a] -= 2.0 * dn * face->normal[a];
  }
  return true;
}

// Moves the point onto exit side `side`, its other coordinates held inside
// the brick by a small margin of its size.
void move_to_side(SRay& ray, const double box[6], double t, int side) {
  for (int a = 0; a < 3; ++a) {
    if (a == side / 2) {
      ray.p[a] = box[side];
      continue;
    }
    ray.p[a] += t * ray.d[a];
    const double margin = kSideMargin * (box[2 * a + 1] - box[2 * a]);
    ray.p[a] = std::clamp(ray.p[a], box[2 * a] + margin, box[2 * a + 1] - margin);
  }
}

// Ended: the ray hit a face (end.face) or escaped (end.face -1).
enum class EStep { Walk, Mirrored, Ended, Bad };

// Across a domain side: a periodic axis continues from the opposite side,
// a symmetry side mirrors the ray (it stays in its cell), any other side
// lets it escape. On Walk the point is moved and the brick beyond given.
EStep cross_domain_side(SRay& ray, int side, BRICK** beyond) {
  const int a = side / 2;
  if (Periodic[a] != 0) {
    *beyond = ray.cv->brick->get_neighbour_periodic(side);
    ray.p[a] = side % 2 ? BasePlanes[a][0] : BasePlanes[a][nBase[a]];
    return *beyond != nullptr ? EStep::Walk : EStep::Bad;
  }
  if ((RadSymmetrySides >> side) & 1) {
    ray.d[a] = -ray.d[a];
    return EStep::Mirrored;
  }
  return EStep::Ended;
}

// The cell beyond the exit side that holds the point; null when none.
CV* cell_beyond(const SRay& ray, BRICK* beyond, int side, const double box[6]) {
  double q[3] = {ray.p[0], ray.p[1], ray.p[2]};
  const int a = side / 2;
  // A point on a plane belongs to the cell above it: moving down, look
  // just below the plane.
  if (side % 2 == 0) q[a] -= 1e-7 * (box[2 * a + 1] - box[2 * a]);
  SPointLookup lookup;
  BRICK* leaf = beyond->is_leaf() ? beyond : find_brick_by_point(q, &lookup);
  if (leaf == nullptr) return nullptr;
  return find_cv_by_point(q, &lookup, leaf);
}

// The cell beyond the next leaf the ray reaches: it ends the ray on an
// opaque cell's face, or becomes the current cell.
EStep enter_cell(const CRadSolverData& data, SRay& ray, CV* next, SRayEnd& end) {
  if (next == nullptr) return EStep::Ended;
  if (rad_cell_opaque(next)) {
    end.face = data.radiating(get_cv_fw_type_a(next));
    return EStep::Ended;
  }
  ray.cv = next;
  return EStep::Walk;
}

// Through the fluid volumes in one jump, when the cell lies in one: the
// leaf where the ray leaves them, its point moved there; null otherwise.
BRICK* jump_through_volumes(const CRadSolverData& data, SRay& ray) {
  const BRICK* brick = ray.cv->brick;
  const int32_t cell[3] = {brick->ix, brick->iy, brick->iz};
  static constexpr int8_t kPullAll[3] = {-1, -1, -1};
  double q[3] = {ray.p[0], ray.p[1], ray.p[2]};
  BRICK* leaf = data.volumes.count() > 0 ? data.volumes.WalkRay(cell, q, ray.d, kPullAll) : nullptr;
  if (leaf != nullptr) std::copy(q, q + 3, ray.p);
  return leaf;
}

// One step of the walk out of the current cell.
EStep step_out(const CRadSolverData& data, SRay& ray, SRayEnd& end) {
  if (BRICK* leaf = jump_through_volumes(data, ray)) {
    SPointLookup lookup;
    return enter_cell(data, ray, find_cv_by_point(ray.p, &lookup, leaf), end);
  }
  double box[6], tExit = 0.0;
  get_brick_box(ray.cv->brick, box);
  const int side = exit_side(ray, box, &tExit);
  if (side < 0) return EStep::Bad;
  double tHit = 0.0;
  const int32_t hit = first_face_hit(data, ray, tExit, &tHit);
  if (hit >= 0) {
    end.face = hit;
    return EStep::Ended;
  }
  move_to_side(ray, box, tExit, side);
  BRICK* beyond = ray.cv->brick->get_neighbour(side);
  if (beyond == nullptr) {
    const EStep across = cross_domain_side(ray, side, &beyond);
    if (across != EStep::Walk) return across;
  }
  return enter_cell(data, ray, cell_beyond(ray, beyond, side, box), end);
}

}  // namespace

int32_t rad_ray_step_cap() {
  int64_t lines = 0;
  for (int a = 0; a < 3; ++a) lines += static_cast<int64_t>(nBase[a]) << MaxLevel;
  return static_cast<int32_t>(std::clamp<int64_t>(kStepsPerLine * lines, kLeastStepCap, INT32_MAX));
}

SRayEnd walk_ray(const CRadSolverData& data, const CRadScope& scope, const FACE_W* from, const double start[3],
                 const double dir[3], int32_t stepCap) {
  SRayEnd end;
  SRay ray{{start[0], start[1], start[2]}, {}, rad_face_open_cell(from)};
  for (int a = 0; a < 3; ++a) ray.d[a] = std::fabs(dir[a]) < kZeroComponent ? 0.0 : dir[a];
  if (ray.cv == nullptr) return end;
  for (int32_t step = 0; step < stepCap; ++step) {
    end.face = -1;
    end.steps = step + 1;
    const EStep next = step_out(data, ray, end);
    if (next == EStep::Bad) return end;
    if (next == EStep::Walk || next == EStep::Mirrored) continue;
    if (end.face < 0) {
      end.kind = ERayEnd::Escaped;
      return end;
    }
    if (scope.face2cluster[end.face] != RAD_REFLECTING) {
      end.kind = ERayEnd::Hit;
      return end;
    }
    // A reflect face: mirrored from where the ray meets it.
    const FACE_W* face = data.face(end.face);
    double gap[3];
    for (int a = 0; a < 3; ++a) gap[a] = face->crd[a] - ray.p[a];
    const double dn = dot(face->normal, ray.d);
    const double tHit = dn != 0.0 ? dot(face->normal, gap) / dn : 0.0;
    if (!mirror_on_face(ray, face, tHit)) return SRayEnd{ERayEnd::Bad, -1, end.steps};
  }
  return SRayEnd{ERayEnd::Bad, -1, stepCap};
}

SRayEnd TraceRay(CRadSolverData& data, CRadScope& scope, int32_t face, const double start[3], const double dir[3],
                 double w) {
  ++scope.traced;
  const SRayEnd end = walk_ray(data, scope, data.face(face), start, dir, rad_ray_step_cap());
  if (end.kind == ERayEnd::Bad) {
    ++scope.bad;
    return end;
  }
  const int32_t c = scope.face2cluster[face];
  if (c < 0 || w == -1.0) return end;
  const int32_t d = end.kind == ERayEnd::Hit ? scope.face2cluster[end.face] : -1;
  if (scope.kinds.size() != scope.clusters.size()) scope.kinds = scope.values();
  record_ray(scope.rows, scope.kinds, c, d, w, scope.outerCluster);
  return end;
}
