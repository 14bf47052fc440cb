// A box mesh of unit cubes prepared for the capture: every brick
// undetermined, with the global mesh settings only.
#pragma once

#include <gtest/gtest.h>

#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "support/box_mesh.h"

namespace cpttest {

inline void PrepareCaptureBox(int32_t nx, int32_t ny, int32_t nz, int32_t level) {
  testsupport::SBoxMeshSetup setup;
  const int32_t n[3] = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) {
    setup.n[a] = n[a];
    setup.box[2 * a + 1] = n[a];
  }
  setup.level = level;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  MeshSettings.assign(1, SCaptureMeshSettings{});
  cpt_abort_flag = 0;
  ASSERT_EQ(prepare_capture_bricks(), 1);
}

inline void ReleaseCaptureBox() {
  MeshSettings.clear();
  testsupport::free_box_mesh();
  cpt_abort_flag = 0;
}

}  // namespace cpttest
