// The five plot keys: the shared plot part (kind, name, Visible,
// Animated, the results-span test), the mesh and surface keys, the
// section key with its plane range, the isosurface key with its sweeps,
// and the trajectory key.
#include <algorithm>

#include "platform/com/out_params.h"
#include "post/export/AnimCollections.h"
#include "post/export/AnimControlPoints.h"
#include "post/export/AnimHostCapture.h"
#include "post/export/AnimKeyCopy.h"
#include "post/export/CAnimTrack.h"
#include "post/export/CAnimationPlot.h"

using anim_keys::CloneOf;
using anim_keys::CopyOfSameClass;
using anim_keys::SkipSchema;

// ---- CAnimPlotCP ----

bool CAnimPlotCP::InResultsSegment() const {
  // A key that is not in a track, or whose animation has no root track, lies in no segment.
  if (!owner || !owner->rootTrack) return false;
  // The key's span runs to the next key. The last key has a span of length 0, so the strict test
  // below makes the result false for it.
  const int32_t myEnd = next ? next->time : time;
  for (const CAnimControlPoint* r : owner->rootTrack->keys) {
    const auto* root = static_cast<const CAnimRootCP*>(r);
    // Just root keys with segment mode 1 that have a following key open a results segment.
    if (root->segmentMode != 1 || !root->next) continue;
    // Overlap of the two spans. A plot span of 1000 to 3000 against a segment of 2000 to 5000
    // gives lo = 2000 and hi = 3000, which overlap; against 3000 to 5000 both are 3000, and merely
    // touching does not count.
    const int32_t lo = std::max(time, root->time);
    const int32_t hi = std::min(myEnd, root->next->time);
    if (lo < hi) return true;
  }
  return false;
}

// Writes and reads the part that the plot keys have in common. The order of the fields is the
// record's format, so both branches must list them alike, and the base key's data follows last.
void CAnimPlotCP::SerializePlot(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema << plotKind << plotName << visible << animated;
  } else {
    // The number is dropped, not compared: records are read in the one layout below whatever
    // schema they carry.
    SkipSchema(ar);
    ar >> plotKind;
    plotName = ar.ReadString();
    ar >> visible >> animated;
  }
  CAnimControlPoint::Serialize(ar);
}

// Copies without telling anyone. Callers that change a key already in use, such as
// CopyPlainPlotKey, send the changed notice themselves afterwards.
void CAnimPlotCP::CopyPlotFields(const CAnimPlotCP& other) {
  CopyBaseFields(other);
  plotKind = other.plotKind;
  plotName = other.plotName;
  visible = other.visible;
  animated = other.animated;
}

template <class I>
HRESULT TAnimPlotKey<I>::GetPlotKind(LONG* kind) {
  return qv::Give(kind, LONG{this->PlotKind()});
}

template <class I>
HRESULT TAnimPlotKey<I>::GetPlotName(BSTR* name) {
  return qv::GiveText(name, this->PlotName());
}

template <class I>
HRESULT TAnimPlotKey<I>::PutVisible(VARIANT_BOOL value) {
  this->SetVisible(value);
  return S_OK;
}

template <class I>
HRESULT TAnimPlotKey<I>::GetVisible(VARIANT_BOOL* value) {
  // A null pointer is accepted: nothing is written and the result is still S_OK. GetAnimated
  // behaves the same way.
  if (value) *value = static_cast<VARIANT_BOOL>(this->GetVisibleFlag());
  return S_OK;
}

template <class I>
HRESULT TAnimPlotKey<I>::PutAnimated(VARIANT_BOOL value) {
  this->SetAnimated(value);
  return S_OK;
}

template <class I>
HRESULT TAnimPlotKey<I>::GetAnimated(VARIANT_BOOL* value) {
  if (value) *value = static_cast<VARIANT_BOOL>(this->GetAnimatedFlag());
  return S_OK;
}

template <class I>
HRESULT TAnimPlotKey<I>::GetInResultsSegment(VARIANT_BOOL* in) {
  // Automation's true is -1, not 1, so the bool is mapped explicitly.
  return qv::Give(in, this->InResultsSegment() ? VARIANT_TRUE : VARIANT_FALSE);
}

