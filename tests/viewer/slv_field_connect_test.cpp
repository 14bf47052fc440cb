// A field lent from one private instance to another through FLD_FROM_SOLVER:
// the taker sees the lender's mesh, and dropping it leaves the lender's
// memory exactly as it was.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/results/fld_from_solver.h"
#include "platform/win/filemapping.h"
#include "platform/win/sync.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::kNilUuid;
using viewertest::Viewer;

using PFN_GetFldFromViewer = FLD_FROM_SOLVER* (*)(FLD_FROM_SOLVER*);

// The lender's bytes that a taker could reach: planes, settings and bricks.
std::vector<unsigned char> lender_bytes(const FLD_FROM_SOLVER& r, size_t brick_bytes) {
  std::vector<unsigned char> out;
  // Everything goes into one byte string, so comparing two snapshots with == is bit for bit.
  auto add = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
  };
  // n cells along an axis are bounded by n + 1 planes: nx = 2 adds 3 doubles, 24 bytes.
  for (int a = 0; a < 3; ++a) add(r.planes[a], sizeof(double) * (r.n[a] + 1));
  add(r.a_arr, 320 * sizeof(double));
  add(r.I_arr, 100 * sizeof(int32_t));
  // The size of the bricks is not taken from the record; the caller chooses how much to compare,
  // and the test below passes 64 bytes.
  add(r.base_bricks, brick_bytes);
  return out;
}

class SlvFieldConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lender.loaded());
    ASSERT_TRUE(taker.loaded());
    ASSERT_EQ(lender.load(corpus("refined_results.fld")), 1);
    // The record points into the lender's arrays, so it is usable only while the lender keeps this
    // field loaded.
    ASSERT_EQ(lender.fn<PFN_GetFldFromViewer>("GetFldFromViewer")(&record), &record);
  }
  int32_t hand_over(FLD_FROM_SOLVER* r) const {
    return taker.fn<PFN_LoadFldFromSolver>("LoadFldFromSolver")(u"C:?project?output", r);
  }
  // Declared before the taker and so destroyed after it: the lender's arrays outlive the instance
  // that borrowed them.
  Viewer lender;
  Viewer taker;
  FLD_FROM_SOLVER record{};
};

TEST_F(SlvFieldConnect, TakerSeesTheLendersFieldAndDropsItWithoutTouchingIt) {
  taker.set_int(106, 1);
  // Taken before the hand-over, so a write during the connection shows as well as one during the
  // drop.
  const std::vector<unsigned char> before = lender_bytes(record, 64);
  ASSERT_EQ(hand_over(&record), 1);
  EXPECT_EQ(taker.type(), 2);
  EXPECT_EQ(taker.get_int(100), 1);
  EXPECT_EQ(taker.get_int(118), 1);
  int32_t n[3] = {};
  taker.dims(n);
  EXPECT_EQ(n[0], 2);
  EXPECT_EQ(n[1], 1);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(taker.get_flt(11), 1.0);  // the view box reaches the lender's last x plane
  const double* taker_a = taker.fn<PFN_get_a_arr>("get_a_arr")();
  EXPECT_NE(taker_a, record.a_arr);  // a copy, not the lender's array

  taker.fn<PFN_free_mem_2>("free_mem_2")();
  EXPECT_EQ(taker.type(), -1);
  taker.dims(n);
  EXPECT_EQ(n[0], 0);
  // The pointer fetched before the drop is read again here, which relies on free_mem_2 clearing
  // the taker's array in place and not releasing it.
  for (int i = 0; i < 320; ++i) ASSERT_EQ(taker_a[i], 0.0) << i;
  EXPECT_EQ(lender_bytes(record, 64), before);
  EXPECT_EQ(lender.type(), 2);
  taker.free_memory();  // nothing left to free, and nothing of the lender's freed
  EXPECT_EQ(lender_bytes(record, 64), before);
}

