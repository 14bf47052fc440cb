// Tracing of one trajectory; see fp_trace.h.
#include "viewer/paths/fp_trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/traj_point.h"
#include "viewer/paths/w_flowpath2.h"

namespace {

// Steps of a trace when the request sets no positive maximum.
constexpr int64_t kDefaultMaxSteps = 1000000;
// Passes of one step, restarts included.
constexpr int32_t kMaxPasses = 100;
// Consecutive steps within one mesh cell before a trace counts as stalled.
constexpr int32_t kMaxSameCell = 300;
// Porous fraction at which a particle counts as inside a porous body.
constexpr double kPorousBody = 0.999999;
constexpr double kSpeedFloor = 1e-15;
constexpr double kEpsilon = 2.220446049250313e-16;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm3(const double* a) { return std::sqrt(dot3(a, a)); }
bool finite3(const double* a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

void project_on_plane(const FP_OPTIONS* o, double v[3]) {
  if (o->plane_mode == 0) return;
  const double vn = dot3(v, o->plane_normal);
  for (int k = 0; k < 3; ++k) v[k] -= vn * o->plane_normal[k];
}

bool in_box(const double p[3], const double box[6]) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= box[2 * k] && p[k] <= box[2 * k + 1])) return false;
  return true;
}

void stop(STraceContext* c, int32_t code) { c->trajectory->stop_code = code; }

const SUBDOMAIN* region_of(TRAJ_POINT* p) {
  CV* cv = p->ControlVolume();
  return cv != nullptr ? cv->subdomain : nullptr;
}

// The step factor rule from the change of direction and speed.
double direction_factor(const double c[3], const double w[3], double factor) {
  const double nc = norm3(c), nw = norm3(w);
  double cosine = -1.0, ratio = 1.0;
  if (nc * nw != 0.0) {
    cosine = dot3(c, w) / (nc * nw);
    ratio = 2.0 * nc / (nc + nw);
  }
  double f = factor;
  if (cosine > 0.99) f = factor * 1.8;
  else if (cosine > 0.0 && cosine < 0.96) f = 0.8 * factor * std::sqrt(0.04 / (1.0 - cosine));
  if (ratio < 0.7) f *= ratio;
  return f;
}

double relative_change(double x, double y) {
  const double m = std::max(std::fabs(x), std::fabs(y));
  return m == 0.0 ? 0.0 : std::fabs(x - y) / m;
}

// Step length h of the point's cell, shortened near model-geometry walls
// (the step factor is lowered then); 0 without a cell box.
double step_length(STraceContext* c, TRAJ_POINT* P, double* factor) {
  return StepLength(P, c->mesh_walls != 0, c->field.near_wall_length, factor);
}

// The flow trace's opening test: the step ends where it left the fluid
// through an opening (a box side it was cut at is left to the box cut).
bool cross_opening(STraceContext* c, TRAJ_POINT* P, TRAJ_POINT* Q, double* fraction) {
  c->opening_exit = StepLeavesThroughOpening(P, Q, c->exit_face >= 0, fraction);
  return c->opening_exit;
}

// Accept-or-redo of a pass: true when the step restarts with the lowered
// factor.
bool redo_step(double fp, double* factor, double* accepted, int32_t* redos) {
  if (fp > *factor) {
    *accepted = fp;
    return false;
  }
  if (fp < 0.9 * *factor) {
    *accepted = fp;
    ++*redos;
    if ((fp <= 0.02 && *redos == 1) || (fp > 0.02 && *redos <= 2)) {
      *factor = fp;
      return true;
    }
  }
  return false;
}

// The sub-steps of a corrector pass along its chord: central differences of
// dv/dt = k (u - v) + a, the flow velocity varying along the chord by su
// per metre travelled, from v over `steps` sub-steps of tau. Gives the
// end velocity and adds the distance travelled to D. The state is kept in
// scalars (no arrays copied from sub-step to sub-step), in the operations
// and order of the scheme as written.
void chord_sub_steps(const double v[3], const double uP[3], const double su[3], const double a[3], double kv,
                     double tau, int32_t steps, double vn[3], double D[3]) {
  const double lag = 1.0 - tau * kv / 2.0;
  const double lead = 1.0 + tau * kv / 2.0;
  const double pull = tau * tau * kv;
  const double sx = su[0], sy = su[1], sz = su[2];
  // The previous and the current sub-step's velocities.
  double mx = v[0] - tau * (kv * (uP[0] - v[0]) + a[0]);
  double my = v[1] - tau * (kv * (uP[1] - v[1]) + a[1]);
  double mz = v[2] - tau * (kv * (uP[2] - v[2]) + a[2]);
  double x = v[0], y = v[1], z = v[2];
  double dx = D[0], dy = D[1], dz = D[2];
  for (int32_t m = 0; m < steps; ++m) {
    const double speed = std::sqrt(x * x + y * y + z * z);
    const double drive = pull * speed;
    const double nx = (2.0 * x - lag * mx + drive * sx) / lead;
    const double ny = (2.0 * y - lag * my + drive * sy) / lead;
    const double nz = (2.0 * z - lag * mz + drive * sz) / lead;
    dx += tau * (nx + x) / 2.0;
    dy += tau * (ny + y) / 2.0;
    dz += tau * (nz + z) / 2.0;
    mx = x, my = y, mz = z;
    x = nx, y = ny, z = nz;
  }
  vn[0] = x, vn[1] = y, vn[2] = z;
  D[0] = dx, D[1] = dy, D[2] = dz;
}

