// Formula parameters: parameters that the user defines in the project by a
// formula over other parameters (one formula, or three for a vector). The
// formula language's variables are the catalogue parameters, named by
// their identifier text in braces; evaluating a formula at a place first
// evaluates the parameters it names there.
#pragma once

#include <cstdint>
#include <vector>

struct STok;
struct SFpInfo;
class CVisualizationParameter;

// The compiled formulas of one definition, shared by the parameter and its copies.
struct SCompiledFormula {
  STok* roots[3] = {nullptr, nullptr, nullptr};
  std::vector<int32_t> variables;  // formula variable slots the formulas name
  SCompiledFormula() = default;
  SCompiledFormula(const SCompiledFormula&) = delete;
  SCompiledFormula& operator=(const SCompiledFormula&) = delete;
  ~SCompiledFormula();
};

// The value of formula `component` (0 for a scalar) of a formula parameter at the query.
double evaluate_formula(const CVisualizationParameter* p, SFpInfo* q, int component);

// The formula separator of a vector parameter's text: each component is followed by it.
inline constexpr const wchar_t* kFormulaSeparator = L" | ";

// Frees the formulas' value slots; the library's detach calls it after every
// parameter is released.
void release_formula_slots();
