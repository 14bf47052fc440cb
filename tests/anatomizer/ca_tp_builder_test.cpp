// The topology builder on small plane-cut meshes: the thin-profiles
// constructor's log, and collections whose faces account for every brick
// side exactly once, at one level and across a refined brick.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anatomizer/tp_builder_fixture.h"
#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_tp_builder.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/results/b_io_bcf_mesh.h"
#include "support/thread_count.h"

namespace {

using anatomtest::AnatomizerTest;
using anatomtest::SPlane;

// The mesh core's steps after a collection that the volumes need: the cut
// faces' normals and areas from the side areas, the a-faces grouped by axis.
void correct_faces() {
  BCF_corrector();
  reorder_a_faces();
}

// The partial cvs' volumes and centres from the cut faces' side areas.
void place_cells() {
  calc_S0_fw();
  number_partial_cvs();
  ASSERT_EQ(place_cut_cells(), 1);
}

class CaTpBuilder : public anatomtest::TpBuilderTest {
 protected:
  // A 4x2x2 grid over [0,1]^3 (the coordinate stack at `level`); geometry 0
  // (solid) lies below the plane, the default medium (fluid) above it.
  void grid_with_plane(const SPlane& plane, int level = 0) {
    const std::vector<double> grid[3] = {{0, 0.25, 0.5, 0.75, 1}, {0, 0.5, 1}, {0, 0.5, 1}};
    build_grid(grid, 1, level);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    set_geometry_planes(0, {plane});
  }

  // A 16 x 16 x 16 grid over [0,1]^3 on the coordinate stack's level 1,
  // geometry 0 solid.
  static void sixteen_cube_grid(int geometries) {
    std::vector<double> grid[3];
    for (int a = 0; a < 3; ++a)
      for (int i = 0; i <= 16; ++i) grid[a].push_back(i / 16.0);
    build_grid(grid, geometries, 1);
    Geometries.pGeom[0].type = 1;
  }

  // The sixteen-cube grid through a sphere (geometry 0) and a plane
  // (geometry 1), with the bricks of a shell just outside the sphere
  // refined.
  static void sphere_and_plane_with_refined_shell() {
    sixteen_cube_grid(2);
    Geometries.pGeom[1].type = 0;
    const double centre[3] = {0.5, 0.5, 0.5};
    set_geometry_sphere(0, centre, 0.3, 24, 48);
    set_geometry_planes(1, {{{1, 0.1, 0}, -0.71}});
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k) {
          const double d = std::hypot((i + 0.5) / 16 - 0.5, (j + 0.5) / 16 - 0.5, (k + 0.5) / 16 - 0.5);
          if (d > 0.3 + 0.04 && d < 0.3 + 0.08) {
            ASSERT_EQ(split_brick(base_brick(i, j, k)), 1);
          }
        }
  }

  static double all_side_areas() {
    double sum = 0;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf())
      for (int a = 0; a < 3; ++a) sum += 2 * b->get_side_area(a);
    return sum;
  }

  // Every face on a brick side, counted once per cv that has it: a-faces
  // and brick-side w-faces twice, domain-boundary faces once.
  static double collected_side_areas() {
    double sum = 0;
    for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
      const double* areas = set == &Fa_fluid ? Fa_S_tmp : Fa_s_S_tmp;
      for (int32_t f = 0; f < set->count; ++f) sum += 2 * areas[f];
    }
    for (int32_t f = 0; f < nFw_total; ++f) {
      const FACE_W& w = Fw_total[f];
      if (w.type >= 10 && w.type <= 25) sum += w.area;
      if (w.type >= 30) sum += 2 * w.area;
    }
    return sum;
  }
};

TEST_F(CaTpBuilder, MeshWithoutBricksToCutLogsZeroBricks) {
  grid_with_plane({{1, 0, 0}, -0.3});
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) b->mb.set_index(1);
  CTpBuilder builder;
  ASSERT_EQ(builder.BuildThinProfiles(), 1);
  const std::string text = log();
  EXPECT_NE(text.find("MESH-TP (Thin Profiles) format constructor:\n"), std::string::npos);
  EXPECT_NE(text.find("\tBricks number:                        0\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tBricks topology:                        0.00 % (0 success)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t                                        0.00 % (0 failed)\n\n"), std::string::npos);
  EXPECT_EQ(text.find("Different nb-edge parts numbers"), std::string::npos);
  EXPECT_NE(text.find("\tFailed cv-mergings                    0\n"), std::string::npos);
}

