// The XY-data series beyond what the wall feature's tests cover: the
// argument each table mode reads, tables without points (the constant
// answers), the forms SetTable refuses, table texts, formulas checked and
// parsed (and parsed again when loaded), the upper slots (Clone, limits),
// CopyFrom and the stored form of an object without points.
#include "post/tasks/CXYData.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// Exercises the series object through its calls: looking up values, filling tables, parsing
// formulas, copying, and storing and loading. The object is reference counted, so the smart
// pointer gives its reference back with Release and does not delete it. Tests get an object from
// MakeXY, often write its tables directly, and read the result through the getters or from the
// stored bytes.
struct Releaser {
  void operator()(CXYData* d) const { d->Release(); }
};
using XY = std::unique_ptr<CXYData, Releaser>;

// The pointer takes over the reference that comes with the new object. An id and a mode are set
// here; a test fills in the rest.
XY MakeXY(int32_t id, int32_t mode) {
  XY d(CXYData::CreateObject());
  d->put_ParamId(id);
  d->put_Mode(mode);
  return d;
}

// The caller owns the array and must clear the variant. The data is written between the access and
// unaccess calls, because an array left locked could not be destroyed later.
VARIANT DoubleArray(const std::vector<double>& values) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  for (size_t i = 0; i < values.size(); ++i) static_cast<double*>(data)[i] = values[i];
  SafeArrayUnaccessData(v.parray);
  return v;
}

