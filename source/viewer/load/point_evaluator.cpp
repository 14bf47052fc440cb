// The point evaluator (see point_evaluator.h).
//
// Positions inside the neighbourhood are integers in quarter units of the
// finest level: a top of a cell of extent e at low corner lo sits at
// 4 lo + 2 t e with t = 0, 1, 2 per axis, and the cell around a top in one
// octant is the leaf that holds the top moved by one quarter unit towards
// that octant. Quarter units keep the midpoints of the finest cells exact.
#include "viewer/load/point_evaluator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "common/results/interpolator2.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/catalogue_rows.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/gradient_par.h"
#include "viewer/load/wall_interpolate.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// Partial cvs with this share of their brick's volume or more count fully.
constexpr double kFullShareFactor = 3.3333333333333335;
// Expansion passes of the flood over a-faces and wall faces.
constexpr int kFloodPasses = 3;
// Sweeps over the three axes that balance a top's weights around it.
constexpr int kBalanceSweeps = 64;
// Catalogue flag bits of a parameter.
constexpr uint32_t kFlagSolid = 0x2, kFlagFluid = 0x4, kFlagWall = 0x8;
constexpr uint32_t kFlagWallFluidSide = 0x800, kFlagRadiation = 0x2000;
constexpr uint32_t kFlagVelocityLike = 1u << 21;
// Options: bit 1 divides a parameter's values by the porosity, bit 2
// multiplies them by the porosity factor.
constexpr int32_t kOptionsPorous = 2 | 4;
constexpr int32_t kTemperatureId = 3;
// The catalogue's Vorticity rows, which only this library evaluates.
constexpr int32_t kVorticityId = 107;
constexpr int32_t kSolidTemperatureId = 75;
// Options bit 0: wall interpolation in cut cvs.
constexpr int32_t kOptionWall = 1;

// Corners of each side (the end corners of each edge are the mesh core's).
constexpr int kSideCorners[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};

int edge_axis(int e) { return kEdgeAxis[e]; }

// The top's place in half-cell steps: 0 low, 1 middle, 2 high per axis.
void top_steps(int top, int t[3]) {
  if (top == 0) {
    t[0] = t[1] = t[2] = 1;
  } else if (top < kTopEdge0) {
    const int s = top - kTopSide0;
    t[0] = t[1] = t[2] = 1;
    t[s / 2] = 2 * (s % 2);
  } else if (top < kTopCorner0) {
    const int e = top - kTopEdge0, a = edge_axis(e), j = e % 4;
    t[a] = 1;
    t[(a + 1) % 3] = 2 * (j >> 1);
    t[(a + 2) % 3] = 2 * (j & 1);
  } else {
    const int c = top - kTopCorner0;
    for (int a = 0; a < 3; ++a) t[a] = 2 * ((c >> a) & 1);
  }
}

// The top at the given half-cell steps.
int top_at(const int t[3]) {
  int middle = 0;
  for (int a = 0; a < 3; ++a) middle += t[a] == 1;
  if (middle == 3) return 0;
  if (middle == 2) {
    for (int a = 0; a < 3; ++a)
      if (t[a] != 1) return kTopSide0 + 2 * a + t[a] / 2;
  }
  if (middle == 1) {
    for (int a = 0; a < 3; ++a)
      if (t[a] == 1) return kTopEdge0 + 4 * ((a + 1) % 3) + 2 * (t[(a + 1) % 3] / 2) + t[(a + 2) % 3] / 2;
  }
  return kTopCorner0 + t[0] / 2 + 2 * (t[1] / 2) + 4 * (t[2] / 2);
}

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The block around the own cell (x fastest, -1 to 1 per axis, 13 the cell
// itself) that holds each top's probe towards each octant: a top on a low
// side (step 0) probes below the cell towards a low octant, one on a high
// side (step 2) above it towards a high octant; every other probe lies in
// the cell.
struct SProbeBlocks {
  int8_t block[kTopCount][8];
  // The blocks around the cell in the order the probes of tops 1 to 26,
  // octant by octant, first meet them.
  int8_t firstMet[26];
  SProbeBlocks() {
    for (int top = 0; top < kTopCount; ++top) {
      int t[3];
      top_steps(top, t);
      for (int o = 0; o < 8; ++o) {
        int b = 0;
        for (int a = 2; a >= 0; --a) {
          const bool high = ((o >> a) & 1) != 0;
          const int side = t[a] == 0 && !high ? -1 : (t[a] == 2 && high ? 1 : 0);
          b = 3 * b + side + 1;
        }
        block[top][o] = static_cast<int8_t>(b);
      }
    }
    bool met[27] = {};
    met[13] = true;
    int n = 0;
    for (int top = 1; top < kTopCount; ++top)
      for (int o = 0; o < 8; ++o)
        if (!met[block[top][o]]) {
          met[block[top][o]] = true;
          firstMet[n++] = block[top][o];
        }
  }
};

const SProbeBlocks& probe_blocks() {
  static const SProbeBlocks blocks;
  return blocks;
}

// The leaf at a position of the finest level: the base brick of its high
// bits, then a level down per lower bit, as get_brick_by_key descends the
// position's key; null outside the base grid.
BRICK* leaf_at(const int32_t pos[3]) {
  int32_t base[3];
  for (int a = 0; a < 3; ++a) {
    base[a] = pos[a] >> MaxLevel;
    if (base[a] < 0 || base[a] >= nBase[a]) return nullptr;
  }
  BRICK* brick = base_brick(base[0], base[1], base[2]);
  for (int d = 1; d <= MaxLevel && brick->next != nullptr; ++d) {
    const int shift = MaxLevel - d;
    brick = &brick->next[((pos[0] >> shift) & 1) + 2 * ((pos[1] >> shift) & 1) + 4 * ((pos[2] >> shift) & 1)];
  }
  return brick;
}

// The leaf holds the whole block of extent e at the wrapped position.
inline bool leaf_covers(const BRICK* leaf, const int32_t wrapped[3], int64_t e) {
  const int64_t ext = leaf->extent();
  if (ext < e) return false;
  const int64_t lo[3] = {leaf->ix, leaf->iy, leaf->iz};
  return wrapped[0] >= lo[0] && wrapped[0] + e <= lo[0] + ext && wrapped[1] >= lo[1] &&
         wrapped[1] + e <= lo[1] + ext && wrapped[2] >= lo[2] && wrapped[2] + e <= lo[2] + ext;
}

// The side (0 below, 1 level with, 2 above the cell) of each block per
// axis, x fastest.
constexpr int8_t kBlockSide[27][3] = {
    {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0},
    {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1},
    {0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {0, 2, 2}, {1, 2, 2}, {2, 2, 2}};

bool field_porous() { return Porosity != nullptr; }

typedef double SlotPair __attribute__((vector_size(16)));

// out[v] += w * values[v] for the first n values, two at a time: each
// lane rounds its product and sum exactly as the scalar operations do.
inline void add_scaled(double* __restrict out, const double* __restrict values, double w, int32_t n) {
  const SlotPair w2 = {w, w};
  int32_t v = 0;
  for (; v + 2 <= n; v += 2) {
    SlotPair o, x;
    std::memcpy(&o, out + v, sizeof o);
    std::memcpy(&x, values + v, sizeof x);
    o += w2 * x;
    std::memcpy(out + v, &o, sizeof o);
  }
  for (; v < n; ++v) out[v] += w * values[v];
}

// The most slots whose weighted sums are kept in registers: a streamline's
// five flow values, a particle's flow values with its region's slots and
// its parameter set.
constexpr int kRegisterSlots = 13;

// Sums of N slots from +0, w * values[v] added row after row in the order
// the rows are given, two slots a register: each sum sees the operations
// and order of out[v] += w * values[v] on a zeroed array, bit for bit,
// without storing and reloading it for every row.
template <int N>
class CSlotSums {
 public:
  void Add(const double* values, double w) { AddPairs(values, w, std::make_index_sequence<N / 2>{}); }
  void Store(double* out) const { StorePairs(out, std::make_index_sequence<N / 2>{}); }

 private:
  template <size_t... I>
  void AddPairs(const double* values, double w, std::index_sequence<I...>) {
    if constexpr (N >= 2) {
      const SlotPair w2 = {w, w};
      auto add = [&](SlotPair& sum, const double* two) {
        SlotPair x;
        std::memcpy(&x, two, sizeof x);
        sum += w2 * x;
      };
      (add(m_pairs[I], values + 2 * I), ...);
    }
    if constexpr (N % 2 == 1) m_last += w * values[N - 1];
  }
  template <size_t... I>
  void StorePairs(double* out, std::index_sequence<I...>) const {
    (std::memcpy(out + 2 * I, &m_pairs[I], sizeof(SlotPair)), ...);
    if constexpr (N % 2 == 1) out[N - 1] = m_last;
  }
  SlotPair m_pairs[N / 2 > 0 ? N / 2 : 1] = {};
  double m_last = 0.0;
};

// out[0..n) = the weighted sums of the rows that `rows` hands to its
// argument, as add_scaled on a zeroed array: in registers for the counts
// up to kRegisterSlots, through memory for more.
template <class Rows>
void weighted_sums(double* out, int32_t n, Rows rows) {
  auto fixed = [&]<int N>(std::integral_constant<int, N>) {
    CSlotSums<N> sums;
    rows([&](const double* values, double w) { sums.Add(values, w); });
    sums.Store(out);
  };
  auto any = [&]<int... N>(std::integer_sequence<int, N...>) {
    return ((n == N + 1 && (fixed(std::integral_constant<int, N + 1>{}), true)) || ...);
  };
  if (any(std::make_integer_sequence<int, kRegisterSlots>{})) return;
  std::fill(out, out + std::max(n, 0), 0.0);
  rows([&](const double* values, double w) { add_scaled(out, values, w, n); });
}

}  // namespace

/* ============================ module helpers ============================ */

int32_t field_value_count(const CV* cv) {
  const int32_t stored = cv_value_count(cv);
  if (stored > 0) return std::min(stored, int32_t{kPointValues});
  if (cv != nullptr && cv->subdomain != nullptr && cv->subdomain->n_total > 0)
    return std::min(cv->subdomain->n_total, int32_t{kPointValues});
  return 0;
}

namespace {

const double* state_species(const SUBDOMAIN* s, const double* values) {
  return s->NC > 0 ? values + s->first_species : nullptr;
}

}  // namespace

bool flow_energy_as_pressure(const CV* cv, int32_t count) {
  const SUBDOMAIN* s = cv != nullptr ? cv->subdomain : nullptr;
  if (HeaderModel.energy_mode == 0 || s == nullptr || count <= 4) return false;
  const bool realAir = RealAirMode != 0 && has_real_air_slots(*s);
  // The state functions read the real-air block wherever the region keeps one.
  if (realAir && s->first_hyper + kRealAirValues > count) return false;
  if (realAir && EosMode == 0) return true;
  return nSpecies > 0 && s->NC >= nSpecies && s->first_species > 4 && s->first_species + nSpecies <= count;
}

double state_pressure(const CV* cv, const double* values) {
  const SUBDOMAIN* s = cv->subdomain;
  return calc_P_comp(values[0], values[4], state_species(s, values), real_air_block(values, s));
}

double state_energy(const CV* cv, const double* values) {
  const SUBDOMAIN* s = cv->subdomain;
  return calc_E_comp(values[0], values[4], state_species(s, values), real_air_block(values, s));
}

double get_cv_fluid_fraction(const CV* cv) {
  if (cv == nullptr || cv->id < 0) return 0.0;
  return 1.0;
}

double get_cv_porosity_factor(const CV* cv) {
  if (cv == nullptr || cv->id < 0 || Porosity == nullptr || cv->is_solid()) return 1.0;
  const double p = Porosity[cv->id];
  // A porosity of 0 or below (none stored, or a damaged value) scales nothing.
  if (!(p > 0.0) || !std::isfinite(p)) return 1.0;
  return get_cv_fluid_fraction(cv) * (1.0 / p - 1.0) + 1.0;
}

int octant_support_top(int octant, int corner) {
  // Asked for every corner of every octant of every cell a picture draws.
  static const auto table = [] {
    std::array<std::array<int8_t, 8>, 8> tops{};
    for (int o = 0; o < 8; ++o)
      for (int c = 0; c < 8; ++c) {
        int t[3];
        for (int a = 0; a < 3; ++a) t[a] = ((o >> a) & 1) + ((c >> a) & 1);
        tops[size_t(o)][size_t(c)] = static_cast<int8_t>(top_at(t));
      }
    return tops;
  }();
  return table[size_t(octant & 7)][size_t(corner & 7)];
}

int32_t catalogue_location_kind(uint32_t flags, int32_t id) {
  const bool solid = (flags & kFlagSolid) != 0, fluid = (flags & kFlagFluid) != 0, wall = (flags & kFlagWall) != 0;
  if (wall) {
    if ((flags & kFlagRadiation) != 0) return 6;
    return (flags & kFlagWallFluidSide) != 0 ? 5 : 4;
  }
  if (!fluid) return 2;
  if (!solid) return 1;
  return id == kTemperatureId ? 0 : 3;
}

bool find_catalogue_parameter(int32_t id, SPointParameter* out) {
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row) {
      if (row->slot != id) continue;
      *out = SPointParameter{};
      out->row = row;
      out->vector = table == FparVectorTable ? 1 : 0;
      out->location = catalogue_location_kind(row->flags, row->slot);
      return true;
    }
  return false;
}

