// Tessellation and ray services of the stand-in host.
#include "host/cad/host_services.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <BRepAdaptor_Surface.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRep_Tool.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <Poly_Triangulation.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <gp_Lin.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "platform/win/shell_open.h"

namespace qvhost {

namespace {

// Smallest cosine between the line and a face normal that still counts as a
// crossing; below it the line only grazes the surface. The kernel's roots at
// a tangency carry a normal that is off by about the square root of its
// precision, hence a floor well above the callers' 1e-12.
constexpr double kGrazingCosine = 1e-6;

// Distance along the line below which two crossings are one, relative to
// the model's size, when the caller's tolerance is smaller.
constexpr double kCoincidentRelative = 1e-9;

class CPointSet final : public ComObject<IPointSet> {
 public:
  explicit CPointSet(std::vector<double> points) : m_points(std::move(points)) {}
  HRESULT GetCount(int32_t* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(m_points.size() / 3);
    return S_OK;
  }
  HRESULT GetPoints(std::vector<double>* points, int32_t* count) override {
    if (!points || !count) return E_POINTER;
    *points = m_points;
    *count = static_cast<int32_t>(m_points.size() / 3);
    return S_OK;
  }

 private:
  std::vector<double> m_points;
};

bool IsClaimed(const SEnclosedRegion& region, int32_t body) {
  return std::find(region.claimed.begin(), region.claimed.end(), body) != region.claimed.end();
}

class CTessellation final : public ComObject<IHostTessellation> {
 public:
  CTessellation(std::shared_ptr<CHostModel> model, std::vector<int32_t> faces, std::vector<int32_t> turned)
      : m_model(std::move(model)), m_faces(std::move(faces)), m_turned(std::move(turned)) {}

  HRESULT GetTriangleCount(int32_t* count) override {
    if (!count) return E_POINTER;
    int64_t total = 0;
    for (int32_t f : m_faces) total += m_model->FaceTriangleCount(f);
    if (total > std::numeric_limits<int32_t>::max()) return E_OUTOFMEMORY;
    *count = static_cast<int32_t>(total);
    return S_OK;
  }
  HRESULT SetOptions(int32_t triangles, int32_t normals) override {
    m_options[0] = triangles;
    m_options[1] = normals;
    return S_OK;
  }
  HRESULT GetTriangles(std::vector<float>* triangles, std::vector<float>* normals) override {
    if (!triangles || !normals) return E_POINTER;
    triangles->clear();
    normals->clear();
    for (size_t i = 0; i < m_faces.size(); ++i) {
      const SFaceMesh mesh = Mesh(i);
      triangles->insert(triangles->end(), mesh.triangles.begin(), mesh.triangles.end());
      normals->insert(normals->end(), mesh.normals.begin(), mesh.normals.end());
    }
    return S_OK;
  }
  HRESULT GetFaceCounts(IUnknown* face, int32_t* triangles, int32_t* nodes) override {
    if (!triangles || !nodes) return E_POINTER;
    const int32_t member = MemberFace(face);
    if (member < 0) return E_INVALIDARG;
    TopLoc_Location location;
    Handle(Poly_Triangulation) t =
        BRep_Tool::Triangulation(m_model->FaceAt(m_faces[static_cast<size_t>(member)]).face, location);
    *triangles = t.IsNull() ? 0 : t->NbTriangles();
    *nodes = t.IsNull() ? 0 : t->NbNodes();
    return S_OK;
  }
  HRESULT GetFaceTriangles(IUnknown* face, int32_t parameter, std::vector<float>* triangles, int32_t reserved,
                           int32_t* flags, int32_t* count) override {
    if (!triangles || !count) return E_POINTER;
    const int32_t member = MemberFace(face);
    if (member < 0) return E_INVALIDARG;
    SFaceMesh mesh = Mesh(static_cast<size_t>(member));
    *triangles = std::move(mesh.triangles);
    *count = mesh.count;
    if (flags) *flags = 0;
    return S_OK;
  }

 private:
  // The position of the face in the tessellation, or -1.
  int32_t MemberFace(IUnknown* face) const {
    auto at = std::find(m_faces.begin(), m_faces.end(), FaceIndexOf(face));
    return at != m_faces.end() ? static_cast<int32_t>(at - m_faces.begin()) : -1;
  }
  SFaceMesh Mesh(size_t member) const {
    SFaceMesh mesh = m_model->FaceMesh(m_faces[member]);
    if (m_turned[member]) TurnFaceMesh(&mesh);
    return mesh;
  }

  std::shared_ptr<CHostModel> m_model;
  std::vector<int32_t> m_faces;
  std::vector<int32_t> m_turned;  // per face: 1 when it is seen turned
  int32_t m_options[2] = {0, 0};
};

class CGeometryService final : public ComObject<IGeometryService> {
 public:
  explicit CGeometryService(std::shared_ptr<CHostModel> model) : m_model(std::move(model)) {}

