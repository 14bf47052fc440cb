// Thread timers on the virtual clock.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/sync.h"

namespace {

struct Tick {
  UINT_PTR id;
  DWORD time;
};
std::vector<Tick> ticks;

void count_tick(HWND, UINT message, UINT_PTR id, DWORD time) {
  EXPECT_EQ(message, WM_TIMER);
  ticks.push_back({id, time});
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::clear_queue();
    ticks.clear();
    // Timers outlive the test body, and one left running would add ticks to later tests. Each test
    // therefore has to kill its own, which TearDown checks again.
    ASSERT_EQ(qv::ui::timer_count(), 0u);
  }
  void TearDown() override {
    EXPECT_EQ(qv::ui::timer_count(), 0u) << "a test left a timer";
    qv::ui::clear_queue();
  }
};

TEST_F(TimerTest, EachPassedPeriodTicksOnce) {
  const UINT_PTR id = SetTimer(nullptr, 0, 10, count_tick);
  ASSERT_NE(id, 0u);
  const uint64_t start = qv::ui::clock_now();
  qv::ui::advance_clock(9);
  EXPECT_EQ(qv::ui::pump(), 0);  // not due yet
  // Now 9 + 91 = 100 ms have passed since the timer was set. That is ten periods of 10, and each
  // gives a tick of its own instead of being merged into one.
  qv::ui::advance_clock(91);
  EXPECT_EQ(qv::ui::pump(), 10);
  ASSERT_EQ(ticks.size(), 10u);
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].id, id);
  }
  EXPECT_EQ(qv::ui::pump(), 0);
  EXPECT_TRUE(KillTimer(nullptr, id));
  qv::ui::advance_clock(50);
  EXPECT_EQ(qv::ui::pump(), 0);
  EXPECT_EQ(ticks.size(), 10u);
  EXPECT_GE(qv::ui::clock_now(), start + 150);
}

// The shape of a selection sink: a burst of events starts one 10 ms timer
// and counts them; each tick works one off and the last one refreshes.
struct SelectionSink {
  // Ticks still to be worked off. While this is above zero, the sink has one timer in sink_timers.
  int pending = 0;
  int refreshes = 0;
};
// The callback gets only the timer's id, so this table leads back to the sink. The pointers are
// not owned: a sink must live until its last tick has erased its entry.
std::map<UINT_PTR, SelectionSink*> sink_timers;

void on_selection_timer(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = sink_timers.find(id);
  if (found == sink_timers.end()) {
    // Without a sink there is no count to bring the timer to an end, so it would go on ticking if
    // it were not killed here.
    KillTimer(nullptr, id);
    return;
  }
  SelectionSink* sink = found->second;
  if (--sink->pending > 0) return;
  KillTimer(nullptr, id);
  sink_timers.erase(found);
  ++sink->refreshes;
}

void on_selection_change(SelectionSink& sink) {
  // Only the first event of a burst starts a timer. Later ones find pending above zero and just
  // add a tick, so ten events give one timer and a count of 10.
  if (sink.pending == 0) sink_timers[SetTimer(nullptr, 0, 10, on_selection_timer)] = &sink;
  ++sink.pending;
}

TEST_F(TimerTest, TenSelectionEventsRefreshOnceAfterTenTicks) {
  SelectionSink sink;
  for (int i = 0; i < 10; ++i) on_selection_change(sink);
  EXPECT_EQ(qv::ui::timer_count(), 1u);
  // Nine ticks leave 10 - 9 = 1 pending, so there is no refresh yet; the tenth tick, 10 ms later,
  // brings it.
  qv::ui::advance_clock(90);
  qv::ui::pump();
  EXPECT_EQ(sink.refreshes, 0);
  EXPECT_EQ(sink.pending, 1);
  qv::ui::advance_clock(10);
  qv::ui::pump();
  EXPECT_EQ(sink.refreshes, 1);
  EXPECT_EQ(sink.pending, 0);
  EXPECT_TRUE(sink_timers.empty());
  qv::ui::advance_clock(100);
  qv::ui::pump();
  EXPECT_EQ(sink.refreshes, 1);
}

TEST_F(TimerTest, ATimerUnknownToItsTableIsKilledOnItsFirstTick) {
  const UINT_PTR stray = SetTimer(nullptr, 0, 10, on_selection_timer);
  EXPECT_EQ(sink_timers.count(stray), 0u);
  qv::ui::advance_clock(30);  // three ticks due; the first kills it
  EXPECT_EQ(qv::ui::pump(), 1);
  EXPECT_EQ(qv::ui::timer_count(), 0u);
  // The timer was removed by its own callback, so there is nothing left to kill.
  EXPECT_FALSE(KillTimer(nullptr, stray));
}

struct WindowTick {
  UINT message;
  WPARAM id;
};
// The fixture does not clear this list, so a test that uses it does so itself.
std::vector<WindowTick> window_ticks;

LRESULT window_proc(HWND, UINT message, WPARAM wparam, LPARAM) {
  window_ticks.push_back({message, wparam});
  return 0;
}

