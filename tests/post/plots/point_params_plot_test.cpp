// The point parameters (kind 6): defaults and parts, the stream at 302 and
// in its three older layouts, the record conversion with the plane kinds
// typed, the methods whose workers are not built, and its calculators.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/hex_bytes.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/params_test_support.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/register_post_typelib.h"

namespace qvtest {
namespace {

using Points = std::unique_ptr<CQVPostPointParamsPlot, Releaser>;
// Checks the point parameters feature from creation through storage, record conversion and
// calculators. The tests share two sources: MakePoints gives a feature with its defaults, and
// Filled adds a name, a count, a spacing, one point item and one plane reference. Streams are
// assembled by hand from RecordBytes and from the output of the base classes, then loaded and
// compared field by field or as hex text. The Points pointer owns one reference and releases it
// when it goes out of scope.
Points MakePoints() { return Points(CreatePostFeature<CQVPostPointParamsPlot>()); }

// The count 7 and the spacing 0.02 differ from what a new feature holds, so a value lost in a
// stream or a copy can be told from a default. The plane is a CRefItemEx, the item class that
// carries a scale as well.
Points Filled() {
  Points p = MakePoints();
  p->name = L"Point Parameters 1";
  p->pointCount = 7;
  p->pointSpacing = 0.02;
  const double at[3] = {0.1, 0.2, 0.3};
  LONG index = 0;
  p->AddPointItem(at, qvRegionSolid, &index);
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->entityKey = L"Plane1";
  plane->refType = qvRefPlane;
  p->references.Add(plane);
  return p;
}

// Takes a plain function pointer, so the lambdas passed in can't capture and get the feature as an
// argument. This lets a test write the stream of a chosen base class alone.
std::vector<uint8_t> Written(void (*write)(CArchive&, CQVPostPointParamsPlot&), CQVPostPointParamsPlot& p) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  write(ar, p);
  return out;
}

// A point item's own stream.
RecordBytes ItemBytes(int32_t number, double x, int32_t region, const char* name) {
  // An item starts with its own version, 302 here, whatever the version of the stream around it.
  // Only x is variable; y and z are written as zeros.
  RecordBytes b;
  b.i32(302).i32(number).f64(x).f64(0).f64(0).i32(region).text(name);
  return b;
}

TEST_F(PlotTest, PointParametersStartFromTheirItemsAndAnswerTheirParts) {
  Points p = MakePoints();
  EXPECT_EQ(p->kind, 6);
  EXPECT_EQ(p->sourceMode, 1);
  EXPECT_EQ(p->pointCount, 20);
  IUnknown* main = p->GetMainUnknown();
  // These four interfaces answer with the same pointer as the main object, so the comparison below
  // is by address.
  for (const IID* iid : {&IID_IDispatch, &IID_IQVPostRefPlot, &IID_IQVPostParamsBase, &IID_IQVPostPointParamsPlot}) {
    IUnknown* got = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, reinterpret_cast<void**>(&got)), S_OK);
    EXPECT_EQ(got, main);
    got->Release();
  }
  IUnknown* point = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IQVPostPointPlot, reinterpret_cast<void**>(&point)), S_OK);
  // The point interface is a separate base part with its own address, reached through the same
  // QueryInterface.
  EXPECT_EQ(point, static_cast<IUnknown*>(p->GetPointInterface()));
  EXPECT_NE(point, main);
  point->Release();
  // Back at one after the releases above: each QueryInterface added one reference, and
  // GetMainUnknown added none.
  EXPECT_EQ(p->refCount, 1u);
}

TEST_F(PlotTest, ThePointParametersStreamAt302IsTheDataPartThenThePointBase) {
  Points p = Filled();
  // The qualified call runs the base class's Serialize alone, without the part that the feature
  // puts in front of it.
  const auto base = Written([](CArchive& ar, CQVPostPointParamsPlot& q) { q.CQVPostPointPlot::Serialize(ar); }, *p);
  RecordBytes expected;
  // The point base begins with its own version too, so a current stream opens with 302 three
  // times.
  expected.i32(302).i32(302).append(base);
  EXPECT_EQ(hex_text(store(*p)), hex_text(expected.bytes));
  Points loaded = MakePoints();
  ASSERT_TRUE(load_all(*loaded, expected.bytes));
  // Storing the loaded feature again must reproduce the bytes, which also covers fields not
  // compared one by one below.
  EXPECT_EQ(hex_text(store(*loaded)), hex_text(expected.bytes));
  EXPECT_EQ(loaded->name, L"Point Parameters 1");
  EXPECT_EQ(loaded->pointCount, 7);
  ASSERT_EQ(loaded->pointItems.size(), 1u);
  EXPECT_EQ(loaded->pointItems[0]->regionCode, qvRegionSolid);
  EXPECT_EQ(loaded->references.GetSize(), 1);
}

