// The stand-in host's preview pictures; see host_previews.h.
#include "host/addin/host_previews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/cad/com_object.h"
#include "hostapi/IQVPreviewGeometry.h"
#include "platform/com/safearray.h"
#include "platform/win/filemapping.h"
#include "platform/win/paths.h"
#include "platform/win/sync.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

template <class T>
void put(uint8_t* at, T value) {
  // Copying bytes puts no alignment demand on the address; Picture, for one, writes a 32-bit size
  // at offset 2 of the file header.
  std::memcpy(at, &value, sizeof value);
}

template <class T>
T take(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The solver's table: 8 bytes, then entries of 544 bytes (UTF-16 name of
// 512 bytes, id at 512).
constexpr size_t kTableEntries = 8, kEntryBytes = 544, kTableSlots = 200;
// The view's 144 bytes are nine doubles of axes, three of origin and six of box: 72 + 24 + 48. The
// key of a request happens to start at the same number, but in the 272-byte request record.
constexpr size_t kRequestBytes = 272, kViewBytes = 144, kKeyAt = 144;

// A segment of a section in plane coordinates (h, v).
struct SSegment {
  double h0, v0, h1, v1;
};

// The plane coordinates of a model point: horizontal and vertical axes
// cyclically after the plane's axis.
void plane_axes(int axis, int* h, int* v) {
  *h = (axis + 1) % 3;
  *v = (axis + 2) % 3;
}

// The piece of a triangle on the plane, as a segment; false when the
// triangle does not cross it. Corners on the plane count as above it.
bool cut_triangle(const float* t, int axis, double position, int h, int v, SSegment* out) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = t[3 * k + axis] - position;
  double pts[2][2];
  int n = 0;
  for (int k = 0; k < 3 && n < 2; ++k) {
    const int j = (k + 1) % 3;
    // An edge counts only when its ends lie on different sides, so a triangle gives no crossing or
    // exactly two, and the divisor below is never zero. With distances 2, -2 and 0, the first edge
    // is cut at s = 0.5, the second at s = 1 (the corner on the plane), and the third is passed
    // over.
    if ((d[k] >= 0) == (d[j] >= 0)) continue;
    const double s = d[k] / (d[k] - d[j]);
    pts[n][0] = t[3 * k + h] + s * (t[3 * j + h] - t[3 * k + h]);
    pts[n][1] = t[3 * k + v] + s * (t[3 * j + v] - t[3 * k + v]);
    ++n;
  }
  if (n != 2) return false;
  *out = {pts[0][0], pts[0][1], pts[1][0], pts[1][1]};
  return true;
}

// The axes h and v differ from the plane's axis, so the three assignments fill every coordinate,
// in model order x, y, z.
void push_point(std::vector<float>* out, int axis, double position, int h, int v, double ph, double pv) {
  double p[3];
  p[axis] = position;
  p[h] = ph;
  p[v] = pv;
  for (double c : p) out->push_back(static_cast<float>(c));
}

// The geometry object of one view: one item per group.
class CPreviewGeometry final : public ComObject<IQVPreviewGeometry> {
 public:
  SPlaneSection groups[3];
  std::vector<uint8_t> view;

  HRESULT GetItemCount(int32_t group, int32_t* count) override {
    // The filled region decides: a group that has section segments but no triangles counts as
    // having no item.
    if (count == nullptr) return E_POINTER;
    *count = group >= 0 && group < 3 && !groups[group].triangles.empty() ? 1 : 0;
    return S_OK;
  }
  HRESULT GetItem(int32_t group, int32_t item, int32_t* vertices, int32_t* elements, VARIANT* bytes) override {
    if (vertices == nullptr || elements == nullptr || bytes == nullptr) return E_POINTER;
    if (group < 0 || group > 2 || item != 0) return E_INVALIDARG;
    // Three floats make a vertex and six make a segment, that is, two end points. One filled quad
    // has 18 floats, hence 6 vertices and 72 bytes, and the segments' floats start right behind
    // them. A reader finds that start from the vertex count.
    const SPlaneSection& s = groups[group];
    *vertices = static_cast<int32_t>(s.triangles.size() / 3);
    *elements = static_cast<int32_t>(s.segments.size() / 6);
    std::vector<uint8_t> data((s.triangles.size() + s.segments.size()) * sizeof(float));
    if (!s.triangles.empty()) std::memcpy(data.data(), s.triangles.data(), s.triangles.size() * sizeof(float));
    if (!s.segments.empty())
      std::memcpy(data.data() + s.triangles.size() * sizeof(float), s.segments.data(), s.segments.size() * sizeof(float));
    return Put(bytes, data);
  }
  HRESULT GetView(VARIANT* record) override { return record == nullptr ? E_POINTER : Put(record, view); }

