// Values that depend on position, physical time, a goal or a formula. Many
// inputs of a calculation (boundary values, sources, initial values, porous
// resistances) are given by the user as a table of argument/value pairs or
// as a formula text; CDependency carries such a value. The model intake
// fills it once from the main add-in's data object; conditions, sources and
// goals evaluate it many times per iteration, always in SI. Formulas see
// their inputs in the user's units and their result is taken in the user's
// unit of the dependency's unit kind.
//
// Also here: the registration of the formula variables, the porous-medium
// formula evaluator, the reading of a project item's surface triangles
// (SPrjItem) and three small lookups used across the solver. All of it runs
// on the solver's worker thread; the formula variables are module state.
#pragma once

#include <cstdint>
#include <string>

#include "common/formula/c_calc_parser.h"

struct CV;
struct STok;
struct IQVDependency;
struct IQVProjectItem;
struct IUnknown;

// Dependency kinds, as the main add-in stores them.
enum DependencyKind : int32_t {
  DEP_CONSTANT = 0,
  DEP_CONSTANT_1 = 1,
  DEP_TABLE_X = 2,
  DEP_TABLE_Y = 3,
  DEP_TABLE_Z = 4,
  DEP_TABLE_R = 5,
  DEP_TABLE_TIME = 6,
  DEP_FORMULA = 7,
  DEP_TABLE_PHI = 8,
  DEP_TABLE_THETA = 9,
  DEP_NONE_10 = 10,
  DEP_TABLE_TIME_11 = 11,
  DEP_NONE_12 = 12,
  DEP_TABLE_TIME_13 = 13,
  DEP_TABLE_TIME_15 = 15,
  DEP_NONE_16 = 16,
  DEP_TABLE_GOAL = 17,
};

// The identifier of a dependency that carries a reference text.
inline constexpr int32_t kDependencyWithReference = 300;

// The point record of both evaluators: x, y, z, r (SI lengths), phi, theta
// (SI angles); the porous evaluator reads two more: pore size, porosity.
enum PointSlot : int32_t { PT_X, PT_Y, PT_Z, PT_R, PT_PHI, PT_THETA, PT_PORE_SIZE, PT_POROSITY };

class CDependency {
 public:
  CDependency() = default;
  ~CDependency() { Free(); }
  CDependency(const CDependency&) = delete;
  CDependency& operator=(const CDependency&) = delete;

  // Drops the tables and the stack; kind, texts and constant stay.
  void Free();
  // Fills the dependency from the add-in's data object. `timeFlag`, when
  // given and 0, becomes 1 for a dependency on time. Returns 0 when the
  // object fails to answer.
  int ReadFromHost(IQVDependency* data, uint8_t* timeFlag = nullptr);
  // The value in SI at the point (null allowed for the constant, time,
  // formula and goal kinds), at the run's current physical time.
  double Evaluate(const double* point);

  // Parses the formula text into the term and compiles the stack; false
  // (term and stack as they were) when the text does not parse.
  bool BuildStack();

  double* m_pdblInput = nullptr;   // table arguments, ascending
  double* m_pdblOutput = nullptr;  // table values
  void* m_pExtra = nullptr;        // a further array callers may attach; freed here
  double constant = 0.0;
  int32_t count = 0;               // table rows
  int32_t kind = DEP_CONSTANT;
  int32_t identifier = -1;
  STok* stack = nullptr;           // the compiled formula, absent until built
  int32_t unitKind = 0;            // unit kind of the formula's result
  CFormulaNode term;               // the parsed formula
  std::string referenceText;       // read for identifier 300 only
  std::wstring name;               // kind 17: the goal's identifier
  std::wstring formulaText;
  int32_t goalIndex = -1;          // kind 17: the goal found, cached
};

// Writes the value in SI at the point and `time` to *out; kinds without a
// value here leave *out unchanged; a null `out` does nothing.
void EvaluateDependency(CDependency* dependency, const double* point, double time, double* out);
// Whether the dependency's value depends on the point: tables over a
// coordinate and formulas (which may name any coordinate) do.
bool DependencyReadsPoint(const CDependency* dependency);

// Registers the formula functions and binds the dependency variables; runs
// once per run before any formula is bound.
void RegisterDependencyVariables();
// Sets the formula variable "t" from an SI time.
void SetFormulaTime(double time);

// Evaluates a porous-medium formula for a cv: the point record (eight
// values), the cell's value vector (null keeps the cell variables as they
// were) and the time; writes the raw result to *out.
void EvaluatePorousFormula(const CV* cell, const STok* stack, const double* point, double time,
                           const double* values, double* out);

// The solver's record of one project item and its surface triangles.
struct SPrjItem {
  SPrjItem() = default;
  ~SPrjItem() { Free(); }
  SPrjItem(const SPrjItem&) = delete;
  SPrjItem& operator=(const SPrjItem&) = delete;

  // Reads the item's sub-interface, identifier, index list and triangles;
  // 1 on success, 0 when the item fails to answer or a count does not match
  // its array (nothing is kept then).
  int ReadFromHost(IQVProjectItem* item);
  void Free();

  IUnknown* subInterface = nullptr;
  int32_t identifier = 0;
  int32_t* index = nullptr;             // tag mem__s_commonstruct__index
  int32_t indexCount = 0;
  int32_t* trianglesVertex = nullptr;   // 9 values per triangle
  int32_t* trianglesNormals = nullptr;  // 9 values per triangle
  int32_t triangleCount = 0;
};

// The interval i of an ascending array with values[i] <= x < values[i + 1].
int32_t BinarySearch(double x, const double* values, int32_t n);
// Clamped linear interpolation; 0 for an empty table.
double InterpolateTable(double x, const double* arguments, const double* values, int32_t n);
// The value stored for a key in {count, ascending keys, values}; 0 when absent.
int32_t LookupSortedKey(const int32_t* list, int32_t key);

// Frees nothing the callers own; restores the module's variables (tests).
void s_commonstruct_reset();
