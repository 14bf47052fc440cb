// The bodies the display draws, on a model of the stand-in host: every
// body of a part with one face record per face.
#include <gtest/gtest.h>

#include "post/geometry/CFaceDisplayRecord.h"
#include "post/geometry/standin_model_fixture.h"

namespace {

using DisplayBodies = qvtest::StandInModel;

TEST_F(DisplayBodies, APartGivesItsBodiesWithAFaceRecordEach) {
  CIndexList bodies;
  CFaceDisplayRecordList opaque, transparent;
  ASSERT_EQ(doc_->CollectDisplayBodies(bodies, &opaque, &transparent), 1);
  EXPECT_EQ(bodies.GetCount(), 1);
  EXPECT_EQ(opaque.GetCount() + transparent.GetCount(), 6);
  bodies.ReleaseAllInterfaces();
}

}  // namespace