 private:
  // The variant is overwritten without being cleared, so it must not own anything on entry.
  // Afterwards it owns the new array. On a failed allocation it is left as it was.
  static HRESULT Put(VARIANT* v, const std::vector<uint8_t>& data) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
    if (a == nullptr) return E_OUTOFMEMORY;
    if (!data.empty()) std::memcpy(a->pvData, data.data(), data.size());
    V_VT(v) = VT_ARRAY | VT_UI1;
    V_ARRAY(v) = a;
    return S_OK;
  }
};

}  // namespace

// Cuts every triangle with the plane, keeps the pieces as the outline, and fills the region
// between them with triangles clipped to the box. An axis outside 0 to 2 gives an empty section.
SPlaneSection SectionOfSurfaces(const std::vector<float>& surfaces, int axis, double position,
                                const std::array<double, 6>& box) {
  SPlaneSection out;
  if (axis < 0 || axis > 2) return out;
  int h, v;
  plane_axes(axis, &h, &v);
  std::vector<SSegment> segments;
  // A triangle is nine floats; a shorter remainder at the end is ignored.
  for (size_t t = 0; t + 9 <= surfaces.size(); t += 9) {
    SSegment s;
    if (!cut_triangle(&surfaces[t], axis, position, h, v, &s)) continue;
    segments.push_back(s);
    push_point(&out.segments, axis, position, h, v, s.h0, s.v0);
    push_point(&out.segments, axis, position, h, v, s.h1, s.v1);
  }
  // The region: strips between the segments' horizontal ends; in each
  // strip the segments that span it, ordered upward, bound the region
  // between the first and the second, the third and the fourth, ...
  std::vector<double> cuts;
  for (const SSegment& s : segments) {
    cuts.push_back(s.h0);
    cuts.push_back(s.h1);
  }
  cuts.push_back(box[2 * h]);
  cuts.push_back(box[2 * h + 1]);
  std::sort(cuts.begin(), cuts.end());
  // Only exactly equal ends merge. Nearly equal ones leave a very thin strip, which does no harm
  // to the pairing.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const double lo = box[2 * h], hi = box[2 * h + 1], vlo = box[2 * v], vhi = box[2 * v + 1];
  std::vector<std::pair<double, const SSegment*>> crossing;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = std::max(cuts[i], lo), b = std::min(cuts[i + 1], hi);
    // Strips wholly outside the box come out empty or reversed after the limits are applied, and
    // are dropped here.
    if (!(b > a)) continue;
    const double mid = 0.5 * (a + b);
    crossing.clear();
    for (const SSegment& s : segments) {
      // No segment ends inside a strip, so one that passes the middle spans the whole strip. A
      // vertical segment fails both tests, which keeps the division below from dividing by zero.
      if (!((s.h0 < mid && mid < s.h1) || (s.h1 < mid && mid < s.h0))) continue;
      crossing.emplace_back(s.v0 + (mid - s.h0) * (s.v1 - s.v0) / (s.h1 - s.h0), &s);
    }
    // Heights are compared at the middle because segments may meet at a strip's ends, where their
    // order would be undecided.
    std::sort(crossing.begin(), crossing.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    auto at = [](const SSegment* s, double x) { return s->v0 + (x - s->h0) * (s->v1 - s->v0) / (s->h1 - s->h0); };
    // Crossings at heights 1, 2, 5 and 6 fill 1 to 2 and 5 to 6 and leave the gap open. An
    // unpaired last crossing, as an unclosed surface can give, fills nothing.
    for (size_t k = 0; k + 1 < crossing.size(); k += 2) {
      const double a0 = std::clamp(at(crossing[k].second, a), vlo, vhi);
      const double a1 = std::clamp(at(crossing[k].second, b), vlo, vhi);
      const double b0 = std::clamp(at(crossing[k + 1].second, a), vlo, vhi);
      const double b1 = std::clamp(at(crossing[k + 1].second, b), vlo, vhi);
      const double corners[4][2] = {{a, a0}, {b, a1}, {b, b1}, {a, b0}};
      const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& tri : tris) {
        const double* p = corners[tri[0]];
        const double* q = corners[tri[1]];
        const double* r = corners[tri[2]];
        const double area = (q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]);
        // Where two segments meet at a strip's end, the quad is really one triangle. Corners
        // (0,0), (2,0), (2,4), (0,0) give 8 for the first half, which is kept, and 0 for the
        // second, which is dropped. A pair clamped to the same box side vanishes the same way.
        if (std::fabs(area) <= 0.0) continue;
        for (const double* c : {p, q, r}) push_point(&out.triangles, axis, position, h, v, c[0], c[1]);
      }
    }
  }
  return out;
}

