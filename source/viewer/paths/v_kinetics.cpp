// Kinetics along streamlines (see v_kinetics.h).
#include "viewer/paths/v_kinetics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/win/dynlib.h"
#include "platform/win/paths.h"
#include "platform/win/temp_files.h"
#include "platform/win/wtext.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/fp_trace.h"

namespace {

// Names the source in the log messages of the exported functions.
constexpr const char* kSource = "source/viewer/v_kinetics";
constexpr int16_t kFormatCode = 1;
constexpr int32_t kBlockId = 1;
constexpr int32_t kVersion = 1;
constexpr int32_t kRho = 4;                // density among the cell variables
// With five values this is 40 bytes per cell, which KINETICS_load uses to turn the block's size
// into a cell count. The block itself holds the arrays one after another, not cell by cell.
constexpr int32_t kValueBytes = 8 * KINETICS_VALUES;  // one cell's five doubles in the block

// The kinetics data of the instance: five arrays of one value per cell.
struct SKineticsData {
  double* Y[KINETICS_VALUES] = {};
  int32_t cells = 0;
};
// Null until a calculation or a load, and again after free_data; kinetics_value then answers 0.
SKineticsData* Kinetics = nullptr;
kinetics_trace_fn Tracer = nullptr;  // a test's tracer in place of the library's

// The request of the library's streamlines: backward only, walls from the
// mesh, at most 10 m, 3600 s and 10000 steps, every cell variable recorded
// raw; and the field data gathered once per calculation.
struct SStreamlines {
  SFlowPathField field;
  FP_OPTIONS options{};
  FP_START start{};
  FP_TRAJECTORY trajectory;
};
// The tracer's arguments have no room for this request, so trace_streamline finds it here. It is
// set by open_streamlines and lives for one calculation only.
SStreamlines* Streamlines = nullptr;

bool trace_streamline(const double start[3], int32_t values, SKineticsPath* path) {
  if (Streamlines == nullptr) return false;
  SStreamlines& s = *Streamlines;
  // The number of recorded variables belongs to the cell's fluid region, so it is set anew for
  // each streamline.
  s.options.recorded_count = values;
  s.start = FP_START{};
  for (int a = 0; a < 3; ++a) s.start.position[a] = static_cast<float>(start[a]);
  s.trajectory.start = &s.start;
  TraceTrajectory(&s.options, &s.trajectory, &s.field);
  const FP_TRAJECTORY& t = s.trajectory;
  // Stored before the checks, so that the log shows the stop code of a streamline that gave no
  // usable points too.
  path->stop = t.stop_code;
  path->values = values;
  const int32_t n = t.point_count;
  // Each point needs a time and a full row of variables: 3 points of 7 variables need 21 values.
  // The product is taken in 64 bits because long paths with many variables could overflow 32.
  if (n <= 0 || t.times.count < n || (values > 0 && t.values.count < int64_t{n} * values)) {
    s.trajectory.Clear();
    return false;
  }
  path->times.assign(t.times.data, t.times.data + n);
  path->cells.assign(t.values.data, t.values.data + int64_t{n} * values);
  s.trajectory.Clear();
  return true;
}

bool open_streamlines() {
  auto* s = new SStreamlines;
  if (!FlowPathPrepareField(&s->field)) {
    delete s;
    return false;
  }
  FP_OPTIONS& o = s->options;
  o.particle_mode = 0;
  o.mesh_walls = 1;
  o.plane_mode = 0;
  o.max_length = 10.0;
  o.max_time = 3600.0;
  o.max_steps = 10000;
  o.flags = FP_FLAG_BACKWARD | FP_FLAG_RAW_VALUES;  // 129
  o.colour_param = -1;
  // Published only once the field is ready, so a failed preparation leaves the pointer null.
  Streamlines = s;
  return true;
}

void close_streamlines() {
  delete Streamlines;
  Streamlines = nullptr;
}

// ---- the ten parameters ----

// The query's cell: its brick, or its control volume's.
const BRICK* query_cell(const SFpInfo* p) {
  if (p == nullptr) return nullptr;
  return p->brick != nullptr ? p->brick : (p->cv != nullptr ? p->cv->brick : nullptr);
}

// The catalogue holds plain function pointers that receive only the query, so the number of the
// value is built into each instance.
template <int K>
double kinetic_value(SFpInfo* p) {
  const BRICK* b = query_cell(p);
  return b != nullptr ? kinetics_value(K, b->cell) : 0.0;
}

// Y[K] times the mass flux of a surface element with flow; 0 elsewhere.
template <int K>
double kinetic_flow(SFpInfo* p) {
  const BRICK* b = query_cell(p);
  if (b == nullptr) return 0.0;
  const double m = fpar_MassFlux(p);
  return m != 0.0 ? kinetics_value(K, b->cell) * m : 0.0;
}

// clang-format off
const SFparDesc KineticsRows[2 * KINETICS_VALUES] = {
  // name       short   evaluator         unit slot flags  key                                      names
  {L"P1",     L"P1",  kinetic_value<0>, 32,  -1,  0x404, L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", -1, -1},
  {L"P2",     L"P2",  kinetic_value<1>, 32,  -1,  0x404, L"69B4B902-8AF1-4b68-9BB9-CC21620C4D18", -1, -1},
  {L"P3",     L"P3",  kinetic_value<2>, 32,  -1,  0x404, L"1904D612-237E-43b6-ABC5-2F980394A1CF", -1, -1},
  {L"P4",     L"P4",  kinetic_value<3>, 32,  -1,  0x404, L"34903468-CF3A-4a1e-9A12-235815CA3F9B", -1, -1},
  {L"P5",     L"P5",  kinetic_value<4>, 32,  -1,  0x404, L"5784162B-6D7C-40e9-BF06-4E45B380A375", -1, -1},
  {L"P1flow", L"P1f", kinetic_flow<0>,  12,  -1,  0x40c, L"DCA2A267-56CD-4daa-9F6D-7443917B1BD5", -1, -1},
  {L"P2flow", L"P2f", kinetic_flow<1>,  12,  -1,  0x40c, L"30150F7F-295B-451c-8DB1-204D21B39B86", -1, -1},
  {L"P3flow", L"P3f", kinetic_flow<2>,  12,  -1,  0x40c, L"824F8F57-5B69-47ad-83E1-CC8138BD5E7A", -1, -1},
  {L"P4flow", L"P4f", kinetic_flow<3>,  12,  -1,  0x40c, L"D3531D61-3FC9-43a4-8C98-728E0C5B9266", -1, -1},
  {L"P5flow", L"P5f", kinetic_flow<4>,  12,  -1,  0x40c, L"73DD3A40-31E0-4df0-A028-D3001B1EEE07", -1, -1},
};
// clang-format on

void remove_parameters() {
  if (VisParams == nullptr) return;
  // Rows are found again by their key, which must therefore stay the same between registering and
  // removing.
  for (const SFparDesc& row : KineticsRows) VisParams->RemoveFeatureParameter(row.guid);
}

// Adds all ten rows without looking for earlier ones, so callers run remove_parameters first. They
// also register only after the arrays are filled, so that no listed parameter reads half-made
// data.
void register_parameters() {
  if (VisParams == nullptr) return;
  for (const SFparDesc& row : KineticsRows) {
    auto* p = new CVisualizationParameter();
    p->InitFromRow(row, true);
    p->m_eval = row.eval;
    VisParams->AddFeatureParameter(p);
  }
}

// ---- the data ----

void free_data() {
  if (Kinetics == nullptr) return;
  for (double*& y : Kinetics->Y) m_free(&y);
  delete Kinetics;
  Kinetics = nullptr;
}

// Five zero-filled arrays of one value per cell of the loaded mesh.
bool new_data() {
  // The old arrays go first, so a failure here leaves no data at all. A mesh without cells
  // succeeds with null arrays, which kinetics_value checks for.
  free_data();
  Kinetics = new SKineticsData;
  Kinetics->cells = nCells > 0 ? nCells : 0;
  for (double*& y : Kinetics->Y) {
    if (Kinetics->cells == 0) continue;
    y = static_cast<double*>(m_calloc(static_cast<uint32_t>(Kinetics->cells), sizeof(double), mem__v_kinetics__conc));
    if (y == nullptr) {
      free_data();
      return false;
    }
  }
  return true;
}

// ---- files written beside their target, then renamed over it ----

class CReplacement {
 public:
  explicit CReplacement(const std::string& target) : m_target(target) {
    std::string pattern = qv::temp_file_pattern(target + ".");
    // mkstemp writes the chosen name into the pattern, which is why the pattern can serve as the
    // file's path from here on.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
      close(fd);
      std::remove(pattern.c_str());
      return;
    }
    m_temp = pattern;
  }
  ~CReplacement() {
    // Clears up after any exit without a successful Commit: an open file is closed and the
    // temporary one removed, with the target left as it was.
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_temp.empty()) std::remove(m_temp.c_str());
  }
  CReplacement(const CReplacement&) = delete;
  CReplacement& operator=(const CReplacement&) = delete;

