/*
 * Drives CFparQueryList with small slot tables and stub evaluators, so that a test decides where a
 * slot is defined and what its evaluation gives. AddParam turns slots of the table given to Clear
 * into entries, and a visit through ApplyWFaceInfo or ApplyPointInfo marks those that apply at the
 * place as active and fills in their values. Results are read through FindParam or straight from
 * the entries, which stand in the order they were added. Selection also depends on global state
 * such as face kinds, the default geometry type and the solid flags, which has to be set before
 * the visit.
 */
#include "common/flowpar/fpar_query_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "flowpar/flow_fixture.h"

namespace {

// Evaluators are plain function pointers and cannot reach the fixture, so the value they give is
// passed through this global. SetUp puts it back to 2.0 for each test.
double g_value = 0.0;
double eval_value(SFpInfo*) { return g_value; }
double eval_component(SFpInfo* p) { return p->component; }
// The components go to p->vector and the length to p->value; the returned 1.0 is not the length.
// The length is a fixed 5.0 that does not follow g_value, so an infinite g_value spoils one
// component while the length stays finite.
double eval_vector(SFpInfo* p) {
  p->vector[0] = 3.0;
  p->vector[1] = 4.0;
  p->vector[2] = g_value;
  p->value = 5.0;
  return 1.0;
}

// A small slot table: each slot is defined at one kind of place.
const SFparSlot kTable[] = {
    {1, -1, SLOT_FLUID, eval_value, 0},
    {2, -1, SLOT_SOLID, eval_value, 0},
    {3, -1, SLOT_WALL, eval_value, 0},
    {4, -1, SLOT_OPENING, eval_value, 0},
    {5, -1, SLOT_INTERFACE, eval_value, 0},
    {6, 7, SLOT_FLUID, eval_component, 0},  // the table fixes the component
    {7, -1, SLOT_FLUID, eval_vector, 1},
    {8, -1, SLOT_FLUID | SLOT_MARKED_FLUID, eval_value, 0},
    {9, -1, SLOT_FLUID, nullptr, 0},
    {10, -1, SLOT_FLUID | SLOT_FACE_SOLID, eval_value, 0},
    {233, -1, SLOT_FLUID, eval_vector, 1},
    {1500, -1, SLOT_FLUID, eval_value, 0},
    {-1, -1, 0, nullptr, 0}};

class QueryListTest : public flowtest::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    // The count of logged reports is kept outside the list. Without a reset, a test that uses up
    // the ten reports would silence the log lines the next one counts.
    fpar_reset_infinite_reports();
    list.Clear(kTable);
    g_value = 2.0;
  }
  void TearDown() override {
    FlowTest::TearDown();
    fpar_reset_infinite_reports();
  }

  // An entry that was never added reads as inactive, just like one that does not apply, so a false
  // result proves something only for slots the test has added.
  bool active(int32_t slot, int32_t component = 0) {
    // A cache of -2 marks the key as not yet looked up and makes FindParam search; a position from
    // 0 up would be returned as it stands.
    SFparKey key{slot, component, -2};
    const int32_t i = list.FindParam(&key);
    return i >= 0 && list.entries[i].active != 0;
  }

  // Counts the starting positions of `what`, so overlapping matches would count as well.
  static int count_lines(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  CFparQueryList list;
};

TEST_F(QueryListTest, AddParamKeepsOneEntryPerKeyAndTakesTheTablesComponent) {
  EXPECT_EQ(list.AddParam(1, 0), 0);
  // The result is the entry's position, so adding the same slot and component again gives 0 once
  // more. Another component of the slot makes a new entry.
  EXPECT_EQ(list.AddParam(1, 0), 0);
  EXPECT_EQ(list.AddParam(1, 2), 1);
  // The table fixes component 7 for slot 6, and that replaces the -1 asked for here.
  EXPECT_EQ(list.AddParam(6, -1), 2);
  EXPECT_EQ(list.entries[2].component, 7);
  EXPECT_EQ(list.entries[2].cache, -2);
  // A slot missing from the table gives -1 and adds nothing. That includes -1, the number of the
  // table's own end row.
  EXPECT_EQ(list.AddParam(42, 0), -1);
  EXPECT_EQ(list.AddParam(-1, 0), -1);
  EXPECT_EQ(list.AddParam(-5, 0), -1);
  EXPECT_EQ(list.entries.size(), 3u);
}

