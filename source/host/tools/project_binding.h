// The project of a results file's folder, for the result verbs that bind
// it to the results library (kept apart from the library's binding, whose
// Windows names clash with the modelling kernel's).
#pragma once

#include <string>

struct IUnknown;

// The project in the folder with one reference for the caller, or null
// when the folder holds none or it cannot be opened.
IUnknown* OpenFolderProject(const std::string& folder);

#include <cstdint>
#include <vector>

// The view of a preview picture on the plane AXIS = POSITION of the
// folder's project, as the run's previews get it: per group (fluid,
// solids, porous) the section's triangles and outline segments, the
// 144-byte view record, and the project's results file.
struct SFolderPreview {
  std::string results;
  std::vector<float> triangles[3], segments[3];
  std::vector<uint8_t> view;
};
// False with the reason when the folder holds no project that opens.
bool FolderPreviewView(const std::string& folder, int axis, double position, SFolderPreview* out,
                       std::string* error);
