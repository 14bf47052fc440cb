/*
 * Checks how the index array and the lists built on it grow, copy, store and release their
 * contents. The growth and copy tests arm the allocator to refuse its next request, run the
 * operation, disarm it and run the same operation again, so a failure and its recovery are seen on
 * one object. That fault setting is shared state and must be disarmed before a test goes on. The
 * remaining tests take an index list through an archive and back, and use a counting object to see
 * that references are given up exactly once.
 */
#include "post/geometry/c_arrays.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "platform/com/unknwn.h"
#include "platform/framework/archive.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"

namespace {

using qvpost::c_array;

// Collects the allocator's error lines while a fault is injected, so the
// expected failures do not clutter the output.
class AllocationFaults : public ::testing::Test {
 protected:
  void SetUp() override { m_alloc_set_error_sink([](const char*) {}); }
  // An ASSERT can leave a test while the fault is still armed; disarming here keeps it from
  // reaching the next test.
  void TearDown() override {
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
  }
};

// Stores three times the index, so that a value in the wrong place is noticed. A failed ASSERT
// ends only this helper, not the test.
void Fill(c_array& a, int32_t n) {
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(a.Append(i * 3), 1);
}

void ExpectValues(const c_array& a, int32_t n) {
  ASSERT_EQ(a.GetCount(), n);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(a[i], i * 3) << "value " << i;
}

// One growth rule: the state before, the operation, the room after it.
struct GrowthCase {
  const char* name;
  int32_t before;                            // values appended first
  // Runs twice on the same array, first with the allocation refused, so it must give the same
  // outcome when repeated after a failure.
  std::function<int(c_array&)> grow;         // the operation under test
  int32_t countAfter;
  int32_t roomAfter;
};

class GrowthRules : public AllocationFaults, public ::testing::WithParamInterface<GrowthCase> {};

// Each rule gives its room; the same operation with its one allocation
// failing answers 0 and keeps the earlier values, count and room.
TEST_P(GrowthRules, GiveTheirRoomAndAFailedGrowthKeepsTheValues) {
  const GrowthCase& c = GetParam();
  c_array a;
  Fill(a, c.before);
  const int32_t roomBefore = a.GetAllocated();
  const int32_t* valuesBefore = a.GetData();

  m_alloc_fail_after(0);
  EXPECT_EQ(c.grow(a), 0);
  m_alloc_fail_after(-1);
  ExpectValues(a, c.before);
  EXPECT_EQ(a.GetAllocated(), roomBefore);
  // The same address shows that the old block was neither moved nor freed by the failed growth.
  EXPECT_EQ(a.GetData(), valuesBefore);

  EXPECT_EQ(c.grow(a), 1);
  EXPECT_EQ(a.GetCount(), c.countAfter);
  EXPECT_EQ(a.GetAllocated(), c.roomAfter);
  for (int32_t i = 0; i < c.before; ++i) ASSERT_EQ(a[i], i * 3);
}

// The rows fit one rule: the room is the needed count n plus the larger of 10 and n / 64 rounded
// down, with 100 in place of 10 for ReserveLarge. So 703 gives 703 + 10 = 713, 704 gives 704 + 11
// = 715, and 6464 gives 6464 + 101 = 6565. SetAtGrow at index 20 needs 21 values, hence 31.
INSTANTIATE_TEST_SUITE_P(
    IndexArray, GrowthRules,
    ::testing::Values(
        GrowthCase{"FirstAppendMakesRoomFor11", 0, [](c_array& a) { return a.Append(0); }, 1, 11},
        GrowthCase{"TwelfthMakesRoomFor22", 11, [](c_array& a) { return a.Append(33); }, 12, 22},
        // 694 appends end with room for 704 (the last small step).
        GrowthCase{"Value705AfterRoom704Makes716", 704, [](c_array& a) { return a.Append(2112); }, 705, 716},
        GrowthCase{"Reserve640Makes650", 0, [](c_array& a) { return a.Reserve(640); }, 0, 650},
        GrowthCase{"Reserve703Makes713", 0, [](c_array& a) { return a.Reserve(703); }, 0, 713},
        GrowthCase{"Reserve704Makes715", 0, [](c_array& a) { return a.Reserve(704); }, 0, 715},
        GrowthCase{"ReserveLarge1Makes101", 0, [](c_array& a) { return a.ReserveLarge(1); }, 0, 101},
        GrowthCase{"ReserveLarge6400Makes6500", 5, [](c_array& a) { return a.ReserveLarge(6400); }, 5, 6500},
        GrowthCase{"ReserveLarge6463Makes6563", 0, [](c_array& a) { return a.ReserveLarge(6463); }, 0, 6563},
        GrowthCase{"ReserveLarge6464Makes6565", 0, [](c_array& a) { return a.ReserveLarge(6464); }, 0, 6565},
        GrowthCase{"SetAtGrowBeyondTheEnd", 3, [](c_array& a) { return a.SetAtGrow(20, 60); }, 21, 31},
        GrowthCase{"SetSize50", 2, [](c_array& a) { return a.SetSize(50); }, 50, 60}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST(IndexArray, RoomThatIsThereNeedsNoAllocation) {
  c_array a;
  ASSERT_EQ(a.Reserve(100), 1);
  const int32_t* values = a.GetData();
  // With the next allocation set to fail, both calls can succeed only by using the room for 110
  // that is already there.
  m_alloc_fail_after(0);
  EXPECT_EQ(a.Reserve(100), 1);
  EXPECT_EQ(a.Append(7), 1);
  m_alloc_fail_after(-1);
  EXPECT_EQ(a.GetData(), values);
  EXPECT_EQ(a.GetAllocated(), 110);
}

// Appending 1000 values with a fault injected at every growth on the way:
// each failed append loses only its own value, the retry goes on.
TEST_F(AllocationFaults, EveryGrowthOfALongAppendCanFailAndBeRetried) {
  c_array a;
  int32_t failures = 0;
  for (int32_t i = 0; i < 1000; ++i) {
    // A full array means the next append has to allocate, so the fault hits a growth and is not
    // left waiting for a later one.
    if (a.GetCount() == a.GetAllocated()) {
      m_alloc_fail_after(0);
      ASSERT_EQ(a.Append(i * 3), 0);
      m_alloc_fail_after(-1);
      ExpectValues(a, i);
      ++failures;
    }
    ASSERT_EQ(a.Append(i * 3), 1);
  }
  ExpectValues(a, 1000);
  // Growing by 11 up to a room of 704 takes 64 steps alone, so fewer than 61 failures would mean
  // that growths were missed.
  EXPECT_GT(failures, 60);
}

// Values between the old end and the new index read as zero. Negative arguments answer 0 and leave
// the five values in place.
TEST(IndexArray, SetAtGrowZeroesTheGapAndRefusesANegativeIndex) {
  c_array a;
  ASSERT_EQ(a.Append(5), 1);
  ASSERT_EQ(a.SetAtGrow(4, 9), 1);
  EXPECT_EQ(a.GetCount(), 5);
  EXPECT_EQ(a[0], 5);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(a[4], 9);
  EXPECT_EQ(a.SetAtGrow(-1, 1), 0);
  EXPECT_EQ(a.SetSize(-1), 0);
  EXPECT_EQ(a.Reserve(-5), 0);
  EXPECT_EQ(a.GetCount(), 5);
}

// ---- copies of the display records grow by the same rules ----

struct CopyCase {
  const char* name;
  int32_t entries;
  int32_t room;
};

class FaceListCopy : public AllocationFaults, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FaceListCopy, GrowsBySmallStepsAndAFailureLeavesTheListEmpty) {
  const CopyCase& c = GetParam();
  CTessData source;
  for (int32_t i = 0; i < c.entries; ++i) ASSERT_TRUE(source.AddFace(new CFaceGeometry));
  {
    // The failed copy lives in a scope of its own, so that its destructor runs before the source's
    // shared count is checked.
    CTessData target;
    m_alloc_fail_after(0);
    target = source;
    m_alloc_fail_after(-1);
    EXPECT_EQ(target.GetFaceCount(), 0);
    // Sharing is taken up even though the face list could not be allocated, so the target still
    // has to give its share back when it goes.
    EXPECT_EQ(target.GetSharedCount(), 2);
  }
  EXPECT_EQ(source.GetSharedCount(), 1);
  CTessData target;
  target = source;
  EXPECT_EQ(target.GetFaceCount(), c.entries);
  EXPECT_EQ(target.faces.GetAllocated(), c.room);
  // The copy holds the same geometry pointers as the source, not duplicates of the faces.
  EXPECT_EQ(target.GetFace(c.entries - 1), source.GetFace(c.entries - 1));
}

INSTANTIATE_TEST_SUITE_P(TessData, FaceListCopy,
                         ::testing::Values(CopyCase{"Faces640", 640, 650}, CopyCase{"Faces704", 704, 715}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

class ValueListCopy : public AllocationFaults, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ValueListCopy, GrowsByLargeStepsAndAFailureKeepsTheEarlierValues) {
  const CopyCase& c = GetParam();
  CMediaData source;
  for (int32_t i = 0; i < c.entries; ++i) ASSERT_EQ(source.values.Append(i), 1);
  source.PlotMode[2] = 1;
  CMediaData target;
  ASSERT_EQ(target.values.Append(-7), 1);
  // The value list is the only allocation of this assignment (same item count).
  m_alloc_fail_after(0);
  // The failure is reported, but the assignment is not undone: the old value list stays while the
  // other members already have the source's values.
  EXPECT_FALSE(target.Assign(source));
  m_alloc_fail_after(-1);
  ASSERT_EQ(target.values.GetCount(), 1);
  EXPECT_EQ(target.values[0], -7);
  EXPECT_EQ(target.PlotMode[2], 1);  // the rest of the assignment stands
  EXPECT_TRUE(target.Assign(source));
  EXPECT_EQ(target.values.GetCount(), c.entries);
  EXPECT_EQ(target.values.GetAllocated(), c.room);
  EXPECT_EQ(target.values[c.entries - 1], c.entries - 1);
}

INSTANTIATE_TEST_SUITE_P(MediaData, ValueListCopy,
                         ::testing::Values(CopyCase{"Values6464", 6464, 6565}, CopyCase{"Values6400", 6400, 6500}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// ---- the index list's stored form ----

struct CountForm {
  const char* name;
  uint32_t count;
  std::vector<uint8_t> head;  // the bytes before the first value
};

class IndexListForm : public ::testing::TestWithParam<CountForm> {};

TEST_P(IndexListForm, StoresTheCountThenTheValuesAndLoadsThemBack) {
  const CountForm& c = GetParam();
  CIndexList list;
  // Starts at -2 so that negative values are stored and loaded too.
  for (uint32_t i = 0; i < c.count; ++i) list.AddTail(static_cast<int32_t>(i) - 2);
  std::vector<uint8_t> bytes;
  {
    CArchive ar(bytes);
    list.Serialize(ar);
    ar.Close();
  }
  ASSERT_EQ(bytes.size(), c.head.size() + 4u * c.count);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.head.size()), c.head);
  if (c.count > 0) {  // the first value, -2, little-endian
    const std::vector<uint8_t> first(bytes.begin() + c.head.size(), bytes.begin() + c.head.size() + 4);
    EXPECT_EQ(first, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  }
  CIndexList loaded;
  loaded.AddTail(99);  // loading appends
  CArchive in{std::span<const uint8_t>(bytes)};
  loaded.Serialize(in);
  ASSERT_EQ(loaded.GetCount(), static_cast<int32_t>(c.count) + 1);
  EXPECT_EQ(loaded.GetAt(0), 99);
  for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(loaded.GetAt(static_cast<int32_t>(i) + 1), list.GetAt(i));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, IndexListForm,
    ::testing::Values(CountForm{"Empty", 0, {0x00, 0x00}}, CountForm{"Three", 3, {0x03, 0x00}},
                      CountForm{"Largest16Bit", 65534, {0xFE, 0xFF}},
                      CountForm{"Marker65535", 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                      CountForm{"Marker70000", 70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}),
    [](const ::testing::TestParamInfo<CountForm>& info) { return std::string(info.param.name); });

// The head promises five values, but only four bytes, enough for one, follow. The empty list
// afterwards shows that the count is checked first; reading value by value would have appended the
// 1 before failing.
TEST(IndexList, ACountBeyondTheStoredBytesIsRefusedBeforeAnythingIsAppended) {
  const std::vector<uint8_t> bytes = {0x05, 0x00, 0x01, 0x00, 0x00, 0x00};
  CIndexList list;
  CArchive ar(bytes);
  EXPECT_THROW(list.Serialize(ar), CArchiveException);
  EXPECT_EQ(list.GetCount(), 0);
}

// ---- the face record's release ----

struct CountedEntity : IUnknown {
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

TEST(FaceRecord, ReleaseDropsTheEntityAndFreesTheIndexes) {
  CountedEntity entity;
  // The record's entity is a plain pointer, so this reference is the one the record gives up in
  // its destructor, taking the count from 2 back to 1.
  entity.AddRef();
  {
    CFaceRecord record;
    record.entity = &entity;
    record.index = 4;
    ASSERT_EQ(record.indexes.Append(1), 1);
  }
  EXPECT_EQ(entity.refs, 1u);
}

TEST(IndexList, ReleaseAllInterfacesReleasesEachPointerOnceAndSkipsNulls) {
  CountedEntity a, b;
  CIndexList list;
  list.AddTailPointer(&a);
  list.AddTailPointer(nullptr);
  list.AddTailPointer(&b);
  // A null takes up a place in the list like any other pointer, so b is at index 2.
  EXPECT_EQ(list.GetPointerAt<IUnknown>(2), &b);
  list.ReleaseAllInterfaces();
  EXPECT_EQ(list.GetCount(), 0);
  // The count is unsigned; a second release would wrap it to a huge number and be noticed here.
  EXPECT_EQ(a.refs, 0u);
  EXPECT_EQ(b.refs, 0u);
}

}  // namespace