TEST_F(QueryListTest, FindParamThroughIndexLinearSearchAndCache) {
  list.AddParam(1, 0);
  list.AddParam(3, 0);
  list.AddParam(3, 1);
  list.BuildIndex();
  // The index runs from slot 0 to the highest slot added, 3, which makes four places.
  ASSERT_EQ(list.index.size(), 4u);
  SFparKey any{1, 99, -2};  // the only entry of its slot answers any component
  EXPECT_EQ(list.FindParam(&any), 0);
  EXPECT_EQ(any.cache, 0);
  // Slot 3 has two entries, so here the component decides, and an unknown component such as 5
  // finds nothing.
  SFparKey second{3, 1, -2};
  EXPECT_EQ(list.FindParam(&second), 2);
  SFparKey missing{3, 5, -2};
  EXPECT_EQ(list.FindParam(&missing), -1);
  // Slots past the end of the index or below 0 must be turned away before they are used as a
  // position.
  SFparKey beyond{50, 0, -2};
  EXPECT_EQ(list.FindParam(&beyond), -1);
  SFparKey negative{-3, 0, -2};
  EXPECT_EQ(list.FindParam(&negative), -1);
  // The cached position comes back unchecked, although the list holds only three entries. A key
  // must therefore not be reused with a list in which its position no longer fits.
  SFparKey cached{1, 0, 7};
  EXPECT_EQ(list.FindParam(&cached), 7);

  list.AddParam(1500, 0);  // beyond the indexed range: linear search
  list.BuildIndex();
  EXPECT_TRUE(list.index.empty());
  SFparKey far{1500, 0, -2};
  EXPECT_EQ(list.FindParam(&far), 3);
  // The linear search wants the component to match even when the slot has a single entry, whereas
  // the index accepted component 99 for this slot above.
  SFparKey wrong_component{1, 99, -2};
  EXPECT_EQ(list.FindParam(&wrong_component), -1);
}

TEST_F(QueryListTest, HasParamFollowsTheAliasBase) {
  // The list has no entries at this point, so the answers come from the slot table. Slot 222 has
  // no row there and is found through its base, 233.
  EXPECT_EQ(list.HasParam(1), 1);
  EXPECT_EQ(list.HasParam(222), 1);  // an area component of slot 233
  EXPECT_EQ(list.HasParam(40), 0);
  EXPECT_EQ(list.HasParam(-2), 0);
}

TEST_F(QueryListTest, PlaceKindSelectsEntries) {
  make_faces(2, -1);
  for (int32_t s : {1, 2, 3, 4, 5, 9}) list.AddParam(s, 0);
  list.BuildIndex();
  solid_conduction_flag = 1;
  SFpInfo p;
  p.cv = cell(0);
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1) || active(2) || active(3));  // no pass flag set

  p.onFluid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(1));
  // Slot 9 is defined in the fluid but has no evaluator, so it can never become active.
  EXPECT_FALSE(active(2) || active(3) || active(9));
  EXPECT_DOUBLE_EQ(list.entries[0].value, 2.0);

  p.onFluid = 0;
  p.onSolid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(2));
  EXPECT_FALSE(active(1));

  // This point carries a face and no cell, and the wall entry needs nothing more.
  SFpInfo f;
  f.face = face(0);
  f.onFace = 1;
  list.ApplyWFaceInfo(&f, 0);
  EXPECT_TRUE(active(3));
  // The wall code is looked up by face, so changing it turns the same query point from a wall into
  // an opening.
  fw_WType[0] = 2;  // an opening
  list.ApplyWFaceInfo(&f, 0);
  EXPECT_TRUE(active(4));
  EXPECT_FALSE(active(3));
  fw_WType[0] = -1;
  face(0)->type = FW_SS;  // a face between two solids: interface class
  list.ApplyWFaceInfo(&f, 0);
  EXPECT_EQ(active(5), face(0)->is_type_b());
}

