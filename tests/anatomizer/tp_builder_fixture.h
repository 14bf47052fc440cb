// The topology builder's test base: one published collection at a time,
// released with the partial-cv data after each test, and the cv volumes.
#pragma once

#include "anatomizer/anatomizer_fixture.h"
#include "common/anatomizer/ca_tp_builder.h"
#include "common/anatomizer/ff_inertia_center.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2.h"

namespace anatomtest {

class TpBuilderTest : public AnatomizerTest {
 protected:
  void TearDown() override {
    free_partial_cv_data();
    m_free(&fw_side_area);
    tp_release_published();
    AnatomizerTest::TearDown();
  }
  // One collection of the builder, published with the cvs' face lists.
  void build(CTpBuilder* builder) {
    ASSERT_EQ(builder->BuildThinProfiles(), 1) << log();
    ASSERT_EQ(builder->CollectFaces(), 1) << log();
    builder->Publish();
    ASSERT_EQ(builder->BuildCvFaceLists(), 1) << log();
  }
  // Fluid and solid volumes: whole bricks whole, partial cvs from the
  // inertia centres.
  static void volumes(double* fluid, double* solid) {
    *fluid = *solid = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      for (int k = 0; k < b->n_cv; ++k) {
        const CV& cv = b->cv[k];
        const double* part = cv.is_solid() ? PartCvSolid : PartCvFluid;
        const double v = cv.partial >= 0 ? part[4 * cv.partial] : b->get_volume();
        *(cv.is_solid() ? solid : fluid) += v;
      }
    }
  }
};

}  // namespace anatomtest
