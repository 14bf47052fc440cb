// The model view's settings kept in step with the document and the loaded
// results: the document's default settings taken over, parameters the
// results do not offer replaced, the settings stored back, and the colour
// bar's counts of the plots that use it.
#include <algorithm>
#include <iterator>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_settings.h"
#include "platform/com/bstr.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_features.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

constexpr unsigned kDefaultSettingsText = 73;

// The resource's text; without the resource library the same text, as
// settings under the empty name would be moved away at every apply.
std::wstring DefaultSettingsName() {
  CPostResScope scope;
  const std::wstring name = LoadPostString(kDefaultSettingsText);
  return name.empty() ? std::wstring(L"Default") : name;
}

std::wstring CurrentParameter(IVisualizationParameters* set) {
  BSTR id = nullptr;
  if (set == nullptr || FAILED(set->GetDefaultViewParameterGUID(&id))) return {};
  std::wstring text = qv::bstr_to_wstring(id);
  SysFreeString(id);
  return text;
}

// True when the results offer the parameter and list it.
bool Offered(IVisualizationParameters* set, const std::wstring& name) {
  const qv::Bstr id(name);
  IVisualizationParameter* parameter = nullptr;
  if (FAILED(set->GetParameterByGUID(id.get(), &parameter)) || parameter == nullptr) return false;
  VARIANT_BOOL hidden = VARIANT_FALSE;
  const bool listed = SUCCEEDED(parameter->GetHidden(&hidden)) && hidden == VARIANT_FALSE;
  parameter->Release();
  return listed;
}

CQVPostViewSettings* AsSettings(CQVPostPlot* plot) { return dynamic_cast<CQVPostViewSettings*>(plot); }

// The words of the settings' blocks that new defaults set: the thirty
// display-while-dynamic switches lead the option block, the planar grid's
// rectangle and first step follow; its second step and label size lead
// the display block, the decorations' three steps sit at 8 to 10.
constexpr size_t kWhileDynamicSwitches = 30;
constexpr size_t kGridRectangle = 31, kGridFirstStep = 35, kGridLinesSwitch = 36;
constexpr size_t kGridSecondStep = 0, kGridLabelSize = 7, kDecorationSteps = 8;

// All thirty switches on when the user's value is 1, -1 or unreadable.
uint32_t WhileDynamicSwitch() {
  const int32_t value = GetDisplayWhileDynamic();
  return value == 1 || value == -1 ? 1u : 0u;
}

// The document's domain box; its stored copy when the query gives none.
void DomainBox(CDoc* doc, double box[6]) {
  std::copy(std::begin(doc->m_domainBox), std::end(doc->m_domainBox), box);
  double asked[6] = {};
  if (doc->GetDomainBox(asked) == S_OK) std::copy(asked, asked + 6, box);
}

// The decorations and the planar grid sized to the model: s is the
// domain's diagonal, v a round step of 0.6 s.
void FillModelScaleDecorations(CQVPostViewSettings& s, CDoc* doc) {
  const float size = doc->m_boxDiagonal;
  const float step = static_cast<float>(ChooseTickStep(static_cast<double>(0.6f * size)));
  s.displayOptions.words[2] = 0xFF0000;  // box colour
  s.displayOptions.SetFloat(3, 0.9f);
  s.firstFont.words[0] = 0x339980;  // grid colour
  s.firstFont.SetFloat(1, 0.3f);
  s.firstFont.words[3] = 0;  // coordinate labels
  s.firstFont.SetFloat(4, 0.5f);
  s.firstFont.SetFloat(5, 0.5f * step);
  s.secondFont.words[1] = 0;  // axis names
  s.secondFont.SetFloat(2, 1.0f);
  s.secondFont.SetFloat(3, 0.8f * step);
  for (size_t axis = 0; axis < 3; ++axis) s.displayBlock.SetFloat(kDecorationSteps + axis, step);
  double box[6] = {};
  DomainBox(doc, box);
  const double centre[2] = {0.5 * (box[0] + box[1]), 0.5 * (box[2] + box[3])};
  for (size_t i = 0; i < 4; ++i)
    s.optionBlock.SetFloat(kGridRectangle + i, static_cast<float>(centre[i / 2] + (i % 2 == 0 ? -size : size)));
  s.optionBlock.SetFloat(kGridFirstStep, step);
  s.displayBlock.SetFloat(kGridSecondStep, step);
  s.displayBlock.SetFloat(kGridLabelSize, 0.5f * step);
  s.optionBlock.words[kGridLinesSwitch] = 1;
}

