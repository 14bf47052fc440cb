// The stand-in host application: the object an add-in gets at start-up
// (InitUserDLL3), with its documents, frame menus, add-in toolbars and
// attribute definitions, and its application events.
//
// A host program (`tevlor post`, tests) drives it through the C++ calls
// below; each one fires the events the real host would, in its order, on
// the calling thread (the host's user-interface thread). Texts are UTF-8.
//
//   auto app = qv::host::HostApp::create();
//   InitUserDLL3(app.get(), cookie);                    // the add-in connects its sink
//   HostDocument* doc = app->open_document(folder, &error);
//   app->activate_configuration(doc, "Cooled");
//   app->select(doc, "Front Plane");
//   app->close_document(doc);
//   ExitUserDLL3();
//   app->destroy();                                     // the destroy event
//
// menus(), toolbars() and attribute_definitions() are the records the
// add-in left, for the JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_attributes.h"
#include "host/cad/host_document.h"
#include "host/cad/host_event_object.h"
#include "host/cad/host_menus.h"
#include "hostapi/IHostApp.h"
#include "hostapi/IHostModeler.h"

namespace qv::host {

inline constexpr const char* kHostRevision = "25.1.0";

class HostApp final : public HostEventObject<IHostApp> {
 public:
  static ComPtr<HostApp> create();

  // The application answers the modeler (IHostModeler) besides its own
  // interfaces: one modeler object for the application's life.
  HRESULT QueryInterface(REFIID iid, void** object) override;

  HRESULT GetFrame(IHostFrame** frame) override;                                             // slot 15
  HRESULT RevisionNumber(BSTR* revision) override;                                           // slot 25
  HRESULT DefineAttribute(BSTR name, IHostAttributeDef** definition) override;               // slot 32
  HRESULT RemoveMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback,
                              BSTR customNames, BSTR hint, VARIANT_BOOL* removed) override;  // slot 61
  HRESULT RemoveMenu(LONG documentType, BSTR itemPath, BSTR callback, VARIANT_BOOL* removed) override;  // slot 62
  HRESULT ShowToolbar(BSTR module, LONG toolbarId) override;                                 // slot 71
  HRESULT HideToolbar(BSTR module, LONG toolbarId) override;                                 // slot 72
  HRESULT GetToolbarState(BSTR module, LONG toolbarId, LONG which, LONG* state) override;    // slot 74
  // The display toggles live in the view state of the active document's
  // active view; without one a toggle reads off and cannot be set (S_FALSE).
  HRESULT GetUserPreferenceToggle(LONG toggle, VARIANT_BOOL* on) override;                  // slot 98
  HRESULT SetUserPreferenceToggle(LONG toggle, VARIANT_BOOL on) override;                   // slot 99
  // picture: preference 99, the viewport background, is white; other
  // numbers are E_INVALIDARG.
  HRESULT GetUserPreferenceIntegerValue(LONG preference, LONG* value) override;
  HRESULT GetBusyState(LONG code, VARIANT_BOOL* yes) override;                               // slot 102
  HRESULT GetMenuName(LONG number, BSTR* name) override;                                     // slot 112
  HRESULT RemoveToolbar(LONG cookie, LONG toolbarId, VARIANT_BOOL* removed) override;        // slot 158
  HRESULT AddToolbarButton(LONG cookie, LONG toolbarId, LONG index, BSTR command, BSTR update, BSTR tooltip,
                           BSTR hint, VARIANT_BOOL* added) override;                         // slot 159
  HRESULT GetActiveDoc(IHostModelDoc** document) override;                                   // slot 165
  HRESULT AddToolbar(LONG cookie, BSTR title, BSTR smallBitmap, BSTR largeBitmap, LONG menuPosition,
                     LONG documentTypes, LONG* toolbarId) override;                          // slot 197

  // Opens the project folder's model as a part document: "project.json"
  // and the model it names, read as the main add-in reads them (the
  // document keeps that project), with the project's "configurations"
  // (default one, "Default"). The document becomes active, then the
  // application fires file-open (its path name), active-document change
  // and active-model-document change. Null with the project reader's
  // message when the folder cannot be opened.
  HostDocument* open_document(const std::string& folder, std::string* error);
  // A document without a model (tests: assemblies, drawings), made active
  // and announced as open_document does.
  HostDocument* add_document(LONG type, const std::string& path_name,
                             const std::vector<std::string>& configurations);
  // Closes a document: its views' and its own destroy events; then, when
  // it was active, the latest remaining document becomes active (or none)
  // with the two active-document events. False for an unknown document.
  bool close_document(HostDocument* document);
  // Makes a document active with the two active-document events; false for
  // an unknown document. Nothing happens when it is active already.
  bool activate_document(HostDocument* document);
  // The document's configuration switch (HostDocument::activate_configuration).
  bool activate_configuration(HostDocument* document, const std::string& name);
  // A selection change in the document (HostDocument::select).
  bool select(HostDocument* document, const std::string& text);
  // The application's destroy event (the host is closing); the documents
  // stay until the application goes.
  void destroy();

  HostDocument* active_document() const { return active_; }
  std::vector<HostDocument*> documents() const;
  LONG active_document_type() const { return active_ ? active_->type() : kHostDocNone; }

  const std::vector<MenuRecord>& menus() const { return menus_.menus(); }
  const std::vector<MenuRecord>& removed_menus() const { return menus_.removed(); }
  const std::vector<ToolbarRecord>& toolbars() const { return menus_.toolbars(); }
  // Every definition made through slot 32, in order.
  std::vector<AttributeDefRecord> attribute_definitions() const;
  MenuTable& menu_table() { return menus_; }

 protected:
  ~HostApp() override;

 private:
  HostApp();
  HostDocument* adopt(ComPtr<HostDocument> document);
  bool owns(const HostDocument* document) const;
  void fire_active_changes();

  std::vector<ComPtr<HostDocument>> documents_;
  HostDocument* active_ = nullptr;
  MenuTable menus_;
  std::vector<std::shared_ptr<AttributeDefRecord>> attribute_defs_;
  ComPtr<IHostModeler> modeler_;
};

}  // namespace qv::host
