// Scripted condition items and a scripted project for the intake tests:
// every slot answers from a table, every parameter that the item offers is
// a constant whose value is its id (or a scripted one), and the project
// answers the slots the condition readers ask.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "hostapi/ISubstanceDB.h"
#include "platform/com/safearray.h"
#include "common/services/c_solver_log.h"
#include "services/fake_host.h"

namespace intaketest {

// A dependency object: a constant, or a table by time when `timeTable`.
class Param : public qv::ComObject<IQVDependency> {
 public:
  // The kind is merely reported by GetKind. It does not change what GetConstant or GetTable
  // answer, so a test can script any kind code and still know the value.
  Param(int32_t id, int32_t kind, double value) : id_(id), kind_(kind), value_(value) {}
  HRESULT GetUnitKind(int32_t* kind) override { return *kind = 0, S_OK; }
  // Both table points, at 0 and 1, hold the same value, so a reader that interpolates between them
  // gets the number that GetConstant gives.
  HRESULT GetTable(VARIANT* arguments, VARIANT* values) override {
    put(arguments, {0.0, 1.0});
    put(values, {value_, value_});
    return S_OK;
  }
  // A null BSTR counts as an empty string by COM convention, and the caller may free it like any
  // other.
  HRESULT GetFormula(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetReferenceText(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetConstant(double* value) override { return *value = value_, S_OK; }
  HRESULT GetKind(int32_t* kind) override { return *kind = kind_, S_OK; }
  HRESULT GetIdentifier(int32_t* identifier) override { return *identifier = id_, S_OK; }
  HRESULT GetName(BSTR* name) override { return *name = nullptr, S_OK; }

 private:
  // The new array passes to the VARIANT and is freed when the caller clears it. The old content is
  // overwritten without being released, so the VARIANT must come in empty.
  static void put(VARIANT* v, std::vector<double> items) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(items.size()));
    std::memcpy(a->pvData, items.data(), items.size() * sizeof(double));
    V_VT(v) = VT_ARRAY | VT_R8;
    V_ARRAY(v) = a;
  }
  int32_t id_, kind_;
  double value_;
};

// Like the other helpers that fill a VARIANT, this hands the array over to it and expects it to
// hold nothing yet.
inline void put_texts(VARIANT* v, const std::vector<std::wstring>& texts) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    // SafeArrayPutElement stores its own copy of a BSTR, so this one may be freed at the end of
    // each turn.
    qv::Bstr text(texts[i]);
    SafeArrayPutElement(a, &i, text.get());
  }
  V_VT(v) = VT_ARRAY | VT_BSTR;
  V_ARRAY(v) = a;
}

inline void put_doubles(VARIANT* v, const std::vector<double>& items) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(items.size()));
  // An empty vector may have a null data pointer, so the copy is skipped. The result is then an
  // array of no elements, not VT_EMPTY.
  if (!items.empty()) std::memcpy(a->pvData, items.data(), items.size() * sizeof(double));
  V_VT(v) = VT_ARRAY | VT_R8;
  V_ARRAY(v) = a;
}

