// The post-processor started in the stand-in host by `tevlor post` on a
// copy of the pipe example: what the module registers (toolbars,
// attribute definitions, menus and their callback strings), one bound
// post document per configuration with its own private copy of the
// results library, a Doc call on the active configuration's document, and
// the start without the module's resource file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using posttest::PostProject;
using posttest::RunPost;

bool HasCallback(const json& menus, const std::string& callback) {
  return std::any_of(menus.begin(), menus.end(), [&](const json& m) {
    return m["callback"].is_string() && m["callback"].get<std::string>().rfind(callback, 0) == 0;
  });
}

// The "~FIELD*.tmp" files of a folder.
std::set<std::string> FieldCopies(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("~FIELD", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") names.insert(name);
  }
  return names;
}

TEST(PostAcceptance, StartRegistersToolbarsAttributesAndMenus) {
  PostProject project;
  const auto post = RunPost(project.Project().string(), project.Settings(), {"--menus", "--json"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const json& j = post.json;
  EXPECT_EQ(j["init"], 1);
  EXPECT_EQ(j["exit"], 0);
  EXPECT_EQ(j["addin_link"]["ok"], 1) << j["addin_link"];
  EXPECT_EQ(j["toolbars"].size(), 3u);
  const json& defs = j["attribute_defs"];
  const auto cw = std::find_if(defs.begin(), defs.end(), [](const json& d) { return d["name"] == "ZenQV_CW"; });
  ASSERT_NE(cw, defs.end()) << defs;
  EXPECT_EQ((*cw)["params"], json({"Uuid", "Index"}));
  ASSERT_TRUE(j["menus"].is_array());
  EXPECT_TRUE(HasCallback(j["menus"], "QVPOST@OnCutPlot@on_CutPlot, "));
  EXPECT_TRUE(HasCallback(j["menus"], "QVPOST@OnCustomParametersDialog@On_CustomParametersDialog, "));
  ASSERT_EQ(j["documents"].size(), 1u);
  EXPECT_EQ(j["documents"][0]["type"], 1);
  EXPECT_TRUE(j["tree"].is_array()) << j["tree"];
}

// Two configurations: a post document each, each bound to its own copy of
// the results library in the module's private folder, which goes with the
// process; none lands in the system's temporary folder.
TEST(PostAcceptance, EachConfigurationBindsItsOwnPrivateCopy) {
  PostProject project;
  project.SetProjectKey("configurations", {"Default", "Cooled"});
  const std::set<std::string> before = FieldCopies(fs::temp_directory_path());
  const auto post = RunPost(project.Project().string(), project.Settings(), {"--json"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  ASSERT_EQ(post.json["documents"].size(), 1u);
  const json& configurations = post.json["documents"][0]["configurations"];
  ASSERT_EQ(configurations.size(), 2u) << configurations;
  EXPECT_EQ(configurations[0]["name"], "Default");
  EXPECT_EQ(configurations[1]["name"], "Cooled");
  std::set<std::string> copies;
  std::set<fs::path> folders;
  for (const json& c : configurations) {
    SCOPED_TRACE(c.dump());
    const json& link = c["field_link"];
    EXPECT_EQ(link["ok"], 1);
    EXPECT_EQ(link["error"], 0);
    EXPECT_EQ(link["bound"], 73);
    ASSERT_TRUE(link["copy"].is_string());
    const fs::path copy = link["copy"].get<std::string>();
    copies.insert(copy.filename().string());
    folders.insert(copy.parent_path());
  }
  EXPECT_EQ(copies, (std::set<std::string>{"~FIELD1.tmp", "~FIELD2.tmp"}));
  ASSERT_EQ(folders.size(), 1u);
  const fs::path folder = *folders.begin();
  EXPECT_NE(folder, fs::temp_directory_path());
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_EQ(FieldCopies(fs::temp_directory_path()), before);
}

TEST(PostAcceptance, DocCallAsksTheActiveConfigurationsProject) {
  PostProject project;
  project.SetProjectKey("configurations", {"Default", "Cooled"});
  const auto post = RunPost(project.Project().string(), project.Settings(),
                            {"--json", "--do", "Config Cooled", "--do", "Doc GetProblemType"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const json& configurations = post.json["documents"][0]["configurations"];
  ASSERT_EQ(configurations.size(), 2u);
  EXPECT_EQ(configurations[1]["active"], 1);
  const json& lines = post.json["lines"];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["ok"], 1);
  EXPECT_EQ(lines[1]["ok"], 1);
  EXPECT_EQ(lines[1]["result"], 0);
  EXPECT_EQ(lines[1]["out"]["value"], 1);  // internal
}

// An installation whose language folder lacks the module's texts: the
// start fails with the prompt, nothing is registered, exit code 1, and the
// JSON is printed all the same.
TEST(PostAcceptance, StartWithoutTheResourceFileFails) {
  PostProject project;
  const fs::path installation = project.Root() / "installation";
  fs::create_directories(installation / "lang");
  for (const auto& entry : fs::directory_iterator(QV_TEST_LANG_DIR))
    if (entry.path().filename() != "RARIDU_vid.str")
      fs::copy(entry.path(), installation / "lang" / entry.path().filename(), fs::copy_options::recursive);
  const char* earlier = std::getenv("Tevlorx");
  const std::string kept = earlier != nullptr ? earlier : "";
  setenv("Tevlorx", installation.c_str(), 1);
  const auto post = RunPost(project.Project().string(), project.Settings(), {"--json"});
  if (earlier != nullptr) setenv("Tevlorx", kept.c_str(), 1);
  else unsetenv("Tevlorx");
  EXPECT_EQ(post.run.code, 1) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["init"], 0);
  EXPECT_EQ(post.json["exit"], 1);
  EXPECT_EQ(post.json["toolbars"].size(), 0u);
  const json& prompts = post.json["prompts"];
  EXPECT_TRUE(std::any_of(prompts.begin(), prompts.end(), [](const json& p) {
    return p["text"] == "The Postprocessor resource DLL cannot be loaded.";
  })) << prompts;
}

}  // namespace
