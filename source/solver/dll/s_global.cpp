/*
 * Holds the run-wide state of the solver library, tracks its interface pointers so that they can
 * be let go together, and copies the project's substances from the engineering database into the
 * solver's tables. A start registers the global pointers, resets the state and frees the old
 * tables before new ones are read. Both table readers pass through read_table, which picks the
 * project and turns an exception into a 0. For a fluid, the interface the found item answers to
 * decides its kind, and that kind's reader passes constants and table texts down to read_property,
 * which allocates the arrays.
 */
#include "solver/dll/s_global.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <utility>
#include <vector>

#include "common/mesh/3d_sw_mgeo.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IRayService.h"
#include "hostapi/ISubstanceDB.h"
#include "common/runtime/m_alloc.h"
#include "platform/com/comobj.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_util.h"
#include "platform/win/clock.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_dt.h"
#include "solver/dll/sw_form.h"

// Set by query_project on the host's thread. It owns the reference that QueryInterface took, which
// finish_slv_run or ReleaseAllComPointers gives back.
IQVProject* g_pProject = nullptr;
// A second reference to the same project, taken in start_run just before the worker starts. The
// stand-alone start leaves it alone, which is why users of it fall back to g_pProject when it is
// null.
IQVProject* g_pThreadProject = nullptr;
IRayService* g_pGeometryService = nullptr;
IGeometryDB* g_pGeometryDb = nullptr;
// When set, start_run carries on even if the terminal cannot connect to the project.
bool DetachedRun = false;
std::wstring g_DocumentPath;
std::wstring g_LibPath;

// Counts resets, so a start that is refused after reset_slv_globals has run is counted too.
int32_t RunCount = 0;
int32_t StartCPUTime = 0;
int32_t IntermediateResults = 0;
int32_t ProjectInitialState = 1;
// reset_slv_globals writes these same defaults again before a run; a default changed here must be
// changed there as well.
int32_t EquationCount = 8, US_DIM = 0, ParamIT = 6, ParamNT = 2, ParamNC = 1, ParamNZ = 1, ParamNBP = 0;

namespace {

const char kModule[] = "source/SOLVER/slv-dll/s_global";

// The address is that of the pointer variable, not of the interface it holds. A variable can
// therefore be registered while still null, and the release function sees whatever it holds at
// release time.
struct SRegisteredPointer {
  void* address;
  void (*release)(void*);
};

// A function-local static is built on first use, so registering works even during the static
// initialization of another source file.
std::vector<SRegisteredPointer>& registry() {
  static std::vector<SRegisteredPointer> pointers;
  return pointers;
}

}  // namespace

namespace slv_detail {

// An address already in the registry keeps its first entry. register_run_pointers depends on this,
// since it runs at library load and again at each guarded start; a double entry would release one
// variable twice.
void register_pointer(void* address, void (*release)(void*)) {
  auto& pointers = registry();
  const auto same = [address](const SRegisteredPointer& p) { return p.address == address; };
  if (std::none_of(pointers.begin(), pointers.end(), same)) pointers.push_back({address, release});
}

// Takes the address off the registry without calling its release function; an unknown address
// changes nothing.
void release_pointer(void* address) {
  auto& pointers = registry();
  std::erase_if(pointers, [address](const SRegisteredPointer& p) { return p.address == address; });
}

}  // namespace slv_detail

void ReleaseAllComPointers() {
  std::vector<SRegisteredPointer> pointers;
  // The registry is emptied before the first release call, so a release function that calls
  // release_pointer cannot disturb the vector being walked. Afterwards nothing is registered, and
  // register_run_pointers has to run again before the next run, as guarded_start does.
  pointers.swap(registry());
  for (const SRegisteredPointer& p : pointers) p.release(p.address);
}

void DropComPointersOnRequest() {
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  if (project == nullptr) return;
  int16_t drop = 0;
  project->GetDropInterfacesRequest(&drop);
  // The project asked here is itself among the registered interfaces, so the local pointer must
  // not be used after this call.
  if (drop != 0) ReleaseAllComPointers();
}

