// The post document's calls into the module's other parts and the host:
// the document record, the host configuration and model document, the
// application object, the resource texts and the results binding. Kept in
// one place so that the document's own files read as its operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "post/document/cdoc.h"

void HostAddRef(IHostConfiguration* configuration);
void HostRelease(IHostConfiguration* configuration);
// The configuration's name; empty without one.
std::wstring HostConfigurationName(IHostConfiguration* configuration);

// The record's host model document for the calling thread; null without a
// record.
IHostModelDoc* RecordModelDoc(CDocProjects* record);
// Removes the document from its record's list of documents.
void RecordDetachDoc(CDocProjects* record, CDoc* doc);
// The record forgets its per-project state.
void RecordForgetProject(CDocProjects* record);
// The host model document's path (its file name); empty without one.
std::wstring ModelDocPath(IHostModelDoc* doc);
// The host model document's second select-by-name method (slot 194):
// true when the host reports the entity selected.
bool ModelDocSelectByName(IHostModelDoc* doc, const std::wstring& name, const std::wstring& type);

// The host blocking state of the document's model document.
std::unique_ptr<BlockingHost> MakeHostBlocking(CDoc* doc);
// The main add-in's blocking state (SetBlockingstate (0) / ResetBlockingstate).
void AddInSetBlocking();
void AddInResetBlocking();

// A text of the module's resource library, loaded in the resource scope.
std::wstring PostResourceText(uint32_t id);
// The post-dialogs object's busy answer (its method 9); 0 without one.
int32_t PostDialogsBusy();
// The post-dialogs object's method 48 (a model view became current).
void PostDialogsViewChanged();
// Tells the application that a document got a project.
void MarkFieldLinksPending();

// The results binding.
bool FieldLinkBound(CFieldLink* link);
int32_t FieldLinkError(const CFieldLink* link);
// SetProjectData (0), InitParamsList (1), the progress callback with the
// document, and the library's visualization parameters and particle-study
// manager.
void FieldLinkStart(CFieldLink* link, CDoc* doc, IVisualizationParameters** parameters,
                    IParticleStudyManager** studies);
void FieldLinkFreeMemory(CFieldLink* link);
// SetProjectData (project), then InitParamsList (1) when asked.
void FieldLinkSetProject(CFieldLink* link, IQVProject* project, bool rebuildParameters);

// The host configuration interface of an object; null when it has none
// (one reference for the caller).
IHostConfiguration* QueryHostConfiguration(IUnknown* object);
// The record registers the document under its new configuration, selects
// the active configuration and brings its configuration records in line.
void RecordAdoptDoc(CDocProjects* record, CDoc* doc, IHostConfiguration* configuration);
// The host model document's active view (document slot 11); null without
// one.
IHostModelView* ModelDocActiveView(IHostModelDoc* doc);
// The host's selection name of a component of the model document.
std::wstring ComponentSelectionName(IHostModelDoc* doc, const std::wstring& name);
// The clipboard's text (CF_TEXT); empty when it cannot be opened or holds
// no text.
std::wstring ReadClipboardText();
