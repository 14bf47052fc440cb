/*
 * Wraps one host face and answers questions about its geometry, its surface and its body. A face
 * is either held directly or named by its number within an owning body wrapper, in which case
 * GetFace finds it on demand and finds it again after the owner's body has changed. The query
 * methods start with GetFace and answer kPostNoHostObject when it gives null, except GetEntity,
 * which succeeds with a null entity. Host results are gathered in plain double arrays and then
 * packed into variants. The rectangle test compares edge directions first and leaves the
 * coordinate frame to the shared geometry helper.
 */
#include "post/tasks/CPostFace.h"

#include <cmath>
#include <vector>

#include "post/tasks/CPostBody.h"
#include "post/tasks/CPostSurface.h"
#include "post/tasks/HostGeometryCalls.h"

namespace {

// 2^-23: the tolerance of the parallel and perpendicular tests.
constexpr double kRectangleEpsilon = 1.1920928955078125e-07;

// A straight edge of a face: its length and unit direction.
struct SSide {
  bool line = false;
  double length = 0.0;
  double direction[3] = {};
};

SSide SideOf(IHostEdge* edge) {
  SSide side;
  double record[kHostCurveRecordSize] = {};
  // Anything but a readable straight line gives a side with line false, which rules the face out
  // as a rectangle.
  if (!edge || FAILED(edge->GetCurveParams(record)) || HostCurveKind(record) != kHostCurveLine) return side;
  side.line = true;
  double d[3];
  // The direction is the difference of the record's two points: from (0, 0, 0) to (3, 4, 0) the
  // length is 5 and the unit direction (0.6, 0.8, 0).
  for (int i = 0; i < 3; ++i) d[i] = record[3 + i] - record[i];
  side.length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // An edge of zero length keeps its zero vector, which avoids a division by zero.
  for (int i = 0; i < 3; ++i) side.direction[i] = side.length > 0.0 ? d[i] / side.length : d[i];
  return side;
}

// The sides of a plane face of four straight edges: the first and the last
// perpendicular one; false when the face is not such a face.
bool RectangleSides(IHostModelerFace* face, SSide* first, SSide* perpendicular) {
  IHostSurface* surface = nullptr;
  LONG kind = 0;
  if (FAILED(face->GetSurface(&surface)) || !surface) return false;
  surface->GetKind(&kind);
  surface->Release();
  LONG count = 0;
  if (kind != kHostSurfacePlane || FAILED(face->GetEdgeCount(&count)) || count != 4) return false;
  IHostEdge* edges[4] = {};
  if (FAILED(face->GetEdges(4, edges))) return false;
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) {
    const SSide side = SideOf(edges[i]);
    if (!side.line) ok = false;
    else if (i == 0) *first = side;
    else {
      // The absolute cosine of the angle to the first edge: near 1 is parallel, near 0
      // perpendicular, and the sense in which an edge runs does not matter. Edges along (1,0,0),
      // (0,1,0), (-1,0,0), (0,-1,0) give 0, 1, 0 for the last three, and the fourth ends up as the
      // perpendicular side.
      const double c = std::abs(side.direction[0] * first->direction[0] + side.direction[1] * first->direction[1] +
                                side.direction[2] * first->direction[2]);
      // A side parallel to the first adds nothing new. If all are parallel, perpendicular keeps
      // its length of 0, which IsRectangle tests for.
      if (std::abs(c - 1.0) < kRectangleEpsilon) continue;
      if (c < kRectangleEpsilon) *perpendicular = side;
      else ok = false;
    }
  }
  // All four are released here, since the loop above may stop before reaching the last edge.
  for (IHostEdge* edge : edges)
    if (edge) edge->Release();
  return ok;
}

}  // namespace

CPostFace* CPostFace::Create() {
  return new CPostObject<CPostFace, IPostFace>();
}

CPostFace::~CPostFace() {
  ReleaseFace();
}

HRESULT CPostFace::SetFace(IHostModelerFace* face, CPostBody* owner, int32_t number) {
  // Referenced before the old face is released, so setting the same face again keeps it alive.
  if (face) face->AddRef();
  if (m_face) m_face->Release();
  m_face = face;
  // The owner is stored without a reference, so it must outlive this wrapper or be cleared by
  // ReleaseFace or another SetFace.
  m_owner = owner;
  // Remembers which body the face belongs to, so that GetFace can notice a change; this may
  // already restore the body from its stream.
  m_resolvedBody = owner ? owner->GetBody() : nullptr;
  m_number = number;
  return S_OK;
}

