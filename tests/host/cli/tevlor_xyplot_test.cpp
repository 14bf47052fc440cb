// `tevlor xyplot` on the shared cube fixture (v = 3x, cells of 0.25): the samples of a line in CSV and JSON, resampling and
// thinning, a polyline through --via, and the refusals of bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;

using TevlorXyPlot = hosttest::FieldFileFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(TevlorXyPlot, ResampledCsvRowsRunAlongTheLine) {
  const SRun run = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "Y-velocity",
                           "--resample", "11", "--csv"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 12u) << run.out;
  // Each column with its unit; the value's, which differs by parameter, last.
  EXPECT_EQ(lines[0], "param,lx [m],x [m],y [m],z [m],value,break,unit");
  for (int k = 0; k < 11; ++k) {
    char name[64] = {}, unit[16] = {};
    double lx, x, y, z, value;
    int brk = -1;
    ASSERT_EQ(std::sscanf(lines[size_t(k + 1)].c_str(), "%63[^,],%lf,%lf,%lf,%lf,%lf,%d,%15s", name, &lx, &x, &y, &z,
                          &value, &brk, unit),
              8)
        << lines[size_t(k + 1)];
    EXPECT_STREQ(name, "Y-velocity");
    EXPECT_STREQ(unit, "m/s");
    EXPECT_NEAR(lx, 0.05 * k, 1e-12);
    EXPECT_NEAR(x, 0.25 + 0.05 * k, 1e-12);
    EXPECT_NEAR(value, 0.75 + 0.15 * k, 1e-9);
    EXPECT_EQ(brk, 0);
  }
}

TEST_F(TevlorXyPlot, JsonOfTwoParametersThinnedAndUnthinned) {
  const SRun thinned = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "vy",
                               "--param", "Pressure", "--json"});
  ASSERT_EQ(thinned.code, 0) << thinned.out << thinned.err;
  const auto out = nlohmann::json::parse(thinned.out);
  ASSERT_EQ(out["parameters"].size(), 2u);
  EXPECT_EQ(out["parameters"][0]["name"], "Y-velocity");
  EXPECT_EQ(out["parameters"][0]["unit"], "m/s");
  EXPECT_EQ(out["parameters"][1]["unit"], "Pa");
  EXPECT_EQ(out["length_unit"], "m");
  EXPECT_EQ(out["parameters"][0]["samples"].size(), 2u);
  EXPECT_NEAR(out["parameters"][0]["samples"][1]["value"].get<double>(), 2.25, 1e-9);
  EXPECT_EQ(out["parameters"][1]["name"], "Pressure");
  const SRun all = tevlor({"xyplot", file_, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "vy", "--all",
                           "--cell-values", "--json"});
  ASSERT_EQ(all.code, 0) << all.err;
  const auto samples = nlohmann::json::parse(all.out)["parameters"][0]["samples"];
  ASSERT_EQ(samples.size(), 16u);
  EXPECT_NEAR(samples[0]["value"].get<double>(), 1.125, 1e-9);
  EXPECT_NEAR(samples[15]["value"].get<double>(), 1.875, 1e-9);
}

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

// A polyline that meets no fluid has no samples: a failure that names the
// domain's box, in every form, not a header alone.
TEST_F(TevlorXyPlot, APolylineOutsideTheDomainFailsNamingTheDomain) {
  for (const char* form : {"--csv", "--json", "--all"}) {
    const SRun run = tevlor({"xyplot", file_, "--from", "1.5,1.5,1.5", "--via", "2,1.5,1.5", "--to", "2,2,2", "--param",
                             "T", form});
    EXPECT_EQ(run.code, 1) << form << run.err;
    EXPECT_TRUE(run.out.empty()) << form << run.out;
    EXPECT_NE(run.err.find("meets no fluid of the domain, no values (the domain spans x 0 .. 1, y 0 .. 1, z 0 .. 1 m)"),
              std::string::npos)
        << run.err;
  }
}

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
    EXPECT_EQ(run.code, 2) << c[c.size() - 1] << run.err;
  }
  const SRun missing = tevlor({"xyplot", (folder_ / "none.fld").string(), "--from", "0,0,0", "--to", "1,1,1",
                               "--param", "T"});
  EXPECT_EQ(missing.code, 2);
}

}  // namespace

namespace {

// The pipe (inner radius 0.010) after `tevlor run`, made once per process
// by the first test that needs it.
class TevlorPipeXyPlot : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (root_ != nullptr) std::filesystem::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static std::string Results() {
    static SRun solved;
    if (root_ == nullptr) {
      std::string pattern = (std::filesystem::temp_directory_path() / "tvxypipeXXXXXX").string();
      root_ = new std::filesystem::path(mkdtemp(pattern.data()));
      std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", *root_ / "pipe");
      solved = tevlor({"run", (*root_ / "pipe").string()});
    }
    EXPECT_EQ(solved.code, 0) << solved.err;
    return (*root_ / "pipe" / "pipe.fld").string();
  }
  static std::filesystem::path* root_;
};

std::filesystem::path* TevlorPipeXyPlot::root_ = nullptr;

