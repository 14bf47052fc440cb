// Reading models into the stand-in host and meshing them with OpenCASCADE.
#include "host/cad/host_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <GProp_GProps.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include "common/runtime/c_threads.h"
#include "host/cad/planar_face_projection.h"
#include "host/cad/step_bodies.h"
#include "platform/win/regular_file.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// OpenCASCADE prints warnings of the readers to the terminal by default; the
// host reports its own messages instead.
void SilenceKernelMessages() {
  static bool done = false;
  if (done) return;
  done = true;
  const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
  messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
}

// A BREP file names its format on one of its first lines; the kernel's
// reader prints its own complaints to the terminal for anything else, so
// other files are refused before it sees them.
bool LooksLikeBrep(const std::string& path) {
  if (!qv::check_regular_file(path).ok()) return false;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < 3 && std::getline(in, line); ++i)
    if (line.rfind("CASCADE Topology V", 0) == 0) return true;
  return false;
}

bool ReadBrep(const std::string& path, NamedShapes* shapes, std::string* error) {
  if (!LooksLikeBrep(path)) {
    *error = "model \"" + path + "\": not a readable BREP file";
    return false;
  }
  TopoDS_Shape shape;
  BRep_Builder builder;
  if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull()) {
    *error = "model \"" + path + "\": not a readable BREP file";
    return false;
  }
  shapes->emplace_back(L"", shape);
  return true;
}

// Every solid of a shape; closed shells outside solids become solids.
// Returns false for a shell that is not closed.
bool SolidsOf(const TopoDS_Shape& shape, std::vector<TopoDS_Shape>* solids) {
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) solids->push_back(e.Current());
  for (TopExp_Explorer e(shape, TopAbs_SHELL, TopAbs_SOLID); e.More(); e.Next()) {
    TopoDS_Shell shell = TopoDS::Shell(e.Current());
    if (!BRep_Tool::IsClosed(shell)) return false;
    BRepBuilderAPI_MakeSolid maker(shell);
    if (!maker.IsDone()) return false;
    solids->push_back(maker.Solid());
  }
  for (TopExp_Explorer e(shape, TopAbs_FACE, TopAbs_SHELL); e.More(); e.Next()) return false;
  return true;
}

// A box that holds the face: the kernel's box of its geometry (not of its
// triangles, which may cut inside a curved face) with the face's tolerance,
// and a little more room, so that no point of the face lies outside it.
std::array<double, 6> FaceBox(const TopoDS_Face& face) {
  std::array<double, 6> out{1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  Bnd_Box box;
  BRepBndLib::Add(face, box, false);
  if (box.IsVoid() || box.IsOpen()) return out;
  box.Get(out[0], out[1], out[2], out[3], out[4], out[5]);
  double largest = 0.0;
  for (double v : out) largest = std::max(largest, std::fabs(v));
  const double room = 1e-7 + 1e-9 * largest;
  for (int i = 0; i < 3; ++i) out[i] -= room, out[i + 3] += room;
  return out;
}

// The distance from a point to a face's box: no point of the face is
// nearer. Zero where the face has no box.
double BoxDistance(const std::array<double, 6>& box, const double point[3]) {
  if (box[0] > box[3]) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double gap = std::max({box[i] - point[i], point[i] - box[i + 3], 0.0});
    sum += gap * gap;
  }
  return std::sqrt(sum);
}

// Positions 0 .. count-1 with a box (`box_of` gives none for a position to
// leave out), with their box distances, nearest first and in position order
// among equals: the order of the nearest-face searches, which end at the
// first box farther than their best answer.
template <class BoxOfPosition>
std::vector<std::pair<double, size_t>> BoxesNearestFirst(const double point[3], size_t count, BoxOfPosition box_of) {
  std::vector<std::pair<double, size_t>> candidates;
  candidates.reserve(count);
  for (size_t k = 0; k < count; ++k)
    if (const std::array<double, 6>* box = box_of(k)) candidates.emplace_back(BoxDistance(*box, point), k);
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

std::array<double, 6> BoxOf(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::AddOptimal(shape, box, false, false);
  std::array<double, 6> out{};
  if (box.IsVoid()) return out;
  box.Get(out[0], out[1], out[2], out[3], out[4], out[5]);
  return out;
}

}  // namespace

