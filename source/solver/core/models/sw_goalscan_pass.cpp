// The goal evaluation pass; see sw_goalscan_pass.h.
#include "solver/core/models/sw_goalscan_pass.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/fpar_slots.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/side_cv.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/c_preview.h"
#include "common/services/c_terminal.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_util.h"

CFparQueryList GoalQueryList;

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goalscan";

// Flow parameters the pass itself reads.
constexpr int32_t kParamPressure = 0, kParamMach = 9, kParamFaceMassFlux = 200;
// The heat flow through walls (its vector's components too).
constexpr int32_t kParamWallHeatFlow = 136, kParamWallHeatFlux = 129;
// Flag bits of a request: defined on openings, on walls.
constexpr uint32_t kOnOpenings = 0x10, kOnWalls = 0x08;
// The wall code of pressure-opening faces, whose flows the warnings sum.
constexpr int8_t kPressureOpeningFace = 4;
constexpr double kTinyWeight = 2.220446e-16;

// How a domain statistics record takes elements.
enum StatKind : int32_t { kStatVolume, kStatSolid, kStatFace, kStatNonZeroFace };

struct SStatRequest {
  int32_t param, sub;
  StatKind kind;
  int32_t index;  // its request in the query list, -1 when the table lacks it
  SDomainStats sums;
};
std::vector<SStatRequest> StatRequests;
// The statistics requests that fluid cells, solid cells and faces feed,
// by their place in StatRequests, listed once the requests are made.
std::vector<size_t> FluidCellStats, SolidCellStats, FaceStats;

// The requests of the pressure, the Mach number and the faces' mass flow
// that the warnings statistics read (-1 when not requested).
int32_t PressureRequest = -1, MachRequest = -1, FaceFlowRequest = -1;

// Some goal sums moments about a point, so cells need their centres.
bool MomentGoals = false;

// The parameter component map, rebuilt for every pass.
SFparAlias ComponentMap[FPAR_SLOT_COUNT];
// Per goal record, the wall face it last took (-1 none): a face is visited
// once for itself and once per cell beside it, and a surface goal takes
// each of its faces once, at the first visit that evaluates its request.
std::vector<int32_t> SurfaceGoalFace;
// The wall code of the faces on the outer boundary of the domain.
constexpr int8_t kDomainBoundaryFace = 11;

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// The request (slot, component) of a goal type; false for types without one.
bool goal_request(const SGoalRecord& g, int32_t* slot, int32_t* component) {
  const int32_t t = g.type;
  *component = 0;
  if (t == 7 || in(t, 37, 39)) *slot = 203, *component = g.subscript;
  else if (in(t, 8, 10) || t == 40) *slot = 231, *component = g.subscript;
  else if (t == 19 || in(t, 41, 43)) *slot = 207;
  else if (in(t, 21, 23)) *slot = 231;
  else if (in(t, 44, 46)) *slot = 5;
  else if (in(t, 49, 51)) *slot = 122;
  else if (in(t, 58, 60)) *slot = 129;
  else if (in(t, 61, 63)) *slot = 136;
  else *slot = g.param_id, *component = in(t, 12, 15) ? g.subscript : 0;
  return *slot >= 0 && g.accumulate != nullptr;
}

void register_statistic(int32_t param, int32_t sub, StatKind kind) {
  for (const SStatRequest& r : StatRequests)
    if (r.param == param && r.sub == sub) return;
  StatRequests.push_back(SStatRequest{param, sub, kind, -1, {}});
}

void register_goal_statistics(const SGoalRecord& g) {
  const int32_t t = g.type, sub = g.subscript;
  if (t == 3) register_statistic(210, 0, kStatFace);
  if (t == 6 || in(t, 61, 63)) {
    register_statistic(215, 0, kStatNonZeroFace);
    register_statistic(216, 0, kStatNonZeroFace);
  }
  if (in(t, 8, 10) || in(t, 21, 23) || t == 40) {
    if (energy_mode() != 0) register_statistic(0, 0, kStatVolume);
    else register_statistic(207, 0, kStatFace);
  }
  if (t == 0 || t == 17 || t == 18) register_statistic(0, 0, kStatVolume);
  if (t == 12 || t == 14) register_statistic(t == 12 ? 212 : 213, sub, kStatVolume);
  if (t == 13 || t == 15) register_statistic(214, sub, kStatNonZeroFace);
  if (t == 2 || t == 4 || t == 15 || t == 16) register_statistic(4, 0, kStatVolume);
  if (t == 16) register_statistic(210, 0, kStatNonZeroFace);
  if (t == 17 || t == 18) register_statistic(t == 17 ? 1 : 2, 0, kStatVolume);
  const bool speed_goal = t == 20 || t == 28 || in(t, 44, 46) || in(t, 48, 51);
  if (speed_goal && GoalRun.fluid_type == 0) register_statistic(97, 0, kStatVolume);
  if (t == 33 || t == 34) register_statistic(t == 33 ? 55 : 54, 0, kStatNonZeroFace);
  if (t == 35 || t == 36) register_statistic(t == 35 ? 55 : 54, 0, kStatFace);
  if (t == 47) {
    register_statistic(235, 0, kStatNonZeroFace);
    register_statistic(236, 0, kStatNonZeroFace);
  }
}

