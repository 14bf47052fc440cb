// Menus and toolbars that add-ins give the stand-in host, kept as records
// in the order of the calls: what the post command lists (`menus`,
// `toolbars`) and what the host would show. The frame object takes the
// menu calls for the application.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/cad/host_event_object.h"
#include "hostapi/IHostApp.h"

namespace qv::host {

enum class MenuKind { item, separator, menu, context };
const char* menu_kind_name(MenuKind kind);  // "item", "separator", "menu", "context"

// One menu entry. Texts are UTF-8.
struct MenuRecord {
  MenuKind kind = MenuKind::item;
  LONG document_type = 0;  // the type of the active document when added (0: none)
  std::string path;        // the menu path ("@"-joined, innermost first)
  LONG position = -1;
  std::string text;        // empty for a separator and a (sub)menu
  std::string callback;    // empty for a separator and a (sub)menu
  LONG selection_type = 0; // context items
  bool operator==(const MenuRecord&) const = default;
};

struct ToolbarButtonRecord {
  LONG index = 0;
  std::string command, update, tooltip, hint;
  bool operator==(const ToolbarButtonRecord&) const = default;
};

struct ToolbarRecord {
  LONG id = 0;
  LONG cookie = 0;
  std::string module;  // the module named by the last show or hide ("QVPOST")
  std::string title, small_bitmap, large_bitmap;
  LONG menu_position = -1;
  LONG document_types = 0;
  bool visible = false;  // created hidden
  std::vector<ToolbarButtonRecord> buttons;
};

// The menus and toolbars of the application.
class MenuTable {
 public:
  bool add(MenuRecord record);
  // The item "text@path" with `callback`, or the (sub)menu `path` when
  // `callback` is empty, of a document type; false when there is none.
  bool remove_menu(LONG document_type, const std::string& item_path, const std::string& callback);
  bool remove_context(LONG document_type, LONG selection_type, const std::string& text,
                      const std::string& callback);
  LONG add_toolbar(ToolbarRecord toolbar);  // the new id
  ToolbarRecord* toolbar(LONG id);
  bool remove_toolbar(LONG id);

  const std::vector<MenuRecord>& menus() const { return menus_; }
  // The entries removed, in the order of their removal.
  const std::vector<MenuRecord>& removed() const { return removed_; }
  const std::vector<ToolbarRecord>& toolbars() const { return toolbars_; }

 private:
  bool erase_first(const std::function<bool(const MenuRecord&)>& match);

  std::vector<MenuRecord> menus_;
  std::vector<MenuRecord> removed_;
  std::vector<ToolbarRecord> toolbars_;
  LONG next_toolbar_id_ = 1;
};

class HostApp;

// The application's main frame. Items go to the menus of the active
// document's type at the time of the call.
class HostFrame final : public HostEventObject<IHostFrame> {
 public:
  explicit HostFrame(HostApp* app);

  HRESULT AddMenuItem(BSTR menuPath, BSTR itemText, LONG position, BSTR callback,
                      VARIANT_BOOL* added) override;                                 // slot 7
  HRESULT AddMenu(BSTR menuPath, LONG position, VARIANT_BOOL* added) override;  // slot 8
  HRESULT AddMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback,
                           BSTR customNames, BSTR hint, VARIANT_BOOL* added) override;  // slot 14

 private:
  ComPtr<IHostApp> app_reference_;  // keeps the application while the frame is held
  HostApp* app_;
};

}  // namespace qv::host
