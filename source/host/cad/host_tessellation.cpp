// The body tessellation object of the stand-in host over OpenCASCADE.
#include "host/cad/host_tessellation.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_face.h"
#include "host/cad/host_modeler.h"

namespace qvhost {

namespace {

// Angular deflection of the mesh in radians: with the chord deflection from
// the caller it makes the triangles repeat from run to run.
constexpr double kAngularDeflection = 0.5;

// One face's slice of the body-wide numbering. Its facets run from firstFacet without gaps, and
// `nodes` count from firstVertex: with firstVertex 9, a node of 4 is vertex 13.
struct SFaceFacets {
  TopoDS_Face face;          // the original face, to match face objects
  int32_t firstFacet = 0;
  int32_t facetCount = 0;
  // Faces do not share vertices, so a point on a common edge is stored once per face, each with
  // that face's normal.
  int32_t firstVertex = 0;
  bool reversed = false;
  std::vector<int32_t> nodes;     // 3 per facet, 0-based, in outward turn
};

// Switches and tolerances are set first, then Tessellate fills the arrays that the getters read.
// Facet, fin and vertex numbers hold only until the next Tessellate, which starts from empty
// arrays.
class CHostBodyTessellation final : public ComObject<IHostBodyTessellation> {
 public:
  CHostBodyTessellation(TopoDS_Shape body, FaceShapeResolver resolve)
      : m_body(std::move(body)), m_resolve(std::move(resolve)) {}

  HRESULT SetSwitch(int which, int on) override {
    if (which < kTessSwitchNormals || which > kTessSwitchFins) return E_INVALIDARG;
    m_switches[which - 1] = on != 0;
    return S_OK;
  }
  // The negated comparison also turns away NaN, so a stored tolerance is positive and finite.
  HRESULT SetTolerance(int which, double value) override {
    if ((which != 1 && which != 2) || !(value > 0.0) || !std::isfinite(value)) return E_INVALIDARG;
    m_tolerances[which - 1] = value;
    return S_OK;
  }
  // A failed mesh is reported through `ok` with S_OK as the result, so callers must test both.
  // Having no tolerance set counts as such a failure.
  HRESULT Tessellate(int16_t* ok) override {
    if (!ok) return E_POINTER;
    *ok = 0;
    Clear();
    const double deflection = Deflection();
    if (!(deflection > 0.0) || m_body.IsNull()) return S_OK;
    // OpenCASCADE is not used from two threads at once.
    const std::lock_guard<std::recursive_mutex> lock(ModelerLock());
    try {
      if (!Mesh(deflection)) {
        Clear();
        return S_OK;
      }
    } catch (const Standard_Failure&) {
      // The kernel can throw after some faces were added; clearing keeps a partial mesh from being
      // read.
      Clear();
      return S_OK;
    }
    *ok = m_facetTotal > 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT GetFacetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = m_facetTotal;
    return S_OK;
  }
  // A face outside this body, or a call before a successful Tessellate, gives E_INVALIDARG; a
  // known face that got no triangles gives a count of 0.
  HRESULT GetFaceFacetCount(IHostModelerFace* face, LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    const SFaceFacets* entry = FaceOf(face);
    if (!entry) return E_INVALIDARG;
    *count = entry->facetCount;
    return S_OK;
  }
  // Copies at most `count` ids, and a short buffer is not an error: firstFacet 12 with 5 facets
  // and a count of 3 gives 12, 13, 14.
  HRESULT GetFaceFacets(IHostModelerFace* face, LONG count, LONG* ids) override {
    if (!ids) return E_POINTER;
    const SFaceFacets* entry = FaceOf(face);
    if (!entry || count < 0) return E_INVALIDARG;
    const LONG n = count < entry->facetCount ? count : entry->facetCount;
    for (LONG i = 0; i < n; ++i) ids[i] = entry->firstFacet + i;
    return S_OK;
  }
  HRESULT GetFinCount(LONG facet, LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (!FaceOfFacet(facet)) return E_INVALIDARG;
    *count = 3;
    return S_OK;
  }
  // Fin numbers are computed, not stored: facet 7 has fins 21, 22 and 23, and GetFinVertex undoes
  // this by dividing by 3.
  HRESULT GetFins(LONG facet, LONG fins[3]) override {
    if (!fins) return E_POINTER;
    if (!FaceOfFacet(facet)) return E_INVALIDARG;
    for (int k = 0; k < 3; ++k) fins[k] = 3 * facet + k;
    return S_OK;
  }
  HRESULT GetFinVertex(LONG fin, LONG* vertex) override {
    if (!vertex) return E_POINTER;
    // Needed before the division, which rounds toward zero: fin -1 would otherwise pass as facet
    // 0.
    if (fin < 0) return E_INVALIDARG;
    const SFaceFacets* entry = FaceOfFacet(fin / 3);
    if (!entry) return E_INVALIDARG;
    // Fin 22 is corner 1 of facet 7; in a face whose firstFacet is 5 that is place 3 * 2 + 1 = 7.
    const size_t place = static_cast<size_t>(3 * (fin / 3 - entry->firstFacet) + fin % 3);
    *vertex = entry->firstVertex + entry->nodes[place];
    return S_OK;
  }
  HRESULT GetVertexPoint(LONG vertex, double point[3]) override {
    if (!point) return E_POINTER;
    if (vertex < 0 || static_cast<size_t>(vertex) * 3 >= m_points.size()) return E_INVALIDARG;
    for (int k = 0; k < 3; ++k) point[k] = m_points[3 * static_cast<size_t>(vertex) + k];
    return S_OK;
  }
  HRESULT GetVertexNormal(LONG vertex, double normal[3]) override {
    if (!normal) return E_POINTER;
    // Turning the switch on after Tessellate is not enough: m_normals is filled only while
    // meshing, so the size test still refuses.
    if (!m_switches[0] || vertex < 0 || static_cast<size_t>(vertex) * 3 >= m_normals.size()) return E_INVALIDARG;
    for (int k = 0; k < 3; ++k) normal[k] = m_normals[3 * static_cast<size_t>(vertex) + k];
    return S_OK;
  }

