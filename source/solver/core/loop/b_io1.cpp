#include "solver/core/loop/b_io1.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_field_tables.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "hostapi/IQVProject.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_io2.h"
#include "solver/core/loop/b_io2_forces.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/models/sw_bookkeeping.h"
#include "solver/core/models/sw_goal_fld.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"

int32_t LoadedFileKind = 0;
int32_t FldFormatVersion = 0;
std::wstring LastSavedFile;
double LastSavedTime = 0.0;

namespace {

const char kModule[] = "source/SOLVER/solver/b_io1";
constexpr int32_t kResultsMode = 2;   // format-code mode of a results file (a run can go on from it)

// The run counter at the last store of a run with output times.
int32_t g_saved_run = -1;

bool file_exists(const std::wstring& name) { return _waccess(name.c_str(), 0) == 0; }

std::string narrow(const std::wstring& name) { return qv::to_posix_path(name); }

// The size estimate of the shared writer for the mesh as it is now.
int64_t estimate_store_size() {
  int32_t c[5];
  cell_counts(c);
  return estimate_fld_size(c[0], c[4], nCV_fluid, Geometries.count, a_arr[a_slot::kPorous] == 1.0, CHTRun != 0);
}

// Project slot 91 with the estimate; a project that does not answer
// consents. The slot takes 32 bits: a larger estimate is sent as the most
// it can carry, never as a wrapped small or negative size.
bool host_consents(int64_t estimate) {
  if (g_pProject == nullptr) return true;
  int16_t consent = 1;
  const auto bytes = static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX));
  g_pProject->ConfirmResultsSize(bytes, &consent);
  return consent != 0;
}

// The run with output times (I_arr[i_slot::kOutputTimes]) keeps one file per output time:
// a final store at the time of the last numbered file replaces it, and at
// the end time the last file is renamed to the project's file. -1 when the
// store has nothing more to write.
int track_output_times(int32_t mode, const std::wstring& name) {
  if (g_saved_run != RunCount) {
    g_saved_run = RunCount;
    LastSavedTime = 0.0;
  }
  const double now = PhysicalTime;
  const double end = RunBlock[d_slot::kEndTime];
  const bool own_kind = mode == STORE_NUMBERED || mode == STORE_BACKUP || mode == STORE_INTERMEDIATE;
  if (now != 0.0 && LastSavedTime != 0.0 && !own_kind) {
    if (LastSavedTime == now && file_exists(LastSavedFile) && now != end) _wunlink(LastSavedFile.c_str());
    if (LastSavedTime == end) {
      _wunlink(name.c_str());
      // A failed rename writes the file anew rather than leave the run
      // without its project results file.
      if (_wrename(LastSavedFile.c_str(), name.c_str()) == 0) return -1;
      slv_printf("ERROR: %s(%d): cannot rename \"%s\"\n", kModule, __LINE__, narrow(LastSavedFile).c_str());
    }
  }
  LastSavedFile = mode == STORE_BACKUP ? BackupResultsFile : name;
  LastSavedTime = now;
  return 1;
}

// The output of a store: 1 write `*name`, -1 nothing to write.
int open_fld_output(int32_t mode, std::wstring* name) {
  *name = fld_store_name(mode);
  if (mode == STORE_INTERMEDIATE && IntermediateResults == 0) return -1;
  if (I_arr[i_slot::kOutputTimes] != 0) return track_output_times(mode, *name);
  return 1;
}

// A conversion run keeps the previous project results file under a free
// ".bkp" name; 0 when it is there and cannot be moved aside.
int keep_previous_results() {
  if (_waccess(ProjectResultsFile.c_str(), 6) != 0) return 1;
  const std::wstring copy = fld_saved_copy_name();
  if (_wrename(ProjectResultsFile.c_str(), copy.c_str()) == 0) return 1;
  slv_printf("ERROR: %s(%d): cannot rename \"%s\" to \"%s\"\n", kModule, __LINE__,
             narrow(ProjectResultsFile).c_str(), narrow(copy).c_str());
  return 0;
}

// Each cell of the list gets its subdomain's index in the writer's table.
void hand_cell_subdomains(CV* const* cells, int32_t count, int32_t first, int32_t end) {
  for (int32_t c = 0; cells != nullptr && c < count; ++c) {
    const CV* cv = cells[c];
    if (cv->number >= first && cv->number < end)
      Subdomains.cv_subdomain[cv->number] = cv->subdomain != nullptr ? cv->subdomain->index : -1;
  }
}

