// The two captions of the window-space pass: the loaded results' time (or
// iteration), and the contour parameter's name, unit and range.
#include <GL/gl.h>

#include <cwctype>
#include <string>

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/SceneDecorations.h"

namespace {

// Unit category of the time.
constexpr int32_t kTimeCategory = 22;

// Strips spaces at both ends; tabs and other white space stay. An empty or all-space text gives an
// empty string.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  // For " mm " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

void CaptionAt(CModelView* view, unsigned listBase, int fromTop, const std::wstring& text) {
  // The colour must be set before glRasterPos2i, because OpenGL stores the current colour with the
  // raster position.
  glColor3f(0.0f, 0.0f, 0.0f);
  glListBase(listBase);
  // y grows upward from the bottom edge, so the distance from the top is taken off the viewport
  // height: 800 - 20 = 780.
  glRasterPos2i(180, view->m_viewport[3] - fromTop);
  DrawGlyphText(text, view, 0, listBase, 0);
  glListBase(0);
}

}  // namespace

void COpenGL::DrawTimeCaption(CModelView* view, unsigned listBase) {
  if (view == nullptr || m_doc == nullptr || view->m_showIterationInfo == 0) return;
  const std::wstring text =
      m_doc->HasCalculationResultsFlag()
          ? L"Time = " + m_doc->FormatValueText(m_doc->GetLoadedTimeValue(), kTimeCategory, true)
          : L"Iteration = " + std::to_wstring(m_doc->GetLoadedIterationValue());
  CaptionAt(view, listBase, 20, text);
}

void COpenGL::DrawParameterCaption(CModelView* view, unsigned listBase) {
  if (view == nullptr || m_doc == nullptr || view->m_showGlobalMinMax == 0) return;
  IVisualizationParameters* set = m_doc->GetResultsParameters();
  if (set == nullptr) return;
  const qv::Bstr id(view->Settings().contoursParam);
  qv::Bstr name;
  LONG category = 0;
  // If either lookup fails the whole caption is dropped; the unit and both range values depend on
  // the category fetched here.
  if (FAILED(set->GetNameByGUID(id.get(), name.out())) || FAILED(set->GetUnitKindByGUID(id.get(), &category)))
    return;
  const std::wstring unit = Trimmed(m_doc->GetUnitNameText(category));
  double minimum = 0.0, maximum = 0.0;
  // A nonzero result means no range is available, and nothing is drawn.
  if (view->GetParamRange(view->Settings().contoursParam, &minimum, &maximum) != 0) return;
  const std::wstring low = m_doc->FormatValueText(minimum, category, false);
  const std::wstring high = m_doc->FormatValueText(maximum, category, false);
  // A parameter without a unit leaves out the unit's brackets: "Name [1; 5]" instead of "Name [mm]
  // [1; 5]".
  const std::wstring text = unit.empty() ? name.str() + L" [" + low + L"; " + high + L"]"
                                         : name.str() + L" [" + unit + L"] [" + low + L"; " + high + L"]";
  CaptionAt(view, listBase, 40, text);
}
