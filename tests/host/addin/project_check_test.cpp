// The project check: substances the engineering database lacks, values
// far outside any physical range, feature names and faces that no run can
// use are refused by `tevlor info` (and every verb that opens the
// project) with the field; and the conditions act on the faces of the mesh
// whatever their order in the list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/addin/closest_names.h"
#include "host/addin/project_check.h"
#include "host/addin/project_conditions.h"
#include "host/addin/project_file.h"
#include "physics_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using hosttest::SRun;

// The tests reach the project check in two ways. Some run the built program on a changed copy of
// the pipe example and read its exit code, its error text and the files it leaves; the others call
// the parser, the value check, the name search and the numbering of conditions directly. A
// PipeCopy owns the folder a test works on, so it has to live until the results are read. The last
// test solves the pipe twice and compares a goal between the runs.
SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

// A copy of the bundled pipe whose project file `edit` changed; removed
// afterwards.
class PipeCopy {
 public:
  // The edit works on the parsed JSON, so a case can spoil one field and leave the rest valid. The
  // output stream is a temporary that closes at the end of its statement, so the file is complete
  // before the program is started. Without options fs::copy takes the folder's files but not its
  // subfolders.
  explicit PipeCopy(const std::function<void(json&)>& edit) {
    std::string pattern = (fs::temp_directory_path() / "tvpcXXXXXX").string();
    m_folder = mkdtemp(pattern.data());
    fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", m_folder);
    json project = json::parse(std::ifstream(m_folder / "project.json"));
    edit(project);
    std::ofstream(m_folder / "project.json") << project.dump(2);
  }
  ~PipeCopy() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }
  // A second owner would remove the folder while the first still used it.
  PipeCopy(const PipeCopy&) = delete;
  PipeCopy& operator=(const PipeCopy&) = delete;
  const fs::path& Folder() const { return m_folder; }

 private:
  fs::path m_folder;
};

// The pipe's wall, held at 350 K.
json HotWall() {
  // The face is given by a point instead of an id. The wall is valid as it stands, so a case can
  // add it and spoil one thing.
  return {{"name", "Hot wall"},
          {"type", "real_wall"},
          {"faces", json::array({{{"at", {0.01, 0.0, 0.05}}}})},
          {"values", {{"wall_temperature", 350}}}};
}

