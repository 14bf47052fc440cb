/*
 * Checks message boxes, product names in strings and windows, and the help file paths. Boxes are
 * not judged on screen: each call leaves an entry in the prompt log, and a scripted answer stands
 * for the user's click. String tables, windows and the application object are likewise replaced by
 * callbacks over local maps and strings, which must be set before the calls that use them.
 */
#include "common/runtime/qvutil_msg.h"

#include <map>

#include "common/runtime/qvutil_reg.h"
#include "qvutil_store_fixture.h"

namespace {

using QvutilMsg = QvutilStoreTest;

TEST_F(QvutilMsg, BoxesCarryTheProductCaption) {
  MessageBoxF("%s(%d): %s", "mod.cpp", 12, "text");
  // In the wide format a plain %s takes a narrow string; a wide argument needs %ls.
  MessageBoxFW(L"wide %d %s", 5, "narrow");
  ErrorBoxW(L"bad");
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& p : log) EXPECT_EQ(p.caption, L"ZentarTevlor 2007");
  EXPECT_EQ(log[0].text, L"mod.cpp(12): text");
  EXPECT_EQ(log[1].text, L"wide 5 narrow");
  // The type holds other flags besides the icon, hence the mask.
  EXPECT_EQ(log[2].type & MB_ICONERROR, MB_ICONERROR);
  EXPECT_EQ(GetMessageCaption(), L"ZentarTevlor 2007");
  EXPECT_EQ(GetProductShortName(), L"ZentarTevlor");
  EXPECT_EQ(GetSPVersionText(), L" SP0.0");
  EXPECT_EQ(GetProductLineIndex(), 0);
}

// With nothing scripted the box answers with its default, here IDOK. A scripted answer has to be
// queued before the question it is meant for.
TEST_F(QvutilMsg, QuestionsReturnTheScriptedOrDefaultAnswer) {
  EXPECT_EQ(MessageBoxOkCancelF("go on?"), IDOK);
  qv::prompt_script_answer(IDCANCEL);
  EXPECT_EQ(MessageBoxOkCancelF("go on?"), IDCANCEL);
  qv::prompt_script_answer(IDNO);
  EXPECT_EQ(YesNoBoxW(L"sure?"), IDNO);
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].type & MB_SYSTEMMODAL, MB_SYSTEMMODAL);
  EXPECT_EQ(log[2].type & MB_TYPEMASK, MB_YESNO);
}

// Of 3000 characters the narrow text keeps exactly 1023. For the wide text only the upper limit is
// held, not the exact length.
TEST_F(QvutilMsg, OverlongTextsAreCut) {
  const std::string long_text(3000, 'x');
  MessageBoxF("%s", long_text.c_str());
  const std::wstring wide(3000, L'y');
  MessageBoxFW(L"%ls", wide.c_str());
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text.size(), 1023u);
  EXPECT_LE(log[1].text.size(), 1023u);
}

// A string holding the long placeholder gets only that one replaced, so text 1 keeps its short
// placeholder. Text 2 has just the short one, and there it is replaced.
TEST_F(QvutilMsg, ProductStringsReplaceOnePlaceholderKind) {
  const std::map<uint32_t, std::wstring> table = {
      {1, L"About __PRODUCT_NAME__ (__PRODUCT_NAME_SHORT__)"},
      {2, L"__PRODUCT_NAME_SHORT__ help"},
  };
  EXPECT_EQ(LoadProductString(1), L"");  // no string table bound
  SetProductStringSource([&](uint32_t id, std::wstring& text) {
    auto it = table.find(id);
    if (it == table.end()) return false;
    text = it->second;
    return true;
  });
  EXPECT_EQ(LoadProductString(1), L"About ZentarTevlor 2007 (__PRODUCT_NAME_SHORT__)");
  EXPECT_EQ(LoadProductString(2), L"ZentarTevlor help");
  // The source returns false for an unknown id, which yields an empty string.
  EXPECT_EQ(LoadProductString(3), L"");
}

TEST_F(QvutilMsg, WindowsGetBothNamesButGrandchildrenAreNotVisited) {
  std::map<HWND, std::wstring> texts;
  // The handles are plain numbers used as map keys and never reach a real window.
  auto w = [](uintptr_t n) { return reinterpret_cast<HWND>(n); };
  texts[w(1)] = L"__PRODUCT_NAME__ Options";
  texts[w(2)] = L"Use __PRODUCT_NAME_SHORT__ units";
  texts[w(3)] = L"__PRODUCT_NAME__";
  SWindowTextAccess access;
  access.get_text = [&](HWND h) { return texts[h]; };
  access.set_text = [&](HWND h, const std::wstring& t) { texts[h] = t; };
  // Window 2 is a child of 1, and 3 a child of 2. If the walk went deeper than one level, the text
  // of window 3 would change.
  access.direct_children = [&](HWND h) { return h == w(1) ? std::vector<HWND>{w(2)} : std::vector<HWND>{w(3)}; };
  SetWindowTextAccess(access);
  ApplyProductNameToWindow(nullptr);
  ApplyProductNameToWindow(w(1));
  EXPECT_EQ(texts[w(1)], L"ZentarTevlor 2007 Options");
  EXPECT_EQ(texts[w(2)], L"Use ZentarTevlor units");
  EXPECT_EQ(texts[w(3)], L"__PRODUCT_NAME__");
}

// The root folder comes from the machine's store and the language from the user's. The host's help
// file sits under its own folder below the same root.
TEST_F(QvutilMsg, HelpFilesLiveInTheLanguageFolder) {
  put_text(HKEY_LOCAL_MACHINE, product(), L"Path", L"\\inst");
  put_text(HKEY_CURRENT_USER, product(), L"LangDir", L"english");
  EXPECT_EQ(GetHelpFilePath(), L"\\inst\\lang\\english\\Tevlor.chm");
  EXPECT_EQ(GetApiHelpFilePath(), L"\\inst\\lang\\english\\ZQVAPI.chm");
  EXPECT_EQ(GetHostHelpFilePath(), L"\\inst\\SolidWorks\\lang\\english\\sldworks.chm");
}

TEST_F(QvutilMsg, AppHelpFileIsSavedOnceAndRestored) {
  put_text(HKEY_LOCAL_MACHINE, product(), L"Path", L"\\inst");
  put_text(HKEY_CURRENT_USER, product(), L"LangDir", L"english");
  std::wstring app_help = L"\\start\\app.chm";
  SetAppHelpFile();  // no application object: nothing happens
  RestoreAppHelpFile();
  EXPECT_EQ(app_help, L"\\start\\app.chm");
  SetAppHelpAccess({[&] { return app_help; }, [&](const std::wstring& p) { app_help = p; }});
  SetAppHelpFile();
  EXPECT_EQ(app_help, L"\\inst\\lang\\english\\Tevlor.chm");
  // The second call must not save the current path again: by now that is the product's own help
  // file, and restoring would bring that back in place of app.chm.
  SetAppHelpFile();
  RestoreAppHelpFile();
  EXPECT_EQ(app_help, L"\\start\\app.chm");
}

}  // namespace
