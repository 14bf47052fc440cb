/*
 * Starts a small shell script through qv::start_program and checks its process id, exit code and
 * received arguments, then checks which names are refused and with what error. The fixture makes
 * its scratch folder the bin folder, where programs are looked up. The script leaves its arguments
 * in a file there, readable once the process has ended.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/win/binfolder.h"
#include "platform/win/environment.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"
#include "temp_folder.h"

namespace {

// Runs with a scratch bin folder holding a small program.
class ProcessTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    saved_ = qv::get_env(L"TEVLOR_BIN_DIR");
    ASSERT_TRUE(qv::set_bin_folder(dir_.string()));
    const auto program = dir_ / "echoargs";
    // One argument per line goes to echoargs.out beside the script, so one split or expanded on
    // the way would change the lines. The temporary stream closes with this statement, before the
    // file is started.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n"
                              "exit 3\n";
    chmod(program.c_str(), 0700);
  }
  void TearDown() override {
    qv::set_env(L"TEVLOR_BIN_DIR", saved_);
    ScratchFolderTest::TearDown();
  }
  std::optional<std::wstring> saved_;
};

TEST_F(ProcessTest, StartsFromTheBinFolderWithoutAShell) {
  const std::vector<std::wstring> args = {L"-s", L"host_solver_is_finished", L"a b; rm -rf x",
                                          L"$(id)"};
  DWORD pid = 0;
  HANDLE p = qv::start_program(L"echoargs", args, &pid);
  ASSERT_NE(p, nullptr) << GetLastError();
  EXPECT_GT(pid, 0u);
  // Wait first: until the script ends, its exit code isn't set and its output may be incomplete.
  ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(p);
  std::ifstream out(dir_ / "echoargs.out");
  std::vector<std::wstring> seen;
  for (std::string line; std::getline(out, line);) seen.emplace_back(line.begin(), line.end());
  EXPECT_EQ(seen, args);
}

TEST_F(ProcessTest, RefusesPathsAndMissingPrograms) {
  const wchar_t* names[] = {L"../echoargs", L"/bin/sh", L"sub\\echoargs", L"..", L"."};
  for (const wchar_t* n : names) {
    EXPECT_EQ(qv::start_program(n, {}), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  }
  EXPECT_EQ(qv::start_program(L"sh", {}), nullptr);  // not in the bin folder
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
