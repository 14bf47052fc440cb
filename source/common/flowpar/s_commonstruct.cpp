// Value dependencies, formula variables, project items and small lookups
// (see s_commonstruct.h).
#include "common/flowpar/s_commonstruct.h"

#include <cmath>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "common/formula/c_calc_stck_slv.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/UnitBase.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProjectItem.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace {

// Turns the constants, tables and formula texts a user enters into SI numbers, and copies project
// items out of the host's COM arrays. ReadFromHost loads what the dependency kind calls for;
// Evaluate and EvaluateDependency later branch on the same kind to a constant, InterpolateTable or
// a compiled stack. Formulas get their inputs through Vars, whose fields
// RegisterDependencyVariables binds by address, so the variables must be written before EvalSTok
// runs. Evaluate uses the run's physical time and builds a missing stack, while EvaluateDependency
// takes the caller's time and expects BuildStack to have run already.
constexpr const char* kSourceName = "s_commonstruct.cpp";

// Unit kinds of the formula variables.
constexpr int32_t kAngleUnit = 2;
constexpr int32_t kDensityUnit = 4;
constexpr int32_t kViscosityUnit = 5;
constexpr int32_t kLengthUnit = 10;
constexpr int32_t kVelocityUnit = 19;
constexpr int32_t kTimeUnit = 22;

// ---- the formula variables, in the user's units (module state) ----
struct SFormulaVariables {
  double point[6];  // x, y, z, r, phi, theta
  double t;
  double density, speed, poreSize, viscosity, reynolds;
  double si, unit;  // the unit base's own arguments
};
// The formula side holds pointers to these fields, so this object has to stay where it is; change
// its contents, never replace it with a temporary or a per-call copy.
SFormulaVariables Vars{};

// Unit kind of each point slot.
constexpr int32_t kPointUnits[6] = {kLengthUnit, kLengthUnit, kLengthUnit, kLengthUnit, kAngleUnit, kAngleUnit};

// A null point writes 0 to all six variables, so coordinates of an earlier evaluation cannot show
// through. A given point needs at least six readable values.
void set_point_variables(const double* point) {
  for (int i = 0; i < 6; ++i) Vars.point[i] = point == nullptr ? 0.0 : SiToUnit(point[i], kPointUnits[i]);
}

// The point slot that a table kind takes its argument from; -1 otherwise.
int32_t point_slot_of(int32_t kind) {
  switch (kind) {
    case DEP_TABLE_X: return PT_X;
    case DEP_TABLE_Y: return PT_Y;
    case DEP_TABLE_Z: return PT_Z;
    case DEP_TABLE_R: return PT_R;
    case DEP_TABLE_PHI: return PT_PHI;
    case DEP_TABLE_THETA: return PT_THETA;
    default: return -1;
  }
}

// The range takes in kind 14, which has no enumerator. Kind 11 is left out here and added by
// is_time_argument_table, so its table is interpolated by EvaluateDependency but not by Evaluate,
// which gives 0 for it.
bool is_current_time_table(int32_t kind) { return kind == DEP_TABLE_TIME || (kind >= 13 && kind <= 15); }
bool is_time_argument_table(int32_t kind) { return is_current_time_table(kind) || kind == DEP_TABLE_TIME_11; }
bool is_constant(int32_t kind) { return kind == DEP_CONSTANT || kind == DEP_CONSTANT_1; }

