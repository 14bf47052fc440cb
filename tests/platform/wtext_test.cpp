/*
 * Converts wide strings to UTF-16, UTF-8 and little-endian UTF-16 bytes and back, and compares
 * strings without regard to case. Labelled texts make the round trip through each form, while
 * separate tests fix the exact bytes and what becomes of damaged input. The tests share no state.
 */
#include "platform/win/wtext.h"

#include <gtest/gtest.h>

namespace {

struct RoundTripCase {
  const char* id;
  std::wstring text;
};

TEST(WText, Utf16AndUtf8RoundTripNonAscii) {
  const RoundTripCase cases[] = {
      {"ascii", L"ZentarTevlor 2007"},
      {"latin", L"Stra\u00dfe Gr\u00f6\u00dfe \u00e9t\u00e9"},
      {"cyrillic", L"\u0414\u0430\u0432\u043b\u0435\u043d\u0438\u0435"},
      {"cjk", L"\u6e29\u5ea6"},
      {"astral", L"\U0001F525 fire"},
      {"empty", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::from_utf16(qv::to_utf16(c.text)), c.text);
    EXPECT_EQ(qv::from_utf8(qv::to_utf8(c.text)), c.text);
    const auto bytes = qv::to_utf16le_bytes(c.text, true);
    EXPECT_EQ(qv::from_utf16le_bytes(bytes.data(), bytes.size()), c.text);
  }
}

TEST(WText, AstralCharacterIsASurrogatePairOnDisk) {
  const auto bytes = qv::to_utf16le_bytes(L"\U0001F525", false);
  ASSERT_EQ(bytes.size(), 4u);
  // 0x1F525 - 0x10000 = 0xF525; its upper bits 0x3D give 0xD83D and its lower ten bits 0x125 give
  // 0xDD25, each stored low byte first.
  EXPECT_EQ(bytes[0], 0x3D);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[2], 0x25);
  EXPECT_EQ(bytes[3], 0xDD);
}

TEST(WText, BadInputBecomesReplacementCharacter) {
  EXPECT_EQ(qv::from_utf16(std::u16string(1, char16_t(0xD800))), L"\uFFFD");
  EXPECT_EQ(qv::from_utf8("\xC3"), L"\uFFFD");
  EXPECT_EQ(qv::from_utf8("\xC0\x80"), L"\uFFFD");  // overlong zero
  const uint8_t odd[] = {'A', 0, 'B'};
  // The odd last byte is dropped, not replaced.
  EXPECT_EQ(qv::from_utf16le_bytes(odd, 3), L"A");
  EXPECT_EQ(qv::from_utf16le_bytes(nullptr, 8), L"");
}

TEST(WText, CaseInsensitiveCompare) {
  EXPECT_EQ(qv::wcsicmp_qv(L"Results", L"RESULTS"), 0);
  EXPECT_LT(qv::wcsicmp_qv(L"abc", L"ABD"), 0);
  EXPECT_GT(qv::wcsicmp_qv(L"abcd", L"ABC"), 0);
}

}  // namespace