bool find_set_parameter(int32_t id, bool vectorsFirst, SPointParameter* out) {
  CVisualizationParameter* p = VisParams != nullptr ? VisParams->FindByID(id, vectorsFirst) : nullptr;
  if (p == nullptr) return false;
  *out = SPointParameter{};
  out->object = p;
  out->vector = p->m_vector;
  out->location = p->m_location;
  return true;
}

double field_vorticity(SFpInfo* query) {
  CV* cv = query->cv;
  if (cv == nullptr || cv->is_solid() || cv->id < 0) return 0.0;
  CPointEvaluator e;
  double w[3];
  if (!e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0) || !e.Vorticity(w)) return 0.0;
  std::memcpy(query->vector, w, sizeof w);
  query->value = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  return query->value;
}

namespace {

// The catalogue's Vorticity: the element's vector from the field's
// vorticity vectors, with the frame rotation.
double vorticity_row(SFpInfo* query) { return element_vorticity(query) == 1.0 ? query->value : 0.0; }

}  // namespace

fpar_eval_fn library_row_evaluator(const SFparDesc& row) {
  if (row.slot == kVorticityId) return vorticity_row;
  if (fpar_eval_fn own = library_catalogue_row(row)) return own;
  return row.eval;
}

namespace {

// A catalogue row evaluated by `eval` (its evaluator) at a place, the
// place's values handed over: the cv's own unless the caller gives others.
bool evaluate_row_by(fpar_eval_fn eval, const SPointParameter& param, BRICK* cell, CV* cv, const double point[3],
                     const double* extra, double* out, FACE_W* face) {
  SFpInfo query;
  query.brick = cell != nullptr ? cell : (cv != nullptr ? cv->brick : nullptr);
  query.cv = cv;
  query.face = face;
  // A wall parameter reads the face's heat flux and shear stress as the
  // solver stored them.
  if (face != nullptr && (param.row->flags & kFlagWall) != 0) set_Usurf(&query, 0);
  if (point != nullptr) {
    std::memcpy(query.point, point, sizeof query.point);
    query.pointValid = 1;
  }
  const double* values = extra != nullptr ? extra : (cv != nullptr ? cv->U : nullptr);
  if (values != nullptr && !cv->is_solid()) {
    std::copy(values, values + std::min(field_value_count(cv), FPAR_U_SIZE), query.U);
    query.Umode = 1;
  } else if (values != nullptr) {
    std::copy(values, values + std::min(field_value_count(cv), FPAR_USOLID_SIZE), query.Usolid);
    query.UsolidLoaded = 1;
  }
  const double value = eval(&query);
  if (!param.vector) {
    out[0] = value;
    return true;
  }
  if (value == 0.0) return false;
  std::memcpy(out, query.vector, 3 * sizeof(double));
  return true;
}

bool evaluate_row(const SPointParameter& param, BRICK* cell, CV* cv, const double point[3], const double* extra,
                  double* out, FACE_W* face) {
  const fpar_eval_fn eval = library_row_evaluator(*param.row);
  return eval != nullptr && evaluate_row_by(eval, param, cell, cv, point, extra, out, face);
}

bool same_member(const SPointParameter& a, const SPointParameter& b) {
  return a.object == b.object && a.row == b.row && a.location == b.location && a.vector == b.vector;
}

// The flag bits of a parameter: the set member's flags, or the row's word.
bool parameter_flag(const SPointParameter& p, uint32_t bit) {
  if (p.object != nullptr) {
    int index = 0;
    while ((bit >> index) > 1) ++index;
    return p.object->m_flags[index] != 0;
  }
  return (p.row->flags & bit) != 0;
}

int32_t parameter_id(const SPointParameter& p) { return p.object != nullptr ? p.object->m_id : p.row->slot; }

}  // namespace

bool evaluate_parameter(const SPointParameter& param, BRICK* cell, CV* cv, const double point[3],
                        const double* extra, double* out, FACE_W* face) {
  if (param.object == nullptr) return param.row != nullptr && evaluate_row(param, cell, cv, point, extra, out, face);
  if (!param.vector) {
    out[0] = param.object->Evaluate(extra, cell, point, cv, face);
    return true;
  }
  return param.object->EvaluateVector(out, extra, cell, point, cv, face) != 0;
}

bool parameter_face_values(const CVisualizationParameter& p, const FACE_W* face, double* out) {
  if (face == nullptr || face->fid < 0) return false;
  const int n = p.m_vector ? 3 : 1;
  for (int c = 0; c < n; ++c) {
    const double* values = p.m_values[c];
    if (values == nullptr || face->fid >= p.m_counts[c]) return false;
    out[c] = values[face->fid];
  }
  return true;
}

bool field_has_face_data() { return Ub != nullptr; }

bool parameter_array_values(const CVisualizationParameter& p, const CV* cv, double* out) {
  if (cv == nullptr || cv->number < 0) return false;
  const bool solid = cv->is_solid();
  const int32_t i = solid ? cv->number - nCV_fluid : cv->number;
  const int first = p.m_vector ? 0 : (solid ? 1 : 0), n = p.m_vector ? 3 : 1;
  for (int c = 0; c < n; ++c) {
    const double* values = p.m_values[first + c];
    if (values == nullptr || i < 0 || i >= p.m_counts[first + c]) return false;
    out[c] = values[i];
  }
  return true;
}

int get_interp_flags(int32_t mode, int32_t* regions, int32_t* count, int32_t* target, const SPointParameter* param) {
  switch (mode) {
    case EVAL_FLOW:
      *regions &= REGION_FLUID | REGION_POROUS;
      *count = 0;  // the cv's own count, known once the target is set
      *target = TARGET_CV;
      break;
    case EVAL_FRACTIONS:
      *regions = REGION_FLUID;
      *count = 2;
      *target = TARGET_CV;
      break;
    case EVAL_WALL_LAYER:
    case EVAL_THERMAL_LAYER:
      *regions = REGION_FLUID;
      *count = 6;
      *target = TARGET_CV;
      break;
    case EVAL_PARAM_VALUES:
    case EVAL_PARAM:
    case EVAL_FACES: {
      if (param == nullptr || (param->object == nullptr && param->row == nullptr) || param->vector > 1) return 0;
      // Stored values belong to the set's members.
      if (mode == EVAL_PARAM_VALUES && param->object == nullptr) return 0;
      if (mode == EVAL_FACES && !field_has_face_data()) return 0;
      const bool wall = parameter_flag(*param, kFlagWall), fluid = parameter_flag(*param, kFlagFluid),
                 solid = parameter_flag(*param, kFlagSolid);
      *regions = (fluid ? REGION_FLUID : 0) | (solid && !wall ? REGION_SOLID : 0);
      *count = param->vector ? 3 : 1;
      if (mode == EVAL_FACES || wall) *target = TARGET_FACE;
      else *target = fluid && solid && parameter_id(*param) != kTemperatureId ? TARGET_CELL : TARGET_CV;
      break;
    }
    default:
      return 0;
  }
  if (!field_porous()) *regions &= ~REGION_POROUS;
  return 1;
}

