/*
 * Checks how CAddInLink finds the main add-in's library and binds its entry points when it is
 * constructed. Installation builds a temporary root, points the environment at it and copies in a
 * stub library that is complete or lacks one named entry, so it has to exist before the link.
 * HostHold loads the same stub separately, which lets a test reach the stub's state and see who
 * keeps the library loaded. The cases cover a complete binding, a missing entry and a missing
 * library, including what the calls answer when they cannot be passed on.
 */
#include "post/core/AddInLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/win/dynlib.h"

namespace {

namespace fs = std::filesystem;

// An installation root whose bin folder holds a stand-in of the main
// add-in's library, with an empty settings store.
class Installation {
 public:
  // `missing` names the entry the copied stub lacks; "none" picks the complete stub, and an empty
  // string copies no library at all.
  explicit Installation(const std::string& missing) {
    if (const char* old = std::getenv("TEVLOR_SETTINGS_DIR")) saved_ = old;
    char pattern[] = "/tmp/postaddinlinkXXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "binzqv");
    fs::create_directories(root_ / "settings");
    setenv("TEVLOR_SETTINGS_DIR", (root_ / "settings").c_str(), 1);
    setenv("Tevlorx", root_.c_str(), 1);
    if (!missing.empty())
      fs::copy_file(fs::path(POST_FIXTURE_DIR) / ("libqv03stub_" + missing + ".so"), Library());
  }
  ~Installation() {
    fs::remove_all(root_);
    unsetenv("Tevlorx");
    // An empty saved value stands for a variable that was not set before, so it is removed rather
    // than set to an empty string.
    if (saved_.empty())
      unsetenv("TEVLOR_SETTINGS_DIR");
    else
      setenv("TEVLOR_SETTINGS_DIR", saved_.c_str(), 1);
  }
  std::string Library() const { return (root_ / "binzqv" / "libQV03.so").string(); }

 private:
  fs::path root_;
  std::string saved_;
};

// The host's own hold on the add-in, as the host keeps it loaded.
struct HostHold {
  explicit HostHold(const std::string& path) : module(qv::load_library_path(path)) {}
  ~HostHold() {
    if (module != nullptr) FreeLibrary(module);
  }
  // The stub exports a function that returns the address of its state, so a test can write the
  // value as well as read it.
  int32_t* Blocking() const {
    return reinterpret_cast<int32_t* (*)()>(GetProcAddress(module, "stub_blocking"))();
  }
  int32_t Calls(int entry) const {
    return reinterpret_cast<int32_t* (*)()>(GetProcAddress(module, "stub_calls"))()[entry];
  }
  HMODULE module;
};

// Positions in the link's table of entries, counted from 0. They also index the stub's call
// counters.
enum { kHideAllBC = 9, kMenuWallTref = 10 };

TEST(AddInLink, ACompleteBindingKeepsTheReferenceCount) {
  Installation install("none");
  auto host = std::make_unique<HostHold>(install.Library());
  ASSERT_NE(host->module, nullptr);
  {
    CAddInLink link;
    EXPECT_EQ(link.ok, 1);
    EXPECT_EQ(link.error, 0);
    EXPECT_EQ(link.bound(), CAddInLink::kEntries);
    // After a complete binding the link keeps no module reference of its own, so the host alone
    // decides when the library is unloaded.
    EXPECT_EQ(link.module, nullptr);
    *host->Blocking() = 3;
    EXPECT_EQ(link.GetBlockingState(), 3);
    link.HideAllBC();
    EXPECT_EQ(host->Calls(kHideAllBC), 1);
    EXPECT_EQ(link.Menu_WallTref_CB(), 7);
  }
  // The host's reference was the only one: giving it back unloads the add-in.
  host.reset();
  EXPECT_FALSE(qv::library_still_loaded(install.Library()));
}

TEST(AddInLink, LackingHideAllBCIsErrorTwoAndHoldsTheModule) {
  Installation install("HideAllBC");
  char journal[] = "/tmp/postaddinjournalXXXXXX";
  ASSERT_NE(mkdtemp(journal), nullptr);
  setenv("QVPOSTJOURNAL", journal, 1);
  {
    CAddInLink link;
    EXPECT_EQ(link.ok, 0);
    EXPECT_EQ(link.error, CAddInLink::kMissingEntry);
    // Binding stops at the first missing entry. HideAllBC has position 9, so the entries 0 to 8
    // are bound and the count is 9.
    EXPECT_EQ(link.bound(), kHideAllBC);
    // No HostHold exists here, so the link's own reference keeps the library loaded. It ends with
    // the scope, as the check after the block shows.
    EXPECT_NE(link.module, nullptr);
    EXPECT_TRUE(qv::library_still_loaded(install.Library()));
    // The entries before the missing one still answer; the others are skipped.
    EXPECT_EQ(link.GetBlockingState(), 0);
    link.HideAllBC();
    EXPECT_EQ(link.Menu_WallTref_CB(), 0);
    // This entry is bound, so it adds no line to the journal, which is compared as a whole below.
    link.SetSaveFlag();
  }
  EXPECT_FALSE(qv::library_still_loaded(install.Library()));
  unsetenv("QVPOSTJOURNAL");
  std::ifstream in(fs::path(journal) / "global_qvpost.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "main add-in: HideAllBC is not available, call skipped\n"
            "main add-in: Menu_WallTref_CB is not available, call skipped\n");
  fs::remove_all(journal);
}

TEST(AddInLink, AMissingBlockingStateCountsAsBlocking) {
  Installation install("GetBlockingState");
  CAddInLink link;
  EXPECT_EQ(link.error, CAddInLink::kMissingEntry);
  EXPECT_EQ(link.pfnGetBlockingState, nullptr);
  // Other missing entries answer 0, but this one answers 1, so that without the add-in the state
  // reads as blocking.
  EXPECT_EQ(link.GetBlockingState(), 1);
}

TEST(AddInLink, NoLibraryIsErrorOne) {
  Installation install("");
  CAddInLink link;
  EXPECT_EQ(link.ok, 0);
  EXPECT_EQ(link.error, CAddInLink::kNoLibrary);
  EXPECT_EQ(link.bound(), 0);
  EXPECT_EQ(link.GetBlockingState(), 1);
  link.AddTreeMember(0, L"{key}", L"Cut Plot 1");
  link.ShowHidePostItem(nullptr, 1, -1);
  // The link keeps the path in its Windows form, whatever file is loaded for it. The compared
  // ending has 9 characters, the backslash included.
  EXPECT_EQ(link.path.substr(link.path.size() - 9), L"\\QV03.dll");
}

}  // namespace
