/*
 * Turns traced rays into radiative heat fluxes between clusters of faces. Parameters give the
 * angle tables, from which polar angles and ray directions are drawn; each ray's weight is then
 * recorded in sparse rows, which the radiosity solution reads together with the solar rows. Row
 * entries are recorded as negative numbers, so subtracting a reflected row sum adds incoming
 * power. A cluster's rays must all be recorded before finish_cluster_rays scales its outer entry,
 * and that comes before solving. Ray sets can be kept in temporary files and solved again with
 * current cluster values to average the results.
 */
#include "solver/core/models/radiation/v_radiation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <unistd.h>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/results/rad_classes.h"
#include "common/runtime/qvutil_scan.h"
#include "common/runtime/qvutil_text.h"
#include "common/services/c_solver_log.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"

namespace {

constexpr double kSigma = 5.66961e-8;
constexpr int32_t kRadLineChars = 256;
constexpr int32_t kRayOptionMax = 100;  // upper bound of the ray-count option
constexpr int32_t kChunkEntries = 10000;
// Only these kinds get a net flux; of the three, the wall alone is given a reflectivity by
// cluster_state.
constexpr uint8_t kKindWall = 0, kKindAbsorber = 2, kKindAmbient = 6;

std::wstring decode_text(const std::vector<uint8_t>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return qv::from_utf16le_bytes(bytes.data() + 2, bytes.size() - 2);
  return qv::from_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool read_all(const std::wstring& path, std::vector<uint8_t>& bytes) {
  FILE* f = m_wfopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(f);
  return true;
}

}  // namespace

RadParams rad_param_defaults() {
  RadParams p;
  // Position is the only key, here and in the file. Entry 3 counts refinement levels, 4 is the
  // radiosity tolerance, 5 the sweep limit, 6 the least dot product of normals in a cluster, 7 its
  // member limit, 11 to 13 the bounds of filter_candidate and 14 the emissivity and reflectivity
  // tolerance.
  const double defaults[] = {1.0, 12.0, 3.0, 2.0, 1e-6, 100.0, 0.5, 4.0, 0.7, 0.21, 1.0, 0.01, 0.5, 5.0, 0.05};
  std::copy(std::begin(defaults), std::end(defaults), p.a);
  return p;
}

void parse_rad_params(const std::wstring& text, RadParams& p) {
  int32_t entry = 0;
  size_t start = 0;
  while (start < text.size() && entry < kRadParamCount) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    // Characters beyond the limit are dropped, but start still moves past the whole line, so the
    // rest of a long line is not taken for a new entry.
    const std::wstring line = text.substr(start, std::min<size_t>(end - start, kRadLineChars));
    start = end + 1;
    const size_t colon = line.find(L':');
    if (line.empty() || line[0] == L';' || colon == std::wstring::npos) continue;
    double value = 0.0;
    if (m_swscanf(line.c_str() + colon + 1, L"%lg", &value) == 1 && std::isfinite(value)) p.a[entry] = value;
    // Reached for every line that passed the test above, even when its number was refused, which
    // keeps later values in their places.
    ++entry;
  }
}

RadParams ReadRadParams(const std::wstring& path, int32_t v, bool twoD) {
  RadParams p = rad_param_defaults();
  std::vector<uint8_t> bytes;
  if (read_all(path, bytes)) parse_rad_params(decode_text(bytes), p);
  v = std::clamp(v, 1, kRayOptionMax);
  // Entries 1 and 2 come from the ray option whatever the file said. With v = 3 in three
  // dimensions they become 12 and 3, the same as the defaults.
  p.a[1] = twoD ? 2.0 : 4.0 * v;
  p.a[2] = v;
  p.a[0] = std::max(p.a[0], 1.0);
  // This entry becomes a level count, so at most two refinement levels can be asked for.
  p.a[3] = std::clamp(p.a[3], 0.0, 2.0);
  p.a[5] = std::max(p.a[5], 1.0);
  p.a[7] = std::max(p.a[7], 1.0);
  return p;
}

