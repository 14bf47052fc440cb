// The menus of a document type with their paths, positions, texts and
// callback strings, for both sets of menu titles; the toolbars and their
// buttons; the once-only rules; the removal order; the toolbar commands.
#include <gtest/gtest.h>

#include "post/core/post_app_fixture.h"

// Starts the application object on the recording host, has it add or remove menus and toolbars,
// and compares the recorded calls with expected strings. The table rows hold short path keys and
// text ids, which `path` and `callback` expand through the resource texts, so one table serves
// both sets of titles. `attach` has to run first: it installs the resources, starts the module and
// drops the menus that the start added. The functions declared here are the toolbar commands and
// their state queries, which the later tests call directly.
QV_EXPORT void OnMainToolbar();
QV_EXPORT int On_MainToolbar();
QV_EXPORT void OnInsertToolbar();
QV_EXPORT int On_InsertToolbar();
QV_EXPORT void OnDisplayToolbar();
QV_EXPORT int On_DisplayToolbar();

namespace post_test {
namespace {

// One row as the host must receive it: call, path key, position, text id,
// "command@update", hint id (context items: selection type in `position`).
struct Expected {
  const wchar_t* call;
  // A key that `path` turns into the full menu path; the context rows leave it empty.
  const char* path;
  int position;
  // 0 stands for an empty text, as in the submenu rows and the rows 2, 11 and 31.
  int text;
  // Null means that the host must receive an empty callback string.
  const wchar_t* names;
  int hint;
};

// The order is the order of the calls, compared index by index. The removal test also names rows
// by their number counted from 1, so a row inserted or moved here shifts the numbers there.
const Expected kTable[] = {
    {L"item", "M", 1, 247, L"OnLoadUnloadResults@On_LoadUnloadResults", 248},
    {L"item", "M", 2, 0, nullptr, 0},
    {L"item", "M", 3, 123, L"OnPalette@On_Palette", 124},
    {L"item", "M", 4, 570, L"OnSelectResults@On_SelectResults", 571},
    {L"item", "M", 5, 125, L"OnLoadResults@On_LoadResults", 126},
    {L"item", "M", 6, 127, L"OnResultsSummary@On_ResultsSummary", 128},
    {L"menu", "MI", 7, 0, nullptr, 0},
    {L"item", "MI", -1, 131, L"OnCopyImage@On_CopyImage", 132},
    {L"item", "MI", -1, 241, L"OnSaveImage2@On_SaveImage2", 242},
    {L"item", "MI", -1, 230, L"OnPrintImage@On_PrintImage", 255},
    {L"item", "M", 8, 0, nullptr, 0},
    {L"menu", "MD", 9, 0, nullptr, 0},
    {L"item", "MD", -1, 133, L"OnShadedOnOff@on_ShadedOnOff", 134},
    {L"item", "MD", -1, 706, L"OnColorBar@On_ColorBar", 707},
    {L"item", "MD", -1, 137, L"OnBoxOnOff@On_BoxOnOff", 138},
    {L"item", "MD", -1, 237, L"On2DRuler@On_2DRuler", 238},
    {L"item", "MD", -1, 403, L"OnDisplayMapView@On_DisplayMapView", 404},
    {L"item", "MD", -1, 239, L"OnDisplayIterationInfo@On_DisplayIterationInfo", 240},
    {L"item", "MD", -1, 249, L"OnDisplayGlobalMinMax@On_DisplayGlobalMinMax", 250},
    {L"item", "MD", -1, 405, L"OnSetModelTransparency@On_SetModelTransparency", 406},
    {L"item", "MD", -1, 690, L"OnLighting@On_Lighting", 689},
    {L"menu", "MN", 10, 0, nullptr, 0},
    {L"item", "MN", -1, 139, L"OnCutPlot@on_CutPlot", 140},
    {L"item", "MN", -1, 634, L"On3DProfile@On_3DProfile", 635},
    {L"item", "MN", -1, 141, L"OnSurfPlotNew@On_SurfPlotNew", 142},
    {L"item", "MN", -1, 206, L"OnIsoSurface@On_IsoSurface", 207},
    {L"item", "MN", -1, 143, L"OnFlowPathNew@On_FlowPathNew", 144},
    {L"item", "MN", 11, 622, L"OnParticleStudy@On_ParticleStudy", 623},
    {L"item", "MN", 12, 245, L"OnTransient@On_Transient", 252},
    {L"item", "MN", -1, 145, L"OnXYPlotNew@On_XYPlotNew", 146},
    {L"item", "M", 13, 0, nullptr, 0},
    {L"item", "MN", 14, 181, L"OnPointValueNew@On_PointValueNew", 182},
    {L"item", "MN", 15, 149, L"OnSurfaceParameters@On_SurfaceParameters", 150},
    {L"item", "MN", 16, 620, L"OnVolumeParameters@On_VolumeParameters", 621},
    {L"item", "MN", 17, 559, L"OnInsertWallTref@On_InsertWallTref", 560},
    {L"item", "M", 18, 628, L"OnBRP@On_BRP", 205},
    {L"item", "M", 19, 147, L"OnGoals@On_Goals", 148},
    {L"item", "M", 20, 151, L"OnReport@On_Report", 152},
    {L"menu", "MM", 21, 0, nullptr, 0},
    {L"item", "MM", -1, 586, L"OnMesh3DView@On_Mesh3DView", 587},
    {L"item", "MM", -1, 588, L"OnMeshOutputToAscii@On_MeshOutputToAscii", 589},
    {L"item", "MM", -1, 590, L"OnMeshOutputToExcel@On_MeshOutputToExcel", 591},
    {L"item", "M", 22, 550, L"OnGoals2@On_Goals2", 550},
    {L"item", "M", 22, 548, L"OnCustomParametersDialog@On_CustomParametersDialog", 549},
    {L"item", "M", 22, 553, L"OnMinMaxDialog@On_MinMaxDialog", 554},
    {L"item", "M", 22, 563, L"OnRefTableDialog@On_RefTableDialog", 564},
    {L"item", "M", 22, 546, L"OnPlotManager@On_PlotManager", 547},
    {L"item", "M", 22, 557, L"OnDefaultWallTref@On_DefaultWallTref", 558},
    {L"item", "N", -1, 499, L"OnSimplifyModel@On_SimplifyModel", 500},
    {L"item", "N", -1, 538, L"OnFLDCPTConvert@On_FLDCPTConvert", 627},
    {L"item", "N", -1, 47, L"OnFldConvert@On_FldConvert", 48},
    {L"item", "N", -1, 592, L"OnPrepareModel2ZENTAR@On_PrepareModel2ZENTAR", 593},
    {L"item", "N", -1, 604, L"OnGlimpsa@On_Glimpsa", 605},
    {L"context", "", 0, 153, L"OnPalette@On_Palette", 154},
    {L"context", "", -3, 153, L"OnPalette@On_Palette", 154},
    {L"menu", "V", -1, 0, nullptr, 0},
    {L"item", "V", -1, 301, L"OnMainToolbar@On_MainToolbar", 301},
    {L"item", "V", -1, 303, L"OnInsertToolbar@On_InsertToolbar", 303},
    {L"item", "V", -1, 302, L"OnDisplayToolbar@On_DisplayToolbar", 302},
};

class PostMenusTest : public PostAppTest {
 protected:
  // Starts the module with an active document of `type` (0: none), then
  // forgets the menus it added so that a test adds them itself.
  void attach(LONG type, int productLine) {
    // The resource file has to be in place before the start, because the start already adds the
    // toolbars with titles and bitmap names taken from it.
    install_resources();
    if (type) {
      auto* doc = new FakeModelDoc(type, L"/m/model.step");
      host_->set_active(doc);
      // Gives up the reference held by this function, after the host has been given the document.
      doc->Release();
    }
    ASSERT_EQ(InitUserDLL3(host_, 7), 1);
    // Set after the start, so the toolbars that exist by now do not follow it; a test of the other
    // toolbar title has to remove them and add them again.
    theApp.productLine = productLine;
    host_->menus.clear();
    theApp.menusAdded = {};
  }