TEST_F(CaTpBuilder, PlaneThroughOneColumnGivesTwoCvsInEachCutBrick) {
  grid_with_plane({{1, 0, 0}, -0.3});
  CTpBuilder builder;
  build(&builder);
  EXPECT_NE(log().find("\tBricks number:                        16\n"), std::string::npos) << log();
  EXPECT_NE(log().find("\tBricks topology:                      100.00 % (16 success)\n"), std::string::npos);
  // Four cut bricks in the column 0.25-0.5: a fluid and a solid cv each.
  EXPECT_EQ(nCV_fluid, 12);
  EXPECT_EQ(nCV_solid, 8);
  EXPECT_EQ(fw_kind_count(FW_KIND_FS), 4);
  EXPECT_EQ(fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS), 0);
  EXPECT_EQ(RefFacesData.count, 4);
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FS); ++f) {
    EXPECT_EQ(Fw_total[f].type, 0);
    EXPECT_NE(Fw_total[f].l_cv->brick, nullptr);
    EXPECT_EQ(Fw_total[f].l_cv->brick, Fw_total[f].r_cv->brick);
  }
  EXPECT_NEAR(collected_side_areas(), all_side_areas(), 1e-12);
  // Every cv lists its faces, its a-faces grouped by side.
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    EXPECT_EQ(b->state == 1 ? 2 : 1, b->n_cv);
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      EXPECT_EQ(CV_geom[cv.number], tp_cv_geometry(b, k));
      EXPECT_EQ(cv.is_solid(), cv.number >= nCV_fluid);
      for (int s = 0; s < 6; ++s) EXPECT_LE(cv.side_start[s], cv.side_start[s + 1]);
    }
  }
}

TEST_F(CaTpBuilder, SecondCollectionGivesTheSameFaces) {
  grid_with_plane({{1, 0.2, 0.1}, -0.4});
  CTpBuilder builder;
  build(&builder);
  const int32_t faces = nFw_total, fluid = Fa_fluid.count, solid = Fa_solid.count;
  const double area = collected_side_areas();
  tp_release_published();
  ASSERT_EQ(builder.CollectFaces(), 1);
  builder.Publish();
  ASSERT_EQ(builder.BuildCvFaceLists(), 1);
  EXPECT_EQ(nFw_total, faces);
  EXPECT_EQ(Fa_fluid.count, fluid);
  EXPECT_EQ(Fa_solid.count, solid);
  EXPECT_NEAR(collected_side_areas(), area, 1e-12);
  EXPECT_NEAR(area, all_side_areas(), 1e-12);
}

// Every cv's w-face and a-face lists, as face indices in list order.
std::vector<std::vector<int64_t>> cv_face_lists() {
  std::vector<std::vector<int64_t>> lists;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      std::vector<int64_t> fw, fa;
      for (int f = 0; f < cv.n_fw; ++f) fw.push_back(cv.fw[f] - Fw_total);
      for (int f = 0; f < cv.n_fa(); ++f) {
        const bool solid = cv.fa[f] >= Fa_solid.faces && cv.fa[f] < Fa_solid.faces + Fa_solid.count;
        fa.push_back(solid ? Fa_fluid.count + (cv.fa[f] - Fa_solid.faces) : cv.fa[f] - Fa_fluid.faces);
      }
      lists.push_back(fw);
      lists.push_back(fa);
    }
  }
  return lists;
}