TEST(XYDataSeries, EachTableModeReadsItsOwnArgument) {
  const struct {
    int32_t mode;
    int argument;  // 0 x, 1 y, 2 z, 3 t, 4 a
  } cases[] = {{2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {13, 4}, {14, 4}, {15, 4}};
  for (const auto& c : cases) {
    XY d = MakeXY(CXYData::kAnyModeId, c.mode);
    d->xValues = {0.0, 10.0};
    d->yValues = {0.0, 100.0};
    // Just the argument under test is not zero. On the line from (0, 0) to (10, 100) it gives 25
    // for 2.5, while reading a wrong argument would give 0.
    double arguments[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    arguments[c.argument] = 2.5;
    double value = -1.0;
    ASSERT_EQ(d->GetValue(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], &value), S_OK);
    EXPECT_EQ(value, 25.0) << "mode " << c.mode;
  }
  // A one-point table gives its value everywhere.
  XY one = MakeXY(1032, 2);
  one->xValues = {4.0};
  one->yValues = {7.0};
  // Below, at and above the single point, so there is no second point to interpolate with.
  for (const double x : {-1e9, 4.0, 1e9}) {
    double value = 0.0;
    one->GetValue(x, 0, 0, 0, 0, &value);
    EXPECT_EQ(value, 7.0) << x;
  }
}

// A table mode without points answers the constant instead of dividing by
// zero or reading an empty table.
TEST(XYDataSeries, ATableWithoutPointsAnswersTheConstant) {
  XY d = MakeXY(1032, 0);
  // The constant is set in mode 0 and must survive the change to a table mode, where it becomes
  // the fallback.
  d->put_Constant(12.5);
  d->put_Mode(2);
  double value = 0.0;
  ASSERT_EQ(d->GetValue(1.0, 2.0, 3.0, 4.0, 5.0, &value), S_OK);
  EXPECT_EQ(value, 12.5);
  value = 0.0;
  ASSERT_EQ(d->get_Average(&value), S_OK);
  EXPECT_EQ(value, 12.5);

  // With points: the mean of y in a table mode, the constant in mode 0.
  d->xValues = {0.0, 1.0, 2.0};
  d->yValues = {1.0, 2.0, 6.0};
  d->get_Average(&value);
  // The plain mean of y, (1 + 2 + 6) / 3 = 3; the spacing of x plays no part here.
  EXPECT_EQ(value, 3.0);
  // The points stay in the object, but mode 0 does not look at them.
  d->put_Mode(0);
  d->get_Average(&value);
  EXPECT_EQ(value, 12.5);
}

TEST(XYDataSeries, SetTableTakesOnlyOneDimensionalArraysOfDoubles) {
  XY d = MakeXY(1032, 2);
  VARIANT five = DoubleArray({1, 2, 3, 4, 5});
  VARIANT three = DoubleArray({10, 20, 30});
  // Arrays of unequal length are cut to the shorter one: five x and three y values make three
  // points.
  ASSERT_EQ(d->SetTable(five, three), S_OK);
  EXPECT_EQ(d->xValues, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(d->yValues, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(d->mode, 2);

  VARIANT empty;
  VariantInit(&empty);
  VARIANT scalar;
  VariantInit(&scalar);
  scalar.vt = VT_R8;
  scalar.dblVal = 1.0;
  VARIANT longs;
  VariantInit(&longs);
  longs.vt = VT_ARRAY | VT_I4;
  longs.parray = SafeArrayCreateVector(VT_I4, 0, 3);
  VARIANT square;
  VariantInit(&square);
  // Two by two doubles have the right element type, so the number of dimensions alone is the
  // reason for the refusal.
  const SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  square.vt = VT_ARRAY | VT_R8;
  square.parray = SafeArrayCreate(VT_R8, 2, bounds);
  // Each bad value is tried as x and as y, with a good array on the other side, so the refusal
  // must come from the bad one.
  for (const VARIANT* bad : {&empty, &scalar, &longs, &square}) {
    EXPECT_EQ(d->SetTable(*bad, three), E_INVALIDARG) << "vt " << bad->vt;
    EXPECT_EQ(d->SetTable(three, *bad), E_INVALIDARG) << "vt " << bad->vt;
  }
  EXPECT_EQ(d->xValues.size(), 3u) << "a refused table leaves the old one";
  // `empty` and `scalar` own no memory and need no clearing.
  for (VARIANT* v : {&five, &three, &longs, &square}) VariantClear(v);
}

TEST(XYDataSeries, TableTextsFillTheTables) {
  // Items are separated by backslashes and taken in turn as x and y, so 1, 2, 3, 4 become (1, 2)
  // and (3, 4). Blank items are skipped and a comma is read as the decimal sign, so the second
  // text gives the point (0.5, 1).
  const struct {
    const wchar_t* text;
    std::vector<double> x, y;
  } cases[] = {
      {L"1\\2\\3\\4", {1, 3}, {2, 4}},
      {L"  \\0,5\\1\\  ", {0.5}, {1}},
      {L"", {}, {}},
      {L"1\\2\\3", {}, {}},  // an odd number of items: no points
  };
  for (const auto& c : cases) {
    XY d = MakeXY(1032, 2);
    // The old point shows that a text without usable points still replaces the table, with an
    // empty one.
    d->xValues = {9.0};
    d->yValues = {9.0};
    BSTR text = qv::bstr_from_wstring(c.text);
    EXPECT_EQ(d->SetTableText(text), 0);
    SysFreeString(text);
    EXPECT_EQ(d->xValues, c.x) << qv::to_utf8(c.text);
    EXPECT_EQ(d->yValues, c.y) << qv::to_utf8(c.text);
  }
  XY d = MakeXY(1032, 2);
  d->xValues = {9.0};
  d->yValues = {9.0};
  // A null text is an error, unlike an empty one: it answers 1 and leaves the table alone.
  EXPECT_EQ(d->SetTableText(nullptr), 1);
  EXPECT_EQ(d->xValues.size(), 1u);
}

TEST(XYDataSeries, FormulasAreCheckedThenParsed) {
  XY d = MakeXY(1032, 0);
  VARIANT_BOOL ok = 0;
  BSTR number = qv::bstr_from_wstring(L"2.5");
  ASSERT_EQ(d->SetFormula(0, number, &ok), S_OK);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(d->formula, L"2.5");
  // The root is a group, so a single number is its one child.
  ASSERT_EQ(d->formulaTree.kind, FK_GROUP);
  ASSERT_EQ(d->formulaTree.children.size(), 1u);
  EXPECT_EQ(d->formulaTree.children[0]->value, 2.5);

  // Text that passes the check but does not parse (the parser takes no
  // blanks at the end) is kept as text; the tree stays.
  BSTR padded = qv::bstr_from_wstring(L" 7 ");
  EXPECT_EQ(d->SetFormula(0, padded, &ok), S_FALSE);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(d->formula, L" 7 ");
  EXPECT_EQ(d->formulaTree.children[0]->value, 2.5);
  SysFreeString(padded);

  // Text the syntax check refuses changes nothing.
  BSTR unknown = qv::bstr_from_wstring(L"speed*2");
  // Refused one stage earlier than the padded text, so not even the text is stored and the
  // previous one remains.
  EXPECT_EQ(d->SetFormula(0, unknown, &ok), S_FALSE);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(d->formula, L" 7 ");
  // An empty text is stored and keeps the tree.
  BSTR none = qv::bstr_from_wstring(L"");
  EXPECT_EQ(d->SetFormula(0, none, &ok), S_OK);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(d->formula, L"");
  EXPECT_EQ(d->formulaTree.children.size(), 1u);
  EXPECT_EQ(d->SetFormula(0, number, nullptr), E_POINTER);
  for (BSTR b : {number, unknown, none}) SysFreeString(b);

  // Loading parses the stored text again; a text that does not parse is
  // still loaded as it was stored.
  XY stored = MakeXY(1032, 0);
  // The text is written to the field directly, without SetFormula, so a tree in the loaded object
  // can only come from parsing during the load.
  stored->formula = L"4";
  XY loaded(CXYData::CreateObject());
  ASSERT_TRUE(load_all(*loaded, store(*stored)));
  ASSERT_EQ(loaded->formulaTree.children.size(), 1u);
  EXPECT_EQ(loaded->formulaTree.children[0]->value, 4.0);
  // Loaded into the object that holds the tree of `4`. The failed parse must leave an empty tree,
  // whereas a failed SetFormula keeps the old one.
  stored->formula = L"x";
  ASSERT_TRUE(load_all(*loaded, store(*stored)));
  EXPECT_EQ(loaded->formula, L"x");
  EXPECT_TRUE(loaded->formulaTree.children.empty());
}

TEST(XYDataSeries, LimitsAndCategoriesFollowTheParameterId) {
  // In this table only 1103 has a small upper limit, 0.0001, and only 1100 has a value kind other
  // than 2. The largest double leaves the value practically unbounded above.
  const struct {
    int32_t id;
    LONG lowerKind;
    double upper;
    LONG category;
    LONG valueKind;
  } cases[] = {
      {1032, 1, std::numeric_limits<double>::max(), 20, 2},
      {1046, -1, std::numeric_limits<double>::max(), 20, 2},
      {1081, 0, std::numeric_limits<double>::max(), 42, 2},
      {1087, 0, std::numeric_limits<double>::max(), 42, 2},
      {1102, -1, std::numeric_limits<double>::max(), 4, 2},
      {1103, 1, 0.0001, 42, 2},
      {1100, 1, std::numeric_limits<double>::max(), 42, 0},
  };
  for (const auto& c : cases) {
    XY d = MakeXY(c.id, 0);
    // No row expects 99, so a getter that wrote nothing would be noticed.
    LONG kind = 99, category = 99, valueKind = 99;
    double upper = 0.0;
    EXPECT_EQ(d->get_LowerLimitKind(&kind), S_OK);
    EXPECT_EQ(d->get_UpperLimit(&upper), S_OK);
    d->get_UnitCategory(&category);
    d->get_ValueKind(&valueKind);
    EXPECT_EQ(kind, c.lowerKind) << c.id;
    EXPECT_EQ(upper, c.upper) << c.id;
    EXPECT_EQ(category, c.category) << c.id;
    EXPECT_EQ(valueKind, c.valueKind) << c.id;
  }
  XY d = MakeXY(1032, 0);
  EXPECT_EQ(d->get_LowerLimitKind(nullptr), E_POINTER);
  EXPECT_EQ(d->get_UpperLimit(nullptr), E_POINTER);
  // Starts at 1, so the 0 below must have been written by the call.
  VARIANT_BOOL flag = 1;
  EXPECT_EQ(d->Unserved47(&flag), S_OK);
  EXPECT_EQ(flag, 0);
}

TEST(XYDataSeries, CloneIsIndependentAndCopyFromSkipsTablesAndNames) {
  XY d = MakeXY(1032, 2);
  d->xValues = {0.0, 1.0};
  d->yValues = {5.0, 6.0};
  d->firstName = L"x";
  d->formula = L"3";
  IXYData* copy = nullptr;
  ASSERT_EQ(d->Clone(&copy), S_OK);
  auto* clone = static_cast<CXYData*>(copy);
  // Changing the original after the copy shows that the clone has tables of its own.
  d->yValues[0] = -1.0;
  EXPECT_EQ(clone->yValues, (std::vector<double>{5.0, 6.0}));
  EXPECT_EQ(clone->firstName, L"x");
  EXPECT_EQ(clone->mode, 2);
  // The first y values are now -1 and 5, so Differs does not count the contents of the tables.
  EXPECT_FALSE(clone->Differs(*d));
  EXPECT_EQ(d->Clone(nullptr), E_POINTER);

  // Starts with another id and mode, so the equal values below must have been copied.
  XY target = MakeXY(1098, 0);
  ASSERT_EQ(target->CopyFrom(copy), S_OK);
  EXPECT_EQ(target->paramId, 1032);
  EXPECT_EQ(target->mode, 2);
  EXPECT_EQ(target->formula, L"3");
  EXPECT_TRUE(target->xValues.empty());
  EXPECT_TRUE(target->firstName.empty());
  // Clone handed out a reference that no smart pointer holds; `clone` is the same object and must
  // not be used after this.
  copy->Release();

  // An object that refuses each interface. It lives on the stack, so its reference calls count
  // nothing and delete nothing.
  struct CPlain : IUnknown {
    HRESULT QueryInterface(const IID&, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } plain;
  EXPECT_EQ(target->CopyFrom(&plain), E_INVALIDARG);
  EXPECT_EQ(target->CopyFrom(nullptr), E_INVALIDARG);
}

TEST(XYDataSeries, AnObjectWithoutPointsStoresNoValueArrays) {
  XY d = MakeXY(1032, 0);
  d->put_Constant(2.0);
  d->firstName = L"a";
  const std::vector<uint8_t> bytes = store(*d);
  // The whole record is compared, so a changed field order or an added array would show.
  EXPECT_EQ(bytes,
            RecordBytes().i32(302).f64(2.0).i32(0).i32(0).i32(1032).text("a").text("").text("").bytes);
  XY loaded = MakeXY(1032, 2);
  // The points already there must be removed by the load, although the record holds no arrays to
  // replace them.
  loaded->xValues = {1.0};
  loaded->yValues = {1.0};
  ASSERT_TRUE(load_all(*loaded, bytes));
  EXPECT_TRUE(loaded->xValues.empty());
  EXPECT_TRUE(loaded->yValues.empty());
  EXPECT_EQ(loaded->constant, 2.0);
}

}  // namespace
}  // namespace qvtest
