// Reference faces of the cut surfaces: the record of the model faces a cut
// stands for (`RefFaceData`), the per-geometry cut item of a brick (`MFW`)
// and the brick's list of them (`mr`), and the per-brick partial-volume work
// record (`mf`) of the conversion into the boundary-cell-face structure.
//
// A brick cut by several geometries keeps one item per geometry, in
// ascending key (geometry index) order. The mesh generator reads and writes
// the lists through the compressed stream; the multi-CV pass merges them;
// the conversion splits each brick into one partial volume per item plus
// one. Lists are short (a handful of items), records hold a few entries.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"

struct IGeometryDB;
struct xs;

// Status of a record: how its list was obtained.
inline constexpr uint8_t RFD_COMPUTED = 0;
inline constexpr uint8_t RFD_FILLED = 1;    // present when the mesh came in
inline constexpr uint8_t RFD_ABSENT = 254;  // no reference face could be found
inline constexpr uint8_t RFD_DEFECT = 255;  // not computed

// The reference faces of one face: n indices with the area of each.
struct RefFaceData {
  int32_t* ind;       // reference-face indices (mem__3d_msh_rfd__ind)
  double* ds;         // area per index, parallel to ind (mem__3d_msh_rfd__ds)
  int32_t n;          // entries in use
  int32_t capacity;   // entries allocated
  uint8_t status;
  // Trailing entries that are listed but not in force: the surface scans
  // move the model faces a face stands for first and set the rest aside.
  // Zero (every entry in force) for a record that no scan has touched.
  int32_t n_aside;

  // The count of leading entries in force.
  int32_t in_force() const { return n_aside <= 0 ? n : n_aside >= n ? 0 : n - n_aside; }
  // Puts the first `count` entries in force (clamped to [0, n]).
  void set_in_force(int32_t count) { n_aside = n - (count < 0 ? 0 : count > n ? n : count); }

  // Adds `area` to the entry of `index`, appending it when absent. 0 on no memory.
  int Add(int32_t index, double area);
  // Appends the entry {0, 0.0}. 0 on no memory.
  int AppendEmpty();
  // Scales the areas of each geometry group so that they sum to `area`.
  void Normalize(double area);
  // Becomes an exact-size copy of the entries of `source` with a non-zero area.
  int CopyNonzero(const RefFaceData& source);
  // Becomes an exact-size copy of `source`.
  int Copy(const RefFaceData& source);
};

void mr_item_init(RefFaceData* rf, int32_t capacity);
void mr_item_free(RefFaceData* rf);

// The geometry database that answers "which geometry holds reference face
// i" for Normalize and hands out the faces for the reference-face
// collection: the one set here, else the geometry table's database (null
// when there is none: every face is then geometry 0).
void rfd_set_geometry_db(IGeometryDB* database);
IGeometryDB* rfd_geometry_db();

// One geometry's cut of a brick.
struct MFW {
  double side[6];          // open fraction per side x-, x+, y-, y+, z-, z+
  double normal[3];        // unit normal of the cut plane
  double dist;             // signed distance of the brick centre from the plane
  RefFaceData rf;          // the model faces crossed by this cut
  double edge[12];         // open fraction per edge
  int8_t edge_state[12];   // 1 no end solid, 2 low end, 3 high end, 4 both
  int32_t key;             // geometry index
  int8_t state;            // brick state for that geometry
  // What the conservation's plane refresh (its corner classes, side
  // fractions and plane from the edges) would do to this item, as far as
  // its writers know: the brick cut and the refresh itself set it, every
  // other writer of the sides, plane or edges sets MFW_REFRESH_UNKNOWN.
  uint8_t refresh;
};

inline constexpr uint8_t MFW_REFRESH_UNKNOWN = 0;
inline constexpr uint8_t MFW_REFRESH_KEEPS = 1;            // it changes nothing
inline constexpr uint8_t MFW_REFRESH_KEEPS_IRREGULAR = 2;  // it makes the brick irregular, else changes nothing

// The item count of a list is a signed byte where it is stored.
inline constexpr int32_t MR_MAX_ITEMS = 127;

void mfw_copy(MFW* dest, const MFW& source, int partial);