  std::wstring path(const char* key, int productLine) const {
    const std::wstring t1 = S(productLine ? 121 : 119);
    const std::wstring t0 = S(productLine ? 556 : 555);
    const std::wstring m = S(120) + L"@" + t1;
    const std::string k = key;
    if (k == "M") return m;
    if (k == "MI") return S(292) + L"@" + m;
    if (k == "MD") return S(258) + L"@" + m;
    if (k == "MN") return S(260) + L"@" + m;
    if (k == "MM") return S(585) + L"@" + m;
    if (k == "N") return S(498) + L"@" + t1;
    if (k == "V") return t0 + L" " + S(120) + L"@Toolbars@&View";
    return L"";
  }

  // Row 3 gives "QVPOST@OnPalette@On_Palette, " followed by text 124. A row without names gives an
  // empty string.
  static std::wstring callback(const Expected& e) {
    return e.names ? L"QVPOST@" + std::wstring(e.names) + L", " + S(e.hint) : L"";
  }
};

// The parameters are the product line and the document type, in that order.
class MenuRows : public PostMenusTest, public ::testing::WithParamInterface<std::tuple<int, LONG>> {};

TEST_P(MenuRows, All59RowsWithTheirPathsTextsAndCallbacks) {
  const auto [productLine, type] = GetParam();
  attach(type, productLine);
  ASSERT_TRUE(theApp.docAddMenu(type));
  // Stops the test on a wrong count, so that the loop below cannot index past the recorded rows.
  ASSERT_EQ(host_->menus.size(), 59u);
  for (size_t i = 0; i < 59; ++i) {
    const Expected& e = kTable[i];
    const MenuRecord& got = host_->menus[i];
    // Counts from 1, like the row numbers in the removal test.
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(got.call, e.call);
    EXPECT_EQ(got.path, path(e.path, productLine));
    EXPECT_EQ(got.position, e.position);
    EXPECT_EQ(got.text, e.text ? S(e.text) : L"");
    EXPECT_EQ(got.callback, callback(e));
    if (got.call == L"context") {
      EXPECT_EQ(got.docType, type);
    }
  }
}

// Four runs: both document types must get the same 59 rows, and the product line changes just the
// paths.
INSTANTIATE_TEST_SUITE_P(ProductLinesAndTypes, MenuRows,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 2)));

