// The x-stack test (see the header).
#include "common/mesh/rt_xstack_test.h"

#include "common/mesh/3d_xs_correction.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/services/rt_config.h"

uint8_t rt_xstack_test_switch = 0;

namespace {
constexpr const char* kSourceName = "rt_xstack_test.cpp";
}  // namespace

void rt_xstack_test() {
  if (rt_xstack_test_switch == 0) return;
  // The iterator walks the cell table when there is one, else the tree.
  CBrickIterator bricks;
  bricks.InitWholeMesh();
  for (BRICK* b = bricks.NextLeaf(); b != nullptr; b = bricks.NextLeaf()) {
    if (!brick_corners_disagree(b)) continue;
    rt_log_printf("\nTest_Name: WARNING: xstack_test. %s, %s(%d)\n", "", kSourceName, __LINE__);
    return;
  }
  rt_log_printf("\nTest_Name: OK: xstack_test. %s\n", "");
}
