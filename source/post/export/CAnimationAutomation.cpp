// CAnimationPlot's IAnimation methods and the five key operations. Every
// method that may notify the listener runs inside GuardListener: a
// listener's failure ends the method with the listener's code and keeps
// the changes made before the notice.
#include <algorithm>

#include "hostapi/IHostComponent.h"
#include "platform/com/out_params.h"
#include "platform/com/safearray.h"
#include "post/document/cdoc.h"
#include "post/export/AnimHostCapture.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/export/CAnimKeyGenerator.h"
#include "post/export/CAnimationPlayer.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"

namespace {

// These values go into each key's plotKind and from there into the kind map that is stored with
// the rows. Reading picks the key class by them, so changing a number breaks rows already stored.
constexpr int32_t kCutPlotKind = 0;
constexpr int32_t kSurfacePlotKind = 1;
constexpr int32_t kFlowTrajKind = 4;
constexpr int32_t kIsosurfacesKind = 7;
constexpr int32_t kProfile3DKind = 9;
constexpr int32_t kMeshKind = 10;
constexpr int32_t kStudyTrajectoryKind = 13;

// VARIANT_TRUE is -1, so a plain flag of 1 has to be converted before it goes to a COM client.
VARIANT_BOOL AsBool(int32_t flag) { return flag ? VARIANT_TRUE : VARIANT_FALSE; }

// The module's key behind a client's key pointer, or null.
CAnimControlPoint* KeyOf(IAnimControlPoint* key) { return key ? dynamic_cast<CAnimControlPoint*>(key) : nullptr; }

// Hands the collection and its one reference to the client. Null here means that the collection
// could not be made, so callers must deal with a missing row beforehand.
HRESULT GiveCollection(IPostItemCollection** out, IPostItemCollection* made) {
  *out = made;
  return made ? S_OK : E_OUTOFMEMORY;
}

CAnimSectionPlotCP* NewSectionKey(CDoc* doc, int32_t kind, const std::wstring& key) {
  auto* section = new CAnimSectionPlotCP();
  section->plotKind = kind;
  ReadSectionPlotPosition(doc, kind, key, &section->position);
  // The bounds are copied only when the range was read in full; otherwise the key keeps the bounds
  // it was constructed with.
  double lower = 0.0, upper = 0.0;
  if (ReadSectionPlotRange(doc, kind, key, &lower, &upper) == S_OK) {
    section->lowerBound = lower;
    section->upperBound = upper;
  }
  return section;
}

}  // namespace

// ---- making plot keys ----

CAnimPlotCP* CAnimationPlot::MakePlotKey(const std::wstring& name) {
  // The tests run in a fixed order, so a name that matches several kinds gets the first. The key
  // comes back without owner, time or plot name, which DoAddPlotKey fills in. Null means that no
  // plot of this name can be animated.
  CDoc* doc = document;
  if (CQVPostPlot* cut = FindAnimatedFeature(doc, kCutPlotKind, name))
    return NewSectionKey(doc, kCutPlotKind, cut->identifier);
  if (CQVPostPlot* profile = FindAnimatedFeature(doc, kProfile3DKind, name))
    return NewSectionKey(doc, kProfile3DKind, profile->identifier);
  if (FindAnimatedFeature(doc, kSurfacePlotKind, name)) {
    auto* key = new CAnimSurfacePlotCP();
    key->plotKind = kSurfacePlotKind;
    return key;
  }
  if (FindAnimatedFeature(doc, kFlowTrajKind, name)) {
    auto* key = new CAnimFlowTrajCP();
    key->plotKind = kFlowTrajKind;
    return key;
  }
  // Trajectories of the active particle study use the same key class as flow trajectories; only
  // plotKind tells them apart.
  if (doc && FindStudyTrajectory(doc->ActiveParticleStudy(), name)) {
    auto* key = new CAnimFlowTrajCP();
    key->plotKind = kStudyTrajectoryKind;
    return key;
  }
  if (name == kIsosurfacesFeatureName) {
    auto* key = new CAnimIsosurfaceCP();
    key->plotKind = kIsosurfacesKind;
    if (CModelView* view = doc ? doc->GetModelView() : nullptr) key->AttachPlot(&view->Settings());
    return key;
  }
  if (name == kMeshFeatureName) {
    auto* key = new CAnimMeshCP();
    key->plotKind = kMeshKind;
    return key;
  }
  return nullptr;
}