TEST_F(PostMenusTest, TheTwoCallbacksTheHostCallsByTheirExactNames) {
  attach(1, 0);
  ASSERT_TRUE(theApp.docAddMenu(1));
  std::vector<std::wstring> callbacks;
  for (const auto& m : host_->menus) callbacks.push_back(m.callback);
  // Matches from the start of the string and with exact case: on_CutPlot and on_ShadedOnOff begin
  // in lower case, On_CustomParametersDialog does not. The prefixes end at the comma, so the hint
  // text plays no part, and they are written out here independently of the table.
  auto has_prefix = [&](const std::wstring& prefix) {
    for (const auto& c : callbacks)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has_prefix(L"QVPOST@OnCutPlot@on_CutPlot, "));
  EXPECT_TRUE(has_prefix(L"QVPOST@OnCustomParametersDialog@On_CustomParametersDialog, "));
  EXPECT_TRUE(has_prefix(L"QVPOST@OnShadedOnOff@on_ShadedOnOff, "));
}

TEST_F(PostMenusTest, ProductLinesDifferInTheTitles) {
  EXPECT_NE(S(119), S(121));
  EXPECT_NE(S(555), S(556));
}

TEST_F(PostMenusTest, DrawingsNeverGetMenusAndAskAgainEachTime) {
  attach(3, 0);
  theApp.AddMenus();
  theApp.AddMenus();
  EXPECT_TRUE(host_->menus.empty());
  // The flags are indexed by document type minus 1, so type 3 has slot 2. It stays 0 after two
  // calls, which is why a drawing is asked about again at each activation.
  EXPECT_EQ(theApp.menusAdded[2], 0);
  EXPECT_FALSE(theApp.docAddMenu(3));
}

TEST_F(PostMenusTest, ARefusedFirstItemMarksNothingAndTheNextActivationTriesAgain) {
  attach(1, 0);
  host_->refuseFirstMenuItem = true;
  theApp.AddMenus();
  // The flag is set after a successful add, not before the attempt; otherwise the second AddMenus
  // would find it set and add nothing.
  EXPECT_EQ(theApp.menusAdded[0], 0);
  EXPECT_TRUE(host_->menus.empty());
  host_->refuseFirstMenuItem = false;
  theApp.AddMenus();
  EXPECT_EQ(theApp.menusAdded[0], 1);
  EXPECT_EQ(host_->menus.size(), 59u);
  theApp.AddMenus();  // once only
  EXPECT_EQ(host_->menus.size(), 59u);
}