  FILE* file() const { return m_file; }
  // Closes and renames; false (the target untouched) on any failure.
  bool Commit(bool written) {
    if (m_file == nullptr) return false;
    // Buffered data may fail to reach the disk only at the close, so its result counts as part of
    // the write. The handle is dropped at once to keep the destructor from closing it twice.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!written || !closed || std::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    // After the rename the temporary name no longer exists, and an empty name tells the destructor
    // that there is nothing to remove.
    m_temp.clear();
    return true;
  }

 private:
  std::string m_target, m_temp;
  FILE* m_file = nullptr;
};

// Writes the format code, then one block with the version and the arrays in order of k. Kinetics
// must exist. With no cells the block holds the version alone, which KINETICS_load accepts.
bool write_kinetics_file(const std::string& path) {
  CReplacement out(path);
  if (out.file() == nullptr) return false;
  CFldFile file;
  file.file = out.file();
  bool ok = file.shrt_write(&kFormatCode, 1) == 1 && file.BeginBlock(kBlockId) && file.int_write(&kVersion, 1) == 1;
  for (int k = 0; ok && k < KINETICS_VALUES; ++k)
    ok = Kinetics->cells == 0 || file.dbl_write(Kinetics->Y[k], Kinetics->cells) == Kinetics->cells;
  ok = ok && file.EndBlock() && std::fflush(out.file()) == 0 && !std::ferror(out.file());
  // The handle belongs to `out`, which closes it in Commit; `file` must not keep a pointer to a
  // closed file.
  file.file = nullptr;
  return out.Commit(ok);
}