// The cvs' lists come from the mesh's blocks: each cv lists every face that
// names it, once, and nothing else; a second collection gives the blocks
// back and lists the same faces in the same order.
TEST_F(CaTpBuilder, CvFaceListsFromTheBlocksListEachFaceOfTheCv) {
  grid_with_plane({{1, 0.2, 0.1}, -0.4});
  CTpBuilder builder;
  build(&builder);
  std::map<const CV*, std::multiset<const void*>> named;
  for (int32_t f = 0; f < nFw_total; ++f) {
    for (const CV* cv : {Fw_total[f].l_cv, Fw_total[f].r_cv}) {
      if (cv != nullptr) named[cv].insert(&Fw_total[f]);
    }
  }
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    for (int32_t f = 0; f < set->count; ++f) {
      for (const CV* cv : {set->faces[f].cv0, set->faces[f].cv1}) {
        if (cv != nullptr) named[cv].insert(&set->faces[f]);
      }
    }
  }
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      ASSERT_TRUE(cv.n_fw > 0 && cv.n_fa() > 0);
      EXPECT_TRUE(cv_face_blocks_own(cv.fw) && cv_face_blocks_own(cv.fa));
      std::multiset<const void*> listed(cv.fw, cv.fw + cv.n_fw);
      listed.insert(cv.fa, cv.fa + cv.n_fa());
      EXPECT_EQ(listed, named[&cv]) << "brick " << b->cell << " cv " << k;
    }
  }
  const auto first = cv_face_lists();
  tp_release_published();
  ASSERT_EQ(builder.CollectFaces(), 1);
  builder.Publish();
  ASSERT_EQ(builder.BuildCvFaceLists(), 1);
  EXPECT_EQ(cv_face_lists(), first);
}

// The lists' owners drop them in every way the mesh and the solver do: a
// leaf's cvs freed, a list replaced by one of the heap, a leaf refined with
// its cvs kept. Giving the blocks back leaves no cv pointing into them, and
// the mesh's release frees the heap's list and no slice of a block (the
// allocator or the sanitizer stops the test otherwise).
TEST_F(CaTpBuilder, DroppedAndRefinedCvsLeaveNoListInGivenBackBlocks) {
  grid_with_plane({{1, 0, 0}, -0.3}, 1);
  CTpBuilder builder;
  build(&builder);
  BRICK* freed = base_brick(0, 0, 0);
  BRICK* replaced = base_brick(1, 0, 0);
  BRICK* refined = base_brick(2, 0, 0);
  free_brick_cvs(freed);
  EXPECT_EQ(freed->cv, nullptr);
  CV& cv = replaced->cv[0];
  auto* heap = static_cast<FACE_W**>(m_calloc(cv.n_fw, sizeof(FACE_W*), mem__3d_rs_rings__cv_fw));
  ASSERT_NE(heap, nullptr);
  std::copy(cv.fw, cv.fw + cv.n_fw, heap);
  free_cv_face_list(&cv.fw);
  cv.fw = heap;
  EXPECT_FALSE(cv_face_blocks_own(cv.fw));
  ASSERT_EQ(split_brick(refined), 1);
  ASSERT_TRUE(cv_face_blocks_own(refined->cv[0].fw));
  release_cv_face_blocks();
  EXPECT_EQ(refined->cv[0].fw, nullptr);
  EXPECT_EQ(refined->cv[0].fa, nullptr);
  EXPECT_EQ(replaced->cv[0].fw, heap);
  EXPECT_EQ(replaced->cv[0].fa, nullptr);
}

// A refined brick next to cut and whole bricks of the base level: the
// children's sides pair with their parent-level neighbours part by part.
TEST_F(CaTpBuilder, RefinedBrickPairsItsChildrenWithTheCoarseNeighbours) {
  grid_with_plane({{1, 0, 0}, -0.3}, 1);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  ASSERT_EQ(split_brick(base_brick(2, 1, 1)), 1);
  CTpBuilder builder;
  build(&builder);
  EXPECT_NEAR(collected_side_areas(), all_side_areas(), 1e-12);
  EXPECT_EQ(builder.m_irregular[TP_NB_EDGE_PARTS], 0);
}

// The plane y + z = 0.45 leaves, on the side a refined brick shares with
// its coarse neighbour, a corner of one child whose a-face touches only the
// edges between the children: its neighbour cv is found through them.
TEST_F(CaTpBuilder, ChildAFaceInsideTheSideFindsItsNeighbourThroughTheSiblings) {
  const double r = std::sqrt(0.5);
  grid_with_plane({{0, r, r}, -0.45 * r}, 1);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  CTpBuilder builder;
  build(&builder);
  EXPECT_NEAR(collected_side_areas(), all_side_areas(), 1e-12);
}

struct SVolumeCase {
  const char* id;
  SPlane plane;
  int level;
  double solid;  // the part of the unit cube below the plane
};

