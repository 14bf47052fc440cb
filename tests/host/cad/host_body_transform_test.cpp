// A body of the stand-in modeler moved by a component's transform: the
// rotation by rows applied as row vector times matrix, then the translation.
#include <BRepPrimAPI_MakeBox.hxx>
#include <gtest/gtest.h>

#include "host/cad/host_modeler.h"
#include "hostapi/IHostModeler.h"

namespace {

TEST(HostBodyTransform, AQuarterTurnAndAShiftMoveTheBox) {
  IHostModelerBody* body = qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(), 4.0);
  ASSERT_NE(body, nullptr);
  // x -> y, y -> -x, then (10, 0, 0).
  const double turn[16] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0, 1, 0, 0, 0};
  int16_t done = 0;
  ASSERT_EQ(body->ApplyTransform(turn, &done), S_OK);
  EXPECT_EQ(done, 1);
  double box[6] = {};
  ASSERT_EQ(body->GetBodyBox(box), S_OK);
  EXPECT_NEAR(box[0], 8.0, 1e-6);
  EXPECT_NEAR(box[3], 10.0, 1e-6);
  EXPECT_NEAR(box[1], 0.0, 1e-6);
  EXPECT_NEAR(box[4], 1.0, 1e-6);
  EXPECT_NEAR(box[5], 3.0, 1e-6);
  IHostFaceEnum* faces = nullptr;
  ASSERT_EQ(body->EnumFaces(&faces), S_OK);
  IHostModelerFace* face = nullptr;
  ULONG fetched = 0;
  faces->Next(1, &face, &fetched);
  ASSERT_EQ(fetched, 1u);
  double faceBox[6] = {};
  ASSERT_EQ(face->GetFaceBox(faceBox), S_OK);
  EXPECT_GE(faceBox[0], 8.0 - 1e-6) << "the faces move with the body";
  face->Release();
  faces->Release();
  body->Release();
}

}  // namespace
