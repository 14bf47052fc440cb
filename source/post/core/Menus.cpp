// Menus, context items and toolbars of the post-processor, with the
// callback strings through which the host calls the module's command and
// update exports, and the toolbar show/hide commands.
#include <string>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IHostApp.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "platform/export.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"

namespace {

// Selects the host call that add_row makes: Item and Separator use AddMenuItem, Submenu uses
// AddMenu, Context uses AddMenuPopupItem.
enum class Call { Item, Separator, Submenu, Context };
// Stands for a menu path in the constexpr table; the text itself depends on resources and the
// product line, so MenuPaths supplies it at run time.
enum class Path { M, MI, MD, MN, MM, N, V };

// One entry of the menu table. Fields that a kind of row does not use hold 0 or null, and the
// helpers below fill them by position, so the field order matters.
struct MenuRow {
  Call call;
  Path path;
  int position;   // -1: at the end
  int text;       // resource id, 0 for none
  const char* command;
  const char* update;
  int hint;       // resource id
  int selection;  // context items: the host's selection type
};

constexpr int kEnd = -1;
constexpr MenuRow Item(Path p, int pos, int text, const char* cmd, const char* upd, int hint) {
  return {Call::Item, p, pos, text, cmd, upd, hint, 0};
}
// A separator is always placed on the main path M, even where the rows around it belong to a
// submenu.
constexpr MenuRow Separator(int pos) { return {Call::Separator, Path::M, pos, 0, nullptr, nullptr, 0, 0}; }
constexpr MenuRow Submenu(Path p, int pos) { return {Call::Submenu, p, pos, 0, nullptr, nullptr, 0, 0}; }
// Path and position are fillers here: a context item is placed by document type and selection
// type.
constexpr MenuRow Context(int selection, int text, const char* cmd, const char* upd, int hint) {
  return {Call::Context, Path::M, 0, text, cmd, upd, hint, selection};
}

// The menu rows in the order they are added; row n of the removal order is
// kRows[n - 1].
constexpr MenuRow kRows[] = {
    Item(Path::M, 1, 247, "OnLoadUnloadResults", "On_LoadUnloadResults", 248),  // 1
    Separator(2),
    Item(Path::M, 3, 123, "OnPalette", "On_Palette", 124),
    Item(Path::M, 4, 570, "OnSelectResults", "On_SelectResults", 571),
    Item(Path::M, 5, 125, "OnLoadResults", "On_LoadResults", 126),
    Item(Path::M, 6, 127, "OnResultsSummary", "On_ResultsSummary", 128),
    Submenu(Path::MI, 7),
    Item(Path::MI, kEnd, 131, "OnCopyImage", "On_CopyImage", 132),
    Item(Path::MI, kEnd, 241, "OnSaveImage2", "On_SaveImage2", 242),
    Item(Path::MI, kEnd, 230, "OnPrintImage", "On_PrintImage", 255),  // 10
    Separator(8),
    Submenu(Path::MD, 9),
    Item(Path::MD, kEnd, 133, "OnShadedOnOff", "on_ShadedOnOff", 134),
    Item(Path::MD, kEnd, 706, "OnColorBar", "On_ColorBar", 707),
    Item(Path::MD, kEnd, 137, "OnBoxOnOff", "On_BoxOnOff", 138),
    Item(Path::MD, kEnd, 237, "On2DRuler", "On_2DRuler", 238),
    Item(Path::MD, kEnd, 403, "OnDisplayMapView", "On_DisplayMapView", 404),
    Item(Path::MD, kEnd, 239, "OnDisplayIterationInfo", "On_DisplayIterationInfo", 240),
    Item(Path::MD, kEnd, 249, "OnDisplayGlobalMinMax", "On_DisplayGlobalMinMax", 250),
    Item(Path::MD, kEnd, 405, "OnSetModelTransparency", "On_SetModelTransparency", 406),  // 20
    Item(Path::MD, kEnd, 690, "OnLighting", "On_Lighting", 689),
    Submenu(Path::MN, 10),
    Item(Path::MN, kEnd, 139, "OnCutPlot", "on_CutPlot", 140),
    Item(Path::MN, kEnd, 634, "On3DProfile", "On_3DProfile", 635),
    Item(Path::MN, kEnd, 141, "OnSurfPlotNew", "On_SurfPlotNew", 142),
    Item(Path::MN, kEnd, 206, "OnIsoSurface", "On_IsoSurface", 207),
    Item(Path::MN, kEnd, 143, "OnFlowPathNew", "On_FlowPathNew", 144),
    Item(Path::MN, 11, 622, "OnParticleStudy", "On_ParticleStudy", 623),
    Item(Path::MN, 12, 245, "OnTransient", "On_Transient", 252),
    Item(Path::MN, kEnd, 145, "OnXYPlotNew", "On_XYPlotNew", 146),  // 30
    Separator(13),
    Item(Path::MN, 14, 181, "OnPointValueNew", "On_PointValueNew", 182),
    Item(Path::MN, 15, 149, "OnSurfaceParameters", "On_SurfaceParameters", 150),
    Item(Path::MN, 16, 620, "OnVolumeParameters", "On_VolumeParameters", 621),
    Item(Path::MN, 17, 559, "OnInsertWallTref", "On_InsertWallTref", 560),
    Item(Path::M, 18, 628, "OnBRP", "On_BRP", 205),
    Item(Path::M, 19, 147, "OnGoals", "On_Goals", 148),
    Item(Path::M, 20, 151, "OnReport", "On_Report", 152),
    Submenu(Path::MM, 21),
    Item(Path::MM, kEnd, 586, "OnMesh3DView", "On_Mesh3DView", 587),  // 40
    Item(Path::MM, kEnd, 588, "OnMeshOutputToAscii", "On_MeshOutputToAscii", 589),
    Item(Path::MM, kEnd, 590, "OnMeshOutputToExcel", "On_MeshOutputToExcel", 591),
    Item(Path::M, 22, 550, "OnGoals2", "On_Goals2", 550),
    Item(Path::M, 22, 548, "OnCustomParametersDialog", "On_CustomParametersDialog", 549),
    Item(Path::M, 22, 553, "OnMinMaxDialog", "On_MinMaxDialog", 554),
    Item(Path::M, 22, 563, "OnRefTableDialog", "On_RefTableDialog", 564),
    Item(Path::M, 22, 546, "OnPlotManager", "On_PlotManager", 547),
    Item(Path::M, 22, 557, "OnDefaultWallTref", "On_DefaultWallTref", 558),
    Item(Path::N, kEnd, 499, "OnSimplifyModel", "On_SimplifyModel", 500),
    Item(Path::N, kEnd, 538, "OnFLDCPTConvert", "On_FLDCPTConvert", 627),  // 50
    Item(Path::N, kEnd, 47, "OnFldConvert", "On_FldConvert", 48),
    Item(Path::N, kEnd, 592, "OnPrepareModel2ZENTAR", "On_PrepareModel2ZENTAR", 593),
    Item(Path::N, kEnd, 604, "OnGlimpsa", "On_Glimpsa", 605),
    Context(0, 153, "OnPalette", "On_Palette", 154),
    Context(-3, 153, "OnPalette", "On_Palette", 154),
    Submenu(Path::V, kEnd),
    Item(Path::V, kEnd, 301, "OnMainToolbar", "On_MainToolbar", 301),
    Item(Path::V, kEnd, 303, "OnInsertToolbar", "On_InsertToolbar", 303),
    Item(Path::V, kEnd, 302, "OnDisplayToolbar", "On_DisplayToolbar", 302),
};
// The removal lists below name rows by number, so a row inserted or moved in the table shifts what
// they remove. This stops the build when the count changes; a mere reordering passes it, so check
// the lists by hand.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 59);

// Rows removed item by item (by number), in order, after the context items.
constexpr int kRemovedToolsRows[] = {49, 50, 52};
// Kept apart from the other lists because these rows are removed with RemoveMenuPopupItem instead
// of RemoveMenu.
constexpr int kRemovedContextRows[] = {54, 55};
constexpr int kRemovedItemRows[] = {3,  4,  5,  6,  8,  9,  10, 40, 41, 42, 13, 14, 15, 16, 17, 18, 20, 21, 23, 24,
                                    25, 26, 27, 28, 29, 30, 33, 34, 32, 35, 36, 37, 38, 43, 44, 45, 46, 47, 48};
// Removed by path alone, after the item rows above. The V submenu is not listed because
// docRemoveMenu removes it separately, after rows 57 to 59.
constexpr Path kRemovedSubmenus[] = {Path::MD, Path::MN, Path::MI, Path::MM};
constexpr int kRemovedToolbarMenuRows[] = {57, 58, 59};
// Items with a callback that the order above keeps: removed last, so that
// no menu item of the module outlives it (separators call nothing).
constexpr int kRemovedLastRows[] = {1, 19, 51, 53};

// Numbers start at 1: row(49) is kRows[48], the OnSimplifyModel item. There is no range check, so
// 0 would read before the table.
const MenuRow& row(int number) { return kRows[number - 1]; }

// Widens char by char without a code page, which suits the ASCII names in the tables. Null gives
// an empty text.
std::wstring widen(const char* text) { return text ? std::wstring(text, text + std::char_traits<char>::length(text)) : L""; }

// Each caller runs inside a CPostResScope opened by the CApp method that started the work; keep
// that when adding a new use.
std::wstring S(int id) { return LoadPostString(static_cast<unsigned>(id)); }

// Builds the text that ties a menu entry to its exports. Row 1 gives
// "QVPOST@OnLoadUnloadResults@On_LoadUnloadResults, " followed by string 248. Adding and removing
// both build it here, so the two texts agree as long as the resources do.
std::wstring callback(const char* command, const char* update, int hint) {
  return L"QVPOST@" + widen(command) + L"@" + widen(update) + L", " + S(hint);
}

// The host's own text of one of its menus (application slot 112).
std::wstring host_menu_name(IHostApp* app, int number) {
  qv::Bstr name;
  // A missing host or a failed call yields an empty text, which leaves that part of the V path
  // blank but does not stop the other paths from being built.
  if (!app || FAILED(app->GetMenuName(number, name.out()))) return {};
  return qv::bstr_to_wstring(name.get());
}

struct MenuPaths {
  std::wstring m, mi, md, mn, mm, n, v;

