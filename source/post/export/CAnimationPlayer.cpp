// The animation player's runs: the frame grid, Play, Stop, Seek, Close and
// the timer's state machine. See CAnimationPlayer.h.
#include "post/export/CAnimationPlayer.h"

#include <cmath>
#include <cwctype>
#include <exception>

#include "common/runtime/qvutil_reg.h"
#include "post/core/ResultsLoader.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlot.h"
#include "post/geometry/CModelTree.h"
#include "post/render/COpenGL.h"

namespace {

// Steps an animation through its frames on a thread timer. Play fixes the frame grid and starts at
// phase 0; BuildTick sets the time, view and components and moves to phase 1; OnViewDrawn answers
// the drawing with phase 2; WriteTick outputs the frame when recording and returns to phase 0.
// StopRun ends the run through EndRun, or leaves stopRequested for a later tick while the player
// is busy or an image is being captured. Closing is put off in the same way, through closePending
// and a deletion from the timer.
constexpr UINT kTimerPeriodMs = 100;
constexpr int32_t kAviOutput = 2;
constexpr int32_t kFramesOutput = 0;

CAnimationPlayer* g_currentPlayer = nullptr;

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Saves an int, sets it to 1 and restores it when the scope ends.
class CFlagScope {
 public:
  // Restoring the saved value instead of 0 lets scopes nest: an inner one that finds the flag at 1
  // leaves it at 1 for the outer one.
  explicit CFlagScope(int32_t& flag) : m_flag(flag), m_saved(flag) { flag = 1; }
  ~CFlagScope() { m_flag = m_saved; }
  CFlagScope(const CFlagScope&) = delete;
  CFlagScope& operator=(const CFlagScope&) = delete;

 private:
  int32_t& m_flag;
  int32_t m_saved;
};

class CQuietScope {
 public:
  explicit CQuietScope(int16_t& flag) : m_flag(flag), m_saved(flag) { flag = 1; }
  ~CQuietScope() { m_flag = m_saved; }
  CQuietScope(const CQuietScope&) = delete;
  CQuietScope& operator=(const CQuietScope&) = delete;

 private:
  int16_t& m_flag;
  int16_t m_saved;
};

}  // namespace

int32_t AnimationLastFrame(int32_t rate, int32_t duration) {
  const int64_t product = int64_t{rate} * duration;
  // floor(x + 0.5) rounds to nearest, and the 1 added for the frame at time 0 is taken off again
  // to give an index. At 25 frames per second over 2000 ms, 50 + 1.5 floors to 51, so the last
  // index is 50 and the run has 51 frames.
  const int32_t last = static_cast<int32_t>(std::floor(static_cast<double>(product) * 0.001 + 1.0 + 0.5)) - 1;
  return last < 0 ? 0 : last;
}

int32_t AnimationFrameTime(int32_t index, int32_t last, int32_t duration) {
  // A single frame shows the start: 0 / 0 has no value of its own.
  if (last <= 0) return 0;
  // The division is done in double, so the end is hit exactly: with last 50 and duration 2000,
  // index 25 gives 1000 and index 50 gives 2000.
  return static_cast<int32_t>(std::floor(static_cast<double>(index) / last * duration + 0.5));
}

CAnimationPlayer* CAnimationPlayer::Current() { return g_currentPlayer; }

CAnimationPlayer::CAnimationPlayer(CModelView* view)
    : m_view(view), m_doc(view != nullptr ? view->GetDoc() : nullptr) {
  if (m_doc != nullptr) m_modelTree = std::make_unique<CModelTree>(m_doc);
  scene.view = view;
  scene.cutCopies = &cutCopyRecords;
  scene.profileCopies = &profileCopyRecords;
  if (m_doc != nullptr) m_doc->m_scene.m_animationPlayer = &scene;
  g_currentPlayer = this;
}

