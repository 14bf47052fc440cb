// The goal evaluation pass: the accumulators that take one element's value
// into a goal's sums, the finishers that turn the sums into the goal's
// value, and the table that gives every goal type its pair. And the goal
// surfaces that are no model faces ("virtual faces"): their triangles
// walked through the mesh, giving per brick the area vector and centre of
// the surface inside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/services/slv_run_state.h"

using GoalAccumulator = void (*)(SGoalRecord* goal, const SGoalElement* element, double value);
using GoalFinisher = void (*)(SGoalRecord* goal);

// The surface features of the project on the wall faces of the mesh (an
// export of the library); 0 ends the preparation.
extern "C" int32_t CollectSurfaceFeatures();

// Accumulators.
void acc_volume_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_surface_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_solid_mean(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_surface_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_flux_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_vector_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_moment_integral(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_projected_surface(SGoalRecord* goal, const SGoalElement* e, double value);
void acc_projected_volume(SGoalRecord* goal, const SGoalElement* e, double value);

// Finishers.
void finish_mean(SGoalRecord* goal);
void finish_integral(SGoalRecord* goal);
void finish_vector(SGoalRecord* goal);
void finish_mass_balance(SGoalRecord* goal);
void finish_time_per_cell(SGoalRecord* goal);
void finish_radiation_balance(SGoalRecord* goal);

// Component k (0 to 2) of a vector in the goal's axes.
double goal_component(const SGoalRecord& goal, const double v[3], int k);

// Sets `accumulate` and `finish` of every goal by its type and class.
void assign_goal_callbacks();
// Step 2 of the pass: every goal's sums and `invalid` cleared.
void clear_goal_accumulators();
// Step 6 of the pass: every goal's finisher.
void finish_goals();

// Run values the service finishers read, kept by the main loop.
struct SGoalFinishInputs {
  double balance[3] = {0.0, 0.0, 0.0};  // the energy mode's balance sums s1, s2, s3
  double mass_imbalance = 0.0;          // dm/m
  double time_increment = 0.0;          // calculation time of the last iteration, s
  int32_t fluid_cells = 0;
  int32_t no_flow_cells = 0;            // the cell count of the no-flow mode
  double radiation_net_power = 0.0;
};
extern SGoalFinishInputs GoalFinishInputs;

// One brick's piece of a virtual goal face; a list closes with brick -1.
struct SVFaceBrickInfo {
  int32_t brick;      // cell number of the leaf brick
  double area[3];     // sum of piece area x unit normal of its triangle, m^2
  double centre[3];   // centre of the pieces, weighted by their areas
};

// Walks the triangles (nine doubles each), from the last to the first,
// through the mesh and collects the pieces per brick, in brick order, closed
// by an entry with brick -1. Pieces below 2^-52 m^2 and triangles wholly
// beyond a side of the domain are left out. 0 when
// the per-brick records cannot be allocated (nothing collected), else 1.
int collect_virtual_face_bricks(const std::vector<double>& triangles, std::vector<SVFaceBrickInfo>* bricks);

// The modes of the surface-feature scan: which feature list it attaches.
enum SurfaceScanMode : int32_t {
  kScanBodyConditions = 0,
  kScanFansFirst = 1,
  kScanFansSecond = 2,
  kScanSurfaceSources = 3,
  kScanRadiation = 4,
  kScanThermalResistances = 5,
  kScanZoomConditions = 6,
};
// Conditions numbered above this take a face only where their normal
// agrees with the face's.
inline constexpr int32_t kDirectedConditionNumber = 600;

struct FACE_W;
// Whether the wall face may take a feature of the mode, from the
// conditions it already has: a face without any takes everything;
// boundary conditions, fans and zoom conditions only a face without a
// boundary condition or fan; a surface source no face with a fan or whose
// first boundary condition is numbered above 600; radiation and thermal
// resistances every face.
bool FaceAcceptsFeature(const FACE_W* face, int32_t mode);

struct IGeometryDB;
class CFeatureParams;
// Attaches the features of one mode to the wall faces: each feature's model
// faces from the faces database, the wall faces lying on them, then per
// wall face the winning feature (or, for sources and thermal resistances,
// every matching one). 0 without a database or project data.
int ScanFaceFeatures(IGeometryDB* db, int32_t mode);

// Conditions taken from another calculation's results: the faces they name
// (mode 6), each side face of the domain that a condition's side mask
// holds (the last such condition), then every such face's values from the
// condition's results file, through its own binding of the results
// library. 1 when done or when the project has none; 0 after the message
// when a file is missing or unreadable, the library cannot be bound or a
// field cannot be loaded; and, once every face has been tried, when the
// other field does not hold some faces (each is logged, and each condition
// with such faces is named with their count).
int CollectOBRZoomingBCs(IGeometryDB* db);

struct CV;
// The state a face takes from the other field's values V (n of them; the
// pressure and the heat slot already the face's) by the condition's kind,
// into `out`; returns the boundary code (0 for an unknown kind). Fluid
// enters where the field's mass flux runs along the face's normal. Kind 0
// the whole state (111); 1 and 2 the flow (3; a compressible run's kind 2
// 30), where it leaves only the mass flux (and the density when
// compressible); 3 the total pressure where fluid enters and the static
// where it leaves (4; a compressible inflow the whole state, 111); 4 the
// static where it enters and the total where it leaves.
int32_t zoom_face_state(int32_t kind, const double* V, int32_t n, const double normal[3], const CV* cell,
                        double* out);
// ---- surface goals on wall faces ----

// One wall face that feeds a goal face and the share of it that lies on
// the goal's model faces (the sum over the goal's faces among the model
// faces the wall face lies on). A face at the rim of an opening also lies
// on the wall beside it, which carries no flow: the flow through the face
// is the goal's whole when the face's own condition lies on the goal's
// model faces (they come first in the face's list once the conditions are
// attached), and none of it otherwise. Likewise the heat through a wall
// face is what its conditions make it: a face cut across an edge of a
// solid, whose end holds a wall temperature and whose side is adiabatic,
// passes the end's heat over its whole area. The heat is shared by area
// among the model faces of the goal's volumes that carry the face's
// conditions; a face without conditions, with none of their model faces in
// the goal's volumes, or with one whose model faces are not known shares
// it by area among all its model faces, as `fraction`.
struct SGoalBrickEntry {
  int32_t face;  // the wall face; -1 closes a list
  double fraction;
  double flow_fraction;  // 1 or 0: the goal's share of the flow through the face
  double heat_fraction;  // the goal's share of the heat through the face
  // The goal's own part of the face's area: its fraction, grown on a face
  // cut across an edge (CEdgeTilt), by which means weigh the face.
  double area_fraction;
};
struct SGoalBrickInfo {
  SGoalBrickEntry* entries = nullptr;  // tracked, count + 1 entries
  int32_t count = 0;
  int32_t cursor = 0;  // the goal evaluation's
};
// The wall faces of one goal surface: by the first reference-face set, the
// class-b faces whose second cell lies in the goal's volume, and by the
// second reference-face set; and the goal definitions it feeds.
struct SGoalFace {
  SGoalBrickInfo info[3];
  int32_t* goals_table = nullptr;  // tracked
  int32_t goals_count = 0;
};
// Per wall face with conditions, the sorted model-face lists of those
// conditions (a condition's list is held once, however many wall faces
// carry it); a face missing here shares its heat among all its model
// faces.
using FaceCarriers = std::unordered_map<int32_t, std::vector<const std::vector<int32_t>*>>;
// Model face to volume id, for the model faces a reference-face set's
// wall faces lie on; empty when the faces database does not answer.
using FaceVolumeMap = std::unordered_map<int32_t, int32_t>;
struct SRefFacesSet;
struct RefFaceData;
FaceVolumeMap FaceVolumes(IGeometryDB* db, const SRefFacesSet& set);
// The share of a wall face's area that lies on `faces` (sorted model-face
// ids): the areas of those among its model faces in `volumes` (sorted
// volume ids) over the areas of all its model faces in them, so that the
// model faces of another body the wall face also touches take no part;
// only the entries of its reference list in force count. 0 when none of
// them lies in `volumes`.
double ModelFaceShare(const RefFaceData& ref, const FaceVolumeMap& volumeOf, const std::vector<int32_t>& faces,
                      const std::vector<int32_t>& volumes);
// A goal given on model faces while the goals are collected.
struct SWallGoalSurface {
  std::vector<int32_t> faces;    // model-face ids
  std::vector<int32_t> volumes;  // volume ids of those faces, sorted
  std::vector<int32_t> goals;    // goal-definition indexes it feeds
};

class CWallGoalFaces {
 public:
  CWallGoalFaces() = default;
  CWallGoalFaces(const CWallGoalFaces&) = delete;
  CWallGoalFaces& operator=(const CWallGoalFaces&) = delete;
  ~CWallGoalFaces() { Clear(); }
  // Builds one record per goal surface and adds its entry counts to the
  // goal definitions' counters.
  void Collect(IGeometryDB* db, const std::vector<SWallGoalSurface>& surfaces);
  void Clear();
  void ResetCursors();
  int32_t Count() const { return static_cast<int32_t>(m_faces.size()); }
  const SGoalFace& operator[](int32_t k) const { return m_faces[static_cast<size_t>(k)]; }
  // The goal evaluation moves the records' cursors.
  SGoalFace& operator[](int32_t k) { return m_faces[static_cast<size_t>(k)]; }

 private:
  void BuildFaceMaps(IGeometryDB* db);
  void CollectGoalCells(const SWallGoalSurface& surface, SGoalFace* face);
  // The model faces that carry each wall face's conditions.
  void BuildCarriers(IGeometryDB* db);
  std::vector<SGoalFace> m_faces;
  FaceCarriers m_carriers;
  // The model faces of each condition by its record and list position.
  std::map<std::pair<const CFeatureParams*, int32_t>, std::vector<int32_t>> m_conditionFaces;
  FaceVolumeMap m_volumeOf[2];  // model face to volume id, per reference-face set
};
extern CWallGoalFaces WallGoalFaces;

// ---- surface goals on virtual faces ----

// One face of a goal surface that is no model face: the goal definitions
// it feeds, the status of the geometry its face came from (0 or 1; 2 for
// the second face list of a geometry of status 0) and its pieces per
// brick, in brick order, closed by brick -1.
struct SVirtualFace {
  std::vector<int32_t> goals;
  int32_t kind = 0;
  std::vector<SVFaceBrickInfo> bricks;
};

struct IModelFace;
struct IUnknown;
struct BRICK;
class CVirtualFaceCells {
 public:
  // Triangulates the face through the faces database and adds it (see
  // AddTriangles); a face without triangles is added without bricks.
  bool Add(IGeometryDB* db, IModelFace* face, int32_t kind, const std::vector<int32_t>& goals);
  // Walks the triangles (nine doubles each) through the mesh and adds the
  // face; the number of its bricks goes into the first counter of every
  // goal it feeds. False when the per-brick records cannot be allocated:
  // the face is then not added.
  bool AddTriangles(const std::vector<double>& triangles, int32_t kind, const std::vector<int32_t>& goals);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(m_faces.size()); }
  const SVirtualFace& operator[](int32_t k) const { return m_faces[static_cast<size_t>(k)]; }
  // The leaf brick of a brick index of the faces' lists, or null.
  BRICK* Brick(int32_t index) const;

 private:
  std::vector<SVirtualFace> m_faces;
  std::vector<BRICK*> m_bricks;  // leaf bricks by the index the lists hold
};
extern CVirtualFaceCells VirtualFaceCells;

// The face objects of a feature's surface within geometry `g` that the
// faces database hands out, its first list and its second, one reference
// each.
using FaceObjectLists = std::array<std::vector<IModelFace*>, 2>;
FaceObjectLists FeatureGeometryFaces(IGeometryDB* db, IUnknown* feature, int32_t g);
// A face's triangles from the faces database, nine doubles each; empty
// when the face gives none.
std::vector<double> ModelFaceTriangles(IGeometryDB* db, IModelFace* face);

// The surface goals of the project: those on model faces the faces
// database knows on the wall faces, the others walked through the mesh as
// virtual faces. 0 when a goal's feature object gives no id.
int CollectSurfaceGoals(IGeometryDB* db);
// Empties the goal-face records and the virtual faces (before the mesh
// changes, at run end).
void release_goal_scan();

struct IQVProject;
// Puts, on every fluid/fluid wall face, the model faces of the project's
// fluid/fluid features first in its reference-face list and those alone in
// force. 1 when the mesh has no such face or they are done; 0 when the
// project names no fluid/fluid feature.
int CollectFluidFluidFaces(IQVProject* project, IGeometryDB* db);

// The surface sources whose faces the faces database does not list: each
// geometry's faces of them (geometries of status 2 aside) are triangulated
// and walked through the mesh, and the control volumes of that geometry in
// every crossed brick take the area of the source's piece there, into the
// project's surface-source map; the sources' counts and area totals grow
// by what the cells take. 0 when a source's feature gives no id or memory
// runs out.
int CollectUnlistedSurfaceSources(IGeometryDB* db);

struct SPrjItem;
// The sorted model faces of a feature the surface scans attached to wall
// faces, by its record and its position in its kind's item list (a face
// condition entry's `feature` and `index`); false when no list holds the
// record there or the faces database does not answer.
bool AttachedFeatureModelFaces(IGeometryDB* db, const CFeatureParams* record, int32_t position,
                               std::vector<int32_t>* faces);
// Adds a feature to a wall face's conditions when the face accepts it
// (face class, subdomain types, a source only once); the entry's doubles
// get the direction and projected area (conditions, fans: `useFaceNormal`
// takes the wall face's normal for faceData's), the fan list number or,
// for a surface source, the area it covers: the face's area times `share`,
// the part of the face on the source's model faces (a face cut across an
// edge of a body lies only partly on the face that holds the source). The
// source sums the covered areas as its own area. A real wall exchanging
// heat through a heat-transfer coefficient keeps its covered area too.
// 1 when added.
int AssignFaceCondition(const FACE_W* face, int32_t mode, int32_t featureIndex, bool useFaceNormal,
                        const double faceData[6], CFeatureParams* record, double share = 1.0);
