// The mesh cell tables in `tevlor post`:
//
//   CellTable box=XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX choices=C0,C1,C2,C3,C4
//             [params=NAME,...] [cellsize=0|1] FILE.txt|FILE.xlsx
//     the cells of the five categories (0 to 4; a choice of 0 leaves the
//     category out, 1 to 5 pick the category's cells) inside the box, with
//     the values of the named parameters, one block per category: into a
//     text file, or into a workbook saved to FILE.xlsx. `out.value` is the
//     number of blocks written.
//
// Relative paths are taken from the project folder. Bad usage exits 2; no
// loaded results, no block written or a file that cannot be written exit
// 1 with nothing written.
#pragma once

#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct SPostCellTableRequest;

namespace tevlor::post {

using PostWriteCellTablesFn = int32_t (*)(IPostDoc*, const SPostCellTableRequest*);

int RunCellTableLine(IPostDoc* doc, PostWriteCellTablesFn write, const std::string& projectFolder,
                     const SLine& line, SLineReport* report, std::string* reason);

}  // namespace tevlor::post
