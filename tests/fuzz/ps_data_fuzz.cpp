// Fuzz target of the particle-study results file reader: every input is
// written to an anonymous in-memory file and loaded as a study file with
// the ids its own identity block names (so the reader goes past that
// check), then every trajectory's columns and flags are read lazily as the
// study's evaluators would. Whatever the bytes, the load must answer
// without touching memory it does not own, and every run a load accepted
// must be readable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/results/ps_data_file.h"
#include "fuzz/fuzz_input.h"
#include "platform/win/paths.h"

namespace {

void read_every_run(const CFldFile& file, const SPsStudyResults& study) {
  const int64_t columns = static_cast<int64_t>(study.values.size());
  std::vector<double> column;
  std::vector<uint8_t> flags;
  for (const SPsInjection& inj : study.injections)
    for (const SPsTrajectory& t : inj.trajectories) {
      column.resize(static_cast<size_t>(t.point_count));
      flags.resize(static_cast<size_t>(t.point_count));
      for (int64_t j = 0; j < columns; ++j)
        if (!ReadTrajectoryColumn(&file, t.values_offset + j * t.point_count * 8, t.point_count, column.data()))
          __builtin_trap();  // the load vouched for this run
      if (!ReadTrajectoryFlags(&file, t.flags_offset, t.point_count, flags.data())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::silence_readers();
  if (!fuzzinput::store_input(data, size)) return 0;
  const std::wstring path = qv::to_stored_path(fuzzinput::input_path());
  SPsLoadContext context;
  ReadStudyIds(path, &context.results_id, &context.study_id);
  context.wall_faces = 4;
  context.older_wall_faces = 3;
  context.table_index = [](int32_t id) { return id >= 150 && id <= 158 ? id - 150 : -1; };
  CFldFile file;
  if (file.Open(path.c_str(), L"rb")) {
    SPsStudyResults study;
    if (ReadStudyResults(&file, context, &study).ok) read_every_run(file, study);
    file.Close();
  }
  GUID id;
  ReadResultsFileId(path, &id);
  return 0;
}