// Whether a term is, or holds at any depth, the variable "t".
bool uses_time(const CFormulaNode& node) {
  if (node.kind == FK_DOUBLE_PTR && node.text == "t") return true;
  for (const CFormulaNode* child : node.children)
    if (child != nullptr && uses_time(*child)) return true;
  return false;
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
  // The loop indexes both strings by the same position, which needs equal lengths first.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// The goal whose identifier is the dependency's name; -1 when none.
int32_t find_goal(const std::wstring& name) {
  // The scan runs upwards, so the lowest index wins when two goals share an identifier.
  for (int32_t g = 0; g < GoalCount; ++g)
    if (same_text_ignoring_case(GoalRecords[g].identifier, name)) return g;
  return -1;
}

// Guards the formula variables, which every formula shares: the solver
// may evaluate conditions on several threads at once.
std::recursive_mutex FormulaLock;

// Evaluates the stack with the point and time variables set, converted to SI.
double formula_value(const CDependency& d, const double* point, double time) {
  // Held from the first write to the end of the evaluation, since the stack reads the shared
  // variables while it runs. The mutex is recursive, so a thread that already holds it can
  // evaluate another formula.
  const std::lock_guard<std::recursive_mutex> hold(FormulaLock);
  set_point_variables(point);
  SetFormulaTime(time);
  // The stack yields a number in the user's unit of unitKind; callers get it in SI.
  return UnitToSi(EvalSTok(d.stack), d.unitKind);
}

// ---- reading the add-in's arrays ----

// Elements of a one-dimensional array variant whose elements have `width`
// bytes; 0 for anything else.
uint32_t array_count(const VARIANT* v, VARTYPE type) {
  // The type must match exactly, so an array passed by reference (VT_BYREF) or with other elements
  // counts as empty.
  if (V_VT(v) != (VT_ARRAY | type) || V_ARRAY(v) == nullptr) return 0;
  const SAFEARRAY* a = V_ARRAY(v);
  if (a->cDims != 1 || a->pvData == nullptr) return 0;
  return a->rgsabound[0].cElements;
}

// A tracked copy of the first n elements of an array variant.
template <class T>
T* tracked_copy(const VARIANT* v, uint32_t n, int32_t tag) {
  // The allocator takes a 32-bit size, so the product is tested in 64 bits. For doubles 536870911
  // elements still fit, while 536870912 make 4294967296 bytes and give null.
  if (n == 0 || uint64_t(n) * sizeof(T) > UINT32_MAX) return nullptr;
  auto* copy = static_cast<T*>(m_malloc(static_cast<uint32_t>(n * sizeof(T)), tag));
  if (copy != nullptr) std::memcpy(copy, V_ARRAY(v)->pvData, n * sizeof(T));
  return copy;
}

std::wstring take_bstr(qv::Bstr* text) { return text->str(); }

// Reads the table of a dependency: the shorter of the two arrays decides.
void read_table(CDependency* d, IQVDependency* data) {
  qv::Variant arguments, values;
  // A failed call leaves before the old table is freed, so the dependency keeps its previous rows.
  if (FAILED(data->GetTable(arguments.get(), values.get()))) return;
  const uint32_t na = array_count(arguments.get(), VT_R8);
  const uint32_t nv = array_count(values.get(), VT_R8);
  // With 5 arguments and 3 values only the first 3 pairs are kept, so both copies have the same
  // length.
  const uint32_t n = na < nv ? na : nv;
  if (n > INT32_MAX) return;
  m_free(&d->m_pdblInput);
  m_free(&d->m_pdblOutput);
  d->m_pdblInput = tracked_copy<double>(arguments.get(), n, mem__s_commonstruct__m_pdblInput);
  d->m_pdblOutput = tracked_copy<double>(values.get(), n, mem__s_commonstruct__m_pdblOutput);
  // The count is nonzero only when both copies exist; if one allocation fails, InterpolateTable
  // sees an empty table and returns 0.
  d->count = (d->m_pdblInput != nullptr && d->m_pdblOutput != nullptr) ? static_cast<int32_t>(n) : 0;
}

}  // namespace

/* ============================ lookups ============================ */

int32_t BinarySearch(double x, const double* values, int32_t n) {
  // hi starts one past the end and values[hi] is never read at that position, as mid stays below
  // hi. An x below the first value gives 0, and so does a table with one row. Among equal values
  // the last one is chosen.
  int32_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (x >= values[mid]) lo = mid;
    else hi = mid;
  }
  return lo;
}