// The places said to be possible at a visit hold every entry the visit
// makes active: readers that leave out entries defined elsewhere miss no
// value. Each visit makes its own kind of entry active.
TEST_F(QueryListTest, PlacesAtHoldEveryEntryAVisitMakesActive) {
  make_faces(1, -1);
  for (int32_t s : {1, 2, 3, 4, 5, 10}) list.AddParam(s, 0);
  list.BuildIndex();
  solid_conduction_flag = 1;
  // The default type decides whether a cell without a geometry entry counts as fluid (0) or solid
  // (1). The rows use it to switch the cell beside the face, and the old value is put back at the
  // end.
  const int32_t default_type = Geometries.default_type;
  const struct {
    const char* visit;
    bool fluid, solid, on_face, neighbour;
    int8_t wall_code;
    int8_t face_type;
    int32_t neighbour_type;
    int32_t made_active;
  } cases[] = {
      {"fluid cell", true, false, false, false, -1, FW_FS, 0, 1},
      {"solid cell", false, true, false, false, -1, FW_FS, 0, 2},
      {"wall face", false, false, true, true, -1, FW_FS, 0, 3},
      {"opening face", false, false, true, true, 2, FW_FS, 0, 4},
      {"face between solids", false, false, true, true, -1, FW_SS, 0, 5},
      {"face beside a solid cell", false, false, true, true, -1, FW_FS, 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visit);
    fw_WType[0] = c.wall_code;
    face(0)->type = c.face_type;
    Geometries.default_type = c.neighbour_type;
    SFpInfo p;
    p.cv = cell(0);
    p.onFluid = c.fluid, p.onSolid = c.solid;
    if (c.on_face || c.neighbour) p.face = face(0);
    p.onFace = c.on_face, p.onNeighbour = c.neighbour;
    list.ApplyWFaceInfo(&p, 1);  // side 1: the face's fluid cell
    // Without this check a visit that activates nothing would pass the loop below for free.
    EXPECT_TRUE(active(c.made_active));
    const uint32_t places = CFparQueryList::PlacesAt(&p);
    // The check goes one way only: PlacesAt may name places where nothing became active, but it
    // must not leave out the place of an active entry.
    for (const SFparEntry& e : list.entries)
      EXPECT_TRUE(e.active == 0 || (e.mask & places) != 0) << "slot " << e.slot;
  }
  Geometries.default_type = default_type;
}

// A list that has visited other kinds of place, evaluated at a point or
// failed an evaluation leaves each visit's entries active and values as a
// list that makes the visit first: nothing of an earlier place stays.
TEST_F(QueryListTest, VisitAfterOtherPlacesMatchesAFirstVisit) {
  make_faces(1, -1);
  const int32_t slots[] = {1, 2, 3, 4, 5, 7, 10, 233};
  for (int32_t s : slots) list.AddParam(s, 0);
  list.BuildIndex();
  solid_conduction_flag = 1;
  const int32_t default_type = Geometries.default_type;
  // The order of the steps is part of the test. Fluid visits come first, after a wall face, and
  // last, with a failing one among them, so a flag left over from another place would show.
  const struct {
    const char* visit;
    bool fluid, solid, on_face;
    int8_t wall_code, face_type;
    int32_t neighbour_type;
    // The value changes at each step, so one kept from an earlier visit differs from what the
    // fresh list gives.
    double value;  // what the scalar entries evaluate to
  } steps[] = {
      {"fluid cell", true, false, false, -1, FW_FS, 0, 2.0},
      {"wall face", false, false, true, -1, FW_FS, 0, 3.0},
      {"fluid cell, failing", true, false, false, -1, FW_FS, 0, std::nan("")},
      {"solid cell", false, true, false, -1, FW_FS, 0, 4.0},
      {"opening face", false, false, true, 2, FW_FS, 0, 5.0},
      {"point", false, false, false, -1, FW_FS, 0, 6.0},
      {"face beside a solid cell", false, false, true, -1, FW_FS, 1, 7.0},
      {"face between solids", false, false, true, -1, FW_SS, 0, 8.0},
      {"fluid cell again", true, false, false, -1, FW_FS, 0, 9.0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.visit);
    fw_WType[0] = step.wall_code;
    face(0)->type = step.face_type;
    Geometries.default_type = step.neighbour_type;
    g_value = step.value;
    SFpInfo p;
    p.cv = cell(0);
    // The point step only disturbs the long-lived list; it is not compared with a fresh one.
    if (std::string(step.visit) == "point") {
      p.area = 1.0;
      list.ApplyPointInfo(&p, 0);
      continue;
    }
    p.onFluid = step.fluid, p.onSolid = step.solid;
    if (step.on_face) p.face = face(0), p.onFace = p.onNeighbour = 1;
    CFparQueryList first;
    first.Clear(kTable);
    for (int32_t s : slots) first.AddParam(s, 0);
    first.BuildIndex();
    // Evaluators write into the query point, so each list gets its own copy, taken before either
    // visit.
    SFpInfo q = p;
    first.ApplyWFaceInfo(&q, 1);
    list.ApplyWFaceInfo(&p, 1);
    ASSERT_EQ(list.entries.size(), first.entries.size());
    for (size_t i = 0; i < list.entries.size(); ++i) {
      SCOPED_TRACE(list.entries[i].slot);
      EXPECT_EQ(list.entries[i].active, first.entries[i].active);
      // Values of inactive entries may be left over and do not count. This also keeps the failing
      // step from comparing NaN, which never equals itself.
      if (first.entries[i].active) {
        EXPECT_EQ(list.entries[i].value, first.entries[i].value);
      }
    }
  }
  Geometries.default_type = default_type;
}

