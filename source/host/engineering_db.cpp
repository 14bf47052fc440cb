/*
 * Serves a small built-in library of fluids through COM-style interfaces and answers lookups by
 * name from the same data. The library is JSON text, parsed on first use and only read after that.
 * A client takes a collection from the database object, asks it for an item by identifier, and
 * reads constants and property tables from that item. FindFluid is the other way in: it goes from
 * a name to the kind or the identifier, and that identifier is one GetItem can match.
 */
#include "host/engineering_db.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "host/com_object.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

using json = nlohmann::json;

// The library: per substance its identifier, name, kind and properties; a
// property is a constant and an optional table of [temperature K, value].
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
   "prandtl": 15.8, "specific_heat": 2440.0, "viscosity": 1.2e-3, "density": 789.0, "tables": {}}
 ]
})";

// The static is parsed once, on the first call, and lives until the program ends, so references
// and pointers into it stay valid. Malformed text would make that first call throw.
const json& Library() {
  static const json library = json::parse(kLibrary);
  return library;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

// The table as the database hands it out: "T\value\..." with decimal commas.
std::wstring TableText(const json& substance, const char* property) {
  const json& tables = substance.at("tables");
  // A property without a table gives empty text. The "tables" object itself must exist in each
  // entry, even if empty, since at() throws on a missing key.
  if (!tables.contains(property)) return std::wstring();
  std::string text;
  for (const json& point : tables.at(property)) {
    for (int i = 0; i < 2; ++i) {
      char number[64];
      // Ten significant digits, in exponent form for small values: the point [200, 1.33e-5]
      // becomes "200\1,33e-05\", and [273.15, 999.8] becomes "273,15\999,8\".
      std::snprintf(number, sizeof number, "%.10g", point.at(i).get<double>());
      for (char* c = number; *c != '\0'; ++c)
        if (*c == '.') *c = ',';
      text += number;
      // The separator follows each number, the last one included, so a table of four points ends
      // up with eight backslashes.
      text += '\\';
    }
  }
  return qv::from_utf8(text);
}

// Defines a getter for a constant. The key must be present in each library entry of the kind that
// uses the getter, because at() throws rather than returning an error code.
#define QV_ITEM_VALUE(method, key)                   \
  HRESULT method(double* value) override {           \
    if (!value) return E_POINTER;                    \
    *value = m_data.at(key).get<double>();           \
    return S_OK;                                     \
  }
// Defines a getter for a table. A missing table is not an error here: the call succeeds with empty
// text, and the constant remains as the value to use.
#define QV_ITEM_TABLE(method, key)                   \
  HRESULT method(std::wstring* text) override {      \
    if (!text) return E_POINTER;                     \
    *text = TableText(m_data, key);                  \
    return S_OK;                                     \
  }
// The getters that gases and liquids share. The class that expands this must have a json member
// named m_data.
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
  // Copies the entry, so the item does not depend on the collection that made it.
  explicit CGasItem(const json& data) : m_data(data) {}
  QV_FLUID_ITEM_COMMON
  QV_ITEM_VALUE(GetAdiabaticIndex, "adiabatic_index")
  QV_ITEM_VALUE(GetMolarMass, "molar_mass")

 private:
  json m_data;
};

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

// One collection of the library; `key` names its list ("" for a kind the
// library has no substances of).
class CCollection final : public ComObject<ISubstanceCollection> {
 public:
  // The key must be "gases", "liquids" or empty; another one would make GetItem throw when it
  // looks up the list.
  explicit CCollection(std::string key) : m_key(std::move(key)) {}
  // An identifier that is not found still returns S_OK, with a null item, so callers have to test
  // the pointer and not just the result.
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_key.empty()) return S_OK;
    for (const json& s : Library().at(m_key)) {
      // Both sides are put in upper case, so the case of the hexadecimal digits does not matter.
      // The rest must match exactly, and the library writes its identifiers without braces.
      if (Upper(qv::from_utf8(s.at("id").get<std::string>())) != Upper(id)) continue;
      // The list decides the class of the item. Its initial reference goes straight to the caller,
      // hence no AddRef.
      if (m_key == "gases") {
        *item = static_cast<IGasItem*>(new CGasItem(s));
      } else {
        *item = static_cast<ILiquidItem*>(new CLiquidItem(s));
      }
      break;
    }
    return S_OK;
  }

 private:
  std::string m_key;
};

class CSubstanceDB final : public ComObject<ISubstanceDB> {
 public:
  HRESULT GetGases(ISubstanceCollection** c) override { return Give(c, "gases"); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return Give(c, "liquids"); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c, ""); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return Give(c, ""); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return Give(c, ""); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return Give(c, ""); }

 private:
  // Makes a new collection on each call and passes its one reference to the caller. An empty key
  // gives a valid collection that finds nothing, not an error.
  static HRESULT Give(ISubstanceCollection** c, const char* key) {
    if (!c) return E_POINTER;
    *c = new CCollection(key);
    return S_OK;
  }
};

// Matches the name exactly, case included, and searches gases before liquids. When nothing
// matches, kind is left untouched, so callers set it to kFluidKindUnknown beforehand. The returned
// pointer refers to the shared library and must not be freed.
const json* FindFluid(const std::string& name, int32_t* kind) {
  for (const auto& [key, fluidKind] : {std::pair{"gases", kFluidKindGas}, std::pair{"liquids", kFluidKindLiquid}}) {
    for (const json& s : Library().at(key)) {
      if (s.at("name").get<std::string>() != name) continue;
      *kind = fluidKind;
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

// "Water" gives 100, while "water" gives -1.
int32_t FluidKindOf(const std::string& name) {
  int32_t kind = kFluidKindUnknown;
  FindFluid(name, &kind);
  return kind;
}

std::wstring FluidIdOf(const std::string& name) {
  int32_t kind = kFluidKindUnknown;
  const json* s = FindFluid(name, &kind);
  return s != nullptr ? qv::from_utf8(s->at("id").get<std::string>()) : std::wstring();
}

ISubstanceDB* CreateSubstanceDB() { return new CSubstanceDB(); }

}  // namespace qvhost
