// The rays of the body surfaces over the mesh: the brick tables that relate
// corners, edges and sides to the rays, the verdict of a ray at a grid
// point, and the parity correction of a ray that disagrees with the two
// other rays through the same grid points. Also the check reporters of the
// whole mesh core and the two topology reports of the solver log.
#pragma once

#include <cstdint>

struct xs;
class CCornerMarks;
struct BRICK;
struct CTD;
struct MR_LIST;

// ---- brick tables ----
// Edge e runs from corner kEdgeCorners[e][0] to kEdgeCorners[e][1] along kEdgeAxis[e].
extern const int kEdgeCorners[12][2];
extern const int kEdgeAxis[12];
// Edges of corner c along x, y, z.
extern const int kCornerEdges[8][3];
// Two pairs of parallel edges per side (p0, p1, q0, q1).
extern const int kSideEdges[6][4];
// Polygon walk of a cut surface over the edges: per edge the three other
// edges of the side the cut leaves it by, for a state-2 and a state-3 edge.
extern const int kCutWalk[12][2][3];
// The axis whose ray disagrees with the other two, by 3-bit corner code; -1 none.
extern const int kDissenter[8];

// ---- check reporters ----
// Logs a failed invariant and returns the condition; the caller carries on.
int report_assertion(int condition, const char* file, int line, const char* message);
void report_warning(int condition, const char* file, int line, const char* message);

// Index of the last crossing of `ray` at or before `x` (-1 for none or no
// ray). A point on the last crossing counts as before it, on any other as
// after it.
int32_t ray_verdict(const xs* ray, double x);

// ---- parity correction ----
void correct_ray_line(const double point[3], int axis, const int32_t indices[3], int32_t step);
bool correct_brick_corner_rays(const double corners[8][3], const int codes[8],
                               const int32_t edge_indices[12][3], int32_t step);
// How many times correct_brick_corner_rays has edited rays so far: a change
// tells that rays read before may be stale.
int64_t brick_ray_corrections();

// ---- edge crossings of one brick ----
// Per edge e (ray `lines[e]` along the edge's axis, any may be null): the
// number of crossings on the edge (after the low end, up to the high end),
// the index of the first of them and the ray's crossing array (null when
// none lies on the edge); per corner a 3-bit code whose bit a is the parity
// of the crossings at or before the corner on its ray along axis a. Returns 1.
int collect_edge_xstack_crossings(const double corners[8][3], xs* const lines[12], int32_t counts[12],
                                  int32_t first[12], const double* arrays[12], int32_t codes[8]);
// Marks `corner` and every corner reached from it over edges whose
// remaining-crossing count is 0.
void mark_connected_vertices(int corner, int32_t marks[8], const int32_t remaining[12]);

// ---- brick cut ----
inline constexpr int MAX_BRICK_LAYERS = 4;
inline constexpr int BRICK_CUT_LAYER_ROOM = 10;
inline constexpr int BRICK_CUT_RECORD = 10;  // 6 side fractions, unit normal, plane distance

// The work record of the brick being cut; cleared before each brick.
struct BRICK_CUT {
  int32_t count;                                        // 1 uncut, else peeled layers + 1
  int32_t layer_counts[BRICK_CUT_LAYER_ROOM][12];       // crossings taken per edge
  int32_t layer_indices[BRICK_CUT_LAYER_ROOM][24];      // index taken from the front, from the back
  int32_t layer_flag[BRICK_CUT_LAYER_ROOM];             // 1 fluid layer, 0 solid
  double layer_record[BRICK_CUT_LAYER_ROOM][BRICK_CUT_RECORD];
  int32_t start_corner;
  int32_t remaining[12];                                // crossings on each edge
  int32_t first[12];                                    // index of the first of them
  int32_t codes[8];                                     // corner parity codes
  int32_t position[3];                                  // finest-level indices
  int32_t size;                                         // finest-level units
  int32_t layer_states[BRICK_CUT_LAYER_ROOM][12];
  double layer_fractions[BRICK_CUT_LAYER_ROOM][12];
  double bounds[6];                                     // xmin, xmax, ymin, ymax, zmin, zmax
  double sizes[3];
  const double* crossings[12];                          // the edge rays' x arrays
  xs** edge_rays;                                       // the 12 rays of the edges (`rays`)
  xs* rays[12];
  int32_t edge_indices[12][3];                          // the grid point each edge ray starts from
  double corners[8][3];
  int32_t layer_status[BRICK_CUT_LAYER_ROOM];           // 0, 1 double take, 2 no plane
  int32_t cells;                                        // cells the crossings split the brick into
  // The cut's item is what the conservation's plane refresh gives for a
  // brick with these bounds: the plane was found and the edges are as the
  // refresh's corner classes leave them.
  bool refresh_keeps;
  // A cut made ahead of its store (precut_brick): it may neither edit a ray
  // nor warn; `abandoned` tells that it would have.
  bool ahead;
  bool abandoned;
};
extern BRICK_CUT BrickCut;
// Non-zero (after truncation) for an axisymmetric model; set by the solver.
extern double axisymmetric_setting;

