// Surface goals whose surfaces are no model faces: each geometry's faces of
// them are walked through the mesh, and every crossed brick keeps the area
// vector and centre of the surface inside it (see sw_goalscan.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/sw_goalscan.h"

CVirtualFaceCells VirtualFaceCells;

namespace {

int set_brick_entry(BRICK* brick, void* user) {
  auto* bricks = static_cast<std::vector<BRICK*>*>(user);
  if (brick->cell >= 0 && static_cast<size_t>(brick->cell) < bricks->size())
    (*bricks)[static_cast<size_t>(brick->cell)] = brick;
  return 1;
}

}  // namespace

namespace {

// The face objects of one SAFEARRAY of IUnknown, one reference each.
std::vector<IModelFace*> face_objects(VARIANT* list) {
  std::vector<IModelFace*> faces;
  ForEachArrayUnknown(list, [&faces](IUnknown* element) {
    IModelFace* face = nullptr;
    if (SUCCEEDED(element->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&face))) && face != nullptr)
      faces.push_back(face);
  });
  return faces;
}

}  // namespace

FaceObjectLists FeatureGeometryFaces(IGeometryDB* db, IUnknown* feature, int32_t g) {
  qv::Variant first, second;
  if (FAILED(db->GetFeatureGeometryFaces(feature, g_pProject, g, first.get(), second.get()))) return {};
  return {face_objects(first.get()), face_objects(second.get())};
}

std::vector<double> ModelFaceTriangles(IGeometryDB* db, IModelFace* face) {
  SFaceTriangles mesh;
  if (FAILED(db->GetFaceTriangles(face, &mesh)) || mesh.count <= 0 ||
      mesh.triangles.size() < 9 * static_cast<size_t>(mesh.count))
    return {};
  return std::vector<double>(mesh.triangles.begin(), mesh.triangles.begin() + 9 * static_cast<ptrdiff_t>(mesh.count));
}

bool CVirtualFaceCells::Add(IGeometryDB* db, IModelFace* face, int32_t kind, const std::vector<int32_t>& goals) {
  return AddTriangles(ModelFaceTriangles(db, face), kind, goals);
}

bool CVirtualFaceCells::AddTriangles(const std::vector<double>& triangles, int32_t kind,
                                     const std::vector<int32_t>& goals) {
  SVirtualFace face;
  face.goals = goals;
  face.kind = kind;
  if (collect_virtual_face_bricks(triangles, &face.bricks) == 0) return false;
  // The walk numbered the leaves: the lists hold those numbers, which last
  // until the mesh changes (and the faces with it).
  const int32_t cells = renumber_bricks();
  if (m_bricks.size() != static_cast<size_t>(cells)) {
    m_bricks.assign(static_cast<size_t>(cells), nullptr);
    scan_mesh(set_brick_entry, &m_bricks, SCAN_LEAVES);
  }
  const int32_t bricks = static_cast<int32_t>(face.bricks.size()) - 1;
  RecordArray<GoalDefinition>& definitions = GoalLists[1];
  for (int32_t goal : goals)
    if (goal >= 0 && goal < definitions.count) definitions[goal].count += bricks;
  m_faces.push_back(std::move(face));
  return true;
}

void CVirtualFaceCells::Clear() {
  m_faces.clear();
  m_bricks.clear();
}

BRICK* CVirtualFaceCells::Brick(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_bricks.size()) return nullptr;
  return m_bricks[static_cast<size_t>(index)];
}