// Needs g_pProject set, because one switch is read from the project, and has to come before the
// intake, which fills in the state of the new run. Both start paths keep this order.
int reset_slv_globals() {
  ++RunCount;
  std::fill(std::begin(a_arr), std::end(a_arr), 0.0);
  std::fill(std::begin(I_arr), std::end(I_arr), 0);
  ProjectInitialState = 1;
  CurrentIteration = 0;
  reset_pullbacks();  // a run in the same process may start at the iteration the last one ended on
  // A run that failed before its ending named the dump file; the next run
  // must store its results under its own name again.
  fld_output_name.clear();
  // A stop left over from an earlier run must not carry into this one.
  SolverStopState = kSolverRunning;
  EquationCount = 8;
  US_DIM = 0;
  ParamIT = 6;
  ParamNT = 2;
  ParamNC = 1;
  ParamNZ = 1;
  ParamNBP = 0;
  const int64_t cpu = qv::clock_ms();
  if (cpu < 0) slv_printf("ERROR:%s(%d) :failed to obtain CPU time\n", kModule, __LINE__);
  // Milliseconds become whole seconds: 12345 gives 12. A failed clock reading, which is negative,
  // gives 0 and does not stop the run.
  StartCPUTime = cpu < 0 ? 0 : static_cast<int32_t>(cpu / 1000);
  // A run that ended early left its substance tables behind.
  free_fluid_substances();
  free_solid_substances();
  int16_t intermediate = 0;
  // The preset 0 stands when there is no project, so IntermediateResults is then off.
  if (g_pProject != nullptr) g_pProject->GetThinWallsPermission(&intermediate);
  IntermediateResults = intermediate != 0 ? 1 : 0;
  return 1;
}

namespace {

const wchar_t kHumidAirId[] = L"ce7c47c8-0cbe-4db6-9dd4-6d163bb069a2";
// Replaces the listed id of record 0 when the leading switch is on; the database is then searched
// with this id.
const wchar_t kLeadingRecordId[] = L"1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40";
// Written without hyphens. same_id compares character by character, so a hyphenated spelling of
// the same id would not match.
const wchar_t kWaterLiquidId[] = L"6D4EB34F944911D4B47100A024552746";

bool same_id(const std::wstring& a, const std::wstring& b) {
  // The lengths are compared first because std::equal with three iterators reads as many
  // characters of b as a has. Case is ignored, so "ce7c" equals "CE7C".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return towupper(x) == towupper(y);
         });
}

// The project's list with the humid-air substance put in front as the two
// switches ask.
std::vector<std::wstring> substance_list(IQVProject* project) {
  std::vector<std::wstring> list;
  project->GetSubstanceIds(&list);
  // An empty list stays empty whatever the switches say, and fill_fluid_table then answers 0.
  if (list.empty()) return list;
  int32_t leading = 0;
  int16_t ensure = 0;
  project->GetLeadingSubstanceSwitch(&leading);
  project->GetEnsureSubstanceSwitch(&ensure);
  const bool present =
      std::any_of(list.begin(), list.end(), [](const std::wstring& id) { return same_id(id, kHumidAirId); });
  if (ensure != 0 && !present) list.insert(list.begin(), kHumidAirId);
  // Inserted even when the id is already there. With both switches on, a list {A} becomes {humid
  // air, humid air, A}: fill_fluid_table gives the first entry the leading id, and the second
  // remains humid air itself. With the leading switch alone it becomes {humid air, A}.
  if (leading != 0) list.insert(list.begin(), kHumidAirId);
  return list;
}

// A property: its constant, and its table unless the text holds none.
bool read_property(double constant, const std::wstring& text, double* c, int32_t* n, double** t, double** v,
                   int32_t tTag, int32_t vTag) {
  *c = constant;
  *n = 0;
  std::vector<double> temperatures, values;
  const int32_t points = ParseTableText(text, &temperatures, &values);
  // No points is a success: the record keeps its constant with a count of 0, and the array
  // pointers are not touched.
  if (points <= 0) return true;
  const uint32_t count = static_cast<uint32_t>(points);
  // The count is raised only after both arrays are allocated and filled, so a nonzero count
  // guarantees two arrays of that length. A failed allocation leaves it at 0.
  if (!m_alloc_array_8(count, t, tTag) || !m_alloc_array_8(count, v, vTag)) return false;
  std::copy(temperatures.begin(), temperatures.end(), *t);
  std::copy(values.begin(), values.end(), *v);
  *n = points;
  return true;
}