  HRESULT GetFacePoints(IUnknown* face, IPointSet** points) override {
    if (!points) return E_POINTER;
    *points = nullptr;
    int32_t index = FaceIndexOf(face);
    if (index < 0) return E_INVALIDARG;
    TopLoc_Location location;
    Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(m_model->FaceAt(index).face, location);
    if (t.IsNull()) return E_FAIL;
    std::vector<double> coordinates;
    const gp_Trsf transform = location.Transformation();
    for (int i = 1; i <= t->NbNodes(); ++i) {
      gp_Pnt p = t->Node(i).Transformed(transform);
      coordinates.insert(coordinates.end(), {p.X(), p.Y(), p.Z()});
    }
    *points = new CPointSet(std::move(coordinates));
    return S_OK;
  }

  // Every face of the body object, as its own face objects see them.
  HRESULT TessellateBody(IHostBody* body, IHostTessellation** tessellation) override {
    if (!tessellation) return E_POINTER;
    *tessellation = nullptr;
    if (!body) return E_INVALIDARG;
    std::vector<IModelFace*> objects;
    if (body->GetFaces(&objects) != S_OK) return E_FAIL;
    std::vector<int32_t> faces, turned;
    for (IModelFace* face : objects) {
      const int32_t index = FaceIndexOf(face);
      if (index >= 0) {
        faces.push_back(index);
        turned.push_back(FaceIsTurned(face) ? 1 : 0);
      }
      face->Release();
    }
    if (faces.empty()) return E_INVALIDARG;
    *tessellation = new CTessellation(m_model, std::move(faces), std::move(turned));
    return S_OK;
  }

  HRESULT Tessellate(const std::vector<IUnknown*>& objects, int32_t count,
                     IHostTessellation** tessellation) override {
    if (!tessellation) return E_POINTER;
    *tessellation = nullptr;
    if (count < 0 || static_cast<size_t>(count) > objects.size()) return E_INVALIDARG;
    std::vector<int32_t> faces, turned;
    for (int32_t i = 0; i < count; ++i) {
      if (FacesOfBodyObject(*m_model, objects[i], &faces)) {
        const SEnclosedRegion* region = EnclosedRegionOf(objects[i]);
        for (size_t f = turned.size(); f < faces.size(); ++f)
          turned.push_back(region && faces[f] < static_cast<int32_t>(m_model->Faces().size()) &&
                         IsClaimed(*region, m_model->Faces()[static_cast<size_t>(faces[f])].body));
        continue;
      }
      int32_t face = FaceIndexOf(objects[i]);
      if (face < 0) return E_INVALIDARG;
      faces.push_back(face);
      turned.push_back(FaceIsTurned(objects[i]) ? 1 : 0);
    }
    *tessellation = new CTessellation(m_model, std::move(faces), std::move(turned));
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
};

// One loaded intersector per body: loading a body's faces costs far more
// than casting one line, so the service keeps them for its life. A loaded
// intersector keeps per-query state: one line at a time per service.
class CBodyIntersectors {
 public:
  IntCurvesFace_ShapeIntersector& For(const CHostModel& model, int32_t body) {
    std::unique_ptr<IntCurvesFace_ShapeIntersector>& slot = m_loaded[body];
    if (!slot) {
      slot = std::make_unique<IntCurvesFace_ShapeIntersector>();
      slot->Load(model.Bodies()[static_cast<size_t>(body)].solid, Precision::Confusion());
    }
    return *slot;
  }
  std::mutex& Lock() { return m_lock; }

