// Trajectory point storage; see w_flowpath2.h.
#include "viewer/paths/w_flowpath2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/flowpath3.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/traj_point.h"

namespace {

// Resizes to exactly n elements (the end of thinning): a larger buffer is
// reallocated to its new size, an empty one freed.
template <class T, int32_t Step>
void fit(c_array<T, Step>* a, int64_t n) {
  if (n <= 0) {
    a->Free();
    return;
  }
  // A length above the capacity needs growth, not trimming; when that fails, the array keeps its
  // old count.
  if (n > a->capacity) {
    if (GrowTrajectoryArray(a, n)) a->count = static_cast<int32_t>(n);
    return;
  }
  // A failed reallocation leaves the old block and capacity in place. The count below still drops
  // to n, because the first n elements are there either way.
  void* block = m_realloc(a->data, static_cast<uint32_t>(uint64_t(n) * sizeof(T)), mem__c_arrays__arr);
  if (block != nullptr) {
    a->data = static_cast<T*>(block);
    a->capacity = static_cast<int32_t>(n);
  }
  a->count = static_cast<int32_t>(n);
}

// Gives back the room beyond the stored elements; the elements stay.
template <class T, int32_t Step>
void shrink_to_count(c_array<T, Step>* a) {
  if (a->count <= 0) {
    a->Free();
    return;
  }
  // With no spare room a reallocation would gain nothing.
  if (a->count >= a->capacity) return;
  void* block = m_realloc(a->data, static_cast<uint32_t>(uint64_t(a->count) * sizeof(T)), mem__c_arrays__arr);
  if (block == nullptr) return;
  a->data = static_cast<T*>(block);
  a->capacity = a->count;
}

// Exchanges rows i and j of a flat array holding `width` values per row: with width 3, rows 0 and
// 2 trade elements 0 to 2 with 6 to 8.
template <class T>
void swap_rows(T* data, int64_t i, int64_t j, int64_t width) {
  for (int64_t k = 0; k < width; ++k) std::swap(data[i * width + k], data[j * width + k]);
}

// Null options and a negative count both become 0, so callers can multiply the result into array
// sizes without checking it again.
int32_t recorded_count_of(const FP_OPTIONS* o) { return o != nullptr && o->recorded_count > 0 ? o->recorded_count : 0; }
// The count is 0 without a parameter list as well, since EvaluatePointParameters indexes that list
// for each particle column.
int32_t particle_count_of(const FP_OPTIONS* o) {
  return o != nullptr && o->particle_param_count > 0 && o->particle_params != nullptr ? o->particle_param_count : 0;
}

// The particle's state at a stored point: its velocity and temperature, the
// material density at that temperature, the diameter that keeps the start
// mass (d0 (rho0 / rho)^(1/3)), the porous factor, the position and the
// trajectory's time and length.
void particle_state_at(const FP_TRAJECTORY* t, const FP_OPTIONS* o, TRAJ_POINT* point, double T, const double v[3],
                       double state[PS_STATE_SIZE]) {
  // Slots are addressed through the PS_STATE_ indices, the same layout RecordDropPoint fills by
  // hand.
  for (int k = 0; k < 3; ++k) state[PS_STATE_VX + k] = v[k];
  state[PS_STATE_T] = T;
  const double rho = MaterialProperty(o->material.density, T);
  const double d0 = t->start != nullptr ? t->start->diameter : 0.0;
  const double rho0 = t->start != nullptr ? t->start->density : 0.0;
  state[PS_STATE_RHO] = rho;
  // A start density of 8000 falling to 1000 gives cbrt(8) = 2, so the diameter doubles. If either
  // density is not positive the start diameter stands, which avoids a division by zero; a
  // trajectory without start data gets 0.
  state[PS_STATE_D] = rho > 0.0 && rho0 > 0.0 ? d0 * std::cbrt(rho0 / rho) : d0;
  state[PS_STATE_POROUS] = 1.0 - point->PorousFraction();
  for (int k = 0; k < 3; ++k) state[PS_STATE_X + k] = point->pos[k];
  // Time and length come from the trajectory, not from the point, so the caller must have advanced
  // them before the point is added.
  state[PS_STATE_TIME] = t->time;
  state[PS_STATE_LENGTH] = t->length;
}

// Evaluator option: velocity-like values of a porous volume times its
// porosity factor.
constexpr int32_t kOptionPorosityFactor = 4;

// The trajectory that droplet positions are recorded into, with its
// settings (SelectDropTrajectory); null while none is selected.
FP_TRAJECTORY* DropTrajectory = nullptr;
const FP_OPTIONS* DropSettings = nullptr;

}  // namespace

