// The unit base: binding of the unit library and the project's unit
// settings. See UnitBase.h.
#include "common/properties/UnitBase.h"

#include <cstdio>
#include <cstring>

#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/runtime/qvutil_msg.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
#include "platform/win/lasterror.h"
#include "platform/win/wtext.h"

namespace {

// The module name and lines that the binding's messages give.
constexpr const char* kModule = "source/common.src/UnitBase";
// These numbers are printed where a source line would stand; they are constants, so they do not
// move when this file is edited.
constexpr int kLoadLine = 78;
constexpr int kSettingsLine = 114;

// The arguments of user-defined unit formulas.
double g_si_argument = 0.0;
// Compiled formulas hold the addresses of these two variables, and all CUnitSettings objects share
// them. A conversion stores its input here just before EvalSTok reads it, so two user-defined
// conversions must not run at the same time.
double g_unit_argument = 0.0;
constexpr const char* kSiName = "{SI}";
constexpr const char* kUnitName = "{Unit}";

// On failure *out becomes null, so a function pointer is either usable or testable as missing.
template <class F>
bool resolve(HMODULE library, const char* name, F* out) {
  *out = reinterpret_cast<F>(GetProcAddress(library, name));
  return *out != nullptr;
}

// Points every "{SI}" and "{Unit}" of a compiled formula at the argument
// of its direction, whatever the variable table holds for those names.
void bind_arguments(STok* node) {
  // compile_text may hand over a null formula, and groups are walked by recursion, so this test
  // also covers a null at the top.
  if (node == nullptr) return;
  if (node->kind == FK_GROUP) {
    for (int32_t i = 0; i < node->u.group.count; ++i) bind_arguments(&node->u.group.items[i]);
    return;
  }
  if (node->kind != FK_DOUBLE_PTR || node->name == nullptr) return;
  // The node receives the address, not the value, so a formula compiled once serves all later
  // conversions.
  if (std::strcmp(node->name, kSiName) == 0) node->u.pd = &g_si_argument;
  if (std::strcmp(node->name, kUnitName) == 0) node->u.pd = &g_unit_argument;
}

// Returns a formula that the caller frees with DeleteSTok, or null for an empty text or one that
// does not parse.
STok* compile_text(const std::wstring& text) {
  if (text.empty()) return nullptr;
  InitFormulaNameTable();
  int32_t position = 0;
  CFormulaNode* tree = ParseFormula(text, &position);
  if (tree == nullptr) return nullptr;
  STok* formula = BuildSTok(*tree);
  // The tree is only the input of BuildSTok. bind_arguments still reads node names afterwards, so
  // the tokens must not borrow their names from the tree.
  delete tree;
  bind_arguments(formula);
  return formula;
}

// Convert and FormatUnitValue call this before they index any array, because the slot arrives
// unchecked from the caller.
bool valid_slot(int32_t slot) { return slot >= 0 && slot < UNIT_SLOTS; }

// Copies up to UNIT_SLOTS 32-bit words of a VT_ARRAY | VT_I4 variant.
void copy_words(const VARIANT* v, int32_t* out) {
  // A variant of another type, or one without an array, is skipped silently and the destination
  // keeps what it held.
  if (V_VT(v) != (VT_ARRAY | VT_I4) || V_ARRAY(v) == nullptr) return;
  SAFEARRAY* a = V_ARRAY(v);
  // The count is capped by the destination: 120 elements fill all 100 slots, while 40 elements
  // replace slots 0 to 39 and leave the rest as they were.
  const ULONG n = a->rgsabound[0].cElements < UNIT_SLOTS ? a->rgsabound[0].cElements : UNIT_SLOTS;
  std::memcpy(out, a->pvData, sizeof(int32_t) * n);
}

// Copies up to UNIT_SLOTS texts of a VT_ARRAY | VT_BSTR variant.
void copy_texts(const VARIANT* v, std::wstring* out) {
  if (V_VT(v) != (VT_ARRAY | VT_BSTR) || V_ARRAY(v) == nullptr) return;
  SAFEARRAY* a = V_ARRAY(v);
  const ULONG n = a->rgsabound[0].cElements < UNIT_SLOTS ? a->rgsabound[0].cElements : UNIT_SLOTS;
  const BSTR* items = static_cast<const BSTR*>(a->pvData);
  // Each text is converted into a string of our own; the array keeps its BSTRs.
  for (ULONG i = 0; i < n; ++i) out[i] = qv::bstr_to_wstring(items[i]);
}

}  // namespace

