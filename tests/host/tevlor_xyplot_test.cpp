// `tevlor xyplot` on the shared cube fixture (v = 3x, cells of 0.25): the samples of a line in CSV and JSON, resampling and
// thinning, a polyline through --via, and the refusals of bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;

using TevlorXyPlot = hosttest::FieldFileFolder;

// Splits the output at line ends. A final newline adds no empty entry, so the size of the result
// is the number of lines printed, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The line is 0.5 long, so 11 samples lie 0.05 apart with both ends included. With v = 3x the
// value starts at 0.75 and grows by 0.15 a row; the last row, k = 10, has lx 0.5, x 0.75 and value
// 2.25.
TEST_F(TevlorXyPlot, ResampledCsvRowsRunAlongTheLine) {
  const SRun run = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "Y-velocity",
                           "--resample", "11", "--csv"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto lines = Lines(run.out);
  // One header and 11 rows. This must hold before the loop below indexes lines up to 11.
  ASSERT_EQ(lines.size(), 12u) << run.out;
  EXPECT_EQ(lines[0], "param,lx,x,y,z,value,break");
  for (int k = 0; k < 11; ++k) {
    char name[64] = {};
    double lx, x, y, z, value;
    // Starts at a value that the check for 0 rejects, so a field left unread cannot pass.
    int brk = -1;
    // The width 63 leaves room for the terminator in name[64], and the set stops at the first
    // comma. All seven fields must convert.
    ASSERT_EQ(std::sscanf(lines[size_t(k + 1)].c_str(), "%63[^,],%lf,%lf,%lf,%lf,%lf,%d", name, &lx, &x, &y, &z, &value,
                          &brk),
              7)
        << lines[size_t(k + 1)];
    EXPECT_STREQ(name, "Y-velocity");
    EXPECT_NEAR(lx, 0.05 * k, 1e-12);
    EXPECT_NEAR(x, 0.25 + 0.05 * k, 1e-12);
    EXPECT_NEAR(value, 0.75 + 0.15 * k, 1e-9);
    EXPECT_EQ(brk, 0);
  }
}

// Parameters come back in the order asked for, and the short name vy is reported as Y-velocity.
TEST_F(TevlorXyPlot, JsonOfTwoParametersThinnedAndUnthinned) {
  const SRun thinned = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "vy",
                               "--param", "Pressure", "--json"});
  ASSERT_EQ(thinned.code, 0) << thinned.out << thinned.err;
  const auto out = nlohmann::json::parse(thinned.out);
  ASSERT_EQ(out["parameters"].size(), 2u);
  EXPECT_EQ(out["parameters"][0]["name"], "Y-velocity");
  // The velocity is linear along the line, so thinning keeps just its two ends; the second is 3 *
  // 0.75 = 2.25.
  EXPECT_EQ(out["parameters"][0]["samples"].size(), 2u);
  EXPECT_NEAR(out["parameters"][0]["samples"][1]["value"].get<double>(), 2.25, 1e-9);
  EXPECT_EQ(out["parameters"][1]["name"], "Pressure");
  const SRun all = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "vy", "--all",
                           "--cell-values", "--json"});
  ASSERT_EQ(all.code, 0) << all.err;
  // The samples are copied out with auto, because the parsed document is a temporary that ends
  // with this statement; a reference into it would dangle.
  const auto samples = nlohmann::json::parse(all.out)["parameters"][0]["samples"];
  ASSERT_EQ(samples.size(), 16u);
  // Cell values do not vary within a cell. The line crosses two cells of 0.25, whose centres at x
  // = 0.375 and 0.625 give 1.125 and 1.875.
  EXPECT_NEAR(samples[0]["value"].get<double>(), 1.125, 1e-9);
  EXPECT_NEAR(samples[15]["value"].get<double>(), 1.875, 1e-9);
}

// The first leg is 1.0 long and the second 0.5, so lx ends at 1.5. Five even steps from the start
// would fall at 0, 0.375 and 0.75, not at 0.5, so a first sample there shows that the entry point
// itself is sampled.
TEST_F(TevlorXyPlot, APolylineThroughViaPointsAndOutsideTheDomain) {
  const SRun run = tevlor({"xyplot", file_, "--from", "-0.5,0.4,0.4", "--via", "0.5,0.4,0.4", "--to", "0.5,0.9,0.4",
                           "--param", "T", "--resample", "5", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto samples = nlohmann::json::parse(run.out)["parameters"][0]["samples"];
  ASSERT_FALSE(samples.empty());
  // The part outside the domain has no values: the first sample is where
  // the polyline enters, 0.5 along it.
  EXPECT_NEAR(samples[0]["lx"].get<double>(), 0.5, 1e-12);
  EXPECT_NEAR(samples.back()["lx"].get<double>(), 1.5, 1e-12);
  EXPECT_NEAR(samples.back()["y"].get<double>(), 0.9, 1e-12);
}

// Covers missing options, a malformed point, an unknown name, values out of range and pairs that
// exclude each other: --resample with --all, and --csv with --json. Each case otherwise follows
// the accepted form, so the refusal comes from the one thing that is wrong.
TEST_F(TevlorXyPlot, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--from", "0,0,0", "--param", "T"},
      {"--from", "0,0,0", "--to", "1,1,1"},
      {"--from", "0,0", "--to", "1,1,1", "--param", "T"},
      {"--from", "0,0,0", "--to", "1,1,1", "--param", "NoSuchThing"},
      {"--from", "0,0,0", "--to", "1,1,1", "--param", "T", "--resample", "1"},
      {"--from", "0,0,0", "--to", "1,1,1", "--param", "T", "--resample", "5", "--all"},
      {"--from", "0,0,0", "--to", "1,1,1", "--param", "T", "--csv", "--json"},
      {"--from", "0,0,0", "--to", "1,1,1", "--param", "T", "--model-size", "-1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"xyplot", file_};
    args.insert(args.end(), c.begin(), c.end());
    const SRun run = tevlor(args);
    // The last argument is printed on failure to help tell which case it was.
    EXPECT_EQ(run.code, 2) << c[c.size() - 1] << run.err;
  }
  // A results file that does not exist gives the same code as a usage error.
  const SRun missing = tevlor({"xyplot", (folder_ / "none.fld").string(), "--from", "0,0,0", "--to", "1,1,1",
                               "--param", "T"});
  EXPECT_EQ(missing.code, 2);
}

}  // namespace
