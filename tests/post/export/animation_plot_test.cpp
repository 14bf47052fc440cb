// The animation feature: a new animation, the current time and its
// notices, the order of notices when a key lengthens the timeline, rows
// clamped when the timeline shortens, the spacing and results-file checks
// before playing, the stored form, listener failures, and the automation
// calls that answer without a document or player.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "anim_fixture.h"
#include "platform/framework/archive.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"
#include "hostapi/IHostModelView.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/host_stubs.h"
#include "postapi/IAnimKeyGenerator.h"

namespace qvtest {
namespace {

using Animation = AnimTest;

// A new animation starts with two root keys, at 0 and 10000 ms, joined in one span, and that gives
// the duration. The view row starts empty and locked, so adding a view key returns S_FALSE and
// inserts nothing.
TEST_F(Animation, ANewAnimationIsOneRootSpanOfTenSeconds) {
  EXPECT_EQ(anim_->kind, 15);
  EXPECT_EQ(Times(*anim_->rootTrack), (std::vector<int32_t>{0, 10000}));
  EXPECT_EQ(Links(*anim_->rootTrack), (std::vector<std::string>{"0-10000"}));
  LONG value = -1;
  anim_->GetDuration(&value);
  EXPECT_EQ(value, 10000);
  anim_->GetCurrentTime(&value);
  EXPECT_EQ(value, 0);
  VARIANT_BOOL locked = 0;
  anim_->GetViewKeysLocked(&locked);
  EXPECT_EQ(locked, VARIANT_TRUE);
  VARIANT_BOOL span = VARIANT_FALSE;
  EXPECT_EQ(anim_->AddViewKey(500, &span), S_FALSE);  // locked
  EXPECT_EQ(anim_->viewTrack->GetCount(), 0);
  // One interface answers IAnimation and the common feature interface.
  IUnknown *animation = nullptr, *feature = nullptr, *identity = nullptr;
  IAnimation* main = anim_;
  ASSERT_EQ(main->QueryInterface(IID_IAnimation, reinterpret_cast<void**>(&animation)), S_OK);
  ASSERT_EQ(main->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&feature)), S_OK);
  // COM's identity rule wants the same IUnknown pointer whichever interface is asked. Each
  // successful query adds a reference, which the loop below gives back.
  ASSERT_EQ(main->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(animation, feature);
  EXPECT_EQ(identity, feature);
  for (IUnknown* p : {animation, feature, identity}) p->Release();
}

// The first call asks for 20000 and is clamped to the end of the timeline, 10000. The second asks
// for the value already held, so the listener hears one notice and not two.
TEST_F(Animation, CurrentTimeIsClampedAndNotifiedOnlyWhenItChanges) {
  RecordingListener& heard = Listen();
  EXPECT_EQ(anim_->PutCurrentTime(20000), S_OK);
  EXPECT_EQ(anim_->currentTime, 10000);
  EXPECT_EQ(anim_->PutCurrentTime(10000), S_OK);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"time 10000"}));
}

// The end is 10000, so a key at 15000 has to move it. The exact order matters to a listener: the
// key is announced as added and changed before the new duration is, so the key is already known
// when the timeline grows.
TEST_F(Animation, AViewKeyAfterTheEndLengthensTheTimeline) {
  RecordingListener& heard = Listen();
  anim_->PutViewKeysLocked(VARIANT_FALSE);
  VARIANT_BOOL span = VARIANT_FALSE;
  ASSERT_EQ(anim_->AddViewKey(15000, &span), S_OK);
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"locked 0", "added 15000", "changed 15000", "duration 15000"}));
  EXPECT_EQ(anim_->GetDurationMs(), 15000);
}

