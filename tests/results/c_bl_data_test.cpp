// The wall-triangle item ".wall_tr" over the stand-in host's pipe on a box
// mesh: building, the round trip through a file, hostile files, and the
// paged array that holds the lists.
#include "common/results/c_bl_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/blockfile/zstream.h"
#include "common/flowpar/v_flow_data.h"
#include "common/geometry/geom_log.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_depository.h"
#include "common/services/c_terminal.h"
#include "host/addin/qv_project.h"
#include "mesh/mesh_fixture.h"
#include "support/box_mesh.h"

namespace {

// Covers the store BLData: wall triangles taken from the host's model, the lists of triangles per
// brick, and wall values per control volume. The WallTriangles fixture connects the Terminal to a
// project and builds a box mesh around the model, because CreateWallTriangles needs both. Tests
// then save, free and load the data through a temporary file, or write damaged streams by hand.
// Marking faces as walls makes the build merge lists between neighbouring bricks, which needs a
// provider of neighbours. SElement is a small payload for testing the paged array alone.
struct SElement {
  int32_t a;
  double b;
};

TEST(PagedArray, ElementsStayPutAndStartZero) {
  c_arrays::CPagedArray<SElement> array;
  ASSERT_TRUE(array.Init(5000));
  std::vector<SElement*> seen;
  // Goes down from 4999 in steps of 2, so only the 2500 odd indices are touched and the pages are
  // not first used in rising order.
  for (int32_t i = 4999; i >= 0; i -= 2) {
    SElement* e = array.Get(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->a, 0);
    e->a = i;
    seen.push_back(e);
  }
  EXPECT_GT(array.page, 10);  // many pages
  for (size_t k = 0; k < seen.size(); ++k) {
    // The addresses handed out earlier must still hold after many more pages were added; users
    // keep such pointers.
    EXPECT_EQ(array.Get(4999 - 2 * int32_t(k)), seen[k]);
    EXPECT_EQ(seen[k]->a, 4999 - 2 * int32_t(k));
  }
  // Index 0 was never asked for. Find reports that as null, whereas Get creates the element.
  EXPECT_EQ(array.Find(0), nullptr);
  for (int32_t i : {-1, 5000, 1 << 30}) EXPECT_EQ(array.Get(i), nullptr);
  EXPECT_EQ(array.count, 2500);  // an index out of range empties nothing
}

// Per brick, its list and size.
using Lists = std::map<int32_t, std::pair<std::vector<int32_t>, float>>;

// Copies the lists into plain containers, so they can be compared after BLData is freed or
// rebuilt. A brick without a list has no key in the map.
Lists current_lists() {
  Lists out;
  for (int32_t b = 0; b < BLData.nBricks; ++b) {
    const STriangleList* item = BLData.cellTriangles.Find(b);
    if (item == nullptr) continue;
    std::vector<int32_t> list;
    // A negative number ends the stored list; no length is used.
    for (const int32_t* t = item->list; *t >= 0; ++t) list.push_back(*t);
    out[b] = {list, item->size};
  }
  return out;
}

class WallTriangles : public meshtest::MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    std::string error;
    project_ = qv::ComPtr<qvhost::CQVProject>::attach(
        qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/pipe", nullptr, &error));
    ASSERT_TRUE(project_) << error;
    Terminal.Connect(project_.get());
    const auto& model = project_->Model();
    // Counted straight from the host's faces, as an independent figure to hold against
    // BLData.nTriangles.
    for (int32_t f = 0; f < int32_t(model->Faces().size()); ++f) hostTriangles_ += model->FaceMesh(f).count;
    testsupport::SBoxMeshSetup setup;
    const int32_t n[3] = {4, 4, 12};
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = n[a];
      // The model's box stores three minima and then three maxima, the setup wants a pair per
      // axis: for axis 1 entries 1 and 4 go to 2 and 3. The margin of 0.003 keeps the model's
      // outermost triangles inside the mesh.
      setup.box[2 * a] = model->Box()[a] - 0.003;
      setup.box[2 * a + 1] = model->Box()[3 + a] + 0.003;
    }
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    // One refined brick makes the triangles fall into leaves of two sizes.
    ASSERT_TRUE(testsupport::refine(testsupport::box_brick(1, 1, 0)));
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    FreeWallTriangles();
    // The orientation test sets this global to 1; left so, later tests would get swapped vertices.
    I_arr[9] = 0;
    if (file_ != nullptr) std::fclose(file_);
    testsupport::free_box_mesh();
    Terminal.Disconnect();
    MeshTest::TearDown();
  }

  // A stored item written field by field.
  void Write(const std::function<void()>& fields) {
    std::rewind(file_);
    ASSERT_NE(stream_open_write2(file_), nullptr);
    fields();
    // The stream must be closed before the rewind, so that what it still holds reaches the file.
    ASSERT_EQ(stream_close2(), 1);
    std::rewind(file_);
  }

  // Every w-face gets wall number 0, whose boundary-layer record is zero.
  void MarkEveryFaceAWall() {
    // Needs nFw_total, so the face structure has to be built first. FaceFlow then borrows the two
    // vectors, and tests call flow_data_reset once they are done with it.
    walls_.assign(size_t(nFw_total), 0);
    records_.assign(size_t(BL_MIN_STRIDE), 0.0);
    FaceFlow.wall_map = walls_.data();
    FaceFlow.bl = records_.data();
    FaceFlow.bl_stride = BL_MIN_STRIDE;
    FaceFlow.n_walls = 1;
  }

  qv::ComPtr<qvhost::CQVProject> project_;
  int32_t hostTriangles_ = 0;
  FILE* file_ = nullptr;
  std::vector<int32_t> walls_;
  std::vector<double> records_;
};

