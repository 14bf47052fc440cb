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

#include "fuzz/fuzz_input.h"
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

using fuzzinput::input_path;
using fuzzinput::store_input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::silence_readers();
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
