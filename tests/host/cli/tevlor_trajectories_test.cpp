// `tevlor trajectories` on the shared cube fixture (a rigid rotation
// u = -3y, v = 3x about the z axis): the printed trajectories and the
// flow-path file they match, block numbering over requests of ten, the
// same file from one worker and from eight, and the refusals; then the
// calculated pipe seeded from its inlet face.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/flowpar/fpar_catalogue.h"
#include "field_file_folder.h"
#include "platform/win/wtext.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
using nlohmann::json;
namespace fs = std::filesystem;

using TevlorTrajectories = hosttest::FieldFileFolder;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// A flow-path file cut into its sections: the field names and, per block,
// its number and the rows of numbers of its point lines.
struct SPathFile {
  std::vector<std::string> fields;
  std::vector<int> blocks;
  std::vector<std::vector<std::vector<double>>> rows;
  bool crlf = true;
};

SPathFile ParsePathFile(const std::string& text) {
  SPathFile f;
  std::istringstream in(text);
  enum { kHeader, kFields, kBlock } where = kHeader;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.back() != '\r') {
      f.crlf = false;
    } else {
      line.pop_back();
    }
    if (line == "[FIELDS]") {
      where = kFields;
    } else if (line.rfind("[FP", 0) == 0) {
      f.blocks.push_back(std::stoi(line.substr(3)));
      f.rows.emplace_back();
      where = kBlock;
    } else if (line.empty()) {
      continue;
    } else if (where == kFields) {
      f.fields.push_back(line);
    } else if (where == kBlock) {
      std::istringstream values(line);
      std::vector<double> row;
      for (double v; values >> v;) row.push_back(v);
      f.rows.back().push_back(row);
    }
  }
  return f;
}

std::string WithoutCreated(const std::string& text) {
  return std::regex_replace(text, std::regex("Created [^\r\n]*"), "Created");
}

