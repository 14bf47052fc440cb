// The particle study in the post document against `tevlor particles` on
// the solved pipe: the same study file run by the verb's host-side feature
// and by the post's study (made from the file, activated, run, its
// injection's trajectories exported) gives the same trajectory file (but
// for the time it was written) and a results file of the same layout
// that the study's own identifier tells apart; the stored document lists
// the study, and its injection once it is activated; and the bad input of
// the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The one results file of the study folder beside the results, or empty.
fs::path StudyResults(const fs::path& project) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(project / "particle_study", error))
    if (entry.path().extension() == ".ps_data") return entry.path();
  return {};
}

// The text without its "Created ..." line (the time the library wrote it).
std::string WithoutCreationTime(const std::string& text) {
  const size_t at = text.find("\nCreated ");
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  return text.substr(0, at) + (end == std::string::npos ? std::string() : text.substr(end));
}

// A solved pipe of 5 iterations; the verb's results copy and the post's
// copy are two further copies of it.
struct PostParticlesSuite {};
class PostParticles : public posttest::SolvedPipeSuite<PostParticlesSuite> {
 protected:
  // A copy of the solved project.
  static fs::path CopyOf(const std::string& name) {
    const fs::path copy = project_->Root() / name;
    fs::copy(project_->Project(), copy, fs::copy_options::recursive);
    return copy;
  }
  static posttest::SPostRun PostOn(const fs::path& folder, std::vector<std::string> args) {
    args.push_back("--json");
    return posttest::RunPost(folder.string(), project_->Settings(), args);
  }
  static std::string StudyFile() { return (fs::path(QV_SOURCE_DIR) / "examples/pipe/study.json").string(); }
};

TEST_F(PostParticles, ThePostsStudyWritesWhatTheVerbWritesAndIsStoredWithItsInjection) {
  const fs::path verbCopy = CopyOf("verb"), postCopy = CopyOf("post");
  const fs::path a = project_->Root() / "a.txt", b = project_->Root() / "b.txt";
  const hosttest::SRun verb = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "particles",
                                                     (verbCopy / "pipe.fld").string(), "--study", StudyFile(),
                                                     "--export", "Sand", "-o", a.string(), "--json"});
  ASSERT_EQ(verb.code, 0) << verb.out << verb.err;
  ASSERT_TRUE(fs::is_regular_file(a));

  const posttest::SPostRun post =
      PostOn(postCopy, {"--do", "OnLoadUnloadResults", "--do", "OnParticleStudy name=Sand study=" + StudyFile(), "--do",
                        "Feature activate 8 \"Sand\"", "--do", "Feature run 8 \"Sand\"", "--do",
                        "InjectionExport \"Sand\" \"Sand\" " + b.string(), "--save"});
  ASSERT_EQ(post.run.code, 0) << post.run.out << post.run.err;
  ASSERT_TRUE(fs::is_regular_file(b));
  EXPECT_EQ(WithoutCreationTime(ReadAll(b)), WithoutCreationTime(ReadAll(a))) << "the same library computed both";

  // The same study: the same layout, told apart first by the study's own
  // identifier (16 bytes of the header).
  const fs::path verbResults = StudyResults(verbCopy), postResults = StudyResults(postCopy);
  ASSERT_FALSE(verbResults.empty());
  ASSERT_FALSE(postResults.empty());
  const std::string x = ReadAll(verbResults), y = ReadAll(postResults);
  ASSERT_EQ(x.size(), y.size());
  size_t first = 0;
  while (first < x.size() && x[first] == y[first]) ++first;
  size_t last = first;
  while (last < x.size() && x.compare(last, 1, y, last, 1) != 0) ++last;
  EXPECT_LE(last - first, 16u);

  // The stored document: the study is in the tree at once, its injection
  // once the study is activated again.
  const posttest::SPostRun tree = PostOn(postCopy, {"--do", "Tree", "--do", "OnLoadUnloadResults", "--do",
                                                    "Feature activate 8 \"Sand\"", "--do", "Tree"});
  ASSERT_EQ(tree.run.code, 0) << tree.run.out << tree.run.err;
  const auto items = [&](size_t line) {
    std::vector<std::pair<int, std::string>> listed;
    for (const json& item : tree.json["lines"][line]["out"]["tree"]) listed.emplace_back(item["kind"], item["name"]);
    return listed;
  };
  const std::vector<std::pair<int, std::string>> before = items(0), after = items(3);
  EXPECT_NE(std::find(before.begin(), before.end(), std::make_pair(8, std::string("Sand"))), before.end());
  EXPECT_NE(std::find(after.begin(), after.end(), std::make_pair(13, std::string("Sand"))), after.end());
}