 private:
  std::map<int32_t, std::unique_ptr<IntCurvesFace_ShapeIntersector>> m_loaded;
  std::mutex m_lock;
};

// One line as the kernel takes it: unit direction, the parameter range
// searched, and the distance below which two crossings are one.
struct SLineQuery {
  gp_Lin line;
  double length = 1.0;  // of the caller's direction; parameters are divided by it at the end
  double tMin = 0.0, tMax = 0.0;
  double coincident = 0.0;
  double angularTolerance = 0.0;
};

bool MakeLineQuery(const CHostModel& model, const double origin[3], const double direction[3], bool wholeLine,
                   double tolerance, double angularTolerance, SLineQuery* query) {
  query->length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  if (!(query->length > 0.0)) return false;
  const double scale = std::max(model.Diagonal(), 1.0);
  query->coincident = std::max(tolerance, kCoincidentRelative * scale);
  query->line = gp_Lin(gp_Pnt(origin[0], origin[1], origin[2]), gp_Dir(direction[0], direction[1], direction[2]));
  query->tMax = 1e3 * scale + gp_Pnt(origin[0], origin[1], origin[2]).Distance(gp_Pnt(0, 0, 0));
  query->tMin = wholeLine ? -query->tMax : 0.0;
  query->angularTolerance = angularTolerance;
  return true;
}

bool BodyCrossings(const CHostModel& model, int32_t body, const SLineQuery& query, CBodyIntersectors* intersectors,
                   std::vector<SRayCrossing>* out);

// The crossings of one body in line order. One crossing where the line
// meets an edge shared by two faces; a touch (entry and exit at one point)
// is no crossing at all.
bool MergedBodyCrossings(const CHostModel& model, int32_t body, const SLineQuery& query,
                         CBodyIntersectors* intersectors, std::vector<SRayCrossing>* out) {
  if (body < 0 || body >= static_cast<int32_t>(model.Bodies().size())) return false;
  std::vector<SRayCrossing> found;
  if (!BodyCrossings(model, body, query, intersectors, &found)) return false;
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  std::vector<SRayCrossing> merged;
  for (const auto& c : found) {
    if (!merged.empty() && c.t - merged.back().t <= query.coincident) {
      if (merged.back().entry == c.entry) continue;
      merged.pop_back();
      continue;
    }
    merged.push_back(c);
  }
  out->insert(out->end(), merged.begin(), merged.end());
  return true;
}

// A crossing of the region's far bound, which is no face of the model.
SRayCrossing FarCrossing(const SLineQuery& query, double t, bool entry) {
  SRayCrossing c{};
  const gp_Pnt p = query.line.Location().Translated(t * gp_Vec(query.line.Direction()));
  c.point[0] = p.X(), c.point[1] = p.Y(), c.point[2] = p.Z();
  const gp_Dir& d = query.line.Direction();
  const double sign = entry ? -1.0 : 1.0;
  c.normal[0] = sign * d.X(), c.normal[1] = sign * d.Y(), c.normal[2] = sign * d.Z();
  c.t = t;
  c.body = -1;
  c.face = -1;
  c.entry = entry;
  return c;
}


// A crossing of a claimed body's face, seen from the solid side: entering
// the body leaves that side.
SRayCrossing Reversed(SRayCrossing c) {
  c.entry = !c.entry;
  for (double& n : c.normal) n = -n;
  return c;
}

// The crossings of the solid side of an enclosed region: its boundary
// faces, where leaving a body means entering the region (entering it for a
// claimed body), closed, when the region has a far bound, by an entry at
// the start of the searched range and an exit at its end; a far bound
// facing into its box leaves the solid side beyond the range. A half
// line starts in the region when its first boundary crossing enters a body.
bool RegionCrossings(const CHostModel& model, const SEnclosedRegion& region, const SLineQuery& query,
                     CBodyIntersectors* intersectors, std::vector<SRayCrossing>* out) {
  std::vector<SRayCrossing> all, boundary;
  for (int32_t body : region.bodies)
    if (!MergedBodyCrossings(model, body, query, intersectors, &all)) return false;
  for (const auto& c : all)
    if (std::binary_search(region.boundary.begin(), region.boundary.end(), c.face))
      boundary.push_back(IsClaimed(region, c.body) ? Reversed(c) : c);
  std::stable_sort(boundary.begin(), boundary.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  if (region.bound.empty() || region.beyondBound) {
    out->insert(out->end(), boundary.begin(), boundary.end());
    return true;
  }
  const bool startsInRegion = query.tMin >= 0.0 && !boundary.empty() && boundary.front().entry;
  if (!startsInRegion) out->push_back(FarCrossing(query, query.tMin, true));
  out->insert(out->end(), boundary.begin(), boundary.end());
  out->push_back(FarCrossing(query, query.tMax, false));
  return true;
}

// Crossings of the line with one object of this host: a body or a region.
bool ObjectCrossings(const CHostModel& model, IUnknown* object, const SLineQuery& query,
                     CBodyIntersectors* intersectors, std::vector<SRayCrossing>* out) {
  const int32_t body = BodyIndexOf(object);
  if (body >= 0) return MergedBodyCrossings(model, body, query, intersectors, out);
  const SEnclosedRegion* region = EnclosedRegionOf(object);
  return region != nullptr && RegionCrossings(model, *region, query, intersectors, out);
}

class CRayService final : public ComObject<IRayService> {
 public:
  explicit CRayService(std::shared_ptr<CHostModel> model) : m_model(std::move(model)) {}

  HRESULT IntersectLine(const std::vector<IUnknown*>& bodies, int32_t bodyCount, const double origin[3],
                        const double direction[3], int32_t options, int32_t hitKinds, double tolerance,
                        double angularTolerance, int32_t* count, std::vector<double>* hits) override {
    if (!origin || !direction || !count || !hits) return E_POINTER;
    if (bodyCount < 0 || static_cast<size_t>(bodyCount) > bodies.size()) return E_INVALIDARG;
    for (int32_t i = 0; i < bodyCount; ++i)
      if (BodyIndexOf(bodies[i]) < 0 && !EnclosedRegionOf(bodies[i])) return E_INVALIDARG;
    SLineQuery query;
    if (!MakeLineQuery(*m_model, origin, direction, options == 1, tolerance, angularTolerance, &query))
      return E_FAIL;
    // the crossings of each object, tagged with the object's position
    std::vector<std::pair<SRayCrossing, int32_t>> crossings;
    try {
      std::lock_guard<std::mutex> guard(m_intersectors.Lock());
      for (int32_t i = 0; i < bodyCount; ++i) {
        std::vector<SRayCrossing> found;
        if (!ObjectCrossings(*m_model, bodies[i], query, &m_intersectors, &found)) return E_FAIL;
        for (const auto& c : found) crossings.emplace_back(c, i);
      }
    } catch (const Standard_Failure&) {
      return E_FAIL;
    }
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const auto& a, const auto& b) { return a.first.t < b.first.t; });
    hits->clear();
    for (const auto& [c, position] : crossings) {
      int32_t flags = QV_RAY_HIT;
      if (hitKinds == 4) flags |= c.entry ? QV_RAY_ENTRY : QV_RAY_EXIT;
      hits->insert(hits->end(), {c.point[0], c.point[1], c.point[2], c.normal[0], c.normal[1], c.normal[2],
                                 c.t / query.length, static_cast<double>(position), static_cast<double>(flags)});
    }
    *count = static_cast<int32_t>(crossings.size());
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
  CBodyIntersectors m_intersectors;
};

// Crossings of one body, before merging.
bool BodyCrossings(const CHostModel& model, int32_t body, const SLineQuery& query, CBodyIntersectors* intersectors,
                   std::vector<SRayCrossing>* out) {
  const SHostBody& b = model.Bodies()[body];
  IntCurvesFace_ShapeIntersector& intersector = intersectors->For(model, body);
  intersector.Perform(query.line, query.tMin, query.tMax);
  if (!intersector.IsDone()) return false;
  const gp_Dir& d = query.line.Direction();
  for (int i = 1; i <= intersector.NbPnt(); ++i) {
    const TopoDS_Face& face = intersector.Face(i);
    BRepAdaptor_Surface surface(face);
    BRepLProp_SLProps props(surface, intersector.UParameter(i), intersector.VParameter(i), 1, 1e-12);
    if (!props.IsNormalDefined()) continue;  // a pole: the neighbouring face answers
    gp_Dir normal = props.Normal();
    if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
    double cosine = normal.Dot(d);
    if (std::abs(cosine) < std::max(query.angularTolerance, kGrazingCosine)) continue;
    SRayCrossing c{};
    gp_Pnt p = intersector.Pnt(i);
    c.point[0] = p.X(), c.point[1] = p.Y(), c.point[2] = p.Z();
    c.normal[0] = normal.X(), c.normal[1] = normal.Y(), c.normal[2] = normal.Z();
    c.t = intersector.WParameter(i);
    c.body = body;
    c.face = -1;
    for (int32_t f : b.faces)
      if (model.Faces()[f].face.IsSame(face)) c.face = f;
    c.entry = cosine < 0.0;
    out->push_back(c);
  }
  return true;
}

bool IntersectLineWith(const CHostModel& model, const std::vector<int32_t>& bodies, const double origin[3],
                       const double direction[3], bool wholeLine, double tolerance, double angularTolerance,
                       CBodyIntersectors* intersectors, std::vector<SRayCrossing>* crossings) {
  crossings->clear();
  SLineQuery query;
  if (!MakeLineQuery(model, origin, direction, wholeLine, tolerance, angularTolerance, &query)) return false;
  try {
    for (int32_t body : bodies)
      if (!MergedBodyCrossings(model, body, query, intersectors, crossings)) return false;
  } catch (const Standard_Failure&) {
    return false;
  }
  for (auto& c : *crossings) c.t /= query.length;
  std::stable_sort(crossings->begin(), crossings->end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  return true;
}

}  // namespace

bool IntersectLine(const CHostModel& model, const std::vector<int32_t>& bodies, const double origin[3],
                   const double direction[3], bool wholeLine, double tolerance, double angularTolerance,
                   std::vector<SRayCrossing>* crossings) {
  CBodyIntersectors intersectors;
  return IntersectLineWith(model, bodies, origin, direction, wholeLine, tolerance, angularTolerance, &intersectors,
                           crossings);
}

IGeometryService* CreateGeometryService(const std::shared_ptr<CHostModel>& model) {
  return new CGeometryService(model);
}

IRayService* CreateRayService(const std::shared_ptr<CHostModel>& model) { return new CRayService(model); }

}  // namespace qvhost

// --- the open service ---

void qvhost::HostOpenDocument(const std::wstring& path) { qv::ShellOpenDocument(path); }