RadAngleTable setup_angle_table(const RadParams& p, int32_t level, bool twoD) {
  RadAngleTable t;
  // In two dimensions only the polar bins can multiply, so they grow by 4 per level; in three,
  // bins and azimuth rays each double. From n = 3, level 1 gives n = 12 and 23 rays in two
  // dimensions, or with m = 12, n = 6, m = 24 and 121 rays in three.
  const int32_t scale = twoD ? 1 << (2 * level) : 1 << level;
  t.n = static_cast<int32_t>(p.a[2]) * scale;
  t.m = twoD ? 2 : static_cast<int32_t>(p.a[1]) * scale;
  // Bin 0 holds a single ray and each other bin holds m, so the weights satisfy energy[0] + m *
  // (sum of the others) = 1.
  t.rays = (t.n - 1) * t.m + 1;
  t.thetta.resize(t.n + 1);
  t.energy.resize(t.n);
  if (twoD) {
    const double b = std::numbers::pi / (2 * t.n - 1);
    for (int32_t k = 1; k <= t.n; ++k) t.thetta[k] = b * (t.n - k);
    // Bin 0 straddles the normal: its edges lie symmetrically about pi/2, and its one ray serves
    // both sides. For n = 3, b is 36 degrees, the edges are 108, 72, 36 and 0, and the weights are
    // 0.309, 0.25 and 0.0955.
    t.thetta[0] = std::numbers::pi - t.thetta[1];
    t.energy[0] = std::cos(b * (t.n - 1));
    for (int32_t i = 1; i < t.n; ++i) t.energy[i] = std::sin(b / 2) * std::sin(b * (2 * t.n - 2 * i - 1) / 2);
    return t;
  }
  // The edges are equally spaced in sin(theta), and a bin's weight is the difference of sin^2 at
  // its edges, shared by its rays. For n = 3 and m = 12, e = 12/25 = 0.48 and the weights are
  // 0.0784, 0.0576 and 0.0192; 0.0784 + 12 * 0.0768 = 1. Here bin 0 is the grazing one, reaching
  // up to pi/2.
  const double e = static_cast<double>(t.m) / t.rays;
  t.thetta[0] = std::numbers::pi / 2;
  for (int32_t k = 1; k <= t.n; ++k) t.thetta[k] = std::asin(e * (t.n - k));
  t.energy[0] = 1.0 - e * e * (t.n - 1) * (t.n - 1);
  for (int32_t i = 1; i < t.n; ++i) t.energy[i] = e * e * (2 * t.n - 2 * i - 1) / t.m;
  return t;
}

double RadQuasiRandom::draw() {
  // The step comes before the use, so a fresh counter yields 0.3183, then 0.6366, 0.9549 and
  // 0.2732. Results lie in [0, 1), and equal starting counters repeat the same sequence.
  counter = (counter + 1) % 100000000;
  const double x = counter * 0.3183098861837907;
  return x - std::floor(x);
}

// Inverts the cumulative distribution inside the bin, so u = 0 gives the lower edge and u near 1
// the upper one. The density is sin(theta) in two dimensions and sin(2 theta) in three, the same
// laws the table's weights integrate. In two dimensions bin 0 can return more than pi/2, which
// tilts the ray to the other side of the normal.
double draw_bin_angle(const RadAngleTable& t, int32_t i, double u, bool twoD) {
  const double lo = t.thetta[i + 1], hi = t.thetta[i];
  if (twoD) return std::acos(std::cos(lo) + u * (std::cos(hi) - std::cos(lo)));
  return 0.5 * std::acos(std::cos(2 * lo) + u * (std::cos(2 * hi) - std::cos(2 * lo)));
}

// Expects n of unit length; otherwise s and t2 are scaled by its length and the frame is no longer
// orthonormal.
void emission_frame(const double n[3], double turn, double t1[3], double t2[3]) {
  // The two axes of the smaller normal components: a the smallest, b next.
  int32_t order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int32_t x, int32_t y) { return std::fabs(n[x]) < std::fabs(n[y]); });
  const int32_t a = order[0], b = order[1];
  double t[3] = {0.0, 0.0, 0.0};
  // With n along the third axis both small components vanish and the quotient below could divide
  // by zero; any vector in the plane of a and b will then do.
  if (std::fabs(n[a]) + std::fabs(n[b]) < 1.1920929e-7) {
    t[a] = t[b] = 1.0;
  } else {
    t[a] = 1.0;
    // Makes t perpendicular: t . n = n[a] - (n[a] / n[b]) * n[b] = 0. As |n[b]| is at least
    // |n[a]|, the quotient stays within -1 to 1. For n = (0, 0.6, 0.8), t is the x axis.
    t[b] = -n[a] / n[b];
  }
  const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  double s[3];
  for (int32_t k = 0; k < 3; ++k) t[k] /= length;
  s[0] = n[1] * t[2] - n[2] * t[1], s[1] = n[2] * t[0] - n[0] * t[2], s[2] = n[0] * t[1] - n[1] * t[0];
  const double c = std::cos(turn), sn = std::sin(turn);
  for (int32_t k = 0; k < 3; ++k) t1[k] = c * t[k] + sn * s[k];
  t2[0] = n[1] * t1[2] - n[2] * t1[1], t2[1] = n[2] * t1[0] - n[0] * t1[2], t2[2] = n[0] * t1[1] - n[1] * t1[0];
}

