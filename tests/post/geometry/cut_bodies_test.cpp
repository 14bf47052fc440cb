// Cut bodies: the region rule (state 0 fluid and porous, 1 and 3 solid,
// others nothing) with one buffer per faces-database item in every region,
// sections against their exact areas, and the holder an outside caller
// passes to the cut tessellation.
#include <cstdlib>

#include "cut_fixture.h"
#include "postapi/qvpost_exports.h"

namespace {

using namespace cutfake;

// The holder of one call; it owns the buffers it receives.
struct Holder {
  CCutTessHolder holder;
  Holder(int axis, double value) {
    holder.normal[axis] = 1.0;
    holder.axis[(axis + 1) % 3] = 1.0;
    holder.point[axis] = value;
    const double domain[6] = {-1, 1, -2, 2, -3, 3};
    for (int i = 0; i < 6; ++i) holder.clipBox[i] = domain[i];
  }
  ~Holder() {
    for (CTessDataArray* array : {&holder.fluid, &holder.solid, &holder.porous}) {
      for (intptr_t i = 0; i < array->size; ++i) delete array->data[i];
      std::free(array->data);
    }
  }
  static double AreaOf(const CTessDataArray& array, int item) {
    return item < array.size ? Area(array.data[item]) : -1.0;
  }
};

// Five items of states 0, 1, 3, 0, 2: a fluid box with a box hole below
// z = 0 that a solid block fills, a fluid box above z = 0 around a solid
// cylinder (r 0.3, z 1 to 2) with a porous block (2 x 1, z 1 to 1.5), and
// an item of state 2 that fills the domain and belongs to no region.
class CutBodiesTest : public CutTest {
 protected:
  void SetUp() override {
    CutTest::SetUp();
    const TopoDS_Shape hole = Box(-0.5, -0.5, -2, 0.5, 0.5, -1);
    const TopoDS_Shape cylinder = Cylinder(0.3, 1, 2);
    faces_->items = {
        {0, {Cut(Box(-1, -2, -3, 1, 2, 0), hole)}, {}},
        {1, {hole}, {}},
        {3, {cylinder}, {}},
        {0, {Cut(Box(-1, -2, 0, 1, 2, 3), cylinder)}, {Box(-1, 1, 1, 1, 2, 1.5)}},
        {2, {Box(-1, -2, -3, 1, 2, 3)}, {}},
    };
  }
};

constexpr double kDisc = M_PI * 0.09;

TEST_F(CutBodiesTest, EachRegionHoldsOneBufferPerItemAndOnlyItsOwnItemsHaveSections) {
  struct SCase {
    const char* name;
    double z;
    double fluid[5], solid[5], porous[5];
    double tolerance;  // relative: the cylinder is tessellated
  } cases[] = {
      {"through the hole", -1.5, {7, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, 1e-9},
      {"through the cylinder and the porous block", 1.25, {0, 0, 0, 8 - kDisc - 2, 0}, {0, 0, kDisc, 0, 0},
       {0, 0, 0, 2, 0}, 5e-3},
      {"on the domain's top face", 3.0, {0, 0, 0, 8, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 1e-9},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Holder call(2, c.z);
    ASSERT_EQ(doc_->GetCutTess(&call.holder), 1);
    ASSERT_EQ(call.holder.fluid.size, 5);
    ASSERT_EQ(call.holder.solid.size, 5);
    ASSERT_EQ(call.holder.porous.size, 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(Holder::AreaOf(call.holder.fluid, i), c.fluid[i], c.tolerance * 8) << "fluid " << i;
      EXPECT_NEAR(Holder::AreaOf(call.holder.solid, i), c.solid[i], c.tolerance * 8) << "solid " << i;
      EXPECT_NEAR(Holder::AreaOf(call.holder.porous, i), c.porous[i], c.tolerance * 8) << "porous " << i;
    }
  }
}

// An external flow shows the plane itself where an item's cut meets no
// body; an internal flow leaves the buffer empty.
TEST_F(CutBodiesTest, AFluidItemWithoutSectionShowsThePlaneOnlyInAnExternalFlow) {
  for (int32_t problem : {1, 2}) {
    SCOPED_TRACE(problem);
    project_->problem = problem;
    Holder call(2, 2.5);
    ASSERT_EQ(doc_->GetCutTess(&call.holder), 1);
    // The plane is clipped by a body a little larger than the domain.
    EXPECT_NEAR(Holder::AreaOf(call.holder.fluid, 0), problem == 1 ? 0.0 : 8.0, 8 * 5e-4);
    EXPECT_NEAR(Holder::AreaOf(call.holder.fluid, 3), 8.0, 1e-9);
  }
}

// A plane beyond the domain is not moved into it for an outside caller:
// every item of every region keeps an empty buffer, in an external flow
// too (no plane shown), while a plane just inside still cuts.
TEST_F(CutBodiesTest, APlaneBeyondTheDomainGivesEmptyBuffersEverywhere) {
  project_->problem = 2;
  for (double z : {3.5, -40.0}) {
    SCOPED_TRACE(z);
    Holder call(2, z);
    ASSERT_EQ(doc_->GetCutTess(&call.holder), 1);
    for (const CTessDataArray* array : {&call.holder.fluid, &call.holder.solid, &call.holder.porous}) {
      ASSERT_EQ(array->size, 5);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(array->data[i]->nX, 0) << i;
    }
  }
  Holder inside(2, 2.9);
  ASSERT_EQ(doc_->GetCutTess(&inside.holder), 1);
  EXPECT_NEAR(Holder::AreaOf(inside.holder.fluid, 3), 8.0, 1e-9);
}

TEST_F(CutBodiesTest, WithoutASolidRegionOnlyTheFluidAndPorousItemsAreFilled) {
  project_->solid = 0;
  Holder call(2, -1.5);
  ASSERT_EQ(doc_->GetCutTess(&call.holder), 1);
  EXPECT_EQ(call.holder.fluid.size, 5);
  EXPECT_EQ(call.holder.porous.size, 5);
  EXPECT_EQ(call.holder.solid.size, 0);
}

TEST_F(CutBodiesTest, TheHoldersClipBoxClipsEverySection) {
  Holder call(2, -1.5);
  call.holder.clipBox[0] = 0.0;  // x from 0 to 1
  ASSERT_EQ(doc_->GetCutTess(&call.holder), 1);
  // The clip body is a little larger than the box (1.1e-4 of its extent).
  EXPECT_NEAR(Holder::AreaOf(call.holder.fluid, 0), 3.5, 1e-3);
  EXPECT_NEAR(Holder::AreaOf(call.holder.solid, 1), 0.5, 1e-3);
}

TEST_F(CutBodiesTest, RegionQueriesCutThePlotsPlaneClippedToItsBox) {
  Plot plot;
  plot.AddPlane(2, 1.25);
  plot.SetBox(-1, 1, -2, 2, -3, 3);
  CHostBodyList bodies;
  EXPECT_EQ(doc_->GetCutBodies3Solid(plot.plot, &bodies, 2), 1);
  EXPECT_EQ(bodies.size(), 1u);
  CTess::ReleaseList(&bodies);
  EXPECT_EQ(doc_->GetCutBodies3Solid(plot.plot, &bodies, 0), 0) << "item 0 has no solid";
  EXPECT_EQ(doc_->GetCutBodiesPorous(plot.plot, &bodies, 3), 1);
  EXPECT_EQ(bodies.size(), 1u);
  CTess::ReleaseList(&bodies);
  EXPECT_EQ(doc_->GetCutBodies3Fluid(plot.plot, &bodies, 3), 1);
  CTessData buffer;
  buffer.normalsSwitch = 1;
  buffer.precisionSwitch = 1;
  doc_->GetBodyListGeometry2(postcut::IndexListOf(bodies), &buffer, 0);
  EXPECT_NEAR(Area(&buffer), 8 - kDisc - 2, 5e-3 * 8) << "the porous block is not fluid";
  CTess::ReleaseList(&bodies);
}

TEST_F(CutBodiesTest, APlotWithoutReferencesCutsNothing) {
  Plot plot;
  CHostBodyList bodies;
  EXPECT_EQ(doc_->GetCutBodies3Fluid(plot.plot, &bodies, 0), 0);
  EXPECT_EQ(doc_->GetCutBodiesPorous(plot.plot, &bodies, 3), 0);
  EXPECT_EQ(doc_->GetCutBodies3Solid(plot.plot, &bodies, 1), 1) << "nothing to cut is no failure";
  EXPECT_TRUE(bodies.empty());
}

// The fluid at a plane reference is every fluid volume's section, the
// porous bodies included.
TEST_F(CutBodiesTest, APlaneReferenceGivesTheFluidAtItsSectionPorousIncluded) {
  faces_->items = {faces_->items[3], faces_->items[2]};
  faces_->volumes = 1;
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->normal[2] = 1.0;
  plane->axis[0] = 1.0;
  plane->offset = 1.25;
  CHostBodyList bodies;
  EXPECT_EQ(doc_->GetFluidBodiesAtReference(plane, &bodies), 1);
  CTessData buffer;
  buffer.normalsSwitch = 1;
  buffer.precisionSwitch = 1;
  doc_->GetBodyListGeometry2(postcut::IndexListOf(bodies), &buffer, 0);
  EXPECT_NEAR(Area(&buffer), 8 - kDisc, 5e-3 * 8);
  CTess::ReleaseList(&bodies);
  plane->offset = -1.5;
  EXPECT_EQ(doc_->GetFluidBodiesAtReference(plane, &bodies), 0) << "no fluid below z = 0";
  plane->refType = 3;  // a sketch: no fluid bodies
  plane->offset = 1.25;
  EXPECT_EQ(doc_->GetFluidBodiesAtReference(plane, &bodies), 0);
  EXPECT_TRUE(bodies.empty());
  plane->Release();
}

class CutTessWithoutDatabase : public CutTest {};

TEST_F(CutTessWithoutDatabase, AnswersZeroAndKeepsTheHolder) {
  project_->faces = nullptr;
  CCutTessHolder holder;
  holder.normal[2] = 1.0;
  holder.axis[0] = 1.0;
  EXPECT_EQ(doc_->GetCutTess(&holder), 0);
  EXPECT_EQ(holder.fluid.size, 0);
  EXPECT_EQ(holder.fluid.data, nullptr);
  EXPECT_EQ(doc_->GetCutTess(nullptr), 0);
}

}  // namespace