 private:
  // The smaller of the tolerances that are set, or 0 when none is: {0, 0.2} gives 0.2 and {0.5,
  // 0.1} gives 0.1.
  double Deflection() const {
    double d = 0.0;
    for (double t : m_tolerances)
      if (t > 0.0 && (d == 0.0 || t < d)) d = t;
    return d;
  }

  void Clear() {
    m_faces.clear();
    m_points.clear();
    m_normals.clear();
    m_facetTotal = 0;
  }

  // Meshes a copy of the body: a mesh kept on the body's own faces would
  // answer a coarser request with its finer triangles, and the host model
  // reads those for its own uses.
  bool Mesh(double deflection) {
    BRepBuilderAPI_Copy copier(m_body, Standard_False, Standard_False);
    if (!copier.IsDone()) return false;
    const TopoDS_Shape& copy = copier.Shape();
    // The deflection is an absolute distance, not relative to edge size, and the mesher runs
    // without parallel threads.
    BRepMesh_IncrementalMesh mesher(copy, deflection, Standard_False, kAngularDeflection, Standard_False);
    if (!mesher.IsDone()) return false;
    TopTools_IndexedMapOfShape seen;
    for (TopExp_Explorer it(m_body, TopAbs_FACE); it.More(); it.Next()) {
      // The explorer returns a face once per occurrence, and the map ignores orientation. Without
      // this test a shared face would be numbered twice, while FaceOf finds only its first entry.
      if (seen.Contains(it.Current())) continue;
      seen.Add(it.Current());
      const TopoDS_Face& original = TopoDS::Face(it.Current());
      // The copy's face keeps the orientation it has in the body.
      TopoDS_Face meshed = TopoDS::Face(copier.ModifiedShape(original));
      meshed.Orientation(original.Orientation());
      AddFace(original, meshed);
    }
    return true;
  }

  // Both first numbers are taken before anything is appended. Nodes must go in before triangles,
  // because filling missing normals reads the points and normals of this face.
  void AddFace(const TopoDS_Face& original, const TopoDS_Face& meshed) {
    SFaceFacets entry;
    entry.face = original;
    entry.firstFacet = m_facetTotal;
    entry.firstVertex = static_cast<int32_t>(m_points.size() / 3);
    entry.reversed = meshed.Orientation() == TopAbs_REVERSED;
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(meshed, location);
    if (!mesh.IsNull()) {
      AddNodes(meshed, *mesh, location);
      AddTriangles(*mesh, &entry);
    }
    m_facetTotal += entry.facetCount;
    m_faces.push_back(std::move(entry));
  }

  // Mesh nodes are stored in the face's local frame, so the location is applied to bring them into
  // the body's coordinates.
  void AddNodes(const TopoDS_Face& face, const Poly_Triangulation& mesh, const TopLoc_Location& location) {
    const gp_Trsf transform = location.Transformation();
    const bool turned = face.Orientation() == TopAbs_REVERSED;
    BRepAdaptor_Surface surface(face, Standard_False);
    BRepLProp_SLProps props(surface, 1, 1e-9);
    for (int i = 1; i <= mesh.NbNodes(); ++i) {
      const gp_Pnt p = mesh.Node(i).Transformed(transform);
      m_points.insert(m_points.end(), {p.X(), p.Y(), p.Z()});
      if (!m_switches[0]) continue;
      gp_Dir n(0.0, 0.0, 1.0);
      bool known = false;
      if (mesh.HasUVNodes()) {
        const gp_Pnt2d uv = mesh.UVNode(i);
        props.SetParameters(uv.X(), uv.Y());
        if (props.IsNormalDefined()) {
          n = props.Normal();  // the adaptor places the surface where the face is
          known = true;
        }
      }
      // The surface normal knows nothing of the face's orientation, so a reversed face needs it
      // flipped to point outward.
      if (known && turned) n.Reverse();
      // Zeros mark a missing normal for FillMissingNormals and keep m_normals in step with
      // m_points.
      m_normals.insert(m_normals.end(), {known ? n.X() : 0.0, known ? n.Y() : 0.0, known ? n.Z() : 0.0});
    }
  }

