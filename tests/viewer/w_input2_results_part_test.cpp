// The results part of a file in a private instance, as clients see it:
// the goals (goals-only load, full load, release) and the substances.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "results/goals_block.h"
#include "results/substances_block.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::file_bytes;
using viewertest::ScratchFile;
using viewertest::Viewer;

// The corpus results file with `block` at the end of the chain.
std::vector<char> with_block(const std::vector<unsigned char>& block) {
  // The chain of blocks runs to the end of the file, so a block appended there becomes its last
  // one and needs no other change.
  std::vector<char> bytes = file_bytes(corpus("refined_results.fld"));
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

std::vector<char> with_goals(const resultstest::SGoalsContent& content) {
  return with_block(resultstest::block_bytes(11, resultstest::goals_payload(content)));
}

// Setting 106 has to be on before the call, since the path is handed over as UTF-16 text; with it
// off, loading takes 8-bit paths.
int32_t load_goals(const Viewer& v, const std::string& path) {
  v.set_int(106, 1);
  const std::u16string wide(path.begin(), path.end());
  return v.fn<PFN_LoadFlowField_goals>("LoadFlowField_goals")(wide.c_str());
}

// Gives a reference to the record the library holds, not a copy. Its content changes with the next
// load or release, so fetch it again afterwards.
const GOALS_DATA& goals(const Viewer& v) { return *v.fn<PFN_get_GOALS_DATA>("get_GOALS_DATA")(); }

TEST(WInput2ResultsPart, GoalsOnlyLoadHoldsTheGoalsAndNoField) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ScratchFile file(with_goals(resultstest::two_goals(12)));
  // A full load comes first so that the goals-only load has a field to drop; type -1 below shows
  // that it did.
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
  // Double 252 starts 252 * 8 = 2016 bytes into the payload of block 102. memcpy avoids reading a
  // double from an address that may not be aligned.
  std::memcpy(&stored, bytes.data() + viewertest::payload_offset(file.path, 102) + 252 * 8, 8);
  EXPECT_EQ(a[252], stored);
  v.free_memory();
  EXPECT_EQ(goals(v).n_goals, 0);
  EXPECT_EQ(goals(v).goals, nullptr);
}

TEST(WInput2ResultsPart, FullLoadReadsTheGoalsAndTheNextLoadDropsThem) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ScratchFile file(with_goals(resultstest::two_goals(11)));
  ASSERT_EQ(v.load(file.path), 1);
  EXPECT_EQ(v.type(), 2);
  ASSERT_EQ(goals(v).n_goals, 2);
  // Version 11 stores no window statistics: they come from the default window.
  EXPECT_EQ(goals(v).goals[0].goal_MaxValues[2], 2.0);
  // The corpus file has no goals block, so goals left at 2 here would be those of the earlier
  // file.
  ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
  EXPECT_EQ(goals(v).n_goals, 0);
}

TEST(WInput2ResultsPart, GoalsOnlyLoadRefusals) {
  const std::vector<char> results = file_bytes(corpus("refined_results.fld"));
  ScratchFile no_goals(results);
  ScratchFile old_goals(with_goals(resultstest::two_goals(6)));
  ScratchFile mesh(file_bytes(corpus("refined_mesh.cpt")));
  ScratchFile cut(std::vector<char>(results.begin(), results.begin() + 40));
  // Each refusal is tried with two goals already held. A count of 0 afterwards means that the old
  // goals were released before the file was refused, and 2 means that the call returned before
  // touching them.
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
    // Loaded anew for each case, because most refusals empty the goals and the next case would
    // otherwise start from nothing.
    ASSERT_EQ(load_goals(v, good.path), 1);
    EXPECT_EQ(load_goals(v, c.path), 0);
    EXPECT_EQ(v.type(), -1);
    EXPECT_EQ(goals(v).n_goals, c.goals_kept);
  }
  EXPECT_EQ(v.fn<PFN_LoadFlowField_goals>("LoadFlowField_goals")(nullptr), 0);
}

TEST(WInput2ResultsPart, SubstancesOfTheLoadedResults) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  const auto fluids = v.fn<PFN_get_FluidProperties>("get_FluidProperties");
  const auto solids = v.fn<PFN_get_SolidProperties>("get_SolidProperties");
  const auto name = v.fn<PFN_get_FSubst_name>("get_FSubst_name");
  // The block gives two fluids and one solid, the counts the getters must return below.
  ScratchFile file(with_block(resultstest::substances_block(false, 2, 1)));
  ASSERT_EQ(v.load(file.path), 1);
  FLUID_SUBST* f = nullptr;
  SOLID_SUBST* s = nullptr;
  EXPECT_EQ(fluids(&f), 2);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(solids(&s), 1);
  EXPECT_NE(s, nullptr);
  ASSERT_NE(name(1), nullptr);
  EXPECT_EQ(std::string(name(1)), "Water");
  // Names are indexed from 0, so with two fluids 1 is the last valid index and 2 is already out of
  // range.
  EXPECT_EQ(name(2), nullptr);
  EXPECT_EQ(name(-1), nullptr);
  v.free_memory();
  EXPECT_EQ(fluids(&f), 0);
  // The pointer was set by the earlier call, so null here shows that the getter writes its output
  // even when there is nothing to return.
  EXPECT_EQ(f, nullptr);
  // The output pointer may be null when only the count is wanted.
  EXPECT_EQ(solids(nullptr), 0);
  EXPECT_EQ(name(0), nullptr);
}

