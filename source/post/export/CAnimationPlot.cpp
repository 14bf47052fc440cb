// CAnimationPlot: construction, copy, stored form, the duration and the
// current time, the listener's notices, the plot shown over a span, the
// checks before playing and the clean-up of stale references. The
// automation methods and the key operations are in CAnimationAutomation.cpp.
#include "post/export/CAnimationPlot.h"

#include <algorithm>

#include "common/runtime/prj_identity.h"
#include "platform/win/files.h"
#include "platform/win/prompt.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/export/AnimHostCapture.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/export/CAviWriter.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"

namespace {

// The kinds of the features a plot row or a trajectory reference names.
constexpr int32_t kCutPlots = 0;
constexpr int32_t kSurfacePlots = 1;
constexpr int32_t kFlowTrajectories = 4;
constexpr int32_t kProfiles3D = 9;
constexpr int32_t kStudyTrajectories = 13;
// The questions whether to play anyway; an unanswered one means no.
constexpr UINT kGoOnQuestion = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
// The most missing results files a message lists.
constexpr size_t kListedMissingFiles = 4;

// `format` with its first "%s" replaced by `argument`.
std::wstring FormatWithText(const std::wstring& format, const std::wstring& argument) {
  // Only the first placeholder is replaced and the argument is not scanned again, so "Missing: %s"
  // with "a%sb" gives "Missing: a%sb". A format without a placeholder comes back unchanged and the
  // argument is dropped.
  const size_t at = format.find(L"%s");
  if (at == std::wstring::npos) return format;
  return format.substr(0, at) + argument + format.substr(at + 2);
}

// The key's notice argument (its dual interface).
IUnknown* KeyArgument(CAnimControlPoint* key) { return key->Identity(); }

// Turns a failing HRESULT into an exception. Success codes other than S_OK, such as S_FALSE, pass
// through.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw CPostComError(hr);
}

}  // namespace

// ---- construction, copy, destruction ----

CAnimationPlot::CAnimationPlot() {
  kind = kKind;
  PostJournal(">>CAnimationPlot\n");
  // The user's setting is clamped before it is returned, so a new animation starts with a non-zero
  // rate and FramePeriod can divide by it.
  frameRate = GetAviFrameRate();
  aviFile.mode = 0;
  framesFolder.mode = 1;
  rootTrack = std::make_unique<CAnimTrack>(this, new CAnimRootCP());
  viewTrack = std::make_unique<CAnimTrack>(this, new CAnimModelCP());
  componentTracks = std::make_unique<CAnimComponentTracks>(this);
  resultsTrack = std::make_unique<CAnimTrack>(this, new CAnimResultsCP());
  plotTracks = std::make_unique<CAnimPlotTracks>(this);
  for (CAnimTrack* row : {rootTrack.get(), viewTrack.get(), resultsTrack.get()}) row->prototype->AddRefKey();
  // The root keys go in only after all five row sets exist, because UpdateDuration walks the view,
  // component, results and plot rows when it handles the last root key.
  VARIANT_BOOL newSpan = VARIANT_FALSE;
  DoAddRootKey(0, &newSpan);
  // The flag is both input and output of the call, so it is reset before it is used again.
  newSpan = VARIANT_FALSE;
  DoAddRootKey(kDefaultDuration, &newSpan);
}

CAnimationPlot::~CAnimationPlot() {
  PostJournal("<<CAnimationPlot\n");
  frameName.clear();
  // Each key's removal reaches a listener that is still attached.
  plotTracks.reset();
  resultsTrack.reset();
  componentTracks.reset();
  viewTrack.reset();
  // reset() clears the pointer before it destroys the row, so a listener that asks for the
  // duration while the root keys go gets 0 from GetDurationMs.
  rootTrack.reset();
  // The reference taken by SetListener goes with the animation.
  if (listener) std::exchange(listener, nullptr)->Release();
}