// The material of a flow-path request: constants or tables of temperature.
class CRequestMaterial : public CParticleProperties {
 public:
  explicit CRequestMaterial(const FP_PARTICLE_MATERIAL& m) : m_material(m) {}
  double Density(double T) const override { return MaterialProperty(m_material.density, T); }
  double SpecificHeat(double T) const override { return MaterialProperty(m_material.specific_heat, T); }

 private:
  const FP_PARTICLE_MATERIAL& m_material;
};

// The stop codes and the opening test of a trajectory's step.
void copy_cut(STraceContext* c, const CStepPasses& s) {
  c->exit_face = s.exit_face;
  std::memcpy(c->beyond, s.beyond, sizeof c->beyond);
}

// A streamline's step: the flow velocity (in plane mode projected) at
// both ends.
class CFlowPasses : public CStepPasses {
 public:
  CFlowPasses(STraceContext* c, TRAJ_POINT* P, TRAJ_POINT* Q, const double* v, double* w)
      : m_c(c), m_P(P), m_Q(Q), m_v(v), m_w(w) {}
  bool Begin() { return FlowAtPoint(m_c, m_P, m_u0, nullptr, nullptr) != 0; }
  double Size(double* factor) override {
    const double h = step_length(m_c, m_P, factor);
    const double speed = std::max({norm3(m_u0), norm3(m_v), kSpeedFloor});
    return m_direction * *factor * h / speed;
  }
  int32_t Pass(int32_t k, double dt, double factor, double q[3], double* proposed) override {
    double D[3] = {0, 0, 0};
    if (k == 0) {
      std::memcpy(m_w, m_u0, sizeof m_u0);
    } else {
      if (FlowAtPoint(m_c, m_Q, m_w, nullptr, nullptr) == 0) return 0;
      for (int i = 0; i < 3; ++i) D[i] = dt * (m_v[i] + m_w[i]) / 2.0;
    }
    *proposed = direction_factor(m_v, m_w, factor);
    for (int i = 0; i < 3; ++i) q[i] = m_P->pos[i] + (k == 0 ? dt * m_w[i] : D[i]);
    return finite3(q) ? 1 : -1;
  }
  void Stop(int32_t code) override { stop(m_c, code); }
  bool EndsAt(TRAJ_POINT* P, TRAJ_POINT* Q, double* fraction) override {
    copy_cut(m_c, *this);
    return cross_opening(m_c, P, Q, fraction);
  }
  int32_t m_direction = 1;

 private:
  STraceContext* m_c;
  TRAJ_POINT* m_P;
  TRAJ_POINT* m_Q;
  const double* m_v;
  double* m_w;
  double m_u0[3] = {0, 0, 0};
};

int32_t flow_step(STraceContext* c, TRAJ_POINT* P, const double cvel[3], TRAJ_POINT* Q, double w[3], double* used,
                  int32_t direction, double* step_factor) {
  CFlowPasses passes(c, P, Q, cvel, w);
  passes.m_direction = direction;
  if (!passes.Begin()) return 0;
  const int32_t done = RunStepPasses(&passes, P, Q, c->field.domain, c->mesh_walls, step_factor, used);
  copy_cut(c, passes);
  return done;
}

// A particle's step of a trajectory request: the speed that sizes it also
// counts the speed the body acceleration gives over 0.4 of the step length.
class CTracePasses : public CParticlePasses {
 public:
  double Size(double* factor) override {
    const double h = step_length(m_c, P, factor);
    const double speed = std::max({norm3(uP), norm3(v), std::sqrt(0.4 * h * norm3(aP)), kSpeedFloor});
    return m_direction * *factor * h / speed;
  }
  void Stop(int32_t code) override { stop(m_c, code); }
  bool EndsAt(TRAJ_POINT* from, TRAJ_POINT* to, double* fraction) override {
    copy_cut(m_c, *this);
    return cross_opening(m_c, from, to, fraction);
  }
  STraceContext* m_c = nullptr;
  int32_t m_direction = 1;
};