// The query-list entry of a statistics request of `param` (sub-index 0).
int32_t requested(int32_t param) {
  for (const SStatRequest& r : StatRequests)
    if (r.param == param && r.sub == 0) return r.index;
  return -1;
}

void register_statistics() {
  StatRequests.clear();
  if (no_flow_mode() == 0) {
    for (int32_t param : {0, 5, 4, 9, 3}) register_statistic(param, 0, kStatVolume);
    register_statistic(200, 0, kStatFace);
    register_statistic(219, 0, kStatNonZeroFace);
  }
  if (GoalRun.conduction != 0) register_statistic(211, 0, kStatSolid);
  for (const SGoalRecord& g : SolverGoals.goals) register_goal_statistics(g);
}

// ---- one element ----

// What the pass knows of the element being visited.
struct SElement {
  const SFpInfo* p;
  bool face;
  bool solid;
  double measure;     // fluid volume of the cell part, area of the face part
  SGoalElement work;  // what each goal's accumulator is handed, filled per goal
};

// Three coordinates or components, copied in place: the walk copies them
// at every element, where a library call per copy would cost more.
inline void copy3(const double* from, double* to) {
  to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

// Every field of the element is set in turn: a record made afresh per
// element would be cleared whole by a string store, whose start-up costs
// more than the walk's other work at the element.
void take_element(SFpInfo* p, SElement* e) {
  e->p = p;
  e->face = p->face != nullptr;
  e->solid = p->face == nullptr && p->onSolid != 0;
  e->measure = 0.0;
  SGoalElement& g = e->work;
  g.measure = 0.0;
  g.factor = 1.0;
  g.mass_flux = 0.0;
  g.density = 0.0;
  g.vector[0] = g.vector[1] = g.vector[2] = 0.0;
  g.point[0] = g.point[1] = g.point[2] = 0.0;
  if (e->face) {
    e->measure = p->area;
    g.mass_flux = p->UsurfValid ? p->Usurf[1] : 0.0;
    copy3(p->face->crd, g.point);
    return;
  }
  e->measure = e->solid ? p->cvVolume : p->fluidVolume;
  if (p->cv != nullptr) {
    const double* U = e->solid ? nullptr : p->get_U();
    g.density = U != nullptr ? U[4] : 0.0;
    if (MomentGoals) p->cv->get_center(g.point);
  }
}

// The element the walk is at (the walk runs on one thread).
SElement WalkElement;

// The request's entry, or null for a request the table lacks.
const SFparEntry* active_entry_slot(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(GoalQueryList.entries.size())) return nullptr;
  return &GoalQueryList.entries[static_cast<size_t>(index)];
}

// The request's entry when it was evaluated at the element, else null.
const SFparEntry* active_entry(int32_t index) {
  const SFparEntry* entry = active_entry_slot(index);
  return entry != nullptr && entry->active ? entry : nullptr;
}

// The component of its entry's vector a goal takes (ComponentMap): -2 or
// less the entry's value, -1 none.
int32_t goal_component(const SGoalRecord& g) {
  return g.param_id >= 0 && g.param_id < FPAR_SLOT_COUNT ? ComponentMap[g.param_id].component : -2;
}

// The value a goal's accumulator takes from its request's entry.
double component_value(const SFparEntry& entry, int32_t component) {
  if (component <= -2) return entry.value;
  return component == -1 ? 0.0 : entry.vector[component];
}

// The integrals sum integrands (slots 200 to 245 and 136) that already hold
// the element's area or volume: flows, forces, heat flows, masses.
bool sums_integrands(const SGoalRecord& g) {
  return g.accumulate == acc_surface_integral || g.accumulate == acc_flux_integral ||
         g.accumulate == acc_vector_integral || g.accumulate == acc_moment_integral;
}

