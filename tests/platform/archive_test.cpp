/*
 * Checks the bytes that CArchive reads and writes for strings, counts, dates and numbers, and the
 * error it raises on short or failing input. The table tests load hex bytes, compare the value and
 * store it again; the stored bytes may differ from the input, because the loader accepts forms
 * that the writer does not choose. Further tests claim more data than is present and watch the
 * allocations made meanwhile. The last ones run archives over an IStream, where several archives
 * share one stream position and errors can wait until Close.
 */
#include "platform/framework/archive.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "hex_bytes.h"
#include "platform/com/stream.h"
#include "platform/framework/collections.h"

using qvtest::concat;
using qvtest::hex_bytes;
using qvtest::hex_text;

namespace {

std::vector<uint8_t> stored_string(const std::wstring& text) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  ar.WriteString(text);
  return out;
}

// n letters a..z repeating, and the same as UTF-16LE bytes.
std::wstring letters(size_t n) {
  // The changing letters make a lost or shifted unit visible, which a run of one letter would
  // hide.
  std::wstring s(n, L'a');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<wchar_t>(L'a' + i % 26);
  return s;
}
// Each letter is below 0x80, so its high byte is zero: 'a' becomes 61 00.
std::vector<uint8_t> letters_utf16(size_t n) {
  std::vector<uint8_t> out;
  for (wchar_t c : letters(n)) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}
std::vector<uint8_t> letters_ansi(size_t n) {
  std::vector<uint8_t> out;
  for (wchar_t c : letters(n)) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Runs one load and returns the cause of its CArchiveException. A load that succeeds gives none,
// so it cannot pass for a refused one. Other exceptions, such as std::bad_alloc, are not caught
// here and fail the test.
int32_t cause_of_load(const std::vector<uint8_t>& bytes, void (*read)(CArchive&)) {
  CArchive ar{std::span<const uint8_t>(bytes)};
  try {
    read(ar);
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return CArchiveException::none;
}

}  // namespace

// ---- string form: {hex in, value, hex out} ----

struct StringCase {
  const char* id;
  std::vector<uint8_t> in;
  std::wstring value;
  // What storing the value must give. It differs from the input where that is ANSI or uses another
  // length form than the writer picks.
  std::vector<uint8_t> out;
};

// After the mark FF FE FF the length grows in steps: one byte up to 254, then FF and 16 bits up to
// 65533, then FF FF FF and 32 bits. For 70000, which is 0x11170, that gives FF FF FF 70 11 01 00.
// Each limit is tested on both sides.
TEST(Archive, StringFormReadsAndWritesEveryLengthForm) {
  const auto marked = [](const char* prefix, size_t n) {
    return concat(hex_bytes(prefix), letters_utf16(n));
  };
  // The mark itself reads as the escape FF followed by the 16-bit value 0xFFFE. Only behind the
  // mark can 0xFFFE be a length, and the writer still stores 65534 in the 32-bit form. Lengths
  // count UTF-16 units, so U+1F600, stored as D83D DE00, has length 2. Byte 81 has no character in
  // Windows-1252 and is kept as U+0081.
  const std::vector<StringCase> cases = {
      {"empty", hex_bytes("FF FE FF 00"), L"", hex_bytes("FF FE FF 00")},
      {"254 units: length byte", marked("FF FE FF FE", 254), letters(254),
       marked("FF FE FF FE", 254)},
      {"255 units: 16-bit length", marked("FF FE FF FF FF 00", 255), letters(255),
       marked("FF FE FF FF FF 00", 255)},
      {"65533 units: 16-bit length", marked("FF FE FF FF FD FF", 65533), letters(65533),
       marked("FF FE FF FF FD FF", 65533)},
      {"65534 units: 32-bit length", marked("FF FE FF FF FF FF FE FF 00 00", 65534),
       letters(65534), marked("FF FE FF FF FF FF FE FF 00 00", 65534)},
      {"65535 units: 32-bit length", marked("FF FE FF FF FF FF FF FF 00 00", 65535),
       letters(65535), marked("FF FE FF FF FF FF FF FF 00 00", 65535)},
      {"70000 units: 32-bit length", marked("FF FE FF FF FF FF 70 11 01 00", 70000),
       letters(70000), marked("FF FE FF FF FF FF 70 11 01 00", 70000)},
      {"after the mark 0xFFFE is a length", marked("FF FE FF FF FE FF", 65534),
       letters(65534), marked("FF FE FF FF FF FF FE FF 00 00", 65534)},
      {"unmarked ANSI abc", hex_bytes("03 61 62 63"), L"abc",
       hex_bytes("FF FE FF 03 61 00 62 00 63 00")},
      {"unmarked ANSI, 16-bit length", concat(hex_bytes("FF 2C 01"), letters_ansi(300)),
       letters(300), marked("FF FE FF FF 2C 01", 300)},
      {"unmarked ANSI, 32-bit length", hex_bytes("FF FF FF 02 00 00 00 61 62"), L"ab",
       hex_bytes("FF FE FF 02 61 00 62 00")},
      {"Windows-1252 high bytes", hex_bytes("04 80 9F E9 81"), L"\u20AC\u0178\u00E9\u0081",
       hex_bytes("FF FE FF 04 AC 20 78 01 E9 00 81 00")},
      {"surrogate pair", hex_bytes("FF FE FF 02 3D D8 00 DE"), L"\U0001F600",
       hex_bytes("FF FE FF 02 3D D8 00 DE")},
      {"embedded zero", hex_bytes("FF FE FF 02 41 00 00 00"), std::wstring(L"A\0", 2),
       hex_bytes("FF FE FF 02 41 00 00 00")},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.id);
    CArchive in{std::span<const uint8_t>(c.in)};
    const std::wstring got = in.ReadString();
    // EXPECT_TRUE keeps a failure from printing strings of up to 70000 letters; the length and the
    // first 16 stored bytes are shown instead.
    EXPECT_TRUE(got == c.value) << "length " << got.size();
    EXPECT_EQ(in.GetBytesLeft(), 0u);
    const std::vector<uint8_t> out = stored_string(got);
    EXPECT_EQ(out.size(), c.out.size());
    EXPECT_TRUE(out == c.out) << hex_text(std::vector<uint8_t>(out.begin(),
                                                              out.begin() + std::min<size_t>(out.size(), 16)));
  }
}

