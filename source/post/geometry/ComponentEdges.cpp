// Body edges as line segments, the polyline of one edge, and the summed
// face area and merged box of a body list.
#include <cmath>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "post/core/PostJournal.h"
#include "post/geometry/Component.h"
#include "post/geometry/c_arrays.h"

namespace {

using qv::ComPtr;

// One step adds 256 vertices, which is 3072 bytes at three floats each.
constexpr int32_t kSegmentGrowth = 256;  // vertices
// The smallest positive normal double; GetEdgePolyline treats a length not above it as no length.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// The segment vertex array (float[3] per vertex) of one call.
class CSegmentVertices {
 public:
  // The vertices passed in count as both content and capacity, so new segments go after them and
  // the first append has to grow the array.
  CSegmentVertices(float** values, int32_t vertices) : m_values(values), m_count(vertices), m_room(vertices) {}
  int32_t Count() const { return m_count; }
  // Appends one segment, both ends or neither; false when the array
  // cannot grow.
  bool AddPair(const double p[3], const double q[3]) {
    // Room is made for both ends before either is written, so the count stays even.
    while (m_count + 2 > m_room) {
      const int64_t room = int64_t{m_room} + kSegmentGrowth;
      // A vertex takes 12 bytes and the allocator is given a 32-bit size, so a larger request is
      // refused before the cast could cut it short.
      if (room * 12 > UINT32_MAX) return false;
      void* grown = m_realloc(*m_values, static_cast<uint32_t>(room * 12), mem__Unknown);
      // The caller's pointer is replaced only after success, so a failed growth leaves the earlier
      // array and count in place.
      if (!grown) return false;
      *m_values = static_cast<float*>(grown);
      m_room = static_cast<int32_t>(room);
    }
    for (int c = 0; c < 3; ++c) {
      (*m_values)[3 * m_count + c] = static_cast<float>(p[c]);
      (*m_values)[3 * m_count + 3 + c] = static_cast<float>(q[c]);
    }
    m_count += 2;
    return true;
  }

 private:
  float** m_values;
  int32_t m_count;
  int32_t m_room;
};

// Appends one edge's segments: consecutive vertex pairs.
void AddEdge(IHostEdge* edge, double chord, std::vector<double>* scratch, CSegmentVertices* out) {
  ComPtr<IHostCurve> curve;
  if (edge->GetCurve(curve.out()) != S_OK || !curve) return;
  double record[kHostCurveRecordSize] = {};
  if (edge->GetCurveParams(record) != S_OK) return;
  // The record begins with the start point in 0 to 2 and the end point in 3 to 5.
  const double* start = record;
  const double* end = record + 3;
  LONG n = 0;
  if (curve->GetTessellationCount(start, end, chord, chord, &n) != S_OK) n = 0;
  // Without a usable tessellation the edge is drawn as one straight segment between its ends.
  if (n <= 0) {
    out->AddPair(start, end);
    return;
  }
  // The buffer only grows and is shared by the edges of a body. Its tail may hold values of an
  // earlier, longer edge, so the number of points must come from n and not from its size.
  if (scratch->size() < static_cast<size_t>(n)) scratch->resize(static_cast<size_t>(n));
  if (curve->GetTessellation(start, end, chord, chord, n, scratch->data()) != S_OK) return;
  // The host counts doubles, not points: n = 12 is 4 points, which gives 3 segments and 6
  // vertices.
  const LONG points = n / 3;
  // A single point makes no segment; written alone it would pair every
  // later vertex with the wrong partner.
  if (points < 2) return;
  for (LONG i = 0; i + 1 < points; ++i)
    if (!out->AddPair(&(*scratch)[3 * static_cast<size_t>(i)], &(*scratch)[3 * static_cast<size_t>(i + 1)])) return;
}

}  // namespace

// Returns 1 on every path, so the caller has to judge by the count. The count is read as well as
// written: it states how many segments the array already holds, and the new ones are appended to
// them.
int32_t CComponent::GetBodyEdgeSegments(IHostModelerBody* body, float** segments, int32_t* count) {
  if (!body || !segments || !count) return 1;
  try {
    LONG edges = 0;
    if (body->GetEdgeCount(&edges) != S_OK || edges <= 0) return 1;
    std::vector<IHostEdge*> list(static_cast<size_t>(edges), nullptr);
    if (body->GetEdges(edges, list.data()) != S_OK) return 1;
    double box[6] = {};
    body->GetBodyBox(box);
    // The host box lists the three minima first and then the three maxima, unlike the min/max
    // pairs used for the domain.
    const double dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    // The chord tolerance is 0.0005 of the box diagonal: a diagonal of 2 gives 0.001.
    const double chord = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.025 * 0.02;
    // The caller counts segments and this class counts vertices, hence the factor of two here and
    // the halving at the end.
    CSegmentVertices out(segments, 2 * *count);
    std::vector<double> scratch;
    for (IHostEdge* edge : list) {
      if (!edge) continue;
      AddEdge(edge, chord, &scratch, &out);
      edge->Release();
    }
    *count = out.Count() / 2;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetBodyEdgeSegments\n");
  }
  return 1;
}