// Hands the element to the goal; `share` is the part of the element that
// belongs to the goal (a volume goal's covered share of a cell).
// `integrands`: whether g's accumulator sums integrands (sums_integrands),
// which the global walkers look up once at the set-up.
// `entry`: g's request's entry, active at the element; `component`:
// goal_component(g).
// `scale`: the factor of the element's value (and vector) for the goal.
inline void hand_element(SGoalRecord& g, const SFparEntry& entry, int32_t component, SElement& e, double share,
                         bool integrands, double scale = 1.0) {
  SGoalElement& element = e.work;
  element.factor = share;
  // An integrand multiplied by the element's measure once more would count
  // the area or volume twice: the integrals take the share as the measure.
  element.measure = integrands ? share : e.measure;
  for (int d = 0; d < 3; ++d) element.vector[d] = scale * entry.vector[d];
  g.accumulate(&g, &element, scale * component_value(entry, component));
}

void accumulate_goal(SGoalRecord& g, SElement& e, double share = 1.0, double scale = 1.0) {
  const SFparEntry* entry = active_entry(g.param_index);
  if (entry == nullptr || g.accumulate == nullptr) return;
  hand_element(g, *entry, goal_component(g), e, share, sums_integrands(g), scale);
}

// Integral types that a face of kind d or b leaves out when their request
// is defined on openings or walls.
bool integral_type(int32_t t) {
  return t == 3 || t == 4 || in(t, 6, 10) || t == 13 || t == 15 || t == 16 || t == 19 || in(t, 21, 23) ||
         in(t, 32, 34) || in(t, 37, 43) || t == 47 || in(t, 61, 63);
}

// ---- global goals that share their sums ----

// Accumulators that read nothing of a goal but its sums.
bool sums_shareable(const SGoalRecord& g) {
  return g.accumulate == acc_volume_mean || g.accumulate == acc_surface_mean || g.accumulate == acc_solid_mean ||
         g.accumulate == acc_surface_integral || g.accumulate == acc_flux_integral ||
         g.accumulate == acc_vector_integral;
}

// Goals of one request, one such accumulator and one face rule take the
// same sums; their finishers differ by value kind only.
bool same_sums(const SGoalRecord& a, const SGoalRecord& b) {
  return a.param_index == b.param_index && a.param_id == b.param_id && a.accumulate == b.accumulate &&
         integral_type(a.type) == integral_type(b.type);
}

// The global goals the element step hands elements to (one of each group
// of goals with the same sums), and the (first, other) pairs of a group
// whose sums are copied after the walk: the walk's cost does not grow
// with goals that ask the same.
std::vector<size_t> GlobalWalkers;
std::vector<std::pair<size_t, size_t>> SharedSums;
// Per walker, whether faces of kind d and of kind b leave it out: an
// integral type whose request is defined on openings, on walls.
struct SFaceRule {
  bool skips_d, skips_b;
};
std::vector<SFaceRule> WalkerFaceRules;
// Per walker, whether its accumulator sums integrands (sums_integrands).
std::vector<uint8_t> WalkerIntegrands;

void group_global_goals() {
  GlobalWalkers.clear();
  SharedSums.clear();
  const std::vector<SGoalRecord>& goals = SolverGoals.goals;
  for (size_t k = 0; k < goals.size(); ++k) {
    const SGoalRecord& g = goals[k];
    if (g.goal_class != 0 || g.accumulate == nullptr || g.param_index < 0) continue;
    const auto first = std::find_if(GlobalWalkers.begin(), GlobalWalkers.end(), [&](size_t w) {
      return sums_shareable(g) && sums_shareable(goals[w]) && same_sums(goals[w], g);
    });
    if (first != GlobalWalkers.end()) SharedSums.emplace_back(*first, k);
    else GlobalWalkers.push_back(k);
  }
  WalkerFaceRules.clear();
  WalkerIntegrands.clear();
  for (size_t k : GlobalWalkers) {
    const SGoalRecord& g = goals[k];
    const uint32_t mask = integral_type(g.type) ? GoalQueryList.entries[static_cast<size_t>(g.param_index)].mask : 0;
    WalkerFaceRules.push_back(SFaceRule{(mask & kOnOpenings) != 0, (mask & kOnWalls) != 0});
    WalkerIntegrands.push_back(sums_integrands(g) ? 1 : 0);
  }
}

