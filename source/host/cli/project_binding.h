// The project of a results file's folder, for the result verbs that bind
// it to the results library (kept apart from the library's binding, whose
// Windows names clash with the modelling kernel's).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IUnknown;

// The project in the folder with one reference for the caller, or null
// when the folder holds none or it cannot be opened.
IUnknown* OpenFolderProject(const std::string& folder);

// The host objects of a surface-parameter request on a folder project: a
// face object for the model face through each point (as the project file
// picks faces by point) and a body object for each named body. Each object
// carries one reference for the caller. False with the reason when a point
// meets no face or a name no body (nothing is handed out then).
bool FolderProjectSelection(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                            const std::vector<std::string>& bodies, std::vector<IUnknown*>* faceObjects,
                            std::vector<IUnknown*>* bodyObjects, std::string* error);
// Face objects for the model faces through the points that the project's
// model does not resolve into reference faces (faces the mesh does not
// know), so that they reach the results library as triangles. One
// reference each; false with the reason when a point meets no face.
bool FolderProjectUnresolvedFaces(IUnknown* project, const std::vector<std::array<double, 3>>& points,
                                  std::vector<IUnknown*>* faceObjects, std::string* error);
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
