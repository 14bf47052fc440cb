// The brick anatomizer: decomposes one brick that body surfaces cut into
// its control volumes, the a-faces on its six sides and the w-faces between
// its volumes, and stores the result on the brick.
//
// One instance exists while a topology build or a cv matching runs
// (ca_main.h creates and frees it). The element modules (points, edge
// parts, connections, a-faces, w-faces, facets, inner points, cvs) reach it
// through g_pAnatomizer, which is per thread: a build that anatomizes
// bricks on worker threads gives each thread an instance of its own
// (InitialiseLike), which selects its geometries without touching the
// coordinate stack's active geometry. Every run starts from a cleared
// instance; arrays only grow, so a build allocates little after its first
// bricks.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/anatomizer/ca_c_brickfacet.h"
#include "common/anatomizer/ca_c_connect.h"
#include "common/anatomizer/ca_c_cv.h"
#include "common/anatomizer/ca_c_edgepart.h"
#include "common/anatomizer/ca_c_facea.h"
#include "common/anatomizer/ca_c_facesegments.h"
#include "common/anatomizer/ca_c_facew.h"
#include "common/anatomizer/ca_c_innerpoints.h"
#include "common/anatomizer/ca_c_junction.h"
#include "common/anatomizer/ca_c_point.h"
#include "common/anatomizer/ca_list_template.h"

struct BRICK;
struct SBrickGeom;
struct xs;
class CGeometryTriangles;

// Run options.
inline constexpr uint32_t ANATOM_ONE_GEOMETRY = 1;
inline constexpr uint32_t ANATOM_ALL_GEOMETRIES = 2;
inline constexpr uint32_t ANATOM_FW_SURFACE = 4;
inline constexpr uint32_t ANATOM_FW_REFERENCES = 16;
inline constexpr uint32_t ANATOM_FW_CONTACT = 32;
inline constexpr uint32_t ANATOM_TOPOLOGY_OPTIONS = 54;
// The counts of a brick structure are bytes; 250 and 251 are markers.
inline constexpr int32_t ANATOM_ELEMENT_LIMIT = 250;
inline constexpr int32_t ANATOM_SIDE_FACE_LIMIT = 10;

// Counters of irregular cases, in the statistics record's order.
enum : int {
  ANATOM_CORRECTED_XSTACK = 0,
  ANATOM_REMOVED_CONNECTIONS = 1,
  ANATOM_FAILED_A_FACES = 2,
  ANATOM_NO_CLOSEST_POINT = 3,
  ANATOM_DIFFERENT_NB_PARTS = 4,
  ANATOM_FAILED_CV_MERGING = 5,
  ANATOM_COUNTER_COUNT = 6
};

// The statistics of one run, owned by the caller and cleared by every run.
struct SAnatomStat {
  int32_t u_shaped;      // a U-shaped w-face centre was computed
  int32_t limit;         // a limit of 250 was exceeded
  int32_t side_marker;   // -1, or the geometry of a cv with > 10 a-faces on one side
  int32_t attempt;       // the attempt that produced the result
  int32_t counters[ANATOM_COUNTER_COUNT];
};

// One geometry's points, edge parts, connections and ribs.
struct SBrickGeomRecord {
  ca_list<CEdgePart> edge_parts;
  ca_list<CConnect> connects;
  CRib ribs[12];
  ca_list<CPoint> points;
  int32_t first_crossing[12];
  int32_t use_count;

  void reset();
};

class CBrickAnatomizer {
 public:
  void Initialise();
  // A worker's instance with the settings of `lead` (an initialised
  // instance): it reads its geometries' rays without activating them.
  void InitialiseLike(const CBrickAnatomizer& lead);
  void Free();
  int Anatomize(const BRICK* brick, uint32_t options, int32_t* merge_request, SAnatomStat* stat);
  int AnatomizeAt(const int32_t position[3], int32_t level, uint32_t options,
                  int32_t* merge_request, SAnatomStat* stat);
  // Stores the result of the last run in the slot; the brick status.
  int32_t MakeBrickStructure(SBrickGeom* slot);
  int CompareAlongEdge(double a, double b, int edge) const;
  void SelectGeometry(int32_t index);

