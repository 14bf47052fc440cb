// Sample points and vectors on plot surfaces: the grid-spacing searches
// over the plot-geometry point generators, the vector builds through the
// results library's get_from_triangle, and the point-in-triangle test.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/runtime/m_alloc.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/render/CTess.h"
#include "post/render/ProbeList.h"

namespace {

// The library's get_from_triangle flags.
constexpr int32_t kProbePrepare = 8;
// BuildVectors3 starts from kProbeVectors and adds the others by its switches, while
// PrepareVectors passes kProbePrepare alone. The flags are distinct powers of two, so adding and
// or-ing them give the same word.
constexpr int32_t kProbeVectors = 4;
constexpr int32_t kProbeBox = 16;
constexpr int32_t kProbeCellValues = 64;
constexpr int32_t kProbeNearWall = 128;
constexpr int32_t kFreeVectorList = 4;

// The number of times the points may be generated before the last result is taken as it is. The
// lower limit holds for planar searches of kLargeTarget points or more.
constexpr int32_t kMaxGenerations = 50;
constexpr int32_t kMaxLargeGenerations = 5;
constexpr int32_t kLargeTarget = 10000;
constexpr int32_t kExactTarget = 50;

// Writes the timing line of a routine on every exit.
class CTimingLine {
 public:
  // The label is kept as a pointer and read in the destructor, so it must outlive the object; the
  // callers pass literals.
  explicit CTimingLine(const char* label) : m_label(label), m_start(std::clock()) {}
  ~CTimingLine() { PostJournal("%s %.2f\n", m_label, static_cast<double>(std::clock() - m_start) * 0.001); }
  CTimingLine(const CTimingLine&) = delete;
  CTimingLine& operator=(const CTimingLine&) = delete;

 private:
  const char* m_label;
  std::clock_t m_start;
};

// Decides when SearchSpacing stops. Targets below 50 must be met exactly, larger ones within 2
// percent either way: a target of 1000 accepts 980 to 1020. At the limit of tries the current
// count is accepted whatever it is, so the search ends even if no spacing gives the target.
bool NearEnough(int32_t found, int32_t target, int32_t tries, bool planar) {
  if (target < kExactTarget) return found == target || tries >= kMaxGenerations;
  const bool within = std::abs(found - target) <= 0.02 * target;
  const int32_t limit = planar && target >= kLargeTarget ? kMaxLargeGenerations : kMaxGenerations;
  return within || tries >= limit;
}

// The points of the buffer copied into a tracked-allocator array.
float* CopyPoints(const CFacePointBuffer& buffer) {
  const int32_t n = buffer.GetCount();
  auto* out = static_cast<float*>(m_malloc(static_cast<uint32_t>(3 * n) * sizeof(float), mem__Unknown));
  if (out == nullptr) return nullptr;
  for (int32_t k = 0; k < n; ++k) std::memcpy(out + 3 * k, buffer.At(k).position, 3 * sizeof(float));
  return out;
}

// With oneBlock set, the same block serves every triangle; otherwise each triangle has nine floats
// of its own, so triangle 2 starts at float 18.
const float* CompanionOf(const float* companion, int32_t oneBlock, int32_t triangle) {
  if (companion == nullptr || oneBlock != 0) return companion;
  return companion + 9 * triangle;
}

}  // namespace

// ---- point searches ----

