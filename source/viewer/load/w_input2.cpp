// Loading a results or mesh file (see w_input2.h).
#include "viewer/load/w_input2.h"
#include "common/settings/run_slots.h"
#include "viewer/paths/w_flowpath_proc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_goals.h"
#include "common/results/b_io_substances.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/results/reader_blocks.h"
#include "common/results/rad_classes.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "hostapi/IQVProject.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/eval/analysis_window.h"
#include "viewer/load/cv_interpolator.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/load/rt_rpr.h"
#include "viewer/load/w_main.h"
#include "viewer/load/w_paramslist.h"
#include "viewer/paths/v_q_vect.h"
#include "viewer/pictures/force_table.h"

namespace {

constexpr const char* kSource = "source/viewer/w_main";

bool utf16_paths() { return v_int_arr[106] == 1; }

size_t utf16_length(const char16_t* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

void report_failure(const char* line) {
  if (v_int_arr[119] == 0) slv_printf("%s", line);
}

// The failed outcome: the error line unless loading is quiet, both parts
// released, the kind back to -1.
int32_t fail_load(int32_t outcome) {
  report_failure(outcome == FIELD_OLD_STRUCTURE ? "ERROR: Can't open *.fld file in non-BCF structure\n"
                                                : "ERROR: Can't open *.fld file\n");
  release_field();
  std::printf("Data not loaded\n");
  std::fflush(stdout);
  return outcome;
}

// A load runs inside a log block and a profiler scope of its own name.
struct SLoadScope {
  static constexpr const char* kName = "Field::LoadFlowField";
  SLoadScope() {
    slv_log_block_begin(kName);
    rt_profile_begin(kName);
  }
  ~SLoadScope() {
    rt_profile_end(kName);
    slv_log_block_end();
  }
};

int32_t copy_identities(int32_t kind) {
  std::memcpy(FieldMeshUuid, mesh_identity, 16);
  if (kind == 2) std::memcpy(FieldResultsUuid, solution_identity, 16);
  FieldRadiation = kind == 2 ? RunState.radiation : 0;
  FieldTimeAxisLabel = stored_int32(a_arr[a_slot::kTransientFlag]) != 0 ? "Time" : "Conv. F.";
  select_real_air_mode();
  bind_species_count();
  FlowFileType = kind;
  return FIELD_LOADED;
}

bool is_nil(const uint8_t identity[16]) {
  for (int i = 0; i < 16; ++i)
    if (identity[i] != 0) return false;
  return true;
}

// A results file whose mesh identity is that of the mesh read from a file
// before; a nil identity never matches, and a borrowed field is never kept.
bool keeps_mesh(const SFieldFileCheck& check) {
  return check.kind == 2 && FlowFileType >= 1 && !FieldBorrowed && !is_nil(check.mesh_identity) &&
         std::memcmp(check.mesh_identity, FieldMeshUuid, 16) == 0;
}

// The mesh reader numbers the solid cells only when heat conducted in
// solids in the run that wrote the file (setting 117) and no fluid cells in
// a run of solids alone (integer setting 88); the solver's reader keeps the
// run's own settings, so the library takes both from the file first.
void take_solid_flags(const std::string& path) {
  solid_conduction_flag = solids_only_flag = 0;
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return;
  file.ReadFormatCode();
  {
    double settings[A_ARR_SIZE];
    SPlainBlock header(&file, 102);
    if (header.found && header.dbls(settings, A_ARR_SIZE)) {
      solid_conduction_flag = std::isfinite(settings[117]) && settings[117] != 0.0 ? 1 : 0;
    }
  }
  {
    int32_t settings[I_ARR_SIZE];
    SPlainBlock ints(&file, 7);
    if (ints.found && ints.ints(settings, I_ARR_SIZE)) solids_only_flag = settings[88] != 0 ? 1 : 0;
  }
  file.Close();
}

// The blocks the library reads beside the solver's reader, which keeps
// neither the header arrays as stored nor the goals and warnings.
void read_library_blocks(const std::string& path, int32_t kind, bool new_mesh) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return;
  file.ReadFormatCode();
  // The wall types finish the mesh's opening and real-wall face lists.
  if (new_mesh && ReadWallTypes(&file)) make_Face_fo_frw();
  if (new_mesh && QvSupportFlag) ReadRegionsInfo(&file);
  // The header's derivations read the settings and the run-information mode.
  ReadRunState(&file, 1);
  ReadIntSettings(&file);
  ReadHeader(&file, kind);
  if (kind == 2) {
    if (HeaderModel.porous != 0) ReadPorousData(&file);
    if (ReadSectionHistory(&file) == 1) TakeFileForceDistribution();
    ReadFlowU(&file);
    ReadHeatFluxU(&file);
    ReadSubstances(&file);
    ReadGoals(&file, analysis_window());
    ReadBoundaryLayer(&file, CellStatistics.NC_Part);
    bind_wall_layer_arrays();
    read_field_warnings(&file);
    ReadDepositoryArrays(&file);
    ReadUb(&file);
    if (QvSupportFlag) {
      ReadRR(&file);
      ReadGapSizes(&file);
    }
    if (RunState.radiation) RadData.ReadRadBlock(&file);
  }
  file.Close();
}

// The goals-only load: blocks 105, 102 and 11 of a results file; 1 when
// all three were read.
int32_t read_goals_only(const std::string& path) {
  const SFieldFileCheck check = check_field_file(path);
  if (check.kind != 2 || check.generation == 0) return 0;
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return 0;
  file.ReadFormatCode();
  const bool run_info = ReadRunState(&file, 1) == 1;
  ReadIntSettings(&file);  // read by the header's derivations
  const bool ok =
      run_info && ReadHeader(&file, 2) == 1 && ReadGoals(&file, analysis_window()) == 1;
  file.Close();
  return ok ? 1 : 0;
}

}  // namespace