  const std::wstring& of(Path path) const {
    switch (path) {
      case Path::M: return m;
      case Path::MI: return mi;
      case Path::MD: return md;
      case Path::MN: return mn;
      case Path::MM: return mm;
      case Path::N: return n;
      case Path::V: return v;
    }
    // Reached only with a value outside the enumeration.
    return m;
  }
};

// Paths are written innermost menu first, joined by "@": mi becomes string 292, "@", string 120,
// "@", menu title. p.m must therefore be set before the four submenu paths that end in it. The
// titles follow productLine, so a change of product line between adding and removing would give
// paths that no longer match.
MenuPaths make_paths(const CApp& app) {
  MenuPaths p;
  p.m = S(120) + L"@" + app.GetMenuTitle(1);
  p.n = S(498) + L"@" + app.GetMenuTitle(1);
  p.mi = S(292) + L"@" + p.m;
  p.md = S(258) + L"@" + p.m;
  p.mn = S(260) + L"@" + p.m;
  p.mm = S(585) + L"@" + p.m;
  p.v = app.GetMenuTitle(0) + L" " + S(120) + L"@" + host_menu_name(app.m_hostApp, 8) + L"@" +
        host_menu_name(app.m_hostApp, 2);
  return p;
}

// One add call of a row; true when the host accepted it.
bool add_row(IHostFrame* frame, int docType, const MenuRow& r, const MenuPaths& paths) {
  // Both results start as failures, so a row whose kind has no case below counts as refused.
  VARIANT_BOOL result = 0;
  HRESULT hr = E_FAIL;
  const qv::Bstr path(paths.of(r.path));
  switch (r.call) {
    case Call::Item: {
      const qv::Bstr text(S(r.text)), cb(callback(r.command, r.update, r.hint));
      hr = frame->AddMenuItem(path.get(), text.get(), r.position, cb.get(), &result);
      break;
    }
    case Call::Separator:
      // A separator is a menu item with neither text nor callback.
      hr = frame->AddMenuItem(path.get(), nullptr, r.position, nullptr, &result);
      break;
    case Call::Submenu:
      hr = frame->AddMenu(path.get(), r.position, &result);
      break;
    case Call::Context: {
      const qv::Bstr text(S(r.text)), cb(callback(r.command, r.update, r.hint));
      hr = frame->AddMenuPopupItem(docType, r.selection, text.get(), cb.get(), nullptr, nullptr, &result);
      break;
    }
  }
  // The call can succeed while the host still declines through `result`, so both are tested.
  return SUCCEEDED(hr) && result != 0;
}

// An empty callback is passed as null; docRemoveMenu uses that form to remove whole submenus.
bool remove_item(IHostApp* app, int docType, const std::wstring& itemPath, const std::wstring& cb) {
  VARIANT_BOOL result = 0;
  const qv::Bstr path(itemPath), text(cb);
  return SUCCEEDED(app->RemoveMenu(docType, path.get(), cb.empty() ? nullptr : text.get(), &result)) && result;
}

// The item's own text goes in front of its menu path: row 3 becomes string 123, "@", string 120,
// "@", menu title. The answer is dropped, so an item that was never accepted does not stop the
// rows after it.
void remove_row(IHostApp* app, int docType, const MenuRow& r, const MenuPaths& paths) {
  remove_item(app, docType, S(r.text) + L"@" + paths.of(r.path), callback(r.command, r.update, r.hint));
}

// Repeats the selection type, text and callback that add_row used, since a context item has no
// menu path to name it by.
bool remove_context_row(IHostApp* app, int docType, const MenuRow& r) {
  VARIANT_BOOL result = 0;
  const qv::Bstr text(S(r.text)), cb(callback(r.command, r.update, r.hint));
  return SUCCEEDED(app->RemoveMenuPopupItem(docType, r.selection, text.get(), cb.get(), nullptr, nullptr, &result)) &&
         result;
}

// The toolbars: title suffix, bitmaps and buttons.
struct Button {
  const char* name;
  int tooltip;
  int hint;
};
// `count` is written by hand and must equal the length of the `buttons` array, as add_toolbar
// reads that many entries. `setting` is the value name under which ToggleToolbar stores the state.
struct Toolbar {
  int title;
  int smallBitmap;
  int largeBitmap;
  const Button* buttons;
  int count;
  const wchar_t* setting;
};

// Names lack the "TB_On" prefix, which add_toolbar puts on. The place in the array is the index
// given to the host.
constexpr Button kMainButtons[] = {{"LoadUnloadResults", 251, 248}, {"Palette", 235, 124}, {"LoadResults", 236, 126},
                                   {"Goals", 243, 148},             {"BRP", 204, 205},     {"Report", 244, 152},
                                   {"CopyImage", 253, 132},         {"SaveImage2", 254, 242}, {"PrintImage", 231, 255}};
constexpr Button kInsertButtons[] = {{"CutPlot", 257, 140},           {"3DProfile", 636, 635},  {"SurfPlotNew", 259, 142},
                                     {"IsoSurface", 293, 207},        {"FlowPathNew", 305, 144}, {"ParticleStudy", 623, 659},
                                     {"Transient", 49, 252},          {"XYPlotNew", 306, 146},  {"SurfaceParameters", 307, 150},
                                     {"VolumeParameters", 637, 621},  {"PointValueNew", 308, 182}};
constexpr Button kDisplayButtons[] = {{"ShadedOnOff", 309, 134},         {"ColorBar", 708, 707},
                                      {"BoxOnOff", 312, 138},            {"DisplayIterationInfo", 313, 240},
                                      {"DisplayGlobalMinMax", 314, 250}, {"SetModelTransparency", 442, 406},
                                      {"Lighting", 689, 689},            {"DisplayMapView", 443, 404},
                                      {"2DRuler", 484, 238}};
// The index here is also the index into toolbarIds and the number that the exports at the end of
// the file pass, so the order must stay the same in all three.
constexpr Toolbar kToolbars[kToolbarCount] = {
    {232, 695, 696, kMainButtons, 9, L"ShowMainToolbar"},
    {233, 697, 698, kInsertButtons, 11, L"ShowInsertToolbar"},
    {234, 699, 700, kDisplayButtons, 9, L"ShowDisplayToolbar"},
};

// Two names take a lower-case "on", as their menu rows 13 and 23 do: "TB_on_CutPlot", but
// "TB_On_Palette".
std::wstring update_name(const char* name) {
  const std::wstring x = widen(name);
  if (x == L"CutPlot" || x == L"ShadedOnOff") return L"TB_on_" + x;
  return L"TB_On_" + x;
}

// Needs a host application, which AddToolbars checks first. The bitmap paths are the resource
// directory followed directly by a resource string.
void add_toolbar(CApp& app, int index) {
  const Toolbar& t = kToolbars[index];
  const std::wstring res = GetResDir();
  const qv::Bstr title(app.GetMenuTitle(0) + S(t.title)), small(res + S(t.smallBitmap)), large(res + S(t.largeBitmap));
  LONG id = 0;
  app.m_hostApp->AddToolbar(app.addinCookie, title.get(), small.get(), large.get(), -1, 6, &id);
  // Kept for the later state, show, hide and remove calls, which name the toolbar by this id.
  app.toolbarIds[index] = id;
  for (int i = 0; i < t.count; ++i) {
    const Button& b = t.buttons[i];
    // For Palette on the main toolbar this gives "TB_OnPalette" and "TB_On_Palette" at index 1.
    const qv::Bstr command(L"TB_On" + widen(b.name)), update(update_name(b.name)), tip(S(b.tooltip)), hint(S(b.hint));
    VARIANT_BOOL result = 0;
    app.m_hostApp->AddToolbarButton(app.addinCookie, id, i, command.get(), update.get(), tip.get(), hint.get(),
                                      &result);
  }
}

}  // namespace

