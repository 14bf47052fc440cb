// What the dialogs' outline and table grids do alike, on the one grid
// model of the ui/ layer (platform/ui/grid.h):
//  - the outline keys of a property grid: with the cursor in column 0,
//    Left collapses the current row's group and Right expands it; in any
//    other column the keys pass;
//  - the cell editor refused in the name column (event 21 cancelled for
//    column 0);
//  - the whole grid as clipboard text: every cell, header row and column 0
//    included, followed by a tab, each row ended by CR LF. A grid with no
//    text at all leaves the clipboard as it was.
#pragma once

#include "platform/ui/grid.h"

// The key event (-602) of an outline grid; true when it collapsed or
// expanded the current row.
bool OutlineKeyDown(qv::ui::CGrid& grid, const qv::ui::SGridEvent& event);
// Event 21: the edit refused in column 0.
void RefuseNameColumnEdit(qv::ui::SGridEvent& event);
// The grid's text as above; empty when no cell holds text.
std::wstring GridClipboardText(const qv::ui::CGrid& grid);
// Puts that text on the clipboard as Unicode text; FALSE when there is no
// text (the clipboard unchanged) or the clipboard refused it.
BOOL CopyGridToClipboard(const qv::ui::CGrid& grid);