TEST_F(SlvFieldConnect, UpdateBringsNewIdentities) {
  ASSERT_EQ(hand_over(&record), 1);
  EXPECT_EQ(taker.mesh_uuid(), kNilUuid);
  SOLVER_DATA_UPDATE update{};
  update.size = sizeof update;
  update.version = FLD_FROM_SOLVER_VERSION;
  update.a_arr = record.a_arr;
  // Only the mesh identity is filled, with bytes 1 to 16; the results identity stays as the braces
  // above left it, so only the mesh string is expected to change.
  for (int i = 0; i < 16; ++i) update.mesh_uuid[i] = static_cast<uint8_t>(i + 1);
  auto refresh = taker.fn<PFN_UpdateSolverData>("UpdateSolverData");
  EXPECT_EQ(refresh(&update), 1);
  EXPECT_NE(taker.mesh_uuid(), kNilUuid);
  EXPECT_EQ(taker.results_uuid(), kNilUuid);
  update.size = 8;
  EXPECT_EQ(refresh(&update), 0);
  EXPECT_EQ(lender.fn<PFN_UpdateSolverData>("UpdateSolverData")(&update), 0);  // no lent field there
}

// The solver's preview pictures go to the section named by the pseudo file
// name the field was handed over under.
TEST_F(SlvFieldConnect, PreviewOfTheLentFieldFillsTheNamedSection) {
  taker.set_int(106, 1);
  ASSERT_EQ(hand_over(&record), 1);
  double box[6];
  for (int a = 0; a < 3; ++a) {
    // The box holds low and high per axis, x in 0 and 1, y in 2 and 3, z in 4 and 5; index n is
    // the last plane because there are n + 1.
    box[2 * a] = record.planes[a][0];
    box[2 * a + 1] = record.planes[a][record.n[a]];
  }
  const double z = 0.5 * (box[4] + box[5]);
  // Two triangles over the whole x-y extent at mid z, sharing the diagonal from low x, low y to
  // high x, high y: 6 vertices of 3 floats.
  std::vector<float> square = {float(box[0]), float(box[2]), float(z), float(box[1]), float(box[2]), float(z),
                               float(box[1]), float(box[3]), float(z), float(box[0]), float(box[2]), float(z),
                               float(box[1]), float(box[3]), float(z), float(box[0]), float(box[3]), float(z)};
  PREVIEW_ITEM item;
  item.vertex_count = 6;
  item.vertices = square.data();
  PREVIEW_ITEM* items[1] = {&item};
  PREVIEW_GEOMETRY geometry;
  geometry.groups[0] = {items, 1};
  for (int a = 0; a < 3; ++a) geometry.axes[a][a] = 1.0;
  std::memcpy(geometry.domain_box, box, sizeof box);
  geometry.origin[2] = z;
  PREVIEW_REQUEST request;
  request.param_id = 0;  // Pressure
  request.min_value = 0;
  request.max_value = 1;
  request.width = request.height = 100;
  request.kind = 1;
  ASSERT_EQ(taker.fn<PFN_MakeFishPreview>("MakeFishPreview")(&geometry, &request), 1);
  // The name is the one hand_over passes, spelled as a wide literal; the two must change together.
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, 0, L"C:?project?output");
  ASSERT_NE(section, nullptr);
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  uint32_t total = 0, image = 0;
  std::memcpy(&total, view, 4);
  std::memcpy(&image, view + 4 + 20, 4);
  // The leading total counts its own 4 bytes: 4 + 1064 + 10000 = 11068, where 10000 is the 100 by
  // 100 picture at one byte a pixel.
  EXPECT_EQ(total, 4u + 1064u + 10000u);
  EXPECT_EQ(image, 10000u);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

