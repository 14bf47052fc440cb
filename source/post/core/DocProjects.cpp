/*
 * Keeps one host document's state: a post document per configuration, an event sink per host view,
 * the active post document, and a host pointer per thread. A configuration change goes through
 * SelectActiveConfiguration, which picks the active document and ties the view sinks to its model
 * views, while SyncViews picks up new host views and gives each registered document a model view
 * for them. Registered documents are owned and released here; template documents are only listed.
 * Teardown empties each map before releasing its contents, so that callbacks find nothing half
 * destroyed.
 */
#include "post/core/DocProjects.h"

#include <algorithm>
#include <string>

#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "platform/win/prompt.h"
#include "platform/win/sync.h"
#include "post/core/HandleEvents.h"
#include "post/core/HostCalls.h"
#include "post/core/PostDocCalls.h"

namespace host = qv::post::host;
namespace doccalls = qv::post::doccalls;

namespace {

// Releases a host interface on scope exit.
template <class I>
struct Held {
  I* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Copying is disabled above because two holders of one pointer would release it twice.
  ~Held() {
    if (p) p->Release();
  }
};

void ShowConfigNamesError(int line) {
  const std::wstring text = L"DocProjects.cpp(" + std::to_wstring(line) + L") cannot get config names";
  MessageBoxW(nullptr, text.c_str(), L"QVPOST", MB_OK);
}

}  // namespace

// The order matters: the host pointer is stored first because InitConfigurations reads it back
// through GetModelDoc, and the sink must exist before it can be advised. If the change value
// cannot be read, the member keeps its initial value.
CDocProjects::CDocProjects(IHostModelDoc* hostDoc, int partFlagIn) : partFlag(partFlagIn) {
  SetModelDoc(hostDoc);
  ClearTemplatesAndActive();
  LONG change = 0;
  if (host::ChangeValue(hostDoc, &change)) hostChangeValue = change;
  if (partFlag == 1)
    partSink = new swPartEvents(this);
  else
    assemblySink = new swAssemblyEvents(this);
  GetDocSink()->Advise(hostDoc);
  InitConfigurations();
}

CDocProjects::~CDocProjects() {
  // Views go first, then the registered documents, each detached before its release so that it no
  // longer points to this record. The redraw needs the host pointer, so ReleaseThreadDocs has to
  // stay last.
  doccalls::ClosePostDialogWindows();
  RemoveAllViews();
  const auto registered = configurations.entries();
  configurations.clear();
  activeDoc = nullptr;
  for (const auto& [configuration, doc] : registered) {
    doccalls::DetachFromRecord(doc);
    doccalls::ReleaseDoc(doc);
  }
  // Documents of the template list are not ours, but they must not keep a
  // pointer to a record that is gone.
  const std::list<CDoc*> templates = templateDocs;
  templateDocs.clear();
  for (CDoc* doc : templates) doccalls::DetachFromRecord(doc);
  // The sink is not deleted here; it only loses its way back to the record, so an event that still
  // arrives does not reach freed memory through it.
  if (swDocEvents* sink = GetDocSink()) sink->record = nullptr;
  partSink = nullptr;
  assemblySink = nullptr;
  host::GraphicsRedraw(GetModelDoc());
  ReleaseThreadDocs();
}

// Answers for the calling thread only. A pointer stored by one thread is not seen by another,
// which gets null until SetModelDoc has run there.
IHostModelDoc* CDocProjects::GetModelDoc() const {
  IHostModelDoc* const* found = threadDocs.find(GetCurrentThreadId());
  return found ? *found : nullptr;
}

void CDocProjects::SetModelDoc(IHostModelDoc* hostDoc) {
  const DWORD thread = GetCurrentThreadId();
  // The new reference is taken before the old one is released. Setting the same pointer again thus
  // goes from one reference to two and back to one, and never touches zero. Passing null just
  // drops this thread's entry.
  if (hostDoc) hostDoc->AddRef();
  IHostModelDoc* previous = GetModelDoc();
  if (hostDoc)
    threadDocs.set(thread, hostDoc);
  else
    threadDocs.remove(thread);
  if (previous) previous->Release();
}

// Releases the pointers of all threads, not just the caller's, so afterwards GetModelDoc is null
// everywhere.
void CDocProjects::ReleaseThreadDocs() {
  const auto entries = threadDocs.entries();
  threadDocs.clear();
  for (const auto& [thread, hostDoc] : entries)
    if (hostDoc) hostDoc->Release();
}

swDocEvents* CDocProjects::GetDocSink() const {
  if (partSink) return partSink;
  return assemblySink;
}

void CDocProjects::InitConfigurations() {
  IHostModelDoc* hostDoc = GetModelDoc();
  LONG count = 0;
  if (!host::ConfigurationCount(hostDoc, &count) || count <= 0) return;
  std::vector<std::wstring> names;
  if (!host::ConfigurationNames(hostDoc, count, names) || names.empty()) {
    ShowConfigNamesError(__LINE__);
    return;
  }
  for (const std::wstring& name : names) {
    // Declared inside the loop so that each configuration is released before the next is fetched.
    // A name that cannot be resolved is skipped.
    Held<IHostConfiguration> configuration;
    if (host::ConfigurationByName(hostDoc, name, &configuration.p) && configuration.p)
      EnsureModelSize(configuration.p);
  }
  SelectActiveConfiguration(1);
}