std::shared_ptr<CHostModel> CHostModel::Load(const std::string& path, std::string* error) {
  SilenceKernelMessages();
  // The CAD readers open the file by name: they are given only a regular
  // file that opens, never a FIFO that would hang them. Every way of not
  // opening gets the same message.
  if (!qv::check_regular_file(path).ok()) {
    *error = "model \"" + path + "\": cannot be opened";
    return nullptr;
  }
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  NamedShapes shapes;
  try {
    bool ok;
    if (ext == ".step" || ext == ".stp")
      ok = ReadStepBodies(path, &shapes, error);
    else if (ext == ".brep" || ext == ".brp")
      ok = ReadBrep(path, &shapes, error);
    else {
      *error = "model \"" + path + "\": unknown model format \"" + ext + "\" (STEP or BREP expected)";
      return nullptr;
    }
    if (!ok) return nullptr;
    return FromShapes(shapes, path, error);
  } catch (const Standard_Failure& failure) {
    *error = "model \"" + path + "\": " + failure.GetMessageString();
    return nullptr;
  }
}

std::shared_ptr<CHostModel> CHostModel::FromShapes(const NamedShapes& shapes, const std::string& label,
                                                   std::string* error) {
  auto model = std::shared_ptr<CHostModel>(new CHostModel);
  model->m_path = label;
  try {
    for (const auto& [name, shape] : shapes)
      if (!model->AddBody(name, shape, error)) return nullptr;
  } catch (const Standard_Failure& failure) {
    *error = "model \"" + label + "\": " + failure.GetMessageString();
    return nullptr;
  }
  if (model->m_bodies.empty()) {
    *error = "model \"" + label + "\": holds no solid body";
    return nullptr;
  }
  model->Finish();
  return model;
}

bool CHostModel::AddBody(const std::wstring& name, const TopoDS_Shape& shape, std::string* error) {
  std::vector<TopoDS_Shape> solids;
  std::wstring baseName = name.empty() ? L"Body" : name;
  if (!SolidsOf(shape, &solids)) {
    *error = "model \"" + m_path + "\": body \"" + qv::to_utf8(baseName) +
             "\" is not closed (it has faces that bound no volume)";
    return false;
  }
  for (size_t k = 0; k < solids.size(); ++k) {
    SHostBody body;
    body.name = baseName;
    if (name.empty())
      body.name = L"Body" + std::to_wstring(m_bodies.size() + 1);
    else if (solids.size() > 1)
      body.name += L"-" + std::to_wstring(k + 1);
    body.solid = solids[k];
    for (TopExp_Explorer e(solids[k], TopAbs_SHELL); e.More(); e.Next()) {
      if (!BRep_Tool::IsClosed(e.Current())) {
        *error = "model \"" + m_path + "\": body \"" + qv::to_utf8(body.name) + "\" is not closed";
        return false;
      }
    }
    GProp_GProps volume, area;
    BRepGProp::VolumeProperties(solids[k], volume);
    BRepGProp::SurfaceProperties(solids[k], area);
    body.volume = volume.Mass();
    body.area = area.Mass();
    if (!(body.volume > 0.0)) {
      *error = "model \"" + m_path + "\": body \"" + qv::to_utf8(body.name) + "\" encloses no volume";
      return false;
    }
    body.box = BoxOf(solids[k]);
    int32_t bodyIndex = static_cast<int32_t>(m_bodies.size());
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(solids[k], TopAbs_FACE, faces);
    for (TopExp_Explorer e(solids[k], TopAbs_FACE); e.More(); e.Next()) {
      const TopoDS_Face& face = TopoDS::Face(e.Current());
      bool seen = false;
      for (int32_t f : body.faces) seen = seen || m_faces[f].face.IsSame(face);
      if (seen) continue;
      SHostFace hf;
      hf.face = face;
      hf.id = static_cast<int32_t>(m_faces.size()) + 1;
      hf.body = bodyIndex;
      hf.box = FaceBox(face);
      body.faces.push_back(static_cast<int32_t>(m_faces.size()));
      m_faces.push_back(hf);
    }
    m_bodies.push_back(std::move(body));
  }
  return true;
}

