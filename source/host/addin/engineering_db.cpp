/*
 * Serves a built-in engineering library, held as JSON text, through COM-style objects and answers
 * look-ups by name in the same data. CreateSubstanceDB gives a database whose getters make a
 * collection for a list name; the collection finds an entry, and MakeItem wraps a copy of it in
 * the item class of that list. The items read their copy and turn tables into text through
 * TableText. AddLiquid puts further liquids into a separate list under a mutex, which a collection
 * consults for liquids after the built-in ones fail to match. Functions such as FluidKindOf read
 * the built-in lists alone.
 */
#include "host/addin/engineering_db.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/cad/com_object.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

using json = nlohmann::json;

// The library: per substance its identifier, name, kind and properties; a
// property is a constant and an optional table of [temperature K, value].
// "Ethane SL" is saturated liquid ethane at its normal boiling point, the
// default material of a particle injection.
// The fluids that the solver reads by database slot (non-Newtonian liquids,
// real fluids, compressible liquids) keep their constants, 32-bit values
// and tables under those slot numbers.
const char kLibrary[] = R"({
 "gases": [
  {"id": "6B8F1C2A-1D3E-4F50-9A61-7B8C9D0E1F20", "name": "Air",
   "prandtl": 0.71, "specific_heat": 1005.0, "viscosity": 1.82e-5,
   "adiabatic_index": 1.4, "molar_mass": 0.02896,
   "tables": {"specific_heat": [[200, 1003], [300, 1005], [400, 1014], [600, 1051]],
              "viscosity": [[200, 1.33e-5], [300, 1.85e-5], [400, 2.29e-5], [600, 3.06e-5]]}},
  {"id": "0D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5", "name": "Nitrogen",
   "prandtl": 0.72, "specific_heat": 1040.0, "viscosity": 1.76e-5,
   "adiabatic_index": 1.4, "molar_mass": 0.028013, "tables": {}}
 ],
 "liquids": [
  {"id": "1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9", "name": "Water",
   "prandtl": 7.0, "specific_heat": 4182.0, "viscosity": 1.0e-3, "density": 998.2,
   "tables": {"density": [[273.15, 999.8], [293.15, 998.2], [323.15, 988.0], [373.15, 958.4]],
              "specific_heat": [[273.15, 4217], [293.15, 4182], [323.15, 4181], [373.15, 4216]],
              "viscosity": [[273.15, 1.792e-3], [293.15, 1.002e-3], [323.15, 0.547e-3], [373.15, 0.282e-3]],
              "prandtl": [[273.15, 13.4], [293.15, 7.0], [323.15, 3.55], [373.15, 1.76]]}},
  {"id": "2B3C4D5E-6F70-4182-93A4-B5C6D7E8F90A", "name": "Ethanol",
   "prandtl": 15.8, "specific_heat": 2440.0, "viscosity": 1.2e-3, "density": 789.0, "tables": {}},
  {"id": "6D4EB348944911D4B47100A024552746", "name": "Ethane SL",
   "prandtl": 2.4, "specific_heat": 2430.0, "viscosity": 1.67e-4, "density": 544.0, "tables": {}}
 ],
 "solids": [
  {"id": "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B", "name": "Aluminum", "density": 2700.0,
   "conductivity": 237.0, "specific_heat": 900.0, "anisotropy": 0,
   "tables": {"conductivity": [[200, 237], [300, 237], [400, 240], [600, 231]],
              "specific_heat": [[200, 798], [300, 903], [400, 949], [600, 1033]]}},
  {"id": "4D5E6F70-8192-43A4-B5C6-D7E8F90A1B2C", "name": "Insulator", "density": 1200.0,
   "conductivity": 0.2, "specific_heat": 1000.0, "anisotropy": 0, "tables": {}},
  {"id": "5E6F7081-92A3-44B5-C6D7-E8F90A1B2C3D", "name": "Copper", "density": 8960.0,
   "conductivity": 401.0, "specific_heat": 385.0, "anisotropy": 0, "tables": {}},
  {"id": "6F708192-A3B4-45C6-D7E8-F90A1B2C3D4E", "name": "Layered composite", "density": 1600.0,
   "conductivity": 10.0, "specific_heat": 1100.0, "conductivity_2": 1.0, "conductivity_3": 1.0,
   "anisotropy": 2, "tables": {}}
 ],
 "non_newtonian_liquids": [
  {"id": "A1B2C3D4-E5F6-4718-293A-4B5C6D7E8F90", "name": "Shear-thinning gel",
   "constants": {"25": 1060.0, "31": 3600.0, "37": 0.52, "43": 0.0035, "49": 0.0, "55": 0.056, "61": 3.313,
                 "67": 0.0035, "97": 0.3568},
   "integers": {"101": 2, "103": 1, "89": 0},
   "tables": {"41": [[290, 0.0040], [310, 0.0031]], "23": [[290, 1062], [310, 1058]]}},
  {"id": "B7C8D9E0-F1A2-4B3C-8D4E-5F60718293A4", "name": "Power-law liquid",
   "constants": {"25": 1000.0, "31": 4000.0, "37": 10.0, "43": 0.01, "49": 0.0, "55": 1.0, "61": 0.0,
                 "67": 0.0, "97": 0.5},
   "integers": {"101": 1, "103": 1, "89": 0},
   "tables": {}}
 ],
 "real_fluids": [
  {"id": "B2C3D4E5-F607-4829-3A4B-5C6D7E8F90A1", "name": "Water vapour",
   "constants": {"79": 1.0, "73": 1.2e-5, "23": 273.16, "25": 1.0, "27": 1.0, "29": 273.16, "31": 647.0,
                 "33": 611.657, "35": 2.2064e7, "37": 2.5e6, "39": 2.0, "41": 0.1, "43": 0.0, "45": 0.0,
                 "47": 647.096, "49": 0.018015, "51": 0.02896, "83": 1.0},
   "tables": {"53": [[-7.85951783, 0], [1.84408259, 0], [-11.7866497, 0], [22.6807411, 0], [-15.9618719, 0],
                     [1.80122502, 0], [647.096, 0]],
              "55": [[1, 0], [2, 0]], "57": [[3, 0]], "59": [[4, 0]], "61": [[5, 0]], "63": [[6, 0]],
              "65": [[7, 0]], "67": [[8, 0], [9, 0]]}}
 ],
 "compressible_liquids": [
  {"id": "C3D4E5F6-0718-493A-4B5C-6D7E8F90A1B2", "name": "Compressible water",
   "constants": {"25": 998.2, "31": 4182.0, "37": 7.0, "65": 1.0e-3, "61": 101325.0, "43": 3.0e8, "49": 0.3153,
                 "55": 7.15},
   "integers": {"59": 0},
   "tables": {"41": [[273.15, 2.9e8], [373.15, 3.1e8]], "63": [[273.15, 1.792e-3], [373.15, 0.282e-3]]}}
 ],
 "fan_curves": [
  {"id": "{4C1D2E3F-5A6B-4C7D-8E9F-0A1B2C3D4E5F}", "name": "Axial fan 60 mm", "volume_flow_curve": true,
   "constant": 0.0, "tables": {"curve": [[0, 60], [0.0005, 45], [0.001, 25], [0.0014, 0]]}}
 ],
 "peltier_modules": [
  {"id": "5D2E3F40-6B7C-4D8E-9FA0-1B2C3D4E5F60", "name": "TEC 40 mm 6 A",
   "tables": {"max_heat": [[300, 50]], "temperature_difference": [[300, 70]],
              "max_current": [[300, 6]], "max_voltage": [[300, 15.4]]}}
 ],
 "radiative_surfaces": [
  {"id": "7F405162-8D9E-4FA0-B1C2-3D4E5F607182", "name": "Blackbody wall", "kind": 0, "constant": 1.0, "tables": {}},
  {"id": "80516273-9EAF-40B1-C2D3-4E5F60718293", "name": "Oxidized aluminium", "kind": 0, "constant": 0.2,
   "tables": {"emissivity": [[300, 0.2], [600, 0.3]]}}
 ],
 "porous_media": [
  {"id": "91627384-AFB0-41C2-D3E4-5F6071829304", "name": "Wire mesh", "slot85": 0.0, "slot87": 0.5,
   "slot89": 0, "slot91": 1, "constants": [0.5, 1e-3, 0, 0, 0, 0, 0, 0, 0],
   "formulas": ["", "", ""], "further": [0, 0, 0, 0, 0, 0], "small": [0, 0, 0], "tables": {}},
  {"id": "A2738495-B0C1-42D3-E4F5-607182930415", "name": "Sintered plate", "slot85": 0.0, "slot87": 0.5,
   "slot89": 1, "slot91": 0, "constants": [0.02, 0, 1e6, 0, 0, 0, 0, 0, 0],
   "formulas": ["", "", ""], "further": [0, 0, 0, 0, 0, 0], "small": [0, 0, 0], "tables": {}},
  {"id": "B3849506-C1D2-43E4-F506-718293041526", "name": "Aligned fibres", "slot85": 0.0, "slot87": 0.5,
   "slot89": 1, "slot91": 2, "constants": [0.02, 0, 1e6, 0.02, 0, 1e8, 0, 0, 0],
   "formulas": ["", "", ""], "further": [0, 0, 0, 0, 0, 0], "small": [0, 0, 0], "tables": {}}
 ],
 "resistance_materials": [
  {"id": "6E3F4051-7C8D-4E9F-A0B1-2C3D4E5F6071", "name": "Thermal grease", "constant": 1.0e-5,
   "tables": {"resistance": [[250, 1.2e-5], [350, 0.9e-5]]}}
 ]
})";

