// `tevlor integrate --table` on a project folder holding the shared cube
// fixture (no walls, no integrals history): each table as the library
// writes it, the newest results file chosen, and the refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

class TevlorIntegrate : public hosttest::FieldFileFolder {
 protected:
  TevlorIntegrate() : FieldFileFolder("cube.fld") {}
};

TEST_F(TevlorIntegrate, TablesAsTheLibraryWritesThem) {
  const struct {
    const char* table;
    const char* start;
  } cases[] = {
      {"ssm", "SSM Parameters Distribution\ncube.fld\nThis Option is valid only in case of the Wall Mesh calculation\n"},
      {"wall-loads", "Wall Loads Distribution\ncube.fld\n\nN         Xs"},
      {"wall=Y-velocity", "Wall Parameter Distribution\ncube.fld\n\nN    Xs             Ys             Zs             Y-velocity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const SRun run = tevlor({"integrate", folder_.string(), "--table", c.table});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
  }
  const SRun loads = tevlor({"integrate", folder_.string(), "--table", "wall-loads", "--box", "0,0.5,0,0.5,0,0.5"});
  ASSERT_EQ(loads.code, 0) << loads.err;
  EXPECT_NE(loads.out.find("  SUM ="), std::string::npos) << loads.out;
}

TEST_F(TevlorIntegrate, TheNewestResultsFileUnlessOneIsNamed) {
  fs::copy_file(folder_ / "cube.fld", folder_ / "newer.fld");
  fs::last_write_time(folder_ / "cube.fld", fs::last_write_time(folder_ / "newer.fld") - std::chrono::hours(1));
  SRun run = tevlor({"integrate", folder_.string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nnewer.fld\n"), std::string::npos) << run.out;
  run = tevlor({"integrate", folder_.string(), "--results", (folder_ / "cube.fld").string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\ncube.fld\n"), std::string::npos) << run.out;
}

TEST_F(TevlorIntegrate, RefusalsAndTablesNotWritten) {
  const fs::path empty = folder_ / "empty";
  fs::create_directory(empty);
  const struct {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no integrals history", {"integrate", folder_.string(), "--table", "integrals"}, 1},
      {"neither table nor selection", {"integrate", folder_.string()}, 2},
      {"bad face point", {"integrate", folder_.string(), "--face", "0,0"}, 2},
      {"bad origin", {"integrate", folder_.string(), "--body", "B", "--origin", "x"}, 2},
      {"no project in the folder", {"integrate", folder_.string(), "--face", "0,0,0"}, 2},
      {"unknown table", {"integrate", folder_.string(), "--table", "forces"}, 2},
      {"unknown parameter", {"integrate", folder_.string(), "--table", "wall=Warp factor"}, 2},
      {"short box", {"integrate", folder_.string(), "--table", "ssm", "--box", "0,1"}, 2},
      {"no results file", {"integrate", empty.string(), "--table", "ssm"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// The `value` of the item line that starts with `name`, or NaN.
double ItemValue(const std::string& out, const std::string& name, const char* field = " value ") {
  const size_t line = out.find("\n" + name + ": ");
  const size_t start = line == std::string::npos && out.rfind(name + ": ", 0) == 0 ? 0 : line;
  if (start == std::string::npos) return std::nan("");
  const size_t end = out.find('\n', start + 1);
  const std::string text = out.substr(start, end - start);
  const size_t at = text.find(field);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + std::strlen(field), nullptr);
}

// The last value of a goal from the run's goal tables (fifth column).
double LastGoalValue(const fs::path& folder, const std::string& goal) {
  std::ifstream in(folder / "Goals.DAT" / (goal + ".txt"));
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::istringstream fields(last);
  double v = std::nan("");
  for (int i = 0; i < 5 && fields >> v; ++i) {
  }
  return v;
}

// The bundled pipe after a run: through the inlet and the outlet passes
// the same mass, as the solver's goals say, and the inlet's average
// pressure is the goal's.
TEST(TevlorIntegrateParameters, PipeInletAndOutlet) {
  std::string pattern = (fs::temp_directory_path() / "tvipXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", folder);
  const SRun solved = tevlor({"run", folder.string()});
  ASSERT_EQ(solved.code, 0) << solved.err;
  const SRun inlet = tevlor({"integrate", folder.string(), "--face", "0,0,0.005"});
  const SRun outlet = tevlor({"integrate", folder.string(), "--face", "0,0,0.105"});
  ASSERT_EQ(inlet.code, 0) << inlet.err;
  ASSERT_EQ(outlet.code, 0) << outlet.err;
  const double in = ItemValue(inlet.out, "Mass Flow Rate");
  const double out = ItemValue(outlet.out, "Mass Flow Rate");
  const double goal = LastGoalValue(folder, "SG Mass Flow Rate Inlet");
  EXPECT_NEAR(in, goal, 3e-3 * std::fabs(goal)) << inlet.out;
  EXPECT_NEAR(out, -goal, 3e-3 * std::fabs(goal)) << outlet.out;
  EXPECT_NEAR(ItemValue(inlet.out, "Pressure"), LastGoalValue(folder, "SG Av Static Pressure 1"), 0.1);
  EXPECT_GE(ItemValue(inlet.out, "Uniformity Index"), 0.98);
  EXPECT_NE(inlet.out.find("\nsymmetry_factor 1\nanalysis_window 0.5\n"), std::string::npos) << inlet.out;
  const SRun json = tevlor({"integrate", folder.string(), "--face", "0,0,0.005", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"items\": [", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"Mass Flow Rate\", \"id\": 200"), std::string::npos) << json.out;
  const SRun unknown = tevlor({"integrate", folder.string(), "--body", "No such body"});
  EXPECT_EQ(unknown.code, 2) << unknown.out;

  // The inlet handed over by its triangles, as a face the mesh does not
  // know: its area is the model face's (pi r^2), and the flow through the
  // cells it cuts is the goal's, with the goal's sign (into the fluid).
  const SRun byTriangles = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.005"});
  ASSERT_EQ(byTriangles.code, 0) << byTriangles.err;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Surface Area"), 3.14159e-4, 0.005 * 3.14159e-4) << byTriangles.out;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Mass Flow Rate"), goal, 0.03 * std::fabs(goal)) << byTriangles.out;
  EXPECT_NEAR(ItemValue(byTriangles.out, "Pressure"), LastGoalValue(folder, "SG Av Static Pressure 1"), 5.0)
      << byTriangles.out;

  // The bundled study's 49 particles of 1e-4 kg/s each end at the outlet.
  // Through the outlet's w-faces the study's arrays give them all; given by
  // its triangles, the outlet counts the recorded paths that cross it, each
  // with its mass rate; no path runs back through the inlet.
  const std::string study = (folder / "study.json").string();
  const SRun particles = tevlor({"particles", (folder / "pipe.fld").string(), "--study", study});
  ASSERT_EQ(particles.code, 0) << particles.err;
  const SRun walls = tevlor({"integrate", folder.string(), "--face", "0,0,0.105", "--study", study});
  ASSERT_EQ(walls.code, 0) << walls.err;
  EXPECT_NEAR(ItemValue(walls.out, "Total Accumulation Mass Rate"), 4.9e-3, 1e-6) << walls.out;
  EXPECT_NEAR(ItemValue(walls.out, "Number of Particles"), 49.0, 1e-9) << walls.out;
  const SRun crossed = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.105", "--study", study});
  ASSERT_EQ(crossed.code, 0) << crossed.err;
  const double count = ItemValue(crossed.out, "Number of Particles");
  EXPECT_GE(count, 1.0) << crossed.out;
  EXPECT_LE(count, 49.0) << crossed.out;
  EXPECT_NEAR(ItemValue(crossed.out, "Particle Mass Flow Rate"), 1e-4 * count, 1e-12) << crossed.out;
  const SRun inletCrossed = tevlor({"integrate", folder.string(), "--triangles", "0,0,0.005", "--study", study});
  ASSERT_EQ(inletCrossed.code, 0) << inletCrossed.err;
  EXPECT_EQ(ItemValue(inletCrossed.out, "Number of Particles"), 0.0) << inletCrossed.out;
  const SRun noStudy = tevlor({"integrate", folder.string(), "--face", "0,0,0.105", "--study",
                               (folder / "no-such-study.json").string()});
  EXPECT_EQ(noStudy.code, 1) << noStudy.out;
  fs::remove_all(folder);
}

}  // namespace