// Moving the last root key from 10000 by -2000 puts the end at 8000. The view key at 9000, the
// mesh key at 9500 and the current time of 9900 all come back to 8000, while the view key at 3000
// is inside the new range and stays.
TEST_F(Animation, ShorteningTheTimelineClampsEveryOtherRow) {
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_FALSE;
  anim_->AddViewKey(3000, &span);
  anim_->AddViewKey(9000, &span);
  ASSERT_EQ(AddMesh(9500), S_OK);
  anim_->PutCurrentTime(9900);
  // The listener is attached after the rows are filled, so what it records comes from the move
  // alone.
  RecordingListener& heard = Listen();
  IAnimControlPoint* last = anim_->rootTrack->At(1)->Interface();
  ASSERT_EQ(anim_->MoveKeys(1, &last, -2000, 0), S_OK);
  EXPECT_EQ(anim_->GetDurationMs(), 8000);
  EXPECT_EQ(Times(*anim_->viewTrack), (std::vector<int32_t>{3000, 8000}));
  EXPECT_EQ(Times(*anim_->plotTracks->Lookup(L"Mesh")), (std::vector<int32_t>{8000}));
  EXPECT_EQ(anim_->currentTime, 8000);
  // Just the last two notices are compared: the clamped current time is announced before the
  // shorter duration. Notices for the clamped keys may come earlier and are not pinned here.
  const auto tail = std::vector<std::string>(heard.events.end() - 2, heard.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"time 8000", "duration 8000"}));
}

// At 25 frames a second one frame lasts 1000 / 25 = 40 ms. Keys 40 ms apart pass without a
// question; at 39 ms the user is asked, and Validate returns 0 on the default answer and 1 on Yes.
TEST_F(Animation, KeysCloserThanOneFrameAskBeforePlaying) {
  anim_->PutFrameRate(25);
  struct SCase {
    int32_t gap;
    int answer;  // scripted answer, 0 for the default
    int expected;
    bool asked;
  } cases[] = {{40, 0, 1, false}, {39, 0, 0, true}, {39, IDYES, 1, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.gap);
    CAnimTrack& row = *anim_->viewTrack;
    // The row is emptied for each case, because keys left from the case before would add gaps of
    // their own.
    row.Clear();
    Put(row, 1000);
    Put(row, 1000 + c.gap);
    // An answer left in the script would be used by a later prompt, so it is dropped before each
    // case and once more after the loop.
    qv::prompt_clear_script();
    if (c.answer) qv::prompt_script_answer(c.answer);
    // The prompt log grows over the cases, so a new prompt is recognised by the log's size before
    // and after the call.
    const size_t before = qv::prompt_log().size();
    EXPECT_EQ(anim_->Validate(), c.expected);
    const auto log = qv::prompt_log();
    EXPECT_EQ(log.size() > before, c.asked);
    if (c.asked) {
      EXPECT_EQ(log.back().type & MB_YESNO, MB_YESNO);
    }
  }
  qv::prompt_clear_script();
  // A rate of zero is refused and the rate set earlier stays in force.
  EXPECT_EQ(anim_->PutFrameRate(0), E_INVALIDARG);
  EXPECT_EQ(anim_->frameRate, 25);
}

// Five results keys name files r0 to r4 in a fresh, empty folder, so all five are missing. They
// share one prompt, which lists r0 to r3 and puts a line of dots in place of r4.
TEST_F(Animation, MissingResultsFilesAreListedFourAtMost) {
  // mkdtemp writes the folder's name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/anim_results_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (int i = 0; i < 5; ++i) {
    auto* key = Put<CAnimResultsCP>(*anim_->resultsTrack, 1000 * (i + 1));
    key->resultsFile.path = qv::to_stored_path(folder + "/r" + std::to_string(i) + ".fld");
  }
  const size_t before = qv::prompt_log().size();
  EXPECT_EQ(anim_->Validate(), 0);  // "no" by default
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), before + 1);
  const std::wstring& text = log.back().text;
  EXPECT_NE(text.find(L"r3.fld"), std::wstring::npos);
  EXPECT_EQ(text.find(L"r4.fld"), std::wstring::npos);
  EXPECT_NE(text.find(L"\n..."), std::wstring::npos);
  std::filesystem::remove_all(folder);
}

