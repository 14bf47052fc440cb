// Which plots a model view shows, and which plot kinds it can show with
// the current parameters and results.
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "viewer/particle_study_api.h"

namespace {

// Decides for each plot kind whether a model view shows a plot and whether it could show it now.
// IsPlotShown reads the view's display records, while CanShowPlot tests the results and the flags
// of the parameters chosen in the settings. UpdatePlotAvailability ties the two together: it runs
// CanShowPlot over the display maps and writes the answers into the records, hiding what cannot be
// shown. The kind numbers are 0 cut, 1 surface, 4 trajectories, 7 isosurfaces, 9 3D profile, 10
// mesh and 13 particle study, and each must be paired with its own display map.
std::wstring Text(BSTR name) { return qv::bstr_to_wstring(name); }

// The plot of `name` in the document's map of `kind`, as plot geometry.
CQVPostGeomPlot* GeometryOf(CDoc* doc, int kind, const std::wstring& name) {
  // No document, no map, an unknown name, a null entry and a plot without geometry all give null,
  // so callers need a single test.
  CMapStringToFeature* map = doc != nullptr ? doc->MapOfKind(kind) : nullptr;
  CQVPostPlot* plot = nullptr;
  if (map == nullptr || !map->Lookup(name, &plot) || plot == nullptr) return nullptr;
  return dynamic_cast<CQVPostGeomPlot*>(plot);
}

// Modes are 0 contours, 1 isolines and 2 vectors. The switch counts as on for any nonzero value,
// so VARIANT_TRUE (-1) works too.
bool Shows(const CMediaData* media, int mode) { return media->PlotMode[mode] != 0; }

}  // namespace

// Only the hidden field is read here, so the answer for an unavailable plot depends on
// UpdateAvailability having hidden it. The name is ignored for kinds 7 and 10.
int CModelView::IsPlotShown(BSTR nameIn, int kind) {
  const std::wstring name = Text(nameIn);
  auto shownIn = [&](int index) {
    const TFeatureDisplayRec* rec = DisplayMap(index).Lookup(name);
    return rec != nullptr && rec->hidden == 0 ? 1 : 0;
  };
  switch (kind) {
    case 0: return shownIn(kCutPlotMap);
    case 1: return shownIn(kSurfacePlotMap);
    case 4: return shownIn(kTrajectoryMap);
    case 9: return shownIn(kProfile3DMap);
    case 13: return shownIn(kParticleStudyMap);
    case 7: {
      int shown = 0;
      bool first = true;
      DisplayMap(kIsosurfaceMap).ForEach([&](const std::wstring&, const TFeatureDisplayRec& rec) {
        // The first record visited decides for the isosurfaces as a whole; an empty map leaves 0.
        if (first) shown = rec.hidden == 0 ? 1 : 0;
        first = false;
      });
      return shown;
    }
    case 10: {
      const CMapStringToDisplayRec& mesh = DisplayMap(kMeshMap);
      // Without this test an empty map would count as shown, because the loop below starts from 1
      // and can only lower it.
      if (mesh.IsEmpty()) return 0;
      int shown = 1;
      mesh.ForEach([&](const std::wstring&, const TFeatureDisplayRec& rec) {
        if (rec.hidden != 0) shown = 0;
      });
      return shown;
    }
    default: return 0;
  }
}

int CModelView::CanShowPlot(BSTR nameIn, int kind) {
  const std::wstring name = Text(nameIn);
  // Must stay ahead of the results test, since the mesh can be shown without results.
  if (kind == 10) return 1;
  if (!HasResults()) return 0;
  switch (kind) {
    case 0: return CanShowCutPlot(name);
    case 1: return CanShowSurfacePlot(name);
    case 9: return CanShowProfile3D(name);
    case 4:
      if (LimitedResults() || GetContoursParamAttr22() != 0 || GetContoursParamAttr23() != 0) return 0;
      // With flag 3 clear and flag 2 set, trajectories are allowed outright. Otherwise firstFlag
      // decides: flag 3 set with firstFlag 1 gives 0, with firstFlag 0 gives 1.
      if (GetContoursParamAttr3() == 0 && GetContoursParamAttr2() != 0) return 1;
      return Settings().firstFlag == 0 ? 1 : 0;
    case 7:
      if (LimitedResults() || GetContoursParamAttr22() != 0 || GetContoursParamAttr23() != 0) return 0;
      // Unlike trajectories, flag 2 is not asked for; a set flag 3 matters only while
      // isosurfaceFlag is on.
      if (GetContoursParamAttr3() == 0) return 1;
      return Settings().isosurfaceFlag == 0 ? 1 : 0;
    case 13: return CanShowParticleStudy(name);
    default: return 0;
  }
}

// A shown mode of a region fails when its parameter lacks the medium's
// flag (solid 1, fluid 2); in a fluid region vectors are checked only when
// they are coloured by the contours parameter.
static bool ModeServed(CModelView& view, int mode, bool solid, const std::wstring& param) {
  const CQVPostViewSettings& s = view.Settings();
  if (mode == 2 && !solid && s.vectorsFlag == 0) return true;
  return view.GetParamFlag(param, solid ? 1 : 2) != 0;
}

// The wall-value rule of the contours and isolines parameters: flag 22, or
// flag 23 without flag 3, cannot be shown on a surface plot.
static bool WallRuleFails(CModelView& view, const std::wstring& param) {
  return view.GetParamFlag(param, 22) != 0 ||
         (view.GetParamFlag(param, 23) != 0 && view.GetParamFlag(param, 3) == 0);
}

