/*
 * Checks the map from keys to features against a plain model of its hash order, and checks who
 * owns the features it holds. Small helpers fill a map with test features that note their release
 * in a list, and read the keys back in iteration order. The map takes over the reference it is
 * given and gives it up on replacement, removal or clearing, so the release lists show both the
 * number and the order of releases. The last test covers the related map that holds plain records.
 */
#include "post/plots/feature_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/plots/test_feature.h"

namespace {

using qvtest::AsTest;
using qvtest::NewTestFeature;
using qvtest::TestFeature;

// The iteration order of keys by the plain definition: buckets by
// (33*h + c over the UTF-16 units) mod 17 ascending, newest first.
std::vector<std::wstring> reference_order(const std::vector<std::wstring>& inserted) {
  std::vector<std::wstring> out;
  // One pass over the keys per bucket, from the last inserted to the first, gives the newest-first
  // order within a bucket. The keys must be distinct, since a repeated one would be listed twice.
  for (uint32_t bucket = 0; bucket < 17; ++bucket) {
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
      uint32_t h = 0;
      // The hash runs over UTF-16 units, so a character beyond the BMP counts as two whatever the
      // width of wchar_t. The 32-bit value wraps on overflow. For "a", 97 mod 17 is 12; for "f",
      // 102 mod 17 is 0.
      for (char16_t c : qv::to_utf16(*it)) h = 33 * h + c;
      if (h % 17 == bucket) out.push_back(*it);
    }
  }
  return out;
}

std::vector<std::wstring> keys_of(const CMapStringToFeature& map) {
  std::vector<std::wstring> keys;
  map.ForEach([&](const std::wstring& k, CQVPostPlot*) { keys.push_back(k); });
  return keys;
}

// The map takes over the new feature's reference, so the caller has nothing to release. Using a
// key again replaces its feature, which then reports to the list it was made with.
void add(CMapStringToFeature& map, const std::wstring& key, int32_t order,
         std::vector<std::wstring>* released = nullptr) {
  map.SetAt(key, NewTestFeature(key, order, released));
}

}  // namespace

TEST(FeatureMap, IteratesInTheFrameworkOrder) {
  std::vector<std::wstring> keys;
  for (wchar_t c = L'a'; c <= L'z'; ++c) keys.push_back(std::wstring(1, c));
  // Longer keys exercise the hash beyond one unit (and its overflow).
  keys.push_back(L"{8F3C1A2B-5D4E-4F60-9A7B-0C1D2E3F4A5B}");
  // This key and the next end in 104 and 121, 17 apart, so they share a bucket and "pay", the
  // newer, must come first. Among the letters, "a" and "r" collide in the same way.
  keys.push_back(L"pah");
  keys.push_back(L"pay");
  keys.push_back(L"\U0001F600 beyond the BMP");
  keys.push_back(L"\u00E9t\u00E9");
  CMapStringToFeature map;
  for (const std::wstring& k : keys) add(map, k, 1);
  EXPECT_EQ(keys_of(map), reference_order(keys));
  // Letter case makes another key.
  add(map, L"A", 1);
  EXPECT_EQ(map.GetCount(), keys.size() + 1);
}

TEST(FeatureMap, ForEachByOrderVisitsAscendingOrderNumbers) {
  struct Case {
    const char* id;
    std::vector<std::pair<std::wstring, int32_t>> features;
    std::vector<std::wstring> visited;
  };
  const std::vector<Case> cases = {
      {"orders 3, 1, 2", {{L"a", 3}, {L"b", 1}, {L"c", 2}}, {L"b", L"c", L"a"}},
      // "f" (bucket 0) comes before "a" (bucket 12): the last met wins.
      {"equal orders: one visit, the last in iteration order",
       {{L"a", 5}, {L"f", 5}},
       {L"a"}},
      {"negative orders are never visited", {{L"a", -1}, {L"b", 0}, {L"c", 2}}, {L"b", L"c"}},
      {"empty map", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CMapStringToFeature map;
    for (const auto& [key, order] : c.features) add(map, key, order);
    std::vector<std::wstring> visited;
    // The callback is a plain function pointer and cannot capture, so the result list travels
    // through the context argument.
    map.ForEachByOrder(
        [](CQVPostPlot* f, void* context) {
          static_cast<std::vector<std::wstring>*>(context)->push_back(f->identifier);
        },
        &visited);
    EXPECT_EQ(visited, c.visited);
  }
}

TEST(FeatureMap, NextOrderIsOneAboveTheLargest) {
  CMapStringToFeature map;
  EXPECT_EQ(map.NextOrder(), 1);
  add(map, L"x", -4);
  map.SetAt(L"null", nullptr);
  // Neither the order -4 nor the null value raises the maximum above its start of 0, so the next
  // order is still 1.
  EXPECT_EQ(map.NextOrder(), 1);
  add(map, L"a", 1);
  add(map, L"b", 2);
  add(map, L"c", 7);
  // The gap between 2 and 7 is not filled: 7 + 1 = 8.
  EXPECT_EQ(map.NextOrder(), 8);
}

TEST(FeatureMap, RemovalReleasesOneReferenceEach) {
  std::vector<std::wstring> released;
  CMapStringToFeature map;
  for (const wchar_t* k : {L"a", L"f", L"b"}) add(map, k, 1, &released);
  map.SetAt(L"null", nullptr);
  EXPECT_TRUE(map.RemoveKey(L"b"));
  // A second removal finds no entry and must not release anything, so the list still has one "b".
  EXPECT_FALSE(map.RemoveKey(L"b"));
  EXPECT_EQ(released, std::vector<std::wstring>{L"b"});
  // Replacing a value releases the one it replaces.
  add(map, L"a", 2, &released);
  EXPECT_EQ(released.size(), 2u);
  // Storing the held value again with a new reference keeps one.
  CQVPostPlot* f = nullptr;
  ASSERT_TRUE(map.Lookup(L"f", &f));
  // The count goes from 1 to 2, and storing drops the reference held for the replaced value, which
  // brings it back to 1.
  f->AddRef();
  map.SetAt(L"f", f);
  EXPECT_EQ(f->refCount, 1u);
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0u);
  // In iteration order: "f" (bucket 0) before "a" (bucket 12).
  EXPECT_EQ(released, (std::vector<std::wstring>{L"b", L"a", L"f", L"a"}));
}

