// The module's export for the host's `CellTable` line: the mesh cell
// tables of the document's loaded results, written as the mesh feature's
// export writes them.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;

struct SPostCellTableRequest {
  double box[6] = {};            // as the results library's cell filter takes it
  int32_t choices[5] = {};       // per cell category 0 to 4: 0 none, 1 to 5 the choice
  int32_t withCellSize = 0;      // the cell-size (and second cell) columns
  const wchar_t* const* names = nullptr;  // parameter names (the parameter set's)
  int32_t nameCount = 0;
  const wchar_t* file = nullptr;  // the text file (text mode)
  int32_t sheet = 0;              // 0 a text file, 1 a spreadsheet workbook
  // Told the share done (0 to 1000) after each category; a nonzero answer
  // stops the export, which then writes nothing (an old file stays).
  int32_t (*progress)(void* context, int32_t permille) = nullptr;
  void* progressContext = nullptr;
};

// Writes one block per chosen category into the text file (through a
// temporary file beside it) or into a new workbook of the spreadsheet
// application. The number of blocks written; 0 when no results are loaded,
// nothing was chosen, the library listed nothing or the file could not be
// written (an old file of that name is then left as it was); -1 for a
// request that is not valid.
QV_EXPORT int32_t PostWriteCellTables(IPostDoc* doc, const SPostCellTableRequest* request);