// The writer's subdomain tables from the solver's own records: each cell's
// subdomain and value count, and each fluid subdomain's settings. The
// solid subdomains keep US_DIM values per cell; without them the solid
// cells' temperatures would not reach the file. A run of solids alone has
// solid records only, and hands those. Without records of its own (a
// continued run) the tables read with the file stay. 0 without memory.
int hand_subdomains_to_writer() {
  const int32_t n_fluid = Subdom != nullptr && nSubdom > 0 ? nSubdom : 0;
  const int32_t n_solid = SolidSubdom != nullptr && US_DIM > 0 ? nSolidSubdom : 0;
  if (n_fluid == 0 && (n_solid == 0 || SolidOnlyRun == 0)) return 1;
  if (!alloc_subdomain_records(n_fluid, n_solid) ||
      !alloc_items(&SubdomainSettings, n_fluid, mem__b_io_utils__nSubdom))
    return 0;
  for (int32_t s = 0; s < n_solid; ++s) Subdomains.solid_size[s] = US_DIM;
  for (int32_t s = 0; s < n_fluid; ++s) {
    Subdomains.fluid_size[s] = Subdom[s].n_total;
    SSubdomainSettings& settings = SubdomainSettings[s];
    std::copy(Subdom[s].own_a_arr, Subdom[s].own_a_arr + A_ARR_SIZE, settings.a);
    std::copy(Subdom[s].own_I_arr, Subdom[s].own_I_arr + I_ARR_SIZE, settings.I);
    // The run state a continued run cannot estimate again: the cells'
    // pressures are stored relative to the reference pressure.
    settings.d[kSettingsVelocityScale] = Subdom[s].MWS;
    settings.d[kSettingsReferencePressure] = Subdom[s].P_ref;
    settings.a[a_slot::kReferenceDensity] = Subdom[s].rho_ref;
    if (Subdom[s].rotating != 0) {
      settings.a[a_slot::kRotationOmega] = Subdom[s].omega;
      std::copy(Subdom[s].axis_origin, Subdom[s].axis_origin + 3, settings.a + a_slot::kRotationPoint);
      std::copy(Subdom[s].axis_dir, Subdom[s].axis_dir + 3, settings.a + a_slot::kRotationAxis);
    }
  }
  hand_cell_subdomains(pFCV, nFCV, 0, nCV_fluid);
  // A solid cell outside the numbered list keeps no values in the file.
  std::fill(Subdomains.cv_subdomain + nCV_fluid, Subdomains.cv_subdomain + nCV_fluid + nCV_solid, -1);
  if (n_solid > 0) hand_cell_subdomains(pSCV, nSCV, nCV_fluid, nCV_fluid + nCV_solid);
  return 1;
}

// A copy of `length` values of `row` (zeros without a row) into `out`.
void copy_row(const double* row, int32_t length, double* out) {
  if (row != nullptr) std::copy(row, row + length, out);
}

int write_fld_blocks(int32_t mode);

// 1 written or nothing to write, 0 failed. Lines of the coordinate stack
// kept on disk come back for the store and go out again after it, also
// after a failed one.
int write_fld_file(int32_t mode) {
  if (XslOnDisk && XslRestoreBeforeStore) restore_xsl_from_disk();
  const int written = write_fld_blocks(mode);
  if (!XslOnDisk && XslStoreAfterStore) store_xsl_to_disk();
  return written;
}

int write_fld_blocks(int32_t mode) {
  if (BaseBricks == nullptr) {
    slv_printf("ERROR: %s(%d): there is no mesh to write into the results file\n", kModule, __LINE__);
    return 0;
  }
  std::wstring name;
  if (open_fld_output(mode, &name) < 0) return 1;
  if (DetachedRun && !keep_previous_results()) return 0;
  slv_printf("Writing FLD file \"%s\"...\n", narrow(name).c_str());
  RunState.iteration = CurrentIteration;
  RunState.time = PhysicalTime;
  RunState.time_step = TimeStep;
  RunState.ints[kRelativePressureSlot] = RelativePressure;
  const SResultsBlockWriters solver_blocks{save_goals_fld,      save_warnings_fld,    WriteVersionStrings,
                                           WriteIndicators,     WriteAdaptationDepth, WriteGapSizes,
                                           WriteFaceConditionState};
  const bool handed = hand_subdomains_to_writer() && hand_face_rows_to_writer() != 0 && fill_force_distribution() != 0;
  const bool written = handed && write_results_file(narrow(name), FldFormatVersion, kResultsMode, &solver_blocks);
  // The copy of the rows is needed only while the file is written.
  if (p_fo != nullptr || p_frw != nullptr) free_face_params();
  if (written) return 1;
  _wunlink(TmpResultsFile.c_str());
  return 0;
}

