// Results to mesh: ConvertFld_2_Cpt writes the mesh of a results file as a
// mesh file of a new mesh identity, from which a new calculation starts. A
// mesh-file source is copied as it is. Either way the destination is
// written to a temporary file beside it and renamed only when complete, so
// a failure never leaves a half-written destination or loses an old one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/w_input2.h"
#include "viewer/load/w_main.h"
#include "platform/win/regular_file.h"

namespace {

constexpr const char* kSource = "source/viewer/w_fld2cpt_convert";
constexpr int32_t CONVERT_DONE = 0;
constexpr int32_t CONVERT_NO_SOURCE = 1;       // not copied or not loaded
constexpr int32_t CONVERT_NO_DESTINATION = 3;  // not opened, or its first write failed
constexpr int32_t CONVERT_WRITE_FAILED = 10;
constexpr int16_t MESH_FILE_CODE = 5;

// Both paths are UTF-16 during a conversion; the client's setting returns
// with every result.
struct SWidePathsScope {
  int32_t held = v_int_arr[106];
  SWidePathsScope() { v_int_arr[106] = 1; }
  ~SWidePathsScope() { v_int_arr[106] = held; }
};

std::string posix(const char16_t* path) { return qv::to_posix_path(qv::from_utf16(path)); }

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool folder_writable(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return access(folder.c_str(), W_OK) == 0;
}

int copy_bytes(CFldFile* out, void* arg) {
  FILE* in = qv::fopen_regular(*static_cast<const std::string*>(arg), "rb");
  if (in == nullptr) return 0;
  char buffer[65536];
  size_t n = 0;
  bool ok = true;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out->file) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return ok ? 1 : 0;
}

// Block 105 of a mesh file: all 0 but the base-cell count and the version.
int write_mesh_run_info(CFldFile* f) {
  double s[A_ARR_SIZE] = {};
  s[6] = static_cast<double>(base_brick_count());
  s[7] = 302.0;
  return f->BeginBlock(105) && f->dbl_write(s, A_ARR_SIZE) && f->EndBlock();
}

// Block 123 with a new mesh identity and no results identity; the loaded
// field keeps its own.
int write_new_identity(CFldFile* f) {
  uint8_t mesh[16], results[16];
  std::memcpy(mesh, mesh_identity, 16);
  std::memcpy(results, solution_identity, 16);
  UUID fresh;
  const bool made = UuidCreate(&fresh) == RPC_S_OK;
  std::memcpy(mesh_identity, &fresh, 16);
  std::memset(solution_identity, 0, 16);
  const int ok = made && WriteModelGuids(f);
  std::memcpy(mesh_identity, mesh, 16);
  std::memcpy(solution_identity, results, 16);
  return ok;
}

struct SMeshWrite {
  bool code_written = false;
};

int write_mesh_file(CFldFile* f, void* arg) {
  auto* state = static_cast<SMeshWrite*>(arg);
  if (!f->shrt_write(&MESH_FILE_CODE, 1)) return 0;
  state->code_written = true;
  int ok = WriteTopology(f, I_arr);
  if (ok && Geometries.count > 0) ok = WriteBlock304(f);
  ok = ok && xsl.Save(f) && WriteSettings(f) && WriteIntSettings(f) && WriteCellCounts(f) && WriteCellLevels(f);
  ok = ok && write_new_identity(f) && WriteTopology411(f) && WriteTopology413(f) && write_mesh_run_info(f);
  return ok;
}

int32_t copy_mesh_file(const std::string& source, const std::string& destination) {
  std::string from = source;
  return write_fld_replacing(destination, copy_bytes, &from, nullptr) == 1 ? CONVERT_DONE : CONVERT_NO_SOURCE;
}

int32_t convert_results(const char16_t* source, const std::string& destination) {
  if (!folder_writable(destination)) return CONVERT_NO_DESTINATION;
  v_int_arr[118] = 2;
  if (!store_load_path(source) || VIEWER_main(0) != 1) {
    v_int_arr[118] = 0;
    return CONVERT_NO_SOURCE;
  }
  SMeshWrite state;
  const int written = write_fld_replacing(destination, write_mesh_file, &state, nullptr);
  int32_t result = CONVERT_DONE;
  if (written != 1) {
    slv_printf("Error in ConvertFld_2_Cpt() %s(%d)\n", kSource, __LINE__);
    result = written < 0 || !state.code_written ? CONVERT_NO_DESTINATION : CONVERT_WRITE_FAILED;
  }
  v_int_arr[118] = 0;
  release_field();
  return result;
}

}  // namespace

// 0 done; 1 the source could not be copied or loaded; 3 the destination
// could not be written (the source itself included); 10 the writing failed.
QV_EXPORT int32_t ConvertFld_2_Cpt(const char16_t* source, const char16_t* destination) {
  SWidePathsScope wide;
  try {
    if (source == nullptr || destination == nullptr || source[0] == 0 || destination[0] == 0)
      return CONVERT_NO_SOURCE;
    const std::string from = posix(source);
    const std::string to = posix(destination);
    if (same_file(from, to)) {
      slv_printf("ERROR: %s(%d): the converted file would replace its own source\n", kSource, __LINE__);
      return CONVERT_NO_DESTINATION;
    }
    const SFieldFileCheck check = check_field_file(from);
    if (check.kind < 0) return CONVERT_NO_SOURCE;
    if (check.kind == 1) return copy_mesh_file(from, to);
    return convert_results(source, to);
  } catch (...) {
    slv_printf("Error in ConvertFld_2_Cpt() %s(%d)\n", kSource, __LINE__);
    release_field();
    return CONVERT_WRITE_FAILED;
  }
}