void emission_direction(double theta, int32_t j, int32_t m, const double t1[3], const double t2[3],
                        const double n[3], bool twoD, double d[3]) {
  if (twoD) {
    const double side = j == 0 ? 1.0 : -1.0;
    for (int32_t k = 0; k < 3; ++k) d[k] = std::cos(theta) * side * t1[k] + std::sin(theta) * n[k];
    return;
  }
  // Azimuths are evenly spaced and start at t1, so any variation between sets has to come from the
  // turn given to emission_frame. With m = 12, j = 3 points along t2.
  const double phi = 2.0 * std::numbers::pi * j / m;
  for (int32_t k = 0; k < 3; ++k) {
    d[k] = std::sin(theta) * (std::cos(phi) * t1[k] + std::sin(phi) * t2[k]) + std::cos(theta) * n[k];
  }
}

int32_t SRadRow::find(int32_t c) const {
  // Binary search, which works only while the columns stay strictly ascending.
  const auto it = std::lower_bound(columns.begin(), columns.end(), c);
  return it != columns.end() && *it == c ? static_cast<int32_t>(it - columns.begin()) : -1;
}

int32_t SRadRow::find_or_insert(int32_t c) {
  const auto it = std::lower_bound(columns.begin(), columns.end(), c);
  // The index is taken before the insert, which invalidates the iterator. Both vectors must grow
  // at the same place to stay paired. A returned position holds only until the row is next
  // changed.
  const auto at = it - columns.begin();
  if (it == columns.end() || *it != c) {
    columns.insert(it, c);
    values.insert(values.begin() + at, 0.0);
  }
  return static_cast<int32_t>(at);
}

void SRadRow::remove(int32_t c) {
  const int32_t at = find(c);
  if (at < 0) return;
  columns.erase(columns.begin() + at);
  values.erase(values.begin() + at);
}

void SRadRow::clear() {
  values.clear();
  columns.clear();
}

namespace {

// Sum over a row of value times the radiosity of its column.
double row_sum(const SRadRow& row, const std::vector<double>& J) {
  double s = 0.0;
  for (size_t k = 0; k < row.columns.size(); ++k) s += row.values[k] * J[row.columns[k]];
  return s;
}

// Normally negative: its size is the power reaching cluster i. A row index beyond either vector
// counts as an empty row, so solarRows may be empty.
double incoming_sum(int32_t i, const std::vector<SRadRow>& rows, const std::vector<SRadRow>& solarRows,
                    const std::vector<double>& J) {
  double s = i < static_cast<int32_t>(rows.size()) ? row_sum(rows[i], J) : 0.0;
  if (i < static_cast<int32_t>(solarRows.size())) s += row_sum(solarRows[i], J);
  return s;
}

// One Gauss-Seidel sweep; returns the mean relative change of the clusters
// that reflect.
double radiosity_sweep(const std::vector<RadClusterValues>& clusters, int32_t nReal, const std::vector<SRadRow>& rows,
                       const std::vector<SRadRow>& solarRows, std::vector<double>& J) {
  double change = 0.0;
  int32_t counted = 0;
  for (int32_t i = 0; i < nReal; ++i) {
    const RadClusterValues& c = clusters[i];
    // Without reflection the radiosity is just the emission. Such clusters are left out of the
    // mean, so they cannot make the change look smaller than it is.
    if (c.reflectivity == 0.0) {
      J[i] = c.E;
      continue;
    }
    // With E = 50, r = 0.2 and a row sum of -100 this gives 50 + 20 = 70. J is updated in place,
    // so later clusters in the same sweep already use the new value.
    const double l = c.E - c.reflectivity * incoming_sum(i, rows, solarRows, J);
    if (l < 0.0) {
      slv_printf("RADIATION %s(%d): WARNING: res[i]<0.\n", "v_radiation", 521);
      J[i] = 0.0;
      continue;
    }
    // A zero result is stored but not counted, since the relative change would divide by it.
    if (l > 0.0) {
      change += std::fabs(J[i] - l) / l;
      ++counted;
    }
    J[i] = l;
  }
  return counted > 0 ? change / counted : 0.0;
}

}  // namespace