// One failing region turns down the whole plot. A plot whose regions show no mode passes, even
// with limited results.
int CModelView::CanShowSurfacePlot(const std::wstring& name) {
  CQVPostGeomPlot* plot = GeometryOf(GetDoc(), 1, name);
  if (plot == nullptr) return 0;
  const CQVPostViewSettings& s = Settings();
  bool fails = false;
  for (const auto& [key, media] : plot->medias.entries()) {
    if (fails) break;
    if (media == nullptr) continue;
    const bool solid = key == kMediumSolid;
    // Other region keys skip the medium flags but still go through the wall rule and the
    // limited-results test below.
    if (key == kMediumSolid || key == kMediumFluid || key == kMediumPorous) {
      for (int mode = 0; mode < 3 && !fails; ++mode)
        if (Shows(media, mode) && !ModeServed(*this, mode, solid, ModeParam(mode))) fails = true;
    }
    if (Shows(media, 0) && WallRuleFails(*this, s.contoursParam)) fails = true;
    if (Shows(media, 1) && WallRuleFails(*this, s.isolinesParam)) fails = true;
    if ((Shows(media, 0) || Shows(media, 1) || Shows(media, 2)) && LimitedResults()) fails = true;
  }
  return fails ? 0 : 1;
}

// The opposite of the surface rule: one shown mode that its region serves is enough, and a plot
// showing none is refused.
int CModelView::CanShowProfile3D(const std::wstring& name) {
  if (LimitedResults() || GetContoursParamAttr22() != 0 || GetContoursParamAttr3() != 0) return 0;
  CQVPostGeomPlot* plot = GeometryOf(GetDoc(), 9, name);
  if (plot == nullptr) return 0;
  bool passes = false;
  for (const auto& [key, media] : plot->medias.entries()) {
    if (passes) break;
    if (media == nullptr || (key != kMediumSolid && key != kMediumFluid && key != kMediumPorous)) continue;
    const bool solid = key == kMediumSolid;
    for (int mode = 0; mode < 3 && !passes; ++mode) {
      if (!Shows(media, mode)) continue;
      // Such vectors are passed over and cannot make the plot pass, whereas ModeServed accepts
      // them. A plot showing only these vectors in a fluid region therefore gives 0 here.
      if (mode == 2 && !solid && Settings().vectorsFlag == 0) continue;
      if (GetParamFlag(ModeParam(mode), solid ? 1 : 2) != 0) passes = true;
    }
  }
  return passes ? 1 : 0;
}

// The cut plot, with this view as its current one, tells which of its
// shown modes its regions can serve.
int CModelView::CanShowCutPlot(const std::wstring& name) {
  auto* cut = dynamic_cast<CQVPostCutPlot*>(GeometryOf(GetDoc(), 0, name));
  if (cut == nullptr) return 0;
  cut->modelView = this;
  int32_t shown[4] = {}, served[4] = {};
  cut->GetModesUnion(shown);
  cut->GetEffectivePlotModes(served);
  // Slot 3 takes no part. Shown {1,0,1,0} against served {1,0,0,0} fails at mode 2.
  for (int mode = 0; mode < 3; ++mode)
    if (shown[mode] != 0 && served[mode] == 0) return 0;
  return 1;
}

// The results library's particle study answers whether it has the
// injection, once the parameters allow trajectories to be drawn.
int CModelView::CanShowParticleStudy(const std::wstring& name) {
  CParticleStudy* study = m_doc != nullptr ? m_doc->ActiveParticleStudy() : nullptr;
  if (study == nullptr || LimitedResults() || GetContoursParamAttr22() != 0) return 0;
  // Flag 3 blocks the study only while firstFlag is on, much as for trajectories.
  if (GetContoursParamAttr3() != 0 && Settings().firstFlag != 0) return 0;
  const qv::ComPtr<IParticleStudy> engine = qv::ComPtr<IParticleStudy>::attach(m_doc->SelectManagerStudy(study->identifier));
  if (!engine) return 0;
  int16_t found = 0;
  // A failed query counts as an injection that was not found.
  if (FAILED(engine->HasInjection(qv::bstr_from_wstring(name), &found))) return 0;
  return found != 0 ? 1 : 0;
}

void CModelView::UpdateAvailability(int kind, CMapStringToDisplayRec& map) {
  for (const std::wstring& key : map.Keys()) {
    TFeatureDisplayRec* rec = map.Lookup(key);
    qv::Bstr name(key);
    rec->available = CanShowPlot(name.get(), kind);
    // Hiding is one-way: a plot that becomes available again stays hidden until something else
    // shows it.
    if (rec->available == 0) rec->hidden = 1;
  }
}

// The mesh map is left out because CanShowPlot returns 1 for kind 10 in every state. UpdateLegend
// counts only records whose available field is 1, so it relies on these values being current.
void CModelView::UpdatePlotAvailability() {
  UpdateAvailability(0, DisplayMap(kCutPlotMap));
  UpdateAvailability(9, DisplayMap(kProfile3DMap));
  UpdateAvailability(1, DisplayMap(kSurfacePlotMap));
  UpdateAvailability(7, DisplayMap(kIsosurfaceMap));
  UpdateAvailability(4, DisplayMap(kTrajectoryMap));
  UpdateAvailability(13, DisplayMap(kParticleStudyMap));
}