void copy_shared_sums() {
  for (const auto& [from, to] : SharedSums) {
    const SGoalRecord& a = SolverGoals.goals[from];
    SGoalRecord& b = SolverGoals.goals[to];
    b.sum_weight = a.sum_weight, b.acc_min = a.acc_min, b.acc_max = a.acc_max;
    b.sum_value_weight = a.sum_value_weight, b.sum_mass = a.sum_mass, b.sum_value_mass = a.sum_value_mass;
    std::copy(a.sum_vector, a.sum_vector + 3, b.sum_vector);
  }
}

// The kinds of element of the walk, each with the places (slot mask bits)
// where the query list can make an entry active at it.
enum ElementKind : int32_t { kFluidCell, kSolidCell, kFace, kElementKinds };
constexpr uint32_t kPlacesOf[kElementKinds] = {SLOT_FLUID, SLOT_SOLID,
                                               SLOT_OPENING | SLOT_INTERFACE | SLOT_WALL | SLOT_FACE_SOLID};

ElementKind kind_of(const SElement& e) { return e.face ? kFace : e.solid ? kSolidCell : kFluidCell; }

// A walker as the walk hands it elements of one kind: what it reads,
// looked up once per pass. A walker whose entry no element of the kind can
// make active is left out of that kind's steps.
struct SWalkerStep {
  SGoalRecord* goal;
  const SFparEntry* entry;
  int32_t component;
  bool integrands;
  SFaceRule rule;
};
std::vector<SWalkerStep> WalkerSteps[kElementKinds];
bool AnyFaceRule = false;  // some face step skips faces of kind d or b

void list_walker_steps() {
  AnyFaceRule = false;
  for (int32_t kind = 0; kind < kElementKinds; ++kind) {
    std::vector<SWalkerStep>& steps = WalkerSteps[kind];
    steps.clear();
    for (size_t w = 0; w < GlobalWalkers.size(); ++w) {
      SGoalRecord& g = SolverGoals.goals[GlobalWalkers[w]];
      const SFparEntry& entry = GoalQueryList.entries[static_cast<size_t>(g.param_index)];
      if ((entry.mask & kPlacesOf[kind]) == 0) continue;
      steps.push_back(SWalkerStep{&g, &entry, goal_component(g), WalkerIntegrands[w] != 0, WalkerFaceRules[w]});
      if (kind == kFace) AnyFaceRule |= WalkerFaceRules[w].skips_d || WalkerFaceRules[w].skips_b;
    }
  }
}

void accumulate_global_goals(SElement& e, ElementKind kind) {
  // The face's kinds, asked once for all the walkers.
  const FACE_W* face = kind == kFace && AnyFaceRule ? e.p->face : nullptr;
  const bool kind_d = face != nullptr && face->is_type_d(), kind_b = face != nullptr && face->is_type_b();
  for (const SWalkerStep& w : WalkerSteps[kind]) {
    if (!w.entry->active || (kind_d && w.rule.skips_d) || (kind_b && w.rule.skips_b)) continue;
    hand_element(*w.goal, *w.entry, w.component, e, 1.0, w.integrands);
  }
}

bool face_statistic(const SStatRequest& r) { return r.kind == kStatFace || r.kind == kStatNonZeroFace; }

void list_statistics_by_element() {
  FluidCellStats.clear(), SolidCellStats.clear(), FaceStats.clear();
  for (size_t k = 0; k < StatRequests.size(); ++k) {
    const SStatRequest& r = StatRequests[k];
    (face_statistic(r) ? FaceStats : r.kind == kStatSolid ? SolidCellStats : FluidCellStats).push_back(k);
  }
}

// A statistic as the walk hands it elements of its kind: its request's
// entry looked up once per pass (requests the table lacks are left out),
// and whether it leaves out the faces whose value is zero.
struct SStatStep {
  SStatRequest* request;
  const SFparEntry* entry;
  bool skips_zero;
};
std::vector<SStatStep> StatSteps[kElementKinds];

void list_stat_steps() {
  const std::vector<size_t>* by_kind[kElementKinds] = {&FluidCellStats, &SolidCellStats, &FaceStats};
  for (int32_t kind = 0; kind < kElementKinds; ++kind) {
    StatSteps[kind].clear();
    for (size_t k : *by_kind[kind]) {
      SStatRequest& r = StatRequests[k];
      const SFparEntry* entry = active_entry_slot(r.index);
      if (entry != nullptr && (entry->mask & kPlacesOf[kind]) != 0)
        StatSteps[kind].push_back(SStatStep{&r, entry, r.kind == kStatNonZeroFace});
    }
  }
}

