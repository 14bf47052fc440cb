// The host channel: control codes, the reset at connection, the monitor
// calls of each notice, the project slots, and references across threads.
#include "common/services/c_terminal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "services/fake_host.h"

namespace {

// Holds all six flags so that one comparison also catches a flag that a code should have left
// alone. The brace lists in the tests depend on the order of the fields.
struct Flags {
  int32_t pause, stop, save, refine, picture, options;
  bool operator==(const Flags&) const = default;
};

// The getters must stand in the same order as the fields of Flags, because the values are matched
// by position and all have one type.
Flags flags_of(const CTerminal& t) {
  return {t.GetPauseCount(), t.GetStopRequest(), t.GetSaveRequest(), t.GetRefineRequest(),
          t.GetPictureRequest(), t.GetOptionsRequest()};
}

TEST(CTerminal, ControlCodesSetTheFlags) {
  // Codes are applied from left to right. {2, 2, 3} counts 1, 2, 1 and leaves one pause; {4, 1}
  // sets the save request and then loses it to the stop; {2, 2, 0} ends with no pause but both
  // stop and save set.
  struct Case {
    const char* id;
    std::vector<int32_t> codes;
    Flags expected;
  } cases[] = {
      {"resume at 0 stays 0", {3}, {0, 0, 0, 0, 0, 0}},
      {"pauses nest", {2, 2, 3}, {1, 0, 0, 0, 0, 0}},
      {"6 pauses too", {6, 2}, {2, 0, 0, 0, 0, 0}},
      {"stop and save clears pauses", {2, 2, 0}, {0, 1, 1, 0, 0, 0}},
      {"stop without saving drops a save", {4, 1}, {0, 1, 0, 0, 0, 0}},
      {"save now", {4}, {0, 0, 1, 0, 0, 0}},
      {"refine now", {5}, {0, 0, 0, 1, 0, 0}},
      {"picture now", {7}, {0, 0, 0, 0, 1, 0}},
      {"reload options", {8}, {0, 0, 0, 0, 0, 1}},
      {"unknown codes", {9, -1, 100, INT32_MIN}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CTerminal t;
    for (int32_t code : c.codes) t.ControlAction(code);
    EXPECT_EQ(flags_of(t), c.expected);
  }
}

TEST(CTerminal, PausesFromTwoThreadsBalance) {
  CTerminal t;
  // Each thread makes all its pauses before its first resume, so the count is at least 1 at every
  // resume. This matters because a resume at 0 is ignored, which would upset the balance without
  // any lost update.
  auto pause_then_resume = [&t] {
    for (int k = 0; k < 20000; ++k) t.ControlAction(2);
    for (int k = 0; k < 20000; ++k) t.ControlAction(3);
  };
  std::thread a(pause_then_resume), b(pause_then_resume);
  a.join();
  b.join();
  EXPECT_EQ(t.GetPauseCount(), 0);
}

// Starts each test with a connected channel. The raw pointers stand for the test's own references,
// which TearDown gives back after Disconnect, so the fakes can be inspected during the whole test.
class CTerminalConnected : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor_ = new fake::Monitor;
    project_ = new fake::Project(monitor_);
    ASSERT_EQ(t_.Connect(project_), 1);
    // Drops whatever the connection recorded, so tests can compare the complete list of calls.
    monitor_->calls.clear();
  }
  void TearDown() override {
    t_.Disconnect();
    project_->Release();
    monitor_->Release();
  }
  CTerminal t_;
  fake::Monitor* monitor_ = nullptr;
  fake::Project* project_ = nullptr;
};

// A stop (or pause) left from one run must not end the next one.
TEST_F(CTerminalConnected, ConnectClearsTheFlagsOfTheRunBefore) {
  for (int32_t code : {2, 4, 5, 7, 8, 0}) t_.ControlAction(code);
  // The last code in the loop, 0, clears the pauses. One more pause is needed so that all six
  // flags are nonzero before the reconnection.
  t_.ControlAction(2);
  t_.Disconnect();
  ASSERT_EQ(t_.Connect(project_), 1);
  EXPECT_EQ(flags_of(t_), (Flags{0, 0, 0, 0, 0, 0}));
}

