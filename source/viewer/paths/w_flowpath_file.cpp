// The flow-path text file of the trajectory requests (see w_flowpath_file.h).
//
// The file is written in binary mode with explicit CR LF line ends, so the
// bytes are those of the text-mode files the system wrote. Every line is
// formatted whole into a buffer and written with one checked fwrite; the
// stream has a large buffer, so the cost is that of the formatting.
#include "viewer/paths/w_flowpath_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/services/c_solver_log.h"
#include "platform/win/atomic_file.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "common/results/flowpath_records.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/ps_params.h"
#include "viewer/paths/ps_solver.h"
#include "viewer/paths/ptk_parameters.h"
#include "platform/win/regular_file.h"

// Turns finished trajectories into tab-separated text along two separate routes. WriteFlowPathFile
// picks WriteNew or AppendTo for a request, and both run WriteBlocks, which numbers each block
// from the shared counter and leaves its lines to WriteFlowPathRows. The particle-study functions
// write instead to the stream held in the study, so OpenStudyFpStream must succeed before a header
// or block can be written; SaveStudyFpFile does the whole sequence itself. The run header also
// fills the study's selected_fields, which WriteStudyFpRunBlock later evaluates column by column,
// so that header has to come before the run's blocks. Lines on both routes pass through PutLine,
// where a short write or an injected failure becomes false and is handed up to the caller.
int32_t g_fpBlockCounter = 0;

