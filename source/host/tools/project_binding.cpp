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
  return project != nullptr ? static_cast<IQVProject*>(project) : nullptr;
}
