// The module state of the loaded field and its release.
#include "viewer/load/AdvancedField.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/results/b_io_substances.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/b_pgv.h"
#include "common/properties/substance.h"
#include "common/properties/v_codes.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_goals.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/fld_from_solver.h"
#include "common/settings/run_slots.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/eval/gradient_par.h"
#include "viewer/pictures/wall_tables.h"
#include "viewer/paths/v_q_vect.h"
#include "viewer/load/cv_interpolator.h"
#include "common/results/rad_classes.h"
#include "viewer/load/field_regions.h"
#include "viewer/load/visualizationparameters.h"
#include "common/geometry/v_triang_func.h"
#include "common/runtime/qvutil_scan.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/window.h"
#include "platform/win/wtext.h"
#include "viewer/load/c_triangulated_geometries.h"
#include "viewer/pictures/force_table.h"
#include "viewer/paths/v_q_vect.h"
#include "platform/win/regular_file.h"

QV_EXPORT int32_t LoadFlowField(const void* path);
QV_EXPORT int32_t MakeImage();

int32_t FlowFileType = -1;
uint8_t FieldMeshUuid[16];
uint8_t FieldResultsUuid[16];
int32_t FieldRadiation = 0;
std::atomic<uint32_t> FieldGeneration{0};
bool FieldBorrowed = false;
std::string FieldTimeAxisLabel = "Conv. F.";
uint8_t LoadPath[LOAD_PATH_BYTES];

SCellStatistics CellStatistics;
IQVProject* FieldProject = nullptr;
CDepository* FieldDepository = nullptr;
std::vector<SFieldWarning> FieldWarnings;

int32_t v_int_arr[V_INT_COUNT];
double v_flt_arr[V_FLT_COUNT];

std::u16string OutputNames[OUTPUT_NAME_COUNT] = {u"output.tif", u"output.txt", u"error.txt"};
std::u16string OutputBmpPath;

namespace {

int count_leaf(BRICK* brick, void* arg) {
  auto* c = static_cast<SCellStatistics*>(arg);
  ++c->NC_Total;
  if (brick->state == BRICK_FLUID) ++c->NC_Ingas;
  else if (brick->state == BRICK_SOLID) ++c->NC_Inbod;
  else ++c->NC_Part;
  if (brick->state == BRICK_IRREGULAR) ++c->NC_Unres;
  return 1;
}

}  // namespace

void count_cell_statistics() {
  CellStatistics = SCellStatistics{};
  scan_mesh(count_leaf, &CellStatistics, SCAN_LEAVES);
  CellStatistics.NC_Flow = CellStatistics.NC_Ingas + CellStatistics.NC_Part;
}

int32_t stored_int32(double value) {
  if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0) return 0;
  return static_cast<int32_t>(value);
}

void select_real_air_mode() {
  const int32_t mode = stored_int32(a_arr[a_slot::kCompressible]) > 0 ? I_arr[i_slot::kHypersonicMode] : 0;
  if (mode != RealAirMode) pgv_reset();
  RealAirMode = mode;
}

void bind_species_count() {
  if (RealAirMode == 1 || RealAirMode == 2) {
    nSpecies = RealAirMode;
    return;
  }
  const int32_t count = stored_int32(a_arr[a_slot::kParamNC]);
  nSpecies = count > 0 && FSubst != nullptr && count <= nFSubst ? count : 0;
}

void create_field_depository() {
  if (FieldDepository == nullptr) FieldDepository = new CDepository(FieldProject);
}