namespace {

constexpr const char* kSource = "source/viewer/paths/w_flowpath_file";
// The base fields every point line starts with.
constexpr const char* kBaseFields[] = {"X (m)", "Y (m)", "Z (m)", "Length (m)", "Time (s)"};
// The stream's buffer: large enough that formatting, not the writes, sets the pace.
constexpr size_t kStreamBuffer = size_t(1) << 16;

// Line writes left before the injected failure; 0: no injection.
std::atomic<int32_t> FailWriteCountdown{0};

// Counts down one step per line and then stays at 1. With a countdown of 3, two lines pass (3 to
// 2, 2 to 1) and the third and all later ones fail until the countdown is set again.
bool InjectedWriteFailure() {
  int32_t left = FailWriteCountdown.load();
  if (left <= 0) return false;
  if (left == 1) return true;  // this write and every later one fail until the test ends the injection
  FailWriteCountdown.store(left - 1);
  return false;
}

// Writes one line and its CR LF; false when the stream takes less.
bool PutLine(FILE* stream, std::string& line) {
  // The line end goes into the caller's own string, so a string that is reused must be cleared or
  // rebuilt before its next line.
  line += "\r\n";
  if (InjectedWriteFailure()) return false;
  // A full count may mean just that the stream's buffer took the line. A disk error can still
  // appear at the close, which is why the callers that finish a file also check that step.
  return std::fwrite(line.data(), 1, line.size(), stream) == line.size();
}

bool PutText(FILE* stream, const char* text) {
  std::string line(text);
  return PutLine(stream, line);
}

// Appends printf output to `line`.
void Append(std::string& line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the small stack buffer first; vsnprintf returns the full length needed even when
// the text was cut, so texts of up to 95 characters need no allocation. The second argument list
// is required because the first call uses up the original one.
void Append(std::string& line, const char* format, ...) {
  char small[96];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n > 0 && size_t(n) < sizeof small) {
    line.append(small, size_t(n));
  } else if (n > 0) {
    // One element more than the text, for the terminating zero, which is not appended to the line.
    // Five coordinates near 1e30 in "%f" form take 38 characters each, 194 with the four tabs, and
    // come this way.
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    line.append(big.data(), size_t(n));
  }
  va_end(again);
}

// The display name of recorded parameter i, as UTF-8.
std::string ParameterName(const SPointParameter& p) {
  // The parameter object takes precedence over the table row. With neither, the empty name still
  // becomes a line in the header, so the later names keep their place relative to the value
  // columns.
  if (p.object != nullptr) return qv::to_utf8(p.object->m_name);
  if (p.row != nullptr && p.row->name != nullptr) return qv::to_utf8(p.row->name);
  return std::string();
}

// "Created " and the time. ctime's text is fixed by the C library
// (weekday, month, day, time, year and its own line feed), whatever the
// locale.
std::string CreatedLine() {
  const std::time_t now = std::time(nullptr);
  char created[64] = "";
  if (ctime_r(&now, created) == nullptr) created[0] = 0;
  std::string line = "Created ";
  line += created;
  // PutLine adds CR LF itself; keeping ctime's line feed would put an extra line into the header.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool WriteHeader(FILE* stream, const FP_OPTIONS& options) {
  std::string created = CreatedLine();
  if (!PutText(stream, "[GENERAL]") || !PutLine(stream, created) || !PutText(stream, "") ||
      !PutText(stream, "") || !PutText(stream, "[FIELDS]"))
    return false;
  for (const char* field : kBaseFields)
    if (!PutText(stream, field)) return false;
  // The order of the names is the order of the recorded values in a point line. For raw cell
  // values the request has a recorded_count but a null param_list, so the null test is needed and
  // the header then ends after the base fields.
  for (int32_t i = 0; options.param_list != nullptr && i < options.recorded_count; ++i) {
    std::string name = ParameterName(options.param_list[i]);
    if (!PutLine(stream, name)) return false;
  }
  return true;
}

// A request without a trajectory vector counts as written, with no blocks. A trajectory without
// points still gets its title and uses up a number.
bool WriteBlocks(FILE* stream, const FLOW_PATH& request) {
  if (request.trajectories == nullptr) return true;
  for (const FP_TRAJECTORY& t : *request.trajectories) {
    // An empty line, then the block's title.
    std::string empty, title;
    // The number is taken before the write is known to succeed; WriteFlowPathFile puts the counter
    // back if the call fails.
    Append(title, "[FP%d DATA]", g_fpBlockCounter++);
    if (!PutLine(stream, empty) || !PutLine(stream, title)) return false;
    if (WriteFlowPathRows(&t, stream, request.options.recorded_count, request.options.particle_param_count) != 1)
      return false;
  }
  return true;
}

int32_t WriteNew(const FLOW_PATH& request, const std::string& target) {
  qv::CAtomicFile file;
  if (!file.Open(target)) return 0;
  // setvbuf has to come before the first output on the stream.
  std::setvbuf(file.Stream(), nullptr, _IOFBF, kStreamBuffer);
  g_fpBlockCounter = 0;
  const bool ok = WriteHeader(file.Stream(), request.options) && WriteBlocks(file.Stream(), request);
  // Commit is reached only when the header and all blocks were written; otherwise the file object
  // goes out of scope uncommitted.
  return ok && file.Commit() ? 1 : 0;
}

int32_t AppendTo(const FLOW_PATH& request, const std::string& target) {
  bool created = false;
  int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // The open is tried in two steps to learn whether this call made the file, since a failure may
    // remove only a file of its own. O_EXCL makes the call fail if another process creates the
    // file in between, instead of taking that file for a new one.
    fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return 0;
  struct stat before;
  // A second descriptor cuts the file back after the stream is closed, so
  // that nothing the close flushes survives a failed call.
  const int keep = fstat(fd, &before) == 0 && S_ISREG(before.st_mode) ? dup(fd) : -1;
  // Anything but a regular file is refused here: it leaves keep at -1 and so the stream null,
  // because its old length could not be restored by truncation.
  FILE* stream = keep >= 0 ? fdopen(fd, "ab") : nullptr;
  if (stream == nullptr) {
    // No stream has taken over fd on this path, so it is closed by hand; after a successful
    // fdopen, fclose does that.
    close(fd);
    if (keep >= 0) close(keep);
    if (created) unlink(target.c_str());
    return 0;
  }
  std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
  bool ok = WriteBlocks(stream, request);
  // fclose stands first in the expression so that it also runs after a failed block; the other
  // order would skip it and leak the stream.
  ok = std::fclose(stream) == 0 && ok;
  // The cut must follow the close, which may still flush buffered lines. If a file of 1000 bytes
  // had grown to 1300, it goes back to 1000; a file created by this call is removed.
  if (!ok) {
    if (created) unlink(target.c_str());
    else if (ftruncate(keep, before.st_size) != 0) slv_printf("Error in WriteFlowPathFile() %s(%d)\n", kSource, __LINE__);
  }
  close(keep);
  return ok ? 1 : 0;
}

}  // namespace

