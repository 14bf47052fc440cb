/*
 * Spells out view-settings streams for many layout versions and checks what TViewSettingsData
 * makes of them. view_stream writes the fields in stream order and adds, widens or leaves out
 * parts by version number; load_all then reads the bytes into a record whose fields are compared.
 * Other tests store a record and load it again, or cut a stream short. A change to the order or
 * width of a field in the record's load has to be matched in view_stream.
 */
#include "post/plots/view_settings_record.h"

#include <gtest/gtest.h>

#include "post/plots/record_bytes.h"

using qvtest::load_all;
using qvtest::RecordBytes;
using qvtest::store;

namespace {

struct ViewOld {
  int32_t v;
  float item18_scale = 1.0f;
};

// A view-settings stream spelled by the layout of version o.v.
std::vector<uint8_t> view_stream(const ViewOld& o) {
  const int32_t v = o.v;
  // A parameter is stored as a name from version 78 on and as a number before that. The name
  // passed in has no effect on the older streams.
  const auto param = [&](RecordBytes& b, const char* name) {
    v >= 78 ? b.text(name) : b.i32(3);
  };
  RecordBytes b;
  b.i32(v).date(40000.0).i32(0).i32(4).i32(21).i32(1);
  param(b, "Temperature");
  // The last two ints are loaded in reverse: 6 ends up in contourInts[1] and 31 in contourInts[0].
  b.date(40000.0).text("View").i32(6).i32(31);
  param(b, "Pressure");
  b.text("me").i32(2).i32(1);
  param(b, "Velocity");
  // 25 is exact both as a float and as a double, so one comparison serves the narrow and the wide
  // layout.
  v >= 59 ? b.f64(25.0) : b.f32(25.0f);
  // Filler that the load has to step over. Its length depends on the version, so a wrong length
  // would shift every field after it.
  if (v < 78) b.append(std::vector<uint8_t>(v < 48 ? 2000 : v < 74 ? 3200 : 6400, 0xAA));
  if (v < 48) b.i32(7).i32(8);
  if (v < 78) b.count(1).text("old");
  if (v >= 24) {
    if (v >= 78) {
      b.count(1).text("Density").i32(302).i32(1).f64(0.5).f64s(15, 0.0);
    } else {
      // The old table has 16 columns and 50 or 100 rows, with floats before version 48 and doubles
      // from then on. At version 74 that makes 100 x 16 x 8 = 12800 bytes, followed by one int per
      // row.
      const int rows = v < 74 ? 50 : 100;
      for (int i = 0; i < rows * 16; ++i) v < 48 ? b.f32(1.0f) : b.f64(1.0);
      b.i32s(rows, 0);
    }
    param(b, "Density");
    b.i32(1).i32(128).f64s(6, 0.5).f64(0.75);
    b.i32s(11, 0);                     // display options
    b.i32s(6, 0).text("Courier");      // first font
    b.i32s(4, 0).text("Courier");      // second font
    // The scale sits behind 35 other words, and its position matters: versions before 29 derive
    // other fields from this float.
    b.i32s(35, 0).f32(o.item18_scale).i32s(5, 0);  // item-18 block
  }
  // From here on each threshold only adds fields, so a stream of version 33 carries the parts of
  // 26 and 29 as well.
  if (v >= 26) b.i32(2);
  if (v >= 29) b.i32s(11, 0);
  if (v >= 33) b.i32s(17, 0);
  if (v >= 35) b.text("").text("").f64s(16, 0.0);
  if (v >= 51) b.i32(0).i32(1);
  if (v >= 53) b.i32(0xFFFFFF).i32(0);
  if (v >= 109) b.i32(0);
  if (v >= 78) {
    b.count(1).text("Pressure").f64(9.0);  // isolinesMax
    b.count(0).count(0).count(0).count(0).count(0);
  }
  return b.bytes;
}

}  // namespace

TEST(ViewSettingsRecord, DefaultRecordRoundTripsWithItsDefaults) {
  TViewSettingsData source;
  source.clipDouble = 0.125;
  TViewSettingsData back;
  // These two start with values other than the defaults, so the checks below pass only if the load
  // overwrites them.
  back.name = L"other";
  back.item20Block.words[0] = 0;
  ASSERT_TRUE(load_all(back, store(source)));
  EXPECT_TRUE(back.name == L" ");
  EXPECT_TRUE(back.author == L" ");
  EXPECT_EQ(back.clipDouble, 0.125);
  EXPECT_EQ(back.item20Block.GetFloat(0), 1.0f);
  EXPECT_EQ(back.item20Block.words[1], 0xFF0000u);
  EXPECT_EQ(back.item20Block.words[22], 0xFFFFFFu);
  EXPECT_EQ(back.item18Block.GetFloat(31), -10.0f);
  EXPECT_EQ(back.firstFont.GetFloat(1), 0.4f);
  EXPECT_TRUE(back.firstFontFace == L"Arial");
  EXPECT_EQ(back.isosurfaceInt, 255);
  // Storing again and comparing bytes also covers the fields that have no check of their own.
  EXPECT_EQ(store(back), store(source));
}

