// The main mesh-generation sequence.
//
// Notices to the host, by number (their meaning belongs to the host):
// progress 25 .. 100; messages 20 memory, 1 base mesh, 54 captured, 51
// conservation, 35 saving, 21 stored, 16 clean-up, 26 normal end, 27
// terminated, 25 abnormal end; flags 7 ended by termination or abnormally,
// 8 ended normally, 16 memory ran out, 17 terminated in post-processing;
// state 20 after a normal end.
#include "capture/3c_tst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "capture/3c_clc4.h"
#include "capture/b_io_cpt.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "capture/s_util.h"
#include "capture/sw_form.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_ray_collector.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "platform/win/clock.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

const char kModule[] = "3c_tst";
constexpr int32_t kMemoryNotice = 41;

// ---- the stages this program does not contain ----
int missing(const char* stage) {
  slv_printf("ERROR: %s(%d): %s is not part of this version of the mesh generator\n", kModule,
             __LINE__, stage);
  cpt_abort_flag = 1;
  return 0;
}
int missing_init(IQVProject*, int) { return missing("Reading the geometry database") - 1; }
int missing_hash() { return missing("Hashing the geometry triangles"); }
int missing_prepare() { return missing("Preparing the bricks for the capture"); }
int missing_build() { return missing("Capturing the geometries"); }
void missing_symmetry() { missing("The 2-D symmetry check"); }
void missing_volume_marks() { missing("Marking bricks near volume refinement"); }
void missing_brick_types() { missing("Settling the brick types"); }
void missing_conservation() { missing("The geometry conservation"); }
int missing_processing() {
  missing("The post-capture processing");
  return 3;
}
void missing_cell_count(int32_t) { missing("Counting the cells of a geometry"); }
void missing_publish() { missing("Sending the cell counts"); }

// ---- log helpers ----
// Opens a block of the capture log for the life of the object.
struct CLogBlock {
  explicit CLogBlock(const char* caption) { slv_log_block_begin(caption); }
  ~CLogBlock() { slv_log_block_end(); }
  CLogBlock(const CLogBlock&) = delete;
  CLogBlock& operator=(const CLogBlock&) = delete;
};

void log_date_time() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  slv_printf("%d.%d.%d\t%d:%d:%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

void log_stamped(const char* text) {
  slv_printf("%s", text);
  log_date_time();
  slv_printf("\n");
}

// Wide text narrowed by its low bytes, at most 1023 characters.
std::string narrow_low_bytes(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 1023; ++i) out += static_cast<char>(text[i] & 0xFF);
  return out;
}

void memory_report(const char* label) {
  if (cpt_memory_report == 1) m_mem_status(kModule, __LINE__, label);
}

void write_mesh_report() {
  char text[1024];
  int used = 0;
  auto add = [&](const char* format, auto... values) {
    if (used < static_cast<int>(sizeof text)) {
      const int n = std::snprintf(text + used, sizeof text - used, format, values...);
      if (n > 0) used += n;
    }
  };
  add("\n/***************Mesh info************************/\n");
  add("Mesh dimensions:\n");
  add("\t\t\t\tI[0 ]=%d\n", I_arr[i_slot::kBaseCells]);
  add("\t\t\t\tI[1 ]=%d\n", I_arr[i_slot::kBaseCells + 1]);
  add("\t\t\t\tI[2 ]=%d\n", I_arr[i_slot::kBaseCells + 2]);
  add("Capture level\t\t\tI[10]=%d\n", I_arr[i_slot::kCaptureLevel]);
  add("Cells per gap size\t\tI[13]=%d\n", I_arr[i_slot::kCellsPerGap]);
  add("Max. volume ref.level\tI[14]=%d\n", I_arr[i_slot::kMaxVolumeLevel]);
  add("Body boundary ref.level\tI[20]=%d\n", I_arr[i_slot::kBodyBoundaryLevel]);
  add("Solver refinement level\tI[47]=%d\n", I_arr[i_slot::kRefinementLevel]);
  add(cpt_thin_walls_flag ? "\nOptimize thin walls resolution   On\n" : "\nOptimize thin walls resolution   Off\n");
  add(I_arr[i_slot::kThinWalls] != 0 ? "Thin walls parcon                On\n" : "Thin walls parcon                Off\n");
  add("\nComp. domain size:\n");
  for (int i = 0; i < 6; ++i) add("\t\t\t\ta[%d  ]=%g\n", i, a_arr[i]);
  add("Wall thickness\t\ta[231]=%g\n", a_arr[a_slot::kMinWallThickness]);
  add("Gap size\t\t\ta[232]=%g\n", a_arr[a_slot::kMinGapSize]);
  add("/************************************************/\n");
  slv_printf("%s", text);
}

void write_run_reports() {
  CLogBlock block("Mesh Info");
  const std::wstring computer = qv::computer_name();
  if (!computer.empty()) slv_printf("Computer name:\t%s\n", narrow_low_bytes(computer).c_str());
  write_mesh_report();
}

