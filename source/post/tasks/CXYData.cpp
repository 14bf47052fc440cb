/*
 * Holds one parameter as a constant, a table of x and y points or a formula text, together with a
 * mode. GetValue answers the constant or, in the table modes, picks one of its five arguments and
 * interpolates. The parameter id limits the modes, so it is set before the mode, and a change of
 * id can reset mode, table and constant. Setting a formula checks its syntax and parses it into
 * formulaTree. Clone copies through operator=, and Serialize loads and stores with the same code,
 * parsing the formula again after a load.
 */
#include "post/tasks/CXYData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "platform/com/safearray.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/qvutil_text.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// The argument a table mode runs over: 0 x, 1 y, 2 z, 3 t, 4 a; -1 for
// the modes without a table.
int TableArgument(int32_t mode) {
  switch (mode) {
    case 2: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: case 13: case 14: case 15: return 4;
    default: return -1;
  }
}

bool IsConstantMode(int32_t mode) { return mode == 0 || mode == 1; }

// Builds an array the caller must free; VariantInit does not release what out held, so pass an
// empty VARIANT.
HRESULT DoublesOut(const std::vector<double>& values, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(values.begin(), values.end(), static_cast<double*>(data));
  SafeArrayUnaccessData(array);
  VariantInit(out);
  out->vt = VT_ARRAY | VT_R8;
  out->parray = array;
  return S_OK;
}

// The doubles of a one-dimensional VT_R8 array; false for another form.
bool DoublesIn(const VARIANT& in, std::vector<double>* values) {
  if (in.vt != (VT_ARRAY | VT_R8) || in.parray == nullptr || SafeArrayGetDim(in.parray) != 1) return false;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(in.parray, 1, &lo);
  SafeArrayGetUBound(in.parray, 1, &hi);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(in.parray, &data))) return false;
  const auto* first = static_cast<const double*>(data);
  // The upper bound is inclusive, so bounds 1 to 4 give 4 values; an upper bound below the lower
  // one gives none.
  values->assign(first, first + (hi >= lo ? hi - lo + 1 : 0));
  SafeArrayUnaccessData(in.parray);
  return true;
}

}  // namespace

CXYData* CXYData::CreateObject() { return new CPostObject<CXYData, IXYData>(); }

// A mode not listed, such as 1 or 5, is refused whatever the id; put_Mode still lets it through
// for kAnyModeId.
bool CXYData::ModeAllowed(int32_t id, int32_t mode) {
  if (mode == 0) return true;
  if (mode >= 2 && mode <= 4) return id == 1032;
  if (mode == 11) return id == 1050 || id == 1051;
  if (mode == 13) return id == 1081;
  if (mode == 14) return id == 1082;
  if (mode == 15) return id == 1083;
  return false;
}

// Interpolates linearly and holds the end values outside the table; xValues must ascend. With x 0,
// 10, 20 and y 1, 3, 7, v = 15 ends the search at lo = 1 and gives 3 + 4 / 10 * 5 = 5.
double CXYData::TableValue(double v) const {
  const size_t n = std::min(xValues.size(), yValues.size());
  if (n == 0) return constant;
  // Written as a negation so that NaN also lands on the first point.
  if (!(v > xValues[0])) return yValues[0];
  if (v >= xValues[n - 1]) return yValues[n - 1];
  size_t lo = 0, hi = n;
  // Ends with xValues[lo] <= v < xValues[lo + 1], so the divisor below is not zero: with x 0, 5,
  // 5, 10 and v = 5 the search stops at the second 5. As v is below the last x, lo + 1 stays
  // inside the table.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (v >= xValues[mid]) lo = mid;
    else hi = mid;
  }
  return yValues[lo] + (yValues[lo + 1] - yValues[lo]) / (xValues[lo + 1] - xValues[lo]) * (v - xValues[lo]);
}

