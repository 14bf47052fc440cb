// `tevlor post` with the plot classes on a copy of the pipe solved once:
// cut plots, surface plots, 3D profiles, trajectories and XY plots are added,
// listed, saved and reopened; a name put through dispatch survives the
// reopening and a load and a store change no byte of the document; the
// plot modes put through dispatch keep the mesh off while the user's
// advanced mesh settings are off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using posttest::PostProject;
using posttest::RunPost;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PostPlots : public posttest::SolvedPipeSuite<PostPlots> {
 protected:
  void SetUp() override {
    SolvedPipeSuite::SetUp();
    if (HasFatalFailure()) return;
    std::error_code ec;
    fs::remove(Stored(), ec);  // every test starts from a document without features
  }

  static fs::path Stored() { return project_->Project() / "post" / "Default.qvpost"; }
  static posttest::SPostRun Run(const std::vector<std::string>& lines, bool save) {
    std::vector<std::string> args = {"--json"};
    if (save) args.push_back("--save");
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return RunPost(project_->Project().string(), project_->Settings(), args);
  }
  static const nlohmann::json& Line(const posttest::SPostRun& run, size_t i) { return run.json["lines"][i]; }
};

TEST_F(PostPlots, ThePlotKindsAreAddedListedAndGetTreeItems) {
  const auto run = Run({"Load", "Feature add 0 C1", "Feature add 1 S1", "Feature add 9 P1", "Feature add 4 T1",
                        "Feature add 5 X1", "Feature list"},
                       true);
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const auto& features = Line(run, 6)["out"]["features"];
  std::map<std::string, nlohmann::json> byKey;
  for (const auto& f : features) byKey[f["key"].get<std::string>()] = f;
  ASSERT_EQ(byKey.size(), 6u) << features.dump();
  const std::map<std::string, int> kinds = {{"C1", 0}, {"S1", 1}, {"P1", 9}, {"T1", 4}, {"X1", 5}, {"Default", 11}};
  for (const auto& [key, kind] : kinds) {
    SCOPED_TRACE(key);
    ASSERT_EQ(byKey.count(key), 1u);
    EXPECT_EQ(byKey[key]["kind"], kind);
    if (key != "Default") {
      EXPECT_EQ(byKey[key]["id"], 1);
    }
  }
  const auto& tree = run.json["tree"];
  ASSERT_TRUE(tree.is_array());
  std::multiset<int> treeKinds;
  for (const auto& item : tree)
    if (item["kind"].get<int>() >= 0) treeKinds.insert(item["kind"].get<int>());  // not the results' item
  EXPECT_EQ(treeKinds, (std::multiset<int>{0, 1, 4, 5, 9})) << tree.dump();  // none for "Default"

  // Reopened, the stored plots come back with their kinds.
  const auto reopened = Run({"Feature list", "Feature dump C1", "Feature dump S1", "Feature dump P1"}, false);
  ASSERT_EQ(reopened.run.code, 0) << reopened.run.err;
  EXPECT_EQ(Line(reopened, 0)["out"]["features"].size(), 6u);
  EXPECT_EQ(Line(reopened, 1)["out"]["fields"]["kind"], 0);
  EXPECT_EQ(Line(reopened, 1)["out"]["fields"]["cutOption"], 1);
  EXPECT_EQ(Line(reopened, 2)["out"]["fields"]["kind"], 1);
  EXPECT_EQ(Line(reopened, 3)["out"]["fields"]["profileColour"], 0xFF0000);
}

TEST_F(PostPlots, ANamePutThroughDispatchSurvivesReopeningAndTheDocumentKeepsItsBytes) {
  const auto first = Run({"Load", "Feature add 0 C1", "Feature add 1 S1", "Feature add 9 P1", "Feature add 4 T1",
                          "Feature add 5 X1", "Feature call C1 PutName Axial"},
                         true);
  ASSERT_EQ(first.run.code, 0) << first.run.err;
  EXPECT_EQ(Line(first, 6)["result"], 0);
  const std::vector<uint8_t> stored = ReadBytes(Stored());
  ASSERT_FALSE(stored.empty());

  const auto second = Run({"Feature call C1 GetName", "Feature call S1 GetKind", "Feature call P1 GetKind"}, true);
  ASSERT_EQ(second.run.code, 0) << second.run.err;
  EXPECT_EQ(Line(second, 0)["out"]["value"], "Axial");
  EXPECT_EQ(Line(second, 1)["out"]["value"], 1);
  EXPECT_EQ(Line(second, 2)["out"]["value"], 9);
  EXPECT_EQ(ReadBytes(Stored()), stored);  // a load and a store change no byte
}

// The host's view gives the document its model view, which the cut plot
// asks: the journal names no vanished view.
TEST_F(PostPlots, PlotModesPutThroughDispatchKeepTheMeshOffWithoutAdvancedMeshSettings) {
  const fs::path journal = project_->Root() / "journal";
  fs::create_directories(journal);
  setenv("TEVLOR_SETTINGS_DIR", project_->Settings().c_str(), 1);
  setenv("QVPOSTJOURNAL", journal.c_str(), 1);
  const std::vector<std::string> args = {std::string(QV_TEST_BIN_DIR) + "/tevlor", "post",
                                         project_->Project().string(), "--json", "--do", "Load", "--do",
                                         "Feature add 0 C1", "--do", "Feature call C1 PutPlotMode -1 0 0 -1 3",
                                         "--do", "Feature call C1 ReapplyPlotMode", "--do", "Feature dump C1"};
  posttest::SPostRun run;
  run.run = hosttest::run_program(args);
  unsetenv("QVPOSTJOURNAL");
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  run.json = nlohmann::json::parse(run.run.out, nullptr, false);
  ASSERT_FALSE(run.json.is_discarded()) << run.run.out;
  std::ifstream in(journal / "global_qvpost.txt");
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(lines.find("POST::CDoc"), std::string::npos) << lines;  // the journal was written
  EXPECT_EQ(lines.find("ERROR in CQVPostCutPlot"), std::string::npos) << lines;
  EXPECT_EQ(Line(run, 2)["result"], 0);
  EXPECT_EQ(Line(run, 3)["result"], 0);
  const auto& medias = Line(run, 4)["out"]["fields"]["medias"];
  for (const auto& [key, modes] : medias.items()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(modes[3], 0);
  }
}

}  // namespace
