// Temporary folder, environment, names, UUIDs and clocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/com/bstr.h"
#include "platform/win/clock.h"
#include "platform/win/environment.h"
#include "platform/win/paths.h"
#include "platform/win/sysinfo.h"
#include "platform/win/tempdir.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

namespace fs = std::filesystem;

// Runs the platform layer against the real machine and compares its two faces: the qv helpers and
// the Windows-style calls must give the same answer. GetTempPathW, for instance, must name the
// folder that private_temp_folder returns, and GetComputerNameW must give the text of
// computer_name. The tests share no fixture and do not depend on each other's order. Much of the
// checking concerns buffer sizes, where a call reports one length on success and another when the
// buffer is too small.
TEST(PrivateTemp, FolderIsPrivateAndFilesAreNew) {
  const std::string folder = qv::private_temp_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(qv::private_temp_folder(), folder);
  // lstat does not follow links, so a symbolic link standing in for the folder would fail the
  // directory check.
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A set drops duplicates, so 20 entries after 20 rounds prove that no name came twice.
  std::set<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    const int fd = qv::create_private_temp_file("swp_", ".tmp", path);
    ASSERT_GE(fd, 0);
    // Only the descriptor is closed; the file stays on disk until the end of the test, so its name
    // remains taken.
    close(fd);
    EXPECT_EQ(fs::path(path).parent_path().string(), folder);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 20u);

  wchar_t temp_path[MAX_PATH];
  // The length leaves out the terminator, so n - 1 is the index of the last character, the
  // backslash. It is cut off before the comparison with the folder.
  const DWORD n = GetTempPathW(MAX_PATH, temp_path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(temp_path[n - 1], L'\\');
  EXPECT_EQ(qv::to_posix_path(std::wstring(temp_path, n - 1)), folder);

  // Each temporary name is made by creating the file exclusively.
  wchar_t a[MAX_PATH], b[MAX_PATH];
  // A unique number of 0 asks the call to find a free name and create the file.
  ASSERT_NE(GetTempFileNameW(temp_path, L"qvx", 0, a), 0u);
  ASSERT_NE(GetTempFileNameW(temp_path, L"qvx", 0, b), 0u);
  EXPECT_NE(std::wstring(a), std::wstring(b));
  EXPECT_TRUE(fs::exists(qv::to_posix_path(a)));
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(qv::path_name(a).rfind(L"qvx", 0), 0u);
  for (const auto& p : paths) fs::remove(p);
}

TEST(Environment, GetSetRemove) {
  EXPECT_TRUE(SetEnvironmentVariableW(L"QV_TEST_VAR", L"v\u00e9rt"));
  wchar_t buffer[16];
  // The value has four characters. A large enough buffer gives 4, without the terminator; a buffer
  // of 3 gives 5, with it.
  EXPECT_EQ(GetEnvironmentVariableW(L"QV_TEST_VAR", buffer, 16), 4u);
  EXPECT_EQ(std::wstring(buffer), L"v\u00e9rt");
  EXPECT_EQ(GetEnvironmentVariableW(L"QV_TEST_VAR", buffer, 3), 5u);  // size needed
  EXPECT_EQ(qv::get_env(L"QV_TEST_VAR").value_or(L""), L"v\u00e9rt");
  EXPECT_TRUE(SetEnvironmentVariableW(L"QV_TEST_VAR", nullptr));
  EXPECT_FALSE(qv::get_env(L"QV_TEST_VAR").has_value());
  EXPECT_EQ(GetEnvironmentVariableW(L"QV_TEST_VAR", buffer, 16), 0u);
  // An equals sign separates name from value in the environment, so a name that contains one is
  // refused.
  EXPECT_FALSE(qv::set_env(L"A=B", std::wstring(L"x")));
}

TEST(SystemNames, ComputerAndUser) {
  const std::wstring computer = qv::computer_name();
  EXPECT_FALSE(computer.empty());
  EXPECT_EQ(computer.find(L'.'), std::wstring::npos);
  wchar_t buffer[256];
  DWORD size = 256;
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  // On success the size is the length without the terminator, on failure the room needed with it:
  // a name of 9 letters gives 9 here and 10 below.
  EXPECT_EQ(size, computer.size());
  EXPECT_EQ(std::wstring(buffer), computer);
  DWORD tiny = 1;
  EXPECT_FALSE(GetComputerNameW(buffer, &tiny));
  EXPECT_EQ(tiny, computer.size() + 1);
  EXPECT_FALSE(qv::user_name().empty());
}