// The run's own swap files live in the process's private folder; nothing
// in the project folder is touched.
void delete_own_swap_files() {
  const std::string folder = qv::private_temp_folder();
  if (folder.empty()) return;
  const std::wstring stored = qv::to_stored_path(folder);
  for (const std::wstring& name : qv::find_files(stored, L"*.swp")) qv::delete_file(stored + L"\\" + name);
}

// The coordinate stack down to the deepest level that I[20] or the mesh
// settings records ask for, so that every refinement of the capture finds
// its lines on the stack. The capture's crossings keep their triangle and
// surface parameters: the reference faces and curvatures are found from
// them.
bool build_x_stack() {
  xs_format = 2;
  const int32_t depth = std::clamp(std::max(I_arr[i_slot::kBodyBoundaryLevel], max_settings_level_all()), 0, XSL_MAX_LEVEL);
  xsl.level = 0;
  if (!xsl.BuildLines() || !xsl.IncreaseLevel(depth)) return false;
  MaxLevel = xsl.level;
  calc_brick_positions();
  return true;
}

// Step 6: base mesh generation; false when a stage failed.
bool prepare_capture() {
  cpt_report_cpu_time();
  slv_printf("3. Base mesh generation.\n");
  TerminalMessage(1);
  if (cpt_abort_flag) return false;
  if (!CaptureStages.hash_geometries()) return false;
  // The lines beside walls that lie on them before the shift go to the
  // walls' solid side, before any ray is cast along them. Where the solids
  // conduct heat their cut cells are control volumes too, and the lines
  // stay where the shift put them.
  if (GeometrySet.count > 0 && a_arr[a_slot::kHeatConduction] == 0.0)
    keep_base_lines_off_wall_planes(GeometrySet.items[0].m_Triangles.data, GeometrySet.items[0].TriangleCount());
  if (!build_x_stack() || !CaptureStages.prepare_capture_bricks()) return false;
  // without a usable private folder every geometry simply stays in memory
  CaptureSwap.start_swapping(qv::private_temp_folder(), true);
  CaptureSwap.SaveUnchangeableOnce();
  Terminal.SetProgress(26);
  memory_report("After init step");
  return true;
}

// Steps 8 to 12, after the capture; 0 to go on, else the stage ended the run.
int settle_mesh() {
  TerminalMessage(54);
  Terminal.SetProgress(60);
  CaptureStages.check_2d_symmetry();
  Terminal.SetProgress(65);
  CaptureStages.mark_bricks_near_vol_refd();
  Terminal.SetProgress(70);
  CaptureStages.finalize_brick_types();
  Terminal.SetProgress(80);
  if (I_arr[i_slot::kThinWalls] == 0) {
    TerminalMessage(51);
    CaptureStages.conserve_geometry();
  }
  memory_report("Before PostMeshConservation");
  const int processed = CaptureStages.process_captured_mesh();
  if (processed == 2) {
    slv_printf("%s(%d): Mesh generation was terminated.\n", kModule, __LINE__);
    cpt_termination_state = 3;
    Terminal.NotifyFlag(17, 1);
    return 2;
  }
  if (processed == 3) throw 1;
  memory_report("After PostMeshConservation");
  cpt_report_cpu_time();
  slv_printf("Current CPU = %d sec\n", cpt_cpu_time());
  memory_report("After ConvertToSolverFormat and MeshConservation");
  CaptureStages.count_geometry_cells(0);
  CaptureStages.publish_cell_counts();
  slv_printf("NC_Total = %d, NC_Ingas = %d, NC_Inbod = %d, NC_Part+NC_Unres = %d / NC_Unres = %d\n", NC_Total,
             NC_Ingas, NC_Inbod, NC_Part + NC_Unres, NC_Unres);
  slv_printf("\nNx=%d\nNy=%d\nNz=%d\nMax_RL=%d\n", nBase[0], nBase[1], nBase[2], capture_max_level());
  Terminal.SetProgress(95);
  return cpt_abort_flag ? 2 : 0;
}

int store_mesh(const CProjectFileNames& names) {
  slv_printf("12. Saving initial mesh in: %s .\n", narrow_low_bytes(names.mesh).c_str());
  TerminalMessage(35);
  if (I_arr[i_slot::kThinWalls] == 0) {
    // the rays that no cut cell needs are not stored
    slv_printf("XSL uses %f Mb.\n", xsl.GetMemSize() * std::ldexp(1.0, -20));
    xsl.FreeUnused();
    slv_printf("XSL uses %f Mb.\n", xsl.GetMemSize() * std::ldexp(1.0, -20));
  }
  slv_printf("Storing results...\n");
  const int result = write_capture_mesh_file() != 0 ? 1 : 0;
  slv_printf("OK\n");
  cpt_report_cpu_time();
  TerminalMessage(21);
  return result;
}

// Step 15: the mesh was written straight to the mesh file (the results
// file keeps the earlier results until a solve stores new ones), so there
// is nothing left to copy; the residuals of the earlier mesh go.
int copy_to_mesh_file(const CProjectFileNames& names) {
  slv_printf("Copying... ");
  if (qv::file_exists(names.mesh)) qv::delete_file(names.residuals);
  slv_printf("OK\n");
  return 1;
}

