// The project of a results file's folder (see project_binding.h).
#include "host/tools/project_binding.h"

#include <filesystem>

#include "host/project_file.h"
#include "host/qv_project.h"

IUnknown* OpenFolderProject(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(folder) / qvhost::kProjectFileName, error)) return nullptr;
  std::string message;
  qvhost::CQVProject* project = qvhost::CQVProject::Open(folder, nullptr, &message);
  // The conversion to IUnknown goes by way of IQVProject, which settles the interface pointer the
  // caller gets. The reason for a failed Open stays in message and is not passed on.
  return project != nullptr ? static_cast<IQVProject*>(project) : nullptr;
}

// Cuts the project's preview surfaces with the plane and fills out group by group. The two early
// returns come before a project is held, so they have nothing to release.
bool FolderPreviewView(const std::string& folder, int axis, double position, SFolderPreview* out,
                       std::string* error) {
  std::error_code missing;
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
  // stem drops the model's folder and last extension, so a model "part.abc" gives "part.fld" in
  // the project folder. The file is not checked for existence here.
  out->results = (std::filesystem::path(folder) /
                  std::filesystem::path(project->File().model).stem().concat(".fld")).string();
  // Gives back the reference from Open, so it must follow the last use of the project.
  project->Release();
  return true;
}