void CPostFace::SetIndexFrom(const IndexSource& source, int32_t key) {
  if (!source) return;
  int16_t found = 0;
  int32_t value = 0;
  // The earlier index stays when the source fails or does not find the key.
  if (SUCCEEDED(source(key, &found, &value)) && found) m_index = value;
}

void CPostFace::ReleaseFace() {
  if (m_face) m_face->Release();
  m_face = nullptr;
  m_owner = nullptr;
  m_resolvedBody = nullptr;
}

// The result is borrowed: callers must not release it, and it may be replaced on a later call if
// the owner's body changes.
IHostModelerFace* CPostFace::GetFace() {
  // A face of an earlier body is no longer valid for the owner's present one, so it is dropped and
  // looked up again by number below. A face without an owner is never dropped here.
  if (m_face && m_owner && m_owner->GetBody() != m_resolvedBody) {
    m_face->Release();
    m_face = nullptr;
  }
  if (m_face || !m_owner) return m_face;
  m_resolvedBody = m_owner->GetBody();
  IHostFaceEnum* faces = nullptr;
  if (!m_resolvedBody || FAILED(m_resolvedBody->EnumFaces(&faces)) || !faces) return nullptr;
  // Faces are numbered from 1 in the enumerator's order, so number 3 takes the third face. A
  // number of 0, or one past the last face, runs to the end and gives null.
  for (int32_t count = 1;; ++count) {
    IHostModelerFace* face = nullptr;
    ULONG fetched = 0;
    if (faces->Next(1, &face, &fetched) != S_OK || fetched != 1 || !face) break;
    if (count == m_number) {
      // The enumerator's reference becomes the wrapper's own, hence no AddRef here and no Release
      // for this face.
      m_face = face;
      break;
    }
    face->Release();
  }
  faces->Release();
  return m_face;
}

HRESULT CPostFace::GetEntity(IDispatch** entity) {
  if (!entity) return E_POINTER;
  *entity = nullptr;
  IHostModelerFace* face = GetFace();
  if (!face) return S_OK;
  return face->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(entity));
}

HRESULT CPostFace::GetPointData(double x, double y, double z, VARIANT* values) {
  if (!values) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  double result[6] = {};
  const HRESULT hr = postgeom::CallHostInterfaceSlot54(face, x, y, z, result);
  if (FAILED(hr)) return hr;
  const HRESULT put = postgeom::DoublesToVariant(result, 6, values);
  // A success code other than S_OK from the host reaches the caller unless the packing fails.
  return FAILED(put) ? put : hr;
}

HRESULT CPostFace::GetFaceLong29(LONG* value) {
  if (!value) return E_POINTER;
  IHostModelerFace* face = GetFace();
  // The value is the host face's loop count.
  return face ? face->GetLoopCount(value) : kPostNoHostObject;
}

HRESULT CPostFace::GetBody(IPostBody** body) {
  if (!body) return E_POINTER;
  *body = nullptr;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  IHostModelerBody* host = nullptr;
  const HRESULT hr = face->GetBody(&host);
  if (FAILED(hr) || !host) return FAILED(hr) ? hr : kPostNoHostObject;
  // A new wrapper is made on each call, without a stream or name and not shared with m_owner; it
  // takes over the reference in host.
  CPostBody* wrapper = CPostBody::CreateFrom(host, nullptr, L"", true);
  const HRESULT queried = wrapper->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(body));
  // Drops the creation reference; the caller keeps the one from QueryInterface.
  wrapper->Release();
  return queried;
}

HRESULT CPostFace::GetFaceArray6(VARIANT* values) {
  if (!values) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  // Six doubles: the host's box of the face.
  double box[6] = {};
  const HRESULT hr = face->GetFaceBox(box);
  return FAILED(hr) ? hr : postgeom::DoublesToVariant(box, 6, values);
}

HRESULT CPostFace::GetSurface(IPostSurface** surface) {
  if (!surface) return E_POINTER;
  *surface = nullptr;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  IHostSurface* host = nullptr;
  const HRESULT hr = face->GetSurface(&host);
  if (FAILED(hr) || !host) return FAILED(hr) ? hr : kPostNoHostObject;
  const HRESULT made = CPostSurface::Create(host, IID_IPostSurface, reinterpret_cast<void**>(surface));
  // The local reference is given back whether or not the surface wrapper could be made.
  host->Release();
  return made;
}

