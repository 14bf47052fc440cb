// The module's exports for the host's task lines (see post_task_lines.h).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "common/results/fieldviewer_objects.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/post_task_lines.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/tasks/CPointParamsThread.h"

namespace {

// Lets the host fill a post feature, read back its values and export its table through three
// exported functions. PostTaskFill unwraps the feature from the host's object and gives it the
// loaded results plus points or the host's selection, while the other two find a stored feature by
// key or name. Values leave through the sink's callbacks, parameters first, then each results set
// followed by its rows. Return codes differ: 0 is success for PostTaskFill and PostFeatureTable,
// but PostFeatureValues returns 1 once it has reported a feature.
CDoc* DocOf(IPostDoc* doc) { return static_cast<CDoc*>(doc); }

// Returns 1 so that a caller can refuse and leave in one statement. A reason longer than the
// message array is cut to leave room for the terminator, which copy() does not write.
int32_t Refuse(const std::wstring& why, SPostTaskAnswer* answer) {
  const size_t n = std::min(why.size(), std::size(answer->message) - 1);
  why.copy(answer->message, n);
  answer->message[n] = L'\0';
  return 1;
}

// The pointer returned is borrowed: the reference taken by QueryInterface is given back before the
// return, so the caller's own reference must keep the object alive.
template <class Feature>
Feature* FeatureOf(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) ||
      primary == nullptr)
    return nullptr;
  // The cast goes down through CPostDispatch to reach the plot from its interface pointer. Neither
  // step is checked at run time, so an object answering this interface has to be a CQVPostPlot;
  // only the final dynamic_cast tests for the wanted class.
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<Feature*>(plot);
}

// The stored feature of the kind whose key or display name is `word`.
CQVPostPlot* FindByKeyOrName(CDoc* doc, int32_t kind, const std::wstring& word) {
  CMapStringToFeature* map = doc->MapOfKind(kind);
  if (map == nullptr) return nullptr;
  CQVPostPlot* found = nullptr;
  // A key match wins over a display name, so a feature whose name equals another's key is not
  // found by that word.
  if (map->Lookup(word, &found) && found != nullptr) return found;
  map->ForEach([&](const std::wstring&, CQVPostPlot* f) {
    // ForEach runs on after a match, and the null test on found keeps the first feature when
    // several share the name.
    if (found == nullptr && f != nullptr && f->name == word) found = f;
  });
  return found;
}

// The loaded results as the feature's one results set.
void SetLoadedResults(CDoc* doc, CParamsDataPart* feature, CNamedDataObject* set) {
  set->name = doc->GetLoadedPath();
  set->iteration = doc->GetLoadedIterationValue();
  set->time = doc->GetLoadedTimeValue();
  // Clearing first leaves the feature with this set alone, however many it held before.
  feature->RemoveAllCalculators();
  feature->AddCalculator(set);
}

// Points are added to those the feature already holds. By the time a refusal is returned here, the
// feature has already received its new results set.
int32_t FillPoints(CDoc* doc, CQVPostPointParamsPlot* feature, const SPostTaskRequest& request,
                   SPostTaskAnswer* answer) {
  SetLoadedResults(doc, feature, CPointParamsDataView::CreateObject());
  const size_t before = feature->pointItems.size();
  if (request.fromClipboard != 0) {
    doc->RunPointTable2(feature->PrimaryPartPointer());
  } else {
    // The thread object serves as a plain local helper here, and its points are located one by one
    // from this loop. The coordinates lie packed in threes, so point 2 starts at element 6.
    CPointParamsThread locate(doc, feature, CPointParamsThread::kFromReferences);
    for (int32_t i = 0; i < request.pointCount; ++i) locate.AddLocatedPoint(request.points + 3 * i);
  }
  // Counting by difference reports what really arrived: 4 items before and 6 after give 2, even if
  // 5 points were requested.
  answer->added = static_cast<int32_t>(feature->pointItems.size() - before);
  if (answer->added == 0) return Refuse(L"no point in the results domain", answer);
  return 0;
}

// The host's selection (the faces or bodies the line selected) as the
// feature's references, and the loaded results as its one entry.
int32_t FillParameters(CDoc* doc, CQVPostParamsPlot* feature, SPostTaskAnswer* answer) {
  SetLoadedResults(doc, feature, CParamsDataView::CreateObject());
  // Old references go before the selection is taken, so the count below speaks for this selection
  // alone.
  feature->RemoveAllReferences();
  doc->TakeSelectionAsBodies(feature->PrimaryPartPointer());
  answer->references = feature->references.GetSize();
  if (answer->references == 0) return Refuse(L"the selection gives the feature no reference", answer);
  return 0;
}

