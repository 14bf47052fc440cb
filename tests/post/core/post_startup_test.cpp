// Start-up and shutdown of the module in the recording host: the table of
// resource file, active document and stored toolbar values against the
// answer, the messages, the menus per document type and the toolbars shown;
// then the settings and host answers read at start.
#include <gtest/gtest.h>

#include <set>

#include "post/core/PostExports.h"
#include "post/core/post_app_fixture.h"

namespace post_test {
namespace {

// One row of the start-up table: the first fields set the scene, and those from answer on are what
// must be seen afterwards.
struct StartupCase {
  const char* name;
  bool resources;
  LONG activeType;               // 0: no document
  std::vector<int32_t> stored;   // ShowMain/Insert/DisplayToolbar; empty: none stored
  int answer;
  std::vector<std::wstring> prompts;
  std::set<int> menuTypes;       // document types whose menus were added
  std::set<int> toolbarsShown;   // 0 main, 1 insert, 2 display
};

const std::wstring kNoResources = L"The Postprocessor resource DLL cannot be loaded.";
const std::wstring kDrawing = L"QVPOST is loaded.\nWARNING: QV03 used only for Part and Assembly Document";

class StartupTable : public PostAppTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTable, AnswersMessagesMenusAndToolbars) {
  const StartupCase& c = GetParam();
  // Resources and stored toolbar values must be in place before start, which reads both.
  if (c.resources) install_resources();
  const wchar_t* names[] = {L"ShowMainToolbar", L"ShowInsertToolbar", L"ShowDisplayToolbar"};
  // Stored values match the names by position. An empty list writes nothing, which tests absent
  // settings rather than zeros.
  for (size_t i = 0; i < c.stored.size(); ++i) put_toolbar_setting(names[i], c.stored[i]);

  EXPECT_EQ(start(c.activeType), c.answer);
  EXPECT_EQ(prompt_texts(), c.prompts);

  std::set<int> types;
  for (const auto& m : host_->menus) types.insert(m.docType);
  EXPECT_EQ(types, c.menuTypes);
  // menusAdded is indexed by document type minus one. For a part, type 1, slot 0 must be set and
  // slots 1 and 2 must stay zero.
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(theApp.menusAdded[t - 1] != 0, c.menuTypes.count(t) == 1) << t;

  std::set<int> shown;
  // The position in the host's list is the toolbar number used in toolbarsShown, so the order in
  // which the module adds its toolbars matters here.
  for (size_t i = 0; i < host_->toolbars.size(); ++i)
    if (host_->toolbars[i].shown) shown.insert(static_cast<int>(i));
  EXPECT_EQ(shown, c.toolbarsShown);

