// The stored forms of the document's maps: the light map, the map of
// volume/point records, and the feature maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "post/plots/feature_map.h"
#include "post/plots/record_bytes.h"
#include "post/plots/test_feature.h"

namespace {

using qvtest::AsTest;
using qvtest::NewTestFeature;
using qvtest::RecordBytes;

// A light's 104-byte record.
RecordBytes& light_record(RecordBytes& b, const CLightSource& l, uint64_t reserved = 0) {
  // The reserved value goes out as two 32-bit halves, low half first, so that together they fill
  // the first eight bytes of the record.
  b.i32(static_cast<int32_t>(reserved & 0xFFFFFFFF)).i32(static_cast<int32_t>(reserved >> 32));
  for (double v : l.origin) b.f64(v);
  for (double v : l.normal) b.f64(v);
  for (double v : l.axis) b.f64(v);
  b.f64(l.offset).i32(l.on);
  for (float v : l.intensities) b.f32(v);
  return b;
}

// Turns the outcome of a load into a value that can be compared. What was read before a failure
// stays in the map for the caller to examine, and bytes left over after a good load are not
// noticed.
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
  // Eight reserved bytes, nine doubles, the offset, the on flag and three floats: 8 + 72 + 8 + 4 +
  // 12 = 104.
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
  // The expected entries follow the map's own key order, so the test does not depend on where the
  // hash puts the three names.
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
  // The stored "sun" has offset 0.0, so the 9.0 must vanish: the record replaces the whole light
  // and is not merged into it.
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
  // The non-zero reserved bytes of the input are not carried along; a loaded light is written with
  // zeros there.
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 8), std::vector<uint8_t>(8, 0));
}

