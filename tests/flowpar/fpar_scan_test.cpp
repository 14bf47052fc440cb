/*
 * Checks how a flow field is walked and sampled: which cells and faces a scan hands to its
 * callback, what values each visit carries, and how minima, maxima and weighted means are built
 * from them. The fixture points the program's global arrays at four small cells and optional
 * faces, so a test sets switches first and scans afterwards. Callbacks receive one SFpInfo per
 * visit and reach test data through the user pointer, either copying the visit for later checks or
 * feeding accumulators. Accumulator tests register records, add them to the query list, build its
 * index, accumulate and finalize, in that order.
 */
#include "common/flowpar/fpar_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/flowpar/fpar_accum.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/sparse_x_stack.h"
#include "flowpar/flow_fixture.h"

namespace {

// Three fluid cells (one region each) and one solid cell of volume 2.
class FieldTest : public proptest::PropTest {
 protected:
  // Region r gets density 1 + r and temperature 290, 300 or 310, and the solid gets 350. These
  // distinct values let the later tests tell volume weighting from mass weighting, and a range
  // with the solid from one without it.
  void SetUp() override {
    PropTest::SetUp();
    flow_data_reset();
    // With 0 here, cells that have no geometry entry are not taken as solid; TearDown puts back 1.
    Geometries.default_type = 0;
    make_substances(1);
    proptest::make_gas(&FSubst[0], 1.4, 0.02896, 1.8e-5, 0.026);
    for (int r = 0; r < 3; ++r) add_region({0});
    for (int r = 0; r < 3; ++r) {
      region(r).state_size = region(r).n_total;
      region(r).slot_extra = -1;
    }
    publish();
    const double T[3] = {290.0, 300.0, 310.0};
    for (int r = 0; r < 3; ++r) {
      state(r)[4] = 1.0 + r;
      state(r)[region(r).slot_T] = T[r];
    }
    solid_state_[0] = 350.0;
    // The solid's number is its index in cells_, which lists the three fluid cells first and the
    // solid after them, matching nCV_fluid and nCV_solid.
    solid_.number = 3;
    solid_.id = 3;
    solid_.partial = 0;
    solid_.flags = CV_SOLID;
    // The cell only points at the fixture's array, so a later change to solid_state_ would show
    // through the cell.
    solid_.U = solid_state_;
    PartCvSolid = solid_part_;
    NS_pid = 1;
    cells_ = {cell(0), cell(1), cell(2), &solid_};
    CV_arr = cells_.data();
    nCV_fluid = 3;
    nCV_solid = 1;
    FlowSwitches.solid_state_size = 1;
  }
  // The globals set here outlive the fixture, while the face, kind and solid volume storage they
  // point at dies with it. Clearing the pointers and switches keeps one test's field from leaking
  // into the next.
  void TearDown() override {
    flow_data_reset();
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    PartCvSolid = nullptr;
    NS_pid = 0;
    solid_conduction_flag = solids_only_flag = 0;
    Geometries.default_type = 1;
    PropTest::TearDown();
  }

  // Faces of kind `kinds[i]` (negative walls, positive openings) between
  // the solid cell (left) and fluid cell 0 (right), normal +x, area 2.
  void make_faces(std::vector<int8_t> kinds, int8_t type = FW_FS) {
    // The kinds move into a member because fw_WType keeps a raw pointer to them after this call
    // returns.
    kinds_ = std::move(kinds);
    faces_.assign(kinds_.size(), FACE_W{});
    for (size_t i = 0; i < faces_.size(); ++i) {
      faces_[i].fid = static_cast<int32_t>(i);
      faces_[i].l_cv = &solid_;
      faces_[i].r_cv = cell(0);
      faces_[i].area = 2.0;
      faces_[i].normal[0] = 1.0;
      faces_[i].type = type;
    }
    // The pointers are taken once both vectors have their final size; resizing either one later
    // could leave the globals dangling, so call make_faces again instead.
    Fw_total = faces_.data();
    nFw_total = static_cast<int32_t>(faces_.size());
    fw_WType = kinds_.data();
  }