/* ============================ target ============================ */

CPointEvaluator::CPointEvaluator() { m_lists.reserve(kNeighbourCells); }

void CPointEvaluator::Init() {
  m_needsPrepare = true;
  m_broken = true;
  m_cell = nullptr;
  m_cv = nullptr;
  m_face = nullptr;
  m_targetKind = -1;
  m_mode = m_regions = -1;
  m_options = 0;
  m_param = SPointParameter{};
  m_setStore = nullptr;
  m_setKey = SParamSetKey{};
  m_octants = false;
  m_valueCount = 0;
  m_slotCount = m_flowSlotCount = 0;
  m_gather = false;
  m_setCount = 0;
  m_setDiverged = false;
  m_sharedSetCount = 0;
  m_listCount = 0;
  // Values of a top are read only once it is present (see STop::Reset).
  for (STop& top : m_tops) top.Reset();
}

void CPointEvaluator::Release() {
  std::vector<SNeighbourCell>().swap(m_lists);
  std::vector<CV*>().swap(m_visited);
  std::vector<FACE_W*>().swap(m_visitedFaces);
  Init();
}

bool parameters_form_set(const SPointParameter* params, int32_t count) {
  if (params == nullptr || count < 1 || count > kParameterSetSize) return false;
  int32_t regions0 = 0, kind0 = -1;
  for (int32_t i = 0; i < count; ++i) {
    const SPointParameter& p = params[i];
    int32_t regions = 0, values = 0, kind = -1;
    if (p.vector != 0 || !get_interp_flags(EVAL_PARAM, &regions, &values, &kind, &p) || values != 1) return false;
    // A coordinate is no interpolated value; a row without an evaluator
    // gives no value anywhere, which its own target reports alone.
    if (p.object != nullptr ? p.object->m_flags[VF_COORDINATE] != 0 : library_row_evaluator(*p.row) == nullptr)
      return false;
    if (i == 0) regions0 = regions, kind0 = kind;
    else if (regions != regions0 || kind != kind0) return false;
  }
  return kind0 == TARGET_CV;
}

int CPointEvaluator::SetTarget(BRICK* cell, CV* cv, FACE_W* face, int32_t mode, const SPointParameter* param,
                               int32_t number, int32_t options) {
  m_broken = true;
  m_setStore = nullptr;
  m_setKey = SParamSetKey{};
  if (mode == EVAL_PARAM_SET) {
    // The set's first parameter stands for all: they share regions and
    // target kind.
    if (options != 0 || !parameters_form_set(param, number)) return 0;
    SPointParameter set[kParameterSetSize];
    std::copy(param, param + number, set);
    if (!SetTarget(cell, cv, face, EVAL_PARAM, set, 0, 0)) return 0;
    TakeSet(set, number);
    m_mode = EVAL_PARAM_SET;
    m_valueCount = m_slotCount = number;
    return 1;
  }
  if (mode == EVAL_FLOW_SET) return SetFlowAndSet(cell, cv, face, param, number, options);
  m_setCount = 0;
  m_setDiverged = false;
  int32_t regions = mode == EVAL_PARAM ? 0 : number, count = 0, kind = -1;
  if (!get_interp_flags(mode, &regions, &count, &kind, param)) return 0;
  m_targetKind = kind;
  m_mode = mode;
  m_param = param != nullptr ? *param : SPointParameter{};
  m_options = options;
  m_regions = regions;
  m_face = face;
  m_cv = nullptr;
  if (kind == TARGET_CELL) {
    if (cell == nullptr && cv != nullptr) cell = cv->brick;
    if (cell == nullptr || !cell->is_leaf()) return 0;
    m_cell = cell;
  } else if (kind == TARGET_FACE) {
    if (face == nullptr) face = get_cv_fw_type_a(cv);
    m_face = face;
    m_cell = face != nullptr ? face->get_brick() : nullptr;
    if (m_cell == nullptr) return 0;
  } else {
    if (cv == nullptr || cv->brick == nullptr) return 0;
    const bool wantSolid = regions == REGION_SOLID;
    if (wantSolid ? (!cv->is_solid() || cv->id < 0) : cv->is_solid()) return 0;
    m_cv = cv;
    m_cell = cv->brick;
  }
  m_valueCount = mode == EVAL_FLOW ? field_value_count(m_cv) : count;
  if (m_valueCount <= 0) return 0;
  m_entryCount = m_valueCount;
  if (mode == EVAL_FLOW && (options & kOptionFlowCore) != 0) m_valueCount = std::min(m_valueCount, kFlowCoreValues);
  m_slotCount = m_valueCount;
  m_gather = false;
  if (mode == EVAL_FLOW && (options & (kOptionFlowCore | kOptionFlowParticle)) == kOptionFlowParticle)
    SelectParticleSlots();
  m_flowSlotCount = m_slotCount;
  m_energyAsPressure = mode == EVAL_FLOW && (options & (kOptionFlowCore | kOptionFlowParticle)) == 0 &&
                       flow_energy_as_pressure(m_cv, m_valueCount);
  if (mode == EVAL_PARAM_VALUES && kind != TARGET_CELL && !request_parameter_values(m_param.object)) return 0;
  m_needsPrepare = true;
  m_broken = false;
  return 1;
}

void CPointEvaluator::SetParamSetStore(CParamSetStore* store) {
  m_setStore = nullptr;
  m_setKey = SParamSetKey{};
  if (store == nullptr || m_setCount <= 0) return;
  m_setKey = store->KeyOf(m_set, m_setCount);
  if (m_setKey.index >= 0) m_setStore = store;
}

void CPointEvaluator::TakeSet(const SPointParameter* set, int32_t number) {
  for (int32_t i = 0; i < number; ++i) {
    m_set[i] = set[i];
    m_setRows[i] = set[i].object == nullptr ? library_row_evaluator(*set[i].row) : nullptr;
  }
  m_setCount = number;
}

bool CPointEvaluator::SharedSetRegions(const SPointParameter* param, int32_t number, int32_t* regions) {
  if (m_sharedSetCount > 0 && number == m_sharedSetCount &&
      std::equal(param, param + number, m_sharedSet, same_member)) {
    *regions = m_sharedSetRegions;
    return true;
  }
  m_sharedSetCount = 0;
  int32_t values = 0, kind = -1;
  *regions = 0;
  if (!parameters_form_set(param, number) || !get_interp_flags(EVAL_PARAM, regions, &values, &kind, param))
    return false;
  std::copy(param, param + number, m_sharedSet);
  m_sharedSetCount = number;
  m_sharedSetRegions = *regions;
  return true;
}

int CPointEvaluator::SetFlowAndSet(BRICK* cell, CV* cv, FACE_W* face, const SPointParameter* param, int32_t number,
                                   int32_t options) {
  int32_t setRegions = 0;
  if (options != kOptionFlowParticle || param == nullptr || !SharedSetRegions(param, number, &setRegions)) return 0;
  SPointParameter set[kParameterSetSize];
  std::copy(param, param + number, set);
  // The members' evaluators stay those of the set held before where the
  // set is the same.
  const bool sameSet = m_setCount == number && std::equal(set, set + number, m_set, same_member);
  if (!SetTarget(cell, cv, face, EVAL_FLOW, nullptr, REGION_FLUID, options)) return 0;
  // The set's own target takes the cvs and weights this one takes only
  // with the same region flags; its members follow the flow's slots (at
  // most the first five and four of the region's).
  if (setRegions != m_regions || m_valueCount < kFlowCoreValues || m_flowSlotCount + number > kPointValues) {
    m_broken = true;
    return 0;
  }
  if (!m_gather) {
    for (int32_t v = 0; v < m_flowSlotCount; ++v) m_slots[v] = v;
    m_gather = true;
  }
  if (sameSet) m_setCount = number;
  else TakeSet(set, number);
  m_slotCount = m_flowSlotCount + number;
  return 1;
}

void CPointEvaluator::SelectParticleSlots() {
  const SUBDOMAIN* region = m_cv != nullptr ? m_cv->subdomain : nullptr;
  if (region == nullptr || m_valueCount <= kFlowCoreValues || m_valueCount > kPointValues) return;
  bool taken[kPointValues] = {};
  for (int32_t v = 0; v < kFlowCoreValues; ++v) taken[v] = true;
  for (int32_t slot : {region->slot_T, region->slot_visc, region->slot_Cp, region->slot_Pr})
    if (slot >= kFlowCoreValues && slot < m_valueCount) taken[slot] = true;
  // Ascending, so that the first five stay in place for the density test,
  // the porosity scaling and the vorticity.
  int32_t n = 0;
  for (int32_t v = 0; v < m_valueCount; ++v)
    if (taken[v]) m_slots[n++] = v;
  if (n == m_valueCount) return;
  m_slotCount = n;
  m_gather = true;
}

/* ============================ neighbourhood ============================ */

void CPointEvaluator::TopPosition(int top, int64_t pos4[3]) const {
  int t[3];
  top_steps(top, t);
  const int64_t e = m_cell->extent();
  for (int a = 0; a < 3; ++a) pos4[a] = 4 * int64_t{m_cell->position(a)} + 2 * t[a] * e;
}