// One row of the log: the cell, its streamline's stop code and Y.
struct SLogRow {
  int32_t cell, stop;
  double Y[KINETICS_VALUES];
};

bool write_log(const std::string& path, const std::vector<SLogRow>& rows) {
  CReplacement out(path);
  if (out.file() == nullptr) return false;
  bool ok = std::fprintf(out.file(), "cid\tStoppingReason\tY[0]\tY[1]\tY[2]\tY[3]\tY[4]\n") > 0;
  for (const SLogRow& r : rows) {
    if (!ok) break;
    ok = std::fprintf(out.file(), "%d\t%d\t\t%g\t%g\t%g\t%g\t%g\n", r.cell, r.stop, r.Y[0], r.Y[1], r.Y[2], r.Y[3],
                      r.Y[4]) > 0;
  }
  return out.Commit(ok);
}

std::string posix_of(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return std::string();
  return qv::to_posix_path(qv::from_utf16(std::u16string_view(path)));
}

// The outside library for the time of one calculation.
class CQvKin {
 public:
  CQvKin() {
    m_module = LoadLibraryW(L"qvkin");
    // The suffix is the 32-bit stdcall form of the name, giving the bytes of the arguments: nine
    // pointers of 4 bytes make 36. Without the library or the function, entry() stays null.
    if (m_module != nullptr) m_entry = reinterpret_cast<NEQ_TR_FN>(GetProcAddress(m_module, "_NEQ_TR@36"));
  }
  ~CQvKin() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CQvKin(const CQvKin&) = delete;
  CQvKin& operator=(const CQvKin&) = delete;
  NEQ_TR_FN entry() const { return m_entry; }

