// Fuzz target of the results and mesh file reader: every input is written
// to a private file and read as a results file; whatever the bytes, the
// reader must answer 1 or 0 without touching memory it does not own.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_2005.h"
#include "common/blockfile/zstream.h"
#include "common/runtime/m_alloc.h"

namespace {

void quiet(const char*) {}

const std::string& input_path() {
  static const std::string path = [] {
    char folder[] = "/tmp/qv_fld_fuzz_XXXXXX";
    const char* made = mkdtemp(folder);
    return std::string(made != nullptr ? made : "/tmp") + "/input.fld";
  }();
  return path;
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
  FILE* f = std::fopen(input_path().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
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
  return 0;
}
