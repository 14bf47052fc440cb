// The key generator object and its Apply (see CAnimKeyGenerator.h).
#include "post/export/CAnimKeyGenerator.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/com/bstr.h"
#include "platform/com/out_params.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/core/ResultsLoader.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlot.h"
#include "viewer/fieldviewer_api.h"

namespace {

using Matrix = std::array<double, 9>;

// The animation behind an IAnimation of this module, or null.
CAnimationPlot* AnimationBehind(IAnimation* automation) {
  // The feature interface is the way from the automation pointer down to the plot object. The
  // static casts hold only for objects of this module, and kind is compared before the dynamic
  // cast.
  IQVPostFeature* primary = nullptr;
  if (FAILED(automation->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || !primary)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  // The reference is dropped at once, so the returned pointer is borrowed and lasts only while the
  // caller's automation object does.
  primary->Release();
  return plot->kind == CAnimationPlot::kKind ? dynamic_cast<CAnimationPlot*>(plot) : nullptr;
}

// c·R: the row vector c times R (row-major).
std::array<double, 3> RowTimes(const std::array<double, 3>& c, const Matrix& r) {
  std::array<double, 3> out{};
  for (int j = 0; j < 3; ++j) out[j] = c[0] * r[j] + c[1] * r[3 + j] + c[2] * r[6 + j];
  return out;
}

// With row vectors the left factor acts first: c times Product(a, b) is c turned by a and then by
// b.
Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return out;
}

// The box holds the two limits of each axis side by side, so limits of -1 and 3 give a centre of
// 1. Without a document the centre is the origin.
std::array<double, 3> ModelBoxCentre(const CDoc* doc) {
  if (doc == nullptr) return {0.0, 0.0, 0.0};
  const double* box = doc->m_modelBox;
  return {(box[0] + box[1]) / 2.0, (box[2] + box[3]) / 2.0, (box[4] + box[5]) / 2.0};
}

// The view key at `time`: the one the row has there, or a new one linked
// into the row. No reference is handed to the caller.
CAnimModelCP* ViewKeyAt(CAnimationPlot* animation, int32_t time, CAnimModelCP* previous) {
  CAnimTrack& row = *animation->viewTrack;
  if (auto* found = dynamic_cast<CAnimModelCP*>(row.FindKeyAt(time))) {
    // A key found at this time is not inserted again, so its link to the previous key is made
    // here; Link does nothing if they are neighbours already.
    if (previous != nullptr) CAnimControlPoint::Link(previous, found);
    return found;
  }
  auto* key = new CAnimModelCP();  // no reference until the row takes its own
  key->owner = animation;
  key->time = time;
  row.Insert(key, true);
  return key;
}

}  // namespace

HRESULT CreateAnimKeyGenerator(CAnimationPlot* animation, IUnknown** generator) {
  (void)animation;  // the generator keeps no animation
  if (generator == nullptr) return E_POINTER;
  *generator = nullptr;
  CAnimKeyGenerator* made = CAnimKeyGenerator::Create();
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = made->QueryInterface(IID_IAnimKeyGenerator, reinterpret_cast<void**>(generator));
  // The query took its own reference for the caller. Dropping the one from Create leaves the
  // caller as sole holder, or destroys the object when the query failed.
  made->Release();
  return hr;
}

CAnimKeyGenerator* CAnimKeyGenerator::Create() { return new CPostObject<CAnimKeyGenerator, IAnimKeyGenerator>(); }

CAnimKeyGenerator::CAnimKeyGenerator() : playback(static_cast<IAnimKeyGenerator*>(this)) {}

// The interface table sends ISegmentPlayback to the Other part, which is the playback member
// inside this object.
IUnknown* CAnimKeyGenerator::OtherPartPointer(PostPart part) {
  return part == PostPart::Other ? static_cast<IQVAnimValuePart*>(&playback) : nullptr;
}

// ---- Apply ----

HRESULT CAnimKeyGenerator::Apply(IAnimation* automation) {
  if (automation == nullptr) return E_POINTER;
  CAnimationPlot* animation = AnimationBehind(automation);
  if (animation == nullptr) return E_INVALIDARG;
  // A listener that fails stops the work where it is; what was made stays.
  return GuardListener([&]() -> HRESULT {
    // This must come first: it may clear the tracks, and it gives the start time that the root key
    // lookup and both key builders count from.
    const int32_t b = StartSpan(animation, automation);
    // The span's settings belong to the root key that begins it. If no such key is at b, the
    // result is S_FALSE and no view or results keys are added.
    auto* first = dynamic_cast<CAnimRootCP*>(animation->rootTrack->FindKeyAt(b));
    if (first == nullptr) return S_FALSE;
    first->segmentMode = results;
    first->playback.intValue = playback.intValue;
    first->playback.secondValue = playback.secondValue;
    first->playback.textValue = playback.textValue;
    if (rotate != 0) AddRotationKeys(animation, b);
    if (results == 1) AddResultsKeys(animation, automation, b);
    return S_OK;
  });
}