TEST_F(QueryListTest, SolidsOnlyRunKeepsSolidAndWallEntries) {
  list.AddParam(1, 0);
  list.AddParam(2, 0);
  solid_conduction_flag = 1;
  solids_only_flag = 1;
  SFpInfo p;
  p.cv = cell(0);
  // Both passes are asked for, so it is the solids-only flag, not the place, that drops the fluid
  // entry.
  p.onFluid = p.onSolid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1));
  EXPECT_TRUE(active(2));
}

// The solid cell beside a face gives the entries asked there even in a
// solids-only run, whose rule drops the fluid entries before it.
TEST_F(QueryListTest, SolidCellBesideAFaceKeepsItsEntriesInASolidsOnlyRun) {
  make_faces(1, -1);
  list.AddParam(1, 0);
  list.AddParam(10, 0);
  solid_conduction_flag = solids_only_flag = 1;
  const int32_t default_type = Geometries.default_type;
  SFpInfo p;
  p.face = face(0);
  p.cv = cell(0);
  // With onFace left at 0, whatever becomes active comes from the cell beside the face.
  p.onNeighbour = 1;
  // Solid comes first, so the second turn also shows that slot 10 is switched off again on the
  // same list and point. Its fluid bit does not save it beside a fluid cell, because the run is
  // solids-only.
  for (const int32_t type : {1, 0}) {
    Geometries.default_type = type;  // the face's second cell solid, then fluid
    list.ApplyWFaceInfo(&p, 1);
    EXPECT_EQ(active(10), type == 1);
    EXPECT_FALSE(active(1));
  }
  Geometries.default_type = default_type;
}

TEST_F(QueryListTest, MarkedGeometryKeepsOnlyEntriesAllowedThere) {
  list.AddParam(1, 0);
  list.AddParam(8, 0);
  int32_t geom[1] = {3};
  // One bit stands for one geometry: number 3 is bit 3 of byte 0, so this single byte covers
  // geometries 0 to 7.
  uint8_t marked[1] = {1u << 3};
  CV_geom = geom;
  ScanFlow.marked_geometries = marked;
  ScanFlow.n_marked_bytes = 1;
  SFpInfo p;
  p.cv = cell(0);
  p.onFluid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1));
  EXPECT_TRUE(active(8));
  // The mark stays set; only the rule is switched off, and slot 1 comes back.
  ScanFlow.marked_rule_off = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(1));
  // The pointer refers to an array local to this test and must not outlive it.
  CV_geom = nullptr;
}

// A marked geometry's solid cell keeps only the solid entries allowed
// there; a marked fluid cell keeps its fluid entries allowed there.
TEST_F(QueryListTest, MarkedSolidCellKeepsOnlyTheSolidEntriesAllowedThere) {
  // Slots 1 to 3 have other masks here than in kTable, so the list must be cleared with this table
  // before they are added.
  const SFparSlot table[] = {{1, -1, SLOT_SOLID, eval_value, 0},
                             {2, -1, SLOT_SOLID | SLOT_MARKED_SOLID, eval_value, 0},
                             {3, -1, SLOT_FLUID | SLOT_MARKED_FLUID, eval_value, 0},
                             {-1, -1, 0, nullptr, 0}};
  list.Clear(table);
  for (int32_t s : {1, 2, 3}) list.AddParam(s, 0);
  int32_t geom[1] = {3};
  uint8_t marked[1] = {1u << 3};
  CV_geom = geom;
  ScanFlow.marked_geometries = marked;
  ScanFlow.n_marked_bytes = 1;
  solid_conduction_flag = 1;
  SFpInfo p;
  p.cv = cell(0);
  p.onSolid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1));
  EXPECT_TRUE(active(2));
  EXPECT_FALSE(active(3));
  // The same marked cell is now visited as fluid, so slot 2 has to go although it is allowed in
  // marked solids.
  p.onSolid = 0;
  p.onFluid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1) || active(2));
  EXPECT_TRUE(active(3));
  CV_geom = nullptr;
}