CAnimationPlot& CAnimationPlot::operator=(const CAnimationPlot& source) {
  if (this == &source) return *this;
  CQVPostPlot::operator=(source);
  // These fields are written directly and not through SetCurrentTime, so the assignments
  // themselves send no notice and do not seek the player.
  outputKind = source.outputKind;
  currentTime = source.currentTime;
  frameRate = source.frameRate;
  *rootTrack = *source.rootTrack;
  *viewTrack = *source.viewTrack;
  *resultsTrack = *source.resultsTrack;
  *componentTracks = *source.componentTracks;
  *plotTracks = *source.plotTracks;
  aviFile = source.aviFile;
  compressAvi = source.compressAvi;
  framesFolder = source.framesFolder;
  frameName = source.frameName;
  return *this;
}

// ---- stored form ----

void CAnimationPlot::Serialize(CArchive& ar) {
  // The order of the fields is the format. Each write has its read at the same position in the
  // other branch, so a new field has to go into both.
  if (ar.IsStoring()) {
    ar << kSchema << outputKind << frameRate;
    aviFile.Serialize(ar);
    ar << compressAvi;
    framesFolder.Serialize(ar);
    ar << frameName;
  } else {
    uint32_t schema = 0;
    ar >> schema >> outputKind >> frameRate;
    aviFile.Load(ar);
    ar >> compressAvi;
    framesFolder.Load(ar);
    frameName = ar.ReadString();
  }
  // The rows and the plot base handle both directions themselves. Loading fills the tracks that
  // the constructor made, so the pointers stay the same.
  rootTrack->Serialize(ar);
  viewTrack->Serialize(ar);
  componentTracks->Serialize(ar);
  resultsTrack->Serialize(ar);
  plotTracks->Serialize(ar);
  CQVPostPlot::Serialize(ar);
}

void CAnimationPlot::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  CAnimTrack* isosurfaces = plotTracks->Lookup(kIsosurfacesFeatureName);
  CModelView* view = doc ? doc->GetModelView() : nullptr;
  // Without such a row, or without a view, the keys are left as they are. Only keys that are in
  // the row at this moment get bound here.
  if (!isosurfaces || !view) return;
  for (CAnimControlPoint* key : isosurfaces->keys)
    if (auto* iso = dynamic_cast<CAnimIsosurfaceCP*>(key)) iso->AttachPlot(&view->Settings());
}

IUnknown* CAnimationPlot::DocumentUnknown() const {
  return document ? static_cast<IPostDoc*>(document) : nullptr;
}

// ---- duration and current time ----

int32_t CAnimationPlot::GetDurationMs() const {
  // Null while the rows are destroyed and a listener asks.
  return !rootTrack || rootTrack->keys.empty() ? 0 : rootTrack->keys.back()->time;
}

// Keeps the root row's last key at or beyond the end of the other rows. With root keys at 0 and
// 10000, a view key at 12000 moves the last root key to 12000, while one at 8000 changes nothing.
// If the last root key itself comes to 6000, the other rows are truncated to 6000.
void CAnimationPlot::UpdateDuration(CAnimControlPoint* key) {
  if (!rootTrack || rootTrack->keys.empty()) return;
  CAnimControlPoint* last = rootTrack->keys.back();
  // The test is on identity, not on time: only the last root key may shorten the other rows. Any
  // other root key takes the second branch and returns there, as its time is not beyond the last
  // one.
  if (key == last) {
    const int32_t end = last->time;
    viewTrack->Truncate(end);
    for (const auto& [name, row] : componentTracks->Entries()) row->Truncate(end);
    resultsTrack->Truncate(end);
    for (const auto& [name, row] : plotTracks->Entries()) row->Truncate(end);
  } else {
    if (key->time <= last->time) return;
    last->time = key->time;
    NotifyKeyChanged(last);
  }
  // Follows a shortened timeline: a current time of 8000 becomes 6000 when the end moves to 6000.
  // The listener hears of this before it hears of the new duration, and the player is not sought
  // from here.
  if (currentTime > last->time) {
    currentTime = last->time;
    NotifyCurrentTimeChanged(currentTime);
  }
  NotifyDurationChanged(last->time);
}