int32_t CTess::SearchSpacing(bool planar, int32_t vertexCount, const float* vertices, const float* normals,
                             const double box[6], float spacing, const float origin[3], const float direction[3],
                             int32_t* count, float** points) {
  // On entry *count is the number of points wanted, on success the number found. The search
  // generates the points again and again, narrowing lo and hi around the spacing h on the
  // assumption that a wider spacing gives fewer points.
  const int32_t target = *count;
  const double size = DomainSize();
  double lo = 0.0, hi = 2.0 * size;
  // The point count of a grid over an area goes with one over the spacing squared, hence the root:
  // size 10 and 100 points start at h = 1. Using at least 1 keeps a target of 0 from dividing by
  // zero.
  const double root = std::sqrt(static_cast<double>(std::max(target, 1)));
  double h = 0.0;
  if (!planar) {
    h = (spacing != 0.0f ? spacing : size) / root;
  } else if (spacing == 0.0f) {
    h = size / root;
  } else {
    const int32_t dimension = DimensionMode();
    double domain[6] = {0, 0, 0, 0, 0, 0};
    DomainBox(domain);
    // Modes 1 to 3 pick one axis of the box, stored as pairs of low and high: mode 2 reads
    // domain[3] - domain[2].
    const double extent = dimension >= 1 && dimension <= 3 ? domain[2 * dimension - 1] - domain[2 * dimension - 2] : 0;
    if (dimension == 0) {
      h = spacing / root;
    } else if (extent > 0.0) {
      // A spacing of 10, an extent of 5 and 20 points give 100 / 5 / 20 = 1.
      h = static_cast<double>(spacing) * spacing / extent / std::max(target, 1);
    } else {  // another mode, or a flat axis without extent
      h = static_cast<double>(spacing) / std::max(target, 1);
    }
    lo = 0.1 * h;
    hi = 10.0 * h;
  }
  CFacePointBuffer store;
  int32_t found = 0;
  for (int32_t tries = 1;; ++tries) {
    // The buffer is reused by every try, so it must be emptied or GetCount would include the
    // points of earlier spacings.
    store.Empty();
    if (planar) PlanarPoints(&store, vertexCount, vertices, normals, box, static_cast<float>(h), origin, direction);
    else SurfacePoints(&store, vertexCount, vertices, normals, static_cast<float>(h));
    found = store.GetCount();
    if (NearEnough(found, target, tries, planar)) break;
    if (planar) {
      // Planar steps go a tenth of the way towards one end of the bracket. With lo 1, h 10 and hi
      // 100, too many points give lo 10 and h 19; too few give hi 10 and h 9.1.
      if (found > target) {
        lo = h;
        h = h + 0.1 * (hi - h);
      } else {
        hi = h;
        h = lo + 0.9 * (h - lo);
      }
    } else {
      // Surface searches bisect: with lo 0, h 10 and hi 20, too few points make hi 10 and the next
      // h 5.
      if (found <= target) hi = h;
      else lo = h;
      h = 0.5 * (lo + hi);
    }
  }
  float* copy = found > 0 ? CopyPoints(store) : nullptr;
  // The points are copied out before the buffer gives up its overflow storage.
  store.FreeOverflow();
  if (found > 0 && copy == nullptr) return 0;  // no room: nothing handed out
  *count = found;
  // Finding no points is still a success: *count becomes 0 and *points keeps what the caller had
  // in it.
  if (found > 0) *points = copy;
  return 1;
}

int32_t CTess::GetPlanarTessPoints(int32_t vertexCount, const float* vertices, const float* normals, int32_t* count,
                                   float** points, float spacing, const double* box) {
  CTimingLine timing("CTess::GetPlanarTessPoints");
  if (count == nullptr || points == nullptr || vertices == nullptr || vertexCount < 3) return 0;
  double domain[6] = {0, 0, 0, 0, 0, 0};
  if (box == nullptr) {
    DomainBox(domain);
    box = domain;
  }
  float origin[3], direction[3];
  // Origin and direction are worked out once, from the first triangle, and then used for the whole
  // set in every try.
  if (!TriangleFrame(vertices, normals, origin, direction)) return 0;
  return SearchSpacing(true, vertexCount, vertices, normals, box, spacing, origin, direction, count, points);
}

int32_t CTess::GetSurfaceTessPoints(int32_t vertexCount, const float* vertices, const float* normals, int32_t* count,
                                    float** points, float spacing) {
  if (count == nullptr || points == nullptr) return 1;
  return SearchSpacing(false, vertexCount, vertices, normals, nullptr, spacing, nullptr, nullptr, count, points);
}

// ---- vectors on triangles ----

