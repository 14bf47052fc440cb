/*
 * Exercises a parameter table that is filled by entry number and looked up either by that number
 * or through a map from parameter id to entry. Set fills entries and raises the count, BuildIdMap
 * then prepares the id lookups, and ToBytes lays the whole table out as fixed-size bytes. Each
 * test builds its own table, so no state passes between them.
 */
#include "common/results/c_preview_param_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the bytes out because the offset need not be aligned for an int32_t; the caller keeps at
// + 4 within the buffer.
int32_t i32_at(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(PreviewParamTable, SetFillsEntriesAndRaisesTheCount) {
  CPreviewParamTable t;
  EXPECT_EQ(t.Set(0, 3, L"Temperature", 2, 280.0, 300.0), 1);  // index 0 fills entry 1
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Entry(1).id, 3);
  EXPECT_EQ(t.Set(5, 5, L"Pressure", 1, 1e5, 2e5), 1);
  EXPECT_EQ(t.Count(), 5);
  EXPECT_EQ(t.Entry(2).id, 0);  // entries between stay as they were
  const SFparKey* key = t.GetKey(5);
  ASSERT_NE(key, nullptr);
  // The slot holds the parameter id, not the entry number; both are 5 here, and WireLayout tells
  // them apart with entry 2 and id 7.
  EXPECT_EQ(key->slot, 5);
  EXPECT_EQ(key->component, 0);
  EXPECT_EQ(key->cache, -2);
  EXPECT_EQ(t.GetKey(2)->slot, -1);  // never set
  EXPECT_EQ(t.GetKey(200), nullptr);
}

TEST(PreviewParamTable, RefusedRequestsWriteNothing) {
  CPreviewParamTable t;
  struct Case { int32_t index, id; std::wstring name; } cases[] = {
      {200, 1, L"a"}, {-1, 1, L"a"}, {1, 200, L"a"}, {1, -1, L"a"}, {1, 1, std::wstring(256, L'x')}};
  for (const Case& c : cases) EXPECT_EQ(t.Set(c.index, c.id, c.name, 0, 0, 0), 0) << c.index << " " << c.id;
  EXPECT_EQ(t.Count(), 0);
  // The largest accepted id and name: 255 characters plus a terminator fill the 256 UTF-16 units,
  // 512 bytes, of an entry's name.
  EXPECT_EQ(t.Set(1, 199, std::wstring(255, L'x'), 0, 0, 0), 1);
}

TEST(PreviewParamTable, RangesByIndexAndByTheDefaultParameter) {
  CPreviewParamTable t;
  t.Set(1, 3, L"T", 0, 280.0, 300.0);
  t.Set(2, 5, L"P", 0, 1.0, 2.0);
  t.BuildIdMap();
  double lo = 0, hi = 0;
  ASSERT_EQ(t.GetRange(0, &lo, &hi), 1);  // the entry of parameter id 5
  EXPECT_DOUBLE_EQ(hi, 2.0);
  EXPECT_EQ(t.GetRange(3, &lo, &hi), 0);  // above the count
  EXPECT_EQ(t.GetRange(200, &lo, &hi), 0);
  // UpdateRange counts from 0, so 0 is entry 1. With true the range only widens: 280..300 joined
  // with 285..310 gives 280..310, while false replaces both bounds.
  t.UpdateRange(0, 285.0, 295.0, true);  // inside the old bounds: kept
  t.GetRange(1, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 280.0);
  EXPECT_DOUBLE_EQ(hi, 300.0);
  t.UpdateRange(0, 285.0, 310.0, true);
  t.GetRange(1, &lo, &hi);
  EXPECT_DOUBLE_EQ(hi, 310.0);
  t.UpdateRange(0, 285.0, 295.0, false);
  t.GetRange(1, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 285.0);
  EXPECT_EQ(t.UpdateRange(-1, 0, 0, false), 0);
  EXPECT_EQ(t.UpdateRange(199, 0, 0, false), 0);
  t.Reset();
  EXPECT_EQ(t.GetRange(1, &lo, &hi), 0);
}

TEST(PreviewParamTable, DisplayFlagAndHostForms) {
  CPreviewParamTable t;
  int32_t result = -1;
  qv::Bstr name(L"Velocity");
  EXPECT_EQ(t.SetFromHost(1, 5, name.get(), 0, 0, 1, &result), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(t.Entry(1).name, u"Velocity");
  EXPECT_EQ(t.SetFromHost(1, 5, name.get(), 0, 0, 1, nullptr), E_POINTER);
  t.BuildIdMap();
  int16_t ok = -1;
  EXPECT_EQ(t.SetDisplay(0, 1, &ok), S_OK);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(t.Entry(1).display, 1);
  // An entry above the count is reported through the result, not the HRESULT.
  EXPECT_EQ(t.SetDisplay(2, 1, &ok), S_OK);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(t.SetDisplay(1, 1, nullptr), E_POINTER);
}

TEST(PreviewParamTable, WireLayout) {
  CPreviewParamTable t;
  t.Set(2, 7, L"Ab", 9, -1.5, 2.5);
  int16_t ok = 0;
  t.SetDisplay(2, 1, &ok);
  t.BuildIdMap();
  const std::vector<uint8_t> b = t.ToBytes();
  ASSERT_EQ(b.size(), 112008u);
  EXPECT_EQ(i32_at(b, 0), 2);
  // Entry 2 follows the 8-byte head and one 544-byte entry.
  const size_t e = 8 + 544;
  EXPECT_EQ(b[e], 'A');
  EXPECT_EQ(b[e + 2], 'b');
  EXPECT_EQ(b[e + 4], 0);
  EXPECT_EQ(i32_at(b, e + 512), 7);
  EXPECT_EQ(i32_at(b, e + 516), 9);
  EXPECT_EQ(b[e + 520], 1);
  double hi;
  std::memcpy(&hi, b.data() + e + 536, 8);
  EXPECT_DOUBLE_EQ(hi, 2.5);
  // Keys start after 200 entries, 8 + 200 * 544 = 108808, and take 12 bytes each, so the id map
  // starts at 111208.
  EXPECT_EQ(i32_at(b, 108808), -1);  // key of entry 1: {-1, 0, -2}
  EXPECT_EQ(i32_at(b, 108808 + 8), -2);
  EXPECT_EQ(i32_at(b, 108808 + 12), 7);
  EXPECT_EQ(i32_at(b, 111208 + 4 * 7), 2);
}

}  // namespace
