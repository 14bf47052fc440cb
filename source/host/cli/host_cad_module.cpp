// The host module's table of entry points (see host_module.h).
#include "host/cli/host_module.h"
#include "host/cli/project_queries.h"
#include "host/cli/project_verbs.h"

namespace {

constexpr tevlor::SHostModule kModule{sizeof(tevlor::SHostModule),
                                      tevlor::ProjectVerb,
                                      OpenFolderProject,
                                      FolderProjectSelection,
                                      FolderProjectUnresolvedFaces,
                                      FolderPreviewView,
                                      tevlor::ModelFaceTriangles,
                                      tevlor::ReadProjectBeside};

}  // namespace

// The module's own callers (the post's face seeds) reach its table directly.
const tevlor::SHostModule& tevlor::HostModule() { return kModule; }

extern "C" __attribute__((visibility("default"))) const tevlor::SHostModule* tevlor_host_module() {
  return &kModule;
}