  // ---- state read by the element modules ----
  int32_t level = 0;
  int32_t position[3] = {0, 0, 0};
  const xs* edge_lines[12] = {};
  int32_t corner_marks[8] = {};
  double corners[8][3] = {};
  double bounds[6] = {};
  double side_area_weight[3] = {};
  uint8_t cut = 0;
  double tolerance[3] = {};
  // Distance from a corner below which a crossing is the ray tools'
  // rounding of a crossing at the corner (far below `tolerance`, which
  // thin stretches beside a corner may undercut).
  double vertex_snap(int axis) const { return 1e-3 * tolerance[axis]; }
  ca_list<CPoint> Points;
  int32_t first_crossing[12] = {};
  ca_list<CInnerPoints> inner_points;
  ca_list<CFaceSegments> segment_lists;  // the exact traces of the side being traced
  ca_list<CFaceA> a_faces;
  CBrickFacet facets[6];
  ca_list<CFaceW> w_faces;
  ca_list<CCv> cvs;
  ca_vec<SBrickGeomRecord> brick_geom;  // one record per geometry 0..N-1
  int32_t n_geometries = 0;
  ca_list<CEdgePart> edge_parts;
  ca_list<CConnect> connects;
  CRib ribs[12];
  uint32_t options = 0;
  int32_t two_d_axis = -1;
  ca_vec<int32_t> work[10];
  SAnatomStat* stat = nullptr;
  int32_t* merge_request = nullptr;
  int32_t attempt = 0;
  int32_t dominant_geometry = 0;
  int32_t current_fw = 0;
  CGeometryTriangles* triangles = nullptr;  // the current geometry's record, or null
  int32_t current_geometry = 0;
  // A worker's instance: SelectGeometry leaves the stack's active geometry
  // and the geometry set's current item alone.
  bool private_selection = false;
  bool chains_filled = false;
  // Scratch storage reused by every brick, so that a build allocates
  // little after its first bricks.
  ca_vec<double> scratch_polygon;
  ca_vec<int32_t> fw_collected, fw_joining, rib_copy;
  ca_vec<STracePiece> trace_pieces;
  ca_vec<int32_t> trace_queue;
  SJunctionHit junction_hit;
  bool junctions_on = true;     // traces may end where they meet a lower geometry's trace
  bool junctions_made = false;  // the attempt made such a meeting point

  // Sum of the side fractions of the cvs reachable from `cv` without
  // crossing w-face `except`; false when the walk comes back to `except`.
  bool region_side_sums(int32_t cv, int32_t except, double sums[6]);
  // Walks the connections into closed w-faces; false fails the attempt (a
  // walk that finds no connection to go on with, or no unique one).
  bool build_w_faces();

 private:
  void run();
  bool attempt_once();
  bool build_cut_brick();
  void clear_instance();
  void compute_bounds();
  bool geometry_pass(int32_t g);
  void collect_edge_lines();
  bool append_crossings(int edge);
  bool append_crossing(int edge, const xs* line, int32_t j, int32_t ordinal);
  void compute_normal(CPoint& p) const;
  void build_geometry_record(int32_t g);
  bool assemble();
  void take_record(int32_t g);
  bool merge_record(int32_t g);
  int32_t match_on_rib(SBrickGeomRecord& rec, int32_t q, int edge);
  int32_t merged_point(SBrickGeomRecord& rec, int32_t q, int edge, ca_vec<int32_t>& new_record,
                       ca_vec<int32_t>& new_brick);
  void overlay_part(SBrickGeomRecord& rec, int32_t k, int32_t g, ca_vec<int32_t>& new_record,
                    ca_vec<int32_t>& new_brick);
  void note_shared_end(int32_t point, int32_t g);
  bool merge_record_connections(SBrickGeomRecord& rec, int32_t g, const ca_vec<int32_t>& new_record,
                                const ca_vec<int32_t>& new_brick);
  void fill_gaps(int32_t g);
  void repair_connections();
  void remove_unsupported_connections();
  bool connection_supported(int32_t c);
  void make_whole();
  void find_dominant_geometry();
  int32_t choose_connection(int32_t face, int32_t point, int32_t used, const CConnect& start);
  void fill_chain_lists();
  void build_cvs();
  bool drop_double_w_faces_and_merge();
  bool merge_cvs_of_one_geometry();
  bool assign_w_faces();
  bool assignment_pass(bool by_geometry);
  bool w_face_side_values();
  void merge_small_cvs();
  void number_cvs();
  bool check_limits();
  void add_part(ca_list<CPoint>& pts, ca_list<CEdgePart>& parts, CRib* rb, int edge, int32_t a,
                int32_t b, int32_t g);
  void merge_all_cvs(int32_t geometry);
  void fill_brick_structure(struct CBrickStruct* s);
  void fill_rib(struct CBrickStruct* s, int e);
  int32_t result_status() const;
};

extern thread_local CBrickAnatomizer* g_pAnatomizer;

// The evaluators of general surfaces may keep caches of their own: an
// instance calls a surface of `surface_type` under the lock this returns,
// so that bricks may be anatomized on several threads. A plane, cylinder,
// cone or sphere is evaluated in closed form and needs no lock (the lock
// returned then holds nothing).
std::unique_lock<std::mutex> anatomizer_surface_lock(int32_t surface_type);