HRESULT CXYData::get_Average(double* value) {
  if (value == nullptr) return E_POINTER;
  if (mode == 0) {
    *value = constant;
    return S_OK;
  }
  if (yValues.empty()) {
    *value = constant;  // a table without points
    return S_OK;
  }
  double sum = 0.0;
  // A plain mean of the y values, whatever the spacing of x: 1, 3 and 8 give 4.
  for (double y : yValues) sum += y;
  *value = sum / static_cast<double>(yValues.size());
  return S_OK;
}

HRESULT CXYData::GetValue(double x, double y, double z, double t, double a, double* value) {
  if (value == nullptr) return E_POINTER;
  if (IsConstantMode(mode)) {
    *value = constant;
    return S_OK;
  }
  // The order must match TableArgument's indices: mode 5 gives 3 and so reads t.
  const double arguments[5] = {x, y, z, t, a};
  const int at = TableArgument(mode);
  if (at >= 0) *value = TableValue(arguments[at]);
  return S_OK;
}

HRESULT CXYData::get_UnitCategory(LONG* category) {
  if (category == nullptr) return E_POINTER;
  switch (paramId) {
    case 1032: case 1046: case 1085: *category = 20; break;
    case 1040: case 1041: case 1042: case 1047: *category = 10; break;
    case 1043: case 1044: case 1045: case 1084: case 1099: *category = 19; break;
    case 1086: *category = 12; break;
    case 1098: *category = 14; break;
    case 1102: *category = 4; break;
    default: *category = 42; break;
  }
  return S_OK;
}

HRESULT CXYData::GetTable(VARIANT* x, VARIANT* y) {
  if (x == nullptr || y == nullptr) return E_POINTER;
  // The outputs stay untouched on S_FALSE, so check for S_OK before reading them.
  if (IsConstantMode(mode) || mode == 7) return S_FALSE;
  const HRESULT hr = DoublesOut(xValues, x);
  if (FAILED(hr)) return hr;
  return DoublesOut(yValues, y);
}

HRESULT CXYData::get_Formula(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(formula);
  return S_OK;
}

HRESULT CXYData::Unserved12(LONG* out) { return Unserved(out, 0); }

HRESULT CXYData::IsModeAllowed(LONG requested, VARIANT_BOOL* allowed) {
  if (allowed == nullptr) return E_POINTER;
  *allowed = ModeAllowed(paramId, requested) ? 1 : 0;
  return S_OK;
}

HRESULT CXYData::get_Constant(double* value) {
  if (value == nullptr) return E_POINTER;
  if (!IsConstantMode(mode)) return S_FALSE;
  *value = constant;
  return S_OK;
}

HRESULT CXYData::put_Constant(double value) {
  if (!IsConstantMode(mode)) return S_FALSE;
  constant = value;
  return S_OK;
}

HRESULT CXYData::SetFormula(LONG, BSTR text, VARIANT_BOOL* ok) {
  if (ok == nullptr) return E_POINTER;
  return ParseFormula(qv::bstr_to_wstring(text), ok);
}

// A text that fails the syntax check changes nothing; one that passes is
// kept, and its tree replaces the old one when it parses.
HRESULT CXYData::ParseFormula(const std::wstring& text, VARIANT_BOOL* ok) {
  *ok = 0;
  if (CheckExpressionSyntax(text) != 1) return S_FALSE;
  formula = text;
  *ok = 1;
  if (formula.empty()) return S_OK;
  int32_t position = 0;
  // root owns the parsed node, which is freed on return once its content is assigned to
  // formulaTree.
  std::unique_ptr<CExprNode> root(ParseTokenGroup(formula, &position));
  if (!root) {
    *ok = 0;
    return S_FALSE;
  }
  formulaTree = *root;
  return S_OK;
}

HRESULT CXYData::get_Mode(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = mode;
  return S_OK;
}

HRESULT CXYData::put_Mode(LONG value) {
  if (!ModeAllowed(paramId, value) && paramId != kAnyModeId) return S_FALSE;
  mode = value;
  return S_OK;
}

