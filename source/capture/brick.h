// Brick key steps and face neighbours of the capture's bricks: the
// refinement, symmetry and conservation stages find the neighbours of a
// brick across its faces through brick keys (24 ints: per axis the base
// index and the child bits of levels 1 to 7).
#pragma once

#include <cstdint>

#include "common/mesh/3d_mesh.h"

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