int32_t particle_step(STraceContext* c, TRAJ_POINT* P, const double v[3], double T, TRAJ_POINT* Q, double vn[3],
                      double* Tn, double* used, int32_t direction, double* step_factor) {
  const CRequestMaterial material(c->options->material);
  CTracePasses passes;
  passes.m_c = c;
  passes.m_direction = direction;
  passes.field = &c->field;
  passes.pool = c->trajectory->pool;
  passes.material = &material;
  passes.gravity = c->options->material.gravity;
  passes.d0 = c->trajectory->start->diameter;
  passes.rho0 = c->trajectory->start->density;
  passes.P = P;
  passes.Q = Q;
  passes.v = v;
  passes.T = T;
  passes.next_velocity = vn;
  if (passes.Begin() == 0) return 0;
  const int32_t done = RunStepPasses(&passes, P, Q, c->field.domain, c->mesh_walls, step_factor, used);
  copy_cut(c, passes);
  if (done == 0) return 0;
  *Tn = passes.next_temperature;
  return 1;
}

// A boundary of the domain box that the step was cut at and that is
// neither periodic nor a symmetry plane: a wall unless it is an opening.
bool cut_at_closed_side(const STraceContext* c) {
  const int32_t f = c->exit_face;
  if (f < 0) return false;
  return c->field.periodic[f / 2] == 0 && (c->field.symmetry & (1 << f)) == 0;
}

// The first boundary face of the cv on the side it was cut at (or, for a
// face beyond the wall, its first boundary face): non-null when it belongs
// to an opening of the field.
const FACE_W* opening_face(const CV* cv, int32_t side) {
  if (cv == nullptr || cv->fw == nullptr) return nullptr;
  for (int32_t i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (f == nullptr) continue;
    const bool boundary = side >= 0 ? (f->is_fluid_boundary_side() && f->get_brick_side() == side) : f->is_type_a();
    if (!boundary) continue;
    return fw_WType != nullptr && f->fid >= 0 && fw_WType[f->fid] > 0 ? f : nullptr;
  }
  return nullptr;
}

// Moves the next point onto the wall point (flow mode); false with stop 5
// when it lies in no cell there.
bool slide_to_wall(STraceContext* c, TRAJ_POINT* Q, const double wall[3]) {
  Q->SetPosition(wall);
  ++c->trajectory->wall_hits;
  if (Q->Cell() == nullptr) {
    stop(c, FP_STOP_WALL_NO_CELL);
    return false;
  }
  return true;
}

// The wall of the mesh beside a point in a solid volume: its nearest point
// and unit normal (into the fluid); false when the volume has none.
bool mesh_wall_of(TRAJ_POINT* p, double wall[3], double normal[3]) {
  p->boundary_valid = 0;
  double d = kNoDistance;
  const double* points = nullptr;
  const double* n = nullptr;
  const bool found = p->NearestBoundary(&d, &points, &n, true) >= 0 && norm3(n) > 0.0;
  if (found) {
    const double length = norm3(n);
    for (int k = 0; k < 3; ++k) wall[k] = points[k], normal[k] = n[k] / length;
  }
  // The point's cache stays that of the walls the trace uses.
  p->boundary_valid = 0;
  return found;
}

int64_t stored_points(const STraceContext* c, int64_t turns) {
  return (c->options->flags & FP_FLAG_NO_POINTS) != 0 ? turns : c->trajectory->point_count;
}

// A step that ended beyond face f of an opening: the path leaves through
// it (stop 1), unless it has fewer than 4 points and the flow of Q's
// volume enters through the face. True when the trace ends.
bool leaves_through_opening(STraceContext* c, TRAJ_POINT* Q, const FACE_W* f, int64_t turns) {
  const double* m = Q->FlowValues(c->trajectory->pool);
  const bool inflow = m != nullptr && dot3(f->normal, m + 1) > 0.0;
  if (stored_points(c, turns) >= 4 || !inflow) {
    stop(c, FP_STOP_END);
    return true;
  }
  return false;
}