// List operations. A list whose count would pass MR_MAX_ITEMS refuses the
// item (0, with an assertion reported).
int mr_add(MR_LIST* list, const MFW& source, int8_t state, int32_t key);
int mr_remove(MR_LIST* list, int32_t k);
MFW* mr_get_active(const MR_LIST* list);
void mr_free(MR_LIST* list);
int mr_new_single(MR_LIST* list);
// BRICK::add_md_mr: creates the brick's md record and list when missing.
int add_md_mr(BRICK* brick, const MFW& source, int8_t state, int32_t key);
// Frees the brick's list; a state other than solid or fluid gets a new list
// of one zeroed item (md created when missing).
int reset_md_mr(BRICK* brick, int8_t state);

// Stores a brick's cut for the active geometry as its single item: the
// side fractions with the plane (normal, distance), the edge data, the
// state `kind` and the key `value`. A brick that is not cut keeps no item.
void store_cut_item(BRICK* brick, int32_t kind, const double sides[6], const double plane[4],
                    const double fractions[12], const int32_t states[12], int32_t value);
// The list store_cut_item would give a brick, made apart from any brick so
// that another thread may make it ahead: null for a solid or fluid kind
// (no list). False, with *list null, when memory runs out.
bool new_cut_item_list(int32_t kind, const double sides[6], const double plane[4], const double fractions[12],
                       const int32_t states[12], int32_t value, MR_LIST** list);
// Gives the brick (whose md exists) `list` in place of its own, which is
// freed; the current geometry's copy shares it.
void take_cut_item_list(BRICK* brick, MR_LIST* list);

// Stream form over the current compressed stream. `budget` holds the bytes
// the block still has; mr_read refuses counts that do not fit and lowers
// it by what it reads. mr_read leaves *list null for a count of 0.
int mr_write(const MR_LIST* list);
int mr_read(MR_LIST** list, int64_t* budget);

// ---- the partial-volume work record ----
struct MCV {
  int16_t type;      // +1 fluid, -1 solid
  double side[6];    // part of each side belonging to the partial volume
  int32_t gi;        // geometry index
};

struct MF {
  MCV* mcv;          // n_pv entries used, capacity + 1 allocated
  int32_t n_pv;      // partial volumes (items + 1)
  int8_t* bi;        // cv number in the brick of each partial volume
  MFW* mfw;          // n_items used, capacity allocated
  int32_t n_items;
  int32_t capacity;  // items the arrays hold
};

int mf_create(MF* mf, int32_t capacity, bool neighbour);
void mf_load(MF* mf, const MR_LIST* list, int partial);
// mf_load of a brick's list, or one partial volume for a brick without
// one; the last partial volume takes the brick's geometry index.
void mf_load_brick(MF* mf, const BRICK* brick, int partial);
void mf_set_types(MF* mf);
void mf_split_sides(MF* mf);
int mf_number_cvs(MF* mf);
void mf_free(MF* mf);

// Medium sign of a geometry: -1 when its type marks it solid, +1
// otherwise; indices outside the table take the table's default type.
int mesh_geometry_sign(int32_t gi);

// Centre of the cut plane's polygon inside the brick box `bounds`
// (x0, x1, y0, y1, z0, z1). The plane holds the point centre - dist * normal.
void calc_cut_center(const double bounds[6], const double normal[3], double dist,
                     double centre[3]);
// The point of a brick's cut plane {p : (p - centre)·normal + offset = 0}
// that the line from the brick centre towards the centroid of the box
// corners beyond the plane (on the side away from the centre) meets. With
// the centre on the plane, or no corner beyond it, the centre's foot on
// the plane.
void plane_point_in_box(const double centre[3], double offset, const double normal[3], const double box[6],
                        double point[3]);

// ---- the faces a brick's surface crossings lie on ----
// Calls visit(point, axis, line, i) for every crossing of the current
// geometry's rays with the brick's twelve edges (x-stack rays along each
// edge, within the edge): the crossing point, the edge's axis, its ray and
// the crossing's index on the ray.
template <class Visit>
void for_each_edge_crossing(const BRICK* brick, Visit visit);
// The x-stack ray along edge e of the brick (null when none is stored).
inline const xs* brick_edge_line(const BRICK* brick, int e);
// The model face (index into the geometry's faces) of a crossing: that of
// the crossing's triangle when the ray names it, else that of the nearest
// triangle the ray through the point may meet; -1 when none is known.
int32_t edge_crossing_face(const double point[3], int axis, const xs* line, int32_t i);
// 1 when every surface crossing on the brick's twelve edges belongs to one
// face of the current geometry, 0 as soon as a second face is found, and 0
// for a brick that is not cut (`type` below 1) or a geometry without
// triangles. A crossing whose face is unknown counts as another face.
int32_t brick_single_face(const BRICK* brick);

#include "common/mesh/3d_msh_rfd_edges.inl"
