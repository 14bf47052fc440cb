// The table texts of the engineering database.
#include "solver/dll/s_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>

#include "common/formula/c_calc_parser.h"
#include "common/formula/c_calc_stck_slv.h"
#include "common/properties/UnitBase.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "solver/dll/s_global.h"

namespace {

// Checks the solver's helper functions in turn: parsing of backslash-separated tables,
// byte-bounded wide strings, elapsed CPU seconds, the mesh log, timers, unit texts and the
// clean-up of result files. Several of them work on globals, so the tests set these, call the
// helper and put them back by hand, because the next test starts from whatever is left. Log output
// is read back through LogOf, which takes a plain function pointer; its lambdas therefore capture
// nothing and hand results out through static variables.
TEST(ParseTableText, PairsOfTemperatureAndValue) {
  struct Case {
    const wchar_t* text;
    int32_t count;
    std::vector<double> temperatures, values;
  };
  const Case cases[] = {
      {L"", 0, {}, {}},
      {L"100\\1000\\200\\1200\\", 2, {100, 200}, {1000, 1200}},
      {L"273,15\\0,5\\", 1, {273.15}, {0.5}},
      {L"1e2\\-3\\", 1, {100}, {-3}},
      // no table: an odd count, a missing number, text after the last
      // separator, and temperatures that do not rise strictly
      {L"100\\1000\\200\\", -1, {}, {}},
      {L"100\\\\", -1, {}, {}},
      {L"x\\1\\", -1, {}, {}},
      {L"100\\1\\200", -1, {}, {}},
      {L"200\\1\\100\\2\\", -1, {}, {}},
      {L"100\\1\\100\\2\\", -1, {}, {}},
  };
  for (const Case& c : cases) {
    // The stale 9.0 shows that a parse replaces the old contents even when it fails:
    // "100\1000\200\" returns -1 and must leave both vectors empty, not half filled.
    std::vector<double> t{9.0}, v{9.0};
    EXPECT_EQ(ParseTableText(c.text, &t, &v), c.count) << testing::PrintToString(std::wstring(c.text).size());
    EXPECT_EQ(t, c.temperatures);
    EXPECT_EQ(v, c.values);
  }
}

// Point lists keep the first number of every pair, in any order.
TEST(ParsePointList, FirstNumbersOfThePairs) {
  struct Case {
    const wchar_t* text;
    int32_t count;
    std::vector<double> points;
  };
  const Case cases[] = {
      {L"", 0, {}},
      {L"3\\0\\-1,5\\0\\2\\9\\", 3, {3, -1.5, 2}},
      {L"3\\0\\1\\", -1, {}},
      {L"3\\0\\x\\0\\", -1, {}},
  };
  for (const Case& c : cases) {
    // As with the tables, the stale 7.0 has to go in each case, including the two that return -1.
    std::vector<double> points{7.0};
    EXPECT_EQ(ParsePointList(c.text, &points), c.count) << testing::PrintToString(std::wstring(c.text).size());
    EXPECT_EQ(points, c.points);
  }
}

TEST(CopyWideBytes, CutsToTheDestinationAndTerminates) {
  char16_t out[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  // The size counts bytes, not characters: 8 bytes hold four char16_t, so three letters and the
  // terminator fit.
  copy_wide_bytes(u"abcdef", out, 8);
  EXPECT_EQ(std::u16string(out), u"abc");
  copy_wide_bytes(u"zz", out, 1);
  EXPECT_EQ(std::u16string(out), u"abc") << "below 2 bytes nothing is written";
  // A null source is accepted and gives an empty string.
  copy_wide_bytes(nullptr, out, 8);
  EXPECT_EQ(out[0], u'\0');
}

// The first call of a run gives the seconds of the runs it continues; later
// calls add the seconds since then.
TEST(CpuTime, CountsFromTheRunsFirstCall) {
  reset_slv_globals();
  PreviousCPUTime = 100;
  EXPECT_EQ(get_cpu_time(), 100);
  EXPECT_GE(get_cpu_time(), 100);
  // One second of slack, because the clock may pass a whole second between the calls.
  EXPECT_LE(get_cpu_time(), 101);
  // reset_slv_globals keeps PreviousCPUTime (the next CpuTime test still gets 100 after a reset),
  // so it has to be cleared here.
  PreviousCPUTime = 0;
}

// What `write` puts into the solver log.
std::string LogOf(void (*write)()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sutXXXXXX").string();
  // mkdtemp replaces the X's in place, which is why the pattern is a mutable string; each call
  // gets a folder of its own.
  const std::filesystem::path folder = mkdtemp(pattern.data());
  slv_log_reset();  // no repeats counted from an earlier log
  slv_log_set_run_path((folder / "run.stdout").wstring());
  write();
  // The log is pointed away from the folder before that is read and removed.
  slv_log_set_run_path(L"");
  std::ifstream in(folder / "run.stdout");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(folder);
  return text.str();
}

// A run reset at 2 s whose first call comes at 5 s counts from that call:
// 12 s gives 7 s more than the runs it continues.
TEST(CpuTime, SecondsSinceTheRunsFirstCall) {
  reset_slv_globals();
  StartCPUTime = 2;
  PreviousCPUTime = 100;
  EXPECT_EQ(cpu_time_at(5000), 100);
  // The argument is in milliseconds and is cut to whole seconds: 12999 gives 12, and 100 + 12 - 5
  // = 107. Counting from StartCPUTime would give 110.
  EXPECT_EQ(cpu_time_at(12999), 107);
  static int32_t failed;
  // A negative clock reading counts as a failure: the result is 0, without the 100 s of earlier
  // runs, and the log gets a message.
  const std::string log = LogOf([] { failed = cpu_time_at(-1); });
  EXPECT_EQ(failed, 0);
  EXPECT_NE(log.find(":error in find CPU time"), std::string::npos) << log;
  reset_slv_globals();
  EXPECT_EQ(cpu_time_at(30000), 100) << "a new run starts counting again";
  PreviousCPUTime = 0;
  ++RunCount;  // a later reading of the real clock is not measured from 30 s
}

TEST(MeshInfo, GravityBlockOnlyWhenGravityIsOn) {
  reset_slv_globals();
  I_arr[0] = 8;
  a_arr[232] = 0.5;
  const char* star = "/************************************************/\n";
  std::string log = LogOf([] { log_mesh_info(); });
  EXPECT_NE(log.find("\t\t\t\tI[0 ]=8\n"), std::string::npos) << log;
  // With gravity off the two star lines follow each other directly; the gravity block, when
  // present, stands between them.
  EXPECT_NE(log.find(std::string("Gap size\t\t\ta[232]=0.5\n") + star + star), std::string::npos) << log;
  EXPECT_EQ(log.find("Gravity vector"), std::string::npos);
  I_arr[98] = 1;
  a_arr[236] = -9.81;
  log = LogOf([] { log_mesh_info(); });
  EXPECT_NE(log.find(std::string(star) + "Gravity vector:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t\t\t\tgz(a[236])=-9.81\n" + std::string(star)), std::string::npos) << log;
  reset_slv_globals();
}

// Each timer keeps its own figures; stopping one that is not running
// changes nothing.
TEST(SlvTimer, CountsIntervalsPerTimer) {
  SlvTimer first{}, second{};
  first.total = 7.0;  // cleared by the first start
  timer_start(&first);
  timer_start(&second);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timer_stop(&first);
  timer_stop(&second);
  EXPECT_EQ(first.intervals, 1);
  EXPECT_EQ(second.intervals, 1);
  // The lower bound stays a little under the 20 ms sleep. The upper one lies below the 7.0 planted
  // above, so a first start that failed to clear the total would be caught.
  EXPECT_GE(first.total, 0.015);
  EXPECT_LT(first.total, 5.0);
  const SlvTimer before = first;
  // The timer is already stopped, so neither the count nor the total may move.
  timer_stop(&first);
  EXPECT_EQ(first.intervals, 1);
  EXPECT_EQ(first.total, before.total);
  timer_start(&first);
  timer_stop(&first);
  EXPECT_EQ(first.intervals, 2) << "a later start keeps the figures";
  EXPECT_GE(first.total, before.total);
}

TEST(FormatValueWithUnit, WritesTheProjectsUnitOrNothing) {
  EXPECT_EQ(FormatValueWithUnit(2.0, 10), L"") << "no unit settings";
  CUnitSettings units;
  units.code[10] = UNIT_USER_DEFINED;
  units.unitName[10] = L"mm";
  units.siToUnitText[10] = L"{SI}*1000";
  units.unitToSiText[10] = L"{Unit}/1000";
  // The formatter reads the settings through this global pointer. For kind 10 it puts the value in
  // place of {SI}, 2.0*1000 = 2000, and appends the unit name.
  SolverUnitSettings = &units;
  EXPECT_EQ(FormatValueWithUnit(2.0, 10), L"2000 mm");
  EXPECT_EQ(FormatValueWithUnit(2.0, 100), L"") << "no such unit kind";
  // The settings object is local to this test, so the global pointer must not outlive it.
  SolverUnitSettings = nullptr;
  c_calc_parser_reset();
  c_calc_stck_slv_reset();
}

TEST(SlvWfopen, OpensWithAtMostFourModeCharacters) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sutXXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  const std::wstring path = (folder / "out.txt").wstring();
  FILE* file = slv_wfopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("12", file);
  std::fclose(file);
  file = slv_wfopen(path, "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), '1');
  std::fclose(file);
  // The folder "missing" does not exist, so the open fails and the caller gets a null pointer to
  // test for.
  EXPECT_EQ(slv_wfopen((folder / "missing" / "x").wstring(), "rb"), nullptr);
  std::filesystem::remove_all(folder);
}

TEST(ToWideBytes, ConvertsThenCutsLikeCopyWideBytes) {
  struct Case {
    const char* source;
    int32_t size;
    std::u16string expected;
  };
  // Sizes are again bytes of the destination. In the last case each two-byte UTF-8 letter becomes
  // one char16_t, so three letters and the terminator fill the 8 bytes exactly.
  const Case cases[] = {
      {"abcdef", 8, u"abc"},
      {"ab", 64, u"ab"},
      {nullptr, 8, u""},
      {"\xc3\xa9t\xc3\xa9", 8, u"\u00e9t\u00e9"},
  };
  for (const Case& c : cases) {
    char16_t out[32] = {u'x', u'x'};
    to_wide_bytes(c.source, out, c.size);
    EXPECT_EQ(std::u16string(out), c.expected) << (c.source ? c.source : "null");
  }
  // One byte cannot hold even the terminator, so the buffer must stay as it was.
  char16_t untouched[2] = {u'q', u'\0'};
  to_wide_bytes("z", untouched, 1);
  EXPECT_EQ(untouched[0], u'q');
}

TEST(CompareWide, OrdersLikeWcscmp) {
  EXPECT_LT(compare_wide(L"abc", L"abd"), 0);
  // The first differing character decides, not the length.
  EXPECT_GT(compare_wide(L"b", L"abc"), 0);
  EXPECT_EQ(compare_wide(L"same", L"same"), 0);
}

// Only the project folder's "*++.fld" files go; the results file, other
// files and folders stay.
TEST(IntermediateResults, OnlyTheIntermediateFilesAreDeleted) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sutXXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  // Each name tests one part of the pattern: "model.fld" lacks the "++", "keep++.fld.bak" goes on
  // after the extension, and "model++.cpt" has another extension.
  for (const char* name : {"model.fld", "a++.fld", "model 2++.fld", "keep++.fld.bak", "model++.cpt"})
    std::ofstream(folder / name) << "x";
  std::filesystem::create_directory(folder / "sub");
  std::ofstream(folder / "sub" / "b++.fld") << "x";
  const std::wstring saved = g_DocumentPath;
  // Only the folder of this path matters; the document itself is not created. The global is
  // restored right after the call.
  g_DocumentPath = (folder / "model.sldprt").wstring();
  delete_intermediate_results();
  g_DocumentPath = saved;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    left.push_back(std::filesystem::relative(entry.path(), folder).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep++.fld.bak", "model++.cpt", "model.fld", "sub", "sub/b++.fld"}));
  std::filesystem::remove_all(folder);
}

TEST(DateTimeText, NoLeadingZeros) {
  std::tm t{};
  // std::tm counts months from 0 and years from 1900, so 4 and 109 must come out as 5 and 2009.
  t.tm_mday = 3;
  t.tm_mon = 4;
  t.tm_year = 109;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(date_time_text(t), "3.5.2009\t9:5:7");
  t.tm_mday = 31;
  t.tm_mon = 11;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  EXPECT_EQ(date_time_text(t), "31.12.2009\t23:59:0");
}

// A failed conversion returns the value; only the way to the user's unit
// says so in the log.
TEST(UnitConversion, AFailedConversionKeepsTheValue) {
  static double results[2];
  const std::string log = LogOf([] {
    // No unit settings are in place here, so both conversions fail and hand back their input.
    results[0] = SiToUnit(2.5, 10);
    results[1] = UnitToSi(3.5, 10);
  });
  EXPECT_EQ(results[0], 2.5);
  EXPECT_EQ(results[1], 3.5);
  // The whole log is compared, so a message from UnitToSi would fail the test too.
  EXPECT_EQ(log, "ERROR Can't SiToUnit 2.5 10");
}

}  // namespace