namespace {

// Values per solid control volume the evaluators copy: the header's US_DIM
// when the run conducted heat in solids, never more than the fewest values
// block 108 gave a solid subdomain, so that no solid value vector is read
// past its end.
int32_t field_solid_state_size() {
  if (solid_conduction_flag == 0 || nCV_solid <= 0 || Subdomains.solid_size == nullptr) return 0;
  int32_t size = std::max(HeaderModel.US_DIM, 0);
  for (int32_t s = 0; s < Subdomains.n_solid; ++s) size = std::min(size, Subdomains.solid_size[s]);
  return size;
}

// The solver's face fluxes of the results (block 315) for the field scans
// and the wall parameters: per opening its energy and mass flux, per real
// wall of the fluid its heat flux and shear stress, per real wall of a
// solid and per solid-solid face the heat flux; an array whose count does
// not fit its face list is left out. An opening's flux is the one the
// solver's balance and goals took, not one made up again from the cell
// beside the face.
void bind_face_fluxes() {
  if (FlowU_fo != nullptr && Face_fo.fid_map != nullptr && Face_fo.count > 0 &&
      FlowU_count[FLOWU_FO] == 2 * Face_fo.count) {
    ScanFlow.open_values = FlowU_fo;
    ScanFlow.open_num = Face_fo.fid_map;
  }
  if (FlowU_frw != nullptr && Face_frw.count > 0 && FlowU_count[FLOWU_FRW] == 2 * Face_frw.count)
    ScanFlow.wall_values = FlowU_frw;
  if (FlowU_srw != nullptr && Face_srw.fid_map != nullptr && FlowU_count[FLOWU_SRW] == Face_srw.count) {
    ScanFlow.wall_q = FlowU_srw;
    ScanFlow.wall_q_num = Face_srw.fid_map;
  }
  if (FlowU_ss != nullptr && Face_ss.fid_map != nullptr &&
      FlowU_count[FLOWU_SS] == int64_t{FlowU_ss_layout} * Face_ss.count) {
    ScanFlow.iface_q = FlowU_ss;
    ScanFlow.iface_num = Face_ss.fid_map;
    ScanFlow.iface_stride = FlowU_ss_layout;
  }
}

// The settings slot that holds the iteration of the stored results.

// Sigma and Sigma_T of a wall face of the loaded results: the run's
// blending settings and the iteration of the results come with the file's
// settings array, the face's boundary-layer record with its face records.
void loaded_face_bl_sigma(const FACE_W* face, double delta, double delta_T, double gap, double h, double* sigma,
                          double* sigma_T) {
  calc_bl_sigma_at(bl_blend_settings(a_arr), face, face_bl_record(face), stored_int32(a_arr[a_slot::kIteration]),
                   delta, delta_T, gap, h, sigma, sigma_T);
}

void unbind_face_fluxes() {
  ScanFlow.open_values = nullptr;
  ScanFlow.open_num = nullptr;
  ScanFlow.wall_values = nullptr;
  ScanFlow.wall_q = nullptr;
  ScanFlow.wall_q_num = nullptr;
  ScanFlow.iface_q = nullptr;
  ScanFlow.iface_num = nullptr;
  ScanFlow.iface_stride = 0;
}

}  // namespace

