// The frame of the results library (see w_main.h). Every export catches
// everything and answers with its failure result: a library never lets an
// exception reach its client.
#include "viewer/load/w_main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/flowpar/c_refparams.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_goals.h"
#include "common/results/c_depository.h"
#include "common/properties/substance.h"
#include "common/runtime/qvutil_text.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "viewer/load/goalsmanager.h"
#include "viewer/load/visualizationparameters.h"
#include "platform/com/bstr.h"
#include "platform/export.h"
#include "platform/win/environment.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/customparameters.h"
#include "viewer/load/glossa.h"
#include "viewer/load/rt_rpr.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/load/w_input2.h"
#include "viewer/pictures/picture_actions.h"
#include "viewer/pictures/w_tiffg.h"
#include "viewer/paths/heat_flux_table.h"
#include "viewer/paths/ps_solver.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/v_kinetics.h"
#include "platform/win/regular_file.h"

SViewerState ViewerState;
int32_t QvSupportFlag = 0;

namespace {

constexpr const char* kSource = "source/viewer/w_main";
constexpr int32_t kMaxCount = 256;   // clamp of the picture counts
constexpr int kIntegralRows = 8;

// The integrals the library lists, in this order; the row after them is empty.
constexpr const char* kIntegralNames[kIntegralRows + 1] = {"dm/m", "Ispx1", "Ix0", "m0", "m1",
                                                           "Ix1",  "Iy1",   "Iz1", nullptr};

// What the defaults after a load compare with the previous load.
struct SLoadMemory {
  bool defaults_applied = false;
  bool first_load_done = false;
  double planes[3][2] = {};  // first and last plane per axis
  int32_t kind = -1;
};
SLoadMemory LoadMemory;

std::u16string UuidText;           // the buffer of the UUID-text accessors

bool int_index_ok(int32_t i) { return i >= 0 && i < V_INT_COUNT; }
bool flt_index_ok(int32_t i) { return i >= 0 && i < V_FLT_COUNT; }
bool mesh_held() { return FlowFileType >= 1 && BasePlanes[0] && BasePlanes[1] && BasePlanes[2]; }

double first_plane(int axis) { return BasePlanes[axis][0]; }
double last_plane(int axis) { return BasePlanes[axis][nBase[axis]]; }

// 0.001 of the smallest base interval of the axis. The last interval is
// left out, except when it is the only one.
double window_eps(int axis) {
  const int32_t n = nBase[axis];
  const int32_t intervals = n > 1 ? n - 1 : n;
  double smallest = INFINITY;
  for (int32_t i = 0; i < intervals; ++i)
    smallest = std::min(smallest, BasePlanes[axis][i + 1] - BasePlanes[axis][i]);
  return std::isfinite(smallest) ? 0.001 * smallest : 0.0;
}

void derive_window_axis(int axis, double box_min, double box_max, int32_t* low, int32_t* high) {
  const int32_t n = nBase[axis];
  const double* p = BasePlanes[axis];
  const double eps = window_eps(axis);
  *low = n - 1;
  for (int32_t i = 0; i <= n; ++i)
    if (p[i] - eps > box_min) {
      *low = std::max(i - 1, 0);
      break;
    }
  *high = n;
  for (int32_t i = n; i >= 0; --i)
    if (p[i] + eps < box_max) {
      *high = std::min(i + 1, n);
      break;
    }
}

int32_t clamp_count(int32_t count) { return std::min(count, kMaxCount); }

void delete_output(const std::u16string& name) {
  if (!name.empty()) std::remove(qv::to_posix_path(qv::from_utf16(name)).c_str());
}

bool output_exists(const std::u16string& name) {
  if (name.empty()) return false;
  FILE* f = qv::fopen_regular(qv::to_posix_path(qv::from_utf16(name)), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

const char16_t* uuid_text(const uint8_t* bytes) {
  GUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  UuidText = qv::to_utf16(qv::uuid_to_text(guid));
  return UuidText.c_str();
}

}  // namespace

// ---- frame steps ----

void settings_to_viewer_state() {
  SViewerState& s = ViewerState;
  s.action = v_int_arr[0];
  s.picture_kind = v_int_arr[2];
  s.active_count = s.active_count_copy = s.picture_kind == 1 ? v_int_arr[9] : v_int_arr[5];
  s.section_axis = v_int_arr[6];
  s.whole_domain = v_int_arr[7];
  s.centre_section = v_int_arr[8];
  s.options10_11[0] = v_int_arr[10];
  s.options10_11[1] = v_int_arr[11];
  s.second_axis = v_int_arr[12];
  s.second_axis_option = v_int_arr[13];
  for (int i = 0; i < 12; ++i) s.switches[i] = v_int_arr[20 + i];
  s.options62_63[0] = v_int_arr[62];
  s.options62_63[1] = v_int_arr[63];
  s.width = v_int_arr[70];
  s.height = v_int_arr[71];
  for (int i = 0; i < 6; ++i) s.window[i] = v_int_arr[92 + i];
  s.section_position = v_flt_arr[0];
  for (int i = 0; i < 3; ++i) s.picture_values[i] = v_flt_arr[5 + i];
  const int box[6] = {10, 11, 12, 13, 15, 16};
  for (int i = 0; i < 6; ++i) s.view_box[i] = v_flt_arr[box[i]];
}

void derive_view_data() {
  SViewerState& s = ViewerState;
  if (mesh_held()) {
    const int axis = s.section_axis == 0 ? 0 : (s.section_axis == 1 ? 1 : 2);
    if (s.centre_section) s.section_position = (first_plane(axis) + last_plane(axis)) / 2;
    for (int a = 0; a < 3; ++a) {
      if (s.whole_domain) {
        s.window[2 * a] = 0;
        s.window[2 * a + 1] = nBase[a];
      } else {
        derive_window_axis(a, s.view_box[2 * a], s.view_box[2 * a + 1], &s.window[2 * a], &s.window[2 * a + 1]);
      }
      s.window_planes[2 * a] = BasePlanes[a][s.window[2 * a]];
      s.window_planes[2 * a + 1] = BasePlanes[a][s.window[2 * a + 1]];
    }
  }
  if (s.second_axis == s.section_axis) s.second_axis = (s.second_axis + 1) % 3;
  s.results_flag = FlowFileType >= 2 ? 1 : 0;
  s.active_count = clamp_count(s.active_count);
  s.active_count_copy = clamp_count(s.active_count_copy);
}

void viewer_state_to_settings() {
  const SViewerState& s = ViewerState;
  v_int_arr[1] = s.results_flag;
  v_int_arr[s.picture_kind == 1 ? 9 : 5] = s.active_count;
  v_int_arr[7] = s.whole_domain;
  v_int_arr[10] = s.options10_11[0];
  v_int_arr[11] = s.options10_11[1];
  v_int_arr[12] = s.second_axis;
  v_int_arr[13] = s.second_axis_option;
  v_int_arr[64] = FlowFileType;
  v_int_arr[80] = stored_int32(a_arr[a_slot::kIteration]);
  v_int_arr[86] = stored_int32(a_arr[a_slot::kTransientFlag]);
  const SCellStatistics& c = CellStatistics;
  const int32_t stats[5] = {c.NC_Total, c.NC_Part, c.NC_Ingas, c.NC_Inbod, c.NC_Flow};
  for (int i = 0; i < 5; ++i) v_int_arr[81 + i] = stats[i];
  v_int_arr[87] = c.NC_Part;
  v_int_arr[88] = c.NC_Unres;
  v_int_arr[91] = stored_int32(a_arr[a_slot::kAxisymmetric]);
  for (int i = 0; i < 6; ++i) v_int_arr[92 + i] = s.window[i];
  v_flt_arr[0] = s.section_position;
  const int box[6] = {10, 11, 12, 13, 15, 16};
  for (int i = 0; i < 6; ++i) v_flt_arr[box[i]] = s.view_box[i];
}

namespace {

bool load_differs_from_last() {
  if (!LoadMemory.defaults_applied || v_int_arr[100] == 1 || LoadMemory.kind != FlowFileType) return true;
  for (int a = 0; a < 3; ++a)
    if (LoadMemory.planes[a][0] != first_plane(a) || LoadMemory.planes[a][1] != last_plane(a)) return true;
  return false;
}

void write_int_defaults() {
  const bool mesh_only = FlowFileType == 1;
  static constexpr int32_t kDefaults[][2] = {
      {0, 0},  {1, 1},  {2, 0},   {3, 0},  {5, 254}, {6, 2},   {7, 1},   {8, 1},  {9, 101}, {10, 0},
      {11, 0}, {12, 0}, {13, -1}, {61, 1}, {63, 1},  {75, 0},  {76, 1},  {77, 0}, {109, 1}, {112, 1},
      {113, 1}, {115, -1}, {117, 2}, {118, 0}};
  for (const auto& d : kDefaults) v_int_arr[d[0]] = d[1];
  for (int i = 20; i <= 31; ++i) v_int_arr[i] = 1;
  if (!mesh_only) v_int_arr[60] = 100;
  v_int_arr[62] = mesh_only ? 1 : 0;
  v_int_arr[64] = FlowFileType;
  const int32_t window[6] = {0, nBase[0], 0, nBase[1], 0, nBase[2]};
  for (int i = 0; i < 6; ++i) v_int_arr[92 + i] = window[i];
  if (!LoadMemory.first_load_done) {
    v_int_arr[70] = 1000;
    v_int_arr[71] = 1000;
  }
}

void write_flt_defaults() {
  static constexpr double kDefaults[][2] = {{5, 30.0}, {6, 30.0}, {7, 30.0}, {17, 0.8}, {18, 0.2},
                                            {19, 1.0}, {20, 1.0}, {21, 1.0}, {47, 0.001}};
  v_flt_arr[0] = 0.1;
  for (const auto& d : kDefaults) v_flt_arr[static_cast<int>(d[0])] = d[1];
  for (int i = 30; i <= 46; ++i)
    if (i != 47) v_flt_arr[i] = 0.0;
  const int box[6] = {10, 11, 12, 13, 15, 16};
  for (int a = 0; a < 3; ++a) {
    v_flt_arr[box[2 * a]] = first_plane(a);
    v_flt_arr[box[2 * a + 1]] = last_plane(a);
  }
  if (v_int_arr[8] == 1) v_flt_arr[0] = (first_plane(v_int_arr[6] % 3) + last_plane(v_int_arr[6] % 3)) / 2;
}

}  // namespace

void apply_load_defaults() {
  // Setting 65 is the loaded run's problem type (0 external, 1 internal).
  // The run's integer slot 9 does not carry it here: that slot switches the
  // order of the wall triangles, which the host's faces never need, so the
  // type comes from the run's external-problem flag.
  v_int_arr[65] = stored_int32(a_arr[a_slot::kExternal]) != 0 ? 0 : 1;
  ViewerState.option_word = FlowFileType == 1 ? 130 : 0;
  if (!mesh_held() || !load_differs_from_last()) return;
  write_int_defaults();
  write_flt_defaults();
  LoadMemory.defaults_applied = true;
  LoadMemory.first_load_done = true;
  LoadMemory.kind = FlowFileType;
  for (int a = 0; a < 3; ++a) {
    LoadMemory.planes[a][0] = first_plane(a);
    LoadMemory.planes[a][1] = last_plane(a);
  }
}

void report_not_built(const char* name) {
  slv_printf("ERROR: %s() is not available in this build\n", name);
}

void w_main_reset() {
  LoadMemory = SLoadMemory{};
  ViewerState = SViewerState{};
}

namespace {

// The pictures module draws the line plots and the force table; the other
// picture, value and table actions are not in this build yet: they fail
// and say so.
int32_t run_action(int32_t action) {
  const int32_t drawn = run_picture_action(action);
  if (drawn != PICTURE_ACTION_NOT_HERE) return drawn;
  switch (action) {
    case 10:
      return heat_flux_table_action();
    case 13:
      slv_printf("\nUnsupported\n");
      return 1;
    case 6:
    case 7:
    case 11:
      return 1;
    default:
      if (action > 13) return 1;
      slv_printf("ERROR: %s(%d): action %d of VIEWER_main is not available in this build\n", kSource, __LINE__,
                 action);
      return 0;
  }
}

}  // namespace

// Mode 0 loads the load path, mode 1 refreshes the view data only, a mode
// of 2 and above runs the action of v_int_arr[0].
extern "C" int32_t VIEWER_main(int32_t mode) {
  if (mode == 0) {
    const int32_t read = read_field();
    if (read != FIELD_LOADED) return read;
    compute_mesh_tolerances();
    apply_load_defaults();
    settings_to_viewer_state();
  } else if (mode >= 2) {
    settings_to_viewer_state();
    std::remove(picture_work_path("outp.tif").c_str());
    delete_output(OutputNames[0]);
    delete_output(OutputNames[1]);
  }
  derive_view_data();
  viewer_state_to_settings();
  if (mode < 2) return 1;
  if (FlowFileType < 0) return 0;
  const int32_t done = run_action(ViewerState.action);
  viewer_state_to_settings();
  rt_rpr_mem_test_output(0);
  return done;
}

// ---- module entry ----

namespace {

void to_library_log(const char* text) { slv_printf("%s", text); }

// Process attach of this copy of the library: each private copy runs its
// own, so no copy touches another's state.
struct SModuleEntry {
  SModuleEntry() {
    try {
      QvSupportFlag = qv::get_env(L"QVSUPPORT").has_value() ? 1 : 0;
      // The allocator's reports and the mesh readers' messages go to the
      // library's log like every other line of the library.
      m_alloc_attach_library(to_library_log);
      mesh_set_log_sink(to_library_log);
    } catch (...) {
      std::fprintf(stderr, "Error in DllMain() %s(%d)\n", kSource, __LINE__);
    }
  }
};
SModuleEntry ModuleEntry;

// Set when the library's static objects have been destroyed. A trivial
// flag, valid to the end; the sentinel, constructed before every other
// static object of the library, is destroyed after them all.
bool StaticObjectsGone = false;
struct SStaticObjectsSentinel {
  ~SStaticObjectsSentinel() { StaticObjectsGone = true; }
};
__attribute__((init_priority(101))) SStaticObjectsSentinel StaticObjectsSentinel;

// Process detach. It runs as a destructor function: when the library is
// unloaded the loader calls it before any static object of the library is
// destroyed, so everything it releases is still alive. At the end of a
// process that kept the library loaded it runs after them (the exit
// destroys every library's static objects before the loader's last pass):
// the objects it would release are gone with the process, and touching
// them would free destroyed memory, so it does nothing then.
__attribute__((destructor)) void module_detach() {
  if (StaticObjectsGone) return;
  try {
    stop_animation();
    if (FieldProject != nullptr) FieldProject->Release();
    FieldProject = nullptr;
    release_field();
    glossa_unload();
    probe_settings_reset();
    KINETICS_free();
    // The studies take their parameters out of the set as they go.
    release_particle_study_manager();
    release_visualization_parameters();
    free_particle_value_list();
    release_goals_manager();
    refparams_set_project(nullptr);
    m_mem_status(kSource, __LINE__);
    m_alloc_destroy_watcher();
    rt_rpr_mem_test_output(1);
    m_alloc_set_error_sink(nullptr);
    m_alloc_set_warning_sink(nullptr);
    mesh_set_log_sink(nullptr);
    release_formula_slots();
    ForgetRegisteredDepositKinds();
  } catch (...) {
    std::fprintf(stderr, "Error in DllMain() %s(%d)\n", kSource, __LINE__);
  }
}

}  // namespace

// ---- exports of the frame ----

// Creates the instance's singletons that do not exist yet; 1 when all exist.
// The reference-parameter collector is module state of the common runtime,
// present from load on.
QV_EXPORT int32_t InitUserDLL3() {
  try {
    // Without the string table the built-in names stay.
    glossa_load();
    const bool set = create_visualization_parameters();
    const bool goals = create_goals_manager();
    const bool studies = create_particle_study_manager();
    return set && goals && studies ? 1 : 0;
  } catch (...) {
    slv_printf("Error in InitUserDLL3() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT void FreeMemory() {
  try {
    stop_animation();
    release_field();
  } catch (...) {
    slv_printf("Error in FreeMemory() %s(%d)\n", "source/viewer/AdvancedField", __LINE__);
  }
}

// 1 when the picture file exists afterwards, 2 when only the text output
// does, 0 when neither; 1 at once for the client modes that write no picture.
QV_EXPORT int32_t MakeImage() {
  try {
    v_int_arr[7] = v_int_arr[8] = 0;
    ViewerState.whole_domain = ViewerState.centre_section = 0;
    VIEWER_main(100);
    if (v_int_arr[100] == 3 || v_int_arr[100] == 4) return 1;
    if (output_exists(OutputNames[0])) return 1;
    return output_exists(OutputNames[1]) ? 2 : 0;
  } catch (...) {
    slv_printf("Error in MakeImage() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

// Indexes outside the arrays read as 0 and store nothing.
QV_EXPORT int32_t get_v_int_arr(int32_t i) { return int_index_ok(i) ? v_int_arr[i] : 0; }
QV_EXPORT int32_t set_v_int_arr(int32_t i, int32_t value) {
  if (!int_index_ok(i)) return 0;
  return v_int_arr[i] = value;
}
QV_EXPORT double get_v_flt_arr(int32_t i) { return flt_index_ok(i) ? v_flt_arr[i] : 0.0; }
QV_EXPORT double set_v_flt_arr(int32_t i, double value) {
  if (!flt_index_ok(i)) return 0.0;
  return v_flt_arr[i] = value;
}
QV_EXPORT int32_t get_v_flt_arr_2(double* out) {
  if (out == nullptr) return 0;
  std::memcpy(out, v_flt_arr, sizeof v_flt_arr);
  return 1;
}

// The caller keeps its string: it is copied, never freed here.
QV_EXPORT int32_t set_output_bmp_path(BSTR path) {
  if (path == nullptr) return 0;
  try {
    OutputBmpPath.assign(path, SysStringLen(path));
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT const char16_t* set_FILE_Name(int32_t i, const char16_t* text) {
  if (i < 0 || i >= OUTPUT_NAME_COUNT || text == nullptr) return nullptr;
  try {
    OutputNames[i] = text;
    return OutputNames[i].c_str();
  } catch (...) {
    return nullptr;
  }
}

QV_EXPORT int32_t set_QVSUPPORT(int32_t flag) {
  QvSupportFlag = flag;
  rt_rpr_read_config();
  return flag;
}

QV_EXPORT int32_t get_INTEGRALS_NAME(char* buffer, int32_t i) {
  if (buffer == nullptr) return 0;
  const char* name = i >= 0 && i < kIntegralRows ? kIntegralNames[i] : nullptr;
  if (name == nullptr) {
    buffer[0] = 0;
    return 0;
  }
  std::strcpy(buffer, name);
  return static_cast<int32_t>(std::strlen(name));
}

QV_EXPORT int32_t get_MESH_DIM(int32_t* nx, int32_t* ny, int32_t* nz) {
  if (nx == nullptr || ny == nullptr || nz == nullptr) return 0;
  *nx = nBase[0];
  *ny = nBase[1];
  *nz = nBase[2];
  return 1;
}

QV_EXPORT int32_t get_BASE_MESH(double* x, double* y, double* z) {
  double* out[3] = {x, y, z};
  if (!mesh_held() || !x || !y || !z) return 0;
  for (int a = 0; a < 3; ++a) std::memcpy(out[a], BasePlanes[a], sizeof(double) * (nBase[a] + 1));
  return 1;
}

QV_EXPORT int32_t get_FlowFileType() { return FlowFileType; }

namespace {

// A table of the loaded file with its row count, or null with a count of 0.
template <class Row>
Row* held_table(Row* table, int32_t rows, int32_t* count) {
  const bool held = FlowFileType >= 1 && table != nullptr;
  if (count != nullptr) *count = held ? rows : 0;
  return held ? table : nullptr;
}

}  // namespace

// The tables below stay the library's until the next load or FreeMemory.
QV_EXPORT SRefinementRow* get_Refinement_table(int32_t* count) {
  return held_table(refinement_table, refinement_rows, count);
}
QV_EXPORT SRecord141* get_CoordSysRegions(int32_t* count) { return held_table(records141, records141_count, count); }
// The substances of the loaded results (block 124), valid until the next
// load or FreeMemory.
QV_EXPORT int32_t get_FluidProperties(FLUID_SUBST** fluids) {
  if (fluids != nullptr) *fluids = FSubst;
  return nFSubst;
}
QV_EXPORT int32_t get_SolidProperties(SOLID_SUBST** solids) {
  if (solids != nullptr) *solids = SSubst;
  return nSSubst;
}
// The name of fluid i in 8-bit text (the low byte of each character), at
// most 255 characters, in a buffer that the next call overwrites.
QV_EXPORT const char* get_FSubst_name(int32_t i) {
  static char name[256];
  if (i < 0 || i >= nFSubst || FSubst == nullptr || FSubst[i].name == nullptr) return nullptr;
  std::snprintf(name, sizeof name, "%s", NarrowString(*FSubst[i].name));
  return name;
}

// The fluid subdomains' records (block 139), one per subdomain.
QV_EXPORT SSubdomainSettings* get_Subdom_info(int32_t* count) {
  return held_table(SubdomainSettings, Subdomains.n_fluid, count);
}
// The goals of the loaded results (also after LoadFlowField_goals); all
// counts 0 while none are held.
QV_EXPORT GOALS_DATA* get_GOALS_DATA() { return &GoalsData; }
QV_EXPORT double* get_a_arr() { return a_arr; }
QV_EXPORT int32_t* get_I_arr() { return I_arr; }
QV_EXPORT int32_t get_RADIATION() { return FieldRadiation; }
QV_EXPORT const char16_t* get_MeshUUIDString() {
  try {
    return uuid_text(FieldMeshUuid);
  } catch (...) {
    return u"";
  }
}
QV_EXPORT const char16_t* get_FLDUUIDString() {
  try {
    return uuid_text(FieldResultsUuid);
  } catch (...) {
    return u"";
  }
}

// Keeps the host project interface of the object given (null unbinds).
QV_EXPORT int32_t SetProjectData(IUnknown* object) {
  try {
    IQVProject* project = nullptr;
    if (object != nullptr && FAILED(object->QueryInterface(IID_IQVProject, reinterpret_cast<void**>(&project))))
      project = nullptr;
    if (FieldProject != nullptr) FieldProject->Release();
    FieldProject = project;
    refparams_set_project(FieldProject);
    rt_rpr_read_config();
    return FieldProject != nullptr ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
