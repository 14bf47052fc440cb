// Brick key steps and face neighbours of the capture's bricks: the
// refinement, symmetry and conservation stages find the neighbours of a
// brick across its faces through brick keys (24 ints: per axis the base
// index and the child bits of levels 1 to 7).
#pragma once

#include <cstdint>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"

class TrianglesMap;

// The brick one cell of `level` further along `axis` from `key` (the key
// moved is left in `result`), descending at most to `level`; null beyond a
// non-periodic domain. The _periodic forms wrap around a periodic axis,
// the others give null beyond the domain whatever the axis.
BRICK* key_step_up_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]);
BRICK* key_step_up(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]);
BRICK* key_step_down_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]);
BRICK* key_step_down(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]);

// The bricks across side 0..5 of a brick with its key: 0 none, 1 the
// neighbour (same level or coarser) in out[0], 4 the neighbour's children
// that touch the side.
int get_face_neighbours(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]);

// ---- point location ----
// The leaf brick that holds the point, with its key (the base indices and
// the child bits down to the leaf's level; deeper entries are left as they
// were); null, the key untouched, for a point outside the base grid. A
// point on an interior base line or a box midpoint goes to the upper cell.
BRICK* find_brick_key_by_point(const double point[3], int32_t key[BRICK_KEY_SIZE]);
// +1 when the point lies on the fluid side of the brick whose own box is
// given, else -1: a fluid brick +1, a solid or bad one -1, a partial one by
// the side of its cut plane (a point on the plane is -1), any brick still
// undetermined +1.
int32_t brick_point_side(const double point[3], const double box[6], const BRICK* brick);

// ---- the capture's own fields of a brick ----
// The capture keeps its per-brick fields in members of the mesh core's
// brick record that the capture has no other use for: `refine_mark` in
// `mark`, `mark_level` in `ref_level`, `cut_kind` in `refinements`, and
// `settings_index` (16 bits) with `channel_pass` in the bytes of
// `criterion`, which the capture never reads as a number.
static_assert(sizeof(BRICK) == 72, "the capture's brick fields assume the 72-byte brick record");

inline constexpr int8_t CPT_REFINE_MARK = 50;  // '2': refine this brick

inline int8_t& refine_mark(BRICK* brick) { return brick->mark; }
inline int8_t& mark_level(BRICK* brick) { return brick->ref_level; }
inline int8_t& cut_kind(BRICK* brick) { return brick->refinements; }
inline int8_t cut_kind(const BRICK* brick) { return brick->refinements; }
uint16_t settings_index(const BRICK* brick);
void set_settings_index(BRICK* brick, uint16_t index);
uint8_t channel_pass(const BRICK* brick);
void set_channel_pass(BRICK* brick, uint8_t pass);

// Clears the capture's fields of a new brick.
void clear_capture_fields(BRICK* brick);

// ---- brick capture and refinement criteria ----
// Whether the current geometry's triangulation criteria ask to refine a
// leaf brick.
bool needs_triangulation_refinement(BRICK* brick);
// The thin-walls neighbour test: whether a leaf brick has a refined face
// neighbour whose children on the shared side hold some of the surface's
// triangles that the brick holds, so that the surface runs on into finer
// cells. False without a refined neighbour or without triangles.
bool needs_neighbour_refinement(TrianglesMap& map, BRICK* brick);
// Captures a leaf brick for the current geometry from the rays cast so
// far: sets and returns its `type` (-1 solid, 0 fluid, 1 partial, 2 bad)
// and sets its `cut_kind`.
int8_t capture_brick(BRICK* brick);
// The same for a leaf brick whose uncut_brick_kind is `kind` (not -1):
// stores that kind without computing the cut again.
int8_t capture_uncut_brick(BRICK* brick, int32_t kind);
// uncut_brick_kind of a leaf brick; safe on several threads at once.
int32_t brick_uncut_kind(const BRICK* brick);
// The same kind read off the active geometry's marks where they cover the
// brick (uncut_kind_marks).
int32_t brick_uncut_kind(const BRICK* brick, const CCornerMarks& marks);
// precut_brick of a leaf brick; safe on several threads at once.
bool brick_precut(const BRICK* brick, SPrecut* out);
// capture_brick of a leaf brick from its precut, without computing the cut
// again; the brick takes over the precut's `ctd`.
int8_t capture_precut_brick(BRICK* brick, SPrecut* cut);
// The cut class of a brick from the number of cells its crossings split it
// into, the flag of its first cell and its single-cell state.
int8_t cut_kind_for_cells(int32_t cells, int32_t first_cell_flag, int8_t state);