// Only productLine 1 selects the second set of titles; any other value uses the first. The set is
// filled by LoadMenuStrings, which therefore has to run before menus or toolbars are built.
const std::wstring& CApp::GetMenuTitle(int index) const { return menuTitles[productLine == 1 ? 1 : 0][index]; }

void CApp::LoadMenuStrings() {
  CPostResScope scope;
  // Slots that nothing below fills, such as 10 and 11, stay empty after a reload.
  for (auto& text : menuStrings) text.clear();
  // Fills consecutive slots from consecutive ids, both ends included: load_range(12, 39, 131) puts
  // string 131 in slot 12 and string 158 in slot 39.
  auto load_range = [this](int first, int last, int firstId) {
    for (int i = first; i <= last; ++i) menuStrings[i] = S(firstId + i - first);
  };
  menuStrings[1] = S(120);
  menuStrings[2] = S(258);
  menuStrings[3] = S(260);
  load_range(4, 9, 123);
  load_range(12, 39, 131);
  load_range(42, 55, 161);
  load_range(56, 60, 181);
  menuStrings[61] = S(188);
  menuStrings[64] = S(3);
  menuStrings[67] = S(634);
  menuStrings[68] = S(635);
  menuStrings[72] = S(199);
  menuStrings[73] = S(200);
  menuStrings[77] = S(206);
  menuStrings[78] = S(207);
  referenceText = S(338);
  resultsText = S(485);
  menuTitles[0] = {S(555), S(119), PrjName()};
  menuTitles[1] = {S(556), S(121), PrjName()};
  const int ids[] = {594, 602, 603, 614, 615, 616};
  // The loop is bounded by viewTexts, so `ids` needs at least as many entries as that array.
  for (size_t i = 0; i < viewTexts.size(); ++i) viewTexts[i] = S(ids[i]);
}

