/*
 * Keeps the settings of a trajectory plot and carries them between property calls, a versioned
 * archive stream, assignment from another plot and records in an older form. Older layouts are
 * translated on the way in, so the fields end up in the current numbering. A reference is edited
 * in a separate copy: BeginEditReference makes it, CommitEditReference puts it in place of the
 * whole reference list, and the destructor releases a copy that was not committed. Parameter names
 * are accepted unchecked and compared with the loaded results when SyncParameterList runs.
 */
#include "post/plots/CQVPostFlowTrajPlot.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/plot_records.h"
#include "post/render/ModelView.h"

namespace {


HRESULT GetLong(int32_t field, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = field;
  return S_OK;
}

// The reference type of an old plane entry by its kind 0, 1, 2, 4, 5, 6.
int32_t RefTypeOfPlaneKind(int32_t kind) {
  // Kind 3 has no case of its own and, like any unknown kind, ends as qvRefPlane, the same as kind
  // 0.
  switch (kind) {
    case 0: return qvRefPlane;
    case 1: return qvRefPlanarFace;
    case 2: return qvRefEntity9;
    case 4: return qvRefEntity26;
    case 5: return qvRefFace;
    case 6: return qvRefEntity27;
    default: return qvRefPlane;
  }
}

// Whether the loaded results know a parameter of that identifier: the
// plot lists its parameters by identifier, as the view does (the results'
// collection has no index by name).
bool ResultsKnowParameter(CDoc* doc, const std::wstring& id) {
  // Without a document or results no name counts as known, so SyncParameterList then empties the
  // plot's list.
  IVisualizationParameters* set = doc != nullptr ? doc->GetResultsParameters() : nullptr;
  if (set == nullptr) return false;
  BSTR text = qv::bstr_from_wstring(id);
  qv::ComPtr<IVisualizationParameter> parameter;
  const HRESULT hr = set->GetParameterByGUID(text, parameter.out());
  SysFreeString(text);
  // Only S_OK together with an object counts as found; S_FALSE would pass a SUCCEEDED test but is
  // treated as unknown here.
  return hr == S_OK && parameter;
}

void SerializeTexts(CArchive& ar, std::vector<std::wstring>& texts) {
  if (ar.IsLoading()) texts.clear();
  SerializeList(ar, texts);
}

void SerializeValues(CArchive& ar, std::vector<int32_t>& values) {
  if (ar.IsLoading()) values.clear();
  SerializeList(ar, values);
}

}  // namespace

CQVPostFlowTrajPlot::CQVPostFlowTrajPlot() { kind = kKind; }

CQVPostFlowTrajPlot::~CQVPostFlowTrajPlot() {
  // An edit begun but not committed still holds its object; CommitEditReference nulls the pointer,
  // so a committed one is not released here.
  if (pendingReference != nullptr) std::exchange(pendingReference, nullptr)->Release();
}

int32_t CQVPostFlowTrajPlot::AbscissaFromOld(int32_t stored, int32_t current) {
  static constexpr int32_t kNew[5] = {7, 4, 5, 6, 8};
  // Stored 0 gives 7 and stored 4 gives 8, while -1 or 5 lies outside the table and leaves the
  // caller's value.
  return stored >= 0 && stored < 5 ? kNew[stored] : current;
}

CModelView* CQVPostFlowTrajPlot::LiveModelView() const {
  if (modelView == nullptr || document == nullptr) return nullptr;
  // The views are compared by address and modelView is not dereferenced, because it may point to a
  // view the document has already closed.
  for (CModelView* view : document->GetViews())
    if (view == modelView) return view;
  return nullptr;
}

void CQVPostFlowTrajPlot::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  modelView = doc != nullptr ? doc->GetModelView() : nullptr;
}

