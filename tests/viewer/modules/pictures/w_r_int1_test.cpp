// The integrals table to the byte, its refusals, and the integrals picture
// on the canvas for the data the table refuses to trust.
#include "viewer/pictures/w_r_int1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/picture_settings.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// At most 255 characters are copied into a zeroed slot, so the last byte stays 0 and even a longer
// name ends properly.
std::array<char, 256> Name(const char* text) {
  std::array<char, 256> slot{};
  std::strncpy(slot.data(), text, slot.size() - 1);
  return slot;
}

class Integrals : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's table.
    path_ = (std::filesystem::temp_directory_path() / ("integrals_" + std::to_string(getpid()) + ".txt")).string();
    kept_ = OutputNames[1];
    OutputNames[1] = std::u16string(path_.begin(), path_.end());
    kept14_ = v_int_arr[14];
    v_int_arr[14] = 1;
    // Three records of two integrals with values, and three names.
    SIntegralsData& d = FieldIntegrals;
    d = SIntegralsData{};
    d.records = 3;
    d.iterations = {10, 20, 30};
    d.integrals = 2;
    // Row i starts at values[i * stride]: integral 1 begins at index 4, and its three records are
    // 100, 1e-7 and 12345678. Indices 3 and 7 are unused tails, because the stride of 4 exceeds
    // the 3 records.
    d.stride = 4;
    d.values = {1.5, 2.5, -3.25, 0, 100, 1e-7, 12345678, 0};
    d.name_count = 3;
    d.names = {Name("m0"), Name("m1"), Name("Ix1")};
    d.shown = {1, 1, 1};
  }
  void TearDown() override {
    FieldIntegrals = SIntegralsData{};
    OutputNames[1] = kept_;
    v_int_arr[14] = kept14_;
    v_int_arr[100] = 0;
    std::filesystem::remove(path_);
    PictureSettings s;
    if (canvas_pixels() != nullptr) CASGraphics::Close(s);
  }
  std::string Table() const {
    std::ifstream file(path_);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  std::string path_;
  std::u16string kept_;
  int32_t kept14_ = 0;
};

TEST_F(Integrals, TableToTheByteStopsAtTheIntegralCount) {
  PictureSettings s;
  ASSERT_EQ(WriteIntegralsTable(s), 1);
  // The iteration column is 9 characters wide and each integral column 14, trailing blanks
  // included. Values carry six significant digits, so 12345678 becomes 1.23457e+07. The third
  // name, Ix1, gets no column because there are only two integrals.
  const std::string expected = "Integrals : " + picture_file_title() + "\n\n" +
                               "Iter.    m0            m1            \n"
                               "10       1.5           100           \n"
                               "20       2.5           1e-07         \n"
                               "30       -3.25         1.23457e+07   \n";
  EXPECT_EQ(Table(), expected);
  // A hidden integral loses its column; flags missing for an integral hide it.
  FieldIntegrals.shown = {0};
  ASSERT_EQ(WriteIntegralsTable(s), 1);
  EXPECT_NE(Table().find("Iter.    \n10       \n"), std::string::npos);
}

TEST_F(Integrals, DataThatDoNotFitTheirCountsAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(SIntegralsData&);
  };
  // Each case breaks one count of the good data. Seven values would still reach the last value in
  // use, index 4 + 2 = 6, so the third case shows that whole rows are demanded, 2 * 4 = 8 values.
  const Case cases[] = {
      {"no records", [](SIntegralsData& d) { d.records = 0; }},
      {"more records than the stride", [](SIntegralsData& d) { d.stride = 2; }},
      {"rows past the values", [](SIntegralsData& d) { d.values.resize(7); }},
      {"iterations missing", [](SIntegralsData& d) { d.iterations.resize(2); }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.spoil(FieldIntegrals);
    PictureSettings s;
    // The refusal message goes to stdout. The checks in this loop are EXPECTs, so a failing one
    // still lets the capture be collected before the next pass starts another.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DrawIntegrals(s), 0) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed drawing integrals"), std::string::npos) << c.what;
    // The refusal has to come before the file is opened; otherwise an empty or partial table would
    // be left behind.
    EXPECT_FALSE(std::filesystem::exists(path_)) << c.what;
  }
}

TEST_F(Integrals, NegativeNameCountListsNothing) {
  // The name count limits the columns as well: two integrals are present and flagged as shown, yet
  // the rows hold iterations alone and the call still succeeds.
  FieldIntegrals.name_count = -3;
  PictureSettings s;
  ASSERT_EQ(WriteIntegralsTable(s), 1);
  EXPECT_NE(Table().find("Iter.    \n10       \n20       \n"), std::string::npos);
}

TEST_F(Integrals, PictureOfOneRecordWithAStrideOfOne) {
  v_int_arr[14] = 0;
  SIntegralsData& d = FieldIntegrals;
  // A single record gives the iteration axis no length, the case where scaling by last minus first
  // would divide by zero. With a stride of 1 the two curves are values[0] and values[1].
  d.records = 1;
  d.stride = 1;
  d.integrals = 2;
  d.values = {4.0, -2.0};
  PictureSettings s;
  s.width = 400;
  s.height = 400;
  s.colours = 10;
  ASSERT_EQ(CASGraphics::Init("outp.tif", s.width, s.height, 1, ReportToStderr, 0, s.colours), 1);
  ASSERT_TRUE(PlotIntegrals(s));
  // The single record of each curve sits on the y axis (x = 5 + 30), at
  // the top of the scale (its own maximum).
  const int32_t xA = 35, yTop = 4 + 8;
  // Colour 0 is the white background, so a nonzero byte at 12 * 400 + 35 means that a curve was
  // drawn there.
  EXPECT_NE(canvas_pixels()[yTop * s.width + xA], 0);
  // One record no longer fits a stride of 0, and the plotting call refuses this itself, even with
  // a canvas open.
  d.stride = 0;
  EXPECT_FALSE(PlotIntegrals(s));
}

}  // namespace