TEST_F(PostMenusTest, ARefusedFrameAddsNothing) {
  attach(1, 0);
  host_->refuseFrame = true;
  EXPECT_FALSE(theApp.docAddMenu(1));
}

TEST_F(PostMenusTest, ThreeToolbarsWithTheirButtonsOnlyOnce) {
  // Type 0 means no active document; the toolbars are added all the same.
  attach(0, 0);
  theApp.AddToolbars();  // already added at start
  ASSERT_EQ(host_->toolbars.size(), 3u);
  const std::wstring res = GetResDir();
  const int titles[] = {232, 233, 234};
  // The bitmap names are text ids in pairs, small then large: 695 and 696 for the first toolbar,
  // 699 and 700 for the third.
  for (int i = 0; i < 3; ++i) {
    const ToolbarRecord& t = host_->toolbars[i];
    EXPECT_EQ(t.title, S(555) + S(titles[i]));
    EXPECT_EQ(t.smallBitmap, res + S(695 + 2 * i));
    EXPECT_EQ(t.largeBitmap, res + S(696 + 2 * i));
    EXPECT_EQ(t.menuPosition, -1);
    EXPECT_EQ(t.documentTypes, 6);
    EXPECT_EQ(theApp.toolbarIds[i], t.id);
  }
  EXPECT_EQ(host_->toolbars[0].buttons.size(), 9u);
  EXPECT_EQ(host_->toolbars[1].buttons.size(), 11u);
  EXPECT_EQ(host_->toolbars[2].buttons.size(), 9u);
  // A recorded button reads index, command, update function, tip and hint, parted by bars. The
  // first one must be "0|TB_OnLoadUnloadResults|TB_On_LoadUnloadResults|" followed by texts 251
  // and 248. The calls below sample the first and the last button of each toolbar and one from the
  // middle of the second and third.
  auto button = [&](int t, int i, const std::wstring& x, const std::wstring& update, int tip, int hint) {
    EXPECT_EQ(host_->toolbars[t].buttons[i],
              std::to_wstring(i) + L"|TB_On" + x + L"|" + update + L"|" + S(tip) + L"|" + S(hint));
  };
  button(0, 0, L"LoadUnloadResults", L"TB_On_LoadUnloadResults", 251, 248);
  button(0, 8, L"PrintImage", L"TB_On_PrintImage", 231, 255);
  button(1, 0, L"CutPlot", L"TB_on_CutPlot", 257, 140);
  button(1, 5, L"ParticleStudy", L"TB_On_ParticleStudy", 623, 659);
  button(1, 10, L"PointValueNew", L"TB_On_PointValueNew", 308, 182);
  button(2, 0, L"ShadedOnOff", L"TB_on_ShadedOnOff", 309, 134);
  button(2, 6, L"Lighting", L"TB_On_Lighting", 689, 689);
  button(2, 8, L"2DRuler", L"TB_On_2DRuler", 484, 238);
}

TEST_F(PostMenusTest, ToolbarWithProductLine1UsesTheSecondTitle) {
  attach(0, 1);
  // The toolbars from the start count as added, so AddToolbars would do nothing without this
  // removal. The record is cleared as well, so that index 0 is a newly added toolbar.
  theApp.RemoveToolbars();
  host_->toolbars.clear();
  theApp.AddToolbars();
  ASSERT_EQ(host_->toolbars.size(), 3u);
  EXPECT_EQ(host_->toolbars[0].title, S(556) + S(232));
}