void CAnimationPlot::SetCurrentTime(int32_t t) {
  // With a duration of 10000, a request for 12000 gives 10000 and one for -5 gives 0. An empty
  // root row has duration 0, so the result is then 0 as well.
  const int32_t value = std::max(0, std::min(t, GetDurationMs()));
  // Stops a listener that writes the same time back from setting off another round of notices and
  // seeks.
  if (value == currentTime) return;
  // Stored before the notice goes out, so a listener that reads the time back sees the new value.
  currentTime = value;
  NotifyCurrentTimeChanged(value);
  if (IAnimationPlayerLink* player = FindAnimationPlayer(document)) player->Seek(value);
}

// Kept as a double so that the period is not cut to whole milliseconds: 10 frames a second give
// 100.0, 30 give about 33.33.
double CAnimationPlot::FramePeriod() const { return 1000.0 / static_cast<double>(frameRate); }

// ---- spans ----

SAnimSpan CAnimationPlot::FindRootSpan(int32_t t) const { return rootTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindViewSpan(int32_t t) const { return viewTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindComponentSpan(int32_t t, const std::wstring& component) const {
  return componentTracks->FindSpan(t, component);
}
SAnimSpan CAnimationPlot::FindResultsSpan(int32_t t) const { return resultsTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindPlotSpan(int32_t t, const std::wstring& plot) const {
  return plotTracks->FindSpan(t, plot);
}

void CAnimationPlot::ShowPlotOverSpan(int32_t start, int32_t end, const std::wstring& plot, int32_t animatedFlag,
                                      int32_t visibleFlag) {
  VARIANT_BOOL newSpan = VARIANT_FALSE;
  DoAddPlotKey(start, plot, &newSpan);
  newSpan = VARIANT_FALSE;
  DoAddPlotKey(end, plot, &newSpan);
  const SAnimSpan span = plotTracks->FindSpan((end - start) / 2, plot);
  if (!span) return;
  for (CAnimControlPoint* key : {span.first, span.second}) {
    // The cast is unchecked, so it relies on plot rows holding only keys of the CAnimPlotCP type;
    // RemoveStaleReferences relies on the same.
    auto* plotKey = static_cast<CAnimPlotCP*>(key);
    // A key that already has both values is skipped, so the listener is told only of real changes.
    if (plotKey->animated == animatedFlag && plotKey->visible == visibleFlag) continue;
    plotKey->animated = animatedFlag;
    plotKey->visible = visibleFlag;
    NotifyKeyChanged(key);
  }
  CAnimControlPoint::Link(span.first, span.second);
}

// ---- the checks before playing ----

int CAnimationPlot::ShowMessage(const std::wstring& text, uint32_t type) {
  // Without a document or a view the owner is null, and the message box then appears with no owner
  // window.
  CModelView* view = document ? document->GetModelView() : nullptr;
  HWND owner = view ? static_cast<HWND>(view->HostWindow()) : nullptr;
  return MessageBoxW(owner, text.c_str(), PrjName(), type);
}

// A root key whose playback.intValue is 1 names a trajectory in playback.textValue. That
// trajectory needs a plot row with at least two keys, as a single key makes no span. The first key
// that fails ends the check, so one message is shown at most.
int CAnimationPlot::CheckTrajectoryRows() {
  for (CAnimControlPoint* key : rootTrack->keys) {
    const auto* root = static_cast<CAnimRootCP*>(key);
    if (root->playback.intValue != 1) continue;
    const std::wstring& name = root->playback.textValue;
    const CAnimTrack* row = plotTracks->Lookup(name);
    if (row && row->GetCount() >= 2) continue;
    // The lookup goes by the stored reference, but the message prefers the name of the feature
    // found: flow trajectories first, then the active study's. If neither has it, the stored text
    // is shown.
    std::wstring shown = name;
    if (CQVPostPlot* f = FindAnimatedFeature(document, kFlowTrajectories, name)) shown = f->name;
    else if (CParticleInjection* t = FindStudyTrajectory(document ? document->ActiveParticleStudy() : nullptr, name))
      shown = t->name;
    ShowMessage(FormatWithText(PostResourceText(kMsgTrajectoryRowEmpty), shown), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  return 1;
}

// Two neighbouring keys of a row must be at least one frame period apart. At 10 frames a second
// the period is 100 ms, so keys at 0 and 50 fail while keys at 0 and 100 pass. The distance is
// signed, so the test relies on each row being sorted by time.
int CAnimationPlot::CheckKeySpacing() {
  const double period = FramePeriod();
  auto passes = [period](const CAnimTrack& row) {
    // Starting at 1 lets rows with no key or one key pass without a comparison.
    for (size_t i = 1; i < row.keys.size(); ++i)
      if (static_cast<double>(row.keys[i]->time - row.keys[i - 1]->time) < period) return false;
    return true;
  };
  bool ok = passes(*rootTrack) && passes(*viewTrack) && passes(*resultsTrack);
  // Once a row has failed, the remaining ones are no longer examined; the question is asked once,
  // however many rows fail.
  for (const auto& [name, row] : componentTracks->Entries()) ok = ok && passes(*row);
  for (const auto& [name, row] : plotTracks->Entries()) ok = ok && passes(*row);
  if (ok) return -1;
  return ShowMessage(PostResourceText(kMsgKeysTooClose), kGoOnQuestion) == IDYES ? 1 : 0;
}

int CAnimationPlot::CheckResultsFiles() {
  IUnknown* doc = DocumentUnknown();
  std::vector<std::wstring> missing;
  size_t missingCount = 0;
  for (CAnimControlPoint* key : resultsTrack->keys) {
    auto* results = static_cast<CAnimResultsCP*>(key);
    // The root is read again from the document before the path is built, so the check uses the
    // project's present location.
    results->resultsFile.ReadRoot(doc, false);
    const std::wstring path = results->resultsFile.GetWritablePath(doc);
    // Any existing entry counts as present, a folder included. A path whose attributes cannot be
    // read counts as missing.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // The list stops at four paths but the count goes on, which is how the message knows to add
    // the dots. Six missing files show four paths and "..."; exactly four show no dots. A file
    // named by two keys counts twice.
    if (missing.size() < kListedMissingFiles) missing.push_back(path);
    ++missingCount;
  }
  if (missingCount == 0) return 1;
  std::wstring list;
  for (size_t i = 0; i < missing.size(); ++i) list += (i ? L"\n" : L"") + missing[i];
  if (missingCount > kListedMissingFiles) list += L"\n...";
  const std::wstring text = FormatWithText(PostResourceText(kMsgResultsMissing), list);
  return ShowMessage(text, kGoOnQuestion) == IDYES ? 1 : 0;
}

int CAnimationPlot::Validate() {
  if (!CheckTrajectoryRows()) return 0;
  const int spacing = CheckKeySpacing();
  // Only -1 leads on to the results files. If the user was asked about the spacing, the answer is
  // final: yes gives 1 and no gives 0, both without the file check.
  if (spacing >= 0) return spacing;
  return CheckResultsFiles();
}

// ---- stale references ----

int CAnimationPlot::RemoveStaleReferences() {
  if (!document) return 1;
  for (CAnimControlPoint* key : rootTrack->keys) {
    auto* root = static_cast<CAnimRootCP*>(key);
    if (root->playback.intValue != 1) continue;
    const std::wstring& name = root->playback.textValue;
    // A reference is kept if either source knows it. Flow trajectories are tried first, so the
    // active study matters only for names not found there.
    if (FindAnimatedFeature(document, kFlowTrajectories, name)) continue;
    CParticleStudy* study = document->ActiveParticleStudy();
    if (!study) {
      ShowMessage(PostResourceText(kMsgNoParticleStudy), MB_OK | MB_ICONEXCLAMATION);
      // Without an active study nothing shows whether the name is stale, so this reference and the
      // later ones stay. The plot rows below are still checked.
      break;
    }
    if (FindStudyTrajectory(study, name)) continue;
    // `name` refers to textValue itself, so the text is cleared only after its last use.
    root->playback.intValue = 0;
    root->playback.textValue.clear();
  }
  for (const auto& [name, row] : plotTracks->Entries()) {
    if (row->GetCount() == 0) continue;
    // The first key speaks for the whole row, which is why empty rows are skipped above.
    const int32_t plotKind = static_cast<CAnimPlotCP*>(row->At(0))->plotKind;
    bool exists = true;
    switch (plotKind) {
      case kCutPlots:
      case kSurfacePlots:
      case kFlowTrajectories:
      case kProfiles3D: exists = FindAnimatedFeature(document, plotKind, name) != nullptr; break;
      // Plot rows accept a trajectory of any study, whereas the root keys above accept only one of
      // the active study.
      case kStudyTrajectories: exists = AnyStudyHasTrajectory(document, name); break;
      // Rows of other kinds are not looked up and stay.
      default: break;
    }
    if (!exists) plotTracks->RemoveTrack(name);
  }
  return 1;
}

// ---- output settings ----

void CAnimationPlot::SetAviFile(const std::wstring& path) {
  // StripPrefix is given only the path, so the root to strip has to be read from the document
  // first. SetFramesFolder keeps the same order.
  aviFile.ReadRoot(DocumentUnknown(), false);
  aviFile.StripPrefix(path);
}

std::wstring CAnimationPlot::GetAviPath() {
  aviFile.ReadRoot(DocumentUnknown(), false);
  return aviFile.GetWritablePath(DocumentUnknown());
}

void CAnimationPlot::SetFramesFolder(const std::wstring& path) {
  framesFolder.ReadRoot(DocumentUnknown(), false);
  framesFolder.StripPrefix(path);
}

std::wstring CAnimationPlot::GetFramesPath() {
  framesFolder.ReadRoot(DocumentUnknown(), false);
  return framesFolder.GetWritablePath(DocumentUnknown());
}

// ---- the listener's notices ----

void CAnimationPlot::NotifyDurationChanged(int32_t duration) {
  // A failing listener throws out of the operation that sent the notice, so steps after the notice
  // are not carried out. Callers have to leave their state consistent before they notify.
  if (listener) Check(listener->OnDurationChanged(duration));
}
void CAnimationPlot::NotifyCurrentTimeChanged(int32_t time) {
  if (listener) Check(listener->OnCurrentTimeChanged(time));
}
void CAnimationPlot::NotifyFrameRateChanged(int32_t rate) {
  if (listener) Check(listener->OnFrameRateChanged(rate));
}
void CAnimationPlot::NotifyKeyAdded(CAnimControlPoint* key) {
  if (listener) Check(listener->OnKeyAdded(KeyArgument(key)));
}
void CAnimationPlot::NotifyKeyDeleted(CAnimControlPoint* key) {
  if (listener) Check(listener->OnKeyDeleted(KeyArgument(key)));
}
void CAnimationPlot::NotifyKeyChanged(CAnimControlPoint* key) {
  if (listener) Check(listener->OnKeyChanged(KeyArgument(key)));
}
void CAnimationPlot::NotifyKeysLinked(CAnimControlPoint* first, CAnimControlPoint* second) {
  if (listener) Check(listener->OnKeysLinked(KeyArgument(first), KeyArgument(second)));
}
void CAnimationPlot::NotifyKeysUnlinked(CAnimControlPoint* first, CAnimControlPoint* second) {
  if (listener) Check(listener->OnKeysUnlinked(KeyArgument(first), KeyArgument(second)));
}
void CAnimationPlot::NotifyViewKeysLockedChanged(int32_t locked) {
  if (listener) Check(listener->OnViewKeysLockedChanged(static_cast<VARIANT_BOOL>(locked)));
}

void CAnimationPlot::NotifyAllPlotKeysChanged() {
  // A failing listener ends the loop by its exception, and the remaining keys then get no notice.
  for (const auto& [name, row] : plotTracks->Entries())
    for (CAnimControlPoint* key : row->keys) NotifyKeyChanged(key);
}