// The walls, openings and symmetry planes met by the step P -> Q; false
// when the trace ends (stop code set).
bool handle_boundary(STraceContext* c, TRAJ_POINT* P, TRAJ_POINT* Q, double vn[3], double T, int64_t turns) {
  const FP_OPTIONS* o = c->options;
  if (c->opening_exit) {
    stop(c, FP_STOP_END);
    return false;
  }
  CV* qcv = Q->ControlVolume();
  // Only a fluid volume of another region passes on without a look at the
  // boundaries; a solid volume or none lies beyond them.
  if (qcv != nullptr && !qcv->is_solid() && qcv->subdomain != region_of(P)) return true;
  const bool side = cut_at_closed_side(c);
  double wall[3];
  bool isWall = false;
  if (c->mesh_walls) {
    if (qcv == nullptr) {
      stop(c, FP_STOP_NO_CV);
      return false;
    }
    double d = kNoDistance;
    const double* points = nullptr;
    const int32_t kind = Q->NearestBoundary(&d, &points, nullptr, true);
    const bool beyond = kind >= 0 && d < 0.0;
    if (beyond || side) {
      if (o->plane_mode != 0) {
        stop(c, FP_STOP_END);
        return false;
      }
      if (const FACE_W* f = opening_face(qcv, beyond ? -1 : c->exit_face))
        return !leaves_through_opening(c, Q, f, turns);
      isWall = true;
      if (beyond) std::memcpy(wall, points, sizeof wall);
      else std::memcpy(wall, Q->pos, sizeof wall);
    }
  } else {
    double d = kNoDistance;
    const double* points = nullptr;
    const double* normal = nullptr;
    const int32_t kind = Q->NearestBoundary(&d, &points, &normal, false);
    if (kind >= 0 && d < 0.0) {
      if (o->plane_mode != 0 || kind == 1) {
        stop(c, FP_STOP_END);
        return false;
      }
      // Behind a triangle of a face that the mesh made an opening: the
      // step left through that opening.
      const CV* through = qcv != nullptr && !qcv->is_solid() ? qcv : P->ControlVolume();
      if (const FACE_W* f = OpeningAlong(through, normal)) return !leaves_through_opening(c, Q, f, turns);
      if (kind == 0 || kind == 2) {
        isWall = true;
        std::memcpy(wall, points + 3 * kind, sizeof wall);
      }
    } else if (side) {
      if (o->plane_mode != 0) {
        stop(c, FP_STOP_END);
        return false;
      }
      isWall = true;
      std::memcpy(wall, Q->pos, sizeof wall);
    } else if (double normal_in[3]; BehindMeshWall(Q, qcv, wall, normal_in)) {
      if (o->plane_mode != 0) {
        stop(c, FP_STOP_END);
        return false;
      }
      isWall = true;
    }
  }
  if (isWall) {
    if (c->particles) {
      TRAJ_POINT* target = Q;
      // At a side of the box the point beyond lies along the side's outward
      // normal, so that the impact sees the side's own normal.
      if (side && wall[0] == Q->pos[0] && wall[1] == Q->pos[1] && wall[2] == Q->pos[2]) {
        double outside[3] = {wall[0], wall[1], wall[2]};
        double depth = 0.0;
        for (int k = 0; k < 3; ++k) depth += (c->beyond[k] - wall[k]) * (c->beyond[k] - wall[k]);
        depth = std::sqrt(depth);
        if (!(depth > 0.0)) depth = 1e-9;
        outside[c->exit_face / 2] += (c->exit_face % 2 == 0 ? -depth : depth);
        target->SetPosition(outside);
      }
      if (ParticleWallImpact(c, target, wall, vn, T) == 0) return false;
    } else if (!slide_to_wall(c, Q, wall)) {
      return false;
    }
  }
  if (c->particles) {
    for (int f = 0; f < 6; ++f)
      if ((c->field.symmetry & (1 << f)) != 0 && Q->pos[f / 2] == c->field.domain[f]) vn[f / 2] = -vn[f / 2];
  }
  return true;
}

}  // namespace

const FACE_W* OpeningAlong(const CV* cv, const double normal[3]) {
  if (cv == nullptr || cv->fw == nullptr || fw_WType == nullptr) return nullptr;
  const FACE_W* best = nullptr;
  double along = -1.0;
  for (int32_t i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (f == nullptr || !(f->is_type_a() || f->is_fluid_boundary_side())) continue;
    const double a = std::fabs(dot3(f->normal, normal));
    if (a > along) along = a, best = f;
  }
  if (best == nullptr || best->fid < 0 || best->fid >= nFw_total || fw_WType[best->fid] <= 0) return nullptr;
  return best;
}

bool BehindMeshWall(TRAJ_POINT* Q, const CV* qcv, double wall[3], double normal[3]) {
  if (qcv == nullptr || !qcv->is_solid()) return false;
  if (!mesh_wall_of(Q, wall, normal)) return false;
  double gap[3];
  for (int k = 0; k < 3; ++k) gap[k] = Q->pos[k] - wall[k];
  const double depth = std::max(std::fabs(dot3(gap, normal)), FluidSideOffset());
  double behind[3];
  for (int k = 0; k < 3; ++k) behind[k] = wall[k] - depth * normal[k];
  Q->SetPosition(behind);
  return true;
}