void flowpath_file_fail_write_at(int32_t k) { FailWriteCountdown.store(k > 0 ? k : 0); }

int32_t WriteFlowPathRows(const FP_TRAJECTORY* t, FILE* stream, int32_t recordedCount, int32_t particleCount) {
  if (stream == nullptr || t == nullptr) return 0;
  const int64_t R = std::max(recordedCount, 0), Q = std::max(particleCount, 0);
  // Only the points that every per-point array holds.
  int64_t n = std::max(t->point_count, 0);
  // Each limit turns an element count into whole points, and an array without data allows none.
  // With point_count 10, 30 position floats and 18 recorded values at R = 2, the values hold 9
  // points, so 9 lines are written.
  n = std::min<int64_t>(n, t->positions.data != nullptr ? t->positions.count / 3 : 0);
  n = std::min<int64_t>(n, t->lengths.data != nullptr ? t->lengths.count : 0);
  n = std::min<int64_t>(n, t->times.data != nullptr ? t->times.count : 0);
  // Tested only for a positive R, which avoids a division by zero and lets a trajectory without
  // recorded values keep its lines.
  if (R > 0) n = std::min<int64_t>(n, t->values.data != nullptr ? t->values.count / R : 0);
  if (Q > 0) n = std::min<int64_t>(n, t->particle_values.data != nullptr ? t->particle_values.count / Q : 0);
  std::string line;
  for (int64_t i = 0; i < n; ++i) {
    line.clear();
    const float* p = t->positions.data + 3 * i;
    Append(line, "%f\t%f\t%f\t%f\t%f", double(p[0]), double(p[1]), double(p[2]), double(t->lengths.data[i]),
           double(t->times.data[i]));
    // Values lie point after point: with R = 3, value 1 of point 2 is element 7.
    for (int64_t k = 0; k < R; ++k) Append(line, "\t%g", t->values.data[i * R + k]);
    for (int64_t k = 0; k < Q; ++k) Append(line, "\t%g", t->particle_values.data[i * Q + k]);
    if (!PutLine(stream, line)) return 0;
  }
  return 1;
}

int32_t WriteFlowPathFile(const FLOW_PATH* request) {
  if (request == nullptr || request->file_path == nullptr || request->file_path[0] == 0) return 0;
  const std::string target = qv::to_posix_path(qv::from_utf16(request->file_path));
  // Remembered because WriteNew resets the counter and WriteBlocks advances it before the outcome
  // is known. After a new file with three trajectories (FP0 to FP2) it stands at 3, so an
  // appending request starts at FP3; if that request fails, the next one starts at FP3 again.
  const int32_t counter = g_fpBlockCounter;
  const int32_t written = request->append ? AppendTo(*request, target) : WriteNew(*request, target);
  if (written != 1) g_fpBlockCounter = counter;
  return written;
}

// ---- the particle-study variant ----

