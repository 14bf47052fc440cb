// The player's display state around a run: the view's records saved at
// Play and restored at Stop, the frame caches emptied, and the trajectory
// and particle records. See CAnimationPlayer.h.
#include <cwctype>

#include "post/core/DocMap.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlayer.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/render/COpenGL.h"

namespace {

// The view's first record of a map (the mesh's, the isosurfaces'), or null.
TFeatureDisplayRec* FirstRecord(CMapStringToDisplayRec& map) {
  TFeatureDisplayRec* first = nullptr;
  map.ForEach([&](const std::wstring&, TFeatureDisplayRec& rec) {
    // ForEach cannot be left early, so the null test keeps the first record. The pointer refers to
    // the record inside the map, so changes made through it are seen by the view.
    if (first == nullptr) first = &rec;
  });
  return first;
}

// A record counts as built once it has a display list; list number 0 stands for none.
bool Built(const TFeatureDisplayRec& rec) { return rec.list != 0; }

// Compares results paths as plain text without regard to case, so "A.res" equals "a.RES". Two
// spellings of one path, with different separators for instance, count as different files.
bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

void SaveRecords(CDoc* doc, CMapStringToDisplayRec& map, int kind, const std::wstring& results,
                 std::map<std::wstring, SSavedDisplay>* saved) {
  CMapStringToFeature* plots = doc->MapOfKind(kind);
  map.ForEach([&](const std::wstring& name, TFeatureDisplayRec& rec) {
    // Starts with the plot marked hidden, which remains the saved value when the document has no
    // plot under the record's name.
    SSavedDisplay entry{rec, 1, results};
    CQVPostPlot* plot = nullptr;
    if (plots != nullptr && plots->Lookup(name, &plot) && plot != nullptr) entry.plotHidden = plot->hidden;
    (*saved)[name] = entry;
  });
}

// Puts the saved records back; true when any record changed.
bool RestoreRecords(CDoc* doc, CMapStringToDisplayRec& map, int kind, const std::wstring& results,
                    const std::map<std::wstring, SSavedDisplay>& saved) {
  CMapStringToFeature* plots = doc->MapOfKind(kind);
  bool changed = false;
  // Goes through the saved entries and not the view's map, so records that appeared during the run
  // are left as they are.
  for (const auto& [name, entry] : saved) {
    CQVPostPlot* plot = nullptr;
    // The plot's own flag is put back even when its record has meanwhile left the view's map.
    if (plots != nullptr && plots->Lookup(name, &plot) && plot != nullptr) plot->hidden = entry.plotHidden;
    TFeatureDisplayRec* rec = map.Lookup(name);
    if (rec == nullptr) continue;
    // entry.results is the file the plot was last drawn with, as the frame build updates it when
    // it rebuilds a plot. A record is stale when that differs from the file loaded now, not merely
    // because the run changed files.
    const bool stale = !SameNoCase(entry.results, results);
    // Must be evaluated before the next line overwrites rec->hidden, or the difference would be
    // lost.
    if (rec->hidden != entry.record.hidden || stale) changed = true;
    rec->hidden = entry.record.hidden;
    if (stale) rec->rebuild = 1;
  }
  return changed;
}

}  // namespace

void CAnimationPlayer::SaveDisplayState() {
  if (m_doc == nullptr || m_view == nullptr) return;
  // Set before the records are saved, because each entry takes this path along. UpdateResults also
  // returns to it in spans that are not results segments.
  startResults = m_doc->GetResultsFilePath();
  // A mesh that is not built yet gives no value, and savedMeshOff keeps what it had.
  if (TFeatureDisplayRec* mesh = FirstRecord(m_view->DisplayMap(kMeshMap)); mesh != nullptr && Built(*mesh))
    savedMeshOff = mesh->hidden;
  if (TFeatureDisplayRec* iso = FirstRecord(m_view->DisplayMap(kIsosurfaceMap)); iso != nullptr && Built(*iso))
    savedIsosurfacesOff = iso->hidden;
  // The number is the document's kind for the plots of that display map. The two belong together,
  // and RestoreDisplayState has to use the same pairs.
  SaveRecords(m_doc, m_view->DisplayMap(kSurfacePlotMap), 1, startResults, &savedSurfaces);
  SaveRecords(m_doc, m_view->DisplayMap(kTrajectoryMap), 4, startResults, &savedTrajectories);
  SaveRecords(m_doc, m_view->DisplayMap(kParticleStudyMap), 13, startResults, &savedParticles);
}

