// A scripted host for the tessellation walks: bodies of faces of given
// facets, a tessellation object whose answers a test scripts per attempt,
// and edges whose curves give given points. Facet f of the body has fins
// 3 f + k, and fin j starts at vertex j.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostTessellation.h"
#include "platform/com/comobj.h"

namespace tessfake {

// Serves a scripted body through the host's COM interfaces. The faces, the face enumerator and the
// tessellation all hold one SBody by shared_ptr, so changes to it show at once, while edges and
// curves copy their SEdge. A walk reaches faces through GetFirstFace and GetNextFace or through
// EnumFaces, and facets through CreateTessellation, where Tessellate must run before GetFacetCount
// means anything. Facet identifiers count through the faces in order, and fins and vertices follow
// from them by arithmetic. The tolerances and chords asked for are recorded for the test to read.
struct SFacet {
  double point[3][3] = {};
  double normal[3][3] = {};
  // Only GetFinCount reports this; GetFins writes three fins whatever it says, so another value
  // presents a facet that is not a triangle.
  LONG fins = 3;
  bool failSecondVertex = false;  // the point of its second vertex cannot be read
};

struct SFace {
  double normal[3] = {0.0, 0.0, 0.0};  // the face's normal vector (all zero: curved)
  std::vector<SFacet> facets;
  double area = 0.0;
  bool hasAppearance = false;
  double appearance[9] = {};
  // Kept in the body's data, so a tag set through one CFace is read back through another CFace of
  // the same face.
  LONG tag = 0;
};

// What one Tessellate answers.
struct SAttempt {
  bool ok = true;
  LONG facets = -1;  // the body's facet count; -1: the faces' own
};

struct SEdge {
  double start[3] = {};
  double end[3] = {};
  // A flat list: GetTessellationCount reports the number of doubles, so two points count as 6.
  std::vector<double> values;  // the curve's tessellation, x, y, z per point
  double length = 0.0;
};

struct SBody {
  std::vector<SFace> faces;
  std::vector<SEdge> edges;
  double box[6] = {0, 0, 0, 1, 1, 1};
  // Gets the zero-based number of the tessellation object, not of the Tessellate call; left empty,
  // every attempt succeeds with the faces' own facets.
  std::function<SAttempt(int attempt)> script;
  std::vector<double> tolerances;  // the first tolerance of every Tessellate
  bool createFails = false;