// The switches and counts of new default settings; what the results give
// (the current parameter), the domain box and the model's display scales
// (the default vector length and the domain's diagonal).
void FillDefaults(CQVPostViewSettings& s, CDoc* doc, const std::wstring& name) {
  const std::wstring current = CurrentParameter(doc->GetResultsParameters());
  const double vectorLength = doc->m_defaultVectorLength;
  s.contoursParam = s.isolinesParam = s.isosurfaceParam = s.profile3DParam = current;
  s.contoursLevels = 10;
  s.contoursOption = 5;
  s.isolinesCount = 20;
  s.isolinesFlag = 1;
  s.vectorsOption = 1;
  s.vectorsFlag = 0;
  s.vectorsSize = RoundToLeadingDigit(vectorLength);
  s.firstFlag = 1;
  s.isosurfaceFlag = 0;
  s.isosurfaceOption = 0x0000FF;
  s.clipValue = RoundToLeadingDigit(2.0 * vectorLength);
  DomainBox(doc, s.clipBox);
  s.profile3DLevels = 20;
  s.profile3DScale = RoundToLeadingDigit(0.02 * static_cast<double>(doc->m_boxDiagonal));
  s.profile3DFlag = 1;
  FillModelScaleDecorations(s, doc);
  const uint32_t whileDynamic = WhileDynamicSwitch();
  for (size_t i = 0; i < kWhileDynamicSwitches; ++i) s.optionBlock.words[i] = whileDynamic;
  s.name = name;
  s.title = name;
  s.created = COleDateTime::GetCurrentTime();
  s.author = FeatureAuthorName();
}

}  // namespace

int CModelView::TakeDefaultViewSettings() {
  if (m_doc == nullptr) return 0;
  const std::wstring name = DefaultSettingsName();
  CMapStringToFeature& map = m_doc->ViewSettingsMap();
  CQVPostPlot* found = nullptr;
  CQVPostViewSettings* defaults = map.Lookup(name, &found) ? AsSettings(found) : nullptr;
  if (defaults == nullptr) {
    defaults = CreatePostFeature<CQVPostViewSettings>();
    FillDefaults(*defaults, m_doc, name);
    map.SetAt(name, defaults);
  }
  *m_settings = *defaults;
  m_settings->SetDoc(m_doc);
  m_settingsTaken = 1;
  return 1;
}

int CModelView::ApplyViewSettings() {
  if (m_doc == nullptr) return 0;
  const std::wstring name = DefaultSettingsName();
  CMapStringToFeature& map = m_doc->ViewSettingsMap();
  CQVPostPlot* unnamed = nullptr;
  if (map.Lookup(L"", &unnamed)) {
    // Settings kept under the empty name move to the default name, unless
    // the default name has its own.
    CQVPostPlot* named = nullptr;
    if (!map.Lookup(name, &named) && unnamed != nullptr) {
      unnamed->AddRef();
      unnamed->name = name;
      unnamed->title = name;
      map.SetAt(name, unnamed);
    }
    map.RemoveKey(L"");
  }
  if (m_settingsTaken == 0) TakeDefaultViewSettings();
  IVisualizationParameters* set = m_doc->GetResultsParameters();
  if (set == nullptr) return 1;
  const std::wstring current = CurrentParameter(set);
  CQVPostViewSettings& s = Settings();
  for (std::wstring* param : {&s.contoursParam, &s.isolinesParam, &s.isosurfaceParam, &s.profile3DParam})
    if (!Offered(set, *param)) *param = current;
  TIsosurfaceData& values = s.isosurfaceValues[s.isosurfaceParam];
  if (values.levelCount == 0) {
    double low = 0.0, high = 0.0;
    const qv::Bstr id(s.isosurfaceParam);
    if (set->GetMinMaxByGUID(id.get(), &low, &high) == S_OK) {
      values.levels[0] = (low + high) * 0.5;
      values.levelCount = 1;
    } else {
      s.isosurfaceValues.RemoveKey(s.isosurfaceParam);
    }
  }
  return 1;
}

