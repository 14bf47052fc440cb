// `tevlor probe` on the shared cube fixture (v = 3x, T = 300 + 10x + 20y
// + 30z): what lies at points and the values there in text and JSON,
// several points and parameters, the medium forced, wall loads and a
// particle step, and the refusals of bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

using TevlorProbe = hosttest::FieldFileFolder;

TEST_F(TevlorProbe, PrintsWhatLiesThereAndTheValuesAsJson) {
  const SRun run = tevlor({"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Y-velocity", "--param", "Pressure",
                           "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  ASSERT_EQ(out["points"].size(), 1u);
  const auto& point = out["points"][0];
  EXPECT_EQ(point["at"], nlohmann::json({0.5, 0.5, 0.5}));
  EXPECT_EQ(point["what"], 1);
  EXPECT_EQ(point["medium"], "fluid");
  EXPECT_NEAR(point["values"]["Y-velocity"].get<double>(), 1.5, 1e-12);
  EXPECT_NEAR(point["values"]["Pressure"].get<double>(), 101325.0, 1e-9);
  EXPECT_EQ(point["ref_faces"], nlohmann::json::array());
  EXPECT_EQ(point["lies_in"], nlohmann::json({"fluid"}));
  // a unit beside every value
  EXPECT_EQ(point["at_unit"], "m");
  EXPECT_EQ(point["units"], nlohmann::json({{"Y-velocity", "m/s"}, {"Pressure", "Pa"}}));
  EXPECT_EQ(point["unit"], "m/s");
  EXPECT_EQ(out["unit"], "m/s");
  // the library's report of the load only with --verbose
  EXPECT_EQ(run.err.find("Data loaded"), std::string::npos) << run.err;
  const int calls = out["progress_calls"].get<int>();
  EXPECT_GT(calls, 0);
  EXPECT_LE(calls, 52 * 1);
  // The library's derived data went beside the file.
  EXPECT_TRUE(fs::exists(folder_ / "$results_tmp"));
}

// The text form: a header naming each column with its unit, then a row a
// point whose first four fields are x y z value. What lies there, the
// model faces and the library's report of the load come with --verbose.
TEST_F(TevlorProbe, PrintsAHeaderThenOneLinePerPointAndNoneOutside) {
  const std::vector<std::string> args = {"probe", file_, "--at", "0.3,0.4,0.6", "--at", "2,2,2", "--param", "vy"};
  const SRun run = tevlor(args);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.out.rfind("# x [m], y [m], z [m], Y-velocity [m/s], medium\n", 0), 0u) << run.out;
  const size_t row = run.out.find('\n') + 1;
  double x, y, z, value;
  ASSERT_EQ(std::sscanf(run.out.c_str() + row, "%lf %lf %lf %lf", &x, &y, &z, &value), 4) << run.out;
  EXPECT_NEAR(value, 0.9, 1e-12);
  EXPECT_NE(run.out.find(" fluid\n2 2 2 none none\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("what="), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ref_faces"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("Data loaded"), std::string::npos) << run.err;

  std::vector<std::string> verbose = args;
  verbose.push_back("--verbose");
  const SRun told = tevlor(verbose);
  EXPECT_EQ(told.code, 1) << told.err;
  EXPECT_EQ(told.out.rfind("# x [m], y [m], z [m], Y-velocity [m/s], medium, what (bits: ", 0), 0u) << told.out;
  EXPECT_NE(told.out.find(" fluid what=1 ref_faces=\n"), std::string::npos) << told.out;
  EXPECT_NE(told.out.find("2 2 2 none none what=0 ref_faces=\n"), std::string::npos) << told.out;
  EXPECT_NE(told.err.find("Data loaded"), std::string::npos) << told.err;
}

TEST_F(TevlorProbe, AForcedMediumWithoutTheParameterHasNoValue) {
  const SRun run = tevlor({"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Vy", "--medium", "solid", "--json"});
  EXPECT_EQ(run.code, 1) << run.err;
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_TRUE(out["points"][0]["values"]["Vy"].is_null());
  EXPECT_EQ(out["points"][0]["medium"], "solid");
}

// The cube's incompressible field has no gas heat ratio: asked first, it
// has no value and the parameters after it keep their own, in text and
// JSON alike.
TEST_F(TevlorProbe, AParameterTheFieldLacksHasNoValueAndShiftsNoOther) {
  const SRun text = tevlor({"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Specific Heat Ratio", "--param",
                            "Y-velocity", "--param", "Pressure"});
  EXPECT_EQ(text.code, 1) << text.err;
  EXPECT_EQ(text.out, "# x [m], y [m], z [m], Specific Heat Ratio [-], Y-velocity [m/s], Pressure [Pa], medium\n"
                      "0.5 0.5 0.5 none 1.5 101325 fluid\n");
  const SRun run = tevlor({"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Specific Heat Ratio", "--param",
                           "Y-velocity", "--json"});
  EXPECT_EQ(run.code, 1) << run.err;
  const auto out = nlohmann::json::parse(run.out);
  const auto& point = out["points"][0];
  EXPECT_TRUE(point["values"]["Specific Heat Ratio"].is_null());
  EXPECT_TRUE(point["value"].is_null());
  EXPECT_NEAR(point["values"]["Y-velocity"].get<double>(), 1.5, 1e-12);
}

TEST_F(TevlorProbe, WallLoadsAndAParticleStep) {
  const SRun run = tevlor({"probe", file_, "--at", "0.3,0.3,0.3", "--wall", "--step-to", "0.6,0.3,0.3", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto point = nlohmann::json::parse(run.out)["points"][0];
  EXPECT_TRUE(point["wall"].is_null());  // no wall in the cube
  EXPECT_TRUE(point["solid_temperature"].is_null());
  const auto& step = point["step"];
  EXPECT_EQ(step["code"], 1);
  EXPECT_EQ(step["end"][0].get<double>(), 0.5);
  EXPECT_NEAR(step["velocity"][1].get<double>(), 1.5, 1e-9);
  EXPECT_EQ(step["outside"].get<double>(), 0.0);
  const SRun outside = tevlor({"probe", file_, "--at", "2,2,2", "--step-to", "2.1,2,2", "--json"});
  const auto out = nlohmann::json::parse(outside.out)["points"][0]["step"];
  EXPECT_EQ(out["code"], -1);
  EXPECT_EQ(out["pressure"].get<double>(), 100000.0);
  EXPECT_EQ(out["temperature"].get<double>(), 300.0);
  EXPECT_EQ(out["cell"], -1);
  EXPECT_EQ(out["outcome"], "outside");
  EXPECT_EQ(out["pressure_unit"], "Pa");
  EXPECT_EQ(point["wall_loads"]["heat_transfer_coefficient"],
            nlohmann::json({{"value", nullptr}, {"unit", "W/(m^2*K)"}}));
  // the text form names each value with its unit
  const SRun text = tevlor({"probe", file_, "--at", "0.3,0.3,0.3", "--wall", "--step-to", "0.6,0.3,0.3"});
  ASSERT_EQ(text.code, 0) << text.out << text.err;
  for (const char* part : {"\n  wall loads: total pressure none, fluid temperature none, ",
                           "; solid temperature none\n", "\n  step: left the cell, end 0.5 0.3 0.3 m, velocity ",
                           " m/s, pressure ", " Pa, temperature ", " K, outside 0\n"})
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
}

TEST_F(TevlorProbe, NoWallDistanceWithoutWalls) {
  const SRun run = tevlor({"probe", file_, "--at", "0.3,0.3,0.3", "--distance", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(nlohmann::json::parse(run.out)["points"][0]["wall_distance"].is_null()) << run.out;
  const SRun text = tevlor({"probe", file_, "--at", "0.3,0.3,0.3", "--distance"});
  EXPECT_NE(text.out.find("\n  wall distance none\n"), std::string::npos) << text.out;
}

// The bundled pipe (inner radius 10 mm), calculated: beside its wall the
// distance is the gap to the wall and the nearest point lies on it; inside
// the pipe's body the distance is negative; on the axis the cell meets no
// wall.
TEST(TevlorProbePipe, DistanceToTheWallsOfTheCell) {
  std::string pattern = (fs::temp_directory_path() / "tvprXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder);
  ASSERT_EQ(tevlor({"run", folder.string()}).code, 0);
  const std::string file = (folder / "pipe.fld").string();
  const SRun run = tevlor({"probe", file, "--at", "0.0095,0,0.05", "--at", "0,0,0.05", "--distance", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto points = nlohmann::json::parse(run.out)["points"];
  const auto& inside = points[0]["wall_distance"];
  ASSERT_FALSE(inside.is_null()) << run.out;
  EXPECT_NEAR(inside["distance"].get<double>(), 0.0005, 5e-5) << run.out;
  const auto& q = inside["nearest"];
  EXPECT_NEAR(std::hypot(q[0].get<double>(), q[1].get<double>()), 0.01, 5e-5) << run.out;
  EXPECT_TRUE(points[1]["wall_distance"].is_null()) << run.out;
  // The pipe's body is no medium of the run (exit 1), but its distance is had.
  const SRun body = tevlor({"probe", file, "--at", "0,0.0105,0.05", "--distance", "--json"});
  EXPECT_EQ(body.code, 1) << body.out << body.err;
  const auto behind = nlohmann::json::parse(body.out)["points"][0]["wall_distance"];
  ASSERT_FALSE(behind.is_null()) << body.out;
  EXPECT_NEAR(behind["distance"].get<double>(), -0.0005, 5e-5) << body.out;
  fs::remove_all(folder);
}

TEST_F(TevlorProbe, RefusesBadArguments) {
  const struct {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no point", {"probe", file_, "--param", "Vy"}, 2},
      {"bad medium", {"probe", file_, "--at", "0.5,0.5,0.5", "--medium", "gas"}, 2},
      {"bad tolerance", {"probe", file_, "--at", "0.5,0.5,0.5", "--tolerance", "-1"}, 2},
      {"bad step", {"probe", file_, "--at", "0.5,0.5,0.5", "--step-to", "1,2"}, 2},
      {"bad point", {"probe", file_, "--at", "0.5,x,0.5", "--param", "Vy"}, 2},
      {"two coordinates", {"probe", file_, "--at", "0.5,0.5", "--param", "Vy"}, 2},
      {"unknown parameter", {"probe", file_, "--at", "0.5,0.5,0.5", "--param", "Warp factor"}, 2},
      {"no file", {"probe", file_ + ".missing", "--at", "0.5,0.5,0.5", "--param", "Vy"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
