// `tevlor post ... --save`: the stored post document FOLDER/post/
// <configuration>.qvpost on a copy of examples/channel. Its first bytes
// and the three mesh display features in it, the byte-identical second
// run, a damaged file kept as .bad while the run goes on with an empty
// document, the Save, Reopen and Feature lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

size_t CountOf(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern) {
  size_t n = 0;
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++it)
    ++n;
  return n;
}

// What `Feature list` shows of a document without features of its own:
// the "Default" wall reference temperature every document has.
const nlohmann::json kDefaultOnly = nlohmann::json::array(
    {{{"id", 0}, {"key", "Default"}, {"kind", 11}, {"name", ""}, {"order", 0}}});

class PostSave : public ::testing::Test {
 protected:
  PostSave() : project_("channel") {}

  fs::path Stored() const { return project_.Project() / "post" / "Default.qvpost"; }
  posttest::SPostRun Run(std::vector<std::string> args) {
    return RunPost(project_.Project().string(), project_.Settings(), std::move(args));
  }
  // The first run: a new document, stored at the end.
  std::vector<uint8_t> SaveOnce() {
    const auto post = Run({"--save", "--json"});
    EXPECT_EQ(post.run.code, 0) << post.run.err;
    EXPECT_TRUE(post.json["post_file"].is_null()) << post.json.dump();
    return ReadBytes(Stored());
  }
  // The prompt that names the kept file, or empty.
  static std::string BadPrompt(const nlohmann::json& json) {
    for (const auto& p : json["prompts"])
      if (p["text"].get<std::string>().find("Default.qvpost.bad") != std::string::npos) return p["text"];
    return {};
  }

  PostProject project_;
};

TEST_F(PostSave, StoresVersion302AndTheThreeMeshFeatures) {
  const std::vector<uint8_t> bytes = SaveOnce();
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x2e, 0x01, 0x00, 0x00}));
  EXPECT_GE(CountOf(bytes, {0xff, 0x00, 0xff, 0x00}), 3u);
  EXPECT_FALSE(fs::exists(Stored().string() + ".tmp"));
}

TEST_F(PostSave, ASecondRunReadsTheFileAndWritesItBackByteIdentical) {
  const std::vector<uint8_t> first = SaveOnce();
  const auto post = Run({"--save", "--json"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(post.json["post_file"], (nlohmann::json{{"version", 302}, {"result", 0}, {"bytes", first.size()}}));
  EXPECT_EQ(ReadBytes(Stored()), first);
  EXPECT_TRUE(BadPrompt(post.json).empty());
}

// Damaged files: cut short, and a kind-4 map count of ff ff ff ff. The run
// goes on with an empty document, the file is kept under .bad with its
// bytes, a prompt names it, and --save then writes a new whole file.
TEST_F(PostSave, AnUnreadableFileIsKeptAsBadAndTheDocumentOpensEmpty) {
  const std::vector<uint8_t> good = SaveOnce();
  std::vector<uint8_t> hostile = good;
  std::fill(hostile.begin() + 8, hostile.begin() + 12, 0xff);
  const std::vector<std::vector<uint8_t>> damaged = {{good.begin(), good.begin() + 40}, hostile};
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    WriteBytes(Stored(), bytes);
    const auto post = Run({"--save", "--json", "--do", "Feature list"});
    ASSERT_EQ(post.run.code, 0) << post.run.err;
    EXPECT_EQ(post.json["post_file"]["result"], 1) << post.json["post_file"].dump();
    EXPECT_EQ(post.json["post_file"]["bytes"], bytes.size());
    EXPECT_EQ(ReadBytes(Stored().string() + ".bad"), bytes);
    EXPECT_FALSE(BadPrompt(post.json).empty()) << post.json["prompts"].dump();
    EXPECT_EQ(post.json["lines"][0]["out"]["features"], kDefaultOnly);
    // What --save wrote over the free name is a new document's form (its
    // features made now: only their dates differ from the first file's).
    const std::vector<uint8_t> fresh = ReadBytes(Stored());
    EXPECT_EQ(fresh.size(), good.size());
    EXPECT_EQ(CountOf(fresh, {0xff, 0x00, 0xff, 0x00}), CountOf(good, {0xff, 0x00, 0xff, 0x00}));
  }
}

TEST_F(PostSave, SaveAndReopenLinesReadWhatWasWritten) {
  const auto post = Run({"--json", "--do", "Save", "--do", "Reopen", "--do", "Feature list"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(fs::exists(Stored()));
  EXPECT_EQ(post.json["post_file"]["result"], 0);
  EXPECT_EQ(post.json["post_file"]["bytes"], fs::file_size(Stored()));
  EXPECT_EQ(post.json["lines"][2]["out"]["features"], kDefaultOnly);
  EXPECT_TRUE(post.json["tree"].is_array());
}

// An animation is added like any feature of a map kind; removing a key
// nothing has is refused by name.
TEST_F(PostSave, FeatureLinesAddAnimationsAndRefuseUnknownKeys) {
  const auto add = Run({"--json", "--do", "Feature add transient A name=\"Animation 1\"", "--do", "Feature list"});
  EXPECT_EQ(add.run.code, 0) << add.run.err;
  bool listed = false;
  for (const auto& entry : add.json["tree"])
    listed = listed || (entry["kind"] == 15 && entry["uid"] == "A");
  EXPECT_TRUE(listed) << add.json["tree"].dump();
  const auto missing = Run({"--json", "--do", "Feature remove nothing"});
  EXPECT_EQ(missing.run.code, 1);
  EXPECT_NE(missing.run.err.find("nothing"), std::string::npos) << missing.run.err;
}

struct SFeatureLine {
  std::string text;
  bool ok;
  std::string action;
  size_t args;
};

TEST(PostFeatureLines, ParseTheirActionsKindsAndNames) {
  const SFeatureLine cases[] = {
      {"Feature add cutplot A", true, "add", 2},
      {"feature ADD 9 key name=\"Profile one\"", true, "add", 3},
      {"Feature add 16 A", false, "", 0},
      {"Feature add CutPlot A", false, "", 0},
      {"Feature add 0", false, "", 0},
      {"Feature add 0 A title=x", false, "", 0},
      {"Feature dup A", true, "dup", 1},
      {"Feature remove A", true, "remove", 1},
      {"Feature remove", false, "", 0},
      {"Feature list", true, "list", 0},
      {"Feature list A", false, "", 0},
      {"Feature rename A", false, "", 0},
      {"Feature", false, "", 0},
      {"Save", true, "", 0},
      {"Save now", false, "", 0},
      {"Reopen", true, "", 0},
  };
  for (const SFeatureLine& c : cases) {
    SCOPED_TRACE(c.text);
    tevlor::post::SLine line;
    std::string reason;
    const bool ok = tevlor::post::ParseLine(c.text, [](const std::string&) { return false; }, &line, &reason);
    EXPECT_EQ(ok, c.ok) << reason;
    if (!ok) {
      EXPECT_NE(reason.find(c.text), std::string::npos) << reason;
      continue;
    }
    EXPECT_EQ(line.name, c.action);
    EXPECT_EQ(line.args.size(), c.args);
  }
  int32_t kind = -1;
  EXPECT_TRUE(tevlor::post::FindFeatureKind("transient", &kind));
  EXPECT_EQ(kind, 15);
  EXPECT_STREQ(tevlor::post::FeatureKindName(9), "profile3d");
}

}  // namespace