// ---- count form ----

TEST(Archive, CountFormEscapesAtFFFF) {
  // FF FF announces a 32-bit count, so 0xFFFF itself cannot use the short form and becomes FF FF
  // FF FF 00 00. A small count in the long form is still read: FF FF 05 00 00 00 gives 5, which is
  // stored again as 05 00.
  struct Case {
    const char* in;
    uint32_t value;
    const char* out;
  };
  const Case cases[] = {
      {"00 00", 0, "00 00"},
      {"FE FF", 0xFFFE, "FE FF"},
      {"FF FF FF FF 00 00", 0xFFFF, "FF FF FF FF 00 00"},
      {"FF FF 70 11 01 00", 70000, "FF FF 70 11 01 00"},
      {"FF FF 05 00 00 00", 5, "05 00"},
      {"FF FF FF FF FF FF", 0xFFFFFFFF, "FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::vector<uint8_t> in = hex_bytes(c.in);
    CArchive load{std::span<const uint8_t>(in)};
    EXPECT_EQ(load.ReadCount(), c.value);
    std::vector<uint8_t> out;
    // The temporary archive ends with this statement, so its output is complete before the
    // comparison.
    CArchive(out).WriteCount(c.value);
    EXPECT_EQ(hex_text(out), hex_text(hex_bytes(c.out)));
  }
}

// ---- date form and numbers ----

TEST(Archive, DateFormKeepsStatusAndValue) {
  // A date takes twelve bytes: a 32-bit status, then the value as a little-endian double. The
  // bytes 04 40 at the end are the top of 0x4004000000000000, which is 2.5.
  struct Case {
    const char* hex;
    int32_t status;
    double value;
  };
  const Case cases[] = {
      {"00 00 00 00 00 00 00 00 00 00 04 40", COleDateTime::valid, 2.5},
      {"01 00 00 00 00 00 00 00 00 00 00 00", COleDateTime::invalid, 0.0},
      {"02 00 00 00 00 00 00 00 00 00 00 00", COleDateTime::null, 0.0},
      {"00 00 00 00 00 00 00 00 00 00 F4 BF", COleDateTime::valid, -1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::vector<uint8_t> in = hex_bytes(c.hex);
    CArchive load{std::span<const uint8_t>(in)};
    COleDateTime date;
    load >> date;
    EXPECT_EQ(date.status, c.status);
    EXPECT_EQ(date.value, c.value);
    std::vector<uint8_t> out;
    CArchive(out) << date;
    EXPECT_EQ(hex_text(out), hex_text(in));
  }
}

// The whole part counts days and the fraction is the time of day: noon on 1 January 1900 is two
// and a half days on, 2.5. Before day zero the fraction still runs forward from midnight but is
// added to the magnitude, so 06:00 on 29 December is -1.25 and not -0.75.
TEST(Archive, CalendarDatesCountDaysFrom1899December30) {
  EXPECT_EQ(COleDateTime::FromCivil(1899, 12, 30, 0, 0, 0), 0.0);
  EXPECT_EQ(COleDateTime::FromCivil(1900, 1, 1, 12, 0, 0), 2.5);
  EXPECT_EQ(COleDateTime::FromCivil(1899, 12, 29, 6, 0, 0), -1.25);
  EXPECT_EQ(COleDateTime::FromCivil(2000, 1, 1, 0, 0, 0), 36526.0);
  const COleDateTime now = COleDateTime::GetCurrentTime();
  EXPECT_EQ(now.status, COleDateTime::valid);
  EXPECT_GT(now.value, 45000.0);  // after 2023
}

TEST(Archive, NumbersAreLittleEndianBitPatterns) {
  std::vector<uint8_t> out;
  {
    CArchive ar(out);
    // The values are packed without padding, 31 bytes in all; the 16-bit number already starts at
    // offset 1.
    ar << uint8_t{0xAB} << int16_t{-2} << int32_t{-2} << uint32_t{0x01020304} << 1.5f
       << -0.0 << int64_t{-1};
  }
  EXPECT_EQ(hex_text(out), "AB FE FF FE FF FF FF 04 03 02 01 00 00 C0 3F "
                           "00 00 00 00 00 00 00 80 FF FF FF FF FF FF FF FF");
  CArchive in{std::span<const uint8_t>(out)};
  uint8_t b;
  int16_t s;
  int32_t i;
  uint32_t u;
  float f;
  double d;
  int64_t l;
  in >> b >> s >> i >> u >> f >> d >> l;
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(u, 0x01020304u);
  EXPECT_EQ(f, 1.5f);
  // Since -0.0 equals 0.0, only the sign bit shows whether the sign survived.
  EXPECT_TRUE(std::signbit(d));
  EXPECT_EQ(l, -1);
}

TEST(Archive, FloatNaNPayloadTravelsBitForBit) {
  const uint32_t bits = 0x7FC01234;
  std::vector<uint8_t> out;
  CArchive(out) << std::bit_cast<float>(bits);
  CArchive in{std::span<const uint8_t>(out)};
  float f;
  in >> f;
  // A NaN is unequal even to itself, so the bits are compared instead of the floats.
  EXPECT_EQ(std::bit_cast<uint32_t>(f), bits);
}

// ---- the bounded reader ----

TEST(Archive, ClaimsBeyondTheDataEndTheLoadWithoutAllocating) {
  struct Case {
    const char* id;
    const char* hex;
    // A plain function pointer, so the lambdas assigned to it may not capture anything.
    void (*read)(CArchive&);
  };
  const auto read_string = [](CArchive& ar) { ar.ReadString(); };
  const auto read_int_list = [](CArchive& ar) {
    std::vector<int32_t> list;
    SerializeList(ar, list);
  };
  const auto read_text_list = [](CArchive& ar) {
    std::vector<std::wstring> list;
    SerializeList(ar, list);
  };
  const auto read_value_map = [](CArchive& ar) {
    CMap<std::wstring, double> map;
    SerializeMap(ar, map);
  };
  // Every row needs more bytes than it has. A string of 3 UTF-16 units needs six bytes and finds
  // four; 65534 texts find three empty ones of a single 00 each. Doubling 0xFFFFFFFF units into
  // bytes wraps in 32 bits, so a length check has to survive that too.
  const Case cases[] = {
      {"count escape then 0xFFFFFFFF, int list", "FF FF FF FF FF FF 01 00 00 00", read_int_list},
      {"count escape then 0xFFFFFFFF, text list", "FF FF FF FF FF FF 00 00 00", read_text_list},
      {"count escape then 0xFFFFFFFF, map", "FF FF FF FF FF FF 00 00 00 00 00 00 00 00 00",
       read_value_map},
      {"65534 texts claimed, three present", "FE FF 00 00 00", read_text_list},
      {"UTF-16 length 0x7FFFFFFF", "FF FE FF FF FF FF FF FF FF 7F 41 00", read_string},
      {"UTF-16 length 0xFFFFFFFF", "FF FE FF FF FF FF FF FF FF FF 41 00", read_string},
      {"UTF-16 length one unit past the end", "FF FE FF 03 41 00 42 00", read_string},
      {"ANSI length past the end", "05 61 62", read_string},
      {"ANSI 32-bit length 0xFFFFFFFE", "FF FF FF FE FF FF FF 61", read_string},
      {"prefix cut inside the mark", "FF FE", read_string},
      {"no bytes at all", "", read_string},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<uint8_t> bytes = hex_bytes(c.hex);
    // The probe starts after the input bytes are built, so their allocation does not count.
    qvtest::AllocProbe probe;
    EXPECT_EQ(cause_of_load(bytes, c.read), CArchiveException::endOfFile);
    // The bound leaves room for small buffers, but space reserved for even 65534 strings would
    // break it.
    EXPECT_LT(probe.largest(), 4096u);
  }
}

TEST(Archive, ReadPastTheEndKeepsThePositionAndRaisesEndOfFile) {
  const std::vector<uint8_t> bytes = hex_bytes("01 02 03");
  CArchive ar{std::span<const uint8_t>(bytes)};
  // The 7 shows whether a failed read touches its target. No bytes may be consumed either, so that
  // Skip(3) still finds all three.
  int32_t v = 7;
  EXPECT_THROW(ar >> v, CArchiveException);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(ar.GetBytesLeft(), 3u);
  EXPECT_THROW(ar.Skip(4), CArchiveException);
  ar.Skip(3);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
}

TEST(Archive, WrongDirectionIsRefused) {
  std::vector<uint8_t> out;
  CArchive store(out);
  uint8_t b = 0;
  // EXPECT_THROW would check only the type; the cause must also tell which direction was refused.
  // ADD_FAILURE is reached only if nothing was thrown.
  try {
    store >> b;
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  CArchive load{std::span<const uint8_t>(out)};
  try {
    load << b;
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
}

// ---- over an IStream ----

TEST(Archive, StreamStoreThenLoadLeavesTheStreamAfterWhatWasRead) {
  qv::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
  const std::wstring big = letters(100000);  // more than one write block
  {
    CArchive ar(stream.get(), CArchive::store);
    ar << int32_t{302} << big;
    ar.Close();
  }
  {
    // This archive starts where Close left the stream, so the two outputs lie back to back.
    CArchive ar(stream.get(), CArchive::store);
    ar << int32_t{77};
  }  // the destructor writes the rest
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  {
    CArchive ar(stream.get(), CArchive::load);
    int32_t version;
    std::wstring text;
    ar >> version >> text;
    EXPECT_EQ(version, 302);
    EXPECT_TRUE(text == big);
    // Close must leave the stream right behind the string. If the position stayed behind bytes
    // read ahead, the next archive would miss the 77.
    ar.Close();
  }
  CArchive rest(stream.get(), CArchive::load);
  int32_t last = 0;
  rest >> last;
  EXPECT_EQ(last, 77);
  EXPECT_EQ(rest.GetBytesLeft(), 0u);
}

namespace {

// A stream whose every call fails.
class BrokenStream : public qv::ComObject<IStream> {
 public:
  HRESULT Read(void*, ULONG, ULONG* done) override { return fail(done); }
  HRESULT Write(const void*, ULONG, ULONG* done) override { return fail(done); }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_FAIL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_FAIL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_FAIL;
  }
  HRESULT Commit(DWORD) override { return E_FAIL; }
  HRESULT Revert() override { return E_FAIL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_FAIL; }
  HRESULT Clone(IStream**) override { return E_FAIL; }

 private:
  // A caller may pass no counter. Where there is one it is set to zero, so that no bytes seem to
  // have been moved.
  static HRESULT fail(ULONG* done) {
    if (done) *done = 0;
    return STG_E_MEDIUMFULL;
  }
};

}  // namespace

TEST(Archive, FailingStreamRaisesTheGenericError) {
  auto stream = qv::ComPtr<IStream>::attach(new BrokenStream);
  try {
    // The constructor is expected to throw already, because a loading archive turns to its stream
    // as soon as it is made.
    CArchive ar(stream.get(), CArchive::load);
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::genericException);
  }
  CArchive ar(stream.get(), CArchive::store);
  // Four bytes stay in the archive's buffer, so the broken stream is noticed only at Close. The
  // destructor still runs after that failure and must not throw, which would end the program.
  ar << int32_t{1};
  try {
    ar.Close();
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::genericException);
  }
}