// Adds the value to the range, the weighted sum and the weight of a
// statistic; the first value after an empty record starts it afresh.
inline void add_weighted(SDomainStats& s, double v, double w) {
  if (s.weight < kTinyWeight) s = SDomainStats{v, v, 0.0, 0.0, 0.0, 0.0};
  s.min = std::min(s.min, v);
  s.max = std::max(s.max, v);
  s.weight += w;
  s.mean += v * w;
}

// Adds a cell to a statistic of cells: by its measure and by its mass.
void accumulate_cell_statistic(SStatRequest& r, const SFparEntry& entry, const SElement& e) {
  if (!entry.active) return;
  const double v = entry.value, w = e.measure;
  SDomainStats& s = r.sums;
  add_weighted(s, v, w);
  const double q = e.work.density * w;
  s.mass += q;
  s.mass_mean += v * q;
}

// Adds a face to a statistic of faces. A face has no mass: its record's
// mass sums stay zero, as adding zero masses would leave them.
void accumulate_face_statistic(const SStatStep& step, const SElement& e) {
  const SFparEntry& entry = *step.entry;
  if (!entry.active || (step.skips_zero && entry.value == 0.0)) return;
  add_weighted(step.request->sums, entry.value, e.measure);
}

void accumulate_statistics(const SElement& e, ElementKind kind) {
  if (kind == kFace) {
    for (const SStatStep& step : StatSteps[kFace]) accumulate_face_statistic(step, e);
  } else {
    for (const SStatStep& step : StatSteps[kind]) accumulate_cell_statistic(*step.request, *step.entry, e);
  }
}

// The solver-warnings statistics of a fluid cell: its pressure and Mach
// number, when both were evaluated.
void collect_cell_warnings(const SElement& e) {
  const SFparEntry* p = active_entry(PressureRequest);
  const SFparEntry* mach = active_entry(MachRequest);
  if (p == nullptr || mach == nullptr) return;
  SWarningCell cell;
  cell.pressure = p->value;
  cell.mach = mach->value;
  cell.measure = e.measure;
  const CV* cv = e.p->cv;
  if (cv != nullptr && cv->subdomain != nullptr) cell.reference_pressure = cv->subdomain->P_ref;
  cell.mach_check = static_cast<uint8_t>(WarningRun.mach_check != 0);
  cell.marked = static_cast<uint8_t>(cv_geometry_marked(cv));
  collect_warning_stats(cell);
}

// The boundary condition a face lies on, by its place in the project's list.
int32_t opening_of(const FACE_W* face) {
  int32_t subtype = 0;
  CFeatureParams* object = nullptr;
  double* values = nullptr;
  if (g_pProjectData == nullptr || !find_face_bc_entry(face, &subtype, &object, &values)) return -1;
  const RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count && i < static_cast<int32_t>(OpeningFlows.size()); ++i)
    if (&list[i] == object) return i;
  return -1;
}

void add_opening_flow(const SElement& e) {
  const int32_t o = opening_of(e.p->face);
  const SFparEntry* flux = active_entry(FaceFlowRequest);
  if (o < 0 || flux == nullptr) return;
  (flux->value < 0.0 ? OpeningFlows[o].negative : OpeningFlows[o].positive) += flux->value;
}

int8_t face_wall_code(const FACE_W* face) {
  return fw_WType != nullptr && face->fid >= 0 && face->fid < nFw_total ? fw_WType[face->fid] : 0;
}

// Per wall face, the surface-goal list entries that hold it, indexed at
// the start of every pass: the walk finds a face's goals without looking
// at the goal faces that do not hold it, whatever their number.
struct SFaceGoalEntry {
  int32_t record;  // in WallGoalFaces
  int32_t list;    // 0 to 2, the record's brick-info list
  double fraction;
  double flow_fraction;
  double heat_fraction;
  double area_fraction;
};
std::vector<int32_t> FaceGoalStart;  // nFw_total + 1 offsets into FaceGoalEntries; empty without lists
std::vector<SFaceGoalEntry> FaceGoalEntries;