// For arguments {0, 10, 20}, values {1, 3, 7} and x = 15, BinarySearch returns 1 and the result is
// 3 + (7 - 3) / 10 * 5 = 5.
double InterpolateTable(double x, const double* arguments, const double* values, int32_t n) {
  if (n <= 0 || arguments == nullptr || values == nullptr) return 0.0;
  if (!(x > arguments[0])) return values[0];  // a NaN takes the first value
  // After both end tests x lies strictly inside the table, so row i + 1 exists. Since BinarySearch
  // picks the last argument not above x, the next one is greater and the division below has a
  // nonzero divisor even with repeated arguments.
  if (x >= arguments[n - 1]) return values[n - 1];
  const int32_t i = BinarySearch(x, arguments, n);
  return values[i] + (values[i + 1] - values[i]) / (arguments[i + 1] - arguments[i]) * (x - arguments[i]);
}

// For {3, 10, 20, 30, 7, 8, 9} the keys start at list + 1 and the values at list + 4, so key 20
// gives 8. A stored value of 0 cannot be told from an absent key.
int32_t LookupSortedKey(const int32_t* list, int32_t key) {
  if (list == nullptr || list[0] <= 0) return 0;
  const int32_t n = list[0];
  const int32_t* keys = list + 1;
  const int32_t* values = keys + n;
  if (key < keys[0] || key > keys[n - 1]) return 0;
  if (key == keys[0]) return values[0];
  if (key == keys[n - 1]) return values[n - 1];
  // Both end keys are already ruled out, so the key stays strictly between keys[lo] and keys[hi];
  // once the two are neighbours it is absent.
  int32_t lo = 0, hi = n - 1;
  while (lo < hi - 1) {
    const int32_t mid = (lo + hi) / 2;
    if (keys[mid] == key) return values[mid];
    if (keys[mid] > key) hi = mid;
    else lo = mid;
  }
  return 0;
}

/* ============================ CDependency ============================ */

void CDependency::Free() {
  // Because formulaText survives, Evaluate can rebuild a formula after this, whereas
  // EvaluateDependency finds no stack and treats the formula's result as 0.
  count = 0;
  m_free(&m_pdblInput);
  m_free(&m_pdblOutput);
  m_free(&m_pExtra);
  DeleteSTok(stack);
  stack = nullptr;
  term.ClearChildren();
}

bool CDependency::BuildStack() {
  int32_t position = 0;
  CFormulaNode* parsed = ParseFormula(formulaText, &position);
  if (parsed == nullptr) return false;
  term.ClearChildren();
  term = *parsed;
  delete parsed;
  DeleteSTok(stack);
  // By now the old stack is gone and the term replaced, so a failed compile leaves the dependency
  // without a stack, unlike a failed parse.
  stack = BuildSTok(term);
  return stack != nullptr;
}

int CDependency::ReadFromHost(IQVDependency* data, uint8_t* timeFlag) {
  if (data == nullptr) return 0;
  qv::Bstr text;
  if (FAILED(data->GetKind(&kind)) || FAILED(data->GetIdentifier(&identifier)) ||
      FAILED(data->GetUnitKind(&unitKind)) || FAILED(data->GetName(text.out())))
    return 0;
  name = take_bstr(&text);
  if (is_constant(kind)) {
    if (FAILED(data->GetConstant(&constant))) return 0;
  } else if (kind == DEP_FORMULA) {
    qv::Bstr formula;
    if (FAILED(data->GetFormula(formula.out()))) return 0;
    formulaText = take_bstr(&formula);
    // The text is parsed here because the time test at the end walks the term. The result is not
    // checked: a text that does not parse still counts as read, and Evaluate tries again and logs
    // the failure.
    BuildStack();
  } else if (kind <= DEP_TABLE_GOAL && kind != DEP_NONE_10 && kind != DEP_NONE_12 && kind != DEP_NONE_16) {
    read_table(this, data);
    // This return also skips the reference text and the time flag.
    if (count == 0) return 1;  // an empty table ends the read
  }
  if (identifier == kDependencyWithReference) {
    qv::Bstr reference;
    if (SUCCEEDED(data->GetReferenceText(reference.out()))) {
      const std::wstring wide = reference.str();
      referenceText.assign(wide.begin(), wide.end());
    }
  }
  // The flag is only ever raised, so one flag can be passed through many reads to learn whether
  // any of them set it.
  if (timeFlag != nullptr && *timeFlag == 0 &&
      (kind == DEP_TABLE_TIME || (kind == DEP_FORMULA && uses_time(term))))
    *timeFlag = 1;
  return 1;
}