TEST_F(WallTriangles, EveryTriangleReachesABrickAndTheListsSurviveAFile) {
  ASSERT_EQ(CreateWallTriangles(), 1);
  EXPECT_EQ(BLData.nTriangles, hostTriangles_);
  const Lists built = current_lists();
  ASSERT_FALSE(built.empty());
  // A triangle may cross several bricks and stand in several lists, so the test asks only that it
  // was placed at least once.
  std::vector<bool> placed(size_t(BLData.nTriangles), false);
  for (const auto& [brick, entry] : built) {
    EXPECT_GT(entry.second, 0.0f);
    for (size_t i = 0; i < entry.first.size(); ++i) {
      placed[size_t(entry.first[i])] = true;
      if (i > 0) {
        EXPECT_LT(entry.first[i - 1], entry.first[i]);  // once each, in triangle order
      }
    }
  }
  for (size_t t = 0; t < placed.size(); ++t) EXPECT_TRUE(placed[t]) << t;
  ASSERT_EQ(SaveWallTriangles(file_), 1);
  // Emptying the store first means the comparison below can succeed only with loaded data.
  FreeWallTriangles();
  std::rewind(file_);
  ASSERT_EQ(LoadWallTriangles(file_), 1);
  EXPECT_EQ(BLData.nTriangles, hostTriangles_);
  EXPECT_EQ(current_lists(), built);
}

TEST_F(WallTriangles, ReversedOrientationSwapsTheFirstAndLastVertex) {
  ASSERT_EQ(CreateWallTriangles(), 1);
  // A copy is needed because the second CreateWallTriangles rebuilds BLData.T.
  std::vector<float> plain(BLData.T, BLData.T + 9 * BLData.nTriangles);
  I_arr[9] = 1;
  ASSERT_EQ(CreateWallTriangles(), 1);
  for (int32_t t = 0; t < BLData.nTriangles; ++t)
    for (int k = 0; k < 3; ++k) {
      // A triangle is nine floats, three per vertex. The new floats 0 to 2 must equal the old 6 to
      // 8, while the middle vertex at 3 to 5 stays.
      ASSERT_EQ(BLData.T[9 * t + k], plain[size_t(9 * t + 6 + k)]);
      ASSERT_EQ(BLData.T[9 * t + 3 + k], plain[size_t(9 * t + 3 + k)]);
    }
}