CAnimationPlayer::~CAnimationPlayer() {
  // Cleared first, because StopRun would otherwise start the timer again for an object about to
  // vanish.
  closePending = false;
  StopRun();
  // StopRun returns early while busy or capturing and then leaves the timer running, so it is
  // killed here as well.
  if (timerId != 0) KillTimer(nullptr, timerId);
  timerId = 0;
  if (g_currentPlayer == this) g_currentPlayer = nullptr;
  if (m_doc != nullptr) {
    if (m_doc->m_scene.m_animationPlayer == &scene) m_doc->m_scene.m_animationPlayer = nullptr;
    if (m_doc->m_player == this) m_doc->m_player = nullptr;
  }
  ClearFrameCaches();
  SetAnimation(nullptr);
}

void CAnimationPlayer::SetAnimation(CAnimationPlot* animation) {
  // AddRef comes before Release so that setting the animation already held cannot destroy it in
  // between.
  if (animation != nullptr) animation->GetMainUnknown()->AddRef();
  if (m_animation != nullptr) m_animation->GetMainUnknown()->Release();
  m_animation = animation;
}

int32_t CAnimationPlayer::RootDuration() const {
  return m_animation != nullptr ? m_animation->GetDurationMs() : 0;
}

void CAnimationPlayer::ClearChangeFlags() {
  cutPlotsChanged = profilesChanged = isosurfacesChanged = false;
  trajectoryFollowing = particleFollowing = false;
}

HRESULT CAnimationPlayer::Play() {
  if (playing) {
    if (!paused) return E_FAIL;
    paused = false;
    return S_OK;
  }
  if (m_animation == nullptr || m_doc == nullptr || m_doc->GetModelView() != m_view) return E_FAIL;
  // Both checks come before any state is changed, so a refused run has nothing to undo.
  if (CheckOutputFile() == 0 || m_animation->Validate() == 0) return E_FAIL;
  CFlagScope docBusy(m_doc->m_busy);
  // Balanced by the Pop in EndRun.
  m_doc->GetBlockingStates().Push(1);
  int32_t lighting = 1;
  GetUserSetting(L"AdvancedLighting", L"\\Results", &lighting, QV_SETTING_DWORD);
  m_doc->m_scene.m_advancedLighting = lighting;
  // A stop asked for while nothing ran must not end this run at once.
  stopRequested = false;
  SaveDisplayState();
  playing = true;
  paused = false;
  phase = 0;
  duration = RootDuration();
  const int32_t rate = m_animation->frameRate;
  lastFrame = AnimationLastFrame(rate, duration);
  currentFrame = 0;
  if (record && m_animation->outputKind == kAviOutput) {
    aviWriter.compress = m_animation->compressAvi;
    aviWriter.fileName = OutputPath(m_animation->aviFile);
    aviWriter.SetUp(lastFrame + 1, m_doc->GetProjectFolder());
    aviWriter.rate = rate;
  }
  scene.hasAnimation = true;
  scene.plotsPlaying = true;
  m_doc->m_animationPlaying = 1;
  m_doc->m_animationView = m_view;
  StartTimer();
  return S_OK;
}

void CAnimationPlayer::AnimationTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // A timer without a window passes no user data to its callback, so the player is found through
  // the module's pointer.
  CAnimationPlayer* player = g_currentPlayer;
  if (player == nullptr) return;
  // A player marked for closing is carried out whatever its run does.
  if (player->closePending && player->busy == 0 &&
      (player->m_doc == nullptr || player->m_doc->m_capturingImage == 0)) {
    delete player;
    return;
  }
  if (player->playing && !player->paused && player->busy == 0) player->OnTimer();
}

void CAnimationPlayer::OnTimer() {
  if (busy != 0 || m_doc == nullptr || m_doc->m_capturingImage != 0 || !playing) return;
  if (closePending) {
    delete this;
    return;
  }
  if (stopRequested) {
    StopRun();
    return;
  }
  // Only OnViewDrawn leads out of phase 1. Until the view is drawn each tick just asks for it
  // again, so a frame is not written before it is on screen.
  if (phase == 1) {
    m_doc->m_scene.RedrawHostView();
    return;
  }
  bool stop = false;
  {
    CFlagScope docBusy(m_doc->m_busy);
    if (phase == 0) stop = BuildTick();
    else if (phase == 2) stop = WriteTick();
  }
  // Called after the block, when the document's busy flag has its former value back.
  if (stop) StopRun();
}

