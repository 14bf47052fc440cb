// The folder's project bound to the results library for a scope, so that
// the library reads the model's walls as it does under the host.
#pragma once

#include <string>

#include "host/cli/project_binding.h"
#include "platform/com/unknwn.h"

// Binds the project of `folder` through the library's SetProjectData
// (`bind`) and, at the end of the scope, unbinds and releases it; nothing
// is bound when the folder holds no project.
template <class SetProject>
class CBoundFolderProject {
 public:
  CBoundFolderProject(const std::string& folder, SetProject bind) : m_bind(bind), m_project(OpenFolderProject(folder)) {
    if (m_project != nullptr) m_bind(m_project);
  }
  ~CBoundFolderProject() {
    if (m_project == nullptr) return;
    m_bind(nullptr);
    m_project->Release();
  }
  CBoundFolderProject(const CBoundFolderProject&) = delete;
  CBoundFolderProject& operator=(const CBoundFolderProject&) = delete;

 private:
  SetProject m_bind;
  IUnknown* m_project;
};
