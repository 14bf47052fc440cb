// The root, view, results and component keys: defaults, records, copies
// and what they capture from the host.
#include "post/export/AnimControlPoints.h"

#include <algorithm>

#include "platform/com/out_params.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/export/CAnimTrack.h"
#include "post/export/CAnimationPlot.h"
#include "post/export/AnimHostCapture.h"
#include "post/export/AnimKeyCopy.h"

using anim_keys::CloneOf;
using anim_keys::CopyOfSameClass;
using anim_keys::SkipSchema;

namespace {

// One loop serves storing and loading. No count goes into the stream, so changing N would shift
// every value stored after the array.
template <size_t N>
void ExchangeValues(CArchive& ar, std::array<double, N>& values) {
  for (double& value : values) ar.Exchange(value);
}

}  // namespace

// ---- CAnimRootCP ----

CAnimRootCP::CAnimRootCP() : playback(static_cast<IAnimRootCP*>(this)) {}

CAnimRootCP::~CAnimRootCP() = default;

void CAnimRootCP::CopyFields(const CAnimRootCP& other) {
  CopyBaseFields(other);
  playback = other.playback;
  segmentMode = other.segmentMode;
}

void CAnimRootCP::Serialize(CArchive& ar) {
  // Own fields come before the base record in both directions; a field added to one branch only
  // would misalign everything read after it.
  if (ar.IsStoring()) ar << kSchema << segmentMode;
  else {
    SkipSchema(ar);
    ar >> segmentMode;
  }
  playback.Serialize(ar);
  CAnimControlPoint::Serialize(ar);
}

CAnimControlPoint* CAnimRootCP::Clone() const { return CloneOf(*this); }

int CAnimRootCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

// A key with neighbours on both sides or on neither may go: in a chain 0, 50, 100 only the key at
// 50 passes, while a lone key passes too.
bool CAnimRootCP::CanDelete() const {
  if (next && !previous) return false;
  if (previous && !next) return false;
  return true;
}

HRESULT CAnimRootCP::DeleteKey() {
  if (!CanDelete()) return E_FAIL;
  if (next && !previous) return E_FAIL;
  if (previous && !next) return E_FAIL;
  // Taking the key off its track may drop the last other reference, so one is held until return
  // and the owner's notice still gets a live key.
  AddRefKey();
  struct Hold {
    CAnimControlPoint* key;
    ~Hold() { key->ReleaseKey(); }
  } hold{this};
  // Past CanDelete a next key implies a previous one, so both neighbours exist. They are kept in
  // locals because they are joined only after Unlink has cut this key's link.
  if (next) {
    CAnimControlPoint* before = previous;
    CAnimControlPoint* after = next;
    Unlink(this, after);
    Link(before, after);
  }
  if (track) track->Remove(this);
  if (owner) owner->NotifyKeyDeleted(this);
  return S_OK;
}

HRESULT CAnimRootCP::PutSegmentMode(LONG mode) {
  return GuardListener([&]() -> HRESULT {
    // Setting the mode already held sends no notice. A change concerns the plot keys because their
    // InResultsSegment answer depends on the root spans' modes.
    if (mode == segmentMode) return S_OK;
    segmentMode = mode;
    if (owner) owner->NotifyAllPlotKeysChanged();
    return S_OK;
  });
}

HRESULT CAnimRootCP::GetSegmentMode(LONG* mode) { return qv::Give(mode, LONG{segmentMode}); }

IUnknown* CAnimRootCP::OtherInterface(REFIID iid) {
  // Points into this key's own member, so it is valid only while the key lives; no reference is
  // added here.
  if (iid == IID_ISegmentPlayback) return static_cast<ISegmentPlayback*>(&playback);
  return nullptr;
}

// ---- CAnimModelCP ----

CAnimModelCP::CAnimModelCP() = default;

void CAnimModelCP::CopyFields(const CAnimModelCP& other) {
  CopyBaseFields(other);
  rotation = other.rotation;
  scale = other.scale;
  translation = other.translation;
  secondVector = other.secondVector;
}

void CAnimModelCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kSchema;
  else SkipSchema(ar);
  // The stored order is not the member order: scale comes after both vectors. Rearranging these
  // calls would misread existing records.
  ExchangeValues(ar, rotation);
  ExchangeValues(ar, translation);
  ExchangeValues(ar, secondVector);
  ar.Exchange(scale);
  CAnimControlPoint::Serialize(ar);
}

CAnimControlPoint* CAnimModelCP::Clone() const { return CloneOf(*this); }

int CAnimModelCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

void CAnimModelCP::CaptureView() {
  CDoc* doc = owner ? owner->document : nullptr;
  if (!doc) return;
  SHostViewState state;
  // A failed read leaves all four fields as they were.
  if (!ReadAnimationHostView(doc, &state)) return;
  // Entries 0 to 8 of orientation are the rotation and 9 to 11 the translation; state.translation
  // is a separate vector and goes to secondVector.
  std::copy(state.orientation, state.orientation + 9, rotation.begin());
  std::copy(state.orientation + 9, state.orientation + 12, translation.begin());
  std::copy(state.translation, state.translation + 3, secondVector.begin());
  scale = state.scale;
}

