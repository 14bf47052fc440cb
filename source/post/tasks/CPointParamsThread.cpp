/*
 * Fills a point-parameters feature, either by adding points to it or by evaluating parameters at
 * the points it has. Run picks the job from the mode; points from references and from clipboard
 * text both pass through AddLocatedPoint, which keeps a point only if Locate finds it in the
 * loaded results. Evaluation goes through the feature's result sets, loads each one's results when
 * they are not the loaded ones, gathers the parameter keys from them and writes one row per point
 * into the set. The region stored when a point is added later shapes its evaluation request, so
 * both halves depend on the same region codes.
 */
#include "post/tasks/CPointParamsThread.h"

#include <memory>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CTaskFlags.h"
#include "viewer/point_value_records.h"

namespace {

using Collection = qv::ComPtr<IParamCollection>;
using Parameter = qv::ComPtr<IVisualizationParameter>;

// Flag 23 of a parameter keeps it out of point evaluations.
constexpr LONG kNoPointValueFlag = 23;

// Gives an empty pointer when the collection is null, the lookup fails or the item lacks the
// parameter interface, so callers must test the result. The VARIANT holds a plain integer and
// needs no clearing.
Parameter ItemOf(const Collection& c, LONG position) {
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = position;
  qv::ComPtr<IUnknown> item;
  if (!c || c->Item(at, item.out()) != S_OK || !item) return Parameter();
  return item.as<IVisualizationParameter>();
}

// A flag that cannot be read counts as not set. The parameter itself must not be null.
bool FlagOf(const Parameter& p, LONG index) {
  VARIANT_BOOL on = 0;
  return p->GetFlag(index, &on) == S_OK && on != 0;
}

}  // namespace

CPointParamsThread::CPointParamsThread(CDoc* doc, CQVPostPointParamsPlot* feature, int32_t mode)
    : CDocWorkerThread(doc), m_feature(feature), m_mode(mode) {}

int CPointParamsThread::Run() {
  if (m_pDoc == nullptr || m_feature == nullptr) return 1;
  int done = 0;
  {
    // The flags object lives only for this block, so it is destroyed before the result is turned
    // into an exit code. The jobs answer nonzero for success, while Run answers 0 for it.
    CTaskFlags flags(m_pDoc);
    switch (m_mode) {
      case kEvaluate: done = Evaluate(); break;
      case kFromReferences: done = AddPointsFromReferences(); break;
      case kFromClipboard: done = AddPointsFromClipboard(); break;
      default: return 0;
    }
  }
  return done != 0 ? 0 : 1;
}

// ------------------------------------------------------------ the points

int32_t CPointParamsThread::LocationType(int32_t bits) {
  // The order of the tests is the priority when several bits are set: solid and fluid together
  // give solid. Bits with none of the three fall back to fluid.
  if ((bits & kSolidBit) != 0) return qvRegionSolid;
  if ((bits & kFluidBit) != 0) return qvRegionFluid;
  if ((bits & kBoundaryBit) != 0) return qvRegionPorous;
  return qvRegionFluid;
}

int32_t CPointParamsThread::RequestFlag(int32_t type, int32_t bits) {
  // Fluid becomes 1, solid 2 and any other region 4. The marked bit is carried over from the
  // location bits unchanged; the other location bits are dropped.
  const int32_t flag = type == qvRegionFluid ? 1 : type == qvRegionSolid ? 2 : 4;
  return flag | (bits & kMarkedBit);
}

int32_t CPointParamsThread::Locate(const double xyz[3]) const {
  CFieldLink* link = m_pDoc->AreResultsLoaded() ? m_pDoc->GetFieldLink() : nullptr;
  // 0 stands both for a point outside the model and for a lookup that could not be made, so
  // without loaded results no point is accepted.
  if (link == nullptr || link->get_brick_is_inflow4 == nullptr) return 0;
  return link->get_brick_is_inflow4(xyz, m_pDoc->m_boxDiagonal, m_feature->useSWGeometry != 0 ? 0 : 1);
}

bool CPointParamsThread::AddLocatedPoint(const double xyz[3]) {
  const int32_t bits = Locate(xyz);
  if (bits == 0) return false;
  CPointItem* item = CPointItem::CreateObject();
  CComponent::CreateUuid(item->pointName);
  for (int a = 0; a < 3; ++a) item->position[a] = xyz[a];
  item->regionCode = LocationType(bits);
  m_feature->pointItems.push_back(item);
  // The feature caches its points, so the cache has to be dropped after each new item.
  m_feature->InvalidatePoints();
  return true;
}

