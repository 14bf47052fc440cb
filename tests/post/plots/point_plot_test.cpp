// The point plot base and its point items: the share of points each
// measured reference gets, the items and the point cache, the spacing
// that would place unbounded points, the stream of every version and the
// copy. The plot is met through a trajectory feature, its first final
// class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/com/bstr.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "postapi/IQVVariantArray.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"
#include "post/plots/stored_records.h"

namespace qvtest {
namespace {

// Covers the point plot base on its own: how a count is shared among measures, how point items are
// kept, when the computed points are cached and how everything is stored and copied. GetPoints
// fills a cache that later calls reuse until a setter or an item change drops it. The stream tests
// write known values with FillPoints, build the matching bytes by hand with PointPart and load
// them at versions on both sides of each layout change. Each plot is owned by a pointer whose
// deleter calls Release.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Plot = std::unique_ptr<CQVPostFlowTrajPlot, Releaser>;
Plot MakePlot() { return Plot(CreatePostFeature<CQVPostFlowTrajPlot>()); }

std::vector<int32_t> Share(std::vector<double> measures, int32_t count, double spacing, int32_t mode) {
  return SPointShare::Distribute(measures, count, spacing, mode);
}

// Mode 0 shares a count in proportion to the measures, and mode 1 divides each measure by the
// spacing and rounds down, so 10.5 gives 10. No reference gets less than one point. Ten points
// over three equal measures give 3, 4 and 3: the second share depends on the first, and the last
// takes what remains. A point given to a tiny face is not taken from the rest, so that total can
// exceed the count.
TEST(PointShare, SpreadsByMeasureAndGivesTheRestToTheLast) {
  const struct {
    const char* what;
    std::vector<double> measures;
    int32_t count;
    double spacing;
    int32_t mode;
    std::vector<int32_t> expected;
  } cases[] = {
      {"areas 1 and 3", {1.0, 3.0}, 20, 0.001, 0, {5, 15}},
      {"areas 3 and 1", {3.0, 1.0}, 20, 0.001, 0, {15, 5}},
      {"a tiny face still gets one", {1e-9, 1.0}, 20, 0.001, 0, {1, 20}},
      {"rounding leaves the rest to the last", {1.0, 1.0, 1.0}, 10, 0.001, 0, {3, 4, 3}},
      {"by spacing: 0.0105 at 0.001 gives 10", {0.0105}, 20, 0.001, 1, {10}},
      {"by spacing: below one point gives one", {0.0005, 0.0021}, 20, 0.001, 1, {1, 2}},
      {"another mode gives one each", {1.0, 3.0}, 20, 0.001, 7, {1, 1}},
      {"no measure at all", {0.0, 0.0}, 20, 0.001, 0, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Share(c.measures, c.count, c.spacing, c.mode), c.expected);
  }
}

TEST_F(PlotTest, PointItemsAreNumberedFromOneAndAddedWithANewIdentifier) {
  Plot p = MakePlot();
  IQVPostPointPlot* points = p->GetPointInterface();
  const double a[3] = {1.0, 2.0, 3.0};
  LONG index = 0;
  ASSERT_EQ(points->AddPointItem(a, qvRegionSolid, &index), S_OK);
  // Indexes count from one, and the new item's index is returned.
  EXPECT_EQ(index, 1);
  ASSERT_EQ(points->AddPointItem(a, qvRegionPorous, &index), S_OK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(points->AddPointItem(a, 1, nullptr), E_POINTER);
  EXPECT_FALSE(p->pointItems[0]->pointName.empty());
  // Two items at the same position still get different generated names.
  EXPECT_NE(p->pointItems[0]->pointName, p->pointItems[1]->pointName);
  EXPECT_EQ(p->CountPointItemsInRegion(qvRegionPorous), 1);

  IUnknown* item = nullptr;
  // Index 0 and an index past the end are not errors: the answer is S_FALSE with a null item.
  EXPECT_EQ(points->GetPointItem(0, &item), S_FALSE);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(points->GetPointItem(3, &item), S_FALSE);
  ASSERT_EQ(points->GetPointItem(1, &item), S_OK);
  auto* pointItem = static_cast<IQVPointItem*>(item);
  LONG region = 0;
  EXPECT_EQ(pointItem->GetRegion(&region), S_OK);
  EXPECT_EQ(region, qvRegionSolid);
  // Starts as true so that the false for an unchanged region must have been written by the call.
  VARIANT_BOOL changed = VARIANT_TRUE;
  EXPECT_EQ(pointItem->PutRegion(qvRegionSolid, &changed), S_OK);
  EXPECT_EQ(changed, VARIANT_FALSE);
  EXPECT_EQ(pointItem->PutRegion(qvRegionFluid, nullptr), E_POINTER);
  EXPECT_EQ(pointItem->PutRegion(qvRegionFluid, &changed), S_OK);
  EXPECT_EQ(changed, VARIANT_TRUE);
  item->Release();

  int16_t flags[3] = {5, 5, 5};
  // Unlike the other item methods, this one answers a bad index with E_FAIL.
  EXPECT_EQ(points->GetPointItemFlags(0, flags), E_FAIL);
  EXPECT_EQ(points->RemovePointItem(0), S_FALSE);
  // Two items exist, so 3 is the first index past the end.
  EXPECT_EQ(points->RemovePointItem(3), S_FALSE);
  EXPECT_EQ(points->RemovePointItem(1), S_OK);
  LONG count = 0;
  points->GetPointItemCount(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(p->pointItems[0]->regionCode, qvRegionPorous);  // the later item moved down
  EXPECT_EQ(points->ClearPointItems(), S_OK);
  EXPECT_TRUE(p->pointItems.empty());
}

TEST_F(PlotTest, PointItemInfoNamesTheRegionAndFormatsTheCoordinates) {
  // The region names come from the module's texts, so these are loaded before the plot is asked
  // for them.
  LoadModuleTexts();
  CDoc* doc = MakeDocInFolder();
  Plot p = MakePlot();
  p->SetDoc(doc);
  IQVPostPointPlot* points = p->GetPointInterface();
  const double a[3] = {0.5, -1.0, 2.0};
  LONG index = 0;
  points->AddPointItem(a, qvRegionSolid, &index);
  // The code is stored as given, without a check against the known regions.
  points->AddPointItem(a, 5, &index);  // a code without a text
  BSTR region = nullptr, id = nullptr;
  IDispatch* coordinates = nullptr;
  EXPECT_EQ(points->GetPointItemInfo(1, nullptr, &id, &coordinates), E_POINTER);
  EXPECT_EQ(points->GetPointItemInfo(3, &region, &id, &coordinates), S_FALSE);
  ASSERT_EQ(points->GetPointItemInfo(1, &region, &id, &coordinates), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(region), p->regionNames[qvRegionSolid]);
  EXPECT_FALSE(p->regionNames[qvRegionSolid].empty());
  EXPECT_EQ(qv::bstr_to_wstring(id), p->pointItems[0]->pointName);
  // The coordinates arrive as a variant array with one entry for each of x, y and z.
  auto* list = static_cast<IQVVariantArray*>(coordinates);
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(count, 3);
  // Both strings belong to the caller and are freed before the next call overwrites the pointers.
  SysFreeString(region);
  SysFreeString(id);
  coordinates->Release();
  ASSERT_EQ(points->GetPointItemInfo(2, &region, &id, &coordinates), S_OK);
  EXPECT_TRUE(qv::bstr_to_wstring(region).empty());
  // Looking up the unknown code leaves an entry for it in the map, with an empty text.
  EXPECT_EQ(p->regionNames.count(5), 1u);
  SysFreeString(region);
  SysFreeString(id);
  coordinates->Release();
  // The plot lets go of the document before the test gives up its own reference.
  p->SetDoc(nullptr);
  doc->Release();
}

TEST_F(PlotTest, GetPointsComputesOnceUntilSomethingThatAffectsThemChanges) {
  CDoc* doc = MakeDoc();
  Plot p = MakePlot();
  p->SetDoc(doc);
  IQVPostPointPlot* points = p->GetPointInterface();
  // Mode 1 takes the points from the items, so one item gives exactly one point.
  points->PutSourceMode(1);
  const double a[3] = {1.0, 2.0, 3.0};
  LONG index = 0;
  points->AddPointItem(a, qvRegionFluid, &index);
  int count = 0;
  float* got = nullptr;
  ASSERT_EQ(p->GetPoints(&count, &got), 1);
  ASSERT_EQ(count, 1);
  // Index 2 is the z of the first point, narrowed from double to float.
  EXPECT_EQ(got[2], 3.0f);
  // A change made behind the plot's back is not seen: the cache answers.
  p->pointItems[0]->position[2] = 9.0;
  ASSERT_EQ(p->GetPoints(&count, &got), 1);
  EXPECT_EQ(got[2], 3.0f);
  // The same spacing again keeps the cache; each real change drops it.
  EXPECT_EQ(points->PutPointSpacing(0.001), S_OK);
  // 0.001 is already the default spacing, so setting it changes nothing and the cached point
  // stays.
  EXPECT_EQ(p->cachedCount, 1);
  // Each entry makes one real change through the interface. The last adds an item and removes it
  // again, which leaves the plot with its single item.
  const struct {
    const char* what;
    void (*change)(IQVPostPointPlot*);
  } changes[] = {
      {"spacing", [](IQVPostPointPlot* q) { q->PutPointSpacing(0.002); }},
      {"count", [](IQVPostPointPlot* q) { q->PutPointCount(21); }},
      {"distribution mode", [](IQVPostPointPlot* q) { q->PutDistributionMode(1); }},
      {"items", [](IQVPostPointPlot* q) {
         const double b[3] = {0, 0, 0};
         LONG i = 0;
         q->AddPointItem(b, 1, &i);
         q->RemovePointItem(2);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // Fills the cache again before each change; otherwise the check for an empty cache would pass
    // without the change having done anything.
    ASSERT_EQ(p->GetPoints(&count, &got), 1);
    c.change(points);
    EXPECT_EQ(p->cachedCount, 0);
    EXPECT_TRUE(p->cachedPoints.empty());
  }
  ASSERT_EQ(p->GetPoints(&count, &got), 1);
  // The position set directly at the start shows up only now, because the points have been
  // computed afresh.
  EXPECT_EQ(got[2], 9.0f);
  p->SetDoc(nullptr);
  doc->Release();
}

TEST_F(PlotTest, PointsFromItemsOrReferencesNeedSomethingToGiveThem) {
  CDoc* doc = MakeDoc();
  Plot p = MakePlot();
  int count = 7;
  // Any non-null address will do; it is there to show that a failing call resets the pointer.
  float* got = reinterpret_cast<float*>(&count);
  p->sourceMode = 1;
  EXPECT_EQ(p->GetPoints(&count, &got), 0);  // no items
  EXPECT_EQ(count, 0);
  EXPECT_EQ(got, nullptr);
  p->sourceMode = 0;
  p->SetDoc(doc);
  // Mode 0 takes points from references, and the list is still empty.
  EXPECT_EQ(p->GetPoints(&count, &got), 0);  // no references
  EXPECT_EQ(p->ValidateReferences(), 0);
  p->sourceMode = 5;
  EXPECT_EQ(p->GetPoints(&count, &got), 0);  // no such source
  p->sourceMode = 1;
  // With items as the source there are no references to check, so validation passes where mode 0
  // gave 0.
  EXPECT_EQ(p->ValidateReferences(), 1);
  p->SetDoc(nullptr);
  doc->Release();
}

TEST_F(PlotTest, ASpacingOfZeroOrLessIsRefusedAndTheOldValueKept) {
  Plot p = MakePlot();
  IQVPostPointPlot* points = p->GetPointInterface();
  ASSERT_EQ(points->PutPointSpacing(0.004), S_OK);
  // NaN and infinity need a check of their own: a NaN compares false with everything and infinity
  // is above zero, so a plain test for zero or less would let both through.
  for (double bad : {0.0, -0.001, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(points->PutPointSpacing(bad), E_INVALIDARG);
    double kept = 0.0;
    points->GetPointSpacing(&kept);
    // A refused value must leave the last accepted spacing, 0.004, in place, not the default.
    EXPECT_EQ(kept, 0.004);
  }
}

// --- the stream ---

void FillPoints(CQVPostPointPlot& p) {
  // The values differ from the defaults (20, 0.001 and mode 0), so a field skipped by the reader
  // can be recognised.
  p.pointCount = 33;
  p.pointSpacing = 0.25;
  p.sourceMode = 1;
  p.distributionMode = 1;
  const double a[3] = {0.5, -1.5, 2.5};
  LONG index = 0;
  p.GetPointInterface()->AddPointItem(a, qvRegionPorous, &index);
  // Number and name are replaced with fixed values because the name given on adding is generated
  // and would make the bytes unpredictable.
  p.pointItems[0]->number = 4;
  p.pointItems[0]->pointName = L"P";
}

// The point part's stream of `version` for FillPoints' values; the base
// and references follow from 254.
RecordBytes PointPart(int32_t version) {
  RecordBytes b;
  b.i32(version);
  // Count and spacing are stored from version 224 and the two modes from 254, each group placed
  // before the items.
  if (version >= 224) b.i32(33).f64(0.25);
  if (version >= 254) b.i32(1).i32(1);
  // One item follows: its own version 302, number 4, three coordinates, region code 17 and the
  // name.
  b.i32(1).i32(302).i32(4).f64(0.5).f64(-1.5).f64(2.5).i32(17).text("P");
  return b;
}

TEST_F(PlotTest, ThePointStreamReadsEveryVersionItsLayoutHolds) {
  Plot stored = MakePlot();
  FillPoints(*stored);
  std::vector<uint8_t> tail;
  {
    CArchive ar(tail);
    int32_t second = 302;
    // The second version number stands between the items and the plot base, so it belongs to the
    // tail.
    ar << second;
    stored->CQVPostPlot::Serialize(ar);
    stored->references.Serialize(ar);
  }
  std::vector<uint8_t> written;
  {
    CArchive ar(written);
    stored->CQVPostPointPlot::Serialize(ar);
  }
  // What the plot writes must equal the hand-built bytes, so the reading cases below rest on the
  // real layout.
  EXPECT_EQ(written, PointPart(302).append(tail).bytes);
  // 223 and 253 are the last versions before a layout change. At 223 count and spacing keep their
  // defaults, and at 253 both modes stay 0 although the other values are read.
  const struct {
    int32_t version;
    int32_t count;
    double spacing;
    int32_t mode;
    bool base;
  } cases[] = {{223, 20, 0.001, 0, false}, {253, 33, 0.25, 0, false}, {254, 33, 0.25, 1, true}, {302, 33, 0.25, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    RecordBytes bytes = PointPart(c.version);
    if (c.base) bytes.append(tail);
    Plot loaded = MakePlot();
    // A mark for the plot base: the stored title is empty, so reading the base wipes this one.
    loaded->title = L"kept";
    CArchive ar{std::span<const uint8_t>(bytes.bytes)};
    loaded->CQVPostPointPlot::Serialize(ar);
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
    EXPECT_EQ(loaded->pointCount, c.count);
    EXPECT_EQ(loaded->pointSpacing, c.spacing);
    EXPECT_EQ(loaded->sourceMode, c.mode);
    EXPECT_EQ(loaded->distributionMode, c.mode);
    ASSERT_EQ(loaded->pointItems.size(), 1u);
    EXPECT_EQ(loaded->pointItems[0]->regionCode, 17);
    EXPECT_EQ(loaded->pointItems[0]->pointName, L"P");
    EXPECT_EQ(loaded->title, c.base ? L"" : L"kept");  // the base is read from 254 only
  }
}

TEST_F(PlotTest, APointItemMapsTheOldRegionNumbering) {
  // Item versions up to 278 use an older numbering, where 0 and 2 become 1 and 1 becomes 2. From
  // 279 the code is taken as it stands, so a stored 2 remains 2.
  const struct {
    int32_t schema;
    int32_t stored;
    int32_t expected;
  } cases[] = {{250, 0, 1}, {250, 1, 2}, {250, 2, 1}, {278, 1, 2}, {279, 2, 2}, {302, 17, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.schema << " " << c.stored);
    CPointItem* item = CPointItem::CreateObject();
    RecordBytes b;
    b.i32(c.schema).i32(1).f64(0).f64(0).f64(0).i32(c.stored).text("n");
    EXPECT_TRUE(load_all(*item, b.bytes));
    EXPECT_EQ(item->regionCode, c.expected);
    item->Release();
  }
  // A stored point of the record format maps kind 2 to porous.
  const struct {
    int32_t kind;
    int32_t expected;
  } records[] = {{0, 1}, {1, 2}, {2, 17}, {5, 2}};
  for (const auto& r : records) {
    CPointItem* item = CPointItem::CreateObject();
    // Set to 2 beforehand so that kind 5, which has no code of its own, is seen to end with the
    // value the item already had.
    item->regionCode = 2;
    TPointData point;
    point.number = 6;
    point.position[1] = 4.0;
    point.regionKind = r.kind;
    item->AssignFromRecord(point);
    EXPECT_EQ(item->regionCode, r.expected) << r.kind;
    EXPECT_EQ(item->number, 6);
    EXPECT_EQ(item->position[1], 4.0);
    item->Release();
  }
}

TEST_F(PlotTest, ACopyHasItsOwnItemsAndTheSourcesPoints) {
  CDoc* doc = MakeDoc();
  Plot source = MakePlot();
  source->SetDoc(doc);
  FillPoints(*source);
  int count = 0;
  float* got = nullptr;
  // The source mode is 1, so the single item gives one point although the count is 33.
  ASSERT_EQ(source->GetPoints(&count, &got), 1);
  source->direction[0] = 7.0;
  Plot copy = MakePlot();
  *copy = *source;
  ASSERT_EQ(copy->pointItems.size(), 1u);
  // The items are duplicated, not shared, so changing or clearing one plot's items leaves the
  // other's alone.
  EXPECT_NE(copy->pointItems[0], source->pointItems[0]);
  EXPECT_EQ(copy->pointItems[0]->pointName, L"P");
  EXPECT_EQ(copy->pointCount, 33);
  EXPECT_EQ(copy->cachedCount, 1);
  // The computed points travel with the copy, so it has them without a call to GetPoints.
  EXPECT_EQ(copy->cachedPoints, source->cachedPoints);
  EXPECT_EQ(copy->direction[0], 0.0);  // not copied
  source->ClearPointItems();
  EXPECT_EQ(copy->pointItems.size(), 1u);
  // Both plots are detached before the document is released.
  source->SetDoc(nullptr);
  copy->SetDoc(nullptr);
  doc->Release();
}

}  // namespace
}  // namespace qvtest