TEST_F(Animation, TheStoredFormKeepsEverythingButTheCurrentTime) {
  // While the view row is locked, AddViewKey returns S_FALSE and adds nothing, so the lock is
  // lifted before the row is filled.
  anim_->viewKeysLocked = 0;
  anim_->PutOutputKind(0);
  anim_->PutFrameRate(25);
  anim_->PutCompressAvi(VARIANT_FALSE);
  anim_->aviFile.path = L"\\movies\\a.avi";
  anim_->framesFolder.path = L"\\frames";
  anim_->frameName = L"anim";
  VARIANT_BOOL span = VARIANT_FALSE;
  // A root key inside the single span 0-10000 splits it into 0-4000 and 4000-10000, which is what
  // the loaded copy must show.
  anim_->AddRootKey(4000, &span);
  anim_->AddViewKey(1000, &span);
  anim_->AddViewKey(2000, &span);
  // With this flag true the call also adds a clone of the key at the same time. The component row
  // therefore holds a span of no length, 6000-6000, a case the stored form has to keep as well.
  span = VARIANT_TRUE;
  BSTR fan = qv::bstr_from_wstring(L"fan");
  anim_->AddComponentKey(6000, fan, &span);
  SysFreeString(fan);
  AddMesh(500);
  AddMesh(7000);
  // Set to something other than zero on purpose: the loaded animation must read 0, which shows
  // that the current time is not stored.
  anim_->PutCurrentTime(5000);
  std::vector<uint8_t> bytes;
  {
    CArchive out(bytes);
    anim_->Serialize(out);
  }
  // The object read into already has its own default root keys at 0 and 10000. The root links
  // checked below show that loading replaces them and does not add to them.
  CAnimationPlot* read = CreatePostFeature<CAnimationPlot>();
  {
    CArchive in{std::span<const uint8_t>(bytes)};
    read->Serialize(in);
    // Reading must use up exactly what was written; bytes left over would mean that the two
    // directions of Serialize disagree.
    EXPECT_EQ(in.GetBytesLeft(), 0u);
  }
  EXPECT_EQ(read->outputKind, 0);
  EXPECT_EQ(read->frameRate, 25);
  EXPECT_EQ(read->compressAvi, 0);
  EXPECT_EQ(read->aviFile.path, L"\\movies\\a.avi");
  EXPECT_EQ(read->framesFolder.path, L"\\frames");
  EXPECT_EQ(read->framesFolder.mode, 1);
  EXPECT_EQ(read->frameName, L"anim");
  EXPECT_EQ(read->currentTime, 0);
  EXPECT_EQ(Links(*read->rootTrack), (std::vector<std::string>{"0-4000", "4000-10000"}));
  EXPECT_EQ(Links(*read->viewTrack), (std::vector<std::string>{"1000-2000"}));
  EXPECT_EQ(Links(*read->componentTracks->Lookup(L"fan")), (std::vector<std::string>{"6000-6000"}));
  EXPECT_EQ(Links(*read->plotTracks->Lookup(L"Mesh")), (std::vector<std::string>{"500-7000"}));
  EXPECT_EQ(read->plotTracks->KindOf(L"Mesh"), 10);
  // Stored again, the same bytes.
  std::vector<uint8_t> again;
  {
    CArchive out(again);
    read->Serialize(out);
  }
  // The vectors are compared inside EXPECT_TRUE, so a failure prints the offset of the first
  // difference and not both byte lists. The mismatch call takes both ends, so vectors of different
  // length can be compared too.
  EXPECT_TRUE(again == bytes) << "first difference at byte "
                              << (std::mismatch(bytes.begin(), bytes.end(), again.begin(), again.end()).first -
                                  bytes.begin())
                              << " of " << bytes.size();
  // A copy has the same rows on its own keys.
  auto* copy = static_cast<CAnimationPlot*>(read->CreateCopy());
  EXPECT_EQ(Links(*copy->viewTrack), (std::vector<std::string>{"1000-2000"}));
  // The copy must be deep: its keys are other objects, and their owner is the copy. A key still
  // pointing at the source would work on the wrong animation.
  EXPECT_NE(copy->viewTrack->At(0), read->viewTrack->At(0));
  EXPECT_EQ(copy->viewTrack->At(0)->owner, copy);
  copy->Release();
  read->Release();
}

