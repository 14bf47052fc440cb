// Brick key steps and face neighbours of the capture.
#include "capture/brick.h"

#include <cstring>

namespace {

BRICK* key_step(int axis, int level, int delta, bool wrap, const int32_t key[BRICK_KEY_SIZE],
                int32_t result[BRICK_KEY_SIZE]) {
  std::memcpy(result, key, sizeof(int32_t) * BRICK_KEY_SIZE);
  if (BaseBricks == nullptr || !step_brick_key(axis, level, delta, wrap, result)) return nullptr;
  return get_brick_by_key(result, level);
}

}  // namespace

BRICK* key_step_up_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, +1, true, key, result);
}

BRICK* key_step_up(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, +1, false, key, result);
}

BRICK* key_step_down_periodic(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, -1, true, key, result);
}

BRICK* key_step_down(int axis, int level, const int32_t key[BRICK_KEY_SIZE], int32_t result[BRICK_KEY_SIZE]) {
  return key_step(axis, level, -1, false, key, result);
}

int get_face_neighbours(const BRICK* brick, const int32_t key[BRICK_KEY_SIZE], int side, BRICK* out[4]) {
  return get_side_bricks(brick, key, side, out);
}
