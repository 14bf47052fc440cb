// Formula parameters of the visualization-parameter set (see customparameters.h).
#include "viewer/load/customparameters.h"

#include <memory>
#include <string>

#include "common/flowpar/v_calc_params.h"
#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVResultsQueries.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// One formula variable: a parameter of the set and the double that a
// formula reads, filled with the parameter's value before each evaluation.
// The slots never move: compiled formulas hold their addresses.
struct SFormulaSlot {
  // Null until a parameter claims the name in RegisterFormulaVariables; the variable then reads as
  // 0.
  CVisualizationParameter* parameter = nullptr;
  std::string name;  // "{identifier}"
  double value = 0.0;
};
// Heap-held, not a static object: compiled formulas of parameters still held
// point into it until the library's detach releases it last
// (release_formula_slots).
std::vector<std::unique_ptr<SFormulaSlot>>* FormulaSlotTable = nullptr;
// Created on first use, so callers need no set-up step.
std::vector<std::unique_ptr<SFormulaSlot>>& formula_slots() {
  if (FormulaSlotTable == nullptr) FormulaSlotTable = new std::vector<std::unique_ptr<SFormulaSlot>>;
  return *FormulaSlotTable;
}

// The index stays valid until release_formula_slots, because slots are only appended. Compiled
// formulas keep such indices in their variables list.
int32_t find_slot(const std::string& name) {
  for (size_t i = 0; i < formula_slots().size(); ++i)
    if (formula_slots()[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

// Growing the vector moves only the owning pointers, not the slots, so the address of a slot's
// value survives later additions.
SFormulaSlot* slot_for(const std::string& name) {
  const int32_t i = find_slot(name);
  if (i >= 0) return formula_slots()[static_cast<size_t>(i)].get();
  formula_slots().push_back(std::make_unique<SFormulaSlot>());
  formula_slots().back()->name = name;
  return formula_slots().back().get();
}

// The identifier texts a formula names in braces.
std::vector<std::wstring> referenced_identifiers(const std::wstring& text) {
  // For "{A}+2*{B}" the result is A and B. An identifier named twice is listed twice, and an
  // opening brace without a closing one ends the search.
  std::vector<std::wstring> out;
  for (size_t open = text.find(L'{'); open != std::wstring::npos; open = text.find(L'{', open + 1)) {
    const size_t close = text.find(L'}', open + 1);
    if (close == std::wstring::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
  }
  return out;
}

// A text is accepted only when the parser returns a tree with children and leaves the position at
// -1. The tree is freed here; the returned token belongs to the caller, who frees it with
// DeleteSTok.
STok* compile(const std::wstring& text) {
  int32_t position = 0;
  std::unique_ptr<CFormulaNode> tree(ParseFormula(text, &position));
  if (tree == nullptr || position != -1 || tree->children.empty()) return nullptr;
  return BuildSTok(*tree);
}

// Flags of a formula parameter from the parameters it names: flags 1, 2
// and 17 stay only when every named parameter has them; the listed others
// are set when any has them.
void narrow_flags(CVisualizationParameter* p, const std::wstring& text) {
  // The starting values matter: the flags combined with "and" below must begin at 1, or they could
  // never stay set. A formula that names no known parameter keeps all five.
  for (int f : {VF_SHOWN, VF_SOLID, VF_FLUID, VF_FORMULA, VF_COORDINATE}) p->m_flags[f] = 1;
  for (const std::wstring& id : referenced_identifiers(text)) {
    const CVisualizationParameter* r = VisParams->FindCatalogueParameterByGUID(id);
    if (r == nullptr) continue;
    for (int f : {VF_SOLID, VF_FLUID, VF_COORDINATE}) p->m_flags[f] = p->m_flags[f] && r->m_flags[f];
    for (int f : {VF_WALL, VF_COMPONENT, VF_DIAGNOSTIC, VF_WALL_FLUID_SIDE, VF_RADIATION, VF_FORMULA_FLAG,
                  VF_NEVER_STORED, VF_LOCAL_SYSTEM})
      p->m_flags[f] = p->m_flags[f] || r->m_flags[f];
  }
  // Comes last because the flags are final only after every named parameter has been combined.
  p->UpdateLocationKind(false);
}

struct SDefinition {
  std::wstring formulas[3];
  std::wstring name;
  int32_t unitKind = 42;
};

HRESULT ask_definition(BSTR identifier, SDefinition* d) {
  IQVResultsQueries* queries = nullptr;
  if (FieldProject == nullptr ||
      FAILED(FieldProject->QueryInterface(IID_IQVResultsQueries, reinterpret_cast<void**>(&queries))))
    return E_FAIL;
  // Takes over the reference from QueryInterface without adding one, so it is released on every
  // return below.
  qv::ComPtr<IQVResultsQueries> hold = qv::ComPtr<IQVResultsQueries>::attach(queries);
  BSTR formulas[3] = {nullptr, nullptr, nullptr}, name = nullptr;
  BSTR id = identifier;
  const HRESULT hr = queries->GetFormulaParameter(&id, formulas, &name, &d->unitKind);
  // The strings are converted and freed before the result is tested, so a failed call that filled
  // some of them leaks nothing. They start as null, which SysFreeString accepts.
  for (int i = 0; i < 3; ++i) {
    d->formulas[i] = qv::bstr_to_wstring(formulas[i]);
    SysFreeString(formulas[i]);
  }
  d->name = qv::bstr_to_wstring(name);
  SysFreeString(name);
  return FAILED(hr) ? E_FAIL : S_OK;
}

}  // namespace

void release_formula_slots() {
  // The formula variables point into the slots: both go together.
  FreeFormulaVariables();
  delete FormulaSlotTable;
  // A later formula_slots call then starts a new, empty table instead of using the deleted one.
  FormulaSlotTable = nullptr;
}

// Runs when the last shared holder lets go, and also when AddCustomParameter gives up after
// compiling only some of the parts.
SCompiledFormula::~SCompiledFormula() {
  for (STok* root : roots) DeleteSTok(root);
}

// Works in two steps: each variable's parameter is evaluated at the query into its slot, then the
// compiled component reads the slots. Slots are shared by all formulas, so their values hold only
// for the evaluation that follows.
double evaluate_formula(const CVisualizationParameter* p, SFpInfo* q, int component) {
  const SCompiledFormula* f = p->m_formula.get();
  if (f == nullptr || component < 0 || component > 2 || f->roots[component] == nullptr) return 0.0;
  const int32_t own = q->component;
  for (int32_t i : f->variables) {
    SFormulaSlot& slot = *formula_slots()[static_cast<size_t>(i)];
    const CVisualizationParameter* v = slot.parameter;
    // The query carries the index of the parameter being evaluated, so it is switched for each
    // variable and the caller's own value is put back before the formula runs.
    q->component = v != nullptr ? v->m_index : -1;
    slot.value = v != nullptr && v->m_eval != nullptr ? v->m_eval(q) : 0.0;
  }
  q->component = own;
  return EvalSTok(f->roots[component]);
}

void CVisualizationParameters::RegisterFormulaVariables() {
  c_calc_parser_reset();
  InitFormulaNameTable();
  FreeFormulaVariables();
  RegisterFormulaFunctions();
  // Only the parameter pointers are dropped. The slots stay, because formulas compiled earlier
  // still hold their indices and addresses.
  for (auto& slot : formula_slots()) slot->parameter = nullptr;
  // The order decides who keeps a shared name: the catalogue comes before the mass fractions, and
  // these before the volume fractions.
  for (const auto* list : {&m_catalogue, &m_massFractions, &m_volumeFractions}) {
    for (CVisualizationParameter* p : *list) {
      if (p->m_id == -1 || p->m_vector) continue;
      const std::wstring name = L"{" + p->m_guidText + L"}";
      SFormulaSlot* slot = slot_for(qv::to_utf8(name));
      if (slot->parameter != nullptr) continue;  // the first parameter of a name keeps it
      slot->parameter = p;
      AddFormulaName(name);
      // Registers the address of the slot's value, so a compiled formula reads whatever
      // evaluate_formula last stored there.
      AddFormulaPointerVariable(slot->name.c_str(), &slot->value);
    }
  }
}

HRESULT CVisualizationParameters::AddCustomParameter(BSTR identifier) {
  if (identifier == nullptr) return E_POINTER;
  // Must come before compile, since the formula's names have to be registered when it is parsed.
  // The flag limits this to once until ClearCustomParameters resets it.
  if (m_formulaVariables == 0) {
    RegisterFormulaVariables();
    m_formulaVariables = 1;
  }
  SDefinition d;
  if (FAILED(ask_definition(identifier, &d))) return E_FAIL;
  if (d.formulas[0].empty()) return E_INVALIDARG;
  // A vector needs both the second and the third text. With only one of them present, the
  // parameter is a scalar made from the first text alone.
  const bool vector = !d.formulas[1].empty() && !d.formulas[2].empty();
  const int parts = vector ? 3 : 1;
  // The compiled parts are owned from the start, so a failed definition frees them.
  auto compiled = std::make_shared<SCompiledFormula>();
  std::wstring text;
  for (int c = 0; c < parts; ++c) {
    compiled->roots[c] = compile(d.formulas[c]);
    if (compiled->roots[c] == nullptr) return E_INVALIDARG;
    // In a vector every part is followed by the separator, the last one included; a scalar's text
    // is stored unchanged.
    text += vector ? d.formulas[c] + kFormulaSeparator : d.formulas[c];
  }
  for (const std::wstring& id : referenced_identifiers(text)) {
    const int32_t slot = find_slot(qv::to_utf8(L"{" + id + L"}"));
    // Identifiers without a slot are left out, so evaluate_formula has nothing to fill for them.
    if (slot >= 0) compiled->variables.push_back(slot);
  }
  auto* p = new CVisualizationParameter;
  p->m_guidText = qv::bstr_to_wstring(identifier);
  // A text that is no GUID is still accepted: the identifier text is kept and the binary form
  // becomes GUID_NULL.
  if (!qv::guid_from_string(p->m_guidText, p->m_uuid)) p->m_uuid = GUID_NULL;
  p->m_index = -1;
  p->m_name = p->m_shortName = d.name;
  p->m_unitKind = d.unitKind;
  p->m_id = -1;
  p->m_formulaText = text;
  p->m_formula = compiled;
  p->m_vector = vector ? 1 : 0;
  narrow_flags(p, text);
  MapPut(vector ? &m_vectors : &m_scalars, p);
  return S_OK;
}

// The identifier does not tell scalar from vector, so the vectors are tried when the scalars do
// not hold it. An unknown identifier also returns S_OK.
HRESULT CVisualizationParameters::RemoveCustomParameter(BSTR identifier) {
  const std::wstring key = qv::bstr_to_wstring(identifier);
  if (!MapRemove(&m_scalars, key)) MapRemove(&m_vectors, key);
  return S_OK;
}

// Frees the formula variables and resets the flag, so the next AddCustomParameter registers them
// afresh. The slots themselves remain.
HRESULT CVisualizationParameters::ClearCustomParameters() {
  FreeFormulaVariables();
  m_formulaVariables = 0;
  return S_OK;
}
