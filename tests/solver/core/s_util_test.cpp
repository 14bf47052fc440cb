// The table texts of the engineering database.
#include "solver/dll/s_util.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseTableText, PairsOfTemperatureAndValue) {
  struct Case {
    const wchar_t* text;
    int32_t count;
    std::vector<double> temperatures, values;
  };
  const Case cases[] = {
      {L"", 0, {}, {}},
      {L"100\\1000\\200\\1200\\", 2, {100, 200}, {1000, 1200}},
      {L"273,15\\0,5\\", 1, {273.15}, {0.5}},
      {L"1e2\\-3\\", 1, {100}, {-3}},
      // no table: an odd count, a missing number, text after the last
      // separator, and temperatures that do not rise strictly
      {L"100\\1000\\200\\", -1, {}, {}},
      {L"100\\\\", -1, {}, {}},
      {L"x\\1\\", -1, {}, {}},
      {L"100\\1\\200", -1, {}, {}},
      {L"200\\1\\100\\2\\", -1, {}, {}},
      {L"100\\1\\100\\2\\", -1, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> t{9.0}, v{9.0};
    EXPECT_EQ(ParseTableText(c.text, &t, &v), c.count) << testing::PrintToString(std::wstring(c.text).size());
    EXPECT_EQ(t, c.temperatures);
    EXPECT_EQ(v, c.values);
  }
}

}  // namespace