int CPointParamsThread::AddPointsFromReferences() {
  if (m_pDoc->IsCancelled() != 0) return 0;
  if (m_feature->references.IsEmpty()) return 0;
  // The references' points, whatever the feature's own point source.
  const int32_t source = std::exchange(m_feature->sourceMode, 0);
  m_feature->InvalidatePoints();
  int count = 0;
  float* points = nullptr;
  const int got = m_feature->GetPoints(&count, &points);
  // Copied before the point items change the feature's cache.
  const std::vector<float> given(points, points + (got != 0 && points != nullptr ? 3 * count : 0));
  m_feature->sourceMode = source;
  m_feature->InvalidatePoints();
  if (got == 0) return 0;
  for (size_t i = 0; i + 2 < given.size(); i += 3) {
    const double xyz[3] = {given[i], given[i + 1], given[i + 2]};
    AddLocatedPoint(xyz);
  }
  return 1;
}

// Splits at tabs and line feeds only, so "1\t2\n3" gives "1", "2" and "3". Adjacent separators and
// a trailing one give empty tokens, and a carriage return stays at the end of its token.
std::vector<std::wstring> CPointParamsThread::ClipboardTokens(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == L'\n' || text[i] == L'\t') {
      tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  tokens.push_back(text.substr(start));
  return tokens;
}

int CPointParamsThread::AddPointsFromClipboard() {
  BSTR text = nullptr;
  m_pDoc->GetClipboardText(&text);
  const std::wstring clipboard = qv::bstr_to_wstring(text);
  SysFreeString(text);
  double xyz[3] = {0.0, 0.0, 0.0};
  int parsed = 0;
  for (const std::wstring& token : ClipboardTokens(clipboard)) {
    double value = 0.0;
    // Text that does not parse as a length is skipped without touching the coordinates gathered so
    // far. A row with a label that fails to parse, then 1, 2 and 3, therefore still gives the
    // point (1, 2, 3).
    if (!m_pDoc->ParseValueText(token, kUnitCategoryLength, &value)) continue;
    xyz[parsed++] = value;
    // Each third value completes a point, wherever the line breaks are; one or two values left
    // over at the end add nothing.
    if (parsed < 3) continue;
    parsed = 0;
    AddLocatedPoint(xyz);
  }
  return 1;
}

// ------------------------------------------------------------ evaluation

bool CPointParamsThread::EvaluatedParameters(CDoc* doc, std::vector<std::wstring>* keys,
                                             std::vector<std::wstring>* names) {
  IVisualizationParameters* set = doc != nullptr ? doc->GetResultsParameters() : nullptr;
  Collection collection;
  if (set == nullptr || FAILED(set->GetParameters(collection.out())) || !collection) return false;
  LONG count = 0;
  if (FAILED(collection->Count(&count))) return false;
  // Positions in the collection start at 1. Both lists are appended to in the same pass, so a name
  // has the index of its key if they start out equally long.
  for (LONG i = 1; i <= count; ++i) {
    const Parameter p = ItemOf(collection, i);
    VARIANT_BOOL hidden = 0;
    if (!p || FAILED(p->GetHidden(&hidden)) || hidden != 0 || FlagOf(p, kNoPointValueFlag)) continue;
    qv::Bstr key, name;
    p->GetGUID(key.out());
    p->GetName(name.out());
    keys->push_back(key.str());
    if (names != nullptr) names->push_back(name.str());
  }
  return true;
}