TEST_F(WallTriangles, HostileFilesLoadNothing) {
  // A header is accepted only with the brick count of the present mesh, so the cases start from
  // the real number and spoil one thing each.
  const int32_t bricks = renumber_bricks();
  const int32_t n = hostTriangles_;
  const float size = 0.01f;
  struct Case {
    const char* what;
    std::vector<int32_t> head;  // nBricks, nTriangles, L
    std::vector<int32_t> list;  // brick, k, entries (the size goes between)
  };
  const std::vector<Case> cases = {
      {"brick count of another mesh", {bricks + 1, n, 1}, {0, 1, 0}},
      {"triangle count of another model", {bricks, n + 1, 1}, {0, 1, 0}},
      {"more lists than bricks", {bricks, n, bricks + 1}, {0, 1, 0}},
      {"brick out of range", {bricks, n, 1}, {bricks, 1, 0}},
      {"negative count", {bricks, n, 1}, {0, -1}},
      {"triangle number out of range", {bricks, n, 1}, {0, 2, 0, n}},
      {"negative triangle number", {bricks, n, 1}, {0, 1, -3}},
      {"a brick twice", {bricks, n, 2}, {0, 1, 0}},
      {"truncated", {bricks, n, 3}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write([&] {
      int_write2(c.head.data(), 3);
      // The repeated brick is written twice to match its header of 2 lists. The truncated case
      // promises 3 lists and gets one.
      const int32_t lists = std::string(c.what) == "a brick twice" ? 2 : 1;
      for (int l = 0; l < lists; ++l) {
        int_write2(&c.list[0], 1);
        flt_write2(&size, 1);
        // Writes k and the entries in one go, after the size. In {0, 2, 0, n} that is k = 2 with
        // triangles 0 and n, where n is one past the last valid number.
        int_write2(&c.list[1], int32_t(c.list.size()) - 1);
      }
    });
    EXPECT_EQ(LoadWallTriangles(file_), 0);
    EXPECT_EQ(BLData.nBricks, 0);
    EXPECT_EQ(BLData.T, nullptr);
  }
}

TEST_F(WallTriangles, WithoutTheHostGeometryAGoodFileIsUnavailableNotUnusable) {
  ASSERT_EQ(CreateWallTriangles(), 1);
  ASSERT_EQ(SaveWallTriangles(file_), 1);
  Terminal.Disconnect();  // no project, so no host geometry
  std::rewind(file_);
  // The results differ on purpose: 0 means the file is no good, -1 that the host geometry is
  // lacking. The same file loads below once the project is connected again.
  EXPECT_EQ(LoadWallTriangles(file_), -1);
  EXPECT_EQ(BLData.nBricks, 0);
  EXPECT_EQ(BLData.T, nullptr);
  Terminal.Connect(project_.get());
  std::rewind(file_);
  EXPECT_EQ(LoadWallTriangles(file_), 1);
}

}  // namespace

