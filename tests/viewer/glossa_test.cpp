// The library's string table is installed in the language folder, where
// InitUserDLL3 looks for it, and reads as a string table.
#include <gtest/gtest.h>

#include <string>

#include "common/runtime/qvutil_strtable.h"

namespace {

TEST(Glossa, TheTableIsInstalledInTheLanguageFolder) {
  const auto table = read_string_table(std::string(QV_TEST_LANG_DIR) + "/glossa.str");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->at(801), L"Mass flow rate of ");
  EXPECT_EQ(table->at(802), L"Volume flow rate of ");
}

}  // namespace