// ======================================================================
// CUnitBase
// ======================================================================

CUnitBase::CUnitBase() {
  // The path serves the messages; the load below goes by the bare module name.
  path = qv::bin_folder() + "/" + qv::library_file_name(L"unitconv");
  library = LoadLibraryW(L"unitconv");
  if (library == nullptr) {
    MessageBoxF("%s(%d): Can`t obtain function Run_Units_Settings() from %s Error code %d", kModule, kLoadLine,
                path.c_str(), static_cast<int>(GetLastError()));
    return;
  }
  loaded = Bind() ? 1 : 0;
}

// Stops at the first missing function. The first four each set their own errorCode; the last three
// return false with errorCode still UNITBASE_OK.
bool CUnitBase::Bind() {
  if (!resolve(library, "si2unit", &si2unit)) return (errorCode = UNITBASE_NO_SI2UNIT), false;
  if (!resolve(library, "unit2si", &unit2si)) return (errorCode = UNITBASE_NO_UNIT2SI), false;
  if (!resolve(library, "si2unitRatio", &si2unitRatio)) return (errorCode = UNITBASE_NO_RATIO), false;
  if (!resolve(library, "unit_name2", &unit_name2)) return (errorCode = UNITBASE_NO_NAME), false;
  return resolve(library, "_stadvscanf", &stadvscanf) && resolve(library, "print_sc", &print_sc) &&
         resolve(library, "print_sc3", &print_sc3);
}

CUnitBase::~CUnitBase() {
  if (library != nullptr) FreeLibrary(library);
  library = nullptr;
  // The pointers lead into the module just released, so they are cleared together with it.
  si2unit = si2unitRatio = unit2si = nullptr;
  unit_name2 = nullptr;
  stadvscanf = nullptr;
  print_sc = nullptr;
  print_sc3 = nullptr;
  loaded = 0;
}

void CUnitBase::ReportError(const char* file, int line) const {
  static const struct {
    int32_t code;
    const char* function;
  } kMissing[] = {{UNITBASE_NO_SI2UNIT, "si2unit"},
                  {UNITBASE_NO_UNIT2SI, "unit2si"},
                  {UNITBASE_NO_RATIO, "si2unitRatio"},
                  {UNITBASE_NO_NAME, "unit_name2"}};
  for (const auto& m : kMissing) {
    if (m.code == errorCode) {
      MessageBoxF("%s(%d): Can`t obtain function %s() from %s", file, line, m.function, path.c_str());
      return;
    }
  }
  // Reached when errorCode has no entry in the table, for instance UNITBASE_OK after a failed load
  // or when one of the last three functions of Bind is missing.
  MessageBoxF("%s(%d): Unknown problem found", file, line);
}

// ======================================================================
// CUnitSettings
// ======================================================================

CUnitSettings::CUnitSettings() {
  // These defaults hold until LoadFromProject overwrites the slots; the other slots start with
  // code 0 and 0 digits.
  code[26] = 200;
  digits[26] = 6;
  code[42] = 10001;
  // The object exists even if the library could not be bound, so users must test binding->loaded
  // as well as the pointer.
  binding = new CUnitBase();
  if (!binding->loaded) binding->ReportError(kModule, kSettingsLine);
}

CUnitSettings::~CUnitSettings() {
  delete binding;
  binding = nullptr;
  ReleaseFormulas();
}

// Clearing compiled along with the formulas makes the next Convert build them again from the
// current texts.
void CUnitSettings::ReleaseFormulas() {
  for (int32_t i = 0; i < UNIT_SLOTS; ++i) {
    DeleteSTok(siToUnitFormula[i]);
    DeleteSTok(unitToSiFormula[i]);
    siToUnitFormula[i] = unitToSiFormula[i] = nullptr;
    compiled[i] = 0;
  }
}

