// The animation player in a model view of a document, stepped on the
// virtual clock: the refusals of Play, a whole run and a stopped one (the
// animation's time after each), the stop asked for while idle, a pause, a
// close while busy, numbered BMP frames, the AVI check before recording,
// the frame build's moving plane copy and a frame found in the isosurface
// batch.
#include "post/export/CAnimationPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CRefItem.h"
#include "post/render/gl_view_fixture.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;

class AnimationPlayerTest : public GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    Clear(0.2f, 0.4f, 0.6f, 128, 48);
    wglMakeCurrent(nullptr, nullptr);
    view = view_.release();
    doc_->AddView(HostKey(), view);
    doc_->SelectView(HostKey());
    animation = CreatePostFeature<CAnimationPlot>();
    animation->SetDoc(doc_);
    animation->frameRate = 2;
    AddRoot(0);
    AddRoot(10000);
    player = new CAnimationPlayer(view);
    doc_->m_player = player;
    player->SetAnimation(animation);
    qv::prompt_clear_script();
  }
  void TearDown() override {
    DestroyDocumentPlayer(doc_);
    animation->GetMainUnknown()->Release();
    doc_->RemoveView(HostKey());
    GLViewTest::TearDown();
  }
  IHostModelView* HostKey() { return reinterpret_cast<IHostModelView*>(&hostKey_); }

  void AddRoot(int32_t t) {
    if (animation->rootTrack->FindKeyAt(t) != nullptr) return;
    auto* key = new CAnimRootCP();
    key->owner = animation;
    key->time = t;
    animation->rootTrack->Insert(key, true);  // the row's reference is the key's first
  }
  // One period of the timer; the view "draws" a frame that waits for it.
  // The times of the frames built.
  void Tick() {
    qv::ui::run_timers(100);
    CAnimationPlayer* current = CAnimationPlayer::Current();
    if (current != nullptr && current->phase == 1) {
      built.push_back(animation->CurrentTime());
      current->OnViewDrawn(view);
    }
  }
  void RunToEnd(int limit = 400) {
    for (int i = 0; i < limit && CAnimationPlayer::Current() != nullptr && CAnimationPlayer::Current()->playing; ++i)
      Tick();
  }
  std::wstring Stored(const std::string& posix) const { return qv::to_stored_path(posix); }

  int hostKey_ = 0;
  CModelView* view = nullptr;
  CAnimationPlot* animation = nullptr;
  CAnimationPlayer* player = nullptr;
  std::vector<int32_t> built;
};

TEST_F(AnimationPlayerTest, AWholeRunBuildsEveryFrameOfTheGridAndEndsAtTimeZero) {
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_TRUE(player->playing);
  EXPECT_EQ(player->lastFrame, 20);
  EXPECT_EQ(doc_->m_animationPlaying, 1);
  RunToEnd();
  EXPECT_FALSE(player->playing);
  ASSERT_EQ(built.size(), 21u);
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i], static_cast<int32_t>(i) * 500) << i;
  EXPECT_EQ(animation->CurrentTime(), 0);
  EXPECT_EQ(qv::ui::timer_count(), 0u);
  EXPECT_EQ(doc_->m_animationPlaying, 0);
  // The document's busy flag and host-settings stack are as before.
  EXPECT_EQ(doc_->m_busy, 0);
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

TEST_F(AnimationPlayerTest, AStoppedRunKeepsTheLastFrameShown) {
  ASSERT_EQ(player->Play(), S_OK);
  for (int i = 0; i < 7; ++i) Tick();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(player->StopRun(), 1);
  EXPECT_FALSE(player->playing);
  EXPECT_EQ(animation->CurrentTime(), built.back());
  EXPECT_NE(built.back(), 0);
}

TEST_F(AnimationPlayerTest, PlayRefusesARunningPlayerAndAnotherViewAndResumesAPausedOne) {
  ASSERT_EQ(player->Play(), S_OK);
  Tick();
  const int32_t phase = player->phase, frame = player->currentFrame;
  EXPECT_EQ(player->Play(), E_FAIL);
  EXPECT_EQ(player->phase, phase);
  EXPECT_EQ(player->currentFrame, frame);
  player->SetPaused(1);
  EXPECT_EQ(player->IsPaused(), 1);
  const size_t before = built.size();
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(built.size(), before);  // no step while paused
  EXPECT_EQ(player->Play(), S_OK);
  EXPECT_EQ(player->IsPaused(), 0);
  EXPECT_EQ(player->currentFrame, frame);
  player->StopRun();
  // A view that is not the document's current one.
  auto* other = new CModelView(doc_, nullptr);
  int otherKey = 0;
  doc_->AddView(reinterpret_cast<IHostModelView*>(&otherKey), other);
  doc_->SelectView(reinterpret_cast<IHostModelView*>(&otherKey));
  EXPECT_EQ(player->Play(), E_FAIL);
  EXPECT_FALSE(player->playing);
  doc_->SelectView(HostKey());
  doc_->RemoveView(reinterpret_cast<IHostModelView*>(&otherKey));
}

TEST_F(AnimationPlayerTest, AStopAskedForWhileIdleDoesNotEndTheNextRun) {
  EXPECT_EQ(player->StopRun(), 1);
  ASSERT_EQ(player->Play(), S_OK);
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_TRUE(player->playing);
  EXPECT_GE(built.size(), 2u);
}

