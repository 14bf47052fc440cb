/*
 * Checks the project link line, the UUID text forms, the list of network computers and the
 * computer chooser. The registry tests run on the shared store fixture: they put raw values under
 * the NetComputers key, call the function under test, then compare the list or look at the store
 * again. The remaining tests need no store, since they work on strings or on a chooser callback
 * they install themselves.
 */
#include "common/runtime/qvutil_link.h"

#include <cwctype>

#include "common/runtime/qvutil_reg.h"
#include "platform/win/sysinfo.h"
#include "qvutil_store_fixture.h"

namespace {

using QvutilLink = QvutilStoreTest;

// The parser edits its argument in place, so the same string goes in as a whole link line and
// comes out as the bare path.
TEST(QvutilLinkLine, RoundTrip) {
  const std::wstring path = L"C:\\Projects\\pump\\pump.SLDPRT";
  std::wstring line = MakeProjectLinkLine(path);
  EXPECT_EQ(line,
            L"NEVER EDIT THIS LINE!{2673b97b-d2d8-11d2-a829-00105a2e353f:path to Tevlor project file !" + path + L"!}");
  EXPECT_EQ(ParseProjectLinkLine(line), 1);
  EXPECT_EQ(line, path);
}

// An opening brace that is not followed by the link id is stepped over and the search goes on
// behind it. With no link in x{abc}y{def} the result is still 1, and the text is left cut behind
// the last opening brace, as def}.
TEST(QvutilLinkLine, Parsing) {
  struct {
    const char* id;
    const wchar_t* text;
    int expected;
    // Null where the parse fails; the text left behind is then not compared.
    const wchar_t* rest;
  } cases[] = {
      {"no brace", L"plain text", 1, L"plain text"},
      {"after other braces", L"{a}{b} NEVER EDIT THIS LINE!{2673b97b-d2d8-11d2-a829-00105a2e353f:x !p.prt!} tail", 1,
       L"p.prt"},
      {"upper-case id", L"{2673B97B-D2D8-11D2-A829-00105A2E353F:x !q!}", 1, L"q"},
      {"closing ! missing", L"{2673b97b-d2d8-11d2-a829-00105a2e353f:x !q}", 0, nullptr},
      {"no ! at all", L"{2673b97b-d2d8-11d2-a829-00105a2e353f}", 0, nullptr},
      {"other braces only", L"x{abc}y{def}", 1, L"def}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh copy for each row, because the call changes the string.
    std::wstring text = c.text;
    EXPECT_EQ(ParseProjectLinkLine(text), c.expected);
    if (c.rest) {
      EXPECT_EQ(text, c.rest);
    }
  }
}

// The text form has 32 hex digits and 4 hyphens, so 36 characters without braces. Text that does
// not parse gives GUID_NULL, and the braced form counts as such.
TEST(QvutilLinkUuid, TextForms) {
  const std::wstring text = CreateUuidString();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(UuidToCString(UuidFromCString(text)), text);
  EXPECT_NE(CreateUuidString(), text);
  EXPECT_EQ(UuidFromCString(L"not a uuid"), GUID_NULL);
  EXPECT_EQ(UuidFromCString(L"{" + text + L"}"), GUID_NULL);
  // The caller owns the returned BSTR and has to free it.
  BSTR b = CreateUuidBSTR();
  EXPECT_EQ(SysStringLen(b), 36u);
  SysFreeString(b);
}

// Six characters become seven on the first call; the second finds the backslash in place and
// returns the same length.
TEST(QvutilLinkText, AppendBackslash) {
  std::wstring a = L"C:\\dir";
  EXPECT_EQ(AppendBackslash(a), 7u);
  EXPECT_EQ(AppendBackslash(a), 7u);
  EXPECT_EQ(a, L"C:\\dir\\");
}

TEST_F(QvutilLink, NetComputersWithoutTheKeyHoldOnlyThisComputer) {
  // The old entry shows that the list is cleared before it is filled.
  std::vector<std::wstring> list{L"stale"};
  GetNetComputers(list);
  EXPECT_EQ(list, std::vector<std::wstring>{qv::computer_name()});
}

TEST_F(QvutilLink, NetComputersAreListedOnce) {
  const std::wstring key = product(L"\\NetComputers");
  put_text(HKEY_CURRENT_USER, key, L"alpha", L"");
  // This computer is also stored by name, between the other two. It must keep that place and not
  // be added a second time.
  put_text(HKEY_CURRENT_USER, key, qv::computer_name().c_str(), L"");
  put_text(HKEY_CURRENT_USER, key, L"beta", L"");
  // The key's default value has an empty name and must not turn into a list entry.
  put_text(HKEY_CURRENT_USER, key, L"", L"default value");
  std::vector<std::wstring> list;
  GetNetComputers(list);
  EXPECT_EQ(list, (std::vector<std::wstring>{L"alpha", qv::computer_name(), L"beta"}));
}

TEST_F(QvutilLink, EnumerationStopsAtAnError) {
  // A name longer than the 259 characters the enumeration reads ends it.
  const std::wstring key = product(L"\\NetComputers");
  put_text(HKEY_CURRENT_USER, key, std::wstring(300, L'n').c_str(), L"");
  put_text(HKEY_CURRENT_USER, key, L"gamma", L"");
  std::wstring name = L"unchanged";
  // Index 0 is the overlong name, so the call returns 0 and leaves the output alone. Index 1 can
  // still be read directly, and index 2 lies past the end.
  EXPECT_EQ(EnumRegValueName(HKEY_CURRENT_USER, key.c_str(), nullptr, name, 0), 0);
  EXPECT_EQ(name, L"unchanged");
  EXPECT_EQ(EnumRegValueName(HKEY_CURRENT_USER, key.c_str(), nullptr, name, 1), 1);
  EXPECT_EQ(name, L"gamma");
  EXPECT_EQ(EnumRegValueName(HKEY_CURRENT_USER, key.c_str(), nullptr, name, 2), 0);
  // The 0 for the first index ends the list before gamma is reached, which leaves this computer
  // alone.
  std::vector<std::wstring> list;
  GetNetComputers(list);
  EXPECT_EQ(list, std::vector<std::wstring>{qv::computer_name()});
}

TEST_F(QvutilLink, RemoteComputersAreOutOfReach) {
  const std::wstring key = product(L"\\NetComputers");
  put_text(HKEY_CURRENT_USER, key, L"alpha", L"");
  std::wstring name;
  EXPECT_EQ(EnumRegValueName(HKEY_CURRENT_USER, key.c_str(), L"FARAWAY", name, 0), 0);
  EXPECT_EQ(OpenRegKeyOnComputer(L"FARAWAY", HKEY_CURRENT_USER, key.c_str(), KEY_READ), nullptr);
  EXPECT_EQ(DeleteNetComputers(HKEY_CURRENT_USER, L"FARAWAY"), 0);
  // The failed remote delete must not fall back to the local key.
  EXPECT_TRUE(text_of(HKEY_CURRENT_USER, key, L"alpha").has_value());

  // This computer's own name, in any case, is the local registry.
  std::wstring own = qv::computer_name();
  for (auto& c : own) c = static_cast<wchar_t>(std::towupper(c));
  HKEY opened = OpenRegKeyOnComputer(own.c_str(), HKEY_CURRENT_USER, key.c_str(), KEY_READ);
  ASSERT_NE(opened, nullptr);
  RegCloseKey(opened);
}

// The delete takes nested subkeys along but leaves the parent product key. With the key gone, a
// further delete returns 0.
TEST_F(QvutilLink, DeleteNetComputersRemovesTheWholeKey) {
  const std::wstring key = product(L"\\NetComputers");
  put_text(HKEY_CURRENT_USER, key, L"alpha", L"");
  put_text(HKEY_CURRENT_USER, key + L"\\sub\\deeper", L"v", L"x");
  EXPECT_EQ(DeleteNetComputers(HKEY_CURRENT_USER, nullptr), 1);
  EXPECT_EQ(UserRegKeyExists(key.c_str()), 0);
  EXPECT_EQ(UserRegKeyExists(product().c_str()), 1);
  EXPECT_EQ(DeleteNetComputers(HKEY_CURRENT_USER, L""), 0);
}

// Without a chooser, or when the chooser returns false, the name stays as it was. A picked name of
// 400 characters is cut to 259.
TEST(QvutilLinkBrowse, ComputerChooser) {
  std::wstring name = L"before";
  BrowseForComputer(nullptr, name);
  EXPECT_EQ(name, L"before");
  SetComputerBrowser([](HWND, std::wstring& picked) {
    picked = std::wstring(400, L'c');
    return true;
  });
  BrowseForComputer(nullptr, name);
  EXPECT_EQ(name.size(), 259u);
  SetComputerBrowser([](HWND, std::wstring&) { return false; });
  name = L"kept";
  BrowseForComputer(nullptr, name);
  EXPECT_EQ(name, L"kept");
  // The chooser outlives this test unless it is taken out again.
  SetComputerBrowser(nullptr);
}

}  // namespace
