// The wall distribution tables (picture actions 8 and 9) through the
// library's exports on the shared cube fixture, whose cells have no wall:
// each table's heads, the zero sums, the SSM sentence, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "loaded_cube.h"

namespace {

using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);

class WallTables : public viewertest::LoadedCube {
 protected:
  void SetUp() override {
    LoadedCube::SetUp();
    table_ = (dir_ / "table.txt").string();
    const std::u16string table(table_.begin(), table_.end());
    ASSERT_NE(v_.fn<PFN_set_FILE_Name>("set_FILE_Name")(1, table.c_str()), nullptr);
  }
  int32_t Run(int32_t action) {
    v_.set_int(0, action);
    return v_.fn<PFN_MakeImage>("MakeImage")();
  }
  std::string Table() const {
    std::ifstream file(table_);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  std::string table_;
};

TEST_F(WallTables, WallLoadsOfAFieldWithoutWallsAreHeadsAndZeroSums) {
  v_.set_int(75, 0);
  ASSERT_EQ(Run(9), 2);  // a text output and no picture
  const std::string text = Table();
  EXPECT_EQ(text.rfind("Wall Loads Distribution\ncube.fld\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("N         Xs             Ys             Zs             d_Sx           d_Sy           "
                      "d_Sz           Fx             Fy             Fz             \n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  SUM =" + std::string(48, ' ') + "0              0              0              0    "),
            std::string::npos)
      << text;
  EXPECT_EQ(v_.fn<PFN_SurfaceForceDistribution>("SurfaceForceDistribution")(), 1);
}

TEST_F(WallTables, SsmTableOfAFieldWithoutWallMeshSaysSo) {
  v_.set_int(75, 1);
  ASSERT_EQ(Run(9), 2);  // a text output and no picture
  EXPECT_EQ(Table(),
            "SSM Parameters Distribution\ncube.fld\nThis Option is valid only in case of the Wall Mesh calculation\n\n");
}

TEST_F(WallTables, WallParameterTableNeedsAKnownParameter) {
  auto table = v_.fn<PFN_SurfaceParamDistribution>("SurfaceParamDistribution");
  EXPECT_EQ(table(nullptr), 0);
  EXPECT_EQ(table(u"00000000-0000-0000-0000-000000000000"), 0);
  EXPECT_FALSE(std::filesystem::exists(table_));
  const std::u16string vx(viewertest::kVx, viewertest::kVx + std::wcslen(viewertest::kVx));
  ASSERT_EQ(table(vx.c_str()), 1);
  EXPECT_EQ(Table().rfind("Wall Parameter Distribution\ncube.fld\n\nN    Xs             Ys             Zs             X-velocity", 0), 0u)
      << Table();
  // Action 8 tabulates the current parameter.
  ASSERT_EQ(set_->SetCurrentParameter(paramclients::bstr(viewertest::kVx).get(), 0, 0.0, 0.0), S_OK);
  std::filesystem::remove(table_);
  ASSERT_EQ(Run(8), 2);
  EXPECT_NE(Table().find("X-velocity"), std::string::npos);
}

}  // namespace
