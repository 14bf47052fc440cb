// Face collection for the surface parameters: the model faces of a request
// resolved into the share of every w-face of the loaded mesh that lies on
// them (from the w-faces' reference-face records), kept module-wide from
// CollectFaces until free_collected_faces.
#pragma once

#include <cstdint>
#include <vector>

struct IUnknown;
struct IQVHostModel;

// What CollectFaces leaves: per w-face (by fid) the covered fraction on the
// fluid side, on the solid side of type-b faces whose second cell belongs
// to the face's body, and from the radiation records; each empty when
// absent, else one entry per w-face.
struct SCollectedFaces {
  std::vector<double> w_areas;
  std::vector<double> w_areas_ss;
  std::vector<double> w_areas_rad;
  // Triangle groups of the faces that the model cannot resolve. This build
  // makes none: such faces are counted and left out.
  int32_t groups = 0;
  double area_vector[3] = {0.0, 0.0, 0.0};
  double area_total = 0.0;
};
extern SCollectedFaces CollectedFaces;

// The model interface that CollectFaces asks; taken by the caller from the
// bound project, null when there is none.
extern IQVHostModel* SurfparHostModel;

// Resolves the faces and fills CollectedFaces. *resolved receives the
// number of faces resolved into reference faces, *triangulated the number
// of triangle groups. 1 on success; 0 without the model interface (nothing
// written) or when an array cannot be allocated (the arrays released).
int32_t CollectFaces(IUnknown* const* faces, int32_t count, int32_t* resolved, int32_t* triangulated);
// Releases the arrays of CollectedFaces.
void free_collected_faces();