RadSolveResult solve_radiosity(const std::vector<RadClusterValues>& clusters, int32_t nReal,
                               const std::vector<SRadRow>& rows, const std::vector<SRadRow>& solarRows,
                               const RadParams& p) {
  RadSolveResult r;
  r.J.resize(clusters.size());
  // Starts from pure emission. Entries from nReal on are not touched by the sweeps, so they act as
  // fixed sources.
  for (size_t i = 0; i < clusters.size(); ++i) r.J[i] = clusters[i].E;
  const int32_t limit = static_cast<int32_t>(p.a[5]);
  double change = 0.0;
  do {
    change = radiosity_sweep(clusters, nReal, rows, solarRows, r.J);
    ++r.sweeps;
  } while (change > p.a[4] && r.sweeps < limit);
  // Tests the change, not the sweep count: converging on the very last allowed sweep is not
  // reported as a limit.
  if (change > p.a[4]) {
    r.limitReached = true;
    slv_printf("RADIATION: WARNING max iteration reached, delta=%G.\n", change);
  }
  return r;
}

double cluster_net_flux(const RadClusterValues& c, int32_t index, const std::vector<SRadRow>& rows,
                        const std::vector<SRadRow>& solarRows, const std::vector<double>& J) {
  if (c.kind != kKindWall && c.kind != kKindAbsorber && c.kind != kKindAmbient) return 0.0;
  if (c.area <= 0.0) return 0.0;
  const double r = c.reflectivity;
  // Recovers the incoming power from J as (J - E) / r, which spares the row sum. For small r that
  // division would magnify the remaining solver error, so the other form sums the rows directly.
  // With E = 50, r = 0.2, J = 70 and area 2 both give -15: (50 - 56) / 0.2 / 2 and (50 - 0.8 *
  // 100) / 2.
  if (r > 0.05) return (c.E - (1.0 - r) * J[index]) / r / c.area;
  return (c.E + (1.0 - r) * incoming_sum(index, rows, solarRows, J)) / c.area;
}