// ---- the key operations ----

void CAnimationPlot::ApplyNewSpanRule(CAnimTrack& row, CAnimControlPoint* k, VARIANT_BOOL* newSpan) {
  // `newSpan` carries the request in and the outcome back. A key that split an existing span has
  // both links, so no new span is started. Otherwise the key gets a clone at the same time as its
  // partner: a request at 500 leaves two linked keys at 500, a span of zero length whose end can
  // then be moved. The callers insert k unlinked when a new span is wanted.
  if (k->previous && k->next) *newSpan = VARIANT_FALSE;
  if (!*newSpan) return;
  CAnimControlPoint* clone = k->Clone();
  // Clone returns a reference of its own. The guard drops it on every way out, including a
  // listener's failure during Insert.
  struct Release {
    CAnimControlPoint* key;
    ~Release() { key->ReleaseKey(); }  // the row keeps its own reference
  } release{clone};
  // Equal times go after existing ones, so the clone lands behind k. It is inserted unlinked,
  // because the nearest-neighbour rule could tie it to some other key; the link to k is made
  // explicitly.
  row.Insert(clone, false);
  CAnimControlPoint::Link(k, clone);
}

HRESULT CAnimationPlot::DoAddRootKey(int32_t t, VARIANT_BOOL* newSpan) {
  // S_FALSE tells the client that nothing was added. The other key operations use it in the same
  // way.
  if (rootTrack->FindKeyAt(t)) {
    *newSpan = VARIANT_FALSE;
    return S_FALSE;
  }
  auto* key = new CAnimRootCP();
  key->owner = this;
  key->time = t;
  // Root keys are linked whatever the client asked for; `newSpan` is only reported back.
  rootTrack->Insert(key, true);
  // A span's mode is read from its first key. When the new key closes a span at the end of the
  // row, the key before it becomes that first key and so takes over the new key's mode.
  if (key->previous && key->next)
    *newSpan = VARIANT_FALSE;
  else if (key->previous)
    static_cast<CAnimRootCP*>(key->previous)->segmentMode = key->segmentMode;
  return S_OK;
}

HRESULT CAnimationPlot::DoAddViewKey(int32_t t, VARIANT_BOOL* newSpan) {
  if (viewKeysLocked) return S_FALSE;
  if (viewTrack->FindKeyAt(t)) {
    *newSpan = VARIANT_FALSE;
    return S_FALSE;
  }
  auto* key = new CAnimModelCP();
  key->owner = this;
  key->time = t;
  // The row links the key to a neighbour only when no new span was requested; otherwise
  // ApplyNewSpanRule supplies the partner.
  viewTrack->Insert(key, *newSpan == VARIANT_FALSE);
  // The view is captured before ApplyNewSpanRule clones the key, so the partner is made from a key
  // that already holds it.
  key->CaptureView();
  ApplyNewSpanRule(*viewTrack, key, newSpan);
  return S_OK;
}

HRESULT CAnimationPlot::DoAddComponentKey(int32_t t, const std::wstring& name, VARIANT_BOOL* newSpan) {
  if (componentTracks->FindKeyAt(t, name)) {
    *newSpan = VARIANT_FALSE;
    return S_FALSE;
  }
  auto* key = new CAnimComponentCP();
  key->owner = this;
  key->time = t;
  key->componentName = name;
  // If the host has no such component, the key is still added, with the transform it was
  // constructed with. The lookup returns a reference, which is released here.
  if (IHostComponent* component = CAnimationPlayer::FindTopComponent(name)) {
    key->CaptureTransform(component);
    component->Release();
  }
  componentTracks->AddKey(name, key, *newSpan == VARIANT_FALSE);
  // The row is looked up only now because AddKey creates it for the first key of a name.
  ApplyNewSpanRule(*componentTracks->Lookup(name), key, newSpan);
  return S_OK;
}