// The inertia centres' cv volumes fill the domain, and split it where the
// plane does.
TEST_F(CaTpBuilder, CvVolumesAddUpToTheDomainAndSplitAtThePlane) {
  const SVolumeCase cases[] = {
      {"plane across x", {{1, 0, 0}, -0.3}, 0, 0.3},
      {"plane across z", {{0, 0, 1}, -0.6}, 0, 0.6},
      {"plane across x, refined brick", {{1, 0, 0}, -0.3}, 1, 0.3},
      {"oblique plane", {{0.6, 0.8, 0}, -0.5}, 0, 0.5 * (0.5 / 0.6) * (0.5 / 0.8)},
      {"plane y + z, refined brick", {{0, std::sqrt(0.5), std::sqrt(0.5)}, -0.45 * std::sqrt(0.5)}, 1, 0.45 * 0.45 / 2},
  };
  for (const SVolumeCase& c : cases) {
    SCOPED_TRACE(c.id);
    grid_with_plane(c.plane, c.level);
    if (c.level > 0) {
      ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
    }
    CTpBuilder builder;
    build(&builder);
    correct_faces();
    place_cells();
    EXPECT_EQ(NS_pid, NF_pid);
    double fluid = 0, solid = 0;
    volumes(&fluid, &solid);
    EXPECT_NEAR(fluid + solid, 1.0, 1e-12);
    EXPECT_NEAR(solid, c.solid, 1e-9);
    free_partial_cv_data();
    tp_release_published();
    AnatomizerTest::TearDown();
    AnatomizerTest::SetUp();
  }
}

// A sphere's curved surface through a 16 x 16 x 16 grid, one brick
// refined: the domain is filled exactly. Each cut cell takes a plane cut, so
// the sphere's volume converges with the square of the cell size: 9 % low
// at 8 cells, under 3 % at 16.
TEST_F(CaTpBuilder, SphereVolumeComesOutOfTheCutCells) {
  sixteen_cube_grid(1);
  Geometries.default_type = 0;
  const double centre[3] = {0.5, 0.5, 0.5}, radius = 0.3;
  set_geometry_sphere(0, centre, radius, 24, 48);
  ASSERT_EQ(split_brick(base_brick(8, 8, 12)), 1);
  CTpBuilder builder;
  build(&builder);
  EXPECT_NEAR(collected_side_areas(), all_side_areas(), 1e-12);
  correct_faces();
  place_cells();
  double fluid = 0, solid = 0;
  volumes(&fluid, &solid);
  EXPECT_NEAR(fluid + solid, 1.0, 1e-12);
  const double sphere = 4.0 / 3.0 * M_PI * radius * radius * radius;
  EXPECT_NEAR(fluid, sphere, 0.03 * sphere);  // inside the surface: the default medium
}

// The bytes of `n` items of T.
template <class T>
void put(std::string* out, const T* items, size_t n) {
  out->append(reinterpret_cast<const char*>(items), sizeof(T) * n);
}

// A structure's every count, cv geometry, w-face, a-face and rib entry.
std::string structure_bytes(const CBrickStruct& s) {
  std::string out;
  put(&out, &s.n_cv, 1);
  put(&out, &s.n_w, 1);
  put(&out, &s.n_a, 1);
  put(&out, s.mcv_geom_ind, s.n_cv);
  for (int i = 0; i < s.n_w; ++i) {
    const MFACE_W& w = s.mface_w[i];
    put(&out, &w.cv0, 1);
    put(&out, &w.cv1, 1);
    put(&out, w.edge_state, 12);
    put(&out, w.surface, 5);
    put(&out, &w.n_refs, 1);
    put(&out, w.ref_ids, static_cast<size_t>(w.n_refs));
    put(&out, w.ref_weights, static_cast<size_t>(w.n_refs));
    put(&out, w.edge_data, 12);
  }
  for (int i = 0; i < s.n_a; ++i) {
    const MFACE_A& a = s.mface_a[i];
    put(&out, &a.area, 1);
    put(&out, a.crd, 3);
    put(&out, &a.cv, 1);
    put(&out, &a.nb, 1);
  }
  put(&out, s.rib_count, 12);
  for (int e = 0; e < 12; ++e) put(&out, s.rib_fa_ind[e], 2u * s.rib_count[e]);
  return out;
}

// The constructor's result for every leaf: its status and its slot (an
// index, or the structure's bytes).
struct SLeafTopology {
  int8_t state;
  int32_t index;  // -100 for a structure
  std::string structure;
  bool operator==(const SLeafTopology&) const = default;
};