// Handles only the type of the document active now, so menus for another type need a further call
// while such a document is active. Repeated calls are harmless for a type already marked, and
// AddToolbars keeps its own flag.
void CApp::AddMenus() {
  AddToolbars();
  if (!m_hostApp) return;
  IHostModelDoc* doc = nullptr;
  if (FAILED(m_hostApp->GetActiveDoc(&doc)) || !doc) return;
  // Starting at 0 makes the range test below turn away a type the host did not fill in.
  LONG type = 0;
  doc->GetType(&type);
  // Only the type number is needed from here on, so the reference goes before any of the exits
  // below.
  doc->Release();
  if (type < 1 || type > kDocTypeCount || menusAdded[type - 1]) return;
  // Marked only on success, so a refused type is tried again at the next call.
  if (docAddMenu(type)) menusAdded[type - 1] = 1;
}

// Adds the whole table for one document type. Type 3 gets no menus and answers false, so AddMenus
// never marks it.
bool CApp::docAddMenu(int type) {
  if (type == 3 || !m_hostApp) return false;
  IHostFrame* frame = nullptr;
  if (FAILED(m_hostApp->GetFrame(&frame)) || !frame) return false;
  CPostResScope scope;
  const MenuPaths paths = make_paths(*this);
  bool first = true;
  for (const MenuRow& r : kRows) {
    const bool accepted = add_row(frame, type, r, paths);
    // Only the first row decides: if the host refuses it, nothing has been added yet and the type
    // can be given up cleanly. Later refusals are ignored and the remaining rows are still added.
    if (first && !accepted) {
      frame->Release();
      return false;
    }
    first = false;
  }
  frame->Release();
  return true;
}

