// The settings file and the animation through a private copy of the
// library: the frames report to a message window of the client, and the
// window's callback runs on the animation's thread.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::read_all;
using viewertest::Viewer;
namespace fs = std::filesystem;

using PFN_SaveFieldSettings = int32_t (*)(const char*);
using PFN_SetFileForAnimate = int32_t (*)(int32_t, const char16_t*);
using PFN_Animate = int32_t (*)(HWND, const char16_t*);
using PFN_CancelAnimate = void (*)();

// The defaulted equality lets a test compare the whole recorded sequence at once, so an extra,
// missing or reordered message fails.
struct SMessage {
  UINT id;
  std::u16string text;  // the file name or closing text, when the message carries one
  intptr_t number;      // the frame number, or lParam
  bool operator==(const SMessage&) const = default;
};

// The client's window: records every message; optionally cancels, and
// tries a second animation, when the first frame starts loading.
struct SWindow {
  const Viewer* viewer = nullptr;
  bool cancelOnFirstLoad = false;
  // Stays -1 until the second attempt is made, so that a refusal, which is 0, can be told from no
  // attempt.
  int32_t secondAnimate = -1;
  std::vector<SMessage> seen;
  // Guards seen and done, which the callback writes while the test's thread waits.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

LRESULT on_message(HWND window, UINT id, WPARAM wparam, LPARAM lparam) {
  auto* w = static_cast<SWindow*>(GetWindowUserData(window));
  // This one id carries a plain number in wparam; building a string from it would use a frame
  // number as an address.
  const bool carriesText = id != 0x6D81;
  const std::u16string text = carriesText ? reinterpret_cast<const char16_t*>(wparam) : u"";
  const intptr_t number = carriesText ? lparam : static_cast<intptr_t>(wparam);
  // seen is still empty because this message is recorded only below, so the branch can run for the
  // first message alone. The second Animate comes before the cancel, while the first animation is
  // still running. Both calls come before the lock is taken, since a message sent back to this
  // window from inside them would block on it.
  if (id == 0x6D82 && w->cancelOnFirstLoad && w->seen.empty()) {
    w->secondAnimate = w->viewer->fn<PFN_Animate>("Animate")(window, u"again");
    w->viewer->fn<PFN_CancelAnimate>("CancelAnimate")();
  }
  const std::lock_guard<std::mutex> hold(w->lock);
  w->seen.push_back({id, text, number});
  // The message is stored before done is set, under one lock, so the waiting test finds the full
  // list.
  if (id == 0x6D80) {
    w->done = true;
    w->ended.notify_all();
  }
  return 0;
}

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vieweranimXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // No b.fld is made: listing it is how a test gets a load that fails.
    for (const char* name : {"a.fld", "c.fld"}) fs::copy_file(corpus("refined_results.fld"), folder / name);
    ASSERT_TRUE(v.loaded());
    window.viewer = &v;
    hwnd = CreateMessageWindow(on_message, &window);
  }
  void TearDown() override {
    DestroyWindow(hwnd);
    fs::remove_all(folder);
  }
  // Widens byte by byte, which holds for plain ASCII paths like the ones used here.
  std::u16string wide(const std::string& name) const {
    const std::string path = (folder / name).string();
    return std::u16string(path.begin(), path.end());
  }
  void list(std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_EQ(v.fn<PFN_SetFileForAnimate>("SetFileForAnimate")(1, wide(name).c_str()), 1);
  }
  // Waits for the closing message, then for the thread.
  void wait_for_end() {
    std::unique_lock<std::mutex> hold(window.lock);
    // The condition is checked before sleeping, so a closing message that came before this call is
    // not missed.
    ASSERT_TRUE(window.ended.wait_for(hold, std::chrono::seconds(60), [&] { return window.done; }));
    // The callback takes the same lock on the animation's thread, so waiting for that thread with
    // the lock held could block for good.
    hold.unlock();
    v.fn<PFN_CancelAnimate>("CancelAnimate")();
  }
  // Frame settings that need no picture: MakeImage then answers 1 at once.
  void save_settings() {
    v.set_int(100, 3);
    // Without this file in the folder an animation still starts but ends abnormally, as the last
    // test shows.
    ASSERT_EQ(v.fn<PFN_SaveFieldSettings>("SaveFieldSettings")(folder.c_str()), 1);
  }

  fs::path folder;
  Viewer v;
  SWindow window;
  HWND hwnd = nullptr;
};