HRESULT CQVPostFlowTrajPlot::GetTrajFlag(LONG* out) { return GetLong(trajFlag, out); }
HRESULT CQVPostFlowTrajPlot::PutTrajFlag(LONG value) {
  trajFlag = value;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::GetTrajText(BSTR* out) {
  // The text is returned as a new BSTR, which by COM convention the caller frees.
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(trajText);
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::PutTrajText(BSTR value) {
  trajText = qv::bstr_to_wstring(value);
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::GetTrajMode(LONG* out) { return GetLong(trajMode, out); }
HRESULT CQVPostFlowTrajPlot::PutTrajMode(LONG value) {
  trajMode = value;
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::AddParameter(BSTR name) {
  const std::wstring text = qv::bstr_to_wstring(name);
  // A name already listed is not added again, yet the call succeeds. New names go to the end, and
  // SyncParameterList computes its index from this order.
  if (std::find(parameterNames.begin(), parameterNames.end(), text) == parameterNames.end())
    parameterNames.push_back(text);
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::HasParameter(BSTR name, VARIANT_BOOL* out) {
  if (name == nullptr || out == nullptr) return E_INVALIDARG;
  const std::wstring text = qv::bstr_to_wstring(name);
  const bool found = std::find(parameterNames.begin(), parameterNames.end(), text) != parameterNames.end();
  *out = found ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::RemoveParameter(BSTR name) {
  const auto at = std::find(parameterNames.begin(), parameterNames.end(), qv::bstr_to_wstring(name));
  if (at != parameterNames.end()) parameterNames.erase(at);
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::PutAbscissa(LONG value) {
  trajAbscissa = value;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::GetScale(double* out) {
  if (out == nullptr) return E_POINTER;
  *out = scale;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::PutScale(double value) {
  scale = value;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::PutColour(LONG value) {
  colour = static_cast<uint32_t>(value);
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::PutDrawStyle(LONG value) {
  drawStyle = value;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::GetLineWidth(double* out) {
  if (out == nullptr) return E_POINTER;
  *out = lineWidth;
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::PutLineWidth(double value) {
  // Stored as float, so a width of 0.1 reads back through GetLineWidth as about 0.1000000015;
  // compare with a tolerance.
  lineWidth = static_cast<float>(value);
  return S_OK;
}
HRESULT CQVPostFlowTrajPlot::GetTrajCount(LONG* out) { return GetLong(trajCount, out); }
HRESULT CQVPostFlowTrajPlot::PutTrajCount(LONG value) {
  trajCount = value;
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::BeginEditReference() {
  // Beginning again discards the earlier copy. The member is nulled before Release, so it does not
  // point to a released object at any moment.
  if (pendingReference != nullptr) std::exchange(pendingReference, nullptr)->Release();
  // With nothing to edit this still returns S_OK; pendingReference stays null and a following
  // commit does nothing.
  if (references.IsEmpty() || references[0] == nullptr) return S_OK;
  CRefItemEx* copy = CRefItemEx::CreateObject();
  // An extended item is copied whole. For a plain CRefItem only the base part is assigned, and the
  // extended fields keep what CreateObject gave them.
  if (auto* plane = dynamic_cast<CRefItemEx*>(references[0])) *copy = *plane;
  else static_cast<CRefItem&>(*copy) = *references[0];
  pendingReference = copy;
  return S_OK;
}

HRESULT CQVPostFlowTrajPlot::CommitEditReference() {
  if (pendingReference == nullptr) return S_OK;
  // All references go, not just the first one that was copied, so the list holds exactly the
  // edited item afterwards. The exchange hands the object over to the list, and the notification
  // comes last so that it sees the new list.
  RemoveAllReferences();
  references.Add(std::exchange(pendingReference, nullptr));
  OnReferencesChanged();
  return S_OK;
}

// The document may have closed the view since SetDoc: then nothing opens.
HRESULT CQVPostFlowTrajPlot::ShowPalSheet() {
  if (LiveModelView() == nullptr) return S_FALSE;
  PostJournal("CQVPostFlowTrajPlot::ShowPalSheet: the display property sheet is not built\n");
  return S_OK;
}

void CQVPostFlowTrajPlot::SyncParameterList(STrajParameterRecord& record) {
  // Pruning comes first because the index below must refer to the list as it will be handed back.
  std::erase_if(parameterNames, [this](const std::wstring& name) { return !ResultsKnowParameter(document, name); });
  if (record.names.empty()) {
    record.names = parameterNames;
    return;
  }
  // The first name in the record is taken as the current one. It is copied because record.names is
  // overwritten below.
  const std::wstring current = record.names.front();
  const auto at = std::find(parameterNames.begin(), parameterNames.end(), current);
  // With names A, B, C and current B the index is 1. If the current name is D, the index is 3 and
  // D is appended to the record below, so the index still points at it; parameterNames itself does
  // not gain D.
  record.index = static_cast<int32_t>(at - parameterNames.begin());
  record.names = parameterNames;
  if (at == parameterNames.end()) record.names.push_back(current);
}

void CQVPostFlowTrajPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  // Storing takes the newest layout at every test below; the older branches run only while
  // loading. The order of the calls is the stream format, so a new field needs its own version
  // test.
  const bool all = ar.IsStoring();
  if (all || version >= kFlagVersion) ar.Exchange(trajFlag);
  if (!all && version < kOwnBaseBelow) {
    int32_t word = 0;
    ar >> word;
    // The old word has the opposite sense of the source mode: 0 becomes mode 1 and anything else
    // mode 0.
    PutSourceMode(word == 0 ? 1 : 0);
  }
  ar.Exchange(colour);
  ar.Exchange(trajOption);
  ar.Exchange(drawStyle);
  ar.Exchange(scale);
  ar.Exchange(trajCount);
  if (!all && version <= kSkippedWordsUpTo) ar.Skip(5 * 4);
  if (all || version >= kNewAbscissaVersion) {
    ar.Exchange(trajAbscissa);
  } else {
    // Older streams use the 0 to 4 numbering; a stored 2 becomes 5, and an out-of-range value
    // leaves trajAbscissa as it was.
    int32_t stored = 0;
    ar >> stored;
    trajAbscissa = AbscissaFromOld(stored, trajAbscissa);
  }
  SerializeTexts(ar, parameterNames);
  SerializeValues(ar, valueList);
  ar.Exchange(trajValue1);
  ar.Exchange(trajValue2);
  ar.Exchange(trajText);
  // The width travels as its 32 raw bits, so it returns exactly; on storing, the line after the
  // exchange just puts the same bits back.
  uint32_t width = std::bit_cast<uint32_t>(lineWidth);
  ar.Exchange(width);
  lineWidth = std::bit_cast<float>(width);
  if (!all && version < kOwnBaseBelow) {
    // In these older streams the plot base and the references stand here, ahead of the point-plot
    // part that is read for every version.
    ar.Skip(4);
    CQVPostPlot::Serialize(ar);
    references.Serialize(ar);
  }
  CQVPostPointPlot::Serialize(ar);
}

CQVPostFlowTrajPlot& CQVPostFlowTrajPlot::operator=(const CQVPostFlowTrajPlot& source) {
  if (this == &source) return *this;
  // pendingReference is left out below: an open edit belongs to one plot, and a shared pointer
  // would be released by both destructors.
  CQVPostPointPlot::operator=(source);
  trajFlag = source.trajFlag;
  drawStyle = source.drawStyle;
  trajValue1 = source.trajValue1;
  trajValue2 = source.trajValue2;
  trajMode = source.trajMode;
  trajOption = source.trajOption;
  colour = source.colour;
  scale = source.scale;
  lineWidth = source.lineWidth;
  trajCount = source.trajCount;
  trajAbscissa = source.trajAbscissa;
  parameterNames = source.parameterNames;
  valueList = source.valueList;
  trajText = source.trajText;
  modelView = source.modelView;
  return *this;
}

void CQVPostFlowTrajPlot::AssignFromRecord(const TStreamLinesData& record) {
  order = record.order;
  name = record.name;
  created = record.created;
  modified = record.modified;
  author = record.author;
  hidden = record.hidden;
  PutSourceMode(record.pointSourceFlag == 0 ? 1 : 0);
  PutPointCount(record.pointCount);
  for (int i = 0; i < 3; ++i) direction[i] = record.direction[i];
  trajValue1 = record.trajValue1;
  trajValue2 = record.trajValue2;
  trajOption = record.trajOption;
  colour = static_cast<uint32_t>(record.colour);
  drawStyle = record.drawStyle;
  scale = record.scale;
  lineWidth = record.lineWidth;
  RemoveAllReferences();
  record.planes.ForEach([this](const std::wstring&, const TCutPlaneData& plane) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->AssignFromRecord(plane);
    // Set after AssignFromRecord so that the translated type is the one that remains.
    item->refType = RefTypeOfPlaneKind(plane.refKind);
    references.Add(item);
  });
  // Called once after the last plane is added, so that it sees the complete list.
  OnReferencesChanged();
  ClearPointItems();
  for (const StoredPointItem& stored : record.points) {
    CPointItem* item = CPointItem::CreateObject();
    item->number = stored.number;
    item->pointName = stored.pointName;
    for (int i = 0; i < 3; ++i) item->position[i] = stored.position[i];
    item->regionCode = stored.regionCode;
    pointItems.push_back(item);
  }
  trajCount = record.trajCount;
  title = record.title;
  // The record uses the old numbering too, as streams before kNewAbscissaVersion do.
  trajAbscissa = AbscissaFromOld(record.trajKind, trajAbscissa);
  parameterNames = record.parameterNames;
  valueList = record.valueList;
  trajText = record.trajText;
  useSWGeometry = record.useSWGeometry;
  showBoundaryLayer = record.showBoundaryLayer;
}
