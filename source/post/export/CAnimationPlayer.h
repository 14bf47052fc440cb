// CAnimationPlayer: plays an animation feature in one model view of a
// post document. The timeline is cut into frames at the animation's frame
// rate; a 100 ms thread timer steps a small state machine: one tick builds
// a frame (the host view, the host components and the plots set to the
// frame's time), the view draws it, a later tick writes it (a numbered BMP
// file or the next AVI frame) when recording and moves to the next frame.
//
// A document has at most one player (made on demand by the animation's
// Play and by the insert command, kept in the document); the module keeps
// a pointer to the one that exists for the timer callback. The player's
// copies of the plots it moves, its trajectory records and its isosurface
// batch are what the scene draws in place of the document's plots while
// it plays in its view.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/com/unknwn.h"
#include "platform/ui/timers.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/export/CAviWriter.h"
#include "post/geometry/ViewPlotGeometry.h"
#include "post/render/AnimatedTrajectories.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

class CDoc;
class CAnimationPlot;
class CAnimRootCP;
class CModelTree;
class CProjectFilePath;
class CQVPostCutPlot;
class CQVPost3DProfilePlot;
class CQVPostFlowTrajPlot;
class CQVPostPlot;
class CParticleStudy;
struct IParticleStudy;
struct IHostComponent;
struct ISO_SURFACE;

// The frames of an animation of `duration` ms at `rate` frames per
// second: the last frame index round(rate x duration / 1000), never below
// 0; and the time of frame `index`, round(index / last x duration), time
// 0 for the single frame of a last index of 0.
int32_t AnimationLastFrame(int32_t rate, int32_t duration);
int32_t AnimationFrameTime(int32_t index, int32_t last, int32_t duration);

// One animated flow-trajectory plot (or the followed trajectory): the
// value range over its polylines and the playback arithmetic. The scene's
// record of the plot (`SAnimatedTrajectoryRecord`) holds the polylines.
struct CTrajectoryAnimation {
  float smallest = 3.4028235e38f;
  float largest = -3.4028235e38f;
  float current = 0.0f;
  float step = 0.0f;
  double speed = 0.0;
  double startOffset = 0.0;
  // The scene's record of the polylines (owned by the player's scene
  // record under the same name); null until built.
  SAnimatedTrajectoryRecord* polylines = nullptr;
  // The range over every time value of every polyline.
  void UpdateRange();
  // Releases the polylines.
  void Clear();
};

// The particle study that a span follows or animates.
struct CParticleAnimation {
  bool prepared = false;
  CParticleStudy* study = nullptr;  // the document's current study, not owned
  IParticleStudy* studyInterface = nullptr;  // one reference, or null
  std::array<std::wstring, 4> parameterNames;  // parameters 150 .. 153
  double smallest = 0.0, largest = 0.0;       // the range of parameter 153
  double step = 0.0, speed = 0.0, startOffset = 0.0;
  ~CParticleAnimation() { Clear(); }
  // Hands the study's particle records back and lets the study go.
  void Clear();
};

// A display record saved at the start of a run with the results it was
// built for.
struct SSavedDisplay {
  TFeatureDisplayRec record;
  int32_t plotHidden = 0;  // the document plot's hidden flag
  std::wstring results;
};

class CAnimationPlayer : public IAnimationPlayerLink {
 public:
  // Builds the model tree of the view's document, registers the player as
  // the module's current one. The caller stores it in the document.
  explicit CAnimationPlayer(CModelView* view);
  // Stops, forgets the module's and the document's pointer, releases the
  // animation; the AVI file is closed as it stands.
  virtual ~CAnimationPlayer();
  CAnimationPlayer(const CAnimationPlayer&) = delete;
  CAnimationPlayer& operator=(const CAnimationPlayer&) = delete;

  // The player that exists (the timer's), or null.
  static CAnimationPlayer* Current();

  // --- playback (CAnimationPlayer.cpp) ---
  // Takes one reference to the animation (the one held before released).
  void SetAnimation(CAnimationPlot* animation) override;
  CAnimationPlot* Animation() const { return m_animation; }
  // Starts a run or resumes a paused one: S_OK, or E_FAIL.
  HRESULT Play() override;
  // Ends the run: 1, or 0 while busy (the next tick carries it out).
  int StopRun();
  // The animation's current time changed: the frame of that time, shown
  // at once when no run steps.
  void Seek();
  // The view goes: destroys the player now when idle, else at a tick.
  void Close();
  static void AnimationTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
  void OnTimer();
  // The view's drawing routine: the player's view has been drawn.
  void OnViewDrawn(CModelView* view);
  // The view is being destroyed: nothing of it is reached from now on.
  void ForgetView();

  // --- IAnimationPlayerLink ---
  void SetRecord(int32_t value) override { record = value != 0; }
  void Stop() override { StopRun(); }
  void Seek(int32_t) override { Seek(); }
  int32_t IsPlaying() const override { return playing ? 1 : 0; }
  int32_t IsPaused() const override { return playing && paused ? 1 : 0; }
  int32_t IsRecording() const override { return playing && record ? 1 : 0; }
  void SetPaused(int32_t value) override { paused = playing && value != 0; }
  int32_t GetLoop() const override { return loop ? 1 : 0; }
  void SetLoop(int32_t value) override { loop = value != 0; }
  CModelView* HostView() const override { return m_view; }
  int GetComponentAxis(const std::wstring& name, double axis[3]) const override;
  int32_t ComponentNumber(const std::wstring& name) const override;

