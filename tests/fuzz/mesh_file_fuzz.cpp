// Fuzz target of the mesh file as `tevlor meshinfo` reads it: the format
// code, the whole file through the results reader, then the summaries of
// the grid, the cells and the boundary-condition faces that meshinfo
// prints. Whatever the bytes, the read answers 1 or 0 and the summaries
// only ever see a mesh that was read whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "host/tools/mesh_summary.h"

namespace {

void quiet(const char*) {}

int input_fd() {
  static const int fd = memfd_create("mesh_fuzz_input", MFD_CLOEXEC);
  return fd;
}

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
  const std::string path = "/proc/self/fd/" + std::to_string(input_fd());
  b_io_2005_reset();
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return 0;
  file.ReadFormatCode();
  file.Close();
  if (read_results_file(path)) {
    nlohmann::json summary = mesh_grid_summary();
    summary["cells"] = mesh_cells_by_kind();
    add_bcf_summary(&summary);
  }
  stream_close2();
  b_io_2005_reset();
  return 0;
}
