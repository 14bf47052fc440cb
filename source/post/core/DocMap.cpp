/*
 * Maps host documents to their records and keeps a separate pointer to the active record, from
 * which the commands' active post document is taken. The exports reach the map through the module
 * pointer, find the record by key or file name, and let the record find or attach the post
 * document. The map owns its records, so removal first takes the entry and the active pointer away
 * and only then deletes the record.
 */
#include "post/core/DocMap.h"

#include <string>
#include <utility>

#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "post/core/DocProjects.h"
#include "post/core/HandleEvents.h"
#include "post/core/HostCalls.h"
#include "post/core/PostDocCalls.h"

namespace host = qv::post::host;
namespace doccalls = qv::post::doccalls;

namespace {
// Set by the first CDocMap constructed and cleared only by that same one, so a second, temporary
// map neither replaces nor clears it.
CDocMap* moduleMap = nullptr;
}  // namespace

CDocMap::CDocMap() {
  if (!moduleMap) moduleMap = this;
}

// Records still held here at unload were never let go by ExitUserDLL3; the
// host objects they reach may be gone by now, so they are not touched.
CDocMap::~CDocMap() {
  if (moduleMap == this) moduleMap = nullptr;
}

CDocMap* CDocMap::Module() { return moduleMap; }

// Asks the record each time and caches nothing, so a configuration switch inside the record shows
// up at once.
CDoc* CDocMap::GetActiveDoc() const { return CDocProjects::ActiveDocOf(activeRecord); }

bool CDocMap::SetActive(IHostModelDoc* hostDoc) {
  CDocProjects* const* found = records.find(hostDoc);
  if (!found) return false;
  activeRecord = *found;
  return true;
}

bool CDocMap::Contains(IHostModelDoc* hostDoc) const { return records.contains(hostDoc); }

bool CDocMap::Insert(CDocProjects* record, IHostModelDoc* hostDoc) {
  if (records.contains(hostDoc)) return false;
  records.set(hostDoc, record);
  return true;
}

// The name search lets a different interface pointer to the same file still find its record.
// SetActive, Contains and RemoveDoc match the pointer only, so a document found here may still be
// unknown to them.
CDocProjects* CDocMap::FindRecord(IHostModelDoc* hostDoc) const {
  if (CDocProjects* const* found = records.find(hostDoc)) return *found;
  std::wstring name;
  // Documents without a name (not saved yet) are told apart by pointer only.
  if (!hostDoc || !host::DocName(hostDoc, name) || name.empty()) return nullptr;
  for (const auto& [key, record] : records.entries()) {
    std::wstring other;
    if (host::DocName(key, other) && host::SameTextNoCase(name, other)) return record;
  }
  return nullptr;
}

bool CDocMap::RemoveDoc(IHostModelDoc* hostDoc) {
  CDocProjects* const* found = records.find(hostDoc);
  if (!found) return false;
  // Copied out before the removal, because found points into the map's own storage.
  CDocProjects* record = *found;
  records.remove(hostDoc);
  activeRecord = nullptr;
  delete record;
  return true;
}

void CDocMap::RemoveAll() {
  // Works on a copy after emptying the map, so that code running during a record's teardown finds
  // no record and no active document.
  const auto entries = records.entries();
  records.clear();
  activeRecord = nullptr;
  for (const auto& [hostDoc, record] : entries) DeleteRecord(record);
}

void CDocMap::DeleteRecord(CDocProjects* record) {
  if (!record) return;
  // The member is nulled before DeleteSink runs, so the record no longer refers to the sink and
  // its destructor finds none to unhook.
  if (record->assemblySink) std::exchange(record->assemblySink, nullptr)->DeleteSink();
  if (record->partSink) std::exchange(record->partSink, nullptr)->DeleteSink();
  delete record;
}

void CDocMap::GetAllRecords(std::vector<CDocProjects*>& out) const {
  for (const auto& [hostDoc, record] : records.entries()) out.push_back(record);
}

void CDocMap::ReleaseAllViewFonts() {
  for (const auto& [hostDoc, record] : records.entries()) record->FreeViewDisplayLists();
}

void CDocMap::CreateMissingFieldLinks() {
  for (const auto& [hostDoc, record] : records.entries()) record->CreateFieldLinks();
}

QV_EXPORT int IGetPostDoc(IHostModelDoc* hostDoc, IHostConfiguration* configuration,
                          IPostDoc** out) {
  // Exceptions are caught here so that none crosses the exported function into the host; they are
  // reported as 0, like a document that was not found.
  try {
    CDocMap* map = CDocMap::Module();
    CDocProjects* record = map ? map->FindRecord(hostDoc) : nullptr;
    CDoc* doc = record ? record->FindDoc(configuration) : nullptr;
    if (!doc || !out) return 0;
    IPostDoc* postDoc = doccalls::QueryPostDoc(doc);
    if (!postDoc) return 0;
    *out = postDoc;
    return 1;
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int CreateTemplatePostDoc(IHostModelDoc* hostDoc, IHostConfiguration* configuration,
                                    IQVProject* project, int active, IPostDoc** out) {
  try {
    CDocMap* map = CDocMap::Module();
    CDocProjects* record = map ? map->FindRecord(hostDoc) : nullptr;
    // A document nobody could reach is not made.
    if (!record || !out) return 0;
    CDoc* doc = doccalls::CreateDoc();
    doccalls::InitDoc(doc, record, configuration);
    doccalls::SetProject(doc, project);
    doccalls::CreateFieldLink(doc, active);
    *out = doccalls::QueryPostDoc(doc);
    // Attaching gives the new document its model views and puts it on the record's template list;
    // it is not registered under the configuration.
    record->AttachDoc(doc);
    if (CDoc* sibling = record->FindDoc(configuration)) doccalls::CopyGeometry(doc, sibling);
    doccalls::Redraw(doc);
    // Comes last because the calls above still use doc. The template list holds a bare pointer and
    // does not keep the document alive.
    doccalls::ReleaseDoc(doc);
  } catch (...) {
  }
  return 0;
}