HRESULT CAnimationPlot::DoAddResultsKey(int32_t t, VARIANT_BOOL* newSpan) {
  if (resultsTrack->FindKeyAt(t)) {
    *newSpan = VARIANT_FALSE;
    return S_FALSE;
  }
  const SAnimSpan span = FindRootSpan(t);
  // Results keys are accepted only where a root span covers the time and its first key has mode 1.
  // Plot keys are the counterpart: DoAddPlotKey turns their animation off in a span whose mode is
  // not 0.
  if (!span || static_cast<CAnimRootCP*>(span.first)->segmentMode != 1) return S_FALSE;
  auto* key = new CAnimResultsCP();
  key->owner = this;
  key->time = t;
  if (document) {
    key->resultsFile.ReadRoot(DocumentUnknown(), false);
    key->resultsFile.StripPrefix(document->GetLoadedPath());
  }
  resultsTrack->Insert(key, *newSpan == VARIANT_FALSE);
  ApplyNewSpanRule(*resultsTrack, key, newSpan);
  return S_OK;
}

HRESULT CAnimationPlot::DoAddPlotKey(int32_t t, const std::wstring& name, VARIANT_BOOL* newSpan) {
  if (plotTracks->FindKeyAt(t, name)) {
    *newSpan = VARIANT_FALSE;
    return S_FALSE;
  }
  const SAnimSpan span = FindRootSpan(t);
  // A time outside every root span counts as allowed, so the key stays animated there.
  const bool mayAnimate = !span || static_cast<CAnimRootCP*>(span.first)->segmentMode == 0;
  CAnimPlotCP* key = MakePlotKey(name);
  // An unknown plot is refused before a row is touched, so no empty row is left behind.
  if (!key) return S_FALSE;
  key->owner = this;
  key->time = t;
  key->plotName = name;
  if (!mayAnimate) key->animated = 0;
  plotTracks->AddKey(name, key, *newSpan == VARIANT_FALSE);
  ApplyNewSpanRule(*plotTracks->Lookup(name), key, newSpan);
  return S_OK;
}

// ---- keeping keys in step with the host ----

void CAnimationPlot::KeepViewKeyInStep() {
  IAnimationPlayerLink* player = FindAnimationPlayer(document);
  // A view change during playback must not alter keys, and locked view keys stay as they are.
  if (!player || player->IsPlaying() || viewKeysLocked) return;
  if (auto* key = static_cast<CAnimModelCP*>(viewTrack->FindKeyAt(currentTime))) {
    key->CaptureView();
    return;
  }
  // No new span is requested, so the key joins the span it falls in or its nearest neighbour.
  VARIANT_BOOL newSpan = VARIANT_FALSE;
  DoAddViewKey(currentTime, &newSpan);
}

void CAnimationPlot::KeepComponentKeyInStep(const std::wstring& component, IHostComponent* moved) {
  if (!FindAnimationPlayer(document)) return;
  const SAnimSpan span = componentTracks->FindSpan(currentTime, component);
  // In a span whose first key has spin set, the component's position is not recorded, so moving
  // the component there neither changes a key nor adds one.
  if (span && static_cast<CAnimComponentCP*>(span.first)->spin) return;
  if (auto* key = static_cast<CAnimComponentCP*>(componentTracks->FindKeyAt(currentTime, component))) {
    key->CaptureTransform(moved);
    return;
  }
  VARIANT_BOOL newSpan = VARIANT_FALSE;
  DoAddComponentKey(currentTime, component, &newSpan);
}

namespace {

CAnimationPlot* HeldAnimation(CDoc* doc) {
  IAnimationPlayerLink* player = FindAnimationPlayer(doc);
  return player ? player->GetAnimation() : nullptr;
}

}  // namespace

void AnimationHostViewChanged(CDoc* doc) {
  // The guard's result is dropped: a listener's failure ends the update but is not reported to the
  // host event.
  if (CAnimationPlot* animation = HeldAnimation(doc))
    GuardListener([&] {
      animation->KeepViewKeyInStep();
      return S_OK;
    });
}