// One property of a database item: its constant and its table text.
template <class Interface, class Item>
bool read_item_property(Item* item, HRESULT (Interface::*constant)(double*),
                        HRESULT (Interface::*table)(std::wstring*), double* c, int32_t* n, double** t, double** v,
                        int32_t tTag, int32_t vTag) {
  // The getters come as member pointers, so one routine serves the properties of liquids and gases
  // alike. The presets stand if a getter writes nothing.
  double value = 0.0;
  std::wstring text;
  (item->*constant)(&value);
  (item->*table)(&text);
  return read_property(value, text, c, n, t, v, tTag, vTag);
}

bool read_common(IFluidItem* item, FLUID_SUBST* r) {
  item->GetName(r->name);
  // The chain stops at the first property that fails; those read before it stay in the record.
  return read_item_property(item, &IFluidItem::GetPrandtl, &IFluidItem::GetPrandtlTable, &r->pr0, &r->n_pr,
                            &r->t_arr_pr, &r->pr_arr, mem__w_input2__FSubst_t_arr_pr, mem__w_input2__FSubst_pr_arr) &&
         read_item_property(item, &IFluidItem::GetViscosity, &IFluidItem::GetViscosityTable, &r->mju0, &r->n_mju,
                            &r->t_arr_mju, &r->mju_arr, mem__w_input2__FSubst_t_arr_mju,
                            mem__w_input2__FSubst_mju_arr) &&
         read_item_property(item, &IFluidItem::GetSpecificHeat, &IFluidItem::GetSpecificHeatTable, &r->c0, &r->n_c,
                            &r->t_arr_c, &r->c_arr, mem__w_input2__FSubst_t_arr_c, mem__w_input2__FSubst_c_arr);
}

bool read_liquid(ILiquidItem* item, FLUID_SUBST* r) {
  r->kind = 100;
  return read_common(item, r) &&
         read_item_property(item, &ILiquidItem::GetDensity, &ILiquidItem::GetDensityTable, &r->rho0, &r->n_rho,
                            &r->t_arr_rho, &r->rho_arr, mem__w_input2__FSubst_t_arr_rho, mem__w_input2__FSubst_rho_arr);
}

// A gas gets its adiabatic index and molar mass here where a liquid gets a density property.
bool read_gas(IGasItem* item, FLUID_SUBST* r) {
  r->kind = 0;
  item->GetAdiabaticIndex(&r->gamma);
  item->GetMolarMass(&r->M);
  return read_common(item, r);
}

// ---- kinds 400, 500 and 600: properties by database slot ----

// A property of a slot item: the constant of one slot, the table text of
// another.
bool read_slot_property(IFluidSlotItem* item, int32_t constantSlot, int32_t textSlot, double* c, int32_t* n,
                        double** t, double** v, int32_t tTag, int32_t vTag) {
  double value = 0.0;
  std::wstring text;
  // Both values are fetched before the record is touched, so a failed call leaves the property as
  // it was.
  if (FAILED(item->GetConstant(constantSlot, &value)) || FAILED(item->GetTableText(textSlot, &text))) return false;
  return read_property(value, text, c, n, t, v, tTag, vTag);
}

bool read_slot_table(IFluidSlotItem* item, int32_t constantSlot, int32_t textSlot, SSubstTable* table, int32_t tTag,
                     int32_t vTag) {
  return read_slot_property(item, constantSlot, textSlot, &table->c, &table->n, &table->x, &table->y, tTag, vTag);
}

// The (constant, text) slots of the properties every fluid has; 0 where a
// kind has none.
struct SFluidSlots {
  int32_t prandtl[2], viscosity[2], specificHeat[2], density[2];
};