// A continued run takes its goal history and warnings from the file it
// goes on from, matched against the project's goals of this run.
void load_goal_blocks(const std::string& path) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return;
  file.ReadFormatCode();
  take_goal_run_settings();
  take_project_goals();
  load_goals_fld(&file);
  load_warnings_fld(&file);
  file.Close();
}

// The blocks whose content the solver keeps for itself: the refinement
// indicators, the section history, the adaptation depth and, of a results
// file, the kept condition state.
void load_solver_blocks(const std::string& path) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return;
  file.ReadFormatCode();
  ReadIndicators(&file);
  ReadSectionHistory(&file);
  ReadAdaptationDepth(&file);
  if (LoadedFileKind == 2) ReadFaceConditionState(&file);
  file.Close();
}

// The completed backup takes the place of the previous one.
int rename_backup() {
  if (!file_exists(TmpResultsFile)) return 1;
  if (_wrename(TmpResultsFile.c_str(), BackupResultsFile.c_str()) == 0) return 1;
  slv_printf("ERROR: %s(%d): cannot rename \"%s\"\n", kModule, __LINE__, narrow(TmpResultsFile).c_str());
  return 0;
}

}  // namespace

namespace {

// The record lengths of the run's rows: a wall's, a fan's, another opening's.
void set_face_row_lengths() {
  FaceParams.frw_length = get_bnd_row_size(-1);
  FaceParams.fo_length[0] = get_bnd_row_size(5);
  FaceParams.fo_length[1] = get_bnd_row_size(1);
}

}  // namespace

int hand_face_rows_to_writer() {
  if (p_fo == nullptr && p_frw == nullptr) return 1;
  free_face_params();
  SFaceParams& f = FaceParams;
  set_face_row_lengths();
  const int32_t n_fo = p_fo != nullptr ? Face_fo.count : 0;
  const int32_t n_frw = p_frw != nullptr ? Face_frw.count : 0;
  if (!alloc_items(&f.fo_size, n_fo, mem__b_io_2005__p_fo) || !alloc_items(&f.p_fo, n_fo, mem__b_io_2005__p_fo) ||
      !alloc_items(&f.p_frw, int64_t{n_frw} * f.frw_length, mem__b_io_2005__p_frw)) {
    free_face_params();
    return 0;
  }
  f.n_fo = n_fo;
  for (int32_t o = 0; o < n_fo; ++o) {
    // The row was made for the code the opening was first given: a fan's
    // is the longer. An opening whose code has since dropped to a wall
    // code or 0 still holds that row.
    const int32_t first = WType_fo_orig != nullptr ? WType_fo_orig[o] : fw_WType[Face_fo.faces[o]->fid];
    const int32_t length = get_bnd_row_size(first == 5 || first == 50 ? 5 : 1);
    if (!alloc_items(&f.p_fo[o], length, mem__b_io_2005__p_fo)) {
      free_face_params();
      return 0;
    }
    f.fo_size[o] = length;
    copy_row(p_fo[o], length, f.p_fo[o]);
  }
  f.n_frw = n_frw;
  f.frw_held = f.frw_length;
  for (int32_t i = 0; i < n_frw; ++i) copy_row(p_frw[i], f.frw_length, f.p_frw + int64_t{i} * f.frw_length);
  return 1;
}

std::wstring fld_store_name(int32_t mode) {
  wchar_t number[32];
  switch (mode) {
    case STORE_NUMBERED:
      std::swprintf(number, 32, L"r_%06d.fld", CurrentIteration);
      return ResultsFolderPrefix + number;
    case STORE_INTERMEDIATE:
      std::swprintf(number, 32, L"r_%06d++.fld", CurrentIteration);
      return ResultsFolderPrefix + number;
    case STORE_BACKUP:
      return TmpResultsFile;
    default:
      return ProjectResultsFile;
  }
}