int32_t CPointEvaluator::AddList(BRICK* cell, const int64_t unwrapped[3], const int32_t wrapped[3]) {
  // The cells listed so far, packed: a neighbourhood looks each new leaf
  // up here before listing it.
  for (int32_t i = 0; i < m_listCount; ++i)
    if (m_listCells[i] == cell) return i;
  return AddNewList(cell, unwrapped, wrapped);
}

int32_t CPointEvaluator::AddNewList(BRICK* cell, const int64_t unwrapped[3], const int32_t wrapped[3]) {
  if (m_listCount >= kNeighbourCells) return -1;
  if (size_t(m_listCount) == m_lists.size()) m_lists.emplace_back();
  SNeighbourCell& list = m_lists[size_t(m_listCount)];
  list.entries.clear();
  list.valuesStale = true;
  list.invalid = false;
  list.cell = cell;
  m_listCells[m_listCount] = cell;
  const int64_t ext = cell->extent();
  list.extent = ext;
  const int64_t position[3] = {cell->ix, cell->iy, cell->iz};
  for (int a = 0; a < 3; ++a) {
    const int64_t periods = unwrapped[a] - wrapped[a];
    const int64_t lo = position[a] + periods;
    list.lo[a] = lo;
    list.dir[a] = static_cast<int8_t>(lo + ext <= m_ownLo[a] ? -1 : (lo >= m_ownLo[a] + m_ownExtent ? 1 : 0));
    list.shift[a] = periods == 0 ? 0.0 : m_axisLength[a] * static_cast<double>(periods / m_axisUnits[a]);
  }
  return m_listCount++;
}

// The list of the leaf that holds a quarter-unit position, or -1 outside a
// non-periodic side of the domain.
int32_t CPointEvaluator::ListAt(const int64_t probe4[3]) {
  // Half of the probes fall in the own cell, list 0.
  int32_t block = 0, side[3];
  for (int a = 2; a >= 0; --a) {
    side[a] = probe4[a] < m_ownLo4[a] ? -1 : (probe4[a] < m_ownLo4[a] + m_ownExtent4 ? 0 : 1);
    block = 3 * block + side[a] + 1;
  }
  if (block == 13) return 0;
  // A block of the own cell's size beside it that one listed cell covers
  // whole: every position in it lies in that cell.
  if (m_blockList[block] != kBlockUnknown) return m_blockList[block];
  const int64_t e = m_ownExtent4 / 4;
  // A block beyond a side of the domain that is not periodic holds no cell.
  for (int a = 0; a < 3; ++a) {
    const int64_t lo = m_ownLo4[a] / 4 + side[a] * e, units = int64_t{nBase[a]} << MaxLevel;
    if (!Periodic[a] && (lo + e <= 0 || lo >= units)) return m_blockList[block] = -1;
  }
  int64_t unwrapped[3];
  for (int a = 0; a < 3; ++a) unwrapped[a] = floor_div(probe4[a], 4);
  auto covers_block = [&](int32_t i) {
    const SNeighbourCell& list = m_lists[size_t(i)];
    for (int a = 0; a < 3; ++a) {
      const int64_t lo = m_ownLo4[a] / 4 + side[a] * e;
      if (lo < list.lo[a] || lo + e > list.lo[a] + list.extent) return false;
    }
    return true;
  };
  // Most of the other probes fall in a cell listed already: the leaf that
  // holds the position, whose list AddList would find again.
  for (int32_t i = 1; i < m_listCount; ++i) {
    const SNeighbourCell& list = m_lists[size_t(i)];
    bool inside = true;
    for (int a = 0; a < 3 && inside; ++a) inside = unwrapped[a] >= list.lo[a] && unwrapped[a] < list.lo[a] + list.extent;
    if (!inside) continue;
    if (covers_block(i)) m_blockList[block] = i;
    return i;
  }
  int32_t wrapped[3];
  for (int a = 0; a < 3; ++a) {
    const int64_t units = int64_t{nBase[a]} << MaxLevel;
    int64_t p = unwrapped[a];
    if (p < 0 || p >= units) {
      if (!Periodic[a] || units <= 0) return -1;
      p = ((p % units) + units) % units;
    }
    wrapped[a] = static_cast<int32_t>(p);
  }
  int32_t key[BRICK_KEY_SIZE] = {};
  position_to_key(MaxLevel, wrapped, key);
  BRICK* leaf = get_brick_by_key(key, MaxLevel);
  if (leaf == nullptr) return -1;
  const int32_t list = AddList(leaf, unwrapped, wrapped);
  if (list > 0 && covers_block(list)) m_blockList[block] = list;
  return list;
}

// Which leaf covers each block around the own cell. Leaves are aligned to
// their size and a block to the own cell's, so a leaf of the own level or
// coarser that holds one point of a block holds all of it, and a block
// whose point lies in a finer leaf holds finer leaves only.
bool CPointEvaluator::ResolveBlocks() {
  bool covered = true;
  const int64_t e = m_ownExtent4 / 4;
  // The leaves coarser than the own cell found so far: each may cover
  // several blocks, and is then looked up once.
  BRICK* coarse[26];
  int coarseCount = 0;
  // Per axis and side (below, level with, above the cell): the blocks' low
  // corner, whether it lies beyond a side of the domain that is not
  // periodic, and its wrapped place (none where the axis has no units to
  // wrap in).
  int64_t axisLo[3][3];
  int32_t axisWrapped[3][3];
  bool axisOutside[3][3], axisPlaced[3][3];
  bool wraps = false;
  for (int a = 0; a < 3; ++a) {
    const int64_t units = int64_t{nBase[a]} << MaxLevel;
    for (int k = 0; k < 3; ++k) {
      const int64_t lo = m_ownLo4[a] / 4 + (k - 1) * e;
      axisLo[a][k] = lo;
      axisOutside[a][k] = !Periodic[a] && (lo + e <= 0 || lo >= units);
      int64_t p = lo;
      axisPlaced[a][k] = true;
      if (p < 0 || p >= units) {
        if (units <= 0) axisPlaced[a][k] = false;
        else p = ((p % units) + units) % units;
      }
      axisWrapped[a][k] = static_cast<int32_t>(p);
      wraps = wraps || (!axisOutside[a][k] && p != lo);
    }
  }
  for (int b = 0; b < 27; ++b) {
    m_blockLeaf[b] = nullptr;
    m_blockOutside[b] = false;
    if (b == 13) continue;
    const int k[3] = {kBlockSide[b][0], kBlockSide[b][1], kBlockSide[b][2]};
    if (axisOutside[0][k[0]] || axisOutside[1][k[1]] || axisOutside[2][k[2]]) {
      m_blockOutside[b] = true;
      continue;
    }
    if (!axisPlaced[0][k[0]] || !axisPlaced[1][k[1]] || !axisPlaced[2][k[2]]) {
      covered = false;  // left to ListAt
      continue;
    }
    const int32_t wrapped[3] = {axisWrapped[0][k[0]], axisWrapped[1][k[1]], axisWrapped[2][k[2]]};
    BRICK* leaf = nullptr;
    for (int i = 0; i < coarseCount && leaf == nullptr; ++i)
      if (leaf_covers(coarse[i], wrapped, e)) leaf = coarse[i];
    if (leaf == nullptr) {
      BRICK* found = leaf_at(wrapped);
      if (found != nullptr && leaf_covers(found, wrapped, e)) {
        leaf = found;
        if (found->extent() > e) coarse[coarseCount++] = found;
      }
    }
    m_blockLeaf[b] = leaf;
    if (leaf == nullptr) covered = false;
    for (int a = 0; a < 3; ++a) {
      m_blockLo[b][a] = axisLo[a][k[a]];
      m_blockWrapped[b][a] = wrapped[a];
    }
  }
  // Without a coarser leaf or a block wrapped across a periodic side, each
  // covered block holds its own leaf of the own cell's size at its own
  // place: no two blocks, nor a block and the own cell, share a leaf.
  m_blocksDistinct = coarseCount == 0 && !wraps;
  return covered;
}

// The octant lists of a top in octant order. A probe into a block that one
// leaf covers takes that leaf's list, entered (as ListAt enters it, with
// the periodic shift of the probe) by the first probe that meets it; the
// others go through ListAt.
void CPointEvaluator::FindOctantLists(int top) {
  const int8_t* blocks = probe_blocks().block[top];
  int64_t pos[3];
  bool placed = false;
  for (int o = 0; o < 8; ++o) {
    const int b = blocks[o];
    int32_t& list = m_tops[top].lists[o];
    if (b == 13) {
      list = 0;
      continue;
    }
    if (m_blockOutside[b]) {
      list = -1;
      continue;
    }
    if (m_blockLeaf[b] != nullptr) {
      // AddList takes the periods between the unwrapped and the wrapped
      // place, which the block's corner shares with the probe.
      if (m_blockList[b] == kBlockUnknown) m_blockList[b] = AddList(m_blockLeaf[b], m_blockLo[b], m_blockWrapped[b]);
      list = m_blockList[b];
      continue;
    }
    if (!placed) {
      TopPosition(top, pos);
      placed = true;
    }
    const int64_t probe[3] = {pos[0] + ((o & 1) ? 1 : -1), pos[1] + ((o & 2) ? 1 : -1), pos[2] + ((o & 4) ? 1 : -1)};
    list = ListAt(probe);
  }
}

// 1 when a cell around the top is finer than the own cell.
int32_t CPointEvaluator::FinerAcross(int top) const {
  for (int32_t list : m_tops[top].lists)
    if (list >= 0 && m_lists[size_t(list)].cell->level > m_cell->level) return 1;
  return 0;
}

