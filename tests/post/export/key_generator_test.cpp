// The key generator of an animation: its properties and their ranges, and
// Apply: a replaced or appended root span, the root key's playback
// record, the view rotation about the centre of the model box, results
// files spread over the span in either order, and the calls by name
// through the post type library.
#include "post/export/CAnimKeyGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "post/document/ProjectFiles.h"
#include "post/document/results_fixture.h"
#include "post/export/CAnimationPlot.h"
#include "post/register_post_typelib.h"
#include "viewer/fieldviewer_api.h"

namespace qvtest {
namespace {

using qv::ComPtr;

// The factory hands out an IUnknown and the caller gets the queried interface. A failed creation
// is reported without stopping the test, because gtest's ASSERT macros need a function returning
// void.
ComPtr<IAnimKeyGenerator> NewGenerator() {
  ComPtr<IUnknown> made;
  EXPECT_EQ(CreateAnimKeyGenerator(nullptr, made.out()), S_OK);
  return made.as<IAnimKeyGenerator>();
}

std::vector<int32_t> Times(const CAnimTrack& row) {
  std::vector<int32_t> times;
  for (int i = 0; i < row.GetCount(); ++i) times.push_back(row.At(i)->time);
  return times;
}

// ---- properties ----

struct SSetCase {
  const char* what;
  HRESULT (*set)(IAnimKeyGenerator*);
  HRESULT expected;
  LONG (*get)(IAnimKeyGenerator*);  // the value kept afterwards
  LONG kept;
};

// Each of these readers starts from -1, a value no case expects, so a getter that wrote nothing
// would fail the comparison instead of passing by chance.
LONG Duration(IAnimKeyGenerator* g) {
  LONG v = -1;
  g->GetDuration(&v);
  return v;
}
LONG Axis(IAnimKeyGenerator* g) {
  LONG v = -1;
  g->GetAxis(&v);
  return v;
}
LONG Start(IAnimKeyGenerator* g) {
  LONG v = -1;
  g->GetRotationStart(&v);
  return v;
}
LONG Spacing(IAnimKeyGenerator* g) {
  LONG v = -1;
  g->GetSpacing(&v);
  return v;
}
LONG SpacingValue(IAnimKeyGenerator* g) {
  LONG v = -1;
  g->GetSpacingValue(&v);
  return v;
}
LONG TurnsTimes10(IAnimKeyGenerator* g) {
  double v = -1;
  g->GetTurns(&v);
  return static_cast<LONG>(std::lround(v * 10));
}

TEST(KeyGenerator, SettersRefuseValuesOutOfRangeAndKeepTheOldOne) {
  // A refused value must leave the default, which is what the last column holds in those rows. The
  // limit of the rotation start depends on the duration: with the default 10000, a start of 10000
  // is refused and 9999 is the last one accepted.
  const SSetCase cases[] = {
      {"duration -1", [](IAnimKeyGenerator* g) { return g->SetDuration(-1); }, E_INVALIDARG, Duration, 10000},
      {"duration 0", [](IAnimKeyGenerator* g) { return g->SetDuration(0); }, S_OK, Duration, 0},
      {"axis 3", [](IAnimKeyGenerator* g) { return g->SetAxis(3); }, E_INVALIDARG, Axis, 1},
      {"axis -1", [](IAnimKeyGenerator* g) { return g->SetAxis(-1); }, E_INVALIDARG, Axis, 1},
      {"axis 2", [](IAnimKeyGenerator* g) { return g->SetAxis(2); }, S_OK, Axis, 2},
      {"turns 0.5", [](IAnimKeyGenerator* g) { return g->SetTurns(0.5); }, E_INVALIDARG, TurnsTimes10, 10},
      {"turns 1.5", [](IAnimKeyGenerator* g) { return g->SetTurns(1.5); }, S_OK, TurnsTimes10, 15},
      {"rotation start = duration", [](IAnimKeyGenerator* g) { return g->SetRotationStart(10000); }, E_INVALIDARG,
       Start, 0},
      {"rotation start -1", [](IAnimKeyGenerator* g) { return g->SetRotationStart(-1); }, E_INVALIDARG, Start, 0},
      {"rotation start 9999", [](IAnimKeyGenerator* g) { return g->SetRotationStart(9999); }, S_OK, Start, 9999},
      {"spacing -1", [](IAnimKeyGenerator* g) { return g->SetSpacing(-1); }, E_INVALIDARG, Spacing, 0},
      {"spacing 3", [](IAnimKeyGenerator* g) { return g->SetSpacing(3); }, E_INVALIDARG, Spacing, 0},
      {"spacing 2", [](IAnimKeyGenerator* g) { return g->SetSpacing(2); }, S_OK, Spacing, 2},
      {"spacing value 3", [](IAnimKeyGenerator* g) { return g->SetSpacingValue(3); }, E_INVALIDARG, SpacingValue, 0},
  };
  for (const SSetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new generator for each case keeps an accepted value, such as duration 0, from changing the
    // limits the next case relies on.
    ComPtr<IAnimKeyGenerator> g = NewGenerator();
    ASSERT_TRUE(g);
    EXPECT_EQ(c.set(g.get()), c.expected);
    EXPECT_EQ(c.get(g.get()), c.kept);
  }
}

TEST(KeyGenerator, DefaultsBooleansAndMissingOutputs) {
  ComPtr<IAnimKeyGenerator> g = NewGenerator();
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(g->GetReplace(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(g->GetDirection(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  // All 16 bits are kept.
  EXPECT_EQ(g->SetRotate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(g->GetRotate(&flag), S_OK);
  // VARIANT_TRUE is -1, so a setter that reduced the flag to 0 or 1 would fail here.
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(g->GetDuration(nullptr), E_POINTER);
  EXPECT_EQ(g->GetTurns(nullptr), E_POINTER);
  EXPECT_EQ(g->GetReplace(nullptr), E_POINTER);
  EXPECT_EQ(g->Apply(nullptr), E_POINTER);
  EXPECT_EQ(CreateAnimKeyGenerator(nullptr, nullptr), E_POINTER);
  // The second interface is the segment playback record, one object.
  ComPtr<ISegmentPlayback> playback = g.as<ISegmentPlayback>();
  ASSERT_TRUE(playback);
  // By COM's identity rule, two interface pointers belong to the same object exactly when their
  // IUnknown pointers are equal.
  EXPECT_EQ(playback.as<IUnknown>().get(), g.as<IUnknown>().get());
  double factor = 0;
  EXPECT_EQ(playback->GetFirstValue(&factor), S_OK);
  EXPECT_EQ(factor, 1.0);
}

// ---- Apply ----

class KeyGeneratorApply : public ResultsDocTest {
 protected:
  fs::path Library() const override { return ResultsLibraryStub(); }
  void SetUp() override {
    ResultsDocTest::SetUp();
    animation_ = CreatePostFeature<CAnimationPlot>();
    animation_->SetDoc(doc_);
    generator_ = NewGenerator();
  }
  // Runs before the base clean-up, in the reverse order of SetUp. animation_ is a raw pointer, so
  // its reference has to be released by hand.
  void TearDown() override {
    generator_.reset();
    if (animation_ != nullptr) animation_->Release();
    ResultsDocTest::TearDown();
  }
  HRESULT Apply() { return generator_->Apply(static_cast<IAnimation*>(animation_)); }

  CAnimationPlot* animation_ = nullptr;
  ComPtr<IAnimKeyGenerator> generator_;
};

TEST_F(KeyGeneratorApply, ReplacingLeavesOneSpanOfTheDuration) {
  VARIANT_BOOL newSpan = 0;
  animation_->AddRootKey(4000, &newSpan);
  // View keys start out locked, so the lock is opened to put one there; otherwise the replacement
  // would have no view key to remove.
  animation_->viewKeysLocked = 0;
  newSpan = 0;
  animation_->AddViewKey(3000, &newSpan);
  ASSERT_EQ(animation_->viewTrack->GetCount(), 1);
  generator_->SetReplace(VARIANT_TRUE);
  generator_->SetDuration(5000);
  EXPECT_EQ(Apply(), S_OK);
  EXPECT_EQ(Times(*animation_->rootTrack), (std::vector<int32_t>{0, 5000}));
  EXPECT_EQ(animation_->rootTrack->At(0)->next, animation_->rootTrack->At(1));
  EXPECT_EQ(animation_->viewTrack->GetCount(), 0);
  EXPECT_EQ(animation_->GetDurationMs(), 5000);
}

TEST_F(KeyGeneratorApply, AnAppendedSpanStartsAtTheEndWithItsRotation) {
  generator_->SetDuration(5000);
  generator_->SetRotate(VARIANT_TRUE);
  EXPECT_EQ(Apply(), S_OK);
  // Without replacing, the initial span of 0 to 10000 stays and its end key also starts the added
  // 5000. One turn takes three steps, so the view keys lie 5000/3 apart: 11666.7 and 13333.3 round
  // to 11667 and 13333.
  EXPECT_EQ(Times(*animation_->rootTrack), (std::vector<int32_t>{0, 10000, 15000}));
  EXPECT_EQ(Times(*animation_->viewTrack), (std::vector<int32_t>{10000, 11667, 13333, 15000}));
  // One chain of view keys.
  for (int i = 0; i + 1 < animation_->viewTrack->GetCount(); ++i)
    EXPECT_EQ(animation_->viewTrack->At(i)->next, animation_->viewTrack->At(i + 1));
}

TEST_F(KeyGeneratorApply, TheSpansFirstRootKeyTakesThePlaybackRecordButNotItsFirstFactor) {
  ComPtr<ISegmentPlayback> playback = generator_.as<ISegmentPlayback>();
  playback->PutIntValue(1);
  playback->PutFirstValue(4.0);
  playback->PutSecondValue(2.5);
  qv::Bstr name(L"Flow Trajectories 1");
  playback->PutTextValue(name.get());
  generator_->SetResults(1);
  ASSERT_EQ(Apply(), S_OK);
  // The appended span begins at 10000, the end of the initial one. The cast gives null both for a
  // missing key and for a key of another class, so one assertion covers the two.
  auto* first = dynamic_cast<CAnimRootCP*>(animation_->rootTrack->FindKeyAt(10000));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->segmentMode, 1);
  EXPECT_EQ(first->playback.intValue, 1);
  EXPECT_EQ(first->playback.secondValue, 2.5);
  EXPECT_EQ(first->playback.firstValue, 1.0);
  EXPECT_EQ(first->playback.textValue, L"Flow Trajectories 1");
}

// c·R + T = c: the model's box centre stays where it is shown.
std::array<double, 3> Shown(const std::array<double, 3>& c, const CAnimModelCP& key) {
  std::array<double, 3> out{};
  // A row vector times a matrix stored by rows: column j is made of the elements j, 3 + j and 6 +
  // j. The translation is added after the turn.
  for (int j = 0; j < 3; ++j)
    out[j] = c[0] * key.rotation[j] + c[1] * key.rotation[3 + j] + c[2] * key.rotation[6 + j] + key.translation[j];
  return out;
}

TEST_F(KeyGeneratorApply, TheViewTurnsAboutTheCentreOfTheModelBoxInSteps) {
  // The box holds a minimum and a maximum for each axis in turn, so its centre is (1, 0, 5), for
  // instance (4 + 6) / 2 = 5 in z. It lies off the origin, so a turn without the matching
  // translation would move it.
  const double box[6] = {0.0, 2.0, -1.0, 1.0, 4.0, 6.0};
  std::copy(box, box + 6, doc_->m_modelBox);
  const std::array<double, 3> c{1.0, 0.0, 5.0};
  generator_->SetReplace(VARIANT_TRUE);
  generator_->SetRotate(VARIANT_TRUE);
  generator_->SetRotationStart(1000);
  generator_->SetAxis(1);
  ASSERT_EQ(Apply(), S_OK);
  const CAnimTrack& row = *animation_->viewTrack;
  // The turn fills the span from its start at 1000 to the end at 10000: 9000 in three steps of
  // 3000.
  ASSERT_EQ(Times(row), (std::vector<int32_t>{1000, 4000, 7000, 10000}));
  for (int i = 0; i < row.GetCount(); ++i) {
    SCOPED_TRACE(i);
    const auto& key = static_cast<const CAnimModelCP&>(*row.At(i));
    const std::array<double, 3> shown = Shown(c, key);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(shown[j], c[j], 1e-9);
  }
  // A third of a turn about y, then the whole turn back to the start.
  const auto& second = static_cast<const CAnimModelCP&>(*row.At(1));
  // Element 4 is the y axis's own diagonal term, which a turn about y leaves at 1; element 0 is
  // the cosine of 120 degrees, -0.5.
  EXPECT_NEAR(second.rotation[4], 1.0, 1e-12);
  EXPECT_NEAR(second.rotation[0], -0.5, 1e-6);
  const auto& last = static_cast<const CAnimModelCP&>(*row.At(3));
  for (int j = 0; j < 9; ++j) EXPECT_NEAR(last.rotation[j], j % 4 == 0 ? 1.0 : 0.0, 1e-6);
}

TEST_F(KeyGeneratorApply, ViewKeysAreMadeWhileTheEditorsViewKeysAreLocked) {
  ASSERT_NE(animation_->viewKeysLocked, 0);
  generator_->SetRotate(VARIANT_TRUE);
  generator_->SetTurns(2.0);
  ASSERT_EQ(Apply(), S_OK);
  // Two turns of three steps each make six steps, and the closing key is the seventh.
  EXPECT_EQ(animation_->viewTrack->GetCount(), 7);
}

// ---- results files ----

std::vector<FLD_WORK_LIST> g_files;
// An empty list comes back as null with a count of 0. Otherwise the array is zeroed and belongs to
// the caller, to be given back through FreeFileList.
FLD_WORK_LIST* FileList(const char16_t*, int32_t* count, int32_t) {
  *count = static_cast<int32_t>(g_files.size());
  return g_files.empty() ? nullptr : new FLD_WORK_LIST[g_files.size()]{};
}
FLD_WORK_LIST* CopiedFileList(const char16_t* folder, int32_t* count, int32_t which) {
  FLD_WORK_LIST* list = FileList(folder, count, which);
  for (size_t i = 0; list != nullptr && i < g_files.size(); ++i) list[i] = g_files[i];
  return list;
}
void FreeFileList(int32_t, FLD_WORK_LIST* list) { delete[] list; }

class KeyGeneratorResults : public KeyGeneratorApply {
 protected:
  void SetUp() override {
    KeyGeneratorApply::SetUp();
    static const char16_t* const kPaths[] = {u"\\proj\\r1.fld", u"\\proj\\r2.fld", u"\\proj\\r3.fld",
                                             u"\\proj\\r4.fld", u"\\proj\\r5.fld"};
    g_files.clear();
    // File i gets the physical time 0.5 i²: 0, 0.5, 2, 4.5 and 8, uneven so that spacing by time
    // differs from even spacing. The records point at string literals, which outlive SetUp but
    // must not be written to.
    for (int i = 0; i < 5; ++i)
      g_files.push_back({const_cast<char16_t*>(kPaths[i]), 0.5 * i * i, 10 * (i + 1)});
    link_->get_FLD_WorkList2 = &CopiedFileList;
    link_->free_FLD_WorkList2 = &FreeFileList;
    // Replacing matters to tests that call Apply more than once: each call then rebuilds the rows
    // instead of adding a span.
    generator_->SetReplace(VARIANT_TRUE);
    generator_->SetResults(1);
  }
  // The results row: time and file name of each key.
  std::vector<std::pair<int32_t, std::wstring>> ResultsRow() const {
    std::vector<std::pair<int32_t, std::wstring>> row;
    const CAnimTrack& track = *animation_->resultsTrack;
    for (int i = 0; i < track.GetCount(); ++i) {
      const auto& key = static_cast<const CAnimResultsCP&>(*track.At(i));
      const std::wstring full = key.resultsFile.GetFullPath();
      // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
      // kept.
      row.emplace_back(key.time, full.substr(full.find_last_of(L'\\') + 1));
    }
    return row;
  }
};

using Row = std::vector<std::pair<int32_t, std::wstring>>;

TEST_F(KeyGeneratorResults, FiveFilesEvenlySpacedAndAClosingKey) {
  ASSERT_EQ(Apply(), S_OK);
  // Each file takes a fifth of 10000, so the last one starts at 8000; the closing key names r5
  // again at the end of the span.
  EXPECT_EQ(ResultsRow(), (Row{{0, L"r1.fld"}, {2000, L"r2.fld"}, {4000, L"r3.fld"}, {6000, L"r4.fld"},
                        {8000, L"r5.fld"}, {10000, L"r5.fld"}}));
  // Equal first and last stand for every file, and are kept so.
  LONG last = 0;
  generator_->GetLastResult(&last);
  EXPECT_EQ(last, 4);
}

TEST_F(KeyGeneratorResults, ReversedOrderAndSpacingByTime) {
  // Indexes count from 0, so 3 is r4 and 1 is r2; a first index above the last one runs the files
  // backwards.
  generator_->SetFirstResult(3);
  generator_->SetLastResult(1);
  ASSERT_EQ(Apply(), S_OK);
  // 3 files: each starts at its third of the span, r4 first.
  EXPECT_EQ(ResultsRow(), (Row{{0, L"r4.fld"}, {3333, L"r3.fld"}, {6667, L"r2.fld"}, {10000, L"r2.fld"}}));
  // By physical time (0.5 i²: 4.5, 2, 0.5): fractions 0, 5/8, 1.
  generator_->SetSpacing(1);
  ASSERT_EQ(Apply(), S_OK);
  // The fractions are spread over the part before the last file's share, two thirds of 10000: 5/8
  // of 6666.7 is 4166.7, rounded to 4167. The last file still gets its third, from 6667 to 10000.
  EXPECT_EQ(ResultsRow(), (Row{{0, L"r4.fld"}, {4167, L"r3.fld"}, {6667, L"r2.fld"}, {10000, L"r2.fld"}}));
}

TEST_F(KeyGeneratorResults, AnEmptyListOrIndexesBeyondItMakeNoResultsKeys) {
  generator_->SetFirstResult(2);
  generator_->SetLastResult(9);
  // One index beyond the five files is enough to drop the whole results row, although 2 is valid;
  // Apply still succeeds.
  EXPECT_EQ(Apply(), S_OK);
  EXPECT_EQ(animation_->resultsTrack->GetCount(), 0);
  g_files.clear();
  generator_->SetFirstResult(0);
  generator_->SetLastResult(0);
  EXPECT_EQ(Apply(), S_OK);
  EXPECT_EQ(animation_->resultsTrack->GetCount(), 0);
  EXPECT_EQ(Times(*animation_->rootTrack), (std::vector<int32_t>{0, 10000}));
}

// ---- by name through the type library ----

TEST(KeyGeneratorDispatch, NamesReachTheirSlotsAndTheRangesHold) {
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  ComPtr<IAnimKeyGenerator> g = NewGenerator();
  auto id = [&](const char16_t* name) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID dispid = -1;
    EXPECT_EQ(g->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid), S_OK);
    return dispid;
  };
  EXPECT_EQ(id(u"Apply"), 7);
  EXPECT_EQ(id(u"SetTurns"), 16);
  EXPECT_EQ(id(u"GetLastResult"), 31);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_R8;
  arg.dblVal = 0.5;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(g->Invoke(16, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), E_INVALIDARG);
  // params points at arg, so changing the number here is enough for the next call.
  arg.dblVal = 2.5;
  EXPECT_EQ(g->Invoke(16, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The getter is called without arguments; its output parameter comes back as the result VARIANT.
  EXPECT_EQ(g->Invoke(17, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 2.5);
}

}  // namespace
}  // namespace qvtest