namespace {

// Set by defer_solid_heat_flux, cleared once the vectors are made or the
// results are released; the lock makes the first readers wait for one pass.
std::atomic<bool> heat_flux_pending{false};
std::mutex heat_flux_lock;

// The heat-flux vectors serve the heat-flux parameters when every indexed
// solid volume has one.
void bind_heat_flux_vectors() {
  const int64_t solid_values = 3 * int64_t{heat_flux_volume_count()};
  CellFlow.solid_heat_flux = Heat_flux_U != nullptr && nHeat_flux_U >= solid_values ? Heat_flux_U : nullptr;
}

// CellFlow's maker of a deferred pass: the vectors from the values read,
// once. A pass that cannot be run leaves no vectors, as a load whose pass
// found no memory did.
void make_solid_heat_flux() {
  if (!heat_flux_pending.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> hold(heat_flux_lock);
  if (!heat_flux_pending.load(std::memory_order_relaxed)) return;
  try {
    ControlVolumeHeatFlux();
    bind_heat_flux_vectors();
  } catch (...) {
    CellFlow.solid_heat_flux = nullptr;
    slv_printf("ERROR: the solid volumes' heat flux failed\n");
  }
  heat_flux_pending.store(false, std::memory_order_release);
}

void bind_solid_heat_flux() {
  if (heat_flux_pending.load()) {
    CellFlow.solid_heat_flux = nullptr;
    CellFlow.make_solid_heat_flux = make_solid_heat_flux;
    return;
  }
  CellFlow.make_solid_heat_flux = nullptr;
  bind_heat_flux_vectors();
}

}  // namespace

void defer_solid_heat_flux() { heat_flux_pending.store(true); }

void bind_field_flow_data() {
  FlowSwitches.solid_state_size = field_solid_state_size();
  // A wall number is a position in the real-wall face list; every array
  // bound here has an entry per position up to n_walls. The boundary-layer
  // records are bound only when every wall has one: a run without them (a
  // laminar one) still has its walls' heat fluxes and shear stresses.
  FaceFlow.wall_map = Face_frw.fid_map;
  FaceFlow.n_walls = Face_frw.count;
  const bool every_wall_record = FaceParams.n_frw >= Face_frw.count;
  FaceFlow.bl = every_wall_record ? FaceParams.p_frw : nullptr;
  FaceFlow.bl_stride = every_wall_record ? FaceParams.frw_held : 0;
  FaceFlow.gap = gap_sizes;
  FaceFlow.curv = RR;
  FaceFlow.curv_stride = RR_RECORD_SIZE;
  CellFlow.regions_info = regions_info;
  CellFlow.wall_distance = wall_dist;
  CellFlow.n_cells = wall_dist != nullptr ? nCV : 0;
  FlowServices.face_polygon = wall_face_outline;
  // A moving wall's friction and boundary values take the velocity the
  // results keep for each wall face.
  FlowServices.wall_velocity = loaded_face_wall_velocity;
  bind_face_fluxes();
  bind_solid_heat_flux();
  // The radiant fluxes of the walls come from block 125 of the file; the
  // evaluators give them only for a field of a run with radiation.
  FlowSwitches.radiation = FieldRadiation != 0 ? 1 : 0;
  // A field of a real-air run keeps each cell's gamma and molar mass.
  FlowSwitches.stored_props = RealAirMode != 0 ? 1 : 0;
  FlowServices.radiation_net = rad_face_net_flux;
  FlowServices.radiation_leaving = rad_face_leaving_flux;
  FlowServices.bl_sigma = loaded_face_bl_sigma;
}

namespace {

void unbind_field_flow_data() {
  FlowSwitches.solid_state_size = 0;
  FaceFlow.wall_map = nullptr;
  FaceFlow.n_walls = 0;
  FaceFlow.bl = nullptr;
  FaceFlow.bl_stride = 0;
  FaceFlow.gap = nullptr;
  FaceFlow.curv = nullptr;
  FaceFlow.curv_stride = 0;
  CellFlow.regions_info = nullptr;
  CellFlow.wall_distance = nullptr;
  CellFlow.n_cells = 0;
  FlowServices.face_polygon = nullptr;
  FlowServices.wall_velocity = nullptr;
  unbind_face_fluxes();
  CellFlow.solid_heat_flux = nullptr;
  CellFlow.make_solid_heat_flux = nullptr;
  heat_flux_pending.store(false);
  FlowSwitches.radiation = 0;
  FlowSwitches.stored_props = 0;
  FlowServices.radiation_net = nullptr;
  FlowServices.radiation_leaving = nullptr;
  FlowServices.bl_sigma = nullptr;
}

}  // namespace

void release_results_part() {
  ++FieldGeneration;
  // The parameters' values and ranges belong to the results released.
  if (VisParams != nullptr) VisParams->ReleaseAll();
  FreeWallValues();
  unbind_field_flow_data();
  FieldWarnings.clear();
  free_goals_data();
  free_section_history();
  DropForceDistribution();
  free_flow_u();
  free_heat_flux_u();
  free_boundary_layer_table();
  bind_wall_layer_arrays();
  // The regions' species tables point into the fluid records.
  free_subdom_substances();
  free_fluid_substances();
  nSpecies = 0;  // the species were the substances just freed
  ReleaseRegionFluids();
  free_solid_substances();
  RadData.Free();
  free_Ub_table();
  free_support_values();
  free_field_vorticity();
  release_distribution_parameter();
  // The values of a borrowed field are the lender's; its release only
  // forgets them (release_mesh_part).
  if (!FieldBorrowed) free_results_data();
  std::memset(FieldResultsUuid, 0, sizeof FieldResultsUuid);
  FieldRadiation = 0;
  if (FlowFileType == 2) FlowFileType = 1;
}

void release_mesh_part() {
  // The wall triangles, the interpolators and the neighbour lists are mesh
  // data that point into the mesh; the stored files stay for the next load
  // of the same mesh.
  if (FieldDepository != nullptr) {
    for (const int32_t kind : {3, 7, 8, 11}) FieldDepository->Clear(kind);
    delete FieldDepository;
    FieldDepository = nullptr;
  }
  ++FieldGeneration;
  release_field_interpolators();
  // The results-file module owns the mesh, the header arrays and the tables
  // read with them; its release clears them all. A borrowed mesh is only
  // forgotten first, so that the release finds nothing of the lender's.
  release_field_host_geometry();
  if (FieldBorrowed) fld_record_drop();
  FieldBorrowed = false;
  free_field_regions();
  free_solver_data();
  free_regions_info();
  std::memset(a_arr, 0, sizeof a_arr);
  std::memset(FieldMeshUuid, 0, sizeof FieldMeshUuid);
  CellStatistics = SCellStatistics{};
  FlowFileType = -1;
}

void release_field() {
  release_results_part();
  release_mesh_part();
}

void advanced_field_reset() {
  release_field();
  std::memset(LoadPath, 0, sizeof LoadPath);
  std::memset(v_int_arr, 0, sizeof v_int_arr);
  std::memset(v_flt_arr, 0, sizeof v_flt_arr);
  OutputNames[0] = u"output.tif";
  OutputNames[1] = u"output.txt";
  OutputNames[2] = u"error.txt";
  OutputBmpPath.clear();
  FieldTimeAxisLabel = "Conv. F.";
}

// ---- settings file, coordinate system and animation ----

double UserFrameMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
double UserFrameTranslation[3] = {0, 0, 0};

namespace {

constexpr const char* kSettingsSource = "source/viewer/AdvancedField";
constexpr size_t kMaxSettingsBytes = 16u << 20;  // the viewer settings file is a few kilobytes
constexpr const wchar_t* kSettingsName = L"fielddef.dat";
constexpr int kSettingsPathLimit = 511;  // characters, as the path buffer held
constexpr int kPrefixLimit = 19;         // characters of the output prefix
constexpr int kFileNameLimit = 511;      // characters of a listed file name

// Window messages of the animation.
constexpr UINT WM_ANIMATION_END = 0x6D80;
constexpr UINT WM_ANIMATION_FRAME = 0x6D81;
constexpr UINT WM_ANIMATION_LOADING = 0x6D82;
constexpr UINT WM_ANIMATION_OUTCOME = 0x6D83;

// The stored form of the settings file's path; empty until set.
std::wstring SettingsPath;
// The arrays as the settings file was last read; applied to every frame.
int32_t SavedIntArr[V_INT_COUNT];
double SavedFltArr[V_FLT_COUNT];

struct SAnimation {
  HWND window = nullptr;
  std::atomic<bool> run{false};     // cleared by CancelAnimate
  std::atomic<bool> active{false};  // the thread has not finished yet
  std::u16string prefix;
  std::vector<std::u16string> files;
  std::u16string current;           // the frame's file, carried by the messages
  std::thread worker;
  // Set by the thread itself, so that a window callback on it can tell,
  // even before `worker` has been assigned.
  std::atomic<std::thread::id> workerId{};
};
SAnimation Animation;

bool is_user_frame() { return v_int_arr[113] == 0; }

bool set_settings_folder(const std::wstring& folder) {
  std::wstring path = folder + L"\\" + kSettingsName;
  if (path.size() > kSettingsPathLimit) return false;
  SettingsPath = std::move(path);
  return true;
}

std::string settings_posix_path() { return qv::to_posix_path(SettingsPath); }

size_t wide_length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

void user_frame_vector(const double v[3], double out[3]) {
  double r[3] = {v[0], v[1], v[2]};
  if (is_user_frame())
    for (int i = 0; i < 3; ++i)
      r[i] = UserFrameMatrix[i] * v[0] + UserFrameMatrix[3 + i] * v[1] + UserFrameMatrix[6 + i] * v[2];
  std::memcpy(out, r, sizeof r);
}

void user_frame_point(const double p[3], double out[3]) {
  if (!is_user_frame()) {
    // out may be p itself: read all three before writing.
    const double x = p[0], y = p[1], z = p[2];
    out[0] = x, out[1] = y, out[2] = z;
    return;
  }
  const double d[3] = {p[0] - UserFrameTranslation[0], p[1] - UserFrameTranslation[1],
                       p[2] - UserFrameTranslation[2]};
  user_frame_vector(d, out);
}

// ---- the settings file ----

namespace {

// A title line, then `rows` lines of ten values: "r:\t" and each value
// followed by two blanks.
template <class T>
void append_rows(std::string* text, const char* title, const T* values, int rows, const char* format) {
  char item[40];
  *text += title;
  for (int r = 0; r < rows; ++r) {
    std::snprintf(item, sizeof item, "%d:\t", r);
    *text += item;
    for (int k = 0; k < 10; ++k) {
      std::snprintf(item, sizeof item, format, values[10 * r + k]);
      *text += item;
    }
    *text += "\n";
  }
}

}  // namespace

// Doubles are written with 17 significant digits, so that a file read back
// gives the same settings bit for bit.
std::string field_settings_text() {
  std::string text;
  append_rows(&text, "\t\tInt_arr\n", v_int_arr, 20, "%d  ");
  append_rows(&text, "\t\tFlt_arr\n", v_flt_arr, 10, "%.17g  ");
  return text;
}

namespace {

// The words of a settings file, with a cursor.
struct SWords {
  std::istringstream in;
  explicit SWords(const std::string& text) : in(text) {}
  bool skip() {
    std::string word;
    return static_cast<bool>(in >> word);
  }
  template <class T>
  bool read(const char* format, T* value) {
    std::string word;
    return static_cast<bool>(in >> word) && m_sscanf(word.c_str(), format, value) == 1;
  }
  // The title word, then per row its label word and ten values.
  template <class T>
  bool rows(T* values, int count, const char* format) {
    if (!skip()) return false;
    for (int r = 0; r < count; ++r) {
      if (!skip()) return false;
      for (int k = 0; k < 10; ++k)
        if (!read(format, &values[10 * r + k])) return false;
    }
    return true;
  }
};

}  // namespace

int32_t parse_field_settings(const std::string& text) {
  SWords words(text);
  int32_t ints[V_INT_COUNT];
  double flts[V_FLT_COUNT];
  if (!words.rows(ints, 20, "%d") || !words.rows(flts, 10, "%lf")) return 0;
  std::memcpy(v_int_arr, ints, sizeof ints);
  std::memcpy(v_flt_arr, flts, sizeof flts);
  std::memcpy(SavedIntArr, ints, sizeof ints);
  std::memcpy(SavedFltArr, flts, sizeof flts);
  return 1;
}

int32_t load_field_settings() {
  try {
    if (SettingsPath.empty()) return 0;
    std::string text;
    if (!qv::read_regular_file(settings_posix_path(), kMaxSettingsBytes, text).ok()) return 0;
    return parse_field_settings(text);
  } catch (...) {
    slv_printf("Error in LoadSettings() %s(%d)\n", kSettingsSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t SaveFieldSettings(const char* folder) {
  try {
    if (folder != nullptr && !set_settings_folder(qv::from_utf8(folder))) return 0;
    if (SettingsPath.empty()) return 0;
    // Written beside the file and renamed over it, so that a failed write
    // leaves the settings saved before.
    const std::string path = settings_posix_path();
    const std::string fresh = path + ".new";
    FILE* file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr) return 0;
    const std::string text = field_settings_text();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written || std::rename(fresh.c_str(), path.c_str()) != 0) {
      std::remove(fresh.c_str());
      return 0;
    }
    return 1;
  } catch (...) {
    slv_printf("Error in SaveSettings() %s(%d)\n", kSettingsSource, __LINE__);
    return 0;
  }
}

// ---- coordinate system ----

// Kind 0: `frame` holds the axes F (row by row), the origin o and a scale
// s; the transform is the inverse of the matrix whose rows are the columns
// of F times s, and the translation is the origin itself.
QV_EXPORT int32_t set_CoordinateSystem(int32_t kind, const double* frame) {
  try {
    if (kind != 0) {
      v_int_arr[113] = kind;
      return 1;
    }
    if (frame == nullptr) return 0;
    // Column-major 3 x 6: the matrix, then the identity.
    double a[18] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[3 * j + i] = frame[3 * j + i] * frame[12];
    for (int k = 0; k < 3; ++k) a[3 * (3 + k) + k] = 1.0;
    if (!gauss_solve(a, 3, 3)) {
      v_int_arr[113] = 1;
      return 0;
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) UserFrameMatrix[3 * i + j] = a[3 * (3 + j) + i];
    for (int i = 0; i < 3; ++i) UserFrameTranslation[i] = frame[9 + i];
    v_int_arr[113] = 0;
    return 1;
  } catch (...) {
    slv_printf("Error in set_CoordinateSystem() %s(%d)\n", kSettingsSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t set_ReferenceAxis(int32_t axis) {
  if (axis >= 0 && axis <= 2) v_int_arr[117] = axis;
  return axis;
}

// ---- animation ----

namespace {

void notify(UINT message, WPARAM wparam, LPARAM lparam) { SendMessageW(Animation.window, message, wparam, lparam); }

WPARAM text_param(const char16_t* text) { return reinterpret_cast<WPARAM>(text); }

// The output names of a frame: in the file's folder, the prefix, "_" and
// the file's name with its extension replaced (or added).
std::wstring frame_output(const std::wstring& file, const std::wstring& extension) {
  std::wstring name = qv::path_name(file);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  return qv::path_folder(file) + L"\\" + qv::from_utf16(Animation.prefix) + L"_" + name + L"." + extension;
}

// Where MakeImage writes output `i` for a frame of `folder`: a name
// without a folder lands in the frame's folder, as if it were current.
std::u16string in_frame_folder(const std::u16string& name, const std::wstring& folder) {
  const std::wstring wide = qv::from_utf16(name);
  if (wide.empty() || qv::path_is_absolute(wide)) return name;
  return qv::to_utf16(folder + L"\\" + wide);
}

bool delete_if_present(const std::wstring& path) {
  const std::string posix = qv::to_posix_path(path);
  return std::remove(posix.c_str()) == 0 || errno == ENOENT;
}

bool rename_if_present(const std::u16string& from, const std::wstring& to) {
  const std::string source = qv::to_posix_path(qv::from_utf16(from));
  if (access(source.c_str(), F_OK) != 0) return true;
  return std::rename(source.c_str(), qv::to_posix_path(to).c_str()) == 0;
}

enum class EFrame { kDone, kFailed, kStop };

EFrame run_frame(size_t index) {
  Animation.current = Animation.files[index];
  notify(WM_ANIMATION_LOADING, text_param(Animation.current.c_str()), 0);
  v_int_arr[106] = 1;
  if (LoadFlowField(Animation.current.c_str()) != 1) {
    notify(WM_ANIMATION_OUTCOME, text_param(Animation.current.c_str()), 0);
    return EFrame::kFailed;
  }
  if (index == 0 && !load_field_settings()) return EFrame::kStop;
  if (!Animation.run) return EFrame::kStop;
  std::memcpy(v_int_arr, SavedIntArr, sizeof v_int_arr);
  std::memcpy(v_flt_arr, SavedFltArr, sizeof v_flt_arr);
  const std::wstring file = qv::from_utf16(Animation.current);
  const std::wstring folder = qv::path_folder(file);
  const std::wstring outputs[2] = {frame_output(file, L"tif"), frame_output(file, L"txt")};
  delete_if_present(outputs[0]);
  delete_if_present(outputs[1]);
  const std::u16string kept[2] = {OutputNames[0], OutputNames[1]};
  for (int i = 0; i < 2; ++i) OutputNames[i] = in_frame_folder(kept[i], folder);
  v_int_arr[106] = 0;
  const int32_t made = MakeImage();
  v_int_arr[106] = 1;
  const std::u16string written[2] = {OutputNames[0], OutputNames[1]};
  for (int i = 0; i < 2; ++i) OutputNames[i] = kept[i];
  if (made == 0) {
    notify(WM_ANIMATION_OUTCOME, text_param(Animation.current.c_str()), 0);
    return EFrame::kFailed;
  }
  const bool renamed = rename_if_present(written[0], outputs[0]) && rename_if_present(written[1], outputs[1]);
  release_field();
  if (!renamed) return EFrame::kStop;
  notify(WM_ANIMATION_FRAME, static_cast<WPARAM>(index + 1), 0);
  notify(WM_ANIMATION_OUTCOME, text_param(Animation.current.c_str()), 1);
  return EFrame::kDone;
}

// On an early stop MakeImage's own outputs of the frame go, not the
// pictures of the frames before.
void delete_frame_leftovers() {
  if (Animation.current.empty()) return;
  const std::wstring folder = qv::path_folder(qv::from_utf16(Animation.current));
  for (int i = 0; i < 2; ++i) delete_if_present(qv::from_utf16(in_frame_folder(OutputNames[i], folder)));
}

void animation_thread() {
  Animation.workerId = std::this_thread::get_id();
  bool stopped = false;
  Animation.current.clear();
  try {
    v_int_arr[100] = 0;
    for (size_t i = 0; i < Animation.files.size() && !stopped; ++i)
      stopped = !Animation.run || run_frame(i) == EFrame::kStop;
  } catch (...) {
    slv_printf("Error in Animate() %s(%d)\n", kSettingsSource, __LINE__);
    stopped = true;
  }
  Animation.files.clear();
  if (stopped) {
    delete_frame_leftovers();
    release_field();
  }
  const char16_t* closing = !stopped             ? u"Animation finished."
                            : !Animation.run     ? u"Animation canceled by user."
                                                 : u"Animation abnormally terminated.";
  notify(WM_ANIMATION_END, text_param(closing), 0);
  Animation.workerId = std::thread::id();
  Animation.active = false;
}

bool on_animation_thread() { return Animation.workerId.load() == std::this_thread::get_id(); }

}  // namespace

void stop_animation() {
  Animation.run = false;
  if (Animation.worker.joinable() && !on_animation_thread()) Animation.worker.join();
}

QV_EXPORT int32_t SetFileForAnimate(int32_t command, const char16_t* text) {
  try {
    switch (command) {
      case 1:
        if (text == nullptr || wide_length(text) > kFileNameLimit || Animation.active) return 0;
        Animation.files.emplace_back(text);
        return 1;
      case 2:
        if (Animation.active) return 0;
        Animation.files.clear();
        return 1;
      case 3:
        if (text != nullptr) set_settings_folder(qv::from_utf16(text));
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    slv_printf("Error in SetFileForAnimate() %s(%d)\n", kSettingsSource, __LINE__);
    return 0;
  }
}

// One animation at a time: a second call while one runs is refused.
QV_EXPORT int32_t Animate(HWND window, const char16_t* prefix) {
  try {
    if (Animation.active || Animation.files.empty()) return 0;
    if (prefix == nullptr || wide_length(prefix) > kPrefixLimit) return 0;
    if (Animation.worker.joinable()) Animation.worker.join();
    if (SettingsPath.empty() && !set_settings_folder(qv::path_folder(qv::from_utf16(Animation.files[0]))))
      return 0;
    Animation.window = window;
    Animation.prefix = prefix;
    Animation.run = true;
    Animation.active = true;
    Animation.worker = std::thread(animation_thread);
    return 1;
  } catch (...) {
    Animation.active = false;
    slv_printf("Error in Animate() %s(%d)\n", kSettingsSource, __LINE__);
    return 0;
  }
}

QV_EXPORT void CancelAnimate() {
  try {
    stop_animation();
  } catch (...) {
    slv_printf("Error in CancelAnimate() %s(%d)\n", kSettingsSource, __LINE__);
  }
}