// ---- CAnimResultsCP ----

CAnimResultsCP::CAnimResultsCP() = default;

void CAnimResultsCP::CopyFields(const CAnimResultsCP& other) {
  CopyBaseFields(other);
  resultsFile = other.resultsFile;
}

void CAnimResultsCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema;
    resultsFile.Serialize(ar);
  } else {
    SkipSchema(ar);
    resultsFile.Load(ar);
  }
  CAnimControlPoint::Serialize(ar);
}

CAnimControlPoint* CAnimResultsCP::Clone() const { return CloneOf(*this); }

int CAnimResultsCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

HRESULT CAnimResultsCP::PutResultsFile(BSTR path) {
  // Only the form StripPrefix leaves is kept; GetResultsFile builds the path from it with the
  // owner's document, so the text read back can differ from the text put.
  resultsFile.StripPrefix(qv::bstr_to_wstring(path));
  return S_OK;
}

HRESULT CAnimResultsCP::GetResultsFile(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardListener([&] {
    return qv::GiveText(path, resultsFile.GetWritablePath(owner ? owner->DocumentUnknown() : nullptr));
  });
}

// ---- CAnimComponentCP ----

CAnimComponentCP::CAnimComponentCP() = default;

void CAnimComponentCP::CopyFields(const CAnimComponentCP& other) {
  CopyBaseFields(other);
  componentName = other.componentName;
  rotation = other.rotation;
  translation = other.translation;
  spin = other.spin;
  spinDirection = other.spinDirection;
  spinSpeed = other.spinSpeed;
  spinAxis = other.spinAxis;
}

void CAnimComponentCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kSchema << componentName;
  else {
    SkipSchema(ar);
    componentName = ar.ReadString();
  }
  ExchangeValues(ar, rotation);
  ExchangeValues(ar, translation);
  ar.Exchange(spin);
  ar.Exchange(spinDirection);
  ar.Exchange(spinSpeed);
  ExchangeValues(ar, spinAxis);
  CAnimControlPoint::Serialize(ar);
}

CAnimControlPoint* CAnimComponentCP::Clone() const { return CloneOf(*this); }

int CAnimComponentCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

void CAnimComponentCP::CaptureTransform(IHostComponent* component) {
  double data[12];
  // The local array is uninitialised until the read succeeds, so on failure the key keeps its
  // earlier placement.
  if (!ReadComponentTransform(component, data)) return;
  std::copy(data, data + 9, rotation.begin());
  std::copy(data + 9, data + 12, translation.begin());
}

HRESULT CAnimComponentCP::PutComponentName(BSTR name) {
  componentName = qv::bstr_to_wstring(name);
  return S_OK;
}

HRESULT CAnimComponentCP::GetComponentName(BSTR* name) { return qv::GiveText(name, componentName); }

HRESULT CAnimComponentCP::GetSpin(VARIANT_BOOL* spinOut, VARIANT_BOOL* direction, double* speed) {
  // All three pointers are checked before the first write, so a failure changes none of the
  // caller's values. VARIANT_TRUE from SetSpin is held as -1 and narrows back to the same 16-bit
  // value.
  if (!spinOut || !direction || !speed) return E_POINTER;
  *spinOut = static_cast<VARIANT_BOOL>(spin);
  *direction = static_cast<VARIANT_BOOL>(spinDirection);
  *speed = spinSpeed;
  return S_OK;
}

HRESULT CAnimComponentCP::SetSpin(VARIANT_BOOL spinIn, VARIANT_BOOL direction, double speed) {
  spin = spinIn;
  spinDirection = direction;
  spinSpeed = speed;
  if (spin == 0 || !owner) return S_OK;
  // The player looks the axis up by componentName, so the name has to be set before SetSpin.
  // Without a player or an axis, spinAxis keeps its old value and the call still succeeds.
  if (IAnimationPlayerLink* player = FindAnimationPlayer(owner->document)) {
    double axis[3];
    if (player->GetComponentAxis(componentName, axis)) std::copy(axis, axis + 3, spinAxis.begin());
  }
  return S_OK;
}

// ---- plot keys by kind ----

CAnimControlPoint* CreatePlotControlPoint(int32_t kind) {
  switch (kind) {
    case 0:
    case 9: return new CAnimSectionPlotCP();
    case 1: return new CAnimSurfacePlotCP();
    case 4:
    case 13: return new CAnimFlowTrajCP();
    case 7: return new CAnimIsosurfaceCP();
    case 10: return new CAnimMeshCP();
    // Also taken for -1, the initial plotKind; the caller has to test for null before reading a
    // record into the key.
    default: return nullptr;
  }
}