void CHostModel::Finish() {
  for (int i = 0; i < 3; ++i) {
    m_box[i] = std::numeric_limits<double>::max();
    m_box[i + 3] = std::numeric_limits<double>::lowest();
  }
  for (const auto& b : m_bodies)
    for (int i = 0; i < 3; ++i) {
      m_box[i] = std::min(m_box[i], b.box[i]);
      m_box[i + 3] = std::max(m_box[i + 3], b.box[i + 3]);
    }
}

std::shared_ptr<std::vector<int32_t>> CHostModel::FaceTagsOf(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(m_bodies.size())) return nullptr;
  const std::lock_guard<std::mutex> hold(m_faceTagsMutex);
  if (m_faceTags.size() < m_bodies.size()) m_faceTags.resize(m_bodies.size());
  auto& tags = m_faceTags[static_cast<size_t>(index)];
  if (!tags) tags = std::make_shared<std::vector<int32_t>>();
  return tags;
}

double CHostModel::Diagonal() const {
  double dx = m_box[3] - m_box[0], dy = m_box[4] - m_box[1], dz = m_box[5] - m_box[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool CHostModel::Tessellate(double tolerance, std::string* error) {
  if (tolerance == m_tolerance && tolerance > 0.0) return true;
  if (!(tolerance > 0.0)) {
    *error = "model \"" + m_path + "\": tessellation tolerance must be positive";
    return false;
  }
  // The distance search's kept boxes follow the faces' triangles: they are
  // made again from the new ones.
  {
    const std::lock_guard<std::mutex> lock(m_queryMutex);
    m_queries.clear();
    m_runQueries.clear();
  }
  try {
    for (auto& body : m_bodies) {
      BRepTools::Clean(body.solid);
      BRepMesh_IncrementalMesh mesher(body.solid, tolerance, false, 0.35, false);
      if (!mesher.IsDone()) {
        *error = "model \"" + m_path + "\": body \"" + qv::to_utf8(body.name) + "\" could not be tessellated";
        return false;
      }
    }
  } catch (const Standard_Failure& failure) {
    *error = "model \"" + m_path + "\": tessellation failed: " + failure.GetMessageString();
    return false;
  }
  for (const auto& f : m_faces) {
    TopLoc_Location location;
    Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(f.face, location);
    if (triangulation.IsNull() || triangulation->NbTriangles() == 0) {
      *error = "model \"" + m_path + "\": face " + std::to_string(f.id) + " of body \"" +
               qv::to_utf8(m_bodies[f.body].name) + "\" got no triangles";
      return false;
    }
  }
  m_tolerance = tolerance;
  return true;
}

std::vector<int32_t> CHostModel::AddBoundFaces(const std::array<double, 6>& box, bool inward) {
  std::vector<int32_t> added;
  try {
    TopoDS_Shape solid = BRepPrimAPI_MakeBox(gp_Pnt(box[0], box[1], box[2]), gp_Pnt(box[3], box[4], box[5])).Shape();
    // a plane rectangle meshes into two triangles whatever the tolerance
    BRepMesh_IncrementalMesh mesher(solid, std::max(m_tolerance, 1e-9), false, 0.5, false);
    if (!mesher.IsDone()) return added;
    for (TopExp_Explorer e(solid, TopAbs_FACE); e.More(); e.Next()) {
      added.push_back(FaceCount());
      const TopoDS_Shape face = inward ? e.Current().Reversed() : e.Current();
      m_boundFaces.push_back({TopoDS::Face(face), 0, -1, FaceBox(TopoDS::Face(face))});
    }
  } catch (const Standard_Failure&) {
    added.clear();
  }
  return added;
}

const SHostFace& CHostModel::FaceAt(int32_t index) const {
  const size_t i = static_cast<size_t>(index);
  return i < m_faces.size() ? m_faces[i] : m_boundFaces.at(i - m_faces.size());
}

SFaceMesh CHostModel::FaceMesh(int32_t index) const {
  SFaceMesh mesh;
  if (index < 0 || index >= FaceCount()) return mesh;
  const TopoDS_Face& face = FaceAt(index).face;
  TopLoc_Location location;
  Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
  if (triangulation.IsNull()) return mesh;
  const gp_Trsf transform = location.Transformation();
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
  const int n = triangulation->NbTriangles();
  mesh.count = n;
  mesh.triangles.reserve(9 * n);
  for (int i = 1; i <= n; ++i) {
    int a, b, c;
    triangulation->Triangle(i).Get(a, b, c);
    if (reversed) std::swap(b, c);
    gp_Pnt p[3] = {triangulation->Node(a).Transformed(transform), triangulation->Node(b).Transformed(transform),
                   triangulation->Node(c).Transformed(transform)};
    for (const gp_Pnt& q : p) {
      mesh.triangles.push_back(static_cast<float>(q.X()));
      mesh.triangles.push_back(static_cast<float>(q.Y()));
      mesh.triangles.push_back(static_cast<float>(q.Z()));
    }
    gp_Vec e1(p[0], p[1]), e2(p[0], p[2]);
    gp_Vec normal = e1.Crossed(e2);
    gp_Vec tangent = e1;
    if (normal.Magnitude() > 0.0) normal.Normalize();
    if (tangent.Magnitude() > 0.0) tangent.Normalize();
    gp_Vec bitangent = normal.Crossed(tangent);
    for (const gp_Vec* v : {&normal, &tangent, &bitangent}) {
      std::vector<float>& out = v == &normal ? mesh.normals : v == &tangent ? mesh.tangents : mesh.bitangents;
      out.push_back(static_cast<float>(v->X()));
      out.push_back(static_cast<float>(v->Y()));
      out.push_back(static_cast<float>(v->Z()));
    }
  }
  return mesh;
}

int32_t CHostModel::FaceTriangleCount(int32_t index) const {
  if (index < 0 || index >= FaceCount()) return 0;
  TopLoc_Location location;
  const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(FaceAt(index).face, location);
  return triangulation.IsNull() ? 0 : triangulation->NbTriangles();
}

int32_t CHostModel::FaceIndexOfId(int32_t id) const {
  if (id < 1 || id > static_cast<int32_t>(m_faces.size())) return -1;
  return id - 1;
}

int32_t CHostModel::BodyIndexOfName(const std::wstring& name) const {
  for (size_t i = 0; i < m_bodies.size(); ++i)
    if (m_bodies[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t CHostModel::NearestFace(const double point[3], int32_t body, double* distance) const {
  // The first face of least distance. The faces are searched nearest box
  // first, and the search ends at the first box farther than the best
  // face: no face beyond can be nearer, and the distance search is the
  // costly part.
  const auto candidates = BoxesNearestFirst(point, m_faces.size(), [&](size_t i) {
    return body < 0 || m_faces[i].body == body ? &m_faces[i].box : nullptr;
  });
  int32_t best = -1;
  double bestDistance = std::numeric_limits<double>::max();
  try {
    TopoDS_Shape vertex = BRepBuilderAPI_MakeVertex(gp_Pnt(point[0], point[1], point[2])).Shape();
    for (const auto& [boxDistance, i] : candidates) {
      if (boxDistance > bestDistance) break;
      BRepExtrema_DistShapeShape extrema(vertex, m_faces[i].face);
      if (!extrema.IsDone()) continue;
      const double value = extrema.Value();
      if (value < bestDistance || (value == bestDistance && static_cast<int32_t>(i) < best)) {
        bestDistance = value;
        best = static_cast<int32_t>(i);
      }
    }
  } catch (const Standard_Failure&) {
    return -1;
  }
  if (distance) *distance = bestDistance;
  return best;
}

// What the nearest-point search of one face keeps between points: the
// distance search with the face loaded (its sub-shapes and their boxes),
// the quick answer of a flat face with straight edges, the face's
// parameter box, its surface and its normal evaluator. The kernel computes
// each answer from these as it would afresh.
struct SFaceQuery {
  explicit SFaceQuery(const TopoDS_Face& f) : face(f), props(f) {
    BRepTools::UVBounds(face, uMin, uMax, vMin, vMax);
    surface = BRep_Tool::Surface(face);
    extrema.LoadS2(face);
    planar.Load(face);
  }
  TopoDS_Face face;
  BRepExtrema_DistShapeShape extrema;
  CPlanarFaceProjection planar;
  BRepGProp_Face props;
  Handle(Geom_Surface) surface;
  double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
};

namespace {

// The unit normal of a face at its point `p`, out of the face's body (the
// face keeps the orientation it has in its body). Where the surface has no
// normal (a pole) it is taken a little towards the middle of the face's
// parameter box. False when there is none.
bool OutwardNormalAt(const SFaceQuery& q, const gp_Pnt& p, double normal[3]) {
  GeomAPI_ProjectPointOnSurf projection(p, q.surface, q.uMin, q.uMax, q.vMin, q.vMax);
  if (projection.NbPoints() < 1) return false;
  double u = 0.0, v = 0.0;
  projection.LowerDistanceParameters(u, v);
  gp_Pnt onFace;
  gp_Vec n;
  q.props.Normal(u, v, onFace, n);
  if (n.Magnitude() < 1e-300) {
    constexpr double kInside = 1e-7;
    q.props.Normal(u + kInside * (0.5 * (q.uMin + q.uMax) - u), v + kInside * (0.5 * (q.vMin + q.vMax) - v), onFace,
                   n);
  }
  const double length = n.Magnitude();
  if (!(length > 1e-300)) return false;
  normal[0] = n.X() / length, normal[1] = n.Y() / length, normal[2] = n.Z() / length;
  return true;
}

}  // namespace

CHostModel::CHostModel() = default;
CHostModel::~CHostModel() = default;

namespace {

// A face with geometry and triangles of its own, the same numbers as the
// model's: searches on several threads then share no kernel object,
// whose reference counts they would otherwise all update.
TopoDS_Face OwnCopy(const TopoDS_Face& face) {
  BRepBuilderAPI_Copy copy(face, true, true);
  return TopoDS::Face(copy.Shape());
}

}  // namespace

SFaceQuery& CHostModel::QueryOf(SQuerySet* queries, int32_t index) const {
  if (queries->size() < static_cast<size_t>(FaceCount())) queries->resize(static_cast<size_t>(FaceCount()));
  std::unique_ptr<SFaceQuery>& q = (*queries)[static_cast<size_t>(index)];
  if (q == nullptr) {
    const TopoDS_Face& face = FaceAt(index).face;
    q = std::make_unique<SFaceQuery>(queries == &m_queries ? face : OwnCopy(face));
  }
  return *q;
}

bool CHostModel::NearestPointAndNormal(const double point[3], const std::vector<int32_t>& faces, double out[6]) const {
  const std::lock_guard<std::mutex> lock(m_queryMutex);
  return NearestWith(&m_queries, point, faces, out);
}

bool CHostModel::NearestPointsAndNormals(const double* points, size_t count, const std::vector<int32_t>& faces,
                                         double* out) const {
  // A run of neighbouring points mostly asks the same few faces, whose
  // kept searches it makes once; runs of fewer points would make them
  // more often than they save.
  constexpr size_t kPointsPerRunMin = 64;
  const std::lock_guard<std::mutex> lock(m_queryMutex);
  const size_t runs = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(solver_threads()), count / kPointsPerRunMin));
  if (m_runQueries.size() < runs - 1) m_runQueries.resize(runs - 1);
  std::vector<uint8_t> answered(runs, 0);
  parallel_groups(static_cast<int64_t>(runs), [&](int64_t run) {
    const size_t r = static_cast<size_t>(run);
    SQuerySet* queries = r == 0 ? &m_queries : &m_runQueries[r - 1];
    bool all = true;
    try {
      for (size_t k = count * r / runs; all && k < count * (r + 1) / runs; ++k)
        all = NearestWith(queries, points + 3 * k, faces, out + 6 * k);
    } catch (...) {
      all = false;
    }
    answered[r] = all ? 1 : 0;
  });
  return std::all_of(answered.begin(), answered.end(), [](uint8_t a) { return a != 0; });
}

bool CHostModel::NearestWith(SQuerySet* queries, const double point[3], const std::vector<int32_t>& faces,
                             double out[6]) const {
  // The answer is the listed face with the least distance that gives a
  // normal, the first listed of equals. The faces are searched nearest box
  // first, and the search ends at the first box farther than the best
  // point: no face beyond can give a nearer one, and the distance search
  // is the costly part.
  const auto candidates = BoxesNearestFirst(point, faces.size(), [&](size_t k) {
    return faces[k] >= 0 && faces[k] < FaceCount() ? &FaceAt(faces[k]).box : nullptr;
  });
  double bestDistance = std::numeric_limits<double>::max();
  size_t bestPosition = faces.size();
  try {
    const gp_Pnt at(point[0], point[1], point[2]);
    TopoDS_Shape vertex;
    for (const auto& [boxDistance, position] : candidates) {
      if (boxDistance > bestDistance) break;
      SFaceQuery& q = QueryOf(queries, faces[position]);
      // A flat face's foot clearly inside it is the search's answer; the
      // search answers every other point.
      double distance = 0.0;
      gp_Pnt p;
      if (!q.planar.Nearest(at, &distance, &p)) {
        if (vertex.IsNull()) vertex = BRepBuilderAPI_MakeVertex(at).Shape();
        q.extrema.LoadS1(vertex);
        if (!q.extrema.Perform() || q.extrema.NbSolution() < 1) continue;
        distance = q.extrema.Value();
        p = q.extrema.PointOnShape2(1);
      }
      if (distance > bestDistance || (distance == bestDistance && position > bestPosition)) continue;
      double normal[3];
      if (!OutwardNormalAt(q, p, normal)) continue;
      bestDistance = distance;
      bestPosition = position;
      out[0] = p.X(), out[1] = p.Y(), out[2] = p.Z();
      std::copy(normal, normal + 3, out + 3);
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  return bestPosition < faces.size();
}

// The triangles of a turned face: corners 1 and 2 swap, the normal turns
// round, the tangent follows the new first edge.
void TurnFaceMesh(SFaceMesh* mesh) {
  for (int32_t t = 0; t < mesh->count; ++t) {
    float* p = &mesh->triangles[static_cast<size_t>(9 * t)];
    std::swap_ranges(p + 3, p + 6, p + 6);
    float* n = &mesh->normals[static_cast<size_t>(3 * t)];
    float* a = &mesh->tangents[static_cast<size_t>(3 * t)];
    float* b = &mesh->bitangents[static_cast<size_t>(3 * t)];
    const float e[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    for (int i = 0; i < 3; ++i) {
      n[i] = -n[i];
      if (length > 0.0f) a[i] = e[i] / length;
    }
    b[0] = n[1] * a[2] - n[2] * a[1];
    b[1] = n[2] * a[0] - n[0] * a[2];
    b[2] = n[0] * a[1] - n[1] * a[0];
  }
}

}  // namespace qvhost
