// What the document map, the records and the event sinks ask of a post
// document (CDoc) and of its model views, one function each.
#pragma once

#include "platform/win/wintypes.h"

class CDoc;
class CDocProjects;
class swViewEvents;
class CModelView;
struct IHostModelView;
struct IHostConfiguration;
struct IQVProject;
struct IPostDoc;

namespace qv::post::doccalls {

// Creation by the template export (one creation reference).
CDoc* CreateDoc();
void InitDoc(CDoc* doc, CDocProjects* record, IHostConfiguration* configuration);
void SetProject(CDoc* doc, IQVProject* project);
int CreateFieldLink(CDoc* doc, int active);
IPostDoc* QueryPostDoc(CDoc* doc);  // with a reference; null when refused
void CopyGeometry(CDoc* to, const CDoc* from);
void Redraw(CDoc* doc);
void ReleaseDoc(CDoc* doc);
void DetachFromRecord(CDoc* doc);

// State.
double ModelSize(const CDoc* doc);
void UpdateModelSize(CDoc* doc);
bool ResultsLoaded(const CDoc* doc);
bool HasProject(const CDoc* doc);
IQVProject* Project(const CDoc* doc);
bool HasFieldLink(const CDoc* doc);
bool IsBusy(const CDoc* doc);
bool AttributesUpdating(const CDoc* doc);
bool Quiet(const CDoc* doc);
void MarkReferencesStale(CDoc* doc);
void CollectReferenceEntities(CDoc* doc);
void SetHostEventState(CDoc* doc, int32_t state);
// The update lock: set while views are re-focused; answers the old value.
int32_t SetUpdateLock(CDoc* doc, int32_t lock);

// Model views.
CModelView* FindModelView(CDoc* doc, IHostModelView* hostView);
// A new model view of the document for the view record, entered for the
// host view.
CModelView* AddNewModelView(CDoc* doc, swViewEvents* viewRecord, IHostModelView* hostView);
bool SelectView(CDoc* doc, IHostModelView* hostView);
bool RemoveModelView(CDoc* doc, IHostModelView* hostView);
void ApplyViewSettings(CDoc* doc, IHostModelView* hostView);
void FocusFirstModelView(CDoc* doc);
void FreeViewDisplayLists(CDoc* doc);
void RefreshHostView(CDoc* doc);
void RefreshViews(CDoc* doc);

// The post-dialogs server, when there is one.
void ClosePostDialogWindows();
void NotifyPostDialogsSelection();  // its method at slot 9

}  // namespace qv::post::doccalls
