// The stand-in host's project side as a module of its own, libhostcad.so in
// the bin folder: the project, its model read from the STEP or BREP file
// with the modelling kernel, and the verbs that drive a project (info,
// mesh, solve, run, post). `tevlor` loads it with dlopen when a command
// first opens a project, so that the kernel's libraries (about 15 MB of
// pages touched by their load alone, and a tenth of a verb's start) are
// mapped only by processes that read a model. The module hands out one
// table of entry points; both sides are built from this header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/face_seeds.h"
#include "host/cli/project_binding.h"
#include "host/cli/tevlor_args.h"

struct IUnknown;

namespace tevlor {

// What `tevlor meshinfo` shows of the project beside a file: the names of
// its geometries as the summary prints them, and its finishing conditions.
struct SProjectBeside {
  std::vector<std::string> geometryNames;
  int32_t maxIterations = 0;
  double maxTravels = 0.0;
};

struct SHostModule {
  // sizeof(SHostModule) of the build that made the module: a module of
  // another build is refused.
  uint32_t size;
  // info, mesh, solve, run and post.
  int (*projectVerb)(const SVerb& verb, const SArgs& args);
  // project_binding.h's functions.
  IUnknown* (*openFolderProject)(const std::string& folder);
  bool (*folderProjectSelection)(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                                 const std::vector<std::string>& bodies, std::vector<IUnknown*>* faceObjects,
                                 std::vector<IUnknown*>* bodyObjects, std::string* error);
  bool (*folderProjectUnresolvedFaces)(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                                       std::vector<IUnknown*>* faceObjects, std::string* error);
  bool (*folderPreviewView)(const std::string& folder, int axis, double position, SFolderPreview* out,
                            std::string* error);
  // The triangles (9 floats each) of the model face through `at` of the
  // project in `folder`.
  EFaceSeeds (*faceTriangles)(const std::string& folder, const std::array<double, 3>& at,
                              std::vector<float>* triangles, std::string* error);
  // False when the file's folder holds no project that opens.
  bool (*projectBeside)(const std::string& path, SProjectBeside* out);
};

// The module's table, the module loaded on the first call. Throws
// std::runtime_error naming the module's file when it cannot be loaded or
// is not this build's.
const SHostModule& HostModule();

}  // namespace tevlor

// The module's one export.
extern "C" const tevlor::SHostModule* tevlor_host_module();
