// What the stand-in project answers the results library while it runs a
// particle study: the model faces of a face group, and conversions
// between SI and the project's units for the formulas of property
// dependencies. The library takes the conversions once per quantity on its
// own thread before its workers start, so they are few and need not be fast.
#include <algorithm>
#include <cstring>

#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "host/addin/qv_project.h"
#include "platform/win/wtext.h"
#include "units/units_conv.h"

namespace qvhost {

namespace {

// The unit code of a unit that the project defines by two formulas.
constexpr int32_t kUserDefinedUnit = 9999;
// Quantity slots of the unit settings.
constexpr int32_t kUnitSlots = 100;

// The argument of a user-defined unit's formula ("{SI}" from SI, "{Unit}"
// to SI); written and read only under CQVProject::m_unitFormulas.
double FormulaArgument = 0.0;

void BindArgument(STok* node, const char* name) {
  if (node == nullptr) return;
  if (node->kind == FK_GROUP) {
    for (int32_t i = 0; i < node->u.group.count; ++i) BindArgument(&node->u.group.items[i], name);
    return;
  }
  if (node->kind == FK_DOUBLE_PTR && node->name != nullptr && std::strcmp(node->name, name) == 0)
    node->u.pd = &FormulaArgument;
}

// The formula's value at `argument`; false when the text does not parse.
bool EvaluateUnitFormula(const std::string& text, const char* argumentName, double argument, double* out) {
  if (text.empty()) return false;
  InitFormulaNameTable();
  int32_t position = 0;
  CFormulaNode* tree = ParseFormula(qv::from_utf8(text), &position);
  if (tree == nullptr) return false;
  STok* formula = BuildSTok(*tree);
  delete tree;
  if (formula == nullptr) return false;
  BindArgument(formula, argumentName);
  FormulaArgument = argument;
  *out = EvalSTok(formula);
  DeleteSTok(formula);
  return true;
}

}  // namespace

bool CQVProject::FaceGroupFaces(const std::string& key, const std::string& label, std::vector<int32_t>* faceIds,
                                std::string* error) const {
  std::vector<SFaceRef> refs;
  if (!ParseFaceRefList(key, label, &refs, error)) return false;
  std::vector<int32_t> ids;
  for (size_t i = 0; i < refs.size(); ++i) {
    int32_t index = -1;
    if (!ResolveFace(refs[i], label + "[" + std::to_string(i) + "]", &index, error)) {
      // The reference is the caller's, not the project file's.
      const std::string prefix = m_fileLabel + ": ";
      if (error->rfind(prefix, 0) == 0) error->erase(0, prefix.size());
      return false;
    }
    const int32_t id = m_model->Faces()[static_cast<size_t>(index)].id;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  *faceIds = std::move(ids);
  return true;
}

HRESULT CQVProject::GetFaceGroupFaces(const std::wstring& key, std::vector<int32_t>* faceIds) {
  if (faceIds == nullptr) return E_POINTER;
  std::string error;
  return FaceGroupFaces(qv::to_utf8(key), "faces", faceIds, &error) ? S_OK : E_INVALIDARG;
}

HRESULT CQVProject::ConvertUnits(int32_t quantity, double* value, bool toUnit) {
  if (value == nullptr) return E_POINTER;
  if (quantity < 0 || quantity >= kUnitSlots) return E_INVALIDARG;
  const SUnitEntry* entry = nullptr;
  for (const SUnitEntry& u : m_file.units)
    if (u.slot == quantity) entry = &u;
  // A quantity the project does not list is in SI.
  if (entry == nullptr) return S_OK;
  if (entry->code == kUserDefinedUnit) {
    std::lock_guard<std::mutex> lock(m_unitFormulas);
    double converted = 0.0;
    if (!EvaluateUnitFormula(toUnit ? entry->siToUnit : entry->unitToSi, toUnit ? "{SI}" : "{Unit}", *value,
                             &converted))
      return E_FAIL;
    *value = converted;
    return S_OK;
  }
  if (!unit_code_exists(entry->code)) return E_FAIL;
  *value = toUnit ? si2unit(*value, entry->code) : unit2si(*value, entry->code);
  return S_OK;
}

HRESULT CQVProject::SiToProjectUnits(int32_t quantity, double* value) { return ConvertUnits(quantity, value, true); }

HRESULT CQVProject::ProjectUnitsToSi(int32_t quantity, double* value) { return ConvertUnits(quantity, value, false); }

}  // namespace qvhost