bool CAnimationPlayer::BuildTick() {
  // While busy is set StopRun merely records the request. A stop raised during the build is
  // therefore seen below and carried out by OnTimer once this scope has ended.
  CFlagScope own(busy);
  SetAnimationTime(AnimationFrameTime(currentFrame, lastFrame, duration));
  ApplyViewKeys();
  ApplyComponentKeys();
  BuildFrame();
  if (stopRequested) return true;
  phase = 1;
  m_doc->m_scene.RedrawHostView();
  return false;
}

bool CAnimationPlayer::WriteTick() {
  {
    CQuietScope quiet(m_doc->m_quiet);
    if (record) {
      const int32_t kind = m_animation->outputKind;
      if (kind == kFramesOutput) SaveFrameBitmap();
      else if (kind == kAviOutput) AddAviFrame();
    }
    ClearChangeFlags();
    phase = 0;
  }
  // A frame that failed to be written has asked for the stop: the next
  // tick carries it out.
  if (stopRequested) return false;
  if (currentFrame < lastFrame) {
    // Stepped after the output, so the writing methods still find the index of the frame that was
    // drawn.
    ++currentFrame;
    return false;
  }
  // A recording is one pass; looping is for playback on the screen.
  if (loop && !record) {
    currentFrame = 0;
    return false;
  }
  // currentFrame still equals lastFrame here, which EndRun takes as a run that reached its end.
  return true;
}

void CAnimationPlayer::OnViewDrawn(CModelView* view) {
  // The phase test keeps a stray redraw in phase 0 from skipping the build.
  if (playing && view == m_view && phase == 1) phase = 2;
}

int CAnimationPlayer::StopRun() {
  stopRequested = true;
  if (busy != 0 || (m_doc != nullptr && m_doc->m_capturingImage != 0)) return 0;
  if (timerId != 0) KillTimer(nullptr, timerId);
  timerId = 0;
  if (playing) EndRun();
  // An idle stop leaves no request behind for the next run.
  stopRequested = false;
  // A close asked for meanwhile still needs a tick.
  if (closePending) StartTimer();
  return 1;
}

void CAnimationPlayer::EndRun() {
  // With busy set, a tick or StopRun arriving during the restoration returns without ending the
  // run a second time.
  CFlagScope own(busy);
  RestoreDisplayState();
  ClearFrameCaches();
  if (m_doc != nullptr) m_doc->GetBlockingStates().Pop();
  const bool reachedLast = currentFrame >= lastFrame;
  playing = false;
  paused = false;
  scene.plotsPlaying = false;
  scene.trajectoriesPlaying = 0;
  scene.studiesPlaying = 0;
  if (m_doc != nullptr) {
    m_doc->m_animationPlaying = 0;
    m_doc->m_animationView = nullptr;
  }
  ClearChangeFlags();
  phase = 0;
  CloseAviOutput(reachedLast);
  // playing is already false, so the Seek set off by the time setter also applies the keys of time
  // 0 to the view. A run cut short keeps the time it had reached.
  if (reachedLast) SetAnimationTime(0);
  if (m_doc != nullptr && !startResults.empty() &&
      !SameNoCase(startResults, m_doc->GetResultsFilePath()))
    LoadResultsFile(m_doc, startResults);
  if (m_view != nullptr) m_view->RebuildPlots();
  stopRequested = false;
}

