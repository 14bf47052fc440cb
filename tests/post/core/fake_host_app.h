// A small recording host application for the post-processor's start-up,
// menu and toolbar tests: it keeps every menu, context item, toolbar and
// attribute definition it is given, logs the calls in order, and can be
// told to refuse the first menu item or the context-item removals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostAttributeDef.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"

namespace post_test {

inline std::wstring text_of(BSTR text) { return qv::bstr_to_wstring(text); }

// IDispatch without type information, as the fakes need nothing more.
template <class I>
class FakeDispatch : public qv::ComObject<I> {
 public:
  // Zero type infos is COM's answer for an object that cannot describe itself. With the name
  // lookup and Invoke refusing as well, the fakes can only be driven through their vtable, not by
  // late binding.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// One record shape serves the three add calls of FakeFrame, and `call` tells how to read the rest.
// For "item" and "menu" docType is taken from the active document, 0 when there is none; for
// "context" it is the document type passed in the call.
struct MenuRecord {
  int docType = 0;        // the active document's type when it was added
  std::wstring call;      // "item", "menu", "context"
  std::wstring path;      // menu path (context items: empty)
  int position = 0;       // context items: the selection type
  std::wstring text;
  std::wstring callback;
};

// Created by AddToolbar and then updated in place: AddToolbarButton appends to `buttons` in call
// order, and ShowToolbar and HideToolbar flip `shown`.
struct ToolbarRecord {
  LONG id = 0;
  std::wstring title, smallBitmap, largeBitmap;
  LONG menuPosition = 0, documentTypes = 0;
  std::vector<std::wstring> buttons;  // "index|command|update|tooltip|hint"
  bool shown = false;
};

class FakeAttributeDef : public FakeDispatch<IHostAttributeDef> {
 public:
  explicit FakeAttributeDef(std::wstring name) : name(std::move(name)) {}
  HRESULT AddParameter(BSTR parameter, LONG type, double defaultValue, LONG, VARIANT_BOOL* added) override {
    // Stored as "name:type:default" with the default cut to an integer, so a parameter "Index" of
    // type 2 with default 1.9 reads "Index:2:1". The unnamed last LONG is not recorded.
    params.push_back(text_of(parameter) + L":" + std::to_wstring(type) + L":" +
                     std::to_wstring(static_cast<int>(defaultValue)));
    if (added) *added = -1;
    return S_OK;
  }
  HRESULT Register(VARIANT_BOOL* done) override {
    // A refusal shows only in the `done` flag and in `registered`; the call itself still returns
    // S_OK, so a caller that looks at the HRESULT alone takes it for success.
    registered = !refuseRegister;
    if (done) *done = registered ? -1 : 0;
    return S_OK;
  }
  std::wstring name;
  std::vector<std::wstring> params;
  bool registered = false;
  bool refuseRegister = false;
};

// A document that is little more than a type and a path. Queries for views, configurations and
// selections come back empty, and the two numbered host calls leave their number in `calls` so
// that a test can check their order.
class FakeModelDoc : public FakeDispatch<IHostModelDoc> {
 public:
  FakeModelDoc(LONG type, std::wstring path) : type(type), path(std::move(path)) {}
  HRESULT GetActiveView(IHostModelView** view) override {
    if (view) *view = nullptr;
    // S_FALSE passes the SUCCEEDED test, so a caller has to check the returned pointer as well.
    // The same holds for the two configuration getters below, while the enumerator and the
    // selection manager fail outright with E_NOTIMPL.
    return S_FALSE;
  }
  HRESULT GetPathName(BSTR* out) override {
    *out = qv::bstr_from_wstring(path);
    return S_OK;
  }
  HRESULT GetType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  HRESULT HostCall100() override {
    calls.push_back("100");
    return S_OK;
  }
  HRESULT SelectByName2(BSTR, BSTR, VARIANT_BOOL* selected) override {
    if (selected) *selected = 0;
    return S_OK;
  }
  HRESULT GetChangeValue(LONG* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT HostCall349() override {
    calls.push_back("349");
    return S_OK;
  }
  HRESULT SetBlockingState(LONG) override { return S_OK; }
  HRESULT ResetBlockingState() override { return S_OK; }
  HRESULT ShowConfiguration(BSTR, VARIANT_BOOL* shown) override {
    if (shown) *shown = 0;
    return S_OK;
  }
  HRESULT GetBlockingState(LONG* state) override {
    *state = 0;
    return S_OK;
  }
  HRESULT GetConfigurationCount(LONG* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetConfigurationNames(LONG* count, BSTR*) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetConfigurationByName(BSTR, IHostConfiguration** configuration) override {
    *configuration = nullptr;
    return S_FALSE;
  }
  HRESULT GetActiveConfiguration(IHostConfiguration** configuration) override {
    *configuration = nullptr;
    return S_FALSE;
  }
  HRESULT EnumModelViews(IEnumHostModelViews** views) override {
    *views = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GraphicsRedraw() override { return S_OK; }
  HRESULT GetSelectionManager(IHostSelectionMgr** manager) override {
    *manager = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetTitle(BSTR* title) override {
    *title = qv::bstr_from_wstring(path);
    return S_OK;
  }

  LONG type;
  std::wstring path;
  std::vector<std::string> calls;
};

// Declared ahead because the frame and the application refer to each other. The frame's add
// methods use the application's members, so their bodies follow the FakeHostApp class.
class FakeHostApp;

class FakeFrame : public FakeDispatch<IHostFrame> {
 public:
  explicit FakeFrame(FakeHostApp* app) : app_(app) {}
  HRESULT AddMenuItem(BSTR menuPath, BSTR itemText, LONG position, BSTR callback, VARIANT_BOOL* added) override;
  HRESULT AddMenu(BSTR menuPath, LONG position, VARIANT_BOOL* added) override;
  HRESULT AddMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback, BSTR, BSTR,
                           VARIANT_BOOL* added) override;

 private:
  // A plain pointer without a reference: a frame must not be used after its application is gone.
  FakeHostApp* app_;
};

class FakeHostApp : public FakeDispatch<IHostApp> {
 public:
  // Each successful call makes a new frame whose first reference goes to the caller. No state is
  // lost by that, since the frames write their records into this application's `menus`.
  HRESULT GetFrame(IHostFrame** frame) override {
    if (refuseFrame) {
      *frame = nullptr;
      return E_FAIL;
    }
    *frame = new FakeFrame(this);
    return S_OK;
  }
  HRESULT RevisionNumber(BSTR* revision) override {
    if (revisionFails) return E_FAIL;
    *revision = qv::bstr_from_wstring(revisionText);
    return S_OK;
  }
  HRESULT DefineAttribute(BSTR name, IHostAttributeDef** definition) override {
    *definition = nullptr;
    if (refuseAttributes) return E_FAIL;
    auto* def = new FakeAttributeDef(text_of(name));
    // The reference from `new` goes to the caller and this second one belongs to `definitions`. A
    // test can therefore still read the parameters after the caller has released its own; the
    // destructor drops the list's references.
    def->AddRef();
    definitions.push_back(def);
    *definition = def;
    return S_OK;
  }
  HRESULT RemoveMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback, BSTR, BSTR,
                              VARIANT_BOOL* removed) override {
    // Logged before the answer is chosen, so a refused removal appears in the log too. Document
    // type 1 and selection type 2 give "remove-context|1|2|text|callback".
    log.push_back(L"remove-context|" + std::to_wstring(documentType) + L"|" + std::to_wstring(selectionType) + L"|" +
                  text_of(itemText) + L"|" + text_of(callback));
    *removed = refuseContextRemoval ? 0 : -1;
    return S_OK;
  }
  HRESULT RemoveMenu(LONG documentType, BSTR itemPath, BSTR callback, VARIANT_BOOL* removed) override {
    // The "<null>" ending keeps a missing callback apart from an empty string in the log.
    log.push_back(L"remove|" + std::to_wstring(documentType) + L"|" + text_of(itemPath) + L"|" + text_of(callback) +
                  (callback ? L"" : L"<null>"));
    *removed = -1;
    return S_OK;
  }
  HRESULT ShowToolbar(BSTR module, LONG toolbarId) override {
    log.push_back(L"show|" + text_of(module) + L"|" + std::to_wstring(toolbarId));
    // An unknown id is still logged and answered with S_OK; only the `shown` flag has nothing to
    // change.
    if (auto* t = toolbar(toolbarId)) t->shown = true;
    return S_OK;
  }
  HRESULT HideToolbar(BSTR module, LONG toolbarId) override {
    log.push_back(L"hide|" + text_of(module) + L"|" + std::to_wstring(toolbarId));
    if (auto* t = toolbar(toolbarId)) t->shown = false;
    return S_OK;
  }
  // The state is 0 for a shown toolbar and 1 for a hidden one, the reverse of the `shown` flag. An
  // unknown id fails and leaves `state` unwritten.
  HRESULT GetToolbarState(BSTR, LONG toolbarId, LONG, LONG* state) override {
    auto* t = toolbar(toolbarId);
    if (!t) return E_INVALIDARG;
    *state = t->shown ? 0 : 1;
    return S_OK;
  }
  HRESULT GetBusyState(LONG code, VARIANT_BOOL* yes) override {
    // The codes asked about are kept whatever the answer. One code at a time counts as busy, and
    // with the default busyCode of 0 that is a query for 0.
    busyQueries.push_back(code);
    *yes = code == busyCode ? -1 : 0;
    return S_OK;
  }
  HRESULT GetMenuName(LONG number, BSTR* name) override {
    if (number == 2) *name = qv::bstr_from_wstring(L"&View");
    else if (number == 8) *name = qv::bstr_from_wstring(L"Toolbars");
    else return E_INVALIDARG;
    return S_OK;
  }
  HRESULT RemoveToolbar(LONG cookie, LONG toolbarId, VARIANT_BOOL* removed) override {
    // Only the log changes. The record stays in `toolbars`, where a test can still inspect it and
    // where it keeps the size-based ids from being handed out twice.
    log.push_back(L"remove-toolbar|" + std::to_wstring(cookie) + L"|" + std::to_wstring(toolbarId));
    *removed = -1;
    return S_OK;
  }
  HRESULT AddToolbarButton(LONG cookie, LONG toolbarId, LONG index, BSTR command, BSTR update, BSTR tooltip,
                           BSTR hint, VARIANT_BOOL* added) override {
    lastCookie = cookie;
    auto* t = toolbar(toolbarId);
    // A button for an unknown toolbar is dropped and reported through `added`, not through the
    // HRESULT.
    if (t)
      t->buttons.push_back(std::to_wstring(index) + L"|" + text_of(command) + L"|" + text_of(update) + L"|" +
                           text_of(tooltip) + L"|" + text_of(hint));
    *added = t ? -1 : 0;
    return S_OK;
  }
  HRESULT GetActiveDoc(IHostModelDoc** document) override {
    *document = activeDoc;
    if (!activeDoc) return S_FALSE;
    // The caller receives a reference of its own, apart from the one this application holds.
    activeDoc->AddRef();
    return S_OK;
  }
  HRESULT AddToolbar(LONG cookie, BSTR title, BSTR smallBitmap, BSTR largeBitmap, LONG menuPosition,
                     LONG documentTypes, LONG* toolbarId) override {
    lastCookie = cookie;
    ToolbarRecord t;
    // Ids follow the number of toolbars added so far: the first gets 11, the second 12.
    t.id = static_cast<LONG>(toolbars.size()) + 11;
    t.title = text_of(title);
    t.smallBitmap = text_of(smallBitmap);
    t.largeBitmap = text_of(largeBitmap);
    t.menuPosition = menuPosition;
    t.documentTypes = documentTypes;
    toolbars.push_back(t);
    *toolbarId = t.id;
    return S_OK;
  }

  // The pointer leads into the vector, so the next AddToolbar may invalidate it; look the toolbar
  // up again instead of keeping it.
  ToolbarRecord* toolbar(LONG id) {
    for (auto& t : toolbars)
      if (t.id == id) return &t;
    return nullptr;
  }
  LONG active_type() const {
    LONG type = 0;
    if (activeDoc) activeDoc->GetType(&type);
    return type;
  }
  // Sets the active document (the fake holds one reference).
  void set_active(FakeModelDoc* doc) {
    // The new reference is taken before the old one is released, so setting the document that is
    // already active cannot destroy it in between.
    if (doc) doc->AddRef();
    if (activeDoc) activeDoc->Release();
    activeDoc = doc;
  }
  ~FakeHostApp() override {
    set_active(nullptr);
    for (auto* d : definitions) d->Release();
  }

  std::vector<MenuRecord> menus;
  std::vector<ToolbarRecord> toolbars;
  std::vector<FakeAttributeDef*> definitions;
  std::vector<std::wstring> log;
  std::vector<LONG> busyQueries;
  FakeModelDoc* activeDoc = nullptr;
  std::wstring revisionText = L"25.1.0";
  bool revisionFails = false;
  bool refuseFrame = false;
  bool refuseFirstMenuItem = false;
  bool refuseContextRemoval = false;
  bool refuseAttributes = false;
  LONG busyCode = 0;
  LONG lastCookie = 0;
};

inline HRESULT FakeFrame::AddMenuItem(BSTR menuPath, BSTR itemText, LONG position, BSTR callback,
                                      VARIANT_BOOL* added) {
  // The item to refuse is recognised by its callback text, not by its place in the sequence. While
  // the flag is set, each item whose callback contains that name is refused, leaves no record and
  // still returns S_OK.
  const bool refuse = app_->refuseFirstMenuItem && text_of(callback).find(L"OnLoadUnloadResults") != std::wstring::npos;
  *added = refuse ? 0 : -1;
  if (!refuse)
    app_->menus.push_back({static_cast<int>(app_->active_type()), L"item", text_of(menuPath), static_cast<int>(position),
                           text_of(itemText), text_of(callback)});
  return S_OK;
}

inline HRESULT FakeFrame::AddMenu(BSTR menuPath, LONG position, VARIANT_BOOL* added) {
  *added = -1;
  app_->menus.push_back({static_cast<int>(app_->active_type()), L"menu", text_of(menuPath), static_cast<int>(position),
                         L"", L""});
  return S_OK;
}

inline HRESULT FakeFrame::AddMenuPopupItem(LONG documentType, LONG selectionType, BSTR itemText, BSTR callback, BSTR,
                                           BSTR, VARIANT_BOOL* added) {
  *added = -1;
  // Here `position` carries the selection type, and the document type comes from the argument,
  // since a context item can be added for a type other than the active document's.
  app_->menus.push_back({static_cast<int>(documentType), L"context", L"", static_cast<int>(selectionType),
                         text_of(itemText), text_of(callback)});
  return S_OK;
}

}  // namespace post_test