std::wstring fld_saved_copy_name() {
  std::wstring name = ProjectResultsFile + L".bkp";
  for (int32_t i = 0; file_exists(name) && i < INT32_MAX; ++i) name = ProjectResultsFile + std::to_wstring(i) + L".bkp";
  return name;
}

namespace {
constexpr int32_t kStateValues = 25;  // a cell's state vector
}  // namespace

void store_cell_state(CV* cv, const double* state) {
  const SUBDOMAIN* sd = cv->subdomain;
  const bool solid = cv->is_solid() || sd == nullptr;
  const int32_t kept = std::min(solid ? US_DIM : sd->n_total, kStateValues);
  const int32_t copied = std::min(solid ? US_DIM : sd->n_copied, kStateValues);
  for (int32_t i = 0; i < kept && cv->U != nullptr; ++i) cv->U[i] = state[i];
  for (int32_t i = 0; i < copied && cv->Us != nullptr; ++i) cv->Us[i] = state[i];
}

void set_cell_initial_state(CV* cv, bool with_energy) {
  double state[kStateValues] = {};
  call_Indata(cv, state);
  store_cell_state(cv, state);
  // A layout without an energy slot (index 0 is the pressure) has nothing to fill.
  const int32_t energy = cv->subdomain != nullptr ? cv->subdomain->slot_energy : 0;
  if (!with_energy || energy <= 0 || energy >= kStateValues) return;
  state[energy] = calc_rhoE_total(cv, state);
  store_cell_state(cv, state);
}

void call_Indata(const CV* cv, double* state) {
  try {
    Indata(cv, state);
  } catch (...) {
    slv_printf("ERROR: %s(%d) : in call of Indata\n", kModule, __LINE__);
    throw;
  }
  if (!cv->is_solid() && CompressibleRun == 0) state[0] = calc_P_rel(cv, state[0]);
}

namespace {

// A solid cell's two value arrays of the solid vector's length, when it
// has none; false (logged) when there is no memory for them.
bool give_solid_arrays(CV* cv) {
  if (cv->U != nullptr) return true;
  if (alloc_items(&cv->U, std::max(US_DIM, 1), mem__b_io_utils__cv_U) &&
      alloc_items(&cv->Us, std::max(US_DIM, 1), mem__b_io_utils__cv_Us)) {
    return true;
  }
  slv_printf("ERROR: %s(%d): no memory for the values of %ld solid cells\n", kModule, __LINE__,
             static_cast<long>(nCV_solid));
  return false;
}

}  // namespace

int set_initial_state() {
  if (SolidOnlyRun == 0)
    for (int32_t c = 0; c < nFCV; ++c) set_cell_initial_state(pFCV[c], CompressibleRun == 0);
  // The solid cells are not numbered yet: they are taken from the mesh's
  // cell table. Read from a mesh file they have no values yet (the fluid
  // cells got theirs with their subdomains).
  if (CHTRun != 0)
    for (int32_t c = nCV_fluid; CV_arr != nullptr && c < nCV_fluid + nCV_solid; ++c) {
      CV* cv = CV_arr[c];
      if (!give_solid_arrays(cv)) return 0;
      set_cell_initial_state(cv, false);
    }
  return 1;
}

int init_missing_solid_values() {
  for (int32_t c = nCV_fluid; CV_arr != nullptr && c < nCV_fluid + nCV_solid; ++c) {
    CV* cv = CV_arr[c];
    if (cv == nullptr || cv->U != nullptr) continue;
    if (!give_solid_arrays(cv)) return 0;
    set_cell_initial_state(cv, false);
  }
  return 1;
}

int widen_old_solid_values(int32_t stored) {
  if (stored < 0 || stored >= US_DIM) return 1;
  std::vector<double> kept;
  for (int32_t c = nCV_fluid; CV_arr != nullptr && c < nCV_fluid + nCV_solid; ++c) {
    CV* cv = CV_arr[c];
    if (cv == nullptr || cv->U == nullptr) continue;
    kept.assign(cv->U, cv->U + stored);
    m_free(&cv->U);
    m_free(&cv->Us);
    if (!give_solid_arrays(cv)) return 0;
    set_cell_initial_state(cv, false);
    std::copy(kept.begin(), kept.end(), cv->U);
    std::copy(kept.begin(), kept.end(), cv->Us);
  }
  for (int32_t s = 0; Subdomains.solid_size != nullptr && s < Subdomains.n_solid; ++s) Subdomains.solid_size[s] = US_DIM;
  return 1;
}

