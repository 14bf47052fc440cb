// The force distribution table written from the forces handed over with a
// field, to the byte, and its refusal for a field without forces.
#include "viewer/pictures/force_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/box_mesh.h"
#include "viewer/load/AdvancedField.h"

namespace {

TEST(ForceTable, HandedOverForcesToTheByte) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 2;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const std::string path = (std::filesystem::temp_directory_path() / "force_table.txt").string();
  const std::u16string kept = OutputNames[1];
  OutputNames[1] = std::u16string(path.begin(), path.end());
  FieldForces = SForceDistribution{};
  EXPECT_EQ(WriteForceDistribution(), 0);  // a field from a file carries none
  EXPECT_FALSE(std::filesystem::exists(path));
  FieldForces.present = true;
  FieldForces.force[0] = 5, FieldForces.force[1] = 7, FieldForces.force[2] = 9;
  FieldForces.moment[2] = 1;
  FieldForces.square = {0.1, 0.2, 0.3};
  FieldForces.layers = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(WriteForceDistribution(), 1);
  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(text.size(), 427u);
  EXPECT_EQ(text.rfind("Fx=5             Fy=7             Fz=9           \n", 0), 0u);
  EXPECT_NE(text.find("\n2    1              0.3            4              5              6              \n"),
            std::string::npos);
  FieldForces = SForceDistribution{};
  OutputNames[1] = kept;
  std::filesystem::remove(path);
}

}  // namespace
