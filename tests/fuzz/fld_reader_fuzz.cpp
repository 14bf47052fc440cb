// Fuzz target of the results and mesh file reader: every input is written
// to an anonymous in-memory file and read as a results file; whatever the
// bytes, the reader must answer 1 or 0 without touching memory it does not
// own. The results library's readers of the results part (goals,
// substances, tables, face values) run on the same bytes. Nothing is left on
// disk, however many processes a run starts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_field_tables.h"
#include "common/results/b_io_goals.h"
#include "common/results/b_io_substances.h"
#include "common/results/b_io_utils3.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"

namespace {

void quiet(const char*) {}

// The input file: a memory file of this process, opened by the reader
// through its /proc name. -1 when it cannot be made.
int input_fd() {
  static const int fd = memfd_create("fld_fuzz_input", MFD_CLOEXEC);
  return fd;
}

std::string input_path() { return "/proc/self/fd/" + std::to_string(input_fd()); }

bool store_input(const uint8_t* data, size_t size) {
  const int fd = input_fd();
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    mesh_set_log_sink(quiet);
    m_alloc_set_error_sink(quiet);
    m_alloc_set_warning_sink(quiet);
    return true;
  }();
  (void)once;
  if (!store_input(data, size)) return 0;
  b_io_2005_reset();
  read_results_file(input_path());
  b_io_2005_reset();
  // The same bytes as a file of an older release.
  CFldFile file;
  if (file.Open(input_path().c_str(), "rb")) {
    const int16_t code = file.ReadFormatCode();
    if (code >= 3 && code < 7) ReadOldMesh(&file, (code - 1) / 2, 0);
    stream_close2();
    file.Close();
  }
  b_io_2005_reset();
  // The results library's readers of the results part, each on its own.
  if (file.Open(input_path().c_str(), "rb")) {
    file.ReadFormatCode();
    ReadGoals(&file, default_analysis_window);
    ReadSubstances(&file);
    ReadSectionHistory(&file);
    ReadBoundaryLayer(&file, 4);
    ReadFlowU(&file);
    ReadHeatFluxU(&file);
    ReadHeader(&file, 2);
    stream_close2();
    file.Close();
  }
  free_goals_data();
  free_fluid_substances();
  free_solid_substances();
  free_section_history();
  free_boundary_layer_table();
  free_flow_u();
  free_heat_flux_u();
  b_io_2005_reset();
  return 0;
}