  // A copy of the visit's values, taken because the scan passes a pointer to its own SFpInfo,
  // which need not keep these values after the callback returns.
  struct Visit {
    const CV* cv;
    const FACE_W* face;
    int32_t side;
    uint8_t onFluid, onSolid, onFace;
    double S0, Usurf0, Usurf1, fluidVolume;
  };
  static int32_t record(SFpInfo* p, int32_t side, void* user) {
    static_cast<std::vector<Visit>*>(user)->push_back(
        {p->cv, p->face, side, p->onFluid, p->onSolid, p->onFace, p->S[0], p->Usurf[0], p->Usurf[1],
         p->fluidVolume});
    // 7 is neither 0 nor 1, so a caller that passes on the callback's result can be told from one
    // that returns its own status. ScanField still reports 1 with it.
    return 7;
  }
  // Runs a scan with an empty query list and no face filter, so the visits depend on the flags and
  // the global switches alone.
  std::vector<Visit> scan(int32_t flags) {
    std::vector<Visit> v;
    list.Clear();
    EXPECT_EQ(ScanField(&list, record, flags, nullptr, &v), 1);
    return v;
  }

  CFparQueryList list;
  CV solid_{};
  double solid_state_[4] = {};
  double solid_part_[4] = {2.0, 0.0, 0.0, 0.0};
  std::vector<CV*> cells_;
  std::vector<FACE_W> faces_;
  std::vector<int8_t> kinds_;
};

TEST_F(FieldTest, FlagsChooseCellsOrFaces) {
  make_faces({-1});
  // Conduction brings the solid cell into the scan: one solid and three fluid cells make the four
  // visits.
  solid_conduction_flag = 1;
  const auto cells = scan(SCAN_CELLS);
  ASSERT_EQ(cells.size(), 4u);  // solid cells first
  EXPECT_EQ(cells[0].cv, &solid_);
  EXPECT_TRUE(cells[0].onSolid);
  EXPECT_EQ(cells[1].cv, cell(0));
  EXPECT_TRUE(cells[1].onFluid);
  for (const Visit& v : cells) EXPECT_EQ(v.face, nullptr);
  const auto faces = scan(SCAN_FACES);
  ASSERT_EQ(faces.size(), 3u);  // the face, its solid cell, its fluid cell
  for (const Visit& v : faces) EXPECT_EQ(v.face, &faces_[0]);
  EXPECT_TRUE(faces[0].onFace);
  EXPECT_EQ(faces[1].cv, &solid_);
  EXPECT_EQ(faces[2].cv, cell(0));
  EXPECT_EQ(faces[2].side, 1);
  // No flags, no list or no callback is refused with 0, as opposed to 1 for a scan that ran.
  std::vector<Visit> none;
  EXPECT_EQ(ScanField(&list, record, 0, nullptr, &none), 0);
  EXPECT_EQ(ScanField(nullptr, record, 3, nullptr, &none), 0);
  EXPECT_EQ(ScanField(&list, nullptr, 3, nullptr, &none), 0);
}

// A caller that reads nothing at a face's cells leaves them out; the faces
// themselves and the other faces' cells are visited as before.
TEST_F(FieldTest, FaceCellsFilterLeavesOutTheCellsOfTheFacesItRefuses) {
  make_faces({-1, -1, -1});
  solid_conduction_flag = 1;
  // The filter accepts face 1 alone. Its cells follow directly after their face and before face 2,
  // so they land at positions 2 and 3.
  const auto wanted = [](const FACE_W* face, void*) { return face->fid == 1; };
  std::vector<Visit> v;
  ASSERT_EQ(ScanField(&list, record, SCAN_FACES, nullptr, &v, wanted), 1);
  ASSERT_EQ(v.size(), 5u);  // three faces, the two cells of face 1
  EXPECT_EQ(v[0].face, &faces_[0]);
  EXPECT_TRUE(v[0].onFace);
  EXPECT_EQ(v[1].face, &faces_[1]);
  EXPECT_TRUE(v[1].onFace);
  EXPECT_EQ(v[2].cv, &solid_);
  EXPECT_EQ(v[3].cv, cell(0));
  EXPECT_EQ(v[3].side, 1);
  EXPECT_EQ(v[4].face, &faces_[2]);
  EXPECT_TRUE(v[4].onFace);
}

TEST_F(FieldTest, SolidsOnlyRunVisitsNoFluidCell) {
  // Both switches are set, since the solid cell is visited through conduction and the second
  // switch takes away the three fluid cells.
  solid_conduction_flag = solids_only_flag = 1;
  const auto cells = scan(SCAN_CELLS);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].cv, &solid_);
}