// A listener's error code becomes the result of the call, but the change already made is not
// rolled back. The first half fails on the notice of an added key, the second on the notice of a
// changed one.
TEST_F(Animation, AFailingListenerEndsTheCallWithItsCodeAndKeepsTheKey) {
  RecordingListener& heard = Listen();
  heard.failOn = "added";
  heard.failure = E_ACCESSDENIED;
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_TRUE;
  EXPECT_EQ(anim_->AddViewKey(3000, &span), E_ACCESSDENIED);
  EXPECT_EQ(Times(*anim_->viewTrack), (std::vector<int32_t>{3000}));  // no clone: the call stopped
  heard.failOn = "changed";
  IAnimControlPoint* key = anim_->viewTrack->At(0)->Interface();
  // The key goes from 3000 to 3100 before the listener is told, so the new time stands although
  // Move returns an error.
  EXPECT_EQ(key->Move(100, 0), E_ACCESSDENIED);
  EXPECT_EQ(anim_->viewTrack->At(0)->time, 3100);
}

// The counts returned by AddRef show who holds the listener. It starts at 1, SetListener makes 2
// and the probe 3; after the probe's release and SetListener(nullptr) only the test's reference is
// left, so the next probe gives 2.
TEST_F(Animation, ListenerAndCollections) {
  auto* listener = new RecordingListener();
  ASSERT_EQ(anim_->SetListener(static_cast<IAnimationEvents*>(listener)), S_OK);
  EXPECT_EQ(listener->AddRef(), 3u);
  listener->Release();
  EXPECT_EQ(anim_->SetListener(nullptr), S_OK);
  EXPECT_EQ(listener->AddRef(), 2u);
  listener->Release();
  listener->Release();

  // The pointer starts as a non-null dummy, so the check proves that the call itself writes null
  // for a plot without a row. It must not be used before that.
  IPostItemCollection* keys = reinterpret_cast<IPostItemCollection*>(1);
  BSTR nobody = qv::bstr_from_wstring(L"Cut Plot 9");
  EXPECT_EQ(anim_->GetPlotKeys(nobody, &keys), S_OK);
  EXPECT_EQ(keys, nullptr);
  SysFreeString(nobody);
  ASSERT_EQ(anim_->GetRootKeys(&keys), S_OK);
  int32_t count = 0;
  keys->GetCount(&count);
  EXPECT_EQ(count, 2);
  VARIANT index, item;
  VariantInit(&index);
  VariantInit(&item);
  index.vt = VT_I4;
  // The collection counts from 1: index 2 is the row's key 1, the last of two. Index 3 is past the
  // end and gives S_OK with an empty variant, not an error.
  index.lVal = 2;
  ASSERT_EQ(keys->GetItem(index, &item), S_OK);
  ASSERT_EQ(item.vt, VT_UNKNOWN);
  EXPECT_EQ(item.punkVal, static_cast<IUnknown*>(anim_->rootTrack->At(1)->Identity()));
  // The variant holds a reference to the key; clearing it gives that back and leaves the variant
  // ready for the next GetItem.
  VariantClear(&item);
  index.lVal = 3;
  EXPECT_EQ(keys->GetItem(index, &item), S_OK);
  EXPECT_EQ(item.vt, VT_EMPTY);
  keys->Release();
  VARIANT_BOOL span = VARIANT_FALSE;
  EXPECT_EQ(anim_->AddRootKey(100, nullptr), E_POINTER);
  EXPECT_EQ(anim_->AddRootKey(-5, &span), E_INVALIDARG);
}

// Both generators are held while their addresses are compared. If the first were released earlier,
// the second could be given the same memory and the test would fail without cause.
TEST_F(Animation, TheKeyGeneratorIsANewObjectEachTime) {
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(anim_->KeyGenerator(&first), S_OK);
  ASSERT_EQ(anim_->KeyGenerator(&second), S_OK);
  EXPECT_NE(first, second);
  IUnknown* asked = nullptr;
  EXPECT_EQ(first->QueryInterface(IID_IAnimKeyGenerator, reinterpret_cast<void**>(&asked)), S_OK);
  asked->Release();
  first->Release();
  second->Release();
  EXPECT_EQ(anim_->KeyGenerator(nullptr), E_POINTER);
}

