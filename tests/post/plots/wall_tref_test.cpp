// The wall reference-temperature feature and its value objects: the
// temperature it starts with, the defaults of "Default" that SetDoc adds
// without touching stored ones, GetParameter, the stream (a map of value
// objects after the base and the references) and the independent copy;
// the value object's modes, boolean values, difference test and stream.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "post/plots/CQVPostWallTref.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"
#include "post/tasks/CXYData.h"

namespace qvtest {
namespace {

// Ownership ends with Release, because the feature is reference counted.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Wall = std::unique_ptr<CQVPostWallTref, Releaser>;
Wall MakeWall() { return Wall(CreatePostFeature<CQVPostWallTref>()); }

// Gives -1.0 for an id that is not in the map. A switch that is on also has the constant -1.0, so
// this helper cannot tell those two cases apart.
double ConstantOf(const CQVPostWallTref& w, int16_t id) {
  const CXYData* data = w.parameters.Lookup(id);
  return data != nullptr ? data->constant : -1.0;
}

TEST_F(PlotTest, AWallFeatureStartsWithTheReferenceTemperatureOnly) {
  Wall w = MakeWall();
  EXPECT_EQ(w->kind, 11);
  EXPECT_EQ(w->parameters.GetCount(), 1u);
  const CXYData* t = w->parameters.Lookup(1032);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->paramId, 1032);
  EXPECT_EQ(t->mode, 0);
  EXPECT_EQ(t->constant, 293.2);
  // Starts as true, so the false below must have been written by the call.
  VARIANT_BOOL isDefault = VARIANT_TRUE;
  EXPECT_EQ(w->IsDefault(&isDefault), S_OK);
  EXPECT_EQ(isDefault, VARIANT_FALSE);
  EXPECT_EQ(w->IsDefault(nullptr), E_POINTER);
  // Another identifier gets no defaults from SetDoc.
  w->SetDoc(nullptr);
  EXPECT_EQ(w->parameters.GetCount(), 1u);
}

TEST_F(PlotTest, TheDefaultFeatureGetsEveryMissingDefaultAndKeepsStoredOnes) {
  Wall w = MakeWall();
  // The name has to be set before SetDoc, because only a feature called "Default" gets the extra
  // parameters.
  w->identifier = L"Default";
  CXYData* stored = CXYData::CreateObject();
  stored->put_ParamId(1098);
  stored->put_Constant(2e5);
  w->parameters.SetAt(1098, stored);
  w->SetDoc(nullptr);
  // The temperature 1032 and the ids 1098 to 1102 make six. The entry stored above counts as one
  // of them and is not replaced.
  EXPECT_EQ(w->parameters.GetCount(), 6u);
  EXPECT_EQ(ConstantOf(*w, 1098), 2e5);
  EXPECT_EQ(ConstantOf(*w, 1099), 1.0);
  EXPECT_EQ(ConstantOf(*w, 1102), 1.0);
  for (int16_t id : {1100, 1101}) {
    VARIANT_BOOL on = VARIANT_TRUE;
    ASSERT_EQ(w->parameters.Lookup(id)->get_BoolValue(&on), S_OK) << id;
    EXPECT_EQ(on, 0);
  }
  IDispatch* out = nullptr;
  EXPECT_EQ(w->GetParameter(1099, &out), S_OK);
  ASSERT_NE(out, nullptr);
  // GetParameter hands out a reference of its own, which the caller has to release.
  out->Release();
  // 1099 + 65536 is 66635, or 0x1044B; its low half 0x044B is 1099 again, so the same object is
  // found.
  EXPECT_EQ(w->GetParameter(1099 + 65536, &out), S_OK);  // the low 16 bits count
  out->Release();
  EXPECT_EQ(w->GetParameter(1, &out), E_FAIL);
  // The pointer still held the object released above, so the failed call has to set it to null or
  // the caller would be left with a stale pointer.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w->GetParameter(1032, nullptr), E_POINTER);
}

TEST_F(PlotTest, TheWallStreamRoundTripsAndTheCopyIsIndependent) {
  Wall w = MakeWall();
  w->identifier = L"Default";
  w->SetDoc(nullptr);
  w->parameters.Lookup(1032)->put_Constant(300.5);
  w->parameters.Lookup(1032)->formula = L"x";
  CRefItem* ref = CRefItem::CreateObject();
  ref->displayName = L"Face<1>";
  w->references.Add(ref);
  const std::vector<uint8_t> bytes = store(*w);
  ASSERT_GE(bytes.size(), 4u);
  // The stream opens with its version as a little-endian int: 0x012E is 302.
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x2E, 0x01, 0, 0}));
  Wall back = MakeWall();
  ASSERT_TRUE(load_all(*back, bytes));
  EXPECT_EQ(back->identifier, L"Default");
  // The new feature already had its own 1032 entry. Six entries and the constant 300.5 show that
  // loading replaces it and adds no second one.
  EXPECT_EQ(back->parameters.GetCount(), 6u);
  EXPECT_EQ(ConstantOf(*back, 1032), 300.5);
  EXPECT_EQ(back->parameters.Lookup(1032)->formula, L"x");
  ASSERT_EQ(back->references.GetSize(), 1);
  EXPECT_EQ(store(*back), bytes);

  Wall copy = MakeWall();
  *copy = *w;
  // The copy must hold value objects of its own. With shared pointers, the change to 1.0 on the
  // next line would show up in the copy as well.
  EXPECT_NE(copy->parameters.Lookup(1032), w->parameters.Lookup(1032));
  w->parameters.Lookup(1032)->put_Constant(1.0);
  EXPECT_EQ(ConstantOf(*copy, 1032), 300.5);
  EXPECT_EQ(store(*copy).size(), bytes.size());
}