TEST_F(PlotTest, OlderPointParametersStreamsReadTheirLayouts) {
  Points source = Filled();
  // The plot base and the references form a block that occurs unchanged in the three older
  // layouts; only its place differs.
  const auto baseAndRefs = Written(
      [](CArchive& ar, CQVPostPointParamsPlot& q) {
        q.CQVPostPlot::Serialize(ar);
        q.references.Serialize(ar);
      },
      *source);
  // A count of one, then item 4 at x = 1.5 with region code 17, named "pt".
  const RecordBytes items = RecordBytes().i32(1).append(ItemBytes(4, 1.5, 17, "pt").bytes);
  // Below 140: the items, a word, the base and the references.
  RecordBytes v139;
  // No point count or spacing is stored here, so the loaded count stays at the default 20.
  v139.i32(139).append(items.bytes).i32(0).append(baseAndRefs);
  // 140 to 253: a word, the base and the references, a word, then the
  // point base in its old form (its version, the counts, the items).
  RecordBytes v230;
  // The inner 230 is the point base's own version, followed by the count 9, the spacing 0.5 and
  // the items.
  v230.i32(230).i32(0).append(baseAndRefs).i32(0).i32(230).i32(9).f64(0.5).append(items.bytes);
  // From 254: a word and the point base.
  RecordBytes v254;
  // From 254 the point base also stores two modes, here 0 and 1, between the spacing and the
  // items, and the plot base moves to the end behind a 302.
  v254.i32(254).i32(0).i32(254).i32(9).f64(0.5).i32(0).i32(1).append(items.bytes).i32(302).append(baseAndRefs);
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    int32_t pointCount;
  } cases[] = {{"139", v139.bytes, 20}, {"230", v230.bytes, 9}, {"254", v254.bytes, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Points loaded = MakePoints();
    ASSERT_TRUE(load_all(*loaded, c.bytes));
    EXPECT_EQ(loaded->name, L"Point Parameters 1");
    EXPECT_EQ(loaded->pointCount, c.pointCount);
    ASSERT_EQ(loaded->pointItems.size(), 1u);
    EXPECT_EQ(loaded->pointItems[0]->pointName, L"pt");
    EXPECT_EQ(loaded->pointItems[0]->position[0], 1.5);
    EXPECT_EQ(loaded->references.GetSize(), 1);
  }
}

TEST_F(PlotTest, AStoredPointValueRecordConvertsWithItsPlanesTyped) {
  TPointValueData record;
  record.order = 4;
  record.name = L"Point Parameters 4";
  record.title = L"Probes";
  // Filled in to prove the opposite: the conversion must leave the feature's own name empty.
  record.coordSysName = L"not taken";
  // Pairs each stored plane kind with the reference type it becomes. Kinds 1, 5 and 6 have types
  // of their own; the others, including the out-of-sequence 9, become reference planes.
  const struct {
    int32_t kind, type;
  } kinds[] = {{0, qvRefPlane}, {1, qvRefFace},       {2, qvRefPlane},    {3, qvRefPlane},
               {4, qvRefPlane}, {5, qvRefPlanarFace}, {6, qvRefEntity27}, {9, qvRefPlane}};
  for (const auto& k : kinds) {
    TCutPlaneData plane;
    plane.refKind = k.kind;
    // A distinct key per kind, such as "key5", lets the loop below find each converted reference
    // whatever its position in the list.
    plane.entityKey = L"key" + std::to_wstring(k.kind);
    plane.scale = 0.5;
    record.planes.SetAt(plane.entityKey, plane);
  }
  TPointData point;
  point.number = 2;
  point.position[1] = 0.75;
  point.regionKind = 2;
  record.pointMap.SetAt(L"P1", point);
  Points p = MakePoints();
  p->AssignFromRecord(record);
  EXPECT_EQ(p->order, 4);
  EXPECT_EQ(p->name, L"Point Parameters 4");
  EXPECT_EQ(p->title, L"Probes");
  EXPECT_TRUE(p->coordSysName.empty());
  ASSERT_EQ(p->references.GetSize(), 8);
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    CRefItem* found = nullptr;
    ASSERT_EQ(p->references.FindById(L"key" + std::to_wstring(k.kind), &found), 1);
    EXPECT_EQ(found->refType, k.type);
    // The converted item must be the extended class, or the plane's scale of 0.5 would have no
    // place to go.
    ASSERT_NE(dynamic_cast<CRefItemEx*>(found), nullptr);
    EXPECT_EQ(dynamic_cast<CRefItemEx*>(found)->scale, 0.5);
  }
  ASSERT_EQ(p->pointItems.size(), 1u);
  EXPECT_EQ(p->pointItems[0]->pointName, L"P1");
  EXPECT_EQ(p->pointItems[0]->number, 2);
  EXPECT_EQ(p->pointItems[0]->position[1], 0.75);
  // Region kind 2 of the record becomes the porous region code.
  EXPECT_EQ(p->pointItems[0]->regionCode, qvRegionPorous);
}

