// The model of the stand-in CAD host: the solid bodies of a STEP or BREP
// file, their faces, and one tessellation of the whole model shared by
// every reader (bodies and faces keep the triangles of the last meshing, so
// that neighbouring faces share the nodes of their common edges and the
// triangles of a body close).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

namespace qvhost {

struct SHostFace {
  TopoDS_Face face;  // oriented as it bounds its body
  int32_t id = 0;    // 1-based, unique in the model
  int32_t body = 0;  // index into the model's bodies
  // min x, y, z, max x, y, z of a box that holds the face with room to
  // spare (min above max when the kernel gave none)
  std::array<double, 6> box{1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
};

struct SFaceQuery;

struct SHostBody {
  std::wstring name;
  TopoDS_Shape solid;
  std::vector<int32_t> faces;  // indexes into the model's faces
  std::array<double, 6> box{};  // min x, y, z, max x, y, z
  double volume = 0.0;
  double area = 0.0;
};

// Triangles of one face in 32-bit floats, oriented so that the right-hand
// normal points out of the body.
struct SFaceMesh {
  std::vector<float> triangles;  // 9 per triangle
  std::vector<float> normals;    // 3 per triangle
  std::vector<float> tangents;   // 3 per triangle: along the first edge
  std::vector<float> bitangents; // 3 per triangle: normal x tangent
  int32_t count = 0;
};

// Turns a face's triangles round, as a turned face object shows them:
// corners 1 and 2 swap, the normal turns, the tangent follows the new first
// edge.
void TurnFaceMesh(SFaceMesh* mesh);

class CHostModel {
 public:
  CHostModel();
  ~CHostModel();
  CHostModel(const CHostModel&) = delete;
  CHostModel& operator=(const CHostModel&) = delete;

  // Reads a ".step"/".stp" or ".brep" file (lengths in metres). Returns null
  // with a message naming the file when it cannot be read, holds no solid,
  // or holds a body that is not closed.
  static std::shared_ptr<CHostModel> Load(const std::string& path, std::string* error);
  // Builds a model from named shapes (each a solid or a closed shell).
  static std::shared_ptr<CHostModel> FromShapes(const std::vector<std::pair<std::wstring, TopoDS_Shape>>& shapes,
                                                const std::string& label, std::string* error);

  const std::string& Path() const { return m_path; }
  const std::vector<SHostBody>& Bodies() const { return m_bodies; }
  const std::vector<SHostFace>& Faces() const { return m_faces; }
  // min x, y, z, max x, y, z of every body
  const std::array<double, 6>& Box() const { return m_box; }
  double Diagonal() const;

  // Meshes the model with a chord tolerance (model units). Repeated calls
  // with the same tolerance keep the mesh. Returns false with a message when
  // a face gets no triangles.
  bool Tessellate(double tolerance, std::string* error);
  double Tolerance() const { return m_tolerance; }
  // Triangles of face `index` from the current mesh (empty before meshing).
  SFaceMesh FaceMesh(int32_t index) const;
  // FaceMesh(index).count, read from the mesh without making the triangles.
  int32_t FaceTriangleCount(int32_t index) const;
  // Faces that close a geometry's solid side far off: the six faces of
  // `box` (min x, y, z, max x, y, z), meshed and oriented out of it, or
  // into it when `inward` (the solid side then lies outside the box). They
  // belong to no body (body -1, id 0); their indexes follow the model's
  // faces. Returns their indexes, empty when the kernel fails.
  std::vector<int32_t> AddBoundFaces(const std::array<double, 6>& box, bool inward = false);
  // A model face or, past the model's faces, a bound face.
  const SHostFace& FaceAt(int32_t index) const;
  // The model's faces and the bound faces.
  int32_t FaceCount() const { return static_cast<int32_t>(m_faces.size() + m_boundFaces.size()); }
  // Index of the face with this id, or -1.
  int32_t FaceIndexOfId(int32_t id) const;
  // Index of the body with this name, or -1.
  int32_t BodyIndexOfName(const std::wstring& name) const;
  // Index of the face nearest to a point and its distance; -1 for none.
  // `body` >= 0 looks at the faces of that body only.
  int32_t NearestFace(const double point[3], int32_t body, double* distance) const;
  // The point of the listed faces (indexes) nearest to `point`, then the
  // unit normal of that face there, pointing out of its body: six doubles.
  // False when no listed face gives both.
  bool NearestPointAndNormal(const double point[3], const std::vector<int32_t>& faces, double out[6]) const;
  // NearestPointAndNormal of each of `count` points (three doubles each)
  // into six doubles each, the points shared out on the runtime's threads
  // in runs, each run with searches of its own: every answer is the one
  // asked alone. False when some point has no answer.
  bool NearestPointsAndNormals(const double* points, size_t count, const std::vector<int32_t>& faces,
                               double* out) const;
  // The display tags of the faces of body `index` as the modeler numbers
  // them, shared by every modeler body made of it (null for an index
  // outside the model).
  std::shared_ptr<std::vector<int32_t>> FaceTagsOf(int32_t index) const;

 private:
  bool AddBody(const std::wstring& name, const TopoDS_Shape& shape, std::string* error);
  void Finish();

  std::string m_path;
  std::vector<SHostBody> m_bodies;
  std::vector<SHostFace> m_faces;
  std::vector<SHostFace> m_boundFaces;
  std::array<double, 6> m_box{};
  double m_tolerance = 0.0;
  // The nearest-point search's kept state per face, made at a face's first
  // search and dropped when the model is meshed again: one set for single
  // points and a batch's first run, one more for each further run.
  using SQuerySet = std::vector<std::unique_ptr<SFaceQuery>>;
  SFaceQuery& QueryOf(SQuerySet* queries, int32_t index) const;
  bool NearestWith(SQuerySet* queries, const double point[3], const std::vector<int32_t>& faces,
                   double out[6]) const;
  mutable SQuerySet m_queries;
  mutable std::vector<SQuerySet> m_runQueries;
  mutable std::mutex m_queryMutex;
  mutable std::vector<std::shared_ptr<std::vector<int32_t>>> m_faceTags;
  mutable std::mutex m_faceTagsMutex;
};

}  // namespace qvhost