// Gives the edge as points of three doubles in an array from m_malloc that passes to the caller.
// The result is 0 for missing arguments or an edge without a curve. It can be 1 with no points,
// when the curve parameters or the memory cannot be had, so the pointer needs checking too.
int32_t CComponent::GetEdgePolyline(IHostEdge* edge, double factor, double** points, int32_t* count,
                                    double* length) {
  if (!points || !count || !length) return 0;
  *points = nullptr;
  *count = 0;
  *length = 0.0;
  if (!edge) return 0;
  try {
    ComPtr<IHostCurve> curve;
    if (edge->GetCurve(curve.out()) != S_OK || !curve) return 0;
    double record[kHostCurveRecordSize] = {};
    if (edge->GetCurveParams(record) != S_OK) return 1;
    if (curve->GetLength(record[6], record[7], length) != S_OK) *length = 0.0;
    // The tolerance follows the edge length: length 2 with factor 0.2 gives 0.0006. A length that
    // is zero or could not be read takes the fixed 0.001.
    const double t = *length > kSmallestNormal ? factor * *length * 0.0015 : 0.001;
    LONG n = 0;
    if (curve->GetTessellationCount(record, record + 3, t, t, &n) != S_OK) n = 0;
    if (n > 0) {
      auto* values = static_cast<double*>(m_malloc(static_cast<uint32_t>(n) * sizeof(double), mem__Unknown));
      if (values && curve->GetTessellation(record, record + 3, t, t, n, values) == S_OK) {
        *points = values;
        *count = n / 3;
        return 1;
      }
      // After a failed tessellation the buffer is dropped and control falls through to the two end
      // points, the first six values of the record.
      m_free(&values);
    }
    auto* ends = static_cast<double*>(m_malloc(6 * sizeof(double), mem__Unknown));
    if (!ends) return 1;
    for (int c = 0; c < 6; ++c) ends[c] = record[c];
    *points = ends;
    *count = 2;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetEdgePolyline\n");
  }
  return 1;
}

int32_t CComponent::GetEdgePolylineDefault(IHostEdge* edge, double** points, int32_t* count, double* length) {
  return GetEdgePolyline(edge, 0.2, points, count, length);
}

// Adds up the face areas and merges the body boxes into min/max pairs. If no body gives a box, the
// caller's box keeps its old contents, whereas the area is reset at the start.
int32_t CComponent::GetBodyListAreaAndBox(const qvpost::CIndexList& bodies, double* area, double box[6]) {
  if (!area || !box) return 1;
  *area = 0.0;
  try {
    bool first = true;
    for (int32_t i = 0; i < bodies.GetCount(); ++i) {
      IHostModelerBody* body = bodies.GetPointerAt<IHostModelerBody>(i);
      if (!body) continue;
      double b[6] = {};
      if (body->GetBodyBox(b) == S_OK) {
        for (int axis = 0; axis < 3; ++axis) {
          // The first box that is read overwrites whatever the caller passed in; later ones can
          // only widen it.
          if (first || b[axis] < box[2 * axis]) box[2 * axis] = b[axis];
          if (first || b[axis + 3] > box[2 * axis + 1]) box[2 * axis + 1] = b[axis + 3];
        }
        first = false;
      }
      IHostModelerFace* face = nullptr;
      if (body->GetFirstFace(&face) != S_OK) face = nullptr;
      while (face) {
        double a = 0.0;
        if (face->GetArea(&a) == S_OK) *area += a;
        IHostModelerFace* next = nullptr;
        // The next face is asked of the current one, so this has to come before the release.
        if (face->GetNextFace(&next) != S_OK) next = nullptr;
        face->Release();
        face = next;
      }
    }
  } catch (...) {
    PostJournal("ERROR in CComponent::GetBodyListAreaAndBox\n");
  }
  return 1;
}