// A cut plot that cannot be found gets no row at all, while Mesh is accepted without a document
// and gets a span over the asked times.
TEST_F(Animation, ShowingAnUnknownPlotMakesNoKeys) {
  anim_->ShowPlotOverSpan(0, 6000, L"Cut Plot 1", 1, 1);
  EXPECT_EQ(anim_->plotTracks->GetCount(), 0);
  anim_->ShowPlotOverSpan(0, 10000, L"Mesh", 0, 1);
  EXPECT_EQ(Links(*anim_->plotTracks->Lookup(L"Mesh")), (std::vector<std::string>{"0-10000"}));
}

TEST_F(Animation, PlaybackWithoutDocumentOrPlayer) {
  EXPECT_EQ(anim_->Play(VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(anim_->Stop(), E_FAIL);
  EXPECT_EQ(anim_->Pause(), E_FAIL);
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). Without a player the four state calls
  // return S_OK and leave the variable alone, so 7 must survive them all.
  VARIANT_BOOL state = 7;
  EXPECT_EQ(anim_->IsPlaying(&state), S_OK);
  EXPECT_EQ(anim_->IsPaused(&state), S_OK);
  EXPECT_EQ(anim_->IsRecording(&state), S_OK);
  EXPECT_EQ(anim_->GetLoop(&state), S_OK);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(anim_->IsPlaying(nullptr), E_POINTER);
  LONG number = 0;
  BSTR fan = qv::bstr_from_wstring(L"fan");
  EXPECT_EQ(anim_->ComponentNumber(fan, &number), E_FAIL);
  EXPECT_EQ(anim_->ComponentNumber(nullptr, &number), E_INVALIDARG);
  SysFreeString(fan);
}

// A player that records what the animation forwards to it.
class FakePlayer final : public IAnimationPlayerLink {
 public:
  std::vector<std::string> calls;
  int32_t playing = 0, paused = 0, recording = 0, loop = 0;
  CAnimationPlot* held = nullptr;
  void SetAnimation(CAnimationPlot* animation) override {
    held = animation;
    calls.push_back("animation");
  }
  CAnimationPlot* GetAnimation() const override { return held; }
  // Recording is kept as a flag and not added to the call list, so the expected list in the
  // playback test names only the animation and the play.
  void SetRecord(int32_t record) override { recording = record; }
  // Sets playing even when recording, as the playback test needs both flags on to show that the
  // animation reports such a run as recording.
  HRESULT Play() override {
    calls.push_back("play");
    playing = 1;
    return S_OK;
  }
  void Stop() override { calls.push_back("stop"); }
  void Seek(int32_t time) override { calls.push_back("seek " + std::to_string(time)); }
  int32_t IsPlaying() const override { return playing; }
  int32_t IsPaused() const override { return paused; }
  int32_t IsRecording() const override { return recording; }
  void SetPaused(int32_t p) override { paused = p; }
  int32_t GetLoop() const override { return loop; }
  void SetLoop(int32_t l) override { loop = l; }
  CModelView* HostView() const override { return nullptr; }
  // Knows one component, Fan-1, with the z axis. For other names it returns 0 and leaves the axis
  // array unwritten.
  int GetComponentAxis(const std::wstring& name, double axis[3]) const override {
    if (name != L"Fan-1") return 0;
    axis[0] = 0, axis[1] = 0, axis[2] = 1;
    return 1;
  }
  int32_t ComponentNumber(const std::wstring& name) const override { return name == L"Fan-1" ? 4 : -1; }
};

// The hook is a lambda without captures, as a plain function pointer needs, so it can reach a
// test's player only through this global.
FakePlayer* g_player = nullptr;
const SAnimationPlayerHooks kHooks{[](CDoc*) -> IAnimationPlayerLink* { return g_player; }, nullptr};

// Fixture for an animation that belongs to a document. It begins with no player hooks; a test that
// wants a player points g_player at its own fake and then installs kHooks.
class AnimationInDocument : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    anim_ = CreatePostFeature<CAnimationPlot>();
    anim_->SetDoc(doc_);
    // The player module's own hooks are set aside while a test uses none
    // or a fake.
    saved_hooks_ = SetAnimationPlayerHooks(nullptr);
  }
  void TearDown() override {
    SetAnimationPlayerHooks(saved_hooks_);
    // The fake is a local of the test body and is already gone here, so the pointer to it must not
    // outlast the test.
    g_player = nullptr;
    anim_->Release();
    DocTest::TearDown();
  }
  CAnimationPlot* anim_ = nullptr;
  const SAnimationPlayerHooks* saved_hooks_ = nullptr;
  ModuleTexts texts_;
};

