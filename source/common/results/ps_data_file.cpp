// The particle-study results file (see ps_data_file.h).
#include "common/results/ps_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "common/results/b_io_block.h"
#include "common/services/c_solver_log.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/temp_files.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

const char kModule[] = "ps_data_file";

// The writer stores these numbers. The reader takes only the same number for the identity,
// trajectory and value blocks, but any version from 1 up to these for injections, erosion and
// accumulation, so raising one of the last three means keeping the branches for the older layouts.
constexpr int32_t kIdentityVersion = 1;
constexpr int32_t kTrajectoryVersion = 1;
constexpr int32_t kValuesVersion = 1;
constexpr int32_t kInjectionsVersion = 3;
constexpr int32_t kErosionVersion = 2;
constexpr int32_t kAccumulationVersion = 3;

// Bytes of one block-4 entry: GUID, id, minimum, maximum.
constexpr int64_t kValueEntryBytes = 36;
// The fixed part of one injection of block 8 before its name and after it
// (keys and the trajectory count), by key count.
constexpr int64_t kInjectionHeadBytes = 16 + 4;
// With 5 keys this is 84 bytes, so an injection with no name and no trajectories takes 20 + 84 =
// 104 bytes; with the 4 keys of version 1 it takes 88.
constexpr int64_t injection_tail_bytes(int keys) { return 16 * keys + 4; }

// Doubles of the per-thread trajectory buffer kept between writes (8 MB).
constexpr size_t kKeptColumnsBuffer = size_t{1} << 20;

// Names tried for a new study file, the plain one included.
constexpr int kMaxStudyNames = 10000;

// The dot is in the list on purpose of the cut in CutStudyName: it makes a file extension fall
// away together with everything after the first dot.
const wchar_t kRefusedNameChars[] = L"<>:\"/\\|.*?";
const wchar_t kStudyExtension[] = L".ps_data";

/* ---- writing ---------------------------------------------------------- */

bool write_guid(CFldFile* file, const GUID& guid) {
  static_assert(sizeof(GUID) == 16, "a GUID is stored as its 16 in-memory bytes");
  return file->chr_write(&guid, 16) == 16;
}

bool write_int(CFldFile* file, int32_t value) { return file->int_write(&value, 1) == 1; }

// Copied byte by byte because the record is packed: after the doubles and ints before it,
// mass_flow lands at offset 68, which is no multiple of 8.
template <class T>
void put(uint8_t** p, T value) {
  std::memcpy(*p, &value, sizeof value);
  *p += sizeof value;
}

// Fills 76 bytes: 24 for the start point, 24 for six ints, 16 for time and length, 4 for the point
// count and 8 for the mass flow. The order is that of the file, not of the struct, and
// decode_record must take the fields in the same order.
void encode_record(const SPsTrajectory& t, uint8_t* p) {
  for (double c : t.start) put(&p, c);
  put(&p, t.values_offset);
  put(&p, t.flags_offset);
  put(&p, t.backward_stop_code);
  put(&p, t.stop_code);
  put(&p, t.wall_interactions);
  put(&p, t.steps);
  put(&p, t.time);
  put(&p, t.length);
  put(&p, t.point_count);
  put(&p, t.mass_flow);
}

// Writes the number of arrays, then the arrays without a length of their own. The reader takes
// their length from its load context, so an array that is not exactly wall_faces long fails the
// write rather than shift all that follows it.
template <class T>
bool write_arrays(CFldFile* file, const std::vector<std::vector<T>>& arrays, int32_t wall_faces) {
  if (arrays.size() > static_cast<size_t>(INT32_MAX) || !write_int(file, static_cast<int32_t>(arrays.size())))
    return false;
  for (const std::vector<T>& a : arrays) {
    if (a.size() != static_cast<size_t>(wall_faces)) return false;
    const int ok = sizeof(T) == 8 ? file->dbl_write(a.data(), wall_faces) : file->int_write(a.data(), wall_faces);
    if (ok == 0) return false;
  }
  return true;
}

/* ---- reading ---------------------------------------------------------- */

SPsReadStatus failed(int line, const char* what) { return SPsReadStatus{false, kModule, line, what}; }

template <class T>
T take(const uint8_t** p, bool swap) {
  T value;
  std::memcpy(&value, *p, sizeof value);
  if (swap) fld_swap_items(&value, 1, sizeof value);
  *p += sizeof value;
  return value;
}