TEST(ProjectCheck, InfoRefusesWhatNoRunCanUse) {
  // 2^20 characters, far above the limit of 255. The case that uses it captures it by reference,
  // so it has to outlive the table.
  const std::string longName(1 << 20, 'g');
  // The message is compared as the start of the error output, so a case may leave out its tail, as
  // "water below its table" does with the reason for the range.
  const struct {
    const char* id;
    std::function<void(json&)> edit;
    std::string message;  // after "FOLDER/project.json: "
  } cases[] = {
      {"misspelt fluid", [](json& p) { p["fluid"] = "Watr"; },
       "fluid: \"Watr\" is no fluid of the engineering database; the closest: \"Water\""},
      {"fluid in other case", [](json& p) { p["fluid"] = "air"; },
       "fluid: \"air\" is no fluid of the engineering database; the closest: \"Air\""},
      {"unknown solid material",
       [](json& p) { p["solids"] = json::array({{{"body", "Tube"}, {"material", "Aluminium"}}}); },
       "solids[0].material: \"Aluminium\" is no solid material of the engineering database; the closest: \"Aluminum\""},
      {"outlet pressure 1e300", [](json& p) { p["conditions"][1]["values"]["pressure"] = 1e300; },
       "conditions[1].values.pressure: must be above 0 and at most 1e+09 Pa"},
      {"outlet pressure 1e30", [](json& p) { p["conditions"][1]["values"]["pressure"] = 1e30; },
       "conditions[1].values.pressure: must be above 0 and at most 1e+09 Pa"},
      {"initial pressure", [](json& p) { p["initial"] = {{"pressure", 1e300}}; },
       "initial.pressure: must be above 0 and at most 1e+09 Pa"},
      {"initial density of 0", [](json& p) { p["initial"] = {{"pressure", 101325}, {"density", 0}}; },
       "initial.density: must be above 0 and at most 100000 kg/m^3"},
      {"inlet velocity 1e20", [](json& p) { p["conditions"][0]["values"]["velocity"] = 1e20; },
       "conditions[0].values.velocity: must lie from -10000 to 10000 m/s"},
      {"inlet velocity 1e308", [](json& p) { p["conditions"][0]["values"]["velocity"] = 1e308; },
       "conditions[0].values.velocity: must lie from -10000 to 10000 m/s"},
      {"initial velocity", [](json& p) { p["initial"] = {{"velocity_z", -1e100}}; },
       "initial.velocity_z: must lie from -10000 to 10000 m/s"},
      {"inlet mass flow", [](json& p) {
         // The inlet is replaced as a whole because its type changes; its faces are carried over,
         // which leaves the mass flow as the value to refuse.
         p["conditions"][0] = {{"name", "In"}, {"type", "inlet_mass_flow"}, {"faces", p["conditions"][0]["faces"]},
                               {"values", {{"mass_flow", 1e9}}}};
       },
       "conditions[0].values.mass_flow: must lie from -1e+06 to 1e+06 kg/s"},
      {"inlet temperature 1e30", [](json& p) { p["conditions"][0]["values"]["temperature"] = 1e30; },
       "conditions[0].values.temperature: must lie from 273.15 to 373.15 K (the temperatures of the property "
       "tables of \"Water\")"},
      {"water below its table", [](json& p) { p["initial"] = {{"temperature", 250}}; },
       "initial.temperature: must lie from 273.15 to 373.15 K"},
      {"air above its table",
       [](json& p) {
         // The limits follow the fluid: 700 K lies above the 600 K at which the tables of Air end.
         p["fluid"] = "Air";
         p["conditions"][0]["values"]["temperature"] = 700;
       },
       "conditions[0].values.temperature: must lie from 200 to 600 K (the temperatures of the property tables of "
       "\"Air\")"},
      {"wall at 1e30 K",
       [](json& p) {
         // The pipe has two conditions of its own, so the added wall is conditions[2].
         json wall = HotWall();
         wall["values"]["wall_temperature"] = 1e30;
         p["conditions"].push_back(wall);
       },
       "conditions[2].values.wall_temperature: must be above 0 and at most 10000 K"},
      {"wall moving at 1e20 m/s",
       [](json& p) {
         // A vector is checked component by component, and the message gives the index of the bad
         // one, here the third, [2].
         json wall = HotWall();
         wall["values"]["wall_velocity"] = {0, 0, 1e20};
         p["conditions"].push_back(wall);
       },
       "conditions[2].values.wall_velocity[2]: must lie from -10000 to 10000 m/s"},
      {"goal on an empty face list", [](json& p) { p["goals"][0]["faces"] = json::array(); },
       "goals[0].faces: must name at least one face"},
      {"goal without a name", [](json& p) { p["goals"][1]["name"] = ""; }, "goals[1].name: must not be empty"},
      {"condition without a name", [](json& p) { p["conditions"][0]["name"] = ""; },
       "conditions[0].name: must not be empty"},
      {"two goals of one name", [](json& p) { p["goals"][2]["name"] = p["goals"][0]["name"]; },
       "goals[2].name: \"SG Av Static Pressure 1\" is the name of goals[0] too"},
      {"two conditions of one name", [](json& p) { p["conditions"][1]["name"] = "Inlet Velocity 1"; },
       "conditions[1].name: \"Inlet Velocity 1\" is the name of conditions[0] too"},
      {"a name of 1 MB", [&longName](json& p) { p["goals"][0]["name"] = longName; },
       "goals[0].name: must be at most 255 characters long"},
      {"a wall on the inlet's face",
       [](json& p) {
         // Of two conditions that claim a face, the later one is reported and the earlier one
         // named in the message.
         json wall = HotWall();
         wall["faces"] = p["conditions"][0]["faces"];
         p["conditions"].push_back(wall);
       },
       "conditions[2].faces[0]: \"Hot wall\" and \"Inlet Velocity 1\" (conditions[0]) both claim this face"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const PipeCopy pipe(c.edit);
    const SRun info = tevlor({"info", pipe.Folder().string()});
    EXPECT_EQ(info.code, 2) << info.out;
    const std::string expected = "tevlor: " + (pipe.Folder() / "project.json").string() + ": " + c.message;
    // Cutting the output to 400 characters keeps a failure with a very long message readable.
    EXPECT_EQ(info.err.find(expected), 0u) << info.err.substr(0, 400);
  }
}

// A run stops at the check before it meshes or writes anything.
TEST(ProjectCheck, RunRefusesAnAbsurdPressureBeforeAnyWork) {
  const PipeCopy pipe([](json& p) { p["conditions"][1]["values"]["pressure"] = 1e300; });
  const SRun run = tevlor({"run", pipe.Folder().string()});
  EXPECT_EQ(run.code, 2) << run.out;
  EXPECT_NE(run.err.find("conditions[1].values.pressure: must be above 0 and at most 1e+09 Pa"), std::string::npos)
      << run.err;
  // One of these files left behind would mean that the run had begun its work before the check.
  for (const char* left : {"pipe.cpt", "pipe.fld", "Goals.DAT", "tevlor.lock"})
    EXPECT_FALSE(fs::exists(pipe.Folder() / left)) << left;
}

// What lies inside the ranges and names passes: the ends of the ranges,
// names of 255 characters of two bytes each, a goal name that reads as a
// path (its table's file name is made safe where it is written).
TEST(ProjectCheck, ValuesAtTheEndsOfTheirRangesPass) {
  // 255 characters of two bytes make 510 bytes, so a limit counted in bytes would refuse this
  // name.
  const std::string wide = [] {
    std::string text;
    for (int i = 0; i < 255; ++i) text += "\xC3\xA9";
    return text;
  }();
  // The ends belong to their ranges: water at 273.15 and 373.15 K, pressures of 1e9 Pa, velocities
  // of -1e4 and 1e4 m/s and a solid at 1e4 K all have to pass.
  json p = {{"version", 1},
            {"model", "m.step"},
            {"fluid", "Water"},
            {"initial", {{"pressure", 1e9}, {"temperature", 373.15}, {"velocity_x", -1e4}, {"solid_temperature", 1e4}}},
            {"conditions",
             {{{"name", wide},
               {"type", "inlet_velocity"},
               {"faces", {{{"id", 1}}}},
               {"values", {{"velocity", 1e4}, {"temperature", 273.15}}}},
              {{"name", "Out"}, {"type", "static_pressure"}, {"faces", {{{"id", 2}}}}, {"values", {{"pressure", 1e9}}}}}},
            {"solids", {{{"body", "B"}, {"material", "Layered composite"}}}},
            {"goals", {{{"name", "../../escaped_goal"}, {"type", "global_maximum"}, {"values", {{"parameter", 5}}}}}}};
  qvhost::SProjectFile project;
  std::string error;
  // The text is parsed from memory; "p.json" is just the name that messages begin with. The value
  // check is a separate step and needs the parsed project.
  ASSERT_TRUE(qvhost::ParseProjectFile(p.dump(), "p.json", &project, &error)) << error;
  EXPECT_TRUE(qvhost::CheckProjectValues(project, &error)) << error;
  // One more character makes 256, which the parser refuses by itself, before any check of values.
  p["conditions"][0]["name"] = wide + "x";
  EXPECT_FALSE(qvhost::ParseProjectFile(p.dump(), "p.json", &project, &error));
  EXPECT_EQ(error, "p.json: conditions[0].name: must be at most 255 characters long");
}

TEST(ProjectCheck, ClosestNamesComeFirst) {
  const std::vector<std::string> names = {"Air", "Nitrogen", "Water", "Ethanol", "Water vapour"};
  // Leaving case aside, "Watr" is one letter away from "Water" and two from "Air". The last
  // argument caps how many names come back, and an empty list gives an empty answer.
  EXPECT_EQ(qvhost::ClosestNames("Watr", names, 2), (std::vector<std::string>{"Water", "Air"}));
  EXPECT_EQ(qvhost::ClosestNames("WATER VAPOR", names, 1), (std::vector<std::string>{"Water vapour"}));
  EXPECT_EQ(qvhost::ClosestNames("x", {}, 3), std::vector<std::string>{});
}

// Openings rank above real walls, real walls above ideal walls; the
// bundled duct lists them in that order already, so its numbers are its
// positions.
TEST(ProjectCheck, ConditionsAreNumberedByPrecedenceNotByOrder) {
  // numbers[i] is the place of kinds[i], from 0, once the list is ordered by precedence. Equal
  // kinds keep their order: in the last row the 301s at positions 2 and 3 get 1 and 2, behind 400
  // with 0 and ahead of 201 with 3, and kind 0 comes last with 4.
  const struct {
    std::vector<int32_t> kinds, numbers;
  } cases[] = {
      {{2, 201, 301}, {1, 2, 0}},
      {{301, 2, 201}, {0, 1, 2}},
      {{400, 301, 1, 201}, {0, 1, 2, 3}},
      {{201, 400, 301, 301, 0}, {3, 0, 1, 2, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(qvhost::ConditionNumbers(c.kinds), c.numbers);
}

using physicstest::LastGoalValue;

// The wall's faces of the mesh at the inlet's rim stay the inlet's, so the
// mass entering is the same whether the wall is listed before or after the
// openings (it took the rim when listed last, and a quarter of the inflow
// with it).
TEST(ProjectCheck, TheOrderOfConditionsLeavesTheInflowAlone) {
  double inflow[2] = {0.0, 0.0};
  for (int last = 0; last < 2; ++last) {
    SCOPED_TRACE(last ? "wall listed last" : "wall listed first");
    const PipeCopy pipe([last](json& p) {
      json& list = p["conditions"];
      if (last) list.push_back(HotWall());
      else list.insert(list.begin(), HotWall());
      // Both runs get the same small limit of iterations, so their last goal values can be
      // compared.
      p["calculation"]["max_iterations"] = 20;
    });
    const SRun run = tevlor({"run", pipe.Folder().string()});
    // Without a finished run there is no goal value worth reading, so the test stops here.
    ASSERT_EQ(run.code, 0) << run.err;
    inflow[last] = LastGoalValue(pipe.Folder(), "SG Mass Flow Rate Inlet");
  }
  // The fixed value keeps two equally wrong runs from passing. The second comparison is tighter, a
  // millionth of the inflow or about 1.6e-7, because the order of the list should make no
  // difference.
  EXPECT_NEAR(inflow[0], 0.1565896, 2e-6);
  EXPECT_NEAR(inflow[1], inflow[0], 1e-6 * std::fabs(inflow[0]));
}

}  // namespace