// The whole list is compared, so order counts and an extra call fails the test. Several notices
// share slot 12 and differ only in the kind: SetProgress uses 13, SetSecondaryProgress 14, while
// Notify passes its own.
TEST_F(CTerminalConnected, NoticesCallTheirSlots) {
  t_.SetProgress(55);
  TerminalMessage(41);  // the global channel is not connected: nothing
  t_.Notify(11, 41);
  t_.SetSecondaryProgress(7);
  t_.NotifyState(22);
  t_.NotifyDouble(30, 1.5);
  t_.NotifyFlag(4, 1);
  t_.SetBusy(1);
  t_.NotifyMemory(40, 4096, 0);
  t_.EndGoalUpdate();
  t_.BeginTextMessage();
  t_.SendTextMessage(25, L"Rings", L"between 1 and 2");
  t_.EndTextMessage();
  // The 8-bit -1 must arrive as the LONG -1, not as 255. The 0 before it in the expected text is
  // supplied by the channel, not by this call.
  t_.SendGoalInfo(3, 1900, static_cast<int8_t>(-1), L"GG Av Temperature", L"Goal");
  t_.SendLogText("line\n");
  t_.NotifyRunEnd();
  const std::vector<std::string> expected = {
      "slot12 13 55",   "slot12 11 41", "slot12 14 7",        "slot12 22 0",
      "slot13 30 1.500000", "slot14 4 1", "slot23 1",         "slot45 40 4096 0",
      "slot20",         "slot25",       "slot26 25 Rings between 1 and 2", "slot28",
      "slot18 3 1900 0 -1 GG Av Temperature Goal", "slot11 33 line\n", "slot39",
  };
  EXPECT_EQ(monitor_->calls, expected);
}

TEST_F(CTerminalConnected, RecordsTravelAsByteArrays) {
  uint8_t goal[80], iteration[32], mesh[80];
  // Each record gets its own byte pattern, so a mix-up between goal, iteration and mesh data would
  // show in the contents as well as in the slot.
  for (int k = 0; k < 80; ++k) goal[k] = static_cast<uint8_t>(k), mesh[k] = static_cast<uint8_t>(200 - k);
  for (int k = 0; k < 32; ++k) iteration[k] = static_cast<uint8_t>(k * 3);
  t_.SendGoalValue(goal);
  t_.SendIterationRecord(iteration);
  t_.SendMeshHistoryRecord(mesh);
  // A null record sends nothing at all, not an empty array: the list below has just the three
  // calls made before.
  t_.SendGoalValue(nullptr);
  t_.SendIterationRecord(nullptr);
  t_.SendMeshHistoryRecord(nullptr);
  EXPECT_EQ(monitor_->calls, (std::vector<std::string>{"slot15 bytes[0..79]", "slot19 bytes[0..31]",
                                                        "slot35 bytes[0..79]"}));
  EXPECT_EQ(monitor_->records[0], std::vector<uint8_t>(goal, goal + 80));
  EXPECT_EQ(monitor_->records[1], std::vector<uint8_t>(iteration, iteration + 32));
  EXPECT_EQ(monitor_->records[2], std::vector<uint8_t>(mesh, mesh + 80));
}