TEST_F(TimerTest, WindowTimersKeepTheirIdsAndGoToTheWindow) {
  window_ticks.clear();
  HWND window = CreateMessageWindow(window_proc, nullptr);
  // A window's timer keeps the id its caller chose. With a null callback its ticks go to the
  // window procedure as WM_TIMER, with the id in wparam.
  EXPECT_EQ(SetTimer(window, 7, 25, nullptr), 7u);
  EXPECT_EQ(SetTimer(window, 8, 5, nullptr), 8u);  // raised to the minimum of 10
  qv::ui::advance_clock(20);
  EXPECT_EQ(qv::ui::pump(), 2);  // timer 8 at 10 and 20
  EXPECT_EQ(SetTimer(window, 7, 25, nullptr), 7u);  // a restart counts from now
  qv::ui::advance_clock(20);
  qv::ui::pump();
  qv::ui::advance_clock(5);
  qv::ui::pump();
  size_t sevens = 0, eights = 0;
  for (const WindowTick& t : window_ticks) {
    EXPECT_EQ(t.message, WM_TIMER);
    (t.id == 7 ? sevens : eights) += 1;
  }
  // The clock has moved 20 + 20 + 5 = 45 ms. Timer 7, restarted at 20, falls due at 20 + 25 = 45;
  // timer 8 ticked at 10, 20, 30 and 40.
  EXPECT_EQ(sevens, 1u);
  EXPECT_EQ(eights, 4u);
  EXPECT_TRUE(KillTimer(window, 7));
  EXPECT_TRUE(KillTimer(window, 8));
  EXPECT_FALSE(KillTimer(window, 8));
  DestroyWindow(window);
  EXPECT_EQ(SetTimer(window, 9, 10, nullptr), 0u);  // not a live window
}

TEST_F(TimerTest, ADestroyedWindowsTimersGoWithIt) {
  window_ticks.clear();
  HWND window = CreateMessageWindow(window_proc, nullptr);
  SetTimer(window, 3, 10, nullptr);
  // This one has a callback and the other goes to the procedure; both belong to the window, so
  // both end when it is destroyed.
  SetTimer(window, 4, 10, count_tick);
  DestroyWindow(window);
  qv::ui::advance_clock(50);
  EXPECT_EQ(qv::ui::pump(), 0);
  EXPECT_EQ(qv::ui::timer_count(), 0u);
  EXPECT_TRUE(window_ticks.empty());
  EXPECT_TRUE(ticks.empty());
}

TEST_F(TimerTest, PostedMessagesComeBeforeTicksAndTicksInDueOrder) {
  std::vector<UINT_PTR> order;
  // A lambda without captures converts to the plain function pointer a timer takes, and it can
  // still use a static. The pointer leads to a local vector, so the timers must be killed before
  // the test returns.
  static std::vector<UINT_PTR>* seen;
  seen = &order;
  auto note = [](HWND, UINT, UINT_PTR id, DWORD) { seen->push_back(id); };
  const UINT_PTR slow = SetTimer(nullptr, 0, 30, note);
  const UINT_PTR fast = SetTimer(nullptr, 0, 10, note);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  qv::ui::advance_clock(30);
  MSG msg{};
  // Ticks are due by now as well, but the posted message is taken ahead of them.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  qv::ui::pump();
  // fast at 10, 20, 30 and slow at 30: slow was set first, so it goes
  // first among the timers due at 30.
  EXPECT_EQ(order, (std::vector<UINT_PTR>{fast, fast, slow, fast}));
  EXPECT_NE(slow, fast);
  KillTimer(nullptr, slow);
  KillTimer(nullptr, fast);
}

TEST_F(TimerTest, RunTimersMovesTheClockFromTickToTick) {
  const UINT_PTR id = SetTimer(nullptr, 0, 10, count_tick);
  // Ticks at 10, 20 and 30 fit into 35 ms and the one at 40 does not, so the result is 30, the
  // time of the last tick. No separate pump call is needed for them to reach the callback.
  EXPECT_EQ(qv::ui::run_timers(35), 30u);
  EXPECT_EQ(ticks.size(), 3u);
  KillTimer(nullptr, id);
  EXPECT_EQ(qv::ui::run_timers(100), 0u);  // nothing left to tick
}

TEST_F(TimerTest, ThreadTimersBelongToTheirThread) {
  const UINT_PTR mine = SetTimer(nullptr, 0, 10, count_tick);
  std::thread other([&] {
    EXPECT_EQ(qv::ui::timer_count(), 0u);
    EXPECT_FALSE(KillTimer(nullptr, mine));  // not this thread's timer
    const UINT_PTR theirs = SetTimer(nullptr, 0, 10, count_tick);
    EXPECT_NE(theirs, mine);  // ids are unique in the process
    EXPECT_TRUE(KillTimer(nullptr, theirs));
  });
  other.join();
  // Restarting by id keeps the timer, and the restart counts from now.
  qv::ui::advance_clock(5);
  EXPECT_EQ(SetTimer(nullptr, mine, 10, count_tick), mine);
  EXPECT_EQ(qv::ui::timer_count(), 1u);
  // This is 5 + 9 = 14 ms after the timer was first set, past its original due time of 10. That
  // nothing ticks shows the restart moved it; one more millisecond completes the new period.
  qv::ui::advance_clock(9);
  EXPECT_EQ(qv::ui::pump(), 0);
  qv::ui::advance_clock(1);
  EXPECT_EQ(qv::ui::pump(), 1);
  EXPECT_TRUE(KillTimer(nullptr, mine));
}

}  // namespace