TEST_F(PlotTest, APointRowAndTheAvailableParametersAnswerFailureWithoutTheirWorkers) {
  Points p = Filled();
  // Dummy non-null addresses that are never followed; they make it visible when the method sets
  // its outputs to null.
  IDispatch* titles = reinterpret_cast<IDispatch*>(0x1);
  IDispatch* values = reinterpret_cast<IDispatch*>(0x1);
  LONG columns = 5;
  EXPECT_EQ(p->GetPointRow(1, nullptr, &values, &columns), E_POINTER);
  EXPECT_EQ(p->GetPointRow(1, &titles, &values, nullptr), E_POINTER);
  // With valid addresses the answer is S_FALSE, and the outputs are still cleared, so a caller
  // finds null pointers and zero columns.
  EXPECT_EQ(p->GetPointRow(1, &titles, &values, &columns), S_FALSE);
  EXPECT_EQ(titles, nullptr);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(columns, 0);
  FakeParameterSet set;
  IDispatch* available = reinterpret_cast<IDispatch*>(0x1);
  // Here a null argument on either side gives E_INVALIDARG, unlike the E_POINTER of GetPointRow.
  EXPECT_EQ(p->GetAvailableParameters(nullptr, &available), E_INVALIDARG);
  EXPECT_EQ(p->GetAvailableParameters(&set, nullptr), E_INVALIDARG);
  // The output is set to null even though the call fails.
  EXPECT_EQ(p->GetAvailableParameters(&set, &available), E_NOTIMPL);
  EXPECT_EQ(available, nullptr);
}

TEST_F(PlotTest, PointParametersMakeTheirOwnCalculatorsAndNeitherStoreNorCopyThem) {
  Points p = Filled();
  FakeResultsFiles files;
  // One results file leads to one calculator, the count checked again at the end.
  files.items = {{L"a.fld", 10, 0.0}};
  ASSERT_EQ(p->SetCalculators(&files), S_OK);
  IDispatch* calculator = nullptr;
  ASSERT_EQ(p->GetCalculator(1, &calculator), S_OK);
  IUnknown* own = nullptr;
  // Answering this interface shows that the feature made its own kind of calculator and not a
  // general one.
  EXPECT_EQ(calculator->QueryInterface(IID_IPostPointParamsValue, reinterpret_cast<void**>(&own)), S_OK);
  own->Release();
  calculator->Release();
  // The pointer takes over the reference that comes with the new copy, so no AddRef is needed.
  Points copy(static_cast<CQVPostPointParamsPlot*>(p->CreateCopy()));
  EXPECT_TRUE(copy->Calculators().empty());
  Points loaded = MakePoints();
  ASSERT_TRUE(load_all(*loaded, store(*p)));
  EXPECT_TRUE(loaded->Calculators().empty());
  // The source still has its calculator: copying and storing left it in place.
  EXPECT_EQ(p->Calculators().size(), 1u);
}

TEST_F(PlotTest, PointParametersMethodsAreReachedByNameThroughThePostTypeLibrary) {
  // Registered first because the names below are resolved to their numbers through the type
  // library.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  Points p = MakePoints();
  IDispatch* main = static_cast<IQVPostPointParamsPlot*>(p.get());
  EXPECT_EQ(DispidOf(main, u"GetCalculatorTexts"), 40);
  EXPECT_EQ(DispidOf(main, u"RemoveAllCalculators"), 41);
  EXPECT_EQ(DispidOf(main, u"GetPointRow"), 44);
  VARIANT result;
  ASSERT_EQ(CallByName(main, u"RemoveAllCalculators", {}, &result), S_OK);
}

}  // namespace
}  // namespace qvtest