TEST(ViewSettingsRecord, EveryOldLayoutIsConsumedWhole) {
  // For each threshold in view_stream the list has the version itself and one below it, such as 47
  // and 48 or 108 and 109. A new threshold needs its own pair here.
  for (int32_t v : {23, 24, 26, 28, 29, 33, 35, 47, 48, 51, 53, 58, 59, 73, 74, 77, 78, 108,
                    109, 302}) {
    SCOPED_TRACE(v);
    TViewSettingsData r;
    ASSERT_TRUE(load_all(r, view_stream({.v = v})));
    EXPECT_TRUE(r.name == L"View");
    EXPECT_EQ(r.vectorDouble, 25.0);
    EXPECT_EQ(r.contourInts[0], 31);
    EXPECT_EQ(r.contourInts[1], 6);
    EXPECT_EQ(r.isolineInt, 21);
    if (v >= 24) {
      EXPECT_EQ(r.clipDouble, 0.75);
    }
    if (v >= 26) {
      EXPECT_EQ(r.extraIntA, 2);
    }
  }
}

TEST(ViewSettingsRecord, Version47And48DifferInTheirTables) {
  const std::vector<uint8_t> v47 = view_stream({.v = 47});
  const std::vector<uint8_t> v48 = view_stream({.v = 48});
  // 1200 more skipped bytes, no two dropped ints, doubles in place of
  // floats in the 50 x 16 table.
  EXPECT_EQ(v48.size(), v47.size() + 1200 - 8 + 50 * 16 * 4);
  TViewSettingsData a, b;
  ASSERT_TRUE(load_all(a, v47));
  ASSERT_TRUE(load_all(b, v48));
  EXPECT_EQ(a.isosurfaceFlag, 1);
  EXPECT_EQ(b.isosurfaceInt, 128);
  // The numeric table of the old layout is read past, and no map entries are made from it.
  EXPECT_TRUE(a.isosurfaceValues.IsEmpty());
}

TEST(ViewSettingsRecord, Version28DerivesItem20AndFontSizesFromTheItem18Float) {
  TViewSettingsData r;
  ASSERT_TRUE(load_all(r, view_stream({.v = 28, .item18_scale = 2.0f})));
  // The sizes are fixed shares of the scale: 2.0 x 0.5 = 1.0 here and 2.0 x 0.8 = 1.6 for the
  // second font.
  EXPECT_EQ(r.firstFont.GetFloat(5), 1.0f);
  EXPECT_EQ(r.secondFont.GetFloat(3), 1.6f);
  // These word numbers count from one, hence the subtraction: words 1, 9, 10 and 11 are indexes 0,
  // 8, 9 and 10.
  for (size_t word : {1, 9, 10, 11}) EXPECT_EQ(r.item20Block.GetFloat(word - 1), 2.0f);
  EXPECT_EQ(r.item20Block.GetFloat(7), 1.0f);  // word 8: half the float
  EXPECT_EQ(r.item20Block.words[1], 0xFF0000u);  // others keep their defaults

  TViewSettingsData r29;
  ASSERT_TRUE(load_all(r29, view_stream({.v = 29, .item18_scale = 2.0f})));
  EXPECT_EQ(r29.item20Block.words[0], 0u);  // read from the stream
}

TEST(ViewSettingsRecord, Version23EndsAfterTheDroppedTextsAndStillDerives) {
  TViewSettingsData r;
  ASSERT_TRUE(load_all(r, view_stream({.v = 23})));
  EXPECT_TRUE(r.firstFontFace == L"Arial");
  // This stream holds no scale, so the derivation works with 1.0 and gives 0.5 and 0.8.
  EXPECT_EQ(r.firstFont.GetFloat(5), 0.5f);
  EXPECT_EQ(r.secondFont.GetFloat(3), 0.8f);
  EXPECT_EQ(r.item20Block.GetFloat(7), 0.5f);
}

TEST(ViewSettingsRecord, NamesAndMapsFrom78ParameterNumbersBefore) {
  TViewSettingsData v77, v78;
  ASSERT_TRUE(load_all(v77, view_stream({.v = 77})));
  ASSERT_TRUE(load_all(v78, view_stream({.v = 78})));
  for (const std::wstring* s :
       {&v77.isolinesParam, &v77.contoursParam, &v77.vectorsParam, &v77.isosurfaceParam}) {
    EXPECT_TRUE(s->empty());
  }
  EXPECT_TRUE(v77.isolinesMax.IsEmpty());
  EXPECT_TRUE(v78.isolinesParam == L"Temperature");
  EXPECT_TRUE(v78.contoursParam == L"Pressure");
  EXPECT_TRUE(v78.vectorsParam == L"Velocity");
  EXPECT_TRUE(v78.isosurfaceParam == L"Density");
  ASSERT_NE(v78.isolinesMax.Lookup(L"Pressure"), nullptr);
  EXPECT_EQ(*v78.isolinesMax.Lookup(L"Pressure"), 9.0);
  ASSERT_NE(v78.isosurfaceValues.Lookup(L"Density"), nullptr);
  EXPECT_EQ(v78.isosurfaceValues.Lookup(L"Density")->levels[0], 0.5);
}

TEST(ViewSettingsRecord, ATableLongerThanTheStreamEndsTheLoad) {
  std::vector<uint8_t> v47 = view_stream({.v = 47});
  // The cut falls inside the 2000 filler bytes, so the load runs out of data while skipping and
  // must throw.
  v47.resize(200);
  TViewSettingsData r;
  EXPECT_THROW(load_all(r, v47), CArchiveException);
}