// Swaps the general temperature for the solid or the fluid one, according to the kind of volume
// the point lies in. Other parameters pass through unchanged, and so does the temperature when the
// specific parameter is not registered. `cv` must not be null for the temperature, as its kind is
// read.
SPointParameter RecordedParameterIn(const SPointParameter& p, const CV* cv) {
  if (p.object == nullptr || p.object->m_id != VP_ID_TEMPERATURE || VisParams == nullptr) return p;
  CVisualizationParameter* member =
      VisParams->FindByID(cv->is_solid() ? VP_ID_SOLID_TEMPERATURE : VP_ID_FLUID_TEMPERATURE, false);
  if (member == nullptr) return p;
  SPointParameter out;
  out.object = member;
  out.vector = member->m_vector;
  out.location = member->m_location;
  return out;
}

// The porosity option needs both loaded porosity data and a parameter flagged as velocity-like;
// otherwise the evaluator gets no option.
int32_t RecorderOptions(const SPointParameter& p) {
  const bool velocityLike = p.object != nullptr && p.object->m_flags[VF_VELOCITY_LIKE] != 0;
  return Porosity != nullptr && velocityLike ? kOptionPorosityFactor : 0;
}

// Keeps the bare pointers without copying, so both objects must outlive the recording. Passing
// null for either one turns RecordDropPoint into a no-op.
void SelectDropTrajectory(FP_TRAJECTORY* trajectory, const FP_OPTIONS* settings) {
  DropTrajectory = trajectory;
  DropSettings = settings;
}

// Appends one droplet position to the selected trajectory and evaluates its parameters. The
// droplet's state comes from `values`, so the diameter and density are those handed in and are not
// derived from the start mass as in particle_state_at.
void RecordDropPoint(double time, const double at[3], const double values[7]) {
  FP_TRAJECTORY* t = DropTrajectory;
  const FP_OPTIONS* o = DropSettings;
  if (t == nullptr || o == nullptr) return;
  if (t->pool == nullptr) t->pool = new (std::nothrow) FP_EVALUATOR_POOL();
  TRAJ_POINT point;
  point.SetPosition(at);
  t->time = time;
  // The travelled distance must be added before the new point is stored, while the last row is
  // still the previous point. From (0,0,0) to (3,4,0) the length grows by 5; the first point
  // starts it at 0.
  if (t->point_count > 0 && t->positions.count >= 3 * t->point_count) {
    const float* last = t->positions.data + 3 * int64_t(t->point_count - 1);
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d += (at[k] - last[k]) * (at[k] - last[k]);
    t->length += std::sqrt(d);
  } else {
    t->length = 0.0;
  }
  // The null velocity makes AddTrajectoryPoint store the point with zeroed values and skip the
  // evaluation, which follows below with the droplet's own state.
  if (AddTrajectoryPoint(t, o, &point, 0.0, nullptr, 1) == 0) return;
  double state[PS_STATE_SIZE];
  const bool particleValues = particle_count_of(o) > 0;
  if (particleValues) {
    // `values` supplies the slots before PS_STATE_X in state order; position, time and length are
    // filled in here.
    std::copy(values, values + PS_STATE_X, state);
    for (int k = 0; k < 3; ++k) state[PS_STATE_X + k] = at[k];
    state[PS_STATE_TIME] = t->time;
    state[PS_STATE_LENGTH] = t->length;
  }
  EvaluatePointParameters(t, o, &point, particleValues ? state : nullptr);
}

