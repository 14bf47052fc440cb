// The transient animation (kind 15): a timed sequence over the document's
// display. Its root row is the timeline (keys at 0 and 10000 when new; the
// last root key's time is the duration) and splits it into spans; the
// view row, one row per host component, the results row and one row per
// plot hold keys whose values playback interpolates within their spans.
// An editor outside the module drives it through IAnimation and hears of
// every change through the listener it attaches. Playing and recording
// belong to the document's animation player (AnimationPlayerLink.h).
//
// Times are int32 ms from the start. The current time is copied but not
// stored; the view-keys lock and the listener are neither stored nor
// copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "post/export/AnimControlPoints.h"
#include "post/export/CAnimTrack.h"
#include "post/export/CProjectFilePath.h"
#include "post/plots/CQVPostPlot.h"
#include "postapi/IAnimation.h"

struct IHostComponent;

class CAnimationPlot : public CQVPostPlot, public CPostDispatch<IAnimation> {
 public:
  using MainInterface = IAnimation;
  static constexpr int32_t kKind = 15;
  static constexpr uint32_t kSchema = 302;
  // A new animation's length.
  static constexpr int32_t kDefaultDuration = 10000;
  // Output kinds (what recording writes).
  static constexpr int32_t kOutputFrames = 0;
  static constexpr int32_t kOutputAvi = 2;
  // Message strings of the checks before playing.
  static constexpr int32_t kMsgKeysTooClose = 709;
  static constexpr int32_t kMsgNoParticleStudy = 710;
  static constexpr int32_t kMsgTrajectoryRowEmpty = 711;
  static constexpr int32_t kMsgResultsMissing = 715;
  // As every feature's: the main interface is the identity; it answers
  // the common feature interface and IAnimation alike.
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IAnimation, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  // Journal "<<CAnimationPlot\n"; the rows go plot, results, component,
  // view, root (each key's removal reported to a listener still attached).
  ~CAnimationPlot() override;
  // 302, output kind, frame rate, AVI path, compress flag, frames folder,
  // frame name, the five row sets, then the plot base.
  void Serialize(CArchive& ar) override;
  // The plot base's; then binds an "Isosurfaces" row to the model view's
  // isosurfaces feature.
  void SetDoc(CDoc* doc) override;
  // Everything stored plus the current time; rows cloned onto this
  // animation. Self-assignment does nothing.
  CAnimationPlot& operator=(const CAnimationPlot& source);

  QV_POST_PLOT_LEVEL_A

  // --- IAnimation (slots 29 to 73) ---
  HRESULT SetListener(IUnknown* listener) override;
  HRESULT PutOutputKind(LONG kind) override;
  HRESULT GetOutputKind(LONG* kind) override;
  HRESULT GetDuration(LONG* duration) override;
  HRESULT PutCurrentTime(LONG time) override;
  HRESULT GetCurrentTime(LONG* time) override;
  HRESULT PutFrameRate(LONG rate) override;
  HRESULT GetFrameRate(LONG* rate) override;
  HRESULT PutViewKeysLocked(VARIANT_BOOL locked) override;
  HRESULT GetViewKeysLocked(VARIANT_BOOL* locked) override;
  HRESULT GetRootKeys(IPostItemCollection** keys) override;
  HRESULT GetViewKeys(IPostItemCollection** keys) override;
  HRESULT GetComponentKeys(BSTR component, IPostItemCollection** keys) override;
  HRESULT GetResultsKeys(IPostItemCollection** keys) override;
  HRESULT GetPlotKeys(BSTR plot, IPostItemCollection** keys) override;
  HRESULT AddRootKey(LONG time, VARIANT_BOOL* newSpan) override;
  HRESULT AddViewKey(LONG time, VARIANT_BOOL* newSpan) override;
  HRESULT AddComponentKey(LONG time, BSTR component, VARIANT_BOOL* newSpan) override;
  HRESULT AddResultsKey(LONG time, VARIANT_BOOL* newSpan) override;
  HRESULT AddPlotKey(LONG time, BSTR plot, VARIANT_BOOL* newSpan) override;
  HRESULT Reserved49(LONG, LONG, LONG) override { return S_OK; }
  HRESULT Reserved50(LONG, LONG, LONG) override { return S_OK; }
  HRESULT Reserved51(LONG, LONG) override { return S_OK; }
  HRESULT DeleteKeys(LONG count, IAnimControlPoint** keys) override;
  HRESULT MoveKeys(LONG count, IAnimControlPoint** keys, LONG delta, LONG step) override;
  HRESULT Reserved54(LONG) override { return S_OK; }
  HRESULT Reserved55(LONG) override { return S_OK; }
  HRESULT Play(VARIANT_BOOL record) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT IsPlaying(VARIANT_BOOL* playing) override;
  HRESULT IsPaused(VARIANT_BOOL* paused) override;
  HRESULT IsRecording(VARIANT_BOOL* recording) override;
  HRESULT PutLoop(VARIANT_BOOL loop) override;
  HRESULT GetLoop(VARIANT_BOOL* loop) override;
  HRESULT PutAviFile(BSTR path) override;
  HRESULT GetAviFile(BSTR* path) override;
  HRESULT PutCompressAvi(VARIANT_BOOL compress) override;
  HRESULT GetCompressAvi(VARIANT_BOOL* compress) override;
  HRESULT PutFramesFolder(BSTR path) override;
  HRESULT GetFramesFolder(BSTR* path) override;
  HRESULT PutFrameName(BSTR name) override;
  HRESULT GetFrameName(BSTR* name) override;
  HRESULT KeyGenerator(IUnknown** generator) override;
  HRESULT ComponentNumber(BSTR component, LONG* number) override;

