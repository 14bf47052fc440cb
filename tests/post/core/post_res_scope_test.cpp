// The resource scope: the library becomes the module's resource handle
// inside it; nested scopes keep the first saved handle and the first leave
// restores it; two threads take turns under the one lock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/framework/resources.h"
#include "post/core/PostResScope.h"

namespace {

// Writes a two-line resource file, makes it the module's library and checks how entering and
// leaving the scope changes the current resource handle. The library and the handle are state
// shared by the tests, so the fixture saves both and puts them back. Entering also takes a lock
// that is held until the leave, so an enter needs its leave on the same thread. The thread tests
// check this lock by watching whether a second thread gets in.
class PostResScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/post_res_scope_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string path = folder_ + "/RARIDU_vid.str";
    std::ofstream(path) << "120\tResults\n265\tGlobal Coordinate System\n";
    library_ = qv::LoadResourceLibrary(std::wstring(path.begin(), path.end()));
    ASSERT_NE(library_, nullptr);
    saved_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
    own_ = AfxGetResourceHandle();
  }
  void TearDown() override {
    // Both handles are put back before the library is freed, so neither is left pointing at it.
    SetPostResourceLibrary(saved_);
    AfxSetResourceHandle(own_);
    qv::FreeResourceLibrary(library_);
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_ = nullptr;
  HINSTANCE own_ = nullptr;
};

TEST_F(PostResScopeTest, TheLibraryIsTheResourceHandleInsideTheScope) {
  // If the two were equal, the handle checks below would prove nothing.
  ASSERT_NE(own_, library_);
  EXPECT_EQ(EnterPostResScope(), 1);
  EXPECT_EQ(AfxGetResourceHandle(), library_);
  std::wstring text;
  EXPECT_TRUE(qv::LoadString(text, 120));
  EXPECT_EQ(text, L"Results");
  EXPECT_EQ(LeavePostResScope(), 1);
  EXPECT_EQ(AfxGetResourceHandle(), own_);
}

TEST_F(PostResScopeTest, NestedScopesKeepTheFirstSavedHandleAndTheFirstLeaveRestoresIt) {
  EXPECT_EQ(EnterPostResScope(), 1);
  EXPECT_EQ(EnterPostResScope(), 1);
  EXPECT_EQ(AfxGetResourceHandle(), library_);
  EXPECT_EQ(LeavePostResScope(), 1);
  EXPECT_EQ(AfxGetResourceHandle(), own_);
  // The first leave has already put the saved handle back, so this one has nothing to restore and
  // answers 0.
  EXPECT_EQ(LeavePostResScope(), 0);
  EXPECT_EQ(AfxGetResourceHandle(), own_);
}

TEST_F(PostResScopeTest, WithoutTheLibraryTheScopeAnswers0AndStillHoldsTheLock) {
  SetPostResourceLibrary(nullptr);
  EXPECT_EQ(EnterPostResScope(), 0);
  EXPECT_EQ(AfxGetResourceHandle(), own_);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterPostResScope();
    entered = true;
    LeavePostResScope();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());
  // Leave answers 1 although Enter answered 0. An Enter that finds no library still needs its
  // Leave, or the other thread would wait forever and the join would hang.
  EXPECT_EQ(LeavePostResScope(), 1);
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(LoadPostString(120), L"");
}

TEST_F(PostResScopeTest, TwoThreadsTakeTurnsAndEachSeesTheLibrary) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wrongHandle{0};
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      EnterPostResScope();
      // The count rises after entering and falls before leaving, so it changes just while the lock
      // is held; a value of 2 means that both threads are inside.
      if (++inside > 1) ++overlaps;
      if (AfxGetResourceHandle() != library_) ++wrongHandle;
      if (LoadPostString(265) != L"Global Coordinate System") ++wrongHandle;
      --inside;
      LeavePostResScope();
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrongHandle.load(), 0);
  EXPECT_EQ(AfxGetResourceHandle(), own_);
}

TEST_F(PostResScopeTest, LoadPostStringReadsInsideTheScopeAndRestoresTheHandle) {
  EXPECT_EQ(LoadPostString(120), L"Results");
  // An unknown id gives an empty string, the same answer as with no library at all.
  EXPECT_EQ(LoadPostString(999), L"");
  EXPECT_EQ(AfxGetResourceHandle(), own_);
}

}  // namespace