template <class Visit>
void each_listed_face(Visit visit) {
  for (int32_t r = 0; r < WallGoalFaces.Count(); ++r)
    for (int32_t list = 0; list < 3; ++list) {
      const SGoalBrickInfo& info = WallGoalFaces[r].info[list];
      for (int32_t k = 0; info.entries != nullptr && k < info.count; ++k)
        if (info.entries[k].face >= 0 && info.entries[k].face < nFw_total)
          visit(info.entries[k].face,
                SFaceGoalEntry{r, list, info.entries[k].fraction, info.entries[k].flow_fraction,
                               info.entries[k].heat_fraction, info.entries[k].area_fraction});
    }
}

void index_surface_goal_faces() {
  FaceGoalStart.clear();
  FaceGoalEntries.clear();
  if (WallGoalFaces.Count() == 0 || nFw_total <= 0) return;
  FaceGoalStart.assign(static_cast<size_t>(nFw_total) + 1, 0);
  each_listed_face([](int32_t fid, const SFaceGoalEntry&) { ++FaceGoalStart[static_cast<size_t>(fid) + 1]; });
  for (size_t f = 1; f < FaceGoalStart.size(); ++f) FaceGoalStart[f] += FaceGoalStart[f - 1];
  FaceGoalEntries.resize(static_cast<size_t>(FaceGoalStart.back()));
  std::vector<int32_t> next(FaceGoalStart.begin(), FaceGoalStart.end() - 1);
  each_listed_face([&next](int32_t fid, const SFaceGoalEntry& entry) {
    FaceGoalEntries[static_cast<size_t>(next[static_cast<size_t>(fid)]++)] = entry;
  });
}

// Surface goal k of the project's list among the goal records, or null.
SGoalRecord* surface_goal(int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= ProjectGoals[1].size()) return nullptr;
  const size_t record = ProjectGoals[0].size() + static_cast<size_t>(k);
  return record < SolverGoals.goals.size() ? &SolverGoals.goals[record] : nullptr;
}

// A goal that integrates a flow through openings over an opening face:
// the flow passes through the face's opening part only.
bool flow_through_opening(const SGoalRecord& g, const FACE_W* face) {
  if (!integral_type(g.type) || g.param_index < 0 || face_wall_code(face) <= 0) return false;
  return (GoalQueryList.entries[static_cast<size_t>(g.param_index)].mask & kOnOpenings) != 0;
}

// A goal that sums the heat through walls: a wall face passes the heat
// its conditions make, so the goal takes the face's heat share.
bool heat_through_wall(const SGoalRecord& g) {
  return g.param_index >= 0 && GoalQueryList.entries[static_cast<size_t>(g.param_index)].slot == kParamWallHeatFlow;
}

// The part of the face's value a surface goal takes: of what passes the
// face for the integrals, of its area for the means (a face cut across an
// edge stands for more area of its model faces than its share of its own).
double goal_share(const SGoalRecord& g, const SFaceGoalEntry& entry, const FACE_W* face) {
  if (flow_through_opening(g, face)) return entry.flow_fraction;
  if (heat_through_wall(g)) return entry.heat_fraction;
  return sums_integrands(g) ? entry.fraction : entry.area_fraction;
}

// A goal that averages the heat flux through walls: a wall's mean heat
// flux is its heat flow over its area, so a face whose heat share differs
// from its area share (a face cut across an edge, whose heat the walls
// with conditions pass) takes its flux in that ratio: the heat flux of the
// goal's own part of the face.
double goal_value_scale(const SGoalRecord& g, const SFaceGoalEntry& entry) {
  if (sums_integrands(g) || g.param_index < 0 ||
      GoalQueryList.entries[static_cast<size_t>(g.param_index)].slot != kParamWallHeatFlux)
    return 1.0;
  return entry.area_fraction > 0.0 ? entry.heat_fraction / entry.area_fraction : 1.0;
}

void take_surface_face(const SGoalFace& goalFace, const SFaceGoalEntry& entry, int32_t fid, SElement& e) {
  for (int32_t k = 0; k < goalFace.goals_count; ++k) {
    SGoalRecord* g = surface_goal(goalFace.goals_table[k]);
    if (g == nullptr || active_entry(g->param_index) == nullptr) continue;
    int32_t& taken = SurfaceGoalFace[static_cast<size_t>(g - SolverGoals.goals.data())];
    if (taken == fid) continue;
    taken = fid;
    accumulate_goal(*g, e, goal_share(*g, entry, e.p->face), goal_value_scale(*g, entry));
  }
}

