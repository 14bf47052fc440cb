// `tevlor params` on the shared cube field (an incompressible liquid):
// the catalogue's parameters the field holds with short names and SI
// units, in text and JSON, and none that the field lacks.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;

using TevlorParams = hosttest::FieldFileFolder;

TEST_F(TevlorParams, ListsTheFieldsParametersWithShortNamesAndUnits) {
  const SRun run = tevlor({"params", file_});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const char* row : {"\nPressure [Pa] ", "\nTemperature [K] ", "\nY-velocity [m/s] "})
    EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
  EXPECT_NE(run.out.find(" Vy "), std::string::npos) << run.out;
  // A liquid field has no gas heat ratio and no Mach number.
  EXPECT_EQ(run.out.find("Specific Heat Ratio"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Mach Number"), std::string::npos) << run.out;
}

TEST_F(TevlorParams, JsonGivesEachParametersNamesUnitAndKind) {
  const SRun run = tevlor({"params", file_, "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto out = nlohmann::json::parse(run.out);
  bool pressure = false, velocityVector = false;
  for (const auto& p : out["parameters"]) {
    if (p["name"] == "Pressure" && p["kind"] == "scalar") {
      pressure = true;
      EXPECT_EQ(p["short_name"], "P");
      EXPECT_EQ(p["unit"], "Pa");
    }
    if (p["name"] == "Velocity" && p["kind"] == "vector") velocityVector = p["unit"] == "m/s";
    EXPECT_NE(p["name"], "Specific Heat Ratio");
  }
  EXPECT_TRUE(pressure) << run.out;
  EXPECT_TRUE(velocityVector) << run.out;
}

TEST_F(TevlorParams, AMissingOrUnreadableFileIsRefused) {
  EXPECT_EQ(tevlor({"params", (folder_ / "none.fld").string()}).code, 2);
  const std::string bad = (folder_ / "bad.fld").string();
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a results file", f);
  std::fclose(f);
  const SRun run = tevlor({"params", bad});
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.err.find("cannot load"), std::string::npos) << run.err;
}

}  // namespace
