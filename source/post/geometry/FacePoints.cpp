// Plot points on faces: the points of arrows and other symbols that stand
// on host faces. A planar face gets a grid laid over it from the frame of
// its first triangle; a curved face gets points along the medians of its
// triangles, each kept clear of the points already taken. Too few or too
// many points sample the face again with a finer or coarser spacing.
#include "post/geometry/FacePoints.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/safearray.h"
#include "platform/win/clock.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/geometry/Component.h"
#include "post/geometry/TessellationWalk.h"
#include "post/render/ArrowGeometry.h"
#include "post/render/CTessData.h"
#include "post/tasks/HostGeometryCalls.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostFace.h"

namespace {

// GetFacePoints samples a face at most five times, so the spacing changes at most four times. The
// fifth result is kept even if its count is still out of range.
constexpr int32_t kMaxPasses = 5;
// The two factors are reciprocals, so a finer step followed by a coarser one returns to about the
// same spacing. On a planar grid one finer step gives roughly 1.5 * 1.5 = 2.25 times the points.
constexpr double kFiner = 0.6666666666666666;
constexpr double kCoarser = 1.5;

// The corners of a pair-layout box by (x, y, z) index.
constexpr int kCorners[8][3] = {{0, 2, 4}, {0, 3, 4}, {1, 3, 4}, {1, 2, 4}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5}, {1, 2, 5}};

// Projects the eight corners on d, measured from o. Dividing by the length means d need not be a
// unit vector, but it must not be zero. With o at zero, d = (2, 0, 0) and x from 1 to 3, the dots
// are 2 and 6 and the extent is 1 to 3.
template <class T>
void ExtentAlong(const T o[3], const T d[3], const double box[6], T* minimum, T* maximum) {
  const T length = static_cast<T>(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  for (int c = 0; c < 8; ++c) {
    T dot = 0;
    for (int k = 0; k < 3; ++k) dot += (static_cast<T>(box[kCorners[c][k]]) - o[k]) * d[k];
    const T value = dot / length;
    // The first corner sets both results, so the caller's initial values do not matter.
    if (c == 0 || value < *minimum) *minimum = value;
    if (c == 0 || value > *maximum) *maximum = value;
  }
}

// Returns 1, 2 or 3 for the axis, or 0 when there is no document, the call fails or the value is
// out of range. Callers treat 0 as no plane set and use k - 1 as the array index.
LONG PlaneAxis(CDoc* doc) {
  LONG k = 0;
  if (!doc || doc->GetPlaneAxis(&k) != S_OK || k < 1 || k > 3) return 0;
  return k;
}

bool AppendPoint(CFacePointBuffer* buffer, const float position[3], const float direction[3]) {
  SFacePointEntry* entry = buffer->Append();
  if (!entry) return false;
  std::memcpy(entry->position, position, sizeof entry->position);
  std::memcpy(entry->direction, direction, sizeof entry->direction);
  return true;
}

// The sheet body that stands for the face, in a list for the tessellation.
bool TessellateFace(CComponent* component, IHostModelerFace* face, CTessData* tess) {
  IHostModelerBody* sheet = nullptr;
  if (face->CreateSheetBody(&sheet) != S_OK || !sheet) return false;
  qvpost::CIndexList bodies;
  bodies.AddTailPointer(sheet);
  // The switch must be set before the geometry call, because the success test below requires
  // normals as well as points.
  tess->normalsSwitch = CTessData::kComputeNormals;
  component->GetBodyListGeometry2(bodies, tess, 0);
  // The list received the only reference to the sheet, so this call is what releases it.
  bodies.ReleaseAllInterfaces();
  return tess->nX > 0 && tess->X && tess->N;
}

// The buffer's entries split into two new tracked arrays.
bool CopyOut(const CFacePointBuffer& buffer, float** positions, float** directions) {
  // A point and a direction are three floats each, 12 bytes, so ten entries need two arrays of 120
  // bytes.
  const int32_t n = buffer.GetCount();
  const uint32_t bytes = static_cast<uint32_t>(n) * 12u;
  *positions = static_cast<float*>(m_malloc(bytes, mem__Unknown));
  *directions = static_cast<float*>(m_malloc(bytes, mem__Unknown));
  // The caller gets both arrays or neither. m_free takes the address of the pointer, which is why
  // positions is passed without a dereference.
  if (!*positions || !*directions) {
    m_free(positions);
    m_free(directions);
    return false;
  }
  for (int32_t k = 0; k < n; ++k) {
    std::memcpy(*positions + 3 * k, buffer.At(k).position, 12);
    std::memcpy(*directions + 3 * k, buffer.At(k).direction, 12);
  }
  return true;
}

// Goes from the post face to its entity and from there to the modeler face. The result is null if
// any step fails; otherwise the caller owns one reference.
IHostModelerFace* HostFaceOf(IUnknown* item) {
  IPostFace* post = nullptr;
  IDispatch* entity = nullptr;
  IHostModelerFace* face = nullptr;
  if (SUCCEEDED(item->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(&post))) && post &&
      SUCCEEDED(post->GetEntity(&entity)) && entity)
    entity->QueryInterface(IID_IHostModelerFace, reinterpret_cast<void**>(&face));
  if (entity) entity->Release();
  if (post) post->Release();
  return face;
}

}  // namespace

