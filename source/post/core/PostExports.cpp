// The module's other exports (see PostExports.h).
#include "post/core/PostExports.h"

#include <algorithm>
#include <cmath>

#include "common/runtime/prj_identity.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

// Runs an export's body; an exception is journalled and gives `failure`.
template <class Body, class Result>
Result guarded(const char* name, Result failure, Body body) {
  // Whatever the body throws ends here, so no exception crosses into the calling library. The
  // return type is taken from `failure`, and the body's own value is converted to it.
  try {
    return body();
  } catch (...) {
    PostJournal("%s: failed\n", name);
    return failure;
  }
}

template <class Body>
void guarded(const char* name, Body body) {
  // Chosen by the two-argument call, for exports that have no answer to give.
  try {
    body();
  } catch (...) {
    PostJournal("%s: failed\n", name);
  }
}

// `*record` is written in both cases. A document that is found implies a record that is not null,
// so callers need to test only the document.
CDoc* find_doc(IHostModelDoc* hostDoc, IHostConfiguration* configuration, CDocProjects** record) {
  *record = theApp.FindRecord(hostDoc);
  return *record ? (*record)->FindDoc(configuration) : nullptr;
}

// Makes the document's configuration the host model's shown one.
void show_configuration(CDocProjects* record, CDoc* doc) {
  IHostConfiguration* configuration = doc->GetConfiguration();
  IHostModelDoc* hostDoc = record->GetModelDoc();
  if (!configuration || !hostDoc) return;
  qv::Bstr name;
  if (FAILED(configuration->GetName(name.out()))) return;
  // Neither the result nor `shown` is looked at: when the host refuses, the caller carries on with
  // the document all the same.
  VARIANT_BOOL shown = 0;
  hostDoc->ShowConfiguration(name.get(), &shown);
}

}  // namespace

QV_EXPORT int IsResultLoaded() {
  return guarded("IsResultLoaded", 0, [] {
    CDoc* doc = theApp.GetActiveDoc();
    return doc && doc->m_resultsLoaded ? 1 : 0;
  });
}

QV_EXPORT int ActiveDocHasProject() {
  return guarded("ActiveDocHasProject", 0, [] {
    CDoc* doc = theApp.GetActiveDoc();
    return doc && doc->GetProjectInterface() ? 1 : 0;
  });
}

QV_EXPORT void SetTemplateDocFlag(int flag) { theApp.templateDoc = flag; }

QV_EXPORT int SelectFirstPlane() {
  return guarded("SelectFirstPlane", 0, [] {
    CDoc* doc = theApp.GetActiveDoc();
    return doc ? static_cast<int>(doc->SelectFirstPlane(0)) : 0;
  });
}

QV_EXPORT void UpdatePostIcons() {
  guarded("UpdatePostIcons", [] {
    CDoc* doc = theApp.GetActiveDoc();
    // Only the current view is updated; without one nothing happens.
    if (doc && doc->GetModelView()) doc->GetModelView()->UpdateResultsState();
  });
}

QV_EXPORT void UpdateViewParameters() {
  guarded("UpdateViewParameters", [] {
    CDoc* doc = theApp.GetActiveDoc();
    if (!doc || !doc->m_resultsLoaded) return;
    // Each view's settings are checked against the results and applied
    // by a sheet without window.
    for (CModelView* view : doc->GetViews()) view->ShowPalSheet(0, 1);
  });
}

QV_EXPORT void PutDefaultViewSettingsToMap() {
  guarded("PutDefaultViewSettingsToMap", [] {
    CDoc* doc = theApp.GetActiveDoc();
    // The settings come from the current view alone, and only while results are loaded.
    if (doc && doc->m_resultsLoaded && doc->GetModelView() != nullptr) doc->GetModelView()->StoreViewSettings();
  });
}

QV_EXPORT int UpdateFontFromRegistry() {
  return guarded("UpdateFontFromRegistry", 0, [] { return theApp.InitFonts() ? 1 : 0; });
}