double face_open_fraction(double a, double b, double c, double d);
int cut_polygon_plane(const uint8_t states[12], const double fractions[12], double dx, double dy, double dz,
                      double* nx, double* ny, double* nz, double* distance);
void layer_plane(const double x[2], const double y[2], const double z[2], double record[BRICK_CUT_RECORD],
                 const double fractions[12], const uint8_t states[12], double plane[4], uint8_t* result);
void calc_brick_cut(const BRICK* brick, int level, const int32_t key[24], int32_t* kind, double sides[6],
                    double plane[4], double fractions[12], int32_t states[12], CTD** ctd);
// Recomputes the brick's cut for the active geometry and stores kind and
// `ctd` in its md; returns the kind in the low byte.
int32_t update_brick_cut(BRICK* brick, const int32_t key[24], int level, int32_t value);
// The kind the cut gives the brick of `key` at `level` for the active
// geometry when no ray crosses inside its edges and no corner's ray needs
// a correction (BRICK_FLUID or BRICK_SOLID); -1 when it takes the full
// cut. Reads the rays only, so any number of threads may ask at once.
int32_t uncut_brick_kind(int level, const int32_t key[24]);
// The same kind, read off `marks` (the active geometry's rays marked by
// uncut_kind_marks, which ray corrections since leave stale) where they
// cover the brick, else off the rays.
int32_t uncut_brick_kind(int level, const int32_t key[24], const CCornerMarks& marks);
// Marks the active geometry's rays at the corners of the base bricks by
// the uncut check's rule; false (no marks) when they cannot be made.
bool uncut_kind_marks(CCornerMarks* marks);
// Stores what update_brick_cut stores for a brick whose uncut_brick_kind
// is `kind` (value 0), without computing the cut again.
int32_t store_uncut_brick(BRICK* brick, int level, int32_t kind);

// A brick's cut computed ahead of its store, on any thread.
struct SPrecut {
  int32_t kind;
  double sides[6], plane[4], fractions[12];
  int32_t states[12];
  CTD* ctd;  // owned until stored or dropped
  // The brick's cut item list (null for a solid or fluid kind), made with
  // the cut so that its first touch of fresh memory falls on the thread
  // that cut; owned until stored or dropped.
  MR_LIST* mr;
  int32_t cells;
  int32_t first_layer_status;
  bool refresh_keeps;
  double bounds[6];
};
// The cut update_brick_cut would compute for the brick of `key` at `level`
// and the active geometry; false (nothing kept) when that cut would correct
// a corner's ray or print a warning, which only update_brick_cut may do.
// Reads the rays only, so any number of threads may ask at once.
bool precut_brick(int level, const int32_t key[24], SPrecut* out);
// Stores a precut as update_brick_cut (value 0) would store its cut; the
// brick takes over its `ctd` and `mr`.
int32_t store_precut_brick(BRICK* brick, int level, SPrecut* cut);
// Frees a precut that is not stored.
void drop_precut(SPrecut* cut);

// ---- topology reports ----
// The mesh generator's statistics, kept with the mesh.
struct SMeshStatistics {
  int32_t g_total_cv = 0, g_fluid_cv = 0, g_solid_cv = 0;
  int32_t thin_fluid = 0, thin_solid = 0;  // thin-profile cvs
  int32_t bad_bricks = 0;
  int32_t fa_fluid = 0, fa_solid = 0;
  int32_t fa_fluid_partial[3] = {0, 0, 0};
  int32_t fa_solid_partial[3] = {0, 0, 0};
  int32_t fa_solid_second[3] = {0, 0, 0};
  double memory_bytes = 0;
};
extern SMeshStatistics MeshStats;

// Counts the statistics of the mesh as it stands.
void refresh_mesh_statistics();

int print_solver_topology_data();
void print_geometry_topology_data();