namespace {

// The current block stream belongs to whoever streams blocks; the store
// saves it around its own files.
class OwnStream {
 public:
  // Tied to scope so that the saved stream comes back on every way out; copying is disabled
  // because a copy would restore a second time.
  OwnStream() { stream_save2(); }
  ~OwnStream() { stream_restore2(); }
  OwnStream(const OwnStream&) = delete;
  OwnStream& operator=(const OwnStream&) = delete;
};

// Rows [first, end) of the chunk starting at first: rows join while the
// running entry count is below the chunk size; empty rows always join.
size_t chunk_end(const std::vector<SRadRow>& rows, size_t first) {
  size_t end = first;
  int64_t sum = 0;
  // The sum is tested before the row is added, so a chunk may exceed the limit: rows of 6000, 6000
  // and 6000 entries give a first chunk of two rows with 12000. The first row always joins, which
  // guarantees that write_rows advances.
  while (end < rows.size() && (rows[end].columns.empty() || sum < kChunkEntries)) {
    sum += static_cast<int64_t>(rows[end].columns.size());
    ++end;
  }
  return end;
}

// Layout: the row count, every row's entry count, then all values, then all columns. read_chunk
// reads in exactly this order, so the two must change together.
bool write_chunk(const std::vector<SRadRow>& rows, size_t first, size_t end) {
  const int32_t count = static_cast<int32_t>(end - first);
  if (int_write2(&count, 1) != 1) return false;
  for (size_t r = first; r < end; ++r) {
    const int32_t n = static_cast<int32_t>(rows[r].columns.size());
    if (int_write2(&n, 1) != 1) return false;
  }
  for (size_t r = first; r < end; ++r) {
    const int32_t n = static_cast<int32_t>(rows[r].values.size());
    if (n > 0 && dbl_write2(rows[r].values.data(), n) != n) return false;
  }
  for (size_t r = first; r < end; ++r) {
    const int32_t n = static_cast<int32_t>(rows[r].columns.size());
    if (n > 0 && int_write2(rows[r].columns.data(), n) != n) return false;
  }
  return true;
}

bool write_rows(const std::vector<SRadRow>& rows) {
  const int32_t R = static_cast<int32_t>(rows.size());
  if (int_write2(&R, 1) != 1) return false;
  for (size_t first = 0; first < rows.size();) {
    const size_t end = chunk_end(rows, first);
    if (!write_chunk(rows, first, end)) return false;
    first = end;
  }
  return true;
}

// A row read from a file is kept only with ascending columns of the scope.
bool columns_valid(const SRadRow& row, int32_t rowCount) {
  for (size_t k = 0; k < row.columns.size(); ++k) {
    const int32_t c = row.columns[k];
    // Strict ascent also rules out duplicates. The range check lets row_sum index J without
    // testing when J has rowCount entries.
    if (c < 0 || c >= rowCount || (k > 0 && c <= row.columns[k - 1])) return false;
  }
  return true;
}

bool read_chunk(std::vector<SRadRow>& rows, int32_t& next, int32_t rowCount) {
  int32_t count = 0;
  // A count below 1 would leave the loop in read_rows without progress, and one above the
  // remaining rows would write past the vector.
  if (int_read2(&count, 1) != 1 || count < 1 || count > rowCount - next) return false;
  for (int32_t r = next; r < next + count; ++r) {
    int32_t n = 0;
    // Distinct columns below rowCount cannot number more than rowCount, so this also bounds the
    // memory a damaged file can request.
    if (int_read2(&n, 1) != 1 || n < 0 || n > rowCount) return false;
    rows[r].values.resize(n);
    rows[r].columns.resize(n);
  }
  for (int32_t r = next; r < next + count; ++r) {
    const int32_t n = static_cast<int32_t>(rows[r].values.size());
    if (n > 0 && dbl_read2(rows[r].values.data(), n) != n) return false;
  }
  for (int32_t r = next; r < next + count; ++r) {
    const int32_t n = static_cast<int32_t>(rows[r].columns.size());
    if (n > 0 && int_read2(rows[r].columns.data(), n) != n) return false;
    if (!columns_valid(rows[r], rowCount)) return false;
  }
  next += count;
  return true;
}

bool read_rows(int32_t rowCount, std::vector<SRadRow>& rows) {
  int32_t R = 0;
  if (int_read2(&R, 1) != 1) return false;
  if (R != rowCount) {
    slv_printf("ERROR: %s(%d) size=%d\n", "v_radiation", 1203, R);
    return false;
  }
  rows.assign(rowCount, SRadRow{});
  for (int32_t next = 0; next < rowCount;) {
    if (!read_chunk(rows, next, rowCount)) return false;
  }
  return true;
}

}  // namespace

bool write_rad_matrix(const std::wstring& path, const std::vector<SRadRow>& rows) {
  FILE* f = m_wfopen(path.c_str(), "wb");
  if (f == nullptr) {
    slv_printf("ERROR: %s(%d) Can't open file for writing: \"%s\".\n", "v_radiation", 1120, NarrowString(path));
    return false;
  }
  bool ok = false;
  {
    OwnStream own;
    if (stream_open_write2(f) != nullptr) {
      ok = write_rows(rows);
      // The close stands first so that it runs even after a failed write; its result counts
      // because buffered data may only fail to reach the file at that point. The fclose below
      // follows the same pattern.
      ok = stream_close2() == 1 && ok;
    }
  }
  ok = fclose(f) == 0 && ok;
  if (!ok) slv_printf("ERROR: %s(%d) Can't store matrix. May be disk is full.\n", "v_radiation", 1177);
  return ok;
}

bool read_rad_matrix(const std::wstring& path, int32_t rowCount, std::vector<SRadRow>& rows) {
  FILE* f = m_wfopen(path.c_str(), "rb");
  if (f == nullptr) {
    slv_printf("ERROR: %s(%d) Can't open file for reading: \"%s\".\n", "v_radiation", 1188, NarrowString(path));
    return false;
  }
  bool ok = false;
  {
    OwnStream own;
    if (stream_open_read2(f) != nullptr) {
      ok = read_rows(rowCount, rows);
      stream_close2();
    }
  }
  fclose(f);
  if (!ok) {
    // A failed read may have filled some rows already; clearing keeps a partial matrix from being
    // used.
    rows.clear();
    slv_printf("ERROR: %s(%d) Can't read matrix.\n", "v_radiation", 1277);
  }
  return ok;
}

CRadMatrixFile::~CRadMatrixFile() {
  // An empty path means no file was ever assigned.
  if (!path.empty()) m_wunlink(path.c_str());
}