void CApp::RemoveMenus() {
  RemoveToolbars();
  // Types count from 1 while the flags count from 0, hence type - 1.
  for (int type = 1; type <= kDocTypeCount; ++type)
    if (menusAdded[type - 1]) docRemoveMenu(type);
}

// Rebuilds paths and callbacks from the table, because the host is given texts rather than handles
// to find the entries. The order of the lists matters: entries go by row before their emptied
// submenus, and the rows of kRemovedLastRows close the pass.
void CApp::docRemoveMenu(int type) {
  if (!m_hostApp) return;
  CPostResScope scope;
  const MenuPaths paths = make_paths(*this);
  for (int n : kRemovedToolsRows) remove_row(m_hostApp, type, row(n), paths);
  // The one removal step whose refusal is written to the journal; the loop still goes on to the
  // next row.
  for (int n : kRemovedContextRows)
    if (!remove_context_row(m_hostApp, type, row(n)))
      PostJournal("CApp::docRemoveMenu m_pSldWorks->RemoveMenuPopupItem Failed\n");
  for (int n : kRemovedItemRows) remove_row(m_hostApp, type, row(n), paths);
  for (Path p : kRemovedSubmenus) remove_item(m_hostApp, type, paths.of(p), L"");
  for (int n : kRemovedToolbarMenuRows) remove_row(m_hostApp, type, row(n), paths);
  // The V submenu can go now that its three toolbar items, rows 57 to 59, have been removed.
  remove_item(m_hostApp, type, paths.v, L"");
  for (int n : kRemovedLastRows) remove_row(m_hostApp, type, row(n), paths);
}