TEST_F(FieldTest, PartialCellIsVisitedPerPart) {
  // Cell 0 is split into 1 - 0.25 = 0.75 and 0.25. Cell 1 has fraction 1, which leaves nothing for
  // a first part, and cell 2 has fraction 0 and is visited once: 2 + 1 + 1 = 4 visits.
  double fraction[3] = {0.25, 1.0, 0.0};
  ScanFlow.partial_mode = ScanFlow.fraction_source_on = 1;
  ScanFlow.fraction = fraction;
  ScanFlow.n_cells = 3;
  const auto cells = scan(SCAN_CELLS);
  ASSERT_EQ(cells.size(), 4u);  // cell 0 twice, cell 1 only in its fractional pass
  EXPECT_DOUBLE_EQ(cells[0].fluidVolume, 0.75);
  EXPECT_DOUBLE_EQ(cells[1].fluidVolume, 0.25);
  EXPECT_EQ(cells[2].cv, cell(1));
  EXPECT_DOUBLE_EQ(cells[2].fluidVolume, 1.0);
}

// A fluid cell's visit gives the centre of its brick as the brick states
// it, to the bit, on grid lines of uneven spacing.
TEST_F(FieldTest, FluidCellPointIsItsBricksCentre) {
  nBase[0] = 3, nBase[1] = nBase[2] = 1;
  MaxLevel = 0;
  ASSERT_EQ(alloc_base_mesh(), 1);
  const double lines[3][4] = {{-0.3, 0.1, 0.77, 2.9}, {1.1, 1.7, 0.0, 0.0}, {-2.0, 3.3, 0.0, 0.0}};
  // Copies nBase[a] + 1 lines per axis, four along x and two along y and z; the zeros that pad the
  // shorter rows are not used. The planes must be filled before BuildLines runs.
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k <= nBase[a]; ++k) BasePlanes[a][k] = lines[a][k];
  xsl.level = 0;
  ASSERT_EQ(xsl.BuildLines(), 1);
  for (int r = 0; r < 3; ++r) cell(r)->brick = base_brick(r, 0, 0);
  std::vector<std::array<double, 3>> points;
  const auto take_point = [](SFpInfo* p, int32_t, void* user) -> int32_t {
    static_cast<std::vector<std::array<double, 3>>*>(user)->push_back({p->point[0], p->point[1], p->point[2]});
    EXPECT_EQ(p->pointValid, 1);
    return 0;
  };
  list.Clear();
  ASSERT_EQ(ScanField(&list, take_point, SCAN_CELLS, nullptr, &points), 1);
  ASSERT_EQ(points.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    double centre[3];
    base_brick(r, 0, 0)->get_center(centre);
    // Exact equality is intended: a centre computed by another formula could differ in the last
    // bit and would fail here.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(points[size_t(r)][size_t(a)], centre[a]) << "cell " << r << " axis " << a;
    // The cells must let go of their bricks before the brick array is freed below.
    cell(r)->brick = nullptr;
  }
  m_free(&BaseBricks);
  for (int a = 0; a < 3; ++a) m_free(&BasePlanes[a]);
  xsl.Clear();
}

TEST_F(FieldTest, InterfaceFaceSeenFromBothSides) {
  make_faces({-1}, FW_SS);
  // One row of two values, one for each side of the interface. Side 0 reads 10 as it stands; side
  // 1 reads 4 and negates it, just as its area vector turns from +2 to -2.
  double iface[2] = {10.0, 4.0};
  int32_t num[1] = {0};
  ScanFlow.iface_q = iface;
  ScanFlow.iface_num = num;
  ScanFlow.iface_stride = 2;
  const auto v = scan(SCAN_FACES);
  // Only the first two visits matter here, the two sides of the face; any visits that follow are
  // left open.
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0].side, 0);
  EXPECT_DOUBLE_EQ(v[0].S0, 2.0);
  EXPECT_DOUBLE_EQ(v[0].Usurf0, 10.0);
  EXPECT_EQ(v[1].side, 1);
  EXPECT_DOUBLE_EQ(v[1].S0, -2.0);
  EXPECT_DOUBLE_EQ(v[1].Usurf0, -4.0);
  EXPECT_DOUBLE_EQ(v[1].Usurf1, 0.0);
}