  // Facets keep the triangulation's node order on a forward face and are
  // turned on a reversed one, so that each turns counter-clockwise seen
  // from outside the body.
  void AddTriangles(const Poly_Triangulation& mesh, SFaceFacets* entry) {
    entry->nodes.reserve(static_cast<size_t>(mesh.NbTriangles()) * 3);
    for (int t = 1; t <= mesh.NbTriangles(); ++t) {
      int a = 0, b = 0, c = 0;
      mesh.Triangle(t).Get(a, b, c);
      // Swapping two corners reverses the turn: nodes 1, 2, 3 become 0, 2, 1 after the shift to
      // 0-based.
      if (entry->reversed) std::swap(b, c);
      entry->nodes.insert(entry->nodes.end(), {a - 1, b - 1, c - 1});
    }
    entry->facetCount = mesh.NbTriangles();
    if (m_switches[0]) FillMissingNormals(*entry);
  }

  // Nodes where the surface has no normal (an apex, a seam pole) take the
  // mean of their facets' normals.
  void FillMissingNormals(const SFaceFacets& entry) {
    for (size_t f = 0; f < entry.nodes.size(); f += 3) {
      const size_t v[3] = {static_cast<size_t>(entry.firstVertex + entry.nodes[f]),
                           static_cast<size_t>(entry.firstVertex + entry.nodes[f + 1]),
                           static_cast<size_t>(entry.firstVertex + entry.nodes[f + 2])};
      const gp_Vec n = FacetNormal(v);
      for (size_t k : v) {
        double* target = &m_normals[3 * k];
        // A normal already present, from the surface or from an earlier facet, is kept.
        if (target[0] != 0.0 || target[1] != 0.0 || target[2] != 0.0) continue;
        // A facet without area has no direction, and gp_Dir throws on a zero vector, which would
        // make Tessellate drop the whole mesh.
        if (n.Magnitude() <= 0.0) continue;
        const gp_Dir d(n);
        target[0] = d.X();
        target[1] = d.Y();
        target[2] = d.Z();
      }
    }
  }

  // Points outward because the nodes are already turned; the length is twice the facet's area, not
  // 1.
  gp_Vec FacetNormal(const size_t v[3]) const {
    auto point = [this](size_t k) { return gp_Pnt(m_points[3 * k], m_points[3 * k + 1], m_points[3 * k + 2]); };
    const gp_Vec e1(point(v[0]), point(v[1]));
    const gp_Vec e2(point(v[0]), point(v[2]));
    return e1.Crossed(e2);
  }

  const SFaceFacets* FaceOf(IHostModelerFace* face) const {
    if (!face || !m_resolve) return nullptr;
    TopoDS_Face shape;
    // Every host interface derives from IUnknown alone, so the pointer is
    // its IUnknown.
    if (!m_resolve(reinterpret_cast<IUnknown*>(face), &shape)) return nullptr;
    // IsSame ignores orientation, so a face object matches whichever way round it holds the face.
    for (const SFaceFacets& entry : m_faces)
      if (entry.face.IsSame(shape)) return &entry;
    return nullptr;
  }

  // Binary search for the last face whose firstFacet is not above `facet`: with starts 0, 4, 10,
  // facet 7 lands on the second. It relies on m_faces being in ascending firstFacet order, as
  // AddFace appends them.
  const SFaceFacets* FaceOfFacet(LONG facet) const {
    if (facet < 0 || facet >= m_facetTotal) return nullptr;
    size_t lo = 0, hi = m_faces.size();
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (m_faces[mid].firstFacet <= facet) lo = mid; else hi = mid;
    }
    while (lo < m_faces.size() && m_faces[lo].facetCount == 0) ++lo;
    return lo < m_faces.size() ? &m_faces[lo] : nullptr;
  }

  TopoDS_Shape m_body;
  FaceShapeResolver m_resolve;
  bool m_switches[3] = {false, false, false};
  double m_tolerances[2] = {0.0, 0.0};
  std::vector<SFaceFacets> m_faces;
  std::vector<double> m_points;   // x, y, z per vertex
  std::vector<double> m_normals;  // x, y, z per vertex, outward
  int32_t m_facetTotal = 0;
};

}  // namespace

HRESULT NewHostTessellation(const TopoDS_Shape& body, IHostBodyTessellation** out) {
  return NewHostTessellation(body, FaceShapeOf, out);
}

// `resolve` turns a caller's face object into its shape; with an empty one, the calls that take a
// face refuse it. On failure `out` holds null.
HRESULT NewHostTessellation(const TopoDS_Shape& body, FaceShapeResolver resolve, IHostBodyTessellation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (body.IsNull()) return E_INVALIDARG;
  *out = new CHostBodyTessellation(body, std::move(resolve));
  return S_OK;
}

}  // namespace qvhost