template <class I>
IUnknown* TAnimPlotKey<I>::OtherInterface(REFIID iid) {
  // The cast goes through I, the key's own interface, so that the pointer refers to that
  // interface's part of the object. No reference is added in this method.
  if (iid == IID_IAnimPlotCP) return static_cast<I*>(this);
  return nullptr;
}

// The member bodies of TAnimPlotKey are in this source file, so they are instantiated here for
// each interface in use. A new kind of plot key needs its own line, or its users will not link.
template class TAnimPlotKey<IAnimMeshCP>;
template class TAnimPlotKey<IAnimSurfacePlotCP>;
template class TAnimPlotKey<IAnimSectionPlotCP>;
template class TAnimPlotKey<IAnimIsosurfaceCP>;
template class TAnimPlotKey<IAnimFlowTrajCP>;

// ---- mesh and surface keys ----

namespace {

// A new mesh or surface key with the plot fields of `source` and one
// reference.
template <class T>
CAnimControlPoint* ClonePlainPlotKey(const T& source) {
  auto* clone = new T();
  // These two keys have no fields beyond the plot part, so copying that part copies the whole key.
  clone->CopyPlotFields(source);
  clone->AddRefKey();
  return clone;
}

}  // namespace

int CopyPlainPlotKey(CAnimPlotCP& to, const CAnimControlPoint& from) {
  // The class test comes before the cast, which would be invalid for a key without a plot part. A
  // refused copy returns 0 and sends no notice.
  if (!to.SameClass(from)) return 0;
  to.CopyPlotFields(static_cast<const CAnimPlotCP&>(from));
  to.NotifyChanged();
  return 1;
}

// A new mesh key starts with Animated off. In a clone the source's flag then replaces this,
// because CopyPlotFields runs after the constructor.
CAnimMeshCP::CAnimMeshCP() { animated = 0; }

void CAnimMeshCP::Serialize(CArchive& ar) {
  // The record holds two schema numbers in a row, this one for the mesh key and a second one
  // written by SerializePlot. Both must be skipped on reading.
  if (ar.IsStoring()) ar << kSchema;
  else SkipSchema(ar);
  SerializePlot(ar);
}

CAnimControlPoint* CAnimMeshCP::Clone() const { return ClonePlainPlotKey(*this); }

int CAnimMeshCP::CopyFrom(const CAnimControlPoint& other) { return CopyPlainPlotKey(*this, other); }

// Animated starts off here too, for the same reason that a clone overwrites it later.
CAnimSurfacePlotCP::CAnimSurfacePlotCP() { animated = 0; }

void CAnimSurfacePlotCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kSchema;
  else SkipSchema(ar);
  SerializePlot(ar);
}

CAnimControlPoint* CAnimSurfacePlotCP::Clone() const { return ClonePlainPlotKey(*this); }

int CAnimSurfacePlotCP::CopyFrom(const CAnimControlPoint& other) { return CopyPlainPlotKey(*this, other); }

// ---- CAnimSectionPlotCP ----

CAnimSectionPlotCP::CAnimSectionPlotCP() = default;

// The one list of fields behind both Clone and CopyFrom: a field added to the class must be added
// here, or copies lose it.
void CAnimSectionPlotCP::CopyFields(const CAnimSectionPlotCP& other) {
  CopyPlotFields(other);
  position = other.position;
  lowerBound = other.lowerBound;
  upperBound = other.upperBound;
}

void CAnimSectionPlotCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kSchema;
  else SkipSchema(ar);
  // Exchange serves both directions, so the three calls fix the order for storing and loading at
  // once. They stand before the plot part, and moving them would make stored records unreadable.
  ar.Exchange(position);
  ar.Exchange(lowerBound);
  ar.Exchange(upperBound);
  SerializePlot(ar);
}

CAnimControlPoint* CAnimSectionPlotCP::Clone() const { return CloneOf(*this); }

int CAnimSectionPlotCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

HRESULT CAnimSectionPlotCP::RangeOfPlot(double* lower, double* upper) {
  *lower = 0.0;
  *upper = 0.0;
  // The zeros set above are the answer whenever nothing can be asked. ReadSectionPlotRange leaves
  // the bounds alone when it returns S_FALSE, so they survive that case as well.
  if (!owner || !owner->document) return S_FALSE;
  return ReadSectionPlotRange(owner->document, plotKind, plotName, lower, upper);
}

