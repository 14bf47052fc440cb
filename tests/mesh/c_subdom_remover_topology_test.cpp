// The defect remover of the topology form on small plane-cut meshes: a cv
// cut off from every brick side goes to the region across its cut face, the
// smaller piece of a split region goes to its neighbour, and the base
// topology mode of the mesh processing runs through both detectors.
#include <cmath>
#include <string>
#include <vector>

#include "anatomizer/tp_builder_fixture.h"
#include "common/mesh/3c_proc.h"
#include "common/mesh/c_subdom_remover.h"
#include "mesh/subdom_key_project.h"
#include "support/thread_count.h"

namespace {

using anatomtest::SPlane;

constexpr int32_t kRegion = 0;  // the planes' geometry
constexpr int32_t kOutside = 1; // the default medium beyond it
const uint8_t kRegionKey[16] = {7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};

using meshtest::KeyProject;

class TopologyRemover : public anatomtest::TpBuilderTest {
 protected:
  // A 4x2x2 grid over [0,1]^3 cut by planes of geometry 0 of the given type;
  // the default medium has the other type.
  void grid_with_planes(const std::vector<SPlane>& planes, int32_t region_type) {
    const std::vector<double> grid[3] = {{0, 0.25, 0.5, 0.75, 1}, {0, 0.5, 1}, {0, 0.5, 1}};
    build_grid(grid, 1);
    Geometries.pGeom[kRegion].type = region_type;
    Geometries.default_type = 1 - region_type;
    std::memcpy(Geometries.pGeom[kRegion].id, kRegionKey, 16);
    set_geometry_planes(kRegion, planes);
  }
  static BRICK* cut_brick() {
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
      if (b->mb.structure() != nullptr) return b;
    }
    return nullptr;
  }
  static bool has(const std::string& text) { return log().find(text) != std::string::npos; }
  // Each leaf's geometry index and whether it keeps a cut structure.
  static std::vector<std::pair<int32_t, bool>> leaf_outcomes() {
    std::vector<std::pair<int32_t, bool>> outcomes;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf())
      outcomes.emplace_back(b->get_subdom_index(), b->mb.structure() != nullptr);
    return outcomes;
  }
};

// The solid cv of a cut brick loses its a-faces and its brick-side faces;
// keeping its cut face it goes to the fluid across it and the brick becomes
// whole, without that face it cannot be placed and stays as it was.
TEST_F(TopologyRemover, ACvWithoutBrickSideFacesGoesToTheRegionAcrossItsCutFace) {
  struct Case {
    const char* id;
    bool keep_cut_face;
    int corrected;
    const char* count_line;
  } cases[] = {
      {"cut face kept", true, 1, "\t\tDefect cv                1\n"},
      {"no wall face", false, 0, "\t\tDefect cv                0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    grid_with_planes({{{1, 0, 0}, -0.3}}, 1);
    CTpBuilder builder;
    build(&builder);
    BRICK* b = cut_brick();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->n_cv, 2);
    CV& solid = b->cv[CV_geom[b->cv[0].number] == kRegion ? 0 : 1];
    ASSERT_TRUE(solid.is_solid());
    std::memset(solid.side_start, 0, sizeof(solid.side_start));
    int kept = 0;
    for (int k = 0; k < solid.n_fw; ++k) {
      if (c.keep_cut_face && solid.fw[k]->type == FW_FS) solid.fw[kept++] = solid.fw[k];
    }
    solid.n_fw = static_cast<uint8_t>(kept);
    CSubdomRemover remover(nullptr);
    EXPECT_EQ(remover.RemoveDefectCvs(), c.corrected);
    EXPECT_TRUE(has("\tDefect cv detector...\n"));
    EXPECT_TRUE(has(c.count_line)) << log();
    EXPECT_EQ(has("Cv without all faces."), !c.keep_cut_face);
    if (c.keep_cut_face) {
      EXPECT_TRUE(has("\tMESH-TP format corrector...\n\t\tBricks corrected         1\n")) << log();
      EXPECT_EQ(Fw_total, nullptr);  // the face structure is released for the next collection
      EXPECT_EQ(b->get_subdom_index(), kOutside);
    } else {
      EXPECT_NE(b->mb.structure(), nullptr);
      EXPECT_NE(Fw_total, nullptr);
    }
    TearDown();
    SetUp();
  }
}

// The region lies below x = 0.3 and above x = 0.8: its high piece, in the
// last column's cut bricks, is the smaller one and goes to the solid across
// its cut faces; those bricks become wholly solid.
TEST_F(TopologyRemover, TheSmallerPieceOfASplitRegionGoesToItsNeighbour) {
  grid_with_planes({{{1, 0, 0}, -0.3}, {{1, 0, 0}, -0.8}}, 0);
  CTpBuilder builder;
  build(&builder);
  KeyProject project;
  project.keys.assign(kRegionKey, kRegionKey + 16);
  CSubdomRemover remover(&project);
  EXPECT_EQ(remover.RemoveDefectSubdomains(), 1);
  EXPECT_EQ(remover.GetCount(), 1);
  EXPECT_TRUE(has("\tDefect subdomain detector...\n\t\t2 fluid subdomain(s).\n\t\t1 defect fluid subdomain(s).\n"
                  "\t\t1 solid subdomain(s).\n\t\t0 defect solid subdomain(s).\n"
                  "\tMESH-TP format corrector...\n\t\tBricks corrected         4\n"))
      << log();
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(base_brick(3, j, k)->get_subdom_index(), kOutside);
      EXPECT_NE(base_brick(1, j, k)->mb.structure(), nullptr);
    }
  }
  remover.Free();
}

