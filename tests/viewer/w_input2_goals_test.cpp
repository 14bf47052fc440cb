// The goals of a results file in a private instance: the goals-only load,
// the goals of a full load, and their release.
#include <string>
#include <vector>

#include "results/goals_block.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::file_bytes;
using viewertest::ScratchFile;
using viewertest::Viewer;

// The corpus results file with a goals block of `spec` at the end of the chain.
std::vector<char> with_goals(const resultstest::SGoalsSpec& spec) {
  std::vector<char> bytes = file_bytes(corpus("refined_results.fld"));
  const auto block = resultstest::block_bytes(11, resultstest::goals_payload(spec));
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

int32_t load_goals(const Viewer& v, const std::string& path) {
  v.set_int(106, 1);
  const std::u16string wide(path.begin(), path.end());
  return v.fn<PFN_LoadFlowField_goals>("LoadFlowField_goals")(wide.c_str());
}

const GOALS_DATA& goals(const Viewer& v) { return *v.fn<PFN_get_GOALS_DATA>("get_GOALS_DATA")(); }

TEST(WInput2Goals, GoalsOnlyLoadHoldsTheGoalsAndNoField) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ScratchFile file(with_goals(resultstest::two_goals(12)));
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  ASSERT_EQ(load_goals(v, file.path), 1);
  EXPECT_EQ(v.type(), -1);
  const GOALS_DATA& g = goals(v);
  ASSERT_EQ(g.n_goals, 2);
  ASSERT_EQ(g.n_iterations, 3);
  EXPECT_EQ(g.n_service_goals, 1);
  EXPECT_EQ(std::u16string(g.goals[0].name), u"Mean pressure");
  EXPECT_EQ(g.goals[1].value, 30.0);
  EXPECT_EQ(g.Goals_CPUTimes[2], 12);
  // The header arrays of the file are held too.
  const double* a = v.fn<PFN_get_a_arr>("get_a_arr")();
  const std::vector<char> bytes = file_bytes(file.path);
  double stored = 0.0;
  std::memcpy(&stored, bytes.data() + viewertest::payload_offset(file.path, 102) + 252 * 8, 8);
  EXPECT_EQ(a[252], stored);
  v.free_memory();
  EXPECT_EQ(goals(v).n_goals, 0);
  EXPECT_EQ(goals(v).goals, nullptr);
}

TEST(WInput2Goals, FullLoadReadsTheGoalsAndTheNextLoadDropsThem) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ScratchFile file(with_goals(resultstest::two_goals(11)));
  ASSERT_EQ(v.load(file.path), 1);
  EXPECT_EQ(v.type(), 2);
  ASSERT_EQ(goals(v).n_goals, 2);
  // Version 11 stores no window statistics: they come from the default window.
  EXPECT_EQ(goals(v).goals[0].goal_MaxValues[2], 2.0);
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(goals(v).n_goals, 0);
}

TEST(WInput2Goals, GoalsOnlyLoadRefusals) {
  const std::vector<char> results = file_bytes(corpus("refined_results.fld"));
  ScratchFile no_goals(results);
  ScratchFile old_goals(with_goals(resultstest::two_goals(6)));
  ScratchFile mesh(file_bytes(corpus("refined_mesh.cpt")));
  ScratchFile cut(std::vector<char>(results.begin(), results.begin() + 40));
  struct Case {
    const char* id;
    std::string path;
    int32_t goals_kept;  // an empty path is refused before anything is released
  } cases[] = {
      {"no goals block", no_goals.path, 0}, {"version 6", old_goals.path, 0}, {"mesh file", mesh.path, 0},
      {"cut file", cut.path, 0},           {"no file", "/nonexistent/field.fld", 0}, {"empty path", "", 2},
  };
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ScratchFile good(with_goals(resultstest::two_goals(12)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(load_goals(v, good.path), 1);
    EXPECT_EQ(load_goals(v, c.path), 0);
    EXPECT_EQ(v.type(), -1);
    EXPECT_EQ(goals(v).n_goals, c.goals_kept);
  }
  EXPECT_EQ(v.fn<PFN_LoadFlowField_goals>("LoadFlowField_goals")(nullptr), 0);
}

}  // namespace