namespace {


std::string ValueName(const SPsParamRange& value) {
  const PTK_PARAMETER* row = ParticleValueRow(value.table_index);
  return row != nullptr && row->name != nullptr ? qv::to_utf8(row->name) : std::string();
}

// Offers each parameter of the collection to the feature; the selected
// ones name a field line each and become the study's selected flow fields.
bool WriteRunFields(FILE* stream, CParticleStudySolver* study) {
  // Cleared before the early return, so a study without a feature or a parameter collection ends
  // with no flow fields instead of those of an earlier run.
  study->selected_fields.clear();
  if (VisParams == nullptr || study->feature == nullptr) return true;
  for (const CParamMap* map : {&VisParams->FieldScalars(), &VisParams->FieldVectors()})
    for (const CVisualizationParameter* p : *map) {
      qv::Bstr key(p->m_guidText);
      int16_t selected = 0;
      // A query that fails counts as not selected, so one failing parameter does not end the
      // header.
      if (FAILED(study->feature->IsFieldSelected(key.get(), &selected)) || selected == 0) continue;
      std::string name = qv::to_utf8(p->m_name);
      if (!PutLine(stream, name)) return false;
      // Stored in the order of the name lines, scalars before vectors; the run blocks print their
      // field columns in this same order.
      study->selected_fields.push_back(qv::to_utf16(p->m_guidText));
    }
  return true;
}

// Selected keys that no longer resolve to a value or parameter are skipped without a blank line,
// unlike the run header, which writes a line for every particle value even when its name is empty.
bool WriteSelectionFields(FILE* stream, const CParticleStudySolver* study) {
  for (const std::u16string& key : study->selected_values) {
    const int32_t j = study->ValuePosition(key);
    if (j < 0 || study->results.values[size_t(j)].table_index < 0) continue;
    std::string name = ValueName(study->results.values[size_t(j)]);
    if (!PutLine(stream, name)) return false;
  }
  for (const std::u16string& key : study->selected_fields) {
    const CVisualizationParameter* p = VisParams != nullptr ? VisParams->Lookup(qv::from_utf16(key), false) : nullptr;
    if (p == nullptr) continue;
    std::string name = qv::to_utf8(p->m_name);
    if (!PutLine(stream, name)) return false;
  }
  return true;
}

}  // namespace

int32_t WriteStudyFpHeader(CParticleStudySolver* study, int32_t variant) {
  if (study == nullptr || study->fp_stream == nullptr) return 0;
  FILE* stream = study->fp_stream;
  std::string created = CreatedLine();
  if (!PutText(stream, "[GENERAL]") || !PutLine(stream, created)) return 0;
  if (study->feature != nullptr) {
    qv::Bstr name;
    // A feature whose name cannot be read just leaves the name line out; the header goes on.
    if (SUCCEEDED(study->feature->GetName(name.out()))) {
      std::string line = qv::to_utf8(name.str());
      if (!PutLine(stream, line)) return 0;
    }
  }
  if (!PutText(stream, "") || !PutText(stream, "[FIELDS]")) return 0;
  if (variant == 0) {
    for (const SPsParamRange& value : study->results.values) {
      std::string name = ValueName(value);
      if (!PutLine(stream, name)) return 0;
    }
    if (!WriteRunFields(stream, study)) return 0;
  } else if (!WriteSelectionFields(stream, study)) {
    return 0;
  }
  return PutText(stream, "") ? 1 : 0;
}

int32_t WriteStudyFpRunBlock(CParticleStudySolver* study, const PS_PATH& path) {
  if (study == nullptr || study->fp_stream == nullptr) return 0;
  FILE* stream = study->fp_stream;
  if (!PutText(stream, "[FP_DATA]")) return 0;
  const size_t nv = study->results.values.size();
  int64_t n = std::max(path.point_count, 0);
  if (nv > 0) n = std::min<int64_t>(n, path.values.data != nullptr ? path.values.count / int64_t(nv) : 0);
  // Without points or values the block ends after its title, with no closing empty line, and still
  // counts as written.
  if (n == 0 || nv == 0) return 1;
  const size_t nf = study->selected_fields.size();
  std::vector<double> fields;
  if (nf > 0) {
    // The positions of the x, y and z columns within a point's row. If one of them is not
    // recorded, the field array stays empty and the lines hold the particle values alone.
    const int32_t at[3] = {study->ValuePositionById(150), study->ValuePositionById(151), study->ValuePositionById(152)};
    if (at[0] >= 0 && at[1] >= 0 && at[2] >= 0) {
      std::vector<double> xyz[3];
      for (int a = 0; a < 3; ++a) {
        xyz[a].resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) xyz[a][size_t(i)] = path.values.data[i * int64_t(nv) + at[a]];
      }
      // One run of n values per field, the opposite of the path's point-by-point layout: with n =
      // 5, field 1 at point 3 is element 8. The zero fill is what gets printed for an entry the
      // evaluation does not set.
      fields.assign(size_t(n) * nf, 0.0);
      for (size_t k = 0; k < nf; ++k)
        EvaluateFieldAtPoints(xyz[0].data(), xyz[1].data(), xyz[2].data(), int32_t(n), study->selected_fields[k],
                              fields.data() + k * size_t(n));
    }
  }
  std::string line;
  for (int64_t i = 0; i < n; ++i) {
    line.clear();
    for (size_t j = 0; j < nv; ++j) Append(line, "\t%g", path.values.data[i * int64_t(nv) + int64_t(j)]);
    if (!fields.empty())
      for (size_t k = 0; k < nf; ++k) Append(line, "\t%g", fields[k * size_t(n) + size_t(i)]);
    if (!PutLine(stream, line)) return 0;
  }
  return PutText(stream, "") ? 1 : 0;
}