void AnimationComponentsMoved(CDoc* doc, const VARIANT* components) {
  CAnimationPlot* animation = HeldAnimation(doc);
  if (!animation || !components || !(V_VT(components) & VT_ARRAY) || !V_ARRAY(components)) return;
  const VARTYPE element = V_VT(components) & VT_TYPEMASK;
  if (element != VT_UNKNOWN && element != VT_DISPATCH) return;
  SAFEARRAY* array = V_ARRAY(components);
  // These bounds describe an empty range, so the loop does not run if the array cannot give its
  // own.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  // One guard surrounds the whole loop, so a listener's failure at one component also ends the
  // update for those after it.
  GuardListener([&] {
    for (LONG k = lo; k <= hi; ++k) {
      IUnknown* object = nullptr;  // an IDispatch is an IUnknown
      // SafeArrayGetElement adds a reference to the interface it copies out, hence the Release
      // once the component interface has been queried.
      if (FAILED(SafeArrayGetElement(array, &k, &object)) || !object) continue;
      qv::ComPtr<IHostComponent> component;
      object->QueryInterface(IID_IHostComponent, reinterpret_cast<void**>(component.out()));
      object->Release();
      qv::Bstr name;
      // Objects that are not host components, or that give no name, are skipped without ending the
      // loop.
      if (!component || component->GetName(name.out()) != S_OK) continue;
      animation->KeepComponentKeyInStep(qv::bstr_to_wstring(name.get()), component.get());
    }
    return S_OK;
  });
}

// ---- IAnimation ----

HRESULT CAnimationPlot::SetListener(IUnknown* given) {
  // The member is nulled before the release, so a call back into this object during Release finds
  // no listener. Passing null simply disconnects.
  if (listener) std::exchange(listener, nullptr)->Release();
  if (!given) return S_OK;
  // The old listener is gone even when the new object lacks the events interface; the client then
  // gets the query's error code.
  return given->QueryInterface(IID_IAnimationEvents, reinterpret_cast<void**>(&listener));
}

HRESULT CAnimationPlot::PutOutputKind(LONG value) {
  outputKind = value;
  return S_OK;
}
HRESULT CAnimationPlot::GetOutputKind(LONG* value) { return qv::Give(value, LONG{outputKind}); }
HRESULT CAnimationPlot::GetDuration(LONG* duration) { return qv::Give(duration, LONG{GetDurationMs()}); }

HRESULT CAnimationPlot::PutCurrentTime(LONG time) {
  return GuardListener([&] {
    SetCurrentTime(time);
    return S_OK;
  });
}
HRESULT CAnimationPlot::GetCurrentTime(LONG* time) { return qv::Give(time, LONG{currentTime}); }

HRESULT CAnimationPlot::PutFrameRate(LONG rate) {
  // A rate below 1 has no frame period.
  if (rate < 1) return E_INVALIDARG;
  return GuardListener([&] {
    frameRate = rate;
    NotifyFrameRateChanged(rate);
    return S_OK;
  });
}
HRESULT CAnimationPlot::GetFrameRate(LONG* rate) { return qv::Give(rate, LONG{frameRate}); }

HRESULT CAnimationPlot::PutViewKeysLocked(VARIANT_BOOL locked) {
  return GuardListener([&] {
    viewKeysLocked = locked;
    NotifyViewKeysLockedChanged(locked);
    return S_OK;
  });
}
HRESULT CAnimationPlot::GetViewKeysLocked(VARIANT_BOOL* locked) { return qv::Give(locked, AsBool(viewKeysLocked)); }

HRESULT CAnimationPlot::GetRootKeys(IPostItemCollection** keys) {
  if (!keys) return E_POINTER;
  return GiveCollection(keys, rootTrack->GetKeys());
}

HRESULT CAnimationPlot::GetViewKeys(IPostItemCollection** keys) {
  if (!keys) return E_POINTER;
  return GiveCollection(keys, viewTrack->GetKeys());
}

HRESULT CAnimationPlot::GetComponentKeys(BSTR component, IPostItemCollection** keys) {
  if (!keys) return E_POINTER;
  *keys = nullptr;
  // A component without a row is no error: the client gets S_OK and a null collection. The row is
  // looked up here, not through the map's GetKeys, whose null could mean either a missing row or a
  // failed allocation.
  CAnimTrack* row = componentTracks->Lookup(qv::bstr_to_wstring(component));
  return row ? GiveCollection(keys, row->GetKeys()) : S_OK;
}