std::vector<SLeafTopology> leaf_topologies() {
  std::vector<SLeafTopology> out;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    const CBrickStruct* s = b->mb.structure();
    out.push_back({b->state, s == nullptr ? b->mb.index() : -100, s == nullptr ? "" : structure_bytes(*s)});
  }
  return out;
}

// The constructor's log without its time.
std::string without_time(const std::string& text) {
  const size_t at = text.find("Construction time:");
  return at == std::string::npos ? text : text.substr(0, at) + text.substr(text.find('\n', at));
}

// A 16 x 16 x 16 grid (one brick refined) through two geometries. The
// constructor checks whole bricks on worker threads and, with more than
// one thread, anatomizes the cut ones there too, each thread with its own
// instance; every leaf's topology, byte for byte, and the log (with the
// anatomizer's own messages) are the same for any count.
// The constructor over every leaf as the capture leaves it (slots not yet
// anatomized), with an empty log; its answer.
int build_from_fresh_leaves() {
  anatomtest::captured_log().clear();
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) brickstruct_release_slot(&b->mb, -2);
  CTpBuilder builder;
  return builder.BuildThinProfiles();
}

TEST_F(CaTpBuilder, ThreadCountChangesNoBrickTopology) {
  struct SModel {
    const char* name;
    bool sphere;                // geometry 0 a sphere, else a plane on grid lines
    const char* expected_note;  // a message the anatomizer gives on this model
  };
  const SModel models[] = {
      {"sphere and plane", true, nullptr},
      // Crossings on brick corners: the anatomizer warns of each, so the
      // messages of bricks anatomized ahead must come out in brick order.
      {"planes on grid lines", false, "Ray-intersection point and brick vertex are equal."},
  };
  for (const SModel& model : models) {
    SCOPED_TRACE(model.name);
    sixteen_cube_grid(2);
    Geometries.pGeom[1].type = 0;
    const double centre[3] = {0.5, 0.5, 0.5};
    if (model.sphere) set_geometry_sphere(0, centre, 0.3, 24, 48);
    else set_geometry_planes(0, {{{1, 0, 0}, -0.5}});
    set_geometry_planes(1, {{{1, 0.1, 0}, -0.71}});
    ASSERT_EQ(split_brick(base_brick(8, 8, 12)), 1);
    std::vector<SLeafTopology> first;
    std::string first_log;
    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(threads);
      const testsupport::ThreadCount count(threads);
      ASSERT_EQ(build_from_fresh_leaves(), 1) << log();
      if (first.empty()) {
        first = leaf_topologies();
        first_log = without_time(log());
        continue;
      }
      EXPECT_TRUE(leaf_topologies() == first);
      EXPECT_EQ(without_time(log()), first_log);
    }
    if (model.expected_note != nullptr) {
      EXPECT_NE(first_log.find(model.expected_note), std::string::npos);
    }
    // Whole bricks of each geometry and the rest, and cut ones.
    std::set<int32_t> kinds;
    for (const SLeafTopology& leaf : first) kinds.insert(leaf.index);
    EXPECT_EQ(kinds, (std::set<int32_t>{-100, 0, 1, 2}));
    TearDown();
    SetUp();
  }
}