// The entries a kind of visit evaluates follow the list: an entry added
// after a visit, and masks given by hand and indexed, count at the next
// visit of the same kind.
TEST_F(QueryListTest, VisitsFollowEntriesAddedOrRefilledAfterThem) {
  list.AddParam(1, 0);
  SFpInfo p;
  p.cv = cell(0);
  p.onFluid = 1;
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(1));

  // The first visit has already settled which entries apply to a fluid cell, so an addition has to
  // renew that choice.
  list.AddParam(7, 0);
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(1));
  ASSERT_TRUE(active(7));
  EXPECT_DOUBLE_EQ(list.entries[1].value, 5.0);

  list.entries[0].mask = SLOT_WALL;
  // The mask was written straight into the entry, past AddParam, so the list is indexed again
  // before the next visit.
  list.BuildIndex();
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(1));
  EXPECT_TRUE(active(7));
}

TEST_F(QueryListTest, VectorEntriesCopyTheVectorAndItsLength) {
  list.AddParam(7, 0);
  SFpInfo p;
  p.cv = cell(0);
  p.onFluid = 1;
  list.ApplyWFaceInfo(&p, 0);
  ASSERT_TRUE(active(7));
  // The entry takes the length from p->value, 5.0, and not the evaluator's return value of 1.0.
  EXPECT_DOUBLE_EQ(list.entries[0].value, 5.0);
  EXPECT_DOUBLE_EQ(list.entries[0].vector[2], 2.0);
  g_value = std::numeric_limits<double>::infinity();  // one component not finite
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_FALSE(active(7));
  // The length is still 5.0, so the components have to be checked too. One bad component turns off
  // the whole vector and is reported once.
  EXPECT_EQ(count_lines(log(), "INFINITE value"), 1);
}

TEST_F(QueryListTest, NonFiniteValuesAreLoggedTenTimesAtMost) {
  list.AddParam(1, 0);
  SFpInfo p;
  p.cv = cell(0);
  p.onFluid = 1;
  g_value = std::nan("");
  // Twenty failing visits give ten log lines, but the entry must be inactive after all of them:
  // the limit applies to the log and not to the check.
  for (int i = 0; i < 20; ++i) {
    list.ApplyWFaceInfo(&p, 0);
    EXPECT_FALSE(active(1));
  }
  EXPECT_EQ(count_lines(log(), "ERROR in CFparQueryList::ApplyWFaceInfo INFINITE value "
                               "source/common.src/v_calc_params("),
            10);
  EXPECT_NE(log().find("ParamID 1; cid -1; cvid -1\n"), std::string::npos);
  g_value = 1.0;  // the entry is inactive for that place only
  list.ApplyWFaceInfo(&p, 0);
  EXPECT_TRUE(active(1));
}

TEST_F(QueryListTest, PointInfoActivatesAreaComponentsAndFluidPointEntries) {
  // Slot 222 has an empty mask, so it can become active only through being an area component.
  const SFparSlot table[] = {{222, 0, 0, eval_value, 0},
                             {3, -1, SLOT_POINT_FLUID, eval_value, 0},
                             {211, -1, SLOT_POINT_SOLID, eval_value, 0},
                             {-1, -1, 0, nullptr, 0}};
  list.Clear(table);
  list.AddParam(222, 0);
  list.AddParam(3, 0);
  list.AddParam(211, 0);
  SFpInfo p;
  p.cv = cell(0);
  list.ApplyPointInfo(&p, 0);
  EXPECT_TRUE(active(222) && active(3));
  EXPECT_FALSE(active(211));
  // With 1 as the second argument the fluid point entry drops out, while the area component stays.
  // The solid conduction flag is 0 in this test, and slot 211 is inactive in both calls.
  list.ApplyPointInfo(&p, 1);
  EXPECT_TRUE(active(222));
  EXPECT_FALSE(active(3) || active(211));
}

}  // namespace
