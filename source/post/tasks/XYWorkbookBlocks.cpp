/*
 * Writes the values of a curve into a workbook as two-column blocks. The lookup supplies the
 * parameter's name and unit kind, StartXYParameter opens the workbook and places the heading, and
 * WriteXYBlocks then adds the blocks. The place in the sheet is kept in the static row and column
 * of CExcelThread, which these calls share, so they must run in this order and for one sheet at a
 * time. Numbers are converted from SI to the document's units as they are written.
 */
#include "post/tasks/XYWorkbookBlocks.h"

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "post/core/CExcelThread.h"
#include "post/core/PostResScope.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/tasks/CParamTableThread.h"

namespace {

constexpr wchar_t kTemplateName[] = L"xyplot.xlt";
constexpr unsigned kTemplateFolderText = 25;
// Abscissa captions by choice (1 to 8).
constexpr unsigned kAbscissaTexts[] = {74, 75, 76, 28, 29, 30, 27, 269};

std::wstring PostText(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

}  // namespace

bool LookupXYParameter(CDoc* doc, const std::wstring& id, SXYParameter* out) {
  IVisualizationParameters* parameters = doc->GetResultsParameters();
  IVisualizationParameter* parameter = nullptr;
  qv::Bstr guid(id);
  // Only S_OK counts as found; S_FALSE or a null pointer also gives false and leaves out
  // unchanged.
  if (parameters == nullptr || parameters->GetParameterByGUID(guid.get(), &parameter) != S_OK || parameter == nullptr)
    return false;
  qv::Bstr name;
  LONG unitKind = 0;
  parameter->GetName(name.out());
  parameter->GetUnitKind(&unitKind);
  parameter->Release();
  out->name = name.str();
  out->unitKind = unitKind;
  return true;
}

std::wstring XYWorkbookTitle(CDoc* doc, std::wstring* folder) {
  std::wstring title;
  folder->clear();
  void* files = nullptr;
  if (doc->GetProjectFiles(&files) != S_OK || files == nullptr) return title;
  // Takes over the reference that GetProjectFiles returned, so it is released on return.
  const auto set = qv::ComPtr<IQVProjectFiles>::attach(static_cast<IQVProjectFiles*>(files));
  qv::Bstr model, text, project;
  if (SUCCEEDED(set->GetModelFileName(model.out()))) title = model.str();
  if (SUCCEEDED(set->GetProjectText(text.out())) && !text.str().empty()) title += L" [" + text.str() + L"]";
  if (SUCCEEDED(set->GetProjectFolder(project.out()))) *folder = project.str();
  return title;
}

std::wstring XYTemplatePath() { return GetResDir() + L"\\" + PostText(kTemplateFolderText) + L"\\" + kTemplateName; }

std::wstring XYAbscissaCaption(int32_t choice) {
  return choice >= 1 && choice <= 8 ? PostText(kAbscissaTexts[choice - 1]) : std::wstring();
}

int StartXYParameter(CExcelThread& sheet, const std::wstring& templatePath, std::wstring& workbook,
                     const std::wstring& title, const std::wstring& heading) {
  CExcelThread::s_row = 1;
  CExcelThread::s_column = 1;
  if (sheet.OpenWorkbook(templatePath, workbook) == 0) return 0;
  return sheet.FindHeadingColumn(heading, 2) != 0 && sheet.MeasureRegion() != 0 &&
                 sheet.PutProjectLine(title, 2) != 0 && sheet.PutHeading(heading) != 0
             ? 1
             : 0;
}

int WriteXYBlocks(CExcelThread& sheet, CDoc* doc, const SXYRequest& request, int k, int32_t choice, int32_t unitKind,
                  const std::function<double(const double* point, double length)>& abscissa) {
  const XY_PLOT& xy = request.xy;
  // A missing curve or parameter means nothing to write, not a failure.
  if (xy.result_x_n == nullptr || k >= xy.n_params) return 1;
  const int32_t n = xy.result_x_n[k];
  const std::wstring caption = XYAbscissaCaption(choice) + L" (" + doc->GetUnitNameText(kUnitCategoryLength) + L")";
  int ok = 1;
  // A non-zero break flag ends a piece at that point, which still belongs to it: five points with
  // a break at index 1 give the pieces 0 to 1 and 2 to 4.
  for (int32_t from = 0, piece = 1; from < n; ++piece) {
    int32_t to = from;
    while (to < n - 1 && xy.result_break[k][to] == 0) ++to;
    const int32_t rows = to - from + 1;
    const std::wstring headers[2] = {caption, request.name + L"_" + std::to_wstring(piece)};
    if (sheet.PutRow(2, headers, false) == 0) return 0;
    VARIANT matrix;
    VariantInit(&matrix);
    double* cells = CExcelThread::CreateVariantMatrix(&matrix, rows, 2);
    if (cells == nullptr) return 0;
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t at = from + i;
      // The matrix is filled column by column: the abscissas take the first run of cells and the
      // values the run after it.
      cells[i] = doc->FromSIValue(abscissa(xy.result_x[k] + 3 * at, xy.result_lx[k][at]), kUnitCategoryLength);
      cells[rows + i] = doc->FromSIValue(xy.result_val[k][at], unitKind);
    }
    // The array must be unlocked before VariantClear, which fails on a locked one.
    SafeArrayUnaccessData(matrix.parray);
    ok &= sheet.PutTable(2, rows, CExcelThread::s_row + 1, &matrix, nullptr);
    VariantClear(&matrix);
    // With three values and the row at 5, the values fill rows 6 to 8 and the next block starts at
    // 10, leaving row 9 empty.
    CExcelThread::s_row += rows + 2;
    from = to + 1;
  }
  return ok;
}
