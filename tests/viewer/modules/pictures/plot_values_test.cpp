// The plot tables' rows: written in 15-character columns, the value with
// the digits its range needs.
#include "viewer/pictures/plot_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Written(const SPlotRows& rows) {
  char text[4096] = {};
  std::FILE* file = fmemopen(text, sizeof text - 1, "w");
  EXPECT_TRUE(write_plot_rows(file, rows));
  std::fclose(file);
  return text;
}

TEST(PlotTableRows, ValueDigitsFollowTheRange) {
  EXPECT_EQ(plot_value_digits(0.1, 0.5), 6);          // the usual six
  EXPECT_EQ(plot_value_digits(101322.0, 101346.0), 8);  // 24 Pa around an atmosphere
  EXPECT_EQ(plot_value_digits(5.0, 5.0), 6);          // no range
  EXPECT_EQ(plot_value_digits(1.0, 1.0 + 1e-14), 15);
}

TEST(PlotTableRows, OrdinaryTablesKeepTheirLayoutAndNarrowRangesTheirDigits) {
  SPlotRows plain{2, {}};
  plain.Add({0.5, 293.2});
  plain.Add({1.0, 310.25});
  EXPECT_EQ(Written(plain), "0.5            293.2          \n1              310.25         \n");
  SPlotRows pressure{2, {}};
  pressure.Add({0.005, 101345.883});
  pressure.Add({0.1, 101322.12345});
  EXPECT_EQ(Written(pressure), "0.005          101345.88      \n0.1            101322.12      \n");
  SPlotRows wide{2, {}};  // a number that fills its column keeps a blank after it
  wide.Add({-1.25e-05, 1.0});
  wide.Add({0.0, 1.0 + 1e-12});
  const std::string text = Written(wide);
  EXPECT_EQ(text.substr(0, 31), "-1.25e-05      1              \n");
  EXPECT_NE(text.find("1.000000000001 "), std::string::npos) << text;
}

}  // namespace
