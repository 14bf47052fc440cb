// Widens a combo box's drop-down list to its widest item: the items'
// text extents plus the font's average character width, at least the
// combo's width, plus the two edges, plus a scroll bar when the items do
// not fit the dropped list's height. Answers 1.
#pragma once

#include "platform/ui/combo_box.h"

int FitComboDropWidth(qv::ui::CComboBox* combo);
