/*
 * Checks the byte layout and the load rules of the stored plot records. Expected streams are built
 * item by item with RecordBytes, then either compared as hex text with what store writes or fed to
 * load_all so that the fields can be checked. Where a load must overwrite a field or leave it
 * alone, the target is first given a value that the stream does not hold. The map tests run
 * SerializeMap on a CArchive directly, and the last map test pins the order in which keys are
 * listed.
 */
#include "post/plots/stored_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/hex_bytes.h"
#include "post/plots/record_bytes.h"

using qvtest::hex_text;
using qvtest::load_all;
using qvtest::RecordBytes;
using qvtest::store;

namespace {

// The values depend on the seed and differ between neighbouring items, so a swapped or skipped
// item shows up: seed 7 gives origin 7, 7.5, 8 and tag -7, and offsetMin and offsetMax are
// unequal.
TCutPlaneData sample_plane(int seed) {
  TCutPlaneData p;
  p.displayName = L"Plane " + std::to_wstring(seed);
  p.number = seed;
  p.entityKey = L"key-" + std::to_wstring(seed);
  p.refKind = 4;
  p.tag = -seed;
  for (int i = 0; i < 3; ++i) {
    p.origin[i] = seed + i * 0.5;
    p.normal[i] = i == 2 ? 1.0 : 0.0;
    p.axis[i] = i == 0 ? 1.0 : 0.0;
  }
  p.offset = 0.25;
  p.scale = 0.001;
  p.offsetMin = -1.0;
  p.offsetMax = 2.0;
  return p;
}

// The arrays are compared as raw bytes, which is stricter than ==, since 0.0 and -0.0 would
// differ. copiedOnly is left out because the stream does not carry it.
void expect_same_plane(const TCutPlaneData& a, const TCutPlaneData& b) {
  EXPECT_TRUE(a.displayName == b.displayName);
  EXPECT_EQ(a.number, b.number);
  EXPECT_TRUE(a.entityKey == b.entityKey);
  EXPECT_EQ(a.refKind, b.refKind);
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(0, std::memcmp(a.origin, b.origin, sizeof a.origin));
  EXPECT_EQ(0, std::memcmp(a.normal, b.normal, sizeof a.normal));
  EXPECT_EQ(0, std::memcmp(a.axis, b.axis, sizeof a.axis));
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.offsetMin, b.offsetMin);
  EXPECT_EQ(a.offsetMax, b.offsetMax);
}

// A plane's stream as the layout gives it, for version `v`.
std::vector<uint8_t> plane_stream(const TCutPlaneData& p, int32_t v) {
  // Both texts are fixed while the numbers come from p, so the stream describes its argument
  // correctly only for sample_plane(7).
  RecordBytes b;
  b.i32(v).f64(p.scale).i32(p.number).text("Plane 7");
  for (double d : p.normal) b.f64(d);
  for (double d : p.origin) b.f64(d);
  // Streams before version 33 hold three more doubles after the origin. No field of the sample
  // plane is 9.0, so a reader that does not skip them ends up with visibly wrong values in the
  // items that follow.
  if (v < 33) b.f64(9.0).f64(9.0).f64(9.0);
  // offsetMax goes before offsetMin in the stream, the reverse of the order in which sample_plane
  // sets them.
  b.i32(p.refKind).f64(p.offset).f64(p.offsetMax).f64(p.offsetMin).i32(p.tag).text("key-7");
  for (double d : p.axis) b.f64(d);
  return b.bytes;
}

}  // namespace

TEST(StoredRecords, DefaultCompDomainPropIs68Bytes) {
  CCompDomainProp prop;
  const std::vector<uint8_t> bytes = store(prop);
  // The version, four 4-byte items and six doubles make 4 + 16 + 48 = 68 bytes.
  ASSERT_EQ(bytes.size(), 68u);
  EXPECT_EQ(hex_text(bytes), hex_text(RecordBytes().i32(302).i32s(4, 0).f64s(6, 0.0).bytes));
}