// The product is built in a local array first, so result may be the same array as a or b.
void Cross3d(double result[3], const double a[3], const double b[3]) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(result, r, sizeof r);
}

void BoxExtentAlong(const float origin[3], const float direction[3], const double box[6], float* minimum,
                    float* maximum) {
  ExtentAlong(origin, direction, box, minimum, maximum);
}

void BoxExtentAlongD(const double origin[3], const double direction[3], const double box[6], double* minimum,
                     double* maximum) {
  ExtentAlong(origin, direction, box, minimum, maximum);
}

// Compares squared distances, which avoids a root for each entry. For distance 2 the limit is 4,
// so a point 1.5 away (2.25) blocks the candidate, while one exactly 2 away does not. The scan
// covers the whole buffer, so its cost grows with each point kept.
int CComponent::IsClearOfPoints(const CFacePointBuffer& buffer, const float point[3], float distance) {
  const float limit = distance * distance;
  for (int32_t k = 0; k < buffer.GetCount(); ++k) {
    const float* p = buffer.At(k).position;
    const float dx = p[0] - point[0], dy = p[1] - point[1], dz = p[2] - point[2];
    if (dx * dx + dy * dy + dz * dz < limit) return 0;
  }
  return 1;
}

void CComponent::MoveToDomainMidPlane(float point[3]) {
  const LONG k = PlaneAxis(GetOwner());
  if (k == 0) return;
  double box[6] = {};
  GetOwner()->GetDomainBox(box);
  // The box is in per-axis pairs, so axis k has its minimum at 2(k - 1) and its maximum right
  // after. For k = 2 these are box[2] and box[3]; with 0 and 4 there, point[1] becomes 2.
  point[k - 1] = static_cast<float>((box[2 * (k - 1)] + box[2 * (k - 1) + 1]) * 0.5);
}

void CComponent::DropAxisComponent(float vector[3]) {
  const LONG k = PlaneAxis(GetOwner());
  if (k != 0) vector[k - 1] = 0.0f;
}