std::vector<uint8_t> PreviewViewRecord(int axis, double position, const std::array<double, 6>& box) {
  std::vector<uint8_t> r(kViewBytes, 0);
  int h, v;
  plane_axes(axis, &h, &v);
  double axes[3][3] = {};
  // The rows are the horizontal, the vertical and the normal direction. For axis 1, h is 2 and v
  // is 0, so the rows are z, x, y; the cyclic order keeps them right-handed.
  axes[0][h] = 1.0;
  axes[1][v] = 1.0;
  axes[2][axis] = 1.0;
  std::memcpy(r.data(), axes, sizeof axes);
  double origin[3] = {0, 0, 0};
  origin[axis] = position;
  std::memcpy(r.data() + 72, origin, sizeof origin);
  std::memcpy(r.data() + 96, box.data(), 6 * sizeof(double));
  return r;
}

CPreviewHost::CPreviewHost(std::string document, std::vector<SPreviewSpec> specs, std::array<double, 6> domain,
                           SPreviewSurfaces surfaces)
    : m_document(std::move(document)), m_specs(std::move(specs)), m_domain(domain), m_surfaces(std::move(surfaces)) {
  std::error_code error;
  // Made absolute once, so a later change of the working directory does not move the folder.
  m_previewFolder = std::filesystem::absolute(m_document, error).parent_path() / "previews";
  m_sections.resize(m_specs.size());
  m_unknownTold.resize(m_specs.size(), false);
}

void CPreviewHost::Rewind() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_next = 0;
}

bool CPreviewHost::Next(std::vector<uint8_t>* record) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Each call hands out at most one request. A preview whose parameter the table lacks is passed
  // over until the next Rewind, so with no table read yet nothing is handed out.
  while (m_next < m_specs.size()) {
    const size_t i = m_next++;
    const SPreviewSpec& s = m_specs[i];
    int32_t entry = 0;
    // The entry number counts from one, leaving 0 for "not found". When a name occurs twice, the
    // last entry wins.
    for (size_t k = 0; k < m_table.size(); ++k)
      if (m_table[k].name == qv::to_utf16(qv::from_utf8(s.parameter))) entry = static_cast<int32_t>(k + 1);
    if (entry == 0) continue;
    std::vector<uint8_t>& r = *record;
    r.assign(kRequestBytes, 0);
    const int32_t mode = s.kind == "isolines" ? 1 : (s.kind == "vectors" ? 2 : 0);
    // These eleven integers take 44 bytes, so the options follow directly. The first is the
    // one-based id that Picture gets back; the ninth, at offset 32, is where Picture reads the
    // iteration.
    const int32_t ints[11] = {static_cast<int32_t>(i + 1), mode, entry, m_table[size_t(entry - 1)].id, 0, 0,
                              s.tableRange ? 1 : 0, s.onDemand ? 1 : 0, 0, s.width, s.height};
    std::memcpy(r.data(), ints, sizeof ints);
    const int16_t options[4] = {0, int16_t(s.fit ? 1 : 0), int16_t(s.mesh ? 1 : 0), int16_t(s.interpolate ? 1 : 0)};
    std::memcpy(r.data() + 44, options, sizeof options);
    put(r.data() + 64, s.vectorDensity);
    put(r.data() + 72, s.minimum);
    put(r.data() + 80, s.maximum);
    // The key is the zero-based index, which Geometry reads back to find the preview.
    put(r.data() + kKeyAt, static_cast<int32_t>(i));
    return true;
  }
  return false;
}

IUnknown* CPreviewHost::Geometry(const std::vector<uint8_t>& key) {
  if (key.size() < 4) return nullptr;
  const int32_t i = take<int32_t>(key.data());
  if (i < 0 || size_t(i) >= m_specs.size()) return nullptr;
  const SPreviewSpec& s = m_specs[size_t(i)];
  std::lock_guard<std::mutex> hold(m_lock);
  // The view of a request does not change during a run: its sections are
  // made once.
  std::unique_ptr<SPlaneSection[]>& sections = m_sections[size_t(i)];
  // Built under the lock, so two callers cannot make the same sections at once.
  if (!sections) {
    sections = std::make_unique<SPlaneSection[]>(3);
    for (int k = 0; k < 3; ++k) sections[k] = SectionOfSurfaces(m_surfaces.groups[k], s.axis, s.position, m_domain);
  }
  auto* g = new CPreviewGeometry;
  // The object gets copies, so it does not depend on the cached sections or on this host living
  // on.
  for (int k = 0; k < 3; ++k) g->groups[k] = sections[k];
  g->view = PreviewViewRecord(s.axis, s.position, m_domain);
  return static_cast<IQVPreviewGeometry*>(g);
}

