/*
 * Holds the application's state (open documents, the active one, menus and toolbars, attribute
 * definitions) and answers the host's COM calls from it. Opening and adding a document both end in
 * adopt, which stores it, makes it active and fires the events. Closing or activating a document
 * fires the same pair of change events, but only when the active document really changes. State is
 * updated before those events go out, so a sink that calls back sees the new situation.
 */
#include "host/cad/host_app.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "host/addin/qv_project.h"
#include "host/cad/host_modeler.h"

namespace qv::host {
namespace {

// The host's own menu texts by number (GetMenuName).
const std::map<LONG, const char*> kMenuNames = {
    {1, "File"}, {2, "View"}, {3, "Insert"}, {4, "Tools"}, {5, "Window"},
    {6, "Help"}, {7, "Edit"}, {8, "Toolbars"},
};

}  // namespace

// attach takes over the new object's first reference instead of adding one.
ComPtr<HostApp> HostApp::create() { return ComPtr<HostApp>::attach(new HostApp); }

HostApp::HostApp() : HostEventObject<IHostApp>({DIID_DHostAppEvents}) {}

// The documents are let go without events: no sink may call into an
// application that is being destroyed.
HostApp::~HostApp() = default;

HRESULT HostApp::QueryInterface(REFIID iid, void** object) {
  if (object && iid == IID_IHostModeler) {
    // The modeler is made on the first request and kept, so later requests get the same object;
    // AddRef gives the caller a reference apart from the one held here.
    if (!modeler_) modeler_ = ComPtr<IHostModeler>::attach(qvhost::CreateHostModeler(0.0));
    modeler_->AddRef();
    *object = modeler_.get();
    return S_OK;
  }
  return HostEventObject::QueryInterface(iid, object);
}

HRESULT HostApp::GetFrame(IHostFrame** frame) {
  if (!frame) return E_POINTER;
  *frame = new HostFrame(this);
  return S_OK;
}

HRESULT HostApp::RevisionNumber(BSTR* revision) {
  if (!revision) return E_POINTER;
  *revision = new_bstr(kHostRevision);
  return S_OK;
}

HRESULT HostApp::DefineAttribute(BSTR name, IHostAttributeDef** definition) {
  if (!definition) return E_POINTER;
  *definition = nullptr;
  const std::string text = utf8_of(name);
  if (text.empty()) return E_INVALIDARG;
  // The list and the returned object share one record, so the definition stays listed after the
  // caller releases the object. The list takes its copy of the pointer first, because the pointer
  // is then moved into the object.
  auto record = std::make_shared<AttributeDefRecord>();
  record->name = text;
  attribute_defs_.push_back(record);
  *definition = new HostAttributeDef(std::move(record));
  return S_OK;
}

HRESULT HostApp::RemoveMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback, BSTR,
                                     BSTR, VARIANT_BOOL* removed) {
  // The two unnamed strings play no part in the match; finding no such item is reported through
  // *removed, not as a failed call.
  if (!removed) return E_POINTER;
  *removed = menus_.remove_context(documentType, selectionType, utf8_of(itemText), utf8_of(callback))
                 ? VARIANT_TRUE
                 : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostApp::RemoveMenu(LONG documentType, BSTR itemPath, BSTR callback, VARIANT_BOOL* removed) {
  if (!removed) return E_POINTER;
  *removed = menus_.remove_menu(documentType, utf8_of(itemPath), utf8_of(callback)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostApp::ShowToolbar(BSTR module, LONG toolbarId) {
  ToolbarRecord* toolbar = menus_.toolbar(toolbarId);
  if (!toolbar) return E_INVALIDARG;
  toolbar->module = utf8_of(module);
  toolbar->visible = true;
  return S_OK;
}

HRESULT HostApp::HideToolbar(BSTR module, LONG toolbarId) {
  ToolbarRecord* toolbar = menus_.toolbar(toolbarId);
  if (!toolbar) return E_INVALIDARG;
  // Hiding only clears the flag: the record and its buttons stay, so ShowToolbar can bring the
  // toolbar back.
  toolbar->module = utf8_of(module);
  toolbar->visible = false;
  return S_OK;
}

HRESULT HostApp::GetToolbarState(BSTR, LONG toolbarId, LONG, LONG* state) {
  if (!state) return E_POINTER;
  // State 0 means visible and 1 hidden. The 1 is written before the lookup is tested, so an
  // unknown toolbar leaves a defined value beside E_INVALIDARG.
  const ToolbarRecord* toolbar = menus_.toolbar(toolbarId);
  *state = 1;
  if (!toolbar) return E_INVALIDARG;
  *state = toolbar->visible ? 0 : 1;
  return S_OK;
}

HRESULT HostApp::GetUserPreferenceToggle(LONG toggle, VARIANT_BOOL* on) {
  if (!on) return E_POINTER;
  // The toggles belong to the active document's view, not to the application. Without a view the
  // answer is VARIANT_FALSE with S_FALSE, which SUCCEEDED still accepts.
  HostView* view = active_ ? active_->active_view() : nullptr;
  *on = view && view->display_toggle(toggle) ? VARIANT_TRUE : VARIANT_FALSE;
  return view ? S_OK : S_FALSE;
}

HRESULT HostApp::GetUserPreferenceIntegerValue(LONG preference, LONG* value) {
  if (value == nullptr) return E_POINTER;
  // Any other preference is refused with *value left untouched.
  if (preference != 99) return E_INVALIDARG;
  *value = 0xFFFFFF;
  return S_OK;
}

HRESULT HostApp::SetUserPreferenceToggle(LONG toggle, VARIANT_BOOL on) {
  HostView* view = active_ ? active_->active_view() : nullptr;
  if (!view) return S_FALSE;
  // Any nonzero value counts as on, since VARIANT_TRUE is -1 and not 1.
  view->set_display_toggle(toggle, on != 0);
  return S_OK;
}

HRESULT HostApp::GetBusyState(LONG, VARIANT_BOOL* yes) {
  if (!yes) return E_POINTER;
  *yes = VARIANT_FALSE;
  return S_OK;
}

HRESULT HostApp::GetMenuName(LONG number, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // The result is already null here, so an unknown number leaves the caller no stray string to
  // free.
  auto it = kMenuNames.find(number);
  if (it == kMenuNames.end()) return E_INVALIDARG;
  *name = new_bstr(it->second);
  return S_OK;
}

HRESULT HostApp::RemoveToolbar(LONG, LONG toolbarId, VARIANT_BOOL* removed) {
  if (!removed) return E_POINTER;
  *removed = menus_.remove_toolbar(toolbarId) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostApp::AddToolbarButton(LONG, LONG toolbarId, LONG index, BSTR command, BSTR update, BSTR tooltip,
                                  BSTR hint, VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  *added = VARIANT_FALSE;
  ToolbarRecord* toolbar = menus_.toolbar(toolbarId);
  // An unknown toolbar is not a failed call: the caller gets S_OK and must look at *added, which
  // is still VARIANT_FALSE.
  if (!toolbar) return S_OK;
  toolbar->buttons.push_back({index, utf8_of(command), utf8_of(update), utf8_of(tooltip), utf8_of(hint)});
  *added = VARIANT_TRUE;
  return S_OK;
}

HRESULT HostApp::GetActiveDoc(IHostModelDoc** document) {
  // share takes a reference and detach passes it to the caller, who must release it. With no
  // active document the result is null and S_FALSE.
  if (!document) return E_POINTER;
  *document = active_ ? ComPtr<IHostModelDoc>::share(active_).detach() : nullptr;
  return active_ ? S_OK : S_FALSE;
}

HRESULT HostApp::AddToolbar(LONG cookie, BSTR title, BSTR smallBitmap, BSTR largeBitmap, LONG menuPosition,
                            LONG documentTypes, LONG* toolbarId) {
  if (!toolbarId) return E_POINTER;
  ToolbarRecord toolbar;
  toolbar.cookie = cookie;
  toolbar.title = utf8_of(title);
  toolbar.small_bitmap = utf8_of(smallBitmap);
  toolbar.large_bitmap = utf8_of(largeBitmap);
  toolbar.menu_position = menuPosition;
  toolbar.document_types = documentTypes;
  *toolbarId = menus_.add_toolbar(std::move(toolbar));
  return S_OK;
}

HostDocument* HostApp::open_document(const std::string& folder, std::string* error) {
  std::string message;
  auto project = ComPtr<qvhost::CQVProject>::attach(qvhost::CQVProject::Open(folder, nullptr, &message));
  // The message reaches the caller only on failure, and only if it passed a string for it; no
  // document is added then.
  if (!project) {
    if (error) *error = message;
    return nullptr;
  }
  // The model's path is taken relative to the project folder, and ".." is folded without touching
  // the disk: folder /p/a with ../m/x gives /p/m/x. An absolute model path replaces the folder.
  const std::string model = (std::filesystem::path(project->Folder()) / project->File().model).lexically_normal().string();
  return adopt(ComPtr<HostDocument>::attach(
      new HostDocument(kHostDocPart, model, project->File().configurations, project.get())));
}

HostDocument* HostApp::add_document(LONG type, const std::string& path_name,
                                    const std::vector<std::string>& configurations) {
  return adopt(ComPtr<HostDocument>::attach(new HostDocument(type, path_name, configurations, nullptr)));
}

HostDocument* HostApp::adopt(ComPtr<HostDocument> document) {
  // Read before the move below empties the smart pointer.
  HostDocument* opened = document.get();
  documents_.push_back(std::move(document));
  // A sink may drop the last outside reference to the application during the events; this one
  // keeps it alive until the method returns.
  ComPtr<HostApp> self = ComPtr<HostApp>::share(this);
  active_ = opened;
  qv::EventArgs path;
  // The open event carries the document's path and goes out before the two change events.
  path.add_bstr(qv::from_utf8(opened->path_name()));
  events().fire(kAppFileOpenNotify, path);
  fire_active_changes();
  return opened;
}

void HostApp::fire_active_changes() {
  events().fire(kAppActiveDocChangeNotify);
  events().fire(kAppActiveModelDocChangeNotify);
}

bool HostApp::owns(const HostDocument* document) const {
  // Only addresses are compared, so the document itself is not touched before it is known to be in
  // the list.
  return std::any_of(documents_.begin(), documents_.end(),
                     [&](const ComPtr<HostDocument>& d) { return d.get() == document; });
}

bool HostApp::close_document(HostDocument* document) {
  if (!document || !owns(document)) return false;
  ComPtr<HostApp> self = ComPtr<HostApp>::share(this);
  // This reference keeps the document alive after the erase below drops the list's own.
  ComPtr<HostDocument> closing = ComPtr<HostDocument>::share(document);
  closing->close();
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                  [&](const ComPtr<HostDocument>& d) { return d.get() == document; }),
                   documents_.end());
  // Closing a document in the background leaves the active one as it is and fires no change
  // events.
  if (active_ != document) return true;
  // The latest opened of those left takes over: with A, B, C open and C active, closing C
  // activates B. After the last one closes the active document is null, and the events still fire.
  active_ = documents_.empty() ? nullptr : documents_.back().get();
  fire_active_changes();
  return true;
}

bool HostApp::activate_document(HostDocument* document) {
  if (!document || !owns(document)) return false;
  // Already active counts as success, without events.
  if (active_ == document) return true;
  ComPtr<HostApp> self = ComPtr<HostApp>::share(this);
  active_ = document;
  fire_active_changes();
  return true;
}

bool HostApp::activate_configuration(HostDocument* document, const std::string& name) {
  // The checks run left to right, so a null or foreign document gives false before its own method
  // is called.
  return document && owns(document) && document->activate_configuration(name);
}

bool HostApp::select(HostDocument* document, const std::string& text) {
  if (!document || !owns(document)) return false;
  document->select(text);
  return true;
}

void HostApp::destroy() {
  // This only tells the sinks; documents and menus are left as they are. The extra reference
  // guards against a sink releasing the application meanwhile.
  ComPtr<HostApp> self = ComPtr<HostApp>::share(this);
  events().fire(kAppDestroyNotify);
}

std::vector<HostDocument*> HostApp::documents() const {
  // The pointers carry no references of their own: one is good only while its document stays open
  // or the caller holds a reference.
  std::vector<HostDocument*> out;
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

std::vector<AttributeDefRecord> HostApp::attribute_definitions() const {
  // The records are copied, so changing the result does not alter the stored definitions.
  std::vector<AttributeDefRecord> out;
  for (const auto& d : attribute_defs_) out.push_back(*d);
  return out;
}

}  // namespace qv::host