QV_EXPORT void SetCompDomainProp(IHostModelDoc* hostDoc, IHostConfiguration* configuration, CCompDomainProp record) {
  guarded("SetCompDomainProp", [&] {
    CDocProjects* docRecord = nullptr;
    CDoc* doc = find_doc(hostDoc, configuration, &docRecord);
    if (!doc) return;
    doc->TakeDomainProperties(record);
    // With results loaded, the document keeps its present box and diagonal; only the call above
    // has taken the record.
    if (doc->m_resultsLoaded) return;
    const double* b = record.domainBox;
    for (int i = 0; i < 6; ++i) doc->m_domainBox[i] = b[i];
    // The six values are one pair per axis, x then y then z. A box of 0, 3, 0, 4, 0, 12 gives 3, 4
    // and 12, and a diagonal of sqrt(9 + 16 + 144) = 13. Squaring drops the sign, so the order
    // within a pair does not matter for the diagonal.
    const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
    doc->m_boxDiagonal = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    // The record needs no test of its own, as find_doc gave a document; its host model may still
    // be null.
    if (IHostModelDoc* model = docRecord->GetModelDoc()) model->GraphicsRedraw();
  });
}

QV_EXPORT int get_ogl_data(IHostModelDoc* hostDoc, IHostConfiguration* configuration, CCutTessHolder* holder,
                           intptr_t value) {
  // The failure value is 1 because this export answers 0 for success, the reverse of its
  // neighbours.
  return guarded("get_ogl_data", 1, [&] {
    CDocProjects* record = nullptr;
    CDoc* doc = find_doc(hostDoc, configuration, &record);
    if (!doc) return 1;
    // When the record has another document active, this one's configuration is shown in the host
    // before the tessellation is asked for.
    if (doc != record->GetActiveDoc()) show_configuration(record, doc);
    return doc->GetCutTess(holder, value) ? 0 : 1;
  });
}

QV_EXPORT int Get_FldList(const wchar_t* folder, std::map<std::wstring, double>* map) {
  return guarded("Get_FldList", 0, [&] {
    CDoc* doc = theApp.GetActiveDoc();
    CFieldLink* link = doc ? doc->GetFieldLink() : nullptr;
    // The freeing function is required before the list is requested, so that no list is obtained
    // that could not be given back.
    if (!link || !map || !link->get_FLD_WorkList2 || !link->free_FLD_WorkList2) return 0;
    const std::wstring text = folder ? folder : L"";
    const std::u16string wide(text.begin(), text.end());
    int32_t count = 0;
    FLD_WORK_LIST* list = link->get_FLD_WorkList2(wide.c_str(), &count, 1);
    if (!list) return 0;
    for (int32_t i = 0; i < count; ++i) {
      // Entries without a path all go under the empty key, where the last one's value stays. The
      // map is not cleared first: earlier keys remain, and an equal path gets the new value.
      const char16_t* path = list[i].path ? list[i].path : u"";
      std::wstring key;
      for (const char16_t* p = path; *p; ++p) key.push_back(static_cast<wchar_t>(*p));
      (*map)[key] = list[i].value;
    }
    // The list goes back to the library that made it, together with its count. The keys are
    // copies, so the map does not depend on it. A list with a count of 0 still answers 1.
    link->free_FLD_WorkList2(count, list);
    return 1;
  });
}

QV_EXPORT int GetAddInLinkState(int32_t* ok, int32_t* error) {
  return guarded("GetAddInLinkState", 0, [&] {
    const CAddInLink* link = theApp.addInLink();
    // On a 0 answer neither out value has been written.
    if (!link || !ok || !error) return 0;
    *ok = link->ok;
    *error = link->error;
    return 1;
  });
}

// A constant answer that uses none of the arguments.
QV_EXPORT int GetClosestPoint(int32_t, int32_t, int32_t) { return 0; }

// Passes on the value of PrjAliasID; no document or model is consulted.
QV_EXPORT int GetFacesNumber() { return PrjAliasID(); }