int CPointEvaluator::Prepare(bool forceFlood) {
  if (m_cell == nullptr || m_broken) return 0;
  m_cell->get_bounds(m_box);
  m_listCount = 0;
  m_ownExtent = m_cell->extent();
  m_ownExtent4 = 4 * m_ownExtent;
  for (int a = 0; a < 3; ++a) {
    m_ownLo[a] = m_cell->position(a);
    m_ownLo4[a] = 4 * m_ownLo[a];
    m_axisUnits[a] = int64_t{nBase[a]} << MaxLevel;
    m_axisLength[a] = BasePlanes[a][nBase[a]] - BasePlanes[a][0];
  }
  std::fill(m_blockList, m_blockList + 27, kBlockUnknown);
  const bool covered = ResolveBlocks();
  const int64_t own[3] = {m_cell->ix, m_cell->iy, m_cell->iz};
  const int32_t ownWrapped[3] = {m_cell->ix, m_cell->iy, m_cell->iz};
  AddList(m_cell, own, ownWrapped);
  m_octants = false;
  if (covered) {
    // Each block one leaf of the own size or coarser, or beyond the
    // domain: the probes enter the blocks' lists in the order they first
    // meet the blocks, and no top has a finer cell around it.
    const SProbeBlocks& blocks = probe_blocks();
    int32_t listOf[27];
    listOf[13] = 0;
    // Blocks of distinct leaves (see ResolveBlocks) need no look at the
    // cells listed before them.
    for (int b : blocks.firstMet)
      listOf[b] = m_blockOutside[b]  ? -1
                  : m_blocksDistinct ? AddNewList(m_blockLeaf[b], m_blockLo[b], m_blockWrapped[b])
                                     : AddList(m_blockLeaf[b], m_blockLo[b], m_blockWrapped[b]);
    // Only the corners are summed from their lists; the other tops are
    // derived from the corners (status 0), which reads no list.
    for (int top = 0; top < kTopCount; ++top) {
      STop& t = m_tops[top];
      t.Reset();
      if (top < kTopCorner0) {
        t.status = 0;
        continue;
      }
      for (int o = 0; o < 8; ++o) t.lists[o] = listOf[blocks.block[top][o]];
      t.status = 1;
    }
  } else {
    for (int top = 0; top < kTopCount; ++top) {
      m_tops[top].Reset();
      if (top > 0) FindOctantLists(top);
    }
    m_tops[0].status = 0;
    for (int top = 1; top < kTopCount; ++top) {
      m_tops[top].status = top >= kTopCorner0 ? 1 : FinerAcross(top);
      if (top < kTopCorner0 && m_tops[top].status == 1) m_octants = true;
    }
  }
  m_setDiverged = false;
  if (!FillEntries(forceFlood)) {
    m_broken = true;
    return 0;
  }
  m_needsPrepare = false;
  return 1;
}

bool CPointEvaluator::AdoptNeighbourhood(const CPointEvaluator& other) {
  if (&other == this || m_broken || !m_needsPrepare || !other.Prepared()) return false;
  // The entries of a cv target depend on its cv and region flags only.
  if (m_targetKind != TARGET_CV || other.m_targetKind != TARGET_CV || m_cell == nullptr || other.m_cell != m_cell ||
      other.m_cv != m_cv || other.m_regions != m_regions)
    return false;
  std::copy(other.m_box, other.m_box + 6, m_box);
  if (m_lists.size() < size_t(other.m_listCount)) m_lists.resize(size_t(other.m_listCount));
  for (int32_t i = 0; i < other.m_listCount; ++i) {
    const SNeighbourCell& from = other.m_lists[size_t(i)];
    SNeighbourCell& to = m_lists[size_t(i)];
    to.cell = from.cell;
    m_listCells[i] = from.cell;
    std::copy(from.shift, from.shift + 3, to.shift);
    std::copy(from.dir, from.dir + 3, to.dir);
    std::copy(from.lo, from.lo + 3, to.lo);
    to.extent = from.extent;
    to.valuesStale = true;
    to.invalid = false;
    // Entries as AddCvEntry makes them: the cv and its weight. The other's
    // weight is that weight unless its own values failed and zeroed it.
    // The centres and values are left as the storage holds them:
    // FillValues writes the centres of every entry and its values where
    // they succeed, and a failed entry's weight of 0 keeps them unread.
    const size_t n = from.entries.size();
    to.entries.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const SCvEntry& f = from.entries[k];
      SCvEntry& t = to.entries[k];
      t.cv = f.cv;
      t.face = nullptr;
      t.weight = f.weight > 0.0 ? f.weight : CvWeight(f.cv);
    }
  }
  m_listCount = other.m_listCount;
  for (int top = 0; top < kTopCount; ++top) {
    m_tops[top].Reset();
    std::copy(other.m_tops[top].lists, other.m_tops[top].lists + 8, m_tops[top].lists);
    m_tops[top].status = other.m_tops[top].status;
  }
  m_octants = other.m_octants;
  m_setDiverged = false;
  m_needsPrepare = false;
  return true;
}

/* ============================ entries ============================ */

double CPointEvaluator::CvWeight(const CV* cv) const {
  // 2^level, exactly; the shift spares the library call of every entry.
  const int32_t level = cv->brick->level;
  double w = level >= 0 && level < 31 ? double(1u << level) : std::ldexp(1.0, level);
  if (cv->partial >= 0) {
    const double brick = cv->brick->get_volume();
    const double r = brick > 0.0 ? cv->get_volume() / brick : 0.0;
    if (r <= 0.3) w *= r * kFullShareFactor;
  }
  if (m_regions == REGION_POROUS) w *= get_cv_fluid_fraction(cv);
  return w;
}

void CPointEvaluator::AddCvEntry(CV* cv) {
  for (SNeighbourCell& list : Lists()) {
    if (list.cell != cv->brick) continue;
    SCvEntry entry;
    entry.cv = cv;
    entry.weight = CvWeight(cv);
    list.entries.push_back(entry);
    return;
  }
}

namespace {

bool listed(const std::vector<CV*>& visited, const CV* cv) {
  return std::find(visited.begin(), visited.end(), cv) != visited.end();
}

}  // namespace

// Takes the cvs across the a-faces and same-medium wall faces of `cv` that
// lie in the neighbourhood; never away from the own cell along an axis on
// which the cv's cell already lies beside it.
void CPointEvaluator::ExpandNeighbours(CV* cv, std::vector<CV*>* visited) {
  const int8_t* dir = nullptr;
  for (const SNeighbourCell& list : Lists())
    if (list.cell == cv->brick) dir = list.dir;
  if (dir == nullptr) return;
  auto take = [&](CV* other) {
    if (other == nullptr || other->id < 0 || listed(*visited, other)) return;
    bool inside = false;
    for (const SNeighbourCell& list : Lists()) inside = inside || list.cell == other->brick;
    if (!inside) return;
    visited->push_back(other);
    AddCvEntry(other);
  };
  for (int side = 0; side < 6 && cv->fa != nullptr; ++side) {
    const int8_t away = side % 2 == 0 ? -1 : 1;
    if (dir[side / 2] == away) continue;
    for (int f = cv->side_start[side]; f < cv->side_start[side + 1]; ++f) {
      const FACE_A* face = cv->fa[f];
      if (face != nullptr) take(face->cv0 == cv ? face->cv1 : face->cv0);
    }
  }
  for (int f = 0; f < cv->n_fw && cv->fw != nullptr; ++f) {
    const FACE_W* face = cv->fw[f];
    CV* other = face == nullptr ? nullptr : (face->l_cv == cv ? face->r_cv : face->l_cv);
    if (other != nullptr && other->is_solid() == cv->is_solid()) take(other);
  }
}

bool CPointEvaluator::TakesWholeCells() const {
  return !m_broken && m_targetKind == TARGET_CV && m_cv != nullptr && simple_interp_arr != nullptr &&
         m_regions == REGION_FLUID && m_cv->id >= 0 && (simple_interp_arr[m_cv->id >> 3] >> (m_cv->id & 7) & 1) != 0;
}

bool CPointEvaluator::FillEntries(bool forceFlood) {
  if (m_targetKind == TARGET_CELL) {
    for (SNeighbourCell& list : Lists()) {
      SCvEntry entry;
      entry.weight = std::ldexp(1.0, list.cell->level);
      list.entries.assign(1, entry);
    }
    return true;
  }
  if (m_targetKind == TARGET_FACE) {
    if (m_face == nullptr) return false;
    m_visitedFaces.clear();
    FillFaceEntries(m_face, &m_visitedFaces);
    return true;
  }
  if (m_targetKind != TARGET_CV || m_cv == nullptr) return false;
  if (!forceFlood && TakesWholeCells()) {
    for (SNeighbourCell& list : Lists()) {
      BRICK* b = list.cell;
      for (int k = 0; k < b->n_fluid && b->cv != nullptr; ++k) {
        CV* cv = &b->cv[k];
        if (cv->id < 0) continue;
        // A cv of the list's own cell enters that list; the cells are
        // listed once each.
        if (cv->brick != b) {
          AddCvEntry(cv);
          continue;
        }
        SCvEntry& entry = list.entries.emplace_back();
        entry.cv = cv;
        entry.weight = CvWeight(cv);
      }
    }
    return true;
  }
  // Each pass expands the cvs visited before it, newest first; the ones it
  // adds wait for the next pass.
  m_visited.assign(1, m_cv);
  AddCvEntry(m_cv);
  for (int pass = 0; pass < kFloodPasses; ++pass)
    for (size_t k = m_visited.size(); k-- > 0;) ExpandNeighbours(m_visited[k], &m_visited);
  return true;
}

