// What the two saved-settings dialogs share: the list of the document's
// saved view-settings records by name, the record of a name, and the
// deletion with its confirmation (the protected entry refused) and the
// Delete key on the list that asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

class CDoc;
class CQVPostViewSettings;

namespace saved_settings {

// Fills the list with every record's name in the map's order and
// selects the first.
void FillNames(CDoc* doc, qv::ui::CListBox* list);
// The key and record whose name equals `name` (case-sensitive); false
// when none has it.
bool FindByName(CDoc* doc, const std::wstring& name, std::wstring* key, CQVPostViewSettings** record);
// Deletes the list's selected record after the question; the protected
// entry shows its message instead. The host document is marked modified
// on a deletion.
void DeleteSelected(CDoc* doc, qv::ui::CListBox* list);
// True for a key-down of Delete on the dialog's list of names (the
// dialogs delete the selected record then).
bool IsDeleteOnList(const MSG* msg, const qv::ui::CDialog& dialog, int32_t listId);

}  // namespace saved_settings