void CApp::AddToolbars() {
  if (toolbarsAdded || !m_hostApp) return;
  // Set before the work starts, so an exception part way cannot lead to a second set of toolbars.
  // Without a host the method has already returned with the flag clear, and a later call can still
  // add them.
  toolbarsAdded = 1;
  CPostResScope scope;
  for (int i = 0; i < kToolbarCount; ++i) add_toolbar(*this, i);
}

void CApp::RemoveToolbars() {
  if (!toolbarsAdded) return;
  // Cleared even when the host is gone, so that a later AddToolbars starts afresh.
  toolbarsAdded = 0;
  if (!m_hostApp) return;
  for (int id : toolbarIds) {
    VARIANT_BOOL result = 0;
    m_hostApp->RemoveToolbar(addinCookie, id, &result);
  }
}

// Answers 3 when the host reports state 0, and 1 for other states, a missing host or a failed
// call. ToggleToolbar reads 1 as a toolbar to show and 3 as one to hide, and the update exports
// hand the same number to the host.
int CApp::ToolbarState(int toolbar) const {
  if (!m_hostApp) return 1;
  const qv::Bstr module(L"QVPOST");
  LONG state = 1;
  if (FAILED(m_hostApp->GetToolbarState(module.get(), toolbarIds[toolbar], 0, &state))) return 1;
  return state == 0 ? 3 : 1;
}

void CApp::ToggleToolbar(int toolbar) {
  if (!m_hostApp) return;
  const qv::Bstr module(L"QVPOST");
  // Read once for both tests below; asking again after ShowToolbar could give 3 and hide the
  // toolbar at once.
  const int state = ToolbarState(toolbar);
  if (state == 1) m_hostApp->ShowToolbar(module.get(), toolbarIds[toolbar]);
  if (state == 3) m_hostApp->HideToolbar(module.get(), toolbarIds[toolbar]);
  // Asks the host again instead of assuming the switch worked. If the main toolbar was 1 and the
  // host now reports state 0, 3 is stored under ShowMainToolbar.
  const int32_t stored = ToolbarState(toolbar);
  SetUserSetting(kToolbars[toolbar].setting, L"\\Results\\Toolbars", &stored, QV_SETTING_DWORD);
}

namespace {

// Stops exceptions here because the callers are exports entered from the host, which must not have
// C++ exceptions thrown through it.
void toggle(int toolbar) {
  try {
    theApp.ToggleToolbar(toolbar);
  } catch (...) {
    PostJournal("toolbar command %d failed\n", toolbar);
  }
}

int state(int toolbar) {
  try {
    return theApp.ToolbarState(toolbar);
  } catch (...) {
    // Differs from both regular answers, 1 and 3, and leaves no journal entry.
    return 0;
  }
}

}  // namespace

// The names of these six exports appear as text in menu rows 57 to 59, so renaming one means
// changing its row too.
QV_EXPORT void OnMainToolbar() { toggle(0); }
QV_EXPORT int On_MainToolbar() { return state(0); }
QV_EXPORT void OnInsertToolbar() { toggle(1); }
QV_EXPORT int On_InsertToolbar() { return state(1); }
QV_EXPORT void OnDisplayToolbar() { toggle(2); }
QV_EXPORT int On_DisplayToolbar() { return state(2); }