// The sink gets parameters, then sets with their rows, then point positions. The names live in
// local vectors, so a sink that keeps a text must copy it.
void ValuesOfPoints(CDoc* doc, CQVPostPointParamsPlot* feature, const SPostValuesSink& sink) {
  std::vector<std::wstring> keys, names;
  CPointParamsThread::EvaluatedParameters(doc, &keys, &names);
  IVisualizationParameters* parameters = doc->GetResultsParameters();
  for (size_t k = 0; k < names.size(); ++k) {
    // Set anew for each parameter, so 42 stands when there is no parameters interface and no
    // category carries over from the parameter before.
    LONG category = 42;
    if (parameters != nullptr) parameters->GetUnitKindByGUID(qv::Bstr(keys[k]).get(), &category);
    sink.param(sink.context, names[k].c_str(), category);
  }
  for (const CNamedDataObject* object : feature->Calculators()) {
    const auto* set = dynamic_cast<const CPointParamsDataView*>(object);
    if (set == nullptr) continue;
    sink.set(sink.context, set->name.c_str(), set->iteration, set->time);
    // An element without a row is passed over with no placeholder, so a set may report fewer rows
    // than it has elements.
    for (size_t i = 0; i < set->elements.size(); ++i)
      if (const CPointParamsDataView::SRow* row = set->Row(i))
        sink.row(sink.context, row->values.data(), static_cast<int32_t>(row->values.size()));
  }
  for (const CPointItem* point : feature->pointItems) sink.point(sink.context, point->position, point->regionCode);
}

// The items of a parameters feature: the local ones, then the integral ones.
void ValuesOfParameters(CQVPostParamsPlot* feature, const SPostValuesSink& sink) {
  std::vector<const CParamItem*> items;
  for (const auto& item : feature->localItems) items.push_back(item.get());
  for (const auto& item : feature->integralItems) items.push_back(item.get());
  for (const CParamItem* item : items) sink.param(sink.context, item->paramName.c_str(), item->unitCategory);
  for (const CNamedDataObject* object : feature->Calculators()) {
    const auto* set = dynamic_cast<const CParamsDataView*>(object);
    if (set == nullptr) continue;
    sink.set(sink.context, set->name.c_str(), set->iteration, set->time);
    for (const CParamItem* item : items) {
      // Both keys must agree for a record to belong to the item. An item without a record in this
      // set sends no row.
      const auto record = std::find_if(set->results.begin(), set->results.end(), [&](const SParamResultRecord& r) {
        return r.keyA == item->keyA && r.keyB == item->keyB;
      });
      if (record == set->results.end()) continue;
      const double row[5] = {record->Scalar(1), record->Scalar(2), record->Scalar(3), record->Scalar(4),
                             record->Scalar(5)};
      sink.row(sink.context, row, 5);
    }
  }
}

}  // namespace

// Without an answer there is nowhere to put a reason, so that case returns 1 alone. Otherwise the
// answer is cleared first, and every later refusal carries a message.
QV_EXPORT int32_t PostTaskFill(IPostDoc* postDoc, IUnknown* featureObject, const SPostTaskRequest* request,
                               SPostTaskAnswer* answer) {
  if (answer == nullptr) return 1;
  *answer = SPostTaskAnswer{};
  CDoc* doc = DocOf(postDoc);
  if (doc == nullptr || request == nullptr) return Refuse(L"no post document", answer);
  if (!doc->AreResultsLoaded()) return Refuse(L"no results are loaded", answer);
  CQVPostPlot* feature = FeatureOf<CQVPostPlot>(featureObject);
  // The class alone is not enough: the kind must equal the requested one, and this is tested
  // before the name or anything else on the feature changes.
  if (feature == nullptr || feature->kind != request->kind) return Refuse(L"the editor holds no feature of the kind", answer);
  if (request->name != nullptr) feature->name = request->name;
  if (auto* points = dynamic_cast<CQVPostPointParamsPlot*>(feature)) return FillPoints(doc, points, *request, answer);
  if (auto* parameters = dynamic_cast<CQVPostParamsPlot*>(feature)) return FillParameters(doc, parameters, answer);
  return Refuse(L"the editor holds no feature the task lines fill", answer);
}

QV_EXPORT int32_t PostFeatureValues(IPostDoc* postDoc, int32_t kind, const wchar_t* word, const SPostValuesSink* sink) {
  CDoc* doc = DocOf(postDoc);
  if (doc == nullptr || word == nullptr || sink == nullptr) return 0;
  CQVPostPlot* feature = FindByKeyOrName(doc, kind, word);
  // The lookup may give null; dynamic_cast passes null through, so an unknown word falls to the
  // final return 0 just as an unsupported class does.
  if (auto* points = dynamic_cast<CQVPostPointParamsPlot*>(feature)) {
    ValuesOfPoints(doc, points, *sink);
    return 1;
  }
  if (auto* parameters = dynamic_cast<CQVPostParamsPlot*>(feature)) {
    ValuesOfParameters(parameters, *sink);
    return 1;
  }
  return 0;
}

// Returns 0 when the export gave S_OK, 1 when it gave anything else, and 2 when the document, the
// word or the feature is absent.
QV_EXPORT int32_t PostFeatureTable(IPostDoc* postDoc, int32_t kind, const wchar_t* word) {
  CDoc* doc = DocOf(postDoc);
  if (doc == nullptr || word == nullptr) return 2;
  CQVPostPlot* feature = FindByKeyOrName(doc, kind, word);
  if (feature == nullptr) return 2;
  IUnknown* object = feature->PrimaryPartPointer();
  // Starting from S_FALSE makes a kind without an export below end as 1 and not as success.
  HRESULT hr = S_FALSE;
  switch (kind) {
    case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams: hr = doc->ExportParametersTable(object); break;
    case qvPostFeatureXYPlot: hr = doc->ExportXYPlot(object); break;
    case qvPostFeaturePointParams: hr = doc->ExportPointTable(object); break;
    default: PostJournal("PostFeatureTable: the table of kind %d is not available in this build\n", kind); break;
  }
  return hr == S_OK ? 0 : 1;
}