// A set whose file does not load is not evaluated against the results
// that stay loaded: its rows stay as they were and the step fails.
int CPointParamsThread::Evaluate() {
  m_pDoc->SetProgressPos(0);
  int result = 1;
  int32_t finished = 0;
  for (CNamedDataObject* set : m_feature->Calculators()) {
    if (m_pDoc->IsCancelled() != 0) break;
    // Loading is skipped when the set's file is already the loaded one. A failed load marks the
    // whole step as failed but lets the remaining sets be evaluated.
    if (set->name != m_pDoc->GetLoadedPath() &&
        m_pDoc->LoadFlowFieldResults(set->name, set->iteration, set->time, 1) == 0) {
      m_pDoc->EndProgress();
      result = 0;
      continue;
    }
    if (m_pDoc->IsCancelled() != 0) break;
    // The parameters of the results now loaded: each names a parameter the
    // library holds, so that it answers one value per point and key.
    std::vector<std::wstring> keys;
    EvaluatedParameters(m_pDoc, &keys, nullptr);
    if (!EvaluateSet(set, keys)) result = 0;
    m_pDoc->SetProgressPos(++finished);
  }
  // A cancelled run leaves before the feature is added to the document.
  if (m_pDoc->IsCancelled() != 0) return 0;
  m_pDoc->AddFeature(CQVPostPointParamsPlot::kKind, m_feature);
  // The document stores a copy, which copies no results sets: it holds the
  // evaluated ones.
  if (auto* stored = dynamic_cast<CQVPostPointParamsPlot*>(
          m_pDoc->FindFeature(CQVPostPointParamsPlot::kKind, m_feature->identifier.c_str())))
    stored->ShareCalculators(*m_feature);
  if (m_pDoc->m_quiet == 0) TagReferences();
  theApp.SetSaveFlag();
  if (CModelView* view = m_pDoc->GetModelView()) view->UpdateResultsState();
  return m_pDoc->IsCancelled() != 0 ? 0 : result;
}

// The request's face lists stay empty: the results library answers the
// faces around a point by index only, and without their nearest points
// the lists would mislead its choice of cell. The values are then those
// the `tevlor probe` verb gives for the same points.
bool CPointParamsThread::EvaluateSet(CNamedDataObject* set, const std::vector<std::wstring>& keys) {
  auto* rows = dynamic_cast<CPointParamsDataView*>(set);
  CFieldLink* link = m_pDoc->GetFieldLink();
  if (rows == nullptr || link == nullptr || link->get_Point_Value == nullptr || link->FREE_Point_Value == nullptr)
    return false;
  const size_t n = m_feature->pointItems.size();
  std::vector<double> points(3 * n);
  std::vector<int32_t> flags(n);
  for (size_t i = 0; i < n; ++i) {
    const CPointItem* item = m_feature->pointItems[i];
    for (int a = 0; a < 3; ++a) points[3 * i + static_cast<size_t>(a)] = item->position[a];
    // The region comes from the stored item, but the marked bit is looked up afresh, because the
    // loaded results can differ from set to set.
    flags[i] = RequestFlag(item->regionCode, Locate(item->position));
  }
  std::vector<std::u16string> ids;
  for (const std::wstring& key : keys) ids.push_back(qv::to_utf16(key));
  std::vector<const char16_t*> items;
  // The pointers are taken in a second loop, after ids has stopped growing; a reallocation could
  // move the strings and leave earlier pointers dangling.
  for (const std::u16string& id : ids) items.push_back(id.c_str());
  POINT_VALUE request{};
  request.points = points.data();
  request.point_flags = flags.data();
  request.n_points = static_cast<int32_t>(n);
  request.param_ids.items = items.data();
  request.param_ids.count = static_cast<int32_t>(items.size());
  m_pDoc->BeginPlotEvaluation(m_feature);
  // With no points the library is not called and the set counts as failed.
  const bool done = n > 0 && link->get_Point_Value(&request) != 0 && request.result_val != nullptr;
  if (done) {
    // Old rows are removed only once new values exist, so a failed request leaves the set as it
    // was.
    rows->RemoveAll();
    const size_t m = items.size();
    for (size_t i = 0; i < n; ++i) {
      auto row = std::make_unique<CPointParamsDataView::SRow>();
      // Values lie point by point, one per key in key order: with 4 keys, point 2 takes indices 8
      // to 11.
      row->values.assign(request.result_val + i * m, request.result_val + (i + 1) * m);
      rows->Add(std::move(row));
    }
  }
  m_pDoc->EndPlotEvaluation(m_feature);
  // The library frees what it allocated for the request, so this comes after the values are copied
  // into the rows. It runs on failure too, which is why the request starts out zeroed.
  link->FREE_Point_Value(&request);
  return done;
}

void CPointParamsThread::TagReferences() { m_pDoc->SetReferenceAttributes(m_feature); }