 private:
  HMODULE m_module = nullptr;
  NEQ_TR_FN m_entry = nullptr;
};

// The species layout of the cell's fluid region: count and first position.
void species_of(const BRICK* b, int32_t* species, int32_t* first) {
  // The first control volume speaks for the whole cell. Without a region the count is 0, and
  // KineticsCellValues then leaves every Y at 0.
  const SUBDOMAIN* sd = b->cv != nullptr ? b->cv[0].subdomain : nullptr;
  *species = sd != nullptr ? sd->NC : 0;
  *first = sd != nullptr ? sd->first_species : 0;
}

int32_t cell_variable_count(const BRICK* b) {
  const SUBDOMAIN* sd = b->cv != nullptr ? b->cv[0].subdomain : nullptr;
  // At least five variables are asked for, so that the density at position 4 is always recorded: a
  // region of 9 gives 9, one of 4 or none gives 5.
  return sd != nullptr && sd->n_total > kRho ? sd->n_total : kRho + 1;
}

}  // namespace

void set_kinetics_tracer(kinetics_trace_fn tracer) { Tracer = tracer; }

double kinetics_value(int32_t k, int32_t cell) {
  if (Kinetics == nullptr || k < 0 || k >= KINETICS_VALUES || cell < 0 || cell >= Kinetics->cells ||
      Kinetics->Y[k] == nullptr)
    return 0.0;
  return Kinetics->Y[k][cell];
}

// Walks the path from its last point to its first. As the library's streamlines run backward, that
// is from far upstream down to the cell itself, and since each point overwrites Y, the result is
// what point 0 leaves. An empty path gives zeros.
void KineticsCellValues(const SKineticsPath& path, int32_t species, int32_t first, NEQ_TR_FN entry,
                        double Y[KINETICS_VALUES]) {
  for (int j = 0; j < KINETICS_VALUES; ++j) Y[j] = 0.0;
  const int32_t n = path.count();
  const int32_t values = path.values;
  // The species must lie wholly within the recorded row: with 8 values, 3 species from position 5
  // just fit, while from position 6 they would end at 9 and Y stays 0.
  if (species <= 0 || first < 0 || int64_t{first} + species > values || kRho >= values ||
      static_cast<int64_t>(path.cells.size()) < int64_t{n} * values)
    return;
  // The library takes all species of the field; Y keeps the first five.
  std::vector<double> conc(static_cast<size_t>(species));
  for (int32_t i = n - 1; i >= 0; --i) {
    const double* U = path.cells.data() + int64_t{i} * values;
    double rho = U[kRho];
    // Times 0, -0.1 and -0.3 give steps of 0 at the last point, then 0.2 and 0.1. The last point
    // has nothing upstream of it, so the library is not called there, and a path of one point
    // yields its plain concentrations.
    const double dt = i == n - 1 ? 0.0 : path.times[i] - path.times[i + 1];
    // No gas here: no concentrations, rather than a division by zero.
    if (rho == 0.0) {
      for (int j = 0; j < KINETICS_VALUES; ++j) Y[j] = 0.0;
      continue;
    }
    for (int32_t j = 0; j < species; ++j) conc[j] = U[first + j] / rho;
    if (dt != 0.0 && entry != nullptr) {
      // Everything goes by pointer, so the step and the species count are handed over as copies
      // and the loop's own values cannot change. The concentrations are read back from conc after
      // the call.
      double step = dt, out[5] = {};
      int32_t s = species;
      entry(&step, &rho, &out[0], conc.data(), &s, &out[1], &out[2], &out[3], &out[4]);
    }
    // With three species, Y[3] and Y[4] are 0.
    for (int32_t j = 0; j < KINETICS_VALUES; ++j) Y[j] = j < species ? conc[j] : 0.0;
  }
}