TEST(StoredRecords, CompDomainPropFieldOrderAndFloatOpacity) {
  CCompDomainProp prop;
  prop.faceColor = 0x00332211;
  prop.faceOpacity = 0.1f;  // not exact in double: must travel as a float
  prop.boxHidden = 1;
  prop.edgeColor = 0x000000FF;
  for (int i = 0; i < 6; ++i) prop.domainBox[i] = i - 2.5;
  const std::vector<uint8_t> bytes = store(prop);
  RecordBytes want;
  want.i32(302).i32(0x332211).f32(0.1f).i32(1).i32(0xFF);
  for (double d : prop.domainBox) want.f64(d);
  EXPECT_EQ(hex_text(bytes), hex_text(want.bytes));
  CCompDomainProp back;
  ASSERT_TRUE(load_all(back, bytes));
  EXPECT_EQ(std::bit_cast<uint32_t>(back.faceOpacity), std::bit_cast<uint32_t>(0.1f));
  EXPECT_EQ(back.edgeColor, 0xFF);
  EXPECT_EQ(back.domainBox[5], 2.5);
}

TEST(StoredRecords, DefaultCutPlaneAt302) {
  TCutPlaneData plane;
  const std::vector<uint8_t> bytes = store(plane);
  // Apart from the version, scale is the one default here that is neither zero nor empty. The run
  // of six zeros cannot tell normal from origin; the distinct values in plane_stream do that.
  RecordBytes want;
  want.i32(302).f64(1.0).i32(0).text("").f64s(6, 0.0).i32(0).f64s(3, 0.0).i32(0).text("");
  want.f64s(3, 0.0);
  EXPECT_EQ(bytes.size(), 128u);
  EXPECT_EQ(hex_text(bytes), hex_text(want.bytes));
}

TEST(StoredRecords, CutPlaneOfVersion32HasThreeDoublesMoreAndTheSameFields) {
  const TCutPlaneData source = sample_plane(7);
  const std::vector<uint8_t> v33 = plane_stream(source, 33);
  const std::vector<uint8_t> v32 = plane_stream(source, 32);
  EXPECT_EQ(v32.size(), v33.size() + 24);
  TCutPlaneData a, b;
  ASSERT_TRUE(load_all(a, v33));
  ASSERT_TRUE(load_all(b, v32));
  expect_same_plane(a, b);
  expect_same_plane(a, source);
  // Written back, both are the present layout.
  EXPECT_EQ(store(a), store(b));
  // The version word takes four bytes whatever its value, so a plane written at 302 is as long as
  // the version 33 stream, and the three extra doubles are not written back.
  EXPECT_EQ(store(b).size(), v33.size());
}

TEST(StoredRecords, MediaOfVersion32KeepsItsMeshSwitchWhileAMapEntryGetsDefaults) {
  // The items are the version, three plot modes and mediaIndex. A version 32 stream ends there,
  // without PlotMode[3].
  const std::vector<uint8_t> v32 = RecordBytes().i32(32).i32(1).i32(1).i32(0).i32(5).bytes;
  TMediaData media;
  media.PlotMode[3] = 7;
  media.needRebuild = 0;
  ASSERT_TRUE(load_all(media, v32));
  EXPECT_EQ(media.PlotMode[0], 1);
  EXPECT_EQ(media.PlotMode[1], 1);
  EXPECT_EQ(media.PlotMode[2], 0);
  EXPECT_EQ(media.mediaIndex, 5);
  EXPECT_EQ(media.PlotMode[3], 7);
  EXPECT_EQ(media.needRebuild, 0);

  CMapIntToMedia map;
  map[2] = media;  // holds mesh 7 and needRebuild 0 before loading
  const std::vector<uint8_t> stream = RecordBytes().count(1).i32(2).append(v32).bytes;
  CArchive ar{std::span<const uint8_t>(stream)};
  // The entry is not loaded on top of the value the map already holds. It starts from a default
  // record, so 7 and 0 give way to 0 and 1, while the direct load above kept them.
  SerializeMap(ar, map);
  ASSERT_NE(map.Lookup(2), nullptr);
  EXPECT_EQ(map.Lookup(2)->PlotMode[3], 0);
  EXPECT_EQ(map.Lookup(2)->needRebuild, 1);
  EXPECT_EQ(map.Lookup(2)->mediaIndex, 5);
}

