// The batch kept in step with the document's features: Update,
// AddFeatureTasks and SortTasks.
#include <algorithm>
#include <string>

#include "platform/com/bstr.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/export/CBRPBatch.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostPlanePlot.h"
#include "post/plots/feature_map.h"
#include "post/render/ModelView.h"

namespace {

// The word for isosurfaces in the user's language: the isosurface task's
// key and name, and the file name of new isosurface export settings.
constexpr unsigned kIsosurfacesTitle = 441;

// Covers kinds 6 to 8, whose export settings hang on the feature itself. Isosurfaces (9) stay out
// because their settings belong to the model view.
bool IsExportKind(int32_t kind) { return kind >= brpExportCutPlot && kind <= brpExportSurfPlot; }

}  // namespace

// Looks the task kind up by position, so the rows must stay in task-kind order: a cut plot task
// (6) gives feature kind 0. As 0 is a real feature kind, callers test for a negative result, not
// for zero.
int32_t BRPFeatureKind(int32_t taskKind) {
  //                          report goals  xy surf vol  point cut profile surfplot iso study
  static constexpr int32_t kFeatureKinds[] = {-1, 12, 5, 2, 3, 6, 0, 9, 1, -1, 8};
  if (taskKind < 0 || taskKind > brpParticleStudy) return -1;
  return kFeatureKinds[taskKind];
}

// Keys are compared exactly here, with case, unlike in the comparison operator of tasks.
bool CBRPBatch::HasTask(int32_t kind, const std::wstring& key) const {
  return std::any_of(m_tasks.begin(), m_tasks.end(),
                     [&](const CBRPTask* task) { return task->kind == kind && task->key == key; });
}

// Goes through AddTask, so the new task is disabled, has the batch's document and stays owned by
// the batch; the returned pointer is borrowed.
CBRPTask* CBRPBatch::AppendTask(int32_t kind, const std::wstring& key, const std::wstring& name, int32_t sequence) {
  CBRPTask* task = nullptr;
  if (!AddTask(&task)) return nullptr;
  task->kind = kind;
  task->key = key;
  task->name = name;
  task->sequence = sequence;
  return task;
}

// `noCreate` only stops the making of settings; a plot that already has some still passes. Success
// is judged by the pointer, not by what CreateExportOptions returns.
bool CBRPBatch::EnsureExportSettings(CQVPostPlot* plot) {
  if (plot->exportOptions == nullptr && noCreate == 0) plot->CreateExportOptions(&plot->exportOptions, m_doc);
  return plot->exportOptions != nullptr;
}

bool CBRPBatch::TaskStays(const CBRPTask& task, bool* isReport) {
  // The assignment is intended: it raises the caller's flag and returns true in one step.
  if (task.kind == brpReport) return *isReport = true;
  if (task.kind == brpExportIsosurface) return true;
  const int32_t featureKind = BRPFeatureKind(task.kind);
  CMapStringToFeature* map = featureKind >= 0 ? m_doc->MapOfKind(featureKind) : nullptr;
  if (map == nullptr) return false;
  CQVPostPlot* feature = nullptr;
  const bool present = map->Lookup(task.key, &feature);
  if (!IsExportKind(task.kind)) return present;
  // An export task goes when its feature has lost its settings. If AddFeatureTasks then makes new
  // ones, the feature gets a fresh, disabled task.
  return present && feature != nullptr && feature->exportOptions != nullptr;
}

// Kept tasks retain their order and their enabled flags; a dropped one loses the batch's reference
// before the shorter list is swapped in.
void CBRPBatch::DropStaleTasks(bool* sawReport) {
  std::vector<CBRPTask*> kept;
  for (CBRPTask* task : m_tasks) {
    bool isReport = false;
    if (TaskStays(*task, &isReport)) {
      kept.push_back(task);
      *sawReport = *sawReport || isReport;
    } else {
      task->Release();
    }
  }
  m_tasks.swap(kept);
}

void CBRPBatch::AddDefaultReports() {
  for (const wchar_t* name : {kBRPReportFull, kBRPReportInputData, kBRPReportResults})
    AppendTask(brpReport, L"", name, -1);
}

// Steps 3 to 6: a task per plot with export settings (made when missing
// and allowed); cut plots and 3D profiles then turn their export views to
// their first plane.
void CBRPBatch::AddExportTasks(CMapStringToFeature& map, int32_t kind, bool updateViews) {
  // Must come before the view step, so that missing settings are made first.
  AddFeatureTasks(map, kind);
  if (!updateViews) return;
  map.ForEach([](const std::wstring&, CQVPostPlot* plot) {
    // The cast gives null for an empty entry or a plot without planes, and both are skipped.
    if (auto* plane = dynamic_cast<CQVPostPlanePlot*>(plot)) plane->PrepareExportView();
  });
}

void CBRPBatch::AddPlainTasks(CMapStringToFeature& map, int32_t kind) {
  map.ForEach([&](const std::wstring& key, CQVPostPlot* feature) {
    if (feature != nullptr && !HasTask(kind, key)) AppendTask(kind, key, feature->name, feature->order);
  });
}