// The text is parsed on the first call, which C++ makes thread-safe for a function's static, and
// is constant from then on; references and pointers into it, such as the one FindFluid returns,
// therefore stay valid until the program ends. A syntax error in kLibrary would surface as an
// exception at that first call.
const json& Library() {
  static const json library = json::parse(kLibrary);
  return library;
}

// Folds case one wchar_t at a time by the C locale's rules, so a comparison must pass both sides
// through it.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

// The table as the database hands it out: "T\value\..." with decimal commas.
// An added liquid's tables keep every digit of their numbers.
std::wstring TableText(const json& substance, const char* property) {
  const json& tables = substance.at("tables");
  if (!tables.contains(property)) return std::wstring();
  // Seventeen digits bring a double back unchanged, while ten keep the library's figures as
  // written: 273.15 gives "273.15" with the short format and "273.14999999999998" with the long
  // one.
  const char* format = substance.value("exact", false) ? "%.17g" : "%.10g";
  std::string text;
  // Each number is followed by a backslash, the last one too: [[290, 0.0040], [310, 0.0031]]
  // becomes "290\0,004\310\0,0031\".
  for (const json& point : tables.at(property)) {
    for (int i = 0; i < 2; ++i) {
      char number[64];
      std::snprintf(number, sizeof number, format, point.at(i).get<double>());
      for (char* c = number; *c != '\0'; ++c)
        if (*c == '.') *c = ',';
      text += number;
      text += '\\';
    }
  }
  return qv::from_utf8(text);
}