bool read_fluid_slots(IFluidSlotItem* item, const SFluidSlots& slots, FLUID_SUBST* r) {
  if (FAILED(item->GetName(r->name))) return false;
  const auto property = [item](const int32_t (&at)[2], double* c, int32_t* n, double** t, double** v, int32_t tTag,
                               int32_t vTag) {
    // A constant slot of 0 counts as success and leaves the record's members unchanged;
    // read_real_fluid uses this for specific heat and density.
    return at[0] == 0 || read_slot_property(item, at[0], at[1], c, n, t, v, tTag, vTag);
  };
  return property(slots.prandtl, &r->pr0, &r->n_pr, &r->t_arr_pr, &r->pr_arr, mem__w_input2__FSubst_t_arr_pr,
                  mem__w_input2__FSubst_pr_arr) &&
         property(slots.viscosity, &r->mju0, &r->n_mju, &r->t_arr_mju, &r->mju_arr, mem__w_input2__FSubst_t_arr_mju,
                  mem__w_input2__FSubst_mju_arr) &&
         property(slots.specificHeat, &r->c0, &r->n_c, &r->t_arr_c, &r->c_arr, mem__w_input2__FSubst_t_arr_c,
                  mem__w_input2__FSubst_c_arr) &&
         property(slots.density, &r->rho0, &r->n_rho, &r->t_arr_rho, &r->rho_arr, mem__w_input2__FSubst_t_arr_rho,
                  mem__w_input2__FSubst_rho_arr);
}

// Kind 400: the viscosity model's five temperature tables go to the
// further tables, its constant to tait_P0 and its three 32-bit values to
// cond3 (members the other kinds use, which a non-Newtonian liquid leaves
// free).
bool read_non_newtonian(INonNewtonianItem* item, FLUID_SUBST* r) {
  r->kind = 400;
  // Viscosity slots 43 and 41 are read twice: here into the common viscosity members, and below as
  // the first of the five model tables.
  if (!read_fluid_slots(item, {{37, 35}, {43, 41}, {31, 29}, {25, 23}}, r)) return false;
  // The order follows the destinations, not the slot numbers: 67/65 fills real_tab[3] and 61/59
  // fills real_tab5. Sorting the pairs would swap those two tables.
  constexpr int32_t kTables[5][2] = {{43, 41}, {49, 47}, {55, 53}, {67, 65}, {61, 59}};
  SSubstTable* tables[5] = {&r->real_tab[0], &r->real_tab[1], &r->real_tab[2], &r->real_tab[3], &r->real_tab5};
  for (int i = 0; i < 5; ++i)
    if (!read_slot_table(item, kTables[i][0], kTables[i][1], tables[i], mem__w_input2__FSubst_T_Tait_B,
                         mem__w_input2__FSubst_arTait_B))
      return false;
  constexpr int32_t kIntegers[3] = {101, 103, 89};
  for (int i = 0; i < 3; ++i) {
    int32_t value = 0;
    if (FAILED(item->GetInteger(kIntegers[i], &value))) return false;
    // The members are doubles, which hold a 32-bit integer exactly.
    r->cond3[i] = value;
  }
  return SUCCEEDED(item->GetConstant(97, &r->tait_P0));
}

// Kind 600: the Tait form (slot 59), its reference pressure (61) and its
// B, C and N tables.
bool read_compressible_liquid(ICompressibleLiquidItem* item, FLUID_SUBST* r) {
  r->kind = 600;
  // Slot numbers have a meaning only within a kind: 43/41 is the viscosity of kind 400 but the B
  // table here, where viscosity sits at 65/63.
  return read_fluid_slots(item, {{37, 35}, {65, 63}, {31, 29}, {25, 23}}, r) &&
         SUCCEEDED(item->GetInteger(59, &r->tait_form)) && SUCCEEDED(item->GetConstant(61, &r->tait_P0)) &&
         read_slot_table(item, 43, 41, &r->tait_B, mem__w_input2__FSubst_T_Tait_B, mem__w_input2__FSubst_arTait_B) &&
         read_slot_table(item, 49, 47, &r->tait_C, mem__w_input2__FSubst_T_Tait_C, mem__w_input2__FSubst_arTait_C) &&
         read_slot_table(item, 55, 53, &r->tait_N, mem__w_input2__FSubst_T_Tait_N, mem__w_input2__FSubst_arTait_N);
}

// A coefficient list of kind 500: the first number of every pair.
bool read_point_list(IFluidSlotItem* item, int32_t textSlot, SCoefArray* list, int32_t tag) {
  std::wstring text;
  if (FAILED(item->GetTableText(textSlot, &text))) return false;
  std::vector<double> points;
  list->count = 0;
  // A text without points gives an empty list, not a failure. The count is set again only after
  // the copy, so it does not cover an array that was not allocated.
  if (ParsePointList(text, &points) <= 0) return true;
  if (!m_alloc_array_8(static_cast<uint32_t>(points.size()), &list->a, tag)) return false;
  std::copy(points.begin(), points.end(), list->a);
  list->count = static_cast<int32_t>(points.size());
  return true;
}

