#include "common/runtime/qvutil_tools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(QvutilTools, BoxesSharingAFaceTouch) {
  // A box is its three lower limits followed by its three upper ones.
  const double a[6] = {0, 0, 0, 1, 1, 1};
  const double b[6] = {1, 0, 0, 2, 1, 1};
  EXPECT_EQ(BoxesDisjoint(a, b), 0);
  EXPECT_EQ(BoxRelation(a, b), -1);
  // The gap of 1e-6 is larger than 2^-23, about 1.2e-7, so the boxes are apart; the gap of 1e-8
  // further down is smaller and counts as touching.
  const double apart[6] = {1 + 1e-6, 0, 0, 2 + 1e-6, 1, 1};
  EXPECT_EQ(BoxesDisjoint(a, apart), 1);
  EXPECT_EQ(BoxRelation(a, apart), -3);
  // Closer than 2^-23 still counts as touching for the disjoint test.
  const double near[6] = {1 + 1e-8, 0, 0, 2, 1, 1};
  EXPECT_EQ(BoxesDisjoint(a, near), 0);
  EXPECT_EQ(BoxesDisjoint(near, a), 0);
}

// The codes seen here are 0 for bit-equal boxes, 2 for a box clear of all sides inside the first,
// 1 for one inside that shares sides, and -1 for partial overlap. Negative zero equals 0 as a
// number but not in its bits, so that box gets 1 and not 0.
TEST(QvutilTools, BoxRelationCodes) {
  const double box[6] = {0, 0, 0, 10, 10, 10};
  const double shrunk[6] = {1, 1, 1, 9, 9, 9};
  const double lower_half[6] = {0, 0, 0, 10, 10, 5};
  const double overlapping[6] = {5, 5, 5, 15, 15, 15};
  const double negative_zero[6] = {-0.0, 0, 0, 10, 10, 10};
  struct {
    const char* id;
    const double* b;
    int expected;
  } cases[] = {
      {"itself", box, 0},          {"shrunk by a tenth", shrunk, 2}, {"lower half", lower_half, 1},
      {"overlap", overlapping, -1}, {"-0 is not bit-equal", negative_zero, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(BoxRelation(box, c.b), c.expected);
  }
}

TEST(QvutilTools, ExtendBox) {
  const double src[6] = {-1, 2, 0, 3, 4, 9};
  double dst[6] = {0, 0, 0, 5, 5, 5};
  // The target grows only where the source reaches further: lower x goes from 0 to -1 and upper z
  // from 5 to 9, while the other four limits stay.
  ExtendBox(src, dst);
  const double expected[6] = {-1, 0, 0, 5, 5, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST(QvutilTools, PlaneFrameFromPoints) {
  // u is the unit vector from the first point to the second. The third point lies at (1, 4, 0)
  // from the first; without its part along u that is (0, 4, 0), so v is (0, 1, 0).
  const float points[9] = {1, 1, 1, 3, 1, 1, 2, 5, 1};
  float u[3], v[3];
  PlaneFrameFromPoints(points, u, v);
  EXPECT_FLOAT_EQ(u[0], 1);
  EXPECT_FLOAT_EQ(u[1], 0);
  EXPECT_FLOAT_EQ(v[0], 0);
  EXPECT_FLOAT_EQ(v[1], 1);
  EXPECT_FLOAT_EQ(v[2], 0);

  // With the first two points equal there is no direction for u, which becomes zero, and v is (0,
  // 3, 4) divided by its length 5.
  const float same_first[9] = {1, 1, 1, 1, 1, 1, 1, 4, 5};
  PlaneFrameFromPoints(same_first, u, v);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(u[1], 0);
  EXPECT_EQ(u[2], 0);
  EXPECT_FLOAT_EQ(v[1], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST(QvutilTools, ReplaceBitmapColorSwapsRedAndBlue) {
  QvBitmap bitmap;
  bitmap.width = 2;
  bitmap.height = 2;
  bitmap.pixels = {0x00112233, 0x00332211, 0x00112233, 0x00FFFFFF};
  // COLORREF 0x00332211 is the pixel 0x00112233.
  auto copy = ReplaceBitmapColor(&bitmap, 0x00332211, 0x000000FF);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pixels, (std::vector<uint32_t>{0x00FF0000, 0x00332211, 0x00FF0000, 0x00FFFFFF}));
  EXPECT_EQ(bitmap.pixels[0], 0x00112233u);
  EXPECT_EQ(ReplaceBitmapColor(nullptr, 0, 1), nullptr);
  // Width 3 and height 2 need six pixels but only four are held, so the bitmap is refused.
  bitmap.width = 3;
  EXPECT_EQ(ReplaceBitmapColor(&bitmap, 0, 1), nullptr);
}

uint64_t g_virtual_ms = 0;
uint64_t virtual_clock() { return g_virtual_ms; }
int g_calls = 0;
int32_t g_last_argument = 0;
void record_call(int32_t argument) {
  ++g_calls;
  g_last_argument = argument;
}

// The clock is a plain function reading a global, so a test moves time by adding to g_virtual_ms.
// TearDown drops pending callbacks before the clock is taken away.
class QvutilToolsTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_virtual_ms = 1000;
    g_calls = 0;
    SetTimerClock(&virtual_clock);
  }
  void TearDown() override {
    TimerCallbacks_reset();
    SetTimerClock(nullptr);
  }
};

TEST_F(QvutilToolsTimer, CallsOnceAfterTheDelay) {
  // Set at 1000 with a delay of 100, the call is due at 1100: nothing happens at 1099, and it runs
  // once at 1100.
  ASSERT_EQ(SetTimerCallback(100, &record_call, 42, nullptr), 1);
  g_virtual_ms += 99;
  EXPECT_EQ(PumpTimerCallbacks(), 0);
  EXPECT_EQ(g_calls, 0);
  g_virtual_ms += 1;
  EXPECT_EQ(PumpTimerCallbacks(), 1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last_argument, 42);
  g_virtual_ms += 1000;
  EXPECT_EQ(PumpTimerCallbacks(), 0);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(QvutilToolsTimer, NoFunctionAndUnknownIds) {
  EXPECT_EQ(SetTimerCallback(10, nullptr, 1, nullptr), 0);
  // An id that was not handed out here must call nothing.
  TimerCallbackProc(nullptr, 0x113, 987654, 0);
  EXPECT_EQ(g_calls, 0);
}

intptr_t g_next_result = 77;
int g_next_calls = 0;
// The returned 77 lets the test see that the hook passes on the result of the next one.
intptr_t next_hook(int, uintptr_t, QvMsg*) {
  ++g_next_calls;
  return g_next_result;
}

TEST(QvutilToolsHook, NeutralisesKeyboardMessagesTheDialogTakes) {
  HWND dialog = reinterpret_cast<HWND>(0x1234);
  SetDialogHookNext(&next_hook);
  // The predicate would accept each message below with wParam 9, so where such a message stays
  // unchanged it is the hook's own conditions that held it back.
  SetDialogMessagePredicate([&](HWND d, const QvMsg& m) { return d == dialog && m.wParam == 9; });
  SetHookDialog(dialog);

  QvMsg tab{nullptr, 256, 9, 5};
  EXPECT_EQ(DialogMsgHookProc(0, 1, &tab), 77);
  EXPECT_EQ(tab.message, 0u);
  EXPECT_EQ(tab.wParam, 0u);
  EXPECT_EQ(tab.lParam, 0);

  QvMsg peeked{nullptr, 256, 9, 5};  // not being removed
  DialogMsgHookProc(0, 0, &peeked);
  EXPECT_EQ(peeked.message, 256u);
  QvMsg mouse{nullptr, 513, 9, 5};
  DialogMsgHookProc(0, 1, &mouse);
  EXPECT_EQ(mouse.message, 513u);
  QvMsg other_key{nullptr, 257, 10, 5};
  DialogMsgHookProc(0, 1, &other_key);
  EXPECT_EQ(other_key.message, 257u);
  QvMsg negative_code{nullptr, 256, 9, 5};
  DialogMsgHookProc(-1, 1, &negative_code);
  EXPECT_EQ(negative_code.message, 256u);
  // All five calls reached the next hook, including those whose message was left alone.
  EXPECT_EQ(g_next_calls, 5);

  // These settings outlive the test, and the predicate refers to the local variable dialog, so it
  // has to be removed before the function returns.
  SetHookDialog(nullptr);
  SetDialogMessagePredicate(nullptr);
  SetDialogHookNext(nullptr);
}

}  // namespace
