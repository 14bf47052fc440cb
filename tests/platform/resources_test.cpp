// A module's resource handle and resource libraries (string files).
#include "platform/framework/resources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace {

// The current resource handle is shared by the whole process, so each test notes it at the start
// and puts it back at the end, even after a failed assertion.
class ResourcesTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    saved_ = AfxGetResourceHandle();
  }
  void TearDown() override {
    AfxSetResourceHandle(saved_);
    ScratchFolderTest::TearDown();
  }
  // Creates a string file and returns its path in the form that the library calls take. The
  // temporary stream is closed at the end of its statement, so the file is complete before it is
  // loaded.
  std::wstring write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return stored(name);
  }
  HINSTANCE saved_ = nullptr;
};

// A .dll ending is replaced by .str in either casing and an existing .str is kept; any other name,
// even one with an extension, gets .str added.
TEST(ResourceNames, FileNamesAndPathsInTheLanguageFolder) {
  const struct {
    const wchar_t* name;
    const wchar_t* file;
  } cases[] = {
      {L"RARIDU_vid", L"RARIDU_vid.str"},
      {L"RARIDU_vid.dll", L"RARIDU_vid.str"},
      {L"RARIDU_vid.DLL", L"RARIDU_vid.str"},
      {L"RARIDU_vid.str", L"RARIDU_vid.str"},
      {L"names.txt", L"names.txt.str"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::resource_file_name(c.name), c.file) << c.name;
  EXPECT_EQ(qv::resource_library_path(L"RARIDU_vid.dll"), GetResDir() + L"\\RARIDU_vid.str");
}

TEST_F(ResourcesTest, StringsLoadByIdFromALibrary) {
  // Each entry is an id, a tab and UTF-8 text, and the line starting with # is skipped. The last
  // two bytes of entry 555 form a single character.
  HINSTANCE library = qv::LoadResourceLibrary(write("post.str", "# texts\n119\tFlow Results\n555\tTevlor\xC3\xA9\n"));
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(qv::is_resource_library(library));
  std::wstring text;
  EXPECT_TRUE(qv::load_resource_string(library, 119, text));
  EXPECT_EQ(text, L"Flow Results");
  EXPECT_FALSE(qv::load_resource_string(library, 120, text));

  wchar_t buffer[8];
  // Seven characters and the terminator exactly fill the buffer of 8.
  EXPECT_EQ(LoadStringW(library, 555, buffer, 8), 7);
  EXPECT_EQ(std::wstring(buffer), L"Tevlor\u00e9");
  EXPECT_EQ(LoadStringW(library, 119, buffer, 5), 4);  // cut, with its terminator
  EXPECT_EQ(std::wstring(buffer), L"Flow");
  // An unknown id returns 0 and still leaves an empty string in the buffer, so old text does not
  // linger.
  EXPECT_EQ(LoadStringW(library, 1, buffer, 8), 0);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(LoadStringW(library, 119, nullptr, 8), 0);
  EXPECT_EQ(LoadStringW(library, 119, buffer, 0), 0);

  EXPECT_TRUE(qv::FreeResourceLibrary(library));
  EXPECT_FALSE(qv::FreeResourceLibrary(library));
  EXPECT_FALSE(qv::is_resource_library(library));
  EXPECT_FALSE(qv::load_resource_string(library, 119, text));  // a stale handle reads nothing
}

TEST_F(ResourcesTest, MissingAndDamagedFilesGiveNoLibrary) {
  // Cleared first so that the code checked below must come from the failed load.
  SetLastError(0);
  EXPECT_EQ(qv::LoadResourceLibrary(stored("missing.str")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(qv::LoadResourceLibrary(L""), nullptr);
  // A single line without a tab is enough to reject the file.
  EXPECT_EQ(qv::LoadResourceLibrary(write("bad.str", "119 no tab here\n")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  std::filesystem::create_directory(dir_ / "folder.str");
  EXPECT_EQ(qv::LoadResourceLibrary(stored("folder.str")), nullptr);
  EXPECT_FALSE(qv::is_resource_library(nullptr));
  // The module's own handle is valid but is not a string library.
  EXPECT_FALSE(qv::is_resource_library(AfxGetInstanceHandle()));
}

TEST_F(ResourcesTest, TheModulesResourceHandleServesLoadString) {
  EXPECT_EQ(saved_, AfxGetInstanceHandle());  // at first the module itself, without strings
  // The old text shows that a failed load empties the string instead of leaving it alone.
  std::wstring text = L"old";
  EXPECT_FALSE(qv::LoadString(text, 338));
  EXPECT_TRUE(text.empty());

  HINSTANCE library = qv::LoadResourceLibrary(write("post.str", "338\tCut Plot\n"));
  ASSERT_NE(library, nullptr);
  AfxSetResourceHandle(library);
  EXPECT_EQ(AfxGetResourceHandle(), library);
  EXPECT_TRUE(qv::LoadString(text, 338));
  EXPECT_EQ(text, L"Cut Plot");
  wchar_t buffer[16];
  EXPECT_EQ(LoadStringW(nullptr, 338, buffer, 16), 8);  // null: the current handle
  // Put back before the library is freed, so the current handle does not refer to a library that
  // is gone.
  AfxSetResourceHandle(saved_);
  EXPECT_FALSE(qv::LoadString(text, 338));
  qv::FreeResourceLibrary(library);
}

}  // namespace