// Kind 500: fifteen constants (the condensation model's twelve, then the
// critical temperature and the two molar masses), the constant of slot 83
// and the eight coefficient lists of the saturation line. The critical
// temperature and the vapour's molar mass are copied where the property
// functions look for them.
bool read_real_fluid(IRealFluidItem* item, FLUID_SUBST* r) {
  r->kind = 500;
  if (!read_fluid_slots(item, {{79, 77}, {73, 71}, {0, 0}, {0, 0}}, r)) return false;
  double constants[15];
  // The slots are the odd numbers from 23 (i = 0) to 51 (i = 14). Slots 23 to 45 go to cond_model,
  // and 47, 49 and 51 go to crit.
  for (int i = 0; i < 15; ++i)
    if (FAILED(item->GetConstant(23 + 2 * i, &constants[i]))) return false;
  std::copy(constants, constants + 12, r->cond_model);
  std::copy(constants + 12, constants + 15, r->crit);
  if (FAILED(item->GetConstant(83, &r->cond3[0]))) return false;
  // crit[0] came from slot 47 and crit[1] from slot 49; both copies must follow the filling of
  // crit.
  r->cond3[1] = r->crit[0];
  r->M = r->crit[1];
  const std::pair<SCoefArray*, int32_t> lists[8] = {
      {&r->PS1Array, mem__w_input2__FSubst_PS1Array}, {&r->PS2Array, mem__w_input2__FSubst_PS2Array},
      {&r->HI1Array, mem__w_input2__FSubst_HI1Array}, {&r->HI2Array, mem__w_input2__FSubst_HI2Array},
      {&r->K1Array, mem__w_input2__FSubst_K1Array},   {&r->K2Array, mem__w_input2__FSubst_K2Array},
      {&r->CP1Array, mem__w_input2__FSubst_CP1Array}, {&r->L_clust1Array, mem__w_input2__FSubst_L_clust1Array}};
  // The text slots run from 53 to 67 in steps of two, so the order of the array above is the slot
  // order: PS1Array is 53 and L_clust1Array is 67.
  for (int i = 0; i < 8; ++i)
    if (!read_point_list(item, 53 + 2 * i, lists[i].first, lists[i].second)) return false;
  return true;
}

// The collections in the order a substance is looked for in them.
struct SFluidCollections {
  // The order matters when an id is in more than one collection: the first that returns an item
  // wins.
  qv::ComPtr<ISubstanceCollection> list[5];
  explicit SFluidCollections(ISubstanceDB* database) {
    database->GetLiquids(list[0].out());
    database->GetNonNewtonianLiquids(list[1].out());
    database->GetCompressibleLiquids(list[2].out());
    database->GetRealGases(list[3].out());
    database->GetGases(list[4].out());
  }
};

// 1 read, 0 failed, -1 no collection has it.
int read_one_substance(const SFluidCollections& collections, const std::wstring& id, FLUID_SUBST* r) {
  for (const auto& collection : collections.list) {
    qv::ComPtr<IUnknown> item;
    // A collection that is absent or does not know the id is passed over, and the search goes on
    // with the next.
    if (!collection || collection->GetItem(id, item.out()) != S_OK || !item) continue;
    // The kind comes from the item's interface, not from the collection it was found in. Once an
    // item is found, the search ends even if reading it fails.
    if (auto liquid = item.as<ILiquidItem>()) return read_liquid(liquid.get(), r) ? 1 : 0;
    if (auto gas = item.as<IGasItem>()) return read_gas(gas.get(), r) ? 1 : 0;
    if (auto fluid = item.as<INonNewtonianItem>()) return read_non_newtonian(fluid.get(), r) ? 1 : 0;
    if (auto fluid = item.as<ICompressibleLiquidItem>()) return read_compressible_liquid(fluid.get(), r) ? 1 : 0;
    if (auto fluid = item.as<IRealFluidItem>()) return read_real_fluid(fluid.get(), r) ? 1 : 0;
    // The database's fluid collections hold the five kinds above only; an
    // item of none of them is a fault of the database, not of the model.
    slv_printf("ERROR: %s(%d): substance %s of the engineering database is of no fluid kind\n", kModule, __LINE__,
               qv::to_utf8(id).c_str());
    return 0;
  }
  return -1;
}