int32_t CTess::PrepareVectors(int32_t vertexCount, const float* vertices, int32_t oneBlock, const float* companion,
                              int32_t regionKey, const double* settings) {
  CTimingLine timing("CTess::PrepareVectors");
  const int32_t triangles = vertexCount / 3;
  if (vertexCount == 0 || vertices == nullptr) return 0;
  for (int32_t k = 0; k < triangles; ++k) {
    // The per-mille value is a multiple of ten about once per percent, which limits the progress
    // calls: of 1000 triangles every tenth reports. The product is 64-bit so that large counts do
    // not overflow.
    if ((1000LL * k / triangles) % 10 == 0) SetProgress(static_cast<int32_t>(100LL * k / triangles));
    LINE_LIST* unused =
        ProbeTriangle(vertices + 9 * k, CompanionOf(companion, oneBlock, k), regionKey, settings, kProbePrepare, nullptr);
    // The call is made for its effect in the library; a list that comes back all the same is freed
    // at once.
    if (unused != nullptr) FreeProbe(unused);
  }
  return 1;
}

int32_t CTess::BuildVectors3(int32_t vertexCount, const float* vertices, int32_t oneBlock, const float* companion,
                             int32_t* pointCount, float** points, double** values, int32_t valuesPerPoint,
                             int32_t** triangles, int32_t regionKey, int32_t firstSwitch, const double* settings,
                             int32_t secondSwitch, int32_t thirdSwitch, const void* trailing) {
  CTimingLine timing("CTess::BuildVectors3");
  if (vertexCount == 0 || vertices == nullptr) return 0;
  // The first and third switch add their flag when set, the second when it is zero: switches 1, 0,
  // 0 give 4 + 16 + 64 = 84.
  int32_t flags = firstSwitch != 0 ? kProbeVectors | kProbeBox : kProbeVectors;
  if (secondSwitch == 0) flags += kProbeCellValues;
  if (thirdSwitch != 0) flags += kProbeNearWall;
  const int32_t triangleCount = vertexCount / 3;
  const int32_t step = std::max(1, static_cast<int32_t>(vertexCount * 0.01));
  std::vector<LINE_LIST*> lists(static_cast<size_t>(std::max(triangleCount, 0)), nullptr);
  int32_t total = 0;
  for (int32_t k = 0; k < triangleCount; ++k) {
    // Cancelling keeps what was gathered so far: the remaining entries stay null and the points
    // already found are handed out as usual. With 3000 vertices, which are 1000 triangles, the
    // question is asked every 30 triangles.
    if (k % step == 0 && IsCancelled()) break;
    SetProgress(static_cast<int32_t>(100LL * k / triangleCount));
    lists[k] = ProbeTriangle(vertices + 9 * k, CompanionOf(companion, oneBlock, k), regionKey, settings, flags, trailing);
    // This first pass only counts, so that the three arrays can be allocated once at full size and
    // filled by a second pass over the same lists.
    total += ProbeListCount(lists[k]);
  }
  const int32_t width = std::max(valuesPerPoint, 0);
  float* p = nullptr;
  double* v = nullptr;
  int32_t* t = nullptr;
  if (total > 0) {
    p = static_cast<float*>(m_malloc(static_cast<uint32_t>(3 * total) * sizeof(float), mem__Unknown));
    v = static_cast<double*>(m_malloc(static_cast<uint32_t>(width * total) * sizeof(double), mem__Unknown));
    t = static_cast<int32_t*>(m_malloc(static_cast<uint32_t>(total) * sizeof(int32_t), mem__Unknown));
  }
  // A width of 0 asks for no values, so a null v is no failure then.
  const bool copy = p != nullptr && (v != nullptr || width == 0) && t != nullptr;
  int32_t n = 0;
  for (int32_t k = 0; k < triangleCount; ++k) {
    // n counts points, and each point takes three floats in p, width doubles in v and one entry in
    // t.
    if (copy) n += ProbeListCopy(lists[k], width, k, p + 3 * n, v + width * n, t + n);
    // The lists are freed here even when the arrays could not be allocated.
    if (lists[k] != nullptr) FreeProbe(lists[k]);
  }
  if (total > 0 && !copy) {
    m_free(&p);
    m_free(&v);
    m_free(&t);
    return 0;
  }
  // With no points at all the outputs are left untouched and the result is still 1.
  if (total > 0) {
    *pointCount = total;
    *points = p;
    *values = v;
    *triangles = t;
  }
  return 1;
}