namespace {

const SDepositKind* FindSolverRow(int32_t kind) {
  // The table ends with a row of kind -1, so no length is needed; an unknown kind gives null.
  for (const SDepositKind* r = kSolverWallKinds; r->kind != -1; ++r)
    if (r->kind == kind) return r;
  return nullptr;
}

// The six face neighbours of a brick, as the depository's interpolation
// item would list them.
int32_t face_neighbours(int32_t brick, const int32_t** list) {
  // The caller gets a pointer into this static vector, valid only until the next call refills it.
  static std::vector<int32_t> found;
  found.clear();
  BRICK* b = nullptr;
  // The callback is a plain function pointer and cannot capture, so the wanted number and the
  // place for the answer travel through the void pointer.
  std::pair<int32_t, BRICK**> target(brick, &b);
  scan_mesh(
      [](BRICK* leaf, void* wanted) {
        auto* pair = static_cast<std::pair<int32_t, BRICK**>*>(wanted);
        if (leaf->cell == pair->first) *pair->second = leaf;
        return 1;
      },
      &target, SCAN_LEAVES);
  // An unknown brick leaves b null and gives no neighbours. A neighbour that is itself refined is
  // not a leaf and is skipped.
  for (int s = 0; b != nullptr && s < 6; ++s)
    if (const BRICK* n = b->get_neighbour(s); n != nullptr && n->is_leaf()) found.push_back(n->cell);
  *list = found.data();
  return int32_t(found.size());
}

// Every triangle of a brick's own list is in the merged list of each of its
// face neighbours.
void expect_own_triangles_reach_face_neighbours(const Lists& own, const Lists& merged) {
  for (const auto& [brick, entry] : own) {
    const int32_t* around = nullptr;
    const int32_t count = face_neighbours(brick, &around);
    for (int32_t k = 0; k < count; ++k) {
      const auto found = merged.find(around[k]);
      // A neighbour that had no triangles of its own must have gained a list by the merge, so a
      // missing key is a failure.
      ASSERT_NE(found, merged.end());
      for (int32_t t : entry.first)
        EXPECT_NE(std::find(found->second.first.begin(), found->second.first.end(), t), found->second.first.end());
    }
  }
}

// Every w-face of the mesh is a wall: wall bricks hand their triangles and
// sizes to their neighbours.
TEST_F(WallTriangles, WallBricksShareTheirTrianglesWithTheirNeighbours) {
  Geometries.pGeom[0].type = 0;
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1);
  // Comes after mesh_to_bcf, which makes the faces that are counted here.
  MarkEveryFaceAWall();
  WallNeighbourBricks = nullptr;
  // Static, because the sink is a lambda without captures and can reach only variables of static
  // storage.
  static std::string geomLog;
  geomLog.clear();
  geom_set_log_sink([](const char* text) { geomLog += text; });
  // Wall faces without a provider of neighbours must stop the build with a log line and leave
  // nothing in the store.
  EXPECT_EQ(CreateWallTriangles(), 0);
  geom_set_log_sink(nullptr);
  EXPECT_NE(geomLog.find("interpolation data of the depository"), std::string::npos) << geomLog;
  EXPECT_EQ(BLData.nBricks, 0);
  flow_data_reset();
  ASSERT_EQ(CreateWallTriangles(), 1);  // no wall faces: nothing to merge
  const Lists own = current_lists();
  // The reset above removed the walls to get the unmerged lists, so they are marked again for the
  // merged build.
  MarkEveryFaceAWall();
  WallNeighbourBricks = face_neighbours;
  ASSERT_EQ(CreateWallTriangles(), 1);
  const Lists merged = current_lists();
  WallNeighbourBricks = nullptr;
  flow_data_reset();
  free_bcf();
  size_t ownEntries = 0, mergedEntries = 0;
  for (const auto& entry : own) ownEntries += entry.second.first.size();
  for (const auto& entry : merged) mergedEntries += entry.second.first.size();
  // Checks that something was really merged; the test of the neighbours alone could pass on lists
  // that were already shared.
  EXPECT_GT(mergedEntries, ownEntries);
  expect_own_triangles_reach_face_neighbours(own, merged);
}

// The solver's item 3 merges over the brick neighbour lists (which hold
// the face neighbours and more), and leaves no provider behind.
TEST_F(WallTriangles, SolverItemMergesOverTheBrickNeighbourLists) {
  Geometries.pGeom[0].type = 0;
  Geometries.default_type = 0;
  ASSERT_EQ(mesh_to_bcf(), 1);
  ASSERT_EQ(CreateWallTriangles(), 1);  // no wall faces yet: the bricks' own lists
  const Lists own = current_lists();
  MarkEveryFaceAWall();
  // Starts without a provider, so the item has to install its own and take it away again, as
  // checked after compute.
  WallNeighbourBricks = nullptr;
  ASSERT_EQ(make_cell_array(), 1);  // the lists are built over the cell table
  // Drops any neighbour lists held from before, so the item must build them for this mesh.
  CBrickNeighbours::Free();
  const SDepositKind* row = FindSolverRow(3);
  ASSERT_NE(row, nullptr);
  SDepositKey key;
  key.kind = 3;
  ASSERT_EQ(row->compute(&key), 1);
  EXPECT_EQ(WallNeighbourBricks, nullptr);
  // Copied before the row's clear is called on the same key.
  const Lists merged = current_lists();
  row->clear(&key);
  CBrickNeighbours::Free();
  flow_data_reset();
  free_bcf();
  expect_own_triangles_reach_face_neighbours(own, merged);
}

}  // namespace

