// Reads of the host and the document for the animation keys.
#include "post/export/AnimHostCapture.h"

#include <algorithm>

#include "hostapi/IHostComponent.h"
#include "hostapi/IPostItemCollection.h"
#include "hostapi/IHostModelView.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/export/AnimationPlayerLink.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "postapi/IQVPostPlanePlot.h"
#include "postapi/IQVRefItemEx.h"
#include "postapi/IQVVariantArray.h"

namespace {

// Reads values for the animation keys from the host's view and components, the document's plots
// and a client's collection, and writes them into the caller's variables. Nothing is cached, so a
// call sees the state of that moment. The two Find functions try the map key or identifier first
// and fall back to a scan by name. Section plots are reached through COM interfaces by
// SectionPlane, whose callers release the plane it returns. A failed read is told by the result,
// and which outputs are then still untouched differs from function to function.
constexpr int32_t kParticleStudies = 8;
// The most values an isosurface record holds.
constexpr int32_t kMaxValues = 16;

// The first reference (the plane) of the document's section plot, asked
// through the document's feature object as an outside client would (one
// reference), or null.
IQVRefItemEx* SectionPlane(CDoc* doc, int32_t kind, const std::wstring& name) {
  if (!doc) return nullptr;
  IUnknown* feature = nullptr;
  BSTR key = qv::bstr_from_wstring(name);
  // The key string is freed straight after the call and before the result is tested, so the early
  // return below cannot leak it.
  const HRESULT found = doc->GetFeature(kind, key, &feature);
  SysFreeString(key);
  // S_FALSE counts as not found here as well, since the test is against S_OK and not FAILED.
  if (found != S_OK || !feature) return nullptr;
  IQVPostPlanePlot* plane = nullptr;
  feature->QueryInterface(IID_IQVPostPlanePlot, reinterpret_cast<void**>(&plane));
  // An interface is released as soon as the next one has been asked for, because QueryInterface
  // gives the new pointer its own reference. At the end just the reference of `item` is left, and
  // it belongs to the caller.
  feature->Release();
  if (!plane) return nullptr;
  IUnknown* reference = nullptr;
  plane->GetFirstReference(&reference);
  plane->Release();
  if (!reference) return nullptr;
  IQVRefItemEx* item = nullptr;
  reference->QueryInterface(IID_IQVRefItemEx, reinterpret_cast<void**>(&item));
  reference->Release();
  return item;
}

}  // namespace

CQVPostPlot* FindAnimatedFeature(CDoc* doc, int32_t kind, const std::wstring& name) {
  CMapStringToFeature* map = doc ? doc->MapOfKind(kind) : nullptr;
  if (!map) return nullptr;
  CQVPostPlot* found = nullptr;
  // A match on the map key wins over a match on the display name.
  if (map->Lookup(name, &found) && found) return found;
  // The lookup may have touched `found`; the scan keeps the first hit by testing for null, so it
  // has to start from null.
  found = nullptr;
  map->ForEach([&](const std::wstring&, CQVPostPlot* f) {
    // ForEach runs on after a hit, so the `!found` test is what keeps the first plot of that name
    // when two share it.
    if (!found && f && f->name == name) found = f;
  });
  return found;
}

CParticleInjection* FindStudyTrajectory(CParticleStudy* study, const std::wstring& name) {
  if (!study) return nullptr;
  // The identifier is tried first; an injection that merely has this display name is taken when no
  // identifier fits.
  if (CParticleInjection* found = study->FindInjection(name)) return found;
  for (CParticleInjection* injection : study->Injections())
    if (injection && injection->name == name) return injection;
  return nullptr;
}

bool AnyStudyHasTrajectory(CDoc* doc, const std::wstring& name) {
  bool found = false;
  if (CMapStringToFeature* studies = doc ? doc->MapOfKind(kParticleStudies) : nullptr)
    studies->ForEach([&](const std::wstring&, CQVPostPlot* f) {
      // An entry that is no particle study becomes null in the cast, and FindStudyTrajectory
      // answers null for a null study, so such entries are passed over.
      if (!found) found = FindStudyTrajectory(dynamic_cast<CParticleStudy*>(f), name) != nullptr;
    });
  return found;
}

bool ReadAnimationHostView(CDoc* doc, SHostViewState* state) {
  if (!doc) return false;
  IAnimationPlayerLink* player = FindAnimationPlayer(doc);
  // When a player exists its view is the one that counts: if that view is null the read fails,
  // without falling back to the document's model view.
  CModelView* view = player ? player->HostView() : doc->GetModelView();
  IHostModelView* host = view ? view->GetHostView() : nullptr;
  if (!host) return false;
  double matrix[16];
  if (host->GetOrientation3(matrix) != S_OK) return false;
  // Packs the 4 x 4 matrix into 12 values by dropping the fourth column. For r = 1, c = 2
  // matrix[6] goes to orientation[5]; matrix[12] to matrix[14] go to orientation[9] to
  // orientation[11].
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) state->orientation[r * 3 + c] = matrix[r * 4 + c];
    state->orientation[9 + r] = matrix[12 + r];
  }
  // A scale that cannot be read is no failure: state->scale keeps what the caller had there, and
  // the function still returns true.
  double scale = 1.0;
  if (host->GetScale2(&scale) == S_OK) state->scale = scale;
  return true;
}

bool ReadComponentTransform(IHostComponent* component, double data[12]) {
  if (!component) return false;
  double transform[16];
  if (component->GetTransform(transform) != S_OK) return false;
  // The host fills 16 values; the first 12 are the 9 of the rotation and the 3 of the translation,
  // which is all that `data` has room for.
  std::copy(transform, transform + 12, data);
  return true;
}