// Appends a point with the trajectory's current time and length, then evaluates its parameters if
// a velocity is given. Gives 0 when an array cannot grow, and 1 otherwise.
int32_t AddTrajectoryPoint(FP_TRAJECTORY* t, const FP_OPTIONS* options, TRAJ_POINT* point,
                           double particle_temperature, const double* velocity, uint8_t segment_flag) {
  const int64_t p = int64_t(t->point_count) + 1;
  const int64_t nr = recorded_count_of(options), np = particle_count_of(options);
  // Every array gets its room before any count changes, so a failed allocation leaves the stored
  // points and their counts consistent.
  if (!GrowTrajectoryArray(&t->positions, 3 * p) || !GrowTrajectoryArray(&t->times, p) || !GrowTrajectoryArray(&t->lengths, p) ||
      !GrowTrajectoryArray(&t->flags, p) || (nr > 0 && !GrowTrajectoryArray(&t->values, nr * p)) ||
      (np > 0 && !GrowTrajectoryArray(&t->particle_values, np * p)))
    return 0;
  t->point_count = static_cast<int32_t>(p);
  t->positions.count = static_cast<int32_t>(3 * p);
  t->times.count = t->lengths.count = t->flags.count = static_cast<int32_t>(p);
  if (nr > 0) t->values.count = static_cast<int32_t>(nr * p);
  if (np > 0) t->particle_values.count = static_cast<int32_t>(np * p);
  const int64_t i = p - 1;
  for (int k = 0; k < 3; ++k) t->positions.data[3 * i + k] = static_cast<float>(point->pos[k]);
  t->times.data[i] = static_cast<float>(t->time);
  t->lengths.data[i] = static_cast<float>(t->length);
  t->flags.data[i] = segment_flag;
  // The new rows start at 0, so a value that is not evaluated later reads as 0 and not as leftover
  // memory.
  if (nr > 0) std::fill(t->values.data + nr * i, t->values.data + nr * p, 0.0);
  if (np > 0) std::fill(t->particle_values.data + np * i, t->particle_values.data + np * p, 0.0);
  if (velocity == nullptr) return 1;
  // Flow mode has no particle: its particle values stay 0.
  if (np > 0 && options->particle_mode != 0) {
    double state[PS_STATE_SIZE];
    particle_state_at(t, options, point, particle_temperature, velocity, state);
    EvaluatePointParameters(t, options, point, state);
  } else {
    EvaluatePointParameters(t, options, point, nullptr);
  }
  return 1;
}

// Fills the value rows of the last stored point, so `point` must be the one just appended. A null
// `state` leaves the particle row as it is.
void EvaluatePointParameters(FP_TRAJECTORY* t, const FP_OPTIONS* options, TRAJ_POINT* point, const double* state) {
  const int64_t nr = recorded_count_of(options), np = particle_count_of(options);
  if ((nr == 0 && np == 0) || t->point_count <= 0) return;
  const int64_t i = t->point_count - 1;
  const double* flow = point->FlowValues(t->pool);
  CV* cv = point->ControlVolume();
  if (nr > 0) {
    double* row = t->values.data + nr * i;
    if ((options->flags & FP_FLAG_RAW_VALUES) != 0) {
      // Raw mode copies the flow values by index. With 10 columns and 8 values at the point,
      // columns 8 and 9 become 0.
      for (int64_t j = 0; j < nr; ++j) row[j] = flow != nullptr && j < point->value_count ? flow[j] : 0.0;
    } else if (options->param_list != nullptr && cv != nullptr && t->pool != nullptr) {
      for (int64_t j = 0; j < nr; ++j) {
        // The parameter is resolved for each point, because a trajectory's points can lie in
        // volumes of different kinds.
        const SPointParameter param = RecordedParameterIn(options->param_list[j], cv);
        CPointEvaluator* e = t->pool->Get(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, RecorderOptions(param));
        double v[kPointValues];
        row[j] = 0.0;
        // The count check keeps the evaluator from writing past `v`; a column that cannot be
        // evaluated stays 0.
        if (e == nullptr || e->ValueCount() > kPointValues || e->Evaluate(point->pos, v, false) != 1) continue;
        // One column holds one number, so a vector is stored as its magnitude: (3, 4, 0) becomes
        // 5.
        row[j] = param.vector ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[0];
      }
    }
  }
  if (np > 0 && state != nullptr) {
    double* row = t->particle_values.data + np * i;
    for (int64_t j = 0; j < np; ++j)
      row[j] = flow != nullptr ? EvaluateParticleValue(flow, state, cv, options->particle_params[j]) : 0.0;
  }
}

