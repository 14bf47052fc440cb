// Particle paths at walls and boundaries; see ps_walls.h.
#include "viewer/paths/ps_walls.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/paths/flowpath3.h"
#include "viewer/paths/fp_trace.h"
#include "viewer/paths/traj_point.h"
#include "viewer/paths/w_flowpath_proc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Impacts at no more than this angle (rad) only graze the wall.
constexpr double kGrazing = 0.01;
// Below this angle the angle function is capped at 20 times the angle.
constexpr double kShallow = 0.05;
// 1 / (1 - 0.8) in double arithmetic: the point reaches the wall at s = 1.
constexpr double kPullToWall = 5.000000000000001;

// The locks of the per-wall-face arrays, one per group, made with the
// library.
std::mutex ErosionLock;
std::mutex AccumulationLock;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm3(const double* a) { return std::sqrt(dot3(a, a)); }

const SUBDOMAIN* region_of(TRAJ_POINT* p) {
  CV* cv = p->ControlVolume();
  return cv != nullptr ? cv->subdomain : nullptr;
}

// The path's contribution to the face: the last one when it is the same
// face (consecutive events on one face add up there), else a new one.
PS_WALL_CONTRIBUTION& contribution(PS_PATH* path, int32_t face) {
  std::vector<PS_WALL_CONTRIBUTION>& list = path->wall_contributions;
  if (list.empty() || list.back().face != face) {
    list.emplace_back();
    list.back().face = face;
  }
  return list.back();
}

// Puts a massless tracer back onto the wall point; false with code 5 when
// it then lies in no cell.
bool tracer_onto_wall(SParticleTrace* t, TRAJ_POINT* Q, const double wall[3]) {
  Q->SetPosition(wall);
  ++t->path->wall_interactions;
  if (Q->Cell() == nullptr) {
    t->path->stop_code = FP_STOP_WALL_NO_CELL;
    return false;
  }
  return true;
}

bool is_end_code(int32_t code) { return code == 1 || code == 5 || code == 6 || code == 12 || code == 15; }

}  // namespace