// The value macro needs its key: `at` throws when the entry lacks it, so a list entry must carry
// each constant its item class reads. The table macro is lenient and gives an empty text. Both
// expect the class to hold its entry as m_data.
#define QV_ITEM_VALUE(method, key)                   \
  HRESULT method(double* value) override {           \
    if (!value) return E_POINTER;                    \
    *value = m_data.at(key).get<double>();           \
    return S_OK;                                     \
  }
#define QV_ITEM_TABLE(method, key)                   \
  HRESULT method(std::wstring* text) override {      \
    if (!text) return E_POINTER;                     \
    *text = TableText(m_data, key);                  \
    return S_OK;                                     \
  }
#define QV_FLUID_ITEM_COMMON                                                      \
  HRESULT GetName(std::wstring* name) override {                                  \
    if (!name) return E_POINTER;                                                  \
    *name = qv::from_utf8(m_data.at("name").get<std::string>());                  \
    return S_OK;                                                                  \
  }                                                                               \
  QV_ITEM_VALUE(GetPrandtl, "prandtl")                                            \
  QV_ITEM_TABLE(GetPrandtlTable, "prandtl")                                       \
  QV_ITEM_VALUE(GetSpecificHeat, "specific_heat")                                 \
  QV_ITEM_TABLE(GetSpecificHeatTable, "specific_heat")                            \
  QV_ITEM_VALUE(GetViscosity, "viscosity")                                        \
  QV_ITEM_TABLE(GetViscosityTable, "viscosity")