TEST_F(PostMenusTest, RemovalRunsInItsOrderAndARefusedContextRemovalJournalsAndGoesOn) {
  attach(1, 0);
  ASSERT_TRUE(theApp.docAddMenu(1));
  // Drops the entries left by the start and the adding, so the log holds the removal alone.
  host_->log.clear();
  host_->refuseContextRemoval = true;
  theApp.docRemoveMenu(1);

  std::vector<std::wstring> expected;
  // Takes a row number counted from 1. An item is removed by its text joined to its path, together
  // with the callback string it was added with, so both must be rebuilt exactly.
  auto item = [&](int row) {
    const Expected& e = kTable[row - 1];
    expected.push_back(L"remove|1|" + S(e.text) + L"@" + path(e.path, 0) + L"|" + callback(e));
  };
  // A submenu is removed by its path alone, with a null callback.
  auto submenu = [&](const char* key) { expected.push_back(L"remove|1|" + path(key, 0) + L"|<null>"); };
  for (int r : {49, 50, 52}) item(r);
  for (int r : {54, 55}) {
    const Expected& e = kTable[r - 1];
    expected.push_back(L"remove-context|1|" + std::to_wstring(e.position) + L"|" + S(e.text) + L"|" + callback(e));
  }
  // Not plain table order: the MM rows 40 to 42 come early, and row 32 follows 33 and 34. The rows
  // 2, 11 and 31, which have no text, get no removal call.
  for (int r : {3, 4, 5, 6, 8, 9, 10, 40, 41, 42, 13, 14, 15, 16, 17, 18, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 33,
                34, 32, 35, 36, 37, 38, 43, 44, 45, 46, 47, 48})
    item(r);
  for (const char* key : {"MD", "MN", "MI", "MM"}) submenu(key);
  for (int r : {57, 58, 59}) item(r);
  submenu("V");
  for (int r : {1, 19, 51, 53}) item(r);
  // Compares the whole log, so an extra, lacking or misplaced call fails. The refused context
  // removals are in it too, with the later removals following them.
  EXPECT_EQ(host_->log, expected);
  const std::string line = "CApp::docRemoveMenu m_pSldWorks->RemoveMenuPopupItem Failed\n";
  // One line for each of the two context rows, 54 and 55, and nothing else journaled since the
  // start.
  EXPECT_EQ(journal(), line + line);
}

TEST_F(PostMenusTest, ShutdownRemovesToolbarsThenTheMenusOfEachAddedType) {
  attach(1, 0);
  theApp.AddMenus();
  // With no active document, the type to clean up has to come from the menusAdded flags.
  host_->set_active(nullptr);
  host_->log.clear();
  theApp.RemoveMenus();
  ASSERT_FALSE(host_->log.empty());
  EXPECT_EQ(host_->log[0].rfind(L"remove-toolbar|7|", 0), 0u);
  // The three toolbars fill log entries 0 to 2, so the first menu removal is entry 3.
  EXPECT_EQ(host_->log[3].rfind(L"remove|1|", 0), 0u);
  EXPECT_EQ(theApp.menusAdded[0], 1);  // the flags stay
}

TEST_F(PostMenusTest, ToolbarCommandsToggleAndStore1Or3) {
  attach(0, 0);
  // The query answers 1 for a hidden toolbar and 3 for a shown one, and the same two numbers are
  // stored as the setting.
  EXPECT_EQ(On_MainToolbar(), 1);
  OnMainToolbar();
  EXPECT_TRUE(host_->toolbars[0].shown);
  EXPECT_EQ(On_MainToolbar(), 3);
  EXPECT_EQ(dword_setting(L"ShowMainToolbar", L"\\Results\\Toolbars"), 3);
  OnMainToolbar();
  EXPECT_FALSE(host_->toolbars[0].shown);
  EXPECT_EQ(dword_setting(L"ShowMainToolbar", L"\\Results\\Toolbars"), 1);

  OnInsertToolbar();
  EXPECT_EQ(On_InsertToolbar(), 3);
  EXPECT_EQ(dword_setting(L"ShowInsertToolbar", L"\\Results\\Toolbars"), 3);
  OnDisplayToolbar();
  EXPECT_EQ(On_DisplayToolbar(), 3);
  EXPECT_EQ(dword_setting(L"ShowDisplayToolbar", L"\\Results\\Toolbars"), 3);
  EXPECT_TRUE(host_->toolbars[2].shown);
}

TEST_F(PostMenusTest, AStoredShownToolbarIsShownAtTheNextStart) {
  attach(0, 0);
  OnInsertToolbar();
  // A full detach and reset, after which the stored setting is what carries the shown state into
  // the second start.
  ExitUserDLL3();
  reset_app();
  // Clears the record so that indexes 0 and 1 below mean the toolbars of the second start.
  host_->toolbars.clear();
  ASSERT_EQ(InitUserDLL3(host_, 7), 1);
  EXPECT_FALSE(host_->toolbars[0].shown);
  EXPECT_TRUE(host_->toolbars[1].shown);
}

}  // namespace
}  // namespace post_test