SFieldFileCheck check_field_file(const std::string& posix_path) {
  SFieldFileCheck check;
  CFldFile file;
  if (!file.Open(posix_path.c_str(), "rb")) return check;
  const int16_t code = file.ReadFormatCode();
  if (code >= 1 && code <= 6) {
    check.kind = code % 2 == 1 ? 1 : 2;
    check.generation = (code - 1) / 2;
    uint8_t identities[32];
    check.identity = file.OpenBlock(123) && file.size >= 32 && file.chr_read(identities, 32) == 32;
    if (check.identity) std::memcpy(check.mesh_identity, identities + 16, 16);
    // The block reader fills the run state of the field held; a check of
    // another file must leave that untouched.
    const SRunState held = RunState;
    RunState.run_state_version = 0;
    if (code >= 3 && ReadRunState(&file, 0) == 1) {
      const int32_t state = RunState.run_state_version;
      check.version = state == 1 ? 0 : (state == -2 ? 1 : -1);
    }
    RunState = held;
  }
  file.Close();
  return check;
}

std::string load_path_posix() {
  if (utf16_paths()) {
    const auto* text = reinterpret_cast<const char16_t*>(LoadPath);
    const size_t n = utf16_length(text, LOAD_PATH_BYTES / 2);
    return n == 0 ? std::string() : qv::to_posix_path(qv::from_utf16(std::u16string_view(text, n)));
  }
  const auto* text = reinterpret_cast<const char*>(LoadPath);
  const size_t n = strnlen(text, LOAD_PATH_BYTES);
  return n == 0 ? std::string() : qv::to_posix_path(qv::from_utf8(std::string_view(text, n)));
}

bool store_load_path(const void* path) {
  if (path == nullptr) return false;
  // A path that does not fit is refused whole rather than cut to another name.
  size_t bytes = 0;
  if (utf16_paths()) {
    const size_t n = utf16_length(static_cast<const char16_t*>(path), LOAD_PATH_BYTES / 2);
    if (n == 0 || n >= LOAD_PATH_BYTES / 2) return false;
    bytes = 2 * n;
  } else {
    const size_t n = strnlen(static_cast<const char*>(path), LOAD_PATH_BYTES);
    if (n == 0 || n >= LOAD_PATH_BYTES) return false;
    bytes = n;
  }
  std::memset(LoadPath, 0, sizeof LoadPath);
  std::memcpy(LoadPath, path, bytes);
  return true;
}