// Enters the face in the list of its cell with the cell's weight, then the
// type-a faces beside it whose cells are in the neighbourhood, depth first.
void CPointEvaluator::FillFaceEntries(FACE_W* face, std::vector<FACE_W*>* visited) {
  visited->push_back(face);
  const BRICK* cell = face->get_brick();
  for (SNeighbourCell& list : Lists()) {
    if (list.cell != cell) continue;
    SCvEntry entry;
    entry.face = face;
    entry.weight = std::ldexp(1.0, cell->level);
    list.entries.push_back(entry);
  }
  for (int k = 0; k < face->n_nb && face->nb_fw != nullptr; ++k) {
    FACE_W* next = face->nb_fw[k];
    if (next == nullptr || !next->is_type_a() || std::find(visited->begin(), visited->end(), next) != visited->end())
      continue;
    const BRICK* b = next->get_brick();
    bool inside = false;
    for (const SNeighbourCell& list : Lists()) inside = inside || list.cell == b;
    if (inside) FillFaceEntries(next, visited);
  }
}

/* ============================ values ============================ */

int32_t CPointEvaluator::PorousOptions() const {
  if ((m_options & kOptionsPorous) == 0 || Porosity == nullptr || m_targetKind != TARGET_CV || m_cv == nullptr ||
      m_cv->id < 0)
    return 0;
  const double p = Porosity[m_cv->id];
  if (p == 0.0 || !std::isfinite(p) || !parameter_flag(m_param, kFlagVelocityLike)) return 0;
  return m_options & kOptionsPorous;
}

void CPointEvaluator::ScaleByPorosity(const CV* cv, double* values) const {
  const int32_t bits = PorousOptions();
  if (bits == 0 || cv == nullptr || cv->id < 0) return;
  const double p = Porosity[cv->id];
  if (p == 0.0 || !std::isfinite(p)) return;
  double k = 1.0;
  if (bits & 2) k /= p;
  if (bits & 4) k *= get_cv_porosity_factor(cv);
  for (int v = 0; v < (m_param.vector ? 3 : 1); ++v) values[v] *= k;
}

bool CPointEvaluator::ParamValue(CV* cv, BRICK* cell, const double point[3], double* out) const {
  return evaluate_parameter(m_param, cell, cv, point, nullptr, out);
}

// A face entry's values: the member's per-face array (mode 1), the
// parameter at the face centre (mode 2), or the parameter from the face's
// boundary state for the fluid cv behind it (mode 4; Solid Temperature is
// the wall temperature of the face).
bool CPointEvaluator::FaceEntryValues(const SCvEntry& entry, double* out) const {
  FACE_W* face = entry.face;
  switch (m_mode) {
    case EVAL_PARAM_VALUES:
      return parameter_face_values(*m_param.object, face, out);
    case EVAL_PARAM:
      return evaluate_parameter(m_param, face->get_brick(), nullptr, face->crd, nullptr, out, face);
    case EVAL_FACES: {
      if (parameter_id(m_param) == kSolidTemperatureId) return UbData.GetWallT(face, 1, out);
      CV* cv = face->r_cv;
      double* ub = get_cv_Ub(face->fid);
      if (ub == nullptr || cv == nullptr || cv->id < 0 || cv->is_solid()) return false;
      SPointParameter param = m_param;
      SPointParameter fluidT;
      if (parameter_id(m_param) == kTemperatureId && find_set_parameter(VP_ID_FLUID_TEMPERATURE, false, &fluidT))
        param = fluidT;
      return evaluate_parameter(param, cv->brick, cv, face->crd, ub, out);
    }
    default:
      return false;
  }
}

bool CPointEvaluator::EntryValues(const SNeighbourCell& list, SCvEntry* entry) const {
  CV* cv = entry->cv;
  if (entry->face != nullptr) return FaceEntryValues(*entry, entry->values);
  switch (m_mode) {
    case EVAL_FLOW:
      if (cv == nullptr || cv->U == nullptr || field_value_count(cv) < m_entryCount) return false;
      if (m_gather) {
        // The first five stay in place; the region's slots follow them.
        std::memcpy(entry->values, cv->U, kFlowCoreValues * sizeof(double));
        for (int32_t v = kFlowCoreValues; v < m_flowSlotCount; ++v) entry->values[v] = cv->U[m_slots[v]];
      } else {
        for (int32_t v = 0; v < m_flowSlotCount; ++v) entry->values[v] = cv->U[v];
      }
      if (m_energyAsPressure) {
        if (!flow_energy_as_pressure(cv, m_entryCount)) return false;
        entry->values[0] = state_pressure(cv, cv->U);
      }
      if ((m_regions & REGION_POROUS) != 0 && m_flowSlotCount > 3 && Porosity != nullptr && cv->id >= 0) {
        const double p = Porosity[cv->id];
        if (p > 0.0 && std::isfinite(p)) {
          const double k = (m_regions & REGION_FLUID) != 0 ? get_cv_porosity_factor(cv) : 1.0 / p;
          for (int a = 1; a <= 3; ++a) entry->values[a] *= k;
        }
      }
      return true;
    case EVAL_FRACTIONS:
      entry->values[0] = get_cv_fluid_fraction(cv);
      entry->values[1] = Porosity != nullptr && cv != nullptr && cv->id >= 0 ? Porosity[cv->id] : 1.0;
      return true;
    case EVAL_PARAM_VALUES:
      if (m_targetKind == TARGET_CV) return cv != nullptr && parameter_array_values(*m_param.object, cv, entry->values);
      return ParamValue(cv, list.cell, entry->centre, entry->values);
    case EVAL_PARAM_SET:
      return SetEntryValues(list, *entry, entry->values);
    case EVAL_PARAM:
      // At the cv's own centre, where the tops place it (the cell's centre
      // for a whole cell), so that a parameter that depends on the place,
      // as the pressure under gravity does, stays linear across cut cells.
      if (!ParamValue(cv, list.cell, entry->cvCentre, entry->values)) return false;
      ScaleByPorosity(cv, entry->values);
      return true;
    case EVAL_WALL_LAYER:
    case EVAL_THERMAL_LAYER:
      return CvWallTableValues(cv, m_mode == EVAL_WALL_LAYER, entry->values);
    default:
      return false;
  }
}

// As mode 2 for each parameter, without porosity (no options); a scalar's
// value never fails, so the weights stay those of mode 2.
bool CPointEvaluator::SetEntryValues(const SNeighbourCell& list, const SCvEntry& entry, double* out) const {
  bool found = true;
  CParamSetStore* store = entry.cv != nullptr ? m_setStore : nullptr;
  if (store != nullptr && store->Find(m_setKey, entry.cv, entry.cvCentre, &found, out)) return found;
  return EvaluateSetEntry(list, entry, store, out);
}

// Apart from SetEntryValues, whose calls nearly all end in the store: they
// then save and restore no more registers than the lookup needs.
__attribute__((noinline)) bool CPointEvaluator::EvaluateSetEntry(const SNeighbourCell& list, const SCvEntry& entry,
                                                                 CParamSetStore* store, double* out) const {
  CV* cv = entry.cv;
  bool found = true;
  for (int32_t i = 0; i < m_setCount && found; ++i)
    found = m_setRows[i] != nullptr
                ? evaluate_row_by(m_setRows[i], m_set[i], list.cell, cv, entry.cvCentre, nullptr, out + i, nullptr)
                : evaluate_parameter(m_set[i], list.cell, cv, entry.cvCentre, nullptr, out + i);
  if (store != nullptr) store->Keep(m_setKey, cv, entry.cvCentre, found, out);
  return found;
}

bool CPointEvaluator::FillValues(SNeighbourCell* list) {
  if (!list->valuesStale) return !list->invalid;
  list->valuesStale = false;
  list->cut = false;
  double centre[3];
  list->cell->get_center(centre);
  for (SCvEntry& entry : list->entries) {
    const double* at = entry.face != nullptr ? entry.face->crd : centre;
    for (int a = 0; a < 3; ++a) entry.centre[a] = at[a] + list->shift[a];
    // Fixed-size copies are inlined; std::copy here became a library call
    // for every entry of every list.
    std::memcpy(entry.cvCentre, entry.centre, sizeof entry.cvCentre);
    if (entry.cv != nullptr && entry.cv->partial >= 0) {
      entry.cv->get_center(entry.cvCentre);
      for (int a = 0; a < 3; ++a) entry.cvCentre[a] += list->shift[a];
    }
    const bool given = EntryValues(*list, &entry);
    if (!given) entry.weight = 0.0;
    // Mode 8: the members' values follow the flow's; where either fails
    // the set's own target would weigh the entry otherwise.
    if (m_setCount > 0 && m_mode == EVAL_FLOW &&
        (!given || !SetEntryValues(*list, entry, entry.values + m_flowSlotCount)))
      m_setDiverged = true;
    if (entry.weight > 0.0 && entry.cv != nullptr && entry.cv->partial >= 0) list->cut = true;
  }
  return true;
}

/* ============================ tops ============================ */

void CPointEvaluator::TopPoint(int top, double out[3]) const {
  int t[3];
  top_steps(top, t);
  for (int a = 0; a < 3; ++a) out[a] = m_box[2 * a] + 0.5 * t[a] * (m_box[2 * a + 1] - m_box[2 * a]);
}