  // --- frame build (AnimationFrameBuild.cpp) ---
  int ApplyViewKeys();
  bool ApplyComponentKeys();
  int BuildFrame();
  int ComputeIsosurfaceBatch();
  int PrepareParticleTracks();
  void SaveDisplayState();
  void RestoreDisplayState();
  void ClearFrameCaches();
  // The host component of the active document's root with that name (the
  // part before an at sign; case ignored), one reference; or null.
  static IHostComponent* FindTopComponent(const std::wstring& name);

  // --- frame output (AnimationFrameOutput.cpp) ---
  int CheckOutputFile();
  void SaveFrameBitmap();
  void AddAviFrame();
  void CloseAviOutput(bool finalise);
  // The file of frame `index` of output kind 0.
  std::wstring FrameFileName(int32_t index) const;
  // The full path of one of the animation's output records, its root
  // read from the document when not known yet.
  std::wstring OutputPath(CProjectFilePath& path) const;

  // The state the Parts name, in their order.
  bool playing = false, paused = false, loop = false, record = false;
  int32_t phase = 0;  // 0 build next, 1 built and not drawn, 2 drawn
  int32_t busy = 0;
  bool viewEvents = true;
  bool cutPlotsChanged = false, profilesChanged = false, isosurfacesChanged = false;
  bool trajectoryFollowing = false, particleFollowing = false;
  bool stopRequested = false, closePending = false;
  int32_t currentFrame = 0;
  int32_t lastFrame = 9;
  UINT_PTR timerId = 0;
  CAviWriter aviWriter;
  std::wstring startResults;
  int32_t duration = -1;

  CModelView* View() const { return m_view; }
  CDoc* Doc() const { return m_doc; }
  CModelTree* ModelTree() const { return m_modelTree.get(); }

  // --- frame caches (read by the scene and the tests) ---
  // Saved display state of a run.
  int32_t savedMeshOff = 1, savedIsosurfacesOff = 1;
  std::map<std::wstring, SSavedDisplay> savedSurfaces, savedTrajectories, savedParticles;
  // The player's copies of the plots it moves, one reference each.
  std::map<std::wstring, CQVPostCutPlot*> cutCopies;
  std::map<std::wstring, CQVPost3DProfilePlot*> profileCopies;
  std::map<std::wstring, CQVPostFlowTrajPlot*> trajectoryCopies;
  std::map<std::wstring, CTrajectoryAnimation> trajectoryRecords;
  // The copies' display records (lists compiled by the player).
  CMapStringToDisplayRec cutCopyRecords, profileCopyRecords;
  // The isosurface batch and the frame time -> batch surface index map.
  ISO_SURFACE* isoBatch = nullptr;
  std::map<int32_t, int32_t> isoBatchMap;
  std::unique_ptr<CParticleAnimation> particleRecord;
  std::wstring meshResults, isoBatchResults;
  // The batch request's texts (and the request while one is held).
  SViewPlotGeometry isoBatchTexts;
  // This frame loaded another results file; a display record asked for
  // the view's lists to be regenerated.
  bool resultsChanged = false, regenerate = false;
  // What the scene draws of the player (trajectories, particle studies).
  SAnimationPlayer scene;

 private:
  // One tick's build of frame `currentFrame`; true when the run is to
  // stop.
  bool BuildTick();
  // One tick's write of the drawn frame and the step to the next frame;
  // true when the run has ended.
  bool WriteTick();
  void ClearChangeFlags();
  void EndRun();
  int32_t RootDuration() const;
  void StartTimer();
  // The animation's current time through its own setter (clamped,
  // notified, seeking this player).
  void SetAnimationTime(int32_t time);
  // The isosurface batch's surfaces released and the batch deleted.
  void ReleaseIsosurfaceBatch();
  // Deletes the lists of a map of the copies' records and empties it.
  void DeleteCopyLists(CMapStringToDisplayRec& map);
  // Compiles the list of a copy's record with `draw` on the view's render
  // thread; false when nothing was compiled.
  bool CompileCopy(CMapStringToDisplayRec& map, const std::wstring& name, const COpenGL::CompileCallback& draw);
  // The steps of BuildFrame.
  void UpdateResults(int32_t t, bool resultsSpan);
  void UpdateMesh(int32_t t);
  template <class Plot>
  void UpdateSectionCopies(int32_t kind, std::map<std::wstring, Plot*>& copies, CMapStringToDisplayRec& records,
                           bool* changed, int32_t t, bool resultsSpan);
  void UpdateSurfacePlots(int32_t t);
  void UpdateIsosurfaces(int32_t t);
  void FollowTrajectory(const CAnimRootCP& rootA);
  void UpdateTrajectories(int32_t t, const CAnimRootCP& rootA, bool resultsSpan);
  CTrajectoryAnimation* EnsureTrajectoryCopy(const std::wstring& name, CQVPostPlot* plot);
  void ReleaseTrajectoryCopy(const std::wstring& name);

  CModelView* m_view = nullptr;
  CDoc* m_doc = nullptr;
  std::unique_ptr<CModelTree> m_modelTree;
  CAnimationPlot* m_animation = nullptr;
};

// The document's player (its field), made on `view` by the animation's
// Play through the player hooks; destroyed with the document.
CAnimationPlayer* DocumentPlayer(CDoc* doc);
// Destroys the document's player at once (the document closes).
void DestroyDocumentPlayer(CDoc* doc);
// A view of the document is being destroyed: a player in it goes too (or,
// while it is busy, at its next tick, without the view).
void OnPlayerViewDeleting(CDoc* doc, CModelView* view);
