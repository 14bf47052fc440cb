#include "common/runtime/mem_owners.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string trimmed(const char* padded) {
  std::string s(padded);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The table's order: case-insensitive, with the underscore ranking before
// digits and letters.
int collate(const std::string& a, const std::string& b) {
  auto rank = [](char c) { return c == '_' ? 0 : 1 + std::tolower(static_cast<unsigned char>(c)); };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (rank(a[i]) != rank(b[i])) return rank(a[i]) < rank(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TEST(MemOwners, EveryIdEqualsItsPosition) {
  for (int32_t i = 0; i < MEM_OWNER_COUNT; ++i) ASSERT_EQ(mem_owner_names[i].id, i);
}

TEST(MemOwners, KnownEntriesAndPadding) {
  EXPECT_STREQ(mem_owner_names[0].name, "Unknown      ");
  EXPECT_EQ(trimmed(mem_owner_names[7].name), "mem__3d_brick__CV_arr");
  EXPECT_EQ(trimmed(mem_owner_names[1118].name), "mem__qvutil__TCHAR_pszKeyValue");
  EXPECT_EQ(trimmed(mem_owner_names[1116].name), "mem__qvutil__pfFirstParams");
  EXPECT_EQ(trimmed(mem_owner_names[1559].name), "mem__w_tiffg__tree");
  EXPECT_EQ(mem__3d_brick__CV_arr, 7);
  EXPECT_EQ(mem__qvutil__TCHAR_pszKeyValue, 1118);
  for (int32_t i = 1; i < MEM_OWNER_COUNT; ++i) {
    ASSERT_EQ(std::strlen(mem_owner_names[i].name), 60u) << i;
    ASSERT_EQ(std::strncmp(mem_owner_names[i].name, "mem__", 5), 0) << i;
  }
}

// Ids are fixed by the table's order. The order follows the collation rule
// throughout, except for one block of modules that kept their place under an
// earlier module name (qvgeometryobjects and qvutil, ids 1114 to 1118).
// Names that differ only in case (nCV_Subdom, NCV_Subdom) collate equal.
TEST(MemOwners, OrderFollowsTheCollationRule) {
  EXPECT_LT(collate("mem__b_io_utils__x", "mem__b_io_utils3__x"), 0);
  EXPECT_LT(collate("mem__m__rr_F", "mem__m__rr0_F"), 0);
  for (int32_t i = 1; i + 1 < MEM_OWNER_COUNT; ++i) {
    if (i >= 1113 && i <= 1118) continue;
    EXPECT_LE(collate(trimmed(mem_owner_names[i].name), trimmed(mem_owner_names[i + 1].name)), 0)
        << i << " " << mem_owner_names[i].name;
  }
  EXPECT_LT(collate(trimmed(mem_owner_names[1113].name), trimmed(mem_owner_names[1119].name)), 0);
}

}  // namespace