// Gives the planar grid its start point and unit row direction from one triangle. Returns 0 when
// no usable direction exists, and GetFacePoints then gives up on the face.
int32_t CComponent::GetTriangleFrame(const float t[9], const float normals[9], float origin[3], float direction[3]) {
  // The weights 1/4, 1/4 and 1/2 put the origin halfway along the median from the third corner, so
  // it lies inside the triangle and not on an edge.
  for (int c = 0; c < 3; ++c) origin[c] = (t[c] + t[3 + c] + 2.0f * t[6 + c]) * 0.25f;
  if (PlaneAxis(GetOwner()) == 0) {
    const double n[3] = {normals[0], normals[1], normals[2]};
    double p[3];
    MakePerpendicular(n, p);
    for (int c = 0; c < 3; ++c) direction[c] = static_cast<float>(p[c]);
  } else {
    MoveToDomainMidPlane(origin);
    // Along an edge of the triangle that keeps a component in the plane.
    const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    bool found = false;
    for (const auto& e : edges) {
      for (int c = 0; c < 3; ++c) direction[c] = t[3 * e[0] + c] - t[3 * e[1] + c];
      // An edge parallel to the plane's axis becomes zero here, so the next edge is tried.
      DropAxisComponent(direction);
      if (direction[0] != 0.0f || direction[1] != 0.0f || direction[2] != 0.0f) {
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  const double length =
      std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                double(direction[2]) * direction[2]);
  if (length == 0.0) return 0;
  // Unit length is needed because the grid steps along this vector by the spacing itself.
  for (int c = 0; c < 3; ++c) direction[c] = static_cast<float>(direction[c] / length);
  return 1;
}

// Walks from each corner towards the middle of the opposite side. Points are added to what the
// buffer already holds, so GetFacePoints must empty it between passes. All points of a triangle
// take the normal of its first vertex.
int32_t CComponent::ProcessFaceTriangles(CFacePointBuffer* buffer, int32_t vertices, const float* P, const float* N,
                                         float s) {
  static constexpr int kOpposite[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (int32_t t = 0; t < vertices / 3; ++t) {
    const float* tri = P + 9 * t;
    const float* direction = N + 9 * t;
    for (int corner = 0; corner < 3; ++corner) {
      const float* a = tri + 3 * corner;
      float m[3], u[3];
      for (int c = 0; c < 3; ++c)
        m[c] = (tri[3 * kOpposite[corner][0] + c] + tri[3 * kOpposite[corner][1] + c]) * 0.5f;
      for (int c = 0; c < 3; ++c) u[c] = m[c] - a[c];
      const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      // Written as a negation so that a NaN length is skipped as well as a zero one.
      if (!(length > 0.0f)) continue;
      for (float& v : u) v /= length;
      // Starts at 30 percent of the median to stay away from the corner. With length 10 and s = 2
      // the candidates lie at about 3, 5, 7 and 9.
      for (float at = 0.3f * length; at < length; at += s) {
        const float candidate[3] = {a[0] + at * u[0], a[1] + at * u[1], a[2] + at * u[2]};
        // The test includes points from earlier triangles and medians, so neighbouring triangles
        // do not crowd each other and triangle order affects which points are kept.
        if (IsClearOfPoints(*buffer, candidate, s)) AppendPoint(buffer, candidate, direction);
        // A spacing that is not positive would never advance the loop, so such a median gets one
        // try only.
        if (!(s > 0.0f)) break;
      }
    }
  }
  return 1;
}

// Lays rows along d, stacked along w = d x n, and keeps the grid points that fall inside the
// face's triangles. The buffer is emptied first. The first vertex normal serves for every point.
int32_t CComponent::GetPlanarFacePoints2(CFacePointBuffer* buffer, int32_t vertices, const float* P, const float* N,
                                         const double box[6], float s, const float o[3], const float d[3]) {
  const char* name = "CComponent::GetPlanarFacePoints2";
  const int64_t start = qv::clock_ms();
  const float n[3] = {N[0], N[1], N[2]};
  const double dd[3] = {d[0], d[1], d[2]}, nd[3] = {n[0], n[1], n[2]};
  double wd[3];
  Cross3d(wd, dd, nd);
  const double wl = std::sqrt(wd[0] * wd[0] + wd[1] * wd[1] + wd[2] * wd[2]);
  float w[3] = {0.0f, 0.0f, 0.0f};
  if (wl > 0.0)
    for (int c = 0; c < 3; ++c) w[c] = static_cast<float>(wd[c] / wl);
  float bmin = 0, bmax = 0, amin = 0, amax = 0;
  // The box limits the grid in both directions. It usually reaches beyond the face, so
  // PointInTriangles must still reject points outside or in holes.
  BoxExtentAlong(o, d, box, &bmin, &bmax);
  BoxExtentAlong(o, w, box, &amin, &amax);
  buffer->Empty();
  const bool twoD = PlaneAxis(GetOwner()) != 0;
  const int32_t triangles = vertices / 3;
  auto row = [&](float a) {
    auto point = [&](float b) {
      const float candidate[3] = {o[0] + b * d[0] + a * w[0], o[1] + b * d[1] + a * w[1], o[2] + b * d[2] + a * w[2]};
      if (CTess::PointInTriangles(candidate, P, triangles)) AppendPoint(buffer, candidate, n);
    };
    // Zero belongs to the upward loop and the downward one starts at -s, so the origin is not
    // added twice. With s = 2, bmin = -3 and bmax = 5 the values are 0, 2, 4 and then -2.
    for (float b = 0.0f; b < bmax; b += s) point(b);
    for (float b = -s; b > bmin; b -= s) point(b);
  };
  // Both loops advance by s, so without a positive spacing they would not end; the buffer then
  // stays empty.
  if (s > 0.0f) {
    bool first = true;
    for (float a = 0.0f; a < amax; a += s) {
      row(a);
      // With a plane axis set, only the row through the origin is wanted, since the frame has
      // placed it in the middle plane of the domain.
      if (first && twoD) break;
      first = false;
    }
    if (!twoD)
      for (float a = -s; a > amin; a -= s) row(a);
  }
  PostJournal("%s %.2f\n", name, static_cast<double>(qv::clock_ms() - start) * 0.001f);
  return 1;
}

// Samples one face and hands the caller two arrays of count points, to be freed by the caller. A
// result of 1 with count 0 and null arrays is possible, so callers must look at the count too.
int32_t CComponent::GetFacePoints(IHostModelerFace* face, float s, int32_t* count, float** positions,
                                  float** directions, float* scale, int32_t minimum, int32_t maximum,
                                  uint8_t automatic) {
  if (IsCancelled() || !face || !count || !positions || !directions) return 0;
  try {
    double host[6];
    if (face->GetFaceBox(host) != S_OK) return 0;
    // The host gives three minimums followed by three maximums, while the extent helpers need
    // minimum and maximum side by side for each axis. ComputeArrowSpacing below still gets the
    // host's order.
    const double box[6] = {host[0], host[3], host[1], host[4], host[2], host[5]};
    double normal[3];
    qvpost::tess::FaceNormal(face, normal);
    // A zero vector from FaceNormal is taken to mean a curved face, which selects the sampling
    // method.
    const bool planar = normal[0] != 0.0 || normal[1] != 0.0 || normal[2] != 0.0;
    if (automatic) {
      float arrowScale = 1.0f;
      // In automatic mode the spacing passed in is replaced, so the caller may pass 0.
      if (!ComputeArrowSpacing(planar, host, m_boxDiagonal, &arrowScale, &s)) return 0;
      if (scale) *scale = arrowScale;
    }
    CTessData tess;
    if (!TessellateFace(this, face, &tess)) return 0;
    CFacePointBuffer buffer;
    float o[3], d[3];
    if (!GetTriangleFrame(tess.X, tess.N, o, d)) return 0;
    if (!IsCancelled()) {
      for (int32_t pass = 1;; ++pass) {
        if (planar) GetPlanarFacePoints2(&buffer, tess.nX, tess.X, tess.N, box, s, o, d);
        else ProcessFaceTriangles(&buffer, tess.nX, tess.X, tess.N, s);
        const int32_t n = buffer.GetCount();
        // Checked before the buffer is emptied, so the last pass keeps its points. A face with too
        // few points goes from spacing 9 to 6 and then to 4.
        if (pass >= kMaxPasses) break;
        if (n < minimum) s = static_cast<float>(s * kFiner);
        else if (n > maximum) s = static_cast<float>(s * kCoarser);
        else break;
        buffer.Empty();
      }
    }
    *count = buffer.GetCount();
    *positions = nullptr;
    *directions = nullptr;
    if (*count > 0 && !CopyOut(buffer, positions, directions)) *count = 0;
    tess.Free();
    return 1;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetFacePoints\n");
    return 0;
  }
}

// Adds one arrow set for each face that could be sampled, even one with no points, and returns the
// total number of points. The sets are allocated here and reach the caller as pointers in the
// list.
int32_t CComponent::AddPostBodyArrows(const VARIANT& bodies, CArrowSetList* list, int32_t minimum, int32_t maximum) {
  if (V_VT(&bodies) == VT_EMPTY || !list) return 0;
  int32_t total = 0;
  for (IUnknown* element : postgeom::VariantObjects(bodies)) {
    IPostBody* body = nullptr;
    VARIANT faces;
    // Must come before the query, since VariantObjects and VariantClear use the variant even when
    // the element is not a post body.
    VariantInit(&faces);
    if (SUCCEEDED(element->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&body))) && body)
      body->GetFaces(&faces);
    for (IUnknown* item : postgeom::VariantObjects(faces)) {
      IHostModelerFace* face = HostFaceOf(item);
      // The modeler face has its own reference by now, so the item can go before the null test and
      // is released on both paths.
      item->Release();
      if (!face) continue;
      int32_t n = 0;
      float *p = nullptr, *d = nullptr, scale = 1.0f;
      if (GetFacePoints(face, 0.0f, &n, &p, &d, &scale, minimum, maximum, 1)) {
        auto* set = new ArrowSet(n, p, d);
        set->scale = scale;
        list->push_back(set);
        total += n;
      }
      face->Release();
    }
    if (body) body->Release();
    VariantClear(&faces);
    element->Release();
  }
  return total;
}