// The weights of a top's entries, in the order of its octant lists and
// their entries (an entry whose list fills several octants once per
// octant; 0 for an entry that takes no part). A cv that fills only part of
// its cell has its centre off the cell's, so the cells' weights no longer
// balance around the top: between a half cell at a wall and the whole cell
// beside it a plain mean reads the value a quarter cell too far into the
// flow. When a cut cv takes part, the weights are scaled side by side,
// axis by axis, until on every axis with entries on both sides of the top
// the weighted distances of the cv centres below it equal those above it;
// a linear field is then met at the top, and the half cell and the whole
// cell count two to one. Tops of whole cells keep their weights.
void CPointEvaluator::TopWeights(int top, std::vector<double>* weights) {
  weights->clear();
  const STop& t = m_tops[top];
  bool cut = false;
  for (int32_t l : t.lists) {
    if (l < 0) continue;
    for (const SCvEntry& e : m_lists[size_t(l)].entries) {
      weights->push_back(e.weight > 0.0 ? e.weight : 0.0);
      cut = cut || (e.weight > 0.0 && e.cv != nullptr && e.cv->partial >= 0);
    }
  }
  if (!cut) return;
  double at[3], size[3];
  TopPoint(top, at);
  m_cell->get_sizes(size);
  // The offsets are taken once, in the weights' order: the sweeps read
  // them again for every axis.
  std::vector<double>& offsets = m_topOffsets;
  offsets.clear();
  for (int32_t l : t.lists) {
    if (l < 0) continue;
    for (const SCvEntry& e : m_lists[size_t(l)].entries)
      for (int a = 0; a < 3; ++a) offsets.push_back(e.cvCentre[a] - at[a]);
  }
  const size_t n = weights->size();
  double* w = weights->data();
  for (int sweep = 0; sweep < kBalanceSweeps; ++sweep) {
    bool balanced = true;
    for (int a = 0; a < 3; ++a) {
      const double tiny = 1e-9 * size[a];
      const double* d = offsets.data() + a;
      double below = 0.0, above = 0.0;
      for (size_t k = 0; k < n; ++k) {
        if (d[3 * k] < -tiny) below -= w[k] * d[3 * k];
        else if (d[3 * k] > tiny) above += w[k] * d[3 * k];
      }
      if (!(below > 0.0) || !(above > 0.0)) continue;
      if (std::fabs(below - above) <= 1e-12 * (below + above)) continue;
      balanced = false;
      const double mean = 0.5 * (below + above), low = mean / below, high = mean / above;
      for (size_t k = 0; k < n; ++k) {
        if (d[3 * k] < -tiny) w[k] *= low;
        else if (d[3 * k] > tiny) w[k] *= high;
      }
    }
    if (balanced) break;
  }
}

void CPointEvaluator::ComputeTop(int top) {
  STop& t = m_tops[top];
  if (!t.stale) return;
  t.stale = false;
  t.absent = true;
  if (t.status == 1) {
    // With the lists' values, the sum of the entries' own weights in the
    // order TopWeights lists them: the weights where no cut cv takes part.
    bool cut = false;
    double sum = 0.0;
    for (int32_t l : t.lists)
      if (l >= 0) {
        SNeighbourCell& list = m_lists[size_t(l)];
        FillValues(&list);
        cut = cut || list.cut;
        for (const SCvEntry& e : list.entries) sum += e.weight > 0.0 ? e.weight : 0.0;
      }
    if (!cut) {
      // Whole cvs only: the entries' own weights, summed and shared.
      if (sum > 0.0) {
        weighted_sums(t.values, m_slotCount, [&](auto add) {
          for (int32_t l : t.lists) {
            if (l < 0) continue;
            for (const SCvEntry& e : m_lists[size_t(l)].entries)
              if (e.weight > 0.0) add(e.values, e.weight / sum);
          }
        });
        t.absent = false;
      }
      if (t.absent || t.status == 0) DeriveTop(top);
      return;
    }
    TopWeights(top, &m_topWeights);
    sum = 0.0;
    for (double w : m_topWeights) sum += w;
    if (sum > 0.0) {
      std::fill(t.values, t.values + m_slotCount, 0.0);
      size_t k = 0;
      for (int32_t l : t.lists) {
        if (l < 0) continue;
        for (const SCvEntry& e : m_lists[size_t(l)].entries) {
          const double w = m_topWeights[k++];
          if (!(w > 0.0)) continue;
          const double share = w / sum;
          for (int32_t v = 0; v < m_slotCount; ++v) t.values[v] += share * e.values[v];
        }
      }
      t.absent = false;
    }
  }
  if (t.absent || t.status == 0) DeriveTop(top);
}

// A top without contributing cells of its own: the centre from the sides,
// a side from its corners, an edge from its end corners.
void CPointEvaluator::DeriveTop(int top) {
  int sources[6];
  int n = 0;
  if (top == 0) {
    for (int s = 0; s < 6; ++s) sources[n++] = kTopSide0 + s;
  } else if (top < kTopEdge0) {
    for (int c : kSideCorners[top - kTopSide0]) sources[n++] = kTopCorner0 + c;
  } else if (top < kTopCorner0) {
    for (int c : kEdgeCorners[top - kTopEdge0]) sources[n++] = kTopCorner0 + c;
  } else {
    return;  // a corner cannot be derived
  }
  STop& t = m_tops[top];
  double sum[kPointValues] = {};
  int present = 0;
  for (int i = 0; i < n; ++i) {
    ComputeTop(sources[i]);
    const STop& s = m_tops[sources[i]];
    if (s.absent) continue;
    for (int32_t v = 0; v < m_slotCount; ++v) sum[v] += s.values[v];
    ++present;
  }
  t.absent = present == 0;
  for (int32_t v = 0; v < m_slotCount && present > 0; ++v) t.values[v] = sum[v] / present;
}

bool CPointEvaluator::TopValue(int top, const double** values) {
  if (m_broken || top < 0 || top >= kTopCount) return false;
  if (m_needsPrepare && !Prepare(false)) return false;
  ComputeTop(top);
  if (m_tops[top].absent) return false;
  *values = m_tops[top].values;
  return true;
}

bool CPointEvaluator::TopPresent(int top) {
  if (m_broken || top < 0 || top >= kTopCount) return false;
  if (m_needsPrepare && !Prepare(false)) return false;
  const STop& t = m_tops[top];
  if (!t.stale || top < kTopCorner0) {
    ComputeTop(top);
    return !t.absent;
  }
  // A corner is never derived: it is present when its entries' weights
  // sum above 0, as ComputeTop sums them.
  if (t.status != 1) return false;
  bool cut = false, weighed = false;
  for (int32_t l : t.lists) {
    if (l < 0) continue;
    SNeighbourCell& list = m_lists[size_t(l)];
    FillValues(&list);
    cut = cut || list.cut;
    for (const SCvEntry& e : list.entries) weighed = weighed || e.weight > 0.0;
  }
  if (!weighed || !cut) return weighed;
  TopWeights(top, &m_topWeights);
  double sum = 0.0;
  for (double w : m_topWeights) sum += w;
  return sum > 0.0;
}

void CPointEvaluator::TopEntries(int top, std::vector<std::pair<int32_t, double>>* out) {
  out->clear();
  if (m_broken || top < 0 || top >= kTopCount || m_tops[top].status != 1) return;
  // The entries' weights and centres are those of the filled lists; the
  // top's values are not needed for them.
  for (int32_t l : m_tops[top].lists)
    if (l >= 0) FillValues(&m_lists[size_t(l)]);
  TopWeights(top, &m_topWeights);
  size_t k = 0;
  for (int32_t l : m_tops[top].lists) {
    if (l < 0) continue;
    for (const SCvEntry& e : m_lists[size_t(l)].entries) {
      const double w = m_topWeights[k++];
      if (!(w > 0.0)) continue;
      if (e.face != nullptr) out->push_back({e.face->fid, w});
      else if (e.cv != nullptr) out->push_back({e.cv->id, w});
    }
  }
}

int CPointEvaluator::TopValues(double corners[8], double edges[12], double sides[6]) {
  if (m_broken || (m_needsPrepare && !Prepare(false))) return 0;
  const double* v = nullptr;
  for (int c = 0; c < 8; ++c)
    if (TopValue(kTopCorner0 + c, &v)) corners[c] = v[0];
  for (int e = 0; e < 12; ++e)
    if (TopValue(kTopEdge0 + e, &v)) edges[e] = v[0];
  for (int s = 0; s < 6; ++s)
    if (TopValue(kTopSide0 + s, &v)) sides[s] = v[0];
  return 1;
}

/* ============================ evaluation ============================ */

bool CPointEvaluator::Locate(const double point[3]) {
  if (m_targetKind == TARGET_CELL) {
    BRICK* cell = find_brick_by_point(point, nullptr);
    if (cell == nullptr) return false;
    return cell == m_cell || SetTarget(cell, nullptr, nullptr, m_mode, &m_param, m_regions, m_options);
  }
  if (m_targetKind == TARGET_FACE) {
    BRICK* cell = find_brick_by_point(point, nullptr);
    FACE_W* face = cell != nullptr ? get_brick_fw_type_a(cell) : nullptr;
    if (face == nullptr) return false;
    return face == m_face || SetTarget(nullptr, nullptr, face, m_mode, &m_param, m_regions, m_options);
  }
  CV* cv = find_cv_by_point(point, nullptr, nullptr);
  if (cv == nullptr) return false;
  if (cv == m_cv) return true;
  if (m_mode == EVAL_PARAM_SET || m_setCount > 0) {
    SPointParameter set[kParameterSetSize];
    std::copy(m_set, m_set + m_setCount, set);
    return SetTarget(nullptr, cv, nullptr, m_mode == EVAL_FLOW ? EVAL_FLOW_SET : m_mode, set, m_setCount, m_options);
  }
  return cv == m_cv || SetTarget(nullptr, cv, nullptr, m_mode, &m_param, m_regions, m_options);
}

