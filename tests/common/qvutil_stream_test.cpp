/*
 * Checks the stream form of texts and of the version stamp against a stream held in memory. The
 * same function writes or reads depending on its flag, so each test writes with false, looks at
 * the raw bytes, then reads with true or plants bytes of its own. Reading starts at the first byte
 * because the stream keeps its read position apart from the place where writes are added.
 */
#include "common/runtime/qvutil_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A stream over a byte vector with the sequential-stream calls; it can be
// told to fail its writes.
class CMemoryStream {
 public:
  // A request for more than is left copies the rest and returns S_FALSE, which is how a truncated
  // record shows itself.
  HRESULT Read(void* data, ULONG bytes, ULONG* read) {
    const size_t n = std::min<size_t>(bytes, m_bytes.size() - m_pos);
    std::memcpy(data, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == bytes ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG bytes, ULONG* written) {
    if (m_fail_writes) return E_FAIL;
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + bytes);
    if (written) *written = bytes;
    return S_OK;
  }
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_fail_writes = false;
};

TEST(QvutilStream, TextsRoundTrip) {
  // The long text takes 140002 bytes with its zero, more than 16 bits can count.
  for (const std::wstring& text : {std::wstring(L"Plot \u00b0C"), std::wstring(), std::wstring(70000, L'z')}) {
    CMemoryStream stream;
    std::wstring written = text;
    SerializeStreamText(&stream, false, written);
    ASSERT_GE(stream.m_bytes.size(), 6u);
    // The low three bytes of the count are put together by hand, lowest first; 140002 is stored as
    // E2 22 02.
    const uint32_t count = stream.m_bytes[0] | (stream.m_bytes[1] << 8) | (stream.m_bytes[2] << 16);
    EXPECT_EQ(count, 2 * text.size() + 2);
    std::wstring read = L"old";
    SerializeStreamText(&stream, true, read);
    EXPECT_EQ(read, text);
  }
}

TEST(QvutilStream, EmptyTextIsOneZeroCharacter) {
  CMemoryStream stream;
  std::wstring empty;
  SerializeStreamText(&stream, false, empty);
  // The count is 2 bytes, for the closing zero character alone.
  EXPECT_EQ(stream.m_bytes, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0}));
}

TEST(QvutilStream, DamagedRecordsReadAsEmpty) {
  CMemoryStream huge;  // claims 4 GB, holds 4 bytes
  huge.m_bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0};
  std::wstring text = L"old";
  SerializeStreamText(&huge, true, text);
  EXPECT_EQ(text, L"");
  CMemoryStream short_count;
  short_count.m_bytes = {4, 0};
  text = L"old";
  SerializeStreamText(&short_count, true, text);
  EXPECT_EQ(text, L"");
}

TEST(QvutilStream, VersionStamp) {
  CMemoryStream stream;
  int32_t number = 7;
  EXPECT_EQ(SerializeStreamVersion(&stream, false, number), S_OK);
  // Writing ignores the 7 passed in and hands back the version it stamped, 302, which is 0x12E.
  EXPECT_EQ(number, 302);
  EXPECT_EQ(stream.m_bytes, (std::vector<uint8_t>{0x2E, 0x01, 0, 0}));
  stream.m_bytes = {0x2D, 0x01, 0, 0};
  EXPECT_EQ(SerializeStreamVersion(&stream, true, number), S_OK);
  EXPECT_EQ(number, 301);
  // The four bytes were used up by the read before; a failed read leaves 302 in the number, not
  // the 5.
  number = 5;
  EXPECT_NE(SerializeStreamVersion(&stream, true, number), S_OK);  // nothing left
  EXPECT_EQ(number, 302);
  CMemoryStream failing;
  failing.m_fail_writes = true;
  EXPECT_EQ(SerializeStreamVersion(&failing, false, number), E_FAIL);
}

}  // namespace
