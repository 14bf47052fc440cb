#include "platform/win/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win/binfolder.h"
#include "platform/win/environment.h"
#include "platform/win/lasterror.h"
#include "platform/win/tempdir.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;

using NextFn = int (*)();
using TextFn = const wchar_t* (*)();
using AllocFn = uint32_t (*)(uint32_t);
using CountFn = uint32_t (*)();
using ReleaseFn = void (*)();

template <class F>
F bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// The probe library lives in its own folder, used as the bin folder here.
class DynlibTest : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    saved_ = qv::get_env(L"TEVLOR_BIN_DIR");
    ASSERT_TRUE(qv::set_bin_folder(QV_PROBE_BIN_DIR));
  }
  void TearDown() override {
    qv::set_env(L"TEVLOR_BIN_DIR", saved_);
    SettingsFolderTest::TearDown();
  }
  std::optional<std::wstring> saved_;
};

TEST(DynlibNames, LibraryFileNames) {
  EXPECT_EQ(qv::library_file_name(L"fieldviewer"), "libfieldviewer.so");
  EXPECT_EQ(qv::library_file_name(L"FieldViewer.DLL"), "libFieldViewer.so");
  EXPECT_EQ(qv::library_file_name(L"libunitconv.so"), "libunitconv.so");
}

TEST_F(DynlibTest, NamesWithPathsAreRefused) {
  const wchar_t* names[] = {L"../probe_bin/libqvprobe.so", L"sub/qvprobe", L"sub\\qvprobe",
                            L"..", L".", L""};
  for (const wchar_t* n : names) {
    EXPECT_EQ(qv::load_library_from_bin(n), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(qv::load_private_copy(n), nullptr);
  }
  // A relative path is never looked up in the current folder.
  EXPECT_EQ(LoadLibraryW(L"probe_bin\\libqvprobe.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(qv::load_library_path("libqvprobe.so"), nullptr);
  EXPECT_EQ(qv::load_library_from_bin(L"no_such_library"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(DynlibTest, LoadByNameAndResolve) {
  HMODULE m = LoadLibraryW(L"qvprobe.dll");
  ASSERT_NE(m, nullptr) << qv::last_load_error();
  EXPECT_EQ(qv::module_path(m), std::string(QV_PROBE_BIN_DIR) + "/libqvprobe.so");
  EXPECT_NE(bind<NextFn>(m, "probe_next"), nullptr);
  // The identity functions are exported by the library.
  auto name = bind<TextFn>(m, "PrjNameEx");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::wstring(name()), L"ZentarTevlor 2007");
  EXPECT_EQ(GetProcAddress(m, "no_such_export"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Internal functions stay hidden.
  EXPECT_EQ(GetProcAddress(m, "_ZN2qv16bstr_from_wstringESt17basic_string_viewIwSt11char_traitsIwEE"),
            nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));
}

// The loader runs the library's entry once after loading; an entry that
// refuses the attach fails the load.
TEST_F(DynlibTest, LibraryEntryIsCalledAndCanRefuseTheLoad) {
  HMODULE m = qv::load_private_copy(L"qvprobe");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(bind<NextFn>(m, "probe_attach_calls")(), 1);
  FreeLibrary(m);

  setenv("QV_PROBE_REFUSE_ATTACH", "1", 1);
  EXPECT_EQ(qv::load_private_copy(L"qvprobe"), nullptr);
  EXPECT_EQ(GetLastError(), 1114u);
  EXPECT_EQ(LoadLibraryW(L"qvprobe"), nullptr);
  unsetenv("QV_PROBE_REFUSE_ATTACH");
}

// A copy under a name the caller chooses: made exclusively in the private
// folder, checked, not loaded, and never written over an existing file.
TEST_F(DynlibTest, PrivateCopyUnderAGivenName) {
  const std::string source = std::string(QV_PROBE_BIN_DIR) + "/libqvprobe.so";
  const std::string expected = qv::private_temp_folder() + "/~PROBE1.tmp";
  fs::remove(expected);
  std::string copy;
  ASSERT_EQ(qv::make_private_copy_as(source, "~PROBE1.tmp", copy), 1) << qv::last_load_error();
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(fs::file_size(copy), fs::file_size(source));
  struct stat info;
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // The name is taken now: 0, and the existing file is left as it was.
  std::string again = "unchanged";
  EXPECT_EQ(qv::make_private_copy_as(source, "~PROBE1.tmp", again), 0);
  EXPECT_EQ(again, "unchanged");
  EXPECT_TRUE(fs::exists(copy));

  // The copy loads by its absolute path; unloading leaves it to its owner.
  HMODULE m = qv::load_library_path(copy);
  ASSERT_NE(m, nullptr) << qv::last_load_error();
  EXPECT_EQ(bind<NextFn>(m, "probe_next")(), 1);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(fs::exists(copy));
  fs::remove(copy);

  // Refused: a relative source, a name with a path, a missing source.
  const char* names[] = {"", ".", "..", "sub/x.tmp", "../x.tmp"};
  for (const char* name : names) EXPECT_EQ(qv::make_private_copy_as(source, name, copy), -1) << name;
  EXPECT_EQ(qv::make_private_copy_as("libqvprobe.so", "~PROBE2.tmp", copy), -1);
  EXPECT_EQ(qv::make_private_copy_as(std::string(QV_PROBE_BIN_DIR) + "/libnone.so", "~PROBE2.tmp", copy), -1);
  EXPECT_FALSE(fs::exists(qv::private_temp_folder() + "/~PROBE2.tmp"));
}

TEST_F(DynlibTest, PrivateCopiesKeepSeparateState) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  qv::reg_set_string(key, L"BIN", L"bin2");
  RegCloseKey(key);

  HMODULE a = qv::load_private_copy(L"qvprobe");
  HMODULE b = qv::load_private_copy(L"qvprobe");
  ASSERT_NE(a, nullptr) << qv::last_load_error();
  ASSERT_NE(b, nullptr) << qv::last_load_error();
  const std::string path_a = qv::module_path(a), path_b = qv::module_path(b);
  EXPECT_NE(path_a, path_b);
  EXPECT_EQ(fs::path(path_a).parent_path().string(), qv::private_temp_folder());
  EXPECT_TRUE(fs::exists(path_a));

  auto next_a = bind<NextFn>(a, "probe_next");
  auto next_b = bind<NextFn>(b, "probe_next");
  ASSERT_TRUE(next_a && next_b);
  EXPECT_NE(reinterpret_cast<void*>(next_a), reinterpret_cast<void*>(next_b));
  EXPECT_EQ(next_a(), 1);
  EXPECT_EQ(next_a(), 2);
  EXPECT_EQ(next_b(), 1);
  EXPECT_EQ(next_a(), 3);

  // Each copy has its own identity buffers, with the same texts.
  const wchar_t* name_a = bind<TextFn>(a, "probe_name_ex")();
  const wchar_t* name_b = bind<TextFn>(b, "probe_name_ex")();
  EXPECT_NE(name_a, name_b);
  EXPECT_EQ(std::wstring(name_a), std::wstring(name_b));
  const wchar_t* bin_a = bind<TextFn>(a, "probe_bin_folder")();
  const wchar_t* bin_b = bind<TextFn>(b, "probe_bin_folder")();
  EXPECT_NE(bin_a, bin_b);
  EXPECT_EQ(std::wstring(bin_a), L"bin2");
  EXPECT_EQ(std::wstring(bin_b), L"bin2");

  // And its own tracked-allocator counters.
  const uint32_t count_a = bind<AllocFn>(a, "probe_tracked_alloc")(1000);
  EXPECT_GE(count_a, 1000u);
  EXPECT_EQ(bind<CountFn>(b, "probe_count_mem")(), 0u);
  bind<AllocFn>(b, "probe_tracked_alloc")(10);
  EXPECT_EQ(bind<CountFn>(a, "probe_count_mem")(), count_a);
  bind<ReleaseFn>(a, "probe_release")();
  bind<ReleaseFn>(b, "probe_release")();
  EXPECT_EQ(bind<CountFn>(a, "probe_count_mem")(), 0u);

  // Unloading a private copy really unloads it (nothing pins it in memory)
  // and deletes its file.
  void* still = dlopen(path_a.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(still, nullptr);
  dlclose(still);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(dlopen(path_a.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_FALSE(fs::exists(path_a));
  EXPECT_TRUE(fs::exists(path_b));
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_FALSE(fs::exists(path_b));

  // Loading the same library twice by name is one load with one state,
  // which is what private copies are for.
  HMODULE c = qv::load_library_from_bin(L"qvprobe");
  HMODULE d = qv::load_library_from_bin(L"qvprobe");
  ASSERT_TRUE(c && d);
  EXPECT_EQ(bind<NextFn>(c, "probe_next")(), 1);
  EXPECT_EQ(bind<NextFn>(d, "probe_next")(), 2);
  FreeLibrary(c);
  FreeLibrary(d);
}

}  // namespace