HRESULT CAnimSectionPlotCP::PutPosition(double value) {
  // The position applies while the plane stands still; in an animated span the frame build runs
  // from the lower to the upper bound instead.
  position = value;
  return S_OK;
}
HRESULT CAnimSectionPlotCP::GetPosition(double* value) { return qv::Give(value, position); }
HRESULT CAnimSectionPlotCP::PutLowerBound(double value) {
  lowerBound = value;
  return S_OK;
}
HRESULT CAnimSectionPlotCP::GetLowerBound(double* value) { return qv::Give(value, lowerBound); }
HRESULT CAnimSectionPlotCP::PutUpperBound(double value) {
  upperBound = value;
  return S_OK;
}
HRESULT CAnimSectionPlotCP::GetUpperBound(double* value) { return qv::Give(value, upperBound); }

HRESULT CAnimSectionPlotCP::GetRange(double* lower, double* upper) {
  // RangeOfPlot writes to both pointers at once without testing them, so they are checked here.
  if (!lower || !upper) return E_POINTER;
  return RangeOfPlot(lower, upper);
}

// ---- CAnimIsosurfaceCP ----

CAnimIsosurfaceCP::CAnimIsosurfaceCP() = default;

// Copies the maps for every parameter, not just the current one. The bound feature is not copied,
// so AttachPlot has to be called on the copy itself.
void CAnimIsosurfaceCP::CopyFields(const CAnimIsosurfaceCP& other) {
  CopyPlotFields(other);
  valueSets = other.valueSets;
  sweepStarts = other.sweepStarts;
  sweepEnds = other.sweepEnds;
}

void CAnimIsosurfaceCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema;
  } else {
    SkipSchema(ar);
    // The maps are emptied before loading so that entries the key already had do not mix with
    // those of the record.
    valueSets.RemoveAll();
    sweepStarts.RemoveAll();
    sweepEnds.RemoveAll();
  }
  // The three maps follow in a fixed order, then the plot part; the load path uses the same calls
  // and depends on that order.
  SerializeMap(ar, valueSets);
  SerializeMap(ar, sweepStarts);
  SerializeMap(ar, sweepEnds);
  SerializePlot(ar);
}

CAnimControlPoint* CAnimIsosurfaceCP::Clone() const { return CloneOf(*this); }

int CAnimIsosurfaceCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

std::wstring CAnimIsosurfaceCP::CurrentParameter() const {
  // With no plot bound the name is empty, and the setters and getters below then work on the map
  // entry of the empty name.
  return feature ? IsosurfaceParameterOf(feature) : std::wstring();
}

// Binds the key to the view's isosurface settings and gives the current parameter its first
// values. Entries that exist already are left alone, so values set by a client or loaded from a
// record survive a new binding. Passing null unbinds the key and keeps the maps.
void CAnimIsosurfaceCP::AttachPlot(CQVPostViewSettings* bound) {
  feature = bound;
  if (!feature) return;
  const std::wstring p = CurrentParameter();
  if (!valueSets.Lookup(p)) valueSets[p] = IsosurfaceRecordOf(feature, p);
  if (!sweepStarts.Lookup(p)) {
    // Both start at 0 because the range call reports no failure: if it writes nothing, the sweep
    // starts at 0.
    double minimum = 0.0, maximum = 0.0;
    IsosurfaceRangeOf(feature, p, &minimum, &maximum);
    sweepStarts[p] = minimum;
  }
  // Tested apart from the start, since a client may have set just one of the two ends.
  if (!sweepEnds.Lookup(p)) {
    double minimum = 0.0, maximum = 0.0;
    IsosurfaceRangeOf(feature, p, &minimum, &maximum);
    sweepEnds[p] = maximum;
  }
}