// Every array of a collection and what it wrote into the leaves (each
// cv's number and flags, each structure's neighbour marks), cvs by number.
std::string collection_bytes(const CTpBuilder& builder) {
  const CBcf& b = builder.m_bcf;
  std::string out;
  const int32_t counts[] = {b.n_cv_fluid, b.n_cv_solid, b.n_fa_fluid, b.n_fa_solid, b.n_fw, b.n_brick_side, b.n_thin,
                            b.n_ref,      builder.m_irregular[TP_NB_EDGE_PARTS]};
  put(&out, counts, std::size(counts));
  put(&out, b.kind_count, BCF_KIND_COUNT);
  put(&out, b.kind_offset, BCF_KIND_COUNT);
  put(&out, b.CV_geom, static_cast<size_t>(b.n_cv_fluid + b.n_cv_solid));
  auto number = [](const CV* cv) { return cv != nullptr ? cv->number : -1; };
  for (int solid = 0; solid < 2; ++solid) {
    const FACE_A* faces = solid != 0 ? b.Fa_s_total : b.Fa_total;
    const int32_t n = solid != 0 ? b.n_fa_solid : b.n_fa_fluid;
    for (int32_t f = 0; f < n; ++f) {
      const int32_t cvs[2] = {number(faces[f].cv0), number(faces[f].cv1)};
      put(&out, cvs, 2);
    }
    put(&out, solid != 0 ? b.Fa_s_S_tmp : b.Fa_S_tmp, static_cast<size_t>(n));
    put(&out, solid != 0 ? b.Fa_s_axis_tmp : b.Fa_axis_tmp, static_cast<size_t>(n));
  }
  for (int32_t f = 0; f < b.n_fw; ++f) {
    const FACE_W& w = b.Fw_total[f];
    const int32_t ids[4] = {w.fid, number(w.l_cv), number(w.r_cv), number(w.owner)};
    put(&out, ids, 4);
    put(&out, &w.type, 1);
    put(&out, &w.area, 1);
    put(&out, w.normal, 3);
    put(&out, w.crd, 3);
  }
  put(&out, b.Sedg_fw, static_cast<size_t>(BCF_EDGE_VALUES * b.n_ref));
  put(&out, b.Ntyp_fw, static_cast<size_t>(BCF_EDGE_VALUES * b.n_ref));
  for (int32_t f = 0; f < b.n_ref; ++f) {
    const SRefFacesData& r = b.RefFacesData[f];
    put(&out, &r.n, 1);
    put(&out, r.ind, static_cast<size_t>(r.n));
    put(&out, r.ds, static_cast<size_t>(r.n));
  }
  put(&out, b.RR_cpt, static_cast<size_t>(BCF_RR_VALUES * b.kind_count[BCF_KIND_FS]));
  put(&out, b.lambda_v_projections_cpt, static_cast<size_t>(b.kind_count[BCF_KIND_SS]));
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* leaf = it.NextLeaf(); leaf != nullptr; leaf = it.NextLeaf()) {
    for (int k = 0; k < leaf->n_cv; ++k) {
      put(&out, &leaf->cv[k].number, 1);
      put(&out, &leaf->cv[k].flags, 1);
    }
    const CBrickStruct* s = leaf->mb.structure();
    for (int i = 0; s != nullptr && i < s->n_a; ++i) put(&out, &s->mface_a[i].nb, 1);
  }
  return out;
}

// A 16 x 16 x 16 grid (4,096 leaves, several blocks of the collection's
// threads) through a sphere and a plane, with the bricks of a shell just
// outside the sphere refined: children cut and whole meet cut and whole
// parent-level bricks, and whole children next to cut bricks are
// anatomized on the fly. Every array of the collection, the faces' order
// included, the leaves' cv numbers and neighbour marks and the log are the
// same for any thread count, in both collections of a build.
TEST_F(CaTpBuilder, ThreadCountChangesNoCollectedFace) {
  ASSERT_NO_FATAL_FAILURE(sphere_and_plane_with_refined_shell());
  std::vector<std::string> first;
  std::string first_log;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    ASSERT_EQ(build_from_fresh_leaves(), 1) << log();
    CTpBuilder builder;
    std::vector<std::string> collections;
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(builder.CollectFaces(), 1) << log();
      collections.push_back(collection_bytes(builder));
    }
    if (first.empty()) {
      first = collections;
      first_log = without_time(log());
      continue;
    }
    EXPECT_TRUE(collections == first);
    EXPECT_EQ(without_time(log()), first_log);
  }
}

// The a-face sets after their reorder (counts, axis ranges, the partial
// faces' areas, each face's cvs), every cv's a-face list as indices into
// them, and the cut cells' records.
std::string reordered_bytes() {
  std::string out;
  auto number = [](const CV* cv) { return cv != nullptr ? cv->number : -1; };
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    put(&out, &set->count, 1);
    put(&out, set->start, 3);
    put(&out, set->n_area, 3);
    put(&out, set->n_by_fluid, 3);
    for (int a = 0; a < 3; ++a) put(&out, set->area[a], static_cast<size_t>(set->area[a] != nullptr ? set->n_area[a] : 0));
    for (int32_t i = 0; i < set->count; ++i) {
      const int32_t cvs[2] = {number(set->faces[i].cv0), number(set->faces[i].cv1)};
      put(&out, cvs, 2);
    }
  }
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    for (int c = 0; c < b->n_cv; ++c) {
      const CV& cv = b->cv[c];
      put(&out, cv.side_start, 7);
      for (int k = 0; k < cv.n_fa(); ++k) {
        const FACE_A* f = cv.fa[k];
        const bool fluid = f >= Fa_fluid.faces && f < Fa_fluid.faces + Fa_fluid.count;
        const int64_t at = fluid ? f - Fa_fluid.faces : -1 - (f - Fa_solid.faces);
        put(&out, &at, 1);
      }
    }
  }
  put(&out, PartCvFluid, 4 * static_cast<size_t>(NF_pid));
  put(&out, PartCvSolid, 4 * static_cast<size_t>(NS_pid));
  return out;
}