TEST_F(PlotTest, AWallStreamCutShortLosesNothingAlreadyHeld) {
  Wall w = MakeWall();
  const std::vector<uint8_t> bytes = store(*w);
  // One cut takes off only the last byte and the other the last twenty. Both must end in an
  // exception, and the partly loaded feature is still released normally afterwards.
  for (size_t cut : {bytes.size() - 1, bytes.size() - 20}) {
    Wall loaded = MakeWall();
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    CArchive ar{std::span<const uint8_t>(part)};
    EXPECT_THROW(loaded->Serialize(ar), CArchiveException) << cut;
  }
}

TEST(XYData, ModesConstantsAndBooleansFollowTheParameterId) {
  CXYData* d = CXYData::CreateObject();
  d->put_ParamId(1032);
  // Which modes are allowed depends on the id: 1032 takes 0, 2 and 4 but neither 7 nor 11, while
  // 13, 14 and 15 belong to 1081, 1082 and 1083 respectively.
  const struct {
    int32_t id;
    int32_t mode;
    bool allowed;
  } modes[] = {{1032, 0, true}, {1032, 2, true}, {1032, 4, true}, {1098, 2, false}, {1050, 11, true},
               {1051, 11, true}, {1032, 11, false}, {1081, 13, true}, {1082, 14, true}, {1083, 15, true},
               {1081, 14, false}, {1032, 7, false}};
  for (const auto& m : modes) EXPECT_EQ(CXYData::ModeAllowed(m.id, m.mode), m.allowed) << m.id << " " << m.mode;
  EXPECT_EQ(d->put_Mode(2), S_OK);
  // S_FALSE is a success code, so a caller that tests only for failure would not notice that the
  // constant was refused.
  EXPECT_EQ(d->put_Constant(5.0), S_FALSE);  // only in the constant modes
  double value = 0.0;
  EXPECT_EQ(d->get_Constant(&value), S_FALSE);
  // A new id that refuses the mode resets the object.
  d->put_ParamId(1098);
  EXPECT_EQ(d->mode, 0);
  EXPECT_EQ(d->paramId, 1098);
  EXPECT_EQ(d->put_Mode(3), S_FALSE);
  d->put_ParamId(999);
  EXPECT_EQ(d->put_Mode(9), S_OK);  // 999 takes any mode
  d->put_ParamId(1100);
  VARIANT_BOOL on = 0;
  EXPECT_EQ(d->put_BoolValue(VARIANT_TRUE), S_OK);
  EXPECT_EQ(d->constant, -1.0);
  EXPECT_EQ(d->get_BoolValue(&on), S_OK);
  // True is stored as -1.0 but read back as 1, which is not VARIANT_TRUE. Callers should test for
  // nonzero.
  EXPECT_EQ(on, 1);
  d->put_ParamId(1099);
  EXPECT_EQ(d->put_BoolValue(VARIANT_TRUE), S_FALSE);  // not a switch
  d->Release();
}

