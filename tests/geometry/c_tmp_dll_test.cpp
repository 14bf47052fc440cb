#include "common/geometry/c_tmp_dll.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win/dynlib.h"
#include "platform/win/tempdir.h"

namespace {

namespace fs = std::filesystem;

fs::path copy_name(int n) {
  return fs::path(qv::private_temp_folder()) / ("~FIELD" + std::to_string(n) + ".tmp");
}

int next(const CTmpDll& dll) {
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(dll.Handle(), "geomprobe_next"));
  return fn ? fn() : -1;
}

// An installation root with the probe library in its bin folder, and an
// empty settings store, so that the bin folder comes from the environment.
struct Installation {
  fs::path root;
  std::string savedSettings;
  bool hadSettings = false;
  Installation() {
    if (const char* old = std::getenv("TEVLOR_SETTINGS_DIR")) {
      hadSettings = true;
      savedSettings = old;
    }
    char pattern[] = "/tmp/geomtmpdllXXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "binzqv");
    fs::create_directories(root / "settings");
    fs::copy_file(GEOM_PROBE_LIBRARY, root / "binzqv" / "libgeomprobe.so");
    setenv("TEVLOR_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv("Tevlorx", root.c_str(), 1);
    for (int n = 1; n <= 5; ++n) fs::remove(copy_name(n));
  }
  ~Installation() {
    for (int n = 1; n <= 5; ++n) fs::remove(copy_name(n));
    fs::remove_all(root);
    unsetenv("Tevlorx");
    if (hadSettings)
      setenv("TEVLOR_SETTINGS_DIR", savedSettings.c_str(), 1);
    else
      unsetenv("TEVLOR_SETTINGS_DIR");
  }
};

TEST(CTmpDll, CopiesAreNumberedAndKeepTheirOwnState) {
  Installation install;
  CTmpDll first, second;
  ASSERT_TRUE(first.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  ASSERT_TRUE(second.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  EXPECT_EQ(first.Path(), copy_name(1).string());
  EXPECT_EQ(second.Path(), copy_name(2).string());
  EXPECT_EQ(next(first), 1);
  EXPECT_EQ(next(first), 2);
  EXPECT_EQ(next(second), 1);  // a separate instance of the library
  // The copy lives in the private folder, not writable by others.
  struct stat info;
  ASSERT_EQ(stat(copy_name(1).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  first.Free();
  EXPECT_FALSE(fs::exists(copy_name(1)));
  EXPECT_TRUE(fs::exists(copy_name(2)));
}

TEST(CTmpDll, TheFirstFreeNumberIsTaken) {
  Installation install;
  std::ofstream(copy_name(1)) << "x";
  std::ofstream(copy_name(2)) << "x";
  CTmpDll dll;
  ASSERT_TRUE(dll.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  EXPECT_EQ(dll.Path(), copy_name(3).string());
  dll.Free();
  fs::remove(copy_name(1));
  CTmpDll gap;
  ASSERT_TRUE(gap.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  EXPECT_EQ(gap.Path(), copy_name(1).string());
}

// A released copy that stays mapped (here: held by a second load) keeps its
// name from the next copy, which gets a fresh instance of the library.
TEST(CTmpDll, ACopyStillMappedKeepsItsName) {
  Installation install;
  CTmpDll first;
  ASSERT_TRUE(first.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  EXPECT_EQ(next(first), 1);
  HMODULE held = qv::load_library_path(first.Path());
  ASSERT_NE(held, nullptr);
  first.Free();
  CTmpDll second;
  ASSERT_TRUE(second.Load(L"\\geomprobe.dll", false, true, L"~FIELD"));
  EXPECT_EQ(second.Path(), copy_name(2).string());
  EXPECT_EQ(next(second), 1);
  FreeLibrary(held);
}

TEST(CTmpDll, LoadingInPlaceNeverDeletesTheLibrary) {
  Installation install;
  {
    CTmpDll dll;
    ASSERT_TRUE(dll.Load(L"\\geomprobe.dll", false, false, L""));
    EXPECT_FALSE(dll.IsCopy());
    EXPECT_EQ(dll.Path(), (install.root / "binzqv" / "libgeomprobe.so").string());
  }
  EXPECT_TRUE(fs::exists(install.root / "binzqv" / "libgeomprobe.so"));
}

TEST(CTmpDll, MissingLibraryOrUnsafeNameFails) {
  Installation install;
  CTmpDll dll;
  EXPECT_FALSE(dll.Load(L"\\nosuchlib.dll", false, true, L"~FIELD"));
  EXPECT_EQ(dll.Handle(), nullptr);
  EXPECT_FALSE(fs::exists(copy_name(1)));
  EXPECT_FALSE(dll.Load(L"\\..\\..\\geomprobe.dll", false, false, L""));
  EXPECT_FALSE(dll.Load(L"\\geomprobe.dll", false, true, L"..\\x"));
}

TEST(CTmpDll, ACopyThatFailsToLoadIsDeletedOnRelease) {
  Installation install;
  // Not a library: the copy is made, loading fails, release deletes it.
  std::ofstream(install.root / "binzqv" / "libbroken.so") << "not a shared object";
  {
    CTmpDll dll;
    EXPECT_FALSE(dll.Load(L"\\broken.dll", false, true, L"~FIELD"));
    EXPECT_TRUE(fs::exists(copy_name(1)));
  }
  EXPECT_FALSE(fs::exists(copy_name(1)));
}

}  // namespace
