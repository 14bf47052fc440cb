// The view's save-picture command: the dialog filled from the document's
// picture settings, the settings stored back after OK, and the picture
// written either from the view's pixels (the view's own size) or from the
// feedback record of the next frame (any other size).
#include <string>

#include "platform/win/clock.h"
#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CSaveImageDlg.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

namespace {

constexpr int32_t kViewSizePreset = 6;
constexpr int32_t kTimeCategory = 22;
constexpr DWORD kRedrawWaitMs = 50;

// "T=..." with the loaded results' time for calculation results over time,
// else "IT=..." with their iteration; empty without results.
std::wstring ResultsMomentLabel(CDoc* doc) {
  if (doc == nullptr || !doc->AreResultsLoaded()) return std::wstring();
  if (doc->HasCalculationResultsFlag())
    return L"T=" + doc->FormatValueText(doc->GetLoadedTimeValue(), kTimeCategory, true);
  return L"IT=" + std::to_wstring(doc->GetLoadedIterationValue());
}

// Resource texts of the picture names' parts.
constexpr unsigned kContoursTag = 437;
constexpr unsigned kIsolinesTag = 438;
constexpr unsigned kVectorsTag = 439;
constexpr unsigned kColoursTag = 440;
constexpr unsigned kIsosurfacesTag = 441;

// The short name of the results parameter a view setting names (by its
// identifier); the setting's text itself when the results do not know it.
std::wstring ParameterShortName(CDoc* doc, const std::wstring& parameter) {
  IVisualizationParameters* set = doc->GetResultsParameters();
  qv::Bstr identifier(parameter), shortName;
  if (set == nullptr || FAILED(set->GetShortNameByGUID(identifier.get(), shortName.out())) ||
      shortName.str().empty())
    return parameter;
  return shortName.str();
}

void FillDialog(CSaveImageDlg* dialog, CDoc* doc, CModelView* view) {
  const TImageAttributesData& a = doc->ImageAttributes();
  dialog->document = doc;
  dialog->view = view;
  dialog->sizePreset = a.sizeMode;
  dialog->viewWidth = view->m_viewport[2];
  dialog->viewHeight = view->m_viewport[3];
  dialog->width = a.sizeMode == kViewSizePreset ? dialog->viewWidth : a.imageWidth;
  dialog->height = a.sizeMode == kViewSizePreset ? dialog->viewHeight : a.imageHeight;
  dialog->outputMode = a.autoNaming;
  dialog->path = a.imageFile;
  dialog->folder = a.pictureFolder;
  dialog->nameTemplate = a.namePattern;
  dialog->resultsMomentLabel = ResultsMomentLabel(doc);
  dialog->plotsLabel = view->GetDisplayedParamsTag();
  dialog->shownPlotName = view->GetFirstShownPlotName();
}

void StoreDialog(const CSaveImageDlg& dialog, TImageAttributesData* a) {
  a->sizeMode = dialog.sizePreset;
  a->imageWidth = dialog.width;
  a->imageHeight = dialog.height;
  a->autoNaming = dialog.outputMode;
  a->imageFile = dialog.path;
  a->pictureFolder = dialog.folder;
  a->namePattern = dialog.nameTemplate;
}

}  // namespace

int CModelView::SaveImage() {
  CDoc* doc = GetDoc();
  if (doc == nullptr) return 0;
  CSaveImageDlg dialog;
  {
    CPostResScope scope;
    FillDialog(&dialog, doc, this);
    if (dialog.DoModal() != IDOK) return 0;
  }
  StoreDialog(dialog, &doc->ImageAttributes());
  if (dialog.sizePreset == kViewSizePreset) {
    doc->Redraw();
    Sleep(kRedrawWaitMs);
    doc->m_scene.SaveViewBitmap(this, dialog.path);
    return 1;
  }
  // The picture request: the host-view events record the next frame in
  // feedback mode and write the picture from that record.
  doc->m_scene.m_pictureFile = dialog.path;
  doc->m_scene.m_pictureWidth = dialog.width;
  doc->m_scene.m_pictureHeight = dialog.height;
  m_feedbackRequest = 1;
  m_feedbackStart = 1;
  doc->Redraw();
  return 1;
}

std::wstring CModelView::GetFirstShownPlotName() const {
  CDoc* doc = GetDoc();
  if (doc == nullptr || !doc->AreResultsLoaded()) return std::wstring();
  static constexpr struct {
    int map;
    int kind;
  } kOrder[] = {{kCutPlotMap, 0}, {kProfile3DMap, 9}, {kSurfacePlotMap, 1}, {kTrajectoryMap, 4}};
  for (const auto& group : kOrder) {
    std::wstring found;
    DisplayMap(group.map).ForEach([&](const std::wstring& key, const TFeatureDisplayRec& rec) {
      if (!found.empty() || rec.hidden != 0) return;
      if (CQVPostPlot* plot = doc->FindFeature(group.kind, key.c_str())) found = plot->name;
    });
    if (!found.empty()) return found;
  }
  return std::wstring();
}

std::wstring CModelView::GetDisplayedParamsTag() const {
  CDoc* doc = GetDoc();
  if (doc == nullptr || !doc->AreResultsLoaded()) return std::wstring();
  const CQVPostViewSettings& s = Settings();
  const CColorBar& bar = m_colorBar;
  std::wstring tag;
  CPostResScope scope;
  const auto add = [&](unsigned text, const std::wstring& param) {
    if (!tag.empty()) tag += L"_";
    tag += LoadPostString(text) + L"_" + ParameterShortName(doc, param);
  };
  if (bar.kind >= 1) add(bar.counts[CColorBar::kContours] > 0 ? kContoursTag : kColoursTag, s.contoursParam);
  if (bar.counts[CColorBar::kIsolines] > 0 && s.isolinesFlag == 0) add(kIsolinesTag, s.isolinesParam);
  if (bar.counts[CColorBar::kVectors] > 0) add(kVectorsTag, s.vectorsParam);
  if (bar.counts[CColorBar::kIsosurfaces] > 0) add(kIsosurfacesTag, s.isosurfaceParam);
  return tag;
}