TEST_F(TevlorTrajectories, PrintsTheTrajectoriesAndWritesTheirFile) {
  const std::string paths = (folder_ / "paths.txt").string();
  const SRun run = tevlor({"trajectories", file_, "--from", "0.5,0.25,0.5", "--from", "0.375,0.375,0.125", "--param",
                           "Pressure", "-o", paths, "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const json out = json::parse(run.out);
  EXPECT_EQ(out["file"], paths);
  ASSERT_EQ(out["trajectories"].size(), 2u);
  int total = 0;
  for (const json& t : out["trajectories"]) {
    for (const char* key : {"start", "points", "stop", "time", "length", "end", "wall_hits", "steps"})
      EXPECT_TRUE(t.contains(key)) << key;
    EXPECT_GT(t["points"].get<int>(), 1);
    EXPECT_GT(t["time"].get<double>(), 0.0);
    EXPECT_GT(t["length"].get<double>(), 0.0);
    total += t["points"].get<int>();
  }
  EXPECT_EQ(out["trajectories"][0]["start"], json({0.5, 0.25, 0.5}));
  const SPathFile f = ParsePathFile(ReadFile(paths));
  EXPECT_TRUE(f.crlf);
  EXPECT_EQ(f.fields, (std::vector<std::string>{"X (m)", "Y (m)", "Z (m)", "Length (m)", "Time (s)", "Pressure"}));
  EXPECT_EQ(f.blocks, (std::vector<int>{0, 1}));
  int lines = 0;
  for (size_t b = 0; b < f.rows.size(); ++b) {
    for (const auto& row : f.rows[b]) EXPECT_EQ(row.size(), 6u);
    lines += int(f.rows[b].size());
    ASSERT_FALSE(f.rows[b].empty());
    // The last line is the printed end point, the rotation keeps z.
    const json& end = out["trajectories"][b]["end"];
    EXPECT_NEAR(f.rows[b].back()[0], end[0].get<double>(), 1e-6);
    EXPECT_NEAR(f.rows[b].back()[1], end[1].get<double>(), 1e-6);
    EXPECT_NEAR(f.rows[b].back()[2], out["trajectories"][b]["start"][2].get<double>(), 1e-6);
  }
  EXPECT_EQ(lines, total);
  // The text form: one line per trajectory.
  const SRun text = tevlor({"trajectories", file_, "--from", "0.5,0.25,0.5", "--from", "0.375,0.375,0.125"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("0: "), std::string::npos);
  EXPECT_NE(text.out.find("\n1: "), std::string::npos);
  EXPECT_NE(text.out.find(" points, stop "), std::string::npos) << text.out;
}

// Twelve starts go in two requests; the second appends and numbers on. A
// later run that appends starts a fresh library instance, whose numbering
// starts again.
TEST_F(TevlorTrajectories, RequestsOfTenNumberTheirBlocksOn) {
  std::vector<std::string> args = {"trajectories", file_};
  for (int i = 0; i < 12; ++i) {
    args.push_back("--from");
    args.push_back("0.55," + std::to_string(0.05 + 0.025 * i) + ",0.5");
  }
  const std::string paths = (folder_ / "many.txt").string();
  args.insert(args.end(), {"-o", paths});
  const SRun run = tevlor(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<int> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(i);
  EXPECT_EQ(ParsePathFile(ReadFile(paths)).blocks, expected);
  const SRun more = tevlor({"trajectories", file_, "--from", "0.5,0.25,0.5", "-o", paths, "--append"});
  ASSERT_EQ(more.code, 0) << more.err;
  expected.push_back(0);
  const std::string text = ReadFile(paths);
  EXPECT_EQ(ParsePathFile(text).blocks, expected);
  EXPECT_EQ(text.find("[GENERAL]", 1), std::string::npos);
}

TEST_F(TevlorTrajectories, OneWorkerAndEightWriteTheSameFile) {
  std::vector<std::string> files;
  for (const char* threads : {"1", "8"}) {
    const std::string paths = (folder_ / (std::string("t") + threads + ".txt")).string();
    std::vector<std::string> args = {"trajectories", file_, "--both", "--param", "Temperature", "--threads", threads,
                                     "-o", paths};
    for (int i = 0; i < 7; ++i) {
      args.push_back("--from");
      args.push_back(std::to_string(0.2 + 0.1 * i) + ",0.3," + std::to_string(0.1 + 0.1 * i));
    }
    const SRun run = tevlor(args);
    ASSERT_EQ(run.code, 0) << run.err;
    files.push_back(WithoutCreated(ReadFile(paths)));
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(ParsePathFile(files[0]).blocks.size(), 7u);
}

TEST_F(TevlorTrajectories, RefusedRequests) {
  const std::string out = (folder_ / "x.txt").string();
  const std::string missingFolder = (folder_ / "none" / "x.txt").string();
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no start", {}, 2},
      {"points and a face", {"--from", "0.5,0.5,0.5", "--from-face", "0,0,0", "--count", "3"}, 2},
      {"a face without a count", {"--from-face", "0,0,0"}, 2},
      {"a count without a face", {"--from", "0.5,0.5,0.5", "--count", "3"}, 2},
      {"a bad point", {"--from", "0.5,0.5"}, 2},
      {"unknown parameter", {"--from", "0.5,0.5,0.5", "--param", "Nothing"}, 2},
      {"both directions twice", {"--from", "0.5,0.5,0.5", "--backward", "--both"}, 2},
      {"append without a file", {"--from", "0.5,0.5,0.5", "--append"}, 2},
      {"gravity without particles", {"--from", "0.5,0.5,0.5", "--gravity", "0,0,-9.81"}, 2},
      {"a particle without density", {"--from", "0.5,0.5,0.5", "--particle", "1e-3"}, 2},
      {"no threads", {"--from", "0.5,0.5,0.5", "--threads", "0"}, 2},
      {"a face without a project", {"--from-face", "0,0,0", "--count", "3"}, 2},
      {"a file in a missing folder", {"--from", "0.5,0.25,0.5", "-o", missingFolder}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"trajectories", file_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun run = tevlor(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(missingFolder));
  }
  EXPECT_EQ(tevlor({"trajectories", (folder_ / "missing.fld").string(), "--from", "0,0,0"}).code, 2);
}

TEST_F(TevlorTrajectories, ParticlesFallUnderGravity) {
  const SRun run = tevlor({"trajectories", file_, "--from", "0.5,0.5,0.875", "--particle", "1e-3,1000", "--gravity",
                           "0,0,-9.81", "--no-thin", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const json t = json::parse(run.out)["trajectories"][0];
  EXPECT_GT(t["points"].get<int>(), 1);
  EXPECT_LT(t["end"][2].get<double>(), 0.875);
}

// The pipe after `tevlor run`, seeded from its inlet face: made once per
// process, by the first test that needs it (a run takes seconds).
class TevlorPipeTrajectories : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (root_ != nullptr) fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static void Solve() {
    static SRun solved;
    if (root_ == nullptr) {
      std::string pattern = (fs::temp_directory_path() / "tvtrajXXXXXX").string();
      root_ = new fs::path(mkdtemp(pattern.data()));
      fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", *root_ / "pipe");
      solved = tevlor({"run", (*root_ / "pipe").string()});
    }
    ASSERT_EQ(solved.code, 0) << solved.err;
  }
  static std::string Results() { return (*root_ / "pipe" / "pipe.fld").string(); }
  static std::string In(const char* name) { return (*root_ / name).string(); }
  static fs::path* root_;
};

fs::path* TevlorPipeTrajectories::root_ = nullptr;

TEST_F(TevlorPipeTrajectories, TwentyPathsFromTheInletReachTheOutlet) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run = tevlor({"trajectories", Results(), "--from-face", "0,0,0.005", "--count", "20", "--param",
                           "Pressure", "-o", In("paths.txt"), "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const json out = json::parse(run.out);
  // Every seed starts, the one near the face's rim too, where the cut
  // cell's plane holds part of the face in the solid.
  EXPECT_EQ(run.err.find("dropped"), std::string::npos) << run.err;
  const size_t traced = out["trajectories"].size();
  EXPECT_EQ(traced, 20u) << run.err;
  int total = 0;
  for (const json& t : out["trajectories"]) {
    SCOPED_TRACE(t.dump());
    EXPECT_GE(t["end"][2].get<double>(), 0.1035);
    EXPECT_GE(t["length"].get<double>(), 0.095);
    EXPECT_LE(t["length"].get<double>(), 0.13);
    total += t["points"].get<int>();
  }
  const SPathFile f = ParsePathFile(ReadFile(In("paths.txt")));
  EXPECT_EQ(f.fields, (std::vector<std::string>{"X (m)", "Y (m)", "Z (m)", "Length (m)", "Time (s)", "Pressure"}));
  std::vector<int> expected;
  for (int i = 0; i < int(traced); ++i) expected.push_back(i);
  EXPECT_EQ(f.blocks, expected);
  int lines = 0;
  for (const auto& block : f.rows)
    for (const auto& row : block) {
      EXPECT_EQ(row.size(), 6u);
      ++lines;
    }
  EXPECT_EQ(lines, total);
}

// Every path ends at the outlet opening with stop code 1: the outlet is a
// model face inside the computational domain box, so the step that leaves
// the fluid through it ends the path on it.
TEST_F(TevlorPipeTrajectories, TwentyPathsEndAtTheOutletOpening) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run = tevlor({"trajectories", Results(), "--from-face", "0,0,0.005", "--count", "20", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const json& t : json::parse(run.out)["trajectories"]) EXPECT_EQ(t["stop"], 1) << t.dump();
}

// On the axis the path stays on it, and its time is the integral of
// 1 / Vz along it, from the probe at 1 mm spacing.
TEST_F(TevlorPipeTrajectories, AnAxisPathTakesTheTimeOfTheAxialVelocity) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run =
      tevlor({"trajectories", Results(), "--from", "0,0,0.006", "--no-thin", "-o", In("axis.txt"), "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const SPathFile f = ParsePathFile(ReadFile(In("axis.txt")));
  ASSERT_EQ(f.rows.size(), 1u);
  ASSERT_FALSE(f.rows[0].empty());
  for (const auto& row : f.rows[0]) EXPECT_LE(std::hypot(row[0], row[1]), 3e-4) << row[2];
  // The time at which the path first reaches its farthest point: a path
  // that then creeps along the outlet adds time but no way (every point is
  // kept, so the first arrival is in the file).
  double zEnd = 0, arrival = 0;
  for (const auto& row : f.rows[0])
    if (row[2] > zEnd) {
      zEnd = row[2];
      arrival = row[4];
    }
  EXPECT_GE(zEnd, 0.1035);
  std::vector<std::string> probe = {"probe", Results(), "--param", "Z-velocity", "--json"};
  std::vector<double> z;
  for (double at = 0.006; at <= zEnd + 1e-12; at += 0.001) z.push_back(at);
  if (z.back() < zEnd) z.push_back(zEnd);
  for (double at : z) {
    probe.push_back("--at");
    probe.push_back("0,0," + std::to_string(at));
  }
  const SRun values = tevlor(probe);
  ASSERT_EQ(values.code, 0) << values.err;
  const json points = json::parse(values.out)["points"];
  ASSERT_EQ(points.size(), z.size());
  double time = 0;
  for (size_t i = 1; i < z.size(); ++i) {
    const double a = points[i - 1]["value"].get<double>(), b = points[i]["value"].get<double>();
    time += 0.5 * (1 / a + 1 / b) * (z[i] - z[i - 1]);
  }
  EXPECT_NEAR(arrival, time, 0.02 * time);
}

TEST_F(TevlorPipeTrajectories, OneWorkerAndEightWriteTheSameFile) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  std::vector<std::string> files;
  for (const char* threads : {"1", "8"}) {
    const std::string paths = In((std::string("w") + threads + ".txt").c_str());
    const SRun run = tevlor({"trajectories", Results(), "--from-face", "0,0,0.005", "--count", "20", "--param",
                             "Pressure", "--threads", threads, "-o", paths});
    ASSERT_EQ(run.code, 0) << run.err;
    files.push_back(WithoutCreated(ReadFile(paths)));
  }
  EXPECT_EQ(files[0], files[1]);
}

// Every streamline seeded on the inlet leaves through the outlet: the
// outlet face lies in the plane of the domain box's end, and a step cut at
// that side of the box has left through the opening, not met a wall to
// creep along until it stalls.
TEST_F(TevlorPipeTrajectories, InletStreamlinesLeaveThroughTheOutlet) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run = tevlor({"trajectories", Results(), "--from-face", "0,0,0.005", "--count", "395", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const json paths = json::parse(run.out)["trajectories"];
  EXPECT_GT(paths.size(), 380u);
  for (const json& t : paths) {
    SCOPED_TRACE(t.dump());
    EXPECT_EQ(t["stop"], 1);
    // Within the last layer of cells (2.75 mm) before the outlet at 105 mm.
    EXPECT_GE(t["end"][2].get<double>(), 0.103);
  }
}

// Heavy particles under gravity that bounce off the wall go on from the
// fluid side of the wall point (no step from the wall point itself, where
// there are no flow values) and end at the outlet or the wall.
TEST_F(TevlorPipeTrajectories, ReflectedParticlesGoOnAfterTheWall) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const SRun run = tevlor({"trajectories", Results(), "--from-face", "0,0,0.005", "--count", "10", "--particle",
                           "1e-3,2000", "--gravity", "0,-9.81,0", "--reflect", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const json paths = json::parse(run.out)["trajectories"];
  ASSERT_EQ(paths.size(), 10u);
  int bounced = 0;
  for (const json& t : paths) {
    SCOPED_TRACE(t.dump());
    const int stop = t["stop"].get<int>();
    EXPECT_TRUE(stop == 1 || stop == 5 || stop == 6) << stop;
    if (stop == 1) {
      EXPECT_GE(t["end"][2].get<double>(), 0.1);
    }
    bounced += t["wall_hits"].get<int>() > 0;
  }
  EXPECT_GE(bounced, 5);
}

// The catalogue's names, once each.
std::vector<std::string> CatalogueNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row) {
      const std::string name = qv::to_utf8(row->name);
      if (seen.insert(name).second) names.push_back(name);
    }
  return names;
}

// A trajectory records at its start what a probe of that point reads, for
// every name of the catalogue; a name the probe has no value for there is
// refused (exit 2, with the reason), never recorded as 0. The start is
// exact in floats, as the path stores its points.
TEST_F(TevlorPipeTrajectories, EveryParameterRecordsWhatTheProbeReads) {
  ASSERT_NO_FATAL_FAILURE(Solve());
  const std::string at = "0.001953125,0.00390625,0.03125";
  const std::vector<std::string> names = CatalogueNames();
  std::vector<std::string> probe = {"probe", Results(), "--at", at, "--json"};
  for (const std::string& name : names) probe.insert(probe.end(), {"--param", name});
  const SRun probed = tevlor(probe);
  const json values = json::parse(probed.out)["points"][0]["values"];
  std::vector<std::string> valued;
  std::vector<std::string> traj = {"trajectories", Results(), "--from", at, "-o", In("all.txt")};
  for (const std::string& name : names) {
    if (values[name].is_null()) {
      SCOPED_TRACE(name);
      const SRun refused = tevlor({"trajectories", Results(), "--from", at, "--param", name});
      EXPECT_EQ(refused.code, 2) << refused.out;
      EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
      continue;
    }
    valued.push_back(name);
    traj.insert(traj.end(), {"--param", name});
  }
  ASSERT_GT(valued.size(), 20u);
  const SRun run = tevlor(traj);
  ASSERT_EQ(run.code, 0) << run.err;
  const SPathFile f = ParsePathFile(ReadFile(In("all.txt")));
  ASSERT_EQ(f.rows.size(), 1u);
  ASSERT_FALSE(f.rows[0].empty());
  const std::vector<double>& first = f.rows[0][0];
  ASSERT_EQ(first.size(), 5 + valued.size());
  for (size_t j = 0; j < valued.size(); ++j) {
    SCOPED_TRACE(valued[j]);
    const double expected = values[valued[j]].get<double>();
    // The file prints six significant digits.
    EXPECT_NEAR(first[5 + j], expected, 1e-5 * std::fabs(expected) + 1e-12);
  }
}

}  // namespace