namespace {

// A new "~rd" file in the process's private folder; empty when none can be
// made.
std::wstring new_store_file() {
  std::string path;
  // The call creates the file as well as its name. Only the name is kept, and write_rad_matrix
  // reopens it by path.
  const int fd = qv::create_private_temp_file("~rd", ".tmp", path);
  if (fd < 0) return {};
  ::close(fd);
  return qv::from_utf8(path);
}

}  // namespace

bool RadMatrixStore::store(const std::vector<SRadRow>& rows, int32_t iteration) {
  CRadMatrixFile* target = nullptr;
  if (files.size() < static_cast<size_t>(kRadStoreLimit)) {
    auto file = std::make_unique<CRadMatrixFile>();
    file->path = new_store_file();
    if (file->path.empty()) return false;
    files.push_back(std::move(file));
    // The pointer refers to the heap object, not to the vector slot, so it stays valid if the
    // vector reallocates.
    target = files.back().get();
  } else {
    // With 20 files stamped 1 to 20, storing iteration 21 rewrites the file of iteration 1, and
    // the next call that of iteration 2.
    target = std::min_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
               return a->iteration < b->iteration;
             })->get();
  }
  target->iteration = iteration;
  if (write_rad_matrix(target->path, rows)) return true;
  // A failed write may have destroyed the older set in that file, so the entry goes; erasing it
  // also deletes the file through the destructor.
  std::erase_if(files, [&](const auto& f) { return f.get() == target; });
  return false;
}

RadAverage average_stored_sets(const RadMatrixStore& store, const std::vector<RadClusterValues>& clusters,
                               int32_t nReal, const std::vector<SRadRow>& solarRows, const RadParams& p) {
  RadAverage avg;
  avg.q.assign(clusters.size(), 0.0);
  avg.jDensity.assign(clusters.size(), 0.0);
  std::vector<SRadRow> rows;
  for (const auto& file : store.files) {
    if (!read_rad_matrix(file->path, static_cast<int32_t>(clusters.size()), rows)) continue;
    // Only the view-factor rows come from the file. Emissions, reflectivities and solar rows are
    // the ones passed in, so older ray sets are evaluated for the present state.
    const RadSolveResult solved = solve_radiosity(clusters, nReal, rows, solarRows, p);
    ++avg.read;
    for (int32_t i = 0; i < nReal; ++i) {
      const double q = cluster_net_flux(clusters[i], i, rows, solarRows, solved.J);
      const double j = clusters[i].area > 0.0 ? solved.J[i] / clusters[i].area : 0.0;
      const bool ambient = clusters[i].kind == kKindAmbient;
      // Ambient values are replaced rather than summed and therefore skip the division below. Sets
      // giving 10 and 14 leave 12 for a wall and 14 for an ambient cluster.
      avg.q[i] = ambient ? q : avg.q[i] + q;
      avg.jDensity[i] = ambient ? j : avg.jDensity[i] + j;
    }
  }
  if (avg.read == 0) return avg;
  for (int32_t i = 0; i < nReal; ++i) {
    if (clusters[i].kind == kKindAmbient) continue;
    avg.q[i] /= avg.read;
    avg.jDensity[i] /= avg.read;
  }
  return avg;
}

RadClusterState cluster_state(uint8_t kind, const std::vector<RadFaceState>& faces, bool& reported) {
  RadClusterState s;
  double area = 0.0, t4 = 0.0, e = 0.0;
  for (const RadFaceState& f : faces) {
    double T = f.T;
    if (!std::isfinite(T) || T < 0.0) {
      // The flag is read and set here but not reset, so the caller decides how long the detailed
      // message stays limited to the first bad face.
      if (!reported) {
        slv_printf("%s(%d): RADIATION FAILURE: invalid temperature (fid=%d, Tr=%g)\n", "v_radiation", 1747, f.fid, T);
      } else {
        slv_printf("%s(%d): RADIATION FAILURE: invalid temperature ...\n", "v_radiation", 1749);
      }
      reported = true;
      T = 0.0;
    }
    area += f.area;
    t4 += f.area * T * T * T * T;
    e += f.area * f.emissivity;
  }
  if (area <= 0.0) return s;
  // Averaging T^4 keeps the emitted power when the emissivities are equal. Two equal areas at 300
  // and 400 give about 360.3, not 350.
  s.T = std::pow(t4 / area, 0.25);
  s.emissivity = e / area;
  s.reflectivity = kind == kKindWall ? 1.0 - s.emissivity : 0.0;
  return s;
}

