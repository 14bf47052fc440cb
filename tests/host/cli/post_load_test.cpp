// `tevlor post` with results: a copy of the pipe solved once by `tevlor
// run`, then loaded into the post document (latest, a named file, the
// file of --results, a truncated file), described by Info and the
// document's results slots, unloaded, and a project without results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using posttest::PostProject;
using posttest::RunPost;

// Binary mode keeps the bytes as they are on disk, so zeros and line ends survive for the exact
// comparison in the truncation test. A path that cannot be opened gives an empty string, not an
// error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pipe solved once for the suite (a few iterations are enough to
// have results).
class PostLoad : public posttest::SolvedPipeSuite<PostLoad> {
 protected:
  static fs::path Folder() { return project_->Project(); }
  static fs::path Results() { return Folder() / "pipe.fld"; }
  // The values of line `i` of a run.
  static const nlohmann::json& Out(const posttest::SPostRun& post, size_t i) { return post.json["lines"][i]["out"]; }
};

TEST_F(PostLoad, TheLatestResultsAreLoadedWithTheIterationAndTimeOfTheFile) {
  // A separate `meshinfo` run on the same file supplies the reference values. Nothing about the
  // iteration or time is hard-coded, so the solver may stop at another iteration without this test
  // changing.
  const hosttest::SRun info =
      hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "meshinfo", Results().string(), "--json"});
  ASSERT_EQ(info.code, 0) << info.err;
  const nlohmann::json file = nlohmann::json::parse(info.out);
  // Each `--do` adds one entry to `lines` in this order: 0 is Load, 1 the iteration, 2 the time, 3
  // the summary. The indexes passed to Out below depend on it.
  const auto post = Post({"--do", "Load", "--do", "Doc GetLoadedIteration", "--do", "Doc GetLoadedTime", "--do",
                          "Doc GetResultsSummary"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  // This has to stop the test, because indexing a value that is not an object by key would throw
  // in the lines that follow.
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const nlohmann::json& results = post.json["results"];
  EXPECT_EQ(results["loaded"], 1);
  EXPECT_EQ(results["data_loaded"], 1);
  EXPECT_EQ(results["kind"], 2);
  EXPECT_GT(results["parameters"].get<int>(), 0);
  EXPECT_FALSE(results["mesh_uuid"].get<std::string>().empty());
  EXPECT_EQ(post.json["lines"][0]["result"], 0);
  EXPECT_EQ(Out(post, 1)["value"], file["iteration"]);
  EXPECT_DOUBLE_EQ(Out(post, 2)["value"].get<double>(), file["time"].get<double>());
  EXPECT_EQ(results["iteration"], file["iteration"]);
  const std::string summary = Out(post, 3)["value"].get<std::string>();
  // The tab before and the newline after pin the whole number: iteration 4 is not found in a line
  // that ends in 14 or 40.
  EXPECT_NE(summary.find(" \t" + std::to_string(file["iteration"].get<int>()) + "\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Internal analysis \tYes\n"), std::string::npos) << summary;  // the pipe is internal
}

TEST_F(PostLoad, InfoAndTheResultsFilesTellTheSameIteration) {
  const auto post = Post({"--do", "Info " + Results().string(), "--do", "Load " + Results().string(), "--do",
                          "Doc GetResultsFiles 1"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(post.json["lines"][0]["result"], 0);
  EXPECT_EQ(Out(post, 0)["iteration"], post.json["results"]["iteration"]);
  EXPECT_EQ(Out(post, 0)["kind"], 1);  // a results file
  const nlohmann::json& files = Out(post, 2)["value"];
  ASSERT_TRUE(files.is_array()) << files;
  ASSERT_FALSE(files.empty());
  // Neighbours are compared from index 1 on, so a single entry passes without a comparison. The
  // strict comparison refuses a repeated iteration as well as a wrong order, which makes the last
  // entry the highest one, checked against the loaded results next.
  for (size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1]["iteration"], files[i]["iteration"]);
  EXPECT_EQ(files.back()["iteration"], post.json["results"]["iteration"]);
}

TEST_F(PostLoad, ATruncatedFileIsRefusedAndKeepsItsBytes) {
  const std::string whole = ReadBytes(Results());
  const fs::path broken = Folder() / "broken.fld";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back. A named stream could still hold part of the bytes in its buffer.
  // Integer division rounds down: 1001 bytes would leave 500.
  std::ofstream(broken, std::ios::binary) << whole.substr(0, whole.size() / 2);
  const std::string before = ReadBytes(broken);
  // The Expect line declares result 1 for the refused load, which is why the run as a whole must
  // still exit 0.
  const auto post = Post({"--do", "Load " + broken.string(), "--do", "Expect result 1"});
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["results"]["loaded"], 0);
  EXPECT_EQ(post.json["results"]["data_loaded"], 0);
  // The path may stand in whichever prompt reports the failure, so all of them are searched and no
  // position is fixed.
  bool named = false;
  for (const auto& prompt : post.json["prompts"])
    named = named || prompt["text"].get<std::string>().find(broken.string()) != std::string::npos;
  EXPECT_TRUE(named) << post.json["prompts"];
  EXPECT_EQ(ReadBytes(broken), before);
  // The project folder is shared by the tests of the suite, so the broken file must not stay for
  // the next one.
  fs::remove(broken);
}

TEST_F(PostLoad, UnloadingTwiceLeavesNothingLoaded) {
  const auto post = Post({"--do", "Load", "--do", "Unload", "--do", "Unload"});
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(post.json["results"]["loaded"], 0);
  EXPECT_EQ(post.json["results"]["data_loaded"], 0);
  EXPECT_EQ(post.json["lines"][2]["result"], 0);
}

TEST_F(PostLoad, TheResultsOptionNamesTheFileABareLoadLoads) {
  // The copy differs from the project's own results in folder and in name, so finding it depends
  // on the option. Overwriting is allowed so that a copy left by an earlier run does not make the
  // copying throw.
  const fs::path copy = Folder() / "other" / "kept.fld";
  fs::create_directories(copy.parent_path());
  fs::copy_file(Results(), copy, fs::copy_options::overwrite_existing);
  const auto post = Post({"--results", copy.string(), "--do", "Load", "--do", "Load goals"});
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(post.json["lines"][0]["result"], 0);
  EXPECT_EQ(post.json["lines"][1]["result"], 0);  // the project's latest goals
  // The state after both lines differs from the plain Load of the first test, where both flags are
  // 1: here `loaded` is 0 while `data_loaded` is 1. The two have to be checked separately.
  EXPECT_EQ(post.json["results"]["loaded"], 0);
  EXPECT_EQ(post.json["results"]["data_loaded"], 1);
  fs::remove_all(copy.parent_path());
}

// A project never solved: the loader falls back to the document's own
// results file, which is not there.
TEST(PostLoadUnsolved, LoadLatestReportsTheFailureAndExitsNormally) {
  // This project is its own and not the suite's solved one, so no results from the other tests can
  // be found. RunPost is called directly, with the folder, the settings and `--json` given here.
  PostProject project;
  const auto post = RunPost(project.Project().string(), project.Settings(),
                            {"--do", "Load latest", "--do", "Expect result 1", "--json"});
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["results"]["loaded"], 0);
  // Calling back() on an empty array is undefined, so an empty list must end the test here.
  ASSERT_FALSE(post.json["prompts"].empty());
  EXPECT_NE(post.json["prompts"].back()["text"].get<std::string>().find("pipe.fld"), std::string::npos);
}

}  // namespace