int32_t CAnimKeyGenerator::StartSpan(CAnimationPlot* animation, IAnimation* automation) {
  VARIANT_BOOL newSpan = 0;
  if (replace != 0) {
    for (const auto& [name, track] : animation->componentTracks->Entries()) animation->componentTracks->RemoveTrack(name);
    for (const auto& [name, track] : animation->plotTracks->Entries()) animation->plotTracks->RemoveTrack(name);
    animation->resultsTrack->Clear();
    animation->viewTrack->Clear();
    animation->rootTrack->Clear();
    // Two root keys bound the new span, one at 0 and one at duration, so the caller gets 0 as its
    // start.
    automation->AddRootKey(0, &newSpan);
    newSpan = 0;
    automation->AddRootKey(duration, &newSpan);
    return 0;
  }
  // Read before the new root key is added, because the old end is the new start: with 4000 ms
  // present and a duration of 10000, the key goes to 14000 and 4000 is returned.
  const int32_t b = animation->GetDurationMs();
  automation->AddRootKey(b + duration, &newSpan);
  return b;
}

void CAnimKeyGenerator::AddRotationKeys(CAnimationPlot* animation, int32_t b) {
  // Playback turns along the shorter arc between two keys, so each step has to stay below a half
  // turn to keep its sense. For 1.5 turns, 540 degrees in 5 steps make 108 degrees each.
  const int32_t steps = RotationStepCount(turns);
  Matrix s{};
  RotationStepMatrix(axis, direction != 0, turns, steps, s.data());
  const std::vector<int32_t> times = RotationKeyTimes(duration, rotationStart, steps);
  CAnimModelCP* key0 = ViewKeyAt(animation, b + times.front(), nullptr);
  // The later keys are all derived from key 0, so its view must be captured before its rotation,
  // translation, scale and second vector are read below.
  key0->CaptureView();
  const std::array<double, 3> c = ModelBoxCentre(animation->document);
  Matrix r{};
  std::copy(key0->rotation.begin(), key0->rotation.end(), r.begin());
  // d keeps the centre of the box where key 0 shows it.
  const std::array<double, 3> cr0 = RowTimes(c, r);
  std::array<double, 3> d{};
  // Solved from the translation formula in the loop: putting key 0's rotation into it gives back
  // key 0's own translation.
  for (int j = 0; j < 3; ++j) d[j] = c[j] - cr0[j] - key0->translation[j];
  CAnimModelCP* previous = key0;
  for (size_t i = 1; i < times.size(); ++i) {
    CAnimModelCP* key = ViewKeyAt(animation, b + times[i], previous);
    // r builds up from key to key, so key i holds i steps applied ahead of key 0's rotation.
    r = Product(s, r);
    const std::array<double, 3> cr = RowTimes(c, r);
    std::copy(r.begin(), r.end(), key->rotation.begin());
    // This makes cr plus the translation equal c - d for each key, so the box centre stays put.
    // With c = (1, 0, 0), d = 0 and cr = (0, 1, 0), the translation is (1, -1, 0) and the sum is c
    // again.
    for (int j = 0; j < 3; ++j) key->translation[j] = c[j] - cr[j] - d[j];
    // Scale and second vector are copied unchanged, so only rotation and translation vary along
    // the span.
    key->scale = key0->scale;
    key->secondVector = key0->secondVector;
    previous = key;
  }
}

