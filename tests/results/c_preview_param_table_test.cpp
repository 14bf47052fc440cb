#include "common/results/c_preview_param_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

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
  EXPECT_EQ(key->slot, 5);
  EXPECT_EQ(key->component, 0);
  EXPECT_EQ(key->cache, -2);
  EXPECT_EQ(t.GetKey(2)->slot, -1);  // never set
  EXPECT_EQ(t.GetKey(200), nullptr);
}

TEST(PreviewParamTable, RefusedIndexesWriteNothing) {
  CPreviewParamTable t;
  for (int32_t index : {200, 201, -1}) EXPECT_EQ(t.Set(index, 1, L"a", 0, 0, 0), 0) << index;
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.GetKey(-1), nullptr);
  EXPECT_EQ(t.Set(199, 199, L"a", 0, 0, 0), 1);
  EXPECT_EQ(t.Count(), 199);
}

TEST(PreviewParamTable, IdsBeyondTheMapAreKeptButNotMapped) {
  CPreviewParamTable t;
  ASSERT_EQ(t.Set(1, 7, L"Pressure", 0, 1, 2), 1);
  ASSERT_EQ(t.Set(2, 211, L"Solid temperature", 0, 3, 4), 1);
  ASSERT_EQ(t.Set(3, -1, L"Unnamed", 0, 5, 6), 1);
  EXPECT_EQ(t.Entry(2).id, 211);
  EXPECT_EQ(t.GetKey(2)->slot, 211);
  EXPECT_EQ(t.BuildIdMap(), S_OK);
  const std::vector<uint8_t> b = t.ToBytes();
  for (int32_t id = 0; id < 200; ++id) EXPECT_EQ(i32_at(b, 111208 + 4 * id), id == 7 ? 1 : 0) << id;
  double lo = 0, hi = 0;
  ASSERT_EQ(t.GetRange(2, &lo, &hi), 1);
  EXPECT_EQ(hi, 4);
}

TEST(PreviewParamTable, LongNamesKeepTheirFirst255Units) {
  struct Case { const char* what; std::wstring name; size_t kept; } cases[] = {
      {"exactly 255", std::wstring(255, L'p'), 255},
      {"300 cut to 255", std::wstring(300, L'p'), 255},
      // U+1F600 takes two units: the pair that would be split at the cut goes.
      {"pair across the cut", std::wstring(254, L'p') + L"\U0001F600", 254},
      {"pair before the cut", std::wstring(253, L'p') + L"\U0001F600" + L"pp", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPreviewParamTable t;
    ASSERT_EQ(t.Set(1, 5, c.name, 0, 0, 0), 1);
    EXPECT_EQ(t.Entry(1).name.size(), c.kept);
    const std::vector<uint8_t> b = t.ToBytes();
    EXPECT_EQ(b[8 + 2 * c.kept], 0);  // the terminator stays inside the 512 bytes
    EXPECT_EQ(b[8 + 2 * c.kept + 1], 0);
    EXPECT_NE(b[8 + 2 * (c.kept - 1)] | b[8 + 2 * (c.kept - 1) + 1], 0);  // the last unit kept
  }
}

TEST(PreviewParamTable, RangesByIndexAndByTheDefaultParameter) {
  CPreviewParamTable t;
  t.Set(1, 3, L"T", 0, 280.0, 300.0);
  t.Set(2, 5, L"P", 0, 1.0, 2.0);
  t.BuildIdMap();
  double lo = 0, hi = 0;
  ASSERT_EQ(t.GetRange(0, &lo, &hi), 1);  // the entry of parameter id 5
  EXPECT_DOUBLE_EQ(hi, 2.0);
  for (int32_t index : {3, 200, -1}) {  // above the count, beyond the table, below 1
    lo = hi = -7;
    EXPECT_EQ(t.GetRange(index, &lo, &hi), 0) << index;
    EXPECT_EQ(lo, -7);  // outputs untouched
    EXPECT_EQ(hi, -7);
  }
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
  EXPECT_EQ(t.UpdateRange(199, 0, 0, false), 0);  // entry 200 does not exist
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
  EXPECT_EQ(i32_at(b, 108808), -1);  // key of entry 1: {-1, 0, -2}
  EXPECT_EQ(i32_at(b, 108808 + 8), -2);
  EXPECT_EQ(i32_at(b, 108808 + 12), 7);
  EXPECT_EQ(i32_at(b, 111208 + 4 * 7), 2);
}

}  // namespace
