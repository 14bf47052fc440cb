// The geometry database of the stand-in host: the model seen as the list of
// geometries that the project defines, the computational domain last.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_model.h"
#include "hostapi/IGeometryDB.h"

namespace qvhost {

struct SGeometryDef {
  GeometryKind kind = GeometryKind::Fluid;
  std::wstring name;            // the display name (project slot 294)
  GUID id = GUID_NULL;
  GUID material = GUID_NULL;    // the solid material's identifier (slot 7's record)
  std::vector<int32_t> bodies;  // model body indexes; empty for the domain
  // The fluid of an internal problem is the space that `bodies` close in,
  // bounded by the faces in `boundary` (model face order), not the space
  // around them: the capture gets it as one region object whose solid side
  // is closed far off by the bound faces `bound` (CHostModel::AddBoundFaces).
  // A solid geometry is enclosed too: its fluid side is the space that the
  // geometries up to it claim (the fluid and the bodies `claimed`), so that
  // each brick's state in geometry g tells whether it lies in geometries
  // 0..g, the order in which the mesh merges a brick's geometries.
  bool enclosed = false;
  std::vector<int32_t> boundary;
  std::vector<int32_t> bound;
  std::vector<int32_t> claimed;
  bool beyondBound = false;  // as SEnclosedRegion::beyondBound
  // The space of a fluid geometry as solids, for the plot geometry's
  // region requests; made when first asked (null: the geometry has none).
  std::function<std::vector<TopoDS_Shape>()> regionSolids;
};

// The faces whose triangles make up a geometry: every face of its bodies,
// or for an enclosed region its boundary and bound faces.
std::vector<int32_t> GeometryFaces(const CHostModel& model, const SGeometryDef& geometry);

// A new database (one reference). The model must be meshed. `features`
// gives the model-face ids of each feature by its id (slot 10);
// `surfaces` the model-face indexes of the features whose faces the
// database does not list, by feature id (slot 16).
IGeometryDB* CreateGeometryDB(const std::shared_ptr<CHostModel>& model, std::vector<SGeometryDef> geometries,
                              std::map<int32_t, std::vector<int32_t>> features = {},
                              std::map<int32_t, std::vector<int32_t>> surfaces = {});

// Whether model face `face` lies on the surface of one of the geometries:
// the faces the database knows.
bool IsGeometryFace(const CHostModel& model, const std::vector<SGeometryDef>& geometries, int32_t face);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::wstring GuidText(const GUID& id);
// A GUID derived from a text, the same for the same text.
GUID GuidFromName(const std::string& text);
// A geometry's identifier derived from a text, whose first word tells the
// results library which body the geometry was made from: the body's index
// (the body key the model interface gives for the body's reference faces),
// or a negative word for a geometry of several bodies or none (body -1).
GUID GeometryIdFromName(const std::string& text, int32_t body);

}  // namespace qvhost
