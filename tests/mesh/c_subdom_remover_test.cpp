// Subdomain construction by flood fill and the mesh-format defect remover:
// a fluid region split in two keeps its larger piece.
#include "common/mesh/c_subdom_remover.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_subdom_constructor.h"
#include "mesh/mesh_fixture.h"
#include "mesh/subdom_key_project.h"

namespace {

using meshtest::MeshTest;

constexpr int32_t kFluid = 0;  // geometry 0: the fluid region
constexpr int32_t kSolid = 1;  // geometry 1: a solid body
const uint8_t kFluidKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

using meshtest::KeyProject;

class SubdomRemover : public MeshTest {
 protected:
  void TearDown() override {
    free_bcf();
    MeshTest::TearDown();
  }
  // A row of bricks: 'f' fluid, 's' solid, '<' cut with fluid on the low-x
  // half, '>' cut with fluid on the high-x half.
  void row(const char* layout) {
    const int n = static_cast<int>(std::strlen(layout));
    build_grid(n, 1, 1);
    ASSERT_EQ(alloc_geometries(2, mem__3d_sw_mgeo__Geometries_pGeom), 1);
    Geometries.pGeom[kFluid].type = 0;
    std::memcpy(Geometries.pGeom[kFluid].id, kFluidKey, 16);
    Geometries.pGeom[kSolid].type = 1;
    for (int i = 0; i < n; ++i) {
      BRICK* b = base_brick(i, 0, 0);
      b->state = layout[i] == 's' ? BRICK_SOLID : BRICK_FLUID;
      b->mb.set_index(layout[i] == 's' ? kSolid : kFluid);
      if (layout[i] != '<' && layout[i] != '>') continue;
      MFW item{};
      const bool low = layout[i] == '<';
      const double fluid_part[6] = {low ? 1.0 : 0.0, low ? 0.0 : 1.0, 0.5, 0.5, 0.5, 0.5};
      for (int s = 0; s < 6; ++s) item.side[s] = fluid_part[s];
      item.normal[0] = low ? 1.0 : -1.0;
      ASSERT_EQ(add_md_mr(b, item, BRICK_PARTIAL, kFluid), 1);
      b->md->gi = kSolid;
      b->state = BRICK_PARTIAL;
    }
  }
};

TEST_F(SubdomRemover, ASolidCutsTheFluidIntoTwoSubdomains) {
  row("ff<>fff");
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  CSubdomConstructor c;
  ASSERT_EQ(c.ConstructByMedium(1), 1);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetSubdomain(0)->count, 3);
  EXPECT_EQ(c.GetSubdomain(1)->count, 4);
  EXPECT_EQ(c.GetSubdomain(0)->gi, kFluid);
  EXPECT_EQ(c.GetSubdomain(2), nullptr);
  ASSERT_EQ(c.ConstructByMedium(-1), 1);
  EXPECT_EQ(c.GetCount(), 1);  // the two solid halves share an a-face
}

TEST_F(SubdomRemover, TheSmallerPieceIsGivenToItsMostCommonNeighbour) {
  row("ff<>fff");
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  KeyProject project;
  project.keys.assign(kFluidKey, kFluidKey + 16);
  CMeshSubdomRemover remover(&project);
  EXPECT_EQ(remover.Run(), 1) << log();
  EXPECT_EQ(nCV_fluid, 4);
  EXPECT_TRUE(base_brick(0, 0, 0)->cv[0].is_solid());
  EXPECT_EQ(base_brick(2, 0, 0)->n_cv, 1);  // its cut went with the fluid piece
  EXPECT_NE(log().find("2 subdomains.\n"), std::string::npos);
  EXPECT_NE(log().find("1 subdomains.\n"), std::string::npos);
  EXPECT_NE(log().find("OK.(correction in 3 bricks).\n"), std::string::npos) << log();
  CSubdomConstructor c;
  ASSERT_EQ(c.ConstructByMedium(1), 1);
  EXPECT_EQ(c.GetCount(), 1);
}

TEST_F(SubdomRemover, NothingToDoWithoutKeysOrWithOnePiece) {
  row("ff<>fff");
  ASSERT_EQ(mesh_to_bcf(), 1);
  KeyProject project;
  CMeshSubdomRemover no_keys(&project);
  EXPECT_EQ(no_keys.Run(), 0);
  // a host that claims more keys than it hands over gives only what it sent
  project.keys.assign(8, 0);
  project.claimed = 4;
  std::vector<uint8_t> keys;
  EXPECT_EQ(ReadSubdomainKeys(&project, &keys), 0);
  EXPECT_TRUE(keys.empty());
  project.keys.assign(16, 0xEE);  // a key no cv carries
  project.claimed = -1;
  CMeshSubdomRemover other_key(&project);
  EXPECT_EQ(other_key.Run(), 0);
  EXPECT_EQ(nCV_fluid, 7);
}

}  // namespace
