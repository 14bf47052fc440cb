// The project of a results file's folder (see project_binding.h).
#include "host/cli/project_binding.h"

#include <filesystem>

#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/addin/host_model_interface.h"
#include "host/addin/project_file.h"
#include "host/addin/qv_project.h"
#include "platform/win/wtext.h"

// Links a project folder to the result verbs through plain IUnknown pointers. The caller opens the
// project first and passes that same pointer to the two face functions, which share one search for
// the nearest face and fill the caller's vectors with objects that each hold a reference. On
// failure they release what they collected and return false with a message. The preview function
// stands apart: it opens the folder itself, copies out what it needs and releases the project
// before returning.
IUnknown* OpenFolderProject(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(folder) / qvhost::kProjectFileName, error)) return nullptr;
  std::string message;
  qvhost::CQVProject* project = qvhost::CQVProject::Open(folder, nullptr, &message);
  return project != nullptr ? static_cast<IQVProject*>(project) : nullptr;
}

namespace {

// The largest distance of a face from its point, relative to the model's
// diagonal, as the project file allows it.
constexpr double kFacePointRelative = 1e-4;

// Clearing the vector after the releases leaves no dangling pointers for the caller to release
// again.
void release_all(std::vector<IUnknown*>* objects) {
  for (IUnknown* o : *objects) o->Release();
  objects->clear();
}

// The face object of the model face nearest each point, made by `make`;
// false, with none kept, when a point lies on no face.
template <class Make>
bool faces_at(const std::shared_ptr<qvhost::CHostModel>& model, const std::vector<std::array<double, 3>>& points,
              Make make, std::vector<IUnknown*>* faceObjects, std::string* error) {
  for (const std::array<double, 3>& at : points) {
    double distance = 0.0;
    const int32_t index = model ? model->NearestFace(at.data(), -1, &distance) : -1;
    // The limit scales with the model: a diagonal of 2 accepts a face up to 0.0002 away. Without a
    // model the index stays -1, so the test stops before Diagonal() is reached.
    IUnknown* face = index >= 0 && distance <= kFacePointRelative * model->Diagonal()
                         ? static_cast<IUnknown*>(make(model, index))
                         : nullptr;
    if (face == nullptr) {
      *error = "no face of the model at " + std::to_string(at[0]) + "," + std::to_string(at[1]) + "," +
               std::to_string(at[2]);
      // This empties the whole vector, including objects from earlier points, so callers should
      // pass it in empty.
      release_all(faceObjects);
      return false;
    }
    faceObjects->push_back(face);
  }
  return true;
}

}  // namespace

bool FolderProjectSelection(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                            const std::vector<std::string>& bodies, std::vector<IUnknown*>* faceObjects,
                            std::vector<IUnknown*>* bodyObjects, std::string* error) {
  // These unchecked casts reverse the ones in OpenFolderProject, so the pointer must come from
  // there.
  auto* qv = static_cast<qvhost::CQVProject*>(static_cast<IQVProject*>(project));
  const std::shared_ptr<qvhost::CHostModel>& model = qv->Model();
  if (!model) {
    *error = "the project has no model";
    return false;
  }
  auto modelFace = [](const std::shared_ptr<qvhost::CHostModel>& m, int32_t i) { return qvhost::CreateModelFace(m, i); };
  if (!faces_at(model, points, modelFace, faceObjects, error)) return false;
  for (const std::string& name : bodies) {
    const int32_t index = model->BodyIndexOfName(qv::from_utf8(name));
    IUnknown* body = index >= 0 ? static_cast<IUnknown*>(qvhost::CreateHostBody(model, index)) : nullptr;
    if (body == nullptr) {
      *error = "the model has no body \"" + name + "\"";
      // By now all the faces have been made, so a missing body has to undo both lists.
      release_all(faceObjects);
      release_all(bodyObjects);
      return false;
    }
    bodyObjects->push_back(body);
  }
  return true;
}

// A project without a model fails at the first point with the "no face" message; an empty list of
// points succeeds.
bool FolderProjectUnresolvedFaces(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                                  std::vector<IUnknown*>* faceObjects, std::string* error) {
  auto* qv = static_cast<qvhost::CQVProject*>(static_cast<IQVProject*>(project));
  return faces_at(qv->Model(), points, qvhost::CreateUnresolvedFace, faceObjects, error);
}

bool FolderPreviewView(const std::string& folder, int axis, double position, SFolderPreview* out,
                       std::string* error) {
  std::error_code missing;
  // The error_code overload makes a failed lookup count as a missing file instead of throwing.
  if (!std::filesystem::exists(std::filesystem::path(folder) / qvhost::kProjectFileName, missing)) {
    *error = "no project in " + folder;
    return false;
  }
  qvhost::CQVProject* project = qvhost::CQVProject::Open(folder, nullptr, error);
  if (project == nullptr) return false;
  const qvhost::SPreviewSurfaces surfaces = project->PreviewSurfaces();
  for (int g = 0; g < 3; ++g) {
    qvhost::SPlaneSection s = qvhost::SectionOfSurfaces(surfaces.groups[g], axis, position, project->Domain());
    out->triangles[g] = std::move(s.triangles);
    out->segments[g] = std::move(s.segments);
  }
  out->view = qvhost::PreviewViewRecord(axis, position, project->Domain());
  // Only the stem of the model's path is used, so "parts/duct.step" gives "duct.fld" directly in
  // the folder.
  out->results = (std::filesystem::path(folder) /
                  std::filesystem::path(project->File().model).stem().concat(".fld")).string();
  // The domain and file settings are read through the project, so its reference is dropped only
  // after the last of them.
  project->Release();
  return true;
}