HRESULT ReadSectionPlotRange(CDoc* doc, int32_t kind, const std::wstring& name, double* lower, double* upper) {
  IQVRefItemEx* plane = SectionPlane(doc, kind, name);
  // S_FALSE passes the SUCCEEDED macro, so a caller that needs to know whether the bounds were
  // written must compare with S_OK.
  if (!plane) return S_FALSE;
  const HRESULT hr = plane->GetOffsetRange(lower, upper);
  plane->Release();
  return hr;
}

bool ReadSectionPlotPosition(CDoc* doc, int32_t kind, const std::wstring& name, double* position) {
  IQVRefItemEx* plane = SectionPlane(doc, kind, name);
  if (!plane) return false;
  // The result is kept in a variable so that the plane can be released before returning on success
  // and failure alike.
  const bool read = plane->GetOffset(position) == S_OK;
  plane->Release();
  return read;
}

std::wstring IsosurfaceParameterOf(CQVPostViewSettings* feature) {
  return feature ? feature->isosurfaceParam : std::wstring();
}

TIsosurfaceData IsosurfaceRecordOf(CQVPostViewSettings* feature, const std::wstring& param) {
  // The record is returned by value, so later changes to the feature's map do not reach the
  // caller's copy, and a missing entry needs no null test there.
  const TIsosurfaceData* record = feature ? feature->isosurfaceValues.Lookup(param) : nullptr;
  return record ? *record : TIsosurfaceData{};
}

void IsosurfaceRangeOf(CQVPostViewSettings* feature, const std::wstring& param, double* minimum, double* maximum) {
  // Without a feature both bounds stay as they were, so callers that may pass null set them
  // beforehand.
  if (!feature) return;
  BSTR name = qv::bstr_from_wstring(param);
  feature->GetParameterRange(name, minimum, maximum);
  SysFreeString(name);
}

// The document offers no parameter service in this build: the third
// value is 0.
HRESULT ParameterThirdValue(CDoc*, const std::wstring&, double* third) {
  *third = 0.0;
  return S_OK;
}

namespace {

// A number of a client's item; false for a kind that is no number.
bool ItemNumber(const VARIANT& item, double* value) {
  // The variant's type has to be one of these four exactly. Nothing is converted, so a text such
  // as "5" or a by-reference number is refused and *value stays unwritten.
  switch (item.vt) {
    case VT_R8: *value = item.dblVal; return true;
    case VT_R4: *value = item.fltVal; return true;
    case VT_I4: *value = item.lVal; return true;
    case VT_I2: *value = item.iVal; return true;
    default: return false;
  }
}

// Items 1 to `taken` of a general collection of VARIANT items.
HRESULT ReadItemCollection(IPostItemCollection* items, TIsosurfaceData* record) {
  int32_t count = 0;
  HRESULT hr = items->GetCount(&count);
  // Clamps the count to 0..16: a count of 20 takes 16 items, a count of -3 takes none. The levels
  // array of the record is never indexed past this limit.
  const int32_t taken = std::min<int32_t>(std::max<int32_t>(count, 0), kMaxValues);
  // The collection counts from 1 and the record from 0, so item 1 lands in levels[0]. A failed
  // GetCount leaves a failing hr, which keeps the loop from starting.
  for (int32_t i = 1; SUCCEEDED(hr) && i <= taken; ++i) {
    VARIANT index, item;
    VariantInit(&index);
    VariantInit(&item);
    index.vt = VT_I4;
    index.lVal = i;
    hr = items->GetItem(index, &item);
    // One item that is no number fails the whole read and ends the loop.
    if (SUCCEEDED(hr) && !ItemNumber(item, &record->levels[i - 1])) hr = E_INVALIDARG;
    // Clears the item on the failing path too, as it may own a string or an object by then.
    VariantClear(&item);
  }
  // The count is set last. After a failure some levels may be filled, but levelCount still has the
  // value from the caller's reset.
  if (SUCCEEDED(hr)) record->levelCount = taken;
  return hr;
}

}  // namespace

HRESULT ReadClientValues(IUnknown* values, TIsosurfaceData* record) {
  *record = TIsosurfaceData{};
  IQVVariantNumArray* numbers = nullptr;
  // The typed number array is preferred because it hands out doubles directly; the general
  // collection of variants is the second choice, and an object with neither interface is an
  // invalid argument. `values` itself must not be null, which PutValues checks.
  if (FAILED(values->QueryInterface(IID_IQVVariantNumArray, reinterpret_cast<void**>(&numbers))) || !numbers) {
    IPostItemCollection* items = nullptr;
    if (FAILED(values->QueryInterface(IID_IPostItemCollection, reinterpret_cast<void**>(&items))) || !items)
      return E_INVALIDARG;
    const HRESULT hr = ReadItemCollection(items, record);
    items->Release();
    return hr;
  }
  LONG count = 0;
  HRESULT hr = numbers->get_Count(&count);
  // The same 0..16 clamp and 1-based items as in ReadItemCollection.
  const LONG taken = std::min<LONG>(std::max<LONG>(count, 0), kMaxValues);
  for (LONG i = 1; SUCCEEDED(hr) && i <= taken; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    hr = numbers->get_Item(index, &record->levels[i - 1]);
  }
  numbers->Release();
  // The array has been released above, and levelCount is still that of the empty record, so a
  // failed read shows no values.
  if (FAILED(hr)) return hr;
  record->levelCount = taken;
  return S_OK;
}