// Returns 0, with the settings and compiled formulas untouched, if there is no project or the host
// call fails.
int32_t CUnitSettings::LoadFromProject(IQVProject* project) {
  if (project == nullptr) return 0;
  qv::Variant codes, places, names, toUnit, toSi;
  if (FAILED(project->GetUnitSettings(codes.get(), places.get(), names.get(), toUnit.get(), toSi.get()))) return 0;
  // Must come before the new texts are used: a slot still marked compiled would go on converting
  // with the formula of its old text.
  ReleaseFormulas();
  copy_words(codes.get(), code);
  copy_words(places.get(), digits);
  copy_texts(names.get(), unitName);
  copy_texts(toUnit.get(), siToUnitText);
  copy_texts(toSi.get(), unitToSiText);
  return 1;
}

void CUnitSettings::Compile(int32_t slot) {
  // Marks the attempt, not its success. A text that does not compile leaves a null formula, and
  // later conversions return 0 without parsing it again.
  compiled[slot] = 1;
  siToUnitFormula[slot] = compile_text(siToUnitText[slot]);
  unitToSiFormula[slot] = compile_text(unitToSiText[slot]);
}

// Converts in place and returns 1; on 0 the value is unchanged. Library units go through the bound
// functions, user-defined ones through the slot's formula. A formula that multiplies {SI} by 1000
// turns 0.5 into 500.
int32_t CUnitSettings::Convert(int32_t slot, double* value, bool toUnit) {
  if (!valid_slot(slot)) return 0;
  const int32_t u = code[slot];
  if (u != UNIT_USER_DEFINED) {
    // Without a bound library nothing converts; the value stays as it is.
    if (binding == nullptr || !binding->loaded) return 0;
    *value = toUnit ? binding->si2unit(*value, u) : binding->unit2si(*value, u);
    return 1;
  }
  if (!compiled[slot]) Compile(slot);
  const STok* formula = toUnit ? siToUnitFormula[slot] : unitToSiFormula[slot];
  if (formula == nullptr) return 0;
  (toUnit ? g_si_argument : g_unit_argument) = *value;
  *value = EvalSTok(formula);
  return 1;
}

int32_t CUnitSettings::SiToUnit(int32_t slot, double* value) { return Convert(slot, value, true); }
int32_t CUnitSettings::UnitToSi(int32_t slot, double* value) { return Convert(slot, value, false); }

int32_t CUnitSettings::FormatValue(int32_t slot, double siValue, std::wstring* out) {
  // Works on a copy, and *out is not written when the conversion fails.
  double value = siValue;
  if (!SiToUnit(slot, &value)) return 0;
  return FormatUnitValue(slot, value, out);
}

// Expects a value already in the slot's unit. Library units are printed with the project's digits;
// a user-defined unit gets nine significant digits and its name instead.
int32_t CUnitSettings::FormatUnitValue(int32_t slot, double value, std::wstring* out) {
  if (!valid_slot(slot)) return 0;
  if (code[slot] != UNIT_USER_DEFINED) {
    if (binding == nullptr || !binding->loaded) return 0;
    *out = binding->print_sc(value, digits[slot], code[slot]);
    return 1;
  }
  char format[16];
  // The doubled percent sign leaves the format "%.9lg", so 1234.5 in a unit named "kPa" reads
  // "1234.5 kPa".
  std::snprintf(format, sizeof(format), "%%.9lg");
  char number[64];
  std::snprintf(number, sizeof(number), format, value);
  *out = qv::from_utf8(number) + L" " + unitName[slot];
  return 1;
}

CUnitSettings* SolverUnitSettings = nullptr;
UnitKindConversion ProcessUnitConversion = nullptr;

double SiToUnit(double value, int32_t kind) {
  double converted = value;
  // Run settings take precedence: if they refuse a kind, the process's own rule is not tried and
  // the value comes back unconverted.
  if (SolverUnitSettings != nullptr) {
    if (SolverUnitSettings->SiToUnit(kind, &converted)) return converted;
  } else if (ProcessUnitConversion != nullptr && ProcessUnitConversion(kind, &converted, true)) {
    return converted;
  }
  slv_printf("ERROR Can't SiToUnit %g %d", value, static_cast<int>(kind));
  return value;
}

double UnitToSi(double value, int32_t kind) {
  double converted = value;
  if (SolverUnitSettings != nullptr) {
    if (SolverUnitSettings->UnitToSi(kind, &converted)) return converted;
  } else if (ProcessUnitConversion != nullptr && ProcessUnitConversion(kind, &converted, false)) {
    return converted;
  }
  return value;
}