int32_t WriteStudyFpTableBlock(CParticleStudySolver* study, const SPsTrajectory& record) {
  if (study == nullptr || study->fp_stream == nullptr) return 0;
  PS_TRAJECTORY_TABLE* table = BuildTrajectoryTable(study, record);
  if (table == nullptr) return 0;
  // Owns the table, so each return below, including those after a failed write, deletes it.
  struct SFree {
    PS_TRAJECTORY_TABLE* t;
    ~SFree() { delete t; }
  } release{table};
  FILE* stream = study->fp_stream;
  if (!PutText(stream, "[FP_DATA]")) return 0;
  const size_t rows = size_t(table->row_count), columns = table->columns.size();
  std::string line;
  for (size_t r = 0; r < rows; ++r) {
    // A zero flag marks a row that follows a periodic jump; the text gets a line of its own before
    // that row.
    if (table->flags[r] == 0 && !PutText(stream, "Periodicity break")) return 0;
    line.clear();
    // The table is stored column by column: with 4 rows, column 2 of row 1 is element 9.
    for (size_t c = 0; c < columns; ++c) Append(line, "\t%g", table->values[c * rows + r]);
    if (!PutLine(stream, line)) return 0;
  }
  return PutText(stream, "") ? 1 : 0;
}

bool OpenStudyFpStream(CParticleStudySolver* study, const std::wstring& path) {
  if (study == nullptr || path.empty()) return false;
  // An open stream is closed before its pointer is overwritten. If the new open fails the pointer
  // becomes null, which the header and block writers test for.
  if (study->fp_stream != nullptr) std::fclose(study->fp_stream);
  study->fp_stream = qv::fopen_regular(qv::to_posix_path(path), "wb");
  if (study->fp_stream != nullptr) std::setvbuf(study->fp_stream, nullptr, _IOFBF, kStreamBuffer);
  return study->fp_stream != nullptr;
}

int32_t SaveStudyFpFile(CParticleStudySolver* study, const std::wstring& path) {
  if (study == nullptr || !OpenStudyFpStream(study, path)) return 0;
  struct SClose {
    CParticleStudySolver* s;
    ~SClose() {
      // Covers early exits and exceptions. The exchange sets the pointer to null, so after the
      // normal close below this finds nothing left to close.
      if (s->fp_stream != nullptr) std::fclose(std::exchange(s->fp_stream, nullptr));
    }
  } scope{study};
  bool ok = WriteStudyFpHeader(study, 1) == 1;
  // After a failed header the injection is taken as null and the loop is skipped. With no current
  // injection the file holds the header alone and the export still succeeds; a failed block ends
  // the loop with ok false.
  if (const SPsInjection* injection = ok ? study->CurrentInjection() : nullptr)
    for (const SPsTrajectory& record : injection->trajectories)
      if (!(ok = WriteStudyFpTableBlock(study, record) == 1)) break;
  // Closed here and not left to the scope object, because buffered lines may reach the disk only
  // now and the destructor could not report their failure.
  const bool closed = std::fclose(std::exchange(study->fp_stream, nullptr)) == 0;
  return ok && closed ? 1 : 0;
}