HRESULT CAnimationPlot::GetResultsKeys(IPostItemCollection** keys) {
  if (!keys) return E_POINTER;
  return GiveCollection(keys, resultsTrack->GetKeys());
}

HRESULT CAnimationPlot::GetPlotKeys(BSTR plot, IPostItemCollection** keys) {
  if (!keys) return E_POINTER;
  *keys = nullptr;
  // As with components, a plot without keys gives S_OK and null.
  CAnimTrack* row = plotTracks->Lookup(qv::bstr_to_wstring(plot));
  return row ? GiveCollection(keys, row->GetKeys()) : S_OK;
}

// Times before the start of the animation are refused: a key there would
// start the timeline before 0.
HRESULT CAnimationPlot::AddRootKey(LONG time, VARIANT_BOOL* newSpan) {
  // The client sets `newSpan` to ask for a new span and reads back whether the request held, so
  // the pointer is required.
  if (!newSpan) return E_POINTER;
  if (time < 0) return E_INVALIDARG;
  return GuardListener([&] { return DoAddRootKey(time, newSpan); });
}

HRESULT CAnimationPlot::AddViewKey(LONG time, VARIANT_BOOL* newSpan) {
  if (!newSpan) return E_POINTER;
  if (time < 0) return E_INVALIDARG;
  return GuardListener([&] { return DoAddViewKey(time, newSpan); });
}

HRESULT CAnimationPlot::AddComponentKey(LONG time, BSTR component, VARIANT_BOOL* newSpan) {
  if (!newSpan) return E_POINTER;
  if (time < 0) return E_INVALIDARG;
  return GuardListener([&] { return DoAddComponentKey(time, qv::bstr_to_wstring(component), newSpan); });
}

HRESULT CAnimationPlot::AddResultsKey(LONG time, VARIANT_BOOL* newSpan) {
  if (!newSpan) return E_POINTER;
  if (time < 0) return E_INVALIDARG;
  return GuardListener([&] { return DoAddResultsKey(time, newSpan); });
}

HRESULT CAnimationPlot::AddPlotKey(LONG time, BSTR plot, VARIANT_BOOL* newSpan) {
  if (!newSpan) return E_POINTER;
  if (time < 0) return E_INVALIDARG;
  return GuardListener([&] { return DoAddPlotKey(time, qv::bstr_to_wstring(plot), newSpan); });
}

HRESULT CAnimationPlot::DeleteKeys(LONG count, IAnimControlPoint** keys) {
  if (!keys) return E_POINTER;
  return GuardListener([&] {
    for (LONG i = 0; i < count; ++i) {
      // Null entries and keys that are not this module's own objects come back as null and are
      // skipped.
      CAnimControlPoint* key = KeyOf(keys[i]);
      // A key an earlier deletion took out of its row is gone already.
      if (key && key->track) key->DeleteKey();
    }
    return S_OK;
  });
}

HRESULT CAnimationPlot::MoveKeys(LONG count, IAnimControlPoint** keys, LONG delta, LONG step) {
  if (!keys) return E_POINTER;
  return GuardListener([&] {
    // All keys are moved before any is committed, because a commit re-sorts the row and merges the
    // key with whatever it meets. With single keys at 100 and 200 moved by 100, committing the
    // first at once would merge it with the second, which has yet to move to 300... so the moves
    // come first.
    for (LONG i = 0; i < count; ++i)
      if (CAnimControlPoint* key = KeyOf(keys[i])) key->MoveKey(delta, step);
    for (LONG i = 0; i < count; ++i)
      if (CAnimControlPoint* key = KeyOf(keys[i])) key->CommitKey();
    return S_OK;
  });
}

// ---- playback, forwarded to the document's player ----

