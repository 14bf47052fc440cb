// The line plots of the picture actions through the library's exports, as
// the post-processor and `tevlor picture --line` use them: the text table
// of the samples and the LZW picture at the picture output path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "loaded_cube.h"

namespace {

using viewertest::kVx;
using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);

class PictureLine : public viewertest::LoadedCube {
 protected:
  void SetUp() override {
    LoadedCube::SetUp();
    ASSERT_EQ(set_->SetCurrentParameter(paramclients::bstr(kVx).get(), 0, 0.0, 0.0), S_OK);
    picture_ = (dir_ / "line.tif").string();
    table_ = (dir_ / "line.txt").string();
    const std::u16string picture(picture_.begin(), picture_.end()), table(table_.begin(), table_.end());
    ASSERT_NE(v_.fn<PFN_set_FILE_Name>("set_FILE_Name")(0, picture.c_str()), nullptr);
    ASSERT_NE(v_.fn<PFN_set_FILE_Name>("set_FILE_Name")(1, table.c_str()), nullptr);
    v_.set_int(100, 0);
    v_.set_int(70, 400);
    v_.set_int(71, 300);
  }
  int32_t Run(int32_t action) {
    v_.set_int(0, action);
    return v_.fn<PFN_MakeImage>("MakeImage")();
  }
  std::vector<std::vector<double>> Rows() const {
    std::ifstream file(table_);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(file, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      std::vector<double> row;
      for (double v; in >> v;) row.push_back(v);
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<uint8_t> Picture() const {
    std::ifstream file(picture_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  std::string picture_, table_;
};

TEST_F(PictureLine, LineBetweenTwoPointsSamplesTheParameterAndWritesAnLzwPicture) {
  v_.set_flt(30, 0.1);
  v_.set_flt(31, 0.2);
  v_.set_flt(32, 0.5);
  v_.set_flt(33, 0.9);
  v_.set_flt(34, 0.6);
  v_.set_flt(35, 0.5);
  v_.set_int(60, 4);
  ASSERT_EQ(Run(12), 1);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);  // n + 1 samples, all in fluid
  EXPECT_TRUE(std::signbit(rows[0][0]));  // the first distance is a negative zero
  EXPECT_NEAR(rows[4][0], std::sqrt(0.8 * 0.8 + 0.4 * 0.4), 1e-5);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    EXPECT_NEAR(row[4], -3 * row[2], 0.2);  // u = -3y
  }
  std::ifstream header(table_);
  std::string line;
  for (int i = 0; i < 8; ++i) std::getline(header, line);
  EXPECT_NE(line.find("L"), std::string::npos);
  EXPECT_NE(line.find("X-velocity"), std::string::npos) << line;
  const std::vector<uint8_t> tif = Picture();
  ASSERT_GT(tif.size(), 194u);
  EXPECT_EQ(tif[0], 'I');
  EXPECT_EQ(tif[2], 42);
  // Entry 5 of the directory is Compression = 5 (LZW).
  EXPECT_EQ(tif[10 + 12 * 4], 3);  // tag 259 low byte
  EXPECT_EQ(tif[10 + 12 * 4 + 8], 5);
}

TEST_F(PictureLine, ZoomAxisPlotWalksTenSamplesABrick) {
  v_.set_int(6, 2);  // section along z
  v_.set_int(8, 0);  // at the given position, not the centre
  v_.set_flt(0, 0.3);
  v_.set_int(12, 0);  // along x
  ASSERT_EQ(Run(3), 1);
  const auto rows = Rows();
  ASSERT_GE(rows.size(), 39u);
  ASSERT_LE(rows.size(), 41u);
  for (const auto& row : rows) {
    EXPECT_NEAR(row[2], 0.3, 1e-12);
    EXPECT_NEAR(row[1], 0.5, 1e-12);  // the middle of the zoom region in y
  }
  EXPECT_GT(Picture().size(), 194u);
}

TEST_F(PictureLine, RefusedRequestsWriteNoPicture) {
  v_.set_int(60, 0);
  EXPECT_EQ(Run(12), 0);
  EXPECT_FALSE(std::filesystem::exists(picture_));
  EXPECT_EQ(Run(2), 0);
  EXPECT_FALSE(std::filesystem::exists(picture_));
  // A results file carries the forces of its section block: the table is
  // written, and no picture.
  EXPECT_EQ(Run(5), 2);
  EXPECT_FALSE(std::filesystem::exists(picture_));
  EXPECT_EQ(viewertest::read_all(table_).rfind("Fx=", 0), 0u);
  std::filesystem::remove(table_);
  // A line outside the mesh gives a table without rows and no picture.
  for (int i = 30; i < 36; ++i) v_.set_flt(i, 5.0);
  v_.set_flt(33, 6.0);
  v_.set_int(60, 3);
  EXPECT_EQ(Run(12), 2);
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(std::filesystem::exists(picture_));
}

}  // namespace