double cluster_emission(double T, double area, double emissivity) {
  return T * T * T * T * area * emissivity * kSigma;
}

// The factor is the reciprocal of kSigma, so this inverts q = sigma T^4 and both constants must
// change together. For q = 1000 the result is about 364.4.
double solar_temperature(double q) { return q > 0.0 ? std::pow(q * 17637897.492067356, 0.25) : 0.0; }

void record_ray(std::vector<SRadRow>& rows, const std::vector<RadClusterValues>& clusters, int32_t c,
                int32_t d, double w, int32_t outer) {
  if (w == -1.0) return;  // solar rays make their own entries
  if (d < 0) {
    // An escaped ray goes into the source's own row, under the outer cluster, as though the source
    // received from there.
    if (outer >= 0) rows[c].values[rows[c].find_or_insert(outer)] -= w;
    return;
  }
  const uint8_t kind = clusters[d].kind;
  if ((kind == kKindWall || kind == kKindAbsorber) && clusters[c].kind != kKindAbsorber && w > 0.0) {
    // A hit goes into the receiver's row under the source's column, because the solver sums what
    // each cluster receives. Repeated hits accumulate.
    rows[d].values[rows[d].find_or_insert(c)] -= w;
  }
}

std::vector<int32_t> refinement_levels(const std::vector<double>& keys, int32_t R) {
  std::vector<int32_t> levels(keys.size(), 0);
  if (R <= 0 || keys.empty()) return levels;
  std::vector<double> sorted = keys;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::vector<double> t(R);
  t[0] = 0.25 * sorted[0];
  // With fewer than R + 1 keys the stride is 0. The later thresholds then equal the largest key,
  // so a key gets either level R or 0.
  const size_t stride = sorted.size() / (R + 1);
  for (int32_t j = 1; j < R; ++j) {
    const size_t at = std::min(sorted.size() - 1, j * stride);
    // Each threshold falls to the key at its rank, but to no less than a quarter of the one
    // before. Keys 100, 20, 10, 5, 2, 1 with R = 2 give thresholds 25 and 10, hence levels 2, 1,
    // 0, 0, 0, 0; a key equal to a threshold does not pass it.
    t[j] = std::max(0.25 * t[j - 1], sorted[at]);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    for (int32_t j = 0; j < R; ++j) {
      if (keys[i] > t[j]) {
        levels[i] = R - j;
        break;
      }
    }
  }
  return levels;
}

namespace {

bool balances_heat(const RadClusterValues& c) {
  // The area test guards the divisions by c.area in the functions below.
  return (c.kind == kKindWall || c.kind == kKindAbsorber || c.kind == kKindAmbient) && c.area > 0.0;
}

}  // namespace

double rad_face_absorbed_power(const RadClusterValues& c, double out, double faceArea) {
  // The net flux is emission minus absorption, so absorption is emission minus net flux. With E =
  // 50, area 2, out = -15 and a face of 0.5 this is (25 + 15) * 0.5 = 20.
  return balances_heat(c) ? (c.E / c.area - out) * faceArea : 0.0;
}

double rad_face_emitted_power(const RadClusterValues& c, double faceArea) {
  return balances_heat(c) ? c.E / c.area * faceArea : 0.0;
}

double rad_face_emission_coeff(const RadClusterValues& c, double emissivity, double T, double faceArea) {
  // The cube is intended: multiplied by T, the coefficient gives the face's emitted power.
  return balances_heat(c) ? T * T * T * emissivity * kSigma * faceArea : 0.0;
}

void report_bad_rays(int32_t bad, int32_t traced) {
  if (bad > 0) {
    const double share = traced > 0 ? 100.0 * bad / traced : 100.0;
    // Exactly 1 % is still a warning: 2 bad rays of 200 warn, 3 of 200 are an error. The text has
    // no line break because the ray count below completes the line.
    slv_printf(share > 1.0 ? "ERROR: bad_ray_count = %d (%.2f%%); " : "Warning: bad_ray_count = %d (%.2f%%); ", bad,
               share);
  }
  slv_printf("%d rays. OK.\n", traced);
}

int WriteRadBlock(CFldFile* file, const std::vector<double>& out, const std::vector<double>& J) {
  // One count is passed on for both arrays, so unequal lengths are refused.
  if (J.size() != out.size()) return 0;
  return write_rad_values(file, out.data(), J.data(), static_cast<int32_t>(out.size()));
}