HRESULT CAnimationPlot::Play(VARIANT_BOOL record) {
  if (!document) return E_FAIL;
  // Play creates the player when the document has none. The other playback methods only look for
  // an existing one.
  IAnimationPlayerLink* player = EnsureAnimationPlayer(document, document->GetModelView());
  if (!player) return E_FAIL;
  // The player can serve any animation, so it is given this one and the record mode before it
  // starts.
  player->SetAnimation(this);
  player->SetRecord(record);
  return player->Play();
}

HRESULT CAnimationPlot::Stop() {
  if (!document) return E_FAIL;
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document)) player->Stop();
  // The view is redrawn even when there was no player to stop.
  document->m_scene.RedrawHostView();
  return S_OK;
}

HRESULT CAnimationPlot::Pause() {
  if (!document) return E_FAIL;
  IAnimationPlayerLink* player = FindAnimationPlayer(document);
  // Works as a toggle: a second call resumes. Without a running playback it does nothing and still
  // succeeds.
  if (player && player->IsPlaying()) player->SetPaused(player->IsPaused() ? 0 : 1);
  return S_OK;
}

HRESULT CAnimationPlot::IsPlaying(VARIANT_BOOL* playing) {
  if (!playing) return E_POINTER;
  // A recording run does not count as playing here; IsRecording reports it instead.
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document))
    *playing = AsBool(player->IsPlaying() && !player->IsRecording());
  return S_OK;
}

HRESULT CAnimationPlot::IsPaused(VARIANT_BOOL* paused) {
  if (!paused) return E_POINTER;
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document))
    *paused = AsBool(player->IsPlaying() && player->IsPaused());
  return S_OK;
}

HRESULT CAnimationPlot::IsRecording(VARIANT_BOOL* recording) {
  if (!recording) return E_POINTER;
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document))
    *recording = AsBool(player->IsPlaying() && player->IsRecording());
  return S_OK;
}

HRESULT CAnimationPlot::PutLoop(VARIANT_BOOL loop) {
  // The loop setting lives in the player, not in the animation, so without a player there is
  // nowhere to keep it.
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document)) player->SetLoop(loop);
  return S_OK;
}

HRESULT CAnimationPlot::GetLoop(VARIANT_BOOL* loop) {
  if (!loop) return E_POINTER;
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document)) *loop = AsBool(player->GetLoop());
  return S_OK;
}

// ---- output settings ----

HRESULT CAnimationPlot::PutAviFile(BSTR path) {
  return GuardListener([&] {
    SetAviFile(qv::bstr_to_wstring(path));
    return S_OK;
  });
}

HRESULT CAnimationPlot::GetAviFile(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardListener([&] { return qv::GiveText(path, GetAviPath()); });
}

HRESULT CAnimationPlot::PutCompressAvi(VARIANT_BOOL compress) {
  compressAvi = compress;
  return S_OK;
}
HRESULT CAnimationPlot::GetCompressAvi(VARIANT_BOOL* compress) { return qv::Give(compress, AsBool(compressAvi)); }

HRESULT CAnimationPlot::PutFramesFolder(BSTR path) {
  return GuardListener([&] {
    SetFramesFolder(qv::bstr_to_wstring(path));
    return S_OK;
  });
}

HRESULT CAnimationPlot::GetFramesFolder(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardListener([&] { return qv::GiveText(path, GetFramesPath()); });
}

HRESULT CAnimationPlot::PutFrameName(BSTR name) {
  frameName = qv::bstr_to_wstring(name);
  return S_OK;
}
HRESULT CAnimationPlot::GetFrameName(BSTR* name) { return qv::GiveText(name, frameName); }

// ---- the key generator and the player's component list ----

HRESULT CAnimationPlot::KeyGenerator(IUnknown** generator) { return CreateAnimKeyGenerator(this, generator); }

HRESULT CAnimationPlot::ComponentNumber(BSTR component, LONG* number) {
  // Bad arguments give E_INVALIDARG, while a missing document or player gives E_FAIL; no player is
  // created just to answer the question.
  if (!component || !number) return E_INVALIDARG;
  if (!document) return E_FAIL;
  IAnimationPlayerLink* player = FindAnimationPlayer(document);
  if (!player) return E_FAIL;
  *number = player->ComponentNumber(qv::bstr_to_wstring(component));
  return S_OK;
}
