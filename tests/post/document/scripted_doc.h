// A post document whose feature commands are scripted: every state method
// answers what the test set for its name (and kind), every action method
// answers the test's result; each call is noted as "Name kind id", and
// each identifier handed over is freed here as the callee frees it (a
// leak or a double free shows under the sanitizers). The menus and the
// command dispatcher of the real document run on top of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "platform/win/wtext.h"
#include "post/document/doc_fixture.h"

namespace qvtest {

class ScriptedDoc final : public CDoc {
 public:
  ScriptedDoc() = default;
  ~ScriptedDoc() override { ForceReferenceCount(1); }

  // "On_HideFeature" answers states["On_HideFeature"], or
  // states["On_HideFeature/13"] for kind 13 when set; 0 when unset.
  std::map<std::string, VARIANT_BOOL> states;
  std::map<std::string, HRESULT> results;  // action name -> result; S_OK when unset
  std::vector<std::string> calls;

// The state methods answer through a VARIANT_BOOL or a LONG, as their
// slots say.
#define QV_FEATURE_STATE(name, T) \
  HRESULT name(LONG kind, BSTR key, T* state) override { return State(#name, kind, key, state); }
#define QV_KIND_STATE(name, T) \
  HRESULT name(LONG kind, T* state) override { return State(#name, kind, nullptr, state, false); }
#define QV_FEATURE_ACTION(name) \
  HRESULT name(LONG kind, BSTR key) override { return Action(#name, kind, key); }
#define QV_KIND_ACTION(name) \
  HRESULT name(LONG kind) override { return Action(#name, kind, nullptr, false); }

  QV_KIND_STATE(GetInsertFeatureState, LONG)
  QV_FEATURE_STATE(On_EditFeature, LONG)
  QV_FEATURE_STATE(On_ClearFeature, LONG)
  QV_FEATURE_STATE(On_CopyFeature, LONG)
  QV_FEATURE_STATE(On_DeleteFeature, LONG)
  QV_FEATURE_STATE(On_HideFeature, LONG)
  QV_FEATURE_STATE(On_ShowFeature, LONG)
  QV_KIND_STATE(On_ShowAllFeatures, LONG)
  QV_KIND_STATE(On_HideAllFeatures, LONG)
  QV_KIND_STATE(On_DeleteAllFeatures, LONG)
  QV_KIND_STATE(On_ClearAllFeatures, LONG)
  QV_FEATURE_STATE(On_RunFeature, VARIANT_BOOL)
  QV_FEATURE_STATE(On_ActivateFeature, VARIANT_BOOL)
  QV_FEATURE_STATE(On_AnimateFeature, VARIANT_BOOL)
  QV_FEATURE_STATE(GetExportFeatureState, LONG)

  QV_KIND_ACTION(InsertFeature)
  QV_FEATURE_ACTION(OnEditFeature)
  QV_FEATURE_ACTION(OnClearFeature)
  QV_FEATURE_ACTION(OnCopyFeature)
  QV_FEATURE_ACTION(OnDeleteFeature)
  QV_FEATURE_ACTION(OnHideFeature)
  QV_FEATURE_ACTION(OnShowFeature)
  QV_KIND_ACTION(OnShowAllFeatures)
  QV_KIND_ACTION(OnHideAllFeatures)
  QV_KIND_ACTION(OnDeleteAllFeatures)
  QV_KIND_ACTION(OnClearAllFeatures)
  QV_FEATURE_ACTION(OnRunFeature)
  QV_FEATURE_ACTION(OnActivateFeature)
  QV_FEATURE_ACTION(OnAnimateFeature)

#undef QV_FEATURE_STATE
#undef QV_KIND_STATE
#undef QV_FEATURE_ACTION
#undef QV_KIND_ACTION

  HRESULT ShowExportDialog(LONG kind, BSTR key, IUnknown* feature) override {
    return Action("ShowExportDialog", kind, key);
  }
  HRESULT UnloadResults() override { return Action("UnloadResults", 0, nullptr, false); }

  // The note of the last call, "" when none was made.
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }

 private:
  std::string Note(const char* name, LONG kind, BSTR key, bool withKey) {
    std::string note = std::string(name) + " " + std::to_string(kind);
    if (withKey) note += " " + (key != nullptr ? qv::to_utf8(qv::bstr_to_wstring(key)) : std::string("(null)"));
    return note;
  }
  template <class T>
  HRESULT State(const char* name, LONG kind, BSTR key, T* state, bool withKey = true) {
    calls.push_back(Note(name, kind, key, withKey));
    SysFreeString(key);
    if (state == nullptr) return E_POINTER;
    *state = 0;
    const auto byKind = states.find(std::string(name) + "/" + std::to_string(kind));
    const auto byName = states.find(name);
    if (byKind != states.end()) *state = byKind->second;
    else if (byName != states.end()) *state = byName->second;
    return S_OK;
  }
  HRESULT Action(const char* name, LONG kind, BSTR key, bool withKey = true) {
    calls.push_back(Note(name, kind, key, withKey));
    SysFreeString(key);
    const auto found = results.find(name);
    return found != results.end() ? found->second : S_OK;
  }
};

// A document of ScriptedDoc with the main add-in's blocking state the
// test sets (0 unless told).
class ScriptedDocTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    s_blocking = 0;
    link_.pfnGetBlockingState = [] { return s_blocking; };
    savedLink_ = std::exchange(theApp.addInLink_, &link_);
    doc = new ScriptedDoc;
    doc->Init(nullptr, &config_);
    project = MakeProject();
    project->AddRef();  // the test keeps its own pointer
    doc->SetProject(project);
  }
  void TearDown() override {
    doc->Release();
    project->Release();
    theApp.addInLink_ = savedLink_;
    DocTest::TearDown();
  }

  static inline int32_t s_blocking = 0;
  ScriptedDoc* doc = nullptr;
  FakeProject* project = nullptr;

 private:
  CAddInLink link_;
  CAddInLink* savedLink_ = nullptr;
};

}  // namespace qvtest