int32_t ParticleWallCollision(SParticleTrace* t, TRAJ_POINT* P, TRAJ_POINT* Q, const double W[3],
                              const double* N, double V[3], double* temperature) {
  const PS_OPTIONS& o = *t->options;
  PS_PATH* path = t->path;
  CV* cv = Q->ControlVolume();
  if (cv == nullptr) {
    Q->Invalidate();
    cv = Q->ControlVolume();
  }
  const FACE_W* F = cv != nullptr ? get_cv_fw_type_a(cv) : nullptr;
  if (F == nullptr) return 1;

  // The normal into the wall.
  double n[3] = {0, 0, 0};
  if (N != nullptr) {
    const double ln = norm3(N);
    if (ln > 0.0)
      for (int k = 0; k < 3; ++k) n[k] = -N[k] / ln;
  } else if (t->mesh_walls) {
    for (int k = 0; k < 3; ++k) n[k] = -F->normal[k];
  } else {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = Q->pos[k] - W[k];
    const double ld = norm3(d);
    if (ld > 0.0)
      for (int k = 0; k < 3; ++k) n[k] = d[k] / ld;
  }
  if (t->field.flat_axis >= 0 && t->field.flat_axis < 3) n[t->field.flat_axis] = 0.0;
  const double nl = norm3(n);
  // A moving wall: the impact sees the particle's velocity relative to the
  // wall's motion along it, which the reflected particle keeps.
  double wt[3] = {0, 0, 0};
  if (t->field.wall_motion != 0) {
    if (const double* w = loaded_wall_velocity(face_wall_number(F))) {
      const double wn = dot3(w, n);
      for (int k = 0; k < 3; ++k) wt[k] = w[k] - wn * n[k], V[k] -= wt[k];
    }
  }

  // The impact. A particle at rest relative to the wall does not hit it.
  const double speed = norm3(V);
  double theta = 0.0, Vn = 0.0, Vt = 0.0, tangent[3] = {0, 0, 0};
  const bool impact = speed > 0.0;
  if (impact) {
    if (nl == 0.0) {
      theta = kPi / 2.0;
      Vn = speed;
    } else {
      Vn = std::max(dot3(V, n), 0.0);
      theta = std::asin(std::min(1.0, Vn / speed));
      Vt = std::cos(theta) * speed;
      for (int k = 0; k < 3; ++k) tangent[k] = V[k] - Vn * n[k];
      const double lt = norm3(tangent);
      if (lt > 0.0)
        for (int k = 0; k < 3; ++k) tangent[k] /= lt;
    }
  }

  const PS_WALL_CONDITION* condition = WallConditionOfFace(F->fid);
  const int32_t kind = condition != nullptr ? (condition->kind & 0xFF) : 0;
  bool reflect = false;
  double Vt2 = 0.0, Vn2 = 0.0;
  if (kind == 1) {
    reflect = true, Vt2 = Vt, Vn2 = Vn;
  } else if (kind == 2) {
    reflect = true;
    Vt2 = EvaluateProperty(condition->tangential_restitution, 0.0) * Vt;
    Vn2 = EvaluateProperty(condition->normal_restitution, 0.0) * Vn;
  }

  // Erosion, also where the wall does not reflect.
  if (impact && theta > kGrazing && (o.erosion_mass != nullptr || o.erosion_depth != nullptr) && F->area > 0.0) {
    const FP_START& s = path->start;
    const double rho = EvaluateProperty(o.material.density, *temperature);
    const double d = rho > 0.0 && s.density > 0.0 ? s.diameter * std::cbrt(s.density / rho) : s.diameter;
    double f = EvaluateProperty(o.erosion[PS_EROSION_ANGLE], theta);
    if (theta < kShallow) f = std::min(f, 20.0 * theta);
    const double E = EvaluateProperty(o.erosion[PS_EROSION_K], 0.0) * EvaluateProperty(o.erosion[PS_EROSION_DIAMETER], d) *
                     f * std::pow(speed, EvaluateProperty(o.erosion[PS_EROSION_EXPONENT], speed)) * s.mass_flow /
                     F->area;
    PS_WALL_CONTRIBUTION& c = contribution(path, F->fid);
    c.erosion_mass += E;
    if (condition != nullptr) {
      const double rho_w = EvaluateProperty(condition->wall_density, 0.0);
      // A wall without a density has no depth to wear.
      if (rho_w > 0.0) c.erosion_depth += E / rho_w;
    }
    c.impacts += 1;
  }

  if (!reflect) {
    for (int k = 0; k < 3; ++k) V[k] += wt[k];
    path->stop_code = FP_STOP_WALL_HIT;
    return 0;
  }

  if (!impact) {
    for (int k = 0; k < 3; ++k) V[k] = wt[k];
  } else if (nl == 0.0) {
    const double s = -std::sqrt(Vt2 * Vt2 + Vn2 * Vn2) / speed;
    for (int k = 0; k < 3; ++k) V[k] = V[k] * s + wt[k];
  } else {
    for (int k = 0; k < 3; ++k) V[k] = Vt2 * tangent[k] - Vn2 * n[k] + wt[k];
  }

  // Back onto the wall side: where the step crossed the wall plane, pulled
  // toward W the closer the crossing lies to P.
  double q[3] = {W[0], W[1], W[2]};
  if (nl != 0.0 && theta > kGrazing) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) a[k] = P->pos[k] - Q->pos[k], b[k] = W[k] - Q->pos[k];
    const double an = dot3(a, n);
    if (an != 0.0) {
      const double s = dot3(b, n) / an;
      if (s >= 0.0 && s <= 1.0) {
        for (int k = 0; k < 3; ++k) q[k] = Q->pos[k] + s * a[k];
        if (s > 0.8)
          for (int k = 0; k < 3; ++k) q[k] += (s - 0.8) * kPullToWall * (W[k] - q[k]);
      }
    }
  }
  Q->SetPosition(q);
  // Where the model's wall lies behind the mesh's, that point is in the
  // solid part of its cut cell, where the next step would find no flow
  // values: the particle goes on from the fluid side of the mesh's wall.
  OntoFluidSideOfMeshWall(Q);
  if (Q->Cell() == nullptr) {
    path->stop_code = FP_STOP_WALL_NO_CELL;
    return 0;
  }
  ++path->wall_interactions;
  return 1;
}

