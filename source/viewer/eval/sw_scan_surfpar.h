// Face collection for the surface parameters: the model faces of a request
// resolved into the share of every w-face of the loaded mesh that lies on
// them (from the w-faces' reference-face records), and the faces that the
// model cannot resolve into reference faces taken as triangle groups from
// the tessellation of their face parts; kept module-wide from CollectFaces
// until free_collected_faces.
#pragma once

#include <cstdint>
#include <vector>

struct IUnknown;
struct IQVHostModel;
struct IGeometryService;

// What CollectFaces leaves: per w-face (by fid) the covered fraction on the
// fluid side, on the solid side of type-b faces whose second cell belongs
// to the face's body, and from the radiation records; each empty when
// absent, else one entry per w-face.
struct SCollectedFaces {
  std::vector<double> w_areas;
  std::vector<double> w_areas_ss;
  std::vector<double> w_areas_rad;
  // Triangle groups of the faces that the model cannot resolve, ordered by
  // kind 0, 2, 1 (1: the solid side): per group its kind and its triangles
  // (9 floats each, three corners), with `triangle_pointers` and
  // `triangle_counts` the same groups as plain arrays.
  int32_t groups = 0;
  std::vector<int32_t> type_arr;
  std::vector<std::vector<float>> tr_arrs;
  std::vector<const float*> triangle_pointers;
  std::vector<int32_t> triangle_counts;
  // Over every group triangle: the sum of the half cross products
  // (P1 - P0) x (P2 - P1) and of their lengths.
  double area_vector[3] = {0.0, 0.0, 0.0};
  double area_total = 0.0;
  // The selection's area as the model gives it, for the Surface Area item:
  // the triangles of the resolved faces that the model tessellates and of
  // the triangle groups, each clipped to the domain box. A resolved face
  // without a tessellation keeps its mesh area: when some face has one
  // (`model_area_used`), `w_areas_mesh` and `w_areas_mesh_ss` hold the
  // covered fractions of the others (as `w_areas` and `w_areas_ss`; empty,
  // all 0, when there are no others).
  double model_area = 0.0;
  // The area vector of the resolved faces' triangles in `model_area`, along
  // the faces' own orientation: the selection's vector where the faces
  // have triangles (a cell that holds one planar wall face for two model
  // faces tilts that face's share between them).
  double model_area_vector[3] = {0.0, 0.0, 0.0};
  bool model_area_used = false;
  std::vector<double> w_areas_mesh;
  std::vector<double> w_areas_mesh_ss;
  // Per w-face, the factor from a share of its area to the model faces'
  // own part of it (CEdgeTilt: above 1 on a face cut across an edge, 1 on
  // the others); empty when the mesh has no reference-face records.
  std::vector<double> w_tilt;
  // Per w-face, the selection's share of the heat through it: of the model
  // faces that pass heat (CHeatCarriers); empty when every face's heat
  // share is its area share (`w_areas`).
  std::vector<double> w_heat;
};
extern SCollectedFaces CollectedFaces;

// The model interface that CollectFaces asks; taken by the caller from the
// bound project, null when there is none.
extern IQVHostModel* SurfparHostModel;
// The project object handed to the model's face-part query, and the
// project's geometry object that tessellates face parts; null when the
// caller has none (no triangle groups are made then).
extern IUnknown* SurfparProjectObject;
extern IGeometryService* SurfparGeometry;

// Resolves the faces and fills CollectedFaces. *resolved receives the
// number of faces resolved into reference faces, *triangulated the number
// of triangle groups. 1 on success; 0 without the model interface (nothing
// written) or when an array cannot be allocated (the arrays released).
// The kind of body i comes from `SurfparBodyKind` (0, 1 or 2; bodies of
// kind 2 give no groups), by default the loaded field's (field_body_kind).
int32_t CollectFaces(IUnknown* const* faces, int32_t count, int32_t* resolved, int32_t* triangulated);
// Releases the arrays of CollectedFaces (the group count and the area
// totals stay).
void free_collected_faces();
using surfpar_body_kind_fn = int32_t (*)(int32_t body);
extern surfpar_body_kind_fn SurfparBodyKind;