// The corpus results file without the blocks `drop`; with `mesh_identity`
// (16 bytes) in place of its mesh identity when given.
std::vector<char> without_blocks(const std::vector<int32_t>& drop, const char* mesh_identity = nullptr) {
  // Copies the file block by block and leaves out those whose id is in the drop list. It reads the
  // heads in the byte order of the machine, so the source must be stored that way.
  const std::vector<char> whole = file_bytes(corpus("refined_results.fld"));
  // The two bytes before the first block hold the format code and are kept as they are.
  std::vector<char> out(whole.begin(), whole.begin() + 2);
  size_t p = 2;
  while (p + 8 <= whole.size()) {
    int32_t head[2];
    std::memcpy(head, &whole[p], 8);
    // The size in the head counts the payload only, so the 8 bytes of the head are added. A block
    // at 2 with 100 bytes of payload ends at 110, where the next head starts.
    const size_t end = p + 8 + static_cast<size_t>(head[1]);
    if (std::find(drop.begin(), drop.end(), head[0]) == drop.end()) {
      out.insert(out.end(), whole.begin() + static_cast<long>(p), whole.begin() + static_cast<long>(end));
      // Block 123 holds the results identity followed by the mesh identity. The block has just
      // been appended, so the mesh identity is the last 16 bytes of the output.
      if (head[0] == 123 && mesh_identity != nullptr) std::memcpy(&out[out.size() - 16], mesh_identity, 16);
    }
    p = end;
  }
  return out;
}

// The fuzz seed of the results-part blocks stays loadable.
TEST(WInput2ResultsPart, TheResultsPartSeedLoads) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  ASSERT_EQ(v.load(corpus("results_part_blocks.fld")), 1);
  EXPECT_EQ(v.type(), 2);
  EXPECT_EQ(goals(v).n_goals, 2);
  EXPECT_EQ(goals(v).n_service_goals, 1);
}

// Dropping these blocks leaves a results file that cannot be loaded on its own, as the first case
// of the next test shows.
const std::vector<int32_t> kMeshBlocks = {101, 400, 408, 406, 401, 402, 407, 403, 409, 404, 412, 405, 121, 304, 14, 411};

TEST(WInput2ResultsPart, AResultsFileOfTheMeshHeldIsReadOntoIt) {
  // Without its mesh blocks a results file loads only onto its own mesh.
  ScratchFile values_only(without_blocks(kMeshBlocks));
  // Nothing is dropped here, so the file still loads alone, but under an identity that the
  // values-only file does not name. The text must have at least 16 characters, since 16 bytes are
  // copied from it.
  ScratchFile other_mesh(without_blocks({}, "0123456789abcdef"));
  // The temporary string lives until the call returns, and the copy takes a fixed 16 bytes, so the
  // zeros do not cut it short.
  ScratchFile nil_mesh(without_blocks({}, std::string(16, '\0').c_str()));
  ScratchFile nil_values_only(without_blocks(kMeshBlocks, std::string(16, '\0').c_str()));
  struct Case {
    const char* id;
    std::string first;  // loaded before, or empty
    int32_t first_type;
    std::string second;
    int32_t second_load;
  } cases[] = {
      {"nothing held", "", -1, values_only.path, 0},
      {"results of the same mesh", corpus("refined_results.fld"), 2, values_only.path, 1},
      {"mesh file of the same mesh", corpus("refined_mesh.cpt"), 1, values_only.path, 1},
      {"another mesh held", other_mesh.path, 2, values_only.path, 0},
      {"nil identities never match", nil_mesh.path, 2, nil_values_only.path, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A new instance for each case, so that a mesh held from the case before cannot make a load
    // succeed.
    Viewer v;
    ASSERT_TRUE(v.loaded());
    if (!c.first.empty()) {
      ASSERT_EQ(v.load(c.first), 1);
      ASSERT_EQ(v.type(), c.first_type);
    }
    EXPECT_EQ(v.load(c.second), c.second_load);
    // A refused values-only file leaves nothing loaded, even where another mesh was held before.
    EXPECT_EQ(v.type(), c.second_load == 1 ? 2 : -1);
    if (c.second_load != 1) continue;
    int32_t n[3] = {};
    v.dims(n);
    // The second file has no mesh blocks, so the dimensions and the subdomain table read here show
    // that the mesh is available after it.
    EXPECT_EQ(n[0], 2);
    int32_t subdomains = -1;
    EXPECT_NE(v.fn<void* (*)(int32_t*)>("get_Subdom_info")(&subdomains), nullptr);
    EXPECT_GT(subdomains, 0);
    // The whole file again, and the values once more: the mesh stays.
    ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
    EXPECT_EQ(v.load(c.second), 1);
  }
}

}  // namespace
