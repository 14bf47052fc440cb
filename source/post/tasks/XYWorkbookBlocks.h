// The workbook side shared by the XY tasks (sketch curves and curve
// entities): the parameter's heading and column pair, the title line, and
// one two-column block (abscissa, value) per piece of a curve's values,
// each block headed by the abscissa's caption and "curve name_k", with one
// empty row between blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CDoc;
class CExcelThread;
struct SXYRequest;

// A plot parameter as the loaded results describe it.
struct SXYParameter {
  std::wstring name;
  int32_t unitKind = 0;
};

// The parameter of that identifier (GUID text); false when the results
// do not know it.
bool LookupXYParameter(CDoc* doc, const std::wstring& id, SXYParameter* out);
// The title line's text (the model file, " [project text]") and the
// project folder.
std::wstring XYWorkbookTitle(CDoc* doc, std::wstring* folder);
// The template path of the XY workbooks.
std::wstring XYTemplatePath();
// The caption of an abscissa choice (1 to 8; others empty).
std::wstring XYAbscissaCaption(int32_t choice);

// Opens the workbook (the first call makes it from the template and names
// it in `workbook`) and places the parameter's heading in its column pair
// below what is there; 0 when a step failed.
int StartXYParameter(CExcelThread& sheet, const std::wstring& templatePath, std::wstring& workbook,
                     const std::wstring& title, const std::wstring& heading);

// The blocks of parameter k of one evaluated request; `abscissa` gives a
// returned point's abscissa (SI) from its position and arc length. 0 when
// a header write failed.
int WriteXYBlocks(CExcelThread& sheet, CDoc* doc, const SXYRequest& request, int k, int32_t choice, int32_t unitKind,
                  const std::function<double(const double* point, double length)>& abscissa);
