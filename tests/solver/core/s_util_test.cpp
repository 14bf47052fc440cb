// The table texts of the engineering database.
#include "solver/dll/s_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "solver/dll/s_global.h"

namespace {

// The strings alternate temperature and value, each closed by a backslash, and a comma counts as
// the decimal sign, so 273,15 reads as 273.15.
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
    // Both lists start with a stale 9.0, so the comparisons below also show that the parser
    // empties them for an empty text and for a rejected one.
    std::vector<double> t{9.0}, v{9.0};
    EXPECT_EQ(ParseTableText(c.text, &t, &v), c.count) << testing::PrintToString(std::wstring(c.text).size());
    EXPECT_EQ(t, c.temperatures);
    EXPECT_EQ(v, c.values);
  }
}

// The size is given in bytes, not characters: 8 bytes hold four char16_t units, which leaves three
// characters and the terminator.
TEST(CopyWideBytes, CutsToTheDestinationAndTerminates) {
  char16_t out[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  copy_wide_bytes(u"abcdef", out, 8);
  EXPECT_EQ(std::u16string(out), u"abc");
  // One byte cannot hold even a terminator, so the text of the previous copy must survive.
  copy_wide_bytes(u"zz", out, 1);
  EXPECT_EQ(std::u16string(out), u"abc") << "below 2 bytes nothing is written";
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
  // A second may tick over between the calls, so one more than the carried 100 is accepted.
  EXPECT_LE(get_cpu_time(), 101);
  PreviousCPUTime = 0;
}

// Points the solver log at a file in a fresh scratch folder, writes the mesh block, and returns
// the file's text after removing the folder.
std::string MeshInfoLog() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sutXXXXXX").string();
  // mkdtemp replaces the trailing X characters in place, so the pattern has to be a writable
  // string.
  const std::filesystem::path folder = mkdtemp(pattern.data());
  slv_log_set_run_path((folder / "run.stdout").wstring());
  log_mesh_info();
  slv_log_set_run_path(L"");
  std::ifstream in(folder / "run.stdout");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(folder);
  return text.str();
}

TEST(MeshInfo, GravityBlockOnlyWhenGravityIsOn) {
  reset_slv_globals();
  I_arr[0] = 8;
  a_arr[232] = 0.5;
  const char* star = "/************************************************/\n";
  std::string log = MeshInfoLog();
  EXPECT_NE(log.find("\t\t\t\tI[0 ]=8\n"), std::string::npos) << log;
  // Two star lines directly after the gap size show that nothing was printed between them while
  // I_arr[98] is 0.
  EXPECT_NE(log.find(std::string("Gap size\t\t\ta[232]=0.5\n") + star + star), std::string::npos) << log;
  EXPECT_EQ(log.find("Gravity vector"), std::string::npos);
  // I_arr[98] switches the gravity block on; a_arr[236] is then printed as its gz entry.
  I_arr[98] = 1;
  a_arr[236] = -9.81;
  log = MeshInfoLog();
  EXPECT_NE(log.find(std::string(star) + "Gravity vector:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t\t\t\tgz(a[236])=-9.81\n" + std::string(star)), std::string::npos) << log;
  reset_slv_globals();
}

}  // namespace