void CAnimKeyGenerator::AddResultsKeys(CAnimationPlot* animation, IAnimation* automation, int32_t b) {
  CDoc* doc = animation->document;
  if (doc == nullptr) return;
  CResultsLoader loader(doc, CResultsLoader::kTargetField);
  const int32_t count = loader.GetCount();
  // Equal indexes, as in a new generator, stand for the whole list: 5 files give 0 to 4. The range
  // is stored in the properties, so their getters return it afterwards. An empty list gives -1 as
  // the last index, which the check below turns away.
  if (firstResult == lastResult) {
    firstResult = 0;
    lastResult = count - 1;
  }
  // An empty list, or indexes beyond it, give no results keys.
  if (count < 1 || loader.GetWorkList() == nullptr || std::min(firstResult, lastResult) < 0 ||
      std::max(firstResult, lastResult) >= count) {
    PostJournal("IAnimKeyGenerator::Apply: no results files %d to %d among %d\n", firstResult, lastResult, count);
    return;
  }
  // Both vectors keep the loader's indexes, because order holds indexes into that list. A missing
  // path becomes an empty string instead of being left out, which would shift the later ones.
  std::vector<SResultsFileEntry> files(static_cast<size_t>(count));
  std::vector<std::wstring> paths(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const FLD_WORK_LIST& entry = loader.GetWorkList()[i];
    files[static_cast<size_t>(i)] = {entry.value, entry.iteration};
    paths[static_cast<size_t>(i)] = entry.path != nullptr ? qv::from_utf16(entry.path) : std::wstring();
  }
  const std::vector<int32_t> order = ResultsFileOrder(firstResult, lastResult);
  const std::vector<double> fractions = ResultsFractions(files, order, spacing, spacingValue);
  const int32_t n = static_cast<int32_t>(order.size());
  // AddResultsKey does not hand back the key, so it is looked up by its time. The cast relies on
  // the results track holding results keys only.
  auto keyWithFile = [&](int32_t t, const std::wstring& path) {
    VARIANT_BOOL newSpan = 0;
    automation->AddResultsKey(t, &newSpan);
    if (CAnimControlPoint* key = animation->resultsTrack->FindKeyAt(t)) {
      qv::Bstr file(path);
      static_cast<IAnimResultsCP*>(key->Interface())->PutResultsFile(file.get());
    }
  };
  // With 4 evenly spaced files and a duration of 10000, the fractions 0, 1/3, 2/3 and 1 give keys
  // at 0, 2500, 5000 and 7500 after b.
  for (int32_t i = 0; i < n; ++i)
    keyWithFile(b + ResultsKeyTime(duration, n, fractions[static_cast<size_t>(i)]), paths[static_cast<size_t>(order[i])]);
  // The last file is repeated at the end of the span, so in that example it also covers 7500 to
  // 10000. The range check above ensures that order is not empty.
  keyWithFile(b + duration, paths[static_cast<size_t>(order.back())]);
}

// ---- properties ----

HRESULT CAnimKeyGenerator::SetReplace(VARIANT_BOOL value) {
  // Flags are stored as given and tested against 0, so VARIANT_TRUE, which is -1, counts as set.
  replace = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetReplace(VARIANT_BOOL* value) { return qv::Give<VARIANT_BOOL>(value, replace); }

HRESULT CAnimKeyGenerator::SetDuration(LONG value) {
  if (value < 0) return E_INVALIDARG;
  duration = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetDuration(LONG* value) { return qv::Give<LONG>(value, duration); }

HRESULT CAnimKeyGenerator::SetRotate(VARIANT_BOOL value) {
  rotate = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetRotate(VARIANT_BOOL* value) { return qv::Give<VARIANT_BOOL>(value, rotate); }

HRESULT CAnimKeyGenerator::SetAxis(LONG value) {
  if (value < 0 || value > 2) return E_INVALIDARG;
  axis = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetAxis(LONG* value) { return qv::Give<LONG>(value, axis); }

HRESULT CAnimKeyGenerator::SetTurns(double value) {
  // Written as a negated comparison so that NaN is refused as well as values below 1.
  if (!(value >= 1.0)) return E_INVALIDARG;
  turns = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetTurns(double* value) { return qv::Give(value, turns); }

HRESULT CAnimKeyGenerator::SetDirection(VARIANT_BOOL value) {
  direction = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetDirection(VARIANT_BOOL* value) { return qv::Give<VARIANT_BOOL>(value, direction); }

HRESULT CAnimKeyGenerator::SetRotationStart(LONG value) {
  // The limit is the duration at the time of the call, so a longer duration has to be set first:
  // with the default 10000, a start of 12000 is refused.
  if (value < 0 || value >= duration) return E_INVALIDARG;
  rotationStart = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetRotationStart(LONG* value) { return qv::Give<LONG>(value, rotationStart); }

HRESULT CAnimKeyGenerator::SetResults(LONG value) {
  // Any value is accepted and reaches the root key as its segmentMode, but Apply adds results keys
  // only for 1.
  results = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetResults(LONG* value) { return qv::Give<LONG>(value, results); }

HRESULT CAnimKeyGenerator::SetSpacing(LONG value) {
  if (value < 0 || value > 2) return E_INVALIDARG;
  spacing = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetSpacing(LONG* value) { return qv::Give<LONG>(value, spacing); }

HRESULT CAnimKeyGenerator::SetSpacingValue(LONG value) {
  // This choice matters only when spacing is not 0, since even spacing looks at neither times nor
  // iterations.
  if (value < 0 || value > 2) return E_INVALIDARG;
  spacingValue = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetSpacingValue(LONG* value) { return qv::Give<LONG>(value, spacingValue); }

HRESULT CAnimKeyGenerator::SetFirstResult(LONG value) {
  // The index is not checked here because the number of files is known only once Apply has loaded
  // the list of the animation's document.
  firstResult = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetFirstResult(LONG* value) { return qv::Give<LONG>(value, firstResult); }

HRESULT CAnimKeyGenerator::SetLastResult(LONG value) {
  // May be below firstResult, in which case the files are spread in descending order.
  lastResult = value;
  return S_OK;
}
HRESULT CAnimKeyGenerator::GetLastResult(LONG* value) { return qv::Give<LONG>(value, lastResult); }
