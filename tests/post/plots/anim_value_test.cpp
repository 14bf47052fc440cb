// The value part of animation control points (its fields, accessors, copy
// and stream, its IUnknown being the owner's) and the frame step that
// shows or hides features and their display records by frame state,
// driven here by a frame-state map made in the test.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/hex_bytes.h"
#include "post/plots/CAnimValuePart.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/FrameVisibility.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/params_test_support.h"
#include "post/plots/record_bytes.h"
#include "post/register_post_typelib.h"

namespace qvtest {
namespace {

// A control point that embeds the part: its count and interface list.
struct ControlPoint : IUnknown {
  // Starts at 1 for the test's own hold; the objects live on the stack, so Release only counts and
  // does not delete.
  ULONG refs = 1;
  // The part receives its owner here and sends its own IUnknown calls to it, so both share one
  // count and one identity.
  CAnimValuePart part{this};
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The part and the control point are different objects with different addresses; each cast
    // picks the base that belongs to the interface asked for.
    if (iid == IID_IQVAnimValuePart) *out = static_cast<IQVAnimValuePart*>(&part);
    else if (iid == IID_IUnknown) *out = static_cast<IUnknown*>(this);
    else return E_NOINTERFACE;
    // Counted only after a match, so a refused interface leaves both a null output and an
    // unchanged count.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

// The stream is the number 302, the integer, the two doubles and the text. The second point starts
// with other values, so loading must overwrite them, and the empty text must clear the old one.
TEST(AnimValuePart, DefaultsStreamAsTheyAreAndLoadBack) {
  ControlPoint point;
  const auto expected = RecordBytes().i32(302).i32(0).f64(1.0).f64(1.0).text("").bytes;
  // Compared as hex text, so a failure shows which bytes differ.
  EXPECT_EQ(hex_text(store(point.part)), hex_text(expected));
  ControlPoint other;
  other.part.intValue = 5;
  other.part.firstValue = 3.0;
  other.part.textValue = L"x";
  ASSERT_TRUE(load_all(other.part, expected));
  EXPECT_EQ(other.part.intValue, 0);
  EXPECT_EQ(other.part.firstValue, 1.0);
  EXPECT_EQ(other.part.secondValue, 1.0);
  EXPECT_TRUE(other.part.textValue.empty());
}

// Values go in through the interface and are read back through it; the bytes are then compared
// with a hand-built record, so an error made alike in storing and loading cannot hide.
TEST(AnimValuePart, ValuesRoundTripThroughTheInterfaceAndTheStream) {
  ControlPoint point;
  IQVAnimValuePart* part = &point.part;
  const qv::Bstr text(L"Frame 12");
  EXPECT_EQ(part->PutIntValue(-4), S_OK);
  EXPECT_EQ(part->PutFirstValue(0.25), S_OK);
  EXPECT_EQ(part->PutSecondValue(8.5), S_OK);
  EXPECT_EQ(part->PutTextValue(text.get()), S_OK);
  LONG i = 0;
  double d = 0;
  BSTR copy = nullptr;
  EXPECT_EQ(part->GetIntValue(&i), S_OK);
  EXPECT_EQ(i, -4);
  EXPECT_EQ(part->GetFirstValue(&d), S_OK);
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(part->GetSecondValue(&d), S_OK);
  EXPECT_EQ(d, 8.5);
  ASSERT_EQ(part->GetTextValue(&copy), S_OK);
  // The getter must return a string of its own: the caller frees it below, while the Bstr object
  // still owns the original.
  EXPECT_NE(copy, text.get());
  EXPECT_EQ(qv::bstr_to_wstring(copy), L"Frame 12");
  SysFreeString(copy);
  const auto expected = RecordBytes().i32(302).i32(-4).f64(0.25).f64(8.5).text("Frame 12").bytes;
  EXPECT_EQ(hex_text(store(point.part)), hex_text(expected));
  ControlPoint loaded;
  ASSERT_TRUE(load_all(loaded.part, expected));
  EXPECT_EQ(hex_text(store(loaded.part)), hex_text(expected));
}

// The integer and text accessors answer E_INVALIDARG, while the two getters for doubles answer
// E_POINTER. The difference is part of the behaviour callers see, so do not unify the codes.
TEST(AnimValuePart, NullArgumentsAreRefusedWithTheirOwnCodesAndChangeNothing) {
  ControlPoint point;
  IQVAnimValuePart* part = &point.part;
  point.part.textValue = L"kept";
  EXPECT_EQ(part->PutTextValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(point.part.textValue, L"kept");
  EXPECT_EQ(part->GetTextValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(part->GetIntValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(part->GetFirstValue(nullptr), E_POINTER);
  EXPECT_EQ(part->GetSecondValue(nullptr), E_POINTER);
}

TEST(AnimValuePart, CopiesTheFourValuesAndCountsOnTheOwner) {
  ControlPoint a, b;
  a.part.intValue = 3;
  a.part.firstValue = 2.0;
  a.part.secondValue = 4.0;
  a.part.textValue = L"t";
  b.part = a.part;
  EXPECT_EQ(hex_text(store(b.part)), hex_text(store(a.part)));
  CAnimValuePart& self = a.part;
  // Assigning a part to itself must not lose its text.
  a.part = self;
  EXPECT_EQ(a.part.textValue, L"t");
  // The part's IUnknown is the control point's.
  IUnknown* identity = nullptr;
  // The query goes in through the part but returns the control point itself, and the reference is
  // counted there: 1 + 1 = 2. Releasing through the part brings the same count back to 1.
  ASSERT_EQ(a.part.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&a));
  EXPECT_EQ(a.refs, 2u);
  a.part.Release();
  EXPECT_EQ(a.refs, 1u);
}

TEST(AnimValuePart, DispatchReachesTheValuesThroughThePostTypeLibrary) {
  // Dispatch finds names and arguments through the registered type library, so registration has to
  // succeed first.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  ControlPoint point;
  IDispatch* part = &point.part;
  // These numbers are the dispatch identifiers that late-bound callers use, so reordering the
  // interface must not change them.
  EXPECT_EQ(DispidOf(part, u"PutIntValue"), 7);
  EXPECT_EQ(DispidOf(part, u"GetTextValue"), 10);
  EXPECT_EQ(DispidOf(part, u"GetFirstValue"), 14);
  VARIANT result;
  ASSERT_EQ(CallByName(part, u"PutIntValue", {LongArg(9)}, &result), S_OK);
  EXPECT_EQ(point.part.intValue, 9);
  // A getter called by name returns its output parameter as the result, here the untouched default
  // 1.0 as a double.
  ASSERT_EQ(CallByName(part, u"GetSecondValue", {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 1.0);
}

// ------------------------------------------------------- frame visibility

// A display record as the view keeps it (seven fields; a new one is 1, 0,
// 1, 0, 1, 0, 0), and the view's record map of one kind.
struct DisplayRecord {
  int32_t hiddenInView = 1;
  int32_t second = 0;
  int32_t needsRebuild = 1;
  int32_t displayList = 0;
  int32_t showable = 1;
  int32_t sixth = 0;
  int32_t seventh = 0;
};

// Offers the three map operations the frame step works with, over an ordinary std::map that the
// tests can inspect directly.
struct DisplayRecords {
  using Record = DisplayRecord;
  std::map<std::wstring, Record> records;
  // The record is copied out, so a change to it takes effect only when it is written back with
  // SetAt. On a miss the output keeps its old value.
  bool Lookup(const std::wstring& key, Record& out) const {
    const auto at = records.find(key);
    if (at == records.end()) return false;
    out = at->second;
    return true;
  }
  void SetAt(const std::wstring& key, const Record& record) { records[key] = record; }
  void RemoveKey(const std::wstring& key) { records.erase(key); }
};

class FrameVisibilityTest : public PlotTest {
 protected:
  // A feature of `key`, hidden or shown as given.
  CQVPostPlot* Add(const wchar_t* key, int32_t hidden) {
    CQVPostGoalsPlot* feature = CreatePostFeature<CQVPostGoalsPlot>();
    feature->identifier = key;
    feature->hidden = hidden;
    // The map holds the feature from here on; the returned pointer serves for looking at it, and
    // the test does not release it.
    features_.SetAt(key, feature);
    return feature;
  }
  bool Apply() {
    // Results 3 counts as the current results in every test of this fixture. The callback only
    // notes the keys whose display lists the step wants deleted.
    return ApplyFrameVisibility(display_, features_, states_, L"Results 3",
                                [this](const std::wstring& key) { deleted_.insert(key); });
  }

  CMapStringToFeature features_;
  DisplayRecords display_;
  CFrameStateMap states_;
  std::set<std::wstring> deleted_;
};

// Without a state the feature is hidden and its record kept but marked hidden. For the current
// results, matched without regard to case, both follow the state. For other results a hidden
// feature loses its record and lists, while a shown one keeps its record, marked for rebuilding,
// and makes the call return true.
TEST_F(FrameVisibilityTest, EachStateShowsHidesOrDropsTheFeatureAndItsRecord) {
  const struct {
    const char* what;
    bool hasState;
    int32_t frameHidden;
    const wchar_t* tag;
    bool hasRecord;
    int32_t hidden;       // the feature's flag afterwards
    bool recordAfter;     // whether the record is there afterwards
    int32_t hiddenInView; // of the record afterwards
    int32_t needsRebuild;
    bool result;
    bool listsDeleted;
  } cases[] = {
      {"no state", false, 0, L"", true, 1, true, 1, 0, false, false},
      {"no state, no record", false, 0, L"", false, 1, false, 0, 0, false, false},
      {"current results, shown", true, 0, L"results 3", true, 0, true, 0, 0, false, false},
      {"current results, hidden", true, 1, L"RESULTS 3", true, 1, true, 1, 0, false, false},
      {"other results, hidden", true, 1, L"Results 2", true, 1, false, 0, 0, false, true},
      {"other results, shown", true, 0, L"Results 2", true, 0, true, 0, 1, true, false},
      {"other results, shown, no record", true, 0, L"Results 2", false, 0, false, 0, 0, true, false},
  };
  // All cases share one fixture, so the maps and the set of deleted keys are emptied before each.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    features_.RemoveAll();
    display_.records.clear();
    states_.clear();
    deleted_.clear();
    // The feature's flag and the record's flag both start opposite to the expected value, so a
    // step that does nothing fails.
    CQVPostPlot* feature = Add(L"F", c.hidden == 0 ? 1 : 0);  // starts the other way
    if (c.hasRecord) {
      DisplayRecord record;
      record.hiddenInView = c.hiddenInView == 0 ? 1 : 0;
      // Starts at 0, unlike a new record, so that a 1 afterwards can only come from the step.
      record.needsRebuild = 0;
      record.displayList = 17;
      display_.records[L"F"] = record;
    }
    if (c.hasState) states_[L"F"] = {c.frameHidden, c.tag};
    EXPECT_EQ(Apply(), c.result);
    EXPECT_EQ(feature->hidden, c.hidden);
    // Counted before the record is fetched, since operator[] would insert a missing one.
    EXPECT_EQ(display_.records.count(L"F") == 1, c.recordAfter);
    if (c.recordAfter) {
      const DisplayRecord& after = display_.records[L"F"];
      EXPECT_EQ(after.hiddenInView, c.hiddenInView);
      EXPECT_EQ(after.needsRebuild, c.needsRebuild);
      EXPECT_EQ(after.displayList, 17);  // the rest of the record is kept
    }
    EXPECT_EQ(deleted_.count(L"F") == 1, c.listsDeleted);
  }
}

// B alone makes the result true; A and C, which on their own would give false, must not reset it.
// B has no record and the step does not create one, so the map is empty once C's record is
// dropped.
TEST_F(FrameVisibilityTest, OneFeatureShownForOtherResultsMakesTheWholeCallTrue) {
  Add(L"A", 0);
  Add(L"B", 1);
  Add(L"C", 0);
  states_[L"B"] = {0, L"Results 1"};
  states_[L"C"] = {1, L"Results 1"};
  display_.records[L"C"] = DisplayRecord{};
  EXPECT_TRUE(Apply());
  CQVPostPlot* a = nullptr;
  CQVPostPlot* b = nullptr;
  ASSERT_TRUE(features_.Lookup(L"A", &a));
  ASSERT_TRUE(features_.Lookup(L"B", &b));
  EXPECT_EQ(a->hidden, 1);  // no state
  EXPECT_EQ(b->hidden, 0);
  EXPECT_TRUE(display_.records.empty());
  EXPECT_EQ(deleted_, std::set<std::wstring>{L"C"});
}

}  // namespace
}  // namespace qvtest
