// What the animation and its keys ask of the document's animation player
// (one per document, made on the document's model view at the first Play).
// IAnimation's playback methods forward to it; view and component keys
// read the host through it while it exists.
//
// The player module installs its hooks (SetAnimationPlayerHooks) when it
// is loaded; without them there is no player: Play answers E_FAIL and the
// state getters write nothing. Tests install fakes the same way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

class CAnimationPlot;
class CDoc;
class CModelView;
struct IHostComponent;
struct VARIANT;

struct IAnimationPlayerLink {
  virtual ~IAnimationPlayerLink() = default;
  // The animation the player plays from now on (not counted).
  virtual void SetAnimation(CAnimationPlot* animation) = 0;
  // The animation it holds, or null; the host's view and component
  // changes are recorded into it while it does not play.
  virtual CAnimationPlot* GetAnimation() const { return nullptr; }
  // Nonzero: the next run records frames (AVI file or numbered bitmaps).
  virtual void SetRecord(int32_t record) = 0;
  // Starts the run; E_FAIL when it already runs unpaused or in another view.
  virtual HRESULT Play() = 0;
  virtual void Stop() = 0;
  // Shows the animation at `time` (ms) while not playing.
  virtual void Seek(int32_t time) = 0;
  virtual int32_t IsPlaying() const = 0;
  virtual int32_t IsPaused() const = 0;
  virtual int32_t IsRecording() const = 0;
  virtual void SetPaused(int32_t paused) = 0;
  virtual int32_t GetLoop() const = 0;
  virtual void SetLoop(int32_t loop) = 0;
  // The view the player shows the animation in.
  virtual CModelView* HostView() const = 0;
  // The spin axis of the component of that name in the player's component
  // list (spaces removed, case ignored); 0 and axis untouched when absent.
  virtual int GetComponentAxis(const std::wstring& name, double axis[3]) const = 0;
  // The number kept with that component in the list, -1 when absent.
  virtual int32_t ComponentNumber(const std::wstring& name) const = 0;
};

struct SAnimationPlayerHooks {
  // The document's player, or null.
  IAnimationPlayerLink* (*find)(CDoc* doc) = nullptr;
  // A new player of the document on `view` (kept by the document), or null.
  IAnimationPlayerLink* (*make)(CDoc* doc, CModelView* view) = nullptr;
};

// Installs the hooks (null removes them) and gives the ones installed
// before; the pointer must stay valid.
const SAnimationPlayerHooks* SetAnimationPlayerHooks(const SAnimationPlayerHooks* hooks);
// The document's player, or null (no document, no hooks, no player).
IAnimationPlayerLink* FindAnimationPlayer(CDoc* doc);
// The document's player, made on `view` when there is none; null when it
// cannot be made.
IAnimationPlayerLink* EnsureAnimationPlayer(CDoc* doc, CModelView* view);

// The host events' entries: the animation held by the document's player
// keeps its keys in step with the host (CAnimationPlot::KeepViewKeyInStep,
// KeepComponentKeyInStep); a listener's failure ends the step there.
void AnimationHostViewChanged(CDoc* doc);
// `components`: the moved host components (an array of objects).
void AnimationComponentsMoved(CDoc* doc, const VARIANT* components);