// The surface goals whose wall-face lists hold the face, each with the
// face's share on its model faces. The visits from the second side of a
// class-b face serve the list of such faces whose second cell lies in the
// goal's volume; the other visits the first list and the second
// reference-face set's.
void accumulate_surface_goals(SElement& e, int32_t side) {
  const int32_t fid = e.p->face->fid;
  if (FaceGoalStart.empty() || fid < 0 || fid >= nFw_total) return;
  const bool second_side = side != 0 && e.p->face->is_type_b();
  for (int32_t k = FaceGoalStart[static_cast<size_t>(fid)]; k < FaceGoalStart[static_cast<size_t>(fid) + 1]; ++k) {
    const SFaceGoalEntry& entry = FaceGoalEntries[static_cast<size_t>(k)];
    if ((entry.list == 1) == second_side) take_surface_face(WallGoalFaces[entry.record], entry, fid, e);
  }
}

// The volume goals whose bodies cover the cell, each with the covered share.
void accumulate_volume_goals(SElement& e) {
  if (g_pProjectData == nullptr || e.p->cv == nullptr) return;
  const int32_t* bodies = nullptr;
  const double* shares = nullptr;
  const int32_t n = g_pProjectData->volumeGoalMap.GetCellRange(e.p->cv->number, &bodies, &shares, nullptr, false);
  const size_t first = ProjectGoals[0].size() + ProjectGoals[1].size();
  for (int32_t k = 0; k < n; ++k) {
    if (bodies[k] < 0 || bodies[k] >= VolumeGoalBodies.count) continue;
    for (int32_t id : VolumeGoalBodies[bodies[k]].id) {
      if (id < 0 || static_cast<size_t>(id) >= ProjectGoals[2].size()) continue;
      accumulate_goal(SolverGoals.goals[first + static_cast<size_t>(id)], e, shares[k]);
    }
  }
}

// The cells beside a face give values that only the face's surface goals
// read: the scan visits them only at faces that some surface goal holds.
bool face_cells_read(const FACE_W* face, void*) {
  const int32_t fid = face->fid;
  if (FaceGoalStart.empty() || fid < 0 || fid >= nFw_total || face_wall_code(face) == kDomainBoundaryFace) return false;
  return FaceGoalStart[static_cast<size_t>(fid)] < FaceGoalStart[static_cast<size_t>(fid) + 1];
}

int32_t element_step(SFpInfo* p, int32_t side, void*) {
  SElement& e = WalkElement;
  take_element(p, &e);
  // The cells beside a face give the face's fluid and solid values, which
  // only the face's surface goals take.
  if (p->face != nullptr && p->onFace == 0) {
    if (face_wall_code(p->face) != kDomainBoundaryFace) accumulate_surface_goals(e, side);
    return 0;
  }
  // The preview table's ranges take every value this element gave; at a
  // face only the entries defined at faces can have given one.
  PreviewData.UpdateRanges(&GoalQueryList, CFparQueryList::PlacesAt(p));
  const ElementKind kind = kind_of(e);
  accumulate_global_goals(e, kind);
  accumulate_statistics(e, kind);
  if (!e.face && !e.solid) collect_cell_warnings(e);
  if (!e.face) {
    accumulate_volume_goals(e);
    return 0;
  }
  const int8_t code = face_wall_code(p->face);
  if (code == kDomainBoundaryFace) return 0;
  if (code == kPressureOpeningFace) add_opening_flow(e);
  accumulate_surface_goals(e, side);
  return 0;
}

// ---- surface goals on virtual faces ----

// One brick's piece of a virtual face, evaluated as a face of its cell:
// the piece's area vector and centre with the cell's values; every goal
// the face feeds takes it.
void take_virtual_piece(const SVirtualFace& face, const SVFaceBrickInfo& piece) {
  BRICK* brick = VirtualFaceCells.Brick(piece.brick);
  const bool solid = face.kind == 1;
  CV* cv = brick != nullptr ? find_side_cv_by_point(brick, piece.centre, solid) : nullptr;
  if (cv == nullptr) return;
  SFparPointRecord record{&GoalQueryList, brick, cv, piece.area, piece.centre, solid ? 1 : 0, nullptr};
  SFpInfo p;
  if (init_fpinfo_for_point(&record, &p) != 1) return;
  SElement e{&p, true, false, p.area, {}};
  e.work.mass_flux = p.UsurfValid ? p.Usurf[1] : 0.0;
  std::copy(piece.centre, piece.centre + 3, e.work.point);
  for (int32_t goal : face.goals) {
    SGoalRecord* g = surface_goal(goal);
    if (g != nullptr) accumulate_goal(*g, e);
  }
}

