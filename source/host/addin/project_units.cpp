// Unit settings and reference values of the stand-in project. See
// project_units.h.
#include "host/addin/project_units.h"

#include <cstring>

#include "host/cad/com_object.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

constexpr ULONG kUnitSlots = 100;

// The project's default unit system, SI: the SI unit code of each quantity
// slot whose quantity the system names. A slot the project file does not
// list answers this code, so that values print with their SI unit name;
// a slot missing here (its quantity unknown, or one without a code in the
// unit library) answers the code of a pure number. Code 0 is not "none":
// it is the metre, and a value of an unknown quantity printed as metres.
struct SSiSlot {
  int32_t slot;
  int32_t code;
  const char* name;  // as values are shown; empty for pure numbers
};
constexpr SSiSlot kSiUnits[] = {
    /* slot  code   unit                quantity */
    {2, 300, "rad"},           // plane angle
    {3, 100, "m^2"},           // area
    {4, 1400, "kg/m^3"},       // density
    {5, 1700, "Pa*s"},         // dynamic viscosity
    {7, 1100, "N"},            // force
    {8, 1900, "W"},            // heat flow
    {10, 0, "m"},              // length
    {11, 900, "kg"},           // mass
    {12, 1000, "kg/s"},        // mass flow rate
    {14, 1200, "Pa"},          // pressure and stress
    {17, 1500, "J/(kg*K)"},    // specific heat
    {18, 2000, "W/m^2"},       // heat flux
    {19, 700, "m/s"},          // velocity
    {20, 1300, "K"},           // temperature
    {22, 600, "s"},            // time
    {23, 2200, "W/kg"},        // turbulent dissipation
    {24, 2400, "J/kg"},        // specific energy
    {25, 0, "m"},              // turbulent length
    {26, 200, "m^3"},          // volume
    {29, 600, "s"},            // CPU time
    {30, 10000, "%"},          // percent
    {32, 10001, ""},           // fraction
    {33, 10001, ""},           // Mach number
    {34, 3400, "rad/s"},       // angular velocity
    {35, 3500, "m^3/s"},       // volume flow rate
    {36, 10001, ""},           // friction coefficient
    {37, 10001, ""},           // Stanton number
    {39, 3900, "N*m"},         // torque
    {42, 10001, ""},           // dimensionless
    {43, 4300, "K"},           // temperature
};

constexpr int32_t kPureNumber = 10001;

std::vector<int32_t> si_codes() {
  std::vector<int32_t> code(kUnitSlots, kPureNumber);
  for (const SSiSlot& s : kSiUnits) code[static_cast<size_t>(s.slot)] = s.code;
  return code;
}

HRESULT word_array(VARIANT* v, const std::vector<int32_t>& words) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, kUnitSlots);
  if (a == nullptr) return E_OUTOFMEMORY;
  std::memcpy(a->pvData, words.data(), sizeof(int32_t) * kUnitSlots);
  V_VT(v) = VT_ARRAY | VT_I4;
  V_ARRAY(v) = a;
  return S_OK;
}

HRESULT text_array(VARIANT* v, const std::vector<std::string>& texts) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, kUnitSlots);
  if (a == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(kUnitSlots); ++i) {
    BSTR text = qv::bstr_from_wstring(qv::from_utf8(texts[static_cast<size_t>(i)]));
    SafeArrayPutElement(a, &i, text);
    SysFreeString(text);
  }
  V_VT(v) = VT_ARRAY | VT_BSTR;
  V_ARRAY(v) = a;
  return S_OK;
}

class CReferenceParams final : public ComObject<IQVRefParams> {
 public:
  explicit CReferenceParams(const SReferenceValues& values) : m_values(values) {}

  HRESULT EvaluateFace(const double box[6], const double centroid[3], double* value) override {
    if (box == nullptr || centroid == nullptr || value == nullptr) return E_POINTER;
    if (!m_values.faceValue) return E_FAIL;
    *value = *m_values.faceValue;
    return S_OK;
  }

  HRESULT GetParameter(int32_t id, int16_t* defined, double* value) override {
    if (defined == nullptr || value == nullptr) return E_POINTER;
    const std::optional<double>* v = id == QV_REF_PRESSURE     ? &m_values.pressure
                                     : id == QV_REF_WALL_VALUE ? &m_values.wallValue
                                     : id == QV_REF_DENSITY    ? &m_values.density
                                                               : nullptr;
    *defined = v != nullptr && v->has_value() ? 1 : 0;
    *value = *defined ? **v : 0.0;
    return S_OK;
  }

 private:
  SReferenceValues m_values;
};

}  // namespace

HRESULT FillUnitSettings(const std::vector<SUnitEntry>& units, VARIANT* codes, VARIANT* digits, VARIANT* names,
                         VARIANT* siToUnit, VARIANT* unitToSi) {
  if (!codes || !digits || !names || !siToUnit || !unitToSi) return E_POINTER;
  std::vector<int32_t> code = si_codes(), place(kUnitSlots, 0);
  std::vector<std::string> name(kUnitSlots), toUnit(kUnitSlots), toSi(kUnitSlots);
  for (const SUnitEntry& u : units) {
    const auto i = static_cast<size_t>(u.slot);
    code[i] = u.code;
    place[i] = u.digits;
    name[i] = u.name;
    toUnit[i] = u.siToUnit;
    toSi[i] = u.unitToSi;
  }
  for (VARIANT* v : {codes, digits, names, siToUnit, unitToSi}) VariantClear(v);
  HRESULT hr = word_array(codes, code);
  if (SUCCEEDED(hr)) hr = word_array(digits, place);
  if (SUCCEEDED(hr)) hr = text_array(names, name);
  if (SUCCEEDED(hr)) hr = text_array(siToUnit, toUnit);
  if (SUCCEEDED(hr)) hr = text_array(unitToSi, toSi);
  return hr;
}

std::vector<std::string> UnitNamesBySlot(const std::vector<SUnitEntry>& units) {
  std::vector<std::string> name(kUnitSlots);
  for (const SSiSlot& s : kSiUnits) name[static_cast<size_t>(s.slot)] = s.name;
  for (const SUnitEntry& u : units)
    if (u.slot >= 0 && static_cast<ULONG>(u.slot) < kUnitSlots && !u.name.empty())
      name[static_cast<size_t>(u.slot)] = u.name;
  return name;
}

int32_t SiUnitCode(int32_t slot) {
  if (slot < 0 || static_cast<ULONG>(slot) >= kUnitSlots) return kPureNumber;
  return si_codes()[static_cast<size_t>(slot)];
}

IQVRefParams* NewReferenceParams(const SReferenceValues& values) {
  return values.present ? new CReferenceParams(values) : nullptr;
}

}  // namespace qvhost