QV_EXPORT int32_t KINETICS_calc_and_save(const char16_t* path) {
  try {
    // The parameters leave the list before their data is replaced. An early return below therefore
    // leaves them unlisted, with arrays that read 0.
    remove_parameters();
    if (!new_data()) return 0;
    const CQvKin qvkin;
    if (qvkin.entry() == nullptr) return 0;
    const std::string target = posix_of(path);
    if (target.empty()) return 0;
    // The streamlines of the library itself unless a test put its own.
    const kinetics_trace_fn tracer = Tracer != nullptr ? Tracer : trace_streamline;
    if (Tracer == nullptr && !open_streamlines()) return 0;
    // Ends the streamlines on every way out, exceptions included. With a test's tracer there are
    // none, and deleting the null pointer does nothing.
    struct SCloser {
      ~SCloser() { close_streamlines(); }
    } closer;
    std::vector<SLogRow> rows;
    CBrickIterator it;
    it.InitWholeMesh();
    SKineticsPath streamline;
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      // Solid cells (the status byte 255) have no streamline.
      if (b->state == BRICK_SOLID || b->cv == nullptr || b->cell < 0 || b->cell >= Kinetics->cells) continue;
      double c[3];
      b->cv[0].get_center(c);
      // Rounded to single precision, which is what trace_streamline starts from, so that a test's
      // tracer is given the same point.
      const double start[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
      // A fresh path for each cell keeps the stop code of the previous one out of this cell's row
      // when tracing fails. Such a cell still gets a log row, with all Y at 0.
      streamline = SKineticsPath{};
      SLogRow row{b->cell, 0, {}};
      if (tracer(start, cell_variable_count(b), &streamline)) {
        int32_t species = 0, first = 0;
        species_of(b, &species, &first);
        KineticsCellValues(streamline, species, first, qvkin.entry(), row.Y);
      }
      row.stop = streamline.stop;
      for (int k = 0; k < KINETICS_VALUES; ++k) Kinetics->Y[k][b->cell] = row.Y[k];
      rows.push_back(row);
    }
    register_parameters();
    // A log that cannot be written leaves the calculation as it is.
    if (!write_log(target + ".log", rows))
      slv_printf("ERROR: %s(%d): the kinetics log %s.log could not be written\n", kSource, __LINE__, target.c_str());
    // The values are in memory and registered by now, so a result of 0 from here means only that
    // the file was not written.
    return write_kinetics_file(target) ? 1 : 0;
  } catch (...) {
    slv_printf("Error in KINETICS_calc_and_save() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t KINETICS_load(const char16_t* path) {
  try {
    remove_parameters();
    if (!new_data()) return 0;
    const std::string source = posix_of(path);
    CFldFile file;
    bool ok = !source.empty() && file.Open(source.c_str(), "rb") != 0;
    if (ok) {
      const int16_t code = file.ReadFormatCode();
      int32_t version = 0;
      // Files with a newer format code or block version are refused. The size is tested before the
      // version is read, so the subtraction below cannot go negative.
      ok = code != -1 && code < 2 && file.OpenBlock(kBlockId) && file.size >= 4 && file.int_read(&version, 1) == 1 &&
           version < 2;
      // The payload says how many values each array holds: no more than the
      // mesh has cells, and nothing left over.
      const int64_t payload = ok ? int64_t{file.size} - 4 : 0;
      const int64_t per_array = payload / kValueBytes;
      // A block of 4004 bytes has a payload of 4000 and so 100 values per array. On a mesh of 120
      // cells, cells 100 to 119 keep the zeros from new_data; on one of 90 the file is refused.
      ok = ok && payload % kValueBytes == 0 && per_array <= Kinetics->cells;
      for (int k = 0; ok && k < KINETICS_VALUES; ++k)
        ok = per_array == 0 || file.dbl_read(Kinetics->Y[k], static_cast<int>(per_array)) == per_array;
      file.Close();
    }
    // A read that broke off may have filled some arrays, so all are dropped: a failed load leaves
    // neither data nor parameters.
    if (!ok) {
      free_data();
      return 0;
    }
    register_parameters();
    return 1;
  } catch (...) {
    slv_printf("Error in KINETICS_load() %s(%d)\n", kSource, __LINE__);
    free_data();
    return 0;
  }
}

QV_EXPORT void KINETICS_free() {
  try {
    // Parameters first, so that none is listed once its arrays are gone.
    remove_parameters();
    free_data();
  } catch (...) {
    slv_printf("Error in KINETICS_free() %s(%d)\n", kSource, __LINE__);
  }
}
