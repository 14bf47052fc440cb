// The host module's table for this suite, whose program links the project's
// code itself: the face seeds and the other queries reach it directly.
#include "host/cli/host_module.h"
#include "host/cli/project_queries.h"

const tevlor::SHostModule& tevlor::HostModule() {
  static const SHostModule table{sizeof(SHostModule),         nullptr,           OpenFolderProject,
                                 FolderProjectSelection,      FolderProjectUnresolvedFaces,
                                 FolderPreviewView,           ModelFaceTriangles, ReadProjectBeside};
  return table;
}
