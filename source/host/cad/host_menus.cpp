/*
 * Keeps the menu and toolbar entries that add-ins register, and turns the frame's menu calls into
 * such records. Each frame call converts its BSTR texts to UTF-8, fills a record and passes it to
 * the application's MenuTable. The table appends it, or refuses it when it has no path and is not
 * a context entry. Removal takes an entry out of the live list and keeps a copy in a second one.
 */
#include "host/cad/host_menus.h"

#include <algorithm>
#include <utility>

#include "host/cad/host_app.h"

namespace qv::host {

const char* menu_kind_name(MenuKind kind) {
  switch (kind) {
    case MenuKind::item: return "item";
    case MenuKind::separator: return "separator";
    case MenuKind::menu: return "menu";
    case MenuKind::context: return "context";
  }
  return "item";
}

bool MenuTable::add(MenuRecord record) {
  if (record.kind != MenuKind::context && record.path.empty()) return false;
  menus_.push_back(std::move(record));
  return true;
}

bool MenuTable::erase_first(const std::function<bool(const MenuRecord&)>& match) {
  auto it = std::find_if(menus_.begin(), menus_.end(), match);
  if (it == menus_.end()) return false;
  // Copied before the erase, which invalidates the iterator. Of several equal entries only the
  // first goes, so each further one takes another call.
  removed_.push_back(*it);
  menus_.erase(it);
  return true;
}

bool MenuTable::remove_menu(LONG document_type, const std::string& item_path, const std::string& callback) {
  return erase_first([&](const MenuRecord& m) {
    if (m.document_type != document_type) return false;
    if (callback.empty()) return m.kind == MenuKind::menu && m.path == item_path;
    // The text is joined in front of the stored path: text "Run" under path "Tools" is matched by
    // "Run@Tools".
    return m.kind == MenuKind::item && m.callback == callback && m.text + "@" + m.path == item_path;
  });
}

bool MenuTable::remove_context(LONG document_type, LONG selection_type, const std::string& text,
                               const std::string& callback) {
  return erase_first([&](const MenuRecord& m) {
    return m.kind == MenuKind::context && m.document_type == document_type && m.selection_type == selection_type &&
           m.text == text && m.callback == callback;
  });
}

LONG MenuTable::add_toolbar(ToolbarRecord toolbar) {
  // Overwrites any id the caller set. Ids count up from 1 and are not reused after a removal, so a
  // stale id finds nothing.
  toolbar.id = next_toolbar_id_++;
  toolbars_.push_back(std::move(toolbar));
  return toolbars_.back().id;
}

// The pointer leads into the vector, so it holds only until the next toolbar is added or removed.
ToolbarRecord* MenuTable::toolbar(LONG id) {
  auto it = std::find_if(toolbars_.begin(), toolbars_.end(), [&](const ToolbarRecord& t) { return t.id == id; });
  return it == toolbars_.end() ? nullptr : &*it;
}

bool MenuTable::remove_toolbar(LONG id) {
  auto it = std::find_if(toolbars_.begin(), toolbars_.end(), [&](const ToolbarRecord& t) { return t.id == id; });
  if (it == toolbars_.end()) return false;
  toolbars_.erase(it);
  return true;
}

HostFrame::HostFrame(HostApp* app) : app_reference_(ComPtr<IHostApp>::share(app)), app_(app) {}

HRESULT HostFrame::AddMenuItem(BSTR menuPath, BSTR itemText, LONG position, BSTR callback,
                               VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  MenuRecord record;
  record.text = utf8_of(itemText);
  record.callback = utf8_of(callback);
  // Only an entry with neither text nor callback is a separator; either one alone makes it an
  // item.
  record.kind = record.text.empty() && record.callback.empty() ? MenuKind::separator : MenuKind::item;
  record.document_type = app_->active_document_type();
  record.path = utf8_of(menuPath);
  record.position = position;
  *added = app_->menu_table().add(std::move(record)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostFrame::AddMenu(BSTR menuPath, LONG position, VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  MenuRecord record;
  record.kind = MenuKind::menu;
  record.document_type = app_->active_document_type();
  record.path = utf8_of(menuPath);
  record.position = position;
  *added = app_->menu_table().add(std::move(record)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostFrame::AddMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback,
                                    BSTR, BSTR, VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  MenuRecord record;
  record.kind = MenuKind::context;
  // The caller names the document type here, whereas the other two calls take the active
  // document's.
  record.document_type = documentType;
  record.selection_type = selectionType;
  record.text = utf8_of(itemText);
  record.callback = utf8_of(callback);
  *added = app_->menu_table().add(std::move(record)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace qv::host