// One item that answers as every condition kind. Slots not scripted
// answer 0; parameters answer when offered (all of them by default).
class Item : public qv::ComObject<IQVBoundaryConditionItem, IQVFanItem, IQVSourceItem, IQVInitialConditionItem,
                                  IQVZoomConditionItem, IQVPeltierItem, IQVThermalResistanceItem,
                                  IQVRadiationConditionItem, IQVSlot371Item, IQVFluidRegionItem> {
 public:
  // One map serves all the interfaces, so methods that share a slot number share the answer:
  // ints[51] sets both GetSlot51Flag and GetFixedTemperature.
  std::map<int, int32_t> ints;          // by slot
  // Kept apart from `ints`, so a slot can have a text and a number at once: slot 50 is the curve
  // name here and a flag there.
  std::map<int, std::wstring> texts;    // by slot
  std::map<int32_t, int32_t> choices;   // slot 37 by group id
  std::map<int32_t, int32_t> kinds;     // parameter type codes by id (default 0)
  // Without an entry, parameter 300 reads 300.0, so a test can tell from a value which parameter
  // the reader took.
  std::map<int32_t, double> values;     // parameter values by id (default: the id)
  // Wins over `values` and `kinds`: an id listed here yields no parameter even if it has a
  // scripted value.
  std::set<int32_t> missing;            // parameters the item does not offer
  std::vector<std::wstring> axisNames;  // slot 63; empty: VT_EMPTY
  std::vector<std::wstring> qualifiers;  // the qualifiers of parameter 300, in order

  HRESULT GetName(std::wstring* name) override { return *name = text(7), S_OK; }
  HRESULT GetCoordinateSystemName(std::wstring* name) override { return *name = text(12), S_OK; }
  HRESULT GetIndex(int32_t* index) override { return get(16, index); }
  // The one flag that defaults to 1; the other flags read 0 unless scripted.
  HRESULT GetSlot22Flag(int16_t* flag) override { return flag16(22, flag, 1); }
  // A parameter not offered is S_OK with a null pointer, so the reader has to test the pointer,
  // not the result code. Otherwise each call creates a new Param, whose reference belongs to the
  // caller.
  HRESULT GetParameter(int32_t id, const std::wstring& qualifier, IQVDependency** parameter) override {
    // Noted before the check for missing parameters, so a request that gets no parameter is
    // recorded too.
    if (id == 300) qualifiers.push_back(qualifier);
    *parameter = nullptr;
    if (missing.count(id) != 0) return S_OK;
    // find() adds no entry. Indexing the map would insert a 0 and so lose the default value, the
    // id.
    const auto v = values.find(id);
    const auto k = kinds.find(id);
    *parameter = new Param(id, k != kinds.end() ? k->second : 0, v != values.end() ? v->second : id);
    return S_OK;
  }
  HRESULT GetSlot25Flag(int16_t* flag) override { return flag16(25, flag, 0); }
  HRESULT GetAxis(int32_t* axis) override { return get(30, axis); }
  HRESULT GetSlot32Value(int32_t* value) override { return get(32, value); }
  // A group that is not scripted answers -1, which keeps it distinct from a scripted choice of 0.
  HRESULT GetChoice(int32_t id, int32_t* choice) override {
    const auto c = choices.find(id);
    *choice = c != choices.end() ? c->second : -1;
    return S_OK;
  }
  // Boundary conditions.
  HRESULT GetDirectionMode(int32_t* mode) override { return get(42, mode); }
  HRESULT GetSlot50Flag(int16_t* flag) override { return flag16(50, flag, 0); }
  HRESULT GetSlot51Flag(int16_t* flag) override { return flag16(51, flag, 0); }
  HRESULT GetSlot52Flag(int16_t* flag) override { return flag16(52, flag, 0); }
  HRESULT GetSlot53Flag(int16_t* flag) override { return flag16(53, flag, 0); }
  HRESULT GetMovingWall(int32_t* moving) override { return get(55, moving); }
  HRESULT GetWallVelocityMode(int32_t* mode) override { return get(57, mode); }
  HRESULT GetAxisSource(int32_t* source) override { return get(59, source); }
  HRESULT GetAxisNumber(int32_t* axis) override { return get(61, axis); }
  // With no names scripted the VARIANT is left as it came, so the caller must have initialised it
  // to read VT_EMPTY.
  HRESULT GetAxisNames(VARIANT* names) override {
    if (!axisNames.empty()) put_texts(names, axisNames);
    return S_OK;
  }
  HRESULT GetSlot64Flag(int16_t* flag) override { return flag16(64, flag, 0); }
  HRESULT GetSlot65Flag(int16_t* flag) override { return flag16(65, flag, 0); }
  HRESULT GetSlot69Value(int32_t* value) override { return get(69, value); }
  HRESULT GetKind(int32_t* kind) override { return get(74, kind); }
  HRESULT GetSlot79Flag(int16_t* flag) override { return flag16(79, flag, 0); }
  // Fans (slot 42 is the fan type as it is the direction mode).
  HRESULT GetFanType(int32_t* type) override { return get(42, type); }
  HRESULT GetInletMode(int32_t* mode) override { return get(44, mode); }
  HRESULT GetOutletMode(int32_t* mode) override { return get(46, mode); }
  HRESULT GetSlot48Byte(int32_t* value) override { return get(48, value); }
  HRESULT GetSecondCoordinateSystemName(std::wstring* name) override { return *name = text(49), S_OK; }
  HRESULT GetCurveName(std::wstring* name) override { return *name = text(50), S_OK; }
  HRESULT GetFixedTemperature(int16_t* flag) override { return flag16(51, flag, 0); }
  HRESULT GetFixedTurbulence(int16_t* flag) override { return flag16(53, flag, 0); }
  // Sources and zoom conditions.
  HRESULT GetSlot9Value(int32_t* value) override { return get(9, value); }
  HRESULT GetResultsFile(std::wstring* path) override { return *path = text(24), S_OK; }
  // Peltier devices (slot 32 of the device item) and thermal resistances.
  HRESULT GetDeviceName(std::wstring* name) override { return *name = text(32), S_OK; }
  HRESULT GetSolidKey(std::wstring* key) override { return *key = text(34), S_OK; }
  HRESULT GetMaterialName(std::wstring* name) override { return *name = text(36), S_OK; }
  // Reads the same text as GetDeviceName, slot 32, though the two belong to different interfaces.
  HRESULT GetSurfaceTypeName(std::wstring* name) override { return *name = text(32), S_OK; }
  HRESULT GetTablesName(std::wstring* name) override { return *name = text(44), S_OK; }
  HRESULT GetFanCurveName(std::wstring* name) override { return *name = text(42), S_OK; }
  // Fluid regions: lists of slots 48 and 49 (empty: VT_EMPTY).
  std::vector<std::wstring> substanceNames, faceNames;
  // As with the axis names, an empty list does not touch the caller's VARIANT.
  HRESULT GetSubstanceNames(VARIANT* names) override {
    if (!substanceNames.empty()) put_texts(names, substanceNames);
    return S_OK;
  }
  HRESULT GetFaceNames(VARIANT* names) override {
    if (!faceNames.empty()) put_texts(names, faceNames);
    return S_OK;
  }
  // The object passed in is ignored. The answer is ints[50], which GetSlot50Flag returns as well.
  HRESULT GetCavitation(IUnknown*, int16_t* on) override { return flag16(50, on, 0); }
  HRESULT GetExtraSpecies(IUnknown*, int16_t* on) override { return flag16(56, on, 0); }
  HRESULT GetFlowRegime(int32_t* regime) override { return get(52, regime); }

 private:
  // A slot without a text gives an empty string, so a reader sees an unset name rather than an
  // error.
  std::wstring text(int slot) const {
    const auto t = texts.find(slot);
    return t != texts.end() ? t->second : std::wstring();
  }
  HRESULT get(int slot, int32_t* out) const {
    const auto v = ints.find(slot);
    *out = v != ints.end() ? v->second : 0;
    return S_OK;
  }
  // The fallback applies only when the slot has no entry, so a scripted 0 overrides a fallback of
  // 1. The value is cut to 16 bits: 1 and -1 survive, 65536 would read as 0.
  HRESULT flag16(int slot, int16_t* out, int16_t fallback) const {
    const auto v = ints.find(slot);
    *out = static_cast<int16_t>(v != ints.end() ? v->second : fallback);
    return S_OK;
  }
};

