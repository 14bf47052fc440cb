// The stored forms of the document's maps: the light map, the map of
// volume/point records, and the feature maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "post/plots/feature_map.h"
#include "post/plots/record_bytes.h"

namespace {

using qvtest::RecordBytes;

// A light's 104-byte record.
RecordBytes& light_record(RecordBytes& b, const CLightSource& l, uint64_t reserved = 0) {
  b.i32(static_cast<int32_t>(reserved & 0xFFFFFFFF)).i32(static_cast<int32_t>(reserved >> 32));
  for (double v : l.origin) b.f64(v);
  for (double v : l.normal) b.f64(v);
  for (double v : l.axis) b.f64(v);
  b.f64(l.offset).i32(l.on);
  for (float v : l.intensities) b.f32(v);
  return b;
}

CArchiveException::Cause load_failure(CMapStringToLight& map, const std::vector<uint8_t>& bytes) {
  try {
    CArchive ar{std::span<const uint8_t>(bytes)};
    map.Serialize(ar);
  } catch (const CArchiveException& e) {
    return static_cast<CArchiveException::Cause>(e.m_cause);
  }
  return CArchiveException::none;
}

TEST(LightMap, ANewLightIsTheRecordOfTheTable) {
  CLightSource light;
  RecordBytes expected;
  expected.i32s(2, 0).f64s(2, 0.0).f64(0.0).f64(0.0).f64(0.0).f64(1.0).f64(1.0).f64(0.0).f64(2.0);
  expected.f64(0.0).i32(1).f32(0.5f).f32(0.6f).f32(0.2f);
  EXPECT_EQ(expected.bytes.size(), kLightRecordBytes);
  EXPECT_EQ(qvtest::store(light), expected.bytes);
}

TEST(LightMap, ThreeLightsAreACountOfThreeAndAKeyAnd104BytesEach) {
  CMapStringToLight map;
  map[L"key"].on = 0;
  map[L"fill"].offset = 0.25;
  map[L"back"].intensities[2] = 1.0f;
  std::vector<uint8_t> stored;
  {
    CArchive ar(stored);
    map.Serialize(ar);
  }
  RecordBytes expected;
  expected.count(3);
  for (const std::wstring& key : map.Keys()) {
    expected.text(std::string(key.begin(), key.end()));
    light_record(expected, *map.Lookup(key));
  }
  EXPECT_EQ(stored, expected.bytes);
  // The count, the keys "key", "fill" and "back" (mark, length, units), the records.
  EXPECT_EQ(stored.size(), 2 + (4 + 6) + (4 + 8) + (4 + 8) + 3 * kLightRecordBytes);

  CMapStringToLight loaded;
  EXPECT_EQ(load_failure(loaded, stored), CArchiveException::none);
  std::vector<uint8_t> again;
  {
    CArchive ar(again);
    loaded.Serialize(ar);
  }
  EXPECT_EQ(again, stored);
  EXPECT_EQ(loaded.Lookup(L"fill")->offset, 0.25);
}

TEST(LightMap, LoadingKeepsLightsOfOtherNamesAndReplacesTheSameName) {
  CLightSource stored_light;
  stored_light.on = 0;
  stored_light.origin[1] = 3.0;
  RecordBytes bytes;
  bytes.count(1).text("sun");
  // The reserved bytes are not looked at.
  light_record(bytes, stored_light, 0x1122334455667788ull);

  CMapStringToLight map;
  map[L"lamp"].offset = 7.0;
  map[L"sun"].offset = 9.0;
  EXPECT_EQ(load_failure(map, bytes.bytes), CArchiveException::none);
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_EQ(map.Lookup(L"lamp")->offset, 7.0);
  const CLightSource& sun = *map.Lookup(L"sun");
  EXPECT_EQ(sun.offset, 0.0);
  EXPECT_EQ(sun.on, 0);
  EXPECT_EQ(sun.origin[1], 3.0);
  CLightSource copy = sun;
  const std::vector<uint8_t> written = qvtest::store(copy);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 8), std::vector<uint8_t>(8, 0));
}

TEST(LightMap, CountsBeyondTheDataFailBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  RecordBytes two_claimed;
  two_claimed.count(2).text("a");
  light_record(two_claimed, CLightSource{});
  RecordBytes hostile;
  hostile.count(0xFFFF).i32(-1);  // the escape, then 0xFFFFFFFF
  RecordBytes cut;
  cut.count(1).text("a").i32s(10, 0);
  const Case cases[] = {
      {"two lights claimed, one present", two_claimed.bytes},
      {"0xFFFFFFFF lights", hostile.bytes},
      {"a record cut short", cut.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMapStringToLight map;
    map[L"kept"].offset = 1.0;
    EXPECT_EQ(load_failure(map, c.bytes), CArchiveException::endOfFile);
    EXPECT_EQ(map.GetCount(), 1u);
  }
}

TEST(VolumePointRecordMap, StoresTheCountFormThenKeyAndRecord) {
  CMapStringToVolumePointRecord map;
  map[L"v1"].value = 2.5f;
  map[L"v2"].doubles[5] = -1.0;
  std::vector<uint8_t> stored;
  {
    CArchive ar(stored);
    map.Serialize(ar);
  }
  ASSERT_GE(stored.size(), 2u);
  EXPECT_EQ(stored[0], 2);
  EXPECT_EQ(stored[1], 0);

  CMapStringToVolumePointRecord loaded;
  loaded[L"other"].value = 4.0f;
  {
    CArchive ar{std::span<const uint8_t>(stored)};
    loaded.Serialize(ar);
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
  }
  EXPECT_EQ(loaded.GetCount(), 3u);
  EXPECT_EQ(loaded.Lookup(L"v1")->value, 2.5f);
  EXPECT_EQ(loaded.Lookup(L"v2")->doubles[5], -1.0);
  loaded.RemoveKey(L"other");
  std::vector<uint8_t> again;
  {
    CArchive ar(again);
    loaded.Serialize(ar);
  }
  EXPECT_EQ(again, stored);
}

}  // namespace
