/*
 * Receives the host application's events and keeps theApp's document records and active document
 * in step with them. `OnFileNew` does the registering; `OnFileOpen` leads to it, and
 * `OnActiveDocChange` reaches it for a document without a record. `OnActiveModelDocChange` only
 * switches the active record. While `templateDoc` is set these handlers do nothing, and
 * `OnDestroy` lets go of the host's objects and ends the sink.
 */
#include "post/core/CHostAppEventSink.h"

#include <string>
#include <utility>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostEvents.h"
#include "hostapi/IHostModelDoc.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"
#include "post/core/HostCalls.h"

namespace host = qv::post::host;

namespace {

// Turns a member handler into a plain function for the table. The cast holds because the table is
// handed out by this class itself.
template <BOOL (CHostAppEventSink::*Method)()>
bool NoArguments(swEventSink& sink, const DISPPARAMS&) {
  return (static_cast<CHostAppEventSink&>(sink).*Method)() != FALSE;
}

bool FileOpen(swEventSink& sink, const DISPPARAMS& params) {
  return static_cast<CHostAppEventSink&>(sink).OnFileOpen(EventTextArgument(params, 0)) != FALSE;
}

}  // namespace

// The host's events in the order of the application's event map; the
// destroy event ends the sink.
std::span<const swEventSink::EventEntry> CHostAppEventSink::GetEventTable() const {
  // Static because the returned span only points at the entries.
  static const EventEntry table[] = {
      {kAppActiveModelDocChangeNotify, NoArguments<&CHostAppEventSink::OnActiveModelDocChange>},
      {kAppActiveDocChangeNotify, NoArguments<&CHostAppEventSink::OnActiveDocChange>},
      {kAppFileOpenNotify, FileOpen},
      {kAppFileNewNotify, NoArguments<&CHostAppEventSink::OnFileNew>},
      {kAppDestroyNotify, NoArguments<&CHostAppEventSink::OnDestroy>},
  };
  return table;
}

// The path is not used: `OnFileNew` asks the host for the active document instead.
BOOL CHostAppEventSink::OnFileOpen(BSTR) {
  if (theApp.templateDoc) return FALSE;
  theApp.AddMenus();
  OnFileNew();
  return FALSE;
}

BOOL CHostAppEventSink::OnFileNew() {
  if (theApp.templateDoc) return FALSE;
  IHostModelDoc* doc = nullptr;
  if (!host::ActiveDoc(theApp.hostApp(), &doc) || !doc) return TRUE;
  const int type = host::DocType(doc);
  if (!theApp.addInLink()) theApp.addInLink_ = new CAddInLink();
  // The host's reference is released on this and every later way out.
  if (theApp.Contains(doc) || type == kHostDocNone || type == kHostDocDrawing) {
    doc->Release();
    return TRUE;
  }
  CDocProjects* record = nullptr;
  try {
    record = new CDocProjects(doc, type == kHostDocPart ? 1 : 0);
  } catch (...) {
    doc->Release();
    return TRUE;
  }
  // A refused record is still owned here and must be deleted; after a successful insert it stays
  // in the map, even if SetActive then fails.
  if (!theApp.Insert(record, doc)) {
    CDocMap::DeleteRecord(record);
    doc->Release();
    ShowInternalError(L"HandleEvents.cpp", 216, L"New ModelDoc already exists!");
    return TRUE;
  }
  if (!theApp.SetActive(doc)) {
    doc->Release();
    ShowInternalError(L"HandleEvents.cpp", 225, L":Bad access to active document!");
    return TRUE;
  }
  record->SyncConfigurations();
  doc->Release();
  return TRUE;
}

BOOL CHostAppEventSink::OnActiveDocChange() {
  if (theApp.templateDoc) return FALSE;
  IHostModelDoc* doc = nullptr;
  bool none = false;
  if (!host::ActiveDocStatus(theApp.hostApp(), &doc, &none) || none || !doc) return TRUE;
  std::wstring name;
  const bool named = host::DocName(doc, name);
  const bool tracked = theApp.Contains(doc);
  if (named && !tracked) host::DocStartCall(doc);
  // Released before registering, as `OnFileNew` fetches its own reference.
  doc->Release();
  if (named && !tracked) {
    qv::Bstr text(name);
    OnFileOpen(text.get());
  }
  return FALSE;
}

BOOL CHostAppEventSink::OnActiveModelDocChange() {
  if (theApp.templateDoc) return FALSE;
  IHostModelDoc* doc = nullptr;
  host::ActiveDoc(theApp.hostApp(), &doc);
  theApp.AddMenus();
  // Without a usable record the active one is cleared, so the previous document does not stay
  // active.
  if (!doc || !theApp.SetActive(doc)) theApp.ClearActive();
  if (doc) doc->Release();
  return FALSE;
}

BOOL CHostAppEventSink::OnDestroy() {
  for (auto*& definition : theApp.attributeDefs) {
    // The slot is emptied before the release, so no released pointer stays in it.
    if (definition) std::exchange(definition, nullptr)->Release();
  }
  theApp.SetHostApp(nullptr);
  if (theApp.appSink == this) theApp.appSink = nullptr;
  // Comes after the last use of `this`.
  DeleteSink();
  return TRUE;
}
