// Reading and renaming one post feature and listing them all (IPostDoc
// slots 138 to 140), as the host's feature tree knows them: kind,
// identifier and display name. The listing goes kind by kind in the tree's
// order and, within a kind, by order number; features never added to a
// document (order 0) are not listed.
#include <new>
#include <string>

#include "hostapi/IPostFeatureSink.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/plots/CQVPostPlot.h"

namespace {

// The kinds in listing order; 13 (the active particle study's injections)
// comes after the particle studies.
constexpr int kListedKinds[] = {
    qvPostFeatureCutPlot,   qvPostFeatureProfile3D,  qvPostFeatureSurfPlot,     qvPostFeatureFlowTraj,
    qvPostFeatureParticleStudy, qvPostFeatureParticleStudyItem, qvPostFeatureXYPlot, qvPostFeatureSurfParams,
    qvPostFeatureVolumeParams,  qvPostFeaturePointParams, qvPostFeatureGoals,     qvPostFeatureTransient};

void ReportFeature(CQVPostPlot* feature, void* context) {
  if (feature->order <= 0) return;
  auto* sink = static_cast<IPostFeatureSink*>(context);
  sink->OnFeature(feature->kind, qv::bstr_from_wstring(feature->identifier), qv::bstr_from_wstring(feature->name),
                  0);
}

}  // namespace

HRESULT CDoc::GetFeatureProperties(LONG kind, BSTR key, VARIANT* created, VARIANT* modified, BSTR* name,
                                   BSTR* author) {  // slot 138
  try {
    const std::wstring id = feature_commands::TakeId(key);
    if (created == nullptr || modified == nullptr || name == nullptr || author == nullptr) return E_POINTER;
    CQVPostPlot* feature = FindFeature(kind, id.c_str());
    if (feature == nullptr) return S_OK;
    qv::Bstr nameText(feature->name), authorText(feature->author);
    if (nameText.get() == nullptr || authorText.get() == nullptr) return E_OUTOFMEMORY;
    // Only the type and the date value are written.
    created->vt = VT_DATE;
    created->date = feature->created.value;
    modified->vt = VT_DATE;
    modified->date = feature->modified.value;
    *name = nameText.release();
    *author = authorText.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDoc::PutFeatureName(LONG kind, BSTR key, BSTR name) {  // slot 139
  qv::Bstr ownedKey, ownedName;
  ownedKey.reset(key);
  ownedName.reset(name);
  try {
    const std::wstring id = ownedKey.str();
    const std::wstring newName = ownedName.str();
    // The name alone: not the dates, not the tree item, not the
    // document's modified flag.
    if (CQVPostPlot* feature = FindFeature(kind, id.c_str())) feature->name = newName;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDoc::EnumFeatures(IPostFeatureSink* sink) {  // slot 140
  if (sink == nullptr) return S_FALSE;
  HRESULT hr = S_OK;
  try {
    for (int kind : kListedKinds) {
      if (kind == qvPostFeatureParticleStudyItem) {
        for (CQVPostPlot* injection : ActiveInjectionsByOrder()) ReportFeature(injection, sink);
      } else if (const CMapStringToFeature* features = CommandFeatures(kind)) {
        features->ForEachByOrder(ReportFeature, sink);
      }
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // The caller handed its reference over.
  sink->Release();
  return hr;
}