// Engineering items: a fan curve, a Peltier module and a resistance
// material, each from a table text per property (empty: a constant).
class EngineeringItem
    : public qv::ComObject<IFanCurveItem, IPeltierModuleItem, IResistanceMaterialItem, IRadiativeSurfaceItem,
                           ITablePairItem> {
 public:
  // This is what GetName reports. EngineeringDB looks items up by its own map key, so the two have
  // to be set separately.
  std::wstring name;
  int16_t kindFlag = 1;
  // The keys are the strings that the getters below pass to Give, such as "first" or "T1". An
  // entry under any other key is never read, and the property stays a constant.
  std::map<std::string, std::wstring> tables;  // by property
  // Shared by all the properties of the item; only tables can differ from one property to another.
  double constant = 0.0;
  HRESULT GetName(std::wstring* out) override { return *out = name, S_OK; }
  HRESULT GetKindFlag(int16_t* flag) override { return *flag = kindFlag, S_OK; }
  HRESULT GetFirstCurve(SEngineeringProperty* p) override { return Give(p, "first"); }
  HRESULT GetSecondCurve(SEngineeringProperty* p) override { return Give(p, "second"); }
  HRESULT GetMaxHeat(SEngineeringProperty* p) override { return Give(p, "A"); }
  HRESULT GetTemperatureDifference(SEngineeringProperty* p) override { return Give(p, "B"); }
  HRESULT GetMaxCurrent(SEngineeringProperty* p) override { return Give(p, "C"); }
  HRESULT GetMaxVoltage(SEngineeringProperty* p) override { return Give(p, "D"); }
  HRESULT GetResistance(SEngineeringProperty* p) override { return Give(p, "R"); }
  HRESULT GetEmissivity(SEngineeringProperty* p) override { return Give(p, "E"); }
  HRESULT GetFirstTable(SEngineeringProperty* p) override { return Give(p, "T1"); }
  HRESULT GetSecondTable(SEngineeringProperty* p) override { return Give(p, "T2"); }
  HRESULT GetSurfaceKind(int32_t* kind) override { return *kind = 4, S_OK; }

 private:
  // The constant and the table text are both filled in, and isTable says which one counts. It
  // follows the presence of the key, so a property scripted with an empty text still reports a
  // table.
  HRESULT Give(SEngineeringProperty* p, const std::string& property) {
    const auto t = tables.find(property);
    p->constant = constant;
    p->table = t != tables.end() ? t->second : std::wstring();
    p->isTable = t != tables.end() ? 1 : 0;
    return S_OK;
  }
};