int CPointEvaluator::Interpolate(const double p[3], double* out) {
  int support[8];
  double lo[3], hi[3];
  int octant[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    lo[a] = m_box[2 * a];
    hi[a] = m_box[2 * a + 1];
    if (!m_octants) continue;
    const double mid = 0.5 * (lo[a] + hi[a]);
    octant[a] = p[a] >= mid ? 1 : 0;
    (octant[a] ? lo[a] : hi[a]) = mid;
  }
  const int o = octant[0] + 2 * octant[1] + 4 * octant[2];
  if (m_octants)
    for (int c = 0; c < 8; ++c) support[c] = octant_support_top(o, c);
  else
    for (int c = 0; c < 8; ++c) support[c] = kTopCorner0 + c;
  // The trilinear factors per axis: towards the low corner (hi - p) and the
  // high one (p - lo); a corner's weight is their product, x first.
  double d[2][3];
  for (int a = 0; a < 3; ++a) {
    d[0][a] = hi[a] - p[a];
    d[1][a] = p[a] - lo[a];
  }
  const double xy[4] = {d[0][0] * d[0][1], d[1][0] * d[0][1], d[0][0] * d[1][1], d[1][0] * d[1][1]};
  double weights[8], total = 0.0;
  for (int c = 0; c < 8; ++c) {
    ComputeTop(support[c]);
    weights[c] = m_tops[support[c]].absent ? 0.0 : xy[c & 3] * d[c >> 2][2];
    total += weights[c];
  }
  if (total == 0.0 || !std::isfinite(total)) return 0;
  // out[0..m_slotCount) gets the sums (Evaluate hands it zeroed, so that
  // the sums are what adding to it gives).
  weighted_sums(out, m_slotCount, [&](auto add) {
    for (int c = 0; c < 8; ++c)
      if (weights[c] != 0.0) add(m_tops[support[c]].values, weights[c] / total);
  });
  return 1;
}

// A cut cv, wall interpolation asked for, a parameter of the fluid (or
// Solid Temperature).
bool CPointEvaluator::WallInterpolationApplies() const {
  if ((m_options & kOptionWall) == 0 || m_targetKind != TARGET_CV || m_cv == nullptr || m_cv->partial < 0) return false;
  if (m_mode != EVAL_PARAM_VALUES && m_mode != EVAL_PARAM) return false;
  return m_param.location == 1 || (m_param.location == 2 && parameter_id(m_param) == kSolidTemperatureId);
}

bool CPointEvaluator::EvaluateCoordinate(const double point[3], double* out) {
  CVisualizationParameter* P = m_param.object;
  const bool parameterMode = m_mode == EVAL_PARAM_VALUES || m_mode == EVAL_PARAM || m_mode == EVAL_FACES;
  if (!parameterMode || P == nullptr || !P->m_flags[VF_COORDINATE]) return false;
  std::fill(out, out + std::max(m_valueCount, 0), 0.0);
  if (m_param.vector)
    P->EvaluateVector(out, nullptr, m_cell, point, m_cv, m_face);
  else
    out[0] = P->Evaluate(nullptr, m_cell, point, m_cv, m_face);
  return true;
}

int CPointEvaluator::Evaluate(const double point[3], double* out, bool wrap) {
  // A coordinate is a function of the point itself: no cell to find, no
  // values to interpolate.
  if (EvaluateCoordinate(point, out)) return 1;
  double p[3] = {point[0], point[1], point[2]};
  if (wrap && (!wrap_point_periodic(p) || !Locate(p))) {
    m_broken = true;
  }
  std::fill(out, out + std::max(m_valueCount, 0), 0.0);
  if (m_broken) return 0;
  if (WallInterpolationApplies()) {
    if (wall_interpolate(m_cv, p, out, m_valueCount, &m_param) == 1) return 1;
    // Not here: this evaluator interpolates between tops from now on.
    m_options &= ~kOptionWall;
    std::fill(out, out + m_valueCount, 0.0);
  }
  if (m_gather) {
    double compact[kPointValues];
    if (!InterpolateCompact(p, compact)) return 0;
    for (int32_t v = 0; v < m_flowSlotCount; ++v) out[m_slots[v]] = compact[v];
  } else if ((m_needsPrepare && !Prepare(false)) || !Interpolate(p, out)) {
    return 0;
  }
  if (m_mode == EVAL_FLOW && m_valueCount > 4 && out[4] == 0.0) return 0;
  if (m_energyAsPressure) out[0] = state_energy(m_cv, out);
  return 1;
}

bool CPointEvaluator::InterpolateCompact(const double point[3], double compact[kPointValues]) {
  if (m_needsPrepare && !Prepare(false)) return false;
  // Interpolate writes every slot where it succeeds; the callers read none
  // where it fails.
  return Interpolate(point, compact) != 0;
}

int CPointEvaluator::EvaluateWithSet(const double point[3], double* flow, double* set, int32_t* setState) {
  *setState = -1;
  if (m_mode != EVAL_FLOW || m_setCount == 0) return 0;
  std::fill(flow, flow + std::max(m_valueCount, 0), 0.0);
  if (m_broken) return 0;
  double compact[kPointValues];
  const bool given = InterpolateCompact(point, compact);
  // The tops this interpolation read were summed from lists filled so far;
  // where no entry of those failed, the set's own target weighs every
  // entry as this one does, so its sums are these bit for bit.
  if (!m_broken && !m_needsPrepare && !m_setDiverged) {
    *setState = given ? 1 : 0;
    if (given) std::copy(compact + m_flowSlotCount, compact + m_slotCount, set);
  }
  if (!given) return 0;
  // A set target holds the five core values in their own places
  // (SetFlowAndSet, SelectParticleSlots); only the region's slots move.
  std::memcpy(flow, compact, kFlowCoreValues * sizeof(double));
  for (int32_t v = kFlowCoreValues; v < m_flowSlotCount; ++v) flow[m_slots[v]] = compact[v];
  return m_valueCount > 4 && flow[4] == 0.0 ? 0 : 1;
}

/* ============================ vorticity ============================ */

namespace {

// Least-squares slopes of u over the columns (1, x_a for the axes that take
// part) by modified Gram-Schmidt; false when a column has no norm.
bool fit_slopes(const std::vector<std::array<double, 3>>& x, const std::vector<double>& u, const bool axes[3],
                double slopes[3]) {
  const size_t n = x.size();
  std::vector<std::vector<double>> q;
  std::vector<int> axisOf;
  q.emplace_back(n, 1.0);
  axisOf.push_back(-1);
  for (int a = 0; a < 3; ++a) {
    if (!axes[a]) continue;
    std::vector<double> column(n);
    for (size_t i = 0; i < n; ++i) column[i] = x[i][size_t(a)];
    q.push_back(std::move(column));
    axisOf.push_back(a);
  }
  const size_t m = q.size();
  std::vector<double> r(m * m, 0.0), c(m, 0.0);
  std::vector<double> rest = u;
  for (size_t k = 0; k < m; ++k) {
    double norm = 0.0;
    for (double v : q[k]) norm += v * v;
    norm = std::sqrt(norm);
    if (!(norm > 0.0)) return false;
    r[k * m + k] = norm;
    for (double& v : q[k]) v /= norm;
    for (size_t j = k + 1; j < m; ++j) {
      double dot = 0.0;
      for (size_t i = 0; i < n; ++i) dot += q[k][i] * q[j][i];
      r[k * m + j] = dot;
      for (size_t i = 0; i < n; ++i) q[j][i] -= dot * q[k][i];
    }
    for (size_t i = 0; i < n; ++i) c[k] += q[k][i] * rest[i];
    for (size_t i = 0; i < n; ++i) rest[i] -= c[k] * q[k][i];
  }
  std::vector<double> g(m, 0.0);
  for (size_t k = m; k-- > 0;) {
    double s = c[k];
    for (size_t j = k + 1; j < m; ++j) s -= r[k * m + j] * g[j];
    g[k] = s / r[k * m + k];
  }
  slopes[0] = slopes[1] = slopes[2] = 0.0;
  for (size_t k = 1; k < m; ++k) slopes[axisOf[k]] = g[k];
  return true;
}

// Slopes of u along each axis taken separately, for two or three samples.
void pair_slopes(const std::vector<std::array<double, 3>>& x, const std::vector<double>& u, double slopes[3]) {
  const double n = static_cast<double>(x.size());
  for (int a = 0; a < 3; ++a) {
    double sx = 0.0, sxx = 0.0, sxu = 0.0, su = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      sx += x[i][size_t(a)];
      sxx += x[i][size_t(a)] * x[i][size_t(a)];
      sxu += x[i][size_t(a)] * u[i];
      su += u[i];
    }
    const double d = sxx - sx * sx / n;
    const double tolerance = 1e-4 * xsl.step[a];
    slopes[a] = std::fabs(d) > tolerance * tolerance ? (sxu - sx * su / n) / d : 0.0;
  }
}

}  // namespace

int CPointEvaluator::Vorticity(double out[3]) {
  if (m_broken || m_mode != EVAL_FLOW || m_valueCount < 5) return 0;
  if (m_needsPrepare && !Prepare(false)) return 0;
  std::vector<std::array<double, 3>> x;
  std::vector<double> u[3];
  for (SNeighbourCell& list : Lists()) {
    FillValues(&list);
    for (const SCvEntry& e : list.entries) {
      // A sample without density has no velocity.
      if (e.cv == nullptr || !(e.weight > 0.0) || e.values[4] == 0.0) continue;
      // Each sample at its own cv's centre: a cut cell's part lies off its
      // cell's centre, and its value belongs where the part is.
      x.push_back({e.cvCentre[0], e.cvCentre[1], e.cvCentre[2]});
      for (int c = 0; c < 3; ++c) u[c].push_back(e.values[1 + c] / e.values[4]);
    }
  }
  if (x.size() < 2) return 0;
  double grad[3][3];
  if (x.size() < 4) {
    for (int c = 0; c < 3; ++c) pair_slopes(x, u[c], grad[c]);
  } else {
    bool axes[3];
    for (int a = 0; a < 3; ++a) {
      double lo = x[0][size_t(a)], hi = lo;
      for (const auto& s : x) lo = std::min(lo, s[size_t(a)]), hi = std::max(hi, s[size_t(a)]);
      axes[a] = hi - lo >= 1e-4 * xsl.step[a];
    }
    for (int c = 0; c < 3; ++c)
      if (!fit_slopes(x, u[c], axes, grad[c])) {
        mesh_printf("%s(%d)\n", "source/common.src/interpolator2", 2402);
        return 0;
      }
  }
  out[0] = grad[2][1] - grad[1][2];
  out[1] = grad[0][2] - grad[2][0];
  out[2] = grad[1][0] - grad[0][1];
  return 1;
}