  LONG OwnFacets() const {
    LONG n = 0;
    for (const SFace& f : faces) n += static_cast<LONG>(f.facets.size());
    return n;
  }
  // The face and facet behind a facet identifier.
  const SFacet* FacetOf(LONG id) const {
    for (const SFace& f : faces) {
      // Each face passed takes its facet count off the identifier. With faces of 2 and 3 facets,
      // id 3 becomes 1, the second face's second facet. A negative id ends here as null, and one
      // past the last facet falls out of the loop.
      if (id < static_cast<LONG>(f.facets.size())) return id >= 0 ? &f.facets[static_cast<size_t>(id)] : nullptr;
      id -= static_cast<LONG>(f.facets.size());
    }
    return nullptr;
  }
  // The inverse of FacetOf for a face's first facet: with faces of 2 and 3 facets, face 1 starts
  // at 2.
  LONG FirstFacet(size_t face) const {
    LONG n = 0;
    for (size_t i = 0; i < face; ++i) n += static_cast<LONG>(faces[i].facets.size());
    return n;
  }
};

// Every step of a walk makes a new object for its face, so two walks give different pointers for
// the same face; compare Index() or the tag instead.
class CFace final : public qv::ComObject<IHostModelerFace, IHostAppearance> {
 public:
  CFace(std::shared_ptr<SBody> body, size_t index) : m_body(std::move(body)), m_index(index) {}
  size_t Index() const { return m_index; }
  SFace& Data() { return m_body->faces[m_index]; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The class implements IHostAppearance for every face, so the interface has to be refused here
    // for a face that should have none.
    if (iid == IID_IHostAppearance && !Data().hasAppearance) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetNormal(double n[3]) override {
    for (int k = 0; k < 3; ++k) n[k] = Data().normal[k];
    return S_OK;
  }
  HRESULT GetNextFace(IHostModelerFace** next) override {
    *next = nullptr;
    if (m_index + 1 >= m_body->faces.size()) return S_FALSE;
    *next = new CFace(m_body, m_index + 1);
    return S_OK;
  }
  HRESULT GetSurface(IHostSurface**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetEdges(LONG, IHostEdge**) override { return E_NOTIMPL; }
  HRESULT GetLoopCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetUVRange(double*) override { return E_NOTIMPL; }
  HRESULT GetClosestPoint(double, double, double, double*) override { return E_NOTIMPL; }
  HRESULT GetSense(LONG*) override { return E_NOTIMPL; }
  HRESULT GetFaceBox(double*) override { return E_NOTIMPL; }
  HRESULT GetBody(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT CreateSheetBody(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT GetArea(double* area) override {
    *area = Data().area;
    return S_OK;
  }
  HRESULT GetTag(LONG* tag) override {
    *tag = Data().tag;
    return S_OK;
  }
  HRESULT SetTag(LONG tag) override {
    Data().tag = tag;
    return S_OK;
  }
  HRESULT GetAppearance(double values[9]) override {
    for (int k = 0; k < 9; ++k) values[k] = Data().appearance[k];
    return S_OK;
  }
  HRESULT GetOwner(IUnknown** owner) override {
    *owner = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::shared_ptr<SBody> m_body;
  size_t m_index;
};

class CTessellation final : public qv::ComObject<IHostBodyTessellation> {
 public:
  CTessellation(std::shared_ptr<SBody> body, int attempt) : m_body(std::move(body)), m_attempt(attempt) {}
  HRESULT SetSwitch(int, int) override { return S_OK; }
  HRESULT SetTolerance(int which, double value) override {
    // Only tolerance 1 is kept and recorded; others are accepted and dropped.
    if (which == 1) m_t = value;
    return S_OK;
  }
  HRESULT Tessellate(int16_t* ok) override {
    // Recorded before the script is called, so the script can already read this attempt's
    // tolerance, and failed attempts are listed too.
    m_body->tolerances.push_back(m_t);
    const SAttempt a = m_body->script ? m_body->script(m_attempt) : SAttempt{};
    // A scripted count, 0 included, changes only the total that GetFacetCount gives. The counts
    // and identifiers per face still come from the faces, so a test can claim a huge body without
    // building it.
    m_facets = a.facets >= 0 ? a.facets : m_body->OwnFacets();
    *ok = a.ok ? 1 : 0;
    // A scripted failure shows only in *ok; the call itself still succeeds.
    return S_OK;
  }
  HRESULT GetFacetCount(LONG* count) override {
    *count = m_facets;
    return S_OK;
  }
  HRESULT GetFaceFacetCount(IHostModelerFace* face, LONG* count) override {
    *count = static_cast<LONG>(m_body->faces[Of(face)].facets.size());
    return S_OK;
  }
  HRESULT GetFaceFacets(IHostModelerFace* face, LONG count, LONG* ids) override {
    const size_t f = Of(face);
    // The count is not checked against the face: asking for more than GetFaceFacetCount gave runs
    // on into the next face's identifiers.
    for (LONG i = 0; i < count; ++i) ids[i] = m_body->FirstFacet(f) + i;
    return S_OK;
  }
  HRESULT GetFinCount(LONG facet, LONG* count) override {
    const SFacet* f = m_body->FacetOf(facet);
    if (!f) return E_INVALIDARG;
    *count = f->fins;
    return S_OK;
  }
  HRESULT GetFins(LONG facet, LONG fins[3]) override {
    for (int k = 0; k < 3; ++k) fins[k] = 3 * facet + k;
    return S_OK;
  }
  // Fin and vertex share one number, so no two facets share a vertex, even where their points
  // coincide.
  HRESULT GetFinVertex(LONG fin, LONG* vertex) override {
    *vertex = fin;
    return S_OK;
  }
  HRESULT GetVertexPoint(LONG vertex, double p[3]) override {
    const SFacet* f = m_body->FacetOf(vertex / 3);
    // Vertex 13 is corner 1 of facet 4, the one failSecondVertex makes unreadable; its normal can
    // still be read.
    if (!f || (f->failSecondVertex && vertex % 3 == 1)) return E_FAIL;
    for (int c = 0; c < 3; ++c) p[c] = f->point[vertex % 3][c];
    return S_OK;
  }
  HRESULT GetVertexNormal(LONG vertex, double n[3]) override {
    const SFacet* f = m_body->FacetOf(vertex / 3);
    if (!f) return E_FAIL;
    for (int c = 0; c < 3; ++c) n[c] = f->normal[vertex % 3][c];
    return S_OK;
  }

 private:
  // The cast is unchecked: the face must be a CFace, and its index is looked up in this
  // tessellation's own body.
  static size_t Of(IHostModelerFace* face) { return static_cast<CFace*>(face)->Index(); }

  std::shared_ptr<SBody> m_body;
  int m_attempt;
  double m_t = 0.0;
  LONG m_facets = 0;
};

class CCurve final : public qv::ComObject<IHostCurve> {
 public:
  explicit CCurve(const SEdge& edge) : m_edge(edge) {}
  HRESULT GetTessellationCount(const double*, const double*, double chord, double, LONG* count) override {
    chords.push_back(chord);
    *count = static_cast<LONG>(m_edge.values.size());
    return S_OK;
  }
  HRESULT GetTessellation(const double*, const double*, double, double, LONG count, double* values) override {
    for (LONG i = 0; i < count; ++i) values[i] = m_edge.values[static_cast<size_t>(i)];
    return S_OK;
  }
  HRESULT GetLength(double, double, double* length) override {
    *length = m_edge.length;
    return S_OK;
  }
  // Shared by all curves and never emptied here, so a test that reads it has to clear it first.
  // One entry is added per GetTessellationCount.
  static inline std::vector<double> chords;

 private:
  SEdge m_edge;
};

class CEdge final : public qv::ComObject<IHostEdge> {
 public:
  explicit CEdge(const SEdge& edge) : m_edge(edge) {}
  HRESULT GetCurveParams(double record[11]) override {
    // Start point in 0 to 2, end point in 3 to 5, then the parameter range 0 to 1; entries 8 to 10
    // are left as the caller had them.
    for (int c = 0; c < 3; ++c) {
      record[c] = m_edge.start[c];
      record[3 + c] = m_edge.end[c];
    }
    record[6] = 0.0;
    record[7] = 1.0;
    return S_OK;
  }
  HRESULT GetCurve(IHostCurve** curve) override {
    *curve = new CCurve(m_edge);
    return S_OK;
  }

 private:
  SEdge m_edge;
};

class CBody final : public qv::ComObject<IHostModelerBody> {
 public:
  explicit CBody(std::shared_ptr<SBody> data) : m_data(std::move(data)) {}
  SBody& Data() { return *m_data; }

  HRESULT GetFirstFace(IHostModelerFace** face) override {
    *face = nullptr;
    if (m_data->faces.empty()) return S_FALSE;
    *face = new CFace(m_data, 0);
    return S_OK;
  }
  HRESULT GetBodyType(LONG* kind) override {
    *kind = kHostBodySolid;
    return S_OK;
  }
  HRESULT Copy(IHostModelerBody**) override { return E_NOTIMPL; }
  // Defined after CFaceEnum, which it has to construct.
  HRESULT EnumFaces(IHostFaceEnum** faces) override;
  HRESULT GetBodyBox(double box[6]) override {
    for (int k = 0; k < 6; ++k) box[k] = m_data->box[k];
    return S_OK;
  }
  HRESULT GetMassProperties(double, double*) override { return E_NOTIMPL; }
  HRESULT Operations(LONG, IHostModelerBody*, LONG*, IHostBodyEnum**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG* count) override {
    *count = static_cast<LONG>(m_data->edges.size());
    return S_OK;
  }
  HRESULT GetEdges(LONG count, IHostEdge** edges) override {
    // The count must not exceed GetEdgeCount, since the edge list is indexed without a check.
    for (LONG i = 0; i < count; ++i) edges[i] = new CEdge(m_data->edges[static_cast<size_t>(i)]);
    return S_OK;
  }
  HRESULT CreateTessellation(IHostBodyTessellation** tess) override {
    *tess = nullptr;
    // A refused creation uses up no attempt number.
    if (m_data->createFails) return E_FAIL;
    *tess = new CTessellation(m_data, m_attempts++);
    return S_OK;
  }

 private:
  std::shared_ptr<SBody> m_data;
  // Counted per CBody, while the tolerances gather in the shared SBody: a second CBody over the
  // same data starts again at attempt 0 but appends to the same list.
  int m_attempts = 0;
};

class CFaceEnum final : public qv::ComObject<IHostFaceEnum> {
 public:
  explicit CFaceEnum(std::shared_ptr<SBody> body) : m_body(std::move(body)) {}
  HRESULT Next(ULONG count, IHostModelerFace** faces, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && m_next < m_body->faces.size()) faces[n++] = new CFace(m_body, m_next++);
    if (fetched) *fetched = n;
    // With 5 faces, Next(3) gives 3 and S_OK, then 2 and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // May move past the last face; the next call to Next then fetches none.
    m_next += count;
    return S_OK;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<SBody> m_body;
  size_t m_next = 0;
};

inline HRESULT CBody::EnumFaces(IHostFaceEnum** faces) {
  *faces = new CFaceEnum(m_data);
  return S_OK;
}

// A facet of the triangle a, b, c in the plane z = z0 with the vertex
// normals (0, 0, nz).
inline SFacet Triangle(const double a[3], const double b[3], const double c[3], double nz = 1.0) {
  SFacet f;
  const double* p[3] = {a, b, c};
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) {
      f.point[k][d] = p[k][d];
      // The normal is set from nz, not from the order of the corners, so the two can be made to
      // disagree.
      f.normal[k][d] = d == 2 ? nz : 0.0;
    }
  return f;
}

// A face of `n` facets, facet i the triangle (i, 0, 0), (i + 1, 0, 0),
// (i, 1, 0) with normals (0, 0, 1).
inline SFace StripFace(int n, double normalZ = 1.0) {
  SFace face;
  // Only the face's own normal takes normalZ; the vertex normals stay (0, 0, 1), so -1 gives a
  // face opposed to its facets. The area stays 0 until a test sets it.
  face.normal[2] = normalZ;
  for (int i = 0; i < n; ++i) {
    const double a[3] = {double(i), 0, 0}, b[3] = {double(i + 1), 0, 0}, c[3] = {double(i), 1, 0};
    face.facets.push_back(Triangle(a, b, c));
  }
  return face;
}

inline std::shared_ptr<SBody> BodyOf(std::vector<SFace> faces) {
  auto body = std::make_shared<SBody>();
  body->faces = std::move(faces);
  return body;
}

}  // namespace tessfake