HRESULT CXYData::get_ParamId(LONG* id) {
  if (id == nullptr) return E_POINTER;
  *id = paramId;
  return S_OK;
}

HRESULT CXYData::put_ParamId(LONG id) {
  if (id == paramId) return S_OK;
  paramId = id;
  // The mode survives if the new id allows it: mode 11 stays from 1050 to 1051, while mode 13 of
  // 1081 is refused for 1082, and then table, constant and mode are reset but formula and names
  // stay. Mode 0 suits every id, so a constant is kept.
  if (!ModeAllowed(paramId, mode)) {
    xValues.clear();
    yValues.clear();
    constant = 0.0;
    mode = 0;
  }
  return S_OK;
}

HRESULT CXYData::get_Name(VARIANT_BOOL which, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = qv::bstr_from_wstring(which != 0 ? firstName : secondName);
  return S_OK;
}

HRESULT CXYData::put_Name(VARIANT_BOOL which, BSTR name) {
  (which != 0 ? firstName : secondName) = qv::bstr_to_wstring(name);
  return S_OK;
}

HRESULT CXYData::SetTable(VARIANT x, VARIANT y) {
  if (x.vt == VT_EMPTY || y.vt == VT_EMPTY) return E_INVALIDARG;
  // Both arrays are read before the members change, so bad input keeps the old table; unequal
  // lengths are cut to the shorter, 3 x and 5 y giving 3 points. The caller passes x ascending, as
  // TableValue needs.
  std::vector<double> xs, ys;
  if (!DoublesIn(x, &xs) || !DoublesIn(y, &ys)) return E_INVALIDARG;
  const size_t n = std::min(xs.size(), ys.size());
  xs.resize(n);
  ys.resize(n);
  xValues = std::move(xs);
  yValues = std::move(ys);
  return S_OK;
}

HRESULT CXYData::CopyFrom(IUnknown* other) {
  if (other == nullptr) return E_INVALIDARG;
  IXYData* source = nullptr;
  if (FAILED(other->QueryInterface(IID_IXYData, reinterpret_cast<void**>(&source))) || source == nullptr)
    return E_INVALIDARG;
  LONG id = -1, sourceMode = 0;
  double value = 0.0;
  BSTR text = nullptr;
  // The order matters: put_ParamId may reset the mode, put_Mode checks against the id, and
  // put_Constant refuses outside modes 0 and 1.
  source->get_ParamId(&id);
  put_ParamId(id);
  source->get_Mode(&sourceMode);
  put_Mode(sourceMode);
  if (source->get_Constant(&value) == S_OK) put_Constant(value);
  source->get_Formula(&text);
  VARIANT_BOOL ok = 0;
  SetFormula(0, text, &ok);
  SysFreeString(text);
  source->Release();
  return S_OK;
}

HRESULT CXYData::get_ValueKind(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = paramId == 1100 || paramId == 1101 ? 0 : 2;
  return S_OK;
}

HRESULT CXYData::get_BoolValue(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  LONG kind = 2;
  get_ValueKind(&kind);
  // Ids 1100 and 1101 keep their truth value in constant, nonzero being true; other ids answer
  // S_FALSE.
  if (kind != 0) return S_FALSE;
  *value = constant != 0.0 ? 1 : 0;
  return S_OK;
}

HRESULT CXYData::put_BoolValue(VARIANT_BOOL value) {
  LONG kind = 2;
  get_ValueKind(&kind);
  if (kind != 0) return S_FALSE;
  // A true passed as -1 is stored as -1.0; get_BoolValue tests for nonzero, so it still reads as
  // true.
  constant = static_cast<double>(static_cast<int16_t>(value));
  return S_OK;
}

HRESULT CXYData::Clone(IXYData** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  CXYData* made = nullptr;
  try {
    // Copying the vectors and strings may throw after the object exists, hence the Release in the
    // handler; *copy is null by then.
    made = CreateObject();
    *made = *this;
  } catch (const std::bad_alloc&) {
    if (made != nullptr) made->Release();
    return E_OUTOFMEMORY;
  }
  *copy = made;
  return S_OK;
}