double CDependency::Evaluate(const double* point) {
  if (is_constant(kind)) return constant;
  const int32_t slot = point_slot_of(kind);
  if (slot >= 0) return point == nullptr ? 0.0 : InterpolateTable(point[slot], m_pdblInput, m_pdblOutput, count);
  // Time and goal tables ignore the point, so null is fine for them.
  if (is_current_time_table(kind))
    return InterpolateTable(SolverRunState.physicalTime, m_pdblInput, m_pdblOutput, count);
  if (kind == DEP_FORMULA) {
    if (stack == nullptr) BuildStack();
    if (stack == nullptr) {
      slv_printf("Error %s(%d): cannot build stack from formula\n", kSourceName, __LINE__);
      return 0.0;
    }
    return formula_value(*this, point, SolverRunState.physicalTime);
  }
  if (kind == DEP_TABLE_GOAL) {
    // The cached index is checked against the current GoalCount, and the name is searched again
    // when it falls outside. A failed search leaves -1, so the next call searches once more.
    if (goalIndex < 0 || goalIndex >= GoalCount) goalIndex = find_goal(name);
    if (goalIndex < 0) {
      slv_printf("Error %s(%d): cannot find goal assosiated with parameter\n", kSourceName, __LINE__);
      return 0.0;
    }
    return InterpolateTable(GoalRecords[goalIndex].value, m_pdblInput, m_pdblOutput, count);
  }
  return 0.0;
}

void EvaluateDependency(CDependency* d, const double* point, double time, double* out) {
  if (out == nullptr || d == nullptr) return;
  const int32_t kind = d->kind;
  const int32_t slot = point_slot_of(kind);
  // Kinds without a branch, the goal table among them, leave *out as the caller set it. A formula
  // without a stack is not built here and counts as 0 in the user's unit.
  if (is_constant(kind)) *out = d->constant;
  else if (slot >= 0) *out = point == nullptr ? 0.0 : InterpolateTable(point[slot], d->m_pdblInput, d->m_pdblOutput, d->count);
  else if (is_time_argument_table(kind)) *out = InterpolateTable(time, d->m_pdblInput, d->m_pdblOutput, d->count);
  else if (kind == DEP_FORMULA) *out = d->stack == nullptr ? UnitToSi(0.0, d->unitKind) : formula_value(*d, point, time);
}

bool DependencyReadsPoint(const CDependency* d) {
  return d != nullptr && (point_slot_of(d->kind) >= 0 || d->kind == DEP_FORMULA);
}

/* ============================ formula variables ============================ */

void SetFormulaTime(double time) { Vars.t = SiToUnit(time, kTimeUnit); }

void RegisterDependencyVariables() {
  RegisterFormulaFunctions();
  static const char* const kPointNames[6] = {"x", "y", "z", "r", "phi", "theta"};
  // Only the four lengths are bound in this loop; the two angles follow below. The spellings here
  // are the ones a formula text has to use, so correcting one would unbind existing formulas.
  for (int i = 0; i < 4; ++i) AddFormulaPointerVariable(kPointNames[i], &Vars.point[i]);
  AddFormulaPointerVariable("t", &Vars.t);
  AddFormulaPointerVariable("phi", &Vars.point[PT_PHI]);
  AddFormulaPointerVariable("theta", &Vars.point[PT_THETA]);
  AddFormulaPointerVariable("Density", &Vars.density);
  AddFormulaPointerVariable("AbsVelosity", &Vars.speed);
  AddFormulaPointerVariable("PoreSize", &Vars.poreSize);
  AddFormulaPointerVariable("DinViscosity", &Vars.viscosity);
  AddFormulaPointerVariable("{SI}", &Vars.si);
  AddFormulaPointerVariable("{Unit}", &Vars.unit);
  AddFormulaPointerVariable("Re", &Vars.reynolds);
}