// The face-group step: the pieces of every virtual face in brick order.
// A solid's faces count only with heat conduction in solids, a fluid's
// only while the flow is solved.
void accumulate_virtual_faces() {
  for (int32_t k = 0; k < VirtualFaceCells.Count(); ++k) {
    const SVirtualFace& face = VirtualFaceCells[k];
    if (face.kind == 1 ? solid_conduction_flag == 0 : solids_only_flag != 0) continue;
    for (const SVFaceBrickInfo& piece : face.bricks) {
      if (piece.brick < 0) break;
      take_virtual_piece(face, piece);
    }
  }
}

// ---- around the walk ----

void rebuild_opening_index() {
  OpeningFlows.clear();
  if (g_pProjectData == nullptr) return;
  const RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i) OpeningFlows.push_back(SOpeningFlow{list[i].name, 0.0, 0.0});
}

void reset_body_temperatures() {
  for (SWarningRun::SBody& body : WarningRun.bodies) {
    body.max_temperature = -1.0;
    body.marker = 0;
  }
}

void finish_statistics() {
  GoalDomainStats.clear();
  for (SStatRequest& r : StatRequests) {
    SDomainStats s = r.sums;
    if (s.weight > kTinyWeight) s.mean /= s.weight;
    if (s.mass > kTinyWeight) s.mass_mean /= s.mass;
    GoalDomainStats[{r.param, r.sub}] = s;
    r.sums = SDomainStats{};
  }
}

// The surface-goal lists start afresh at every pass.
void prepare_surface_goals() {
  index_surface_goal_faces();
  SurfaceGoalFace.assign(SolverGoals.goals.size(), -1);
}

}  // namespace

void request_goal_params() {
  GoalQueryList.Clear();
  for (SGoalRecord& g : SolverGoals.goals) {
    int32_t slot = 0, component = 0;
    g.param_index = goal_request(g, &slot, &component) ? GoalQueryList.AddParam(slot, component) : -1;
  }
  register_statistics();
  for (SStatRequest& r : StatRequests) r.index = GoalQueryList.AddParam(r.param, r.sub);
  list_statistics_by_element();
  MomentGoals = std::any_of(SolverGoals.goals.begin(), SolverGoals.goals.end(),
                            [](const SGoalRecord& g) { return g.accumulate == acc_moment_integral; });
  PressureRequest = requested(kParamPressure);
  MachRequest = requested(kParamMach);
  FaceFlowRequest = requested(kParamFaceMassFlux);
  GoalQueryList.BuildIndex();
  group_global_goals();
}

int scan_goals(int first) {
  rebuild_opening_index();
  if (GoalRun.conduction != 0) reset_body_temperatures();
  clear_goal_accumulators();
  fpar_build_alias_array(ComponentMap);
  list_walker_steps();
  list_stat_steps();
  prepare_surface_goals();
  const bool opening_values = bind_opening_values();
  const int wall_values = bind_wall_values();
  // The first value of this scan replaces each preview range.
  PreviewData.ResetFlags();
  if (!GoalQueryList.entries.empty())
    ScanField(&GoalQueryList, element_step, SCAN_CELLS | SCAN_FACES, nullptr, nullptr, face_cells_read);
  if (!GoalQueryList.entries.empty() && VirtualFaceCells.Count() > 0) accumulate_virtual_faces();
  unbind_wall_values(wall_values);
  if (opening_values) unbind_opening_values();
  copy_shared_sums();
  finish_goals();
  finish_statistics();
  if (!first) {
    warnings_step();
    OpeningFlows.clear();
  }
  // The host's table of ranges follows the solution every iteration.
  SendPreviewTable(&Terminal);
  Terminal.NotifyState(23);
  return 1;
}

void release_goal_requests() {
  GoalQueryList.Reset();
  StatRequests.clear();
  FluidCellStats.clear(), SolidCellStats.clear(), FaceStats.clear();
  GlobalWalkers.clear();
  SharedSums.clear();
  WalkerFaceRules.clear();
  WalkerIntegrands.clear();
  for (int32_t kind = 0; kind < kElementKinds; ++kind) WalkerSteps[kind].clear(), StatSteps[kind].clear();
  FaceGoalStart.clear();
  FaceGoalEntries.clear();
  PressureRequest = MachRequest = FaceFlowRequest = -1;
}