// ---- what the searches and builds ask ----

int32_t CTess::PlanarPoints(CFacePointBuffer* buffer, int32_t vertexCount, const float* vertices,
                            const float* normals, const double box[6], float spacing, const float origin[3],
                            const float direction[3]) {
  if (m_doc == nullptr) return 0;
  return m_doc->GetPlanarFacePoints2(buffer, vertexCount, vertices, normals, box, spacing, origin, direction);
}

int32_t CTess::SurfacePoints(CFacePointBuffer* buffer, int32_t vertexCount, const float* vertices,
                             const float* normals, float spacing) {
  if (m_doc == nullptr) return 0;
  return m_doc->ProcessFaceTriangles(buffer, vertexCount, vertices, normals, spacing);
}

int32_t CTess::TriangleFrame(const float triangle[9], const float normals[9], float origin[3], float direction[3]) {
  if (m_doc == nullptr) return 0;
  return m_doc->GetTriangleFrame(triangle, normals, origin, direction);
}

int32_t CTess::DimensionMode() {
  LONG axis = 0;
  // Mode 0 is also the answer without a document or when the axis cannot be read; SearchSpacing
  // then takes its square-root guess.
  if (m_doc == nullptr || m_doc->GetPlaneAxis(&axis) != S_OK) return 0;
  return static_cast<int32_t>(axis);
}

// The library's second argument is an integer it does not read: the
// companion block stays here.
LINE_LIST* CTess::ProbeTriangle(const float triangle[9], const float* /*companion*/, int32_t regionKey,
                                const double* settings, int32_t flags, const void* trailing) {
  CFieldLink* link = m_doc != nullptr ? m_doc->GetFieldLink() : nullptr;
  if (link == nullptr || link->get_from_triangle == nullptr) return nullptr;
  return link->get_from_triangle(triangle, 0, regionKey, settings, flags, static_cast<const int32_t*>(trailing));
}

void CTess::FreeProbe(LINE_LIST* list) {
  CFieldLink* link = m_doc != nullptr ? m_doc->GetFieldLink() : nullptr;
  if (link != nullptr && link->Free_List != nullptr) link->Free_List(list, kFreeVectorList);
}

void CTess::SetProgress(int32_t percent) {
  if (m_doc != nullptr) m_doc->SetProgressPosition(percent);
}

// ---- point in triangle ----

double VecLength2(const double v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

double VecDot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// For each edge, the part of the third corner's offset that is perpendicular to the edge points
// inward, and the point must not lie on its negative side. Points on an edge count as inside.
// Distance from the plane plays no part: for corners (0,0,0), (1,0,0), (0,1,0) the point (0.25,
// 0.25, 5) gives 0.25 for every edge and is inside.
int32_t PointInTriangle(const float point[3], const float triangle[9]) {
  static constexpr int kEdges[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& e : kEdges) {
    const float* a = triangle + 3 * e[0];
    const float* b = triangle + 3 * e[1];
    const float* c = triangle + 3 * e[2];
    double ab[3], ac[3], ap[3];
    for (int i = 0; i < 3; ++i) {
      ab[i] = double(b[i]) - a[i];
      ac[i] = double(c[i]) - a[i];
      ap[i] = double(point[i]) - a[i];
    }
    // An edge of zero length has no direction to project on; taking 0 avoids a division by zero
    // and leaves the whole offset as the inward vector.
    const double along = VecLength2(ab) > 0.0 ? VecDot(ac, ab) / VecLength2(ab) : 0.0;
    double inward[3];
    for (int i = 0; i < 3; ++i) inward[i] = ac[i] - along * ab[i];
    if (VecDot(ap, inward) < 0.0) return 0;
  }
  return 1;
}

int32_t CTess::PointInTriangles(const float point[3], const float* triangles, int32_t count) {
  if (count < 1 || point == nullptr || triangles == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (PointInTriangle(point, triangles + 9 * i)) return 1;
  return 0;
}