class CGasItem final : public ComObject<IGasItem> {
 public:
  // Parentheses matter here: with braces, json can take the value as a one-element array instead
  // of a copy, and the look-ups by key would then throw.
  explicit CGasItem(const json& data) : m_data(data) {}
  QV_FLUID_ITEM_COMMON
  QV_ITEM_VALUE(GetAdiabaticIndex, "adiabatic_index")
  QV_ITEM_VALUE(GetMolarMass, "molar_mass")

 private:
  json m_data;
};

// Also serves the liquids put in by AddLiquid. Holding a copy of the entry matters there: a later
// AddLiquid may overwrite the entry or move the list while this object is in use.
class CLiquidItem final : public ComObject<ILiquidItem> {
 public:
  explicit CLiquidItem(const json& data) : m_data(data) {}
  QV_FLUID_ITEM_COMMON
  QV_ITEM_VALUE(GetDensity, "density")
  QV_ITEM_TABLE(GetDensityTable, "density")

 private:
  json m_data;
};
#undef QV_FLUID_ITEM_COMMON
#undef QV_ITEM_TABLE
#undef QV_ITEM_VALUE

// A fluid of the kinds read by database slot: a constant or a 32-bit value
// the library does not give is 0, a table it does not give is empty.
template <class Interface>
class CFluidSlotItem final : public ComObject<Interface> {
 public:
  explicit CFluidSlotItem(const json& data) : m_data(data) {}
  HRESULT GetName(std::wstring* name) override {
    if (!name) return E_POINTER;
    *name = qv::from_utf8(m_data.at("name").get<std::string>());
    return S_OK;
  }
  // The slot number turned to text is the key: slot 25 of "Shear-thinning gel" gives 1060. A slot
  // the entry does not list gives 0 with S_OK, so the caller cannot tell a missing constant from
  // one that is 0, such as slot 49 there.
  HRESULT GetConstant(int32_t slot, double* value) override {
    if (!value) return E_POINTER;
    *value = m_data.value("constants", json::object()).value(std::to_string(slot), 0.0);
    return S_OK;
  }
  // Tables and constants are keyed apart, so one number can name both kinds: slot 23 is a table in
  // "Shear-thinning gel" and a constant in "Water vapour".
  HRESULT GetTableText(int32_t slot, std::wstring* text) override {
    if (!text) return E_POINTER;
    *text = TableText(m_data, std::to_string(slot).c_str());
    return S_OK;
  }
  HRESULT GetInteger(int32_t slot, int32_t* value) override {
    if (!value) return E_POINTER;
    *value = m_data.value("integers", json::object()).value(std::to_string(slot), 0);
    return S_OK;
  }

 private:
  json m_data;
};

// A property of an engineering item: a table when the library has one.
SEngineeringProperty PropertyOf(const json& item, const char* table, double constant) {
  SEngineeringProperty p;
  p.constant = constant;
  p.table = TableText(item, table);
  // The text decides: aluminium's conductivity has a table, so isTable is 1 while the constant 237
  // is still filled in; copper has none and gives 401 with isTable 0. A table with no rows counts
  // as none.
  p.isTable = p.table.empty() ? 0 : 1;
  return p;
}

template <class T>
HRESULT GiveValue(T* out, T value) {
  // The caller works out the value before this null test, so a missing key throws even when `out`
  // is null. T is deduced from both arguments, which must agree exactly, as double* with a double.
  if (!out) return E_POINTER;
  *out = std::move(value);
  return S_OK;
}

HRESULT GiveProperty(SEngineeringProperty* out, SEngineeringProperty value) {
  if (!out) return E_POINTER;
  *out = std::move(value);
  return S_OK;
}