HRESULT CXYData::get_LowerLimitKind(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  switch (paramId) {
    case 1046: case 1047: case 1099: case 1102: *kind = -1; break;
    case 1081: case 1082: case 1083: case 1086: case 1087: *kind = 0; break;
    default: *kind = 1; break;
  }
  return S_OK;
}

HRESULT CXYData::Unserved47(VARIANT_BOOL* out) {
  if (out != nullptr) *out = 0;
  return S_OK;
}

HRESULT CXYData::get_UpperLimit(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = paramId == 1103 ? 0.0001 : std::numeric_limits<double>::max();
  return S_OK;
}

// Answers 1 for a null text, which leaves the table alone, and 0 otherwise, even if no pair was
// read and the table ends empty.
int32_t CXYData::SetTableText(BSTR text) {
  if (text == nullptr) return 1;
  double* xs = nullptr;
  double* ys = nullptr;
  const int count = ParseNumberPairs(qv::bstr_to_wstring(text), &xs, &ys);
  xValues.clear();
  yValues.clear();
  // -1 (an odd number of items, or no memory) leaves a table of no points.
  if (count > 0 && xs != nullptr && ys != nullptr) {
    xValues.assign(xs, xs + count);
    yValues.assign(ys, ys + count);
  }
  // The vectors hold copies, so the parser's arrays are freed here.
  m_free(&xs);
  m_free(&ys);
  return 0;
}

CXYData& CXYData::operator=(const CXYData& source) {
  if (this == &source) return *this;
  xValues = source.xValues;
  yValues = source.yValues;
  constant = source.constant;
  firstName = source.firstName;
  secondName = source.secondName;
  mode = source.mode;
  paramId = source.paramId;
  formula = source.formula;
  formulaTree = source.formulaTree;
  return *this;
}

bool CXYData::Differs(const CXYData& other) const {
  return std::fabs(constant - other.constant) > kEpsilon || firstName != other.firstName ||
         secondName != other.secondName || formula != other.formula || mode != other.mode ||
         paramId != other.paramId;
}

void CXYData::Serialize(CArchive& ar) {
  int32_t schema = kSchema;
  // Storing takes the shorter length, so both loops below can run to count; loading overwrites it
  // from the archive.
  int32_t count = static_cast<int32_t>(std::min(xValues.size(), yValues.size()));
  // The sequence of these calls is the stored layout, for loading and storing alike; count has to
  // come before the points it sizes.
  ar.Exchange(schema);
  ar.Exchange(constant);
  ar.Exchange(mode);
  ar.Exchange(count);
  ar.Exchange(paramId);
  ar.Exchange(firstName);
  ar.Exchange(secondName);
  if (ar.IsLoading()) {
    xValues.clear();
    yValues.clear();
    if (count < 0) count = 0;
    // Comes before the resizes because a count from the archive decides how much memory they take.
    ar.CheckCount(static_cast<uint64_t>(count), 16);
    xValues.resize(static_cast<size_t>(count));
    yValues.resize(static_cast<size_t>(count));
  }
  for (int32_t i = 0; i < count; ++i) ar.Exchange(xValues[static_cast<size_t>(i)]);
  for (int32_t i = 0; i < count; ++i) ar.Exchange(yValues[static_cast<size_t>(i)]);
  ar.Exchange(formula);
  if (ar.IsLoading()) {
    // ParseFormula leaves the tree alone when the text is empty or refused, so the tree of the
    // earlier content is cleared first.
    formulaTree = CExprNode();
    VARIANT_BOOL ok = 0;
    // formula is passed as its own source; the assignment inside is then a self-assignment, which
    // leaves the string unchanged.
    ParseFormula(formula, &ok);  // a text that does not parse stays as loaded
  }
}