// The plot rows name Cut Plot 1, which the document lacks, Cut Plot 2, which it has, and Mesh. The
// first root key also refers to a trajectory that has no row. Validate reports that reference and
// refuses, and the clean-up then removes only the row whose plot is gone.
TEST_F(AnimationInDocument, StaleReferencesAndTrajectoryRowsBeforePlaying) {
  doc_->MapOfKind(0)->SetAt(L"Cut Plot 2", CreatePostFeature<CQVPostCutPlot>());
  for (const wchar_t* name : {L"Cut Plot 1", L"Cut Plot 2"}) {
    auto* key = new CAnimSectionPlotCP();
    key->owner = anim_;
    key->plotKind = 0;
    key->plotName = name;
    anim_->plotTracks->AddKey(name, key, false);
  }
  anim_->ShowPlotOverSpan(0, 10000, L"Mesh", 0, 1);
  auto* first = static_cast<CAnimRootCP*>(anim_->rootTrack->At(0));
  first->playback.intValue = 1;
  first->playback.textValue = L"Flow Trajectories 1";

  // A trajectory reference without its row stops the play.
  const size_t before = qv::prompt_log().size();
  EXPECT_EQ(anim_->Validate(), 0);
  auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_NE(log.back().text.find(L"\"Flow Trajectories 1\""), std::wstring::npos);

  // The gone cut plot's row goes, the others stay; without a particle
  // study the unknown trajectory is reported and kept.
  EXPECT_EQ(anim_->RemoveStaleReferences(), 1);
  EXPECT_EQ(anim_->plotTracks->Lookup(L"Cut Plot 1"), nullptr);
  EXPECT_NE(anim_->plotTracks->Lookup(L"Cut Plot 2"), nullptr);
  EXPECT_NE(anim_->plotTracks->Lookup(L"Mesh"), nullptr);
  EXPECT_EQ(anim_->plotTracks->KindOf(L"Cut Plot 1"), 0);  // the kind map keeps the name
  log = qv::prompt_log();
  ASSERT_EQ(log.size(), before + 2);
  EXPECT_EQ(first->playback.intValue, 1);
}

TEST_F(AnimationInDocument, PlaybackGoesToTheDocumentsPlayer) {
  // No model view: no player can be made.
  EXPECT_EQ(anim_->Play(VARIANT_TRUE), E_FAIL);
  FakePlayer player;
  g_player = &player;
  SetAnimationPlayerHooks(&kHooks);
  EXPECT_EQ(anim_->Play(VARIANT_TRUE), S_OK);
  // The player must be given the animation before it is told to play, so the order of the two
  // calls is part of the check.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"animation", "play"}));
  VARIANT_BOOL state = 7;
  anim_->IsRecording(&state);
  EXPECT_EQ(state, VARIANT_TRUE);
  anim_->IsPlaying(&state);
  EXPECT_EQ(state, VARIANT_FALSE);  // recording is not playing
  EXPECT_EQ(anim_->Pause(), S_OK);
  anim_->IsPaused(&state);
  EXPECT_EQ(state, VARIANT_TRUE);
  // Setting the time on the animation also moves the player, which receives it as a seek.
  anim_->PutCurrentTime(2500);
  EXPECT_EQ(player.calls.back(), "seek 2500");
  LONG number = 0;
  BSTR name = qv::bstr_from_wstring(L"Fan-1");
  EXPECT_EQ(anim_->ComponentNumber(name, &number), S_OK);
  EXPECT_EQ(number, 4);
  SysFreeString(name);
  EXPECT_EQ(anim_->Stop(), S_OK);
  EXPECT_EQ(player.calls.back(), "stop");

  // A spinning component key takes its axis from the player's list.
  auto* key = new CAnimComponentCP();
  // This key is put in no row, so no row holds a reference to it. The test takes one itself and
  // drops it at the end.
  key->AddRefKey();
  key->owner = anim_;
  key->componentName = L"Fan-1";
  EXPECT_EQ(key->SetSpin(VARIANT_TRUE, VARIANT_FALSE, 2.0), S_OK);
  EXPECT_EQ(key->spinAxis, (std::array<double, 3>{0, 0, 1}));
  key->ReleaseKey();
}