TEST(Uuid, CreateAndTextForms) {
  UUID a{}, b{};
  ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
  ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
  EXPECT_NE(a, b);
  // The version sits in the top four bits: 0x4F8A >> 12 is 4. The variant is in the top two bits
  // of Data4[0]: 0xA4 & 0xC0 is 0x80.
  EXPECT_EQ(a.Data3 >> 12, 4);           // version 4
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);  // RFC 4122 variant

  const GUID known = {0x1F44C6FA, 0x0D5A, 0x4F8A, {0xA4, 0xB7, 0x12, 0x9E, 0x7F, 0xD1, 0x48, 0xB8}};
  EXPECT_EQ(qv::guid_to_string(known), L"{1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8}");
  EXPECT_EQ(qv::uuid_to_text(known), L"1f44c6fa-0d5a-4f8a-a4b7-129e7fd148b8");
  GUID parsed{};
  EXPECT_TRUE(qv::guid_from_string(L"{1f44c6fa-0d5a-4f8a-a4b7-129e7fd148b8}", parsed));
  EXPECT_EQ(parsed, known);
  EXPECT_TRUE(qv::guid_from_string(L"1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8", parsed));
  EXPECT_EQ(parsed, known);

  // In order: empty, closing brace missing, no hyphens, a letter that is not hexadecimal, and a
  // leading space.
  const wchar_t* bad[] = {L"", L"{1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8", L"1F44C6FA0D5A4F8AA4B7129E7FD148B8",
                          L"{1F44C6FA-0D5A-4F8A-A4B7-129E7FD148BG}", L" {1F44C6FA-0D5A-4F8A-A4B7-129E7FD148B8}"};
  for (const wchar_t* t : bad) {
    // Starts from a valid value, so that a partly parsed text would show as a change.
    GUID g = known;
    EXPECT_FALSE(qv::guid_from_string(t, g)) << qv::to_utf8(t);
    EXPECT_EQ(g, known);  // untouched
  }

  wchar_t* text = nullptr;
  ASSERT_EQ(UuidToStringW(&known, &text), RPC_S_OK);
  EXPECT_EQ(std::wstring(text), L"1f44c6fa-0d5a-4f8a-a4b7-129e7fd148b8");
  UUID back{};
  EXPECT_EQ(UuidFromStringW(text, &back), RPC_S_OK);
  EXPECT_EQ(back, known);
  // The caller owns the text from UuidToStringW; freeing it also sets the pointer to null.
  RpcStringFreeW(&text);
  EXPECT_EQ(text, nullptr);

  OLECHAR com[39];
  // 32 digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39. With room
  // for only 38 the call gives 0.
  EXPECT_EQ(StringFromGUID2(known, com, 39), 39);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(com, &clsid), S_OK);
  EXPECT_EQ(clsid, known);
  EXPECT_EQ(StringFromGUID2(known, com, 38), 0);
  // The braces are required here, whereas guid_from_string also takes the bare form.
  EXPECT_EQ(CLSIDFromString(u"1f44c6fa-0d5a-4f8a-a4b7-129e7fd148b8", &clsid), CO_E_CLASSSTRING);
}

TEST(Clock, MillisecondsAndCounter) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  QueryPerformanceCounter(&before);
  const int64_t ms_before = qv::clock_ms();
  const DWORD ticks_before = GetTickCount();
  Sleep(30);
  QueryPerformanceCounter(&after);
  const int64_t ms_after = qv::clock_ms();
  // One millisecond less than the sleep allows for clocks that round down. There is no upper
  // limit, as a busy machine may sleep longer.
  EXPECT_GE(ms_after - ms_before, 29);
  // Unsigned subtraction stays right even if the tick count wraps between the two readings.
  EXPECT_GE(GetTickCount() - ticks_before, 29u);
  // Ticks divided by ticks per second give seconds. The cast comes first because an integer
  // division would give 0 here.
  EXPECT_GE(static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart, 0.029);
}

}  // namespace