int fill_fluid_table(ISubstanceDB* database, IQVProject* project) {
  const std::vector<std::wstring> list = substance_list(project);
  if (list.empty()) return 0;
  int32_t leading = 0;
  project->GetLeadingSubstanceSwitch(&leading);
  // The old table goes before the new one is allocated. An empty list has returned by then, so in
  // that case the old table stays.
  free_fluid_substances();
  FSubst = alloc_fluid_substances(static_cast<int32_t>(list.size()));
  if (FSubst == nullptr) return 0;
  // Set before the records are read, so that the count matches the allocated table even when a
  // later step returns 0.
  nFSubst = static_cast<int32_t>(list.size());
  const SFluidCollections collections(database);
  std::wstring waterName;
  for (int32_t i = 0; i < nFSubst; ++i) {
    FLUID_SUBST* r = &FSubst[i];
    int16_t flag = 0;
    // The flag is asked for with the id from the list, while the database search below uses the
    // record's own id. The two differ for record 0 when the leading switch is on.
    project->GetSubstanceFlag(list[i], &flag);
    r->predefined = flag != 0 ? 1 : 0;
    *r->id = (i == 0 && leading != 0) ? kLeadingRecordId : list[i];
    const int read = read_one_substance(collections, *r->id, r);
    if (read < 0) slv_printf("%s(%d) Error cannot find substance\n", kModule, __LINE__);
    // Both outcomes end the filling: -1 for an id that no collection has, 0 for an item that was
    // found but not read.
    if (read != 1) return 0;
    // The name is only noted here, because the water liquid may come anywhere after record 0,
    // which receives the name once the loop is done.
    if (r->kind == 100 && leading != 0 && same_id(*r->id, kWaterLiquidId)) waterName = *r->name;
  }
  if (leading != 0) *FSubst[0].name = waterName;
  // Runs after the reading loop, when the property tables are in place; one failure fails the
  // whole table.
  for (int32_t i = 0; i < nFSubst; ++i)
    if (!subst_fill_enthalpy(&FSubst[i])) return 0;
  return 1;
}

// Fills a substance table from the database for the run's project; an
// error of the database fails the reading.
int read_table(ISubstanceDB* database, int (*fill)(ISubstanceDB*, IQVProject*)) {
  // The worker's own project reference is preferred; the host's serves when there is none.
  IQVProject* project = g_pThreadProject != nullptr ? g_pThreadProject : g_pProject;
  if (database == nullptr || project == nullptr) return 0;
  try {
    return fill(database, project);
  } catch (...) {
    slv_printf("ERROR: %s(%d): the engineering database failed\n", kModule, __LINE__);
    return 0;
  }
}

}  // namespace

// Answers 1 when the table is complete. After a 0, FSubst may hold the former table or a partly
// filled one.
int read_fluid_substances(ISubstanceDB* database) { return read_table(database, fill_fluid_table); }