void CAnimationPlayer::RestoreDisplayState() {
  if (m_doc == nullptr || m_view == nullptr) return;
  bool changed = false;
  auto restoreOff = [&changed](TFeatureDisplayRec* rec, int32_t off) {
    // Writes nothing when the flag is already right, so an unchanged scene is not regenerated.
    if (rec == nullptr || rec->hidden == off) return;
    rec->hidden = off;
    changed = true;
  };
  restoreOff(FirstRecord(m_view->DisplayMap(kMeshMap)), savedMeshOff);
  restoreOff(FirstRecord(m_view->DisplayMap(kIsosurfaceMap)), savedIsosurfacesOff);
  // Read after the run, when another results file may be loaded than at Play; RestoreRecords
  // compares the saved entries with it.
  const std::wstring loaded = m_doc->GetResultsFilePath();
  changed |= RestoreRecords(m_doc, m_view->DisplayMap(kSurfacePlotMap), 1, loaded, savedSurfaces);
  changed |= RestoreRecords(m_doc, m_view->DisplayMap(kTrajectoryMap), 4, loaded, savedTrajectories);
  changed |= RestoreRecords(m_doc, m_view->DisplayMap(kParticleStudyMap), 13, loaded, savedParticles);
  // One regeneration serves all the maps, which is why the steps above merely collect `changed`.
  // The |= on bools still evaluates the call on its right, so no map is skipped.
  if (changed) m_doc->m_scene.GLRegenerate6(m_view);
}

void CAnimationPlayer::ClearFrameCaches() {
  // Drops what SaveDisplayState stored for the three maps, so RestoreDisplayState has to run
  // before this if the display is to come back.
  savedSurfaces.clear();
  savedTrajectories.clear();
  savedParticles.clear();
  ReleaseIsosurfaceBatch();
  isoBatchMap.clear();
  // The map holds plain pointers with one reference each; clearing it alone would leak the copies.
  for (auto& [name, copy] : cutCopies) copy->GetMainUnknown()->Release();
  cutCopies.clear();
  for (auto& [name, copy] : profileCopies) copy->GetMainUnknown()->Release();
  profileCopies.clear();
  for (auto& [name, copy] : trajectoryCopies) copy->GetMainUnknown()->Release();
  trajectoryCopies.clear();
  // Has to run while scene.records still exists, because each record's `polylines` points into
  // that map and Clear writes through it.
  for (auto& [name, record] : trajectoryRecords) record.Clear();
  trajectoryRecords.clear();
  scene.trajectoryPlots.clear();
  scene.records.clear();
  particleRecord.reset();
  // The copies are gone by now, but their compiled display lists live in the view's GL context and
  // are deleted separately.
  DeleteCopyLists(cutCopyRecords);
  DeleteCopyLists(profileCopyRecords);
}

void CTrajectoryAnimation::UpdateRange() {
  // The limits start crossed over, at the largest and the lowest float, so the first time value
  // replaces both. Times of 0.5, 2 and 1.25 give 0.5 and 2; with no times at all smallest stays
  // above largest.
  smallest = 3.4028235e38f;
  largest = -3.4028235e38f;
  if (polylines == nullptr) return;
  for (const auto& request : polylines->requests)
    for (size_t k = 0; k < request->Count(); ++k) {
      const FP_TRAJECTORY& traj = request->At(k);
      // A trajectory without time data has nothing to contribute to the range.
      if (traj.times.data == nullptr) continue;
      for (int32_t i = 0; i < traj.point_count; ++i) {
        const float value = traj.times.data[i];
        if (value < smallest) smallest = value;
        if (value > largest) largest = value;
      }
    }
}

void CTrajectoryAnimation::Clear() {
  // Empties the scene's requests but leaves the record that held them, which belongs to the scene.
  // A second call finds null and does nothing.
  if (polylines != nullptr) polylines->requests.clear();
  polylines = nullptr;
}