// The isosurface value in the frame at t, in the units of the current parameter. CurrentParameter
// reads the bound feature, so AttachPlot must come first for the right map entries to be found.
double CAnimIsosurfaceCP::ValueAt(int32_t t) const {
  const std::wstring p = CurrentParameter();
  if (animated) {
    const double* start = sweepStarts.Lookup(p);
    const double* end = sweepEnds.Lookup(p);
    const double from = start ? *start : 0.0;
    const double to = end ? *end : 0.0;
    // The last key has no span, so its length is 0 and the division below is not reached.
    const int32_t length = next ? next->time - time : 0;
    // A span of length 0 has no sweep: its value is the key's own start.
    if (length == 0) return from;
    // Linear from start to end: with a sweep of 10 to 30 between keys at 1000 and 3000, t = 1500
    // gives 10 + 500 * 20 / 2000 = 15. The result is not clamped, so a t outside the span runs
    // past the ends.
    return from + static_cast<double>(t - time) * (to - from) / static_cast<double>(length);
  }
  // A key that is not animated shows the first value of its set, even when the set holds more.
  const TIsosurfaceData* set = valueSets.Lookup(p);
  return set ? set->levels[0] : 0.0;
}

HRESULT CAnimIsosurfaceCP::PutValues(IUnknown* values) {
  if (!values) return E_POINTER;
  TIsosurfaceData record;
  // The values are read into a local record first, so a collection that fails halfway leaves the
  // key's earlier set in place.
  const HRESULT hr = ReadClientValues(values, &record);
  if (FAILED(hr)) return hr;
  valueSets[CurrentParameter()] = record;
  return S_OK;
}

HRESULT CAnimIsosurfaceCP::GetValues(IAnimValueCollection** values) {
  if (!values) return E_POINTER;
  // With no set stored for the current parameter the client gets a collection created with count
  // 0, not an error.
  const TIsosurfaceData* set = valueSets.Lookup(CurrentParameter());
  *values = CreateAnimValueCollection(set ? set->levels : nullptr, set ? set->levelCount : 0);
  return *values ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAnimIsosurfaceCP::PutSweepStart(double value) {
  sweepStarts[CurrentParameter()] = value;
  return S_OK;
}

HRESULT CAnimIsosurfaceCP::GetSweepStart(double* value) {
  if (!value) return E_POINTER;
  // If no start is stored for the current parameter, *value is left as the caller had it and the
  // result is still S_OK.
  if (const double* found = sweepStarts.Lookup(CurrentParameter())) *value = *found;
  return S_OK;
}

HRESULT CAnimIsosurfaceCP::PutSweepEnd(double value) {
  sweepEnds[CurrentParameter()] = value;
  return S_OK;
}

HRESULT CAnimIsosurfaceCP::GetSweepEnd(double* value) {
  if (!value) return E_POINTER;
  // As in GetSweepStart, a missing entry leaves *value untouched.
  if (const double* found = sweepEnds.Lookup(CurrentParameter())) *value = *found;
  return S_OK;
}

HRESULT CAnimIsosurfaceCP::GetParameterRange(double* minimum, double* maximum, double* third) {
  if (!minimum || !maximum || !third) return E_POINTER;
  // Without a bound plot no parameter is known; S_FALSE then means that none of the three outputs
  // was written.
  if (!feature) return S_FALSE;
  const std::wstring p = CurrentParameter();
  IsosurfaceRangeOf(feature, p, minimum, maximum);
  return ParameterThirdValue(owner ? owner->document : nullptr, p, third);
}

// ---- CAnimFlowTrajCP ----

CAnimFlowTrajCP::CAnimFlowTrajCP() = default;

void CAnimFlowTrajCP::CopyFields(const CAnimFlowTrajCP& other) {
  CopyPlotFields(other);
  // `value` is a time in seconds: the frame build multiplies it by the trajectory's speed per
  // second to get the start offset.
  value = other.value;
}

void CAnimFlowTrajCP::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kSchema;
  else SkipSchema(ar);
  // The key's own value stands between its schema number and the plot part, on storing and on
  // loading.
  ar.Exchange(value);
  SerializePlot(ar);
}

CAnimControlPoint* CAnimFlowTrajCP::Clone() const { return CloneOf(*this); }

int CAnimFlowTrajCP::CopyFrom(const CAnimControlPoint& other) { return CopyOfSameClass(*this, other); }

HRESULT CAnimFlowTrajCP::PutValue(double v) {
  value = v;
  return S_OK;
}

HRESULT CAnimFlowTrajCP::GetValue(double* v) { return qv::Give(v, value); }