void EvaluatePorousFormula(const CV* cell, const STok* stack, const double* point, double time,
                           const double* values, double* out) {
  set_point_variables(point);
  SetFormulaTime(time);
  // Without values or a point the cell variables keep what the previous call stored.
  if (values != nullptr && point != nullptr) {
    const double density = values[4];
    // values[1] to values[3] are divided by the density to get a speed: (3, 4, 0) with density 2
    // gives 2.5, and porosity 0.5 raises it to 5. Zero density or porosity skips its division.
    double speed = density == 0.0 ? 0.0 : std::sqrt(values[1] * values[1] + values[2] * values[2] + values[3] * values[3]) / density;
    if (point[PT_POROSITY] != 0.0) speed /= point[PT_POROSITY];
    const SUBDOMAIN* region = cell != nullptr ? cell->subdomain : nullptr;
    const double viscosity = region != nullptr ? values[region->slot_visc] : 0.0;
    // Computed from SI values before the conversions below; being dimensionless it needs none.
    // Pore size 0.01, speed 5, density 2 and viscosity 0.1 give 1.
    Vars.reynolds = viscosity == 0.0 ? 0.0 : point[PT_PORE_SIZE] * speed * density / viscosity;
    Vars.density = SiToUnit(density, kDensityUnit);
    Vars.speed = SiToUnit(speed, kVelocityUnit);
    Vars.poreSize = SiToUnit(point[PT_PORE_SIZE], kLengthUnit);
    Vars.viscosity = SiToUnit(viscosity, kViscosityUnit);
  }
  // Unlike formula_value, the result is not converted to SI.
  if (out != nullptr) *out = stack == nullptr ? 0.0 : EvalSTok(stack);
}

/* ============================ SPrjItem ============================ */

void SPrjItem::Free() {
  // The record owns one reference to the sub-interface and gives it back here; identifier is left
  // as it was.
  if (subInterface != nullptr) subInterface->Release();
  subInterface = nullptr;
  m_free(&index);
  m_free(&trianglesVertex);
  m_free(&trianglesNormals);
  indexCount = triangleCount = 0;
}

int SPrjItem::ReadFromHost(IQVProjectItem* item) {
  Free();
  if (item == nullptr) return 0;
  qv::Variant entries, vertices, normals;
  int32_t entryCount = 0, triangles = 0;
  // The sub-interface is fetched first, so when a later call fails Free has to release it.
  if (FAILED(item->GetSubInterface(&subInterface)) || FAILED(item->GetIdentifier(&identifier)) ||
      FAILED(item->GetIndexList(entries.get(), &entryCount)) ||
      FAILED(item->GetTriangles(vertices.get(), normals.get(), &triangles)))
    return Free(), 0;
  // The counts must match what the arrays hold before anything is copied.
  const uint64_t words = uint64_t(triangles > 0 ? triangles : 0) * 9;
  // Arrays may be longer than their counts, and the surplus is ignored; shorter ones reject the
  // item. Two triangles need 18 values in each array.
  if (entryCount < 0 || triangles < 0 || array_count(entries.get(), VT_I4) < uint32_t(entryCount) ||
      (triangles > 0 && (array_count(vertices.get(), VT_I4) < words || array_count(normals.get(), VT_I4) < words)) ||
      words > UINT32_MAX / 4)
    return Free(), 0;
  index = tracked_copy<int32_t>(entries.get(), uint32_t(entryCount), mem__s_commonstruct__index);
  trianglesVertex = tracked_copy<int32_t>(vertices.get(), uint32_t(words), mem__s_commonstruct__m_pTrianglesVertex);
  trianglesNormals = tracked_copy<int32_t>(normals.get(), uint32_t(words), mem__s_commonstruct__m_pTrianglesNormals);
  // tracked_copy also returns null for zero elements, so a null pointer is a failure only when its
  // count is positive.
  if ((entryCount > 0 && index == nullptr) || (triangles > 0 && (trianglesVertex == nullptr || trianglesNormals == nullptr)))
    return Free(), 0;
  indexCount = entryCount;
  triangleCount = triangles;
  return 1;
}

// Assigns in place, so pointers already bound to the fields stay valid.
void s_commonstruct_reset() { Vars = SFormulaVariables{}; }
