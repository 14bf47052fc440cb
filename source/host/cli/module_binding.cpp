// The results verbs' project binding (project_binding.h) through the host
// module: a folder without a project file opens none and loads nothing.
#include <filesystem>

#include "host/addin/project_file.h"
#include "host/cli/host_module.h"
#include "host/cli/project_binding.h"

namespace {

// The error_code overload of exists reports a failure as false instead of throwing, so a folder
// that cannot be examined counts as one without a project.
bool HoldsProject(const std::string& folder) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(folder) / qvhost::kProjectFileName, error);
}

}  // namespace

IUnknown* OpenFolderProject(const std::string& folder) {
  // Null here means no project file, and HostModule() is not reached at all.
  if (!HoldsProject(folder)) return nullptr;
  return tevlor::HostModule().openFolderProject(folder);
}

// There is no folder check here because the caller passes a project object already opened. It goes
// on unchecked, null included.
bool FolderProjectSelection(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                            const std::vector<std::string>& bodies, std::vector<IUnknown*>* faceObjects,
                            std::vector<IUnknown*>* bodyObjects, std::string* error) {
  return tevlor::HostModule().folderProjectSelection(project, points, bodies, faceObjects, bodyObjects, error);
}

bool FolderProjectUnresolvedFaces(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                                  std::vector<IUnknown*>* faceObjects, std::string* error) {
  return tevlor::HostModule().folderProjectUnresolvedFaces(project, points, faceObjects, error);
}

bool FolderPreviewView(const std::string& folder, int axis, double position, SFolderPreview* out,
                       std::string* error) {
  // Unlike OpenFolderProject, a missing project is an error with a reason here. *error is written
  // without a null test, and *out stays untouched.
  if (!HoldsProject(folder)) {
    *error = "no project in " + folder;
    return false;
  }
  return tevlor::HostModule().folderPreviewView(folder, axis, position, out, error);
}