TEST_F(CTerminalConnected, GoalHistoryFollowsTheLastAxis) {
  // An axis of length 0 is still sent, as a 4-byte count of zero. It also fixes the length of the
  // next history at 0, which then goes out as four empty variants.
  t_.SendGoalHistoryAxis(0, nullptr, nullptr, nullptr, nullptr);
  t_.SendGoalHistory(2, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(monitor_->calls.size(), 2u);
  EXPECT_EQ(monitor_->calls[0], "slot16 bytes[0..3]");
  EXPECT_EQ(monitor_->records[0], std::vector<uint8_t>(4, 0));
  EXPECT_EQ(monitor_->calls[1], "slot17 2 empty empty empty empty");

  const int32_t its[2] = {10, 20};
  const double a[2] = {1, 2}, b[2] = {3, 4}, c[2] = {5, 6}, d[2] = {7, 8};
  t_.SendGoalHistoryAxis(2, its, a, b, c);
  EXPECT_EQ(t_.GetHistoryLength(), 2);
  const std::vector<uint8_t>& axis = monitor_->records[1];
  // The record is a 4-byte count, then n 32-bit iteration numbers, then three arrays of n doubles:
  // 4 + 28n bytes. With n = 2 the second iteration number is at offset 8 and the third array's
  // predecessor, b, starts at 4 + 8 + 16 = 28.
  ASSERT_EQ(axis.size(), 28u * 2 + 4);
  int32_t n = 0, it1 = 0;
  double b0 = 0;
  // Copied with memcpy because the fields are packed: offset 28 is not a multiple of 8, so a
  // double there cannot be read through a plain pointer.
  std::memcpy(&n, axis.data(), 4);
  std::memcpy(&it1, axis.data() + 8, 4);
  std::memcpy(&b0, axis.data() + 4 + 8 + 16, 8);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(it1, 20);
  EXPECT_EQ(b0, 3.0);
  t_.SendGoalHistory(5, a, b, c, d);
  EXPECT_EQ(monitor_->calls.back(), "slot17 5 doubles[0..1] doubles[0..1] doubles[0..1] doubles[0..1]");
  // Each slot 17 call stores four arrays. The earlier empty history took indexes 0 to 3, so d of
  // this one is at 7.
  EXPECT_EQ(monitor_->arrays[7], (std::vector<double>{7, 8}));
}

TEST_F(CTerminalConnected, TextMessageAndResultsSavedReadTheAnswers) {
  std::wstring caption = L"old", text = L"old";
  t_.GetTextMessage(4, &caption, &text);
  EXPECT_EQ(caption, L"caption4");
  EXPECT_EQ(text, L"text4");
  // The fake fails for a negative index and writes no strings. The channel must then empty the
  // caller's strings instead of leaving the texts of message 4.
  t_.GetTextMessage(-1, &caption, &text);
  EXPECT_EQ(caption, L"");
  EXPECT_EQ(text, L"");
  EXPECT_EQ(t_.NotifyResultsSaved(), 1);
  monitor_->results_saved = E_FAIL;
  EXPECT_EQ(t_.NotifyResultsSaved(), 0);
}

TEST_F(CTerminalConnected, ProjectSlotsOfTheRun) {
  project_->pending = 3;
  project_->picture = 17;
  std::vector<uint8_t> full(272), part(10, 0xAB);
  // The cast wraps at 256, so byte 256 is 0 again and the record is filled to its end.
  for (size_t k = 0; k < full.size(); ++k) full[k] = static_cast<uint8_t>(k);
  project_->requests = {full, part};
  EXPECT_EQ(t_.ProjectPreviewBegin(), 1);
  EXPECT_EQ(t_.HasPreviewRequests(), 3);
  EXPECT_EQ(t_.RewindPreviewRequests(), 1);
  uint8_t record[272];
  ASSERT_EQ(t_.NextPreviewRequest(record), 1);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 272), full);
  ASSERT_EQ(t_.NextPreviewRequest(record), 1);
  EXPECT_EQ(record[9], 0xAB);
  // The buffer still holds the first request, whose byte 10 was 10, so a 0 here proves that the
  // padding was written.
  EXPECT_EQ(record[10], 0);  // a short record is padded, not read past
  EXPECT_EQ(t_.NextPreviewRequest(record), 0);
  EXPECT_EQ(t_.GetRequestedPicture(), 17);
  EXPECT_EQ(t_.ProjectRunEnd(), 1);
  EXPECT_EQ(project_->calls.back(), "slot276");
}

// Without a connection, sending does nothing and the calls that return an answer return 0.
TEST(CTerminal, WithoutAMonitorEveryNoticeIsDropped) {
  CTerminal t;
  uint8_t record[80] = {};
  t.SetProgress(1);
  t.SendGoalValue(record);
  t.SendGoalHistoryAxis(0, nullptr, nullptr, nullptr, nullptr);
  t.SendLogText("x");
  EXPECT_EQ(t.NotifyResultsSaved(), 0);
  EXPECT_EQ(t.ProjectRunEnd(), 0);
  EXPECT_EQ(t.GetRequestedPicture(), 0);

  // A project without a monitor: Connect fails but keeps the project.
  auto* project = new fake::Project(nullptr);
  // A result of 0 does not mean that nothing is held: ProjectRunEnd still reaches the project, so
  // Disconnect is needed to give its reference back.
  EXPECT_EQ(t.Connect(project), 0);
  EXPECT_EQ(t.GetMonitor(), nullptr);
  EXPECT_EQ(t.ProjectRunEnd(), 1);
  EXPECT_EQ(project->calls, (std::vector<std::string>{"slot274", "slot276"}));
  t.Disconnect();
  EXPECT_EQ(project->references(), 1u);
  project->Release();
}

// Host thread connects and marshals, the worker takes the monitor over,
// notices come from the worker, Disconnect gives every reference back.
TEST(CTerminal, MonitorCrossesToTheWorkerAndReferencesBalance) {
  auto* monitor = new fake::Monitor;
  auto* project = new fake::Project(monitor);
  {
    CTerminal t;
    ASSERT_EQ(t.Connect(project), 1);
    // The first call belongs to the connecting thread and the second to the worker; the worker
    // must make its own before it sends a notice.
    t.RemarshalMonitor();
    std::thread worker([&t] {
      t.RemarshalMonitor();
      t.SetProgress(30);
      t.Disconnect();
    });
    worker.join();
    EXPECT_EQ(t.GetMonitor(), nullptr);
  }
  EXPECT_EQ(monitor->calls, (std::vector<std::string>{"slot12 13 30"}));
  EXPECT_EQ(monitor->references(), 2u);  // ours and the project's
  EXPECT_EQ(project->references(), 1u);
  project->Release();
  // The project's last Release destroys it, and its destructor gives up the reference it held on
  // the monitor, which takes the count from 2 to 1.
  EXPECT_EQ(monitor->references(), 1u);
  monitor->Release();
}

}  // namespace