TEST_F(AnimationPlayerTest, ACloseWhileBusyIsCarriedOutByTheTimerEvenWhenPaused) {
  ASSERT_EQ(player->Play(), S_OK);
  player->SetPaused(1);
  player->busy = 1;
  player->Close();
  EXPECT_EQ(CAnimationPlayer::Current(), player);
  player->busy = 0;
  qv::ui::run_timers(100);
  EXPECT_EQ(CAnimationPlayer::Current(), nullptr);
  EXPECT_EQ(doc_->m_player, nullptr);
  EXPECT_EQ(qv::ui::timer_count(), 0u);
  player = nullptr;
}

TEST_F(AnimationPlayerTest, RecordingFramesWritesOneNumberedBitmapPerFrame) {
  animation->outputKind = CAnimationPlot::kOutputFrames;
  animation->framesFolder.path = Stored(folder_);
  animation->frameName = L"anim";
  player->SetRecord(1);
  EXPECT_EQ(player->FrameFileName(2), Stored(folder_) + L"\\anim - 000003.bmp");
  ASSERT_EQ(player->Play(), S_OK);
  RunToEnd();
  for (int i = 1; i <= 21; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "anim - %06d.bmp", i);
    EXPECT_TRUE(Exists(name)) << name;
  }
  EXPECT_FALSE(Exists("anim - 000022.bmp"));
  EXPECT_EQ(doc_->m_capturingImage, 0);
}

TEST_F(AnimationPlayerTest, AnAviTargetThatExistsIsReplacedOnlyWhenTheUserSaysYes) {
  animation->outputKind = CAnimationPlot::kOutputAvi;
  animation->aviFile.path = Stored(folder_ + "/a.avi");
  std::ofstream(folder_ + "/a.avi") << "old";
  player->SetRecord(1);
  // The prompt's default is No: nothing starts, the file stays.
  EXPECT_EQ(player->Play(), E_FAIL);
  EXPECT_EQ(Read("a.avi"), "old");
  const std::vector<qv::Prompt> log = qv::prompt_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().type & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(log.back().type & MB_DEFMASK, MB_DEFBUTTON2);
  EXPECT_NE(log.back().text.find(Stored(folder_ + "/a.avi")), std::wstring::npos);
  // Yes: the recording starts, and the old file is still whole until the
  // new one replaces it.
  qv::prompt_script_answer(IDYES);
  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_EQ(Read("a.avi"), "old");
  RunToEnd();
  EXPECT_NE(Read("a.avi").substr(0, 4), "old");
  EXPECT_EQ(Read("a.avi").substr(0, 4), "RIFF");
}

TEST_F(AnimationPlayerTest, AnAviTargetInAFolderThatTakesNoFileRefusesTheRecording) {
  animation->outputKind = CAnimationPlot::kOutputAvi;
  animation->aviFile.path = Stored(folder_ + "/missing/a.avi");
  player->SetRecord(1);
  EXPECT_EQ(player->Play(), E_FAIL);
  const std::vector<qv::Prompt> log = qv::prompt_log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().text.find(L"missing"), std::wstring::npos);
  EXPECT_FALSE(fs::exists(folder_ + "/missing"));
}

// A section key of a plot row.
void AddSectionKey(CAnimationPlot* animation, const std::wstring& plot, int32_t t, double lower, double upper) {
  auto* key = new CAnimSectionPlotCP();
  key->owner = animation;
  key->time = t;
  key->plotKind = 0;
  key->plotName = plot;
  key->lowerBound = lower;
  key->upperBound = upper;
  animation->plotTracks->AddKey(plot, key, true);
}

TEST_F(AnimationPlayerTest, AMovingCutPlotKeyMovesItsCopysPlaneFromLowerToUpperBound) {
  CQVPostCutPlot* plot = CreatePostFeature<CQVPostCutPlot>();
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->offset = 0.5;
  plot->AddReference(plane);
  doc_->MapOfKind(0)->SetAt(L"Cut Plot 1", plot);
  AddSectionKey(animation, L"Cut Plot 1", 0, 0.01, 0.1);
  AddSectionKey(animation, L"Cut Plot 1", 10000, 0.01, 0.1);
  struct SRow {
    int32_t t;
    double position;
  };
  for (const SRow& row : {SRow{0, 0.01}, SRow{5000, 0.055}, SRow{2500, 0.0325}}) {
    animation->currentTime = row.t;
    player->BuildFrame();
    ASSERT_EQ(player->cutCopies.count(L"Cut Plot 1"), 1u);
    CQVPostCutPlot* copy = player->cutCopies[L"Cut Plot 1"];
    EXPECT_NEAR(copy->GetPlaneReference(0)->offset, row.position, 1e-12) << row.t;
    EXPECT_EQ(copy->hidden, 0);
  }
  // The document's plot is not moved.
  EXPECT_EQ(plane->offset, 0.5);
  player->ClearFrameCaches();
  EXPECT_TRUE(player->cutCopies.empty());
}

TEST_F(AnimationPlayerTest, AFrameInTheIsosurfaceBatchShowsItsSurfaceWithoutComputing) {
  animation->currentTime = 1500;
  player->isoBatchMap = {{1000, 1}, {1500, 2}};
  EXPECT_EQ(player->BuildFrame(), 1);
  EXPECT_TRUE(player->isosurfacesChanged);
  EXPECT_EQ(player->scene.isoIndex, 2);
  // Nothing computed the batch again: the map is as it was.
  EXPECT_EQ(player->isoBatchMap.size(), 2u);
  // A frame outside the batch without an isosurface row empties it.
  animation->currentTime = 2000;
  player->isosurfacesChanged = false;
  EXPECT_EQ(player->BuildFrame(), 0);
  EXPECT_TRUE(player->isoBatchMap.empty());
  EXPECT_EQ(player->scene.isoIndex, -1);
}

}  // namespace
}  // namespace qvtest