TEST(LightMap, CountsBeyondTheDataFailBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  RecordBytes two_claimed;
  // Behind the count there are 6 bytes of key and 104 of record. That is enough for one light,
  // while two records alone need 208, so the count is refused before the first light is taken.
  two_claimed.count(2).text("a");
  light_record(two_claimed, CLightSource{});
  RecordBytes hostile;
  hostile.count(0xFFFF).i32(-1);  // the escape, then 0xFFFFFFFF
  RecordBytes cut;
  // Ten 32-bit zeros give 40 of the record's 104 bytes.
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
    // "kept" is still the sole entry: a failed load neither clears the map nor leaves a partly
    // read "a" behind.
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
  // Loading adds to what the map holds, as with the lights, so this entry makes the count 3. It is
  // removed again before the second store, or the bytes could not match.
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

// ---- feature maps ----

// What the factory of the tests made, and how many features of the
// filled map were gone by the first creation.
int g_created = 0;
// Points to the running test's list of destroyed features, and is null between tests.
std::vector<std::wstring>* g_destroyed = nullptr;
size_t g_destroyedAtFirstCreation = 0;

// The post-increment lets just the first call after a reset of g_created take the snapshot. The
// size it records tells how many old features were destroyed before the first new one was made.
CQVPostPlot* CountingFactory() {
  if (g_created++ == 0 && g_destroyed) g_destroyedAtFirstCreation = g_destroyed->size();
  return NewPostFeature<qvtest::TestFeature>();
}

// Gives the tests one map to load into, a log of destroyed features and a leak check. The object
// count taken in SetUp must be reached again in TearDown, after the map has let go of its
// features; maps local to a test are gone by then.
class FeatureMapStore : public ::testing::Test {
 protected:
  void SetUp() override {
    g_created = 0;
    g_destroyed = &destroyed_;
    g_destroyedAtFirstCreation = 0;
    objects_ = PostObjectCount();
  }
  void TearDown() override {
    g_destroyed = nullptr;
    map_.RemoveAll();
    EXPECT_EQ(PostObjectCount(), objects_) << "every feature made is released";
  }

  // Storing creates no features, so no factory is passed.
  std::vector<uint8_t> Store(CMapStringToFeature& map) {
    std::vector<uint8_t> out;
    CArchive ar(out);
    map.Serialize(ar, nullptr);
    return out;
  }
  // The archive's cause, or none when the whole stream was read.
  int32_t Load(const std::vector<uint8_t>& bytes, FeatureFactory factory = CountingFactory, int32_t* kind = nullptr) {
    try {
      CArchive ar{std::span<const uint8_t>(bytes)};
      map_.Serialize(ar, factory, 4);
      EXPECT_EQ(ar.GetBytesLeft(), 0u);
    } catch (const CFeatureKindNotBuilt& e) {
      if (kind) *kind = e.kind;
      return e.m_cause;
    } catch (const CArchiveException& e) {
      return e.m_cause;
    }
    return CArchiveException::none;
  }
  void Fill(std::initializer_list<const wchar_t*> keys) {
    for (const wchar_t* key : keys) map_.SetAt(key, NewTestFeature(key, 1, &destroyed_));
  }

  CMapStringToFeature map_;
  std::vector<std::wstring> destroyed_;
  long objects_ = 0;
};

TEST_F(FeatureMapStore, AnEmptyMapIsFourZeroBytesAndLoadsBackEmpty) {
  CMapStringToFeature empty;
  // The count here is 32 bits wide, where the light map starts with two bytes.
  EXPECT_EQ(Store(empty), std::vector<uint8_t>({0, 0, 0, 0}));
  Fill({L"old"});
  EXPECT_EQ(Load({0, 0, 0, 0}), CArchiveException::none);
  EXPECT_TRUE(map_.IsEmpty());
  // Even a count of zero empties the map first, which destroys "old".
  EXPECT_EQ(destroyed_, std::vector<std::wstring>{L"old"});
}

TEST_F(FeatureMapStore, StoreLoadStoreGivesTheSameBytes) {
  CMapStringToFeature source;
  // "pah" and "pay" differ by 17 in their last character (104 and 121), so they share one of the
  // 17 buckets. Equal bytes therefore require that the order within a bucket survives loading,
  // although new entries go to the front of a bucket.
  for (const wchar_t* key : {L"{A1}", L"{B2}", L"pah", L"pay"}) {
    // The count is read before the key is added, so the orders run from 1 to 4 and the extras from
    // 40 to 43; "pay", the last, gets 43.
    qvtest::TestFeature* f = NewTestFeature(key, static_cast<int32_t>(source.GetCount()) + 1);
    f->name = std::wstring(L"Plot of ") + key;
    f->extra = 40 + static_cast<int32_t>(source.GetCount());
    source.SetAt(key, f);
  }
  const std::vector<uint8_t> stored = Store(source);
  ASSERT_EQ(Load(stored), CArchiveException::none);
  EXPECT_EQ(g_created, 4);
  EXPECT_EQ(map_.GetCount(), 4u);
  EXPECT_EQ(Store(map_), stored);
  CQVPostPlot* pay = nullptr;
  ASSERT_TRUE(map_.Lookup(L"pay", &pay));
  EXPECT_EQ(pay->name, L"Plot of pay");
  EXPECT_EQ(AsTest(pay)->extra, 43);
  // The map holds the sole reference to a feature it loaded.
  EXPECT_EQ(pay->refCount, 1u);
  EXPECT_EQ(pay->document, nullptr);  // attached later by the document
}

TEST_F(FeatureMapStore, LoadingIntoAFilledMapReleasesEachFeatureOnceFirst) {
  CMapStringToFeature source;
  source.SetAt(L"new", NewTestFeature(L"new", 1));
  const std::vector<uint8_t> stored = Store(source);
  Fill({L"a", L"b", L"c"});
  ASSERT_EQ(Load(stored), CArchiveException::none);
  // All three old features were gone when the factory was first called, so old and new ones never
  // exist side by side.
  EXPECT_EQ(g_destroyedAtFirstCreation, 3u);
  std::sort(destroyed_.begin(), destroyed_.end());
  EXPECT_EQ(destroyed_, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(map_.Keys(), std::vector<std::wstring>{L"new"});
}

TEST_F(FeatureMapStore, KeysOf254And255CharactersTakeTheOneAndThreeByteLengths) {
  struct Case {
    size_t length;
    std::vector<uint8_t> length_bytes;
  };
  // Length 254 is still the single byte 0xFE. From 255 on, 0xFF serves as an escape and a 16-bit
  // length follows, low byte first: 0xFF, 0xFF, 0x00.
  const Case cases[] = {{254, {0xFE}}, {255, {0xFF, 0xFF, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CMapStringToFeature source;
    const std::wstring key(c.length, L'k');
    source.SetAt(key, NewTestFeature(key));
    const std::vector<uint8_t> stored = Store(source);
    // The 32-bit count of 1, then the three-byte mark that precedes the key's length.
    std::vector<uint8_t> head = {1, 0, 0, 0, 0xFF, 0xFE, 0xFF};
    head.insert(head.end(), c.length_bytes.begin(), c.length_bytes.end());
    head.push_back('k');
    head.push_back(0);
    ASSERT_GT(stored.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + head.size()), head);
    ASSERT_EQ(Load(stored), CArchiveException::none);
    EXPECT_EQ(map_.Keys(), std::vector<std::wstring>{key});
  }
}

TEST_F(FeatureMapStore, HostileCountsAndLengthsFailBeforeAnythingIsMade) {
  RecordBytes entry_cut;  // one entry claimed, its key's length past the end
  // The length climbs through both escapes, 0xFF and 0xFFFF, to a 32-bit value. With the 16 zero
  // bytes, 26 bytes follow the count, so a claim of one entry is accepted and the failure comes
  // from the key.
  entry_cut.i32(1).u8(0xFF).u16(0xFFFE).u8(0xFF).u16(0xFFFF).i32(0x7FFFFFFF).i32s(4, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int created;
  };
  const Case cases[] = {
      {"count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"count 0x80000000", {0x00, 0x00, 0x00, 0x80}, 0},
      {"two entries claimed in six bytes", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"a key longer than the stream", entry_cut.bytes, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_created = 0;
    // Refilled for each case, because a failed load must leave the map empty too; the light map,
    // in contrast, keeps its entries.
    Fill({L"held"});
    EXPECT_EQ(Load(c.bytes), CArchiveException::endOfFile);
    // The last case expects 1: the feature is made before its key has been read in full, and must
    // be released when the key fails. TearDown's object count would show a leak.
    EXPECT_EQ(g_created, c.created);
    EXPECT_TRUE(map_.IsEmpty());
  }
}

TEST_F(FeatureMapStore, AMapOfAKindWithoutItsClassFailsNamingTheKind) {
  CMapStringToFeature source;
  source.SetAt(L"x", NewTestFeature(L"x"));
  // A start value that is no result of the load, so the 4 below can come from nothing but the
  // exception.
  int32_t kind = -5;
  EXPECT_EQ(Load(Store(source), nullptr, &kind), CArchiveException::badClass);
  EXPECT_EQ(kind, 4);
  EXPECT_STREQ(CFeatureKindNotBuilt(4).what(), "feature kind 4 (flowtraj) is not available in this build");
  // With no entries there is nothing to make.
  EXPECT_EQ(Load({0, 0, 0, 0}, nullptr), CArchiveException::none);
}

TEST_F(FeatureMapStore, AStreamCutAtAnyByteFailsAndKeepsOnlyWholeEntries) {
  CMapStringToFeature source;
  for (const wchar_t* key : {L"a", L"b"}) source.SetAt(key, NewTestFeature(key, 1));
  const std::vector<uint8_t> stored = Store(source);
  // Four bytes of count come first, then two equal halves. If an entry took 50 bytes, the stream
  // would have 104 and the first entry would end at 54.
  const size_t first_entry_end = (stored.size() - 4) / 2 + 4;  // the two entries are alike in size
  // The loop stops short of the full size, which would load without an error. Each load drops what
  // the previous cut left in the map, so the count below belongs to the current cut alone.
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Load(std::vector<uint8_t>(stored.begin(), stored.begin() + cut)), CArchiveException::endOfFile);
    EXPECT_EQ(map_.GetCount(), cut >= first_entry_end ? 1u : 0u);
  }
}

}  // namespace
