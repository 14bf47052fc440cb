// Saving a workbook as an .xlsx file (libxlsxwriter). The file is written
// beside the target and renamed over it only when everything was written;
// a failure leaves an older file of that name as it was.
//
// Numbers are written as doubles with the library's 16 significant digits
// ("%.16G": within a few units of the 16th digit, not always the exact
// double back); a number the format cannot hold (NaN, infinity) stays
// blank. Texts are UTF-8, at most 32767 characters a cell (a longer one
// fails the save). Defined names are kept.
// A chart sheet's chart is a line chart, or a scatter chart with straight
// lines when its x values are numbers that are not evenly spaced; scatter
// types stay scatter charts and the clustered-column default a column
// chart. No macro part is ever written.
#pragma once

#include <string>

#include "platform/office/office_model.h"

namespace qv::office {

// Throws COfficeError with the reason when the file was not written.
void SaveWorkbookXlsx(const CWorkbook& book, const std::string& target);

}  // namespace qv::office