TEST_F(FieldTest, FaceValuesByKind) {
  make_faces({-1, -1, 3, 0});
  // Each face finds its row through an index map in which -1 means no entry. Face 0 takes wall row
  // 0, face 1 takes heat flux entry 1, which is 9, face 2 takes opening row 0, and face 3 has kind
  // 0 and gets zeros.
  double wall_values[2] = {5.0, 0.5};
  int32_t wall_map[4] = {0, -1, -1, -1};
  double wall_q[2] = {0.0, 9.0};
  int32_t wall_q_num[4] = {-1, 1, -1, -1};
  double open_values[2] = {100.0, 3.0};
  int32_t open_num[4] = {-1, -1, 0, -1};
  FaceFlow.wall_map = wall_map;
  FaceFlow.n_walls = 1;
  ScanFlow.wall_values = wall_values;
  ScanFlow.wall_q = wall_q;
  ScanFlow.wall_q_num = wall_q_num;
  ScanFlow.open_values = open_values;
  ScanFlow.open_num = open_num;
  struct Case { int face; int32_t side; double u0, u1; };
  // The wall with only a heat flux gets 0 as its second value, not the
  // previous face's shear stress.
  for (const Case c : {Case{0, 0, 5.0, 0.5}, Case{1, 0, 9.0, 0.0}, Case{1, 1, -9.0, 0.0},
                       Case{2, 0, 100.0, 3.0}, Case{3, 0, 0.0, 0.0}}) {
    SFpInfo p;
    // A leftover value planted on purpose: if set_Usurf skipped the second entry, 77 would show up
    // in the check.
    p.Usurf[1] = 77.0;
    p.face = &faces_[c.face];
    set_Usurf(&p, c.side);
    EXPECT_TRUE(p.UsurfValid);
    EXPECT_DOUBLE_EQ(p.Usurf[0], c.u0) << c.face;
    EXPECT_DOUBLE_EQ(p.Usurf[1], c.u1) << c.face;
  }
}

TEST_F(FieldTest, PointWithZeroAreaDoesNothing) {
  const double S[3] = {0.0, 0.0, 0.0};
  SFparPointRecord rec{&list, nullptr, cell(0), S, nullptr, 0};
  SFpInfo p;
  EXPECT_EQ(init_fpinfo_for_point(&rec, &p), 0);
  // The area is the length of S, here 2. S points along z, so only the mass flux in slot 3 counts;
  // flow along S comes out negative, giving -4 per area and -4 * 2 = -8 in total.
  const double S1[3] = {0.0, 0.0, 2.0};
  state(0)[3] = 4.0;  // mass flux 4 along S
  rec.S = S1;
  EXPECT_EQ(init_fpinfo_for_point(&rec, &p), 1);
  EXPECT_DOUBLE_EQ(p.area, 2.0);
  EXPECT_DOUBLE_EQ(p.Usurf[1], -4.0);
  EXPECT_DOUBLE_EQ(p.flowRate, -8.0);
}

// ---- the field minimum-maximum ----
std::vector<SFparDesc> items(std::initializer_list<int32_t> slots) {
  std::vector<SFparDesc> v;
  for (int32_t s : slots) {
    // Zero-initialized, so a field other than the slot never holds garbage.
    SFparDesc d{};
    d.slot = s;
    v.push_back(d);
  }
  return v;
}

