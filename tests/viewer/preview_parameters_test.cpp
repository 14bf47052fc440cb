// The solver's side of the results library's visualization parameters:
// the run-time min/max test and the preview parameter table, both reading
// the parameters of the fixture cube loaded in the library.
#include <gtest/gtest.h>

#include <cmath>

#include <sstream>
#include <string>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_slots.h"
#include "common/results/c_preview.h"
#include "common/results/rt_min_max_test.h"
#include "common/services/rt_config.h"
#include "common/services/slv_run_state.h"
#include "loaded_cube.h"
#include "services/log_capture.h"

namespace {

const viewertest::Viewer* g_viewer = nullptr;

int32_t library_parameters(IUnknown** parameters) {
  return g_viewer->fn<PFN_IGetVisualizationParameters>("IGetVisualizationParameters")(parameters);
}

struct SShown {
  std::vector<std::wstring> names;
  std::vector<int32_t> ids;
  std::vector<double> minima, maxima;
};

// What the library offers, filtered as the preview filters.
SShown shown_by_library(IVisualizationParameters* set) {
  SShown out;
  IParamCollection* list = nullptr;
  set->GetParameters(&list);
  for (const auto& p : paramclients::parameters_of(list)) {
    const LONG id = paramclients::id_of(p.get());
    if (paramclients::flag_of(p.get(), 3) != 0 || paramclients::flag_of(p.get(), 14) != 0 || id == -1 ||
        PreviewQueryList().HasParam(id) == 0)
      continue;
    double lo = 0, hi = 0;
    p->GetMinMax(&lo, &hi);
    out.names.push_back(paramclients::text_of(p, &IVisualizationParameter::GetName));
    out.ids.push_back(id);
    out.minima.push_back(lo);
    out.maxima.push_back(hi);
  }
  list->Release();
  return out;
}

class PreviewParameters : public viewertest::LoadedCube {
 protected:
  void SetUp() override {
    LoadedCube::SetUp();
    g_viewer = &v_;
    preview_bind_parameters(library_parameters);
    rt_config_reset();
    slv_run_state_reset();
    rttest::CaptureLog();
  }
  void TearDown() override {
    PreviewData.Free();
    preview_bind_parameters(nullptr);
    rt_config_reset();
    slv_run_state_reset();
    LoadedCube::TearDown();
  }