class CFanCurveItem final : public ComObject<IFanCurveItem> {
 public:
  explicit CFanCurveItem(const json& data) : m_data(data) {}
  // Hands out the entry's "id", braces included, and not its "name"; GetItem of the collection
  // accepts that text.
  HRESULT GetName(std::wstring* name) override {
    if (!name) return E_POINTER;
    *name = qv::from_utf8(m_data.at("id").get<std::string>());
    return S_OK;
  }
  // The library's curves are of volume flow: the first property.
  HRESULT GetKindFlag(int16_t* flag) override {
    if (!flag) return E_POINTER;
    *flag = m_data.at("volume_flow_curve").get<bool>() ? 1 : 0;
    return S_OK;
  }
  HRESULT GetFirstCurve(SEngineeringProperty* p) override { return GiveProperty(p, Curve()); }
  HRESULT GetSecondCurve(SEngineeringProperty* p) override { return GiveProperty(p, Curve()); }

 private:
  // Both curve getters return this same property, so the answer to GetKindFlag is what tells the
  // two apart.
  SEngineeringProperty Curve() const { return PropertyOf(m_data, "curve", m_data.at("constant").get<double>()); }
  json m_data;
};

// The constants are 0 here, so the figures must come from tables. One row is enough: [[300, 50]]
// gives the text "300\50\" and isTable 1.
class CPeltierModuleItem final : public ComObject<IPeltierModuleItem> {
 public:
  explicit CPeltierModuleItem(const json& data) : m_data(data) {}
  HRESULT GetMaxHeat(SEngineeringProperty* p) override { return GiveProperty(p, PropertyOf(m_data, "max_heat", 0.0)); }
  HRESULT GetTemperatureDifference(SEngineeringProperty* p) override {
    return GiveProperty(p, PropertyOf(m_data, "temperature_difference", 0.0));
  }
  HRESULT GetMaxCurrent(SEngineeringProperty* p) override { return GiveProperty(p, PropertyOf(m_data, "max_current", 0.0)); }
  HRESULT GetMaxVoltage(SEngineeringProperty* p) override { return GiveProperty(p, PropertyOf(m_data, "max_voltage", 0.0)); }

 private:
  json m_data;
};

class CResistanceMaterialItem final : public ComObject<IResistanceMaterialItem> {
 public:
  explicit CResistanceMaterialItem(const json& data) : m_data(data) {}
  HRESULT GetResistance(SEngineeringProperty* p) override {
    return GiveProperty(p, PropertyOf(m_data, "resistance", m_data.at("constant").get<double>()));
  }

 private:
  json m_data;
};

class CRadiativeSurfaceItem final : public ComObject<IRadiativeSurfaceItem> {
 public:
  explicit CRadiativeSurfaceItem(const json& data) : m_data(data) {}
  HRESULT GetEmissivity(SEngineeringProperty* p) override {
    return GiveProperty(p, PropertyOf(m_data, "emissivity", m_data.at("constant").get<double>()));
  }
  HRESULT GetSurfaceKind(int32_t* kind) override {
    if (!kind) return E_POINTER;
    *kind = m_data.at("kind").get<int32_t>();
    return S_OK;
  }

 private:
  json m_data;
};