// Records before injection version 3 have no flags offset and are 4 bytes shorter. Setting it to
// -1 without advancing p keeps the later fields aligned, and ReadTrajectoryFlags takes -1 as "none
// stored". Swapping is done here, item by item, since the record was read as raw bytes.
void decode_record(const uint8_t* p, bool swap, bool has_flags, SPsTrajectory* t) {
  for (double& c : t->start) c = take<double>(&p, swap);
  t->values_offset = take<int32_t>(&p, swap);
  t->flags_offset = has_flags ? take<int32_t>(&p, swap) : -1;
  t->backward_stop_code = take<int32_t>(&p, swap);
  t->stop_code = take<int32_t>(&p, swap);
  t->wall_interactions = take<int32_t>(&p, swap);
  t->steps = take<int32_t>(&p, swap);
  t->time = take<double>(&p, swap);
  t->length = take<double>(&p, swap);
  t->point_count = take<int32_t>(&p, swap);
  t->mass_flow = take<double>(&p, swap);
}

bool read_guid(SPlainBlock* b, GUID* guid) { return b->bytes(guid, 16); }

// Where block 7's payload lies; empty (begin == end == -1) without one.
struct SPayload {
  int64_t begin = -1;
  int64_t end = -1;
  bool known = true;  // false: a version whose layout this reader does not know
  // Compares against end - offset, so a large byte count from a damaged file cannot overflow a
  // sum. With begin 100 and end 200, 10 bytes at 190 fit and 11 do not. Without a block 7 the
  // answer is false.
  bool contains(int64_t offset, int64_t bytes) const {
    return begin >= 0 && offset >= begin && bytes >= 0 && bytes <= end - offset;
  }
};

// Three outcomes: no block leaves begin at -1 with known true; an unreadable or different version
// clears known; otherwise begin and end span the whole payload, the version and injection count
// included. That is why trajectories_fill_payload steps over 8 bytes before the first trajectory.
SPayload trajectory_payload(CFldFile* file) {
  SPayload p;
  SPlainBlock b(file, PS_BLOCK_TRAJECTORIES);
  if (!b.found) return p;
  int32_t version = 0;
  p.known = b.ints(&version, 1) && version == kTrajectoryVersion;
  p.begin = b.pos + 8;
  p.end = p.begin + b.size;
  return p;
}

// A trajectory's value columns and flags lie inside block 7.
bool trajectory_in_payload(const SPsTrajectory& t, int64_t value_count, const SPayload& payload) {
  if (t.point_count < 0) return false;
  // A path without points has no data to reach, so its offsets are not looked at here and it is
  // accepted even when block 7 is absent.
  if (t.point_count == 0) return true;
  const int64_t value_bytes = 8 * value_count * t.point_count;
  if (!payload.contains(t.values_offset, value_bytes)) return false;
  return t.flags_offset == -1 || payload.contains(t.flags_offset, t.point_count);
}

// The run writes the trajectories' data one after the other, injection by
// injection, right after block 7's two ints, and nothing else: each
// record's values begin where the previous record's flags end, its flags
// follow its values, and the last flags end the block. The file carries no
// checksum; this is the one check of the records it allows.
bool trajectories_fill_payload(const std::vector<SPsInjection>& injections, int64_t value_count,
                               const SPayload& payload) {
  // Without block 7, trajectory_in_payload has already refused each record that has points, so
  // there is nothing left to line up.
  if (payload.begin < 0) return true;
  // For example, with begin at 100, 3 values and one path of 10 points, the values must start at
  // 108, the flags at 108 + 240 = 348, and the block must end at 358. A gap, an overlap or a
  // record in another order breaks the chain.
  int64_t next = payload.begin + 8;
  for (const SPsInjection& inj : injections)
    for (const SPsTrajectory& t : inj.trajectories) {
      if (t.values_offset != next || t.flags_offset != next + 8 * value_count * t.point_count) return false;
      next = int64_t(t.flags_offset) + t.point_count;
    }
  return next == payload.end;
}

SPsReadStatus read_identity(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  SPlainBlock b(file, PS_BLOCK_IDENTITY);
  if (!b.found) return failed(__LINE__, "no identity block");
  int32_t version = 0;
  if (!b.ints(&version, 1)) return failed(__LINE__, "truncated identity block");
  if (version != kIdentityVersion) return failed(__LINE__, "identity block version");
  if (!read_guid(&b, &out->results_id) || !read_guid(&b, &out->study_id))
    return failed(__LINE__, "truncated identity block");
  // The ids are compared before any other block is read, so a study that belongs to other results
  // or to another study is turned away without loading its data.
  if (out->results_id != context.results_id) return failed(__LINE__, "written for other results");
  if (out->study_id != context.study_id) return failed(__LINE__, "written for another study");
  return {};
}

