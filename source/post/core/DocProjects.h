// The record of one open host model document (part or assembly): the host
// document interface for each thread that calls the host, the document's
// event sink, one post document per host configuration with the active one,
// and one view record (view event sink) per host view, so that every post
// document has a model view for every host view.
//
// References: the record holds one reference of its own on every host
// document interface it registers (taken when it is registered, released
// when it is replaced or the record ends), and one reference on each post
// document registered for a configuration.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "platform/win/wintypes.h"
#include "post/core/PtrHashMap.h"

class CDoc;
class swDocEvents;
class swPartEvents;
class swAssemblyEvents;
class swViewEvents;
struct IHostModelDoc;
struct IHostModelView;
struct IHostConfiguration;

class CDocProjects {
 public:
  // hostDoc: the host model document (the record takes its own reference);
  // partFlag: 1 for a part document, 0 for an assembly.
  CDocProjects(IHostModelDoc* hostDoc, int partFlag);
  CDocProjects(const CDocProjects&) = delete;
  CDocProjects& operator=(const CDocProjects&) = delete;
  virtual ~CDocProjects();

  // The host document registered for the calling thread; null when none.
  // No reference is added for the caller.
  IHostModelDoc* GetModelDoc() const;
  // Registers the interface (may be null) for the calling thread, replacing
  // (and releasing) an earlier one; the record adds its own reference.
  void SetModelDoc(IHostModelDoc* hostDoc);

  CDoc* GetActiveDoc() const { return activeDoc; }
  // The active document of a record that may be null.
  static CDoc* ActiveDocOf(const CDocProjects* record) {
    return record ? record->activeDoc : nullptr;
  }

  // 1 when the configuration is registered (its post document becomes the
  // active one), else 0 (no active document).
  int SetActiveConfiguration(IHostConfiguration* configuration, int updateSize);
  // Activates the host's active configuration and gives the active document
  // a model view for every host view.
  void SelectActiveConfiguration(int updateSize);
  // Registers every host view of the document (one view sink each) and gives
  // every post document a model view for each.
  void SyncViews();

  // Enters the document for the configuration (the caller's reference is
  // the one the record keeps); an earlier document of it is released first.
  int RegisterDoc(CDoc* doc, IHostConfiguration* configuration);
  int UnregisterConfiguration(IHostConfiguration* configuration);
  int IsDocOfConfiguration(CDoc* doc, IHostConfiguration* configuration) const;
  // By the configuration pointer, else by its name without regard to case.
  CDoc* FindDocByConfiguration(IHostConfiguration* configuration) const;
  void CreateModelViews(CDoc* doc);

  // View records.
  int AddView(swViewEvents* viewRecord, IHostModelView* hostView);
  int SelectView(IHostModelView* hostView);
  int RemoveAllViews();
  // Takes the host view out of the view table (its sink is not deleted).
  bool ForgetView(IHostModelView* hostView);
  void RemoveViewFromDocs(IHostModelView* hostView);
  void FocusFirstView();
  swViewEvents* GetCurrentViewRecord() const { return currentViewRecord; }
  std::size_t GetViewCount() const { return views.size(); }

  void EnsureModelSize(IHostConfiguration* configuration);
  void InitConfigurations();
  void ClearTemplatesAndActive();
  void CollectDocs(std::vector<CDoc*>& out) const;
  void FreeViewDisplayLists();
  // Every registered post document with a project and no results binding
  // gets one (1 for the active document, 0 for the others).
  void CreateFieldLinks();
  void RefreshActiveHostView();
  void RefreshActiveViews();

  // Post documents made by the template export and not yet registered for a
  // configuration (not owned).
  void AddTemplateDoc(CDoc* doc);
  void RemoveTemplateDoc(CDoc* doc);
  const std::list<CDoc*>& GetTemplateDocs() const { return templateDocs; }
  // A new post document: model views for the registered host views, and a
  // place in the template list.
  void AttachDoc(CDoc* doc);

  // Names the module core uses for the same operations.
  CDoc* FindDoc(IHostConfiguration* configuration) const {
    return FindDocByConfiguration(configuration);
  }
  void SyncConfigurations() { SyncViews(); }
  void RemoveView(IHostModelView* hostView) { RemoveViewFromDocs(hostView); }
  void FocusView() { FocusFirstView(); }
  void ReleaseViewFonts() { FreeViewDisplayLists(); }
  void CreateMissingFieldLinks() { CreateFieldLinks(); }

  // The document sink of the record's kind (the other is null).
  swDocEvents* GetDocSink() const;

  // Fields read and written by the event sinks.
  swPartEvents* partSink = nullptr;
  swAssemblyEvents* assemblySink = nullptr;
  const int32_t partFlag;
  int32_t hostChangeValue = 0;
  // While set, the document sink ignores selection changes.
  int32_t selectionSuspended = 0;

 private:
  void ReleaseThreadDocs();

  qv::post::PtrHashMap<IHostModelView*, swViewEvents*> views;
  qv::post::PtrHashMap<IHostConfiguration*, CDoc*> configurations;
  std::list<CDoc*> templateDocs;
  CDoc* activeDoc = nullptr;
  swViewEvents* currentViewRecord = nullptr;
  qv::post::PtrHashMap<DWORD, IHostModelDoc*> threadDocs;
};