HRESULT CPostFace::GetFaceArray4(VARIANT* values) {
  if (!values) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  // Four doubles: the host's UV range of the face.
  double range[4] = {};
  const HRESULT hr = face->GetUVRange(range);
  return FAILED(hr) ? hr : postgeom::DoublesToVariant(range, 4, values);
}

HRESULT CPostFace::GetFaceLong65(LONG* value) {
  if (!value) return E_POINTER;
  IHostModelerFace* face = GetFace();
  // The value is the host face's sense.
  return face ? face->GetSense(value) : kPostNoHostObject;
}

HRESULT CPostFace::GetBodyCentroid(double* x, double* y, double* z) {
  if (!x || !y || !z) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  IHostModelerBody* body = nullptr;
  const HRESULT hr = face->GetBody(&body);
  if (FAILED(hr) || !body) return FAILED(hr) ? hr : kPostNoHostObject;
  double values[kHostMassPropertyCount] = {};
  body->GetMassProperties(1.0, values);
  body->Release();
  *x = values[0];
  *y = values[1];
  *z = values[2];
  return S_OK;
}

HRESULT CPostFace::GetPointDataMany(VARIANT points, VARIANT* values) {
  if (!values) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  std::vector<double> in;
  if (!postgeom::VariantToDoubles(points, &in)) return E_INVALIDARG;
  std::vector<double> out;
  HRESULT hr = S_OK;
  // Coordinates are taken in threes and an incomplete last group is ignored: 7 numbers give two
  // points, from indexes 0 and 3.
  for (size_t i = 0; i + 2 < in.size(); i += 3) {
    double result[5] = {};
    hr = postgeom::CallHostInterfaceSlot54(face, in[i], in[i + 1], in[i + 2], result);
    out.insert(out.end(), result, result + 5);
  }
  const HRESULT put = postgeom::DoubleArrayToVariant(out, values);
  return FAILED(put) ? put : hr;
}

HRESULT CPostFace::GetIndex(LONG* index) {
  if (!index) return E_POINTER;
  // A negative index means that none has been set.
  if (m_index < 0) return S_FALSE;
  *index = m_index;
  return S_OK;
}

// Without a side perpendicular to the first, the outputs give the first
// side and the flag stays 0.
HRESULT CPostFace::IsRectangle(double* width, double* height, double* dx, double* dy, double* dz, VARIANT* matrix,
                               VARIANT_BOOL* rectangle) {
  // Cleared before the pointer check, so the flag reads 0 even when another output pointer is
  // null.
  if (rectangle) *rectangle = 0;
  if (!width || !height || !matrix || !rectangle || !dx || !dy || !dz) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  SSide first, perpendicular;
  // A face of another shape is no error: the call succeeds with the flag 0 and the other outputs
  // untouched.
  if (!RectangleSides(face, &first, &perpendicular)) return S_OK;
  // The width is the longer side and the direction follows it. A first side of 2 with a
  // perpendicular of 5 gives width 5, height 2 and the perpendicular's direction; equal sides keep
  // the first.
  const bool longer = perpendicular.length > first.length;
  *width = longer ? perpendicular.length : first.length;
  *height = longer ? first.length : perpendicular.length;
  const double* direction = longer ? perpendicular.direction : first.direction;
  *dx = direction[0];
  *dy = direction[1];
  *dz = direction[2];
  if (perpendicular.length <= 0.0) return S_OK;
  double frame[16] = {};
  // The longer side's direction is passed on for the frame. If no frame can be built, the sizes
  // and direction are already set but the flag stays 0 and the matrix is not written.
  if (!postgeom::BuildFaceFrame(face, frame, 0, 1.0, direction)) return S_OK;
  *rectangle = 1;
  return postgeom::DoublesToVariant(frame, 16, matrix);
}

HRESULT CPostFace::GetCoordinateSystem(VARIANT_BOOL option, VARIANT* matrix, VARIANT_BOOL* ok) {
  if (!matrix || !ok) return E_POINTER;
  IHostModelerFace* face = GetFace();
  if (!face) return kPostNoHostObject;
  double frame[16] = {};
  *ok = static_cast<VARIANT_BOOL>(postgeom::BuildFaceFrame(face, frame, option, 1.0, nullptr));
  return postgeom::DoublesToVariant(frame, 16, matrix);
}