void CPreviewHost::Table(const uint8_t* bytes, size_t size, std::FILE* log) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The old table goes first, so null or short input leaves it empty and Next then finds no
  // parameter.
  m_table.clear();
  if (bytes == nullptr || size < kTableEntries) return;
  const int32_t n = take<int32_t>(bytes);
  // Entry k starts at 8 + (k - 1) * 544, so the second is at 552. Reading stops at the stated
  // count, after 199 entries, or at the first entry that does not fit in the given size, whichever
  // comes first.
  for (int32_t k = 1; k <= n && size_t(k) < kTableSlots; ++k) {
    const size_t at = kTableEntries + size_t(k - 1) * kEntryBytes;
    if (at + kEntryBytes > size) break;
    SEntry e;
    // A name may fill all 256 units, in which case no zero ends it.
    for (size_t c = 0; c < 256; ++c) {
      const char16_t unit = take<char16_t>(bytes + at + 2 * c);
      if (unit == 0) break;
      e.name.push_back(unit);
    }
    e.id = take<int32_t>(bytes + at + 512);
    m_table.push_back(std::move(e));
  }
  if (log == nullptr || m_table.empty()) return;
  for (size_t i = 0; i < m_specs.size(); ++i) {
    const std::u16string name = qv::to_utf16(qv::from_utf8(m_specs[i].parameter));
    const bool known = std::any_of(m_table.begin(), m_table.end(), [&](const SEntry& e) { return e.name == name; });
    // Each missing parameter is told of once per preview, however often the table is sent.
    if (known || m_unknownTold[i]) continue;
    m_unknownTold[i] = true;
    std::fprintf(log, "preview %s: the run has no parameter \"%s\"; no picture\n", m_specs[i].name.c_str(),
                 m_specs[i].parameter.c_str());
  }
}

std::u16string CPreviewHost::SectionName() const {
  const std::wstring stored = qv::to_stored_path(qv::to_posix_path(qv::from_utf8(m_document)));
  const size_t separator = stored.find_last_of(L'\\');
  const std::wstring folder = separator == std::wstring::npos ? L"." : stored.substr(0, separator);
  std::u16string name;
  // A backslash is not allowed within the name of a Win32 mapping, hence the replacement. A stored
  // path D:\a\b.x gives D:?a?output.
  for (wchar_t c : folder) name += c == L'\\' ? u'?' : static_cast<char16_t>(c);
  return name + u"?output";
}

bool CPreviewHost::Picture(int32_t id, const uint8_t* record, size_t size, std::FILE* log) {
  if (id < 1 || size_t(id) > m_specs.size() || record == nullptr || size < kRequestBytes) return false;
  const SPreviewSpec& s = m_specs[size_t(id - 1)];
  const int32_t iteration = take<int32_t>(record + 32);
  const std::wstring name = qv::from_utf16(SectionName());
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, 0, name.c_str());
  if (mapping == nullptr) return false;
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  bool written = false;
  int32_t width = 0, height = 0;
  if (view != nullptr) {
    // The leading count includes its own four bytes. The bitmap's info header follows it, so the
    // width lies at 8 and the height at 12; a bitmap stored top-down has a negative height.
    const uint32_t total = take<uint32_t>(view);
    width = take<int32_t>(view + 8);
    height = std::abs(take<int32_t>(view + 12));
    if (total > 4 + 40) {
      const std::filesystem::path& folder = m_previewFolder;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      const std::filesystem::path target = folder / (s.name + ".bmp");
      const std::filesystem::path temporary = folder / (s.name + ".bmp.tmp");
      // The file header's 14 bytes replace the 4-byte count: a total of 1168 gives a file of 1178
      // bytes. The pixels start at 1078, behind both headers and 256 palette entries of four
      // bytes.
      const uint32_t bytes = 14 + (total - 4);
      uint8_t header[14] = {'B', 'M'};
      put(header + 2, bytes);
      put(header + 10, uint32_t{14 + 40 + 1024});
      {
        // The inner block closes the stream before the rename, so that the file's buffered bytes
        // are out by then.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(view + 4), std::streamsize(total - 4));
        written = bool(out);
      }
      // Renaming over the earlier picture means a viewer that opens the .bmp does not find it half
      // written.
      if (written) std::filesystem::rename(temporary, target, ec);
      written = written && !ec;
      if (!written) std::filesystem::remove(temporary, ec);
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  if (!written) return false;
  ++m_picturesWritten;
  // The first picture of each preview is told of; later ones replace it.
  if (log != nullptr && m_told.insert(s.name).second)
    std::fprintf(log, "preview %s: %s (%d x %d, iteration %d; updated as the run goes on)\n", s.name.c_str(),
                 (m_previewFolder / (s.name + ".bmp")).c_str(), width, height, iteration);
  return true;
}

}  // namespace qvhost