void CModelView::StoreViewSettings() {
  if (m_doc == nullptr) return;
  const std::wstring name = DefaultSettingsName();
  CQVPostPlot* found = nullptr;
  if (!m_doc->ViewSettingsMap().Lookup(name, &found) || AsSettings(found) == nullptr) return;
  *AsSettings(found) = *m_settings;
  found->name = name;
  found->title = name;
}

int CModelView::ClearContoursLinks() {
  CQVPostViewSettings& s = Settings();
  s.isolinesFlag = 0;
  s.vectorsFlag = 0;
  s.firstFlag = 0;
  s.isosurfaceFlag = 0;
  s.profile3DFlag = 0;
  return 1;
}

// --- the colour bar's counts ---

namespace {

bool Counted(const CQVPostPlot* plot, const CMapStringToDisplayRec& map, const std::wstring& name) {
  const TFeatureDisplayRec* rec = map.Lookup(name);
  return plot != nullptr && plot->hidden == 0 && rec != nullptr && rec->hidden == 0 && rec->available == 1;
}

}  // namespace

// Re-reads what the loaded results show: a map view that is switched on
// keeps its record while results are loaded (the next regeneration
// compiles it after a reset dropped it), then the colour bar is recounted.
void CModelView::UpdateResultsState() {
  if (m_mapView != 0 && HasResults()) MapViewRecord(true);
  UpdateLegend();
}

int CModelView::UpdateLegend() {
  CColorBar& bar = m_colorBar;
  bar.ResetCounts();
  if (m_doc == nullptr || m_doc->GetProjectInterface() == nullptr) return 1;
  int32_t* c = bar.counts;
  for (const auto& [kind, index] : {std::pair{0, kCutPlotMap}, std::pair{1, kSurfacePlotMap}}) {
    m_doc->MapOfKind(kind)->ForEach([&](const std::wstring& name, CQVPostPlot* plot) {
      auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
      if (geometry == nullptr || !Counted(plot, DisplayMap(index), name)) return;
      for (const auto& [region, media] : geometry->medias.entries()) {
        if (media == nullptr) continue;
        // Any switch but 0 shows the mode (VARIANT_TRUE included).
        for (int mode = 0; mode < 3; ++mode) c[mode] += media->PlotMode[mode] != 0 ? 1 : 0;
      }
    });
  }
  if (c[CColorBar::kContours] == 0) {
    m_doc->MapOfKind(9)->ForEach([&](const std::wstring& name, CQVPostPlot* plot) {
      auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
      if (geometry != nullptr && Counted(plot, DisplayMap(kProfile3DMap), name))
        c[CColorBar::kContours] += static_cast<int32_t>(geometry->medias.size());
    });
  }
  if (c[CColorBar::kTrajectories] == 0) {
    m_doc->MapOfKind(4)->ForEach([&](const std::wstring& name, CQVPostPlot* plot) {
      if (Counted(plot, DisplayMap(kTrajectoryMap), name)) ++c[CColorBar::kTrajectories];
    });
  }
  const auto countShown = [](const CMapStringToDisplayRec& map, int32_t& counter) {
    if (counter != 0) return;
    map.ForEach([&](const std::wstring&, const TFeatureDisplayRec& rec) {
      if (rec.hidden == 0 && rec.available == 1) ++counter;
    });
  };
  countShown(DisplayMap(kIsosurfaceMap), c[CColorBar::kIsosurfaces]);
  countShown(DisplayMap(kParticleStudyMap), c[CColorBar::kParticleStudies]);
  const CQVPostViewSettings& s = Settings();
  // Later rules win.
  if (s.firstFlag != 0 && c[CColorBar::kParticleStudies] > 0) bar.kind = 6;
  if (s.isosurfaceFlag != 0 && c[CColorBar::kIsosurfaces] > 0) bar.kind = 5;
  if (s.firstFlag != 0 && c[CColorBar::kTrajectories] > 0) bar.kind = 4;
  if (s.vectorsFlag != 0 && c[CColorBar::kVectors] > 0) bar.kind = 3;
  if (s.isolinesFlag != 0 && c[CColorBar::kIsolines] > 0) bar.kind = 2;
  if (c[CColorBar::kContours] > 0) bar.kind = 1;
  return 1;
}
