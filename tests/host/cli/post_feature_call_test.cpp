// `tevlor post ... Feature call FEAT METHOD [ARG ...]` and `Feature dump
// FEAT` on a copy of examples/pipe: a trajectory feature renamed through
// its dispatch interface keeps the name across a save and a reopen, and
// the document stays byte-identical; unknown methods and arguments of the
// wrong kind answer the dispatch error with the exit code and the feature
// unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/post_run.h"
#include "host/cli/post_script.h"

namespace {

namespace fs = std::filesystem;
using posttest::PostProject;
using posttest::RunPost;

// Drives features of a post document through script lines and compares the JSON answers, the
// stored document's bytes and the exit codes. Run hands its lines to one run of the tool on the
// fixture's project, and Line picks an answer by the zero-based place of its line. Changes reach a
// later run through the stored document, which takes the save flag. A failed dispatch call shows
// up in its line's result while the exit code stays 0; an unknown feature makes the exit code 1.
// The last test calls the line parser directly, without a project.
constexpr int32_t kUnknownName = static_cast<int32_t>(0x80020006u);
// These are COM's dispatch codes. The casts make them negative 32-bit numbers, the form in which
// the JSON's `result` gives them.
constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005u);

// A file that cannot be opened gives an empty vector, so a caller comparing two reads has to check
// that the first is not empty.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PostFeatureCall : public ::testing::Test {
 protected:
  fs::path Stored() const { return project_.Project() / "post" / "Default.qvpost"; }
  // Without `save` the `--save` argument is left out, and the run serves only to look at the
  // answers of its own lines.
  posttest::SPostRun Run(const std::vector<std::string>& lines, bool save = false) {
    std::vector<std::string> args = {"--json"};
    if (save) args.push_back("--save");
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return RunPost(project_.Project().string(), project_.Settings(), args);
  }
  static const nlohmann::json& Line(const posttest::SPostRun& run, size_t i) { return run.json["lines"][i]; }

  // A plain member, not a static one: googletest builds a new fixture for each test, so no test
  // sees another's features.
  PostProject project_{"pipe"};
};

TEST_F(PostFeatureCall, ANameSetThroughDispatchSurvivesSaveAndReopen) {
  const auto first = Run({"Feature add 4 T1", "Feature call T1 PutName X", "Feature add 12 G1", "Feature list"}, true);
  ASSERT_EQ(first.run.code, 0) << first.run.err;
  EXPECT_EQ(Line(first, 1)["result"], 0);
  const auto& features = Line(first, 3)["out"]["features"];
  // Two features were added, yet three are listed: the wall feature `Default` is there already. It
  // comes between the two, as the list here runs by kind: 4, 11, 12.
  ASSERT_EQ(features.size(), 3u) << features.dump();
  // The whole object is compared, so an extra or missing key fails as well. Ids can repeat across
  // kinds: T1 and G1 both have 1.
  EXPECT_EQ(features[0], (nlohmann::json{{"key", "T1"}, {"kind", 4}, {"id", 1}, {"name", "X"}, {"order", 1}}));
  EXPECT_EQ(features[1]["key"], "Default");
  EXPECT_EQ(features[1]["kind"], 11);
  EXPECT_EQ(features[2]["kind"], 12);
  EXPECT_EQ(features[2]["id"], 1);
  const std::vector<uint8_t> stored = ReadBytes(Stored());
  ASSERT_FALSE(stored.empty());

  // This run only reads, but it must save: otherwise the file would not be rewritten and the byte
  // comparison below would prove nothing.
  const auto second = Run({"Feature call T1 GetName", "Feature call T1 GetTrajCount"}, true);
  ASSERT_EQ(second.run.code, 0) << second.run.err;
  EXPECT_EQ(Line(second, 0)["out"]["value"], "X");
  EXPECT_EQ(Line(second, 1)["out"]["value"], 50);
  EXPECT_EQ(ReadBytes(Stored()), stored);  // a load and a store change no byte
}