SPsReadStatus read_values(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  SPlainBlock b(file, PS_BLOCK_VALUES);
  if (!b.found) return failed(__LINE__, "no particle value block");
  int32_t head[2];
  if (!b.ints(head, 1)) return failed(__LINE__, "truncated particle value block");
  if (head[0] != kValuesVersion) return failed(__LINE__, "particle value block version");
  if (!b.ints(&head[1], 1)) return failed(__LINE__, "truncated particle value block");
  const int32_t count = head[1];
  // The count comes from the file, so it is held against the bytes left in the block before it
  // sizes the vector; a damaged count then fails here instead of asking for a huge allocation.
  if (!b.fits(count, kValueEntryBytes)) return failed(__LINE__, "particle value count");
  out->values.resize(static_cast<size_t>(count));
  for (SPsParamRange& v : out->values) {
    double bounds[2];
    if (!read_guid(&b, &v.key) || !b.ints(&v.id, 1) || !b.dbls(bounds, 2))
      return failed(__LINE__, "truncated particle value");
    v.table_index = context.table_index ? context.table_index(v.id) : -1;
    // The first Merge sets both bounds and the second widens them, so stored bounds of 3 and 7
    // give the range 3 to 7. It also clears the empty mark: a value written without any points
    // comes back as the range 0 to 0.
    v.Merge(bounds[0]);
    v.Merge(bounds[1]);
  }
  return {};
}

// Reads one injection in the order WritePsInjections writes it: id, name, keys, trajectory count,
// records. Version 1 has four keys, and versions below 3 have the shorter record. The records
// buffer belongs to the caller and is reused from one injection to the next.
SPsReadStatus read_injection(SPlainBlock* b, int32_t version, const SPayload& payload, int64_t value_count,
                             std::vector<uint8_t>* records, SPsInjection* inj) {
  const int keys = version == 1 ? 4 : 5;
  const int32_t record_bytes = version >= 3 ? PS_TRAJECTORY_RECORD_BYTES : PS_TRAJECTORY_RECORD_BYTES_OLD;
  GUID id;
  int32_t name_units = 0;
  if (!read_guid(b, &id) || !b->ints(&name_units, 1)) return failed(__LINE__, "truncated injection");
  inj->id = qv::to_utf16(qv::guid_to_string(id));
  if (!b->fits(name_units, 2)) return failed(__LINE__, "injection name length");
  inj->name.assign(static_cast<size_t>(name_units), u'\0');
  if (!b->shorts(inj->name.data(), name_units)) return failed(__LINE__, "truncated injection name");
  // The stored name ends with its terminator; a name cut short keeps what it has.
  const size_t end = inj->name.find(u'\0');
  if (end != std::u16string::npos) inj->name.resize(end);
  for (int k = 0; k < keys; ++k)
    if (!read_guid(b, &inj->keys[k])) return failed(__LINE__, "truncated injection keys");
  // Version 1 stored no particle count key, so a new one is made at each load; two loads of the
  // same old file therefore differ in this key.
  if (keys == 4) UuidCreate(&inj->keys[PS_KEY_PARTICLE_COUNT]);
  int32_t count = 0;
  if (!b->ints(&count, 1)) return failed(__LINE__, "truncated injection");
  if (!b->fits(count, record_bytes)) return failed(__LINE__, "trajectory count");
  // This int product relies on fits having accepted the count just before, so the check has to
  // stay ahead of it.
  const int32_t bytes = count * record_bytes;
  records->resize(static_cast<size_t>(bytes));
  if (!b->bytes(records->data(), bytes)) return failed(__LINE__, "truncated trajectory records");
  inj->trajectories.resize(static_cast<size_t>(count));
  const bool swap = b->file->swap != 0;
  for (int32_t k = 0; k < count; ++k) {
    SPsTrajectory& t = inj->trajectories[static_cast<size_t>(k)];
    decode_record(records->data() + static_cast<size_t>(k) * record_bytes, swap, version >= 3, &t);
    if (!trajectory_in_payload(t, value_count, payload)) return failed(__LINE__, "trajectory outside its data");
  }
  return {};
}

// Needs out->values already filled, because the number of values gives the size of each
// trajectory's data. The location of block 7 is worked out first, so that each record can be
// checked against it as soon as it is decoded.
SPsReadStatus read_injections(CFldFile* file, SPsStudyResults* out) {
  const SPayload payload = trajectory_payload(file);
  if (!payload.known) return failed(__LINE__, "trajectory data version");
  SPlainBlock b(file, PS_BLOCK_INJECTIONS);
  // Trajectory data without the records that reach it is a damaged file,
  // not a study without injections.
  if (!b.found) return payload.begin >= 0 ? failed(__LINE__, "trajectory data without injections") : SPsReadStatus{};
  int32_t version = 0, count = 0;
  if (!b.ints(&version, 1)) return failed(__LINE__, "truncated injection block");
  if (version < 1 || version > kInjectionsVersion) return failed(__LINE__, "injection block version");
  if (!b.ints(&count, 1)) return failed(__LINE__, "truncated injection block");
  const int keys = version == 1 ? 4 : 5;
  // Uses the smallest size an injection can have, 104 bytes or 88 in version 1, as names and
  // records are not known yet. It only bounds the count before the resize; read_injection checks
  // the variable parts.
  if (!b.fits(count, kInjectionHeadBytes + injection_tail_bytes(keys))) return failed(__LINE__, "injection count");
  out->injections.resize(static_cast<size_t>(count));
  std::vector<uint8_t> records;
  const int64_t value_count = static_cast<int64_t>(out->values.size());
  for (SPsInjection& inj : out->injections) {
    const SPsReadStatus s = read_injection(&b, version, payload, value_count, &records, &inj);
    if (!s.ok) return s;
  }
  // Older records carry no flags offset, so their -1 could never match the expected position; the
  // check of a gapless payload applies from version 3 on.
  if (version >= 3 && !trajectories_fill_payload(out->injections, value_count, payload))
    return failed(__LINE__, "trajectory records that do not match their data");
  return {};
}