TEST_F(FieldTest, TemperatureRangeIncludesSolidsWithConduction) {
  // Slot 3 is the temperature. The upper bound moves from 310 to the solid's 350 only while
  // conduction is on; the lower bound comes from fluid cell 0 both times.
  const auto it = items({3});
  double lo = -1, hi = -1;
  solid_conduction_flag = 1;
  ASSERT_EQ(CalcFparListMinMax(it.data(), 1, &lo, &hi), 1);
  EXPECT_DOUBLE_EQ(lo, 290.0);
  EXPECT_DOUBLE_EQ(hi, 350.0);
  solid_conduction_flag = 0;
  ASSERT_EQ(CalcFparListMinMax(it.data(), 1, &lo, &hi), 1);
  EXPECT_DOUBLE_EQ(lo, 290.0);
  EXPECT_DOUBLE_EQ(hi, 310.0);
}

TEST_F(FieldTest, MinMaxStopsAtTerminatorAndRefusesBadArguments) {
  // The -1 ends the list even though the count says 3. Outputs past it are still overwritten with
  // 0, which the starting value 9 makes visible.
  auto it = items({3, -1, 4});
  double lo[3] = {9, 9, 9}, hi[3] = {9, 9, 9};
  ASSERT_EQ(CalcFparListMinMax(it.data(), 3, lo, hi), 1);
  EXPECT_DOUBLE_EQ(hi[0], 310.0);
  EXPECT_DOUBLE_EQ(lo[2], 0.0);  // after the terminator: never sampled
  EXPECT_DOUBLE_EQ(hi[2], 0.0);
  EXPECT_EQ(CalcFparListMinMax(it.data(), 0, lo, hi), 0);
  EXPECT_EQ(CalcFparListMinMax(nullptr, 1, lo, hi), 0);
  EXPECT_EQ(CalcFparListMinMax(it.data(), 1, nullptr, hi), 0);
}

// ---- accumulators ----
TEST_F(FieldTest, VolumeAndMassMeansOverTheField) {
  CFparIdVector acc;
  // Both calls return index 0: an identical request shares the existing record instead of adding a
  // second one.
  EXPECT_EQ(acc.AddRecord(3, accum_average, accum_finalize, 0), 0);
  EXPECT_EQ(acc.AddRecord(3, accum_average, accum_finalize, 0), 0);
  list.Clear();
  acc.AddTo(&list);
  list.BuildIndex();
  // The callback has a single user pointer, so the accumulator and the list travel together in one
  // struct.
  struct Ctx { CFparIdVector* acc; CFparQueryList* list; } ctx{&acc, &list};
  auto feed = [](SFpInfo* p, int32_t, void* user) -> int32_t {
    Ctx* c = static_cast<Ctx*>(user);
    c->acc->Accumulate(c->list, p, 2);
    return 0;
  };
  ASSERT_EQ(ScanField(&list, feed, SCAN_CELLS, nullptr, &ctx), 1);
  acc.Finalize();
  const SFparAccum& r = acc.records[0];
  EXPECT_DOUBLE_EQ(r.minValue, 290.0);
  EXPECT_DOUBLE_EQ(r.maxValue, 310.0);
  EXPECT_DOUBLE_EQ(r.sum, 300.0);  // equal volumes
  // densities 1, 2, 3
  EXPECT_DOUBLE_EQ(r.sum2, (290.0 * 1 + 300.0 * 2 + 310.0 * 3) / 6.0);
}

TEST_F(FieldTest, SurfaceMeanIsPerAreaAndFinalizeWithoutSamples) {
  CFparIdVector acc;
  acc.AddRecord(1, accum_surface, accum_finalize, 0);
  acc.AddRecord(2, accum_surface_nonzero, accum_finalize, 0);
  SFpInfo p;
  p.cellShare = 1.0;
  for (double area : {1.0, 3.0}) {
    p.area = area;
    // The samples are 10 on area 1 and 2 on area 3, so the mean is 16 / 4 = 4, where a plain
    // average would give 6.
    accum_surface(&acc.records[0], &p, area == 1.0 ? 10.0 : 2.0);
    accum_surface_nonzero(&acc.records[1], &p, 0.0);
  }
  acc.Finalize();
  EXPECT_DOUBLE_EQ(acc.records[0].sum, (10.0 * 1 + 2.0 * 3) / 4.0);
  EXPECT_DOUBLE_EQ(acc.records[0].minValue, 2.0);
  EXPECT_DOUBLE_EQ(acc.records[1].sum, 0.0);
  EXPECT_DOUBLE_EQ(acc.records[1].sum2, 0.0);
  // Zero samples are ignored by the nonzero variant, so its record stays fresh and Finalize must
  // give 0 rather than divide by an empty weight.
  EXPECT_EQ(acc.records[1].fresh, 1);
}

