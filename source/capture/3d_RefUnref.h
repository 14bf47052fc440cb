// Brick refinement of the capture: a leaf brick is split into eight
// children that start undetermined for the current geometry, and every
// split keeps the mesh 2:1 balanced by refining coarser face neighbours
// first. Also the 2-D symmetry check and the notice that publishes the
// cell counts to the host.
#pragma once

#include <cstdint>

struct BRICK;

// Raised while the cell-criteria refinement runs: new children then get a
// `mark_level` of 0.
extern int32_t cpt_cell_criteria_refinement;
// Raised while the fluid-channel refinement runs: new children then get
// their parent's `mark_level` + 1.
extern int32_t cpt_channel_refinement;

// Splits a leaf brick into eight undetermined children; 1. A brick at the
// coordinate stack's deepest level stays a leaf. When the children cannot
// be allocated the brick stays a leaf and the run takes the out-of-memory
// path (std::bad_alloc).
int refine_brick(BRICK* brick, void* scan_data);
// Refines a brick marked with CPT_REFINE_MARK after its coarser face
// neighbours; 1. From outside an unmarked brick is left alone.
int refine_brick_balanced(BRICK* brick, void* scan_data);

// Captures a brick still undetermined for the current geometry (scan
// callback); 1.
int cut_new_brick(BRICK* brick, void* scan_data);

// Copies the cell counts of geometry 0 and the leaf count as the total,
// and sends the counts to the host monitor.
void publish_cell_counts();
// In a two-dimensional task (I[93] = task axis + 1) refines until both
// brick layers across the task's thickness are refined alike, then brings
// the new bricks into every further geometry; nothing in a
// three-dimensional task. Stops early when the refined bricks cannot be
// split further or their rays cannot be cast (the run is then stopped).
void check_2d_symmetry();
// Captures the bricks still undetermined in each geometry after the first
// from rays cast for them, then makes geometry 0 current and numbers the
// leaves in walk order; 1, or 0 when the run was stopped (also by rays
// that could not be cast).
int capture_new_bricks_of_other_geometries();

// With any periodic axis: refines the bricks whose fully open side faces
// four finer bricks of which one is cut and only partly open on the side
// facing back, and captures the new bricks; logs what it did.
void refine_bb_face_situations();

// ---- channel estimates ----
// The cells that the segment a-b inside a brick crosses: one piece at the
// brick's level, or, for a brick marked for refinement, up to four pieces
// cut at the brick's mid-planes at the next level, each worth twice its
// share. Fills values and levels (room for 4) and returns the number of
// pieces; 0 for a zero-length segment.
int segment_cells(const BRICK* brick, const double a[3], const double b[3], double values[4], int32_t levels[4]);
// How much a wall's orientation shortens the cells across its channel: 1
// for a wall normal along an axis, sqrt(2) at 45 degrees in a plane; the
// cells a channel needs are the required count over this factor.
double channel_direction_factor(const double normal[3]);

// The state of the channel refinement's passes: the pass level (a pass
// refines bricks only below it), whether a brick was considered for
// marking, how many were newly marked, and whether walls are found on the
// geometry's triangles (then solid bricks may be marked too).
struct SChannelPass {
  int32_t pass_level = 1;
  bool changed = false;
  int32_t marked = 0;
  bool triangle_mode = true;
};
extern SChannelPass ChannelPass;

// The channel test along one ray that crossed n bricks (entries and exits
// per brick, the wall normal as direction): 1 when the channel has the
// cells its settings ask for (or the test does not apply), else 0 after
// marking the bricks to refine, coarser side first from both walls.
int refine_channel_along_ray(BRICK* const* bricks, const double (*entries)[3], const double (*exits)[3], int n,
                             const double direction[3]);

// Most bricks a channel ray may cross (the walk fails beyond).
inline constexpr int CHANNEL_RAY_MAX = 40;
inline constexpr int CHANNEL_RAY_FAILED = -2;
inline constexpr int CHANNEL_RAY_NOT_CAST = -3;

// Walks a ray from the cut plane of a partial brick along the plane's
// normal through the fluid to the opposite wall, recording each brick
// crossed (the start brick first) with its entry and exit point, at most
// max of them. The number recorded; CHANNEL_RAY_NOT_CAST for a brick that
// is not cut (or was stamped in this pass), CHANNEL_RAY_FAILED when the
// walk fails: no exit side, a second edge hit, more than max bricks, or a
// domain side that neither mirrors nor wraps the ray.
int cast_channel_ray(BRICK* brick, BRICK** bricks, double (*entries)[3], double (*exits)[3], int max);
// The same walk from a given start point in the brick along a given unit
// direction, whatever the brick's type.
int cast_channel_ray_from(BRICK* brick, const double start[3], const double direction[3], BRICK** bricks,
                          double (*entries)[3], double (*exits)[3], int max);

// The sandwich test of a channel pass (scan callback): marks a fluid or
// cut leaf below its channel level that lies between two refined
// neighbours along an axis, one of them refined by a volume mark, or a cut
// leaf whose closed side faces away from a refined neighbour. 1.
int channel_sandwich_test(BRICK* brick, void* scan_data);

// The channel test of a cut brick along one ray from its wall: the ray's
// bricks are marked as refine_channel_along_ray decides. Its result; a
// failed test stamps the brick with the pass level when the configuration
// asks for it (the brick is then skipped for the rest of the pass).
int channel_single_ray_test(BRICK* brick);
// The channel test along one ray from every triangle of the current
// geometry inside the brick, each along the triangle's normal: 1 when all
// of them resolved; otherwise 0, stamping the brick as above.
int channel_multi_ray_test(BRICK* brick);
// The per-brick channel test of a pass (scan callback): reports progress
// by the brick's number, then tests a cut brick along its cut plane's
// normal when its surface is one face of the geometry (or walls are not
// found on triangles) and along its triangles' normals otherwise; with
// thin walls on every brick gets the triangles' test. 1.
int channel_brick_test(BRICK* brick, void* scan_data);