// One list of wall arrays: the count, then that many arrays of `stored`
// items, each brought to `wanted` items (zeros added or the surplus cut).
// An array of no items costs nothing in the file, so then the count may
// not pass the number of injections.
template <class T>
bool read_array_list(SPlainBlock* b, int32_t stored, int32_t wanted, size_t injections,
                     std::vector<std::vector<T>>* list) {
  int32_t count = 0;
  if (!b->ints(&count, 1) || count < 0) return false;
  // Widened to 64 bits before the product, since a face count times 8 can pass the range of an
  // int32.
  const int64_t bytes_each = static_cast<int64_t>(stored) * static_cast<int64_t>(sizeof(T));
  if (bytes_each > 0 ? !b->fits(count, bytes_each) : static_cast<size_t>(count) > injections) return false;
  list->resize(static_cast<size_t>(count));
  for (std::vector<T>& a : *list) {
    a.assign(static_cast<size_t>(stored), T{});
    const bool ok = sizeof(T) == 8 ? b->dbls(reinterpret_cast<double*>(a.data()), stored)
                                   : b->ints(reinterpret_cast<int32_t*>(a.data()), stored);
    if (!ok) return false;
    // Example: arrays stored with 4 items for a field of 6 wall faces get two zeros at the end,
    // and arrays stored with 8 lose their last two. Callers can thus index each array by wall face
    // whatever the file's version.
    a.resize(static_cast<size_t>(wanted), T{});
  }
  return true;
}

SPsReadStatus read_erosion(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  SPlainBlock b(file, PS_BLOCK_EROSION);
  // The block is optional: WritePsErosion leaves it out when there is nothing to store, so its
  // absence is success with empty lists.
  if (!b.found) return {};
  int32_t version = 0;
  if (!b.ints(&version, 1)) return failed(__LINE__, "truncated erosion block");
  if (version < 1 || version > kErosionVersion) return failed(__LINE__, "erosion block version");
  // Version 1 arrays were written for a different face count, which the context supplies as
  // older_wall_faces; read_array_list then brings them to the length of the current field.
  const int32_t stored = version == 1 ? context.older_wall_faces : context.wall_faces;
  const size_t injections = out->injections.size();
  if (!read_array_list(&b, stored, context.wall_faces, injections, &out->erosion_mass))
    return failed(__LINE__, "erosion mass arrays");
  if (!read_array_list(&b, stored, context.wall_faces, injections, &out->erosion_depth))
    return failed(__LINE__, "erosion depth arrays");
  return {};
}

SPsReadStatus read_accumulation(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  SPlainBlock b(file, PS_BLOCK_ACCUMULATION);
  if (!b.found) return {};
  int32_t version = 0;
  if (!b.ints(&version, 1)) return failed(__LINE__, "truncated accumulation block");
  if (version < 1 || version > kAccumulationVersion) return failed(__LINE__, "accumulation block version");
  const int32_t stored = version == 1 ? context.older_wall_faces : context.wall_faces;
  const size_t injections = out->injections.size();
  if (!read_array_list(&b, stored, context.wall_faces, injections, &out->accumulation_mass))
    return failed(__LINE__, "accumulation mass arrays");
  if (!read_array_list(&b, stored, context.wall_faces, injections, &out->accumulation_height))
    return failed(__LINE__, "accumulation height arrays");
  // Particle counts came with version 3, so they need no older face count; for earlier versions
  // the list stays empty.
  if (version >= 3 &&
      !read_array_list(&b, context.wall_faces, context.wall_faces, injections, &out->particle_count))
    return failed(__LINE__, "particle count arrays");
  return {};
}