// Turns the point order round in place. Times and lengths keep their values and merely move with
// their points.
void ReverseTrajectory(FP_TRAJECTORY* t, int32_t recorded_count) {
  const int64_t n = t->point_count;
  if (n < 2) return;
  const int64_t nr = std::max(recorded_count, 0);
  // The particle column count is recovered from the array itself, as no options are passed: 12
  // values over 4 points mean 3 columns.
  const int64_t np = t->particle_values.count > 0 ? t->particle_values.count / n : 0;
  for (int64_t i = 0, j = n - 1; i < j; ++i, --j) {
    swap_rows(t->positions.data, i, j, 3);
    std::swap(t->times.data[i], t->times.data[j]);
    std::swap(t->lengths.data[i], t->lengths.data[j]);
    std::swap(t->flags.data[i], t->flags.data[j]);
    if (nr > 0 && t->values.data != nullptr) swap_rows(t->values.data, i, j, nr);
    if (np > 0) swap_rows(t->particle_values.data, i, j, np);
  }
  // A break marked the first point after a jump; reversed, it sits on the
  // last point before it and moves one on.
  uint8_t* f = t->flags.data;
  f[0] = 1;
  int64_t i = 1;
  bool lastSet = false;
  // A flag of 0 means the point is not joined to the one before it. Reversed flags 1 1 0 1 1
  // become 1 1 1 0 1: the gap lay between points 2 and 3, so point 3 now carries the break.
  // Stepping by two keeps the moved break from being moved again.
  while (i < n - 1) {
    if (f[i] == 0) {
      f[i] = 1;
      f[i + 1] = 0;
      lastSet = i + 1 == n - 1;
      i += 2;
    } else {
      ++i;
    }
  }
  // The last flag came from the old first point and is set to joined, unless the loop has just
  // placed a break there.
  if (!lastSet) f[n - 1] = 1;
}