void CDocProjects::EnsureModelSize(IHostConfiguration* configuration) {
  CDoc* const* doc = configurations.find(configuration);
  // A size of exactly 0.0 stands for not yet measured, so a document that already has a size is
  // left alone.
  if (doc && doccalls::ModelSize(*doc) == 0.0) doccalls::UpdateModelSize(*doc);
}

// Looks up by pointer only. An unknown configuration leaves no active document and returns 0, and
// the template list is emptied whenever the active document changes.
int CDocProjects::SetActiveConfiguration(IHostConfiguration* configuration, int updateSize) {
  CDoc* const* found = configurations.find(configuration);
  if (!found) {
    if (activeDoc) templateDocs.clear();
    activeDoc = nullptr;
    return 0;
  }
  CDoc* doc = *found;
  int busy = 0;
  if (partFlag == 0 && assemblySink) busy = assemblySink->configChanging;
  // Must run before activeDoc is overwritten. The first activation counts as busy, so it does not
  // measure the model even with updateSize set to 1; a second call for the same configuration
  // does, if the size is still 0.0. An assembly in the middle of a configuration change is held
  // off the same way.
  if (!activeDoc) busy = 1;
  if (activeDoc != doc) templateDocs.clear();
  activeDoc = doc;
  if (busy == 0 && updateSize != 0 && doccalls::ModelSize(doc) == 0.0)
    doccalls::UpdateModelSize(doc);
  return 1;
}

void CDocProjects::SelectActiveConfiguration(int updateSize) {
  IHostModelDoc* hostDoc = GetModelDoc();
  {
    Held<IHostConfiguration> configuration;
    if (!host::ActiveConfiguration(hostDoc, &configuration.p) || !configuration.p) return;
    SetActiveConfiguration(configuration.p, updateSize);
  }
  if (!activeDoc) return;
  Held<IHostModelView> active;
  host::ActiveView(hostDoc, &active.p);
  doccalls::SelectView(activeDoc, active.p);
  for (const auto& [hostView, viewRecord] : views.entries()) {
    if (!doccalls::FindModelView(activeDoc, hostView)) {
      doccalls::AddNewModelView(activeDoc, viewRecord, hostView);
      // Selects the host's active view again after each addition, so the selection does not depend
      // on which view was added last.
      doccalls::SelectView(activeDoc, active.p);
    }
    // Each view sink points to the model view of the active document, so this must be redone for
    // every view when the configuration changes, not just for new ones.
    viewRecord->modelView = doccalls::FindModelView(activeDoc, hostView);
  }
}

void CDocProjects::SyncViews() {
  IHostModelDoc* hostDoc = GetModelDoc();
  Held<IHostModelView> active;
  if (!host::ActiveView(hostDoc, &active.p) || !active.p) return;
  // The host's views are enumerated only when its active view is not yet known here. A known
  // active view goes straight to the loop at the end.
  if (!SelectView(active.p)) {
    std::vector<IHostModelView*> hostViews;
    if (!host::Views(hostDoc, hostViews)) return;
    for (IHostModelView* hostView : hostViews) {
      if (views.contains(hostView)) {
        // The enumeration hands over a reference for each view. A known view already has a sink
        // holding one, so the extra reference is given back.
        hostView->Release();
        continue;
      }
      // The view record keeps the enumerator's reference.
      auto* viewRecord = new swViewEvents(this, hostView);
      AddView(viewRecord, hostView);
    }
    SelectView(active.p);
    if (activeDoc) doccalls::Redraw(activeDoc);
  }
  // Runs on both paths, since a document registered after the views were found has no model views
  // yet.
  for (const auto& [configuration, doc] : configurations.entries()) CreateModelViews(doc);
}

void CDocProjects::CreateModelViews(CDoc* doc) {
  if (!doc) return;
  Held<IHostModelView> active;
  host::ActiveView(GetModelDoc(), &active.p);
  for (const auto& [hostView, viewRecord] : views.entries()) {
    // Skipping views the document already has makes repeated calls harmless, which SyncViews
    // depends on.
    if (doccalls::FindModelView(doc, hostView)) continue;
    doccalls::AddNewModelView(doc, viewRecord, hostView);
    doccalls::SelectView(doc, hostView);
    if (doccalls::ResultsLoaded(doc)) doccalls::ApplyViewSettings(doc, hostView);
  }
}

// Adds no reference: the record takes over the caller's, and UnregisterConfiguration or the
// destructor releases it. Replacing an existing entry also clears the active document and the
// template list.
int CDocProjects::RegisterDoc(CDoc* doc, IHostConfiguration* configuration) {
  if (configurations.contains(configuration)) UnregisterConfiguration(configuration);
  configurations.set(configuration, doc);
  return 1;
}