TEST(XYData, TablesInterpolateAndClampAtTheEnds) {
  CXYData* d = CXYData::CreateObject();
  d->put_ParamId(1032);
  d->put_Mode(2);
  // The two vectors belong together by index, with x ascending.
  d->xValues = {0.0, 1.0, 3.0};
  d->yValues = {10.0, 20.0, 40.0};
  const struct {
    // Between two points the value is linear: 0.5 gives 10 + 0.5 x 10 = 15, and 2.0 lies halfway
    // between 1 and 3 and gives 30. Outside the table the nearest end counts, and a NaN gets the
    // first value.
    double x, expected;
  } cases[] = {{-1.0, 10.0}, {0.0, 10.0}, {0.5, 15.0}, {2.0, 30.0}, {3.0, 40.0}, {9.0, 40.0}, {std::nan(""), 10.0}};
  for (const auto& c : cases) {
    double value = -5.0;
    EXPECT_EQ(d->GetValue(c.x, 0, 0, 0, 0, &value), S_OK);
    EXPECT_EQ(value, c.expected) << c.x;
  }
  double value = -5.0;
  // The mode is written to the field directly, so the check that put_Mode makes against the id
  // does not run.
  d->mode = 9;  // no value of its own: the caller's stays
  d->GetValue(1.0, 0, 0, 0, 0, &value);
  EXPECT_EQ(value, -5.0);
  d->Release();
}

TEST(XYData, TheDifferenceTestAndTheStream) {
  CXYData* a = CXYData::CreateObject();
  CXYData* b = CXYData::CreateObject();
  a->put_ParamId(1032);
  a->put_Constant(1.0);
  *b = *a;
  EXPECT_FALSE(a->Differs(*b));
  // Doubles near 1 are about 2.2e-16 apart, so this sum rounds to exactly 1.0. The 1e-12 used next
  // is far above that spacing and must count as a difference.
  b->constant = 1.0 + 1e-17;
  EXPECT_FALSE(a->Differs(*b));  // within the double epsilon
  b->constant = 1.0 + 1e-12;
  EXPECT_TRUE(a->Differs(*b));
  *b = *a;
  b->xValues = {1.0};  // tables are not compared
  b->yValues = {2.0};
  EXPECT_FALSE(a->Differs(*b));
  b->secondName = L"n";
  EXPECT_TRUE(a->Differs(*b));
  b->mode = 2;
  const std::vector<uint8_t> bytes = store(*b);
  // The order is version, constant, mode, number of table points, id and two texts, the second
  // being secondName. Then come the x value, the y value and a last text. The constant is 1.0
  // again because of the copy above.
  EXPECT_EQ(bytes, RecordBytes()
                       .i32(302)
                       .f64(1.0)
                       .i32(2)
                       .i32(1)
                       .i32(1032)
                       .text("")
                       .text("n")
                       .f64(1.0)
                       .f64(2.0)
                       .text("")
                       .bytes);
  CXYData* c = CXYData::CreateObject();
  ASSERT_TRUE(load_all(*c, bytes));
  // The difference test ignores tables, so the loaded values need a check of their own.
  EXPECT_EQ(c->yValues, std::vector<double>{2.0});
  EXPECT_FALSE(c->Differs(*b));
  for (CXYData* d : {a, b, c}) d->Release();
}

}  // namespace
}  // namespace qvtest