// The sphere and plane with a shell of refined bricks: the a-faces'
// classes and the cvs' lists redirected into the reordered sets on the
// pool's threads, and the inertia centres computed there, give the same
// sets, lists, records and log on 1, 3 and 8 threads.
TEST_F(CaTpBuilder, ThreadCountChangesNoReorderedFaceNorCutCellRecord) {
  std::string first, first_log;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    ASSERT_NO_FATAL_FAILURE(sphere_and_plane_with_refined_shell());
    CTpBuilder builder;
    build(&builder);
    correct_faces();
    place_cells();
    const std::string bytes = reordered_bytes();
    const std::string text = without_time(log());
    if (first.empty()) {
      first = bytes;
      first_log = text;
    } else {
      EXPECT_TRUE(bytes == first);
      EXPECT_EQ(text, first_log);
    }
    free_partial_cv_data();
    tp_release_published();
    AnatomizerTest::TearDown();
    AnatomizerTest::SetUp();
  }
}

// 255 planes through one column of bricks: each edge of its bricks along
// the planes' normal has more parts than a brick may hold. The constructor
// stops at the first of them whatever the thread count: the bricks after
// it are left to anatomize (their slots read -2, though threads had
// anatomized them ahead, and what those runs took from the heap is given
// back), and the log is the same.
TEST_F(CaTpBuilder, ElementLimitStopsTheBuildAtTheSameBrickOnAnyThreadCount) {
  // 16 x 4 x 4 leaves: enough for the threads to share them.
  std::vector<double> grid[3];
  for (int i = 0; i <= 16; ++i) grid[0].push_back(i / 16.0);
  for (int a = 1; a < 3; ++a)
    for (int i = 0; i <= 4; ++i) grid[a].push_back(i / 4.0);
  build_grid(grid, 2);
  Geometries.pGeom[0].type = 1;
  Geometries.pGeom[1].type = 0;
  std::vector<SPlane> planes;
  for (int i = 0; i < 255; ++i) planes.push_back({{1, 0, 0}, -(0.5001 + 0.000244 * i)});
  set_geometry_planes(0, planes);
  // Bricks cut within the limits beyond the column.
  set_geometry_planes(1, {{{1, 0.1, 0}, -0.71}});
  std::vector<SLeafTopology> first;
  std::string first_log;
  uint32_t first_held = 0;  // tracked heap bytes after the build
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    EXPECT_EQ(build_from_fresh_leaves(), 0);
    if (first.empty()) {
      first = leaf_topologies();
      first_log = log();
      first_held = Count_mem;
      continue;
    }
    EXPECT_TRUE(leaf_topologies() == first);
    EXPECT_EQ(log(), first_log);
    EXPECT_EQ(Count_mem, first_held);  // the results made ahead were given back
  }
  MemTrackingSwitch = tracking;
  const size_t at = first_log.find("Number of elements in brick");
  EXPECT_NE(at, std::string::npos) << first_log;
  EXPECT_EQ(first_log.find("Number of elements in brick", at + 1), std::string::npos);
  // Bricks before the one that stopped the build hold their results; the
  // rest are still to anatomize.
  std::set<int32_t> kinds;
  for (const SLeafTopology& leaf : first) kinds.insert(leaf.index);
  EXPECT_TRUE(kinds.count(-2) == 1 && kinds.count(0) == 1) << first_log;
  EXPECT_EQ(kinds.count(-100), 0u);
}

// ---- nBaseTop with the mesh core's steps stood in for ----
int defect_changes_left = 0;
int32_t removed_per_round = 0;
int remover_calls = 0;
bool break_numbering = false;

int fake_defect_detector() { return defect_changes_left-- > 0 ? 1 : 0; }
int fake_subdomain_remover(int32_t* removed) {
  ++remover_calls;
  *removed = removed_per_round;
  return 1;
}
// A leaf out of numbering order fails the inertia centres.
int breaking_defect_detector() {
  if (break_numbering) {
    CBrickIterator it;
    it.InitWholeMesh();
    it.NextLeaf()->cell = 99;
  }
  return fake_defect_detector();
}

