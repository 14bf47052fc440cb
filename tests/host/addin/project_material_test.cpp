// Anisotropic solids of project.json: validation, the round trip, and the
// material condition behind slot 402 read by the solver's direction data.
#include "host/addin/project_material.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/mesh/3d_mesh.h"
#include "common/properties/3d_eigenvectors.h"
#include "common/runtime/mem_owners.h"
#include "host/addin/qv_project.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

// Both tests parse this project. Channel declares no directions, while Block gives a single vector
// of length 2, so a reader that normalised it would return 1 in place of 2.
const char* const kChannel = R"({"version": 1, "model": "channel.step", "heat_conduction_in_solids": true,
  "solids": [{"body": "Channel", "material": "Insulator"},
             {"body": "Block", "material": "Layered composite",
              "directions": {"vectors": [[0, 0, 2]], "weights": [1, 1, 0]}}]})";

TEST(ProjectMaterial, DirectionsAreCheckedAndReadBack) {
  SProjectFile p;
  std::string error;
  ASSERT_TRUE(ParseProjectFile(kChannel, "p.json", &p, &error)) << error;
  // The vectors are stored flat, three numbers each, so the one vector of Block gives a size of 3.
  ASSERT_EQ(p.solids[1].directions.size(), 3u);
  EXPECT_EQ(p.solids[1].weights[2], 0.0);
  SProjectFile back;
  // The written text goes back through the same parser, so the comparison covers the writer and
  // the reader together.
  ASSERT_TRUE(ParseProjectFile(WriteProjectFile(p), "p.json", &back, &error)) << error;
  EXPECT_TRUE(back == p);
  // Each row breaks one rule. The message is searched for anywhere in the error, so a row may hold
  // just a part of it, without the file name.
  const struct { const char* id; const char* directions; const char* message; } bad[] = {
      {"no vectors", R"({"vectors": []})", "solids[0].directions.vectors: needs 1 to 3 directions"},
      {"four vectors", R"({"vectors": [[1,0,0],[0,1,0],[0,0,1],[1,1,1]]})", "needs 1 to 3 directions"},
      {"zero vector", R"({"vectors": [[0,0,0]]})", "solids[0].directions.vectors[0]: must not be zero"},
      {"two numbers", R"({"vectors": [[1,0]]})", "solids[0].directions.vectors[0]: must be a list of 3 numbers"},
      {"two weights", R"({"vectors": [[1,0,0]], "weights": [1, 1]})", "solids[0].directions.weights: must be a list of 3 numbers"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.id);
    // The row supplies a complete directions object; the tail then closes the solid, the list and
    // the file.
    const std::string text = std::string(R"({"version": 1, "model": "m", "solids": [{"body": "b", "material": "m", "directions": )") +
                             c.directions + "}]}";
    SProjectFile q;
    EXPECT_FALSE(ParseProjectFile(text, "p.json", &q, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ProjectMaterial, SolverReadsTheDirectionsOfTheSolidGeometry) {
  char pattern[] = "/tmp/qvhost_material_XXXXXX";
  // mkdtemp overwrites the X characters in place, which is why pattern is a writable array and not
  // a pointer to a literal.
  const fs::path folder = mkdtemp(pattern);
  fs::copy_file(test::ExamplesDir() + "/channel/channel.step", folder / "channel.step");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(folder / "project.json") << kChannel;
  std::string error;
  auto project = qv::ComPtr<CQVProject>::attach(CQVProject::Open(folder.string(), nullptr, &error));
  ASSERT_TRUE(project) << error;
  mesh_reset();
  // Index 0 stands for the fluid, and 1 and 2 follow the order of the solids list, so Block is
  // geometry 2.
  ASSERT_EQ(alloc_geometries(3, mem__3d_sw_mgeo__Geometries_pGeom), 1);
  Geometries.pGeom[0].type = 0;
  EXPECT_EQ(get_direction_data(project.get(), 0), nullptr);  // the fluid
  EXPECT_EQ(get_direction_data(project.get(), 1), nullptr);  // Channel: isotropic
  SDirectionData* block = get_direction_data(project.get(), 2);
  ASSERT_NE(block, nullptr);
  double out[9] = {};
  const double p[3] = {0, 0, 0};
  // One direction declared: it alone is reported, as the project gives it.
  ASSERT_EQ(evaluate_directions(block, p, out), 1);
  // out[2] is the z component of the first direction, still 2 as in [0, 0, 2].
  EXPECT_EQ(out[2], 2.0);
  // This comes after the last use of block, and the project is released before its folder is
  // deleted.
  free_direction_data();
  mesh_reset();
  project.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qvhost
