// Equation goals (see sw_goal_equations.h).
#include "solver/core/models/sw_goal_equations.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/properties/UnitBase.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "solver/core/models/sw_goals.h"

namespace {

// A project value that an equation names, with the value its name is bound to.
struct SLinkedValue {
  std::wstring name;
  std::unique_ptr<CDependency> dependency;
  // Formulas read this through the pointer given to bind_name, so eval_equation_goals refreshes it
  // in place.
  double value_user = 0.0;
};

std::vector<std::wstring> BoundNames;
// Held by pointer, so the address of value_user that bind_name was given stays good while the
// vector grows.
std::vector<std::unique_ptr<SLinkedValue>> LinkedValues;
std::map<size_t, STok*> Formulas;  // by goal index
double Unbound = 0.0;              // what a released name reads

// Keeps only the low byte of each character. Binding and releasing both convert through here, so
// they reach the same variable.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// Enters a name in both formula tables, one reading the SI value and one the user-unit value. Both
// addresses must stay valid until release_equation_goals takes the name out again.
void bind_name(const std::wstring& name, double* si, double* user) {
  InitFormulaNameTable();
  AddFormulaName(name);
  FormulaNameTable[name].SetVariable(si);
  AddFormulaPointerVariable(narrow(name).c_str(), user);
  BoundNames.push_back(name);
}

// The names in braces of an expression; false when a "{" is not closed.
bool braced_names(const std::wstring& text, std::vector<std::wstring>* names) {
  // Braces stay part of the name, as in the bound names: "{A}*2+{B}" gives "{A}" and "{B}".
  for (size_t open = text.find(L'{'); open != std::wstring::npos; open = text.find(L'{', open + 1)) {
    const size_t close = text.find(L'}', open);
    if (close == std::wstring::npos) return false;
    names->push_back(text.substr(open, close - open + 1));
  }
  return true;
}

bool is_bound(const std::wstring& name) {
  for (const std::wstring& n : BoundNames)
    if (n == name) return true;
  return false;
}

// Offers a name to the project (slot 339) and binds what it returns.
void link_project_value(const std::wstring& name) {
  IQVProject* project = Terminal.GetProject();
  IQVDependency* object = nullptr;
  qv::Bstr text(name);
  // A name the project does not resolve is left unbound without a message; the caller goes on to
  // compile the equation.
  if (project == nullptr || FAILED(project->GetGoalLinkedObject(text.get(), &object)) || object == nullptr) return;
  auto linked = std::make_unique<SLinkedValue>();
  linked->name = name;
  linked->dependency = std::make_unique<CDependency>();
  linked->dependency->ReadFromHost(object);
  object->Release();
  linked->value_user = SiToUnit(linked->dependency->Evaluate(nullptr), linked->dependency->unitKind);
  // Unlike a goal, a project value has one number for both tables, already in user units.
  bind_name(name, &linked->value_user, &linked->value_user);
  LinkedValues.push_back(std::move(linked));
}

// The parse tree is only a step on the way: it is freed on return, and the caller owns the
// compiled formula. Null when the text does not parse.
STok* compile(const std::wstring& text) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
  if (!tree) return nullptr;
  STok* formula = BuildSTok(*tree);
  if (formula != nullptr) BindFormulaVariables(formula);
  return formula;
}

// Equation goals follow the three other project lists. With 5 goals in those lists, index 7 is
// ProjectGoals[3][2]; index 4, or one past the last equation, gives null.
const SProjectGoal* project_equation(size_t index) {
  size_t k = 0;
  for (int c = 0; c < 3; ++c) k += ProjectGoals[c].size();
  return index >= k && index - k < ProjectGoals[3].size() ? &ProjectGoals[3][index - k] : nullptr;
}

}  // namespace

void setup_equation_goals() {
  // Drops the bindings of an earlier setup, whose pointers may no longer fit the present goal
  // records.
  release_equation_goals();
  // All goals are bound before the first equation is compiled, so an equation may name a goal that
  // comes after it. The pointers lead into SolverGoals.goals, which must not be reallocated while
  // they are bound.
  for (SGoalRecord& g : SolverGoals.goals) bind_name(L"{" + g.identifier + L"}", &g.value, &g.value_user);
  for (size_t k = 0; k < SolverGoals.goals.size(); ++k) {
    const SProjectGoal* source = project_equation(k);
    if (source == nullptr) continue;
    std::vector<std::wstring> names;
    if (!braced_names(source->expression, &names)) {
      slv_printf("ERROR: equation goal %s: a \"{\" is not closed\n", qv::to_utf8(source->name).c_str());
      continue;
    }
    for (const std::wstring& name : names)
      if (!is_bound(name)) link_project_value(name);
    if (STok* formula = compile(source->expression)) Formulas[k] = formula;
    else slv_printf("ERROR: equation goal %s: the formula does not parse\n", qv::to_utf8(source->name).c_str());
  }
}

void eval_equation_goals() {
  // Project values are brought to the current physical time first, since the formulas below read
  // them.
  for (auto& linked : LinkedValues) {
    double si = 0.0;
    EvaluateDependency(linked->dependency.get(), nullptr, GoalRun.physical_time, &si);
    linked->value_user = SiToUnit(si, linked->dependency->unitKind);
  }
  if (!LinkedValues.empty()) SetFormulaTime(GoalRun.physical_time);
  // Runs in rising goal index: an equation that names an earlier equation sees its new value, one
  // that names a later equation sees the value from the pass before.
  for (const auto& [k, formula] : Formulas) {
    SGoalRecord& g = SolverGoals.goals[k];
    g.value_user = EvalSTok(formula);
    g.value = UnitToSi(g.value_user, g.unit_kind);
  }
}

void release_equation_goals() {
  for (auto& [k, formula] : Formulas) DeleteSTok(formula);
  Formulas.clear();
  for (const std::wstring& name : BoundNames) {
    FormulaNameTable.erase(name);
    // The variable stays in this table, so it is pointed at Unbound instead of at a record about
    // to go.
    AddFormulaPointerVariable(narrow(name).c_str(), &Unbound);
  }
  BoundNames.clear();
  // Goes last, once no name points into these values any more.
  LinkedValues.clear();
}