int32_t read_field() {
  const std::string path = load_path_posix();
  const SFieldFileCheck check = check_field_file(path);
  release_results_part();
  if (check.kind < 0 || !check.identity) return fail_load(FIELD_NOT_LOADED);
  if (check.version == 1 && check.kind == 2) return fail_load(FIELD_OLD_STRUCTURE);
  if (check.version != 0) return fail_load(FIELD_NOT_LOADED);
  // The mesh held is kept for a results file of the same mesh: only the
  // calculation's values are read onto it.
  const bool new_mesh = !keeps_mesh(check);
  // The field only reads its mesh and values once loaded: the reader puts
  // their many small arrays in blocks, in place of one heap request each.
  results_reader_use_blocks(true);
  int read = 0;
  if (!new_mesh) {
    read = read_results_values(path);
  } else {
    release_mesh_part();
    take_solid_flags(path);
    read = read_results_file(path);
  }
  results_reader_use_blocks(false);
  if (read != 1) return fail_load(FIELD_NOT_LOADED);
  count_cell_statistics();
  set_field_periodic_axes();
  if (new_mesh) v_int_arr[115] = -1;
  read_library_blocks(path, check.kind, new_mesh);
  // The results keep the geometries but not their solid materials, which
  // are the bound project's: without them a solid volume conducts nothing
  // and has no density. The solid volumes' heat-flux vectors come from the
  // values just read, when first asked for.
  if (check.kind == 2) {
    if (FieldProject != nullptr) read_geometry_materials(FieldProject);
    resolve_body_solids();
    defer_solid_heat_flux();
  }
  if (check.kind == 2 && a_arr[99] == 0.0) a_arr[99] = 1.0;
  copy_identities(check.kind);
  bind_field_flow_data();
  create_field_depository();
  // The mesh's interpolators come from the depository or are built now.
  if (check.kind == 2) request_field_interpolators();
  if (InitParamsList(1) != 1) return fail_load(FIELD_NOT_LOADED);
  std::printf("Data loaded\n");
  std::fflush(stdout);
  return FIELD_LOADED;
}

// ---- exports ----

QV_EXPORT int32_t LoadFlowField(const void* path) {
  try {
    rt_rpr_read_config();
    if (!store_load_path(path)) return 0;
    const SLoadScope scope;
    // The wall conditions of a particle-study run belong to the field
    // loaded before.
    FreeWallConditions();
    // A file of no known format loses the field held, as any failed load does.
    if (check_field_file(load_path_posix()).kind < 0) {
      release_field();
      return 0;
    }
    return VIEWER_main(0);
  } catch (...) {
    slv_printf("Error in LoadFlowField() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

// Loads only the goals of a results file (with its header arrays and run
// information); nothing else is held afterwards and the kind stays -1.
QV_EXPORT int32_t LoadFlowField_goals(const void* path) {
  try {
    if (!store_load_path(path)) return 0;
    release_field();
    const int32_t result = read_goals_only(load_path_posix());
    if (result == 0) release_field();
    return result;
  } catch (...) {
    slv_printf("Error in LoadFlowField_goals() %s(%d)\n", kSource, __LINE__);
    release_field();
    return 0;
  }
}

QV_EXPORT int32_t reLoadFlowField() {
  try {
    if (load_path_posix().empty()) return 0;
    return VIEWER_main(0);
  } catch (...) {
    slv_printf("Error in reLoadFlowField() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

// 0 a results file of a readable version, 1 one older than version 230, -1
// anything else (no file, a mesh file, no block 105, a newer version).
QV_EXPORT int32_t CheckFLDversion(const char16_t* path) {
  try {
    if (path == nullptr || path[0] == 0) return -1;
    const std::string posix = qv::to_posix_path(qv::from_utf16(std::u16string_view(path)));
    const SFieldFileCheck check = check_field_file(posix);
    return check.kind == 2 ? check.version : -1;
  } catch (...) {
    return -1;
  }
}