TEST_F(PostFeatureCall, DispatchErrorsLeaveTheFeatureAndTheExitCodeAlone) {
  // The three failing calls, indices 2 to 4, stand between the dumps at 1 and 5. The calls that do
  // change T1 come after the second dump, so the two dumps must be equal.
  const auto run = Run({"Feature add flowtraj T1", "Feature dump T1", "Feature call T1 NoSuchMethod 3",
                        "Feature call T1 PutTrajCount many", "Feature call T1 PutTrajCount 1 2",
                        "Feature dump T1", "Feature call T1 PutTrajText 12", "Feature call T1 GetTrajText",
                        "Feature call T1 PutScale 2.5", "Feature call T1 GetScale"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  EXPECT_EQ(Line(run, 2)["result"], kUnknownName);
  EXPECT_NE(Line(run, 2)["out"]["error"].get<std::string>().find("NoSuchMethod"), std::string::npos);
  EXPECT_EQ(Line(run, 3)["result"], kTypeMismatch);
  // The top bit of a COM result marks failure, so a negative number is enough here and no
  // particular code is required.
  EXPECT_LT(Line(run, 4)["result"].get<int64_t>(), 0);  // too many arguments
  EXPECT_EQ(Line(run, 1)["out"]["fields"], Line(run, 5)["out"]["fields"]);
  // A number the method takes as a text goes as its text.
  EXPECT_EQ(Line(run, 7)["out"]["value"], "12");
  EXPECT_EQ(Line(run, 9)["out"]["value"], 2.5);
}

TEST_F(PostFeatureCall, TheDumpListsTheFieldsInStreamOrder) {
  const auto run = Run({"Feature add 4 T1", "Feature call T1 PutTrajCount 7", "Feature call T1 AddParameter Pressure",
                        "Feature dump T1", "Feature dump Default"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const auto& fields = Line(run, 3)["out"]["fields"];
  EXPECT_EQ(fields["kind"], 4);
  EXPECT_EQ(fields["version"], 302);
  EXPECT_EQ(fields["trajCount"], 7);
  EXPECT_EQ(fields["parameterNames"], nlohmann::json::array({"Pressure"}));
  EXPECT_EQ(fields["pointCount"], 20);
  // The trajectory items, then the point part, then the plot base.
  const std::string& out = run.run.out;
  // The order is read from the raw output because nlohmann::json sorts an object's keys when it
  // parses. Starting at the first "streamBytes" lands in T1's dump, which precedes that of
  // `Default`.
  const size_t start = out.find("\"streamBytes\"");
  ASSERT_NE(start, std::string::npos);
  const auto at = [&](const std::string& k) { return out.find("\"" + k + "\"", start); };
  // npos is the largest size_t, so a missing "identifier" would pass the last "less than" below if
  // it were not ruled out first.
  ASSERT_NE(at("identifier"), std::string::npos);
  EXPECT_LT(at("trajFlag"), at("colour"));
  EXPECT_LT(at("lineWidth"), at("pointCount"));
  EXPECT_LT(at("pointItems"), at("identifier"));
  const auto& wall = Line(run, 4)["out"]["fields"];
  EXPECT_EQ(wall["kind"], 11);
  EXPECT_EQ(wall["parameters"]["1032"]["constant"], 293.2);
}

TEST_F(PostFeatureCall, AnUnknownFeatureFailsTheLine) {
  const auto call = Run({"Feature call nothing GetName"});
  // Unlike an unknown method, which leaves the exit code at 0, a feature that cannot be found
  // gives 1.
  EXPECT_EQ(call.run.code, 1);
  EXPECT_NE(call.run.err.find("nothing"), std::string::npos) << call.run.err;
  const auto dump = Run({"Feature dump nothing"});
  EXPECT_EQ(dump.run.code, 1);
}

TEST(PostFeatureCallLines, ParseTheirWords) {
  // An equals sign is refused in the feature's place (`key=T1`) but kept as text in an argument
  // (`a=b`). A call needs a feature and a method; a dump takes exactly one word.
  const struct {
    const char* text;
    bool ok;
    const char* action;
    std::vector<std::string> args;
  } cases[] = {
      {"Feature call T1 PutName X", true, "call", {"T1", "PutName", "X"}},
      {"Feature call T1 GetName", true, "call", {"T1", "GetName"}},
      {"Feature CALL T1 PutTitle a=b", true, "call", {"T1", "PutTitle", "a=b"}},
      {"Feature call T1 PutTitle \"two words\"", true, "call", {"T1", "PutTitle", "two words"}},
      {"Feature call T1", false, "", {}},
      {"Feature call key=T1 GetName", false, "", {}},
      {"Feature dump T1", true, "dump", {"T1"}},
      {"Feature dump", false, "", {}},
      {"Feature dump T1 T2", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tevlor::post::SLine line;
    std::string reason;
    const bool ok = tevlor::post::ParseLine(c.text, [](const std::string&) { return false; }, &line, &reason);
    EXPECT_EQ(ok, c.ok) << reason;
    if (!ok) {
      // The reason has to quote the refused line in full. Name and arguments are not looked at for
      // such a line.
      EXPECT_NE(reason.find(c.text), std::string::npos) << reason;
      continue;
    }
    // The name is the action in lower case, so `CALL` arrives as `call`, and the arguments begin
    // with the feature.
    EXPECT_EQ(line.name, c.action);
    std::vector<std::string> words;
    for (const auto& w : line.args) words.push_back(w.text);
    EXPECT_EQ(words, c.args);
  }
}

}  // namespace