TEST(StoredRecords, OlderVersionsLeaveTheirMissingItemsAlone) {
  TSketchData sketch;
  sketch.sketchFlag = 9;
  // The version 27 stream ends after the key, so the 9 survives. The version 28 stream below has
  // one more item, which sets the flag to 1.
  ASSERT_TRUE(load_all(sketch, RecordBytes().i32(27).i32(3).text("S").i32(4).text("k").bytes));
  EXPECT_EQ(sketch.number, 3);
  EXPECT_EQ(sketch.tag, 4);
  EXPECT_TRUE(sketch.entityKey == L"k");
  EXPECT_EQ(sketch.sketchFlag, 9);
  ASSERT_TRUE(
      load_all(sketch, RecordBytes().i32(28).i32(3).text("S").i32(4).text("k").i32(1).bytes));
  EXPECT_EQ(sketch.sketchFlag, 1);
  // A version above the present one reads as the present one.
  TMediaData media;
  // PlotMode[3] is stored last, after mediaIndex, so the final 1 is the item that version 32
  // lacks.
  ASSERT_TRUE(load_all(media, RecordBytes().i32(999).i32s(3, 1).i32(0).i32(1).bytes));
  EXPECT_EQ(media.PlotMode[3], 1);
}

TEST(StoredRecords, DefaultsStoredAndLoadedComeBackAsDefaults) {
  TCutPlaneData plane;
  // The target starts out different from the defaults, so a field that the load failed to set
  // would keep its sample value and fail the comparison.
  TCutPlaneData target = sample_plane(3);
  target.copiedOnly = 42;
  ASSERT_TRUE(load_all(target, store(plane)));
  expect_same_plane(target, plane);
  EXPECT_EQ(target.copiedOnly, 42);  // not part of the stream

  TImageAttributesData image;
  TImageAttributesData image_back;
  image_back.sizeMode = 0;
  image_back.imageFile = L"x.bmp";
  ASSERT_TRUE(load_all(image_back, store(image)));
  EXPECT_EQ(image_back.sizeMode, 6);
  EXPECT_EQ(image_back.imageWidth, 640);
  EXPECT_EQ(image_back.imageHeight, 480);
  EXPECT_TRUE(image_back.imageFile.empty());
}

TEST(StoredRecords, LoadingAMapKeepsAbsentKeysAndReplacesPresentOnes) {
  CMapStringToPlane stored;
  stored[L"b"] = sample_plane(2);
  const std::vector<uint8_t> bytes = [&] {
    std::vector<uint8_t> out;
    CArchive ar(out);
    SerializeMap(ar, stored);
    return out;
  }();
  CMapStringToPlane target;
  target[L"a"] = sample_plane(1);
  target[L"b"] = sample_plane(9);
  CArchive ar{std::span<const uint8_t>(bytes)};
  // Key b is in both maps, so its number goes from 9 to 2. Key a is not in the stream and stays,
  // which makes loading a merge and not a replacement of the whole map.
  SerializeMap(ar, target);
  ASSERT_EQ(target.GetCount(), 2u);
  EXPECT_EQ(target.Lookup(L"a")->number, 1);
  EXPECT_EQ(target.Lookup(L"b")->number, 2);
}

TEST(StoredRecords, MapStreamsFollowTheBucketOrderOfIntAndTextKeys) {
  // Int keys fall into bucket (key >> 4) mod 17: 272 and 0 share bucket 0,
  // 16 is bucket 1; within a bucket the newest comes first.
  CMapIntToMedia medias;
  // 272 >> 4 is 17, and 17 mod 17 is 0. As 272 is inserted after 0, it is listed before it,
  // although 16 went in first of all.
  for (int32_t key : {16, 0, 272}) medias[key].mediaIndex = key;
  EXPECT_EQ(medias.Keys(), (std::vector<int32_t>{272, 0, 16}));
  // -16 as unsigned is 0xFFFFFFF0: bucket 0x0FFFFFFF mod 17 = 15.
  medias[-16].mediaIndex = -16;
  // The shift must be done on the unsigned value: bucket 15 lies after bucket 1, so -16 is listed
  // last.
  EXPECT_EQ(medias.Keys(), (std::vector<int32_t>{272, 0, 16, -16}));
  // "pah" and "pay" share bucket 0, "f" is bucket 0 too, "a" bucket 12.
  CMapStringToValue values;
  for (const wchar_t* key : {L"a", L"pah", L"pay", L"f"}) values[key] = 1.0;
  EXPECT_EQ(values.Keys(), (std::vector<std::wstring>{L"f", L"pay", L"pah", L"a"}));
}

TEST(StoredRecords, MediaDumpShowsTheRebuildFlag) {
  TMediaData media;
  std::string out;
  media.Dump(out);
  EXPECT_EQ(out, "TMediaData content:\nneedRebuild == :1\n");
  std::string none;
  TCutPlaneData().Dump(none);
  EXPECT_TRUE(none.empty());
}