// A vector evaluator returns a status and leaves its result in p: the components in vector and
// their length, sqrt(1 + 4 + 4) = 3, in value. A scalar evaluator such as eval_seven returns the
// value itself.
double eval_velocity(SFpInfo* p) {
  p->vector[0] = 1.0;
  p->vector[1] = 2.0;
  p->vector[2] = 2.0;
  p->value = 3.0;
  return 1.0;
}
double eval_seven(SFpInfo*) { return 7.0; }

TEST_F(FieldTest, AccumulateReadsComponentsFromTheBaseVectorAndHonoursPasses) {
  // Slot 7 has an evaluator that would give 7, so reading 2 for it proves the value came from slot
  // 5's vector. The entry with slot -1 ends the table.
  const SFparSlot table[] = {{5, -1, SLOT_FLUID, eval_velocity, 1},
                             {7, -1, SLOT_FLUID, eval_seven, 0},
                             {40, -1, SLOT_FLUID | SLOT_FACE_SOLID, eval_seven, 0},
                             {-1, -1, 0, nullptr, 0}};
  list.Clear(table);
  CFparIdVector acc;
  acc.AddRecord(7, accum_surface, accum_finalize, 0);   // y-velocity: component 1 of slot 5
  acc.AddRecord(40, accum_surface, accum_finalize, 0);  // a face-solid record
  acc.AddRecord(5, accum_surface, accum_finalize, 0);
  acc.records[2].kind = 1;
  acc.records[2].pass = 0;  // fed only by calls with flags bit 0
  acc.AddTo(&list);
  list.AddParam(5, 0);
  list.BuildIndex();
  SFpInfo p;
  p.cv = cell(0);
  p.onFluid = 1;
  p.area = 1.0;
  list.ApplyWFaceInfo(&p, 0);
  acc.Accumulate(&list, &p, 2);
  EXPECT_DOUBLE_EQ(acc.records[0].maxValue, 2.0);  // the base's vector, not the own evaluator
  EXPECT_EQ(acc.records[1].fresh, 1);              // face-solid records wait for flags bit 2
  EXPECT_EQ(acc.records[2].fresh, 1);              // pass 0 skips a call without bit 0
  // Bit 0 is set here too, yet record 2 stays untouched, because bit 2 restricts the call to
  // face-solid records. The next call, with bit 0 alone, feeds it.
  acc.Accumulate(&list, &p, 4 | 1);
  EXPECT_DOUBLE_EQ(acc.records[1].maxValue, 7.0);
  EXPECT_EQ(acc.records[2].fresh, 1);  // an ordinary record is skipped with bit 2
  acc.Accumulate(&list, &p, 1);
  EXPECT_DOUBLE_EQ(acc.records[2].maxValue, 3.0);
  EXPECT_DOUBLE_EQ(p.vector[1], 2.0);  // a vector record hands the vector on
}

TEST_F(FieldTest, FaceCellScanGivesTheSolidCellsCallbackResult) {
  make_faces({-1});
  solid_conduction_flag = 1;
  // This makes the type of the solid cell 1, so the two results below differ: 7 from the callback
  // with conduction, 1 without it.
  Geometries.default_type = 1;  // cells without a geometry entry are solid here
  list.Clear();
  std::vector<Visit> v;
  const SFparScan scan{&list, record, nullptr, &v};
  SFpInfo p;
  p.face = &faces_[0];
  p.cv = &solid_;
  const double S[3] = {2.0, 0.0, 0.0};
  EXPECT_EQ(ScanFaceCell(&scan, &p, S, 0), 7);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(v[0].onSolid);
  solid_conduction_flag = 0;
  EXPECT_EQ(ScanFaceCell(&scan, &p, S, 0), 1);  // without conduction: the type
}

}  // namespace