namespace {

int32_t cancel_at_first(int32_t, int32_t) { return 1; }
// The last value of done passed in; -1 means the callback was never called.
int32_t CalledUpTo = -1;
int32_t count_calls(int32_t done, int32_t) {
  CalledUpTo = done;
  return 0;
}

// The assignment asks the progress before every triangle; a nonzero answer
// leaves nothing built.
TEST_F(WallTriangles, ProgressSeesEveryTriangleAndCanCancel) {
  ASSERT_TRUE(CollectWallTrianglesIntoStore(false));
  ASSERT_EQ(AssignWallTriangles(cancel_at_first), 0);
  EXPECT_EQ(BLData.nBricks, 0);
  EXPECT_EQ(BLData.T, nullptr);
  // The cancelled run emptied the store, so the triangles are collected again before the second
  // assignment.
  ASSERT_TRUE(CollectWallTrianglesIntoStore(false));
  ASSERT_EQ(AssignWallTriangles(count_calls), 1);
  // The progress counts from zero and is asked before the work, so the last call shows one less
  // than the number of triangles.
  EXPECT_EQ(CalledUpTo, hostTriangles_ - 1);
}

// Stored wall values of five control volumes: two wall records, one thermal.
class StoredWallValues : public WallTriangles {
 protected:
  void SetUp() override {
    WallTriangles::SetUp();
    // The wall values load only when the triangle lists are present; without them LoadWallValues
    // gives -1.
    ASSERT_EQ(CreateWallTriangles(), 1);
    // Set by hand instead of building a flow field: 4 + 1 = 5 is the count a stored file must
    // carry.
    nCV_fluid = 4;
    nCV_solid = 1;
  }
  void TearDown() override {
    nCV_fluid = nCV_solid = 0;
    WallTriangles::TearDown();
  }
  // Writes the count of control volumes, then the wall records as index, five floats and a byte,
  // then the thermal records as index, three floats and a byte. Thermal indices simply run from 0.
  // With truncate the stream stops before the thermal count.
  void WriteValues(int32_t n, const std::vector<int32_t>& walls, int32_t thermals, bool truncate = false) {
    Write([&] {
      const int32_t count = int32_t(walls.size());
      int_write2(&n, 1);
      int_write2(&count, 1);
      for (int32_t v : walls) {
        const float f[5] = {0.5f, 0.01f, 1.0f, 2.0f, 3.0f};
        const uint8_t k = 2;
        int_write2(&v, 1);
        flt_write2(f, 5);
        uchr_write2(&k, 1);
      }
      if (truncate) return;
      int_write2(&thermals, 1);
      for (int32_t v = 0; v < thermals; ++v) {
        const float f[3] = {0.5f, 0.02f, 300.0f};
        const uint8_t k = 1;
        int_write2(&v, 1);
        flt_write2(f, 3);
        uchr_write2(&k, 1);
      }
    });
  }
};

TEST_F(StoredWallValues, RoundTripThroughTheWriter) {
  BLData.nCV = 5;
  ASSERT_TRUE(BLData.cvWall.Init(5) && BLData.cvThermal.Init(5));
  *BLData.cvWall.Get(1) = SWallRecord{0.25f, 0.5f, {1, 2, 3}, 300};
  *BLData.cvWall.Get(4) = SWallRecord{1.0f, 0.0f, {0, 0, -1}, 1};
  *BLData.cvThermal.Get(4) = SThermalRecord{0.75f, 0.125f, 290.0f, 2};
  std::rewind(file_);
  ASSERT_EQ(SaveWallValues(file_), 1);
  FreeWallValues();
  std::rewind(file_);
  ASSERT_EQ(LoadWallValues(file_), 1);
  EXPECT_EQ(BLData.nCV, 5);
  ASSERT_NE(BLData.cvWall.Find(1), nullptr);
  EXPECT_EQ(BLData.cvWall.Find(1)->w[2], 3.0f);
  // The record was saved with 300 and comes back as 255, the largest a byte holds, not wrapped
  // round to 300 - 256 = 44.
  EXPECT_EQ(BLData.cvWall.Find(1)->n, 255u);  // the file keeps a byte
  // Volume 0 was never given a record, and the round trip must not invent one.
  EXPECT_EQ(BLData.cvWall.Find(0), nullptr);
  ASSERT_NE(BLData.cvThermal.Find(4), nullptr);
  EXPECT_EQ(BLData.cvThermal.Find(4)->Tw, 290.0f);
  EXPECT_EQ(BLData.cvThermal.Find(4)->n, 2u);
}

TEST_F(StoredWallValues, HostileFilesLoadNothing) {
  struct Case {
    const char* what;
    int32_t n;
    std::vector<int32_t> walls;
    int32_t thermals;
    bool truncate;
  } cases[] = {
      {"count of another field", 6, {0}, 0, false},
      {"index out of range", 5, {5}, 0, false},
      {"negative index", 5, {-1}, 0, false},
      {"a control volume twice", 5, {2, 2}, 0, false},
      {"more entries than control volumes", 5, {0, 1, 2, 3, 4, 0}, 0, false},
      {"more thermal entries than control volumes", 5, {}, 6, false},
      {"truncated", 5, {0, 1}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteValues(c.n, c.walls, c.thermals, c.truncate);
    EXPECT_EQ(LoadWallValues(file_), 0);
    EXPECT_EQ(BLData.nCV, 0);
    // In the truncated case the record of volume 0 was complete before the stream ended, and it
    // must still be discarded.
    EXPECT_EQ(BLData.cvWall.Find(0), nullptr);
  }
  // The same writer with valid numbers loads, so the refusals above come from the spoilt field and
  // not from the layout.
  WriteValues(5, {0, 4}, 2);
  EXPECT_EQ(LoadWallValues(file_), 1);
  // Without the lists of the wall triangles nothing is read, and the file
  // is not called unusable.
  FreeWallTriangles();
  WriteValues(5, {0}, 0);
  EXPECT_EQ(LoadWallValues(file_), -1);
  EXPECT_EQ(BLData.cvWall.Find(0), nullptr);
}

TEST(TriangleFrame, UnitFrameOrZerosForADegenerateTriangle) {
  struct Case {
    const char* id;
    // Three vertices of three floats. In the slanted case the first edge (0, 0, 2) gives the axis
    // (0, 0, 1). The second edge (3, 0, 1) without its part along that axis is (3, 0, 0), which
    // gives (1, 0, 0), and their cross product is (0, 1, 0). Collinear points leave nothing after
    // that subtraction, so there is no frame.
    float triangle[9];
    int32_t result;
    float frame[9];
  } cases[] = {
      {"right angle", {0, 0, 0, 2, 0, 0, 0, 3, 0}, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"slanted", {1, 1, 1, 1, 1, 3, 4, 1, 2}, 1, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
      {"first two vertices coincide", {1, 2, 3, 1, 2, 3, 0, 0, 0}, 0, {}},
      {"collinear", {0, 0, 0, 1, 1, 1, 3, 3, 3}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    float frame[9];
    // Filled with 7 beforehand, so the zeros expected for a degenerate triangle must be written by
    // the function itself.
    std::fill_n(frame, 9, 7.0f);
    EXPECT_EQ(TriangleFrame(c.triangle, frame), c.result);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(frame[i], c.frame[i]) << i;
  }
}

}  // namespace