SPsReadStatus read_study(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  if (file == nullptr || file->file == nullptr) return failed(__LINE__, "no stream");
  if (context.wall_faces < 0 || context.older_wall_faces < 0) return failed(__LINE__, "wall face count");
  if (file->ReadFormatCode() != PS_DATA_FORMAT_CODE) return failed(__LINE__, "format code");
  // A cut or damaged chain would hide the blocks behind the damage, and
  // the optional ones would then load as absent.
  if (!file->ChainIsWhole()) return failed(__LINE__, "damaged block chain");
  // The order matters: the injections need the number of values to measure their data, and the
  // wall arrays need the number of injections to bound their counts. The first failure skips the
  // remaining steps and its status is returned.
  SPsReadStatus s = read_identity(file, context, out);
  if (s.ok) s = read_values(file, context, out);
  if (s.ok) s = read_injections(file, out);
  if (s.ok) s = read_erosion(file, context, out);
  if (s.ok) s = read_accumulation(file, context, out);
  return s;
}

/* ---- files ------------------------------------------------------------ */

std::string posix(std::wstring_view stored) { return qv::to_posix_path(stored); }

// Adds a separator only when the folder is not empty and does not already end in either kind. An
// empty name gives the folder with its trailing separator, which OpenStudyTempFile uses as the
// prefix of its file name.
std::wstring join(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

// A regular file itself, not a link to one.
bool is_plain_file(const std::wstring& path) {
  struct stat st {};
  return ::lstat(posix(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool contains(const std::vector<GUID>& ids, const GUID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

/* ======================================================================== */
/* Writing                                                                  */

bool WritePsFormatCode(CFldFile* file) {
  const int16_t code = PS_DATA_FORMAT_CODE;
  return file->shrt_write(&code, 1) == 1;
}

bool WritePsIdentity(CFldFile* file, const GUID& results_id, const GUID& study_id) {
  return file->BeginBlock(PS_BLOCK_IDENTITY) && write_int(file, kIdentityVersion) && write_guid(file, results_id) &&
         write_guid(file, study_id) && file->EndBlock();
}

// Leaves the block open. The caller then calls WriteTrajectoryData once per path, in the order of
// the injections and their trajectories, with no other writes between, and closes it with
// EndPsTrajectoryBlock. The reader checks exactly that layout.
bool BeginPsTrajectoryBlock(CFldFile* file, int32_t injection_count) {
  return file->BeginBlock(PS_BLOCK_TRAJECTORIES) && write_int(file, kTrajectoryVersion) &&
         write_int(file, injection_count);
}

bool EndPsTrajectoryBlock(CFldFile* file) { return file->EndBlock(); }

// Takes rows of one point each and stores columns of one value each, then one flag byte per point.
// The columns follow the order of `ranges`, which this call also widens. Column j starts at
// values_offset + 8 * points * j, so a reader can fetch a single value for the whole path. The
// record gets its offsets and point count; its other fields are left to the caller.
bool WriteTrajectoryData(CFldFile* file, const double* values, const uint8_t* flags, int32_t points,
                         std::vector<SPsParamRange>* ranges, SPsTrajectory* record) {
  if (file == nullptr || ranges == nullptr || record == nullptr || points < 0) return false;
  const int64_t columns = static_cast<int64_t>(ranges->size());
  if (points > 0 && (flags == nullptr || (columns > 0 && values == nullptr))) return false;
  const int64_t at = file->tell();
  if (at < 0) return false;
  // Both offsets are int32 in the file: refuse data that would end past
  // what they can address rather than let a later offset wrap.
  const int64_t value_bytes = 8 * columns * points;
  if (value_bytes > std::numeric_limits<int32_t>::max() ||
      at + value_bytes + points > std::numeric_limits<int32_t>::max())
    return false;
  // Set even for a path without points, because trajectories_fill_payload checks those offsets
  // too. With 2 points, 3 values and the file at 1000, the values start at 1000, the flags at 1000
  // + 48 = 1048, and the next path at 1050.
  record->values_offset = static_cast<int32_t>(at);
  record->flags_offset = static_cast<int32_t>(at + value_bytes);
  record->point_count = points;
  if (points == 0) return true;
  // The whole trajectory goes out in one write: its columns side by side
  // in a buffer kept per thread, each value merged into its range on the
  // way (the bounds kept in locals, as Merge would set them).
  thread_local std::vector<double> columns_buffer;
  const size_t rows = static_cast<size_t>(points);
  const size_t stride = static_cast<size_t>(columns);
  columns_buffer.resize(rows * stride);
  // Walks the input with a step of one row, so v visits the same value at each point while out
  // fills one unbroken column. For 2 points of 3 values, a0 b0 c0 a1 b1 c1 becomes a0 a1 b0 b1 c0
  // c1.
  for (size_t j = 0; j < stride; ++j) {
    SPsParamRange& range = (*ranges)[j];
    const double* v = values + j;
    double* out = columns_buffer.data() + j * rows;
    // An empty range is seeded from the column's first value; there is one, as paths without
    // points returned above. Its old bounds of 0 would otherwise count as data.
    if (range.empty) {
      range.min = range.max = *v;
      range.empty = 0;
    }
    double lo = range.min, hi = range.max;
    for (size_t i = 0; i < rows; ++i, v += stride) {
      const double x = *v;
      out[i] = x;
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    range.min = lo;
    range.max = hi;
  }
  const int64_t count = columns * points;
  // With no values requested only the flags are written. The narrowing to int holds because
  // value_bytes was limited to the int32 range above. The ranges are already widened by now, even
  // if the write fails.
  const bool written = count == 0 || file->dbl_write(columns_buffer.data(), static_cast<int>(count)) == count;
  // A very long path does not keep its buffer for the rest of the thread.
  if (columns_buffer.capacity() > kKeptColumnsBuffer) std::vector<double>().swap(columns_buffer);
  return written && file->chr_write(flags, points) == points;
}

// Stores the ranges as they stand, so it has to run after the last WriteTrajectoryData call that
// widens them.
bool WritePsValues(CFldFile* file, const std::vector<SPsParamRange>& values) {
  if (values.size() > static_cast<size_t>(INT32_MAX)) return false;
  if (!file->BeginBlock(PS_BLOCK_VALUES) || !write_int(file, kValuesVersion) ||
      !write_int(file, static_cast<int32_t>(values.size())))
    return false;
  for (const SPsParamRange& v : values) {
    const double bounds[2] = {v.empty ? 0.0 : v.min, v.empty ? 0.0 : v.max};
    if (!write_guid(file, v.key) || !write_int(file, v.id) || file->dbl_write(bounds, 2) != 2) return false;
  }
  return file->EndBlock();
}

bool WritePsInjections(CFldFile* file, const std::vector<SPsInjection>& injections) {
  if (injections.size() > static_cast<size_t>(INT32_MAX)) return false;
  if (!file->BeginBlock(PS_BLOCK_INJECTIONS) || !write_int(file, kInjectionsVersion) ||
      !write_int(file, static_cast<int32_t>(injections.size())))
    return false;
  std::vector<uint8_t> records;
  for (const SPsInjection& inj : injections) {
    GUID id;
    // The id is kept as text but stored as a binary GUID, so text that does not parse fails the
    // whole write.
    if (!qv::guid_from_string(qv::from_utf16(inj.id), id)) return false;
    // Keeps the unit count with its terminator, and the byte size of the records, within an int32,
    // which the int casts below depend on.
    if (inj.name.size() >= static_cast<size_t>(INT32_MAX) / 2 ||
        inj.trajectories.size() > static_cast<size_t>(INT32_MAX / PS_TRAJECTORY_RECORD_BYTES))
      return false;
    // The length includes the terminator: "ab" is stored as 3 units. An empty name is stored as 0
    // units with no terminator, and the reader handles both.
    const int32_t name_units = inj.name.empty() ? 0 : static_cast<int32_t>(inj.name.size()) + 1;
    if (!write_guid(file, id) || !write_int(file, name_units)) return false;
    if (name_units > 0 && file->shrt_write(inj.name.c_str(), name_units) != name_units) return false;
    for (const GUID& key : inj.keys)
      if (!write_guid(file, key)) return false;
    const int32_t count = static_cast<int32_t>(inj.trajectories.size());
    records.resize(static_cast<size_t>(count) * PS_TRAJECTORY_RECORD_BYTES);
    for (int32_t k = 0; k < count; ++k)
      encode_record(inj.trajectories[static_cast<size_t>(k)], records.data() + static_cast<size_t>(k) * PS_TRAJECTORY_RECORD_BYTES);
    if (!write_int(file, count)) return false;
    if (count > 0 && file->chr_write(records.data(), static_cast<int>(records.size())) != static_cast<int>(records.size()))
      return false;
  }
  return file->EndBlock();
}

bool WritePsErosion(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces) {
  // The block is skipped only when both lists are empty. When just one has arrays, the other is
  // written as a count of 0, so the reader finds two lists in either case.
  if (results.erosion_mass.empty() && results.erosion_depth.empty()) return true;
  return file->BeginBlock(PS_BLOCK_EROSION) && write_int(file, kErosionVersion) &&
         write_arrays(file, results.erosion_mass, wall_faces) && write_arrays(file, results.erosion_depth, wall_faces) &&
         file->EndBlock();
}

bool WritePsAccumulation(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces) {
  if (results.accumulation_mass.empty() && results.accumulation_height.empty()) return true;
  return file->BeginBlock(PS_BLOCK_ACCUMULATION) && write_int(file, kAccumulationVersion) &&
         write_arrays(file, results.accumulation_mass, wall_faces) &&
         write_arrays(file, results.accumulation_height, wall_faces) &&
         write_arrays(file, results.particle_count, wall_faces) && file->EndBlock();
}

// Goes after the trajectory block is closed: by then the ranges cover each point and the records
// hold the offsets that WriteTrajectoryData gave them.
bool WritePsTail(CFldFile* file, const SPsStudyResults& results, int32_t wall_faces) {
  return WritePsValues(file, results.values) && WritePsInjections(file, results.injections) &&
         WritePsErosion(file, results, wall_faces) && WritePsAccumulation(file, results, wall_faces);
}

void FreshInjectionKeys(SPsInjection* injection) {
  for (GUID& key : injection->keys) UuidCreate(&key);
}

/* ======================================================================== */
/* Reading                                                                  */

SPsReadStatus ReadStudyResults(CFldFile* file, const SPsLoadContext& context, SPsStudyResults* out) {
  // Starts from an empty result, but a failure part way leaves in it what was read up to there;
  // callers have to go by the returned status. Allocation errors from the resizes become an
  // ordinary failure instead of leaving as exceptions.
  out->Clear();
  try {
    return read_study(file, context, out);
  } catch (const std::bad_alloc&) {
    return failed(__LINE__, "memory allocation");
  } catch (const std::length_error&) {
    return failed(__LINE__, "memory allocation");
  }
}

// Reads only the identity block, which keeps a search through a folder cheap. Either pointer may
// be null. Both ids are read before one is handed out, so the outputs stay untouched on failure.
int ReadStudyIds(const std::wstring& path, GUID* results_id, GUID* study_id) {
  CFldFile file;
  if (!file.Open(path.c_str(), L"rb")) return 0;
  int ok = 0;
  if (file.ReadFormatCode() == PS_DATA_FORMAT_CODE) {
    SPlainBlock b(&file, PS_BLOCK_IDENTITY);
    int32_t version = 0;
    GUID ids[2];
    if (b.found && b.ints(&version, 1) && version == kIdentityVersion && read_guid(&b, &ids[0]) &&
        read_guid(&b, &ids[1])) {
      if (results_id != nullptr) *results_id = ids[0];
      if (study_id != nullptr) *study_id = ids[1];
      ok = 1;
    }
  }
  file.Close();
  return ok;
}

// Reads with pread at an absolute offset, which neither uses nor moves the stream's position, so
// reads of different columns do not disturb each other. For value j of a trajectory the offset is
// values_offset + 8 * point_count * j.
bool ReadTrajectoryColumn(const CFldFile* file, int64_t offset, int32_t rows, double* out) {
  if (rows == 0) return true;
  if (file == nullptr || file->file == nullptr || out == nullptr || rows < 0 || offset < 0) return false;
  const int fd = ::fileno(file->file);
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  const size_t want = static_cast<size_t>(rows) * 8;
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd, bytes + done, want - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    // A signal can interrupt the call before any byte arrives, and that is retried. A short read
    // goes round the loop for the rest; 0 means the file ended too early and fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  if (file->swap) fld_swap_items(out, static_cast<size_t>(rows), 8);
  return true;
}

bool ReadTrajectoryFlags(const CFldFile* file, int64_t offset, int32_t rows, uint8_t* out) {
  if (rows == 0) return true;
  if (file == nullptr || file->file == nullptr || out == nullptr || rows < 0) return false;
  // Without stored flags each point counts as continuing the one before it, which is what the
  // value 1 stands for: a path with no periodic jumps.
  if (offset == -1) {
    std::memset(out, 1, static_cast<size_t>(rows));
    return true;
  }
  if (offset < 0) return false;
  const int fd = ::fileno(file->file);
  size_t done = 0;
  const size_t want = static_cast<size_t>(rows);
  while (done < want) {
    const ssize_t n = ::pread(fd, out + done, want - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

/* ======================================================================== */
/* File operations                                                          */

std::wstring CutStudyName(std::wstring_view name) {
  // Keeps what stands before the first refused character: "run.1.fld" gives "run", and a name that
  // starts with one gives an empty string. When none occurs, find_first_of returns npos, the
  // largest size_t, and min picks the full length.
  return std::wstring(name.substr(0, std::min(name.find_first_of(kRefusedNameChars), name.size())));
}

std::wstring StudyResultsName(std::wstring_view results_path) { return CutStudyName(qv::path_name(results_path)); }

// An unsaved or unknown project folder is passed as empty, and the study folder then sits beside
// the results file. CollectResultsIds goes the opposite way, from the study folder to its parent.
std::wstring StudyFolderOf(std::wstring_view project_folder, std::wstring_view results_path) {
  const std::wstring base = project_folder.empty() ? qv::path_folder(results_path) : std::wstring(project_folder);
  return join(base, L"particle_study");
}

// Matches by the two stored ids and never by name, so a renamed file is still found. Files whose
// ids cannot be read are passed over, the first match wins, and an empty string means there is
// none.
std::wstring FindStudyFile(const std::wstring& folder, const GUID& results_id, const GUID& study_id) {
  for (const std::wstring& name : qv::find_files(folder, L"*.ps_data", qv::FindKind::files)) {
    const std::wstring path = join(folder, name);
    GUID r, s;
    if (ReadStudyIds(path, &r, &s) && r == results_id && s == study_id) return path;
  }
  return {};
}

bool OpenStudyTempFile(const std::wstring& folder, CFldFile* file, std::wstring* temp_path) {
  // The file is made in the study folder itself, because PlaceStudyFile later moves it with
  // rename, which cannot cross file systems. mkostemp writes the final unique name into this
  // string.
  std::string path = posix(join(folder, L"")) + qv::temp_file_pattern("~ps_data");
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  // From here the stream owns the descriptor. Until it exists, a failure has to close and delete
  // by hand, and `file` is changed only after success.
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  file->Close();
  file->file = stream;
  file->swap = 0;
  file->first_block = FLD_FIRST_BLOCK;
  *temp_path = qv::to_stored_path(path);
  return true;
}

// With a previous file the new one replaces it under the same name, in one step. Otherwise a free
// name is sought: "Study - run.ps_data", then "Study - run (2).ps_data" and so on. On failure the
// temporary file is still there, for the caller to remove with DiscardStudyFile.
bool PlaceStudyFile(const std::wstring& temp_path, const std::wstring& folder, std::wstring_view feature_name,
                    std::wstring_view results_path, const std::wstring& previous, std::wstring* placed) {
  const std::string temp = posix(temp_path);
  if (!previous.empty()) {
    if (std::rename(temp.c_str(), posix(previous).c_str()) != 0) return false;
    *placed = previous;
    return true;
  }
  const std::wstring base = join(folder, CutStudyName(feature_name) + L" - " + StudyResultsName(results_path));
  for (int k = 1; k <= kMaxStudyNames; ++k) {
    const std::wstring name = k == 1 ? base + kStudyExtension : base + L" (" + std::to_wstring(k) + L")" + kStudyExtension;
    const std::string target = posix(name);
    // The name is claimed by creating it exclusively; the rename then
    // replaces that empty claim with the finished file in one step.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // Only a taken name leads to the next number; another error, such as a missing folder, would
      // repeat for each name and ends the search at once.
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    // If the move fails, the empty file that claimed the name is deleted, so that no unreadable
    // study file is left behind.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(target.c_str());
      return false;
    }
    *placed = name;
    return true;
  }
  slv_printf("%s(%d) No free name for the study file %s\n", kModule, __LINE__,
             qv::to_utf8(base + kStudyExtension).c_str());
  return false;
}

void DiscardStudyFile(const std::wstring& temp_path) {
  if (!temp_path.empty()) ::unlink(posix(temp_path).c_str());
}

bool ReadResultsFileId(const std::wstring& path, GUID* results_id) {
  CFldFile file;
  if (!file.Open(path.c_str(), L"rb")) return false;
  const int16_t code = file.ReadFormatCode();
  bool ok = false;
  if (code >= 0 && code < 7) {
    SPlainBlock b(&file, FLD_BLOCK_RESULTS_ID);
    ok = b.found && read_guid(&b, results_id);
  }
  file.Close();
  return ok;
}

// Looks in the parent of the study folder. Results files without a readable id add nothing, and
// copies that share an id are listed once.
std::vector<GUID> CollectResultsIds(const std::wstring& study_folder) {
  std::vector<GUID> ids;
  const std::wstring project = qv::path_folder(study_folder);
  for (const std::wstring& name : qv::find_files(project, L"*.fld", qv::FindKind::files)) {
    GUID id;
    if (ReadResultsFileId(join(project, name), &id) && !contains(ids, id)) ids.push_back(id);
  }
  return ids;
}

// A study file stays only when both its results id and its study id are listed, so an empty list
// of either kind deletes each readable one. Links and files without readable ids are left in
// place. The answer counts the files actually deleted, not the attempts.
int PurgeStudyFolder(const std::wstring& folder, const std::vector<GUID>& results_ids,
                     const std::vector<GUID>& study_ids) {
  int deleted = 0;
  for (const std::wstring& name : qv::find_files(folder, L"*.ps_data", qv::FindKind::files)) {
    const std::wstring path = join(folder, name);
    if (!is_plain_file(path)) continue;
    GUID r, s;
    if (!ReadStudyIds(path, &r, &s)) {
      slv_printf("%s(%d) Left %s: not a readable study file\n", kModule, __LINE__, qv::to_utf8(path).c_str());
      continue;
    }
    if (contains(results_ids, r) && contains(study_ids, s)) continue;
    if (::unlink(posix(path).c_str()) == 0) ++deleted;
  }
  return deleted;
}