const STpMeshSteps kFakeSteps = {breaking_defect_detector, fake_subdomain_remover};

class CaTpBuilderEntry : public CaTpBuilder {
 protected:
  void SetUp() override {
    CaTpBuilder::SetUp();
    defect_changes_left = 0;
    removed_per_round = 3;
    remover_calls = 0;
    break_numbering = false;
    tp_bind_mesh_steps(&kFakeSteps);
  }
  void TearDown() override {
    tp_bind_mesh_steps(nullptr);
    CaTpBuilder::TearDown();
  }
};

TEST_F(CaTpBuilderEntry, UnboundDefectDetectorsRefuseTheBuild) {
  tp_bind_mesh_steps(nullptr);
  grid_with_plane({{1, 0, 0}, -0.3});
  EXPECT_EQ(nBaseTop(), 0);
  EXPECT_NE(log().find("the defect detectors of the topology form are not available"), std::string::npos);
  EXPECT_EQ(log().find("MESH-TP (Thin Profiles)"), std::string::npos);
}

// A defect change repeats the collection at once; the second detector
// repeats it until its count stops falling, then one last round runs.
TEST_F(CaTpBuilderEntry, IterationsFollowTheDefectDetectors) {
  grid_with_plane({{0.6, 0.8, 0}, -0.5});
  defect_changes_left = 1;
  ASSERT_EQ(nBaseTop(), 1) << log();
  for (int i = 0; i <= 3; ++i) {
    const std::string line = "MESH-TP --> BCF-TP format (Iteration " + std::to_string(i) + "):\n";
    EXPECT_NE(log().find(line), std::string::npos) << i;
  }
  EXPECT_EQ(log().find("(Iteration 4)"), std::string::npos);
  EXPECT_EQ(remover_calls, 2);
  double fluid = 0, solid = 0;
  volumes(&fluid, &solid);
  EXPECT_NEAR(fluid + solid, 1.0, 1e-12);
  EXPECT_NEAR(solid, 0.5 * (0.5 / 0.6) * (0.5 / 0.8), 1e-9);
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) EXPECT_LE(b->state, 1);
}

TEST_F(CaTpBuilderEntry, FailedInertiaCentresEndTheBuildWithThree) {
  grid_with_plane({{1, 0, 0}, -0.3});
  break_numbering = true;
  EXPECT_EQ(nBaseTop(), 3);
  EXPECT_NE(log().find("\tnBaseTop() failed."), std::string::npos) << log();
}

// The topology form that a build leaves, written, read back and written
// again, gives the same bytes.
std::vector<uint8_t> write_topology(const std::string& path) {
  CFldFile f;
  if (f.Open(path.c_str(), "wb") != 1) return {};
  const int16_t code = 5;
  f.shrt_write(&code, 1);
  int32_t settings[256] = {};
  settings[8] = 1;  // brick structures are stored
  const bool written = xsl.Save(&f) && WriteTopology(&f, settings) == 1;
  f.Close();
  if (!written) return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CaTpBuilderEntry, TopologyFormRoundTripsByteForByte) {
  grid_with_plane({{0.6, 0.8, 0}, -0.5});
  ASSERT_EQ(nBaseTop(), 1) << log();
  char folder[] = "/tmp/tpbuildXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string first = std::string(folder) + "/a.cpt", second = std::string(folder) + "/b.cpt";
  const std::vector<uint8_t> written = write_topology(first);
  ASSERT_FALSE(written.empty());
  release_slots();
  tp_release_published();
  free_partial_cv_data();
  const int32_t geometries = Geometries.count;
  mesh_reset();
  ASSERT_EQ(alloc_geometries(geometries, mem__sparse_x_stack__Geometries_pGeom), 1);
  CFldFile f;
  ASSERT_EQ(f.Open(first.c_str(), "rb"), 1);
  ASSERT_EQ(f.ReadFormatCode(), 5);
  ASSERT_TRUE(xsl.Load(&f, 2));
  ASSERT_EQ(ReadTopology(&f), 1) << log();
  f.Close();
  EXPECT_EQ(write_topology(second), written);
  std::filesystem::remove_all(folder);
}

}  // namespace