// A database whose every collection finds the items by name, case ignored.
class EngineeringDB : public qv::ComObject<IEngineeringDB, ISubstanceCollection> {
 public:
  // Gives back the one reference that the map holds on each item. An item that a reader still
  // holds lives on until that reference is released.
  ~EngineeringDB() override {
    for (auto& [name, item] : items) item->Release();
  }
  // The keys must be in upper case, because GetItem converts the name it is asked for: "Fan a" is
  // looked up as "FAN A", and a key in lower case would not be found.
  std::map<std::wstring, EngineeringItem*> items;  // by upper-case name, owned
  // Counts the requests for a collection, not the lookups of items in it. A test can thus check
  // how often a reader went to the database.
  int asked = 0;
  HRESULT GetFanCurves(ISubstanceCollection** c) override { return Collection(c); }
  HRESULT GetPorousMedia(ISubstanceCollection** c) override { return Collection(c); }
  HRESULT GetRadiativeSurfaces(ISubstanceCollection** c) override { return Collection(c); }
  HRESULT GetResistanceMaterials(ISubstanceCollection** c) override { return Collection(c); }
  HRESULT GetPeltierModules(ISubstanceCollection** c) override { return Collection(c); }
  HRESULT GetTablePairs(ISubstanceCollection** c) override { return Collection(c); }
  // An unknown name is S_OK with a null item. All collections share one map, so an item is found
  // through whichever collection is asked, and the caller queries it for the interface it needs.
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    std::wstring key(id);
    // Works on a copy because the name comes in as a constant reference.
    for (wchar_t& ch : key) ch = static_cast<wchar_t>(towupper(ch));
    const auto found = items.find(key);
    *item = found != items.end() ? static_cast<IFanCurveItem*>(found->second) : nullptr;
    // The map keeps its own reference, so the caller gets another one to release.
    if (*item != nullptr) (*item)->AddRef();
    return S_OK;
  }

 private:
  // The database acts as its own collection. The added reference balances the caller's release of
  // the collection; without it that release would use up a reference that belongs to the
  // database's owner.
  HRESULT Collection(ISubstanceCollection** c) {
    ++asked;
    *c = this;
    AddRef();
    return S_OK;
  }
};