// Drops inner points that add little to the shape or the values, compacting the arrays in place;
// both end points stay. Fewer than three points leave nothing to drop.
void ThinTrajectory(const FP_OPTIONS* options, FP_TRAJECTORY* t) {
  const int64_t n = t->point_count;
  if (n < 3) return;
  const int64_t nr = recorded_count_of(options), np = particle_count_of(options);
  const int64_t width = nr + np;
  // The extra element keeps the request above zero bytes when no values are recorded. If either
  // buffer is unavailable, the trajectory stays unthinned.
  double* last = static_cast<double*>(m_calloc(static_cast<uint32_t>(width + 1), sizeof(double), mem__w_flowpath2__P0));
  double* crit = static_cast<double*>(m_calloc(static_cast<uint32_t>(width + 1), sizeof(double), mem__w_flowpath2__ParCrit));
  if (last == nullptr || crit == nullptr) {
    m_free(&last);
    m_free(&crit);
    return;
  }
  const double* values = nr > 0 ? t->values.data : nullptr;
  const double* pvalues = np > 0 ? t->particle_values.data : nullptr;
  // Treats both value arrays as one row, recorded columns first: with nr = 2 and np = 3, column 4
  // is particle column 2.
  auto value = [&](int64_t point, int64_t j) {
    return j < nr ? values[point * nr + j] : pvalues[point * np + (j - nr)];
  };
  for (int64_t j = 0; j < width; ++j) {
    if ((j < nr && values == nullptr) || (j >= nr && pvalues == nullptr)) continue;
    double lo = value(0, j), hi = lo;
    for (int64_t i = 1; i < n; ++i) lo = std::min(lo, value(i, j)), hi = std::max(hi, value(i, j));
    // A change counts once it exceeds 0.5 % of the column's range along this trajectory: values
    // from 300 to 500 give a threshold of 1.
    crit[j] = 0.005 * (hi - lo);
  }
  if (options != nullptr && options->colour_param >= 0 && options->colour_param < nr && options->colour_levels > 0) {
    // The colouring column may need a finer threshold, 30 % of one colour level: a scale of 0 to
    // 100 with 10 levels gives 3. It replaces the range threshold only when smaller.
    const double colour = 0.3 * (options->colour_max - options->colour_min) / options->colour_levels;
    if (colour < crit[options->colour_param]) crit[options->colour_param] = colour;
  }
  float* pos = t->positions.data;
  // Moves a point down to its final row and remembers its values for later comparisons. `to` never
  // exceeds `from`, so no point still to be examined is overwritten.
  auto keep = [&](int64_t from, int64_t to) {
    if (from != to) {
      for (int k = 0; k < 3; ++k) pos[3 * to + k] = pos[3 * from + k];
      t->times.data[to] = t->times.data[from];
      t->lengths.data[to] = t->lengths.data[from];
      t->flags.data[to] = t->flags.data[from];
      if (values != nullptr) std::memmove(t->values.data + to * nr, t->values.data + from * nr, size_t(nr) * sizeof(double));
      if (pvalues != nullptr)
        std::memmove(t->particle_values.data + to * np, t->particle_values.data + from * np, size_t(np) * sizeof(double));
    }
    for (int64_t j = 0; j < width; ++j)
      if ((j < nr && values != nullptr) || (j >= nr && pvalues != nullptr)) last[j] = value(to, j);
  };
  float kept[3] = {pos[0], pos[1], pos[2]};
  keep(0, 0);
  int64_t m = 1;
  for (int64_t i = 1; i < n - 1; ++i) {
    float a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = pos[3 * i + k] - kept[k];
      b[k] = pos[3 * (i + 1) + k] - pos[3 * i + k];
    }
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    // Points almost on top of the last kept point or of their successor go regardless of their
    // values; this also keeps zero lengths out of the divisions below.
    if (la < 1e-5 || lb < 1e-8) continue;
    bool stays = false;
    for (int64_t j = 0; j < width && !stays; ++j) {
      if ((j < nr && values == nullptr) || (j >= nr && pvalues == nullptr)) continue;
      const double v = value(i, j);
      // Comparing with the last kept point catches slow drift: with threshold 1 and 300 kept,
      // 300.6 may go but 301.2 stays. Comparing with the next point keeps the one just before a
      // jump.
      stays = std::fabs(v - last[j]) > crit[j] || std::fabs(v - value(i + 1, j)) > crit[j];
    }
    if (!stays) {
      const double cosine = (double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]) / (la * lb);
      // A cosine of 0.997 is a bend of about 4.4 degrees. The length ratio limits the gaps on
      // straight runs: with equal steps, about every tenth point stays.
      stays = cosine <= 0.997 || la / lb >= 10.0;
    }
    if (!stays) continue;
    for (int k = 0; k < 3; ++k) kept[k] = pos[3 * i + k];
    keep(i, m);
    ++m;
  }
  // The end point is kept without any test, so the thinned path still ends where the full one did.
  keep(n - 1, m);
  ++m;
  m_free(&last);
  m_free(&crit);
  // The buffers may move here, so the pointers taken above must not be used from this point on.
  fit(&t->positions, 3 * m);
  fit(&t->times, m);
  fit(&t->lengths, m);
  fit(&t->flags, m);
  if (nr > 0) fit(&t->values, nr * m);
  if (np > 0) fit(&t->particle_values, np * m);
  t->point_count = static_cast<int32_t>(m);
}

// Trims spare capacity only; counts and contents stay, and arrays without elements are freed. A
// point added afterwards has to grow the arrays again.
void FitTrajectory(FP_TRAJECTORY* t) {
  shrink_to_count(&t->positions);
  shrink_to_count(&t->times);
  shrink_to_count(&t->lengths);
  shrink_to_count(&t->flags);
  shrink_to_count(&t->values);
  shrink_to_count(&t->particle_values);
}