struct SRow {
  double lx, x, y, z, value;
  int brk;
};

std::vector<SRow> CsvRows(const std::string& out) {
  std::vector<SRow> rows;
  const auto lines = Lines(out);
  for (size_t i = 1; i < lines.size(); ++i) {
    SRow r{};
    char name[64];
    if (std::sscanf(lines[i].c_str(), "%63[^,],%lf,%lf,%lf,%lf,%lf,%d", name, &r.lx, &r.x, &r.y, &r.z, &r.value,
                    &r.brk) == 7)
      rows.push_back(r);
  }
  return rows;
}

double Probed(const std::string& file, const char* point) {
  const SRun probe = tevlor({"probe", file, "--at", point, "--param", "Pressure", "--json"});
  EXPECT_EQ(probe.code, 0) << probe.err;
  return probe.code == 0 ? nlohmann::json::parse(probe.out)["points"][0]["value"].get<double>() : NAN;
}

TEST_F(TevlorPipeXyPlot, TheAxisResampledAgreesWithProbeAtItsEnds) {
  const std::string file = Results();
  const SRun run =
      tevlor({"xyplot", file, "--from", "0,0,0.01", "--to", "0,0,0.1", "--param", "Pressure", "--resample", "50", "--csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto rows = CsvRows(run.out);
  ASSERT_EQ(rows.size(), 50u);
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(rows[k].lx, 0.09 * double(k) / 49.0, 1e-12) << k;
    EXPECT_EQ(rows[k].brk, 0) << k;
  }
  const double first = Probed(file, "0,0,0.01"), last = Probed(file, "0,0,0.1");
  EXPECT_NEAR(rows.front().value, first, 1e-6 * std::fabs(first));
  EXPECT_NEAR(rows.back().value, last, 1e-6 * std::fabs(last));
}

TEST_F(TevlorPipeXyPlot, PressureStopsAtThePipeWallWithABreak) {
  const std::string file = Results();
  const SRun run = tevlor({"xyplot", file, "--from", "0,0,0.055", "--to", "0.0122,0,0.055", "--param", "Pressure",
                           "--model-size", "0.01", "--all", "--csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto rows = CsvRows(run.out);
  // The fluid ends at the inner wall (r = 0.010). Beyond it lie the pipe's
  // wall and, past r = 0.012, the outside of the model: neither is fluid,
  // so nothing follows the last sample at the wall. The wall tolerance
  // may carry that sample a hair (well under 1e-6 m) past the wall.
  constexpr double kWall = 0.0100 + 1e-6;
  ASSERT_FALSE(rows.empty());
  for (const SRow& r : rows) EXPECT_LE(r.x, kWall);
  const int last_inside = int(rows.size()) - 1;
  EXPECT_GE(rows.back().x, 0.0099);
  EXPECT_EQ(rows.back().brk, 1);
  for (int i = 0; i < last_inside; ++i) EXPECT_EQ(rows[size_t(i)].brk, 0) << rows[size_t(i)].x;
}

TEST_F(TevlorPipeXyPlot, NoFluidOutsideThePipeBody) {
  // At x = 0.0121 the line runs through the domain box beside the pipe's
  // outer face (r = 0.012): through the pipe's wall where it touches it,
  // and outside the model elsewhere. Neither is fluid.
  const std::string file = Results();
  const SRun run = tevlor({"xyplot", file, "--from", "0.0121,-0.0122,0.04", "--to", "0.0121,0.0122,0.04", "--param",
                           "Pressure", "--model-size", "0.01", "--all", "--csv"});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_NE(run.err.find("meets no fluid of the domain"), std::string::npos) << run.err;
}

TEST_F(TevlorPipeXyPlot, ProbeFindsFluidInTheBoreOnlyNotPastTheOuterFace) {
  // The wall triangles' normals alone make a point just past the pipe's
  // outer face (r = 0.012) fluid; the mesh has only the solid cv there.
  const std::string file = Results();
  struct SCase {
    const char* at;
    bool fluid;
  };
  const SCase cases[] = {{"0.005,0,0.055", true}, {"0.0099,0,0.055", true}, {"0.0121,0,0.055", false}};
  for (const SCase& c : cases) {
    const SRun run = tevlor({"probe", file, "--at", c.at, "--tolerance", "0", "--param", "Pressure", "--json"});
    ASSERT_FALSE(run.out.empty()) << c.at << run.err;
    const auto point = nlohmann::json::parse(run.out)["points"][0];
    const int what = point["what"].get<int>();
    EXPECT_EQ((what & 1) != 0, c.fluid) << c.at << " what=" << what;
    const std::string medium = point["medium"].get<std::string>();
    EXPECT_EQ(medium == "fluid" || medium == "both", c.fluid) << c.at << " " << medium;
    if (c.fluid) {
      EXPECT_EQ(run.code, 0) << c.at << run.err;
      EXPECT_TRUE(point["value"].is_number()) << c.at;
    } else {
      EXPECT_TRUE(point["value"].is_null()) << c.at << " " << point["value"];
    }
  }
}

}  // namespace