class CPorousMediumItem final : public ComObject<IPorousMediumItem> {
 public:
  explicit CPorousMediumItem(const json& data) : m_data(data) {}
  HRESULT GetSlot85Value(double* v) override { return Value(v, "slot85"); }
  HRESULT GetSlot87Value(double* v) override { return Value(v, "slot87"); }
  HRESULT GetSlot89Value(int32_t* v) override { return Value(v, "slot89"); }
  HRESULT GetSlot91Value(int32_t* v) override { return Value(v, "slot91"); }
  HRESULT GetTable(int32_t table, SEngineeringProperty* p) override {
    static const char* kTables[3] = {"table1", "table2", "table3"};
    // Tables are numbered from 1, so the range is tested before the subtraction indexes kTables.
    // An entry without the table gives a constant of 0 and isTable 0, still with S_OK.
    if (table < 1 || table > 3) return E_INVALIDARG;
    return GiveProperty(p, PropertyOf(m_data, kTables[table - 1], 0.0));
  }
  HRESULT GetConstant(int32_t slot, double* v) override {
    if (!v) return E_POINTER;
    // The nine constants sit at the odd slots 41 to 57, so the index is (slot - 41) / 2: slot 43
    // reads index 1, which is 1e-3 for "Wire mesh", and slot 57 reads index 8. Even slots are
    // refused, as the division would otherwise map 44 onto the constant of 43.
    if (slot < 41 || slot > 57 || slot % 2 == 0) return E_INVALIDARG;
    *v = m_data.at("constants").at(static_cast<size_t>((slot - 41) / 2)).get<double>();
    return S_OK;
  }
  HRESULT GetFormula(int32_t formula, std::wstring* text) override {
    if (!text) return E_POINTER;
    if (formula < 1 || formula > 3) return E_INVALIDARG;
    *text = qv::from_utf8(m_data.at("formulas").at(static_cast<size_t>(formula - 1)).get<std::string>());
    return S_OK;
  }
  // The caller provides room for six doubles. `at` throws if the entry lists fewer, and by then
  // the values before the gap have been written.
  HRESULT GetFurtherConstants(double values[6]) override {
    for (size_t i = 0; i < 6; ++i) values[i] = m_data.at("further").at(i).get<double>();
    return S_OK;
  }
  HRESULT GetSmallValues(int16_t values[3]) override {
    for (size_t i = 0; i < 3; ++i) values[i] = m_data.at("small").at(i).get<int16_t>();
    return S_OK;
  }

 private:
  template <class T>
  HRESULT Value(T* out, const char* key) const {
    if (!out) return E_POINTER;
    *out = m_data.at(key).get<T>();
    return S_OK;
  }
  json m_data;
};

// A solid material: density, then its four properties (first
// conductivity, specific heat, second and third conductivities) and its
// anisotropy kind; a conductivity the library does not give is 0.
class CSolidItem final : public ComObject<ISolidItem> {
 public:
  explicit CSolidItem(const json& data) : m_data(data) {}
  HRESULT GetName(std::wstring* name) override {
    return GiveValue(name, qv::from_utf8(m_data.at("name").get<std::string>()));
  }
  HRESULT GetDensity(double* value) override { return GiveValue(value, m_data.at("density").get<double>()); }
  HRESULT GetProperty(int32_t property, SEngineeringProperty* p) override {
    static const char* kProperties[4] = {"conductivity", "specific_heat", "conductivity_2", "conductivity_3"};
    if (property < 1 || property > 4) return E_INVALIDARG;
    const char* key = kProperties[property - 1];
    // `value` supplies 0 where `at` would throw, so an entry may leave out the second and third
    // conductivities: property 3 is 1.0 for "Layered composite" and 0 for "Copper".
    return GiveProperty(p, PropertyOf(m_data, key, m_data.value(key, 0.0)));
  }
  HRESULT GetAnisotropy(int32_t* kind) override { return GiveValue(kind, m_data.at("anisotropy").get<int32_t>()); }

 private:
  json m_data;
};

// The object of one library entry of a list.
IUnknown* MakeItem(const std::string& key, const json& entry) {
  // A list name not tested here falls through to the resistance material, so a new list in
  // kLibrary needs its own line as well as an item class. Nothing here keeps the new object; it
  // passes to the caller.
  if (key == "solids") return static_cast<ISolidItem*>(new CSolidItem(entry));
  if (key == "gases") return static_cast<IGasItem*>(new CGasItem(entry));
  if (key == "liquids") return static_cast<ILiquidItem*>(new CLiquidItem(entry));
  if (key == "non_newtonian_liquids") return new CFluidSlotItem<INonNewtonianItem>(entry);
  if (key == "real_fluids") return new CFluidSlotItem<IRealFluidItem>(entry);
  if (key == "compressible_liquids") return new CFluidSlotItem<ICompressibleLiquidItem>(entry);
  if (key == "fan_curves") return new CFanCurveItem(entry);
  if (key == "peltier_modules") return new CPeltierModuleItem(entry);
  if (key == "radiative_surfaces") return new CRadiativeSurfaceItem(entry);
  if (key == "porous_media") return new CPorousMediumItem(entry);
  return new CResistanceMaterialItem(entry);
}

