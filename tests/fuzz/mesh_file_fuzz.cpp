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

#include "fuzz/fuzz_input.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "host/cli/mesh_summary.h"

namespace {

using fuzzinput::input_path;
using fuzzinput::store_input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::silence_readers();
  if (!store_input(data, size)) return 0;
  const std::string path = input_path();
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