  // The first table row whose parameter's alias passes `wanted` (0: none),
  // after a fresh Init of the preview data.
  template <class Wanted>
  int32_t first_row_with_alias(Wanted wanted, SFparAlias* alias) {
    PreviewData.Init(nullptr);
    if (PreviewData.table == nullptr) return 0;
    std::vector<SFparAlias> aliases(FPAR_SLOT_COUNT);
    fpar_build_alias_array(aliases.data());
    for (int32_t k = 1; k <= PreviewData.table->Count(); ++k) {
      const int32_t id = PreviewData.table->Entry(k).id;
      if (id >= 0 && id < FPAR_SLOT_COUNT && wanted(aliases[size_t(id)])) {
        *alias = aliases[size_t(id)];
        return k;
      }
    }
    return 0;
  }
};

TEST_F(PreviewParameters, MinMaxTestLogsEveryShownParameterAfterItsStep) {
  const SShown shown = shown_by_library(set_.get());
  ASSERT_FALSE(shown.names.empty());
  std::ostringstream expected;
  expected << "\nTest_Begin: min_max_test\nAfter iteration: 9\n";
  for (size_t i = 0; i < shown.names.size(); ++i) {
    char line[512];
    std::snprintf(line, sizeof line, "%.3d.%s:\nMin = %g, Max = %g;\n", static_cast<int>(i + 1),
                  std::string(shown.names[i].begin(), shown.names[i].end()).c_str(), shown.minima[i],
                  shown.maxima[i]);
    expected << line;
  }
  expected << "\nTest_End: min_max_test\n";

  struct {
    const char* id;
    uint8_t on;
    int32_t setting;
    int32_t counter;
    bool runs;
  } const cases[] = {
      {"off", 0, -1, 10, false},
      {"every step", 1, -1, 10, true},
      {"its step", 1, 9, 10, true},
      {"another step", 1, 9, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    rttest::Captured().clear();
    RtTestSettings.minMaxTestOn = c.on;
    RtTestSettings.minMaxIteration = c.setting;
    SolverRunState.iteration = c.counter;
    rt_min_max_test();
    EXPECT_EQ(rttest::Captured(), c.runs ? expected.str() : "");
  }
  preview_bind_parameters(nullptr);
  rttest::Captured().clear();
  RtTestSettings.minMaxTestOn = 1;
  RtTestSettings.minMaxIteration = -1;
  rt_min_max_test();
  EXPECT_EQ(rttest::Captured(), "");  // no library: no lines
}

TEST_F(PreviewParameters, TableHoldsTheShownParametersInTheLibrarysOrder) {
  const SShown shown = shown_by_library(set_.get());
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  const CPreviewParamTable& table = *PreviewData.table;
  ASSERT_EQ(table.Count(), static_cast<int32_t>(shown.names.size()));
  EXPECT_EQ(PreviewData.count, table.Count() + 1);
  ASSERT_NE(PreviewData.flags, nullptr);
  for (int32_t k = 1; k <= table.Count(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(table.Entry(k).id, shown.ids[k - 1]);
    EXPECT_EQ(std::wstring(table.Entry(k).name.begin(), table.Entry(k).name.end()), shown.names[k - 1]);
  }
  // A second run after the end of the first builds its table again.
  PreviewData.Free();
  EXPECT_EQ(PreviewData.table, nullptr);
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  EXPECT_EQ(PreviewData.table->Count(), static_cast<int32_t>(shown.names.size()));
}

// Two value sets in one scan widen the range; the next scan replaces it.
TEST_F(PreviewParameters, RangesFollowTheScansOfTheEvaluatedValues) {
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  ASSERT_GE(PreviewData.table->Count(), 1);
  const int32_t id = PreviewData.table->Entry(1).id;
  CFparQueryList values;
  values.Clear();
  const int32_t at = values.AddParam(id, 0);
  ASSERT_GE(at, 0);
  auto scan = [&](std::initializer_list<double> set) {
    for (double v : set) {
      values.entries[at].value = v;
      values.entries[at].active = 1;
      PreviewData.UpdateRanges(&values);
    }
  };
  double lo = 0, hi = 0;
  PreviewData.ResetFlags();
  scan({4.0, 9.0});
  ASSERT_EQ(PreviewData.table->GetRange(1, &lo, &hi), 1);
  EXPECT_EQ(lo, 4.0);
  EXPECT_EQ(hi, 9.0);
  PreviewData.ResetFlags();
  scan({7.0});
  PreviewData.table->GetRange(1, &lo, &hi);
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(hi, 7.0);
  // A value that is not a number leaves the range alone.
  scan({std::nan("")});
  PreviewData.table->GetRange(1, &lo, &hi);
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(hi, 7.0);
  // A list rebuilt for the next run holds the entry elsewhere: the index
  // the table cached is looked up again, not read out of place.
  CFparQueryList rebuilt;
  rebuilt.Clear();
  const int32_t other = id == 0 ? 1 : 0;
  rebuilt.AddParam(other, 0);
  rebuilt.AddParam(other, 1);
  const int32_t moved = rebuilt.AddParam(id, 0);
  ASSERT_NE(moved, at);
  for (SFparEntry& e : rebuilt.entries) e.value = -100.0, e.active = 1;
  rebuilt.entries[size_t(moved)].value = 2.0;
  PreviewData.UpdateRanges(&rebuilt);
  PreviewData.table->GetRange(1, &lo, &hi);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 7.0);
  // The same list made again in place, as many entries, the entry moved
  // back to the front: read where it is now.
  rebuilt.Clear();
  rebuilt.AddParam(id, 0);
  rebuilt.AddParam(other, 0);
  rebuilt.AddParam(other, 1);
  for (SFparEntry& e : rebuilt.entries) e.value = -100.0, e.active = 1;
  rebuilt.entries[0].value = 11.0;
  PreviewData.UpdateRanges(&rebuilt);
  PreviewData.table->GetRange(1, &lo, &hi);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 11.0);
}

// A component of a vector parameter is read from its base entry. A base
// entry added to the list between two elements of one scan, with room for
// it in place, is read from the next element on: the sources found for the
// list before the addition no longer hold.
TEST_F(PreviewParameters, ABaseEntryAddedInAScanIsReadFromTheNextElement) {
  SFparAlias alias{};
  const int32_t row =
      first_row_with_alias([](const SFparAlias& a) { return a.component >= 0 && a.baseSlot >= 0; }, &alias);
  ASSERT_NE(PreviewData.table, nullptr);
  if (row == 0) GTEST_SKIP() << "no component parameter in the table";
  CFparQueryList values;
  values.Clear();
  values.entries.reserve(4);
  PreviewData.ResetFlags();
  PreviewData.UpdateRanges(&values);
  const SFparEntry* before = values.entries.data();
  const int32_t at = values.AddParam(alias.baseSlot, 0);
  ASSERT_GE(at, 0);
  ASSERT_EQ(values.entries.data(), before);
  SFparEntry& base = values.entries[size_t(at)];
  base.active = 1;
  base.value = 9.0;
  base.vector[0] = base.vector[1] = base.vector[2] = 0.0;
  base.vector[alias.component] = 3.0;
  PreviewData.UpdateRanges(&values);
  double lo = 0, hi = 0;
  ASSERT_EQ(PreviewData.table->GetRange(row, &lo, &hi), 1);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(hi, 3.0);
}

// A table key that the first list lacked is read once a later list holds
// it: the absence found then is not kept for good.
TEST_F(PreviewParameters, AKeyMissingFromAnEarlierListIsReadOnceAListHoldsIt) {
  SFparAlias alias{};
  const int32_t row = first_row_with_alias([](const SFparAlias& a) { return a.component < 0; }, &alias);
  ASSERT_NE(PreviewData.table, nullptr);
  if (row == 0) GTEST_SKIP() << "no plain parameter in the table";
  const int32_t slot = PreviewData.table->Entry(row).id;
  PreviewData.ResetFlags();
  CFparQueryList empty;
  empty.Clear();
  PreviewData.UpdateRanges(&empty);
  CFparQueryList values;
  values.Clear();
  const int32_t at = values.AddParam(slot, 0);
  ASSERT_GE(at, 0);
  values.entries[size_t(at)].active = 1;
  values.entries[size_t(at)].value = 7.0;
  PreviewData.UpdateRanges(&values);
  double lo = 0, hi = 0;
  ASSERT_EQ(PreviewData.table->GetRange(row, &lo, &hi), 1);
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(hi, 7.0);
}

// An evaluated set widens only the rows whose entries are defined where it
// was evaluated: elsewhere the entries cannot hold a value. An entry that
// names no place is read everywhere.
TEST_F(PreviewParameters, RangesReadTheEntriesDefinedWhereTheSetWasEvaluated) {
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  ASSERT_GE(PreviewData.table->Count(), 1);
  const struct {
    const char* id;
    uint32_t mask, places;
    bool taken;
  } cases[] = {
      {"every place", SLOT_FLUID, ~uint32_t{0}, true},
      {"a place of the entry", SLOT_FLUID | SLOT_WALL, SLOT_WALL | SLOT_OPENING, true},
      {"no place of the entry", SLOT_FLUID, SLOT_WALL | SLOT_OPENING, false},
      {"an entry naming no place", 0, SLOT_WALL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CFparQueryList values;
    values.Clear();
    const int32_t at = values.AddParam(PreviewData.table->Entry(1).id, 0);
    ASSERT_GE(at, 0);
    values.entries[size_t(at)].mask = c.mask;
    values.entries[size_t(at)].active = 1;
    values.entries[size_t(at)].value = 5.0;
    PreviewData.ResetFlags();
    PreviewData.table->UpdateRange(0, -1.0, -1.0, false);
    PreviewData.UpdateRanges(&values, c.places);
    double lo = 0, hi = 0;
    ASSERT_EQ(PreviewData.table->GetRange(1, &lo, &hi), 1);
    EXPECT_EQ(hi, c.taken ? 5.0 : -1.0);
  }
}

// A row's range over a scan is the smallest and largest finite value in
// visit order: values that are not finite are passed over wherever they
// come, the first finite one replaces the range, and of two equal values
// (+0.0 and -0.0 among them) the one met first is kept.
TEST_F(PreviewParameters, ARowsRangeKeepsTheFirstOfEqualValuesAndSkipsNonFiniteOnes) {
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  ASSERT_GE(PreviewData.table->Count(), 1);
  const double nan = std::nan(""), inf = HUGE_VAL;
  const struct {
    const char* id;
    std::vector<double> set;
    double lo, hi;
  } cases[] = {
      {"not a number first", {nan, 3.0, 1.0}, 1.0, 3.0},
      {"not a number later", {2.0, nan, 5.0, nan}, 2.0, 5.0},
      {"infinities", {-inf, 4.0, inf}, 4.0, 4.0},
      {"+0.0 before -0.0", {0.0, -0.0}, 0.0, 0.0},
      {"-0.0 before +0.0", {-0.0, 0.0}, -0.0, -0.0},
      {"ties at both ends", {6.0, 2.0, 6.0, 2.0}, 2.0, 6.0},
  };
  CFparQueryList values;
  values.Clear();
  const int32_t at = values.AddParam(PreviewData.table->Entry(1).id, 0);
  ASSERT_GE(at, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PreviewData.ResetFlags();
    PreviewData.table->UpdateRange(0, -7.0, 7.0, false);
    for (double v : c.set) {
      values.entries[size_t(at)].value = v;
      values.entries[size_t(at)].active = 1;
      PreviewData.UpdateRanges(&values, SLOT_FLUID);
    }
    double lo = 0, hi = 0;
    ASSERT_EQ(PreviewData.table->GetRange(1, &lo, &hi), 1);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(std::signbit(lo), std::signbit(c.lo));
    EXPECT_EQ(std::signbit(hi), std::signbit(c.hi));
  }
}

// Visits alternating between places widen each row only with the values of
// the visits made where its entry is defined, each row starting afresh at
// its own first value of the scan.
TEST_F(PreviewParameters, VisitsAlternatingBetweenPlacesWidenOnlyTheRowsDefinedThere) {
  PreviewData.Init(nullptr);
  ASSERT_NE(PreviewData.table, nullptr);
  std::vector<SFparAlias> aliases(FPAR_SLOT_COUNT);
  fpar_build_alias_array(aliases.data());
  std::vector<int32_t> rows;
  for (int32_t k = 1; k <= PreviewData.table->Count() && rows.size() < 2; ++k) {
    const int32_t id = PreviewData.table->Entry(k).id;
    if (id >= 0 && id < FPAR_SLOT_COUNT && aliases[size_t(id)].component < 0 &&
        (rows.empty() || PreviewData.table->Entry(rows[0]).id != id))
      rows.push_back(k);
  }
  if (rows.size() < 2) GTEST_SKIP() << "fewer than two plain parameters in the table";
  CFparQueryList values;
  values.Clear();
  const int32_t fluid = values.AddParam(PreviewData.table->Entry(rows[0]).id, 0);
  const int32_t wall = values.AddParam(PreviewData.table->Entry(rows[1]).id, 0);
  ASSERT_GE(fluid, 0);
  ASSERT_GE(wall, 0);
  values.entries[size_t(fluid)].mask = SLOT_FLUID;
  values.entries[size_t(wall)].mask = SLOT_WALL;
  PreviewData.ResetFlags();
  PreviewData.table->UpdateRange(rows[1] - 1, -1.0, -1.0, false);
  const struct {
    uint32_t places;
    double fluid, wall;
  } visits[] = {
      {SLOT_FLUID, 1.0, 10.0}, {SLOT_WALL | SLOT_OPENING, -50.0, 20.0},
      {SLOT_FLUID, 3.0, -50.0}, {SLOT_WALL | SLOT_OPENING, 50.0, 15.0},
  };
  for (const auto& v : visits) {
    values.entries[size_t(fluid)].value = v.fluid;
    values.entries[size_t(wall)].value = v.wall;
    values.entries[size_t(fluid)].active = values.entries[size_t(wall)].active = 1;
    PreviewData.UpdateRanges(&values, v.places);
  }
  double lo = 0, hi = 0;
  ASSERT_EQ(PreviewData.table->GetRange(rows[0], &lo, &hi), 1);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 3.0);
  ASSERT_EQ(PreviewData.table->GetRange(rows[1], &lo, &hi), 1);
  EXPECT_EQ(lo, 15.0);
  EXPECT_EQ(hi, 20.0);
}

}  // namespace