void CAnimationPlayer::Seek() {
  if (m_animation == nullptr) return;
  duration = RootDuration();
  const int32_t rate = m_animation->frameRate;
  lastFrame = static_cast<int32_t>(std::floor(static_cast<double>(int64_t{rate} * duration) * 0.001 + 1.0 + 0.5)) - 1;
  const int32_t now = m_animation->CurrentTime();
  // The inverse of AnimationFrameTime. A tick's own time setting comes back through here and
  // rounds to the same frame: with 30 as last index over 1000 ms, frame 1 is at 33 ms, and 33 /
  // 1000 x 30 = 0.99 gives 1 again. The test avoids a division by zero.
  currentFrame = duration > 0 ? static_cast<int32_t>(std::floor(static_cast<double>(now) / duration * lastFrame + 0.5))
                              : 0;
  // A stepping run applies the keys in its own BuildTick.
  if (playing && !paused) return;
  viewEvents = false;
  ApplyViewKeys();
  ApplyComponentKeys();
  viewEvents = true;
  if (m_doc != nullptr) m_doc->m_scene.RedrawHostView();
}

void CAnimationPlayer::Close() {
  if (busy == 0 && (m_doc == nullptr || m_doc->m_capturingImage == 0)) {
    delete this;
    return;
  }
  closePending = true;
  // An idle player has no timer, and the deletion needs a tick.
  StartTimer();
}

void CAnimationPlayer::StartTimer() {
  if (timerId == 0) timerId = SetTimer(nullptr, 0, kTimerPeriodMs, &CAnimationPlayer::AnimationTimerProc);
}

void CAnimationPlayer::SetAnimationTime(int32_t time) {
  if (m_animation == nullptr) return;
  // A listener's failure is the editor's: the frame goes on.
  try {
    m_animation->SetCurrentTime(time);
  } catch (const std::exception&) {
  }
}

void CAnimationPlayer::ForgetView() {
  // The document pointer stays, as EndRun still has to pop its blocking state and reset its
  // animation fields.
  m_view = nullptr;
  scene.view = nullptr;
  scene.plotsPlaying = false;
}

int CAnimationPlayer::GetComponentAxis(const std::wstring& name, double axis[3]) const {
  if (m_modelTree == nullptr || axis == nullptr) return 0;
  return m_modelTree->GetComponentData(name.c_str(), axis, nullptr);
}

int32_t CAnimationPlayer::ComponentNumber(const std::wstring& name) const {
  return m_modelTree != nullptr ? m_modelTree->FindComponentState(name) : -1;
}

// --- the document's player ---

namespace {

IAnimationPlayerLink* FindPlayer(CDoc* doc) { return doc != nullptr ? doc->m_player : nullptr; }

IAnimationPlayerLink* MakePlayer(CDoc* doc, CModelView* view) {
  if (doc == nullptr || view == nullptr || view->GetDoc() != doc) return nullptr;
  // An existing player is handed back as it is, even if it was made for another view of the
  // document.
  if (doc->m_player == nullptr) doc->m_player = new CAnimationPlayer(view);
  return doc->m_player;
}

const SAnimationPlayerHooks kPlayerHooks{&FindPlayer, &MakePlayer};

// The animation reaches its player through these from the module's start.
const struct SInstallHooks {
  SInstallHooks() { SetAnimationPlayerHooks(&kPlayerHooks); }
} g_installHooks;

}  // namespace

CAnimationPlayer* DocumentPlayer(CDoc* doc) { return doc != nullptr ? doc->m_player : nullptr; }

void DestroyDocumentPlayer(CDoc* doc) {
  if (doc == nullptr || doc->m_player == nullptr) return;
  CAnimationPlayer* player = doc->m_player;
  // A busy player would make StopRun put off the end of the run, but the destructor needs it
  // carried out now.
  player->busy = 0;
  delete player;
}

void OnPlayerViewDeleting(CDoc* doc, CModelView* view) {
  CAnimationPlayer* player = DocumentPlayer(doc);
  if (player == nullptr || view == nullptr || player->View() != view) return;
  if (player->busy == 0 && doc->m_capturingImage == 0) {
    delete player;
    return;
  }
  // The view is forgotten before Close, which can only mark the player here, so the EndRun of a
  // later tick skips RebuildPlots.
  player->ForgetView();
  player->Close();
}
