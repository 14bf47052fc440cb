/*
 * Holds the settings of an XY plot and an ordered list of parameter names, and moves them between
 * callers, the archive, another plot and a plain record. The put methods store what they get
 * without range checks, and the name list is edited by exact, case-sensitive comparison. Loading
 * accepts two stream layouts, chosen by the version read first. Filling from a record also
 * rebuilds the references, one for each sketch.
 */
#include "post/plots/CQVPostXYPlot.h"

#include <algorithm>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "platform/framework/collections.h"
#include "post/plots/plot_records.h"

namespace {

HRESULT GetLong(int32_t field, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = field;
  return S_OK;
}

HRESULT GetDouble(double field, double* out) {
  if (out == nullptr) return E_POINTER;
  *out = field;
  return S_OK;
}

}  // namespace

HRESULT CQVPostXYPlot::GetXYMode(LONG* out) { return GetLong(xyMode, out); }
HRESULT CQVPostXYPlot::PutXYMode(LONG value) {
  xyMode = value;
  return S_OK;
}
HRESULT CQVPostXYPlot::GetXYFractionA(double* out) { return GetDouble(xyFractionA, out); }
HRESULT CQVPostXYPlot::PutXYFractionA(double value) {
  xyFractionA = value;
  return S_OK;
}
HRESULT CQVPostXYPlot::GetXYFractionB(double* out) { return GetDouble(xyFractionB, out); }
HRESULT CQVPostXYPlot::PutXYFractionB(double value) {
  xyFractionB = value;
  return S_OK;
}

HRESULT CQVPostXYPlot::HasParameter(BSTR name, VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  const std::wstring text = qv::bstr_to_wstring(name);
  *out = std::find(parameterNames.begin(), parameterNames.end(), text) != parameterNames.end() ? 1 : 0;
  return S_OK;
}

HRESULT CQVPostXYPlot::AddParameter(BSTR name) {
  if (name == nullptr) return S_FALSE;
  const std::wstring text = qv::bstr_to_wstring(name);
  if (std::find(parameterNames.begin(), parameterNames.end(), text) == parameterNames.end())
    parameterNames.push_back(text);
  return S_OK;
}

HRESULT CQVPostXYPlot::RemoveParameter(BSTR name) {
  if (name == nullptr) return S_FALSE;
  const auto at = std::find(parameterNames.begin(), parameterNames.end(), qv::bstr_to_wstring(name));
  if (at != parameterNames.end()) parameterNames.erase(at);
  // Swapping with a temporary frees the storage of an emptied list, which erase and clear would
  // keep as spare capacity.
  if (parameterNames.empty()) std::vector<std::wstring>().swap(parameterNames);
  return S_OK;
}

HRESULT CQVPostXYPlot::RemoveAllParameters() {
  std::vector<std::wstring>().swap(parameterNames);
  return S_OK;
}

HRESULT CQVPostXYPlot::GetParameterCount(LONG* out) { return GetLong(static_cast<int32_t>(parameterNames.size()), out); }

// The flag is one byte; it is served as a 16-bit value and keeps the low
// byte of what is put.
HRESULT CQVPostXYPlot::GetXYFlag(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(xyFlag);
  return S_OK;
}
HRESULT CQVPostXYPlot::PutXYFlag(VARIANT_BOOL value) {
  // VARIANT_TRUE is -1, whose low byte is 255, so GetXYFlag then returns 255; compare the flag
  // with zero, not with VARIANT_TRUE.
  xyFlag = static_cast<uint8_t>(value);
  return S_OK;
}
HRESULT CQVPostXYPlot::GetXYCount(LONG* out) { return GetLong(xyCount, out); }
HRESULT CQVPostXYPlot::PutXYCount(LONG value) {
  xyCount = value;
  return S_OK;
}

HRESULT CQVPostXYPlot::RemoveUnavailableParameters(IUnknown* parameters) {
  if (parameters == nullptr) return E_POINTER;
  qv::ComPtr<IVisualizationParameters> set;
  if (FAILED(parameters->QueryInterface(IID_IVisualizationParameters, reinterpret_cast<void**>(set.out()))) || !set)
    return E_FAIL;
  std::erase_if(parameterNames, [&](const std::wstring& name) {
    const qv::Bstr text(name);
    // Starts at 1 and the call's result is not checked, so a name stays only when the set writes
    // 0; a lookup that fails without writing drops the name.
    VARIANT_BOOL unavailable = 1;
    set->GetHiddenByGUID(text.get(), &unavailable);
    return unavailable != 0;
  });
  return S_OK;
}

void CQVPostXYPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  const bool all = ar.IsStoring();
  ar.Exchange(xyMode);
  // A version 140 stream has interpolateResults here and no flag or count, so xyFlag and xyCount
  // keep their present values. From 141 on, interpolateResults is left alone and the two are read
  // after the fractions.
  if (!all && version < kFlagVersion) ar >> interpolateResults;
  // B comes before A in the stream; swapping the two lines would exchange the fractions of saved
  // plots.
  ar.Exchange(xyFractionB);
  ar.Exchange(xyFractionA);
  if (all || version >= kFlagVersion) {
    ar.Exchange(xyFlag);
    ar.Exchange(xyCount);
  }
  if (ar.IsLoading()) parameterNames.clear();
  SerializeList(ar, parameterNames);
  int32_t second = kStreamVersion;
  // Read only to step over the second version word; the choice of layout above rests on the first.
  ar.Exchange(second);
  CQVPostPlot::Serialize(ar);
  references.Serialize(ar);
}

CQVPostXYPlot& CQVPostXYPlot::operator=(const CQVPostXYPlot& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  xyMode = source.xyMode;
  xyFractionA = source.xyFractionA;
  xyFractionB = source.xyFractionB;
  xyFlag = source.xyFlag;
  xyCount = source.xyCount;
  parameterNames = source.parameterNames;
  return *this;
}

void CQVPostXYPlot::AssignFromRecord(const TXYPlotData& record) {
  AssignPlotBaseFromRecord(*this, record, record.title);
  AssignPlotScalesFromRecord(*this, record);
  interpolateResults = record.interpolateResults;
  xyMode = 7;
  // The record holds percents: 25 becomes 0.25.
  xyFractionA = record.percentA * 0.01;
  xyFractionB = record.percentB * 0.01;
  RemoveAllReferences();
  record.sketches.ForEach([this](const std::wstring& key, const TSketchData& sketch) {
    CRefItem* item = CRefItem::CreateObject();
    item->AssignFromRecord(sketch);
    item->entityKey = key;
    references.Add(item);
  });
  // Called once, after the loop, so it sees the full set of references.
  OnReferencesChanged();
  parameterNames = record.parameterNames;
}