void finish_run() {
  if (cpt_termination_state == 3) {
    log_stamped("Mesh generation terminated at\t");
    TerminalMessage(27);
    Terminal.NotifyFlag(7, 1);
  } else {
    log_stamped("Mesh generation normally finished at\t");
    TerminalMessage(26);
    Terminal.NotifyFlag(8, 1);
    Terminal.NotifyState(20);
  }
  cpt_report_cpu_time();
  slv_printf("Mesher CPU = %d sec\n", cpt_cpu_time());
  log_stamped("Mesher is finished at\t");
  memory_report("Before exit from main_capture()");
  Terminal.SetProgress(100);
}

// Steps 2 to 17; throws on an abnormal end.
int run_sequence(const CProjectFileNames& names) {
  if (!read_capture_settings()) cpt_abort_flag = 1;
  write_run_reports();
  delete_own_swap_files();
  Terminal.SetProgress(25);
  slv_printf("1. Initial memory allocation.\n");
  TerminalMessage(20);
  if (!cpt_abort_flag && !build_base_cell_array()) cpt_abort_flag = 1;
  int result = 0;
  if (!prepare_capture() || !CaptureStages.build_geometries()) {
    slv_printf("%s(%d): Mesh generation was terminated.\n", kModule, __LINE__);
    xsl_activate_geometry(0);
  } else if (settle_mesh() == 0) {
    result = store_mesh(names);
  }
  TerminalMessage(16);
  Terminal.SetProgress(99);
  slv_printf("Cleaning memory... ");
  release_capture_memory();
  CaptureGeometries.clear();
  clear_mesh_settings();
  release_mesh_settings();
  slv_printf("OK\n");
  if (result == 1 && cpt_termination_state == 0) result = copy_to_mesh_file(names);
  finish_run();
  return result;
}

void report_out_of_memory() {
  if (!cpt_out_of_memory) return;
  slv_printf("ERROR! Not enough memory to generate the mesh.\n");
  Terminal.NotifyFlag(16, 1);
}

// The abnormal end of a run after an exception.
void end_abnormally() {
  try {
    release_capture_memory();
    if (Terminal.GetStopRequest()) {
      TerminalMessage(27);
      log_stamped("\nMesh generation terminated at\t");
      Terminal.NotifyFlag(7, 1);
      Terminal.SetStopRequest(0);
    } else {
      TerminalMessage(25);
      report_out_of_memory();
      log_stamped("\nMESH GENERATION ABNORMALLY TERMINATED at\t");
      Terminal.NotifyFlag(7, 1);
    }
  } catch (...) {
    TerminalMessage(25);
    report_out_of_memory();
    slv_printf("\nMESH GENERATION ABNORMALLY TERMINATED\n");
  }
}

int count_level(BRICK* brick, void* deepest) {
  auto* level = static_cast<int32_t*>(deepest);
  *level = std::max<int32_t>(*level, brick->level);
  return 1;
}

}  // namespace

SCaptureStages capture_stages_missing() {
  return {missing_init,       missing_hash,          missing_prepare,      missing_build,
          missing_symmetry,   missing_volume_marks,  missing_brick_types,  missing_conservation,
          missing_processing, missing_cell_count,    missing_publish};
}

SCaptureStages CaptureStages = capture_stages_built();

int32_t capture_max_level() {
  int32_t deepest = 0;
  if (BaseBricks != nullptr) scan_mesh(count_level, &deepest, SCAN_LEAVES);
  return deepest;
}

int cpt_check_pause_stop() {
  while (Terminal.GetPauseCount() > 0) {
    Sleep(50);
    if (Terminal.GetStopRequest()) {
      Terminal.SetPauseCount(0);
      break;
    }
  }
  if (Terminal.GetStopRequest()) {
    cpt_abort_flag = 1;
    cpt_termination_state = 3;
    Terminal.SetStopRequest(0);
  }
  return cpt_abort_flag;
}

void release_capture_memory() {
  cpt_check_pause_stop();
  CaptureSwap.stop_swapping();
  brickstruct_release_all();
  free_bcf();  // the face structure's own arrays, which free_mesh leaves
  free_mesh();
  RayCollector.Clear();
  release_geometry_database();
  for (double& value : a_arr) value = 0.0;
  cpt_check_pause_stop();
  xsl.Clear();
  free_geometries();  // after the stack, as mesh_reset does
}

int main_capture() {
  const CProjectFileNames names(cpt_document_path, kCaptureLogSuffix);
  CLogBlock block("main_mesher");
  slv_printf("Project: %s\n", narrow_low_bytes(cpt_document_path).c_str());
  cpt_report_cpu_time();
  try {
    return run_sequence(names);
  } catch (const std::bad_alloc&) {
    cpt_out_of_memory = 1;
    Terminal.NotifyMemory(kMemoryNotice, 0, 0);
  } catch (...) {
  }
  end_abnormally();
  return 0;
}
