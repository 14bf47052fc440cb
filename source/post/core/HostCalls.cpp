/*
 * Thin wrappers that turn host COM calls into plain bools, strings and interface pointers. Each
 * wrapper on a document, view or configuration tests for null before it calls the host. Returned
 * texts pass through TakeText or an array that is freed here, so no BSTR reaches the caller.
 * Functions that hand out an interface set it to null first and drop what a failed call may have
 * left, so false comes with a null pointer that needs no Release.
 */
#include "post/core/HostCalls.h"

#include <cwctype>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"

namespace qv::post::host {

namespace {

// Takes over the BSTR whatever the result: it is freed on both paths, and SysFreeString accepts
// null. On failure `out` keeps its old content.
bool TakeText(HRESULT result, BSTR text, std::wstring& out) {
  if (FAILED(result)) {
    SysFreeString(text);
    return false;
  }
  out = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return true;
}

}  // namespace

// Three outcomes: false for a failed call, true with *none set when there is no document, true
// with *none clear when *doc holds a reference. S_FALSE is a success code, so FAILED lets it
// through and the *none line has to test for it.
bool ActiveDocStatus(IHostApp* app, IHostModelDoc** doc, bool* none) {
  *doc = nullptr;
  *none = false;
  if (!app) return false;
  const HRESULT result = app->GetActiveDoc(doc);
  if (FAILED(result)) {
    if (*doc) (*doc)->Release();
    *doc = nullptr;
    return false;
  }
  *none = result == S_FALSE || !*doc;
  return true;
}

bool ActiveDoc(IHostApp* app, IHostModelDoc** doc) {
  bool none = false;
  return ActiveDocStatus(app, doc, &none) && !none;
}

int DocType(IHostModelDoc* doc) {
  LONG type = 0;
  if (!doc || FAILED(doc->GetType(&type))) return 0;
  return type;
}

bool DocName(IHostModelDoc* doc, std::wstring& name) {
  if (!doc) return false;
  BSTR text = nullptr;
  const HRESULT result = doc->GetPathName(&text);
  return TakeText(result, text, name);
}

void DocStartCall(IHostModelDoc* doc) {
  if (doc) doc->HostCall100();
}

bool ChangeValue(IHostModelDoc* doc, LONG* value) {
  return doc && SUCCEEDED(doc->GetChangeValue(value));
}

bool BlockingState(IHostModelDoc* doc, LONG* state) {
  return doc && SUCCEEDED(doc->GetBlockingState(state));
}

// Stricter than a SUCCEEDED test: S_FALSE also counts as no view.
bool ActiveView(IHostModelDoc* doc, IHostModelView** view) {
  *view = nullptr;
  if (!doc) return false;
  const HRESULT result = doc->GetActiveView(view);
  if (result != S_OK || !*view) {
    if (*view) (*view)->Release();
    *view = nullptr;
    return false;
  }
  return true;
}

// Appends without clearing `views`, and each entry carries a reference the caller must release.
// True means the enumerator was obtained, so the list can still be empty.
bool Views(IHostModelDoc* doc, std::vector<IHostModelView*>& views) {
  if (!doc) return false;
  IEnumHostModelViews* enumerator = nullptr;
  if (FAILED(doc->EnumModelViews(&enumerator)) || !enumerator) return false;
  for (;;) {
    IHostModelView* view = nullptr;
    ULONG fetched = 0;
    const HRESULT result = enumerator->Next(1, &view, &fetched);
    // The end shows as nothing fetched, since Next answers S_FALSE there, which FAILED does not
    // catch.
    if (FAILED(result) || fetched == 0 || !view) break;
    views.push_back(view);
  }
  enumerator->Release();
  return true;
}

void GraphicsRedraw(IHostModelDoc* doc) {
  if (doc) doc->GraphicsRedraw();
}

bool ConfigurationCount(IHostModelDoc* doc, LONG* count) {
  return doc && SUCCEEDED(doc->GetConfigurationCount(count));
}

// `count` sizes the array and should come from ConfigurationCount. Names are appended to whatever
// `names` already holds.
bool ConfigurationNames(IHostModelDoc* doc, LONG count, std::vector<std::wstring>& names) {
  if (!doc || count <= 0) return false;
  std::vector<BSTR> texts(static_cast<size_t>(count), nullptr);
  LONG written = count;
  const HRESULT result = doc->GetConfigurationNames(&written, texts.data());
  const bool ok = SUCCEEDED(result) && written > 0;
  // Runs over the whole array, not just the written part, so each slot is freed even after a
  // failure. With count 3 and written 2, two names are appended and three slots freed, the last
  // one null.
  for (LONG i = 0; i < count; ++i) {
    if (ok && i < written) names.push_back(qv::bstr_to_wstring(texts[static_cast<size_t>(i)]));
    SysFreeString(texts[static_cast<size_t>(i)]);
  }
  return ok;
}

bool ConfigurationByName(IHostModelDoc* doc, const std::wstring& name,
                         IHostConfiguration** configuration) {
  *configuration = nullptr;
  if (!doc) return false;
  qv::Bstr text(name);
  if (FAILED(doc->GetConfigurationByName(text.get(), configuration))) {
    if (*configuration) (*configuration)->Release();
    *configuration = nullptr;
    return false;
  }
  return *configuration != nullptr;
}

bool ActiveConfiguration(IHostModelDoc* doc, IHostConfiguration** configuration) {
  *configuration = nullptr;
  if (!doc) return false;
  const HRESULT result = doc->GetActiveConfiguration(configuration);
  if (result != S_OK || !*configuration) {
    if (*configuration) (*configuration)->Release();
    *configuration = nullptr;
    return false;
  }
  return true;
}

IHostModelDoc* AsModelDoc(IUnknown* object) {
  IHostModelDoc* doc = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_IHostModelDoc, reinterpret_cast<void**>(&doc))))
    return nullptr;
  return doc;
}

IHostModelView* AsModelView(IUnknown* object) {
  IHostModelView* view = nullptr;
  if (!object ||
      FAILED(object->QueryInterface(IID_IHostModelView, reinterpret_cast<void**>(&view))))
    return nullptr;
  return view;
}

bool ConfigurationName(IHostConfiguration* configuration, std::wstring& name) {
  if (!configuration) return false;
  BSTR text = nullptr;
  const HRESULT result = configuration->GetName(&text);
  return TakeText(result, text, name);
}

void ViewPrepareCall(IHostModelView* view) {
  if (view) view->HostCall30();
}

bool ViewWindow(IHostModelView* view, HWND* hwnd) {
  *hwnd = nullptr;
  return view && SUCCEEDED(view->GetWindowHandle(hwnd));
}

int16_t ProjectAllowsRebuild(IQVProject* project) {
  // The project interface of this build has no slot 228; the preset
  // answer stands.
  (void)project;
  return 1;
}

// Compares one wchar_t at a time with towlower, so the result follows the current C locale.
bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

}  // namespace qv::post::host
