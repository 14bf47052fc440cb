// The direct face tessellation of the plot geometry on the stand-in host:
// a face's sheet gives its own area in triangles with a unit normal at
// every corner; bodies without faces leave the buffer as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "hostapi/IHostEntity.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/render/CTess.h"
#include "post/render/CTessData.h"

namespace {

using CTessFaces = qvtest::StandInModel;

TEST_F(CTessFaces, AFaceSheetGivesItsAreaWithUnitNormals) {
  CHostBodyList bodies;
  for (int f : {0, 1}) {
    qv::ComPtr<IHostFace> face;
    ASSERT_EQ(Face(f)->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(face.out())), S_OK);
    IHostModelerBody* sheet = nullptr;
    ASSERT_EQ(face->CreateSheetBody(&sheet), S_OK);
    bodies.push_back(sheet);
  }
  CTessData tess;
  ASSERT_EQ(doc_->m_tess.TessellateFaces(bodies, &tess), 1);
  ASSERT_GT(tess.nX, 0);
  EXPECT_EQ(tess.nX % 3, 0);
  EXPECT_NEAR(CTess::TrianglesArea(tess.X, tess.nX / 3), 2.0, 1e-6) << "two unit faces";
  for (int32_t v = 0; v < tess.nX; ++v) {
    const float* n = tess.N + 3 * v;
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5) << v;
  }
  CTess::ReleaseList(&bodies);
}

TEST_F(CTessFaces, NoFacesLeaveTheBufferAsItWas) {
  CTessData tess;
  CHostBodyList none;
  EXPECT_EQ(doc_->m_tess.TessellateFaces(none, &tess), 0);
  EXPECT_EQ(tess.nX, 0);
  EXPECT_EQ(tess.X, nullptr);
}

}  // namespace