namespace {

// A solid property: its constant and, when the database's flag is set, its
// table (a text that is no ascending table leaves the constant alone).
bool read_solid_property(ISolidItem* item, int32_t property, double* c, int32_t* n, double** t, double** v,
                         int32_t tTag, int32_t vTag) {
  SEngineeringProperty p;
  item->GetProperty(property, &p);
  // The flag decides, not the text: when it is 0, a table text is not even parsed.
  if (p.isTable == 0) {
    *c = p.constant;
    *n = 0;
    return true;
  }
  return read_property(p.constant, p.table, c, n, t, v, tTag, vTag);
}

bool read_solid(ISolidItem* item, const std::wstring& id, SOLID_SUBST* r) {
  // The table comes from m_calloc, which runs no constructors, so the record holds its name
  // through a pointer to a string made here.
  r->name = new std::wstring;
  item->GetName(r->name);
  GUID guid = GUID_NULL;
  // The 16 bytes are stored only when the text parses as a UUID; otherwise r->id stays as
  // allocated, and the reading goes on.
  if (UuidFromStringW(id.c_str(), &guid) == RPC_S_OK) std::memcpy(r->id, &guid, sizeof r->id);
  item->GetDensity(&r->rho);
  item->GetAnisotropy(&r->anisotropy);
  // Properties 1, 3 and 4 fill the three ltf sets and 2 fills the specific heat. The second and
  // third sets are read whatever the anisotropy value is.
  return read_solid_property(item, 1, &r->ltf0, &r->n_ltf, &r->t_arr_ltf, &r->ltf_arr,
                             mem__w_input2__SSubst_t_arr_ltf, mem__w_input2__SSubst_ltf_arr) &&
         read_solid_property(item, 2, &r->c0, &r->n_spheat, &r->t_arr_spheat, &r->spheat_arr,
                             mem__w_input2__SSubst_t_arr_spheat, mem__w_input2__SSubst_spheat_arr) &&
         read_solid_property(item, 3, &r->ltf0_2, &r->n_ltf2, &r->t_arr_ltf2, &r->ltf_arr2,
                             mem__w_input2__SSubst_t_arr_ltf2, mem__w_input2__SSubst_ltf_arr2) &&
         read_solid_property(item, 4, &r->ltf0_3, &r->n_ltf3, &r->t_arr_ltf3, &r->ltf_arr3,
                             mem__w_input2__SSubst_t_arr_ltf3, mem__w_input2__SSubst_ltf_arr3);
}

// The thermal resistances made of the solid with `key` take its record.
void link_thermal_resistances(const std::wstring& key, int32_t record) {
  if (g_pProjectData == nullptr) return;
  RecordArray<CThermalResistance>& list = g_pProjectData->thermalResistances;
  // The loop does not stop at a match, since several resistances may be made of the same solid.
  for (int32_t r = 0; r < list.count; ++r)
    if (same_id(list[r].solidKey, key)) list[r].solidIndex = record;
}

int fill_solid_table(ISubstanceDB* database, IQVProject* project) {
  qv::ComPtr<ISubstanceCollection> solids;
  if (FAILED(database->GetSolids(solids.out())) || !solids) return 0;
  qv::Variant keyList, idList;
  project->GetSolidKeys(keyList.get());
  project->GetSolidIds(idList.get());
  if (!variant_present(keyList.get()) || !variant_present(idList.get())) return 0;
  const std::vector<std::wstring> keys = variant_texts(keyList.get());
  const std::vector<std::wstring> ids = variant_texts(idList.get());
  // Keys and ids are paired by position, so lists of different length cannot be matched up.
  if (ids.size() != keys.size()) {
    slv_printf("ERROR: %s(%d): %d solid identifiers for %d solids\n", kModule, __LINE__,
               static_cast<int32_t>(ids.size()), static_cast<int32_t>(keys.size()));
    return 0;
  }
  // The capacity the run configuration set, never fewer than the keys.
  const int32_t capacity = std::max(nSSubst, static_cast<int32_t>(keys.size()));
  // Must follow the capacity line, which still needs the old nSSubst; from here on nSSubst counts
  // the records filled. With nSSubst at 5 and three keys, room for 5 records is made.
  free_solid_substances();
  if (capacity > 0) {
    SSubst = static_cast<SOLID_SUBST*>(m_calloc(static_cast<uint32_t>(capacity), sizeof(SOLID_SUBST),
                                                mem__s_global__SSubst));
    if (SSubst == nullptr) return 0;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    qv::ComPtr<IUnknown> element;
    solids->GetItem(keys[i], element.out());
    const auto item = element.as<ISolidItem>();
    // A key without a solid item is skipped and takes no record. With keys A, B, C and B missing,
    // C becomes record 1 but still takes ids[2].
    if (!item) continue;
    // Counted before it is read, so a record whose reading fails halfway is still within the
    // table's count.
    const int32_t record = nSSubst++;
    if (!read_solid(item.get(), ids[i], &SSubst[record])) return 0;
    link_thermal_resistances(keys[i], record);
  }
  // Waits until the loop has ended, when the records have their final places.
  resolve_body_solids();
  return 1;
}

}  // namespace

// Answers 1 even when some keys were skipped, so nSSubst can be smaller than the project's number
// of solids.
int read_solid_substances(ISubstanceDB* database) { return read_table(database, fill_solid_table); }

// Repeated calls are harmless, and the variables may still be null. It has to run again after
// ReleaseAllComPointers, which empties the registry.
void register_run_pointers() {
  RegisterComPointer(&g_pProject);
  RegisterComPointer(&g_pThreadProject);
  RegisterComPointer(&g_pGeometryService);
  RegisterComPointer(&g_pGeometryDb);
}