bool cluster_accepts(const SRadCluster& c, const std::vector<const double*>& memberNormals, int32_t code, double e,
                     double r, const double n[3], const RadParams& p) {
  if (static_cast<double>(c.members.size()) >= p.a[7] || code != c.kind) return false;
  if (std::fabs(e - c.emissivity) > p.a[14] || std::fabs(r - c.reflectivity) > p.a[14]) return false;
  for (const double* m : memberNormals) {
    // Testing each member, not the mean normal, stops a cluster from creeping around a curved
    // surface. At the default 0.5, or 60 degrees, a face at 100 degrees passes beside a member at
    // 50 but fails against one at 0.
    if (m[0] * n[0] + m[1] * n[1] + m[2] * n[2] < p.a[6]) return false;
  }
  return true;
}

void join_cluster(SRadCluster& c, int32_t face, double area, const double n[3], int32_t flatAxis) {
  double sum[3];
  // Needs the area from before this face is added, so c.area is updated only afterwards. A normal
  // (1, 0, 0) of area 3 joined by (0, 1, 0) of area 1 becomes about (0.949, 0.316, 0).
  for (int32_t k = 0; k < 3; ++k) sum[k] = c.normal[k] * c.area + n[k] * area;
  if (flatAxis >= 0) sum[flatAxis] = 0.0;
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // Opposite normals can cancel out; the cluster then keeps its former normal.
  if (length > 0.0) {
    for (int32_t k = 0; k < 3; ++k) c.normal[k] = sum[k] / length;
  }
  c.area += area;
  c.members.push_back(face);
}

bool filter_candidate(double J, double A, double neighbourJ, double neighbourA, double largestNeighbourArea,
                      int32_t rowEntries, const RadParams& p) {
  if (neighbourA <= 0.0 || A <= 0.0) return false;
  const double mean = neighbourJ / neighbourA, own = J / A;
  // By default a density below half or above 5 times the neighbours' mean is flagged, as is a
  // neighbour more than 100 times larger.
  return own < mean * p.a[12] || own > mean * p.a[13] || rowEntries < 3 || largestNeighbourArea * p.a[11] > A;
}

void merge_cluster_rows(SRadRow& a, double areaA, SRadRow& b, double areaB) {
  // Summed in a copy because both inputs are overwritten. The two rows end with the same columns,
  // and their column totals are unchanged: entries -0.2 and -0.6 with areas 3 and 1 become -0.6
  // and -0.2.
  SRadRow sum = a;
  for (size_t k = 0; k < b.columns.size(); ++k) sum.values[sum.find_or_insert(b.columns[k])] += b.values[k];
  const double total = areaA + areaB;
  if (total <= 0.0) return;
  a = sum;
  b = sum;
  for (double& v : a.values) v *= areaA / total;
  for (double& v : b.values) v *= areaB / total;
}

int32_t draw_source_face(const std::vector<double>& memberAreas, double clusterArea, double u) {
  const int32_t n = static_cast<int32_t>(memberAreas.size());
  if (n <= 1) return 0;
  const double f = u * clusterArea;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += memberAreas[i];
    // Members are chosen in proportion to area: areas 1 and 3 with u = 0.3183 give f = 1.27, so
    // index 1. The return after the loop covers a sum that rounding leaves at or below f.
    if (sum > f) return i;
  }
  return n - 1;
}

void finish_cluster_rays(std::vector<SRadRow>& rows, const std::vector<RadClusterValues>& clusters, int32_t c,
                         int32_t outer) {
  if (outer < 0) return;
  const int32_t at = rows[c].find(outer);
  // Scales in place, so it may run only once per ray set; an area of 2 and an escaped share of 0.3
  // turn -0.3 into -0.6. Without an escaped ray no entry is created, except for an ambient
  // cluster.
  if (at >= 0) rows[c].values[at] *= clusters[c].area;
  if (clusters[c].kind == kKindAmbient) rows[c].values[rows[c].find_or_insert(outer)] = -clusters[c].area;
}

void record_solar_hit(std::vector<SRadRow>& solarRows, const std::vector<RadClusterValues>& clusters, int32_t c,
                      int32_t s, double cosine) {
  // Assigned, not accumulated, so several rays reaching the same source count once. The minus sign
  // matches the other rows, which incoming_sum adds to these.
  solarRows[c].values[solarRows[c].find_or_insert(s)] = -(clusters[c].area * cosine);
}