// The project's initial conditions: the given parameters as constants,
// every choice as scripted (-1 when not).
class InitialConditions : public qv::ComObject<IQVInitialConditions> {
 public:
  // Parameters are offered only when listed here, the reverse of Item, which offers each one
  // unless it is listed as missing.
  std::map<int32_t, double> values;
  std::map<int32_t, int32_t> choices;
  std::wstring fieldFile;
  HRESULT GetDefaultWallCondition(int32_t* kind) override { return *kind = 0, S_OK; }
  // Answers 0.0 for each id, even one that has an entry in `values`; those are reached through
  // GetParameter.
  HRESULT GetParameterValue(int32_t, double* value) override { return *value = 0.0, S_OK; }
  // The qualifier is ignored, and an id without an entry gives S_OK with a null parameter.
  HRESULT GetParameter(int32_t id, const std::wstring&, IQVDependency** parameter) override {
    const auto v = values.find(id);
    *parameter = v != values.end() ? new Param(id, 0, v->second) : nullptr;
    return S_OK;
  }
  HRESULT GetSlot22Flag(int16_t* flag) override { return *flag = 1, S_OK; }
  HRESULT GetSlot25Flag(int16_t* flag) override { return *flag = 0, S_OK; }
  HRESULT GetAxis(int32_t* axis) override { return *axis = 0, S_OK; }
  HRESULT GetSlot32Value(int32_t* value) override { return *value = 0, S_OK; }
  HRESULT GetChoice(int32_t id, int32_t* choice) override {
    const auto c = choices.find(id);
    *choice = c != choices.end() ? c->second : -1;
    return S_OK;
  }
  HRESULT GetSolidWallCondition(int32_t* kind) override { return *kind = 0, S_OK; }
  HRESULT GetSlot46Flag(int32_t* flag) override { return *flag = 0, S_OK; }
  HRESULT GetCavitation(IUnknown*, int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetExtraSpecies(IUnknown*, int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetInitialFieldFile(std::wstring* path) override { return *path = fieldFile, S_OK; }
};

class Model : public qv::ComObject<IQVModelObject> {
 public:
  // The flag limits the depth: a model made with true has details, and those are made with false
  // and have none, so a reader that follows the chain stops after one step.
  explicit Model(bool details) : details_(details) {}
  HRESULT GetDetails(IQVModelObject** details) override {
    *details = details_ ? new Model(false) : nullptr;
    return S_OK;
  }
  // The model and its details give the same texts, so a test cannot tell from them which of the
  // two was read.
  HRESULT GetFirstText(std::wstring* text) override { return *text = L"first", S_OK; }
  HRESULT GetSecondText(std::wstring* text) override { return *text = L"second", S_OK; }

 private:
  bool details_;
};

// The project slots that the run intake and the condition readers ask:
// a model with its details, initial conditions, and no condition lists.
class Project : public fake::Project {
 public:
  // The monitor goes straight to the base project, which also answers the slots that are not
  // overridden here.
  explicit Project(IUnknown* monitor = nullptr) : fake::Project(monitor) {}
  bool hasModel = true;
  bool hasInitialConditions = true;
  // No reference is taken when it is set, so the object must outlive the project or at least its
  // last use.
  IUnknown* database = nullptr;  // slot 320, borrowed; null: none
  // Not derived from `substances`: a test that scripts fluids sets the count and the list so that
  // they agree.
  int32_t fluidCount = 0;
  std::vector<std::wstring> substances;
  int16_t slot408 = 0;
  int32_t heatConduction = 0;
  std::map<std::wstring, std::vector<double>> systems;  // slot 299
  // The project does not release these objects; the test that adds them keeps them alive and frees
  // them.
  std::map<std::wstring, IUnknown*> named;             // slot 301, borrowed

  HRESULT GetFluidCount(int32_t* count) override { return *count = fluidCount, S_OK; }
  HRESULT GetSubstanceIds(std::vector<std::wstring>* ids) override { return *ids = substances, S_OK; }
  HRESULT GetEnsureSubstanceSwitch(int16_t* on) override { return *on = slot408, S_OK; }
  HRESULT GetHeatTransfer(int32_t* on) override { return *on = heatConduction, S_OK; }
  // An unknown name fails with E_INVALIDARG and leaves the block untouched. This differs from
  // GetNamedItem, which reports success with a null item, so a reader has to handle both forms.
  HRESULT GetCoordinateSystem(const std::wstring& name, VARIANT* block) override {
    const auto s = systems.find(name);
    if (s == systems.end()) return E_INVALIDARG;
    put_doubles(block, s->second);
    return S_OK;
  }
  HRESULT GetNamedItem(const std::wstring& name, IUnknown** item) override {
    const auto n = named.find(name);
    *item = n != named.end() ? n->second : nullptr;
    // The caller releases what it receives, so the borrowed object needs a reference of its own
    // for each answer.
    if (*item != nullptr) (*item)->AddRef();
    return S_OK;
  }
  // Clearing `hasModel` gives a null model with S_OK, the case of a project without a model.
  HRESULT GetModelObject(IQVModelObject** model) override {
    *model = hasModel ? new Model(true) : nullptr;
    return S_OK;
  }
  HRESULT GetModelText(std::wstring* text) override { return *text = L"third", S_OK; }
  // A project without a database answers E_FAIL as well as a null pointer, while the missing model
  // above is still S_OK.
  HRESULT GetEngineeringDatabase(IUnknown** out) override {
    *out = database;
    if (database != nullptr) database->AddRef();
    return database != nullptr ? S_OK : E_FAIL;
  }
  // Each call makes a new object with nothing scripted: its parameters are null, its choices -1
  // and its field file empty. What a caller changes in one object does not show in the next.
  HRESULT GetInitialConditions(IQVInitialConditions** conditions) override {
    *conditions = hasInitialConditions ? new InitialConditions() : nullptr;
    return S_OK;
  }
  HRESULT GetConfigurationName(std::wstring* name) override { return *name = L"Default", S_OK; }
  HRESULT GetRadiation(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetResultResolution(int32_t* level) override { return *level = 0, S_OK; }
  HRESULT GetSolidRefinement(int16_t* on) override { return *on = 0, S_OK; }
  std::wstring transferFile;  // slot 268
  HRESULT GetTransferResultsFile(std::wstring* path) override { return *path = transferFile, S_OK; }
  HRESULT GetEquationGoals(IQVCollection** goals) override { return *goals = nullptr, S_OK; }
  HRESULT GetSubdomainRecords(VARIANT*, VARIANT*, int32_t* count) override { return *count = 0, S_OK; }
// The arguments are not touched, so a VARIANT that the caller initialised stays VT_EMPTY and reads
// as no list. The macro's variadic part takes the differing numbers of VARIANT parameters.
#define QV_EMPTY_LIST(method, ...) \
  HRESULT method(__VA_ARGS__) override { return S_OK; }
  QV_EMPTY_LIST(GetBoundaryConditions, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetSurfaceSources, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetFans, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetSurfaceGoals, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetPlainGoals, VARIANT*)
  QV_EMPTY_LIST(GetInitialConditionItems, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetVolumeSources, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetVolumeGoals, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetPorousMedia, VARIANT*, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetThermalResistances, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetZoomConditions, VARIANT*, VARIANT*)
  QV_EMPTY_LIST(GetSlot371Items, VARIANT*)
  QV_EMPTY_LIST(GetFluidRegions, VARIANT*)
  QV_EMPTY_LIST(GetPeltierDevices, VARIANT*)
#undef QV_EMPTY_LIST
};

// The solver log in a private file for the life of the object.
class RunLog {
 public:
  // The log path is global to the process, so only one RunLog should live at a time: a second one
  // would redirect the log, and the first to go would reset the path for both.
  RunLog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "intakeXXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the writable buffer of `pattern`. The
    // unique folder keeps tests that run in parallel out of each other's logs.
    folder_ = mkdtemp(pattern.data());
    slv_log_set_run_path((folder_ / "run.stdout").wstring());
  }
  ~RunLog() {
    // The path is reset first, so that the log no longer points into the folder when it is
    // deleted.
    slv_log_set_run_path(L"");
    std::filesystem::remove_all(folder_);
  }
  // A copy would remove the folder and reset the path in its destructor while the original still
  // used them.
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  // Reads the file afresh on each call, so it shows what has been written up to now. If nothing
  // has created the file yet, the text is empty.
  std::string Text() const {
    std::ifstream in(folder_ / "run.stdout");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Owned by this object and removed with all it holds, so a test must read the text before the
  // object goes.
  std::filesystem::path folder_;
};

}  // namespace intaketest
