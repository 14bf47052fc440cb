// The host calls of the document map, the document records and the event
// sinks, one function each, named by what they ask. Each answers false when
// the host call fails or answers "none"; out interfaces carry one reference
// for the caller.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/win/wintypes.h"

struct IHostApp;
struct IHostModelDoc;
struct IHostModelView;
struct IHostConfiguration;
struct IQVProject;

namespace qv::post::host {

// Application.
bool ActiveDoc(IHostApp* app, IHostModelDoc** doc);  // slot 165
// The same, telling a failed call (false) from S_FALSE (*none = true).
bool ActiveDocStatus(IHostApp* app, IHostModelDoc** doc, bool* none);

// Model document.
int DocType(IHostModelDoc* doc);                                  // slot 92; 0 on failure
bool DocName(IHostModelDoc* doc, std::wstring& name);             // slot 91
void DocStartCall(IHostModelDoc* doc);                            // slot 100
bool ChangeValue(IHostModelDoc* doc, LONG* value);                // slot 344
bool BlockingState(IHostModelDoc* doc, LONG* state);              // slot 611
bool ActiveView(IHostModelDoc* doc, IHostModelView** view);       // slot 11
bool Views(IHostModelDoc* doc, std::vector<IHostModelView*>& views);  // the view enumerator
void GraphicsRedraw(IHostModelDoc* doc);
bool ConfigurationCount(IHostModelDoc* doc, LONG* count);
// The names; false when the call fails or gives no name.
bool ConfigurationNames(IHostModelDoc* doc, LONG count, std::vector<std::wstring>& names);
bool ConfigurationByName(IHostModelDoc* doc, const std::wstring& name,
                         IHostConfiguration** configuration);
bool ActiveConfiguration(IHostModelDoc* doc, IHostConfiguration** configuration);
// The host document interface of an object (a sink's source).
IHostModelDoc* AsModelDoc(IUnknown* object);  // with a reference
IHostModelView* AsModelView(IUnknown* object);  // with a reference

// Configuration.
bool ConfigurationName(IHostConfiguration* configuration, std::wstring& name);  // slot 9

// View.
void ViewPrepareCall(IHostModelView* view);        // slot 30
bool ViewWindow(IHostModelView* view, HWND* hwnd);  // slot 21

// The project's yes/no question before references are rebuilt (slot 228);
// the answer is preset to 1.
int16_t ProjectAllowsRebuild(IQVProject* project);

// Text comparison without regard to case.
bool SameTextNoCase(const std::wstring& a, const std::wstring& b);

// The object's interface `iid` (one reference for the caller), or null for
// a null object or one that does not answer it.
template <class I>
I* Query(IUnknown* object, const IID& iid) {
  I* out = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

// Releases the interface when there is one and forgets it.
template <class T>
void ReleaseIf(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace qv::post::host