void CBRPBatch::AddFeatureTasks(CMapStringToFeature& map, int32_t kind) {
  map.ForEach([&](const std::wstring& key, CQVPostPlot* feature) {
    if (feature == nullptr) return;
    // A plot that ends up without settings gets no task, since its export would have nothing to
    // work with.
    if (IsExportKind(kind) && !EnsureExportSettings(feature)) return;
    if (!HasTask(kind, key)) AppendTask(kind, key, feature->name, feature->order);
  });
}

// Keeps at most one isosurface task from being added, because the view holds a single set of
// settings for all isosurfaces.
void CBRPBatch::AddIsosurfaceTask() {
  std::wstring name;
  {
    CPostResScope scope;
    name = LoadPostString(kIsosurfacesTitle);
  }
  CModelView* view = m_doc->GetModelView();
  if (view == nullptr) return;
  if (view->m_isosurfaceExportOptions == nullptr && noCreate == 0) {
    CQVExportOptions* made = CQVExportOptions::Create();
    if (made == nullptr) return;
    const qv::Bstr path(m_doc->GetProjectFolder() + L"\\" + name);
    made->SetOutputPath(path.get(), static_cast<IPostDoc*>(m_doc));
    made->GetExportFileExt();
    view->m_isosurfaceExportOptions = made;
  }
  // Matched by kind alone: the key is the title in the user's language, so a key test would add a
  // second task after a change of language.
  const bool listed = std::any_of(m_tasks.begin(), m_tasks.end(),
                                  [](const CBRPTask* task) { return task->kind == brpExportIsosurface; });
  if (view->m_isosurfaceExportOptions != nullptr && !listed) AppendTask(brpExportIsosurface, name, name, -1);
}

// Dropping comes first, as it also tells whether a report is left. The adding steps set the list
// order of a new batch, which is the order Run follows: reports, cut plots, 3D profiles, surface
// plots, studies, XY plots, point, surface and volume parameters, goals, isosurfaces.
HRESULT CBRPBatch::Update() {
  if (m_doc == nullptr) return S_OK;
  bool sawReport = false;
  DropStaleTasks(&sawReport);
  if (!sawReport) AddDefaultReports();
  AddExportTasks(*m_doc->MapOfKind(qvPostFeatureCutPlot), brpExportCutPlot, true);
  AddExportTasks(*m_doc->MapOfKind(qvPostFeatureProfile3D), brpExportProfile3D, true);
  AddExportTasks(*m_doc->MapOfKind(qvPostFeatureSurfPlot), brpExportSurfPlot, false);
  AddPlainTasks(*m_doc->MapOfKind(qvPostFeatureParticleStudy), brpParticleStudy);
  AddPlainTasks(*m_doc->MapOfKind(qvPostFeatureXYPlot), brpXYPlot);
  AddFeatureTasks(*m_doc->MapOfKind(qvPostFeaturePointParams), brpPointParams);
  AddFeatureTasks(*m_doc->MapOfKind(qvPostFeatureSurfParams), brpSurfaceParams);
  AddFeatureTasks(*m_doc->MapOfKind(qvPostFeatureVolumeParams), brpVolumeParams);
  AddFeatureTasks(*m_doc->MapOfKind(qvPostFeatureGoals), brpGoalsPlot);
  AddIsosurfaceTask();
  SortTasks();
  return S_OK;
}

void CBRPBatch::SortTasks() {
  if (m_doc != nullptr)
    for (CBRPTask* task : m_tasks) {
      const int32_t featureKind = BRPFeatureKind(task->kind);
      // Only unset numbers are filled. A task whose feature is not found keeps -1 and so comes
      // first within its kind.
      if (featureKind < 0 || task->sequence >= 0) continue;
      if (CQVPostPlot* feature = m_doc->FindFeature(featureKind, task->key.c_str())) task->sequence = feature->order;
    }
  // At each task (but reports and isosurfaces) the first later task of its
  // kind with a smaller number moves in front of it, and the walk goes on
  // from the moved one: within a kind the numbers come out ascending.
  size_t at = 0;
  // For one kind numbered 3, 1, 2 the list becomes 1, 3, 2, then 1, 2, 3. The comparison must stay
  // strict: equal numbers then keep their order, and each move puts a smaller number at `at`, so
  // the loop ends.
  while (at < m_tasks.size()) {
    CBRPTask* current = m_tasks[at];
    if (current->kind == brpReport || current->kind == brpExportIsosurface) {
      ++at;
      continue;
    }
    auto smaller = std::find_if(m_tasks.begin() + static_cast<std::ptrdiff_t>(at) + 1, m_tasks.end(),
                                [&](const CBRPTask* other) {
                                  return other->kind == current->kind && other->sequence < current->sequence;
                                });
    if (smaller == m_tasks.end()) {
      ++at;
      continue;
    }
    // Read before the erase, which invalidates the iterator. The erased place lies behind `at`, so
    // `at` is still the right place to insert.
    CBRPTask* moved = *smaller;
    m_tasks.erase(smaller);
    m_tasks.insert(m_tasks.begin() + static_cast<std::ptrdiff_t>(at), moved);
  }
}