void OntoFluidSideOfMeshWall(TRAJ_POINT* p) {
  const CV* cv = p->ControlVolume();
  const double* box = p->CellBox();
  if (cv == nullptr || !cv->is_solid() || box == nullptr) return;
  double wall[3], normal[3];
  if (!mesh_wall_of(p, wall, normal)) return;
  const double limit = 0.1 * std::min({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  double to[3];
  for (double offset = FluidSideOffset(); offset > 0.0 && offset <= limit; offset *= 10.0) {
    for (int k = 0; k < 3; ++k) to[k] = wall[k] + offset * normal[k];
    p->SetPosition(to);
    const CV* v = p->ControlVolume();
    if (v != nullptr && !v->is_solid()) return;
  }
}

double FluidSideOffset() {
  return std::max({MeshMeasures.tolerance[0], MeshMeasures.tolerance[1], MeshMeasures.tolerance[2]});
}

double StepLength(TRAJ_POINT* P, bool meshWalls, double nearWallLength, double* factor) {
  const double* box = P->CellBox();
  if (box == nullptr) return 0.0;
  const double h = 0.3 * ((box[1] - box[0]) + (box[3] - box[2]) + (box[5] - box[4]));
  if (!meshWalls && h > 0.0) {
    double d = 0.0;
    if (P->NearestBoundary(&d, nullptr, nullptr, false) >= 0) {
      double m = std::max(d, 0.3 * nearWallLength);
      m = std::max(m, 0.01 * h);
      if (m >= 0.4 * h) m = h;
      *factor = std::min(*factor, m / h);
    }
  }
  return h;
}

bool StepLeavesThroughOpening(TRAJ_POINT* P, TRAJ_POINT* Q, bool boxCut, double* fraction) {
  if (fw_WType == nullptr) return false;
  const CV* cv = P->ControlVolume();
  if (cv == nullptr || cv->fw == nullptr) return false;
  double step[3];
  for (int k = 0; k < 3; ++k) step[k] = Q->pos[k] - P->pos[k];
  double first = 2.0;
  for (int32_t i = 0; i < cv->n_fw; ++i) {
    const FACE_W* f = cv->fw[i];
    if (f == nullptr || f->fid < 0 || f->fid >= nFw_total || fw_WType[f->fid] <= 0) continue;
    // A side of the box that the step was cut at is left to the box cut.
    if (f->is_fluid_boundary_side() && boxCut) continue;
    // The normal runs from l_cv to r_cv: outward of P's volume is its side.
    const double out = f->l_cv == cv ? 1.0 : (f->r_cv == cv ? -1.0 : 0.0);
    if (out == 0.0) continue;
    const double along = out * dot3(f->normal, step);
    if (!(along > 0.0)) continue;
    double rel[3];
    for (int k = 0; k < 3; ++k) rel[k] = f->crd[k] - P->pos[k];
    const double t = out * dot3(f->normal, rel) / along;
    if (!(t >= 0.0 && t <= 1.0) || t >= first) continue;
    double hit[3];
    if (!intersect_line_fw(f, P->pos, step, hit)) continue;
    first = t;
  }
  if (first > 1.0) return false;
  double q[3];
  for (int k = 0; k < 3; ++k) q[k] = P->pos[k] + first * step[k];
  Q->SetPosition(q);
  *fraction *= first;
  return true;
}

int32_t RunStepPasses(CStepPasses* s, TRAJ_POINT* P, TRAJ_POINT* Q, const double domain[6], bool meshWalls,
                      double* step_factor, double* time_step) {
  const SUBDOMAIN* regionP = region_of(P);
  int32_t passes = 0, redos = 0;
  double factor = *step_factor, accepted = factor, fraction = 1.0, dt = 0.0;
  s->exit_face = -1;
restart:
  dt = s->Size(&factor);
  accepted = factor;
  for (int32_t k = 0; k < 3;) {
    if (++passes > kMaxPasses) {
      s->Stop(FP_STOP_PASSES);
      return 0;
    }
    double q[3], fp = factor;
    const int32_t pass = s->Pass(k, dt, factor, q, &fp);
    if (pass == 0) return 0;
    // A pass that overflows (exp(-k dt) backward, a sub-step divisor near 0)
    // is rejected like a step that jumps too far.
    if (pass < 0 || !finite3(q)) {
      dt *= 0.2;
      k = 0;
      continue;
    }
    fp = std::clamp(fp, 0.02, 0.4);
    if (redo_step(fp, &factor, &accepted, &redos)) goto restart;
    // Most passes end in P's cell: its lookup is taken over.
    Q->SetPositionNear(q, *P);
    // The box cut: Q moves onto the side it leaves through.
    s->exit_face = -1;
    fraction = 1.0;
    if (!in_box(Q->pos, domain)) {
      double end[3] = {Q->pos[0], Q->pos[1], Q->pos[2]};
      std::memcpy(s->beyond, end, sizeof end);
      int32_t face = -1;
      fraction = SegmentBoxExit(domain, P->pos, end, &face);
      if (fraction < 1e-5) {
        s->Stop(FP_STOP_LEFT_DOMAIN);
        return 0;
      }
      s->exit_face = face;
      Q->SetPositionNear(end, *P);
    }
    if (s->EndsAt(P, Q, &fraction)) break;
    if (P->IsNeighbour(*Q, meshWalls) == 0) {
      dt *= 0.2;
      k = 0;
      continue;
    }
    if (region_of(Q) != regionP) break;
    ++k;
  }
  *time_step = fraction * dt;
  *step_factor = accepted;
  return 1;
}

int32_t CParticlePasses::Begin() {
  next_temperature = T;
  if (FlowAtParticle(*field, pool, P, uP, &TfP, &rhoP) == 0) {
    Stop(FP_STOP_NO_VALUES);
    return 0;
  }
  if (!inertial) return 1;
  const double rho_p = Density(T);
  ParticleRatesWithFlow(*field, pool, rho_p, SpecificHeat(T), d0, rho0, v, T, P, uP, TfP, rhoP, &Memo(), &kvP, &kTP);
  ParticleAcceleration(aP, rhoP, rho_p, P, gravity, v, uP);
  return 1;
}

// The temperature a pass ends with. The passes take it before their
// velocity: it needs only the pass's rates, so its exp runs while the
// velocity's sub-steps wait on their chain of roots and divisions.
void CParticlePasses::RelaxTemperature(double kT, double dt, double Tf) {
  const double eT = std::exp(-kT * dt);
  next_temperature = eT * T + (1.0 - eT) * Tf;
}

int32_t CParticlePasses::Pass(int32_t k, double dt, double factor, double q[3], double* proposed) {
  double* vn = next_velocity;
  if (!inertial) {
    // A massless tracer moves with the flow.
    double D[3] = {0, 0, 0};
    if (k == 0) {
      std::memcpy(vn, uP, sizeof uP);
    } else {
      if (FlowAtParticle(*field, pool, Q, vn, nullptr, nullptr) == 0) {
        Stop(FP_STOP_NO_VALUES);
        return 0;
      }
      for (int i = 0; i < 3; ++i) D[i] = dt * (v[i] + vn[i]) / 2.0;
    }
    *proposed = direction_factor(v, vn, factor);
    for (int i = 0; i < 3; ++i) q[i] = P->pos[i] + (k == 0 ? dt * vn[i] : D[i]);
    return finite3(q) ? 1 : -1;
  }
  double kv = kvP, kT = kTP, Tf = TfP, a[3] = {aP[0], aP[1], aP[2]}, u[3] = {uP[0], uP[1], uP[2]};
  double D[3] = {0, 0, 0};
  double rel = 0.0;
  const double Tq = next_temperature;
  if (k == 0) {
    RelaxTemperature(kT, dt, Tf);
    const double e = std::exp(-kv * dt);
    const double b = std::fabs(kv * dt) < 1e-10 ? dt : (1.0 - e) / kv;
    for (int i = 0; i < 3; ++i) vn[i] = e * v[i] + (1.0 - e) * u[i] + b * a[i];
  } else {
    double uQ[3], TfQ = 0.0, rhoQ = 0.0;
    if (FlowAtParticle(*field, pool, Q, uQ, &TfQ, &rhoQ) == 0) {
      Stop(FP_STOP_NO_VALUES);
      return 0;
    }
    double kvQ = kvP, kTQ = kTP;
    const double rhoPartQ = Density(Tq);
    ParticleRatesWithFlow(*field, pool, rhoPartQ, SpecificHeat(Tq), d0, rho0, vn, Tq, Q, uQ, TfQ, rhoQ, &Memo(), &kvQ,
                          &kTQ);
    double aQ[3];
    ParticleAcceleration(aQ, rhoQ, rhoPartQ, Q, gravity, vn, uQ);
    rel = std::max({relative_change(kvP, kvQ), relative_change(kTP, kTQ), relative_change(TfP, TfQ),
                    relative_change(rhoP, rhoQ)});
    kv = (kvP + kvQ) / 2.0;
    kT = (kTP + kTQ) / 2.0;
    Tf = (TfP + TfQ) / 2.0;
    for (int i = 0; i < 3; ++i) a[i] = (aP[i] + aQ[i]) / 2.0, u[i] = (uP[i] + uQ[i]) / 2.0;
    RelaxTemperature(kT, dt, Tf);
    if (20.0 * kv * dt > 1000.0) {
      RelaxVelocity(v, vn, u, kv, dt, a, 1);
      for (int i = 0; i < 3; ++i) D[i] = dt * vn[i];
    } else {
      // Central differences of dv/dt = k (u - v) + a along the chord, the
      // flow velocity varying linearly with the path length.
      double n = std::floor(20.0 * kv * dt + 1.0);
      if (!(n >= 1.0)) n = 1.0;
      const int32_t steps = static_cast<int32_t>(n);
      const double tau = dt / steps;
      double chord[3];
      for (int i = 0; i < 3; ++i) chord[i] = Q->pos[i] - P->pos[i];
      const double lc = norm3(chord);
      if (lc == 0.0) {
        std::memcpy(vn, uQ, sizeof uQ);
      } else {
        double su[3];
        for (int i = 0; i < 3; ++i) su[i] = (uQ[i] - uP[i]) / lc;
        chord_sub_steps(v, uP, su, a, kv, tau, steps, vn, D);
      }
    }
  }
  for (int i = 0; i < 3; ++i) q[i] = P->pos[i] + (k == 0 ? dt * vn[i] : D[i]);
  if (!finite3(vn) || !std::isfinite(next_temperature) || !finite3(q)) return -1;
  double fp = direction_factor(v, vn, factor);
  if (k > 0) {
    double frel = factor;
    if (rel == 0.0) frel = 0.4;
    else if (rel < 0.5) frel = 0.5 * factor / rel;
    else if (rel > 2.0) frel = 1.25 * factor / rel;
    fp = std::min(fp, frel);
  }
  *proposed = fp;
  return 1;
}

int32_t FlowAtPoint(STraceContext* c, TRAJ_POINT* point, double velocity[3], double* T_f, double* rho_f) {
  if (FlowAtParticle(c->field, c->trajectory->pool, point, velocity, T_f, rho_f) == 0) {
    stop(c, FP_STOP_NO_VALUES);
    return 0;
  }
  if (velocity != nullptr && !c->particles) project_on_plane(c->options, velocity);
  return 1;
}

int32_t ParticleWallImpact(STraceContext* c, TRAJ_POINT* next, const double wall_point[3], double v[3],
                           double /*temperature*/) {
  FP_WALL_IMPACT impact{};
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = next->pos[k] - wall_point[k], impact.point[k] = wall_point[k];
  const double ld = norm3(d), lv = norm3(v);
  double n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
  if (ld > 0.0) {
    for (int k = 0; k < 3; ++k) n[k] = d[k] / ld;
    impact.normal_speed = std::fabs(dot3(v, n));
    // A particle at rest meets the wall at no angle and no speed.
    impact.angle = lv > 0.0 ? std::asin(std::min(1.0, impact.normal_speed / lv)) : 0.0;
    impact.tangential_speed = lv * std::cos(impact.angle);
    // The tangent drops the normal component whichever way v crosses.
    const double vn = dot3(v, n);
    for (int k = 0; k < 3; ++k) t[k] = v[k] - vn * n[k];
    const double lt = norm3(t);
    if (lt > 0.0)
      for (int k = 0; k < 3; ++k) t[k] /= lt;
  } else {
    impact.angle = M_PI / 2.0;
    impact.tangential_speed = 0.0;
    impact.normal_speed = lv;
  }
  std::memcpy(impact.normal, n, sizeof n);
  impact.reflected = c->options->reflection;
  c_array<FP_WALL_IMPACT, 16>& list = c->trajectory->wall_impacts;
  if (list.Reserve(list.count + 1)) list.data[list.count++] = impact;
  if (c->options->reflection != 1) {
    stop(c, FP_STOP_WALL_HIT);
    return 0;
  }
  if (ld > 0.0 && lv > 0.0) {
    for (int k = 0; k < 3; ++k) v[k] = impact.tangential_speed * t[k] - impact.normal_speed * n[k];
  } else if (ld == 0.0) {
    for (int k = 0; k < 3; ++k) v[k] = -v[k];
  }
  // On the wall point itself the next step would find no flow values (it
  // lies on the mesh's wall, its cell's fluid part beside it): the particle
  // goes on from the fluid side, the wall point moved into the fluid along
  // the wall normal by the mesh tolerance.
  double resume[3];
  const double tolerance = FluidSideOffset();
  for (int k = 0; k < 3; ++k) resume[k] = wall_point[k] - tolerance * n[k];
  next->SetPosition(resume);
  OntoFluidSideOfMeshWall(next);
  if (next->Cell() == nullptr) {
    stop(c, FP_STOP_WALL_NO_CELL);
    return 0;
  }
  ++c->trajectory->wall_hits;
  return 1;
}

int32_t TraceStep(STraceContext* c, TRAJ_POINT* point, const double velocity[3], double temperature,
                  TRAJ_POINT* next, double next_velocity[3], double* next_temperature, double* time_step,
                  int32_t direction, double* step_factor) {
  c->exit_face = -1;
  c->opening_exit = false;
  if (c->particles)
    return particle_step(c, point, velocity, temperature, next, next_velocity, next_temperature, time_step,
                         direction, step_factor);
  *next_temperature = temperature;
  return flow_step(c, point, velocity, next, next_velocity, time_step, direction, step_factor);
}

void TraceDirection(STraceContext* c, int32_t direction) {
  FP_TRAJECTORY* t = c->trajectory;
  const FP_OPTIONS* o = c->options;
  FP_START* s = t->start;
  const bool storing = (o->flags & FP_FLAG_NO_POINTS) == 0;
  double factor = 0.4;
  t->time = 0.0;
  t->length = 0.0;
  int32_t sameCell = 0;
  TRAJ_POINT P, Q;
  P.SetPositionF(s->position);
  if (P.Cell() == nullptr) return;
  double v[3] = {0, 0, 0}, T = 0.0;
  if (!c->particles) {
    if (FlowAtPoint(c, &P, v, nullptr, nullptr) == 0) return;
  } else {
    double u[3], Tf = 0.0, rho = 0.0;
    if (FlowAtPoint(c, &P, u, &Tf, &rho) == 0) return;
    if (s->velocity_given != 0) {
      std::memcpy(v, s->velocity, sizeof v);
    } else {
      StartVelocityAlongFlow(P.values + 1, rho, s->relative_speed, v);
    }
    T = s->temperature_given != 0 ? s->temperature : Tf + s->temperature;
    s->density = MaterialProperty(o->material.density, T);
  }
  for (int64_t turn = 0;; ++turn) {
    if (storing) {
      if (AddTrajectoryPoint(t, o, &P, T, v, 1) == 0) {
        stop(c, FP_STOP_PASSES);
        return;
      }
    }
    if (turn > 0) {
      for (int k = 0; k < 3; ++k) {
        if (c->field.periodic[k] == 0) continue;
        double* x = &P.pos[k];
        if (*x == c->field.domain[2 * k]) *x = c->field.domain[2 * k + 1];
        else if (*x == c->field.domain[2 * k + 1]) *x = c->field.domain[2 * k];
        else continue;
        P.Invalidate();
        if (storing && AddTrajectoryPoint(t, o, &P, T, v, 0) == 0) {
          stop(c, FP_STOP_PASSES);
          return;
        }
      }
    }
    if (std::fabs(t->length) >= o->max_length) return stop(c, FP_STOP_LENGTH);
    if (std::fabs(t->time) >= o->max_time) return stop(c, FP_STOP_TIME);
    if (t->steps >= c->max_steps) return stop(c, FP_STOP_STEPS);
    if (c->particles && P.PorousFraction() >= kPorousBody) return stop(c, FP_STOP_POROUS);
    if (sameCell > kMaxSameCell) return stop(c, FP_STOP_STALL);
    double vn[3], Tn = T, dt = 0.0;
    if (TraceStep(c, &P, v, T, &Q, vn, &Tn, &dt, direction, &factor) == 0) return;
    const bool goesOn = handle_boundary(c, &P, &Q, vn, Tn, turn + 1);
    if (!goesOn && !c->opening_exit) return;
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = Q.pos[k] - P.pos[k];
    t->length += norm3(d) * direction;
    t->time += dt;
    if (!goesOn) {
      // The path ends where it left the fluid through the opening.
      ++t->steps;
      if (storing && AddTrajectoryPoint(t, o, &Q, Tn, vn, 1) == 0) stop(c, FP_STOP_PASSES);
      return;
    }
    if (Q.Cell() == P.Cell()) ++sameCell;
    else sameCell = 0;
    P.CopyFrom(Q);
    std::memcpy(v, vn, sizeof v);
    T = Tn;
    ++t->steps;
  }
}

void TraceTrajectory(const FP_OPTIONS* options, FP_TRAJECTORY* t, const SFlowPathField* field) {
  if (options == nullptr || t == nullptr) return;
  t->point_count = 0;
  t->positions.count = t->times.count = t->lengths.count = 0;
  t->values.count = t->flags.count = t->particle_values.count = 0;
  t->wall_impacts.count = 0;
  t->stop_code = 0;
  t->wall_hits = 0;
  t->steps = 0;
  t->time = t->length = 0.0;
  if (t->start == nullptr) return;
  if (t->pool == nullptr) t->pool = new (std::nothrow) FP_EVALUATOR_POOL();
  if (t->pool == nullptr) return;
  // A streamline reads pressure, mass fluxes and density only, a particle
  // those and its region's temperature and gas properties, unless the points
  // record the raw flow values.
  const bool raw = (options->flags & FP_FLAG_RAW_VALUES) != 0;
  t->pool->flow_options = raw ? 0 : (options->particle_mode == 0 ? kOptionFlowCore : kOptionFlowParticle);
  STraceContext c;
  c.options = options;
  c.trajectory = t;
  if (field != nullptr) c.field = *field;
  else if (!FlowPathPrepareField(&c.field)) return;
  FlowPathReadPointParameters(c.field, t->pool);
  c.max_steps = options->max_steps > 0 ? options->max_steps : kDefaultMaxSteps;
  c.particles = options->particle_mode != 0;
  // Without the model geometry the walls can only come from the mesh.
  c.mesh_walls = options->mesh_walls != 0 || c.field.has_geometry == 0;
  const int32_t flags = options->flags;
  if ((flags & FP_FLAG_BOTH) != 0) {
    TraceDirection(&c, -1);
    if ((flags & FP_FLAG_NO_POINTS) == 0) {
      ReverseTrajectory(t, options->recorded_count);
      // The start point ends the backward part; the forward pass records it
      // again. A start in no cell recorded nothing to drop.
      if (t->point_count > 0) --t->point_count;
    }
  }
  TraceDirection(&c, (flags & (FP_FLAG_FORWARD | FP_FLAG_BOTH)) != 0 ? 1 : -1);
  if ((flags & FP_FLAG_NO_POINTS) != 0) return;
  if ((flags & FP_FLAG_THIN) != 0) ThinTrajectory(options, t);
  else FitTrajectory(t);
}