// The conditions are lifted one at a time: no animation held by the player, locked view keys, a
// running player. Only when none of them applies does a change of the host's view write a key at
// the current time.
TEST_F(AnimationInDocument, HostChangesAreRecordedWhileThePlayerHoldsTheAnimation) {
  FakePlayer player;
  g_player = &player;
  SetAnimationPlayerHooks(&kHooks);
  // The field is set directly, so the time changes without a notice or a seek.
  anim_->currentTime = 2000;
  AnimationHostViewChanged(doc_);  // the player holds no animation yet
  player.held = anim_;
  AnimationHostViewChanged(doc_);  // view keys are locked
  EXPECT_EQ(anim_->viewTrack->GetCount(), 0);
  anim_->viewKeysLocked = 0;
  player.playing = 1;
  AnimationHostViewChanged(doc_);
  EXPECT_EQ(anim_->viewTrack->GetCount(), 0);
  player.playing = 0;
  AnimationHostViewChanged(doc_);
  AnimationHostViewChanged(doc_);  // the key at 2000 is refreshed, not doubled
  EXPECT_EQ(Times(*anim_->viewTrack), (std::vector<int32_t>{2000}));

  // The component has no row yet, so the call makes one, with its first key at the current time,
  // 2000.
  anim_->KeepComponentKeyInStep(L"fan", nullptr);
  EXPECT_EQ(Times(*anim_->componentTracks->Lookup(L"fan")), (std::vector<int32_t>{2000}));
  // Inside a span whose first key spins nothing is recorded.
  VARIANT_BOOL span = VARIANT_FALSE;
  BSTR fan = qv::bstr_from_wstring(L"fan");
  anim_->AddComponentKey(5000, fan, &span);
  SysFreeString(fan);
  // With keys at 2000 and 5000, the time 3000 set next lies inside the span that starts with this
  // spinning key. The call must then leave the row at two keys.
  static_cast<CAnimComponentCP*>(anim_->componentTracks->Lookup(L"fan")->At(0))->spin = -1;
  anim_->currentTime = 3000;
  anim_->KeepComponentKeyInStep(L"fan", nullptr);
  EXPECT_EQ(Times(*anim_->componentTracks->Lookup(L"fan")), (std::vector<int32_t>{2000, 5000}));
}