// A face condition on the pipe's bore takes the particles that gravity
// drives onto it: the post's study, whose condition takes the faces from the
// host's selection, writes what the verb writes, and not what it writes
// without the condition.
TEST_F(PostParticles, AFaceConditionOnTheBoreActsInThePostAsInTheVerb) {
  json study = json::parse(ReadAll(StudyFile()));
  study["gravity"] = {-50, 0, 0};
  const fs::path plain = project_->Root() / "plain.json", sink = project_->Root() / "sink.json";
  std::ofstream(plain) << study.dump();
  study["wall_conditions"].push_back({{"name", "Sink"}, {"kind", "absorb"}, {"faces", {{{"at", {-0.010, 0, 0.05}}}}}});
  std::ofstream(sink) << study.dump();
  const auto verb = [&](const fs::path& file, const std::string& name) {
    const fs::path copy = CopyOf("verb_" + name), out = project_->Root() / (name + ".txt");
    const hosttest::SRun run = hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", "particles",
                                                      (copy / "pipe.fld").string(), "--study", file.string(),
                                                      "--export", "Sand", "-o", out.string()});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return WithoutCreationTime(ReadAll(out));
  };
  const std::string withSink = verb(sink, "sink"), without = verb(plain, "plain");
  const fs::path copy = CopyOf("post_sink"), b = project_->Root() / "post_sink.txt";
  const posttest::SPostRun post =
      PostOn(copy, {"--do", "OnLoadUnloadResults", "--do", "OnParticleStudy name=Sand study=" + sink.string(), "--do",
                    "Feature activate 8 \"Sand\"", "--do", "Feature run 8 \"Sand\"", "--do",
                    "InjectionExport \"Sand\" \"Sand\" " + b.string()});
  ASSERT_EQ(post.run.code, 0) << post.run.out << post.run.err;
  // The files are long: their sizes say what differs.
  EXPECT_TRUE(withSink != without) << "the condition takes particles: " << withSink.size() << " bytes both";
  const std::string posts = WithoutCreationTime(ReadAll(b));
  EXPECT_TRUE(posts == withSink) << posts.size() << " bytes from the post, " << withSink.size() << " from the verb";
}

// The active study's injection is a plot of the view: shown, its
// trajectories are drawn; hidden again, the picture is the one without it.
TEST_F(PostParticles, AShownInjectionDrawsItsTrajectoriesAndHidingTakesThemOff) {
  const fs::path copy = CopyOf("shown");
  const auto picture = [&](const std::string& name, const std::vector<std::string>& more) {
    const fs::path bmp = project_->Root() / (name + ".bmp");
    std::vector<std::string> args = {"--view", "240x240", "--orient", "front", "--do", "OnLoadUnloadResults",
                                     "--do", "OnParticleStudy name=Sand study=" + StudyFile(), "--do",
                                     "Feature activate 8 \"Sand\"", "--do", "Feature run 8 \"Sand\""};
    for (const std::string& line : more) args.insert(args.end(), {"--do", line});
    args.insert(args.end(), {"--export", bmp.string()});
    const posttest::SPostRun run = PostOn(copy, args);
    EXPECT_EQ(run.run.code, 0) << name << "\n" << run.run.out << run.run.err;
    return posttest::ReadBitmap(bmp);
  };
  const posttest::SBitmap without = picture("without", {});
  const posttest::SBitmap shown = picture("shown", {"Feature show 13 \"Sand\""});
  const posttest::SBitmap hidden = picture("hidden", {"Feature show 13 \"Sand\"", "Feature hide 13 \"Sand\""});
  ASSERT_EQ(without.width, 240);
  ASSERT_EQ(shown.bytes.size(), without.bytes.size());
  size_t changed = 0;
  for (size_t k = without.offset; k < without.bytes.size(); ++k) changed += shown.bytes[k] != without.bytes[k];
  EXPECT_GT(changed, 300u) << "the trajectories of 49 particles are drawn";
  EXPECT_EQ(hidden.bytes, without.bytes);
}

TEST_F(PostParticles, BadInputOfTheLinesMakesNothing) {
  const fs::path copy = CopyOf("bad");
  const fs::path broken = project_->Root() / "broken.json";
  std::ofstream(broken) << "{\"name\": \"S\", \"injections\": [{\"name\": \"I\"}]}";
  const fs::path seven = project_->Root() / "seven.txt";
  std::ofstream(seven) << "0 0 0.02 1 300 0.0001 0.001\n";
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int code;
    const char* says;
  } cases[] = {
      {"a study file that does not parse",
       {"OnLoadUnloadResults", "OnParticleStudy name=S study=" + broken.string()},
       2,
       "injections[0].points: give either"},
      {"an injection file of the wrong width",
       {"OnLoadUnloadResults", "OnParticleStudy name=Sand study=" + StudyFile(),
        "Injection \"Sand\" file=" + seven.string() + " mode=1"},
       1,
       "Wrong file format"},
      {"a run of a study that is not active",
       {"OnLoadUnloadResults", "OnParticleStudy name=Sand study=" + StudyFile(), "OnParticleStudy name=Other study=" + StudyFile(),
        "Feature run 8 \"Sand\""},
       1,
       "state 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& line : c.lines) args.insert(args.end(), {"--do", line});
    const posttest::SPostRun run = PostOn(copy, args);
    EXPECT_EQ(run.run.code, c.code) << run.run.out << run.run.err;
    EXPECT_NE(run.run.err.find(c.says), std::string::npos) << run.run.err;
  }
  EXPECT_TRUE(StudyResults(copy).empty()) << "nothing was run";
}

}  // namespace