// Ten cells make a row, so integer 199 is the last cell of row 19 and float 99 the last of row 9.
// Floats get 17 significant digits, enough to read back the same double, hence
// 0.10000000000000001.
TEST_F(AnimationTest, SettingsFileHasTheLayoutOfTheViewer) {
  v.set_int(199, -7);
  v.set_flt(99, 0.1);
  ASSERT_EQ(v.fn<PFN_SaveFieldSettings>("SaveFieldSettings")(folder.c_str()), 1);
  const std::string text = read_all(folder / "fielddef.dat");
  EXPECT_EQ(text.rfind("\t\tInt_arr\n0:\t", 0), 0u);
  EXPECT_NE(text.find("\n19:\t0  0  0  0  0  0  0  0  0  -7  \n\t\tFlt_arr\n0:\t"), std::string::npos);
  EXPECT_NE(text.find("\n9:\t0  0  0  0  0  0  0  0  0  0.10000000000000001  \n"), std::string::npos);
  // Two headings, 20 integer rows and 10 float rows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
  const std::string tooLong = folder.string() + "/" + std::string(520, 'x');
  EXPECT_EQ(v.fn<PFN_SaveFieldSettings>("SaveFieldSettings")(tooLong.c_str()), 0);
  // A folder that cannot take the file leaves nothing behind.
  const std::string missing = (folder / "missing").string();
  EXPECT_EQ(v.fn<PFN_SaveFieldSettings>("SaveFieldSettings")(missing.c_str()), 0);
  EXPECT_FALSE(fs::exists(folder / "missing"));
  // The three entries are a.fld, c.fld and fielddef.dat, so the refused saves left no partial
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// b.fld fails to load, so it has no 0x6D81 and its 0x6D83 carries 0. Frame numbers follow the
// place in the list, so c.fld is 3 although it is the second frame that works.
TEST_F(AnimationTest, FramesReportInListOrderAndAFailedLoadDoesNotStopTheRest) {
  save_settings();
  list({"a.fld", "b.fld", "c.fld"});
  ASSERT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"test"), 1);
  wait_for_end();
  const std::vector<SMessage> expected = {
      {0x6D82, wide("a.fld"), 0}, {0x6D81, u"", 1}, {0x6D83, wide("a.fld"), 1},
      {0x6D82, wide("b.fld"), 0}, {0x6D83, wide("b.fld"), 0},
      {0x6D82, wide("c.fld"), 0}, {0x6D81, u"", 3}, {0x6D83, wide("c.fld"), 1},
      {0x6D80, u"Animation finished.", 0}};
  EXPECT_EQ(window.seen, expected);
  // The list was used up.
  EXPECT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"test"), 0);
}

TEST_F(AnimationTest, CancelDuringTheFirstFrameEndsTheAnimationAndASecondOneIsRefused) {
  save_settings();
  list({"a.fld", "c.fld"});
  window.cancelOnFirstLoad = true;
  ASSERT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"test"), 1);
  wait_for_end();
  EXPECT_EQ(window.secondAnimate, 0);
  const std::vector<SMessage> expected = {{0x6D82, wide("a.fld"), 0}, {0x6D80, u"Animation canceled by user.", 0}};
  EXPECT_EQ(window.seen, expected);
  EXPECT_EQ(v.type(), -1);
}

// Refused calls leave the list as it was: a.fld, listed once, is still there for the Animate that
// succeeds. That one returns 1 although no settings were saved; the failure arrives later as the
// closing message.
TEST_F(AnimationTest, MissingSettingsFileOrBadArgumentsStopOrStartNothing) {
  EXPECT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"test"), 0);  // empty list
  list({"a.fld"});
  // These 20 characters are too many for this argument, while the 4 of "test" are accepted.
  EXPECT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"a-prefix-of-twenty-c"), 0);
  EXPECT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, nullptr), 0);
  EXPECT_EQ(v.fn<PFN_SetFileForAnimate>("SetFileForAnimate")(7, u"x"), 0);
  const std::u16string elsewhere = wide("nowhere");
  EXPECT_EQ(v.fn<PFN_SetFileForAnimate>("SetFileForAnimate")(3, elsewhere.c_str()), 0);
  ASSERT_EQ(v.fn<PFN_Animate>("Animate")(hwnd, u"test"), 1);
  wait_for_end();
  const std::vector<SMessage> expected = {{0x6D82, wide("a.fld"), 0},
                                          {0x6D80, u"Animation abnormally terminated.", 0}};
  EXPECT_EQ(window.seen, expected);
  EXPECT_EQ(v.fn<PFN_SetFileForAnimate>("SetFileForAnimate")(2, nullptr), 1);
}

}  // namespace