// A document with an animation stores, loads and stores the same bytes;
// a load cut short at any byte fails and leaks no key.
TEST_F(AnimationInDocument, TheDocumentStoresItsAnimations) {
  anim_->identifier = anim_->name = L"Animation 1";
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_FALSE;
  anim_->AddRootKey(3000, &span);
  anim_->AddViewKey(1000, &span);
  anim_->AddViewKey(4000, &span);
  anim_->ShowPlotOverSpan(0, 10000, L"Mesh", 0, 1);
  // The document's map needs a reference of its own, because TearDown still releases the one the
  // fixture holds.
  anim_->AddRef();
  doc_->MapOfKind(15)->SetAt(anim_->identifier, anim_);
  std::vector<uint8_t> first;
  {
    CArchive ar(first);
    ASSERT_EQ(doc_->SerializeFeatures(&ar, 302), S_OK);
  }
  // Counted before the second document is made, so whatever the loads create must be gone again
  // once that document is released.
  const long objects = PostObjectCount();
  CDoc* other = MakeDoc();
  {
    CArchive ar{std::span<const uint8_t>(first)};
    ASSERT_EQ(other->SerializeFeatures(&ar, 302), S_OK);
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
  }
  CQVPostPlot* loaded = nullptr;
  ASSERT_TRUE(other->MapOfKind(15)->Lookup(L"Animation 1", &loaded));
  auto* animation = dynamic_cast<CAnimationPlot*>(loaded);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(Times(*animation->rootTrack), (std::vector<int32_t>{0, 3000, 10000}));
  EXPECT_EQ(Links(*animation->viewTrack), (std::vector<std::string>{"1000-4000"}));
  std::vector<uint8_t> second;
  {
    CArchive ar(second);
    other->SerializeFeatures(&ar, 302);
  }
  EXPECT_TRUE(second == first);

  // Tries every proper prefix, from no bytes to one byte short, always into the same document.
  // Each must return S_FALSE, and the offset is printed when one does not.
  for (size_t k = 0; k < first.size(); ++k) {
    CArchive ar{std::span<const uint8_t>(first).first(k)};
    ASSERT_EQ(other->SerializeFeatures(&ar, 302), S_FALSE) << k;
  }
  // Removes what is in the map after the cut loads, then shows that the same document can still
  // take a complete one.
  other->MapOfKind(15)->RemoveAll();
  {
    CArchive ar{std::span<const uint8_t>(first)};
    ASSERT_EQ(other->SerializeFeatures(&ar, 302), S_OK);
  }
  other->Release();
  EXPECT_EQ(PostObjectCount(), objects);
}

// A host view with an orientation (rows of the rotation, the translation
// in the fourth row, as the player sets it) and a scale.
class PosedHostView final : public qvtest::StubModelView {
 public:
  // Four rows of four values. The first three of each of the upper rows are the rotation, here a
  // quarter turn about z, and elements 12 to 14 are the translation.
  double matrix[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1};
  HRESULT GetWindowHandle(HWND* window) override {
    *window = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetScale2(double* scale) override {
    *scale = 2.5;
    return S_OK;
  }
  HRESULT GetOrientation3(double* out) override {
    std::copy(matrix, matrix + 16, out);
    return S_OK;
  }
};

// The key packs the host's 16 values into 9 and 3: elements 0-2, 4-6 and 8-10 become the rotation
// and 12-14 the translation, while the fourth column is dropped. The scale is taken over as it is.
TEST_F(AnimationInDocument, AViewKeyTakesTheModelViewsPose) {
  PosedHostView host;
  doc_->AddView(&host, new CModelView(doc_, &host));
  doc_->SelectView(&host);
  anim_->viewKeysLocked = 0;
  VARIANT_BOOL span = VARIANT_FALSE;
  ASSERT_EQ(anim_->AddViewKey(1000, &span), S_OK);
  auto* key = static_cast<CAnimModelCP*>(anim_->viewTrack->At(0));
  EXPECT_EQ(key->rotation, (std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(key->translation, (std::array<double, 3>{0.1, 0.2, 0.3}));
  EXPECT_EQ(key->scale, 2.5);
  // The model view was made with a pointer to this local host, so it is removed from the document
  // before the host goes out of scope.
  doc_->RemoveView(&host);
}

// The factory must return a complete animation, with its default 10000 ms timeline, before
// anything is loaded into it. The caller owns the reference it gets and releases it.
TEST_F(AnimationInDocument, TheDocumentMakesAnimationsOfKindFifteen) {
  FeatureFactory make = CDoc::FactoryOfKind(15);
  ASSERT_NE(make, nullptr);
  CQVPostPlot* made = make();
  auto* animation = dynamic_cast<CAnimationPlot*>(made);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetDurationMs(), 10000);
  made->Release();
}

}  // namespace
}  // namespace qvtest