  // A failed start must leave nothing behind: no host pointer, toolbars, attribute definitions or
  // library handle.
  if (c.answer == 0) {
    EXPECT_EQ(theApp.hostApp(), nullptr);
    EXPECT_TRUE(host_->toolbars.empty());
    EXPECT_TRUE(host_->definitions.empty());
    EXPECT_EQ(GetPostResourceLibrary(), nullptr);
  } else {
    EXPECT_EQ(theApp.hostApp(), host_);
    EXPECT_EQ(host_->toolbars.size(), 3u);
    EXPECT_EQ(host_->lastCookie, 7);
  }
}

// In these rows a stored 3 shows a toolbar, while 0, 1 and 7 do not. PartMainShown stores 3, 1, 7
// and so shows toolbar 0 alone. The drawing row shows that toolbars do not depend on the menus,
// and the first row that stored 3s count for nothing when the start fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTable,
    ::testing::Values(
        StartupCase{"NoResourceFile", false, 1, {3, 3, 3}, 0, {kNoResources}, {}, {}},
        StartupCase{"NoDocument", true, 0, {}, 1, {}, {}, {}},
        StartupCase{"PartMainShown", true, 1, {3, 1, 7}, 1, {}, {1}, {0}},
        StartupCase{"AssemblyInsertAndDisplayShown", true, 2, {1, 3, 3}, 1, {}, {2}, {1, 2}},
        StartupCase{"DrawingWarnsAndAddsNoMenus", true, 3, {3, 0, 0}, 1, {kDrawing}, {}, {0}},
        StartupCase{"NothingStoredShowsNothing", true, 1, {}, 1, {}, {1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostAppTest, PartAndAssemblyDocumentsGetTheHostCallsAroundTheOpenNotice) {
  install_resources();
  ASSERT_EQ(start(1), 1);
  // The whole list is compared, so an extra, missing or reordered host call fails the test.
  EXPECT_EQ(host_->activeDoc->calls, (std::vector<std::string>{"349", "100", "100"}));
}

TEST_F(PostAppTest, ARepeatedStartLoadsTheResourceLibraryOnce) {
  // The first start fails for want of resources. That failure must not be remembered, since the
  // next start is expected to succeed.
  EXPECT_EQ(start(0), 0);
  install_resources();
  ASSERT_EQ(InitUserDLL3(host_, 7), 1);
  const HINSTANCE first = GetPostResourceLibrary();
  ASSERT_NE(first, nullptr);
  ExitUserDLL3();
  reset_app();
  ASSERT_EQ(InitUserDLL3(host_, 7), 1);
  // The handle is the same after a shutdown and a reset of the application object, so neither may
  // unload the library or cause a second load.
  EXPECT_EQ(GetPostResourceLibrary(), first);
  EXPECT_TRUE(qv::is_resource_library(first));
}

TEST_F(PostAppTest, TheAttributeDefinitionsHaveUuidAndIndexAndAreRegistered) {
  install_resources();
  ASSERT_EQ(start(0), 1);
  ASSERT_EQ(host_->definitions.size(), 2u);
  EXPECT_EQ(host_->definitions[0]->name, L"pubCutPlotRefDef");
  EXPECT_EQ(host_->definitions[1]->name, L"ZenQV_CW");
  for (auto* def : host_->definitions) {
    EXPECT_EQ(def->params, (std::vector<std::wstring>{L"Uuid:1:0", L"Index:0:0"}));
    EXPECT_TRUE(def->registered);
  }
}

TEST_F(PostAppTest, HostRevisionGivesTheMajorVersionOrKeeps10) {
  install_resources();
  struct Case {
    std::wstring text;
    bool fails;
    int major;
  };
  // The digits before the first dot count, so 25.1.0 gives 25, and a text without a dot is read
  // whole. In the last case the text is good but the call fails, and the failure decides.
  for (const Case& c : {Case{L"25.1.0", false, 25}, Case{L"7", false, 7}, Case{L"", false, 10},
                        Case{L"x.1.0", false, 10}, Case{L"25.1.0", true, 10}}) {
    host_->revisionText = c.text;
    host_->revisionFails = c.fails;
    // All cases attach to the same theApp. The empty text follows the case that gave 7 and still
    // expects 10, so each attach must start again from 10 and not keep the earlier number.
    theApp.AttachHost(host_, 7);
    EXPECT_EQ(theApp.hostMajorVersion, c.major) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(PostAppTest, ShutdownRemovesToolbarsMenusHookAndHost) {
  install_resources();
  ASSERT_EQ(start(1), 1);
  EXPECT_EQ(ExitUserDLL3(), 1);
  EXPECT_EQ(theApp.hostApp(), nullptr);
  EXPECT_EQ(theApp.toolbarsAdded, 0);
  EXPECT_TRUE(theApp.sinks.empty());
  int toolbarRemovals = 0;
  // Finding the prefix at position 0 means the line starts with it. Each such line adds 1, and the
  // 7 in it is the cookie given at start.
  for (const auto& line : host_->log) toolbarRemovals += line.rfind(L"remove-toolbar|7|", 0) == 0;
  EXPECT_EQ(toolbarRemovals, 3);
  EXPECT_EQ(ExitUserDLL3(), 1);  // again: nothing left to do
}

TEST_F(PostAppTest, FontsAreTheResultsFontFromTheSettingsAndTheBoldTitleFont) {
  install_resources();
  int32_t height = -20;
  // Only the height is stored by this test, and it must be there before start reads the settings.
  // The weight, character set and pitch expected below are therefore values the module supplies
  // itself.
  ASSERT_EQ(SetUserSetting(L"lfHeight", L"\\Results\\Font", &height, QV_SETTING_DWORD), 1);
  ASSERT_EQ(start(0), 1);
  EXPECT_EQ(theApp.fontsCreated, 1);
  EXPECT_EQ(theApp.resultsFont.lfHeight, -20);
  EXPECT_EQ(theApp.resultsFont.lfWeight, 400);
  EXPECT_EQ(theApp.resultsFont.lfCharSet, 1);
  EXPECT_EQ(theApp.resultsFont.lfPitchAndFamily, 0x20);
  // The title font keeps its own height: the stored -20 reaches the results font only.
  EXPECT_EQ(theApp.titleFont.lfHeight, -16);
  EXPECT_EQ(theApp.titleFont.lfWeight, 700);
  EXPECT_EQ(std::wstring(theApp.titleFont.lfFaceName), L"Arial");
  EXPECT_EQ(UpdateFontFromRegistry(), 1);
}

}  // namespace
}  // namespace post_test