// A fluid corner cut off by the plane x + y + z = 0.1 is a subdomain of one
// cv: it goes to the solid across its cut face and its brick becomes whole.
TEST_F(TopologyRemover, ASingleCvSubdomainGoesToItsNeighbour) {
  const double n = 1 / std::sqrt(3.0);
  grid_with_planes({{{n, n, n}, -0.1 * n}}, 0);
  CTpBuilder builder;
  build(&builder);
  CSubdomRemover remover(nullptr);
  EXPECT_EQ(remover.RemoveDefectSubdomains(), 1);
  EXPECT_EQ(remover.GetCount(), 1);
  EXPECT_TRUE(has("\t\t1 fluid subdomain(s).\n\t\t1 defect fluid subdomain(s).\n")) << log();
  EXPECT_TRUE(has("\t\tBricks corrected         1\n")) << log();
  EXPECT_EQ(base_brick(0, 0, 0)->get_subdom_index(), kOutside);
}

// The fluid and solid floods run at once on several threads: a split fluid
// region and a solid corner of one cv give the same log and the same
// corrected bricks on one thread and on eight.
TEST_F(TopologyRemover, ThreadCountChangesNoDefectOrMessage) {
  const double n = 1 / std::sqrt(3.0);
  struct Case {
    const char* id;
    std::vector<SPlane> planes;
    int32_t region_type;
    const char* counts;
  } cases[] = {
      {"split fluid region", {{{1, 0, 0}, -0.3}, {{1, 0, 0}, -0.8}}, 0,
       "\t\t2 fluid subdomain(s).\n\t\t1 defect fluid subdomain(s).\n"
       "\t\t1 solid subdomain(s).\n\t\t0 defect solid subdomain(s).\n"},
      {"solid corner of one cv", {{{n, n, n}, -0.1 * n}}, 1,
       "\t\t1 fluid subdomain(s).\n\t\t0 defect fluid subdomain(s).\n"
       "\t\t1 solid subdomain(s).\n\t\t1 defect solid subdomain(s).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string first_log;
    std::vector<std::pair<int32_t, bool>> first;
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(threads);
      const testsupport::ThreadCount count(threads);
      grid_with_planes(c.planes, c.region_type);
      CTpBuilder builder;
      build(&builder);
      KeyProject project;
      project.keys.assign(kRegionKey, kRegionKey + 16);
      CSubdomRemover remover(&project);
      const size_t before = log().size();
      EXPECT_EQ(remover.RemoveDefectSubdomains(), 1);
      EXPECT_TRUE(has(c.counts)) << log();
      const std::string removal_log = log().substr(before);
      if (first_log.empty()) {
        first_log = removal_log;
        first = leaf_outcomes();
      } else {
        EXPECT_EQ(removal_log, first_log);
        EXPECT_EQ(leaf_outcomes(), first);
      }
      remover.Free();
      TearDown();
      SetUp();
    }
  }
}

// Without the host's keys a region in two pieces is left alone; each piece
// has more than one cv and touches whole bricks, so nothing is a defect.
TEST_F(TopologyRemover, WithoutKeysTheSplitRegionStays) {
  grid_with_planes({{{1, 0, 0}, -0.3}, {{1, 0, 0}, -0.8}}, 0);
  CTpBuilder builder;
  build(&builder);
  CSubdomRemover remover(nullptr);
  EXPECT_EQ(remover.RemoveDefectSubdomains(), 0);
  EXPECT_EQ(remover.GetCount(), 0);
  EXPECT_TRUE(has("\t\t2 fluid subdomain(s).\n\t\t0 defect fluid subdomain(s).\n")) << log();
  EXPECT_FALSE(has("MESH-TP format corrector"));
  EXPECT_NE(Fw_total, nullptr);
}

// The base topology mode runs the builder with the mesh core's detectors:
// one clean iteration, and the cv volumes fill the domain.
TEST_F(TopologyRemover, BaseTopologyModeRunsThroughTheDefectDetectors) {
  grid_with_planes({{{1, 0, 0}, -0.3}}, 1);
  ASSERT_EQ(process_mesh(1), 1) << log();
  EXPECT_TRUE(has("MESH-TP --> BCF-TP format (Iteration 0):\n")) << log();
  EXPECT_TRUE(has("\t\tDefect cv                0\n")) << log();
  EXPECT_TRUE(has("\t\t1 fluid subdomain(s).\n\t\t0 defect fluid subdomain(s).\n")) << log();
  EXPECT_FALSE(has("Iteration 1"));
  double fluid = 0, solid = 0;
  volumes(&fluid, &solid);
  EXPECT_NEAR(fluid + solid, 1.0, 1e-12);
  EXPECT_NEAR(solid, 0.3, 1e-9);
}

}  // namespace