  // --- the key operations (results: 0 added, 1 nothing changed) ---
  // `newSpan` in/out as in IAnimation; these throw CPostComError when a
  // listener fails.
  HRESULT DoAddRootKey(int32_t t, VARIANT_BOOL* newSpan);
  HRESULT DoAddViewKey(int32_t t, VARIANT_BOOL* newSpan);
  HRESULT DoAddComponentKey(int32_t t, const std::wstring& name, VARIANT_BOOL* newSpan);
  HRESULT DoAddResultsKey(int32_t t, VARIANT_BOOL* newSpan);
  HRESULT DoAddPlotKey(int32_t t, const std::wstring& name, VARIANT_BOOL* newSpan);

  // --- the animation's own operations ---
  // A key became the last of its row: lengthens the timeline to it, or,
  // for the last root key, clamps every other row to it.
  void UpdateDuration(CAnimControlPoint* key);
  int32_t GetDurationMs() const;
  int32_t CurrentTime() const { return currentTime; }
  // The smaller of t and the duration; notifies and seeks the player
  // when it changes.
  void SetCurrentTime(int32_t t);
  // The spans around t of each row (none when absent).
  SAnimSpan FindRootSpan(int32_t t) const;
  SAnimSpan FindViewSpan(int32_t t) const;
  SAnimSpan FindComponentSpan(int32_t t, const std::wstring& component) const;
  SAnimSpan FindResultsSpan(int32_t t) const;
  SAnimSpan FindPlotSpan(int32_t t, const std::wstring& plot) const;
  // Keys for the plot at start and end, linked, with Animated and Visible.
  void ShowPlotOverSpan(int32_t start, int32_t end, const std::wstring& plot, int32_t animatedFlag,
                        int32_t visibleFlag);
  // The checks before playing or recording: 1 to go on, 0 to stop.
  int Validate();
  // Drops trajectory references and plot rows of features that are gone;
  // always 1.
  int RemoveStaleReferences();
  // While the document's player holds the animation and does not play,
  // a change of the host view refreshes the view key at the current time
  // (or adds one) unless view keys are locked; a moved host component
  // refreshes its key there (or adds one) unless the current time lies in
  // a span of that component whose first key spins.
  void KeepViewKeyInStep();
  void KeepComponentKeyInStep(const std::wstring& component, IHostComponent* moved);
  // The frame period in ms (1000 / frame rate).
  double FramePeriod() const;

  // Output settings: stored relative to the project folder when under
  // it; read back as full, writable paths.
  void SetAviFile(const std::wstring& path);
  std::wstring GetAviPath();
  void SetFramesFolder(const std::wstring& path);
  std::wstring GetFramesPath();

  // --- listener notices (nothing without a listener; a failure throws
  // CPostComError) ---
  void NotifyDurationChanged(int32_t duration);
  void NotifyCurrentTimeChanged(int32_t time);
  void NotifyFrameRateChanged(int32_t rate);
  void NotifyKeyAdded(CAnimControlPoint* key);
  void NotifyKeyDeleted(CAnimControlPoint* key);
  void NotifyKeyChanged(CAnimControlPoint* key);
  void NotifyKeysLinked(CAnimControlPoint* first, CAnimControlPoint* second);
  void NotifyKeysUnlinked(CAnimControlPoint* first, CAnimControlPoint* second);
  void NotifyViewKeysLockedChanged(int32_t locked);
  // Key-changed for every key of every plot row.
  void NotifyAllPlotKeysChanged();

  // The document's IPostDoc (no reference added), or null.
  IUnknown* DocumentUnknown() const;

  // Fields after the plot base, in declaration order.
  int32_t outputKind = kOutputAvi;
  int32_t currentTime = 0;
  int32_t frameRate = 10;  // GetAviFrameRate at construction
  int32_t viewKeysLocked = 1;
  std::unique_ptr<CAnimTrack> rootTrack;
  std::unique_ptr<CAnimTrack> viewTrack;
  std::unique_ptr<CAnimComponentTracks> componentTracks;
  std::unique_ptr<CAnimTrack> resultsTrack;
  std::unique_ptr<CAnimPlotTracks> plotTracks;
  CProjectFilePath aviFile;       // mode 0
  int32_t compressAvi = 1;
  CProjectFilePath framesFolder;  // mode 1
  std::wstring frameName;
  IAnimationEvents* listener = nullptr;  // one reference

 protected:
  // Journal ">>CAnimationPlot\n", kind 15, root keys at 0 and 10000.
  CAnimationPlot();

 private:
  // After a key k was inserted: the new-span rule.
  void ApplyNewSpanRule(CAnimTrack& row, CAnimControlPoint* k, VARIANT_BOOL* newSpan);
  // The plot key for `name` from the document's features, or null.
  CAnimPlotCP* MakePlotKey(const std::wstring& name);
  // The three steps of Validate.
  int CheckTrajectoryRows();
  int CheckKeySpacing();  // -1 go on with the next check, 0 stop, 1 play
  int CheckResultsFiles();
  // Shows a message of the module's strings; answers the button pressed.
  int ShowMessage(const std::wstring& text, uint32_t type);
};