// The force distribution lent with the field is the taker's copy, which
// picture action 5 tabulates: the totals, then a row per x line with the
// layer's force (row 0 none); a record without one leaves the taker none,
// and the action writes no table.
TEST_F(SlvFieldConnect, TheLentForceDistributionIsTabulated) {
  using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);
  char pattern[] = "/tmp/slvforcesXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string table = std::string(pattern) + "/forces.txt";
  const std::u16string wide(table.begin(), table.end());
  const auto draw = [&]() {
    // Removing the old table first means that an action which writes none gives an empty string,
    // as read_all does for a file it cannot open, and not the previous text.
    std::remove(table.c_str());
    taker.fn<PFN_set_FILE_Name>("set_FILE_Name")(1, wide.c_str());
    taker.set_int(0, 5);
    taker.fn<PFN_MakeImage>("MakeImage")();
    return viewertest::read_all(table);
  };
  const auto tabulate = [&](FLD_FROM_SOLVER* r) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(hand_over(r), 1);
    return draw();
  };
  double totals[6] = {1.5, -2, 3, 0.25, 0, -1};
  double layers[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // nx = 2: the last triplet is no layer
  // One value per x line, so nx + 1 = 3 of them, while row i takes the layer triplet i - 1: row 2
  // prints 4 5 6.
  double squares[3] = {0.5, 0.75, 1};
  FLD_FROM_SOLVER lent = record;
  lent.force_totals = totals, lent.layer_forces = layers, lent.flow_areas = squares;
  const std::string text = tabulate(&lent);
  // The first draw has already been made, so it is the second draw below that would print 99 if
  // the taker still read these arrays.
  totals[0] = layers[0] = squares[0] = 99.0;  // the taker keeps its copy
  const double* X = record.planes[0];
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "Fx=1.5           Fy=-2            Fz=3           \n"
                "Mx=0.25          My=0             Mz=-1          \n\n\n"
                "N    X              Square         Fx             Fy             Fz             \n"
                "\n0    %-15g0.5            0              0              0              "
                "\n1    %-15g0.75           1              2              3              "
                "\n2    %-15g1              4              5              6              \n",
                X[0], X[1], X[2]);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(draw(), text);

  lent.force_totals = lent.layer_forces = lent.flow_areas = nullptr;
  EXPECT_EQ(tabulate(&lent), "");
  std::filesystem::remove_all(pattern);
}

TEST_F(SlvFieldConnect, RecordsOfAnotherLayoutOrWithoutMeshAreRefused) {
  struct Case {
    const char* id;
    void (*spoil)(FLD_FROM_SOLVER&);
  } cases[] = {
      {"size", [](FLD_FROM_SOLVER& r) { r.size = 416; }},
      {"version", [](FLD_FROM_SOLVER& r) { r.version = 0; }},
      {"nx 0", [](FLD_FROM_SOLVER& r) { r.n[0] = 0; }},
      {"nz negative", [](FLD_FROM_SOLVER& r) { r.n[2] = -3; }},
      {"no y planes", [](FLD_FROM_SOLVER& r) { r.planes[1] = nullptr; }},
      {"no a_arr", [](FLD_FROM_SOLVER& r) { r.a_arr = nullptr; }},
      {"no bricks", [](FLD_FROM_SOLVER& r) { r.base_bricks = nullptr; }},
      {"cells without array", [](FLD_FROM_SOLVER& r) { r.cells = nullptr; }},
      {"face list longer than the faces", [](FLD_FROM_SOLVER& r) { r.fw_lists[1].count = r.n_fw_total + 1; }},
      {"face list without faces", [](FLD_FROM_SOLVER& r) { r.fw_lists[5] = {nullptr, 1, nullptr}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A good hand-over comes first in each case, so the type -1 and the zero dimension afterwards
    // show that a refused record also drops the field held before.
    ASSERT_EQ(hand_over(&record), 1);
    FLD_FROM_SOLVER bad = record;
    c.spoil(bad);
    EXPECT_EQ(hand_over(&bad), 0);
    EXPECT_EQ(taker.type(), -1);
    // The nines make sure that the 0 read below was written by dims.
    int32_t n[3] = {9, 9, 9};
    taker.dims(n);
    EXPECT_EQ(n[0], 0);
  }
  EXPECT_EQ(hand_over(nullptr), 0);
  EXPECT_EQ(lender.type(), 2);
}

}  // namespace