int32_t ParticleWallCheck(SParticleTrace* t, TRAJ_POINT* P, TRAJ_POINT* Q, double V[3], double* temperature) {
  PS_PATH* path = t->path;
  CV* qcv = Q->ControlVolume();
  // A fluid volume of another region passes on without a look at the
  // walls; a solid volume or none lies beyond them.
  if (qcv != nullptr && !qcv->is_solid() && qcv->subdomain != region_of(P)) return 1;
  double wall[3];
  bool behind = false;
  if (t->mesh_walls) {
    if (Q->Cell() == nullptr || qcv == nullptr) {
      path->stop_code = FP_STOP_NO_CV;
      return 0;
    }
    double d = 0.0;
    const double* points = nullptr;
    if (Q->NearestBoundary(&d, &points, nullptr, true) >= 0 && d < 0.0) {
      const FACE_W* F = get_cv_fw_type_a(qcv);
      const bool ends = F != nullptr && fw_WType != nullptr && F->fid >= 0 && F->fid < nFw_total &&
                        fw_WType[F->fid] > 0;
      if (ends) {
        if (path->point_count >= 4) {
          path->stop_code = FP_STOP_END;
          return 0;
        }
        // Near the start a path may still be leaving an inflow face.
        const double* m = Q->FlowValues(path->pool);
        if (m == nullptr || !(dot3(m + 1, F->normal) > 0.0)) {
          path->stop_code = FP_STOP_END;
          return 0;
        }
      } else {
        behind = true;
        for (int k = 0; k < 3; ++k) wall[k] = points[k];
        if (t->inertial) {
          if (ParticleWallCollision(t, P, Q, wall, nullptr, V, temperature) == 0) return 0;
          behind = false;
        }
      }
    }
  } else {
    double d = 0.0;
    const double* points = nullptr;
    const double* normal = nullptr;
    const int32_t kind = Q->NearestBoundary(&d, &points, &normal, false);
    // Behind a triangle of a face that the mesh made an opening, the path
    // left through it.
    const CV* through = qcv != nullptr && !qcv->is_solid() ? qcv : P->ControlVolume();
    if (kind >= 0 && d < 0.0 && (kind == 1 || OpeningAlong(through, normal) != nullptr)) {
      path->stop_code = FP_STOP_END;
      return 0;
    }
    double N[3];
    if (kind >= 0 && d < 0.0 && (kind == 0 || kind == 2)) {
      for (int k = 0; k < 3; ++k) wall[k] = points[3 * kind + k], N[k] = normal[k];
      behind = true;
    } else if (!(kind >= 0 && d < 0.0) && BehindMeshWall(Q, qcv, wall, N)) {
      behind = true;
    }
    if (behind && t->inertial) {
      if (ParticleWallCollision(t, P, Q, wall, N, V, temperature) == 0) return 0;
      behind = false;
    }
  }
  if (!t->inertial) return behind ? (tracer_onto_wall(t, Q, wall) ? 1 : 0) : 1;
  for (int f = 0; f < 6; ++f)
    if ((t->field.symmetry & (1 << f)) != 0 && Q->pos[f / 2] == t->field.domain[f]) V[f / 2] = -V[f / 2];
  return 1;
}

void AccumulateParticleEnd(int32_t code, const FACE_W* F, const FP_START& start, const PS_OPTIONS& o, double T,
                           bool add, PS_PATH* path) {
  if ((o.accumulation_mass == nullptr && o.accumulation_height == nullptr) || F == nullptr || path == nullptr) return;
  if (!is_end_code(code) || !(F->area > 0.0)) return;
  const double q = start.mass_flow / F->area;
  PS_WALL_CONTRIBUTION& c = contribution(path, F->fid);
  c.accumulation_mass += add ? q : -q;
  const double rho = EvaluateProperty(o.material.density, T);
  if (rho > 0.0) c.accumulation_height += add ? q / rho : -q / rho;
  c.particles += 1;
}

int32_t MergeWallContributions(const PS_OPTIONS& o, PS_PATH* path) {
  if (path == nullptr) return 0;
  int32_t skipped = 0;
  std::scoped_lock hold(ErosionLock, AccumulationLock);
  for (const PS_WALL_CONTRIBUTION& c : path->wall_contributions) {
    if (c.face < 0 || c.face >= o.wall_face_count) {
      ++skipped;
      continue;
    }
    const size_t f = static_cast<size_t>(c.face);
    if (o.erosion_mass != nullptr) o.erosion_mass[f] += c.erosion_mass;
    if (o.erosion_depth != nullptr) o.erosion_depth[f] += c.erosion_depth;
    if (o.impact_count != nullptr) o.impact_count[f] += c.impacts;
    if (o.accumulation_mass != nullptr) o.accumulation_mass[f] += c.accumulation_mass;
    if (o.accumulation_height != nullptr) o.accumulation_height[f] += c.accumulation_height;
    if (o.particle_count != nullptr) o.particle_count[f] += c.particles;
  }
  return skipped;
}