// --- the liquids a scripted editor adds (particle materials) ---
std::mutex g_addedLock;
// The caller must hold g_addedLock for as long as it uses the returned reference or an element of
// it, since AddLiquid may overwrite an element or move them all when the array grows.
json& AddedLiquids() {
  static json added = json::array();
  return added;
}

IUnknown* FindAddedLiquid(const std::wstring& id) {
  // Matches identifiers and not names, unlike GetItem's search of the library. The lock is held
  // until the item has copied its entry, so the object can be used afterwards without it.
  std::lock_guard<std::mutex> hold(g_addedLock);
  for (const json& s : AddedLiquids())
    if (Upper(qv::from_utf8(s.at("id").get<std::string>())) == Upper(id))
      return static_cast<ILiquidItem*>(new CLiquidItem(s));
  return nullptr;
}

// One collection of the library; `key` names its list ("" for a kind the
// library has no substances of). Elements are found by identifier or by
// name, case ignored.
class CCollection final : public ComObject<ISubstanceCollection> {
 public:
  // The key must be empty or the name of a list in kLibrary, because Library().at throws for
  // others once an element is asked for.
  explicit CCollection(std::string key) : m_key(std::move(key)) {}
  // No match is not an error: S_OK comes back with a null item, so the caller must test the
  // pointer. The first match in library order wins, and an identifier has to have the library's
  // own punctuation, as dashes and braces are compared like letters.
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_key.empty()) return S_OK;
    for (const json& s : Library().at(m_key)) {
      if (Upper(qv::from_utf8(s.at("id").get<std::string>())) != Upper(id) &&
          Upper(qv::from_utf8(s.at("name").get<std::string>())) != Upper(id))
        continue;
      *item = MakeItem(m_key, s);
      break;
    }
    // The library is searched first, so an added liquid whose identifier equals that of a built-in
    // one, or its name, is not reached.
    if (*item == nullptr && m_key == "liquids") *item = FindAddedLiquid(id);
    return S_OK;
  }
  // Counts library entries alone, so added liquids are not listed. An index past the end gives
  // S_OK with a null item, which lets a caller walk from 0 until null comes back.
  HRESULT GetItemAt(int32_t index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_key.empty() || index < 0) return S_OK;
    const json& list = Library().at(m_key);
    if (static_cast<size_t>(index) < list.size()) *item = MakeItem(m_key, list[static_cast<size_t>(index)]);
    return S_OK;
  }

 private:
  std::string m_key;
};

// Holds no data of its own, so each getter makes a new collection that knows just its list name.
// GetTablePairs passes "", and such a collection gives a null item for each request.
class CSubstanceDB final : public ComObject<ISubstanceDB, IEngineeringDB> {
 public:
  HRESULT GetFanCurves(ISubstanceCollection** c) override { return Give(c, "fan_curves"); }
  HRESULT GetPorousMedia(ISubstanceCollection** c) override { return Give(c, "porous_media"); }
  HRESULT GetRadiativeSurfaces(ISubstanceCollection** c) override { return Give(c, "radiative_surfaces"); }
  HRESULT GetResistanceMaterials(ISubstanceCollection** c) override { return Give(c, "resistance_materials"); }
  HRESULT GetPeltierModules(ISubstanceCollection** c) override { return Give(c, "peltier_modules"); }
  HRESULT GetTablePairs(ISubstanceCollection** c) override { return Give(c, ""); }
  HRESULT GetGases(ISubstanceCollection** c) override { return Give(c, "gases"); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return Give(c, "liquids"); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c, "solids"); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return Give(c, "non_newtonian_liquids"); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return Give(c, "real_fluids"); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return Give(c, "compressible_liquids"); }

 private:
  static HRESULT Give(ISubstanceCollection** c, const char* key) {
    if (!c) return E_POINTER;
    *c = new CCollection(key);
    return S_OK;
  }
};

// The order is the search order of FindFluid and the output order of FluidNames: a name present in
// two lists would count as the earlier kind.
constexpr std::pair<const char*, int32_t> kFluidLists[] = {{"gases", kFluidKindGas},
                                                           {"liquids", kFluidKindLiquid},
                                                           {"non_newtonian_liquids", kFluidKindNonNewtonian},
                                                           {"real_fluids", kFluidKindRealFluid},
                                                           {"compressible_liquids", kFluidKindCompressibleLiquid}};