TEST(FeatureMap, CopyFromMakesNewObjectsAndOntoItselfDoesNothing) {
  std::vector<std::wstring> released;
  CMapStringToFeature source;
  for (const wchar_t* k : {L"a", L"pah", L"pay", L"f"}) add(source, k, 1, &released);
  CMapStringToFeature copy;
  add(copy, L"old", 1, &released);
  copy.CopyFrom(source);
  // Just the target's former feature is released; those of the source stay alive, as the copy gets
  // objects of its own.
  EXPECT_EQ(released, std::vector<std::wstring>{L"old"});
  // "pah" and "pay" share a bucket, so equal key lists mean that the copy also keeps the order
  // within a bucket.
  EXPECT_EQ(keys_of(copy), keys_of(source));
  copy.ForEach([&](const std::wstring& key, CQVPostPlot* f) {
    CQVPostPlot* original = nullptr;
    ASSERT_TRUE(source.Lookup(key, &original));
    EXPECT_NE(f, original);
    EXPECT_EQ(AsTest(f)->copiedFrom, original);
  });

  const std::vector<std::wstring> before = keys_of(source);
  // Clearing the target first would destroy the source here, so copying a map onto itself has to
  // leave keys, features and reference counts alone.
  source.CopyFrom(source);
  EXPECT_EQ(keys_of(source), before);
  EXPECT_EQ(released.size(), 1u);
  CQVPostPlot* a = nullptr;
  ASSERT_TRUE(source.Lookup(L"a", &a));
  EXPECT_EQ(a->refCount, 1u);
}

TEST(FeatureMap, UnbindReferencesVisitsEveryFeatureAndArraysFromTheEnd) {
  CMapStringToFeature map;
  add(map, L"a", 1);
  add(map, L"b", 2);
  map.SetAt(L"null", nullptr);
  map.UnbindReferences();
  map.ForEach([](const std::wstring&, CQVPostPlot* f) {
    if (!f) return;
    EXPECT_EQ(AsTest(f)->unbinds, 1);
  });

  CQVPostPlot* a = nullptr;
  CQVPostPlot* b = nullptr;
  map.Lookup(L"a", &a);
  map.Lookup(L"b", &b);
  std::vector<std::wstring> log;
  // The logs are attached after the map's own pass, so they record just the pass over the array.
  AsTest(a)->unbindLog = &log;
  AsTest(b)->unbindLog = &log;
  const std::vector<CQVPostPlot*> features = {a, nullptr, b};
  UnbindReferences(features);
  // The array is walked from its end and the null in the middle is skipped, so "b" comes before
  // "a".
  EXPECT_EQ(log, (std::vector<std::wstring>{L"b", L"a"}));
}

TEST(FeatureMap, RecordMapStoresCountKeyAndRecord) {
  CMapStringToRecord<TSurfPlotData> records;
  records[L"k1"].name = L"Surface 1";
  records[L"k2"].name = L"Surface 2";
  const std::vector<uint8_t> bytes = qvtest::store(records);
  // The count is a 16-bit value with the low byte first, unlike the 32-bit count of the feature
  // map.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0);
  CMapStringToRecord<TSurfPlotData> back;
  ASSERT_TRUE(qvtest::load_all(back, bytes));
  ASSERT_EQ(back.GetCount(), 2u);
  EXPECT_TRUE(back.Lookup(L"k2")->name == L"Surface 2");
  EXPECT_EQ(qvtest::store(back), bytes);
  // Removing the last entry empties the map.
  back.RemoveKey(L"k1");
  back.RemoveKey(L"k2");
  EXPECT_TRUE(back.IsEmpty());
}