int Store_Res(int32_t mode) {
  const int64_t estimate = estimate_store_size();
  slv_printf("Estimated FLD size=%.2f Mb\n", static_cast<double>(estimate) / 1048576.0);
  if (!host_consents(estimate)) {
    slv_printf("ERROR: %s(%d): not enough free space in the project folder for \"%s\" (%.2f Mb): results not saved\n",
               kModule, __LINE__, narrow(fld_store_name(mode)).c_str(), static_cast<double>(estimate) / 1048576.0);
    return 0;
  }
  // Versions 1 and 2 are written; a run on the obsolete version 0 has
  // nothing it could write, which is a failed store.
  if (FldFormatVersion != 1 && FldFormatVersion != 2) {
    slv_printf("ERROR: %s(%d): obsolete function: Store_Res_1\n", kModule, __LINE__);
    return 0;
  }
  if (!write_fld_file(mode)) return 0;
  if (mode == STORE_BACKUP && !rename_backup()) return 0;
  Terminal.NotifyResultsSaved();
  slv_printf("OK\n");
  return 1;
}

namespace {

// The file a run starts from: the mesh file when the mesher wrote it after
// the results were stored (or there are no results), else the results file.
std::wstring start_file() {
  struct stat mesh {}, results {};
  if (ProjectMeshFile.empty() || stat(narrow(ProjectMeshFile).c_str(), &mesh) != 0) return ProjectResultsFile;
  if (stat(narrow(ProjectResultsFile).c_str(), &results) != 0) return ProjectMeshFile;
  const bool newer = mesh.st_mtim.tv_sec != results.st_mtim.tv_sec ? mesh.st_mtim.tv_sec > results.st_mtim.tv_sec
                                                                    : mesh.st_mtim.tv_nsec > results.st_mtim.tv_nsec;
  return newer ? ProjectMeshFile : ProjectResultsFile;
}

}  // namespace

int Load_Res() {
  int32_t version = 0, swap = 0, kind = 0;
  const std::wstring start = start_file();
  if (!check_fld_format(start.c_str(), &version, &swap, &kind)) return 0;
  if (version == 0) {
    slv_printf("ERROR: %s(%d): obsolete function: Load_Res_1\n", kModule, __LINE__);
    return 0;
  }
  // The kept face rows are read to the run's lengths (a file of other
  // lengths is logged), for the boundary set-up to take.
  set_face_row_lengths();
  if (!read_results_file(narrow(start))) return 0;
  // A file of an older release may bring solid cvs without values.
  if (OldConversion.values_started && CHTRun != 0 &&
      (!widen_old_solid_values(OldConversion.solid_values) || !init_missing_solid_values()))
    return 0;
  FldFormatVersion = version;
  LoadedFileKind = kind == 2 ? 2 : 1;
  CurrentIteration = RunState.iteration;
  publish_step_switches();
  if (LoadedFileKind == 2) PhysicalTime = RunState.time;
  // A continued run keeps the radiation results it stopped with.
  if (LoadedFileKind == 2 && RunState.radiation != 0) ReadRadResults(narrow(start));
  if (!DetachedRun) {
    load_solver_blocks(narrow(start));
    load_goal_blocks(narrow(start));
  }
  return 1;
}

int32_t slv_max_lev = 0;

namespace {

int take_brick_level(BRICK* brick, void* deepest) {
  const int32_t level = std::abs(static_cast<int32_t>(brick->ref_level)) + brick->refinements;
  int32_t* max_level = static_cast<int32_t*>(deepest);
  *max_level = std::max(*max_level, level);
  return 1;
}

}  // namespace

int32_t calc_slv_max_lev() {
  int32_t deepest = 0;
  scan_mesh(take_brick_level, &deepest, SCAN_ALL);
  slv_max_lev = deepest;
  slv_printf("slv_max_lev=%d\n", slv_max_lev);
  return slv_max_lev;
}

void b_io1_reset() {
  slv_max_lev = 0;
  LoadedFileKind = 0;
  FldFormatVersion = 0;
  LastSavedFile.clear();
  LastSavedTime = 0.0;
  g_saved_run = -1;
}