// Compares names exactly, so "water" does not find "Water", unlike the collections, which ignore
// case. `kind` is written on a match and otherwise left alone, so callers preset it to
// kFluidKindUnknown. Liquids from AddLiquid are not searched.
const json* FindFluid(const std::string& name, int32_t* kind) {
  for (const auto& [key, fluidKind] : kFluidLists) {
    for (const json& s : Library().at(key)) {
      if (s.at("name").get<std::string>() != name) continue;
      *kind = fluidKind;
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

int32_t FluidKindOf(const std::string& name) {
  int32_t kind = kFluidKindUnknown;
  FindFluid(name, &kind);
  return kind;
}

// An unknown name gives an empty text. The identifier is returned as the library spells it, the
// form GetItem can look up.
std::wstring FluidIdOf(const std::string& name) {
  int32_t kind = kFluidKindUnknown;
  const json* s = FindFluid(name, &kind);
  return s != nullptr ? qv::from_utf8(s->at("id").get<std::string>()) : std::wstring();
}

std::wstring SolidIdOf(const std::string& name) {
  for (const json& s : Library().at("solids"))
    if (s.at("name").get<std::string>() == name) return qv::from_utf8(s.at("id").get<std::string>());
  return std::wstring();
}

std::vector<std::string> FluidNames() {
  std::vector<std::string> names;
  for (const auto& list : kFluidLists)
    for (const json& s : Library().at(list.first)) names.push_back(s.at("name").get<std::string>());
  return names;
}

std::vector<std::string> SolidNames() {
  std::vector<std::string> names;
  for (const json& s : Library().at("solids")) names.push_back(s.at("name").get<std::string>());
  return names;
}

// Only the gases' and liquids' tables are of the temperature; the fluids
// read by database slot keep other arguments in some of theirs.
bool FluidTableTemperatures(const std::string& name, double* lowest, double* highest) {
  int32_t kind = kFluidKindUnknown;
  const json* s = FindFluid(name, &kind);
  // On false the outputs are left as they were, here and also for a fluid without tables such as
  // "Nitrogen".
  if (s == nullptr || (kind != kFluidKindGas && kind != kFluidKindLiquid)) return false;
  bool any = false;
  for (const auto& [property, rows] : s->at("tables").items()) {
    if (rows.empty()) continue;
    // Just the first and last rows are read, so the rows must be in rising order of temperature.
    // The result spans the tables together: one of 250 to 400 beside one of 300 to 500 would give
    // 250 to 500, though neither covers that whole range.
    const double first = rows.front().at(0).get<double>(), last = rows.back().at(0).get<double>();
    *lowest = any ? std::min(*lowest, first) : first;
    *highest = any ? std::max(*highest, last) : last;
    any = true;
  }
  return any;
}

std::wstring AddLiquid(const SAddedLiquid& liquid) {
  json tables = json::object();
  if (!liquid.densityTable.empty()) tables["density"] = liquid.densityTable;
  if (!liquid.specificHeatTable.empty()) tables["specific_heat"] = liquid.specificHeatTable;
  // Prandtl number and viscosity are written as 0.0 because the liquid getters throw on a missing
  // key; "exact" makes TableText write all digits.
  const json entry = {{"id", qv::to_utf8(liquid.id)}, {"name", liquid.name},   {"prandtl", 0.0},
                      {"viscosity", 0.0},             {"density", liquid.density}, {"specific_heat", liquid.specificHeat},
                      {"tables", tables},            {"exact", true}};
  std::lock_guard<std::mutex> hold(g_addedLock);
  json& added = AddedLiquids();
  // The same identifier, compared as exact text, replaces the entry in place, so adding a liquid
  // twice does not make two. Items already handed out keep the old figures.
  for (json& s : added)
    if (s.at("id") == entry.at("id")) {
      s = entry;
      return liquid.id;
    }
  added.push_back(entry);
  return liquid.id;
}

ISubstanceDB* CreateSubstanceDB() { return new CSubstanceDB(); }

}  // namespace qvhost