int CDocProjects::UnregisterConfiguration(IHostConfiguration* configuration) {
  CDoc* const* found = configurations.find(configuration);
  if (!found) return 0;
  CDoc* doc = *found;
  // The entry goes before the document is released, so that the document's
  // teardown never meets itself in the map.
  configurations.remove(configuration);
  // The outgoing document counts as active while it is taken down, whichever was active before.
  // ClearTemplatesAndActive then drops the pointer, so afterwards the caller has to select an
  // active configuration again.
  activeDoc = doc;
  doccalls::DetachFromRecord(doc);
  doccalls::ReleaseDoc(doc);
  ClearTemplatesAndActive();
  return 1;
}

int CDocProjects::IsDocOfConfiguration(CDoc* doc, IHostConfiguration* configuration) const {
  CDoc* const* found = configurations.find(configuration);
  return found && *found == doc ? 1 : 0;
}

// Tries the pointer first, then the name without regard to case, so another pointer to a
// configuration named "DEFAULT" finds the document registered for "Default".
CDoc* CDocProjects::FindDocByConfiguration(IHostConfiguration* configuration) const {
  if (!configuration) return nullptr;
  if (CDoc* const* found = configurations.find(configuration)) return *found;
  std::wstring name;
  if (!host::ConfigurationName(configuration, name)) return nullptr;
  for (const auto& [registered, doc] : configurations.entries()) {
    std::wstring other;
    if (host::ConfigurationName(registered, other) && host::SameTextNoCase(name, other))
      return doc;
  }
  return nullptr;
}

// On 0 the view record was not stored and stays with the caller.
int CDocProjects::AddView(swViewEvents* viewRecord, IHostModelView* hostView) {
  if (views.contains(hostView)) return 0;
  views.set(hostView, viewRecord);
  return 1;
}

int CDocProjects::SelectView(IHostModelView* hostView) {
  swViewEvents* const* found = views.find(hostView);
  if (!found) return 0;
  currentViewRecord = *found;
  return 1;
}

int CDocProjects::RemoveAllViews() {
  const auto entries = views.entries();
  views.clear();
  currentViewRecord = nullptr;
  for (const auto& [hostView, viewRecord] : entries) {
    // The link back is cut before the sink is deleted, so that its teardown cannot call into this
    // record.
    viewRecord->record = nullptr;
    viewRecord->DeleteSink();
  }
  return 1;
}

// Only drops the entry; the sink itself is not deleted here, unlike in RemoveAllViews.
bool CDocProjects::ForgetView(IHostModelView* hostView) {
  swViewEvents* const* found = views.find(hostView);
  if (!found) return false;
  // Compared before the removal, because found points into the map.
  if (*found == currentViewRecord) currentViewRecord = nullptr;
  views.remove(hostView);
  return true;
}

void CDocProjects::RemoveViewFromDocs(IHostModelView* hostView) {
  for (const auto& [configuration, doc] : configurations.entries())
    doccalls::RemoveModelView(doc, hostView);
  // Template documents have model views of the same host views.
  for (CDoc* doc : std::list<CDoc*>(templateDocs)) doccalls::RemoveModelView(doc, hostView);
}

void CDocProjects::FocusFirstView() {
  if (activeDoc) doccalls::FocusFirstModelView(activeDoc);
}

void CDocProjects::ClearTemplatesAndActive() {
  templateDocs.clear();
  activeDoc = nullptr;
}

// Appends to out without clearing it and adds no references. Template documents are not included.
void CDocProjects::CollectDocs(std::vector<CDoc*>& out) const {
  for (const auto& [configuration, doc] : configurations.entries()) out.push_back(doc);
}

void CDocProjects::FreeViewDisplayLists() {
  for (const auto& [configuration, doc] : configurations.entries())
    doccalls::FreeViewDisplayLists(doc);
}

void CDocProjects::CreateFieldLinks() {
  for (const auto& [configuration, doc] : configurations.entries())
    if (doccalls::HasProject(doc) && !doccalls::HasFieldLink(doc))
      doccalls::CreateFieldLink(doc, doc == activeDoc ? 1 : 0);
}

void CDocProjects::RefreshActiveHostView() {
  if (activeDoc) doccalls::RefreshHostView(activeDoc);
}

void CDocProjects::RefreshActiveViews() {
  if (activeDoc) doccalls::RefreshViews(activeDoc);
}

void CDocProjects::AddTemplateDoc(CDoc* doc) {
  // Refuses null and duplicates, so a document attached twice is listed once.
  if (doc && std::find(templateDocs.begin(), templateDocs.end(), doc) == templateDocs.end())
    templateDocs.push_back(doc);
}

void CDocProjects::RemoveTemplateDoc(CDoc* doc) { templateDocs.remove(doc); }

// Makes the document usable in the existing views without registering it under a configuration, so
// the record never releases it. Both steps ignore null.
void CDocProjects::AttachDoc(CDoc* doc) {
  CreateModelViews(doc);
  AddTemplateDoc(doc);
}
