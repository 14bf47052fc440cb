#include "post/plots/CQVPostPointParamsPlot.h"

#include "post/core/PostJournal.h"
#include "post/plots/plot_records.h"

// Point parameters are taken at the points the user placed: the source
// mode starts at 1 (point items).
CQVPostPointParamsPlot::CQVPostPointParamsPlot() {
  kind = kKind;
  sourceMode = 1;
}

CNamedDataObject* CQVPostPointParamsPlot::CreateCalculator() { return CPointParamsDataView::CreateObject(); }

int32_t CQVPostPointParamsPlot::RefTypeOfPlaneKind(int32_t kind) {
  switch (kind) {
    case 1: return qvRefFace;
    case 5: return qvRefPlanarFace;
    case 6: return qvRefEntity27;
    default: return qvRefPlane;
  }
}

// The row's values are the point-parameter table's, which this build does
// not compute: the journal says so and nothing is handed out.
HRESULT CQVPostPointParamsPlot::GetPointRow(LONG, IDispatch** titles, IDispatch** values, LONG* columns) {
  if (titles == nullptr || values == nullptr || columns == nullptr) return E_POINTER;
  *titles = nullptr;
  *values = nullptr;
  *columns = 0;
  PostJournal("CQVPostPointParamsPlot::GetPointRow: the point-parameter table is not available in this build\n");
  return S_FALSE;
}

// The answer is an object collection of the animation layer, which this
// build does not hold: the journal says so and nothing is handed out.
HRESULT CQVPostPointParamsPlot::GetAvailableParameters(IDispatch* source, IDispatch** out) {
  if (source == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  PostJournal("CQVPostPointParamsPlot::GetAvailableParameters: the object collection is not available in this build\n");
  return E_NOTIMPL;
}

void CQVPostPointParamsPlot::Serialize(CArchive& ar) {
  int32_t version = CQVPostPlot::kStreamVersion;
  if (ar.IsStoring()) {
    ar << version;
    SerializeDataPart(ar);
    CQVPostPointPlot::Serialize(ar);
    return;
  }
  ar >> version;
  if (version < kDataViewVersion) {
    SerializePointItems(ar);
    ar.Skip(4);
    CQVPostPlot::Serialize(ar);
    references.Serialize(ar);
    InvalidatePoints();
    return;
  }
  ar.Skip(4);
  if (version < kOwnBaseVersion) {
    CQVPostPlot::Serialize(ar);
    references.Serialize(ar);
    ar.Skip(4);
  }
  CQVPostPointPlot::Serialize(ar);
}

CQVPostPointParamsPlot& CQVPostPointParamsPlot::operator=(const CQVPostPointParamsPlot& source) {
  if (this == &source) return *this;
  CQVPostPointPlot::operator=(source);
  return *this;
}

void CQVPostPointParamsPlot::AssignFromRecord(const TPointValueData& record) {
  AssignPlotBaseFromRecord(*this, record, record.title);
  RemoveAllReferences();
  record.planes.ForEach([this](const std::wstring&, const TCutPlaneData& plane) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->AssignFromRecord(plane);
    item->refType = RefTypeOfPlaneKind(plane.refKind);
    references.Add(item);
  });
  OnReferencesChanged();
  ClearPointItems();
  record.pointMap.ForEach([this](const std::wstring& key, const TPointData& point) {
    CPointItem* item = CPointItem::CreateObject();
    item->AssignFromRecord(point);
    item->pointName = key;
    pointItems.push_back(item);
  });
  InvalidatePoints();
}
