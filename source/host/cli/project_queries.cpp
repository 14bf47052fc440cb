// The project queries of the results verbs, in the host module (see
// project_queries.h).
#include "host/cli/project_queries.h"

#include <filesystem>

#include "host/addin/project_file.h"
#include "host/addin/qv_project.h"
#include "host/cad/host_model.h"
#include "platform/win/wtext.h"

namespace {

// The model's bodies that no solid geometry claims, joined by ", ": the
// solid that the domain's geometry stands for when the bodies carry no
// conduction (the walls around an internal problem's fluid, the bodies in
// an external one). The user knows that solid by its bodies' names.
std::string UnclaimedBodyNames(const qvhost::CQVProject& project) {
  std::vector<bool> claimed(project.Model()->Bodies().size(), false);
  for (const auto& geometry : project.Geometries())
    if (geometry.kind == GeometryKind::Solid)
      for (int32_t body : geometry.bodies)
        if (body >= 0 && size_t(body) < claimed.size()) claimed[size_t(body)] = true;
  std::string names;
  for (size_t b = 0; b < claimed.size(); ++b) {
    if (claimed[b]) continue;
    if (!names.empty()) names += ", ";
    names += qv::to_utf8(project.Model()->Bodies()[b].name);
  }
  return names;
}

// The geometries' names of the project (its model's bodies).
std::vector<std::string> ProjectGeometryNames(const qvhost::CQVProject& project) {
  std::vector<std::string> names;
  for (const auto& geometry : project.Geometries()) {
    const bool remainder = geometry.kind != GeometryKind::Fluid && geometry.bodies.empty();
    const std::string bodies = remainder ? UnclaimedBodyNames(project) : std::string();
    names.push_back(bodies.empty() ? qv::to_utf8(geometry.name) : bodies);
  }
  return names;
}

}  // namespace

tevlor::EFaceSeeds tevlor::ModelFaceTriangles(const std::string& folder, const std::array<double, 3>& at,
                                 std::vector<float>* triangles, std::string* error) {
  qvhost::CQVProject* project = qvhost::CQVProject::Open(folder, nullptr, error);
  if (project == nullptr) return tevlor::EFaceSeeds::kNoProject;
  int32_t face = -1;
  const bool found = project->FaceThrough(at, &face, error);
  if (found) *triangles = project->Model()->FaceMesh(face).triangles;
  project->Release();
  return found ? tevlor::EFaceSeeds::kDone : tevlor::EFaceSeeds::kNoFace;
}

bool tevlor::ReadProjectBeside(const std::string& path, SProjectBeside* out) {
  const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  std::string message;
  const auto project =
      qvhost::ComPtr<qvhost::CQVProject>::attach(qvhost::CQVProject::Open(folder.string(), nullptr, &message));
  if (!project) return false;
  out->geometryNames = ProjectGeometryNames(*project.get());
  out->maxIterations = project->File().calculation.maxIterations;
  out->maxTravels = project->File().calculation.maxTravels;
  return true;
}
